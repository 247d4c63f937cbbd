#include "ffmpeg_engine.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QProcess>
#include <QVariant>
#include <algorithm>
#include <cmath>
#include <limits>

#include "build_settings.h"
#include "child_output.h"
#include "child_process.h"
#include "failure_reason.h"
#include "integer_text.h"
#include "stream_report.h"

namespace steadix {

using namespace Qt::StringLiterals;

// ---- Probe and presets ------------------------------------------------------------------------

bool Probe::is_1080_or_higher() const {
    return std::max(width, height) >= 1920 || std::min(width, height) >= 1080;
}

QString Probe::suggested_preset() const {
    return is_1080_or_higher() ? u"1080"_s : u"720"_s;
}

const Preset& preset_for(const QString& key) {
    for (const Preset& preset : PRESETS) {
        if (key == QStringView(preset.key)) {
            return preset;
        }
    }
    return PRESETS[0];
}

// ---- Location ---------------------------------------------------------------------------------

namespace {

// Every place is searched for the ".exe" name before the bare name, so a Windows build on PATH
// beats a bare file that happens to sit in our own folder.
std::optional<QString> locate(const QString& base, const ToolSearchPlaces& places) {
    if (auto exe = find_tool(base + u".exe"_s, places)) {
        return exe;
    }
    return find_tool(base, places);
}

}  // namespace

FfmpegEngine::FfmpegEngine() : FfmpegEngine(default_search_places()) {}

FfmpegEngine::FfmpegEngine(const ToolSearchPlaces& places)
    : ffmpeg(locate(u"ffmpeg"_s, places)),
      ffprobe(locate(u"ffprobe"_s, places)),
      resource_dir_(places.resource_dir) {}

FfmpegEngine::FfmpegEngine(std::optional<QString> ffmpeg_path, std::optional<QString> ffprobe_path)
    : ffmpeg(std::move(ffmpeg_path)),
      ffprobe(std::move(ffprobe_path)),
      resource_dir_(resource_dir()) {}

bool FfmpegEngine::ready() const {
    // Asked anew each time: the user may delete or move FFmpeg while we run.
    return ffmpeg && ffprobe && is_regular_file(*ffmpeg) && is_regular_file(*ffprobe);
}

QString FfmpegEngine::qris_image_path() const {
    return QDir(resource_dir_).filePath(u"assets/qris.png"_s);
}

// ---- Reading ffprobe's JSON -------------------------------------------------------------------

namespace {

constexpr qint64 INT_LO = std::numeric_limits<int>::min();
constexpr qint64 INT_HI = std::numeric_limits<int>::max();
constexpr qint64 I64_LO = std::numeric_limits<qint64>::min();
constexpr qint64 I64_HI = std::numeric_limits<qint64>::max();

// The tolerant half of the member rules: these all count as "nothing here". Text of spaces is
// not among them; as a number it is unreadable like any other text that holds none.
bool is_blank(const QJsonValue& v) {
    return v.isUndefined() || v.isNull() || (v.isString() && v.toString().isEmpty());
}

// Decimal text, white space around it allowed; infinities and NaN are refused because nothing
// downstream (progress, fps) can use them.
std::optional<double> decimal_from_text(const QString& text) {
    bool ok = false;
    const double d = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(d)) {
        return std::nullopt;
    }
    return d;
}

QString shown(const QJsonValue& v) {
    switch (v.type()) {
        case QJsonValue::Bool:
            return v.toBool() ? u"true"_s : u"false"_s;
        case QJsonValue::Double:
            return QString::number(v.toDouble(), 'g', 17);
        case QJsonValue::String:
            return u'"' + v.toString() + u'"';
        case QJsonValue::Array:
            return u"an array"_s;
        case QJsonValue::Object:
            return u"an object"_s;
        default:
            return u"nothing"_s;
    }
}

// Reads members by the probe's rules. The first bad member is remembered and every later read
// returns a default, so a run of reads needs one check at the end instead of one per member.
class MemberReader {
  public:
    bool failed() const { return !error_.isEmpty(); }
    const QString& error() const { return error_; }

    double decimal(const QJsonObject& obj, const QString& key, const QString& where) {
        const QJsonValue v = obj.value(key);
        if (failed() || is_blank(v)) {
            return 0.0;
        }
        if (v.isDouble()) {
            return v.toDouble();
        }
        if (v.isString()) {
            if (auto d = decimal_from_text(v.toString())) {
                return *d;
            }
        }
        return fail(where, v, u"which is not a decimal number");
    }

