// What the encode recipe's picture steps cost in ffmpeg's own CPU time.
//
// 1. Makes the benchmark clip (10 s, 1920x1080 SDR progressive, as steadix_bench does), probes it,
//    and encodes it for the 720 and the 1080 preset with, alternately, today's vector before the
//    picture work (a literal below) and build_cmd's vector with what the probe read. The same
//    output either way; the aim is a CPU ratio (new / today's) of 1.02 or less.
// 2. The steps that run only where they apply, on sources that need them, against the same
//    recipe with the step left out (the probe told the source is progressive, or SDR):
//    deinterlacing on 1080i25 (top field first) and tone mapping on HDR10 (10-bit HEVC, PQ,
//    BT.2020), both 10 s of 1920x1080 made here. Prints each as a cost factor (with / without).
//
// CPU time is ffmpeg's own (its -benchmark line: user + system, all its threads), so other load
// on the machine changes it far less than the wall time, which is shown too. Medians of RUNS
// rounds, alternating which vector goes first.
//
// Usage: steadix_recipe_bench [RUNS [STEP_RUNS]]   (defaults 9 and 3)
#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <vector>

#include "bench_clip.h"
#include "bench_timing.h"
#include "ffmpeg_engine.h"

using namespace Qt::StringLiterals;
using steadix::FfmpegEngine;
using steadix::Preset;
using steadix::Probe;
using steadix::bench::alternate;
using steadix::bench::median;

namespace {

[[noreturn]] void fail(const QString& why) {
    std::fprintf(stderr, "steadix_recipe_bench: %s\n", qUtf8Printable(why));
    std::exit(1);
}

// Runs a tool to its end; its log is read and dropped as it comes.
QByteArray run_raw(const QString& program, const QStringList& args) {
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args, QIODevice::ReadOnly);
    if (!process.waitForStarted(-1)) {
        fail(u"cannot start %1: %2"_s.arg(program, process.errorString()));
    }
    QByteArray tail;
    while (process.waitForReadyRead(-1)) {
        tail = QByteArray(tail + process.readAll()).right(4096);
    }
    process.waitForFinished(-1);
    tail = QByteArray(tail + process.readAll()).right(4096);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        fail(u"%1 failed with status %2: %3"_s.arg(program)
                 .arg(process.exitCode())
                 .arg(QString::fromUtf8(tail)));
    }
    return tail;
}

// The vector build_cmd gave before the picture work (2 s keyframes, 30 fps, audio kept), for
// the same input and output.
QStringList todays_vector(const QString& ffmpeg, const QString& input, const QString& output,
                          const Preset& preset) {
    const QString w = QString::number(preset.width);
    const QString h = QString::number(preset.height);
    const QString rate = QString::number(preset.bitrate_k) + u'k';
    return {ffmpeg,
            u"-y"_s,
            u"-fflags"_s,
            u"+genpts"_s,
            u"-i"_s,
            input,
            u"-map"_s,
            u"0:v:0"_s,
            u"-vf"_s,
            u"scale=%1:%2:force_original_aspect_ratio=decrease,pad=%1:%2:(ow-iw)/2:(oh-ih)/2,"
            u"fps=30,format=yuv420p"_s.arg(w, h),
            u"-r"_s,
            u"30"_s,
            u"-fps_mode"_s,
            u"cfr"_s,
            u"-c:v"_s,
            u"libx264"_s,
            u"-preset"_s,
            u"veryfast"_s,
            u"-profile:v"_s,
            u"high"_s,
            u"-level"_s,
            u"4.1"_s,
            u"-b:v"_s,
            rate,
            u"-minrate"_s,
            rate,
            u"-maxrate"_s,
            rate,
            u"-bufsize"_s,
            rate,
            u"-x264-params"_s,
            u"nal-hrd=cbr:force-cfr=1:keyint=60:min-keyint=60:scenecut=0"_s,
            u"-g"_s,
            u"60"_s,
            u"-keyint_min"_s,
            u"60"_s,
            u"-force_key_frames"_s,
            u"expr:if(isnan(prev_forced_t),1,gte(t,prev_forced_t+2.000))"_s,
            u"-pix_fmt"_s,
            u"yuv420p"_s,
            u"-map"_s,
            u"0:a:0?"_s,
            u"-c:a"_s,
            u"aac"_s,
            u"-b:a"_s,
            u"160k"_s,
            u"-ar"_s,
            u"44100"_s,
            u"-ac"_s,
            u"2"_s,
            u"-movflags"_s,
            u"+faststart"_s,
            output};
}

