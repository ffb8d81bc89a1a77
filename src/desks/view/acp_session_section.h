#pragma once
// The live state of an ACP agent's provider session in its inspector: the
// session card, the "Mode" picker, a picker per remaining configuration
// option, the live tools and the activity timeline. Changes go straight to
// the session; a refusal becomes the status line.
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "agents/settings_view.h"
#include "desks/agent_client.h"

namespace vantoril::ui {
class Frame;
}

namespace vantoril::window::view {

void draw_session_caption(std::string_view session_id);
void draw_live_tool_row(std::string_view tool);
// The caption, then the note that the provider has not reported context usage while it has not.
void draw_context_usage_note(std::string_view session_id, const AgentUsage& usage);
void draw_activity_timeline_entries(const std::deque<std::string>& activity);
// `settings` are what the client advertises now.
void draw_acp_session_controls(ui::Frame& frame, AgentClient& client, const agents::SettingsView& settings,
                               std::optional<std::string>& status);

}  // namespace vantoril::window::view
