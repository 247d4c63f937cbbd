// The real steadix-cli as a child process, without a display, on clips the tests make, with the
// real ffmpeg and ffprobe found on PATH as a user's run finds them.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QVector>
#include <iterator>
#include <map>

#include "cli_options.h"
#include "ffmpeg_engine.h"
#include "test_media.h"

#ifdef Q_OS_LINUX
#include <signal.h>
#endif
#ifndef Q_OS_WIN
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;
namespace test = steadix::test;

namespace {

// A guard against a run that never ends, not a measure of speed.
constexpr int RUN_GUARD_MS = 600000;
const QString HELP_HINT = u"Coba 'steadix-cli --help' untuk keterangan."_s;

QProcessEnvironment cli_environment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A terminal program: nothing of a display may be needed, nor reached for.
    for (const QString& name : {u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s, u"QT_QPA_PLATFORM"_s}) {
        env.remove(name);
    }
    const QString tools = QFileInfo(test::real_ffmpeg()).absolutePath();
    env.insert(u"PATH"_s, tools + QDir::listSeparator() + env.value(u"PATH"_s));
    return env;
}

struct CliRun {
    int exit_code = -1;
    QByteArray out;
    QString err;
    QVector<QJsonObject> lines;  // stdout's JSON lines of the files, with --json
    QJsonObject summary;         // and the last line's "summary"
};

void read_lines(CliRun& run) {
    const QList<QByteArray> lines = run.out.split('\n');
    EXPECT_TRUE(run.out.isEmpty() || run.out.endsWith('\n')) << run.out.toStdString();
    for (const QByteArray& line : lines) {
        if (line.isEmpty()) {
            continue;
        }
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
        EXPECT_TRUE(doc.isObject()) << line.toStdString();
        if (doc.object().contains(u"summary"_s)) {
            EXPECT_TRUE(run.summary.isEmpty()) << "a second summary: " << line.toStdString();
            run.summary = doc.object()[u"summary"_s].toObject();
        } else {
            EXPECT_TRUE(run.summary.isEmpty())
                << "a file after the summary: " << line.toStdString();
            run.lines << doc.object();
        }
    }
}

QString this_version() {
    return steadix::cli::version_text().trimmed().section(u' ', 1);
}

bool was_made(const QJsonObject& line) {
    const QString status = line[u"status"_s].toString();
    return status == u"ready"_s || status == u"warning"_s;
}

// What every --json run says of itself, whatever it converted: each line's sizes, times, names
// and version as they are, and a summary that adds the lines up to the exit status.
void expect_lines_add_up(const CliRun& run) {
    ASSERT_FALSE(run.summary.isEmpty()) << "no summary";
    const QJsonObject& sum = run.summary;
    EXPECT_EQ(sum[u"exit_status"_s].toInt(-1), run.exit_code);
    EXPECT_EQ(sum[u"version"_s].toString(), this_version());
    std::map<QString, int> statuses;
    qint64 made_bytes = 0;
    for (const QJsonObject& line : run.lines) {
        const std::string shown = QJsonDocument(line).toJson().toStdString();
        const QString status = line[u"status"_s].toString();
        ++statuses[status];
        EXPECT_EQ(line[u"version"_s].toString(), this_version()) << shown;
        const QFileInfo output(line[u"output"_s].toString());
        if (!line[u"output"_s].isNull() && output.isFile()) {
            EXPECT_EQ(line[u"output_bytes"_s].toInteger(-1), output.size()) << shown;
        } else {
            EXPECT_TRUE(line[u"output_bytes"_s].isNull()) << shown;
        }
        // Read or not: the probe gave both or neither.
        EXPECT_EQ(line[u"source_video"_s].isNull(), line[u"source_duration"_s].isNull()) << shown;
        const qsizetype problems = line[u"problems"_s].toArray().size();
        EXPECT_TRUE(line[u"problems"_s].isArray()) << shown;
        if (was_made(line)) {
            made_bytes += line[u"output_bytes"_s].toInteger();
            const double elapsed = line[u"elapsed"_s].toDouble();
            EXPECT_GT(elapsed, 0.0) << shown;
            EXPECT_LE(elapsed, sum[u"elapsed"_s].toDouble() + 0.001) << "longer than the run";
            const double pace = line[u"source_duration"_s].toDouble() / elapsed;
            EXPECT_NEAR(line[u"speed"_s].toDouble(), pace, 0.01 + pace * 0.01) << shown;
            EXPECT_EQ(problems > 0, status == u"warning"_s) << shown;
        } else {
            EXPECT_TRUE(line[u"speed"_s].isNull()) << shown;
            EXPECT_EQ(problems, status == u"failed"_s ? 1 : 0) << shown;
        }
        if (status == u"skipped"_s || status == u"done_before"_s) {
            EXPECT_TRUE(line[u"elapsed"_s].isNull()) << shown;
        }
    }
    int counted = 0;
    for (const char* key : {"ready", "warning", "failed", "skipped", "done_before", "cancelled"}) {
        const QString status = QString::fromLatin1(key);
        EXPECT_EQ(sum[status].toInt(-1), statuses[status]) << key;
        counted += statuses[status];
    }
    EXPECT_EQ(counted, run.lines.size()) << "a status the summary does not count";
    EXPECT_EQ(sum[u"files"_s].toInt(),
              counted + sum[u"not_started"_s].toInt() + sum[u"own_results"_s].toInt());
    EXPECT_GE(sum[u"not_started"_s].toInt(-1), 0);
    EXPECT_EQ(sum[u"bytes_written"_s].toInteger(-1), made_bytes);
    EXPECT_GE(sum[u"elapsed"_s].toDouble(-1.0), 0.0);
}

void start_cli(QProcess& process, const QStringList& args) {
    process.setProcessEnvironment(cli_environment());
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QStringLiteral(STEADIX_CLI), args);
    ASSERT_TRUE(process.waitForStarted()) << process.errorString().toStdString();
}

