#pragma once

// Is a finished file what a live-streaming ingest wants? One ffprobe pass over the output's
// packets, read as it streams, plus a look at the file's top-level MP4 boxes, gives a
// StreamReport; judge_stream() turns it into a verdict and the window's one-line text.
//
// How the window uses it (every call below returns at once; the check runs on its own thread
// and its result comes back through `done`, to be posted to the UI thread like the worker's
// messages):
//
//     // when EXPORT starts the worker:
//     const auto expect = StreamExpectations::for_preset(preset, keyframe_sec,
//                                                        keep_audio && probe.has_audio);
//     check_ = std::make_unique<PrestartedStreamCheck>(*engine.ffprobe, expect, cancel_flag,
//                                                      [queue](StreamCheckResult r) { ... });
//     // on "done":                 check_->file_ready(path);
//     // on "error" / "cancelled":  check_->abandon();   (or just reset check_)
//     // when the result arrives, on the UI thread:
//     const QString line = r ? r->verdict.text : check_failed_text(r.error());
//     // r->verdict.ready picks the colour; an empty line (Cancelled) shows nothing.
//
// start_stream_check_thread() does the same for a file that is already there, and
// check_stream() is the blocking core of both.

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "thread_safe.h"

namespace steadix {

struct Preset;

// ---- Thresholds -------------------------------------------------------------------------------

// Ingest servers (YouTube Live, Twitch, Facebook Live) ask for CBR. x264's CBR with our
// one-second buffer lands within about 2 % of the target over a clip (the buffer's initial
// fill is the only excess); more than 5 % off means the rate control did not hold.
inline constexpr double BITRATE_TOLERANCE = 0.05;
// The same platforms buffer about a second of stream at the nominal rate; a second carrying
// half as much again overflows it and the viewer sees a stall. x264 CBR peaks near 1.2x.
inline constexpr double PEAK_WINDOW_FACTOR = 1.5;
// Platforms ask for a keyframe every 2 s and accept at most 4 s; we check the spacing the
// user chose. Forced keyframes fall on the first frame at or after each K s, so one frame of
// slack is the exact rule, not a fudge.
inline constexpr int KEYFRAME_TOLERANCE_FRAMES = 1;
// Frame times are printed to the microsecond and MP4 time bases (1/15360 for 30 fps) hold
// 1/30 s exactly; half a millisecond is far below the smallest real gap, one frame (33 ms).
inline constexpr double FRAME_STEP_TOLERANCE_S = 0.0005;
// Frame rate: the platforms take 30 or 60 fps, constant; the presets make 30, and that is what
// StreamExpectations::fps holds (every frame 1/fps after the one before).
// What the platforms take for audio: AAC at 44.1 (or 48) kHz stereo; we encode 44.1 kHz.
inline constexpr int STREAM_AUDIO_RATE = 44100;
inline constexpr int STREAM_AUDIO_CHANNELS = 2;

// ---- The report -------------------------------------------------------------------------------

// Where the MP4 index (moov) sits relative to the media data (mdat).
enum class IndexPlace {
    Front,    // moov first: a player or ingest can start before the whole file has arrived
    Back,     // mdat first: "-movflags +faststart" did not happen
    Unknown,  // neither box found among the top-level ones: not an MP4 we can read
};

struct StreamReport {
    // Video: the first video stream.
    bool has_video = false;
    QString video_codec;    // ffprobe's codec_name, "h264"
    QString video_profile;  // "High"
    int width = 0;
    int height = 0;
    QString frame_rate;  // r_frame_rate as ffprobe writes it, "30/1"
    qint64 video_packets = 0;
    qint64 video_bytes = 0;
    double video_duration_s = 0.0;  // first decode time to the end of the last packet
    double avg_video_kbps = 0.0;
    // Over every complete 1-second window [t, t + 1) of decode time that starts at a packet;
    // empty when the video is shorter than a second.
    std::optional<double> min_window_kbps;
    std::optional<double> max_window_kbps;
    // Steps between consecutive decode times; 0 with fewer than two packets. A step that is not
    // positive (timestamps going back) is kept as it is, so it shows as uneven spacing.
    double min_frame_step_s = 0.0;
    double max_frame_step_s = 0.0;
    // Presentation times of the keyframes, in file order (one per K seconds, so small).
    std::vector<double> keyframe_times;
    bool first_frame_is_keyframe = false;
    double video_end_s = 0.0;  // latest presentation time plus its duration

