// The structured agents' part of the desks: their starts, the start context
// from the located CLIs, and the selected agent's desk.
#include "desks/view/desk_service.h"

#include "desks/view/account_switch_panel.h"
#include "desks/provider_switching.h"
#include "manager/runtime/manager_runtime.h"
#include "providers/accounts.h"
#include "storage/workspace_operations.h"

#include <imgui.h>
#include <imgui_internal.h>

#include "ui/frame.h"
#include "desks/agent_approvals.h"
#include "desks/composer_editing.h"
#include "desks/conversation_sessions.h"
#include "desks/remote_agent_requests.h"
#include "desks/remote_provider_setting.h"
#include "desks/view/agent_desk.h"
#include "desks/view/agent_inspector.h"
#include "desks/view/account_picker.h"
#include "desks/view/retire_confirmation.h"
#include "core/inspector_card.h"
#include "core/panel_lists.h"
#include "core/campus_rows.h"
#include "core/central_views.h"
#include "core/room_agents.h"
#include "commands/record_revisions.h"
#include "commands/workspace_commands.h"
#include "workspace_net/remote_actions.h"

namespace vantoril::app {

// Built anew at each start, so the installer state and the manager's readiness are those of that
// moment. Asking for the installed CLIs also launches the provider search on first use; until its
// result is taken in, a start sees no located CLI.
window::AgentStartContext DeskService::agent_start_context() const {
    window::AgentStartContext context{installed_clis(), installer_running(), tool_call_wake_, std::nullopt,
                                      {session_keys_, nullptr}};
    // Without a manager, manager_settled keeps the default that the context gives it. With one, it
    // becomes true only when a live runtime exists, its storage gate is open and it holds no
    // unsaved change; the null test comes first because the other two dereference the runtime.
    if (manager_) {
        const manager::runtime::ManagerRuntime* runtime = manager_->live_runtime();
        context.manager_settled = runtime && manager::runtime::storage_gate_open(*runtime) && !runtime->dirty;
    }
    return context;
}

Result<std::uint64_t> DeskService::start_structured_agent(window::WorkspaceEditor& editor,
                                                          providers::ProviderCli provider, std::size_t workspace,
                                                          std::size_t room, std::optional<std::uint64_t> account) {
    return window::start_structured_agent(board_, agent_records_, editor, agent_start_context(), provider, workspace,
                                          room, account);
}

Result<std::uint64_t> DeskService::start_named_agent(window::WorkspaceEditor& editor, providers::ProviderCli provider,
                                                     std::size_t workspace, std::size_t room,
                                                     std::optional<std::uint64_t> account,
                                                     const window::NamedAgentStart& named) {
    // The same start as start_structured_agent, with the address of the caller's named request as
    // its last argument. That request has to live until this call returns.
    return window::start_structured_agent(board_, agent_records_, editor, agent_start_context(), provider, workspace,
                                          room, account, &named);
}

// Later matches overwrite earlier ones, so the highest position wins: with the agent open at
// positions 1 and 4 the result is 4, and once 4 is closed it is 1. The result is a position in
// board_.agents, valid only until that list changes, so each effect looks it up again instead of
// keeping it.
std::optional<std::size_t> DeskService::agent_desk(storage::AgentId agent) const {
    std::optional<std::size_t> found;
    if (agent == storage::kNoAgent) return found;
    for (std::size_t i = 0; i < board_.agents.size(); ++i)
        if (board_.agents[i].facts.agent_id == agent.value() && !board_.agents[i].facts.closed) found = i;
    return found;
}

namespace {
// Carries the not_found code, so a caller can tell an agent without an open desk from one whose
// desk is open but has no session, which gets a plain failure.
Failure agent_gone() { return fail(FailureCode::not_found, "Agent no longer exists"); }
}  // namespace

// Null covers two cases, no open desk and a desk without a session. Methods that answer these
// differently look the desk up themselves. The pointer is borrowed from the desk and ends with its
// session state.
window::AgentSessionState* DeskService::agent_state(storage::AgentId agent) {
    const std::optional<std::size_t> desk = agent_desk(agent);
    return desk ? board_.agents[*desk].state.get() : nullptr;
}

std::optional<std::string> DeskService::provider_revision(storage::AgentId agent) {
    const std::optional<std::size_t> desk = agent_desk(agent);
    if (!desk) return std::nullopt;
    // A desk without a session still reaches this call with a null state; only an agent without an
    // open desk ends above with no revision.
    return window::provider_document_revision(board_.agents[*desk].state.get(), board_.agents[*desk].facts.generation);
}

window::WorkspaceCommandOutcome DeskService::apply_provider_setting(
    storage::AgentId agent, const workspace_net::Action::ProviderSetting& setting) {
    window::AgentSessionState* state = agent_state(agent);
    if (!state) return window::WorkspaceCommandOutcome::refused("Provider is not ready");
    return window::apply_remote_provider_setting(*state, setting);
}

Result<void> DeskService::provider_session_action(storage::AgentId agent,
                                                   const workspace_net::ProviderSessionAction& action) {
    const std::optional<std::size_t> desk = agent_desk(agent);
    if (!desk) return agent_gone();
    if (!board_.agents[*desk].state) return fail("Provider is not ready");
    using A = workspace_net::ProviderSessionAction;
    window::ProviderSessionAction local;
    // Translates the workspace command's variant into the window's own action. The four named
    // alternatives carry only a kind.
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
                // Any alternative not named above lands here and is read as a create request. A
                // new alternative without model, allow_edits and coordination fails to compile
                // here, while one that has all three would silently become a Create, so give it a
                // branch of its own.
                local.kind = window::ProviderSessionAction::Kind::Create;
                local.model = v.model;
                local.allow_edits = v.allow_edits;
                local.coordination = v.coordination;
            }
        },
        action.value);
    return window::apply_provider_session_action(board_.agents[*desk], local);
}

