#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "json/text_reader.h"
#include "providers/child_environment.h"
#include "providers/path_confinement.h"
#include "storage/profile.h"
#include "support/files.h"
#include "support/in_child.h"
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


// Opens a candidate profile at `root` in a forked child and reports what `body` says.
std::string in_candidate_profile(const std::filesystem::path& root, const std::function<std::string()>& body) {
    return test::in_child([&] {
        std::vector<std::string> args{"vantoril", "--candidate-profile-root", root.string()};
        if (auto parsed = storage::parse_candidate_profile(args); !parsed) return "parse: " + parsed.error();
        return body();
    });
}

std::string render(const CandidateEnvironment& built) {
    std::string out;
    for (const auto& [name, value] : built.variables) out += name + "=" + value + "\n";
    out += "dirs:";
    for (const auto& dir : built.directories) out += " " + dir.string();
    return out + "\n";
}

TEST(ChildEnvironment, AnEmptyListUnderAProfile) {
    test::TempDir temp;
    const std::filesystem::path root = std::filesystem::canonical(temp.path()) / "p";
    test::ScopedEnv env{{"HOME", temp.path().c_str()}, {"XDG_CONFIG_HOME", nullptr}, {"XDG_DATA_HOME", nullptr}};
    const std::string report = in_candidate_profile(root, [&] {
        auto built = build_candidate_environment({});
        if (!built) return "failed: " + built.error();
        std::string out = render(*built);
        // Building creates nothing.
        if (std::filesystem::exists(root / "data" / "provider-defaults")) out += "created\n";
        return out;
    });
    const std::string pd = (root / "data" / "provider-defaults").string(), h = pd + "/home";
    const std::pair<const char*, std::string> fixed[] = {
        {"HOME", h},
        {"USERPROFILE", h},
        {"APPDATA", h + "/AppData/Roaming"},
        {"LOCALAPPDATA", h + "/AppData/Local"},
        {"XDG_CONFIG_HOME", h + "/.config"},
        {"XDG_DATA_HOME", h + "/.local/share"},
        {"XDG_CACHE_HOME", h + "/.cache"},
        {"XDG_STATE_HOME", h + "/.local/state"},
        {"XDG_RUNTIME_DIR", pd + "/runtime"},
        {"TEMP", pd + "/tmp"},
        {"TMP", pd + "/tmp"},
        {"TMPDIR", pd + "/tmp"},
        {"CODEX_HOME", pd + "/codex-0"},
        {"KIRO_HOME", pd + "/kiro-0"},
        {"CURSOR_CONFIG_DIR", pd + "/cursor-0"},
        {"CLAUDE_CONFIG_DIR", pd + "/claude-0"},
        {"NPM_CONFIG_PREFIX", pd + "/npm/prefix"},
        {"NPM_CONFIG_CACHE", pd + "/npm/cache"},
    };
    std::string expected, dirs = "dirs:";
    for (const auto& [name, value] : fixed) {
        expected += std::string(name) + "=" + value + "\n";
        dirs += " " + value;
    }
    // A home without a drive letter adds no HOMEDRIVE or HOMEPATH.
    expected += "NPM_CONFIG_USERCONFIG=" + pd + "/npm/user.npmrc\nNPM_CONFIG_GLOBALCONFIG=" + pd +
                "/npm/global.npmrc\nBRINMARSH_ISOLATED_ACCOUNT=1\n" + dirs + "\n";
    EXPECT_EQ(report, expected);
}

TEST(ChildEnvironment, CallerEntriesUnderAProfile) {
    test::TempDir temp;
    const std::filesystem::path base = std::filesystem::canonical(temp.path()), root = base / "p", data = root / "data";
    test::ScopedEnv env{{"HOME", base.c_str()}, {"XDG_CONFIG_HOME", nullptr}, {"XDG_DATA_HOME", nullptr}};
    struct Case {
        VariableList caller;
        std::string outcome;  // the failure, or the variables given before the fixed ones and the count of folders
    };
    const std::string overrides = "Shell/provider configuration overrides are not supported in candidate profiles";
    const Case cases[] = {
        {{{"home", (data / "own").string()}}, "HOME=" + (data / "own").string() + "\n17"},
        {{{"home", (base / "outside").string()}}, "Candidate path is outside its selected root"},
        {{{"HOME", (data / "file").string()}}, "Candidate home must be a directory"},
        {{{"Bash_Env", "/x"}}, overrides},
        {{{"node_OPTIONS", "--require x"}}, overrides},
        {{{"opencode_config_content", "{}"}}, overrides},
        {{{"Path", "/a"}, {"PATH", "/b"}}, "Duplicate candidate environment key"},
        {{{"A=B", "x"}}, "Invalid candidate environment entry"},
        {{{"", "x"}}, "Invalid candidate environment entry"},
        {{{"CAF\xC3\x89", "x"}}, "Invalid candidate environment entry"},
        {{{"X", std::string("a\0b", 3)}}, "Invalid candidate environment entry"},
        {{{"brinmarsh_isolated_account", "0"}}, "BRINMARSH_ISOLATED_ACCOUNT=0\n18"},
        {{{"NPM_CONFIG_USERCONFIG", (data / "dir").string()}}, "Candidate npm configuration must be an ordinary file"},
        {{{"npm_config_globalconfig", (base / "global.npmrc").string()}}, "Candidate path is outside its selected root"},
    };
    const std::string report = in_candidate_profile(root, [&] {
        std::filesystem::create_directories(data / "dir");
        std::filesystem::create_directories(data / "own");
        test::write_file(data / "file", "f");
        std::string out;
        for (const auto& c : cases) {
            auto built = build_candidate_environment(c.caller);
            if (!built) {
                out += built.error() + "\n";
                continue;
            }
            for (std::size_t i = 0; i < c.caller.size(); ++i)
                out += built->variables[i].first + "=" + built->variables[i].second + "\n";
            int markers = 0;
            for (const auto& [name, value] : built->variables) markers += name == "BRINMARSH_ISOLATED_ACCOUNT";
            out += std::to_string(built->directories.size()) + (markers == 1 ? "" : " markers") + "\n";
        }
        return out;
    });
    std::string expected;
    for (const auto& c : cases) expected += c.outcome + "\n";
    EXPECT_EQ(report, expected);
}

