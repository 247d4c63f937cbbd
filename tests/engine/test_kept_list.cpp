// The list a window keeps for its next start: what it holds comes back as it was written, a
// damaged or foreign file reads as none, the file stays within its bounds, and it goes when
// nothing is left to convert.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "done_record.h"
#include "kept_list.h"

using namespace steadix;
using namespace Qt::StringLiterals;

namespace {

void write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString root() {
    return QDir::rootPath();
}

KeptList three_sources() {
    // Names JSON must escape, and letters beyond ASCII.
    return {{root() + u"rekaman/satu.mp4"_s, root() + u"rekaman/dua \"kutip\" \\ garis.MTS"_s,
             root() + u"rekaman/café ☕.mkv"_s},
            {u"1080"_s, 4, false},
            root() + u"hasil"_s};
}

void expect_same(const std::optional<KeptList>& got, const KeptList& want) {
    ASSERT_TRUE(got.has_value()) << "read as none";
    EXPECT_EQ(got->sources, want.sources);
    EXPECT_EQ(got->choices.preset, want.choices.preset);
    EXPECT_EQ(got->choices.keyframe_sec, want.choices.keyframe_sec);
    EXPECT_EQ(got->choices.audio, want.choices.audio);
    EXPECT_EQ(got->folder, want.folder);
}

QueueRow row_in(QueueRow::State state, const QString& path) {
    QueueRow row;
    row.source.path = path;
    row.state = state;
    return row;
}

}  // namespace

TEST(KeptList, WhatIsKeptComesBackAsItWasAndAnEmptyListRemovesTheFile) {
    QTemporaryDir temp;
    const QString file = temp.filePath(u"config/Steadix/daftar.json"_s);
    KeptListFile kept(file);
    EXPECT_FALSE(read_kept_list(file).has_value()) << "nothing kept yet";

    const KeptList list = three_sources();
    ASSERT_TRUE(kept.keep(list));
    expect_same(read_kept_list(file), list);
    // Another list replaces it whole.
    const KeptList fewer{{list.sources[2]}, {u"720"_s, 1, true}, QString()};
    ASSERT_TRUE(kept.keep(fewer));
    expect_same(read_kept_list(file), fewer);
    // Read by a new start, which knows nothing of what the window wrote.
    expect_same(read_kept_list(file), fewer);

    // Nothing left to convert: the file goes, and an empty list again is no failure.
    ASSERT_TRUE(kept.keep({{}, list.choices, list.folder}));
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_FALSE(read_kept_list(file).has_value());
    EXPECT_TRUE(kept.keep({}));
    EXPECT_TRUE(KeptListFile(file).keep({})) << "a file that is not there is removed already";
}

TEST(KeptList, AnUnchangedListIsNotWrittenAgainAndAFailedWriteIsTriedAgain) {
    QTemporaryDir temp;
    const QString file = temp.filePath(u"daftar.json"_s);
    KeptListFile kept(file);
    const KeptList list = three_sources();
    ASSERT_TRUE(kept.keep(list));
    // Something else wrote over it: the same list again is not written (it is asked for at
    // every row's change, and most leave the kept sources as they are) ...
    write(file, "tidak");
    EXPECT_TRUE(kept.keep(list));
    EXPECT_EQ(read(file), "tidak");
    // ... but a changed list, or changed choices, are.
    KeptList spacing = list;
    spacing.choices.keyframe_sec = 3;
    ASSERT_TRUE(kept.keep(spacing));
    expect_same(read_kept_list(file), spacing);
    KeptList folder = spacing;
    folder.folder = root() + u"lain"_s;
    ASSERT_TRUE(kept.keep(folder));
    expect_same(read_kept_list(file), folder);

    // A folder in the file's place: the write fails, and the same list is written once it can.
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QDir().mkpath(file));
    EXPECT_FALSE(kept.keep(list));
    ASSERT_TRUE(QDir(file).removeRecursively());
    ASSERT_TRUE(kept.keep(list));
    expect_same(read_kept_list(file), list);
}

TEST(KeptList, ARowIsKeptUntilItHasAFileOrWasSkipped) {
    using State = QueueRow::State;
    const struct {
        State state;
        bool kept;
    } cases[] = {
        {State::Waiting, true},   {State::Running, true},     {State::Failed, true},
        {State::Cancelled, true}, {State::Ready, false},      {State::Warning, false},
        {State::Skipped, false},  {State::DoneBefore, false},
    };
    std::vector<QueueRow> rows;
    QStringList expected;
    for (const auto& c : cases) {
        const QString path = root() + u"v/%1.mp4"_s.arg(rows.size());
        rows.push_back(row_in(c.state, path));
        EXPECT_EQ(is_kept(c.state), c.kept) << row_state_text(rows.back()).toStdString();
        if (c.kept) {
            expected << path;
        }
    }
    // In the list's order, as clean absolute paths.
    EXPECT_EQ(kept_sources(rows), expected);
    rows.push_back(row_in(State::Waiting, root() + u"v/sub/../akhir.mp4"_s));
    EXPECT_EQ(kept_sources(rows).back(), root() + u"v/akhir.mp4"_s);
}

