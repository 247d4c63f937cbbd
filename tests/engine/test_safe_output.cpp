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
#include "output_file.h"
#include "test_media.h"
#include "thread_safe.h"

#ifdef Q_OS_UNIX
#include <signal.h>
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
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

// Waits (bounded) until the file at `path` exists and, when `size` is given, has that size: the
// fake ffmpeg has got that far.
void wait_for_file(const QString& path, qint64 size = -1) {
    for (int i = 0; i < 2000; ++i) {
        const QFileInfo file(path);
        if (file.exists() && (size < 0 || file.size() == size)) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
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
        // The user's text, then the tool's own words as the detail text shows them.
        QString operator()(const ErrorMsg& m) const {
            return u"error "_s + m.text +
                   (m.tool_words.isEmpty() ? QString() : u"\n\n"_s + m.tool_words);
        }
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
    job.check = {test::real_ffprobe(), StreamExpectations::for_preset(preset, 2.0, true)};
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

const DoneMsg* done_of(const std::vector<WorkerMessage>& messages) {
    return messages.empty() ? nullptr : std::get_if<DoneMsg>(&messages.back());
}

QString numbered(const Target& t, int n) {
    return QDir(QFileInfo(t.out).path()).filePath(u"hasil (%1).mp4"_s.arg(n));
}

TEST(SafeOutputFake, TheFinalNameReplacesOnlyTheFileTheUserAgreedTo) {
    struct Case {
        const char* name;
        bool agreed;  // the user said "Ya" for the file that was there
        std::function<void(const Target&)> meanwhile;  // what happens during the encode
        const char* result_name;                       // where the result lands
        QStringList files;                             // everything in the folder afterwards
        QByteArray left_under_the_name;  // what hasil.mp4 holds afterwards ("" for the result)
    };
    const QByteArray REWRITTEN = "rewritten by another program during the export";
    const Case cases[] = {
        {"agreed and unchanged: replaced in one step",
         true,
         nullptr,
         "hasil.mp4",
         {u"hasil.mp4"_s},
         {}},
        {"not asked (the file appeared during the export): kept",
         false,
         nullptr,
         "hasil (2).mp4",
         {u"hasil (2).mp4"_s, u"hasil.mp4"_s},
         EARLIER},
        {"agreed, but rewritten since: kept",
         true,
         [&](const Target& t) { write_all(t.out, REWRITTEN); },
         "hasil (2).mp4",
         {u"hasil (2).mp4"_s, u"hasil.mp4"_s},
         REWRITTEN},
        {"agreed, but replaced by another file since: kept",
         true,
         [&](const Target& t) {
             QFile::remove(t.out);
             write_all(t.out, EARLIER);  // same bytes, another file
         },
         "hasil (2).mp4",
         {u"hasil (2).mp4"_s, u"hasil.mp4"_s},
         EARLIER},
        {"agreed, and the file was deleted since",
         true,
         [](const Target& t) { QFile::remove(t.out); },
         "hasil.mp4",
         {u"hasil.mp4"_s},
         {}},
        {"the second name is taken too",
         false,
         [&](const Target& t) { write_all(numbered(t, 2), REWRITTEN); },
         "hasil (3).mp4",
         {u"hasil (2).mp4"_s, u"hasil (3).mp4"_s, u"hasil.mp4"_s},
         EARLIER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const Target t(dir.path());
        write_all(t.out, EARLIER);
        // mtime granularity: a rewrite in the same tick must still count as a change.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ConversionJob job = fake_job(t, {u"--write"_s, u"4096"_s});
        if (c.agreed) {
            job.replace_agreed = file_identity(t.out);
            ASSERT_TRUE(job.replace_agreed.has_value());
        }
        if (c.meanwhile) {
            c.meanwhile(t);
        }
        CancelFlag cancel;
        const auto messages = run_job(job, cancel);
        const DoneMsg* done = done_of(messages);
        ASSERT_NE(done, nullptr) << final_text(messages).toStdString();
        const QString landed = QDir(dir.path()).filePath(QString::fromUtf8(c.result_name));
        EXPECT_EQ(done->path, QDir::toNativeSeparators(landed));
        EXPECT_EQ(done->wanted_path.isEmpty(), landed == t.out);
        EXPECT_EQ(QFileInfo(landed).size(), 4096);
        EXPECT_EQ(names_in(dir.path()), c.files);
        if (!c.left_under_the_name.isEmpty()) {
            EXPECT_EQ(read_all(t.out), c.left_under_the_name);
        }
    }
}

TEST(SafeOutputFake, TwoExportsRacingForOneNameKeepTheFirstFinished) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const Target a(dir.path());
    Target b(dir.path());
    b.temp = dir.filePath(u"hasil.part-t3st02.mp4"_s);
    const QString go = dir.filePath(u"go"_s);
    // A starts first and finishes last; neither name existed when they were asked about.
    const ConversionJob job_a =
        fake_job(a, {u"--write"_s, u"5000"_s, u"--await"_s, go, u"--exit"_s, u"0"_s});
    std::vector<WorkerMessage> messages_a;
    std::thread first([&] {
        CancelFlag cancel;
        messages_a = run_job(job_a, cancel);
    });
    wait_for_file(a.temp, 5000);
    CancelFlag cancel;
    const auto messages_b = run_job(fake_job(b, {u"--write"_s, u"4096"_s}), cancel);
    write_all(go, {});
    first.join();

    const DoneMsg* done_b = done_of(messages_b);
    const DoneMsg* done_a = done_of(messages_a);
    ASSERT_NE(done_b, nullptr) << final_text(messages_b).toStdString();
    ASSERT_NE(done_a, nullptr) << final_text(messages_a).toStdString();
    EXPECT_EQ(done_b->path, QDir::toNativeSeparators(b.out));
    EXPECT_TRUE(done_b->wanted_path.isEmpty());
    EXPECT_EQ(done_a->path, QDir::toNativeSeparators(numbered(a, 2)));
    EXPECT_EQ(done_a->wanted_path, QDir::toNativeSeparators(a.out));
    EXPECT_EQ(QFileInfo(b.out).size(), 4096) << "the reported success was replaced";
    EXPECT_EQ(QFileInfo(numbered(a, 2)).size(), 5000);
    EXPECT_EQ(names_in(dir.path()), (QStringList{u"go"_s, u"hasil (2).mp4"_s, u"hasil.mp4"_s}));
}

// What the stand-in ffmpeg writes as the result in the read-back tests, and must survive.
const QByteArray ENCODED(4096, 'x');

// Reports the stand-in ffprobe prints for the result (see fake_ffprobe.cpp): what it would
// say of a 1280x720 video, of another size, of a file with sound only.
const QByteArray REPORT_720 =
    "stream|index=0|codec_name=h264|codec_type=video|width=1280|height=720|r_frame_rate=30/1\n";
const QByteArray REPORT_360 =
    "stream|index=0|codec_name=h264|codec_type=video|width=640|height=360|r_frame_rate=30/1\n";
const QByteArray REPORT_AUDIO_ONLY =
    "stream|index=0|codec_name=aac|codec_type=audio|sample_rate=44100|channels=2\n";

// Steering files for the stand-in ffprobe, beside the file it will be given.
using Steering = std::vector<std::pair<const char*, QByteArray>>;
void steer(const QString& file, const Steering& steering) {
    for (const auto& [suffix, bytes] : steering) {
        write_all(file + QString::fromUtf8(suffix), bytes);
    }
}

// The stand-in's process id once it has started: it writes it (and a line end) to `pid_file`.
qint64 started_pid(const QString& pid_file) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until) {
        const QByteArray said = read_all(pid_file);
        if (said.endsWith('\n')) {
            return said.trimmed().toLongLong();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << "the stand-in ffprobe never started";
    return 0;
}

// Ends a process as the task manager or `kill -9` would.
void kill_from_outside(qint64 pid) {
    ASSERT_GT(pid, 0);
#ifdef Q_OS_WIN
    const HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
    ASSERT_NE(process, nullptr);
    EXPECT_TRUE(TerminateProcess(process, 1));  // taskkill's status: ffprobe's verdict's too
    CloseHandle(process);
#else
    EXPECT_EQ(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
#endif
}

// A check that could not read the file proves nothing against it: the file is kept, bytes and
// all, under its final name where its folder is now, and the result says it has no verdict.
// Only a file ffprobe read and refused is removed (the next test).
TEST(SafeOutputFake, AReadBackThatProvesNothingKeepsTheFile) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString folder = root.filePath(u"keluar"_s);
    const QString moved = root.filePath(u"pindah"_s);
    const QString answer = root.filePath(u"answer"_s);
    struct Case {
        const char* name;
        QString ffprobe;
        Steering steering;                                       // for the stand-in ffprobe
        std::function<void(const QString& pid_file)> meanwhile;  // once the stand-in has started
        const char* says;                                        // in `unverified`
        bool folder_moves;
    };
    const QString fake = test::fake_ffprobe();
    const auto refused = [&](const char* why) -> QByteArray {
        return QFile::encodeName(QDir::toNativeSeparators(Target(folder).temp)) + ": " + why + "\n";
    };
    const Case cases[] = {
        {"ffprobe slower than the limit",
         fake,
         {{".hang", {}}},
         nullptr,
         "ffprobe lebih dari 0.6",
         false},
        {"ffprobe cannot start",
         u"/no/such/ffprobe"_s,
         {},
         nullptr,
         "tidak bisa dijalankan",
         false},
        {"ffprobe aborts",
         fake,
         {{".status", "abort"}},
         nullptr,
         "ffprobe berhenti sebelum selesai",
         false},
        {"ffprobe ends by a segmentation fault",
         fake,
         {{".status", "segv"}},
         nullptr,
         "ffprobe berhenti sebelum selesai",
         false},
        {"a library ffprobe needs is missing",
         fake,
         {{".status", "127"}},
         nullptr,
         "ffprobe berhenti sebelum selesai (code 127)",
         false},
        {"ffprobe aborts on Windows",
         fake,
         {{".status", "3"}},
         nullptr,
         "ffprobe berhenti sebelum selesai (code 3)",
         false},
        {"ffprobe killed from outside",
         fake,
         {{".pid", {}}, {".hang", {}}},
         [](const QString& pid_file) { kill_from_outside(started_pid(pid_file)); },
         "ffprobe berhenti sebelum selesai",
         false},
        {"ffprobe not let open the file",
         fake,
         {{".status", "1"}, {".stderr", refused("Permission denied")}},
         nullptr,
         "ffprobe tidak bisa membuka file: Permission denied",
         false},
        {"the folder moved while ffprobe ran",
         fake,
         {{".pid", {}}, {".await", QFile::encodeName(answer)}},
         [&](const QString& pid_file) {
             started_pid(pid_file);
             EXPECT_TRUE(QDir().rename(folder, moved));
             write_all(answer, {});
         },
         "folder output dipindahkan selama pemeriksaan",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile::remove(answer);
        const Target t(folder);
        write_all(t.temp, {});
        ConversionJob job = fake_job(t, {u"--write"_s, u"4096"_s});
        job.check.ffprobe = c.ffprobe;
        job.check.timeout_floor_ms = 500;
        steer(t.temp, c.steering);
        std::thread meanwhile([&] {
            if (c.meanwhile) {
                c.meanwhile(t.temp + u".pid"_s);
            }
        });
        CancelFlag cancel;
        const auto messages = run_job(job, cancel);
        meanwhile.join();
        const QString now = c.folder_moves ? moved : folder;
        const Target where(now);
#ifndef Q_OS_LINUX
        if (c.folder_moves) {
            // No handle follows the folder: the result is where it went, and the error says
            // the folder moved and where the file was last.
            EXPECT_EQ(final_text(messages),
                      u"error Gagal menyimpan file:\n%1\nFolder output hilang atau dipindahkan."
                      u"\n\nHasil encode terakhir ada di:\n%2"_s.arg(
                          QDir::toNativeSeparators(t.out), QDir::toNativeSeparators(t.temp)));
            EXPECT_EQ(read_all(where.temp), ENCODED);
            QDir(now).removeRecursively();
            continue;
        }
#endif
        const DoneMsg* done = done_of(messages);
        ASSERT_NE(done, nullptr) << final_text(messages).toStdString();
        ASSERT_TRUE(done->unverified.has_value());
        EXPECT_TRUE(done->unverified->text.contains(QString::fromUtf8(c.says)))
            << done->unverified->text.toStdString();
        EXPECT_FALSE(done->report.has_value());
        EXPECT_FALSE(done->verdict.has_value());
        EXPECT_EQ(done->path, QDir::toNativeSeparators(where.out));
        EXPECT_TRUE(done->wanted_path.isEmpty());
        EXPECT_EQ(read_all(where.out), ENCODED);
        EXPECT_FALSE(QFileInfo::exists(where.temp));
        QDir(now).removeRecursively();
    }
}

// ffprobe read the file and it is not what was asked for, or ffprobe refused the file it was
// given: the file is removed, wherever its folder is now, and the error says why.
TEST(SafeOutputFake, AFileProvenWrongIsRemoved) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString folder = root.filePath(u"keluar"_s);
    const QString moved = root.filePath(u"pindah"_s);
    struct Case {
        const char* name;
        Steering steering;
        const char* text;  // the whole error
        bool folder_moves;
    };
    const QByteArray invalid = QFile::encodeName(QDir::toNativeSeparators(Target(folder).temp)) +
                               ": Invalid data found when processing input\n";
    std::vector<Case> cases = {
        {"ffprobe refuses the file",
         {{".status", "1"}, {".stderr", invalid}},
         "FFmpeg gagal (code 0)\nHasil encode tidak bisa dibaca.\n\nffprobe gagal (code 1): ",
         false},
        {"no video",
         {{".report", REPORT_AUDIO_ONLY}},
         "FFmpeg gagal (code 0)\nHasil encode tidak "
         "berisi video.",
         false},
        {"another frame size",
         {{".report", REPORT_360}},
         "FFmpeg gagal (code 0)\nUkuran video hasil 640\u00D7360, seharusnya 1280\u00D7720.",
         false},
    };
#ifdef Q_OS_LINUX
    // What ffprobe read stays read: the folder moving afterwards changes nothing.
    cases.push_back({"no video, the folder moved as the check ended",
                     {{".report", REPORT_AUDIO_ONLY}, {".move", QFile::encodeName(moved)}},
                     "FFmpeg gagal (code 0)\nHasil encode tidak berisi video.",
                     true});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QDir().mkpath(folder));
        const Target t(folder);
        write_all(t.out, EARLIER);
        write_all(t.temp, {});
        ConversionJob job = fake_job(t, {u"--write"_s, u"4096"_s});
        job.duration = 0.0;  // the reports have no packets, so no length to compare
        job.check.ffprobe = test::fake_ffprobe();
        steer(t.temp, c.steering);
        CancelFlag cancel;
        const auto messages = run_job(job, cancel);
        EXPECT_TRUE(final_text(messages).startsWith(u"error "_s + QString::fromUtf8(c.text)))
            << final_text(messages).toStdString();
        const QString now = c.folder_moves ? moved : folder;
        EXPECT_EQ(read_all(Target(now).out), EARLIER);
        EXPECT_FALSE(QFileInfo::exists(Target(now).temp)) << "the wrong file was kept";
        QDir(now).removeRecursively();
    }
}

