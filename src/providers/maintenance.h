#pragma once
// Provider CLI maintenance: version checks in the background, one provider
// install or update at a time with its installer output, and the controls a
// provider row or desk shows for its CLI. Runs on the window thread; checks
// run on threads of their own and report through slots the window polls, the
// installer in a terminal the window polls.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/result.h"
#include "providers/catalogue.h"
#include "providers/provider_controls.h"
#include "providers/provider_update.h"
#include "providers/version_check.h"

namespace vantoril::providers {

using Clock = std::chrono::steady_clock;

// The key of one CLI's update state in one environment: "<word>:<environment
// key>", the word being the CLI's executable ("agent" for Cursor), e.g. codex:windows.
std::string format_cli_update_key(ProviderCli cli, std::string_view environment);

using VersionCheckFunction = std::function<Result<CliVersionCheck>(ProviderCli, const std::filesystem::path&)>;

// How an installer ended: whether it exited successfully, and its exit as text.
struct InstallerEnd {
    bool success = false;
    std::string exit_text;
};

// A running installer: the program of an install plan in a terminal of its own.
class InstallerProcess {
public:
    virtual ~InstallerProcess() = default;
    // A copy of its screen as it stands.
    virtual std::string screen() = 0;
    // None while it runs.
    virtual std::optional<InstallerEnd> poll() = 0;
    // Ends its whole process tree at once.
    virtual Result<void> kill() = 0;
    // Asks it to stop (its whole process tree ends); the end shows at a later poll.
    virtual Result<void> stop() = 0;
};
using InstallerStart = std::function<Result<std::unique_ptr<InstallerProcess>>(const InstallPlan&)>;

// The sentence of an installer stopped at its time limit: whether it could be
// killed (else the kill's error) and, when known, whose installer it was.
std::string installer_timeout_sentence(std::optional<ProviderCli> provider, const Result<void>& killed);
// "<display name> installation finished: <exit text>. Review output below."
std::string installer_finished_sentence(ProviderCli provider, const std::string& exit_text);

class ProviderMaintenance {
public:
    explicit ProviderMaintenance(InstallerStart start_installer, VersionCheckFunction check = check_cli_version);
    ~ProviderMaintenance();

    // Starts a check unless one started within the last 299 whole seconds.
    void ensure_provider_version_check(ProviderCli cli, const std::string& environment,
                                       const std::filesystem::path& folder, Clock::time_point now = Clock::now());
    struct VersionCheckPoll {
        bool running = false;  // a check still runs: look again shortly
        bool stored = false;   // a result came in: show it now
    };
    // Collects finished checks.
    VersionCheckPoll poll_provider_version_checks();
    // The latest result of a key: none while it runs or before any check.
    const Result<CliVersionCheck>* version_result(const std::string& key) const;

    // The controls of a provider's CLI in an environment (starts its check when needed).
    ProviderControls provider_cli_update_status(ProviderCli cli, const std::string& environment,
                                                const std::filesystem::path& folder, bool settings_writable,
                                                std::optional<std::uint64_t> agent_id = std::nullopt);

    // Starts the install or update of a provider for a workspace folder.
    // `affected_agents` use that CLI now and must restart after a success.
    Result<void> start_provider_cli_update(ProviderCli cli, const std::string& environment,
                                           const std::filesystem::path& folder, bool settings_writable,
                                           std::vector<std::uint64_t> affected_agents = {});
    Result<void> cancel_update();
    // Ends a finished (or over-long, then killed) run: finishes its install or
    // update, makes that outcome the key's notice and the status text, then
    // asks for the CLIs to be found again. True when a run ended in this call.
    bool poll_update(Clock::time_point now = Clock::now());

    bool update_running() const { return running_.has_value(); }
    std::optional<ProviderCli> running_provider() const;
    std::optional<Clock::duration> update_elapsed() const;
    const std::string& status_text() const { return status_text_; }
    const std::set<std::uint64_t>& restart_required() const { return restart_required_; }
    void clear_restart_required(std::uint64_t agent_id) { restart_required_.erase(agent_id); }
    // Called after every end of an installer, whatever its outcome: where the
    // CLIs are is to be found out again.
    std::function<void()> rediscover;
    // "Rescan this computer": the search on a worker, and whether it still runs
    // (asking takes in a finished search's result).
    std::function<void()> start_discovery;
    std::function<bool()> discovery_running;

    static constexpr auto update_time_limit = std::chrono::seconds(600);

private:
    Result<void> begin_provider_cli_update(ProviderCli cli, const std::string& environment,
                                           const std::filesystem::path& folder, bool settings_writable,
                                           std::vector<std::uint64_t> affected_agents);
    Result<void> run_installer(ProviderUpdateJob job, const std::string& key, const std::string& environment,
                               std::vector<std::uint64_t> affected_agents);
    struct CheckSlot;
    struct VersionCheckEntry {
        Clock::time_point started;
        std::shared_ptr<CheckSlot> slot;  // none once the result is in
        std::optional<Result<CliVersionCheck>> result;
    };
    struct Running {
        ProviderUpdateJob job;
        std::string key;
        Clock::time_point started;
        std::vector<std::uint64_t> affected;
        std::unique_ptr<InstallerProcess> installer;
    };

    InstallerStart start_installer_;
    VersionCheckFunction check_;
    std::map<std::string, VersionCheckEntry> cache_;
    // The check workers; each is joined once its result is in, and all of
    // them before this object goes, so none outlives what it uses.
    std::vector<std::pair<std::shared_ptr<CheckSlot>, std::thread>> workers_;
    std::optional<Running> running_;
    std::map<std::string, std::string> notices_;
    std::map<std::string, std::string> outputs_;
    std::set<std::uint64_t> restart_required_;
    std::string status_text_;
};

}  // namespace vantoril::providers
