// Stands in for ffmpeg where only a fake can show a case: CR-only logs, chosen exit statuses,
// output files of an exact size, invalid UTF-8, a process that hangs or never stops talking.
//
// Usage: fake_ffmpeg ACTION... OUTPUT_PATH. The actions run in order:
//   --err TEXT       write TEXT to stderr as given ("\xHH" stands for the byte HH), then flush
//   --sleep MS       pause
//   --await PATH     wait until PATH exists (the test's answer to a line); exit 3 after 30 s
//   --write N        write N bytes to OUTPUT_PATH
//   --pid-file PATH  write this process's id to PATH
//   --siblings MS PATH  watch for up to MS ms for other children of this process's parent
//                    (Linux); write the names of those seen, one a line, to PATH (empty: none)
//   --close-stderr   close the log while going on running
//   --repeat TEXT    write TEXT every 10 ms until killed
//   --times N TEXT   write TEXT N times as fast as the pipe takes it (a flood, or one endless
//                    line when TEXT has no line end)
//   --lines N TEXT   write TEXT N times, each in a write of its own (a log written line by line)
//   --progress N PER write N status lines as ffmpeg prints them, ended by CR, their frame and
//                    time going up, PER lines in each write (a log that comes in bursts)
//   --stdout         the writes after it go to standard output (--stderr: back to the log)
//   --hang           say nothing until killed
//   --abort          end by a signal (SIGABRT)
//   --exit N         end with status N (default 0)
// Started by the program itself, with the program's own arguments, it takes its actions from
// the file STEADIX_FAKE_FFMPEG_ACTIONS names instead (one argument a line), when that is set.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "utf8_args.h"

#ifdef _WIN32
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Arguments cannot carry every byte as text (invalid UTF-8, for one), so "\xHH" stands in.
std::string unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' &&
            hex_digit(text[i + 2]) >= 0 && hex_digit(text[i + 3]) >= 0) {
            out += static_cast<char>(hex_digit(text[i + 2]) * 16 + hex_digit(text[i + 3]));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

void err(const std::string& bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), stderr);
    std::fflush(stderr);
}

// Where --err, --repeat, --times, --lines and --progress write.
std::FILE* target = stderr;

void say(const std::string& bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), target);
    std::fflush(target);
}

// ffmpeg's status line for its `n`th frame at 30 fps, the time within the first minute.
std::string status_line(unsigned long long n) {
    char line[128];
    const unsigned long long hundredths = n * 100 / 30 % 6000;
    std::snprintf(line, sizeof line,
                  "frame=%llu fps=30 q=20.0 size=1kB time=00:00:%02llu.%02llu bitrate=1k "
                  "speed=1x\r",
                  n, hundredths / 100, hundredths % 100);
    return line;
}

