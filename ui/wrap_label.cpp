#include "wrap_label.h"

#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>
#include <cmath>

#include "theme.h"

namespace steadix {

namespace {

// Lays the text out in lines of at most `width`; returns the height used.
int lay_out(QTextLayout& layout, qreal width) {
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

// Wider than any text we show; a line needs a width before it can be measured.
constexpr qreal UNBOUNDED_WIDTH = 1e6;

// The width the text takes on one line, as the layout itself measures it.
qreal natural_width(const QString& text, const QFont& font) {
    QTextLayout layout(text, font);
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal widest = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(UNBOUNDED_WIDTH);
        widest = std::max(widest, line.naturalTextWidth());
    }
    layout.endLayout();
    return widest;
}

}  // namespace

WrapLabel::WrapLabel(int wrap_width, QWidget* parent) : QWidget(parent), wrap_width_(wrap_width) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setMaximumWidth(wrap_width);
}

void WrapLabel::set_clickable(bool clickable) {
    clickable_ = clickable;
    setCursor(clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setFocusPolicy(clickable ? Qt::StrongFocus : Qt::NoFocus);
    setProperty("link", clickable);
}

void WrapLabel::mousePressEvent(QMouseEvent* event) {
    if (clickable_ && event->button() == Qt::LeftButton) {
        emit clicked();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void WrapLabel::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (clickable_ && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
        emit clicked();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void WrapLabel::setText(const QString& text) {
    if (text == text_) {
        return;
    }
    text_ = text;
    updateGeometry();
    update();
}

QColor WrapLabel::colour() const {
    return palette().color(QPalette::WindowText);
}

int WrapLabel::heightForWidth(int width) const {
    QTextLayout layout(text_.isEmpty() ? QStringLiteral(" ") : text_, font());
    return lay_out(layout, std::max(1, std::min(width, wrap_width_)));
}

QSize WrapLabel::sizeHint() const {
    const int natural = static_cast<int>(std::ceil(natural_width(text_, font())));
    const int width = std::min(natural, wrap_width_);
    return {width, heightForWidth(width)};
}

QSize WrapLabel::minimumSizeHint() const {
    return {0, QFontMetrics(font()).height()};
}

void WrapLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(colour());
    // A link reads as one: underlined, in the same metrics the size was measured with.
    QFont shown = font();
    shown.setUnderline(clickable_);
    QTextLayout layout(text_, shown);
    lay_out(layout, std::min(width(), wrap_width_));
    layout.draw(&painter, QPointF(0, 0));
    if (hasFocus()) {
        paint_focus_ring(painter, rect());
    }
}

void WrapLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
    }
    QWidget::changeEvent(event);
}

}  // namespace steadix
