#pragma once

// The list a window had when it last changed: the sources still to convert (waiting, the one
// running, and those that failed or were cancelled), with the choices the list was set to, so
// that the next start can offer them again after a close, a crash or a power cut. A small file
// in the user's configuration folder, beside the record of finished results, rewritten whole
// whenever the rows change; a reader finds the last whole list, never a part of one.

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "export_pipeline.h"
#include "export_queue.h"

namespace steadix {

struct KeptList {
    QStringList sources;    // absolute, in the list's order
    ExportChoices choices;  // the list's preset ("720" or "1080"), keyframe spacing and audio
    QString folder{};       // where the results go; empty when none was chosen
};
// Two lists without sources are the same, whatever they were set to.
bool same_list(const KeptList& a, const KeptList& b);

// Bounds of the file: far above any list a user makes (a start hands over at most 10 000
// paths), so a larger or damaged file is not one we wrote; it reads as none, and the list's
// first sources are the ones written when a list is larger.
inline constexpr qsizetype MAX_KEPT_SOURCES = 10000;
inline constexpr qint64 MAX_KEPT_BYTES = 4 * 1024 * 1024;

// daftar.json in the configuration folder, beside selesai.json and the remembered folders.
QString kept_list_file();

// Whether a row in this state is still to be converted. A skipped row is not: its file was
// there and the user chose to leave it.
bool is_kept(QueueRow::State state);
// The sources of the rows still to be converted, in their order.
QStringList kept_sources(const std::vector<QueueRow>& rows);

// The list `file` keeps. Missing, empty, unreadable, over a bound, or not a list of ours: none.
std::optional<KeptList> read_kept_list(const QString& file);

// "Lanjutkan {count} file dari daftar terakhir?"
QString kept_question(qsizetype count);
// "{n} file dari daftar terakhir sudah tidak ada:\n{path}\n…", the paths in the system's
// separators.
QString kept_gone_text(const QStringList& paths);

// The window's side of the file: written only when the list differs from what was written last,
// so the rows' progress costs nothing; a list without sources removes the file.
class KeptListFile {
  public:
    explicit KeptListFile(QString file);
    const QString& file() const { return file_; }
    // False when the file could not be written or removed (it is tried again next time).
    bool keep(const KeptList& list);

  private:
    QString file_;
    std::optional<KeptList> written_;  // what the file was last given, as far as known
};

}  // namespace steadix
