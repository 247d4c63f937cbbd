// The ffmpeg argument vector: its exact shape, the derived numbers, and a run of the real ffmpeg.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <limits>

#include "build_settings.h"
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

// The mark of Steadix's own output, with this build's version.
const QString TAG =
    u"encoding_tool=Steadix "_s + QString::fromUtf16(steadix::settings::APP_VERSION);

TEST(BuildCmdWhole, WithAudio) {
    const QStringList cmd =
        engine_with_paths().build_cmd(u"/videos/Liburan ke Bali.mov"_s, u"/out/Bali_720_CBR.mp4"_s,
                                      2500, 2.0, true, 1280, 720, 30);
    EXPECT_EQ(cmd.size(), 65);
    expect_same(cmd, {
                         u"/opt/ff mpeg/ffmpeg"_s,
                         u"-y"_s,
                         u"-fflags"_s,
                         u"+genpts"_s,
                         u"-i"_s,
                         u"/videos/Liburan ke Bali.mov"_s,
                         u"-map"_s,
                         u"0:V:0"_s,
                         u"-vf"_s,
                         u"scale=w='2*max(1,round(min(1280,720*dar)/2))':"
                         u"h='2*max(1,round(min(720,1280/dar)/2))',format=yuv420p,"
                         u"pad=1280:720:(ow-iw)/2:(oh-ih)/2,setsar=1,fps=30,format=yuv420p"_s,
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
                         u"nal-hrd=cbr:force-cfr=1:keyint=60:min-keyint=60:scenecut=0"
                         u":vbv-init=0.9"_s,
                         u"-g"_s,
                         u"60"_s,
                         u"-keyint_min"_s,
                         u"60"_s,
                         u"-force_key_frames"_s,
                         u"expr:if(isnan(prev_forced_t),1,gte(t,prev_forced_t+2.000))"_s,
                         u"-pix_fmt"_s,
                         u"yuv420p"_s,
                         u"-color_primaries"_s,
                         u"bt709"_s,
                         u"-color_trc"_s,
                         u"bt709"_s,
                         u"-colorspace"_s,
                         u"bt709"_s,
                         u"-color_range"_s,
                         u"tv"_s,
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
                         u"-af"_s,
                         u"aformat=sample_rates=44100:channel_layouts=stereo,"
                         u"astats=measure_perchannel=none:measure_overall=Peak_level"_s,
                         u"-metadata"_s,
                         TAG,
                         u"-movflags"_s,
                         u"+faststart"_s,
                         u"/out/Bali_720_CBR.mp4"_s,
                     });
}

