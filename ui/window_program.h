#pragma once

#include <QStringList>
#include <functional>

#include "steadix_app.h"

namespace steadix {

// What the program does between its start and its end, for main and for a test's stand-in that
// gives the window parts of its own and looks at it: hands `arguments` (the paths it was given)
// to this user's running window and ends; else opens the window, lists them, and takes what
// later starts hand over until it closes. `opened` sees the window once it is shown. Returns
// the exit status.
int run_window_program(const QStringList& arguments, AppDeps deps = {},
                       const std::function<void(SteadixApp&)>& opened = {});

}  // namespace steadix
