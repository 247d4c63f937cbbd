// Renders the main window to a PNG, idle or with a chosen video, for the README and for looking
// at the layout without a display. Usage: steadix_render OUT.png [VIDEO [FOLDER]]
#include <QApplication>
#include <QTimer>
#include <memory>

#include "scripted_dialogs.h"
#include "steadix_app.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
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
        dialogs->files.push_back(args[2]);
        window._pick_video();
    }
    if (args.size() >= 4) {
        dialogs->folders.push_back(args[3]);
        window._pick_out_dir();
    }
    window.show();
    QTimer::singleShot(300, &window, [&] {
        window.grab().save(args[1]);
        QApplication::quit();
    });
    const int status = QApplication::exec();
    for (const auto& box : dialogs->shown) {
        qWarning("%s: %s", qPrintable(box.title), qPrintable(box.text));
    }
    return status;
}
