#include "stream_report.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtEndian>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

#include "child_process.h"
#include "ffmpeg_engine.h"

using namespace Qt::StringLiterals;

namespace steadix {

namespace {

// Printed times are rounded to the microsecond, so a packet exactly one second after another
// may print a hair early; this keeps it out of the earlier one's window.
constexpr double WINDOW_EDGE_S = 1e-4;
// Slack for comparing times that went through that rounding.
constexpr double TIME_EPS_S = 1e-4;
// How long a silent ffprobe can keep a cancel or the time-out waiting.
constexpr int POLL_MS = 100;
// Enough of ffprobe's complaints to say what went wrong, however much it writes.
constexpr qsizetype MAX_ERROR_BYTES = 4096;
// A real MP4 has a handful of top-level boxes; a file of tiny ones is not worth walking.
constexpr int MAX_TOP_LEVEL_BOXES = 4096;

// Calls on_field(key, value) for each "key=value" between the '|'s of a compact line; other
// tokens (a nested section's name, such as "side_data") are skipped.
template <typename OnField>
void for_each_field(QByteArrayView fields, OnField&& on_field) {
    qsizetype start = 0;
    while (start <= fields.size()) {
        qsizetype end = fields.indexOf('|', start);
        if (end < 0) {
            end = fields.size();
        }
        const QByteArrayView token = fields.sliced(start, end - start);
        const qsizetype eq = token.indexOf('=');
        if (eq > 0) {
            on_field(token.first(eq), token.sliced(eq + 1));
        }
        start = end + 1;
    }
}

std::optional<double> number(QByteArrayView text) {
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value)) {
        return std::nullopt;  // "N/A" and friends
    }
    return value;
}

int integer(QByteArrayView text, int fallback = 0) {
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? value : fallback;
}

// "30/1" or "30000/1001" into its two parts; {0, 0} when unreadable.
std::pair<qint64, qint64> rational(const QString& text) {
    const qsizetype slash = text.indexOf(u'/');
    bool ok_num = false;
    bool ok_den = true;
    const qint64 num = QStringView(text).first(slash < 0 ? text.size() : slash).toLongLong(&ok_num);
    const qint64 den = slash < 0 ? 1 : QStringView(text).sliced(slash + 1).toLongLong(&ok_den);
    if (!ok_num || !ok_den || den <= 0) {
        return {0, 0};
    }
    return {num, den};
}

QString fps_text(double fps) {
    return std::abs(fps - std::round(fps)) < 0.005 ? QString::number(std::llround(fps))
                                                   : QString::number(fps, 'f', 2);
}

QString seconds_text(double seconds) {
    return QString::number(seconds, 'f', 1);
}

QString kbps_text(double kbps) {
    return QString::number(std::llround(kbps));
}

QString sample_rate_text(int rate) {
    return rate % 1000 == 0 ? QString::number(rate / 1000) + u" kHz"_s
                            : QString::number(rate / 1000.0, 'f', 1) + u" kHz"_s;
}

QString channels_text(int channels) {
    if (channels == 1) {
        return u"mono"_s;
    }
    if (channels == 2) {
        return u"stereo"_s;
    }
    return QString::number(channels) + u" ch"_s;
}

}  // namespace

// ---- The report -------------------------------------------------------------------------------

double StreamReport::frame_rate_value() const {
    const auto [num, den] = rational(frame_rate);
    return den > 0 ? static_cast<double>(num) / static_cast<double>(den) : 0.0;
}

bool StreamReport::frames_evenly_spaced(double step) const {
    if (video_packets < 2) {
        return true;  // nothing to be uneven
    }
    return std::abs(min_frame_step_s - step) <= FRAME_STEP_TOLERANCE_S &&
           std::abs(max_frame_step_s - step) <= FRAME_STEP_TOLERANCE_S;
}

