#include "tool_location.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace steadix {

using namespace Qt::StringLiterals;

namespace {

QString join_path(const QString& dir, const QString& tail) {
    return QDir::cleanPath(dir + u'/' + tail);
}

}  // namespace

QString app_dir() {
    const QString dir = QCoreApplication::applicationDirPath();
    const QString canonical = QFileInfo(dir).canonicalFilePath();
    return canonical.isEmpty() ? dir : canonical;
}

QString resource_dir_for(const QString& application_dir) {
    if (application_dir.isEmpty()) {
        return application_dir;
    }
    const QString internal = join_path(application_dir, u"_internal"_s);
    return QFileInfo(internal).isDir() ? internal : application_dir;
}

QString resource_dir() {
    return resource_dir_for(app_dir());
}

ToolSearchPlaces default_search_places() {
    ToolSearchPlaces places;
    places.app_dir = app_dir();
    places.resource_dir = resource_dir_for(places.app_dir);
    // Same reading of PATH as QStandardPaths' own default: empty entries are dropped rather than
    // taken as the current folder, so a stray "::" cannot make us run a tool from wherever the
    // program was started.
    const QString path_var = qEnvironmentVariable("PATH");
    places.search_path = path_var.split(QDir::listSeparator(), Qt::SkipEmptyParts);
    return places;
}

bool is_regular_file(const QString& path) {
    return !path.isEmpty() && QFileInfo(path).isFile();
}

std::optional<QString> find_tool(const QString& name) {
    return find_tool(name, default_search_places());
}

std::optional<QString> find_tool(const QString& name, const ToolSearchPlaces& places) {
    QStringList candidates;
    // A blank folder would turn into a path relative to the current folder; skip it instead.
    if (!places.resource_dir.isEmpty()) {
        candidates << join_path(places.resource_dir, u"ffmpeg/bin/"_s + name)
                   << join_path(places.resource_dir, u"ffmpeg/"_s + name);
    }
    if (!places.app_dir.isEmpty()) {
        candidates << join_path(places.app_dir, u"ffmpeg/bin/"_s + name)
                   << join_path(places.app_dir, u"ffmpeg/"_s + name);
    }
#ifdef Q_OS_WIN
    // The sibling application installs its FFmpeg here; users often have it already.
    candidates << QDir::fromNativeSeparators(
        QStringLiteral("D:\\Aplikasi Velmora Win\\ffmpeg\\bin\\") + name);
#endif
    for (const QString& candidate : std::as_const(candidates)) {
        if (is_regular_file(candidate)) {
            return candidate;
        }
    }
    // findExecutable falls back to the process's own PATH (or a system default) when given no
    // folders; here an empty list means what it says: nowhere more to look.
    if (places.search_path.isEmpty()) {
        return std::nullopt;
    }
#ifdef Q_OS_WIN
    // Only real programs from PATH: findExecutable would also take ffmpeg.cmd or .bat (PATHEXT),
    // which run through cmd.exe, where %VAR% in a file name is expanded and & splits the line.
    const QString exe_name =
        name.endsWith(u".exe"_s, Qt::CaseInsensitive) ? name : name + u".exe"_s;
    const QString found = QStandardPaths::findExecutable(exe_name, places.search_path);
    if (found.isEmpty() || !found.endsWith(u".exe"_s, Qt::CaseInsensitive)) {
        return std::nullopt;
    }
#else
    const QString found = QStandardPaths::findExecutable(name, places.search_path);
    if (found.isEmpty()) {
        return std::nullopt;
    }
#endif
    return QDir::fromNativeSeparators(found);
}

}  // namespace steadix
