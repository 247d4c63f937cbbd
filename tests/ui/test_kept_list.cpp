// A list survives its window: the real window on the offscreen platform, the real ffmpeg and
// ffprobe on generated clips, a later window with the same configuration folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <functional>
#include <memory>

#include "kept_list.h"
#include "scripted_dialogs.h"
#include "steadix_app.h"
#include "test_media.h"

using namespace steadix;
using namespace Qt::StringLiterals;
using steadix::test::ScriptedDialogs;

namespace {

bool wait_until(const std::function<bool()>& done, int timeout_ms = 60000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeout_ms) {
            return false;
        }
        QTest::qWait(20);
    }
    return true;
}

QString short_clip() {
    return steadix::test::make_clip(
        u"src_720.mp4"_s,
        {.width = 1280, .height = 720, .seconds = 1.0, .fps = 25, .audio = false});
}

QString copy_clip(const QString& clip, const QString& to) {
    QDir().mkpath(QFileInfo(to).path());
    EXPECT_TRUE(QFile::copy(clip, to)) << to.toStdString();
    return to;
}

QStringList row_paths(const SteadixApp& app) {
    QStringList paths;
    for (const QueueRow& row : app.rows) {
        paths << row.source.path;
    }
    return paths;
}

QStringList kept_now(const QString& file) {
    const std::optional<KeptList> kept = read_kept_list(file);
    return kept ? kept->sources : QStringList();
}

class KeptListTest : public ::testing::Test {
  protected:
    std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
    QTemporaryDir temp;
    // Every window of a test keeps its list here, as two starts of the program do.
    QString kept_file = temp.filePath(u"config/daftar.json"_s);
    QString out = temp.filePath(u"keluar"_s);

    std::unique_ptr<SteadixApp> make_app(
        std::optional<QString> ffmpeg = steadix::test::real_ffmpeg()) {
        AppDeps deps;
        deps.dialogs = dialogs;
        deps.clock = [] { return QDateTime(QDate(2025, 1, 31), QTime(9, 45, 0)); };
        deps.update_checker = [] { return std::optional<UpdateInfo>(); };
        deps.make_engine = [ffmpeg] { return FfmpegEngine(ffmpeg, steadix::test::real_ffprobe()); };
        deps.settings_file = temp.filePath(u"config/Steadix.ini"_s);
        deps.kept_file = kept_file;
        deps.cores = 1;  // one encode at a time, whatever the machine
        auto app = std::make_unique<SteadixApp>(deps);
        app->show();
        return app;
    }
    void pick(SteadixApp& app, const QStringList& paths) {
        dialogs->picks.push_back(paths);
        app._pick_video();
        ASSERT_TRUE(wait_until([&] { return !app.probing; })) << "the probe never came back";
    }
    // A window as the program starts it with no paths: it offers what the last one kept.
    void offer(SteadixApp& app) {
        app._offer_kept_list();
        ASSERT_TRUE(wait_until([&] { return !app.probing; }));
    }
};

}  // namespace

