#pragma once
// The fixtures of the scripted smoke runs and what their pass conditions read
// of the desks: a terminal that answers the smoke greeting, conversations
// with the scripted provider of the checkout's tests folder, the provider
// library page.
#include <memory>

#include "core/manager_runtime.h"
#include "core/settings_store.h"
#include "devtools/smoke_fixtures.h"
#include "providers/locate.h"

namespace vantoril::app {

class DeskService;

// The scripted provider the smoke and demo runs start instead of a real CLI:
// `name` is the agent's name; ACP for every provider but Codex.
providers::Command fixture_provider_command(std::string_view name, providers::ProviderCli provider,
                                            bool hold_turn = false);

// The fixtures work on the desks, the manager and the settings, which outlive them.
std::unique_ptr<SmokeFixtures> make_smoke_fixtures(DeskService& desks, ManagerRuntime& manager, SettingsStore& settings);

// The manager smoke run's state: two managers of the workspace and its first
// room, and one task of that room, through the manager's own operations.
Result<manager::ManagerSnapshot> manager_smoke_state(const storage::Workspace& workspace);

}  // namespace vantoril::app
