#include "frame_preview.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <algorithm>
#include <cmath>

#include "child_output.h"
#include "child_process.h"
#include "failure_reason.h"

namespace steadix {

using namespace Qt::StringLiterals;

namespace {

// Enough of ffmpeg's complaints to say why, however much it writes.
constexpr qsizetype MAX_PREVIEW_ERROR_BYTES = 4096;

int even_at_least_2(double value) {
    return std::max(2, 2 * static_cast<int>(std::lround(value / 2.0)));
}

}  // namespace

double preview_seek_s(double duration_s) {
    if (!std::isfinite(duration_s) || duration_s < PREVIEW_SHORT_S) {
        return 0.0;
    }
    return duration_s * PREVIEW_AT_FRACTION;
}

PreviewSize preview_size(int target_w, int target_h, int preview_w) {
    if (target_w <= 0 || target_h <= 0) {
        return {even_at_least_2(preview_w), even_at_least_2(preview_w * 9.0 / 16.0)};
    }
    const int width = even_at_least_2(std::min(preview_w, target_w));
    return {width, even_at_least_2(static_cast<double>(width) * target_h / target_w)};
}

QStringList preview_args(const Probe& source, int target_w, int target_h, int preview_w) {
    const PreviewSize size = preview_size(target_w, target_h, preview_w);
    // The export's chain unchanged, then one plain downscale: the bars are the export's, only
    // smaller. The export's picture is BT.709 limited range, read as such into full-range RGB.
    const QString filter =
        export_video_filter(&source, target_w, target_h, export_fps(0)) +
        u",scale=%1:%2:flags=area:in_color_matrix=bt709:in_range=tv:out_range=pc,format=rgb24"_s
            .arg(size.width)
            .arg(size.height);
    QStringList args{u"-nostdin"_s, u"-hide_banner"_s, u"-v"_s, u"error"_s};
    const double seek = preview_seek_s(source.duration);
    if (seek > 0.0) {
        // Before "-i": ffmpeg seeks in the file instead of decoding everything before.
        args << u"-ss"_s << QString::number(seek, 'f', 3);
    }
    args << u"-i"_s << QDir::toNativeSeparators(source.path) << u"-map"_s
         << export_video_map(&source) << u"-vf"_s << filter << u"-frames:v"_s << u"1"_s << u"-f"_s
         << u"rawvideo"_s << u"-"_s;
    return args;
}

QString preview_timeout_text(int timeout_ms) {
    return u"Pratinjau tidak selesai dalam %1 detik, dihentikan.\n"
           u"Periksa apakah file ada di drive atau jaringan yang lambat atau terputus."_s.arg(
               timeout_ms / 1000);
}

QString preview_cancelled_text() {
    return u"Pratinjau dibatalkan."_s;
}

std::expected<PreviewFrame, QString> render_preview(const FfmpegEngine& engine, const Probe& source,
                                                    int target_w, int target_h, int timeout_ms,
                                                    const CancelFlag* cancel, int preview_w) {
    Q_ASSERT_X(engine.ffmpeg.has_value(), "render_preview", "check ready() first");
    if (!engine.ffmpeg) {
        return std::unexpected(start_failure_text(u"ffmpeg"_s, QString()));
    }
    if (!source.has_video) {
        return std::unexpected(u"File ini tidak berisi video."_s);
    }
    const PreviewSize size = preview_size(target_w, target_h, preview_w);
    const qint64 expected = qint64{size.width} * size.height * 3;
    // The frame and not a byte more; of ffmpeg's words only their start.
    OutputHead picture(expected);
    OutputHead words(MAX_PREVIEW_ERROR_BYTES);
    QProcess process;
    prepare_child(process);
    take_output_as_read(process, picture, words);
    process.start(*engine.ffmpeg, preview_args(source, target_w, target_h, preview_w),
                  QIODevice::ReadOnly);
    if (!process.waitForStarted(-1)) {
        return std::unexpected(start_failure_text(u"ffmpeg"_s, *engine.ffmpeg));
    }
    adopt_child(process);
    const ChildEnd end = wait_for_child(process, QDeadlineTimer(timeout_ms), cancel,
                                        [&picture] { return picture.overflowed(); });
    if (end == ChildEnd::Cancelled) {
        return std::unexpected(preview_cancelled_text());
    }
    if (end == ChildEnd::TimedOut) {
        return std::unexpected(preview_timeout_text(timeout_ms));
    }
    const QString reason = QString::fromUtf8(words.bytes()).trimmed();
    if (end == ChildEnd::Finished && process.exitStatus() != QProcess::NormalExit) {
        return std::unexpected(
            failure_text(u"ffmpeg berhenti tidak normal saat membuat pratinjau."_s, reason));
    }
    if (end == ChildEnd::Finished && process.exitCode() != 0) {
        return std::unexpected(
            failure_text(u"Pratinjau gagal dibuat (code %1)."_s.arg(process.exitCode()), reason));
    }
    // An ffmpeg that writes more than the frame is stopped there: that many bytes at least.
    if (picture.total() != expected) {
        return std::unexpected(
            failure_text(u"Pratinjau gagal dibuat: ffmpeg memberi %1 byte, "
                         u"bukan %2."_s.arg(picture.total())
                             .arg(expected),
                         reason));
    }
    PreviewFrame frame{size.width, size.height, picture.bytes()};
    return frame;
}

}  // namespace steadix
