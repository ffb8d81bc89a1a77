/*
 * Draws the setup forms shown before a conversation exists and the rows that change its settings
 * afterwards. The functions are called again each frame and return what was clicked or chosen as a
 * value; creating, resuming or applying a setting is left to the caller. The Codex form also edits
 * the caller's model and two switches in place, so those must outlive the frame. The settings
 * functions take a catalogue or settings view, pass it to shared picker controls and turn the
 * result into a footer choice or a list of changes.
 */
#include "desks/view/conversation_setup.h"

#include <imgui.h>

#include <algorithm>

#include "desks/permission_modes.h"
#include "desks/view/card_controls.h"
#include "ui/panel.h"
#include "desks/view/remote_provider_controls.h"

namespace vantoril::window::view {
namespace {

constexpr ui::Color32 kRedNote = ui::Color32::rgb(0xFF8080);

// A setup form's button, kept in view: a flow too short for the whole form
// scrolls down to it while the pointer is elsewhere.
bool enabled_button(const char* label, bool enabled) {
    // A disabled button never reports a click, so a true result also means `enabled` held.
    ImGui::BeginDisabled(!enabled);
    const bool clicked = ImGui::Button(label);
    ImGui::EndDisabled();
    const float visible_bottom = ImGui::GetWindowPos().y + ImGui::GetWindowHeight();
    // Both values are screen coordinates: in a window at y 100 and 200 high, a button ending at
    // 320 passes the visible bottom of 300 and is scrolled to, one ending at 290 is left alone.
    // Without the hover test the scroll would be forced back every frame and the user could not
    // read the top of the form.
    if (ImGui::GetItemRectMax().y > visible_bottom && !ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows))
        ImGui::SetScrollHereY(1.0f);
    return clicked;
}

}  // namespace

// Returns at most one action: the form needs a missing thread and the disable button an existing
// one, so neither can overwrite the other's.
std::optional<ProviderSessionAction> draw_codex_setup_form(bool initialised, bool turn_active, bool has_thread,
                                                           bool has_saved_session, bool stopped,
                                                           bool coordination_active,
                                                           const std::vector<agents::CodexModelChoice>& models,
                                                           std::string& model, bool& allow_edits, bool& coordination) {
    std::optional<ProviderSessionAction> action;
    // Gates only the form's buttons; the model and the checkboxes stay editable while the provider
    // starts or a turn runs.
    const bool ready = initialised && !turn_active;
    if (!has_thread && !stopped) {
        if (has_saved_session) {
            draw_wrapped_label("The saved conversation has not resumed. Its context will be kept; retry when the "
                               "error is resolved.");
            if (enabled_button("Retry resume", ready)) action = ProviderSessionAction{ProviderSessionAction::Kind::RetryResume};
        } else {
            ImGui::Separator();
            std::vector<HostSettingChoice> entries;
            for (const agents::CodexModelChoice& m : models)
                entries.push_back({m.model, m.display_name.empty() ? m.model : m.display_name});
            // The closed combo shows the model's id, while the list prefers its display name. An
            // empty id stands for the provider's default and goes into the create action as it is.
            const std::string preview = model.empty() ? std::string("Provider default") : model;
            ImGui::SetNextItemWidth(260.0f);
            if (ImGui::BeginCombo("Model##codex-setup-model", preview.c_str())) {
                draw_codex_model_list(model, entries);
                ImGui::EndCombo();
            }
            framed_checkbox("Allow edits in this workspace", &allow_edits);
            framed_checkbox("Enable workspace coordination tools", &coordination);
            draw_wrapped_label("Coordination permits launching workers, reading opted-in agent replies and sending "
                               "peer messages in this workspace. Worker turns can incur provider charges.");
            draw_wrapped_label("Read-only by default. The Permissions selector below controls sandbox access and "
                               "approval prompts. Existing provider sign-in is used.");
            if (enabled_button("Create conversation", ready)) {
                // Only this action carries the form's choices; a retry is sent with its kind
                // alone.
                ProviderSessionAction create{ProviderSessionAction::Kind::Create};
                create.model = model;
                create.allow_edits = allow_edits;
                create.coordination = coordination;
                action = create;
            }
        }
        ImGui::Separator();
    }
    // Tested before the button is drawn, so it appears only with coordination active. It doesn't
    // depend on `ready` and stays clickable during a turn.
    if (has_thread && coordination_active && ImGui::Button("Disable workspace coordination"))
        action = ProviderSessionAction{ProviderSessionAction::Kind::DisableCoordination};
    return action;
}

// With a saved session only a retry is offered, so a new conversation can't be created in its
// place from here.
std::optional<ProviderSessionAction> draw_acp_setup_form(bool initialised, bool turn_active, bool has_session,
                                                         bool has_saved_session, bool stopped) {
    if (has_session || stopped) return std::nullopt;
    const bool ready = initialised && !turn_active;
    if (has_saved_session) {
        draw_wrapped_label("The original session is not loaded. No replacement conversation was created.");
        if (enabled_button("Retry original session", ready))
            return ProviderSessionAction{ProviderSessionAction::Kind::AcpRetry};
        return std::nullopt;
    }
    if (enabled_button("Create conversation", ready)) return ProviderSessionAction{ProviderSessionAction::Kind::AcpCreate};
    return std::nullopt;
}

CodexFooterChoice draw_codex_settings_footer(ui::Frame& frame, const ModelCatalogue& catalogue, std::uint8_t mode,
                                             bool enabled, float width) {
    // Starts from the current model and effort, so a frame without input returns those same
    // values; a filled field is not by itself a change.
    CodexFooterChoice choice{catalogue.model, catalogue.effort, kPermissionModeNone};
    std::vector<agents::CodexModelChoice> models;
    for (const agents::SessionChoice& m : catalogue.models) models.push_back({m.id, m.name});
    std::vector<agents::CodexEffortOption> efforts;
    for (const EffortLevel& e : catalogue.efforts) efforts.push_back({e.effort, e.description});
    std::optional<std::uint8_t> permission;
    draw_codex_footer_controls(frame, models, choice.model, choice.effort, efforts, mode, permission, enabled, width);
    // The mode stays `kPermissionModeNone` unless a permission was set this frame, which tells "no
    // choice" apart from the `mode` on display.
    if (permission) choice.mode = *permission;
    return choice;
}

// Returns no, one or two changes, the model's before the effort's.
std::vector<SettingChange> draw_model_effort_controls(ui::Frame& frame, const agents::SettingsView& view, bool busy,
                                                      std::uint8_t* policy, bool hide_lock_note, float width) {
    // The mode keeps its own combo in the inspector, so an agent has one mode
    // control; each picker marks its own change pending from the view's
    // `pending_settings`.
    std::vector<SettingChange> changes;
    const AcpRowChanges row = draw_acp_provider_controls(frame, find_model_option(view.config_options),
                                                         find_effort_option(view.config_options), view, !busy, policy, width);
    if (row.model) changes.push_back(*row.model);
    if (row.effort) changes.push_back(*row.effort);
    if (busy && !hide_lock_note) draw_wrapped_label(kModelEffortLocked);
    if (!view.setting_error.empty()) draw_wrapped_label(view.setting_error, kRedNote);
    return changes;
}

}  // namespace vantoril::window::view
