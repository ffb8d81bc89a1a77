// Link threads: their names as the system keeps them, and a stop that waits
// at most its bound while a late thread's resources outlive it.
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "support/wait.h"
#include "features/remote_workspace/link_thread.h"
#include "thread_names.h"

namespace vantoril::app {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string own_thread_name() {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

// A one-way signal between threads.
struct Latch {
    std::mutex mu;
    std::condition_variable cv;
    bool open = false;
    void release() {
        std::lock_guard lock(mu);
        open = true;
        cv.notify_all();
    }
    bool wait_until(Clock::time_point until) {
        std::unique_lock lock(mu);
        return cv.wait_until(lock, until, [&] { return open; });
    }
};

TEST(LinkThreadName, TheSystemKeepsTheLongestWholeWordTail) {
    struct Case {
        const char* full;
        const char* system;
    };
    for (const Case c : {Case{"workspace-webrtc-host", "webrtc-host"},
                         Case{"workspace-webrtc-viewer", "webrtc-viewer"},
                         Case{"workspace-disco", "workspace-disco"},   // 15 bytes fit whole
                         Case{"a-workspace-disco", "workspace-disco"},
                         Case{"averyveryverylongsingleword", "averyveryverylo"},
                         Case{"x-averyveryverylongsingleword", "averyveryverylo"},
                         Case{"short", "short"}}) {
        SCOPED_TRACE(c.full);
        EXPECT_EQ(os_thread_name(c.full), c.system);
        EXPECT_LE(os_thread_name(c.full).size(), 15u);
    }
    EXPECT_EQ(kHostLinkThreadName, "workspace-webrtc-host");
    EXPECT_EQ(kViewerLinkThreadName, "workspace-webrtc-viewer");
}

// The thread and those it starts carry the system form from the start; the
// link keeps the full name. A task that ends at once is joined at once.
TEST(LinkThreadStop, ATaskThatEndsIsJoinedAndItsThreadsCarryTheName) {
    std::string own, child;
    LinkThread thread(kViewerLinkThreadName, [&] {
        own = own_thread_name();
        std::thread([&] { child = own_thread_name(); }).join();
    });
    EXPECT_EQ(thread.name(), "workspace-webrtc-viewer");
    ASSERT_TRUE(thread.join_until(Clock::now() + kLinkStopBound));
    EXPECT_FALSE(thread.started());
    EXPECT_EQ(own, "webrtc-viewer");
    EXPECT_EQ(child, "webrtc-viewer");
    EXPECT_EQ(thread_names().count("webrtc-viewer"), 0u);
    EXPECT_TRUE(thread.join_until(Clock::now())) << "nothing left to join";
}

// What a late task still uses: it records, as it goes, what the task wrote.
struct Held {
    std::atomic<int> written{0};
    std::shared_ptr<Latch> gone;
    std::shared_ptr<std::atomic<int>> written_at_release;
    ~Held() {
        *written_at_release = written.load();
        gone->release();
    }
};

// A task that does not end when asked: the wait stops at the bound, the
// thread goes to the reaper with what the task uses, and that is released
// only after the task has ended and written into it.
TEST(LinkThreadStop, ALateTaskIsHandedOffAtTheBoundAndKeepsItsResources) {
    auto gone = std::make_shared<Latch>();
    auto written_at_release = std::make_shared<std::atomic<int>>(-1);
    auto held = std::make_unique<Held>();
    held->gone = gone;
    held->written_at_release = written_at_release;
    Held* used = held.get();  // as the task sees it: a plain pointer, as a viewer link is seen
    Latch proceed, started;
    LinkThread thread(kHostLinkThreadName, [&proceed, &started, used] {
        started.release();
        proceed.wait_until(Clock::now() + 60s);
        used->written = 7;
    });
    ASSERT_TRUE(started.wait_until(Clock::now() + 20s));
    const auto before = Clock::now();
    EXPECT_FALSE(thread.join_until(before + kLinkStopBound));
    const auto waited = Clock::now() - before;
    EXPECT_GE(waited, kLinkStopBound);
    EXPECT_LT(waited, kLinkStopBound + 3s) << "the bound holds on a busy machine";
    EXPECT_TRUE(thread.started());

    thread.hand_off(std::shared_ptr<Held>(std::move(held)));
    EXPECT_FALSE(thread.started());
    EXPECT_GE(reaped_link_threads_pending(), 1u);
    EXPECT_EQ(*written_at_release, -1) << "released while its task still runs";
    proceed.release();
    ASSERT_TRUE(gone->wait_until(Clock::now() + 20s));
    EXPECT_EQ(*written_at_release, 7) << "released only after the task's last write";
    vantoril::test::wait_until([] { return reaped_link_threads_pending() == 0; }, 20s);
    EXPECT_EQ(reaped_link_threads_pending(), 0u);
    EXPECT_EQ(thread_names().count("webrtc-host"), 0u);
}

// A link dropped without a stop hands a running thread off rather than
// ending the program.
TEST(LinkThreadStop, ADroppedRunningThreadGoesToTheReaper) {
    auto proceed = std::make_shared<Latch>();
    auto ended = std::make_shared<Latch>();
    {
        LinkThread thread(kViewerLinkThreadName, [proceed, ended] {
            proceed->wait_until(Clock::now() + 60s);
            ended->release();
        });
    }
    proceed->release();
    EXPECT_TRUE(ended->wait_until(Clock::now() + 20s));
    vantoril::test::wait_until([] { return reaped_link_threads_pending() == 0; }, 20s);
    EXPECT_EQ(reaped_link_threads_pending(), 0u);
}

}  // namespace
}  // namespace vantoril::app
