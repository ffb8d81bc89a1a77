/*
 * Draws the sidebar from a SidebarModel and reports clicks and menu choices in the SidebarActions
 * it returns. draw_sidebar paints the background, opens the scrolling list and then draws the
 * account row below it, outside the scroll area. Inside the list, draw_team_sidebar walks the
 * model's lines in order, places each at a running y and hands it to the drawing function for its
 * kind. Most lines have a height fixed in the model; notes and the host's history are measured as
 * they are drawn, and that height moves the next line down. Rows sense their whole area as well as
 * the widgets in it, so the order in which areas are submitted decides which one gets the pointer.
 */
#include "shell/view/sidebar.h"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "ui/containers.h"
#include "ui/frame.h"
#include "ui/menus.h"
#include "ui/painters.h"
#include "ui/palette.h"
#include "ui/widgets.h"
#include "ui/panel.h"
#include "shell/view/workspace_menu.h"

namespace vantoril::window::view {
namespace {

// The layers are painted back to front: the base gradient, a band that fades out towards its lower
// edge, then the bar along the right edge.
void paint_frame(ImDrawList& painter, ui::Rect s) {
    ui::paint_four_corner_gradient_rect(painter, s, ui::SURFACE_1, ui::SURFACE_1, ui::Color32::rgb(0x050505),
                                        ui::Color32::rgb(0x050505));
    const ui::Color32 band{0x12, 0x1A, 0x1A, 0x1A};
    ui::paint_four_corner_gradient_rect(painter, {s.left, s.top, s.right, s.top + kSidebarTopBandHeight}, band, band,
                                        ui::TRANSPARENT, ui::TRANSPARENT);
    ui::paint_brand_gradient_bar(painter, {s.right - kSidebarEdgeBarWidth, s.top, s.right, s.bottom});
}

// The menu of the workspace row just drawn, opened with the secondary button.
std::optional<WorkspaceEntryChoice> workspace_entry_menu(ui::Frame& frame) {
    std::optional<ui::WorkspaceMenuChoice> choice;
    // ImGui ties this popup to the last submitted item, so the call has to come straight after the
    // row's sensed area.
    if (ImGui::BeginPopupContextItem("##workspace-entry-menu")) {
        ui::draw_workspace_entry_menu(frame, choice);
        ImGui::EndPopup();
    }
    // Covers both a closed menu and an open one in which nothing has been picked yet.
    if (!choice) return std::nullopt;
    return workspace_entry_choice(*choice);
}

// A selectable row drawn through draw_selectable_settings_row. The sidebar
// layout fixes each row's height beforehand, so the whole row is sensed first
// and takes the click; `entry_menu`, when given, receives the choice of the
// row's context menu, which belongs to that sensed area.
bool draw_row(ui::Frame& frame, const SidebarLine& line, float width,
              std::optional<WorkspaceEntryChoice>* entry_menu = nullptr) {
    // Sensing moves the cursor on, so the start is kept and the visible row is drawn back over the
    // same place.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::PushID(static_cast<int>(line.target));
    ImGui::PushID(static_cast<int>(line.id));
    Sensed s = sense_area("row", {width, line.height});
    ImGui::PopID();
    // At this point the ID stack holds the line's target but no longer its id. The line index that
    // draw_team_sidebar pushes is what keeps the menus of two workspace rows apart.
    if (entry_menu) *entry_menu = workspace_entry_menu(frame);
    ImGui::SetCursorScreenPos(at);
    ui::WidthScope area(width);
    const std::optional<std::string_view> detail =
        line.detail.empty() ? std::nullopt : std::optional<std::string_view>(line.detail);
    const ui::Response row = ui::draw_selectable_settings_row(frame, line.selected, line.accent, line.text, detail);
    area.end();
    ImGui::PopID();
    // The sensed area and the visible row overlap and either may get the pointer, so hover and
    // click are taken from both. The text goes through "%s" so that a percent sign in it is not
    // read as a format.
    if ((s.hovered || row.hovered) && !line.hover.empty()) ImGui::SetTooltip("%s", line.hover.c_str());
    return s.clicked || row.clicked;
}

// Kept apart because they lead to different actions: the row's click becomes actions.click, the
// marker's becomes actions.startup_toggle.
struct AgentRowClicks {
    bool row = false;
    bool startup = false;
};

// An agent's row: the robot, the status dot, the name over its second line
// and the startup marker, in a frame that the selection and the pointer tint.
// The marker and the name are placed first, so that the row's own area takes
// the pointer only where neither lies.
AgentRowClicks draw_agent_row(ui::Frame& frame, const SidebarLine& line, float width, const SidebarModel& model) {
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    // The slots are taken before anything is drawn and filled at the end: the frame's tint depends
    // on hover, which is known after all areas are sensed, yet it has to lie behind the text.
    ui::ShapeSlots slots(painter, 2);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const AgentRowPlaces p =
        agent_row_places({at.x, at.y, at.x + width, at.y + line.height}, line.status_dot, line.startup.has_value());
    AgentRowClicks clicks;
    bool hovered = false;
    ImGui::PushID(static_cast<int>(line.target));
    ImGui::PushID(static_cast<int>(line.id));
    if (line.startup) {
        ImGui::SetCursorScreenPos(ImVec2(p.startup.left, p.startup.top));
        const ui::Response startup = ui::draw_startup_toggle_icon(frame, *line.startup);
        clicks.startup = startup.clicked;
        hovered = hovered || startup.hovered;
    }
    // The name keeps the marker's room and the frame's inner margin free.
    ImGui::SetCursorScreenPos(ImVec2(p.text.left, p.text.top + 3.0f));
    const float reserve = (line.startup ? kAgentRowStartupReserve : 0.0f) + kAgentRowInnerX;
    const ui::Response name = ui::draw_elided_preview_text(frame, line.text, line.detail, line.selected, reserve);
    hovered = hovered || name.hovered;
    if (line.status_dot) {
        ImGui::SetCursorScreenPos(ImVec2(p.dot.left, p.dot.top));
        // The dot is painted from the same text as the second line, so the two cannot disagree.
        ui::paint_status_word_dot(frame, line.detail);
    }
    // Back to the row's corner, so that the last area spans the full row whatever was placed
    // inside it.
    ImGui::SetCursorScreenPos(at);
    const Sensed row = sense_area("agent-row", {width, line.height});
    ImGui::PopID();
    ImGui::PopID();
    hovered = hovered || row.hovered;
    // The marker's click is left out, so switching startup does not also select the agent.
    clicks.row = name.clicked || row.clicked;
    // Without a robot of its own the line's text stands in: text "Ada" with an empty robot passes
    // "Ada". A model without paint_robot leaves the sprite's place empty.
    if (model.paint_robot) model.paint_robot(painter, p.sprite, line.role, line.robot.empty() ? line.text : line.robot);
    ui::detail::fill_settings_row(slots, p.frame, line.selected, hovered, line.accent);
    slots.finish();
    return clicks;
}

// A session's row: the preview of its text over its second line, lit under
// the pointer, with its hover text.
bool draw_preview_row(ui::Frame& frame, const SidebarLine& line, float width) {
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    // As in draw_agent_row, the highlight's place is taken before the text and filled once hover
    // is known.
    ui::ShapeSlots slots(painter, 1);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::PushID(static_cast<int>(line.target));
    ImGui::PushID(static_cast<int>(line.id));
    ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + 2.0f));
    const ui::Response preview = ui::draw_elided_preview_text(frame, line.text, line.detail, false, 0.0f);
    ImGui::SetCursorScreenPos(at);
    // Submitted after the preview text, so it takes the pointer in the part of the row that the
    // text leaves free.
    const Sensed row = sense_area("preview-row", {width, line.height});
    ImGui::PopID();
    ImGui::PopID();
    const bool hovered = preview.hovered || row.hovered;
    if (hovered) {
        slots.fill(1, [&](ImDrawList& p) {
            // Reaches 4 px into the margin on both sides: a row at x 10 with width 200 is lit from
            // 6 to 214. This relies on the wider clip rectangle that draw_sidebar sets.
            p.AddRectFilled(ImVec2(at.x - 4.0f, at.y), ImVec2(at.x + width + 4.0f, at.y + line.height),
                            col(ui::SURFACE_HOVER), 3.0f);
        });
        if (!line.hover.empty()) ImGui::SetTooltip("%s", line.hover.c_str());
    }
    slots.finish();
    return preview.clicked || row.clicked;
}

