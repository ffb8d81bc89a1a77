// What the catalogue tells apart for each provider CLI, and where the
// program keeps the CLIs it installs itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "providers/catalogue.h"
#include "storage/profile.h"
#include "support/files.h"
#include "support/in_child.h"
#include "support/run_program.h"

namespace vantoril::providers {
namespace {

namespace fs = std::filesystem;

TEST(ProviderCatalogue, EachProviderInCatalogueOrder) {
    struct Row {
        ProviderCli cli;
        std::string_view display, executable;
        std::optional<std::string_view> package, folder;
    };
    const Row rows[] = {
        {ProviderCli::Codex, "Codex", "codex", "@openai/codex", "codex"},
        {ProviderCli::ClaudeCode, "Claude Code", "claude", "@anthropic-ai/claude-code", "claude"},
        {ProviderCli::KiroCli, "Kiro CLI", "kiro-cli", std::nullopt, std::nullopt},
        {ProviderCli::Cursor, "Cursor", "agent", std::nullopt, std::nullopt},
        {ProviderCli::OpenCode, "OpenCode", "opencode", "opencode-ai", "opencode"},
    };
    ASSERT_EQ(std::size(rows), all_provider_clis.size());
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& r = rows[i];
        SCOPED_TRACE(std::string(r.display));
        EXPECT_EQ(all_provider_clis[i], r.cli);
        EXPECT_EQ(static_cast<std::size_t>(r.cli), i);
        EXPECT_EQ(display_name(r.cli), r.display);
        EXPECT_EQ(executable_base_name(r.cli), r.executable);
        EXPECT_EQ(npm_package(r.cli), r.package);
        EXPECT_EQ(managed_package_folder(r.cli), r.folder);
        EXPECT_EQ(is_npm_provider(r.cli), r.package.has_value());
        // An npm provider's managed folder is named after its executable.
        if (r.folder) EXPECT_EQ(*r.folder, r.executable);
    }
}

// Every stored kind selects its catalogue entry by name: by raw position four
// of the five would be wrong.
TEST(ProviderCatalogue, StoredKindsConvertByName) {
    const std::pair<std::string_view, ProviderCli> kinds[] = {
        {"Codex", ProviderCli::Codex},   {"Kiro", ProviderCli::KiroCli},         {"Cursor", ProviderCli::Cursor},
        {"OpenCode", ProviderCli::OpenCode}, {"Claude", ProviderCli::ClaudeCode},
    };
    std::size_t moved = 0;
    for (std::size_t stored = 0; stored < std::size(kinds); ++stored) {
        const auto& [name, cli] = kinds[stored];
        EXPECT_EQ(stored_provider_order[stored], cli) << name;
        EXPECT_EQ(provider_cli_from_stored_kind(name), cli) << name;
        if (static_cast<std::size_t>(cli) != stored) ++moved;
    }
    EXPECT_EQ(moved, 4u);
}

TEST(ProviderCatalogue, StorageDirectoryWithoutAProfileAndWithOne) {
    test::TempDir temp;
    const fs::path base = fs::canonical(temp.path());
    const fs::path root = base / "candidate";
    test::ScopedEnv env{{"HOME", (base / "home").c_str()}, {"XDG_CONFIG_HOME", nullptr}, {"XDG_DATA_HOME", nullptr}};
    const std::string report = test::in_child([&] {
        auto where = [] {
            auto dir = provider_storage_directory();
            return dir ? dir->string() : "error: " + dir.error();
        };
        std::string out = "plain=" + where() + "\n";
        ::unsetenv("HOME");
        out += "homeless=" + where() + "\n";
        std::vector<std::string> args{"vantoril", "--candidate-profile-root", root.string()};
        auto parsed = storage::parse_candidate_profile(args);
        out += "parse=" + (parsed ? std::string("ok") : parsed.error()) + "\n";
        out += "candidate=" + where() + "\n";
        return out;
    });
    EXPECT_EQ(report, "plain=" + base.string() + "/home/.local/share/Brinmarsh/AgentQuarryden/data/providers\n" +
                          "homeless=error: Cannot locate provider storage\n" + "parse=ok\n" +
                          "candidate=" + root.string() + "/data/providers\n");
    // Resolving the folder makes nothing.
    EXPECT_FALSE(fs::exists(base / "home"));
}

}  // namespace
}  // namespace vantoril::providers
