#include "stream_report.h"

#include <QDir>
#include <QFile>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace steadix {

namespace {

// Printed times are rounded to the microsecond, so a packet exactly one second after another
// may print a hair early; this keeps it out of the earlier one's window.
constexpr double WINDOW_EDGE_S = 1e-4;
// A real MP4 has a handful of top-level boxes; a file of tiny ones is not worth walking.
constexpr int MAX_TOP_LEVEL_BOXES = 4096;
// The per-second series stops here: two days of video, or a broken time stamp far in the
// future that must not make us allocate for it.
constexpr double MAX_SERIES_S = 48.0 * 3600.0;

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

}  // namespace

std::pair<qint64, qint64> parse_rational(const QString& text) {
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

// ---- The report -------------------------------------------------------------------------------

double StreamReport::frame_rate_value() const {
    const auto [num, den] = parse_rational(frame_rate);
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
            u"sample_rate,channels,color_primaries,color_transfer,color_space,color_range,"
            u"sample_aspect_ratio,field_order"_s,
            u"-of"_s,
            u"compact=p=1:nk=0"_s,
            QDir::toNativeSeparators(file)};
}

QString audio_level_filter() {
    // Only the overall peak, the one figure we read; astats takes the decoder's own sample
    // format, so a whisper is measured as it is.
    return u"astats=measure_perchannel=none:measure_overall=Peak_level"_s;
}

std::optional<double> audio_peak_db(QStringView line) {
    // "[Parsed_astats_0 @ 0x55638bc39f40] Peak level dB: -14.562707": the filter's own line,
    // never a quote of it in the description of a file.
    static constexpr QStringView FILTER = u"[Parsed_astats_";
    static constexpr QStringView KEY = u"] Peak level dB:";
    if (!line.startsWith(FILTER)) {
        return std::nullopt;
    }
    const qsizetype at = line.indexOf(KEY);
    if (at < 0) {
        return std::nullopt;
    }
    QStringView value = line.sliced(at + KEY.size()).trimmed();
    if (value == u"-inf") {
        return -std::numeric_limits<double>::infinity();
    }
    bool ok = false;
    const double level = value.toDouble(&ok);
    if (!ok || !std::isfinite(level)) {
        return std::nullopt;
    }
    return level;
}

std::optional<double> audio_peak_db_in_log(QByteArrayView log) {
    std::optional<double> peak;
    const QString text = QString::fromUtf8(log);
    for (const QStringView line : QStringView(text).tokenize(u'\n')) {
        const QStringView bare = line.endsWith(u'\r') ? line.chopped(1) : line;
        if (const std::optional<double> level = audio_peak_db(bare);
            level && (!peak || *level > *peak)) {
            peak = level;
        }
    }
    return peak;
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
        rate_.start_s = *decode;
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
    // A packet decoded before the first one (time stamps going back) counts in the first second.
    const double offset = std::max(0.0, *decode - first_dts_ + WINDOW_EDGE_S);
    if (offset < MAX_SERIES_S) {
        const auto second = static_cast<std::size_t>(offset);
        if (second >= second_bytes_.size()) {
            second_bytes_.resize(second + 1, 0);
        }
        second_bytes_[second] += size;
    }
}

void StreamReportParser::close_windows(double until) {
    // Every window starting at a packet no later than one second before `until` is complete:
    // nothing decoded later can fall into it. The queue then holds exactly its packets.
    while (!window_.empty() && until >= window_.front().first + 1.0 - WINDOW_EDGE_S) {
        const double kbps = static_cast<double>(window_bytes_) * 8.0 / 1000.0;
        StreamReport& r = report_;
        r.min_window_kbps = r.min_window_kbps ? std::min(*r.min_window_kbps, kbps) : kbps;
        if (!r.max_window_kbps || kbps > *r.max_window_kbps) {
            r.max_window_kbps = kbps;
            rate_.worst_start_s = window_.front().first;
        }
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
    QByteArrayView primaries;
    QByteArrayView transfer;
    QByteArrayView space;
    QByteArrayView range;
    QByteArrayView sar;
    QByteArrayView field_order;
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
        } else if (k == "color_primaries") {
            primaries = v;
        } else if (k == "color_transfer") {
            transfer = v;
        } else if (k == "color_space") {
            space = v;
        } else if (k == "color_range") {
            range = v;
        } else if (k == "sample_aspect_ratio") {
            sar = v;
        } else if (k == "field_order") {
            field_order = v;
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
        r.color_primaries = QString::fromUtf8(primaries);
        r.color_transfer = QString::fromUtf8(transfer);
        r.color_space = QString::fromUtf8(space);
        r.color_range = QString::fromUtf8(range);
        r.sample_aspect_ratio = QString::fromUtf8(sar);
        r.field_order = QString::fromUtf8(field_order);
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
        std::vector<double>& kbps = rate_.kbps;
        kbps.reserve(second_bytes_.size());
        for (const qint64 bytes : second_bytes_) {
            kbps.push_back(static_cast<double>(bytes) * 8.0 / 1000.0);
        }
        const double last_length = r.video_duration_s - static_cast<double>(kbps.size() - 1);
        if (last_length > TIME_EPS_S && last_length < 1.0) {
            kbps.back() /= last_length;
        }
        r.rate = SharedRateSeries(std::move(rate_));
    }
    second_bytes_.clear();
    rate_ = {};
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

}  // namespace steadix
