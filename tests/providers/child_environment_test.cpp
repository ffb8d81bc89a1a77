#include <gtest/gtest.h>

#include <fstream>

#include "json/text_reader.h"
#include "providers/child_environment.h"
#include "providers/path_confinement.h"
#include "support/run_program.h"

namespace vantoril::providers {
namespace {

TEST(WithheldVariables, ProviderCredentials) {
    struct Case {
        const char* name;
        bool credential;
    };
    const Case cases[] = {{"my_api_key", true},        {"OPENCODE_SERVER", true}, {"GITHUB_ACCESS_TOKEN", true},
                          {"aws_profile", true},       {"OPENCODE", false},       {"AWS_REGION", false},
                          {"X_API_KEY", true},         {"_API_KEY", true},        {"A_ACCESS_TOKEN", true},
                          {"_ACCESS_TOKEN", true},     {"XY_API_TOKEN", true},    {"NO_KEY", false}};
    for (const auto& c : cases) EXPECT_EQ(is_provider_credential_variable(c.name), c.credential) << c.name;
}

// Only BASH_FUNC_ and NPM_CONFIG_ are prefixes; names match in any case and
// the inherited pair comes back as it was.
TEST(WithheldVariables, InheritedNamesWithheldUnderACandidateProfile) {
    struct Case {
        const char* name;
        bool withheld;
    };
    const Case cases[] = {{"bash_env", true},         {"BASH_ENV_EXTRA", false}, {"npm_config_cache", true},
                          {"NPM_CONFIGURATION", false}, {"BASH_FUNC_", true},      {"BASH_FUNC_x%%", true},
                          {"Zdotdir", true},          {"NODE_AUTH_TOKEN", true}, {"kiro_api_key", true},
                          {"ANTHROPIC_AUTH_TOKEN", false}, {"PATH", false}};
    for (const auto& c : cases) {
        const VariableList::value_type pair{c.name, "v"};
        const auto withheld = is_withheld_inherited_variable(pair);
        EXPECT_EQ(withheld.has_value(), c.withheld) << c.name;
        if (withheld) EXPECT_EQ(*withheld, pair);
    }
}

TEST(ChildEnvironment, WithoutAProfileTheEntriesPassUnchanged) {
    const VariableList entries = {{"home", "/x"}, {"BASH_ENV", "/y"}};
    auto built = build_candidate_environment(entries);
    ASSERT_TRUE(built.ok());
    EXPECT_EQ(built->variables, entries);
    EXPECT_TRUE(built->directories.empty());
}

TEST(ChildEnvironment, CompositionOrder) {
    const VariableList inherited = {{"PATH", "/bin"},          {"bash_env", "/hook"},     {"OPENAI_API_KEY", "inherited"},
                                    {"LD_PRELOAD", "/evil.so"}, {"GITHUB_ACCESS_TOKEN", "t"}, {"TERM", "dumb"}};
    struct Case {
        VariableList prepared;
        bool candidate;
        VariableList expected;
    };
    const Case cases[] = {
        {{}, false,
         {{"PATH", "/bin"}, {"bash_env", "/hook"}, {"OPENAI_API_KEY", "inherited"}, {"GITHUB_ACCESS_TOKEN", "t"},
          {"TERM", "xterm-256color"}}},
        {{{"OPENAI_API_KEY", "own"}}, true,
         {{"PATH", "/bin"}, {"GITHUB_ACCESS_TOKEN", "t"}, {"TERM", "xterm-256color"}, {"OPENAI_API_KEY", "own"}}},
        {{{"BRINMARSH_ISOLATED_ACCOUNT", "1"}}, false,
         {{"PATH", "/bin"}, {"bash_env", "/hook"}, {"GITHUB_ACCESS_TOKEN", "t"}, {"TERM", "xterm-256color"},
          {"BRINMARSH_ISOLATED_ACCOUNT", "1"}}},
        {{{"BRINMARSH_OPENCODE_ACCOUNT", "1"}, {"PATH", "/a"}, {"PATH", "/b"}}, false,
         {{"PATH", "/b"}, {"bash_env", "/hook"}, {"TERM", "xterm-256color"}, {"BRINMARSH_OPENCODE_ACCOUNT", "1"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(compose_child_environment(inherited, {{"TERM", "xterm-256color"}}, c.prepared, c.candidate), c.expected);
}

TEST(PathConfinement, ResolvingPaths) {
    test::TempDir dir;
    const std::filesystem::path root = std::filesystem::canonical(dir.path());
    std::filesystem::create_directories(root / "data");
    { std::ofstream(root / "data" / "x") << "f"; }
    std::filesystem::create_directory_symlink("/", root / "data" / "link");
    struct Case {
        std::filesystem::path path;
        std::string error;  // empty: resolves
    };
    const Case cases[] = {
        {"relative", "Candidate path must be absolute without parent traversal"},
        {root / "data" / ".." / "x", "Candidate path must be absolute without parent traversal"},
        {root / "data" / "x" / "y", "Candidate path ancestor is not a directory"},
        {root / "data" / "link" / "tmp", "Candidate path contains a reparse point"},
        {root / "data" / "provider-defaults" / "home", ""},
    };
    for (const auto& c : cases) {
        auto r = resolve_candidate_path(c.path);
        if (c.error.empty()) {
            ASSERT_TRUE(r.ok()) << r.error();
            EXPECT_EQ(*r, root / "data" / "provider-defaults" / "home");
        } else {
            ASSERT_FALSE(r.ok()) << c.path;
            EXPECT_EQ(r.error(), c.error);
        }
    }
    EXPECT_TRUE(ensure_path_within_root(root / "data", root / "data").ok());
    auto outside = ensure_path_within_root(root / "data", root / "config");
    ASSERT_FALSE(outside.ok());
    EXPECT_EQ(outside.error(), "Candidate path is outside its selected root");
    EXPECT_TRUE(check_candidate_home_directory("relative").ok());  // no profile: nothing checked
    EXPECT_TRUE(ensure_profile_directory(root / "made" / "deep").ok());
    EXPECT_TRUE(std::filesystem::is_directory(root / "made" / "deep"));
}

}  // namespace
}  // namespace vantoril::providers
