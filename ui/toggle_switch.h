#pragma once

#include <QAbstractButton>
#include <QColor>

namespace steadix {

// An on/off switch with its label to the right: a rounded track with a round knob.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
  public:
    explicit ToggleSwitch(const QString& text, QWidget* parent = nullptr);

    void set_colours(QColor track_on, QColor knob_on, QColor track_off, QColor knob_off,
                     QColor text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    static constexpr int TRACK_W = 36;
    static constexpr int TRACK_H = 18;
    static constexpr int GAP = 8;

    QColor track_on_;
    QColor knob_on_;
    QColor track_off_;
    QColor knob_off_;
    QColor text_;
};

}  // namespace steadix
