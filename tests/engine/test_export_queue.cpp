// What a list of videos shares between the window and the terminal program.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "export_queue.h"
#include "test_media.h"

using namespace steadix;
using namespace Qt::StringLiterals;

namespace {

void touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

Probe source(int width, int height, double seconds) {
    Probe probe;
    probe.path = u"/v/a.mp4"_s;
    probe.width = width;
    probe.height = height;
    probe.duration = seconds;
    probe.has_video = true;
    return probe;
}

}  // namespace

TEST(ExportQueue, AFolderGivesItsOwnVideoFilesInNameOrder) {
    QTemporaryDir dir;
    for (const char* name : {"b.mkv", "A.MP4", "c.ts", "catatan.txt", "d.mp4.bak",
                             "hasil.part-a1B2c3.mp4", "hasil.part-XXXXXX.mp4.old", "sub/e.mp4"}) {
        touch(dir.filePath(QString::fromUtf8(name)));
    }
    QStringList names;
    for (const QString& path : video_files_in(dir.path())) {
        names << QFileInfo(path).fileName();
    }
    EXPECT_EQ(names, (QStringList{u"A.MP4"_s, u"b.mkv"_s, u"c.ts"_s}));
    EXPECT_TRUE(is_temporary_output(u"/x/nama.part-Zz09aB.mp4"_s));
    EXPECT_FALSE(is_temporary_output(u"/x/nama.part-short.mp4"_s));
    EXPECT_FALSE(is_temporary_output(u"/x/part-a1B2c3.mp4.mkv"_s));
    EXPECT_TRUE(is_temporary_output(u"/x/NAMA.PART-a1B2c3.MP4"_s)) << "any letter case";
    EXPECT_FALSE(is_temporary_output(u"/x/nama.part-a1B2c!.mp4"_s));
    EXPECT_FALSE(is_temporary_output(u"/x/nama.part-\u0661\u0662\u0663\u0664\u0665\u0666.mp4"_s))
        << "six digits, but not the template's";
    EXPECT_FALSE(is_temporary_output(u"art-a1B2c3.mp4"_s));
}

TEST(ExportQueue, RowsReadAsTheListShowsThem) {
    using State = QueueRow::State;
    struct Case {
        State state;
        double fraction;
        QString note;
        QString text;
        QString output = {};
    };
    const Case cases[] = {
        {State::Waiting, 0.0, {}, u"menunggu"_s},
        {State::Running, 0.459, {}, u"45%"_s},
        {State::Running, 0.999, {}, u"99%"_s},
        {State::Ready, 1.0, {}, u"\u2713 Siap stream"_s},
        {State::Warning, 1.0, u"KF tidak teratur"_s, u"\u26A0 KF tidak teratur"_s},
        {State::Failed, 0.3, u"FFmpeg gagal (code 1)"_s, u"\u2717 FFmpeg gagal (code 1)"_s},
        {State::Skipped, 0.0, {}, u"dilewati"_s},
        {State::Cancelled, 0.4, {}, u"dibatalkan"_s},
        {State::DoneBefore,
         0.0,
         {},
         u"\u2713 sudah dikonversi \u2192 a_CBR_720.mp4"_s,
         u"/hasil/a_CBR_720.mp4"_s},
    };
    for (const Case& c : cases) {
        QueueRow row;
        row.state = c.state;
        row.fraction = c.fraction;
        row.note = c.note;
        row.output = c.output;
        EXPECT_EQ(row_state_text(row), c.text);
    }

    EXPECT_EQ(row_detail_text(source(1920, 1080, 12.34), u"1080"_s), u"12.3s \u00B7 1080"_s);
    EXPECT_EQ(row_detail_text(source(1080, 1920, 12.0), u"1080"_s), u"12.0s \u00B7 1080"_s)
        << "portrait counts as landscape";
    EXPECT_EQ(row_detail_text(source(1280, 720, 245.0), u"1080"_s),
              u"4:05 \u00B7 720 (sumber kecil)"_s);
    EXPECT_EQ(row_detail_text(source(1280, 720, 3723.4), u"720"_s), u"1:02:03 \u00B7 720"_s);
    EXPECT_EQ(length_text(59.94), u"59.9s"_s);
    EXPECT_EQ(length_text(60.0), u"1:00"_s);
}

TEST(ExportQueue, ARunSumsUpInTheWindowsWords) {
    QueueCounts counts;
    for (const ExportOutcome outcome :
         {ExportOutcome::Ready, ExportOutcome::Ready, ExportOutcome::Warning, ExportOutcome::Failed,
          ExportOutcome::Cancelled}) {
        counts.add(outcome);
    }
    EXPECT_EQ(queue_summary_text(counts), u"2 selesai, 1 dengan peringatan, 1 gagal"_s);
    // What was not converted is counted only when there is some.
    counts.skipped = 2;
    EXPECT_EQ(queue_summary_text(counts), u"2 selesai, 1 dengan peringatan, 1 gagal, 2 dilewati"_s);
    counts.skipped = 0;
    counts.done_before = 3;
    EXPECT_EQ(queue_summary_text(counts),
              u"2 selesai, 1 dengan peringatan, 1 gagal, 3 sudah dikonversi"_s);
}
