/*
 * Each frame, a terminal block is drawn in two steps: the registry first supplies a terminal for
 * the workspace, plugin and name, then that terminal's session is drawn and its keyboard focus
 * noted. Both a failed start and a failed drawing end as a wrapped error line in the panel. The
 * registry and selections belong to the caller.
 */
#include "features/plugins/view/plugin_terminal_block.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "features/plugins/plugin_host.h"
#include "ui/color.h"
#include "ui/frame.h"

namespace vantoril::plugins::view {

namespace {

void error_line(const std::string& text) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(ui::to_toolkit_color(kTerminalBlockErrorText)));
    // The text goes through "%s" because it can contain a terminal's name, where a percent sign
    // would otherwise be read as a format.
    ImGui::TextWrapped("%s", text.c_str());
    ImGui::PopStyleColor();
}

}  // namespace

float terminal_block_height(float requested) {
    // NaN needs its own test: std::max would return it, since every comparison with NaN is false.
    // A request of 40 gives 80, and 200 stays 200.
    return std::isnan(requested) ? kPluginTerminalMinHeight : std::max(requested, kPluginTerminalMinHeight);
}

std::optional<std::string> show_plugin_terminal(ui::Frame& frame, PluginTerminalRegistry& table,
                                                const PluginTerminalKey& key, float height,
                                                terminal::TerminalSelection& selection) {
    const auto found = table.find(key);
    if (found == table.end() || !found->second.session) return std::string(kPluginTerminalNotRunningText);
    PluginTerminal& entry = found->second;
    // Each plugin terminal keeps its own scroll and selection across frames.
    const std::string scope =
        "plugin-terminal:" + std::to_string(key.workspace) + ":" + std::to_string(key.plugin) + ":" + key.name;
    ImGui::PushID(scope.c_str());
    bool captured = entry.focused;
    auto shown = terminal::terminal_desk_view(frame, *entry.session, terminal_block_height(height), captured, selection);
    // Popped before the error check, so both returns leave the ID stack balanced.
    ImGui::PopID();
    // A view that failed leaves every focus flag as it was.
    if (!shown.ok()) return shown.error();
    note_plugin_terminal_focus(table, entry, captured);
    return std::nullopt;
}

void draw_plugin_terminal_block(ui::Frame& frame, TerminalBlockContext& context, const std::string& name,
                                const std::string& program, const std::vector<std::string>& args, float height) {
    const PluginTerminalKey key{context.workspace, context.plugin, name};
    auto number = ensure_plugin_terminal(context.terminals, key, program, args, context.folder);
    if (!number.ok()) {
        context.used.emplace_back(name, std::nullopt);
        error_line("terminal " + name + ": " + number.error());
        return;
    }
    context.used.emplace_back(name, *number);
    auto problem = show_plugin_terminal(frame, context.terminals, key, height, context.selections[key]);
    const PluginTerminal& entry = context.terminals.at(key);
    // Testing the problem first guards the dereference: without one, show_plugin_terminal has
    // found a session. An ended program's screen is still drawn, with this line below it.
    if (!problem && entry.session->exit_text) problem = std::string(kPluginTerminalNotRunningText);
    // The drawing's own text as it is; only a start failure carries the terminal's name.
    if (problem) error_line(*problem);
}

}  // namespace vantoril::plugins::view
