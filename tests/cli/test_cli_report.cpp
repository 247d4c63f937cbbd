// What steadix-cli says about a file and a run: the JSON line, the progress line's fit, the
// summary and the exit status.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "cli_options.h"
#include "cli_report.h"
#include "source_list.h"

using namespace Qt::StringLiterals;
using steadix::IndexPlace;
using steadix::StreamProblem;
using steadix::StreamReport;
using steadix::StreamVerdict;
using steadix::cli::FileResult;
using steadix::cli::FileStatus;
using steadix::cli::progress_text;
using steadix::cli::result_text;
using steadix::cli::RunCounts;
using steadix::cli::shown_name;
using steadix::cli::terminal_safe;

namespace {

QJsonObject parse_line(const QByteArray& line) {
    EXPECT_TRUE(line.endsWith('\n'));
    EXPECT_EQ(line.count('\n'), 1) << "one object per line";
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    return doc.object();
}

StreamReport encoded_report() {
    StreamReport r;
    r.has_video = true;
    r.video_codec = u"h264"_s;
    r.width = 1280;
    r.height = 720;
    r.frame_rate = u"30/1"_s;
    r.avg_video_kbps = 2812.34;
    r.min_window_kbps = 2400.04;
    r.max_window_kbps = 3100.96;
    r.keyframe_times = {0.0, 2.0, 4.0};
    r.first_frame_is_keyframe = true;
    r.video_end_s = 6.0334;
    r.has_audio = true;
    r.audio_codec = u"aac"_s;
    r.sample_rate = 44100;
    r.channels = 2;
    r.index = IndexPlace::Front;
    return r;
}

TEST(CliReport, JsonLineOfAFinishedFile) {
    FileResult result;
    result.source = u"/video/rekaman \"1\".mp4"_s;
    result.status = FileStatus::Warning;
    result.reason = u"Bitrate rata-rata 2812 kbps, target 2500 kbps"_s;
    result.output = u"/hasil/rekaman_CBR_720.mp4"_s;
    result.preset = u"720"_s;
    result.keyframe_sec = 2;
    result.audio = true;
    result.source_duration = 6.0;
    result.report = encoded_report();
    result.verdict = StreamVerdict{
        false, {{StreamProblem::BitRate, result.reason}}, u"\u26A0 "_s + result.reason};

    const QJsonObject json = parse_line(json_line(result));
    EXPECT_EQ(json[u"source"_s].toString(), result.source);
    EXPECT_EQ(json[u"output"_s].toString(), result.output);
    EXPECT_TRUE(json[u"wanted_output"_s].isNull());
    EXPECT_EQ(json[u"preset"_s].toString(), u"720"_s);
    EXPECT_EQ(json[u"keyframe_sec"_s].toInt(), 2);
    EXPECT_TRUE(json[u"audio"_s].toBool());
    EXPECT_DOUBLE_EQ(json[u"source_duration"_s].toDouble(), 6.0);
    EXPECT_DOUBLE_EQ(json[u"output_duration"_s].toDouble(), 6.033);
    EXPECT_EQ(json[u"status"_s].toString(), u"warning"_s);
    EXPECT_EQ(json[u"reason"_s].toString(), result.reason);

    const QJsonObject report = json[u"report"_s].toObject();
    EXPECT_DOUBLE_EQ(report[u"avg_video_kbps"_s].toDouble(), 2812.3);
    EXPECT_DOUBLE_EQ(report[u"min_window_kbps"_s].toDouble(), 2400.0);
    EXPECT_DOUBLE_EQ(report[u"max_window_kbps"_s].toDouble(), 3101.0);
    EXPECT_EQ(report[u"frame_rate"_s].toString(), u"30/1"_s);
    EXPECT_DOUBLE_EQ(report[u"fps"_s].toDouble(), 30.0);
    EXPECT_EQ(report[u"width"_s].toInt(), 1280);
    EXPECT_EQ(report[u"height"_s].toInt(), 720);
    EXPECT_DOUBLE_EQ(report[u"keyframe_spacing_s"_s][u"min"_s].toDouble(), 2.0);
    EXPECT_DOUBLE_EQ(report[u"keyframe_spacing_s"_s][u"max"_s].toDouble(), 2.0);
    EXPECT_EQ(report[u"audio"_s][u"codec"_s].toString(), u"aac"_s);
    EXPECT_EQ(report[u"audio"_s][u"sample_rate"_s].toInt(), 44100);
    EXPECT_EQ(report[u"audio"_s][u"channels"_s].toInt(), 2);
    EXPECT_EQ(report[u"index"_s].toString(), u"front"_s);

    const QJsonObject verdict = json[u"verdict"_s].toObject();
    EXPECT_FALSE(verdict[u"ready"_s].toBool(true));
    EXPECT_EQ(verdict[u"text"_s].toString(), result.verdict->text);
    const QJsonArray issues = verdict[u"issues"_s].toArray();
    ASSERT_EQ(issues.size(), 1);
    EXPECT_EQ(issues[0][u"problem"_s].toString(), u"bit_rate"_s);
    EXPECT_EQ(issues[0][u"text"_s].toString(), result.reason);
}

TEST(CliReport, JsonLinesKeepTheirFieldsWhateverTheEnding) {
    FileResult finished;
    finished.status = FileStatus::Ready;
    finished.report = encoded_report();
    finished.report->has_audio = false;
    finished.report->min_window_kbps.reset();
    finished.report->max_window_kbps.reset();
    finished.report->index = IndexPlace::Back;
    finished.verdict = StreamVerdict{true, {}, u"\u2713 Siap stream"_s};
    const QJsonObject ready = parse_line(json_line(finished));

    // A script reads every line with the same keys; what is unknown is null, never missing.
    FileResult failed;
    failed.source = u"/video/rusak.mp4"_s;
    failed.reason = u"Gagal baca video: ffprobe gagal (code 1)"_s;
    failed.details = u"ffprobe gagal (code 1)\nFile sumber rusak atau tidak lengkap."_s;
    const QJsonObject broken = parse_line(json_line(failed));
    EXPECT_EQ(broken.keys(), ready.keys());
    EXPECT_EQ(broken[u"status"_s].toString(), u"failed"_s);
    EXPECT_EQ(broken[u"details"_s].toString(), failed.details);
    for (const char* key : {"output", "preset", "keyframe_sec", "audio", "source_duration",
                            "output_duration", "report", "verdict"}) {
        EXPECT_TRUE(broken[QString::fromLatin1(key)].isNull()) << key;
    }
    EXPECT_TRUE(ready[u"reason"_s].isNull());
    EXPECT_TRUE(ready[u"details"_s].isNull());
    const QJsonObject report = ready[u"report"_s].toObject();
    EXPECT_TRUE(report[u"audio"_s].isNull());
    EXPECT_TRUE(report[u"min_window_kbps"_s].isNull());
    EXPECT_TRUE(report[u"max_window_kbps"_s].isNull());
    EXPECT_EQ(report[u"index"_s].toString(), u"back"_s);

    struct Case {
        FileStatus status;
        const char* key;
    };
    for (const Case& c :
         {Case{FileStatus::Ready, "ready"}, Case{FileStatus::Warning, "warning"},
          Case{FileStatus::Failed, "failed"}, Case{FileStatus::Skipped, "skipped"},
          Case{FileStatus::Cancelled, "cancelled"}, Case{FileStatus::DoneBefore, "done_before"}}) {
        failed.status = c.status;
        EXPECT_EQ(parse_line(json_line(failed))[u"status"_s].toString(),
                  QString::fromLatin1(c.key));
    }
}

// A file kept without a verdict (its check could not finish, its folder moved during it) is
// named where it is, with why it has no verdict under it.
TEST(CliReport, AFileWithoutAVerdictIsNamedWithWhy) {
    FileResult kept;
    kept.source = u"/video/rekaman.mp4"_s;
    kept.status = FileStatus::Warning;
    kept.output = u"/hasil/pindah/rekaman.mp4"_s;
    kept.reason = u"Belum bisa diperiksa: folder output dipindahkan selama pemeriksaan"_s;
    EXPECT_EQ(steadix::cli::result_text(kept, 1, 2).toStdString(),
              "[1/2] rekaman.mp4: Selesai dengan peringatan \u2192 /hasil/pindah/rekaman.mp4\n"
              "      \u26A0 Belum bisa diperiksa: folder output dipindahkan selama pemeriksaan\n");
}

// A failure says its reason on the first line and what else it knows under it, without the
// reason a second time; a file done before names its earlier result.
TEST(CliReport, AFileThatWasNotMadeSaysWhy) {
    struct Case {
        const char* name;
        FileResult result;
        std::string text;
    };
    FileResult vanished;
    vanished.source = u"/video/hilang.mp4"_s;
    vanished.reason = u"File sumber hilang atau dipindahkan."_s;
    vanished.details =
        u"FFmpeg gagal (code 1)\nFile sumber hilang atau dipindahkan.\n\nNo such file"_s;
    FileResult unreadable;
    unreadable.source = u"/video/rusak.mp4"_s;
    unreadable.reason = u"Gagal baca video: ffprobe gagal (code 1)"_s;
    unreadable.details = u"ffprobe gagal (code 1)\nmoov atom not found"_s;
    FileResult done;
    done.source = u"/video/lama.mp4"_s;
    done.status = FileStatus::DoneBefore;
    done.output = u"/hasil/lama_CBR_720.mp4"_s;
    const Case cases[] = {
        {"the reason is the second line", vanished,
         "[1/3] hilang.mp4: Gagal: File sumber hilang atau dipindahkan.\n"
         "      FFmpeg gagal (code 1)\n\n      No such file\n"},
        {"the reason sums up the first line", unreadable,
         "[2/3] rusak.mp4: Gagal: Gagal baca video: ffprobe gagal (code 1)\n"
         "      moov atom not found\n"},
        {"done before", done,
         "[3/3] lama.mp4: dilewati: sudah dikonversi \u2192 /hasil/lama_CBR_720.mp4\n"},
    };
    int index = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(steadix::cli::result_text(c.result, ++index, 3).toStdString(), c.text) << c.name;
    }
}