const storage::AccountSwitch* DeskService::account_switch(storage::AgentId agent) {
    window::AgentSessionState* state = agent_state(agent);
    // Points into the live session, not at a copy, so a later set_account_switch shows through it.
    // Use it at once and don't keep it beyond the session.
    return state ? &state->account_switch : nullptr;
}

Result<void> DeskService::set_account_switch(storage::AgentId agent, const storage::AccountSwitch& policy) {
    const std::optional<std::size_t> desk = agent_desk(agent);
    if (!desk) return agent_gone();
    window::AgentSessionState* state = board_.agents[*desk].state.get();
    if (!state) return fail("Provider state unavailable");
    // The session takes the policy before it is passed to the refresh below, which also gets the
    // editor's settings. With no effects editor set, the policy changes on the live session alone
    // and the call still succeeds.
    state->account_switch = policy;
    if (effects_editor_) window::refresh_console_rollout_path(board_.agents[*desk], effects_editor_->settings);
    return {};
}

std::string DeskService::agent_model(storage::AgentId agent) {
    window::AgentSessionState* state = agent_state(agent);
    if (!state) return {};
    // A live client's answer comes first. Without one, a requested model goes before the recorded
    // one: requested "b" with recorded "a" gives "b", and an empty request gives "a".
    if (state->client) return state->client->current_model();
    return state->requested_model.empty() ? state->model : state->requested_model;
}

