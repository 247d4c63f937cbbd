#include "message_pump.h"

#include <QTimer>
#include <utility>

namespace steadix {

namespace {

constexpr int PUMP_INTERVAL_MS = 80;
// Messages one tick handles at most; more wait for the next tick, which then comes at once, so a
// backlog never holds the window for long and is still worked off quickly.
constexpr int MAX_MESSAGES_PER_TICK = 64;

}  // namespace

MessagePump::MessagePump(QObject* context, std::shared_ptr<SafeQueue<UiMessage>> queue,
                         std::function<bool()> stopped,
                         std::function<void(const UiMessage&)> handle)
    : context_(context),
      queue_(std::move(queue)),
      stopped_(std::move(stopped)),
      handle_(std::move(handle)) {}

void MessagePump::start() {
    QTimer::singleShot(PUMP_INTERVAL_MS, context_, [this] { tick(); });
}

void MessagePump::tick() {
    if (on_tick) {
        on_tick();
    }
    for (int handled = 0; !stopped_() && handled < MAX_MESSAGES_PER_TICK; ++handled) {
        auto message = queue_->try_take();
        if (!message) {
            break;
        }
        handle_(*message);
    }
    const bool backlog = !stopped_() && !queue_->empty();
    QTimer::singleShot(backlog ? 0 : PUMP_INTERVAL_MS, context_, [this] { tick(); });
}

}  // namespace steadix
