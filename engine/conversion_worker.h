#pragma once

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

// Runs one encode on the calling thread and posts exactly one final message (done, error or
// cancelled), preceded by progress messages.
void run_conversion(const ConversionJob& job, const CancelFlag& cancel, const PostFn& post);

// Runs run_conversion on a new detached thread that never holds the program open.
void start_conversion_thread(ConversionJob job, std::shared_ptr<const CancelFlag> cancel,
                             PostFn post);

}  // namespace steadix
