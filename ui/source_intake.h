#pragma once

// What the window takes in as sources, chosen or dropped or handed over: the local files of a
// drop, the reading of a batch (off the UI thread), and what of it is listed, left out, or said
// in one box.
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "export_run.h"
#include "ffmpeg_engine.h"
#include "thread_safe.h"
#include "ui_message.h"

class QMimeData;
class QWidget;

namespace steadix {

class Dialogs;

// The local files among dropped addresses, in their order.
QStringList local_paths(const QMimeData* data);

// Lists `paths` (a folder gives its video files; those `listed` already are named, not read
// again) and reads each new source with `reader`, until `cancel` is set. Blocks: the window
// runs it on a thread of its own. `may_replace`: one file may take the place of the one video
// shown.
ProbeDoneMsg read_sources(const FfmpegEngine& reader, const QStringList& paths,
                          const QStringList& listed, bool may_replace, int timeout_ms,
                          const CancelFlag& cancel);

// The same on a thread of its own, posted to `queue` when done; the flag it returns stops it.
std::shared_ptr<CancelFlag> read_sources_detached(std::shared_ptr<SafeQueue<UiMessage>> queue,
                                                  const FfmpegEngine& reader,
                                                  const QStringList& paths,
                                                  const QStringList& listed, bool may_replace,
                                                  int timeout_ms);

// A read batch sorted: the sources to show or list, and one box for what was not listed and
// why (empty: nothing to say).
struct Intake {
    std::vector<Probe> read;
    QString box;          // "Gagal baca video:…", the folders without videos, duplicates, …
    QString details;      // ffprobe's own words for the failures
    bool failed = false;  // the box is an error (a source could not be read), not a warning
    int own_results = 0;  // a folder's files that are Steadix's own results, left out
};
Intake sort_read(const ProbeDoneMsg& message);

// Whether the user stopped the read: then nothing of it is shown or listed, and no box says so.
bool read_cancelled(const ProbeDoneMsg& message);

// What stays listed when sources are added: the rows not finished. A new batch after a run
// drops the finished ones, which have been seen; true when it dropped any.
QStringList unfinished_paths(const std::vector<QueueRow>& rows);
bool drop_finished(ExportRun& run);

// The one box about what was not listed, and why, with `more` after it (none: no box).
void tell_unlisted(Dialogs& dialogs, QWidget* parent, const Intake& intake, const QString& more);

}  // namespace steadix
