// Stands in for ffprobe where the real one cannot show a case: output that is not JSON,
// members of the wrong kind, raw invalid UTF-8, a non-zero exit or a crash.
//
// Its last argument names the "source", a file whose bytes it prints verbatim to standard
// output. Files beside the source steer the rest:
//   <source>.status  exit with the integer it holds; the word "abort" makes it crash instead
//   <source>.args    when present, overwritten with the arguments received, one per line
//   <source>.stdin   when present, the fake reads standard input to its end first and
//                    overwrites this file with the number of bytes it got (a child that was
//                    given an open pipe would wait here for ever)
//   <source>.stderr  its bytes are written to standard error, before the output
//   <source>.hang    the fake never ends (until killed), like ffprobe on a source that never
//                    answers
// A source that cannot be read gives a message on standard error and exit status 1, as ffprobe.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "utf8_args.h"

namespace {

bool exists(const std::string& path) {
    return std::ifstream(fake::path_of(path), std::ios::binary).good();
}

std::string slurp(std::istream& in) {
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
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

    if (exists(source + ".hang")) {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
    }
    std::string err;
    if (exists(source + ".stderr")) {
        std::ifstream err_file(fake::path_of(source + ".stderr"), std::ios::binary);
        err = slurp(err_file);
        std::fwrite(err.data(), 1, err.size(), stderr);
        std::fflush(stderr);
    }

    std::ifstream in(fake::path_of(source), std::ios::binary);
    if (!in) {
        std::cerr << source << ": No such file or directory\n";
        return 1;
    }
    const std::string output = slurp(in);
    std::fwrite(output.data(), 1, output.size(), stdout);
    std::fflush(stdout);

    std::ifstream status_file(fake::path_of(source + ".status"));
    if (!status_file) {
        return 0;
    }
    std::string status;
    status_file >> status;
    if (status == "abort") {
        std::abort();
    }
    return std::atoi(status.c_str());
}
