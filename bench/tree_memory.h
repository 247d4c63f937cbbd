#pragma once

// The peak resident memory of this process and every process below it, taken together: what an
// export costs the machine, children included (getrusage gives only the largest child). Linux
// only; elsewhere it reads 0.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <thread>
#include <vector>

#ifdef __linux__
#include <dirent.h>
#include <unistd.h>
#endif

namespace steadix::bench {

// Sums the resident pages of this process and its descendants now, in kB.
inline long long tree_rss_kb() {
#ifndef __linux__
    return 0;
#else
    std::map<long, std::vector<long> > children;
    std::map<long, long long> rss_pages;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        return 0;
    }
    while (const dirent* entry = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0') {
            continue;
        }
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
        std::FILE* file = std::fopen(path, "r");
        if (file == nullptr) {
            continue;  // gone meanwhile
        }
        char text[1024];
        const std::size_t got = std::fread(text, 1, sizeof text - 1, file);
        std::fclose(file);
        text[got] = '\0';
        // "pid (name) state ppid ... rss" with rss the 24th field; the name may hold spaces.
        const char* close = std::strrchr(text, ')');
        if (close == nullptr) {
            continue;
        }
        char state = 0;
        long ppid = 0;
        long long rss = 0;
        if (std::sscanf(close + 2,
                        "%c %ld %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d "
                        "%*d %*u %*u %lld",
                        &state, &ppid, &rss) != 3) {
            continue;
        }
        children[ppid].push_back(pid);
        rss_pages[pid] = rss;
    }
    closedir(proc);
    long long total = 0;
    std::vector<long> todo{static_cast<long>(getpid())};
    std::set<long> seen;
    while (!todo.empty()) {
        const long pid = todo.back();
        todo.pop_back();
        if (!seen.insert(pid).second) {
            continue;
        }
        total += rss_pages[pid];
        for (const long child : children[pid]) {
            todo.push_back(child);
        }
    }
    return total * (sysconf(_SC_PAGESIZE) / 1024);
#endif
}

// Runs `work` while a thread samples tree_rss_kb() every `interval_ms`; the highest sum seen.
inline long long peak_tree_rss_kb(const std::function<void()>& work, int interval_ms = 10) {
    std::atomic<bool> done{false};
    std::atomic<long long> peak{tree_rss_kb()};
    std::thread sampler([&] {
        while (!done.load()) {
            const long long now = tree_rss_kb();
            if (now > peak.load()) {
                peak.store(now);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(interval_ms));
        }
    });
    work();
    done.store(true);
    sampler.join();
    return peak.load();
}

}  // namespace steadix::bench
