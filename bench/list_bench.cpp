// A list of many recordings through steadix-cli, against the same encodes run raw one after
// another: what using the idle cores (the next encode starting during the read-back, two
// encodes at once where the cores allow) gains, and what a second run of a folder that is all
// done costs.
//
//   steadix_list_bench [RUNS [FILES]]   (RUNS default 3, FILES default 20)
//
// Makes FILES copies of the 10-s 1080p benchmark clip (bench_clip.h) in one folder, then,
// alternately, RUNS times each: steadix-cli --quiet -o OUT FOLDER (its record of finished work
// emptied first, so every file converts) and the FILES raw ffmpeg runs with build_cmd's vector
// for the 1080 preset, one after another. Prints each round with the load average, then the
// medians: wall ÷ raw wall (goal ≤ 0.8 on 8 cores, ≤ 1.03 on 2) and CPU ÷ raw CPU (goal
// ≤ 1.03), the CPU counted for steadix-cli being its own and all its children's.
// Then steadix-cli over the same folder again, its record kept: every file is done, so the run
// only reads and looks up; its median time ÷ the first run's (goal < 2 %).
// The core count the run believes is QThread::idealThreadCount(), which follows the process's
// CPU affinity: `taskset -c 0,1 steadix_list_bench` measures a 2-core machine. First it prints
// how many cores one raw encode of each preset keeps busy (CPU seconds ÷ wall seconds, median
// of RUNS), the figures encode_busy_cores() holds, and whether a second encode fits here.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <vector>

#include "bench_clip.h"
#include "bench_timing.h"
#include "child_cpu.h"
#include "export_run.h"
#include "ffmpeg_engine.h"

using namespace Qt::StringLiterals;
using steadix::bench::children_cpu_s;
using steadix::bench::CpuSplit;
using steadix::bench::fail;
using steadix::bench::median;
using steadix::bench::run_measured;
using steadix::bench::run_raw;

