// The structured agents' part of the desks: their starts, the start context
// from the located CLIs, and the selected agent's desk.
#include "app/desk_service.h"

#include "app/account_switch_panel.h"
#include "app/provider_switching.h"

#include "agents/acp/acp_conversation.h"
#include "agents/codex/codex_session.h"
#include <imgui.h>
#include <imgui_internal.h>

#include "ui/frame.h"
#include "window/agent_approvals.h"
#include "window/composer_editing.h"
#include "window/conversation_sessions.h"
#include "window/view/agent_desk.h"
#include "window/view/agent_inspector.h"
#include "workspace_net/remote_actions.h"

namespace vantoril::app {

// Asked anew on every call, so each start, restart, resume, account switch or desk request works
// from what installed_clis() and installer_running() report at that moment.
window::AgentStartContext DeskService::agent_start_context() const {
    return {installed_clis(), installer_running(), tool_call_wake_};
}

Result<std::uint64_t> DeskService::start_structured_agent(window::WorkspaceEditor& editor,
                                                          storage::ProviderKind provider, std::size_t workspace,
                                                          std::size_t room, std::optional<std::uint64_t> account) {
    return window::start_structured_agent(board_, agent_records_, editor, agent_start_context(), provider, workspace,
                                          room, account);
}

// Forwards to start_structured_agent with the arguments unchanged, so both entry points start an
// agent in the same way and give the same errors.
Result<std::uint64_t> DeskService::start_agent(window::WorkspaceEditor& editor, storage::ProviderKind provider,
                                               std::size_t workspace, std::size_t room,
                                               std::optional<std::uint64_t> account) {
    return start_structured_agent(editor, provider, workspace, room, account);
}

// `session` is a position in the board, not an agent id. Null has two meanings here: the position
// is past the end, or the slot exists but holds no state yet.
window::AgentSessionState* DeskService::agent_state(std::size_t session) {
    return session < board_.agents.size() ? board_.agents[session].state.get() : nullptr;
}

// A returned string from the guard is the refusal text. Past the guard, the network action is
// rewritten as the window's own action type and handed on, and that call's answer is returned
// unchanged.
std::optional<std::string> DeskService::provider_session_action(std::size_t session,
                                                                 const workspace_net::ProviderSessionAction& action) {
    if (session >= board_.agents.size() || !board_.agents[session].state) return std::string("Provider is not ready");
    using A = workspace_net::ProviderSessionAction;
    window::ProviderSessionAction local;
    // The alternative held by the variant picks the kind. The final branch takes whatever is not
    // named above it and reads model, allow_edits and coordination: a new alternative without
    // those fields will not compile, while one that has them would be treated as Create until it
    // gets its own branch.
    std::visit(
        [&](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, A::AcpCreate>) local.kind = window::ProviderSessionAction::Kind::AcpCreate;
            else if constexpr (std::is_same_v<V, A::AcpRetry>) local.kind = window::ProviderSessionAction::Kind::AcpRetry;
            else if constexpr (std::is_same_v<V, A::RetryResume>)
                local.kind = window::ProviderSessionAction::Kind::RetryResume;
            else if constexpr (std::is_same_v<V, A::DisableCoordination>)
                local.kind = window::ProviderSessionAction::Kind::DisableCoordination;
            else {
                local.kind = window::ProviderSessionAction::Kind::Create;
                local.model = v.model;
                local.allow_edits = v.allow_edits;
                local.coordination = v.coordination;
            }
        },
        action.value);
    return window::apply_provider_session_action(board_.agents[session], local);
}

// Codex is looked at first, so ACP is cancelled only when the state has no Codex session. A state
// with neither gives the same answer as a missing state.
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

Result<void> DeskService::rename_agent(window::WorkspaceEditor& editor, std::size_t session,
                                       std::string_view old_name, std::string new_name) {
    return window::rename_structured_agent(board_, editor, session, old_name, std::move(new_name));
}

// Only the room index stored with the agent changes; the running provider is not touched. The
// index is stored as given, so the caller passes one that exists. Without a state or an effects
// editor the rollout path is left alone and the move still succeeds.
Result<void> DeskService::move_agent(std::size_t session, std::size_t room) {
    if (session >= board_.agents.size()) return fail("Agent no longer exists");
    window::AgentSession& agent = board_.agents[session];
    agent.facts.room_index = room;
    // The kept record follows the desk before the settings are saved.
    if (agent.state && effects_editor_) window::refresh_console_rollout_path(agent, effects_editor_->settings);
    return {};
}

Result<std::uint64_t> DeskService::resume_kept_agent(window::WorkspaceEditor& editor,
                                                     const storage::ConversationProfile& profile) {
    return window::resume_conversation_profile(board_, agent_records_, editor, agent_start_context(), profile, true);
}

Result<std::uint64_t> DeskService::open_history_agent(window::WorkspaceEditor& editor,
                                                      const storage::ProviderSessionRecord& entry) {
    return window::open_temporary_agent_from_history(board_, agent_records_, editor, agent_start_context(), entry);
}

// A failed switch returns from the first line, so the agent keeps its entry in switch_paused_
// until a switch has succeeded.
Result<void> DeskService::switch_account(window::WorkspaceEditor& editor, std::size_t session,
                                         std::uint64_t account) {
    VANTORIL_TRY(app::switch_agent_account(board_, agent_records_, editor, agent_start_context(), session, account));
    // The entry is keyed by agent id, so the position has to be turned into an id first, and it is
    // checked before it is used as an index.
    if (session < board_.agents.size()) switch_paused_.erase(board_.agents[session].facts.agent_id);
    return {};
}

