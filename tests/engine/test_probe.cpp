// Reading a source through ffprobe: the real ffprobe on generated clips, and the fake one for
// output the real tool does not print on demand.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ffmpeg_engine.h"
#include "test_media.h"

using namespace Qt::StringLiterals;
using steadix::CancelFlag;
using steadix::FfmpegEngine;
using steadix::MAX_PROBE_OUTPUT_BYTES;
using steadix::Probe;
using steadix::ProbeResult;
namespace test = steadix::test;

namespace {

// The fields a probe fills, with the record's defaults.
struct Fields {
    double duration = 0.0;
    qint64 format_bitrate = 0;
    int width = 0;
    int height = 0;
    double fps = 0.0;
    qint64 video_bitrate = 0;
    QString video_codec{};
    QString audio_codec{};
    bool has_audio = false;
};

void expect_fields(const Probe& p, const Fields& f) {
    EXPECT_DOUBLE_EQ(p.duration, f.duration);
    EXPECT_EQ(p.format_bitrate, f.format_bitrate);
    EXPECT_EQ(p.width, f.width);
    EXPECT_EQ(p.height, f.height);
    EXPECT_DOUBLE_EQ(p.fps, f.fps);
    EXPECT_EQ(p.video_bitrate, f.video_bitrate);
    EXPECT_EQ(p.video_codec.toStdString(), f.video_codec.toStdString());
    EXPECT_EQ(p.audio_codec.toStdString(), f.audio_codec.toStdString());
    EXPECT_EQ(p.has_audio, f.has_audio);
}

std::string error_of(const ProbeResult& r) {
    return r ? std::string("(no error)") : r.error().text.toStdString();
}

// A "source" for the fake ffprobe: the file whose bytes it prints, plus its steering files.
class FakeSource {
  public:
    explicit FakeSource(const QByteArray& output) {
        EXPECT_TRUE(dir_.isValid());
        path_ = dir_.filePath(u"source video.json"_s);
        write(path_, output);
    }
    const QString& path() const { return path_; }
    QString sibling(const QString& suffix) const { return path_ + suffix; }
    void exit_with(const QByteArray& status) const { write(sibling(u".status"_s), status); }

    static void write(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    static QByteArray read(const QString& path) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        return file.readAll();
    }

