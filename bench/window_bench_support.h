#pragma once

// What the window benchmarks share: figures over samples, and running the event loop while
// they wait.
#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

namespace steadix::bench {

// The window remembers its folders in the user's configuration folder: a benchmark run gets one
// of its own, so it never reads or changes the user's. Made before the QApplication.
class OwnConfigFolder {
  public:
    OwnConfigFolder() { qputenv("XDG_CONFIG_HOME", folder_.path().toLocal8Bit()); }

  private:
    QTemporaryDir folder_;
};

// Runs a tool (the executable first) to its end, its output dropped; true when it exited 0.
inline bool run_tool(const QStringList& cmd) {
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(cmd.value(0), cmd.mid(1));
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

inline double median(std::vector<double> values) {
    if (values.empty()) {
        return 0.0;
    }
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

inline double percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return 0.0;
    }
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, static_cast<size_t>(p * values.size()));
    return values[index];
}

inline double ms_since(const QElapsedTimer& timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// Runs the event loop for `ms`, deferred deletes included.
inline void settle(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(1);
    }
}

// Waits, running the event loop, until `done` holds; false after `timeout_ms`.
// Sleeps between events: processEvents() with a time limit returns at once when nothing is
// pending, and a loop around it would take a whole core from the ffmpeg being measured.
inline bool wait_for(const std::function<bool()>& done, int timeout_ms) {
    QElapsedTimer timer;
    timer.start();
    QTimer heartbeat;  // wakes the wait at least this often, so `done` is looked at
    heartbeat.start(10);
    while (!done()) {
        if (timer.elapsed() > timeout_ms) {
            return false;
        }
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

// A field of /proc/self/status in kB ("VmRSS:", "VmHWM:"); 0 where there is none. Plain
// stdio, so a sampler thread may call it too.
inline long long status_kb(const char* field) {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) {
        return 0;
    }
    char line[256];
    long long value = 0;
    const size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, field, length) == 0) {
            value = std::atoll(line + length);
            break;
        }
    }
    std::fclose(status);
    return value;
}

}  // namespace steadix::bench
