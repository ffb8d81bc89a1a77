/*
 * Turns a saved provider account into the variables, folders and extra arguments its CLI starts
 * with. resolve_launch_account_environment is the path through it: select_launch_account finds the
 * account and checks provider and folder, build_account_environment prepares the homes, and a key
 * is added last if the account uses one. Whether an account fits a folder is decided by comparing
 * environment keys, taken from a recorded binding or from the workspaces the account was used in.
 * Failures pass up as results, so no step falls back to another account.
 */
#include "providers/accounts.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "base/text.h"
#include "json/record.h"
#include "platform/environment.h"
#include "platform/file_replacement.h"
#include "providers/child_environment.h"
#include "providers/path_confinement.h"
#include "storage/credentials.h"
#include "providers/wsl_path.h"
#include "storage/profile.h"

namespace vantoril::providers {

namespace fs = std::filesystem;

namespace {

// The prefix tells the user which folder was being prepared; the platform's own error text follows
// it.
Result<void> create_folder(const fs::path& path, std::string_view prefix) {
    if (auto made = platform::create_private_directories(path); !made) return fail(std::string(prefix) + made.error());
    return {};
}

}  // namespace

Result<fs::path> provider_accounts_root() {
    auto dirs = storage::resolve_program_directories();
    if (!dirs) return fail("Cannot locate provider account storage");
    return dirs->local_data / "accounts";
}

std::string account_home_name(ProviderCli cli, std::uint64_t account_id) {
    return std::string(provider_info(cli).accounts.home_prefix) + "-" + std::to_string(account_id);
}

VariableList kiro_profile_variables(const std::string& profile, const std::string& local, const std::string& roaming) {
    VariableList out = {{"USERPROFILE", profile}, {"HOME", profile}, {"LOCALAPPDATA", local}, {"APPDATA", roaming}};
    // "C:\Users\x" splits into "C:" and "\Users\x". A path without a colon in second place, such
    // as "/home/x", adds neither variable.
    if (profile.size() >= 2 && profile[1] == ':') {
        out.emplace_back("HOMEDRIVE", profile.substr(0, 2));
        out.emplace_back("HOMEPATH", profile.substr(2));
    }
    return out;
}

Result<AccountEnvironment> build_account_environment(const storage::ProviderAccount& account, Command& launch) {
    const fs::path root = VANTORIL_TRY(provider_accounts_root());
    // Identity 0 is refused before it can become part of a folder name.
    if (account.id == 0) return fail("Provider account identity is invalid.");
    const ProviderCli cli = account.provider;
    const ProviderAccounts& row = provider_info(cli).accounts;
    // The account's mode selects which of the provider's two flags must be set: key accounts need
    // api_key, the others sign_in.
    if (account.api_key ? !row.api_key : !row.sign_in)
        return fail("This provider account authentication mode is not supported.");
    // In a candidate profile no folder is made along the way; the paths are gathered in `folders`
    // and handled together at the end.
    const bool candidate = storage::get_active_candidate_profile() != nullptr;
    const fs::path home = root / account_home_name(cli, account.id);
    if (!candidate) VANTORIL_TRY(create_folder(home, "Cannot prepare account directory: "));
    if (cli == ProviderCli::Codex) {
        // The two arguments must stay next to each other, since Codex reads the one after -c as a
        // configuration override. The inner quotes belong to the value and make it a string.
        launch.args.emplace_back("-c");
        launch.args.emplace_back("cli_auth_credentials_store=\"keyring\"");
    }
    AccountEnvironment list = {{std::string(row.home_variable), path_text(home)}};
    std::vector<fs::path> folders = {home};
    if (cli == ProviderCli::OpenCode) {
        list.emplace_back("BRINMARSH_OPENCODE_ACCOUNT", "1");
        const std::pair<const char*, const char*> xdg[] = {
            {"XDG_CONFIG_HOME", "config"}, {"XDG_CACHE_HOME", "cache"}, {"XDG_STATE_HOME", "state"}};
        // Each variable gets its own subfolder of the account's home, so XDG_CACHE_HOME points to
        // "cache" there and two accounts do not share these files.
        for (const auto& [name, folder] : xdg) {
            const fs::path path = home / folder;
            if (!candidate) VANTORIL_TRY(create_folder(path, "Cannot prepare OpenCode account directory: "));
            list.emplace_back(name, path_text(path));
            folders.push_back(path);
        }
    } else if (cli == ProviderCli::KiroCli) {
        const fs::path profile = home / "windows-profile";
        const fs::path local = profile / "AppData" / "Local";
        const fs::path roaming = profile / "AppData" / "Roaming";
        if (!candidate) {
            VANTORIL_TRY(create_folder(local, "Cannot prepare Kiro Windows profile: "));
            VANTORIL_TRY(create_folder(roaming, "Cannot prepare Kiro Windows profile: "));
        }
        for (auto& pair : kiro_profile_variables(path_text(profile), path_text(local), path_text(roaming)))
            list.push_back(std::move(pair));
        folders.push_back(local);
        folders.push_back(roaming);
    }
    // Three passes in this order: the variables, then the check of every folder, then the making
    // of folders. A folder refused in the second pass therefore stops the build before the third
    // has touched any.
    if (candidate) {
        VANTORIL_TRY(validate_candidate_environment(list));
        for (const auto& folder : folders) VANTORIL_TRY(check_candidate_home_directory(folder));
        for (const auto& folder : folders) VANTORIL_TRY(ensure_profile_directory(folder));
    }
    // Added after the candidate check, so that check sees only the path variables and the
    // provider's own entries.
    list.emplace_back(std::string(isolated_account_marker), "1");
    return list;
}

// A Codex folder in the WSL distribution "Ubuntu" gives "wsl:ubuntu"; lower case lets paths that
// differ only in the case of that name compare equal. A folder that is no WSL path gives
// "windows", while a path the parser rejects is a failure.
Result<std::string> derive_provider_environment_key(ProviderCli cli, std::string_view project_folder) {
    if (cli != ProviderCli::Codex) return std::string("windows");
    auto parsed = VANTORIL_TRY(parse_wsl_unc_path(project_folder));
    if (!parsed) return std::string("windows");
    return "wsl:" + base::ascii_lower(parsed->distribution);
}

bool check_account_environment_match(const storage::Settings& settings, const storage::ProviderAccount& account,
                                     std::string_view project_folder) {
    const ProviderCli cli = account.provider;
    auto key = derive_provider_environment_key(cli, project_folder);
    // A folder whose environment cannot be derived matches no account.
    if (!key) return false;
    // A recorded binding decides alone; the saved uses below count only for accounts without one.
    if (auto bound = settings.account_environments.find(account.id); bound != settings.account_environments.end())
        return bound->second == *key;
    std::vector<std::string> used;
    // A use whose workspace no longer exists, or whose folder gives no key, is left out instead of
    // failing the check.
    auto collect = [&](const storage::Workspace* workspace) {
        if (!workspace) return;
        if (auto k = derive_provider_environment_key(cli, workspace->directory)) used.push_back(*k);
    };
    // Conversations and profiles name their workspace by its place in the list, session history by
    // its identity. The two lookups must not be swapped, or a use would be credited to the wrong
    // folder.
    auto at_position = [&](std::uint64_t position) -> const storage::Workspace* {
        return position < settings.workspaces.size() ? &settings.workspaces[position] : nullptr;
    };
    auto with_identity = [&](std::uint64_t id) -> const storage::Workspace* {
        for (const auto& w : settings.workspaces)
            if (w.id.value() == id) return &w;
        return nullptr;
    };
    for (const auto& c : settings.conversations)
        if (c.runtime.account_id == account.id) collect(at_position(c.workspace));
    for (const auto& s : settings.session_history)
        if (s.account_id == account.id) collect(with_identity(s.workspace_id));
    for (const auto& p : settings.profiles)
        if (p.account_id == account.id) collect(at_position(p.workspace));
    if (used.empty()) return *key == "windows";
    // One matching use is enough: an account used in both "windows" and "wsl:ubuntu" fits folders
    // of either.
    return std::find(used.begin(), used.end(), *key) != used.end();
}

// The pointers refer to the elements behind `accounts`, so they hold only while that storage is
// neither moved nor destroyed.
std::vector<const storage::ProviderAccount*> collect_workspace_accounts(
    const storage::Settings& settings, std::span<const storage::ProviderAccount> accounts,
    std::string_view project_folder) {
    std::vector<const storage::ProviderAccount*> out;
    for (const storage::ProviderAccount& account : accounts)
        if (check_account_environment_match(settings, account, project_folder)) out.push_back(&account);
    return out;
}

// The checks run from missing account to wrong provider to wrong environment, so the message names
// the first reason that applies. The caller gets a copy, independent of later changes to the
// settings.
Result<storage::ProviderAccount> select_launch_account(const storage::Settings& settings, std::uint64_t account_id,
                                                         ProviderCli agent_provider, std::string_view project_folder) {
    auto found = std::find_if(settings.accounts.begin(), settings.accounts.end(),
                              [&](const storage::ProviderAccount& a) { return a.id == account_id; });
    if (found == settings.accounts.end())
        return fail("Saved provider account is missing. Select an account explicitly; no fallback was used.");
    if (found->provider != agent_provider)
        return fail("Provider account does not match this agent.");
    if (!check_account_environment_match(settings, *found, project_folder))
        return fail("This account belongs to a different provider environment. Choose an account for this workspace.");
    return *found;
}

namespace {

class SecretServiceKeyStore final : public AccountKeyStore {
public:
    Result<std::string> read_account_key(std::uint64_t account_id) override {
        auto key = VANTORIL_TRY(storage::read_account_key(account_id));
        return std::string(key.view());
    }
};

}  // namespace

AccountKeyStore& platform_account_key_store() {
    // Built on the first call and shared by all later ones, so the reference stays usable after
    // return.
    static SecretServiceKeyStore store;
    return store;
}

std::optional<std::string_view> account_key_variable(ProviderCli cli) {
    const std::string_view variable = provider_info(cli).accounts.key_variable;
    if (variable.empty()) return std::nullopt;
    return variable;
}

Result<void> add_account_key(VariableList& environment, const storage::ProviderAccount& account,
                             AccountKeyStore& store) {
    if (!account.api_key) return {};
    // Looked up before the store is read, so an unsupported provider fails without its key being
    // fetched.
    auto variable = account_key_variable(account.provider);
    if (!variable) return fail("API-key authentication is not supported for this provider");
    std::string key = VANTORIL_TRY(store.read_account_key(account.id));
    environment.emplace_back(std::string(*variable), std::move(key));
    return {};
}

Result<VariableList> resolve_launch_account_environment(const storage::Settings& settings,
                                                        std::optional<std::uint64_t> account, ProviderCli cli,
                                                        Command& program, std::string_view project_folder,
                                                        const LaunchKeys& keys) {
    const auto variable = account_key_variable(cli);
    if (!account) {
        // `typed` can hold text only if `variable` does, which the dereference two lines down
        // relies on.
        auto typed = keys.session && variable ? keys.session->provider_key_text(cli) : std::nullopt;
        if (!typed) return VariableList{};
        return VariableList{{std::string(*variable), std::string(*typed)}};
    }
    const storage::ProviderAccount chosen = VANTORIL_TRY(select_launch_account(settings, *account, cli, project_folder));
    // Refused before the account's folders are made.
    if (chosen.api_key && !variable) return fail("API-key authentication is not supported for this provider");
    // From here on `program` may carry extra arguments, so the account had to be accepted first.
    AccountEnvironment environment = VANTORIL_TRY(build_account_environment(chosen, program));
    // Sign-in accounts end here, and a key typed for the session is not looked at for them.
    if (!chosen.api_key) return environment;
    // A key typed for the account this session wins over the stored one.
    if (auto typed = keys.session ? keys.session->account_key_text(chosen.id) : std::nullopt) {
        environment.emplace_back(std::string(*variable), std::string(*typed));
        return environment;
    }
    // Reached only by an API-key account with nothing typed. A failed read fails the whole launch
    // environment instead of starting the CLI without its key.
    VANTORIL_TRY(add_account_key(environment, chosen, keys.stored ? *keys.stored : platform_account_key_store()));
    return environment;
}

}  // namespace vantoril::providers
