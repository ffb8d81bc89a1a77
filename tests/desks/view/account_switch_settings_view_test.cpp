// The automatic account-switch settings drawn headless: with no account to
// offer they say so where the list of eligible accounts would be.
#include "desks/view/account_switch_settings.h"
#include "desks/view/account_switch_panel.h"
#include "desks/agent_sessions.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <memory>
#include <utility>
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

// The settings open with the automatic checkbox: no title stands above it.
TEST_F(AccountSwitchSettingsTest, TheAutomaticCheckboxComesFirst) {
    storage::AccountSwitch record;
    float top = 1e9f;
    ui::testing::Bounds box;
    run_frame([&](ImDrawList&) {
        (void)draw_account_auto_switch_settings({0, 0, 400, 300}, record, true, {{7, "Work login"}});
        ImGuiWindow* panel = ImGui::FindWindowByName("##account-auto-switch");
        ASSERT_NE(panel, nullptr);
        for (const ImDrawVert& v : panel->DrawList->VtxBuffer) top = std::min(top, v.pos.y);
        box = ui::testing::bounds_of(*panel->DrawList, ui::Color32::rgb(0x27272A));
    });
    ASSERT_GT(box.count, 0);
    EXPECT_GE(top, box.top) << "drawn above the first checkbox";
}

// On the desk, the automatic checkbox takes a click only for Codex: no other
// provider's quota errors are verified.
TEST_F(AccountSwitchSettingsTest, OnTheDeskOnlyACodexAgentsAutomaticCheckboxTakesAClick) {
    storage::Settings settings;
    storage::Workspace workspace;
    workspace.id = storage::WorkspaceId{5};
    workspace.directory = ::testing::TempDir();
    settings.workspaces.push_back(workspace);
    auto agent_of = [](providers::ProviderCli provider) {
        AgentSession agent;
        agent.facts.provider = provider;
        agent.facts.workspace_id = storage::WorkspaceId{5};
        agent.state = std::make_unique<AgentSessionState>();
        return agent;
    };
    const ui::Rect area{0, 0, 400, 300};
    ImVec2 checkbox(-1, -1);
    {
        AgentSession codex = agent_of(providers::ProviderCli::Codex);
        run_frame([&](ImDrawList&) {
            (void)app::draw_agent_account_switching(area, codex, settings);
            ImGuiWindow* panel = ImGui::FindWindowByName("##account-auto-switch");
            ASSERT_NE(panel, nullptr);
            const ui::testing::Bounds box = ui::testing::bounds_of(*panel->DrawList, ui::Color32::rgb(0x27272A));
            ASSERT_GT(box.count, 0);
            checkbox = ImVec2(box.left + 4.0f, box.top + 4.0f);
        });
    }
    for (const auto& [provider, takes] : {std::pair{providers::ProviderCli::Codex, true},
                                          std::pair{providers::ProviderCli::ClaudeCode, false},
                                          std::pair{providers::ProviderCli::KiroCli, false}}) {
        SCOPED_TRACE(static_cast<int>(provider));
        AgentSession agent = agent_of(provider);
        auto draw = [&](ImDrawList&) { (void)app::draw_agent_account_switching(area, agent, settings); };
        run_frame(draw, checkbox);
        run_frame(draw, checkbox, true);
        run_frame(draw, checkbox, false);
        EXPECT_EQ(agent.state->account_switch.automatic, takes);
    }
}

// The desk's offers: the agent's provider only, each API-key account marked
// as billed, in stored order.
TEST(AccountSwitchOffersTest, ApiKeyAccountsSayTheyAreBilled) {
    storage::Settings settings;
    storage::Workspace workspace;
    workspace.id = storage::WorkspaceId{5};
    workspace.directory = ::testing::TempDir();
    settings.workspaces.push_back(workspace);
    settings.accounts = {{false, 1, "Work login", providers::ProviderCli::Codex},
                         {true, 2, "Team key", providers::ProviderCli::Codex},
                         {true, 3, "Claude key", providers::ProviderCli::ClaudeCode}};
    AgentSession agent;
    agent.facts.provider = providers::ProviderCli::Codex;
    agent.facts.workspace_id = storage::WorkspaceId{5};
    const std::vector<OfferedAccount> offered = app::switch_account_offers(settings, agent);
    ASSERT_EQ(offered.size(), 2u);
    EXPECT_EQ(offered[0].id, 1u);
    EXPECT_EQ(offered[0].name, "Work login");
    EXPECT_EQ(offered[1].id, 2u);
    EXPECT_EQ(offered[1].name, "Team key \u00B7 API billing");
}

}  // namespace
}  // namespace vantoril::window::view
