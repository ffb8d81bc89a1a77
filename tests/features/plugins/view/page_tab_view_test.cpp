/*
 * Checks the toolbar above a plugin's page in two ways: the width arithmetic from a table of
 * cases, and the drawn row by running ImGui frames without a screen. The fixture paints fields,
 * buttons and hint text in marker colours, so a frame's result can be read back from the colours
 * and positions of its vertices. `draw` runs one frame and returns that reading with the toolbar's
 * requests; `click` strings three such frames together. Focus and typed text carry over from frame
 * to frame, so the order of the `draw` calls is part of a test.
 */
#include "features/plugins/view/page_tab_view.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <limits>
#include <string>

#include "base/input_events.h"
#include "plugin_frame_test.h"

namespace vantoril::plugins::view {
namespace {

// Beside the title while the field and its buttons fit there; else on a
// line of its own; the buttons under the field when that line is too narrow.
TEST(PageToolbar, TheAddressRowWrapsRatherThanCutItsButtons) {
    // `beside` is the room next to the title, `line` the width of a whole line and `buttons` what
    // the buttons take. The flags in `expected` are own_line, then buttons_below, followed by the
    // field's width.
    struct Case {
        float beside, line, buttons;
        PageAddressRow expected;
    };
    // The field needs 120 points. 700 - 230 leaves 470 beside the title, and 350 - 230 leaves
    // exactly 120, which still fits. 300 - 230 leaves only 70, so the row takes its own line with
    // 600 - 230 = 370. On a line of 300 the rest is 70 again, so the buttons go below and the
    // field gets the full 300.
    const Case cases[] = {
        {700.0f, 900.0f, 230.0f, {false, false, 470.0f}},
        {350.0f, 600.0f, 230.0f, {false, false, 120.0f}},
        {300.0f, 600.0f, 230.0f, {true, false, 370.0f}},   // an agent's side panel took the room
        {100.0f, 300.0f, 230.0f, {true, true, 300.0f}},
        {40.0f, 90.0f, 230.0f, {true, true, 120.0f}},  // a narrow window still gives the field 120 points
    };
    for (const Case& c : cases) {
        const PageAddressRow row = page_address_row(c.beside, c.line, c.buttons);
        EXPECT_EQ(row, c.expected) << c.beside << " beside, " << c.line << " a line";
        // Whatever shares a line with the field ends inside it.
        if (!row.buttons_below) {
            // Rows with the buttons below are left out, as nothing shares the field's line there;
            // the 120 minimum may even exceed the line, as it does in the case of 90.
            EXPECT_LE(row.field + c.buttons, row.own_line ? c.line : c.beside);
        }
    }
}

// The toolbar drawn headless: the address field's frame and the buttons are
// found by colours no other part of the row uses.
class PageToolbarFrames : public PluginFrameTest {
protected:
    inline static const ImVec4 kField{0.10f, 0.30f, 0.50f, 1.0f};
    inline static const ImVec4 kButton{0.55f, 0.15f, 0.35f, 1.0f};
    inline static const ImVec4 kHint{0.25f, 0.75f, 0.25f, 1.0f};

    void SetUp() override {
        open_context(ImVec2(900, 300));
        ImGuiStyle& style = ImGui::GetStyle();
        // With square corners a button's fill is one quad of four vertices, which the division in
        // `draw` relies on; rounding would add vertices and spoil the count.
        style.FrameRounding = 0.0f;
        // Hovered and active states get the resting colour too, so a pointer on the field or a
        // button does not hide it from the colour search.
        for (ImGuiCol c : {ImGuiCol_FrameBg, ImGuiCol_FrameBgHovered, ImGuiCol_FrameBgActive}) style.Colors[c] = kField;
        for (ImGuiCol c : {ImGuiCol_Button, ImGuiCol_ButtonHovered, ImGuiCol_ButtonActive}) style.Colors[c] = kButton;
        style.Colors[ImGuiCol_TextDisabled] = kHint;
        ImGuiIO& io = ImGui::GetIO();
        // ImGui finds Enter by looking up this index in KeysDown; without the entry a test's key
        // press would not reach the field as Enter.
        io.KeyMap[ImGuiKey_Enter] = key::ENTER;
        frame_ = std::make_unique<ui::Frame>(repaint_, fonts_, memory_);
    }

    struct Drawn {
        PageToolbarRequests requests;
        int buttons = 0;
        bool field = false;
        // The corners start inverted, so the first field vertex replaces them wherever it lies.
        // They and `field_centre` mean something only when `field` is true.
        ImVec2 field_min{std::numeric_limits<float>::max(), std::numeric_limits<float>::max()};
        ImVec2 field_max{std::numeric_limits<float>::lowest(), std::numeric_limits<float>::lowest()};
        bool hint = false;
        ImVec2 field_centre() const { return {(field_min.x + field_max.x) / 2, (field_min.y + field_max.y) / 2}; }
    };

