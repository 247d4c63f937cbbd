#pragma once

// A private message bus for tests that talk D-Bus: a dbus-daemon of its own, started here, that
// accepts anyone and lets anyone own any name, so a stand-in can play a system or desktop
// service on it.

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace steadix {

// How long a test waits for a child process to say something before calling it hung. A bound
// against hanging forever, far above the milliseconds these answers take; D-Bus's own default
// call time-out (25 s) is not reached within it.
inline constexpr int TEST_HANG_BOUND_MS = 10000;

class PrivateBus {
  public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Empty when the daemon did not start (the test has failed already).
    const QString& address() const { return address_; }
    // An address where no bus listens.
    QString missing_address() const;

  private:
    QTemporaryDir dir_;
    QProcess daemon_;
    QString address_;
};

// The next line the process writes on standard output, without its line end; empty when none
// came within the hang bound or the process ended first.
QString read_line(QProcess& process);

}  // namespace steadix
