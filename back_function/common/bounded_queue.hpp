#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

namespace tessaly::common {

// A thread-safe FIFO queue of bounded capacity for many producers and one consumer.
// A put into a full queue waits for room; every wait also ends when the caller's stop is requested.
template <class T> class BoundedQueue {
public:
    explicit BoundedQueue(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}

    std::size_t capacity() const { return capacity_; }

    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return items_.size();
    }

    // Waits while the queue is full. Returns false (and drops the item) when stopped first.
    bool put(T item, std::stop_token stop) {
        std::unique_lock lock(mutex_);
        if (!not_full_.wait(lock, stop, [this] { return items_.size() < capacity_; })) return false;
        items_.push_back(std::move(item));
        ++unfinished_;
        lock.unlock();
        not_empty_.notify_one();
        return true;
    }

    // Adds without waiting; false when the queue is full.
    bool try_put(T item) {
        {
            std::lock_guard lock(mutex_);
            if (items_.size() >= capacity_) return false;
            items_.push_back(std::move(item));
            ++unfinished_;
        }
        not_empty_.notify_one();
        return true;
    }

    // Takes the oldest item, waiting at most `timeout`; nothing when the time passed or a stop came.
    template <class Rep, class Period>
    std::optional<T> get(std::stop_token stop, std::chrono::duration<Rep, Period> timeout) {
        std::unique_lock lock(mutex_);
        if (!not_empty_.wait_for(lock, stop, timeout, [this] { return !items_.empty(); }))
            return std::nullopt;
        T item = std::move(items_.front());
        items_.pop_front();
        lock.unlock();
        not_full_.notify_one();
        return item;
    }

    // Marks one taken item as handled.
    void task_done() {
        std::lock_guard lock(mutex_);
        if (unfinished_ > 0) --unfinished_;
    }

    // Items put and not yet marked done.
    std::size_t unfinished_tasks() const {
        std::lock_guard lock(mutex_);
        return unfinished_;
    }

private:
    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable_any not_empty_, not_full_;
    std::deque<T> items_;
    std::size_t unfinished_ = 0;
};

} // namespace tessaly::common
