// The ffmpeg argument vector: its exact shape, the derived numbers, and a run of the real ffmpeg.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <limits>

#include "ffmpeg_engine.h"
#include "test_media.h"

using namespace Qt::StringLiterals;
using steadix::FfmpegEngine;
namespace test = steadix::test;

namespace {

// Made after QCoreApplication exists, which the engine asks for the program's folder.
const FfmpegEngine& engine_with_paths() {
    static const FfmpegEngine engine(u"/opt/ff mpeg/ffmpeg"_s, u"/opt/ff mpeg/ffprobe"_s);
    return engine;
}

QString value_after(const QStringList& cmd, const QString& option) {
    const qsizetype i = cmd.indexOf(option);
    return i >= 0 && i + 1 < cmd.size() ? cmd.at(i + 1) : u"(missing)"_s;
}

// Paths in the vector are in the system's own form (with '\' on Windows), so the expected ones,
// written with '/', are too.
void expect_same(const QStringList& actual, const QStringList& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const QString& e = expected.at(i);
        const QString want = e.startsWith(u'/') ? QDir::toNativeSeparators(e) : e;
        EXPECT_EQ(actual.at(i).toStdString(), want.toStdString()) << "at index " << i;
    }
}

TEST(BuildCmdWhole, WithAudio) {
    const QStringList cmd =
        engine_with_paths().build_cmd(u"/videos/Liburan ke Bali.mov"_s, u"/out/Bali_720_CBR.mp4"_s,
                                      2500, 2.0, true, 1280, 720, 30);
    EXPECT_EQ(cmd.size(), 53);
    expect_same(cmd, {
                         u"/opt/ff mpeg/ffmpeg"_s,
                         u"-y"_s,
                         u"-fflags"_s,
                         u"+genpts"_s,
                         u"-i"_s,
                         u"/videos/Liburan ke Bali.mov"_s,
                         u"-map"_s,
                         u"0:v:0"_s,
                         u"-vf"_s,
                         u"scale=1280:720:force_original_aspect_ratio=decrease,"
                         u"pad=1280:720:(ow-iw)/2:(oh-ih)/2,fps=30,format=yuv420p"_s,
                         u"-r"_s,
                         u"30"_s,
                         u"-fps_mode"_s,
                         u"cfr"_s,
                         u"-c:v"_s,
                         u"libx264"_s,
                         u"-preset"_s,
                         u"veryfast"_s,
                         u"-profile:v"_s,
                         u"high"_s,
                         u"-level"_s,
                         u"4.1"_s,
                         u"-b:v"_s,
                         u"2500k"_s,
                         u"-minrate"_s,
                         u"2500k"_s,
                         u"-maxrate"_s,
                         u"2500k"_s,
                         u"-bufsize"_s,
                         u"2500k"_s,
                         u"-x264-params"_s,
                         u"nal-hrd=cbr:force-cfr=1:keyint=60:min-keyint=60:scenecut=0"_s,
                         u"-g"_s,
                         u"60"_s,
                         u"-keyint_min"_s,
                         u"60"_s,
                         u"-force_key_frames"_s,
                         u"expr:if(isnan(prev_forced_t),1,gte(t,prev_forced_t+2.000))"_s,
                         u"-pix_fmt"_s,
                         u"yuv420p"_s,
                         u"-map"_s,
                         u"0:a:0?"_s,
                         u"-c:a"_s,
                         u"aac"_s,
                         u"-b:a"_s,
                         u"160k"_s,
                         u"-ar"_s,
                         u"44100"_s,
                         u"-ac"_s,
                         u"2"_s,
                         u"-movflags"_s,
                         u"+faststart"_s,
                         u"/out/Bali_720_CBR.mp4"_s,
                     });
}