std::optional<std::pair<double, double>> StreamReport::keyframe_spacing(double keyframe_sec,
                                                                        double frame_s) const {
    if (keyframe_times.empty()) {
        return std::nullopt;
    }
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    for (std::size_t i = 1; i < keyframe_times.size(); ++i) {
        const double spacing = keyframe_times[i] - keyframe_times[i - 1];
        lo = std::min(lo, spacing);
        hi = std::max(hi, spacing);
    }
    // The last stretch is short when the video simply ended; it only counts when a keyframe
    // is missing from it.
    const double tail = video_end_s - keyframe_times.back();
    if (tail > keyframe_sec + frame_s + TIME_EPS_S) {
        lo = std::min(lo, tail);
        hi = std::max(hi, tail);
    }
    if (hi < lo) {
        return std::nullopt;
    }
    return std::pair{lo, hi};
}

bool StreamReport::keyframes_every(double keyframe_sec, double frame_s) const {
    if (!first_frame_is_keyframe || keyframe_times.empty()) {
        return false;
    }
    const double slack = KEYFRAME_TOLERANCE_FRAMES * frame_s + TIME_EPS_S;
    for (std::size_t i = 1; i < keyframe_times.size(); ++i) {
        if (std::abs(keyframe_times[i] - keyframe_times[i - 1] - keyframe_sec) > slack) {
            return false;
        }
    }
    return video_end_s - keyframe_times.back() <= keyframe_sec + slack;
}

QStringList stream_report_args(const QString& file) {
    return {u"-v"_s,
            u"error"_s,
            u"-show_entries"_s,
            u"packet=stream_index,codec_type,pts_time,dts_time,duration_time,size,flags"
            u":stream=index,codec_type,codec_name,profile,width,height,r_frame_rate,"
            u"sample_rate,channels"_s,
            u"-of"_s,
            u"compact=p=1:nk=0"_s,
            QDir::toNativeSeparators(file)};
}

// ---- The parser -------------------------------------------------------------------------------

void StreamReportParser::feed(QByteArrayView bytes) {
    qsizetype start = 0;
    for (qsizetype end = bytes.indexOf('\n'); end >= 0; end = bytes.indexOf('\n', start)) {
        const QByteArrayView line = bytes.sliced(start, end - start);
        if (pending_.isEmpty()) {
            feed_line(line);
        } else {
            pending_.append(line);
            feed_line(pending_);
            pending_.clear();
        }
        start = end + 1;
    }
    pending_.append(bytes.sliced(start));
}

void StreamReportParser::feed_line(QByteArrayView line) {
    if (line.endsWith('\r')) {
        line.chop(1);
    }
    const qsizetype bar = line.indexOf('|');
    if (bar < 0) {
        return;
    }
    const QByteArrayView section = line.first(bar);
    const QByteArrayView fields = line.sliced(bar + 1);
    if (section == "packet") {
        on_packet(fields);
    } else if (section == "stream") {
        on_stream(fields);
    }
}

void StreamReportParser::on_packet(QByteArrayView fields) {
    bool video = false;
    int stream = -1;
    std::optional<double> pts;
    std::optional<double> dts;
    double duration = 0.0;
    qint64 size = 0;
    bool key = false;
    for_each_field(fields, [&](QByteArrayView k, QByteArrayView v) {
        if (k == "codec_type") {
            video = v == "video";
        } else if (k == "stream_index") {
            stream = integer(v, -1);
        } else if (k == "pts_time") {
            pts = number(v);
        } else if (k == "dts_time") {
            dts = number(v);
        } else if (k == "duration_time") {
            duration = number(v).value_or(0.0);
        } else if (k == "size") {
            bool ok = false;
            size = std::max<qint64>(0, v.toLongLong(&ok));
        } else if (k == "flags") {
            key = v.contains('K');
        }
    });
    if (!video) {
        return;
    }
    // The first video stream's packets only; a second one (cover art) would mix its times in.
    if (video_stream_ < 0) {
        video_stream_ = stream;
    } else if (stream != video_stream_) {
        return;
    }
    const std::optional<double> decode = dts ? dts : pts;
    if (!decode) {
        return;  // a packet with no time cannot be placed in any window
    }
    StreamReport& r = report_;
    if (r.video_packets == 0) {
        first_dts_ = *decode;
        r.first_frame_is_keyframe = key;
    } else {
        const double step = *decode - last_dts_;
        r.min_frame_step_s = r.video_packets == 1 ? step : std::min(r.min_frame_step_s, step);
        r.max_frame_step_s = r.video_packets == 1 ? step : std::max(r.max_frame_step_s, step);
    }
    ++r.video_packets;
    r.video_bytes += size;
    last_dts_ = *decode;
    last_duration_ = duration;
    const double shown = pts.value_or(*decode);
    r.video_end_s = std::max(r.video_end_s, shown + duration);
    if (key) {
        r.keyframe_times.push_back(shown);
    }
    close_windows(*decode);
    window_.emplace_back(*decode, size);
    window_bytes_ += size;
}

