#pragma once
// The background thread of one workspace link, started under its name, and a
// stop that keeps the window's wait bounded: a thread that has not ended in
// time is handed, with what it still uses, to a reaper that joins it later.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace vantoril::app {

inline constexpr std::string_view kHostLinkThreadName = "workspace-webrtc-host";
inline constexpr std::string_view kViewerLinkThreadName = "workspace-webrtc-viewer";
// The longest the window waits for a stopped link's thread.
inline constexpr std::chrono::seconds kLinkStopBound{2};

// The form of a thread name that the system keeps (Linux: 15 bytes). A longer
// name loses whole leading words, since its last words tell the links apart
// ("workspace-webrtc-host" becomes "webrtc-host"); one word alone is cut.
std::string os_thread_name(std::string_view name);

class LinkThread {
public:
    using Clock = std::chrono::steady_clock;
    LinkThread() = default;
    // Runs `task` on a new thread that carries `name` (in its system form) from
    // its first instruction on, so threads it starts inherit it.
    LinkThread(std::string_view name, std::function<void()> task);
    LinkThread(LinkThread&&) noexcept = default;
    LinkThread& operator=(LinkThread&&) noexcept;
    ~LinkThread();  // a thread still running goes to the reaper

    const std::string& name() const { return name_; }  // the full name
    bool started() const { return thread_.joinable(); }
    // Waits until the task has ended and released what it held, or until
    // `deadline`; joins the thread and returns true when it ended.
    bool join_until(Clock::time_point deadline);
    // Hands a thread that is still running to the reaper, which joins it and
    // only then releases `keep` (what the task may still touch).
    void hand_off(std::shared_ptr<void> keep);

private:
    struct Ended {
        std::mutex mu;
        std::condition_variable cv;
        bool ended = false;
    };
    std::string name_;
    std::shared_ptr<Ended> ended_;
    std::thread thread_;
};

// Threads handed to the reaper that it has not joined yet.
std::size_t reaped_link_threads_pending();

}  // namespace vantoril::app
