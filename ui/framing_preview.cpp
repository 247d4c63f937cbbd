#include "framing_preview.h"

#include <QPainter>
#include <algorithm>

#include "palette.h"

namespace steadix {

using namespace Qt::StringLiterals;

QImage preview_image(const PreviewFrame& frame) {
    if (frame.width <= 0 || frame.height <= 0 ||
        frame.rgb.size() != qsizetype{frame.width} * frame.height * 3) {
        return {};
    }
    // The bytes belong to the frame: copy, so the image outlives it.
    return QImage(reinterpret_cast<const uchar*>(frame.rgb.constData()), frame.width, frame.height,
                  frame.width * 3, QImage::Format_RGB888)
        .copy();
}

QString framing_caption(int width, int height) {
    return u"Hasil %1\u00D7%2"_s.arg(width).arg(height);
}

FramingPreview::FramingPreview(QWidget* parent) : QWidget(parent) {
    setObjectName(u"framing_preview"_s);
    setFixedSize(WIDTH, HEIGHT);
    setAccessibleName(u"Pratinjau bingkai hasil"_s);
    // Transparent outside what it paints: the band it sits on shows through.
    setAttribute(Qt::WA_TranslucentBackground);
}

void FramingPreview::set_picture_height(int height) {
    // Below a useful size nothing is drawn: the band is taken by other lines.
    picture_h_ = height >= MIN_PICTURE_H ? height : 0;
    picture_w_ = picture_h_ * 16 / 9;
    setFixedSize(picture_w_ + CAPTION_GAP + CAPTION_W, std::max(0, height));
    update();
}

void FramingPreview::set_output(int output_w, int output_h) {
    output_w_ = output_w;
    output_h_ = output_h;
    caption_ = framing_caption(output_w, output_h);
}

void FramingPreview::show_pending(int output_w, int output_h) {
    state_ = State::Pending;
    image_ = QImage();
    set_output(output_w, output_h);
    setAccessibleDescription(caption_ + u", pratinjau sedang dibuat"_s);
    update();
}

void FramingPreview::show_picture(const QImage& image, int output_w, int output_h) {
    if (image.isNull()) {
        clear();
        return;
    }
    state_ = State::Picture;
    image_ = image;
    set_output(output_w, output_h);
    setAccessibleDescription(caption_);
    update();
}

void FramingPreview::clear() {
    state_ = State::Empty;
    image_ = QImage();
    output_w_ = 0;
    output_h_ = 0;
    caption_.clear();
    setAccessibleDescription({});
    update();
}

QRect FramingPreview::picture_rect() const {
    if (output_w_ <= 0 || output_h_ <= 0) {
        return QRect(0, 0, picture_w_, picture_h_);
    }
    const QSize fitted =
        QSize(output_w_, output_h_).scaled(picture_w_, picture_h_, Qt::KeepAspectRatio);
    return QRect((picture_w_ - fitted.width()) / 2, (picture_h_ - fitted.height()) / 2,
                 fitted.width(), fitted.height());
}

void FramingPreview::paintEvent(QPaintEvent*) {
    if (state_ == State::Empty || picture_h_ == 0) {
        return;
    }
    QPainter painter(this);
    const QRect place = picture_rect();
    if (state_ == State::Picture) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(place, image_);
    } else {
        // The output's shape, dark, with a thin outline: the picture will appear right here.
        painter.fillRect(place, QColor(colour(PANEL)));
        painter.setPen(QColor(colour(PANEL_LINE)));
        painter.drawRect(place.adjusted(0, 0, -1, -1));
    }
    painter.setPen(QColor(colour(TEXT_DIM)));
    painter.setFont(ui_font(picture_h_ >= PICTURE_H ? 10 : 8));
    const QRect caption_place(picture_w_ + CAPTION_GAP, 0, CAPTION_W, height());
    QString text = caption_;
    if (state_ == State::Pending) {
        text += u"\nMembuat pratinjau\u2026"_s;
    }
    painter.drawText(caption_place, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, text);
}

}  // namespace steadix
