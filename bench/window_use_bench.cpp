// The window as a user meets it (a benchmark, not a test: it asserts nothing). Needs a display:
//   xvfb-run -a steadix_window_use_bench [choosers] [idle] [startup] [sawer]   (default: all)
//  - choosers: resident memory added by each opening of the real file chooser and folder
//    chooser, opened from the window's buttons and cancelled, 30 times each, against the same
//    choosers over a bare window;
//  - idle: resident memory of the idle window once the real update check has run, against the
//    bare window program;
//  - startup: process start to the first frame against the bare window program (a separate
//    executable), alternating rounds, and the shared libraries loaded by then that it lacks;
//  - sawer: a click on "Sawer" to the first frame of its dialog, idle and during a real encode,
//    and the message pump's tick-to-tick interval during that encode.
// The update check is the real one (its helper program, as the window runs it), sent to a
// loopback port nobody listens on, so it loads what
// it loads for a user while no request leaves the machine.
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMouseEvent>
#include <QPointer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "dialogs.h"
#include "first_paint.h"
#include "scripted_dialogs.h"
#include "steadix_app.h"
#include "theme.h"
#include "update_client.h"
#include "window_bench_support.h"

namespace {

using steadix::bench::median;
using steadix::bench::ms_since;
using steadix::bench::percentile;
using steadix::bench::settle;
using steadix::bench::wait_for;

using steadix::bench::FirstPaint;
using steadix::bench::loaded_libraries;
using steadix::bench::resident_kb;

constexpr int CHOOSER_OPENS = 30;
constexpr int MEMORY_RUNS = 3;
constexpr int STARTUP_ROUNDS = 10;
constexpr int IDLE_CLICKS = 30;
// How long a process sits idle before its memory is read.
constexpr int SETTLE_MS = 1500;

[[noreturn]] void give_up(const char* what) {
    std::fprintf(stderr, "window_use_bench: %s\n", what);
    std::fflush(stdout);
    std::_Exit(1);
}

// Port 1 (tcpmux) is served on practically no machine: connecting is refused at once. (A port
// found free with QTcpServer would load Qt Network into this process, which the window no
// longer does.)
QString refused_catalogue_url() {
    return QStringLiteral("https://127.0.0.1:1/apps/apps.json");
}

// The window as the program builds it, except that the update check asks a refusing loopback
// port; `check_done` turns true when the check has returned.
steadix::AppDeps user_deps(std::shared_ptr<std::atomic<bool>> check_done) {
    steadix::AppDeps deps;
    deps.update_checker = [url = refused_catalogue_url(), check_done] {
        steadix::UpdateHelperOptions options;
        options.catalogue_url = url;
        // The installed version's code hardly matters: there is no answer to compare it with.
        std::optional<steadix::UpdateInfo> info =
            steadix::check_update_in_helper(QString::fromUtf8(STEADIX_UPDATE_HELPER), 1,
                                            QString::fromUtf16(steadix::APP_ID), options);
        check_done->store(true);
        return info;
    };
    return deps;
}

// A left click as the mouse gives it: press and release at the widget's centre. (Not QTest's:
// its library would be one more for the start-up and memory comparisons to carry.)
void click(QWidget* widget) {
    const QPointF at = QRectF(widget->rect()).center();
    const QPointF global = widget->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

template <typename T>
T* find_widget(QWidget* root, const char* name) {
    T* widget = root->findChild<T*>(QString::fromLatin1(name));
    if (!widget) {
        give_up("a widget the benchmark needs has another name now");
    }
    return widget;
}

// Notices the first frame of every dialog window (not `main`) and then closes it: a file
// chooser by cancelling, any other dialog as its close button would.
class DialogWatcher : public QObject {
  public:
    explicit DialogWatcher(QWidget* main) : main_(main) {}

    int painted = 0;
    QElapsedTimer clock;
    double last_painted_ms = 0.0;
    QPointer<QWidget> last_dialog;
    bool last_was_chooser = false;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            QWidget* window = static_cast<QWidget*>(watched)->window();
            auto* dialog = qobject_cast<QDialog*>(window);
            if (dialog && window != main_ && !window->property("bench_seen").toBool()) {
                window->setProperty("bench_seen", true);
                QPointer<QDialog> target(dialog);
                // After this paint has been handled and flushed.
                QTimer::singleShot(0, this, [this, target] {
                    last_painted_ms = ms_since(clock);
                    ++painted;
                    last_dialog = target.data();
                    last_was_chooser = qobject_cast<QFileDialog*>(target.data()) != nullptr;
                    if (!target) {
                        return;
                    }
                    if (last_was_chooser) {
                        target->reject();
                    } else {
                        target->close();
                    }
                });
            }
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    QWidget* main_;
};

// ---- child processes ----------------------------------------------------------------------

// The window until its first frame (startup), or until the update check has run (idle).
int window_child(int argc, char** argv, bool idle, bool list_libraries) {
    const steadix::bench::OwnConfigFolder config_home;
    QApplication application(argc, argv);
    steadix::prepare_application(application);  // as main does
    auto check_done = std::make_shared<std::atomic<bool>>(false);
    FirstPaint watcher(idle, list_libraries);
    auto* window = new steadix::SteadixApp(user_deps(check_done));
    window->installEventFilter(&watcher);
    window->show();
    if (idle) {
        if (!wait_for([&] { return check_done->load(); }, 30000)) {
            give_up("the update check did not return");
        }
        std::printf("checked\n");
        std::fflush(stdout);
    }
    const int status = QApplication::exec();
    // A worker thread of the update check may still run: no destructors, no waiting.
    std::fflush(stdout);
    std::_Exit(status);
}

// Opens and cancels each chooser CHOOSER_OPENS times after one opening that loads what any
// first opening loads, and prints the resident memory each opening added.
int chooser_child(int argc, char** argv, bool program_window) {
    const steadix::bench::OwnConfigFolder config_home;
    QApplication application(argc, argv);
    auto check_done = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<QWidget> window;
    std::function<void()> open_file;
    std::function<void()> open_folder;
    auto dialogs = std::make_shared<steadix::QtDialogs>();
    const QString start = QDir(QDir::homePath()).filePath(QStringLiteral("Videos"));
    if (program_window) {
        steadix::prepare_application(application);  // as main does
        window = std::make_unique<steadix::SteadixApp>(user_deps(check_done));
        auto* pick = find_widget<QAbstractButton>(window.get(), "pick_btn");
        auto* browse = find_widget<QAbstractButton>(window.get(), "browse_btn");
        open_file = [pick] { pick->click(); };
        open_folder = [browse] { browse->click(); };
    } else {
        window = std::make_unique<QWidget>();
        window->setFixedSize(420, 520);
        open_file = [&] {
            dialogs->choose_files(window.get(), QStringLiteral("Pilih Video"), start,
                                  QStringLiteral("Video (*.mp4 *.mkv *.mov);;Semua (*.*)"));
        };
        open_folder = [&] {
            dialogs->choose_folder(window.get(), QStringLiteral("Pilih Folder Output"), start);
        };
    }
    DialogWatcher watcher(window.get());
    watcher.clock.start();
    application.installEventFilter(&watcher);
    window->show();
    settle(SETTLE_MS);
    if (program_window && !wait_for([&] { return check_done->load(); }, 30000)) {
        give_up("the update check did not return");
    }

    const auto open = [&](const std::function<void()>& how) {
        const int before = watcher.painted;
        // A chooser that never shows (a native one, say) would block here: give up instead.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [] { give_up("no chooser appeared"); });
        watchdog.start(30000);
        how();
        watchdog.stop();
        if (watcher.painted != before + 1 || !watcher.last_was_chooser) {
            give_up("the chooser was not seen (a message box instead?)");
        }
        settle(20);
    };
    const auto added_per_open = [&](const std::function<void()>& how) {
        settle(300);
        const qint64 before = resident_kb();
        for (int i = 0; i < CHOOSER_OPENS; ++i) {
            open(how);
        }
        settle(300);
        return static_cast<double>(resident_kb() - before) / CHOOSER_OPENS;
    };

    const qint64 fresh = resident_kb();
    open(open_file);
    open(open_folder);
    settle(300);
    std::printf("first_kb %.1f\n", static_cast<double>(resident_kb() - fresh));
    std::printf("file_kb_per_open %.1f\n", added_per_open(open_file));
    std::printf("folder_kb_per_open %.1f\n", added_per_open(open_folder));
    std::printf("rss_kb %lld\n", static_cast<long long>(resident_kb()));
    std::fflush(stdout);
    std::_Exit(0);
}

// ---- the parent's side --------------------------------------------------------------------

QString bare_program() {
    return QDir(QApplication::applicationDirPath()).filePath(QStringLiteral("bare_window"));
}

struct ChildResult {
    double ms_to_paint = 0.0;
    qint64 rss_kb = 0;
    std::map<QByteArray, double> values;  // "name number" lines
    QStringList libraries;
};

// Starts `program`, times it to its "painted" line and collects what it prints until it ends
// or, with `wait_line`, until that line (then waits SETTLE_MS, reads its memory and kills it).
ChildResult run_child(const QString& program, const QStringList& args,
                      const QByteArray& wait_line = {}) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    child.start(program, args);
    if (!child.waitForStarted()) {
        give_up("a child did not start");
    }
    ChildResult result;
    QByteArray pending;
    bool waiting = true;
    while (waiting && child.waitForReadyRead(120000)) {
        pending += child.readAll();
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end).trimmed();
            pending.remove(0, end + 1);
            if (line == "painted" && result.ms_to_paint == 0.0) {
                result.ms_to_paint = ms_since(timer);
            }
            if (line.startsWith("lib ")) {
                result.libraries << QString::fromLocal8Bit(line.mid(4));
            } else if (const QList<QByteArray> parts = line.split(' '); parts.size() == 2) {
                bool ok = false;
                const double value = parts[1].toDouble(&ok);
                if (ok) {
                    result.values[parts[0]] = value;
                }
            }
            if (!wait_line.isEmpty() && line == wait_line) {
                waiting = false;
            }
        }
    }
    if (!wait_line.isEmpty()) {
        if (waiting) {
            give_up("a child ended early");
        }
        QThread::msleep(SETTLE_MS);
        QFile status(QStringLiteral("/proc/%1/status").arg(child.processId()));
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : status.readAll().split('\n')) {
                if (line.startsWith("VmRSS:")) {
                    result.rss_kb = line.mid(6).trimmed().split(' ').value(0).toLongLong();
                }
            }
        }
        child.kill();
    }
    child.waitForFinished();
    return result;
}