  private:
    QTemporaryDir dir_;
    QString path_;
};

FfmpegEngine fake_engine() {
    return FfmpegEngine(std::nullopt, test::fake_ffprobe());
}

FfmpegEngine real_engine() {
    return FfmpegEngine(test::real_ffmpeg(), test::real_ffprobe());
}

// ---- Member-reading rules, through the fake ffprobe -------------------------------------------

std::string format_with(const std::string& members) {
    return R"({"format":{)" + members + "}}";
}
std::string streams_of(const std::string& list) {
    return R"({"streams":[)" + list + "]}";
}
std::string video(const std::string& members = {}) {
    return R"({"codec_type":"video")" + (members.empty() ? "" : "," + members) + "}";
}
std::string audio(const std::string& members = {}) {
    return R"({"codec_type":"audio")" + (members.empty() ? "" : "," + members) + "}";
}

struct MemberCase {
    std::string name;
    std::string json;
    std::optional<Fields> expect{};  // none: the probe must fail...
    std::string failing_member{};    // ...naming this member
};

// Test listings name the case instead of dumping its bytes.
void PrintTo(const MemberCase& c, std::ostream* os) {
    *os << c.name;
}

class ProbeMembers : public ::testing::TestWithParam<MemberCase> {};

TEST_P(ProbeMembers, ReadAsSpecified) {
    const MemberCase& c = GetParam();
    const FakeSource source(QByteArray::fromStdString(c.json));
    const auto result = fake_engine().probe(source.path());
    if (!c.expect) {
        ASSERT_FALSE(result.has_value()) << "accepted " << c.json;
        EXPECT_NE(error_of(result).find(c.failing_member), std::string::npos) << error_of(result);
        return;
    }
    ASSERT_TRUE(result.has_value()) << error_of(result);
    EXPECT_EQ(result->path, source.path());
    expect_fields(*result, *c.expect);
}

const std::string H264 = R"("codec_name":"h264")";

INSTANTIATE_TEST_SUITE_P(
    Accepted, ProbeMembers,
    ::testing::Values(
        MemberCase{"empty_object", "{}", Fields{}},
        MemberCase{"format_and_streams_null", R"({"format":null,"streams":null})", Fields{}},
        MemberCase{"format_empty_text", R"({"format":""})", Fields{}},
        MemberCase{"format_empty_array", R"({"format":[]})", Fields{}},
        MemberCase{"duration_text", format_with(R"("duration":"95.04")"),
                   Fields{.duration = 95.04}},
        MemberCase{"duration_number", format_with(R"("duration":95.04)"),
                   Fields{.duration = 95.04}},
        MemberCase{"duration_text_spaces", format_with(R"("duration":" 7 ")"),
                   Fields{.duration = 7}},
        MemberCase{"duration_text_exponent", format_with(R"("duration":"1.5e1")"),
                   Fields{.duration = 15}},
        MemberCase{"duration_empty_text", format_with(R"("duration":"")"), Fields{}},
        MemberCase{"duration_zero_text", format_with(R"("duration":"0")"), Fields{}},
        MemberCase{"duration_null", format_with(R"("duration":null)"), Fields{}},
        MemberCase{"bit_rate_text", format_with(R"("bit_rate":"6500000")"),
                   Fields{.format_bitrate = 6500000}},
        MemberCase{"bit_rate_text_spaces", format_with(R"("bit_rate":"\t42 ")"),
                   Fields{.format_bitrate = 42}},
        MemberCase{"bit_rate_number_cut", format_with(R"("bit_rate":6500000.9)"),
                   Fields{.format_bitrate = 6500000}},
        MemberCase{"bit_rate_negative_cut_toward_zero", format_with(R"("bit_rate":-2.7)"),
                   Fields{.format_bitrate = -2}},
        MemberCase{"bit_rate_every_digit_kept", format_with(R"("bit_rate":9007199254740993)"),
                   Fields{.format_bitrate = 9007199254740993LL}},
        MemberCase{"bit_rate_zero", format_with(R"("bit_rate":0)"), Fields{}},
        MemberCase{"bit_rate_empty_text", format_with(R"("bit_rate":"")"), Fields{}},
        MemberCase{"video_members",
                   streams_of(video(H264 + R"(,"width":1920,"height":"1080","bit_rate":"4000000",)"
                                           R"("avg_frame_rate":"30/1")")),
                   Fields{.width = 1920,
                          .height = 1080,
                          .fps = 30,
                          .video_bitrate = 4000000,
                          .video_codec = u"h264"_s}},
        MemberCase{"size_numbers_cut",
                   streams_of(video(H264 + R"(,"width":1919.99,"height":1080.0)")),
                   Fields{.width = 1919, .height = 1080, .video_codec = u"h264"_s}},
        MemberCase{"codec_name_null", streams_of(video(R"("codec_name":null,"width":640)")),
                   Fields{.width = 640}},
        MemberCase{"unnamed_video_overwritten_by_next",
                   streams_of(video(R"("width":640,"height":480,"bit_rate":"1000",)"
                                    R"("avg_frame_rate":"25/1")") +
                              "," + video(H264)),
                   Fields{.video_codec = u"h264"_s}},
        MemberCase{
            "first_named_video_wins",
            streams_of(video(H264 + R"(,"width":1280,"height":720,"avg_frame_rate":"30/1")") + "," +
                       video(R"("codec_name":"hevc","width":1920,"height":1080)")),
            Fields{.width = 1280, .height = 720, .fps = 30, .video_codec = u"h264"_s}},
        MemberCase{"later_video_not_read",
                   streams_of(video(H264) + "," + video(R"("codec_name":"hevc","width":"12.5")")),
                   Fields{.video_codec = u"h264"_s}},
        MemberCase{"avg_rate_0_0_no_fallback",
                   streams_of(video(H264 + R"(,"avg_frame_rate":"0/0","r_frame_rate":"25/1")")),
                   Fields{.video_codec = u"h264"_s}},
        MemberCase{"avg_rate_na_no_fallback",
                   streams_of(video(H264 + R"(,"avg_frame_rate":"N/A","r_frame_rate":"25/1")")),
                   Fields{.video_codec = u"h264"_s}},
        MemberCase{"avg_rate_missing_falls_back",
                   streams_of(video(H264 + R"(,"r_frame_rate":"30000/1001")")),
                   Fields{.fps = 30000.0 / 1001.0, .video_codec = u"h264"_s}},
        MemberCase{"avg_rate_empty_falls_back",
                   streams_of(video(H264 + R"(,"avg_frame_rate":"","r_frame_rate":"24/1")")),
                   Fields{.fps = 24, .video_codec = u"h264"_s}},
        MemberCase{"avg_rate_spaces_no_fallback",
                   streams_of(video(H264 + R"(,"avg_frame_rate":" ","r_frame_rate":"24/1")")),
                   Fields{.video_codec = u"h264"_s}},
        MemberCase{"avg_rate_null_falls_back",
                   streams_of(video(H264 + R"(,"avg_frame_rate":null,"r_frame_rate":"50/1")")),
                   Fields{.fps = 50, .video_codec = u"h264"_s}},
        MemberCase{"avg_rate_bare_number", streams_of(video(H264 + R"(,"avg_frame_rate":25)")),
                   Fields{.fps = 25, .video_codec = u"h264"_s}},
        MemberCase{"audio", streams_of(audio(R"("codec_name":"aac")")),
                   Fields{.audio_codec = u"aac"_s, .has_audio = true}},
        MemberCase{"unnamed_audio_then_named",
                   streams_of(audio() + "," + audio(R"("codec_name":"opus")")),
                   Fields{.audio_codec = u"opus"_s, .has_audio = true}},
        MemberCase{
            "first_audio_codec_kept",
            streams_of(audio(R"("codec_name":"aac")") + "," + audio(R"("codec_name":"mp3")")),
            Fields{.audio_codec = u"aac"_s, .has_audio = true}},
        MemberCase{"later_audio_codec_not_read",
                   streams_of(audio(R"("codec_name":"aac")") + "," + audio(R"("codec_name":5)")),
                   Fields{.audio_codec = u"aac"_s, .has_audio = true}},
        MemberCase{"other_streams_ignored",
                   streams_of(R"({"codec_type":"subtitle","codec_name":"mov_text","width":"abc"},)"
                              R"({"codec_type":"data"},{"codec_type":"attachment"},)"
                              R"({"codec_type":null,"width":100},{"width":100},{})"),
                   Fields{}}),
    [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Refused, ProbeMembers,
    ::testing::Values(
        MemberCase{
            "bit_rate_decimal_text", format_with(R"("bit_rate":"12.5")"), {}, "format.bit_rate"},
        MemberCase{
            "width_decimal_text", streams_of(video(R"("width":"1920.0")")), {}, "streams[0].width"},
        MemberCase{
            "width_exponent_text", streams_of(video(R"("width":"1e3")")), {}, "streams[0].width"},
        MemberCase{"video_bit_rate_decimal_text",
                   streams_of(video(R"("bit_rate":"12.5")")),
                   {},
                   "streams[0].bit_rate"},
        MemberCase{
            "bit_rate_thousands", format_with(R"("bit_rate":"1,000")"), {}, "format.bit_rate"},
        MemberCase{"bit_rate_hex", format_with(R"("bit_rate":"0x10")"), {}, "format.bit_rate"},
        MemberCase{"bit_rate_na", format_with(R"("bit_rate":"N/A")"), {}, "format.bit_rate"},
        MemberCase{"duration_word", format_with(R"("duration":"abc")"), {}, "format.duration"},
        MemberCase{
            "duration_only_spaces", format_with(R"("duration":"  ")"), {}, "format.duration"},
        MemberCase{
            "duration_two_numbers", format_with(R"("duration":"1 2")"), {}, "format.duration"},
        MemberCase{"duration_inf_text", format_with(R"("duration":"inf")"), {}, "format.duration"},
        MemberCase{"duration_nan_text", format_with(R"("duration":"nan")"), {}, "format.duration"},
        MemberCase{
            "duration_overflow_text", format_with(R"("duration":"1e999")"), {}, "format.duration"},
        MemberCase{"duration_bool", format_with(R"("duration":true)"), {}, "format.duration"},
        MemberCase{"bit_rate_false", format_with(R"("bit_rate":false)"), {}, "format.bit_rate"},
        MemberCase{"duration_object", format_with(R"("duration":{})"), {}, "format.duration"},
        MemberCase{"duration_array", format_with(R"("duration":[])"), {}, "format.duration"},
        MemberCase{"width_array", streams_of(video(R"("width":[1920])")), {}, "streams[0].width"},
        MemberCase{"width_overflow_number",
                   streams_of(video(R"("width":3000000000)")),
                   {},
                   "streams[0].width"},
        MemberCase{"height_overflow_text",
                   streams_of(video(R"("height":"99999999999")")),
                   {},
                   "streams[0].height"},
        MemberCase{"bit_rate_overflow_text",
                   format_with(R"("bit_rate":"99999999999999999999")"),
                   {},
                   "format.bit_rate"},
        MemberCase{
            "bit_rate_overflow_number", format_with(R"("bit_rate":1e30)"), {}, "format.bit_rate"},
        MemberCase{"codec_name_number",
                   streams_of(video(R"("codec_name":264)")),
                   {},
                   "streams[0].codec_name"},
        MemberCase{
            "codec_type_number", streams_of(R"({"codec_type":1})"), {}, "streams[0].codec_type"},
        MemberCase{"format_text", R"({"format":"mp4"})", {}, "format"},
        MemberCase{"format_number", R"({"format":5})", {}, "format"},
        MemberCase{"streams_object", R"({"streams":{}})", {}, "streams"},
        MemberCase{"streams_text", R"({"streams":"none"})", {}, "streams"},
        MemberCase{"stream_not_object", R"({"streams":[5]})", {}, "streams[0]"},
        MemberCase{"second_stream_bad",
                   streams_of(audio(R"("codec_name":"aac")") + "," + video(R"("width":"wide")")),
                   {},
                   "streams[1].width"}),
    [](const auto& info) { return info.param.name; });

// ---- What the recipe needs: the picture's stream and its kind, the audio track to keep ---------

struct PictureFields {
    int video_stream = -1;
    QString pix_fmt{};
    QString color_space{};
    QString color_transfer{};
    QString color_primaries{};
    QString color_range{};
    QString field_order{};
    int sar_num = 0;
    int sar_den = 0;
    int audio_stream = -1;
    // The old fields that tell which stream was read.
    int width = 0;
    QString video_codec{};
    bool has_video = false;
    QString audio_codec{};
};

struct PictureCase {
    std::string name;
    std::string json;
    std::optional<PictureFields> expect{};  // none: the probe must fail...
    std::string failing_member{};           // ...naming this member
};

void PrintTo(const PictureCase& c, std::ostream* os) {
    *os << c.name;
}

class ProbePicture : public ::testing::TestWithParam<PictureCase> {};

TEST_P(ProbePicture, ReadAsSpecified) {
    const PictureCase& c = GetParam();
    const FakeSource source(QByteArray::fromStdString(c.json));
    const auto result = fake_engine().probe(source.path());
    if (!c.expect) {
        ASSERT_FALSE(result.has_value()) << "accepted " << c.json;
        EXPECT_NE(error_of(result).find(c.failing_member), std::string::npos) << error_of(result);
        return;
    }
    ASSERT_TRUE(result.has_value()) << error_of(result);
    const Probe& p = *result;
    const PictureFields& f = *c.expect;
    EXPECT_EQ(p.video_stream, f.video_stream);
    EXPECT_EQ(p.pix_fmt.toStdString(), f.pix_fmt.toStdString());
    EXPECT_EQ(p.color_space.toStdString(), f.color_space.toStdString());
    EXPECT_EQ(p.color_transfer.toStdString(), f.color_transfer.toStdString());
    EXPECT_EQ(p.color_primaries.toStdString(), f.color_primaries.toStdString());
    EXPECT_EQ(p.color_range.toStdString(), f.color_range.toStdString());
    EXPECT_EQ(p.field_order.toStdString(), f.field_order.toStdString());
    EXPECT_EQ(p.sar_num, f.sar_num);
    EXPECT_EQ(p.sar_den, f.sar_den);
    EXPECT_EQ(p.audio_stream, f.audio_stream);
    EXPECT_EQ(p.width, f.width);
    EXPECT_EQ(p.video_codec.toStdString(), f.video_codec.toStdString());
    EXPECT_EQ(p.has_video, f.has_video);
    EXPECT_EQ(p.audio_codec.toStdString(), f.audio_codec.toStdString());
}

const std::string COVER = R"("codec_name":"mjpeg","width":600,"height":600,"pix_fmt":"yuvj444p",)"
                          R"("disposition":{"default":0,"attached_pic":1})";
const std::string HDR_1080I =
    R"("index":3,"codec_name":"hevc","width":1920,"pix_fmt":"yuv420p10le",)"
    R"("color_space":"bt2020nc","color_transfer":"smpte2084","color_primaries":"bt2020",)"
    R"("color_range":"tv","field_order":"tt","sample_aspect_ratio":"64:45")";

INSTANTIATE_TEST_SUITE_P(
    Accepted, ProbePicture,
    ::testing::Values(
        PictureCase{"every_member", streams_of(video(HDR_1080I)),
                    PictureFields{.video_stream = 3,
                                  .pix_fmt = u"yuv420p10le"_s,
                                  .color_space = u"bt2020nc"_s,
                                  .color_transfer = u"smpte2084"_s,
                                  .color_primaries = u"bt2020"_s,
                                  .color_range = u"tv"_s,
                                  .field_order = u"tt"_s,
                                  .sar_num = 64,
                                  .sar_den = 45,
                                  .width = 1920,
                                  .video_codec = u"hevc"_s,
                                  .has_video = true}},
        // Without its number a stream is known by its place in the list.
        PictureCase{"index_missing_is_the_place",
                    streams_of(audio(R"("codec_name":"aac")") + "," + video(H264)),
                    PictureFields{.video_stream = 1,
                                  .audio_stream = 0,
                                  .video_codec = u"h264"_s,
                                  .has_video = true,
                                  .audio_codec = u"aac"_s}},
        PictureCase{"cover_first_is_skipped",
                    streams_of(video(R"("index":0,)" + COVER) + "," +
                               video(R"("index":1,"width":1280,"pix_fmt":"yuv420p",)" + H264)),
                    PictureFields{.video_stream = 1,
                                  .pix_fmt = u"yuv420p"_s,
                                  .width = 1280,
                                  .video_codec = u"h264"_s,
                                  .has_video = true}},
        PictureCase{"cover_last_changes_nothing",
                    streams_of(video(R"("index":0,"width":1280,)" + H264) + "," +
                               audio(R"("index":1,"codec_name":"aac")") + "," +
                               video(R"("index":2,)" + COVER)),
                    PictureFields{.video_stream = 0,
                                  .audio_stream = 1,
                                  .width = 1280,
                                  .video_codec = u"h264"_s,
                                  .has_video = true,
                                  .audio_codec = u"aac"_s}},
        PictureCase{"cover_only_reads_no_picture",
                    streams_of(audio(R"("codec_name":"aac")") + "," + video(COVER)),
                    PictureFields{.audio_stream = 0, .audio_codec = u"aac"_s}},
        // Nothing of a cover is read, so nothing of it can fail the probe.
        PictureCase{"bad_cover_not_read",
                    streams_of(video(R"("width":"wide","pix_fmt":5,)" + COVER) + "," + video(H264)),
                    PictureFields{.video_stream = 1, .video_codec = u"h264"_s, .has_video = true}},
        PictureCase{"unnamed_video_overwritten_with_its_picture",
                    streams_of(video(R"("pix_fmt":"yuv444p","field_order":"bb",)"
                                     R"("sample_aspect_ratio":"4:3","color_range":"pc")") +
                               "," + video(R"("pix_fmt":"yuv420p",)" + H264)),
                    PictureFields{.video_stream = 1,
                                  .pix_fmt = u"yuv420p"_s,
                                  .video_codec = u"h264"_s,
                                  .has_video = true}},
        PictureCase{"later_video_picture_not_read",
                    streams_of(video(H264 + R"(,"field_order":"progressive")") + "," +
                               video(R"("codec_name":"hevc","field_order":"tt","pix_fmt":7)")),
                    PictureFields{.video_stream = 0,
                                  .field_order = u"progressive"_s,
                                  .video_codec = u"h264"_s,
                                  .has_video = true}},
        PictureCase{"sar_unknown_0_1", streams_of(video(H264 + R"(,"sample_aspect_ratio":"0:1")")),
                    PictureFields{.video_stream = 0, .video_codec = u"h264"_s, .has_video = true}},
        PictureCase{"sar_na", streams_of(video(H264 + R"(,"sample_aspect_ratio":"N/A")")),
                    PictureFields{.video_stream = 0, .video_codec = u"h264"_s, .has_video = true}},
        PictureCase{"sar_zero_denominator",
                    streams_of(video(H264 + R"(,"sample_aspect_ratio":"1:0")")),
                    PictureFields{.video_stream = 0, .video_codec = u"h264"_s, .has_video = true}},
        PictureCase{"sar_square", streams_of(video(H264 + R"(,"sample_aspect_ratio":"1:1")")),
                    PictureFields{.video_stream = 0,
                                  .sar_num = 1,
                                  .sar_den = 1,
                                  .video_codec = u"h264"_s,
                                  .has_video = true}},
        // The track a player plays: the first marked default, else the first.
        PictureCase{
            "default_audio_after_a_silent_first",
            streams_of(video(R"("index":0,)" + H264) + "," +
                       audio(R"("index":1,"codec_name":"aac","disposition":{"default":0})") + "," +
                       audio(R"("index":2,"codec_name":"opus","disposition":{"default":1})")),
            PictureFields{.video_stream = 0,
                          .audio_stream = 2,
                          .video_codec = u"h264"_s,
                          .has_video = true,
                          .audio_codec = u"aac"_s}},
        PictureCase{
            "first_of_two_defaults",
            streams_of(audio(R"("index":4,"codec_name":"aac","disposition":{"default":1})") + "," +
                       audio(R"("index":5,"codec_name":"aac","disposition":{"default":1})")),
            PictureFields{.audio_stream = 4, .audio_codec = u"aac"_s}},
        PictureCase{
            "no_default_first_audio",
            streams_of(audio(R"("index":4,"codec_name":"aac")") + "," +
                       audio(R"("index":5,"codec_name":"mp3","disposition":{"default":0})")),
            PictureFields{.audio_stream = 4, .audio_codec = u"aac"_s}},
        PictureCase{"default_flag_not_a_number",
                    streams_of(audio(R"("index":4)") + "," +
                               audio(R"("index":5,"disposition":{"default":"1"})")),
                    PictureFields{.audio_stream = 4}}),
    [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Refused, ProbePicture,
    ::testing::Values(
        PictureCase{
            "pix_fmt_number", streams_of(video(R"("pix_fmt":5)")), {}, "streams[0].pix_fmt"},
        PictureCase{"field_order_array",
                    streams_of(video(R"("field_order":["tt"])")),
                    {},
                    "streams[0].field_order"},
        PictureCase{"sar_number",
                    streams_of(video(R"("sample_aspect_ratio":1.5)")),
                    {},
                    "streams[0].sample_aspect_ratio"},
        PictureCase{"index_negative", streams_of(video(R"("index":-1)")), {}, "streams[0].index"},
        PictureCase{"index_text", streams_of(video(R"("index":"first")")), {}, "streams[0].index"},
        PictureCase{
            "audio_index_bad", streams_of(audio(R"("index":1.5e10)")), {}, "streams[0].index"}),
    [](const auto& info) { return info.param.name; });

// ---- Realistic documents from tests/data/probe ------------------------------------------------

struct FixtureCase {
    const char* file;
    Fields expect;
};

void PrintTo(const FixtureCase& c, std::ostream* os) {
    *os << c.file;
}

class ProbeFixtures : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(ProbeFixtures, Read) {
    const FixtureCase& c = GetParam();
    const FakeSource source(
        FakeSource::read(test::test_data_dir() + u"/probe/"_s + QString::fromUtf8(c.file)));
    const auto result = fake_engine().probe(source.path());
    ASSERT_TRUE(result.has_value()) << error_of(result);
    expect_fields(*result, c.expect);
}

INSTANTIATE_TEST_SUITE_P(
    Documents, ProbeFixtures,
    ::testing::Values(
        // A transport stream whose first video and audio streams have codecs ffprobe does not
        // know: the named ones after them fill the record.
        FixtureCase{"unknown_codec_then_h264.json", Fields{.duration = 12.345,
                                                           .format_bitrate = 9123456,
                                                           .width = 1920,
                                                           .height = 1080,
                                                           .fps = 30000.0 / 1001.0,
                                                           .video_bitrate = 8000000,
                                                           .video_codec = u"h264"_s,
                                                           .audio_codec = u"ac3"_s,
                                                           .has_audio = true}},
        // A screen recording with no average rate and, as Matroska does, no stream bit rate.
        FixtureCase{"avg_rate_unknown.json", Fields{.duration = 4.0,
                                                    .format_bitrate = 824690,
                                                    .width = 1280,
                                                    .height = 720,
                                                    .video_codec = u"vp9"_s,
                                                    .audio_codec = u"opus"_s,
                                                    .has_audio = true}}),
    [](const auto& info) {
        std::string name = info.param.file;
        return name.substr(0, name.find('.'));
    });

// ---- Output that is not a probe document ------------------------------------------------------

TEST(ProbeFakeOutput, NotAnObjectFails) {
    struct Case {
        const char* name;
        QByteArray output;
    };
    const Case cases[] = {
        {"not_json", "Invalid data found when processing input\n"},
        {"nothing", ""},
        {"trailing_text", "{}\nwarning: something\n"},
        {"truncated", R"({"format":{"duration":"1.0")"},
        {"top_level_array", "[]"},
        {"top_level_array_of_objects", R"([{"format":{}}])"},
        {"top_level_text", R"("streams")"},
        {"top_level_number", "42"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FakeSource source(c.output);
        const auto result = fake_engine().probe(source.path());
        EXPECT_FALSE(result.has_value());
        EXPECT_NE(error_of(result).find("JSON"), std::string::npos) << error_of(result);
    }
}

TEST(ProbeFakeOutput, InvalidUtf8IsReplacedNotFatal) {
    // A raw 0xFF inside a string, as an ffprobe that passes tag bytes through prints them.
    const FakeSource source(R"({"format":{"duration":"3.5","tags":{"title":"Caf)"
                            "\xC3\xA9 \xFF"
                            R"(!"}},"streams":[{"codec_type":"video","codec_name":"h264"}]})");
    const auto result = fake_engine().probe(source.path());
    ASSERT_TRUE(result.has_value()) << error_of(result);
    EXPECT_EQ(result->title, u"Caf\u00E9 \uFFFD!"_s);
    EXPECT_DOUBLE_EQ(result->duration, 3.5);
    EXPECT_EQ(result->video_codec, u"h264"_s);
}

