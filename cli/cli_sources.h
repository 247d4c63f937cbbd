#pragma once

// Which sources a run converts, from the FILE arguments as given.

#include <QString>
#include <QStringList>
#include <vector>

namespace steadix::cli {

struct SourceItem {
    QString path;   // absolute, in the system's separators; bytes that are not UTF-8 as "\xE9"
    QString error;  // set when nothing can be converted here (missing file, folder without video,
                    // a folder that cannot be read, a name that is not UTF-8)
    bool in_folder = false;  // given by a folder, not named (ListedSource::in_folder)
};

// A file stays as given, whatever its extension (the user named it); a folder gives its video
// files as the window's list takes them (list_sources), leaving out the temporary files of
// exports that are running or were cut off. A source named twice, also through a link or a
// folder, is kept once, where it first appears. An argument may carry bytes that are not UTF-8
// (name_from_bytes), as main reads them.
std::vector<SourceItem> collect_sources(const QStringList& arguments);

}  // namespace steadix::cli
