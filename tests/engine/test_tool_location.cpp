// Finding ffmpeg/ffprobe and the program's folders, in temporary folder trees.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <initializer_list>
#include <optional>
#include <vector>

#include "ffmpeg_engine.h"
#include "test_media.h"
#include "tool_location.h"

using namespace Qt::StringLiterals;
using steadix::FfmpegEngine;
using steadix::find_tool;
using steadix::ToolSearchPlaces;

namespace {

// The places a tool can be put, in the order find_tool must prefer them.
enum class Spot { ResBin, Res, AppBin, App, Path1, Path2 };

const char* spot_name(Spot s) {
    switch (s) {
        case Spot::ResBin:
            return "resource/ffmpeg/bin";
        case Spot::Res:
            return "resource/ffmpeg";
        case Spot::AppBin:
            return "app/ffmpeg/bin";
        case Spot::App:
            return "app/ffmpeg";
        case Spot::Path1:
            return "first PATH folder";
        case Spot::Path2:
            return "second PATH folder";
    }
    return "?";
}

// A program folder with an `_internal` resource folder and two PATH folders, so that every
// candidate is a different path.
class Tree {
  public:
    // The constructor creates the resource folder, which also creates `app` above it, and both
    // PATH folders. The `ffmpeg` and `ffmpeg/bin` subfolders are left to `make_file` and
    // `make_dir`, so each case builds only the candidates it needs. If the temporary folder is
    // invalid, the failure is reported, but the paths are still built.
    Tree() {
        EXPECT_TRUE(root_.isValid());
        for (const QString& dir : {res(), app(), path1(), path2()}) {
            QDir().mkpath(dir);
        }
    }

    QString app() const { return root_.filePath(u"app"_s); }
    // The resource folder sits inside the program folder rather than being the same folder. This
    // keeps the resource candidates and the program candidates on different paths.
    QString res() const { return root_.filePath(u"app/_internal"_s); }
    QString path1() const { return root_.filePath(u"path one"_s); }
    QString path2() const { return root_.filePath(u"path two"_s); }
    // This is a path outside every searched folder, used as a link target so that only the link
    // itself can be found. Its `elsewhere` parent is not made here; `make_file` and `make_dir`
    // create it.
    QString outside(const QString& name) const { return root_.filePath(u"elsewhere/"_s + name); }

    // The places are the resource folder, then the program folder, then the PATH folders in order.
    // This is the same order the other tests use when they build `ToolSearchPlaces` by hand.
    ToolSearchPlaces places() const { return {res(), app(), {path1(), path2()}}; }

    // Builds the full candidate path for `name` in a spot. For example, `Spot::AppBin` with
    // `"ffmpeg"` gives `<root>/app/ffmpeg/bin/ffmpeg`. The empty return after the switch is
    // reached only for a value outside the enum.
    QString at(Spot spot, const QString& name) const {
        switch (spot) {
            case Spot::ResBin:
                return res() + u"/ffmpeg/bin/"_s + name;
            case Spot::Res:
                return res() + u"/ffmpeg/"_s + name;
            case Spot::AppBin:
                return app() + u"/ffmpeg/bin/"_s + name;
            case Spot::App:
                return app() + u"/ffmpeg/"_s + name;
            case Spot::Path1:
                return path1() + u'/' + name;
            case Spot::Path2:
                return path2() + u'/' + name;
        }
        return {};
    }

  private:
    // The temporary folder and everything in it are removed when the `Tree` is destroyed, so every
    // test or loop case starts from an empty tree.
    QTemporaryDir root_;
};

// Makes missing parent folders, then writes a tiny shell script. With `executable` false, the
// owner and user execute bits are not added, which lets a test check where the execute bit is
// required. A failed `ASSERT` here returns only from this helper, not from the calling test.
void make_file(const QString& path, bool executable = true) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write("#!/bin/sh\nexit 0\n");
    file.close();
    if (executable) {
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    }
}

