// The display model of a conversation: its bounded transcript, activity lines
// and display-event queue.
#include "agents/conversation_display.h"

#include <gtest/gtest.h>

namespace vantoril::agents {
namespace {

TEST(ConversationDisplay, MessagesAndActivity) {
    ConversationDisplay d;
    d.messages = {{"A", "1", "m1"}, {"A", "2", "m2"}};
    d.message_bytes = 2;
    d.append_message_chunk("A", "x", std::string("m1"));
    EXPECT_EQ(d.messages[0].text, "1x");
    d.append_message_chunk("B", "b", std::nullopt);
    d.append_message_chunk("A", "y", std::string("m1"));
    EXPECT_EQ(d.messages.back(), (TranscriptMessage{"A", "y", "m1"}));
    d.append_message_chunk("A", "", std::nullopt);
    EXPECT_EQ(d.messages.size(), 4u);
    d.append_message_chunk("A", std::string(kept_transcript_message_bytes + 1, 'z'), std::nullopt);
    EXPECT_TRUE(d.messages.empty());
    EXPECT_TRUE(d.history_trimmed);

    d.append_recent_activity("a\tb\nc");
    EXPECT_EQ(d.recent_activity.back(), "abc");
    d.append_recent_activity(std::string(200, 'q'));
    EXPECT_EQ(d.recent_activity.back().size(), 160u);
    for (int i = 0; i < 100; ++i) d.append_recent_activity(std::to_string(i));
    EXPECT_EQ(d.recent_activity.size(), 100u);
    EXPECT_EQ(d.recent_activity.front(), "0");
}

TEST(ConversationDisplay, EntriesCarryTurnAndSession) {
    ConversationDisplay d;
    d.push_entry(event::Notice{"a"}, std::nullopt, std::nullopt);
    d.push_entry(event::Notice{"b"}, 3, std::string("s1"));
    auto taken = d.take_entries();
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_FALSE(taken[0].turn);
    EXPECT_FALSE(taken[0].session_id);
    EXPECT_EQ(taken[1].turn, std::optional<std::uint64_t>(3));
    EXPECT_EQ(taken[1].session_id, std::optional<std::string>("s1"));
    EXPECT_EQ(taken[1].event, ConversationEvent(event::Notice{"b"}));
    EXPECT_TRUE(d.entries.empty());
}

}  // namespace
}  // namespace vantoril::agents
