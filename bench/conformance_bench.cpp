// How close the recipe's average video bit rate comes to the preset's target, per length and
// content, so a change that drifts it shows.
//
// Makes 1920x1080 24 fps sources of three kinds with sound (a mostly still screen recording,
// camera-like noise over a moving picture, a detailed picture in fast motion), each 6, 20 and
// 60 s long, encodes each with build_cmd's vector (after probing it, as the window does) for
// the 720 and the 1080 preset, and reads the output with the check's own ffprobe pass.
// Prints per encode the average's deviation from the target, the highest and lowest
// 1-second window against the target, and with --ssim the SSIM against the source (scaled to
// the output's size and frame rate the same way); then the largest deviation at each length.
// The aim: within ±3 % at 6 s and ±1 % from 20 s on.
//
// --vbv-init V[,V...] encodes each case once per value with that start-up buffer level in
// place of the recipe's own ("x264" leaves x264's default), to compare candidates.
//
// Usage: steadix_conformance_bench [--ssim] [--vbv-init LIST] [--lengths LIST]
//        [--contents LIST] [--presets LIST] [--keep DIR]
//        (defaults: lengths 6,20,60; contents screen,noise,motion; presets 720,1080; the
//        sources and outputs go to a temporary folder unless --keep names one)
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <vector>

#include "ffmpeg_engine.h"
#include "stream_check.h"

using namespace Qt::StringLiterals;
using steadix::FfmpegEngine;

namespace {

[[noreturn]] void fail(const QString& why) {
    std::fprintf(stderr, "steadix_conformance_bench: %s\n", qUtf8Printable(why));
    std::exit(1);
}

// Runs a tool to its end; its merged output, for the caller to read a figure from.
QByteArray run_tool(const QString& program, const QStringList& args) {
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args, QIODevice::ReadOnly);
    if (!process.waitForStarted(-1)) {
        fail(u"cannot start %1: %2"_s.arg(program, process.errorString()));
    }
    QByteArray output;
    while (process.waitForReadyRead(-1)) {
        output += process.readAll();
    }
    process.waitForFinished(-1);
    output += process.readAll();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        fail(u"%1 failed with status %2:\n%3"_s.arg(program)
                 .arg(process.exitCode())
                 .arg(QString::fromUtf8(output.right(2000))));
    }
    return output;
}

// The lavfi picture for each kind of content, `seconds` long at 1920x1080 24 fps.
QString picture_of(const QString& content, int seconds) {
    const QString d = QString::number(seconds);
    if (content == u"screen") {
        // Mostly still with a few small moving parts, as a recorded desktop is.
        return u"testsrc2=s=1920x1080:r=24:d="_s + d;
    }
    if (content == u"noise") {
        // A camera's sensor noise, different in every frame, over a moving picture.
        return u"testsrc2=s=1920x1080:r=24:d="_s + d + u",noise=alls=10:allf=t+u"_s;
    }
    if (content == u"motion") {
        // One detailed frame of the Mandelbrot set, panned 23 px and 8 px a frame.
        return u"mandelbrot=s=1920x1080:r=24:start_scale=0.02:start_x=-0.7436:start_y=-0.1318:"
               u"maxiter=300,trim=end_frame=1,loop=loop=-1:size=1,setpts=N/(24*TB),"
               u"scroll=h=0.012:v=0.007,trim=duration="_s +
               d;
    }
    fail(u"unknown content %1 (screen, noise, motion)"_s.arg(content));
}

// A camera-quality H.264 file of the picture, with a tone as its sound.
void make_source(const QString& ffmpeg, const QString& content, int seconds, const QString& path) {
    const QString d = QString::number(seconds);
    run_tool(ffmpeg, {u"-hide_banner"_s, u"-loglevel"_s,
                      u"error"_s,        u"-y"_s,
                      u"-f"_s,           u"lavfi"_s,
                      u"-i"_s,           picture_of(content, seconds),
                      u"-f"_s,           u"lavfi"_s,
                      u"-i"_s,           u"sine=frequency=440:sample_rate=48000:duration="_s + d,
                      u"-c:v"_s,         u"libx264"_s,
                      u"-preset"_s,      u"superfast"_s,
                      u"-crf"_s,         u"18"_s,
                      u"-g"_s,           u"24"_s,
                      u"-pix_fmt"_s,     u"yuv420p"_s,
                      u"-c:a"_s,         u"aac"_s,
                      u"-b:a"_s,         u"128k"_s,
                      u"-shortest"_s,    path});
}

// The vector with its start-up buffer level replaced: `value` "x264" drops it (x264's own
// default), anything else sets it.
QStringList with_vbv_init(QStringList cmd, const QString& value) {
    const qsizetype at = cmd.indexOf(u"-x264-params"_s);
    if (at < 0 || at + 1 >= cmd.size()) {
        fail(u"the recipe has no -x264-params"_s);
    }
    QStringList params = cmd[at + 1].split(u':');
    params.removeIf([](const QString& p) { return p.startsWith(u"vbv-init="); });
    if (value != u"x264") {
        params << u"vbv-init="_s + value;
    }
    cmd[at + 1] = params.join(u':');
    return cmd;
}

