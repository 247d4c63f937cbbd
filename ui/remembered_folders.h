#pragma once

// The folders the window remembers between starts, in a small INI file of its own.

#include <QString>

namespace steadix {

// A file this big is not one the window wrote (two folder paths take well under a kilobyte):
// it is never read, so a runaway or damaged file costs neither time nor memory at start.
inline constexpr qint64 MAX_REMEMBERED_BYTES = 64 * 1024;

struct RememberedFolders {
    QString video;
    QString output;
};

// What `file` remembers. Missing, unreadable, oversized or not an INI file: nothing.
RememberedFolders read_remembered(const QString& file);

// The same, each folder only while it is still there (else empty).
RememberedFolders remembered_still_there(const QString& file);

// Writes `folders` as the file's whole content: only the window's own keys, so whatever else a
// damaged file held is not carried on. Empty members are left out. False when it could not be
// written (the window then simply remembers nothing next time).
bool write_remembered(const QString& file, const RememberedFolders& folders);

}  // namespace steadix