// ---- The child process ------------------------------------------------------------------------

TEST(ProbeFakeProcess, ExactArgumentsAndNoInput) {
    const FakeSource source("{}");
    FakeSource::write(source.sibling(u".args"_s), {});
    FakeSource::write(source.sibling(u".stdin"_s), {});
    ASSERT_TRUE(fake_engine().probe(source.path()).has_value());
    const QStringList expected{u"-v"_s,
                               u"error"_s,
                               u"-print_format"_s,
                               u"json"_s,
                               u"-show_format"_s,
                               u"-show_streams"_s,
                               QDir::toNativeSeparators(source.path())};
    EXPECT_EQ(QString::fromUtf8(FakeSource::read(source.sibling(u".args"_s)))
                  .split(u'\n', Qt::SkipEmptyParts),
              expected);
    EXPECT_EQ(FakeSource::read(source.sibling(u".stdin"_s)), "0");
}

TEST(ProbeFakeProcess, NonZeroExitFailsEvenWithGoodOutput) {
    for (const char* status : {"1", "2", "255"}) {
        SCOPED_TRACE(status);
        const FakeSource source("{}");
        source.exit_with(status);
        const auto result = fake_engine().probe(source.path());
        ASSERT_FALSE(result.has_value());
        const std::string error = error_of(result);
        EXPECT_EQ(error.rfind(std::string("ffprobe gagal (code ") + status + ")", 0), 0u) << error;
        // The reason is ffprobe's own, not our command line.
        EXPECT_EQ(error.find("-show_streams"), std::string::npos) << error;
    }
}

