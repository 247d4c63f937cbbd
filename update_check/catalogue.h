#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <optional>

namespace steadix {

inline constexpr char16_t APP_ID[] = u"steadix-win";

// Base address of the maker's catalogue (a build setting) and the catalogue itself.
QString STORE_BASE();
QString APPS_JSON_URL();

// The catalogue lists a handful of applications; anything far larger is not it.
inline constexpr qint64 MAX_CATALOGUE_BYTES = 4 * 1024 * 1024;

struct UpdateInfo {
    QString version;
    int version_code = 0;
    QString download_url;
    QString changelog;

    friend bool operator==(const UpdateInfo&, const UpdateInfo&) = default;
};

// The member rules, applied to a catalogue body already received.
std::optional<UpdateInfo> parse_catalogue(const QByteArray& body, int current_version_code,
                                          const QString& app_id);

QString absolute_url(const QString& raw);

}  // namespace steadix
