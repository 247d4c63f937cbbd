#include "private_bus.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace steadix {

PrivateBus::PrivateBus() {
    const QString config = dir_.filePath(u"bus.conf"_s);
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) {
        ADD_FAILURE() << "cannot write the bus configuration";
        return;
    }
    file.write(
        uR"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <listen>unix:path=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)"_s.arg(dir_.filePath(u"bus"_s))
            .toUtf8());
    file.close();
    const QString daemon = QStandardPaths::findExecutable(u"dbus-daemon"_s);
    if (daemon.isEmpty()) {
        ADD_FAILURE() << "dbus-daemon is not on PATH (scripts/setup installs it)";
        return;
    }
    daemon_.start(daemon, {u"--nofork"_s, u"--print-address"_s, u"--config-file"_s, config});
    address_ = read_line(daemon_).trimmed();
    if (address_.isEmpty()) {
        ADD_FAILURE() << "dbus-daemon gave no address: "
                      << daemon_.readAllStandardError().toStdString();
    }
}

PrivateBus::~PrivateBus() {
    daemon_.kill();
    daemon_.waitForFinished();
}

QString PrivateBus::missing_address() const {
    return u"unix:path="_s + dir_.filePath(u"no-bus"_s);
}

QString read_line(QProcess& process) {
    const QDeadlineTimer deadline(TEST_HANG_BOUND_MS);
    while (!process.canReadLine() && !deadline.hasExpired() &&
           process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(100);
    }
    QString line = QString::fromUtf8(process.readLine());
    if (line.endsWith(u'\n')) {
        line.chop(1);
    }
    return line;
}

}  // namespace steadix
