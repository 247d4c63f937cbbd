#include "single_instance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <utility>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace steadix {

namespace {

constexpr char MARK[] = {'S', 'D', 'X', '1'};
constexpr qsizetype MARK_SIZE = sizeof MARK;
constexpr qsizetype HEADER_SIZE = MARK_SIZE + 4;  // the mark and the length of the rest
constexpr char TAKEN = 'Y';
constexpr char REFUSED = 'N';
// Tries at claiming the name: each lost one means another start claimed it meanwhile, which
// the next try then reaches.
constexpr int CLAIM_TRIES = 3;

QString hashed(const QString& key) {
    const QByteArray digest = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256);
    return u"steadix-"_s + QString::fromLatin1(digest.toHex().left(20));
}

void put32(QByteArray& out, quint32 value) {
    char bytes[4];
    qToBigEndian(value, bytes);
    out.append(bytes, 4);
}

quint32 get32(const char* at) {
    return qFromBigEndian<quint32>(at);
}

#ifndef Q_OS_WIN
// Only this user may open it: its owner, a folder, no rights for anyone else.
bool private_folder(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

// Qt's UserAccessOption binds the socket in a temporary folder and renames it over the name,
// which replaces a running window's socket instead of failing. So the privacy comes from the
// folder instead, and binding the name itself stays the test of whether it is taken.
QString socket_folder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && private_folder(runtime)) {
        return runtime;
    }
    const QString ours = QDir::tempPath() + u"/steadix-"_s + QString::number(::getuid());
    ::mkdir(QFile::encodeName(ours).constData(), 0700);
    return private_folder(ours) ? ours : QString();
}
#endif

#ifdef Q_OS_WIN
// Two starts at once (Explorer starts one per file for "Open with" on several files) must not
// both find no window and both listen, which a pipe allows. A named mutex of the session holds
// the second back until the first listens; the system releases it with a program that crashed.
class ClaimLock {
  public:
    explicit ClaimLock(const QString& name) {
        const QString mutex_name = u"Local\\"_s + name + u"-claim"_s;
        handle_ = CreateMutexW(nullptr, FALSE, reinterpret_cast<LPCWSTR>(mutex_name.utf16()));
        if (handle_ != nullptr) {
            const DWORD waited = WaitForSingleObject(handle_, 10000);
            owned_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
        }
    }
    ~ClaimLock() {
        if (owned_) {
            ReleaseMutex(handle_);
        }
        if (handle_ != nullptr) {
            CloseHandle(handle_);
        }
    }
    ClaimLock(const ClaimLock&) = delete;
    ClaimLock& operator=(const ClaimLock&) = delete;

  private:
    HANDLE handle_ = nullptr;
    bool owned_ = false;
};
#else
// A socket file cannot be bound twice, so nothing more is needed.
class ClaimLock {
  public:
    explicit ClaimLock(const QString&) {}
};
#endif

// Reaches the window on `name`; null, with why in `why`, when it cannot.
std::unique_ptr<QLocalSocket> reach(const QString& name, int connect_ms, HandOver& why) {
    auto socket = std::make_unique<QLocalSocket>();
    socket->connectToServer(name);
    if (socket->waitForConnected(connect_ms)) {
        return socket;
    }
    switch (socket->error()) {
        case QLocalSocket::ServerNotFoundError:
        case QLocalSocket::ConnectionRefusedError:  // a socket file nobody listens on
            why = HandOver::NoWindow;
            break;
        default:  // busy, not ours to open, or no answer: someone may be there
            why = HandOver::NoAnswer;
            break;
    }
    return nullptr;
}

HandOver exchange(QLocalSocket& socket, const QStringList& paths, int answer_ms) {
    const QByteArray message = encode_handover(paths);
    if (message.isEmpty()) {
        return HandOver::Refused;
    }
#ifdef Q_OS_WIN
    // Windows gives the focus only to the program the user is busy with, which is this one; it
    // may pass that on.
    AllowSetForegroundWindow(ASFW_ANY);
#endif
    const QDeadlineTimer deadline(answer_ms);
    socket.write(message);
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()))) {
            return HandOver::NoAnswer;
        }
    }
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
            return HandOver::NoAnswer;
        }
    }
    char answer = 0;
    socket.getChar(&answer);
    return answer == TAKEN ? HandOver::Taken : HandOver::Refused;
}

}  // namespace