CliRun finish_cli(QProcess& process) {
    const bool json = process.arguments().contains(u"--json"_s);
    CliRun run;
    if (!process.waitForFinished(RUN_GUARD_MS)) {
        ADD_FAILURE() << "steadix-cli did not end";
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.out = process.readAllStandardOutput();
    run.err = QString::fromUtf8(process.readAllStandardError());
    run.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    if (json) {
        read_lines(run);
        // A usage error converts nothing and says so on standard error alone.
        if (run.exit_code != 2) {
            expect_lines_add_up(run);
        }
    }
    return run;
}

CliRun run_cli(const QStringList& args) {
    QProcess process;
    start_cli(process, args);
    return finish_cli(process);
}

std::string describe(const CliRun& run) {
    return "exit " + std::to_string(run.exit_code) + "\nstdout:\n" + run.out.toStdString() +
           "\nstderr:\n" + run.err.toStdString();
}

// A path as the CLI reports it: absolute, in the system's separators. On Windows a path that
// starts at "/" is made whole with the current drive.
QString native(const QString& path) {
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

QStringList files_in(const QString& folder) {
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

QString copy_to(const QString& from, const QString& to) {
    EXPECT_TRUE(QFile::copy(from, to)) << from.toStdString() << " -> " << to.toStdString();
    return to;
}

QByteArray read_all(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The file as ffprobe reads it, independently of the CLI's own check.
void expect_video(const QString& path, int width, int height, double seconds) {
    const auto probe = steadix::FfmpegEngine(std::nullopt, test::real_ffprobe()).probe(path);
    ASSERT_TRUE(probe.has_value())
        << path.toStdString() << ": " << probe.error().text.toStdString();
    EXPECT_EQ(probe->width, width) << path.toStdString();
    EXPECT_EQ(probe->height, height) << path.toStdString();
    EXPECT_NEAR(probe->duration, seconds, 0.5) << path.toStdString();
}

QString good_clip() {
    return test::make_clip(u"cli-good.mp4"_s, {.seconds = 4.0});
}

TEST(CliProgram, OneFileIsStreamReady) {
    const QString source = good_clip();
    ASSERT_FALSE(source.isEmpty());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString out = dir.filePath(u"hasil"_s);  // made by the run

    const CliRun run = run_cli({u"--json"_s, u"-o"_s, out, source});
    ASSERT_EQ(run.exit_code, 0) << describe(run);
    ASSERT_EQ(run.lines.size(), 1) << describe(run);
    const QJsonObject& line = run.lines[0];
    EXPECT_EQ(line[u"status"_s].toString(), u"ready"_s);
    EXPECT_TRUE(line[u"reason"_s].isNull());
    EXPECT_TRUE(line[u"verdict"_s][u"ready"_s].toBool());
    EXPECT_TRUE(line[u"verdict"_s][u"text"_s].toString().startsWith(u"\u2713 Siap stream"_s));
    EXPECT_EQ(line[u"source"_s].toString(), native(source));
    EXPECT_EQ(line[u"preset"_s].toString(), u"720"_s);
    EXPECT_NEAR(line[u"source_duration"_s].toDouble(), 4.0, 0.1);
    EXPECT_NEAR(line[u"output_duration"_s].toDouble(), 4.0, 0.1);
    EXPECT_NEAR(line[u"report"_s][u"avg_video_kbps"_s].toDouble(), 2500.0, 125.0);
    EXPECT_EQ(line[u"report"_s][u"index"_s].toString(), u"front"_s);
    EXPECT_EQ(line[u"report"_s][u"audio"_s][u"codec"_s].toString(), u"aac"_s);
    // The source as it is, beside what became of it.
    EXPECT_EQ(line[u"source_video"_s].toObject(),
              (QJsonObject{
                  {u"codec"_s, u"h264"_s}, {u"width"_s, 320}, {u"height"_s, 240}, {u"fps"_s, 25}}));
    EXPECT_EQ(line[u"problems"_s].toArray(), QJsonArray());
    EXPECT_GT(line[u"speed"_s].toDouble(), 0.0);
    EXPECT_EQ(run.summary[u"files"_s].toInt(), 1);
    EXPECT_EQ(run.summary[u"ready"_s].toInt(), 1);
    EXPECT_EQ(run.summary[u"not_started"_s].toInt(-1), 0);
    EXPECT_EQ(run.summary[u"bytes_written"_s].toInteger(),
              QFileInfo(line[u"output"_s].toString()).size());

    const QStringList made = files_in(out);
    ASSERT_EQ(made.size(), 1) << made.join(u' ').toStdString();
    EXPECT_TRUE(made[0].startsWith(u"cli-good_CBR_720_"_s)) << made[0].toStdString();
    EXPECT_EQ(line[u"output"_s].toString(), native(QDir(out).filePath(made[0])));
    expect_video(QDir(out).filePath(made[0]), 1280, 720, 4.0);

    // Not a terminal: plain progress lines, then the file and the run summed up.
    EXPECT_TRUE(run.err.contains(QRegularExpression(u"^\\[1/1\\] cli-good\\.mp4 · \\d+%"_s,
                                                    QRegularExpression::MultilineOption)))
        << describe(run);
    EXPECT_FALSE(run.err.contains(u'\r')) << describe(run);
    EXPECT_TRUE(run.err.contains(u"[1/1] cli-good.mp4: Selesai \u2192 "_s)) << describe(run);
    EXPECT_TRUE(run.err.endsWith(u"1 selesai, 0 dengan peringatan, 0 gagal\n"_s)) << describe(run);

    // Quiet, a success prints nothing at all (converted again, as asked: the first result stands).
    const QString quiet_out = dir.filePath(u"senyap"_s);
    const CliRun quiet = run_cli({u"--quiet"_s, u"--again"_s, u"-o"_s, quiet_out, source});
    EXPECT_EQ(quiet.exit_code, 0) << describe(quiet);
    EXPECT_TRUE(quiet.out.isEmpty()) << describe(quiet);
    EXPECT_TRUE(quiet.err.isEmpty()) << describe(quiet);
    EXPECT_EQ(files_in(quiet_out).size(), 1);
}

#ifndef Q_OS_WIN
// Windows names hold no control characters; Linux names may hold any byte but "/" and NUL.
TEST(CliProgram, ANameCannotSteerTheTerminalOrSplitALine) {
    const QString clip = good_clip();
    ASSERT_FALSE(clip.isEmpty());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString source = copy_to(clip, dir.filePath(u"esc\x1b[31mred\nline.mp4"_s));
    const CliRun run = run_cli({u"-o"_s, dir.filePath(u"hasil"_s), source});
    ASSERT_EQ(run.exit_code, 0) << describe(run);
    EXPECT_FALSE(run.err.contains(u'\x1b')) << describe(run);
    EXPECT_TRUE(run.err.contains(u"[1/1] esc\\x1b[31mred\\x0aline.mp4: Selesai \u2192 "_s))
        << describe(run);
    for (const QString& line : run.err.split(u'\n', Qt::SkipEmptyParts)) {
        EXPECT_FALSE(line.startsWith(u"line.mp4"_s))
            << "a line split by the name: " << describe(run);
    }
}
#endif

TEST(CliProgram, FolderGoesOnPastABrokenFile) {
    const QString mp4 = good_clip();
    const QString mkv = test::make_clip(u"cli-good.mkv"_s, {.seconds = 4.0});
    ASSERT_FALSE(mp4.isEmpty());
    ASSERT_FALSE(mkv.isEmpty());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString in = dir.filePath(u"rekaman"_s);
    const QString out = dir.filePath(u"hasil"_s);
    ASSERT_TRUE(QDir().mkpath(in));
    const QString a = copy_to(mp4, in + u"/a.mp4"_s);
    const QString b = copy_to(mkv, in + u"/b.mkv"_s);
    const QString c = in + u"/c.mp4"_s;
    test::write_junk(c);

    // a.mp4 named again after its folder: converted once.
    const CliRun run = run_cli({u"--json"_s, u"-o"_s, out, in, a});
    EXPECT_EQ(run.exit_code, 1) << describe(run);
    ASSERT_EQ(run.lines.size(), 3) << describe(run);
    const QStringList sources{native(a), native(b), native(c)};
    for (int i = 0; i < 2; ++i) {
        const QJsonObject& line = run.lines[i];
        EXPECT_EQ(line[u"source"_s].toString(), sources[i]);
        EXPECT_EQ(line[u"status"_s].toString(), u"ready"_s) << describe(run);
        expect_video(line[u"output"_s].toString(), 1280, 720, 4.0);
    }
    const QJsonObject& broken = run.lines[2];
    EXPECT_EQ(broken[u"source"_s].toString(), sources[2]);
    EXPECT_EQ(broken[u"status"_s].toString(), u"failed"_s);
    EXPECT_TRUE(broken[u"reason"_s].toString().startsWith(u"Gagal baca video: "_s))
        << describe(run);
    EXPECT_TRUE(broken[u"output"_s].isNull());
    EXPECT_EQ(broken[u"problems"_s].toArray(), QJsonArray{u"source_damaged"_s}) << describe(run);
    EXPECT_TRUE(broken[u"source_video"_s].isNull());
    EXPECT_TRUE(broken[u"elapsed"_s].isNull());
    EXPECT_EQ(run.summary[u"files"_s].toInt(), 3);
    EXPECT_EQ(run.summary[u"failed"_s].toInt(), 1);
    EXPECT_EQ(files_in(out).size(), 2) << files_in(out).join(u' ').toStdString();

    EXPECT_TRUE(run.err.contains(u"[3/3] c.mp4: Gagal: Gagal baca video: "_s)) << describe(run);
    EXPECT_TRUE(run.err.endsWith(u"2 selesai, 0 dengan peringatan, 1 gagal\n"_s)) << describe(run);
}

// A camera's card copied as a folder: one file of every camera kind, each in the container and
// with the picture and sound such a camera or disc writes, is listed and converted, in name
// order; what is no video stays out.
TEST(CliProgram, ACameraCardsFolderIsConverted) {
    const QStringList bitrate{u"-b:v"_s, u"2M"_s};
    const QStringList ac3{u"-c:a"_s, u"ac3"_s};
    const QStringList mp2{u"-c:a"_s, u"mp2"_s};
    const QStringList pcm48k{u"-c:a"_s, u"pcm_s16le"_s, u"-ar"_s, u"48000"_s, u"-ac"_s, u"2"_s};
    struct Clip {
        QString made;
        const char16_t* name;  // on the card
        const char* container;
    };
    const Clip clips[] = {
        // Blu-ray and HDV: MPEG-2 with AC-3 in a transport stream.
        {test::make_clip(u"cli-bluray.m2ts"_s, {.seconds = 4.0,
                                                .video_codec = u"mpeg2video"_s,
                                                .extra_output_args = ac3,
                                                .video_options = bitrate}),
         u"00001.M2TS", "mpegts"},
        // AVCHD: H.264 with AC-3.
        {test::make_clip(u"cli-avchd.mts"_s, {.seconds = 4.0, .extra_output_args = ac3}),
         u"00012.MTS", "mpegts"},
        // A broadcast camera's MXF: MPEG-2 with 48 kHz PCM.
        {test::make_clip(u"cli-xdcam.mxf"_s, {.seconds = 4.0,
                                              .video_codec = u"mpeg2video"_s,
                                              .extra_output_args = pcm48k,
                                              .video_options = bitrate}),
         u"C0001.MXF", "mxf"},
        // A DV tape: PAL's picture and 48 kHz PCM.
        {test::make_clip(u"cli-tape.dv"_s, {.width = 720,
                                            .height = 576,
                                            .seconds = 4.0,
                                            .video_codec = u"dvvideo"_s,
                                            .extra_output_args = pcm48k,
                                            .video_options = {u"-pix_fmt"_s, u"yuv420p"_s}}),
         u"DV_0001.DV", "dv"},
        // An old phone's 3GP: MPEG-4 Part 2 with AAC.
        {test::make_clip(u"cli-phone.3gp"_s,
                         {.seconds = 4.0, .video_codec = u"mpeg4"_s, .video_options = bitrate}),
         u"HP_0001.3GP", "mov,mp4,m4a,3gp,3g2,mj2"},
        // A DVD camcorder's or a capture card's MPEG-2 programme stream.
        {test::make_clip(u"cli-ps.mpg"_s, {.seconds = 4.0,
                                           .video_codec = u"mpeg2video"_s,
                                           .extra_output_args = mp2,
                                           .video_options = bitrate}),
         u"KASET.MPG", "mpeg"},
        // A Video CD's MPEG-1.
        {test::make_clip(u"cli-vcd.mpeg"_s, {.seconds = 4.0,
                                             .video_codec = u"mpeg1video"_s,
                                             .extra_output_args = mp2,
                                             .video_options = bitrate}),
         u"LAMA.MPEG", "mpeg"},
        // A DVD's VOB: MPEG-2 with AC-3.
        {test::make_clip(u"cli-dvd.vob"_s, {.seconds = 4.0,
                                            .video_codec = u"mpeg2video"_s,
                                            .extra_output_args = ac3,
                                            .video_options = bitrate}),
         u"VTS_01_1.VOB", "mpeg"},
        // Windows Media, named in small letters.
        {test::make_clip(u"cli-wm.wmv"_s, {.seconds = 4.0,
                                           .video_codec = u"wmv2"_s,
                                           .extra_output_args = {u"-c:a"_s, u"wmav2"_s},
                                           .video_options = bitrate}),
         u"wmv_0001.wmv", "asf"},
    };
    constexpr qsizetype COUNT = std::size(clips);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString card = dir.filePath(u"kartu"_s);
    const QString out = dir.filePath(u"hasil"_s);
    ASSERT_TRUE(QDir().mkpath(card));
    QStringList sources;
    for (const Clip& clip : clips) {
        ASSERT_FALSE(clip.made.isEmpty());
        // The container the camera writes, not an MP4 under another name.
        const auto format = test::run_program(
            test::real_ffprobe(), {u"-v"_s, u"error"_s, u"-show_entries"_s, u"format=format_name"_s,
                                   u"-of"_s, u"default=nw=1:nk=1"_s, clip.made});
        EXPECT_EQ(format.output.trimmed().toStdString(), clip.container);
        sources << native(copy_to(clip.made, card + u'/' + QString::fromUtf16(clip.name)));
    }
    {
        QFile note(card + u"/catatan.txt"_s);
        ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    }

    const CliRun run = run_cli({u"--json"_s, u"-o"_s, out, card});
    EXPECT_EQ(run.exit_code, 0) << describe(run);
    ASSERT_EQ(run.lines.size(), COUNT) << describe(run);
    for (qsizetype i = 0; i < COUNT; ++i) {
        const QJsonObject& line = run.lines[i];
        EXPECT_EQ(line[u"source"_s].toString(), sources[i]);
        EXPECT_EQ(line[u"status"_s].toString(), u"ready"_s) << describe(run);
        expect_video(line[u"output"_s].toString(), 1280, 720, 4.0);
    }
    EXPECT_EQ(files_in(out).size(), COUNT) << files_in(out).join(u' ').toStdString();
}

TEST(CliProgram, SourcesOfOneNameGetOutputsOfTwo) {
    const QString source = good_clip();
    ASSERT_FALSE(source.isEmpty());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir().mkpath(dir.filePath(u"kamera1"_s)));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(u"kamera2"_s)));
    const QString one = copy_to(source, dir.filePath(u"kamera1/klip.mp4"_s));
    const QString two = copy_to(source, dir.filePath(u"kamera2/klip.mp4"_s));
    const QString out = dir.filePath(u"hasil"_s);

    // The run's proposals share its stamp, so the second would take the first's name.
    const CliRun run = run_cli({u"--json"_s, u"-o"_s, out, one, two});
    EXPECT_EQ(run.exit_code, 0) << describe(run);
    ASSERT_EQ(run.lines.size(), 2) << describe(run);
    const QString first = run.lines[0][u"output"_s].toString();
    const QString second = run.lines[1][u"output"_s].toString();
    ASSERT_TRUE(first.endsWith(u".mp4"_s)) << describe(run);
    EXPECT_EQ(second.toStdString(), QString(first.chopped(4) + u" (2).mp4"_s).toStdString());
    EXPECT_EQ(files_in(out).size(), 2);
    expect_video(first, 1280, 720, 4.0);
    expect_video(second, 1280, 720, 4.0);
}

TEST(CliProgram, ExistingOutputIsKeptUnlessOverwriteIsGiven) {
    const QString source = good_clip();
    ASSERT_FALSE(source.isEmpty());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString existing = dir.filePath(u"hasil.mp4"_s);
    const QByteArray earlier("hasil export sebelumnya");
    {
        QFile file(existing);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(earlier);
    }
    const QStringList args{u"--json"_s, u"-o"_s, dir.path(), u"--name"_s, u"hasil"_s, source};

    const CliRun kept = run_cli(args);
    EXPECT_EQ(kept.exit_code, 1) << describe(kept);
    ASSERT_EQ(kept.lines.size(), 1) << describe(kept);
    EXPECT_EQ(kept.lines[0][u"status"_s].toString(), u"skipped"_s);
    EXPECT_EQ(kept.lines[0][u"reason"_s].toString(),
              u"file sudah ada (pakai --overwrite untuk menimpa)"_s);
    EXPECT_EQ(kept.lines[0][u"output"_s].toString(), native(existing));
    EXPECT_TRUE(kept.err.contains(
        u"cli-good.mp4: dilewati: file sudah ada (pakai --overwrite untuk menimpa)"_s))
        << describe(kept);
    EXPECT_EQ(read_all(existing), earlier);
    EXPECT_EQ(files_in(dir.path()), QStringList{u"hasil.mp4"_s});

    const CliRun replaced = run_cli(QStringList(args) << u"--overwrite"_s);
    EXPECT_EQ(replaced.exit_code, 0) << describe(replaced);
    ASSERT_EQ(replaced.lines.size(), 1) << describe(replaced);
    EXPECT_EQ(replaced.lines[0][u"status"_s].toString(), u"ready"_s);
    EXPECT_EQ(replaced.lines[0][u"output"_s].toString(), native(existing));
    expect_video(existing, 1280, 720, 4.0);
    EXPECT_EQ(files_in(dir.path()), QStringList{u"hasil.mp4"_s});
}

// What was converted is not converted again while its result stands as it was written: the
// second night's run of a folder writes nothing; a result deleted is made again, and --again
// makes it again whatever stands.
TEST(CliProgram, ASecondRunConvertsOnlyWhatHasNoResult) {
    const QString source = good_clip();
    ASSERT_FALSE(source.isEmpty());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir().mkpath(dir.filePath(u"rekaman"_s)));
    copy_to(source, dir.filePath(u"rekaman/klip.mp4"_s));
    const QString out = dir.filePath(u"hasil"_s);
    const QStringList args{u"--json"_s, u"-o"_s, out, dir.filePath(u"rekaman"_s)};
    const auto converted = [&](const CliRun& run) {
        EXPECT_EQ(run.exit_code, 0) << describe(run);
        EXPECT_EQ(run.lines.size(), 1) << describe(run);
        if (run.lines.size() != 1) {
            return QString();
        }
        EXPECT_EQ(run.lines[0][u"status"_s].toString(), u"ready"_s) << describe(run);
        return run.lines[0][u"output"_s].toString();
    };

    const QString first = converted(run_cli(args));
    ASSERT_TRUE(QFileInfo::exists(first)) << first.toStdString();
    const QByteArray written = read_all(first);

    const CliRun again = run_cli(args);
    EXPECT_EQ(again.exit_code, 1) << describe(again);
    ASSERT_EQ(again.lines.size(), 1) << describe(again);
    EXPECT_EQ(again.lines[0][u"status"_s].toString(), u"done_before"_s);
    EXPECT_EQ(again.lines[0][u"output"_s].toString(), first);
    EXPECT_TRUE(again.err.contains(u"klip.mp4: dilewati: sudah dikonversi \u2192 "_s + first))
        << describe(again);
    EXPECT_EQ(files_in(out), QStringList{QFileInfo(first).fileName()});
    EXPECT_EQ(read_all(first), written);

    ASSERT_TRUE(QFile::remove(first));
    const QString remade = converted(run_cli(args));
    EXPECT_TRUE(QFileInfo::exists(remade)) << remade.toStdString();
    EXPECT_EQ(files_in(out).size(), 1);

    const QString forced = converted(run_cli(QStringList(args) << u"--again"_s));
    EXPECT_NE(forced, remade);
    EXPECT_TRUE(QFileInfo::exists(forced)) << forced.toStdString();
    EXPECT_EQ(files_in(out).size(), 2);
    expect_video(forced, 1280, 720, 4.0);
}

