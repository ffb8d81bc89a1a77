#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "ui/repaint.h"

namespace vantoril::ui {
namespace {

using namespace std::chrono_literals;
using Clock = RepaintScheduler::Clock;

TEST(RepaintSchedulerTest, NothingRequestedMeansWaitForInput) {
    RepaintScheduler repaint;
    EXPECT_FALSE(repaint.take_wait(Clock::now()).has_value());
}

TEST(RepaintSchedulerTest, EarliestRequestWinsAndRequestsAreTakenOnce) {
    RepaintScheduler repaint;
    repaint.request_after(250ms);
    repaint.request_after(50ms);
    repaint.request_after(100ms);
    auto deadline = repaint.deadline();
    ASSERT_TRUE(deadline.has_value());
    // Measured from the deadline minus 50 ms the wait is exactly 50 ms.
    auto wait = repaint.take_wait(*deadline - 50ms);
    ASSERT_TRUE(wait.has_value());
    EXPECT_EQ(*wait, Clock::duration(50ms));
    EXPECT_FALSE(repaint.take_wait(Clock::now()).has_value());
}

TEST(RepaintSchedulerTest, NowBeatsAnyDelay) {
    RepaintScheduler repaint;
    repaint.request_after(16ms);
    repaint.request_now();
    EXPECT_EQ(repaint.take_wait(Clock::now()), Clock::duration::zero());
}

TEST(RepaintSchedulerTest, WorkerRequestWakesTheLoop) {
    std::atomic<int> wakes{0};
    RepaintScheduler repaint([&] { ++wakes; });
    repaint.request_from_worker();
    EXPECT_EQ(wakes.load(), 1);
    EXPECT_EQ(repaint.take_wait(Clock::now()), Clock::duration::zero());
}

// The network's callback, called on its own thread, wakes an idle loop for a
// frame at once, every time it is called.
TEST(RepaintSchedulerTest, WindowRepaintCallbackWakesTheLoopFromAnotherThread) {
    std::atomic<int> wakes{0};
    RepaintScheduler repaint([&] { ++wakes; });
    const std::function<void()> wake = request_window_repaint(repaint);
    for (int round = 1; round <= 2; ++round) {
        std::thread([&wake] { wake(); }).join();
        EXPECT_EQ(wakes.load(), round);
        EXPECT_EQ(repaint.take_wait(Clock::now()), Clock::duration::zero());
        EXPECT_FALSE(repaint.take_wait(Clock::now()).has_value());
    }
}

// A stream of output inside one delay makes one frame: only a request that
// brings the deadline forward wakes the loop.
TEST(RepaintSchedulerTest, DelayedWorkerRequestsWakeOnlyWhenTheDeadlineMoves) {
    std::atomic<int> wakes{0};
    RepaintScheduler repaint([&] { ++wakes; });
    repaint.request_after_from_worker(100ms);
    EXPECT_EQ(wakes.load(), 1);
    const auto first = repaint.deadline();
    for (int i = 0; i < 50; ++i) repaint.request_after_from_worker(100ms);
    EXPECT_EQ(wakes.load(), 1);
    EXPECT_EQ(repaint.deadline(), first);
    repaint.request_from_worker();  // an ended stream: now, and woken
    EXPECT_EQ(wakes.load(), 2);
    EXPECT_EQ(repaint.take_wait(Clock::now()), Clock::duration::zero());
    // Once taken, the next output asks again.
    repaint.request_after_from_worker(100ms);
    EXPECT_EQ(wakes.load(), 3);
}

}  // namespace
}  // namespace vantoril::ui
