#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "json/record.h"
#include "providers/provider_table.h"

namespace vantoril::providers {
namespace {

// The name a stored enum description gives the provider.
std::string_view variant_name(const json::EnumDesc& desc, ProviderCli cli) {
    return desc.variants[desc.index(&cli)].name;
}

struct Row {
    ProviderCli cli;
    std::string_view stored;
    std::string_view tool;
    std::string_view label;
    AgentWire protocol;
    std::optional<std::uint8_t> acp;
    bool names_conversation_at_launch;
    bool keeps_coordination;
    ProviderAccounts accounts;
};

constexpr Row kRows[] = {
    {ProviderCli::Codex, "Codex", "codex", "Codex", AgentWire::AppServer,
     std::nullopt, false, true, {"codex", "CODEX_HOME", true, true, "OPENAI_API_KEY", AccountHandoff::Rollout}},
    {ProviderCli::ClaudeCode, "Claude", "claude", "Claude Code", AgentWire::StreamJson,
     3, true, false, {"claude", "CLAUDE_CONFIG_DIR", true, true, "ANTHROPIC_API_KEY", AccountHandoff::Transcript}},
    {ProviderCli::KiroCli, "Kiro", "kiro", "Kiro CLI", AgentWire::Acp, 0, false, false,
     {"kiro", "KIRO_HOME", true, false, "", AccountHandoff::SessionFiles}},
    {ProviderCli::Cursor, "Cursor", "cursor", "Cursor", AgentWire::Acp, 1, false, false,
     {"codex", "CURSOR_CONFIG_DIR", false, true, "CURSOR_API_KEY", AccountHandoff::SessionId}},
    {ProviderCli::OpenCode, "OpenCode", "opencode", "OpenCode", AgentWire::Acp, 2, false,
     false, {"opencode", "XDG_DATA_HOME", true, false, "", AccountHandoff::SessionId}},
};

TEST(ProviderTable, EveryProviderRoundTripsAndKeepsItsStoredNames) {
    ASSERT_EQ(provider_table().size(), std::size(kRows));
    const json::EnumDesc& settings = *json::ops_of<ProviderCli>().enumeration;
    const json::EnumDesc& manager = *storage::lower_case_provider_kind_ops().enumeration;
    for (std::size_t i = 0; i < std::size(kRows); ++i) {
        const Row& r = kRows[i];
        SCOPED_TRACE(std::string(r.stored));
        const ProviderEntry& entry = provider_table()[i];
        EXPECT_EQ(entry.cli, r.cli) << "the table keeps catalogue order";
        EXPECT_EQ(&provider_info(r.cli), &entry);

        EXPECT_EQ(entry.stored_kind, r.stored);
        EXPECT_EQ(entry.manager_kind, r.tool);
        EXPECT_EQ(entry.display_name, r.label);
        // The stored records spell the kind as the table does.
        EXPECT_EQ(variant_name(settings, r.cli), r.stored);
        EXPECT_EQ(variant_name(manager, r.cli), r.tool);
        EXPECT_EQ(provider_cli_from_stored_kind(r.stored), r.cli);
        EXPECT_EQ(provider_cli_from_manager_kind(r.tool), r.cli);
        EXPECT_EQ(provider_cli_from_stored_kind(r.tool), std::nullopt) << "names are case-sensitive";
        EXPECT_EQ(provider_cli_from_manager_kind(r.stored), std::nullopt);

        EXPECT_EQ(entry.protocol, r.protocol);
        EXPECT_EQ(entry.acp_provider, r.acp);
        if (r.acp) {
            EXPECT_EQ(provider_cli_from_acp_provider(*r.acp), r.cli);
        }
        EXPECT_EQ(entry.launch.names_conversation_at_launch, r.names_conversation_at_launch);
        EXPECT_EQ(entry.launch.keeps_coordination, r.keeps_coordination);
        // Account home folders keep their names on disk.
        EXPECT_EQ(entry.accounts.home_prefix, r.accounts.home_prefix);
        EXPECT_EQ(entry.accounts.home_variable, r.accounts.home_variable);
        EXPECT_EQ(entry.accounts.sign_in, r.accounts.sign_in);
        EXPECT_EQ(entry.accounts.api_key, r.accounts.api_key);
        EXPECT_EQ(entry.accounts.key_variable, r.accounts.key_variable);
        EXPECT_EQ(entry.accounts.handoff, r.accounts.handoff);
        EXPECT_EQ(provider_cli_from_index(i), r.cli);
    }
    EXPECT_EQ(provider_cli_from_index(std::size(kRows)), std::nullopt);
    EXPECT_EQ(provider_cli_from_manager_kind("gemini"), std::nullopt);
}

// Both spellings list the providers in the stored order, and a name read back is its provider.
TEST(ProviderTable, StoredNamesListEveryProviderOnceInStoredOrder) {
    const json::EnumDesc& settings = *json::ops_of<ProviderCli>().enumeration;
    const json::EnumDesc& manager = *storage::lower_case_provider_kind_ops().enumeration;
    const std::vector<std::string_view> stored = {"Codex", "Kiro", "Cursor", "OpenCode", "Claude"};
    const std::vector<std::string_view> lower = {"codex", "kiro", "cursor", "opencode", "claude"};
    ASSERT_EQ(stored_provider_order.size(), stored.size());
    std::set<ProviderCli> seen;
    for (std::size_t i = 0; i < stored_provider_order.size(); ++i) {
        const ProviderCli cli = stored_provider_order[i];
        for (const json::EnumDesc* desc : {&settings, &manager}) {
            ASSERT_EQ(desc->variants.size(), stored.size());
            EXPECT_EQ(desc->index(&cli), i);
            ProviderCli selected = i == 0 ? ProviderCli::OpenCode : ProviderCli::Codex;
            desc->select(&selected, i);
            EXPECT_EQ(selected, cli);
        }
        EXPECT_EQ(settings.variants[i].name, stored[i]);
        EXPECT_EQ(manager.variants[i].name, lower[i]);
        seen.insert(cli);
    }
    EXPECT_EQ(seen.size(), all_provider_clis.size());
}

// What the window asks of each provider beside its agents, and how it shows it.
TEST(ProviderTable, EachProviderKeepsItsCommandsItsLookAndItsKeySlot) {
    using Words = std::vector<std::string>;
    struct Look {
        ProviderCli cli;
        Words sign_in, account_status;
        AccountStatusForm status_form;
        std::optional<std::uint8_t> key_slot;
        std::uint32_t accent, transcript;
        std::string_view badge, wire;
    };
    const Look looks[] = {
        {ProviderCli::Codex, {"login"}, {}, AccountStatusForm::AppServer, 0, 0x55EBC1, 0xE23EE0, "Co", "app-server"},
        {ProviderCli::ClaudeCode, {"auth", "login", "--claudeai"}, {"auth", "status"}, AccountStatusForm::ClaudeJson, 1,
         0xF8A171, 0xF8A171, "Cl", "stream-json"},
        {ProviderCli::KiroCli, {"login"}, {"whoami"}, AccountStatusForm::FirstLines, std::nullopt, 0xB67BFF, 0x00EDFF,
         "Ki", "ACP"},
        {ProviderCli::Cursor, {"login"}, {"status"}, AccountStatusForm::FirstLines, 2, 0x5FB0FF, 0x2D7AFF, "Cu", "ACP"},
        {ProviderCli::OpenCode, {"auth", "login"}, {"auth", "list"}, AccountStatusForm::OpenCodeLogins, std::nullopt,
         0xDAE0EB, 0xDAE0EB, "OC", "ACP"},
    };
    ASSERT_EQ(std::size(looks), kProviderCount);
    for (const Look& l : looks) {
        const ProviderEntry& entry = provider_info(l.cli);
        SCOPED_TRACE(std::string(entry.display_name));
        EXPECT_EQ(command_words(entry.commands.sign_in), l.sign_in);
        EXPECT_EQ(command_words(entry.commands.account_status), l.account_status);
        EXPECT_EQ(entry.commands.status_form, l.status_form);
        EXPECT_EQ(entry.session_key_slot, l.key_slot);
        EXPECT_EQ(entry.accent_rgb, l.accent);
        EXPECT_EQ(entry.transcript_rgb, l.transcript);
        EXPECT_EQ(entry.badge, l.badge);
        EXPECT_EQ(entry.wire_label, l.wire);
        EXPECT_EQ(provider_by_display_name(entry.display_name), &entry);
    }
    EXPECT_EQ(provider_by_display_name("Kiro"), nullptr) << "a stored name is not a label";

    // Only the providers without an npm package install with their vendor's script and link its guide.
    struct Installer {
        ProviderCli cli;
        std::string_view origin, guide, alias;
    };
    const Installer installers[] = {
        {ProviderCli::Codex, "", "", ""},
        {ProviderCli::ClaudeCode, "", "", ""},
        {ProviderCli::KiroCli, "https://cli.kiro.dev", "https://kiro.dev/docs/cli/installation/", ""},
        {ProviderCli::Cursor, "https://cursor.com", "https://cursor.com/docs/cli/installation", "cursor-agent"},
        {ProviderCli::OpenCode, "", "", ""},
    };
    for (const Installer& i : installers) {
        const ProviderEntry& entry = provider_info(i.cli);
        SCOPED_TRACE(std::string(entry.display_name));
        EXPECT_EQ(entry.installer.origin, i.origin);
        EXPECT_EQ(entry.installer.guide, i.guide);
        EXPECT_EQ(entry.installed_alias, i.alias);
        EXPECT_EQ(entry.installer.origin.empty(), !entry.npm_package.empty());
    }
    EXPECT_EQ(command_words(" a  b "), (Words{"a", "b"}));
}

}  // namespace
}  // namespace vantoril::providers
