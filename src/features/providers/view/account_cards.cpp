#include "features/providers/view/account_cards.h"

#include <algorithm>
#include <cmath>

#include "core/panel_lists.h"
#include "json/writer.h"
#include "providers/accounts.h"

namespace vantoril::app {

using providers::ProviderCli;
using window::view::AccountReportLine;
using Tone = window::view::AccountReportLine::Tone;

std::vector<AccountRow> account_rows(const storage::Settings& settings,
                                     const std::vector<window::LocatedProvider>& located, const std::string& folder) {
    std::vector<AccountRow> rows;
    for (const auto& entry : located)
        if (entry.executable) rows.push_back({entry.cli, std::nullopt});
    for (const auto& account : window::collect_provider_account_rows(settings, folder))
        rows.push_back({account.provider, account.id});
    return rows;
}

namespace {

// A rate-limit object with any window beside the credits.
bool carries_limit_windows(const json::Value& rate_limits) {
    if (!rate_limits.is_object()) return false;
    for (const auto& [key, window] : rate_limits.as_object())
        if (key != "credits") return true;
    return false;
}

}  // namespace

std::vector<AccountReportLine> account_report_lines(ProviderCli cli, const AccountCheckResult* result, bool checking,
                                                    std::chrono::steady_clock::time_point now) {
    std::vector<AccountReportLine> lines;
    if (checking) return {{"Checking existing login…", Tone::Small}};
    if (!result) return lines;
    if (!result->status) return {{result->status.error(), Tone::Warning}};
    const providers::AccountStatus& status = *result->status;
    if (cli != ProviderCli::Codex) {
        lines.push_back({status.summary, Tone::Plain});
        lines.push_back({cli == ProviderCli::KiroCli
                             ? "Credit balance unavailable through the connected status command; per-turn credits are "
                               "not a remaining balance."
                             : "Account limits and credit balance are not exposed by this status command.",
                         Tone::Small});
    } else {
        const json::Value& account = status.account;
        const json::Value* unavailable = account.find("unavailable");
        if (account.is_object() && unavailable && unavailable->is_bool() && unavailable->as_bool()) {
            lines.push_back({"Account details unavailable from this provider version.", Tone::Warning});
        } else if (account.is_object()) {
            const json::Value* type = account.find("type");
            lines.push_back({"● " + (type && type->is_string() ? type->as_string() : std::string("Provider account")),
                             Tone::Identity});
            if (auto email = account_email(cli, result)) lines.push_back({*email, Tone::Plain, true});
            if (const json::Value* plan = account.find("planType"); plan && plan->is_string())
                lines.push_back({plan->as_string(), Tone::Plan, true});
        } else {
            lines.push_back({"No account reported. Use the sign-in controls below.", Tone::Warning});
        }
        if (carries_limit_windows(status.rate_limits)) lines.push_back({"", Tone::RateLimits, false, status.rate_limits});
        const json::Value* credits = status.rate_limits.find("credits");
        const json::Value* unlimited = credits ? credits->find("unlimited") : nullptr;
        const json::Value* balance = credits ? credits->find("balance") : nullptr;
        if (unlimited && unlimited->is_bool() && unlimited->as_bool())
            lines.push_back({"Credits · unlimited (provider reported)", Tone::Plain});
        else if (balance && balance->is_string())
            lines.push_back({"Credits · " + balance->as_string() + " remaining", Tone::Plain});
        else
            lines.push_back({"Credit balance not reported through this connection.", Tone::Small});
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - result->at).count();
    lines.push_back({"Checked " + std::to_string(std::max<long long>(seconds, 0)) + " seconds ago", Tone::Small});
    return lines;
}

std::optional<tools::handlers::StoredLoginStatus> stored_login_status(ProviderCli cli,
                                                                      const AccountCheckResult* result) {
    if (!result || !result->status) return std::nullopt;
    const providers::AccountStatus& status = *result->status;
    tools::handlers::StoredLoginStatus stored;
    if (cli == ProviderCli::Codex) {
        if (!status.account.is_null()) stored.output = json::write_compact(status.account);
        stored.parsed = status.account;
    } else if (!status.summary.empty()) {
        stored.output = status.summary;
    }
    return stored;
}

std::optional<std::string> account_email(ProviderCli cli, const AccountCheckResult* result) {
    return tools::handlers::extract_account_email(cli, stored_login_status(cli, result));
}

std::map<ProviderCli, std::uint64_t> accounts_matching_own_login(const std::map<AccountRow, AccountCheckResult>& results) {
    std::map<ProviderCli, std::uint64_t> matched;
    for (const auto& [row, own] : results) {
        if (row.account) continue;
        const auto email = account_email(row.cli, &own);
        if (!email) continue;
        for (const auto& [other, result] : results) {
            if (!other.account || other.cli != row.cli) continue;
            if (account_email(other.cli, &result) == email) {
                matched.emplace(row.cli, *other.account);
                break;
            }
        }
    }
    return matched;
}

std::vector<storage::ProviderAccount> list_unbound_legacy_accounts(const storage::Settings& settings,
                                                                   const std::string& folder) {
    std::vector<storage::ProviderAccount> kept;
    for (const auto& account : settings.accounts) {
        if (settings.account_environments.contains(account.id)) continue;
        if (providers::check_account_environment_match(settings, account, folder)) continue;
        const bool named =
            std::any_of(settings.conversations.begin(), settings.conversations.end(),
                        [&](const auto& c) { return c.runtime.account_id == account.id; }) ||
            std::any_of(settings.session_history.begin(), settings.session_history.end(),
                        [&](const auto& s) { return s.account_id == account.id; }) ||
            std::any_of(settings.profiles.begin(), settings.profiles.end(),
                        [&](const auto& p) { return p.account_id == account.id; });
        if (!named) kept.push_back(account);
    }
    return kept;
}

}  // namespace vantoril::app
