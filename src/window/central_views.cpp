/*
 * Turns desk facts and save state into the rows, header flags and note text of the central views.
 * Each function builds its result from its arguments alone and keeps no state between calls.
 */
#include "window/central_views.h"

#include <fmt/format.h>

namespace vantoril::window {

std::vector<DiagnosticsRow> diagnostics_rows(std::span<const TerminalDeskFacts> terminals,
                                             std::span<const AgentDeskFacts> agents, std::size_t workspace) {
    std::vector<DiagnosticsRow> out;
    for (std::size_t i = 0; i < terminals.size(); ++i) {
        const TerminalDeskFacts& t = terminals[i];
        if (t.workspace_index != workspace) continue;
        // The stored index counts skipped desks too: if the first terminal belongs to another
        // workspace, the first row here carries index 1.
        out.push_back({DiagnosticsRow::Desk::Terminal, i,
                       fmt::format("{} \u00B7 terminal \u00B7 {}", t.name, t.exited ? "exited" : "running")});
    }
    for (std::size_t i = 0; i < agents.size(); ++i) {
        const AgentDeskFacts& a = agents[i];
        if (a.workspace_index != workspace) continue;
        // An exited agent reads as stopped even if has_protocol_session is still set.
        std::string_view state = a.exited ? "stopped" : a.has_protocol_session ? "connected" : "starting";
        out.push_back({DiagnosticsRow::Desk::Agent, i,
                       fmt::format("{} \u00B7 {} conversation \u00B7 {}", a.name, provider_short_name(a.provider),
                                   state)});
    }
    return out;
}

ManagerViewHeader manager_view_header(std::string_view storage_error, bool receipt_store_available, bool saving,
                                      bool save_pending) {
    ManagerViewHeader h;
    if (!storage_error.empty()) h.storage_error = std::string(storage_error);
    h.saving = saving || save_pending;
    // A pending save shows as saving but leaves editing enabled; a running save, a storage error
    // or an unavailable receipt store disables it.
    h.can_change = receipt_store_available && !saving && storage_error.empty();
    return h;
}

std::optional<std::string> plugins_page_note(std::optional<std::string_view> wsl_distribution) {
    if (!wsl_distribution) return std::nullopt;
    return fmt::format(
        "Codex runs inside WSL ({}) for this workspace, so a plugin's command must be a Linux program and its paths "
        "Linux paths. Claude Code and the ACP agents run where they were discovered.",
        *wsl_distribution);
}

}  // namespace vantoril::window
