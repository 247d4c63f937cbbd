#include "test_media.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUuid>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#ifdef Q_OS_WIN
#include <windows.h>
#include <winioctl.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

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

bool under_wine() {
#ifdef Q_OS_WIN
    // Wine's ntdll has an export of its own that Windows' has not.
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

#ifdef Q_OS_WIN
namespace {

// A junction is a reparse point of the mount-point kind on an empty folder: its data is the
// target's NT path ("\??\C:\…") and the name to print, each ended by a 0.
bool make_junction(const std::wstring& target, const std::wstring& link) {
    if (!CreateDirectoryW(link.c_str(), nullptr)) {
        return false;
    }
    const std::wstring substitute = L"\\??\\" + target;
    const size_t sub_bytes = substitute.size() * sizeof(wchar_t);
    const size_t print_bytes = target.size() * sizeof(wchar_t);
    // Tag, data length, reserved; then substitute offset and length, print offset and length.
    constexpr size_t HEADER = 8;
    constexpr size_t MOUNT_HEADER = 8;
    const size_t data_bytes =
        MOUNT_HEADER + sub_bytes + sizeof(wchar_t) + print_bytes + sizeof(wchar_t);
    std::vector<unsigned char> buffer(HEADER + data_bytes, 0);
    const auto put16 = [&buffer](size_t at, size_t value) {
        buffer[at] = static_cast<unsigned char>(value & 0xFF);
        buffer[at + 1] = static_cast<unsigned char>((value >> 8) & 0xFF);
    };
    const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
    std::memcpy(buffer.data(), &tag, sizeof tag);
    put16(4, data_bytes);
    put16(8, 0);
    put16(10, sub_bytes);
    put16(12, sub_bytes + sizeof(wchar_t));
    put16(14, print_bytes);
    std::memcpy(buffer.data() + HEADER + MOUNT_HEADER, substitute.data(), sub_bytes);
    std::memcpy(buffer.data() + HEADER + MOUNT_HEADER + sub_bytes + sizeof(wchar_t), target.data(),
                print_bytes);
    const HANDLE folder =
        CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (folder == INVALID_HANDLE_VALUE) {
        RemoveDirectoryW(link.c_str());
        return false;
    }
    DWORD returned = 0;
    const bool made =
        DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, buffer.data(),
                        static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr) != 0;
    CloseHandle(folder);
    if (!made) {
        RemoveDirectoryW(link.c_str());
    }
    return made;
}

bool is_reparse_point(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

}  // namespace
#endif

QString make_link(const QString& target, const QString& link, LinkKind kind) {
#ifdef Q_OS_WIN
    const std::wstring to =
        QDir::toNativeSeparators(QFileInfo(target).absoluteFilePath()).toStdWString();
    const std::wstring at =
        QDir::toNativeSeparators(QFileInfo(link).absoluteFilePath()).toStdWString();
    switch (kind) {
        case LinkKind::Hard:
            if (CreateHardLinkW(at.c_str(), to.c_str(), nullptr) != 0) {
                return {};
            }
            return QStringLiteral("this file system makes no hard links (error %1)")
                .arg(GetLastError());
        case LinkKind::Symbolic: {
            constexpr DWORD UNPRIVILEGED = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
            const DWORD folder = QFileInfo(target).isDir() ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0;
            // Wine 8's CreateSymbolicLinkW answers success and makes nothing: look.
            if (CreateSymbolicLinkW(at.c_str(), to.c_str(), folder | UNPRIVILEGED) != 0 &&
                is_reparse_point(at)) {
                return {};
            }
            return under_wine()
                       ? QStringLiteral("Wine makes no symbolic links")
                       : QStringLiteral(
                             "no right to make symbolic links here (Developer Mode is off)");
        }
        case LinkKind::FolderJunction:
            if (make_junction(to, at) && is_reparse_point(at)) {
                return {};
            }
            return under_wine() ? QStringLiteral("Wine makes no junctions")
                                : QStringLiteral("this file system makes no junctions");
    }
    return QStringLiteral("unknown kind of link");
#else
    const QByteArray to = QFile::encodeName(QFileInfo(target).absoluteFilePath());
    const QByteArray at = QFile::encodeName(QFileInfo(link).absoluteFilePath());
    const int made = kind == LinkKind::Hard ? ::link(to.constData(), at.constData())
                                            : ::symlink(to.constData(), at.constData());
    if (made == 0) {
        return {};
    }
    return QStringLiteral("the link could not be made: %1")
        .arg(QString::fromLocal8Bit(std::strerror(errno)));
#endif
}

RunResult run_program(const QString& program, const QStringList& args, int timeout_ms) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    RunResult result;
    // A failure says why, for the test's message.
    if (!process.waitForStarted()) {
        result.output = "did not start: " + process.errorString().toUtf8();
        return result;
    }
    if (!process.waitForFinished(timeout_ms)) {
        process.kill();
        process.waitForFinished();
        result.output =
            process.readAll() + "\n(killed after " + QByteArray::number(timeout_ms) + " ms)";
        return result;
    }
    result.output = process.readAll();
    if (process.exitStatus() == QProcess::NormalExit) {
        result.exit_code = process.exitCode();
    } else {
        result.output += "\n(crashed, status " +
                         QByteArray::number(static_cast<uint>(process.exitCode()), 16) + ")";
    }
    return result;
}