// The sensed area has to stay the last item submitted here, because draw_team_sidebar asks ImGui
// about that item to detect the secondary button.
bool draw_room(ui::Frame& frame, const SidebarLine& line, float width) {
    // Id and room together name the row, so rooms that share an id stay distinct.
    ImGui::PushID(static_cast<int>(line.id));
    ImGui::PushID(static_cast<int>(line.room.value()));
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + kSidebarRoomIndent);
    // The indent is taken off the width again, so the room's right edge lines up with that of the
    // other rows.
    Sensed s = sense_area("room", {width - kSidebarRoomIndent, line.height});
    ImGui::PopID();
    ImGui::PopID();
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    const ui::Rect& r = s.rect;
    // Selection wins over hover. The bar at the left is inset by 4 px above and below, which makes
    // it 20 px tall in a 28 px row.
    if (line.selected) {
        painter.AddRectFilled(im({r.left, r.top}), im({r.right, r.bottom}), col(ui::at_percent(line.accent, 18)), 3.0f);
        painter.AddRectFilled(im({r.left, r.top + 4}), im({r.left + 2, r.bottom - 4}), col(line.accent));
    } else if (s.hovered) {
        painter.AddRectFilled(im({r.left, r.top}), im({r.right, r.bottom}), col(ui::SURFACE_HOVER), 3.0f);
    }
    // The text starts 10 px in and may be 20 px narrower than the row, leaving 10 px free on each
    // side: a 180 px row gives it 160 px.
    ui::Galley name = layout_line(frame, line.text, line.text_size,
                                  line.selected || s.hovered ? ui::TEXT : ui::TEXT_MUTED, r.width() - 20.0f);
    ui::paint_galley(painter, {r.left + 10.0f, r.center().y - name.size.y * 0.5f}, name, frame.fonts());
    return s.clicked;
}

