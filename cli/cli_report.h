#pragma once

// What steadix-cli says about each file and about the run: the lines on standard error, the JSON
// line on standard output, the summary and the exit status. Pure functions of a file's result.

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <optional>

#include "export_queue.h"
#include "progress_rate.h"
#include "stream_report.h"
#include "stream_verdict.h"

namespace steadix::cli {

// DoneBefore: converted earlier with the same choices, and its result is still there.
enum class FileStatus { Ready, Warning, Failed, Skipped, Cancelled, DoneBefore };

// "ready", "warning", "failed", "skipped", "cancelled", "done_before": the JSON's status.
QString status_key(FileStatus status);

struct FileResult {
    QString source;  // absolute, in the system's separators
    FileStatus status = FileStatus::Failed;
    QString reason{};   // one line; empty for a file that is ready
    QString details{};  // the whole failure text, when it says more than its first line
    // The file made (ready, warning); for a skipped file, the one that has the name; for one
    // done before, the earlier result.
    QString output{};
    // Set when another file took the name during the export: the name that was asked for.
    QString wanted_output{};
    QString preset{};  // "720" or "1080", once chosen
    int keyframe_sec = 0;
    std::optional<bool> audio{};  // kept in the output (asked for and the source has some)
    std::optional<double> source_duration{};
    std::optional<StreamReport> report{};
    std::optional<StreamVerdict> verdict{};
    int fps = 30;  // the preset's frame rate, against which keyframe spacing is read
};

// A name as it may reach a terminal: every control character (ESC, CR, a newline, C1 codes)
// written out as "\x1b", so a file's name can neither steer the terminal nor split a line.
QString shown_name(QStringView name);
// Text for the terminal: control characters escaped as in shown_name, but for the line ends
// and tabs the text is laid out with.
QString terminal_safe(QStringView text);

// One compact JSON object with every field present (null where unknown), then "\n".
QByteArray json_line(const FileResult& result);

// What follows a file's ending on standard error: a first line with "[k/n] name: …" and, indented
// under it, the verdict or the failure's details. Empty for a cancelled file.
QString result_text(const FileResult& result, int index, int count);

// The progress of file `index` of `count`, one line: "[2/5] clip.mp4 · 73% · 2.1× · sisa 0:42",
// the name shortened in its middle so the line fits `columns` (0: no limit).
QString progress_text(int index, int count, const QString& name, double fraction,
                      const std::optional<ProgressRate>& rate, int columns = 0);

struct RunCounts {
    QueueCounts files;  // counted as the window's list counts them
    bool cancelled = false;
    void add(FileStatus status);
};

// The window's summary (queue_summary_text): "{ready} selesai, {warning} dengan peringatan,
// {failed} gagal", with ", {skipped} dilewati" after it when a file was skipped.
QString summary_line(const RunCounts& counts);

inline constexpr int EXIT_READY = 0;
inline constexpr int EXIT_FAILED = 1;
inline constexpr int EXIT_USAGE = 2;
inline constexpr int EXIT_WARNING = 3;
inline constexpr int EXIT_CANCELLED = 130;  // as shells report a program ended by Ctrl-C

// Cancelled beats failed or skipped (a file done before counts as skipped: not converted
// either), which beats a warning.
int exit_status(const RunCounts& counts);

}  // namespace steadix::cli
