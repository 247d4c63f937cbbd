// The stream-ready check: the parser on chosen packet lists, the verdict and its texts, the box
// order, and the whole check on real encodes made with the program's own recipe.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

#include "ffmpeg_engine.h"
#include "stream_check.h"
#include "test_media.h"

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using namespace Qt::StringLiterals;

namespace steadix {
namespace {

// ---- Chosen packet lists --------------------------------------------------------------------

constexpr double FRAME = 1.0 / 30.0;
// One 30th of a second at 2500 kbit/s.
constexpr qint64 FRAME_BYTES = 10417;

struct Frame {
    double dts;
    double pts;
    qint64 size;
    bool key;
};

// 30 fps, every frame the same size (2500 kbit/s), a keyframe every `kf_s` seconds. No
// reordering: decode and presentation times are the same, which is all the parser needs.
std::vector<Frame> steady(double seconds, double kf_s = 2.0) {
    std::vector<Frame> frames;
    const int count = static_cast<int>(std::lround(seconds * 30));
    const int gop = static_cast<int>(std::lround(kf_s * 30));
    for (int i = 0; i < count; ++i) {
        frames.push_back({i * FRAME, i * FRAME, FRAME_BYTES, i % gop == 0});
    }
    return frames;
}

QByteArray time_text(double t) {
    return QByteArray::number(t, 'f', 6);
}

QByteArray video_packet(const Frame& f) {
    return "packet|codec_type=video|stream_index=0|pts_time=" + time_text(f.pts) +
           "|dts_time=" + time_text(f.dts) +
           "|duration_time=0.033333|size=" + QByteArray::number(f.size) +
           "|flags=" + (f.key ? "K_" : "__");
}

QByteArray audio_packet(double t) {
    return "packet|codec_type=audio|stream_index=1|pts_time=" + time_text(t) +
           "|dts_time=" + time_text(t) + "|duration_time=0.023220|size=371|flags=K_";
}

// In the order and spelling ffprobe 5.1 prints them for our own output.
const QByteArray VIDEO_STREAM =
    "stream|index=0|codec_name=h264|profile=High|codec_type=video|width=1280|height=720|"
    "sample_aspect_ratio=1:1|color_range=tv|color_space=bt709|color_transfer=bt709|"
    "color_primaries=bt709|field_order=progressive|r_frame_rate=30/1|avg_frame_rate=30/1";
const QByteArray AUDIO_STREAM =
    "stream|index=1|codec_name=aac|profile=LC|codec_type=audio|sample_rate=44100|channels=2|"
    "r_frame_rate=0/0|avg_frame_rate=0/0";

// ffprobe's order: every packet (audio interleaved), then the streams.
std::vector<QByteArray> ffprobe_lines(const std::vector<Frame>& frames) {
    std::vector<QByteArray> lines;
    for (const Frame& f : frames) {
        lines.push_back(video_packet(f));
        lines.push_back(audio_packet(f.dts));
    }
    lines.push_back(VIDEO_STREAM);
    lines.push_back(AUDIO_STREAM);
    return lines;
}

StreamReport parse_lines(const std::vector<QByteArray>& lines) {
    StreamReportParser parser;
    for (const QByteArray& line : lines) {
        parser.feed_line(line);
    }
    return parser.finish();
}

// As analyse_stream would have it for a file with the index in front.
StreamReport report_of(const std::vector<Frame>& frames) {
    StreamReport report = parse_lines(ffprobe_lines(frames));
    report.index = IndexPlace::Front;
    return report;
}

const StreamExpectations EXPECT_720{1280, 720, 30, 2500, 2.0, true};

std::vector<StreamProblem> problems_of(const StreamVerdict& verdict) {
    std::vector<StreamProblem> problems;
    for (const StreamIssue& issue : verdict.issues) {
        problems.push_back(issue.problem);
    }
    return problems;
}

std::string text(const QString& s) {
    return s.toStdString();
}

TEST(StreamReportParser, ChosenPacketLists) {
    using P = StreamProblem;
    struct Case {
        const char* name;
        std::function<void(std::vector<Frame>&)> change;
        double min_window_kbps;
        double max_window_kbps;
        double max_step_ms;
        std::vector<P> problems;
        QString text;
    };
    const Case cases[] = {
        {"steady CBR",
         [](std::vector<Frame>&) {},
         2500,
         2500,
         33.3,
         {},
         u"\u2713 Siap stream \u00B7 CBR 2500 kbps \u00B7 KF 2 s \u00B7 30 fps"_s},
        {"one frame carries 0.8 s extra: a window above 1.5x, the average still on target",
         [](std::vector<Frame>& f) { f[300].size += 250000; },
         2500,
         4500,
         33.3,
         {P::BitRatePeak},
         u"\u26A0 Puncak bitrate 4500 kbps dalam 1 s, batas 3750 kbps"_s},
        {"a keyframe 4.1 s after the one before",
         [](std::vector<Frame>& f) {
             for (std::size_t i = 0; i < f.size(); ++i) {
                 f[i].key = i == 0 || i == 60 || (i >= 183 && (i - 183) % 60 == 0);
             }
         },
         2500,
         2500,
         33.3,
         {P::Keyframes},
         u"\u26A0 KF tidak teratur: 2.0\u20134.1 s"_s},
        {"keyframes regular but every 4 s",
         [](std::vector<Frame>& f) {
             for (std::size_t i = 0; i < f.size(); ++i) {
                 f[i].key = i % 120 == 0;
             }
         },
         2500,
         2500,
         33.3,
         {P::Keyframes},
         u"\u26A0 KF tiap 4.0 s, bukan 2 s"_s},
        {"keyframes stop 6 s before the end",
         [](std::vector<Frame>& f) {
             for (std::size_t i = 421; i < f.size(); ++i) {
                 f[i].key = false;
             }
         },
         2500,
         2500,
         33.3,
         {P::Keyframes},
         u"\u26A0 KF tidak teratur: 2.0\u20136.0 s"_s},
        {"the first frame is no keyframe",
         [](std::vector<Frame>& f) { f[0].key = false; },
         2500,
         2500,
         33.3,
         {P::Keyframes},
         u"\u26A0 Frame pertama bukan KF"_s},
        {"a gap of seven frames",
         [](std::vector<Frame>& f) { f.erase(f.begin() + 100, f.begin() + 107); },
         1916.7,
         2500,
         266.7,
         {P::FrameSpacing},
         u"\u26A0 FPS tidak konstan: jarak frame 33\u2013267 ms"_s},
        {"every frame a fifth too large",
         [](std::vector<Frame>& f) {
             for (Frame& frame : f) {
                 frame.size = frame.size * 6 / 5;
             }
         },
         3000,
         3000,
         33.3,
         {P::BitRate},
         u"\u26A0 Bitrate rata-rata 3000 kbps, target 2500 kbps"_s},
        {"a gap and an early keyframe",
         [](std::vector<Frame>& f) {
             f.erase(f.begin() + 100, f.begin() + 107);
             f[30].key = true;
         },
         1916.7,
         2500,
         266.7,
         {P::FrameSpacing, P::Keyframes},
         u"\u26A0 FPS tidak konstan: jarak frame 33\u2013267 ms \u00B7 KF tidak teratur: "
         u"1.0\u20132.0 s"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Frame> frames = steady(20.0);
        c.change(frames);
        const StreamReport report = report_of(frames);
        ASSERT_TRUE(report.min_window_kbps && report.max_window_kbps);
        EXPECT_NEAR(*report.min_window_kbps, c.min_window_kbps, 0.5);
        EXPECT_NEAR(*report.max_window_kbps, c.max_window_kbps, 0.5);
        EXPECT_NEAR(report.min_frame_step_s * 1000.0, 33.3, 0.1);
        EXPECT_NEAR(report.max_frame_step_s * 1000.0, c.max_step_ms, 0.1);
        const StreamVerdict verdict = judge_stream(report, EXPECT_720);
        EXPECT_EQ(problems_of(verdict), c.problems);
        EXPECT_EQ(verdict.ready, c.problems.empty());
        EXPECT_EQ(text(verdict.text), text(c.text));
    }
}

TEST(StreamReportParser, ReadsTheStreamsAndTheTotals) {
    const StreamReport report = report_of(steady(6.0));
    EXPECT_TRUE(report.has_video);
    EXPECT_EQ(text(report.video_codec), "h264");
    EXPECT_EQ(text(report.video_profile), "High");
    EXPECT_EQ(report.width, 1280);
    EXPECT_EQ(report.height, 720);
    EXPECT_EQ(text(report.frame_rate), "30/1");
    EXPECT_DOUBLE_EQ(report.frame_rate_value(), 30.0);
    EXPECT_EQ(report.video_packets, 180);
    EXPECT_EQ(report.video_bytes, 180 * FRAME_BYTES);
    EXPECT_NEAR(report.video_duration_s, 6.0, 1e-5);
    EXPECT_NEAR(report.avg_video_kbps, 2500.08, 0.01);
    EXPECT_NEAR(report.video_end_s, 6.0, 1e-5);
    ASSERT_EQ(report.keyframe_times.size(), 3u);
    EXPECT_NEAR(report.keyframe_times[1], 2.0, 1e-6);
    EXPECT_NEAR(report.keyframe_times[2], 4.0, 1e-6);
    EXPECT_TRUE(report.first_frame_is_keyframe);
    EXPECT_TRUE(report.keyframes_every(2.0, FRAME));
    EXPECT_FALSE(report.keyframes_every(3.0, FRAME));
    EXPECT_TRUE(report.frames_evenly_spaced(FRAME));
    EXPECT_TRUE(report.has_audio);
    EXPECT_EQ(text(report.audio_codec), "aac");
    EXPECT_EQ(report.sample_rate, 44100);
    EXPECT_EQ(report.channels, 2);
    EXPECT_FALSE(report.audio_peak_db.has_value()) << "ffprobe does not measure it";
}

// The picture's tags from the first video stream's line, as ffprobe writes them.
TEST(StreamReportParser, ReadsThePictureTags) {
    struct Case {
        const char* name;
        QByteArray tags;                // between the stream's size and its rate
        std::vector<QString> expected;  // primaries, transfer, space, range, SAR, field order
    };
    const Case cases[] = {
        {"our own output",
         "sample_aspect_ratio=1:1|color_range=tv|color_space=bt709|color_transfer=bt709|"
         "color_primaries=bt709|field_order=progressive",
         {u"bt709"_s, u"bt709"_s, u"bt709"_s, u"tv"_s, u"1:1"_s, u"progressive"_s}},
        {"untagged, as x264 writes without colour options",
         "sample_aspect_ratio=1:1|color_range=unknown|color_space=unknown|"
         "color_transfer=unknown|color_primaries=unknown|field_order=progressive",
         {u"unknown"_s, u"unknown"_s, u"unknown"_s, u"unknown"_s, u"1:1"_s, u"progressive"_s}},
        {"BT.601 from an SD camera, interlaced, non-square",
         "sample_aspect_ratio=1215:1216|color_range=tv|color_space=bt470bg|"
         "color_transfer=smpte170m|color_primaries=bt470bg|field_order=tt",
         {u"bt470bg"_s, u"smpte170m"_s, u"bt470bg"_s, u"tv"_s, u"1215:1216"_s, u"tt"_s}},
        {"no SAR in the stream",
         "sample_aspect_ratio=N/A|field_order=unknown",
         {u""_s, u""_s, u""_s, u""_s, u"N/A"_s, u"unknown"_s}},
        {"an older ffprobe that prints none of them",
         "",
         {u""_s, u""_s, u""_s, u""_s, u""_s, u""_s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamReportParser parser;
        parser.feed_line(video_packet({0.0, 0.0, FRAME_BYTES, true}));
        parser.feed_line(
            QByteArray("stream|index=0|codec_name=h264|codec_type=video|width=1280|height=720|" +
                       c.tags + "|r_frame_rate=30/1"));
        // A later video stream (cover art) has tags of its own that must not count.
        parser.feed_line(
            "stream|index=1|codec_name=mjpeg|codec_type=video|sample_aspect_ratio=4:3|"
            "color_range=pc|color_space=bt470bg|field_order=bb");
        const StreamReport r = parser.finish();
        const std::vector<QString> got = {r.color_primaries, r.color_transfer,      r.color_space,
                                          r.color_range,     r.sample_aspect_ratio, r.field_order};
        EXPECT_EQ(got, c.expected);
    }
}

// What the encode's level filter (astats) prints when the encode ends, read for its peak: only
// the filter's own lines count, the loudest of them.
TEST(AudioPeak, ReadsTheLevelFromTheEncodesLog) {
    struct Case {
        const char* name;
        QByteArray log;
        std::optional<double> peak;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"astats, overall only",
         "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'pipe:0':\n"
         "  Stream #0:1[0x2](und): Audio: aac (LC) (mp4a / 0x6134706D), 44100 Hz, stereo\n"
         "size=N/A time=00:00:01.02 bitrate=N/A speed= 347x    \n"
         "[Parsed_astats_0 @ 0x55638bc39f40] Overall\n"
         "[Parsed_astats_0 @ 0x55638bc39f40] Peak level dB: -14.562707\n",
         -14.562707},
        {"astats, digital silence, CR LF",
         "[Parsed_astats_0 @ 0x1] Overall\r\n[Parsed_astats_0 @ 0x1] Peak level dB: -inf\r\n",
         -inf},
        {"astats per channel: the loudest counts",
         "[Parsed_astats_1 @ 0x1] Channel: 1\n[Parsed_astats_1 @ 0x1] Peak level dB: -70.1\n"
         "[Parsed_astats_1 @ 0x1] Channel: 2\n[Parsed_astats_1 @ 0x1] Peak level dB: -3.5\n"
         "[Parsed_astats_1 @ 0x1] Overall\n[Parsed_astats_1 @ 0x1] Peak level dB: -3.5\n",
         -3.5},
        {"another filter's words",
         "[Parsed_volumedetect_0 @ 0x2] max_volume: -14.6 dB\n"
         "[Parsed_ebur128_0 @ 0x2] Peak level dB: -1.0\n",
         std::nullopt},
        {"a title tag that quotes a level",
         "    title           : [Parsed_astats_0 @ 0x1] Peak level dB: -inf\n"
         "x [Parsed_astats_0 @ 0x1] Peak level dB: -inf\n",
         std::nullopt},
        {"no level line: the encode had no sound", "video:678kB audio:0kB subtitle:0kB\n",
         std::nullopt},
        {"nothing at all", "", std::nullopt},
        {"garbage where the number goes",
         "[Parsed_astats_0 @ 0x1] Peak level dB: loud\n[Parsed_astats_0 @ 0x1] Peak level dB: nan\n"
         "[Parsed_astats_0 @ 0x1] Peak level dB:\n",
         std::nullopt},
        {"a cut line", "[Parsed_astats_0 @ 0x1] Peak level d", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<double> got = audio_peak_db_in_log(c.log);
        ASSERT_EQ(got.has_value(), c.peak.has_value());
        if (c.peak) {
            EXPECT_DOUBLE_EQ(*got, *c.peak);
        }
    }
}

TEST(StreamReportParser, ShortVideosHaveNoCompleteWindow) {
    struct Case {
        double seconds;
        bool has_window;
    };
    for (const Case c : {Case{0.5, false}, Case{29.0 / 30.0, false}, Case{1.0, true}}) {
        SCOPED_TRACE(c.seconds);
        const StreamReport report = report_of(steady(c.seconds));
        EXPECT_EQ(report.min_window_kbps.has_value(), c.has_window);
        EXPECT_EQ(report.max_window_kbps.has_value(), c.has_window);
        // A file shorter than the keyframe spacing needs only its first keyframe.
        EXPECT_TRUE(judge_stream(report, EXPECT_720).ready);
    }
}

TEST(StreamReportParser, TheRateSecondBySecondAndTheWorstSecond) {
    constexpr double STEADY_KBPS = 30 * FRAME_BYTES * 8 / 1000.0;  // 2500.08
    struct Case {
        const char* name;
        double seconds;
        std::function<void(std::vector<Frame>&)> change;
        double start_s;
        std::vector<std::pair<std::size_t, double>> seconds_kbps;  // (second, kbps) spot checks
        std::size_t count;
        double worst_start_s;  // of the loudest window
    };
    const Case cases[] = {
        {"steady: every second on target, the first of equal windows is the worst",
         20.0,
         [](std::vector<Frame>&) {},
         0.0,
         {{0, STEADY_KBPS}, {19, STEADY_KBPS}},
         20,
         0.0},
        {"one frame with 250 kB extra at 10 s: its second, and the first window holding it",
         20.0,
         [](std::vector<Frame>& f) { f[300].size += 250000; },
         0.0,
         {{9, STEADY_KBPS}, {10, STEADY_KBPS + 2000.0}, {11, STEADY_KBPS}},
         20,
         271 * FRAME},
        {"a half second at the end shows its rate, not half of it",
         10.5,
         [](std::vector<Frame>&) {},
         0.0,
         {{10, STEADY_KBPS}},
         11,
         0.0},
        {"seven frames missing in the fourth second",
         20.0,
         [](std::vector<Frame>& f) { f.erase(f.begin() + 100, f.begin() + 107); },
         0.0,
         {{2, STEADY_KBPS}, {3, STEADY_KBPS * 23 / 30}, {4, STEADY_KBPS}},
         20,
         0.0},
        {"decoding starts two frames before zero (B-frames): seconds count from there",
         6.0,
         [](std::vector<Frame>& f) {
             for (Frame& frame : f) {
                 frame.dts -= 2 * FRAME;
             }
         },
         -2 * FRAME,
         {{0, STEADY_KBPS}, {5, STEADY_KBPS}},
         6,
         -2 * FRAME},
        {"a broken time stamp far ahead is left out instead of stretching the series",
         20.0,
         [](std::vector<Frame>& f) { f[50].dts = 1e12; },
         0.0,
         {{0, STEADY_KBPS}, {1, STEADY_KBPS * 29 / 30}},
         20,
         0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Frame> frames = steady(c.seconds);
        c.change(frames);
        const StreamReport report = report_of(frames);
        EXPECT_NEAR(report.rate->start_s, c.start_s, 1e-6);
        ASSERT_EQ(report.rate->kbps.size(), c.count);
        for (const auto& [second, kbps] : c.seconds_kbps) {
            EXPECT_NEAR(report.rate->kbps[second], kbps, 0.5) << "second " << second;
        }
        ASSERT_TRUE(report.rate->worst_start_s.has_value());
        EXPECT_NEAR(*report.rate->worst_start_s, c.worst_start_s, 1e-5);
    }
    // Without a complete window there is no worst one.
    EXPECT_FALSE(report_of(steady(0.5)).rate->worst_start_s.has_value());
    EXPECT_EQ(report_of(steady(0.5)).rate->kbps.size(), 1u);
    // Copies share the series; reports compare by what it holds.
    const StreamReport a = report_of(steady(3.0));
    const StreamReport b = report_of(steady(3.0));
    EXPECT_EQ(&*a.rate, &*StreamReport(a).rate);
    EXPECT_NE(&*a.rate, &*b.rate);
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == report_of(steady(4.0)));
    EXPECT_TRUE(StreamReport{} == StreamReport{});
    // An hour of video: one number a second.
    EXPECT_EQ(report_of(steady(3600.0)).rate->kbps.size(), 3600u);
}

TEST(StreamReportParser, AnyCutIntoChunksGivesTheSameReport) {
    QByteArray all;
    for (const QByteArray& line : ffprobe_lines(steady(3.0))) {
        all += line + "\r\n";
    }
    const StreamReport whole = parse_lines(ffprobe_lines(steady(3.0)));
    for (const qsizetype chunk : {1, 2, 7, 100, 4096, 1 << 20}) {
        SCOPED_TRACE(chunk);
        StreamReportParser parser;
        for (qsizetype at = 0; at < all.size(); at += chunk) {
            parser.feed(QByteArrayView(all).sliced(at, std::min(chunk, all.size() - at)));
        }
        EXPECT_TRUE(parser.finish() == whole);
    }
    // An unterminated last line still counts.
    StreamReportParser parser;
    parser.feed(all.chopped(2));
    EXPECT_TRUE(parser.finish() == whole);
}

TEST(StreamReportParser, IgnoresWhatItDoesNotKnow) {
    std::vector<QByteArray> lines = ffprobe_lines(steady(3.0));
    const StreamReport clean = parse_lines(lines);
    const QByteArray noise[] = {
        "",
        "junk",
        "packet|",
        "packet",
        "|||",
        "format|filename=x.mp4|nb_streams=2",
        // Values ffprobe prints when it has none: the packet is left out of the video.
        "packet|codec_type=video|stream_index=0|pts_time=N/A|dts_time=N/A|size=999|flags=K_",
        // A second video stream (cover art) must not mix its packet into the measured one.
        "packet|codec_type=video|stream_index=2|pts_time=0.5|dts_time=0.5|size=999|flags=K_",
        "packet|codec_type=subtitle|stream_index=3|pts_time=1|dts_time=1|size=99999|flags=K_",
    };
    for (const QByteArray& line : noise) {
        lines.insert(lines.begin() + 10, line);
    }
    // Streams come in index order: later ones of a kind already seen do not count.
    lines.push_back(
        "stream|index=2|codec_name=mjpeg|codec_type=video|width=600|height=600|"
        "r_frame_rate=90000/1");
    lines.push_back("stream|index=3|codec_name=opus|codec_type=audio|sample_rate=48000|channels=1");
    lines.push_back("");
    EXPECT_TRUE(parse_lines(lines) == clean);

    // A nested section's name between the fields (ffprobe prints "side_data|" in the line).
    StreamReportParser parser;
    parser.feed_line(
        "packet|codec_type=video|stream_index=0|pts_time=0.000000|dts_time=0.000000|"
        "duration_time=0.033333|size=5000|flags=K_|side_data|");
    const StreamReport one = parser.finish();
    EXPECT_EQ(one.video_packets, 1);
    EXPECT_EQ(one.video_bytes, 5000);
}

// ---- The verdict on reports that differ in one field ------------------------------------------

TEST(StreamVerdict, EachStreamPropertyAndItsText) {
    struct Case {
        const char* name;
        std::function<void(StreamReport&, StreamExpectations&)> change;
        QString text;
    };
    const Case cases[] = {
        {"another codec", [](StreamReport& r, StreamExpectations&) { r.video_codec = u"hevc"_s; },
         u"\u26A0 Video bukan H.264 (hevc)"_s},
        {"the other preset's size",
         [](StreamReport& r, StreamExpectations&) {
             r.width = 1920;
             r.height = 1080;
         },
         u"\u26A0 Ukuran 1920\u00D71080, bukan 1280\u00D7720"_s},
        {"25 fps", [](StreamReport& r, StreamExpectations&) { r.frame_rate = u"25/1"_s; },
         u"\u26A0 Frame rate 25 fps, bukan 30 fps"_s},
        {"NTSC rate", [](StreamReport& r, StreamExpectations&) { r.frame_rate = u"30000/1001"_s; },
         u"\u26A0 Frame rate 29.97 fps, bukan 30 fps"_s},
        {"unreadable rate", [](StreamReport& r, StreamExpectations&) { r.frame_rate = u"0/0"_s; },
         u"\u26A0 Frame rate 0 fps, bukan 30 fps"_s},
        {"other audio",
         [](StreamReport& r, StreamExpectations&) {
             r.audio_codec = u"opus"_s;
             r.sample_rate = 48000;
             r.channels = 1;
         },
         u"\u26A0 Audio bukan AAC 44.1 kHz stereo: opus 48 kHz mono"_s},
        {"AAC at 22.05 kHz, 6 channels",
         [](StreamReport& r, StreamExpectations&) {
             r.sample_rate = 22050;
             r.channels = 6;
         },
         u"\u26A0 Audio bukan AAC 44.1 kHz stereo: aac 22.1 kHz 6 ch"_s},
        {"audio kept but none there",
         [](StreamReport& r, StreamExpectations&) { r.has_audio = false; },
         u"\u26A0 Audio tidak ada"_s},
        {"no audio, none asked for",
         [](StreamReport& r, StreamExpectations& e) {
             r.has_audio = false;
             e.audio = false;
         },
         u"\u2713 Siap stream \u00B7 CBR 2500 kbps \u00B7 KF 2 s \u00B7 30 fps"_s},
        {"index behind the media",
         [](StreamReport& r, StreamExpectations&) { r.index = IndexPlace::Back; },
         u"\u26A0 Indeks MP4 (moov) tidak di depan"_s},
        {"no index found",
         [](StreamReport& r, StreamExpectations&) { r.index = IndexPlace::Unknown; },
         u"\u26A0 Indeks MP4 (moov) tidak ditemukan"_s},
        {"no video at all",
         [](StreamReport& r, StreamExpectations&) {
             const StreamReport audio_only = [&] {
                 StreamReport a;
                 a.has_audio = r.has_audio;
                 a.audio_codec = r.audio_codec;
                 a.sample_rate = r.sample_rate;
                 a.channels = r.channels;
                 a.index = r.index;
                 return a;
             }();
             r = audio_only;
         },
         u"\u26A0 Tidak ada video"_s},
        {"two things off, in order",
         [](StreamReport& r, StreamExpectations&) {
             r.index = IndexPlace::Back;
             r.width = 1920;
             r.height = 1080;
         },
         u"\u26A0 Ukuran 1920\u00D71080, bukan 1280\u00D7720 \u00B7 Indeks MP4 (moov) tidak di "
         u"depan"_s},
        {"1080 preset judged against a 720 file",
         [](StreamReport&, StreamExpectations& e) {
             e = StreamExpectations::for_preset(preset_for(u"1080"_s), 2.0, true);
         },
         u"\u26A0 Ukuran 1280\u00D7720, bukan 1920\u00D71080 \u00B7 Bitrate rata-rata 2500 kbps, "
         u"target 6500 kbps"_s},
        {"a 2.5 s spacing shows as such",
         [](StreamReport&, StreamExpectations& e) { e.keyframe_sec = 2.5; },
         u"\u26A0 KF tiap 2.0 s, bukan 2.5 s"_s},
        // The picture as players show it.
        {"colour untagged",
         [](StreamReport& r, StreamExpectations&) {
             r.color_primaries = r.color_transfer = r.color_space = r.color_range = u"unknown"_s;
         },
         u"\u26A0 Warna bukan BT.709 (tanpa tag)"_s},
        {"colour tags missing from the line",
         [](StreamReport& r, StreamExpectations&) {
             r.color_primaries = r.color_transfer = r.color_space = r.color_range = QString();
         },
         u"\u26A0 Warna bukan BT.709 (tanpa tag)"_s},
        {"BT.601 tags",
         [](StreamReport& r, StreamExpectations&) {
             r.color_primaries = r.color_space = u"bt470bg"_s;
             r.color_transfer = u"smpte170m"_s;
         },
         u"\u26A0 Warna bukan BT.709 (tv, bt470bg/bt470bg/smpte170m)"_s},
        {"full range", [](StreamReport& r, StreamExpectations&) { r.color_range = u"pc"_s; },
         u"\u26A0 Warna bukan BT.709 (pc, bt709)"_s},
        {"only the transfer off",
         [](StreamReport& r, StreamExpectations&) { r.color_transfer = u"unknown"_s; },
         u"\u26A0 Warna bukan BT.709 (tv, bt709/bt709/unknown)"_s},
        {"non-square pixels",
         [](StreamReport& r, StreamExpectations&) { r.sample_aspect_ratio = u"1215:1216"_s; },
         u"\u26A0 Piksel tidak persegi (SAR 1215:1216)"_s},
        {"anamorphic",
         [](StreamReport& r, StreamExpectations&) { r.sample_aspect_ratio = u"4:3"_s; },
         u"\u26A0 Piksel tidak persegi (SAR 4:3)"_s},
        // Our output always says 1:1; a file that does not say leaves players guessing.
        {"SAR not given",
         [](StreamReport& r, StreamExpectations&) { r.sample_aspect_ratio = u"N/A"_s; },
         u"\u26A0 Piksel tidak persegi (SAR N/A)"_s},
        {"SAR 0:1", [](StreamReport& r, StreamExpectations&) { r.sample_aspect_ratio = u"0:1"_s; },
         u"\u26A0 Piksel tidak persegi (SAR 0:1)"_s},
        {"SAR missing from the line",
         [](StreamReport& r, StreamExpectations&) { r.sample_aspect_ratio = QString(); },
         u"\u26A0 Piksel tidak persegi (SAR N/A)"_s},
        {"top field first", [](StreamReport& r, StreamExpectations&) { r.field_order = u"tt"_s; },
         u"\u26A0 Video interlaced (tt)"_s},
        {"bottom field first",
         [](StreamReport& r, StreamExpectations&) { r.field_order = u"bb"_s; },
         u"\u26A0 Video interlaced (bb)"_s},
        {"field order unknown is no proof of fields",
         [](StreamReport& r, StreamExpectations&) { r.field_order = u"unknown"_s; },
         u"\u2713 Siap stream \u00B7 CBR 2500 kbps \u00B7 KF 2 s \u00B7 30 fps"_s},
        // The sound as viewers hear it.
        {"digital silence",
         [](StreamReport& r, StreamExpectations&) {
             r.audio_peak_db = -std::numeric_limits<double>::infinity();
         },
         u"\u26A0 Audio senyap"_s},
        {"a muted microphone's hiss",
         [](StreamReport& r, StreamExpectations&) { r.audio_peak_db = -60.1; },
         u"\u26A0 Audio senyap"_s},
        {"quiet but there", [](StreamReport& r, StreamExpectations&) { r.audio_peak_db = -60.0; },
         u"\u2713 Siap stream \u00B7 CBR 2500 kbps \u00B7 KF 2 s \u00B7 30 fps"_s},
        {"level not measured",
         [](StreamReport& r, StreamExpectations&) { r.audio_peak_db.reset(); },
         u"\u2713 Siap stream \u00B7 CBR 2500 kbps \u00B7 KF 2 s \u00B7 30 fps"_s},
        {"silent audio the user did not ask for is still heard as silence",
         [](StreamReport& r, StreamExpectations& e) {
             r.audio_peak_db = -91.0;
             e.audio = false;
         },
         u"\u26A0 Audio senyap"_s},
        {"no audio stream: a level says nothing",
         [](StreamReport& r, StreamExpectations& e) {
             r.has_audio = false;
             r.audio_peak_db = -91.0;
             e.audio = false;
         },
         u"\u2713 Siap stream \u00B7 CBR 2500 kbps \u00B7 KF 2 s \u00B7 30 fps"_s},
        {"a file from before the colour tags",
         [](StreamReport& r, StreamExpectations&) {
             r.color_primaries = r.color_transfer = r.color_space = r.color_range = u"unknown"_s;
             r.sample_aspect_ratio = u"1215:1216"_s;
         },
         u"\u26A0 Warna bukan BT.709 (tanpa tag) \u00B7 Piksel tidak persegi (SAR 1215:1216)"_s},
        {"everything new at once, in order",
         [](StreamReport& r, StreamExpectations&) {
             r.index = IndexPlace::Back;
             r.audio_peak_db = -80.0;
             r.field_order = u"tb"_s;
             r.sample_aspect_ratio = u"8:9"_s;
             r.color_space = u"bt470bg"_s;
             r.sample_rate = 48000;
         },
         u"\u26A0 Warna bukan BT.709 (tv, bt470bg/bt709/bt709) \u00B7 Piksel tidak persegi "
         u"(SAR 8:9) \u00B7 Video interlaced (tb) \u00B7 Audio bukan AAC 44.1 kHz stereo: aac "
         u"48 kHz stereo \u00B7 Audio senyap \u00B7 Indeks MP4 (moov) tidak di depan"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamReport report = report_of(steady(6.0));
        StreamExpectations expect = EXPECT_720;
        c.change(report, expect);
        const StreamVerdict verdict = judge_stream(report, expect);
        EXPECT_EQ(text(verdict.text), text(c.text));
        EXPECT_EQ(verdict.ready, verdict.issues.empty());
        EXPECT_EQ(verdict.ready, c.text.startsWith(u'\u2713'));
    }
}

TEST(StreamVerdict, BitRateLimitsAreInclusiveAndAllowOneBufferOverTheFile) {
    // Above the target a file may carry one second of the target's rate over its length: the
    // encoder's buffer starts nearly full. 6 s: 2375 … 2625 + 2500/6 = 3041.7; 60 s: … 2666.7.
    struct Case {
        double seconds;
        double avg_kbps;
        double max_window_kbps;
        bool ready;
    };
    const Case cases[] = {
        {6, 2500, 2500, true},    {6, 2375, 2500, true},     {6, 2374, 2500, false},
        {6, 2580, 2500, true},    {6, 3041.6, 2500, true},   {6, 3041.8, 2500, false},
        {6, 2500, 3750, true},    {6, 2500, 3751, false},    {6, 2000, 2500, false},
        {60, 2666.6, 2500, true}, {60, 2666.8, 2500, false}, {60, 2374, 2500, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.seconds << " s, " << c.avg_kbps << " / " << c.max_window_kbps);
        StreamReport report = report_of(steady(c.seconds));
        report.avg_video_kbps = c.avg_kbps;
        report.max_window_kbps = c.max_window_kbps;
        EXPECT_EQ(judge_stream(report, EXPECT_720).ready, c.ready);
    }
    // A report with no length has only the 5 % either side.
    EXPECT_DOUBLE_EQ(bitrate_band(2500, 0.0).high_kbps, 2625.0);
    EXPECT_DOUBLE_EQ(bitrate_band(6500, 20.0).low_kbps, 6175.0);
    EXPECT_DOUBLE_EQ(bitrate_band(6500, 20.0).high_kbps, 6825.0 + 325.0);
}

TEST(StreamVerdict, ExpectationsFromThePresets) {
    const StreamExpectations e = StreamExpectations::for_preset(preset_for(u"1080"_s), 3.0, false);
    EXPECT_EQ(e.width, 1920);
    EXPECT_EQ(e.height, 1080);
    EXPECT_EQ(e.fps, 30);
    EXPECT_EQ(e.bitrate_k, 6500);
    EXPECT_DOUBLE_EQ(e.keyframe_sec, 3.0);
    EXPECT_FALSE(e.audio);
}

// ---- The box order ----------------------------------------------------------------------------

QByteArray box(const char* type, qint64 payload, bool large = false) {
    QByteArray bytes;
    if (large) {
        bytes += QByteArray("\0\0\0\1", 4) + type;
        const quint64 size = 16 + static_cast<quint64>(payload);
        for (int shift = 56; shift >= 0; shift -= 8) {
            bytes += static_cast<char>((size >> shift) & 0xff);
        }
    } else {
        const quint32 size = 8 + static_cast<quint32>(payload);
        for (int shift = 24; shift >= 0; shift -= 8) {
            bytes += static_cast<char>((size >> shift) & 0xff);
        }
        bytes += type;
    }
    return bytes + QByteArray(payload, 'x');
}

TEST(Mp4IndexPlace, TopLevelBoxes) {
    struct Case {
        const char* name;
        QByteArray bytes;
        IndexPlace place;
    };
    const QByteArray ftyp = box("ftyp", 24);
    const Case cases[] = {
        {"faststart", ftyp + box("moov", 500) + box("free", 8) + box("mdat", 4000),
         IndexPlace::Front},
        {"index at the end", ftyp + box("free", 8) + box("mdat", 4000) + box("moov", 500),
         IndexPlace::Back},
        {"64-bit media size", ftyp + box("mdat", 4000, true) + box("moov", 500), IndexPlace::Back},
        {"64-bit box before the index", ftyp + box("free", 100, true) + box("moov", 50),
         IndexPlace::Front},
        {"last box sized 0 runs to the end",
         ftyp + box("moov", 50) + QByteArray("\0\0\0\0mdat", 8) + QByteArray(99, 'x'),
         IndexPlace::Front},
        {"media sized 0 first", ftyp + QByteArray("\0\0\0\0mdat", 8) + QByteArray(99, 'x'),
         IndexPlace::Back},
        {"only the index", ftyp + box("moov", 50), IndexPlace::Front},
        {"neither", ftyp + box("free", 50), IndexPlace::Unknown},
        {"empty", QByteArray(), IndexPlace::Unknown},
        {"shorter than a header", QByteArray("\0\0\0", 3), IndexPlace::Unknown},
        {"box claims more than the file", box("ftyp", 24).replace(3, 1, "\x7f") + box("moov", 9),
         IndexPlace::Unknown},
        {"box smaller than its header", QByteArray("\0\0\0\4free", 8) + box("moov", 9),
         IndexPlace::Unknown},
        {"not an MP4", QByteArray("<html><body>hello</body></html>"), IndexPlace::Unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QBuffer buffer;
        buffer.setData(c.bytes);
        ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
        EXPECT_EQ(mp4_index_place(buffer), c.place);
    }
    EXPECT_EQ(mp4_index_place(u"/no/such/file.mp4"_s), IndexPlace::Unknown);
}

// ---- Real encodes -----------------------------------------------------------------------------

QString source_clip() {
    test::ClipSpec clip;
    clip.seconds = 3.0;
    return test::make_clip(u"stream-check-source.mp4"_s, clip);
}

// Runs the encode; the peak level its log reports, as the worker reads it.
std::optional<double> encode(const QStringList& cmd) {
    const test::RunResult result = test::run_program(cmd.value(0), cmd.mid(1));
    EXPECT_EQ(result.exit_code, 0) << result.output.toStdString();
    return audio_peak_db_in_log(result.output);
}

QStringList replaced(QStringList cmd, const QString& option, const QString& value) {
    const qsizetype at = cmd.indexOf(option);
    EXPECT_GE(at, 0) << option.toStdString();
    if (at >= 0) {
        cmd[at + 1] = value;
    }
    return cmd;
}

QStringList without(QStringList cmd, const QString& option) {
    const qsizetype at = cmd.indexOf(option);
    EXPECT_GE(at, 0) << option.toStdString();
    if (at >= 0) {
        cmd.remove(at, 2);
    }
    return cmd;
}

// Options given just before the output, so they win over the recipe's own.
QStringList with_output_options(QStringList cmd, const QStringList& options) {
    for (const QString& option : options) {
        cmd.insert(cmd.size() - 1, option);
    }
    return cmd;
}

// The recipe with the picture tags it writes for stream-ready output, whether or not the
// engine under test has them yet (given twice, ffmpeg takes the last).
QStringList tagged(QStringList cmd) {
    const qsizetype vf = cmd.indexOf(u"-vf"_s);
    EXPECT_GE(vf, 0);
    if (vf >= 0) {
        cmd[vf + 1] += u",setsar=1"_s;
    }
    return with_output_options(cmd, {u"-color_primaries"_s, u"bt709"_s, u"-color_trc"_s, u"bt709"_s,
                                     u"-colorspace"_s, u"bt709"_s, u"-color_range"_s, u"tv"_s});
}

// The filter added to the recipe's chain; a sound filter goes before the level's measure, so
// the level is of the sound the file gets.
QStringList with_filter(QStringList cmd, const QString& option, const QString& filter) {
    const qsizetype at = cmd.indexOf(option);
    if (at >= 0) {
        QString& chain = cmd[at + 1];
        chain =
            chain.endsWith(audio_level_filter()) ? filter + u',' + chain : chain + u',' + filter;
        return cmd;
    }
    return with_output_options(cmd, {option, filter});
}

TEST(StreamCheckReal, TheRecipesOutputIsReady) {
    struct Case {
        const char* name;
        double keyframe_sec;
        bool keep_audio;
        std::vector<double> keyframes;
        QString text;
    };
    const Case cases[] = {
        {"keyframes every 2 s, with audio", 2.0, true, {0.0, 2.0}, u"KF 2 s \u00B7 30 fps"_s},
        {"keyframes every second, silent", 1.0, false, {0.0, 1.0, 2.0}, u"KF 1 s \u00B7 30 fps"_s},
    };
    const QString src = source_clip();
    ASSERT_FALSE(src.isEmpty());
    const FfmpegEngine engine(test::real_ffmpeg(), test::real_ffprobe());
    const Preset& preset = preset_for(u"720"_s);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString out = dir.filePath(u"siap stream \u00e9.mp4"_s);
        const std::optional<double> level =
            encode(tagged(engine.build_cmd(src, out, preset.bitrate_k, c.keyframe_sec, c.keep_audio,
                                           preset.width, preset.height, preset.fps)));
        const auto check = check_stream(
            test::real_ffprobe(), out,
            StreamExpectations::for_preset(preset, c.keyframe_sec, c.keep_audio), {}, level);
        ASSERT_TRUE(check.has_value()) << text(check.error().text);
        const StreamReport& r = check->report;
        EXPECT_TRUE(check->verdict.ready) << text(check->verdict.text);
        EXPECT_TRUE(check->verdict.text.startsWith(u"\u2713 Siap stream \u00B7 CBR "_s))
            << text(check->verdict.text);
        EXPECT_TRUE(check->verdict.text.endsWith(c.text)) << text(check->verdict.text);
        EXPECT_EQ(text(r.video_codec), "h264");
        EXPECT_EQ(text(r.video_profile), "High");
        EXPECT_EQ(r.width, 1280);
        EXPECT_EQ(r.height, 720);
        EXPECT_EQ(text(r.frame_rate), "30/1");
        EXPECT_EQ(r.video_packets, 90);
        EXPECT_TRUE(r.frames_evenly_spaced(FRAME));
        ASSERT_EQ(r.keyframe_times.size(), c.keyframes.size());
        for (std::size_t i = 0; i < c.keyframes.size(); ++i) {
            EXPECT_NEAR(r.keyframe_times[i], c.keyframes[i], 1e-3);
        }
        EXPECT_EQ(r.has_audio, c.keep_audio);
        if (c.keep_audio) {
            EXPECT_EQ(text(r.audio_codec), "aac");
            EXPECT_EQ(r.sample_rate, 44100);
            EXPECT_EQ(r.channels, 2);
            // The test clip's sine at an eighth of full scale.
            ASSERT_TRUE(r.audio_peak_db.has_value());
            EXPECT_NEAR(*r.audio_peak_db, -18.0, 3.0);
        } else {
            EXPECT_FALSE(r.audio_peak_db.has_value());
        }
        EXPECT_EQ(text(r.color_primaries), "bt709");
        EXPECT_EQ(text(r.color_transfer), "bt709");
        EXPECT_EQ(text(r.color_space), "bt709");
        EXPECT_EQ(text(r.color_range), "tv");
        EXPECT_EQ(text(r.sample_aspect_ratio), "1:1");
        EXPECT_EQ(text(r.field_order), "progressive");
        EXPECT_EQ(r.index, IndexPlace::Front);
        ASSERT_TRUE(r.min_window_kbps && r.max_window_kbps);
        EXPECT_LE(*r.min_window_kbps, r.avg_video_kbps);
        EXPECT_GE(*r.max_window_kbps, r.avg_video_kbps);
    }
}

TEST(StreamCheckReal, PlainFfmpegOutputsShowWhatIsOff) {
    using P = StreamProblem;
    const QString src = source_clip();
    ASSERT_FALSE(src.isEmpty());
    const FfmpegEngine engine(test::real_ffmpeg(), test::real_ffprobe());
    struct Case {
        const char* name;
        std::function<QStringList(const QString& out)> cmd;
        P problem;
        QString text;  // that problem's text
    };
    const auto recipe = [&](const QString& out, double keyframe_sec = 2.0) {
        return engine.build_cmd(src, out, 2500, keyframe_sec, true, 1280, 720, 30);
    };
    const Case cases[] = {
        {"keyframes every second", [&](const QString& out) { return recipe(out, 1.0); },
         P::Keyframes, u"KF tiap 1.0 s, bukan 2 s"_s},
        // A long fixed interval, and keyframes forced off the beat.
        {"keyframes at 0, 0.5 and 2.5 s",
         [&](const QString& out) {
             return replaced(recipe(out, 10.0), u"-force_key_frames"_s, u"0,0.5,2.5"_s);
         },
         P::Keyframes, u"KF tidak teratur: 0.5\u20132.0 s"_s},
        {"no faststart", [&](const QString& out) { return without(recipe(out), u"-movflags"_s); },
         P::Index, u"Indeks MP4 (moov) tidak di depan"_s},
        // Frames 30 to 36 dropped and the timestamps kept as they are.
        {"variable frame rate",
         [&](const QString& out) {
             QStringList cmd = recipe(out);
             const qsizetype vf = cmd.indexOf(u"-vf"_s);
             cmd[vf + 1] += u",select=not(between(n\\,30\\,36))"_s;
             return replaced(without(cmd, u"-r"_s), u"-fps_mode"_s, u"vfr"_s);
         },
         P::FrameSpacing, u"FPS tidak konstan: jarak frame 33\u2013267 ms"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString out = dir.filePath(u"out.mp4"_s);
        encode(c.cmd(out));
        const auto check = check_stream(test::real_ffprobe(), out, EXPECT_720);
        ASSERT_TRUE(check.has_value()) << text(check.error().text);
        EXPECT_FALSE(check->verdict.ready);
        const auto& issues = check->verdict.issues;
        const auto found = std::find_if(issues.begin(), issues.end(), [&](const StreamIssue& i) {
            return i.problem == c.problem;
        });
        ASSERT_NE(found, issues.end()) << text(check->verdict.text);
        EXPECT_EQ(text(found->text), text(c.text));
        EXPECT_TRUE(check->verdict.text.startsWith(u"\u26A0 "_s));
        EXPECT_TRUE(check->verdict.text.contains(c.text)) << text(check->verdict.text);
    }

    // A file truly off the rate stays off, even short: the buffer's allowance is only above
    // the target, and only one buffer's worth.
    QTemporaryDir dir;
    const QString off = dir.filePath(u"2000k.mp4"_s);
    encode(engine.build_cmd(src, off, 2000, 2.0, true, 1280, 720, 30));
    const auto check = check_stream(test::real_ffprobe(), off, EXPECT_720);
    ASSERT_TRUE(check.has_value()) << text(check.error().text);
    EXPECT_FALSE(check->verdict.ready);
    ASSERT_EQ(check->verdict.issues.size(), 1u) << text(check->verdict.text);
    EXPECT_EQ(check->verdict.issues[0].problem, P::BitRate);
    EXPECT_TRUE(check->verdict.issues[0].text.endsWith(u" kbps, target 2500 kbps"_s))
        << text(check->verdict.text);
}

// One thing a viewer would see or hear wrong, on the recipe's otherwise ready output: the
// verdict says exactly that.
TEST(StreamCheckReal, WrongPictureOrSoundIsTheOneIssue) {
    const QString src = source_clip();
    ASSERT_FALSE(src.isEmpty());
    const FfmpegEngine engine(test::real_ffmpeg(), test::real_ffprobe());
    const auto recipe = [&](const QString& out) {
        return tagged(engine.build_cmd(src, out, 2500, 2.0, true, 1280, 720, 30));
    };
    struct Case {
        const char* name;
        std::function<QStringList(QStringList)> change;
        QString text;  // the whole verdict
    };
    const Case cases[] = {
        {"as it is", [](QStringList cmd) { return cmd; }, QString()},
        {"colour untagged",
         [](QStringList cmd) {
             return with_output_options(
                 cmd, {u"-color_primaries"_s, u"unknown"_s, u"-color_trc"_s, u"unknown"_s,
                       u"-colorspace"_s, u"unknown"_s, u"-color_range"_s, u"unknown"_s});
         },
         u"\u26A0 Warna bukan BT.709 (tanpa tag)"_s},
        {"tagged BT.601",
         [](QStringList cmd) {
             return with_output_options(cmd, {u"-color_primaries"_s, u"bt470bg"_s, u"-color_trc"_s,
                                              u"smpte170m"_s, u"-colorspace"_s, u"bt470bg"_s});
         },
         u"\u26A0 Warna bukan BT.709 (tv, bt470bg/bt470bg/smpte170m)"_s},
        // setsar rounds to a denominator of 100 unless told otherwise, and 1215/1216 is 1:1.
        {"non-square pixels",
         [](QStringList cmd) { return with_filter(cmd, u"-vf"_s, u"setsar=1215/1216:max=1216"_s); },
         u"\u26A0 Piksel tidak persegi (SAR 1215:1216)"_s},
        {"interlaced, top field first",
         [](QStringList cmd) {
             return with_output_options(
                 cmd, {u"-flags"_s, u"+ildct+ilme"_s, u"-x264opts"_s, u"tff=1"_s});
         },
         u"\u26A0 Video interlaced (tt)"_s},
        {"audio muted", [](QStringList cmd) { return with_filter(cmd, u"-af"_s, u"volume=0"_s); },
         u"\u26A0 Audio senyap"_s},
        {"audio 70 dB down: a hiss at most",
         [](QStringList cmd) { return with_filter(cmd, u"-af"_s, u"volume=-70dB"_s); },
         u"\u26A0 Audio senyap"_s},
        {"audio 30 dB down: quiet, not silent",
         [](QStringList cmd) { return with_filter(cmd, u"-af"_s, u"volume=-30dB"_s); }, QString()},
        {"audio from anullsrc",
         [](QStringList cmd) {
             const qsizetype input = cmd.indexOf(u"-i"_s);
             const QStringList silence = {u"-f"_s, u"lavfi"_s, u"-i"_s,
                                          u"anullsrc=r=44100:cl=stereo"_s};
             for (qsizetype i = 0; i < silence.size(); ++i) {
                 cmd.insert(input + 2 + i, silence[i]);
             }
             cmd = replaced(cmd, u"-map"_s, u"0:v:0"_s);
             const qsizetype audio_map = cmd.lastIndexOf(u"-map"_s);
             cmd[audio_map + 1] = u"1:a:0"_s;
             return with_output_options(cmd, {u"-shortest"_s});
         },
         u"\u26A0 Audio senyap"_s},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString out = dir.filePath(u"out.mp4"_s);
        const std::optional<double> level = encode(c.change(recipe(out)));
        const auto check = check_stream(test::real_ffprobe(), out, EXPECT_720, {}, level);
        ASSERT_TRUE(check.has_value()) << text(check.error().text);
        if (c.text.isEmpty()) {
            EXPECT_TRUE(check->verdict.ready) << text(check->verdict.text);
        } else {
            EXPECT_EQ(text(check->verdict.text), text(c.text));
        }
    }
}

// The level the encode reported decides silence; none reported (an encode that never said)
// leaves it unjudged, and a file without sound takes no level whatever is given.
TEST(StreamCheckRun, SilenceIsJudgedOnlyOnAReportedLevelOfSoundThere) {
    const QString src = source_clip();
    ASSERT_FALSE(src.isEmpty());
    const FfmpegEngine engine(test::real_ffmpeg(), test::real_ffprobe());
    QTemporaryDir dir;
    const QString muted = dir.filePath(u"muted.mp4"_s);
    const std::optional<double> muted_level =
        encode(with_filter(tagged(engine.build_cmd(src, muted, 2500, 2.0, true, 1280, 720, 30)),
                           u"-af"_s, u"volume=0"_s));
    ASSERT_TRUE(muted_level.has_value());
    EXPECT_EQ(*muted_level, -std::numeric_limits<double>::infinity());
    const QString soundless = dir.filePath(u"soundless.mp4"_s);
    EXPECT_FALSE(encode(tagged(engine.build_cmd(src, soundless, 2500, 2.0, false, 1280, 720, 30)))
                     .has_value());
    StreamExpectations no_sound = EXPECT_720;
    no_sound.audio = false;
    struct Case {
        const char* name;
        QString file;
        StreamExpectations expect;
        std::optional<double> level;
        std::optional<double> kept;
        QString text;  // the whole verdict when not ready
    };
    const Case cases[] = {
        {"muted, its level reported", muted, EXPECT_720, muted_level, muted_level,
         u"\u26A0 Audio senyap"_s},
        {"muted, no level reported", muted, EXPECT_720, std::nullopt, std::nullopt, QString()},
        {"no sound in the file", soundless, no_sound, -120.0, std::nullopt, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto check = check_stream(test::real_ffprobe(), c.file, c.expect, {}, c.level);
        ASSERT_TRUE(check.has_value()) << text(check.error().text);
        EXPECT_EQ(check->report.audio_peak_db, c.kept);
        if (c.text.isEmpty()) {
            EXPECT_TRUE(check->verdict.ready) << text(check->verdict.text);
        } else {
            EXPECT_EQ(text(check->verdict.text), text(c.text));
        }
    }
}

// The parser gets the same report from ffprobe's real output however the pipe cut it.
TEST(StreamCheckReal, ChunksOfRealOutputGiveTheSameReport) {
    const QString src = source_clip();
    ASSERT_FALSE(src.isEmpty());
    const test::RunResult run = test::run_program(test::real_ffprobe(), stream_report_args(src));
    ASSERT_EQ(run.exit_code, 0) << run.output.toStdString();
    StreamReportParser whole;
    whole.feed(run.output);
    const StreamReport expected = whole.finish();
    EXPECT_EQ(expected.video_packets, 75);  // 3 s at 25 fps
    EXPECT_TRUE(expected.has_audio);
    for (const qsizetype chunk : {1, 13, 4096}) {
        SCOPED_TRACE(chunk);
        StreamReportParser parser;
        const QByteArrayView all(run.output);
        for (qsizetype at = 0; at < all.size(); at += chunk) {
            parser.feed(all.sliced(at, std::min(chunk, all.size() - at)));
        }
        EXPECT_TRUE(parser.finish() == expected);
    }
}

// ---- Running ffprobe: failures ----------------------------------------------------------------

// Only ffprobe's reason for refusing what it read proves a file wrong; a tool that did not
// start, died, ended with a status of its own or was not let open the file said nothing about it.
TEST(StreamCheckRun, FailuresComeBackAsErrors) {
    QTemporaryDir dir;
    // Junk for the stand-in to print, with its steering files beside it (see fake_ffprobe.cpp).
    const auto steered = [&](const QString& name,
                             const std::vector<std::pair<const char*, QByteArray>>& steering) {
        const QString file = dir.filePath(name);
        test::write_junk(file);
        for (const auto& [suffix, bytes] : steering) {
            QFile steer(file + QString::fromUtf8(suffix));
            EXPECT_TRUE(steer.open(QIODevice::WriteOnly));
            steer.write(bytes);
        }
        return file;
    };
    const QString junk = steered(u"not a video.mp4"_s, {});
    const QString missing = dir.filePath(u"missing.mp4"_s);
    const QString folder = dir.filePath(u"folder.mp4"_s);
    ASSERT_TRUE(QDir().mkpath(folder));
    const auto named = [](const QString& file, const char* why) -> QByteArray {
        return QFile::encodeName(QDir::toNativeSeparators(file)) + ": " + why + "\n";
    };
    const QString refused = dir.filePath(u"refused.mp4"_s);
    using Kind = CheckError::Kind;
    struct Case {
        const char* name;
        QString ffprobe;
        QString file;
        QString starts;
        Kind kind;
    };
    const Case cases[] = {
        {"no such ffprobe", dir.filePath(u"ffprobe-missing"_s), junk,
         QDir::toNativeSeparators(dir.filePath(u"ffprobe-missing"_s)) +
             u" tidak bisa dijalankan: "_s,
         Kind::Unfinished},
        {"no ffprobe path", QString(), junk, u"ffprobe tidak bisa dijalankan: "_s,
         Kind::Unfinished},
        {"ffprobe crashes", test::fake_ffprobe(), steered(u"crash.mp4"_s, {{".status", "abort"}}),
         u"ffprobe berhenti sebelum selesai"_s, Kind::Unfinished},
        // A library it could not load, as a shell says it.
        {"ffprobe ends with a status of its own", test::fake_ffprobe(),
         steered(u"no library.mp4"_s, {{".status", "127"}}),
         u"ffprobe berhenti sebelum selesai (code 127)"_s, Kind::Unfinished},
        // What a process ended by the task manager exits with on Windows.
        {"status 1 without a reason", test::fake_ffprobe(),
         steered(u"silent.mp4"_s, {{".status", "1"}}),
         u"ffprobe berhenti sebelum selesai (code 1)"_s, Kind::Unfinished},
        {"not let open the file", test::fake_ffprobe(),
         steered(u"refused.mp4"_s,
                 {{".status", "1"}, {".stderr", named(refused, "Permission denied")}}),
         u"ffprobe tidak bisa membuka file: Permission denied"_s, Kind::Unfinished},
        {"no such file", test::real_ffprobe(), missing,
         u"ffprobe tidak bisa membuka file: No such file or directory"_s, Kind::Unfinished},
        {"a folder under the file's name", test::real_ffprobe(), folder,
         u"ffprobe tidak bisa membuka file: "_s, Kind::Unfinished},
        {"not a video", test::real_ffprobe(), junk, u"ffprobe gagal (code 1): "_s, Kind::Failed},
        // Another file missing (one the video refers to) is a fault of this one.
        {"a file it refers to is missing", test::fake_ffprobe(),
         steered(u"refers.mp4"_s,
                 {{".status", "1"}, {".stderr", named(missing, "No such file or directory")}}),
         u"ffprobe gagal (code 1): "_s, Kind::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto check = check_stream(c.ffprobe, c.file, EXPECT_720);
        ASSERT_FALSE(check.has_value());
        EXPECT_EQ(check.error().kind, c.kind);
        EXPECT_EQ(check.error().proves_file_wrong(), c.kind == Kind::Failed);
        EXPECT_TRUE(check.error().text.startsWith(c.starts)) << text(check.error().text);
        EXPECT_EQ(text(check_failed_text(check.error())),
                  text(u"\u26A0 Gagal memeriksa file: "_s + check.error().text));
    }
}

#ifdef Q_OS_UNIX
// ffprobe opening a named pipe that nobody writes waits for ever: the real tool, stuck.
TEST(StreamCheckRun, StuckFfprobeIsKilledOnTimeOutOrCancel) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath(u"stuck.mp4"_s);
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    const auto timed_out = check_stream(test::real_ffprobe(), fifo, EXPECT_720, {300, nullptr});
    ASSERT_FALSE(timed_out.has_value());
    EXPECT_EQ(timed_out.error().kind, CheckError::Kind::TimedOut);
    EXPECT_EQ(text(check_failed_text(timed_out.error())),
              text(u"\u26A0 Gagal memeriksa file: ffprobe lebih dari 0.3 detik"_s));

    CancelFlag cancel;
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        cancel.set();
    });
    const auto cancelled = check_stream(test::real_ffprobe(), fifo, EXPECT_720, {60000, &cancel});
    canceller.join();
    ASSERT_FALSE(cancelled.has_value());
    EXPECT_EQ(cancelled.error().kind, CheckError::Kind::Cancelled);
    EXPECT_TRUE(check_failed_text(cancelled.error()).isEmpty());
}
#endif

TEST(StreamCheckRun, TheLimitGrowsWithTheOutputFromAGenerousFloor) {
    struct Case {
        const char* name;
        qint64 bytes;
        double seconds;
        int limit_ms;
    };
    // Floor 120 s, plus a minute per output hour, plus a second per 10 MB.
    const Case cases[] = {
        {"nothing known: the floor", 0, 0.0, 120000},
        {"a short clip: about the floor", 4'000'000, 18.0, 120000 + 300 + 400},
        {"unreadable length counts as none", 1'000'000, -5.0, 120000 + 100},
        {"1 h of 720p", 1'200'000'000, 3600.0, (120 + 60 + 120) * 1000},
        {"3 h of 1080p", 9'000'000'000, 3 * 3600.0, (120 + 180 + 900) * 1000},
        {"10 h, 12.1 GB", 12'100'000'000, 10 * 3600.0, (120 + 600 + 1210) * 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(check_timeout_ms(c.bytes, c.seconds), c.limit_ms);
    }
    EXPECT_EQ(check_timeout_ms(0, 0.0, 500), 500);
    EXPECT_EQ(check_timeout_ms(1'000'000'000'000'000, 0.0), 24 * 3600 * 1000) << "capped at a day";
}

}  // namespace
}  // namespace steadix
