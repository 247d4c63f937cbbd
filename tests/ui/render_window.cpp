// Renders the main window to a PNG, idle or with a chosen video, for the README and for looking
// at the layout without a display. Usage: steadix_render OUT.png [VIDEO [FOLDER [--export]]]
// VIDEO may name several files, separated as in PATH (":", on Windows ";"): they make a list.
// With --export it presses EXPORT first and renders the window once the encode has ended (a
// real encode through the window where no test runner is at hand, e.g. under Wine); the exit
// status then says whether it finished.
#include <QApplication>
#include <QDir>
#include <QTimer>
#include <memory>

#include "scripted_dialogs.h"
#include "steadix_app.h"
#include "test_process_setup.h"
#include "theme.h"

int main(int argc, char** argv) {
    const steadix::test::TestProcessSetup setup;
    QApplication application(argc, argv);
    steadix::apply_theme(application);
    const QStringList args = QApplication::arguments();
    if (args.size() < 2) {
        return 2;
    }
    auto dialogs = std::make_shared<steadix::test::ScriptedDialogs>();
    steadix::AppDeps deps;
    deps.dialogs = dialogs;
    deps.update_checker = [] { return std::optional<steadix::UpdateInfo>(); };
    steadix::SteadixApp window(deps);
    if (args.size() >= 3) {
        dialogs->picks.push_back(args[2].split(QDir::listSeparator()));
        window._pick_video();
    }
    if (args.size() >= 4) {
        dialogs->folders.push_back(args[3]);
        window._pick_out_dir();
    }
    window.show();
    // The chosen source is read off the UI thread; wait for it (and with --export for the encode
    // too) before rendering.
    const bool do_export = args.size() >= 5 && args[4] == QStringLiteral("--export");
    bool exported = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &window, [&] {
        if (window.probing || window.busy) {
            return;
        }
        if (do_export && !exported) {
            exported = true;
            window._open_export();
            return;
        }
        poll.stop();
        QTimer::singleShot(300, &window, [&] {
            window.grab().save(args[1]);
            QApplication::exit(do_export && window.done_var.get().isEmpty() ? 1 : 0);
        });
    });
    poll.start(100);
    const int status = QApplication::exec();
    for (const auto& box : dialogs->shown) {
        qWarning("%s: %s", qPrintable(box.title), qPrintable(box.text));
    }
    return status;
}
