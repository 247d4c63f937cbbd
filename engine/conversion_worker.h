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

#include "stream_check.h"
#include "thread_safe.h"

namespace steadix {

// What the worker reports; the window wraps these into its own messages.
struct ProgressMsg {
    double fraction = 0.0;
    QString status;
};
struct DoneMsg {
    QString path;
    // Set when the result is clearly shorter than the source (a damaged or cut source that
    // ffmpeg read to its readable end and called a success): the output's length in seconds.
    std::optional<double> short_duration{};
    // What the check after the encode read from the file; judge_stream() makes it a verdict.
    // Absent when the job asked for no check.
    std::optional<StreamReport> report{};
};
struct ErrorMsg {
    QString text;
};
struct CancelledMsg {};

using WorkerMessage = std::variant<ProgressMsg, DoneMsg, ErrorMsg, CancelledMsg>;
using PostFn = std::function<void(WorkerMessage)>;

// What a finished file must be before it takes the final name.
struct OutputCheck {
    QString ffprobe;  // empty: the file is only checked for its size (fake encoders in tests)
    int width = 0;
    int height = 0;
};

// Copied when the worker starts, so later changes in the window cannot reach it.
struct ConversionJob {
    QStringList cmd;  // cmd[0] is the ffmpeg executable; its last element is temp_path
    double duration = 0.0;
    QString out_path;     // the final name, touched only by a successful, checked encode
    QString temp_path{};  // where ffmpeg writes; removed on every ending but success
    OutputCheck check{};
};

// A result shorter than the source by more than this (and more than 2 %) was cut short.
inline constexpr double SHORT_RESULT_MIN_SECONDS = 1.0;
inline constexpr double SHORT_RESULT_FRACTION = 0.02;
bool is_cut_short(double output_duration, double source_duration);

// Moves `from` onto `to`, replacing a file there in one step, so `to` is either the old file
// or the new one, never a half. Empty on success, else the system's reason.
QString replace_file(const QString& from, const QString& to);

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
// stop the encode.
class LogLineSplitter {
  public:
    // Calls on_line for every line completed by `bytes`; stops early, returning false, as soon
    // as on_line returns false.
    bool feed(QByteArrayView bytes, const std::function<bool(const QString&)>& on_line);
    // The log has ended: an unterminated last line is still a line.
    bool finish(const std::function<bool(const QString&)>& on_line);

  private:
    QByteArray pending_;
    bool after_cr_ = false;  // the previous line ended in CR; a LF right after it is that end
};

// Runs one encode on the calling thread and posts exactly one final message (done, error or
// cancelled), preceded by progress messages. A cancel is noticed at the next log line, when
// ffmpeg exits, and also while ffmpeg prints nothing (checked every 100 ms), so a hung encoder
// never leaves the window busy.
//
// ffmpeg writes to the temporary path; only an encode that exited 0 and passed the check is
// renamed onto the final name, so a file that was there before survives every failure and
// cancel, and the temporary file is removed on each of those.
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
