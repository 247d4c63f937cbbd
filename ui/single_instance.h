#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class QLocalServer;
class QLocalSocket;

namespace steadix {

// One window per user session: a start of the program finds this user's running window through
// a local socket (a named pipe on Windows), hands it the paths it was given and ends; the first
// start becomes the one the others hand to. A socket, not a lock file: a window that crashed
// leaves nothing that keeps the next start from opening its own. Qt Core and Network only, so
// the hand-over is tested without a window.

// The socket's name for this user in this session, made of the session (and on Windows the
// user), hashed to letters and digits. On Linux and the like a path in a folder only the user
// may open: the session's runtime folder, else one of ours in the temporary folder. On Windows
// a pipe name, which every session and user shares, so both are part of it. Empty when there
// is no private place for it: every start then opens its own window.
QString instance_name();

// The paths a start was given, made absolute against its working folder `folder`: the window
// that takes them runs in a folder of its own. Nothing else changes (a path through a link
// stays one); an empty argument stays empty, as it would in a window of its own.
QStringList absolute_paths(const QStringList& arguments, const QString& folder);

// What one hand-over carries at most; a start given more opens a window of its own.
inline constexpr int MAX_HANDED_PATHS = 10000;
inline constexpr qint64 MAX_HANDOVER_BYTES = 8 * 1024 * 1024;

// A hand-over on the wire: a mark, the length of what follows, the number of paths and each
// path as its length and its UTF-16 code units, all big-endian. Every path arrives as given,
// line breaks and unpaired surrogates included. Empty when `paths` is over the bounds.
QByteArray encode_handover(const QStringList& paths);

// Reads one hand-over as its bytes arrive, in any pieces, never waiting for more.
class HandoverReader {
  public:
    enum class State { Incomplete, Complete, Invalid };
    // Takes the next bytes; once Complete or Invalid, more bytes make it Invalid.
    State feed(QByteArrayView bytes);
    State state() const { return state_; }
    const QStringList& paths() const { return paths_; }

  private:
    State state_ = State::Incomplete;
    QByteArray buffer_;
    QStringList paths_;
};

// The running window's answer to a start that hands it paths.
enum class HandOver {
    Taken,     // the window has them and comes to the front
    Refused,   // the window is closing, or the paths are too many: open one of our own
    NoAnswer,  // a window is there but did not answer in time: open one of our own
    NoWindow,  // nobody listens: this start is the first
};

struct HandOverTimes {
    int connect_ms = 2000;  // to reach the running window
    int answer_ms = 5000;   // for its answer, once reached: a window still starting up is slow
};

// Hands `paths` (none: only come to the front) to the window listening on `name`. Blocks for
// at most the two times; runs on any thread. On Windows it first lets the window that answers
// take the focus, which Windows otherwise keeps with the program the user just started.
HandOver hand_over(const QString& name, const QStringList& paths, const HandOverTimes& times = {});

// The running window's side: listens on the name and reads each hand-over as it arrives, on
// the thread it lives on, without blocking it. A peer that stalls mid-message is dropped.
class InstanceServer : public QObject {
    Q_OBJECT
  public:
    // Takes handed paths (empty: only come to the front); true when it took them. Until one is
    // set, hand-overs are answered as taken and wait here for it.
    using Receiver = std::function<bool(const QStringList&)>;

    explicit InstanceServer(QObject* parent = nullptr);
    ~InstanceServer() override;

    // Listens on `name`, for this user only. A socket file that nobody answers on (left by a
    // window that crashed or was killed) is removed first; false when another window answers
    // on it, or the system refuses. On Windows a second listener on a pipe's name is allowed,
    // so there claim_instance keeps two starts from getting this far at once.
    bool listen(const QString& name, int connect_ms = HandOverTimes{}.connect_ms);
    bool listening() const;
    void close();
    void set_receiver(Receiver receiver);
    // How long a peer may take to send its whole message.
    void set_stall_ms(int ms) { stall_ms_ = ms; }

  private:
    void _take_connections();
    void _read(QLocalSocket* peer, HandoverReader& reader);
    bool _deliver(const QStringList& paths);

    std::unique_ptr<QLocalServer> server_;
    Receiver receiver_;
    std::vector<QStringList> waiting_;
    int stall_ms_ = 10000;
};

// What a start does: hand its paths to the running window, else become the window others hand
// to (listening through `server`), else — a window that does not answer, or refuses — open a
// window of its own without listening.
enum class Claim { HandedOver, Serving, Alone };
Claim claim_instance(InstanceServer& server, const QString& name, const QStringList& paths,
                     const HandOverTimes& times = {});

}  // namespace steadix
