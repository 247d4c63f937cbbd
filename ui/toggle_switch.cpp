#include "toggle_switch.h"

#include <QPainter>
#include <QPainterPath>

namespace steadix {

ToggleSwitch::ToggleSwitch(const QString& text, QWidget* parent) : QAbstractButton(parent) {
    setText(text);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ToggleSwitch::set_colours(QColor track_on, QColor knob_on, QColor track_off, QColor knob_off,
                               QColor text) {
    track_on_ = track_on;
    knob_on_ = knob_on;
    track_off_ = track_off;
    knob_off_ = knob_off;
    text_ = text;
    update();
}

QSize ToggleSwitch::sizeHint() const {
    const QFontMetrics metrics(font());
    return {TRACK_W + GAP + metrics.horizontalAdvance(text()) + 2,
            std::max(TRACK_H + 4, metrics.height())};
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Disabled while an export runs: faded, so it does not look as if it could be switched.
    if (!isEnabled()) {
        painter.setOpacity(0.45);
    }
    const QRectF track(1, (height() - TRACK_H) / 2.0, TRACK_W, TRACK_H);
    const bool on = isChecked();
    QPainterPath track_path;
    track_path.addRoundedRect(track, TRACK_H / 2.0, TRACK_H / 2.0);
    painter.fillPath(track_path, on ? track_on_ : track_off_);

    const double knob_d = TRACK_H - 6;
    const double knob_x = on ? track.right() - 3 - knob_d : track.left() + 3;
    painter.setPen(Qt::NoPen);
    painter.setBrush(on ? knob_on_ : knob_off_);
    painter.drawEllipse(QRectF(knob_x, track.top() + 3, knob_d, knob_d));

    painter.setOpacity(1.0);
    painter.setPen(isEnabled() ? text_ : text_.darker(150));
    painter.setFont(font());
    const QRect text_rect(TRACK_W + GAP, 0, width() - TRACK_W - GAP, height());
    painter.drawText(text_rect, Qt::AlignLeft | Qt::AlignVCenter, text());

    // The keyboard's place: a ring round switch and label, light on the dark window and apart
    // from the yellow track.
    if (hasFocus()) {
        painter.setPen(QPen(text_, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 4, 4);
    }
}

}  // namespace steadix
