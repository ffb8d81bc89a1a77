#pragma once
// The frame's input events reach the toolkit here: what panels left is fed
// to its input state when the frame's first widget is laid out.
#include <vector>

#include "base/input_events.h"
#include "ui/geometry.h"

struct ImGuiIO;

namespace vantoril::ui {

// The drawing code's names for the input values of base/.
namespace key = vantoril::key;
namespace mods = vantoril::mods;
using vantoril::CopyEvent;
using vantoril::CutEvent;
using vantoril::EventList;
using vantoril::FocusEvent;
using vantoril::InputEvent;
using vantoril::is_keyboard_event;
using vantoril::KeyEvent;
using vantoril::PasteEvent;
using vantoril::PointerButtonEvent;
using vantoril::PointerGoneEvent;
using vantoril::PointerMovedEvent;
using vantoril::ScreenshotEvent;
using vantoril::TextEvent;
using vantoril::WheelEvent;

// Feeds the events left in a frame's list to the toolkit's input state.
// Keeps what must outlive one frame (a press and release within one frame
// is shown as held for that frame and released in the next; so is any key
// let go after another's press, as a chord's modifier is). A busy window can
// take a whole drag in at once: a button's press ends what one frame is
// given, and a release after the pointer moved waits for the next frame, so
// the toolkit sees the press where it happened, then the moves with the
// button held, then the release.
class ToolkitInputFeeder {
public:
    // True when it gave the toolkit anything: an event, or a release held
    // back from the previous frame.
    bool feed(const EventList& events, ImGuiIO& io);
    // A release came in the same frame as its press; it reaches the toolkit
    // in the next frame, which must then come without waiting for input.
    bool holds_releases() const;

private:
    std::vector<InputEvent> held_;  // events after a press, for the next frame
    bool mouse_down_[5] = {};
    bool mouse_release_pending_[5] = {};
    std::vector<int> key_release_pending_;
    bool has_pointer_ = false;
    Vec2 pointer_;
};

}  // namespace vantoril::ui