    // An integer within [lo, hi]. A value outside overflows its field and fails rather than
    // being clipped into a wrong size or bit rate.
    qint64 integer(const QJsonObject& obj, const QString& key, const QString& where, qint64 lo,
                   qint64 hi) {
        const QJsonValue v = obj.value(key);
        if (failed() || is_blank(v)) {
            return 0;
        }
        qint64 n = 0;
        if (v.isDouble()) {
            // Integral JSON numbers come back as qlonglong with every digit; others as double.
            const QVariant var = v.toVariant();
            if (var.typeId() == QMetaType::LongLong) {
                n = var.toLongLong();
            } else {
                const double d = std::trunc(v.toDouble());
                // -2^63 is representable, 2^63 is not: hence the open upper bound.
                if (!(d >= -0x1p63 && d < 0x1p63)) {
                    return fail(where, v, u"which is out of range");
                }
                n = static_cast<qint64>(d);
            }
        } else if (v.isString()) {
            bool ok = false;
            n = v.toString().trimmed().toLongLong(&ok, 10);
            if (!ok) {
                return fail(where, v,
                            is_integer_text(v.toString()) ? u"which is out of range"
                                                          : u"which is not an integer");
            }
        } else {
            return fail(where, v, u"which is not an integer");
        }
        if (n < lo || n > hi) {
            return fail(where, v, u"which is out of range");
        }
        return n;
    }

    QString name(const QJsonObject& obj, const QString& key, const QString& where) {
        const QJsonValue v = obj.value(key);
        if (failed() || v.isUndefined() || v.isNull()) {
            return {};
        }
        if (v.isString()) {
            return v.toString();
        }
        fail(where, v, u"which is not text");
        return {};
    }

    // "format" and each stream: an object, or an empty value that stands for none.
    QJsonObject object(const QJsonValue& v, const QString& where) {
        if (failed()) {
            return {};
        }
        if (v.isObject()) {
            return v.toObject();
        }
        if (!is_blank(v) && !(v.isArray() && v.toArray().isEmpty())) {
            fail(where, v, u"which is not an object");
        }
        return {};
    }

  private:
    int fail(const QString& where, const QJsonValue& v, QStringView why) {
        if (!failed()) {
            error_ = u"ffprobe reported %1 as %2, %3."_s.arg(where, shown(v), why);
        }
        return 0;
    }

