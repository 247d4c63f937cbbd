// What the worker leaves on disk: an earlier file of the final name survives every ending but a
// checked success, no temporary file is left behind, a cut-short result is not a plain success,
// and no ffmpeg outlives the program that started it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "conversion_worker.h"
#include "ffmpeg_engine.h"
#include "test_media.h"
#include "thread_safe.h"

#ifdef Q_OS_LINUX
#include <signal.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace steadix {
namespace {

const QByteArray EARLIER = "the earlier export, which must survive";

std::vector<WorkerMessage> run_job(const ConversionJob& job, const CancelFlag& cancel,
                                   const std::function<void(const WorkerMessage&)>& on = {}) {
    std::vector<WorkerMessage> messages;
    run_conversion(job, cancel, [&](WorkerMessage m) {
        if (on) {
            on(m);
        }
        messages.push_back(std::move(m));
    });
    return messages;
}

QByteArray read_all(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void write_all(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

QStringList names_in(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

QString final_text(const std::vector<WorkerMessage>& messages) {
    if (messages.empty()) {
        return u"<nothing>"_s;
    }
    struct Describe {
        QString operator()(const ProgressMsg&) const { return u"progress"_s; }
        QString operator()(const DoneMsg& m) const { return u"done "_s + m.path; }
        QString operator()(const ErrorMsg& m) const { return u"error "_s + m.text; }
        QString operator()(const CancelledMsg&) const { return u"cancelled"_s; }
    };
    return std::visit(Describe{}, messages.back());
}

// The window's plan: ffmpeg writes a temporary name beside the final one.
struct Target {
    explicit Target(const QString& folder)
        : out(QDir(folder).filePath(u"hasil.mp4"_s)),
          temp(QDir(folder).filePath(u"hasil.part-t3st01.mp4"_s)) {}
    QString out;
    QString temp;
};

ConversionJob fake_job(const Target& t, const QStringList& actions) {
    ConversionJob job;
    job.cmd = QStringList{test::fake_ffmpeg()} + actions + QStringList{t.temp};
    job.duration = 10.0;
    job.out_path = t.out;
    job.temp_path = t.temp;
    return job;
}

ConversionJob real_job(const Target& t, const QString& source, double duration) {
    const FfmpegEngine engine(test::real_ffmpeg(), test::real_ffprobe());
    const Preset& preset = PRESETS[0];
    ConversionJob job;
    job.cmd = engine.build_cmd(source, t.temp, preset.bitrate_k, 2.0, true, preset.width,
                               preset.height, preset.fps);
    job.duration = duration;
    job.out_path = t.out;
    job.temp_path = t.temp;
    job.check = {test::real_ffprobe(), preset.width, preset.height};
    return job;
}

TEST(SafeOutputFake, EveryEndingButSuccessLeavesTheEarlierFileWhole) {
    struct Case {
        const char* name;
        QStringList actions;
        bool cancel;
        const char* final_starts;
    };
    std::vector<Case> cases = {
        {"ffmpeg fails",
         {u"--write"_s, u"4096"_s, u"--err"_s, u"Conversion failed!\n"_s, u"--exit"_s, u"1"_s},
         false,
         "error FFmpeg gagal (code 1)"},
        {"a stub of 255 bytes", {u"--write"_s, u"255"_s}, false, "error FFmpeg gagal (code 0)"},
        {"cancelled while it hangs", {u"--write"_s, u"4096"_s, u"--hang"_s}, true, "cancelled"},
        {"exit 0 with bytes that are no video",
         {u"--write"_s, u"4096"_s},
         false,
         "error FFmpeg gagal (code 0)\nHasil encode tidak bisa dibaca."},
    };
#ifdef Q_OS_UNIX
    cases.push_back({"killed by a signal",
                     {u"--write"_s, u"4096"_s, u"--abort"_s},
                     false,
                     "error FFmpeg gagal (code -"});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const Target t(dir.path());
        write_all(t.out, EARLIER);
        write_all(t.temp, {});  // the window reserves the name before ffmpeg starts
        ConversionJob job = fake_job(t, c.actions);
        job.check.ffprobe = test::real_ffprobe();
        CancelFlag cancel;
        if (c.cancel) {
            cancel.set();
        }
        const auto messages = run_job(job, cancel);
        EXPECT_TRUE(final_text(messages).startsWith(QString::fromUtf8(c.final_starts)))
            << final_text(messages).toStdString();
        EXPECT_EQ(read_all(t.out), EARLIER);
        EXPECT_EQ(names_in(dir.path()), QStringList{u"hasil.mp4"_s});
    }
}

TEST(SafeOutputFake, SuccessReplacesTheEarlierFileInOneStep) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const Target t(dir.path());
    write_all(t.out, EARLIER);
    CancelFlag cancel;
    const auto messages = run_job(fake_job(t, {u"--write"_s, u"4096"_s}), cancel);
    EXPECT_EQ(final_text(messages), u"done "_s + t.out);
    EXPECT_EQ(QFileInfo(t.out).size(), 4096);
    EXPECT_EQ(names_in(dir.path()), QStringList{u"hasil.mp4"_s});
}

TEST(SafeOutput, CutShortRule) {
    struct Case {
        double output;
        double source;
        bool cut_short;
    };
    // The tolerance is the larger of one second and 2 % of the source.
    const Case cases[] = {{3.0, 10.0, true},     {9.0, 10.0, false},  {8.9, 10.0, true},
                          {98.0, 100.0, false},  {97.9, 100.0, true}, {10.5, 10.0, false},
                          {0.0, 0.0, false},     {5.0, -1.0, false},  {0.0, 600.0, true},
                          {588.0, 600.0, false}, {587.9, 600.0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.output << " of " << c.source);
        EXPECT_EQ(is_cut_short(c.output, c.source), c.cut_short);
    }
}

TEST(SafeOutputReal, CancelMidEncodeKeepsTheEarlierFile) {
    const QString source =
        test::make_clip(u"safe-long.mp4"_s, {.width = 640, .height = 360, .seconds = 30.0});
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const Target t(dir.path());
    write_all(t.out, EARLIER);
    CancelFlag cancel;
    const auto messages = run_job(real_job(t, source, 30.0), cancel, [&](const WorkerMessage& m) {
        if (const auto* p = std::get_if<ProgressMsg>(&m); p && p->fraction >= 0.1) {
            cancel.set();
        }
    });
    EXPECT_EQ(final_text(messages), u"cancelled"_s);
    EXPECT_EQ(read_all(t.out), EARLIER);
    EXPECT_EQ(names_in(dir.path()), QStringList{u"hasil.mp4"_s});
}

TEST(SafeOutputReal, CutSourceIsNotAPlainSuccess) {
    // Faststart: the index is at the front, so the first 30 % of the bytes still reads as a
    // 10-second video and ffmpeg converts what is there, then exits 0.
    const QString whole =
        test::make_clip(u"safe-faststart.mp4"_s,
                        {.seconds = 10.0, .extra_output_args = {u"-movflags"_s, u"+faststart"_s}});
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString cut = dir.filePath(u"potong.mp4"_s);
    const QByteArray bytes = read_all(whole);
    write_all(cut, bytes.left(bytes.size() * 3 / 10));
    const Target t(dir.path());

    struct Case {
        const char* name;
        QString source;
        bool cut_short;
    };
    for (const Case& c : {Case{"whole source", whole, false}, Case{"cut source", cut, true}}) {
        SCOPED_TRACE(c.name);
        CancelFlag cancel;
        const auto messages = run_job(real_job(t, c.source, 10.0), cancel);
        ASSERT_FALSE(messages.empty());
        const auto* done = std::get_if<DoneMsg>(&messages.back());
        ASSERT_NE(done, nullptr) << final_text(messages).toStdString();
        EXPECT_EQ(done->short_duration.has_value(), c.cut_short);
        if (c.cut_short) {
            EXPECT_GT(*done->short_duration, 1.5);
            EXPECT_LT(*done->short_duration, 6.0);
        }
        // Kept under the final name either way: what was readable plays.
        const auto result = FfmpegEngine(std::nullopt, test::real_ffprobe()).probe(t.out);
        ASSERT_TRUE(result.has_value()) << result.error().toStdString();
        EXPECT_EQ(result->width, 1280);
        EXPECT_FALSE(QFileInfo::exists(t.temp));
    }
}

#ifdef Q_OS_LINUX
// A small file system of our own, mounted by the test, since a full disk or a read-only folder
// cannot be faked for root with permissions alone.
class SmallMount {
  public:
    explicit SmallMount(const QString& options) {
        if (geteuid() != 0) {
            reason_ = "mounting a small tmpfs needs root";
            return;
        }
        const auto mounted = test::run_program(
            u"mount"_s, {u"-t"_s, u"tmpfs"_s, u"-o"_s, options, u"tmpfs"_s, dir_.path()});
        if (mounted.exit_code != 0) {
            reason_ = "mount refused: " + mounted.output.toStdString();
            return;
        }
        mounted_ = true;
    }
    ~SmallMount() {
        if (mounted_) {
            test::run_program(u"umount"_s, {dir_.path()});
        }
    }
    SmallMount(const SmallMount&) = delete;
    SmallMount& operator=(const SmallMount&) = delete;
    bool ok() const { return mounted_; }
    const std::string& reason() const { return reason_; }
    QString path() const { return dir_.path(); }
    bool remount_read_only() const {
        return test::run_program(u"mount"_s, {u"-o"_s, u"remount,ro"_s, dir_.path()}).exit_code ==
               0;
    }

  private:
    QTemporaryDir dir_;
    bool mounted_ = false;
    std::string reason_;
};

TEST(SafeOutputReal, FullDiskAndReadOnlyFolderSayWhyAndKeepTheEarlierFile) {
    const QString source = test::make_clip(u"safe-source.mp4"_s, {.seconds = 4.0});
    struct Case {
        const char* name;
        bool read_only;
        const char* hint;
    };
    const Case cases[] = {
        {"disk full", false, "Disk penuh"},
        {"read-only folder", true, "tidak bisa ditulis"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SmallMount mount(u"size=192k"_s);
        if (!mount.ok()) {
            GTEST_SKIP() << mount.reason();
        }
        const Target t(mount.path());
        write_all(t.out, EARLIER);
        if (c.read_only) {
            ASSERT_TRUE(mount.remount_read_only());
        }
        CancelFlag cancel;
        const auto messages = run_job(real_job(t, source, 4.0), cancel);
        const QString text = final_text(messages);
        EXPECT_TRUE(text.startsWith(u"error FFmpeg gagal (code "_s)) << text.toStdString();
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.hint))) << text.toStdString();
        EXPECT_EQ(read_all(t.out), EARLIER);
        EXPECT_EQ(names_in(mount.path()), QStringList{u"hasil.mp4"_s});
    }
}

