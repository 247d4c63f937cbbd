#pragma once

// What a finished file holds, read the way a live-streaming ingest meets it: one ffprobe pass over
// the output's packets, read as it streams, plus a look at the file's top-level MP4 boxes.
// stream_verdict.h judges a report; stream_check.h runs ffprobe to make one.

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <deque>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace steadix {

// Platforms ask for a keyframe every 2 s and accept at most 4 s; we check the spacing the
// user chose. Forced keyframes fall on the first frame at or after each K s, so one frame of
// slack is the exact rule, not a fudge.
inline constexpr int KEYFRAME_TOLERANCE_FRAMES = 1;
// Frame times are printed to the microsecond and MP4 time bases (1/15360 for 30 fps) hold
// 1/30 s exactly; half a millisecond is far below the smallest real gap, one frame (33 ms).
inline constexpr double FRAME_STEP_TOLERANCE_S = 0.0005;
// Slack for comparing times that went through that rounding.
inline constexpr double TIME_EPS_S = 1e-4;

// ---- The report -------------------------------------------------------------------------------

// Where the MP4 index (moov) sits relative to the media data (mdat).
enum class IndexPlace {
    Front,    // moov first: a player or ingest can start before the whole file has arrived
    Back,     // mdat first: "-movflags +faststart" did not happen
    Unknown,  // neither box found among the top-level ones: not an MP4 we can read
};

// The video's bit rate second by second, filled by the same pass over the packets.
struct RateSeries {
    // The first packet's decode time: where `kbps` starts.
    double start_s = 0.0;
    // Entry i holds the packets decoded in [start_s + i, start_s + i + 1), in kbit/s; the last,
    // shorter second is divided by its own length, so it shows the rate rather than a drop.
    // Eight bytes a second: an hour costs 28 kB.
    std::vector<double> kbps;
    // Where the one-second window of StreamReport::max_window_kbps starts, in decode time (the
    // earliest of equals); nullopt with it.
    std::optional<double> worst_start_s;

    bool operator==(const RateSeries&) const = default;
};

// A report is copied into every message that carries it; copies share one series, compared by
// what it holds. Kept to one pointer's size: a larger report makes GCC 12 at -O3 misjudge the
// moves of the worker's message variant as reading uninitialised memory.
class SharedRateSeries {
  public:
    SharedRateSeries() = default;
    explicit SharedRateSeries(RateSeries series)
        : series_(std::make_shared<const RateSeries>(std::move(series))) {}

    // An empty series when none was made.
    const RateSeries& operator*() const { return series_ ? *series_ : empty(); }
    const RateSeries* operator->() const { return &**this; }
    bool operator==(const SharedRateSeries& other) const { return **this == *other; }

  private:
    static const RateSeries& empty() {
        static const RateSeries none;
        return none;
    }
    std::shared_ptr<const RateSeries> series_;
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
    // The rate second by second, for a picture of it.
    SharedRateSeries rate;
    // Steps between consecutive decode times; 0 with fewer than two packets. A step that is not
    // positive (timestamps going back) is kept as it is, so it shows as uneven spacing.
    double min_frame_step_s = 0.0;
    double max_frame_step_s = 0.0;
    // Presentation times of the keyframes, in file order (one per K seconds, so small).
    std::vector<double> keyframe_times;
    bool first_frame_is_keyframe = false;
    double video_end_s = 0.0;  // latest presentation time plus its duration
    // The picture's tags as ffprobe names them: "bt709", "tv", "1:1", "progressive"; empty
    // when the stream line did not carry the field.
    QString color_primaries;
    QString color_transfer;
    QString color_space;
    QString color_range;
    QString sample_aspect_ratio;
    QString field_order;

    // Audio: the first audio stream.
    bool has_audio = false;
    QString audio_codec;  // "aac"
    int sample_rate = 0;
    int channels = 0;
    // The loudest sample of the sound as the encode wrote it, in dBFS (-inf for digital
    // silence), measured by the encode itself; nullopt when it did not say.
    std::optional<double> audio_peak_db;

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

// The filter the encode ends its sound with: it passes the sound on unchanged and, when the
// encode ends, logs the peak over all of it, so the file's sound need not be decoded again to
// tell silence.
QString audio_level_filter();

// The peak level on one line of the encode's log after audio_level_filter: astats' "Peak level
// dB:" ("-inf" is digital silence). nullopt for any other line, also one that only quotes such
// a text further in (a title tag).
std::optional<double> audio_peak_db(QStringView line);
// The loudest such level of a whole log; nullopt when it holds none.
std::optional<double> audio_peak_db_in_log(QByteArrayView log);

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
    // Bytes per second of decode time, turned into the series' rates by finish().
    std::vector<qint64> second_bytes_;
    RateSeries rate_;
};

// Reads the top-level box headers (a few 8- or 16-byte reads) from the device's start.
IndexPlace mp4_index_place(QIODevice& file);
IndexPlace mp4_index_place(const QString& path);

// "30/1" or "30000/1001" into its two parts; {0, 0} when unreadable.
std::pair<qint64, qint64> parse_rational(const QString& text);

}  // namespace steadix