    QString error_;
};

// Frame-rate members are text in ffprobe's output; a bare number is taken at its value and any
// other kind reads as unknown, since _parse_fps never fails.
QString fps_text(const QJsonValue& v) {
    if (v.isString()) {
        return v.toString();
    }
    if (v.isDouble()) {
        return QString::number(v.toDouble(), 'g', 17);
    }
    return {};
}

// ffprobe numbers every stream; a document without the number lists them in order anyway.
int stream_index(MemberReader& r, const QJsonObject& s, const QString& where, qsizetype position) {
    if (is_blank(s.value(u"index"))) {
        return static_cast<int>(std::min<qsizetype>(position, INT_HI));
    }
    return static_cast<int>(r.integer(s, u"index"_s, where + u".index"_s, 0, INT_HI));
}

// "64:45" as two positive numbers; "0:1", "N/A" and anything else unreadable say nothing.
void read_sample_aspect(const QString& text, Probe& p) {
    p.sar_num = 0;
    p.sar_den = 0;
    const qsizetype colon = text.indexOf(u':');
    if (colon <= 0) {
        return;
    }
    bool ok_num = false;
    bool ok_den = false;
    const int num = QStringView(text).first(colon).trimmed().toInt(&ok_num);
    const int den = QStringView(text).sliced(colon + 1).trimmed().toInt(&ok_den);
    if (ok_num && ok_den && num > 0 && den > 0) {
        p.sar_num = num;
        p.sar_den = den;
    }
}

void read_video_stream(MemberReader& r, const QJsonObject& s, const QString& where,
                       qsizetype position, Probe& p) {
    p.video_stream = stream_index(r, s, where, position);
    p.video_codec = r.name(s, u"codec_name"_s, where + u".codec_name"_s);
    p.width = static_cast<int>(r.integer(s, u"width"_s, where + u".width"_s, INT_LO, INT_HI));
    p.height = static_cast<int>(r.integer(s, u"height"_s, where + u".height"_s, INT_LO, INT_HI));
    p.video_bitrate = r.integer(s, u"bit_rate"_s, where + u".bit_rate"_s, I64_LO, I64_HI);
    // "0/0" means ffprobe could not tell; only a missing average falls back to the base rate.
    const QJsonValue avg = s.value(u"avg_frame_rate");
    p.fps = FfmpegEngine::_parse_fps(fps_text(is_blank(avg) ? s.value(u"r_frame_rate") : avg));
    p.pix_fmt = r.name(s, u"pix_fmt"_s, where + u".pix_fmt"_s);
    p.color_space = r.name(s, u"color_space"_s, where + u".color_space"_s);
    p.color_transfer = r.name(s, u"color_transfer"_s, where + u".color_transfer"_s);
    p.color_primaries = r.name(s, u"color_primaries"_s, where + u".color_primaries"_s);
    p.color_range = r.name(s, u"color_range"_s, where + u".color_range"_s);
    p.field_order = r.name(s, u"field_order"_s, where + u".field_order"_s);
    read_sample_aspect(r.name(s, u"sample_aspect_ratio"_s, where + u".sample_aspect_ratio"_s), p);
}

bool disposition_set(const QJsonObject& stream, QStringView flag) {
    const QJsonValue v = stream.value(u"disposition").toObject().value(flag);
    return v.isDouble() && v.toDouble() != 0.0;
}

// Cover art in an audio file shows up as a one-picture "video" stream.
bool is_attached_picture(const QJsonObject& stream) {
    return disposition_set(stream, u"attached_pic");
}

// Matroska and some other containers spell their tags in capitals ("ENCODER").
bool steadix_tag_in(const QJsonObject& tags) {
    for (auto it = tags.begin(); it != tags.end(); ++it) {
        if (it.key().compare(u"encoder", Qt::CaseInsensitive) == 0 && it.value().isString() &&
            is_steadix_encoder(it.value().toString())) {
            return true;
        }
    }
    return false;
}

}  // namespace

QString steadix_encoder_tag() {
    return u"Steadix "_s + QString::fromUtf16(settings::APP_VERSION);
}

bool is_steadix_encoder(QStringView encoder) {
    constexpr QStringView NAME = u"Steadix";
    return encoder == NAME || (encoder.startsWith(NAME) && encoder.size() > NAME.size() + 1 &&
                               encoder.at(NAME.size()) == u' ');
}

std::expected<Probe, QString> parse_probe_json(const QString& path, const QByteArray& output) {
    // Decoding and re-encoding leaves valid UTF-8 with U+FFFD in place of bad bytes, which Qt's
    // strict JSON parser then accepts.
    const QByteArray clean = QString::fromUtf8(output).toUtf8();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(clean, &error);
    if (error.error != QJsonParseError::NoError) {
        return std::unexpected(u"ffprobe output is not valid JSON (%1 at offset %2)."_s.arg(
            error.errorString(), QString::number(error.offset)));
    }
    if (!doc.isObject()) {
        return std::unexpected(u"ffprobe output is not a JSON object."_s);
    }
    const QJsonObject top = doc.object();

    Probe p;
    p.path = path;
    MemberReader r;

    const QJsonObject format = r.object(top.value(u"format"), u"format"_s);
    p.duration = r.decimal(format, u"duration"_s, u"format.duration"_s);
    p.format_bitrate = r.integer(format, u"bit_rate"_s, u"format.bit_rate"_s, I64_LO, I64_HI);
    const QJsonObject tags = format.value(u"tags").toObject();
    const QJsonValue title = tags.value(u"title");
    p.title = title.isString() ? title.toString() : QString();
    p.steadix_result = steadix_tag_in(tags);

    const QJsonValue streams = top.value(u"streams");
    if (!streams.isArray() && !streams.isUndefined() && !streams.isNull()) {
        return std::unexpected(
            u"ffprobe reported streams as %1, which is not an array."_s.arg(shown(streams)));
    }
    const QJsonArray list = streams.toArray();
    bool audio_is_default = false;
    for (qsizetype i = 0; i < list.size() && !r.failed(); ++i) {
        const QString where = u"streams[%1]"_s.arg(i);
        const QJsonObject s = r.object(list.at(i), where);
        const QString type = r.name(s, u"codec_type"_s, where + u".codec_type"_s);
        // Cover art (an attached picture) is no picture to convert: none of its members is read,
        // wherever it stands.
        if (type == u"video" && !is_attached_picture(s)) {
            p.has_video = true;
            if (p.video_codec.isEmpty()) {
                // A stream without a codec name leaves video_codec empty, so the next video
                // stream overwrites everything this one set.
                read_video_stream(r, s, where, i, p);
            }
        } else if (type == u"audio") {
            p.has_audio = true;
            if (p.audio_codec.isEmpty()) {
                p.audio_codec = r.name(s, u"codec_name"_s, where + u".codec_name"_s);
            }
            // The track a player plays: the first marked default, else the first one.
            const bool is_default = disposition_set(s, u"default");
            if (p.audio_stream < 0 || (is_default && !audio_is_default)) {
                p.audio_stream = stream_index(r, s, where, i);
                audio_is_default = is_default;
            }
        }
    }
    if (r.failed()) {
        return std::unexpected(r.error());
    }
    return p;
}

