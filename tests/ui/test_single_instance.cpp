// One window per user session: the hand-over's message, the running window's side and a later
// start's side in one process, and the program itself in two (a stand-in for the first that
// says what its window does, the real program as the later start).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#ifndef Q_OS_WIN
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include "single_instance.h"
#include "test_media.h"

using namespace steadix;
using namespace Qt::StringLiterals;
using State = HandoverReader::State;

namespace {

// Waits for `done` while this thread answers its events (the running window's side lives on
// it), at most `timeout_ms`.
bool wait_until(const std::function<bool()>& done, int timeout_ms = 20000) {
    const QDeadlineTimer deadline(timeout_ms);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// Runs `start` (a later start's side, which blocks) on a thread of its own while this thread
// answers, and gives its result once it has ended; the start's own times bound it.
template <typename Result>
Result from_another_start(const std::function<Result()>& start) {
    Result result{};
    std::unique_ptr<QThread> thread(QThread::create([&] { result = start(); }));
    QEventLoop loop;
    QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit);
    thread->start();
    loop.exec();
    thread->wait();
    return result;
}

// A hand-over written by hand, for what encode_handover never writes.
QByteArray raw_message(quint32 declared_rest, quint32 count, const QList<quint32>& lengths,
                       const QByteArray& tail = {}) {
    const auto put = [](QByteArray& out, quint32 value) {
        char bytes[4];
        qToBigEndian(value, bytes);
        out.append(bytes, 4);
    };
    QByteArray out("SDX1");
    put(out, declared_rest);
    put(out, count);
    for (const quint32 length : lengths) {
        put(out, length);
        out.append(QByteArray(2 * static_cast<qsizetype>(length), 'a'));
    }
    return out + tail;
}

QString unpaired_surrogate() {
    return QString(QChar(0xD800)) + u"x.mp4";
}

// ---- the message ------------------------------------------------------------------------------

TEST(HandoverMessage, EveryPathArrivesAsGivenInWhateverPiecesItComes) {
    const QStringList long_name{QString(4000, u'n') + u".mp4"};
    const std::vector<QStringList> cases{
        {},  // only come to the front
        {u"/video/a.mp4"_s},
        {u"/video/baris\nbaru.mp4"_s, u"/video/tab\tdan \"kutip\".mp4"_s},
        {u"C:\\Video\\rekaman ü 日本.MTS"_s, QString(), u"/"_s},
        {unpaired_surrogate()},
        long_name,
    };
    for (const QStringList& paths : cases) {
        const QByteArray message = encode_handover(paths);
        ASSERT_FALSE(message.isEmpty());
        for (const qsizetype piece : {qsizetype(1), qsizetype(3), qsizetype(7), message.size()}) {
            HandoverReader reader;
            for (qsizetype at = 0; at < message.size(); at += piece) {
                const State state = reader.feed(message.mid(at, piece));
                if (at + piece < message.size()) {
                    ASSERT_EQ(state, State::Incomplete) << "complete before its end, at " << at;
                }
            }
            ASSERT_EQ(reader.state(), State::Complete) << "in pieces of " << piece;
            EXPECT_EQ(reader.paths(), paths) << "in pieces of " << piece;
        }
    }
}

TEST(HandoverMessage, WhatIsNotAHandOverIsToldAtOnce) {
    const QByteArray good = encode_handover({u"/a.mp4"_s});
    struct Case {
        const char* what;
        QByteArray bytes;
        State expected;
    };
    const std::vector<Case> cases{
        {"another program's request", "GET / HTTP/1.1\r\n", State::Invalid},
        {"another version's mark", "SDX2" + good.mid(4), State::Invalid},
        {"a wrong first byte alone", "X", State::Invalid},
        {"a length over the bound", raw_message(static_cast<quint32>(MAX_HANDOVER_BYTES), 0, {}),
         State::Invalid},
        {"a length too short for the count", raw_message(2, 0, {}).left(10), State::Invalid},
        {"more paths than allowed", raw_message(4, static_cast<quint32>(MAX_HANDED_PATHS) + 1, {}),
         State::Invalid},
        {"a path longer than the message", raw_message(4 + 4 + 2, 1, {2}).left(18), State::Invalid},
        {"bytes after the last path", raw_message(4 + 4 + 2 + 2, 1, {1}, "zz"), State::Invalid},
        {"fewer paths than counted", raw_message(4 + 4 + 2, 2, {1}), State::Invalid},
        {"a second message after the first", good + good, State::Invalid},
        {"the mark alone", "SDX1", State::Incomplete},
        {"all but its last byte", good.chopped(1), State::Incomplete},
        {"a whole one", good, State::Complete},
    };
    for (const Case& c : cases) {
        HandoverReader reader;
        EXPECT_EQ(reader.feed(c.bytes), c.expected) << c.what;
        if (c.expected == State::Invalid) {
            EXPECT_TRUE(reader.paths().isEmpty()) << c.what;
        }
    }
}

TEST(HandoverMessage, TheBoundsHoldOnBothSides) {
    const QStringList most(MAX_HANDED_PATHS, u"/v/a.mp4"_s);
    HandoverReader reader;
    EXPECT_EQ(reader.feed(encode_handover(most)), State::Complete);
    EXPECT_EQ(reader.paths().size(), MAX_HANDED_PATHS);
    EXPECT_TRUE(encode_handover(QStringList(MAX_HANDED_PATHS + 1, u"/v/a.mp4"_s)).isEmpty());
    // One path as long as the bytes allow: the header, the count and its length take 16.
    const qsizetype longest = (MAX_HANDOVER_BYTES - 16) / 2;
    const QByteArray biggest = encode_handover({QString(longest, u'x')});
    EXPECT_EQ(biggest.size(), MAX_HANDOVER_BYTES);
    HandoverReader big_reader;
    EXPECT_EQ(big_reader.feed(biggest), State::Complete);
    EXPECT_TRUE(encode_handover({QString(longest + 1, u'x')}).isEmpty());
}

TEST(AbsolutePaths, AStartsPathsMeanWhatTheyMeantWhereItRan) {
    const QString here = QDir::cleanPath(QDir::tempPath()) + u"/kerja"_s;
    const QString elsewhere = QDir(QDir::tempPath()).absoluteFilePath(u"lain/b.mp4"_s);
    struct Case {
        QString argument;
        QString expected;
    };
    const std::vector<Case> cases{
        {u"a.mp4"_s, here + u"/a.mp4"_s},
        {u"sub/baris\nbaru.mp4"_s, here + u"/sub/baris\nbaru.mp4"_s},
        {u"../naik.mp4"_s, here + u"/../naik.mp4"_s},  // not resolved: `kerja` may be a link
        {elsewhere, elsewhere},
        {QString(), QString()},  // not the folder itself
    };
    QStringList arguments;
    QStringList expected;
    for (const Case& c : cases) {
        arguments << c.argument;
        expected << c.expected;
    }
    EXPECT_EQ(absolute_paths(arguments, here), expected);
#ifdef Q_OS_WIN
    EXPECT_EQ(absolute_paths({u"sub\\a.mp4"_s}, u"C:/kerja"_s),
              QStringList{u"C:/kerja/sub/a.mp4"_s});
#endif
}

// ---- the name ---------------------------------------------------------------------------------

// Sets an environment variable for as long as it lives.
class EnvSet {
  public:
    EnvSet(const char* name, const QByteArray& value) : name_(name) {
        if (qEnvironmentVariableIsSet(name)) {
            before_ = qgetenv(name);
        }
        qputenv(name, value);
    }
    ~EnvSet() {
        if (before_) {
            qputenv(name_, *before_);
        } else {
            qunsetenv(name_);
        }
    }
    EnvSet(const EnvSet&) = delete;
    EnvSet& operator=(const EnvSet&) = delete;

