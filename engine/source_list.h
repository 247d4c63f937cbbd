#pragma once

// Which sources a list gets from the files and folders the user names: a folder gives its video
// files, each source comes once (the same file under another name is found by its identity, in
// one look per file), and whatever gives nothing to read is said, by name. The window's list and
// steadix-cli share this, so both list a folder alike.

#include <QByteArray>
#include <QByteArrayView>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <set>
#include <utility>
#include <vector>

namespace steadix {

// ---- names as the system's bytes
// A POSIX file name is bytes, and not every name is UTF-8 (an old camera's card, a copy from
// another system). Qt reads such a name with U+FFFD in place of those bytes, and that text then
// names no file. Here a name keeps them: each byte that is no part of valid UTF-8 becomes the
// lone surrogate U+DC00 + byte, so the bytes can be had back exactly. (On Windows a name is
// UTF-16 and never has any.)

// `bytes` as text: UTF-8, with the bytes that are not kept as above.
QString name_from_bytes(QByteArrayView bytes);
// The bytes `name` stands for: UTF-8, and the kept bytes as they were.
QByteArray name_to_bytes(QStringView name);
// Whether `name` carries bytes that are not UTF-8.
bool has_raw_bytes(QStringView name);
// `name` for the user: each such byte written "\xE9".
QString shown_name(QStringView name);

// `path` made absolute and clean. On POSIX by the text alone: QFileInfo passes a path through
// the system's encoding, turning the kept bytes of a name that is no UTF-8 into replacement
// characters (two such names would then read as one).
QString absolute_path(const QString& path);

// "Nama file ini bukan UTF-8 yang sah, jadi tidak bisa dibuka: {shown} — ganti namanya.", or
// "Nama folder ini …" for a folder.
QString not_utf8_text(const QString& shown, bool folder);

// ---- listing

// What a folder holds for a list.
struct FolderListing {
    // Its video files as video_files_in() gives them, and those whose names are not UTF-8
    // among them, in name order; such a path carries the name's bytes (name_from_bytes).
    QStringList videos;
    // Set when the folder cannot be read: "Folder ini tidak bisa dibaca: {path} ({reason})".
    QString error;
};
FolderListing list_folder(const QString& folder);

// One source as the user named it, or as its folder gave it.
struct ListedSource {
    enum class Kind { File, Missing, NotUtf8, EmptyFolder, UnreadableFolder };
    QString path;  // as named, or the folder joined with the name; may carry raw bytes
    Kind kind = Kind::File;
    QString error{};  // what stands in the way, for the user; empty for a file
    // Given by a folder, not named: Steadix's own results among such are left out (the user
    // did not ask for them), once the probe has told them.
    bool in_folder = false;
};

// What was left out of a folder as Steadix's own results: "{n} hasil Steadix dilewati".
QString own_results_text(int count);

// Every source `arguments` name, in their order, a folder's files in name order: a file stays
// whatever it is called (the user named it); a name that names nothing because it is not UTF-8
// is said to be that, also when it comes with U+FFFD in place of the bytes (as Qt gives it).
// Nothing is left out, not even a source named twice.
std::vector<ListedSource> list_named(const QStringList& arguments);

// Which sources a list holds. The same file under another name (another spelling of its path,
// a hard link, a symbolic link, a linked folder) is found by its identity: one look at the
// disk per source, however long the list, where comparing pairs took a look per pair.
class SourceSet {
  public:
    // True when `path` is new here; from now on it is held.
    bool insert(const QString& path);

  private:
    QSet<QString> paths_;  // cleaned and absolute; case-folded where the system ignores case
    std::set<std::pair<quint64, quint64>> files_;  // device (volume) and file number
};

// list_named, each source once, where it first appears.
std::vector<ListedSource> list_sources(const QStringList& arguments);

// What adding `arguments` to a list that holds `listed` (its rows that stay) gives.
struct SourceBatch {
    QStringList fresh;            // to read, in order (a missing file included: reading it says so)
    QSet<QString> in_folder{};    // those of `fresh` a folder gave (ListedSource::in_folder)
    bool replace = false;         // one file, taking the place of the one video shown
    QStringList duplicates{};     // the file names of sources listed already or named twice
    QStringList empty_folders{};  // folders without videos, in the system's separators
    QStringList unreadable{};     // a sentence each: folders that cannot be read, names not UTF-8
};
// One file and nothing else, where the list holds at most one video (`may_replace`), takes that
// video's place, as choosing one always has: it is then not looked for in `listed`.
SourceBatch batch_sources(const QStringList& arguments, const QStringList& listed,
                          bool may_replace);

}  // namespace steadix