// A folder that holds last night's result beside its source (renamed, as users do) gives only
// the source: the result is known by its tag, left out and counted. Named, it is converted.
TEST(CliProgram, OwnResultsInAFolderAreLeftOutUnlessNamed) {
    const QString source = good_clip();
    ASSERT_FALSE(source.isEmpty());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const CliRun made = run_cli({u"--json"_s, u"-o"_s, dir.filePath(u"semalam"_s), source});
    ASSERT_EQ(made.lines.size(), 1) << describe(made);
    ASSERT_TRUE(QDir().mkpath(dir.filePath(u"rekaman"_s)));
    copy_to(source, dir.filePath(u"rekaman/klip.mp4"_s));
    const QString result = copy_to(made.lines[0][u"output"_s].toString(),
                                   dir.filePath(u"rekaman/acara-kemarin.mp4"_s));
    const QStringList before = files_in(dir.filePath(u"rekaman"_s));

    const CliRun listed = run_cli({u"--json"_s, dir.filePath(u"rekaman"_s)});
    EXPECT_EQ(listed.exit_code, 0) << describe(listed);
    ASSERT_EQ(listed.lines.size(), 1) << describe(listed);
    EXPECT_EQ(listed.lines[0][u"source"_s].toString(), native(dir.filePath(u"rekaman/klip.mp4"_s)));
    EXPECT_EQ(listed.lines[0][u"status"_s].toString(), u"ready"_s);
    EXPECT_EQ(listed.err.count(u"1 hasil Steadix dilewati\n"_s), 1) << describe(listed);
    // The result left out before it takes no number: the source is the first file said.
    EXPECT_TRUE(listed.err.contains(u"[1/2] klip.mp4: Selesai \u2192 "_s)) << describe(listed);
    EXPECT_EQ(files_in(dir.filePath(u"rekaman"_s)).size(), before.size() + 1);

    const CliRun named = run_cli({u"--json"_s, u"-o"_s, dir.filePath(u"lagi"_s), result});
    EXPECT_EQ(named.exit_code, 0) << describe(named);
    ASSERT_EQ(named.lines.size(), 1) << describe(named);
    EXPECT_EQ(named.lines[0][u"status"_s].toString(), u"ready"_s);
    EXPECT_FALSE(named.err.contains(u"hasil Steadix dilewati"_s)) << describe(named);
}

