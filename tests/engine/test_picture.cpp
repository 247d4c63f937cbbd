// The picture and sound an export makes from every kind of source, judged on the real pixels and
// samples of the file: each source is made by the real ffmpeg, probed, and exported through the
// pipeline as the front ends run it (plan_export, prepare_export, run_export).
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <string>
#include <variant>
#include <vector>

#include "export_pipeline.h"
#include "real_engine.h"
#include "test_media.h"

using namespace steadix;
using namespace Qt::StringLiterals;

namespace {

using test::probed;
using test::real_engine;

// The finished file of one export with the given preset, in `dir`; empty (and the test failed)
// when the export did not end in a file.
QString exported(const Probe& source, const QString& preset, const QTemporaryDir& dir) {
    const ExportRequest request{source, {preset, 1, true}, dir.path(), u"hasil"_s, {}};
    const FfmpegEngine engine = real_engine();
    const auto plan = plan_export(engine, request);
    if (!plan) {
        ADD_FAILURE() << "plan: " << plan.error().toStdString();
        return {};
    }
    const auto prepared = prepare_export(engine, *plan, false);
    if (!prepared) {
        ADD_FAILURE() << "prepare: " << prepared.error().toStdString();
        return {};
    }
    std::vector<WorkerMessage> messages;
    CancelFlag cancel;
    run_export(*prepared, cancel, [&](WorkerMessage m) { messages.push_back(std::move(m)); });
    const auto* done = messages.empty() ? nullptr : std::get_if<DoneMsg>(&messages.back());
    if (done == nullptr) {
        const auto* error = messages.empty() ? nullptr : std::get_if<ErrorMsg>(&messages.back());
        ADD_FAILURE() << "the export did not finish: "
                      << (error != nullptr ? error->text.toStdString() : std::string("-"))
                      << "\ncommand: " << prepared->job.cmd.join(u' ').toStdString();
        return {};
    }
    // The verdict agrees the picture and the sound are right. The rate over a clip this short
    // is the rate control's start-up, not what this file is about.
    if (!done->verdict) {
        ADD_FAILURE() << "no verdict on " << done->path.toStdString();
    } else {
        for (const StreamIssue& issue : done->verdict->issues) {
            if (issue.problem != StreamProblem::BitRate &&
                issue.problem != StreamProblem::BitRatePeak) {
                ADD_FAILURE() << "the verdict says: " << issue.text.toStdString();
            }
        }
    }
    return QDir::fromNativeSeparators(done->path);
}

// What every output says of itself: BT.709 SDR limited range, square pixels, progressive.
void expect_says_bt709_square_progressive(const QString& output, int width, int height) {
    const QJsonObject v = test::stream_info(output, u"v:0"_s);
    const auto text = [&](const char16_t* key) { return v.value(key).toString().toStdString(); };
    EXPECT_EQ(text(u"codec_name"), "h264");
    EXPECT_EQ(v.value(u"width").toInt(), width);
    EXPECT_EQ(v.value(u"height").toInt(), height);
    EXPECT_EQ(text(u"pix_fmt"), "yuv420p");
    EXPECT_EQ(text(u"color_primaries"), "bt709");
    EXPECT_EQ(text(u"color_transfer"), "bt709");
    EXPECT_EQ(text(u"color_space"), "bt709");
    EXPECT_EQ(text(u"color_range"), "tv");
    EXPECT_EQ(text(u"sample_aspect_ratio"), "1:1");
    const std::string field_order = text(u"field_order");
    EXPECT_TRUE(field_order.empty() || field_order == "progressive") << field_order;
}

// Made with QString: GCC 12 at -O3 warns wrongly (-Wrestrict) about "(" + std::to_string(…).
std::string shown(const test::Rgb& c) {
    return u"(%1, %2, %3)"_s.arg(c.r).arg(c.g).arg(c.b).toStdString();
}

// Where bar i of a `source_width`-wide bars_graph picture lands in the output's picture area
// [x0, x1): its middle half, so chroma smoothing at the edges does not count.
struct Span {
    int from;
    int to;
};
Span bar_middle(int i, int source_width, int x0, int x1) {
    const int bar = source_width / 8;
    const double left = i * bar;
    const double right = i < 7 ? (i + 1) * bar : source_width;
    const double scale = static_cast<double>(x1 - x0) / source_width;
    const double quarter = (right - left) / 4;
    return {x0 + static_cast<int>(std::ceil((left + quarter) * scale)),
            x0 + static_cast<int>(std::floor((right - quarter) * scale))};
}

// The bars as a BT.709 player shows them, against their known colours, within `tolerance` per
// channel (the test encodes are lossy, and a BT.601 picture read as BT.709 misses by 15 to 30).
void expect_bars(const QByteArray& frame, int frame_w, int source_width, int x0, int x1, int y0,
                 int y1, int tolerance) {
    for (int i = 0; i < 8; ++i) {
        const Span s = bar_middle(i, source_width, x0, x1);
        const int quarter = (y1 - y0) / 4;
        const test::Rgb got =
            test::average_rgb(frame, frame_w, s.from, y0 + quarter, s.to, y1 - quarter);
        const test::Rgb& want = test::BARS[i];
        EXPECT_LE(std::abs(got.r - want.r), tolerance) << "bar " << i << " " << shown(got);
        EXPECT_LE(std::abs(got.g - want.g), tolerance) << "bar " << i << " " << shown(got);
        EXPECT_LE(std::abs(got.b - want.b), tolerance) << "bar " << i << " " << shown(got);
    }
}

// Black bars of the fit: columns [x0, x1) of the frame hold no picture.
void expect_black(const QByteArray& frame, int frame_w, int frame_h, int x0, int x1) {
    if (x1 <= x0) {
        return;
    }
    const test::Rgb got = test::average_rgb(frame, frame_w, x0, 0, x1, frame_h);
    EXPECT_LE(std::max({got.r, got.g, got.b}), 4)
        << "columns " << x0 << "-" << x1 << " " << shown(got);
}

// ---- Cover pictures ---------------------------------------------------------------------------

// Bars with sound and a cover: a 600x600 JPEG (the size cover art comes in) of a colour no bar
// has, which the MP4 muxer stores as metadata, so demuxers list it last.
QString bars_with_cover() {
    return test::make_clip(
        u"bars with cover.mp4"_s,
        {.seconds = 1.0,
         .extra_output_args = {u"-map"_s, u"0:v"_s, u"-map"_s, u"1:a"_s, u"-map"_s, u"2:v"_s,
                               u"-c:v:1"_s, u"mjpeg"_s, u"-pix_fmt:v:1"_s, u"yuvj420p"_s,
                               u"-frames:v:1"_s, u"1"_s, u"-disposition:v:1"_s, u"attached_pic"_s},
         .picture = test::bars_graph(320, 240),
         .video_options = {u"-preset"_s, u"ultrafast"_s, u"-pix_fmt:v:0"_s, u"yuv420p"_s},
         .extra_inputs = {u"-f"_s, u"lavfi"_s, u"-i"_s, u"color=c=0xFF8000:s=600x600:d=0.1"_s}});
}

TEST(PictureCover, CoverFirstOrLastIsNeverThePicture) {
    const QString last = bars_with_cover();
    ASSERT_FALSE(last.isEmpty());
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString first = test::with_metadata_first(last, work.filePath(u"cover first.mp4"_s));
    ASSERT_FALSE(first.isEmpty());

    struct Case {
        const char* name;
        QString file;
        int cover_index;
        int video_index;
    };
    for (const Case& c : {Case{"cover last", last, 2, 0}, Case{"cover first", first, 0, 1}}) {
        SCOPED_TRACE(c.name);
        // The source really is what the case says.
        const QJsonObject cover = test::stream_info(c.file, QString::number(c.cover_index));
        ASSERT_EQ(cover.value(u"codec_name").toString(), u"mjpeg"_s);
        ASSERT_EQ(cover.value(u"disposition").toObject().value(u"attached_pic").toInt(), 1);

        const Probe source = probed(c.file);
        EXPECT_TRUE(source.has_video);
        EXPECT_EQ(source.video_stream, c.video_index);
        EXPECT_EQ(source.video_codec.toStdString(), "h264");
        EXPECT_EQ(source.width, 320);
        EXPECT_EQ(source.height, 240);
        EXPECT_DOUBLE_EQ(source.fps, 30.0);
        EXPECT_EQ(source.pix_fmt.toStdString(), "yuv420p");

        QTemporaryDir dir;
        const QString output = exported(source, u"720"_s, dir);
        ASSERT_FALSE(output.isEmpty());
        expect_says_bt709_square_progressive(output, 1280, 720);
        // The moving picture, not the cover, and no cover in the output.
        EXPECT_TRUE(test::stream_info(output, u"v:1"_s).isEmpty());
        EXPECT_GE(test::stream_info(output, u"v:0"_s).value(u"nb_frames").toString().toInt(), 29);
        const QByteArray frame = test::frame_rgb(output, 0.5, 1280, 720);
        ASSERT_FALSE(frame.isEmpty());
        // 320x240 is 4:3 and too small for BT.709: 960x720 in the middle, BT.601 colours as
        // BT.709 ones.
        expect_bars(frame, 1280, 320, 160, 1120, 0, 720, 8);
        expect_black(frame, 1280, 720, 0, 158);
        expect_black(frame, 1280, 720, 1122, 1280);
    }
}

// ---- Colours ----------------------------------------------------------------------------------

struct ColourCase {
    const char* name;
    const char* file;
    test::ClipSpec clip;
    int source_width;
    int source_height;
    // What the probe must have read.
    const char* pix_fmt;
    const char* color_space;  // "" where the file says nothing
    const char* color_range;
    // Where the picture lands in the 1280x720 output.
    int x0;
    int x1;
    const char* encoder = "";  // one the case needs besides libx264; skipped without it
    int tolerance = 8;
};

void PrintTo(const ColourCase& c, std::ostream* os) {
    *os << c.name;
}

// 8-bit x264 options for a clip, with colour tags or none.
QStringList x264(const QString& pix_fmt, const QStringList& tags = {}) {
    return QStringList{u"-preset"_s, u"ultrafast"_s, u"-pix_fmt"_s, pix_fmt} + tags;
}

const QStringList BT601_TAGS{u"-colorspace"_s, u"smpte170m"_s,  u"-color_primaries"_s,
                             u"smpte170m"_s,   u"-color_trc"_s, u"smpte170m"_s};

// The bars stored as YUV of `matrix` ("bt601", "bt709") in `range` and pixel format `format`.
QString bars_as(int w, int h, const QString& matrix, const QString& range, const QString& format) {
    return test::bars_graph(w, h) +
           u",scale=out_color_matrix=%1:out_range=%2,format=%3"_s.arg(matrix, range, format);
}

class PictureColours : public ::testing::TestWithParam<ColourCase> {};

TEST_P(PictureColours, BarsKeepTheirColoursAsBt709PlayersShowThem) {
    const ColourCase& c = GetParam();
    if (*c.encoder != '\0' && !test::ffmpeg_has_encoder(QString::fromUtf8(c.encoder))) {
        GTEST_SKIP() << "this ffmpeg has no " << c.encoder;
    }
    const QString file = test::make_clip(QString::fromUtf8(c.file), c.clip);
    ASSERT_FALSE(file.isEmpty());
    const Probe source = probed(file);
    EXPECT_EQ(source.width, c.source_width);
    EXPECT_EQ(source.height, c.source_height);
    EXPECT_EQ(source.pix_fmt.toStdString(), c.pix_fmt);
    const QString space = source.color_space == u"unknown"_s ? QString() : source.color_space;
    EXPECT_EQ(space.toStdString(), c.color_space);
    const QString range = source.color_range == u"unknown"_s ? QString() : source.color_range;
    EXPECT_EQ(range.toStdString(), c.color_range);

    QTemporaryDir dir;
    const QString output = exported(source, u"720"_s, dir);
    ASSERT_FALSE(output.isEmpty());
    expect_says_bt709_square_progressive(output, 1280, 720);
    const QByteArray frame = test::frame_rgb(output, 0.5, 1280, 720);
    ASSERT_FALSE(frame.isEmpty());
    expect_bars(frame, 1280, c.source_width, c.x0, c.x1, 0, 720, c.tolerance);
    expect_black(frame, 1280, 720, 0, c.x0 - 2);
    expect_black(frame, 1280, 720, c.x1 + 2, 1280);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, PictureColours,
    ::testing::Values(
        ColourCase{"sd_bt601_tagged",
                   "bars 601 tagged.mp4",
                   {.seconds = 1.0,
                    .audio = false,
                    .picture = bars_as(640, 480, u"bt601"_s, u"tv"_s, u"yuv420p"_s),
                    .video_options = x264(u"yuv420p"_s, BT601_TAGS)},
                   640,
                   480,
                   "yuv420p",
                   "smpte170m",
                   "tv",
                   160,
                   1120},
        // Untagged and smaller than 720p: players read it as BT.601, so the recipe does too.
        ColourCase{"sd_bt601_untagged",
                   "bars 601.mp4",
                   {.seconds = 1.0,
                    .audio = false,
                    .picture = bars_as(640, 480, u"bt601"_s, u"tv"_s, u"yuv420p"_s),
                    .video_options = x264(u"yuv420p"_s)},
                   640,
                   480,
                   "yuv420p",
                   "",
                   "",
                   160,
                   1120},
        // Untagged HD: BT.709, kept as it is.
        ColourCase{"hd_bt709_untagged",
                   "bars 709.mp4",
                   {.seconds = 1.0,
                    .audio = false,
                    .picture = bars_as(1280, 720, u"bt709"_s, u"tv"_s, u"yuv420p"_s),
                    .video_options = x264(u"yuv420p"_s)},
                   1280,
                   720,
                   "yuv420p",
                   "",
                   "",
                   0,
                   1280},
        // A webcam's Motion JPEG: BT.601 in full range; an odd size on top.
        ColourCase{"mjpeg_full_range",
                   "bars jpeg.mkv",
                   {.seconds = 1.0,
                    .audio = false,
                    .video_codec = u"mjpeg"_s,
                    .picture = bars_as(641, 481, u"bt601"_s, u"pc"_s, u"yuvj420p"_s),
                    .video_options = {u"-q:v"_s, u"2"_s}},
                   641,
                   481,
                   "yuvj420p",
                   "bt470bg",
                   "pc",
                   160,
                   1120},
        // Screen capture stored as RGB, at the odd size of a captured window.
        ColourCase{"rgb_odd_size",
                   "bars rgb.mp4",
                   {.seconds = 1.0,
                    .audio = false,
                    .video_codec = u"libx264rgb"_s,
                    .picture = test::bars_graph(641, 481),
                    .video_options = {u"-preset"_s, u"ultrafast"_s}},
                   641,
                   481,
                   "gbrp",
                   "gbr",
                   "pc",
                   160,
                   1120,
                   "libx264rgb"},
        // SDR with BT.2020 primaries (a camera's wide-gamut mode): the colours are turned
        // back into BT.709 ones, not only the matrix. Stored in 8 bits, a BT.709 colour's
        // zero channels come back at up to 21; converted by the matrix alone they are 60 to
        // 125.
        ColourCase{"sdr_bt2020",
                   "bars 2020.mp4",
                   {.seconds = 1.0,
                    .audio = false,
                    .picture = test::bars_graph(640, 360) +
                               u",zscale=tin=bt709:pin=bt709:min=gbr:rin=pc:t=bt2020-10:"
                               u"p=bt2020:m=bt2020nc:r=tv,format=yuv420p"_s,
                    .video_options = x264(u"yuv420p"_s,
                                          {u"-color_primaries"_s, u"bt2020"_s, u"-color_trc"_s,
                                           u"bt2020-10"_s, u"-colorspace"_s, u"bt2020nc"_s})},
                   640,
                   360,
                   "yuv420p",
                   "bt2020nc",
                   "tv",
                   0,
                   1280,
                   "",
                   28},
        // Screen capture as untagged 4:4:4 YUV, smaller than 720p: BT.601 like any other.
        ColourCase{"yuv444_untagged",
                   "bars 444.mp4",
                   {.seconds = 1.0,
                    .audio = false,
                    .picture = bars_as(640, 480, u"bt601"_s, u"tv"_s, u"yuv444p"_s),
                    .video_options = x264(u"yuv444p"_s)},
                   640,
                   480,
                   "yuv444p",
                   "",
                   "",
                   160,
                   1120}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- HDR --------------------------------------------------------------------------------------

struct HdrCase {
    const char* name;
    const char* transfer;  // as ffprobe and zscale name it
};

void PrintTo(const HdrCase& c, std::ostream* os) {
    *os << c.name;
}

// The bars as HDR video: BT.2020 primaries and matrix, the given transfer, SDR white at the
// 203 cd/m² HDR video puts it at. 10-bit HEVC with HDR10's metadata where libx265 exists, else
// the same signal as tagged 8-bit H.264 (the Windows build has no libx265).
test::ClipSpec hdr_clip(const QString& transfer) {
    const bool x265 = test::ffmpeg_has_encoder(u"libx265"_s);
    test::ClipSpec clip{.seconds = 1.0, .audio = false};
    clip.picture = test::bars_graph(640, 360) +
                   u",zscale=tin=bt709:pin=bt709:min=gbr:rin=pc:t=%1:p=bt2020:m=bt2020nc:r=tv:"
                   u"npl=203,format=%2"_s.arg(transfer, x265 ? u"yuv420p10le"_s : u"yuv420p"_s);
    if (x265) {
        QString params =
            u"log-level=error:colorprim=bt2020:transfer=%1:colormatrix=bt2020nc:"
            u"range=limited"_s.arg(transfer);
        if (transfer == u"smpte2084") {
            params +=
                u":master-display=G(13250,34500)B(7500,3000)R(34000,16000)"
                u"WP(15635,16450)L(10000000,1):max-cll=1000,400"_s;
        }
        clip.video_codec = u"libx265"_s;
        clip.video_options = {u"-preset"_s, u"ultrafast"_s, u"-x265-params"_s,
                              params,       u"-tag:v"_s,    u"hvc1"_s};
    } else {
        clip.video_options =
            x264(u"yuv420p"_s, {u"-color_primaries"_s, u"bt2020"_s, u"-color_trc"_s, transfer,
                                u"-colorspace"_s, u"bt2020nc"_s});
    }
    return clip;
}

class PictureHdr : public ::testing::TestWithParam<HdrCase> {};

TEST_P(PictureHdr, ToneMappedToSdrNotWashedOut) {
    const HdrCase& c = GetParam();
    const QString transfer = QString::fromUtf8(c.transfer);
    const QString file = test::make_clip(u"bars %1.mp4"_s.arg(transfer), hdr_clip(transfer));
    ASSERT_FALSE(file.isEmpty());
    const Probe source = probed(file);
    EXPECT_EQ(source.color_transfer.toStdString(), c.transfer);
    EXPECT_EQ(source.color_primaries.toStdString(), "bt2020");
    EXPECT_EQ(source.color_space.toStdString(), "bt2020nc");

    QTemporaryDir dir;
    const QString output = exported(source, u"720"_s, dir);
    ASSERT_FALSE(output.isEmpty());
    expect_says_bt709_square_progressive(output, 1280, 720);
    const QByteArray frame = test::frame_rgb(output, 0.5, 1280, 720);
    ASSERT_FALSE(frame.isEmpty());
    // A tone curve darkens and bends, so no exact colours: each bar keeps its hue at full
    // strength, greys stay grey and black stays black. Read as BT.709 without tone mapping, a
    // PQ or HLG signal has every off channel at 40 to 130 and a dark grey at 20 to 130.
    for (int i = 0; i < 8; ++i) {
        const Span s = bar_middle(i, 640, 0, 1280);
        const test::Rgb got = test::average_rgb(frame, 1280, s.from, 180, s.to, 540);
        const test::Rgb& want = test::BARS[i];
        const int on[3] = {want.r, want.g, want.b};
        const int out[3] = {got.r, got.g, got.b};
        for (int ch = 0; ch < 3; ++ch) {
            if (want.r == want.g && want.g == want.b && want.r < 100) {
                EXPECT_LE(out[ch], 24) << "bar " << i << " " << shown(got);
            } else if (on[ch] > 100) {
                EXPECT_GE(out[ch], 120) << "bar " << i << " " << shown(got);
                EXPECT_LE(out[ch], 215) << "bar " << i << " " << shown(got);
            } else {
                EXPECT_LE(out[ch], 36) << "bar " << i << " " << shown(got);
            }
        }
        if (want.r == want.g && want.g == want.b) {
            EXPECT_LE(std::max({got.r, got.g, got.b}) - std::min({got.r, got.g, got.b}), 8)
                << "bar " << i << " " << shown(got);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Transfers, PictureHdr,
                         ::testing::Values(HdrCase{"pq", "smpte2084"},
                                           HdrCase{"hlg", "arib-std-b67"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Interlaced -------------------------------------------------------------------------------

// 1080i25, top field first, from 50 pictures a second of a white bar moving 24 pixels a
// picture on black: each frame's two fields show it at two places.
QString interlaced_1080() {
    return test::make_clip(
        u"bar 1080i tff.mp4"_s,
        {.width = 1920,
         .height = 1080,
         .seconds = 1.0,
         .fps = 25,
         .audio = false,
         .picture = u"color=c=black:s=1920x1080:r=50:d=1[bg];color=c=white:s=240x1080:r=50:d=1"
                    u"[bar];[bg][bar]overlay=x='200+24*n':y=0:eval=frame,interlace=scan=tff"_s,
         .video_options = {u"-preset"_s, u"ultrafast"_s, u"-pix_fmt"_s, u"yuv420p"_s, u"-flags"_s,
                           u"+ildct+ilme"_s, u"-x264opts"_s, u"tff=1"_s}});
}

TEST(PictureInterlaced, DeinterlacedOneFramePerFrame) {
    const QString file = interlaced_1080();
    ASSERT_FALSE(file.isEmpty());
    const auto fields = test::detect_fields(file);
    ASSERT_TRUE(fields.has_value());
    ASSERT_GE(fields->tff, 20) << "the source is not interlaced as meant";
    const Probe source = probed(file);
    EXPECT_EQ(source.field_order.toStdString(), "tt");
    EXPECT_DOUBLE_EQ(source.fps, 25.0);

    // At 1080 the combs would stay: idet sees them.
    {
        QTemporaryDir dir;
        const QString output = exported(source, u"1080"_s, dir);
        ASSERT_FALSE(output.isEmpty());
        expect_says_bt709_square_progressive(output, 1920, 1080);
        const auto out = test::detect_fields(output);
        ASSERT_TRUE(out.has_value());
        const int frames = out->tff + out->bff + out->progressive + out->undetermined;
        EXPECT_GE(frames, 29);
        EXPECT_GE(out->progressive, frames * 9 / 10)
            << "TFF " << out->tff << " BFF " << out->bff << " undetermined " << out->undetermined;
    }
    // At 720 the scaler would blend the two fields into a double image: a bar with grey
    // strips 16 pixels wide on both sides. Deinterlaced, its edges are sharp.
    {
        QTemporaryDir dir;
        const QString output = exported(source, u"720"_s, dir);
        ASSERT_FALSE(output.isEmpty());
        expect_says_bt709_square_progressive(output, 1280, 720);
        for (const double at : {0.3, 0.5, 0.7}) {
            const QByteArray frame = test::frame_rgb(output, at, 1280, 720);
            ASSERT_FALSE(frame.isEmpty());
            int grey = 0;
            int white = 0;
            for (int x = 0; x < 1280; ++x) {
                const int g = test::average_rgb(frame, 1280, x, 350, x + 1, 370).g;
                grey += g > 48 && g < 208 ? 1 : 0;
                white += g >= 208 ? 1 : 0;
            }
            EXPECT_LE(grey, 8) << "at " << at << " s";
            EXPECT_GE(white, 150) << "at " << at << " s";
        }
    }
}

// ---- Shapes -----------------------------------------------------------------------------------

TEST(PictureShape, NonSquarePixelsFitByTheirDisplayShape) {
    // PAL widescreen: 720x576 stored, pixels 64:45 wide, shown as 1024x576 (16:9).
    const QString file = test::make_clip(
        u"bars anamorphic.mp4"_s,
        {.width = 720,
         .height = 576,
         .seconds = 1.0,
         .audio = false,
         .picture = bars_as(720, 576, u"bt601"_s, u"tv"_s, u"yuv420p"_s) + u",setsar=64/45"_s,
         .video_options = x264(u"yuv420p"_s, BT601_TAGS)});
    ASSERT_FALSE(file.isEmpty());
    const Probe source = probed(file);
    EXPECT_EQ(source.sar_num, 64);
    EXPECT_EQ(source.sar_den, 45);

    QTemporaryDir dir;
    const QString output = exported(source, u"720"_s, dir);
    ASSERT_FALSE(output.isEmpty());
    expect_says_bt709_square_progressive(output, 1280, 720);
    const QByteArray frame = test::frame_rgb(output, 0.5, 1280, 720);
    ASSERT_FALSE(frame.isEmpty());
    // 16:9 fills the frame: eight bars of 160 pixels, no black at the sides.
    expect_bars(frame, 1280, 720, 0, 1280, 0, 720, 8);
    EXPECT_GE(test::average_rgb(frame, 1280, 0, 0, 4, 720).r, 150);
    EXPECT_GE(test::average_rgb(frame, 1280, 1276, 0, 1280, 720).b, 150);
    // The first bar (grey) ends at 160, where the yellow one begins.
    EXPECT_GE(test::average_rgb(frame, 1280, 150, 0, 156, 720).b, 150);
    EXPECT_LE(test::average_rgb(frame, 1280, 164, 0, 170, 720).b, 40);
}

TEST(PictureShape, PortraitAt1080HasSquarePixels) {
    // Fitted to 1080 lines a 1080x1920 picture is 607.5 wide: 608, and its pixels stay square.
    const QString file = test::make_clip(
        u"bars portrait.mp4"_s, {.width = 1080,
                                 .height = 1920,
                                 .seconds = 1.0,
                                 .audio = false,
                                 .picture = bars_as(1080, 1920, u"bt709"_s, u"tv"_s, u"yuv420p"_s),
                                 .video_options = x264(u"yuv420p"_s)});
    ASSERT_FALSE(file.isEmpty());
    const Probe source = probed(file);
    QTemporaryDir dir;
    const QString output = exported(source, u"1080"_s, dir);
    ASSERT_FALSE(output.isEmpty());
    expect_says_bt709_square_progressive(output, 1920, 1080);
    const QJsonObject v = test::stream_info(output, u"v:0"_s);
    EXPECT_EQ(v.value(u"display_aspect_ratio").toString().toStdString(), "16:9");
    const QByteArray frame = test::frame_rgb(output, 0.5, 1920, 1080);
    ASSERT_FALSE(frame.isEmpty());
    expect_bars(frame, 1920, 1080, 656, 1264, 0, 1080, 8);
    expect_black(frame, 1920, 1080, 0, 654);
    expect_black(frame, 1920, 1080, 1266, 1920);
}

TEST(PictureShape, RotatedPhoneVideoFitsByItsTurnedShape) {
    // A phone held upright stores 1920x1080 and says "turn by 90°"; ffmpeg turns the frames
    // before the filters, so the fit must follow the frames, not the stored size.
    const QString stored =
        test::make_clip(u"upright phone stored.mp4"_s,
                        {.width = 1920, .height = 1080, .seconds = 1.0, .fps = 30, .audio = false});
    ASSERT_FALSE(stored.isEmpty());
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString file = work.filePath(u"upright phone.mp4"_s);
    const auto made = test::run_program(
        test::real_ffmpeg(), {u"-nostdin"_s, u"-v"_s, u"error"_s, u"-i"_s, stored, u"-c"_s,
                              u"copy"_s, u"-metadata:s:v:0"_s, u"rotate=90"_s, file});
    ASSERT_EQ(made.exit_code, 0) << made.output.toStdString();
    const Probe source = probed(file);
    EXPECT_EQ(source.width, 1920);
    EXPECT_EQ(source.height, 1080);

    QTemporaryDir dir;
    const QString output = exported(source, u"720"_s, dir);
    ASSERT_FALSE(output.isEmpty());
    expect_says_bt709_square_progressive(output, 1280, 720);
    const QByteArray frame = test::frame_rgb(output, 0.5, 1280, 720);
    ASSERT_FALSE(frame.isEmpty());
    // 1080x1920 shown, so 405 (406) by 720 in the middle.
    expect_black(frame, 1280, 720, 0, 435);
    expect_black(frame, 1280, 720, 845, 1280);
    const test::Rgb middle = test::average_rgb(frame, 1280, 440, 0, 840, 720);
    EXPECT_GE(std::max({middle.r, middle.g, middle.b}), 40) << shown(middle);
}

// ---- Sound ------------------------------------------------------------------------------------

TEST(PictureSound, TheDefaultTrackIsKeptNotTheFirst) {
    // A silent first track and, marked default, the one with the sound.
    const QString file = test::make_clip(
        u"two tracks.mp4"_s,
        {.seconds = 1.0,
         .extra_output_args = {u"-map"_s, u"0:v"_s, u"-map"_s, u"2:a"_s, u"-map"_s, u"1:a"_s,
                               u"-disposition:a:0"_s, u"0"_s, u"-disposition:a:1"_s, u"default"_s},
         .extra_inputs = {u"-f"_s, u"lavfi"_s, u"-i"_s,
                          u"anullsrc=channel_layout=stereo:sample_rate=44100:duration=1"_s}});
    ASSERT_FALSE(file.isEmpty());
    const QJsonObject silent = test::stream_info(file, u"a:0"_s);
    ASSERT_EQ(silent.value(u"disposition").toObject().value(u"default").toInt(), 0);
    ASSERT_EQ(test::stream_info(file, u"a:1"_s)
                  .value(u"disposition")
                  .toObject()
                  .value(u"default")
                  .toInt(),
              1);
    const auto silent_volume = test::max_volume_db(file);
    ASSERT_TRUE(silent_volume.has_value());
    ASSERT_LT(*silent_volume, -80.0) << "the first track is meant to be silent";

    const Probe source = probed(file);
    EXPECT_EQ(source.audio_stream, 2);
    QTemporaryDir dir;
    const QString output = exported(source, u"720"_s, dir);
    ASSERT_FALSE(output.isEmpty());
    EXPECT_TRUE(test::stream_info(output, u"a:1"_s).isEmpty()) << "one track out";
    const auto volume = test::max_volume_db(output);
    ASSERT_TRUE(volume.has_value());
    EXPECT_GT(*volume, -60.0);
}

}  // namespace
