// The program's icon as the windows get it: built in at every drawn size, and what those
// drawings show.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QList>
#include <QMessageBox>
#include <cstdlib>

#include "app_icon.h"
#include "palette.h"
#include "scripted_dialogs.h"
#include "steadix_app.h"
#include "theme.h"

using namespace steadix;

namespace {
// Near enough to `wanted` on each channel, for antialiased and packed pixels.
bool near(QColor seen, QColor wanted, int slack = 40) {
    return std::abs(seen.red() - wanted.red()) <= slack &&
           std::abs(seen.green() - wanted.green()) <= slack &&
           std::abs(seen.blue() - wanted.blue()) <= slack && seen.alpha() == 255;
}
}  // namespace

TEST(AppIcon, HasADrawnPictureAtEverySizeThatReadsAsTheProgramsColours) {
    const QIcon icon = app_icon();
    ASSERT_FALSE(icon.isNull()) << "the icon's images are not in the program's resources";
    const QList<QSize> drawn{{16, 16}, {20, 20}, {24, 24},   {32, 32},  {40, 40},
                             {48, 48}, {64, 64}, {128, 128}, {256, 256}};
    EXPECT_EQ(icon.availableSizes(), drawn);
    for (const QSize size : drawn) {
        const int n = size.width();
        // The drawing of that size itself, not another one scaled.
        const QImage image = icon.pixmap(size, 1.0).toImage();
        ASSERT_EQ(image.size(), size) << n;
        // Rounded corners; inside, the dark square, the yellow triangle (its middle at 7 of 16
        // across, 6.5 down) and the yellow bar (8 across, 12.5 down).
        const auto at = [&](double x16, double y16) {
            return image.pixelColor(static_cast<int>(x16 * n / 16), static_cast<int>(y16 * n / 16));
        };
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << n;
        EXPECT_EQ(image.pixelColor(n - 1, n - 1).alpha(), 0) << n;
        EXPECT_TRUE(near(at(2.5, 6.5), QColor(colour(PANEL)))) << n;
        EXPECT_TRUE(near(at(13.5, 3.5), QColor(colour(PANEL)))) << n;
        EXPECT_TRUE(near(at(7, 6.5), QColor(colour(ACCENT)))) << n;
        EXPECT_TRUE(near(at(8, 12.5), QColor(colour(ACCENT)))) << n;
        // Between triangle and bar the background shows, so the two shapes stay apart at 16 px.
        EXPECT_TRUE(near(at(8, 11), QColor(colour(PANEL)))) << n;
    }
}

TEST(AppIcon, EveryWindowOfTheProgramShowsIt) {
    // What main does before the first window.
    prepare_application(*qApp);
    AppDeps deps;
    deps.dialogs = std::make_shared<steadix::test::ScriptedDialogs>();
    deps.update_checker = [] { return std::optional<UpdateInfo>(); };
    SteadixApp window(deps);
    window.show();
    QMessageBox box(&window);
    for (const QWidget* shown :
         {static_cast<const QWidget*>(&window), static_cast<const QWidget*>(&box)}) {
        EXPECT_FALSE(shown->windowIcon().isNull());
        EXPECT_EQ(shown->windowIcon().availableSizes(), app_icon().availableSizes());
    }
    QApplication::setWindowIcon(QIcon());
}
