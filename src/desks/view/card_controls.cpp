/*
 * Builds drop-down pickers, a close tab and a resize grip from ImGui calls that run again each
 * frame. The provider controls hand a caption, the current text and a row-drawing callback to
 * card_picker, which opens the popup, styles it and runs the callback inside it. A click comes
 * back through a captured reference, so the caller learns of it in the same frame. Two row
 * builders set these pickers side by side or stacked. Fonts, colours, style variables and wrap
 * positions live on ImGui's stacks, so every push here needs its pop before the window ends.
 */
#include "desks/view/card_controls.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>

#include "ui/fonts.h"
#include "ui/frame.h"
#include "ui/palette.h"
#include "ui/widgets.h"
#include "desks/permission_modes.h"
#include "ui/panel.h"

namespace vantoril::window::view {
namespace {

// The main window's size without its menu or status bars, so limits derived from it do not depend
// on the card or popup being drawn.
ImVec2 main_content_size() {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    return viewport->WorkSize;
}

// A selectable row of a picker list, at least 38 tall, with its hover text.
bool picker_row(const std::string& label, bool selected, std::string_view hover, float width) {
    // The label is also ImGui's ID: text after "##" is not shown but still tells apart rows that
    // read the same. With no flags set, a click on a row also closes the popup around it.
    const bool clicked = ImGui::Selectable(label.c_str(), selected, 0, ImVec2(width, kPickerRowHeight));
    // Passing the text through "%s" prints a percent sign in it as it is, instead of reading it as
    // a format.
    if (!hover.empty() && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(hover).c_str());
    return clicked;
}

// An animation's duration, or none while the style's animation time is 0.
float motion(const ui::Frame& frame, float seconds) { return frame.animation_time() > 0.0f ? seconds : 0.0f; }

// Kept at 1 or more because ImGui takes a row width of 0 as a request for automatic sizing.
float list_width_now() { return std::max(ImGui::GetContentRegionAvail().x, 1.0f); }

}  // namespace

// Pushes exactly one font on either path, so every call is matched by one PopFont even when the
// frame has no such font.
void push_font(ui::Frame& frame, float size) {
    ImFont* font = frame.fonts().font(ui::FontFamily::Proportional, size);
    ImGui::PushFont(font ? font : ImGui::GetFont());
}

CardPanelStyle::CardPanelStyle(ui::Frame& frame) {
    // The font comes first: the padding below is worked out from the current font size.
    push_font(frame, kCardStyleFontSize);
    font_ = true;
    const float min_height = card_interactive_height(main_content_size().x);
    // A frame is as tall as the font plus twice this padding. For a height of 38 and a font of 14
    // it is (38 - 14) / 2 = 12, and 14 + 24 = 38. For a height of 24 the result of 5 is raised to
    // 7, and the frame ends up 28 tall.
    const float pad_y = std::max(7.0f, (min_height - ImGui::GetFontSize()) * 0.5f);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(10.0f, 6.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(10.0f, pad_y));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 7.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_PopupRounding, 9.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_PopupBorderSize, 1.0f);
    // Picker rows are taller than their text, so the text is centred vertically; ImGui's default
    // would put it at the top.
    ImGui::PushStyleVar(ImGuiStyleVar_SelectableTextAlign, ImVec2(0.0f, 0.5f));
    // Must equal the number of style variables pushed above, or the destructor leaves ImGui's
    // stack uneven.
    vars_ = 7;
    // Combo boxes and buttons share the same three fills. The Header colours paint the picker
    // rows, so a selected row shows the active fill.
    const std::pair<ImGuiCol, ui::Color32> colors[] = {
        {ImGuiCol_Text, kCardStyleText},
        {ImGuiCol_TextDisabled, kCardStyleCaption},
        {ImGuiCol_Border, kCardStyleBorder},
        {ImGuiCol_FrameBg, kCardStyleFill},
        {ImGuiCol_FrameBgHovered, kCardStyleHoverFill},
        {ImGuiCol_FrameBgActive, kCardStyleActiveFill},
        {ImGuiCol_Button, kCardStyleFill},
        {ImGuiCol_ButtonHovered, kCardStyleHoverFill},
        {ImGuiCol_ButtonActive, kCardStyleActiveFill},
        {ImGuiCol_Header, kCardStyleActiveFill},
        {ImGuiCol_HeaderHovered, kCardStyleHoverFill},
        {ImGuiCol_HeaderActive, kCardStyleActiveFill},
        {ImGuiCol_PopupBg, kCardStyleWindowFill},
        {ImGuiCol_TextSelectedBg, kCardStyleSelection},
    };
    for (const auto& [which, value] : colors) ImGui::PushStyleColor(which, colour(value));
    // Counted from the table, so a colour added there is popped as well.
    colors_ = static_cast<int>(std::size(colors));
}

