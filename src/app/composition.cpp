#include "app/composition.h"

#include "app/desk_service.h"
#include "app/manager_service.h"
#include "app/plans_service.h"
#include "app/provider_service.h"
#include "app/settings_service.h"
#include "app/stand_ins.h"
#include "app/update_service.h"

namespace vantoril::app {

Subsystems compose_subsystems() {
    Subsystems s;
    s.settings = make_settings_store();
    auto desks = std::make_unique<DeskService>();
    s.manager = make_manager_service(&desks->board());
    s.desks = std::move(desks);
    s.connections = unavailable_application_connections();
    s.plans = make_plans_page();
    s.update_checker = make_update_service();
    s.account = make_account_service();
    s.providers = std::make_unique<ProviderService>();
    s.smoke_fixtures = unavailable_smoke_fixtures();
    return s;
}

}  // namespace vantoril::app