void StreamReportParser::close_windows(double until) {
    // Every window starting at a packet no later than one second before `until` is complete:
    // nothing decoded later can fall into it. The queue then holds exactly its packets.
    while (!window_.empty() && until >= window_.front().first + 1.0 - WINDOW_EDGE_S) {
        const double kbps = static_cast<double>(window_bytes_) * 8.0 / 1000.0;
        StreamReport& r = report_;
        r.min_window_kbps = r.min_window_kbps ? std::min(*r.min_window_kbps, kbps) : kbps;
        r.max_window_kbps = r.max_window_kbps ? std::max(*r.max_window_kbps, kbps) : kbps;
        window_bytes_ -= window_.front().second;
        window_.pop_front();
    }
}

void StreamReportParser::on_stream(QByteArrayView fields) {
    int index = -1;
    QByteArrayView type;
    QByteArrayView codec;
    QByteArrayView profile;
    QByteArrayView rate;
    int width = 0;
    int height = 0;
    int sample_rate = 0;
    int channels = 0;
    for_each_field(fields, [&](QByteArrayView k, QByteArrayView v) {
        if (k == "index") {
            index = integer(v, -1);
        } else if (k == "codec_type") {
            type = v;
        } else if (k == "codec_name") {
            codec = v;
        } else if (k == "profile") {
            profile = v;
        } else if (k == "width") {
            width = integer(v);
        } else if (k == "height") {
            height = integer(v);
        } else if (k == "r_frame_rate") {
            rate = v;
        } else if (k == "sample_rate") {
            sample_rate = integer(v);
        } else if (k == "channels") {
            channels = integer(v);
        }
    });
    StreamReport& r = report_;
    if (type == "video") {
        // The stream whose packets were measured; without packets, the first one.
        const bool measured = video_stream_ >= 0 ? index == video_stream_ : !r.has_video;
        if (!measured) {
            return;
        }
        r.has_video = true;
        r.video_codec = QString::fromUtf8(codec);
        r.video_profile = QString::fromUtf8(profile);
        r.width = width;
        r.height = height;
        r.frame_rate = QString::fromUtf8(rate);
    } else if (type == "audio" && !audio_seen_) {
        audio_seen_ = true;
        r.has_audio = true;
        r.audio_codec = QString::fromUtf8(codec);
        r.sample_rate = sample_rate;
        r.channels = channels;
    }
}

StreamReport StreamReportParser::finish() {
    if (!pending_.isEmpty()) {
        const QByteArray last = std::exchange(pending_, {});
        feed_line(last);
    }
    StreamReport& r = report_;
    if (r.video_packets > 0) {
        const double end = last_dts_ + last_duration_;
        close_windows(end);
        r.video_duration_s = end - first_dts_;
        if (r.video_duration_s > 0.0) {
            r.avg_video_kbps =
                static_cast<double>(r.video_bytes) * 8.0 / r.video_duration_s / 1000.0;
        }
    }
    window_.clear();
    window_bytes_ = 0;
    return r;
}

// ---- The box order ----------------------------------------------------------------------------

