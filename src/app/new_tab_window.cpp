// The "New tab" window: a description of a custom tab goes, behind the
// tab-building instruction, to an agent of the workspace or a new one.
#include <vector>

#include "app/app_state.h"
#include "providers/provider_table.h"

namespace vantoril::app {

// Closed, the window costs one test. Open, it rebuilds both choice lists from current facts before
// drawing, so an agent that has exited drops out by itself. Losing the selected workspace closes
// the window but keeps the typed description.
void AppState::draw_new_tab_window(ui::Frame& frame) {
    if (!new_tab.open) return;
    const storage::Workspace* workspace = selected_workspace();
    if (!workspace) {
        new_tab.open = false;
        return;
    }
    const DeskFacts desks = services.desks->facts();
    std::vector<window::NewTabAgentEntry> agents;
    for (std::size_t i = 0; i < desks.agents.size(); ++i) {
        const window::AgentDeskFacts& a = desks.agents[i];
        if (a.workspace_id != workspace->id || a.exited || a.closed) continue;
        // The entry carries `i`, the position in the unfiltered desks.agents, because
        // send_tab_request indexes that list. If agents 0 and 1 belong to another workspace and
        // agent 2 fits, the first entry shown carries 2, not 0.
        agents.push_back({a.name, std::string(window::provider_display_name(a.provider)), i, a.busy});
    }
    std::vector<providers::ProviderCli> kinds;
    const std::vector<window::LocatedProvider> located = services.desks->located_providers();
    // The outer loop runs over the stored order, so the choices keep that order however the
    // located providers are sorted.
    for (const providers::ProviderCli kind : providers::stored_provider_order)
        for (const window::LocatedProvider& p : located)
            if (p.executable && p.cli == kind) kinds.push_back(kind);
    const std::optional<window::NewTabRequest> request = view_->draw_new_tab(frame, new_tab, agents, kinds);
    if (!request) return;
    Result<std::string> sent = send_tab_request(*request);
    if (!sent) {
        // A failed send leaves the window open with its description, so the text can be sent
        // again.
        new_tab.status = sent.error();
        return;
    }
    new_tab.open = false;
    new_tab.description.clear();
    new_tab.status.clear();
    status_message = window::tab_request_sent(*sent);
}

// Returns the name of the agent that got the prompt, which the caller puts into its status
// message.
Result<std::string> AppState::send_tab_request(const window::NewTabRequest& request) {
    const std::string prompt = window::tab_request_prompt(request.description);
    const storage::Settings& settings = services.settings->settings();
    const std::size_t workspace = window::selected_workspace_index(window, settings);
    if (const auto* fresh = std::get_if<window::TabBuilderChoice::NewAgent>(&request.builder.value)) {
        const DeskFacts before = services.desks->facts();
        window::WorkspaceEditor editor = workspace_editor(before);
        const providers::ProviderCli kind = fresh->kind;
        const std::optional<std::uint64_t> account =
            services.providers ? services.providers->new_agent_account(kind) : std::nullopt;
        const std::uint64_t id = VANTORIL_TRY(services.desks->start_structured_agent(
            editor, kind, workspace, window::selected_room_index(window, settings), account));
        // The facts are read again because `before` was taken ahead of the start and can't contain
        // the new agent. The id is then turned into the list position that give_first_prompt
        // takes.
        const DeskFacts after = services.desks->facts();
        for (std::size_t i = 0; i < after.agents.size(); ++i)
            if (after.agents[i].agent_id == id) {
                VANTORIL_TRY(services.desks->give_first_prompt(i, prompt));
                return after.agents[i].name;
            }
        return fail("The new agent is not listed");
    }
    const auto* existing = std::get_if<window::TabBuilderChoice::Agent>(&request.builder.value);
    const DeskFacts desks = services.desks->facts();
    // The position was chosen from an earlier reading of the facts, so it is checked against the
    // current length before it is used as an index.
    if (!existing || existing->session >= desks.agents.size()) return fail("That agent is gone");
    VANTORIL_TRY(services.desks->send_task_prompt(existing->session, prompt, request.description));
    return desks.agents[existing->session].name;
}

}  // namespace vantoril::app