TEST(ChildEnvironment, PreparingUnderAProfileMakesTheFoldersAndCanRepeat) {
    test::TempDir temp;
    const std::filesystem::path base = std::filesystem::canonical(temp.path()), root = base / "p", data = root / "data";
    test::ScopedEnv env{{"HOME", base.c_str()}, {"XDG_CONFIG_HOME", nullptr}, {"XDG_DATA_HOME", nullptr}};
    const std::string report = in_candidate_profile(root, [&] {
        std::string out;
        if (auto valid = validate_candidate_environment({{"TERM", "dumb"}}); !valid) out += valid.error() + "\n";
        if (std::filesystem::exists(data / "provider-defaults")) out += "validation created folders\n";
        for (int round = 0; round < 2; ++round) {
            auto prepared = prepare_candidate_environment({{"TERM", "dumb"}});
            if (!prepared) return out + "failed: " + prepared.error();
            if (!has_isolated_account_marker(*prepared)) out += "no marker\n";
        }
        for (const char* folder : {"home/AppData/Roaming", "home/.local/state", "runtime", "tmp", "codex-0", "kiro-0",
                                   "cursor-0", "claude-0", "npm/prefix", "npm/cache"})
            if (!std::filesystem::is_directory(data / "provider-defaults" / folder)) out += std::string("missing ") + folder + "\n";
        // A folder that became a link out of the profile stops the preparation.
        std::filesystem::remove_all(data / "provider-defaults" / "tmp");
        std::filesystem::create_directory_symlink(base, data / "provider-defaults" / "tmp");
        auto linked = prepare_candidate_environment({});
        out += linked ? std::string("link accepted\n") : linked.error() + "\n";
        return out;
    });
    EXPECT_EQ(report, "Candidate path contains a reparse point\n");
}

TEST(PathConfinement, UnderAProfile) {
    test::TempDir temp;
    const std::filesystem::path base = std::filesystem::canonical(temp.path()), root = base / "p", data = root / "data";
    test::ScopedEnv env{{"HOME", base.c_str()}, {"XDG_CONFIG_HOME", nullptr}, {"XDG_DATA_HOME", nullptr}};
    const std::string report = in_candidate_profile(root, [&] {
        std::filesystem::create_directories(data / "x");
        test::write_file(data / "f", "f");
        const std::pair<const char*, Result<void>> rows[] = {
            {"data", ensure_path_inside_candidate_data(data)},
            {"config", ensure_path_inside_candidate_data(root / "config")},
            {"home", check_candidate_home_directory(data / "provider-defaults" / "home")},
            {"file home", check_candidate_home_directory(data / "f")},
            {"relative home", check_candidate_home_directory("relative")},
            {"provider data", check_candidate_provider_path(data / "x" / "y")},
            {"provider outside", check_candidate_provider_path(base / "elsewhere")},
            {"made", ensure_profile_directory(data / "m" / "n")},
            {"made outside", ensure_profile_directory(base / "out")},
        };
        std::string out;
        for (const auto& [name, result] : rows) out += std::string(name) + ": " + (result ? "ok" : result.error()) + "\n";
        if (!std::filesystem::is_directory(data / "m" / "n")) out += "not made\n";
        if (std::filesystem::exists(base / "out")) out += "made outside the profile\n";
        return out;
    });
    EXPECT_EQ(report,
              "data: ok\n"
              "config: Candidate path is outside its selected root\n"
              "home: ok\n"
              "file home: Candidate home must be a directory\n"
              "relative home: Candidate path must be absolute without parent traversal\n"
              "provider data: ok\n"
              "provider outside: Provider path must stay inside the selected candidate profile\n"
              "made: ok\n"
              "made outside: Candidate path is outside its selected root\n");
}

}  // namespace
}  // namespace vantoril::providers