TEST(CliReport, ProgressLineFitsTheTerminal) {
    const QString name = u"rekaman-panjang-sekali-dari-kamera-depan-2026-12-17.mp4"_s;
    const steadix::ProgressRate rate{2.1, 42.0};
    for (const int columns : {0, 200, 60, 40, 30, 12}) {
        SCOPED_TRACE(columns);
        const QString line = steadix::cli::progress_text(2, 5, name, 0.734, rate, columns);
        EXPECT_TRUE(line.startsWith(u"[2/5] "_s)) << line.toStdString();
        if (columns == 0 || columns == 200) {
            EXPECT_EQ(line,
                      u"[2/5] "_s + name + u" \u00B7 73% \u00B7 2.1\u00D7 \u00B7 sisa 0:42"_s);
            continue;
        }
        // The last column stays free, so the line never wraps.
        EXPECT_LE(line.size(), columns - 1) << line.toStdString();
        if (columns >= 40) {
            // Shortened in the name's middle: the figures stay whole.
            EXPECT_TRUE(line.endsWith(u" \u00B7 73% \u00B7 2.1\u00D7 \u00B7 sisa 0:42"_s))
                << line.toStdString();
            EXPECT_TRUE(line.contains(u'\u2026')) << line.toStdString();
        }
    }
}