TEST(CliProgram, SavedButNotStreamReadyExitsThree) {
    // ffmpeg's CBR starts with a full one-second buffer, so half a second misses the rate.
    const QString half_second = test::make_clip(u"cli-half-second.mp4"_s, {.seconds = 0.5});
    // With the index at the front the first 30 % of the bytes still read as a 10-second video,
    // and ffmpeg converts what is there: a cut recording.
    const QString whole =
        test::make_clip(u"cli-faststart.mp4"_s,
                        {.seconds = 10.0, .extra_output_args = {u"-movflags"_s, u"+faststart"_s}});
    ASSERT_FALSE(half_second.isEmpty());
    ASSERT_FALSE(whole.isEmpty());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString cut = dir.filePath(u"terpotong.mp4"_s);
    {
        const QByteArray bytes = read_all(whole);
        QFile file(cut);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes.left(bytes.size() * 3 / 10));
    }

    struct Case {
        const char* name;
        QString source;
        QString reason_start;
        bool verdict_ready;
        QString first_problem;
    };
    const Case cases[] = {
        {"half a second", half_second, u"Bitrate rata-rata "_s, false, u"bit_rate"_s},
        {"a cut recording", cut, u"Tersimpan sebagian: hasil "_s, true, u"cut_short"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString out = dir.filePath(QString::fromLatin1(c.name));
        const CliRun run = run_cli({u"--json"_s, u"-o"_s, out, c.source});
        EXPECT_EQ(run.exit_code, 3) << describe(run);
        ASSERT_EQ(run.lines.size(), 1) << describe(run);
        const QJsonObject& line = run.lines[0];
        EXPECT_EQ(line[u"status"_s].toString(), u"warning"_s);
        EXPECT_TRUE(line[u"reason"_s].toString().startsWith(c.reason_start)) << describe(run);
        EXPECT_EQ(line[u"verdict"_s][u"ready"_s].toBool(), c.verdict_ready) << describe(run);
        // The reason's name first, then every issue of the verdict by its own.
        const QJsonArray problems = line[u"problems"_s].toArray();
        ASSERT_FALSE(problems.isEmpty()) << describe(run);
        EXPECT_EQ(problems[0].toString(), c.first_problem) << describe(run);
        for (const QJsonValue& issue : line[u"verdict"_s][u"issues"_s].toArray()) {
            EXPECT_TRUE(problems.contains(issue[u"code"_s])) << describe(run);
        }
        EXPECT_EQ(run.summary[u"warning"_s].toInt(), 1);
        EXPECT_TRUE(QFileInfo(line[u"output"_s].toString()).isFile()) << describe(run);
        EXPECT_TRUE(run.err.contains(u"Selesai dengan peringatan"_s)) << describe(run);
        EXPECT_TRUE(run.err.contains(u"\u26A0 "_s + line[u"reason"_s].toString())) << describe(run);
        EXPECT_TRUE(run.err.endsWith(u"0 selesai, 1 dengan peringatan, 0 gagal\n"_s))
            << describe(run);
    }
}

