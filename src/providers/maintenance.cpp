#include "providers/maintenance.h"

#include <mutex>
#include <thread>

#include "providers/child_environment.h"
#include "providers/path_confinement.h"
#include "providers/provider_table.h"

namespace vantoril::providers {

namespace fs = std::filesystem;

std::string format_cli_update_key(ProviderCli cli, std::string_view environment) {
    return std::string(provider_info(cli).executable) + ":" + std::string(environment);
}

// --- Installer sentences ---

std::string installer_timeout_sentence(std::optional<ProviderCli> provider, const Result<void>& killed) {
    const std::string minutes = std::to_string(
        std::chrono::duration_cast<std::chrono::minutes>(ProviderMaintenance::update_time_limit).count());
    if (!provider)
        return killed ? "Installer timed out and was stopped." : "Installer timed out, but could not be stopped: " + killed.error();
    const std::string name(display_name(*provider));
    if (killed)
        return name + " installation timed out after " + minutes +
               " minutes and was stopped. Check the installer output below, then retry.";
    return name + " installation timed out, but could not be stopped: " + killed.error();
}

std::string installer_finished_sentence(ProviderCli provider, const std::string& exit_text) {
    return std::string(display_name(provider)) + " installation finished: " + exit_text + ". Review output below.";
}

// --- Version checks ---

// A check hands its one result to the maintenance, not to the window that
// asked: the result is kept per check key, so a window closed meanwhile
// loses nothing and the next one shows it.
struct ProviderMaintenance::CheckSlot {
    std::mutex lock;
    std::optional<Result<CliVersionCheck>> result;
    bool gone = false;  // the worker ended without a result
    bool done = false;  // the worker is about to end
};

ProviderMaintenance::ProviderMaintenance(InstallerStart start_installer, VersionCheckFunction check)
    : start_installer_(std::move(start_installer)), check_(std::move(check)) {}

ProviderMaintenance::~ProviderMaintenance() {
    if (running_ && running_->installer) (void)running_->installer->kill();
    for (auto& [slot, worker] : workers_) worker.join();
}

void ProviderMaintenance::ensure_provider_version_check(ProviderCli cli, const std::string& environment,
                                                        const fs::path& folder, Clock::time_point now) {
    const std::string key = format_cli_update_key(cli, environment);
    if (auto found = cache_.find(key);
        found != cache_.end() && now - found->second.started < std::chrono::seconds(300))
        return;
    auto slot = std::make_shared<CheckSlot>();
    std::thread worker([slot, check = check_, cli, folder] {
        std::optional<Result<CliVersionCheck>> result;
        try {
            result.emplace(check(cli, folder));
        } catch (...) {
        }
        std::lock_guard guard(slot->lock);
        if (result) slot->result = std::move(*result);
        else slot->gone = true;
        slot->done = true;
    });
    workers_.emplace_back(slot, std::move(worker));
    cache_.insert_or_assign(key, VersionCheckEntry{now, slot, std::nullopt});
}

ProviderMaintenance::VersionCheckPoll ProviderMaintenance::poll_provider_version_checks() {
    std::erase_if(workers_, [](auto& entry) {
        {
            std::lock_guard guard(entry.first->lock);
            if (!entry.first->done) return false;
        }
        entry.second.join();
        return true;
    });
    VersionCheckPoll polled;
    for (auto& [key, entry] : cache_) {
        if (entry.result || !entry.slot) continue;
        // Held past the lock: dropping the entry's reference below may free the slot.
        const auto slot = entry.slot;
        std::lock_guard guard(slot->lock);
        if (slot->result) entry.result = std::move(*slot->result);
        else if (slot->gone) entry.result = Result<CliVersionCheck>(fail("Version check stopped; retry."));
        else {
            polled.running = true;
            continue;
        }
        entry.slot.reset();
        polled.stored = true;
    }
    return polled;
}

const Result<CliVersionCheck>* ProviderMaintenance::version_result(const std::string& key) const {
    auto found = cache_.find(key);
    if (found == cache_.end() || !found->second.result) return nullptr;
    return &*found->second.result;
}

std::optional<ProviderCli> ProviderMaintenance::running_provider() const {
    if (!running_) return std::nullopt;
    return running_->job.provider;
}

std::optional<Clock::duration> ProviderMaintenance::update_elapsed() const {
    if (!running_) return std::nullopt;
    return Clock::now() - running_->started;
}

namespace {

std::string updating_notice(ProviderCli cli, const std::string& environment) {
    return "Updating " + std::string(display_name(cli)) + " in " + format_environment_label(environment) + "…";
}

}  // namespace

ProviderControls ProviderMaintenance::provider_cli_update_status(ProviderCli cli, const std::string& environment,
                                                                 const fs::path& folder, bool settings_writable,
                                                                 std::optional<std::uint64_t> agent_id) {
    ensure_provider_version_check(cli, environment, folder);
    const std::string key = format_cli_update_key(cli, environment);
    ProviderControls controls;
    bool button = false;
    const Result<CliVersionCheck>* result = version_result(key);
    if (!result) {
        controls.status = "Checking CLI version…";
        controls.update_label = "Checking…";
    } else if (result->ok()) {
        controls.status = version_status_label(result->value());
        button = update_available(result->value());
        controls.update_label = button ? "Update CLI" : "Up to date";
    } else {
        controls.status = "Version check failed: " + result->error();
        controls.update_label = "Retry check";
        button = cli != ProviderCli::Cursor;
    }
    if (running_ && running_->key == key) {
        controls.status = updating_notice(cli, environment);
        controls.output = running_->installer ? running_->installer->screen() : std::string();
        controls.updating = controls.can_cancel = true;
    } else {
        if (auto saved = outputs_.find(key); saved != outputs_.end()) controls.output = saved->second;
        if (auto notice = notices_.find(key); notice != notices_.end())
            controls.status = notice->second + "\n" + controls.status;
    }
    controls.can_update = button && settings_writable && !running_;
    controls.restart_required = agent_id && restart_required_.contains(*agent_id);
    return controls;
}

Result<void> ProviderMaintenance::start_provider_cli_update(ProviderCli cli, const std::string& environment,
                                                            const fs::path& folder, bool settings_writable,
                                                            std::vector<std::uint64_t> affected_agents) {
    Result<void> started = begin_provider_cli_update(cli, environment, folder, settings_writable, std::move(affected_agents));
    // A refusal replaces the job's last message, which the settings page shows.
    if (!started) status_text_ = started.error();
    return started;
}

Result<void> ProviderMaintenance::begin_provider_cli_update(ProviderCli cli, const std::string& environment,
                                                            const fs::path& folder, bool settings_writable,
                                                            std::vector<std::uint64_t> affected_agents) {
    if (running_) return fail("A provider update is already running.");
    if (!settings_writable) return fail("Settings storage is unavailable.");
    const std::string key = format_cli_update_key(cli, environment);
    const Result<CliVersionCheck>* checked = version_result(key);
    std::optional<LatestRelease> pinned;
    if (checked && checked->ok()) pinned = checked->value().latest;
    ProviderUpdateJob job = VANTORIL_TRY(prepare_provider_update(cli, folder, pinned));
    // The vendor's own installer installs or updates whatever is there: it
    // runs when the person starts it, without waiting on a version check of
    // ours. Cursor's CLI has no version check at all (its check always fails),
    // so waiting for one that finds a newer version would never let it update.
    if (!is_npm_provider(cli)) return run_installer(std::move(job), key, environment, std::move(affected_agents));
    ensure_provider_version_check(cli, environment, folder);
    checked = version_result(key);
    if (!checked) return fail("Checking CLI version; wait for the result before updating.");
    if (!checked->ok()) {
        // "Retry check": a fresh check, no update.
        cache_.erase(key);
        ensure_provider_version_check(cli, environment, folder);
        return {};
    }
    if (!update_available(checked->value())) return fail("CLI is already up to date.");
    return run_installer(std::move(job), key, environment, std::move(affected_agents));
}

Result<void> ProviderMaintenance::run_installer(ProviderUpdateJob job, const std::string& key,
                                                const std::string& environment,
                                                std::vector<std::uint64_t> affected_agents) {
    VANTORIL_TRY(validate_candidate_environment({}));
    VANTORIL_TRY(ensure_profile_directory(job.plan.working_folder));
    if (!start_installer_) return fail("Provider installers are not available here");
    auto installer = VANTORIL_TRY(start_installer_(job.plan));
    status_text_ = notices_[key] = updating_notice(job.provider, environment);
    running_ = Running{std::move(job), key, Clock::now(), std::move(affected_agents), std::move(installer)};
    return {};
}

Result<void> ProviderMaintenance::cancel_update() {
    if (!running_ || !running_->installer) return fail("No provider update is running");
    status_text_ = "Cancelling installation\u2026";
    Result<void> stopped = running_->installer->stop();
    if (!stopped) status_text_ = stopped.error();
    return stopped;
}

bool ProviderMaintenance::poll_update(Clock::time_point now) {
    if (!running_) return false;
    std::optional<InstallerEnd> end = running_->installer->poll();
    // How the installer ended, replaced below by the run's outcome.
    if (!end) {
        if (now - running_->started < update_time_limit) return false;
        status_text_ = installer_timeout_sentence(running_->job.provider, running_->installer->kill());
        end = InstallerEnd{false, {}};
    } else {
        status_text_ = installer_finished_sentence(running_->job.provider, end->exit_text);
    }
    Running run = std::move(*running_);
    running_.reset();
    cache_.erase(run.key);  // checked again
    outputs_[run.key] = run.installer->screen();
    // Every run carries its job, a first install as much as an update: its
    // CLI is checked and selected, and that outcome is what the run ends with.
    // The finish reads one manifest and renames one file, so it runs here.
    Result<std::string> outcome =
        end->success ? finish_provider_update(run.job)
                     : Result<std::string>(fail(
                           "Update failed or was cancelled. Running agents were kept; see installer output and retry."));
    if (outcome) restart_required_.insert(run.affected.begin(), run.affected.end());
    // The card shows the sentence above the installer's output.
    status_text_ = notices_[run.key] = outcome ? outcome.value() : outcome.error();
    // Whatever the target, the CLIs are searched for again on the discovery
    // worker; its list replaces the located ones when it comes in.
    if (rediscover) rediscover();
    return true;
}

}  // namespace vantoril::providers
