// The framing preview: one frame of a real source put through the export's own picture chain
// by the real ffmpeg, judged on the pixels it returns.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "failure_reason.h"
#include "frame_preview.h"
#include "real_engine.h"
#include "test_media.h"

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace steadix {
namespace {

using test::probed;
using test::real_engine;

// A flat bright picture (no black of its own), so every dark pixel of the preview is a bar.
QString flat_clip(const QString& name, int width, int height, const QString& extra = {}) {
    test::ClipSpec spec;
    spec.width = width;
    spec.height = height;
    spec.seconds = 1.0;
    spec.audio = false;
    spec.picture =
        u"color=c=0xC0C0C0:size=%1x%2:rate=25:duration=1"_s.arg(width).arg(height) + extra;
    return test::make_clip(name, spec);
}

int luma(const PreviewFrame& f, int x, int y) {
    const auto* p = reinterpret_cast<const uchar*>(f.rgb.constData()) + (y * f.width + x) * 3;
    return (p[0] * 2 + p[1] * 5 + p[2]) / 8;
}

// The smallest rectangle holding every pixel brighter than a bar can be.
struct Box {
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;  // exclusive
    int y1 = 0;
};
Box picture_box(const PreviewFrame& f) {
    Box box{f.width, f.height, 0, 0};
    for (int y = 0; y < f.height; ++y) {
        for (int x = 0; x < f.width; ++x) {
            if (luma(f, x, y) > 60) {
                box.x0 = std::min(box.x0, x);
                box.y0 = std::min(box.y0, y);
                box.x1 = std::max(box.x1, x + 1);
                box.y1 = std::max(box.y1, y + 1);
            }
        }
    }
    return box;
}

// Every pixel outside `box` shrunk by `edge` on each side is black, every one inside grown by
// `edge` is bright: bars that are black to the last pixel, a picture with no dark seam.
void expect_bars_outside(const PreviewFrame& f, const Box& box, int edge) {
    int dark_inside = 0;
    int light_outside = 0;
    for (int y = 0; y < f.height; ++y) {
        for (int x = 0; x < f.width; ++x) {
            const bool inside =
                x >= box.x0 + edge && x < box.x1 - edge && y >= box.y0 + edge && y < box.y1 - edge;
            const bool outside =
                x < box.x0 - edge || x >= box.x1 + edge || y < box.y0 - edge || y >= box.y1 + edge;
            if (inside && luma(f, x, y) < 150) {
                ++dark_inside;
            }
            if (outside && luma(f, x, y) > 4) {
                ++light_outside;
            }
        }
    }
    EXPECT_EQ(dark_inside, 0);
    EXPECT_EQ(light_outside, 0);
}

TEST(FramePreview, BarsWhereTheExportPutsThem) {
    // The 720p preset seen at 320×180: a quarter of the output in each direction.
    struct Case {
        const char* name;
        int width;
        int height;
        QString extra;  // after the picture: its pixel shape
        Box picture;    // where the source lands, in preview pixels
    };
    const Case cases[] = {
        // 9:16 fills 405 of 1280 columns: 101 of 320, centred.
        {"portrait", 360, 640, {}, {109, 0, 211, 180}},
        // 4:3 fills 960 of 1280: 240 of 320.
        {"four_three", 640, 480, {}, {40, 0, 280, 180}},
        // 64:27 fills 540 of 720 rows: 135 of 180.
        {"ultrawide", 2560, 1080, {}, {0, 22, 320, 158}},
        // Tiny 16:9 is scaled up to the whole frame; tiny 4:3 to the 4:3 box.
        {"tiny_wide", 64, 36, {}, {0, 0, 320, 180}},
        {"tiny_square", 24, 24, {}, {70, 0, 250, 180}},
        // Stored 720×576, shown 4:3 (PAL 16:15 pixels) and 16:9 (64:45): by the display shape.
        {"pal_4_3", 720, 576, u",setsar=16/15"_s, {40, 0, 280, 180}},
        {"pal_16_9", 720, 576, u",setsar=64/45"_s, {0, 0, 320, 180}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Probe source = probed(flat_clip(u"preview_%1.mp4"_s.arg(QLatin1StringView(c.name)),
                                              c.width, c.height, c.extra));
        const auto frame = render_preview(real_engine(), source, 1280, 720);
        ASSERT_TRUE(frame.has_value()) << frame.error().toStdString();
        ASSERT_EQ(frame->width, 320);
        ASSERT_EQ(frame->height, 180);
        ASSERT_EQ(frame->rgb.size(), 320 * 180 * 3);
        const Box box = picture_box(*frame);
        // The downscale blends one pixel at each edge of the picture.
        EXPECT_NEAR(box.x0, c.picture.x0, 1);
        EXPECT_NEAR(box.y0, c.picture.y0, 1);
        EXPECT_NEAR(box.x1, c.picture.x1, 1);
        EXPECT_NEAR(box.y1, c.picture.y1, 1);
        expect_bars_outside(*frame, c.picture, 2);
    }
}

TEST(FramePreview, ARotatedPhoneVideoIsFramedByItsTurnedShape) {
    // Stored 16:9, told to turn by 90°: shown upright, so framed as the portrait case is.
    const QString stored = flat_clip(u"preview_phone_stored.mp4"_s, 640, 360);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(u"phone.mp4"_s);
    const auto made = test::run_program(
        test::real_ffmpeg(), {u"-nostdin"_s, u"-v"_s, u"error"_s, u"-i"_s, stored, u"-c"_s,
                              u"copy"_s, u"-metadata:s:v:0"_s, u"rotate=90"_s, file});
    ASSERT_EQ(made.exit_code, 0) << made.output.toStdString();
    const auto frame = render_preview(real_engine(), probed(file), 1280, 720);
    ASSERT_TRUE(frame.has_value()) << frame.error().toStdString();
    const Box box = picture_box(*frame);
    EXPECT_NEAR(box.x0, 109, 1);
    EXPECT_NEAR(box.x1, 211, 1);
    EXPECT_EQ(box.y0, 0);
    EXPECT_EQ(box.y1, 180);
}

TEST(FramePreview, BothPresetsFrameTheSameShape) {
    const Probe source = probed(flat_clip(u"preview_four_three.mp4"_s, 640, 480));
    const auto hd = render_preview(real_engine(), source, 1280, 720);
    const auto full_hd = render_preview(real_engine(), source, 1920, 1080);
    ASSERT_TRUE(hd.has_value()) << hd.error().toStdString();
    ASSERT_TRUE(full_hd.has_value()) << full_hd.error().toStdString();
    EXPECT_EQ(full_hd->width, 320);
    EXPECT_EQ(full_hd->height, 180);
    const Box a = picture_box(*hd);
    const Box b = picture_box(*full_hd);
    EXPECT_NEAR(a.x0, b.x0, 1);
    EXPECT_NEAR(a.x1, b.x1, 1);
    EXPECT_EQ(a.y0, b.y0);
    EXPECT_EQ(a.y1, b.y1);
}

TEST(FramePreview, UsesTheExportsOwnChain) {
    const Probe source = probed(flat_clip(u"preview_portrait.mp4"_s, 360, 640));
    const FfmpegEngine engine = real_engine();
    const QStringList cmd =
        engine.build_cmd(source.path, u"out.mp4"_s, 2500, 2.0, true, 1280, 720, 30, &source);
    const QStringList args = preview_args(source, 1280, 720);
    const QString export_chain = cmd.at(cmd.indexOf(u"-vf"_s) + 1);
    const QString preview_chain = args.at(args.indexOf(u"-vf"_s) + 1);
    EXPECT_TRUE(preview_chain.startsWith(export_chain + u','))
        << preview_chain.toStdString() << "\n"
        << export_chain.toStdString();
    EXPECT_EQ(args.at(args.indexOf(u"-map"_s) + 1), cmd.at(cmd.indexOf(u"-map"_s) + 1));
}

TEST(FramePreview, TakesTheFrameTenPercentInOrTheFirstOfAShortClip) {
    // Red until 0.8 s, then green: ten per cent of 10 s is green, the first frame red.
    const auto clip = [](const QString& name, double seconds) {
        test::ClipSpec spec;
        spec.seconds = seconds;
        spec.audio = false;
        spec.picture =
            u"color=c=red:size=320x180:rate=25:duration=%1,"
            u"drawbox=x=0:y=0:w=iw:h=ih:color=lime:t=fill:enable='gte(t,0.8)'"_s.arg(seconds);
        return test::make_clip(name, spec);
    };
    struct Case {
        const char* name;
        double seconds;
        bool green;
    };
    for (const Case c : {Case{"long", 10.0, true}, Case{"short", 2.0, false}}) {
        SCOPED_TRACE(c.name);
        const Probe source =
            probed(clip(u"preview_red_green_%1.mp4"_s.arg(QLatin1StringView(c.name)), c.seconds));
        const auto frame = render_preview(real_engine(), source, 1280, 720);
        ASSERT_TRUE(frame.has_value()) << frame.error().toStdString();
        const auto* centre =
            reinterpret_cast<const uchar*>(frame->rgb.constData()) + (90 * 320 + 160) * 3;
        EXPECT_EQ(centre[1] > centre[0], c.green) << int(centre[0]) << "," << int(centre[1]);
    }
    EXPECT_EQ(preview_seek_s(0.0), 0.0);
    EXPECT_EQ(preview_seek_s(2.9), 0.0);
    EXPECT_DOUBLE_EQ(preview_seek_s(3600.0), 360.0);
}

#ifdef Q_OS_UNIX
// Children of this process still there (running or unreaped).
QStringList our_children() {
    QStringList children;
    const QDir tasks(u"/proc/self/task"_s);
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(tasks.filePath(task + u"/children"_s));
        if (file.open(QIODevice::ReadOnly)) {
            children << QString::fromLatin1(file.readAll()).split(u' ', Qt::SkipEmptyParts);
        }
    }
    return children;
}

TEST(FramePreview, ASourceThatNeverAnswersIsGivenUpOnOrCancelled) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A FIFO nobody writes to: ffmpeg waits for ever on opening it.
    const QString fifo = dir.filePath(u"stuck.mp4"_s);
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    Probe source;
    source.path = fifo;
    source.has_video = true;
    const auto timed_out = render_preview(real_engine(), source, 1280, 720, 1500);
    ASSERT_FALSE(timed_out.has_value());
    EXPECT_EQ(timed_out.error(), preview_timeout_text(1500));
    EXPECT_TRUE(timed_out.error().startsWith(u"Pratinjau tidak selesai dalam 1 detik"_s));
    EXPECT_TRUE(our_children().isEmpty()) << our_children().join(u' ').toStdString();

    // A cancel while ffmpeg waits ends it, also without a limit, where only the cancel can.
    for (const int timeout_ms : {60000, -1}) {
        SCOPED_TRACE(timeout_ms);
        CancelFlag cancel;
        std::thread canceller([&cancel] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            cancel.set();
        });
        const auto cancelled =
            render_preview(real_engine(), source, 1280, 720, timeout_ms, &cancel);
        canceller.join();
        ASSERT_FALSE(cancelled.has_value());
        EXPECT_EQ(cancelled.error(), preview_cancelled_text());
        EXPECT_TRUE(our_children().isEmpty()) << our_children().join(u' ').toStdString();
    }
}
#endif