IndexPlace mp4_index_place(QIODevice& file) {
    const qint64 total = file.size();
    qint64 at = 0;
    for (int boxes = 0; boxes < MAX_TOP_LEVEL_BOXES && at <= total - 8; ++boxes) {
        uchar header[16];
        if (!file.seek(at) || file.read(reinterpret_cast<char*>(header), 8) != 8) {
            break;
        }
        quint64 size = qFromBigEndian<quint32>(header);
        const QByteArrayView type(header + 4, 4);
        qint64 header_size = 8;
        if (size == 1) {  // a 64-bit size follows the type
            if (file.read(reinterpret_cast<char*>(header + 8), 8) != 8) {
                break;
            }
            size = qFromBigEndian<quint64>(header + 8);
            header_size = 16;
        } else if (size == 0) {  // the box runs to the end of the file
            size = static_cast<quint64>(total - at);
        }
        if (type == "moov") {
            return IndexPlace::Front;
        }
        if (type == "mdat") {
            return IndexPlace::Back;
        }
        if (size < static_cast<quint64>(header_size) || size > static_cast<quint64>(total - at)) {
            break;  // not a box structure we can follow
        }
        at += static_cast<qint64>(size);
    }
    return IndexPlace::Unknown;
}

IndexPlace mp4_index_place(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return IndexPlace::Unknown;
    }
    return mp4_index_place(file);
}

// ---- The verdict ------------------------------------------------------------------------------

StreamExpectations StreamExpectations::for_preset(const Preset& preset, double keyframe_sec,
                                                  bool audio) {
    return {preset.width, preset.height, preset.fps, preset.bitrate_k, keyframe_sec, audio};
}

StreamVerdict judge_stream(const StreamReport& report, const StreamExpectations& expect) {
    StreamVerdict verdict;
    const auto add = [&](StreamProblem problem, QString text) {
        verdict.issues.push_back({problem, std::move(text)});
    };
    const int fps = expect.fps > 0 ? expect.fps : 30;
    const double frame_s = 1.0 / fps;
    const double target = expect.bitrate_k;

    if (!report.has_video || report.video_packets == 0) {
        add(StreamProblem::NoVideo, u"Tidak ada video"_s);
    } else {
        if (report.video_codec != u"h264"_s) {
            add(StreamProblem::Codec, u"Video bukan H.264 (%1)"_s.arg(report.video_codec));
        }
        if (report.width != expect.width || report.height != expect.height) {
            add(StreamProblem::Size, u"Ukuran %1\u00D7%2, bukan %3\u00D7%4"_s.arg(report.width)
                                         .arg(report.height)
                                         .arg(expect.width)
                                         .arg(expect.height));
        }
        const auto [num, den] = rational(report.frame_rate);
        const bool rate_ok = den > 0 && num == static_cast<qint64>(fps) * den;
        if (!rate_ok) {
            add(StreamProblem::FrameRate, u"Frame rate %1 fps, bukan %2 fps"_s.arg(
                                              fps_text(report.frame_rate_value()), fps_text(fps)));
        }
        // With the wrong rate already said, only unevenness is news.
        if (!report.frames_evenly_spaced(rate_ok ? frame_s : report.min_frame_step_s)) {
            add(StreamProblem::FrameSpacing,
                u"FPS tidak konstan: jarak frame %1\u2013%2 ms"_s.arg(
                    QString::number(std::llround(report.min_frame_step_s * 1000.0)),
                    QString::number(std::llround(report.max_frame_step_s * 1000.0))));
        }
        if (!report.keyframes_every(expect.keyframe_sec, frame_s)) {
            const auto spacing = report.keyframe_spacing(expect.keyframe_sec, frame_s);
            if (report.keyframe_times.empty()) {
                add(StreamProblem::Keyframes, u"Tidak ada KF"_s);
            } else if (!report.first_frame_is_keyframe) {
                add(StreamProblem::Keyframes, u"Frame pertama bukan KF"_s);
            } else if (spacing && spacing->second - spacing->first <= frame_s + TIME_EPS_S) {
                add(StreamProblem::Keyframes,
                    u"KF tiap %1 s, bukan %2 s"_s.arg(seconds_text(spacing->first),
                                                      QString::number(expect.keyframe_sec)));
            } else if (spacing) {
                add(StreamProblem::Keyframes,
                    u"KF tidak teratur: %1\u2013%2 s"_s.arg(seconds_text(spacing->first),
                                                            seconds_text(spacing->second)));
            }
        }
        if (std::abs(report.avg_video_kbps - target) > target * BITRATE_TOLERANCE) {
            add(StreamProblem::BitRate,
                u"Bitrate rata-rata %1 kbps, target %2 kbps"_s.arg(
                    kbps_text(report.avg_video_kbps), QString::number(expect.bitrate_k)));
        }
        if (report.max_window_kbps && *report.max_window_kbps > target * PEAK_WINDOW_FACTOR) {
            add(StreamProblem::BitRatePeak,
                u"Puncak bitrate %1 kbps dalam 1 s, batas %2 kbps"_s.arg(
                    kbps_text(*report.max_window_kbps), kbps_text(target * PEAK_WINDOW_FACTOR)));
        }
    }
    if (expect.audio) {
        if (!report.has_audio) {
            add(StreamProblem::Audio, u"Audio tidak ada"_s);
        } else if (report.audio_codec != u"aac"_s || report.sample_rate != STREAM_AUDIO_RATE ||
                   report.channels != STREAM_AUDIO_CHANNELS) {
            add(StreamProblem::Audio, u"Audio bukan AAC 44.1 kHz stereo: %1 %2 %3"_s.arg(
                                          report.audio_codec, sample_rate_text(report.sample_rate),
                                          channels_text(report.channels)));
        }
    }
    if (report.index == IndexPlace::Back) {
        add(StreamProblem::Index, u"Indeks MP4 (moov) tidak di depan"_s);
    } else if (report.index == IndexPlace::Unknown) {
        add(StreamProblem::Index, u"Indeks MP4 (moov) tidak ditemukan"_s);
    }

    verdict.ready = verdict.issues.empty();
    if (verdict.ready) {
        verdict.text = u"\u2713 Siap stream \u00B7 CBR %1 kbps \u00B7 KF %2 s \u00B7 %3 fps"_s.arg(
            kbps_text(report.avg_video_kbps), QString::number(expect.keyframe_sec),
            QString::number(fps));
    } else {
        QStringList parts;
        for (const StreamIssue& issue : verdict.issues) {
            parts << issue.text;
        }
        verdict.text = u"\u26A0 "_s + parts.join(u" \u00B7 "_s);
    }
    return verdict;
}

