#include <QApplication>

#include "exit_now.h"
#include "steadix_app.h"
#include "theme.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    steadix::prepare_application(application);
    int status = 0;
    {
        steadix::SteadixApp window;
        window.show();
        status = QApplication::exec();
    }
    // A conversion worker or the update check may still be running: end now without waiting
    // for them (and without running static destructors they might still use).
    steadix::exit_now(status);
}
