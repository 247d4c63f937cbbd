#include "output_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace steadix {

namespace {

#ifdef Q_OS_WIN
std::wstring native(const QString& path) {
    return QDir::toNativeSeparators(path).toStdWString();
}

QString error_text(DWORD error) {
    return QString::fromStdString(std::system_category().message(static_cast<int>(error)));
}
#else
QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

QString errno_text(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

FileIdentity identity_of(const struct stat& st) {
    FileIdentity id;
    id.device = static_cast<quint64>(st.st_dev);
    id.file = static_cast<quint64>(st.st_ino);
    id.size = static_cast<qint64>(st.st_size);
#ifdef Q_OS_DARWIN
    id.modified_ns =
        static_cast<qint64>(st.st_mtimespec.tv_sec) * 1000000000 + st.st_mtimespec.tv_nsec;
#else
    id.modified_ns = static_cast<qint64>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
#endif
    return id;
}

// Where a system offers no move that refuses to replace: a hard link is refused when the name
// exists, and removing the old name then completes the move.
MoveOutcome move_by_link(const QByteArray& from, const QByteArray& to) {
    if (::link(from.constData(), to.constData()) == 0) {
        ::unlink(from.constData());
        return {MoveResult::Moved, {}};
    }
    const int error = errno;
    if (error == EEXIST) {
        return {MoveResult::NameTaken, {}};
    }
    if (error == EPERM || error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS) {
        // A file system without hard links (FAT, exFAT, some network shares): look, then move.
        // The only window left is there, and only there.
        struct stat st {};
        if (::lstat(to.constData(), &st) == 0) {
            return {MoveResult::NameTaken, {}};
        }
        if (::rename(from.constData(), to.constData()) == 0) {
            return {MoveResult::Moved, {}};
        }
        return {MoveResult::Failed, errno_text(errno)};
    }
    return {MoveResult::Failed, errno_text(error)};
}
#endif

}  // namespace

std::optional<FileIdentity> file_identity(const QString& path) {
#ifdef Q_OS_WIN
    const HANDLE handle =
        CreateFileW(native(path).c_str(), FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool ok = GetFileInformationByHandle(handle, &info) != 0;
    CloseHandle(handle);
    if (!ok) {
        return std::nullopt;
    }
    FileIdentity id;
    id.device = info.dwVolumeSerialNumber;
    id.file = (static_cast<quint64>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    id.size =
        static_cast<qint64>((static_cast<quint64>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    id.modified_ns =
        static_cast<qint64>(((static_cast<quint64>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                             info.ftLastWriteTime.dwLowDateTime) *
                            100);
    return id;
#else
    struct stat st {};
    if (::lstat(native(path).constData(), &st) != 0) {
        return std::nullopt;
    }
    return identity_of(st);
#endif
}

bool same_file(const FileIdentity& a, const FileIdentity& b) {
    return a.device == b.device && a.file == b.file;
}

QString replace_file(const QString& from, const QString& to) {
#ifdef Q_OS_WIN
    // MoveFileEx replaces in one step; std::filesystem::rename does not on every runtime.
    if (MoveFileExW(native(from).c_str(), native(to).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return {};
    }
    return error_text(GetLastError());
#else
    if (::rename(native(from).constData(), native(to).constData()) == 0) {
        return {};
    }
    return errno_text(errno);
#endif
}

MoveOutcome move_no_replace(const QString& from, const QString& to) {
#ifdef Q_OS_WIN
    // Without MOVEFILE_REPLACE_EXISTING the system refuses a name that is taken.
    if (MoveFileExW(native(from).c_str(), native(to).c_str(), MOVEFILE_WRITE_THROUGH)) {
        return {MoveResult::Moved, {}};
    }
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
        return {MoveResult::NameTaken, {}};
    }
    return {MoveResult::Failed, error_text(error)};
#else
    const QByteArray f = native(from);
    const QByteArray t = native(to);
#ifdef Q_OS_LINUX
    if (::renameat2(AT_FDCWD, f.constData(), AT_FDCWD, t.constData(), RENAME_NOREPLACE) == 0) {
        return {MoveResult::Moved, {}};
    }
    const int error = errno;
    if (error == EEXIST) {
        return {MoveResult::NameTaken, {}};
    }
    // Older kernels and some file systems (network shares among them) lack the flag.
    if (error != EINVAL && error != ENOSYS && error != ENOTSUP && error != EOPNOTSUPP) {
        return {MoveResult::Failed, errno_text(error)};
    }
#endif
    return move_by_link(f, t);
#endif
}

QString numbered_name(const QString& path, int n) {
    const QFileInfo info(path);
    const QString suffix = info.suffix();
    QString stem = info.fileName();
    if (!suffix.isEmpty()) {
        stem.chop(suffix.size() + 1);
    }
    const QString name = suffix.isEmpty() ? u"%1 (%2)"_s.arg(stem).arg(n)
                                          : u"%1 (%2).%3"_s.arg(stem).arg(n).arg(suffix);
    return QDir(info.path()).filePath(name);
}

std::expected<QString, QString> move_into_place(const QString& from, const QString& to,
                                                const std::optional<FileIdentity>& agreed) {
    if (agreed && file_identity(to) == agreed) {
        if (const QString why = replace_file(from, to); !why.isEmpty()) {
            return std::unexpected(why);
        }
        return to;
    }
    for (int n = 1; n <= MAX_NUMBERED_NAMES; ++n) {
        const QString target = n == 1 ? to : numbered_name(to, n);
        const MoveOutcome outcome = move_no_replace(from, target);
        if (outcome.result == MoveResult::Moved) {
            return target;
        }
        if (outcome.result == MoveResult::Failed) {
            return std::unexpected(outcome.why);
        }
    }
    return std::unexpected(u"Nama %1 sampai (%2) sudah dipakai semua."_s.arg(
        QFileInfo(to).fileName(), QString::number(MAX_NUMBERED_NAMES)));
}

// ---- The temporary file -------------------------------------------------------------------------

TemporaryOutput::TemporaryOutput(QString path) : path_(std::move(path)) {
    if (path_.isEmpty()) {
        return;
    }
#ifndef Q_OS_WIN
#ifdef O_PATH
    constexpr int FOLDER_FLAGS = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
    constexpr int FOLDER_FLAGS = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
    folder_fd_ = ::open(native(QFileInfo(path_).absolutePath()).constData(), FOLDER_FLAGS);
    struct stat st {};
    if (folder_fd_ >= 0 && ::fstatat(folder_fd_, native(QFileInfo(path_).fileName()).constData(),
                                     &st, AT_SYMLINK_NOFOLLOW) == 0) {
        identity_ = identity_of(st);
    }
#else
    identity_ = file_identity(path_);
#endif
}

TemporaryOutput::~TemporaryOutput() {
    remove();
#ifndef Q_OS_WIN
    if (folder_fd_ >= 0) {
        ::close(folder_fd_);
    }
#endif
}

QString TemporaryOutput::remove() {
    if (path_.isEmpty() || kept_ || removed_) {
        return {};
    }
    // The file is ours while it is the same file; size and time change as ffmpeg writes.
    const auto ours = [this](const FileIdentity& now) {
        return !identity_ || same_file(now, *identity_);
    };
#ifndef Q_OS_WIN
    if (folder_fd_ >= 0) {
        const QByteArray name = native(QFileInfo(path_).fileName());
        struct stat st {};
        if (::fstatat(folder_fd_, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            removed_ = errno == ENOENT;
            return removed_ ? QString() : errno_text(errno);
        }
        if (!ours(identity_of(st))) {
            removed_ = true;  // ours is gone; the name belongs to another file now
            return {};
        }
        if (::unlinkat(folder_fd_, name.constData(), 0) == 0 || errno == ENOENT) {
            removed_ = true;
            return {};
        }
        return errno_text(errno);
    }
#endif
    const std::optional<FileIdentity> now = file_identity(path_);
    if (!now || !ours(*now)) {
        removed_ = true;
        return {};
    }
    QFile file(path_);
    if (file.remove()) {
        removed_ = true;
        return {};
    }
    return file.errorString();
}

std::optional<QString> TemporaryOutput::where_now(const FileIdentity& file) const {
    if (path_.isEmpty()) {
        return std::nullopt;
    }
    const auto holds = [&file](const QString& path) {
        const std::optional<FileIdentity> now = file_identity(path);
        return now && same_file(*now, file);
    };
    if (holds(path_)) {
        return path_;
    }
#ifdef Q_OS_LINUX
    // The kernel names the folder the handle holds wherever it is now; a folder that was deleted
    // gets " (deleted)" added, a path under which nothing holds the file.
    if (folder_fd_ >= 0) {
        char link[4096];
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(folder_fd_);
        const ssize_t length = ::readlink(self.constData(), link, sizeof link);
        if (length > 0 && static_cast<std::size_t>(length) < sizeof link) {
            const QString moved = QDir(QFile::decodeName(QByteArray(link, length)))
                                      .filePath(QFileInfo(path_).fileName());
            if (holds(moved)) {
                return moved;
            }
        }
    }
#endif
    return std::nullopt;
}

}  // namespace steadix
