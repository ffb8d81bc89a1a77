#pragma once
// What the composition root hands the application object: the services every
// feature shares and the features' own parts. A part left out (tests) is a
// stand-in (stand_ins.cpp) that reports it as not available, never a fake
// success.
#include <memory>

#include "core/manager_runtime.h"
#include "core/settings_store.h"
#include "desks/desks.h"
#include "devtools/smoke_fixtures.h"
#include "features/accounts/view/account_service.h"
#include "features/campus/campus_page.h"
#include "features/connections/application_connections.h"
#include "features/connections/connections_service.h"
#include "features/plugins/plugin_tool_service.h"
#include "features/plans/view/plans_feature.h"
#include "features/plugins/view/plugins_feature.h"
#include "features/providers/provider_settings.h"
#include "features/tasks/task_board_page.h"
#include "features/updates/update_checker.h"

namespace vantoril::app {

// One object per service, owned by the application object. The fixtures come
// last: they may refer to the services above.
// One object per subsystem, owned by the application object. The fixtures
// come last: they may refer to the services above.
struct Services {
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<ManagerRuntime> manager;
    std::unique_ptr<Desks> desks;
    std::unique_ptr<ApplicationConnections> connections;  // none: the real ones, made with the settings
    connections::ConnectionsService* connection_service = nullptr;  // the real ones, when `connections` is
    std::unique_ptr<UpdateChecker> update_checker;
    std::unique_ptr<PlansService> plans;  // none: the plans page shows its empty state
    std::unique_ptr<TaskBoardPage> task_board;  // none: the tasks view shows its empty state
    std::unique_ptr<CampusPage> campus;  // none: the campus page lists the rooms
    std::unique_ptr<AccountService> account;  // may be absent (tests)
    std::unique_ptr<ProviderSettings> providers;  // none: the settings page shows its empty state
    std::unique_ptr<CampusCollaboration> collaboration;  // none: the campus page has no collaboration board
    std::unique_ptr<AgentToolCalls> tool_calls;  // none: calls wait in their queues
    std::unique_ptr<PluginsService> plugins;  // none: a plugin tab shows its empty state
    std::unique_ptr<SmokeFixtures> smoke_fixtures;
    // The plugins' agent tools and the running plugins, stopped before the rest.
    std::unique_ptr<plugins::PluginToolService> plugin_tools;
};

}  // namespace vantoril::app
