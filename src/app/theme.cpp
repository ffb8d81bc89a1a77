/*
 * Fills the current ImGui context's style from the palette, then gives the font set its text
 * styles and makes the body font ImGui's default. Palette colours pass through one converter on
 * their way into ImGui's table of float colours. Nothing is kept here: the results live in the
 * ImGui context and in the Fonts object passed in. An ImGui context has to exist before the call,
 * because both the style and the IO settings are reached through it.
 */
#include "app/theme.h"

#include <imgui.h>

#include "ui/fonts.h"
#include "ui/palette.h"

namespace vantoril::app {
namespace {

// Goes through the toolkit's packed 32-bit colour because ImGui's style table holds four floats
// from 0 to 1; a channel of 255 becomes 1.0.
ImVec4 vec(ui::Color32 c) { return ImGui::ColorConvertU32ToFloat4(ui::to_toolkit_color(c)); }

}  // namespace

void apply_theme(ui::Fonts& fonts) {
    using namespace ui;
    // The dark style is the base; the window never follows a light system theme.
    // This toolkit keeps one text colour, one border colour and one padding for
    // every window: it has no window shadows, per-state control borders or
    // foregrounds, selection outline, thin floating scroll bars or menu margin.
    // The shared painters draw those looks themselves from the palette.
    ImGui::StyleColorsDark();
    // A reference into the context, so the writes below take effect without being handed back.
    ImGuiStyle& style = ImGui::GetStyle();
    ImVec4* colors = style.Colors;

    // 42 percent of an alpha of 255 is 107.1, hence the stored 107. Headers and selected text
    // share this value so that both kinds of selection look alike.
    const Color32 selection_fill = at_percent(ACCENT_VIOLET, 42);  // stored 76, 35, 107, 107
    colors[ImGuiCol_Text] = vec(TEXT);
    colors[ImGuiCol_TextDisabled] = vec(at_percent(TEXT, 60));
    colors[ImGuiCol_WindowBg] = vec(SURFACE_BLACK);
    colors[ImGuiCol_ChildBg] = vec(TRANSPARENT);
    colors[ImGuiCol_PopupBg] = vec(SURFACE_1);
    colors[ImGuiCol_Border] = vec(LINE_STRONG);
    colors[ImGuiCol_BorderShadow] = vec(TRANSPARENT);
    colors[ImGuiCol_FrameBg] = vec(SURFACE_0);
    colors[ImGuiCol_FrameBgHovered] = vec(SURFACE_HOVER);
    colors[ImGuiCol_FrameBgActive] = vec(SURFACE_PRESSED);
    colors[ImGuiCol_TitleBg] = vec(SURFACE_1);
    colors[ImGuiCol_TitleBgActive] = vec(SURFACE_1);
    colors[ImGuiCol_TitleBgCollapsed] = vec(SURFACE_1);
    colors[ImGuiCol_MenuBarBg] = vec(SURFACE_1);
    colors[ImGuiCol_ScrollbarBg] = vec(TRANSPARENT);
    // The grab grows stronger by taking more of the text colour: 10 percent idle, 28 under the
    // pointer, 50 while dragged.
    colors[ImGuiCol_ScrollbarGrab] = vec(at_percent(TEXT, 10));
    colors[ImGuiCol_ScrollbarGrabHovered] = vec(at_percent(TEXT, 28));
    colors[ImGuiCol_ScrollbarGrabActive] = vec(at_percent(TEXT, 50));
    colors[ImGuiCol_CheckMark] = vec(ACCENT_CYAN);
    colors[ImGuiCol_SliderGrab] = vec(TEXT_MUTED);
    colors[ImGuiCol_SliderGrabActive] = vec(WHITE);
    colors[ImGuiCol_Button] = vec(SURFACE_2);
    colors[ImGuiCol_ButtonHovered] = vec(SURFACE_HOVER);
    colors[ImGuiCol_ButtonActive] = vec(SURFACE_PRESSED);
    colors[ImGuiCol_Header] = vec(selection_fill);
    colors[ImGuiCol_HeaderHovered] = vec(SURFACE_HOVER);
    colors[ImGuiCol_HeaderActive] = vec(SURFACE_PRESSED);
    colors[ImGuiCol_Separator] = vec(LINE);
    colors[ImGuiCol_SeparatorHovered] = vec(at_percent(ACCENT_CYAN, 55));
    colors[ImGuiCol_SeparatorActive] = vec(at_percent(ACCENT_PINK, 80));
    // Invisible until hovered, then cyan and pink at the same strengths as the separators.
    colors[ImGuiCol_ResizeGrip] = vec(TRANSPARENT);
    colors[ImGuiCol_ResizeGripHovered] = vec(at_percent(ACCENT_CYAN, 55));
    colors[ImGuiCol_ResizeGripActive] = vec(at_percent(ACCENT_PINK, 80));
    colors[ImGuiCol_Tab] = vec(SURFACE_2);
    colors[ImGuiCol_TabHovered] = vec(SURFACE_HOVER);
    colors[ImGuiCol_TabActive] = vec(SURFACE_PRESSED);
    colors[ImGuiCol_TabUnfocused] = vec(SURFACE_2);
    colors[ImGuiCol_TabUnfocusedActive] = vec(SURFACE_PRESSED);
    colors[ImGuiCol_PlotHistogram] = vec(ACCENT_CYAN);
    colors[ImGuiCol_TextSelectedBg] = vec(selection_fill);
    colors[ImGuiCol_NavHighlight] = vec(ACCENT_CYAN);
    // Black at 120 of 255, so a little under half of the page's light is taken away behind a modal
    // window.
    colors[ImGuiCol_ModalWindowDimBg] = vec(Color32{0, 0, 0, 120});

    style.WindowRounding = 3.0f;
    style.PopupRounding = 3.0f;
    style.ChildRounding = 2.0f;
    style.FrameRounding = 2.0f;
    style.GrabRounding = 2.0f;
    style.TabRounding = 2.0f;
    style.ScrollbarRounding = 2.0f;
    style.WindowBorderSize = 1.0f;
    style.PopupBorderSize = 1.0f;
    style.ItemSpacing = ImVec2(8.0f, 6.0f);
    style.FramePadding = ImVec2(9.0f, 4.0f);
    style.WindowPadding = ImVec2(14.0f, 14.0f);
    style.IndentSpacing = 18.0f;
    style.ScrollbarSize = 6.0f;
    // The scroll bar is 6 wide, so this floor keeps its grab long enough to catch when the content
    // is very long.
    style.GrabMinSize = 24.0f;

    fonts.set_text_style(TextStyle::Body, {FontFamily::Proportional, 14.5f});
    fonts.set_text_style(TextStyle::Button, {FontFamily::Proportional, 14.5f});
    fonts.set_text_style(TextStyle::Small, {FontFamily::Proportional, 12.0f});
    fonts.set_text_style(TextStyle::Monospace, {FontFamily::Monospace, 13.0f});
    fonts.set_text_style(TextStyle::Heading, {FontFamily::Proportional, 24.0f});
    // Looks the font up through the Body style, so it has to follow the set_text_style calls
    // above.
    ImGui::GetIO().FontDefault = fonts.font(fonts.text_style(TextStyle::Body));
}

}  // namespace vantoril::app
