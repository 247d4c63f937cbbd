#include "kept_list.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <algorithm>

#include "done_record.h"
#include "ffmpeg_engine.h"

using namespace Qt::StringLiterals;

namespace steadix {

namespace {

// The format's name and version: a file without them is not a list of ours.
const QString FORMAT_KEY = u"steadix_kept"_s;
constexpr int FORMAT_VERSION = 1;

bool known_preset(const QString& key) {
    return std::any_of(PRESETS.begin(), PRESETS.end(),
                       [&key](const Preset& preset) { return key == preset.key; });
}

// `text` as a JSON string, quotes and escapes included.
QByteArray json_string(const QString& text) {
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

bool remove_file(const QString& file) {
    return QFile::remove(file) || !QFileInfo::exists(file);
}

bool write_file(const QString& file, const KeptList& list) {
    // One source a line, so the bound is kept exactly; the first sources are the next in turn.
    const QByteArray head = "{\"" + FORMAT_KEY.toUtf8() +
                            "\":" + QByteArray::number(FORMAT_VERSION) +
                            ",\"preset\":" + json_string(list.choices.preset) +
                            ",\"keyframe_sec\":" + QByteArray::number(list.choices.keyframe_sec) +
                            ",\"audio\":" + (list.choices.audio ? "true" : "false") +
                            ",\"folder\":" + json_string(list.folder) + ",\"sources\":[\n";
    const QByteArray tail = "]}\n";
    QByteArray text = head;
    qsizetype count = 0;
    for (const QString& source : list.sources) {
        const QByteArray line = json_string(source);
        if (count == MAX_KEPT_SOURCES ||
            text.size() + line.size() + 2 + tail.size() > MAX_KEPT_BYTES) {
            break;
        }
        text += (count == 0 ? QByteArray() : QByteArray(",\n")) + line;
        ++count;
    }
    text += "\n" + tail;
    QDir().mkpath(QFileInfo(file).absolutePath());
    // Written beside it, flushed to the disk and moved over it in one step: a crash or a power
    // cut leaves the list before or the list after.
    QSaveFile out(file);
    return out.open(QIODevice::WriteOnly) && out.write(text) == text.size() && out.commit();
}

}  // namespace

bool same_list(const KeptList& a, const KeptList& b) {
    if (a.sources.isEmpty() || b.sources.isEmpty()) {
        return a.sources.isEmpty() && b.sources.isEmpty();
    }
    return a.sources == b.sources && a.choices.preset == b.choices.preset &&
           a.choices.keyframe_sec == b.choices.keyframe_sec && a.choices.audio == b.choices.audio &&
           a.folder == b.folder;
}

QString kept_list_file() {
    return QDir(config_folder()).filePath(u"daftar.json"_s);
}

bool is_kept(QueueRow::State state) {
    using State = QueueRow::State;
    switch (state) {
        case State::Waiting:
        case State::Running:
        case State::Failed:
        case State::Cancelled:
            return true;
        case State::Ready:
        case State::Warning:
        case State::Skipped:
        case State::DoneBefore:
            return false;
    }
    return false;
}

QStringList kept_sources(const std::vector<QueueRow>& rows) {
    QStringList sources;
    for (const QueueRow& row : rows) {
        if (is_kept(row.state)) {
            sources << QDir::cleanPath(QFileInfo(row.source.path).absoluteFilePath());
        }
    }
    return sources;
}

std::optional<KeptList> read_kept_list(const QString& file) {
    // A regular file within the bound: a FIFO or a device would block, a huge file cost memory.
    const QFileInfo info(file);
    if (!info.isFile() || info.size() > MAX_KEPT_BYTES) {
        return std::nullopt;
    }
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray bytes = in.read(MAX_KEPT_BYTES + 1);
    if (bytes.size() > MAX_KEPT_BYTES) {
        return std::nullopt;  // grew since it was looked at
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    const QJsonObject top = doc.object();
    const QJsonValue preset = top.value(u"preset");
    const QJsonValue keyframe = top.value(u"keyframe_sec");
    const QJsonValue audio = top.value(u"audio");
    const QJsonValue folder = top.value(u"folder");
    const QJsonValue sources = top.value(u"sources");
    if (error.error != QJsonParseError::NoError || !doc.isObject() ||
        top.value(FORMAT_KEY) != QJsonValue(FORMAT_VERSION) || !preset.isString() ||
        !known_preset(preset.toString()) || !keyframe.isDouble() || !audio.isBool() ||
        !folder.isString() || !sources.isArray()) {
        return std::nullopt;
    }
    const double seconds = keyframe.toDouble();
    const QJsonArray paths = sources.toArray();
    if (seconds != static_cast<double>(keyframe.toInt()) || seconds < MIN_KEYFRAME_SEC ||
        seconds > MAX_KEYFRAME_SEC || paths.isEmpty() || paths.size() > MAX_KEPT_SOURCES) {
        return std::nullopt;
    }
    KeptList list{{}, {preset.toString(), keyframe.toInt(), audio.toBool()}, folder.toString()};
    // One wrong source and the file is not trusted at all: it is ours no longer.
    for (const QJsonValue path : paths) {
        if (!path.isString() || !QDir::isAbsolutePath(path.toString())) {
            return std::nullopt;
        }
        list.sources << path.toString();
    }
    return list;
}

QString kept_question(qsizetype count) {
    return u"Lanjutkan %1 file dari daftar terakhir?"_s.arg(count);
}

QString kept_gone_text(const QStringList& paths) {
    QStringList shown;
    for (const QString& path : paths) {
        shown << QDir::toNativeSeparators(path);
    }
    return u"%1 file dari daftar terakhir sudah tidak ada:\n"_s.arg(paths.size()) +
           shown.join(u'\n');
}

KeptListFile::KeptListFile(QString file) : file_(std::move(file)) {}

bool KeptListFile::keep(const KeptList& list) {
    if (written_ && same_list(*written_, list)) {
        return true;
    }
    const bool done = list.sources.isEmpty() ? remove_file(file_) : write_file(file_, list);
    if (done) {
        written_ = list;
    } else {
        written_.reset();
    }
    return done;
}

}  // namespace steadix
