// Stands in for the program where a test must see it end: the real window, on the engine it is
// given, picks VIDEO, waits until its framing preview's ffmpeg has written its process id to
// PIDFILE (the fake, steered to hang), and then ends the way the program ends, at once, the
// preview still running. Usage: steadix_preview_host FFMPEG FFPROBE VIDEO PIDFILE
// Exit status 0 once it ended so; 1 when the preview never started; 2 for a wrong call.
#include <QApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QTimer>
#include <memory>

#include "exit_now.h"
#include "scripted_dialogs.h"
#include "steadix_app.h"
#include "test_process_setup.h"
#include "theme.h"

int main(int argc, char** argv) {
    const steadix::test::TestProcessSetup setup;
    QApplication application(argc, argv);
    steadix::apply_theme(application);
    const QStringList args = QApplication::arguments();
    if (args.size() != 5) {
        return 2;
    }
    auto dialogs = std::make_shared<steadix::test::ScriptedDialogs>();
    steadix::AppDeps deps;
    deps.dialogs = dialogs;
    deps.update_checker = [] { return std::optional<steadix::UpdateInfo>(); };
    deps.make_engine = [&args] { return steadix::FfmpegEngine(args[1], args[2]); };
    deps.settings_file = setup.config_dir() + QStringLiteral("/Steadix.ini");
    auto window = std::make_unique<steadix::SteadixApp>(deps);
    dialogs->picks.push_back({args[3]});
    window->_pick_video();
    window->show();
    const QDeadlineTimer deadline(60000);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (QFileInfo(args[4]).size() > 0) {
            // As closing the window does: no waiting for what still runs.
            steadix::exit_now(0);
        }
        if (deadline.hasExpired()) {
            QApplication::exit(1);
        }
    });
    poll.start(20);
    return QApplication::exec();
}
