// libFuzzer target: ffprobe's JSON as the engine reads it. ffprobe copies tags from the source
// file into its output, so these bytes are partly written by whoever made the video.
#include <QByteArray>
#include <QString>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "ffmpeg_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray output(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString path = QStringLiteral("/fuzz/source.mkv");
    const auto probe = steadix::parse_probe_json(path, output);
    if (!probe) {
        // A refused probe is shown to the user, so it must say something.
        if (probe.error().isEmpty()) {
            std::abort();
        }
        return 0;
    }
    // What the window computes from an accepted probe must be computable.
    if (probe->path != path || !std::isfinite(probe->duration) || !std::isfinite(probe->fps)) {
        std::abort();
    }
    const QString preset = probe->suggested_preset();
    if (preset != QStringLiteral("720") && preset != QStringLiteral("1080")) {
        std::abort();
    }
    return 0;
}
