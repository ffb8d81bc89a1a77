#pragma once
// The automatic account switching of one running agent: whether it switches
// on a provider-confirmed quota error, whether paid API-key accounts may be
// used, and which accounts, in priority order. Edits the agent's record in place.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "storage/conversation_profile.h"
#include "ui/geometry.h"

namespace vantoril::window::view {

struct OfferedAccount {
    std::uint64_t id = 0;
    std::string name;
};

// Checking appends the account at the end (selection order is priority);
// unchecking removes every occurrence and keeps the others' order.
void set_account_eligible(storage::AccountSwitch& record, std::uint64_t account, bool eligible);

// Draws the settings at the cursor; true when the exhausted-account attempts
// were reset in this frame.
// Said in place of the list when no saved account can be offered.
inline constexpr std::string_view kNoEligibleAccounts =
    "No saved account of this provider fits this workspace yet; add one under Provider accounts in Application "
    "settings.";

bool draw_account_auto_switch_body(storage::AccountSwitch& record, bool quota_detection_verified,
                                   const std::vector<OfferedAccount>& offered);

// Draws the settings in a panel over `area`; true when the exhausted-account
// attempts were reset in this frame.
bool draw_account_auto_switch_settings(ui::Rect area, storage::AccountSwitch& record, bool quota_detection_verified,
                                       const std::vector<OfferedAccount>& offered);

}  // namespace vantoril::window::view
