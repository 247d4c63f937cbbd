// GoogleTest entry point for the placement tests: the offscreen platform with two screens, a
// 1366 x 768 laptop screen at 150 % at the origin and a 1920 x 1080 screen at 125 % beside it
// and lower (a corner that is not the origin), each window with a frame of 2 px a side.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "theme.h"

int main(int argc, char** argv) {
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("screens.json"));
    QFile file(config);
    if (!dir.isValid() || !file.open(QIODevice::WriteOnly)) {
        return 1;
    }
    // A screen's scale is its logical DPI over the base of 96.
    file.write(R"({
        "windowFrameMargins": true,
        "screens": [
            {"name": "1-laptop", "x": 0, "y": 0, "width": 1366, "height": 768,
             "logicalDpi": 144, "logicalBaseDpi": 96},
            {"name": "2-desk", "x": 1366, "y": 200, "width": 1920, "height": 1080,
             "logicalDpi": 120, "logicalBaseDpi": 96}
        ]
    })");
    file.close();
    // Qt splits the platform's arguments at every colon, a drive letter's too, so the file is
    // named relative to its own folder, made current while the platform reads it.
    const QString before = QDir::currentPath();
    QDir::setCurrent(dir.path());
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=screens.json");
    QApplication app(argc, argv);
    QDir::setCurrent(before);
    steadix::apply_theme(app);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