// SSIM of the output against the source brought to its size and frame rate.
double ssim_of(const QString& ffmpeg, const QString& output, const QString& source) {
    const QByteArray log = run_tool(
        ffmpeg, {u"-hide_banner"_s, u"-nostats"_s, u"-i"_s, output, u"-i"_s, source, u"-lavfi"_s,
                 u"[1:v]fps=30[s];[s][0:v]scale2ref[ref][out];[out][ref]ssim"_s, u"-f"_s, u"null"_s,
                 u"-"_s});
    const QRegularExpressionMatch m =
        QRegularExpression(u"All:([0-9.]+)"_s).match(QString::fromUtf8(log));
    if (!m.hasMatch()) {
        fail(u"no SSIM in ffmpeg's log"_s);
    }
    return m.captured(1).toDouble();
}

QStringList list_arg(const QStringList& cli, const QString& name, const QStringList& fallback) {
    const qsizetype at = cli.indexOf(name);
    if (at < 0) {
        return fallback;
    }
    if (at + 1 >= cli.size()) {
        fail(name + u" needs a value"_s);
    }
    return cli[at + 1].split(u',', Qt::SkipEmptyParts);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList cli = app.arguments();
    const bool with_ssim = cli.contains(u"--ssim"_s);
    const QStringList values = list_arg(cli, u"--vbv-init"_s, {u"recipe"_s});
    const QStringList lengths = list_arg(cli, u"--lengths"_s, {u"6"_s, u"20"_s, u"60"_s});
    const QStringList contents =
        list_arg(cli, u"--contents"_s, {u"screen"_s, u"noise"_s, u"motion"_s});
    const QStringList presets = list_arg(cli, u"--presets"_s, {u"720"_s, u"1080"_s});
    const QStringList kept = list_arg(cli, u"--keep"_s, {});

    const QString ffmpeg = QStandardPaths::findExecutable(u"ffmpeg"_s);
    const QString ffprobe = QStandardPaths::findExecutable(u"ffprobe"_s);
    if (ffmpeg.isEmpty() || ffprobe.isEmpty()) {
        fail(u"ffmpeg and ffprobe must be on PATH"_s);
    }
    QTemporaryDir temporary;
    if (!temporary.isValid()) {
        fail(u"no temporary folder"_s);
    }
    const QDir dir(kept.isEmpty() ? temporary.path() : kept.first());
    if (!dir.exists() && !QDir().mkpath(dir.path())) {
        fail(u"cannot make %1"_s.arg(dir.path()));
    }
    const FfmpegEngine engine(ffmpeg, ffprobe);

    // The worst deviation per length and value, for the summary.
    std::map<std::pair<int, QString>, double> worst;
    std::printf("%-7s %4s %5s %-8s %9s %8s %9s %9s%s\n", "content", "s", "preset", "vbv-init",
                "avg kbps", "avg %", "max win %", "min win %", with_ssim ? "     SSIM" : "");
    std::fflush(stdout);
    for (const QString& content : contents) {
        for (const QString& length_text : lengths) {
            const int seconds = length_text.toInt();
            if (seconds < 1) {
                fail(u"a length must be a whole number of seconds"_s);
            }
            const QString source = dir.filePath(u"source-%1-%2.mp4"_s.arg(content, length_text));
            if (!QFileInfo::exists(source)) {
                make_source(ffmpeg, content, seconds, source);
            }
            const auto probe = engine.probe(source);
            if (!probe) {
                fail(probe.error().text);
            }
            for (const QString& preset_key : presets) {
                const steadix::Preset& preset = steadix::preset_for(preset_key);
                for (const QString& value : values) {
                    const QString output = dir.filePath(
                        u"out-%1-%2-%3-%4.mp4"_s.arg(content, length_text, preset_key, value));
                    QStringList cmd =
                        engine.build_cmd(source, output, preset.bitrate_k, 2.0, true, preset.width,
                                         preset.height, preset.fps, &*probe);
                    if (value != u"recipe") {
                        cmd = with_vbv_init(cmd, value);
                    }
                    run_tool(cmd[0], cmd.mid(1));
                    const auto report = steadix::analyse_stream(ffprobe, output, {600000, nullptr});
                    if (!report) {
                        fail(report.error().text);
                    }
                    const double target = preset.bitrate_k;
                    const double deviation = 100.0 * (report->avg_video_kbps / target - 1.0);
                    const double max_window =
                        100.0 * (report->max_window_kbps.value_or(target) / target - 1.0);
                    const double min_window =
                        100.0 * (report->min_window_kbps.value_or(target) / target - 1.0);
                    double& w = worst[{seconds, value}];
                    w = std::max(w, std::abs(deviation));
                    std::printf("%-7s %4d %5s %-8s %9.1f %+8.2f %+9.1f %+9.1f",
                                qUtf8Printable(content), seconds, qUtf8Printable(preset_key),
                                qUtf8Printable(value), report->avg_video_kbps, deviation,
                                max_window, min_window);
                    if (with_ssim) {
                        std::printf(" %8.5f", ssim_of(ffmpeg, output, source));
                    }
                    std::printf("\n");
                    std::fflush(stdout);
                    if (kept.isEmpty()) {
                        QFile::remove(output);
                    }
                }
            }
        }
    }
    std::printf("largest deviation of the average (aim: 3 %% at 6 s, 1 %% from 20 s on):\n");
    for (const auto& [key, value] : worst) {
        const double aim = key.first < 20 ? 3.0 : 1.0;
        std::printf("  %3d s, vbv-init %-8s %.2f %%%s\n", key.first, qUtf8Printable(key.second),
                    value, value <= aim ? "" : "  (over the aim)");
    }
    return 0;
}