QStringList self_args(std::initializer_list<const char*> words) {
    QStringList args{QStringLiteral("--child")};
    for (const char* word : words) {
        args << QString::fromLatin1(word);
    }
    return args;
}

void bench_choosers(const QString& self) {
    std::vector<double> file_app, folder_app, file_bare, folder_bare, first_app, first_bare;
    for (int run = 0; run < MEMORY_RUNS; ++run) {
        ChildResult app = run_child(self, self_args({"choosers", "window"}));
        ChildResult bare = run_child(self, self_args({"choosers", "bare"}));
        file_app.push_back(app.values["file_kb_per_open"]);
        folder_app.push_back(app.values["folder_kb_per_open"]);
        first_app.push_back(app.values["first_kb"]);
        file_bare.push_back(bare.values["file_kb_per_open"]);
        folder_bare.push_back(bare.values["folder_kb_per_open"]);
        first_bare.push_back(bare.values["first_kb"]);
        std::printf(
            "  run %d: window file %.1f, folder %.1f kB/open; bare file %.1f, folder %.1f\n",
            run + 1, file_app.back(), folder_app.back(), file_bare.back(), folder_bare.back());
    }
    std::printf(
        "chooser memory per open (real QFileDialog, cancelled, %d opens each, median of %d): "
        "window file chooser %.1f kB, folder chooser %.1f kB (goal <= 50 kB); bare window "
        "%.1f kB, %.1f kB; first opening of both: window %.0f kB, bare %.0f kB\n",
        CHOOSER_OPENS, MEMORY_RUNS, median(file_app), median(folder_app), median(file_bare),
        median(folder_bare), median(first_app), median(first_bare));
}

