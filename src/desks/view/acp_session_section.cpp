/*
 * Draws an ACP agent's session inside the inspector: a framed caption, pickers for its settings,
 * then running tools and recent activity. The settings shown come from the view passed in, and a
 * pick goes out through send_setting. No pick is stored here, so a picker shows a new value once
 * the caller passes in settings that hold it. When a send fails, its error is put in status, which
 * is otherwise left alone.
 */
#include "desks/view/acp_session_section.h"

#include <imgui.h>

#include <cmath>

#include "ui/color.h"
#include "ui/widgets.h"
#include "core/record_finders.h"
#include "desks/acp_session_section.h"
#include "ui/panel.h"

namespace vantoril::window::view {
namespace {

constexpr ui::Color32 kMuted = ui::Color32::rgb(0xA0A0AA);
constexpr ui::Color32 kStroke = ui::Color32::rgb(0x202024);

// Text at `points`, in the colour when given.
void sized_text(std::string_view text, float points, std::optional<ui::Color32> color = std::nullopt) {
    const float base = ImGui::GetFontSize();
    // The scale is relative to the current font size: with a 16 point font, 12 points gives 0.75.
    // Setting it back to 1 afterwards matters because the next call measures the font size at
    // whatever scale is in force.
    ImGui::SetWindowFontScale(points / std::max(base, 1.0f));
    if (color) ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(col(*color)));
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    if (color) ImGui::PopStyleColor();
    ImGui::SetWindowFontScale(1.0f);
}

// A quarter arc turning with the toolkit's clock.
void spinner(float radius) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 centre(at.x + radius, at.y + ImGui::GetTextLineHeight() * 0.5f);
    // Six radians per second, so a full turn takes just over one second. The angle comes from the
    // clock alone and needs no stored state.
    const float start = static_cast<float>(ImGui::GetTime()) * 6.0f;
    ImGui::GetWindowDrawList()->PathArcTo(centre, radius, start, start + 4.2f, 16);
    ImGui::GetWindowDrawList()->PathStroke(col(ui::Color32::rgb(0x00EDFF)), 0, 2.0f);
    // Painting on the draw list takes up no layout space; the dummy item reserves it, so text put
    // on the same line starts beside the arc.
    ImGui::Dummy(ImVec2(radius * 2.0f, ImGui::GetTextLineHeight()));
}