// A label with a target is clicked like a row and lights up under the pointer.
bool draw_line_label(ui::Frame& frame, const SidebarLine& line, float width) {
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    ImVec2 at = ImGui::GetCursorScreenPos();
    bool clicked = false;
    // Without a target the label is plain text: it takes up the same space through a dummy but
    // reacts to neither pointer nor click.
    if (line.target != SidebarTarget::None) {
        ImGui::PushID(static_cast<int>(line.target));
        ImGui::PushID(static_cast<int>(line.id));
        Sensed s = sense_area("label", {width, line.height});
        ImGui::PopID();
        ImGui::PopID();
        if (s.hovered) {
            painter.AddRectFilled(ImVec2(s.rect.left - 4.0f, s.rect.top), ImVec2(s.rect.right + 4.0f, s.rect.bottom),
                                  col(ui::SURFACE_HOVER), 3.0f);
            if (!line.hover.empty()) ImGui::SetTooltip("%s", line.hover.c_str());
        }
        clicked = s.clicked;
    } else {
        ImGui::Dummy(ImVec2(width, line.height));
    }
    ui::Galley detail = layout_line(frame, line.detail, 11.0f, ui::TEXT_MUTED);
    const float detail_width = line.detail.empty() ? 0.0f : detail.size.x + 8.0f;
    ui::Galley text = layout_line(frame, line.text, line.text_size, ui::TEXT, std::max(width - detail_width, 1.0f));
    const float centre = at.y + line.height * 0.5f;
    painter.AddCircleFilled(ImVec2(at.x + 3.0f, centre), 2.5f, col(line.accent));
    ui::paint_galley(painter, {at.x + 12.0f, centre - text.size.y * 0.5f}, text, frame.fonts());
    if (!line.detail.empty())
        ui::paint_galley(painter, {at.x + width - detail.size.x, centre - detail.size.y * 0.5f}, detail, frame.fonts());
    return clicked;
}