TEST(ProbeFakeProcess, StderrIsTheReasonAndNeverMixesWithTheJson) {
    // ffprobe may warn on stderr while it prints good JSON: the probe still reads it.
    const FakeSource good(R"({"format": {"duration": "2.5"}, "streams": [)"
                          R"({"codec_type": "video", "codec_name": "h264", "width": 64}]})");
    FakeSource::write(good.sibling(u".stderr"_s),
                      "[mov,mp4 @ 0x1] stream 1, missing mandatory "
                      "atoms, broken header\n{\"x\": 1}\n");
    const auto read = fake_engine().probe(good.path());
    ASSERT_TRUE(read.has_value()) << error_of(read);
    EXPECT_DOUBLE_EQ(read->duration, 2.5);
    EXPECT_EQ(read->width, 64);
    EXPECT_TRUE(read->has_video);

    // On failure the box shows ffprobe's reason after our first line, with a hint in Indonesian.
    const FakeSource bad("{}");
    bad.exit_with("1");
    FakeSource::write(bad.sibling(u".stderr"_s),
                      "x.mp4: Invalid data found when processing "
                      "input\n");
    const std::string error = error_of(fake_engine().probe(bad.path()));
    EXPECT_EQ(error,
              "ffprobe gagal (code 1)\nFile sumber rusak atau tidak lengkap.\n\n"
              "x.mp4: Invalid data found when processing input");
}