static QStringList clip_args(const ClipSpec& spec) {
    const QString dur = QString::number(spec.seconds, 'f', 3);
    QStringList args{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                     QStringLiteral("error"), QStringLiteral("-y")};
    if (spec.video) {
        args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
             << (spec.picture.isEmpty() ? QStringLiteral("testsrc2=size=%1x%2:rate=%3:duration=%4")
                                              .arg(spec.width)
                                              .arg(spec.height)
                                              .arg(spec.fps)
                                              .arg(dur)
                                        : spec.picture);
    }
    if (spec.audio) {
        args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
             << QStringLiteral("sine=frequency=440:sample_rate=44100:duration=%1").arg(dur);
    }
    args << spec.extra_inputs;
    if (spec.video) {
        args << QStringLiteral("-c:v") << spec.video_codec;
        if (!spec.video_options.isEmpty()) {
            args << spec.video_options;
        } else if (spec.video_codec == QStringLiteral("libx264")) {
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

#ifndef Q_OS_WIN
void write_file_named(const QString& folder, const QByteArray& name, const QByteArray& content) {
    const QByteArray path = QFile::encodeName(folder) + '/' + name;
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path.toStdString();
    const ssize_t written = ::write(fd, content.constData(), static_cast<size_t>(content.size()));
    ::close(fd);
    ASSERT_EQ(written, content.size()) << path.toStdString();
}

RemovedTree::~RemovedTree() {
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(path_).toStdString()),
                                ignored);
}
#endif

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

// ---- Pictures with known colours, and what a file's picture and sound really are -------------

QString bars_graph(int width, int height, int fps, double seconds) {
    QStringList parts;
    QString labels;
    const int bar = width / 8;
    for (int i = 0; i < 8; ++i) {
        const int w = i < 7 ? bar : width - 7 * bar;
        const Rgb& c = BARS[i];
        parts << QStringLiteral("color=c=0x%1%2%3:s=%4x%5:r=%6:d=%7,format=rgb24[b%8]")
                     .arg(c.r, 2, 16, QChar(u'0'))
                     .arg(c.g, 2, 16, QChar(u'0'))
                     .arg(c.b, 2, 16, QChar(u'0'))
                     .arg(w)
                     .arg(height)
                     .arg(fps)
                     .arg(QString::number(seconds, 'f', 3))
                     .arg(i);
        labels += QStringLiteral("[b%1]").arg(i);
    }
    return parts.join(u';') + u';' + labels + QStringLiteral("hstack=inputs=8");
}

namespace {

// stdout alone, so binary output is not mixed with messages; empty when the program fails.
QByteArray run_for_stdout(const QString& program, const QStringList& args) {
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, args);
    if (!process.waitForStarted() || !process.waitForFinished(120000) ||
        process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << program.toStdString()
                      << " failed: " << process.readAllStandardError().toStdString();
        return {};
    }
    return process.readAllStandardOutput();
}

}  // namespace