// A saved terminal: its name opens the launch window filled from it; the
// switch and "×" at the line's end change or forget it.
void draw_saved_terminal(ui::Frame& frame, const SidebarLine& line, float width, SidebarActions& actions) {
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ui::Rect whole{at.x, at.y, at.x + width, at.y + line.height};
    const SavedTerminalControls controls = saved_terminal_controls(whole);
    // Stands for a click on the name. The switch and the cross report through fields of their own,
    // which carry just the terminal's id.
    const SidebarClick self{line.target, line.id, line.room};
    ImGui::PushID("saved-terminal");
    ImGui::PushID(static_cast<int>(line.id));
    // The name's area ends one gap before the switch, so the controls keep their own clicks. The
    // lower bound of 1 keeps the width positive when the row is too narrow for both.
    const Sensed name = sense_area("name", {std::max(controls.startup.left - kSavedTerminalControlGap - whole.left, 1.0f),
                                            line.height});
    if (name.hovered) {
        painter.AddRectFilled(ImVec2(name.rect.left - 4.0f, name.rect.top), ImVec2(name.rect.right, name.rect.bottom),
                              col(ui::SURFACE_HOVER), 3.0f);
        ImGui::SetTooltip("%s", std::string(kSavedTerminalHover).c_str());
    }
    if (name.clicked) actions.click = self;
    // The text starts 12 px in, after the dot, so that much is taken off: a 150 px area leaves 138
    // px for the name.
    ui::Galley text = layout_line(frame, line.text, line.text_size, ui::TEXT, std::max(name.rect.width() - 12.0f, 1.0f));
    const float centre = whole.center().y;
    painter.AddCircleFilled(ImVec2(at.x + 3.0f, centre), 2.5f, col(line.accent));
    ui::paint_galley(painter, {at.x + 12.0f, centre - text.size.y * 0.5f}, text, frame.fonts());

    ImGui::SetCursorScreenPos(ImVec2(controls.startup.left, controls.startup.top));
    const ui::Response startup = ui::draw_startup_toggle_icon(frame, line.startup.value_or(false));
    if (startup.hovered)
        ImGui::SetTooltip("%s", std::string(line.startup.value_or(false) ? kSavedTerminalStartsHover
                                                                         : kSavedTerminalStartHover).c_str());
    // Reports the id and no new value. The line itself is not changed, so the switch shows its new
    // state once the caller passes a model that has it.
    if (startup.clicked) actions.saved_terminal_startup = line.id;

    ImGui::SetCursorScreenPos(ImVec2(controls.forget.left, controls.forget.top));
    const Sensed forget = sense_area("forget", {kSavedTerminalControlSize, kSavedTerminalControlSize});
    // The cross is drawn after its area is sensed, so its colour follows the pointer within the
    // same frame.
    const ui::Color32 cross = forget.hovered ? ui::ERROR_ROSE : ui::TEXT_MUTED;
    const ui::Vec2 c = forget.rect.center();
    ui::stroke_line(painter, {c.x - 4.0f, c.y - 4.0f}, {c.x + 4.0f, c.y + 4.0f}, cross, 1.4f);
    ui::stroke_line(painter, {c.x + 4.0f, c.y - 4.0f}, {c.x - 4.0f, c.y + 4.0f}, cross, 1.4f);
    if (forget.hovered) ImGui::SetTooltip("%s", std::string(kForgetSavedTerminalHover).c_str());
    if (forget.clicked) actions.saved_terminal_forget = line.id;
    ImGui::PopID();
    ImGui::PopID();
}

