#include "stream_verdict.h"

#include <QStringList>
#include <cmath>

#include "ffmpeg_engine.h"

using namespace Qt::StringLiterals;

namespace steadix {

namespace {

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

QString or_unknown(const QString& tag) {
    return tag.isEmpty() ? u"unknown"_s : tag;
}

// As ffmpeg writes a stream's colour: "tv, bt709" when the three agree, else
// "tv, matrix/primaries/transfer"; "tanpa tag" when nothing is tagged at all.
QString colour_text(const StreamReport& r) {
    const QString space = or_unknown(r.color_space);
    const QString primaries = or_unknown(r.color_primaries);
    const QString transfer = or_unknown(r.color_transfer);
    const QString range = or_unknown(r.color_range);
    const QString unknown = u"unknown"_s;
    if (space == unknown && primaries == unknown && transfer == unknown && range == unknown) {
        return u"tanpa tag"_s;
    }
    const QString triple = space == primaries && space == transfer
                               ? space
                               : space + u'/' + primaries + u'/' + transfer;
    return range + u", "_s + triple;
}

bool colour_is_bt709(const StreamReport& r) {
    const QLatin1StringView tag(STREAM_COLOR_TAG);
    return r.color_primaries == tag && r.color_transfer == tag && r.color_space == tag &&
           r.color_range == QLatin1StringView(STREAM_COLOR_RANGE);
}

// ffprobe prints "1:1" for the square pixels x264 declares; "N/A", "0:1" or nothing means
// the file does not say, and then players guess.
bool pixels_square(const QString& sar) {
    const qsizetype colon = sar.indexOf(u':');
    if (colon <= 0) {
        return false;
    }
    bool ok_num = false;
    bool ok_den = false;
    const qint64 num = QStringView(sar).first(colon).toLongLong(&ok_num);
    const qint64 den = QStringView(sar).sliced(colon + 1).toLongLong(&ok_den);
    return ok_num && ok_den && num > 0 && num == den;
}

bool interlaced(const QString& field_order) {
    return !field_order.isEmpty() && field_order != u"progressive"_s && field_order != u"unknown"_s;
}

}  // namespace

StreamExpectations StreamExpectations::for_preset(const Preset& preset, double keyframe_sec,
                                                  bool audio) {
    return {preset.width, preset.height, preset.fps, preset.bitrate_k, keyframe_sec, audio};
}

BitrateBand bitrate_band(int bitrate_k, double duration_s) {
    const double target = bitrate_k;
    BitrateBand band{target * (1.0 - BITRATE_TOLERANCE), target * (1.0 + BITRATE_TOLERANCE)};
    if (duration_s > 0.0) {
        band.high_kbps += target * RATE_BUFFER_S / duration_s;
    }
    return band;
}

StreamVerdict judge_stream(const StreamReport& report, const StreamExpectations& expect) {
    StreamVerdict verdict;
    const auto add = [&](StreamProblem problem, const char16_t* code, QString text) {
        verdict.issues.push_back({problem, std::move(text), QString::fromUtf16(code)});
    };
    const int fps = expect.fps > 0 ? expect.fps : 30;
    const double frame_s = 1.0 / fps;
    const double target = expect.bitrate_k;

    if (!report.has_video || report.video_packets == 0) {
        add(StreamProblem::NoVideo, u"no_video", u"Tidak ada video"_s);
    } else {
        if (report.video_codec != u"h264"_s) {
            add(StreamProblem::Codec, u"codec",
                u"Video bukan H.264 (%1)"_s.arg(report.video_codec));
        }
        if (report.width != expect.width || report.height != expect.height) {
            add(StreamProblem::Size, u"size",
                u"Ukuran %1\u00D7%2, bukan %3\u00D7%4"_s.arg(report.width)
                    .arg(report.height)
                    .arg(expect.width)
                    .arg(expect.height));
        }
        const auto [num, den] = parse_rational(report.frame_rate);
        const bool rate_ok = den > 0 && num == static_cast<qint64>(fps) * den;
        if (!rate_ok) {
            add(StreamProblem::FrameRate, u"frame_rate",
                u"Frame rate %1 fps, bukan %2 fps"_s.arg(fps_text(report.frame_rate_value()),
                                                         fps_text(fps)));
        }
        // With the wrong rate already said, only unevenness is news.
        if (!report.frames_evenly_spaced(rate_ok ? frame_s : report.min_frame_step_s)) {
            add(StreamProblem::FrameSpacing, u"frame_spacing",
                u"FPS tidak konstan: jarak frame %1\u2013%2 ms"_s.arg(
                    QString::number(std::llround(report.min_frame_step_s * 1000.0)),
                    QString::number(std::llround(report.max_frame_step_s * 1000.0))));
        }
        if (!report.keyframes_every(expect.keyframe_sec, frame_s)) {
            const auto spacing = report.keyframe_spacing(expect.keyframe_sec, frame_s);
            if (report.keyframe_times.empty()) {
                add(StreamProblem::Keyframes, u"keyframes_none", u"Tidak ada KF"_s);
            } else if (!report.first_frame_is_keyframe) {
                add(StreamProblem::Keyframes, u"keyframes_first_frame",
                    u"Frame pertama bukan KF"_s);
            } else if (spacing && spacing->second - spacing->first <= frame_s + TIME_EPS_S) {
                add(StreamProblem::Keyframes, u"keyframes_spacing",
                    u"KF tiap %1 s, bukan %2 s"_s.arg(seconds_text(spacing->first),
                                                      QString::number(expect.keyframe_sec)));
            } else if (spacing) {
                add(StreamProblem::Keyframes, u"keyframes_irregular",
                    u"KF tidak teratur: %1\u2013%2 s"_s.arg(seconds_text(spacing->first),
                                                            seconds_text(spacing->second)));
            }
        }
        const BitrateBand band = bitrate_band(expect.bitrate_k, report.video_duration_s);
        if (report.avg_video_kbps < band.low_kbps || report.avg_video_kbps > band.high_kbps) {
            add(StreamProblem::BitRate, u"bit_rate",
                u"Bitrate rata-rata %1 kbps, target %2 kbps"_s.arg(
                    kbps_text(report.avg_video_kbps), QString::number(expect.bitrate_k)));
        }
        if (report.max_window_kbps && *report.max_window_kbps > target * PEAK_WINDOW_FACTOR) {
            add(StreamProblem::BitRatePeak, u"bit_rate_peak",
                u"Puncak bitrate %1 kbps dalam 1 s, batas %2 kbps"_s.arg(
                    kbps_text(*report.max_window_kbps), kbps_text(target * PEAK_WINDOW_FACTOR)));
        }
        if (!colour_is_bt709(report)) {
            add(StreamProblem::Colour, u"colour",
                u"Warna bukan BT.709 (%1)"_s.arg(colour_text(report)));
        }
        if (!pixels_square(report.sample_aspect_ratio)) {
            add(StreamProblem::PixelAspect, u"pixel_aspect",
                u"Piksel tidak persegi (SAR %1)"_s.arg(
                    report.sample_aspect_ratio.isEmpty() ? u"N/A"_s : report.sample_aspect_ratio));
        }
        if (interlaced(report.field_order)) {
            add(StreamProblem::Interlaced, u"interlaced",
                u"Video interlaced (%1)"_s.arg(report.field_order));
        }
    }
    if (expect.audio) {
        if (!report.has_audio) {
            add(StreamProblem::Audio, u"audio_missing", u"Audio tidak ada"_s);
        } else if (report.audio_codec != u"aac"_s || report.sample_rate != STREAM_AUDIO_RATE ||
                   report.channels != STREAM_AUDIO_CHANNELS) {
            add(StreamProblem::Audio, u"audio_format",
                u"Audio bukan AAC 44.1 kHz stereo: %1 %2 %3"_s.arg(
                    report.audio_codec, sample_rate_text(report.sample_rate),
                    channels_text(report.channels)));
        }
    }
    // Whatever was asked for: audio that is there but inaudible is what the viewer hears.
    if (report.has_audio && report.audio_peak_db && *report.audio_peak_db < SILENT_PEAK_DB) {
        add(StreamProblem::Silence, u"silence", u"Audio senyap"_s);
    }
    if (report.index == IndexPlace::Back) {
        add(StreamProblem::Index, u"index_at_end", u"Indeks MP4 (moov) tidak di depan"_s);
    } else if (report.index == IndexPlace::Unknown) {
        add(StreamProblem::Index, u"index_missing", u"Indeks MP4 (moov) tidak ditemukan"_s);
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

}  // namespace steadix
