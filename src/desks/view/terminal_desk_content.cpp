#include "desks/view/terminal_desk_content.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "core/composer_control.h"
#include "terminal/terminal.h"
#include "terminal/view/terminal_view.h"
#include "ui/account_source.h"
#include "ui/frame.h"
#include "ui/painters.h"
#include "ui/palette.h"
#include "ui/text_field.h"
#include "ui/widgets.h"
#include "core/central_views.h"
#include "ui/panel.h"
#include "core/panel_helpers.h"
#include "desks/view/card_controls.h"

namespace vantoril::window::view {
namespace {

constexpr float kSmallText = 11.0f;

ImVec4 color4(ui::Color32 c) { return ImGui::ColorConvertU32ToFloat4(col(c)); }

// The card behind the content: a vertical gradient and a strip on its left edge.
void paint_card(ImDrawList& painter, ui::Rect card) {
    ui::paint_four_corner_gradient_rect(painter, card, ui::SURFACE_2, ui::SURFACE_2, ui::Color32::rgb(0x050505),
                                        ui::Color32::rgb(0x050505));
    ui::paint_four_corner_gradient_rect(painter, {card.left, card.top, card.left + 2.0f, card.bottom},
                                        ui::LINE_STRONG, ui::LINE_STRONG, ui::LINE, ui::LINE);
}

// The desk's name, renamed in place: the text edited while a rename runs.
void draw_inline_agent_name_editor(const TerminalDeskContentModel& m, TerminalDeskContentActions& a) {
    std::optional<std::string>& draft = *m.rename_draft;
    std::string text = draft ? *draft : std::string(m.name);
    const float font = ImGui::GetFontSize();
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(ImGui::GetStyle().FramePadding.x, (32.0f - font) / 2));
    const ui::TextFieldResponse response = ui::draw_text_field(
        "##agent-name", text, "Agent name", std::max(ImGui::GetContentRegionAvail().x - 100.0f, 120.0f));
    ImGui::PopStyleVar();
    if (ImGui::IsItemActivated()) {
        draft = std::string(m.name);
        *m.captured = false;
    }
    if (response.changed) draft = text;
    if (response.escaped) a.rename_cancel = true;
    else if (ImGui::IsItemDeactivated() && draft) a.rename_commit = true;
}

void draw_account_source(const TerminalDeskContentModel& m, TerminalDeskContentActions& a) {
    // The account may change once the process has exited.
    if (draw_provider_account_source(m.account_label, m.accounts, m.provider.has_value(), *m.account,
                                     m.exit_text.has_value(),
                                     "Stop the terminal before changing its account, then restart it."))
        a.account_changed = true;
}

void small_text(ui::Frame& frame, std::string_view text) {
    ImFont* font = frame.fonts().font(ui::FontFamily::Proportional, kSmallText);
    if (font) ImGui::PushFont(font);
    draw_wrapped_label(text, ui::TEXT_MUTED);
    if (font) ImGui::PopFont();
}

// The saved conversations of the chooser, one entry each.
std::string adoption_line(const TerminalDeskContentModel& m, const agents::WorkspaceClaudeConversation& c) {
    return format_session_summary_line(m.saved_accounts, {c.account, c.summary.session_id, c.summary.title});
}

// One entry per listed conversation; a click chooses its position.
void draw_saved_session_choices(const TerminalDeskContentModel& m, std::optional<std::size_t>& chosen,
                                const std::vector<agents::WorkspaceClaudeConversation>& listed) {
    for (std::size_t i = 0; i < listed.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::Selectable(adoption_line(m, listed[i]).c_str(), chosen == i)) chosen = i;
        ImGui::PopID();
    }
}

