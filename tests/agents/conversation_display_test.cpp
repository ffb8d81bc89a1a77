// The display model of a conversation: its bounded transcript, activity lines
// and display-event queue.
#include "agents/conversation_display.h"

#include <gtest/gtest.h>

namespace vantoril::agents {
namespace {

TEST(ConversationDisplay, MessagesAndActivity) {
    ConversationDisplay d;
    d.messages = {{"A", "1", "m1"}, {"A", "2", "m2"}};
    // The messages were set by hand, so their byte count must be too: "1" and "2" make 2.
    d.message_bytes = 2;
    d.append_acp_message_chunk("A", "x", std::string("m1"));
    // The id reaches back past "m2", a later message of the same speaker.
    EXPECT_EQ(d.messages[0].text, "1x");
    d.append_acp_message_chunk("B", "b", std::nullopt);
    d.append_acp_message_chunk("A", "y", std::string("m1"));
    // Once B has spoken, the same id no longer reaches its earlier message and opens a new one at
    // the end.
    EXPECT_EQ(d.messages.back(), (TranscriptMessage{"A", "y", "m1"}));
    d.append_acp_message_chunk("A", "", std::nullopt);
    // The empty chunk added nothing: there are the two first messages, B's, and the second "m1".
    EXPECT_EQ(d.messages.size(), 4u);
    // A single message over the byte bound stays, cut and marked; later text is dropped.
    d.append_acp_message_chunk("A", std::string(kept_transcript_message_bytes + 1, 'z'), std::nullopt);
    // The four older messages were dropped to make room, but the newest stays even though it was
    // too long by itself.
    ASSERT_EQ(d.messages.size(), 1u);
    EXPECT_EQ(d.messages[0].text, std::string(kept_single_message_bytes, 'z') + "\n[output truncated]");
    // The count includes the truncation mark, not only the kept text.
    EXPECT_EQ(d.message_bytes, d.messages[0].text.size());
    EXPECT_TRUE(d.history_trimmed);
    d.append_acp_message_chunk("A", std::string(kept_transcript_message_bytes, 'w'), std::nullopt);
    ASSERT_EQ(d.messages.size(), 1u);
    EXPECT_EQ(d.messages[0].text, std::string(kept_single_message_bytes, 'z') + "\n[output truncated]");

    d.append_recent_activity_text("a\tb\nc");
    // Tab and line end are removed, not replaced by spaces.
    EXPECT_EQ(d.recent_activity.back(), "abc");
    d.append_recent_activity_text(std::string(200, 'q'));
    EXPECT_EQ(d.recent_activity.back().size(), 160u);
    for (int i = 0; i < 100; ++i) d.append_recent_activity_text(std::to_string(i));
    EXPECT_EQ(d.recent_activity.size(), 100u);
    // 102 lines were added against a limit of 100, so "abc" and the long line are gone.
    EXPECT_EQ(d.recent_activity.front(), "0");
    // A built line is cut the same way.
    d.append_recent_activity_line("Mode \u00B7 \x7F" + std::string(200, 'm'));
    // "Mode · " is 7 characters and 153 more make 160. As the dot takes two bytes, the limit
    // counts characters, not bytes; the DEL character is removed and takes no place.
    EXPECT_EQ(d.recent_activity.back(), "Mode \u00B7 " + std::string(153, 'm'));
    EXPECT_EQ(d.recent_activity.size(), 100u);
    EXPECT_EQ(d.recent_activity.front(), "1");
}

TEST(ConversationDisplay, ChunksWithoutAnIdContinueTheOpenMessage) {
    ConversationDisplay d;
    d.append_acp_message_chunk("A", "He", std::nullopt);
    d.append_acp_message_chunk("A", "llo", std::nullopt);
    d.append_acp_message_chunk("B", "x", std::nullopt);  // another speaker starts a message
    d.append_acp_message_chunk("B", "y", std::nullopt);
    // Without this the next chunk of B would join "xy", since neither has an id.
    d.end_unnamed_message();  // a tool call in between
    d.append_acp_message_chunk("B", "z", std::nullopt);
    d.append_acp_message_chunk("B", "1", std::string("m1"));  // an id starts its own
    // A chunk without an id does not continue a message that has one, even from the same speaker.
    d.append_acp_message_chunk("B", "w", std::nullopt);
    EXPECT_EQ(d.messages, (std::deque<TranscriptMessage>{{"A", "Hello", std::nullopt},
                                                         {"B", "xy", std::nullopt},
                                                         {"B", "z", std::nullopt},
                                                         {"B", "1", "m1"},
                                                         {"B", "w", std::nullopt}}));
    // A cut that would split a character backs up to its start.
    ConversationDisplay big;
    // The two bytes of "é" lie on either side of the cut, so the kept text ends one byte early,
    // before the character.
    std::string text = std::string(kept_single_message_bytes - 1, 'a') + "\u00e9" + std::string(kept_transcript_message_bytes, 'b');
    big.append_acp_message_chunk("A", text, std::nullopt);
    EXPECT_EQ(big.messages[0].text, std::string(kept_single_message_bytes - 1, 'a') + "\n[output truncated]");
}

TEST(ConversationDisplay, EntriesCarryTurnAndSession) {
    ConversationDisplay d;
    d.push_acp_transcript_entry(event::Notice{"a"}, std::nullopt, std::nullopt);
    d.push_acp_transcript_entry(event::Notice{"b"}, 3, std::string("s1"));
    // Taking hands over the entries in order and leaves the queue empty, as the last line checks.
    auto taken = d.take_acp_transcript_entries();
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
