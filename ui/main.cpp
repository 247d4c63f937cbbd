#include <QApplication>
#include <QStringList>
#include <QTimer>

#include "exit_now.h"
#include "steadix_app.h"
#include "theme.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // Docks and the notification server find our launcher entry and icon by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("steadix"));
    steadix::prepare_application(application);
    int status = 0;
    {
        steadix::SteadixApp window;
        window.show();
        // Files given to the program ("Open with", a file dropped on its icon) are opened as if
        // chosen, once the window is up.
        const QStringList paths = QApplication::arguments().mid(1);
        if (!paths.isEmpty()) {
            QTimer::singleShot(0, &window, [&window, paths] { window._open_videos(paths); });
        }
        status = QApplication::exec();
    }
    // A conversion worker or the update check may still be running: end now without waiting
    // for them (and without running static destructors they might still use).
    steadix::exit_now(status);
}
