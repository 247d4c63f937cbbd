// The stable names scripts read beside the Indonesian texts: one per rule of the verdict, one
// per warning of a saved file, one per kind of failure, each given by the code that gives the
// text, and each named in the README.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>

#include "export_pipeline.h"
#include "failure_reason.h"
#include "ffmpeg_engine.h"
#include "source_list.h"
#include "stream_verdict.h"
#include "test_media.h"

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;
using namespace steadix;
namespace test = steadix::test;

namespace {

const StreamExpectations EXPECT_720{1280, 720, 30, 2500, 2.0, true};

// A 6-second 720p30 result as the recipe makes it: nothing wrong.
StreamReport good_report() {
    StreamReport r;
    r.has_video = true;
    r.video_codec = u"h264"_s;
    r.width = 1280;
    r.height = 720;
    r.frame_rate = u"30/1"_s;
    r.video_packets = 180;
    r.video_duration_s = 6.0;
    r.avg_video_kbps = 2500.0;
    r.min_window_kbps = 2400.0;
    r.max_window_kbps = 2700.0;
    r.min_frame_step_s = 1.0 / 30;
    r.max_frame_step_s = 1.0 / 30;
    r.keyframe_times = {0.0, 2.0, 4.0};
    r.first_frame_is_keyframe = true;
    r.video_end_s = 6.0;
    r.color_primaries = r.color_transfer = r.color_space = u"bt709"_s;
    r.color_range = u"tv"_s;
    r.sample_aspect_ratio = u"1:1"_s;
    r.field_order = u"progressive"_s;
    r.has_audio = true;
    r.audio_codec = u"aac"_s;
    r.sample_rate = 44100;
    r.channels = 2;
    r.audio_peak_db = -12.0;
    r.index = IndexPlace::Front;
    return r;
}

// The README's paragraph on `problems`, one line.
QString readme_problems() {
    QFile readme(QStringLiteral(STEADIX_TEST_DATA_DIR "/../../README.md"));
    EXPECT_TRUE(readme.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString text = QString::fromUtf8(readme.readAll()).simplified();
    const qsizetype from = text.indexOf(u"- `problems`:"_s);
    EXPECT_GE(from, 0) << "the README says nothing of `problems`";
    return text.mid(from, text.indexOf(u"- `report`:"_s, from) - from);
}

std::string str(const QString& s) {
    return s.toStdString();
}

}  // namespace

// Every rule the verdict judges by gives its own name, beside its own text; a name is the
// kind's when the kind has one rule.
TEST(ProblemCodes, EachRuleOfTheVerdictHasItsName) {
    ASSERT_TRUE(judge_stream(good_report(), EXPECT_720).ready);
    struct Case {
        const char* code;
        std::function<void(StreamReport&)> change;
        StreamProblem kind;
    };
    using P = StreamProblem;
    const Case cases[] = {
        {"no_video", [](StreamReport& r) { r.has_video = false; }, P::NoVideo},
        {"codec", [](StreamReport& r) { r.video_codec = u"hevc"_s; }, P::Codec},
        {"size", [](StreamReport& r) { r.height = 718; }, P::Size},
        {"frame_rate",
         [](StreamReport& r) {
             r.frame_rate = u"25/1"_s;
             r.min_frame_step_s = r.max_frame_step_s = 0.04;
         },
         P::FrameRate},
        {"frame_spacing", [](StreamReport& r) { r.max_frame_step_s = 0.1; }, P::FrameSpacing},
        {"keyframes_none", [](StreamReport& r) { r.keyframe_times.clear(); }, P::Keyframes},
        {"keyframes_first_frame", [](StreamReport& r) { r.first_frame_is_keyframe = false; },
         P::Keyframes},
        {"keyframes_spacing",
         [](StreamReport& r) {
             r.keyframe_times = {0.0, 3.0};
         },
         P::Keyframes},
        {"keyframes_irregular",
         [](StreamReport& r) {
             r.keyframe_times = {0.0, 2.0, 5.0};
         },
         P::Keyframes},
        {"bit_rate", [](StreamReport& r) { r.avg_video_kbps = 2000.0; }, P::BitRate},
        {"bit_rate_peak", [](StreamReport& r) { r.max_window_kbps = 4000.0; }, P::BitRatePeak},
        {"colour", [](StreamReport& r) { r.color_range = u"pc"_s; }, P::Colour},
        {"pixel_aspect", [](StreamReport& r) { r.sample_aspect_ratio = u"4:3"_s; }, P::PixelAspect},
        {"interlaced", [](StreamReport& r) { r.field_order = u"tt"_s; }, P::Interlaced},
        {"audio_missing", [](StreamReport& r) { r.has_audio = false; }, P::Audio},
        {"audio_format", [](StreamReport& r) { r.sample_rate = 48000; }, P::Audio},
        {"silence", [](StreamReport& r) { r.audio_peak_db = -91.0; }, P::Silence},
        {"index_at_end", [](StreamReport& r) { r.index = IndexPlace::Back; }, P::Index},
        {"index_missing", [](StreamReport& r) { r.index = IndexPlace::Unknown; }, P::Index},
    };
    const QString readme = readme_problems();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        StreamReport report = good_report();
        c.change(report);
        const StreamVerdict verdict = judge_stream(report, EXPECT_720);
        ASSERT_EQ(verdict.issues.size(), 1u) << str(verdict.text);
        EXPECT_EQ(verdict.issues[0].code, QString::fromLatin1(c.code)) << str(verdict.text);
        EXPECT_EQ(verdict.issues[0].problem, c.kind);
        EXPECT_TRUE(readme.contains(u'`' + verdict.issues[0].code + u'`')) << str(readme);
    }
}

