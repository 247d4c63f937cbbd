#pragma once

// An export as a user who looks elsewhere sees it: how far it is in the window's title and on
// the taskbar button's or the launcher's bar, and a word when it has ended.
#include <QString>
#include <functional>
#include <optional>

#include "desktop_notifier.h"
#include "desktop_progress.h"

class QWidget;

namespace steadix {

// The window's title while no export runs: the program's name and version.
QString normal_title();

class OutsideProgress {
  public:
    explicit OutsideProgress(QWidget* window);

    // How far the export is, 0..1; none: no export, the normal title and no bar.
    void show(std::optional<double> fraction);
    // The bar shows a failure until the user has read why; the title is the normal one.
    void fail();
    // A window the user is not looking at asks to be looked at and says `title` and `body`.
    void tell_ended(const QString& title, const QString& body);

    // The same for the taskbar or launcher of a desktop main connects (0..1; negative: none),
    // and for its notifications.
    std::function<void(double)> on_progress;
    std::function<void(const QString&, const QString&)> on_notify;

  private:
    QWidget* window_;
    DesktopProgress bar_;
    DesktopNotifier notifier_;
};

}  // namespace steadix