// An encode that fails names why in a word a script can act on: ffmpeg's own status alone is
// "ffmpeg_failed", a full disk is "no_space". Only a fake ffmpeg fails on cue; ffprobe is real.
TEST(CliProgram, AFailedEncodeNamesItsKind) {
    const QString source = good_clip();
    ASSERT_FALSE(source.isEmpty());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString tools = dir.filePath(u"alat"_s);
    ASSERT_TRUE(QDir().mkpath(tools));
#ifdef Q_OS_WIN
    const QString exe = u".exe"_s;
#else
    const QString exe;
#endif
    // An FFmpeg shipped beside the program is found before PATH's.
    const QString beside = QFileInfo(QStringLiteral(STEADIX_CLI)).absolutePath();
    for (const QString& shipped :
         {u"/ffmpeg/bin/ffmpeg"_s, u"/ffmpeg/ffmpeg"_s, u"/_internal/ffmpeg/bin/ffmpeg"_s,
          u"/_internal/ffmpeg/ffmpeg"_s}) {
        if (QFileInfo::exists(beside + shipped + exe)) {
            GTEST_SKIP() << "an FFmpeg is shipped beside steadix-cli: " << shipped.toStdString();
        }
    }
    ASSERT_TRUE(QFile::copy(test::fake_ffmpeg(), tools + u"/ffmpeg"_s + exe));
#ifdef Q_OS_WIN
    ASSERT_TRUE(QFile::copy(test::real_ffprobe(), tools + u"/ffprobe"_s + exe));
    // What the fake is linked with goes along, as it would be found beside it.
    const QDir fakes = QFileInfo(test::fake_ffmpeg()).dir();
    for (const QString& dll : fakes.entryList({u"*.dll"_s}, QDir::Files)) {
        QFile::copy(fakes.filePath(dll), tools + u'/' + dll);
    }
#else
    ASSERT_TRUE(QFile::link(test::real_ffprobe(), tools + u"/ffprobe"_s));
#endif
    const QString actions = dir.filePath(u"actions.txt"_s);

    struct Case {
        const char* name;
        QByteArray actions;  // one argument a line; "\\x0a" ends a line of the log
        QString reason;
        QString problem;
    };
    const Case cases[] = {
        {"its status alone", "--err\nConversion failed!\\x0a\n--exit\n1\n",
         u"FFmpeg gagal (code 1)"_s, u"ffmpeg_failed"_s},
        {"a full disk", "--err\nError writing trailer: No space left on device\\x0a\n--exit\n1\n",
         u"Disk penuh: kosongkan ruang penyimpanan atau pilih folder lain."_s, u"no_space"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            QFile file(actions);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(c.actions);
        }
        QProcessEnvironment env = cli_environment();
        env.insert(u"PATH"_s,
                   QDir::toNativeSeparators(tools) + QDir::listSeparator() + env.value(u"PATH"_s));
        env.insert(u"STEADIX_FAKE_FFMPEG_ACTIONS"_s, QDir::toNativeSeparators(actions));
        const QString out = dir.filePath(QString::fromLatin1(c.name));
        QProcess process;
        process.setProcessEnvironment(env);
        process.setStandardInputFile(QProcess::nullDevice());
        process.start(QStringLiteral(STEADIX_CLI), {u"--json"_s, u"-o"_s, out, source});
        ASSERT_TRUE(process.waitForStarted()) << process.errorString().toStdString();
        const CliRun run = finish_cli(process);
        EXPECT_EQ(run.exit_code, 1) << describe(run);
        ASSERT_EQ(run.lines.size(), 1) << describe(run);
        const QJsonObject& line = run.lines[0];
        EXPECT_EQ(line[u"status"_s].toString(), u"failed"_s) << describe(run);
        EXPECT_EQ(line[u"reason"_s].toString(), c.reason) << describe(run);
        EXPECT_EQ(line[u"problems"_s].toArray(), QJsonArray{c.problem}) << describe(run);
        // Read, and its encode started: the time it took is said, a pace is not.
        EXPECT_EQ(line[u"source_video"_s][u"codec"_s].toString(), u"h264"_s);
        EXPECT_GT(line[u"elapsed"_s].toDouble(), 0.0) << describe(run);
        EXPECT_TRUE(line[u"speed"_s].isNull());
        EXPECT_EQ(run.summary[u"failed"_s].toInt(), 1);
        EXPECT_EQ(run.summary[u"bytes_written"_s].toInteger(-1), 0);
        EXPECT_EQ(files_in(out), QStringList{}) << "nothing left behind";
    }
}

