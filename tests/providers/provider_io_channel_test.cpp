// The channel's answers to sends and receives that never wait: full apart
// from closed, and nothing yet apart from nothing ever again.
#include <gtest/gtest.h>

#include "providers/provider_io.h"

namespace vantoril::providers {
namespace {

TEST(ProviderIoChannel, OfferTellsAFullQueueFromAClosedOne) {
    auto [sender, receiver] = Channel<int>::make(2);
    EXPECT_EQ(sender.offer(1), Offered::Sent);
    EXPECT_EQ(sender.offer(2), Offered::Sent);
    EXPECT_EQ(sender.offer(3), Offered::Full);
    EXPECT_FALSE(sender.try_send(3));
    EXPECT_EQ(receiver.try_receive(), 1);
    EXPECT_EQ(sender.offer(3), Offered::Sent);
    EXPECT_EQ(sender.offer(4), Offered::Full);
    receiver.close();
    // A closed receiver wins over a full queue.
    EXPECT_EQ(sender.offer(5), Offered::Closed);
    EXPECT_FALSE(sender.try_send(5));

    Channel<int>::Sender detached;
    EXPECT_EQ(detached.offer(1), Offered::Closed);
    auto [dropped, r2] = Channel<int>::make(1);
    dropped.reset();
    EXPECT_EQ(dropped.offer(1), Offered::Closed);
}

TEST(ProviderIoChannel, PollTellsEmptyFromClosedAfterTheLastItem) {
    auto [sender, receiver] = Channel<int>::make(4);
    auto copy = sender;
    auto polled = receiver.poll();
    EXPECT_EQ(polled.item, std::nullopt);
    EXPECT_FALSE(polled.closed);

    ASSERT_TRUE(sender.try_send(7));
    ASSERT_TRUE(copy.try_send(8));
    sender.reset();
    polled = receiver.poll();  // one sender is left
    EXPECT_EQ(polled.item, 7);
    EXPECT_FALSE(polled.closed);
    copy.reset();
    polled = receiver.poll();  // queued items come before the end
    EXPECT_EQ(polled.item, 8);
    EXPECT_FALSE(polled.closed);
    for (int i = 0; i < 2; ++i) {
        polled = receiver.poll();
        EXPECT_EQ(polled.item, std::nullopt);
        EXPECT_TRUE(polled.closed);
    }
    EXPECT_EQ(receiver.try_receive(), std::nullopt);
    EXPECT_EQ(receiver.receive(), std::nullopt);

    // A receiver that was closed or moved from answers closed.
    auto [s2, r2] = Channel<int>::make(1);
    Channel<int>::Receiver taken = std::move(r2);
    EXPECT_TRUE(r2.poll().closed);
    EXPECT_EQ(r2.try_receive(), std::nullopt);
    EXPECT_EQ(r2.receive(), std::nullopt);
    taken.close();
    EXPECT_TRUE(taken.poll().closed);
    EXPECT_EQ(s2.offer(1), Offered::Closed);
}

}  // namespace
}  // namespace vantoril::providers
