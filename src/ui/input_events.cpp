/*
 * Replays window events into the toolkit's input state, which holds one state per key and button
 * and so cannot show a press and its release in the same frame. `feed` takes events in order until
 * one has to wait, keeps the rest in `held_` for the next call, and then writes pointer, buttons
 * and modifiers to `io`. It has to run before the toolkit starts its frame.
 */
#include "ui/input_events.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <iterator>

namespace vantoril::ui {

// True while the next `feed` has work even without new events; `held_` counts whatever kind of
// event it holds.
bool ToolkitInputFeeder::holds_releases() const {
    return !held_.empty() || !key_release_pending_.empty() ||
           std::any_of(std::begin(mouse_release_pending_), std::end(mouse_release_pending_), [](bool b) { return b; });
}

bool ToolkitInputFeeder::feed(const EventList& events, ImGuiIO& io) {
    // Taken before the held events are moved out, so a frame fed only from them still reports
    // true.
    const bool fed = holds_releases() || !events.events().empty();
    // Releases held back from the previous frame.
    for (int b = 0; b < 5; ++b)
        if (mouse_release_pending_[b]) mouse_down_[b] = mouse_release_pending_[b] = false;
    for (int k : key_release_pending_) io.KeysDown[k] = false;
    key_release_pending_.clear();

    bool pressed_now[5] = {};
    std::vector<int> keys_pressed_now;
    std::vector<InputEvent> batch = std::move(held_);
    held_.clear();
    // Held events are older than the new ones and go first.
    batch.insert(batch.end(), events.events().begin(), events.events().end());
    bool moved = false;
    for (std::size_t i = 0; i < batch.size(); ++i) {
        const InputEvent& event = batch[i];
        // A release after a move waits with all that follows, so the toolkit sees the pointer at
        // its new place with the button still down: a drag from x 10 to 50 reaches 50 before it
        // ends. In the next call `moved` starts false, and the release goes through.
        if (auto* b = std::get_if<PointerButtonEvent>(&event); b && !b->pressed && moved) {
            held_.assign(batch.begin() + static_cast<std::ptrdiff_t>(i), batch.end());
            break;
        }
        if (auto* k = std::get_if<KeyEvent>(&event)) {
            if (k->key < 0 || k->key >= static_cast<int>(IM_ARRAYSIZE(io.KeysDown))) continue;
            if (k->pressed) {
                io.KeysDown[k->key] = true;
                keys_pressed_now.push_back(k->key);
            } else if (!keys_pressed_now.empty()) {
                // A release after any press of this frame waits for the next,
                // so a modifier let go right after its chord's key (Ctrl, A)
                // is still down when the toolkit sees the key.
                key_release_pending_.push_back(k->key);
            } else {
                io.KeysDown[k->key] = false;
            }
        } else if (auto* t = std::get_if<TextEvent>(&event)) {
            io.AddInputCharactersUTF8(t->text.c_str());
        } else if (auto* m = std::get_if<PointerMovedEvent>(&event)) {
            has_pointer_ = true;
            // A move to the same position does not count, and so delays no release.
            moved = moved || !(m->position.x == pointer_.x && m->position.y == pointer_.y);
            pointer_ = m->position;
        } else if (auto* b = std::get_if<PointerButtonEvent>(&event)) {
            has_pointer_ = true;
            pointer_ = b->position;
            if (b->button < 0 || b->button >= 5) continue;
            if (b->pressed) {
                mouse_down_[b->button] = true;
                pressed_now[b->button] = true;
                // A press ends this frame's intake, so a click that arrives whole shows as down
                // now and up in the next frame.
                held_.assign(batch.begin() + static_cast<std::ptrdiff_t>(i) + 1, batch.end());
                break;
            } else if (pressed_now[b->button]) {
                mouse_release_pending_[b->button] = true;
            } else {
                mouse_down_[b->button] = false;
            }
        } else if (std::holds_alternative<PointerGoneEvent>(event)) {
            has_pointer_ = false;
        } else if (auto* w = std::get_if<WheelEvent>(&event)) {
            io.MouseWheel += w->delta.y;
            io.MouseWheelH += w->delta.x;
        } else if (auto* f = std::get_if<FocusEvent>(&event)) {
            io.AddFocusEvent(f->focused);
        }
        // Paste, copy and cut reach the toolkit through their key events.
    }
    // The toolkit takes -FLT_MAX as no pointer.
    io.MousePos = has_pointer_ ? ImVec2(pointer_.x, pointer_.y) : ImVec2(-FLT_MAX, -FLT_MAX);
    // The buttons as the events left them, over what the window library's
    // backend read of the buttons now.
    for (int b = 0; b < 5; ++b) io.MouseDown[b] = mouse_down_[b];
    // Derived last, from the keys as the events left them, so a modifier whose release waits still
    // counts as down.
    io.KeyCtrl = io.KeysDown[key::LEFT_CONTROL] || io.KeysDown[key::RIGHT_CONTROL];
    io.KeyShift = io.KeysDown[key::LEFT_SHIFT] || io.KeysDown[key::RIGHT_SHIFT];
    io.KeyAlt = io.KeysDown[key::LEFT_ALT] || io.KeysDown[key::RIGHT_ALT];
    io.KeySuper = io.KeysDown[key::LEFT_SUPER] || io.KeysDown[key::RIGHT_SUPER];
    return fed;
}

}  // namespace vantoril::ui
