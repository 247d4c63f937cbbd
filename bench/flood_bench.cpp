// What a child that floods its output does to the real window (a benchmark, not a test: it
// asserts nothing). Needs a display:
//   xvfb-run -a steadix_flood_bench [CASE...] [RUNS] [--limit SECONDS]
//   (default: every case, 3 runs each, 300 s per run)
// The cases, by the child that floods and the shape of its flood:
//  - the export's ffmpeg (it writes 4096 bytes and exits 0 unless it says otherwise; the window
//    then shows an error box, answered at once): lines (1 000 000 status lines ending in CR,
//    as fast as the pipe takes them), lines-each (the same, one write a line), bursts (1 000 000
//    status lines whose position changes, 10 000 a write, then the real encode), unrecognised
//    (1 000 000 decoder complaints ending in LF, lines kept for the error), long-line (one line
//    of 300 000 000 bytes, then LF);
//  - the framing preview's ffmpeg: preview-log (one line of 300 000 000 bytes on its log, exit
//    0), preview-output (1 000 000 000 bytes of picture where one frame is asked for);
//  - the probe's ffprobe: probe-output (1 000 000 000 bytes of output), probe-log (one line of
//    300 000 000 bytes on its log, exit 1);
//  - the read-back after a real encode: readback-log (its ffprobe first writes one line of
//    300 000 000 bytes to its log).
// Each run is a fresh window in a child process (so its peak memory is its own). Wrappers stand
// in for ffmpeg and ffprobe: the one child of the case runs the fake with the flood (and, where
// said, the real tool after it); every other run is the real tool's. The resident memory idle
// is read before the flooding child starts: just before EXPORT for the export and the
// read-back (the source opened, its preview made), before the source is opened for the probe
// and the preview. From then until the window is done with the child it reports the message
// pump's tick-to-tick interval (p95, max), the peak resident memory (sampled on every tick and
// every 10 ms by a thread of its own, which still runs when the window does not; and VmHWM),
// and the wall time, beside the fake writing the same flood to /dev/null. A run that takes
// longer than the limit is reported as not finished, with the figures it reached by then.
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

#include "framing_preview.h"
#include "scripted_dialogs.h"
#include "steadix_app.h"
#include "theme.h"
#include "window_bench_support.h"