// Colours, variables and fonts have separate stacks, so only the counts matter here. The object
// has to go before the window it was made in ends, and after anything pushed later has been
// popped.
CardPanelStyle::~CardPanelStyle() {
    ImGui::PopStyleColor(colors_);
    ImGui::PopStyleVar(vars_);
    if (font_) ImGui::PopFont();
}

namespace {
// One flag for all pickers: PickerCaptionsHidden writes it and draw_card_caption reads it at each
// call.
bool captions_hidden = false;
}  // namespace

// Nested guards can only add hiding: inside a hiding guard, an inner one made with false still
// gives true || false. The old value is saved first and restored by the destructor, which relies
// on guards ending in the reverse order of their making.
PickerCaptionsHidden::PickerCaptionsHidden(bool hide) : was_(captions_hidden) { captions_hidden = was_ || hide; }
PickerCaptionsHidden::~PickerCaptionsHidden() { captions_hidden = was_; }

// The border style is pushed around this one box, so frames drawn before and after keep their own.
bool framed_checkbox(const char* label, bool* value) {
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
    ImGui::PushStyleColor(ImGuiCol_Border, colour(kFramedCheckboxBorder));
    const bool changed = ImGui::Checkbox(label, value);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
    return changed;
}

void draw_card_caption(ui::Frame& frame, std::string_view text) {
    // Returns before anything is pushed, so the stacks stay even and the caption takes no height.
    if (captions_hidden) return;
    push_font(frame, kCardStyleCaptionSize);
    ImGui::PushStyleColor(ImGuiCol_Text, colour(kCardStyleCaption));
    // A position of 0 wraps at the right edge of the window's content, not at the picker's width.
    ImGui::PushTextWrapPos(0.0f);
    draw_label(text);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

// Leaves a wrap position pushed, so the caller owes one PopTextWrapPos after the rows, as
// card_picker does. The position is counted from the cursor, so call this before drawing the first
// row.
void prepare_picker_list(float picker_width) {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + picker_list_width(picker_width));
}