TEST(CliProgram, PresetFollowsTheSource) {
    const QString small =
        test::make_clip(u"cli-720p.mp4"_s, {.width = 1280, .height = 720, .seconds = 4.0});
    const QString big =
        test::make_clip(u"cli-1080p.mp4"_s, {.width = 1920, .height = 1080, .seconds = 4.0});
    ASSERT_FALSE(small.isEmpty());
    ASSERT_FALSE(big.isEmpty());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());

    struct Case {
        const char* preset;
        int exit_code;
        QString small_preset;  // what the 720p source gets: empty when it is refused
    };
    const Case cases[] = {
        {"auto", 0, u"720"_s},
        // 1080 for a smaller source fails that file; the next one goes on.
        {"1080", 1, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preset);
        const QString out = dir.filePath(QString::fromLatin1(c.preset));
        // "auto" gave the 1080p source the same file "1080" gives it: made again, as asked.
        const CliRun run = run_cli({u"--json"_s, u"--again"_s, u"--preset"_s,
                                    QString::fromLatin1(c.preset), u"-o"_s, out, small, big});
        EXPECT_EQ(run.exit_code, c.exit_code) << describe(run);
        ASSERT_EQ(run.lines.size(), 2) << describe(run);
        const QJsonObject& first = run.lines[0];
        if (c.small_preset.isEmpty()) {
            EXPECT_EQ(first[u"status"_s].toString(), u"failed"_s);
            EXPECT_EQ(first[u"reason"_s].toString(),
                      u"Preset 1080 hanya untuk sumber 1080p atau lebih besar (sumber ini "
                      u"1280\u00D7720)."_s);
            EXPECT_TRUE(first[u"output"_s].isNull());
            EXPECT_EQ(first[u"problems"_s].toArray(), QJsonArray{u"source_too_small"_s});
            EXPECT_EQ(first[u"source_video"_s][u"width"_s].toInt(), 1280);
            EXPECT_TRUE(first[u"elapsed"_s].isNull());
            EXPECT_TRUE(run.err.contains(u"cli-720p.mp4: Gagal: Preset 1080 hanya untuk "_s))
                << describe(run);
        } else {
            EXPECT_EQ(first[u"status"_s].toString(), u"ready"_s) << describe(run);
            EXPECT_EQ(first[u"preset"_s].toString(), c.small_preset);
            EXPECT_EQ(first[u"report"_s][u"height"_s].toInt(), 720);
        }
        const QJsonObject& second = run.lines[1];
        EXPECT_EQ(second[u"status"_s].toString(), u"ready"_s) << describe(run);
        EXPECT_EQ(second[u"preset"_s].toString(), u"1080"_s);
        expect_video(second[u"output"_s].toString(), 1920, 1080, 4.0);
    }
}

