#pragma once

#include <QIcon>

namespace steadix {

// The program's icon, built into the program at each size it is drawn at (scripts/make_icon),
// so the title bar and the task bar get a drawn picture rather than a scaled one.
QIcon app_icon();

}  // namespace steadix
