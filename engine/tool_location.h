#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace steadix {

// Absolute folder of the running executable, links resolved.
QString app_dir();

// Folder of the shipped data (ffmpeg/, assets/): `_internal` inside the application folder when
// it is a directory, else the application folder itself.
QString resource_dir();
QString resource_dir_for(const QString& application_dir);

// Where find_tool looks, so tests can point it at temporary folders.
struct ToolSearchPlaces {
    QString resource_dir;
    QString app_dir;
    QStringList search_path;  // the PATH directories, in order
};

// The places of the running program: resource_dir(), app_dir() and the PATH variable.
ToolSearchPlaces default_search_places();

// First existing regular file among the fixed candidates, then the PATH search.
std::optional<QString> find_tool(const QString& name);
std::optional<QString> find_tool(const QString& name, const ToolSearchPlaces& places);

}  // namespace steadix