TEST(CliReport, SummaryAndExitStatus) {
    struct Case {
        std::vector<FileStatus> files;
        QString summary;
        int status;
    };
    using S = FileStatus;
    const Case cases[] = {
        {{S::Ready, S::Ready}, u"2 selesai, 0 dengan peringatan, 0 gagal"_s, 0},
        {{S::Ready, S::Warning}, u"1 selesai, 1 dengan peringatan, 0 gagal"_s, 3},
        {{S::Warning, S::Failed}, u"0 selesai, 1 dengan peringatan, 1 gagal"_s, 1},
        // A skipped file was not converted either.
        {{S::Ready, S::Skipped}, u"1 selesai, 0 dengan peringatan, 0 gagal, 1 dilewati"_s, 1},
        {{S::Ready, S::Failed, S::Cancelled}, u"1 selesai, 0 dengan peringatan, 1 gagal"_s, 130},
        // Done before is not converted now either: it exits as a skipped file does.
        {{S::Ready, S::DoneBefore, S::DoneBefore},
         u"1 selesai, 0 dengan peringatan, 0 gagal, 2 sudah dikonversi"_s,
         1},
    };
    for (const Case& c : cases) {
        RunCounts counts;
        for (const FileStatus status : c.files) {
            counts.add(status);
        }
        EXPECT_EQ(steadix::cli::summary_line(counts), c.summary);
        EXPECT_EQ(steadix::cli::exit_status(counts), c.status) << c.summary.toStdString();
    }
}

}  // namespace

