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
#include "features/campus/view/collaboration_service.h"
#include "app/desk_service.h"
#include "app/manager_service.h"
#include "features/tasks/view/task_board_service.h"
#include "features/providers/view/provider_service.h"
#include "app/settings_service.h"
#include "app/smoke_fixtures.h"
#include "devtools/stand_ins.h"
#include "app/tool_call_service.h"
#include "features/updates/view/update_service.h"

namespace vantoril::app {

Services compose_services() {
    Services s;
    // The settings load when the application state is built, before any feature registers.
    plugins::install_workspace_plugin_entry_check();
    s.settings = make_settings_store();
    auto desks = std::make_unique<DeskService>();
    s.manager = make_manager_service(&desks->board());
    s.smoke_fixtures = make_smoke_fixtures(*desks, *s.manager, *s.settings);
    auto provider_service = std::make_unique<ProviderService>();
    // The desks see a CLI that was just installed or updated without a restart;
    // the providers go first at exit, so the desks outlive this hook.
    provider_service->maintenance().on_installed = [d = desks.get()](providers::ProviderCli cli) {
        d->rescan_provider_cli(cli);
    };
    desks->set_provider_maintenance(&provider_service->maintenance());
    DeskService& desk_service = *desks;
    s.desks = std::move(desks);
    s.connections = unavailable_application_connections();
    s.plans = std::make_unique<PlansService>();
    s.task_board = make_task_board_page();
    s.campus = make_campus_page();
    s.update_checker = make_update_service();
    s.account = make_account_service();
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
