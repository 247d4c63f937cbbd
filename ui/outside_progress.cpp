#include "outside_progress.h"

#include <QApplication>
#include <QWidget>
#include <algorithm>

#include "steadix_app.h"

using namespace Qt::StringLiterals;

namespace steadix {

QString normal_title() {
    return u"%1  v%2"_s.arg(QString::fromUtf16(APP_NAME), APP_VERSION());
}

OutsideProgress::OutsideProgress(QWidget* window)
    : window_(window), bar_(window), notifier_(window) {}

void OutsideProgress::show(std::optional<double> fraction) {
    if (!fraction) {
        window_->setWindowTitle(normal_title());
        bar_.clear();
        if (on_progress) {
            on_progress(-1.0);
        }
        return;
    }
    const double clamped = std::clamp(*fraction, 0.0, 1.0);
    const int percent = static_cast<int>(clamped * 100);
    window_->setWindowTitle(u"%1% \u00B7 %2"_s.arg(percent).arg(QString::fromUtf16(APP_NAME)));
    bar_.set(*fraction);
    if (on_progress) {
        on_progress(clamped);
    }
}

void OutsideProgress::fail() {
    bar_.fail();
    window_->setWindowTitle(normal_title());
}

void OutsideProgress::tell_ended(const QString& title, const QString& body) {
    if (window_->isActiveWindow()) {
        return;
    }
    QApplication::alert(window_);
    notifier_.notify(title, body);
    if (on_notify) {
        on_notify(title, body);
    }
}

}  // namespace steadix
