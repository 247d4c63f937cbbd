#include "export_rules.h"

#include "export_run.h"  // renamed_text
#include "failure_reason.h"
#include "progress_rate.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

using namespace Qt::StringLiterals;

namespace steadix {

QString rate_text(qint64 bits_per_second) {
    if (bits_per_second >= 1000000) {
        return format_fixed(static_cast<double>(bits_per_second) / 1e6, 1) + u" Mbps"_s;
    }
    if (bits_per_second > 0) {
        return format_fixed(static_cast<double>(bits_per_second) / 1e3, 0) + u" kbps"_s;
    }
    return u"\u2014"_s;
}

QString size_text(qint64 bytes) {
    return u"\u2248 "_s + size_figure(bytes);
}

QString verdict_box_text(const StreamVerdict& verdict) {
    if (verdict.ready || verdict.issues.empty()) {
        return verdict.text;
    }
    QStringList lines;
    for (const StreamIssue& issue : verdict.issues) {
        lines << u"\u26A0 "_s + issue.text;
    }
    return lines.join(u'\n');
}

DoneBox done_box(const DoneMsg& message, double source_seconds) {
    // Another file took the name while the encode ran: it stays, and ours is beside it.
    const QString renamed =
        message.wanted_path.isEmpty()
            ? QString()
            : u"\n\n"_s + renamed_text(QFileInfo(message.wanted_path).fileName(),
                                       QFileInfo(message.path).fileName());
    DoneBox box;
    if (message.unverified) {
        // Kept: nothing proved it wrong, but nothing proved it right either.
        box.done_line = u"\u26A0 Tersimpan, tetapi belum bisa diperiksa: "_s + message.path;
        box.text = u"Tersimpan, tetapi belum bisa diperiksa: %1\n\nFile tersimpan:\n%2"_s.arg(
                       message.unverified->text, message.path) +
                   renamed;
        box.ready = false;
    } else if (message.short_duration) {
        // Not a plain success: most of the source may be missing from the file.
        box.done_line = u"\u26A0 Tersimpan sebagian: "_s + message.path;
        box.text = cut_short_text(message.path, source_seconds, *message.short_duration) + renamed;
        box.ready = false;
    } else {
        box.title = u"Export Selesai"_s;
        box.done_line = u"\u2713 Tersimpan: "_s + message.path;
        box.text = u"File tersimpan:\n"_s + message.path + renamed;
        if (message.verdict) {
            // Said once, where the user looks: under the file, with every problem on its line.
            box.text += u"\n\n"_s + verdict_box_text(*message.verdict);
            box.ready = message.verdict->ready;
        }
    }
    return box;
}

QString info_line(const Probe& p) {
    const QString sep = u"  \u00B7  "_s;
    const qint64 rate = p.video_bitrate != 0 ? p.video_bitrate : p.format_bitrate;
    const QString codec = p.video_codec.isEmpty() ? u"\u2014"_s : p.video_codec;
    return u"%1\u00D7%2"_s.arg(p.width).arg(p.height) + sep + rate_text(rate) + sep + codec +
           (p.has_audio ? u" + audio"_s : QString()) + sep + format_fixed(p.duration, 1) + u's';
}

QString preset_caption(const Preset& preset) {
    return u"%1 \u00B7 %2 \u00B7 %3"_s.arg(QString::fromUtf16(preset.key),
                                           QString::number(preset.bitrate_k),
                                           QString::number(preset.fps));
}

QString ready_meta_line(const QString& preset_key) {
    return u"Siap \u00B7 "_s + QString::fromUtf16(preset_for(preset_key).label);
}

QString update_prompt_text(const QString& version, const QString& changelog) {
    const QString shown = changelog.isEmpty()
                              ? u"Perbaikan & peningkatan."_s
                              : capped_text(changelog, MAX_CHANGELOG_LINES, MAX_CHANGELOG_CHARS);
    return u"Update tersedia: v%1\n\n%2\n\nBuka halaman unduhan sekarang?"_s.arg(
        capped_text(version, 1, MAX_VERSION_CHARS), shown);
}

QString tools_missing_text(const QString& folder) {
    return u"FFmpeg/ffprobe tidak ditemukan.\n\nLetakkan ffmpeg di folder:\n%1\n\n"
           u"Atau salin dari: D:\\Aplikasi Velmora Win\\ffmpeg"_s.arg(
               QDir::toNativeSeparators(folder));
}

QString room_question(qint64 needed, qint64 free) {
    return u"Ruang disk mungkin tidak cukup: perlu \u2248 %1, tersedia %2. Tetap lanjut?"_s.arg(
        size_figure(needed), size_figure(free));
}

QString percent_text(const RunProgress& progress, bool running, double elapsed_s) {
    const double p = std::clamp(progress.fraction, 0.0, 1.0);
    // Truncated, never rounded up: 0.29 shows 28% when 0.29 x 100 computes to 28.999...
    const QString percent = u"%1%"_s.arg(static_cast<int>(p * 100));
    if (!running) {
        return percent;
    }
    return with_progress_rate(percent,
                              progress_rate(progress.position_s, elapsed_s, progress.total_s));
}

bool any_source_1080(const std::vector<QueueRow>& rows) {
    return std::any_of(rows.begin(), rows.end(),
                       [](const QueueRow& row) { return row.source.is_1080_or_higher(); });
}

bool any_source_audio(const std::vector<QueueRow>& rows) {
    return std::any_of(rows.begin(), rows.end(),
                       [](const QueueRow& row) { return row.source.has_audio; });
}

}  // namespace steadix
