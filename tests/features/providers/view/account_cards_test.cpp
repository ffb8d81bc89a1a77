// What the account cards show of their checks, which login stands for the
// provider's own, the older accounts no environment claims, the choice of
// the login for new agents, and a running agent's eligible accounts.
#include "features/providers/view/account_cards.h"

#include <gtest/gtest.h>

#include "features/providers/view/provider_service.h"
#include "desks/view/account_switch_settings.h"

namespace vantoril::app {
namespace {

using providers::AccountStatus;
using providers::ProviderCli;
using Tone = window::view::AccountReportLine::Tone;
using Line = window::view::AccountReportLine;

// Builds a JSON object straight from its entries; no text is parsed, so numbers and truth values
// keep the type given here.
json::Value parse_object(std::vector<json::Object::Entry> entries) { return json::Object::from_entries(std::move(entries)); }

TEST(AccountCards, ReportLinesFollowTheCheckResult) {
    const auto at = std::chrono::steady_clock::now();
    // The time of viewing is passed in and not read from the clock, so the text says 42 seconds
    // however long the test takes.
    const auto later = at + std::chrono::seconds(42);
    // The line that closes the report of a check that succeeded; a failed check has none.
    const Line checked{"Checked 42 seconds ago", Tone::Small};
    const Line no_credits{"Credit balance not reported through this connection.", Tone::Small};

    // Without a result the third argument decides: no lines while no check runs, one line while it
    // does.
    EXPECT_TRUE(account_report_lines(ProviderCli::Codex, nullptr, false, later).empty());
    EXPECT_EQ(account_report_lines(ProviderCli::Codex, nullptr, true, later),
              (std::vector<Line>{{"Checking existing login…", Tone::Small}}));

    // A failure is reported by its own text alone, with no credit line and no age.
    AccountCheckResult failed{fail("Account check timed out"), at};
    EXPECT_EQ(account_report_lines(ProviderCli::KiroCli, &failed, false, later),
              (std::vector<Line>{{"Account check timed out", Tone::Warning}}));

    // For this provider the status text comes first, then the note that limits are not exposed,
    // then the age.
    AccountCheckResult claude{AccountStatus{"Logged in · Anthropic API key", {}, {}}, at};
    EXPECT_EQ(account_report_lines(ProviderCli::ClaudeCode, &claude, false, later),
              (std::vector<Line>{{"Logged in · Anthropic API key", Tone::Plain},
                                 {"Account limits and credit balance are not exposed by this status command.", Tone::Small},
                                 checked}));
    // Only the second line is compared, since that is where this provider's wording differs.
    AccountCheckResult kiro{AccountStatus{"me@kiro", {}, {}}, at};
    EXPECT_EQ(account_report_lines(ProviderCli::KiroCli, &kiro, false, later)[1].text,
              "Credit balance unavailable through the connected status command; per-turn credits are not a remaining "
              "balance.");

    struct CodexCase {
        json::Value account;
        json::Value limits;
        std::vector<Line> lines;
    };
    // An absent account and one marked unavailable give different warnings. The rate limits line
    // carries the whole limits object unrounded, 7.6 included, and is left out when only credits
    // are reported. A balance given as text is shown as it stands, "12.50", while "unlimited"
    // takes the place of an amount. The line about unreported credits appears only when neither is
    // there.
    const std::vector<CodexCase> cases = {
        {json::Value(), json::Value(),
         {{"No account reported. Use the sign-in controls below.", Tone::Warning}, no_credits, checked}},
        {parse_object({{"unavailable", true}}), json::Value(),
         {{"Account details unavailable from this provider version.", Tone::Warning}, no_credits, checked}},
        // No type: a provider account; the e-mail and the plan on the same row.
        {parse_object({{"email", "a@b.example"}, {"planType", "pro"}}),
         parse_object({{"primary", parse_object({{"usedPercent", 42}, {"windowDurationMins", 300}})},
                       {"secondary", parse_object({{"usedPercent", 7.6}, {"windowDurationMins", 10080}})},
                       {"credits", parse_object({{"unlimited", true}})}}),
         {{"● Provider account", Tone::Identity},
          {"a@b.example", Tone::Plain, true},
          {"pro", Tone::Plan, true},
          {"", Tone::RateLimits, false,
           parse_object({{"primary", parse_object({{"usedPercent", 42}, {"windowDurationMins", 300}})},
                         {"secondary", parse_object({{"usedPercent", 7.6}, {"windowDurationMins", 10080}})},
                         {"credits", parse_object({{"unlimited", true}})}})},
          {"Credits · unlimited (provider reported)", Tone::Plain},
          checked}},
        {parse_object({{"type", "chatgpt"}}), parse_object({{"credits", parse_object({{"balance", "12.50"}})}}),
         {{"● chatgpt", Tone::Identity}, {"Credits · 12.50 remaining", Tone::Plain}, checked}},
        // A balance that is a number is not a reported balance.
        {parse_object({{"type", "apiKey"}}),
         parse_object({{"credits", parse_object({{"unlimited", false}, {"balance", 3}})}}),
         {{"● apiKey", Tone::Identity}, no_credits, checked}},
    };
    // Whole lists are compared, so a line that is extra, missing or out of order fails the case.
    for (const CodexCase& c : cases) {
        AccountCheckResult result{AccountStatus{"", c.account, c.limits}, at};
        EXPECT_EQ(account_report_lines(ProviderCli::Codex, &result, false, later), c.lines);
    }
}

TEST(AccountCards, TheOwnLoginFoldsIntoTheSavedAccountWithItsEmail) {
    const auto at = std::chrono::steady_clock::now();
    std::map<AccountRow, AccountCheckResult> results;
    // A row without an account number is the provider's own login; the numbered rows are saved
    // accounts.
    results.insert_or_assign(AccountRow{ProviderCli::ClaudeCode, std::nullopt},
                             AccountCheckResult{AccountStatus{"Logged in · Signed in\nEmail: me@x.example", {}, {}}, at});
    results.insert_or_assign(AccountRow{ProviderCli::ClaudeCode, 3},
                             AccountCheckResult{AccountStatus{"Logged in · Signed in\nEmail: other@x.example", {}, {}}, at});
    results.insert_or_assign(AccountRow{ProviderCli::ClaudeCode, 4},
                             AccountCheckResult{AccountStatus{"Logged in · Signed in\nEmail: me@x.example", {}, {}}, at});
    results.insert_or_assign(AccountRow{ProviderCli::Codex, std::nullopt},
                             AccountCheckResult{AccountStatus{"", parse_object({{"email", "c@x"}}), {}}, at});
    results.insert_or_assign(AccountRow{ProviderCli::Codex, 5}, AccountCheckResult{fail("Account check timed out"), at});
    // The own Claude login has the address of account 4 and not of 3, so 4 is chosen. Codex is
    // left out of the map: its saved account 5 failed the check and has no address to compare.
    EXPECT_EQ(accounts_matching_own_login(results), (std::map<ProviderCli, std::uint64_t>{{ProviderCli::ClaudeCode, 4}}));
}

// The e-mail a check reported, read as the stored login status: Codex's
// account document, the others' lines; lower case either way.
TEST(AccountCards, TheEmailOfACheckIsReadFromItsStoredLoginStatus) {
    const auto at = std::chrono::steady_clock::now();
    struct Case {
        const char* name;
        ProviderCli cli;
        AccountCheckResult result;
        std::optional<std::string> email;
    };
    const std::vector<Case> cases = {
        {"codex account document", ProviderCli::Codex,
         {AccountStatus{"", parse_object({{"email", "  Me@X.Example "}, {"type", "chatgpt"}}), {}}, at},
         "me@x.example"},
        {"codex e-mail not a text", ProviderCli::Codex, {AccountStatus{"", parse_object({{"email", 5}}), {}}, at},
         std::nullopt},
        {"codex without an account", ProviderCli::Codex, {AccountStatus{}, at}, std::nullopt},
        {"claude reading", ProviderCli::ClaudeCode,
         {AccountStatus{"Logged in · Claude account\r\nEmail:  Me@X.Example ", {}, {}}, at}, "me@x.example"},
        {"kiro lines, the first without an address", ProviderCli::KiroCli,
         {AccountStatus{"email: not available\nAccount email: a@b\nEMAIL: K@Kiro.dev", {}, {}}, at}, "k@kiro.dev"},
        {"failed check", ProviderCli::ClaudeCode, {fail("Account check timed out"), at}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(account_email(c.cli, &c.result), c.email) << c.name;
    // No check yet is treated like a failed one: there is no address.
    EXPECT_EQ(account_email(ProviderCli::Codex, nullptr), std::nullopt);

    const AccountCheckResult codex{AccountStatus{"", parse_object({{"email", "c@x"}}), {}}, at};
    // For Codex the stored output is the account document written as compact JSON, and the parsed
    // form is that same document.
    auto stored = stored_login_status(ProviderCli::Codex, &codex);
    // Both levels are tested before the output is read: there may be no stored status, and a
    // status may have no output.
    ASSERT_TRUE(stored && stored->output);
    EXPECT_EQ(*stored->output, R"({"email":"c@x"})");
    EXPECT_EQ(stored->parsed, codex.status->account);
}

// The own login and a saved account are the same when their addresses differ
// only in letter case.
TEST(AccountCards, TheOwnLoginFoldsIntoTheSavedAccountWhateverTheLetterCase) {
    const auto at = std::chrono::steady_clock::now();
    std::map<AccountRow, AccountCheckResult> results;
    results.insert_or_assign(AccountRow{ProviderCli::Codex, std::nullopt},
                             AccountCheckResult{AccountStatus{"", parse_object({{"email", "Me@X.example"}}), {}}, at});
    // Differs from the own login by a leading blank as well as by letter case, and still counts as
    // the same address.
    results.insert_or_assign(AccountRow{ProviderCli::Codex, 8},
                             AccountCheckResult{AccountStatus{"", parse_object({{"email", " me@x.EXAMPLE"}}), {}}, at});
    EXPECT_EQ(accounts_matching_own_login(results), (std::map<ProviderCli, std::uint64_t>{{ProviderCli::Codex, 8}}));
}

TEST(AccountCards, OlderAccountsAreThoseNoEnvironmentOrUseClaims) {
    storage::Settings settings;
    settings.workspaces.push_back({});
    settings.workspaces[0].directory = "/tmp";
    // Each of the four stands for one situation. Account 1 will be bound to an environment, 2 used
    // by a conversation, 3 used by a launch profile only later in the test, and 4 is left without
    // any claim.
    settings.accounts = {{false, 1, "Bound", providers::ProviderCli::Codex},
                         {false, 2, "Used by a wsl conversation", providers::ProviderCli::Codex},
                         {false, 3, "Forgotten", providers::ProviderCli::Codex},
                         {false, 4, "Unbound but here", providers::ProviderCli::Codex}};
    // Binds account 1 to a named environment, which is enough to keep it out of the list.
    settings.account_environments[1] = "wsl:Ubuntu";
    storage::ConversationProfile kept;
    kept.runtime.account_id = 2;
    kept.workspace = 1;  // no such workspace: its environment is unknown
    settings.conversations.push_back(kept);
    storage::LaunchProfile launch;
    launch.account_id = 3;
    // Position 0 is the workspace in /tmp, so this profile uses account 3 outside the WSL folder
    // asked about. It is added to the settings only after the first look.
    launch.workspace = 0;
    std::vector<std::string> names;
    // In a WSL folder the never-bound account 3 matches nothing and nothing names it.
    for (const auto& a : list_unbound_legacy_accounts(settings, R"(\\wsl$\Ubuntu\home\me)")) names.push_back(a.name);
    // Account 1 is bound and 2 is named by a conversation, even though that conversation's
    // workspace cannot be found. Accounts 3 and 4 remain, in the order of the settings.
    EXPECT_EQ(names, (std::vector<std::string>{"Forgotten", "Unbound but here"}));
    settings.profiles.push_back(launch);
    names.clear();
    for (const auto& a : list_unbound_legacy_accounts(settings, R"(\\wsl$\Ubuntu\home\me)")) names.push_back(a.name);
    // The launch profile now names account 3, so only 4 is left.
    EXPECT_EQ(names, (std::vector<std::string>{"Unbound but here"}));
    // Asked from the local folder, the same settings give an empty list, account 4 included.
    EXPECT_TRUE(list_unbound_legacy_accounts(settings, "/tmp").empty());
}

TEST(AccountCards, UseForNewAgentsChoosesTheLoginNewAgentsStartOn) {
    // The service gets its version check from outside; this one just fails, so no provider program
    // is needed.
    ProviderService service([](ProviderCli, const std::filesystem::path&) -> Result<providers::CliVersionCheck> {
        return fail("not checked");
    });
    storage::Settings settings;
    std::string status;
    // Accepts the settings without writing them anywhere.
    window::SaveSettings save = [](const storage::Settings&) -> Result<void> { return {}; };
    // Codex is the only provider listed as installed, which is why the page model below holds just
    // its own login and the account added.
    ProviderPageContext context{settings, save, "/tmp", {{ProviderCli::Codex, "/bin/codex", {}}}, status};
    EXPECT_EQ(service.new_agent_account(providers::ProviderCli::Codex), std::nullopt);

    // A new account becomes its provider's choice; the own login is no longer marked.
    auto added = service.add_account(context, ProviderCli::Codex, false, "Work");
    // Stops here on failure, because the new account's number is read from the result in the next
    // line.
    ASSERT_TRUE(added) << added.error();
    EXPECT_EQ(service.new_agent_account(providers::ProviderCli::Codex), *added);
    // The choice is kept per provider: adding a Codex account leaves Claude Code on its own login.
    EXPECT_EQ(service.new_agent_account(providers::ProviderCli::ClaudeCode), std::nullopt);
    auto model = service.page_model(context);
    ASSERT_EQ(model.accounts.size(), 2u);
    // The first entry is the provider's own login and the second the new account; exactly one of
    // the two is marked.
    EXPECT_FALSE(model.accounts[0].is_new_agent_account);
    EXPECT_TRUE(model.accounts[1].is_new_agent_account);

    // No account number means the provider's own login, so this undoes the choice that adding the
    // account made.
    service.use_for_new_agents(ProviderCli::Codex, std::nullopt);
    EXPECT_EQ(service.new_agent_account(providers::ProviderCli::Codex), std::nullopt);
    // The model is a snapshot, so it is built again to show the new choice.
    model = service.page_model(context);
    EXPECT_TRUE(model.accounts[0].is_new_agent_account);
    EXPECT_FALSE(model.accounts[1].is_new_agent_account);
}

TEST(AccountCards, EligibleAccountsKeepTheirSelectionOrder) {
    storage::AccountSwitch record;
    // Both flags are set beforehand to show at the end that editing the list leaves them alone.
    record.automatic = record.allow_paid = true;
    window::view::set_account_eligible(record, 2, true);  // B
    window::view::set_account_eligible(record, 1, true);  // then A
    // The order is that of choosing, 2 and then 1, and not that of the numbers.
    EXPECT_EQ(record.eligible, (std::vector<std::uint64_t>{2, 1}));
    window::view::set_account_eligible(record, 2, false);
    EXPECT_EQ(record.eligible, (std::vector<std::uint64_t>{1}));
    record.eligible = {3, 1, 3};  // an older file may repeat one
    // Clearing an account removes each of its entries: {3, 1, 3} becomes {1}. Were only the first
    // removed, account 3 would stay eligible.
    window::view::set_account_eligible(record, 3, false);
    EXPECT_EQ(record.eligible, (std::vector<std::uint64_t>{1}));
    EXPECT_TRUE(record.automatic && record.allow_paid);
}

}  // namespace
}  // namespace vantoril::app
