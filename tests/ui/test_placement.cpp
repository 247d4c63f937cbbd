// The real main window placed on the offscreen platform's screens (placement_main.cpp): centred
// with its frame, kept on the screen when too tall, on a screen whose corner is not the origin.
// The platform has no task bars, so its available area is the whole screen; the arithmetic for
// smaller areas is in test_geometry.cpp.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <memory>

#include "scripted_dialogs.h"
#include "steadix_app.h"
#include "window_placement.h"

using namespace steadix;

namespace {

// Qt reports the frame in whole logical pixels (2 px at 125 % as 2, not 1.6) and places the
// window on whole logical pixels, so either side may be one off: the gaps differ by 2 at most.
// The estimated frame is 23 px taller at the top than the reported one, well beyond that.
constexpr int SLACK = 2;

QScreen* screen_named(const char* name) {
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->name() == QLatin1String(name)) {
            return screen;
        }
    }
    ADD_FAILURE() << "no screen " << name;
    return QGuiApplication::primaryScreen();
}

std::unique_ptr<SteadixApp> make_app() {
    AppDeps deps;
    deps.dialogs = std::make_shared<steadix::test::ScriptedDialogs>();
    deps.update_checker = [] { return std::optional<UpdateInfo>(); };
    return std::make_unique<SteadixApp>(deps);
}

// Shows the window and lets the platform's answers (its frame, the moves) arrive.
void show(SteadixApp& app) {
    app.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app));
    QCoreApplication::processEvents();
}

// The free space left, above, right and below the frame within the screen's available area.
struct Gaps {
    int left, top, right, bottom;
};
Gaps gaps(const QWidget& window, const QScreen* screen) {
    const QRect area = screen->availableGeometry();
    const QRect frame = window.frameGeometry();
    return {frame.left() - area.left(), frame.top() - area.top(), area.right() - frame.right(),
            area.bottom() - frame.bottom()};
}

}  // namespace

TEST(WindowPlacement, OnALaptopAt150PercentTheTooTallWindowStartsAtTheTop) {
    QScreen* laptop = screen_named("1-laptop");
    ASSERT_EQ(laptop->devicePixelRatio(), 1.5);
    auto app = make_app();
    show(*app);
    ASSERT_EQ(app->screen(), laptop);
    // 780 physical pixels and a frame in 768: the title bar stays at the top, the bottom is cut.
    const Gaps g = gaps(*app, laptop);
    EXPECT_EQ(g.top, 0);
    EXPECT_LT(g.bottom, 0);
    EXPECT_NE(app->frameGeometry(), app->geometry()) << "the frame was counted";
    // Centred across, as near as whole logical pixels allow.
    EXPECT_GE(g.left, 0);
    EXPECT_LE(std::abs(g.left - g.right), SLACK) << g.left << " left, " << g.right << " right";
}

TEST(WindowPlacement, OnAScreenAwayFromTheOriginTheFrameIsCentredOnceItIsKnown) {
    QScreen* desk = screen_named("2-desk");
    ASSERT_EQ(desk->devicePixelRatio(), 1.25);
    ASSERT_NE(desk->geometry().topLeft(), QPoint(0, 0));
    auto app = make_app();
    app->setScreen(desk);
    place_on_screen(app.get());
    // Before the first show only the estimated frame is known; the window is on the screen
    // already, centred across.
    EXPECT_TRUE(desk->availableGeometry().contains(app->frameGeometry()));
    show(*app);
    ASSERT_EQ(app->screen(), desk);
    ASSERT_FALSE(app->windowHandle()->frameMargins().isNull());
    // Centred both ways with the frame the platform reported, which the estimate is not: its
    // title bar would leave more room below than above.
    const Gaps g = gaps(*app, desk);
    EXPECT_GE(g.left, 0);
    EXPECT_GE(g.top, 0);
    EXPECT_LE(std::abs(g.left - g.right), SLACK) << g.left << " left, " << g.right << " right";
    EXPECT_LE(std::abs(g.top - g.bottom), SLACK) << g.top << " above, " << g.bottom << " below";
}
