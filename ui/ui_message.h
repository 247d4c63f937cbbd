#pragma once

#include <QString>
#include <QStringList>
#include <expected>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "catalogue.h"
#include "conversion_worker.h"
#include "ffmpeg_engine.h"
#include "frame_preview.h"

namespace steadix {

// Sources read off the UI thread, in the order asked for: each path and what ffprobe made of it.
struct ProbedSource {
    QString path;
    ProbeResult result;
    bool in_folder = false;  // a folder gave it (ListedSource::in_folder)
    bool gone = false;       // it could not be read because it is not there
};
struct ProbeDoneMsg {
    std::vector<ProbedSource> sources;
    // One video chosen in place of the one shown, as with a single video; otherwise the
    // sources are added to the list.
    bool replace = true;
    QStringList duplicates{};     // already listed, so not read again
    QStringList empty_folders{};  // folders without videos
    QStringList unreadable{};     // a sentence each: what a folder or a name gave nothing to read
};

// The framing preview of one source, made off the UI thread. `ticket` tells a late answer for a
// video no longer shown from the current one.
struct PreviewDoneMsg {
    int ticket = 0;
    std::expected<PreviewFrame, QString> frame;
};

// One message from a background thread to the UI thread: the worker's four kinds, a finished
// probe, a framing preview, or an update.
using UiMessage = std::variant<ProgressMsg, DoneMsg, ErrorMsg, CancelledMsg, ProbeDoneMsg,
                               PreviewDoneMsg, UpdateInfo>;

// The worker's message as the window's own kind, moved out of the caller's value. Taken by
// reference: a by-value copy of the variant in between made GCC 12 at -O3 (MinGW) warn that a
// moved QString may be uninitialised.
inline UiMessage to_ui_message(WorkerMessage&& message) {
    return std::visit(
        [](auto& m) -> UiMessage {
            return UiMessage(std::in_place_type<std::remove_cvref_t<decltype(m)>>, std::move(m));
        },
        message);
}

}  // namespace steadix
