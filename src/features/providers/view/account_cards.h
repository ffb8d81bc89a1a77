#pragma once
// What the account cards show: the rows the accounts panel checks, the lines
// a card draws for its latest check, the provider's own login folded into the
// saved account that reports the same e-mail, and the older accounts that no
// environment claims.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "features/providers/view/account_status_check.h"
#include "storage/settings.h"
#include "commands/terminal_launch.h"
#include "features/providers/view/provider_settings.h"
#include "tools/handlers/provider_workers.h"

namespace vantoril::app {

// The own-login row of each located provider, then the saved accounts that
// may serve the folder's provider environment, in stored order.
std::vector<AccountRow> account_rows(const storage::Settings& settings,
                                     const std::vector<window::LocatedProvider>& located, const std::string& folder);

// The lines of a card's report: none when never checked.
std::vector<window::view::AccountReportLine> account_report_lines(providers::ProviderCli cli,
                                                                  const AccountCheckResult* result, bool checking,
                                                                  std::chrono::steady_clock::time_point now);

// A finished check as the stored login status: Codex's account document as
// its compact text and as JSON, the others' reading as text. None for a
// failed or missing check.
std::optional<tools::handlers::StoredLoginStatus> stored_login_status(providers::ProviderCli cli,
                                                                      const AccountCheckResult* result);
// The e-mail address a check reported, in lower case; none when it reported none.
std::optional<std::string> account_email(providers::ProviderCli cli, const AccountCheckResult* result);

// Saved accounts whose check reported the same e-mail as their provider's own
// login: by provider, the saved account standing for the login.
std::map<providers::ProviderCli, std::uint64_t> accounts_matching_own_login(
    const std::map<AccountRow, AccountCheckResult>& results);

// Saved accounts without an environment entry that cannot serve `folder` and
// that no kept conversation, history entry or launch profile names.
std::vector<storage::ProviderAccount> list_unbound_legacy_accounts(const storage::Settings& settings,
                                                                   const std::string& folder);

}  // namespace vantoril::app