void draw_adoption(ui::Frame& frame, const TerminalDeskContentModel& m, TerminalDeskContentActions& a) {
    std::optional<ConversationChooser>& chooser = *m.chooser;
    const AdoptionView view = adoption_view(m);
    if (view.controls == AdoptionControls::ListButton) {
        if (draw_button(kMoveConversation)) a.list_conversations = true;
        small_text(frame, kMoveConversationNote);
        return;
    }
    const auto& listed = chooser->conversations;
    const bool chosen = view.can_move;
    if (view.controls == AdoptionControls::NothingListed) {
        draw_label(kNoSharedConversation);
    } else {
        const std::string id = fmt::format("##terminal-adopt{}", m.desk.value());
        const std::string shown = chosen ? adoption_line(m, listed[*chooser->chosen]) : std::string(kChooseConversation);
        ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x, 120.0f));
        if (ImGui::BeginCombo(id.c_str(), shown.c_str())) {
            draw_saved_session_choices(m, chooser->chosen, listed);
            ImGui::EndCombo();
        }
    }
    if (draw_button(kMoveItHere, chosen)) a.adopt = true;
    ImGui::SameLine();
    if (draw_button("Cancel")) a.adoption_cancel = true;
}

// A Claude Code terminal's own history, and once it has exited the move of
// another conversation into it.
void draw_claude_history(ui::Frame& frame, const TerminalDeskContentModel& m, TerminalDeskContentActions& a) {
    small_text(frame, terminal_history_note(m.history_id));
    small_text(frame, m.conversation_recorded ? kConversationFollows : kNoConversationRecorded);
    if (adoption_view(m).controls != AdoptionControls::None) draw_adoption(frame, m, a);
}

void draw_room_choice(const TerminalDeskContentModel& m, TerminalDeskContentActions& a) {
    const char* shown = m.room < m.rooms.size() ? m.rooms[m.room].c_str() : "";
    if (!ImGui::BeginCombo("Group", shown)) return;
    for (std::size_t i = 0; i < m.rooms.size(); ++i) {
        const bool enabled = i == m.room || (i < m.room_free.size() && m.room_free[i]);
        ImGui::PushID(static_cast<int>(i));
        if (!enabled) ImGui::BeginDisabled();
        if (ImGui::Selectable(m.rooms[i].c_str(), i == m.room) && i != m.room) a.move_room = i;
        if (!enabled) {
            ImGui::EndDisabled();
            if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
                ImGui::SetTooltip("Add a desk before moving an agent into this room");
        }
        ImGui::PopID();
    }
    ImGui::EndCombo();
}

void draw_process_buttons(const TerminalDeskContentModel& m, TerminalDeskContentActions& a) {
    if (draw_button("Interrupt (Ctrl+C)") && m.process) {
        if (auto written = terminal::write_terminal_input(*m.process, "\x03"); !written) a.status = written.error();
    }
    ImGui::SameLine();
    if (draw_button("Stop process") && m.process) {
        if (auto stopped = terminal::kill_terminal_process_tree(*m.process); !stopped) a.status = stopped.error();
    }
}

// The height the line input takes: the exit row and its buttons when the
// process has exited (its exit text wrapped as drawn), then the field.
float line_input_height(const std::optional<std::string>& exit_text) {
    const ImGuiStyle& style = ImGui::GetStyle();
    float height = ImGui::GetFrameHeight();
    if (exit_text) {
        const std::string text = "Exit: " + *exit_text;
        const float wrapped =
            ImGui::CalcTextSize(text.c_str(), nullptr, false, std::max(ImGui::GetContentRegionAvail().x, 1.0f)).y;
        height += wrapped + style.ItemSpacing.y + ImGui::GetFrameHeight() + style.ItemSpacing.y;
    }
    return height;
}

// The requests of an exited process; the per-frame update carries them out.
void draw_exited_terminal_actions(TerminalDeskContentActions& a) {
    if (draw_button("Restart")) a.restart = true;
    ImGui::SameLine();
    if (draw_button("Remove desk occupant")) a.remove = true;
}