// However much ffprobe writes, the probe holds a bounded part: output up to the cap is read, one
// byte more fails; of its complaints only the start is kept, which names the cause.
TEST(ProbeFakeProcess, AFloodingFfprobeIsReadWithinBounds) {
    // Valid JSON of exactly `size` bytes, the length in a tag.
    const auto json_of_size = [](qsizetype size) -> QByteArray {
        const QByteArray head = R"({"format":{"duration":"2.5","tags":{"comment":")";
        const QByteArray tail = R"("}},"streams":[{"codec_type":"video","width":64}]})";
        return head + QByteArray(size - head.size() - tail.size(), 'x') + tail;
    };
    const FakeSource within(json_of_size(MAX_PROBE_OUTPUT_BYTES));
    const auto read = fake_engine().probe(within.path());
    ASSERT_TRUE(read.has_value()) << error_of(read);
    EXPECT_EQ(read->width, 64);

    const FakeSource over(json_of_size(MAX_PROBE_OUTPUT_BYTES + 1));
    EXPECT_EQ(error_of(fake_engine().probe(over.path())),
              "Keluaran ffprobe terlalu besar (lebih dari 4 MB), pembacaan dihentikan.");

    const FakeSource talkative("{}");
    talkative.exit_with("1");
    FakeSource::write(talkative.sibling(u".stderr"_s),
                      "x.mp4: Invalid data found when processing input\n" +
                          QByteArray(8 * 1024 * 1024, 'y') + "\nkata terakhir\n");
    const std::string error = error_of(fake_engine().probe(talkative.path()));
    // Windows writes the fake's line end as CR LF: only what is on either side of it is compared.
    EXPECT_EQ(error.rfind("ffprobe gagal (code 1)\nFile sumber rusak atau tidak lengkap.\n\n"
                          "x.mp4: Invalid data found when processing input",
                          0),
              0u)
        << error.substr(0, 200);
    EXPECT_NE(error.find("yyy"), std::string::npos);
    EXPECT_LT(error.size(), 4096u + 100u) << "more than the start of the complaints was kept";
    EXPECT_EQ(error.find("kata terakhir"), std::string::npos);
}

TEST(ProbeFakeProcess, SourceThatNeverAnswersTimesOut) {
    const FakeSource source("{}");
    FakeSource::write(source.sibling(u".hang"_s), {});
    const auto result = fake_engine().probe(source.path(), 700);
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(error_of(result).find("tidak merespons"), std::string::npos) << error_of(result);
}

