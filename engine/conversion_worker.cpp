#include "conversion_worker.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <algorithm>
#include <chrono>
#include <exception>
#include <system_error>
#include <thread>

#ifdef Q_OS_UNIX
#include <csignal>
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

// A finished file, read back in one streamed ffprobe pass whose report also gives the
// stream-ready verdict: does it hold what we asked for? ffprobe starts only once the encoder
// has exited: running beside it, it would add to the export's peak memory for the whole
// encode, to save its start-up (well under a tenth of a second when the libraries are cached)
// at its end. The sound's level comes from the encode's own log (audio_level_filter).
struct CheckOutcome {
    enum class Kind {
        Passed,
        Wrong,    // ffprobe read the file and it is not what was asked for
        Refused,  // ffprobe refused the file: proof only while the file is the one it was given
        Unverified,
        Cancelled,
    } kind = Kind::Passed;
    QString text{};  // why, for Wrong and Refused
};

// Checks `written` against the job, filling in `done` when it may take the name. `level` is
// the peak the encode logged of the sound it wrote, when it did.
CheckOutcome check_result(const ConversionJob& job, const QString& written,
                          std::optional<double> level, const CancelFlag& cancel, DoneMsg& done) {
    if (job.check.ffprobe.isEmpty()) {
        return {};
    }
    const StreamExpectations& expect = job.check.expect;
    // A long output needs what reading it takes; a check that runs out keeps the file. The
    // cancel stops ffprobe also in the middle of its pass.
    const CheckLimits limits{
        check_timeout_ms(QFileInfo(written).size(), job.duration, job.check.timeout_floor_ms),
        &cancel};
    const StreamCheckResult read = check_stream(job.check.ffprobe, written, expect, limits, level);
    if (!read) {
        const CheckError& error = read.error();
        if (error.kind == CheckError::Kind::Cancelled) {
            return {CheckOutcome::Kind::Cancelled};
        }
        if (!error.proves_file_wrong()) {
            done.unverified = error;
            return {CheckOutcome::Kind::Unverified};
        }
        // No hint: the hints speak of the source, and this is our own output.
        return {CheckOutcome::Kind::Refused, u"Hasil encode tidak bisa dibaca.\n\n"_s + error.text};
    }
    const StreamReport& report = read->report;
    if (!report.has_video) {
        return {CheckOutcome::Kind::Wrong, u"Hasil encode tidak berisi video."_s};
    }
    if (report.width != expect.width || report.height != expect.height) {
        return {CheckOutcome::Kind::Wrong,
                u"Ukuran video hasil %1\u00D7%2, seharusnya %3\u00D7%4."_s.arg(
                    QString::number(report.width), QString::number(report.height),
                    QString::number(expect.width), QString::number(expect.height))};
    }
    if (is_cut_short(report.video_end_s, job.duration)) {
        done.short_duration = report.video_end_s;
    }
    done.report = report;
    done.verdict = read->verdict;
    return {};
}

// Where the encoded file (`encoded`, as the check was given it) is now: at `written`, where
// the check read it, or under its name in the folder's new place; nothing when it is in
// neither.
std::optional<QString> find_result(const TemporaryOutput& temp, const QString& written,
                                   const std::optional<FileIdentity>& encoded) {
    if (!encoded) {
        return std::nullopt;
    }
    if (const std::optional<FileIdentity> now = file_identity(written);
        now && same_file(*now, *encoded)) {
        return written;
    }
    return temp.where_now(*encoded);
}

// At most one progress message per interval, the latest position winning, so a flood of
// status lines neither fills the window's queue nor holds up its pump.
class ProgressThrottle {
  public:
    explicit ProgressThrottle(const PostFn& post) : post_(post) {}

    void offer(double fraction) {
        pending_ = fraction;
        if (!last_post_.isValid() || last_post_.hasExpired(PROGRESS_INTERVAL_MS)) {
            flush();
        }
    }
    // Posts what is held once its interval is over; `now` posts it in any case.
    void tick(bool now = false) {
        if (pending_ && (now || last_post_.hasExpired(PROGRESS_INTERVAL_MS))) {
            flush();
        }
    }
    // The encoder is done: the position stays where it was while the file is read back.
    void encode_ended() {
        tick(true);
        post_(ProgressMsg{last_, u"Mengonversi\u2026"_s, true});
    }

