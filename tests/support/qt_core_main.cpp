// GoogleTest entry point with a QCoreApplication, which QProcess and Qt Network expect, and a
// configuration folder of this run's own, which the programs it starts inherit.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "test_process_setup.h"

int main(int argc, char** argv) {
    const steadix::test::TestProcessSetup setup;
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