TEST(CliReport, NamesAndTextsReachTheTerminalWithoutControlCharacters) {
    const std::pair<QString, QString> names[] = {
        {u"plain name.mp4"_s, u"plain name.mp4"_s},
        {u"esc\x1b[31mred.mp4"_s, u"esc\\x1b[31mred.mp4"_s},
        {u"two\nlines\r.mp4"_s, u"two\\x0alines\\x0d.mp4"_s},
        {u"tab\tbell\a del\x7f c1\u009b.mp4"_s, u"tab\\x09bell\\x07 del\\x7f c1\\x9b.mp4"_s},
        {u"Jalan-jalan \u2014 caf\u00e9 \u2713.mp4"_s,
         u"Jalan-jalan \u2014 caf\u00e9 \u2713.mp4"_s},
        // A name that is no UTF-8 shows its bytes.
        {steadix::name_from_bytes("caf\xe9\x1b.mp4"), u"caf\\xE9\\x1b.mp4"_s},
    };
    for (const auto& [name, shown] : names) {
        EXPECT_EQ(shown_name(name), shown) << name.toStdString();
    }
    // Texts keep the layout they were written with, and nothing else.
    EXPECT_EQ(terminal_safe(u"Gagal:\n\tlagi \x1b]0;judul\x07"_s),
              u"Gagal:\n\tlagi \\x1b]0;judul\\x07"_s);

    FileResult failed;
    failed.source = u"/v/evil\n[2|2] fake.mp4: Selesai\x1b[2K.mp4"_s;
    failed.status = FileStatus::Failed;
    failed.reason = u"Gagal baca video: \x1b[31mmerah"_s;
    failed.details = u"Gagal baca video\nffprobe: \x1b[1mtebal"_s;
    const QString text = result_text(failed, 1, 2);
    EXPECT_FALSE(text.contains(u'\x1b')) << text.toStdString();
    EXPECT_EQ(text.count(u'\n'), 2) << text.toStdString();
    EXPECT_TRUE(text.startsWith(u"[1/2] evil\\x0a[2|2] fake.mp4: Selesai\\x1b[2K.mp4: Gagal: "_s))
        << text.toStdString();
    FileResult not_utf8;
    not_utf8.source = steadix::name_from_bytes("/v/caf\xe9.mp4");
    not_utf8.reason = u"x"_s;
    EXPECT_TRUE(result_text(not_utf8, 1, 1).startsWith(u"[1/1] caf\\xE9.mp4: Gagal: x"_s))
        << result_text(not_utf8, 1, 1).toStdString();
#ifndef Q_OS_WIN
    not_utf8.source = u"/v/back\\slash.mp4"_s;  // a Linux name may hold a backslash
    EXPECT_TRUE(result_text(not_utf8, 1, 1).startsWith(u"[1/1] back\\slash.mp4: "_s));
#endif
    const QString progress = progress_text(1, 2, u"a\rb.mp4"_s, 0.5, std::nullopt);
    EXPECT_EQ(progress, u"[1/2] a\\x0db.mp4 \u00B7 50%"_s);
}

