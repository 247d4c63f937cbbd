#include "stream_check.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "child_process.h"

using namespace Qt::StringLiterals;

namespace steadix {

namespace {

// How long a silent ffprobe can keep a cancel or the time-out waiting.
constexpr int POLL_MS = 100;
// Enough of ffprobe's complaints to say what went wrong, however much it writes.
constexpr qsizetype MAX_ERROR_BYTES = 4096;

// The status ffprobe ends with when it read the file and could not make sense of it.
constexpr int FFPROBE_VERDICT_STATUS = 1;

// Fed to ffprobe's standard input in pieces this big, so a long file never sits in memory.
constexpr qint64 FEED_CHUNK_BYTES = 256 * 1024;

CheckError failed(QString text) {
    return {CheckError::Kind::Failed, std::move(text)};
}

CheckError unfinished(QString text) {
    return {CheckError::Kind::Unfinished, std::move(text)};
}

// The caller's cancel flag and the check's own abandon flag: either stops ffprobe.
struct StopFlags {
    const CancelFlag* cancel = nullptr;
    const CancelFlag* abandon = nullptr;
    bool is_set() const {
        return (cancel != nullptr && cancel->is_set()) || (abandon != nullptr && abandon->is_set());
    }
};

CheckError cancelled() {
    return {CheckError::Kind::Cancelled, u"Dibatalkan"_s};
}

// How far the level's ffmpeg may fall behind ffprobe in the file fed to both.
constexpr qint64 MAX_LEVEL_LAG_BYTES = 32 * FEED_CHUNK_BYTES;
// A log line longer than this is no level line; it is dropped, so an endless one costs nothing.
constexpr qsizetype MAX_LEVEL_LINE_BYTES = 4096;

// The ffmpeg child that decodes the audio for its peak level, next to ffprobe's pass and on
// the same input. It keeps only the lines that carry a level. Whatever goes wrong with it
// leaves the level unknown: the tool failing says nothing about the file.
class LevelRun {
  public:
    LevelRun(const QString& ffmpeg_path, const QString& input, bool piped_input) {
        process_.setProgram(ffmpeg_path);
        process_.setArguments(audio_level_args(input));
        prepare_child(process_);
        if (piped_input) {
            process_.setStandardInputFile(QString());
        }
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(piped_input ? QIODevice::ReadWrite : QIODevice::ReadOnly);
    }

    ~LevelRun() { stop(); }

    void stop() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(-1);
        }
    }

    bool wait_started(const QDeadlineTimer& deadline) {
        if (process_.waitForStarted(std::max(0, static_cast<int>(deadline.remainingTime())))) {
            adopt_child(process_);
            return true;
        }
        stop();
        return false;
    }

    bool running() const { return process_.state() != QProcess::NotRunning; }

    void write(const QByteArray& chunk) {
        if (running()) {
            process_.write(chunk);
        }
    }
    qint64 bytes_to_write() const { return running() ? process_.bytesToWrite() : 0; }
    void close_input() { process_.closeWriteChannel(); }

    // Without waiting: hands ffmpeg what its input pipe takes and takes what its log holds,
    // so it never blocks on a full log.
    void pump() {
        if (running() && process_.bytesToWrite() > 0) {
            process_.waitForBytesWritten(0);
        }
        if (running()) {
            process_.waitForReadyRead(0);
        }
        take(process_.readAll());
    }

    // Waits for ffmpeg to end; the level, or nullopt when it did not end well in time. A stop
    // flag ends the wait with nullopt too (the caller tells the cancel apart).
    std::optional<double> finish(const QDeadlineTimer& deadline, const StopFlags& flags) {
        while (running() && !flags.is_set() && !deadline.hasExpired()) {
            process_.waitForFinished(
                static_cast<int>(std::clamp<qint64>(deadline.remainingTime(), 0, POLL_MS)));
            pump();
        }
        if (running()) {
            stop();
            return std::nullopt;
        }
        pump();
        take("\n");
        if (process_.exitStatus() != QProcess::NormalExit || process_.exitCode() != 0) {
            return std::nullopt;
        }
        return audio_peak_db(levels_);
    }

  private:
    void take(QByteArrayView bytes) {
        qsizetype start = 0;
        for (qsizetype end = bytes.indexOf('\n'); end >= 0; end = bytes.indexOf('\n', start)) {
            pending_.append(bytes.sliced(start, end - start));
            if (pending_.contains("Peak level dB:") || pending_.contains("max_volume:")) {
                levels_.append(pending_).append('\n');
            }
            pending_.clear();
            start = end + 1;
        }
        pending_.append(bytes.sliced(start));
        if (pending_.size() > MAX_LEVEL_LINE_BYTES) {
            pending_.clear();
        }
    }

    QProcess process_;
    QByteArray pending_;
    QByteArray levels_;
};

