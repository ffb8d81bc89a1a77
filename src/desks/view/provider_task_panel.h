#pragma once
// The cyan panel of the tasks a Claude Code turn runs: one row per task with
// its facts, its summary line and, expanded, the items it reported.
#include <vector>

#include "agents/claude/claude_records.h"
#include "core/inspector_state.h"

namespace vantoril::ui {
class Frame;
}

namespace vantoril::window::view {

inline constexpr std::string_view kNothingReported = "Nothing reported yet.";
inline constexpr std::string_view kTaskCommandsUnavailable = "This provider connection does not take task commands";

// The panel at the cursor, its list at most `height` high. The task
// commands ("Background", "Stop", "Background all") are drawn disabled: the
// connection offers no way to send them.
void draw_provider_task_panel(ui::Frame& frame, const std::vector<agents::ProviderTask>& tasks,
                              ProviderTaskPanelState& state, float height);

}  // namespace vantoril::window::view
