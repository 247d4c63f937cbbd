#include "child_output.h"

#include <QProcess>
#include <algorithm>

namespace steadix {

namespace {

// Past this a head is given all its room at once: grown by doubling, each step would copy it and
// hold both copies for a moment. Pages of the room it never fills are never touched.
constexpr qsizetype GROWN_HEAD_BYTES = 256 * 1024;

}  // namespace

void OutputHead::append(QByteArrayView bytes) {
    total_ += bytes.size();
    const qsizetype kept = std::min(std::max<qsizetype>(0, limit_ - bytes_.size()), bytes.size());
    if (kept == 0) {
        return;
    }
    if (bytes_.size() + kept > GROWN_HEAD_BYTES && bytes_.capacity() < limit_) {
        bytes_.reserve(limit_);
    }
    bytes_.append(bytes.first(kept));
}

void take_output_as_read(QProcess& process, OutputHead& out, OutputHead& err) {
    QObject::connect(&process, &QProcess::readyReadStandardOutput,
                     [&process, &out] { out.append(process.readAllStandardOutput()); });
    QObject::connect(&process, &QProcess::readyReadStandardError,
                     [&process, &err] { err.append(process.readAllStandardError()); });
}

ChildEnd wait_for_child(QProcess& process, const QDeadlineTimer& deadline, const CancelFlag* cancel,
                        const std::function<bool()>& stop) {
    for (;;) {
        ChildEnd end = ChildEnd::Finished;
        if (cancel != nullptr && cancel->is_set()) {
            end = ChildEnd::Cancelled;
        } else if (stop && stop()) {
            end = ChildEnd::Stopped;
        } else if (process.state() == QProcess::NotRunning) {
            return ChildEnd::Finished;
        } else if (deadline.hasExpired()) {
            end = ChildEnd::TimedOut;
        }
        if (end != ChildEnd::Finished) {
            if (process.state() != QProcess::NotRunning) {
                process.kill();
                process.waitForFinished(-1);
            }
            return end;
        }
        // A deadline for ever has remainingTime() -1: still a poll every CHILD_POLL_MS.
        const qint64 left = deadline.isForever() ? CHILD_POLL_MS : deadline.remainingTime();
        process.waitForFinished(static_cast<int>(std::clamp<qint64>(left, 0, CHILD_POLL_MS)));
    }
}

}  // namespace steadix
