// Stands in for ffprobe where the real one cannot show a case: output that is not JSON,
// members of the wrong kind, raw invalid UTF-8, a non-zero exit or a crash.
//
// Its last argument names the "source", a file whose bytes it prints verbatim to standard
// output. Files beside the source steer the rest, in this order:
//   <source>.args    when present, overwritten with the arguments received, one per line
//   <source>.stdin   when present, the fake reads standard input to its end first and
//                    overwrites this file with the number of bytes it got (a child that was
//                    given an open pipe would wait here for ever)
//   <source>.pid     when present, overwritten with the fake's process id and a line end: the
//                    sign that it has started
//   <source>.hang    the fake never ends (until killed), like ffprobe on a source that never
//                    answers
//   <source>.await   holds a path; the fake waits until it exists before it reads the source
//                    (exit 3 after 30 s), so a test can change things under a running check
//   <source>.stderr  its bytes are written to standard error, before the output
//   <source>.report  when present, its bytes are printed instead of the source's (the source
//                    is still read first): a report of the test's choosing
//   <source>.move    holds a path; once the output is printed the fake renames the source's
//                    folder to it, as a user moving the folder just as the check ends
//   <source>.status  exit with the integer it holds; "abort" makes it crash instead, "segv"
//                    end by a segmentation fault (on Windows the C library turns that into
//                    status 3)
// A source that cannot be read gives "{source}: No such file or directory" on standard error
// and exit status 1, as ffprobe.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "utf8_args.h"

#ifdef _WIN32
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

namespace {

bool exists(const std::string& path) {
    return std::ifstream(fake::path_of(path), std::ios::binary).good();
}

std::string slurp(std::istream& in) {
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// The first line of a steering file: a path.
std::string path_in(const std::string& steering) {
    std::ifstream file(fake::path_of(steering), std::ios::binary);
    std::string line;
    std::getline(file, line);
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> argv_utf8 = fake::utf8_args(argc, argv);
    argc = static_cast<int>(argv_utf8.size());
    if (argc < 2) {
        std::cerr << "fake_ffprobe: no source given\n";
        return 1;
    }
    const std::string source = argv_utf8[argc - 1];

    if (exists(source + ".args")) {
        std::ofstream args(fake::path_of(source + ".args"), std::ios::binary | std::ios::trunc);
        for (int i = 1; i < argc; ++i) {
            args << argv_utf8[i] << '\n';
        }
    }
    if (exists(source + ".stdin")) {
        const std::string input = slurp(std::cin);
        std::ofstream(fake::path_of(source + ".stdin"), std::ios::binary | std::ios::trunc)
            << input.size();
    }

    if (exists(source + ".pid")) {
        std::ofstream(fake::path_of(source + ".pid"), std::ios::binary | std::ios::trunc)
            << getpid() << '\n';
    }
    if (exists(source + ".hang")) {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
    }
    if (exists(source + ".await")) {
        const std::string answer = path_in(source + ".await");
        for (int waited = 0; !exists(answer); waited += 5) {
            if (waited >= 30000) {
                std::cerr << "fake_ffprobe: nobody answered\n";
                return 3;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    std::string err;
    if (exists(source + ".stderr")) {
        std::ifstream err_file(fake::path_of(source + ".stderr"), std::ios::binary);
        err = slurp(err_file);
        std::fwrite(err.data(), 1, err.size(), stderr);
        std::fflush(stderr);
    }

    std::string output;
    {
        std::ifstream in(fake::path_of(source), std::ios::binary);
        if (!in) {
            std::cerr << source << ": No such file or directory\n";
            return 1;
        }
        output = slurp(in);
    }
    if (exists(source + ".report")) {
        std::ifstream report(fake::path_of(source + ".report"), std::ios::binary);
        output = slurp(report);
    }
    std::fwrite(output.data(), 1, output.size(), stdout);
    std::fflush(stdout);

    // Read before the folder moves away with it.
    std::string status;
    if (std::ifstream status_file(fake::path_of(source + ".status")); status_file) {
        status_file >> status;
    }
    if (exists(source + ".move")) {
        std::error_code error;
        std::filesystem::rename(fake::path_of(source).parent_path(),
                                fake::path_of(path_in(source + ".move")), error);
        if (error) {
            std::cerr << "fake_ffprobe: cannot move the folder: " << error.message() << '\n';
            return 3;
        }
    }
    if (status == "abort") {
        std::abort();
    }
    if (status == "segv") {
        // The default action, not a sanitizer's report of the fault.
        std::signal(SIGSEGV, SIG_DFL);
        std::raise(SIGSEGV);
    }
    return std::atoi(status.c_str());
}
