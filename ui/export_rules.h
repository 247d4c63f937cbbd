#pragma once

// The window's rules for what it shows and where an export goes, as pure functions of Qt Core:
// no widget, no clock, no dialog, so each can be pinned by a table of cases.
#include <QDateTime>
#include <QString>
#include <QStringView>

#include "conversion_worker.h"
#include "export_queue.h"    // size_figure
#include "export_run.h"      // RunProgress
#include "failure_reason.h"  // capped_text
#include "ffmpeg_engine.h"
#include "stream_verdict.h"

namespace steadix {

// "2.5 Mbps", "1000 kbps", "0 kbps" or an em dash for no rate.
QString rate_text(qint64 bits_per_second);
// An expected file size, "≈ 850 MB", "≈ 1.2 GB": size_figure() after "≈ ".
QString size_text(qint64 bytes);
// The verdict as the done box says it: the line when ready, else each problem on a line of its
// own, marked "⚠ ".
QString verdict_box_text(const StreamVerdict& verdict);
// "{w}×{h}  ·  {rate}  ·  {codec}[ + audio]  ·  {duration}s"
QString info_line(const Probe& probe);
// A preset button's caption, "720 · 2500 · 30": key, bit rate and frame rate.
QString preset_caption(const Preset& preset);
// "Siap · {label of the preset}"
QString ready_meta_line(const QString& preset_key);
// How a single export that made its file is told: the box at its end and the line under the
// window. `source_seconds`: the source's length, for a result cut short.
struct DoneBox {
    QString title;  // empty: the program's name (not a plain success)
    QString text;
    bool ready = true;  // the file is fine to stream: the box says so, not warns
    QString done_line;
};
DoneBox done_box(const DoneMsg& message, double source_seconds);
// The update question, the catalogue's text shown as plain text and cut to a size a box can
// show on any screen.
inline constexpr qsizetype MAX_CHANGELOG_LINES = 20;
inline constexpr qsizetype MAX_CHANGELOG_CHARS = 1500;
inline constexpr qsizetype MAX_VERSION_CHARS = 40;
QString update_prompt_text(const QString& version, const QString& changelog);

// Whether any of `rows` has a source of 1080 or more, or with sound: a list made now follows
// its sources.
bool any_source_1080(const std::vector<QueueRow>& rows);
bool any_source_audio(const std::vector<QueueRow>& rows);
// FFmpeg is not where the program looks: where to put it (`folder`, shown the system's way).
QString tools_missing_text(const QString& folder);
// The question before an export that may not fit: `needed` and `free` bytes.
QString room_question(qint64 needed, qint64 free);
// The percentage of `progress`, truncated; while `running`, with the rate and time left as
// `elapsed_s` seconds of it tell them.
QString percent_text(const RunProgress& progress, bool running, double elapsed_s);

}  // namespace steadix
