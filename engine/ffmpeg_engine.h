#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <expected>
#include <optional>

#include "thread_safe.h"
#include "tool_location.h"

namespace steadix {

// What ffprobe told us about the chosen source.
struct Probe {
    QString path;
    double duration = 0.0;
    int width = 0;
    int height = 0;
    double fps = 0.0;
    qint64 video_bitrate = 0;
    qint64 format_bitrate = 0;
    QString video_codec;
    QString audio_codec;
    bool has_audio = false;
    // A real picture stream; cover art (an attached picture) does not count, nothing converts it.
    bool has_video = false;
    // The container's title tag, shown for information only: it never fails a probe.
    QString title;
    // Written by Steadix: the container's encoder tag says so (is_steadix_encoder), whatever the
    // file is called now. A folder's listing leaves such files out; one the user names is
    // converted like any other. Like the title, the tag never fails a probe.
    bool steadix_result = false;

    // What the encode recipe needs of the picture. The video fields above and these all come
    // from one stream: the first video stream that is not an attached picture (and has a codec
    // name; an unnamed one is overwritten by the next). Text as ffprobe prints it; empty where
    // the file does not say.
    int video_stream = -1;    // its index in the file; -1 for none
    QString pix_fmt;          // "yuv420p", "yuvj420p", "yuv420p10le", "gbrp"…
    QString color_space;      // the YUV matrix: "bt709", "smpte170m", "bt2020nc", "gbr"…
    QString color_transfer;   // "bt709", "smpte2084" (PQ), "arib-std-b67" (HLG)…
    QString color_primaries;  // "bt709", "bt2020"…
    QString color_range;      // "tv" (limited) or "pc" (full)
    QString field_order;      // "progressive", or "tt", "bb", "tb", "bt" for interlaced
    // The sample (pixel) aspect ratio; 0:0 where the file does not say or says "0:1".
    int sar_num = 0;
    int sar_den = 0;
    // The audio stream to keep: the first marked default, else the first audio stream; -1 for
    // none.
    int audio_stream = -1;

    // Portrait sources count the same as landscape ones.
    bool is_1080_or_higher() const;
    QString suggested_preset() const;
};

struct Preset {
    const char16_t* key;
    const char16_t* label;
    int bitrate_k;
    int width;
    int height;
    int fps;
};

inline constexpr std::array<Preset, 2> PRESETS{{
    {u"720", u"720 \u00B7 2500 \u00B7 30fps", 2500, 1280, 720, 30},
    {u"1080", u"1080 \u00B7 6500 \u00B7 30fps", 6500, 1920, 1080, 30},
}};

// The sound's rate when it is kept: AAC stereo, as the platforms take it.
inline constexpr int AUDIO_BITRATE_K = 160;

// The preset with the given key; unknown keys give the first ("720") one.
const Preset& preset_for(const QString& key);

// How long a source may take to answer ffprobe before we give up on it. Generous: an 8K file
// on a slow disk takes a few seconds; a source that never answers takes for ever.
inline constexpr int PROBE_TIMEOUT_MS = 20000;
// ffprobe's JSON for a source is a few KiB a stream: this holds a thousand streams with long tags.
// More is a broken tool or source, and the probe stops reading it. No larger: the window must
// not grow by more than 10 MB for any child, and this is held whole until it is parsed.
inline constexpr qsizetype MAX_PROBE_OUTPUT_BYTES = 4 * 1024 * 1024;

// Why a probe gave no Probe: a failure, described for the user, or the caller's own cancel,
// which no one needs to be told about.
struct ProbeError {
    enum class Kind { Failed, Cancelled };
    Kind kind = Kind::Failed;
    QString text;