double FfmpegEngine::_parse_fps(const QString& raw) {
    const QString text = raw.trimmed();
    if (text.isEmpty() || text == u"0/0" || text == u"N/A") {
        return 0.0;
    }
    const qsizetype slash = text.indexOf(u'/');
    if (slash < 0) {
        return decimal_from_text(text).value_or(0.0);
    }
    const auto num = decimal_from_text(text.left(slash));
    const auto den = decimal_from_text(text.mid(slash + 1));
    if (!num || !den || *den == 0.0) {
        return 0.0;
    }
    const double q = *num / *den;
    return std::isfinite(q) ? q : 0.0;
}

// ---- Running ffprobe --------------------------------------------------------------------------

namespace {

// Enough of ffprobe's complaints to say why, however much it writes.
constexpr qsizetype MAX_PROBE_ERROR_BYTES = 4096;

ProbeError probe_failed(QString text) {
    return {ProbeError::Kind::Failed, std::move(text)};
}

ProbeError probe_cancelled() {
    return {ProbeError::Kind::Cancelled, u"Pembacaan video dibatalkan."_s};
}

}  // namespace

ProbeResult FfmpegEngine::probe(const QString& path, int timeout_ms,
                                const CancelFlag* cancel) const {
    Q_ASSERT_X(ffprobe.has_value(), "FfmpegEngine::probe", "check ready() first");
    if (!ffprobe) {
        return std::unexpected(probe_failed(start_failure_text(u"ffprobe"_s, QString())));
    }
    if (cancel != nullptr && cancel->is_set()) {
        return std::unexpected(probe_cancelled());
    }
    // "-v error": ffprobe then says why it failed, on stderr, apart from the JSON on stdout.
    const QStringList args{u"-v"_s,
                           u"error"_s,
                           u"-print_format"_s,
                           u"json"_s,
                           u"-show_format"_s,
                           u"-show_streams"_s,
                           QDir::toNativeSeparators(path)};
    OutputHead output(MAX_PROBE_OUTPUT_BYTES);
    OutputHead words(MAX_PROBE_ERROR_BYTES);
    QProcess process;
    prepare_child(process);
    take_output_as_read(process, output, words);
    process.start(*ffprobe, args, QIODevice::ReadOnly);
    if (!process.waitForStarted(-1)) {
        return std::unexpected(probe_failed(start_failure_text(u"ffprobe"_s, *ffprobe)));
    }
    adopt_child(process);
    const ChildEnd end = wait_for_child(process, QDeadlineTimer(timeout_ms), cancel,
                                        [&output] { return output.overflowed(); });
    switch (end) {
        case ChildEnd::Cancelled:
            return std::unexpected(probe_cancelled());
        case ChildEnd::TimedOut:
            return std::unexpected(probe_failed(
                u"File tidak merespons dalam %1 detik, pembacaan dihentikan.\n"
                u"Periksa apakah file ada di drive atau jaringan yang lambat atau terputus."_s.arg(
                    timeout_ms / 1000)));
        case ChildEnd::Stopped:
            return std::unexpected(
                probe_failed(u"Keluaran ffprobe terlalu besar (lebih dari %1 MB), pembacaan "
                             u"dihentikan."_s.arg(MAX_PROBE_OUTPUT_BYTES / (1024 * 1024))));
        case ChildEnd::Finished:
            break;
    }
    const QString reason = QString::fromUtf8(words.bytes()).trimmed();
    if (process.exitStatus() != QProcess::NormalExit) {
        return std::unexpected(
            probe_failed(failure_text(u"ffprobe berhenti tidak normal."_s, reason)));
    }
    if (process.exitCode() != 0) {
        return std::unexpected(probe_failed(
            failure_text(u"ffprobe gagal (code %1)"_s.arg(process.exitCode()), reason)));
    }
    auto parsed = parse_probe_json(path, output.bytes());
    if (!parsed) {
        // The parser's words are English and technical: the user reads ours first.
        return std::unexpected(
            probe_failed(failure_text(u"Keluaran ffprobe tidak bisa dibaca."_s, parsed.error())));
    }
    return *std::move(parsed);
}

