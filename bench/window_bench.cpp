// Window benchmarks (not a test; it asserts nothing):
//  - responsiveness: the message pump's tick-to-tick interval while a real conversion runs;
//  - start-up: process start to the first painted frame, against a bare 420 x 520 Qt window
//    measured the same way in the same run (median of several, alternating);
//  - memory: resident size of the idle window process, against the bare window.
// Run under a display (Xvfb) for meaningful start-up numbers: xvfb-run -a steadix_window_bench
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "exit_now.h"
#include "scripted_dialogs.h"
#include "steadix_app.h"

namespace {

// Sorts its own copy and takes the middle value, or the mean of the two middle ones for an even
// count: {3, 1, 2} gives 2, {4, 1, 3, 2} gives (2 + 3) / 2 = 2.5.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// Nearest rank, rounded down and held to the last index: with 100 values and p = 0.95 the index is
// 95; with 10 values 9.5 becomes 9, the largest.
double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, static_cast<size_t>(p * values.size()));
    return values[index];
}

// Prints "painted" after the watched window's first paint, then stays idle until killed
// (so its memory can be read) or quits at once.
class FirstPaint : public QObject {
  public:
    // `stay` keeps the child's event loop running after the paint so the parent can read its
    // memory; without it the child quits once it has reported.
    explicit FirstPaint(bool stay) : stay_(stay) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        // `seen_` lets only the first paint through, so later repaints print nothing more.
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            // After this paint has been handled and flushed.
            QTimer::singleShot(0, [this] {
                std::printf("painted\n");
                std::fflush(stdout);
                if (!stay_) {
                    QApplication::quit();
                }
            });
        }
        // The event is always passed on; the filter only watches and never swallows a paint.
        return QObject::eventFilter(watched, event);
    }

  private:
    bool stay_;
    bool seen_ = false;
};

// Builds either a bare fixed 420 x 520 widget or the real window, shows it, and runs the loop
// until FirstPaint quits it (or the parent kills it); the loop's status goes to exit_now.
int child_main(int argc, char** argv, const QString& kind, bool stay) {
    QApplication application(argc, argv);
    FirstPaint watcher(stay);
    std::unique_ptr<QWidget> window;
    if (kind == QStringLiteral("bare")) {
        window = std::make_unique<QWidget>();
        window->setFixedSize(420, 520);
    } else {
        steadix::AppDeps deps;
        // The update checker returns no update info, so start-up and idle figures carry no update
        // check.
        deps.update_checker = [] { return std::optional<steadix::UpdateInfo>(); };
        window = std::make_unique<steadix::SteadixApp>(deps);
    }
    // The filter sits on the window itself, so only paint events addressed to the top-level widget
    // count.
    window->installEventFilter(&watcher);
    window->show();
    const int status = QApplication::exec();
    steadix::exit_now(status);
}

// Both stay 0 when not measured: ms_to_paint when no "painted" line came, rss_mb when memory was
// not asked for.
struct ChildRun {
    double ms_to_paint = 0;
    double rss_mb = 0;
};

ChildRun run_child(const QString& self, const QString& kind, bool measure_memory) {
    QProcess child;
    QElapsedTimer timer;
    // The clock starts before the launch, so the figure includes process creation and Qt start-up,
    // not just the paint.
    timer.start();
    child.start(self, {QStringLiteral("--child"), kind,
                       measure_memory ? QStringLiteral("stay") : QStringLiteral("quit")});
    child.waitForStarted();
    ChildRun run;
    // Each wait gives up after 10 s without output, or when the child ends; the loop then leaves
    // ms_to_paint at 0.
    while (child.waitForReadyRead(10000)) {
        if (child.readAll().contains("painted")) {
            run.ms_to_paint = static_cast<double>(timer.nsecsElapsed()) / 1e6;
            break;
        }
    }
    if (measure_memory) {
        // Let it settle as an idle window, then read its resident size.
        QThread::msleep(1500);
        QFile status(QStringLiteral("/proc/%1/status").arg(child.processId()));
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : status.readAll().split('\n')) {
                if (line.startsWith("VmRSS:")) {
                    // "VmRSS:   51200 kB" becomes "51200 kB" after the field name and trimming;
                    // its first word, 51200 kB, / 1024 gives 50.0 MB.
                    run.rss_mb = line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
                }
            }
        }
        // A "stay" child never quits by itself, so it must be killed before the wait for its end.
        child.kill();
    }
    child.waitForFinished();
    return run;
}