TEST(CliProgram, UsageErrorsExitTwoWithTheHint) {
    const QString source = good_clip();
    ASSERT_FALSE(source.isEmpty());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(u"dua"_s);
    ASSERT_TRUE(QDir().mkpath(folder));
    copy_to(source, folder + u"/a.mp4"_s);
    copy_to(source, folder + u"/b.mp4"_s);

    struct Case {
        QStringList args;
        QString error;
    };
    const Case cases[] = {
        {{}, u"tidak ada file yang diberikan"_s},
        {{u"--bogus"_s, source}, u"opsi tidak dikenal: --bogus"_s},
        {{u"--keyframe"_s, u"9"_s, source}, u"jarak keyframe tidak dikenal: 9"_s},
        {{u"--name"_s, u"x"_s, source, folder}, u"--name hanya untuk satu file (diberikan 2)"_s},
        // One argument, but a folder of two videos.
        {{u"--name"_s, u"x"_s, folder}, u"--name hanya untuk satu file"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const CliRun run = run_cli(QStringList(c.args) << u"-o"_s << dir.path());
        EXPECT_EQ(run.exit_code, 2) << describe(run);
        EXPECT_TRUE(run.out.isEmpty()) << describe(run);
        EXPECT_TRUE(run.err.startsWith(u"steadix-cli: "_s + c.error)) << describe(run);
        EXPECT_TRUE(run.err.endsWith(HELP_HINT + u'\n')) << describe(run);
        EXPECT_EQ(files_in(dir.path()), QStringList{}) << "nothing converted";
    }

    const CliRun help = run_cli({u"--help"_s});
    EXPECT_EQ(help.exit_code, 0) << describe(help);
    EXPECT_TRUE(help.out.startsWith("Pemakaian: steadix-cli [opsi] FILE")) << describe(help);
    EXPECT_TRUE(help.err.isEmpty()) << describe(help);
}

#ifndef Q_OS_WIN
// steadix-cli with `args` and then one argument made of `before`, the byte 0xE9 and `after`: a
// name that is not UTF-8, which QProcess cannot pass (it writes its arguments as UTF-8), so a
// shell puts it together.
CliRun run_cli_with_byte(const QStringList& args, const QString& before, const QString& after) {
    QProcess process;
    process.setProcessEnvironment(cli_environment());
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(u"/bin/sh"_s, QStringList{u"-c"_s,
                                            u"b=\"$1\"; a=\"$2\"; shift 2; "
                                            u"exec \"$0\" \"$@\" \"$b$(printf '\\351')$a\""_s,
                                            QStringLiteral(STEADIX_CLI), before, after}
                                    << args);
    EXPECT_TRUE(process.waitForStarted()) << process.errorString().toStdString();
    return finish_cli(process);
}

TEST(CliProgram, ANameThatIsNotUtf8IsCountedAndSaid) {
    const QString source = good_clip();
    ASSERT_FALSE(source.isEmpty());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const test::RemovedTree removed(dir.path());
    const QString in = dir.filePath(u"rekaman"_s);
    const QString out = dir.filePath(u"hasil"_s);
    ASSERT_TRUE(QDir().mkpath(in));
    const QString a = copy_to(source, in + u"/a.mp4"_s);
    test::write_file_named(in, "caf\xe9.mp4", read_all(source));
    const QString said =
        u"Nama file ini bukan UTF-8 yang sah, jadi tidak bisa dibuka: caf\\xE9.mp4 \u2014 "
        u"ganti namanya."_s;

    // In a folder: counted as a failed file and named, its bytes written out.
    const CliRun run = run_cli({u"--json"_s, u"-o"_s, out, in});
    EXPECT_EQ(run.exit_code, 1) << describe(run);
    ASSERT_EQ(run.lines.size(), 2) << describe(run);
    EXPECT_EQ(run.lines[0][u"source"_s].toString(), native(a));
    EXPECT_EQ(run.lines[0][u"status"_s].toString(), u"ready"_s) << describe(run);
    EXPECT_EQ(run.lines[1][u"source"_s].toString(), native(in) + u"/caf\\xE9.mp4"_s);
    EXPECT_EQ(run.lines[1][u"status"_s].toString(), u"failed"_s);
    EXPECT_EQ(run.lines[1][u"reason"_s].toString(), said) << describe(run);
    EXPECT_EQ(run.lines[1][u"problems"_s].toArray(), QJsonArray{u"not_utf8"_s});
    EXPECT_TRUE(run.err.contains(u"[2/2] caf\\xE9.mp4: Gagal: "_s + said + u'\n')) << describe(run);
    EXPECT_TRUE(run.err.endsWith(u"1 selesai, 0 dengan peringatan, 1 gagal\n"_s)) << describe(run);
    EXPECT_EQ(files_in(out).size(), 1);

    // Its folder given as a relative path: the same bytes, made absolute.
    {
        QProcess process;
        process.setWorkingDirectory(in);
        start_cli(process, {u"--json"_s, u"-o"_s, out, u"."_s});
        const CliRun relative = finish_cli(process);
        ASSERT_EQ(relative.lines.size(), 2) << describe(relative);
        EXPECT_EQ(relative.lines[1][u"source"_s].toString(), native(in) + u"/caf\\xE9.mp4"_s);
        EXPECT_TRUE(relative.err.contains(u"[2/2] caf\\xE9.mp4: Gagal: "_s + said + u'\n'))
            << describe(relative);
    }

    // Named directly, it is not "not found"; a name of that kind that is missing is.
    struct Case {
        const char* what;
        QString after;
        QString reason;
        QString problem;
    };
    const Case cases[] = {
        {"there", u".mp4"_s, said, u"not_utf8"_s},
        {"missing", u"-hilang.mp4"_s, u"File tidak ditemukan."_s, u"source_missing"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CliRun direct =
            run_cli_with_byte({u"--json"_s, u"-o"_s, out}, in + u"/caf"_s, c.after);
        EXPECT_EQ(direct.exit_code, 1) << describe(direct);
        ASSERT_EQ(direct.lines.size(), 1) << describe(direct);
        EXPECT_EQ(direct.lines[0][u"source"_s].toString(), native(in) + u"/caf\\xE9"_s + c.after);
        EXPECT_EQ(direct.lines[0][u"reason"_s].toString(), c.reason) << describe(direct);
        EXPECT_EQ(direct.lines[0][u"problems"_s].toArray(), QJsonArray{c.problem});
    }

    // An output folder of that kind would be made under another name: refused.
    const CliRun output = run_cli_with_byte({a, u"-o"_s}, dir.filePath(u"keluar"_s), {});
    EXPECT_EQ(output.exit_code, 2) << describe(output);
    EXPECT_TRUE(output.err.startsWith(u"steadix-cli: -o: nama ini bukan UTF-8 yang sah: "_s +
                                      dir.filePath(u"keluar\\xE9"_s)))
        << describe(output);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
              (QStringList{u"hasil"_s, u"rekaman"_s}));
}

TEST(CliProgram, AFolderThatCannotBeReadIsSaidWithTheReason) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "root reads any folder";
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString locked = dir.filePath(u"kunci"_s);
    ASSERT_TRUE(QDir().mkpath(locked));
    ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::Permissions()));
    const CliRun run = run_cli({u"-o"_s, dir.filePath(u"hasil"_s), locked});
    QFile::setPermissions(locked,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(run.exit_code, 1) << describe(run);
    EXPECT_TRUE(run.err.startsWith(
        u"[1/1] kunci: Gagal: Folder ini tidak bisa dibaca: %1 (tidak ada izin untuk membukanya)\n"_s
            .arg(native(locked))))
        << describe(run);
    EXPECT_TRUE(run.err.endsWith(u"0 selesai, 0 dengan peringatan, 1 gagal\n"_s)) << describe(run);
}
#endif

