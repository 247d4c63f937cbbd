// Draws the program's icon at one size from a few vector shapes: a dark rounded square (the
// window's background) holding a play triangle over a flat bar, for a video that leaves at a
// steady rate, in the window's accent yellow. Usage: steadix_make_icon SIZE OUT.png
//
// The shapes are laid out on a 16-unit grid and each edge that runs straight across is put on a
// whole pixel at every size, so the 16 px icon stays sharp rather than a blur of half pixels.
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

const QColor BACKGROUND(0x14, 0x14, 0x14);  // the window's panels
const QColor EDGE(0x3A, 0x3A, 0x3A);        // lifts the square off a dark task bar
const QColor ACCENT(0xFF, 0xD4, 0x00);      // the window's accent

QImage draw(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);

    const double unit = size / 16.0;
    // A grid position in pixels, on a whole pixel.
    const auto px = [unit](double units) { return std::round(units * unit); };

    // The square, with a one-pixel edge (thicker when large) drawn as the ring between two
    // rounded rectangles.
    const double inset = px(0.25);
    const QRectF outer(inset, inset, size - 2 * inset, size - 2 * inset);
    const double radius = 3.5 * unit;
    const double edge = std::max(1.0, std::round(size / 64.0));
    painter.setBrush(EDGE);
    painter.drawRoundedRect(outer, radius, radius);
    painter.setBrush(BACKGROUND);
    painter.drawRoundedRect(outer.adjusted(edge, edge, -edge, -edge), radius - edge, radius - edge);

    // The play triangle: its upright left side on a pixel edge, its tip at the right.
    painter.setBrush(ACCENT);
    const double left = px(5.0);
    const double top = px(2.75);
    const double bottom = px(10.25);
    const double tip = px(12.0);
    QPainterPath triangle;
    triangle.moveTo(left, top);
    triangle.lineTo(tip, (top + bottom) / 2);
    triangle.lineTo(left, bottom);
    triangle.closeSubpath();
    painter.drawPath(triangle);

    // The flat bar: a steady rate. At least two pixels thick, so it reads at 16 px.
    const double bar_top = px(11.75);
    const double bar_bottom = std::max(bar_top + 2, px(13.5));
    const QRectF bar(QPointF(px(3.5), bar_top), QPointF(px(12.5), bar_bottom));
    const double round_end = std::min(bar.height() / 2, unit * 0.5);
    painter.drawRoundedRect(bar, round_end, round_end);
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: steadix_make_icon SIZE OUT.png\n", stderr);
        return 2;
    }
    bool ok = false;
    const int size = QString::fromLocal8Bit(argv[1]).toInt(&ok);
    if (!ok || size < 16 || size > 1024) {
        std::fputs("steadix_make_icon: SIZE is 16 to 1024\n", stderr);
        return 2;
    }
    // Drawing into an image and writing a PNG need no application object.
    if (!draw(size).save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "steadix_make_icon: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