TEST(BuildCmdWhole, WithoutAudio) {
    const QStringList cmd = engine_with_paths().build_cmd(u"in.mp4"_s, u"/out/hasil.mp4"_s, 6500,
                                                          3.0, false, 1920, 1080, 30);
    EXPECT_EQ(cmd.size(), 54);
    expect_same(cmd, {
                         u"/opt/ff mpeg/ffmpeg"_s,
                         u"-y"_s,
                         u"-fflags"_s,
                         u"+genpts"_s,
                         u"-i"_s,
                         u"in.mp4"_s,
                         u"-map"_s,
                         u"0:V:0"_s,
                         u"-vf"_s,
                         u"scale=w='2*max(1,round(min(1920,1080*dar)/2))':"
                         u"h='2*max(1,round(min(1080,1920/dar)/2))',format=yuv420p,"
                         u"pad=1920:1080:(ow-iw)/2:(oh-ih)/2,setsar=1,fps=30,format=yuv420p"_s,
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
                         u"nal-hrd=cbr:force-cfr=1:keyint=90:min-keyint=90:scenecut=0"
                         u":vbv-init=0.9"_s,
                         u"-g"_s,
                         u"90"_s,
                         u"-keyint_min"_s,
                         u"90"_s,
                         u"-force_key_frames"_s,
                         u"expr:if(isnan(prev_forced_t),1,gte(t,prev_forced_t+3.000))"_s,
                         u"-pix_fmt"_s,
                         u"yuv420p"_s,
                         u"-color_primaries"_s,
                         u"bt709"_s,
                         u"-color_trc"_s,
                         u"bt709"_s,
                         u"-colorspace"_s,
                         u"bt709"_s,
                         u"-color_range"_s,
                         u"tv"_s,
                         u"-an"_s,
                         u"-metadata"_s,
                         TAG,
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
                                                           u":scenecut=0:vbv-init=0.9"_s);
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

TEST(BuildCmdAudio, GroupSitsBetweenTheColourTagsAndTheMark) {
    struct Case {
        bool keep_audio;
        qsizetype size;
        QStringList group;
    };
    const Case cases[] = {
        {true,
         65,
         {u"-map"_s, u"0:a:0?"_s, u"-c:a"_s, u"aac"_s, u"-b:a"_s, u"160k"_s, u"-ar"_s, u"44100"_s,
          u"-ac"_s, u"2"_s, u"-af"_s,
          u"aformat=sample_rates=44100:channel_layouts=stereo,"
          u"astats=measure_perchannel=none:measure_overall=Peak_level"_s}},
        {false, 54, {u"-an"_s}},
    };
    const QStringList tags{u"-color_primaries"_s, u"bt709"_s, u"-color_trc"_s,   u"bt709"_s,
                           u"-colorspace"_s,      u"bt709"_s, u"-color_range"_s, u"tv"_s};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keep_audio ? "with audio" : "without audio");
        const QStringList cmd = engine_with_paths().build_cmd(u"in.mp4"_s, u"out.mp4"_s, 2500, 2.0,
                                                              c.keep_audio, 1280, 720, 30);
        ASSERT_EQ(cmd.size(), c.size);
        const qsizetype pix = cmd.indexOf(u"-pix_fmt"_s);
        ASSERT_GE(pix, 0);
        EXPECT_EQ(cmd.at(pix + 1), u"yuv420p"_s);
        expect_same(cmd.mid(pix + 2, tags.size()), tags);
        const qsizetype group = pix + 2 + tags.size();
        expect_same(cmd.mid(group, c.group.size()), c.group);
        EXPECT_EQ(group + c.group.size(), cmd.size() - 5);
        expect_same(cmd.mid(cmd.size() - 5),
                    {u"-metadata"_s, TAG, u"-movflags"_s, u"+faststart"_s, u"out.mp4"_s});
        EXPECT_EQ(cmd.contains(u"-an"_s), !c.keep_audio);
        EXPECT_EQ(cmd.contains(u"-c:a"_s), c.keep_audio);
    }
}

// ---- What the probe found decides the streams and the picture's steps ---------------------------

using steadix::Probe;

// A progressive, square-pixel HD source that says nothing of its colours, as most recordings.
Probe plain_source() {
    Probe p;
    p.path = u"in.mp4"_s;
    p.width = 1920;
    p.height = 1080;
    p.has_video = true;
    p.video_codec = u"h264"_s;
    p.video_stream = 0;
    p.pix_fmt = u"yuv420p"_s;
    p.field_order = u"progressive"_s;
    p.sar_num = 1;
    p.sar_den = 1;
    return p;
}

QStringList cmd_for(const Probe& source, bool keep_audio = true, int w = 1280, int h = 720) {
    return engine_with_paths().build_cmd(source.path, u"out.mp4"_s, 2500, 2.0, keep_audio, w, h, 30,
                                         &source);
}

QString filter_for(const Probe& source, int w = 1280, int h = 720) {
    return value_after(cmd_for(source, true, w, h), u"-vf"_s);
}

const QString FIT_720 =
    u"w='2*max(1,round(min(1280,720*dar)/2))':h='2*max(1,round(min(720,1280/dar)/2))'"_s;
const QString TAIL_720 =
    u",format=yuv420p,pad=1280:720:(ow-iw)/2:(oh-ih)/2,setsar=1,fps=30,"
    u"format=yuv420p"_s;

TEST(BuildCmdSource, MapsTheProbedStreams) {
    Probe p = plain_source();
    p.video_stream = 1;  // after a cover picture
    p.has_audio = true;
    p.audio_stream = 3;  // the default track, not the first
    const QStringList cmd = cmd_for(p);
    EXPECT_EQ(value_after(cmd, u"-map"_s), u"0:1"_s);
    EXPECT_EQ(cmd.at(cmd.lastIndexOf(u"-map"_s) + 1), u"0:3?"_s);
    EXPECT_EQ(cmd.size(), 65);

    // Streams the probe did not find: as without a probe.
    p.video_stream = -1;
    p.audio_stream = -1;
    const QStringList unknown = cmd_for(p);
    EXPECT_EQ(value_after(unknown, u"-map"_s), u"0:V:0"_s);
    EXPECT_EQ(unknown.at(unknown.lastIndexOf(u"-map"_s) + 1), u"0:a:0?"_s);
    EXPECT_FALSE(cmd_for(p, false).contains(u"0:a:0?"_s));
}

