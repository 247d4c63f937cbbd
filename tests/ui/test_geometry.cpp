// The window's pure arithmetic: where it goes and how big it is in physical pixels.
#include <gtest/gtest.h>

#include "geometry.h"

using namespace steadix;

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
        EXPECT_EQ(window_position(c.screen, c.factor), c.position)
            << c.screen.width() << "x" << c.screen.height() << " at " << c.factor;
    }
}

TEST(WindowPosition, PhysicalSizeRoundsHalvesToEven) {
    EXPECT_EQ(physical_size(QSize(367, 431), 1.5), QSize(550, 646));  // 550.5 and 646.5
    EXPECT_EQ(physical_size(QSize(421, 523), 1.5), QSize(632, 784));  // 631.5 and 784.5
    EXPECT_EQ(physical_size(QSize(420, 520), 1.25), QSize(525, 650));
}
