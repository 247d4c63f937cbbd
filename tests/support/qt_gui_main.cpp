// GoogleTest entry point with a QApplication on the offscreen platform, for the real window,
// themed as main() themes it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

#include "theme.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // The window remembers its folders in the user's configuration folder: a test run gets a
    // fresh one of its own, so it never reads or changes the user's, nor another run's.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QApplication app(argc, argv);
    // The look users get, so tests see the same colours and sizes.
    steadix::apply_theme(app);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