TEST(ProbeFakeProcess, CrashFails) {
    const FakeSource source("{}");
    source.exit_with("abort");
    const auto result = fake_engine().probe(source.path());
    ASSERT_FALSE(result.has_value());
#ifdef Q_OS_WIN
    // There abort() is no crash: the process ends normally with status 3.
    const char* const expected = "ffprobe gagal (code 3)";
#else
    const char* const expected = "berhenti tidak normal";
#endif
    EXPECT_NE(error_of(result).find(expected), std::string::npos) << error_of(result);
}

TEST(ProbeFakeProcess, ToolThatCannotStartFails) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString not_executable = dir.filePath(u"ffprobe-text"_s);
    FakeSource::write(not_executable, "just text\n");
    const QString cases[] = {dir.filePath(u"missing-ffprobe"_s), dir.path(), not_executable};
    const FakeSource source("{}");
    for (const QString& tool : cases) {
        SCOPED_TRACE(tool.toStdString());
        const auto result = FfmpegEngine(std::nullopt, tool).probe(source.path());
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(error_of(result).rfind("ffprobe tidak bisa dijalankan:\n" +
                                             QDir::toNativeSeparators(tool).toStdString(),
                                         0),
                  0u)
            << error_of(result);
    }
}

// ---- The real ffprobe on generated clips ------------------------------------------------------

struct RealCase {
    const char* name;
    const char* file;
    test::ClipSpec recipe;
    Fields expect;  // duration and bit rates are checked loosely
    bool expect_video_bitrate;
    const char* preset;
};

void PrintTo(const RealCase& c, std::ostream* os) {
    *os << c.file;
}

class ProbeRealFfprobe : public ::testing::TestWithParam<RealCase> {};

const QString CAFE_TOKYO = u"Jalan-jalan ke Caf\u00E9 \u2014 \u6771\u4EAC"_s;

TEST_P(ProbeRealFfprobe, ReadsClip) {
    const RealCase& c = GetParam();
    const QString clip = test::make_clip(QString::fromUtf8(c.file), c.recipe);
    ASSERT_FALSE(clip.isEmpty());
    const auto result = real_engine().probe(clip);
    ASSERT_TRUE(result.has_value()) << error_of(result);
    const Probe& p = *result;
    Fields f = c.expect;
    f.duration = p.duration;
    f.format_bitrate = p.format_bitrate;
    f.video_bitrate = p.video_bitrate;
    expect_fields(p, f);
    EXPECT_NEAR(p.duration, c.recipe.seconds, 0.1);
    EXPECT_GT(p.format_bitrate, 0);
    EXPECT_EQ(p.video_bitrate > 0, c.expect_video_bitrate) << p.video_bitrate;
    EXPECT_EQ(p.suggested_preset(), QString::fromUtf8(c.preset));
    EXPECT_EQ(p.title, c.recipe.title);
}

