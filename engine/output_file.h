#pragma once

// Where a finished encode lands: the temporary file beside the final name, and the move onto
// that name, which never replaces a file the user did not agree to replace.

#include <QString>
#include <expected>
#include <optional>

namespace steadix {

// Which file a path names, and in which state: a file replaced, rewritten or touched since
// has another identity. Device and inode on POSIX, volume serial and file index on Windows.
struct FileIdentity {
    quint64 device = 0;
    quint64 file = 0;
    qint64 size = 0;
    qint64 modified_ns = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The identity of the file at `path` (a link is not followed); nothing when there is none.
std::optional<FileIdentity> file_identity(const QString& path);

// The same file, whatever was written to it since: device and file alone.
bool same_file(const FileIdentity& a, const FileIdentity& b);

// Moves `from` onto `to`, replacing a file there in one step, so `to` is either the old file or
// the new one, never a half. Empty on success, else the system's reason.
QString replace_file(const QString& from, const QString& to);

// Moves `from` onto `to` only when no file has that name, decided by the system in the same
// step as the move (no window between a look and the move).
enum class MoveResult { Moved, NameTaken, Failed };
struct MoveOutcome {
    MoveResult result = MoveResult::Failed;
    QString why;  // the system's reason when Failed
};
MoveOutcome move_no_replace(const QString& from, const QString& to);

// "{folder}/{stem} ({n}).mp4" for "{folder}/{stem}.mp4": the name a second file of the same
// name gets, as file managers name copies.
QString numbered_name(const QString& path, int n);

// Gives `from` the final name `to`: over the file that is there only when it still has the
// identity `agreed` (what the user was asked about), otherwise never over any file; when the
// name is taken, the first free "name (2).mp4", "name (3).mp4", … . The path it got, or the
// system's reason.
inline constexpr int MAX_NUMBERED_NAMES = 99;
std::expected<QString, QString> move_into_place(const QString& from, const QString& to,
                                                const std::optional<FileIdentity>& agreed);

// The temporary file an export writes, held by its folder's handle (POSIX) and its identity,
// so it is removed (or found) where it is even after its folder was renamed, and a file that
// took its name meanwhile is left alone.
class TemporaryOutput {
  public:
    // Remembers the file at `path`, which must exist (the window reserved it).
    explicit TemporaryOutput(QString path);
    ~TemporaryOutput();
    TemporaryOutput(const TemporaryOutput&) = delete;
    TemporaryOutput& operator=(const TemporaryOutput&) = delete;

    const QString& path() const { return path_; }
    // Removes the file, wherever its folder is now. Empty when it is gone (or was never
    // there), else the reason it is still there.
    QString remove();
    // The file is kept (it took its final name, or is left on purpose): never remove it.
    void keep() { kept_ = true; }
    // Where `file` is now under the temporary name: at path(), or, on Linux, in the folder's new
    // place after the folder was moved (the held handle knows it). Nothing when it is in
    // neither: deleted, renamed, replaced by another file, or its folder moved where no handle
    // follows it (Windows holds none).
    std::optional<QString> where_now(const FileIdentity& file) const;

  private:
    QString path_;
    bool kept_ = false;
    bool removed_ = false;
    int folder_fd_ = -1;
    std::optional<FileIdentity> identity_;
};

}  // namespace steadix
