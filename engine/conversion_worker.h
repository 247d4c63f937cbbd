#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

#include "output_file.h"
#include "stream_check.h"
#include "thread_safe.h"

namespace steadix {

// What the worker reports; the window wraps these into its own messages.
//
// `sender` in each: which worker of a run said it. The run stamps it on its way out (the worker
// itself leaves it 0), so two exports running at once are told apart in one queue.
struct ProgressMsg {
    double fraction = 0.0;
    QString status;
    // The encoder has exited with a file and the worker reads it back now: ffmpeg's cores are
    // free for the next file. The fraction is the last one posted; nothing new to show.
    bool read_back = false;
    int sender = 0;
};
struct DoneMsg {
    // Where the file is now: the final name, or that name in the folder's new place when the
    // folder was moved during the export.
    QString path;
    // Set when another file took the final name while the encode ran: the name that was asked
    // for (in the folder where the file is); `path` is then the free name the result got
    // instead ("name (2).mp4").
    QString wanted_path{};
    // Set when the result is clearly shorter than the source (a damaged or cut source that
    // ffmpeg read to its readable end and called a success): the output's length in seconds.
    std::optional<double> short_duration{};
    // What the check after the encode read from the file; judge_stream() makes it a verdict.
    // Absent when the job asked for no check, or when the check could not finish.
    std::optional<StreamReport> report{};
    // Set when the check could not finish (too slow, could not start, cut short, its file moved
    // away under it): why. The file is kept, since nothing proved it wrong, but it has no
    // verdict.
    std::optional<CheckError> unverified{};
    // The report judged against everything the export asked for (job.check.expect), once, by
    // the worker.
    std::optional<StreamVerdict> verdict{};
    int sender = 0;
};
struct ErrorMsg {
    // What the user reads: the first line, the Indonesian hint, and where a kept file is.
    QString text;
    // The tool's own (English) lines that say why, and the command that was run: for whoever
    // helps the user, shown one click away.
    QString tool_words{};
    QString command{};  // as command_line_text() shows it
    int sender = 0;
};
struct CancelledMsg {
    // The temporary file when it could not be removed, so the user can find it.
    QString leftover{};
    int sender = 0;
};

using WorkerMessage = std::variant<ProgressMsg, DoneMsg, ErrorMsg, CancelledMsg>;
using PostFn = std::function<void(WorkerMessage)>;

// What a finished file must be before it takes the final name, and what it is judged against.
struct OutputCheck {
    QString ffprobe;  // empty: the file is only checked for its size (fake encoders in tests)
    // What the export asked for. A file without video or of another frame size is wrong and
    // removed; on everything else the verdict speaks, and the file is kept.
    StreamExpectations expect{};
    int timeout_floor_ms = CHECK_TIMEOUT_FLOOR_MS;  // tests shorten it to see a time-out
};

// Copied when the worker starts, so later changes in the window cannot reach it.
struct ConversionJob {
    QStringList cmd;  // cmd[0] is the ffmpeg executable; its last element is temp_path
    double duration = 0.0;
    QString out_path;     // the final name, touched only by a successful, checked encode
    QString temp_path{};  // where ffmpeg writes; removed on every ending but success
    OutputCheck check{};
    // The file that had the final name when the user agreed to replace it. Only that file, in
    // that state, is replaced; any other file under the name is kept.
    std::optional<FileIdentity> replace_agreed{};
    // The file ffmpeg reads; a failure while it is gone says so. Empty: not known.
    QString source{};
};

// The worker posts at most one progress message this often (the latest position wins), so a
// flood of status lines costs the window nothing.
inline constexpr int PROGRESS_INTERVAL_MS = 80;
// A log line is kept up to this many bytes, its head and its tail; the middle of a longer one
// is dropped, so an endless line cannot take the memory.
inline constexpr qsizetype MAX_LOG_LINE_BYTES = 64 * 1024;

// A result shorter than the source by more than this (and more than 2 %) was cut short.
inline constexpr double SHORT_RESULT_MIN_SECONDS = 1.0;
inline constexpr double SHORT_RESULT_FRACTION = 0.02;
bool is_cut_short(double output_duration, double source_duration);

// Lets the window wait, bounded, for a worker to finish (its child reaped, its temporary file
// removed) before the program ends.
class WorkerHandle {
  public:
    void mark_finished();
    // True when the worker finished within `timeout_ms`.
    bool wait_finished(int timeout_ms) const;

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable finished_cv_;
    bool finished_ = false;
};

// The output position in seconds of the first well-formed "time=H:M:S[.f]" in a log line.
std::optional<double> parse_time_position(QStringView line);

// Cuts ffmpeg's log into lines as the bytes arrive. CR, LF and CR LF each end one line, also
// when a CR LF pair is split across two reads. Splitting happens on bytes and each complete
// line is decoded on its own as UTF-8 with invalid sequences replaced, so a character split
// across reads is never broken and a stray byte (a file name in another code page) cannot
// stop the encode. A line longer than MAX_LOG_LINE_BYTES keeps its first and last halves of
// that, joined by "…".
class LogLineSplitter {
  public:
    // Calls on_line for every line completed by `bytes`; stops early, returning false, as soon
    // as on_line returns false.
    bool feed(QByteArrayView bytes, const std::function<bool(const QString&)>& on_line);
    // The log has ended: an unterminated last line is still a line.
    bool finish(const std::function<bool(const QString&)>& on_line);

