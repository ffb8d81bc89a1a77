#include "desks/view/remote_provider_controls.h"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "core/shared_document_entries.h"
#include "desks/permission_modes.h"
#include "desks/view/card_controls.h"
#include "desks/view/conversation_setup.h"
#include "ui/panel.h"
#include "ui/text_field.h"

namespace vantoril::window::view {
namespace {

void hover_text(std::string_view text) {
    if (!text.empty() && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%.*s", static_cast<int>(text.size()), text.data());
}

// A drop-down whose closed text is `preview`; true while it is open.
bool begin_combo(const std::string& id, const std::string& preview, float width) {
    if (width > 0) ImGui::SetNextItemWidth(width);
    return ImGui::BeginCombo(id.c_str(), preview.c_str());
}

}  // namespace

// ---- terminal name and room

void draw_terminal_room_choices(const json::Value& document, std::uint64_t& room) {
    int index = 0;
    for (const RoomChoice& choice : workspace_room_choices(document)) {
        ImGui::PushID(index++);
        if (ImGui::Selectable(choice.label.c_str(), choice.id == room)) room = choice.id;
        ImGui::PopID();
    }
}

void draw_terminal_metadata_editor(TerminalMetadataDraft& draft, std::string_view host_name,
                                   std::optional<std::uint64_t> host_room,
                                   std::uint64_t terminal, const json::Value& document, bool connected,
                                   bool administration, std::vector<workspace_net::Action>& outgoing) {
    ImGui::PushID("terminal-metadata");
    if (terminal_metadata_changed(draft, host_name, host_room)) {
        draw_wrapped_label("Host terminal metadata changed; this draft retains its original target.");
        if (ImGui::Button("Reload terminal metadata")) reload_terminal_metadata(draft, host_name, host_room);
    }
    // The field edits the draft's own text, so a long host name is kept whole.
    ImGui::SetNextItemWidth(std::min(ImGui::GetContentRegionAvail().x, 320.0f));
    ImGui::InputText("##terminal-name", draft.name.data(), draft.name.capacity() + 1,
                     ImGuiInputTextFlags_CallbackResize, &ui::resize_string, &draft.name);
    ImGui::SetNextItemWidth(std::min(ImGui::GetContentRegionAvail().x - 60.0f, 260.0f));
    // The picked room by its name, which the viewer knows where a bare number
    // means little; by its number while the host's document lacks it, and
    // "Room" while the terminal has no room.
    std::string preview = draft.room ? std::to_string(*draft.room) : std::string("Room");
    const std::vector<RoomChoice> rooms = workspace_room_choices(document);
    for (const RoomChoice& r : rooms)
        if (r.id == draft.room) preview = r.label;
    if (ImGui::BeginCombo("Room", preview.c_str())) {
        std::uint64_t picked = draft.room.value_or(0);
        draw_terminal_room_choices(document, picked);
        if (picked != draft.room.value_or(0)) draft.room = picked;
        ImGui::EndCombo();
    }
    if (draw_button("Save terminal name and room", connected && administration))
        outgoing.push_back(terminal_metadata_command(draft, terminal));
    ImGui::PopID();
}

// ---- Codex provider controls

void draw_remote_choice_list(const RemoteChoicePicker& picker, std::string_view kind, std::optional<std::string>& picked) {
    int index = 0;
    for (const RemoteChoiceRow& row : remote_choice_rows(picker.choices, kind)) {
        ImGui::PushID(index++);
        const std::string& current = picked ? *picked : picker.selected;
        if (ImGui::Selectable(row.label.c_str(), row.value == current)) picked = row.value;
        hover_text(row.hover);
        ImGui::PopID();
    }
}

std::optional<RemoteSettingChange> draw_remote_codex_picker(ui::Frame& frame, const RemoteChoicePicker& picker,
                                                             std::string_view kind, std::string_view caption,
                                                             float width) {
    const std::string shown = remote_choice_display(picker, kind);
    std::optional<std::string> picked;
    // The desk's own footer picker: its caption and closed text in the card's style.
    (void)draw_card_picker(
        frame, "codex-remote-picker-" + std::string(kind), caption, shown,
        [&](float) { draw_remote_choice_list(picker, kind, picked); }, true, width);
    return remote_choice_change(kind, picker.selected, picked);
}

std::optional<RemoteSettingChange> draw_remote_permission_picker(ui::Frame& frame,
                                                                 const workspace_net::ProviderDocument& document,
                                                                 float width) {
    const auto choice = remote_permission_choice(document.own.state);
    if (!choice) return std::nullopt;
    const std::optional<std::uint8_t> picked =
        draw_codex_permission_footer(frame, choice->current, choice->offered, width);
    if (!picked) return std::nullopt;
    return remote_permission_change(*picked);
}

std::vector<RemoteSettingChange> draw_remote_codex_row(ui::Frame& frame,
                                                       const workspace_net::ProviderDocument& document) {
    std::vector<RemoteSettingChange> changes;
    const float available = ImGui::GetContentRegionAvail().x;
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    // Each picker is half the row wide (the gap between two taken off), 80 to
    // 280 points; one that would pass the row's end starts the next line.
    const float column = std::clamp((available - spacing) * 0.5f, kRemotePickerMinWidth, kRemotePickerMaxWidth);
    const workspace_net::ProviderSessionMembers& session = document.own.state;
    // Each picker on a line starts at the line's top, as the desk's own footer places them.
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImVec2 at = origin;
    float bottom = origin.y;
    auto place = [&](auto&& draw) {
        if (at.x > origin.x && at.x + column > origin.x + available) at = ImVec2(origin.x, bottom + spacing);
        ImGui::SetCursorScreenPos(at);
        ImGui::BeginGroup();
        draw();
        ImGui::EndGroup();
        bottom = std::max(bottom, ImGui::GetItemRectMax().y);
        at.x += column + spacing;
    };
    std::optional<RemoteSettingChange> model, effort, permissions;
    place([&] { model = draw_remote_codex_picker(frame, remote_model_picker(session), "model", "Model", column); });
    place([&] { effort = draw_remote_codex_picker(frame, remote_effort_picker(session), "effort", "Effort", column); });
    if (remote_permission_choice(session)) place([&] { permissions = draw_remote_permission_picker(frame, document, column); });
    ImGui::SetCursorScreenPos(ImVec2(origin.x, bottom));
    ImGui::Dummy(ImVec2(0.0f, 0.0f));
    for (auto* change : {&model, &effort, &permissions})
        if (*change) changes.push_back(**change);
    return changes;
}

std::vector<RemoteSettingChange> draw_remote_codex_controls(ui::Frame& frame, bool enabled,
                                                            const workspace_net::ProviderDocument& document) {
    ImGui::PushID("remote-provider-controls");
    ImGui::BeginDisabled(!enabled);
    std::vector<RemoteSettingChange> changes = draw_remote_codex_row(frame, document);
    ImGui::EndDisabled();
    ImGui::PopID();
    return changes;
}

// ---- launch on host and configuration choices

void draw_host_provider_buttons(const std::vector<workspace_net::WorkspaceProvider>& providers, std::string& executable,
                                std::string& arguments) {
    int index = 0;
    for (const HostProviderButton& button : host_provider_buttons(providers)) {
        ImGui::PushID(index);
        if (index++ > 0) ImGui::SameLine();
        if (draw_button(button.label, button.enabled)) {
            executable = button.executable;
            arguments = button.arguments;
        }
        ImGui::PopID();
    }
}

bool draw_host_room_list(const json::Value& group_ids, const json::Value& groups, std::uint64_t& room) {
    bool changed = false;
    int index = 0;
    for (const RoomChoice& choice : room_choices(group_ids, groups)) {
        ImGui::PushID(index++);
        const bool selected = choice.id == room;
        if (ImGui::Selectable(choice.label.c_str(), selected) && !selected) {
            room = choice.id;
            changed = true;
        }
        ImGui::PopID();
    }
    return changed;
}

void draw_config_choice_buttons(const std::vector<ConfigChoiceButton>& choices, std::string_view option_id,
                                std::optional<RemoteSettingChange>& slot) {
    int index = 0;
    for (const ConfigChoiceButton& choice : choices) {
        ImGui::PushID(index++);
        if (ImGui::Button(choice.name.c_str())) slot = RemoteSettingChange{config_setting_key(option_id), choice.value};
        hover_text(choice.description);
        ImGui::PopID();
    }
}

// ---- remote provider settings

void draw_host_setting_choices(const std::vector<HostSettingChoice>& choices, std::string_view setting_id,
                               std::optional<RemoteSettingChange>& slot) {
    int index = 0;
    for (const HostSettingChoice& choice : choices) {
        ImGui::PushID(index++);
        if (ImGui::Button(choice.label.c_str())) slot = RemoteSettingChange{std::string(setting_id), choice.value};
        ImGui::PopID();
    }
}

void draw_remote_provider_settings(ui::Frame& frame, bool enabled, const workspace_net::ProviderDocument& document,
                                   std::optional<RemoteSettingChange>& slot, std::uint64_t agent) {
    ImGui::PushID("remote-provider-settings");
    ImGui::BeginDisabled(!enabled);
    // The provider's own pickers first; of the changes they report in a frame only the first is kept.
    if (document.session && document.session->settings) {
        const agents::SettingsView& view = *document.session->settings;
        ImGui::PushID(std::to_string(agent).c_str());
        const std::vector<SettingChange> changes = draw_model_effort_controls(frame, view, view.busy, nullptr, false, 0.0f);
        ImGui::PopID();
        if (!changes.empty()) slot = changes.front();
    }
    for (const RemoteSettingsList& list : remote_settings_lists(document)) {
        const std::string id = "##" + std::to_string(agent) + "-" + list.key;
        if (begin_combo(id, list.title, 260.0f)) {
            draw_host_setting_choices(list.choices, list.key, slot);
            ImGui::EndCombo();
        }
    }
    for (const RemoteConfigPicker& picker : remote_config_pickers(document.own.state)) {
        const std::string id = "##" + std::to_string(agent) + "-config-" + picker.id;
        if (begin_combo(id, picker.title, 260.0f)) {
            draw_config_choice_buttons(picker.choices, picker.id, slot);
            ImGui::EndCombo();
        }
    }
    ImGui::EndDisabled();
    ImGui::PopID();
}

namespace {
workspace_net::ProviderSessionAction remote_action_of(const ProviderSessionAction& local) {
    using A = workspace_net::ProviderSessionAction;
    switch (local.kind) {
    case ProviderSessionAction::Kind::AcpCreate: return A{A::AcpCreate{}};
    case ProviderSessionAction::Kind::AcpRetry: return A{A::AcpRetry{}};
    case ProviderSessionAction::Kind::RetryResume: return A{A::RetryResume{}};
    case ProviderSessionAction::Kind::DisableCoordination: return A{A::DisableCoordination{}};
    default: return A{A::Create{local.model, local.allow_edits, local.coordination}};
    }
}
}  // namespace

std::optional<workspace_net::ProviderSessionAction> draw_remote_acp_session_setup(
    bool enabled, const workspace_net::ProviderDocument& document) {
    const RemoteSessionFlags flags = remote_acp_session_flags(document);
    ImGui::BeginDisabled(!enabled);
    auto action = draw_acp_setup_form(flags.ready, false, flags.has_session, flags.has_resume, false);
    ImGui::EndDisabled();
    if (!action) return std::nullopt;
    return remote_action_of(*action);
}

RemoteAgentSettingsDraft remote_codex_setup_from_summary(const json::Value& summary) {
    RemoteAgentSettingsDraft form;
    const json::Value* model = summary.find("model");
    if (model && model->is_string()) form.model = std::string(model->as_string());
    const json::Value* edits = summary.find("allow_edits");
    form.allow_edits = edits && edits->is_bool() && edits->as_bool();
    const json::Value* coordination = summary.find("coordination");
    form.coordination = coordination && coordination->is_bool() && coordination->as_bool();
    return form;
}

const json::Value& remote_campus_agent_summary(const json::Value& workspace_document, std::uint64_t agent) {
    static const json::Value none;
    const json::Value* campus = workspace_document.is_object() ? workspace_document.find("campus") : nullptr;
    const json::Value* entry = campus ? find_remote_entry_by_agent(*campus, agent) : nullptr;
    const json::Value* summary = entry ? entry->find("summary") : nullptr;
    return summary ? *summary : none;
}

RemoteAgentSettingsDraft& remote_codex_setup_draft(std::map<std::uint64_t, RemoteAgentSettingsDraft>& drafts, std::uint64_t agent,
                                           const json::Value& workspace_document) {
    auto found = drafts.find(agent);
    if (found != drafts.end()) return found->second;
    return drafts
        .emplace(agent, remote_codex_setup_from_summary(remote_campus_agent_summary(workspace_document, agent)))
        .first->second;
}

std::optional<workspace_net::ProviderSessionAction> draw_remote_codex_session_setup(
    bool enabled, const workspace_net::ProviderDocument& document, RemoteAgentSettingsDraft& form) {
    const RemoteSessionFlags flags = remote_codex_session_flags(document);
    std::vector<agents::CodexModelChoice> models;
    for (const RemoteChoiceRow& row : remote_choice_rows(remote_model_picker(document.own.state).choices, "model"))
        models.push_back({row.value, row.label});
    ImGui::BeginDisabled(!enabled);
    auto action = draw_codex_setup_form(flags.ready, false, flags.has_session, flags.has_resume, false, false, models,
                                        form.model, form.allow_edits, form.coordination);
    ImGui::EndDisabled();
    if (!action) return std::nullopt;
    return remote_action_of(*action);
}

void draw_codex_model_list(std::string& selected, const std::vector<HostSettingChoice>& pairs) {
    int index = 0;
    for (const HostSettingChoice& choice : provider_default_choices(pairs)) {
        ImGui::PushID(index++);
        if (ImGui::Selectable(choice.label.c_str(), choice.value == selected)) selected = choice.value;
        ImGui::PopID();
    }
}

}  // namespace vantoril::window::view
