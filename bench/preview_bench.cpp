// What the framing preview costs against the same ffmpeg command run by hand.
//
// Makes two sources: the benchmark clip (10 s of 1920x1080 H.264, as every benchmark encodes
// it) and a short 7680x4320 HEVC clip (3 s at 10 fps, so it is made in reasonable time; the
// preview seeks 0.3 s into it). For each, it probes the source through the engine, then runs
// render_preview (the engine's runner: its time-out, its checks, the frame copied out) and
// the identical ffmpeg command started directly with QProcess, its output read and dropped,
// alternately, and prints the medians and the median of the per-round ratios. The aim is a
// ratio of 1.1 or less: everything but ffmpeg's own work is ours.
//
// Usage: steadix_preview_bench [RUNS]   (default 9)
#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

#include "bench_clip.h"
#include "bench_timing.h"
#include "frame_preview.h"

using namespace Qt::StringLiterals;
using steadix::FfmpegEngine;

namespace {

[[noreturn]] void fail(const QString& why) {
    std::fprintf(stderr, "steadix_preview_bench: %s\n", qUtf8Printable(why));
    std::exit(1);
}

void make(const QString& ffmpeg, const QStringList& args) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(ffmpeg, args);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        fail(u"could not make a source: "_s + args.join(u' '));
    }
}

QStringList hevc_8k_args(const QString& path) {
    return {u"-hide_banner"_s,
            u"-loglevel"_s,
            u"error"_s,
            u"-y"_s,
            u"-f"_s,
            u"lavfi"_s,
            u"-i"_s,
            u"testsrc2=size=7680x4320:rate=10:duration=3"_s,
            u"-c:v"_s,
            u"libx265"_s,
            u"-preset"_s,
            u"ultrafast"_s,
            u"-x265-params"_s,
            u"log-level=error"_s,
            u"-pix_fmt"_s,
            u"yuv420p"_s,
            path};
}

// The command as render_preview runs it, without the engine: start, wait, read.
void run_raw(const QString& ffmpeg, const QStringList& args) {
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(ffmpeg, args, QIODevice::ReadOnly);
    if (!process.waitForFinished(-1) || process.exitCode() != 0) {
        fail(u"the raw command failed"_s);
    }
    if (process.readAllStandardOutput().isEmpty()) {
        fail(u"the raw command printed nothing"_s);
    }
}

void bench_source(const FfmpegEngine& engine, const char* name, const QString& path, int runs) {
    const auto probe = engine.probe(path);
    if (!probe) {
        fail(probe.error().text);
    }
    const QStringList args = steadix::preview_args(*probe, 1920, 1080);
    std::printf("%s (%dx%d, %s, %.1f s), 1080 preset:\n", name, probe->width, probe->height,
                qUtf8Printable(probe->video_codec), probe->duration);
    const steadix::bench::Timing t = steadix::bench::alternate(
        runs,
        [&] {
            const auto frame = steadix::render_preview(engine, *probe, 1920, 1080);
            if (!frame) {
                fail(frame.error());
            }
        },
        [&] { run_raw(*engine.ffmpeg, args); });
    std::printf(
        "  preview %.4f s, raw ffmpeg %.4f s: ratio %.3f (median of rounds %.3f; aim <= 1.1)\n"
        "  our own CPU %.4f s against %.4f s\n",
        t.median_a, t.median_b, t.median_a / t.median_b, t.median_round_ratio, t.median_cpu_a,
        t.median_cpu_b);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    const FfmpegEngine engine(QStandardPaths::findExecutable(u"ffmpeg"_s),
                              QStandardPaths::findExecutable(u"ffprobe"_s));
    if (!engine.ffmpeg || !engine.ffprobe || engine.ffmpeg->isEmpty()) {
        fail(u"ffmpeg and ffprobe must be on PATH"_s);
    }
    QTemporaryDir dir;
    if (!dir.isValid()) {
        fail(u"no temporary folder"_s);
    }
    const QString hd = dir.filePath(u"source_1080.mp4"_s);
    const QString uhd = dir.filePath(u"source_8k_hevc.mp4"_s);
    make(*engine.ffmpeg, steadix::bench::benchmark_clip_args(hd));
    make(*engine.ffmpeg, hevc_8k_args(uhd));
    bench_source(engine, "1080p H.264", hd, runs);
    bench_source(engine, "8K HEVC", uhd, runs);
    return 0;
}
