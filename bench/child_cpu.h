#pragma once

// Running a tool as the benchmarks that compare a whole program with the raw tool do: the raw
// tool through QProcess, the program with its CPU time and its children's read from /proc.
// Linux only.
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace steadix::bench {

using namespace Qt::StringLiterals;

[[noreturn]] inline void fail(const QString& why) {
    std::fprintf(stderr, "%s\n", qUtf8Printable(why));
    std::exit(1);
}

// As steadix_bench runs the raw tool: the child set-up of the engine, minus what we measure.
// An encode compared with the export's runs at the priority the export gives its encoder (below
// normal): on a machine that other work keeps busy, a raw run at normal priority would outrun
// ours by the scheduler's favour, not by our own cost.
inline void run_raw(const QString& program, const QStringList& args,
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
// `allowed`: an exit status that is no failure besides 0 (steadix-cli's 1 for files skipped).
inline CpuSplit run_measured(const QString& program, const QStringList& args, const QString& log,
                             int allowed = 0) {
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
    if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != allowed)) {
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

inline double children_cpu_s() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace steadix::bench
