// One export from a read source and the user's choices to a finished, verified file, as every
// front end runs it.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <variant>

#ifdef Q_OS_LINUX
#include <unistd.h>
#endif
#include <vector>

#include "export_pipeline.h"
#include "failure_reason.h"
#include "real_engine.h"
#include "test_media.h"

using namespace steadix;
using namespace Qt::StringLiterals;

namespace {

using test::probed;
using test::real_engine;

QString clip_720() {
    return test::make_clip(u"pipeline_720.mp4"_s,
                           {.width = 1280, .height = 720, .seconds = 3.0, .fps = 30});
}

ExportRequest request_for(const Probe& source, const QString& folder, const QString& name = {}) {
    return {
        source, {u"720"_s, 2, true}, folder, name, QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7))};
}

void touch(const QString& path, const QByteArray& bytes = "earlier") {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

std::vector<WorkerMessage> run_to_end(const PreparedExport& prepared) {
    std::vector<WorkerMessage> messages;
    CancelFlag cancel;
    // Taken by reference and copied: GCC 12 at -O3 misjudges moving the message out of the
    // by-value argument as reading fields that were never set.
    run_export(prepared, cancel, [&](const WorkerMessage& m) { messages.push_back(m); });
    return messages;
}

}  // namespace

TEST(ExportPipeline, TurnsASourceIntoAVerifiedFileWithItsVerdict) {
    QTemporaryDir dir;
    const QString folder = dir.filePath(u"keluar/baru"_s);  // made on the way
    const auto plan =
        plan_export(real_engine(), request_for(probed(clip_720()), folder, u"hasil"_s));
    ASSERT_TRUE(plan.has_value()) << plan.error().toStdString();
    EXPECT_EQ(plan->final_path, QDir::toNativeSeparators(folder + u"/hasil.mp4"_s));
    EXPECT_FALSE(plan->existing.has_value());
    EXPECT_FALSE(QFileInfo::exists(folder)) << "planning must not touch the disk";

    const auto prepared = prepare_export(real_engine(), *plan, false);
    ASSERT_TRUE(prepared.has_value()) << prepared.error().toStdString();
    const QString temp = prepared->job.temp_path;
    EXPECT_TRUE(QFileInfo(temp).isFile()) << "the temporary name is reserved at once";
    EXPECT_TRUE(QFileInfo(temp).fileName().startsWith(u"hasil.part-"_s));
    EXPECT_EQ(prepared->job.cmd.last(), temp);

    const auto messages = run_to_end(*prepared);
    ASSERT_FALSE(messages.empty());
    const auto* done = std::get_if<DoneMsg>(&messages.back());
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->path, plan->final_path);
    ASSERT_TRUE(done->verdict.has_value()) << "the pipeline judges what it made";
    EXPECT_TRUE(done->verdict->ready) << done->verdict->text.toStdString();
    EXPECT_TRUE(done->verdict->text.startsWith(u"\u2713 Siap stream"_s));
    EXPECT_EQ(outcome_of(messages.back()), ExportOutcome::Ready);
    EXPECT_EQ(first_problem(*done, plan->source.duration), QString());
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{u"hasil.mp4"_s});
}

TEST(ExportPipeline, RefusesWhatCannotWorkWithTheReasonTheUserReads) {
    QTemporaryDir dir;
    const Probe small = probed(clip_720());
    const QString source_copy = dir.filePath(u"sumber.mp4"_s);
    ASSERT_TRUE(QFile::copy(clip_720(), source_copy));
    Probe own = small;
    own.path = source_copy;
    Probe cover_only = small;
    cover_only.has_video = false;

    struct Case {
        const char* name;
        FfmpegEngine engine;
        Probe source;
        ExportChoices choices;
        QString folder;
        QString typed;
        QString why;
    };
    const Case cases[] = {
        {"tools gone",
         FfmpegEngine(std::nullopt, std::nullopt),
         small,
         {},
         dir.path(),
         {},
         u"FFmpeg belum siap."_s},
        {"no video",
         real_engine(),
         cover_only,
         {},
         dir.path(),
         {},
         u"File ini tidak berisi video."_s},
        {"1080 for a 720 source",
         real_engine(),
         small,
         {u"1080"_s, 2, true},
         dir.path(),
         {},
         u"Preset 1080 hanya untuk sumber 1080p atau lebih besar (sumber ini 1280\u00D7720)."_s},
        {"unknown preset",
         real_engine(),
         small,
         {u"480"_s, 2, true},
         dir.path(),
         {},
         u"Preset tidak dikenal: 480 (pilih 720 atau 1080)."_s},
        {"keyframe 0",
         real_engine(),
         small,
         {u"720"_s, 0, true},
         dir.path(),
         {},
         u"Jarak keyframe 0 detik tidak bisa dipakai (pilih 1 sampai 4)."_s},
        {"keyframe 5",
         real_engine(),
         small,
         {u"720"_s, 5, true},
         dir.path(),
         {},
         u"Jarak keyframe 5 detik tidak bisa dipakai (pilih 1 sampai 4)."_s},
        {"the source itself",
         real_engine(),
         own,
         {},
         dir.path(),
         u"sumber.MP4 "_s,
         u"File output sama dengan file sumber.\nGanti nama atau folder output."_s},
    };
    const qint64 size_before = QFileInfo(source_copy).size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExportRequest request = request_for(c.source, c.folder, c.typed);
        request.choices = c.choices;
        const auto plan = plan_export(c.engine, request);
        ASSERT_FALSE(plan.has_value());
        EXPECT_EQ(plan.error(), c.why);
    }
    EXPECT_EQ(QFileInfo(source_copy).size(), size_before);
}