  private:
    const char* name_;
    std::optional<QByteArray> before_;
};

bool safe_name(const QString& name) {
    return std::all_of(name.begin(), name.end(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-';
    });
}

#ifndef Q_OS_WIN
TEST(InstanceName, TheSocketLivesWhereOnlyItsUserMayLookAndNamesTheSession) {
    QTemporaryDir temp;
    const QString runtime = temp.filePath(u"run"_s);
    const QString open_runtime = temp.filePath(u"open"_s);
    const QString tmp = temp.filePath(u"tmp"_s);
    for (const QString& folder : {runtime, open_runtime, tmp}) {
        ASSERT_TRUE(QDir().mkpath(folder));
    }
    ASSERT_EQ(::chmod(QFile::encodeName(runtime).constData(), 0700), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(open_runtime).constData(), 0755), 0);
    const EnvSet temporary("TMPDIR", QFile::encodeName(tmp));
    const EnvSet display("DISPLAY", ":0");
    const EnvSet wayland("WAYLAND_DISPLAY", "wayland-0");
    const auto folder_and_file = [] {
        const QFileInfo name(instance_name());
        return std::pair(name.path(), name.fileName());
    };
    {
        const EnvSet set("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        const auto [folder, file] = folder_and_file();
        EXPECT_EQ(folder, runtime);
        EXPECT_TRUE(file.startsWith(u"steadix-"_s) && safe_name(file)) << file.toStdString();
        EXPECT_EQ(instance_name(), instance_name()) << "the same session, the same name";
        const EnvSet other("DISPLAY", ":1");
        EXPECT_NE(folder_and_file().second, file) << "another session shares the window";
    }
    // A runtime folder others may open, or none: a folder of our own in the temporary folder,
    // which no one else may open either.
    const QString ours = tmp + u"/steadix-"_s + QString::number(::getuid());
    for (const QByteArray& given : {QFile::encodeName(open_runtime), QByteArray()}) {
        const EnvSet set("XDG_RUNTIME_DIR", given);
        EXPECT_EQ(folder_and_file().first, ours) << given.toStdString();
        struct stat info {};
        ASSERT_EQ(::lstat(QFile::encodeName(ours).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
    }
    // Where even that folder is someone else's to open, there is no name, and no window waits
    // for another start's paths.
    ASSERT_EQ(::chmod(QFile::encodeName(ours).constData(), 0755), 0);
    const EnvSet none("XDG_RUNTIME_DIR", QByteArray());
    EXPECT_EQ(instance_name(), QString());
    InstanceServer server;
    EXPECT_EQ(claim_instance(server, instance_name(), {}), Claim::Alone);
}
#else
TEST(InstanceName, ThePipeNamesTheUserAndIsMadeOfSafeCharacters) {
    const QString name = instance_name();
    EXPECT_TRUE(name.startsWith(u"steadix-"_s) && safe_name(name)) << name.toStdString();
    EXPECT_EQ(instance_name(), name);
    const EnvSet other("USERNAME", "orang lain ü");
    EXPECT_NE(instance_name(), name) << "another user reaches this user's window";
}
#endif

// ---- both sides in one process ----------------------------------------------------------------

class InstanceTest : public ::testing::Test {
  protected:
    QTemporaryDir temp;
    // A name of this test's own: a socket in its folder, or a pipe named after it.
#ifdef Q_OS_WIN
    const QString name = u"steadix-test-"_s + QUuid::createUuid().toString(QUuid::Id128);
#else
    const QString name = temp.filePath(u"instance"_s);
#endif
    std::vector<QStringList> received;
    InstanceServer::Receiver recorder = [this](const QStringList& paths) {
        received.push_back(paths);
        return true;
    };

    HandOver hand(const QStringList& paths, HandOverTimes times = {}) {
        return from_another_start<HandOver>([&] { return hand_over(name, paths, times); });
    }
    Claim claim(const QStringList& paths, HandOverTimes times = {}) {
        return from_another_start<Claim>([&] {
            InstanceServer own;
            return claim_instance(own, name, paths, times);
        });
    }
};

TEST_F(InstanceTest, TheFirstStartServesAndTheNextHandsItsPathsOver) {
    InstanceServer first;
    ASSERT_EQ(claim_instance(first, name, {}), Claim::Serving);
    first.set_receiver(recorder);
    const QStringList paths{u"/v/baris\nbaru.mp4"_s, unpaired_surrogate()};
    EXPECT_EQ(claim(paths), Claim::HandedOver);
    EXPECT_EQ(claim({}), Claim::HandedOver) << "started again without paths";
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0], paths);
    EXPECT_EQ(received[1], QStringList());
    // More than one hand-over carries: the running window never sees them, the start opens a
    // window of its own.
    EXPECT_EQ(claim(QStringList(MAX_HANDED_PATHS + 1, u"/v/a.mp4"_s)), Claim::Alone);
    EXPECT_EQ(received.size(), 2u);
}

TEST_F(InstanceTest, WithNoWindowAStartIsTheFirstWhateverItCarries) {
    EXPECT_EQ(hand({u"/v/a.mp4"_s}), HandOver::NoWindow);
    InstanceServer first;
    EXPECT_EQ(claim_instance(first, name, QStringList(MAX_HANDED_PATHS + 1, u"/v/a.mp4"_s)),
              Claim::Serving);
    EXPECT_TRUE(first.listening());
}

TEST_F(InstanceTest, WhatArrivesBeforeTheWindowIsUpWaitsForIt) {
    InstanceServer first;
    ASSERT_TRUE(first.listen(name));
    EXPECT_EQ(hand({u"/v/a.mp4"_s}), HandOver::Taken);
    EXPECT_EQ(hand({u"/v/b.mp4"_s}), HandOver::Taken);
    EXPECT_TRUE(received.empty());
    first.set_receiver(recorder);
    EXPECT_EQ(received, (std::vector<QStringList>{{u"/v/a.mp4"_s}, {u"/v/b.mp4"_s}}));
}

TEST_F(InstanceTest, AClosingWindowRefusesAndTheStartOpensItsOwn) {
    InstanceServer first;
    ASSERT_TRUE(first.listen(name));
    first.set_receiver([](const QStringList&) { return false; });
    EXPECT_EQ(hand({u"/v/a.mp4"_s}), HandOver::Refused);
    EXPECT_EQ(claim({u"/v/a.mp4"_s}), Claim::Alone);
}

TEST_F(InstanceTest, ARunningWindowIsNeverTakenOver) {
    InstanceServer first;
    ASSERT_TRUE(first.listen(name));
    first.set_receiver(recorder);
#ifndef Q_OS_WIN
    // Listening with Qt's access option would replace the running window's socket here.
    InstanceServer second;
    EXPECT_FALSE(second.listen(name));
#endif
    EXPECT_EQ(claim({u"/v/a.mp4"_s}), Claim::HandedOver);
    EXPECT_EQ(hand({u"/v/b.mp4"_s}), HandOver::Taken);
    EXPECT_EQ(received, (std::vector<QStringList>{{u"/v/a.mp4"_s}, {u"/v/b.mp4"_s}}));
}

#ifndef Q_OS_WIN
TEST_F(InstanceTest, ASocketLeftByAWindowThatCrashedIsTakenOver) {
    // What a killed window leaves: its socket's file, bound once, with nobody listening.
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(name);
        std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    QLocalServer plain;
    ASSERT_FALSE(plain.listen(name)) << "the left socket should stand in the way";
    InstanceServer first;
    ASSERT_EQ(claim_instance(first, name, {}), Claim::Serving);
    first.set_receiver(recorder);
    EXPECT_EQ(hand({u"/v/a.mp4"_s}), HandOver::Taken);
    EXPECT_EQ(received, (std::vector<QStringList>{{u"/v/a.mp4"_s}}));
}
#endif

TEST_F(InstanceTest, AWindowThatDoesNotAnswerLeavesTheStartItsOwn) {
    // Reached, and never a word back.
    QLocalServer silent;
    ASSERT_TRUE(silent.listen(name));
    const HandOverTimes quick{.connect_ms = 2000, .answer_ms = 300};
    EXPECT_EQ(hand({u"/v/a.mp4"_s}, quick), HandOver::NoAnswer);
    EXPECT_EQ(claim({u"/v/a.mp4"_s}, quick), Claim::Alone);
}

TEST_F(InstanceTest, APeerThatStallsOrSpeaksAnotherTongueIsDroppedAndTheNextServed) {
    InstanceServer first;
    ASSERT_TRUE(first.listen(name));
    first.set_receiver(recorder);
    first.set_stall_ms(200);
    const QByteArray message = encode_handover({u"/v/a.mp4"_s});
    for (const QByteArray& sent : {message.left(message.size() / 2), QByteArray("GET /\r\n")}) {
        QLocalSocket peer;
        peer.connectToServer(name);
        ASSERT_TRUE(wait_until([&] { return peer.state() == QLocalSocket::ConnectedState; }));
        peer.write(sent);
        EXPECT_TRUE(wait_until([&] { return peer.state() == QLocalSocket::UnconnectedState; }))
            << "still connected after " << sent.toStdString();
        EXPECT_EQ(peer.bytesAvailable(), 0) << "an answer to what was no hand-over";
    }
    EXPECT_TRUE(received.empty());
    EXPECT_EQ(hand({u"/v/b.mp4"_s}), HandOver::Taken);
    EXPECT_EQ(received, (std::vector<QStringList>{{u"/v/b.mp4"_s}}));
}

// ---- the program in two processes -------------------------------------------------------------

// A start of the program whose output is read as it comes.
class Start {
  public:
    Start(const QString& program, const QStringList& args, const QProcessEnvironment& env,
          const QString& folder) {
        process_.setProcessEnvironment(env);
        process_.setWorkingDirectory(folder);
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(program, args);
    }
    ~Start() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished();
        }
    }
    Start(const Start&) = delete;
    Start& operator=(const Start&) = delete;

    // Whether it has written `line`, waiting for it at most `timeout_ms`.
    bool said(const QByteArray& line, int timeout_ms = 60000) {
        const QDeadlineTimer deadline(timeout_ms);
        while (!lines().contains(line)) {
            if (deadline.hasExpired() || process_.state() == QProcess::NotRunning) {
                output_ += process_.readAll();
                return lines().contains(line);
            }
            process_.waitForReadyRead(
                static_cast<int>(std::min<qint64>(deadline.remainingTime(), 500)));
            output_ += process_.readAll();
        }
        return true;
    }
    // The exit status once it has ended by itself; nullopt when it is still running.
    std::optional<int> ended(int timeout_ms = 60000) {
        if (!process_.waitForFinished(timeout_ms) ||
            process_.exitStatus() != QProcess::NormalExit) {
            return std::nullopt;
        }
        output_ += process_.readAll();
        return process_.exitCode();
    }
    // Windows' text output ends its lines with \r\n.
    QByteArrayList lines() const { return QByteArray(output_).replace('\r', "").split('\n'); }
    const QByteArray& output() const { return output_; }
    QProcess& process() { return process_; }

  private:
    QProcess process_;
    QByteArray output_;
};

