#include "activation.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

namespace steadix {

Activation::Activation(QWidget* widget, std::function<void()> action)
    : QObject(widget), action_(std::move(action)) {}

Activation* Activation::attach(QWidget* widget, std::function<void()> action) {
    auto* activation = new Activation(widget, std::move(action));
    widget->setFocusPolicy(Qt::StrongFocus);
    widget->setCursor(Qt::PointingHandCursor);
    widget->installEventFilter(activation);
    return activation;
}

bool Activation::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        auto* widget = static_cast<QWidget*>(watched);
        if (mouse->button() == Qt::LeftButton &&
            widget->rect().contains(mouse->position().toPoint())) {
            action_();
            return true;
        }
    } else if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
            action_();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace steadix