QByteArray frame_rgb(const QString& path, double seconds, int width, int height) {
    const QByteArray frame = run_for_stdout(
        real_ffmpeg(), {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
                        QStringLiteral("-ss"), QString::number(seconds, 'f', 3),
                        QStringLiteral("-i"), path, QStringLiteral("-map"), QStringLiteral("0:v:0"),
                        QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-vf"),
                        QStringLiteral("scale=in_color_matrix=bt709:in_range=tv:out_range=pc:"
                                       "flags=accurate_rnd+full_chroma_int,format=rgb24"),
                        QStringLiteral("-f"), QStringLiteral("rawvideo"), QStringLiteral("-")});
    if (frame.size() != qsizetype(width) * height * 3) {
        ADD_FAILURE() << "frame of " << path.toStdString() << " is " << frame.size()
                      << " bytes, not " << width << "x" << height << " rgb24";
        return {};
    }
    return frame;
}

Rgb average_rgb(const QByteArray& frame, int width, int x0, int y0, int x1, int y1) {
    qint64 sum[3] = {0, 0, 0};
    qint64 n = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const qsizetype i = (qsizetype(y) * width + x) * 3;
            if (i + 2 >= frame.size()) {
                continue;
            }
            for (int c = 0; c < 3; ++c) {
                sum[c] += static_cast<unsigned char>(frame.at(i + c));
            }
            ++n;
        }
    }
    if (n == 0) {
        return {-1, -1, -1};
    }
    return {static_cast<int>((sum[0] + n / 2) / n), static_cast<int>((sum[1] + n / 2) / n),
            static_cast<int>((sum[2] + n / 2) / n)};
}

QJsonObject stream_info(const QString& path, const QString& selector) {
    const QByteArray json =
        run_for_stdout(real_ffprobe(), {QStringLiteral("-v"), QStringLiteral("error"),
                                        QStringLiteral("-print_format"), QStringLiteral("json"),
                                        QStringLiteral("-show_streams"),
                                        QStringLiteral("-select_streams"), selector, path});
    return QJsonDocument::fromJson(json)
        .object()
        .value(QStringLiteral("streams"))
        .toArray()
        .at(0)
        .toObject();
}

std::optional<double> max_volume_db(const QString& path) {
    const RunResult run = run_program(
        real_ffmpeg(), {QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"),
                        QStringLiteral("-i"), path, QStringLiteral("-map"), QStringLiteral("0:a:0"),
                        QStringLiteral("-af"), QStringLiteral("volumedetect"), QStringLiteral("-f"),
                        QStringLiteral("null"), QStringLiteral("-")});
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("max_volume: (-?[0-9.]+) dB"))
            .match(QString::fromUtf8(run.output));
    if (run.exit_code != 0 || !m.hasMatch()) {
        return std::nullopt;
    }
    return m.captured(1).toDouble();
}

std::optional<FieldCounts> detect_fields(const QString& path) {
    const RunResult run = run_program(
        real_ffmpeg(), {QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"),
                        QStringLiteral("-i"), path, QStringLiteral("-map"), QStringLiteral("0:v:0"),
                        QStringLiteral("-vf"), QStringLiteral("idet"), QStringLiteral("-f"),
                        QStringLiteral("null"), QStringLiteral("-")});
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("Multi frame detection: TFF: *([0-9]+) BFF: *([0-9]+) "
                                          "Progressive: *([0-9]+) Undetermined: *([0-9]+)"))
            .match(QString::fromUtf8(run.output));
    if (run.exit_code != 0 || !m.hasMatch()) {
        return std::nullopt;
    }
    return FieldCounts{m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(),
                       m.captured(4).toInt()};
}

