// The folder browser drawn headless: what each click reports and how tall
// its scroll area grows.
#include "shell/view/folder_browser.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "ui/painters_headless.h"

namespace vantoril::window::view {
namespace {

using ui::testing::kOrigin;
using Kind = FolderBrowserAction::Kind;

class FolderBrowserViewTest : public ui::testing::HeadlessPainters {
protected:
    // One frame first, so that the font sizes below are known.
    void SetUp() override {
        HeadlessPainters::SetUp();
        run_frame([](ImDrawList&) {});
    }
    // Three frames with the pointer at `at`: hover, press, release. The result
    // is the last frame's.
    std::optional<FolderBrowserAction> click(const Listing& listing, ImVec2 at) {
        std::optional<FolderBrowserAction> last;
        auto body = [&](ImDrawList&) { last = draw_folder_browser(*frame_, listing); };
        run_frame(body, at);
        run_frame(body, at, true);
        run_frame(body, at, false);
        return last;
    }
    float line_height() const { return ImGui::GetFontSize(); }
    float frame_height() const { return ImGui::GetFontSize() + 2 * ImGui::GetStyle().FramePadding.y; }
    float button_width(std::string_view label) const {
        return ImGui::CalcTextSize(label.data(), label.data() + label.size()).x + 2 * ImGui::GetStyle().FramePadding.x;
    }
    // Centres of the two buttons and of the list's rows, as the layout puts them.
    float buttons_middle() const { return kOrigin + line_height() + spacing() + frame_height() / 2; }
    ImVec2 parent_button() const { return ImVec2(kOrigin + 4, buttons_middle()); }
    ImVec2 use_button() const { return ImVec2(kOrigin + button_width(kParentFolder) + 8 + 4, buttons_middle()); }
    ImVec2 row(std::size_t i) const {
        const float list_top = kOrigin + line_height() + spacing() + frame_height() + spacing();
        return ImVec2(kOrigin + 4, list_top + static_cast<float>(i) * (frame_height() + spacing()) + frame_height() / 2);
    }
    float spacing() const { return 6.0f; }

    // The list's scroll area as drawn in the last frame, or null.
    ImGuiWindow* list_area() {
        for (ImGuiWindow* window : GImGui->Windows)
            if (std::string_view(window->Name).find("##folder-entries") != std::string_view::npos && window->Active)
                return window;
        return nullptr;
    }

    Listing listing(bool valid, std::optional<std::string> parent, std::vector<std::string> folders = {}) {
        Listing l;
        l.path = "/home/ada/src";
        l.parent = std::move(parent);
        l.folders = std::move(folders);
        l.valid = valid;
        return l;
    }
};

TEST_F(FolderBrowserViewTest, ButtonsReportTheirAction) {
    struct Case {
        const char* name;
        Listing shown;
        bool use_button;
        std::optional<FolderBrowserAction> want;
    };
    const Case cases[] = {
        {"parent", listing(true, "/home/ada"), false, FolderBrowserAction{Kind::Navigate, "/home/ada"}},
        {"parent at a root", listing(true, std::nullopt), false, std::nullopt},
        {"use", listing(true, "/home/ada"), true, FolderBrowserAction{Kind::Choose, "/home/ada/src"}},
        {"use of an invalid folder", listing(false, "/home/ada"), true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(click(c.shown, c.use_button ? use_button() : parent_button()), c.want);
    }
}

TEST_F(FolderBrowserViewTest, RowsNavigateToTheirFolder) {
    const Listing shown = listing(true, "/home/ada", {"/home/ada/src/a", "/home/ada/src/b##c", "/home/ada/src/d"});
    EXPECT_EQ(click(shown, row(1)), (FolderBrowserAction{Kind::Navigate, "/home/ada/src/b##c"}));
    EXPECT_EQ(click(shown, row(2)), (FolderBrowserAction{Kind::Navigate, "/home/ada/src/d"}));
    // Nothing is reported without a click.
    EXPECT_EQ(click(shown, ImVec2(-1, -1)), std::nullopt);
}

TEST_F(FolderBrowserViewTest, RowButtonHoldsTheWholeName) {
    // The toolkit would read what follows "##" as an identifier and hide it.
    const Listing shown = listing(true, "/", {"/src/b##c"});
    run_frame([&](ImDrawList&) { draw_folder_browser(*frame_, shown); });
    ImGuiWindow* area = list_area();
    ASSERT_NE(area, nullptr);
    const ImU32 fill = ImGui::GetColorU32(ImGuiCol_Button);
    float left = 1e9f, right = -1e9f;
    for (const ImDrawVert& v : area->DrawList->VtxBuffer)
        if (v.col == fill) left = std::min(left, v.pos.x), right = std::max(right, v.pos.x);
    EXPECT_FLOAT_EQ(right - left, button_width("\u25B8 b##c"));
}

TEST_F(FolderBrowserViewTest, ScrollAreaGrowsWithItsContentUpTo350) {
    std::vector<std::string> many;
    for (int i = 0; i < 1000; ++i) many.push_back("/f/" + std::to_string(i));
    Listing with_error = listing(false, "/");
    with_error.error = "Cannot open folder: No such file or directory";
    struct Case {
        const char* name;
        Listing shown;
        float height;  // 0: no scroll area
    };
    const Case cases[] = {
        {"empty", listing(true, "/"), 0.0f},
        {"two rows", listing(true, "/", {"/a", "/b"}), 2 * frame_height() + spacing()},
        {"an error", with_error, line_height()},
        {"a thousand rows", listing(true, "/", many), kFolderListMaxHeight},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The second frame knows the content's size from the first.
        run_frame([&](ImDrawList&) { draw_folder_browser(*frame_, c.shown); });
        run_frame([&](ImDrawList&) { draw_folder_browser(*frame_, c.shown); });
        ImGuiWindow* area = list_area();
        if (c.height == 0.0f) {
            EXPECT_EQ(area, nullptr);
            continue;
        }
        ASSERT_NE(area, nullptr);
        EXPECT_FLOAT_EQ(area->Size.y, std::ceil(c.height));
        // The content fits unless the limit cut it.
        EXPECT_EQ(area->ScrollbarY, c.height > kFolderListMaxHeight - 1);
    }
}

}  // namespace
}  // namespace vantoril::window::view
