#pragma once

#include <QPoint>
#include <QSize>

namespace steadix {

// Logical size times the display factor, each side rounded to nearest with halves to even.
QSize physical_size(QSize logical, double factor);

// Top-left corner that centres `inner` over the area at `origin` of size `outer`, never left of
// or above the area's own corner (all in physical pixels).
QPoint centred_in(QPoint origin, QSize outer, QSize inner);

// Where the main window goes on a screen of the given physical size.
QPoint window_position(QSize screen, double factor, QSize logical_window = QSize(420, 520));

}  // namespace steadix
