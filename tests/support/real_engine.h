#pragma once

// The engine on this machine's real ffmpeg and ffprobe, and a source read with it: what the
// engine tests that run real encodes start from. Header-only, so the support library itself
// stays free of the engine.
#include <gtest/gtest.h>

#include <string>

#include "ffmpeg_engine.h"
#include "test_media.h"

namespace steadix::test {

inline FfmpegEngine real_engine() {
    return FfmpegEngine(real_ffmpeg(), real_ffprobe());
}

// The probe of `path`; a failed probe fails the current test and gives an empty Probe.
inline Probe probed(const QString& path) {
    const auto probe = real_engine().probe(path);
    EXPECT_TRUE(probe.has_value()) << (probe ? std::string() : probe.error().text.toStdString());
    return probe.value_or(Probe{});
}

}  // namespace steadix::test
