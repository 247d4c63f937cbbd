#include "popup_geometry.h"

#include <algorithm>
#include <cstdint>

#include "geometry.h"

namespace steadix {

namespace {

// Room left around the image: the side margins plus a little for the label's frame, and the
// two text lines and the button above and below it.
constexpr int IMAGE_EXTRA_W = 2 * POPUP_PAD + 8;
constexpr int DIALOG_EXTRA_W = 2 * POPUP_PAD + 16;
constexpr int EXTRA_H = 100;

constexpr int MIN_IMAGE_W = 100;
constexpr int MIN_IMAGE_H = 140;

// A scale factor kept as an exact fraction, so that an image scaled to fill its space gets the
// space's size exactly instead of one pixel less from floating-point error.
struct Ratio {
    std::int64_t num;
    std::int64_t den;
};

bool less(Ratio a, Ratio b) {
    return a.num * b.den < b.num * a.den;
}

int scaled(int length, Ratio r) {
    return static_cast<int>(std::int64_t{length} * r.num / r.den);
}

}  // namespace

QSize popup_limits(QSize fixed_logical) {
    // Integer part of 88 %, done in integers: 0.88 is not exact in binary.
    return {std::max(240, fixed_logical.width() * 88 / 100),
            std::max(280, fixed_logical.height() * 88 / 100)};
}

PopupImageLayout popup_image_layout(QSize image_px, QSize limits) {
    const int space_w = limits.width() - IMAGE_EXTRA_W;
    const int space_h = limits.height() - EXTRA_H;
    // Never enlarge: a small image keeps its size, apart from the minimums below.
    Ratio scale{1, 1};
    const Ratio by_width{space_w, image_px.width()};
    const Ratio by_height{space_h, image_px.height()};
    if (less(by_width, scale)) {
        scale = by_width;
    }
    if (less(by_height, scale)) {
        scale = by_height;
    }
    // The minimums apply to each side alone, so a very narrow or small image is stretched.
    const QSize image(std::max(MIN_IMAGE_W, scaled(image_px.width(), scale)),
                      std::max(MIN_IMAGE_H, scaled(image_px.height(), scale)));
    const QSize dialog(std::min(limits.width(), image.width() + DIALOG_EXTRA_W),
                       std::min(limits.height(), image.height() + EXTRA_H));
    return {image, dialog};
}

QSize popup_missing_size(QSize limits) {
    return {std::min(limits.width(), 300), std::min(limits.height(), 160)};
}

QSize popup_failed_size(QSize limits) {
    return {std::min(limits.width(), 300), std::min(limits.height(), 180)};
}

QPoint popup_position(QPoint client_origin, QSize client_size, QSize dialog, double factor) {
    return centred_in(client_origin, client_size, physical_size(dialog, factor));
}

}  // namespace steadix