// Returns the height of the wrapped text, which the caller uses in place of line.height. The text
// is drawn in the line's accent colour.
float draw_note(ui::Frame& frame, const SidebarLine& line, float width) {
    ui::Galley text = layout_wrapped(frame, line.text, line.text_size, line.accent, width);
    ui::paint_galley(*ImGui::GetWindowDrawList(), {ImGui::GetCursorScreenPos().x, ImGui::GetCursorScreenPos().y}, text,
                     frame.fonts());
    // Painting alone does not move the cursor or extend the scroll area; the dummy claims the
    // space that the text covers.
    ImGui::Dummy(ImVec2(width, text.size.y));
    return text.size.y;
}


// "+" at the cursor, hover text "Create workspace"; true when clicked.
bool draw_create_workspace_button(ui::Frame& frame) {
    const Sensed button = sense_area("create-workspace", {kWorkspaceMenuButtonWidth, kWorkspaceMenuButtonHeight});
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    if (button.hovered)
        painter.AddRectFilled(ImVec2(button.rect.left, button.rect.top), ImVec2(button.rect.right, button.rect.bottom),
                              col(ui::SURFACE_HOVER), 4.0f);
    // Centred by its measured size: a 10 px wide plus in a 24 px wide button would start 7 px in.
    ui::Galley plus = layout_line(frame, "+", 15.0f, button.hovered ? ui::WHITE : ui::TEXT_MUTED);
    const ui::Vec2 c = button.rect.center();
    ui::paint_galley(painter, {c.x - plus.size.x * 0.5f, c.y - plus.size.y * 0.5f}, plus, frame.fonts());
    if (button.hovered) ImGui::SetTooltip("%s", std::string(kCreateWorkspaceRow).c_str());
    return button.clicked;
}

// The "Workspaces" section's title with "+" (create) and the workspace menu's
// "⋯" at its end; the workspace rows follow it as the list's own lines.
std::optional<WorkspaceMenuItem> draw_workspaces_section(ui::Frame& frame, const SidebarLine& title, float y,
                                                         float width, bool has_workspace, SidebarActions& actions) {
    ui::draw_subsection_title(frame, title.text);
    // The title has moved the cursor down, so it is set back to the title's y. The two buttons
    // fill the right end of the line: with a width of 200 and buttons of 24, "+" starts at 152 and
    // the menu at 176, both counted from the margin.
    ImGui::SetCursorPos(ImVec2(kSidebarMarginX + width - 2 * kWorkspaceMenuButtonWidth, y));
    // No line of the list is meant, so the click carries id 0 and no group. It is stored here
    // directly, while the menu's choice is returned.
    if (draw_create_workspace_button(frame)) actions.click = SidebarClick{SidebarTarget::CreateWorkspace, 0, storage::kNoGroup};
    ImGui::SetCursorPos(ImVec2(kSidebarMarginX + width - kWorkspaceMenuButtonWidth, y));
    return draw_workspace_menu_button(frame, "sidebar", has_workspace);
}

