/*
 * Draws the product account card and turns its button clicks into values the caller acts on.
 * draw_account_panel walks down the login status in a fixed order: configuration, credential
 * storage, last error, unreadable saved sign-in, running operation, then the sign-in state; a
 * stage that is not settled ends the drawing there. A click only fills the result's action, which
 * apply_account_action later maps to one runtime call, so drawing itself does not change the
 * login. draw_account_section puts a heading and an optional check box around the panel, and
 * draw_account_card supplies the frame and measures the height used.
 */
#include "features/accounts/view/account_panel.h"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "features/accounts/view/card_text.h"
#include "ui/panel.h"

namespace vantoril::account::view {
namespace {

// The pushed colour applies to everything sentence() draws, and ImGui needs the matching pop, or
// later text in the window would keep the colour.
void coloured(std::string_view text, const ImVec4& colour) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    sentence(text);
    ImGui::PopStyleColor();
}

// Writes `action` only in the frame of the click and otherwise leaves it alone, so several buttons
// can share one result. The label is also the ImGui identity, so two buttons drawn in the same
// frame under the same ID scope need different labels. "Cancel sign-in" occurs twice in the panel,
// but the first place returns before the second is reached.
bool button(const char* label, std::optional<AccountAction>& action, AccountAction taken) {
    if (!ImGui::Button(label)) return false;
    action = taken;
    return true;
}

// Statuses without a case of their own get the default sentence, which asks for a storage choice.
std::string_view storage_sentence(StorageStatus s) {
    switch (s) {
    case StorageStatus::NativePersistent:
        return "Protected native storage is selected with exclusive process ownership.";
    case StorageStatus::SessionOnly:
        return "Session-only storage is selected. Signing in will last only until Quarryden exits.";
    case StorageStatus::NativeUnavailable: return "Protected native storage is unavailable on this host.";
    case StorageStatus::NativeBusy:
        return "Another Quarryden process owns this product credential scope, or exclusive ownership could not be "
               "acquired.";
    case StorageStatus::NativeError: return "Protected native storage could not be initialized.";
    default: return "Choose credential storage before checking or signing in.";
    }
}

// There is no default label, so a compiler that checks enum switches can point out an operation
// added without a sentence. The panel asks only for operations other than None.
std::string_view operation_sentence(ProductLoginOperation op) {
    switch (op) {
    case ProductLoginOperation::PreparingCredentialStorage: return "Preparing protected credential storage…";
    case ProductLoginOperation::InspectingAndRestoring: return "Checking the protected saved sign-in…";
    case ProductLoginOperation::SigningIn: return "Waiting for browser authorization…";
    case ProductLoginOperation::Refreshing: return "Refreshing the product session…";
    case ProductLoginOperation::SigningOut: return "Clearing the local session and requesting revocation…";
    case ProductLoginOperation::RecoveringCorruptCredential: return "Removing the exact unreadable saved sign-in…";
    case ProductLoginOperation::RetryingRevocation: return "Retrying remote sign-out…";
    case ProductLoginOperation::None: break;
    }
    return "";
}

// None, or a value without a case, falls through to the general sentence at the end, so the
// attention card has a text even when no reason was recorded.
std::string_view reason_sentence(InteractionReason r) {
    switch (r) {
    case InteractionReason::PermissionUpgradeRequired:
        return "Your saved login predates the workspace permissions requested by this app. Authorize the updated "
               "permissions; your workspace and provider profiles are retained.";
    case InteractionReason::AuthorizationFailed: return "Browser authorization failed. Prepare a fresh sign-in attempt.";
    case InteractionReason::StorageConflict:
        return "The protected sign-in changed concurrently. Inspect it again before continuing.";
    case InteractionReason::StorageUnavailable: return "The rotated credential could not be stored safely. Sign in again.";
    case InteractionReason::InvalidTokenResponse: return "The account service returned an invalid session. Sign in again.";
    case InteractionReason::RefreshAmbiguous:
        return "Refresh delivery was uncertain and the saved sign-in was set aside. Sign in again.";
    case InteractionReason::RefreshRejected: return "The account service rejected refresh. Sign in again.";
    case InteractionReason::Revoked: return "This saved sign-in was revoked. Sign in again.";
    case InteractionReason::None: break;
    }
    return "The current session cannot continue without a fresh sign-in.";
}

}  // namespace

void draw_grid_label_value_row(std::string_view label, std::string_view value) {
    // A row of its own: the label strong, the value plain.
    ImGui::TableNextRow();
    // After TableNextRow the first TableNextColumn enters the label's column and the second the
    // value's; leaving one out would shift the cells.
    ImGui::TableNextColumn();
    strong(label);
    ImGui::TableNextColumn();
    // Passing the end pointer lets the view be unterminated, and the unformatted call prints a
    // percent sign in a value as it is.
    ImGui::TextUnformatted(value.data(), value.data() + value.size());
}

