/*
 * Puts a panel over a screen rectangle, either as a borderless window of its own or, while a
 * nesting guard lives, as a child of the current window. The constructor leaves that window open
 * and the destructor closes it, so a panel object must live exactly as long as its content is
 * being drawn. The free functions draw into whichever window is current: text is laid out into a
 * galley and painted, while widgets go through the toolkit at its layout cursor.
 */
#include "ui/panel.h"

#include <imgui_internal.h>

#include <algorithm>
#include <string>

#include "ui/frame.h"
#include "ui/palette.h"

namespace vantoril::window::view {

namespace {
// A count instead of a flag, so guards can overlap: with two alive, the end of the inner one
// leaves 1 and panels stay children. It has no lock, so guards and panels belong on one thread.
int panel_nesting = 0;
}  // namespace

PanelNesting::PanelNesting() { ++panel_nesting; }
PanelNesting::~PanelNesting() { --panel_nesting; }

PanelWindow::PanelWindow(const char* id, ui::Rect rect, ImVec2 padding, ImGuiWindowFlags extra, PanelLayer layer) {
    if (panel_nesting > 0) {
        // A child takes its place from the cursor; a zero size would fill the parent.
        child_ = true;
        // The cursor stays where the child ends, so the parent's next item needs its own placement
        // if it belongs elsewhere.
        ImGui::SetCursorScreenPos(ImVec2(rect.left, rect.top));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, padding);
        // A borderless child ignores the pushed padding unless AlwaysUseWindowPadding is set.
        ImGui::BeginChild(id, ImVec2(std::max(rect.width(), 1.0f), std::max(rect.height(), 1.0f)), false,
                          ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                              ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollWithMouse |
                              ImGuiWindowFlags_AlwaysUseWindowPadding | extra);
        ImGui::PopStyleVar();
        return;
    }
    ImGui::SetNextWindowPos(ImVec2(rect.left, rect.top));
    ImGui::SetNextWindowSize(ImVec2(std::max(rect.width(), 0.0f), std::max(rect.height(), 0.0f)));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, padding);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    // The toolkit's own minimum of 32 by 32 would enlarge a thin panel, such as a strip 20 high,
    // beyond its rectangle.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
    // Must equal the number of pushes above, since the pop after Begin uses it.
    style_vars_ = 4;
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                             ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBackground |
                             ImGuiWindowFlags_NoScrollWithMouse | extra;
    // Without this flag a click would raise the panel and upset the back-to-front order.
    if (layer == PanelLayer::Panels) flags |= ImGuiWindowFlags_NoBringToFrontOnFocus;
    ImGui::Begin(id, nullptr, flags);
    // The window took its style when it began; menus opened in it keep the theme's.
    ImGui::PopStyleVar(style_vars_);
    // Works on the current window, so it has to follow Begin.
    if (layer == PanelLayer::Panels) ImGui::BringWindowToDisplayBack(ImGui::GetCurrentWindow());
}

PanelWindow::~PanelWindow() {
    // The toolkit wants the closing call even when the window is collapsed or clipped, so the
    // constructor can ignore what Begin and BeginChild return.
    if (child_) ImGui::EndChild();
    else ImGui::End();
}

ImVec2 im(ui::Vec2 v) { return {v.x, v.y}; }
ImU32 col(ui::Color32 c) { return ui::to_toolkit_color(c); }
ImVec4 colour(ui::Color32 c) { return ImGui::ColorConvertU32ToFloat4(col(c)); }
void place(float left, float top) { ImGui::SetCursorScreenPos(ImVec2(left, top)); }

ui::Galley layout_line(ui::Frame& frame, std::string_view text, float size, ui::Color32 color, float max_width) {
    ui::LayoutJob job;
    job.sections.push_back({std::string(text), {ui::FontFamily::Proportional, size}, color, false});
    // A negative width leaves the job without wrapping or a row limit, though a line feed in the
    // text still starts a new row. A width of 0 becomes 1, which usually leaves just the overflow
    // character.
    if (max_width >= 0.0f) {
        job.wrap_width = std::max(max_width, 1.0f);
        job.max_rows = 1;
    }
    return ui::layout_text(job, frame.fonts());
}

ui::Galley layout_wrapped(ui::Frame& frame, std::string_view text, float size, ui::Color32 color, float width) {
    ui::LayoutJob job;
    job.sections.push_back({std::string(text), {ui::FontFamily::Proportional, size}, color, false});
    job.wrap_width = std::max(width, 1.0f);
    return ui::layout_text(job, frame.fonts());
}

