#pragma once

#include <functional>
#include <system_error>
#include <thread>

namespace steadix {

// A background thread that never holds the program open. Should the system refuse a thread,
// the work runs here instead: slower for the window, but nothing is lost.
inline void run_detached(const std::function<void()>& work) {
    try {
        std::thread(work).detach();
    } catch (const std::system_error&) {
        work();
    }
}

}  // namespace steadix
