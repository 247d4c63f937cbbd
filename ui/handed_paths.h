#pragma once

// What another start of the program hands to the running window: the window comes to the front,
// and the paths wait to be listed as one batch until the window is free.
#include <QStringList>
#include <functional>

class QObject;
class QWidget;

namespace steadix {

// `window` to the front, out of the taskbar if minimized. Where the system keeps the focus
// where it was, the window at least asks to be looked at.
void come_forward(QWidget* window);

class HandedPaths {
  public:
    // `context` carries the looks (they end with it); `busy` says the window reads or converts,
    // `list` lists a batch as a drop adds it.
    HandedPaths(QObject* context, std::function<bool()> busy,
                std::function<void(const QStringList&)> list);

    // Listed soon, not now: the other start waits for the window's answer, and listing may open
    // a box. Those that come meanwhile join them.
    void add(const QStringList& paths);
    bool empty() const { return paths_.isEmpty(); }

  private:
    void look();
    QObject* context_;
    std::function<bool()> busy_;
    std::function<void(const QStringList&)> list_;
    QStringList paths_;     // not listed yet
    bool waiting_ = false;  // a look again is due
};

}  // namespace steadix
