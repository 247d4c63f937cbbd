#include "remembered_folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include "output_file.h"

using namespace Qt::StringLiterals;

namespace steadix {

namespace {

const QString KEY_OUTPUT_FOLDER = u"folders/output"_s;
const QString KEY_VIDEO_FOLDER = u"folders/video"_s;

// Small enough to read, and a regular file (a FIFO or a device would block or never end).
bool readable_size(const QString& file) {
    const QFileInfo info(file);
    return info.isFile() && info.size() <= MAX_REMEMBERED_BYTES;
}

}  // namespace

RememberedFolders read_remembered(const QString& file) {
    if (!readable_size(file)) {
        return {};
    }
    const QSettings settings(file, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError) {
        return {};
    }
    return {settings.value(KEY_VIDEO_FOLDER).toString(),
            settings.value(KEY_OUTPUT_FOLDER).toString()};
}

bool write_remembered(const QString& file, const RememberedFolders& folders) {
    if (QFileInfo::exists(file) && !QFileInfo(file).isFile()) {
        return false;  // a folder or a device under the name is not ours to replace
    }
    // Written afresh beside it and moved over it in one step: the old file, whatever it holds
    // or however big it is, is never read, kept or half-replaced.
    const QString fresh = file + u".new"_s;
    QFile::remove(fresh);
    {
        QSettings settings(fresh, QSettings::IniFormat);
        if (!folders.output.isEmpty()) {
            settings.setValue(KEY_OUTPUT_FOLDER, folders.output);
        }
        if (!folders.video.isEmpty()) {
            settings.setValue(KEY_VIDEO_FOLDER, folders.video);
        }
        settings.sync();
        if (settings.status() != QSettings::NoError) {
            QFile::remove(fresh);
            return false;
        }
    }
    if (!replace_file(fresh, file).isEmpty()) {
        QFile::remove(fresh);
        return false;
    }
    return true;
}

RememberedFolders remembered_still_there(const QString& file) {
    const auto there = [](const QString& path) {
        return !path.isEmpty() && QFileInfo(path).isDir() ? path : QString();
    };
    const RememberedFolders remembered = read_remembered(file);
    return {there(remembered.video), there(remembered.output)};
}

}  // namespace steadix
