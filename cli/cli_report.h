#pragma once

// What steadix-cli says about each file and about the run: the lines on standard error, the JSON
// line on standard output, the summary and the exit status. Pure functions of a file's result.

#include <QByteArray>
#include <QString>
#include <QStringList>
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
    // The size of `output` in bytes, when it names a file.
    std::optional<qint64> output_bytes{};
    // From the start of the file's encode to its end (check and name included); none when no
    // encode started.
    std::optional<double> elapsed_s{};
    // The source's picture as the probe read it, when it was read.
    struct SourceVideo {
        QString codec;
        int width = 0;
        int height = 0;
        double fps = 0.0;
    };
    std::optional<SourceVideo> source_video{};
    // Every problem by its stable name (problem_codes, failure_code), `reason` being the first's
    // text; empty for a file that is ready, skipped, done before or cancelled.
    QStringList problems{};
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

// What the last JSON line sums up besides the counts.
struct RunTotals {
    int files = 0;                 // the sources given, folders' videos each counted
    int cancelled = 0;             // files whose encode or reading a stop ended
    int own_results = 0;           // Steadix's own results a folder gave, left out
    qint64 bytes_written = 0;      // the files made (ready, warning)
    double elapsed_s = 0.0;        // the whole run
    int exit_status = EXIT_READY;  // what the program returns
};
// {"summary": {...}}: the counts (the files a stop left unstarted among them), the bytes
// written, the run's time, the exit status and the version; then "\n".
QByteArray summary_json_line(const RunCounts& counts, const RunTotals& totals);

}  // namespace steadix::cli
