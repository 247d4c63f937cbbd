// A SleepInhibitor on the default (system) bus, in a process of its own, so a test can choose
// the bus through DBUS_SYSTEM_BUS_ADDRESS as the real program meets it: D-Bus reads that
// variable once per process.
//
// Reads commands from standard input, one per line, and answers each on standard output:
//   acquire  -> "held" or "none"
//   release  -> "released"
// End of input ends the program (the destructor releases).
#include <QCoreApplication>
#include <cstdio>
#include <iostream>
#include <string>

#include "sleep_inhibitor.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    steadix::SleepInhibitor inhibitor;
    std::string command;
    while (std::getline(std::cin, command)) {
        if (command == "acquire") {
            std::printf("%s\n", inhibitor.acquire() ? "held" : "none");
        } else if (command == "release") {
            inhibitor.release();
            std::printf("released\n");
        } else {
            std::printf("unknown command\n");
        }
        std::fflush(stdout);
    }
    return 0;
}
