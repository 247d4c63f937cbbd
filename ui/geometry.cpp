#include "geometry.h"

#include <algorithm>
#include <cmath>

namespace steadix {

namespace {
int round_half_even(double value) {
    // nearbyint follows the current rounding mode, which is to-nearest-even by default.
    return static_cast<int>(std::nearbyint(value));
}
}  // namespace

QSize physical_size(QSize logical, double factor) {
    return {round_half_even(logical.width() * factor), round_half_even(logical.height() * factor)};
}

QPoint centred_in(QPoint origin, QSize outer, QSize inner) {
    // Integer halves rounded down, as the free space can be odd.
    const auto half = [](int free_space) { return std::max(0, free_space) / 2; };
    return {origin.x() + half(outer.width() - inner.width()),
            origin.y() + half(outer.height() - inner.height())};
}

QPoint window_position(QRect available, double factor, QMargins frame, QSize logical_window) {
    const QSize framed = physical_size(logical_window, factor).grownBy(frame);
    return centred_in(available.topLeft(), available.size(), framed);
}

QPoint to_physical(QPoint logical, QPoint screen_origin, double factor) {
    const QPoint offset = logical - screen_origin;
    return screen_origin + QPoint(static_cast<int>(std::lround(offset.x() * factor)),
                                  static_cast<int>(std::lround(offset.y() * factor)));
}

QPoint to_logical(QPoint physical, QPoint screen_origin, double factor) {
    // Qt rounds logical times factor to the nearest pixel, halves up, so the first logical point
    // at or past `offset` is the first whose product reaches half a pixel before it. The small
    // allowance keeps an exact quotient from rounding up to the next point.
    const auto up = [factor](int offset) {
        return static_cast<int>(std::ceil((offset - 0.5) / factor - 1e-9));
    };
    const QPoint offset = physical - screen_origin;
    return screen_origin + QPoint(up(offset.x()), up(offset.y()));
}

}  // namespace steadix