INSTANTIATE_TEST_SUITE_P(
    Clips, ProbeRealFfprobe,
    ::testing::Values(RealCase{"h264_1080p_with_audio",
                               "landscape 1080p.mp4",
                               {.width = 1920, .height = 1080, .title = CAFE_TOKYO},
                               Fields{.width = 1920,
                                      .height = 1080,
                                      .fps = 25,
                                      .video_codec = u"h264"_s,
                                      .audio_codec = u"aac"_s,
                                      .has_audio = true},
                               true,
                               "1080"},
                      RealCase{
                          "720p_without_audio",
                          "silent.mp4",
                          {.width = 1280, .height = 720, .audio = false},
                          Fields{.width = 1280, .height = 720, .fps = 25, .video_codec = u"h264"_s},
                          true,
                          "720"},
                      RealCase{"portrait_1080x1920",
                               "portrait.mp4",
                               {.width = 1080, .height = 1920, .fps = 30},
                               Fields{.width = 1080,
                                      .height = 1920,
                                      .fps = 30,
                                      .video_codec = u"h264"_s,
                                      .audio_codec = u"aac"_s,
                                      .has_audio = true},
                               true,
                               "1080"},
                      RealCase{"audio_only",
                               "tone.m4a",
                               {.video = false},
                               Fields{.audio_codec = u"aac"_s, .has_audio = true},
                               false,
                               "720"},
                      // Matroska keeps no per-stream bit rate: a missing member reads as 0.
                      RealCase{"mpeg4_in_matroska",
                               "clip.mkv",
                               {.width = 640, .height = 360, .video_codec = u"mpeg4"_s},
                               Fields{.width = 640,
                                      .height = 360,
                                      .fps = 25,
                                      .video_codec = u"mpeg4"_s,
                                      .audio_codec = u"aac"_s,
                                      .has_audio = true},
                               false,
                               "720"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProbeRealFfprobeEdges, FileWithoutStreams) {
    // An FFmpeg metadata file: a container ffprobe accepts that holds no stream at all.
    test::ClipSpec clip_recipe;
    clip_recipe.video = false;
    clip_recipe.title = u"tanpa stream"_s;
    clip_recipe.extra_output_args = {u"-vn"_s, u"-an"_s, u"-f"_s, u"ffmetadata"_s};
    const QString file = test::make_clip(u"nostreams.ffmeta"_s, clip_recipe);
    ASSERT_FALSE(file.isEmpty());
    const auto result = real_engine().probe(file);
    ASSERT_TRUE(result.has_value()) << error_of(result);
    expect_fields(*result, Fields{});
    EXPECT_EQ(result->suggested_preset(), u"720"_s);
    EXPECT_EQ(result->title, u"tanpa stream"_s);
}

TEST(ProbeRealFfprobeEdges, TitleWithInvalidByte) {
    // The title goes in through a metadata file, the one way to hand ffmpeg a raw 0xFF. Debian's
    // ffprobe already replaces it; either way the probe must succeed with U+FFFD in its place.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString meta = dir.filePath(u"meta.txt"_s);
    FakeSource::write(meta, ";FFMETADATA1\ntitle=" + CAFE_TOKYO.toUtf8() + " \xFF\n");
    const QString clip = dir.filePath(u"judul.mp4"_s);
    const auto made = test::run_program(
        test::real_ffmpeg(),
        {u"-hide_banner"_s, u"-loglevel"_s, u"error"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
         u"testsrc2=size=64x48:rate=10:duration=0.5"_s, u"-i"_s, meta, u"-map"_s, u"0"_s,
         u"-map_metadata"_s, u"1"_s, u"-c:v"_s, u"libx264"_s, u"-preset"_s, u"ultrafast"_s, clip});
    ASSERT_EQ(made.exit_code, 0) << made.output.toStdString();
    const auto result = real_engine().probe(clip);
    ASSERT_TRUE(result.has_value()) << error_of(result);
    EXPECT_EQ(result->title, CAFE_TOKYO + u" \uFFFD"_s);
    EXPECT_EQ(result->width, 64);
}

TEST(ProbeRealFfprobeEdges, PictureOfAPlainRecording) {
    const auto av = real_engine().probe(test::make_clip(u"probe-av.mp4"_s, {}));
    ASSERT_TRUE(av.has_value()) << error_of(av);
    EXPECT_EQ(av->video_stream, 0);
    EXPECT_EQ(av->audio_stream, 1);
    EXPECT_EQ(av->pix_fmt.toStdString(), "yuv420p");
    EXPECT_EQ(av->field_order.toStdString(), "progressive");
    EXPECT_EQ(av->sar_num, 1);
    EXPECT_EQ(av->sar_den, 1);
    // x264 writes no colour description unless told to: ffprobe then prints none.
    EXPECT_EQ(av->color_space.toStdString(), "");
    EXPECT_EQ(av->color_transfer.toStdString(), "");

    const auto sound = real_engine().probe(test::make_clip(u"probe-audio.m4a"_s, {.video = false}));
    ASSERT_TRUE(sound.has_value()) << error_of(sound);
    EXPECT_EQ(sound->video_stream, -1);
    EXPECT_EQ(sound->audio_stream, 0);
}

TEST(ProbeRealFfprobeEdges, MissingSourceFails) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto result = real_engine().probe(dir.filePath(u"tidak ada.mp4"_s));
    ASSERT_FALSE(result.has_value());
    // ffprobe's own words ("No such file or directory") after our first line.
    EXPECT_EQ(error_of(result).rfind("ffprobe gagal (code 1)\n", 0), 0u) << error_of(result);
    EXPECT_NE(error_of(result).find("No such file or directory"), std::string::npos)
        << error_of(result);
}

// An audio file with one still picture flagged as attached, the way players store cover art.
QString make_with_cover(const QTemporaryDir& dir, const QString& name, const QStringList& extra) {
    const QString file = dir.filePath(name);
    const auto made =
        test::run_program(test::real_ffmpeg(), QStringList{u"-hide_banner"_s,
                                                           u"-loglevel"_s,
                                                           u"error"_s,
                                                           u"-f"_s,
                                                           u"lavfi"_s,
                                                           u"-i"_s,
                                                           u"sine=duration=1"_s,
                                                           u"-f"_s,
                                                           u"lavfi"_s,
                                                           u"-i"_s,
                                                           u"color=size=64x64:duration=0.1"_s,
                                                           u"-map"_s,
                                                           u"0"_s,
                                                           u"-map"_s,
                                                           u"1"_s,
                                                           u"-frames:v"_s,
                                                           u"1"_s,
                                                           u"-c:v"_s,
                                                           u"mjpeg"_s,
                                                           u"-disposition:v:0"_s,
                                                           u"attached_pic"_s} +
                                                   extra + QStringList{file});
    EXPECT_EQ(made.exit_code, 0) << made.output.toStdString();
    return file;
}

// The Windows build's FFmpeg reads MP3 but has no MP3 encoder or muxer; there only the MP4 cover
// can be made.
bool ffmpeg_writes_mp3() {
    const auto encoders =
        test::run_program(test::real_ffmpeg(), {u"-hide_banner"_s, u"-encoders"_s});
    const auto muxers = test::run_program(test::real_ffmpeg(), {u"-hide_banner"_s, u"-muxers"_s});
    return encoders.output.contains(" libmp3lame ") && muxers.output.contains(" mp3 ");
}

TEST(ProbeRealFfprobeEdges, VideoPresenceIgnoresCoverArt) {
    // Only a real picture stream makes a convertible source; an audio file's cover art is one
    // still picture flagged as attached.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        const char* name;
        QString file;
        bool has_video;
    };
    std::vector<Case> cases = {
        {"video and audio", test::make_clip(u"probe-av.mp4"_s, {}), true},
        {"audio only", test::make_clip(u"probe-audio.m4a"_s, {.video = false}), false},
        {"MP4 audio with cover art", make_with_cover(dir, u"lagu.m4a"_s, {u"-c:a"_s, u"aac"_s}),
         false},
    };
    if (ffmpeg_writes_mp3()) {
        cases.push_back({"MP3 with cover art",
                         make_with_cover(dir, u"lagu.mp3"_s, {u"-id3v2_version"_s, u"3"_s}),
                         false});
    }
    ASSERT_FALSE(HasFailure());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = real_engine().probe(c.file);
        ASSERT_TRUE(result.has_value()) << error_of(result);
        EXPECT_EQ(result->has_video, c.has_video);
        EXPECT_TRUE(result->has_audio);
        // A cover's size and codec are not the source's picture.
        if (!c.has_video) {
            EXPECT_EQ(result->width, 0);
            EXPECT_EQ(result->video_codec.toStdString(), "");
            EXPECT_EQ(result->video_stream, -1);
        }
    }
}

TEST(ProbeRealFfprobeEdges, DamagedSourceSaysWhyInIndonesian) {
    // Without its index at the front, the first 30 % of an MP4 is unreadable.
    const QString clip = test::make_clip(u"probe-moov-last.mp4"_s, {.seconds = 2.0});
    QFile whole(clip);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString cut = dir.filePath(u"potong.mp4"_s);
    FakeSource::write(cut, bytes.left(bytes.size() * 3 / 10));
    const std::string error = error_of(real_engine().probe(cut));
    EXPECT_EQ(error.rfind("ffprobe gagal (code 1)\nFile sumber rusak atau tidak lengkap.\n\n", 0),
              0u)
        << error;
    EXPECT_NE(error.find("moov atom not found"), std::string::npos) << error;
}

#ifdef Q_OS_UNIX
TEST(ProbeRealFfprobeEdges, FifoSourceTimesOutInsteadOfHanging) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fifo = dir.filePath(u"rekaman.mp4"_s);
    ASSERT_EQ(test::run_program(u"mkfifo"_s, {fifo}).exit_code, 0);
    const auto result = real_engine().probe(fifo, 1000);
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(error_of(result).find("File tidak merespons dalam 1 detik"), std::string::npos)
        << error_of(result);
}
#endif