#ifdef Q_OS_LINUX
using test::process_mentioning;

TEST(CliProgram, StopSignalEndsTheRunAndCleansUp) {
    const QString good = good_clip();
    const QString longer = test::make_clip(u"cli-long.mp4"_s, {.seconds = 60.0});
    ASSERT_FALSE(good.isEmpty());
    ASSERT_FALSE(longer.isEmpty());

    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal == SIGINT ? "SIGINT" : "SIGTERM");
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString in = dir.filePath(u"rekaman"_s);
        const QString out = dir.filePath(u"hasil"_s);
        ASSERT_TRUE(QDir().mkpath(in));
        copy_to(good, in + u"/a.mp4"_s);
        copy_to(longer, in + u"/b.mp4"_s);
        copy_to(good, in + u"/c.mp4"_s);

        QProcess process;
        start_cli(process, {u"--json"_s, u"-o"_s, out, in});
        // In the middle of the second file: the first has its name, and ffmpeg is writing the
        // second's temporary file.
        QString first;
        QString temp;
        for (int waited = 0; waited < RUN_GUARD_MS && process.state() == QProcess::Running;
             waited += 20) {
            for (const QString& name : files_in(out)) {
                if (name.startsWith(u"a_"_s) && !name.contains(u".part-"_s)) {
                    first = QDir(out).filePath(name);
                } else if (name.startsWith(u"b_"_s) && name.contains(u".part-"_s)) {
                    temp = QDir(out).filePath(name);
                }
            }
            if (!first.isEmpty() && !temp.isEmpty() && QFileInfo(temp).size() > 0 &&
                process_mentioning(temp) != 0) {
                break;
            }
            QThread::msleep(20);
        }
        ASSERT_FALSE(temp.isEmpty()) << "the second file never started";
        ASSERT_EQ(::kill(static_cast<pid_t>(process.processId()), signal), 0);

        const CliRun run = finish_cli(process);
        EXPECT_EQ(run.exit_code, 130) << describe(run);
        EXPECT_TRUE(run.err.endsWith(u"\nDibatalkan\n"_s)) << describe(run);
        ASSERT_EQ(run.lines.size(), 2) << describe(run);
        EXPECT_EQ(run.lines[0][u"status"_s].toString(), u"ready"_s);
        EXPECT_EQ(run.lines[1][u"status"_s].toString(), u"cancelled"_s);
        EXPECT_GT(run.lines[1][u"elapsed"_s].toDouble(), 0.0);
        EXPECT_EQ(run.summary[u"cancelled"_s].toInt(), 1);
        EXPECT_EQ(run.summary[u"not_started"_s].toInt(), 1) << "c.mp4";
        EXPECT_EQ(process_mentioning(temp), 0) << "ffmpeg outlived the run";
        // The finished file stays, the stopped one leaves nothing, the third never started.
        EXPECT_EQ(files_in(out), QStringList{QFileInfo(first).fileName()});
        expect_video(first, 1280, 720, 4.0);
    }
}

// A source that never answers (a FIFO nobody writes) holds the probe: a stop ends it at once,
// ffprobe killed, as a cancel and not as the probe's time-out.
TEST(CliProgram, StopSignalEndsAProbeInFlight) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fifo = dir.filePath(u"tidak_menjawab.mp4"_s);
    ASSERT_EQ(test::run_program(u"mkfifo"_s, {fifo}).exit_code, 0);
    // ffprobe's command line, not the CLI's own, which names the FIFO too.
    const QString ffprobe = u"-show_streams "_s + fifo;
    QProcess process;
    start_cli(process, {u"--json"_s, u"-o"_s, dir.filePath(u"hasil"_s), fifo});
    for (int waited = 0; waited < RUN_GUARD_MS && process_mentioning(ffprobe) == 0 &&
                         process.state() == QProcess::Running;
         waited += 20) {
        QThread::msleep(20);
    }
    ASSERT_NE(process_mentioning(ffprobe), 0) << "ffprobe never started";
    ASSERT_EQ(::kill(static_cast<pid_t>(process.processId()), SIGTERM), 0);

    const CliRun run = finish_cli(process);
    EXPECT_EQ(run.exit_code, 130) << describe(run);
    ASSERT_EQ(run.lines.size(), 1) << describe(run);
    EXPECT_EQ(run.lines[0][u"status"_s].toString(), u"cancelled"_s) << describe(run);
    EXPECT_TRUE(run.err.endsWith(u"Dibatalkan\n"_s)) << describe(run);
    EXPECT_EQ(process_mentioning(ffprobe), 0) << "ffprobe outlived the run";
}
#endif

}  // namespace
