#pragma once

// Is a report what a live-streaming ingest wants? judge_stream() gives the verdict and the
// window's one-line text.

#include <QString>
#include <vector>

#include "stream_report.h"

namespace steadix {

struct Preset;

// Ingest servers (YouTube Live, Twitch, Facebook Live) ask for CBR: more than 5 % off the
// target means the rate control did not hold. Above the target a file may also carry up to one
// buffer of extra data over its whole length: the encoder's rate buffer starts nearly full, and
// that fill is spent on top of the rate. With our one-second buffer that is the target's rate
// for one second, which is a few per cent of a short clip and nothing of an hour.
inline constexpr double BITRATE_TOLERANCE = 0.05;
// The recipe's buffer, in seconds of the target rate (-bufsize equals -b:v).
inline constexpr double RATE_BUFFER_S = 1.0;

// The averages the verdict accepts for a file of the given video length.
struct BitrateBand {
    double low_kbps = 0.0;
    double high_kbps = 0.0;
};
BitrateBand bitrate_band(int bitrate_k, double duration_s);
// The same platforms buffer about a second of stream at the nominal rate; a second carrying
// half as much again overflows it and the viewer sees a stall. x264 CBR peaks near 1.2x.
inline constexpr double PEAK_WINDOW_FACTOR = 1.5;
// Frame rate: the platforms take 30 or 60 fps, constant; the presets make 30, and that is what
// StreamExpectations::fps holds (every frame 1/fps after the one before).
// What the platforms take for audio: AAC at 44.1 (or 48) kHz stereo; we encode 44.1 kHz.
inline constexpr int STREAM_AUDIO_RATE = 44100;
inline constexpr int STREAM_AUDIO_CHANNELS = 2;
// Players and ingest assume BT.709 for HD; an untagged or BT.601-tagged picture is shown with
// shifted colours by some of them. Our recipe writes these tags, limited ("tv") range.
inline constexpr char STREAM_COLOR_TAG[] = "bt709";
inline constexpr char STREAM_COLOR_RANGE[] = "tv";
// Below this peak the audio is inaudible at any sane volume: a muted or unplugged microphone.
// Real speech or music peaks far above it (-20 dBFS and louder); AAC's own noise on silence
// stays far below it.
inline constexpr double SILENT_PEAK_DB = -60.0;

struct StreamExpectations {
    int width = 1280;
    int height = 720;
    int fps = 30;
    int bitrate_k = 2500;
    double keyframe_sec = 2.0;
    // Audio was kept and the source had some: then the output must carry AAC 44.1 kHz stereo.
    bool audio = true;

    static StreamExpectations for_preset(const Preset& preset, double keyframe_sec, bool audio);
};

enum class StreamProblem {
    NoVideo,
    Codec,
    Size,
    FrameRate,     // r_frame_rate is not fps/1
    FrameSpacing,  // some frame is not 1/fps after the one before (VFR or a gap)
    Keyframes,
    BitRate,      // average outside bitrate_band()
    BitRatePeak,  // a 1-second window above PEAK_WINDOW_FACTOR times the target
    Colour,       // primaries, transfer or matrix not bt709, or range not tv
    PixelAspect,  // sample aspect ratio not 1:1: the picture is stretched when shown
    Interlaced,   // field order other than progressive (or unknown): combing on every screen
    Audio,
    Silence,  // audio is there but peaks below SILENT_PEAK_DB (only when it was measured)
    Index,
};

struct StreamIssue {
    StreamProblem problem;
    QString text;  // Indonesian, without the leading mark: "KF tidak teratur: 2.0–4.1 s"
    // The rule that gave the text, by a stable lower_snake_case name for scripts and for
    // anything that sorts files by what is wrong: the kind's own name ("bit_rate"), or the
    // kind's name and the rule where one kind has several ("keyframes_irregular").
    QString code{};
};

struct StreamVerdict {
    bool ready = false;
    std::vector<StreamIssue> issues;  // in the order above; empty when ready
    // The window's line: "✓ Siap stream · CBR 2497 kbps · KF 2 s · 30 fps" when ready, else
    // "⚠ " and every issue's text joined by " · ".
    QString text;
};

StreamVerdict judge_stream(const StreamReport& report, const StreamExpectations& expect);

}  // namespace steadix