// Does nothing for a position past the end or a slot without state; the caller gets no sign of it.
void DeskService::enable_queued_work(std::size_t session) {
    if (session < board_.agents.size() && board_.agents[session].state)
        board_.agents[session].state->dispatch_paused = false;
}

// The queue is optional, and without one there is nothing to drop. It is bound by reference so
// that the erase changes the real queue and not a copy.
void DeskService::drop_from_startup_queue(std::uint64_t agent) {
    if (auto& queue = agent_records_.restore_queue)
        std::erase_if(*queue, [&](const storage::ConversationProfile& p) { return p.agent_id == agent; });
}

// Clears both flags on every board entry with this id, then clears the start-up queue as well. The
// queue is cleaned even if no entry matched, so an agent still waiting to be restored is forgotten
// too.
void DeskService::forget_kept_agent(std::uint64_t agent) {
    for (window::AgentSession& a : board_.agents) {
        if (a.facts.agent_id != agent || !a.state) continue;
        a.state->kept = false;
        a.state->saved = false;
    }
    drop_from_startup_queue(agent);
}

void DeskService::route_agent_composer_keys(ui::Frame& frame, window::WorkspaceEditor& editor) {
    const window::WindowState& w = editor.window;
    // Keys are left alone when no agent is selected, when the selection points past the board, or
    // while the settings or connections page covers the desk.
    if (!w.selected_agent || *w.selected_agent >= board_.agents.size() || w.settings_page_open ||
        w.connections_page_open)
        return;
    window::AgentSessionState* state = board_.agents[*w.selected_agent].state.get();
    if (!state) return;
    // A reference, so focus cleared below stays cleared in the agent's state. With editor_id 42
    // and active item 17 the focus is dropped; with 42 active it stays as it was, and it is never
    // set here.
    window::ComposerInput& input = state->composer_input;
    // The editor held focus in the frame before; the toolkit has not been fed yet.
    if (!ImGui::GetCurrentContext() || ImGui::GetActiveID() != input.editor_id) input.focus.focused = false;
    window::take_composer_keys(frame.input(), state->composer, input, false);
}

// Draws first and acts afterwards: the view fills `shown`, `name_edit` and `request`, and the
// steps below the drawing carry them out. False means that there was no valid selection and
// nothing was drawn.
bool DeskService::draw_selected_agent_desk(ui::Frame& frame, ui::Rect area, window::WorkspaceEditor& editor) {
    const std::optional<std::size_t> selected = editor.window.selected_agent;
    if (!selected || *selected >= board_.agents.size()) return false;
    const window::AgentDeskContent content = window::agent_desk_content(board_.agents[*selected], editor.settings);
    window::view::AgentDeskNameEdit name_edit;
    // The draft is lent to the view only if the open rename belongs to this agent; a rename begun
    // on another desk must not show up here.
    if (agent_rename_ && agent_rename_->session == *selected) name_edit.draft = &agent_rename_->draft;
    window::AgentSession& agent = board_.agents[*selected];
    const std::vector<window::ApprovalCard> cards = window::pending_approval_cards(agent);
    window::view::InspectorOutcome shown;
    // Keyed by agent id and not by board position, so a preview stays with its agent when
    // positions shift.
    window::view::MediaPreviewSlot& media = media_previews_[agent.facts.agent_id];
    // Stays empty for an agent without state, and the desk is then drawn with no inspector. The
    // lambda holds references to locals, so it must not outlive this call.
    std::function<void()> inspector;
    if (agent.state)
        inspector = [&] {
            shown = window::view::draw_agent_inspector(frame, area, agent, cards.empty() ? nullptr : &cards.front(),
                                                       media, !agent.facts.exited);
        };
    const window::AgentDeskRequest request = window::view::draw_agent_desk(frame, area, content, name_edit, inspector);
    if (shown.answer) {
        // A value here is a refusal. It goes to the status line, and also to the question form if
        // the person was answering questions, so the reason appears beside the fields.
        if (auto refused = window::answer_agent_request(board_.agents, *shown.answer)) {
            editor.status = *refused;
            if (shown.answer->answers && agent.state) agent.state->question_form.error = *refused;
        }
        // Wiped whether the answer was accepted or refused, but only after the call above has read
        // it.
        if (shown.answer->answers) window::wipe_json_strings(*shown.answer->answers);
    }
    // The drawer's instruction goes out in the frame it was handed over.
    if (agent.state) window::dispatch_pending_instruction(agent);
    // The three rename steps run in this order so that one frame can hold them all: opening
    // creates the draft, a change updates it, and commit reads it last. If the text goes from
    // "Ann" to "Anna" in the frame that commits, "Anna" is what gets committed.
    if (name_edit.started && !name_edit.draft) agent_rename_ = window::InlineAgentRename{*selected, content.name, content.name};
    if (name_edit.changed && agent_rename_ && agent_rename_->session == *selected) agent_rename_->draft = *name_edit.changed;
    if ((name_edit.commit || name_edit.cancel) && agent_rename_ && agent_rename_->session == *selected)
        window::commit_inline_agent_rename(board_, editor, agent_rename_, name_edit.cancel, editor.status);
    if (shown.account_switching &&
        draw_agent_account_switching(*shown.account_switching, board_.agents[*selected], editor.settings))
        switch_paused_.erase(board_.agents[*selected].facts.agent_id);
    // Runs last because it is given the board and the records to change, while the steps above
    // still use `agent`, a reference into the board.
    window::apply_agent_desk_request(board_, agent_records_, editor, agent_start_context(), *selected, request);
    return true;
}

}  // namespace vantoril::app
