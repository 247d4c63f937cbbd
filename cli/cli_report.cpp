#include "cli_report.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <algorithm>
#include <cmath>

#include "build_settings.h"
#include "export_run.h"
#include "source_list.h"

using namespace Qt::StringLiterals;

namespace steadix::cli {

namespace {

// The indentation of the lines under a file's first line.
constexpr QStringView INDENT = u"      ";

QString problem_key(StreamProblem problem) {
    switch (problem) {
        case StreamProblem::NoVideo:
            return u"no_video"_s;
        case StreamProblem::Codec:
            return u"codec"_s;
        case StreamProblem::Size:
            return u"size"_s;
        case StreamProblem::FrameRate:
            return u"frame_rate"_s;
        case StreamProblem::FrameSpacing:
            return u"frame_spacing"_s;
        case StreamProblem::Keyframes:
            return u"keyframes"_s;
        case StreamProblem::BitRate:
            return u"bit_rate"_s;
        case StreamProblem::BitRatePeak:
            return u"bit_rate_peak"_s;
        case StreamProblem::Colour:
            return u"colour"_s;
        case StreamProblem::PixelAspect:
            return u"pixel_aspect"_s;
        case StreamProblem::Interlaced:
            return u"interlaced"_s;
        case StreamProblem::Audio:
            return u"audio"_s;
        case StreamProblem::Silence:
            return u"silence"_s;
        case StreamProblem::Index:
            return u"index"_s;
    }
    return u"unknown"_s;
}

QString index_key(IndexPlace place) {
    switch (place) {
        case IndexPlace::Front:
            return u"front"_s;
        case IndexPlace::Back:
            return u"back"_s;
        case IndexPlace::Unknown:
            break;
    }
    return u"unknown"_s;
}

// Figures rounded to what they can tell: a tenth of a kbit/s, a millisecond.
QJsonValue rounded(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

QJsonValue rounded(const std::optional<double>& value, int decimals) {
    return value ? rounded(*value, decimals) : QJsonValue(QJsonValue::Null);
}

QString version() {
    return QString::fromUtf16(settings::APP_VERSION);
}

QJsonValue text_or_null(const QString& text) {
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

QJsonObject report_json(const StreamReport& report, int keyframe_sec, int fps) {
    QJsonObject json;
    json[u"video_codec"_s] = text_or_null(report.video_codec);
    json[u"width"_s] = report.width;
    json[u"height"_s] = report.height;
    json[u"frame_rate"_s] = text_or_null(report.frame_rate);
    json[u"fps"_s] = rounded(report.frame_rate_value(), 3);
    json[u"avg_video_kbps"_s] = rounded(report.avg_video_kbps, 1);
    json[u"min_window_kbps"_s] = rounded(report.min_window_kbps, 1);
    json[u"max_window_kbps"_s] = rounded(report.max_window_kbps, 1);
    const auto spacing =
        report.keyframe_spacing(static_cast<double>(keyframe_sec), 1.0 / (fps > 0 ? fps : 30));
    json[u"keyframe_spacing_s"_s] =
        spacing ? QJsonValue(QJsonObject{{u"min"_s, rounded(spacing->first, 3)},
                                         {u"max"_s, rounded(spacing->second, 3)}})
                : QJsonValue(QJsonValue::Null);
    json[u"audio"_s] = report.has_audio ? QJsonValue(QJsonObject{
                                              {u"codec"_s, report.audio_codec},
                                              {u"sample_rate"_s, report.sample_rate},
                                              {u"channels"_s, report.channels},
                                          })
                                        : QJsonValue(QJsonValue::Null);
    json[u"index"_s] = index_key(report.index);
    return json;
}

QJsonObject verdict_json(const StreamVerdict& verdict) {
    QJsonArray issues;
    for (const StreamIssue& issue : verdict.issues) {
        issues.append(QJsonObject{{u"problem"_s, problem_key(issue.problem)},
                                  {u"code"_s, text_or_null(issue.code)},
                                  {u"text"_s, issue.text}});
    }
    return {{u"ready"_s, verdict.ready}, {u"text"_s, verdict.text}, {u"issues"_s, issues}};
}

// By the text alone: QFileInfo would pass the name through the system's encoding, which turns
// the bytes of a name that is no UTF-8 into replacement characters.
QString file_name_of(const QString& path) {
#ifdef Q_OS_WIN
    const qsizetype slash = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
#else
    const qsizetype slash = path.lastIndexOf(u'/');
#endif
    return shown_name(QStringView(path).sliced(slash + 1));
}

bool is_control(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

QString escaped(QStringView text, bool keep_layout) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!is_control(u) || (keep_layout && (u == u'\n' || u == u'\t'))) {
            out += c;
        } else {
            out += u"\\x%1"_s.arg(static_cast<int>(u), 2, 16, QChar(u'0'));
        }
    }
    return out;
}

// Every line of `text` indented under the file's first line.
QString indented(const QString& text) {
    QString out;
    for (const QString& line : text.split(u'\n')) {
        out += line.isEmpty() ? u"\n"_s : INDENT + line + u'\n';
    }
    return out;
}

// "abc…xyz": `text` cut to `room` characters in its middle.
QString elided(const QString& text, qsizetype room) {
    if (text.size() <= room) {
        return text;
    }
    if (room <= 1) {
        return text.left(room);
    }
    const qsizetype head = (room - 1) / 2;
    const qsizetype tail = room - 1 - head;
    return text.left(head) + u'\u2026' + text.right(tail);
}

}  // namespace

QString shown_name(QStringView name) {
    // A byte that is no UTF-8 is shown by its value first, as the window shows it.
    return escaped(steadix::shown_name(name), false);
}

QString terminal_safe(QStringView text) {
    return escaped(steadix::shown_name(text), true);
}

QString status_key(FileStatus status) {
    switch (status) {
        case FileStatus::Ready:
            return u"ready"_s;
        case FileStatus::Warning:
            return u"warning"_s;
        case FileStatus::Failed:
            return u"failed"_s;
        case FileStatus::Skipped:
            return u"skipped"_s;
        case FileStatus::Cancelled:
            return u"cancelled"_s;
        case FileStatus::DoneBefore:
            return u"done_before"_s;
    }
    return u"failed"_s;
}

QByteArray json_line(const FileResult& result) {
    QJsonObject json;
    json[u"source"_s] = result.source;
    json[u"output"_s] = text_or_null(result.output);
    json[u"wanted_output"_s] = text_or_null(result.wanted_output);
    json[u"preset"_s] = text_or_null(result.preset);
    json[u"keyframe_sec"_s] =
        result.keyframe_sec > 0 ? QJsonValue(result.keyframe_sec) : QJsonValue(QJsonValue::Null);
    json[u"audio"_s] = result.audio ? QJsonValue(*result.audio) : QJsonValue(QJsonValue::Null);
    json[u"source_duration"_s] = rounded(result.source_duration, 3);
    json[u"output_duration"_s] =
        result.report ? rounded(result.report->video_end_s, 3) : QJsonValue(QJsonValue::Null);
    json[u"report"_s] =
        result.report ? QJsonValue(report_json(*result.report, result.keyframe_sec, result.fps))
                      : QJsonValue(QJsonValue::Null);
    json[u"verdict"_s] =
        result.verdict ? QJsonValue(verdict_json(*result.verdict)) : QJsonValue(QJsonValue::Null);
    json[u"status"_s] = status_key(result.status);
    json[u"reason"_s] = text_or_null(result.reason);
    json[u"details"_s] = text_or_null(result.details);
    json[u"output_bytes"_s] =
        result.output_bytes ? QJsonValue(*result.output_bytes) : QJsonValue(QJsonValue::Null);
    json[u"elapsed"_s] = rounded(result.elapsed_s, 3);
    // Of the files made only: a failed encode's pace says nothing about the next one.
    const bool made = result.status == FileStatus::Ready || result.status == FileStatus::Warning;
    json[u"speed"_s] = made && result.elapsed_s && *result.elapsed_s > 0.0 && result.source_duration
                           ? rounded(*result.source_duration / *result.elapsed_s, 2)
                           : QJsonValue(QJsonValue::Null);
    json[u"source_video"_s] =
        result.source_video
            ? QJsonValue(QJsonObject{{u"codec"_s, text_or_null(result.source_video->codec)},
                                     {u"width"_s, result.source_video->width},
                                     {u"height"_s, result.source_video->height},
                                     {u"fps"_s, rounded(result.source_video->fps, 3)}})
            : QJsonValue(QJsonValue::Null);
    json[u"problems"_s] = QJsonArray::fromStringList(result.problems);
    json[u"version"_s] = version();
    return QJsonDocument(json).toJson(QJsonDocument::Compact) + '\n';
}

QByteArray summary_json_line(const RunCounts& counts, const RunTotals& totals) {
    const QueueCounts& files = counts.files;
    const int ended = files.ready + files.warning + files.failed + files.skipped +
                      files.done_before + totals.cancelled + totals.own_results;
    const QJsonObject summary{
        {u"files"_s, totals.files},
        {u"ready"_s, files.ready},
        {u"warning"_s, files.warning},
        {u"failed"_s, files.failed},
        {u"skipped"_s, files.skipped},
        {u"done_before"_s, files.done_before},
        {u"cancelled"_s, totals.cancelled},
        {u"not_started"_s, std::max(totals.files - ended, 0)},
        {u"own_results"_s, totals.own_results},
        {u"bytes_written"_s, totals.bytes_written},
        {u"elapsed"_s, rounded(totals.elapsed_s, 3)},
        {u"exit_status"_s, totals.exit_status},
        {u"version"_s, version()},
    };
    return QJsonDocument(QJsonObject{{u"summary"_s, summary}}).toJson(QJsonDocument::Compact) +
           '\n';
}

QString result_text(const FileResult& result, int index, int count) {
    const QString head = u"[%1/%2] %3: "_s.arg(index).arg(count).arg(file_name_of(result.source));
    QString text;
    switch (result.status) {
        case FileStatus::Cancelled:
            return {};
        case FileStatus::Failed:
            text = head + u"Gagal: "_s + terminal_safe(result.reason) + u'\n';
            if (!result.details.isEmpty()) {
                // Without the line that is the reason already said (else the first, which the
                // reason sums up).
                QStringList lines = result.details.trimmed().split(u'\n');
                const qsizetype said = lines.indexOf(result.reason);
                lines.removeAt(said >= 0 ? said : 0);
                const QString rest = lines.join(u'\n').trimmed();
                if (!rest.isEmpty()) {
                    text += indented(terminal_safe(rest));
                }
            }
            return text;
        case FileStatus::Skipped:
            return head + u"dilewati: "_s + terminal_safe(result.reason) + u'\n' +
                   indented(shown_name(result.output));
        case FileStatus::DoneBefore:
            return head + u"dilewati: sudah dikonversi \u2192 "_s + shown_name(result.output) +
                   u'\n';
        case FileStatus::Ready:
        case FileStatus::Warning:
            break;
    }
    const bool ready = result.status == FileStatus::Ready;
    text = head + (ready ? u"Selesai"_s : u"Selesai dengan peringatan"_s) + u" \u2192 "_s +
           shown_name(result.output) + u'\n';
    if (result.verdict) {
        text += indented(terminal_safe(result.verdict->text));
    }
    // A warning the verdict does not show: a cut source, a check that could not finish.
    if (!ready && (!result.verdict || result.verdict->ready)) {
        text += indented(u"\u26A0 "_s + terminal_safe(result.reason));
    }
    if (!result.wanted_output.isEmpty()) {
        text +=
            indented(renamed_text(file_name_of(result.wanted_output), file_name_of(result.output)));
    }
    return text;
}

QString progress_text(int index, int count, const QString& raw_name, double fraction,
                      const std::optional<ProgressRate>& rate, int columns) {
    const QString name = shown_name(raw_name);
    const double p = std::clamp(fraction, 0.0, 1.0);
    // Truncated, as the window shows it: never 100% before the file is done.
    const QString percent = u"%1%"_s.arg(static_cast<int>(p * 100));
    const QString head = u"[%1/%2] "_s.arg(index).arg(count);
    const QString tail = u" \u00B7 "_s + with_progress_rate(percent, rate);
    // One column is left free: a line that fills the last one wraps on some terminals.
    const qsizetype room = columns > 0 ? columns - 1 - head.size() - tail.size() : name.size();
    if (room >= 8 || columns <= 0) {
        return head + elided(name, room) + tail;
    }
    const QString line = head + name + tail;
    return line.left(std::max(columns - 1, 0));
}

void RunCounts::add(FileStatus status) {
    switch (status) {
        case FileStatus::Ready:
            files.add(ExportOutcome::Ready);
            break;
        case FileStatus::Warning:
            files.add(ExportOutcome::Warning);
            break;
        case FileStatus::Failed:
            files.add(ExportOutcome::Failed);
            break;
        case FileStatus::Skipped:
            ++files.skipped;
            break;
        case FileStatus::Cancelled:
            cancelled = true;
            break;
        case FileStatus::DoneBefore:
            ++files.done_before;
            break;
    }
}

QString summary_line(const RunCounts& counts) {
    return queue_summary_text(counts.files);
}

int exit_status(const RunCounts& counts) {
    if (counts.cancelled) {
        return EXIT_CANCELLED;
    }
    if (counts.files.failed > 0 || counts.files.skipped > 0 || counts.files.done_before > 0) {
        return EXIT_FAILED;
    }
    if (counts.files.warning > 0) {
        return EXIT_WARNING;
    }
    return EXIT_READY;
}

}  // namespace steadix::cli
