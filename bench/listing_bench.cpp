// A folder of many files given to the window and to steadix-cli (a benchmark, not a test: it
// asserts nothing). Listing such a folder and finding which sources are the same file once
// compared every pair on the window's thread; now it is one look per file, off that thread.
//
//   steadix_listing_bench [RUNS [FILES]]     (RUNS default 5, FILES 500)
//
// FILES empty stub "videos" in a folder; stand-ins for ffprobe and ffmpeg note when they start
// and fail at once, since only the listing is measured.
//  - window: the folder dropped on the real window (offscreen), its event loop pinged every
//    millisecond from the drop until the first ffprobe starts (listing and dedupe), and on
//    until every file was read. The worst and 95th-percentile gap between pings, median over
//    RUNS drops; the aim is a worst gap under 100 ms.
//  - cli: steadix-cli on the folder, from its start to the first ffprobe's start, against the
//    same with a folder of one file (the program's own start-up), RUNS alternating runs,
//    medians; the aim is 0.2 s or less.
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "scripted_dialogs.h"
#include "steadix_app.h"
#include "theme.h"
#include "window_bench_support.h"

using namespace Qt::StringLiterals;
using steadix::bench::median;
using steadix::bench::ms_since;
using steadix::bench::percentile;
using steadix::bench::settle;
using steadix::bench::wait_for;

namespace {

constexpr int WAIT_MS = 5 * 60 * 1000;
constexpr double WINDOW_AIM_MS = 100.0;
constexpr double CLI_AIM_MS = 200.0;

[[noreturn]] void give_up(const char* what) {
    std::fprintf(stderr, "listing_bench: %s\n", what);
    std::exit(1);
}

// Nanoseconds on the clock `date +%s%N` reads.
qint64 wall_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void write_script(const QString& path, const QByteArray& body) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write("#!/bin/sh\n" + body) < 0) {
        give_up("cannot write a stand-in tool");
    }
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// The stand-ins in `folder`: ffprobe appends its start time to `mark` and fails, ffmpeg fails.
void make_stand_ins(const QString& folder, const QString& mark) {
    write_script(QDir(folder).filePath(u"ffprobe"_s),
                 "date +%s%N >> '" + QFile::encodeName(mark) + "'\nexit 1\n");
    write_script(QDir(folder).filePath(u"ffmpeg"_s), "exit 1\n");
}

// The first ffprobe's start, once one has started.
std::optional<qint64> first_start(const QString& mark) {
    QFile file(mark);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray line = file.readLine().trimmed();
    bool ok = false;
    const qint64 ns = line.toLongLong(&ok);
    return ok ? std::optional<qint64>(ns) : std::nullopt;
}

void make_folder(const QString& folder, int files) {
    QDir().mkpath(folder);
    for (int i = 0; i < files; ++i) {
        QFile stub(QDir(folder).filePath(u"klip_%1.mp4"_s.arg(i, 4, 10, QChar(u'0'))));
        if (!stub.open(QIODevice::WriteOnly)) {
            give_up("cannot make the stub files");
        }
    }
}

struct DropRun {
    double first_probe_ms = 0.0;  // drop to the first ffprobe's start
    double listing_worst_ms = 0.0;
    double listing_p95_ms = 0.0;
    double all_ms = 0.0;  // drop until every file was read
    double all_worst_ms = 0.0;
};

DropRun drop_folder(const QString& folder, const QString& tools, const QString& mark,
                    const QString& config) {
    auto dialogs = std::make_shared<steadix::test::ScriptedDialogs>();
    steadix::AppDeps deps;
    deps.dialogs = dialogs;
    deps.update_checker = [] { return std::optional<steadix::UpdateInfo>(); };
    const QString ffmpeg = QDir(tools).filePath(u"ffmpeg"_s);
    const QString ffprobe = QDir(tools).filePath(u"ffprobe"_s);
    deps.make_engine = [ffmpeg, ffprobe] { return steadix::FfmpegEngine(ffmpeg, ffprobe); };
    deps.settings_file = config;
    steadix::SteadixApp app(deps);
    app.show();
    settle(300);
    QFile::remove(mark);

    QElapsedTimer clock;
    clock.start();
    double dropped_at = -1.0;
    double listed_at = -1.0;
    double last = -1.0;
    std::vector<double> listing_gaps;
    std::vector<double> all_gaps;
    QTimer ping;
    ping.setTimerType(Qt::PreciseTimer);
    ping.setInterval(1);
    QObject::connect(&ping, &QTimer::timeout, [&] {
        const double now = ms_since(clock);
        if (dropped_at >= 0.0 && last >= 0.0) {
            (listed_at < 0.0 ? listing_gaps : all_gaps).push_back(now - last);
        }
        last = now;
        if (dropped_at >= 0.0 && listed_at < 0.0 && QFile::exists(mark)) {
            listed_at = now;
        }
    });
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(folder)});
    qint64 dropped_ns = 0;
    // Dropped from within the event loop, so the pings see the drop's own handling too.
    QTimer::singleShot(50, &app, [&] {
        dropped_at = ms_since(clock);
        dropped_ns = wall_ns();
        QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(&app, &enter);
        QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&app, &drop);
    });
    ping.start();
    if (!wait_for([&] { return dropped_at >= 0.0 && !app.probing; }, WAIT_MS)) {
        give_up("the window never finished reading the folder");
    }
    const double ended = ms_since(clock);
    ping.stop();
    const std::optional<qint64> first = first_start(mark);
    if (!first || listed_at < 0.0) {
        give_up("no ffprobe was started");
    }
    all_gaps.insert(all_gaps.end(), listing_gaps.begin(), listing_gaps.end());
    DropRun run;
    run.first_probe_ms = static_cast<double>(*first - dropped_ns) / 1e6;
    run.listing_worst_ms =
        listing_gaps.empty() ? 0.0 : *std::max_element(listing_gaps.begin(), listing_gaps.end());
    run.listing_p95_ms = percentile(listing_gaps, 0.95);
    run.all_ms = ended - dropped_at;
    run.all_worst_ms = all_gaps.empty() ? 0.0 : *std::max_element(all_gaps.begin(), all_gaps.end());
    return run;
}

