#include "export_rules.h"

#include "failure_reason.h"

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

}  // namespace steadix
