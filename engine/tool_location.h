#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace steadix {

// Absolute folder of the running executable, links resolved.
QString app_dir();

// Folder of the shipped data (ffmpeg/, assets/): `_internal` inside the application folder when
// it is a directory, else the application folder itself. A C++ build never unpacks itself into
// a folder of its own, so there is no packaging folder to prefer over these two.
QString resource_dir();
QString resource_dir_for(const QString& application_dir);

// Where find_tool looks, so tests can point it at temporary folders.
struct ToolSearchPlaces {
    QString resource_dir;     // empty: its two candidates are skipped
    QString app_dir;          // empty: its two candidates are skipped
    QStringList search_path;  // the PATH directories, in order; empty: no PATH search at all
};

// The places of the running program: resource_dir(), app_dir() and the PATH variable.
ToolSearchPlaces default_search_places();

// First existing regular file (links followed) among the fixed candidates
//   resource/ffmpeg/bin, resource/ffmpeg, app/ffmpeg/bin, app/ffmpeg,
//   and on Windows "D:\Aplikasi Velmora Win\ffmpeg\bin",
// then the PATH search (executables only; on Windows only `.exe` files, never scripts that
// cmd.exe would run). Paths use '/' separators.
std::optional<QString> find_tool(const QString& name);
std::optional<QString> find_tool(const QString& name, const ToolSearchPlaces& places);

// An existing regular file right now, links followed; directories and devices are not.
bool is_regular_file(const QString& path);

}  // namespace steadix
