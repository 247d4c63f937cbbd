#include "update_check.h"

namespace steadix {
// placeholder: implemented by the update-check work
QString STORE_BASE() {
    return {};
}
QString APPS_JSON_URL() {
    return {};
}
std::optional<UpdateInfo> check_update(int, const QString&) {
    return std::nullopt;
}
std::optional<UpdateInfo> check_update(int, const QString&, const UpdateCheckOptions&) {
    return std::nullopt;
}
std::optional<UpdateInfo> parse_catalogue(const QByteArray&, int, const QString&) {
    return std::nullopt;
}
QString absolute_url(const QString& raw) {
    return raw;
}
}  // namespace steadix
