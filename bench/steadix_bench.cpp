// How much the worker and the probe add to the raw FFmpeg tools doing the same work.
//
// Makes a 10-second 1920x1080 VBR clip, then times, alternately:
//   - run_conversion with build_cmd's vector for the 720 preset against that very vector run
//     straight through QProcess (its log read and thrown away), and
//   - FfmpegEngine::probe against ffprobe run with the probe's arguments.
// Prints the medians and the ratio (ours / raw) of each; the aim is 1.03 or less. The worker's
// side includes what it does after ffmpeg: the check of the result and the rename.
//
// Usage: steadix_bench [ENCODE_RUNS [PROBE_RUNS]]   (defaults 5 and 21)
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

#include "bench_clip.h"
#include "bench_timing.h"
#include "conversion_worker.h"
#include "ffmpeg_engine.h"

using namespace Qt::StringLiterals;
using steadix::CancelFlag;
using steadix::ConversionJob;
using steadix::FfmpegEngine;
using steadix::WorkerMessage;
using steadix::bench::alternate;
using steadix::bench::Timing;

namespace {

[[noreturn]] void fail(const QString& why) {
    std::fprintf(stderr, "steadix_bench: %s\n", qUtf8Printable(why));
    std::exit(1);
}

// The same child set-up as the engine's own runs, minus the parsing we measure.
void run_raw(const QString& program, const QStringList& args, bool merged) {
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    if (merged) {
        process.setProcessChannelMode(QProcess::MergedChannels);
    } else {
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setReadChannel(QProcess::StandardError);
    }
    process.start(program, args, QIODevice::ReadOnly);
    if (!process.waitForStarted(-1)) {
        fail(u"cannot start %1: %2"_s.arg(program, process.errorString()));
    }
    while (process.waitForReadyRead(-1)) {
        process.readAll();
    }
    process.waitForFinished(-1);
    process.readAll();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        fail(u"%1 failed with status %2"_s.arg(program).arg(process.exitCode()));
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList cli = app.arguments();
    const int encode_runs = cli.size() > 1 ? cli[1].toInt() : 5;
    const int probe_runs = cli.size() > 2 ? cli[2].toInt() : 21;
    if (encode_runs < 1 || probe_runs < 1) {
        fail(u"usage: steadix_bench [ENCODE_RUNS [PROBE_RUNS]]"_s);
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

    const QString source = dir.filePath(u"source-1080-vbr.mp4"_s);
    std::printf("making a 10 s 1920x1080 VBR source...\n");
    std::fflush(stdout);
    run_raw(ffmpeg, steadix::bench::benchmark_clip_args(source), false);

    const FfmpegEngine engine(ffmpeg, ffprobe);
    const steadix::Preset& preset = steadix::preset_for(u"720"_s);
    // As the window runs it: ffmpeg writes a temporary sibling, the worker checks the result
    // (one ffprobe pass) and renames it onto the final name. The raw run writes the same file.
    const QString output = dir.filePath(u"output-720.mp4"_s);
    const QString temp = dir.filePath(u"output-720.part-bench1.mp4"_s);
    const QStringList cmd = engine.build_cmd(source, temp, preset.bitrate_k, 2.0, true,
                                             preset.width, preset.height, preset.fps);
    if (cmd.isEmpty()) {
        fail(u"build_cmd gave no command"_s);
    }

    const auto worker = [&] {
        CancelFlag cancel;
        bool done = false;
        QString last;
        ConversionJob job{cmd, 10.0, output, temp, {ffprobe, preset.width, preset.height}};
        steadix::run_conversion(job, cancel, [&](WorkerMessage m) {
            done = std::holds_alternative<steadix::DoneMsg>(m);
            if (const auto* e = std::get_if<steadix::ErrorMsg>(&m)) {
                last = e->text;
            }
        });
        if (!done) {
            fail(u"the worker did not finish the encode: %1"_s.arg(last));
        }
    };
    const auto raw_ffmpeg = [&] { run_raw(cmd[0], cmd.mid(1), false); };
    std::printf("encoding, %d runs each...\n", encode_runs);
    std::fflush(stdout);
    const Timing encode = alternate(encode_runs, worker, raw_ffmpeg);

    const auto probe = [&] {
        if (!engine.probe(source)) {
            fail(u"the probe failed"_s);
        }
    };
    const QStringList probe_args{u"-v"_s,
                                 u"quiet"_s,
                                 u"-print_format"_s,
                                 u"json"_s,
                                 u"-show_format"_s,
                                 u"-show_streams"_s,
                                 QDir::toNativeSeparators(source)};
    const auto raw_ffprobe = [&] { run_raw(ffprobe, probe_args, true); };
    std::printf("probing, %d runs each...\n", probe_runs);
    std::fflush(stdout);
    const Timing probing = alternate(probe_runs, probe, raw_ffprobe);

    std::printf(
        "encode: run_conversion median %.3f s, raw ffmpeg median %.3f s, ratio %.3f "
        "(median of per-round ratios %.3f; own CPU %.1f ms vs %.1f ms)\n",
        encode.median_a, encode.median_b, encode.median_a / encode.median_b,
        encode.median_round_ratio, encode.median_cpu_a * 1e3, encode.median_cpu_b * 1e3);
    std::printf(
        "probe: FfmpegEngine::probe median %.1f ms, raw ffprobe median %.1f ms, ratio %.3f "
        "(median of per-round ratios %.3f; own CPU %.2f ms vs %.2f ms)\n",
        probing.median_a * 1e3, probing.median_b * 1e3, probing.median_a / probing.median_b,
        probing.median_round_ratio, probing.median_cpu_a * 1e3, probing.median_cpu_b * 1e3);
    return 0;
}