  private:
    void append(QByteArrayView part);
    QString take_line();

    QByteArray pending_;     // the line so far; only its head once it is cut
    QByteArray tail_;        // the latest bytes of a line that was cut
    bool cut_ = false;       // the line so far passed MAX_LOG_LINE_BYTES
    bool after_cr_ = false;  // the previous line ended in CR; a LF right after it is that end
};

// Runs one encode on the calling thread and posts exactly one final message (done, error or
// cancelled), preceded by progress messages; the one that says `read_back` comes when an encode
// that made a file has ended, before its read-back. A cancel is noticed at the next log line, when
// ffmpeg exits, and also while ffmpeg prints nothing (checked every 100 ms), so a hung encoder
// never leaves the window busy.
//
// ffmpeg writes to the temporary path; only an encode that exited 0 and was not proven wrong by
// the check takes the final name, so a file that was there before survives every failure and
// cancel, and the temporary file is removed on each of those (where its folder is now). Proof
// is ffprobe reading the file and finding no video or another frame size, or refusing it
// (CheckError::Kind::Failed) while the file is still the one it was given. A check that could
// not finish, or whose file was moved away under it, keeps the file with `unverified` set. The
// final name replaces only the file the user agreed to replace (job.replace_agreed); when
// another file took it meanwhile, the result gets the first free "name (N).mp4". When the
// folder was moved, the file takes its name where the folder is now (Linux follows the folder;
// elsewhere a file no longer at its path is not found, and the error names where it was last).
// A result that cannot be given its name stays under the temporary one, and the error says
// where.
//
// An error starts with "FFmpeg gagal (code {status})" and goes on with a hint and the last
// error lines of ffmpeg's log. When ffmpeg did not exit on its own, the status is minus the
// signal number on POSIX (-9 for a kill, -11 for a segfault), which no real exit status (0 to
// 255) can be mistaken for; on Windows it is the exit code the system gives the process (an
// NTSTATUS such as 0xC0000005, shown as a signed number).
void run_conversion(const ConversionJob& job, const CancelFlag& cancel, const PostFn& post);

// Runs run_conversion on a new detached thread that never holds the program open; `post` is
// called from that thread. If no thread can be created, the error is posted on the caller's.
// The handle is marked finished when the thread has nothing left to do.
std::shared_ptr<const WorkerHandle> start_conversion_thread(
    ConversionJob job, std::shared_ptr<const CancelFlag> cancel, PostFn post);

}  // namespace steadix