void draw_terminal_line_input(ui::Frame& frame, const TerminalDeskContentModel& m, TerminalDeskContentActions& a) {
    const bool exited = m.exit_text.has_value();
    if (exited) {
        draw_wrapped_label("Exit: " + *m.exit_text, ui::TEXT_MUTED);
        draw_exited_terminal_actions(a);
    }
    const bool captured = *m.captured;
    if (captured) ImGui::BeginDisabled();
    const float send_width = ImGui::CalcTextSize("Send line").x + ImGui::GetStyle().FramePadding.x * 2;
    // The field leaves the dictation control its corner, so the control takes the pointer.
    const float control = std::clamp(ImGui::GetFrameHeight(), 18.0f, 30.0f) + 6.0f;
    ui::draw_text_field("##terminal-line", *m.line, kLineHint,
                        std::max(ImGui::GetContentRegionAvail().x - send_width - control -
                                     ImGui::GetStyle().ItemSpacing.x * 2,
                                 60.0f));
    const bool focused = ImGui::IsItemActive();
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    if (captured) ImGui::EndDisabled();
    // The control in the line's corner (dictation) writes into the line; a
    // finished dictation may send it.
    const core::ComposerControlOutcome dictated = core::draw_composer_control(
        frame, {*m.line, m.terminal_id, m.terminal_id, !exited && !captured, focused,
                   ui::Rect{min.x, min.y, max.x + control, max.y}, m.workspace, "terminal-line"});
    ImGui::SetCursorScreenPos(ImVec2(max.x + control + ImGui::GetStyle().ItemSpacing.x, min.y));
    if (draw_button("Send line", !exited && !captured)) a.send_line = true;
    if (dictated.send && !exited && !captured) a.send_line = true;
}

// Whether the panel's left edge is being dragged: the press that holds the
// primary button began on the edge's grip.
bool edge_dragged(ui::Rect area) {
    ImGuiStorage& storage = *ImGui::GetStateStorage();
    const ImGuiID key = ImGui::GetID("edge-dragged");
    const ImGuiIO& io = ImGui::GetIO();
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
        const ImVec2 at = io.MouseClickedPos[ImGuiMouseButton_Left];
        storage.SetBool(key, std::fabs(at.x - area.left) <= kInspectorGripHalfWidth && at.y >= area.top &&
                                 at.y <= area.bottom);
    }
    if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) storage.SetBool(key, false);
    return storage.GetBool(key);
}

// The terminal's size, centred over its screen while the panel is resized.
void draw_size_label(ui::Frame& frame, std::uint16_t cols, std::uint16_t rows) {
    const std::string text = terminal_size_label(cols, rows);
    ImFont* font = frame.fonts().font(ui::FontFamily::Proportional, 15.0f);
    if (font) ImGui::PushFont(font);
    const ImVec2 size = ImGui::CalcTextSize(text.c_str());
    const ImVec2 pos = ImGui::GetWindowPos(), window = ImGui::GetWindowSize();
    const ImVec2 min(std::round(pos.x + (window.x - size.x) / 2 - 12), std::round(pos.y + (window.y - size.y) / 2 - 8));
    const ImVec2 max(min.x + size.x + 24, min.y + size.y + 16);
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    painter.AddRectFilled(min, max, col(ui::SURFACE_2), 6.0f);
    painter.AddRect(min, max, col(ui::ACCENT_CYAN), 6.0f, 0, 1.0f);
    painter.AddText(ImVec2(min.x + 12, min.y + 8), col(ui::TEXT), text.c_str());
    if (font) ImGui::PopFont();
}

}  // namespace

std::string terminal_size_label(std::uint16_t cols, std::uint16_t rows) {
    return fmt::format("{} \u00d7 {}", cols, rows);
}

std::string terminal_history_note(std::uint64_t history_id) {
    return fmt::format(
        "History belongs to this terminal (ID {}). Switching accounts keeps its conversations and memory.", history_id);
}

AdoptionView adoption_view(const TerminalDeskContentModel& m) {
    AdoptionView view;
    // Only an exited Claude Code terminal with its own history takes a conversation.
    if (m.provider != providers::ProviderCli::ClaudeCode || !m.exit_text || m.history_id == 0 || !m.chooser) return view;
    const std::optional<ConversationChooser>& chooser = *m.chooser;
    if (!chooser || chooser->desk != m.desk) {
        view.controls = AdoptionControls::ListButton;
        return view;
    }
    view.controls = chooser->conversations.empty() ? AdoptionControls::NothingListed : AdoptionControls::Choices;
    view.can_move = chooser->chosen && *chooser->chosen < chooser->conversations.size();
    return view;
}

