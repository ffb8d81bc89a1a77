/*
 * Draws the add-agent button and its popup menu, the room lines that carry it, and the window for
 * launching a terminal. The draw functions start nothing themselves: each frame they fill a plain
 * actions struct, and the caller carries out what it says. Edits to text fields and checkboxes go
 * straight into the caller's form, while a chosen room or provider comes back as a position in the
 * model's lists. The add-agent button is measured by one function and drawn by another, and the
 * two must agree because the top bar reserves its place from the measured size.
 */
#include "shell/view/terminal_launch_dialog.h"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "ui/account_source.h"
#include "ui/frame.h"
#include "ui/menus.h"
#include "ui/palette.h"
#include "ui/text_field.h"
#include "ui/text_layout.h"
#include "ui/widgets.h"
#include "ui/panel.h"
#include "shell/view/workspace_dialogs.h"

namespace vantoril::window::view {
namespace {

using providers::ProviderCli;

// The provider entries start a structured conversation (its approvals,
// transcript and tools), not a terminal desk as a quick terminal entry would:
// a provider picked here starts what the campus's desk wheel and the new-tab
// window start for it, and its TUI stays one step away in the launch window
// behind "Terminal / provider TUI". One provider enum serves both, in
// catalogue order.
void draw_add_agent_menu(const AddAgentMenuModel& model, AddAgentMenuActions& actions) {
    // A string_view is not guaranteed to end in a null, which ImGui's labels need, hence the
    // temporary string here and for the provider names.
    if (ImGui::Button(std::string(kTerminalEntry).c_str())) {
        actions.open_launch_dialog = true;
        ImGui::CloseCurrentPopup();
    }
    ImGui::Separator();
    for (const ProviderCli cli : providers::all_provider_clis) {
        // `located` is indexed by the enum's numeric value, so its order has to follow
        // ProviderCli.
        const bool located = model.located[static_cast<std::size_t>(cli)];
        if (!located) ImGui::BeginDisabled();
        // The click is kept in a variable because the disabled scope has to be closed and the
        // hover read before it is acted on. A disabled button never reports a click, so
        // `structured` can only receive a located provider.
        const bool clicked = ImGui::Button(std::string(providers::display_name(cli)).c_str());
        if (!located) {
            ImGui::EndDisabled();
            // ImGui reports disabled items as not hovered unless this flag is given; without it
            // the hint would never appear on the entries that need it.
            if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
                ImGui::SetTooltip("Locate this CLI in Providers & installations");
        }
        if (clicked) {
            actions.structured = cli;
            ImGui::CloseCurrentPopup();
        }
    }
}

}  // namespace

namespace {

constexpr std::string_view kAddAgentRest = " agent";

// Cuts the text off the label's end, so the plus, which is painted separately, is dropped without
// counting its bytes. In UTF-8 the label has 9 bytes, 3 for the plus and 6 for " agent", so the
// cut starts at 9 - 6 = 3.
ui::Galley add_agent_rest(ui::Frame& frame) {
    return layout_line(frame, kAddAgentLabel.substr(kAddAgentLabel.size() - kAddAgentRest.size()), kAddAgentTextSize,
                       kAddAgentColor);
}

}  // namespace

// The fullwidth plus of the label has no glyph in the window's fonts; it is
// drawn as its two strokes, one em wide.
void paint_fullwidth_plus(ImDrawList& painter, ui::Rect em, ui::Color32 color) {
    // The arm is half a stroke: for a 12-point em it is 4.08, giving strokes about 8.2 long and
    // leaving a margin inside the em.
    const float arm = em.width() * 0.34f;
    const ui::Vec2 c = em.center();
    ui::stroke_line(painter, {c.x - arm, c.y}, {c.x + arm, c.y}, color, 1.4f);
    ui::stroke_line(painter, {c.x, c.y - arm}, {c.x, c.y + arm}, color, 1.4f);
}

// The same sums as in draw_add_agent_button, and both must change together. If the text measures
// 34 × 14, the button is 12 + 34 + 4 = 50 wide and max(14, 12) + 4 = 18 tall.
ui::Vec2 add_agent_button_size(ui::Frame& frame) {
    const ui::Galley rest = add_agent_rest(frame);
    return {kAddAgentTextSize + rest.size.x + 4.0f, std::max(rest.size.y, kAddAgentTextSize) + 4.0f};
}

// Senses the area first, since the colour depends on hovering, then paints the label over it and
// runs the popup anchored to the same rectangle. `actions` is written only when a menu entry is
// clicked, so the caller should pass in a fresh one.
bool draw_add_agent_button(ui::Frame& frame, std::string_view id, const AddAgentMenuModel& model,
                           AddAgentMenuActions& actions) {
    const ui::Galley rest = add_agent_rest(frame);
    const float em = kAddAgentTextSize;
    const float height = std::max(rest.size.y, em) + 4.0f;
    const std::string sense_id = std::string(id) + "-button";
    const Sensed sensed = sense_area(sense_id.c_str(), {em + rest.size.x + 4.0f, height});
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    const ui::Color32 color = sensed.hovered ? ui::WHITE : kAddAgentColor;
    const ui::Rect r = sensed.rect;
    // The plus's square is centred in the height: with an em of 12 and a height of 18 it spans 3
    // to 15 below the top. The 2-point inset is the left half of the 4 points of padding.
    paint_fullwidth_plus(painter, {r.left + 2.0f, r.top + (height - em) / 2, r.left + 2.0f + em, r.top + (height + em) / 2},
                         color);
    // The galley was laid out in the resting colour, so a copy has its sections recoloured; the
    // layout itself does not change.
    ui::Galley shown = rest;
    for (auto& section : shown.sections) section.color = color;
    ui::paint_galley(painter, {r.left + 2.0f + em, r.top + (height - rest.size.y) / 2}, shown, frame.fonts());
    return ui::run_menu_popup(frame, std::string(id) + "-menu", r, sensed.clicked,
                              [&] { draw_add_agent_menu(model, actions); });
}

CampusRoomsActions draw_campus_rooms(ui::Frame& frame, const CampusRoomsModel& model) {
    CampusRoomsActions actions;
    ImGui::Dummy(ImVec2(1, 6));
    for (std::size_t i = 0; i < model.rooms.size(); ++i) {
        // Every row uses the id "add-agent"; the pushed index keeps the rows' ImGui ids apart,
        // even for rooms of the same name.
        ImGui::PushID(static_cast<int>(i));
        const ui::Color32 name_color = i == model.selected_room ? ui::TEXT : ui::TEXT_MUTED;
        const ui::Galley name = layout_line(frame, model.rooms[i], 13.0f, name_color, 220.0f);
        const ImVec2 at = ImGui::GetCursorScreenPos();
        // Reserves the same width for every name, so the buttons line up in a column. This moves
        // ImGui's cursor, which is why the name is painted from the position saved before it.
        ImGui::Dummy(ImVec2(230.0f, std::max(name.size.y, 20.0f)));
        ui::paint_galley(*ImGui::GetWindowDrawList(), {at.x, at.y + 2.0f}, name, frame.fonts());
        ImGui::SameLine();
        // A fresh struct per row ties a choice to its room: `room` and `menu` are set together,
        // and both stay untouched when nothing was picked.
        AddAgentMenuActions menu;
        draw_add_agent_button(frame, "add-agent", model.menu, menu);
        if (menu.any()) {
            actions.room = i;
            actions.menu = menu;
        }
        ImGui::PopID();
    }
    return actions;
}

namespace {

// One entry per name, the one at `chosen` selected; a click stores its
// position. True when an entry was clicked.
bool draw_indexed_name_choices(std::size_t& chosen, const std::vector<std::string>& names) {
    bool clicked = false;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Names may repeat, and equal labels would otherwise share one ImGui id.
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::Selectable(names[i].c_str(), i == chosen)) {
            // Clicking the entry that is already selected also counts as a click and returns true.
            chosen = i;
            clicked = true;
        }
        ImGui::PopID();
    }
    return clicked;
}

