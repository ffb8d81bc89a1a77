#include "app/composition.h"

#include "app/app_state.h"
#include "features/campus/view/campus_feature.h"
#include "features/connections/view/connections_feature.h"
#include "features/dictation/view/dictation_feature.h"
#include "features/plans/view/plans_feature.h"
#include "features/plugins/plugin_definitions.h"
#include "features/plugins/view/plugins_feature.h"
#include "features/providers/view/providers_feature.h"
#include "features/tasks/view/tasks_feature.h"
#include "features/updates/view/updates_feature.h"
#include "features/campus/view/campus_service.h"
#include "features/campus/view/campus_view.h"
#include "features/campus/view/collaboration_service.h"
#include "desks/view/desk_service.h"
#include "desks/manager_service.h"
#include "features/tasks/view/task_board_service.h"
#include "features/providers/view/provider_service.h"
#include "features/remote_workspace/peer_service.h"
#include "features/remote_workspace/view/remote_workspace_page.h"
#include "core/settings_service.h"
#include "devtools/desk_smoke_fixtures.h"
#include "devtools/stand_ins.h"
#include "desks/view/tool_call_service.h"
#include "features/updates/view/update_service.h"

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
    input.narrow_window = canvas.width() < 700.0f;
    return campus::view::draw_campus_view(frame, canvas, input).request;
}

// The account's workspace network: the peer service's links, and the page
// that shows the remote workspace open among them.
class RemoteWorkspaceNetwork final : public WorkspaceNetwork {
public:
    explicit RemoteWorkspaceNetwork(std::unique_ptr<PeerService> peer)
        : peer_(std::move(peer)), page_(draw_remote_campus) {}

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
    bool remote_workspace_open() const override { return !peer_->active_key().empty(); }
    void close_remote_workspace() override { peer_->close_active(); }
    void draw_remote_workspace(ui::Frame& frame, ui::Rect strip, ui::Rect central, ui::WindowControl& window,
                               std::span<const window::NamedTab> tabs) override {
        draw_open_remote_workspace(page_, *peer_, frame, strip, central, window, tabs);
    }
    RemoteHostBridge& host_bridge() override { return peer_->host_bridge(); }

private:
    std::unique_ptr<PeerService> peer_;
    RemoteWorkspacePage page_;
};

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
    // The desks see a CLI that was just installed or updated without a restart;
    // the providers go first at exit, so the desks outlive this hook.
    provider_service->maintenance().on_installed = [d = desks.get()](providers::ProviderCli cli) {
        d->rescan_provider_cli(cli);
    };
    desks->set_provider_maintenance(&provider_service->maintenance());
    // An agent's identity card shows its campus robot.
    desks->set_avatar_painter([](ImDrawList& painter, ui::Rect box, const std::string& name) {
        campus::view::paint_campus_robot(painter, box, 0, name, campus::CampusAgentState::Ready, true, 0.0);
    });
    DeskService& desk_service = *desks;
    s.desks = std::move(desks);
    s.connections = unavailable_application_connections();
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
    s.tool_calls = make_tool_call_service(desk_service, *s.manager, [plans = s.plans.get()] { plans->clear_refresh(); });
    return s;
}

void register_features(AppState& app) {
    core::Registry& registry = app.registry;
    Services& s = app.services;
    register_dictation(registry);
    register_updates(registry, *s.update_checker, [&app] { return app.updates_context(); });
    register_campus(registry, s.campus.get(), s.collaboration.get(), [&app] { return app.campus_context(); });
    register_tasks(registry, s.task_board.get(), [&app] { return app.tasks_context(); });
    register_plans(registry, s.plans.get(), [&app] { return app.plans_context(); });
    register_providers(registry, s.providers.get(), [&app] { return app.providers_context(); });
    register_plugins(registry);
    register_connections(registry);
}

}  // namespace vantoril::app