TEST(FramePreview, FailuresSayWhatHappened) {
    test::ClipSpec spec;
    spec.video = false;
    const QString sound = test::make_clip(u"preview_sound_only.m4a"_s, spec);
    const Probe sound_probe = probed(sound);
    ASSERT_FALSE(sound_probe.has_video);
    const auto no_video = render_preview(real_engine(), sound_probe, 1280, 720);
    ASSERT_FALSE(no_video.has_value());
    EXPECT_EQ(no_video.error(), u"File ini tidak berisi video."_s);

    // Told there is a picture where there is none, ffmpeg refuses, and says why.
    Probe wrong = sound_probe;
    wrong.has_video = true;
    const auto refused = render_preview(real_engine(), wrong, 1280, 720);
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().startsWith(u"Pratinjau gagal dibuat (code "_s))
        << refused.error().toStdString();
    EXPECT_TRUE(refused.error().contains(u"matches no streams"_s)) << refused.error().toStdString();

    const FfmpegEngine missing(u"/nonexistent/ffmpeg"_s, test::real_ffprobe());
    const auto not_started = render_preview(
        missing, probed(flat_clip(u"preview_four_three.mp4"_s, 640, 480)), 1280, 720);
    ASSERT_FALSE(not_started.has_value());
    EXPECT_EQ(not_started.error(), start_failure_text(u"ffmpeg"_s, u"/nonexistent/ffmpeg"_s));
}