void bench_idle(const QString& self) {
    std::vector<double> app_mb, bare_mb;
    for (int run = 0; run < MEMORY_RUNS; ++run) {
        app_mb.push_back(
            static_cast<double>(run_child(self, self_args({"idle"}), "checked").rss_kb) / 1024.0);
        bare_mb.push_back(
            static_cast<double>(
                run_child(bare_program(), {QStringLiteral("stay")}, "painted").rss_kb) /
            1024.0);
        std::printf("  run %d: window %.1f MB, bare window %.1f MB\n", run + 1, app_mb.back(),
                    bare_mb.back());
    }
    std::printf(
        "idle memory with the update check done (resident, %.1f s after, median of %d): window "
        "%.1f MB (goal <= 36 MB), bare window program %.1f MB, ratio %.2f\n",
        SETTLE_MS / 1000.0, MEMORY_RUNS, median(app_mb), median(bare_mb),
        median(app_mb) / median(bare_mb));
}

void bench_startup(const QString& self) {
    // Three programs in turn, the order rotating each round, so a slow spell of the machine
    // falls on all of them.
    std::vector<double> app_ms, bare_ms, label_ms;
    const std::function<void()> runs[] = {
        [&] { app_ms.push_back(run_child(self, self_args({"paint"})).ms_to_paint); },
        [&] { bare_ms.push_back(run_child(bare_program(), {}).ms_to_paint); },
        [&] {
            label_ms.push_back(run_child(bare_program(), {QStringLiteral("label")}).ms_to_paint);
        },
    };
    for (int round = 0; round < STARTUP_ROUNDS; ++round) {
        for (int i = 0; i < 3; ++i) {
            runs[(round + i) % 3]();
        }
        std::printf("  round %d: window %.1f ms, bare %.1f ms, bare with a label %.1f ms\n",
                    round + 1, app_ms.back(), bare_ms.back(), label_ms.back());
    }
    const double app = median(app_ms);
    const double bare = median(bare_ms);
    const double label = median(label_ms);
    std::printf(
        "start-up to first frame: window %.1f ms, bare window program %.1f ms, ratio %.2f "
        "(median of %d rotating rounds; goal <= 1.4)\n",
        app, bare, app / bare, STARTUP_ROUNDS);
    std::printf(
        "  the same bare window with one line of text: %.1f ms; the window against it: %.2f\n",
        label, app / label);

    const QStringList app_libs = run_child(self, self_args({"paint", "libs"})).libraries;
    const QStringList bare_libs = run_child(bare_program(), {QStringLiteral("libs")}).libraries;
    QStringList extra;
    for (const QString& path : app_libs) {
        if (!bare_libs.contains(path)) {
            extra << QFileInfo(path).fileName();
        }
    }
    std::printf(
        "shared libraries loaded by the first frame: window %lld, bare window program %lld; "
        "%lld more: %s\n",
        static_cast<long long>(app_libs.size()), static_cast<long long>(bare_libs.size()),
        static_cast<long long>(extra.size()), qPrintable(extra.join(QStringLiteral(", "))));
}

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
                  QStringLiteral("testsrc2=size=1920x1080:rate=30:duration=20"),
                  QStringLiteral("-f"),
                  QStringLiteral("lavfi"),
                  QStringLiteral("-i"),
                  QStringLiteral("sine=frequency=440:duration=20"),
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

