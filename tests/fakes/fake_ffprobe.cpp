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
// A source that cannot be read gives a message on standard error and exit status 1, as ffprobe.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

bool exists(const std::string& path) {
    return std::ifstream(path, std::ios::binary).good();
}

std::string slurp(std::istream& in) {
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "fake_ffprobe: no source given\n";
        return 1;
    }
    const std::string source = argv[argc - 1];

    if (exists(source + ".args")) {
        std::ofstream args(source + ".args", std::ios::binary | std::ios::trunc);
        for (int i = 1; i < argc; ++i) {
            args << argv[i] << '\n';
        }
    }
    if (exists(source + ".stdin")) {
        const std::string input = slurp(std::cin);
        std::ofstream(source + ".stdin", std::ios::binary | std::ios::trunc) << input.size();
    }

    std::ifstream in(source, std::ios::binary);
    if (!in) {
        std::cerr << source << ": No such file or directory\n";
        return 1;
    }
    const std::string output = slurp(in);
    std::fwrite(output.data(), 1, output.size(), stdout);
    std::fflush(stdout);

    std::ifstream status_file(source + ".status");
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
