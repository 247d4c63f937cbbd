// Runs one conversion the way the window's worker thread does, so a test can kill this whole
// process (SIGKILL, nothing runs after it) and see whether its ffmpeg child dies with it.
// Usage: steadix_worker_runner TEMP_PATH OUT_PATH FFMPEG ARGS...
// Prints "started" once the conversion thread runs, then one line per final message.
#include <QCoreApplication>
#include <QStringList>
#include <cstdio>
#include <memory>

#include "conversion_worker.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 4) {
        std::fputs("usage: steadix_worker_runner TEMP OUT FFMPEG ARGS...\n", stderr);
        return 2;
    }
    steadix::ConversionJob job;
    job.temp_path = args[1];
    job.out_path = args[2];
    job.cmd = args.mid(3);
    job.duration = 600.0;
    auto cancel = std::make_shared<steadix::CancelFlag>();
    std::puts("started");
    std::fflush(stdout);
    steadix::run_conversion(job, *cancel, [](const steadix::WorkerMessage& message) {
        if (!std::holds_alternative<steadix::ProgressMsg>(message)) {
            std::puts("final");
            std::fflush(stdout);
        }
    });
    return 0;
}
