#pragma once
// Provider accounts at launch: each account's own home folders and the
// variables that point its CLI there, which account a launch may use in a
// project folder, and where API keys come from.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "platform/process.h"
#include "base/result.h"
#include "providers/catalogue.h"
#include "providers/locate.h"
#include "providers/session_keys.h"
#include "storage/provider_account.h"
#include "storage/settings.h"

namespace vantoril::providers {

using platform::VariableList;

// "accounts" in the local data directory (in a candidate profile, its "data").
Result<std::filesystem::path> provider_accounts_root();

// The home folder's name: the provider's prefix, "-", the identity (codex-12).
std::string account_home_name(ProviderCli cli, std::uint64_t account_id);

// Kiro's profile variables for the profile folder and its Local and Roaming
// folders; HOMEDRIVE and HOMEPATH follow when the profile text has a drive letter.
VariableList kiro_profile_variables(const std::string& profile, const std::string& local, const std::string& roaming);

// The account's variables in order, ending with BRINMARSH_ISOLATED_ACCOUNT=1.
// Codex's two extra arguments go straight into the launch command, not here.
using AccountEnvironment = VariableList;

// The account's environment; appends Codex's extra arguments to `launch.args`.
// Creates the account's folders. The list is the first `entries` given to
// prepare_child_environment.
Result<AccountEnvironment> build_account_environment(const storage::ProviderAccount& account, Command& launch);

// "windows", or "wsl:" and the distribution in lower case (Codex only).
Result<std::string> derive_provider_environment_key(ProviderCli cli, std::string_view project_folder);

// Whether the account may run for the folder: its recorded environment, else
// that of its saved uses, else "windows" only.
bool check_account_environment_match(const storage::Settings& settings, const storage::ProviderAccount& account,
                                     std::string_view project_folder);

// The accounts that may run for the folder, in stored order.
std::vector<const storage::ProviderAccount*> collect_workspace_accounts(
    const storage::Settings& settings, std::span<const storage::ProviderAccount> accounts,
    std::string_view project_folder);

// The saved account for a launch; never another account or a default login.
Result<storage::ProviderAccount> select_launch_account(const storage::Settings& settings, std::uint64_t account_id,
                                                         ProviderCli agent_provider, std::string_view project_folder);

// --- API keys of accounts. A key goes into the child's environment only:
// never on a command line, never into a log or a failure text. ---

class AccountKeyStore {
public:
    virtual ~AccountKeyStore() = default;
    // The key text of the account, or a failure sentence.
    virtual Result<std::string> read_account_key(std::uint64_t account_id) = 0;
};

// The system's credential store (the Secret Service).
AccountKeyStore& platform_account_key_store();

// The variable that receives the key of an API-key account of the provider, or none.
std::optional<std::string_view> account_key_variable(ProviderCli cli);

// For an API-key account, reads its key and appends it under the provider's
// key variable; a sign-in account leaves the list as it is.
Result<void> add_account_key(VariableList& environment, const storage::ProviderAccount& account,
                             AccountKeyStore& store);

// Where a start's key comes from: the keys typed for this session, then the
// stored keys of API-key accounts.
struct LaunchKeys {
    const SessionKeys* session = nullptr;  // none: nothing typed
    AccountKeyStore* stored = nullptr;     // none: the system's credential store
};

// The variables a provider child starts with. With an account: that
// account's environment (its home folders, the isolation marker and, for an
// API-key account, its key: the one typed for the account this session, else
// the stored one); `program` may gain the account's own options. Without an
// account: the provider's key typed for this session, if any, and otherwise
// nothing, so the CLI uses its own login. Every start uses this: agents,
// resumes, restarts and switches, terminal desks, sign-in terminals and the
// account checks.
Result<VariableList> resolve_launch_account_environment(const storage::Settings& settings,
                                                        std::optional<std::uint64_t> account, ProviderCli cli,
                                                        Command& program, std::string_view project_folder,
                                                        const LaunchKeys& keys = {});

}  // namespace vantoril::providers