QByteArray listed(const QString& path) {
    return "listed " + path.toUtf8().toPercentEncoding();
}

class TwoStartsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(QDir().mkpath(runtime));
        // The session's runtime folder is the user's alone.
        ASSERT_TRUE(
            QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        env.insert(u"XDG_RUNTIME_DIR"_s, runtime);
        env.insert(u"XDG_CONFIG_HOME"_s, temp.filePath(u"config"_s));
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        // Windows names the window after its user: a user of this test's own.
        env.insert(u"USERNAME"_s, u"steadix-test-"_s + QUuid::createUuid().toString(QUuid::Id128));
        clip = steadix::test::make_clip(u"serah_terima.mp4"_s,
                                        {.width = 320, .height = 240, .seconds = 1.0});
        ASSERT_FALSE(clip.isEmpty());
    }
    // The first start: a window that says what it does.
    std::unique_ptr<Start> first(const QStringList& paths = {}) {
        return std::make_unique<Start>(
            QStringLiteral(STEADIX_INSTANCE_HOST),
            QStringList{steadix::test::real_ffmpeg(), steadix::test::real_ffprobe()} << paths, env,
            temp.path());
    }
    // A later start: the program itself, from `folder`.
    std::unique_ptr<Start> later(const QStringList& args, const QString& folder) {
        return std::make_unique<Start>(QStringLiteral(STEADIX_WINDOW_PROGRAM), args, env, folder);
    }
    QString copy(const QString& name) {
        const QString path = temp.filePath(name);
        EXPECT_TRUE(QFile::copy(clip, path)) << path.toStdString();
        return path;
    }

    QTemporaryDir temp;
    const QString runtime = temp.filePath(u"run"_s);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QString clip;
};

