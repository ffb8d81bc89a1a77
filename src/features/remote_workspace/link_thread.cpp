/*
 * Runs a link's task on a named thread and makes sure that stopping it never blocks its owner
 * without limit. The task's end is told through a shared record, which `join_until` waits on up to
 * a deadline. A thread that is still joinable when its owner lets go passes to a process-wide
 * reaper, which joins it in the background.
 */
#include "features/remote_workspace/link_thread.h"

#include <deque>
#include <utility>

#include <pthread.h>

namespace vantoril::app {
namespace {

// Linux allows 16 bytes with the terminating null, and `pthread_setname_np` rejects a longer name
// instead of cutting it.
constexpr std::size_t kSystemNameBytes = 15;

// Joins handed-off threads one after another on a thread of its own, then
// releases what each one's task used. It lives until the process ends.
class Reaper {
public:
    static Reaper& instance() {
        static Reaper* reaper = new Reaper;  // never destroyed: a thread may still be joined at exit
        return *reaper;
    }
    void take(std::thread thread, std::shared_ptr<void> keep) {
        std::lock_guard lock(mu_);
        items_.emplace_back(std::move(thread), std::move(keep));
        ++pending_;
        // The worker starts with the first thread handed over, under the lock, so two callers
        // cannot both start it.
        if (!worker_.joinable()) worker_ = std::thread([this] { run(); });
        cv_.notify_one();
    }
    std::size_t pending() const {
        std::lock_guard lock(mu_);
        return pending_;
    }

private:
    void run() {
        pthread_setname_np(pthread_self(), "link-reaper");
        for (;;) {
            std::pair<std::thread, std::shared_ptr<void>> item;
            {
                std::unique_lock lock(mu_);
                cv_.wait(lock, [&] { return !items_.empty(); });
                item = std::move(items_.front());
                items_.pop_front();
            }
            // Joined without the lock, so a slow thread does not hold up `take` or `pending`.
            if (item.first.joinable()) item.first.join();
            item.second.reset();
            // The count falls only after the join and the release, so `pending` includes the
            // thread being joined.
            std::lock_guard lock(mu_);
            --pending_;
        }
    }
    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::pair<std::thread, std::shared_ptr<void>>> items_;
    std::size_t pending_ = 0;
    std::thread worker_;
};

}  // namespace

std::string os_thread_name(std::string_view name) {
    while (name.size() > kSystemNameBytes) {
        const std::size_t hyphen = name.find('-');
        // No further word can be dropped, either for lack of a hyphen or because nothing follows
        // it, so the rest is cut to the limit.
        if (hyphen == std::string_view::npos || hyphen + 1 >= name.size()) return std::string(name.substr(0, kSystemNameBytes));
        name.remove_prefix(hyphen + 1);
    }
    return std::string(name);
}

LinkThread::LinkThread(std::string_view name, std::function<void()> task)
    : name_(name), ended_(std::make_shared<Ended>()) {
    const std::string system_name = os_thread_name(name);
    // Captures the name and the end record by value and not `this`, since the object may be moved
    // or destroyed while the thread runs.
    thread_ = std::thread([system_name, ended = ended_, task = std::move(task)]() mutable {
        pthread_setname_np(pthread_self(), system_name.c_str());
        task();
        task = nullptr;  // what the task held goes before its end is told
        std::lock_guard lock(ended->mu);
        ended->ended = true;
        ended->cv.notify_all();
    });
    // Named here too, so that the name shows as soon as the thread exists.
    pthread_setname_np(thread_.native_handle(), system_name.c_str());
}

LinkThread& LinkThread::operator=(LinkThread&& other) noexcept {
    if (this != &other) {
        // Assigning over a joinable `std::thread` would terminate the process, so the old one is
        // handed off first.
        if (thread_.joinable()) hand_off(nullptr);
        name_ = std::move(other.name_);
        ended_ = std::move(other.ended_);
        thread_ = std::move(other.thread_);
    }
    return *this;
}

LinkThread::~LinkThread() {
    if (thread_.joinable()) hand_off(nullptr);
}

bool LinkThread::join_until(Clock::time_point deadline) {
    if (!thread_.joinable()) return true;
    {
        std::unique_lock lock(ended_->mu);
        // On a timeout the thread stays joinable, so the caller can wait again or hand it off.
        if (!ended_->cv.wait_until(lock, deadline, [&] { return ended_->ended; })) return false;
    }
    thread_.join();
    return true;
}

void LinkThread::hand_off(std::shared_ptr<void> keep) {
    if (!thread_.joinable()) return;
    // After the move this object counts as not started, and `join_until` returns true at once even
    // if the reaper is still waiting.
    Reaper::instance().take(std::move(thread_), std::move(keep));
}

std::size_t reaped_link_threads_pending() { return Reaper::instance().pending(); }

}  // namespace vantoril::app
