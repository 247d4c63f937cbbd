#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

#include "conversion_worker.h"
#include "failure_reason.h"
#include "ffmpeg_engine.h"
#include "stream_report.h"
#include "test_media.h"
#include "thread_safe.h"

#ifdef Q_OS_UNIX
#include <signal.h>

#include <cerrno>
#endif

using namespace Qt::StringLiterals;

namespace steadix {
namespace {

const QString CONVERTING = u"Mengonversi\u2026"_s;

// One readable line per message, so whole runs compare and print well.
std::string describe(const WorkerMessage& message) {
    struct Describe {
        QString operator()(const ProgressMsg& m) const {
            return u"%1 %2 %3"_s.arg(m.read_back ? u"read-back"_s : u"progress"_s,
                                     QString::number(m.fraction, 'f', 4), m.status);
        }
        QString operator()(const DoneMsg& m) const { return u"done "_s + m.path; }
        // The user's text, then the tool's own words as the detail text shows them.
        QString operator()(const ErrorMsg& m) const {
            return u"error "_s + m.text +
                   (m.tool_words.isEmpty() ? QString() : u"\n\n"_s + m.tool_words);
        }
        QString operator()(const CancelledMsg&) const { return u"cancelled"_s; }
    };
    return std::visit(Describe{}, message).toStdString();
}

std::string describe_all(const std::vector<WorkerMessage>& messages) {
    std::string all;
    for (const WorkerMessage& m : messages) {
        all += (all.empty() ? "" : " | ") + describe(m);
    }
    return all;
}

std::string text(const QString& s) {
    return s.toStdString();
}

bool is_final(const WorkerMessage& message) {
    return !std::holds_alternative<ProgressMsg>(message);
}

// Every run ends with exactly one of done, error or cancelled, and nothing after it.
::testing::AssertionResult one_final_at_end(const std::vector<WorkerMessage>& messages) {
    const auto finals = std::count_if(messages.begin(), messages.end(), is_final);
    if (finals == 1 && is_final(messages.back())) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "messages: " << describe_all(messages);
}

// The fractions of the progress messages posted while ffmpeg ran.
std::vector<double> running_fractions(const std::vector<WorkerMessage>& messages) {
    std::vector<double> fractions;
    for (const WorkerMessage& m : messages) {
        if (const auto* progress = std::get_if<ProgressMsg>(&m)) {
            if (progress->status == CONVERTING && !progress->read_back) {
                fractions.push_back(progress->fraction);
            }
        }
    }
    return fractions;
}

// Where the worker said its encoder was done and the read-back began; -1: it never said so.
std::ptrdiff_t read_back_at(const std::vector<WorkerMessage>& messages) {
    std::ptrdiff_t at = -1;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const auto* progress = std::get_if<ProgressMsg>(&messages[i]);
        if (progress != nullptr && progress->read_back) {
            EXPECT_EQ(at, -1) << "said twice";
            at = static_cast<std::ptrdiff_t>(i);
        }
    }
    return at;
}

using OnMessage = std::function<void(const WorkerMessage&)>;

std::vector<WorkerMessage> run(const ConversionJob& job, const CancelFlag& cancel,
                               const OnMessage& on_message = {}) {
    std::vector<WorkerMessage> messages;
    run_conversion(job, cancel, [&](WorkerMessage m) {
        messages.push_back(std::move(m));
        if (on_message) {
            on_message(messages.back());
        }
    });
    return messages;
}

qint64 file_size(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() ? info.size() : -1;
}

// The fake wrote its process id; the worker must have reaped it, so not even a zombie remains.
void expect_child_gone(const QString& pid_file) {
#ifdef Q_OS_UNIX
    QFile file(pid_file);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "the fake wrote no pid file";
    bool ok = false;
    const pid_t pid = static_cast<pid_t>(file.readAll().trimmed().toLongLong(&ok));
    ASSERT_TRUE(ok && pid > 0);
    errno = 0;
    EXPECT_EQ(::kill(pid, 0), -1) << "process " << pid << " is still there (running or zombie)";
    EXPECT_EQ(errno, ESRCH);
#else
    (void)pid_file;
#endif
}

// Cancels once the first progress arrives. With a pid file, also checks that the child is gone
// (killed and reaped) by the time "cancelled" is posted, not merely at some later point.
OnMessage cancel_on_first_progress(CancelFlag& cancel, const QString& pid_file = {}) {
    return [&cancel, pid_file](const WorkerMessage& m) {
        if (std::holds_alternative<ProgressMsg>(m)) {
            cancel.set();
        }
        if (std::holds_alternative<CancelledMsg>(m) && !pid_file.isEmpty()) {
            expect_child_gone(pid_file);
        }
    };
}

// ---- The time position in a log line --------------------------------------------------------

TEST(TimePosition, FirstWellFormedTimeInLine) {
    struct Case {
        QString line;
        std::optional<double> seconds;
    };
    const Case cases[] = {
        {u"frame=   48 fps=0.0 q=28.0 size=0kB time=00:00:01.50 bitrate=0.3kbits/s speed=3x"_s,
         1.5},
        {u"time=00:00:59.50"_s, 59.5},
        {u"time=01:02:03"_s, 3723.0},
        {u"time=1:2:3.25"_s, 3723.25},
        {u"time=100:00:00.00"_s, 360000.0},
        {u"time=00:75:99"_s, 75 * 60.0 + 99.0},  // no range checks: ffmpeg's text is taken as is
        {u"time=00:00:05."_s, 5.0},              // a point without digits is not part of it
        {u"time=00:00:01,50"_s, 1.0},
        {u"time=00:00:07.25 time=00:00:09.00"_s, 7.25},
        // The first place where the pattern follows "time=", not the first "time=".
        {u"time=N/A time=00:00:02.00"_s, 2.0},
        {u"time=-00:00:01.00 out_time=00:00:03.00"_s, 3.0},
        {u"caf\u00e9 \ufffd time=00:00:04.00"_s, 4.0},
        {u"time=N/A"_s, std::nullopt},
        {u"time=-00:00:01.00"_s, std::nullopt},
        {u"time=00:00"_s, std::nullopt},
        {u"time=00::01"_s, std::nullopt},
        {u"time=00:00:"_s, std::nullopt},
        {u"time= 00:00:01"_s, std::nullopt},
        {u"Time=00:00:01"_s, std::nullopt},
        {u"time=\u0660\u0660:\u0660\u0660:\u0661"_s, std::nullopt},  // digits, but not ASCII
        {u"time=\uff10\uff10:\uff10\uff10:\uff11"_s, std::nullopt},
        {u"size=       0kB"_s, std::nullopt},
        {QString(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        const std::optional<double> got = parse_time_position(c.line);
        ASSERT_EQ(got.has_value(), c.seconds.has_value());
        if (got) {
            EXPECT_DOUBLE_EQ(*got, *c.seconds);
        }
    }
}

// ---- Cutting the log into lines --------------------------------------------------------------

TEST(WorkerLogLines, SplitsAtCrLfAndCrLfAcrossReads) {
    using Lines = std::vector<std::string>;  // UTF-8
    struct Case {
        const char* name;
        std::vector<QByteArray> reads;
        Lines lines;
    };
    const Case cases[] = {
        {"CR only", {"a\rb\r"}, {"a", "b"}},
        {"LF only", {"a\nb\n"}, {"a", "b"}},
        {"CR LF", {"a\r\nb\r\n"}, {"a", "b"}},
        {"CR LF split across reads", {"a\r", "\nb\r", "\n"}, {"a", "b"}},
        {"line split across reads", {"ab", "c", "\rd\n"}, {"abc", "d"}},
        {"empty line between CR and CR LF", {"a\r\r\n"}, {"a", ""}},
        {"LF then CR are two ends", {"a\n\r"}, {"a", ""}},
        {"unterminated last line", {"a\rtail"}, {"a", "tail"}},
        {"character split across reads", {"caf\xc3", "\xa9\r"}, {"caf\xc3\xa9"}},
        {"invalid byte replaced", {"bad \xff byte\r"}, {"bad \xef\xbf\xbd byte"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogLineSplitter splitter;
        Lines lines;
        const auto collect = [&](const QString& line) {
            lines.push_back(line.toStdString());
            return true;
        };
        for (const QByteArray& read : c.reads) {
            EXPECT_TRUE(splitter.feed(read, collect));
        }
        EXPECT_TRUE(splitter.finish(collect));
        EXPECT_EQ(lines, c.lines);
    }
}

TEST(WorkerLogLines, ALineLongerThanTheCapKeepsItsHeadAndTail) {
    // Two-byte characters throughout, so every cut lands inside one unless it is mended.
    const QString body = QString(200000, u'\u00E9');
    const QByteArray bytes = (u"awal"_s + body + u"akhir\rnext\n"_s).toUtf8();
    for (const qsizetype chunk :
         {qsizetype(1000), qsizetype(4097), qsizetype(65536), bytes.size()}) {
        SCOPED_TRACE(chunk);
        LogLineSplitter splitter;
        QStringList lines;
        const auto collect = [&](const QString& line) {
            lines << line;
            return true;
        };
        for (qsizetype at = 0; at < bytes.size(); at += chunk) {
            splitter.feed(QByteArrayView(bytes).sliced(at, std::min(chunk, bytes.size() - at)),
                          collect);
        }
        splitter.finish(collect);
        ASSERT_EQ(lines.size(), 2);
        EXPECT_EQ(lines[1], u"next"_s);
        const QString& cut = lines[0];
        EXPECT_TRUE(cut.startsWith(u"awal\u00E9\u00E9"_s));
        EXPECT_TRUE(cut.endsWith(u"\u00E9\u00E9akhir"_s));
        EXPECT_FALSE(cut.contains(QChar::ReplacementCharacter)) << "a character was cut in two";
        EXPECT_EQ(cut.count(u'\u2026'), 1);
        EXPECT_LE(cut.toUtf8().size(), MAX_LOG_LINE_BYTES + 3);
        EXPECT_GE(cut.toUtf8().size(), MAX_LOG_LINE_BYTES - 4);
    }
}

TEST(WorkerLogLines, StopsAtTheLineThatSaysSo) {
    LogLineSplitter splitter;
    std::vector<std::string> lines;
    const bool went_on = splitter.feed("one\rtwo\rthree\r", [&](const QString& line) {
        lines.push_back(line.toStdString());
        return line != u"two"_s;
    });
    EXPECT_FALSE(went_on);
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two"}));
}

// ---- The worker with the fake ffmpeg --------------------------------------------------------

class WorkerFake : public ::testing::Test {
  protected:
    QTemporaryDir dir;
    QString out = dir.filePath(u"out.mp4"_s);
    QString pid_file = dir.filePath(u"pid"_s);
    CancelFlag cancel;

    ConversionJob job(const QStringList& actions, double duration = 10.0) const {
        return {QStringList{test::fake_ffmpeg()} + actions + QStringList{out}, duration, out};
    }

    // A done encode says once, after its last position and before the result, that its encoder
    // has ended: the next file's encode may start while this one is read back.
    void expect_done(const std::vector<WorkerMessage>& messages) const {
        ASSERT_TRUE(one_final_at_end(messages));
        ASSERT_GE(messages.size(), 3u);
        const std::vector<double> fractions = running_fractions(messages);
        const std::ptrdiff_t read_back = read_back_at(messages);
        ASSERT_EQ(read_back, static_cast<std::ptrdiff_t>(fractions.size()))
            << describe_all(messages);
        EXPECT_EQ(std::get<ProgressMsg>(messages[static_cast<std::size_t>(read_back)]).fraction,
                  fractions.empty() ? 0.0 : fractions.back())
            << "the read-back moved the bar";
        EXPECT_EQ(describe(messages[messages.size() - 2]), "progress 1.0000 Selesai");
        EXPECT_EQ(describe(messages.back()), text(u"done "_s + QDir::toNativeSeparators(out)));
    }
};

TEST_F(WorkerFake, OneProgressPerCrOnlyStatusLineWhileFfmpegRuns) {
    // After each status line the fake waits for the test's answer, which the test gives only
    // when that line's progress arrives: lines held back until the end would stall the fake,
    // and it would give up with status 3.
    const QStringList times{u"00:00:11.90"_s, u"00:00:59.50"_s, u"00:01:59.00"_s, u"00:02:10.00"_s};
    QStringList actions;
    for (qsizetype i = 0; i < times.size(); ++i) {
        actions << u"--err"_s
                << u"frame=  %1 fps=30 time=%2 bitrate=2500.0kbits/s\r"_s.arg(i).arg(times[i])
                << u"--await"_s << dir.filePath(u"answer-%1"_s.arg(i));
    }
    actions << u"--write"_s << u"256"_s;
    int answered = 0;
    const auto messages = run(job(actions, 119.0), cancel, [&](const WorkerMessage& m) {
        if (std::holds_alternative<ProgressMsg>(m) && answered < times.size()) {
            QFile(dir.filePath(u"answer-%1"_s.arg(answered++))).open(QIODevice::WriteOnly);
        }
    });
    expect_done(messages);
    const std::vector<double> fractions = running_fractions(messages);
    ASSERT_EQ(fractions.size(), 4u) << describe_all(messages);
    EXPECT_NEAR(fractions[0], 0.1, 1e-12);
    EXPECT_DOUBLE_EQ(fractions[1], 0.5);
    EXPECT_DOUBLE_EQ(fractions[2], 0.99);  // exactly the duration: 1.0 waits for the result
    EXPECT_DOUBLE_EQ(fractions[3], 0.99);  // beyond the duration
}

TEST_F(WorkerFake, LogsWithoutUsableTimesAndOddLineEnds) {
    struct Case {
        const char* name;
        QStringList log;  // --err texts, written with a pause between them
        double duration;
        std::vector<double> fractions;
    };
    const Case cases[] = {
        {"time=N/A posts nothing",
         {u"frame=0 time=N/A speed=N/A\r"_s, u"frame=1 time=N/A\r"_s, u"time=00:00:05.00\r"_s},
         10.0,
         {0.5}},
        {"negative time posts nothing", {u"time=-00:00:00.04 bitrate=N/A\r"_s}, 10.0, {}},
        {"duration 0: nothing until the end",
         {u"time=00:00:01.00\r"_s, u"time=00:00:02.00\r"_s},
         0.0,
         {}},
        {"LF, CR LF and CR ends",
         {u"time=00:00:01.00\n"_s, u"time=00:00:02.00\r\n"_s, u"time=00:00:03.00\r"_s},
         10.0,
         {0.1, 0.2, 0.3}},
        {"CR LF split across writes",
         {u"time=00:00:01.00\r"_s, u"\ntime=00:00:02.00\r"_s, u"\n"_s},
         10.0,
         {0.1, 0.2}},
        {"unterminated last line",
         {u"time=00:00:01.00\r"_s, u"time=00:00:04.00"_s},
         10.0,
         {0.1, 0.4}},
        // Non-ASCII text, a character split across writes and a byte that is no UTF-8 at all
        // (a file name from another code page) must not stop the progress.
        {"non-ASCII and invalid bytes",
         {u"Input #0, mov, from 'caf\\xc3"_s, u"\\xa9 \u00fcber \\xff\\xfe.mp4':\n"_s,
          u"frame=  1 time=00:00:04.00 \u2026\r"_s},
         10.0,
         {0.4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList actions;
        for (const QString& chunk : c.log) {
            // Longer than the progress interval, so each position is posted on its own.
            actions << u"--err"_s << chunk << u"--sleep"_s
                    << QString::number(PROGRESS_INTERVAL_MS + 40);
        }
        actions << u"--write"_s << u"256"_s;
        const auto messages = run(job(actions, c.duration), cancel);
        expect_done(messages);
        const std::vector<double> fractions = running_fractions(messages);
        ASSERT_EQ(fractions.size(), c.fractions.size()) << describe_all(messages);
        for (std::size_t i = 0; i < fractions.size(); ++i) {
            EXPECT_NEAR(fractions[i], c.fractions[i], 1e-12);
        }
    }
}

// A million status lines as fast as the pipe takes them: the window gets a handful of
// progress messages, the latest position each time, and the encode's ending as usual.
TEST_F(WorkerFake, AFloodOfStatusLinesIsCoalesced) {
    constexpr int LINES = 1000000;
    const auto started = std::chrono::steady_clock::now();
    const auto messages =
        run(job({u"--times"_s, QString::number(LINES),
                 u"frame=  100 fps= 30 q=20.0 size=  1024kB time=00:00:05.00 bitrate=1677.7kbits/s "
                 u"speed=1.0x\\x0d"_s,
                 u"--err"_s, u"frame=  300 time=00:00:09.00\r"_s, u"--write"_s, u"256"_s}),
            cancel);
    const double elapsed_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
            .count();
    expect_done(messages);
    const std::vector<double> fractions = running_fractions(messages);
    ASSERT_FALSE(fractions.empty());
    // One per interval, and one more for the last position held when the log ended.
    EXPECT_LE(static_cast<double>(fractions.size()), elapsed_ms / PROGRESS_INTERVAL_MS + 2);
    EXPECT_DOUBLE_EQ(fractions.front(), 0.5);
    EXPECT_DOUBLE_EQ(fractions.back(), 0.9) << "the last position must not be lost";
}

// One line without an end: only its head and tail are kept, and they still say why.
TEST_F(WorkerFake, AnEndlessLineIsCutToItsHeadAndTail) {
    const auto messages = run(
        job({u"--err"_s, u"[mp4 @ 0x1] Error at the start: "_s, u"--times"_s, u"30000000"_s, u"x"_s,
             u"--err"_s, u" and the end\n"_s, u"--write"_s, u"4096"_s, u"--exit"_s, u"1"_s}),
        cancel);
    ASSERT_TRUE(one_final_at_end(messages));
    const auto* error = std::get_if<ErrorMsg>(&messages.back());
    ASSERT_NE(error, nullptr) << describe_all(messages);
    EXPECT_EQ(text(error->text), "FFmpeg gagal (code 1)");
    const QString& words = error->tool_words;
    EXPECT_TRUE(words.startsWith(u"[mp4 @ 0x1] Error at the start: xxx"_s))
        << text(words.left(200));
    EXPECT_TRUE(words.endsWith(u"xxx and the end"_s)) << text(words.right(200));
    EXPECT_TRUE(words.contains(u'\u2026'));
    EXPECT_LT(words.size(), 400);
    // The detail text names the command as it was run, so it can be tried by hand.
    const QString details = details_text(u"FFmpeg"_s, words, error->command);
    EXPECT_TRUE(details.startsWith(u"Pesan FFmpeg:\n[mp4 @ 0x1]"_s)) << text(details.left(80));
    EXPECT_TRUE(details.contains(u"\n\nPerintah yang dijalankan:\n"_s + error->command))
        << text(details.right(300));
    EXPECT_TRUE(error->command.startsWith(test::fake_ffmpeg())) << text(error->command);
    // Arguments with spaces or quotes come out quoted, so the line runs again as shown.
    EXPECT_EQ(text(command_line_text({u"ffmpeg"_s, u"-i"_s, u"my video.mp4"_s, u"-vf"_s, u"a,b"_s,
                                      u"say \"hi\""_s, QString()})),
              R"(ffmpeg -i "my video.mp4" -vf a,b "say \"hi\"" "")");
}

TEST_F(WorkerFake, ExitStatusAndOutputFileDecideTheResult) {
    struct Case {
        const char* name;
        QStringList actions;
        QString final_message;  // "done" stands for done with the output path
        qint64 size_left;       // what the worker must leave of the output (-1: none)
    };
    const QString done = u"done"_s;
    const QString nothing_written =
        u"error FFmpeg gagal (code 0)\nFFmpeg selesai tanpa menulis "
        u"video (file hasil kosong atau terlalu kecil)."_s;
    std::vector<Case> cases = {
        {"status 0 and 256 bytes", {u"--write"_s, u"256"_s}, done, 256},
        {"status 0 and 255 bytes", {u"--write"_s, u"255"_s}, nothing_written, 255},
        {"status 0 and no file", {}, nothing_written, -1},
        // What ffmpeg names comes first: it is the nearer cause.
        {"status 0, no file and a full disk",
         {u"--err"_s, u"Error writing trailer: No space left on device\n"_s},
         u"error FFmpeg gagal (code 0)\nDisk penuh: kosongkan ruang penyimpanan atau pilih folder "
         u"lain.\n\nError writing trailer: No space left on device"_s,
         -1},
        {"status 1",
         {u"--write"_s, u"4096"_s, u"--err"_s, u"Conversion failed!\n"_s, u"--exit"_s, u"1"_s},
         u"error FFmpeg gagal (code 1)\n\nConversion failed!"_s,
         4096},
        {"status 3 with a usable-looking file",
         {u"--write"_s, u"4096"_s, u"--exit"_s, u"3"_s},
         u"error FFmpeg gagal (code 3)"_s,
         4096},
    };
#ifdef Q_OS_UNIX
    cases.push_back({"ended by a signal",
                     {u"--write"_s, u"4096"_s, u"--abort"_s},
                     u"error FFmpeg gagal (code -%1)"_s.arg(SIGABRT),
                     4096});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(out);
        const auto messages = run(job(c.actions), cancel);
        if (c.final_message == done) {
            expect_done(messages);
        } else {
            ASSERT_TRUE(one_final_at_end(messages));
            EXPECT_EQ(describe(messages.back()), text(c.final_message));
            EXPECT_TRUE(running_fractions(messages).empty());
            EXPECT_EQ(read_back_at(messages), -1) << "an encode without a file is read back";
        }
        EXPECT_EQ(file_size(out), c.size_left);
    }
}

TEST_F(WorkerFake, OutputThatIsNoRegularFileFails) {
    ASSERT_TRUE(QDir(out).mkpath(u"."_s));
    ConversionJob j = job({});
    const auto messages = run(j, cancel);
    ASSERT_TRUE(one_final_at_end(messages));
    EXPECT_EQ(describe(messages.back()),
              "error FFmpeg gagal (code 0)\nFFmpeg selesai tanpa menulis video (file hasil kosong "
              "atau terlalu kecil).");
}

TEST_F(WorkerFake, CancelIsNoticedAtTheNextLine) {
    // The fake never ends on its own; only the worker's kill stops it.
    const auto messages = run(job({u"--pid-file"_s, pid_file, u"--write"_s, u"1000"_s,
                                   u"--repeat"_s, u"frame=  1 time=00:00:01.00\r"_s}),
                              cancel, cancel_on_first_progress(cancel, pid_file));
    ASSERT_TRUE(one_final_at_end(messages));
    ASSERT_EQ(messages.size(), 2u) << describe_all(messages);
    EXPECT_EQ(describe(messages[0]), text(u"progress 0.1000 "_s + CONVERTING));
    EXPECT_EQ(describe(messages[1]), "cancelled");
    EXPECT_EQ(file_size(out), 1000);
}

TEST_F(WorkerFake, CancelIsNoticedWhileFfmpegSaysNothing) {
    struct Case {
        const char* name;
        QStringList after_line;
    };
    const Case cases[] = {
        {"hangs silently", {u"--hang"_s}},
        {"closes its log and runs on", {u"--close-stderr"_s, u"--hang"_s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cancel.clear();
        QFile::remove(pid_file);
        const QStringList actions =
            QStringList{u"--pid-file"_s, pid_file,   u"--write"_s,
                        u"1000"_s,       u"--err"_s, u"time=00:00:01.00\r"_s} +
            c.after_line;
        const auto messages = run(job(actions), cancel, cancel_on_first_progress(cancel, pid_file));
        ASSERT_TRUE(one_final_at_end(messages));
        EXPECT_EQ(describe(messages.back()), "cancelled");
        EXPECT_EQ(file_size(out), 1000);
    }
}

TEST_F(WorkerFake, CancelAfterTheLastLineStillCancels) {
    // The cancel arrives with the last line; ffmpeg then ends well, but the user asked first.
    const auto messages = run(job({u"--write"_s, u"256"_s, u"--err"_s, u"time=00:00:01.00\r"_s}),
                              cancel, cancel_on_first_progress(cancel));
    ASSERT_TRUE(one_final_at_end(messages));
    EXPECT_EQ(describe(messages.back()), "cancelled");
    EXPECT_EQ(file_size(out), 256);
}

TEST_F(WorkerFake, ExecutableThatCannotStartIsAnError) {
    const QString missing = dir.filePath(u"no-such-ffmpeg"_s);
    const QString not_executable = dir.filePath(u"not-executable"_s);
    {
        QFile file(not_executable);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nexit 0\n");
    }
    ASSERT_TRUE(
        QFile::setPermissions(not_executable, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    struct Case {
        const char* name;
        QString program;
        QString shown;  // how the message names it
    };
    // An empty program is what build_cmd gives in a release build when ffmpeg was not found.
    const Case cases[] = {{"missing", missing, missing},
                          {"not executable", not_executable, not_executable},
                          {"no program at all", QString(), u"ffmpeg"_s}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto messages = run({{c.program, u"-y"_s, out}, 10.0, out}, cancel);
        ASSERT_EQ(messages.size(), 1u) << describe_all(messages);
        const auto* error = std::get_if<ErrorMsg>(&messages[0]);
        ASSERT_NE(error, nullptr) << describe_all(messages);
        const QString prefix =
            u"FFmpeg tidak bisa dijalankan:\n%1\n"_s.arg(QDir::toNativeSeparators(c.shown));
        EXPECT_TRUE(error->text.startsWith(prefix)) << error->text.toStdString();
        EXPECT_GT(error->text.size(), prefix.size()) << "no hint for the user";
    }
}

// ---- The worker thread -----------------------------------------------------------------------

struct Posted {
    std::thread::id thread;
    WorkerMessage message;
};
using PostedQueue = SafeQueue<Posted>;

// Polls the way the window's pump does, until the final message; the guard only turns a hang
// into a failure instead of a stuck test run.
std::vector<Posted> take_until_final(PostedQueue& queue,
                                     const std::function<void(const Posted&)>& on_each = {}) {
    std::vector<Posted> taken;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < give_up) {
        if (std::optional<Posted> item = queue.try_take()) {
            taken.push_back(std::move(*item));
            if (on_each) {
                on_each(taken.back());
            }
            if (is_final(taken.back().message)) {
                break;
            }
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    return taken;
}

TEST(WorkerThread, PostsFromItsOwnThreadAndObeysACancelFromOurs) {
    QTemporaryDir dir;
    const QString out = dir.filePath(u"out.mp4"_s);
    struct Case {
        const char* name;
        QStringList actions;
        bool cancel_after_first;
        QString final_message;
    };
    const Case cases[] = {
        {"runs to the end",
         {u"--err"_s, u"time=00:00:05.00\r"_s, u"--write"_s, u"300"_s},
         false,
         u"done "_s + QDir::toNativeSeparators(out)},
        {"cancelled by this thread",
         {u"--repeat"_s, u"time=00:00:05.00\r"_s},
         true,
         u"cancelled"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto queue = std::make_shared<PostedQueue>();
        auto cancel = std::make_shared<CancelFlag>();
        start_conversion_thread(
            {QStringList{test::fake_ffmpeg()} + c.actions + QStringList{out}, 10.0, out}, cancel,
            [queue](WorkerMessage m) {
                queue->post({std::this_thread::get_id(), std::move(m)});
            });
        const auto taken = take_until_final(*queue, [&](const Posted&) {
            if (c.cancel_after_first) {
                cancel->set();
            }
        });
        std::vector<WorkerMessage> messages;
        for (const Posted& p : taken) {
            EXPECT_NE(p.thread, std::this_thread::get_id());
            messages.push_back(p.message);
        }
        ASSERT_FALSE(messages.empty());
        ASSERT_TRUE(one_final_at_end(messages));
        EXPECT_EQ(describe(messages.back()), text(c.final_message));
    }
}

// ---- The worker with the real ffmpeg ---------------------------------------------------------

TEST(WorkerReal, EncodesAClipWithTheRealCommand) {
    test::ClipSpec clip;
    clip.seconds = 2.5;
    const QString src = test::make_clip(u"worker-source.mp4"_s, clip);
    ASSERT_FALSE(src.isEmpty());
    QTemporaryDir dir;
    // Spaces and non-ASCII letters: each argument must reach ffmpeg unchanged, with no shell.
    const QString out = dir.filePath(u"hasil k\u00e9luaran 720.mp4"_s);
    const FfmpegEngine engine(test::real_ffmpeg(), test::real_ffprobe());
    const QStringList cmd = engine.build_cmd(src, out, 2500, 2.0, true, 1280, 720, 30);
    ASSERT_FALSE(cmd.isEmpty()) << "build_cmd gave no command";

    CancelFlag cancel;
    const auto messages = run({cmd, 2.5, out}, cancel);
    ASSERT_TRUE(one_final_at_end(messages));
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(describe(messages[messages.size() - 2]), "progress 1.0000 Selesai");
    EXPECT_EQ(describe(messages.back()), text(u"done "_s + QDir::toNativeSeparators(out)));

    // ffmpeg always prints at least its final status line.
    const std::vector<double> fractions = running_fractions(messages);
    ASSERT_FALSE(fractions.empty()) << describe_all(messages);
    for (std::size_t i = 0; i < fractions.size(); ++i) {
        EXPECT_GE(fractions[i], i == 0 ? 0.0 : fractions[i - 1]) << describe_all(messages);
        EXPECT_LT(fractions[i], 1.0);
    }

    const test::RunResult probe =
        test::run_program(test::real_ffprobe(),
                          {u"-v"_s, u"error"_s, u"-select_streams"_s, u"v:0"_s, u"-show_entries"_s,
                           u"stream=codec_name,width,height,avg_frame_rate:format=format_name"_s,
                           u"-of"_s, u"json"_s, out});
    ASSERT_EQ(probe.exit_code, 0) << probe.output.toStdString();
    const QJsonObject root = QJsonDocument::fromJson(probe.output).object();
    const QJsonObject stream = root[u"streams"_s].toArray().at(0).toObject();
    EXPECT_EQ(stream[u"codec_name"_s].toString(), u"h264"_s);
    EXPECT_EQ(stream[u"width"_s].toInt(), 1280);
    EXPECT_EQ(stream[u"height"_s].toInt(), 720);
    EXPECT_EQ(stream[u"avg_frame_rate"_s].toString(), u"30/1"_s);
    EXPECT_TRUE(root[u"format"_s].toObject()[u"format_name"_s].toString().contains(u"mp4"_s));
}

// The silence check reads the level the encode itself logged; the check after it decodes no
// sound. An encode that never says its level makes no claim, and a cancelled one no report.
TEST(WorkerReal, TheEncodeMeasuresTheSoundForTheSilenceCheck) {
    test::ClipSpec clip;
    clip.seconds = 2.0;
    const QString src = test::make_clip(u"worker-level-source.mp4"_s, clip);
    ASSERT_FALSE(src.isEmpty());
    QTemporaryDir dir;
    const FfmpegEngine engine(test::real_ffmpeg(), test::real_ffprobe());
    const Preset& preset = preset_for(u"720"_s);
    const auto recipe = [&](const QString& out, bool audio) {
        return engine.build_cmd(src, out, preset.bitrate_k, 2.0, audio, preset.width, preset.height,
                                preset.fps);
    };
    // The recipe's sound chain with a step before it (`before`), or in its place.
    const auto sound = [](QStringList cmd, const QString& step, bool before = true) {
        const qsizetype af = cmd.indexOf(u"-af"_s);
        EXPECT_GE(af, 0);
        if (af >= 0) {
            cmd[af + 1] = before ? step + u',' + cmd[af + 1] : step;
        }
        return cmd;
    };
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        std::function<QStringList(const QString&)> cmd;
        bool audio;
        std::optional<double> peak;  // about, within 3 dB
        bool silent;
    };
    const Case cases[] = {
        // The test clip's sine at an eighth of full scale, made stereo.
        {"as recorded", [&](const QString& out) { return recipe(out, true); }, true, -18.0, false},
        {"muted", [&](const QString& out) { return sound(recipe(out, true), u"volume=0"_s); }, true,
         -inf, true},
        {"a whisper, 40 dB down",
         [&](const QString& out) { return sound(recipe(out, true), u"volume=-40dB"_s); }, true,
         -58.0, false},
        {"a hiss, 50 dB down",
         [&](const QString& out) { return sound(recipe(out, true), u"volume=-50dB"_s); }, true,
         -68.0, true},
        {"muted, the level never logged",
         [&](const QString& out) { return sound(recipe(out, true), u"volume=0"_s, false); }, true,
         std::nullopt, false},
        {"audio off", [&](const QString& out) { return recipe(out, false); }, false, std::nullopt,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString out = dir.filePath(u"hasil.mp4"_s);
        ConversionJob job{c.cmd(out), clip.seconds, out, dir.filePath(u"hasil.tmp.mp4"_s)};
        job.cmd.last() = job.temp_path;
        job.check = {test::real_ffprobe(), StreamExpectations::for_preset(preset, 2.0, c.audio)};
        CancelFlag cancel;
        const auto messages = run(job, cancel);
        ASSERT_TRUE(one_final_at_end(messages));
        const auto* done = std::get_if<DoneMsg>(&messages.back());
        ASSERT_NE(done, nullptr) << describe_all(messages);
        ASSERT_TRUE(done->report && done->verdict) << describe_all(messages);
        EXPECT_EQ(done->report->has_audio, c.audio);
        ASSERT_EQ(done->report->audio_peak_db.has_value(), c.peak.has_value());
        if (c.peak && std::isinf(*c.peak)) {
            EXPECT_EQ(*done->report->audio_peak_db, *c.peak);
        } else if (c.peak) {
            EXPECT_NEAR(*done->report->audio_peak_db, *c.peak, 3.0);
        }
        const auto& issues = done->verdict->issues;
        EXPECT_EQ(
            std::any_of(issues.begin(), issues.end(),
                        [](const StreamIssue& i) { return i.problem == StreamProblem::Silence; }),
            c.silent)
            << text(done->verdict->text);
        QFile::remove(out);
    }

    // Cancelled while it encodes: no level, no report, nothing kept.
    const QString out = dir.filePath(u"batal.mp4"_s);
    ConversionJob job{recipe(out, true), clip.seconds, out, dir.filePath(u"batal.tmp.mp4"_s)};
    job.cmd.last() = job.temp_path;
    job.check = {test::real_ffprobe(), StreamExpectations::for_preset(preset, 2.0, true)};
    CancelFlag cancel;
    const auto messages = run(job, cancel, [&](const WorkerMessage&) { cancel.set(); });
    ASSERT_TRUE(one_final_at_end(messages));
    EXPECT_TRUE(std::holds_alternative<CancelledMsg>(messages.back())) << describe_all(messages);
    EXPECT_FALSE(QFileInfo::exists(out));
    EXPECT_FALSE(QFileInfo::exists(job.temp_path));
}

// ffmpeg cannot read the source: the error has ffmpeg's status and says why in the user's
// words, also when the source went away after it was chosen.
TEST(WorkerReal, InputFfmpegCannotReadFailsWithItsStatusAndWhy) {
    QTemporaryDir dir;
    const QString junk = dir.filePath(u"not a video.mp4"_s);
    ASSERT_NO_FATAL_FAILURE(test::write_junk(junk));
    const QString gone = dir.filePath(u"gone.mp4"_s);
    struct Case {
        const char* name;
        QString source;
        std::function<void()> meanwhile;  // after the job was made, before it runs
        const char* hint;
    };
    const Case cases[] = {
        {"not a video", junk, nullptr, "File sumber rusak atau tidak lengkap."},
        {"deleted after it was chosen", gone, [&] { QFile::remove(gone); },
         "File sumber hilang atau dipindahkan."},
    };
    ASSERT_TRUE(QFile::copy(junk, gone));
    const FfmpegEngine engine(test::real_ffmpeg(), test::real_ffprobe());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString out = dir.filePath(u"out.mp4"_s);
        ConversionJob job{engine.build_cmd(c.source, out, 2500, 2.0, true, 1280, 720, 30), 10.0,
                          out};
        ASSERT_FALSE(job.cmd.isEmpty()) << "build_cmd gave no command";
        job.source = c.source;
        if (c.meanwhile) {
            c.meanwhile();
        }
        CancelFlag cancel;
        const auto messages = run(job, cancel);
        ASSERT_TRUE(one_final_at_end(messages));
        const auto* error = std::get_if<ErrorMsg>(&messages.back());
        ASSERT_NE(error, nullptr) << describe_all(messages);
        EXPECT_TRUE(error->text.startsWith(u"FFmpeg gagal (code "_s)) << text(error->text);
        EXPECT_FALSE(error->text.startsWith(u"FFmpeg gagal (code 0)"_s)) << text(error->text);
        EXPECT_EQ(text(error->text.section(u'\n', 1, 1)), c.hint) << text(error->text);
    }
}

}  // namespace
}  // namespace steadix