    // Audio: the first audio stream.
    bool has_audio = false;
    QString audio_codec;  // "aac"
    int sample_rate = 0;
    int channels = 0;

    IndexPlace index = IndexPlace::Unknown;

    bool operator==(const StreamReport&) const = default;

    // r_frame_rate as a number, 0 when unreadable.
    double frame_rate_value() const;
    // Every decode step equals `step` within FRAME_STEP_TOLERANCE_S.
    bool frames_evenly_spaced(double step) const;
    // Smallest and largest spacing between keyframes, counting the stretch from the last
    // keyframe to the end of the video only when it is longer than `keyframe_sec` plus one
    // frame (a keyframe that should have come); nullopt without any spacing to show.
    std::optional<std::pair<double, double>> keyframe_spacing(double keyframe_sec,
                                                              double frame_s) const;
    // The first frame is a keyframe and every keyframe follows the previous one after
    // `keyframe_sec` give or take one frame, up to the end of the video.
    bool keyframes_every(double keyframe_sec, double frame_s) const;
};

// The ffprobe arguments (without the executable) whose output StreamReportParser reads:
// the packets' and streams' fields in the "compact" writer, one line each, key=value.
QStringList stream_report_args(const QString& file);

// Accumulates a StreamReport from ffprobe's output as it arrives, keeping only a second's
// worth of packets (for the sliding bit-rate window) and the keyframe times, so a long file
// costs no more memory than a short one. Feed arbitrary chunks with feed() or whole lines with
// feed_line(); lines that are not packet or stream lines, fields it does not know and values
// it cannot read are ignored.
class StreamReportParser {
  public:
    void feed(QByteArrayView bytes);
    void feed_line(QByteArrayView line);
    // The output has ended: completes the last windows and the averages. The index place is
    // not ffprobe's to tell; it stays Unknown here (analyse_stream fills it in).
    StreamReport finish();

  private:
    void on_packet(QByteArrayView fields);
    void on_stream(QByteArrayView fields);
    void close_windows(double until);

    StreamReport report_;
    QByteArray pending_;
    int video_stream_ = -1;
    bool audio_seen_ = false;
    double first_dts_ = 0.0;
    double last_dts_ = 0.0;
    double last_duration_ = 0.0;
    // Packets of the window that starts at the front one, with their total size.
    std::deque<std::pair<double, qint64>> window_;
    qint64 window_bytes_ = 0;
};

// Reads the top-level box headers (a few 8- or 16-byte reads) from the device's start.
IndexPlace mp4_index_place(QIODevice& file);
IndexPlace mp4_index_place(const QString& path);

// ---- The verdict ------------------------------------------------------------------------------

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
    BitRate,      // average off the target by more than BITRATE_TOLERANCE
    BitRatePeak,  // a 1-second window above PEAK_WINDOW_FACTOR times the target
    Audio,
    Index,
};

struct StreamIssue {
    StreamProblem problem;
    QString text;  // Indonesian, without the leading mark: "KF tidak teratur: 2.0–4.1 s"
};

struct StreamVerdict {
    bool ready = false;
    std::vector<StreamIssue> issues;  // in the order above; empty when ready
    // The window's line: "✓ Siap stream · CBR 2497 kbps · KF 2 s · 30 fps" when ready, else
    // "⚠ " and every issue's text joined by " · ".
    QString text;
};

StreamVerdict judge_stream(const StreamReport& report, const StreamExpectations& expect);

// ---- Running ffprobe ----------------------------------------------------------------------------

