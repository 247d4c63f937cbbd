#include "bitrate_plot.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <array>
#include <cmath>

#include "palette.h"

namespace steadix {

using namespace Qt::StringLiterals;

namespace {

// Room above the highest value, so the worst second never touches the frame.
constexpr double HEADROOM = 1.12;
// About this many labels on each axis.
constexpr int Y_TICKS = 4;
constexpr int X_TICKS = 5;

QString kbps_text(double kbps) {
    return QString::number(std::llround(kbps));
}

QString seconds_text(double seconds) {
    return QString::number(seconds, 'f', 1);
}

// "45 s" under a minute of video, else "1:30" or "1:02:03".
QString time_label(double seconds, double duration_s) {
    const auto whole = static_cast<long long>(std::llround(seconds));
    if (duration_s < 60.0) {
        return QString::number(whole) + u" s"_s;
    }
    const QString ss = QString::number(whole % 60).rightJustified(2, u'0');
    if (duration_s < 3600.0) {
        return QString::number(whole / 60) + u':' + ss;
    }
    const QString mm = QString::number(whole / 60 % 60).rightJustified(2, u'0');
    return QString::number(whole / 3600) + u':' + mm + u':' + ss;
}

// A step for the time axis that reads as a round time.
double time_step(double duration_s) {
    static constexpr std::array<double, 16> STEPS{1,   2,   5,   10,   15,   30,   60,   120,
                                                  300, 600, 900, 1200, 1800, 3600, 7200, 14400};
    const double wanted = duration_s / X_TICKS;
    for (const double step : STEPS) {
        if (step >= wanted) {
            return step;
        }
    }
    return nice_step(wanted);
}

QColor with_alpha(const char16_t* name, int alpha) {
    QColor c(colour(name));
    c.setAlpha(alpha);
    return c;
}

// What each mark means, in one line right-aligned in `row`; the items that do not fit are left
// out from the end.
void paint_legend(QPainter& painter, const QFontMetricsF& metrics, const QRectF& row) {
    enum class Mark { Target, Band, Worst, Keyframe };
    struct Item {
        Mark mark;
        QString label;
    };
    const Item items[] = {{Mark::Target, u"target"_s},
                          {Mark::Band, u"diterima"_s},
                          {Mark::Worst, u"terburuk"_s},
                          {Mark::Keyframe, u"keyframe"_s}};
    const double swatch = std::round(metrics.height() * 0.9);
    const double gap = std::round(metrics.height() * 0.3);
    double width = 0.0;
    std::size_t shown = 0;
    for (const Item& item : items) {
        const double more =
            (shown > 0 ? 2.0 * gap : 0.0) + swatch + gap + metrics.horizontalAdvance(item.label);
        if (width + more > row.width()) {
            break;
        }
        width += more;
        ++shown;
    }
    double x = row.right() - width;
    const double mid = row.center().y();
    for (std::size_t i = 0; i < shown; ++i) {
        const Item& item = items[i];
        const QRectF box(x, mid - swatch / 2.0, swatch, swatch);
        painter.save();
        switch (item.mark) {
            case Mark::Target:
                painter.setPen(QPen(QColor(colour(ACCENT)), 1.5, Qt::DashLine));
                painter.drawLine(QPointF(box.left(), mid), QPointF(box.right(), mid));
                break;
            case Mark::Band:
                painter.fillRect(box.adjusted(0, swatch / 4.0, 0, -swatch / 4.0),
                                 with_alpha(ACCENT, 48));
                break;
            case Mark::Worst:
                painter.fillRect(box.adjusted(swatch / 4.0, 0, -swatch / 4.0, 0),
                                 with_alpha(DANGER, 56));
                painter.setPen(Qt::NoPen);
                painter.setBrush(QColor(colour(DANGER)));
                painter.drawEllipse(box.center(), swatch / 5.0, swatch / 5.0);
                break;
            case Mark::Keyframe:
                painter.setPen(QPen(QColor(colour(TEXT)), 1.0));
                painter.drawLine(QPointF(box.center().x(), box.top() + swatch / 4.0),
                                 QPointF(box.center().x(), box.bottom() - swatch / 4.0));
                break;
        }
        painter.restore();
        x += swatch + gap;
        const double label_w = metrics.horizontalAdvance(item.label);
        painter.drawText(QRectF(x, row.top(), label_w + 1.0, row.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, item.label);
        x += label_w + 2.0 * gap;
    }
}

}  // namespace

double nice_step(double value) {
    if (!(value > 0.0) || !std::isfinite(value)) {
        return 1.0;
    }
    const double power = std::pow(10.0, std::floor(std::log10(value)));
    for (const double m : {1.0, 2.0, 2.5, 5.0, 10.0}) {
        // A hair of slack: 500 must stay 500, not become 1000 by rounding.
        if (m * power >= value * (1.0 - 1e-9)) {
            return m * power;
        }
    }
    return 10.0 * power;
}

BitratePlotPoints bitrate_plot_points(const StreamReport& report,
                                      const StreamExpectations& expect) {
    BitratePlotPoints points;
    const RateSeries& rate = *report.rate;
    const std::vector<double>& series = rate.kbps;
    double duration = report.video_duration_s;
    if (!(duration > 0.0)) {
        duration = static_cast<double>(series.size());
    }
    points.duration_s = duration;
    if (series.empty() || !(duration > 0.0)) {
        return points;
    }
    const double target = expect.bitrate_k;
    const BitrateBand band = bitrate_band(expect.bitrate_k, report.video_duration_s);
    double peak = std::max({target, band.high_kbps, report.max_window_kbps.value_or(0.0)});
    for (const double kbps : series) {
        peak = std::max(peak, kbps);
    }
    const double step = nice_step(peak * HEADROOM / Y_TICKS);
    points.top_kbps = std::ceil(peak * HEADROOM / step) * step;
    const double top = points.top_kbps;

    points.kbps.reserve(series.size());
    for (std::size_t i = 0; i < series.size(); ++i) {
        const double from = static_cast<double>(i);
        const double covered = std::clamp(duration - from, 0.0, 1.0);
        const double x = std::clamp((from + covered / 2.0) / duration, 0.0, 1.0);
        points.kbps.emplace_back(x, series[i] / top);
    }
    points.target_y = target / top;
    points.band_low_y = band.low_kbps / top;
    points.band_high_y = band.high_kbps / top;
    for (const double t : report.keyframe_times) {
        points.keyframe_x.push_back(std::clamp((t - rate.start_s) / duration, 0.0, 1.0));
    }
    if (rate.worst_start_s && report.max_window_kbps) {
        const double start = std::max(0.0, *rate.worst_start_s - rate.start_s);
        points.worst = BitratePlotPoints::Worst{
            std::clamp(start / duration, 0.0, 1.0), std::clamp((start + 1.0) / duration, 0.0, 1.0),
            *report.max_window_kbps / top, *report.max_window_kbps, start};
    }
    for (double kbps = 0.0; kbps <= top * (1.0 + 1e-9); kbps += step) {
        points.y_ticks.push_back({kbps / top, kbps_text(kbps)});
    }
    const double every = time_step(duration);
    for (double t = 0.0; t <= duration + 1e-9; t += every) {
        points.x_ticks.push_back({t / duration, time_label(t, duration)});
    }
    return points;
}

namespace {

QString keyframe_sentence(const StreamReport& report, const StreamExpectations& expect) {
    const double frame_s = 1.0 / (expect.fps > 0 ? expect.fps : 30);
    if (report.keyframe_times.empty()) {
        return u"Tidak ada keyframe."_s;
    }
    const auto spacing = report.keyframe_spacing(expect.keyframe_sec, frame_s);
    if (!spacing) {
        return u"Satu keyframe, di awal."_s;
    }
    const QString lo = seconds_text(spacing->first);
    const QString hi = seconds_text(spacing->second);
    return lo == hi ? u"Keyframe tiap %1 s."_s.arg(lo)
                    : u"Jarak keyframe %1\u2013%2 s."_s.arg(lo, hi);
}

QString duration_text(double seconds) {
    return seconds < 10.0 ? seconds_text(seconds) : QString::number(std::llround(seconds));
}

}  // namespace

QString bitrate_summary(const StreamReport& report, const StreamExpectations& expect) {
    const BitrateBand band = bitrate_band(expect.bitrate_k, report.video_duration_s);
    QString text =
        u"Bitrate video per detik selama %1 detik. Rata-rata %2 kbps, target %3 kbps, "
        u"diterima %4\u2013%5 kbps."_s.arg(
            duration_text(report.video_duration_s), kbps_text(report.avg_video_kbps),
            QString::number(expect.bitrate_k), kbps_text(band.low_kbps), kbps_text(band.high_kbps));
    if (const RateSeries& rate = *report.rate; rate.worst_start_s && report.max_window_kbps) {
        text += u" Detik terburuk mulai %1 s: %2 kbps."_s.arg(
            seconds_text(std::max(0.0, *rate.worst_start_s - rate.start_s)),
            kbps_text(*report.max_window_kbps));
    }
    return text + u' ' + keyframe_sentence(report, expect);
}

QStringList bitrate_figures(const StreamReport& report, const StreamExpectations& expect) {
    const BitrateBand band = bitrate_band(expect.bitrate_k, report.video_duration_s);
    QStringList lines;
    lines << u"Rata-rata %1 kbps \u00B7 target %2 kbps (diterima %3\u2013%4)"_s.arg(
        kbps_text(report.avg_video_kbps), QString::number(expect.bitrate_k),
        kbps_text(band.low_kbps), kbps_text(band.high_kbps));
    if (report.min_window_kbps && report.max_window_kbps) {
        lines << u"Per detik %1\u2013%2 kbps \u00B7 batas puncak %3 kbps"_s.arg(
            kbps_text(*report.min_window_kbps), kbps_text(*report.max_window_kbps),
            kbps_text(expect.bitrate_k * PEAK_WINDOW_FACTOR));
    }
    QString frames = keyframe_sentence(report, expect);
    frames.chop(1);  // the full stop: a figure, not a sentence, on this line
    const double fps = report.frame_rate_value();
    if (fps > 0.0) {
        frames += u" \u00B7 %1 fps"_s.arg(std::abs(fps - std::round(fps)) < 0.005
                                              ? QString::number(std::llround(fps))
                                              : QString::number(fps, 'f', 2));
    }
    lines << frames;
    return lines;
}

void paint_bitrate_plot(QPainter& painter, const QRectF& area, const BitratePlotPoints& points,
                        int font_px) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(area, QColor(colour(BG)));
    QFont font = ui_font(9);
    font.setPixelSize(std::max(8, font_px));
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    const double line_h = metrics.height();

