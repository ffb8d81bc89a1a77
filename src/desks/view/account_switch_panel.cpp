#include "desks/view/account_switch_panel.h"

#include <algorithm>

#include "core/panel_lists.h"
#include "storage/workspace_operations.h"
#include "desks/view/agent_desk.h"

namespace vantoril::app {

std::vector<window::view::OfferedAccount> switch_account_offers(const storage::Settings& settings,
                                                                const window::AgentSession& agent) {
    std::vector<window::view::OfferedAccount> offered;
    const std::optional<std::size_t> w = storage::workspace_position(settings, agent.facts.workspace_id);
    if (!w) return offered;
    for (auto& [id, label] :
         window::collect_account_choice_labels(settings, agent.facts.provider, settings.workspaces[*w].directory))
        offered.push_back({id, std::move(label)});
    return offered;
}

bool draw_agent_account_switching(ui::Rect area, window::AgentSession& agent, const storage::Settings& settings) {
    // A running agent only: the switch acts on a running session's quota
    // errors, and the next start reads the policy from the saved agent.
    if (!agent.state || agent.facts.exited) return false;
    if (area.bottom - area.top < 60.0f) return false;
    // Only Codex reports a quota error the switch can rely on.
    const bool verified = agent.facts.provider == providers::ProviderCli::Codex;
    return window::view::draw_account_auto_switch_settings(area, agent.state->account_switch, verified,
                                                           switch_account_offers(settings, agent));
}

}  // namespace vantoril::app
