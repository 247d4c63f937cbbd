#include "source_list.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <optional>
#include <system_error>

#include "export_queue.h"

#ifdef Q_OS_WIN
#include <windows.h>

#include <filesystem>
#else
#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#endif

using namespace Qt::StringLiterals;

namespace steadix {

namespace {

constexpr char16_t RAW_BYTE_BASE = 0xDC00;  // + the byte, 0x80 to 0xFF

// The length of the valid UTF-8 sequence that starts at `at` (its code point in `code`), or 0:
// overlong forms, surrogates and code points past U+10FFFF are not valid.
qsizetype utf8_sequence(QByteArrayView bytes, qsizetype at, char32_t& code) {
    const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    qsizetype length = 0;
    char32_t value = 0;
    char32_t least = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1F;
        least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0F;
        least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07;
        least = 0x10000;
    } else {
        return 0;
    }
    if (at + length > bytes.size()) {
        return 0;
    }
    for (qsizetype i = 1; i < length; ++i) {
        const unsigned char next = byte(at + i);
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        value = (value << 6) | (next & 0x3F);
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return 0;
    }
    code = value;
    return length;
}

#ifndef Q_OS_WIN
// Windows names are UTF-16, never bytes.
bool is_utf8(QByteArrayView bytes) {
    char32_t code = 0;
    for (qsizetype at = 0; at < bytes.size();) {
        const qsizetype length = utf8_sequence(bytes, at, code);
        if (length == 0) {
            return false;
        }
        at += length;
    }
    return true;
}
#endif

// A kept byte: a lone low surrogate of that range (not the second half of a pair).
bool raw_byte_at(QStringView name, qsizetype i) {
    const char16_t c = name[i].unicode();
    return c >= RAW_BYTE_BASE + 0x80 && c <= RAW_BYTE_BASE + 0xFF &&
           (i == 0 || !name[i - 1].isHighSurrogate());
}

QString absolute_native(const QString& path) {
    return QDir::toNativeSeparators(absolute_path(path));
}

QString unreadable_text(const QString& folder, const std::error_code& error) {
    const bool denied =
        error == std::errc::permission_denied || error == std::errc::operation_not_permitted;
    QString why = denied ? u"tidak ada izin untuk membukanya"_s
                         : QString::fromLocal8Bit(error.message()).trimmed();
    while (why.endsWith(u'.')) {
        why.chop(1);
    }
    return u"Folder ini tidak bisa dibaca: %1 (%2)"_s.arg(absolute_native(folder), why);
}

#ifndef Q_OS_WIN
// The names directly in `dir` that are not UTF-8 and would be video files by their names,
// as text that keeps their bytes. QDir leaves such names out without a word.
QStringList raw_video_names(DIR* dir) {
    QStringList names;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArrayView bytes(entry->d_name);
        // Hidden, as QDir leaves them out.
        if (bytes.startsWith('.') || is_utf8(bytes)) {
            continue;
        }
        // Read as Qt reads it for these checks: a pattern does not match text with lone
        // surrogates at all.
        const QString readable = QString::fromUtf8(bytes);
        if (!has_video_extension(readable) || is_temporary_output(readable)) {
            continue;
        }
        bool regular = entry->d_type == DT_REG;
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            struct stat st {};
            regular = ::fstatat(::dirfd(dir), entry->d_name, &st, 0) == 0 && S_ISREG(st.st_mode);
        }
        if (regular) {
            names << name_from_bytes(bytes);
        }
    }
    return names;
}

enum class Found { Nothing, File, Folder };

Found what_is_at(const QString& path) {
    struct stat st {};
    if (::stat(name_to_bytes(path).constData(), &st) != 0) {
        return Found::Nothing;
    }
    return S_ISDIR(st.st_mode) ? Found::Folder : Found::File;
}

// A path that names nothing because Qt put U+FFFD for bytes that are not UTF-8 (a file chooser,
// a dropped address), made whole again from the folder's own names: the first name there that
// reads the same. Nothing when there is none.
std::optional<QString> with_its_bytes(const QString& path) {
    if (!path.contains(QChar::ReplacementCharacter) || QFileInfo::exists(path)) {
        return std::nullopt;
    }
    const QFileInfo info(path);
    const QString name = info.fileName();
    DIR* dir = ::opendir(name_to_bytes(info.path()).constData());
    if (dir == nullptr) {
        return std::nullopt;
    }
    std::optional<QString> found;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArrayView bytes(entry->d_name);
        if (!is_utf8(bytes) && QString::fromUtf8(bytes) == name) {
            found = path.chopped(name.size()) + name_from_bytes(bytes);
            break;
        }
    }
    ::closedir(dir);
    return found;
}
#endif

