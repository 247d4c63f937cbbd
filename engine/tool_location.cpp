#include "tool_location.h"

namespace steadix {
// placeholder: implemented by the engine work
QString app_dir() {
    return {};
}
QString resource_dir() {
    return {};
}
QString resource_dir_for(const QString& application_dir) {
    return application_dir;
}
ToolSearchPlaces default_search_places() {
    return {};
}
std::optional<QString> find_tool(const QString&) {
    return std::nullopt;
}
std::optional<QString> find_tool(const QString&, const ToolSearchPlaces&) {
    return std::nullopt;
}
}  // namespace steadix
