// One real encode with the engine's own recipe and worker, outside any test runner: probes
// SOURCE, builds the 720 preset's command (2 s keyframes, audio kept when there is some) and
// runs it as the window's worker does, ending in OUT. Checks a build where the window cannot
// run, e.g. a Windows build under Wine (scripts/windows/real-run).
// Usage: steadix_encode_once SOURCE OUT.mp4   (ffmpeg and ffprobe found as the program finds them)
#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

#include "conversion_worker.h"
#include "ffmpeg_engine.h"

using namespace Qt::StringLiterals;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 3) {
        std::fputs("usage: steadix_encode_once SOURCE OUT.mp4\n", stderr);
        return 2;
    }
    const steadix::FfmpegEngine engine;
    if (!engine.ready()) {
        std::fputs("ffmpeg and ffprobe not found\n", stderr);
        return 1;
    }
    const auto probe = engine.probe(args[1]);
    if (!probe) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(probe.error().text));
        return 1;
    }
    const steadix::Preset& row = steadix::PRESETS[0];
    steadix::ConversionJob job;
    job.out_path = args[2];
    // ffmpeg picks the container from the name, so the temporary name ends in .mp4 too.
    job.temp_path = args[2] + u".part.mp4"_s;
    job.cmd = engine.build_cmd(probe->path, job.temp_path, row.bitrate_k, 2.0, probe->has_audio,
                               row.width, row.height, row.fps);
    job.duration = probe->duration;
    job.check = {engine.ffprobe.value_or(QString()),
                 steadix::StreamExpectations::for_preset(row, 2.0, probe->has_audio)};
    std::printf("%s\n", qUtf8Printable(job.cmd.join(u' ')));
    int status = 1;
    steadix::CancelFlag cancel;
    steadix::run_conversion(job, cancel, [&](const steadix::WorkerMessage& message) {
        if (const auto* done = std::get_if<steadix::DoneMsg>(&message)) {
            std::printf("done %s\n", qUtf8Printable(done->path));
            status = 0;
        } else if (const auto* error = std::get_if<steadix::ErrorMsg>(&message)) {
            std::printf("error %s\n", qUtf8Printable(error->text));
        } else if (std::holds_alternative<steadix::CancelledMsg>(message)) {
            std::puts("cancelled");
        }
    });
    return status;
}
