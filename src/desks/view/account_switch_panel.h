#pragma once
// The selected running agent's account-switching settings, below its desk card.
#include <cstdint>
#include <vector>

#include "storage/settings.h"
#include "ui/geometry.h"
#include "desks/desk_board.h"
#include "desks/view/account_switch_settings.h"

namespace vantoril::app {

// The saved accounts of the agent's provider that may serve its workspace, in
// stored order; an API-key account's name is followed by " · API billing".
std::vector<window::view::OfferedAccount> switch_account_offers(const storage::Settings& settings,
                                                                const window::AgentSession& agent);

// Draws the settings in `area` (the inspector's slot) for a running agent; the
// edit goes into the agent's record, which the desks keep in its saved
// conversation. True when the exhausted-account attempts were reset.
bool draw_agent_account_switching(ui::Rect area, window::AgentSession& agent, const storage::Settings& settings);

}  // namespace vantoril::app
