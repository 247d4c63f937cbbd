#pragma once

#include "catalogue.h"

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <optional>

namespace steadix {

// Where to ask, whom to trust and how long to wait. The program keeps the defaults; tests (and
// the helper program's options) set the rest.
struct UpdateCheckOptions {
    QString catalogue_url;                     // empty: APPS_JSON_URL()
    QList<QSslCertificate> extra_authorities;  // trusted in addition to the system's
    int timeout_ms = 12000;                    // connecting, and each wait for data
    int overall_timeout_ms = 60000;            // the whole exchange; 0: no cap
};

// Fetches the catalogue's body; blocks; any failure (no answer, a status outside 2xx, a body
// over MAX_CATALOGUE_BYTES, a certificate not trusted) yields nothing.
std::optional<QByteArray> fetch_catalogue(const UpdateCheckOptions& options = {});

// Fetches and reads the catalogue; blocks; every failure yields no update.
std::optional<UpdateInfo> check_update(int current_version_code,
                                       const QString& app_id = QString::fromUtf16(APP_ID));
std::optional<UpdateInfo> check_update(int current_version_code, const QString& app_id,
                                       const UpdateCheckOptions& options);

}  // namespace steadix