// The check read the file and found it right, and then it was moved before it got its name:
// it takes its name where its folder is now, or the error says where it was last; and a file
// that took its temporary name meanwhile is neither judged nor touched.
TEST(SafeOutputFake, AResultMovedAwayAfterItsCheckIsFollowedOrNamed) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString folder = root.filePath(u"keluar"_s);
    const QString moved = root.filePath(u"pindah"_s);
    const QByteArray OTHER = "another program's file, under the temporary name";
    const QString aside = root.filePath(u"disisihkan.mp4"_s);
    ASSERT_TRUE(QDir().mkpath(folder));
    {
        SCOPED_TRACE("the folder moved as the check ended");
        const Target t(folder);
        write_all(t.temp, {});
        ConversionJob job = fake_job(t, {u"--write"_s, u"4096"_s});
        job.duration = 0.0;
        job.check.ffprobe = test::fake_ffprobe();
        steer(t.temp, {{".report", REPORT_720}, {".move", QFile::encodeName(moved)}});
        CancelFlag cancel;
        const auto messages = run_job(job, cancel);
        const Target where(moved);
#ifdef Q_OS_LINUX
        const DoneMsg* done = done_of(messages);
        ASSERT_NE(done, nullptr) << final_text(messages).toStdString();
        EXPECT_EQ(done->path, QDir::toNativeSeparators(where.out));
        EXPECT_TRUE(done->wanted_path.isEmpty());
        EXPECT_FALSE(done->unverified.has_value());
        EXPECT_TRUE(done->verdict.has_value()) << "the check read the file: its verdict stands";
        EXPECT_EQ(read_all(where.out), ENCODED);
        EXPECT_FALSE(QFileInfo::exists(where.temp));
#else
        EXPECT_EQ(final_text(messages),
                  u"error Gagal menyimpan file:\n%1\nFolder output hilang atau dipindahkan."
                  u"\n\nHasil encode terakhir ada di:\n%2"_s.arg(QDir::toNativeSeparators(t.out),
                                                                 QDir::toNativeSeparators(t.temp)));
        EXPECT_EQ(read_all(where.temp), ENCODED);
#endif
        QDir(moved).removeRecursively();
    }
    {
        SCOPED_TRACE("another file under the temporary name during the check");
        ASSERT_TRUE(QDir().mkpath(folder));
        const Target t(folder);
        write_all(t.temp, {});
        ConversionJob job = fake_job(t, {u"--write"_s, u"4096"_s});
        job.duration = 0.0;
        job.check.ffprobe = test::fake_ffprobe();
        steer(t.temp,
              {{".report", REPORT_720}, {".pid", {}}, {".await", QFile::encodeName(aside)}});
        std::thread meanwhile([&] {
            started_pid(t.temp + u".pid"_s);
            EXPECT_TRUE(QFile::rename(t.temp, aside));  // also the stand-in's answer
            write_all(t.temp, OTHER);
        });
        CancelFlag cancel;
        const auto messages = run_job(job, cancel);
        meanwhile.join();
        EXPECT_EQ(final_text(messages),
                  u"error Gagal menyimpan file:\n%1\nFile hasil hilang atau diganti file lain "
                  u"sebelum diberi nama.\n\nHasil encode terakhir ada di:\n%2"_s.arg(
                      QDir::toNativeSeparators(t.out), QDir::toNativeSeparators(t.temp)));
        EXPECT_EQ(read_all(aside), ENCODED);
        EXPECT_EQ(read_all(t.temp), OTHER);
        EXPECT_FALSE(QFileInfo::exists(t.out));
    }
}