QString instance_name() {
#ifdef Q_OS_WIN
    DWORD session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &session);
    return hashed(qEnvironmentVariable("USERDOMAIN") + u'\\' + qEnvironmentVariable("USERNAME") +
                  u'\n' + QString::number(session));
#else
    const QString folder = socket_folder();
    if (folder.isEmpty()) {
        return {};
    }
    // The user's session is its display; the folder is the user's already.
    const QString path =
        folder + u'/' +
        hashed(qEnvironmentVariable("WAYLAND_DISPLAY") + u'\n' + qEnvironmentVariable("DISPLAY"));
    // What a socket's address holds (108 bytes on Linux, 104 elsewhere), with its end.
    return QFile::encodeName(path).size() < 104 ? path : QString();
#endif
}

QStringList absolute_paths(const QStringList& arguments, const QString& folder) {
    const QDir base(folder);
    QStringList paths;
    paths.reserve(arguments.size());
    for (const QString& argument : arguments) {
        paths << (argument.isEmpty() ? argument
                                     : base.absoluteFilePath(QDir::fromNativeSeparators(argument)));
    }
    return paths;
}

QByteArray encode_handover(const QStringList& paths) {
    if (paths.size() > MAX_HANDED_PATHS) {
        return {};
    }
    qint64 size = HEADER_SIZE + 4;
    for (const QString& path : paths) {
        size += 4 + 2 * qint64(path.size());
    }
    if (size > MAX_HANDOVER_BYTES) {
        return {};
    }
    QByteArray out;
    out.reserve(static_cast<qsizetype>(size));
    out.append(MARK, MARK_SIZE);
    put32(out, static_cast<quint32>(size - HEADER_SIZE));
    put32(out, static_cast<quint32>(paths.size()));
    for (const QString& path : paths) {
        put32(out, static_cast<quint32>(path.size()));
        for (const QChar unit : path) {
            char bytes[2];
            qToBigEndian(unit.unicode(), bytes);
            out.append(bytes, 2);
        }
    }
    return out;
}

HandoverReader::State HandoverReader::feed(QByteArrayView bytes) {
    if (state_ != State::Incomplete) {
        if (!bytes.isEmpty()) {
            state_ = State::Invalid;
        }
        return state_;
    }
    buffer_.append(bytes);
    // A wrong start is known at once: nothing more is kept for a peer that is not one of us.
    const qsizetype marked = std::min(buffer_.size(), MARK_SIZE);
    if (std::memcmp(buffer_.constData(), MARK, static_cast<std::size_t>(marked)) != 0) {
        state_ = State::Invalid;
        return state_;
    }
    if (buffer_.size() < HEADER_SIZE) {
        return state_;
    }
    const qint64 rest = get32(buffer_.constData() + MARK_SIZE);
    if (rest < 4 || rest > MAX_HANDOVER_BYTES - HEADER_SIZE) {
        state_ = State::Invalid;
        return state_;
    }
    if (buffer_.size() < HEADER_SIZE + rest) {
        return state_;
    }
    if (buffer_.size() > HEADER_SIZE + rest) {
        state_ = State::Invalid;  // one message a connection
        return state_;
    }
    const char* at = buffer_.constData() + HEADER_SIZE;
    const char* const end = at + rest;
    const quint32 count = get32(at);
    at += 4;
    state_ = State::Invalid;
    if (count > MAX_HANDED_PATHS) {
        return state_;
    }
    QStringList paths;
    paths.reserve(static_cast<qsizetype>(count));
    for (quint32 i = 0; i < count; ++i) {
        if (end - at < 4) {
            return state_;
        }
        const qint64 units = get32(at);
        at += 4;
        if (units > (end - at) / 2) {
            return state_;
        }
        QString path(static_cast<qsizetype>(units), Qt::Uninitialized);
        for (qint64 u = 0; u < units; ++u, at += 2) {
            path[static_cast<qsizetype>(u)] = QChar(qFromBigEndian<quint16>(at));
        }
        paths << std::move(path);
    }
    if (at != end) {
        return state_;
    }
    paths_ = std::move(paths);
    buffer_ = QByteArray();
    state_ = State::Complete;
    return state_;
}

