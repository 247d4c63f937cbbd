#include "wrap_label.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>
#include <cmath>

namespace steadix {

namespace {

// Lays the text out in lines of at most `width`; returns the height used.
int lay_out(QTextLayout& layout, int width) {
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    double y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return static_cast<int>(std::ceil(y));
}

}  // namespace

WrapLabel::WrapLabel(int wrap_width, QWidget* parent)
    : QWidget(parent), wrap_width_(wrap_width), colour_(Qt::white) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setMaximumWidth(wrap_width);
}

void WrapLabel::setText(const QString& text) {
    if (text == text_) {
        return;
    }
    text_ = text;
    updateGeometry();
    update();
}

void WrapLabel::set_colour(const QColor& colour) {
    colour_ = colour;
    update();
}

int WrapLabel::heightForWidth(int width) const {
    QTextLayout layout(text_.isEmpty() ? QStringLiteral(" ") : text_, font());
    return lay_out(layout, std::max(1, std::min(width, wrap_width_)));
}

QSize WrapLabel::sizeHint() const {
    const int natural = QFontMetrics(font()).horizontalAdvance(text_) + 1;
    const int width = std::min(natural, wrap_width_);
    return {width, heightForWidth(width)};
}

QSize WrapLabel::minimumSizeHint() const {
    return {0, QFontMetrics(font()).height()};
}

void WrapLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(colour_);
    QTextLayout layout(text_, font());
    lay_out(layout, std::min(width(), wrap_width_));
    layout.draw(&painter, QPointF(0, 0));
}

void WrapLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
    }
    QWidget::changeEvent(event);
}

}  // namespace steadix
