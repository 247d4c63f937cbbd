#include "conversion_worker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <future>
#include <system_error>
#include <thread>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

#include "child_process.h"
#include "failure_reason.h"

using namespace Qt::StringLiterals;

namespace steadix {

namespace {

// How long a silent ffmpeg can keep a cancel waiting.
constexpr int POLL_MS = 100;
// Anything smaller cannot be a playable MP4; ffmpeg leaves such stubs when it fails late.
constexpr qint64 MIN_OUTPUT_BYTES = 256;
// 1.0 is kept for the moment the result has been checked.
constexpr double MAX_RUNNING_FRACTION = 0.99;

bool is_ascii_digit(QChar c) {
    return c >= u'0' && c <= u'9';
}

qsizetype digit_run(QStringView text, qsizetype from) {
    qsizetype end = from;
    while (end < text.size() && is_ascii_digit(text[end])) {
        ++end;
    }
    return end - from;
}

// H+ ":" M+ ":" S+ ("." D+)? starting exactly at `from`.
std::optional<double> position_at(QStringView text, qsizetype from) {
    double parts[3] = {};
    qsizetype at = from;
    for (int part = 0; part < 3; ++part) {
        if (part > 0) {
            if (at >= text.size() || text[at] != u':') {
                return std::nullopt;
            }
            ++at;
        }
        const qsizetype start = at;
        const qsizetype digits = digit_run(text, at);
        if (digits == 0) {
            return std::nullopt;
        }
        at += digits;
        // A fraction counts only with a digit after the point; "05." is five seconds.
        if (part == 2 && at + 1 < text.size() && text[at] == u'.' && is_ascii_digit(text[at + 1])) {
            at += 1 + digit_run(text, at + 1);
        }
        bool ok = false;
        parts[part] = text.sliced(start, at - start).toDouble(&ok);
        if (!ok) {
            return std::nullopt;
        }
    }
    return parts[0] * 3600.0 + parts[1] * 60.0 + parts[2];
}

QString failed_text(int status) {
    return u"FFmpeg gagal (code %1)"_s.arg(status);
}

int exit_status_of(const QProcess& process) {
#ifdef Q_OS_WIN
    return process.exitCode();
#else
    // For a process ended by a signal Qt gives the signal number as its exit code.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -process.exitCode();
#endif
}

// Forceful: a stuck ffmpeg answers nothing gentler. The wait reaps it, so no zombie is left.
void stop_child(QProcess& process) {
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(-1);
    }
}

// Removes the temporary file on every way out but the one that renamed it.
class TempFileGuard {
  public:
    explicit TempFileGuard(QString path) : path_(std::move(path)) {}
    ~TempFileGuard() {
        if (!path_.isEmpty()) {
            QFile::remove(path_);
        }
    }
    TempFileGuard(const TempFileGuard&) = delete;
    TempFileGuard& operator=(const TempFileGuard&) = delete;
    void release() { path_.clear(); }

  private:
    QString path_;
};

// The finished file, read back in one streamed ffprobe pass whose report also gives the
// stream-ready verdict: does it hold what we asked for? ffprobe is started with the encode (its
// start-up costs more than its pass), and only gets the file once ffmpeg has succeeded.
class ResultCheck {
  public:
    explicit ResultCheck(const OutputCheck& check) {
        if (check.ffprobe.isEmpty()) {
            return;
        }
        StreamExpectations expect;
        expect.width = check.width;
        expect.height = check.height;
        auto promise = std::make_shared<std::promise<StreamCheckResult>>();
        result_ = promise->get_future();
        prestarted_.emplace(check.ffprobe, expect, nullptr,
                            [promise](StreamCheckResult r) { promise->set_value(std::move(r)); });
    }

