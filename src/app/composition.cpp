#include "app/composition.h"

#include "app/campus_service.h"
#include "app/collaboration_service.h"
#include "app/desk_service.h"
#include "app/manager_service.h"
#include "app/task_board_service.h"
#include "app/provider_service.h"
#include "app/settings_service.h"
#include "app/smoke_fixtures.h"
#include "devtools/stand_ins.h"
#include "app/tool_call_service.h"
#include "features/updates/view/update_service.h"

namespace vantoril::app {

Services compose_services() {
    Services s;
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

}  // namespace vantoril::app
