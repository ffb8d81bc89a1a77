#include "app/composition.h"

#include "app/app_state.h"
#include "app/viewer_dictation.h"
#include "features/campus/view/campus_feature.h"
#include "features/changes/view/remote_changes_view.h"
#include "applications/sidecar/runtime_location.h"
#include "features/connections/view/connections_feature.h"
#include "features/connections/view/remote_connections_section.h"
#include "features/dictation/view/dictation_feature.h"
#include "features/plans/view/plans_feature.h"
#include "features/plans/view/remote_plans_view.h"
#include "features/plugins/plugin_definitions.h"
#include "features/plugins/view/plugins_feature.h"
#include "features/plugins/view/remote_plugin_section.h"
#include "features/providers/view/providers_feature.h"
#include "features/tasks/view/tasks_feature.h"
#include "features/updates/view/updates_feature.h"
#include "features/campus/view/campus_service.h"
#include "features/campus/view/campus_view.h"
#include "features/campus/view/remote_team_section.h"
#include "features/campus/view/collaboration_service.h"
#include "desks/view/desk_service.h"
#include "desks/view/desk_steps.h"
#include "desks/view/remote_agent_card.h"
#include "desks/view/remote_console.h"
#include "desks/manager_service.h"
#include "shell/team_sidebar.h"
#include "features/tasks/view/task_board_service.h"
#include "features/tasks/view/remote_task_board_view.h"
#include "features/providers/view/provider_service.h"
#include "features/remote_workspace/peer_service.h"
#include "features/remote_workspace/view/remote_agent_settings.h"
#include "features/remote_workspace/view/remote_workspace_page.h"
#include "core/settings_service.h"
#include "core/agent_session_lookups.h"
#include "storage/workspace_operations.h"
#include "shell/view/remote_settings_section.h"
#include "devtools/desk_smoke_fixtures.h"
#include "devtools/stand_ins.h"
#include "desks/view/tool_call_service.h"
#include "features/updates/view/update_service.h"
#include "shell/view/notification_strip.h"

namespace vantoril::app {
namespace {

// A remote workspace's campus, drawn by the campus's own view.
std::optional<campus::CampusRequest> draw_remote_campus(ui::Frame& frame, ui::Rect canvas, std::size_t memory,
                                                        const window::RemoteCampus& rooms) {
    campus::view::CampusViewInput input;
    input.workspace = memory;
    input.room_names = rooms.room_names;
    input.seats = rooms.seats;
    input.room_frames = &rooms.room_frames;
    input.rosters = rooms.rosters;
    return campus::view::draw_campus_view(frame, canvas, input).request;
}

// The host's terminals and launch form beside a remote campus, with their own drafts.
campus::view::RemoteHostControls remote_host_controls() {
    auto state = std::make_shared<window::view::RemoteWorkspaceViewState>();
    return [state](window::RemoteSectionFrame& f) {
        if (!f.workspace) return;
        for (workspace_net::Action& action :
             window::view::draw_remote_workspace_view(f.frame, *state, *f.workspace, f.connected))
            f.actions.push_back(std::move(action));
    };
}

// The features' views of a remote workspace's sections, made anew for each link.
std::vector<window::RemoteSectionMaker> remote_section_makers() {
    std::vector<window::RemoteSectionMaker> makers;
    // The conversation's switch first: the history below it reads which half is chosen.
    makers.push_back(git::view::make_remote_changes_view);
    makers.push_back([] {
        return std::make_unique<window::view::RemoteAgentCardView>(
            [](ui::Frame& frame, ImDrawList& painter, ui::Rect box, const std::string& name) {
                campus::view::paint_agent_robot_sprite(frame, painter, box, campus::kRoleWorker, name);
            });
    });
    makers.push_back(plans::view::make_remote_plans_view);
    makers.push_back(&window::view::make_remote_agent_settings_view);
    makers.push_back([] { return campus::view::make_remote_team_section(remote_host_controls()); });
    makers.push_back([] { return window::view::make_remote_settings_section(); });
    makers.push_back(window::view::make_remote_console_view);
    makers.push_back([] { return std::make_unique<plugins::view::RemotePluginSection>(); });
    makers.push_back([] { return std::make_unique<connections::view::RemoteConnectionsSection>(); });
    makers.push_back(window::view::make_remote_task_board_view);
    return makers;
}

// The open remote workspace's strip is the window's own: the same update and
// panel, in its remote form, with the host's cards.
RemoteStripClicks update_remote_strip(window::StripPlacement& placement, ui::Frame& frame, ui::Rect place,
                                      const RemoteStripModel& remote) {
    window::view::StripModel model;
    model.remote = true;
    model.running_terminals = remote.running_terminals;
    model.live_agents = remote.live_agents;
    model.need_input = remote.need_input;
    model.notices = remote.notices;
    model.expanded = remote.expanded;
    const window::view::StripActions acts = window::view::update_notification_strip(frame, place, model, placement);
    return {acts.toggle, acts.answer, acts.open_source, acts.card_body, acts.dismiss};
}

// The account's workspace network: the peer service's links, and the page
// that shows the remote workspace open among them.
class RemoteWorkspaceNetwork final : public WorkspaceNetwork {
public:
    explicit RemoteWorkspaceNetwork(std::unique_ptr<PeerService> peer)
        : peer_(std::move(peer)),
          page_(draw_remote_campus, remote_section_makers(),
                [this](ui::Frame& frame, ui::Rect place, const RemoteStripModel& model) {
                    return update_remote_strip(strip_placement_, frame, place, model);
                }) {
        peer_->host_bridge().set_companion_maker([](std::uint64_t workspace) {
            return viewer_dictation_companion(workspace);
        });
    }