// `mkpath` also succeeds when the folder already exists, so asking twice for the same folder is
// not an error.
void make_dir(const QString& path) {
    ASSERT_TRUE(QDir().mkpath(path)) << path.toStdString();
}

// Both lists place entries under `ORDER_TOOL`. No case in the table puts a spot in both lists. An
// empty `expected` means `find_tool` must return nothing.
struct OrderCase {
    const char* name;
    std::vector<Spot> files;  // executable files named "ffmpeg"
    std::vector<Spot> dirs;   // directories named "ffmpeg"
    std::optional<Spot> expected;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const OrderCase& c, std::ostream* os) {
    *os << c.name;
}

class ToolLocationOrder : public ::testing::TestWithParam<OrderCase> {};

// On Windows PATH only yields `.exe` files, so the order is checked with that name there.
#ifdef Q_OS_WIN
const QString ORDER_TOOL = u"ffmpeg.exe"_s;
#else
const QString ORDER_TOOL = u"ffmpeg"_s;
#endif

// Directories are made before files. A spot listed in both lists would make `make_file` fail to
// open a directory.
TEST_P(ToolLocationOrder, FirstRegularFileWins) {
    const OrderCase& c = GetParam();
    Tree tree;
    for (Spot s : c.dirs) {
        make_dir(tree.at(s, ORDER_TOOL));
    }
    for (Spot s : c.files) {
        make_file(tree.at(s, ORDER_TOOL));
    }
    const auto found = find_tool(ORDER_TOOL, tree.places());
    if (!c.expected) {
        // `value_or` turns the path that should not have been found into text for the failure
        // message.
        EXPECT_FALSE(found.has_value()) << found.value_or(QString()).toStdString();
        return;
    }
    // `ASSERT` stops here on an empty result, so the dereference below never runs on it.
    ASSERT_TRUE(found.has_value()) << "expected " << spot_name(*c.expected);
    EXPECT_EQ(found->toStdString(), tree.at(*c.expected, ORDER_TOOL).toStdString())
        << "expected " << spot_name(*c.expected);
}

