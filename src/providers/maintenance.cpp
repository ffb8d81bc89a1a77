#include "providers/maintenance.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <mutex>
#include <thread>

#include "platform/job.h"
#include "platform/process.h"
#include "providers/child_environment.h"
#include "providers/path_confinement.h"

namespace vantoril::providers {

namespace fs = std::filesystem;

std::string provider_check_key(ProviderCli cli, std::string_view environment) {
    static constexpr const char* programs[] = {"codex", "claude", "kiro-cli", "agent", "opencode"};
    return std::string(programs[static_cast<std::size_t>(cli)]) + ":" + std::string(environment);
}

// --- The installer process ---

struct InstallerRun::Shared {
    mutable std::mutex lock;
    std::string output;
    std::optional<bool> finished;
    platform::Job job;
    explicit Shared(platform::Job j) : job(std::move(j)) {}
};

namespace {
constexpr std::size_t installer_output_limit = 256 * 1024;
}

Result<std::unique_ptr<InstallerRun>> InstallerRun::start(const InstallPlan& plan) {
    platform::Job job = VANTORIL_TRY(platform::Job::create());
    auto shared = std::make_shared<Shared>(std::move(job));
    platform::SpawnRequest request;
    request.executable = plan.command.executable;
    request.args = plan.command.args;
    request.environment = platform::current_environment();
    request.working_directory = plan.working_folder.string();
    request.stdout_mode = platform::StdioMode::Pipe;
    request.stderr_mode = platform::StdioMode::Pipe;
    platform::ChildProcess child = VANTORIL_TRY(platform::spawn_process(request, shared->job));
    std::unique_ptr<InstallerRun> run(new InstallerRun());
    run->shared_ = shared;
    run->reader_ = std::thread([shared, child = std::move(child)]() mutable {
        pollfd fds[2] = {{child.stdout_pipe().get(), POLLIN, 0}, {child.stderr_pipe().get(), POLLIN, 0}};
        int open = 2;
        char buffer[8192];
        while (open > 0) {
            if (::poll(fds, 2, 200) < 0) break;
            for (auto& fd : fds) {
                if (fd.fd < 0 || !(fd.revents & (POLLIN | POLLHUP | POLLERR))) continue;
                ssize_t n = ::read(fd.fd, buffer, sizeof buffer);
                if (n <= 0) {
                    fd.fd = -1;
                    --open;
                    continue;
                }
                std::lock_guard guard(shared->lock);
                shared->output.append(buffer, static_cast<std::size_t>(n));
                if (shared->output.size() > installer_output_limit)
                    shared->output.erase(0, shared->output.size() - installer_output_limit);
            }
        }
        auto status = child.wait();
        std::lock_guard guard(shared->lock);
        shared->finished = status.ok() && status->exited && status->code == 0;
    });
    return run;
}

InstallerRun::~InstallerRun() {
    // A run dropped while going is ended with its job; its reader then sees
    // the pipes close and the process end.
    if (shared_ && !finished()) (void)kill();
    if (reader_.joinable()) reader_.join();
}

std::string InstallerRun::output() const {
    std::lock_guard guard(shared_->lock);
    return shared_->output;
}

std::optional<bool> InstallerRun::finished() const {
    std::lock_guard guard(shared_->lock);
    return shared_->finished;
}

Result<void> InstallerRun::kill() { return shared_->job.stop(); }

// --- Version checks ---

struct ProviderMaintenance::CheckSlot {
    std::mutex lock;
    std::optional<Result<CliVersionCheck>> result;
    bool gone = false;  // the worker ended without a result
    bool done = false;  // the worker is about to end
};

ProviderMaintenance::ProviderMaintenance(VersionCheckFunction check) : check_(std::move(check)) {}

ProviderMaintenance::~ProviderMaintenance() {
    if (running_ && running_->installer) (void)running_->installer->kill();
    for (auto& [slot, worker] : workers_) worker.join();
}

void ProviderMaintenance::ensure_version_check(ProviderCli cli, const std::string& environment,
                                               const fs::path& folder) {
    const std::string key = provider_check_key(cli, environment);
    const auto now = Clock::now();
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
    cache_.insert_or_assign(key, Entry{now, slot, std::nullopt});
}

bool ProviderMaintenance::poll_version_checks() {
    std::erase_if(workers_, [](auto& entry) {
        {
            std::lock_guard guard(entry.first->lock);
            if (!entry.first->done) return false;
        }
        entry.second.join();
        return true;
    });
    bool pending = false;
    for (auto& [key, entry] : cache_) {
        if (entry.result || !entry.slot) continue;
        std::lock_guard guard(entry.slot->lock);
        if (entry.slot->result) entry.result = std::move(*entry.slot->result);
        else if (entry.slot->gone) entry.result = Result<CliVersionCheck>(fail("Version check stopped; retry."));
        else {
            pending = true;
            continue;
        }
        entry.slot.reset();
    }
    return pending;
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

ProviderControls ProviderMaintenance::controls(ProviderCli cli, const std::string& environment,
                                               const fs::path& folder, bool settings_writable,
                                               std::optional<std::uint64_t> agent_id) {
    ensure_version_check(cli, environment, folder);
    const std::string key = provider_check_key(cli, environment);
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
        controls.output = running_->installer ? running_->installer->output() : std::string();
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

Result<void> ProviderMaintenance::start_update(ProviderCli cli, const std::string& environment,
                                               const fs::path& folder, bool settings_writable,
                                               std::vector<std::uint64_t> affected_agents) {
    if (running_) return fail("A provider update is already running.");
    if (!settings_writable) return fail("Settings storage is unavailable.");
    const std::string key = provider_check_key(cli, environment);
    const Result<CliVersionCheck>* checked = version_result(key);
    std::optional<LatestRelease> pinned;
    if (checked && checked->ok()) pinned = checked->value().latest;
    ProviderUpdateJob job = VANTORIL_TRY(prepare_provider_update(cli, folder, pinned));
    // The vendor's own installer installs or updates whatever is there: it
    // runs when the person starts it, without a version check of ours.
    if (!is_npm_provider(cli)) return run_installer(std::move(job), key, environment, std::move(affected_agents));
    ensure_version_check(cli, job.environment, folder);
    checked = version_result(key);
    if (!checked) return fail("Checking CLI version; wait for the result before updating.");
    if (!checked->ok()) {
        // "Retry check": a fresh check, no update.
        cache_.erase(key);
        ensure_version_check(cli, environment, folder);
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
    auto installer = VANTORIL_TRY(InstallerRun::start(job.plan));
    status_text_ = notices_[key] = updating_notice(job.provider, environment);
    running_ = Running{std::move(job), key, Clock::now(), std::move(affected_agents), std::move(installer)};
    return {};
}

Result<void> ProviderMaintenance::cancel_update() {
    if (!running_ || !running_->installer) return fail("No provider update is running");
    return running_->installer->kill();
}

bool ProviderMaintenance::poll_update() {
    if (!running_) return false;
    std::optional<bool> finished = running_->installer->finished();
    if (!finished) {
        if (Clock::now() - running_->started < update_time_limit) return false;
        (void)running_->installer->kill();
        return false;  // reported as failed once the killed run has ended
    }
    Running run = std::move(*running_);
    running_.reset();
    cache_.erase(run.key);
    Result<std::string> outcome =
        *finished ? finish_provider_update(run.job)
                  : Result<std::string>(fail(
                        "Update failed or was cancelled. Running agents were kept; see installer output and retry."));
    outputs_[run.key] = run.installer->output();
    if (outcome) {
        restart_required_.insert(run.affected.begin(), run.affected.end());
        if (on_installed) on_installed(run.job.provider);
    }
    status_text_ = notices_[run.key] = outcome ? outcome.value() : outcome.error();
    return true;
}

}  // namespace vantoril::providers