    if (points.empty()) {
        painter.setPen(QColor(colour(TEXT_DIM)));
        painter.drawText(area, Qt::AlignCenter, u"Tidak ada data bitrate"_s);
        painter.restore();
        return;
    }

    // Room for the labels, measured in the font, so every scale keeps them apart.
    double label_w = metrics.horizontalAdvance(u"kbps"_s);
    for (const PlotTick& tick : points.y_ticks) {
        label_w = std::max(label_w, metrics.horizontalAdvance(tick.label));
    }
    const double tick_len = std::round(line_h * 0.4);
    const QRectF plot(area.left() + label_w + 10.0, area.top() + line_h + 4.0,
                      area.width() - label_w - 10.0 - metrics.horizontalAdvance(u"00"_s),
                      area.height() - 2.0 * line_h - tick_len - 10.0);
    if (plot.width() <= 4.0 || plot.height() <= 4.0) {
        painter.restore();
        return;
    }
    const auto px = [&](double x) { return plot.left() + x * plot.width(); };
    const auto py = [&](double y) { return plot.bottom() - y * plot.height(); };

    // The band the verdict accepts, behind everything.
    painter.fillRect(QRectF(QPointF(plot.left(), py(points.band_high_y)),
                            QPointF(plot.right(), py(points.band_low_y))),
                     with_alpha(ACCENT, 48));
    // The worst second, as a column.
    if (points.worst) {
        painter.fillRect(QRectF(QPointF(px(points.worst->x0), plot.top()),
                                QPointF(std::max(px(points.worst->x1), px(points.worst->x0) + 2.0),
                                        plot.bottom())),
                         with_alpha(DANGER, 56));
    }
    // Grid and the rate labels.
    painter.setPen(QPen(QColor(colour(PANEL_LINE)), 1.0));
    for (const PlotTick& tick : points.y_ticks) {
        painter.drawLine(QPointF(plot.left(), py(tick.at)), QPointF(plot.right(), py(tick.at)));
    }
    painter.setPen(QColor(colour(TEXT_DIM)));
    for (const PlotTick& tick : points.y_ticks) {
        const QRectF box(area.left(), py(tick.at) - line_h / 2.0, label_w + 4.0, line_h);
        painter.drawText(box, Qt::AlignRight | Qt::AlignVCenter, tick.label);
    }
    // The unit just right of the rate axis, above the plot, clear of the top label.
    const double unit_w = metrics.horizontalAdvance(u"kbps"_s);
    painter.drawText(QRectF(plot.left() + 4.0, area.top(), unit_w + 4.0, line_h),
                     Qt::AlignLeft | Qt::AlignVCenter, u"kbps"_s);
    paint_legend(painter, metrics,
                 QRectF(plot.left() + unit_w + 16.0, area.top(),
                        plot.right() - plot.left() - unit_w - 16.0, line_h));
    // The time axis: the labels, and the keyframes as ticks just under the plot.
    for (const PlotTick& tick : points.x_ticks) {
        const double w = metrics.horizontalAdvance(tick.label) + 4.0;
        const double x = std::clamp(px(tick.at) - w / 2.0, area.left(), area.right() - w);
        painter.drawText(QRectF(x, plot.bottom() + tick_len + 3.0, w, line_h), Qt::AlignCenter,
                         tick.label);
    }
    painter.setPen(QPen(QColor(colour(TEXT)), 1.0));
    for (const double x : points.keyframe_x) {
        painter.drawLine(QPointF(px(x), plot.bottom() + 1.0),
                         QPointF(px(x), plot.bottom() + tick_len));
    }
    // The target.
    painter.setPen(QPen(QColor(colour(ACCENT)), 1.5, Qt::DashLine));
    painter.drawLine(QPointF(plot.left(), py(points.target_y)),
                     QPointF(plot.right(), py(points.target_y)));
    // The rate, second by second.
    QPainterPath path;
    for (std::size_t i = 0; i < points.kbps.size(); ++i) {
        const QPointF at(px(points.kbps[i].x()), py(points.kbps[i].y()));
        if (i == 0) {
            path.moveTo(at);
        } else {
            path.lineTo(at);
        }
    }
    painter.setPen(QPen(QColor(colour(SKY)), 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    if (points.kbps.size() == 1) {
        painter.drawPoint(path.currentPosition());
    } else {
        painter.drawPath(path);
    }
    if (points.worst) {
        const double r = std::max(3.0, line_h * 0.25);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(colour(DANGER)));
        painter.drawEllipse(
            QPointF(px((points.worst->x0 + points.worst->x1) / 2.0), py(points.worst->y)), r, r);
    }
    painter.setPen(QPen(QColor(colour(PANEL_LINE)), 1.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawLine(plot.bottomLeft(), plot.bottomRight());
    painter.restore();
}

BitratePlot::BitratePlot(QWidget* parent) : QWidget(parent) {
    setObjectName(u"bitrate_plot"_s);
    setMinimumSize(MIN_W, MIN_H);
    setAccessibleName(u"Grafik bitrate per detik"_s);
    // Reachable with Tab, so a screen reader reads its description.
    setFocusPolicy(Qt::TabFocus);
}

void BitratePlot::set_points(BitratePlotPoints points) {
    points_ = std::move(points);
    update();
}

QSize BitratePlot::sizeHint() const {
    return {MIN_W, MIN_H};
}

QImage BitratePlot::render_image(double scale) const {
    const QSize logical = size().isEmpty() ? sizeHint() : size();
    QImage image((QSizeF(logical) * scale).toSize(), QImage::Format_RGB32);
    image.setDevicePixelRatio(scale);
    image.fill(QColor(colour(BG)));
    QPainter painter(&image);
    paint_bitrate_plot(painter, QRectF(QPointF(0, 0), QSizeF(logical)), points_,
                       ui_font(9).pixelSize());
    return image;
}

void BitratePlot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint_bitrate_plot(painter, QRectF(rect()), points_, ui_font(9).pixelSize());
    if (hasFocus()) {
        painter.setPen(QPen(QColor(colour(ACCENT)), 2.0));
        painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
}

}  // namespace steadix