// An ffmpeg that will not stop talking: of its log only the start is kept, and one that writes
// more than the frame is stopped there (this one would write for ever).
TEST(FramePreview, AFloodingFfmpegIsReadWithinBounds) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString actions = dir.filePath(u"actions.txt"_s);
    // Steers the fake for this test alone, however it ends.
    struct Steered {
        explicit Steered(const QString& file) {
            qputenv("STEADIX_FAKE_FFMPEG_ACTIONS", QFile::encodeName(file));
        }
        ~Steered() { qunsetenv("STEADIX_FAKE_FFMPEG_ACTIONS"); }
    } steered(actions);
    const FfmpegEngine fake(test::fake_ffmpeg(), test::real_ffprobe());
    Probe source;
    source.path = dir.filePath(u"rekaman.mp4"_s);
    source.has_video = true;
    struct Case {
        const char* name;
        QByteArray actions;
        QString starts;
    };
    const Case cases[] = {
        {"log",
         "--err\n[in] Invalid data found when processing input\\x0a\n--times\n50000000\ny\n"
         "--err\nkata terakhir\n--exit\n1\n",
         u"Pratinjau gagal dibuat (code 1).\nFile sumber rusak atau tidak lengkap.\n\n"
         u"[in] Invalid data found when processing input"_s},
        {"picture", "--stdout\n--times\n1000000000000\nx\n",
         u"Pratinjau gagal dibuat: ffmpeg memberi "_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile file(actions);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.actions);
        file.close();
        const auto frame = render_preview(fake, source, 1280, 720, 60000);
        ASSERT_FALSE(frame.has_value());
        EXPECT_TRUE(frame.error().startsWith(c.starts)) << frame.error().left(300).toStdString();
        EXPECT_LT(frame.error().size(), 4096 + 200) << "more than the start of the log was kept";
        EXPECT_FALSE(frame.error().contains(u"kata terakhir"_s));
    }
}

TEST(FramePreview, SizeFollowsTheOutputsShape) {
    struct Case {
        int w, h, preview_w;
        PreviewSize size;
    };
    for (const Case c : {Case{1280, 720, 320, {320, 180}}, Case{1920, 1080, 320, {320, 180}},
                         Case{1080, 1920, 320, {320, 568}}, Case{100, 50, 320, {100, 50}},
                         Case{0, 0, 320, {320, 180}}}) {
        SCOPED_TRACE(c.w);
        const PreviewSize size = preview_size(c.w, c.h, c.preview_w);
        EXPECT_EQ(size.width, c.size.width);
        EXPECT_EQ(size.height, c.size.height);
    }
}

}  // namespace
}  // namespace steadix