// ---- Running ffprobe ----------------------------------------------------------------------------

namespace {

// Fed to ffprobe's standard input in pieces this big, so a long file never sits in memory.
constexpr qint64 FEED_CHUNK_BYTES = 256 * 1024;

CheckError failed(QString text) {
    return {CheckError::Kind::Failed, std::move(text)};
}

CheckError cancelled() {
    return {CheckError::Kind::Cancelled, u"Dibatalkan"_s};
}

// One ffprobe child and what it printed so far. Lives on the thread that made it (QProcess
// belongs to its thread).
class ProbeRun {
  public:
    ProbeRun(const QString& ffprobe_path, const QString& input, bool piped_input)
        : ffprobe_path_(ffprobe_path) {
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
    }

    std::optional<CheckError> wait_started(const QDeadlineTimer& deadline) {
        if (process_.waitForStarted(std::max(0, static_cast<int>(deadline.remainingTime())))) {
            adopt_child(process_);  // on Windows it dies with us, as the encoder does
            return std::nullopt;
        }
        const QString shown =
            ffprobe_path_.isEmpty() ? u"ffprobe"_s : QDir::toNativeSeparators(ffprobe_path_);
        stop();
        return failed(u"%1 tidak bisa dijalankan: %2"_s.arg(shown, process_.errorString()));
    }

    bool running() const { return process_.state() != QProcess::NotRunning; }