  private:
    void flush() {
        post_(ProgressMsg{*pending_, u"Mengonversi\u2026"_s});
        last_ = *pending_;
        pending_.reset();
        last_post_.start();
    }

    const PostFn& post_;
    std::optional<double> pending_;
    double last_ = 0.0;
    QElapsedTimer last_post_;
};

bool stopped_from_outside(int status) {
#ifdef Q_OS_UNIX
    return status == -SIGKILL || status == -SIGTERM || status == -SIGINT || status == -SIGHUP ||
           status == -SIGQUIT;
#else
    Q_UNUSED(status);
    return false;  // Windows gives a killed process whatever exit code the killer chose
#endif
}

// Why ffmpeg left no usable file, in the user's words: what the worker sees itself first
// (ffmpeg killed, the source gone, the output's folder gone from under it: ffmpeg then exits 0
// after failing to finish the file), then the causes ffmpeg names, then an exit 0 that left
// nothing worth keeping.
QString failure_hint_of(const ConversionJob& job, int status, const QString& written,
                        const QString& reason) {
    if (stopped_from_outside(status)) {
        return QString::fromUtf16(HINT_STOPPED_FROM_OUTSIDE);
    }
    if (!job.source.isEmpty() && !QFileInfo::exists(job.source)) {
        return QString::fromUtf16(HINT_SOURCE_GONE);
    }
    if (!QFileInfo(QFileInfo(written).absolutePath()).isDir()) {
        return QString::fromUtf16(HINT_FOLDER_GONE);
    }
    if (const QString named = failure_hint(reason); !named.isEmpty()) {
        return named;
    }
    return status == 0 ? QString::fromUtf16(HINT_NOTHING_WRITTEN) : QString();
}

// Why a check has no verdict when its file was moved with its folder while it ran.
constexpr char16_t CHECK_FOLDER_MOVED[] = u"folder output dipindahkan selama pemeriksaan";
// How many times a result that went with its folder just as it was given its name is looked
// for again.
constexpr int MAX_PLACE_ATTEMPTS = 3;

