#include <gtest/gtest.h>

#include <atomic>

#include "ui/repaint.h"

namespace vantoril::ui {
namespace {

using namespace std::chrono_literals;
using Clock = RepaintScheduler::Clock;

// A service pass is asked for apart from frames: it neither makes a frame due
// nor is it taken by the frame's wait, and a worker's requests wake the loop
// once while one is due.
TEST(ServicePassTest, AWorkersRequestWakesTheLoopOnceAndMakesNoFrame) {
    std::atomic<int> wakes{0};
    RepaintScheduler repaint([&] { ++wakes; });
    EXPECT_FALSE(repaint.take_service(Clock::now())) << "none asked for";
    repaint.request_service_from_worker();
    repaint.request_service_from_worker();
    EXPECT_EQ(wakes.load(), 1) << "one wake-up while the pass is due";
    EXPECT_FALSE(repaint.deadline().has_value()) << "no frame is due";
    EXPECT_FALSE(repaint.take_wait(Clock::now()).has_value());
    ASSERT_TRUE(repaint.service_deadline().has_value());
    EXPECT_TRUE(repaint.take_service(Clock::now()));
    EXPECT_FALSE(repaint.take_service(Clock::now())) << "taken once";
    repaint.request_service_from_worker();
    EXPECT_EQ(wakes.load(), 2) << "a request after the pass wakes again";
}

TEST(ServicePassTest, ADelayedPassIsDueAtItsTimeAndAFrameTakesIt) {
    RepaintScheduler repaint;
    repaint.request_service_after(50ms);
    repaint.request_service_after(250ms);
    const auto due = repaint.service_deadline();
    ASSERT_TRUE(due.has_value());
    EXPECT_FALSE(repaint.take_service(*due - 1ms)) << "not due before its time";
    EXPECT_TRUE(repaint.take_service(*due)) << "the earliest request wins";
    repaint.request_service_after(50ms);
    // A frame runs the same work, so it takes the request whenever it is due.
    EXPECT_TRUE(repaint.take_service(Clock::time_point::max()));
    EXPECT_FALSE(repaint.service_deadline().has_value());
}

}  // namespace
}  // namespace vantoril::ui
