#include "sleep_inhibitor.h"

#include <QtGlobal>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <thread>
#else
#include <QAtomicInt>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <optional>
#endif

using namespace Qt::StringLiterals;

namespace steadix {

#ifdef Q_OS_WIN

struct SleepInhibitor::State {
    bool held = false;
    // The execution state belongs to the thread that set it; clearing it from another thread
    // would leave the request standing.
    std::thread::id owner;
};

bool SleepInhibitor::acquire() {
    if (!state_->held) {
        state_->held = SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED) != 0;
        state_->owner = std::this_thread::get_id();
    }
    return state_->held;
}

void SleepInhibitor::release() {
    if (state_->held) {
        Q_ASSERT_X(state_->owner == std::this_thread::get_id(), "SleepInhibitor::release",
                   "release from the thread that acquired");
        SetThreadExecutionState(ES_CONTINUOUS);
        state_->held = false;
    }
}

#else

namespace {

// Each inhibitor with a bus of its own gets its own connection, so two never share one by name.
QString next_connection_name() {
    static QAtomicInt counter;
    return u"steadix-sleep-inhibitor-%1"_s.arg(counter.fetchAndAddRelaxed(1));
}

}  // namespace

struct SleepInhibitor::State {
    Options options;
    QString connection_name;  // set once a private connection was opened
    std::optional<QDBusUnixFileDescriptor> lock;

    ~State() {
        lock.reset();
        if (!connection_name.isEmpty()) {
            QDBusConnection::disconnectFromBus(connection_name);
        }
    }

    QDBusConnection bus() {
        if (options.bus_address.isEmpty()) {
            return QDBusConnection::systemBus();
        }
        if (!connection_name.isEmpty()) {
            QDBusConnection open(connection_name);
            if (open.isConnected()) {
                return open;
            }
            // The bus went away (or was never there); try afresh next time it is asked for.
            QDBusConnection::disconnectFromBus(connection_name);
        }
        connection_name = next_connection_name();
        return QDBusConnection::connectToBus(options.bus_address, connection_name);
    }
};

bool SleepInhibitor::acquire() {
    if (state_->lock) {
        return true;
    }
    QDBusConnection bus = state_->bus();
    // The lock is a file descriptor in the reply; a bus that cannot carry one cannot give it.
    if (!bus.isConnected() ||
        !(bus.connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing)) {
        return false;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(u"org.freedesktop.login1"_s, u"/org/freedesktop/login1"_s,
                                       u"org.freedesktop.login1.Manager"_s, u"Inhibit"_s);
    call << u"sleep"_s << u"Steadix"_s << SLEEP_INHIBIT_REASON.toString() << u"block"_s;
    const QDBusMessage reply = bus.call(call, QDBus::Block, state_->options.call_timeout_ms);
    // No login manager (ServiceUnknown), a refusal or a time-out all mean: run without.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) {
        return false;
    }
    const auto fd = qdbus_cast<QDBusUnixFileDescriptor>(reply.arguments().constFirst());
    if (!fd.isValid()) {
        return false;
    }
    state_->lock = fd;
    return true;
}

void SleepInhibitor::release() {
    // The last copy of the descriptor closes it, which is what ends the login manager's lock.
    state_->lock.reset();
}

#endif

SleepInhibitor::SleepInhibitor() : SleepInhibitor(Options{}) {}

SleepInhibitor::SleepInhibitor(Options options) : state_(std::make_unique<State>()) {
#ifdef Q_OS_WIN
    Q_UNUSED(options);
#else
    state_->options = std::move(options);
#endif
}

SleepInhibitor::~SleepInhibitor() {
    release();
}

bool SleepInhibitor::held() const {
#ifdef Q_OS_WIN
    return state_->held;
#else
    return state_->lock.has_value();
#endif
}

}  // namespace steadix
