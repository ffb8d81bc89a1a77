/*
 * Turns one frame's keyboard events into the byte strings a terminal program reads, and picks out
 * the copy and scrollback gestures first. The three functions that take the event list empty it
 * and push back what they leave alone, so the remaining events keep their order. On a shared list
 * the page-key and copy functions must run before the encoder, which consumes those presses too.
 * Cursor-mode rewriting works on a finished chunk and never sees the events.
 */
#include "desks/terminal_keys.h"

#include <optional>
#include <string_view>
#include <variant>

namespace vantoril::window {
namespace {

// Window library codes beyond those the event list names.
constexpr int kKeyA = 65;
constexpr int kKeyZ = 90;
constexpr int kKeyF1 = 290;
constexpr int kKeyF12 = 301;

bool held(unsigned modifiers, unsigned bit) { return (modifiers & bit) != 0; }

// Shift, Ctrl, Alt and Super alone type nothing.
bool modifier_key(int code) { return code >= key::LEFT_SHIFT && code <= key::RIGHT_SUPER; }

// Every event of the list, which is left empty.
std::vector<InputEvent> take_all_events(EventList& events) {
    return events.consume_if([](const InputEvent&) { return true; });
}

// Shift changes only Tab; with other modifiers a key gives the same bytes as alone. No value means
// the key has no sequence of its own.
std::optional<std::string_view> key_sequence(int key, bool shift) {
    using namespace key;
    switch (key) {
    case UP: return "\x1b[A";
    case DOWN: return "\x1b[B";
    case RIGHT: return "\x1b[C";
    case LEFT: return "\x1b[D";
    case HOME: return "\x1b[H";
    case END: return "\x1b[F";
    case INSERT: return "\x1b[2~";
    case DELETE: return "\x1b[3~";
    case PAGE_UP: return "\x1b[5~";
    case PAGE_DOWN: return "\x1b[6~";
    case ESCAPE: return "\x1b";
    case TAB: return shift ? std::string_view("\x1b[Z") : std::string_view("\t");
    case BACKSPACE: return "\x7f";
    case ENTER:
    case KP_ENTER: return "\r";  // the keypad's Enter is the same logical key
    default: break;
    }
    if (key >= kKeyF1 && key <= kKeyF12) {
        static constexpr std::string_view kFunctionKeys[] = {
            "\x1bOP",   "\x1bOQ",   "\x1bOR",   "\x1bOS",   "\x1b[15~", "\x1b[17~",
            "\x1b[18~", "\x1b[19~", "\x1b[20~", "\x1b[21~", "\x1b[23~", "\x1b[24~"};
        // The table holds one entry for each code from F1 to F12, in order: F5 is 294, index 4,
        // and sends ESC [ 15 ~.
        return kFunctionKeys[key - kKeyF1];
    }
    return std::nullopt;
}

}  // namespace

int take_scrollback_page_key(EventList& events) {
    std::vector<InputEvent> all = take_all_events(events);
    // Finds the first matching press only; its release and any further presses stay in the list.
    auto find = [&](int key) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < all.size(); ++i) {
            const auto* k = std::get_if<KeyEvent>(&all[i]);
            if (k && k->key == key && k->pressed && held(k->modifiers, mods::SHIFT) &&
                !held(k->modifiers, mods::CTRL) && !held(k->modifiers, mods::SUPER))
                return i;
        }
        return std::nullopt;
    };
    int direction = 0;
    std::optional<std::size_t> taken = find(key::PAGE_UP);
    if (taken) {
        direction = 1;
    } else if ((taken = find(key::PAGE_DOWN))) {
        // Reached only without a PageUp match, so PageUp wins even if PageDown came earlier in the
        // frame.
        direction = -1;
    }
    for (std::size_t i = 0; i < all.size(); ++i)
        if (!taken || i != *taken) events.push(std::move(all[i]));
    return direction;
}

TerminalKeyInput encode_terminal_keys(EventList& events, bool bracketed_paste, bool has_selection,
                                              bool newline_mode) {
    TerminalKeyInput out;
    for (InputEvent& event : take_all_events(events)) {
        if (std::holds_alternative<CopyEvent>(event) || std::holds_alternative<CutEvent>(event)) {
            if (has_selection) out.copy_requested = true;
        } else if (const auto* paste = std::get_if<PasteEvent>(&event)) {
            // The bracketing sequences let the program tell pasted text from typed keys.
            out.chunks.push_back(bracketed_paste ? "\x1b[200~" + paste->text + "\x1b[201~" : paste->text);
        } else if (const auto* text = std::get_if<TextEvent>(&event)) {
            // Input-method commits come from the window library as text too; its
            // preedit never reaches the frame.
            out.chunks.push_back(text->text);
        } else if (const auto* key = std::get_if<KeyEvent>(&event); key && modifier_key(key->key)) {
            // Left to the window, which tells the mouse what is held.
            events.push(std::move(event));
        } else if (key) {
            // Releases are dropped here, not put back.
            if (!key->pressed) continue;
            const bool ctrl = held(key->modifiers, mods::CTRL);
            const bool shift = held(key->modifiers, mods::SHIFT);
            // Ctrl+Shift+C without a selection is swallowed, while plain Ctrl+C without one falls
            // through and sends byte 3.
            if (ctrl && key->key == key::C && (shift || has_selection)) {
                if (has_selection) out.copy_requested = true;
                continue;
            }
            if (ctrl && key->key == key::V) continue;  // the text comes as its own paste event
            if (key->key >= kKeyA && key->key <= kKeyZ) {
                // Ctrl with a letter gives its control byte: A (65) becomes 1 and Z (90) becomes
                // 26. A letter without Ctrl adds nothing here, since its character arrives as a
                // text event and would otherwise be sent twice.
                if (ctrl) out.chunks.emplace_back(1, static_cast<char>(key->key - kKeyA + 1));
                continue;
            }
            const bool enter = key->key == key::ENTER || key->key == key::KP_ENTER;
            if (enter && newline_mode) out.chunks.emplace_back("\r\n");
            else if (auto sequence = key_sequence(key->key, shift)) out.chunks.emplace_back(*sequence);
        } else {
            events.push(std::move(event));
        }
    }
    return out;
}

// Copy events count without a selection check, so the caller must know that one exists. Several
// requests in a frame merge into one.
bool take_copy_requests(EventList& events) {
    bool copy = false;
    for (InputEvent& event : take_all_events(events)) {
        const auto* key = std::get_if<KeyEvent>(&event);
        if (std::holds_alternative<CopyEvent>(event) || std::holds_alternative<CutEvent>(event) ||
            (key && key->pressed && key->key == key::C && held(key->modifiers, mods::CTRL))) {
            copy = true;
            continue;
        }
        events.push(std::move(event));
    }
    return copy;
}

// Only a chunk of exactly three bytes qualifies, so ESC [ 5 ~ for PageUp and ESC [ Z for Shift+Tab
// pass through, while ESC [ A becomes ESC O A.
std::string apply_application_cursor_keys(std::string chunk, bool application_cursor_keys) {
    if (application_cursor_keys && chunk.size() == 3 && chunk[0] == '\x1b' && chunk[1] == '[' &&
        std::string_view("ABCDFH").find(chunk[2]) != std::string_view::npos)
        chunk[1] = 'O';
    return chunk;
}

}  // namespace vantoril::window
