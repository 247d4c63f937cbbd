#pragma once

#include <QString>
#include <expected>
#include <variant>

#include "catalogue.h"
#include "conversion_worker.h"
#include "ffmpeg_engine.h"

namespace steadix {

// A source read off the UI thread: the path asked for and what ffprobe made of it.
struct ProbeDoneMsg {
    QString path;
    std::expected<Probe, QString> result;
};

// One message from a background thread to the UI thread: the worker's four kinds, a finished
// probe, or an update.
using UiMessage =
    std::variant<ProgressMsg, DoneMsg, ErrorMsg, CancelledMsg, ProbeDoneMsg, UpdateInfo>;

}  // namespace steadix