    bool has_gateway() const override { return peer_->has_gateway(); }
    bool has_host_link() const override { return peer_->has_host_link(); }
    void open_remote_workspace_viewer(const std::string& row_key, const std::string& display_name) override {
        peer_->open_remote_workspace_viewer(row_key, display_name);
    }
    void frame_step(account::DiscoveryHandle& discovery, const std::optional<account::ProductApiSession>& session,
                    ui::RepaintScheduler& repaint) override {
        peer_->frame_step(discovery, session, repaint);
    }
    std::string active_label() const override { return peer_->active_label(); }
    std::string active_viewer_key() const override { return peer_->active_key(); }
    bool remote_workspace_open() const override { return !peer_->active_key().empty(); }
    void close_remote_workspace() override { peer_->close_active(); }
    void draw_remote_workspace(ui::Frame& frame, ui::Rect strip, ui::Rect central, ui::WindowControl& window,
                               std::span<const window::NamedTab> tabs) override {
        draw_remote_workspace_window(page_, *peer_, frame, strip, central, window, tabs);
    }
    RemoteHostBridge& host_bridge() override { return peer_->host_bridge(); }
    void route_remote_keyboard(ui::Frame& frame) override { page_.route_keyboard(frame); }
    std::shared_ptr<const json::Value> remote_workspace_document() override {
        return page_.workspace_document(peer_->active_key());
    }
    void choose_remote_team_member(std::size_t index) override {
        const std::shared_ptr<const json::Value> document = page_.workspace_document(peer_->active_key());
        if (!document) return;
        const std::vector<window::RemoteTeamRow> team = window::build_remote_team(*document, std::nullopt);
        if (index >= team.size()) return;
        // The page asks the host for a kept agent only with administration.
        using Pick = RemoteWorkspacePage::TeamPick;
        const window::RemoteTeamClick click = window::remote_team_click(team[index], true);
        if (const auto* agent = std::get_if<window::SelectRemoteAgent>(&click))
            page_.choose_team_member({Pick::Kind::Agent, agent->agent, {}});
        else if (const auto* terminal = std::get_if<window::SelectRemoteTerminal>(&click))
            page_.choose_team_member({Pick::Kind::Terminal, terminal->terminal, {}});
        else if (const auto* kept = std::get_if<window::ResumeRemoteKeptAgent>(&click))
            page_.choose_team_member({Pick::Kind::KeptAgent, kept->agent, kept->expected_profile});
    }

    std::optional<std::uint64_t> remote_selected_agent() const override { return page_.selected_agent(); }
    void draw_remote_history_or_changes(ui::Frame& frame, float width) override {
        page_.draw_sidebar_history(frame, peer_->active_viewer(), peer_->active_key(), width);
    }

