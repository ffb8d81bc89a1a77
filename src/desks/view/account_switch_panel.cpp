#include "desks/view/account_switch_panel.h"

#include <algorithm>

#include "providers/accounts.h"
#include "storage/workspace_operations.h"
#include "desks/view/agent_desk.h"

namespace vantoril::app {

std::vector<window::view::OfferedAccount> switch_account_offers(const storage::Settings& settings,
                                                                const window::AgentSession& agent) {
    std::vector<window::view::OfferedAccount> offered;
    const std::optional<std::size_t> w = storage::workspace_position(settings, agent.facts.workspace_id);
    if (!w) return offered;
    for (const auto& account : settings.accounts)
        if (account.provider == agent.facts.provider &&
            providers::check_account_environment_match(settings, account, settings.workspaces[*w].directory))
            offered.push_back({account.id, account.name});
    return offered;
}

bool draw_agent_account_switching(ui::Rect area, window::AgentSession& agent, const storage::Settings& settings) {
    if (!agent.state || agent.facts.exited) return false;
    if (area.bottom - area.top < 60.0f) return false;
    // Only Codex reports a quota error the switch can rely on.
    const bool verified = agent.facts.provider == providers::ProviderCli::Codex;
    return window::view::draw_account_auto_switch_settings(area, agent.state->account_switch, verified,
                                                           switch_account_offers(settings, agent));
}

}  // namespace vantoril::app
