#pragma once
// Queries over the entries a conversation test has gathered.
#include <algorithm>
#include <variant>
#include <vector>

#include "agents/conversation.h"

namespace vantoril::conversation {

// True once the entries hold the turn's end.
inline bool turn_ended(const std::vector<agents::ConversationEntry>& seen) {
    return std::any_of(seen.begin(), seen.end(), [](const agents::ConversationEntry& e) {
        return std::holds_alternative<agents::event::TurnEnded>(e.event);
    });
}

}  // namespace vantoril::conversation
