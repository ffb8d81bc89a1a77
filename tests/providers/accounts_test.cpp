/*
 * Follows a provider account on its way into a child process: choosing the account that fits an
 * agent and folder, making the account's own folders, building the variables that point there, and
 * adding its API key at the end. Most tests are tables whose rows go through one call. Tests that
 * need folders redirect HOME and the XDG variables to a temporary folder, so the accounts root
 * lands there. The candidate profile is activated in a child process, because other tests require
 * that none is active. FakeKeyStore replaces the stored keys and records which ids were asked for,
 * while one test uses the real Secret Service.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>

#include "platform/environment.h"
#include "providers/accounts.h"
#include "providers/child_environment.h"
#include "storage/profile.h"
#include "support/in_child.h"
#include "support/run_program.h"
#include "storage/credentials.h"
#include "support/secret_service.h"

namespace vantoril::providers {
namespace {

namespace fs = std::filesystem;
using storage::ProviderAccount;

using test::ScopedEnv;

// Per-user folders inside a temporary folder; the accounts root below them.
struct TempData {
    // Members are built in the order they are declared, and each reads the ones above it: base
    // needs dir, data_text needs base, env needs both. Reordering them would read a member that
    // does not exist yet.
    test::TempDir dir;
    // The path is resolved first so that it holds no symbolic links; the tests compare paths as
    // text, where two spellings of one folder would differ.
    fs::path base = fs::canonical(dir.path());
    std::string data_text = (base / "share").string();
    ScopedEnv env{{"HOME", base.c_str()}, {"XDG_CONFIG_HOME", nullptr}, {"XDG_DATA_HOME", data_text.c_str()}};
    fs::path root = base / "share" / "Brinmarsh" / "AgentQuarryden" / "data" / "accounts";
};

// Without the third argument this is a sign-in account, which has no API key. The name, such as
// "account 12", serves as the label in failure messages.
ProviderAccount account(ProviderCli kind, std::uint64_t id, bool api_key = false) {
    ProviderAccount a;
    a.api_key = api_key;
    a.id = id;
    a.name = "account " + std::to_string(id);
    a.provider = kind;
    return a;
}

using test::in_child;

// The list's own order is kept, so comparing the rendered text also checks the order of the
// variables.
std::string render(const VariableList& list) {
    std::string out;
    for (const auto& [name, value] : list) out += name + "=" + value + "\n";
    return out;
}

// These are two separate arguments, and the inner quotes are part of the second one; both must
// reach the program exactly like this.
const std::vector<std::string> codex_args = {"-c", "cli_auth_credentials_store=\"keyring\""};

TEST(AccountEnvironment, HomesVariablesAndArgumentsPerProvider) {
    // An active candidate profile would place the accounts root inside itself, and none of the
    // paths below would then match t.root.
    ASSERT_EQ(storage::get_active_candidate_profile(), nullptr);
    TempData t;
    const std::string r = t.root.string();
    struct Case {
        ProviderAccount account;
        VariableList expected;
        std::vector<std::string> added_args;
        std::vector<std::string> folders;  // relative to the accounts root
    };
    const std::string kiro = r + "/kiro-7/windows-profile";
    // Lists are compared in order, so each row also fixes where a variable stands; the isolation
    // marker comes last. Cursor shares the "codex-" folder prefix, so account 13 gets codex-13 and
    // the ids alone keep Codex and Cursor folders apart. A Codex account gets the same variables
    // and arguments whether it signs in or uses a key; the key itself is added by a later step.
    const Case cases[] = {
        {account(ProviderCli::Codex, 12), {{"CODEX_HOME", r + "/codex-12"}, {"BRINMARSH_ISOLATED_ACCOUNT", "1"}},
         codex_args, {"codex-12"}},
        {account(ProviderCli::Codex, 5, true), {{"CODEX_HOME", r + "/codex-5"}, {"BRINMARSH_ISOLATED_ACCOUNT", "1"}},
         codex_args, {"codex-5"}},
        {account(ProviderCli::ClaudeCode, 3), {{"CLAUDE_CONFIG_DIR", r + "/claude-3"}, {"BRINMARSH_ISOLATED_ACCOUNT", "1"}},
         {}, {"claude-3"}},
        {account(ProviderCli::ClaudeCode, 4, true),
         {{"CLAUDE_CONFIG_DIR", r + "/claude-4"}, {"BRINMARSH_ISOLATED_ACCOUNT", "1"}}, {}, {"claude-4"}},
        {account(ProviderCli::Cursor, 13, true),
         {{"CURSOR_CONFIG_DIR", r + "/codex-13"}, {"BRINMARSH_ISOLATED_ACCOUNT", "1"}}, {}, {"codex-13"}},
        {account(ProviderCli::KiroCli, 7),
         {{"KIRO_HOME", r + "/kiro-7"},
          {"USERPROFILE", kiro},
          {"HOME", kiro},
          {"LOCALAPPDATA", kiro + "/AppData/Local"},
          {"APPDATA", kiro + "/AppData/Roaming"},
          {"BRINMARSH_ISOLATED_ACCOUNT", "1"}},
         {},
         {"kiro-7", "kiro-7/windows-profile/AppData/Local", "kiro-7/windows-profile/AppData/Roaming"}},
        {account(ProviderCli::OpenCode, 9),
         {{"XDG_DATA_HOME", r + "/opencode-9"},
          {"BRINMARSH_OPENCODE_ACCOUNT", "1"},
          {"XDG_CONFIG_HOME", r + "/opencode-9/config"},
          {"XDG_CACHE_HOME", r + "/opencode-9/cache"},
          {"XDG_STATE_HOME", r + "/opencode-9/state"},
          {"BRINMARSH_ISOLATED_ACCOUNT", "1"}},
         {},
         {"opencode-9", "opencode-9/config", "opencode-9/cache", "opencode-9/state"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.account.name);
        Command launch{"/bin/provider", {"app-server"}};
        auto built = build_account_environment(c.account, launch);
        ASSERT_TRUE(built.ok()) << built.error();
        EXPECT_EQ(*built, c.expected);
        std::vector<std::string> args = {"app-server"};
        // What the provider adds goes behind the arguments the command already had: "app-server"
        // stays first and the Codex pair follows it.
        args.insert(args.end(), c.added_args.begin(), c.added_args.end());
        EXPECT_EQ(launch.args, args);
        EXPECT_EQ(launch.executable, "/bin/provider");
        for (const auto& folder : c.folders) EXPECT_TRUE(fs::is_directory(t.root / folder)) << folder;
        // A second launch reuses the folders.
        Command again{"/bin/provider", {}};
        // This command starts without arguments, so afterwards it holds just what the call added.
        // The folders exist by now, and that must not count as a failure.
        auto rebuilt = build_account_environment(c.account, again);
        ASSERT_TRUE(rebuilt.ok()) << rebuilt.error();
        EXPECT_EQ(*rebuilt, c.expected);
        EXPECT_EQ(again.args, c.added_args);
    }
}

TEST(AccountEnvironment, RefusedAccountsCreateNothing) {
    TempData t;
    struct Case {
        ProviderAccount account;
        const char* sentence;
    };
    // The identity is checked before the authentication mode. Cursor with id 0 and no key breaks
    // both rules and reports the identity. The mode rule differs by provider: Cursor takes key
    // accounts only, Kiro and OpenCode sign-in accounts only.
    const Case cases[] = {
        {account(ProviderCli::Codex, 0), "Provider account identity is invalid."},
        {account(ProviderCli::Cursor, 0), "Provider account identity is invalid."},
        {account(ProviderCli::Cursor, 13), "This provider account authentication mode is not supported."},
        {account(ProviderCli::KiroCli, 7, true), "This provider account authentication mode is not supported."},
        {account(ProviderCli::OpenCode, 9, true), "This provider account authentication mode is not supported."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.account.name);
        Command launch{"/bin/provider", {"x"}};
        auto built = build_account_environment(c.account, launch);
        ASSERT_FALSE(built.ok());
        EXPECT_EQ(built.error(), c.sentence);
        // A refusal must leave the command as it was, because the caller still owns it.
        EXPECT_EQ(launch.args, std::vector<std::string>{"x"});
    }
    // TempData works out the root's path without creating it, so its absence shows that each
    // refusal came before the first folder was made.
    EXPECT_FALSE(fs::exists(t.root));
}

TEST(AccountEnvironment, WithoutProgramDirectories) {
    struct Case {
        const char* home;
    };
    // HOME must be an absolute path: unset, relative and empty are all refused when no XDG folder
    // is given either.
    const Case cases[] = {{nullptr}, {"relative/home"}, {""}};
    for (const auto& c : cases) {
        ScopedEnv env{{"HOME", c.home}, {"XDG_CONFIG_HOME", nullptr}, {"XDG_DATA_HOME", nullptr}};
        Command launch{"/bin/provider", {}};
        // Id 0 is invalid as well, yet the storage sentence is the one expected, so the accounts
        // root is located before the identity is checked.
        auto built = build_account_environment(account(ProviderCli::Codex, 0), launch);
        ASSERT_FALSE(built.ok());
        EXPECT_EQ(built.error(), "Cannot locate provider account storage");
        EXPECT_TRUE(launch.args.empty());
        EXPECT_FALSE(provider_accounts_root().ok());
    }
}

TEST(AccountEnvironment, FoldersThatCannotBeCreated) {
    const std::string not_a_directory = platform::os_error_text(ENOTDIR);
    struct Case {
        ProviderAccount account;
        const char* file;  // made a regular file first, relative to the accounts root's parent
        std::string sentence;
        std::vector<const char*> left;  // folders created before the failure, relative to the accounts root
    };
    // Each row blocks a different step, and each step has its own sentence. OpenCode's config and
    // cache are made before state, so blocking state leaves those two behind: folders already made
    // are not removed after a failure.
    const Case cases[] = {
        {account(ProviderCli::Codex, 1), "accounts", "Cannot prepare account directory: " + not_a_directory, {}},
        {account(ProviderCli::OpenCode, 4), "accounts/opencode-4/state",
         "Cannot prepare OpenCode account directory: " + not_a_directory, {"opencode-4/config", "opencode-4/cache"}},
        {account(ProviderCli::KiroCli, 6), "accounts/kiro-6/windows-profile",
         "Cannot prepare Kiro Windows profile: " + not_a_directory, {"kiro-6"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.account.name);
        // Each row needs fresh folders, since the regular file placed by one row would block the
        // next.
        TempData t;
        const fs::path file = t.root.parent_path() / c.file;
        // This also creates the account folder for the deeper rows. For accounts/opencode-4/state
        // it makes opencode-4, while config and cache can come only from the call being tested.
        fs::create_directories(file.parent_path());
        { std::ofstream(file) << "f"; }
        Command launch{"/bin/provider", {}};
        auto built = build_account_environment(c.account, launch);
        ASSERT_FALSE(built.ok());
        EXPECT_EQ(built.error(), c.sentence);
        for (const char* folder : c.left) EXPECT_TRUE(fs::is_directory(t.root / folder)) << folder;
    }
}

TEST(AccountEnvironment, KiroDriveLetterVariables) {
    struct Case {
        std::string profile;
        VariableList drive;
    };
    const Case cases[] = {
        {"C:\\Users\\me\\accounts\\kiro-7\\windows-profile",
         {{"HOMEDRIVE", "C:"}, {"HOMEPATH", "\\Users\\me\\accounts\\kiro-7\\windows-profile"}}},
        {"\\\\?\\C:\\candidate\\data\\accounts\\kiro-7\\windows-profile", {}},
        {"/home/me/accounts/kiro-7/windows-profile", {}},
        {"C:", {{"HOMEDRIVE", "C:"}, {"HOMEPATH", ""}}},
        {"C", {}},
    };
    for (const auto& c : cases) {
        VariableList expected = {{"USERPROFILE", c.profile}, {"HOME", c.profile}, {"LOCALAPPDATA", "L"}, {"APPDATA", "R"}};
        // The drive pair comes after the four variables that are always present, so a path without
        // a drive yields exactly those four.
        expected.insert(expected.end(), c.drive.begin(), c.drive.end());
        EXPECT_EQ(kiro_profile_variables(c.profile, "L", "R"), expected) << c.profile;
    }
}

TEST(AccountEnvironment, InsideACandidateProfile) {
    test::TempDir temp;
    const fs::path base = fs::canonical(temp.path());
    const fs::path root = base / "p";
    ScopedEnv env{{"HOME", (base / "home").c_str()}, {"XDG_CONFIG_HOME", nullptr}, {"XDG_DATA_HOME", nullptr}};
    // Parsing the profile arguments makes that profile active for the process, and the later calls
    // find it without being handed it. Running in a child keeps it away from the other tests;
    // results come back as one text that the parent compares.
    std::string report = in_child([&] {
        std::vector<std::string> args{"vantoril", "--candidate-profile-root", root.string()};
        auto parsed = storage::parse_candidate_profile(args);
        if (!parsed) return "parse: " + parsed.error();
        std::string out;
        auto accounts = provider_accounts_root();
        out += "root=" + (accounts ? accounts->string() : accounts.error()) + "\n";
        for (const auto& a : {account(ProviderCli::Codex, 12), account(ProviderCli::KiroCli, 7),
                              account(ProviderCli::OpenCode, 9)}) {
            Command launch{"/bin/provider", {}};
            auto built = build_account_environment(a, launch);
            out += built ? render(*built) : "failed: " + built.error() + "\n";
            // Only the number of added arguments is reported: 2 for Codex, 0 for Kiro and
            // OpenCode.
            out += "args=" + std::to_string(launch.args.size()) + "\n";
        }
        for (const char* folder : {"codex-12", "kiro-7/windows-profile/AppData/Local",
                                   "kiro-7/windows-profile/AppData/Roaming", "opencode-9/config", "opencode-9/cache",
                                   "opencode-9/state"})
            if (!fs::is_directory(root / "data" / "accounts" / folder)) out += std::string("missing ") + folder + "\n";
        // An accounts root that leads out of the profile is refused, and nothing is made through it.
        fs::remove_all(root / "data" / "accounts");
        fs::create_directories(base / "outside");
        // The link leads to a real folder that could be written to, so the refusal can only come
        // from the link itself and not from a missing target.
        fs::create_directory_symlink(base / "outside", root / "data" / "accounts");
        Command launch{"/bin/provider", {}};
        auto built = build_account_environment(account(ProviderCli::ClaudeCode, 3), launch);
        out += built ? std::string("link accepted\n") : "link: " + built.error() + "\n";
        if (fs::exists(base / "outside" / "claude-3")) out += "created outside\n";
        return out;
    });
    const std::string a = (root / "data" / "accounts").string();
    const std::string k = a + "/kiro-7/windows-profile";
    const std::string o = a + "/opencode-9";
    // The "missing", "link accepted" and "created outside" lines are written only when something
    // went wrong. Comparing the whole report therefore also proves that none of them appeared.
    EXPECT_EQ(report, "root=" + a + "\n"
                      "CODEX_HOME=" + a + "/codex-12\nBRINMARSH_ISOLATED_ACCOUNT=1\nargs=2\n"
                      "KIRO_HOME=" + a + "/kiro-7\nUSERPROFILE=" + k + "\nHOME=" + k + "\nLOCALAPPDATA=" + k +
                      "/AppData/Local\nAPPDATA=" + k + "/AppData/Roaming\nBRINMARSH_ISOLATED_ACCOUNT=1\nargs=0\n"
                      "XDG_DATA_HOME=" + o + "\nBRINMARSH_OPENCODE_ACCOUNT=1\nXDG_CONFIG_HOME=" + o +
                      "/config\nXDG_CACHE_HOME=" + o + "/cache\nXDG_STATE_HOME=" + o +
                      "/state\nBRINMARSH_ISOLATED_ACCOUNT=1\nargs=0\n"
                      "link: Candidate path contains a reparse point\n");
}

TEST(AccountEnvironment, ChildEnvironmentOfAnAccount) {
    TempData t;
    // These stand for what the application itself was started with. The child environment begins
    // from them, and the account's entries have to win over them.
    ScopedEnv inherited{{"OPENAI_API_KEY", "inherited-openai"},
                        {"GITHUB_ACCESS_TOKEN", "inherited-github"},
                        {"CODEX_HOME", "/inherited/codex"}};
    // The search does not stop at the first hit, so if a name occurred twice the later value would
    // be returned.
    auto value_of = [](const VariableList& env, const char* name) -> std::optional<std::string> {
        std::optional<std::string> found;
        for (const auto& [n, v] : env)
            if (n == name) found = v;
        return found;
    };
    Command codex{"/bin/codex", {}};
    auto codex_entries = build_account_environment(account(ProviderCli::Codex, 12), codex);
    ASSERT_TRUE(codex_entries.ok()) << codex_entries.error();
    auto codex_env = prepare_child_environment(*codex_entries);
    ASSERT_TRUE(codex_env.ok()) << codex_env.error();
    EXPECT_EQ(value_of(*codex_env, "CODEX_HOME"), (t.root / "codex-12").string());
    // An inherited key must not reach the child, or it could be used in place of the account
    // chosen. What is removed depends on the provider: the inherited GitHub token stays for Codex
    // and is dropped for OpenCode below.
    EXPECT_EQ(value_of(*codex_env, "OPENAI_API_KEY"), std::nullopt);
    EXPECT_EQ(value_of(*codex_env, "GITHUB_ACCESS_TOKEN"), "inherited-github");

    Command opencode{"/bin/opencode", {}};
    auto opencode_entries = build_account_environment(account(ProviderCli::OpenCode, 9), opencode);
    ASSERT_TRUE(opencode_entries.ok()) << opencode_entries.error();
    auto opencode_env = prepare_child_environment(*opencode_entries);
    ASSERT_TRUE(opencode_env.ok()) << opencode_env.error();
    EXPECT_EQ(value_of(*opencode_env, "XDG_DATA_HOME"), (t.root / "opencode-9").string());
    EXPECT_EQ(value_of(*opencode_env, "GITHUB_ACCESS_TOKEN"), std::nullopt);
    EXPECT_EQ(value_of(*opencode_env, "OPENAI_API_KEY"), std::nullopt);
}

TEST(EnvironmentKey, PerProviderAndFolder) {
    const std::string invalid = "Invalid WSL project path; select the project folder again.";
    struct Case {
        ProviderCli cli;
        const char* folder;
        std::string expected;  // a key, or the failure
        bool ok;
    };
    const Case cases[] = {
        {ProviderCli::Codex, "D:\\work\\project", "windows", true},
        {ProviderCli::Codex, "/home/me/project", "windows", true},
        {ProviderCli::Codex, "\\\\wsl$\\Ubuntu\\home\\me", "wsl:ubuntu", true},
        {ProviderCli::Codex, "//wsl.localhost/Ubuntu-22.04/home/me", "wsl:ubuntu-22.04", true},
        {ProviderCli::Codex, "\\\\?\\UNC\\WSL.LOCALHOST\\Debian\\srv", "wsl:debian", true},
        {ProviderCli::Codex, "\\\\wsl$\\bad name\\x", invalid, false},
        {ProviderCli::Codex, "\\\\wsl$\\Ubuntu\\..\\x", invalid, false},
        {ProviderCli::ClaudeCode, "\\\\wsl$\\Ubuntu\\home\\me", "windows", true},
        {ProviderCli::KiroCli, "\\\\wsl$\\Ubuntu\\home\\me", "windows", true},
        {ProviderCli::Cursor, "\\\\wsl$\\bad name\\x", "windows", true},
        {ProviderCli::OpenCode, "D:\\work", "windows", true},
    };
    for (const auto& c : cases) {
        auto key = derive_provider_environment_key(c.cli, c.folder);
        // This has to stop the test on a mismatch, since the next line reads either the key or the
        // error depending on c.ok.
        ASSERT_EQ(key.ok(), c.ok) << c.folder;
        EXPECT_EQ(c.ok ? *key : key.error(), c.expected) << c.folder;
    }
}

storage::Workspace workspace(std::uint64_t id, std::string directory) {
    storage::Workspace w;
    w.id = storage::WorkspaceId{id};
    w.name = "w" + std::to_string(id);
    w.directory = std::move(directory);
    return w;
}

// Workspaces: 0 windows (id 100), 1 Ubuntu (id 101), 2 malformed WSL (id 102).
storage::Settings settings_with_accounts() {
    storage::Settings s;
    // Account 14 is a second Codex account, there so that a use can belong to someone other than
    // account 12.
    s.accounts = {account(ProviderCli::Codex, 12), account(ProviderCli::ClaudeCode, 3), account(ProviderCli::Codex, 14)};
    s.workspaces = {workspace(100, "D:\\work"), workspace(101, "\\\\wsl$\\Ubuntu\\home\\me"),
                    workspace(102, "\\\\wsl$\\bad name\\x")};
    return s;
}

// The kinds of saved record that can tie an account to a workspace, and so to an environment, when
// no environment was recorded for the account itself.
enum class Use { none, conversation, session, session_of_removed_workspace, profile, other_account };

TEST(EnvironmentMatch, RecordedEnvironmentAndUses) {
    const char* windows = "D:\\other";
    // The server name and the letter case differ from those of the saved workspace, so a match
    // shows that keys are compared, not folder texts.
    const char* ubuntu = "\\\\wsl.localhost\\UBUNTU\\src";
    const char* debian = "\\\\wsl$\\Debian\\src";
    // The distribution name between the two backslashes is empty, which makes the path malformed.
    const char* malformed = "\\\\wsl$\\\\src";
    struct Case {
        const char* label;
        std::uint64_t account_id;
        std::optional<std::string> recorded;
        Use use;
        std::uint64_t use_workspace;  // position
        const char* folder;
        bool match;
    };
    // A recorded environment decides alone. Without one, the folders of the account's uses decide,
    // and uses whose folder is malformed or gone are ignored; with nothing left, the account
    // counts as windows. A record is compared as it stands: "wsl:Ubuntu" does not equal the
    // derived "wsl:ubuntu". Every Claude folder has the key "windows", so a Claude account
    // recorded as wsl:ubuntu does not match even an Ubuntu folder.
    const Case cases[] = {
        {"no record, no uses: windows", 12, std::nullopt, Use::none, 0, windows, true},
        {"no record, no uses: wsl", 12, std::nullopt, Use::none, 0, ubuntu, false},
        {"no record, no uses: malformed", 12, std::nullopt, Use::none, 0, malformed, false},
        {"conversation in ubuntu: ubuntu", 12, std::nullopt, Use::conversation, 1, ubuntu, true},
        {"conversation in ubuntu: windows", 12, std::nullopt, Use::conversation, 1, windows, false},
        {"conversation in ubuntu: debian", 12, std::nullopt, Use::conversation, 1, debian, false},
        {"session in ubuntu", 12, std::nullopt, Use::session, 1, ubuntu, true},
        {"session in ubuntu: windows", 12, std::nullopt, Use::session, 1, windows, false},
        {"session of a removed workspace", 12, std::nullopt, Use::session_of_removed_workspace, 1, windows, true},
        {"launch profile in ubuntu", 12, std::nullopt, Use::profile, 1, ubuntu, true},
        {"launch profile in windows: ubuntu", 12, std::nullopt, Use::profile, 0, ubuntu, false},
        {"use in a malformed folder counts for nothing", 12, std::nullopt, Use::conversation, 2, windows, true},
        {"another account's use", 12, std::nullopt, Use::other_account, 1, ubuntu, false},
        {"record wins over uses", 12, "wsl:ubuntu", Use::conversation, 0, ubuntu, true},
        {"record wins over uses: windows", 12, "wsl:ubuntu", Use::conversation, 0, windows, false},
        {"record windows: malformed folder", 12, "windows", Use::none, 0, malformed, false},
        {"record compared exactly", 12, "wsl:Ubuntu", Use::none, 0, ubuntu, false},
        {"claude is always windows", 3, std::nullopt, Use::none, 0, ubuntu, true},
        {"claude with a wsl use", 3, std::nullopt, Use::conversation, 1, windows, true},
        {"claude recorded wsl", 3, "wsl:ubuntu", Use::none, 0, ubuntu, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        storage::Settings s = settings_with_accounts();
        if (c.recorded) s.account_environments[c.account_id] = *c.recorded;
        // For other_account the use is booked on account 14. Account 12 then has none, falls back
        // to windows and must not match the Ubuntu folder.
        const std::uint64_t user = c.use == Use::other_account ? 14 : c.account_id;
        switch (c.use) {
            case Use::none: break;
            case Use::conversation:
            case Use::other_account: {
                storage::ConversationProfile conversation;
                conversation.runtime.account_id = user;
                // A conversation holds the workspace twice, by position and by id. Here both name
                // the same one: position 1 goes with id 101.
                conversation.workspace = c.use_workspace;
                conversation.workspace_id = s.workspaces[c.use_workspace].id.value();
                s.conversations.push_back(conversation);
                break;
            }
            case Use::session:
            case Use::session_of_removed_workspace: {
                storage::ProviderSessionRecord session;
                session.account_id = user;
                // No workspace has the id 999, so this session leads to no folder and the account
                // is treated as if it had no use.
                session.workspace_id = c.use == Use::session ? s.workspaces[c.use_workspace].id.value() : 999;
                s.session_history.push_back(session);
                break;
            }
            case Use::profile: {
                storage::LaunchProfile profile;
                profile.account_id = user;
                // A launch profile refers to its workspace by position alone, unlike a session,
                // which uses the id.
                profile.workspace = c.use_workspace;
                s.profiles.push_back(profile);
                break;
            }
        }
        // The result is dereferenced without a check, so each row's account_id must be one that
        // settings_with_accounts creates; the table uses 12 and 3.
        const ProviderAccount& a = *std::find_if(s.accounts.begin(), s.accounts.end(),
                                                 [&](const ProviderAccount& x) { return x.id == c.account_id; });
        EXPECT_EQ(check_account_environment_match(s, a, c.folder), c.match);
    }
}

TEST(LaunchAccount, SelectionWithoutFallback) {
    storage::Settings s = settings_with_accounts();
    // Account 14 is tied to Ubuntu by this record. Account 12 has neither a record nor a use, so
    // it counts as windows.
    s.account_environments[14] = "wsl:ubuntu";
    struct Case {
        std::uint64_t id;
        ProviderCli agent;
        const char* folder;
        std::string failure;  // empty: the account is returned
    };
    // Id 0 and the unknown id 99 fail alike: no account is ever picked in their place. Accounts 12
    // and 14 are both Codex, and each is refused in the folder where the other one fits.
    const Case cases[] = {
        {12, ProviderCli::Codex, "D:\\work", ""},
        {14, ProviderCli::Codex, "\\\\wsl$\\Ubuntu\\p", ""},
        {3, ProviderCli::ClaudeCode, "\\\\wsl$\\Ubuntu\\p", ""},
        {0, ProviderCli::Codex, "D:\\work",
         "Saved provider account is missing. Select an account explicitly; no fallback was used."},
        {99, ProviderCli::Codex, "D:\\work",
         "Saved provider account is missing. Select an account explicitly; no fallback was used."},
        {12, ProviderCli::ClaudeCode, "D:\\work", "Provider account does not match this agent."},
        {3, ProviderCli::Codex, "\\\\wsl$\\Ubuntu\\p", "Provider account does not match this agent."},
        {14, ProviderCli::Codex, "D:\\work",
         "This account belongs to a different provider environment. Choose an account for this workspace."},
        {12, ProviderCli::Codex, "\\\\wsl$\\Ubuntu\\p",
         "This account belongs to a different provider environment. Choose an account for this workspace."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " " + c.folder);
        auto selected = select_launch_account(s, c.id, c.agent, c.folder);
        if (c.failure.empty()) {
            ASSERT_TRUE(selected.ok()) << selected.error();
            EXPECT_EQ(selected->id, c.id);
        } else {
            ASSERT_FALSE(selected.ok());
            EXPECT_EQ(selected.error(), c.failure);
        }
    }
}

// Serves keys from a map and notes every id before looking it up, so failed lookups are counted
// too. An empty reads list proves that the store was not consulted at all.
class FakeKeyStore : public AccountKeyStore {
public:
    std::map<std::uint64_t, std::string> keys;
    std::vector<std::uint64_t> reads;
    Result<std::string> read_account_key(std::uint64_t id) override {
        reads.push_back(id);
        auto found = keys.find(id);
        if (found == keys.end()) return fail("Reconnect needed: no saved key is available for this account");
        return found->second;
    }
};

TEST(AccountKeys, KeyVariablesAndFailures) {
    const std::string unsupported = "API-key authentication is not supported for this provider";
    struct Case {
        ProviderAccount account;
        VariableList added;
        std::string failure;
        bool read;
    };
    // Keys for 8 and 9 are in the store, yet these rows fail with no read: the provider is checked
    // before the store is asked. Codex 6 passes that check, is looked up and has no key. Sign-in
    // accounts succeed without a read and without a new variable.
    const Case cases[] = {
        {account(ProviderCli::Codex, 12), {}, "", false},
        {account(ProviderCli::KiroCli, 7), {}, "", false},
        {account(ProviderCli::Codex, 5, true), {{"OPENAI_API_KEY", "sk-5"}}, "", true},
        {account(ProviderCli::ClaudeCode, 4, true), {{"ANTHROPIC_API_KEY", "sk-4"}}, "", true},
        {account(ProviderCli::Cursor, 13, true), {{"CURSOR_API_KEY", "sk-13"}}, "", true},
        {account(ProviderCli::KiroCli, 8, true), {}, unsupported, false},
        {account(ProviderCli::OpenCode, 9, true), {}, unsupported, false},
        {account(ProviderCli::Codex, 6, true), {}, "Reconnect needed: no saved key is available for this account", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.account.name);
        FakeKeyStore store;
        store.keys = {{5, "sk-5"}, {4, "sk-4"}, {13, "sk-13"}, {8, "sk-8"}, {9, "sk-9"}};
        // The list already has entries, so the comparison shows that the key is appended behind
        // them and that a failure leaves the list unchanged.
        VariableList env = {{"CODEX_HOME", "/h"}, {"BRINMARSH_ISOLATED_ACCOUNT", "1"}};
        VariableList expected = env;
        auto added = add_account_key(env, c.account, store);
        EXPECT_EQ(added.ok(), c.failure.empty());
        if (!c.failure.empty()) {
            EXPECT_EQ(added.error(), c.failure);
        }
        expected.insert(expected.end(), c.added.begin(), c.added.end());
        EXPECT_EQ(env, expected);
        EXPECT_EQ(store.reads, c.read ? std::vector<std::uint64_t>{c.account.id} : std::vector<std::uint64_t>{});
    }
}

TEST(AccountKeys, ThePlatformStoreIsTheSecretService) {
    if (!test::require_secret_service()) return;
    // The process id spreads runs over the ids 800000 to 800999, so that two running at once
    // seldom use the same entry.
    const std::uint64_t id = 800000 + static_cast<std::uint64_t>(::getpid() % 1000);
    // The Secret Service keeps entries after the process ends. A failed ASSERT leaves the test
    // before the clean-up at its end, and a key left that way would make the first lookup succeed.
    test::secret_tool_clear(storage::account_credential_target(id));
    VariableList env;
    auto added = add_account_key(env, account(ProviderCli::Codex, id, true), platform_account_key_store());
    ASSERT_FALSE(added.ok());
    EXPECT_EQ(added.error(), "Reconnect needed: no saved key is available for this account");
    // The failed lookup must not leave a variable with an empty value behind.
    EXPECT_TRUE(env.empty());

    ASSERT_TRUE(storage::write_account_key(id, "sk-test-key").ok());
    ASSERT_TRUE(add_account_key(env, account(ProviderCli::Codex, id, true), platform_account_key_store()).ok());
    EXPECT_EQ(env, (VariableList{{"OPENAI_API_KEY", "sk-test-key"}}));
    // A sign-in account reads no key.
    EXPECT_TRUE(add_account_key(env, account(ProviderCli::Codex, 12), platform_account_key_store()).ok());
    EXPECT_EQ(env.size(), 1u);
    test::secret_tool_clear(storage::account_credential_target(id));
}

}  // namespace
}  // namespace vantoril::providers

namespace vantoril::providers {
namespace {

// What a start's child receives: keys typed for this session win over the
// stored ones, a provider's typed key goes only to its own login, and a key
// account of a provider without a key variable is refused before its folders exist.
TEST(LaunchEnvironment, TypedKeysStoredKeysAndRefusals) {
    ASSERT_EQ(storage::get_active_candidate_profile(), nullptr);
    TempData t;
    storage::Settings settings;
    // Accounts 8 and 9 are key accounts of providers that have no key variable; 12 is the one
    // sign-in account.
    settings.accounts = {account(ProviderCli::Codex, 5, true),  account(ProviderCli::ClaudeCode, 4, true),
                         account(ProviderCli::Cursor, 13, true), account(ProviderCli::KiroCli, 8, true),
                         account(ProviderCli::OpenCode, 9, true), account(ProviderCli::Codex, 12)};
    // The folder used below, /tmp, has the key "windows". With every account recorded that way, no
    // row can fail because of its environment.
    for (const auto& a : settings.accounts) settings.account_environments[a.id] = "windows";
    SessionKeys typed;
    // provider_key returns a pointer because some providers have no field for a typed key; Codex
    // has one, so it is not null here.
    std::strcpy(typed.provider_key(ProviderCli::Codex)->text.data(), "sk-typed-codex");
    std::strcpy(typed.account_key(5).text.data(), "sk-session-5");
    (void)typed.account_key(4);  // an empty field is no key

    const std::string unsupported = "API-key authentication is not supported for this provider";
    struct Case {
        std::optional<std::uint64_t> account;
        ProviderCli cli;
        std::optional<std::pair<std::string, std::string>> key;  // the last variable, when a key is given
        std::string failure;
        std::vector<std::uint64_t> reads;  // of the stored keys
    };
    // A row without an account starts the provider under its own login. Account 5 has a typed key,
    // so the store is not read although it holds sk-5. Account 4's field is empty and 13 has none,
    // so their keys come from the store with one read each.
    const Case cases[] = {
        {std::nullopt, ProviderCli::Codex, std::pair<std::string, std::string>{"OPENAI_API_KEY", "sk-typed-codex"}, "", {}},
        {std::nullopt, ProviderCli::ClaudeCode, std::nullopt, "", {}},
        {std::nullopt, ProviderCli::KiroCli, std::nullopt, "", {}},
        {5, ProviderCli::Codex, std::pair<std::string, std::string>{"OPENAI_API_KEY", "sk-session-5"}, "", {}},
        {4, ProviderCli::ClaudeCode, std::pair<std::string, std::string>{"ANTHROPIC_API_KEY", "sk-4"}, "", {4}},
        {13, ProviderCli::Cursor, std::pair<std::string, std::string>{"CURSOR_API_KEY", "sk-13"}, "", {13}},
        {12, ProviderCli::Codex, std::nullopt, "", {}},
        {8, ProviderCli::KiroCli, std::nullopt, unsupported, {}},
        {9, ProviderCli::OpenCode, std::nullopt, unsupported, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(display_name(c.cli)) + " " + (c.account ? std::to_string(*c.account) : "own login"));
        FakeKeyStore store;
        store.keys = {{5, "sk-5"}, {4, "sk-4"}, {13, "sk-13"}, {8, "sk-8"}, {9, "sk-9"}};
        Command program{"/bin/true", {}};
        auto environment =
            resolve_launch_account_environment(settings, c.account, c.cli, program, "/tmp", {&typed, &store});
        EXPECT_EQ(store.reads, c.reads);
        if (!c.failure.empty()) {
            ASSERT_FALSE(environment);
            EXPECT_EQ(environment.error(), c.failure);
            // Reading c.account is allowed because each failing row names one. The folder's
            // absence shows that the refusal came before any preparation.
            EXPECT_FALSE(fs::exists(t.root / account_home_name(c.cli, *c.account)));
            continue;
        }
        ASSERT_TRUE(environment) << environment.error();
        if (!c.account) {
            // The provider's own login gets no home folder and no marker: at most the typed key,
            // and otherwise an empty list.
            EXPECT_EQ(*environment, c.key ? VariableList{*c.key} : VariableList{});
            continue;
        }
        ASSERT_FALSE(environment->empty());
        // The key is added after the account's own variables, so it is last when there is one;
        // without a key the isolation marker stays last.
        if (c.key) EXPECT_EQ(environment->back(), *c.key);
        else EXPECT_EQ(environment->back().first, std::string(isolated_account_marker));
        // This matters for accounts 5 and 12, which are Codex like the typed provider key. Account
        // 12 in particular must not pick it up for lack of a key of its own.
        for (const auto& [name, value] : *environment)
            EXPECT_TRUE(value.find("sk-typed-codex") == std::string::npos) << name;
    }

    // Cleared, the account's stored key is the one given.
    typed.clear_account_key(5);
    FakeKeyStore store;
    store.keys = {{5, "sk-5"}};
    Command program{"/bin/true", {}};
    auto stored = resolve_launch_account_environment(settings, 5, ProviderCli::Codex, program, "/tmp", {&typed, &store});
    ASSERT_TRUE(stored) << stored.error();
    EXPECT_EQ(stored->back(), (std::pair<std::string, std::string>{"OPENAI_API_KEY", "sk-5"}));
}

TEST(SessionKeys, ClearedKeysLeaveNoBytesBehind) {
    SessionKeys keys;
    // Kiro and OpenCode have no field for a typed key, which shows as a null pointer; callers must
    // check before writing.
    EXPECT_EQ(keys.provider_key(ProviderCli::KiroCli), nullptr);
    EXPECT_EQ(keys.provider_key(ProviderCli::OpenCode), nullptr);
    // The reference is kept across the clearing so that the same bytes can be inspected
    // afterwards. It shows that clearing overwrites the buffer in place instead of merely marking
    // it as unused.
    KeyBuffer& cursor = *keys.provider_key(ProviderCli::Cursor);
    std::strcpy(cursor.text.data(), "sk-cursor");
    EXPECT_EQ(keys.provider_key_text(ProviderCli::Cursor), "sk-cursor");
    // A field that holds no text gives no value at all, not an empty key, so a caller can go on to
    // another source.
    EXPECT_FALSE(keys.provider_key_text(ProviderCli::Codex));
    keys.clear_provider_key(ProviderCli::Cursor);
    EXPECT_TRUE(std::all_of(cursor.text.begin(), cursor.text.end(), [](char c) { return c == 0; }));
    EXPECT_FALSE(keys.provider_key_text(ProviderCli::Cursor));

    // A key filling the whole buffer stops at its end.
    KeyBuffer& full = keys.account_key(3);
    // The buffer now has no zero byte, so its length cannot be found by looking for a terminator
    // alone; the search has to be bounded by kCapacity.
    std::fill(full.text.begin(), full.text.end(), 'k');
    EXPECT_EQ(keys.account_key_text(3)->size(), KeyBuffer::kCapacity);
    keys.clear_all();
    EXPECT_FALSE(keys.account_key_text(3));
    EXPECT_FALSE(keys.provider_key_text(ProviderCli::Cursor));
}

}  // namespace
}  // namespace vantoril::providers
