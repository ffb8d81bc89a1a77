/*
 * Sorts events by the variant alternative they hold and removes chosen ones from the frame's list,
 * leaving the rest in order.
 */
#include "base/input_events.h"

#include <algorithm>

namespace vantoril {

bool is_keyboard_event(const InputEvent& event) {
    return std::holds_alternative<KeyEvent>(event) || std::holds_alternative<TextEvent>(event) ||
           std::holds_alternative<PasteEvent>(event) || std::holds_alternative<CopyEvent>(event) ||
           std::holds_alternative<CutEvent>(event);
}

bool EventList::is_clipboard_command(const InputEvent& event) {
    return std::holds_alternative<PasteEvent>(event) || std::holds_alternative<CopyEvent>(event) ||
           std::holds_alternative<CutEvent>(event);
}

// Takes one event per call and ignores releases; a paste, copy or cut event after the key stays
// listed.
bool EventList::consume_key(int key, unsigned modifiers) {
    auto it = std::find_if(events_.begin(), events_.end(), [&](const InputEvent& e) {
        auto* k = std::get_if<KeyEvent>(&e);
        return k && k->pressed && k->key == key && k->modifiers == modifiers;
    });
    if (it == events_.end()) return false;
    events_.erase(it);
    return true;
}

// Key events match too, so the key before a paste is returned with it, not dropped.
std::vector<InputEvent> EventList::take_keyboard() { return consume_if(is_keyboard_event); }

}  // namespace vantoril
