/*
 * Exercises a closable queue and the worker thread that consumes one. The channel tests cover
 * order, capacity, and how close() ends blocked calls while queued items stay takeable. The worker
 * tests cover handling on a separate thread, the handler ending the worker by returning false, and
 * how stop() and cancel() treat queued items. Tests of blocking calls first confirm through /proc
 * that the other thread is asleep, so that the wake-up itself is tested and not a call that
 * arrived late.
 */
#include "base/channel.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/worker.h"
#include "support/run_program.h"
#include "support/wait.h"

namespace vantoril::base {
namespace {

using namespace std::chrono_literals;

// Whether the thread sleeps in a futex wait, as /proc shows it.
bool waits_in_futex(pid_t thread) {
    const std::string task = "/proc/self/task/" + std::to_string(thread);
    const std::string stat = test::read_proc_file(task + "/stat");
    // The thread name stands in parentheses and may itself contain spaces or parentheses, so the
    // last one is searched for. In "12 (a) b) S 1" the state letter is two places after it. S
    // means sleeping; a text without the parenthesis gives false.
    const std::size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos || name_end + 2 >= stat.size() || stat[name_end + 2] != 'S') return false;
    // The syscall file starts with the number of the call the thread is blocked in. The added
    // space keeps a longer number with the same leading digits from matching.
    return test::read_proc_file(task + "/syscall").starts_with(std::to_string(SYS_futex) + " ");
}

// Runs `f` on a thread and returns once that thread is blocked.
template <class F>
auto on_blocked_thread(F f) {
    // The started promise is a local captured by reference, while f is copied into the thread.
    // Whatever f itself refers to must outlive the returned future. That future comes from
    // std::async and waits for the thread in its destructor, so the caller has to unblock the call
    // before letting it go.
    std::promise<pid_t> started;
    auto ready = started.get_future();
    auto result = std::async(std::launch::async, [&started, f] {
        // The kernel thread ID is the name of the directory under /proc/self/task, which
        // std::thread::id does not provide.
        started.set_value(::gettid());
        return f();
    });
    const pid_t thread = ready.get();
    // An ASSERT cannot be used here, since it returns without a value and this function has one to
    // return.
    EXPECT_TRUE(test::wait_until([&] { return waits_in_futex(thread); })) << "the thread did not block";
    return result;
}

TEST(Channel, KeepsOrderAndRefusesWhenFullOrClosed) {
    Channel<std::string> channel(2);
    EXPECT_EQ(channel.offer("a"), Offered::Sent);
    EXPECT_EQ(channel.offer("b"), Offered::Sent);
    EXPECT_EQ(channel.offer("c"), Offered::Full);
    EXPECT_EQ(channel.size(), 2u);
    EXPECT_EQ(channel.take(), "a");
    EXPECT_EQ(channel.offer("d"), Offered::Sent);
    channel.close();
    // The queue still holds b and d, so the channel is full and closed at once. offer reports
    // Closed rather than Full, and send returns false instead of waiting for a place.
    EXPECT_EQ(channel.offer("e"), Offered::Closed);
    EXPECT_FALSE(channel.send("f"));
    // What was queued before the close is still taken, in order, then none.
    EXPECT_EQ(channel.try_take(), "b");
    EXPECT_EQ(channel.take(), "d");
    EXPECT_EQ(channel.take(), std::nullopt);
    EXPECT_EQ(channel.take_for(0ms), std::nullopt);
    EXPECT_TRUE(channel.closed());
}

TEST(Channel, UnboundedTakesAnyNumberAndDrainsInOrder) {
    Channel<int> channel;
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(channel.offer(i), Offered::Sent);
    std::vector<int> drained = channel.drain();
    ASSERT_EQ(drained.size(), 1000u);
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(drained[static_cast<std::size_t>(i)], i);
    EXPECT_EQ(channel.try_take(), std::nullopt);
    // The channel is still open, so this wait ends by its timeout and not by a close.
    EXPECT_EQ(channel.take_for(1ms), std::nullopt);
}

TEST(Channel, CloseWakesBlockedTakersAndSenders) {
    Channel<int> empty;
    auto taker = on_blocked_thread([&] { return empty.take(); });
    // With a deadline an hour away, an empty result that arrives promptly can only come from the
    // close.
    auto other_taker = on_blocked_thread([&] { return empty.take_until(std::chrono::steady_clock::now() + 1h); });
    empty.close();
    EXPECT_EQ(taker.get(), std::nullopt);
    EXPECT_EQ(other_taker.get(), std::nullopt);

    Channel<int> full(1);
    ASSERT_EQ(full.offer(1), Offered::Sent);
    auto sender = on_blocked_thread([&] { return full.send(2); });
    full.close();
    EXPECT_FALSE(sender.get());
    // The item queued before the close survives it, and the empty take that follows shows that the
    // refused 2 was not stored.
    EXPECT_EQ(full.take(), 1);
    EXPECT_EQ(full.take(), std::nullopt);

    // A wait for the close ends with it, or at its deadline without it.
    Channel<int> open;
    EXPECT_FALSE(open.wait_closed_until(std::chrono::steady_clock::now() + 1ms));
    auto waiter = on_blocked_thread([&] { return open.wait_closed_until(std::chrono::steady_clock::now() + 1h); });
    open.close();
    EXPECT_TRUE(waiter.get());
}

TEST(Channel, BlockedTakerGetsTheNextItemAndBlockedSenderTheNextPlace) {
    Channel<int> channel(1);
    auto taker = on_blocked_thread([&] { return channel.take(); });
    ASSERT_EQ(channel.offer(7), Offered::Sent);
    EXPECT_EQ(taker.get(), 7);

    ASSERT_EQ(channel.offer(1), Offered::Sent);
    // Item 1 occupies the single place, so the send has to wait until the take below frees it.
    auto sender = on_blocked_thread([&] { return channel.send(2); });
    EXPECT_EQ(channel.take(), 1);
    EXPECT_TRUE(sender.get());
    EXPECT_EQ(channel.take(), 2);
}

TEST(Channel, ManySendersLoseNothingAndKeepEachSendersOrder) {
    // A capacity far below the 2000 items makes the senders compete for places with each other and
    // with the taker.
    Channel<std::pair<int, int>> channel(4);
    constexpr int kSenders = 4, kEach = 500;
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s)
        senders.emplace_back([&, s] {
            for (int i = 0; i < kEach; ++i) ASSERT_TRUE(channel.send({s, i}));
        });
    // Holds the index expected next from each sender. Items of different senders may interleave
    // freely: if (2, 0) comes first, it matches next[2], which then becomes 1. A lost, repeated or
    // swapped item breaks the match.
    std::vector<int> next(kSenders, 0);
    for (int n = 0; n < kSenders * kEach; ++n) {
        auto item = channel.take();
        ASSERT_TRUE(item);
        EXPECT_EQ(item->second, next[static_cast<std::size_t>(item->first)]++);
    }
    for (auto& t : senders) t.join();
    EXPECT_EQ(channel.try_take(), std::nullopt);
}

