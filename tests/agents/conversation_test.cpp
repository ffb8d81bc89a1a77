/*
 * Checks how conversation events are classified and what a bounded queue of them gives up when it
 * is full. A kind has a numeric tag and is either protected or not. The queue tests use both
 * sorts: an unprotected Notice makes way for a new entry, while a protected TurnEnded stays. Turn
 * numbers serve as position marks, showing which entries are left and in what order.
 */
#include "agents/conversation.h"

#include <gtest/gtest.h>

namespace vantoril::agents {
namespace {

ConversationEntry entry_of(ConversationEvent event, std::optional<std::uint64_t> turn = std::nullopt) {
    ConversationEntry e;
    e.turn = turn;
    e.event = std::move(event);
    return e;
}

TEST(ConversationEvent, TagsFollowTheFourteenKinds) {
    EXPECT_EQ(std::variant_size_v<ConversationEvent>, 14u);
    EXPECT_EQ(event_tag(event::Ready{}), 0);
    EXPECT_EQ(event_tag(event::TurnStarted{}), 1);
    EXPECT_EQ(event_tag(event::CommandOutput{}), 7);
    EXPECT_EQ(event_tag(event::TurnEnded{}), 11);
    EXPECT_EQ(event_tag(event::StreamClosed{}), 13);
}

TEST(ConversationEvent, ProtectedKinds) {
    struct Case {
        ConversationEvent event;
        bool expected;
    };
    // One row for each of the fourteen kinds. The protected ones mark the start and end of a turn,
    // an approval and its answer, and the end of the stream.
    const Case cases[] = {
        {event::Ready{}, false},           {event::TurnStarted{}, true},   {event::AgentMessageDelta{}, false},
        {event::AgentMessage{}, false},    {event::ToolStarted{}, false},  {event::ToolUpdated{}, false},
        {event::ToolFinished{}, false},    {event::CommandOutput{}, false}, {event::ApprovalRequested{}, true},
        {event::ApprovalResolved{}, true}, {event::ContextUsage{}, false}, {event::TurnEnded{}, true},
        {event::Notice{}, false},          {event::StreamClosed{}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(is_protected_event(c.event), c.expected) << int(event_tag(c.event));
}

TEST(ConversationEntries, FullQueueEvictsTheOldestUnprotectedEntry) {
    ConversationEntries q;
    ASSERT_TRUE(q.push(entry_of(event::TurnEnded{}, 1)));
    ASSERT_TRUE(q.push(entry_of(event::Notice{"first"})));
    // Starts at 2 because two entries are already queued, which fills the queue exactly to its
    // limit.
    for (std::size_t i = 2; i < conversation_entry_limit; ++i) ASSERT_TRUE(q.push(entry_of(event::Notice{"n"}, i)));
    ASSERT_EQ(q.size(), conversation_entry_limit);

    ASSERT_TRUE(q.push(entry_of(event::Notice{"new"})));
    ASSERT_EQ(q.size(), conversation_entry_limit);
    auto all = q.take();
    EXPECT_TRUE(q.empty());
    ASSERT_EQ(all.size(), conversation_entry_limit);
    // The oldest entry of all is protected, so the eviction passed over it and took "first" behind
    // it.
    EXPECT_EQ(all.front().event, ConversationEvent(event::TurnEnded{}));
    EXPECT_EQ(all[1].turn, std::optional<std::uint64_t>(2));  // "first" was removed, order kept
    EXPECT_EQ(all.back().event, ConversationEvent(event::Notice{"new"}));
}

TEST(ConversationEntries, FullQueueOfProtectedEntriesDropsTheNewOne) {
    ConversationEntries q;
    for (std::size_t i = 0; i < conversation_entry_limit; ++i) ASSERT_TRUE(q.push(entry_of(event::TurnEnded{}, i)));
    EXPECT_FALSE(q.push(entry_of(event::Notice{"x"})));
    // Being protected does not help a new entry: with nothing to evict, it is refused too, and
    // push returns false.
    EXPECT_FALSE(q.push(entry_of(event::StreamClosed{"y"})));
    ASSERT_EQ(q.size(), conversation_entry_limit);
    EXPECT_EQ(q.queued().back().turn, std::optional<std::uint64_t>(conversation_entry_limit - 1));
}

}  // namespace
}  // namespace vantoril::agents
