// How much the worker and the probe add to the raw FFmpeg tools doing the same work.
//
// Makes a 10-second 1920x1080 VBR clip, then times, alternately:
//   - run_conversion with build_cmd's vector for the 720 preset against that very vector run
//     straight through QProcess (its log read and thrown away), and
//   - FfmpegEngine::probe against ffprobe run with the probe's arguments.
// Prints the medians and the ratio (ours / raw) of each; the aim is 1.03 or less.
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
#include <functional>
#include <vector>

#include "conversion_worker.h"
#include "ffmpeg_engine.h"

using namespace Qt::StringLiterals;
using steadix::CancelFlag;
using steadix::ConversionJob;
using steadix::FfmpegEngine;
using steadix::WorkerMessage;

namespace {

[[noreturn]] void fail(const QString& why) {
    std::fprintf(stderr, "steadix_bench: %s\n", qUtf8Printable(why));
    std::exit(1);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2.0;
}

double seconds_of(const std::function<void()>& work) {
    QElapsedTimer timer;
    timer.start();
    work();
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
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

// Runs `a` and `b` alternately, `runs` times each after one untimed warm-up of each; the
// order swaps every round so neither always profits from the other's warm caches.
std::pair<double, double> alternate(int runs, const std::function<void()>& a,
                                    const std::function<void()>& b) {
    a();
    b();
    std::vector<double> times_a;
    std::vector<double> times_b;
    for (int round = 0; round < runs; ++round) {
        if (round % 2 == 0) {
            times_a.push_back(seconds_of(a));
            times_b.push_back(seconds_of(b));
        } else {
            times_b.push_back(seconds_of(b));
            times_a.push_back(seconds_of(a));
        }
    }
    return {median(times_a), median(times_b)};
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
    run_raw(ffmpeg,
            {u"-hide_banner"_s,
             u"-y"_s,
             u"-f"_s,
             u"lavfi"_s,
             u"-i"_s,
             u"testsrc2=size=1920x1080:rate=30:duration=10"_s,
             u"-f"_s,
             u"lavfi"_s,
             u"-i"_s,
             u"sine=frequency=440:sample_rate=48000:duration=10"_s,
             u"-c:v"_s,
             u"libx264"_s,
             u"-preset"_s,
             u"veryfast"_s,
             u"-crf"_s,
             u"23"_s,
             u"-pix_fmt"_s,
             u"yuv420p"_s,
             u"-c:a"_s,
             u"aac"_s,
             u"-b:a"_s,
             u"128k"_s,
             source},
            false);

    const FfmpegEngine engine(ffmpeg, ffprobe);
    const steadix::Preset& preset = steadix::preset_for(u"720"_s);
    const QString output = dir.filePath(u"output-720.mp4"_s);
    const QStringList cmd = engine.build_cmd(source, output, preset.bitrate_k, 2.0, true,
                                             preset.width, preset.height, preset.fps);
    if (cmd.isEmpty()) {
        fail(u"build_cmd gave no command"_s);
    }

    const auto worker = [&] {
        CancelFlag cancel;
        bool done = false;
        QString last;
        steadix::run_conversion(ConversionJob{cmd, 10.0, output}, cancel, [&](WorkerMessage m) {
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
    const auto [worker_s, ffmpeg_s] = alternate(encode_runs, worker, raw_ffmpeg);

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
    const auto [probe_s, ffprobe_s] = alternate(probe_runs, probe, raw_ffprobe);

    std::printf("encode: run_conversion median %.3f s, raw ffmpeg median %.3f s, ratio %.3f\n",
                worker_s, ffmpeg_s, worker_s / ffmpeg_s);
    std::printf(
        "probe: FfmpegEngine::probe median %.1f ms, raw ffprobe median %.1f ms, ratio %.3f\n",
        probe_s * 1e3, ffprobe_s * 1e3, probe_s / ffprobe_s);
    return 0;
}