// ---- The encode recipe ------------------------------------------------------------------------

namespace {

bool one_of(const QString& value, std::initializer_list<QStringView> names) {
    return std::any_of(names.begin(), names.end(), [&](QStringView name) { return value == name; });
}

// Stored as RGB (screen capture, libx264rgb, PNG-like codecs): no YUV matrix to read it with.
bool is_rgb(const Probe& p) {
    static constexpr QStringView RGB_FORMATS[] = {u"gbr",  u"rgb",  u"bgr",   u"argb",  u"abgr",
                                                  u"0rgb", u"0bgr", u"x2rgb", u"x2bgr", u"pal8"};
    return p.color_space == u"gbr" ||
           std::any_of(std::begin(RGB_FORMATS), std::end(RGB_FORMATS),
                       [&](QStringView prefix) { return p.pix_fmt.startsWith(prefix); });
}

// Players read an untagged picture smaller than 720p both ways as BT.601, anything else as
// BT.709. A size the probe did not read counts as neither.
bool sd_sized(const Probe& p) {
    return p.width > 0 && p.height > 0 && p.height < 720 && p.width < 1280;
}

// The source's YUV matrix as swscale names it; what players assume for its size where the file
// says nothing it knows.
QString scale_matrix(const Probe& p) {
    const QString& m = p.color_space;
    if (m == u"bt709") {
        return u"bt709"_s;
    }
    if (one_of(m, {u"smpte170m", u"bt470bg"})) {
        return u"bt601"_s;
    }
    if (one_of(m, {u"fcc", u"smpte240m"})) {
        return m;
    }
    if (one_of(m, {u"bt2020nc", u"bt2020c"})) {
        return u"bt2020"_s;
    }
    return sd_sized(p) ? u"bt601"_s : u"bt709"_s;
}

// "pc" for full range (declared, or a JPEG-style pixel format), else "tv".
QString source_range(const Probe& p) {
    return p.pix_fmt.startsWith(u"yuvj") || p.color_range == u"pc" ? u"pc"_s : u"tv"_s;
}

bool is_hdr(const Probe& p) {
    return one_of(p.color_transfer, {u"smpte2084", u"arib-std-b67"});
}

bool is_interlaced(const Probe& p) {
    return one_of(p.field_order, {u"tt", u"bb", u"tb", u"bt"});
}

// The zscale chain's input properties, from what the file says; for what it does not say, what
// a BT.2020 source (the only kind this chain is used for) is.
QString zscale_input(const Probe& p) {
    QString transfer = u"bt709"_s;
    if (one_of(p.color_transfer, {u"smpte2084", u"arib-std-b67", u"bt2020-10", u"bt2020-12",
                                  u"smpte170m", u"bt470bg", u"bt470m", u"linear"})) {
        transfer = p.color_transfer;
    }
    QString matrix = u"bt2020nc"_s;
    if (is_rgb(p)) {
        matrix = u"gbr"_s;
    } else if (one_of(p.color_space,
                      {u"bt709", u"fcc", u"bt470bg", u"smpte170m", u"bt2020nc", u"bt2020c"})) {
        matrix = p.color_space;
    }
    QString primaries = u"bt2020"_s;
    if (one_of(p.color_primaries, {u"bt709", u"bt470m", u"bt470bg", u"smpte170m", u"smpte240m",
                                   u"film", u"bt2020", u"smpte431", u"smpte432"})) {
        primaries = p.color_primaries;
    }
    return u"tin=%1:min=%2:pin=%3:rin=%4"_s.arg(transfer, matrix, primaries,
                                                is_rgb(p) ? u"pc"_s : source_range(p));
}

}  // namespace