HandOver hand_over(const QString& name, const QStringList& paths, const HandOverTimes& times) {
    HandOver why = HandOver::NoWindow;
    const std::unique_ptr<QLocalSocket> socket = reach(name, times.connect_ms, why);
    return socket ? exchange(*socket, paths, times.answer_ms) : why;
}

InstanceServer::InstanceServer(QObject* parent)
    : QObject(parent), server_(std::make_unique<QLocalServer>()) {
#ifdef Q_OS_WIN
    // The pipe's access list names this user alone.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
#endif
    connect(server_.get(), &QLocalServer::newConnection, this, &InstanceServer::_take_connections);
}

InstanceServer::~InstanceServer() = default;

bool InstanceServer::listen(const QString& name, int connect_ms) {
    if (name.isEmpty()) {
        return false;
    }
    if (server_->listen(name)) {
        return true;
    }
    if (server_->serverError() != QAbstractSocket::AddressInUseError) {
        return false;
    }
    // The name is taken: by a window that answers, or by the socket file of one that ended
    // without removing it.
    HandOver why = HandOver::NoWindow;
    if (reach(name, connect_ms, why) || why != HandOver::NoWindow) {
        return false;
    }
    QLocalServer::removeServer(name);
    return server_->listen(name);
}

bool InstanceServer::listening() const {
    return server_->isListening();
}

void InstanceServer::close() {
    server_->close();
}

void InstanceServer::set_receiver(Receiver receiver) {
    receiver_ = std::move(receiver);
    const std::vector<QStringList> waiting = std::exchange(waiting_, {});
    for (const QStringList& paths : waiting) {
        receiver_(paths);  // answered as taken already
    }
}

void InstanceServer::_take_connections() {
    while (QLocalSocket* peer = server_->nextPendingConnection()) {
        auto reader = std::make_shared<HandoverReader>();
        auto* stall = new QTimer(peer);
        stall->setSingleShot(true);
        connect(stall, &QTimer::timeout, peer, &QLocalSocket::abort);
        stall->start(stall_ms_);
        connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        connect(peer, &QLocalSocket::readyRead, this,
                [this, peer, reader] { _read(peer, *reader); });
        if (peer->bytesAvailable() > 0) {
            _read(peer, *reader);
        }
    }
}

void InstanceServer::_read(QLocalSocket* peer, HandoverReader& reader) {
    const HandoverReader::State before = reader.state();
    const HandoverReader::State now = reader.feed(peer->readAll());
    if (before != HandoverReader::State::Incomplete) {
        return;  // answered already; the peer is on its way out
    }
    if (now == HandoverReader::State::Invalid) {
        peer->abort();
    } else if (now == HandoverReader::State::Complete) {
        const char answer = _deliver(reader.paths()) ? TAKEN : REFUSED;
        peer->write(&answer, 1);
        // Goes once the answer is written.
        peer->disconnectFromServer();
    }
}

bool InstanceServer::_deliver(const QStringList& paths) {
    if (!receiver_) {
        waiting_.push_back(paths);
        return true;
    }
    return receiver_(paths);
}

Claim claim_instance(InstanceServer& server, const QString& name, const QStringList& paths,
                     const HandOverTimes& times) {
    if (name.isEmpty()) {
        return Claim::Alone;
    }
    for (int attempt = 0; attempt < CLAIM_TRIES; ++attempt) {
        HandOver why = HandOver::NoWindow;
        std::unique_ptr<QLocalSocket> socket;
        {
            const ClaimLock lock(name);
            socket = reach(name, times.connect_ms, why);
            if (!socket && why == HandOver::NoWindow && server.listen(name, times.connect_ms)) {
                return Claim::Serving;
            }
        }
        if (socket) {
            return exchange(*socket, paths, times.answer_ms) == HandOver::Taken ? Claim::HandedOver
                                                                                : Claim::Alone;
        }
        if (why == HandOver::NoAnswer) {
            return Claim::Alone;
        }
        // Lost to another start that listens now, or the system refused: try once more.
    }
    return Claim::Alone;
}

}  // namespace steadix