TerminalDeskContentActions draw_terminal_desk_content(ui::Frame& frame, ui::Rect area,
                                                      const TerminalDeskContentModel& m) {
    frame.begin_widgets();
    TerminalDeskContentActions actions;
    PanelWindow panel("##desk-panel", area);
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    ui::paint_four_corner_gradient_rect(painter, area, ui::SURFACE_1, ui::SURFACE_1, ui::Color32::rgb(0x050505),
                                        ui::Color32::rgb(0x050505));
    const ui::Rect card{area.left + kPageMarginX, area.top + kPageMarginY, area.right - kPageMarginX,
                        area.bottom - kPageMarginY};
    paint_card(painter, card);
    const ui::Rect content{card.left + 14.0f, card.top + 12.0f, card.right - 14.0f, card.bottom - 12.0f};
    ImGui::SetCursorScreenPos(ImVec2(content.left, content.top));
    const bool resizing = edge_dragged(area);
    ImGui::BeginChild("inspector-bounded-content", ImVec2(content.width(), content.height()), false,
                      ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar |
                          ImGuiWindowFlags_NoScrollWithMouse);

    draw_inline_agent_name_editor(m, actions);
    draw_label(m.exit_text ? "Local process \u00b7 Exited" : "Local process \u00b7 Running");
    if (m.provider) draw_account_source(m, actions);
    if (m.provider == providers::ProviderCli::ClaudeCode) draw_claude_history(frame, m, actions);

    terminal::draw_desk_status_field(*m.activity);
    if (ImGui::IsItemActive()) *m.captured = false;
    draw_room_choice(m, actions);
    draw_process_buttons(m, actions);

    ImGui::Dummy(ImVec2(1, 6));
    ImGui::Separator();
    ImGui::Dummy(ImVec2(1, 6));
    ui::draw_subsection_title(frame, "Terminal");
    {
        ImFont* hint = frame.fonts().font(ui::FontFamily::Proportional, kSmallText);
        if (hint) ImGui::PushFont(hint);
        ImGui::PushStyleColor(ImGuiCol_Text, color4(ui::TEXT_MUTED));
        draw_label("Click terminal to type \u00b7 provider sign-in runs here \u00b7 Ctrl+C interrupts");
        ImGui::PopStyleColor();
        if (hint) ImGui::PopFont();
    }

    // The screen fills what the line input leaves, and never less than its minimum.
    const float strip = line_input_height(m.exit_text) + ImGui::GetStyle().ItemSpacing.y;
    const float screen_height = std::max(ImGui::GetContentRegionAvail().y - strip, kMinTerminalScreenHeight);
    if (m.process && m.selection) {
        const std::string id = fmt::format("terminal-instance{}", m.terminal_id);
        ImGui::BeginChild(id.c_str(), ImVec2(ImGui::GetContentRegionAvail().x, screen_height), false,
                          ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar |
                              ImGuiWindowFlags_NoScrollWithMouse);
        if (auto shown = terminal::terminal_desk_view(frame, *m.process, std::max(ImGui::GetContentRegionAvail().y,
                                                                                  kMinTerminalScreenHeight),
                                                      *m.captured, *m.selection);
            !shown)
            actions.status = shown.error();
        if (resizing) draw_size_label(frame, m.process->cols, m.process->rows);
        ImGui::EndChild();
    } else {
        ImGui::Dummy(ImVec2(1, screen_height));
    }
    draw_terminal_line_input(frame, m, actions);
    ImGui::EndChild();
    // Named by its desk as well: several desks may each show their inspector.
    if (draw_inspector_close_tab(frame, "terminal-inspector-close" + std::to_string(m.desk.value()), {area.left, area.top}))
        actions.close = true;
    return actions;
}

}  // namespace vantoril::window::view
