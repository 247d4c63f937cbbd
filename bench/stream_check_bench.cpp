// What the stream-ready check costs next to the encode it follows.
//
// 1. Makes the benchmark clip (10 s, 1920x1080, VBR, as steadix_bench does) and encodes it with
//    build_cmd's vector for the 720 preset, several times. Then it times check_stream (ffprobe
//    started after the encode; the sound's level comes from the encode's own log) against the
//    same ffprobe run raw with the same arguments, its output read and thrown away,
//    alternately, and `ffprobe -version` (its start-up alone).
//    Prints each as a share of the encode (the aim is 3 % or less) and ours against raw.
//    The same rounds run the whole export (run_conversion, whose check starts once ffmpeg has
//    exited) and sample the peak resident memory of this process and its children together
//    for both: ffmpeg alone and the export.
// 2. Makes a long 720p CBR output once (10 minutes by default, x264 ultrafast so it is made in
//    reasonable time) and times the check on it against raw, with how much ffprobe printed and
//    how much this process's peak memory grew: the output is parsed as it streams, so the
//    growth stays small however long the file.
//
// Usage: steadix_stream_check_bench [ENCODE_RUNS [CHECK_RUNS [LONG_MINUTES]]]
//        (defaults 3, 11 and 10; LONG_MINUTES 0 skips the long file)
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <variant>
#include <vector>

#include "bench_clip.h"
#include "bench_timing.h"
#include "conversion_worker.h"
#include "ffmpeg_engine.h"
#include "stream_check.h"
#include "tree_memory.h"

using namespace Qt::StringLiterals;
using steadix::FfmpegEngine;

namespace {

using steadix::bench::alternate;
using steadix::bench::median;
using steadix::bench::Timing;

[[noreturn]] void fail(const QString& why) {
    std::fprintf(stderr, "steadix_stream_check_bench: %s\n", qUtf8Printable(why));
    std::exit(1);
}

double seconds_of(const std::function<void()>& work) {
    return steadix::bench::measure(work).wall_s;
}

// Runs a tool to its end, reading and dropping its standard output as it comes, the way the
// check itself reads it (its log is not wanted here). Returns how many bytes it printed.
qint64 run_raw(const QString& program, const QStringList& args) {
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, args, QIODevice::ReadOnly);
    if (!process.waitForStarted(-1)) {
        fail(u"cannot start %1: %2"_s.arg(program, process.errorString()));
    }
    qint64 bytes = 0;
    while (process.waitForReadyRead(-1)) {
        bytes += process.readAll().size();
    }
    process.waitForFinished(-1);
    bytes += process.readAll().size();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        fail(u"%1 failed with status %2"_s.arg(program).arg(process.exitCode()));
    }
    return bytes;
}

// Peak resident memory of this process so far, in kB (Linux; 0 elsewhere).
qint64 peak_rss_kb() {
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return 0;
}