// One ffprobe child and what it printed so far. Lives on the thread that made it (QProcess
// belongs to its thread).
class ProbeRun {
  public:
    // With an ffmpeg path, the audio level is measured alongside on the same input.
    ProbeRun(const QString& ffprobe_path, const QString& input, bool piped_input,
             const QString& ffmpeg_path)
        : ffprobe_path_(ffprobe_path) {
        if (!ffmpeg_path.isEmpty()) {
            level_.emplace(ffmpeg_path, input, piped_input);
        }
        process_.setProgram(ffprobe_path);
        process_.setArguments(stream_report_args(input));
        prepare_child(process_);
        if (piped_input) {
            process_.setStandardInputFile(QString());  // a pipe after all: we feed the file
        }
        process_.setReadChannel(QProcess::StandardOutput);
        QObject::connect(&process_, &QProcess::errorOccurred, [this](QProcess::ProcessError e) {
            if (e == QProcess::ReadError) {
                read_error_ = process_.errorString();
            }
        });
        process_.start(piped_input ? QIODevice::ReadWrite : QIODevice::ReadOnly);
    }

    ~ProbeRun() { stop(); }

    // Forceful: a stuck ffprobe answers nothing gentler. The wait reaps it.
    void stop() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(-1);
        }
        if (level_) {
            level_->stop();
        }
    }

    std::optional<CheckError> wait_started(const QDeadlineTimer& deadline) {
        if (level_ && !level_->wait_started(deadline)) {
            level_.reset();  // no level then; the check goes on without it
        }
        if (process_.waitForStarted(std::max(0, static_cast<int>(deadline.remainingTime())))) {
            adopt_child(process_);  // on Windows it dies with us, as the encoder does
            return std::nullopt;
        }
        const QString shown =
            ffprobe_path_.isEmpty() ? u"ffprobe"_s : QDir::toNativeSeparators(ffprobe_path_);
        stop();
        return unfinished(u"%1 tidak bisa dijalankan: %2"_s.arg(shown, process_.errorString()));
    }

    bool running() const { return process_.state() != QProcess::NotRunning; }

    // Writes the file to ffprobe's standard input, reading its output meanwhile (it must never
    // block on a full output pipe while we wait on a full input pipe), then closes the input.
    std::optional<CheckError> feed(const QString& path, const QDeadlineTimer& deadline,
                                   const StopFlags& flags, qint64 timeout_ms) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            stop();
            return unfinished(u"%1 tidak bisa dibaca: %2"_s.arg(QDir::toNativeSeparators(path),
                                                                file.errorString()));
        }
        while (running()) {
            const QByteArray chunk = file.read(FEED_CHUNK_BYTES);
            if (chunk.isEmpty()) {
                break;
            }
            process_.write(chunk);
            if (level_) {
                level_->write(chunk);
            }
            // ffprobe sets the pace; ffmpeg takes what it can meanwhile and may lag a little.
            while (process_.bytesToWrite() > 0 && running()) {
                process_.waitForBytesWritten(wait_ms(deadline));
                if (std::optional<CheckError> stop_now = take_output(deadline, flags, timeout_ms)) {
                    return stop_now;
                }
            }
            // Decoding only the audio is far quicker than ffprobe's pass: an ffmpeg this far
            // behind is stuck, and it must neither hold up the check nor fill the memory.
            if (level_ && level_->bytes_to_write() > MAX_LEVEL_LAG_BYTES) {
                level_.reset();
            }
        }
        if (file.error() != QFileDevice::NoError) {
            stop();  // half a file would give half a report
            return unfinished(u"%1 tidak bisa dibaca: %2"_s.arg(QDir::toNativeSeparators(path),
                                                                file.errorString()));
        }
        process_.closeWriteChannel();
        if (level_) {
            level_->close_input();
        }
        return std::nullopt;
    }

    // Reads the rest of the output until ffprobe exits.
    std::expected<StreamReport, CheckError> finish(const QDeadlineTimer& deadline,
                                                   const StopFlags& flags, qint64 timeout_ms) {
        for (;;) {
            const bool got_data = process_.waitForReadyRead(wait_ms(deadline));
            if (std::optional<CheckError> stop_now = take_output(deadline, flags, timeout_ms)) {
                return std::unexpected(*stop_now);
            }
            if (!got_data && !running()) {
                break;
            }
        }
        // Killed or crashed half-way: that says nothing about the file.
        if (process_.exitStatus() != QProcess::NormalExit) {
            return std::unexpected(unfinished(u"ffprobe berhenti sebelum selesai"_s));
        }
        // ffprobe says a file is wrong with status 1 and its reason. Any other status is the
        // tool's own end: an abort (3 on Windows), a library it could not load (127), a signal
        // passed on by a wrapper. The file is then as unproven as after a crash.
        if (process_.exitCode() != 0 && process_.exitCode() != FFPROBE_VERDICT_STATUS) {
            return std::unexpected(unfinished(
                u"ffprobe berhenti sebelum selesai (code %1)"_s.arg(process_.exitCode())));
        }
        if (process_.exitCode() != 0) {
            QString text = u"ffprobe gagal (code %1)"_s.arg(process_.exitCode());
            const QString said = QString::fromUtf8(errors_).trimmed().section(u'\n', 0, 0);
            if (!said.isEmpty()) {
                text += u": "_s + said;
            }
            return std::unexpected(failed(std::move(text)));
        }
        StreamReport report = parser_.finish();
        if (level_) {
            // Same limit as ffprobe's pass; running out of it only leaves the level unknown.
            report.audio_peak_db = level_->finish(deadline, flags);
            if (flags.is_set()) {
                return std::unexpected(cancelled());
            }
        }
        return report;
    }

  private:
    static int wait_ms(const QDeadlineTimer& deadline) {
        return static_cast<int>(std::clamp<qint64>(deadline.remainingTime(), 0, POLL_MS));
    }

    // Whatever has arrived goes to the parser (errors: the first few kilobytes); then the
    // reasons to stop early.
    std::optional<CheckError> take_output(const QDeadlineTimer& deadline, const StopFlags& flags,
                                          qint64 timeout_ms) {
        if (read_error_) {
            stop();
            return unfinished(u"Keluaran ffprobe tidak bisa dibaca: %1"_s.arg(*read_error_));
        }
        parser_.feed(process_.readAllStandardOutput());
        if (level_) {
            level_->pump();
        }
        const QByteArray more = process_.readAllStandardError();
        errors_.append(more.first(std::min(more.size(), MAX_ERROR_BYTES - errors_.size())));
        if (flags.is_set()) {
            stop();
            return cancelled();
        }
        if (deadline.hasExpired() && running()) {
            stop();
            return CheckError{CheckError::Kind::TimedOut,
                              u"ffprobe lebih dari %1 detik"_s.arg(timeout_ms / 1000.0)};
        }
        return std::nullopt;
    }

    QString ffprobe_path_;
    QProcess process_;
    StreamReportParser parser_;
    QByteArray errors_;
    std::optional<QString> read_error_;
    std::optional<LevelRun> level_;
};

