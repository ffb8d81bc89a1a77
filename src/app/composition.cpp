#include "app/composition.h"

#include "app/desk_service.h"
#include "app/plans_service.h"
#include "app/settings_service.h"
#include "app/stand_ins.h"

namespace vantoril::app {

Subsystems compose_subsystems() {
    Subsystems s;
    s.settings = make_settings_store();
    s.manager = unavailable_manager();
    s.desks = std::make_unique<DeskService>();
    s.connections = unavailable_application_connections();
    s.update_checker = unavailable_update_checker();
    s.account = make_account_service();
    s.plans = make_plans_page();
    s.smoke_fixtures = unavailable_smoke_fixtures();
    return s;
}

}  // namespace vantoril::app