void run_encode(const ConversionJob& job, const CancelFlag& cancel, const PostFn& post,
                const PostFn& finish) {
    // Without a temporary path ffmpeg writes the final name itself (tests of the log reading).
    const QString written = job.temp_path.isEmpty() ? job.out_path : job.temp_path;
    TemporaryOutput temp(job.temp_path);
    // Every ending but a kept result removes the temporary file; one that stays is named.
    const auto leftover = [&temp]() -> QString {
        const QString why = temp.remove();
        return why.isEmpty() ? QString() : QDir::toNativeSeparators(temp.path());
    };
    const auto fail = [&](QString text, QString tool_words = {}) {
        if (const QString left = leftover(); !left.isEmpty()) {
            text += u"\n\n"_s + leftover_text(left);
        }
        finish(ErrorMsg{std::move(text), std::move(tool_words), command_line_text(job.cmd)});
    };
    const auto cancelled = [&] { finish(CancelledMsg{leftover()}); };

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

    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(-1)) {
        // An empty program is what build_cmd gives when ffmpeg was not found.
        fail(start_failure_text(u"FFmpeg"_s, process.program()));
        return;
    }
    adopt_child(process);

    bool stop_reading = false;
    LogTail tail;
    // The loudest the encode logged; an encode that ends without saying leaves it unknown.
    std::optional<double> level;
    ProgressThrottle progress(post);
    const auto on_line = [&](const QString& line) {
        if (cancel.is_set()) {
            stop_reading = true;
            return false;
        }
        if (const std::optional<double> peak = audio_peak_db(line)) {
            // A measure, never a reason for a failure: kept out of the lines that may say why.
            if (!level || *peak > *level) {
                level = peak;
            }
            return true;
        }
        tail.add(line);
        if (job.duration > 0.0) {
            if (const std::optional<double> position = parse_time_position(line)) {
                progress.offer(std::min(MAX_RUNNING_FRACTION, *position / job.duration));
            }
        }
        return true;
    };

    LogLineSplitter splitter;
    for (;;) {
        const bool got_data = process.waitForReadyRead(POLL_MS);
        if (read_error) {
            stop_child(process);
            fail(u"Log FFmpeg tidak bisa dibaca: %1"_s.arg(*read_error));
            return;
        }
        // Whatever arrived, also the last bytes of a process that has just ended.
        if (!splitter.feed(process.readAllStandardError(), on_line)) {
            break;
        }
        progress.tick();
        if (!got_data) {
            if (process.state() == QProcess::NotRunning) {
                splitter.finish(on_line);
                break;
            }
            // Silent (or its log closed) but still running: a cancel must not wait for a line.
            if (cancel.is_set()) {
                stop_reading = true;
                break;
            }
        }
    }
    if (stop_reading) {
        stop_child(process);
        cancelled();
        return;
    }
    // The bar shows the last position while the file is checked.
    progress.tick(true);

    // The log ends only when the process has ended, so its status is known now.
    if (cancel.is_set()) {
        cancelled();
        return;
    }
    const int status = exit_status_of(process);
    const QFileInfo output(written);
    if (status != 0 || !output.isFile() || output.size() < MIN_OUTPUT_BYTES) {
        // A kill is its own reason; what ffmpeg said last before it is chatter.
        const QString reason = tail.reason(!stopped_from_outside(status)).trimmed();
        fail(failure_text(failed_text(status), {}, failure_hint_of(job, status, written, reason)),
             reason);
        return;
    }
    // The next file's encode may start now, while this one is read back.
    progress.encode_ended();
    // Paths the user reads are in the system's own separators, whatever form the job had.
    const auto native = [](const QString& path) { return QDir::toNativeSeparators(path); };
    DoneMsg done{native(job.out_path)};
    // The file the check is given; whatever the check says is about that file only.
    const std::optional<FileIdentity> encoded = file_identity(written);
    CheckOutcome checked = check_result(job, written, level, cancel, done);
    if (cancel.is_set() || checked.kind == CheckOutcome::Kind::Cancelled) {
        cancelled();
        return;
    }
    // What ffprobe read and judged stays judged, wherever the file went since; it is removed
    // where it is now.
    if (checked.kind == CheckOutcome::Kind::Wrong) {
        fail(failed_text(status) + u'\n' + checked.text);
        return;
    }
    // A result that is neither where it was last nor where its folder went cannot be kept
    // here: say where it was last, and never remove what may still be it.
    const auto lost = [&](const QString& last) {
        temp.keep();
        const QString hint = QFileInfo(QFileInfo(last).absolutePath()).isDir()
                                 ? QString::fromUtf16(HINT_RESULT_GONE)
                                 : QString::fromUtf16(HINT_FOLDER_GONE);
        finish(ErrorMsg{failure_text(u"Gagal menyimpan file:\n%1"_s.arg(native(job.out_path)),
                                     u"Hasil encode terakhir ada di:\n"_s + native(last), hint),
                        {},
                        command_line_text(job.cmd)});
    };
    std::optional<QString> now = find_result(temp, written, encoded);
    if (!now) {
        lost(written);
        return;
    }
    // ffprobe's refusal of a file that went with its folder under it is no verdict on the file:
    // it was not let open it, or read another.
    if (*now != written && (checked.kind == CheckOutcome::Kind::Refused ||
                            checked.kind == CheckOutcome::Kind::Unverified)) {
        done = DoneMsg{native(job.out_path)};
        done.unverified =
            CheckError{CheckError::Kind::Unfinished, QString::fromUtf16(CHECK_FOLDER_MOVED)};
        checked.kind = CheckOutcome::Kind::Unverified;
    }
    if (checked.kind == CheckOutcome::Kind::Refused) {
        fail(failed_text(status) + u'\n' + checked.text);
        return;
    }
    if (written != job.out_path) {
        // The encode is finished (and not proven wrong): never thrown away for want of a name.
        temp.keep();
        for (int attempt = 1;; ++attempt) {
            // The final name, in the folder where the file is now.
            const QString target = *now == written
                                       ? job.out_path
                                       : QDir(QFileInfo(*now).absolutePath())
                                             .filePath(QFileInfo(job.out_path).fileName());
            const std::expected<QString, QString> placed =
                move_into_place(*now, target, job.replace_agreed);
            if (placed) {
                done.path = native(*placed);
                // The name asked for comes back as it was given; any other is a numbered one.
                if (done.path != native(target)) {
                    done.wanted_path = native(target);
                }
                break;
            }
            // Its folder may have been moved just as the file was to take its name.
            const std::optional<QString> again = find_result(temp, *now, encoded);
            if (!again) {
                lost(*now);
                return;
            }
            if (*again == *now || attempt == MAX_PLACE_ATTEMPTS) {
                finish(ErrorMsg{failure_text(u"Gagal menyimpan file:\n%1"_s.arg(native(target)),
                                             placed.error() +
                                                 u"\n\nHasil encode tetap ada dengan nama "
                                                 u"sementara:\n"_s +
                                                 native(*again)),
                                {},
                                command_line_text(job.cmd)});
                return;
            }
            now = again;
        }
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

namespace {

// What a cut line keeps of its start, and of its end.
constexpr qsizetype LINE_HEAD_BYTES = MAX_LOG_LINE_BYTES / 2;
constexpr qsizetype LINE_TAIL_BYTES = MAX_LOG_LINE_BYTES / 2;

bool is_continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Drops a character cut in two at the end of `head`, so the decoder sees whole ones.
void chop_partial_character(QByteArray& head) {
    qsizetype lead = head.size() - 1;
    while (lead >= 0 && is_continuation(head[lead])) {
        --lead;
    }
    if (lead < 0) {
        return;
    }
    const auto first = static_cast<unsigned char>(head[lead]);
    const qsizetype length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
    if (lead + length > head.size()) {
        head.truncate(lead);
    }
}

}  // namespace

void LogLineSplitter::append(QByteArrayView part) {
    if (!cut_) {
        if (pending_.size() + part.size() <= MAX_LOG_LINE_BYTES) {
            pending_.append(part);
            return;
        }
        // Too long: from here on only the head stays, and a rolling tail.
        cut_ = true;
        tail_ = pending_.sliced(std::min(pending_.size(), LINE_HEAD_BYTES));
        pending_.truncate(LINE_HEAD_BYTES);
        if (pending_.size() < LINE_HEAD_BYTES) {
            const qsizetype room = LINE_HEAD_BYTES - pending_.size();
            pending_.append(part.first(std::min(room, part.size())));
            part = part.sliced(std::min(room, part.size()));
        }
    }
    tail_.append(part);
    if (tail_.size() > 2 * LINE_TAIL_BYTES) {
        tail_.remove(0, tail_.size() - LINE_TAIL_BYTES);
    }
}

QString LogLineSplitter::take_line() {
    if (!cut_) {
        const QString line = QString::fromUtf8(pending_);
        pending_.clear();
        return line;
    }
    chop_partial_character(pending_);
    QByteArrayView tail(tail_);
    tail = tail.last(std::min(tail.size(), LINE_TAIL_BYTES));
    while (!tail.isEmpty() && is_continuation(tail.front())) {
        tail = tail.sliced(1);
    }
    const QString line = QString::fromUtf8(pending_) + u'\u2026' + QString::fromUtf8(tail);
    pending_.clear();
    tail_.clear();
    cut_ = false;
    return line;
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
        append(bytes.sliced(start, i - start));
        start = i + 1;
        after_cr_ = c == '\r';
        if (!on_line(take_line())) {
            return false;
        }
    }
    if (start < bytes.size()) {
        append(bytes.sliced(start));
        after_cr_ = false;
    }
    return true;
}

bool LogLineSplitter::finish(const std::function<bool(const QString&)>& on_line) {
    after_cr_ = false;
    if (pending_.isEmpty() && !cut_) {
        return true;
    }
    return on_line(take_line());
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