    // Writes the file to ffprobe's standard input, reading its output meanwhile (it must never
    // block on a full output pipe while we wait on a full input pipe), then closes the input.
    std::optional<CheckError> feed(const QString& path, const QDeadlineTimer& deadline,
                                   const CancelFlag* cancel, qint64 timeout_ms) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            stop();
            return failed(u"%1 tidak bisa dibaca: %2"_s.arg(QDir::toNativeSeparators(path),
                                                            file.errorString()));
        }
        while (running()) {
            const QByteArray chunk = file.read(FEED_CHUNK_BYTES);
            if (chunk.isEmpty()) {
                break;
            }
            process_.write(chunk);
            while (process_.bytesToWrite() > 0 && running()) {
                process_.waitForBytesWritten(wait_ms(deadline));
                if (std::optional<CheckError> stop_now =
                        take_output(deadline, cancel, timeout_ms)) {
                    return stop_now;
                }
            }
        }
        if (file.error() != QFileDevice::NoError) {
            stop();  // half a file would give half a report
            return failed(u"%1 tidak bisa dibaca: %2"_s.arg(QDir::toNativeSeparators(path),
                                                            file.errorString()));
        }
        process_.closeWriteChannel();
        return std::nullopt;
    }

    // Reads the rest of the output until ffprobe exits.
    std::expected<StreamReport, CheckError> finish(const QDeadlineTimer& deadline,
                                                   const CancelFlag* cancel, qint64 timeout_ms) {
        for (;;) {
            const bool got_data = process_.waitForReadyRead(wait_ms(deadline));
            if (std::optional<CheckError> stop_now = take_output(deadline, cancel, timeout_ms)) {
                return std::unexpected(*stop_now);
            }
            if (!got_data && !running()) {
                break;
            }
        }
        if (process_.exitStatus() != QProcess::NormalExit || process_.exitCode() != 0) {
            QString text = u"ffprobe gagal (code %1)"_s.arg(process_.exitCode());
            const QString said = QString::fromUtf8(errors_).trimmed().section(u'\n', 0, 0);
            if (!said.isEmpty()) {
                text += u": "_s + said;
            }
            return std::unexpected(failed(std::move(text)));
        }
        return parser_.finish();
    }

  private:
    static int wait_ms(const QDeadlineTimer& deadline) {
        return static_cast<int>(std::clamp<qint64>(deadline.remainingTime(), 0, POLL_MS));
    }

    // Whatever has arrived goes to the parser (errors: the first few kilobytes); then the
    // reasons to stop early.
    std::optional<CheckError> take_output(const QDeadlineTimer& deadline, const CancelFlag* cancel,
                                          qint64 timeout_ms) {
        if (read_error_) {
            stop();
            return failed(u"Keluaran ffprobe tidak bisa dibaca: %1"_s.arg(*read_error_));
        }
        parser_.feed(process_.readAllStandardOutput());
        const QByteArray more = process_.readAllStandardError();
        errors_.append(more.first(std::min(more.size(), MAX_ERROR_BYTES - errors_.size())));
        if (cancel && cancel->is_set()) {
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
};

}  // namespace

std::expected<StreamReport, CheckError> analyse_stream(const QString& ffprobe_path,
                                                       const QString& file,
                                                       const CheckLimits& limits) {
    const QDeadlineTimer deadline(limits.timeout_ms);
    ProbeRun run(ffprobe_path, file, false);
    if (std::optional<CheckError> error = run.wait_started(deadline)) {
        return std::unexpected(*error);
    }
    std::expected<StreamReport, CheckError> report =
        run.finish(deadline, limits.cancel, limits.timeout_ms);
    if (report) {
        report->index = mp4_index_place(file);
    }
    return report;
}

std::expected<StreamCheck, CheckError> check_stream(const QString& ffprobe_path,
                                                    const QString& file,
                                                    const StreamExpectations& expect,
                                                    const CheckLimits& limits) {
    std::expected<StreamReport, CheckError> report = analyse_stream(ffprobe_path, file, limits);
    if (!report) {
        return std::unexpected(std::move(report.error()));
    }
    StreamVerdict verdict = judge_stream(*report, expect);
    return StreamCheck{std::move(*report), std::move(verdict)};
}

void start_stream_check_thread(QString ffprobe_path, QString file, StreamExpectations expect,
                               std::shared_ptr<const CancelFlag> cancel,
                               std::function<void(StreamCheckResult)> done, int timeout_ms) {
    try {
        // Detached: closing the window must end the program without waiting for a check.
        std::thread([ffprobe_path = std::move(ffprobe_path), file = std::move(file), expect,
                     cancel = std::move(cancel), done, timeout_ms] {
            done(check_stream(ffprobe_path, file, expect, {timeout_ms, cancel.get()}));
        }).detach();
    } catch (const std::system_error& e) {
        done(std::unexpected(
            failed(u"Pemeriksaan tidak bisa dimulai: %1"_s.arg(QString::fromLocal8Bit(e.what())))));
    }
}

