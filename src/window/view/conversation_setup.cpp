/*
 * Draws the setup forms and setting pickers of provider conversations and hands each choice back
 * as a value: an action, a footer choice, a mode or a list of changes. Nothing here carries a
 * choice out; the caller acts on what is returned. The form for a new Codex conversation also
 * edits its model and two checkboxes in place through references, so the caller must keep those
 * between frames.
 */
#include "window/view/conversation_setup.h"

#include <imgui.h>

#include <algorithm>

#include "window/permission_modes.h"
#include "window/view/panel.h"
#include "window/view/remote_provider_controls.h"

namespace vantoril::window::view {
namespace {

constexpr ui::Color32 kRedNote = ui::Color32::rgb(0xFF8080);

// A disabled ImGui button reports no click, so the result can be true only while enabled is true.
bool enabled_button(const char* label, bool enabled) {
    ImGui::BeginDisabled(!enabled);
    const bool clicked = ImGui::Button(label);
    ImGui::EndDisabled();
    return clicked;
}

// A drop-down of (value, shown text) entries; the picked value.
std::optional<std::string> draw_value_picker(const char* id, const char* label, const std::string& preview,
                                             const std::vector<std::pair<std::string, std::string>>& entries,
                                             const std::string& current, float width) {
    std::optional<std::string> picked;
    ImGui::SetNextItemWidth(width);
    // EndCombo may be called only when BeginCombo returned true, which is why it sits inside the
    // branch.
    if (ImGui::BeginCombo(id, preview.c_str())) {
        for (const auto& [value, shown] : entries) {
            // Choosing the entry that is already current is reported as a pick too; callers that
            // want real changes must compare.
            if (ImGui::Selectable(shown.c_str(), value == current)) picked = value;
        }
        ImGui::EndCombo();
    }
    // With a null label the combo stays the last item, which the IsItemHovered tests in the
    // settings footer depend on for their tooltips.
    if (label && *label) {
        ImGui::SameLine(0, 4);
        ImGui::TextDisabled("%s", label);
    }
    return picked;
}

}  // namespace

// Without a thread, and unless stopped, it offers either a retry of the saved session or the
// creation form. With a thread, only the button that disables coordination can appear. These cases
// exclude each other, so one call yields at most one action.
std::optional<ProviderSessionAction> draw_codex_setup_form(bool initialised, bool turn_active, bool has_thread,
                                                           bool has_saved_session, bool stopped,
                                                           bool coordination_active,
                                                           const std::vector<agents::CodexModelChoice>& models,
                                                           std::string& model, bool& allow_edits, bool& coordination) {
    std::optional<ProviderSessionAction> action;
    // Until the provider is initialised, and while a turn runs, the retry and create buttons stay
    // visible but greyed out.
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
            // An empty model stands for the provider's default. The preview shows the model's id,
            // while the list entries prefer display names.
            const std::string preview = model.empty() ? std::string("Provider default") : model;
            ImGui::SetNextItemWidth(260.0f);
            if (ImGui::BeginCombo("Model##codex-setup-model", preview.c_str())) {
                draw_provider_default_choices(model, entries);
                ImGui::EndCombo();
            }
            ImGui::Checkbox("Allow edits in this workspace", &allow_edits);
            ImGui::Checkbox("Enable workspace coordination tools", &coordination);
            draw_wrapped_label("Coordination permits launching workers, reading opted-in agent replies and sending "
                               "peer messages in this workspace. Worker turns can incur provider charges.");
            draw_wrapped_label("Read-only by default. The Permissions selector below controls sandbox access and "
                               "approval prompts. Existing provider sign-in is used.");
            if (enabled_button("Create conversation", ready)) {
                // Only this action carries the form's model and checkbox values; the retry action
                // above is sent without them.
                ProviderSessionAction create{ProviderSessionAction::Kind::Create};
                create.model = model;
                create.allow_edits = allow_edits;
                create.coordination = coordination;
                action = create;
            }
        }
        ImGui::Separator();
    }
    // The button comes last in the condition, so it is drawn only when a thread exists and
    // coordination is active.
    if (has_thread && coordination_active && ImGui::Button("Disable workspace coordination"))
        action = ProviderSessionAction{ProviderSessionAction::Kind::DisableCoordination};
    return action;
}

// A saved session leads only to a retry: that branch returns before the create button, so a new
// conversation cannot be started here in its place.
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

