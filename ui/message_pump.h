#pragma once

// The window's message pump: what the workers post to the queue is handled on the UI thread, a
// tick every so often, in order.
#include <functional>
#include <memory>

#include "thread_safe.h"
#include "ui_message.h"

class QObject;

namespace steadix {

class MessagePump {
  public:
    // Ticks go on while `context` lives; `stopped` (the window is going) leaves the rest
    // unhandled, `handle` handles one message.
    MessagePump(QObject* context, std::shared_ptr<SafeQueue<UiMessage>> queue,
                std::function<bool()> stopped, std::function<void(const UiMessage&)> handle);

    // The first tick, after the usual pause.
    void start();
    // Handles what waits, a bounded number, and plans the next tick: at once for a backlog.
    void tick();

    // Called at the start of every tick; the responsiveness benchmark times the ticks.
    std::function<void()> on_tick;

  private:
    QObject* context_;
    std::shared_ptr<SafeQueue<UiMessage>> queue_;
    std::function<bool()> stopped_;
    std::function<void(const UiMessage&)> handle_;
};

}  // namespace steadix