TEST(ExportPipeline, RefusesTheSourceThroughALinkedFolder) {
    QTemporaryDir dir;
    const QString source_copy = dir.filePath(u"sumber.mp4"_s);
    ASSERT_TRUE(QFile::copy(clip_720(), source_copy));
    Probe own = probed(clip_720());
    own.path = source_copy;
    // A folder linked to the source's (a junction on Windows): the same file by another road.
    const QString linked = dir.filePath(u"tautan"_s);
    const QString cannot = test::make_link(dir.path(), linked, test::LinkKind::FolderJunction);
    if (!cannot.isEmpty()) {
        GTEST_SKIP() << cannot.toStdString();
    }
    const qint64 size_before = QFileInfo(source_copy).size();
    const auto plan = plan_export(real_engine(), request_for(own, linked, u"sumber"_s));
    ASSERT_FALSE(plan.has_value());
    EXPECT_EQ(plan.error(),
              u"File output sama dengan file sumber.\nGanti nama atau folder output."_s);
    EXPECT_EQ(QFileInfo(source_copy).size(), size_before);
}

TEST(ExportPipeline, NamesTheFileAndTellsWhatAlreadyHasTheName) {
    QTemporaryDir dir;
    const Probe source = probed(clip_720());
    const FfmpegEngine engine = real_engine();

    // Nothing typed: the proposal, and the front end is told so it can show it.
    const auto proposed = plan_export(engine, request_for(source, dir.path()));
    ASSERT_TRUE(proposed.has_value());
    EXPECT_TRUE(proposed->proposed_name);
    EXPECT_EQ(proposed->name, u"pipeline_720_CBR_720_20260304_050607"_s);

    // A typed name is cleaned and made portable.
    const auto typed = plan_export(engine, request_for(source, dir.path(), u" a/b\tc.mp4 "_s));
    ASSERT_TRUE(typed.has_value());
    EXPECT_FALSE(typed->proposed_name);
    EXPECT_EQ(typed->name, u"a_b_c"_s);
    const auto device = plan_export(engine, request_for(source, dir.path(), u"COM1"_s));
    ASSERT_TRUE(device.has_value());
    EXPECT_EQ(device->name, u"COM1_"_s);

    // Names other files of the run have are not given twice, in any letter case where the
    // system ignores it.
    const QString first = QDir::toNativeSeparators(dir.filePath(u"sama.mp4"_s));
    const auto second = plan_export(engine, request_for(source, dir.path(), u"sama"_s), {first});
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->final_path, QDir::toNativeSeparators(dir.filePath(u"sama (2).mp4"_s)));
    const auto third = plan_export(engine, request_for(source, dir.path(), u"sama"_s),
                                   {first, second->final_path});
    ASSERT_TRUE(third.has_value());
    EXPECT_EQ(third->name, u"sama (3)"_s);

    // A file with the final name is named, as it is now, so only that one can be replaced.
    touch(dir.filePath(u"ada.mp4"_s));
    const auto existing = plan_export(engine, request_for(source, dir.path(), u"ada"_s));
    ASSERT_TRUE(existing.has_value());
    ASSERT_TRUE(existing->existing.has_value());
    EXPECT_EQ(existing->existing, file_identity(dir.filePath(u"ada.mp4"_s)));
    for (const bool agreed : {false, true}) {
        const auto prepared = prepare_export(engine, *existing, agreed);
        ASSERT_TRUE(prepared.has_value());
        EXPECT_EQ(prepared->job.replace_agreed.has_value(), agreed);
        QFile::remove(prepared->job.temp_path);
    }
}

