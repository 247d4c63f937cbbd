// steadix-cli: the window's export, from a terminal. See cli_options.cpp for the usage.
#include <QCoreApplication>

#include "cli_options.h"
#include "cli_report.h"
#include "cli_run.h"
#include "console.h"
#include "ffmpeg_engine.h"

int main(int argc, char** argv) {
    // For the program's folder (where FFmpeg is looked for first) and the arguments as Unicode.
    QCoreApplication app(argc, argv);
    steadix::cli::Console console;
    const auto parsed = steadix::cli::parse_args(QCoreApplication::arguments().mid(1));
    if (!parsed) {
        console.error(steadix::cli::usage_error_text(parsed.error()));
        return steadix::cli::EXIT_USAGE;
    }
    switch (parsed->action) {
        case steadix::cli::CliAction::Help:
            console.output(steadix::cli::help_text().toUtf8());
            return 0;
        case steadix::cli::CliAction::Version:
            console.output(steadix::cli::version_text().toUtf8());
            return 0;
        case steadix::cli::CliAction::Run:
            break;
    }
    steadix::CancelFlag cancel;
    steadix::cli::install_stop_handlers(cancel);
    const steadix::FfmpegEngine engine;
    const int status = steadix::cli::run(parsed->options, engine, cancel, console);
    steadix::cli::stop_handled();
    return status;
}
