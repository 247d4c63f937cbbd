#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include "thread_safe.h"

namespace steadix {

// What the worker reports; the window wraps these into its own messages.
struct ProgressMsg {
    double fraction = 0.0;
    QString status;
};
struct DoneMsg {
    QString path;
};
struct ErrorMsg {
    QString text;
};
struct CancelledMsg {};

using WorkerMessage = std::variant<ProgressMsg, DoneMsg, ErrorMsg, CancelledMsg>;
using PostFn = std::function<void(WorkerMessage)>;

// Copied when the worker starts, so later changes in the window cannot reach it.
struct ConversionJob {
    QStringList cmd;  // cmd[0] is the ffmpeg executable
    double duration = 0.0;
    QString out_path;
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
// never leaves the window busy. The output file is never deleted. When ffmpeg did not exit on
// its own, the status in "FFmpeg gagal (code {status})" is minus the signal number on POSIX
// (-9 for a kill, -11 for a segfault), which no real exit status (0 to 255) can be mistaken
// for; on Windows it is the exit code the system gives the process (an NTSTATUS such as
// 0xC0000005, shown as a signed number).
void run_conversion(const ConversionJob& job, const CancelFlag& cancel, const PostFn& post);

// Runs run_conversion on a new detached thread that never holds the program open; `post` is
// called from that thread. If no thread can be created, the error is posted on the caller's.
void start_conversion_thread(ConversionJob job, std::shared_ptr<const CancelFlag> cancel,
                             PostFn post);

}  // namespace steadix
