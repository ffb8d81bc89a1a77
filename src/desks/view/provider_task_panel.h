#pragma once
// The cyan panel of the tasks a Claude Code turn runs: one row per task with
// its facts, its summary line and, expanded, the items it reported.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/claude/claude_records.h"
#include "core/inspector_state.h"
#include "desks/agent_client.h"

namespace vantoril::ui {
class Frame;
}

namespace vantoril::window::view {

inline constexpr std::string_view kNothingReported = "Nothing reported yet.";
inline constexpr std::string_view kBackgroundAllHover =
    "Keep every foreground task running while the turn goes on (Ctrl+B in the terminal)";

// The panel at the cursor, its list at most `height` high. "Background all",
// "Background" and "Stop" go to the provider through `client`; a refused
// command's text is returned and kept as the panel's error.
std::optional<std::string> draw_provider_task_panel(ui::Frame& frame, BackgroundTasks& client,
                                                    const std::vector<agents::ProviderTask>& tasks,
                                                    ProviderTaskPanelState& state, float height);

}  // namespace vantoril::window::view
