#include "done_record.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>
#include <algorithm>
#include <vector>

using namespace Qt::StringLiterals;

namespace steadix {

namespace {

// The format's name and version: a file without them is not a record of ours.
const QString FORMAT_KEY = u"steadix_done"_s;
constexpr int FORMAT_VERSION = 1;

// Writers (the window and steadix-cli may finish files at the same time) take turns on a lock
// beside the file; a lock left by a process that died is taken over. A writer that cannot get
// it in time writes anyway: the file is still replaced whole, and the last writer wins.
constexpr int WRITE_WAIT_MS = 5000;
// Readers take it too, briefly: on Windows an open file cannot be replaced.
constexpr int READ_WAIT_MS = 1000;
// On Windows a file that another process has open (a reader that took no lock, a virus scanner
// looking at the new file) cannot be replaced until it is closed: the move is tried again until
// it is, for as long as a reader could keep it, well within another writer's wait.
constexpr int REPLACE_RETRY_MS = 10;
constexpr int REPLACE_WAIT_MS = 2000;

class RecordLock {
  public:
    RecordLock(const QString& file, int wait_ms) : lock_(file + u".lock"_s) {
        lock_.tryLock(wait_ms);
    }

  private:
    QLockFile lock_;  // unlocked, and its file removed, when it goes
};

QString absolute(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// Paths compared as the system compares them: on Windows letter case does not tell files apart.
QString path_key(const QString& path) {
#ifdef Q_OS_WIN
    return absolute(path).toCaseFolded();
#else
    return absolute(path);
#endif
}

// The spacing as the recipe writes it, so 2 and 2.0000001 are one setting and a text compares.
QString keyframe_text(double seconds) {
    return QString::number(seconds, 'f', 3);
}

QJsonObject stamp_json(const QString& path, const FileStamp& stamp) {
    return {{u"path"_s, path}, {u"size"_s, stamp.size}, {u"modified_ms"_s, stamp.modified_ms}};
}

// An integer member; JSON holds every size and time we write exactly (below 2^53).
std::optional<qint64> integer(const QJsonObject& object, QStringView key) {
    const QJsonValue v = object.value(key);
    if (!v.isDouble()) {
        return std::nullopt;
    }
    const double d = v.toDouble();
    if (d != static_cast<double>(v.toInteger()) || d < 0) {
        return std::nullopt;
    }
    return v.toInteger();
}

std::optional<std::pair<QString, FileStamp>> stamp_from(const QJsonValue& value) {
    const QJsonObject object = value.toObject();
    const QJsonValue path = object.value(u"path");
    const auto size = integer(object, u"size");
    const auto modified = integer(object, u"modified_ms");
    if (!value.isObject() || !path.isString() || path.toString().isEmpty() || !size || !modified) {
        return std::nullopt;
    }
    return std::pair{path.toString(), FileStamp{*size, *modified}};
}

}  // namespace

QString config_folder() {
#ifdef Q_OS_WIN
    // Qt takes the variable on Linux only. Taken here too, one variable gives a run of processes
    // (a program and the steadix-cli or window it starts) a folder of their own on every system.
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (QDir::isAbsolutePath(xdg)) {
        return QDir(QDir::fromNativeSeparators(xdg)).filePath(u"Steadix"_s);
    }
#endif
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(base).filePath(u"Steadix"_s);
}

QString done_record_file() {
    return QDir(config_folder()).filePath(u"selesai.json"_s);
}

std::optional<FileStamp> file_stamp(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile()) {
        return std::nullopt;
    }
    return FileStamp{info.size(),
                     info.fileTime(QFileDevice::FileModificationTime).toMSecsSinceEpoch()};
}

QString DoneRecord::entry_key(const QString& source, const DoneSettings& settings) {
    return path_key(source) + u'\n' + settings.preset + u'\n' +
           keyframe_text(settings.keyframe_sec) + u'\n' + (settings.audio ? u'1' : u'0');
}

DoneRecord::DoneRecord(QString file) : file_(std::move(file)) {
    const RecordLock lock(file_, READ_WAIT_MS);
    entries_ = read_file(file_);
}

DoneRecord::Entries DoneRecord::read_file(const QString& file) {
    // A regular file within the bound: a FIFO or a device would block, a huge file cost memory.
    const QFileInfo info(file);
    if (!info.isFile() || info.size() > MAX_DONE_RECORD_BYTES) {
        return {};
    }
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray bytes = in.read(MAX_DONE_RECORD_BYTES + 1);
    if (bytes.size() > MAX_DONE_RECORD_BYTES) {
        return {};  // grew since it was looked at
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    const QJsonObject top = doc.object();
    const QJsonValue results = top.value(u"results");
    if (error.error != QJsonParseError::NoError || !doc.isObject() ||
        top.value(FORMAT_KEY) != QJsonValue(FORMAT_VERSION) || !results.isArray() ||
        results.toArray().size() > MAX_DONE_RESULTS) {
        return {};
    }
    // One damaged entry and the file is not trusted at all: it is ours no longer.
    Entries entries;
    for (const QJsonValue value : results.toArray()) {
        const QJsonObject o = value.toObject();
        const auto source = stamp_from(o.value(u"source"));
        const auto result = stamp_from(o.value(u"result"));
        const QJsonValue preset = o.value(u"preset");
        const QJsonValue keyframe = o.value(u"keyframe_sec");
        const QJsonValue audio = o.value(u"audio");
        const auto recorded = integer(o, u"recorded_ms");
        if (!value.isObject() || !source || !result || !preset.isString() || !keyframe.isString() ||
            !audio.isBool() || !recorded) {
            return {};
        }
        bool number = false;
        const double seconds = keyframe.toString().toDouble(&number);
        if (!number) {
            return {};
        }
        Entry entry{source->first, source->second, {preset.toString(), seconds, audio.toBool()},
                    result->first, result->second, *recorded};
        entries.insert(entry_key(entry.source, entry.settings), std::move(entry));
    }
    return entries;
}

std::optional<DoneRecord::Entries> DoneRecord::write_file(const QString& file, Entries entries) {
    // Oldest first; the oldest go first when the bounds are reached.
    std::vector<const Entry*> order;
    order.reserve(static_cast<size_t>(entries.size()));
    for (const Entry& entry : entries) {
        order.push_back(&entry);
    }
    std::sort(order.begin(), order.end(), [](const Entry* a, const Entry* b) {
        return a->recorded_ms != b->recorded_ms ? a->recorded_ms < b->recorded_ms
                                                : a->result < b->result;
    });
    std::vector<QByteArray> lines;
    lines.reserve(order.size());
    for (const Entry* e : order) {
        const QJsonObject o{{u"source"_s, stamp_json(e->source, e->source_stamp)},
                            {u"preset"_s, e->settings.preset},
                            {u"keyframe_sec"_s, keyframe_text(e->settings.keyframe_sec)},
                            {u"audio"_s, e->settings.audio},
                            {u"result"_s, stamp_json(e->result, e->result_stamp)},
                            {u"recorded_ms"_s, e->recorded_ms}};
        lines.push_back(QJsonDocument(o).toJson(QJsonDocument::Compact));
    }
    const QByteArray head = "{\"" + FORMAT_KEY.toUtf8() +
                            "\":" + QByteArray::number(FORMAT_VERSION) + ",\"results\":[\n";
    const QByteArray tail = "]}\n";
    qint64 bytes = head.size() + tail.size();
    for (const QByteArray& line : lines) {
        bytes += line.size() + 2;  // ",\n"
    }
    size_t first = lines.size() > static_cast<size_t>(MAX_DONE_RESULTS)
                       ? lines.size() - static_cast<size_t>(MAX_DONE_RESULTS)
                       : 0;
    for (size_t i = 0; i < first; ++i) {
        bytes -= lines[i].size() + 2;
    }
    while (first < lines.size() && bytes > MAX_DONE_RECORD_BYTES) {
        bytes -= lines[first].size() + 2;
        ++first;
    }
    QByteArray text = head;
    text.reserve(bytes);
    for (size_t i = first; i < lines.size(); ++i) {
        text += lines[i];
        text += i + 1 < lines.size() ? ",\n" : "\n";
    }
    text += tail;
    for (size_t i = 0; i < first; ++i) {
        entries.remove(entry_key(order[i]->source, order[i]->settings));
    }

    QDir().mkpath(QFileInfo(file).absolutePath());
    // Written beside it, flushed to the disk and moved over it in one step, so a reader, a
    // second writer or a power cut finds the old file or the new one, never a part.
    const QDeadlineTimer replace_wait(REPLACE_WAIT_MS);
    for (;;) {
        QSaveFile out(file);
        // What cannot be opened or written (a folder in the way, a full disk) stays so.
        if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size()) {
            return std::nullopt;
        }
        if (out.commit()) {
            return entries;
        }
        if (replace_wait.hasExpired()) {
            return std::nullopt;
        }
        QThread::msleep(REPLACE_RETRY_MS);
    }
}

std::optional<QString> DoneRecord::find(const QString& source, const DoneSettings& settings) const {
    const auto it = entries_.constFind(entry_key(source, settings));
    if (it == entries_.cend() || file_stamp(it->source) != it->source_stamp ||
        file_stamp(it->result) != it->result_stamp) {
        return std::nullopt;
    }
    return it->result;
}

bool DoneRecord::record(const QString& source, const DoneSettings& settings, const QString& result,
                        std::optional<FileStamp> source_then) {
    const std::optional<FileStamp> result_stamp = file_stamp(result);
    const std::optional<FileStamp> source_stamp = source_then ? source_then : file_stamp(source);
    if (!result_stamp || !source_stamp) {
        return false;
    }
    // The folder first: the lock lives beside the file.
    QDir().mkpath(QFileInfo(file_).absolutePath());
    const RecordLock lock(file_, WRITE_WAIT_MS);
    // What another process wrote since this one read is kept.
    Entries entries = read_file(file_);
    // A result of that name was written over by this one, whatever it was recorded for.
    const QString result_key = path_key(result);
    qint64 latest = 0;
    for (auto it = entries.begin(); it != entries.end();) {
        latest = std::max(latest, it->recorded_ms);
        it = path_key(it->result) == result_key ? entries.erase(it) : std::next(it);
    }
    // Later than every other, even within one millisecond: the order the bounds go by.
    const qint64 now = std::max(QDateTime::currentMSecsSinceEpoch(), latest + 1);
    entries.insert(entry_key(source, settings), {absolute(source), *source_stamp, settings,
                                                 absolute(result), *result_stamp, now});
    std::optional<Entries> written = write_file(file_, std::move(entries));
    if (!written) {
        return false;
    }
    entries_ = std::move(*written);
    return true;
}

bool DoneRecord::forget_gone() {
    const RecordLock lock(file_, WRITE_WAIT_MS);
    Entries entries = read_file(file_);
    const qsizetype before = entries.size();
    entries.removeIf(
        [](Entries::iterator it) { return file_stamp(it->result) != it->result_stamp; });
    if (entries.size() == before) {
        entries_ = std::move(entries);
        return true;
    }
    std::optional<Entries> written = write_file(file_, std::move(entries));
    if (!written) {
        return false;
    }
    entries_ = std::move(*written);
    return true;
}

}  // namespace steadix