TEST(ExportPipeline, ChoicesReachTheRecipeAndTheVerdict) {
    QTemporaryDir dir;
    const Probe source = probed(test::make_clip(
        u"pipeline_1080.mp4"_s, {.width = 1920, .height = 1080, .seconds = 1.0, .audio = true}));
    const Probe silent = probed(test::make_clip(
        u"pipeline_silent.mp4"_s, {.width = 1280, .height = 720, .seconds = 1.0, .audio = false}));
    struct Case {
        const char* name;
        Probe source;
        ExportChoices choices;
        int width;
        int bitrate_k;
        double keyframe_sec;
        bool audio;
    };
    const Case cases[] = {
        {"1080 with sound", source, {u"1080"_s, 4, true}, 1920, 6500, 4.0, true},
        {"720 without sound asked", source, {u"720"_s, 1, false}, 1280, 2500, 1.0, false},
        {"sound asked, none there", silent, {u"720"_s, 3, true}, 1280, 2500, 3.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExportRequest request = request_for(c.source, dir.path(), QString::fromUtf8(c.name));
        request.choices = c.choices;
        const auto plan = plan_export(real_engine(), request);
        ASSERT_TRUE(plan.has_value()) << plan.error().toStdString();
        EXPECT_EQ(plan->expect.width, c.width);
        EXPECT_EQ(plan->expect.bitrate_k, c.bitrate_k);
        EXPECT_EQ(plan->expect.keyframe_sec, c.keyframe_sec);
        EXPECT_EQ(plan->expect.audio, c.audio);
        const auto prepared = prepare_export(real_engine(), *plan, false);
        ASSERT_TRUE(prepared.has_value());
        const QStringList& cmd = prepared->job.cmd;
        EXPECT_TRUE(cmd.contains(u"%1k"_s.arg(c.bitrate_k)));
        EXPECT_EQ(cmd.contains(u"-an"_s), !c.audio);
        // The worker judges the file against all of it.
        const StreamExpectations& judged = prepared->job.check.expect;
        EXPECT_EQ(judged.width, c.width);
        EXPECT_EQ(judged.bitrate_k, c.bitrate_k);
        EXPECT_EQ(judged.keyframe_sec, c.keyframe_sec);
        EXPECT_EQ(judged.audio, c.audio);
        QFile::remove(prepared->job.temp_path);
    }
}

TEST(ExportPipeline, AFolderThatCannotBeMadeOrWrittenIsSaidBeforeAnyEncode) {
    QTemporaryDir dir;
    const Probe source = probed(clip_720());
    const QString blocker = dir.filePath(u"sebuah_file"_s);
    touch(blocker);
    struct Case {
        const char* name;
        QString folder;
    };
    const Case cases[] = {
        {"a file under the folder's name", blocker},
        {"a file where a folder on the way should be", blocker + u"/sub/folder"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto plan = plan_export(real_engine(), request_for(source, c.folder));
        ASSERT_TRUE(plan.has_value());
        const auto prepared = prepare_export(real_engine(), *plan, false);
        ASSERT_FALSE(prepared.has_value());
        const QString& error = prepared.error();
        // The user's lines, then the system's own words after the blank line.
        EXPECT_TRUE(
            error.startsWith(u"Gagal membuat folder output:\nSudah ada file dengan nama "
                             u"folder itu: pilih folder lain.\n\n"_s))
            << error.toStdString();
        EXPECT_FALSE(split_failure(error).tool_words.isEmpty()) << error.toStdString();
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot),
                  QStringList{u"sebuah_file"_s});
    }
}