namespace {

using namespace Qt::StringLiterals;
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

// The child that floods. Its wrapper tells it from the others by its arguments.
enum class Role { Encode, Preview, Probe, Check };

struct Scenario {
    const char* key;
    const char* title;
    Role role;
    QStringList flood;  // the fake's actions, before its output path
    // The real tool runs after the flood, with the arguments the window gave (else the fake's
    // end is the child's).
    bool then_real;
};

const std::vector<Scenario>& scenarios() {
    // One status line as ffmpeg prints it, ended by CR only; 4096 bytes make an output the
    // worker takes for a file, so it goes on to check it.
    static const QString status =
        u"frame=  100 fps= 30 q=20.0 size=  1024kB time=00:00:05.00 "
        u"bitrate=1677.7kbits/s speed=1.0x\\x0d"_s;
    static const QStringList endless{u"--times"_s, u"300000000"_s, u"x"_s, u"--err"_s, u"\\x0a"_s};
    static const QStringList file{u"--write"_s, u"4096"_s};
    static const std::vector<Scenario> all{
        {"lines", "export: 1 000 000 CR-ended status lines", Role::Encode,
         QStringList{u"--times"_s, u"1000000"_s, status} + file, false},
        {"lines-each", "export: 1 000 000 CR-ended status lines, one write a line", Role::Encode,
         QStringList{u"--lines"_s, u"1000000"_s, status} + file, false},
        {"bursts",
         "export: 1 000 000 moving status lines in bursts of 10 000, then the encode",
         Role::Encode,
         {u"--progress"_s, u"1000000"_s, u"10000"_s},
         true},
        {"unrecognised",
         "export: 1 000 000 LF-ended lines not taken for status (decoder complaints)", Role::Encode,
         QStringList{u"--times"_s, u"1000000"_s,
                     u"[h264 @ 0x55d0c0a4b2c0] error while decoding MB 12 34, bytestream -5"
                     u"\\x0a"_s} +
             file,
         false},
        {"long-line", "export: one line of 300 000 000 bytes", Role::Encode, endless + file, false},
        {"preview-log", "preview: one log line of 300 000 000 bytes", Role::Preview, endless,
         false},
        {"preview-output",
         "preview: 1 000 000 000 bytes of picture",
         Role::Preview,
         {u"--stdout"_s, u"--times"_s, u"1000000000"_s, u"x"_s},
         false},
        {"probe-output",
         "probe: 1 000 000 000 bytes of output",
         Role::Probe,
         {u"--stdout"_s, u"--times"_s, u"1000000000"_s, u"x"_s},
         false},
        {"probe-log", "probe: one log line of 300 000 000 bytes, exit 1", Role::Probe,
         endless + QStringList{u"--exit"_s, u"1"_s}, false},
        {"readback-log", "read-back: its ffprobe's log line of 300 000 000 bytes, then the check",
         Role::Check, endless, true},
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

QString real_tool(const char* name) {
    const QString path = QStandardPaths::findExecutable(QString::fromUtf8(name));
    if (path.isEmpty()) {
        std::fprintf(stderr, "flood_bench: %s is not on PATH\n", name);
        std::_Exit(1);
    }
    return path;
}

// The flood as a shell command: the fake with the scenario's actions, writing its output (if
// any) to `output`.
QString fake_command(const Scenario& scenario, const QString& output) {
    QString command = shell_quoted(QString::fromUtf8(STEADIX_FAKE_FFMPEG));
    for (const QString& action : scenario.flood) {
        command += QLatin1Char(' ') + shell_quoted(action);
    }
    return command + QLatin1Char(' ') + output;
}

const char* role_name(Role role) {
    switch (role) {
        case Role::Encode:
            return "encode";
        case Role::Preview:
            return "preview";
        case Role::Probe:
            return "probe";
        case Role::Check:
            return "check";
    }
    return "";
}

bool run_by_ffmpeg(Role role) {
    return role == Role::Encode || role == Role::Preview;
}

// A stand-in for ffmpeg or ffprobe: it finds which of the window's children it is from its
// arguments (the preview asks for raw video, the read-back for packet
// entries); the scenario's child floods, every other one is the real tool.
QString write_wrapper(const QString& dir, bool ffmpeg, const Scenario& scenario) {
    QString text = u"#!/bin/sh\nfor last; do :; done\n"_s;
    text += ffmpeg ? u"role=encode\ncase \"$*\" in\n  *' rawvideo '*) role=preview ;;\nesac\n"_s
                   : u"role=probe\ncase \"$*\" in\n  *-show_entries*) role=check ;;\nesac\n"_s;
    if (run_by_ffmpeg(scenario.role) == ffmpeg) {
        text += u"if [ \"$role\" = %1 ]; then\n  %2%3\nfi\n"_s.arg(
            QString::fromUtf8(role_name(scenario.role)),
            scenario.then_real ? QString() : u"exec "_s,
            fake_command(scenario, scenario.then_real ? u"/dev/null"_s : u"\"$last\""_s));
    }
    text += u"exec %1 \"$@\"\n"_s.arg(shell_quoted(real_tool(ffmpeg ? "ffmpeg" : "ffprobe")));
    const QString path = QDir(dir).filePath(ffmpeg ? u"ffmpeg"_s : u"ffprobe"_s);
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        give_up("cannot write a wrapper script");
    }
    script.write(text.toUtf8());
    script.close();
    QFile::setPermissions(path,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

// ---- the child: one window, one flood -------------------------------------------------------

// The pump's ticks from the flood's start until the first tick that finds the window done.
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
    const QString ffmpeg = write_wrapper(work, true, scenario);
    const QString ffprobe = write_wrapper(work, false, scenario);

    auto dialogs = std::make_shared<steadix::test::ScriptedDialogs>();
    dialogs->folders.push_back(out_dir);
    steadix::AppDeps deps;
    deps.dialogs = dialogs;
    deps.update_checker = []() -> std::optional<steadix::UpdateInfo> { return std::nullopt; };
    deps.make_engine = [ffmpeg, ffprobe] { return steadix::FfmpegEngine(ffmpeg, ffprobe); };
    steadix::SteadixApp window(deps);
    window.show();
    settle(SETTLE_MS);
    window._pick_out_dir();
    if (!window.out_dir) {
        give_up("the output folder was not taken");
    }
    const auto* preview =
        window.findChild<steadix::FramingPreview*>(QStringLiteral("framing_preview"));
    if (!preview) {
        give_up("the window has no framing preview");
    }
    const auto preview_pending = [preview] {
        return preview->state() == steadix::FramingPreview::State::Pending;
    };
    // The export and the read-back flood after the source is open; the others as it opens.
    const bool on_export = scenario.role == Role::Encode || scenario.role == Role::Check;
    if (on_export) {
        window._open_video(source);
        if (!wait_for([&] { return !window.probing; }, 60000) || !window.probe ||
            !wait_for([&] { return !preview_pending(); }, 60000)) {
            give_up("the source clip was not read");
        }
    }
    settle(SETTLE_MS);

    QElapsedTimer clock;
    clock.start();
    TickLog ticks;
    std::atomic<long long> peak_kb{0};
    // Through with the flooding child: the export ended, or the source read and its preview
    // made or given up.
    const std::function<bool()> done = [&] {
        if (on_export) {
            return !window.busy;
        }
        return !window.probing && (scenario.role == Role::Probe || !preview_pending());
    };
    window.on_tick = [&] {
        const double now = ms_since(clock);
        {
            std::lock_guard lock(ticks.mutex);
            if (ticks.recording) {
                ticks.intervals.push_back(now - ticks.last_ms);
                if (done()) {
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
    std::atomic<double> start_ms{0.0};
    std::thread sampler([&] {
        while (sampling.load()) {
            raise_to(peak_kb, status_kb("VmRSS:"));
            const double now = ms_since(clock);
            if (now - start_ms.load() > limit_s * 1000.0) {
                std::lock_guard lock(ticks.mutex);
                std::printf("finished 0\n");
                std::printf("idle_kb %lld\n", idle_kb);
                std::printf("peak_kb %lld\n", peak_kb.load());
                std::printf("hwm_kb %lld\n", hwm_fresh ? status_kb("VmHWM:") : 0);
                std::printf("wall_ms %.3f\n", now - start_ms.load());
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
    start_ms.store(ms_since(clock));
    if (on_export) {
        window._open_export();
        if (!window.busy) {
            give_up("the export did not start");
        }
    } else {
        window._open_video(source);
    }
    // The sampler ends the run at the limit.
    wait_for(done, limit_s * 2000);
    const double wall_ms = ms_since(clock) - start_ms.load();
    // The tick that finds the window done closes the last interval.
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

RunResult run_child(const QString& self, const QStringList& args, const QString& work,
                    int limit_s) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Where a fake told to write to "-" leaves its file.
    child.setWorkingDirectory(work);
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
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-hide_banner"),
                  QStringLiteral("-loglevel"),
                  QStringLiteral("error"),
                  QStringLiteral("-y"),
                  QStringLiteral("-f"),
                  QStringLiteral("lavfi"),
                  QStringLiteral("-i"),
                  QStringLiteral("testsrc2=size=320x240:rate=30:duration=10"),
                  QStringLiteral("-f"),
                  QStringLiteral("lavfi"),
                  QStringLiteral("-i"),
                  QStringLiteral("sine=frequency=440:duration=10"),
                  QStringLiteral("-c:v"),
                  QStringLiteral("libx264"),
                  QStringLiteral("-preset"),
                  QStringLiteral("ultrafast"),
                  QStringLiteral("-pix_fmt"),
                  QStringLiteral("yuv420p"),
                  QStringLiteral("-c:a"),
                  QStringLiteral("aac"),
                  path});
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0 || !QFile::exists(path)) {
        give_up("the real ffmpeg did not make the source clip");
    }
    return path;
}

// The fake alone, its output thrown away: what the flood costs without anyone reading it.
double raw_flood_s(const Scenario& scenario, const QString& dir) {
    std::vector<double> walls;
    const QString output = QDir(dir).filePath(QStringLiteral("raw_out"));
    for (int run = 0; run < RAW_RUNS; ++run) {
        QProcess fake;
        fake.setStandardOutputFile(QProcess::nullDevice());
        fake.setStandardErrorFile(QProcess::nullDevice());
        QElapsedTimer timer;
        timer.start();
        fake.start(QString::fromUtf8(STEADIX_FAKE_FFMPEG), QStringList(scenario.flood) << output);
        if (!fake.waitForFinished(120000) || fake.exitStatus() != QProcess::NormalExit) {
            give_up("the fake ffmpeg failed on its own");
        }
        walls.push_back(ms_since(timer) / 1000.0);
    }
    return median(walls);
}

double mb(double kb) {
    return kb / 1024.0;
}

// One line per case for the summary at the end.
std::vector<std::string> verdicts;

void bench_scenario(const Scenario& scenario, const QString& self, const QString& source,
                    const QString& dir, int runs, int limit_s) {
    std::printf("%s (%s):\n", scenario.key, scenario.title);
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
                      work.path(), limit_s);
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
    const char* goal = "goal: pump p95 < 100 ms, peak within 10 MB of idle";
    char line[400];
    if (walls.empty() && !cut_short) {
        std::snprintf(line, sizeof line, "%s: no figures (the window's process failed)",
                      scenario.key);
    } else if (walls.empty()) {
        std::map<QByteArray, double>& v = *cut_short;
        const double top = std::max(v["peak_kb"], v["hwm_kb"]);
        std::snprintf(line, sizeof line,
                      "%s: did not finish within %d s; by then pump p95 %.1f ms, max >= %.1f ms; "
                      "peak +%.1f MB over idle (%s: not met)",
                      scenario.key, limit_s, v["tick_p95_ms"], v["tick_max_ms"],
                      mb(top - v["idle_kb"]), goal);
    } else {
        const double idle = median(idles);
        const double peak = median(peaks);
        const double hwm = median(hwms);
        const double wall = median(walls);
        const bool pump_ok = median(p95s) < PUMP_P95_GOAL_MS;
        const bool memory_ok = mb(std::max(peak, hwm) - idle) <= PEAK_GOAL_MB;
        std::printf(
            "%s: pump tick-to-tick p95 %.1f ms, max %.1f ms; resident idle %.1f MB, peak %.1f MB "
            "(+%.1f MB; VmHWM +%.1f MB); wall %.2f s, the flood alone to /dev/null %.3f s "
            "(median of %zu runs%s)\n",
            scenario.key, median(p95s), median(maxes), mb(idle), mb(peak), mb(peak - idle),
            mb(hwm - idle), wall, raw_s, walls.size(),
            cut_short ? ", one more did not finish" : (failed ? ", one more failed" : ""));
        std::snprintf(line, sizeof line, "%s: pump p95 %.1f ms, peak +%.1f MB over idle (%s: %s)",
                      scenario.key, median(p95s), mb(std::max(peak, hwm) - idle), goal,
                      pump_ok && memory_ok ? "met" : "not met");
    }
    std::printf("%s\n", line);
    verdicts.emplace_back(line);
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
            std::fprintf(stderr,
                         "usage: steadix_flood_bench [CASE...] [RUNS] [--limit SECONDS]\n"
                         "cases:");
            for (const Scenario& known : scenarios()) {
                std::fprintf(stderr, " %s", known.key);
            }
            std::fprintf(stderr, "\n");
            return 2;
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
    std::printf("\nsummary:\n");
    for (const std::string& verdict : verdicts) {
        std::printf("  %s\n", verdict.c_str());
    }
    std::fflush(stdout);
    return 0;
}
