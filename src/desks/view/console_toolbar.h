#pragma once
// The one-line row above a conversation's console and the private provider
// diagnostics block.
#include <string_view>

#include "conversation/console_state.h"

namespace vantoril::ui {
class Frame;
}

namespace vantoril::window::view {

// 0 the session reported an error, 1 standard-error text is available,
// 2 nothing received yet.
enum class DiagnosticsState : int { ErrorReported = 0, OutputAvailable = 1, NothingReceived = 2 };

// "error reported", "output available", "nothing received yet".
std::string_view diagnostics_state_label(DiagnosticsState state);

// The width of the toolbar's status region in a row `available` wide whose
// controls take `controls` (never less than 210 is kept for them).
float console_status_region_width(float available, float controls = 0.0f);

// The space beside the diagnostics toggle for its status mark.
inline constexpr float kDiagnosticsMarkWidth = 8.0f;

// "▢ diag" / "▣ diag" with the state's mark beside it (a green dot for output,
// a red square for an error, nothing before any) and the state in its hover
// text; true when clicked.
bool draw_diagnostics_toggle(DiagnosticsState state, bool open);

// Status text, layout controls and the diagnostics toggle; true when the
// toggle was clicked. With `status_on_hover` the status text, cut to its
// region, also shows whole as the region's hover text.
bool draw_console_toolbar(ui::Frame& frame, std::string_view status_text, conversation::StructuredConsole& console,
                          DiagnosticsState state, bool diagnostics_open, bool status_on_hover);

// The heading, the standard-error text in a bounded scroll area and "Copy
// diagnostics", which copies the text as stored.
void draw_provider_diagnostics(ui::Frame& frame, DiagnosticsState state, std::string_view text);

}  // namespace vantoril::window::view
