/*
 * Checks the two lists of provider accounts offered for a folder: the labels for one provider's
 * choice and the rows across providers. Both tests fill a Settings value by hand, bind one account
 * to another environment, and compare the whole result, so order counts as well as content.
 */
#include <gtest/gtest.h>

#include "core/panel_lists.h"

namespace vantoril::window {
namespace {

TEST(PanelLists, AccountChoicesServeTheFolderAndNameApiBilling) {
    storage::Settings settings;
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
                         account(5, "Other", providers::ProviderCli::ClaudeCode, true),
                         account(6, "Elsewhere", providers::ProviderCli::Codex, false)};
    // Account 6 is bound to another environment than the folder's.
    settings.account_environments[6] = "wsl:ubuntu";
    const auto labels = collect_account_choice_labels(settings, providers::ProviderCli::Codex, "/work/project");
    // Account 5 goes because its provider differs and 6 because of its environment. Account 3 has
    // api_key set, so its label gains the billing suffix; 4 keeps the plain name.
    const std::vector<std::pair<std::uint64_t, std::string>> want = {{3, "Work \u00B7 API billing"}, {4, "Home"}};
    EXPECT_EQ(labels, want);
    EXPECT_TRUE(collect_account_choice_labels(settings, providers::ProviderCli::Cursor, "/work/project").empty());
}

TEST(PanelLists, ProviderAccountRowsOfEveryProviderThatServesTheFolder) {
    storage::Settings settings;
    settings.accounts = {{true, 3, "Work", providers::ProviderCli::Codex},
                         {false, 6, "Elsewhere", providers::ProviderCli::Codex},
                         {false, 5, "Claude home", providers::ProviderCli::ClaudeCode}};
    settings.account_environments[6] = "wsl:ubuntu";
    // Account 6 drops out here as well, and the Claude Code account stays, since this list does
    // not filter by provider.
    const std::vector<ProviderAccountRow> want = {{"Work", 3, providers::ProviderCli::Codex},
                                                  {"Claude home", 5, providers::ProviderCli::ClaudeCode}};
    EXPECT_EQ(collect_provider_account_rows(settings, "/work/project"), want);
    settings.accounts.clear();
    EXPECT_TRUE(collect_provider_account_rows(settings, "/work/project").empty());
}

}  // namespace
}  // namespace vantoril::window
