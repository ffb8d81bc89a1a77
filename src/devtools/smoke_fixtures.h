#pragma once
// What the scripted smoke runs seed and check.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "commands/workspace_actions.h"
#include "core/window_state.h"
#include "devtools/smoke_run.h"
#include "storage/settings.h"

namespace vantoril::window {
class DeskBoard;
}

namespace vantoril::app {

// The states scripted smoke runs seed and check. Kept apart from the
// services' interfaces: only smoke runs use them.
class SmokeFixtures {
public:
    virtual ~SmokeFixtures() = default;
    // --manager-smoke: two manager roles and one managed task in the workspace.
    virtual Result<void> seed_manager_fixture(std::size_t workspace_index) = 0;
    virtual std::size_t manager_record_count() const = 0;
    virtual std::size_t managed_task_count() const = 0;
    // --plugin-smoke: the workspace in the checkout folder without plugins; the
    // fixture conversation that registers one starts with the run.
    virtual Result<void> seed_plugin_fixture(std::size_t workspace_index) = 0;
    // At a smoke run's first frame: starts the desks and agents the run's
    // options drive (they need the frame's workspace editor).
    virtual Result<void> start_run(window::WorkspaceEditor&, std::span<const std::string> /*args*/) { return {}; }
    // The conditions the desks and the settings page decide.
    virtual void read_conditions(SmokeConditions&, const window::WindowState&,
                                 std::span<const std::string> /*args*/) const {}
    // The demo's desks: its agents run the scripted provider, in `folder`
    // instead of the workspace's folder; the desk is named `name`.
    virtual Result<std::uint64_t> start_fixture_agent(window::WorkspaceEditor&, std::string_view /*name*/,
                                                      providers::ProviderCli, std::size_t /*workspace*/,
                                                      std::size_t /*room*/, std::optional<std::string> /*folder*/) {
        return fail("Scripted agents are not available in this build");
    }
    // The board the demo reads and drives its agents' conversations on; none without desks.
    virtual window::DeskBoard* desk_board() { return nullptr; }
    // No provider CLI counts as located from now on (the demo starts none).
    virtual void forget_located_providers() {}
};

}  // namespace vantoril::app
