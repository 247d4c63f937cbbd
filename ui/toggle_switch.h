#pragma once
#include <QAbstractButton>
namespace steadix {
class ToggleSwitch : public QAbstractButton {
  protected:
    void paintEvent(QPaintEvent*) override {}

  public:
    Q_OBJECT
  public:
    explicit ToggleSwitch(const QString& text, QWidget* parent = nullptr);
};
}  // namespace steadix
