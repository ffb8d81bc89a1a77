#pragma once
// The account picker of an agent's conversation: a combo box whose popup the
// caller fills.
#include <functional>
#include <string>
#include <string_view>

namespace vantoril::ui {
class Frame;
}

namespace vantoril::window::view {

inline constexpr const char* kAccountPickerId = "inspector-account";

// "Login: {label}\nSelect an account to switch and resume this conversation. …"
std::string account_picker_hover(std::string_view current_label);

// The combo box; `popup` draws the open list's entries.
void draw_account_picker(ui::Frame& frame, float width, std::string_view current_label,
                         const std::function<void()>& popup);

}  // namespace vantoril::window::view
