// What an ffmpeg that floods its log does to the real window (a benchmark, not a test: it
// asserts nothing). Needs a display:
//   xvfb-run -a steadix_flood_bench [lines] [long-line] [RUNS] [--limit SECONDS]
//   (default: both scenarios, 3 runs each, 300 s per run)
//  - lines: the fake ffmpeg prints 1 000 000 status lines ending in CR as fast as the pipe
//    takes them, writes 4096 bytes and exits 0 (the window then shows an error box, answered
//    at once);
//  - long-line: one line of 300 000 000 bytes, then LF, 4096 bytes written, exit 0.
// Each run is a fresh window in a child process (so its peak memory is its own): a real source
// clip is opened, the output folder chosen, then EXPORT. From the export until the window is
// no longer busy it reports the message pump's tick-to-tick interval (p95, max), the resident
// memory idle just before the export and at its peak (sampled on every tick and every 10 ms
// by a thread of its own, which still runs when the window does not; and VmHWM), and the wall
// time, against the same fake writing the same flood to /dev/null. A run that takes longer
// than the limit is reported as not finished, with the figures it reached by then.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "scripted_dialogs.h"
#include "steadix_app.h"
#include "theme.h"
#include "window_bench_support.h"

namespace {

using steadix::bench::median;
using steadix::bench::ms_since;
using steadix::bench::percentile;
using steadix::bench::settle;
using steadix::bench::status_kb;
using steadix::bench::wait_for;

constexpr int DEFAULT_RUNS = 3;
constexpr int DEFAULT_LIMIT_S = 300;
constexpr int RAW_RUNS = 5;
// How long the window sits idle before its memory is read.
constexpr int SETTLE_MS = 1500;
constexpr int SAMPLE_MS = 10;
// The goal on memory: what the flood may add to the idle window.
constexpr double PEAK_GOAL_MB = 10.0;
constexpr double PUMP_P95_GOAL_MS = 100.0;

struct Scenario {
    const char* key;
    const char* title;
    QStringList actions;  // the fake ffmpeg's, before the output path
    bool pump_goal;
};

const std::vector<Scenario>& scenarios() {
    // One status line as ffmpeg prints it, ended by CR only; 4096 bytes make an output the
    // worker takes for a file, so it goes on to check it.
    static const std::vector<Scenario> all{
        {"lines",
         "lines flood (1 000 000 CR-ended status lines)",
         {QStringLiteral("--times"), QStringLiteral("1000000"),
          QStringLiteral("frame=  100 fps= 30 q=20.0 size=  1024kB time=00:00:05.00 "
                         "bitrate=1677.7kbits/s speed=1.0x\\x0d"),
          QStringLiteral("--write"), QStringLiteral("4096")},
         true},
        {"long-line",
         "long line (one line of 300 000 000 bytes)",
         {QStringLiteral("--times"), QStringLiteral("300000000"), QStringLiteral("x"),
          QStringLiteral("--err"), QStringLiteral("\\x0a"), QStringLiteral("--write"),
          QStringLiteral("4096")},
         false},
    };
    return all;
}

const Scenario* find_scenario(const QString& key) {
    for (const Scenario& scenario : scenarios()) {
        if (key == QLatin1String(scenario.key)) {
            return &scenario;
        }
    }
    return nullptr;
}

double largest(const std::vector<double>& values) {
    return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
}

[[noreturn]] void give_up(const char* what) {
    std::fprintf(stderr, "flood_bench: %s\n", what);
    std::fflush(stdout);
    std::_Exit(1);
}

// Starts VmHWM afresh at the current size, so it tells the flood's peak alone.
bool reset_peak() {
    std::FILE* refs = std::fopen("/proc/self/clear_refs", "w");
    if (!refs) {
        return false;
    }
    const bool ok = std::fputs("5", refs) >= 0;
    return std::fclose(refs) == 0 && ok;
}

void raise_to(std::atomic<long long>& peak, long long value) {
    long long seen = peak.load();
    while (value > seen && !peak.compare_exchange_weak(seen, value)) {
    }
}

QString shell_quoted(const QString& text) {
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// An "ffmpeg" for the window: it takes the real argument vector the window builds, keeps only
// the last argument (the output path) and becomes the fake with the flood's actions.
QString write_ffmpeg_script(const QString& dir, const QStringList& actions) {
    QString exec = QStringLiteral("exec ") + shell_quoted(QString::fromUtf8(STEADIX_FAKE_FFMPEG));
    for (const QString& action : actions) {
        exec += QLatin1Char(' ') + shell_quoted(action);
    }
    const QString path = QDir(dir).filePath(QStringLiteral("ffmpeg"));
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        give_up("cannot write the ffmpeg script");
    }
    script.write("#!/bin/sh\nfor last; do :; done\n");
    script.write((exec + QStringLiteral(" \"$last\"\n")).toUtf8());
    script.close();
    QFile::setPermissions(path,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

QString real_ffprobe() {
    const QString path = QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
    if (path.isEmpty()) {
        give_up("ffprobe is not on PATH");
    }
    return path;
}

// ---- the child: one window, one flood -------------------------------------------------------

// The pump's ticks from the export until the first tick that finds the window idle again.
struct TickLog {
    std::mutex mutex;
    std::vector<double> intervals;
    double last_ms = -1.0;  // start of the latest tick
    bool recording = false;
    bool closed = false;
};

// `ongoing_ms`: the interval still open when the run is cut short, counted as it stands (a
// lower bound of what it would have been).
void print_ticks(std::vector<double> intervals, double ongoing_ms) {
    if (ongoing_ms > 0.0) {
        intervals.push_back(ongoing_ms);
    }
    std::printf("tick_p95_ms %.3f\n", percentile(intervals, 0.95));
    std::printf("tick_median_ms %.3f\n", median(intervals));
    std::printf("tick_max_ms %.3f\n", largest(intervals));
    std::printf("ticks %zu\n", intervals.size());
}

int flood_child(int argc, char** argv, const Scenario& scenario, const QString& source,
                const QString& work, int limit_s) {
    const steadix::bench::OwnConfigFolder config_home;
    QApplication application(argc, argv);
    steadix::prepare_application(application);  // as main does
    const QString out_dir = QDir(work).filePath(QStringLiteral("out"));
    QDir().mkpath(out_dir);
    const QString script = write_ffmpeg_script(work, scenario.actions);
    const QString ffprobe = real_ffprobe();

    auto dialogs = std::make_shared<steadix::test::ScriptedDialogs>();
    dialogs->folders.push_back(out_dir);
    steadix::AppDeps deps;
    deps.dialogs = dialogs;
    deps.update_checker = []() -> std::optional<steadix::UpdateInfo> { return std::nullopt; };
    deps.make_engine = [script, ffprobe] { return steadix::FfmpegEngine(script, ffprobe); };
    steadix::SteadixApp window(deps);
    window.show();
    settle(SETTLE_MS);

    window._open_video(source);
    if (!wait_for([&] { return !window.probing; }, 60000) || !window.probe) {
        give_up("the source clip was not read");
    }
    window._pick_out_dir();
    if (!window.out_dir) {
        give_up("the output folder was not taken");
    }
    settle(SETTLE_MS);

    QElapsedTimer clock;
    clock.start();
    TickLog ticks;
    std::atomic<long long> peak_kb{0};
    window.on_tick = [&] {
        const double now = ms_since(clock);
        {
            std::lock_guard lock(ticks.mutex);
            if (ticks.recording) {
                ticks.intervals.push_back(now - ticks.last_ms);
                if (!window.busy) {
                    ticks.recording = false;
                    ticks.closed = true;
                }
            }
            ticks.last_ms = now;
        }
        raise_to(peak_kb, status_kb("VmRSS:"));
    };
    // Ticks that have nothing to do still cost a little: a few before the idle reading.
    settle(300);
    const long long idle_kb = status_kb("VmRSS:");
    const bool hwm_fresh = reset_peak();
    peak_kb.store(idle_kb);

    // Samples memory while the UI thread may be stuck, and ends the run at the limit with
    // what it reached by then.
    std::atomic<bool> sampling{true};
    std::atomic<double> export_ms{0.0};
    std::thread sampler([&] {
        while (sampling.load()) {
            raise_to(peak_kb, status_kb("VmRSS:"));
            const double now = ms_since(clock);
            if (now - export_ms.load() > limit_s * 1000.0) {
                std::lock_guard lock(ticks.mutex);
                std::printf("finished 0\n");
                std::printf("idle_kb %lld\n", idle_kb);
                std::printf("peak_kb %lld\n", peak_kb.load());
                std::printf("hwm_kb %lld\n", hwm_fresh ? status_kb("VmHWM:") : 0);
                std::printf("wall_ms %.3f\n", now - export_ms.load());
                print_ticks(ticks.intervals, ticks.last_ms >= 0 ? now - ticks.last_ms : 0.0);
                std::fflush(stdout);
                std::_Exit(0);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(SAMPLE_MS));
        }
    });

    {
        std::lock_guard lock(ticks.mutex);
        ticks.recording = true;
    }
    export_ms.store(ms_since(clock));
    window._open_export();
    if (!window.busy) {
        give_up("the export did not start");
    }
    // The sampler ends the run at the limit.
    wait_for([&] { return !window.busy; }, limit_s * 2000);
    const double wall_ms = ms_since(clock) - export_ms.load();
    // The tick that finds the window idle closes the last interval.
    wait_for(
        [&] {
            std::lock_guard lock(ticks.mutex);
            return ticks.closed;
        },
        5000);
    sampling.store(false);
    sampler.join();
    raise_to(peak_kb, status_kb("VmRSS:"));

    std::lock_guard lock(ticks.mutex);
    std::printf("finished 1\n");
    std::printf("idle_kb %lld\n", idle_kb);
    std::printf("peak_kb %lld\n", peak_kb.load());
    std::printf("hwm_kb %lld\n", hwm_fresh ? status_kb("VmHWM:") : 0);
    std::printf("wall_ms %.3f\n", wall_ms);
    print_ticks(ticks.intervals, 0.0);
    if (!dialogs->shown.empty()) {
        const auto& box = dialogs->shown.back();
        QString text = box.text.left(160);
        text.replace(QLatin1Char('\n'), QStringLiteral(" / "));
        std::printf("box %s: %s\n", qPrintable(box.kind), qPrintable(text));
    }
    std::fflush(stdout);
    // The worker's thread may still be finishing.
    std::_Exit(0);
}

// ---- the parent's side --------------------------------------------------------------------

struct RunResult {
    bool finished = false;
    bool answered = false;  // the child printed its figures (also when it did not finish)
    std::map<QByteArray, double> values;
    QByteArray box;
};

RunResult run_child(const QString& self, const QStringList& args, int limit_s) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(self, args);
    if (!child.waitForStarted()) {
        give_up("a child did not start");
    }
    RunResult result;
    // The child keeps its own limit; this one is for a child that cannot even do that.
    if (!child.waitForFinished((limit_s + 120) * 1000)) {
        child.kill();
        child.waitForFinished();
    }
    for (const QByteArray& raw : child.readAllStandardOutput().split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith("box ")) {
            result.box = line.mid(4);
            continue;
        }
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() != 2) {
            continue;
        }
        bool ok = false;
        const double value = parts[1].toDouble(&ok);
        if (ok) {
            result.values[parts[0]] = value;
        }
    }
    result.answered = result.values.contains("finished");
    result.finished = result.values["finished"] == 1.0;
    return result;
}

