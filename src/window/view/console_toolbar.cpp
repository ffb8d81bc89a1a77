/*
 * Puts the status text, the console's layout controls and a diagnostics button in one row, and
 * wraps the diagnostics text; the open state stays with the caller, who gets the click back.
 */
#include "window/view/console_toolbar.h"

#include <imgui.h>

#include <string>

#include "window/view/console_transcript.h"

namespace vantoril::window::view {

bool draw_console_toolbar(ui::Frame& frame, ProtocolFamily, std::string_view status_text,
                          conversation::StructuredConsole& console, DiagnosticsState, bool diagnostics_open) {
    // Both ends are passed because a string_view need not be null-terminated.
    ImGui::TextUnformatted(status_text.data(), status_text.data() + status_text.size());
    ImGui::SameLine();
    draw_console_layout_controls(console, frame);
    ImGui::SameLine();
    return ImGui::SmallButton(diagnostics_open ? "\u25a3 diag" : "\u25a2 diag");
}

void draw_provider_diagnostics(ui::Frame&, ProtocolFamily, DiagnosticsState, std::string_view text) {
    ImGui::TextWrapped("%s", std::string(text).c_str());
}

}  // namespace vantoril::window::view