TEST(ExportPipeline, EndingsCountAsTheUserSeesThem) {
    StreamVerdict off;
    off.issues.push_back({StreamProblem::BitRate, u"CBR 2000 kbps, target 2500"_s});
    StreamVerdict ready;
    ready.ready = true;
    struct Case {
        const char* name;
        WorkerMessage ending;
        ExportOutcome outcome;
        QString problem;  // for a DoneMsg
    };
    ErrorMsg failed;
    failed.text = u"FFmpeg gagal (code 1)\nDisk penuh."_s;
    const Case cases[] = {
        {"ready", DoneMsg{u"/o/a.mp4"_s, {}, {}, {}, {}, ready}, ExportOutcome::Ready, {}},
        {"checked by size only", DoneMsg{u"/o/a.mp4"_s}, ExportOutcome::Ready, {}},
        {"verdict not ready", DoneMsg{u"/o/a.mp4"_s, {}, {}, {}, {}, off}, ExportOutcome::Warning,
         u"CBR 2000 kbps, target 2500"_s},
        {"cut source", DoneMsg{u"/o/a.mp4"_s, {}, 3.25, {}, {}, ready}, ExportOutcome::Warning,
         u"Tersimpan sebagian: hasil 3.2 detik dari 10.0 detik"_s},
        {"check could not finish",
         DoneMsg{u"/o/a.mp4"_s,
                 {},
                 {},
                 {},
                 CheckError{CheckError::Kind::TimedOut, u"ffprobe lebih dari 120 detik"_s}},
         ExportOutcome::Warning, u"Belum bisa diperiksa: ffprobe lebih dari 120 detik"_s},
        {"failed", failed, ExportOutcome::Failed, {}},
        {"cancelled", CancelledMsg{}, ExportOutcome::Cancelled, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome_of(c.ending), c.outcome);
        if (const auto* done = std::get_if<DoneMsg>(&c.ending)) {
            EXPECT_EQ(first_problem(*done, 10.0), c.problem);
        }
    }
    EXPECT_EQ(first_line(u"FFmpeg gagal (code 1)\nDisk penuh."_s), u"FFmpeg gagal (code 1)"_s);
    EXPECT_EQ(first_line(u"satu baris"_s), u"satu baris"_s);
}

TEST(ExportPipeline, TheExpectedSizeIsTheRatesTimesTheLength) {
    Probe source;
    source.duration = 3600.0;
    source.has_audio = true;
    struct Case {
        const char* preset;
        bool audio;
        bool has_audio;
        qint64 bytes;
    };
    const Case cases[] = {
        {"720", true, true, (2500 + 160) * 1000LL / 8 * 3600},
        {"1080", true, true, (6500 + 160) * 1000LL / 8 * 3600},
        {"720", false, true, 2500 * 1000LL / 8 * 3600},
        {"720", true, false, 2500 * 1000LL / 8 * 3600},  // nothing to keep
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.preset << " audio " << c.audio << c.has_audio);
        source.has_audio = c.has_audio;
        EXPECT_EQ(expected_output_bytes(source, {QString::fromLatin1(c.preset), 2, c.audio}),
                  c.bytes);
    }
    // 5 % to spare.
    EXPECT_FALSE(space_may_run_short(1000, 1050));
    EXPECT_TRUE(space_may_run_short(1000, 1049));
}

// The free space of a small disk, where the folder is yet to be made. Mounting needs root.
TEST(ExportPipeline, FreeSpaceIsReadWhereTheFolderWillBe) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString not_yet = dir.filePath(u"nanti/dibuat"_s);
    const std::optional<qint64> here = free_bytes_for(not_yet);
    ASSERT_TRUE(here.has_value()) << "the nearest existing folder tells";
    EXPECT_GT(*here, 0);
#ifdef Q_OS_LINUX
    if (geteuid() != 0) {
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    }
    const QString mount_point = dir.filePath(u"kecil"_s);
    ASSERT_TRUE(QDir().mkpath(mount_point));
    const auto mounted = test::run_program(
        u"mount"_s, {u"-t"_s, u"tmpfs"_s, u"-o"_s, u"size=2m"_s, u"tmpfs"_s, mount_point});
    if (mounted.exit_code != 0) {
        GTEST_SKIP() << "tmpfs could not be mounted here: " << mounted.output.toStdString();
    }
    const std::optional<qint64> small = free_bytes_for(mount_point + u"/hasil/baru"_s);
    test::run_program(u"umount"_s, {mount_point});
    ASSERT_TRUE(small.has_value());
    EXPECT_LE(*small, 2 * 1024 * 1024);
    EXPECT_GT(*small, 1024 * 1024);
    Probe minute;
    minute.duration = 60.0;  // 2500 kbps × 60 s: 18.75 MB, far more than 2 MB
    EXPECT_TRUE(space_may_run_short(expected_output_bytes(minute, {}), *small));
#endif
}