    bool cancelled() const { return kind == Kind::Cancelled; }
};
using ProbeResult = std::expected<Probe, ProbeError>;

class FfmpegEngine {
  public:
    // Locates ffmpeg and ffprobe in the running program's places.
    FfmpegEngine();
    // Locates them in the given places.
    explicit FfmpegEngine(const ToolSearchPlaces& places);
    // Uses the given paths as found; for tests and the benchmark.
    FfmpegEngine(std::optional<QString> ffmpeg_path, std::optional<QString> ffprobe_path);

    std::optional<QString> ffmpeg;
    std::optional<QString> ffprobe;

    // Both tools set and still regular files right now.
    bool ready() const;

    QString qris_image_path() const;

    // Runs ffprobe on the calling thread (the window calls it from a thread of its own); a
    // failure comes back as a readable description, in Indonesian where it is ours and with
    // ffprobe's own reason after it (the first few KiB of what it said). A source that does not
    // answer within `timeout_ms` (a FIFO, a stalled network share) has its ffprobe killed; so
    // has one whose `cancel` is set (looked at every 100 ms), which comes back as Cancelled, and
    // one whose output passes MAX_PROBE_OUTPUT_BYTES. Needs the ffprobe path (callers check
    // ready() first).
    ProbeResult probe(const QString& path, int timeout_ms = PROBE_TIMEOUT_MS,
                      const CancelFlag* cancel = nullptr) const;

    // Frame-rate text ("30000/1001", "25", " 24 ") as a number; anything unreadable, a zero
    // denominator or a non-finite result gives 0.0. Never fails.
    static double _parse_fps(const QString& raw);

    // The complete ffmpeg argument vector, executable first. Needs the ffmpeg path: without one
    // a debug build asserts and a release build returns the vector with an empty first element,
    // which then fails to start instead of running some other program.
    //
    // `source` is what the probe read of input_path; it picks the streams and how the picture
    // is turned into the output's. Without one the source is taken for a plain progressive
    // source whose colours are BT.709 (or whatever its frames say) and the first video stream
    // that is not an attached picture is mapped. Either way the output is SDR BT.709, limited
    // range, square pixels, progressive, tagged so, and fitted by the source's display shape.
    QStringList build_cmd(const QString& input_path, const QString& output_path, int bitrate_k,
                          double keyframe_sec = 2.0, bool keep_audio = true, int target_w = 1920,
                          int target_h = 1080, int target_fps = 30,
                          const Probe* source = nullptr) const;

  private:
    QString resource_dir_;
};

// The picture half of build_cmd, for everything that must show the export's picture exactly
// (the framing preview): the -vf chain that fits the source by its display shape into
// target_w × target_h with centred black bars, square pixels, at `target_fps` (already
// clamped, see export_fps), BT.709 limited-range yuv420p. `source` as for build_cmd.
QString export_video_filter(const Probe* source, int target_w, int target_h, int target_fps);
// The -map of the picture build_cmd takes: the probed stream, else the first that is not
// cover art.
QString export_video_map(const Probe* source);
// The frame rate build_cmd encodes at for a requested one: 0 means 30, and 15–60 holds.
int export_fps(int target_fps);

// What an export writes as the MP4's encoding tool ("©too"), which ffprobe reads back as the
// container's "encoder" tag: "Steadix {version}". The muxer writes its own name there otherwise.
QString steadix_encoder_tag();
// Whether a container's encoder tag names Steadix as the writer: "Steadix" alone or followed by
// a space and a version, as steadix_encoder_tag() writes it in any release.
bool is_steadix_encoder(QStringView encoder);

// Reads ffprobe's JSON output into a Probe for `path`; the parsing half of probe().
// The bytes are decoded as UTF-8 with invalid sequences replaced (a tag written by some other
// program must not make a playable video unreadable); the JSON itself is parsed strictly.
// Numbers: missing, null, empty text or zero read as 0; JSON numbers read as integers are cut
// to their integer part; text must be wholly a number of the kind read; any other kind, a value
// that overflows its field, or a non-finite decimal fails the whole probe.
std::expected<Probe, QString> parse_probe_json(const QString& path, const QByteArray& output);

}  // namespace steadix