namespace {

// An open amount of 0 is the closed shape and 1 the open one, with the animation passing through
// the values between. A fully transparent colour also gets a line thickness of 0.
void paint_picker_chevron(ImDrawList& painter, ui::Rect icon, ui::Color32 foreground, float open_amount) {
    const auto points = picker_chevron_points(icon, open_amount);
    const ImVec2 line[3] = {im(points[0]), im(points[1]), im(points[2])};
    painter.AddPolyline(line, 3, col(foreground), 0, foreground.a == 0 ? 0.0f : 1.5f);
}

// The callback runs inside this call, and only while the popup is open, so it may capture the
// caller's locals by reference. The pushed ID keeps pickers apart, since they all use the label
// "##card-picker".
CardPickerResponse card_picker(ui::Frame& frame, std::string_view id, std::string_view caption,
                               std::string_view current, const std::function<void(float)>& list, bool enabled,
                               std::string_view extra_hover, float min_list_width, float available = -1.0f) {
    CardPickerResponse response;
    ImGui::PushID(std::string(id).c_str());
    ImGui::BeginDisabled(!enabled);
    draw_card_caption(frame, caption);
    // A negative width stands for none given; 0 is passed on as a real width.
    const float width = card_picker_width(available >= 0.0f ? available : ImGui::GetContentRegionAvail().x);
    const float max_list = card_picker_list_height(main_content_size().y);
    push_font(frame, kCardStyleFontSize);
    // Read before the combo is drawn, because drawing it moves the cursor. The rect covers the box
    // and leaves out the caption.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float height = ImGui::GetFrameHeight();
    response.rect = {at.x, at.y, at.x + width, at.y + height};
    // Fetched before BeginCombo, which makes the popup the current window when it opens. Asked for
    // later, the draw list would be the popup's and the chevron would land in it.
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    ImGui::SetNextItemWidth(width);
    // Applies to the next window begun, the combo's popup. A box of 120 with a minimum of 200 gets
    // a list at least 200 wide, and a list taller than max_list scrolls.
    ImGui::SetNextWindowSizeConstraints(ImVec2(std::max(width, min_list_width), 0.0f), ImVec2(FLT_MAX, max_list));
    const std::string preview(current);
    response.open = ImGui::BeginCombo("##card-picker", preview.c_str(), ImGuiComboFlags_NoArrowButton);
    // The hover flag stays false while the list is open, so no hover text covers the rows.
    // AllowWhenDisabled lets a disabled picker still show its text.
    if (!response.open) response.hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
    const std::string chevron_id = std::string(id) + "-chevron";
    const float open_amount = ui::animate_value(frame, chevron_id, response.open ? 1.0f : 0.0f, motion(frame, 0.14f));
    // A 16-wide box centred half the picker's height from its right edge: with a right edge of 200
    // and a height of 38 it runs from 173 to 189.
    const ui::Rect icon{response.rect.right - height * 0.5f - 8.0f, response.rect.top,
                        response.rect.right - height * 0.5f + 8.0f, response.rect.bottom};
    paint_picker_chevron(painter, icon, enabled ? kCardStyleText : kCardStyleCaption, open_amount);
    if (response.open) {
        {
            // The inner scope drops the style before EndCombo, while the popup is still the
            // current window.
            CardPanelStyle style(frame);
            prepare_picker_list(width);
            list(width);
            ImGui::PopTextWrapPos();
        }
        // EndCombo is owed only when BeginCombo returned true, while the font, disabled and ID
        // pops below run on both paths.
        ImGui::EndCombo();
    }
    ImGui::PopFont();
    if (response.hovered) {
        std::string hover = card_picker_hover(caption, current);
        if (!extra_hover.empty()) hover += "\n" + std::string(extra_hover);
        ImGui::SetTooltip("%s", hover.c_str());
    }
    ImGui::EndDisabled();
    ImGui::PopID();
    return response;
}

}  // namespace

CardPickerResponse draw_card_picker(ui::Frame& frame, std::string_view id, std::string_view caption,
                                    std::string_view current, const std::function<void(float)>& list, bool enabled,
                                    float available) {
    // Passes no extra hover text and no list minimum, so the list is at least as wide as the box.
    return card_picker(frame, id, caption, current, list, enabled, {}, 0.0f, available);
}

namespace {

// Above the panels and the page, but under the windows a person opened over
// them (a titled window such as "Voice dictation", a menu, a hover text).
void bring_above_panels(ImGuiWindow* tab) {
    // Stops at the rearmost window that must stay above the tab. The tab itself, windows not
    // active in the last frame and child windows are passed over, as are untitled windows that are
    // neither popup nor tooltip.
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {  // back to front
        if (w == tab || !w->WasActive || (w->Flags & ImGuiWindowFlags_ChildWindow)) continue;
        if ((w->Flags & (ImGuiWindowFlags_Popup | ImGuiWindowFlags_Tooltip)) || !(w->Flags & ImGuiWindowFlags_NoTitleBar)) {
            ImGui::BringWindowToDisplayBehind(tab, w);
            // Leave the loop here: the call above reorders the very list being walked.
            return;
        }
    }
    ImGui::BringWindowToDisplayFront(tab);
}

}  // namespace