// ---- ffprobe started ahead of the file -------------------------------------------------------

struct PrestartedStreamCheck::Shared {
    std::mutex mutex;
    std::condition_variable wake;
    enum class Step { Waiting, FileReady, Abandoned } step = Step::Waiting;
    QString path;
};

namespace {

StreamCheckResult run_prestarted(const QString& ffprobe_path, const StreamExpectations& expect,
                                 const CancelFlag* cancel, int timeout_ms,
                                 PrestartedStreamCheck::Shared& shared) {
    using Step = PrestartedStreamCheck::Shared::Step;
    std::optional<ProbeRun> run;
    run.emplace(ffprobe_path, u"pipe:0"_s, true);
    // A start that failed is left for the check by path to report in its own words.
    const bool started = !run->wait_started(QDeadlineTimer(timeout_ms));
    QString path;
    {
        std::unique_lock lock(shared.mutex);
        // Woken by file_ready or abandon; the cancel flag has no way to wake us, so look.
        while (shared.step == Step::Waiting && !(cancel && cancel->is_set())) {
            shared.wake.wait_for(lock, std::chrono::milliseconds(POLL_MS));
        }
        if (shared.step != Step::FileReady) {
            return std::unexpected(cancelled());
        }
        path = shared.path;
    }
    const CheckLimits limits{timeout_ms, cancel};
    // Through a pipe ffprobe cannot seek, so only an index at the front can be read that way;
    // anything else (and an ffprobe that did not start or has died) is checked from the file.
    const IndexPlace index = mp4_index_place(path);
    if (index != IndexPlace::Front || !started || !run->running()) {
        run.reset();
        return check_stream(ffprobe_path, path, expect, limits);
    }
    const QDeadlineTimer deadline(timeout_ms);
    if (std::optional<CheckError> error = run->feed(path, deadline, cancel, timeout_ms)) {
        return std::unexpected(*error);
    }
    std::expected<StreamReport, CheckError> report = run->finish(deadline, cancel, timeout_ms);
    if (!report) {
        return std::unexpected(std::move(report.error()));
    }
    report->index = index;
    StreamVerdict verdict = judge_stream(*report, expect);
    return StreamCheck{std::move(*report), std::move(verdict)};
}

}  // namespace

PrestartedStreamCheck::PrestartedStreamCheck(QString ffprobe_path, StreamExpectations expect,
                                             std::shared_ptr<const CancelFlag> cancel,
                                             std::function<void(StreamCheckResult)> done,
                                             int timeout_ms)
    : shared_(std::make_shared<Shared>()) {
    try {
        // Detached, like the encode: closing the window never waits for it.
        std::thread([ffprobe_path = std::move(ffprobe_path), expect, cancel = std::move(cancel),
                     done, timeout_ms, shared = shared_] {
            done(run_prestarted(ffprobe_path, expect, cancel.get(), timeout_ms, *shared));
        }).detach();
    } catch (const std::system_error& e) {
        done(std::unexpected(
            failed(u"Pemeriksaan tidak bisa dimulai: %1"_s.arg(QString::fromLocal8Bit(e.what())))));
    }
}

PrestartedStreamCheck::~PrestartedStreamCheck() {
    abandon();
}

void PrestartedStreamCheck::file_ready(const QString& path) {
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->step != Shared::Step::Waiting) {
            return;
        }
        shared_->step = Shared::Step::FileReady;
        shared_->path = path;
    }
    shared_->wake.notify_all();
}

void PrestartedStreamCheck::abandon() {
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->step != Shared::Step::Waiting) {
            return;
        }
        shared_->step = Shared::Step::Abandoned;
    }
    shared_->wake.notify_all();
}

QString check_failed_text(const CheckError& error) {
    if (error.kind == CheckError::Kind::Cancelled) {
        return {};
    }
    return u"\u26A0 Gagal memeriksa file: "_s + error.text;
}

}  // namespace steadix
