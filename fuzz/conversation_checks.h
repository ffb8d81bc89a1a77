#pragma once
// The bounds a provider conversation keeps whatever its agent sends, and the
// window's side of a frame: it takes the display entries every frame.
#include "agents/provider_conversation.h"
#include "fuzz_support.h"

namespace vantoril::fuzz {

inline void check_display(agents::ConversationDisplay& display) {
    check(display.entries.size() <= agents::conversation_entry_limit, "display entries stay bounded");
    (void)display.entries.take();
    check(display.messages.size() <= agents::kept_transcript_messages, "kept messages stay bounded");
    std::size_t bytes = 0;
    for (const auto& m : display.messages) {
        bytes += m.text.size();
        check(valid_utf8(m.text) && valid_utf8(m.speaker), "message text is UTF-8");
    }
    check(bytes == display.message_bytes, "message bytes are counted");
    check(display.recent_activity.size() <= agents::recent_activity_lines, "recent activity stays bounded");
    for (const auto& line : display.recent_activity) check(valid_utf8(line), "recent activity is UTF-8");
    check(valid_utf8(display.last_error) && valid_utf8(display.fatal_error), "errors are UTF-8");
}

inline void check_conversation(agents::ProviderConversation& c) {
    check_display(c.display);
    check(c.turn_reply.size() <= agents::provider_reply_limit, "the retained reply stays within its limit");
    check(valid_utf8(c.turn_reply), "the retained reply is UTF-8");
}

}  // namespace vantoril::fuzz