bool draw_inspector_close_tab(ui::Frame& frame, std::string_view id, ui::Vec2 panel) {
    const ui::Rect r = close_tab_rect(panel);
    const std::string window_id = "##" + std::string(id);
    PanelWindow area(window_id.c_str(), r, ImVec2(0, 0), 0, PanelLayer::AbovePanels);
    // Repeated each frame, since ImGui raises other windows when they are clicked.
    bring_above_panels(ImGui::GetCurrentWindow());
    ImGui::SetCursorScreenPos(ImVec2(r.left, r.top));
    // The invisible button takes the pointer and everything visible is painted by hand afterwards,
    // so the colours can follow this frame's hover.
    const bool clicked = ImGui::InvisibleButton("##close-tab", ImVec2(r.width(), r.height()));
    const bool hovered = ImGui::IsItemHovered();
    const float t = ui::animate_value(frame, std::string(id) + "-hover", hovered ? 1.0f : 0.0f, motion(frame, 0.16f));
    // The factor f is the share of b reached at full hover, scaled by the animation. The outline's
    // 0.55 gives 0.275 halfway through, and at t = 0 the colour is a.
    auto mix = [t](std::uint32_t a, std::uint32_t b, float f) {
        return ui::lerp_color_unmultiplied(ui::Color32::rgb(a), ui::Color32::rgb(b), f * t);
    };
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    const ui::Color32 top = mix(0x17191E, 0x1F1F22, 1.0f), bottom = mix(0x0D0E11, 0x2D2D31, 1.0f);
    ui::paint_four_corner_gradient_rect(painter, r, top, top, bottom, bottom);
    // Moving the outline in by half a point keeps the 1-wide line inside the rect. Only the left
    // corners are rounded; the right ones stay square.
    painter.AddRect(ImVec2(r.left + 0.5f, r.top + 0.5f), ImVec2(r.right - 0.5f, r.bottom - 0.5f),
                    col(mix(0x343438, 0xF4F4F5, 0.55f)), 10.0f,
                    ImDrawFlags_RoundCornersTopLeft | ImDrawFlags_RoundCornersBottomLeft, 1.0f);
    // The edge line starts and stops 10 points short of the ends, which keeps it clear of the
    // corners' radius of 10.
    painter.AddRectFilled(ImVec2(r.left + 1.0f, r.top + 10.0f), ImVec2(r.left + 2.0f, r.bottom - 10.0f),
                          col(mix(0x202024, 0xB7B7C1, 0.45f)));
    const ui::Vec2 c = r.center();
    const ui::Rect inner{c.x + 1.0f - 11.0f, c.y - 18.0f, c.x + 1.0f + 11.0f, c.y + 18.0f};
    painter.AddRectFilled(im({inner.left, inner.top}), im({inner.right, inner.bottom}), col(mix(0x050505, 0x1B1B1E, 1.0f)),
                          9.0f);
    ui::stroke_rect_inside(painter, inner, 9.0f, mix(0x202024, 0x343438, 1.0f), 1.0f);
    // The arrow slides up to 1.5 points to the right as the hover animation completes.
    const float x = inner.center().x + 1.5f * t;
    const ui::Color32 icon = mix(0xB7B7C1, 0xF4F4F5, 1.0f);
    const ImVec2 points[3] = {ImVec2(x - 5.5f, c.y - 9.0f), ImVec2(x + 5.5f, c.y), ImVec2(x - 5.5f, c.y + 9.0f)};
    painter.AddLine(points[0], points[1], col(icon), 2.0f);
    painter.AddLine(points[1], points[2], col(icon), 2.0f);
    // Dots of radius 1 match the 2-wide lines and round off their ends and the joint.
    for (const ImVec2& p : points) painter.AddCircleFilled(p, 1.0f, col(icon));
    if (hovered) ImGui::SetTooltip("%s", std::string(kCloseInspector).c_str());
    return clicked;
}

// Resizes nothing itself: it reports this frame's pointer movement and the caller applies it.
float drag_inspector_edge(ui::Frame& frame, ui::Rect inspector) {
    frame.begin_widgets();
    const ui::Rect grip{inspector.left - 3.0f, inspector.top, inspector.left + 3.0f, inspector.bottom};
    PanelWindow area("##inspector-edge", grip, ImVec2(0, 0), 0, PanelLayer::AbovePanels);
    bring_above_panels(ImGui::GetCurrentWindow());
    ImGui::SetCursorScreenPos(ImVec2(grip.left, grip.top));
    // ImGui requires a non-zero size here, so the inspector must have some height.
    ImGui::InvisibleButton("##grip", ImVec2(grip.width(), grip.height()));
    // The grip stays active from press to release even when the pointer leaves its 6 points, so a
    // fast drag is not dropped.
    const bool held = ImGui::IsItemActive(), hovered = ImGui::IsItemHovered();
    if (hovered || held) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    // The edge shows where to take the panel: a line down the panel's edge
    // with a handle at its middle, lit while the pointer is on it.
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    // This local hides the colour() helper for the rest of the function.
    const ImU32 colour = col(held || hovered ? ui::ACCENT_CYAN : ui::LINE_STRONG);
    const float x = inspector.left;
    painter.AddRectFilled(ImVec2(x - 1.0f, grip.top), ImVec2(x + 1.0f, grip.bottom), colour);
    const float middle = (grip.top + grip.bottom) / 2;
    painter.AddRectFilled(ImVec2(x - 3.0f, middle - 16.0f), ImVec2(x + 3.0f, middle + 16.0f), colour, 3.0f);
    // Pulling left gives a negative value, so a panel whose right edge stays put grows by the
    // amount subtracted: 400 - (-12) = 412. Hovering without holding gives 0.
    return held ? ImGui::GetIO().MouseDelta.x : 0.0f;
}

