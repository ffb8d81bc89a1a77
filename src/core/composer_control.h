#pragma once
// The control that a feature draws in the corner of a text input (an agent
// composer's editor, a terminal's line input, a manager's message composer)
// and that writes into the input's draft (the dictation control). One for the
// process: the feature that provides it sets it when it registers, and every
// such input draws it.
#include <any>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "base/geometry.h"

namespace vantoril::ui {
class Frame;
}
namespace vantoril::document_sync {
class ViewerLink;
}

namespace vantoril::core {

// A host's input drawn on a viewer: the host transcribes what this computer records.
struct RemoteComposer {
    document_sync::ViewerLink* viewer = nullptr;  // null: no link
    bool connected = false;
    std::uint64_t workspace = 0;   // the host's workspace
    std::uint64_t agent = 0;       // the host's agent
    std::uint64_t generation = 0;  // its generation on the host
};

struct ComposerDraft {
    std::string& text;
    std::uint64_t console = 0;     // the console's uid
    std::uint64_t generation = 0;  // its session generation
    bool enabled = false;          // the draft may be sent
    bool focused = false;          // the editor has the keyboard
    Rect editor;                   // the editor's frame
    std::uint64_t workspace = 0;   // the input's workspace
    std::string input = "agent-prompt";  // the input's kind
    const RemoteComposer* remote = nullptr;  // set for a host's input on a viewer
    // The target its feature set for the input in this frame; when empty or
    // absent the control names the input from the numbers above.
    const std::any* target = nullptr;
};

// An agent's composer as a frame step sees it: the agent's workspace (its
// index in the settings' list, the list's length and its id), the agent's
// identity and incarnation, and the target its control writes into.
struct AgentComposer {
    std::size_t workspace_index = 0;  // the list's length when the workspace is gone
    std::size_t workspace_count = 0;
    std::uint64_t workspace = 0;
    std::uint64_t agent = 0;
    std::uint64_t generation = 0;
    std::any* target = nullptr;
};
// Hands every agent's composer, in list order, to the visitor.
using AgentComposers = std::function<void(const std::function<void(const AgentComposer&)>&)>;

struct ComposerControlOutcome {
    bool changed = false;  // the draft changed, or the control is busy
    bool send = false;     // the draft is to be sent now
};

using ComposerControl = std::function<ComposerControlOutcome(ui::Frame&, const ComposerDraft&)>;

// Replaces the control; an empty one leaves the corner empty.
void set_composer_control(ComposerControl control);
const ComposerControl& composer_control();
// Draws the control when one is set; nothing changes otherwise.
ComposerControlOutcome draw_composer_control(ui::Frame& frame, const ComposerDraft& draft);

}  // namespace vantoril::core
