#include "window_placement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cmath>

#include "geometry.h"

namespace steadix {

namespace {

QMargins scaled(QMargins logical, double factor) {
    const auto scale = [factor](int side) { return static_cast<int>(std::lround(side * factor)); };
    return {scale(logical.left()), scale(logical.top()), scale(logical.right()),
            scale(logical.bottom())};
}

void move_with_frame(QWidget* window, QMargins logical_frame) {
    QScreen* screen = window->screen();
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen == nullptr) {
        return;
    }
    double factor = screen->devicePixelRatio();
    if (!(factor > 0.0)) {
        factor = 1.0;
    }
    const QPoint origin = screen->geometry().topLeft();
    const QRect area = screen->availableGeometry();
    const QRect physical_area(to_physical(area.topLeft(), origin, factor),
                              physical_size(area.size(), factor));
    const QPoint corner =
        window_position(physical_area, factor, scaled(logical_frame, factor), window->size());
    // A top-level widget's position is that of its frame.
    window->move(to_logical(corner, origin, factor));
}

// The frame the system reports for a shown window; none before it has a native window.
QMargins reported_frame(const QWidget* window) {
    const QWindow* handle = window->windowHandle();
    return handle != nullptr ? handle->frameMargins() : QMargins();
}

// Watches a window until the system has reported its frame, then places it once more with it.
// On Windows the frame is known when the window is shown, before it appears; an X11 window
// manager tells it a moment later, after it has framed the window.
class FrameWatch : public QObject {
  public:
    explicit FrameWatch(QWidget* window) : QObject(window), window_(window) {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_) {
            switch (event->type()) {
                case QEvent::Show:
                    check();
                    // Some systems report the frame only after the show has been handled.
                    QTimer::singleShot(0, this, &FrameWatch::check);
                    break;
                case QEvent::Move:
                case QEvent::Resize:
                case QEvent::WindowActivate:
                    check();
                    break;
                default:
                    break;
            }
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    void check() {
        if (done_ || window_ == nullptr || !window_->isVisible()) {
            return;
        }
        const QMargins frame = reported_frame(window_);
        if (frame.isNull()) {
            return;  // not reported yet, or a window without a frame: the estimate stays
        }
        done_ = true;
        window_->removeEventFilter(this);
        if (frame != ESTIMATED_FRAME) {
            move_with_frame(window_, frame);
        }
        deleteLater();
    }

    QPointer<QWidget> window_;
    bool done_ = false;
};

}  // namespace

void place_on_screen(QWidget* window) {
    move_with_frame(window, ESTIMATED_FRAME);
    new FrameWatch(window);
}

}  // namespace steadix
