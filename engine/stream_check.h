#pragma once

// Running ffprobe over a finished file to make its StreamReport and verdict.
//
// check_stream() blocks: the worker calls it on its own thread once ffmpeg has exited, with its
// cancel flag in the limits, and ffprobe reads the file by its path.

#include <QString>
#include <expected>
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
        Failed,  // ffprobe read the file and refused it: the file is wrong
        // ffprobe did not start, died, ended with a status of its own, could not open the file,
        // or its output could not be read
        Unfinished,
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
// Failed (the file is wrong) only when ffprobe ends with status 1 and a reason that is not the
// system refusing to open the file ("No such file or directory", "Permission denied", …). Any
// other status, a crash or kill, status 1 with no reason, and such a refusal are Unfinished:
// ffprobe said nothing about the file's contents.
//
std::expected<StreamReport, CheckError> analyse_stream(const QString& ffprobe_path,
                                                       const QString& file,
                                                       const CheckLimits& limits = {});

struct StreamCheck {
    StreamReport report;
    StreamVerdict verdict;
};

// analyse_stream followed by judge_stream, with the peak level the encode measured of the
// file's sound (audio_peak_db) when it did; without it, silence is not judged.
std::expected<StreamCheck, CheckError> check_stream(
    const QString& ffprobe_path, const QString& file, const StreamExpectations& expect,
    const CheckLimits& limits = {}, std::optional<double> audio_peak_db = std::nullopt);

using StreamCheckResult = std::expected<StreamCheck, CheckError>;

// The window's line when the check itself failed or timed out ("⚠ Gagal memeriksa file: …");
// empty for Cancelled, which shows nothing.
QString check_failed_text(const CheckError& error);

}  // namespace steadix