    // Checks `written` against the job; an error text, or nothing when it may take the name.
    std::optional<QString> run(const ConversionJob& job, const QString& written,
                               const CancelFlag& cancel, DoneMsg& done) {
        if (!prestarted_) {
            return std::nullopt;
        }
        prestarted_->file_ready(written);
        while (result_.wait_for(std::chrono::milliseconds(POLL_MS)) != std::future_status::ready) {
            if (cancel.is_set()) {
                prestarted_->abandon();
            }
        }
        const StreamCheckResult read = result_.get();
        if (!read) {
            if (read.error().kind == CheckError::Kind::Cancelled) {
                return QString();  // the caller sees the cancel flag
            }
            return failure_text(u"Hasil encode tidak bisa dibaca."_s, read.error().text);
        }
        const StreamReport& report = read->report;
        if (!report.has_video) {
            return u"Hasil encode tidak berisi video."_s;
        }
        if (report.width != job.check.width || report.height != job.check.height) {
            return u"Ukuran video hasil %1\u00D7%2, seharusnya %3\u00D7%4."_s.arg(
                QString::number(report.width), QString::number(report.height),
                QString::number(job.check.width), QString::number(job.check.height));
        }
        if (is_cut_short(report.video_end_s, job.duration)) {
            done.short_duration = report.video_end_s;
        }
        done.report = report;
        return std::nullopt;
    }

  private:
    std::optional<PrestartedStreamCheck> prestarted_;  // destroyed, it stops its ffprobe
    std::future<StreamCheckResult> result_;
};

void run_encode(const ConversionJob& job, const CancelFlag& cancel, const PostFn& post,
                const PostFn& finish) {
    // Without a temporary path ffmpeg writes the final name itself (tests of the log reading).
    const QString written = job.temp_path.isEmpty() ? job.out_path : job.temp_path;
    TempFileGuard temp(job.temp_path);

    QProcess process;
    process.setProgram(job.cmd.value(0));
    process.setArguments(job.cmd.mid(1));
    prepare_child(process, ChildPriority::BelowNormal);
    // Never read; a pipe left unread could fill up and stall ffmpeg.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setReadChannel(QProcess::StandardError);
    // A failed read shows only here: the wait that met it goes on and ends as a time-out.
    std::optional<QString> read_error;
    QObject::connect(&process, &QProcess::errorOccurred, [&](QProcess::ProcessError error) {
        if (error == QProcess::ReadError) {
            read_error = process.errorString();
        }
    });

    ResultCheck check(job.check);
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(-1)) {
        // An empty program is what build_cmd gives when ffmpeg was not found.
        finish(ErrorMsg{start_failure_text(u"FFmpeg"_s, process.program())});
        return;
    }
    adopt_child(process);

    bool cancelled = false;
    LogTail tail;
    const auto on_line = [&](const QString& line) {
        if (cancel.is_set()) {
            cancelled = true;
            return false;
        }
        tail.add(line);
        if (job.duration > 0.0) {
            if (const std::optional<double> position = parse_time_position(line)) {
                post(ProgressMsg{std::min(MAX_RUNNING_FRACTION, *position / job.duration),
                                 u"Mengonversi\u2026"_s});
            }
        }
        return true;
    };

    LogLineSplitter splitter;
    for (;;) {
        const bool got_data = process.waitForReadyRead(POLL_MS);
        if (read_error) {
            stop_child(process);
            finish(ErrorMsg{u"Log FFmpeg tidak bisa dibaca: %1"_s.arg(*read_error)});
            return;
        }
        // Whatever arrived, also the last bytes of a process that has just ended.
        if (!splitter.feed(process.readAllStandardError(), on_line)) {
            break;
        }
        if (!got_data) {
            if (process.state() == QProcess::NotRunning) {
                splitter.finish(on_line);
                break;
            }
            // Silent (or its log closed) but still running: a cancel must not wait for a line.
            if (cancel.is_set()) {
                cancelled = true;
                break;
            }
        }
    }
    if (cancelled) {
        stop_child(process);
        finish(CancelledMsg{});
        return;
    }

    // The log ends only when the process has ended, so its status is known now.
    if (cancel.is_set()) {
        finish(CancelledMsg{});
        return;
    }
    const int status = exit_status_of(process);
    const QFileInfo output(written);
    if (status != 0 || !output.isFile() || output.size() < MIN_OUTPUT_BYTES) {
        finish(ErrorMsg{failure_text(failed_text(status), tail.reason())});
        return;
    }
    DoneMsg done{job.out_path};
    if (const auto problem = check.run(job, written, cancel, done); problem && !cancel.is_set()) {
        finish(ErrorMsg{failed_text(status) + u'\n' + *problem});
        return;
    }
    if (cancel.is_set()) {
        finish(CancelledMsg{});
        return;
    }
    if (written != job.out_path) {
        if (const QString why = replace_file(written, job.out_path); !why.isEmpty()) {
            finish(ErrorMsg{failure_text(
                u"Gagal menyimpan file:\n%1"_s.arg(QDir::toNativeSeparators(job.out_path)), why)});
            return;
        }
        temp.release();
    }
    post(ProgressMsg{1.0, u"Selesai"_s});
    finish(std::move(done));
}

}  // namespace

