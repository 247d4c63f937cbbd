// The sleep inhibitor against a real dbus-daemon started here, with the login manager played by
// a stand-in program on that bus (tests/power/login1_stand_in.cpp), and with no service or no
// bus at all.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>
#include <memory>

#include "private_bus.h"
#include "sleep_inhibitor.h"

using namespace Qt::StringLiterals;

namespace steadix {
namespace {

constexpr int HANG_BOUND_MS = TEST_HANG_BOUND_MS;

std::string text(const QString& s) {
    return s.toStdString();
}

using Bus = PrivateBus;

// The stand-in login manager on a bus, and what it recorded.
class StandIn {
  public:
    StandIn(const QString& address, const QString& mode) {
        record_ = dir_.filePath(u"record.txt"_s);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(u"" STEADIX_LOGIN1_STAND_IN ""_s, {address, record_, mode});
        const QDeadlineTimer deadline(HANG_BOUND_MS);
        while (!process_.canReadLine() && !deadline.hasExpired() &&
               process_.state() != QProcess::NotRunning) {
            process_.waitForReadyRead(100);
        }
        if (process_.readLine().trimmed() != "ready") {
            ADD_FAILURE() << "the stand-in did not get the login manager's name";
        }
    }
    ~StandIn() {
        process_.kill();
        process_.waitForFinished();
    }

    QString record() const {
        QFile file(record_);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // The stand-in sees a descriptor close on its own time; give it a little.
    bool wait_for(const QString& line) const {
        const QDeadlineTimer deadline(HANG_BOUND_MS);
        while (!record().contains(line + u'\n')) {
            if (deadline.hasExpired()) {
                return false;
            }
            QThread::msleep(10);
        }
        return true;
    }

  private:
    QTemporaryDir dir_;
    QString record_;
    QProcess process_;
};

QString inhibit_line(int call) {
    return u"inhibit %1 sleep|Steadix|%2|block"_s.arg(call).arg(SLEEP_INHIBIT_REASON);
}

TEST(SleepInhibitor, HoldsTheLoginManagersLockUntilReleased) {
    Bus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    StandIn login1(bus.address(), u"reply"_s);
    {
        SleepInhibitor inhibitor({bus.address(), 1500});
        EXPECT_FALSE(inhibitor.held());
        ASSERT_TRUE(inhibitor.acquire());
        EXPECT_TRUE(inhibitor.held());
        ASSERT_TRUE(login1.wait_for(inhibit_line(1))) << text(login1.record());

        // Held means the descriptor stays open: nothing released a while later, and a second
        // acquire asks for nothing more.
        QThread::msleep(300);
        EXPECT_TRUE(inhibitor.acquire());
        EXPECT_EQ(text(login1.record()), text(inhibit_line(1) + u'\n'));

        inhibitor.release();
        EXPECT_FALSE(inhibitor.held());
        EXPECT_TRUE(login1.wait_for(u"released 1"_s)) << text(login1.record());
        inhibitor.release();  // nothing more to do

        // The next conversion takes a fresh lock; the destructor lets it go.
        ASSERT_TRUE(inhibitor.acquire());
        ASSERT_TRUE(login1.wait_for(inhibit_line(2))) << text(login1.record());
    }
    EXPECT_TRUE(login1.wait_for(u"released 2"_s)) << text(login1.record());
    EXPECT_EQ(text(login1.record()),
              text(inhibit_line(1) + u"\nreleased 1\n"_s + inhibit_line(2) + u"\nreleased 2\n"_s));
}

// Without a lock the conversion simply runs: acquire says no, soon, and nothing else changes.
TEST(SleepInhibitor, WithoutALoginManagerNothingBreaks) {
    Bus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    struct Case {
        const char* name;
        QString stand_in_mode;  // empty: no service on the bus
        bool on_the_bus;        // false: the address leads nowhere
        bool called;            // the stand-in saw the call
    };
    const Case cases[] = {
        {"bus without the service", QString(), true, false},
        {"no bus at all", QString(), false, false},
        {"the service refuses", u"refuse"_s, true, true},
        {"the service never answers", u"silent"_s, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<StandIn> login1;
        if (!c.stand_in_mode.isEmpty()) {
            login1 = std::make_unique<StandIn>(bus.address(), c.stand_in_mode);
        }
        SleepInhibitor inhibitor({c.on_the_bus ? bus.address() : bus.missing_address(), 500});
        QElapsedTimer timer;
        timer.start();
        EXPECT_FALSE(inhibitor.acquire());
        EXPECT_LT(timer.elapsed(), HANG_BOUND_MS);
        EXPECT_FALSE(inhibitor.held());
        inhibitor.release();
        EXPECT_FALSE(inhibitor.held());
        if (login1) {
            EXPECT_EQ(login1->wait_for(inhibit_line(1)), c.called) << text(login1->record());
        }
    }
}

// The default inhibitor uses the system bus, found through DBUS_SYSTEM_BUS_ADDRESS as in the
// real program; a process of its own for each bus, since D-Bus reads that variable once.
class Client {
  public:
    explicit Client(const QString& system_bus_address) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"DBUS_SYSTEM_BUS_ADDRESS"_s, system_bus_address);
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(u"" STEADIX_INHIBITOR_CLIENT ""_s, QStringList());
    }
    ~Client() {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(HANG_BOUND_MS)) {
            process_.kill();
            process_.waitForFinished();
        }
    }
    QString ask(const char* command) {
        process_.write(QByteArray(command) + '\n');
        const QDeadlineTimer deadline(HANG_BOUND_MS);
        while (!process_.canReadLine() && !deadline.hasExpired() &&
               process_.state() != QProcess::NotRunning) {
            process_.waitForReadyRead(100);
        }
        return QString::fromUtf8(process_.readLine()).trimmed();
    }
    bool ended_cleanly() {
        process_.closeWriteChannel();
        return process_.waitForFinished(HANG_BOUND_MS) &&
               process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
    }

  private:
    QProcess process_;
};

TEST(SleepInhibitor, DefaultUsesTheSystemBus) {
    Bus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    {
        StandIn login1(bus.address(), u"reply"_s);
        Client client(bus.address());
        EXPECT_EQ(text(client.ask("acquire")), "held");
        EXPECT_TRUE(login1.wait_for(inhibit_line(1))) << text(login1.record());
        EXPECT_EQ(text(client.ask("release")), "released");
        EXPECT_TRUE(login1.wait_for(u"released 1"_s)) << text(login1.record());
        EXPECT_EQ(text(client.ask("acquire")), "held");
        EXPECT_TRUE(client.ended_cleanly());
        EXPECT_TRUE(login1.wait_for(u"released 2"_s)) << text(login1.record());
    }
    struct Case {
        const char* name;
        QString address;
    };
    const Case cases[] = {
        {"system bus without the service", bus.address()},
        {"no system bus", bus.missing_address()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Client client(c.address);
        EXPECT_EQ(text(client.ask("acquire")), "none");
        EXPECT_EQ(text(client.ask("release")), "released");
        EXPECT_TRUE(client.ended_cleanly());
    }
}

}  // namespace
}  // namespace steadix
