// The window's desktop progress (the dock's launcher entry) and its notifications, against a
// real dbus-daemon started here with the dock and the notification server played by a stand-in
// (tests/desktop/desktop_stand_in.cpp), and with no server or no bus at all. The code under test
// runs in a client process of its own on the default session bus, chosen through
// DBUS_SESSION_BUS_ADDRESS as the real program meets it.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <optional>

#include "private_bus.h"

using namespace Qt::StringLiterals;

namespace steadix {
namespace {

std::string text(const QString& s) {
    return s.toStdString();
}

// The dock and the notification server on a bus, and what they saw.
class StandIn {
  public:
    StandIn(const QString& address, const QString& mode) {
        record_ = dir_.filePath(u"record.txt"_s);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(u"" STEADIX_DESKTOP_STAND_IN ""_s, {address, record_, mode});
        if (read_line(process_) != u"ready"_s) {
            ADD_FAILURE() << "the stand-in did not get ready on the bus";
        }
    }
    ~StandIn() {
        process_.kill();
        process_.waitForFinished();
    }

    QStringList lines() const {
        QFile file(record_);
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    // Messages arrive on their own time; wait until this many were recorded (or hang).
    QStringList wait_for(qsizetype count) const {
        const QDeadlineTimer deadline(TEST_HANG_BOUND_MS);
        QStringList seen = lines();
        while (seen.size() < count && !deadline.hasExpired()) {
            QThread::msleep(10);
            seen = lines();
        }
        return seen;
    }
    // Lets a held Notify call have its answer.
    void answer() {
        process_.write("answer\n");
        process_.waitForBytesWritten();
    }

  private:
    QTemporaryDir dir_;
    QString record_;
    QProcess process_;
};

// The client on a given session bus (nullopt: no DBUS_SESSION_BUS_ADDRESS at all).
class Client {
  public:
    explicit Client(const std::optional<QString>& session_bus_address) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (session_bus_address) {
            env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, *session_bus_address);
        } else {
            // Nor the places D-Bus looks for a session bus without the variable: the user's
            // runtime folder and a display to start one for.
            env.remove(u"DBUS_SESSION_BUS_ADDRESS"_s);
            env.remove(u"DISPLAY"_s);
            env.remove(u"WAYLAND_DISPLAY"_s);
            env.insert(u"XDG_RUNTIME_DIR"_s, runtime_.path());
        }
        process_.setProcessEnvironment(env);
        process_.start(u"" STEADIX_DESKTOP_CLIENT ""_s, QStringList());
    }
    ~Client() {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(TEST_HANG_BOUND_MS)) {
            process_.kill();
            process_.waitForFinished();
        }
    }
    QString ask(const QString& command) {
        process_.write(command.toUtf8() + '\n');
        return read_line(process_);
    }
    // A line the client writes on its own, such as the notifier's report.
    QString next() { return read_line(process_); }
    // Ends the client as closing the window does; true when it ended well and printed nothing
    // on standard error: no warning for a bus or server that is not there.
    bool ended_quietly() {
        process_.closeWriteChannel();
        const bool ended = process_.waitForFinished(TEST_HANG_BOUND_MS) &&
                           process_.exitStatus() == QProcess::NormalExit &&
                           process_.exitCode() == 0;
        errors_ = QString::fromUtf8(process_.readAllStandardError());
        return ended && errors_.isEmpty();
    }
    const QString& errors() const { return errors_; }

  private:
    QTemporaryDir runtime_;
    QProcess process_;
    QString errors_;
};

QString update_line(const QString& progress, bool visible, bool urgent) {
    return u"update /com/canonical/unity/launcherentry/steadix application://steadix.desktop "
           u"progress=%1:double progress-visible=%2:bool urgent=%3:bool"_s.arg(
               progress, visible ? u"true"_s : u"false"_s, urgent ? u"true"_s : u"false"_s);
}

QString notify_line(const QString& summary, const QString& body) {
    return u"notify Steadix|0|steadix|%1|%2||desktop-entry=steadix:QString|-1"_s.arg(summary, body);
}

// One command to the client and the signal the dock should see for it, if any.
struct Step {
    QString command;
    std::optional<QString> update;
};

