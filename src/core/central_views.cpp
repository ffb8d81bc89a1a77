/*
 * Computes what the central area shows from values passed in: grid positions, the section name,
 * desk counts, diagnostics rows and page notes. The desk facts are only read, and counts and rows
 * are rebuilt on each call. Only return_to_campus changes state, resetting the same three values
 * that section_crumb is given to choose a name.
 */
#include "core/central_views.h"

#include "core/window_state.h"

#include <cmath>

#include <fmt/format.h>


namespace vantoril::window {

std::vector<float> grid_lines(float from, float to) {
    std::vector<float> out;
    float r = std::fmod(from, kGridStep);
    // fmod keeps the sign of its first argument, so a negative start needs the shift to reach the
    // multiple before it: from -10 gives r = -10, then 38, and the first line is at -48. From 100
    // to 200 the lines are 96, 144 and 192.
    if (r < 0.0f) r += kGridStep;
    for (float x = from - r; x <= to; x += kGridStep) out.push_back(x);
    return out;
}

std::optional<std::string_view> section_crumb(bool settings_page_open, bool connections_page_open, CentralView view) {
    // An open settings or connections page wins over the view, which keeps its value underneath.
    if (settings_page_open) return "application settings";
    if (connections_page_open) return "application connections";
    if (view == core::pages::kPlugins) return "plugins";
    if (view == core::pages::kDiagnostics) return "diagnostics";
    return std::nullopt;
}

void return_to_campus(WindowState& state) {
    // Both flags must be cleared along with the view, since either one left set would still name
    // its section.
    state.settings_page_open = false;
    state.connections_page_open = false;
    state.central_view = core::pages::kCampus;
}

AgentCounts workspace_agent_counts(const storage::Settings& settings, std::size_t workspace,
                                   std::span<const TerminalDeskFacts> terminals,
                                   std::span<const AgentDeskFacts> agents) {
    // An index past the list is accepted and gives "0 rooms" and "0 active".
    const bool exists = workspace < settings.workspaces.size();
    const std::size_t rooms = exists ? settings.workspaces[workspace].groups.size() : 0;
    std::size_t active = 0;
    if (exists) {
        // Desks carry the workspace's id, not its position, so the index is translated first. Each
        // comparison then adds 0 or 1.
        const storage::WorkspaceId id = settings.workspaces[workspace].id;
        for (const TerminalDeskFacts& t : terminals) active += t.workspace_id == id && !t.exited;
        for (const AgentDeskFacts& a : agents) active += a.workspace_id == id && !a.exited;
    }
    return {fmt::format("{} rooms", rooms), fmt::format("{} active", active)};
}

std::string application_capacity_label(std::span<const TerminalDeskFacts> terminals,
                                       std::span<const AgentDeskFacts> agents) {
    std::size_t active = 0;
    for (const TerminalDeskFacts& t : terminals) active += !t.exited;
    for (const AgentDeskFacts& a : agents) active += !a.exited;
    return fmt::format("{}/{} active", active, kMaxActiveProcesses);
}

std::vector<DiagnosticsRow> diagnostics_rows(std::span<const TerminalDeskFacts> terminals,
                                             std::span<const AgentDeskFacts> agents, storage::WorkspaceId workspace) {
    std::vector<DiagnosticsRow> out;
    for (const TerminalDeskFacts& t : terminals) {
        if (t.workspace_id != workspace) continue;
        out.push_back({DiagnosticsRow::Desk::Terminal, t.desk,
                       fmt::format("{} \u00B7 terminal \u00B7 {}", t.name, t.exited ? "exited" : "running")});
    }
    for (const AgentDeskFacts& a : agents) {
        if (a.workspace_id != workspace) continue;
        // Exit is tested first, so an exited agent reads "stopped" even if its session flag is
        // still set.
        std::string_view state = a.exited ? "stopped" : a.has_protocol_session ? "connected" : "starting";
        out.push_back({DiagnosticsRow::Desk::Agent, a.desk,
                       fmt::format("{} \u00B7 {} conversation \u00B7 {}", a.name, provider_short_name(a.provider),
                                   state)});
    }
    return out;
}

ManagerViewHeader manager_view_header(std::string_view storage_error, bool receipt_store_available, bool saving,
                                      bool save_pending) {
    ManagerViewHeader h;
    if (!storage_error.empty()) h.storage_error = std::string(storage_error);
    // A pending save shows as saving but does not by itself block changes; only a running save, a
    // storage error or an unavailable receipt store does.
    h.saving = saving || save_pending;
    h.can_change = receipt_store_available && !saving && storage_error.empty();
    return h;
}

std::optional<std::string> plugins_page_note(std::optional<std::string_view> wsl_distribution) {
    // Only an absent distribution suppresses the note; an empty name still produces it.
    if (!wsl_distribution) return std::nullopt;
    return fmt::format(
        "Codex runs inside WSL ({}) for this workspace, so a plugin's command must be a Linux program and its paths "
        "Linux paths. Claude Code and the ACP agents run where they were discovered.",
        *wsl_distribution);
}

}  // namespace vantoril::window
