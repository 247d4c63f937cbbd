// Stands in for the desktop on a test's own bus: records every launcher entry Update signal
// (which docks read) and, unless told there is none, plays the notification server, answering
// Notify. Each signal and call goes as one line into a file the test reads.
//
// Usage: desktop_stand_in ADDRESS RECORD_FILE [answer|refuse|hold|absent]
//   answer  answers Notify with an id (the default)
//   refuse  answers Notify with an error, as a server does that will not show it
//   hold    answers Notify only when a line "answer" arrives on standard input
//   absent  no notification server on the bus: only the dock's side
// Prints "ready" on standard output once it listens and, unless absent, owns the name.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QFile>
#include <QSocketNotifier>
#include <QStringList>
#include <QVariantMap>
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

void record(const QString& path, const QString& line) {
    QFile file(path);
    if (file.open(QIODevice::Append | QIODevice::Text)) {
        file.write(line.toUtf8() + '\n');
    }
}

// "key=value:type" for each entry, in key order (QVariantMap keeps them sorted), so a test sees
// the D-Bus type each value arrived as.
QString properties_text(const QVariantMap& properties) {
    QStringList parts;
    for (auto it = properties.cbegin(); it != properties.cend(); ++it) {
        parts << it.key() + u'=' + it.value().toString() + u':' +
                     QString::fromLatin1(it.value().metaType().name());
    }
    return parts.join(u' ');
}

class Dock : public QObject {
    Q_OBJECT

  public:
    explicit Dock(QString record_path) : record_path_(std::move(record_path)) {}

  public slots:
    void update(const QString& app_uri, const QVariantMap& properties,
                const QDBusMessage& message) {
        record(record_path_,
               u"update %1 %2 %3"_s.arg(message.path(), app_uri, properties_text(properties)));
    }

  private:
    QString record_path_;
};

class Notifications : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

  public:
    Notifications(QDBusConnection bus, QString record_path, QString mode)
        : bus_(std::move(bus)), record_path_(std::move(record_path)), mode_(std::move(mode)) {}

    // Outside a call, so through the bus itself rather than the call's context.
    void answer_held() {
        for (const QDBusMessage& call : held_) {
            bus_.send(call.createReply(next_id_++));
        }
        held_.clear();
    }

  public slots:
    uint Notify(const QString& app_name, uint replaces_id, const QString& app_icon,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& hints, int expire_timeout) {
        record(record_path_,
               u"notify %1|%2|%3|%4|%5|%6|%7|%8"_s.arg(
                   app_name, QString::number(replaces_id), app_icon, summary, body,
                   actions.join(u','), properties_text(hints), QString::number(expire_timeout)));
        if (mode_ == u"refuse"_s) {
            sendErrorReply(QDBusError::Failed, u"not now"_s);
            return 0;
        }
        if (mode_ == u"hold"_s) {
            setDelayedReply(true);
            held_.push_back(message());
            return 0;
        }
        return next_id_++;
    }

  private:
    QDBusConnection bus_;
    QString record_path_;
    QString mode_;
    uint next_id_ = 41;
    std::vector<QDBusMessage> held_;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr,
                     "usage: desktop_stand_in ADDRESS RECORD_FILE [answer|refuse|hold|absent]\n");
        return 2;
    }
    const QString mode = args.value(3, u"answer"_s);
    QDBusConnection bus = QDBusConnection::connectToBus(args[1], u"desktop"_s);
    if (!bus.isConnected()) {
        std::fprintf(stderr, "desktop_stand_in: %s\n", qUtf8Printable(bus.lastError().message()));
        return 1;
    }
    Dock dock(args[2]);
    // Any sender, any path: docks match the signal by its interface and the app URI it names.
    if (!bus.connect(QString(), QString(), u"com.canonical.Unity.LauncherEntry"_s, u"Update"_s,
                     &dock, SLOT(update(QString, QVariantMap, QDBusMessage)))) {
        std::fprintf(stderr, "desktop_stand_in: cannot listen for Update\n");
        return 1;
    }
    Notifications notifications(bus, args[2], mode);
    if (mode != u"absent"_s &&
        (!bus.registerObject(u"/org/freedesktop/Notifications"_s, &notifications,
                             QDBusConnection::ExportAllSlots) ||
         !bus.registerService(u"org.freedesktop.Notifications"_s))) {
        std::fprintf(stderr, "desktop_stand_in: %s\n", qUtf8Printable(bus.lastError().message()));
        return 1;
    }
    // The bus handles one connection's messages in order, so once this round trip is back the
    // match rule for the signal is in place and no early signal can slip past.
    const QDBusMessage pong = bus.call(
        QDBusMessage::createMethodCall(u"org.freedesktop.DBus"_s, u"/org/freedesktop/DBus"_s,
                                       u"org.freedesktop.DBus.Peer"_s, u"Ping"_s));
    if (pong.type() != QDBusMessage::ReplyMessage) {
        std::fprintf(stderr, "desktop_stand_in: the bus did not answer\n");
        return 1;
    }

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            input.setEnabled(false);
            return;
        }
        if (std::string(buffer, static_cast<size_t>(got)).find("answer") != std::string::npos) {
            notifications.answer_held();
        }
    });

    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

#include "desktop_stand_in.moc"
