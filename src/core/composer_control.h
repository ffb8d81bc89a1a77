#pragma once
// The control that a feature draws in the corner of an agent composer's
// editor and that writes into the composer's draft (the dictation control).
// One for the process: the feature that provides it sets it when it
// registers, and every composer draws it.
#include <cstdint>
#include <functional>
#include <string>

#include "base/geometry.h"

namespace vantoril::ui {
class Frame;
}

namespace vantoril::core {

struct ComposerDraft {
    std::string& text;
    std::uint64_t console = 0;     // the console's uid
    std::uint64_t generation = 0;  // its session generation
    bool enabled = false;          // the draft may be sent
    bool focused = false;          // the editor has the keyboard
    Rect editor;                   // the editor's frame
};

struct ComposerControlOutcome {
    bool changed = false;  // the draft changed, or the control is busy
    bool send = false;     // the draft is to be sent now
};

using ComposerControl = std::function<ComposerControlOutcome(ui::Frame&, const ComposerDraft&)>;

// Replaces the control; an empty one leaves the corner empty.
void set_composer_control(ComposerControl control);
const ComposerControl& composer_control();

}  // namespace vantoril::core
