#include "stream_check.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <algorithm>
#include <array>
#include <optional>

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

// What ffprobe prints after the file's name ("{file}: {why}") when the system would not let it
// open the file: ffprobe then ends with its verdict's status, but it never read a byte.
constexpr std::array<QStringView, 4> OPEN_ERRORS{u"No such file or directory", u"Permission denied",
                                                 u"Is a directory", u"Not a directory"};

CheckError failed(QString text) {
    return {CheckError::Kind::Failed, std::move(text)};
}

CheckError unfinished(QString text) {
    return {CheckError::Kind::Unfinished, std::move(text)};
}

// The caller's cancel flag, when it gave one.
struct StopFlags {
    const CancelFlag* cancel = nullptr;
    bool is_set() const { return cancel != nullptr && cancel->is_set(); }
};

CheckError cancelled() {
    return {CheckError::Kind::Cancelled, u"Dibatalkan"_s};
}

// One ffprobe child and what it printed so far. Lives on the thread that made it (QProcess
// belongs to its thread).
class ProbeRun {
  public:
    ProbeRun(const QString& ffprobe_path, const QString& file)
        : ffprobe_path_(ffprobe_path), file_(QDir::toNativeSeparators(file)) {
        process_.setProgram(ffprobe_path);
        process_.setArguments(stream_report_args(file));
        prepare_child(process_);
        process_.setReadChannel(QProcess::StandardOutput);
        // Both outputs are taken as Qt reads them, also inside a wait on the other one: the
        // report is parsed as it streams, and of the complaints only the start is kept.
        QObject::connect(&process_, &QProcess::readyReadStandardOutput,
                         [this] { parser_.feed(process_.readAllStandardOutput()); });
        QObject::connect(&process_, &QProcess::readyReadStandardError,
                         [this] { keep_errors(process_.readAllStandardError()); });
        QObject::connect(&process_, &QProcess::errorOccurred, [this](QProcess::ProcessError e) {
            if (e == QProcess::ReadError) {
                read_error_ = process_.errorString();
            }
        });
        process_.start(QIODevice::ReadOnly);
    }

    ~ProbeRun() { stop(); }

    // Forceful: a stuck ffprobe answers nothing gentler. The wait reaps it.
    void stop() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(-1);
        }
    }

    std::optional<CheckError> wait_started(const QDeadlineTimer& deadline) {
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
            // Status 1 with no reason is no verdict: on Windows it is also the status of a
            // process ended from outside (the task manager, taskkill).
            const QString said = QString::fromUtf8(errors_).trimmed().section(u'\n', 0, 0);
            if (said.isEmpty()) {
                return std::unexpected(unfinished(
                    u"ffprobe berhenti sebelum selesai (code %1)"_s.arg(process_.exitCode())));
            }
            if (const std::optional<QString> refused = open_refused()) {
                return std::unexpected(
                    unfinished(u"ffprobe tidak bisa membuka file: %1"_s.arg(*refused)));
            }
            return std::unexpected(
                failed(u"ffprobe gagal (code %1): %2"_s.arg(process_.exitCode()).arg(said)));
        }
        return parser_.finish();
    }

  private:
    // Why the system would not let ffprobe open the file, when that is what it said.
    std::optional<QString> open_refused() const {
        const QString named = file_ + u": "_s;
        for (const QString& line : QString::fromUtf8(errors_).split(u'\n')) {
            const QString trimmed = line.trimmed();
            if (!trimmed.startsWith(named)) {
                continue;
            }
            const QString why = trimmed.sliced(named.size());
            if (std::find(OPEN_ERRORS.begin(), OPEN_ERRORS.end(), why) != OPEN_ERRORS.end()) {
                return why;
            }
        }
        return std::nullopt;
    }

    void keep_errors(QByteArrayView more) {
        errors_.append(more.first(std::min(more.size(), MAX_ERROR_BYTES - errors_.size())));
    }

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
        keep_errors(process_.readAllStandardError());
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
    QString file_;  // as ffprobe was given it, and names it in its complaints
    QProcess process_;
    StreamReportParser parser_;
    QByteArray errors_;
    std::optional<QString> read_error_;
};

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
                                                       const CheckLimits& limits) {
    const QDeadlineTimer deadline(limits.timeout_ms);
    ProbeRun run(ffprobe_path, file);
    if (std::optional<CheckError> error = run.wait_started(deadline)) {
        return std::unexpected(*error);
    }
    std::expected<StreamReport, CheckError> report =
        run.finish(deadline, StopFlags{limits.cancel}, limits.timeout_ms);
    if (report) {
        report->index = mp4_index_place(file);
    }
    return report;
}

std::expected<StreamCheck, CheckError> check_stream(const QString& ffprobe_path,
                                                    const QString& file,
                                                    const StreamExpectations& expect,
                                                    const CheckLimits& limits,
                                                    std::optional<double> audio_peak_db) {
    std::expected<StreamReport, CheckError> report = analyse_stream(ffprobe_path, file, limits);
    // The level belongs to the sound the file holds; a file without it has none.
    if (report && report->has_audio) {
        report->audio_peak_db = audio_peak_db;
    }
    return judged(std::move(report), expect);
}

QString check_failed_text(const CheckError& error) {
    if (error.kind == CheckError::Kind::Cancelled) {
        return {};
    }
    return u"\u26A0 Gagal memeriksa file: "_s + error.text;
}

}  // namespace steadix