TEST(KeptList, AFileThatIsNotAWholeListOfOursReadsAsNoneAndIsWrittenCleanAfter) {
    QTemporaryDir temp;
    const QString file = temp.filePath(u"daftar.json"_s);
    KeptListFile(file).keep(three_sources());
    const QByteArray good = read(file);
    ASSERT_FALSE(good.isEmpty());
    const QByteArray source = "\"" + (root() + u"a.mp4"_s).toUtf8() + "\"";
    const auto list_with = [&](const QByteArray& members) -> QByteArray {
        return "{\"steadix_kept\":1," + members + "}";
    };
    const QByteArray fields =
        "\"preset\":\"720\",\"keyframe_sec\":2,\"audio\":true,\"folder\":\"\"";
    // The one that reads: so each case below fails for its own reason.
    write(file, list_with(fields + ",\"sources\":[" + source + "]"));
    ASSERT_TRUE(read_kept_list(file).has_value());

    QByteArray many = "[";
    for (qsizetype i = 0; i <= MAX_KEPT_SOURCES; ++i) {
        many += (i ? "," : "") + source;
    }
    many += "]";
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"empty", ""},
        {"not JSON", "daftar"},
        {"cut short", good.left(good.size() / 2)},
        {"other JSON", "[1,2,3]"},
        {"no format", "{\"preset\":\"720\",\"sources\":[" + source + "]}"},
        {"a later version", "{\"steadix_kept\":2," + fields + ",\"sources\":[" + source + "]}"},
        {"an unknown preset",
         list_with("\"preset\":\"900\",\"keyframe_sec\":2,\"audio\":true,\"folder\":\"\","
                   "\"sources\":[" +
                   source + "]")},
        {"a spacing in between",
         list_with("\"preset\":\"720\",\"keyframe_sec\":2.5,\"audio\":true,\"folder\":\"\","
                   "\"sources\":[" +
                   source + "]")},
        {"a spacing too long",
         list_with("\"preset\":\"720\",\"keyframe_sec\":5,\"audio\":true,\"folder\":\"\","
                   "\"sources\":[" +
                   source + "]")},
        {"a spacing as text",
         list_with("\"preset\":\"720\",\"keyframe_sec\":\"2\",\"audio\":true,\"folder\":\"\","
                   "\"sources\":[" +
                   source + "]")},
        {"audio as text",
         list_with("\"preset\":\"720\",\"keyframe_sec\":2,\"audio\":\"ya\",\"folder\":\"\","
                   "\"sources\":[" +
                   source + "]")},
        {"no folder",
         list_with("\"preset\":\"720\",\"keyframe_sec\":2,\"audio\":true,\"sources\":[" + source +
                   "]")},
        {"sources not a list", list_with(fields + ",\"sources\":" + source)},
        {"no sources", list_with(fields + ",\"sources\":[]")},
        {"a source not a path", list_with(fields + ",\"sources\":[" + source + ",7]")},
        {"a relative source", list_with(fields + ",\"sources\":[" + source + ",\"a.mp4\"]")},
        {"too many sources", list_with(fields + ",\"sources\":" + many)},
        {"too big",
         list_with(fields + ",\"sources\":[" + source + "]") + QByteArray(MAX_KEPT_BYTES, ' ')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write(file, c.bytes);
        EXPECT_FALSE(read_kept_list(file).has_value());
        // The window's next list replaces it whole.
        const KeptList list = three_sources();
        ASSERT_TRUE(KeptListFile(file).keep(list));
        expect_same(read_kept_list(file), list);
    }
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QDir().mkpath(file));
    EXPECT_FALSE(read_kept_list(file).has_value()) << "a folder at the name";
}

TEST(KeptList, ALongerListKeepsItsFirstSourcesWithinTheBounds) {
    QTemporaryDir temp;
    const QString file = temp.filePath(u"daftar.json"_s);
    const struct {
        const char* what;
        qsizetype count;
        qsizetype name_length;
    } cases[] = {
        {"more sources than the bound", MAX_KEPT_SOURCES + 5, 8},
        {"more bytes than the bound", 3000, 2000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KeptList list{{}, {u"720"_s, 2, true}, QString()};
        for (qsizetype i = 0; i < c.count; ++i) {
            list.sources << root() + u"%1/%2.mp4"_s.arg(i).arg(QString(c.name_length, u'x'));
        }
        ASSERT_TRUE(KeptListFile(file).keep(list));
        EXPECT_LE(QFileInfo(file).size(), MAX_KEPT_BYTES);
        const std::optional<KeptList> got = read_kept_list(file);
        ASSERT_TRUE(got.has_value());
        ASSERT_GT(got->sources.size(), 0);
        EXPECT_LE(got->sources.size(), MAX_KEPT_SOURCES);
        EXPECT_LT(got->sources.size(), list.sources.size());
        EXPECT_EQ(got->sources, list.sources.mid(0, got->sources.size()));
    }
}

TEST(KeptList, TheFileIsBesideTheRecordAndTheTextsSayHowMany) {
    EXPECT_EQ(QFileInfo(kept_list_file()).absolutePath(),
              QFileInfo(done_record_file()).absolutePath());
    EXPECT_EQ(QFileInfo(kept_list_file()).fileName(), u"daftar.json"_s);

    EXPECT_EQ(kept_question(3), u"Lanjutkan 3 file dari daftar terakhir?"_s);
    const QString a = root() + u"kartu/00012.MTS"_s;
    const QString b = root() + u"rekaman/b.mp4"_s;
    EXPECT_EQ(kept_gone_text({a}),
              u"1 file dari daftar terakhir sudah tidak ada:\n"_s + QDir::toNativeSeparators(a));
    EXPECT_EQ(kept_gone_text({a, b}), u"2 file dari daftar terakhir sudah tidak ada:\n"_s +
                                          QDir::toNativeSeparators(a) + u'\n' +
                                          QDir::toNativeSeparators(b));
}
