#include "qris_popup.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "geometry.h"
#include "lanczos.h"
#include "palette.h"
#include "popup_geometry.h"
#include "theme.h"

namespace steadix {

namespace {

constexpr int RAISE_DELAY_MS = 50;

// Used together whenever the main window's size or scaling cannot be trusted.
constexpr QSize DEFAULT_FIXED(WINDOW_W, WINDOW_H);
constexpr double DEFAULT_FACTOR = 1.0;

// Puts `widget` centred in a row of its own with the given margins.
void add_centred(QVBoxLayout* column, QWidget* widget, int h, int top, int bottom) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(h, top, h, bottom);
    row->setSpacing(0);
    row->addWidget(widget, 0, Qt::AlignHCenter);
    column->addLayout(row);
}

}  // namespace

QrisPopup::QrisPopup(QWidget* master, const QString& image_path, QSize fixed_logical,
                     QrisImageCache* cache)
    : QDialog(master, Qt::Dialog) {
    setObjectName(QStringLiteral("qris_popup"));
    setWindowTitle(QStringLiteral("Sawer"));
    setAttribute(Qt::WA_DeleteOnClose);
    // Keeps input away from the main window; the caller opens it with show(), not exec(), so
    // the main window's timers and a running conversion's messages carry on behind it.
    setWindowModality(Qt::ApplicationModal);
    style_root(this);

    double factor = master != nullptr ? master->devicePixelRatioF() : DEFAULT_FACTOR;
    if (!std::isfinite(factor)) {
        factor = DEFAULT_FACTOR;
        fixed_logical = DEFAULT_FIXED;
    } else if (!(factor > 0.0)) {
        factor = DEFAULT_FACTOR;
    }
    if (fixed_logical.width() <= 0 || fixed_logical.height() <= 0) {
        fixed_logical = DEFAULT_FIXED;
        factor = DEFAULT_FACTOR;
    }
    const QSize limits = popup_limits(fixed_logical);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* title = make_label(QStringLiteral("Sawer Uang Kopi"), "accent", 14, true, this);
    title->setObjectName(QStringLiteral("qris_title"));
    title->setAlignment(Qt::AlignCenter);
    add_centred(column, title, 0, 10, 2);

    auto* subtitle =
        make_label(QStringLiteral("Seikhlasnya \u2014 terima kasih"), "dim", 10, false, this);
    subtitle->setObjectName(QStringLiteral("qris_subtitle"));
    subtitle->setAlignment(Qt::AlignCenter);
    add_centred(column, subtitle, 0, 0, 6);

    _image_label = new QLabel(this);
    _image_label->setAccessibleName(QStringLiteral("Kode QR QRIS untuk memberi tip"));
    _image_label->setObjectName(QStringLiteral("qris_image"));
    _image_label->setAlignment(Qt::AlignCenter);
    add_centred(column, _image_label, POPUP_PAD, 0, 6);

    auto* close_btn = new QPushButton(QStringLiteral("Tutup"), this);
    close_btn->setProperty("role", QStringLiteral("accent"));
    close_btn->setFont(ui_font(12, true));
    close_btn->setCursor(Qt::PointingHandCursor);
    close_btn->setObjectName(QStringLiteral("qris_close"));
    close_btn->setFixedSize(100, 30);
    connect(close_btn, &QPushButton::clicked, this, &QWidget::close);
    add_centred(column, close_btn, 0, 0, 10);
    // Any height left over stays below the button, as the widgets are stacked from the top.
    column->addStretch(1);

    const QSize dialog = _load_image(image_path, limits, cache);
    _place_over(master, dialog, factor);
    setFixedSize(dialog);

    QTimer::singleShot(RAISE_DELAY_MS, this, [this] {
        raise();
        activateWindow();
    });
}

QSize QrisPopup::_load_image(const QString& image_path, QSize limits, QrisImageCache* cache) {
    // A folder of that name is as good as no file: there is nothing to read.
    if (!QFileInfo(image_path).isFile()) {
        _show_message(QStringLiteral("File QRIS tidak ditemukan\nassets/qris.png"));
        return popup_missing_size(limits);
    }
    const bool cached = cache != nullptr && !cache->resized.isNull();
    const QSize source_size = cached ? cache->source : QSize();
    PopupImageLayout layout;
    if (cached) {
        layout = popup_image_layout(source_size, limits);
        _qris_img = cache->resized;
    } else {
        QImageReader reader(image_path);
        const QImage source = reader.read();
        if (source.isNull() || source.width() < 1 || source.height() < 1) {
            _show_message(QStringLiteral("Gagal muat QRIS:\n%1").arg(reader.errorString()));
            return popup_failed_size(limits);
        }
        layout = popup_image_layout(source.size(), limits);
        _qris_img = lanczos_resize(source, layout.image);
        if (_qris_img.isNull()) {
            _show_message(QStringLiteral("Gagal muat QRIS:\n%1")
                              .arg(QStringLiteral("the image could not be resized")));
            return popup_failed_size(limits);
        }
        if (cache != nullptr) {
            *cache = {source.size(), _qris_img};
        }
    }
    // One image pixel per logical unit: the target size is given in logical units, and the
    // toolkit scales it for the display like every other widget.
    QPixmap pixmap = QPixmap::fromImage(_qris_img);
    pixmap.setDevicePixelRatio(1.0);
    _image_label->setPixmap(pixmap);
    _image_label->setFixedSize(layout.image);
    return layout.dialog;
}

void QrisPopup::_show_message(const QString& text) {
    _image_label->setText(text);
    _image_label->setWordWrap(true);
    _image_label->setProperty("tone", QStringLiteral("danger"));
    restyle(_image_label);
}

void QrisPopup::_place_over(QWidget* master, QSize dialog, double factor) {
    if (master == nullptr) {
        resize(dialog);
        return;
    }
    // Worked out in physical pixels over the main window's client area, as the main window's
    // own position is; Qt takes positions in logical units.
    const QPoint origin_logical = master->mapToGlobal(QPoint(0, 0));
    const QPoint origin(static_cast<int>(std::lround(origin_logical.x() * factor)),
                        static_cast<int>(std::lround(origin_logical.y() * factor)));
    const QSize client = physical_size(master->size(), factor);
    const QPoint physical = popup_position(origin, client, dialog, factor);
    setGeometry(QRect(
        QPoint(static_cast<int>(physical.x() / factor), static_cast<int>(physical.y() / factor)),
        dialog));
}

}  // namespace steadix
