#include "window_program.h"

#include <QApplication>
#include <QDir>
#include <QTimer>
#include <utility>

#include "single_instance.h"

namespace steadix {

int run_window_program(const QStringList& arguments, AppDeps deps,
                       const std::function<void(SteadixApp&)>& opened) {
    // Made absolute here: the window that may take them runs in a folder of its own.
    const QStringList paths = absolute_paths(arguments, QDir::currentPath());
    InstanceServer instance;
    if (claim_instance(instance, instance_name(), paths) == Claim::HandedOver) {
        return 0;
    }
    int status = 0;
    {
        SteadixApp window(std::move(deps));
        bool open = true;
        instance.set_receiver([&window, &open](const QStringList& handed) {
            return open && window._take_handed(handed);
        });
        // Once the window is closed a start opens a window of its own, also in the moment
        // before the program ends.
        QObject::connect(qApp, &QGuiApplication::lastWindowClosed, &instance, [&instance, &open] {
            open = false;
            instance.close();
        });
        window.show();
        if (opened) {
            opened(window);
        }
        // Files given to the program ("Open with", a file dropped on its icon) are opened as if
        // chosen, once the window is up. The list the last window left is offered after them:
        // they are what the user asks for now, and that list is not lost meanwhile.
        QTimer::singleShot(0, &window, [&window, paths] {
            if (!paths.isEmpty()) {
                window._open_videos(paths);
            }
            window._offer_kept_list();
        });
        status = QApplication::exec();
        open = false;
        instance.close();
    }
    return status;
}

}  // namespace steadix
