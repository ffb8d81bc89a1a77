#include <gtest/gtest.h>

#include "features/providers/view/provider_settings.h"

namespace vantoril::window::view {
namespace {

TEST(AccountCardGrid, ColumnsAndWidthsFollowTheAvailableWidth) {
    struct Case {
        float available;
        int columns;
        float width;
    };
    const Case cases[] = {
        {700.0f, 3, 222.0f},   // W = 690: 702 / 212 -> 3; (690 - 24) / 3 = 222
        {300.0f, 1, 290.0f},   // one card over the whole width
        {2000.0f, 5, 388.0f},  // never more than five: (1990 - 48) / 5 = 388.4
        {50.0f, 1, 140.0f},    // a narrow column still gets a 140-point card
        {434.0f, 2, 206.0f},   // W = 424: 436 / 212 -> 2; (424 - 12) / 2 = 206
    };
    for (const Case& c : cases) {
        const AccountCardGrid grid = account_card_grid(c.available);
        EXPECT_EQ(grid.columns, c.columns) << c.available;
        EXPECT_FLOAT_EQ(grid.card_width, c.width) << c.available;
    }
}

// The groups follow the rows: the providers' own logins first, then the saved
// accounts in stored order, each provider where it first appears.
TEST(AccountGroupOrder, ProvidersComeInTheOrderTheirCardsFirstAppear) {
    using providers::ProviderCli;
    auto card = [](ProviderCli cli, std::optional<std::uint64_t> account) {
        ProviderAccountCard c;
        c.cli = cli;
        c.account = account;
        return c;
    };
    struct Case {
        std::vector<ProviderAccountCard> cards;
        std::optional<ProviderCli> add_form;
        std::vector<ProviderCli> order;
    };
    const Case cases[] = {
        // Only Codex is located; the saved OpenCode account comes before the Claude one.
        {{card(ProviderCli::Codex, std::nullopt), card(ProviderCli::OpenCode, 7), card(ProviderCli::ClaudeCode, 8),
          card(ProviderCli::Codex, 9)},
         std::nullopt,
         {ProviderCli::Codex, ProviderCli::OpenCode, ProviderCli::ClaudeCode}},
        // An open form of a provider without cards comes last; one with cards keeps its place.
        {{card(ProviderCli::Cursor, 3)}, ProviderCli::KiroCli, {ProviderCli::Cursor, ProviderCli::KiroCli}},
        {{card(ProviderCli::Cursor, 3), card(ProviderCli::Codex, 4)},
         ProviderCli::Cursor,
         {ProviderCli::Cursor, ProviderCli::Codex}},
        {{}, std::nullopt, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(account_group_order(c.cards, c.add_form), c.order);
}

}  // namespace
}  // namespace vantoril::window::view