TEST(SafeOutputFake, ACancelDuringTheCheckIsPromptAndLeavesNoTemporaryFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const Target t(dir.path());
    write_all(t.out, EARLIER);
    write_all(t.temp + u".hang"_s, {});
    ConversionJob job = fake_job(t, {u"--write"_s, u"4096"_s});
    job.check.ffprobe = test::fake_ffprobe();  // never ends: the default limit is two minutes
    CancelFlag cancel;
    std::thread canceller([&] {
        // ffmpeg is long done by then; the check is waiting on ffprobe.
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        cancel.set();
    });
    const auto started = std::chrono::steady_clock::now();
    const auto messages = run_job(job, cancel);
    canceller.join();
    EXPECT_EQ(final_text(messages), u"cancelled"_s);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10))
        << "the cancel waited for the check's limit";
    EXPECT_EQ(read_all(t.out), EARLIER);
    EXPECT_FALSE(QFileInfo::exists(t.temp));
}

#ifdef Q_OS_UNIX
// What the user reads when ffmpeg is killed, or the folder goes away under it, and that the
// temporary file is removed where it is even when its folder was renamed.
TEST(SafeOutputFake, FailuresSayWhatHappenedAndRemoveTheFileWhereItIs) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString answer = root.filePath(u"answer"_s);
    const QString pid_file = root.filePath(u"pid"_s);
    struct Case {
        const char* name;
        QStringList actions;
        std::function<void(const QString& folder)> meanwhile;  // once ffmpeg has written
        QString text;                                          // the whole error, or its start
        bool whole;
        QString folder_after;  // where the folder is afterwards: it must hold nothing
    };
    const QString moved = root.filePath(u"pindah"_s);
    const Case cases[] = {
        {"killed from outside, after printing its stream description",
         {u"--write"_s, u"4096"_s, u"--err"_s,
          u"Output #0, mp4, to 'x.mp4':\n  Metadata:\n    title           : Terror Error\n"
          u"    encoder         : Lavf59.27.100\n"_s,
          u"--pid-file"_s, pid_file, u"--hang"_s},
         [&](const QString&) {
             wait_for_file(pid_file);
             ::kill(read_all(pid_file).toInt(), SIGKILL);
         },
         u"FFmpeg gagal (code -9)\nFFmpeg dihentikan dari luar."_s,
         true,
         QString()},
        {"folder deleted: ffmpeg says nothing and exits 0",
         {u"--write"_s, u"4096"_s, u"--await"_s, answer, u"--write"_s, u"4096"_s},
         [&](const QString& folder) {
             QDir(folder).removeRecursively();
             write_all(answer, {});
         },
         u"FFmpeg gagal (code 0)\nFolder output hilang atau dipindahkan."_s,
         false,
         QString()},
        {"folder renamed, then ffmpeg fails",
         {u"--write"_s, u"4096"_s, u"--await"_s, answer, u"--err"_s,
          u"Error writing trailer: No such file or directory\n"_s, u"--exit"_s, u"0"_s},
         [&](const QString& folder) {
             ASSERT_TRUE(QDir().rename(folder, moved));
             write_all(answer, {});
         },
         u"FFmpeg gagal (code 0)\nFolder output hilang atau dipindahkan.\n\nError writing "
         u"trailer: No such file or directory"_s,
         true,
         moved},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(answer);
        QFile::remove(pid_file);
        const QString folder = root.filePath(u"keluar"_s);
        ASSERT_TRUE(QDir().mkpath(folder));
        const Target t(folder);
        write_all(t.temp, {});
        std::thread meanwhile([&] {
            wait_for_file(t.temp, 4096);
            c.meanwhile(folder);
        });
        CancelFlag cancel;
        const auto messages = run_job(fake_job(t, c.actions), cancel);
        meanwhile.join();
        const QString got = final_text(messages);
        if (c.whole) {
            EXPECT_EQ(got, u"error "_s + c.text);
        } else {
            EXPECT_TRUE(got.startsWith(u"error "_s + c.text)) << got.toStdString();
        }
        if (!c.folder_after.isEmpty()) {
            EXPECT_EQ(names_in(c.folder_after), QStringList()) << "the temporary file was left";
        }
        QDir(folder).removeRecursively();
        QDir(moved).removeRecursively();
    }
}
#endif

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
        ASSERT_TRUE(result.has_value()) << result.error().text.toStdString();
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
    // A file still open for writing makes the remount fail as busy for a moment (the fake
    // ffmpeg between its write and its close), so it is tried again for a while.
    ::testing::AssertionResult remount_read_only() const {
        QByteArray said;
        for (int attempt = 0; attempt < 200; ++attempt) {
            const auto remounted =
                test::run_program(u"mount"_s, {u"-o"_s, u"remount,ro"_s, dir_.path()});
            if (remounted.exit_code == 0) {
                return ::testing::AssertionSuccess();
            }
            said = remounted.output;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return ::testing::AssertionFailure() << "remount refused: " << said.toStdString();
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

// A finished encode whose folder turned read-only before it got its name is kept under the
// temporary name, and the error says where it is.
TEST(SafeOutputReal, AResultThatCannotTakeItsNameIsKeptAndNamed) {
    const SmallMount mount(u"size=1m"_s);
    if (!mount.ok()) {
        GTEST_SKIP() << mount.reason();
    }
    QTemporaryDir outside;
    const QString answer = QDir(outside.path()).filePath(u"answer"_s);
    const Target t(mount.path());
    write_all(t.temp, {});
    std::thread meanwhile([&] {
        wait_for_file(t.temp, 4096);
        EXPECT_TRUE(mount.remount_read_only());
        write_all(answer, {});
    });
    CancelFlag cancel;
    const auto messages =
        run_job(fake_job(t, {u"--write"_s, u"4096"_s, u"--await"_s, answer}), cancel);
    meanwhile.join();
    const QString text = final_text(messages);
    EXPECT_TRUE(
        text.startsWith(u"error Gagal menyimpan file:\n"_s + QDir::toNativeSeparators(t.out)))
        << text.toStdString();
    EXPECT_TRUE(text.endsWith(u"Hasil encode tetap ada dengan nama sementara:\n"_s +
                              QDir::toNativeSeparators(t.temp)))
        << text.toStdString();
    EXPECT_EQ(QFileInfo(t.temp).size(), 4096);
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

#ifdef Q_OS_LINUX
// The check's ffprobe and level ffmpeg would add their memory to the encoder's if they ran
// beside it: none of the worker's other children may exist while the encoder runs, even at
// its last progress line, and the check still reads the file once it is there.
TEST(SafeOutputFake, TheCheckStartsOnlyAfterTheEncoderHasExited) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const Target t(dir.path());
    const QString seen = dir.filePath(u"siblings.txt"_s);
    // A start beside the encoder shows within milliseconds; the watch gives it two seconds.
    ConversionJob job = fake_job(
        t, {u"--err"_s, u"frame=  150 fps= 60 q=-1.0 size=1024kB time=00:00:05.00 speed=2x\r"_s,
            u"--err"_s, u"frame=  297 fps= 60 q=-1.0 size=2048kB time=00:00:09.90 speed=2x\r"_s,
            u"--write"_s, u"4096"_s, u"--siblings"_s, u"2000"_s, seen});
    job.check.ffprobe = test::real_ffprobe();  // 1280x720 expected
    CancelFlag cancel;
    const auto messages = run_job(job, cancel);
    ASSERT_TRUE(QFileInfo::exists(seen)) << "the stand-in did not get to look";
    EXPECT_EQ(read_all(seen).toStdString(), "") << "started beside the encoder";
    // The bytes are no video: only a check that ran after the encode can say so.
    EXPECT_TRUE(final_text(messages).contains(u"Hasil encode tidak bisa dibaca."_s))
        << final_text(messages).toStdString();
}
#endif

}  // namespace
}  // namespace steadix
