// What keeps each CLI from a workspace's own configuration.
#include "agents/project_config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "support/run_program.h"

namespace vantoril::agents {
namespace {

namespace fs = std::filesystem;

TEST(ProjectConfig, ClaudeReadsOnlyTheUsersSettingsAndOpenCodeNoProjectConfig) {
    EXPECT_EQ(claude_user_settings_args(), (std::vector<std::string>{"--setting-sources", "user"}));
    EXPECT_EQ(opencode_user_config_environment(),
              (platform::VariableList{{"OPENCODE_DISABLE_PROJECT_CONFIG", "1"}}));
}

TEST(ProjectConfig, CodexTrustsNoFolderItCouldKeyTheWorkspaceBy) {
    test::TempDir root;
    // The root is resolved first because the expected folders are compared as exact strings, and a
    // temporary directory reached through a link would be spelled differently. The quote marks in
    // the name serve the escaping check at the end.
    const fs::path repo = fs::canonical(root.path()) / "repo \"q\"";
    const fs::path sub = repo / "sub";
    fs::create_directories(sub);
    // An empty .git directory is all that makes this a repository; no git command runs.
    fs::create_directories(repo / ".git");
    fs::create_directory_symlink(sub, fs::path(root.path()) / "link");
    const std::string link = (fs::path(root.path()) / "link").string();
    struct Case {
        const char* name;
        std::string folder;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"the repository itself, with a trailing slash", repo.string() + "/", {repo.string()}},
        {"a folder inside the repository", sub.string(), {sub.string(), repo.string()}},
        {"a link to that folder", link, {link, sub.string(), repo.string()}},
        {"a folder that is not there", (fs::path(root.path()) / "gone").string(),
         {(fs::path(root.path()) / "gone").string(), (fs::canonical(root.path()) / "gone").string()}},
        {"no folder", "", {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> expected = c.expected;
        // The missing folder is expected both as given and under the resolved root. Where the
        // temporary directory has no link in its path the two strings are equal, and the
        // neighbouring duplicate has to go before comparing.
        expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
        EXPECT_EQ(codex_trust_folders(c.folder), expected) << c.name;
    }
    // One override, each folder a quoted TOML key (the quotes in the name escaped).
    auto key = [](std::string folder) {
        // The search resumes two characters on, past the added backslash and the quote it escapes;
        // one character on would find the same quote forever. For a"b the quote at 1 becomes a\"b
        // and the next search starts at 3.
        for (std::size_t at = folder.find('"'); at != std::string::npos; at = folder.find('"', at + 2))
            folder.insert(at, "\\");
        return "\"" + folder + "\"={trust_level=\"untrusted\"}";
    };
    EXPECT_EQ(codex_untrusted_project_args(sub.string()),
              (std::vector<std::string>{"-c", "projects={" + key(sub.string()) + "," + key(repo.string()) + "}"}));
    // No folder gives no arguments at all, not an override with an empty table.
    EXPECT_TRUE(codex_untrusted_project_args("").empty());
}

}  // namespace
}  // namespace vantoril::agents