// The lists of the sidebar, line by line, inside its scroll area.
void draw_team_sidebar(ui::Frame& frame, const SidebarModel& model, float width, SidebarActions& actions) {
    // The top of the next line in the list's own coordinates. Each line is placed from it, so
    // where the previous one left the cursor does not matter.
    float y = 0.0f;
    for (std::size_t i = 0; i < model.lines.size(); ++i) {
        const SidebarLine& line = model.lines[i];
        ImGui::SetCursorPos(ImVec2(kSidebarMarginX, y));
        // The heading is recognised by its text, so the model has to use kHistoryHeading itself
        // for the callback to be drawn above it.
        if (model.history_or_changes && line.kind == SidebarLineKind::Heading && line.text == kHistoryHeading) {
            ImGui::PushID("history-or-changes");
            const bool changes = model.history_or_changes(frame);
            ImGui::PopID();
            // The callback's height is not known beforehand, so the next position is read from the
            // cursor it leaves.
            y = ImGui::GetCursorPosY() + kSidebarLineGap;
            // True means the history's lines are left out, up to the next Space. With the heading
            // at 3, rows at 4 to 6 and a Space at 7, i stops at 6 and the loop goes on with 7. If
            // no Space follows, the rest of the list is skipped. Leaving here is balanced, as this
            // line's index has not been pushed yet.
            if (changes) {
                while (i + 1 < model.lines.size() && model.lines[i + 1].kind != SidebarLineKind::Space) ++i;
                continue;
            }
            ImGui::SetCursorPos(ImVec2(kSidebarMarginX, y));
        }
        // The index keeps two lines with the same target and id from sharing an ImGui ID.
        ImGui::PushID(static_cast<int>(i));
        // The model's height holds unless a case below measures its own.
        float height = line.height;
        switch (line.kind) {
        case SidebarLineKind::Space:
            ImGui::Dummy(ImVec2(width, line.height));
            break;
        case SidebarLineKind::Heading:
            ui::draw_subsection_title(frame, line.text);
            break;
        case SidebarLineKind::WorkspacesHeading:
            if (auto item = draw_workspaces_section(frame, line, y, width, model.has_workspace, actions))
                actions.menu_item = item;
            break;
        case SidebarLineKind::Row:
        {
            std::optional<WorkspaceEntryChoice> choice;
            // The menu is asked for on workspace rows alone; other rows pass null and get none.
            if (draw_row(frame, line, width, line.target == SidebarTarget::Workspace ? &choice : nullptr))
                actions.click = SidebarClick{line.target, line.id, line.room};
            // A menu choice is reported separately from a click on the row, together with the
            // workspace it belongs to.
            if (choice) actions.entry_choice = {{storage::WorkspaceId{line.id}, *choice}};
            break;
        }
        case SidebarLineKind::Room:
            if (draw_room(frame, line, width)) actions.click = SidebarClick{line.target, line.id, line.room};
            // Refers to the last item submitted, which is the area sensed in draw_room. No other
            // item may come between the two calls.
            if (ImGui::IsItemClicked(ImGuiMouseButton_Right))
                actions.room_window = SidebarClick{line.target, line.id, line.room};
            break;
        case SidebarLineKind::Label:
            // The presence of startup marks a saved terminal, not its value: a switch that is off
            // still leads here. That function fills actions itself, while a plain label returns
            // its click.
            if (line.startup) draw_saved_terminal(frame, line, width, actions);
            else if (draw_line_label(frame, line, width)) actions.click = SidebarClick{line.target, line.id, line.room};
            break;
        case SidebarLineKind::Note:
            height = draw_note(frame, line, width);
            break;
        case SidebarLineKind::HostHistory: {
            const float top = ImGui::GetCursorPosY();
            // The group holds the callback's left edge in place over several lines and moves the
            // cursor below all of them, so the difference from top gives the height used.
            ImGui::BeginGroup();
            if (model.host_history) model.host_history(frame, width);
            ImGui::EndGroup();
            height = std::max(ImGui::GetCursorPosY() - top, 0.0f);
            break;
        }
        case SidebarLineKind::Preview:
            if (draw_preview_row(frame, line, width)) actions.click = SidebarClick{line.target, line.id, line.room};
            break;
        case SidebarLineKind::Agent: {
            const AgentRowClicks clicks = draw_agent_row(frame, line, width, model);
            if (clicks.row) actions.click = SidebarClick{line.target, line.id, line.room};
            if (clicks.startup) actions.startup_toggle = SidebarClick{line.target, line.id, line.room};
            break;
        }
        }
        ImGui::PopID();
        // A Space adds its own height and no gap: a row of 30 followed by a Space of 12 moves y by
        // 30, one gap and 12.
        y += height + (line.kind == SidebarLineKind::Space ? 0.0f : kSidebarLineGap);
    }
}

}  // namespace

