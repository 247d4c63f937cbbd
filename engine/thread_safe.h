#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace steadix {

// The cancel request from the UI thread to the conversion worker.
class CancelFlag {
  public:
    void set() { flag_.store(true, std::memory_order_release); }
    void clear() { flag_.store(false, std::memory_order_release); }
    bool is_set() const { return flag_.load(std::memory_order_acquire); }

  private:
    std::atomic<bool> flag_{false};
};

// Unbounded first-in-first-out queue: background threads post, the UI thread takes without
// waiting.
template <typename T>
class SafeQueue {
  public:
    void post(T item) {
        {
            std::lock_guard lock(mutex_);
            items_.push_back(std::move(item));
        }
        posted_.notify_one();
    }

    // One named result on every path: with two return paths GCC 12 at -O3 loses track of
    // which std::variant member is alive and warns about uninitialised members.
    std::optional<T> try_take() {
        std::optional<T> item;
        std::lock_guard lock(mutex_);
        if (!items_.empty()) {
            item.emplace(std::move(items_.front()));
            items_.pop_front();
        }
        return item;
    }

    // For a loop that has nothing else to do (steadix-cli's): waits up to `timeout` for an item.
    std::optional<T> wait_take(std::chrono::milliseconds timeout) {
        std::optional<T> item;
        std::unique_lock lock(mutex_);
        if (posted_.wait_for(lock, timeout, [this] { return !items_.empty(); })) {
            item.emplace(std::move(items_.front()));
            items_.pop_front();
        }
        return item;
    }

    bool empty() const {
        std::lock_guard lock(mutex_);
        return items_.empty();
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<T> items_;
};

}  // namespace steadix
