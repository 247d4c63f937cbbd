// libFuzzer target: ffmpeg's log as the worker reads it, cut into lines as the bytes arrive
// and searched for the "time=" position. The log repeats file names and tags, so it holds
// bytes from outside.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "conversion_worker.h"

namespace {

// The lines of a whole log, cut the plain way: CR LF, CR and LF each end one line, and an
// unterminated rest is a line too.
QStringList reference_lines(QByteArrayView log) {
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < log.size(); ++i) {
        if (log[i] != '\r' && log[i] != '\n') {
            continue;
        }
        lines << QString::fromUtf8(log.sliced(start, i - start));
        if (log[i] == '\r' && i + 1 < log.size() && log[i + 1] == '\n') {
            ++i;
        }
        start = i + 1;
    }
    if (start < log.size()) {
        lines << QString::fromUtf8(log.sliced(start));
    }
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    // The first byte chooses how the pipe delivers the rest: reads of 1 to 16 bytes, varying.
    const unsigned pattern = data[0];
    const QByteArrayView log(reinterpret_cast<const char*>(data + 1),
                             static_cast<qsizetype>(size - 1));

    QStringList lines;
    const auto collect = [&](const QString& line) {
        lines << line;
        return true;
    };
    steadix::LogLineSplitter splitter;
    qsizetype at = 0;
    for (unsigned read = 0; at < log.size(); ++read) {
        const qsizetype chunk =
            std::min<qsizetype>(log.size() - at, 1 + ((pattern >> (read % 4)) + read) % 16);
        splitter.feed(log.sliced(at, chunk), collect);
        at += chunk;
    }
    splitter.finish(collect);

    // However the reads fall, the lines are those of the whole log.
    if (lines != reference_lines(log)) {
        std::abort();
    }
    for (const QString& line : std::as_const(lines)) {
        if (const std::optional<double> position = steadix::parse_time_position(line)) {
            // The position becomes the progress bar's fraction.
            if (!std::isfinite(*position) || *position < 0.0) {
                std::abort();
            }
        }
    }
    return 0;
}
