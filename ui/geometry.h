#pragma once

#include <QPoint>
#include <QSize>

namespace steadix {

// The main window's fixed size in logical units, written once.
inline constexpr int WINDOW_W = 420;
inline constexpr int WINDOW_H = 520;

// Logical size times the display factor, each side rounded to nearest with halves to even.
QSize physical_size(QSize logical, double factor);

// Top-left corner that centres `inner` over the area at `origin` of size `outer`, never left of
// or above the area's own corner (all in physical pixels).
QPoint centred_in(QPoint origin, QSize outer, QSize inner);

// Where the main window goes on a screen of the given physical size.
QPoint window_position(QSize screen, double factor,
                       QSize logical_window = QSize(WINDOW_W, WINDOW_H));

}  // namespace steadix
