#pragma once

// What an export's file is called and where it goes: the proposal, the cleaning of a typed name,
// the name every file system takes, and the guard against writing over the source. Pure
// functions of Qt Core, so each can be pinned by a table of cases.
#include <QDateTime>
#include <QString>
#include <QStringView>

namespace steadix {

// The source's file name made into a proposed base name, at most 50 characters.
QString suggested_name_base(const QString& file_name);
QString output_stamp(const QDateTime& when);
// "{base}_CBR_{preset}_{stamp}"
QString suggested_out_name(const QString& source_path, const QString& preset_key,
                           const QDateTime& when);
// The typed name without ".mp4"/".MP4" and with the characters no system allows (control
// characters among them) replaced.
QString clean_output_name(const QString& typed);

// The temporary file beside the final one ends in this (XXXXXX made unique when reserved), so
// it cannot clash with a user's file and ffmpeg still sees an .mp4 name.
inline constexpr char16_t TEMP_SUFFIX_TEMPLATE[] = u".part-XXXXXX.mp4";
// The most bytes (UTF-8) and UTF-16 units a file name may have on the systems we write to.
inline constexpr qsizetype MAX_FILE_NAME = 255;
// A cleaned name made safe for every file system, so files also travel between systems: a
// Windows device name (CON, PRN, AUX, NUL, COM0–COM9, LPT0–LPT9, COM¹–COM³, LPT¹–LPT³, with
// any extension) gets an underscore after it, a trailing dot or space one after that, and the
// name is cut, at a character boundary, so that even the temporary name stays within
// MAX_FILE_NAME.
QString portable_file_name(const QString& cleaned);

// Where one export writes: the final file, and the template of its temporary sibling.
struct OutputPlan {
    QString final_path;
    QString temp_template;
};
OutputPlan plan_output(const QString& folder, const QString& portable_name);

// True when `out_path` names the same file as `source_path`, so encoding would destroy it.
bool is_same_file(const QString& out_path, const QString& source_path);

}  // namespace steadix
