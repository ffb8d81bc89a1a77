/*
 * Pins down the lookups that commands run over saved settings and records, mostly by walking a
 * table of cases through one function and printing the case that fails. Lookups returning a
 * pointer are compared by address with an element of the test's own vector, so an equal copy does
 * not pass, and that vector must not be resized while the pointers are in use. Revisions are
 * computed from the records during the test, so the expectations do not depend on how a digest
 * looks.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "commands/record_revisions.h"
#include "commands/saved_lookups.h"

namespace vantoril::window {
namespace {

using providers::ProviderCli;

// Fields not set here keep their defaults, so profiles built this way differ only in the values a
// test passes.
storage::LaunchProfile profile(std::uint64_t workspace, std::string name, std::string executable = "sh") {
    storage::LaunchProfile p;
    p.workspace = workspace;
    p.name = std::move(name);
    p.executable = std::move(executable);
    return p;
}

TEST(SavedLookups, LaunchProfileByNameTrimsOnlyTheGivenName) {
    storage::Settings settings;
    // The first entry is stored with a leading space to tell trimming the request from trimming
    // the record. For workspace 0, "  Builder\t" becomes "Builder", passes over " Builder" at
    // index 0 and the workspace 1 entry at index 1, and ends at index 2.
    settings.profiles = {profile(0, " Builder"), profile(1, "Builder"), profile(0, "Builder")};
    struct Case {
        std::size_t workspace;
        std::string name;
        const storage::LaunchProfile* found;
    };
    // The table holds pointers into settings.profiles, so it has to be built after the vector is
    // filled; assigning to the vector later could leave them dangling.
    const Case cases[] = {
        {0, "  Builder\t", &settings.profiles[2]},
        {0, "Builder", &settings.profiles[2]},  // the stored " Builder" is not it
        {1, "Builder ", &settings.profiles[1]},
        {2, "Builder", nullptr},
        {0, "builder", nullptr},
    };
    for (const Case& c : cases) EXPECT_EQ(find_launch_profile_by_name(settings, c.workspace, c.name), c.found) << c.name;
}

TEST(SavedLookups, SavedTerminalUnchangedOnlyAtItsRevision) {
    const std::vector<storage::LaunchProfile> profiles = {profile(0, "A", "one"), profile(1, "A", "two")};
    const std::string first = launch_profile_json_digest_hex(profiles[0]);
    const std::string second = launch_profile_json_digest_hex(profiles[1]);
    struct Case {
        std::size_t workspace;
        std::string name;
        std::string revision;
        bool unchanged;
    };
    // Workspace, name and revision must all fit. Unlike the lookup by name above, " A" is not
    // trimmed here, and a revision that is empty or one character short is a mismatch, so a
    // matching prefix is not enough.
    const Case cases[] = {
        {0, "A", first, true},   {1, "A", second, true}, {0, "A", second, false},  // another workspace's revision
        {0, "B", first, false},  {0, " A", first, false}, {0, "A", "", false},
        {0, "A", std::string(first.begin(), first.end() - 1), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(saved_terminal_profile_unchanged(profiles, c.workspace, c.name, c.revision), c.unchanged)
            << c.workspace << " " << c.name;
}

TEST(SavedLookups, KeptAgentAtRevisionMatchesWorkspaceAgentAndRevision) {
    std::vector<storage::ConversationProfile> kept(3);
    // Agent 7 exists in workspaces 10 and 20, and workspace 20 also holds agent 8, so neither
    // number identifies a record alone.
    kept[0].agent_id = 7, kept[0].workspace_id = 10, kept[0].name = "a";
    kept[1].agent_id = 7, kept[1].workspace_id = 20, kept[1].name = "b";
    kept[2].agent_id = 8, kept[2].workspace_id = 20, kept[2].name = "c";
    const std::string b = conversation_profile_json_digest_hex(kept[1]);
    struct Case {
        std::uint64_t workspace, agent;
        std::string revision;
        const storage::ConversationProfile* found;
    };
    // The first row must pass over kept[0], which has the right agent in the wrong workspace. For
    // {20, 8, b}, kept[2] fits both numbers, but b was computed from kept[1], so the answer is
    // null.
    const Case cases[] = {
        {20, 7, b, &kept[1]},
        {10, 7, b, nullptr},  // same agent elsewhere: its own revision differs
        {10, 7, conversation_profile_json_digest_hex(kept[0]), &kept[0]},
        {20, 8, b, nullptr},
        {20, 7, "", nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(find_conversation_profile_at_revision(kept, c.workspace, c.agent, c.revision), c.found)
            << c.workspace << "/" << c.agent;
}

TEST(SavedLookups, RecordNamedLikeEntryIsTheFirstOfThatWorkspace) {
    // Indexes 1 and 2 hold identical records, and only the address shows which one came back.
    // Workspace 0 skips index 0 and stops at index 1.
    std::vector<storage::LaunchProfile> profiles = {profile(1, "T"), profile(0, "T"), profile(0, "T")};
    EXPECT_EQ(find_record_named_like_workspace_entry(profiles, 0, "T"), &profiles[1]);
    EXPECT_EQ(find_record_named_like_workspace_entry(profiles, 1, "T"), &profiles[0]);
    // The name is compared exactly; the trailing space is not trimmed away.
    EXPECT_EQ(find_record_named_like_workspace_entry(profiles, 0, "T "), nullptr);
    EXPECT_EQ(find_record_named_like_workspace_entry(profiles, 2, "T"), nullptr);
}

TEST(SavedLookups, FieldMoveOrphanNeedsWorkspaceNameAndRevision) {
    // The two orphans share name and revision and differ only in workspace, so a lookup that
    // ignored the workspace would return the first for both.
    std::vector<manager::FieldMoveOrphan> orphans(2);
    orphans[0].workspace_id = 1, orphans[0].name = "plan-a", orphans[0].plan_revision = "r1";
    orphans[1].workspace_id = 2, orphans[1].name = "plan-a", orphans[1].plan_revision = "r1";
    EXPECT_EQ(find_field_move_orphan(orphans, 2, "plan-a", "r1"), &orphans[1]);
    EXPECT_EQ(find_field_move_orphan(orphans, 1, "plan-a", "r1"), &orphans[0]);
    EXPECT_EQ(find_field_move_orphan(orphans, 1, "plan-a", "r2"), nullptr);
    EXPECT_EQ(find_field_move_orphan(orphans, 1, "plan-b", "r1"), nullptr);
    EXPECT_EQ(find_field_move_orphan(orphans, 3, "plan-a", "r1"), nullptr);
}

TEST(SavedLookups, ProviderTaskById) {
    std::vector<agents::ProviderTask> tasks(2);
    tasks[0].id = "t1";
    tasks[1].id = "t2";
    EXPECT_EQ(find_provider_task_by_id(tasks, "t2"), &tasks[1]);
    EXPECT_EQ(find_provider_task_by_id(tasks, "T2"), nullptr);
    // An empty id is compared like any other. It must not act as a wildcard that picks the first
    // task.
    EXPECT_EQ(find_provider_task_by_id(tasks, ""), nullptr);
    EXPECT_EQ(find_provider_task_by_id({}, "t1"), nullptr);
}

TEST(SavedLookups, AccountListedForProvider) {
    const std::vector<storage::ProviderAccount> accounts = {{false, 3, "c", ProviderCli::ClaudeCode},
                                                            {false, 4, "x", ProviderCli::Codex}};
    struct Case {
        std::optional<std::uint64_t> account;
        ProviderCli provider;
        bool listed;
    };
    // The account number and the provider must match in the same record: 4 is saved, but for
    // Codex, so asking for it under Claude Code gives false. Having no account is not listed
    // either.
    const Case cases[] = {
        {3, ProviderCli::ClaudeCode, true},
        {3, static_cast<ProviderCli>(4), false},  // Claude Code is 1 in this order, not 4
        {4, ProviderCli::Codex, true},
        {4, ProviderCli::ClaudeCode, false},
        {5, ProviderCli::Codex, false},
        {std::nullopt, ProviderCli::Codex, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(account_listed_for_provider(c.account, accounts, c.provider), c.listed)
            << c.account.value_or(0) << " " << static_cast<int>(c.provider);
}

TEST(SavedLookups, ConfigOptionHasChoice) {
    std::vector<agents::ConfigOption> options(4);
    options[0].id = "effort";
    options[0].choices = {{"High", "", ""}};
    options[1].id = "effort";  // a second option of that id is tried as well
    options[1].choices = {{"low", "", ""}, {"high", "", ""}};
    options[2].id = "";
    options[2].choices = {{"on", "", ""}};
    options[3].id = "effort2";
    options[3].choices = {{"max", "", ""}};
    struct Case {
        std::string key, value;
        bool offered;
    };
    // The part after "config:" is compared whole with the option id, so "config:effor" finds
    // nothing, while "config:" selects the option whose id is empty and "config" without the colon
    // selects none. Values are case-sensitive: "High" comes from the first effort option and
    // "high" from the second, but "HIGH" from neither.
    const Case cases[] = {
        {"config:effort", "high", true}, {"config:effort", "High", true}, {"config:effort", "HIGH", false},
        {"config:effort", "max", false}, {"config:effor", "high", false}, {"config:", "on", true},
        {"config:", "high", false},      {"config", "on", false},         {"config:effort2", "max", true},
    };
    for (const Case& c : cases) EXPECT_EQ(config_option_has_choice(options, c.key, c.value), c.offered) << c.key << "=" << c.value;
    // Only exactly "High" is offered by the first option.
    options.erase(options.begin() + 1);
    EXPECT_FALSE(config_option_has_choice(options, "config:effort", "high"));
}

TEST(SavedLookups, LabelsByNameOrPosition) {
    struct Case {
        std::uint64_t count, first, last;
        std::vector<std::string> names;
    };
    // The count decides the form of the name: 1 gives the bare name, more gives the position plus
    // one. The range includes first and excludes last, so {3, 1, 3} covers positions 1 and 2 and
    // yields "Alpha 2" and "Alpha 3". It is not cut to the count, as {1, 0, 2} gives the bare name
    // twice, and a first at or past last gives an empty list.
    const Case cases[] = {
        {1, 0, 1, {"Alpha"}},
        {2, 0, 2, {"Alpha 1", "Alpha 2"}},
        {3, 0, 3, {"Alpha 1", "Alpha 2", "Alpha 3"}},
        {3, 1, 3, {"Alpha 2", "Alpha 3"}},
        {1, 0, 2, {"Alpha", "Alpha"}},
        {2, 2, 2, {}},
        {2, 3, 1, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(label_entries_by_name_or_position("Alpha", c.count, c.first, c.last), c.names) << c.count << c.first << c.last;
}

TEST(SavedLookups, IdentitiesForEntriesAdvanceTheCounter) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        std::uint64_t next;
        std::size_t entries;
        std::vector<std::uint64_t> ids;
        std::uint64_t next_after;
    };
    // The counter ends one past the last number given out: three entries from 5 take 5, 6 and 7
    // and leave 8. At the top it stays put instead of wrapping to 0, so starting at kMax - 1 the
    // third entry gets kMax again. Numbers are therefore distinct only below that limit.
    const Case cases[] = {
        {5, 3, {5, 6, 7}, 8},
        {0, 2, {1, 2}, 3},  // a stored 0 becomes 1
        {kMax - 1, 3, {kMax - 1, kMax, kMax}, kMax},
        {9, 0, {}, 9},
    };
    for (const Case& c : cases) {
        storage::Settings settings;
        settings.next_identity = c.next;
        // The entries are equal strings on purpose: each one still takes its own number, so equal
        // entries are not merged.
        const std::vector<std::string> entries(c.entries, "agent");
        EXPECT_EQ(allocate_identities_for_entries(entries, settings), c.ids) << c.next;
        EXPECT_EQ(settings.next_identity, c.next_after) << c.next;
    }
}

TEST(SavedLookups, ProviderAccountLabelsPreferTheReportedAddress) {
    const std::vector<storage::ProviderAccount> accounts = {{false, 1, "work", ProviderCli::ClaudeCode},
                                                            {false, 2, "home", ProviderCli::Codex},
                                                            {false, 3, "spare", ProviderCli::ClaudeCode}};
    // Only account 3 has an address. For the others nullopt makes the label fall back to the saved
    // name, as with "work" for account 1.
    const AccountEmailLookup email = [](std::uint64_t id) -> std::optional<std::string> {
        if (id == 3) return "spare@example.com";
        return std::nullopt;
    };
    struct Case {
        ProviderCli provider;
        bool lookup;
        std::vector<std::pair<std::uint64_t, std::string>> labels;
    };
    // Accounts of other providers are left out and the saved order is kept, so Claude Code lists 1
    // and then 3. A provider with no saved account gives an empty list.
    const Case cases[] = {
        {ProviderCli::ClaudeCode, true, {{1, "work"}, {3, "spare@example.com"}}},
        {ProviderCli::ClaudeCode, false, {{1, "work"}, {3, "spare"}}},
        {ProviderCli::Codex, true, {{2, "home"}}},
        {ProviderCli::Cursor, true, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<std::uint64_t, std::string>> got;
        // When the case wants no lookup, a default-built one is passed, and account 3 is then
        // labelled "spare".
        for (const AccountChoice& choice : list_provider_account_labels(accounts, c.provider, c.lookup ? email : AccountEmailLookup{}))
            got.emplace_back(choice.account.value_or(0), choice.label);
        EXPECT_EQ(got, c.labels) << static_cast<int>(c.provider);
    }
}

TEST(SavedLookups, ExistingLoginChoicesOfLocatedProviders) {
    // Claude Code has an entry but no path, so it must yield no choice even when it is listed.
    const std::vector<LocatedProvider> located = {{ProviderCli::Codex, "/bin/codex", {}},
                                                  {ProviderCli::ClaudeCode, std::nullopt, {}},
                                                  {ProviderCli::KiroCli, "/bin/kiro", {}}};
    struct Case {
        std::vector<ProviderCli> listed;
        std::vector<std::string> labels;
    };
    // Labels follow the order of the listed providers, not of the located table: listing Kiro CLI
    // before Codex puts it first although Codex is first in the table.
    const Case cases[] = {
        {{ProviderCli::Codex, ProviderCli::ClaudeCode, ProviderCli::KiroCli},
         {"Codex \u00b7 existing login", "Kiro CLI \u00b7 existing login"}},
        {{ProviderCli::KiroCli, ProviderCli::Codex}, {"Kiro CLI \u00b7 existing login", "Codex \u00b7 existing login"}},
        {{ProviderCli::OpenCode}, {}},  // not in the table
        {{}, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> got;
        for (const ExistingLoginChoice& choice : list_configured_provider_labels(c.listed, located)) got.push_back(choice.label);
        EXPECT_EQ(got, c.labels) << c.listed.size();
    }
}

}  // namespace
}  // namespace vantoril::window