std::optional<double> parse_time_position(QStringView line) {
    static constexpr QStringView key = u"time=";
    for (qsizetype at = line.indexOf(key); at >= 0; at = line.indexOf(key, at + 1)) {
        if (const std::optional<double> position = position_at(line, at + key.size())) {
            return position;
        }
    }
    return std::nullopt;
}

bool LogLineSplitter::feed(QByteArrayView bytes,
                           const std::function<bool(const QString&)>& on_line) {
    qsizetype start = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c != '\r' && c != '\n') {
            continue;
        }
        if (c == '\n' && after_cr_ && i == start) {
            after_cr_ = false;  // the second half of a CR LF pair ends no further line
            start = i + 1;
            continue;
        }
        pending_.append(bytes.sliced(start, i - start));
        start = i + 1;
        after_cr_ = c == '\r';
        const QString line = QString::fromUtf8(pending_);
        pending_.clear();
        if (!on_line(line)) {
            return false;
        }
    }
    if (start < bytes.size()) {
        pending_.append(bytes.sliced(start));
        after_cr_ = false;
    }
    return true;
}

bool LogLineSplitter::finish(const std::function<bool(const QString&)>& on_line) {
    after_cr_ = false;
    if (pending_.isEmpty()) {
        return true;
    }
    const QString line = QString::fromUtf8(pending_);
    pending_.clear();
    return on_line(line);
}

void run_conversion(const ConversionJob& job, const CancelFlag& cancel, const PostFn& post) {
    // The window leaves its busy state only on a final message, so even an exception (memory)
    // must end in one, and never in a second.
    bool final_posted = false;
    const PostFn finish = [&](WorkerMessage message) {
        final_posted = true;
        post(std::move(message));
    };
    try {
        run_encode(job, cancel, post, finish);
    } catch (const std::exception& e) {
        if (!final_posted) {
            post(ErrorMsg{QString::fromLocal8Bit(e.what())});
        }
    }
}

bool is_cut_short(double output_duration, double source_duration) {
    if (!(source_duration > 0.0)) {
        return false;  // a source of unknown length cannot tell
    }
    const double allowed =
        std::max(SHORT_RESULT_MIN_SECONDS, source_duration * SHORT_RESULT_FRACTION);
    return output_duration < source_duration - allowed;
}

QString replace_file(const QString& from, const QString& to) {
#ifdef Q_OS_WIN
    // MoveFileEx replaces in one step; std::filesystem::rename does not on every runtime.
    const std::wstring f = QDir::toNativeSeparators(from).toStdWString();
    const std::wstring t = QDir::toNativeSeparators(to).toStdWString();
    if (MoveFileExW(f.c_str(), t.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return {};
    }
    return QString::fromStdString(std::system_category().message(static_cast<int>(GetLastError())));
#else
    std::error_code ec;
    std::filesystem::rename(std::filesystem::path(from.toStdString()),
                            std::filesystem::path(to.toStdString()), ec);
    return ec ? QString::fromLocal8Bit(ec.message()) : QString();
#endif
}

void WorkerHandle::mark_finished() {
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
    }
    finished_cv_.notify_all();
}

bool WorkerHandle::wait_finished(int timeout_ms) const {
    std::unique_lock lock(mutex_);
    return finished_cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                 [this] { return finished_; });
}

std::shared_ptr<const WorkerHandle> start_conversion_thread(
    ConversionJob job, std::shared_ptr<const CancelFlag> cancel, PostFn post) {
    if (!cancel) {
        cancel = std::make_shared<const CancelFlag>();
    }
    auto handle = std::make_shared<WorkerHandle>();
    try {
        // Detached: closing the window must end the program without waiting for an encode.
        std::thread([job = std::move(job), cancel, post, handle] {
            run_conversion(job, *cancel, post);
            handle->mark_finished();
        }).detach();
    } catch (const std::system_error& e) {
        post(ErrorMsg{u"Konversi tidak bisa dimulai: %1"_s.arg(QString::fromLocal8Bit(e.what()))});
        handle->mark_finished();
    }
    return handle;
}

}  // namespace steadix