WorkspaceEntryChoice workspace_entry_choice(ui::WorkspaceMenuChoice choice) {
    switch (choice) {
        case ui::WorkspaceMenuChoice::WorkspaceSettings: return WorkspaceEntryChoice::WorkspaceSettings;
        case ui::WorkspaceMenuChoice::ProjectFolder: return WorkspaceEntryChoice::ProjectFolder;
        case ui::WorkspaceMenuChoice::Delete: return WorkspaceEntryChoice::Delete;
    }
    // Reached for a value outside the enumerators above. It falls back to opening the settings, so
    // that an unexpected value does not turn into a deletion.
    return WorkspaceEntryChoice::WorkspaceSettings;
}

// The actions start out empty on each call, so a click is reported in the frame in which it
// happens and has to be handled then.
SidebarActions draw_sidebar(ui::Frame& frame, ui::Rect sidebar, const SidebarModel& model) {
    frame.begin_widgets();
    SidebarActions actions;
    // Has to live until the end of the function, because the account row is drawn in this panel
    // after the list has ended.
    PanelWindow panel("##sidebar", sidebar);
    paint_frame(*ImGui::GetWindowDrawList(), sidebar);
    const SidebarFrame f = sidebar_frame(sidebar);
    const float width = f.list.width();

    // The list spans the sidebar's width, so that rows can paint into the margins.
    ImGui::SetCursorScreenPos(ImVec2(sidebar.left, f.list.top));
    // Lines are placed one by one, so item spacing plays no part; the list's
    // padding is read when it begins, and menus opened in it keep the style.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(kSidebarMarginX, 0.0f));
    // The height is kept at 1 or more because ImGui reads a child size of zero or below as a
    // request to fill the remaining space.
    ImGui::BeginChild("##sidebar-list", ImVec2(sidebar.width(), std::max(f.list.height(), 1.0f)), false,
                      ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_AlwaysUseWindowPadding);
    ImGui::PopStyleVar();
    // Rows paint up to the sidebar's edges; the child clips half its padding.
    ImGui::PushClipRect(ImVec2(sidebar.left, f.list.top), ImVec2(sidebar.right - kSidebarEdgeBarWidth, f.list.bottom),
                        false);
    // The clip rectangle ends where the edge bar begins, so highlights that reach past a row do
    // not paint over the bar.
    draw_team_sidebar(frame, model, width, actions);
    ImGui::PopClipRect();
    ImGui::EndChild();

    // The account row: a separator, then one row.
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    // The rule lies between the list and the row: with the account area at 700 it covers 703 to
    // 704 and the row starts at 706. It goes to the panel's draw list, fetched after the child has
    // ended, since a child window has its own.
    const float rule = f.account.top + 3.0f;
    painter.AddRectFilled(ImVec2(f.account.left, rule), ImVec2(f.account.right, rule + 1.0f), col(ui::LINE));
    // Built as an ordinary line so that draw_row can draw it like the rows in the list.
    SidebarLine account{.kind = SidebarLineKind::Row,
                        .text = std::string(model.signed_in ? kSignedInRow : kSignInRow),
                        .accent = ui::ACCENT_CYAN,
                        .height = kSidebarRowHeight};
    ImGui::SetCursorScreenPos(ImVec2(f.account.left, f.account.top + 6.0f));
    ImGui::PushClipRect(ImVec2(sidebar.left, f.account.top), ImVec2(sidebar.right - kSidebarEdgeBarWidth, sidebar.bottom),
                        false);
    ImGui::PushID("account");
    // The click goes to its own field and not to actions.click, because this line names no target.
    actions.account_row = draw_row(frame, account, width);
    ImGui::PopID();
    ImGui::PopClipRect();
    return actions;
}

}  // namespace vantoril::window::view