TEST(BuildCmdWhole, WithoutAudio) {
    const QStringList cmd = engine_with_paths().build_cmd(u"in.mp4"_s, u"/out/hasil.mp4"_s, 6500,
                                                          3.0, false, 1920, 1080, 30);
    EXPECT_EQ(cmd.size(), 44);
    expect_same(cmd, {
                         u"/opt/ff mpeg/ffmpeg"_s,
                         u"-y"_s,
                         u"-fflags"_s,
                         u"+genpts"_s,
                         u"-i"_s,
                         u"in.mp4"_s,
                         u"-map"_s,
                         u"0:v:0"_s,
                         u"-vf"_s,
                         u"scale=1920:1080:force_original_aspect_ratio=decrease,"
                         u"pad=1920:1080:(ow-iw)/2:(oh-ih)/2,fps=30,format=yuv420p"_s,
                         u"-r"_s,
                         u"30"_s,
                         u"-fps_mode"_s,
                         u"cfr"_s,
                         u"-c:v"_s,
                         u"libx264"_s,
                         u"-preset"_s,
                         u"veryfast"_s,
                         u"-profile:v"_s,
                         u"high"_s,
                         u"-level"_s,
                         u"4.1"_s,
                         u"-b:v"_s,
                         u"6500k"_s,
                         u"-minrate"_s,
                         u"6500k"_s,
                         u"-maxrate"_s,
                         u"6500k"_s,
                         u"-bufsize"_s,
                         u"6500k"_s,
                         u"-x264-params"_s,
                         u"nal-hrd=cbr:force-cfr=1:keyint=90:min-keyint=90:scenecut=0"_s,
                         u"-g"_s,
                         u"90"_s,
                         u"-keyint_min"_s,
                         u"90"_s,
                         u"-force_key_frames"_s,
                         u"expr:if(isnan(prev_forced_t),1,gte(t,prev_forced_t+3.000))"_s,
                         u"-pix_fmt"_s,
                         u"yuv420p"_s,
                         u"-an"_s,
                         u"-movflags"_s,
                         u"+faststart"_s,
                         u"/out/hasil.mp4"_s,
                     });
}

TEST(BuildCmdWhole, DefaultsAreThe1080Recipe) {
    expect_same(
        engine_with_paths().build_cmd(u"a.mp4"_s, u"b.mp4"_s, 6500),
        engine_with_paths().build_cmd(u"a.mp4"_s, u"b.mp4"_s, 6500, 2.0, true, 1920, 1080, 30));
}

struct DerivedCase {
    double keyframe_sec;
    int target_fps;
    int fps;
    int gop;
    const char16_t* keyframe_text;
};

TEST(BuildCmdDerived, FpsGopAndKeyframes) {
    const DerivedCase cases[] = {
        {1, 30, 30, 30, u"1.000"},   {2, 30, 30, 60, u"2.000"},   {3, 30, 30, 90, u"3.000"},
        {4, 30, 30, 120, u"4.000"},  {2, 0, 30, 60, u"2.000"},    {2, 10, 15, 30, u"2.000"},
        {2, 120, 60, 120, u"2.000"}, {1, 15, 15, 24, u"1.000"},   {1, 10, 15, 24, u"1.000"},
        {1, 24, 24, 24, u"1.000"},   {1, 25, 25, 25, u"1.000"},   {4, 60, 60, 240, u"4.000"},
        {2.5, 30, 30, 75, u"2.500"}, {0.5, 60, 60, 30, u"0.500"}, {1.25, 30, 30, 37, u"1.250"},
        {0.0, 30, 30, 24, u"0.000"}, {-1, 30, 30, 24, u"-1.000"}, {1, -5, 15, 24, u"1.000"},
    };
    for (const DerivedCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "keyframe " << c.keyframe_sec << " s, fps " << c.target_fps);
        const QStringList cmd = engine_with_paths().build_cmd(
            u"in.mp4"_s, u"out.mp4"_s, 2500, c.keyframe_sec, true, 1280, 720, c.target_fps);
        const QString fps = QString::number(c.fps);
        const QString gop = QString::number(c.gop);
        EXPECT_EQ(value_after(cmd, u"-r"_s), fps);
        EXPECT_TRUE(value_after(cmd, u"-vf"_s).contains(u",fps="_s + fps + u",format=yuv420p"_s));
        EXPECT_EQ(value_after(cmd, u"-g"_s), gop);
        EXPECT_EQ(value_after(cmd, u"-keyint_min"_s), gop);
        EXPECT_EQ(value_after(cmd, u"-x264-params"_s), u"nal-hrd=cbr:force-cfr=1:keyint="_s + gop +
                                                           u":min-keyint="_s + gop +
                                                           u":scenecut=0"_s);
        EXPECT_TRUE(value_after(cmd, u"-force_key_frames"_s)
                        .endsWith(u"+"_s + QString::fromUtf16(c.keyframe_text) + u"))"_s))
            << value_after(cmd, u"-force_key_frames"_s).toStdString();
    }
}

TEST(BuildCmdDerived, HugeOrInvalidSpacingStaysDefined) {
    // No undefined conversion for spacings the window never offers.
    for (double k : {1e12, std::numeric_limits<double>::infinity(),
                     std::numeric_limits<double>::quiet_NaN()}) {
        const QStringList cmd = engine_with_paths().build_cmd(u"in.mp4"_s, u"out.mp4"_s, 2500, k);
        const int gop = value_after(cmd, u"-g"_s).toInt();
        EXPECT_GE(gop, 24) << k;
    }
}

