// steadix-cli's command line: every accepted form and every usage error, as tables.
#include <gtest/gtest.h>

#include "cli_options.h"
#include "export_queue.h"

using namespace Qt::StringLiterals;
using steadix::cli::CliAction;
using steadix::cli::CliOptions;
using steadix::cli::parse_args;

namespace {

std::string shown(const QStringList& args) {
    return QString(u"[" + args.join(u"] ["_s) + u"]").toStdString();
}

TEST(CliOptions, AcceptedForms) {
    const auto with = [](auto change) {
        CliOptions options;
        options.files = {u"a.mp4"_s};
        change(options);
        return options;
    };
    struct Case {
        const char* name;
        QStringList args;
        CliOptions expected;
    };
    const Case cases[] = {
        {"one file, the defaults", {u"a.mp4"_s}, with([](CliOptions&) {})},
        {"every option in its long form",
         {u"--output-dir"_s, u"out"_s, u"--preset"_s, u"1080"_s, u"--keyframe"_s, u"4"_s,
          u"--no-audio"_s, u"--name"_s, u"hasil"_s, u"--overwrite"_s, u"--again"_s, u"--json"_s,
          u"--quiet"_s, u"a.mp4"_s},
         with([](CliOptions& o) {
             o.output_dir = u"out"_s;
             o.preset = u"1080"_s;
             o.keyframe_sec = 4;
             o.audio = false;
             o.name = u"hasil"_s;
             o.overwrite = o.again = o.json = o.quiet = true;
         })},
        {"values after '='",
         {u"--output-dir=out dir"_s, u"--preset=720"_s, u"--keyframe=1"_s, u"--name=x y"_s,
          u"a.mp4"_s},
         with([](CliOptions& o) {
             o.output_dir = u"out dir"_s;
             o.preset = u"720"_s;
             o.keyframe_sec = 1;
             o.name = u"x y"_s;
         })},
        {"-o with its value apart and joined",
         {u"-o"_s, u"x"_s, u"-oout"_s, u"a.mp4"_s},
         with([](CliOptions& o) { o.output_dir = u"out"_s; })},
        {"the last of a repeated option counts",
         {u"--preset"_s, u"1080"_s, u"a.mp4"_s, u"--preset"_s, u"auto"_s},
         with([](CliOptions& o) { o.preset = u"auto"_s; })},
        {"options after the files, files in order",
         {u"b.mkv"_s, u"a.mp4"_s, u"--json"_s, u"folder"_s},
         with([](CliOptions& o) {
             o.files = {u"b.mkv"_s, u"a.mp4"_s, u"folder"_s};
             o.json = true;
         })},
        {"a value may start with a dash",
         {u"--name"_s, u"-x-"_s, u"a.mp4"_s},
         with([](CliOptions& o) { o.name = u"-x-"_s; })},
        {"after '--' everything is a file",
         {u"--"_s, u"--json"_s, u"-o"_s},
         with([](CliOptions& o) {
             o.files = {u"--json"_s, u"-o"_s};
         })},
        {"a lone dash is a file name", {u"-"_s}, with([](CliOptions& o) { o.files = {u"-"_s}; })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = parse_args(c.args);
        ASSERT_TRUE(parsed.has_value()) << shown(c.args) << ": " << parsed.error().toStdString();
        EXPECT_EQ(parsed->action, CliAction::Run);
        const CliOptions& got = parsed->options;
        const CliOptions& want = c.expected;
        EXPECT_EQ(got.output_dir, want.output_dir);
        EXPECT_EQ(got.preset, want.preset);
        EXPECT_EQ(got.keyframe_sec, want.keyframe_sec);
        EXPECT_EQ(got.audio, want.audio);
        EXPECT_EQ(got.name, want.name);
        EXPECT_EQ(got.overwrite, want.overwrite);
        EXPECT_EQ(got.again, want.again);
        EXPECT_EQ(got.json, want.json);
        EXPECT_EQ(got.quiet, want.quiet);
        EXPECT_EQ(got.files, want.files);
    }
}

TEST(CliOptions, HelpAndVersionNeedNoFile) {
    struct Case {
        QStringList args;
        CliAction action;
    };
    const Case cases[] = {
        {{u"--help"_s}, CliAction::Help},
        {{u"-h"_s}, CliAction::Help},
        // Asked for help, the rest of a line being written is not judged.
        {{u"a.mp4"_s, u"--help"_s, u"--bogus"_s}, CliAction::Help},
        {{u"--version"_s}, CliAction::Version},
        {{u"--preset"_s, u"720"_s, u"--version"_s}, CliAction::Version},
    };
    for (const Case& c : cases) {
        const auto parsed = parse_args(c.args);
        ASSERT_TRUE(parsed.has_value()) << shown(c.args) << ": " << parsed.error().toStdString();
        EXPECT_EQ(parsed->action, c.action) << shown(c.args);
    }
    EXPECT_TRUE(steadix::cli::version_text().startsWith(u"steadix-cli "_s));
}

// The help names every kind of file a folder gives, as the listing takes them.
TEST(CliOptions, HelpNamesEveryVideoExtensionAFolderGives) {
    const QString help = steadix::cli::help_text();
    const qsizetype from = help.indexOf(u"semua file videonya ("_s);
    ASSERT_GE(from, 0);
    const QString list = help.mid(from, help.indexOf(u')', from) - from).simplified();
    for (const char16_t* ext : steadix::VIDEO_EXTENSIONS) {
        const QString name = QString::fromUtf16(ext);
        EXPECT_TRUE(list.contains(u' ' + name + u',') || list.contains(u'(' + name + u',') ||
                    list.contains(u' ' + name + u';'))
            << name.toStdString() << " is missing from: " << list.toStdString();
    }
}

TEST(CliOptions, UsageErrors) {
    struct Case {
        QStringList args;
        QString error;
    };
    const Case cases[] = {
        {{}, u"tidak ada file yang diberikan"_s},
        {{u"--json"_s, u"--quiet"_s}, u"tidak ada file yang diberikan"_s},
        {{u"--bogus"_s, u"a.mp4"_s}, u"opsi tidak dikenal: --bogus"_s},
        {{u"--bogus=1"_s, u"a.mp4"_s}, u"opsi tidak dikenal: --bogus"_s},
        {{u"-x"_s, u"a.mp4"_s}, u"opsi tidak dikenal: -x"_s},
        {{u"-hq"_s, u"a.mp4"_s}, u"opsi tidak dikenal: -hq"_s},
        {{u"--Preset"_s, u"720"_s, u"a.mp4"_s}, u"opsi tidak dikenal: --Preset"_s},
        {{u"a.mp4"_s, u"--preset"_s}, u"--preset perlu nilai"_s},
        {{u"a.mp4"_s, u"-o"_s}, u"-o perlu nilai"_s},
        {{u"--preset"_s, u"4k"_s, u"a.mp4"_s},
         u"preset tidak dikenal: 4k (pilih auto, 720 atau 1080)"_s},
        {{u"--preset=AUTO"_s, u"a.mp4"_s},
         u"preset tidak dikenal: AUTO (pilih auto, 720 atau 1080)"_s},
        {{u"--keyframe"_s, u"0"_s, u"a.mp4"_s},
         u"jarak keyframe tidak dikenal: 0 (pilih 1, 2, 3 atau 4)"_s},
        {{u"--keyframe"_s, u"5"_s, u"a.mp4"_s},
         u"jarak keyframe tidak dikenal: 5 (pilih 1, 2, 3 atau 4)"_s},
        {{u"--keyframe=2.5"_s, u"a.mp4"_s},
         u"jarak keyframe tidak dikenal: 2.5 (pilih 1, 2, 3 atau 4)"_s},
        {{u"--keyframe"_s, u"02"_s, u"a.mp4"_s},
         u"jarak keyframe tidak dikenal: 02 (pilih 1, 2, 3 atau 4)"_s},
        {{u"--json=yes"_s, u"a.mp4"_s}, u"--json tidak menerima nilai"_s},
        {{u"--help=1"_s}, u"--help tidak menerima nilai"_s},
        {{u"--name"_s, u"x"_s, u"a.mp4"_s, u"b.mp4"_s},
         u"--name hanya untuk satu file (diberikan 2)"_s},
        {{u"--name"_s, u" "_s, u"a.mp4"_s}, u"nama output kosong"_s},
        {{u"-o"_s, u""_s, u"a.mp4"_s}, u"folder output kosong"_s},
        {{u"--output-dir="_s, u"a.mp4"_s}, u"folder output kosong"_s},
    };
    for (const Case& c : cases) {
        const auto parsed = parse_args(c.args);
        ASSERT_FALSE(parsed.has_value()) << shown(c.args);
        EXPECT_EQ(parsed.error(), c.error) << shown(c.args);
    }
}

}  // namespace
