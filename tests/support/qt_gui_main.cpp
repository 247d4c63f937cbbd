// GoogleTest entry point with a QApplication on the offscreen platform, for the real window,
// themed as main() themes it.
#include <gtest/gtest.h>

#include <QApplication>

#include "theme.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    // The look users get, so tests see the same colours and sizes.
    steadix::apply_theme(app);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
