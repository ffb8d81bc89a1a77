#include "desks/view/desk_service.h"

#include <map>
#include <system_error>
#include <thread>
#include <utility>

#include "base/text.h"
#include "base/window_wake.h"

#include "desks/provider_switching.h"

#include "desks/agent_sessions.h"
#include "desks/drawer_commands.h"
#include "desks/terminal_desks.h"

namespace vantoril::app {

DeskService::DeskService(tools::handlers::LocateProvider locate) : locate_(std::move(locate)) {}

DeskService::~DeskService() {
    // A worker still searching drops its list when it is done.
    if (discovery_) discovery_->close();
}

bool DeskService::terminal_running() const {
    for (const auto& t : board_.terminals)
        if (!t.facts.exited) return true;
    return false;
}

bool DeskService::terminal_stopping() const {
    for (const auto& t : board_.terminals) {
        if (!t.state || !t.state->process) continue;
        const terminal::TerminalProcess& p = *t.state->process;
        if (!t.facts.exited && p.output_ended->load()) return true;
    }
    return false;
}

bool DeskService::terminal_start_pending() const { return !board_.pending.empty(); }

bool DeskService::agent_running() const {
    for (const auto& a : board_.agents)
        if (!a.facts.exited) return true;
    return false;
}

bool DeskService::agent_active() const {
    for (const auto& a : board_.agents) {
        if (a.facts.exited || !a.state || !a.state->client) continue;
        const window::AgentClient& c = *a.state->client;
        if (c.starting() || !c.ready() || c.busy() || c.turn_running()) return true;
    }
    return false;
}

bool DeskService::installer_running() const { return maintenance_ && maintenance_->update_running(); }

void DeskService::set_parts(Parts parts) {
    maintenance_ = parts.maintenance;
    session_keys_ = parts.session_keys;
    account_email_ = std::move(parts.account_email);
    paint_avatar_ = std::move(parts.paint_avatar);
}

DeskActivity DeskService::activity() const {
    return {terminal_running(), terminal_start_pending(), terminal_stopping(),
            agent_running(),    agent_active(),           installer_running()};
}

void DeskService::upkeep(DeskStep step, window::WorkspaceEditor& editor) {
    switch (step) {
    case DeskStep::ProviderDiscovery: return hand_over_provider_discovery(editor);
    case DeskStep::RestoreAtStartup: return restore_at_startup(editor);
    case DeskStep::StartupRestore: return continue_startup_restore(editor);
    case DeskStep::ConversationStartups: return poll_conversation_startups(editor);
    case DeskStep::Agents: return frame_upkeep(editor);
    case DeskStep::TerminalStarts: return receive_terminal_starts(editor);
    case DeskStep::Terminals: return terminal_desk_upkeep(editor);
    }
}

DeskFacts DeskService::facts() const {
    return {board_.terminal_facts(), board_.agent_facts(), board_.pending_facts()};
}

void DeskService::visit_agent_composers(
    const std::function<void(const window::AgentDeskFacts&, window::ComposerInput&)>& visit) {
    for (window::AgentSession& agent : board_.agents)
        if (agent.state) visit(agent.facts, agent.state->composer_input);
}

std::set<std::uint64_t> DeskService::accounts_in_use() const {
    std::set<std::uint64_t> used;
    for (const window::AgentSession& agent : board_.agents)
        if (!agent.facts.exited && agent.state && agent.state->account) used.insert(*agent.state->account);
    for (const window::TerminalDesk& desk : board_.terminals)
        if (desk.state && desk.state->launch.account) used.insert(*desk.state->launch.account);
    for (const window::PendingTerminalStart& start : board_.pending)
        if (start.state && start.state->launch.account) used.insert(*start.state->launch.account);
    return used;
}

std::vector<std::uint64_t> DeskService::agents_using_provider(providers::ProviderCli cli, const std::string& environment,
                                                             const storage::Settings& settings) const {
    return agents_using_provider_environment(board_, settings, cli, environment);
}

void DeskService::room_deleted(storage::WorkspaceId workspace, storage::GroupId room, storage::GroupId first_room) {
    board_.room_deleted(workspace, room, first_room);
}
void DeskService::workspace_deleted(storage::WorkspaceId workspace) { board_.workspace_deleted(workspace); }
void DeskService::refresh_agent_records(storage::Settings& settings) { board_.refresh_agent_records(settings); }

void DeskService::commit_stale_renames(window::WorkspaceEditor& editor) {
    const window::WindowState& w = editor.window;
    if (agent_rename_ && w.selected_agent != agent_rename_->target.desk)
        window::commit_inline_agent_rename(board_, editor, agent_rename_, agent_rename_->target, false, editor.status);
    for (window::TerminalDesk& desk : board_.terminals) {
        if (!desk.state || !desk.state->rename_draft || w.selected_terminal == desk.facts.desk) continue;
        commit_terminal_rename(editor, desk.facts.desk);
    }
}

void DeskService::hand_over_provider_discovery(window::WorkspaceEditor& editor) {
    take_provider_discovery();
    if (discovery_report_) editor.status = *std::exchange(discovery_report_, std::nullopt);
}

void DeskService::continue_startup_restore(window::WorkspaceEditor& editor) {
    // Restores wait while a search runs, the first one or one after an
    // installation: a resume starts on the CLIs it finds.
    if (discovery_) return;
    if (restore_waiting_) {
        restore_waiting_ = false;
        restore_now(editor);
    }
    window::resume_one_restored_agent(board_, agent_records_, editor, agent_start_context());
}

void DeskService::poll_conversation_startups(window::WorkspaceEditor& editor) {
    window::poll_conversation_startups(board_, editor);
}

void DeskService::frame_upkeep(window::WorkspaceEditor& editor) {
    // A frame that wrote the agents' records switches no account: one
    // settings write a frame, and a session is recorded before it is left.
    const bool recorded = window::agent_frame_upkeep(board_, editor);
    std::map<std::uint64_t, std::uint64_t> generations;
    for (const window::AgentSession& a : board_.agents) generations[a.facts.agent_id] = a.facts.generation;
    if (!recorded && app::advance_account_switches(board_, agent_records_, editor, agent_start_context()) &&
        maintenance_) {
        // An agent moved to another account runs a new session on the CLI as it is now.
        for (const window::AgentSession& a : board_.agents)
            if (auto before = generations.find(a.facts.agent_id);
                before != generations.end() && before->second != a.facts.generation)
                maintenance_->clear_restart_required(a.facts.agent_id);
    }
    window::forget_gone_question_forms(board_.agents);
    window::forget_unqueued_prompt_trackers(board_.agents);
}

void DeskService::restore_at_startup(window::WorkspaceEditor& editor) {
    // Kept agents and startup terminals start on the located CLIs: they wait
    // for the search, which the frame's upkeep takes in.
    (void)installed_clis();
    take_provider_discovery();
    if (discovery_) {
        restore_waiting_ = true;
        return;
    }
    restore_now(editor);
}

void DeskService::restore_now(window::WorkspaceEditor& editor) {
    window::build_restore_queue(agent_records_, editor);
    // Startup terminals only with settings that can be written, and never in a smoke run.
    if (editor.storage_available && !editor.demo_running)
        window::launch_startup_terminals(board_, editor, terminal_services());
}

bool DeskService::draw_selected_desk(ui::Frame& frame, ui::Rect area, window::WorkspaceEditor& editor) {
    if (draw_selected_agent_desk(frame, area, editor)) return true;
    return draw_terminal_inspector_panel(frame, area, editor);
}

bool DeskService::has_plugin_terminal(std::uint64_t, std::uint64_t) const { return false; }
Result<void> DeskService::plugin_terminal_input(std::uint64_t, std::uint64_t, std::span<const std::uint8_t>) {
    return fail("Plugin terminals are not available in this build");
}

std::optional<providers::Command> DeskService::located_provider_cli(std::string_view provider_id) const {
    const std::optional<providers::ProviderCli> cli = providers::provider_cli_from_manager_kind(provider_id);
    if (!cli) return std::nullopt;
    return installed_clis()[static_cast<std::size_t>(*cli)];
}

const providers::LocatedClis& DeskService::installed_clis() const {
    if (!installed_) launch_provider_discovery();
    return *installed_;
}

void DeskService::start_provider_discovery_worker() { launch_provider_discovery(); }

void DeskService::forget_located_providers() {
    drop_provider_discovery();
    installed_.emplace();
}

void DeskService::drop_provider_discovery() {
    if (discovery_) discovery_->close();  // its list is dropped
    discovery_.reset();
}

void DeskService::launch_provider_discovery() const {
    if (!installed_) installed_.emplace();
    if (discovery_) return;
    auto channel = std::make_shared<DiscoveryChannel>(1);
    try {
        std::thread([channel, locate = locate_] {
            // Closed on every way out, so a worker that failed reads as gone;
            // the window then looks at once, whether or not a frame is due.
            struct CloseOnExit {
                DiscoveryChannel& channel;
                ~CloseOnExit() {
                    channel.close();
                    base::wake_window(base::WindowWake::Ended);
                }
            } close{*channel};
            try {
                tools::handlers::run_provider_discovery(
                    locate, [&](std::vector<tools::handlers::ProviderLocation> found) {
                        (void)channel->offer(std::move(found));  // dropped when the window side is gone
                    });
            } catch (...) {
            }
        }).detach();
    } catch (const std::system_error&) {
        channel->close();  // no worker: reported like one that vanished
    }
    discovery_ = std::move(channel);
}

void DeskService::take_provider_discovery() {
    if (!discovery_) return;
    // Closed is read first: a list sent before the close is then surely queued.
    const bool closed = discovery_->closed();
    std::optional<std::vector<tools::handlers::ProviderLocation>> found = discovery_->try_take();
    if (!found && !closed) return;
    discovery_.reset();
    if (!found) {
        discovery_report_ = std::string(kProviderDiscoveryDisconnected);
        return;
    }
    providers::LocatedClis located;
    for (tools::handlers::ProviderLocation& entry : *found)
        located[static_cast<std::size_t>(entry.kind)] = std::move(entry.location);
    // In place: what the frame's start contexts hold stays valid.
    if (!installed_) installed_.emplace();
    *installed_ = std::move(located);
}

bool DeskService::provider_discovery_running() {
    take_provider_discovery();
    return discovery_ != nullptr;
}

void DeskService::rediscover_provider_clis() {
    if (!installed_) return;
    // On the worker: the list found so far stays until its result replaces it.
    // A search still running may have looked before the install ended; its
    // list is dropped for a fresh one.
    drop_provider_discovery();
    launch_provider_discovery();
}

}  // namespace vantoril::app
