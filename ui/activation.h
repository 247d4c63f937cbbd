#pragma once

#include <QObject>
#include <functional>

class QWidget;

namespace steadix {

// Makes any widget (a label that shows a result) act like a button without changing its class:
// reachable with Tab, a hand cursor, and `action` on a left click or on Enter, Return or Space
// while it has the focus. The helper lives as long as the widget.
class Activation : public QObject {
    Q_OBJECT
  public:
    static Activation* attach(QWidget* widget, std::function<void()> action);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    Activation(QWidget* widget, std::function<void()> action);
    std::function<void()> action_;
};

}  // namespace steadix
