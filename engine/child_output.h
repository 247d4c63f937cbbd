#pragma once

// What a short-lived FFmpeg child (the probe, the framing preview) writes, kept within bounds
// however much it writes, and the wait for its end that a cancel or a time limit cuts short.
//
// Qt's waitFor…() calls read both output pipes, but return only for the current read channel:
// a child flooding the other one would pile up in QProcess's buffer until the wait ends. So the
// bytes are taken out of QProcess as each piece is read (a pipe's worth at most), and only what
// is wanted of them is kept.

#include <QByteArray>
#include <QByteArrayView>
#include <QDeadlineTimer>
#include <QtGlobal>
#include <functional>

#include "thread_safe.h"

class QProcess;

namespace steadix {

// The first `limit` bytes of one output, and how many came in all.
class OutputHead {
  public:
    explicit OutputHead(qsizetype limit) : limit_(limit) {}

    void append(QByteArrayView bytes);

    const QByteArray& bytes() const { return bytes_; }
    qint64 total() const { return total_; }
    // More came than is kept.
    bool overflowed() const { return total_ > bytes_.size(); }

  private:
    qsizetype limit_;
    QByteArray bytes_;
    qint64 total_ = 0;
};

// Hands each piece of standard output to `out` and of standard error to `err` as soon as Qt has
// read it, also inside a waitFor…() call. Connect before the start; both must outlive the
// process's run.
void take_output_as_read(QProcess& process, OutputHead& out, OutputHead& err);

enum class ChildEnd { Finished, Cancelled, TimedOut, Stopped };

// How often a waiting caller looks at its cancel flag.
inline constexpr int CHILD_POLL_MS = 100;

// Waits for a started child to end: Finished when it did. A set `cancel` (looked at every
// CHILD_POLL_MS), the deadline or `stop` returning true (asked after each wait) kills it instead;
// it is reaped before this returns, so no zombie is left, and the end says which stopped it.
ChildEnd wait_for_child(QProcess& process, const QDeadlineTimer& deadline, const CancelFlag* cancel,
                        const std::function<bool()>& stop = {});

}  // namespace steadix