// Filled on the worker's thread under the mutex. The tests read the vectors without it, but not
// before the worker's destructor, stop() or cancel() has returned.
struct Handled {
    std::mutex mutex;
    std::vector<int> items;
    std::vector<std::thread::id> threads;
    void add(int item) {
        std::lock_guard lock(mutex);
        items.push_back(item);
        threads.push_back(std::this_thread::get_id());
    }
};

TEST(Worker, HandlesItemsInOrderOnItsOwnThreadAndJoinsOnDestruction) {
    Handled handled;
    {
        // Capacity 0 sets no limit, so the hundred offers succeed however slow the handler is.
        // Returning true keeps the worker going.
        Worker<int> worker(0, [&](int& item) {
            handled.add(item);
            return true;
        });
        for (int i = 0; i < 100; ++i) ASSERT_EQ(worker.offer(i), Offered::Sent);
    }
    // The destructor returned after the thread handled everything queued.
    ASSERT_EQ(handled.items.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(handled.items[static_cast<std::size_t>(i)], i);
    for (const auto& id : handled.threads) {
        EXPECT_NE(id, std::this_thread::get_id());
        EXPECT_EQ(id, handled.threads.front());
    }
}

TEST(Worker, RefusesItemsOnceStoppedOrEndedByItsHandler) {
    Worker<int> stopped(0, [](int&) { return true; });
    stopped.stop();
    EXPECT_EQ(stopped.offer(1), Offered::Closed);

    std::promise<void> ended;
    Worker<int> ending(0, [&](int& item) {
        if (item == 2) ended.set_value();
        return item != 2;
    });
    ASSERT_EQ(ending.offer(1), Offered::Sent);
    ASSERT_EQ(ending.offer(2), Offered::Sent);
    // The promise is set inside the handler, before its false return takes effect. The stop() that
    // follows settles the worker's state, so the last offer cannot slip in between.
    ended.get_future().wait();
    ending.stop();
    EXPECT_EQ(ending.offer(3), Offered::Closed);
}

// A worker whose handler holds item 0 until released; it records what it handled.
struct BusyWorker {
    // Returns once the handler has item 0 in hand, so the queue is empty and tests can count
    // places exactly. Item 0 is recorded after the release, not when it is taken.
    explicit BusyWorker(std::size_t capacity)
        : worker(capacity, [this](int& item) {
              if (item == 0) {
                  busy.set_value();
                  released.wait();
              }
              handled.add(item);
              return true;
          }) {
        EXPECT_EQ(worker.offer(0), Offered::Sent);
        busy.get_future().wait();
    }
    // The release has to come before stop(), which would otherwise wait for a handler that is
    // still held. Setting the promise a second time throws, which is the normal case for tests
    // that released it themselves.
    ~BusyWorker() {
        try {
            release.set_value();  // when a failed check left it held
        } catch (const std::future_error&) {
        }
        worker.stop();
    }

    std::promise<void> release;
    // Members are initialised in declaration order, so release has to stand above this line.
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> busy;
    Handled handled;
    Worker<int> worker;  // last: its handler uses the members above
};

TEST(Worker, BoundedOfferIsFullWhileTheHandlerIsBusy) {
    BusyWorker w(1);
    // Item 0 is in hand and takes no place, so item 1 fills the queue and item 2 finds it full.
    // After the release, stop() still lets the queued item 1 be handled.
    EXPECT_EQ(w.worker.offer(1), Offered::Sent);
    EXPECT_EQ(w.worker.offer(2), Offered::Full);
    EXPECT_EQ(w.worker.queued(), 1u);
    w.release.set_value();
    w.worker.stop();
    EXPECT_EQ(w.handled.items, (std::vector<int>{0, 1}));
}

TEST(Worker, CancelDropsWhatIsQueuedAndFinishesTheItemInHand) {
    BusyWorker w(0);
    for (int i = 1; i < 5; ++i) ASSERT_EQ(w.worker.offer(i), Offered::Sent);
    // The handler holds item 0, so only the cancel empties the queue.
    std::thread releaser([&] {
        while (w.worker.queued() != 0) std::this_thread::yield();
        w.release.set_value();
    });
    // The release comes from a second thread so that it can happen while cancel() waits for the
    // item in hand. It waits for an empty queue, so items 1 to 4 are gone before the handler could
    // reach them.
    w.worker.cancel();
    releaser.join();
    EXPECT_EQ(w.handled.items, std::vector<int>{0});
    EXPECT_EQ(w.worker.offer(9), Offered::Closed);
}

}  // namespace
}  // namespace vantoril::base
