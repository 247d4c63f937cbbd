#include "cli_sources.h"

#include <QDir>
#include <QFileInfo>

#include "source_list.h"

namespace steadix::cli {

std::vector<SourceItem> collect_sources(const QStringList& arguments) {
    std::vector<SourceItem> items;
    for (const ListedSource& source : list_sources(arguments)) {
        // By the text alone on POSIX: QFileInfo would pass the path through the system's
        // encoding, turning the bytes of a name that is no UTF-8 into replacement characters.
#ifdef Q_OS_WIN
        const QString full = QDir::cleanPath(QFileInfo(source.path).absoluteFilePath());
#else
        const QString full = QDir::cleanPath(
            source.path.startsWith(u'/') ? source.path : QDir::currentPath() + u'/' + source.path);
#endif
        items.push_back(
            {shown_name(QDir::toNativeSeparators(full)), source.error, source.in_folder});
    }
    return items;
}

}  // namespace steadix::cli
