#pragma once

// What was converted already: a small file per user (in the configuration folder, named by the
// caller) that keeps, per finished result, the source as it was (absolute path, size, time of
// its last change), the settings it was converted with, and the result as it was written. A
// source whose result still stands unchanged need not be converted again; a result deleted or
// changed since, or a source changed since, is converted again.

#include <QHash>
#include <QString>
#include <optional>

namespace steadix {

// What makes two results of one source differ.
struct DoneSettings {
    QString preset;  // the preset the file got (row_preset), not the one chosen for the list
    double keyframe_sec = 2.0;
    bool audio = true;
};

// A file as the record knows it.
struct FileStamp {
    qint64 size = 0;
    qint64 modified_ms = 0;  // the last write, milliseconds since the epoch
    bool operator==(const FileStamp&) const = default;
};
// The stamp of the regular file at `path`, a link followed; nothing when there is none.
std::optional<FileStamp> file_stamp(const QString& path);

// Bounds of the file, so a damaged or foreign file costs neither time nor memory: more than this
// is not one we wrote, and it reads as empty (the next write replaces it). The oldest results
// are forgotten first to stay within them.
inline constexpr qsizetype MAX_DONE_RESULTS = 4000;
inline constexpr qint64 MAX_DONE_RECORD_BYTES = 4 * 1024 * 1024;

// The folder of Steadix's own files (the record, the window's remembered folders): "Steadix" in
// the system's configuration folder, or in XDG_CONFIG_HOME where that is set, on Windows too.
QString config_folder();

// The record of the user's results: selesai.json in the configuration folder, beside the
// window's remembered folders.
QString done_record_file();

class DoneRecord {
  public:
    // Reads `file`. Missing, unreadable, over either bound, or not a record: empty.
    explicit DoneRecord(QString file);

    const QString& file() const { return file_; }
    // The results known, as last read or written.
    qsizetype size() const { return entries_.size(); }

    // The result `source` got with `settings`, when the source is still the file it was then and
    // the result still exists with the size and time it was recorded with. Two looks at the
    // disk, whatever the record holds.
    std::optional<QString> find(const QString& source, const DoneSettings& settings) const;

    // Records that `source`, converted with `settings`, gave `result` (call it when the result
    // has taken its final name), in place of what was recorded for that source and those
    // settings or for that result before. `source_then`: the source's stamp when its encode
    // started, so a source changed during the encode is not taken for the one converted; without
    // it the source is looked at now. False when either file is missing or the file could not be
    // written.
    bool record(const QString& source, const DoneSettings& settings, const QString& result,
                std::optional<FileStamp> source_then = std::nullopt);

    // Forgets the results that were deleted or changed since. False when the file could not be
    // written.
    bool forget_gone();

  private:
    struct Entry {
        QString source;  // absolute and clean, as given
        FileStamp source_stamp;
        DoneSettings settings;
        QString result;
        FileStamp result_stamp;
        qint64 recorded_ms = 0;
    };
    using Entries = QHash<QString, Entry>;  // by source and settings (entry_key)

    static QString entry_key(const QString& source, const DoneSettings& settings);
    static Entries read_file(const QString& file);
    // Writes `entries`, within the bounds, over the file in one step; what was written.
    static std::optional<Entries> write_file(const QString& file, Entries entries);

    QString file_;
    Entries entries_;
};

}  // namespace steadix
