#pragma once
// The product account card at the top of "Application settings": it draws the
// login runtime's mirrored status and reports which button was pressed. It
// keeps no state of its own.
#include <functional>
#include <optional>
#include <string_view>

#include "account/login_runtime.h"
#include "ui/geometry.h"

namespace vantoril::account::view {

struct AccountPanelModel {
    const LoginStatus* status = nullptr;
    const ProductLoginConfig* config = nullptr;  // none when not configured
};

enum class AccountAction {
    CheckSavedSignIn,
    SignIn,
    Refresh,
    SignOut,
    CancelSignIn,
    RecoverCorruptCredential,
    LeaveCorruptCredential,
    RetryRevocation,
    ContinueForSessionOnly,
};

struct AccountPanelResult {
    std::optional<AccountAction> action;
    bool repaint_soon = false;  // an operation is shown: repaint after 50 ms
};

AccountPanelResult draw_account_panel(const AccountPanelModel& model);
// The settings page's account section: its heading and note, the account view
// and, when `remote_administration` is given, the check box that lets the
// signed-in devices administer this computer's workspaces. The check box's new
// value is in `administration_changed`.
struct AccountSectionResult {
    AccountPanelResult panel;
    std::optional<bool> administration_changed;
};
AccountSectionResult draw_account_section(const AccountPanelModel& model, std::optional<bool> remote_administration);
// The card's frame in its part of the settings page: its padding and width
// around `content`; the height the content took with the padding above and
// below, which is what the card's part of the page needs.
float draw_account_card(ui::Rect area, const std::function<void()>& content);
// One row of a two-column table opened by the caller: a label and its value.
void draw_grid_label_value_row(std::string_view label, std::string_view value);
void draw_login_configuration(const ProductLoginConfig* config);

// Applies a button of the panel to the runtime.
void apply_account_action(ProductLoginRuntime& runtime, AccountAction action);

}  // namespace vantoril::account::view