namespace {

QString load_average() {
    QFile file(u"/proc/loadavg"_s);
    if (!file.open(QIODevice::ReadOnly)) {
        return u"?"_s;
    }
    return QString::fromLatin1(file.readAll()).section(u' ', 0, 2);
}

double seconds_of(const QElapsedTimer& timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList cli = app.arguments();
    const int runs = cli.size() > 1 ? cli[1].toInt() : 3;
    const int files = cli.size() > 2 ? cli[2].toInt() : 20;
    if (runs < 1 || files < 1) {
        fail(u"usage: steadix_list_bench [RUNS [FILES]]"_s);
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
    // The record of finished work is this bench's own, never the user's.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(u"config"_s)));
    const QString record = dir.filePath(u"config/Steadix/selesai.json"_s);
    const QString in = dir.filePath(u"rekaman"_s);
    const QString log = dir.filePath(u"cli.log"_s);  // steadix-cli's words, shown if it fails
    const QString out = dir.filePath(u"hasil"_s);
    QDir().mkpath(in);

    std::printf("making a 10 s 1920x1080 source and %d copies; the run believes %d cores\n", files,
                QThread::idealThreadCount());
    std::fflush(stdout);
    const QString first = in + u"/klip01.mp4"_s;
    run_raw(ffmpeg, steadix::bench::benchmark_clip_args(first));
    QStringList sources{first};
    for (int i = 2; i <= files; ++i) {
        sources << in + u"/klip%1.mp4"_s.arg(i, 2, 10, QChar(u'0'));
        if (!QFile::copy(first, sources.back())) {
            fail(u"cannot copy the source"_s);
        }
    }
    const steadix::FfmpegEngine engine(ffmpeg, ffprobe);
    const steadix::Preset& preset = steadix::preset_for(u"1080"_s);
    const QString raw_out = dir.filePath(u"raw.mp4"_s);
    std::vector<QStringList> raw_cmds;
    for (const QString& source : sources) {
        raw_cmds.push_back(engine.build_cmd(source, raw_out, preset.bitrate_k, 2.0, true,
                                            preset.width, preset.height, preset.fps));
    }
    // How many cores one encode of each preset keeps busy on this machine now.
    for (const QString& key : {u"720"_s, u"1080"_s}) {
        const steadix::Preset& each = steadix::preset_for(key);
        const QStringList cmd = engine.build_cmd(first, raw_out, each.bitrate_k, 2.0, true,
                                                 each.width, each.height, each.fps);
        std::vector<double> busy;
        for (int round = 0; round < runs; ++round) {
            const double before = children_cpu_s();
            QElapsedTimer timer;
            timer.start();
            run_raw(cmd[0], cmd.mid(1), steadix::ChildPriority::BelowNormal);
            busy.push_back((children_cpu_s() - before) / seconds_of(timer));
        }
        std::printf(
            "one %s encode keeps %.2f cores busy here (the run counts %.1f); a second beside it "
            "%s; load %s\n",
            qPrintable(key), median(busy), steadix::encode_busy_cores(key),
            steadix::second_encode_fits(QThread::idealThreadCount(), key, key) ? "fits"
                                                                               : "does not fit",
            qPrintable(load_average()));
        std::fflush(stdout);
    }

    const QStringList list_args{u"--quiet"_s, u"-o"_s, out, in};
    const auto fresh = [&] {
        QDir(out).removeRecursively();
        QFile::remove(record);
        QFile::remove(raw_out);
    };
    struct Side {
        double wall_s = 0.0;
        double cpu_s = 0.0;
    };
    const auto list = [&] {
        fresh();
        QElapsedTimer timer;
        timer.start();
        const CpuSplit cpu = run_measured(QStringLiteral(STEADIX_CLI), list_args, log);
        const Side side{seconds_of(timer), cpu.own_s + cpu.children_s};
        if (QDir(out).entryList(QDir::Files).size() != files) {
            fail(u"the list did not make every file"_s);
        }
        return side;
    };
    const auto raw = [&] {
        fresh();
        const double before = children_cpu_s();
        QElapsedTimer timer;
        timer.start();
        for (const QStringList& cmd : raw_cmds) {
            run_raw(cmd[0], cmd.mid(1), steadix::ChildPriority::BelowNormal);
        }
        return Side{seconds_of(timer), children_cpu_s() - before};
    };

    std::vector<double> list_wall;
    std::vector<double> raw_wall;
    std::vector<double> wall_ratios;
    std::vector<double> cpu_ratios;
    for (int round = 0; round < runs; ++round) {
        // The order swaps every round so neither always profits from the other's warm caches.
        Side ours;
        Side theirs;
        if (round % 2 == 0) {
            ours = list();
            theirs = raw();
        } else {
            theirs = raw();
            ours = list();
        }
        list_wall.push_back(ours.wall_s);
        raw_wall.push_back(theirs.wall_s);
        wall_ratios.push_back(ours.wall_s / theirs.wall_s);
        cpu_ratios.push_back(ours.cpu_s / theirs.cpu_s);
        std::printf(
            "  round %d: steadix-cli %.2f s (CPU %.1f s), raw %.2f s (CPU %.1f s): wall %.3f, "
            "CPU %.3f; load %s\n",
            round + 1, ours.wall_s, ours.cpu_s, theirs.wall_s, theirs.cpu_s, wall_ratios.back(),
            cpu_ratios.back(), qPrintable(load_average()));
        std::fflush(stdout);
    }
    std::printf(
        "list of %d 10-s 1080p clips: steadix-cli median %.2f s, raw one after another %.2f s; "
        "wall ratio %.3f (median of per-round ratios; goal <= 0.8 on 8 cores, <= 1.03 on 2), CPU "
        "ratio %.3f (goal <= 1.03)\n",
        files, median(list_wall), median(raw_wall), median(wall_ratios), median(cpu_ratios));
    std::fflush(stdout);

    // The same folder again, everything done: nothing is converted.
    fresh();
    const Side first_run = list();
    std::vector<double> again_s;
    for (int round = 0; round < runs; ++round) {
        QElapsedTimer timer;
        timer.start();
        run_measured(QStringLiteral(STEADIX_CLI), list_args, log, 1);
        again_s.push_back(seconds_of(timer));
        if (QDir(out).entryList(QDir::Files).size() != files) {
            fail(u"the second run made or lost a file"_s);
        }
        std::printf("  second run %d: %.3f s; load %s\n", round + 1, again_s.back(),
                    qPrintable(load_average()));
    }
    std::printf(
        "second run of the %d-file folder, all done: median %.3f s against %.2f s for the run "
        "that converted it: %.2f %% (goal < 2 %%)\n",
        files, median(again_s), first_run.wall_s, 100.0 * median(again_s) / first_run.wall_s);
    return 0;
}
