// The framing preview in the real window (offscreen): it must never hold back the info line,
// and picking videos again and again must not grow the window's memory.
//
//   steadix_preview_window_bench [PICKS]     (PICKS default 30)
//
// Part one: for each pick of the benchmark clip (10 s of 1080p30), the time from the pick until
// the info line shows and until the picture shows; the info line must come first every time,
// and its time is set against the raw ffprobe run on the same file.
// Part two: the window's resident memory after the first pick's picture, then after PICKS picks
// (alternating two files, so every pick makes a new picture), each once the window has settled.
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
#include "framing_preview.h"
#include "scripted_dialogs.h"
#include "steadix_app.h"
#include "theme.h"
#include "window_bench_support.h"

using namespace Qt::StringLiterals;
using steadix::bench::median;
using steadix::bench::ms_since;
using steadix::bench::run_tool;
using steadix::bench::settle;
using steadix::bench::status_kb;
using steadix::bench::wait_for;

namespace {

constexpr int WAIT_MS = 120000;

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    const steadix::bench::OwnConfigFolder config_home;
    QApplication application(argc, argv);
    steadix::prepare_application(application);
    const QStringList args = QApplication::arguments();
    const int picks = args.size() > 1 ? std::max(2, args[1].toInt()) : 30;

    const steadix::FfmpegEngine engine;
    if (!engine.ready()) {
        std::fprintf(stderr, "ffmpeg and ffprobe are needed\n");
        return 1;
    }
    QTemporaryDir work;
    const QString first = work.filePath(u"recording_a.mp4"_s);
    if (!run_tool(QStringList{*engine.ffmpeg} + steadix::bench::benchmark_clip_args(first))) {
        std::fprintf(stderr, "could not make the benchmark clip\n");
        return 1;
    }
    const QString second = work.filePath(u"recording_b.mp4"_s);
    QFile::copy(first, second);

    auto dialogs = std::make_shared<steadix::test::ScriptedDialogs>();
    steadix::AppDeps deps;
    deps.dialogs = dialogs;
    deps.update_checker = [] { return std::optional<steadix::UpdateInfo>(); };
    auto app = std::make_unique<steadix::SteadixApp>(deps);
    app->show();
    settle(200);
    auto* preview = app->findChild<steadix::FramingPreview*>(u"framing_preview"_s);
    if (preview == nullptr) {
        std::fprintf(stderr, "the window has no framing preview\n");
        return 1;
    }

    std::vector<double> info_ms;
    std::vector<double> picture_ms;
    std::vector<double> raw_probe_ms;
    int info_first = 0;
    long long rss_after_first = 0;
    for (int pick = 0; pick < picks; ++pick) {
        const QString file = pick % 2 == 0 ? first : second;
        QElapsedTimer raw;
        raw.start();
        if (!run_tool({*engine.ffprobe, u"-v"_s, u"error"_s, u"-print_format"_s, u"json"_s,
                       u"-show_format"_s, u"-show_streams"_s, file})) {
            return 1;
        }
        raw_probe_ms.push_back(ms_since(raw));

        dialogs->files.push_back(file);
        QElapsedTimer timer;
        timer.start();
        app->_pick_video();
        double info_at = -1.0;
        double picture_at = -1.0;
        const bool done = wait_for(
            [&] {
                if (info_at < 0 && !app->probing && app->probe && app->probe->path == file) {
                    info_at = ms_since(timer);
                    if (preview->state() != steadix::FramingPreview::State::Picture) {
                        ++info_first;
                    }
                }
                if (info_at >= 0 && preview->state() == steadix::FramingPreview::State::Picture) {
                    picture_at = ms_since(timer);
                    return true;
                }
                return false;
            },
            WAIT_MS);
        if (!done) {
            std::fprintf(stderr, "pick %d: no picture came\n", pick + 1);
            return 1;
        }
        info_ms.push_back(info_at);
        picture_ms.push_back(picture_at);
        if (pick == 0) {
            settle(500);
            rss_after_first = status_kb("VmRSS:");
        }
    }
    settle(500);
    const long long rss_after_all = status_kb("VmRSS:");

    std::printf("%d picks of the 10-s 1080p clip: the info line first %d times of %d\n", picks,
                info_first, picks);
    std::printf(
        "  info line median %.1f ms after the pick (raw ffprobe %.1f ms, ratio %.3f); "
        "picture median %.1f ms\n",
        median(info_ms), median(raw_probe_ms), median(info_ms) / median(raw_probe_ms),
        median(picture_ms));
    std::printf(
        "  window memory: %.1f MB after the first picture, %.1f MB after %d picks "
        "(%+.2f MB; aim: within 2 MB)\n",
        static_cast<double>(rss_after_first) / 1024.0, static_cast<double>(rss_after_all) / 1024.0,
        picks, static_cast<double>(rss_after_all - rss_after_first) / 1024.0);
    return info_first == picks ? 0 : 1;
}
