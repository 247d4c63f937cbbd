#pragma once

#include <QTemporaryDir>
#include <QtGlobal>

namespace steadix::test {

// What a test program does before its QApplication: Qt's offscreen platform unless the caller
// named one, and a configuration folder of this run's own, so the window's remembered folders
// never touch the user's or another run's. Lives as long as the program.
class TestProcessSetup {
  public:
    TestProcessSetup() {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        qputenv("XDG_CONFIG_HOME", config_.path().toLocal8Bit());
    }
    QString config_dir() const { return config_.path(); }

  private:
    QTemporaryDir config_;
};

}  // namespace steadix::test