TEST_F(KeptListTest, AListClosedMidRunIsOfferedOnceAtTheNextStart) {
    QTemporaryDir sources;
    QStringList paths;
    for (const char* name : {"a.mp4", "b.mp4", "c.mp4", "d.mp4"}) {
        paths << copy_clip(short_clip(), sources.filePath(QString::fromLatin1(name)));
    }
    {
        auto first = make_app();
        offer(*first);
        EXPECT_TRUE(dialogs->shown.empty()) << "nothing was kept, nothing is asked";
        pick(*first, paths);
        ASSERT_EQ(first->rows.size(), 4u);
        first->_set_keyframe(4);
        first->audio_var.set(false);
        dialogs->folders.push_back(out);
        first->_pick_out_dir();
        first->_open_export();
        ASSERT_TRUE(wait_until([&] {
            // b may start while a is read back: a counts as done once it is told so.
            return first->rows.size() == 4 && first->rows[0].finished() &&
                   first->rows[1].state == QueueRow::State::Running;
        }));
        // Written as the list goes, before any close: a crash now leaves this.
        EXPECT_EQ(kept_now(kept_file), paths.mid(1));
        dialogs->answers = {true};
        EXPECT_FALSE(first->close());
        ASSERT_TRUE(wait_until([&] { return !first->isVisible(); }, 15000));
    }
    // The running file and the two after it: the finished one is not offered again.
    ASSERT_EQ(kept_now(kept_file), paths.mid(1));
    ASSERT_TRUE(QFile::remove(paths[2]));
    dialogs->shown.clear();

    // The next window asks only when its start asks it to.
    auto next = make_app();
    int ticks = 0;
    next->on_tick = [&] { ++ticks; };
    ASSERT_TRUE(wait_until([&] { return ticks >= 3; }));
    EXPECT_TRUE(dialogs->shown.empty());
    dialogs->answers = {true};
    offer(*next);
    ASSERT_GE(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].kind, u"question"_s);
    EXPECT_EQ(dialogs->shown[0].text, u"Lanjutkan 3 file dari daftar terakhir?"_s);
    EXPECT_EQ(dialogs->defaults.back(), Dialogs::Default::Yes) << "Tidak forgets: Enter keeps";
    // "Ya": those still there are listed, the gone one is said, as what could not be listed is.
    EXPECT_EQ(row_paths(*next), (QStringList{paths[1], paths[3]}));
    ASSERT_EQ(dialogs->shown.size(), 2u);
    EXPECT_EQ(dialogs->shown[1].kind, u"warning"_s);
    EXPECT_EQ(dialogs->shown[1].text, u"1 file dari daftar terakhir sudah tidak ada:\n"_s +
                                          QDir::toNativeSeparators(paths[2]));
    // The list goes on as it was set.
    EXPECT_EQ(next->keyframe_sec, 4);
    EXPECT_FALSE(next->audio_var.get());
    EXPECT_EQ(next->out_dir.value_or(QString()), out);
    for (const QueueRow& row : next->rows) {
        EXPECT_EQ(row.state, QueueRow::State::Waiting);
    }
    EXPECT_EQ(kept_now(kept_file), (QStringList{paths[1], paths[3]}));
    // Once: asking again asks nothing.
    next->_offer_kept_list();
    EXPECT_EQ(dialogs->shown.size(), 2u);

    // A window closed with its list unexported keeps it too; the next one's "Tidak" forgets it.
    EXPECT_TRUE(next->close());
    next.reset();
    ASSERT_EQ(kept_now(kept_file), (QStringList{paths[1], paths[3]}));
    dialogs->shown.clear();
    auto third = make_app();
    dialogs->answers = {false};
    offer(*third);
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].text, u"Lanjutkan 2 file dari daftar terakhir?"_s);
    EXPECT_TRUE(third->rows.empty());
    EXPECT_FALSE(QFileInfo::exists(kept_file));
    dialogs->shown.clear();
    auto fourth = make_app();
    offer(*fourth);
    EXPECT_TRUE(dialogs->shown.empty());
}

TEST_F(KeptListTest, ACrashMidListLeavesTheListForTheNextStart) {
    QTemporaryDir sources;
    QStringList paths;
    for (const char* name : {"a.mp4", "b.mp4", "c.mp4"}) {
        paths << copy_clip(short_clip(), sources.filePath(QString::fromLatin1(name)));
    }
    QProcess host;
    host.setProcessChannelMode(QProcess::MergedChannels);
    host.start(QStringLiteral(STEADIX_KEPT_HOST), QStringList{kept_file, out} + paths);
    ASSERT_TRUE(host.waitForFinished(90000)) << "the host did not end";
    ASSERT_EQ(host.exitCode(), 3) << "it never got to the second file: "
                                  << host.readAll().toStdString();

    auto next = make_app();
    dialogs->answers = {true};
    offer(*next);
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].text, u"Lanjutkan 2 file dari daftar terakhir?"_s);
    EXPECT_EQ(row_paths(*next), paths.mid(1));
    EXPECT_EQ(next->out_dir.value_or(QString()), out);
}