std::expected<StreamReport, CheckError> analyse(const QString& ffprobe_path, const QString& file,
                                                int timeout_ms, const StopFlags& flags,
                                                const QString& ffmpeg_path) {
    const QDeadlineTimer deadline(timeout_ms);
    ProbeRun run(ffprobe_path, file, false, ffmpeg_path);
    if (std::optional<CheckError> error = run.wait_started(deadline)) {
        return std::unexpected(*error);
    }
    std::expected<StreamReport, CheckError> report = run.finish(deadline, flags, timeout_ms);
    if (report) {
        report->index = mp4_index_place(file);
    }
    return report;
}

StreamCheckResult judged(std::expected<StreamReport, CheckError> report,
                         const StreamExpectations& expect) {
    if (!report) {
        return std::unexpected(std::move(report.error()));
    }
    StreamVerdict verdict = judge_stream(*report, expect);
    return StreamCheck{std::move(*report), std::move(verdict)};
}

}  // namespace

int check_timeout_ms(qint64 bytes, double seconds, int floor_ms) {
    const double hours = std::max(0.0, seconds) / 3600.0;
    const double reading_s = static_cast<double>(std::max<qint64>(0, bytes)) /
                             static_cast<double>(CHECK_BYTES_PER_SECOND);
    const double total_ms = floor_ms + hours * CHECK_MS_PER_OUTPUT_HOUR + reading_s * 1000.0;
    // QDeadlineTimer takes an int here; a day is far beyond any file.
    return static_cast<int>(std::min(total_ms, 24.0 * 3600.0 * 1000.0));
}

std::expected<StreamReport, CheckError> analyse_stream(const QString& ffprobe_path,
                                                       const QString& file,
                                                       const CheckLimits& limits,
                                                       const QString& ffmpeg_path) {
    return analyse(ffprobe_path, file, limits.timeout_ms, StopFlags{limits.cancel, nullptr},
                   ffmpeg_path);
}

std::expected<StreamCheck, CheckError> check_stream(const QString& ffprobe_path,
                                                    const QString& file,
                                                    const StreamExpectations& expect,
                                                    const CheckLimits& limits,
                                                    const QString& ffmpeg_path) {
    return judged(analyse_stream(ffprobe_path, file, limits, ffmpeg_path), expect);
}