// A drop-down of (value, name) choices; the value picked when it differs from `current`.
std::optional<std::string> pick(const std::string& id, const std::string& label, const std::string& shown,
                                const std::vector<std::pair<std::string, std::string>>& choices,
                                const std::string& current) {
    std::optional<std::string> picked;
    ImGui::SetNextItemWidth(220.0f);
    if (ImGui::BeginCombo((label + "##" + id).c_str(), shown.c_str())) {
        int index = 0;
        for (const auto& [value, name] : choices) {
            ImGui::PushID(index++);
            if (ImGui::Selectable(name.empty() ? value.c_str() : name.c_str(), value == current)) picked = value;
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    // Clicking the value already in use gives no result, so callers don't send a setting that
    // changes nothing.
    if (picked && *picked == current) return std::nullopt;
    return picked;
}

// A change of the session's settings, sent where the session takes them.
Result<void> send_setting(AgentClient& client, const std::string& setting, const std::string& value) {
    // A null result means the client doesn't take session settings; the caller then gets an error
    // to show instead of a pick that silently does nothing.
    ReportedSettings* settings = client.as<ReportedSettings>();
    if (!settings) return fail("Provider is not ready");
    return settings->send_session_setting(setting, value);
}

}  // namespace

void draw_session_caption(std::string_view session_id) {
    sized_text("SESSION", 10.0f, kMuted);
    sized_text(session_id, 11.0f);
}

void draw_live_tool_row(std::string_view tool) {
    spinner(5.0f);
    ImGui::SameLine();
    sized_text(tool, 12.0f);
}

void draw_activity_timeline_entries(const std::deque<std::string>& activity) {
    for (const std::string& line : newest_activity(activity)) sized_text(line, 11.0f);
}

void draw_context_usage_note(std::string_view session_id, const AgentUsage& usage) {
    draw_session_caption(session_id);
    if (context_usage_note_shown(usage)) sized_text(kNoTokenTelemetry, 11.5f, kMuted);
}

void draw_acp_session_controls(ui::Frame& frame, AgentClient& client, const agents::SettingsView& settings,
                               std::optional<std::string>& status) {
    ImGui::PushID("acp-session-controls");
    const std::string session_id = client.session_id().value_or(std::string());

    // The session card: a 1 px frame, content inset 10 by 8.
    ImDrawList* painter = ImGui::GetWindowDrawList();
    // The frame's size is known only after its content is laid out, yet it must lie beneath that
    // content. The caption therefore goes to channel 1 first, the frame to channel 0 afterwards,
    // and the merge puts channel 0 below.
    painter->ChannelsSplit(2);
    painter->ChannelsSetCurrent(1);
    const ImVec2 top = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(top.x + 10.0f, top.y + 8.0f));
    ImGui::BeginGroup();
    draw_session_caption(session_id);
    ImGui::EndGroup();
    const ImVec2 end = ImGui::GetItemRectMax();
    painter->ChannelsSetCurrent(0);
    // The card fills the free width, or grows past it when a long session id needs more.
    const float right = std::max(end.x + 10.0f, top.x + ImGui::GetContentRegionAvail().x);
    painter->AddRect(top, ImVec2(right, end.y + 8.0f), col(kStroke), 0.0f, 0, 1.0f);
    painter->ChannelsMerge();
    ImGui::SetCursorScreenPos(ImVec2(top.x, end.y + 8.0f));
    ImGui::Dummy(ImVec2(0, 4));

    // The mode, from its configuration option or the session's modes.
    if (auto mode = acp_mode_picker(settings)) {
        if (auto picked = pick("acp-mode", "Mode", mode->shown, mode->choices, mode->current)) {
            // A mode that comes from an option with id "x" is sent as "config:x", the same form
            // the option pickers below use; a mode from the session's own list goes out under the
            // plain name "mode".
            const Result<void> sent = mode->source == AcpModePicker::Source::ConfigOption
                                          ? send_setting(client, "config:" + mode->option_id, *picked)
                                          : send_setting(client, "mode", *picked);
            if (!sent) status = sent.error();
        }
    }
    for (const agents::ConfigOption& option : keep_listed_config_options(settings.config_options)) {
        std::vector<std::pair<std::string, std::string>> choices;
        for (const agents::ConfigChoice& choice : option.choices) choices.emplace_back(choice.value, choice.name);
        const std::string label = acp_option_label(option);
        if (auto picked = pick(label, label, acp_option_shown(option), choices, option.current)) {
            const Result<void> sent = send_setting(client, "config:" + option.id, *picked);
            if (!sent) status = sent.error();
        }
    }

    const TurnActivity* turn = client.as<TurnActivity>();
    const auto* tool_calls = turn ? &turn->turn_tool_calls() : nullptr;
    if (tool_calls && !tool_calls->empty()) {
        ui::draw_subsection_title(frame, "Live tools");
        draw_context_usage_note(session_id, client.usage());
        int index = 0;
        for (const auto& [id, title] : *tool_calls) {
            ImGui::PushID(index++);
            draw_live_tool_row(title);
            ImGui::PopID();
        }
    }
    const std::deque<std::string>* activity = turn ? &turn->activity_timeline() : nullptr;
    // The order of the tests matters: calling CollapsingHeader already draws the header, so an
    // empty timeline has to be ruled out first.
    if (activity && !activity->empty() &&
        ImGui::CollapsingHeader("Activity timeline", ImGuiTreeNodeFlags_DefaultOpen))
        draw_activity_timeline_entries(*activity);
    ImGui::PopID();
}

}  // namespace vantoril::window::view