Result<void> DeskService::update_provider_cli(storage::AgentId agent_id) {
    const std::optional<std::size_t> desk = agent_desk(agent_id);
    if (!desk) return agent_gone();
    if (!maintenance_) return fail("Provider updates need the provider library");
    const window::AgentDeskFacts& agent = board_.agents[*desk].facts;
    const providers::ProviderCli cli = agent.provider;
    // effects_editor_ may be null here. The update is then requested with settings marked as not
    // writable, an empty folder and an empty settings object for the search of affected agents.
    const bool writable = effects_editor_ && effects_editor_->storage_available;
    std::string folder;
    if (effects_editor_)
        if (const auto w = storage::workspace_position(effects_editor_->settings, agent.workspace_id))
            folder = effects_editor_->settings.workspaces[*w].directory;
    // A key that can't be derived becomes the empty string instead of ending the request. The same
    // fallback is used wherever this class derives the key, so the status, the update and the
    // search for affected agents agree on it.
    const auto environment_key = providers::derive_provider_environment_key(cli, folder);
    const std::string environment = environment_key ? *environment_key : std::string();
    static const storage::Settings kNoSettings;
    // The affected agents are gathered before the update starts and handed over with it, so the
    // list describes the board as it was at the request.
    std::vector<std::uint64_t> affected = app::agents_using_provider_environment(
        board_, effects_editor_ ? effects_editor_->settings : kNoSettings, cli, environment);
    return maintenance_->start_provider_cli_update(cli, environment, folder, writable, std::move(affected));
}

// At most one request is carried out per call. The caller must have checked that maintenance_ is
// set and that desk is a valid position, as draw_selected_agent_desk does. With nothing clicked
// the call succeeds without effect, which lets the desk make it in every frame it draws.
Result<void> DeskService::apply_provider_maintenance_action(window::WorkspaceEditor& editor, std::size_t desk,
                                                           const window::ProviderControlRequests& requests) {
    const window::AgentDeskFacts& agent = board_.agents[desk].facts;
    const providers::ProviderCli cli = agent.provider;
    // Copied out because agent is a reference into the board, which the restart below is given to
    // change; clearing the mark afterwards then needs nothing from that reference.
    const std::uint64_t agent_id = agent.agent_id;
    const std::optional<std::size_t> workspace = storage::workspace_position(editor.settings, agent.workspace_id);
    const std::string folder = workspace ? editor.settings.workspaces[*workspace].directory : std::string();
    const auto environment_key = providers::derive_provider_environment_key(cli, folder);
    const std::string environment = environment_key ? *environment_key : std::string();
    if (requests.update_clicked)
        return maintenance_->start_provider_cli_update(
            cli, environment, folder, editor.storage_available,
            app::agents_using_provider_environment(board_, editor.settings, cli, environment));
    // Cancelling when no update runs is a failure with a message, not a silent success. The button
    // may have been drawn just before the update ended.
    if (requests.cancel_clicked)
        return maintenance_->update_running() ? maintenance_->cancel_update()
                                              : Result<void>(fail("No provider update is running"));
    if (requests.restart_clicked) {
        // A failed restart returns from here, so the mark that a restart is required stays and the
        // user can try again.
        VANTORIL_TRY(app::restart_after_provider_update(board_, agent_records_, editor, agent_start_context(), desk));
        maintenance_->clear_restart_required(agent_id);
    }
    return {};
}

std::optional<providers::ProviderControls> DeskService::provider_controls(storage::AgentId agent_id) {
    const std::optional<std::size_t> desk = agent_desk(agent_id);
    // No controls at all, as opposed to controls with everything disabled, when there is no
    // maintenance, no open desk or no session. The session is needed because its project folder
    // selects the environment below.
    if (!maintenance_ || !desk || !board_.agents[*desk].state) return std::nullopt;
    // Asked while the host builds documents, when no command's editor is at hand: the
    // session's own folder, and the update itself checks that the settings can be written.
    const window::AgentSession& agent = board_.agents[*desk];
    const providers::ProviderCli cli = agent.facts.provider;
    const std::string& folder = agent.state->project_dir;
    const auto environment_key = providers::derive_provider_environment_key(cli, folder);
    providers::ProviderControls controls = maintenance_->provider_cli_update_status(
        cli, environment_key ? *environment_key : std::string(), folder, true, agent.facts.agent_id);
    // The restart check takes a snapshot by reference in either case; with no manager it gets this
    // empty one, which is static and so outlives the call.
    static const manager::ManagerSnapshot kNoManager;
    // Whether a restart may run now; the button shows only while one is required.
    controls.can_restart = app::provider_restart_allowed(agent, maintenance_->update_running(),
                                                         manager_ ? manager_->snapshot() : kNoManager);
    return controls;
}

