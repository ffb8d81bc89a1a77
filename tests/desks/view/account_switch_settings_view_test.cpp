// The automatic account-switch settings drawn headless: with no account to
// offer they say so where the list of eligible accounts would be.
#include "desks/view/account_switch_settings.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <vector>

#include "ui/painters_headless.h"

namespace vantoril::window::view {
namespace {

class AccountSwitchSettingsTest : public ui::testing::HeadlessPainters {
protected:
    // Vertices of the weak notes' grey in one frame of the settings.
    int weak_vertices(const std::vector<OfferedAccount>& offered) {
        storage::AccountSwitch record;
        int count = 0;
        run_frame([&](ImDrawList& painter) {
            (void)draw_account_auto_switch_body(record, true, offered);
            count = ui::testing::bounds_of(painter, ui::Color32::rgb(0xA0A0AA)).count;
        });
        return count;
    }
};

TEST_F(AccountSwitchSettingsTest, WithNoAccountToOfferTheListSaysWhy) {
    const int listed = weak_vertices({{7, "Work login"}});
    const int empty = weak_vertices({});
    // The note is one more grey sentence than the list's own explanation.
    EXPECT_GT(empty, listed + 100) << "listed " << listed << ", empty " << empty;
}

}  // namespace
}  // namespace vantoril::window::view
