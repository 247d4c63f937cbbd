#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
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

// Where the main window's frame goes (its top-left corner): centred in the screen's available
// area (the screen less its task bars), the title bar and borders counted; a frame that does not
// fit starts at the area's top or left edge, so the title bar stays reachable. `available` and
// `frame` are in physical pixels, `frame` being what the title bar and borders add on each side.
QPoint window_position(QRect available, double factor, QMargins frame,
                       QSize logical_window = QSize(WINDOW_W, WINDOW_H));

// Qt keeps a screen's top-left corner at its physical position and scales only what lies
// within it, so a point converts relative to the corner of the screen it is on.
QPoint to_physical(QPoint logical, QPoint screen_origin, double factor);
// The first logical point that Qt puts at `physical` or right of and below it: a window placed
// there never reaches above or left of that point, and no further past it than needed.
QPoint to_logical(QPoint physical, QPoint screen_origin, double factor);

}  // namespace steadix
