#include "progress_rate.h"

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace steadix {

std::optional<ProgressRate> progress_rate(double position_s, double elapsed_s, double duration_s) {
    if (!std::isfinite(position_s) || !std::isfinite(elapsed_s) || !std::isfinite(duration_s) ||
        elapsed_s < MIN_RATE_ELAPSED_S || position_s <= 0.0 || duration_s <= 0.0 ||
        position_s < duration_s * MIN_RATE_FRACTION) {
        return std::nullopt;
    }
    const double speed = position_s / elapsed_s;
    if (speed < MIN_SHOWN_SPEED) {
        return std::nullopt;
    }
    const double left = std::max(0.0, duration_s - position_s) / speed;
    return ProgressRate{speed, left};
}

QString time_left_text(double seconds) {
    // Capped so an absurd figure cannot overflow; 999 hours still reads as "too long".
    const qint64 total = std::isfinite(seconds)
                             ? static_cast<qint64>(std::ceil(std::clamp(seconds, 0.0, 3599999.0)))
                             : 0;
    const qint64 h = total / 3600;
    const qint64 m = total / 60 % 60;
    const qint64 s = total % 60;
    const QString ss = QString::number(s).rightJustified(2, u'0');
    if (h > 0) {
        return u"%1:%2:%3"_s.arg(QString::number(h), QString::number(m).rightJustified(2, u'0'),
                                 ss);
    }
    return u"%1:%2"_s.arg(QString::number(m), ss);
}

QString progress_rate_text(const ProgressRate& rate) {
    const QString speed = rate.speed < 9.95 ? QString::number(rate.speed, 'f', 1)
                                            : QString::number(std::llround(rate.speed));
    return u"%1\u00D7 \u00B7 sisa %2"_s.arg(speed, time_left_text(rate.seconds_left));
}

QString with_progress_rate(const QString& percent_text, const std::optional<ProgressRate>& rate) {
    if (!rate) {
        return percent_text;
    }
    return percent_text + u" \u00B7 "_s + progress_rate_text(*rate);
}

}  // namespace steadix
