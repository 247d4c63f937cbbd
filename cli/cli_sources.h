#pragma once

// Which sources a run converts, from the FILE arguments as given.

#include <QString>
#include <QStringList>
#include <vector>

namespace steadix::cli {

struct SourceItem {
    QString path;   // absolute, in the system's separators
    QString error;  // set when nothing can be converted here (missing file, folder without video)
};

// A file stays as given, whatever its extension (the user named it); a folder gives its video
// files as the window's list takes them (video_files_in), leaving out the temporary files of
// exports that are running or were cut off. A source named twice, also through a link or a
// folder, is kept once, where it first appears.
std::vector<SourceItem> collect_sources(const QStringList& arguments);

}  // namespace steadix::cli
