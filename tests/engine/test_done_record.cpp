// The record of finished results: a source converted with the same settings is done while it and
// its result stay as they were; the file stays within its bounds, whole, with two writers too.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>
#include <optional>

#include "done_record.h"

using namespace steadix;
using namespace Qt::StringLiterals;

namespace {

const DoneSettings SETTINGS{u"720"_s, 2.0, true};

void write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

void append(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::Append)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The file's time of last change moved by `seconds`, its bytes as they are.
void touch_by(const QString& path, int seconds) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite)) << path.toStdString();
    const QDateTime was = QFileInfo(path).lastModified();
    ASSERT_TRUE(file.setFileTime(was.addSecs(seconds), QFileDevice::FileModificationTime));
}

std::string text(const std::optional<QString>& found) {
    return found ? found->toStdString() : std::string("(not done)");
}

// A source and its result on disk, and the record file, in a folder of their own.
struct Files {
    QTemporaryDir temp;
    QString record = temp.filePath(u"config/selesai.json"_s);
    QString source = temp.filePath(u"rekaman/00012.MTS"_s);
    QString result = temp.filePath(u"hasil/00012_CBR_720.mp4"_s);

    Files() {
        write(source, "sumber dari kamera");
        write(result, "hasil yang siap stream");
    }
};

// ---- Files written by hand: the record's own form, so a test can hold what no run makes ------

QJsonObject stamp_json(const QString& path, qint64 size, qint64 modified_ms) {
    return {{u"path"_s, path}, {u"size"_s, size}, {u"modified_ms"_s, modified_ms}};
}

QJsonObject stamp_of(const QString& path) {
    const std::optional<FileStamp> stamp = file_stamp(path);
    EXPECT_TRUE(stamp.has_value()) << path.toStdString();
    return stamp_json(path, stamp ? stamp->size : 0, stamp ? stamp->modified_ms : 0);
}

QJsonObject entry(const QJsonObject& source, const QJsonObject& result, qint64 recorded_ms) {
    return {{u"source"_s, source}, {u"preset"_s, u"720"_s}, {u"keyframe_sec"_s, u"2.000"_s},
            {u"audio"_s, true},    {u"result"_s, result},   {u"recorded_ms"_s, recorded_ms}};
}

// A result of files that do not exist, `path_length` characters a path.
QJsonObject stand_in(int i, qsizetype path_length = 40) {
    const QString path = (u"/tidak/ada/%1/"_s.arg(i)).leftJustified(path_length, u'x');
    return entry(stamp_json(path + u".MTS"_s, 1000, 1700000000000),
                 stamp_json(path + u".mp4"_s, 500, 1700000000000), 1000 + i);
}

QByteArray record_bytes(const QList<QJsonObject>& entries) {
    QByteArray bytes = "{\"steadix_done\":1,\"results\":[\n";
    for (qsizetype i = 0; i < entries.size(); ++i) {
        bytes += QJsonDocument(entries[i]).toJson(QJsonDocument::Compact);
        bytes += i + 1 < entries.size() ? ",\n" : "\n";
    }
    return bytes + "]}\n";
}

qsizetype results_in(const QString& record) {
    return QJsonDocument::fromJson(read(record)).object().value(u"results").toArray().size();
}

}  // namespace