// Makes a 10 s 1920x1080 30 fps test pattern with a 440 Hz tone (H.264 ultrafast, AAC),
// overwriting any earlier file; it waits without a time limit and returns the path whatever
// ffmpeg's outcome.
QString make_source(const QString& dir) {
    const QString path = QDir(dir).filePath(QStringLiteral("bench_src.mp4"));
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-hide_banner"),
                  QStringLiteral("-loglevel"),
                  QStringLiteral("error"),
                  QStringLiteral("-y"),
                  QStringLiteral("-f"),
                  QStringLiteral("lavfi"),
                  QStringLiteral("-i"),
                  QStringLiteral("testsrc2=size=1920x1080:rate=30:duration=10"),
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
    ffmpeg.waitForFinished(-1);
    return path;
}

// Tick-to-tick intervals of the pump while the window converts a 10 s 1080p clip.
std::vector<double> pump_intervals_during_conversion(const QString& dir) {
    auto dialogs = std::make_shared<steadix::test::ScriptedDialogs>();
    steadix::AppDeps deps;
    deps.dialogs = dialogs;
    deps.update_checker = [] { return std::optional<steadix::UpdateInfo>(); };
    steadix::SteadixApp app(deps);
    app.show();
    // Each answer is queued on the scripted dialogs before the pick that is to receive it, the
    // file before _pick_video and the folder before _pick_out_dir.
    dialogs->files.push_back(make_source(dir));
    app._pick_video();
    dialogs->folders.push_back(dir);
    app._pick_out_dir();

    std::vector<double> intervals;
    QElapsedTimer clock;
    clock.start();
    // -1 marks "no tick yet": the first tick only sets `last`, and an interval is kept only while
    // the app reports busy.
    double last = -1;
    app.on_tick = [&] {
        const double now = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        if (last >= 0 && app.busy) {
            intervals.push_back(now - last);
        }
        last = now;
    };
    app._open_export();
    // Each call waits up to 50 ms for events; if the export never turns busy the loop ends at once
    // and the list stays empty.
    while (app.busy) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return intervals;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && QByteArray(argv[1]) == "--child") {
        return child_main(argc, argv, QString::fromLocal8Bit(argv[2]),
                          argc >= 4 && QByteArray(argv[3]) == "stay");
    }
    QApplication application(argc, argv);
    const QString self = QApplication::applicationFilePath();
    // Bare and app runs alternate within each round, so a slow spell of the machine falls on both;
    // with 5 runs the median is the third smallest.
    constexpr int RUNS = 5;

    std::vector<double> bare_ms;
    std::vector<double> app_ms;
    for (int i = 0; i < RUNS; ++i) {
        bare_ms.push_back(run_child(self, QStringLiteral("bare"), false).ms_to_paint);
        app_ms.push_back(run_child(self, QStringLiteral("app"), false).ms_to_paint);
    }
    const double bare = median(bare_ms);
    const double app = median(app_ms);
    std::printf(
        "start-up to first paint: window %.1f ms, bare 420x520 window %.1f ms, ratio %.2f "
        "(median of %d, target <= 2.0)\n",
        app, bare, app / bare, RUNS);

    // Memory is one run of each, read 1.5 s after the first paint.
    const ChildRun bare_idle = run_child(self, QStringLiteral("bare"), true);
    const ChildRun app_idle = run_child(self, QStringLiteral("app"), true);
    std::printf("resident memory at idle: window %.1f MB, bare window %.1f MB (target <= 50 MB)\n",
                app_idle.rss_mb, bare_idle.rss_mb);

    // The temporary folder holds the source clip and the export, and is removed when main returns.
    QTemporaryDir dir;
    const std::vector<double> intervals = pump_intervals_during_conversion(dir.path());
    // No interval means the export never ran busy under a tick, which exits with status 1 instead
    // of printing figures.
    if (intervals.empty()) {
        std::printf("pump: no ticks recorded during the conversion\n");
        return 1;
    }
    std::printf(
        "pump tick-to-tick during a conversion: median %.1f ms, p95 %.1f ms, max %.1f ms "
        "over %zu ticks (target p95 < 150 ms)\n",
        median(intervals), percentile(intervals, 0.95),
        *std::max_element(intervals.begin(), intervals.end()), intervals.size());
    return 0;
}