window::WorkspaceCommandOutcome DeskService::control_provider_task(storage::AgentId agent, std::string_view task,
                                                                   bool background) {
    window::AgentSessionState* state = agent_state(agent);
    if (!state) return window::WorkspaceCommandOutcome::refused("Provider is not ready");
    return window::control_agent_provider_task(*state, task, background);
}

window::WorkspaceCommandOutcome DeskService::answer_provider_request(storage::AgentId agent, std::string_view request,
                                                                     std::string_view binding,
                                                                     std::string_view choice) {
    const std::optional<std::size_t> desk = agent_desk(agent);
    if (!desk) return window::WorkspaceCommandOutcome::refused("Provider is not ready");
    // Only a missing desk is refused here. The whole session is passed on, so a desk without state
    // is left to the called function.
    return window::answer_agent_provider_request(board_.agents[*desk], request, binding, choice);
}

Result<void> DeskService::interrupt_agent(storage::AgentId agent) {
    const std::optional<std::size_t> desk = agent_desk(agent);
    if (!desk) return agent_gone();
    if (!board_.agents[*desk].state) return fail("Provider is not ready");
    window::AgentSessionState& s = *board_.agents[*desk].state;
    if (!s.client) return fail("Provider is not ready");
    // With no turn nothing is sent: a plain refusal, no effect.
    if (!s.client->turn_running()) return fail(std::string(window::kNoTurnRunning));
    // An error from the client is reported as uncertain, unlike the refusals above: by now the
    // interrupt has been attempted, so the caller can't conclude that nothing happened.
    if (auto sent = s.client->interrupt(); !sent) return fail(FailureCode::uncertain, sent.error());
    return {};
}

Result<void> DeskService::stop_agent(storage::AgentId agent) {
    const std::optional<std::size_t> desk = agent_desk(agent);
    if (!desk) return agent_gone();
    return window::stop_agent_session(board_, *desk);
}

Result<void> DeskService::restart_agent(window::WorkspaceEditor& editor, storage::AgentId agent) {
    const std::optional<std::size_t> desk = agent_desk(agent);
    if (!desk) return agent_gone();
    // A viewer's restart is the one after a provider update: the same checks and effects as the desk's button.
    VANTORIL_TRY(app::restart_after_provider_update(board_, agent_records_, editor, agent_start_context(), *desk));
    // Reached only after a successful restart. Maintenance is optional here: without it the
    // restart still runs and there is no mark to clear.
    if (maintenance_) maintenance_->clear_restart_required(board_.agents[*desk].facts.agent_id);
    return {};
}

Result<void> DeskService::retire_agent(window::WorkspaceEditor& editor, storage::AgentId agent) {
    const std::optional<std::size_t> desk = agent_desk(agent);
    if (!desk) return agent_gone();
    return window::retire_agent_session(board_, editor, *desk);
}

Result<void> DeskService::rename_agent(window::WorkspaceEditor& editor, storage::AgentId agent,
                                       std::string_view old_name, std::string new_name) {
    const std::optional<std::size_t> desk = agent_desk(agent);
    if (!desk) return agent_gone();
    return window::rename_agent(board_, editor, window::RenameTarget::Console, *desk, old_name, std::move(new_name));
}