void check_ready(const QString& ffprobe, const QString& file,
                 const steadix::StreamExpectations& expect, bool must_be_ready) {
    const auto check = steadix::check_stream(ffprobe, file, expect, {600000, nullptr});
    if (!check) {
        fail(u"the check failed: %1"_s.arg(check.error().text));
    }
    if (must_be_ready && !check->verdict.ready) {
        fail(u"the recipe's output is not ready: %1"_s.arg(check->verdict.text));
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList cli = app.arguments();
    const int encode_runs = cli.size() > 1 ? cli[1].toInt() : 3;
    const int check_runs = cli.size() > 2 ? cli[2].toInt() : 11;
    const int long_minutes = cli.size() > 3 ? cli[3].toInt() : 10;
    if (encode_runs < 1 || check_runs < 1 || long_minutes < 0) {
        fail(u"usage: steadix_stream_check_bench [ENCODE_RUNS [CHECK_RUNS [LONG_MINUTES]]]"_s);
    }
    const QString ffmpeg = QStandardPaths::findExecutable(u"ffmpeg"_s);
    const QString ffprobe = QStandardPaths::findExecutable(u"ffprobe"_s);
    if (ffmpeg.isEmpty() || ffprobe.isEmpty()) {
        fail(u"ffmpeg and ffprobe must be on PATH"_s);
    }
    QTemporaryDir dir;
    if (!dir.isValid()) {
        fail(u"no temporary folder"_s);
    }

    // ---- The benchmark clip and its encode --------------------------------------------------
    const QString source = dir.filePath(u"source-1080-vbr.mp4"_s);
    std::printf("making a 10 s 1920x1080 VBR source...\n");
    std::fflush(stdout);
    run_raw(ffmpeg, steadix::bench::benchmark_clip_args(source));

    const FfmpegEngine engine(ffmpeg, ffprobe);
    const steadix::Preset& preset = steadix::preset_for(u"720"_s);
    const QString output = dir.filePath(u"output-720.mp4"_s);
    const QStringList cmd = engine.build_cmd(source, output, preset.bitrate_k, 2.0, true,
                                             preset.width, preset.height, preset.fps);
    const auto expect = steadix::StreamExpectations::for_preset(preset, 2.0, true);

    // The export as the window runs it, into a final name that is free every round.
    steadix::ConversionJob job;
    job.temp_path = dir.filePath(u"export-720.part.mp4"_s);
    job.out_path = dir.filePath(u"export-720.mp4"_s);
    job.cmd = engine.build_cmd(source, job.temp_path, preset.bitrate_k, 2.0, true, preset.width,
                               preset.height, preset.fps);
    job.duration = 10.0;
    job.check = {ffprobe, expect};
    const auto export_once = [&] {
        QFile::remove(job.out_path);
        const steadix::CancelFlag cancel;
        bool checked = false;
        steadix::run_conversion(job, cancel, [&](steadix::WorkerMessage m) {
            if (const auto* done = std::get_if<steadix::DoneMsg>(&m)) {
                checked = done->report.has_value() && done->report->audio_peak_db.has_value();
            } else if (const auto* error = std::get_if<steadix::ErrorMsg>(&m)) {
                fail(u"the export failed: %1"_s.arg(error->text));
            }
        });
        if (!checked) {
            fail(u"the export was not checked, or its sound's level not measured"_s);
        }
    };

    std::printf(
        "encoding with the 720 preset, %d runs each (plain; the whole export), peak memory of "
        "this process and its children...\n",
        encode_runs);
    std::fflush(stdout);
    const auto encode = [&] { run_raw(cmd[0], cmd.mid(1)); };
    std::vector<double> encodes;
    std::vector<double> exports;
    std::vector<double> peak_plain;
    std::vector<double> peak_export;
    const auto mb = [](long long kb) { return static_cast<double>(kb) / 1024.0; };
    for (int run = 0; run < encode_runs; ++run) {
        peak_plain.push_back(
            mb(steadix::bench::peak_tree_rss_kb([&] { encodes.push_back(seconds_of(encode)); })));
        peak_export.push_back(mb(
            steadix::bench::peak_tree_rss_kb([&] { exports.push_back(seconds_of(export_once)); })));
        std::printf("  run %d: %.3f s; export %.3f s; peak %.1f / %.1f MB\n", run + 1,
                    encodes.back(), exports.back(), peak_plain.back(), peak_export.back());
        std::fflush(stdout);
    }
    const double encode_s = median(encodes);
    check_ready(ffprobe, output, expect, true);

    const QStringList args = steadix::stream_report_args(output);
    std::printf("checking the output, %d runs each (check_stream / raw ffprobe)...\n", check_runs);
    std::fflush(stdout);
    const Timing clip = alternate(
        check_runs, [&] { check_ready(ffprobe, output, expect, true); },
        [&] { run_raw(ffprobe, args); });
    std::vector<double> startups;
    for (int run = 0; run < check_runs; ++run) {
        startups.push_back(seconds_of([&] { run_raw(ffprobe, {u"-version"_s}); }));
    }
    const double startup_s = median(startups);

    // ---- A long output ------------------------------------------------------------------------
    Timing long_pair{0, 0, 0, 0, 0};
    qint64 printed = 0;
    qint64 rss_growth_kb = 0;
    double long_encode_s = 0.0;
    qint64 long_bytes = 0;
    double limit_s = 0.0;
    const int long_runs = std::max(1, std::min(check_runs, 3));
    if (long_minutes > 0) {
        const QString duration = QString::number(long_minutes * 60);
        const QString long_out = dir.filePath(u"long-720.mp4"_s);
        std::printf("making a %d min 1280x720 CBR output (ultrafast)...\n", long_minutes);
        std::fflush(stdout);
        long_encode_s = seconds_of([&] {
            run_raw(
                ffmpeg,
                {u"-hide_banner"_s, u"-loglevel"_s,
                 u"error"_s,        u"-y"_s,
                 u"-f"_s,           u"lavfi"_s,
                 u"-i"_s,           u"testsrc2=size=1280x720:rate=30:duration="_s + duration,
                 u"-f"_s,           u"lavfi"_s,
                 u"-i"_s,           u"sine=frequency=440:sample_rate=44100:duration="_s + duration,
                 u"-c:v"_s,         u"libx264"_s,
                 u"-preset"_s,      u"ultrafast"_s,
                 u"-b:v"_s,         u"2500k"_s,
                 u"-minrate"_s,     u"2500k"_s,
                 u"-maxrate"_s,     u"2500k"_s,
                 u"-bufsize"_s,     u"2500k"_s,
                 u"-x264-params"_s, u"nal-hrd=cbr:force-cfr=1:keyint=60:min-keyint=60:scenecut=0"_s,
                 u"-pix_fmt"_s,     u"yuv420p"_s,
                 u"-c:a"_s,         u"aac"_s,
                 u"-b:a"_s,         u"160k"_s,
                 u"-movflags"_s,    u"+faststart"_s,
                 long_out});
        });
        long_bytes = QFileInfo(long_out).size();
        const qint64 rss_before = peak_rss_kb();
        const QStringList long_args = steadix::stream_report_args(long_out);
        std::printf("checking it, %d runs each (check_stream / raw ffprobe)...\n", long_runs);
        std::fflush(stdout);
        long_pair = alternate(
            long_runs, [&] { check_ready(ffprobe, long_out, expect, false); },
            [&] { printed = run_raw(ffprobe, long_args); });
        rss_growth_kb = peak_rss_kb() - rss_before;
        limit_s = steadix::check_timeout_ms(long_bytes, long_minutes * 60.0) / 1000.0;
    }

    const double share = 100.0 / encode_s;
    std::printf(
        "peak memory of this process with its children, medians: ffmpeg alone %.1f MB, the "
        "export %.1f MB (export / ffmpeg alone %.3f); the export took %.3f s (its ffmpeg runs at "
        "below-normal priority, so on a busy machine this is no measure of the check: "
        "check_stream's line below is)\n",
        median(peak_plain), median(peak_export), median(peak_export) / median(peak_plain),
        median(exports));
    std::printf(
        "clip: encode median %.3f s; after it, check_stream median %.1f ms = %.2f %% of the "
        "encode (aim <= 3 %%); raw ffprobe median %.1f ms, check_stream / raw %.3f "
        "(median of per-round ratios %.3f); ffprobe -version alone median %.1f ms = %.2f %%\n",
        encode_s, clip.median_a * 1e3, clip.median_a * share, clip.median_b * 1e3,
        clip.median_a / clip.median_b, clip.median_round_ratio, startup_s * 1e3, startup_s * share);
    if (long_minutes > 0) {
        // The recipe's own encode of that length, at the clip's speed, for scale.
        const double recipe_encode_s = encode_s * long_minutes * 60.0 / 10.0;
        std::printf(
            "long: %d min 720p output, %.1f MB, made in %.1f s (ultrafast); check_stream median "
            "%.3f s, raw ffprobe median %.3f s, ratio %.3f (median of per-round ratios "
            "%.3f); ffprobe printed %.1f MB, peak memory of this process grew %.1f MB; against a "
            "%d min encode at the clip's speed (about %.0f s) the check is %.2f %%; the check's "
            "limit for it %.0f s, its median %.1f %% of that\n",
            long_minutes, static_cast<double>(long_bytes) / 1e6, long_encode_s, long_pair.median_a,
            long_pair.median_b, long_pair.median_a / long_pair.median_b,
            long_pair.median_round_ratio, static_cast<double>(printed) / 1e6,
            static_cast<double>(rss_growth_kb) / 1024.0, long_minutes, recipe_encode_s,
            100.0 * long_pair.median_a / recipe_encode_s, limit_s,
            100.0 * long_pair.median_a / limit_s);
    }
    return 0;
}