TEST(DoneRecord, ASourceIsDoneWhileItAndItsResultStayAsTheyWere) {
    struct Case {
        const char* name;
        std::function<void(Files&)> change;
        DoneSettings asked = SETTINGS;
        std::function<QString(const Files&)> asked_source = {};  // none: the source's path
        bool done = false;
    };
    const Case cases[] = {
        {"the same source, the same settings", [](Files&) {}, SETTINGS, {}, true},
        {"the same spacing, written otherwise",
         [](Files&) {},
         {u"720"_s, 2.0000001, true},
         {},
         true},
        {"the source named another way", [](Files&) {}, SETTINGS,
         [](const Files& f) -> QString {
             return f.temp.path() + u"/hasil/../rekaman/./00012.MTS"_s;
         },
         true},
        {"another preset", [](Files&) {}, {u"1080"_s, 2.0, true}},
        {"another keyframe spacing", [](Files&) {}, {u"720"_s, 3.0, true}},
        {"without audio", [](Files&) {}, {u"720"_s, 2.0, false}},
        {"the result deleted", [](Files& f) { ASSERT_TRUE(QFile::remove(f.result)); }},
        {"the result written to, another size", [](Files& f) { append(f.result, "!"); }},
        {"the result touched, the same size", [](Files& f) { touch_by(f.result, 5); }},
        {"the source written to, another size", [](Files& f) { append(f.source, "!"); }},
        {"the source touched, the same size", [](Files& f) { touch_by(f.source, -5); }},
        {"the source deleted", [](Files& f) { ASSERT_TRUE(QFile::remove(f.source)); }},
        {"a copy of the source elsewhere",
         [](Files& f) { ASSERT_TRUE(QFile::copy(f.source, f.temp.filePath(u"salinan.MTS"_s))); },
         SETTINGS, [](const Files& f) { return f.temp.filePath(u"salinan.MTS"_s); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Files f;
        DoneRecord record(f.record);
        ASSERT_TRUE(record.record(f.source, SETTINGS, f.result));
        c.change(f);
        const QString asked = c.asked_source ? c.asked_source(f) : f.source;
        const std::optional<QString> want =
            c.done ? std::optional(QDir::cleanPath(f.result)) : std::nullopt;
        EXPECT_EQ(text(record.find(asked, c.asked)), text(want)) << "as this process holds it";
        // As the next run reads it.
        EXPECT_EQ(text(DoneRecord(f.record).find(asked, c.asked)), text(want)) << "read back";
    }
}

TEST(DoneRecord, ALaterResultTakesThePlaceOfAnEarlierOne) {
    Files f;
    const QString again = f.temp.filePath(u"hasil/00012_CBR_720 (2).mp4"_s);
    write(again, "dikonversi ulang");
    DoneRecord record(f.record);
    ASSERT_TRUE(record.record(f.source, SETTINGS, f.result));
    // Converted again (--again): the new result is the one.
    ASSERT_TRUE(record.record(f.source, SETTINGS, again));
    EXPECT_EQ(text(DoneRecord(f.record).find(f.source, SETTINGS)), again.toStdString());
    EXPECT_EQ(record.size(), 1);

    // Another setting is a result of its own.
    const DoneSettings big{u"1080"_s, 2.0, true};
    ASSERT_TRUE(record.record(f.source, big, f.result));
    EXPECT_EQ(record.size(), 2);
    // A result written over by another source's is that source's alone.
    const QString other = f.temp.filePath(u"rekaman/00013.MTS"_s);
    write(other, "sumber lain");
    write(f.result, "hasil sumber lain, ditimpa");
    ASSERT_TRUE(record.record(other, SETTINGS, f.result));
    const DoneRecord read_back(f.record);
    EXPECT_EQ(text(read_back.find(f.source, big)), text(std::nullopt));
    EXPECT_EQ(text(read_back.find(other, SETTINGS)), f.result.toStdString());
    EXPECT_EQ(text(read_back.find(f.source, SETTINGS)), again.toStdString());
    EXPECT_EQ(read_back.size(), 2);

    // Nothing to record without both files.
    EXPECT_FALSE(record.record(f.source, SETTINGS, f.temp.filePath(u"hilang.mp4"_s)));
    EXPECT_FALSE(record.record(f.temp.filePath(u"hilang.MTS"_s), SETTINGS, again));
    EXPECT_EQ(DoneRecord(f.record).size(), 2);
}

// The stamp the source had when its encode started is what counts: a source changed while it
// was being converted is not the one that was converted.
TEST(DoneRecord, TheSourceAsItWasWhenItsEncodeStarted) {
    Files f;
    const std::optional<FileStamp> then = file_stamp(f.source);
    ASSERT_TRUE(then.has_value());
    append(f.source, " dan tambahan selama konversi");
    DoneRecord record(f.record);
    ASSERT_TRUE(record.record(f.source, SETTINGS, f.result, then));
    EXPECT_EQ(text(DoneRecord(f.record).find(f.source, SETTINGS)), text(std::nullopt));
}

TEST(DoneRecord, ResultsThatAreGoneAreForgotten) {
    Files f;
    const QString kept = f.temp.filePath(u"hasil/b.mp4"_s);
    const QString changed = f.temp.filePath(u"hasil/c.mp4"_s);
    write(kept, "b");
    write(changed, "c");
    DoneRecord record(f.record);
    ASSERT_TRUE(record.record(f.source, SETTINGS, f.result));
    ASSERT_TRUE(record.record(f.source, {u"1080"_s, 2.0, true}, kept));
    ASSERT_TRUE(record.record(f.source, {u"720"_s, 4.0, true}, changed));
    ASSERT_TRUE(QFile::remove(f.result));
    append(changed, "c");
    ASSERT_TRUE(record.forget_gone());
    EXPECT_EQ(record.size(), 1);
    EXPECT_EQ(results_in(f.record), 1);
    EXPECT_EQ(text(DoneRecord(f.record).find(f.source, {u"1080"_s, 2.0, true})),
              kept.toStdString());
}

// A file that is not a record of ours, or past the bounds, holds nothing; the next record
// replaces it with a clean one holding that result alone.
TEST(DoneRecord, AJunkOrOversizedFileReadsEmptyAndIsWrittenAnew) {
    QList<QJsonObject> too_many;
    for (int i = 0; i <= MAX_DONE_RESULTS; ++i) {
        too_many << stand_in(i);
    }
    QJsonObject size_as_text = stamp_json(u"/tidak/ada.mp4"_s, 1, 1);
    size_as_text[u"size"_s] = u"500"_s;
    QJsonObject wrong_kind = stand_in(0);
    wrong_kind[u"result"_s] = size_as_text;
    struct Case {
        const char* name;
        std::function<QByteArray(const Files&)> bytes;
    };
    const Case cases[] = {
        {"not JSON",
         [](const Files&) -> QByteArray { return QByteArray(1, '\0') + "\xff{{ bukan json"; }},
        {"cut short",
         [](const Files& f) -> QByteArray {
             const QByteArray whole =
                 record_bytes({entry(stamp_of(f.source), stamp_of(f.result), 1)});
             return whole.left(whole.size() / 2);
         }},
        {"another program's JSON", [](const Files&) -> QByteArray { return R"({"folders":{}})"; }},
        {"a later version of the record",
         [](const Files& f) -> QByteArray {
             return record_bytes({entry(stamp_of(f.source), stamp_of(f.result), 1)})
                 .replace("\"steadix_done\":1", "\"steadix_done\":2");
         }},
        {"a member of the wrong kind",
         [&](const Files& f) -> QByteArray {
             return record_bytes({entry(stamp_of(f.source), stamp_of(f.result), 1), wrong_kind});
         }},
        {"more results than the bound",
         [&](const Files&) -> QByteArray { return record_bytes(too_many); }},
        {"larger than the bound",
         [](const Files& f) -> QByteArray {
             return record_bytes({entry(stamp_of(f.source), stamp_of(f.result), 1),
                                  stand_in(1, MAX_DONE_RECORD_BYTES / 2)});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Files f;
        write(f.record, c.bytes(f));
        DoneRecord record(f.record);
        EXPECT_EQ(record.size(), 0);
        EXPECT_EQ(text(record.find(f.source, SETTINGS)), text(std::nullopt));
        ASSERT_TRUE(record.record(f.source, SETTINGS, f.result));
        EXPECT_EQ(results_in(f.record), 1);
        EXPECT_LT(QFileInfo(f.record).size(), 1024);
        EXPECT_EQ(text(DoneRecord(f.record).find(f.source, SETTINGS)), f.result.toStdString());
    }

    // The same made by hand within the bounds reads whole: what the cases above break is what
    // they name.
    Files f;
    write(f.record, record_bytes({entry(stamp_of(f.source), stamp_of(f.result), 1), stand_in(1)}));
    EXPECT_EQ(DoneRecord(f.record).size(), 2);
    EXPECT_EQ(text(DoneRecord(f.record).find(f.source, SETTINGS)), f.result.toStdString());
}

TEST(DoneRecord, AtTheBoundsTheOldestResultIsForgotten) {
    struct Case {
        const char* name;
        // The results between the oldest and the newest real one.
        std::function<QList<QJsonObject>()> middle;
    };
    const Case cases[] = {
        {"as many results as the bound",
         [] {
             QList<QJsonObject> middle;
             for (int i = 0; i < MAX_DONE_RESULTS - 2; ++i) {
                 middle << stand_in(i);
             }
             return middle;
         }},
        // Long paths fill the file to a little under its size; the next result passes it.
        {"the file nearly as large as the bound",
         [] {
             QList<QJsonObject> middle;
             for (int i = 0; i < 8; ++i) {
                 middle << stand_in(i, MAX_DONE_RECORD_BYTES / 20);
             }
             return middle;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Files f;
        const QString newest_source = f.temp.filePath(u"rekaman/baru.MTS"_s);
        const QString newest_result = f.temp.filePath(u"hasil/baru.mp4"_s);
        const QString next_source = f.temp.filePath(u"rekaman/berikut.MTS"_s);
        const QString next_result = f.temp.filePath(u"hasil/berikut.mp4"_s);
        for (const QString& path : {newest_source, newest_result, next_source, next_result}) {
            write(path, QFileInfo(path).fileName().toUtf8());
        }
        QList<QJsonObject> entries{entry(stamp_of(f.source), stamp_of(f.result), 1)};
        entries << c.middle();
        entries << entry(stamp_of(newest_source), stamp_of(newest_result), 900000);
        if (QByteArrayView(c.name).startsWith("the file")) {
            // Filled up to about 100 bytes short of the bound by one more long path (each
            // character of it is in two paths).
            QList<QJsonObject> filled = entries;
            filled.insert(1, stand_in(99));
            const qint64 short_of = MAX_DONE_RECORD_BYTES - 100 - record_bytes(filled).size();
            entries.insert(1, stand_in(99, 40 + short_of / 2));
            ASSERT_GE(record_bytes(entries).size(), MAX_DONE_RECORD_BYTES - 101);
            ASSERT_LE(record_bytes(entries).size(), MAX_DONE_RECORD_BYTES - 100);
        }
        write(f.record, record_bytes(entries));
        DoneRecord record(f.record);
        ASSERT_EQ(record.size(), entries.size()) << "within the bounds, read whole";
        ASSERT_EQ(text(record.find(f.source, SETTINGS)), f.result.toStdString());

        ASSERT_TRUE(record.record(next_source, SETTINGS, next_result));
        EXPECT_LE(QFileInfo(f.record).size(), MAX_DONE_RECORD_BYTES);
        const DoneRecord read_back(f.record);
        EXPECT_EQ(read_back.size(), record.size());
        EXPECT_LE(read_back.size(), entries.size());
        EXPECT_EQ(text(read_back.find(f.source, SETTINGS)), text(std::nullopt)) << "the oldest";
        EXPECT_EQ(text(read_back.find(newest_source, SETTINGS)), newest_result.toStdString());
        EXPECT_EQ(text(read_back.find(next_source, SETTINGS)), next_result.toStdString());
    }
}

TEST(DoneRecord, WhatIsNoFileToWriteIsNotWrittenOver) {
    Files f;
    ASSERT_TRUE(QDir().mkpath(f.record));  // a folder where the file would be
    DoneRecord record(f.record);
    EXPECT_FALSE(record.record(f.source, SETTINGS, f.result));
    EXPECT_TRUE(QFileInfo(f.record).isDir());
    EXPECT_EQ(text(record.find(f.source, SETTINGS)), text(std::nullopt));
}

// The processes of one run (a test and the steadix-cli or window it starts) keep their files
// where XDG_CONFIG_HOME points, on every system, so they never touch the user's own.
TEST(DoneRecord, LivesWhereTheEnvironmentPutsTheConfiguration) {
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    const QByteArray was = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    const QString folder = config_folder();
    const QString file = done_record_file();
    qputenv("XDG_CONFIG_HOME", was);
    EXPECT_EQ(folder.toStdString(), config.filePath(u"Steadix"_s).toStdString());
    EXPECT_EQ(file.toStdString(), config.filePath(u"Steadix/selesai.json"_s).toStdString());
}

// The window and steadix-cli finishing files at the same time: each writes whole files over the
// record, in turns, so no reader ever meets a part of one and no result is lost.
TEST(DoneRecord, TwoProcessesWritingAtOnce) {
    Files f;
    constexpr int EACH = 40;
    QProcess writers[2];
    const QString prefixes[2] = {u"jendela"_s, u"cli"_s};
    for (int i = 0; i < 2; ++i) {
        writers[i].start(QStringLiteral(STEADIX_DONE_RECORD_WRITER),
                         {f.record, f.temp.path(), prefixes[i], QString::number(EACH)});
        ASSERT_TRUE(writers[i].waitForStarted()) << writers[i].errorString().toStdString();
    }
    int reads = 0;
    int torn = 0;
    const QDeadlineTimer guard(120000);
    while (writers[0].state() != QProcess::NotRunning ||
           writers[1].state() != QProcess::NotRunning) {
        ASSERT_FALSE(guard.hasExpired()) << "the writers did not end";
        const QByteArray bytes = read(f.record);
        if (!bytes.isEmpty()) {
            ++reads;
            QJsonParseError error{};
            if (!QJsonDocument::fromJson(bytes, &error).isObject()) {
                ++torn;
            }
        }
        for (QProcess& writer : writers) {
            writer.waitForFinished(1);
        }
    }
    for (QProcess& writer : writers) {
        EXPECT_EQ(writer.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(writer.exitCode(), 0) << "records that failed";
    }
    EXPECT_EQ(torn, 0) << "of " << reads << " reads";
    const DoneRecord record(f.record);
    EXPECT_EQ(record.size(), 2 * EACH);
    for (const QString& prefix : prefixes) {
        for (int i = 0; i < EACH; ++i) {
            const QString name = f.temp.filePath(u"%1-%2"_s.arg(prefix).arg(i));
            EXPECT_EQ(text(record.find(name + u".MTS"_s, SETTINGS)),
                      QString(name + u".mp4"_s).toStdString());
        }
    }
    EXPECT_FALSE(QFileInfo::exists(f.record + u".lock"_s)) << "the lock is gone with its writer";
}