TEST_F(TwoStartsTest, LaterStartsHandTheirPathsToTheRunningWindowAndEnd) {
    const QString own = copy(u"pertama.mp4"_s);
#ifdef Q_OS_WIN
    const QString odd_name = u"dua  kata ü 日本.mp4"_s;  // Windows names have no line breaks
#else
    const QString odd_name = u"baris\nbaru ü 日本.mp4"_s;
#endif
    const QString odd = copy(odd_name);
    const QString a = copy(u"a.mp4"_s);
    const QString b = copy(u"b.mp4"_s);
    const auto window = first({own});
    ASSERT_TRUE(window->said("aside")) << window->output().toStdString();
    ASSERT_TRUE(window->said(listed(own))) << window->output().toStdString();

    // Started again without paths: the window comes to the front.
    const auto again = later({}, temp.path());
    EXPECT_EQ(again->ended(), 0) << again->output().toStdString();
    EXPECT_TRUE(window->said("front")) << window->output().toStdString();

    // A path as a file manager gives it, relative to where it started us.
    const auto with_path = later({odd_name}, temp.path());
    EXPECT_EQ(with_path->ended(), 0) << with_path->output().toStdString();
    EXPECT_TRUE(window->said(listed(odd))) << window->output().toStdString();

    // Explorer starts the program once per file for "Open with" on several: both are listed,
    // beside what was.
    const auto for_a = later({a}, temp.path());
    const auto for_b = later({b}, temp.path());
    EXPECT_EQ(for_a->ended(), 0) << for_a->output().toStdString();
    EXPECT_EQ(for_b->ended(), 0) << for_b->output().toStdString();
    EXPECT_TRUE(window->said(listed(a))) << window->output().toStdString();
    EXPECT_TRUE(window->said(listed(b))) << window->output().toStdString();
    EXPECT_TRUE(window->said("rows 4")) << window->output().toStdString();
    EXPECT_EQ(window->lines().count("window"), 1);
}

