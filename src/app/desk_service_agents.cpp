// The structured agents' part of the desks: their starts, the start context
// from the located CLIs, and the selected agent's desk.
#include "app/desk_service.h"

#include "agents/acp/acp_conversation.h"
#include "agents/codex/codex_session.h"
#include "window/view/agent_desk.h"

namespace vantoril::app {

window::AgentStartContext DeskService::agent_start_context() const {
    return {installed_clis(), installer_running()};
}

Result<std::uint64_t> DeskService::start_structured_agent(window::WorkspaceEditor& editor,
                                                          storage::ProviderKind provider, std::size_t workspace,
                                                          std::size_t room, std::optional<std::uint64_t> account) {
    return window::start_structured_agent(board_, agent_records_, editor, agent_start_context(), provider, workspace,
                                          room, account);
}

Result<std::uint64_t> DeskService::start_agent(window::WorkspaceEditor& editor, storage::ProviderKind provider,
                                               std::size_t workspace, std::size_t room,
                                               std::optional<std::uint64_t> account) {
    return start_structured_agent(editor, provider, workspace, room, account);
}

Result<void> DeskService::interrupt_agent(std::size_t session) {
    if (session >= board_.agents.size() || !board_.agents[session].state) return fail("Provider is not ready");
    window::AgentSessionState& s = *board_.agents[session].state;
    if (s.codex) return agents::interrupt_codex_turn(*s.codex);
    if (s.acp) return agents::cancel_acp_turn(*s.acp);
    return fail("Provider is not ready");
}

Result<void> DeskService::stop_agent(std::size_t session) { return window::stop_agent_session(board_, session); }

Result<void> DeskService::restart_agent(window::WorkspaceEditor& editor, std::size_t session) {
    return window::restart_agent_session(board_, agent_records_, editor, agent_start_context(), session);
}

Result<void> DeskService::retire_agent(window::WorkspaceEditor& editor, std::size_t session) {
    return window::retire_agent_session(board_, editor, session);
}

bool DeskService::draw_selected_agent_desk(ui::Frame& frame, ui::Rect area, window::WorkspaceEditor& editor) {
    const std::optional<std::size_t> selected = editor.window.selected_agent;
    if (!selected || *selected >= board_.agents.size()) return false;
    const window::AgentDeskContent content = window::agent_desk_content(board_.agents[*selected], editor.settings);
    const window::AgentDeskRequest request = window::view::draw_agent_desk(frame, area, content);
    window::apply_agent_desk_request(board_, agent_records_, editor, agent_start_context(), *selected, request);
    return true;
}

}  // namespace vantoril::app
