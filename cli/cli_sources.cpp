#include "cli_sources.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>

#include "export_queue.h"

using namespace Qt::StringLiterals;

namespace steadix::cli {

namespace {

// "name.part-XXXXXX.mp4": what an export writes before the file gets its name.
bool is_temporary_output(const QString& path) {
    static const QRegularExpression pattern(u"\\.part-[A-Za-z0-9]{6}\\.mp4$"_s,
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern.match(path).hasMatch();
}

QString absolute(const QString& path) {
    return QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
}

}  // namespace

std::vector<SourceItem> collect_sources(const QStringList& arguments) {
    std::vector<SourceItem> items;
    const auto add = [&](const QString& path, QString error = {}) {
        const QString full = absolute(path);
        if (std::none_of(items.cbegin(), items.cend(),
                         [&](const SourceItem& item) { return same_source(item.path, full); })) {
            items.push_back({full, std::move(error)});
        }
    };
    for (const QString& argument : arguments) {
        const QFileInfo info(argument);
        if (info.isDir()) {
            QStringList videos = video_files_in(argument);
            videos.removeIf(is_temporary_output);
            if (videos.isEmpty()) {
                add(argument, u"Folder ini tidak berisi file video."_s);
            }
            for (const QString& video : std::as_const(videos)) {
                add(video);
            }
        } else if (!info.exists()) {
            add(argument, u"File tidak ditemukan."_s);
        } else {
            add(argument);
        }
    }
    return items;
}

}  // namespace steadix::cli
