// The settings page's account section drawn headless: its heading and note
// come first, and the administration check box reports the value it was
// clicked to, only where the page gives the stored value.
#include <gtest/gtest.h>
#include <imgui.h>

#include "features/accounts/view/account_panel.h"
#include "ui/painters_headless.h"

namespace vantoril::account::view {
namespace {

class AccountSectionTest : public ui::testing::HeadlessPainters {};

// A row with an empty value still ends, so the next label starts a row below it
// in the first column.
TEST_F(AccountSectionTest, AGridRowWithAnEmptyValueStillEndsTheRow) {
    ImVec2 first, second;
    run_frame([&](ImDrawList&) {
        ASSERT_TRUE(ImGui::BeginTable("##grid", 2));
        draw_grid_label_value_row("Issuer", "");
        ImGui::TableSetColumnIndex(0);
        first = ImGui::GetCursorScreenPos();
        draw_grid_label_value_row("Token", "https://example.test/token");
        ImGui::TableSetColumnIndex(0);
        second = ImGui::GetCursorScreenPos();
        ImGui::EndTable();
    });
    EXPECT_EQ(first.x, second.x);
    EXPECT_GT(second.y, first.y);
}

TEST_F(AccountSectionTest, TheAdministrationCheckBoxReportsItsNewValue) {
    const LoginStatus status;
    struct Case {
        const char* name;
        std::optional<bool> stored;
        std::optional<bool> after_click;
    };
    const Case cases[] = {
        {"off, clicked on", false, true},
        {"on, clicked off", true, false},
        {"not given: no check box", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        ImVec2 centre(-100, -100);
        std::optional<bool> changed;
        auto draw = [&] {
            const AccountSectionResult out = draw_account_section({&status, nullptr}, c.stored);
            if (out.administration_changed) changed = out.administration_changed;
        };
        run_frame([&](ImDrawList&) {
            draw();
            if (c.stored) {
                const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
                centre = ImVec2(a.x + 8, (a.y + b.y) / 2);
            }
        });
        run_frame([&](ImDrawList&) { draw(); }, centre);
        run_frame([&](ImDrawList&) { draw(); }, centre, true);
        run_frame([&](ImDrawList&) { draw(); }, centre, false);
        EXPECT_EQ(changed, c.after_click) << c.name;
    }
}

}  // namespace
}  // namespace vantoril::account::view
