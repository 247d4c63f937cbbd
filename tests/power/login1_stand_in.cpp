// Stands in for the login manager on a test's own bus: owns org.freedesktop.login1, answers
// Manager.Inhibit with one end of a pipe, and records each call and each release (our end of
// the pipe seeing end-of-file once the caller closed its descriptor) in a file the test reads.
//
// Usage: login1_stand_in ADDRESS RECORD_FILE [reply|refuse|silent]
//   reply   answers with the descriptor (the default)
//   refuse  answers with an AccessDenied error, as logind does for a caller it will not serve
//   silent  never answers, so the caller's time-out is what ends the call
// Prints "ready" on standard output once the name is owned.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QFile>
#include <QSocketNotifier>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

class Manager : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

  public:
    Manager(QString record_path, QString mode)
        : record_path_(std::move(record_path)), mode_(std::move(mode)) {}

  public slots:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why,
                                    const QString& mode) {
        const int call = ++calls_;
        record(u"inhibit %1 %2|%3|%4|%5"_s.arg(QString::number(call), what, who, why, mode));
        if (mode_ == u"refuse"_s) {
            sendErrorReply(QDBusError::AccessDenied, u"not for you"_s);
            return {};
        }
        if (mode_ == u"silent"_s) {
            setDelayedReply(true);
            unanswered_.push_back(message());  // kept, never answered
            return {};
        }
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            sendErrorReply(QDBusError::Failed, u"no pipe"_s);
            return {};
        }
        // The caller gets the write end; only when every copy of it is closed does our read
        // end see end-of-file, exactly how logind tells that an inhibitor has gone.
        auto* watch = new QSocketNotifier(ends[0], QSocketNotifier::Read, this);
        connect(watch, &QSocketNotifier::activated, this, [this, watch, call, fd = ends[0]] {
            char byte;
            if (::read(fd, &byte, 1) == 0) {
                watch->setEnabled(false);
                ::close(fd);
                record(u"released %1"_s.arg(call));
                watch->deleteLater();
            }
        });
        QDBusUnixFileDescriptor handed(ends[1]);  // a duplicate; ours is closed right away
        ::close(ends[1]);
        return handed;
    }

  private:
    void record(const QString& line) {
        QFile file(record_path_);
        if (file.open(QIODevice::Append | QIODevice::Text)) {
            file.write(line.toUtf8() + '\n');
        }
    }

    QString record_path_;
    QString mode_;
    int calls_ = 0;
    std::vector<QDBusMessage> unanswered_;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: login1_stand_in ADDRESS RECORD_FILE [reply|refuse|silent]\n");
        return 2;
    }
    QDBusConnection bus = QDBusConnection::connectToBus(args[1], u"login1"_s);
    if (!bus.isConnected()) {
        std::fprintf(stderr, "login1_stand_in: %s\n", qUtf8Printable(bus.lastError().message()));
        return 1;
    }
    Manager manager(args[2], args.value(3, u"reply"_s));
    if (!bus.registerObject(u"/org/freedesktop/login1"_s, &manager,
                            QDBusConnection::ExportAllSlots) ||
        !bus.registerService(u"org.freedesktop.login1"_s)) {
        std::fprintf(stderr, "login1_stand_in: %s\n", qUtf8Printable(bus.lastError().message()));
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

#include "login1_stand_in.moc"