TEST(DesktopProgress, DockSeesEachChangeOnceInOrder) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    StandIn dock(bus.address(), u"absent"_s);
    Client client(bus.address());
    const Step steps[] = {
        {u"set 0"_s, update_line(u"0"_s, true, false)},
        // Progress comes many times a second: less than one percent from what the dock last
        // saw goes nowhere, however often it arrives.
        {u"set 0.004"_s, std::nullopt},
        {u"set 0.009"_s, std::nullopt},
        {u"set 0.01"_s, update_line(u"0.01"_s, true, false)},
        {u"set 0.0149"_s, std::nullopt},
        {u"set 0.45"_s, update_line(u"0.45"_s, true, false)},
        // Measured from the last value sent, so a slow creep still gets through.
        {u"set 0.455"_s, std::nullopt},
        {u"set 0.46"_s, update_line(u"0.46"_s, true, false)},
        {u"set 1.7"_s, update_line(u"1"_s, true, false)},
        {u"set 0.995"_s, std::nullopt},
        // A failure keeps the bar where it was and asks for attention, once.
        {u"fail"_s, update_line(u"1"_s, true, true)},
        {u"fail"_s, std::nullopt},
        // The next export starts from the failed state: a change of state always goes out.
        {u"set 0.2"_s, update_line(u"0.2"_s, true, false)},
        {u"set -0.5"_s, update_line(u"0"_s, true, false)},
        {u"set nan"_s, std::nullopt},
        {u"clear"_s, update_line(u"0"_s, false, false)},
        {u"clear"_s, std::nullopt},
        // Failing straight away, and a progress destroyed mid-export (the window closing),
        // which takes its bar with it.
        {u"fail"_s, update_line(u"0"_s, true, true)},
        {u"set 0.3"_s, update_line(u"0.3"_s, true, false)},
        {u"renew"_s, update_line(u"0"_s, false, false)},
        // A fresh one has nothing to take away.
        {u"clear"_s, std::nullopt},
        {u"set 0.5"_s, update_line(u"0.5"_s, true, false)},
        {u"clear"_s, update_line(u"0"_s, false, false)},
    };
    QStringList expected;
    for (const Step& step : steps) {
        SCOPED_TRACE(text(step.command));
        EXPECT_EQ(text(client.ask(step.command)), "ok");
        if (step.update) {
            expected << *step.update;
        }
    }
    // One connection's messages arrive in order, so once the last is there any signal too many
    // would have shown up before it.
    EXPECT_EQ(text(dock.wait_for(expected.size()).join(u'\n')), text(expected.join(u'\n')));
    EXPECT_TRUE(client.ended_quietly()) << text(client.errors());
    EXPECT_EQ(dock.lines().size(), expected.size());
}

TEST(DesktopNotifier, ServerGetsTheTextsAsGiven) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    StandIn server(bus.address(), u"answer"_s);
    Client client(bus.address());
    struct Case {
        QString summary;
        QString body;
    };
    const Case cases[] = {
        {u"Ekspor selesai"_s, u"rekaman-2024.mp4 — siap untuk streaming ✓"_s},
        {u"Ekspor gagal"_s, u"Tom & Jerry <final>.mp4: bitrate terlalu tinggi"_s},
        {u"Ekspor selesai"_s, QString()},
    };
    QStringList expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(text(c.summary + u" / "_s + c.body));
        EXPECT_EQ(text(client.ask(u"notify %1\t%2"_s.arg(c.summary, c.body))), "returned");
        EXPECT_EQ(text(client.next()), "done shown");
        expected << notify_line(c.summary, c.body);
    }
    EXPECT_EQ(text(server.wait_for(expected.size()).join(u'\n')), text(expected.join(u'\n')));
    EXPECT_TRUE(client.ended_quietly()) << text(client.errors());
}

// The server answers only once the client has gone on to other work, which a client waiting
// for the answer could not have done.
TEST(DesktopNotifier, NeverWaitsForTheServer) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    StandIn server(bus.address(), u"hold"_s);
    Client client(bus.address());
    EXPECT_EQ(text(client.ask(u"notify Ekspor selesai\tvideo.mp4"_s)), "returned");
    EXPECT_EQ(text(client.ask(u"set 0.5"_s)), "ok");
    EXPECT_EQ(text(client.ask(u"ping"_s)), "pong");
    const QStringList before_answer = server.wait_for(2);
    EXPECT_EQ(text(before_answer.join(u'\n')),
              text(notify_line(u"Ekspor selesai"_s, u"video.mp4"_s) + u'\n' +
                   update_line(u"0.5"_s, true, false)));
    server.answer();
    // Still the call from before, answered now: the client had not given up on it either.
    EXPECT_EQ(text(client.next()), "done shown");
    EXPECT_TRUE(client.ended_quietly()) << text(client.errors());
}

// Where nothing shows notifications the export's ending goes unannounced, quietly, and the
// dock's side goes on as before.
TEST(DesktopNotifier, WithoutAServerNothingBreaks) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    struct Case {
        const char* name;
        QString mode;
        bool called;  // the server saw the call
    };
    const Case cases[] = {
        {"no notification server on the bus", u"absent"_s, false},
        {"the server refuses", u"refuse"_s, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StandIn desktop(bus.address(), c.mode);
        Client client(bus.address());
        EXPECT_EQ(text(client.ask(u"notify Ekspor gagal\tvideo.mp4"_s)), "returned");
        EXPECT_EQ(text(client.next()), "done none");
        EXPECT_EQ(text(client.ask(u"set 0.25"_s)), "ok");
        QStringList expected;
        if (c.called) {
            expected << notify_line(u"Ekspor gagal"_s, u"video.mp4"_s);
        }
        expected << update_line(u"0.25"_s, true, false);
        EXPECT_EQ(text(desktop.wait_for(expected.size()).join(u'\n')), text(expected.join(u'\n')));
        EXPECT_TRUE(client.ended_quietly()) << text(client.errors());
    }
}

TEST(DesktopIntegration, WithoutASessionBusNothingBreaks) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    struct Case {
        const char* name;
        std::optional<QString> address;
    };
    const Case cases[] = {
        {"the address leads nowhere", bus.missing_address()},
        {"no session bus named at all", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Client client(c.address);
        for (const QString& command : {u"set 0.1"_s, u"set 0.5"_s, u"fail"_s, u"clear"_s}) {
            EXPECT_EQ(text(client.ask(command)), "ok") << text(command);
        }
        EXPECT_EQ(text(client.ask(u"notify Ekspor selesai\tvideo.mp4"_s)), "returned");
        EXPECT_EQ(text(client.next()), "done none");
        EXPECT_EQ(text(client.ask(u"set 0.7"_s)), "ok");
        EXPECT_TRUE(client.ended_quietly()) << text(client.errors());
    }
}

}  // namespace
}  // namespace steadix
