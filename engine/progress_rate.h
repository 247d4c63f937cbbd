#pragma once

// The encode's speed and time left, shown beside the percentage: "73% · 2.1× · sisa 0:42".
//
// Pure arithmetic for the window to apply on the UI thread at each progress message:
//
//     const double elapsed = (clock_now - export_started) in seconds;   // the injected clock
//     const auto rate = progress_rate(fraction * probe.duration, elapsed, probe.duration);
//     percent_label->setText(with_progress_rate(u"73%"_s, rate));

#include <QString>
#include <optional>

namespace steadix {

// Below this much wall time the first second of ffmpeg's start-up dominates and the figure
// would swing; the window shows the bare percentage until then.
inline constexpr double MIN_RATE_ELAPSED_S = 2.0;

// Before one per cent is done the position is ffmpeg's start-up and the first frames' look-ahead,
// not the encode's pace; a figure then reads like "0% · 0.0× · sisa 7:03" and means nothing.
inline constexpr double MIN_RATE_FRACTION = 0.01;
// A speed that would read "0.0×" says nothing either.
inline constexpr double MIN_SHOWN_SPEED = 0.05;

struct ProgressRate {
    double speed = 0.0;         // seconds of output per second of wall time
    double seconds_left = 0.0;  // at that speed
};

// The speed is the cumulative average position / elapsed, not the last interval's: every new
// sample moves it by a share that shrinks as the encode goes on, so it settles instead of
// jumping with each status line, and it needs no remembered history, so it stays a pure
// function the window can call with whatever the clock says. Nothing before
// MIN_RATE_ELAPSED_S, before MIN_RATE_FRACTION of the duration, below MIN_SHOWN_SPEED, or
// without a duration.
std::optional<ProgressRate> progress_rate(double position_s, double elapsed_s, double duration_s);

// "0:42", "12:05", "1:02:03": m:ss below an hour, h:mm:ss from one; whole seconds rounded up,
// so it never says 0:00 while the encode still runs.
QString time_left_text(double seconds);

// "2.1× · sisa 0:42"; the speed with one decimal below 10×, whole above.
QString progress_rate_text(const ProgressRate& rate);

// The percentage text followed by " · " and the rate when there is one, else unchanged.
QString with_progress_rate(const QString& percent_text, const std::optional<ProgressRate>& rate);

}  // namespace steadix