    void toggle_remote_team_startup(std::uint64_t agent, const std::string& expected_profile, bool enabled) override {
        using Pick = RemoteWorkspacePage::TeamPick;
        page_.choose_team_member({Pick::Kind::KeptStartup, agent, expected_profile, enabled});
    }

private:
    std::unique_ptr<PeerService> peer_;
    window::StripPlacement strip_placement_;  // the remote strip's cards
    RemoteWorkspacePage page_;
};

// The desks' agents as the connections see them: present while their process
// runs, in the workspace of their desk, with their process generation.
ConnectionsContext connections_context(AppState& app) {
    ConnectionsContext context;
    const storage::Settings& settings = app.services.settings->settings();
    for (const WorkspaceSummary& w : app.services.settings->workspaces()) context.frame.workspace_ids.push_back(w.id);
    const storage::Workspace* selected = app.selected_workspace();
    context.workspace_id = selected ? selected->id.value() : 0;
    const auto agents = app.services.desks->facts().agents;
    for (const window::ConnectionSessionRow& row : window::list_live_sessions_for_connections(agents, settings.workspaces))
        context.frame.agents.push_back({row.workspace_id, row.agent_id, row.generation, row.running});
    if (selected)
        for (window::LiveSessionRow& row : window::list_live_sessions_of_workspace(agents, selected->id))
            context.agents.push_back({std::move(row.name), row.agent_id, row.running});
    return context;
}

// The real connections once the settings are loaded, unless the services came
// with their own (tests); the agents' tool calls reach them.
void register_application_connections(AppState& app) {
    Services& s = app.services;
    if (!s.connections) {
        std::vector<std::uint64_t> workspaces;
        for (const WorkspaceSummary& w : s.settings->workspaces()) workspaces.push_back(w.id);
        const auto settings_file = s.settings->settings_file_path();
        auto owner = connections::load_application_connections(
            workspaces, settings_file ? std::optional(settings_file->parent_path()) : std::nullopt,
            applications::resolve_runtime_location(), app.discovery_allowed);
        auto service = std::make_unique<connections::ConnectionsService>(std::move(owner));
        s.connection_service = service.get();
        s.connections = std::move(service);
        if (s.tool_calls) s.tool_calls->set_application_tools(s.connection_service);
    }
    register_connections(app.registry, *s.connections, s.connection_service,
                         [&app] { return connections_context(app); }, [&app](ui::Frame& frame) {
                             if (app.services.tool_calls)
                                 answer_application_effects(*app.services.desks, *app.services.tool_calls,
                                                            app.desks_context(), frame.repaint());
                         });
}

}  // namespace

Services compose_services() {
    Services s;
    // The settings load when the application state is built, before any feature registers.
    plugins::install_workspace_plugin_entry_check();
    s.settings = make_settings_store();
    auto desks = std::make_unique<DeskService>();
    s.manager = make_manager_service(&desks->board());
    desks->set_manager(s.manager.get());
    s.smoke_fixtures = make_smoke_fixtures(*desks, *s.manager, *s.settings);
    auto provider_service = std::make_unique<ProviderService>();
    // After every installer's end the desks find the CLIs again, so a CLI just
    // installed or updated is seen without a restart; the providers go first
    // at exit, so the desks outlive this hook.
    provider_service->maintenance().rediscover = [d = desks.get()] { d->rediscover_provider_clis(); };
    provider_service->maintenance().start_discovery = [d = desks.get()] { d->start_provider_discovery_worker(); };
    provider_service->maintenance().discovery_running = [d = desks.get()] { return d->provider_discovery_running(); };
    DeskService::Parts parts;
    parts.maintenance = &provider_service->maintenance();
    parts.account_email = [p = provider_service.get()](std::uint64_t account) { return p->account_email(account); };
    // Starts read the keys typed for this session; the providers, which hold
    // them, go first at exit, after the last start.
    parts.session_keys = &provider_service->session_keys();
    // An agent's identity card shows its robot's head and shoulders.
    parts.paint_avatar = [](ui::Frame& frame, ImDrawList& painter, ui::Rect box, const std::string& name) {
        campus::view::paint_agent_robot_sprite(frame, painter, box, campus::kRoleWorker, name);
    };
    desks->set_parts(std::move(parts));
    DeskService& desk_service = *desks;
    s.desks = std::move(desks);
    // The application connections load with the settings (register_features).
    s.plans = std::make_unique<PlansService>();
    s.task_board = make_task_board_page();
    s.campus = make_campus_page();
    s.update_checker = make_update_service();
    s.account = make_account_service([](const platform::EnvLookup& env) -> std::unique_ptr<WorkspaceNetwork> {
        return std::make_unique<RemoteWorkspaceNetwork>(make_peer_service(env));
    });
    s.providers = std::move(provider_service);
    s.collaboration = make_campus_collaboration();
    // A plan a tool changed is listed again by the plans page's next frame.
    // The plugin tabs; share_processes hands them the agents' tools' running plugins.
    s.plugins = std::make_unique<PluginsService>();
    s.tool_calls = make_tool_call_service(desk_service, *s.manager, [plans = s.plans.get()] { plans->clear_refresh(); });
    return s;
}

void open_plugin_tools(AppState& app) {
    Services& s = app.services;
    s.plugin_tools = plugins::register_plugin_tools([&s] { return s.settings->settings_file_path(); });
}

void register_features(AppState& app) {
    core::Registry& registry = app.registry;
    Services& s = app.services;
    register_dictation(registry, [&app](const std::function<void(const core::AgentComposer&)>& visit) {
        const std::vector<storage::Workspace>& workspaces = app.services.settings->settings().workspaces;
        app.services.desks->visit_agent_composers(
            [&](const window::AgentDeskFacts& agent, window::ComposerInput& input) {
                std::size_t index = 0;
                while (index < workspaces.size() && workspaces[index].id != agent.workspace_id) ++index;
                visit({index, workspaces.size(), agent.workspace_id.value(), agent.agent_id, agent.generation,
                       &input.control_target});
            });
    });
    register_desks(registry, *s.desks, *s.manager, s.tool_calls.get(),
                   [&app] { return app.desks_context(); });
    register_updates(registry, *s.update_checker, [&app] { return app.updates_context(); });
    register_campus(registry, s.campus.get(), s.collaboration.get(), [&app] { return app.campus_context(); });
    if (s.collaboration) {
        // An agent's inspector draws its collaboration section with the campus's editors.
        DeskCardCollaboration card;
        card.draw = [&app, c = s.collaboration.get()](ui::Frame& frame, ui::Rect row,
                                                     const window::InspectedWorkspace& inspected,
                                                     std::size_t workspace) {
            const DeskFacts desks = app.services.desks->facts();
            CampusCollaborationContext context = campus_collaboration_context(app.campus_context(), desks);
            context.workspace = workspace;
            return c->draw_agent_card(frame, row, inspected, context);
        };
        card.campus_editing = [c = s.collaboration.get()](const std::string& key) { return c->campus_editing(key); };
        s.desks->set_card_collaboration(std::move(card));
    }
    register_tasks(registry, s.task_board.get(), [&app] { return app.tasks_context(); });
    register_plans(registry, s.plans.get(), [&app] { return app.plans_context(); });
    register_providers(registry, s.providers.get(), [&app] { return app.providers_context(); });
    // The plugins' agent tools (opened at start-up) share their running plugins with the plugin tabs.
    if (s.plugins) {
        s.plugins->share_processes(&s.plugin_tools->processes());
        s.plugins->share_pages(&s.plugin_tools->pages(), &s.plugin_tools->page_navigations());
        // An agent's update or remove prunes terminals and page tabs at once.
        s.plugin_tools->set_plugins_changed([plugins = s.plugins.get()](const std::vector<storage::Workspace>& workspaces) {
            plugins->refresh_plugin_views(workspaces);
        });
        s.plugins->set_tab_rescan([tools = s.plugin_tools.get(), &app](std::size_t workspace) {
            const DeskFacts desks = app.services.desks->facts();
            window::WorkspaceEditor editor = app.workspace_editor(desks);
            return tools->rescan_tabs(editor, workspace);
        });
    }
    register_plugins(registry, s.plugins.get(), [&app] { return app.plugins_context(); });
    register_application_connections(app);
}

}  // namespace vantoril::app
