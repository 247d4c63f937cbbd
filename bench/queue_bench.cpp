// The window's list of videos: what converting five recordings in one go costs next to running
// ffmpeg on each by hand, and what a long list leaves in the window's memory.
//
//   steadix_queue_bench [RUNS [FILES]]     (RUNS default 3, FILES for the memory part, 20)
//
// Part one: five copies of the benchmark clip (10 s of 1080p30 with sound) through the real
// window (offscreen), from EXPORT until the list is done, against the sum of the five raw ffmpeg
// runs with the very argument vectors the pipeline builds, at the priority it gives its encoder
// (below normal; at normal priority a raw run on a busy machine would be favoured by the
// scheduler, which is no cost of ours). The median of RUNS runs of each, and the CPU time of the
// list's children against the raw runs'.
// Part two: the window's resident memory after exporting one short clip, then after a list of
// FILES short clips, each measured once the run has ended and the window has settled.
#include <sys/resource.h>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <vector>

#include "bench_clip.h"
#include "child_process.h"
#include "export_pipeline.h"
#include "scripted_dialogs.h"
#include "steadix_app.h"
#include "theme.h"
#include "window_bench_support.h"

using namespace Qt::StringLiterals;
using steadix::bench::median;
using steadix::bench::run_tool;
using steadix::bench::settle;
using steadix::bench::status_kb;
using steadix::bench::wait_for;

