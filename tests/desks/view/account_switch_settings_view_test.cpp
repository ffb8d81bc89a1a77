// The automatic account-switch settings drawn headless: with no account to
// offer they say so where the list of eligible accounts would be.
#include "desks/view/account_switch_settings.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <vector>

#include "desks/view/account_switch_panel.h"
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


// The offers are the saved accounts of the agent's provider that serve its
// workspace, an API-key account marked as billed.
TEST(AccountSwitchOffers, NameTheAccountsThatServeTheWorkspace) {
    storage::Settings settings;
    storage::Workspace workspace;
    workspace.id = 21;
    workspace.directory = "/work/project";
    settings.workspaces.push_back(workspace);
    auto account = [](std::uint64_t id, std::string name, providers::ProviderCli provider, bool api_key) {
        storage::ProviderAccount a;
        a.id = id;
        a.name = std::move(name);
        a.provider = provider;
        a.api_key = api_key;
        return a;
    };
    settings.accounts = {account(3, "Work", providers::ProviderCli::Codex, true),
                         account(4, "Home", providers::ProviderCli::Codex, false),
                         account(5, "Claude", providers::ProviderCli::ClaudeCode, false)};
    AgentSession agent;
    agent.facts.provider = providers::ProviderCli::Codex;
    agent.facts.workspace_id = 21;
    std::vector<std::pair<std::uint64_t, std::string>> offered;
    for (const OfferedAccount& o : app::switch_account_offers(settings, agent)) offered.emplace_back(o.id, o.name);
    const std::vector<std::pair<std::uint64_t, std::string>> want = {{3, "Work \u00B7 API billing"}, {4, "Home"}};
    EXPECT_EQ(offered, want);
}

}  // namespace
}  // namespace vantoril::window::view
