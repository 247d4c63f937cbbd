// steadix-cli: the window's export, from a terminal. See cli_options.cpp for the usage.
#include <QCoreApplication>

#include "cli_options.h"
#include "cli_report.h"
#include "cli_run.h"
#include "console.h"
#include "ffmpeg_engine.h"
#include "source_list.h"

namespace {

// The arguments after the program's name. On POSIX each is bytes, and a file name that is not
// UTF-8 keeps its bytes (Qt's own reading puts U+FFFD there, which names no file), so such a
// file is told from a missing one. Windows gives them as UTF-16 already.
QStringList given_arguments([[maybe_unused]] int argc, [[maybe_unused]] char** argv) {
#ifdef Q_OS_WIN
    return QCoreApplication::arguments().mid(1);
#else
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        arguments << steadix::name_from_bytes(argv[i]);
    }
    return arguments;
#endif
}

}  // namespace

int main(int argc, char** argv) {
    // For the program's folder (where FFmpeg is looked for first) and the arguments as Unicode.
    QCoreApplication app(argc, argv);
    steadix::cli::Console console;
    const auto parsed = steadix::cli::parse_args(given_arguments(argc, argv));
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
