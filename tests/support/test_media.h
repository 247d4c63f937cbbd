#pragma once

#include <QString>
#include <QStringList>

namespace steadix::test {

// The real tools, as found on PATH; empty when missing.
QString real_ffmpeg();
QString real_ffprobe();

// The fake helper programs built with the tests.
QString fake_ffmpeg();
QString fake_ffprobe();

// tests/data in the source tree.
QString test_data_dir();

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
};

// A clip made by the real ffmpeg from lavfi test sources, cached in the build tree by its
// spec so repeated test processes do not encode it again. The file name decides the
// container. Fails the current test (and returns an empty path) when ffmpeg fails.
QString make_clip(const QString& file_name, const ClipSpec& spec);

// Writes 4 kB that no tool reads as media (a "video" that is not one) at `path`. Fails the
// current test when it cannot.
void write_junk(const QString& path);

// Runs a program to its end, returning exit code (or -1 when it could not start) and output.
struct RunResult {
    int exit_code = -1;
    QByteArray output;
};
RunResult run_program(const QString& program, const QStringList& args, int timeout_ms = 120000);

}  // namespace steadix::test
