#pragma once
// The composer under a structured console's transcript: the Assistant
// layout's status line, the multi-line editor over the draft and the footer
// line that says what Enter does.
#include <optional>
#include <string>
#include <string_view>

#include "conversation/console_instructions.h"
#include "conversation/console_state.h"
#include "ui/color.h"
#include "ui/geometry.h"
#include "core/composer_control.h"
#include "desks/composer_editing.h"

struct ImDrawList;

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
// The editor at the toolkit's cursor, `size` big: the hint and font of the
// Assistant layout when `compact`, else "> Message / instruction" in the
// monospace font. `replacement`, when given, replaces the text of the active
// editor. True when the text changed.
bool draw_composer_field(ui::Frame& frame, std::string& text, bool compact, ui::Vec2 size,
                         const std::string* replacement = nullptr);
// The status line in `rect`: a dot, larger while `active`, then `text`, both in `color`.
void draw_composer_status(ui::Frame& frame, ImDrawList& painter, ui::Rect rect, std::string_view text, bool active,
                          ui::Color32 color);

std::optional<std::string> draw_structured_composer(ui::Frame& frame, ui::Rect area,
                                                    conversation::StructuredConsole& console,
                                                    conversation::ComposerState& composer, ComposerInput& input,
                                                    bool can_send, bool turn_running,
                                                    const std::optional<std::string>& awaiting = std::nullopt,
                                                    const core::RemoteComposer* remote = nullptr);

}  // namespace vantoril::window::view