// A null config draws nothing, so callers pass the model's pointer on without checking it.
void draw_login_configuration(const ProductLoginConfig* config) {
    if (!config) return;
    // EndTable may be called only when BeginTable returned true, hence the early return when the
    // table is clipped or hidden.
    if (!ImGui::BeginTable("##product-login-configuration", 2, ImGuiTableFlags_SizingFixedFit)) return;
    // The rows point at the config's strings instead of copying them; they are used only within
    // this call, while the config is alive.
    const std::pair<const char*, const std::string*> rows[] = {
        {"Environment", &config->environment},          {"Client ID", &config->client_id},
        {"Issuer", &config->issuer},                    {"Authorize", &config->authorization_endpoint},
        {"Token", &config->token_endpoint},             {"Revoke", &config->revocation_endpoint},
    };
    for (const auto& [label, value] : rows) draw_grid_label_value_row(label, *value);
    ImGui::EndTable();
}

// `model.status` must not be null, since it is dereferenced at once; `model.config` may be.
AccountPanelResult draw_account_panel(const AccountPanelModel& model) {
    AccountPanelResult out;
    const LoginStatus& s = *model.status;
    ImGui::PushID("product-account");
    // The font scale stays on the window until it is set again, so each change is followed by a
    // return to 1.0.
    ImGui::SetWindowFontScale(1.35f);
    strong("Your account");
    ImGui::SetWindowFontScale(1.0f);
    sentence("Polvane and Brinmarsh use the same account. Create an account here or sign in with your existing one. "
             "Your AI provider subscriptions are managed separately.");
    space();

    // Every way out after PushID goes through this lambda, so the ID stack stays balanced. It
    // captures `out` by reference and returns it as it stands at that moment, including an action
    // set just before.
    const auto end = [&] {
        ImGui::PopID();
        return out;
    };
    if (s.config_status == ConfigStatus::NotConfigured) {
        strong("Product login is not configured");
        sentence("A registered application client and environment must be supplied before sign-in can be enabled. "
                 "No production values are guessed.");
        return end();
    }
    // The values are shown here as well, so the user can compare them with the sentence's list of
    // things to check.
    if (s.config_status == ConfigStatus::Invalid) {
        strong("Product login configuration is invalid");
        sentence("Check the configured issuer, client ID, environment, OAuth endpoints, and identity.basic scope.");
        draw_login_configuration(model.config);
        return end();
    }
    draw_login_configuration(model.config);
    separator();
    strong("Credential storage");
    // This operation is tested ahead of the storage status because a status not yet settled
    // returns below with the session-only button, and the spinner in the general operation branch
    // would never be reached.
    if (s.shown_operation == ProductLoginOperation::PreparingCredentialStorage) {
        draw_spinner_line("Preparing protected credential storage…");
        out.repaint_soon = true;
        return end();
    }
    if (s.storage_status == StorageStatus::SessionOnly) coloured(storage_sentence(s.storage_status), kAmber);
    else sentence(storage_sentence(s.storage_status));
    // Only the two usable storages go further. With NativeBusy, for example, the user sees its
    // sentence and the session-only button, and no sign-in button, because there is nowhere to
    // keep a credential yet.
    if (s.storage_status != StorageStatus::NativePersistent && s.storage_status != StorageStatus::SessionOnly) {
        button("Continue for this session only", out.action, AccountAction::ContinueForSessionOnly);
        return end();
    }
    // An error does not end the drawing: the state below still offers the buttons with which the
    // user can try again.
    if (s.error != SignInFailureKind::None) {
        space();
        coloured(login_error_text(s.error), kRed);
    }
    // Recovery returns before the sign-in state, so the user must choose between removing and
    // leaving the saved value before other account buttons appear.
    if (s.recovery_pending) {
        space();
        strong("Saved sign-in needs recovery");
        sentence("The protected slot is unreadable. Removal uses the exact observed value and will refuse if another "
                 "process has replaced it.");
        button("Remove unreadable saved sign-in", out.action, AccountAction::RecoverCorruptCredential);
        ImGui::SameLine();
        button("Leave it unchanged", out.action, AccountAction::LeaveCorruptCredential);
        return end();
    }
    // A running operation hides the state's buttons. During Refreshing, for example, "Refresh
    // session" is not drawn and cannot be pressed a second time; only SigningIn offers a button,
    // to cancel it.
    if (s.shown_operation != ProductLoginOperation::None) {
        space();
        draw_spinner_line(operation_sentence(s.shown_operation));
        if (s.shown_operation == ProductLoginOperation::SigningIn) {
            ImGui::SameLine();
            button("Cancel sign-in", out.action, AccountAction::CancelSignIn);
        }
        // Asks the caller for another frame without waiting for input, so the spinner moves and
        // the end of the operation shows up.
        out.repaint_soon = true;
        return end();
    }
    separator();
    switch (s.state) {
    case LoginState::Authorizing:
        strong("Waiting for browser authorization");
        button("Cancel sign-in", out.action, AccountAction::CancelSignIn);
        break;
    case LoginState::ProvisioningRequired:
        strong("Account setup is incomplete");
        sentence("Finish the hosted account setup before this desktop session can continue.");
        button("Sign out", out.action, AccountAction::SignOut);
        break;
    case LoginState::SignedIn:
        strong("Signed in");
        strong(s.display_name ? *s.display_name : std::string("Display name unavailable"));
        // The expiry is printed as raw Unix seconds, and only when a credential is held; the cast
        // makes the argument match %llu.
        if (s.has_credential) {
            ImGui::SetWindowFontScale(0.85f);
            ImGui::TextDisabled("Current access expires at epoch second %llu",
                                static_cast<unsigned long long>(s.expires_at));
            ImGui::SetWindowFontScale(1.0f);
        }
        button("Refresh session", out.action, AccountAction::Refresh);
        ImGui::SameLine();
        button("Sign out", out.action, AccountAction::SignOut);
        if (s.revocation_pending) {
            sentence("Local sign-out completed, but remote revocation still needs a retry.");
            button("Retry remote sign-out", out.action, AccountAction::RetryRevocation);
        }
        break;
    case LoginState::Refreshing:
        draw_spinner_line("Refreshing the product session…");
        out.repaint_soon = true;
        break;
    case LoginState::InteractionRequired:
        strong("Sign-in needs attention");
        sentence(reason_sentence(s.reason));
        button("Prepare sign-in again", out.action, AccountAction::CheckSavedSignIn);
        ImGui::SameLine();
        button("Sign out locally", out.action, AccountAction::SignOut);
        break;
    // Signed out is also the fallback for states without a case.
    default:
        strong("Signed out");
        button("Check saved sign-in", out.action, AccountAction::CheckSavedSignIn);
        ImGui::SameLine();
        button("Sign in or create account", out.action, AccountAction::SignIn);
        // A revocation still pending can be retried from here, without signing in first.
        if (s.revocation_pending) button("Retry remote sign-out", out.action, AccountAction::RetryRevocation);
        break;
    }
    return end();
}