// ffmpeg's own CPU seconds (user + system) for one run of `cmd`, from its -benchmark line.
double ffmpeg_cpu_s(const QStringList& cmd) {
    QStringList args = cmd.mid(1);
    args.prepend(u"-benchmark"_s);
    args.prepend(u"-nostdin"_s);
    const QString log = QString::fromUtf8(run_raw(cmd.first(), args));
    const QRegularExpressionMatch m =
        QRegularExpression(u"bench: utime=([0-9.]+)s stime=([0-9.]+)s"_s).match(log);
    if (!m.hasMatch()) {
        fail(u"no -benchmark line in ffmpeg's log:\n"_s + log);
    }
    return m.captured(1).toDouble() + m.captured(2).toDouble();
}

struct Comparison {
    double cpu_a;
    double cpu_b;
    double wall_a;
    double wall_b;
};

// `a` and `b` alternately (bench_timing's order and warm-up), with ffmpeg's CPU time of each.
Comparison compare(int runs, const QStringList& a, const QStringList& b) {
    std::vector<double> cpu_a;
    std::vector<double> cpu_b;
    const steadix::bench::Timing wall = alternate(
        runs, [&] { cpu_a.push_back(ffmpeg_cpu_s(a)); }, [&] { cpu_b.push_back(ffmpeg_cpu_s(b)); });
    // The first of each is the untimed warm-up.
    cpu_a.erase(cpu_a.begin());
    cpu_b.erase(cpu_b.begin());
    for (std::size_t i = 0; i < cpu_a.size(); ++i) {
        std::printf("    cpu %d: %.2f s / %.2f s\n", static_cast<int>(i + 1), cpu_a[i], cpu_b[i]);
    }
    std::fflush(stdout);
    return {median(cpu_a), median(cpu_b), wall.median_a, wall.median_b};
}