struct CheckLimits {
    // The whole run; ffprobe is killed when it passes. ffprobe reads a 10-minute 720p file in
    // a second or two even on a busy machine, so a minute only catches a stuck drive or tool;
    // for sources of several hours a caller may give it a few seconds per 10 minutes more.
    int timeout_ms = 60000;
    // Tested every 100 ms at least; when set ffprobe is killed and the check ends Cancelled.
    const CancelFlag* cancel = nullptr;
};

struct CheckError {
    enum class Kind { Failed, TimedOut, Cancelled };
    Kind kind = Kind::Failed;
    QString text;  // readable description, in the window's language like the worker's own
};

// Runs ffprobe on the calling thread (blocking) with stream_report_args, streaming its output
// into a StreamReportParser, then reads the box order. Only a few kilobytes of its error output
// are kept for the description.
std::expected<StreamReport, CheckError> analyse_stream(const QString& ffprobe_path,
                                                       const QString& file,
                                                       const CheckLimits& limits = {});

struct StreamCheck {
    StreamReport report;
    StreamVerdict verdict;
};

// analyse_stream followed by judge_stream.
std::expected<StreamCheck, CheckError> check_stream(const QString& ffprobe_path,
                                                    const QString& file,
                                                    const StreamExpectations& expect,
                                                    const CheckLimits& limits = {});

using StreamCheckResult = std::expected<StreamCheck, CheckError>;

// check_stream on a new detached thread, so the window stays responsive and closing it never
// waits for a check; `done` is called once, from that thread, with the result (post it to the
// UI thread from there). If no thread can be created, `done` gets a Failed error on the
// caller's thread. A null `cancel` means the check cannot be cancelled.
void start_stream_check_thread(QString ffprobe_path, QString file, StreamExpectations expect,
                               std::shared_ptr<const CancelFlag> cancel,
                               std::function<void(StreamCheckResult)> done,
                               int timeout_ms = CheckLimits{}.timeout_ms);

// ---- ffprobe started ahead of the file ----------------------------------------------------

// ffprobe loads some two hundred libraries before it reads a byte: a third of a second on a
// busy machine, more than its whole pass over a 10-second output. Started together with the
// encode, it is ready by the time the file is; the file is then fed through its standard input
// (with the index at the front ffprobe never needs to seek), so only the pass itself follows
// the encode. A file whose index is not at the front is checked by path with a fresh ffprobe,
// as check_stream does; the result is the same either way.
//
// The window makes one when an export starts, calls file_ready() on "done" and abandon() on
// error or cancel (destroying it abandons too); every thread involved is the check's own.
class PrestartedStreamCheck {
  public:
    // Starts a detached thread, which starts ffprobe and waits. `done` is called exactly once,
    // from that thread: with the check after file_ready(), or with a Cancelled error after
    // abandon() or once `cancel` is set. If no thread can be created, `done` gets a Failed
    // error on the caller's thread.
    PrestartedStreamCheck(QString ffprobe_path, StreamExpectations expect,
                          std::shared_ptr<const CancelFlag> cancel,
                          std::function<void(StreamCheckResult)> done,
                          int timeout_ms = CheckLimits{}.timeout_ms);
    ~PrestartedStreamCheck();
    PrestartedStreamCheck(const PrestartedStreamCheck&) = delete;
    PrestartedStreamCheck& operator=(const PrestartedStreamCheck&) = delete;

    // The encode has finished and `path` is complete: check it. The time-out starts now. Only
    // the first of file_ready() and abandon() counts.
    void file_ready(const QString& path);
    // The encode ended without a file worth checking: ffprobe is stopped.
    void abandon();

    struct Shared;  // between the handle and the check's thread; defined with them

  private:
    std::shared_ptr<Shared> shared_;
};

// The window's line when the check itself failed or timed out ("⚠ Gagal memeriksa file: …");
// empty for Cancelled, which shows nothing.
QString check_failed_text(const CheckError& error);

}  // namespace steadix
