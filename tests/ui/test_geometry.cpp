// The window's pure arithmetic: where it goes and how big it is in physical pixels.
#include <gtest/gtest.h>

#include "geometry.h"

using namespace steadix;

namespace {
// A title bar and borders as Windows draws them at 100 % and at 150 %.
const QMargins FRAME_100(8, 31, 8, 8);
const QMargins FRAME_150(12, 46, 12, 12);
}  // namespace

TEST(WindowPosition, CentresThePhysicalSizeAndNeverGoesNegative) {
    struct Case {
        QSize screen;
        double factor;
        QSize physical;
        QPoint position;
    };
    const Case cases[] = {
        {{1920, 1080}, 1.0, {420, 520}, {750, 280}}, {{1920, 1080}, 1.5, {630, 780}, {645, 150}},
        {{1366, 768}, 1.5, {630, 780}, {368, 0}},    {{400, 300}, 1.0, {420, 520}, {0, 0}},
        {{1921, 1081}, 1.0, {420, 520}, {750, 280}},  // odd free space rounds down
    };
    for (const Case& c : cases) {
        EXPECT_EQ(physical_size(QSize(420, 520), c.factor), c.physical) << c.factor;
        EXPECT_EQ(window_position(QRect(QPoint(0, 0), c.screen), c.factor, QMargins()), c.position)
            << c.screen.width() << "x" << c.screen.height() << " at " << c.factor;
    }
}

TEST(WindowPosition, CentresTheFrameInTheAvailableAreaAndStartsAtItsTopWhenTooBig) {
    struct Case {
        const char* what;
        QRect available;
        double factor;
        QMargins frame;
        QPoint frame_corner;
    };
    const Case cases[] = {
        // 436 x 559 framed in 1920 x 1040 above a 40 px task bar.
        {"big screen", {0, 0, 1920, 1040}, 1.0, FRAME_100, {742, 240}},
        // 654 x 838 framed: taller than the 720 px left by a 48 px task bar, so at the top.
        {"1366x768 at 150 %, task bar below", {0, 0, 1366, 720}, 1.5, FRAME_150, {356, 0}},
        {"1366x768 at 150 %, task bar above", {0, 48, 1366, 720}, 1.5, FRAME_150, {356, 48}},
        {"1366x768 at 150 %, task bar left", {62, 0, 1304, 768}, 1.5, FRAME_150, {387, 0}},
        // 545 x 699 framed at 125 %, on a screen right of and above the main one.
        {"secondary screen, right", {1920, -200, 2560, 1400}, 1.25, {10, 39, 10, 10}, {2927, 150}},
        {"secondary screen, left", {-1280, 0, 1280, 984}, 1.0, FRAME_100, {-858, 212}},
        {"wider and taller than the area", {100, 50, 400, 300}, 1.0, FRAME_100, {100, 50}},
        {"wider only", {0, 0, 430, 1040}, 1.0, FRAME_100, {0, 240}},
        // 436 x 559 in exactly that much room, and a pixel short of it.
        {"exactly fits", {0, 0, 436, 559}, 1.0, FRAME_100, {0, 0}},
        {"one short", {10, 20, 435, 558}, 1.0, FRAME_100, {10, 20}},
    };
    for (const Case& c : cases) {
        const QPoint corner = window_position(c.available, c.factor, c.frame);
        EXPECT_EQ(corner, c.frame_corner) << c.what;
        EXPECT_GE(corner.x(), c.available.left()) << c.what;
        EXPECT_GE(corner.y(), c.available.top()) << c.what;
        // Wherever it fits, the whole frame lies inside the area.
        const QRect frame(corner, physical_size(QSize(420, 520), c.factor).grownBy(c.frame));
        if (frame.width() <= c.available.width() && frame.height() <= c.available.height()) {
            EXPECT_TRUE(c.available.contains(frame)) << c.what;
        }
    }
}

TEST(WindowPosition, PhysicalSizeRoundsHalvesToEven) {
    EXPECT_EQ(physical_size(QSize(367, 431), 1.5), QSize(550, 646));  // 550.5 and 646.5
    EXPECT_EQ(physical_size(QSize(421, 523), 1.5), QSize(632, 784));  // 631.5 and 784.5
    EXPECT_EQ(physical_size(QSize(420, 520), 1.25), QSize(525, 650));
}

TEST(WindowPosition, ScreenPointsConvertAroundTheScreensCorner) {
    struct Case {
        QPoint origin;
        double factor;
        QPoint logical;
        QPoint physical;
    };
    const Case cases[] = {
        {{0, 0}, 1.0, {742, 240}, {742, 240}},
        {{0, 0}, 1.5, {244, 32}, {366, 48}},
        {{1920, 0}, 1.5, {2164, 100}, {2286, 150}},  // only the part within the screen scales
        {{-1280, -200}, 1.25, {-1000, 0}, {-930, 50}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(to_physical(c.logical, c.origin, c.factor), c.physical) << c.factor;
        EXPECT_EQ(to_logical(c.physical, c.origin, c.factor), c.logical) << c.factor;
    }
}

TEST(WindowPosition, ALogicalCornerNeverLandsAboveOrLeftOfThePhysicalOne) {
    // Where no logical point is exact, the one chosen is the first that Qt's rounding puts at or
    // past the physical point.
    for (const double factor : {1.0, 1.25, 1.5, 1.75, 2.0, 2.25}) {
        for (const QPoint origin : {QPoint(0, 0), QPoint(1920, 0), QPoint(-1366, -768)}) {
            for (int offset = 0; offset < 400; ++offset) {
                const QPoint wanted = origin + QPoint(offset, 2 * offset);
                const QPoint logical = to_logical(wanted, origin, factor);
                const QPoint placed = to_physical(logical, origin, factor);
                ASSERT_GE(placed.x(), wanted.x()) << factor << " " << offset;
                ASSERT_GE(placed.y(), wanted.y()) << factor << " " << offset;
                // One logical unit less would land before the point.
                const QPoint before = to_physical(logical - QPoint(1, 1), origin, factor);
                ASSERT_LT(before.x(), wanted.x()) << factor << " " << offset;
                ASSERT_LT(before.y(), wanted.y()) << factor << " " << offset;
            }
        }
    }
}
