#include <QApplication>

#include "exit_now.h"
#include "theme.h"
#include "window_program.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // Docks and the notification server find our launcher entry and icon by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("steadix"));
    steadix::prepare_application(application);
    // One window per user session: paths for a window already running go to it.
    const int status = steadix::run_window_program(QApplication::arguments().mid(1));
    // A conversion worker or the update check may still be running: end now without waiting
    // for them (and without running static destructors they might still use).
    steadix::exit_now(status);
}
