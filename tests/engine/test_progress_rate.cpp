// Speed and time left beside the percentage.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "progress_rate.h"

using namespace Qt::StringLiterals;

namespace steadix {
namespace {

TEST(ProgressRate, FromPositionElapsedAndDuration) {
    // NaN and infinity check that a non-finite position, elapsed time or duration gives no rate
    // rather than a nonsense figure.
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        double position;
        double elapsed;
        double duration;
        std::optional<ProgressRate> rate;
    };
    // Speed is position over elapsed, and time left is what remains of the duration at that speed:
    // 20 s done in 10 s is 2.0x, and (120 − 20) / 2 = 50 s. No rate is given before 2 s of wall
    // time, below 1 % of the duration done, or at a speed under 0.05x (1/25 = 0.04). Running past
    // the end clamps the time left to 0.
    const Case cases[] = {
        {"twice real time", 20.0, 10.0, 120.0, ProgressRate{2.0, 50.0}},
        {"slower than real time", 5.0, 10.0, 60.0, ProgressRate{0.5, 110.0}},
        {"just enough wall time", 4.0, 2.0, 10.0, ProgressRate{2.0, 3.0}},
        {"at the end", 60.0, 20.0, 60.0, ProgressRate{3.0, 0.0}},
        {"past the end (the log runs over the probe's duration)", 61.0, 20.0, 60.0,
         ProgressRate{3.05, 0.0}},
        {"too early", 4.0, 1.99, 10.0, std::nullopt},
        {"nothing encoded yet", 0.0, 5.0, 10.0, std::nullopt},
        {"under one per cent of an hour", 30.0, 5.0, 3600.0, std::nullopt},
        {"one per cent of an hour", 36.0, 5.0, 3600.0, ProgressRate{7.2, 495.0}},
        {"a speed that would read 0.0x", 1.0, 25.0, 60.0, std::nullopt},
        {"the slowest speed shown", 1.0, 20.0, 60.0, ProgressRate{0.05, 1180.0}},
        {"negative position", -1.0, 5.0, 10.0, std::nullopt},
        {"no duration", 4.0, 5.0, 0.0, std::nullopt},
        {"NaN position", nan, 5.0, 10.0, std::nullopt},
        {"infinite elapsed", 4.0, inf, 10.0, std::nullopt},
        {"NaN duration", 4.0, 5.0, nan, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<ProgressRate> rate = progress_rate(c.position, c.elapsed, c.duration);
        // ASSERT rather than EXPECT, so a mismatch stops the case before `c.rate` is dereferenced
        // when it is empty.
        ASSERT_EQ(rate.has_value(), c.rate.has_value());
        if (rate) {
            EXPECT_DOUBLE_EQ(rate->speed, c.rate->speed);
            EXPECT_DOUBLE_EQ(rate->seconds_left, c.rate->seconds_left);
        }
    }
}

// A burst of fast frames right after a slow stretch moves the figure a little, not all the
// way: the cumulative average does not jump with each status line.
TEST(ProgressRate, ASuddenBurstMovesTheFigureLittle) {
    const auto slow = progress_rate(20.0, 20.0, 100.0);   // 1.0x for 20 s
    // The speed is cumulative, so 25 / 21 ≈ 1.19x: five seconds of output in one second of wall
    // time barely moves a 20-second average.
    const auto burst = progress_rate(25.0, 21.0, 100.0);  // 5 s of output in the next second
    ASSERT_TRUE(slow && burst);
    EXPECT_DOUBLE_EQ(slow->speed, 1.0);
    EXPECT_NEAR(burst->speed, 25.0 / 21.0, 1e-12);
    EXPECT_LT(burst->speed, 1.2);
}

TEST(ProgressRate, TimeLeftText) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double seconds;
        const char* text;
    };
    // Seconds round up, so 0.2 reads 0:01 and 3599.4 reads 1:00:00. Hours appear only from 3600 s.
    // Negative and NaN values read 0:00, and huge values clamp to 999:59:59.
    const Case cases[] = {
        {0.0, "0:00"},       {0.2, "0:01"},       {42.0, "0:42"},       {41.01, "0:42"},
        {59.5, "1:00"},      {60.0, "1:00"},      {725.0, "12:05"},     {3599.0, "59:59"},
        {3599.4, "1:00:00"}, {3600.0, "1:00:00"}, {3723.0, "1:02:03"},  {36000.0, "10:00:00"},
        {-5.0, "0:00"},      {nan, "0:00"},       {1e300, "999:59:59"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(time_left_text(c.seconds).toStdString(), c.text);
    }
}

TEST(ProgressRate, RateAndLabelText) {
    struct Case {
        ProgressRate rate;
        QString text;
    };
    // Speeds below 10 show one decimal, and from 10 up a whole number: 9.94 gives 9.9, while 9.96
    // rounds to 10. A 0.04 speed is still formatted here even though progress_rate would not
    // produce it.
    const Case cases[] = {
        {{2.1, 42.0}, u"2.1\u00D7 \u00B7 sisa 0:42"_s},
        {{0.46, 3723.0}, u"0.5\u00D7 \u00B7 sisa 1:02:03"_s},
        {{0.04, 60.0}, u"0.0\u00D7 \u00B7 sisa 1:00"_s},
        {{9.94, 1.0}, u"9.9\u00D7 \u00B7 sisa 0:01"_s},
        {{9.96, 1.0}, u"10\u00D7 \u00B7 sisa 0:01"_s},
        {{23.4, 0.0}, u"23\u00D7 \u00B7 sisa 0:00"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(progress_rate_text(c.rate).toStdString(), c.text.toStdString());
    }
    EXPECT_EQ(with_progress_rate(u"73%"_s, ProgressRate{2.1, 42.0}).toStdString(),
              "73% \u00B7 2.1\u00D7 \u00B7 sisa 0:42");
    EXPECT_EQ(with_progress_rate(u"73%"_s, std::nullopt).toStdString(), "73%");
    // One second elapsed is under the 2 s minimum, so progress_rate gives no rate and the
    // percentage stands alone.
    EXPECT_EQ(with_progress_rate(u"5%"_s, progress_rate(5.0, 1.0, 100.0)).toStdString(), "5%");
}

}  // namespace
}  // namespace steadix