    Drawn draw(const PageTabInput& input, PageTab* tab, ImVec2 pointer = ImVec2(-1, -1), bool down = false) {
        // The pointer must be set before NewFrame, which reads it for the coming frame. The
        // default of (-1, -1) lies outside the window, which starts at (0, 0), so nothing is
        // hovered.
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = pointer;
        io.MouseDown[0] = down;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(900, 300));
        ImGui::Begin("toolbar", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove);
        Drawn d;
        d.requests = draw_plugin_page_toolbar(*frame_, input, tab);
        const ImDrawList& painter = *ImGui::GetWindowDrawList();
        const ImU32 field = ImGui::ColorConvertFloat4ToU32(kField), button = ImGui::ColorConvertFloat4ToU32(kButton),
                    hint = ImGui::ColorConvertFloat4ToU32(kHint);
        int button_vertices = 0;
        for (const ImDrawVert& v : painter.VtxBuffer) {
            if (v.col == button) ++button_vertices;
            if (v.col == hint) d.hint = true;
            if (v.col != field) continue;
            d.field = true;
            d.field_min = ImVec2(std::min(d.field_min.x, v.pos.x), std::min(d.field_min.y, v.pos.y));
            d.field_max = ImVec2(std::max(d.field_max.x, v.pos.x), std::max(d.field_max.y, v.pos.y));
        }
        d.buttons = button_vertices / 4;  // a square-cornered button fill is one quad
        ImGui::End();
        ImGui::EndFrame();
        return d;
    }

    // Presses and releases the pointer at `at`.
    void click(const PageTabInput& input, PageTab* tab, ImVec2 at) {
        // ImGui notices a press by comparing the button with the frame before, so the pointer
        // first rests on the spot, then presses, then releases, one frame apiece.
        draw(input, tab, at, false);
        draw(input, tab, at, true);
        draw(input, tab, at, false);
    }

    static PageTabInput web_page(std::string address) {
        PageTabInput input;
        input.title = "Docs";
        input.target = {PageTarget::Kind::Url, std::move(address)};
        return input;
    }
};

TEST_F(PageToolbarFrames, EnterConfirmsTheTypedAddress) {
    const PageTabInput input = web_page("https://a.example");
    PageTab tab;
    tab.address = "https://a.example";
    const Drawn first = draw(input, &tab);
    ASSERT_TRUE(first.field);
    EXPECT_FALSE(first.hint) << "the draft is shown, not the hint";
    click(input, &tab, first.field_centre());
    ASSERT_NE(ImGui::GetActiveID(), 0u) << "the click gave the field the keyboard";
    ImGuiIO& io = ImGui::GetIO();
    io.AddInputCharacter('/');
    io.AddInputCharacter('x');
    EXPECT_FALSE(draw(input, &tab).requests.navigate_to) << "typing alone confirms nothing";
    // Only the length is compared, 17 + 2 = 19 characters: the click decides where the caret
    // lands, so the typed characters need not stand at the end.
    EXPECT_EQ(tab.address.size(), std::string("https://a.example/x").size()) << tab.address;
    // The key is down for a single frame, so the frame after it can show that the request is not
    // repeated.
    io.KeysDown[key::ENTER] = true;
    const Drawn entered = draw(input, &tab);
    io.KeysDown[key::ENTER] = false;
    ASSERT_TRUE(entered.requests.navigate_to);
    EXPECT_EQ(*entered.requests.navigate_to, tab.address) << "the field's text, as typed";
    EXPECT_FALSE(draw(input, &tab).requests.navigate_to) << "a request lasts one frame";
}

TEST_F(PageToolbarFrames, LeavingTheFieldWithoutEnterKeepsTheDraftUnconfirmed) {
    const PageTabInput input = web_page("");
    PageTab tab;
    const Drawn first = draw(input, &tab);
    click(input, &tab, first.field_centre());
    ASSERT_NE(ImGui::GetActiveID(), 0u);
    ImGui::GetIO().AddInputCharacter('q');
    draw(input, &tab);
    // A click below the row takes the focus away.
    const ImVec2 below(first.field_centre().x, 250.0f);
    // The point at 250 is still inside the 300 high window but on empty ground, so the press lands
    // on no control. The navigation request is checked on all three frames, since focus could be
    // lost on any of them.
    for (bool down : {false, true, false})
        EXPECT_FALSE(draw(input, &tab, below, down).requests.navigate_to);
    EXPECT_EQ(ImGui::GetActiveID(), 0u) << "the field lost the keyboard";
    EXPECT_EQ(tab.address, "q") << "the draft survives in the tab";
}

TEST_F(PageToolbarFrames, WithNoDraftAndNoAddressTheFieldShowsTheHint) {
    const Drawn d = draw(web_page(""), nullptr);
    ASSERT_TRUE(d.field);
    EXPECT_TRUE(d.hint) << "\"https://\" stands in the empty field";
    EXPECT_EQ(d.buttons, 5) << "back, forward, reload, Go and Open in browser";
}

TEST_F(PageToolbarFrames, APluginsOwnPageOffersRefreshAlone) {
    PageTabInput input;
    input.title = "Panel";
    // An Html target has no address to edit, so the row shrinks to its one button.
    input.target = {PageTarget::Kind::Html, "<p>hi</p>"};
    const Drawn d = draw(input, nullptr);
    EXPECT_FALSE(d.field) << "no address field";
    EXPECT_EQ(d.buttons, 1) << "Refresh only";
    input.busy = true;
    EXPECT_EQ(draw(input, nullptr).buttons, 1) << "the spinner is no button";
}

}  // namespace
}  // namespace vantoril::plugins::view