// Hands `on_tick` to the window's pump hook, where the window still offers one.
template <typename App>
bool watch_pump(App& app, std::function<void()> on_tick) {
    if constexpr (requires { app.on_tick = on_tick; }) {
        app.on_tick = std::move(on_tick);
        return true;
    } else {
        return false;
    }
}

void bench_sawer() {
    auto dialogs = std::make_shared<steadix::test::ScriptedDialogs>();
    auto check_done = std::make_shared<std::atomic<bool>>(false);
    steadix::AppDeps deps = user_deps(check_done);
    deps.dialogs = dialogs;
    steadix::SteadixApp app(deps);
    DialogWatcher watcher(&app);
    watcher.clock.start();
    qApp->installEventFilter(&watcher);
    app.show();
    settle(SETTLE_MS);
    auto* sawer = find_widget<QAbstractButton>(&app, "sawer_btn");
    auto* cancel = find_widget<QAbstractButton>(&app, "cancel_btn");

    // Click to the dialog's first frame; then it is closed and gone before the next click.
    const auto click_to_frame = [&]() -> double {
        const int before = watcher.painted;
        const double clicked = ms_since(watcher.clock);
        click(sawer);
        if (!wait_for([&] { return watcher.painted > before; }, 30000)) {
            give_up("the tip dialog did not appear");
        }
        const double took = watcher.last_painted_ms - clicked;
        wait_for([&] { return watcher.last_dialog.isNull(); }, 5000);
        // Uneven gaps, so the clicks do not keep step with the pump.
        settle(120 + QRandomGenerator::global()->bounded(120));
        return took;
    };

    std::vector<double> idle;
    for (int i = 0; i < IDLE_CLICKS; ++i) {
        idle.push_back(click_to_frame());
    }

    QTemporaryDir dir;
    dialogs->files.push_back(make_source(dir.path()));
    find_widget<QAbstractButton>(&app, "pick_btn")->click();
    dialogs->folders.push_back(dir.path());
    find_widget<QAbstractButton>(&app, "browse_btn")->click();
    // The source may still be being read.
    auto* export_button = find_widget<QAbstractButton>(&app, "export_btn");
    if (!wait_for([&] { return export_button->isEnabled(); }, 60000)) {
        give_up("EXPORT did not become available");
    }

    std::vector<double> ticks;
    double last_tick = -1.0;
    const auto busy = [&] { return cancel->isEnabled(); };
    const bool pump_watched = watch_pump(app, [&] {
        const double now = ms_since(watcher.clock);
        if (last_tick >= 0 && busy()) {
            ticks.push_back(now - last_tick);
        }
        last_tick = now;
    });
    export_button->click();
    if (!wait_for(busy, 10000)) {
        give_up("the export did not start");
    }
    std::vector<double> encoding;
    while (busy()) {
        encoding.push_back(click_to_frame());
    }
    watch_pump(app, nullptr);
    if (!dialogs->shown.empty() && dialogs->shown.back().kind == QStringLiteral("error")) {
        give_up("the encode failed");
    }

    const double idle_p95 = percentile(idle, 0.95);
    const double busy_p95 = percentile(encoding, 0.95);
    std::printf(
        "Sawer click to the dialog's first frame: idle p95 %.1f ms (median %.1f, %zu clicks), "
        "during an encode p95 %.1f ms (median %.1f, max %.1f, %zu clicks), ratio %.2f (goal <= "
        "2.0)\n",
        idle_p95, median(idle), idle.size(), busy_p95, median(encoding),
        encoding.empty() ? 0.0 : *std::max_element(encoding.begin(), encoding.end()),
        encoding.size(), busy_p95 / idle_p95);
    if (!pump_watched) {
        std::printf("pump tick-to-tick: the window offers no tick hook (on_tick) any more\n");
        return;
    }
    std::printf(
        "pump tick-to-tick during that encode: p95 %.1f ms (median %.1f, max %.1f, %zu ticks; "
        "goal p95 < 100 ms)\n",
        percentile(ticks, 0.95), median(ticks),
        ticks.empty() ? 0.0 : *std::max_element(ticks.begin(), ticks.end()), ticks.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && QByteArray(argv[1]) == "--child") {
        const QByteArray mode(argv[2]);
        const QByteArray option(argc >= 4 ? argv[3] : "");
        if (mode == "paint" || mode == "idle") {
            return window_child(argc, argv, mode == "idle", option == "libs");
        }
        if (mode == "choosers") {
            return chooser_child(argc, argv, option == "window");
        }
        give_up("unknown child mode");
    }
    // Qt warns about a missing runtime folder in every child; a private one keeps the output
    // to the figures.
    QTemporaryDir runtime_dir;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && runtime_dir.isValid()) {
        QFile::setPermissions(runtime_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                      QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_dir.path()));
    }
    const steadix::bench::OwnConfigFolder config_home;
    QApplication application(argc, argv);
    const QString self = QApplication::applicationFilePath();
    QStringList wanted;
    for (int i = 1; i < argc; ++i) {
        wanted << QString::fromLocal8Bit(argv[i]);
    }
    const auto want = [&](const char* name) {
        return wanted.isEmpty() || wanted.contains(QString::fromLatin1(name));
    };
    if (want("startup")) {
        bench_startup(self);
    }
    if (want("idle")) {
        bench_idle(self);
    }
    if (want("choosers")) {
        bench_choosers(self);
    }
    if (want("sawer")) {
        bench_sawer();
    }
    std::fflush(stdout);
    // The update check's thread may still run.
    std::_Exit(0);
}