TEST(CliReport, TheReadmeNamesEveryProblemTheVerdictCanCarry) {
    QFile readme(QStringLiteral(STEADIX_TEST_DATA_DIR "/../../README.md"));
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString text = QString::fromUtf8(readme.readAll()).simplified();
    const qsizetype list = text.indexOf(u"`verdict.issues[].problem` is one of"_s);
    ASSERT_GE(list, 0);
    const QString listed =
        text.mid(list, text.indexOf(u'.', text.indexOf(u"`index`"_s, list)) - list);

    FileResult result;
    result.status = FileStatus::Warning;
    StreamVerdict verdict;
    for (int p = 0; p <= static_cast<int>(StreamProblem::Index); ++p) {
        verdict.issues.push_back({static_cast<StreamProblem>(p), u"x"_s});
    }
    result.verdict = verdict;
    const QJsonArray issues = QJsonDocument::fromJson(steadix::cli::json_line(result))
                                  .object()[u"verdict"_s][u"issues"_s]
                                  .toArray();
    ASSERT_EQ(issues.size(), static_cast<int>(verdict.issues.size()));
    for (const QJsonValue& issue : issues) {
        const QString key = issue[u"problem"_s].toString();
        EXPECT_NE(key, u"unknown"_s);
        EXPECT_TRUE(listed.contains(u'`' + key + u'`'))
            << key.toStdString() << " in: " << listed.toStdString();
    }
}

