#pragma once
// The one queue between threads: a first-in first-out channel, bounded or not,
// that can be closed. Once closed it refuses new items; takers still get what
// is queued, then none.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <iterator>
#include <mutex>
#include <optional>
#include <vector>

namespace vantoril::base {

// What a send that never waits did with its item (a refused item is dropped).
enum class Offered : std::uint8_t { Sent, Full, Closed };

template <class T>
class Channel {
public:
    // `capacity` 0 is unbounded.
    explicit Channel(std::size_t capacity = 0) : capacity_(capacity) {}
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    // Never waits.
    Offered offer(T item) {
        {
            std::lock_guard lock(mutex_);
            if (closed_) return Offered::Closed;
            if (full()) return Offered::Full;
            items_.push_back(std::move(item));
        }
        changed_.notify_all();
        return Offered::Sent;
    }
    // Waits while the channel is full; false once it is closed.
    bool send(T item) {
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return closed_ || !full(); });
            if (closed_) return false;
            items_.push_back(std::move(item));
        }
        changed_.notify_all();
        return true;
    }

    // Waits for the next item; none once closed and empty.
    std::optional<T> take() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return closed_ || !items_.empty(); });
        return pop(lock);
    }
    // Waits until the deadline at most; none when nothing came.
    template <class Clock, class Duration>
    std::optional<T> take_until(std::chrono::time_point<Clock, Duration> deadline) {
        std::unique_lock lock(mutex_);
        changed_.wait_until(lock, deadline, [&] { return closed_ || !items_.empty(); });
        return pop(lock);
    }
    template <class Rep, class Period>
    std::optional<T> take_for(std::chrono::duration<Rep, Period> timeout) {
        return take_until(std::chrono::steady_clock::now() + timeout);
    }
    // Never waits.
    std::optional<T> try_take() {
        std::unique_lock lock(mutex_);
        return pop(lock);
    }
    // Everything queued, oldest first; never waits.
    std::vector<T> drain() {
        std::vector<T> out;
        {
            std::lock_guard lock(mutex_);
            out.assign(std::make_move_iterator(items_.begin()), std::make_move_iterator(items_.end()));
            items_.clear();
        }
        changed_.notify_all();
        return out;
    }

    void close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        changed_.notify_all();
    }
    bool closed() const {
        std::lock_guard lock(mutex_);
        return closed_;
    }
    // Waits until the channel is closed or the deadline passes; true once closed.
    template <class Clock, class Duration>
    bool wait_closed_until(std::chrono::time_point<Clock, Duration> deadline) {
        std::unique_lock lock(mutex_);
        return changed_.wait_until(lock, deadline, [&] { return closed_; });
    }
    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return items_.size();
    }

private:
    bool full() const { return capacity_ != 0 && items_.size() >= capacity_; }
    std::optional<T> pop(std::unique_lock<std::mutex>& lock) {
        if (items_.empty()) return std::nullopt;
        std::optional<T> item(std::move(items_.front()));
        items_.pop_front();
        lock.unlock();
        changed_.notify_all();
        return item;
    }

    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<T> items_;
    bool closed_ = false;
};

}  // namespace vantoril::base
