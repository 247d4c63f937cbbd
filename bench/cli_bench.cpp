// How much steadix-cli adds to the raw ffmpeg runs it makes, over a queue of files.
//
// Makes a 10-second 1920x1080 VBR clip (bench_clip.h) and five copies of it, then times,
// alternately:
//   - steadix-cli --quiet over the five (preset auto, so 1080), as a user runs it: its start,
//     the probes, the encodes, the read-back of every result and the renames, and
//   - the five encodes with build_cmd's vector for the 1080 preset, run straight one after
//     another through QProcess (their logs read and thrown away).
// Prints the medians and the ratio (ours / raw; the aim is 1.03 or less) and steadix-cli's own
// CPU time as a share of its children's (ffmpeg and ffprobe; the aim is 1 % or less), read from
// /proc/<pid>/stat while the finished program is still a zombie, before it is reaped.
//
// Usage: steadix_cli_bench [RUNS]   (default 3; each run of each side is five encodes)
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>
#include <vector>

#include "bench_clip.h"
#include "bench_timing.h"
#include "child_cpu.h"
#include "ffmpeg_engine.h"

using namespace Qt::StringLiterals;
using steadix::bench::alternate;
using steadix::bench::children_cpu_s;
using steadix::bench::CpuSplit;
using steadix::bench::fail;
using steadix::bench::median;
using steadix::bench::run_measured;
using steadix::bench::run_raw;
using steadix::bench::Timing;

namespace {

constexpr int QUEUE_LENGTH = 5;

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList cli = app.arguments();
    const int runs = cli.size() > 1 ? cli[1].toInt() : 3;
    if (runs < 1) {
        fail(u"usage: steadix_cli_bench [RUNS]"_s);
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
    // steadix-cli's record of finished results goes here, not into the user's own.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(u"config"_s)));
    const QString in = dir.filePath(u"rekaman"_s);
    const QString out = dir.filePath(u"hasil"_s);
    QDir().mkpath(in);
    QDir().mkpath(out);

    std::printf("making a 10 s 1920x1080 VBR source and %d copies...\n", QUEUE_LENGTH);
    std::fflush(stdout);
    const QString first = in + u"/klip1.mp4"_s;
    run_raw(ffmpeg, steadix::bench::benchmark_clip_args(first));
    QStringList sources{first};
    for (int i = 2; i <= QUEUE_LENGTH; ++i) {
        sources << in + u"/klip%1.mp4"_s.arg(i);
        if (!QFile::copy(first, sources.back())) {
            fail(u"cannot copy the source"_s);
        }
    }

    // What steadix-cli runs for each file: the 1080 preset (auto, for a 1080p source), 2 s
    // keyframes, the audio kept; the raw side writes its own file, the CLI a temporary one.
    const steadix::FfmpegEngine engine(ffmpeg, ffprobe);
    const steadix::Preset& preset = steadix::preset_for(u"1080"_s);
    const QString raw_out = dir.filePath(u"raw.mp4"_s);
    std::vector<QStringList> raw_cmds;
    for (const QString& source : sources) {
        raw_cmds.push_back(engine.build_cmd(source, raw_out, preset.bitrate_k, 2.0, true,
                                            preset.width, preset.height, preset.fps));
    }

    const auto clear_outputs = [&] {
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        QFile::remove(raw_out);
    };
    std::vector<CpuSplit> splits;
    const auto queue_cli = [&] {
        splits.push_back(run_measured(QStringLiteral(STEADIX_CLI),
                                      QStringList{u"--quiet"_s, u"-o"_s, out} << sources,
                                      dir.filePath(u"cli.log"_s)));
        clear_outputs();
    };
    std::vector<double> raw_cpu;
    const auto queue_raw = [&] {
        const double before = children_cpu_s();
        for (const QStringList& cmd : raw_cmds) {
            run_raw(cmd[0], cmd.mid(1), steadix::ChildPriority::BelowNormal);
        }
        raw_cpu.push_back(children_cpu_s() - before);
        clear_outputs();
    };
    std::printf("converting the queue, %d runs each (steadix-cli / raw ffmpeg)...\n", runs);
    std::fflush(stdout);
    const Timing timing = alternate(runs, queue_cli, queue_raw);

    // The first of each is the untimed warm-up.
    splits.erase(splits.begin());
    raw_cpu.erase(raw_cpu.begin());
    std::vector<double> own;
    std::vector<double> children;
    std::vector<double> shares;
    for (const CpuSplit& split : splits) {
        own.push_back(split.own_s);
        children.push_back(split.children_s);
        shares.push_back(split.own_s / split.children_s);
    }
    std::printf(
        "queue of %d: steadix-cli median %.2f s, raw ffmpeg median %.2f s, ratio %.3f (median of "
        "per-round ratios %.3f; goal <= 1.03)\n",
        QUEUE_LENGTH, timing.median_a, timing.median_b, timing.median_a / timing.median_b,
        timing.median_round_ratio);
    std::printf(
        "steadix-cli CPU: own median %.3f s, its children (ffmpeg, ffprobe) %.1f s, share %.2f %% "
        "(goal <= 1 %%); raw ffmpeg CPU %.1f s; children / raw %.3f\n",
        median(own), median(children), median(shares) * 100.0, median(raw_cpu),
        median(children) / median(raw_cpu));
    return 0;
}