TEST(BuildCmdSource, EverythingButTheMapsAndFilterIsTheSameVector) {
    Probe p = plain_source();
    p.video_stream = 2;
    p.audio_stream = 1;
    QStringList with = cmd_for(p);
    QStringList without =
        engine_with_paths().build_cmd(p.path, u"out.mp4"_s, 2500, 2.0, true, 1280, 720, 30);
    ASSERT_EQ(with.size(), without.size());
    for (qsizetype i = 0; i < with.size(); ++i) {
        if (with.at(i) != without.at(i)) {
            EXPECT_TRUE(with.at(i - 1) == u"-map"_s || with.at(i - 1) == u"-vf"_s)
                << "index " << i << ": " << with.at(i).toStdString();
        }
    }
}

TEST(BuildCmdSource, ColourConversionFollowsTheSource) {
    struct Case {
        const char* name;
        int width;
        int height;
        const char16_t* pix_fmt;
        const char16_t* color_space;
        const char16_t* color_range;
        const char16_t* options;  // after the fit, in the scale step
    };
    const Case cases[] = {
        // HD that says nothing, or says BT.709: kept as it is, so a same-size pass costs nothing.
        {"hd_untagged", 1920, 1080, u"yuv420p", u"", u"", u":in_range=tv:out_range=tv"},
        {"hd_bt709", 1920, 1080, u"yuv420p", u"bt709", u"tv", u":in_range=tv:out_range=tv"},
        {"720p_untagged", 1280, 720, u"yuv420p", u"", u"", u":in_range=tv:out_range=tv"},
        {"wide_crop_untagged", 1280, 536, u"yuv420p", u"", u"", u":in_range=tv:out_range=tv"},
        // Smaller than 720p and untagged: BT.601, as players read it.
        {"sd_untagged", 640, 480, u"yuv420p", u"", u"",
         u":in_color_matrix=bt601:out_color_matrix=bt709:in_range=tv:out_range=tv"},
        {"sd_unknown", 720, 576, u"yuv420p", u"unknown", u"unknown",
         u":in_color_matrix=bt601:out_color_matrix=bt709:in_range=tv:out_range=tv"},
        {"portrait_sd_untagged", 480, 854, u"yuv420p", u"", u"", u":in_range=tv:out_range=tv"},
        // The tag wins over the size.
        {"sd_tagged_bt709", 640, 480, u"yuv420p", u"bt709", u"tv", u":in_range=tv:out_range=tv"},
        {"hd_tagged_smpte170m", 1920, 1080, u"yuv420p", u"smpte170m", u"tv",
         u":in_color_matrix=bt601:out_color_matrix=bt709:in_range=tv:out_range=tv"},
        {"bt470bg", 1920, 1080, u"yuv420p", u"bt470bg", u"tv",
         u":in_color_matrix=bt601:out_color_matrix=bt709:in_range=tv:out_range=tv"},
        {"fcc", 640, 480, u"yuv420p", u"fcc", u"tv",
         u":in_color_matrix=fcc:out_color_matrix=bt709:in_range=tv:out_range=tv"},
        {"smpte240m", 1920, 1080, u"yuv420p", u"smpte240m", u"tv",
         u":in_color_matrix=smpte240m:out_color_matrix=bt709:in_range=tv:out_range=tv"},
        // Full range: declared, or a JPEG pixel format.
        {"full_range", 1920, 1080, u"yuv420p", u"bt709", u"pc", u":in_range=pc:out_range=tv"},
        {"mjpeg", 640, 480, u"yuvj422p", u"bt470bg", u"",
         u":in_color_matrix=bt601:out_color_matrix=bt709:in_range=pc:out_range=tv"},
        // RGB: converted with the BT.709 matrix, whatever the size.
        {"gbrp", 641, 481, u"gbrp", u"gbr", u"pc", u":out_color_matrix=bt709:out_range=tv"},
        {"bgra", 1920, 1080, u"bgra", u"", u"", u":out_color_matrix=bt709:out_range=tv"},
        {"rgb24", 640, 480, u"rgb24", u"", u"", u":out_color_matrix=bt709:out_range=tv"},
        // Size unknown: nothing to go by, so BT.709.
        {"no_size", 0, 0, u"", u"", u"", u":in_range=tv:out_range=tv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Probe p = plain_source();
        p.width = c.width;
        p.height = c.height;
        p.pix_fmt = QString::fromUtf16(c.pix_fmt);
        p.color_space = QString::fromUtf16(c.color_space);
        p.color_range = QString::fromUtf16(c.color_range);
        EXPECT_EQ(filter_for(p).toStdString(),
                  QString(u"scale="_s + FIT_720 + QString::fromUtf16(c.options) + TAIL_720)
                      .toStdString());
    }
}

TEST(BuildCmdSource, InterlacedIsDeinterlacedFirstFromTheFieldShownFirst) {
    struct Case {
        const char16_t* field_order;
        const char16_t* step;  // empty: none
    };
    const Case cases[] = {
        {u"tt", u"bwdif=mode=send_frame:parity=tff,"},
        {u"bt", u"bwdif=mode=send_frame:parity=tff,"},
        {u"bb", u"bwdif=mode=send_frame:parity=bff,"},
        {u"tb", u"bwdif=mode=send_frame:parity=bff,"},
        {u"progressive", u""},
        {u"unknown", u""},
        {u"", u""},
    };
    for (const Case& c : cases) {
        Probe p = plain_source();
        p.field_order = QString::fromUtf16(c.field_order);
        SCOPED_TRACE(p.field_order.toStdString());
        EXPECT_EQ(filter_for(p).toStdString(),
                  QString(QString::fromUtf16(c.step) + u"scale="_s + FIT_720 +
                          u":in_range=tv:out_range=tv"_s + TAIL_720)
                      .toStdString());
    }
}

TEST(BuildCmdSource, HdrIsToneMappedToBt709) {
    const QString tone_mapped_tail =
        u",format=gbrpf32le,zscale=p=bt709,tonemap=hable:desat=0,zscale=t=bt709:m=bt709:r=tv,"
        u"format=yuv420p,pad=1280:720:(ow-iw)/2:(oh-ih)/2,setsar=1,fps=30,format=yuv420p"_s;
    struct Case {
        const char* name;
        const char16_t* transfer;
        const char16_t* space;
        const char16_t* primaries;
        const char16_t* range;
        const char16_t* input;  // zscale's input properties
    };
    const Case cases[] = {
        {"hdr10", u"smpte2084", u"bt2020nc", u"bt2020", u"tv",
         u"tin=smpte2084:min=bt2020nc:pin=bt2020:rin=tv"},
        {"hlg", u"arib-std-b67", u"bt2020nc", u"bt2020", u"tv",
         u"tin=arib-std-b67:min=bt2020nc:pin=bt2020:rin=tv"},
        // Only the transfer said: the rest is what HDR video is.
        {"pq_only", u"smpte2084", u"", u"unknown", u"",
         u"tin=smpte2084:min=bt2020nc:pin=bt2020:rin=tv"},
        {"hlg_full_range", u"arib-std-b67", u"bt2020nc", u"bt2020", u"pc",
         u"tin=arib-std-b67:min=bt2020nc:pin=bt2020:rin=pc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Probe p = plain_source();
        p.pix_fmt = u"yuv420p10le"_s;
        p.color_transfer = QString::fromUtf16(c.transfer);
        p.color_space = QString::fromUtf16(c.space);
        p.color_primaries = QString::fromUtf16(c.primaries);
        p.color_range = QString::fromUtf16(c.range);
        EXPECT_EQ(filter_for(p).toStdString(),
                  QString(u"zscale="_s + FIT_720 + u":f=bicubic:"_s + QString::fromUtf16(c.input) +
                          u":t=linear:npl=100"_s + tone_mapped_tail)
                      .toStdString());
    }
    // Interlaced HDR: deinterlaced before anything else.
    Probe p = plain_source();
    p.color_transfer = u"smpte2084"_s;
    p.field_order = u"tt"_s;
    EXPECT_TRUE(filter_for(p).startsWith(u"bwdif=mode=send_frame:parity=tff,zscale="_s));
}

TEST(BuildCmdSource, WideGamutSdrHasItsPrimariesConvertedWithoutToneMapping) {
    Probe p = plain_source();
    p.pix_fmt = u"yuv420p10le"_s;
    p.color_transfer = u"bt2020-10"_s;
    p.color_space = u"bt2020nc"_s;
    p.color_primaries = u"bt2020"_s;
    p.color_range = u"tv"_s;
    EXPECT_EQ(filter_for(p).toStdString(),
              QString(u"zscale="_s + FIT_720 +
                      u":f=bicubic:tin=bt2020-10:min=bt2020nc:pin=bt2020:rin=tv:t=linear:npl=100,"
                      u"format=gbrpf32le,zscale=p=bt709,zscale=t=bt709:m=bt709:r=tv,format=yuv420p,"
                      u"pad=1280:720:(ow-iw)/2:(oh-ih)/2,setsar=1,fps=30,format=yuv420p"_s)
                  .toStdString());
}

TEST(BuildCmdSource, TheFitIsInTheTargetSizeAndTheRestFollowsIt) {
    Probe p = plain_source();
    EXPECT_EQ(filter_for(p, 1920, 1080).toStdString(),
              "scale=w='2*max(1,round(min(1920,1080*dar)/2))':"
              "h='2*max(1,round(min(1080,1920/dar)/2))':in_range=tv:out_range=tv,format=yuv420p,"
              "pad=1920:1080:(ow-iw)/2:(oh-ih)/2,setsar=1,fps=30,format=yuv420p");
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
        // With what the probe read, as an export runs it, and without, as the documented
        // interface allows.
        const auto source_probe = engine.probe(input);
        ASSERT_TRUE(source_probe.has_value()) << source_probe.error().text.toStdString();
        QStringList cmd = engine.build_cmd(input, output, 400, 1.0, keep_audio, 320, 180, 30,
                                           keep_audio ? &*source_probe : nullptr);
        const QString program = cmd.takeFirst();
        const auto run = test::run_program(program, cmd);
        ASSERT_EQ(run.exit_code, 0) << run.output.toStdString();

        const auto probe = engine.probe(output);
        ASSERT_TRUE(probe.has_value()) << probe.error().text.toStdString();
        EXPECT_EQ(probe->width, 320);
        EXPECT_EQ(probe->height, 180);
        EXPECT_DOUBLE_EQ(probe->fps, 30.0);
        EXPECT_EQ(probe->video_codec, u"h264"_s);
        EXPECT_EQ(probe->has_audio, keep_audio);
        // Ours, by the tag the probe reads back; the source, another program's, is not.
        EXPECT_TRUE(probe->steadix_result);
        EXPECT_FALSE(source_probe->steadix_result);

        const auto streams = test::run_program(
            test::real_ffprobe(),
            {u"-v"_s, u"error"_s, u"-print_format"_s, u"json"_s, u"-show_format"_s,
             u"-show_streams"_s, u"-show_frames"_s, u"-select_streams"_s, u"v:0"_s, output});
        ASSERT_EQ(streams.exit_code, 0) << streams.output.toStdString();
        const QJsonObject doc = QJsonDocument::fromJson(streams.output).object();
        EXPECT_EQ(doc.value(u"format"_s)[u"tags"_s][u"encoder"_s].toString().toStdString(),
                  steadix::steadix_encoder_tag().toStdString());
        const QJsonObject video = doc.value(u"streams").toArray().at(0).toObject();
        EXPECT_EQ(video.value(u"profile").toString(), u"High"_s);
        EXPECT_EQ(video.value(u"level").toInt(), 41);
        for (const char16_t* key : {u"color_primaries", u"color_transfer", u"color_space"}) {
            EXPECT_EQ(video.value(key).toString().toStdString(), "bt709");
        }
        EXPECT_EQ(video.value(u"color_range").toString().toStdString(), "tv");
        EXPECT_EQ(video.value(u"sample_aspect_ratio").toString().toStdString(), "1:1");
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