void draw_full_access_confirmation(std::uint8_t mode, std::optional<std::uint8_t>& chosen, float screen_width) {
    const float body = full_access_body_width(screen_width);
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + body);
    // An empty item of the full body width makes the menu, which sizes itself to its contents,
    // wide enough for the wrapped text.
    ImGui::Dummy(ImVec2(body, 0.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, colour(kFullAccessWarning));
    // The clamp keeps the lookup inside the table: a mode past its end shows the last entry's
    // description.
    draw_label(kPermissionModes[std::min<std::size_t>(mode, kPermissionModes.size() - 1)].description);
    ImGui::PopStyleColor();
    draw_label(kFullAccessNote);
    ImGui::PopTextWrapPos();
    if (ImGui::Button(std::string(kEnableFullAccess).c_str())) {
        // The only write to `chosen`, so closing the menu any other way leaves the caller's value
        // as it was.
        chosen = mode;
        ImGui::CloseCurrentPopup();
    }
}

bool run_full_access_menu(std::uint8_t mode, std::optional<std::uint8_t>& chosen, float screen_width) {
    // The toolkit opens a nested menu from its own entry, on hover or click,
    // so the popup's state is settled before the items run.
    if (!ImGui::BeginMenu(std::string(kFullAccessEntry).c_str())) return false;
    // Reached only with the menu open, the one case in which EndMenu is owed.
    draw_full_access_confirmation(mode, chosen, screen_width);
    ImGui::EndMenu();
    return true;
}

void draw_codex_permission_list(ui::Frame&, float, const std::vector<std::uint8_t>& offered, std::uint8_t current,
                                std::optional<std::uint8_t>& slot) {
    const float content_width = main_content_size().x;
    draw_label(kPermissionListNote);
    const float width = list_width_now();
    for (std::uint8_t mode : offered) {
        // The mode indexes the table below, so larger values are dropped first. Offered {0, 2, 3,
        // 7}, the list shows two rows and the nested entry, and nothing for 7.
        if (mode > 3) continue;
        const PermissionModeInfo& info = kPermissionModes[mode];
        if (mode < 3) {
            // Modes 0 to 2 take effect with one click, while mode 3 needs the button in its nested
            // menu. A click on the current mode fills the slot too.
            if (picker_row(std::string(info.label), mode == current, info.description, width)) slot = mode;
            continue;
        }
        run_full_access_menu(mode, slot, content_width);
    }
    // A choice in the nested menu closes the list as well.
    if (slot) ImGui::CloseCurrentPopup();
}

namespace {

std::optional<std::uint8_t> codex_permission_footer(ui::Frame& frame, std::uint8_t current,
                                                    const std::vector<std::uint8_t>& offered, float available) {
    // Starts empty on every call and is filled by the list while card_picker runs, so it holds a
    // mode only in the frame of a choice.
    std::optional<std::uint8_t> slot;
    const std::string hover = permission_mode_hover(current);
    const CardPickerResponse response = card_picker(
        frame, "codex-footer-permissions", "Permissions", permission_mode_label(current),
        [&](float width) { draw_codex_permission_list(frame, width, offered, current, slot); }, true, {},
        permission_list_min_width(main_content_size().x), available);
    // The mode's description replaces the picker's own hover text.
    if (response.hovered) ImGui::SetTooltip("%s", hover.c_str());
    return permission_pick_result(slot, current);
}

}  // namespace

std::optional<std::uint8_t> draw_codex_permission_footer(ui::Frame& frame, std::uint8_t current,
                                                         const std::vector<std::uint8_t>& offered, float available) {
    return codex_permission_footer(frame, current, offered, available);
}

