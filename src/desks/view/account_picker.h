#pragma once
// The account picker of an agent's conversation: a combo box whose popup the
// caller fills.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desks/view/account_switch_settings.h"

namespace vantoril::ui {
class Frame;
}

namespace vantoril::window::view {

inline constexpr const char* kAccountPickerId = "inspector-account";

// "Login: {label}\nSelect an account to switch and resume this conversation. …"
std::string account_picker_hover(std::string_view current_label);

// The combo box, its open list at least 260 px wide; `popup` draws the entries.
void draw_account_picker(ui::Frame& frame, float width, std::string_view current_label,
                         const std::function<void()>& popup);

// The entries of the open list: unless `hide_none`, `none_text` for no account,
// then each offered account, its text also its hover text. Clicking an entry
// that is not the chosen one changes `chosen`; true then.
bool draw_account_choices(bool hide_none, std::string_view none_text, std::optional<std::uint64_t>& chosen,
                          const std::vector<OfferedAccount>& accounts);

// The inspector card's account row: `label` is the account's name, "Limit
// hit · " first once it reached its limit (`agent_desk_content`).
struct AccountRowView {
    std::string label;
    std::optional<std::uint64_t> current;  // none: the CLI's own login
    // The accounts the open list offers; asked for only while it is open.
    std::function<std::vector<OfferedAccount>()> offered;
    bool enabled = true;
};
// The "inspector-account" picker `width` wide; an account picked that is not
// the current one is written into `slot`.
void draw_account_row(ui::Frame& frame, const AccountRowView& view, float width, std::optional<std::uint64_t>& slot);

}  // namespace vantoril::window::view
