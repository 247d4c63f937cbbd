// GoogleTest entry point with a QApplication on the offscreen platform, for the real window,
// themed as main() themes it.
#include <gtest/gtest.h>

#include <QApplication>

#include "test_process_setup.h"
#include "theme.h"

int main(int argc, char** argv) {
    const steadix::test::TestProcessSetup setup;
    QApplication app(argc, argv);
    // The look users get, so tests see the same colours and sizes.
    steadix::apply_theme(app);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
