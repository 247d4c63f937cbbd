#pragma once

// Running ffprobe over a finished file to make its StreamReport and verdict.
//
// check_stream() is the blocking core: the worker calls it on its own thread once ffmpeg has
// exited, with its cancel flag in the limits. start_stream_check_thread() runs it on a thread
// of its own for a file that is already there.
//
// PrestartedStreamCheck starts ffprobe ahead of the file instead (every call returns at once;
// the check runs on its own thread and its result comes back through `done`):
//
//     PrestartedStreamCheck check(ffprobe, expect, nullptr, [..](StreamCheckResult r) { .. });
//     // when the file is complete:  check.file_ready(path, check_timeout_ms(bytes, seconds));
//     // on a cancel at any time:    check.abandon();   (destroying it abandons too)

#include <QString>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

#include "stream_verdict.h"
#include "thread_safe.h"

namespace steadix {

// ---- Running ffprobe ----------------------------------------------------------------------------

// The floor of every check's time-out: ffprobe reads a 10-minute 720p file in a second or two
// even on a busy machine, so this only catches a stuck drive or tool.
inline constexpr int CHECK_TIMEOUT_FLOOR_MS = 120000;
// ffprobe reads every byte and spends about 3.5 s of CPU per output hour; these allow a busy PC
// a dozen times that, and a slow disk or network share 10 MB/s.
inline constexpr int CHECK_MS_PER_OUTPUT_HOUR = 60000;
inline constexpr qint64 CHECK_BYTES_PER_SECOND = 10'000'000;

// The time-out for checking an output of `bytes` and `seconds`: long files get what reading
// them takes, never less than the floor. A check that runs out keeps the file anyway (it is not
// proven wrong), so the limit only decides when the user stops waiting for a verdict.
int check_timeout_ms(qint64 bytes, double seconds, int floor_ms = CHECK_TIMEOUT_FLOOR_MS);

struct CheckLimits {
    // The whole run; ffprobe is killed when it passes.
    int timeout_ms = CHECK_TIMEOUT_FLOOR_MS;
    // Tested every 100 ms at least; when set ffprobe is killed and the check ends Cancelled.
    const CancelFlag* cancel = nullptr;
};

struct CheckError {
    enum class Kind {
        Failed,      // ffprobe read the file to its end and refused it: the file is wrong
        Unfinished,  // ffprobe did not start, died, or its output or the file could not be read
        TimedOut,
        Cancelled,
    };
    Kind kind = Kind::Failed;
    QString text;  // readable description, in the window's language like the worker's own

    // Failed is the one ending that says something about the file; the others only say that
    // it could not be looked at.
    bool proves_file_wrong() const { return kind == Kind::Failed; }
};

// Runs ffprobe on the calling thread (blocking) with stream_report_args, streaming its output
// into a StreamReportParser, then reads the box order. Only a few kilobytes of its error output
// are kept for the description.
//
// With `ffmpeg_path`, ffmpeg decodes the audio at the same time (audio_level_args) for the
// report's audio_peak_db, within the same limits: a cancel cancels the check, while ffmpeg
// failing or running out of time only leaves the level unknown. Without it, it stays unknown.
std::expected<StreamReport, CheckError> analyse_stream(const QString& ffprobe_path,
                                                       const QString& file,
                                                       const CheckLimits& limits = {},
                                                       const QString& ffmpeg_path = {});

struct StreamCheck {
    StreamReport report;
    StreamVerdict verdict;
};

// analyse_stream followed by judge_stream.
std::expected<StreamCheck, CheckError> check_stream(const QString& ffprobe_path,
                                                    const QString& file,
                                                    const StreamExpectations& expect,
                                                    const CheckLimits& limits = {},
                                                    const QString& ffmpeg_path = {});

using StreamCheckResult = std::expected<StreamCheck, CheckError>;

// check_stream on a new detached thread, so the window stays responsive and closing it never
// waits for a check; `done` is called once, from that thread, with the result (post it to the
// UI thread from there). If no thread can be created, `done` gets an Unfinished error on the
// caller's thread. A null `cancel` means the check cannot be cancelled.
void start_stream_check_thread(QString ffprobe_path, QString file, StreamExpectations expect,
                               std::shared_ptr<const CancelFlag> cancel,
                               std::function<void(StreamCheckResult)> done,
                               int timeout_ms = CheckLimits{}.timeout_ms, QString ffmpeg_path = {});

// ---- ffprobe started ahead of the file ----------------------------------------------------

// ffprobe loads some two hundred libraries before it reads a byte: a third of a second on a
// busy machine, more than its whole pass over a 10-second output. Started ahead of the file,
// it is ready by the time the file is; the file is then fed through its standard input
// (with the index at the front ffprobe never needs to seek), so only the pass itself follows
// the encode. A file whose index is not at the front is checked by path with a fresh ffprobe,
// as check_stream does; the result is the same either way. The ffmpeg that measures the audio
// level (with `ffmpeg_path`) is started and fed the same way, next to ffprobe.
//
// Its owner calls file_ready() when the file is complete and abandon() on a failure or a
// cancel, also during the check (destroying it abandons too); every thread involved is the
// check's own. The worker does not use it: waiting beside the encoder, the two children add
// their memory to the encoder's for the whole encode (see conversion_worker.cpp).
class PrestartedStreamCheck {
  public:
    // Starts a detached thread, which starts ffprobe and waits. `done` is called exactly once,
    // from that thread: with the check after file_ready(), or with a Cancelled error after
    // abandon() or once `cancel` is set. If no thread can be created, `done` gets an Unfinished
    // error on the caller's thread.
    PrestartedStreamCheck(QString ffprobe_path, StreamExpectations expect,
                          std::shared_ptr<const CancelFlag> cancel,
                          std::function<void(StreamCheckResult)> done,
                          int timeout_ms = CheckLimits{}.timeout_ms, QString ffmpeg_path = {});
    ~PrestartedStreamCheck();
    PrestartedStreamCheck(const PrestartedStreamCheck&) = delete;
    PrestartedStreamCheck& operator=(const PrestartedStreamCheck&) = delete;

    // The encode has finished and `path` is complete: check it, within `timeout_ms` when given
    // (a long output needs more than the one given at construction). The time-out starts now.
    // Only the first call counts, and none after abandon().
    void file_ready(const QString& path, std::optional<int> timeout_ms = std::nullopt);
    // Stops ffprobe at once, before or during the check; the check then ends Cancelled.
    void abandon();

    struct Shared;  // between the handle and the check's thread; defined with them

  private:
    std::shared_ptr<Shared> shared_;
};

// The window's line when the check itself failed or timed out ("⚠ Gagal memeriksa file: …");
// empty for Cancelled, which shows nothing.
QString check_failed_text(const CheckError& error);

}  // namespace steadix
