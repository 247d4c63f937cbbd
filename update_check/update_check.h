#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <optional>

namespace steadix {

inline constexpr char16_t APP_ID[] = u"steadix-win";

// Base address of the maker's catalogue (a build setting) and the catalogue itself.
QString STORE_BASE();
QString APPS_JSON_URL();

struct UpdateInfo {
    QString version;
    int version_code = 0;
    QString download_url;
    QString changelog;

    friend bool operator==(const UpdateInfo&, const UpdateInfo&) = default;
};

// For tests only: where to ask, whom to trust and how long to wait.
struct UpdateCheckOptions {
    QString catalogue_url;                     // empty: APPS_JSON_URL()
    QList<QSslCertificate> extra_authorities;  // trusted in addition to the system's
    int timeout_ms = 12000;                    // connecting, and each wait for data
    int overall_timeout_ms = 60000;            // the whole exchange; 0: no cap
};

// Asks the catalogue; blocks; every failure yields no update.
std::optional<UpdateInfo> check_update(int current_version_code,
                                       const QString& app_id = QString::fromUtf16(APP_ID));
std::optional<UpdateInfo> check_update(int current_version_code, const QString& app_id,
                                       const UpdateCheckOptions& options);

// The member rules, applied to a catalogue body already received.
std::optional<UpdateInfo> parse_catalogue(const QByteArray& body, int current_version_code,
                                          const QString& app_id);

QString absolute_url(const QString& raw);

}  // namespace steadix