// An empty `remote_administration` leaves the check box out altogether, while false draws it
// unticked.
AccountSectionResult draw_account_section(const AccountPanelModel& model, std::optional<bool> remote_administration) {
    AccountSectionResult out;
    ImGui::SetWindowFontScale(1.35f);
    strong("Brinmarsh product account");
    ImGui::SetWindowFontScale(1.0f);
    sentence("Your Brinmarsh account is separate from the provider accounts below.");
    space();
    out.panel = draw_account_panel(model);
    if (remote_administration) {
        space();
        // Checkbox writes through the pointer, so it gets a copy and the model stays untouched. It
        // returns true only when toggled: with true stored, a click gives `administration_changed`
        // the value false. Callers must therefore test whether the optional is set before reading
        // its value.
        bool allowed = *remote_administration;
        if (ImGui::Checkbox("Allow workspace administration from my signed-in devices", &allowed))
            out.administration_changed = allowed;
    }
    return out;
}

// Meant to run after the panel is drawn, since these calls can change the status the panel was
// reading.
void apply_account_action(ProductLoginRuntime& runtime, AccountAction action) {
    switch (action) {
    case AccountAction::CheckSavedSignIn: runtime.check_saved_sign_in(); break;
    case AccountAction::SignIn: runtime.sign_in(); break;
    case AccountAction::Refresh: runtime.refresh(); break;
    case AccountAction::SignOut: runtime.sign_out(); break;
    case AccountAction::CancelSignIn: runtime.cancel_sign_in(); break;
    case AccountAction::RecoverCorruptCredential: runtime.recover_corrupt_credential(); break;
    case AccountAction::LeaveCorruptCredential: runtime.leave_corrupt_credential(); break;
    case AccountAction::RetryRevocation: runtime.retry_revocation(); break;
    case AccountAction::ContinueForSessionOnly: runtime.continue_for_session_only(); break;
    }
}

constexpr float kCardPaddingX = 28.0f, kCardPaddingY = 24.0f;

float draw_account_card(ui::Rect area, const std::function<void()>& content) {
    window::view::PanelWindow panel("##account-page", area, ImVec2(kCardPaddingX, kCardPaddingY));
    // The content is at most 760 wide and otherwise fills the area less both side paddings: an
    // area of 600 gives 600 - 56 = 544, one of 1000 gives 760. Height 0 takes what is left of the
    // parent.
    ImGui::BeginChild("##account-card", ImVec2(std::min(area.width() - 2 * kCardPaddingX, 760.0f), 0.0f), false,
                      ImGuiWindowFlags_NoBackground);
    content();
    // The cursor is relative to the child window, so it must be read before EndChild. Content that
    // ends at 300 gives 300 + 48 = 348.
    const float used = ImGui::GetCursorPosY() + 2 * kCardPaddingY;
    ImGui::EndChild();
    return used;
}

}  // namespace vantoril::account::view
