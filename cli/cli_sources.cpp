#include "cli_sources.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

#include "export_queue.h"

using namespace Qt::StringLiterals;

namespace steadix::cli {

namespace {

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
            const QStringList videos = video_files_in(argument);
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
