#pragma once
// A thread of its own that handles the items of a channel in order; stopping
// it (or destroying it) closes the channel and joins the thread.
#include <cstddef>
#include <functional>
#include <thread>
#include <utility>

#include "base/channel.h"

namespace vantoril::base {

template <class T>
class Worker {
public:
    // `handle` runs on the worker's thread for each item; false ends the
    // worker, which then refuses new items. `capacity` 0 is unbounded.
    Worker(std::size_t capacity, std::function<bool(T&)> handle) : channel_(capacity) {
        thread_ = std::thread([this, handle = std::move(handle)] {
            while (auto item = channel_.take())
                if (!handle(*item)) break;
            channel_.close();
        });
    }
    ~Worker() { stop(); }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Never waits.
    Offered offer(T item) { return channel_.offer(std::move(item)); }
    std::size_t queued() const { return channel_.size(); }

    // Refuses new items, lets the thread handle those already queued, and joins it.
    void stop() {
        channel_.close();
        if (thread_.joinable()) thread_.join();
    }
    // Refuses new items, drops those queued, and joins the thread once the
    // item in hand is handled.
    void cancel() {
        channel_.close();
        channel_.drain();
        if (thread_.joinable()) thread_.join();
    }

private:
    Channel<T> channel_;
    std::thread thread_;
};

}  // namespace vantoril::base