using S = Spot;
// The name generator turns each case name into the test name, so the names must stay unique and
// use only letters and underscores. Each ordering case removes the previous winner to expose the
// next rank. For example, `app_bin_before_app` holds `AppBin`, `App` and `Path1` and expects
// `AppBin`.
INSTANTIATE_TEST_SUITE_P(
    Candidates, ToolLocationOrder,
    ::testing::Values(
        OrderCase{"everywhere",
                  {S::ResBin, S::Res, S::AppBin, S::App, S::Path1, S::Path2},
                  {},
                  S::ResBin},
        OrderCase{
            "resource_folder_before_app_bin", {S::Res, S::AppBin, S::App, S::Path1}, {}, S::Res},
        OrderCase{"app_bin_before_app", {S::AppBin, S::App, S::Path1}, {}, S::AppBin},
        OrderCase{"app_before_path", {S::App, S::Path1}, {}, S::App},
        OrderCase{"path_in_order", {S::Path1, S::Path2}, {}, S::Path1},
        OrderCase{"later_path_folder", {S::Path2}, {}, S::Path2},
        OrderCase{"nowhere", {}, {}, std::nullopt},
        OrderCase{"directory_in_resource_bin_skipped", {S::Res}, {S::ResBin}, S::Res},
        OrderCase{"directories_everywhere_but_last",
                  {S::Path2},
                  {S::ResBin, S::Res, S::AppBin, S::App, S::Path1},
                  S::Path2},
        OrderCase{"only_directories", {}, {S::ResBin, S::App, S::Path1}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

#ifdef Q_OS_UNIX
// The resource `bin` candidate is a symbolic link to a target outside the tree, and the
// `app/ffmpeg` candidate is a real file to fall back on. A link to a file is returned as the
// link's own path. A link to a directory, or a dangling link, falls through to `App`.
TEST(ToolLocationLinks, LinksAreFollowed) {
    struct Case {
        const char* name;
        bool target_is_file;  // false: the link points at a directory
        bool dangling;
        std::optional<Spot> expected;
    };
    const Case cases[] = {
        {"link_to_file_matches", true, false, S::ResBin},
        {"link_to_directory_skipped", false, false, S::App},
        {"dangling_link_skipped", true, true, S::App},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tree tree;
        const QString target = tree.outside(u"real-ffmpeg"_s);
        if (!c.dangling) {
            // A dangling link is made by leaving the target uncreated.
            c.target_is_file ? make_file(target) : make_dir(target);
        }
        // `make_file` is not used for the link, so the link's parent folder has to be made here
        // first.
        make_dir(QFileInfo(tree.at(S::ResBin, u"ffmpeg"_s)).path());
        ASSERT_TRUE(QFile::link(target, tree.at(S::ResBin, u"ffmpeg"_s)));
        make_file(tree.at(S::App, u"ffmpeg"_s));
        const auto found = find_tool(u"ffmpeg"_s, tree.places());
        ASSERT_TRUE(found.has_value());
        // `ORDER_TOOL` equals `"ffmpeg"` on Unix, the only platform this test is built for, so the
        // expected path matches the name that was searched.
        EXPECT_EQ(found->toStdString(), tree.at(*c.expected, ORDER_TOOL).toStdString());
    }
}

// Our own folders need only a regular file; on PATH, as for a shell, it must be executable.
TEST(ToolLocationLinks, ExecutableBitMattersOnlyOnPath) {
    // The non-executable file in the first PATH folder is passed over, so the executable one in
    // the second folder wins. A non-executable file in the program folder then wins over both,
    // because the program folders rank above PATH.
    Tree tree;
    make_file(tree.at(S::Path1, u"ffmpeg"_s), false);
    make_file(tree.at(S::Path2, u"ffmpeg"_s), true);
    EXPECT_EQ(find_tool(u"ffmpeg"_s, tree.places()).value_or(QString()),
              tree.at(S::Path2, u"ffmpeg"_s));
    make_file(tree.at(S::App, u"ffmpeg"_s), false);
    EXPECT_EQ(find_tool(u"ffmpeg"_s, tree.places()).value_or(QString()),
              tree.at(S::App, u"ffmpeg"_s));
}
#endif

TEST(ToolLocationPlaces, NoSearchPathMeansNoPathSearch) {
    // The real tools are on this machine's PATH; an empty list must not fall back to it.
    ASSERT_FALSE(steadix::test::real_ffmpeg().isEmpty());
    Tree tree;
    // Only the PATH list is emptied. Since the real tools are on this machine's PATH, finding
    // nothing shows that no PATH search took place.
    EXPECT_FALSE(find_tool(u"ffmpeg"_s, ToolSearchPlaces{tree.res(), tree.app(), {}}));
}

TEST(ToolLocationPlaces, SameResourceAndAppFolder) {
    // Without `_internal` the two folders coincide and candidates 1/3 and 2/4 are one path.
    Tree tree;
    make_file(tree.app() + u"/ffmpeg/ffmpeg"_s);
    // A single file at `app/ffmpeg/ffmpeg` matches both the resource candidate and the program
    // candidate. The result must be that one path, found before the unused PATH folder.
    const ToolSearchPlaces places{tree.app(), tree.app(), {tree.path1()}};
    EXPECT_EQ(find_tool(u"ffmpeg"_s, places).value_or(QString()), tree.app() + u"/ffmpeg/ffmpeg"_s);
}

TEST(ToolLocationEngine, ExeNameIsSearchedEverywhereFirst) {
    // The bare names sit in the top-ranked resource `bin` folder and the `.exe` names in the
    // lowest-ranked PATH folder. The `.exe` copies winning shows that the `.exe` name is tried in
    // every place before the bare name.
    Tree tree;
    for (const QString& tool : {u"ffmpeg"_s, u"ffprobe"_s}) {
        make_file(tree.at(S::ResBin, tool));
        make_file(tree.at(S::Path2, tool + u".exe"_s));
    }
    const FfmpegEngine engine(tree.places());
    EXPECT_EQ(engine.ffmpeg.value_or(QString()), tree.at(S::Path2, u"ffmpeg.exe"_s));
    EXPECT_EQ(engine.ffprobe.value_or(QString()), tree.at(S::Path2, u"ffprobe.exe"_s));
    EXPECT_TRUE(engine.ready());
}

// With no `.exe` anywhere, the bare names are used. `ffprobe` sits bare on PATH, where it counts
// on Unix but not on Windows.
TEST(ToolLocationEngine, BareNameWhenNoExeAnywhere) {
    Tree tree;
    make_file(tree.at(S::AppBin, u"ffmpeg"_s));
    make_file(tree.at(S::Path1, u"ffprobe"_s));
    const FfmpegEngine engine(tree.places());
    EXPECT_EQ(engine.ffmpeg.value_or(QString()), tree.at(S::AppBin, u"ffmpeg"_s));
#ifdef Q_OS_WIN
    EXPECT_FALSE(engine.ffprobe.has_value()) << "a bare name on PATH is no Windows program";
#else
    EXPECT_EQ(engine.ffprobe.value_or(QString()), tree.at(S::Path1, u"ffprobe"_s));
#endif
}

// Scripts named like the tools are never taken from PATH: on Windows cmd.exe would run them and
// expand %VAR% and split at & in the file names we pass.
TEST(ToolLocationEngine, ScriptsOnPathAreNeverTaken) {
    // All three script suffixes are made for both tools in the first PATH folder, and none of them
    // may be taken.
    Tree tree;
    for (const QString& tool : {u"ffmpeg"_s, u"ffprobe"_s}) {
        for (const QString& suffix : {u".cmd"_s, u".bat"_s, u".com"_s}) {
            make_file(tree.at(S::Path1, tool + suffix));
        }
    }
    const FfmpegEngine engine(tree.places());
    EXPECT_FALSE(engine.ffmpeg.has_value()) << engine.ffmpeg.value_or(QString()).toStdString();
    EXPECT_FALSE(engine.ffprobe.has_value()) << engine.ffprobe.value_or(QString()).toStdString();

    // A real program beside them is found for the bare name only where that name means it.
    make_file(tree.at(S::Path2, u"ffmpeg.exe"_s));
#ifdef Q_OS_WIN
    // On Windows the bare name finds the `.exe` on PATH. Elsewhere `ffmpeg.exe` is not the bare
    // name, so nothing is found, and the empty expected string stands for no result.
    const QString expected = tree.at(S::Path2, u"ffmpeg.exe"_s);
#else
    const QString expected;
#endif
    EXPECT_EQ(find_tool(u"ffmpeg"_s, tree.places()).value_or(QString()), expected);
}

// The paths are fixed when the engine is built, but `ready()` checks the files again on each call.
// Deleting `ffprobe` makes it false, putting it back makes it true, and replacing `ffmpeg` with a
// directory makes it false while the stored path stays the same.
TEST(ToolLocationEngine, ReadyIsCheckedOnEveryCall) {
    Tree tree;
    const QString ffmpeg = tree.at(S::ResBin, u"ffmpeg"_s);
    const QString ffprobe = tree.at(S::ResBin, u"ffprobe"_s);
    make_file(ffmpeg);
    make_file(ffprobe);
    const FfmpegEngine engine(tree.places());
    EXPECT_TRUE(engine.ready());

    ASSERT_TRUE(QFile::remove(ffprobe));
    EXPECT_FALSE(engine.ready()) << "ffprobe deleted after construction";
    make_file(ffprobe);
    EXPECT_TRUE(engine.ready()) << "ffprobe put back";

    ASSERT_TRUE(QFile::remove(ffmpeg));
    make_dir(ffmpeg);
    EXPECT_FALSE(engine.ready()) << "ffmpeg replaced by a directory";
    EXPECT_EQ(engine.ffmpeg.value_or(QString()), ffmpeg) << "paths are never searched again";
}

// Only `ffmpeg` exists at construction. Adding `ffprobe` afterwards does not fill in the empty
// path, so the engine stays not ready.
TEST(ToolLocationEngine, ToolAddedLaterIsNotFound) {
    Tree tree;
    make_file(tree.at(S::App, u"ffmpeg"_s));
    const FfmpegEngine engine(tree.places());
    EXPECT_FALSE(engine.ffprobe.has_value());
    EXPECT_FALSE(engine.ready());
    make_file(tree.at(S::App, u"ffprobe"_s));
    EXPECT_FALSE(engine.ffprobe.has_value());
    EXPECT_FALSE(engine.ready());
}

TEST(ToolLocationEngine, GivenPathsNeedBoth) {
    // The real `ffprobe` fills both slots. `ready()` needs a path in each slot, and this test
    // accepts the same file in both.
    const QString real = steadix::test::real_ffprobe();
    ASSERT_FALSE(real.isEmpty());
    EXPECT_FALSE(FfmpegEngine(std::nullopt, real).ready());
    EXPECT_FALSE(FfmpegEngine(real, std::nullopt).ready());
    EXPECT_TRUE(FfmpegEngine(real, real).ready());
}

TEST(ToolLocationEngine, QrisImageFollowsResourceFolder) {
    Tree tree;
    // The image path is the resource folder plus `/assets/qris.png`. The tree has no `assets`
    // folder, so no file needs to exist for this path to be returned.
    EXPECT_EQ(FfmpegEngine(tree.places()).qris_image_path(), tree.res() + u"/assets/qris.png"_s);
}

// `internal` selects what is made at `_internal`: 0 makes nothing, 1 makes a folder and 2 makes a
// file. Only the folder makes `resource_dir_for` return `_internal`; otherwise it returns the
// program folder itself.
TEST(ToolLocationResourceDir, InternalFolderOnlyWhenDirectory) {
    struct Case {
        const char* name;
        int internal;  // 0 none, 1 a directory, 2 a file
        bool expect_internal;
    };
    const Case cases[] = {
        {"no_internal", 0, false},
        {"internal_directory", 1, true},
        {"internal_is_a_file", 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own temporary folder, so the `_internal` made by one case cannot
        // affect the next.
        QTemporaryDir app;
        ASSERT_TRUE(app.isValid());
        const QString internal = app.filePath(u"_internal"_s);
        if (c.internal == 1) {
            make_dir(internal);
        } else if (c.internal == 2) {
            make_file(internal);
        }
        EXPECT_EQ(steadix::resource_dir_for(app.path()), c.expect_internal ? internal : app.path());
    }
}

// The running test binary's own folders: nothing is shipped beside it, so the real tools come
// from PATH.
TEST(ToolLocationDefaults, RunningProgramsPlaces) {
    // The program folder must be absolute, already canonical, and hold the running test binary.
    // The resource folder equals it because there is no `_internal` folder beside the test binary.
    // The default engine therefore finds the tools on PATH, and the image path follows that same
    // folder.
    const QString dir = steadix::app_dir();
    EXPECT_TRUE(QFileInfo(dir).isAbsolute());
    EXPECT_EQ(dir, QFileInfo(dir).canonicalFilePath());
    EXPECT_TRUE(QFileInfo::exists(dir + u'/' +
                                  QFileInfo(QCoreApplication::applicationFilePath()).fileName()));
    EXPECT_EQ(steadix::resource_dir(), dir);

    const FfmpegEngine engine;
    EXPECT_EQ(engine.ffmpeg.value_or(QString()), steadix::test::real_ffmpeg());
    EXPECT_EQ(engine.ffprobe.value_or(QString()), steadix::test::real_ffprobe());
    EXPECT_TRUE(engine.ready());
    EXPECT_EQ(engine.qris_image_path(), dir + u"/assets/qris.png"_s);
}

}  // namespace