TEST_F(TwoStartsTest, AWindowThatWasKilledLeavesNothingInTheWay) {
    {
        const auto killed = first();
        ASSERT_TRUE(killed->said("window")) << killed->output().toStdString();
        killed->process().kill();
        ASSERT_TRUE(killed->process().waitForFinished());
    }
#ifndef Q_OS_WIN
    EXPECT_FALSE(QDir(runtime).entryList({u"steadix-*"_s}, QDir::System).isEmpty())
        << "the killed window should have left its socket";
#endif
    const auto window = first();
    ASSERT_TRUE(window->said("aside")) << window->output().toStdString();
    const QString path = copy(u"setelah.mp4"_s);
    const auto with_path = later({path}, temp.path());
    EXPECT_EQ(with_path->ended(), 0) << with_path->output().toStdString();
    EXPECT_TRUE(window->said(listed(path))) << window->output().toStdString();
}

#ifndef Q_OS_WIN
TEST_F(TwoStartsTest, AWindowThatDoesNotAnswerLeavesTheNextStartAWindowOfItsOwn) {
    const auto stuck = first();
    ASSERT_TRUE(stuck->said("aside")) << stuck->output().toStdString();
    const auto pid = static_cast<pid_t>(stuck->process().processId());
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    const QString path = copy(u"sendiri.mp4"_s);
    const auto next = first({path});
    EXPECT_TRUE(next->said("window")) << next->output().toStdString();
    EXPECT_TRUE(next->said(listed(path))) << next->output().toStdString();
    ::kill(pid, SIGCONT);
}
#endif

}  // namespace