// How long a file took and how fast, how big it came out and what it was made from; a pace only
// for a file that was made.
TEST(CliReport, JsonLineSaysTheFilesSizeTimeAndSource) {
    FileResult made;
    made.status = FileStatus::Ready;
    made.output = u"/hasil/a.mp4"_s;
    made.source_duration = 8.4;
    made.elapsed_s = 2.00049;
    made.output_bytes = 5'000'000'123LL;  // past what 32 bits hold
    made.source_video = FileResult::SourceVideo{u"hevc"_s, 3840, 2160, 29.97002997};
    const QJsonObject json = parse_line(json_line(made));
    EXPECT_DOUBLE_EQ(json[u"elapsed"_s].toDouble(), 2.0);
    EXPECT_DOUBLE_EQ(json[u"speed"_s].toDouble(), 4.2);
    EXPECT_EQ(json[u"output_bytes"_s].toInteger(), 5'000'000'123LL);
    EXPECT_EQ(
        json[u"source_video"_s].toObject(),
        (QJsonObject{
            {u"codec"_s, u"hevc"_s}, {u"width"_s, 3840}, {u"height"_s, 2160}, {u"fps"_s, 29.97}}));
    EXPECT_EQ(json[u"problems"_s].toArray(), QJsonArray());
    EXPECT_EQ(json[u"version"_s].toString(),
              steadix::cli::version_text().trimmed().section(u' ', 1));

    FileResult failed = made;
    failed.status = FileStatus::Failed;
    failed.output.clear();
    failed.output_bytes.reset();
    failed.problems = {u"no_space"_s};
    const QJsonObject broken = parse_line(json_line(failed));
    EXPECT_DOUBLE_EQ(broken[u"elapsed"_s].toDouble(), 2.0);
    EXPECT_TRUE(broken[u"speed"_s].isNull()) << "a failed encode's pace";
    EXPECT_TRUE(broken[u"output_bytes"_s].isNull());
    EXPECT_EQ(broken[u"problems"_s].toArray(), QJsonArray{u"no_space"_s});

    FileResult unread;
    unread.status = FileStatus::Failed;
    const QJsonObject nothing = parse_line(json_line(unread));
    for (const char* key : {"elapsed", "speed", "output_bytes", "source_video"}) {
        EXPECT_TRUE(nothing[QString::fromLatin1(key)].isNull()) << key;
    }
}

TEST(CliReport, TheSummaryLineCountsEveryFileOnce) {
    RunCounts counts;
    for (const FileStatus status :
         {FileStatus::Ready, FileStatus::Ready, FileStatus::Warning, FileStatus::Failed,
          FileStatus::DoneBefore, FileStatus::Cancelled}) {
        counts.add(status);
    }
    steadix::cli::RunTotals totals;
    totals.files = 9;  // two left unstarted by the stop, one own result left out
    totals.cancelled = 1;
    totals.own_results = 1;
    totals.bytes_written = 6'000'000'000LL;
    totals.elapsed_s = 3.14159;
    totals.exit_status = steadix::cli::exit_status(counts);
    const QByteArray line = steadix::cli::summary_json_line(counts, totals);
    const QJsonObject json = parse_line(line);
    ASSERT_EQ(json.keys(), QStringList{u"summary"_s}) << line.toStdString();
    const QJsonObject sum = json[u"summary"_s].toObject();
    const std::pair<const char*, qint64> expected[] = {
        {"files", 9},
        {"ready", 2},
        {"warning", 1},
        {"failed", 1},
        {"skipped", 0},
        {"done_before", 1},
        {"cancelled", 1},
        {"not_started", 2},
        {"own_results", 1},
        {"exit_status", 130},
        {"bytes_written", 6'000'000'000LL},
    };
    for (const auto& [key, value] : expected) {
        EXPECT_EQ(sum[QString::fromLatin1(key)].toInteger(-1), value) << key;
    }
    EXPECT_DOUBLE_EQ(sum[u"elapsed"_s].toDouble(), 3.142);
    EXPECT_EQ(sum[u"version"_s].toString(),
              steadix::cli::version_text().trimmed().section(u' ', 1));
    EXPECT_EQ(sum.size(), static_cast<qsizetype>(std::size(expected)) + 2) << line.toStdString();
}

// Every key of a file's line is in the README's example, and every key of the summary in its
// own; a key added without a word for scripts fails here.
TEST(CliReport, TheReadmeShowsEveryKeyOfBothLines) {
    QFile readme(QStringLiteral(STEADIX_TEST_DATA_DIR "/../../README.md"));
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString text = QString::fromUtf8(readme.readAll());
    const qsizetype section = text.indexOf(u"### JSON for scripts"_s);
    ASSERT_GE(section, 0);
    const QString json_part = text.mid(section, text.indexOf(u"\n## "_s, section) - section);

    FileResult result;
    result.status = FileStatus::Ready;
    result.report = encoded_report();
    result.verdict = StreamVerdict{true, {}, u"\u2713"_s};
    const QJsonObject file = parse_line(json_line(result));
    for (const QString& key : file.keys()) {
        EXPECT_TRUE(json_part.contains(u'"' + key + u"\":"_s)) << key.toStdString();
    }
    const QJsonObject sum =
        parse_line(steadix::cli::summary_json_line({}, {}))[u"summary"_s].toObject();
    EXPECT_TRUE(json_part.contains(u"{\"summary\": {"_s)) << "no example of the summary";
    for (const QString& key : sum.keys()) {
        EXPECT_TRUE(json_part.contains(u'"' + key + u"\":"_s)) << key.toStdString();
        EXPECT_TRUE(json_part.contains(u'`' + key + u'`'))
            << "said what it means: " << key.toStdString();
    }
}