// steadix-cli's start to its first ffprobe's start, in ms.
double cli_first_probe_ms(const QString& folder, const QString& tools, const QString& mark,
                          const QString& out) {
    QFile::remove(mark);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"PATH"_s, tools + QDir::listSeparator() + env.value(u"PATH"_s));
    QProcess process;
    process.setProcessEnvironment(env);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    const qint64 started_ns = wall_ns();
    process.start(QStringLiteral(STEADIX_CLI), {u"--quiet"_s, u"-o"_s, out, folder});
    if (!process.waitForStarted()) {
        give_up("steadix-cli did not start");
    }
    QElapsedTimer waited;
    waited.start();
    std::optional<qint64> first;
    while (!(first = first_start(mark)) && waited.elapsed() < WAIT_MS) {
        if (process.state() == QProcess::NotRunning) {
            give_up("steadix-cli ended without starting ffprobe");
        }
        QThread::usleep(200);
    }
    // The rest of its probes are of no interest here.
    process.kill();
    process.waitForFinished();
    if (!first) {
        give_up("steadix-cli never started ffprobe");
    }
    return static_cast<double>(*first - started_ns) / 1e6;
}

const char* verdict(bool met) {
    return met ? "met" : "NOT met";
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    const steadix::bench::OwnConfigFolder config_home;
    QApplication application(argc, argv);
    steadix::prepare_application(application);
    const QStringList args = QApplication::arguments();
    const int runs = args.size() > 1 ? std::max(1, args[1].toInt()) : 5;
    const int files = args.size() > 2 ? std::max(2, args[2].toInt()) : 500;

    QTemporaryDir work;
    const QString tools = work.filePath(u"alat"_s);
    const QString mark = work.filePath(u"ffprobe-mulai.txt"_s);
    QDir().mkpath(tools);
    make_stand_ins(tools, mark);
    const QString many = work.filePath(u"banyak"_s);
    const QString one = work.filePath(u"satu"_s);
    make_folder(many, files);
    make_folder(one, 1);

    std::printf("window: a folder of %d files dropped, %d times\n", files, runs);
    std::vector<double> first_probe;
    std::vector<double> worst;
    std::vector<double> p95;
    std::vector<double> all;
    std::vector<double> all_worst;
    for (int run = 0; run < runs; ++run) {
        const DropRun r = drop_folder(many, tools, mark, work.filePath(u"Steadix.ini"_s));
        first_probe.push_back(r.first_probe_ms);
        worst.push_back(r.listing_worst_ms);
        p95.push_back(r.listing_p95_ms);
        all.push_back(r.all_ms);
        all_worst.push_back(r.all_worst_ms);
        std::printf(
            "  run %d: first ffprobe %.1f ms after the drop; ping gap while listing worst %.1f ms, "
            "p95 %.1f ms; all %d read after %.0f ms, worst gap %.1f ms\n",
            run + 1, r.first_probe_ms, r.listing_worst_ms, r.listing_p95_ms, files, r.all_ms,
            r.all_worst_ms);
        std::fflush(stdout);
    }
    const double worst_median = median(worst);
    std::printf(
        "window: while listing %d files the worst ping gap is %.1f ms (p95 %.1f ms), medians of "
        "%d; the first ffprobe starts %.1f ms after the drop; aim: worst under %.0f ms: %s\n",
        files, worst_median, median(p95), runs, median(first_probe), WINDOW_AIM_MS,
        verdict(worst_median < WINDOW_AIM_MS));
    std::printf("window: until all %d were read, %.0f ms, worst ping gap %.1f ms (medians)\n",
                files, median(all), median(all_worst));

    std::printf("cli: start to the first ffprobe, %d files against 1, %d alternating runs\n", files,
                runs);
    const QString out = work.filePath(u"hasil"_s);
    cli_first_probe_ms(many, tools, mark, out);  // warm-up of both
    cli_first_probe_ms(one, tools, mark, out);
    std::vector<double> cli_many;
    std::vector<double> cli_one;
    for (int run = 0; run < runs; ++run) {
        if (run % 2 == 0) {
            cli_many.push_back(cli_first_probe_ms(many, tools, mark, out));
            cli_one.push_back(cli_first_probe_ms(one, tools, mark, out));
        } else {
            cli_one.push_back(cli_first_probe_ms(one, tools, mark, out));
            cli_many.push_back(cli_first_probe_ms(many, tools, mark, out));
        }
        std::printf("  run %d: %.1f ms / %.1f ms\n", run + 1, cli_many.back(), cli_one.back());
        std::fflush(stdout);
    }
    const double cli_median = median(cli_many);
    std::printf(
        "cli: the first ffprobe starts %.1f ms after the program for %d files, %.1f ms for 1 "
        "(ratio %.2f); aim: within %.0f ms: %s\n",
        cli_median, files, median(cli_one), cli_median / std::max(1e-9, median(cli_one)),
        CLI_AIM_MS, verdict(cli_median <= CLI_AIM_MS));
    return 0;
}
