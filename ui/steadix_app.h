#pragma once
#include <QMainWindow>
namespace steadix {
class SteadixApp : public QMainWindow {
    Q_OBJECT
  public:
    SteadixApp();
};
}  // namespace steadix
