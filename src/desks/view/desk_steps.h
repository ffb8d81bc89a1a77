#pragma once
// The desks in the frame: the start-up restore, the manager's worker
// launches, the agents' tool calls, the desks' upkeep, and the looks again
// that running terminals and agents ask for.
#include <cstdint>
#include <functional>
#include <optional>

#include "core/manager_runtime.h"
#include "core/registry.h"
#include "desks/desks.h"
#include "storage/settings.h"

namespace vantoril::ui {
class RepaintScheduler;
}

namespace vantoril::app {

// What the desks' steps work on, read fresh each frame.
struct DesksContext {
    const storage::Settings* settings = nullptr;
    // The workspace actions' view of the window over `desks`, which outlives it.
    std::function<window::WorkspaceEditor(const DeskFacts& desks)> editor;
    bool manager_saving_allowed = false;
    // The login chosen for new agents of a provider; none: its own.
    std::function<std::optional<std::uint64_t>(providers::ProviderCli)> launch_account;
};

// Registers the desks' steps. `desks`, `manager`, `tool_calls` and `registry`
// outlive the registration; without `tool_calls` the calls wait in their queues.
void register_desks(core::Registry& registry, Desks& desks, ManagerRuntime& manager, AgentToolCalls* tool_calls,
                    std::function<DesksContext()> context);

// The agents' tool calls: in the frame's step, or in a pass between frames
// (`service_pass`).
void run_agent_tool_calls(Desks& desks, AgentToolCalls& calls, const DesksContext& context,
                          ui::RepaintScheduler& repaint, bool service_pass);
// The application connections' finished effects, each to the tool call that
// waits for it: part of the connections' own step.
void answer_application_effects(Desks& desks, AgentToolCalls& calls, const DesksContext& context,
                                ui::RepaintScheduler& repaint);

}  // namespace vantoril::app