// Returns the newly picked mode, or kPermissionModeNone when nothing was picked or the current
// mode was picked again, so any other value means a change.
std::uint8_t draw_codex_permission_footer(std::uint8_t current, const std::vector<std::uint8_t>& offered) {
    std::uint8_t picked = kPermissionModeNone;
    const std::string preview(permission_mode_label(current));
    // Keeps 80 pixels for the label beside the combo: 200 available gives a width of 120, 100
    // gives the minimum of 80, and 400 gives the maximum of 200.
    ImGui::SetNextItemWidth(std::clamp(ImGui::GetContentRegionAvail().x - 80.0f, 80.0f, 200.0f));
    if (ImGui::BeginCombo("Permissions##codex-footer-permissions", preview.c_str())) {
        for (std::uint8_t mode : offered) {
            // The mode is used as an index into kPermissionModes below, so values above 3 are
            // skipped first.
            if (mode > 3) continue;
            const std::string label(kPermissionModes[mode].label);
            if (ImGui::Selectable(label.c_str(), mode == current)) picked = mode;
        }
        ImGui::EndCombo();
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", permission_mode_hover(current).c_str());
    return picked == current ? kPermissionModeNone : picked;
}

// Model and effort start at their present values and come back unchanged if nothing is picked, so
// the caller compares them with the settings. The mode works differently: kPermissionModeNone
// means no change.
CodexFooterChoice draw_codex_settings_footer(const agents::CodexModelSettings& settings, std::uint8_t mode,
                                             bool enabled) {
    CodexFooterChoice choice{settings.model, settings.effort, kPermissionModeNone};
    const float width = ImGui::GetContentRegionAvail().x;
    // From 300 pixels up the three pickers share a row: a width of 316 gives columns of 100 and
    // combos of 92. Below that they stack, each on its own line.
    const float column = width >= 300.0f ? (width - 16.0f) / 3.0f : width;
    ImGui::BeginDisabled(!enabled);
    {
        std::vector<std::pair<std::string, std::string>> entries;
        for (const agents::CodexModelChoice& m : settings.model_choices)
            entries.emplace_back(m.model, m.display_name.empty() ? m.model : m.display_name);
        const std::string preview = settings.model.empty() ? std::string("Provider default") : settings.model;
        if (auto picked = draw_value_picker("##codex-footer-model", nullptr, preview, entries, settings.model,
                                            column - 8.0f))
            choice.model = *picked;
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Model");
    }
    if (width >= 300.0f) ImGui::SameLine();
    {
        std::vector<std::pair<std::string, std::string>> entries;
        // The levels come from the settings passed in, not from a model picked a few lines above,
        // so a new model's levels appear only once the caller passes updated settings.
        for (const agents::CodexEffortOption& e : agents::get_codex_model_effort_levels(settings))
            entries.emplace_back(e.effort, e.effort);
        const std::string preview = settings.effort.empty() ? std::string("Default effort") : settings.effort;
        if (auto picked = draw_value_picker("##codex-footer-effort", nullptr, preview, entries, settings.effort,
                                            column - 8.0f))
            choice.effort = *picked;
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Reasoning effort");
    }
    ImGui::EndDisabled();
    if (width >= 300.0f) ImGui::SameLine();
    // Drawn after EndDisabled, so the permission mode can still be changed when enabled is false.
    choice.mode = draw_codex_permission_footer(mode, {0, 1, 2, 3});
    return choice;
}

// Each change is a key and a value. A choice from a config option has the key "config:" plus the
// option's id, while the plain model list uses "model".
std::vector<SettingChange> draw_model_effort_controls(const agents::ProviderConversation& view, bool hide_lock_note) {
    std::vector<SettingChange> changes;
    // Either sign of work locks both pickers.
    const bool busy = view.busy || view.active_turn.has_value();
    ImGui::BeginDisabled(busy);
    // A model found among the config options takes precedence; view.models is consulted only
    // without one, so two model pickers never appear together.
    const agents::ConfigOption* model_option = find_model_option(view.config_options);
    if (model_option) {
        std::vector<std::pair<std::string, std::string>> entries;
        for (const agents::ConfigChoice& c : model_option->choices) entries.emplace_back(c.value, c.name.empty() ? c.value : c.name);
        if (auto picked = draw_value_picker("##acp-model-option", "Model", model_option->current.empty() ? "Default" : model_option->current,
                                            entries, model_option->current, 200.0f))
            changes.emplace_back("config:" + model_option->id, *picked);
    } else if (!view.models.empty()) {
        std::vector<std::pair<std::string, std::string>> entries;
        for (const agents::SessionChoice& c : view.models) entries.emplace_back(c.id, c.name.empty() ? c.id : c.name);
        if (auto picked = draw_value_picker("##acp-model", "Model", view.current_model.empty() ? "Default" : view.current_model,
                                            entries, view.current_model, 200.0f))
            changes.emplace_back("model", *picked);
    }
    if (const agents::ConfigOption* effort = find_effort_option(view.config_options)) {
        // Joins the row only if a model picker was drawn; otherwise the effort picker would be
        // pulled up beside an unrelated earlier item.
        if (model_option || !view.models.empty()) ImGui::SameLine();
        std::vector<std::pair<std::string, std::string>> entries;
        for (const agents::ConfigChoice& c : effort->choices) entries.emplace_back(c.value, c.name.empty() ? c.value : c.name);
        if (auto picked = draw_value_picker("##acp-effort-option", "Effort", effort->current.empty() ? "Default" : effort->current,
                                            entries, effort->current, 160.0f))
            changes.emplace_back("config:" + effort->id, *picked);
    }
    ImGui::EndDisabled();
    // The notes follow EndDisabled so that they are not dimmed with the pickers. hide_lock_note
    // suppresses only this one; a setting error is still shown.
    if (busy && !hide_lock_note) draw_wrapped_label(kModelEffortLocked);
    if (!view.setting_error.empty()) draw_wrapped_label(view.setting_error, kRedNote);
    return changes;
}

}  // namespace vantoril::window::view