bool ffmpeg_has_encoder(const QString& name) {
    const RunResult run =
        run_program(real_ffmpeg(), {QStringLiteral("-hide_banner"), QStringLiteral("-encoders")});
    return run.output.contains(QByteArray(' ' + name.toUtf8() + ' '));
}

namespace {

struct Box {
    QByteArray type;
    qsizetype offset = 0;
    qsizetype size = 0;
};

// The boxes laid end to end in bytes [begin, end); empty when they do not fill it exactly.
std::vector<Box> boxes_in(const QByteArray& bytes, qsizetype begin, qsizetype end) {
    std::vector<Box> boxes;
    qsizetype at = begin;
    while (at < end) {
        if (end - at < 8) {
            return {};
        }
        const auto byte = [&](qsizetype i) {
            return static_cast<quint64>(static_cast<unsigned char>(bytes.at(i)));
        };
        quint64 size = (byte(at) << 24) | (byte(at + 1) << 16) | (byte(at + 2) << 8) | byte(at + 3);
        if (size == 1) {
            if (end - at < 16) {
                return {};
            }
            size = 0;
            for (int i = 0; i < 8; ++i) {
                size = (size << 8) | byte(at + 8 + i);
            }
        } else if (size == 0) {
            size = static_cast<quint64>(end - at);
        }
        if (size < 8 || size > static_cast<quint64>(end - at)) {
            return {};
        }
        boxes.push_back({bytes.mid(at + 4, 4), at, static_cast<qsizetype>(size)});
        at += static_cast<qsizetype>(size);
    }
    return boxes;
}

}  // namespace

QString with_metadata_first(const QString& mp4, const QString& copy_path) {
    QFile in(mp4);
    if (!in.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << mp4.toStdString();
        return {};
    }
    QByteArray bytes = in.readAll();
    for (const Box& top : boxes_in(bytes, 0, bytes.size())) {
        if (top.type != "moov") {
            continue;
        }
        // Moving boxes inside moov keeps its size, so every chunk offset still points at its
        // data, wherever mdat is.
        const std::vector<Box> children = boxes_in(bytes, top.offset + 8, top.offset + top.size);
        QByteArray head;
        QByteArray udta;
        QByteArray rest;
        for (const Box& child : children) {
            const QByteArray body = bytes.mid(child.offset, child.size);
            (child.type == "mvhd" ? head : child.type == "udta" ? udta : rest) += body;
        }
        if (udta.isEmpty()) {
            break;
        }
        bytes.replace(top.offset + 8, top.size - 8, QByteArray(head + udta + rest));
        QFile out(copy_path);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            out.write(bytes) != bytes.size()) {
            ADD_FAILURE() << "cannot write " << copy_path.toStdString();
            return {};
        }
        return copy_path;
    }
    ADD_FAILURE() << mp4.toStdString() << " has no moov box with a udta box";
    return {};
}

#ifdef Q_OS_LINUX
qint64 process_mentioning(const QString& needle) {
    const auto read = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QStringList pids =
        QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : pids) {
        bool numeric = false;
        const qint64 value = pid.toLongLong(&numeric);
        if (!numeric) {
            continue;
        }
        QByteArray cmdline = read(QStringLiteral("/proc/%1/cmdline").arg(pid));
        cmdline.replace('\0', ' ');
        if (!cmdline.contains(needle.toUtf8())) {
            continue;
        }
        // A zombie has died; only its parent's bookkeeping is left.
        const QByteArray stat = read(QStringLiteral("/proc/%1/stat").arg(pid));
        const qsizetype close = stat.lastIndexOf(')');
        if (close >= 0 && stat.mid(close + 2, 1) != "Z") {
            return value;
        }
    }
    return 0;
}
#endif

}  // namespace steadix::test
