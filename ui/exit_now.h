#pragma once

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "child_process.h"

namespace steadix {

// Ends the process at once with `status`: a conversion worker or the update check may still be
// running on a detached thread, so neither waits for them nor runs static destructors they
// might still use. std::_Exit exists in every runtime we build with (MinGW's has no
// std::quick_exit), but it skips stdio's flush, so that is done here first.
[[noreturn]] inline void exit_now(int status) {
    end_child_starts();
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace steadix
