#pragma once

// Many exports in a row: what a listed video is, how its state reads, which files a folder
// gives, and how a run sums up. The window's queue and steadix-cli share these, so a list
// reads the same wherever it is shown.

#include <QString>
#include <QStringList>
#include <vector>

#include "export_pipeline.h"
#include "ffmpeg_engine.h"

namespace steadix {

// The video files a folder holds, by extension in any letter case, as the file chooser filters
// them: what phones, screen recorders and editors write, and what cameras leave on their cards
// (AVCHD's .MTS/.m2ts, DVD's .vob, DV tape, MXF, MPEG-PS, 3GP).
inline constexpr const char16_t* VIDEO_EXTENSIONS[] = {
    u"mp4",  u"mkv", u"mov",  u"avi", u"webm", u"m4v", u"ts",  u"flv", u"mts",
    u"m2ts", u"mpg", u"mpeg", u"wmv", u"3gp",  u"mxf", u"vob", u"dv"};
bool has_video_extension(const QString& path);
// "*.mp4 *.mkv … *.dv": the extensions as a file chooser's patterns.
QString video_name_patterns();
// "name.part-XXXXXX.mp4": what an export writes before the file gets its name.
bool is_temporary_output(const QString& path);
// The video files directly in `folder` (not in its sub-folders, and not the temporary files of
// exports that run or were cut off), in name order.
QStringList video_files_in(const QString& folder);

// One listed video and how far it got.
struct QueueRow {
    // DoneBefore: converted earlier with the same choices, and the result is still there.
    enum class State { Waiting, Running, Ready, Warning, Failed, Skipped, Cancelled, DoneBefore };
    int id = 0;  // stays with the row while others come and go
    Probe source;
    State state = State::Waiting;
    double fraction = 0.0;  // while running
    QString note{};         // the verdict's first problem, or the failure's first line
    QString output{};       // where the file went (or, done before, where it is)

    bool finished() const { return state != State::Waiting && state != State::Running; }
};

// The state as the list shows it: "menunggu", "45%", "✓ Siap stream", "⚠ {problem}",
// "✗ {why it failed}", "dilewati", "dibatalkan", "✓ sudah dikonversi → {result's name}".
QString row_state_text(const QueueRow& row);
// The preset a row gets when `chosen` is asked for: 1080 only where the source is big enough.
QString row_preset(const Probe& source, const QString& chosen);
// A source's length: "12.3s" under a minute, then "4:05" and "1:02:03".
QString length_text(double seconds);
// A file size, "850 MB", "1.2 GB": binary units, as the system's file manager counts them, so
// it compares with the free space it shows.
QString size_figure(qint64 bytes);
// The row's length and preset, "12.3s · 1080"; a source too small for the chosen 1080 says
// so: "12.3s · 720 (sumber kecil)".
QString row_detail_text(const Probe& source, const QString& chosen);

// How a run ended, counted per file.
struct QueueCounts {
    int ready = 0;
    int warning = 0;
    int failed = 0;
    int skipped = 0;
    int done_before = 0;
    void add(ExportOutcome outcome);
};
// "{ready} selesai, {warning} dengan peringatan, {failed} gagal", then ", {skipped} dilewati"
// and ", {done_before} sudah dikonversi" when there are any: the window's list and steadix-cli
// sum up alike.
QString queue_summary_text(const QueueCounts& counts);

}  // namespace steadix