// A saved file's warnings in the order first_problem takes them, so the first name is the
// reason's.
TEST(ProblemCodes, ASavedFileNamesEveryWarningTheReasonFirst) {
    StreamReport off = good_report();
    off.avg_video_kbps = 2000.0;
    off.index = IndexPlace::Back;
    const StreamVerdict verdict = judge_stream(off, EXPECT_720);
    CheckError unfinished;
    unfinished.text = u"Keluaran ffprobe tidak bisa dibaca"_s;
    const QString readme = readme_problems();

    struct Case {
        const char* name;
        DoneMsg done;
        QStringList codes;
    };
    const Case cases[] = {
        {"ready", {.path = u"a.mp4"_s, .verdict = judge_stream(good_report(), EXPECT_720)}, {}},
        {"checked by size only", {.path = u"a.mp4"_s}, {}},
        {"not stream-ready",
         {.path = u"a.mp4"_s, .verdict = verdict},
         {u"bit_rate"_s, u"index_at_end"_s}},
        {"cut short and not ready",
         {.path = u"a.mp4"_s, .short_duration = 3.2, .verdict = verdict},
         {u"cut_short"_s, u"bit_rate"_s, u"index_at_end"_s}},
        {"unverified", {.path = u"a.mp4"_s, .unverified = unfinished}, {u"unverified"_s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(problem_codes(c.done), c.codes);
        EXPECT_EQ(outcome_of(WorkerMessage(c.done)) == ExportOutcome::Ready, c.codes.isEmpty());
        for (const QString& code : c.codes) {
            EXPECT_TRUE(readme.contains(u'`' + code + u'`')) << str(code);
        }
    }
}

// Each failure as the step that fails makes it, and its name: the cause when a hint names it,
// else the step.
TEST(ProblemCodes, EachKindOfFailureHasItsName) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const FfmpegEngine engine(test::real_ffmpeg(), test::real_ffprobe());
    ASSERT_TRUE(engine.ready());
    const QString clip = test::make_clip(u"codes-small.mp4"_s, {.seconds = 1.0});
    ASSERT_FALSE(clip.isEmpty());
    const auto probed = engine.probe(clip);
    ASSERT_TRUE(probed.has_value());
    const QString junk = dir.filePath(u"rusak.mp4"_s);
    test::write_junk(junk);
    const QString empty_folder = dir.filePath(u"kosong"_s);
    ASSERT_TRUE(QDir().mkpath(empty_folder));
    const QString a_file = dir.filePath(u"berkas"_s);
    {
        QFile file(a_file);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const auto plan_failure = [&](ExportChoices choices, QString folder, QString name,
                                  const FfmpegEngine& with) {
        const auto plan = plan_export(with, {*probed, choices, folder, name});
        return plan ? QString() : plan.error();
    };
    const auto listed_failure = [](const QString& path) {
        const std::vector<ListedSource> listed = list_named({path});
        return listed.empty() ? QString() : listed.front().error;
    };

    struct Case {
        const char* code;
        std::function<QString()> failure;
    };
    const Case cases[] = {
        {"source_missing", [&] { return listed_failure(dir.filePath(u"hilang.mp4"_s)); }},
        {"folder_empty", [&] { return listed_failure(empty_folder); }},
        {"source_damaged",
         [&] {
             const auto probe = engine.probe(junk);
             return probe ? QString() : probe.error().text;
         }},
        {"source_too_small",
         [&] {
             return plan_failure({u"1080"_s, 2, true}, dir.path(), {}, engine);
         }},
        {"output_is_source",
         [&] {
             return plan_failure({u"720"_s, 2, true}, QFileInfo(clip).absolutePath(),
                                 QFileInfo(clip).completeBaseName(), engine);
         }},
        {"ffmpeg_missing",
         [&] {
             return plan_failure({u"720"_s, 2, true}, dir.path(), {},
                                 FfmpegEngine(std::nullopt, std::nullopt));
         }},
        {"output_folder_is_file",
         [&] {
             const auto plan = plan_export(engine, {*probed, {}, a_file + u"/hasil"_s});
             if (!plan) {
                 return plan.error();
             }
             const auto prepared = prepare_export(engine, *plan, false);
             return prepared ? QString() : prepared.error();
         }},
        // What ffmpeg says in its own words, under its status line.
        {"no_space",
         [] {
             return failure_text(u"FFmpeg gagal (code 1)"_s, u"Error: No space left on device"_s);
         }},
        {"not_writable",
         [] { return failure_text(u"FFmpeg gagal (code 1)"_s, u"out.mp4: Permission denied"_s); }},
        {"source_missing",
         [] {
             return failure_text(u"FFmpeg gagal (code 1)"_s, u"in.mp4: No such file"_s,
                                 QString::fromUtf16(HINT_SOURCE_GONE));
         }},
        {"ffmpeg_failed",
         [] { return failure_text(u"FFmpeg gagal (code 1)"_s, u"Conversion failed!"_s); }},
        {"ffmpeg_missing", [] { return start_failure_text(u"FFmpeg"_s, u"/x/ffmpeg"_s); }},
    };
    const QString readme = readme_problems();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const QString failure = c.failure();
        ASSERT_FALSE(failure.isEmpty()) << "the step did not fail";
        EXPECT_EQ(failure_code(failure), QString::fromLatin1(c.code)) << str(failure);
        EXPECT_TRUE(readme.contains(u'`' + QString::fromLatin1(c.code) + u'`'));
    }
    // Whatever else: a name still, never nothing.
    EXPECT_EQ(failure_code(u"Sesuatu yang baru."_s), u"failed"_s);
    EXPECT_EQ(failure_code(QString()), u"failed"_s);
#ifndef Q_OS_WIN
    // A name that is no UTF-8; a folder that cannot be read.
    const test::RemovedTree removed(dir.path());
    test::write_file_named(dir.path(), "caf\xe9.mp4", "x");
    const std::vector<ListedSource> listed = list_named({dir.path()});
    const auto not_utf8 = std::find_if(listed.begin(), listed.end(), [](const ListedSource& s) {
        return s.kind == ListedSource::Kind::NotUtf8;
    });
    ASSERT_NE(not_utf8, listed.end());
    EXPECT_EQ(failure_code(not_utf8->error), u"not_utf8"_s) << str(not_utf8->error);
    if (geteuid() == 0) {
        return;  // root reads any folder
    }
    const QString locked = dir.filePath(u"kunci"_s);
    ASSERT_TRUE(QDir().mkpath(locked));
    ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::Permissions()));
    const QString unreadable = listed_failure(locked);
    QFile::setPermissions(locked,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(failure_code(unreadable), u"folder_unreadable"_s) << str(unreadable);
#endif
}
