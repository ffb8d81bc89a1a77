#pragma once
// The composer under a structured console's transcript: the Assistant
// layout's status line, the multi-line editor over the draft and the footer
// line that says what Enter does.
#include <optional>
#include <string>

#include "conversation/console_instructions.h"
#include "conversation/console_state.h"
#include "ui/geometry.h"
#include "core/composer_control.h"
#include "desks/composer_editing.h"

namespace vantoril::ui {
class Frame;
}

namespace vantoril::window::view {

inline constexpr float kComposerStatusHeight = 18.0f;
inline constexpr float kComposerEditorHeight = 64.0f;
inline constexpr float kComposerFooterHeight = 18.0f;
inline constexpr float kComposerHeight = kComposerStatusHeight + kComposerEditorHeight + kComposerFooterHeight;
// In a compact drawer the editor keeps two lines and the footer line says
// only what stops a send, on the status line's place.
inline constexpr float kComposerEditorCompactHeight = 40.0f;
inline constexpr float kComposerCompactHeight = kComposerStatusHeight + kComposerEditorCompactHeight;

struct ComposerLayout {
    ui::Rect status;  // the Assistant layout's status line
    ui::Rect editor;  // the editor's frame
    ui::Rect footer;
};
// `area` is kComposerHeight high, or kComposerCompactHeight without a footer
// line: the editor takes what the status and footer lines leave.
ComposerLayout composer_layout(ui::Rect area);

// Draws the composer in `area` of the current toolkit window. The keys were
// taken before the toolkit was fed (`take_composer_keys`); returns a copy of
// the draft to submit, or nothing. `awaiting`: what the provider waits on the
// person for, shown on the status line. The draft stays: the caller clears or
// keeps it by what became of it. `remote`: the composer of a host's agent on a
// viewer, whose dictation the host transcribes.
std::optional<std::string> draw_structured_composer(ui::Frame& frame, ui::Rect area,
                                                    conversation::StructuredConsole& console,
                                                    conversation::ComposerState& composer, ComposerInput& input,
                                                    bool can_send, bool turn_running,
                                                    const std::optional<std::string>& awaiting = std::nullopt,
                                                    const core::RemoteComposer* remote = nullptr);

}  // namespace vantoril::window::view