void flow_text(ui::Frame& frame, std::string_view text, float size, ui::Color32 color) {
    const float width = std::max(ImGui::GetContentRegionAvail().x, 40.0f);
    ui::Galley galley = layout_wrapped(frame, text, size, color, width);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ui::paint_galley(*ImGui::GetWindowDrawList(), {at.x, at.y}, galley, frame.fonts());
    // Painting to the draw list does not move the layout cursor; this item reserves the galley's
    // area so that the next one lands below it.
    ImGui::Dummy(ImVec2(galley.size.x, galley.size.y));
}

void draw_label(std::string_view text) { ImGui::TextUnformatted(text.data(), text.data() + text.size()); }

void draw_wrapped_label(std::string_view text, ui::Color32 color) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(col(color)));
    ImGui::PushTextWrapPos(0.0f);
    draw_label(text);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

namespace {

// The toolkit's check box with a frame around its box.
bool framed_box(const char* label, bool& value) {
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
    ImGui::PushStyleColor(ImGuiCol_Border, ImGui::ColorConvertU32ToFloat4(col(ui::CHECKBOX_BORDER)));
    const bool changed = ImGui::Checkbox(label, &value);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
    return changed;
}

}  // namespace

bool draw_wrapping_checkbox(std::string_view label, bool& value) {
    // The toolkit expects a terminated string, which a string_view does not promise.
    const std::string text(label);
    const ImGuiStyle& style = ImGui::GetStyle();
    const float whole = ImGui::GetFrameHeight() + style.ItemInnerSpacing.x + ImGui::CalcTextSize(text.c_str()).x;
    if (whole <= ImGui::GetContentRegionAvail().x) return framed_box(text.c_str(), value);
    // Each wrapped box is called "##box", so the label has to tell their ids apart within a
    // window.
    ImGui::PushID(text.c_str());
    bool changed = framed_box("##box", value);
    ImGui::SameLine(0.0f, style.ItemInnerSpacing.x);
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopTextWrapPos();
    // A disabled label is never hovered, so it takes no click either.
    if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) {
        value = !value;
        changed = true;
    }
    ImGui::PopID();
    return changed;
}

bool draw_button(std::string_view text, bool enabled) {
    if (!enabled) ImGui::BeginDisabled();
    const bool clicked = ImGui::Button(std::string(text).c_str());
    if (!enabled) ImGui::EndDisabled();
    return clicked;
}

void draw_hover_text_below_item(std::string_view text) {
    // Asks about the last item submitted, so the call must come straight after that item.
    if (text.empty() || !ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
    constexpr float kGap = 4.0f;
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    const ImGuiStyle& style = ImGui::GetStyle();
    const std::string shown(text);
    const float height = ImGui::CalcTextSize(shown.c_str()).y + 2 * style.WindowPadding.y;
    // On a display 720 high, an item ending at 700 with a tooltip 30 high needs 700 + 4 + 30 =
    // 734, so the tooltip goes above.
    const bool below = max.y + kGap + height <= ImGui::GetIO().DisplaySize.y;
    // A vertical pivot of 1 anchors the tooltip by its bottom edge, which puts it 4 above the
    // item's top.
    ImGui::SetNextWindowPos(ImVec2(min.x, below ? max.y + kGap : min.y - kGap), ImGuiCond_Always,
                            ImVec2(0.0f, below ? 0.0f : 1.0f));
    // Passed through "%s" so that a percent sign in the text is not read as a format.
    ImGui::SetTooltip("%s", shown.c_str());
}

Sensed sense_area(const char* id, ui::Vec2 size) {
    // Read before the button is submitted, because submitting it moves the cursor.
    ImVec2 at = ImGui::GetCursorScreenPos();
    Sensed s;
    // The toolkit does not accept a zero-sized button, hence the floor of 1; the reported
    // rectangle keeps the size asked for.
    s.clicked = ImGui::InvisibleButton(id, ImVec2(std::max(size.x, 1.0f), std::max(size.y, 1.0f)));
    s.hovered = ImGui::IsItemHovered();
    s.held = ImGui::IsItemActive();
    s.rect = {at.x, at.y, at.x + size.x, at.y + size.y};
    return s;
}

}  // namespace vantoril::window::view