QString make_source(const QString& dir) {
    const QString path = QDir(dir).filePath(QStringLiteral("flood_src.mp4"));
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    ffmpeg.start(
        QStringLiteral("ffmpeg"),
        {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
         QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("testsrc2=size=320x240:rate=30:duration=10"), QStringLiteral("-c:v"),
         QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
         QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), path});
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0 || !QFile::exists(path)) {
        give_up("the real ffmpeg did not make the source clip");
    }
    return path;
}

// The fake alone, its log thrown away: what the flood costs without anyone reading it.
double raw_flood_s(const Scenario& scenario, const QString& dir) {
    std::vector<double> walls;
    const QString output = QDir(dir).filePath(QStringLiteral("raw_out"));
    for (int run = 0; run < RAW_RUNS; ++run) {
        QProcess fake;
        fake.setStandardOutputFile(QProcess::nullDevice());
        fake.setStandardErrorFile(QProcess::nullDevice());
        QElapsedTimer timer;
        timer.start();
        fake.start(QString::fromUtf8(STEADIX_FAKE_FFMPEG), QStringList(scenario.actions) << output);
        if (!fake.waitForFinished(120000) || fake.exitCode() != 0) {
            give_up("the fake ffmpeg failed on its own");
        }
        walls.push_back(ms_since(timer) / 1000.0);
    }
    return median(walls);
}