void sleep_ms(long ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The names of the processes, other than this one, that this one's parent started and that
// are running now. Linux only: elsewhere none are seen.
std::set<std::string> sibling_names() {
    std::set<std::string> names;
#ifdef __linux__
    const std::string parent = std::to_string(getppid());
    const std::string self = std::to_string(getpid());
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string pid = entry.path().filename().string();
        if (pid == self || pid.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream file(entry.path() / "stat");
        std::stringstream text;
        text << file.rdbuf();
        const std::string stat = text.str();
        // "pid (name) state ppid ...": the name may hold spaces and brackets.
        const std::size_t open = stat.find('(');
        const std::size_t close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) {
            continue;
        }
        std::istringstream rest(stat.substr(close + 1));
        std::string state;
        std::string ppid;
        rest >> state >> ppid;
        if (ppid == parent && state != "Z") {
            names.insert(stat.substr(open + 1, close - open - 1));
        }
    }
#endif
    return names;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args = fake::utf8_args(argc, argv);
    if (const char* actions = std::getenv("STEADIX_FAKE_FFMPEG_ACTIONS");
        actions != nullptr && *actions != '\0' && !args.empty()) {
        std::vector<std::string> steered{args.front()};
        std::ifstream file(fake::path_of(actions));
        for (std::string line; std::getline(file, line);) {
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            steered.push_back(line);
        }
        steered.push_back(args.back());
        args = std::move(steered);
    }
    argc = static_cast<int>(args.size());
    if (argc < 2) {
        err("usage: fake_ffmpeg ACTION... OUTPUT_PATH\n");
        return 2;
    }
    const std::filesystem::path output = fake::path_of(args[argc - 1]);
    const int last_action = argc - 2;
    for (int i = 1; i <= last_action; ++i) {
        const std::string& action = args[i];
        // Actions without a value.
        if (action == "--close-stderr") {
            std::fclose(stderr);
            continue;
        }
        if (action == "--stdout" || action == "--stderr") {
            target = action == "--stdout" ? stdout : stderr;
            continue;
        }
        if (action == "--hang") {
            for (;;) {
                sleep_ms(1000);
            }
        }
        if (action == "--abort") {
            std::abort();
        }
        if (i + 1 > last_action) {
            err("fake_ffmpeg: " + action + " needs a value\n");
            return 2;
        }
        const std::string& value = args[++i];
        if (action == "--err") {
            say(unescape(value));
        } else if (action == "--sleep") {
            sleep_ms(std::stol(value));
        } else if (action == "--await") {
            for (int waited = 0; !std::filesystem::exists(fake::path_of(value)); waited += 5) {
                if (waited >= 30000) {
                    err("fake_ffmpeg: nobody answered\n");
                    return 3;
                }
                sleep_ms(5);
            }
        } else if (action == "--write") {
            std::ofstream(output, std::ios::binary) << std::string(std::stoul(value), 'x');
        } else if (action == "--pid-file") {
            std::ofstream(fake::path_of(value)) << getpid();
        } else if (action == "--repeat") {
            const std::string line = unescape(value);
            for (;;) {
                say(line);
                sleep_ms(10);
            }
        } else if (action == "--times") {
            if (i + 1 > last_action) {
                err("fake_ffmpeg: --times needs a count and a text\n");
                return 2;
            }
            const unsigned long long count = std::stoull(value);
            const std::string text = unescape(args[++i]);
            // Written in large blocks, so the fake is never slower than the reader.
            std::string block;
            unsigned long long per_block =
                text.empty() ? 0 : std::max<std::size_t>(1, 65536 / text.size());
            for (unsigned long long k = 0; k < per_block; ++k) {
                block += text;
            }
            for (unsigned long long left = count; left > 0 && per_block > 0;) {
                const unsigned long long now = std::min(left, per_block);
                std::fwrite(block.data(), 1, now * text.size(), target);
                left -= now;
            }
            std::fflush(target);
        } else if (action == "--lines" || action == "--progress") {
            if (i + 1 > last_action) {
                err("fake_ffmpeg: " + action + " needs a count and a text or a size\n");
                return 2;
            }
            const unsigned long long count = std::stoull(value);
            const std::string& second = args[++i];
            const std::string text = action == "--lines" ? unescape(second) : std::string();
            const unsigned long long per_write =
                action == "--lines" ? 1 : std::max(1ULL, std::stoull(second));
            std::string chunk;
            for (unsigned long long n = 0; n < count; ++n) {
                chunk += action == "--lines" ? text : status_line(n);
                if ((n + 1) % per_write == 0 || n + 1 == count) {
                    say(chunk);
                    chunk.clear();
                }
            }
        } else if (action == "--siblings") {
            if (i + 1 > last_action) {
                err("fake_ffmpeg: --siblings needs a time and a path\n");
                return 2;
            }
            // By the clock: a look through /proc takes a while on a busy machine.
            const auto until =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(std::stol(value));
            std::set<std::string> seen = sibling_names();
            while (seen.empty() && std::chrono::steady_clock::now() < until) {
                sleep_ms(10);
                seen = sibling_names();
            }
            std::ofstream list(fake::path_of(args[++i]));
            for (const std::string& name : seen) {
                list << name << '\n';
            }
        } else if (action == "--exit") {
            return std::stoi(value);
        } else {
            err("fake_ffmpeg: unknown action " + action + "\n");
            return 2;
        }
    }
    return 0;
}
