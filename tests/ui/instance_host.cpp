// Stands in for the program where a test needs two of it at once: runs the program as main
// does (run_window_program), with the real window on the engine it is given, scripted boxes and
// no update check, and says on its output what the window does. Usage:
//   steadix_instance_host FFMPEG FFPROBE [PATH...]
// Lines written, each once it is so:
//   window          the window is shown (this start did not hand its paths over)
//   aside           it is minimized and another window has the focus
//   front           it came back to the front from aside
//   listed PATH     a row for PATH (UTF-8, percent-encoded) is in the list
//   rows N          the list holds N rows now
// The exit status is the program's (0 when it handed its paths to a running window).
#include <QApplication>
#include <QTimer>
#include <QUrl>
#include <cstdio>
#include <memory>
#include <set>

#include "exit_now.h"
#include "scripted_dialogs.h"
#include "steadix_app.h"
#include "test_process_setup.h"
#include "theme.h"
#include "window_program.h"

namespace {

void say(const QByteArray& line) {
    const QByteArray text = line + '\n';
    std::fputs(text.constData(), stdout);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const steadix::test::TestProcessSetup setup;
    QApplication application(argc, argv);
    steadix::apply_theme(application);
    const QStringList args = QApplication::arguments();
    if (args.size() < 3) {
        return 2;
    }
    auto dialogs = std::make_shared<steadix::test::ScriptedDialogs>();
    steadix::AppDeps deps;
    deps.dialogs = dialogs;
    deps.update_checker = [] { return std::optional<steadix::UpdateInfo>(); };
    deps.make_engine = [&args] { return steadix::FfmpegEngine(args[1], args[2]); };
    deps.settings_file = setup.config_dir() + QStringLiteral("/Steadix.ini");
    QWidget elsewhere;  // has the focus while the window is aside
    QTimer watch;
    std::set<QString> listed;
    std::size_t rows = 0;
    bool aside = false;
    const int status =
        steadix::run_window_program(args.mid(3), deps, [&](steadix::SteadixApp& window) {
            say("window");
            elsewhere.show();
            elsewhere.activateWindow();
            window.showMinimized();
            QObject::connect(&watch, &QTimer::timeout, [&] {
                for (const steadix::QueueRow& row : window.rows) {
                    if (listed.insert(row.source.path).second) {
                        say("listed " + row.source.path.toUtf8().toPercentEncoding());
                    }
                }
                if (window.rows.size() != rows) {
                    rows = window.rows.size();
                    say("rows " + QByteArray::number(rows));
                }
                const bool front = window.isActiveWindow() && !window.isMinimized();
                if (!aside && window.isMinimized() && !window.isActiveWindow()) {
                    aside = true;
                    say("aside");
                } else if (aside && front) {
                    aside = false;
                    say("front");
                }
            });
            watch.start(20);
        });
    // As main ends: no waiting for what still runs.
    steadix::exit_now(status);
}
