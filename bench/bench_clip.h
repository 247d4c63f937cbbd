#pragma once

// The benchmark clip, one recipe for every benchmark that encodes it, so their figures are of
// the same work: 10 s of 1920x1080 VBR H.264 at 30 fps with AAC, as a recording looks.
#include <QString>
#include <QStringList>

namespace steadix::bench {

inline QStringList benchmark_clip_args(const QString& path) {
    using namespace Qt::StringLiterals;
    return {u"-hide_banner"_s,
            u"-loglevel"_s,
            u"error"_s,
            u"-y"_s,
            u"-f"_s,
            u"lavfi"_s,
            u"-i"_s,
            u"testsrc2=size=1920x1080:rate=30:duration=10"_s,
            u"-f"_s,
            u"lavfi"_s,
            u"-i"_s,
            u"sine=frequency=440:sample_rate=48000:duration=10"_s,
            u"-c:v"_s,
            u"libx264"_s,
            u"-preset"_s,
            u"veryfast"_s,
            u"-crf"_s,
            u"23"_s,
            u"-pix_fmt"_s,
            u"yuv420p"_s,
            u"-c:a"_s,
            u"aac"_s,
            u"-b:a"_s,
            u"128k"_s,
            path};
}

}  // namespace steadix::bench
