#pragma once

#include <QMargins>

class QWidget;

namespace steadix {

// What a title bar and borders add on each side, in logical units, until the system has told a
// window its own: Windows 10 and 11 at 100 % (the side and bottom borders include their invisible
// resize margins). Only a first guess; the real frame replaces it once the window is shown.
inline constexpr QMargins ESTIMATED_FRAME{8, 31, 8, 8};

// Puts a top-level window where window_position() says on the screen it is on: at once, with its
// frame estimated, and once more when the system reports the real frame after it is first shown.
// Call it with the window at its final size.
void place_on_screen(QWidget* window);

}  // namespace steadix