void start_stream_check_thread(QString ffprobe_path, QString file, StreamExpectations expect,
                               std::shared_ptr<const CancelFlag> cancel,
                               std::function<void(StreamCheckResult)> done, int timeout_ms,
                               QString ffmpeg_path) {
    try {
        // Detached: closing the window must end the program without waiting for a check.
        std::thread([ffprobe_path = std::move(ffprobe_path), file = std::move(file), expect,
                     cancel = std::move(cancel), done, timeout_ms,
                     ffmpeg_path = std::move(ffmpeg_path)] {
            done(check_stream(ffprobe_path, file, expect, {timeout_ms, cancel.get()}, ffmpeg_path));
        }).detach();
    } catch (const std::system_error& e) {
        done(std::unexpected(unfinished(
            u"Pemeriksaan tidak bisa dimulai: %1"_s.arg(QString::fromLocal8Bit(e.what())))));
    }
}

// ---- ffprobe started ahead of the file -------------------------------------------------------

struct PrestartedStreamCheck::Shared {
    std::mutex mutex;
    std::condition_variable wake;
    std::optional<QString> path;    // given by file_ready
    std::optional<int> timeout_ms;  // file_ready's own, when it gave one
    // Set by abandon() before or during the check, so a check already reading stops too.
    CancelFlag abandoned;
};

namespace {

StreamCheckResult run_prestarted(const QString& ffprobe_path, const QString& ffmpeg_path,
                                 const StreamExpectations& expect, const CancelFlag* cancel,
                                 int timeout_ms, PrestartedStreamCheck::Shared& shared) {
    std::optional<ProbeRun> run;
    run.emplace(ffprobe_path, u"pipe:0"_s, true, ffmpeg_path);
    // A start that failed is left for the check by path to report in its own words.
    const bool started = !run->wait_started(QDeadlineTimer(timeout_ms));
    const StopFlags flags{cancel, &shared.abandoned};
    QString path;
    {
        std::unique_lock lock(shared.mutex);
        // Woken by file_ready or abandon; the cancel flag has no way to wake us, so look.
        while (!shared.path && !flags.is_set()) {
            shared.wake.wait_for(lock, std::chrono::milliseconds(POLL_MS));
        }
        if (!shared.path || flags.is_set()) {
            return std::unexpected(cancelled());
        }
        path = *shared.path;
        timeout_ms = shared.timeout_ms.value_or(timeout_ms);
    }
    // Through a pipe ffprobe cannot seek, so only an index at the front can be read that way;
    // anything else (and an ffprobe that did not start or has died) is checked from the file.
    const IndexPlace index = mp4_index_place(path);
    if (index != IndexPlace::Front || !started || !run->running()) {
        run.reset();
        return judged(analyse(ffprobe_path, path, timeout_ms, flags, ffmpeg_path), expect);
    }
    const QDeadlineTimer deadline(timeout_ms);
    if (std::optional<CheckError> error = run->feed(path, deadline, flags, timeout_ms)) {
        return std::unexpected(*error);
    }
    std::expected<StreamReport, CheckError> report = run->finish(deadline, flags, timeout_ms);
    if (report) {
        report->index = index;
    }
    return judged(std::move(report), expect);
}

}  // namespace

PrestartedStreamCheck::PrestartedStreamCheck(QString ffprobe_path, StreamExpectations expect,
                                             std::shared_ptr<const CancelFlag> cancel,
                                             std::function<void(StreamCheckResult)> done,
                                             int timeout_ms, QString ffmpeg_path)
    : shared_(std::make_shared<Shared>()) {
    try {
        // Detached, like the encode: closing the window never waits for it.
        std::thread([ffprobe_path = std::move(ffprobe_path), ffmpeg_path = std::move(ffmpeg_path),
                     expect, cancel = std::move(cancel), done, timeout_ms, shared = shared_] {
            done(run_prestarted(ffprobe_path, ffmpeg_path, expect, cancel.get(), timeout_ms,
                                *shared));
        }).detach();
    } catch (const std::system_error& e) {
        done(std::unexpected(unfinished(
            u"Pemeriksaan tidak bisa dimulai: %1"_s.arg(QString::fromLocal8Bit(e.what())))));
    }
}

PrestartedStreamCheck::~PrestartedStreamCheck() {
    abandon();
}

void PrestartedStreamCheck::file_ready(const QString& path, std::optional<int> timeout_ms) {
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->path) {
            return;
        }
        shared_->path = path;
        shared_->timeout_ms = timeout_ms;
    }
    shared_->wake.notify_all();
}

void PrestartedStreamCheck::abandon() {
    shared_->abandoned.set();
    // Under the lock, so a thread about to wait cannot miss the wake-up.
    const std::lock_guard lock(shared_->mutex);
    shared_->wake.notify_all();
}

QString check_failed_text(const CheckError& error) {
    if (error.kind == CheckError::Kind::Cancelled) {
        return {};
    }
    return u"\u26A0 Gagal memeriksa file: "_s + error.text;
}

}  // namespace steadix
