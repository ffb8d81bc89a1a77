/*
 * Draws the form that edits one agent's AccountSwitch record and changes that record directly,
 * with no separate save step here. draw_account_auto_switch_settings opens the panel and hands
 * over to draw_account_auto_switch_body, which passes ticks in the account list to
 * set_account_eligible. The boolean result reports a press of the reset button, not the other
 * edits.
 */
#include "desks/view/account_switch_settings.h"

#include <imgui.h>

#include <algorithm>

#include "ui/panel.h"

namespace vantoril::window::view {

void set_account_eligible(storage::AccountSwitch& record, std::uint64_t account, bool eligible) {
    // Removing first keeps an account from appearing twice: with eligible {4, 7}, adding 7 again
    // still gives {4, 7}, while adding 4 again gives {7, 4}.
    std::erase(record.eligible, account);
    if (eligible) record.eligible.push_back(account);
}

bool draw_account_auto_switch_body(storage::AccountSwitch& record, bool quota_detection_verified,
                                   const std::vector<OfferedAccount>& offered) {
    bool reset = false;
    // Boxes that show against the dark page.
    ImGui::PushStyleColor(ImGuiCol_FrameBg, col(ui::Color32::rgb(0x27272A)));
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, col(ui::Color32::rgb(0x3F3F46)));
    ImGui::BeginDisabled(!quota_detection_verified);
    draw_wrapping_checkbox("Automatically switch and continue on a provider-confirmed quota error", record.automatic);
    ImGui::EndDisabled();
    if (!quota_detection_verified)
        draw_wrapped_label("Automatic quota detection is not verified for this ACP provider. Manual switching is "
                           "available for configured accounts.");
    draw_wrapping_checkbox("Allow automatic use of selected paid API-key accounts", record.allow_paid);
    draw_wrapped_label("Eligible accounts, in priority order (selection order). Each is attempted once; provider tool "
                       "approvals remain unchanged.");
    if (offered.empty()) draw_wrapped_label(kNoEligibleAccounts);
    for (const OfferedAccount& account : offered) {
        // checked is a throwaway copy worked out from the record on each draw. Ids in eligible
        // that are not offered stay stored but get no box.
        bool checked = std::find(record.eligible.begin(), record.eligible.end(), account.id) != record.eligible.end();
        ImGui::PushID(static_cast<int>(account.id));
        if (ImGui::Checkbox(account.name.c_str(), &checked)) set_account_eligible(record, account.id, checked);
        ImGui::PopID();
    }
    ImGui::PopStyleColor(2);
    if (ImGui::Button("Reset exhausted-account attempts")) {
        // Clears the list of tried accounts but leaves the eligible list and its order as they
        // are.
        record.attempted.clear();
        reset = true;
    }
    return reset;
}

bool draw_account_auto_switch_settings(ui::Rect area, storage::AccountSwitch& record, bool quota_detection_verified,
                                       const std::vector<OfferedAccount>& offered) {
    // Over the desk's own panel, which takes the whole area.
    PanelWindow panel("##account-auto-switch", area, ImVec2(12, 10), 0, PanelLayer::AbovePanels);
    return draw_account_auto_switch_body(record, quota_detection_verified, offered);
}

}  // namespace vantoril::window::view