// The pid of the process whose command line mentions `needle`, or 0.
pid_t process_mentioning(const QString& needle) {
    const QStringList pids = QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : pids) {
        bool numeric = false;
        const int value = pid.toInt(&numeric);
        if (!numeric) {
            continue;
        }
        QByteArray cmdline = read_all(u"/proc/%1/cmdline"_s.arg(pid));
        cmdline.replace('\0', ' ');
        if (cmdline.contains(needle.toUtf8()) && !cmdline.contains("steadix_worker_runner")) {
            return value;
        }
    }
    return 0;
}

bool is_alive(pid_t pid) {
    const QByteArray stat = read_all(u"/proc/%1/stat"_s.arg(pid));
    if (stat == "<missing>") {
        return false;
    }
    // A zombie has died; only its parent's bookkeeping is left.
    const qsizetype close = stat.lastIndexOf(')');
    return close < 0 || stat.mid(close + 2, 1) != "Z";
}

TEST(SafeOutputReal, KilledProgramTakesItsFfmpegWithIt) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const Target t(dir.path());
    QProcess program;
    // A silent ffmpeg: one that logs would die of its closed log pipe anyway, and hide whether
    // it was our doing.
    program.start(
        QStringLiteral(STEADIX_WORKER_RUNNER),
        {t.temp, t.out, test::real_ffmpeg(), u"-y"_s, u"-nostats"_s, u"-loglevel"_s, u"quiet"_s,
         u"-f"_s, u"lavfi"_s, u"-i"_s, u"testsrc2=size=640x360:rate=30:duration=600"_s, u"-c:v"_s,
         u"libx264"_s, u"-preset"_s, u"veryfast"_s, t.temp});
    ASSERT_TRUE(program.waitForStarted());
    pid_t ffmpeg = 0;
    for (int i = 0; i < 200 && ffmpeg == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ffmpeg = process_mentioning(t.temp);
    }
    ASSERT_NE(ffmpeg, 0) << "ffmpeg never started";

    ASSERT_EQ(kill(static_cast<pid_t>(program.processId()), SIGKILL), 0);
    program.waitForFinished();
    bool alive = true;
    for (int i = 0; i < 100 && alive; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        alive = is_alive(ffmpeg);
    }
    if (alive) {
        kill(ffmpeg, SIGKILL);
    }
    EXPECT_FALSE(alive) << "ffmpeg " << ffmpeg << " outlived the program that started it";
}
#endif

}  // namespace
}  // namespace steadix