void draw_codex_model_picker(ui::Frame& frame, const std::vector<agents::CodexModelChoice>& models,
                             std::string& model, bool enabled, float available) {
    card_picker(
        frame, "codex-footer-model", "Model", codex_model_display(models, model),
        [&](float) {
            for (const agents::CodexModelChoice& m : models) {
                // A model without a display name is listed under its identifier.
                const std::string label = m.display_name.empty() ? m.model : m.display_name;
                // The identifier after "##" keeps two models with the same display name apart. A
                // click on the model already in use writes nothing.
                if (picker_row(label + "##" + m.model, m.model == model, label, list_width_now()) && m.model != model)
                    model = m.model;
            }
        },
        enabled, {}, 0.0f, available);
}

void draw_codex_effort_picker(ui::Frame& frame, const std::vector<agents::CodexEffortOption>& efforts,
                              std::string& effort, bool enabled, float available) {
    card_picker(
        frame, "codex-footer-effort", "Effort", codex_effort_display(effort),
        [&](float) {
            // The effort string serves as both label and ID, so the entries need to differ from
            // each other.
            for (const agents::CodexEffortOption& e : efforts)
                if (picker_row(e.effort, e.effort == effort, e.description, list_width_now()) && e.effort != effort)
                    effort = e.effort;
        },
        enabled, kEffortAppliesNextTurn, 0.0f, available);
}

void draw_codex_footer_controls(ui::Frame& frame, const std::vector<agents::CodexModelChoice>& models,
                                std::string& model, std::string& effort,
                                const std::vector<agents::CodexEffortOption>& efforts, std::uint8_t mode,
                                std::optional<std::uint8_t>& permission, bool enabled, float width) {
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    // A width of 0 or less means taking the content region's width.
    const ControlColumns columns =
        codex_footer_columns(width > 0.0f ? width : ImGui::GetContentRegionAvail().x, spacing);
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    int column = 0;
    auto place = [&](auto&& draw) {
        if (columns.count > 1) {
            // Each column starts from the saved origin: with columns 100 wide and a spacing of 10
            // they begin at 0, 110 and 220. With a single column the cursor is left alone and the
            // pickers stack.
            ImGui::SetCursorScreenPos(ImVec2(origin.x + column * (columns.width + spacing), origin.y));
            ++column;
        }
        // The group holds caption and box at the column's left edge; without it the box would
        // return to the window's margin.
        ImGui::BeginGroup();
        draw();
        ImGui::EndGroup();
    };
    auto model_picker = [&] { draw_codex_model_picker(frame, models, model, enabled, columns.width); };
    auto effort_picker = [&] { draw_codex_effort_picker(frame, efforts, effort, enabled, columns.width); };
    // Stays usable when `enabled` is false. The result is overwritten on each call, so a pick has
    // to be read before the next frame.
    auto permission_picker = [&] { permission = codex_permission_footer(frame, mode, {0, 1, 2, 3}, columns.width); };
    place(model_picker);
    place(effort_picker);
    place(permission_picker);
}

namespace {

std::optional<SettingChange> draw_setting_control(ui::Frame& frame, const char* id, const char* caption,
                                                  std::string_view no_picker_hover, std::string_view pending_text,
                                                  const SettingControl& control, bool enabled, float available) {
    // Without a picker the value is plain text, its hover text gives the no-picker message, and no
    // change can result.
    if (!control.picker) {
        draw_card_caption(frame, caption);
        draw_label(control.display);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(no_picker_hover).c_str());
        return std::nullopt;
    }
    std::optional<std::string> picked;
    card_picker(
        frame, id, caption, control.display,
        [&](float) {
            for (std::size_t i = 0; i < control.rows.size(); ++i) {
                // The hover texts are read with the row's index, so `hovers` needs an entry for
                // each row.
                const auto& [value, label] = control.rows[i];
                if (picker_row(label + "##" + value, value == control.selected, control.hovers[i], list_width_now()))
                    picked = value;
            }
        },
        enabled && !control.pending, {}, 0.0f, available);
    // While a change is pending the picker is disabled and this line appears under it.
    if (control.pending) {
        push_font(frame, 11.0f);
        draw_label(pending_text);
        ImGui::PopFont();
    }
    if (!picked) return std::nullopt;
    return setting_control_change(control, *picked);
}

}  // namespace