TEST_F(KeptListTest, AFailedRowIsKeptAndAListWithNothingLeftLeavesNoFile) {
    QTemporaryDir sources;
    const QString a = copy_clip(short_clip(), sources.filePath(u"a.mp4"_s));
    const QString b = copy_clip(short_clip(), sources.filePath(u"b.mp4"_s));
    const QString c = copy_clip(short_clip(), sources.filePath(u"c.mp4"_s));
    auto app = make_app();
    offer(*app);
    pick(*app, {a, b, c});
    // Listed, not run yet: all of it waits.
    EXPECT_EQ(kept_now(kept_file), (QStringList{a, b, c}));

    // The middle source vanishes before its turn: its row fails and is kept, with the choices.
    ASSERT_TRUE(QFile::remove(b));
    app->_set_keyframe(3);
    dialogs->folders.push_back(out);
    app->_pick_out_dir();
    app->_open_export();
    ASSERT_TRUE(wait_until([&] { return !app->busy; }));
    ASSERT_EQ(app->rows.size(), 3u);
    ASSERT_EQ(app->rows[1].state, QueueRow::State::Failed);
    const std::optional<KeptList> kept = read_kept_list(kept_file);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->sources, QStringList{b});
    EXPECT_EQ(kept->choices.keyframe_sec, 3);
    EXPECT_EQ(kept->folder, out);

    // Back, and EXPORT again: every row has its file, nothing is left to offer.
    copy_clip(short_clip(), b);
    app->_open_export();
    ASSERT_TRUE(wait_until([&] { return !app->busy; }));
    ASSERT_EQ(app->rows[1].state, QueueRow::State::Ready) << app->rows[1].note.toStdString();
    EXPECT_FALSE(QFileInfo::exists(kept_file));

    // A new batch after the run is kept; taken out of the list, it is not.
    pick(*app, {a, c});
    EXPECT_EQ(kept_now(kept_file), (QStringList{a, c}));
    auto* list = app->findChild<QTreeWidget*>(u"queue_list"_s);
    ASSERT_NE(list, nullptr);
    list->selectAll();
    app->_remove_selected_rows();
    EXPECT_TRUE(app->rows.empty());
    EXPECT_FALSE(QFileInfo::exists(kept_file));
}

TEST_F(KeptListTest, AStartWithPathsListsThemFirstAndTheOfferAddsToThem) {
    QTemporaryDir sources;
    const QString given = copy_clip(short_clip(), sources.filePath(u"diberikan.mp4"_s));
    const QString x = copy_clip(short_clip(), sources.filePath(u"x.mp4"_s));
    const QString y = copy_clip(short_clip(), sources.filePath(u"y.mp4"_s));
    ASSERT_TRUE(KeptListFile(kept_file).keep({{x, given, y}, {u"720"_s, 1, true}, QString()}));

    // Without FFmpeg nothing can be listed: no offer, and the list waits for a start that can.
    {
        auto broken = make_app(std::nullopt);
        dialogs->shown.clear();
        broken->_offer_kept_list();
        EXPECT_TRUE(dialogs->shown.empty());
        EXPECT_TRUE(broken->close());
    }
    EXPECT_EQ(kept_now(kept_file), (QStringList{x, given, y}));

    auto app = make_app();
    dialogs->answers = {true};
    app->_open_videos({given});
    app->_offer_kept_list();
    EXPECT_TRUE(dialogs->shown.empty()) << "asked while the given file is read";
    ASSERT_TRUE(wait_until([&] { return !dialogs->shown.empty(); }));
    EXPECT_EQ(dialogs->shown[0].text, u"Lanjutkan 3 file dari daftar terakhir?"_s);
    ASSERT_TRUE(wait_until([&] { return !app->probing && app->rows.size() > 1; }));
    // Added after the given file; the one it named again is simply there, and the choices are
    // the window's, not the old list's.
    EXPECT_EQ(row_paths(*app), (QStringList{given, x, y}));
    EXPECT_EQ(dialogs->shown.size(), 1u) << dialogs->shown.back().text.toStdString();
    EXPECT_EQ(app->keyframe_sec, 2);
    EXPECT_EQ(kept_now(kept_file), (QStringList{given, x, y}));
}
