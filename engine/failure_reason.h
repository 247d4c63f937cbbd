#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <deque>

namespace steadix {

// An Indonesian hint for the common causes that FFmpeg names in its own (English) words: disk
// full, folder not writable, name too long, no video stream, damaged source. Empty when the
// reason is none of these.
QString failure_hint(QStringView reason);

// "{first_line}\n{hint}\n\n{reason}", leaving out what is empty, so a box always starts with
// the line the user knows and ends with the tool's own words for whoever helps them. The hint
// is `hint` when given (the caller knows the cause), else failure_hint(reason).
QString failure_text(const QString& first_line, const QString& reason, const QString& hint = {});

// Hints for causes the worker and the export see themselves rather than read in ffmpeg's words.
inline constexpr char16_t HINT_FOLDER_GONE[] = u"Folder output hilang atau dipindahkan.";
inline constexpr char16_t HINT_STOPPED_FROM_OUTSIDE[] = u"FFmpeg dihentikan dari luar.";
inline constexpr char16_t HINT_NOTHING_WRITTEN[] =
    u"FFmpeg selesai tanpa menulis video (file hasil kosong atau terlalu kecil).";
inline constexpr char16_t HINT_SOURCE_GONE[] = u"File sumber hilang atau dipindahkan.";
inline constexpr char16_t HINT_FOLDER_IS_FILE[] =
    u"Sudah ada file dengan nama folder itu: pilih folder lain.";
// The finished file is no longer under its temporary name, and its folder is still there.
inline constexpr char16_t HINT_RESULT_GONE[] =
    u"File hasil hilang atau diganti file lain sebelum diberi nama.";

// What kind of failure `failure` (a failed file's whole text, as the run has it) is, by a stable
// lower_snake_case name for scripts: the cause when a hint names it ("no_space",
// "source_missing", "source_damaged"…), else the step that refused ("not_utf8", "unreadable",
// "source_too_small", "output_folder", "ffmpeg_failed"…); "failed" when nothing tells.
QString failure_code(const QString& failure);

// "File sementara tidak bisa dihapus:\n{path}": a temporary file an ending left behind.
QString leftover_text(const QString& path);

// "Video sumber … terpotong …": what the user reads when the result is shorter than the source.
QString cut_short_text(const QString& path, double source_seconds, double output_seconds);

// A failure_text() taken apart again: the user's lines (first line and hint) and the tool's
// own words after the blank line.
struct FailureParts {
    QString text;
    QString tool_words;
};
FailureParts split_failure(const QString& failure);

// The line of a failure that says why, in the user's words: the first line, or, after a line
// that only names a tool's exit status ("FFmpeg gagal (code 1)"), the line that explains it
// ("File sumber hilang atau dipindahkan."). What a list's row shows of a failed file.
QString failure_note(const QString& failure);

// `text` cut to `max_lines` lines and `max_chars` characters (never inside a character), with
// "…" where it was cut: what a box can show on any screen.
QString capped_text(const QString& text, qsizetype max_lines, qsizetype max_chars);

// The detail text of a failure's box: the tool's own words and the command that was run,
// each under an Indonesian label; empty when there is neither.
QString details_text(const QString& tool_name, const QString& tool_words,
                     const QString& command_line = {});
// A command as one line that can be run again as shown: arguments a shell would split quoted.
QString command_line_text(const QStringList& command);

// Fixed-point text, ties to even as ordinary formatting does.
QString format_fixed(double value, int decimals);

// What to show when a tool cannot be started at all (missing, not executable).
QString start_failure_text(const QString& tool_name, const QString& program);

// Keeps the end of ffmpeg's log without its status lines and its description of the streams, so
// a failure can say why. Only a bounded number of lines is held, each cut to its head and tail:
// an hour of log must not grow memory.
class LogTail {
  public:
    void add(const QString& line);
    // The lines that name an error, or (with `or_last_lines`) the last few lines when none
    // does.
    QString reason(bool or_last_lines = true) const;

  private:
    std::deque<QString> lines_;
};

// True for ffmpeg's periodic status line ("frame=… time=… speed=…", "size=… time=…").
bool is_status_line(QStringView line);

// True for ffmpeg's description of its input and output (the banner, "Input #0", "Output #0",
// "Stream mapping:", "Press [q]…" and the indented metadata, stream and side-data lines under
// them): a title tag or an encoder name there is never the reason for a failure.
bool is_description_line(QStringView line);

}  // namespace steadix
