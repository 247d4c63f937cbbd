#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

namespace steadix::test {

// The real tools, as found on PATH; empty when missing.
QString real_ffmpeg();
QString real_ffprobe();

// The fake helper programs built with the tests.
QString fake_ffmpeg();
QString fake_ffprobe();

// tests/data in the source tree.
QString test_data_dir();

// Whether this Windows program runs under Wine (which stands in for Windows in the Linux build's
// Windows tests) rather than on Windows; false on other systems.
bool under_wine();

// The links a file system has. A junction is Windows' link to a folder; elsewhere a folder's
// symbolic link stands in for it.
enum class LinkKind { Hard, Symbolic, FolderJunction };

// Makes `link` another name of `target`. Empty when it was made; otherwise why this system
// cannot make it (Wine 8 makes neither symbolic links nor junctions), for GTEST_SKIP.
QString make_link(const QString& target, const QString& link, LinkKind kind);

#ifndef Q_OS_WIN
// Writes `content` to the file whose name in `folder` is the bytes `name`, which need not be
// UTF-8 (QFile cannot make such a name). Fails the current test when it cannot.
void write_file_named(const QString& folder, const QByteArray& name, const QByteArray& content);
// Removes the folder `path` with all in it when it goes, names that are not UTF-8 too (QDir
// does not see those, so QTemporaryDir would leave them).
class RemovedTree {
  public:
    explicit RemovedTree(QString path) : path_(std::move(path)) {}
    ~RemovedTree();
    RemovedTree(const RemovedTree&) = delete;
    RemovedTree& operator=(const RemovedTree&) = delete;

  private:
    QString path_;
};
#endif

struct ClipSpec {
    int width = 320;
    int height = 240;
    double seconds = 2.0;
    int fps = 25;
    bool video = true;
    bool audio = true;
    QString video_codec = QStringLiteral("libx264");
    QString title{};                  // container title tag; empty for none
    QStringList extra_output_args{};  // added before the output path
    // A lavfi graph for the picture in place of testsrc2; it sets its own size, rate and
    // length, and `width`, `height` and `fps` then only describe it.
    QString picture{};
    // Encoder options after "-c:v", in place of libx264's "-preset ultrafast -pix_fmt yuv420p".
    QStringList video_options{};
    // More inputs after the picture and the sound (a cover file, a second audio track).
    QStringList extra_inputs{};
};

// A clip made by the real ffmpeg from lavfi test sources, cached in the build tree by its
// spec so repeated test processes do not encode it again. The file name decides the
// container. Fails the current test (and returns an empty path) when ffmpeg fails.
QString make_clip(const QString& file_name, const ClipSpec& spec);

// ---- Pictures with known colours, and what a file's picture and sound really are -------------

struct Rgb {
    int r = 0;
    int g = 0;
    int b = 0;
};

// The bars of bars_graph, left to right: 75 % grey, yellow, cyan, green, near black, magenta,
// red, blue (8-bit RGB). The outer two are neither black nor white, so a picture's edges show.
inline constexpr Rgb BARS[8] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                                {16, 16, 16},    {191, 0, 191}, {191, 0, 0},   {0, 0, 191}};

// A lavfi graph of the eight BARS side by side in rgb24, `width` × `height` (a width that does
// not divide by 8 leaves its remainder to the last bar), at `fps` for `seconds`. Append
// ",scale=out_color_matrix=…" or the like to store it as YUV of a known matrix.
QString bars_graph(int width, int height, int fps = 30, double seconds = 1.0);

// The frame shown at `seconds` decoded the way players decode BT.709 limited-range video
// (whatever the file's tags say), as width × height rgb24 bytes; empty when ffmpeg fails.
QByteArray frame_rgb(const QString& path, double seconds, int width, int height);

// The average colour of the rectangle [x0, x1) × [y0, y1) of an rgb24 frame `width` wide.
Rgb average_rgb(const QByteArray& frame, int width, int x0, int y0, int x1, int y1);

// ffprobe's description of the first stream matching `selector` ("v:0", "a:0"), as JSON;
// empty when there is none.
QJsonObject stream_info(const QString& path, const QString& selector);

// The loudest sample of the first audio stream in dB (volumedetect); nullopt when ffmpeg
// cannot say.
std::optional<double> max_volume_db(const QString& path);

// What ffmpeg's idet filter makes of the file's frames, over all of them.
struct FieldCounts {
    int tff = 0;
    int bff = 0;
    int progressive = 0;
    int undetermined = 0;
};
std::optional<FieldCounts> detect_fields(const QString& path);

// Whether the real ffmpeg has this encoder ("libx265", "libx264rgb").
bool ffmpeg_has_encoder(const QString& name);

// A copy of an MP4 whose moov box holds its udta (where cover art is stored) before its tracks,
// as some tagging programs write it: demuxers then list the cover as the first stream. Fails
// the current test (and returns an empty path) when the file is not such an MP4.
QString with_metadata_first(const QString& mp4, const QString& copy_path);

// Writes 4 kB that no tool reads as media (a "video" that is not one) at `path`. Fails the
// current test when it cannot.
void write_junk(const QString& path);

// Runs a program to its end, returning exit code (or -1 when it could not start) and output.
struct RunResult {
    int exit_code = -1;
    QByteArray output;
};
RunResult run_program(const QString& program, const QStringList& args, int timeout_ms = 120000);

#ifdef Q_OS_LINUX
// The id of a live process (not a zombie) whose command line mentions `needle`, or 0.
qint64 process_mentioning(const QString& needle);
#endif

}  // namespace steadix::test