bool draw_request_policy_menu(ui::Frame& frame, float width, std::uint8_t& policy) {
    // Pushes the card style itself, so the menu also looks right in a popup not opened by
    // card_picker. Inside card_picker the two styles nest and each undoes its own pushes.
    CardPanelStyle style(frame);
    // The rows set the list's least width.
    const float min_width = picker_list_width(width);
    bool changed = false;
    // With a policy of 1, a click on row 2 stores 2 and returns true, while a click on row 1
    // changes nothing and returns false.
    for (std::uint8_t value = 0; value < 3; ++value) {
        const bool selected = value == policy;
        if (picker_row(std::string(acp_policy_row_text(value)), selected, {}, std::max(list_width_now(), min_width)) &&
            !selected) {
            policy = value;
            changed = true;
        }
    }
    push_font(frame, 11.0f);
    draw_label(kAcpPermissionNote);
    ImGui::PopFont();
    return changed;
}

namespace {

// Not locked while a turn runs: the policy answers requests the turn sends.
void draw_acp_permission_picker(ui::Frame& frame, std::uint8_t& policy, float available) {
    // The menu's result is dropped because it has already written the choice through `policy`.
    card_picker(
        frame, "acp-permissions", "Permissions", acp_policy_current_text(policy),
        [&](float width) { draw_request_policy_menu(frame, width, policy); },
        true, {}, 0.0f, available);
}

}  // namespace

std::optional<SettingChange> draw_acp_model_control(ui::Frame& frame, const agents::ConfigOption* model,
                                                    const agents::SettingsView& settings, bool enabled,
                                                    float available) {
    return draw_setting_control(frame, "acp-model", "Model", kNoModelsHover, kModelPending,
                                acp_model_control(model, settings), enabled, available);
}

std::optional<SettingChange> draw_acp_effort_control(ui::Frame& frame, const agents::ConfigOption* effort,
                                                     const agents::SettingsView& settings, bool enabled,
                                                     float available) {
    return draw_setting_control(frame, "acp-effort", "Effort", kNoEffortHover, kEffortPending,
                                acp_effort_control(effort, settings), enabled, available);
}

AcpRowChanges draw_acp_provider_controls(ui::Frame& frame, const agents::ConfigOption* model,
                                         const agents::ConfigOption* effort,
                                         const agents::SettingsView& settings, bool enabled,
                                         std::uint8_t* policy, float width) {
    AcpRowChanges changes;
    // Has to come before the spacing is read: the style sets it to 10, and both the column widths
    // and offsets use it.
    CardPanelStyle style(frame);
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const ControlColumns columns = provider_row_columns(width > 0.0f ? width : ImGui::GetContentRegionAvail().x,
                                                        spacing, policy != nullptr);
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    int column = 0;
    float bottom = origin.y;
    auto place = [&](auto&& draw) {
        if (columns.count > 1) {
            // Columns 90 wide with the style's spacing of 10 start at 0, 100 and 200 from the
            // origin.
            ImGui::SetCursorScreenPos(ImVec2(origin.x + column * (columns.width + spacing), origin.y));
        } else if (column > 0 && !policy) {
            // When stacked without the permission picker, an empty item 4 tall adds room between
            // model and effort.
            ImGui::Dummy(ImVec2(0.0f, 4.0f));
        }
        ++column;
        ImGui::BeginGroup();
        draw();
        ImGui::EndGroup();
        // Keeps the lowest edge so far, since a pending line or a wrapped caption can make one
        // column taller than the others.
        bottom = std::max(bottom, ImGui::GetItemRectMax().y);
    };
    const float w = columns.width;
    place([&] { changes.model = draw_acp_model_control(frame, model, settings, enabled, w); });
    place([&] { changes.effort = draw_acp_effort_control(frame, effort, settings, enabled, w); });
    // A null policy leaves the permission picker out, and the column count above was worked out to
    // match.
    if (policy) place([&] { draw_acp_permission_picker(frame, *policy, w); });
    if (columns.count > 1) {
        // Each column went back to the top, so the cursor is moved below the tallest one before
        // the caller draws on. The empty item makes ImGui count that position in the window's
        // extent.
        ImGui::SetCursorScreenPos(ImVec2(origin.x, bottom));
        ImGui::Dummy(ImVec2(0.0f, 0.0f));
    }
    return changes;
}

}  // namespace vantoril::window::view