// The video filter: [deinterlace,] colour and fit, pad, square pixels, fps, format.
QString export_video_filter(const Probe* source, int target_w, int target_h, int target_fps) {
    const QString w = QString::number(target_w);
    const QString h = QString::number(target_h);
    const QString fps = QString::number(target_fps);
    // The largest picture of the source's display shape (stored width × SAR, which ffmpeg
    // calls "dar") inside W×H, in even numbers: whole chroma samples and a centred pad.
    // Evaluated by the scaler on the frames it gets, so an automatically rotated phone video
    // fits by its turned shape. The quotes keep the expressions' commas inside the option.
    const QString fit =
        u"w='2*max(1,round(min(%1,%2*dar)/2))':h='2*max(1,round(min(%2,%1/dar)/2))'"_s.arg(w, h);
    QStringList steps;
    if (source == nullptr) {
        // Nothing known: the scaler reads the colours as the frames say.
        steps << u"scale="_s + fit;
    } else {
        const Probe& p = *source;
        if (is_interlaced(p)) {
            // One frame per frame from the field shown first; the frame rate stays the source's.
            const bool top_first = one_of(p.field_order, {u"tt", u"bt"});
            steps << u"bwdif=mode=send_frame:parity=%1"_s.arg(top_first ? u"tff" : u"bff");
        }
        if (is_hdr(p) || p.color_primaries == u"bt2020") {
            // To linear light (1.0 = 100 cd/m²), BT.2020 to BT.709 primaries, a standard tone
            // curve for PQ and HLG, then BT.709 limited range. Resized on the way in, so the
            // costly float steps run at the output's size.
            steps << u"zscale=%1:f=bicubic:%2:t=linear:npl=100"_s.arg(fit, zscale_input(p))
                  << u"format=gbrpf32le"_s << u"zscale=p=bt709"_s;
            if (is_hdr(p)) {
                steps << u"tonemap=hable:desat=0"_s;
            }
            steps << u"zscale=t=bt709:m=bt709:r=tv"_s << u"format=yuv420p"_s;
        } else if (is_rgb(p)) {
            steps << u"scale=%1:out_color_matrix=bt709:out_range=tv"_s.arg(fit);
        } else {
            // A BT.709 source keeps its matrix: naming it would cost a pass over every frame
            // that changes nothing.
            const QString matrix = scale_matrix(p);
            const QString convert =
                matrix == u"bt709" ? QString()
                                   : u":in_color_matrix=%1:out_color_matrix=bt709"_s.arg(matrix);
            steps << u"scale=%1%2:in_range=%3:out_range=tv"_s.arg(fit, convert, source_range(p));
        }
    }
    if (!steps.last().startsWith(u"format=")) {
        // The scaler writes the output's format itself. Left to choose, it would keep an RGB or
        // full-range (yuvj) format that pad also takes, and the last step's automatic
        // conversion would then apply swscale's defaults (BT.601, a second range change).
        steps << u"format=yuv420p"_s;
    }
    steps << u"pad=%1:%2:(ow-iw)/2:(oh-ih)/2"_s.arg(w, h) << u"setsar=1"_s << u"fps="_s + fps
          << u"format=yuv420p"_s;
    return steps.join(u',');
}

QString export_video_map(const Probe* source) {
    return source != nullptr && source->video_stream >= 0
               ? u"0:"_s + QString::number(source->video_stream)
               : u"0:V:0"_s;
}

int export_fps(int target_fps) {
    return std::clamp(target_fps == 0 ? 30 : target_fps, 15, 60);
}