namespace {

constexpr int QUEUE_FILES = 5;
constexpr int WAIT_MS = 30 * 60 * 1000;

double cpu_s(int who) {
    rusage usage{};
    getrusage(who, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// A raw encode as the export starts its encoder, minus the log it reads.
bool run_encode(const QStringList& cmd) {
    QProcess process;
    steadix::prepare_child(process, steadix::ChildPriority::BelowNormal);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(cmd.value(0), cmd.mid(1));
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

QString make_clip(const QString& folder, const QString& name, const QStringList& args) {
    const QString path = QDir(folder).filePath(name);
    const steadix::FfmpegEngine engine;
    QStringList cmd{engine.ffmpeg.value_or(QString())};
    cmd << args;
    cmd.last() = path;
    return run_tool(cmd) ? path : QString();
}

QStringList short_clip_args() {
    return {u"-hide_banner"_s, u"-loglevel"_s,
            u"error"_s,        u"-y"_s,
            u"-f"_s,           u"lavfi"_s,
            u"-i"_s,           u"testsrc2=size=640x360:rate=30:duration=1"_s,
            u"-c:v"_s,         u"libx264"_s,
            u"-preset"_s,      u"ultrafast"_s,
            u"-pix_fmt"_s,     u"yuv420p"_s,
            u"out.mp4"_s};
}

struct Window {
    std::shared_ptr<steadix::test::ScriptedDialogs> dialogs =
        std::make_shared<steadix::test::ScriptedDialogs>();
    std::unique_ptr<steadix::SteadixApp> app;

    Window() {
        steadix::AppDeps deps;
        deps.dialogs = dialogs;
        deps.update_checker = [] { return std::optional<steadix::UpdateInfo>(); };
        app = std::make_unique<steadix::SteadixApp>(deps);
        app->show();
        settle(200);
    }

    bool list(const QStringList& files, const QString& out) {
        dialogs->picks.push_back(files);
        app->_pick_video();
        if (!wait_for([&] { return !app->probing; }, WAIT_MS)) {
            return false;
        }
        dialogs->folders.push_back(out);
        app->_pick_out_dir();
        return app->rows.size() >= static_cast<std::size_t>(files.size());
    }

    // Seconds from EXPORT until the run has ended; negative when it did not end well.
    double export_all() {
        dialogs->shown.clear();
        dialogs->answers = {true, true};
        QElapsedTimer timer;
        timer.start();
        app->_open_export();
        if (!wait_for([&] { return !app->busy; }, WAIT_MS)) {
            return -1.0;
        }
        const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
        const bool fine = app->status_var.get() == u"Selesai"_s;
        return fine ? seconds : -seconds;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    const steadix::bench::OwnConfigFolder config_home;
    QApplication application(argc, argv);
    steadix::prepare_application(application);
    const QStringList args = QApplication::arguments();
    const int runs = args.size() > 1 ? std::max(1, args[1].toInt()) : 3;
    const int many = args.size() > 2 ? std::max(2, args[2].toInt()) : 20;

    const steadix::FfmpegEngine engine;
    if (!engine.ready()) {
        std::fprintf(stderr, "ffmpeg and ffprobe are needed\n");
        return 1;
    }
    QTemporaryDir work;
    const QString one = make_clip(work.path(), u"recording_1.mp4"_s,
                                  steadix::bench::benchmark_clip_args(u"x.mp4"_s));
    if (one.isEmpty()) {
        return 1;
    }
    QStringList five{one};
    for (int i = 2; i <= QUEUE_FILES; ++i) {
        const QString copy = QDir(work.path()).filePath(u"recording_%1.mp4"_s.arg(i));
        QFile::copy(one, copy);
        five << copy;
    }

    // The raw runs: the argument vectors the pipeline makes for these files.
    std::vector<QStringList> raw_cmds;
    for (const QString& file : five) {
        const auto probe = engine.probe(file);
        if (!probe) {
            return 1;
        }
        const auto plan = steadix::plan_export(engine, {*probe,
                                                        {probe->suggested_preset(), 2, true},
                                                        work.filePath(u"raw"_s),
                                                        {},
                                                        QDateTime::currentDateTime()});
        if (!plan) {
            return 1;
        }
        QStringList cmd =
            engine.build_cmd(file, work.filePath(u"raw/%1"_s.arg(QFileInfo(file).fileName())),
                             plan->preset.bitrate_k, 2.0, plan->audio, plan->preset.width,
                             plan->preset.height, plan->preset.fps);
        raw_cmds.push_back(cmd);
    }
    QDir().mkpath(work.filePath(u"raw"_s));

    std::vector<double> raw_s;
    std::vector<double> queue_s;
    std::vector<double> ratios;
    std::vector<double> own_cpu;    // the window process itself during the list
    std::vector<double> child_cpu;  // its ffprobe and ffmpeg children
    std::vector<double> raw_cpu;    // the raw runs
    Window window;
    if (!window.list(five, work.filePath(u"queue"_s))) {
        std::fprintf(stderr, "the window did not list the five files\n");
        return 1;
    }
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        const double raw_before = cpu_s(RUSAGE_CHILDREN);
        for (const QStringList& cmd : raw_cmds) {
            if (!run_encode(cmd)) {
                std::fprintf(stderr, "a raw ffmpeg run failed\n");
                return 1;
            }
        }
        raw_s.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        raw_cpu.push_back(cpu_s(RUSAGE_CHILDREN) - raw_before);
        const double own_before = cpu_s(RUSAGE_SELF);
        const double children_before = cpu_s(RUSAGE_CHILDREN);
        const double seconds = window.export_all();
        own_cpu.push_back(cpu_s(RUSAGE_SELF) - own_before);
        child_cpu.push_back(cpu_s(RUSAGE_CHILDREN) - children_before);
        if (seconds < 0) {
            std::fprintf(stderr, "the list did not end well: %s\n",
                         qPrintable(window.app->status_var.get()));
            return 1;
        }
        queue_s.push_back(seconds);
        ratios.push_back(seconds / raw_s.back());
        std::printf(
            "  run %d: five raw ffmpeg runs %.2f s, the window's list %.2f s (%.3f); "
            "window CPU %.2f s, its children's %.2f s\n",
            run + 1, raw_s.back(), queue_s.back(), ratios.back(), own_cpu.back(), child_cpu.back());
        std::fflush(stdout);
        QDir(work.filePath(u"queue"_s)).removeRecursively();
    }
    std::printf(
        "list of %d 10-s 1080p clips: %.2f s against %.2f s for the raw runs; ratio %.3f "
        "(median of %d paired runs); the window's own CPU %.1f %% of its children's; its "
        "children's CPU %.1f s against the raw runs' %.1f s (%.3f)\n",
        QUEUE_FILES, median(queue_s), median(raw_s), median(ratios), runs,
        100.0 * median(own_cpu) / std::max(1e-9, median(child_cpu)), median(child_cpu),
        median(raw_cpu), median(child_cpu) / std::max(1e-9, median(raw_cpu)));

    // Memory: one file, then a long list, in a fresh window.
    QStringList shorts;
    for (int i = 1; i <= many; ++i) {
        const QString path = make_clip(work.path(), u"short_%1.mp4"_s.arg(i), short_clip_args());
        if (path.isEmpty()) {
            return 1;
        }
        shorts << path;
    }
    Window fresh;
    if (!fresh.list({shorts.first()}, work.filePath(u"mem1"_s)) || fresh.export_all() < 0) {
        std::fprintf(stderr, "the single export did not end well\n");
        return 1;
    }
    settle(1500);
    const long long after_one = status_kb("VmRSS:");
    if (!fresh.list(shorts.mid(1), work.filePath(u"mem2"_s)) || fresh.export_all() < 0) {
        std::fprintf(stderr, "the long list did not end well\n");
        return 1;
    }
    settle(1500);
    const long long after_many = status_kb("VmRSS:");
    std::printf(
        "window resident after one file %.1f MB, after a list of %d more %.1f MB "
        "(%+.1f MB)\n",
        static_cast<double>(after_one) / 1024.0, many - 1, static_cast<double>(after_many) / 1024.0,
        static_cast<double>(after_many - after_one) / 1024.0);
    return 0;
}
