#pragma once
// Account status checks: one check runs a provider's CLI (for Codex a short
// app-server session) with an account's environment and reads what it reports;
// the accounts panel runs them one at a time on a worker, refreshing about
// once a minute while the settings page is open.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "base/result.h"
#include "platform/process.h"
#include "providers/account_status.h"
#include "providers/locate.h"
#include "providers/provider_io.h"

namespace vantoril::app {

// Blocks for at most about 15 seconds; ends every process it started before
// it returns. A stop request ends it early as a timeout.
Result<providers::AccountStatus> check_provider_account_status(providers::ProviderCli cli,
                                                               const providers::Command& command,
                                                               const std::string& folder,
                                                               const platform::VariableList& entries,
                                                               std::stop_token stop = {});

using AccountCheckFunction = std::function<Result<providers::AccountStatus>(
    providers::ProviderCli, const providers::Command&, const std::string&, const platform::VariableList&,
    std::stop_token)>;

using AccountCheckOutcome = Result<providers::AccountStatus>;
using AccountCheckChannel = providers::Channel<AccountCheckOutcome>;

// What one account check needs, owned by its thread until the single send.
struct ProviderAccountCheckJob {
    AccountCheckChannel::Sender outcome;  // a channel of one message, made for this check
    providers::Command launch;
    std::string working_directory;
    platform::VariableList environment;
    providers::ProviderCli provider = providers::ProviderCli::Codex;
    AccountCheckFunction check = check_provider_account_status;
    std::stop_token stop;  // asked when the panel lets go, so no provider child outlives the window
};

// The thread body: runs the check once and sends its outcome; a receiver that
// is gone drops it.
void run_provider_account_check_worker(ProviderAccountCheckJob job);

// A provider with one of its saved accounts, or with its own login (none).
struct AccountRow {
    providers::ProviderCli cli = providers::ProviderCli::Codex;
    std::optional<std::uint64_t> account;
    auto operator<=>(const AccountRow&) const = default;
};

struct AccountCheckResult {
    Result<providers::AccountStatus> status;
    std::chrono::steady_clock::time_point at;
};

class AccountStatusChecks {
public:
    using Clock = std::chrono::steady_clock;
    // What a row's check needs: the located CLI (none: not located) and the
    // account's launch environment, which may fail.
    struct Launch {
        std::optional<providers::Command> command;
        std::function<Result<platform::VariableList>(providers::Command&)> environment;
    };

    explicit AccountStatusChecks(AccountCheckFunction check = check_provider_account_status);
    ~AccountStatusChecks();  // asks a running check to stop and waits for it

    // Another workspace directory starts over: no check, no queue, no results.
    // True when the directory changed.
    bool follow_directory(const std::string& directory);
    // Takes a finished check's result; true when one arrived.
    bool poll(Clock::time_point now = Clock::now());
    // A check runs or rows wait for one.
    bool busy() const { return running_ != nullptr || !queue_.empty(); }
    // Queues every row when idle and `pressed`, never refreshed, or the last
    // refresh is more than 59 whole seconds old.
    void refresh_if_due(bool pressed, const std::vector<AccountRow>& rows, Clock::time_point now = Clock::now());
    // The next refresh_if_due queues every row, as if none had been checked.
    void forget_last_refresh() { last_refresh_.reset(); }
    // When idle with rows queued, starts the first one's check.
    void start_next(const std::function<Launch(const AccountRow&)>& launch, Clock::time_point now = Clock::now());

    const std::map<AccountRow, AccountCheckResult>& results() const { return results_; }
    std::optional<AccountRow> running_row() const;

private:
    struct Worker;
    AccountCheckFunction check_;
    std::string directory_;
    std::unique_ptr<Worker> running_;
    std::vector<AccountRow> queue_;
    std::optional<Clock::time_point> last_refresh_;
    std::map<AccountRow, AccountCheckResult> results_;
};

}  // namespace vantoril::app