QStringList FfmpegEngine::build_cmd(const QString& input_path, const QString& output_path,
                                    int bitrate_k, double keyframe_sec, bool keep_audio,
                                    int target_w, int target_h, int target_fps,
                                    const Probe* source) const {
    Q_ASSERT_X(ffmpeg.has_value(), "FfmpegEngine::build_cmd", "check ready() first");

    const int fps = export_fps(target_fps);
    // Guarded before the cast: a NaN or huge spacing must not be undefined behaviour.
    const double frames = std::trunc(fps * keyframe_sec);
    int gop = 24;
    if (frames >= static_cast<double>(INT_HI)) {
        gop = static_cast<int>(INT_HI);
    } else if (frames > 24.0) {
        gop = static_cast<int>(frames);
    }
    const QString rate = QString::number(bitrate_k) + u'k';
    const QString fps_s = QString::number(fps);
    const QString gop_s = QString::number(gop);

    const QString filter = export_video_filter(source, target_w, target_h, fps);
    // vbv-init: the rate buffer starts 90 % full, x264's own default, named because it was
    // measured against others (1080p24 sources, still, noisy and in fast motion, 6, 20 and 60 s,
    // both presets). With filler x264 ends every encode with the buffer full, so a start
    // further below full is missing from the file (0.7: the average 5 % short at 6 s) and
    // starves the first seconds (a second 33 % off the target); a full start puts short files
    // up to 2.3 % over, its worst second and SSIM better on some sources and worse on others.
    // At 0.9 the average stays within 1.7 % of the target at 6 s and 0.5 % from 20 s on.
    const QString x264 =
        u"nal-hrd=cbr:force-cfr=1:keyint=%1:min-keyint=%1:scenecut=0:vbv-init=0.9"_s.arg(gop_s);
    const QString keyframes = u"expr:if(isnan(prev_forced_t),1,gte(t,prev_forced_t+%1))"_s.arg(
        QString::number(keyframe_sec, 'f', 3));
    // The streams the probe chose; without it the first picture that is not cover art and the
    // first sound.
    const QString video_map = export_video_map(source);
    const QString audio_map = source != nullptr && source->audio_stream >= 0
                                  ? u"0:"_s + QString::number(source->audio_stream) + u'?'
                                  : u"0:a:0?"_s;

    // One line per option, in the order ffmpeg needs them: input options before "-i".
    QStringList cmd;
    cmd.reserve(65);
    cmd << (ffmpeg ? QDir::toNativeSeparators(*ffmpeg) : QString());
    cmd << u"-y"_s;
    cmd << u"-fflags"_s << u"+genpts"_s;
    cmd << u"-i"_s << QDir::toNativeSeparators(input_path);
    cmd << u"-map"_s << video_map;
    cmd << u"-vf"_s << filter;
    cmd << u"-r"_s << fps_s;
    cmd << u"-fps_mode"_s << u"cfr"_s;
    cmd << u"-c:v"_s << u"libx264"_s;
    cmd << u"-preset"_s << u"veryfast"_s;
    cmd << u"-profile:v"_s << u"high"_s;
    cmd << u"-level"_s << u"4.1"_s;
    // Equal target, minimum, maximum and a one-second buffer: what stream ingest calls CBR.
    cmd << u"-b:v"_s << rate << u"-minrate"_s << rate << u"-maxrate"_s << rate;
    cmd << u"-bufsize"_s << rate;
    cmd << u"-x264-params"_s << x264;
    cmd << u"-g"_s << gop_s << u"-keyint_min"_s << gop_s;
    cmd << u"-force_key_frames"_s << keyframes;
    cmd << u"-pix_fmt"_s << u"yuv420p"_s;
    // What the filter made, said in the stream, so no player has to guess.
    cmd << u"-color_primaries"_s << u"bt709"_s << u"-color_trc"_s << u"bt709"_s << u"-colorspace"_s
        << u"bt709"_s << u"-color_range"_s << u"tv"_s;
    if (keep_audio) {
        // "?": a source without audio is no error.
        cmd << u"-map"_s << audio_map << u"-c:a"_s << u"aac"_s << u"-b:a"_s
            << QString::number(AUDIO_BITRATE_K) + u'k' << u"-ar"_s << u"44100"_s << u"-ac"_s
            << u"2"_s;
        // The sound passes unchanged; the peak it logs at the end is the silence check's, so the
        // file's sound is not decoded a second time after the encode. Measured as the encoder
        // gets it (the conversion -ar and -ac ask for, done here instead of after the chain,
        // which leaves the output as it was): a mono source's stereo is 3 dB below its mono.
        cmd << u"-af"_s
            << u"aformat=sample_rates=44100:channel_layouts=stereo,"_s + audio_level_filter();
    } else {
        cmd << u"-an"_s;
    }
    // Ours, told apart from a source by this tag when its folder is listed again, whatever the
    // user renamed it to.
    cmd << u"-metadata"_s << u"encoding_tool="_s + steadix_encoder_tag();
    cmd << u"-movflags"_s << u"+faststart"_s << QDir::toNativeSeparators(output_path);
    return cmd;
}

}  // namespace steadix