// The file (or folder) a path leads to, links followed: device and file number.
std::optional<std::pair<quint64, quint64>> followed_identity(const QString& absolute) {
#ifdef Q_OS_WIN
    const std::wstring native = QDir::toNativeSeparators(absolute).toStdWString();
    const HANDLE handle = CreateFileW(native.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool ok = GetFileInformationByHandle(handle, &info) != 0;
    CloseHandle(handle);
    if (!ok) {
        return std::nullopt;
    }
    return std::pair<quint64, quint64>(
        info.dwVolumeSerialNumber,
        (static_cast<quint64>(info.nFileIndexHigh) << 32) | info.nFileIndexLow);
#else
    struct stat st {};
    if (::stat(name_to_bytes(absolute).constData(), &st) != 0) {
        return std::nullopt;
    }
    return std::pair<quint64, quint64>(static_cast<quint64>(st.st_dev),
                                       static_cast<quint64>(st.st_ino));
#endif
}

}  // namespace

QString name_from_bytes(QByteArrayView bytes) {
    QString text;
    text.reserve(bytes.size());
    char32_t code = 0;
    for (qsizetype at = 0; at < bytes.size();) {
        const qsizetype length = utf8_sequence(bytes, at, code);
        if (length == 0) {
            text +=
                QChar(static_cast<char16_t>(RAW_BYTE_BASE + static_cast<unsigned char>(bytes[at])));
            ++at;
            continue;
        }
        if (code < 0x10000) {
            text += QChar(static_cast<char16_t>(code));
        } else {
            text += QChar(QChar::highSurrogate(code));
            text += QChar(QChar::lowSurrogate(code));
        }
        at += length;
    }
    return text;
}

QByteArray name_to_bytes(QStringView name) {
    QByteArray bytes;
    qsizetype start = 0;
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (raw_byte_at(name, i)) {
            bytes += name.sliced(start, i - start).toUtf8();
            bytes += static_cast<char>(name[i].unicode() - RAW_BYTE_BASE);
            start = i + 1;
        }
    }
    bytes += name.sliced(start).toUtf8();
    return bytes;
}

bool has_raw_bytes(QStringView name) {
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (raw_byte_at(name, i)) {
            return true;
        }
    }
    return false;
}

QString shown_name(QStringView name) {
    QString shown;
    shown.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (raw_byte_at(name, i)) {
            const int byte = name[i].unicode() - RAW_BYTE_BASE;
            shown += u"\\x"_s + QString::number(byte, 16).toUpper();
        } else {
            shown += name[i];
        }
    }
    return shown;
}

QString absolute_path(const QString& path) {
#ifdef Q_OS_WIN
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
#else
    return QDir::cleanPath(path.startsWith(u'/') ? path : QDir::currentPath() + u'/' + path);
#endif
}

QString not_utf8_text(const QString& shown, bool folder) {
    return u"Nama %1 ini bukan UTF-8 yang sah, jadi tidak bisa dibuka: %2 \u2014 ganti namanya."_s
        .arg(folder ? u"folder"_s : u"file"_s, shown);
}

FolderListing list_folder(const QString& folder) {
    FolderListing listing;
    QStringList raw;
#ifdef Q_OS_WIN
    // QDir reads an unreadable folder as an empty one.
    std::error_code error;
    const std::filesystem::directory_iterator opened(std::filesystem::path(folder.toStdWString()),
                                                     error);
    if (error) {
        listing.error = unreadable_text(folder, error);
        return listing;
    }
#else
    DIR* dir = ::opendir(name_to_bytes(folder).constData());
    if (dir == nullptr) {
        listing.error = unreadable_text(folder, std::error_code(errno, std::system_category()));
        return listing;
    }
    raw = raw_video_names(dir);
    ::closedir(dir);
#endif
    listing.videos = video_files_in(folder);
    if (raw.isEmpty()) {
        return listing;
    }
    // Among the others in the order QDir gives them: by name, case ignored.
    const QDir dir_of(folder);
    const auto key = [](const QString& path) { return QFileInfo(path).fileName().toLower(); };
    for (const QString& name : std::as_const(raw)) {
        const QString path = dir_of.filePath(name);
        const QString name_key = key(path);
        const auto at = std::upper_bound(
            listing.videos.begin(), listing.videos.end(), name_key,
            [&](const QString& wanted, const QString& listed) { return wanted < key(listed); });
        listing.videos.insert(at, path);
    }
    return listing;
}

