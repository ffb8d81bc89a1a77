/*
 * Turns a frame's key events into changes to the composer's draft, and works out what may be
 * submitted and what the lines around the editor say. take_composer_keys() comes first in a frame:
 * it removes its keys from the event list and sets input.enter, the flag composer_submission()
 * expects as `enter`. The arrow keys it takes lead to the two recall functions, which share the
 * browsing flag, index and stashed draft in ComposerState. The footer and status functions only
 * read their arguments.
 */
#include "desks/composer_editing.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/input_events.h"
#include "base/text.h"

namespace vantoril::window {

namespace {

constexpr Color32 kFooterMuted = Color32::rgb(0xA0A0AA);
constexpr Color32 kFooterError = Color32::rgb(0xFF6A8A);

bool is_press(const InputEvent& event, int key) {
    const auto* k = std::get_if<KeyEvent>(&event);
    return k && k->pressed && k->key == key;
}

// std::get throws for an event that is not a key, so is_press() has to be tested first.
unsigned modifiers_of(const InputEvent& event) { return std::get<KeyEvent>(event).modifiers; }

}  // namespace

void take_composer_keys(EventList& events, conversation::ComposerState& composer, ComposerInput& input,
                        bool dictating) {
    // Cleared before the early returns, so an Enter from an earlier frame cannot send again.
    input.enter = false;
    if (!input.focus.focused) return;
    // The editor keeps the keyboard on Escape: the toolkit would leave it and
    // put back the text it had when it took focus, dropping what was typed.
    (void)events.consume_if([](const InputEvent& e) { return is_press(e, key::ESCAPE); });
    if (dictating) return;
    // Enter with no modifier sends. With any modifier it is a line break: the
    // editor would take Ctrl, Alt or Super with Enter as leaving it, so those
    // reach it as Shift+Enter.
    const auto taken = events.consume_if([](const InputEvent& e) {
        return is_press(e, key::ENTER) && modifiers_of(e) == mods::NONE;
    });
    input.enter = !taken.empty();
    // Plain Enter is already gone from the list. The modifiers are replaced, not added to:
    // Ctrl+Shift+Enter becomes Shift+Enter.
    events.change_keys([](KeyEvent& k) {
        if (k.key == key::ENTER && (k.modifiers & (mods::CTRL | mods::ALT | mods::SUPER))) k.modifiers = mods::SHIFT;
    });

    if (!input.focus.single_caret) return;
    // The key is consumed last in the condition, so with a line above the caret it stays for the
    // editor.
    if (!input.focus.line_break_before && events.consume_key(key::UP, mods::NONE))
        recall_older_instruction(composer);
    if (!input.focus.line_break_after && composer.history_browsing && events.consume_key(key::DOWN, mods::NONE))
        recall_newer_instruction(composer);
}

bool recall_older_instruction(conversation::ComposerState& composer) {
    if (composer.sent_history.empty()) return false;
    if (!composer.history_browsing) {
        composer.history_stash = composer.draft;
        composer.history_index = composer.sent_history.size();
        composer.history_browsing = true;
    }
    // The history may have shrunk while browsing: index 5 with 3 entries becomes 3, and the step
    // below gives 2, the newest.
    composer.history_index = std::min(composer.history_index, composer.sent_history.size());
    if (composer.history_index > 0) --composer.history_index;
    composer.draft = composer.sent_history[composer.history_index];
    return true;
}

bool recall_newer_instruction(conversation::ComposerState& composer) {
    if (!composer.history_browsing) return false;
    ++composer.history_index;
    if (composer.history_index >= composer.sent_history.size()) {
        composer.history_browsing = false;
        composer.draft = std::move(composer.history_stash);
        // A moved-from string has unspecified content, so it is emptied explicitly.
        composer.history_stash.clear();
        return true;
    }
    composer.draft = composer.sent_history[composer.history_index];
    return true;
}

// Counts bytes, not characters; exactly 65536 is still allowed.
bool composer_over_limit(std::string_view draft) { return draft.size() > kComposerLimitBytes; }

ComposerFooter composer_footer(std::string_view draft, bool can_send, bool turn_running) {
    if (composer_over_limit(draft)) return {kComposerTooLong, kFooterError};
    if (!can_send) return {kComposerUnavailable, kFooterMuted};
    return {turn_running ? kComposerQueues : kComposerSends, kFooterMuted};
}

std::optional<std::string> composer_submission(std::string_view draft, bool enter, bool can_send, bool dictating) {
    if (!enter || !can_send || dictating || composer_over_limit(draft) || base::is_blank(draft)) return std::nullopt;
    return std::string(draft);
}

ComposerStatus composer_status(const conversation::StructuredConsole& console,
                               std::chrono::steady_clock::time_point now, const std::optional<std::string>& awaiting) {
    if (!console.current_turn) return {console.last_turn_note.value_or(""), false};
    const auto record = console.turns.find(*console.current_turn);
    const bool waiting = awaiting && !awaiting->empty();
    const std::optional<std::string>& activity = waiting ? awaiting : console.activity;
    const bool has_activity = activity && !activity->empty();
    // A turn without a record or a start time has nothing to count from, so no seconds are shown.
    if (record == console.turns.end() || record->second.started == std::chrono::steady_clock::time_point{})
        return {has_activity ? *activity : std::string("Working\u2026"), true, waiting};
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - record->second.started).count();
    // Seconds are cut, not rounded, so 12.9 shows as 12; a start later than `now` shows 0.
    const long long shown = seconds < 0 ? 0 : static_cast<long long>(seconds);
    if (has_activity) return {fmt::format("{} \u00b7 {}s", *activity, shown), true, waiting};
    return {fmt::format("Working \u00b7 {}s", shown), true, waiting};
}

}  // namespace vantoril::window