double mb(double kb) {
    return kb / 1024.0;
}

void bench_scenario(const Scenario& scenario, const QString& self, const QString& source,
                    const QString& dir, int runs, int limit_s) {
    std::printf("%s:\n", scenario.title);
    std::fflush(stdout);
    const double raw_s = raw_flood_s(scenario, dir);
    std::vector<double> p95s, maxes, idles, peaks, hwms, walls;
    std::optional<std::map<QByteArray, double>> cut_short;  // the run that hit the limit
    bool failed = false;
    for (int run = 0; run < runs; ++run) {
        QTemporaryDir work(QDir(dir).filePath(QStringLiteral("run-XXXXXX")));
        const RunResult result =
            run_child(self,
                      {QStringLiteral("--child"), QString::fromLatin1(scenario.key), source,
                       work.path(), QString::number(limit_s)},
                      limit_s);
        if (!result.answered) {
            std::printf("  run %d: the window's process ended without figures\n", run + 1);
            failed = true;
            break;
        }
        std::map<QByteArray, double> v = result.values;
        const double idle = v["idle_kb"];
        const double peak = v["peak_kb"];
        const double hwm = v["hwm_kb"];
        std::printf(
            "  run %d%s: pump p95 %.1f ms, median %.1f ms, max %.1f ms (%.0f ticks); resident "
            "idle %.1f MB, peak %.1f MB (+%.1f MB), VmHWM %.1f MB (+%.1f MB); wall %.2f s\n",
            run + 1, result.finished ? "" : " (did not finish, figures so far)", v["tick_p95_ms"],
            v["tick_median_ms"], v["tick_max_ms"], v["ticks"], mb(idle), mb(peak), mb(peak - idle),
            mb(hwm), mb(hwm - idle), v["wall_ms"] / 1000.0);
        if (!result.box.isEmpty()) {
            std::printf("    box %s\n", result.box.constData());
        }
        std::fflush(stdout);
        if (!result.finished) {
            // The next run would not finish either; the limit is generous.
            cut_short = v;
            break;
        }
        p95s.push_back(v["tick_p95_ms"]);
        maxes.push_back(v["tick_max_ms"]);
        idles.push_back(idle);
        peaks.push_back(peak);
        hwms.push_back(hwm);
        walls.push_back(v["wall_ms"] / 1000.0);
    }
    const char* goal = scenario.pump_goal ? "goal: pump p95 < 100 ms, peak within 10 MB of idle"
                                          : "goal: peak within 10 MB of idle";
    if (walls.empty() && !cut_short) {
        std::printf("%s: no figures (the window's process failed; raw fake to /dev/null %.3f s)\n",
                    scenario.key, raw_s);
        return;
    }
    if (walls.empty()) {
        std::map<QByteArray, double>& v = *cut_short;
        std::printf(
            "%s: did not finish within %d s; by then pump tick-to-tick p95 %.1f ms, max >= %.1f "
            "ms; resident idle %.1f MB, peak %.1f MB (+%.1f MB); raw fake to /dev/null %.3f s "
            "(%s: not met)\n",
            scenario.key, limit_s, v["tick_p95_ms"], v["tick_max_ms"], mb(v["idle_kb"]),
            mb(std::max(v["peak_kb"], v["hwm_kb"])),
            mb(std::max(v["peak_kb"], v["hwm_kb"]) - v["idle_kb"]), raw_s, goal);
        std::fflush(stdout);
        return;
    }
    const double idle = median(idles);
    const double peak = median(peaks);
    const double hwm = median(hwms);
    const double wall = median(walls);
    const bool pump_ok = !scenario.pump_goal || median(p95s) < PUMP_P95_GOAL_MS;
    const bool memory_ok = mb(std::max(peak, hwm) - idle) <= PEAK_GOAL_MB;
    std::printf(
        "%s: pump tick-to-tick p95 %.1f ms, max %.1f ms; resident idle %.1f MB, peak %.1f MB "
        "(+%.1f MB; VmHWM +%.1f MB); wall %.2f s against the raw fake's %.3f s to /dev/null, "
        "ratio %.1f (median of %zu runs%s; %s: %s)\n",
        scenario.key, median(p95s), median(maxes), mb(idle), mb(peak), mb(peak - idle),
        mb(hwm - idle), wall, raw_s, wall / raw_s, walls.size(),
        cut_short ? ", one more did not finish" : (failed ? ", one more failed" : ""), goal,
        pump_ok && memory_ok ? "met" : "not met");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 6 && QByteArray(argv[1]) == "--child") {
        const Scenario* scenario = find_scenario(QString::fromLocal8Bit(argv[2]));
        if (!scenario) {
            give_up("unknown scenario");
        }
        return flood_child(argc, argv, *scenario, QString::fromLocal8Bit(argv[3]),
                           QString::fromLocal8Bit(argv[4]), std::atoi(argv[5]));
    }
    // Qt warns about a missing runtime folder in every child; a private one keeps the output
    // to the figures.
    QTemporaryDir runtime_dir;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && runtime_dir.isValid()) {
        QFile::setPermissions(runtime_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                      QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_dir.path()));
    }
    QCoreApplication application(argc, argv);
    int runs = DEFAULT_RUNS;
    int limit_s = DEFAULT_LIMIT_S;
    std::vector<const Scenario*> wanted;
    const QStringList args = QCoreApplication::arguments().mid(1);
    for (qsizetype i = 0; i < args.size(); ++i) {
        bool number = false;
        const int value = args[i].toInt(&number);
        if (args[i] == QLatin1String("--limit") && i + 1 < args.size()) {
            limit_s = std::max(1, args[++i].toInt());
        } else if (number) {
            runs = std::max(1, value);
        } else if (const Scenario* scenario = find_scenario(args[i])) {
            wanted.push_back(scenario);
        } else {
            give_up("usage: steadix_flood_bench [lines] [long-line] [RUNS] [--limit SECONDS]");
        }
    }
    if (wanted.empty()) {
        for (const Scenario& scenario : scenarios()) {
            wanted.push_back(&scenario);
        }
    }
    QTemporaryDir dir;
    if (!dir.isValid()) {
        give_up("no temporary folder");
    }
    const QString source = make_source(dir.path());
    const QString self = QCoreApplication::applicationFilePath();
    for (const Scenario* scenario : wanted) {
        bench_scenario(*scenario, self, source, dir.path(), runs, limit_s);
    }
    std::fflush(stdout);
    return 0;
}