// A button per located provider, enabled once its executable is found, then
// the way to the provider library.
void draw_provider_quick_picks(std::span<const LocatedProvider> located, LaunchDialogActions& actions) {
    for (std::size_t i = 0; i < located.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        if (draw_button(providers::display_name(located[i].cli), located[i].executable.has_value()))
            actions.quick_pick = i;
        ImGui::PopID();
        // Keeps the next button on this row, including the one after the loop. With no providers
        // it is not called, and that button starts its own line.
        ImGui::SameLine();
    }
    if (draw_button("Install / find CLIs")) actions.find_clis = true;
}

// Only raises flags; the window keeps no open state of its own and shows for as long as the caller
// draws it.
void draw_launch_buttons(LaunchDialogActions& actions) {
    if (draw_button("Launch")) actions.launch = true;
    ImGui::SameLine();
    if (draw_button("Cancel")) actions.cancel = true;
}

}  // namespace

// `model.form` must point to a form, as it is dereferenced without a check.
LaunchDialogActions draw_launch_agent_dialog(ui::Frame& frame, const LaunchDialogModel& model) {
    frame.begin_widgets();
    LaunchDialogActions actions;
    TerminalLaunchForm& form = *model.form;
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    // The pivot of 0.5 centres the window on the viewport's middle. The position is applied only
    // when the window appears, not on each later frame.
    ImGui::SetNextWindowPos(ImVec2(viewport->GetCenter().x, viewport->Pos.y + kDialogTop), ImGuiCond_Appearing,
                            ImVec2(0.5f, 0.0f));
    // Equal minimum and maximum widths fix the width, while the height stays free to follow the
    // content.
    ImGui::SetNextWindowSizeConstraints(ImVec2(kLaunchDialogWidth, 0.0f), ImVec2(kLaunchDialogWidth, 10000.0f));
    const std::string title(kLaunchDialogTitle);
    if (ImGui::Begin(title.c_str(), nullptr, kDialogFlags)) {
        draw_wrapped_label(kLaunchDialogIntro);
        draw_label("Display name");
        // Focus goes to the next widget submitted, so this must stand directly before the name
        // field, and only on the first frame, or it would keep pulling focus back.
        if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
        ui::draw_text_field("##launch-display-name", form.display_name);

        draw_provider_quick_picks(model.located, actions);

        draw_label("Executable (installed name or full path)");
        ui::draw_text_field("##launch-executable", form.executable);

        if (ImGui::CollapsingHeader("CLI arguments / model settings")) {
            draw_wrapped_label("One argument per line. Example: --model on one line, the provider's model ID on the next. No "
                        "shell quoting needed.");
            // Arguments that do not parse are left as they are in the form, and a message takes
            // the editor's place.
            if (auto args = parse_launch_arguments(form.arguments_json); !args) {
                draw_wrapped_label("Invalid saved arguments; choose a provider again.", ui::Color32::rgb(0xFF8080));
            } else {
                // The form holds JSON but the editor shows plain lines, so the text is rebuilt
                // from the form each frame.
                std::string lines = launch_arguments_lines(*args);
                const std::string before = lines;
                // Spare room for typing; a 40-character text gets a capacity of at least 296. The
                // size passed below is one more, for the terminating null that std::string keeps
                // past its capacity.
                lines.reserve(lines.size() + 256);
                ImGui::InputTextMultiline(
                    "##launch-arguments", lines.data(), lines.capacity() + 1,
                    ImVec2(-1.0f, ImGui::GetTextLineHeight() * 4 + ImGui::GetStyle().FramePadding.y * 2),
                    ImGuiInputTextFlags_CallbackResize,
                    [](ImGuiInputTextCallbackData* data) {
                        auto* text = static_cast<std::string*>(data->UserData);
                        // Sets the string's length to the edited text's, for shorter text as well
                        // as longer. Resizing may move the storage, so ImGui must be handed the
                        // new pointer.
                        text->resize(static_cast<std::size_t>(data->BufTextLen));
                        data->Buf = text->data();
                        return 0;
                    },
                    &lines);
                // Written back only after a real edit, so merely opening this section never
                // rewrites the stored arguments.
                if (lines != before) form.arguments_json = launch_arguments_from_lines(lines);
            }
        }

        // "Account": the existing login or a saved account of the recognised provider.
        (void)draw_provider_account_source(model.account_label, model.accounts, model.provider.has_value(),
                                           form.account);
        if (model.provider == ProviderCli::ClaudeCode)
            draw_wrapped_label("Each terminal keeps its own conversations and memory. Switching its login account keeps that "
                        "terminal's history.");

        // A position past the end of the list shows an empty group name instead of reading outside
        // it.
        const char* room_name = model.room < model.rooms.size() ? model.rooms[model.room].c_str() : "";
        if (ImGui::BeginCombo("Group", room_name)) {
            // A copy, because the model is read-only here; the new position reaches the caller
            // only through `actions.room`.
            std::size_t chosen = model.room;
            if (draw_indexed_name_choices(chosen, model.rooms)) actions.room = chosen;
            ImGui::EndCombo();
        }
        draw_wrapped_label("Folder: " + model.folder);

        draw_wrapping_checkbox("Save launch settings for next time", form.save_launch_settings);
        // The long label wraps beside its box.
        if (form.save_launch_settings) draw_wrapping_checkbox(kStartWithAppLabel, form.start_with_app);
        draw_wrapped_label("Saved arguments are plain local settings. Never put tokens or passwords here; session-only API keys "
                    "are configured in Provider library and are not saved.");
        // The clamp flag also covers numbers typed into the slider, which ImGui would otherwise
        // accept outside the range.
        ImGui::SliderInt("Agent terminals", &form.terminal_count, 1, kMaxLaunchTerminals, "%d",
                         ImGuiSliderFlags_AlwaysClamp);
        draw_wrapped_label("Each terminal starts a separate CLI process and may consume memory/API credits. Agents share this "
                    "folder; use separate worktrees for isolated edits.");

        draw_launch_buttons(actions);
    }
    // ImGui requires End after every Begin, even one that returned false, so this stays outside
    // the condition.
    ImGui::End();
    return actions;
}

}  // namespace vantoril::window::view
