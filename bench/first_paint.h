#pragma once

// Shared by the window benchmarks and the bare window program, so both sides of a comparison
// notice their first frame the same way.
#include <QApplication>
#include <QByteArray>
#include <QEvent>
#include <QFile>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <cstdio>

namespace steadix::bench {

// The shared libraries mapped into this process right now.
inline QStringList loaded_libraries() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    QSet<QString> seen;
    QStringList libraries;
    if (!maps.open(QIODevice::ReadOnly)) {
        return libraries;
    }
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const qsizetype slash = line.indexOf('/');
        if (slash < 0 || !line.contains(".so")) {
            continue;
        }
        const QString path = QString::fromLocal8Bit(line.mid(slash));
        if (!seen.contains(path)) {
            seen.insert(path);
            libraries << path;
        }
    }
    return libraries;
}

// The resident size of this process, in kB.
inline qint64 resident_kb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return 0;
}

// Prints "painted" once the watched window's first paint has been handled and flushed, and
// with `list_libraries` the libraries loaded by then, one "lib <path>" line each. Then it
// quits the application, or with `stay` leaves it running (so its memory can be read).
class FirstPaint : public QObject {
  public:
    FirstPaint(bool stay, bool list_libraries) : stay_(stay), list_libraries_(list_libraries) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            QTimer::singleShot(0, this, [this] {
                if (list_libraries_) {
                    for (const QString& path : loaded_libraries()) {
                        std::printf("lib %s\n", qPrintable(path));
                    }
                }
                std::printf("painted\n");
                std::fflush(stdout);
                if (!stay_) {
                    QApplication::quit();
                }
            });
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    bool stay_;
    bool list_libraries_;
    bool seen_ = false;
};

}  // namespace steadix::bench