std::vector<ListedSource> list_named(const QStringList& arguments) {
    using Kind = ListedSource::Kind;
    std::vector<ListedSource> items;
    const QString missing = u"File tidak ditemukan."_s;
    for (QString argument : arguments) {
#ifndef Q_OS_WIN
        if (const std::optional<QString> whole = with_its_bytes(argument)) {
            argument = *whole;
        }
        if (has_raw_bytes(argument)) {
            const Found found = what_is_at(argument);
            if (found == Found::Nothing) {
                items.push_back({argument, Kind::Missing, missing});
                continue;
            }
            // The name the user knows it by, where the bytes are; else the whole path.
            const QString name = QFileInfo(argument).fileName();
            const QString shown =
                shown_name(has_raw_bytes(name) ? name : QDir::toNativeSeparators(argument));
            items.push_back(
                {argument, Kind::NotUtf8, not_utf8_text(shown, found == Found::Folder)});
            continue;
        }
#endif
        const QFileInfo info(argument);
        if (info.isDir()) {
            const FolderListing listing = list_folder(argument);
            if (!listing.error.isEmpty()) {
                items.push_back({argument, Kind::UnreadableFolder, listing.error});
            } else if (listing.videos.isEmpty()) {
                items.push_back(
                    {argument, Kind::EmptyFolder, u"Folder ini tidak berisi file video."_s});
            }
            for (const QString& video : listing.videos) {
                if (has_raw_bytes(video)) {
                    items.push_back({video, Kind::NotUtf8,
                                     not_utf8_text(shown_name(QFileInfo(video).fileName()), false),
                                     true});
                } else {
                    items.push_back({video, Kind::File, {}, true});
                }
            }
        } else if (!info.exists()) {
            items.push_back({argument, Kind::Missing, missing});
        } else {
            items.push_back({argument});
        }
    }
    return items;
}

QString own_results_text(int count) {
    return u"%1 hasil Steadix dilewati"_s.arg(count);
}

bool SourceSet::insert(const QString& path) {
    QString absolute = absolute_path(path);
    const std::optional<std::pair<quint64, quint64>> identity = followed_identity(absolute);
#ifdef Q_OS_WIN
    absolute = absolute.toCaseFolded();
#endif
    const bool known = paths_.contains(absolute) || (identity && files_.contains(*identity));
    paths_.insert(absolute);
    if (identity) {
        files_.insert(*identity);
    }
    return !known;
}

std::vector<ListedSource> list_sources(const QStringList& arguments) {
    std::vector<ListedSource> items = list_named(arguments);
    SourceSet seen;
    std::erase_if(items, [&](const ListedSource& item) { return !seen.insert(item.path); });
    return items;
}

SourceBatch batch_sources(const QStringList& arguments, const QStringList& listed,
                          bool may_replace) {
    using Kind = ListedSource::Kind;
    const std::vector<ListedSource> named = list_named(arguments);
    SourceBatch batch;
    const auto readable = [](const ListedSource& item) {
        return item.kind == Kind::File || item.kind == Kind::Missing;
    };
    batch.replace = may_replace && named.size() == 1 && readable(named.front());
    SourceSet seen;
    if (!batch.replace) {
        for (const QString& path : listed) {
            seen.insert(path);
        }
    }
    for (const ListedSource& item : named) {
        const bool fresh = seen.insert(item.path);
        switch (item.kind) {
            case Kind::File:
            case Kind::Missing:
                if (fresh) {
                    batch.fresh << item.path;
                    if (item.in_folder) {
                        batch.in_folder.insert(item.path);
                    }
                } else {
                    batch.duplicates << QFileInfo(item.path).fileName();
                }
                break;
            case Kind::EmptyFolder:
                if (fresh) {
                    batch.empty_folders << QDir::toNativeSeparators(item.path);
                }
                break;
            case Kind::NotUtf8:
            case Kind::UnreadableFolder:
                if (fresh) {
                    batch.unreadable << item.error;
                }
                break;
        }
    }
    return batch;
}

}  // namespace steadix