QStringList lavfi_source(const QString& graph, const QStringList& encode, const QString& path) {
    return QStringList{u"-hide_banner"_s, u"-loglevel"_s, u"error"_s, u"-y"_s,
                       u"-f"_s,           u"lavfi"_s,     u"-i"_s,    graph} +
           encode + QStringList{path};
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList cli = app.arguments();
    const int runs = cli.size() > 1 ? cli[1].toInt() : 9;
    const int step_runs = cli.size() > 2 ? cli[2].toInt() : 3;
    if (runs < 1 || step_runs < 1) {
        fail(u"usage: steadix_recipe_bench [RUNS [STEP_RUNS]]"_s);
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
    const FfmpegEngine engine(ffmpeg, ffprobe);
    const auto probed = [&](const QString& path) {
        const auto probe = engine.probe(path);
        if (!probe) {
            fail(u"the probe of %1 failed: %2"_s.arg(path, probe.error().text));
        }
        return *probe;
    };
    const auto new_vector = [&](const Probe& source, const QString& output, const Preset& preset) {
        return engine.build_cmd(source.path, output, preset.bitrate_k, 2.0, true, preset.width,
                                preset.height, preset.fps, &source);
    };

    // ---- 1. An SDR progressive 1080p source: today's vector against the new one ----------------
    const QString sdr = dir.filePath(u"source-1080-vbr.mp4"_s);
    std::printf("making a 10 s 1920x1080 SDR source...\n");
    std::fflush(stdout);
    run_raw(ffmpeg, steadix::bench::benchmark_clip_args(sdr));
    const Probe sdr_probe = probed(sdr);
    const QString output = dir.filePath(u"output.mp4"_s);
    std::vector<QString> lines;
    for (const char16_t* key : {u"720", u"1080"}) {
        const Preset& preset = steadix::preset_for(QString::fromUtf16(key));
        const QStringList today = todays_vector(ffmpeg, sdr, output, preset);
        const QStringList now = new_vector(sdr_probe, output, preset);
        std::printf("%s preset, new -vf %s\n", qUtf8Printable(QString::fromUtf16(key)),
                    qUtf8Printable(now.at(now.indexOf(u"-vf"_s) + 1)));
        std::printf("  %d runs each (new / today's)...\n", runs);
        std::fflush(stdout);
        const Comparison c = compare(runs, now, today);
        lines.push_back(
            u"SDR 1080p -> %1: ffmpeg CPU median new %2 s, today's %3 s, ratio %4 "
            u"(wall %5 s / %6 s)"_s.arg(QString::fromUtf16(key))
                .arg(c.cpu_a, 0, 'f', 2)
                .arg(c.cpu_b, 0, 'f', 2)
                .arg(c.cpu_a / c.cpu_b, 0, 'f', 3)
                .arg(c.wall_a, 0, 'f', 2)
                .arg(c.wall_b, 0, 'f', 2));
    }

    // ---- 2. The steps that run only where they apply ------------------------------------------
    const QString interlaced = dir.filePath(u"source-1080i.mp4"_s);
    std::printf("making a 10 s 1080i25 source...\n");
    std::fflush(stdout);
    run_raw(ffmpeg, lavfi_source(u"testsrc2=size=1920x1080:rate=50:duration=10,"
                                 u"interlace=scan=tff"_s,
                                 {u"-c:v"_s, u"libx264"_s, u"-preset"_s, u"veryfast"_s, u"-crf"_s,
                                  u"23"_s, u"-pix_fmt"_s, u"yuv420p"_s, u"-flags"_s,
                                  u"+ildct+ilme"_s, u"-x264opts"_s, u"tff=1"_s},
                                 interlaced));
    const QString hdr = dir.filePath(u"source-1080-hdr10.mp4"_s);
    std::printf("making a 10 s 1920x1080 HDR10 source...\n");
    std::fflush(stdout);
    run_raw(
        ffmpeg,
        lavfi_source(u"testsrc2=size=1920x1080:rate=30:duration=10,zscale=tin=bt709:pin=bt709:"
                     u"min=bt709:rin=tv:t=smpte2084:p=bt2020:m=bt2020nc:r=tv:npl=203,"
                     u"format=yuv420p10le"_s,
                     {u"-c:v"_s, u"libx265"_s, u"-preset"_s, u"ultrafast"_s, u"-x265-params"_s,
                      u"log-level=error:colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc:"
                      u"master-display=G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)"
                      u"L(10000000,1):max-cll=1000,400"_s,
                      u"-tag:v"_s, u"hvc1"_s},
                     hdr));
    struct Step {
        const char* name;
        QString source;
        std::function<void(Probe&)> leave_out;
    };
    const Step steps[] = {
        {"deinterlacing (bwdif) on 1080i25", interlaced,
         [](Probe& p) { p.field_order = u"progressive"_s; }},
        {"tone mapping (zscale + tonemap) on HDR10 1080p", hdr,
         [](Probe& p) {
             p.color_transfer = u"bt709"_s;
             p.color_primaries = u"bt709"_s;
             p.color_space = u"bt709"_s;
         }},
    };
    for (const Step& step : steps) {
        const Probe with = probed(step.source);
        Probe without = with;
        step.leave_out(without);
        for (const char16_t* key : {u"720", u"1080"}) {
            const Preset& preset = steadix::preset_for(QString::fromUtf16(key));
            const QStringList a = new_vector(with, output, preset);
            const QStringList b = new_vector(without, output, preset);
            std::printf("%s, %s preset\n  with:    %s\n  without: %s\n", step.name,
                        qUtf8Printable(QString::fromUtf16(key)),
                        qUtf8Printable(a.at(a.indexOf(u"-vf"_s) + 1)),
                        qUtf8Printable(b.at(b.indexOf(u"-vf"_s) + 1)));
            std::fflush(stdout);
            const Comparison c = compare(step_runs, a, b);
            lines.push_back(
                u"%1 -> %2: ffmpeg CPU median with %3 s, without %4 s, cost factor "
                u"%5 (wall %6 s / %7 s)"_s
                    .arg(QString::fromUtf8(step.name), QString::fromUtf16(key))
                    .arg(c.cpu_a, 0, 'f', 2)
                    .arg(c.cpu_b, 0, 'f', 2)
                    .arg(c.cpu_a / c.cpu_b, 0, 'f', 3)
                    .arg(c.wall_a, 0, 'f', 2)
                    .arg(c.wall_b, 0, 'f', 2));
        }
    }
    std::printf("\n");
    for (const QString& line : lines) {
        std::printf("%s\n", qUtf8Printable(line));
    }
    return 0;
}