TEST(BuildCmdAudio, GroupSitsBetweenPixFmtAndMovflags) {
    struct Case {
        bool keep_audio;
        qsizetype size;
        QStringList group;
    };
    const Case cases[] = {
        {true,
         53,
         {u"-map"_s, u"0:a:0?"_s, u"-c:a"_s, u"aac"_s, u"-b:a"_s, u"160k"_s, u"-ar"_s, u"44100"_s,
          u"-ac"_s, u"2"_s}},
        {false, 44, {u"-an"_s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keep_audio ? "with audio" : "without audio");
        const QStringList cmd = engine_with_paths().build_cmd(u"in.mp4"_s, u"out.mp4"_s, 2500, 2.0,
                                                              c.keep_audio, 1280, 720, 30);
        ASSERT_EQ(cmd.size(), c.size);
        const qsizetype pix = cmd.indexOf(u"-pix_fmt"_s);
        ASSERT_GE(pix, 0);
        EXPECT_EQ(cmd.at(pix + 1), u"yuv420p"_s);
        expect_same(cmd.mid(pix + 2, c.group.size()), c.group);
        EXPECT_EQ(pix + 2 + c.group.size(), cmd.size() - 3);
        expect_same(cmd.mid(cmd.size() - 3), {u"-movflags"_s, u"+faststart"_s, u"out.mp4"_s});
        EXPECT_EQ(cmd.contains(u"-an"_s), !c.keep_audio);
        EXPECT_EQ(cmd.contains(u"-c:a"_s), c.keep_audio);
    }
}

// The vector as the real ffmpeg runs it: every option accepted, and the output as promised.
TEST(BuildCmdRealFfmpeg, EncodesAsPromised) {
    const QString source = test::make_clip(u"source.mp4"_s, {.width = 320, .height = 240});
    ASSERT_FALSE(source.isEmpty());
    const FfmpegEngine engine(test::real_ffmpeg(), test::real_ffprobe());
    ASSERT_TRUE(engine.ready());
    for (const bool keep_audio : {true, false}) {
        SCOPED_TRACE(keep_audio ? "with audio" : "without audio");
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        // Spaces and non-ASCII in both names; a stale output file that "-y" must replace.
        const QString input = dir.filePath(u"Video Liburan \u00E9.mp4"_s);
        const QString output = dir.filePath(u"Hasil akhir \u6771\u4EAC.mp4"_s);
        ASSERT_TRUE(QFile::copy(source, input));
        {
            QFile stale(output);
            ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
            stale.write("stale");
        }
        QStringList cmd = engine.build_cmd(input, output, 400, 1.0, keep_audio, 320, 180, 30);
        const QString program = cmd.takeFirst();
        const auto run = test::run_program(program, cmd);
        ASSERT_EQ(run.exit_code, 0) << run.output.toStdString();

        const auto probe = engine.probe(output);
        ASSERT_TRUE(probe.has_value()) << probe.error().toStdString();
        EXPECT_EQ(probe->width, 320);
        EXPECT_EQ(probe->height, 180);
        EXPECT_DOUBLE_EQ(probe->fps, 30.0);
        EXPECT_EQ(probe->video_codec, u"h264"_s);
        EXPECT_EQ(probe->has_audio, keep_audio);

        const auto streams = test::run_program(
            test::real_ffprobe(),
            {u"-v"_s, u"error"_s, u"-print_format"_s, u"json"_s, u"-show_streams"_s,
             u"-show_frames"_s, u"-select_streams"_s, u"v:0"_s, output});
        ASSERT_EQ(streams.exit_code, 0) << streams.output.toStdString();
        const QJsonObject doc = QJsonDocument::fromJson(streams.output).object();
        const QJsonObject video = doc.value(u"streams").toArray().at(0).toObject();
        EXPECT_EQ(video.value(u"profile").toString(), u"High"_s);
        EXPECT_EQ(video.value(u"level").toInt(), 41);
        QStringList key_times;
        for (const QJsonValue frame : doc.value(u"frames").toArray()) {
            if (frame.toObject().value(u"key_frame").toInt() == 1) {
                key_times << frame.toObject().value(u"pts_time").toString();
            }
        }
        EXPECT_EQ(key_times, (QStringList{u"0.000000"_s, u"1.000000"_s}));

        if (keep_audio) {
            const auto audio = test::run_program(
                test::real_ffprobe(), {u"-v"_s, u"error"_s, u"-print_format"_s, u"json"_s,
                                       u"-show_streams"_s, u"-select_streams"_s, u"a:0"_s, output});
            const QJsonObject a = QJsonDocument::fromJson(audio.output)
                                      .object()
                                      .value(u"streams")
                                      .toArray()
                                      .at(0)
                                      .toObject();
            EXPECT_EQ(a.value(u"codec_name").toString(), u"aac"_s);
            EXPECT_EQ(a.value(u"channels").toInt(), 2);
            EXPECT_EQ(a.value(u"sample_rate").toString(), u"44100"_s);
        }
    }
}

}  // namespace
