// How much steadix-cli adds to the raw ffmpeg runs it makes, over a queue of files.
//
// Makes a 10-second 1920x1080 VBR clip (bench_clip.h) and five copies of it, then times,
// alternately:
//   - steadix-cli --quiet over the five (preset auto, so 1080), as a user runs it: its start,
//     the probes, the encodes, the read-back of every result and the renames, and
//   - the five encodes with build_cmd's vector for the 1080 preset, run straight one after
//     another through QProcess (their logs read and thrown away), at the priority the export
//     gives its encoder (below normal): on a machine that other work keeps busy, a raw run at
//     normal priority would outrun ours by the scheduler's favour, not by our own cost.
// Prints the medians and the ratio (ours / raw; the aim is 1.03 or less), the CPU time of
// steadix-cli's children (ffmpeg and ffprobe) against the raw runs', and steadix-cli's own CPU
// time as a share of its children's (the aim is 1 % or less), read from /proc/<pid>/stat while
// the finished program is still a zombie, before it is reaped.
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
#include "child_process.h"
#include "ffmpeg_engine.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace Qt::StringLiterals;
using steadix::bench::alternate;
using steadix::bench::median;
using steadix::bench::Timing;

namespace {

constexpr int QUEUE_LENGTH = 5;

[[noreturn]] void fail(const QString& why) {
    std::fprintf(stderr, "steadix_cli_bench: %s\n", qUtf8Printable(why));
    std::exit(1);
}

// As steadix_bench runs the raw tool: the child set-up of the engine, minus what we measure.
void run_raw(const QString& program, const QStringList& args,
             steadix::ChildPriority priority = steadix::ChildPriority::Normal) {
    QProcess process;
    steadix::prepare_child(process, priority);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setReadChannel(QProcess::StandardError);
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

struct CpuSplit {
    double own_s = 0.0;       // the program itself
    double children_s = 0.0;  // the children it waited for: ffmpeg and ffprobe
};

// Runs the program with its output thrown away (its error output into `log`, shown when it
// fails) and reads its CPU times from /proc while it is a zombie: after it has ended (so
// everything it waited for is counted) and before it is reaped.
CpuSplit run_measured(const QString& program, const QStringList& args, const QString& log) {
    std::vector<QByteArray> storage{QFile::encodeName(program)};
    for (const QString& arg : args) {
        storage.push_back(arg.toUtf8());
    }
    std::vector<char*> argv;
    for (QByteArray& arg : storage) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const QByteArray log_name = QFile::encodeName(log);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log_name.constData(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        fail(u"cannot start %1"_s.arg(program));
    }
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0) {
        fail(u"cannot wait for %1"_s.arg(program));
    }
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    const QByteArray line = stat.open(QIODevice::ReadOnly) ? stat.readAll() : QByteArray();
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        QFile said(log);
        const QByteArray words = said.open(QIODevice::ReadOnly) ? said.readAll().right(4000) : "";
        fail(u"%1 ended with status %2:\n%3"_s.arg(program).arg(status).arg(
            QString::fromUtf8(words)));
    }
    // Fields after the command's closing parenthesis: state is field 3, utime..cstime 14..17.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 15) {
        fail(u"cannot read /proc/%1/stat"_s.arg(pid));
    }
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    const auto at = [&](int field) { return fields[field - 3].toDouble() / tick; };
    return {at(14) + at(15), at(16) + at(17)};
}

double children_cpu_s() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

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
