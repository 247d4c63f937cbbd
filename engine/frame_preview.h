#pragma once

// One frame of a source as the export will frame it, small, for the window to show before the
// export: the export's own picture chain (fit, centred black bars, square pixels, BT.709) at
// the preset's size, then a plain downscale to PREVIEW_WIDTH.
//
// How the window uses it (on a thread of its own, as it runs the probe):
//
//     run_detached([queue, engine, probe, w, h] {
//         queue->post(PreviewDone{render_preview(engine, probe, w, h)});
//     });

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <expected>

#include "ffmpeg_engine.h"
#include "thread_safe.h"

namespace steadix {

// The picture's width in pixels; its height follows the output's shape (180 for 16:9).
inline constexpr int PREVIEW_WIDTH = 320;
// Below this length the first frame is shown: ten per cent into a clip this short is still
// its opening, and a seek into it gains nothing.
inline constexpr double PREVIEW_SHORT_S = 3.0;
// How far into a longer source the frame is taken: past a black or fading opening.
inline constexpr double PREVIEW_AT_FRACTION = 0.1;

// A frame as 8-bit RGB, `width` × `height`, rows of width * 3 bytes with nothing between them.
struct PreviewFrame {
    int width = 0;
    int height = 0;
    QByteArray rgb;
};

// Where the frame is taken, in seconds from the start; 0 for a short or unknown length.
double preview_seek_s(double duration_s);

// The preview's size for an output of target_w × target_h: `preview_w` wide (or less for a
// narrow output), the output's shape, both even and at least 2.
struct PreviewSize {
    int width = 0;
    int height = 0;
};
PreviewSize preview_size(int target_w, int target_h, int preview_w = PREVIEW_WIDTH);

// The ffmpeg arguments (without the executable) that write that one frame as raw rgb24 to
// standard output. The chain is export_video_filter's for `source`, so the bars are exactly
// the export's.
QStringList preview_args(const Probe& source, int target_w, int target_h,
                         int preview_w = PREVIEW_WIDTH);

// Runs ffmpeg with preview_args on the calling thread (blocking; never call it on the UI
// thread). A source that does not answer within `timeout_ms` (negative: no limit) has its
// ffmpeg killed; so has one whose `cancel` is set (tested every 100 ms), and one that writes
// more than the frame. Of ffmpeg's log only the first few KiB are kept, however much it says.
// Failures come back as Indonesian text, with ffmpeg's own reason after it where it gave one.
// Needs the engine's ffmpeg path.
std::expected<PreviewFrame, QString> render_preview(const FfmpegEngine& engine, const Probe& source,
                                                    int target_w, int target_h,
                                                    int timeout_ms = PROBE_TIMEOUT_MS,
                                                    const CancelFlag* cancel = nullptr,
                                                    int preview_w = PREVIEW_WIDTH);

// The same as text, for the window's message (and tests that check it).
QString preview_timeout_text(int timeout_ms);
QString preview_cancelled_text();

}  // namespace steadix
