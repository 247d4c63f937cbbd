#include "export_queue.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cmath>

#include "failure_reason.h"
#include "output_name.h"

using namespace Qt::StringLiterals;

namespace steadix {

bool has_video_extension(const QString& path) {
    const QString suffix = QFileInfo(path).suffix();
    return std::any_of(std::begin(VIDEO_EXTENSIONS), std::end(VIDEO_EXTENSIONS),
                       [&](const char16_t* ext) {
                           return suffix.compare(QString::fromUtf16(ext), Qt::CaseInsensitive) == 0;
                       });
}

QString video_name_patterns() {
    QStringList patterns;
    for (const char16_t* ext : VIDEO_EXTENSIONS) {
        patterns << u"*."_s + QString::fromUtf16(ext);
    }
    return patterns.join(u' ');
}

bool is_temporary_output(const QString& path) {
    // Compared by hand, not by QRegularExpression: folders are listed on a worker thread, and
    // on MinGW the expression's per-thread JIT stack crashes such a thread as it ends.
    const QStringView tail(TEMP_SUFFIX_TEMPLATE);
    if (path.size() < tail.size()) {
        return false;
    }
    const QStringView end = QStringView(path).last(tail.size());
    for (qsizetype i = 0; i < tail.size(); ++i) {
        const char16_t c = end[i].unicode();
        // The XXXXXX of the template, made unique when the file was reserved.
        const bool fits = tail[i] == u'X' ? (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') ||
                                                (c >= u'A' && c <= u'Z')
                                          : QChar(c).toLower() == tail[i].toLower();
        if (!fits) {
            return false;
        }
    }
    return true;
}

QStringList video_files_in(const QString& folder) {
    QStringList files;
    const QDir dir(folder);
    const QStringList names = dir.entryList(QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QString& name : names) {
        // Another export's half-written file is no source.
        if (has_video_extension(name) && !is_temporary_output(name)) {
            files << dir.filePath(name);
        }
    }
    return files;
}

QString row_state_text(const QueueRow& row) {
    using State = QueueRow::State;
    switch (row.state) {
        case State::Waiting:
            return u"menunggu"_s;
        case State::Running:
            // Truncated like the window's percentage: never 100 % before the check is done.
            return u"%1%"_s.arg(static_cast<int>(std::clamp(row.fraction, 0.0, 1.0) * 100));
        case State::Ready:
            return u"\u2713 Siap stream"_s;
        case State::Warning:
            return u"\u26A0 "_s + row.note;
        case State::Failed:
            return u"\u2717 "_s + row.note;
        case State::Skipped:
            return u"dilewati"_s;
        case State::Cancelled:
            return u"dibatalkan"_s;
        case State::DoneBefore:
            return u"\u2713 sudah dikonversi \u2192 "_s + QFileInfo(row.output).fileName();
    }
    return {};
}

QString row_preset(const Probe& source, const QString& chosen) {
    return chosen == u"1080" && source.is_1080_or_higher() ? u"1080"_s : u"720"_s;
}

QString length_text(double seconds) {
    if (!(seconds >= 0.0)) {
        return u"?"_s;
    }
    if (seconds < 60.0) {
        return format_fixed(seconds, 1) + u's';
    }
    const auto whole = static_cast<qint64>(seconds + 0.5);
    const QString mm_ss = u"%1:%2"_s.arg((whole / 60) % 60, whole >= 3600 ? 2 : 1, 10, QChar(u'0'))
                              .arg(whole % 60, 2, 10, QChar(u'0'));
    return whole >= 3600 ? u"%1:"_s.arg(whole / 3600) + mm_ss : mm_ss;
}

QString size_figure(qint64 bytes) {
    constexpr double MIB = 1024.0 * 1024.0;
    constexpr double GIB = 1024.0 * MIB;
    const double b = static_cast<double>(std::max<qint64>(0, bytes));
    // Four digits of megabytes read worse than one decimal of gigabytes.
    if (b >= 1000.0 * MIB) {
        return format_fixed(b / GIB, 1) + u" GB"_s;
    }
    return QString::number(std::max<qint64>(1, std::llround(b / MIB))) + u" MB"_s;
}

QString row_detail_text(const Probe& source, const QString& chosen) {
    const QString preset = row_preset(source, chosen);
    const QString length = length_text(source.duration);
    if (preset != chosen) {
        return u"%1 \u00B7 %2 (sumber kecil)"_s.arg(length, preset);
    }
    return u"%1 \u00B7 %2"_s.arg(length, preset);
}

void QueueCounts::add(ExportOutcome outcome) {
    switch (outcome) {
        case ExportOutcome::Ready:
            ++ready;
            break;
        case ExportOutcome::Warning:
            ++warning;
            break;
        case ExportOutcome::Failed:
            ++failed;
            break;
        case ExportOutcome::Cancelled:
            break;
    }
}

QString queue_summary_text(const QueueCounts& counts) {
    QString text = u"%1 selesai, %2 dengan peringatan, %3 gagal"_s.arg(counts.ready)
                       .arg(counts.warning)
                       .arg(counts.failed);
    if (counts.skipped > 0) {
        text += u", %1 dilewati"_s.arg(counts.skipped);
    }
    if (counts.done_before > 0) {
        text += u", %1 sudah dikonversi"_s.arg(counts.done_before);
    }
    return text;
}

}  // namespace steadix
