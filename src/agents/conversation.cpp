#include "agents/conversation.h"

#include <algorithm>
#include <iterator>

namespace vantoril::agents {

bool is_protected_event(const ConversationEvent& event) {
    switch (event_tag(event)) {
        case 1:
        case 8:
        case 9:
        case 11:
        case 13:
            return true;
        default:
            return false;
    }
}

bool ConversationEntries::push(ConversationEntry entry) {
    if (entries_.size() >= conversation_entry_limit) {
        auto victim = std::find_if(entries_.begin(), entries_.end(),
                                   [](const ConversationEntry& e) { return !is_protected_event(e.event); });
        if (victim == entries_.end()) return false;
        entries_.erase(victim);
    }
    entries_.push_back(std::move(entry));
    return true;
}

std::vector<ConversationEntry> ConversationEntries::take() {
    std::vector<ConversationEntry> out(std::make_move_iterator(entries_.begin()),
                                       std::make_move_iterator(entries_.end()));
    entries_.clear();
    return out;
}

}  // namespace vantoril::agents
