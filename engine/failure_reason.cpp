#include "failure_reason.h"

#include <QDir>
#include <algorithm>
#include <array>
#include <charconv>

using namespace Qt::StringLiterals;

namespace steadix {

namespace {

// Enough to reach past x264's closing statistics to the error before them.
constexpr std::size_t KEPT_LINES = 40;
constexpr qsizetype SHOWN_LINES = 4;
constexpr qsizetype MAX_LINE_CHARS = 240;
// What a longer line keeps of its start and its end; the end is often where the cause is.
constexpr qsizetype KEPT_HEAD_CHARS = 160;
constexpr qsizetype KEPT_TAIL_CHARS = 79;

struct Hint {
    std::array<QStringView, 4> markers;
    QStringView text;
    QStringView code;  // failure_code()'s name for the cause
};

// Order matters: a full disk also makes ffmpeg say "Conversion failed", a damaged source never
// makes it say "No space left".
const std::array<Hint, 5> HINTS{{
    {{u"No space left on device", u"Disk quota exceeded", u"not enough space"},
     u"Disk penuh: kosongkan ruang penyimpanan atau pilih folder lain.",
     u"no_space"},
    {{u"Read-only file system", u"Permission denied", u"Operation not permitted",
      u"Access is denied"},
     u"Folder output tidak bisa ditulis (hanya-baca atau tidak diizinkan). Pilih folder lain.",
     u"not_writable"},
    {{u"File name too long", u"Filename too long", u"name is too long"},
     u"Nama file terlalu panjang. Pakai nama yang lebih pendek.",
     u"name_too_long"},
    {{u"does not contain any stream", u"matches no streams"},
     u"File ini tidak berisi video.",
     u"source_no_video"},
    {{u"Invalid data found when processing input", u"moov atom not found", u"Error while decoding",
      u"partial file"},
     u"File sumber rusak atau tidak lengkap.",
     u"source_damaged"},
}};

struct KnownLine {
    QStringView start;  // a line of the user's part of a failure that starts so
    QStringView code;
};

// After the hints, which name the cause: the lines the run's steps start their failures with,
// the most telling first (the check's line under "FFmpeg gagal (code 0)", a refusal before
// ffmpeg's own status line).
const std::array<KnownLine, 28> KNOWN_LINES{{
    {HINT_SOURCE_GONE, u"source_missing"},
    {HINT_FOLDER_GONE, u"output_folder_gone"},
    {HINT_FOLDER_IS_FILE, u"output_folder_is_file"},
    {HINT_RESULT_GONE, u"result_gone"},
    {HINT_NOTHING_WRITTEN, u"nothing_written"},
    {HINT_STOPPED_FROM_OUTSIDE, u"ffmpeg_stopped"},
    {u"Hasil encode tidak bisa dibaca.", u"result_unreadable"},
    {u"Hasil encode tidak berisi video.", u"result_no_video"},
    {u"Ukuran video hasil ", u"result_size"},
    {u"File tidak ditemukan.", u"source_missing"},
    {u"Nama file ini bukan UTF-8 yang sah", u"not_utf8"},
    {u"Nama folder ini bukan UTF-8 yang sah", u"not_utf8"},
    {u"Folder ini tidak bisa dibaca: ", u"folder_unreadable"},
    {u"Folder ini tidak berisi file video.", u"folder_empty"},
    {u"File tidak merespons dalam ", u"source_timeout"},
    {u"ffprobe gagal (code ", u"unreadable"},
    {u"ffprobe berhenti tidak normal.", u"unreadable"},
    {u"Keluaran ffprobe ", u"unreadable"},
    {u"FFmpeg belum siap.", u"ffmpeg_missing"},
    {u"FFmpeg tidak bisa dijalankan:", u"ffmpeg_missing"},
    {u"ffprobe tidak bisa dijalankan:", u"ffmpeg_missing"},
    {u"Preset 1080 hanya untuk sumber ", u"source_too_small"},
    {u"File output sama dengan file sumber.", u"output_is_source"},
    {u"Gagal membuat folder output:", u"output_folder"},
    {u"Gagal membuat file di folder output:", u"output_folder"},
    {u"Gagal menyimpan file:", u"save_failed"},
    {u"Konversi tidak bisa dimulai: ", u"start_failed"},
    {u"FFmpeg gagal (code ", u"ffmpeg_failed"},
}};

// Words that mark a line as the reason rather than chatter.
constexpr std::array<QStringView, 12> ERROR_MARKERS{
    u"rror",     u"failed",    u"Invalid",          u"No such", u"denied",    u"No space",
    u"too long", u"not found", u"does not contain", u"Cannot",  u"Could not", u"Read-only"};

bool names_error(QStringView line) {
    return std::any_of(ERROR_MARKERS.begin(), ERROR_MARKERS.end(),
                       [line](QStringView m) { return line.contains(m); });
}

}  // namespace

QString failure_hint(QStringView reason) {
    for (const Hint& hint : HINTS) {
        for (const QStringView marker : hint.markers) {
            if (!marker.isEmpty() && reason.contains(marker, Qt::CaseInsensitive)) {
                return hint.text.toString();
            }
        }
    }
    return {};
}

QString failure_code(const QString& failure) {
    // The user's part only: the tool's own words after the blank line are English and say
    // anything.
    const QStringList lines = split_failure(failure).text.split(u'\n');
    const auto has_line = [&lines](QStringView start) {
        return !start.isEmpty() &&
               std::any_of(lines.begin(), lines.end(), [start](const QString& line) {
                   return line.trimmed().startsWith(start);
               });
    };
    for (const Hint& hint : HINTS) {
        if (has_line(hint.text)) {
            return hint.code.toString();
        }
    }
    for (const KnownLine& known : KNOWN_LINES) {
        if (has_line(known.start)) {
            return known.code.toString();
        }
    }
    // "Log FFmpeg tidak bisa dibaca" and whatever comes up later: the encode failed.
    return lines.front().contains(u"FFmpeg"_s) ? u"ffmpeg_failed"_s : u"failed"_s;
}

QString failure_text(const QString& first_line, const QString& reason, const QString& given_hint) {
    QString text = first_line;
    const QString hint = given_hint.isEmpty() ? failure_hint(reason) : given_hint;
    if (!hint.isEmpty()) {
        text += u'\n' + hint;
    }
    const QString trimmed = reason.trimmed();
    if (!trimmed.isEmpty()) {
        text += u"\n\n"_s + trimmed;
    }
    return text;
}

FailureParts split_failure(const QString& failure) {
    const qsizetype blank = failure.indexOf(u"\n\n"_s);
    if (blank < 0) {
        return {failure, {}};
    }
    return {failure.left(blank), failure.mid(blank + 2).trimmed()};
}

QString failure_note(const QString& failure) {
    const QStringList lines = split_failure(failure).text.trimmed().split(u'\n');
    const QString first = lines.front().trimmed();
    // "{tool} gagal (code {status})": the status is for whoever helps; the next line is why.
    const qsizetype code = first.indexOf(u" gagal (code "_s);
    if (code > 0 && first.endsWith(u')') && lines.size() > 1 && !lines[1].trimmed().isEmpty()) {
        return lines[1].trimmed();
    }
    return first;
}

QString capped_text(const QString& text, qsizetype max_lines, qsizetype max_chars) {
    QStringList lines = text.split(u'\n');
    bool cut = false;
    if (lines.size() > max_lines) {
        lines = lines.mid(0, max_lines);
        cut = true;
    }
    QString joined = lines.join(u'\n');
    if (joined.size() > max_chars) {
        joined = joined.left(max_chars);
        if (joined.back().isHighSurrogate()) {
            joined.chop(1);
        }
        cut = true;
    }
    return cut ? joined + u'\u2026' : joined;
}

QString details_text(const QString& tool_name, const QString& tool_words,
                     const QString& command_line) {
    QString text;
    if (!tool_words.trimmed().isEmpty()) {
        text = u"Pesan %1:\n"_s.arg(tool_name) + tool_words.trimmed();
    }
    if (!command_line.isEmpty()) {
        text += (text.isEmpty() ? QString() : u"\n\n"_s) + u"Perintah yang dijalankan:\n"_s +
                command_line;
    }
    return text;
}

QString command_line_text(const QStringList& command) {
    QStringList quoted;
    for (const QString& arg : command) {
        const bool plain = !arg.isEmpty() && std::none_of(arg.begin(), arg.end(), [](QChar c) {
            return c.isSpace() || c == u'"' || c == u'\'' || c == u';' || c == u'&' || c == u'|' ||
                   c == u'(' || c == u')';
        });
        quoted << (plain ? arg : u'"' + QString(arg).replace(u'"', u"\\\""_s) + u'"');
    }
    return quoted.join(u' ');
}

QString start_failure_text(const QString& tool_name, const QString& program) {
    const QString shown =
        program.isEmpty() ? tool_name.toLower() : QDir::toNativeSeparators(program);
    return u"%1 tidak bisa dijalankan:\n%2\nProgram tidak ditemukan atau tidak bisa dijalankan. "
           u"Letakkan FFmpeg di folder ffmpeg/bin lalu buka Steadix lagi."_s.arg(tool_name, shown);
}

bool is_status_line(QStringView line) {
    const QStringView t = line.trimmed();
    return (t.startsWith(u"frame=") || t.startsWith(u"size=")) && t.contains(u"time=");
}

bool is_description_line(QStringView line) {
    static constexpr std::array<QStringView, 5> heads{u"Input #", u"Output #", u"Stream mapping:",
                                                      u"Press [q]", u"ffmpeg version "};
    if (line.startsWith(u' ') || line.startsWith(u'\t')) {
        return true;
    }
    return std::any_of(heads.begin(), heads.end(),
                       [line](QStringView head) { return line.startsWith(head); });
}

void LogTail::add(const QString& line) {
    if (line.trimmed().isEmpty() || is_status_line(line) || is_description_line(line)) {
        return;
    }
    if (line.size() <= MAX_LINE_CHARS) {
        lines_.push_back(line);
    } else {
        QString head = line.left(KEPT_HEAD_CHARS);
        QString tail = line.right(KEPT_TAIL_CHARS);
        if (head.back().isHighSurrogate()) {
            head.chop(1);
        }
        if (tail.front().isLowSurrogate()) {
            tail.remove(0, 1);
        }
        lines_.push_back(head + u'\u2026' + tail);
    }
    if (lines_.size() > KEPT_LINES) {
        lines_.pop_front();
    }
}

QString LogTail::reason(bool or_last_lines) const {
    QStringList picked;
    for (const QString& line : lines_) {
        if (names_error(line)) {
            picked << line.trimmed();
        }
    }
    if (picked.isEmpty() && or_last_lines) {
        for (auto it = lines_.rbegin(); it != lines_.rend() && picked.size() < SHOWN_LINES; ++it) {
            picked.prepend(it->trimmed());
        }
    }
    // The last error lines are the ones nearest the cause's outcome; keep them, not the first.
    if (picked.size() > SHOWN_LINES) {
        picked = picked.mid(picked.size() - SHOWN_LINES);
    }
    return picked.join(u'\n');
}

QString format_fixed(double value, int decimals) {
    // Rounds the exact binary value to nearest with ties to even, as ordinary fixed-point
    // formatting should (1500 b/s is 1.5 kb/s and reads "2", 500 b/s reads "0"). Not printf:
    // Qt sets the C locale from the system, and under id_ID printf writes "7,2" beside the
    // window's other "0.2×".
    char buffer[400];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value,
                                            std::chars_format::fixed, std::max(0, decimals));
    if (error != std::errc()) {
        return QString::number(value, 'f', decimals);
    }
    return QString::fromLatin1(buffer, end - buffer);
}

QString leftover_text(const QString& path) {
    return u"File sementara tidak bisa dihapus:\n"_s + path;
}

QString cut_short_text(const QString& path, double source_seconds, double output_seconds) {
    return u"Video sumber tampaknya rusak atau terpotong: hanya bagian yang terbaca yang "
           u"dikonversi.\nDurasi sumber %1 detik, hasil %2 detik.\n\nFile tersimpan:\n%3"_s.arg(
               format_fixed(source_seconds, 1), format_fixed(output_seconds, 1), path);
}

}  // namespace steadix
