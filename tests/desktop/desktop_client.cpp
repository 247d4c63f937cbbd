// The window's desktop progress and notifier on the default session bus, in a process of its
// own, so a test chooses the bus through DBUS_SESSION_BUS_ADDRESS as the real program meets it:
// D-Bus reads that variable once per process.
//
// Reads commands from standard input, one per line, and answers each on standard output:
//   set FRACTION | fail | clear   -> "ok"
//   notify TITLE<TAB>BODY         -> "returned" once notify() is back, and later, when the
//                                    notifier reports, "done shown" or "done none"
//   renew                         -> "ok" once the progress was destroyed (as with the window
//                                    closing mid-export) and a fresh one made
//   ping                          -> "pong" (the event loop is free)
// End of input ends the program (the destructors run, as when the window closes).
#include <QCoreApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <memory>

#include <unistd.h>

#include "desktop_notifier.h"
#include "desktop_progress.h"

using namespace Qt::StringLiterals;

namespace {

void say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    auto progress = std::make_unique<steadix::DesktopProgress>(nullptr);
    steadix::DesktopNotifier notifier;
    QObject::connect(&notifier, &steadix::DesktopNotifier::done, &app,
                     [](bool shown) { say(shown ? "done shown" : "done none"); });

    const auto run = [&](const QString& command) {
        if (command.startsWith(u"set "_s)) {
            progress->set(command.mid(4).toDouble());
            say("ok");
        } else if (command == u"fail"_s) {
            progress->fail();
            say("ok");
        } else if (command == u"clear"_s) {
            progress->clear();
            say("ok");
        } else if (command.startsWith(u"notify "_s)) {
            const QString text = command.mid(7);
            const qsizetype tab = text.indexOf(u'\t');
            notifier.notify(text.left(tab), text.mid(tab + 1));
            say("returned");
        } else if (command == u"renew"_s) {
            progress.reset();
            progress = std::make_unique<steadix::DesktopProgress>(nullptr);
            say("ok");
        } else if (command == u"ping"_s) {
            say("pong");
        } else {
            say("unknown command");
        }
    };

    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[4096];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        pending.append(buffer, got);
        qsizetype end = 0;
        while ((end = pending.indexOf('\n')) >= 0) {
            run(QString::fromUtf8(pending.left(end)));
            pending.remove(0, end + 1);
        }
    });
    return app.exec();
}