Result<void> DeskService::move_agent(storage::AgentId agent_id, storage::GroupId room) {
    const std::optional<std::size_t> desk = agent_desk(agent_id);
    if (!desk) return agent_gone();
    window::AgentSession& agent = board_.agents[*desk];
    // The desk's facts change first, because the refresh below is given this same session to bring
    // the kept record up to date. Without a session or an effects editor only the desk moves, and
    // the call still succeeds.
    agent.facts.room_id = room;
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

Result<void> DeskService::switch_account(window::WorkspaceEditor& editor, storage::AgentId agent,
                                         std::uint64_t account) {
    const std::optional<std::size_t> desk = agent_desk(agent);
    if (!desk) return agent_gone();
    // A refused switch returns here and leaves the restart mark alone, since the old session is
    // still the one in place.
    VANTORIL_TRY(
        app::request_agent_account_switch(board_, agent_records_, editor, agent_start_context(), *desk, account));
    // The new session runs on the CLI as it is now.
    if (maintenance_) maintenance_->clear_restart_required(agent.value());
    return {};
}

void DeskService::enable_queued_work(storage::AgentId agent) {
    const std::optional<std::size_t> desk = agent_desk(agent);
    // Lifts the pause on the session's dispatching. An agent without an open desk or session is
    // passed over silently; there is no result to report it with.
    if (desk && board_.agents[*desk].state) board_.agents[*desk].state->dispatch_paused = false;
}

void DeskService::drop_from_startup_queue(storage::AgentId agent) {
    // The queue is optional, and before it has been built there is nothing to drop. Every profile
    // with this agent's identity goes, so a duplicate can't bring the agent back later.
    if (auto& queue = agent_records_.restore_queue)
        std::erase_if(*queue, [&](const storage::ConversationProfile& p) { return p.agent_id == agent.value(); });
}

void DeskService::forget_kept_agent(storage::AgentId agent) {
    // Walks all desks instead of using agent_desk, which skips closed ones and returns a single
    // position. An agent with an older, closed desk would otherwise keep its marks there.
    for (window::AgentSession& a : board_.agents) {
        if (a.facts.agent_id != agent.value() || !a.state) continue;
        a.state->kept = false;
        a.state->saved = false;
    }
    // Clearing the marks doesn't touch profiles already queued for the start-up restore, so
    // without this step a forgotten agent could still be resumed from the queue.
    drop_from_startup_queue(agent);
}

void DeskService::route_agent_composer_keys(ui::Frame& frame, window::WorkspaceEditor& editor) {
    const window::WindowState& w = editor.window;
    // The settings and connections pages take the place of the desk, so keys typed there must not
    // end up in the composer of an agent that is still selected.
    if (!w.selected_agent || w.settings_page_open || w.connections_page_open) return;
    const std::optional<std::size_t> selected = board_.agent_position(*w.selected_agent);
    if (!selected) return;
    window::AgentSessionState* state = board_.agents[*selected].state.get();
    if (!state) return;
    // Focus is only ever taken away below, never granted: it goes when the toolkit's active item
    // is no longer this editor. The context is tested first because asking for the active item
    // needs one.
    window::ComposerInput& input = state->composer_input;
    // The editor held focus in the frame before; the toolkit has not been fed yet.
    if (!ImGui::GetCurrentContext() || ImGui::GetActiveID() != input.editor_id) input.focus.focused = false;
    window::take_composer_keys(frame.input(), state->composer, input, input.dictating);
}

window::WorkspaceCommandOutcome DeskService::run_inspector_command(window::WorkspaceEditor& editor,
                                                                   storage::WorkspaceId workspace,
                                                                   const workspace_net::Action& command) {
    // Through the one command executor, as a viewer's command would go.
    const DeskFacts current = facts();
    // The command runs on a copy, so the desk lists set on the next line don't replace those of
    // the caller's editor. The facts they are built from stay alive in this function until the
    // command has finished.
    window::WorkspaceEditor command_editor = editor;
    command_editor.desks = {current.terminals, current.agents, current.pending_starts};
    window::CommandContext context{command_editor, command_effects(command_editor),
                                   agent_start_context().manager_settled};
    const window::WorkspaceCommandOutcome outcome = window::execute_workspace_command(
        context, window::CommandCaller::LocalWindow, workspace.value(), command);
    // command_editor ends with this call, so no pointer to it may stay behind. Effects called
    // later outside a command then find null, and methods such as move_agent and
    // set_account_switch skip the settings record instead of writing through a dead editor.
    effects_editor_ = nullptr;
    return outcome;
}

// Works in three stages: it gathers what the desk shows, draws, then acts on what the drawing
// reported. Acting last keeps the board unchanged while the drawing callbacks hold references into
// it. False means that no agent desk is selected or that it is gone, and draw_selected_desk then
// tries the terminal inspector; true ends the search.
bool DeskService::draw_selected_agent_desk(ui::Frame& frame, ui::Rect area, window::WorkspaceEditor& editor) {
    if (!editor.window.selected_agent) return false;
    const std::optional<std::size_t> selected = board_.agent_position(*editor.window.selected_agent);
    if (!selected) return false;
    const window::DeskId desk = *editor.window.selected_agent;
    const window::AgentDeskContent content = window::agent_desk_content(board_.agents[*selected], editor.settings,
                                                                      manager_ ? &manager_->snapshot() : nullptr);
    window::AgentSession& agent = board_.agents[*selected];
    // Kept by value as the desk's identity for the rest of the frame. After the inspector's
    // command has run, it tells whether the position still holds the same agent.
    const std::uint64_t agent_id = agent.facts.agent_id;
    const std::vector<window::ApprovalCard> cards = window::pending_approval_cards(agent);
    // Filled by the inspector callback during the draw. If that callback doesn't run, it keeps its
    // defaults and the steps after the draw find nothing to do.
    window::view::InspectorOutcome shown;
    // Indexing creates the slot on an agent's first frame. Entries of a std::map don't move when
    // others are added, so the reference holds while the desk is drawn.
    window::view::MediaPreviewSlot& media = media_previews_[agent_id];

    // The identity card: its requests are cleared before it draws and acted on after.
    window::IdentityCardView view;
    view.provider_label = std::string(window::identity_provider_label(agent.facts.provider));
    view.agent_name = content.name;
    view.state = content.header_state;
    view.state_word = content.header_word;
    view.can_interrupt = agent.state && window::conversation_turn_running(*agent.state);
    // The inspector panel asks and retires; without a session there is none.
    view.can_retire = agent.state != nullptr;
    window::IdentityCardRequests requests;
    const bool renaming = agent_rename_ && agent_rename_->target.desk == desk;
    // Outside a rename the name field edits this scratch copy. If typing starts in this frame, the
    // copy already holds the first change and becomes the draft: "build-1" with a "2" typed gives
    // the previous name "build-1" and the draft "build-12".
    std::string name_field = content.name;
    window::view::IdentityCardInputs card;
    card.view = &view;
    card.pending_name = renaming ? &agent_rename_->draft : &name_field;
    card.requests = &requests;
    // Written by the account picker callback during the draw and acted on only after it, so the
    // session isn't replaced while its desk is being drawn.
    std::optional<std::uint64_t> chosen_account;
    if (agent.state) {
        window::view::AccountRowView account_row;
        account_row.label = content.account_row;
        account_row.current = agent.state->account;
        // The saved accounts that serve the agent's workspace, API keys named as billed.
        account_row.offered = [&] { return switch_account_offers(editor.settings, agent); };
        // A conversation moves to another account; it never drops to none here.
        card.account_picker = [&, account_row = std::move(account_row)](float width) {
            window::view::draw_account_row(frame, account_row, width, chosen_account);
        };
        if (agent.state->client) {
            // The two forms read different sources: fixed limits come from the rate limits in the
            // desk's facts, reported ones from the client's usage. With any other form the card
            // gets no plan gauges.
            const window::AgentUsage usage = agent.state->client->usage();
            if (usage.form == window::AgentUsage::LimitsForm::Fixed)
                card.plan_gauges = window::fixed_plan_gauges(agent.facts.rate_limits);
            else if (usage.form == window::AgentUsage::LimitsForm::Reported)
                card.plan_gauges = window::reported_plan_gauges(usage.rate_limits);
        }
    }
    if (paint_avatar_) card.avatar = [&](ImDrawList& painter, ui::Rect box) { 
            paint_avatar_(frame, painter, box, campus::robot_identity(agent.facts.agent_id, content.name));
        };

    // The provider CLI's maintenance: update, cancel, restart and resume.
    const providers::ProviderCli cli = agent.facts.provider;
    const std::optional<std::size_t> workspace = storage::workspace_position(editor.settings, agent.facts.workspace_id);
    const std::string folder = workspace ? editor.settings.workspaces[*workspace].directory : std::string();
    const auto environment_key = providers::derive_provider_environment_key(cli, folder);
    const std::string environment = environment_key ? *environment_key : std::string();
    providers::ProviderControls controls;
    window::ProviderControlRequests control_requests;
    // The card receives pointers to the two locals above, which is sound because it is drawn and
    // its requests are read within this function. Without maintenance or a session the pointers
    // stay unset.
    if (maintenance_ && agent.state) {
        controls =
            maintenance_->provider_cli_update_status(cli, environment, folder, editor.storage_available, agent_id);
        controls.can_restart = app::provider_restart_allowed(agent, maintenance_->update_running(), editor.manager);
        card.controls = &controls;
        card.control_requests = &control_requests;
    }

    // The agent's manager role in its own workspace, what the inspector is given
    // of that workspace, and its collaboration section.
    window::view::InspectorInputs inputs;
    inputs.manager_scope = static_cast<std::uint8_t>(window::agent_role_of(window::find_agent_manager_record(
        editor.manager, agent_id, agent.facts.workspace_id, agent.facts.room_id)));
    inputs.renaming = renaming;
    // A workspace with identity 7 gets the key "local:7". The inspector's inputs and the campus
    // check after the draw must use the same key, or an edit opened from this desk wouldn't be
    // recognised.
    const std::string workspace_key = "local:" + std::to_string(agent.facts.workspace_id.value());
    if (workspace) {
        const storage::Workspace& record = editor.settings.workspaces[*workspace];
        inputs.workspace = window::InspectedWorkspace{workspace_key,
                                                      record,
                                                      window::workspace_json_digest_hex(record),
                                                      window::collect_workspace_agent_rows(facts().agents, record),
                                                      agent_id,
                                                      editor.storage_available};
    }
    // Needs both the installed hook and a workspace that is still in the settings. The position is
    // captured by value, as the callback runs later, during the draw.
    if (card_collaboration_.draw && workspace)
        inputs.collaboration = [&, w = *workspace](ui::Rect row, const window::InspectedWorkspace& inspected) {
            return card_collaboration_.draw(frame, row, inspected, w);
        };
    std::function<void()> inspector;
    if (agent.state) {
        // The callback captures this function's locals by reference, so it may run only inside
        // draw_agent_desk below. Without a session it stays empty and the desk is drawn with no
        // inspector.
        inspector = [&] {
            shown = window::view::inspector_panel(frame, area, agent, card, cards.empty() ? nullptr : &cards.front(),
                                                  media, !agent.facts.exited, inputs);
        };
    }
    // The desk's top part gives the pending card its room.
    const window::ApprovalCard* pending = cards.empty() ? nullptr : &cards.front();
    const float lift = agent.state ? window::view::inspector_lift_of(area, *agent.state, pending) : 0.0f;
    // The desk's own request is only noted here and carried out as the last step, because it may
    // remove or replace the session that the steps in between still use.
    const window::AgentDeskRequest request =
        window::view::draw_agent_desk(frame, area, content, card, inspector, lift);
    if (shown.answer) {
        if (auto answered = window::answer_agent_request(board_.agents, *shown.answer); !answered) {
            // The refusal is shown both in the status line and on the question form, so it stays
            // by the card even when a later step overwrites the status.
            editor.status = answered.error();
            // The card keeps the refusal; a later success leaves it to be dismissed.
            if (agent.state) agent.state->question_form.error = answered.error();
        }
        // Runs whether the answer was accepted or refused, and only after it has been sent, since
        // the sending reads these strings.
        if (shown.answer->answers) window::wipe_json_strings(*shown.answer->answers);
    }
    // The drawer's instruction goes out in the frame it was handed over.
    if (agent.state) window::dispatch_pending_instruction(agent);
    // A route or a link's details opened for the agent's workspace are drawn on the campus.
    if (workspace && card_collaboration_.campus_editing && card_collaboration_.campus_editing(workspace_key))
        window::return_to_campus(editor.window);
    // The inspector's command runs once, in the frame that built it.
    if (agent.state && agent.state->pending_command) {
        // Moved out and cleared before it runs. A failing command is then not repeated in the next
        // frame, and the local copy outlives the session state if the command removes the desk.
        const workspace_net::Action command = *std::exchange(agent.state->pending_command, std::nullopt);
        const window::WorkspaceCommandOutcome outcome = run_inspector_command(editor, agent.facts.workspace_id, command);
        if (outcome.kind != window::OutcomeClass::Applied) editor.status = window::display_form(outcome);
        // The command may have closed the desk; what follows is for the desk as it still stands.
        if (*selected >= board_.agents.size() || board_.agents[*selected].facts.agent_id != agent_id) return true;
    }
    // The name field's events: the name it held before this frame is the one
    // an edit starts from, and typing goes to the field, not to a terminal.
    std::string rename_previous = renaming ? agent_rename_->previous : content.name;
    // True asks to open the inline rename, false to end it; no value leaves it as it is.
    std::optional<std::pair<bool, window::DeskId>> rename_request;
    if (shown.flags & window::view::kInspectorNameFocused) {
        rename_previous = content.name;
        editor.window.terminal_typing_active = false;
    }
    // Hiding the field counts only while this desk is being renamed, so a hidden field without an
    // edit commits nothing.
    if (shown.flags & window::view::kInspectorRenameShown) rename_request = std::pair(true, desk);
    else if ((shown.flags & window::view::kInspectorRenameHidden) && renaming) rename_request = std::pair(false, desk);
    // The desk is looked up by position again rather than through the agent reference from before
    // the command: if the command added a desk, the list may have moved in memory and left that
    // reference dangling.
    if (shown.account_switching)
        (void)draw_agent_account_switching(*shown.account_switching, board_.agents[*selected], editor.settings);
    // Goes through switch_account, which finds the desk from the agent's identity, so it gives the
    // same refusals and clears the restart mark just as a workspace command does.
    if (chosen_account)
        if (auto switched = switch_account(editor, storage::AgentId{agent_id}, *chosen_account); !switched)
            editor.status = switched.error();
    if (maintenance_)
        if (auto done = apply_provider_maintenance_action(editor, *selected, control_requests); !done)
            editor.status = done.error();
    // An edit already under way is not opened again, as that would replace its draft and the name
    // it started from.
    if (rename_request && rename_request->first && !renaming)
        agent_rename_ = window::InlineAgentRename{{window::RenameTarget::Console, rename_request->second},
                                                  rename_previous, name_field};
    // Both ways of ending the edit use this one call, and name_cancelled tells it which one the
    // user chose.
    if (rename_request && !rename_request->first)
        window::commit_inline_agent_rename(board_, editor, agent_rename_,
                                           {window::RenameTarget::Console, rename_request->second},
                                           requests.name_cancelled != 0, editor.status);
    if (shown.retired) {
        // The open edit has to go before the selection is cleared below: commit_stale_renames
        // commits an edit whose desk is no longer selected, and would do so for a desk that has
        // been removed.
        if (agent_rename_ && agent_rename_->target.desk == desk) agent_rename_.reset();
        // Retiring takes precedence over the request the desk returned in the same frame, which is
        // dropped by the early return.
        window::apply_agent_desk_request(board_, agent_records_, editor, agent_start_context(), *selected,
                                         window::AgentDeskRequest::Remove);
        editor.window.selected_agent.reset();
        return true;
    }
    // Comes last because it may change the board: no step after it relies on the position found at
    // the start of the frame.
    window::apply_agent_desk_request(board_, agent_records_, editor, agent_start_context(), *selected, request);
    return true;
}

}  // namespace vantoril::app
