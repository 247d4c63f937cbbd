#pragma once

#include <QPoint>
#include <QSize>

namespace steadix {

// Inner margin of the tip dialog, in logical units.
inline constexpr int POPUP_PAD = 10;

// Largest dialog allowed over a main window of the given fixed logical size: 88 % of it, but
// never below 240 x 280 so the texts and the button still fit.
QSize popup_limits(QSize fixed_logical);

// What the dialog shows for a loaded image: the image's logical size and the dialog's size.
struct PopupImageLayout {
    QSize image;
    QSize dialog;
};

// `image_px` must have both sides above zero; the caller treats any other size as a load failure.
PopupImageLayout popup_image_layout(QSize image_px, QSize limits);

// Dialog sizes when the image file is missing, and when it exists but does not load.
QSize popup_missing_size(QSize limits);
QSize popup_failed_size(QSize limits);

// Physical top-left corner of a dialog of logical size `dialog` over the main window's client
// area (physical origin and size), centred and never left of or above the area.
QPoint popup_position(QPoint client_origin, QSize client_size, QSize dialog, double factor);

}  // namespace steadix
