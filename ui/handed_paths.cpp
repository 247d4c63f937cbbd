#include "handed_paths.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <utility>

namespace steadix {

namespace {

// After coming to the front: whether the system let the window have the focus. Paths handed
// over while the window is busy are looked at again this often.
constexpr int FORWARD_CHECK_MS = 500;
constexpr int HANDED_RETRY_MS = 250;

}  // namespace

void come_forward(QWidget* window) {
    window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    window->raise();
    window->activateWindow();
    // Where the system keeps the focus with the program in front (Windows may, most Wayland
    // desktops do), the window at least asks to be looked at.
    QTimer::singleShot(FORWARD_CHECK_MS, window, [window] {
        if (!window->isActiveWindow()) {
            QApplication::alert(window);
        }
    });
}

HandedPaths::HandedPaths(QObject* context, std::function<bool()> busy,
                         std::function<void(const QStringList&)> list)
    : context_(context), busy_(std::move(busy)), list_(std::move(list)) {}

void HandedPaths::add(const QStringList& paths) {
    paths_ << paths;
    QTimer::singleShot(0, context_, [this] { look(); });
}

void HandedPaths::look() {
    if (paths_.isEmpty() || waiting_) {
        return;
    }
    // Not while the window reads, converts or asks something.
    if (busy_() || QApplication::activeModalWidget() != nullptr) {
        waiting_ = true;
        QTimer::singleShot(HANDED_RETRY_MS, context_, [this] {
            waiting_ = false;
            look();
        });
        return;
    }
    list_(std::exchange(paths_, {}));
}

}  // namespace steadix
