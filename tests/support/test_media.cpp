#include "test_media.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUuid>

namespace steadix::test {

QString real_ffmpeg() {
    return QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
}
QString real_ffprobe() {
    return QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
}
QString fake_ffmpeg() {
    return QStringLiteral(STEADIX_FAKE_FFMPEG);
}
QString fake_ffprobe() {
    return QStringLiteral(STEADIX_FAKE_FFPROBE);
}
QString test_data_dir() {
    return QStringLiteral(STEADIX_TEST_DATA_DIR);
}

RunResult run_program(const QString& program, const QStringList& args, int timeout_ms) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    RunResult result;
    if (!process.waitForStarted()) {
        return result;
    }
    if (!process.waitForFinished(timeout_ms)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.output = process.readAll();
    result.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

static QStringList clip_args(const ClipSpec& spec) {
    const QString dur = QString::number(spec.seconds, 'f', 3);
    QStringList args{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                     QStringLiteral("error"), QStringLiteral("-y")};
    if (spec.video) {
        args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
             << QStringLiteral("testsrc2=size=%1x%2:rate=%3:duration=%4")
                    .arg(spec.width)
                    .arg(spec.height)
                    .arg(spec.fps)
                    .arg(dur);
    }
    if (spec.audio) {
        args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
             << QStringLiteral("sine=frequency=440:sample_rate=44100:duration=%1").arg(dur);
    }
    if (spec.video) {
        args << QStringLiteral("-c:v") << spec.video_codec;
        if (spec.video_codec == QStringLiteral("libx264")) {
            args << QStringLiteral("-preset") << QStringLiteral("ultrafast")
                 << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p");
        }
    }
    if (spec.audio) {
        args << QStringLiteral("-c:a") << QStringLiteral("aac") << QStringLiteral("-b:a")
             << QStringLiteral("96k");
    }
    if (!spec.title.isEmpty()) {
        args << QStringLiteral("-metadata") << QStringLiteral("title=%1").arg(spec.title);
    }
    args << spec.extra_output_args;
    return args;
}

void write_junk(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(QByteArray(4096, 'z')), 4096);
}

QString make_clip(const QString& file_name, const ClipSpec& spec) {
    const QString ffmpeg = real_ffmpeg();
    if (ffmpeg.isEmpty()) {
        ADD_FAILURE() << "ffmpeg is not on PATH";
        return {};
    }
    const QStringList args = clip_args(spec);
    const QByteArray key = QCryptographicHash::hash((args.join(QChar(0x1F)) + file_name).toUtf8(),
                                                    QCryptographicHash::Sha1)
                               .toHex()
                               .left(16);
    QDir cache(QStringLiteral(STEADIX_TEST_MEDIA_CACHE));
    cache.mkpath(QString::fromLatin1(key));
    const QString final_path = cache.filePath(QString::fromLatin1(key) + u'/' + file_name);
    if (QFileInfo(final_path).isFile()) {
        return final_path;
    }
    // Encode beside the final name and rename, so parallel test processes never see half a file.
    const QFileInfo final_info(final_path);
    const QString partial = final_info.dir().filePath(
        QStringLiteral("partial-%1.%2")
            .arg(QUuid::createUuid().toString(QUuid::Id128), final_info.suffix()));
    const RunResult result = run_program(ffmpeg, QStringList(args) << partial);
    if (result.exit_code != 0) {
        ADD_FAILURE() << "ffmpeg failed to make " << file_name.toStdString() << ": "
                      << result.output.toStdString();
        QFile::remove(partial);
        return {};
    }
    if (!QFile::rename(partial, final_path)) {
        QFile::remove(partial);  // another process won the race; its file is the same
    }
    return final_path;
}

}  // namespace steadix::test
