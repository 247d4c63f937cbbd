#include "cli_sources.h"

#include <QDir>

#include "source_list.h"

namespace steadix::cli {

std::vector<SourceItem> collect_sources(const QStringList& arguments) {
    std::vector<SourceItem> items;
    for (const ListedSource& source : list_sources(arguments)) {
        const QString full = absolute_path(source.path);
        items.push_back(
            {shown_name(QDir::toNativeSeparators(full)), source.error, source.in_folder});
    }
    return items;
}

}  // namespace steadix::cli