#ifdef Q_OS_LINUX
// A probe held by a source that never answers ends on the caller's cancel, set before the call or
// while ffprobe waits, as a cancel (no message for the user) and with no ffprobe left behind.
TEST(ProbeRealFfprobeEdges, CancelEndsAProbeOfAFifo) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fifo = dir.filePath(u"tidak_menjawab.mp4"_s);
    ASSERT_EQ(test::run_program(u"mkfifo"_s, {fifo}).exit_code, 0);
    for (const bool before : {true, false}) {
        SCOPED_TRACE(before ? "cancelled before the call" : "cancelled while ffprobe waits");
        CancelFlag cancel;
        if (before) {
            cancel.set();
        }
        std::atomic<bool> seen{false};
        // Sets the flag once ffprobe is there; a probe that ends first has failed anyway.
        std::thread stopper([&] {
            while (!before && !cancel.is_set()) {
                if (test::process_mentioning(fifo) != 0) {
                    seen = true;
                    cancel.set();
                }
                QThread::msleep(10);
            }
        });
        // A time-out far beyond the cancel's tenth of a second: only the cancel ends it.
        const auto result = real_engine().probe(fifo, 60000, &cancel);
        cancel.set();
        stopper.join();
        ASSERT_FALSE(result.has_value());
        EXPECT_TRUE(result.error().cancelled()) << error_of(result);
        EXPECT_EQ(seen.load(), !before);
        EXPECT_EQ(test::process_mentioning(fifo), 0) << "ffprobe outlived the probe";
    }
}
#endif

// ---- Pure helpers -----------------------------------------------------------------------------

TEST(ParseFps, Table) {
    struct Case {
        const char16_t* raw;
        double expected;
    };
    const Case cases[] = {
        {u"30000/1001", 30000.0 / 1001.0},
        {u"24000/1001 ", 24000.0 / 1001.0},
        {u"25/1", 25.0},
        {u"50 / 2", 25.0},
        {u"0/0", 0.0},
        {u"N/A", 0.0},
        {u"", 0.0},
        {u"30", 30.0},
        {u"29.97", 29.97},
        {u" 24 ", 24.0},
        {u"abc", 0.0},
        {u"1/0", 0.0},
        {u"0/1", 0.0},
        {u"30/abc", 0.0},
        {u"abc/1", 0.0},
        {u"/", 0.0},
        {u"1/2/3", 0.0},
        {u"inf", 0.0},
        {u"1e308/1e-308", 0.0},
    };
    for (const Case& c : cases) {
        const QString raw = QString::fromUtf16(c.raw);
        EXPECT_DOUBLE_EQ(FfmpegEngine::_parse_fps(raw), c.expected)
            << '"' << raw.toStdString() << '"';
    }
}

TEST(ProbeSteadixResult, TheEncoderTagNamesSteadix) {
    struct Case {
        const char16_t* encoder;
        bool ours;
    };
    const Case cases[] = {
        {u"Steadix 1.0.0", true},    {u"Steadix 2.10.3-rc1", true},
        {u"Steadix", true},          {u"Steadix ", false},
        {u"SteadixPro 1.0", false},  {u"steadix 1.0.0", false},
        {u" Steadix 1.0.0", false},  {u"Lavf59.27.100", false},
        {u"HandBrake 1.6.1", false}, {u"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(steadix::is_steadix_encoder(QStringView(c.encoder)), c.ours)
            << '"' << QString::fromUtf16(c.encoder).toStdString() << '"';
    }
    EXPECT_TRUE(steadix::is_steadix_encoder(steadix::steadix_encoder_tag()));
    EXPECT_TRUE(steadix::steadix_encoder_tag().startsWith(u"Steadix "_s));
}

TEST(ProbeSteadixResult, ReadFromTheContainersTagsAndNeverFailing) {
    struct Case {
        const char* name;
        QByteArray tags;  // the "tags" member of "format"
        bool ours;
    };
    const Case cases[] = {
        {"an MP4 of ours", R"({"major_brand":"isom","encoder":"Steadix 1.0.0"})", true},
        {"capitals, as Matroska writes them", R"({"ENCODER":"Steadix 1.0.0"})", true},
        {"another muxer's", R"({"encoder":"Lavf59.27.100"})", false},
        {"the name elsewhere", R"({"comment":"Steadix 1.0.0","title":"Steadix 1.0.0"})", false},
        {"no tags", "{}", false},
        {"tags not an object", R"("Steadix 1.0.0")", false},
        {"an encoder that is no text", R"({"encoder":1})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto p = steadix::parse_probe_json(
            u"x.mp4"_s, R"({"format":{"duration":"2.0","tags":)" + c.tags + "}}");
        ASSERT_TRUE(p.has_value()) << p.error().toStdString();
        EXPECT_EQ(p->steadix_result, c.ours);
        EXPECT_DOUBLE_EQ(p->duration, 2.0);
    }
    // A stream's own encoder tag is the codec's, not the file's writer.
    const auto stream = steadix::parse_probe_json(
        u"x.mp4"_s,
        R"({"streams":[{"codec_type":"video","codec_name":"h264","tags":{"encoder":"Steadix"}}]})");
    ASSERT_TRUE(stream.has_value()) << stream.error().toStdString();
    EXPECT_FALSE(stream->steadix_result);
}

TEST(ProbeDerived, Is1080OrHigher) {
    struct Case {
        int width;
        int height;
        bool expected;
    };
    const Case cases[] = {
        {1920, 1080, true}, {1080, 1920, true},  {1920, 800, true},   {1440, 1080, true},
        {3840, 2160, true}, {1280, 720, false},  {1072, 1900, false}, {1919, 1079, false},
        {0, 0, false},      {1079, 1919, false},
    };
    for (const Case& c : cases) {
        Probe p;
        p.width = c.width;
        p.height = c.height;
        EXPECT_EQ(p.is_1080_or_higher(), c.expected) << c.width << 'x' << c.height;
        EXPECT_EQ(p.suggested_preset(), c.expected ? u"1080"_s : u"720"_s)
            << c.width << 'x' << c.height;
    }
}

TEST(Presets, LookUpByKey) {
    struct Case {
        const char16_t* key;
        const char16_t* expected_key;
    };
    const Case cases[] = {{u"720", u"720"}, {u"1080", u"1080"}, {u"480", u"720"}, {u"", u"720"}};
    for (const Case& c : cases) {
        const steadix::Preset& p = steadix::preset_for(QString::fromUtf16(c.key));
        EXPECT_EQ(QStringView(p.key), QStringView(c.expected_key));
    }
    const steadix::Preset& hd = steadix::preset_for(u"1080"_s);
    EXPECT_EQ(QString::fromUtf16(hd.label), u"1080 \u00B7 6500 \u00B7 30fps"_s);
    EXPECT_EQ(hd.bitrate_k, 6500);
    EXPECT_EQ(hd.width, 1920);
    EXPECT_EQ(hd.height, 1080);
    const steadix::Preset& sd = steadix::preset_for(u"720"_s);
    EXPECT_EQ(QString::fromUtf16(sd.label), u"720 \u00B7 2500 \u00B7 30fps"_s);
    EXPECT_EQ(sd.bitrate_k, 2500);
    EXPECT_EQ(sd.width, 1280);
    EXPECT_EQ(sd.height, 720);
}

}  // namespace
