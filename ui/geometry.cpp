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

QPoint window_position(QSize screen, double factor, QSize logical_window) {
    return centred_in(QPoint(0, 0), screen, physical_size(logical_window, factor));
}

}  // namespace steadix
