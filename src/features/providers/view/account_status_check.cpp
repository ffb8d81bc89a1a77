#include "features/providers/view/account_status_check.h"


#include "agents/codex/codex_session.h"
#include "base/utf8.h"
#include "platform/job.h"
#include "providers/child_environment.h"
#include "providers/path_confinement.h"
#include "providers/provider_io.h"
#include "providers/wsl_path.h"
#include "storage/profile.h"
#include "terminal/terminal_screen.h"

namespace vantoril::app {

using providers::AccountStatus;
using providers::ProviderCli;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto check_deadline = std::chrono::seconds(15);
constexpr auto codex_poll_pause = std::chrono::milliseconds(30);

Result<std::filesystem::path> resolve_codex_control_dir() {
    auto dirs = storage::resolve_program_directories();
    if (!dirs) return fail("Quarryden data directory unavailable");
    std::filesystem::path folder = dirs->local_data / "codex-control";
    VANTORIL_TRY(providers::ensure_profile_directory(folder));
    return folder;
}

Result<AccountStatus> check_codex(const providers::Command& command, const std::string& folder,
                                  const platform::VariableList& entries, std::stop_token stop) {
    const std::filesystem::path control = VANTORIL_TRY(resolve_codex_control_dir());
    auto wsl = VANTORIL_TRY(providers::parse_wsl_unc_path(folder));
    std::string directory = folder;
    if (!wsl) {
        directory = control.string();
        if (!base::is_valid_utf8(directory)) return fail("Invalid Windows control directory");
    }
    auto session = VANTORIL_TRY(agents::start_codex_session(command, directory, entries, {}));
    const Clock::time_point deadline = Clock::now() + check_deadline;
    while (Clock::now() < deadline && !stop.stop_requested()) {
        agents::poll_codex_session(*session);
        if (session->account_known && session->rate_limits_known) {
            AccountStatus status;
            status.account = session->account;
            status.rate_limits = session->rate_limits;
            agents::stop_codex_session(*session);
            return status;
        }
        if (session->process.exited) break;
        std::this_thread::sleep_for(codex_poll_pause);
    }
    agents::stop_codex_session(*session);
    return fail("Account check did not complete. Try Refresh after signing in.");
}

// The reader thread's bytes or read failure; none when the deadline passes,
// a stop is asked or the reader ends without a message.
std::optional<Result<std::string>> read_status_output(platform::UniqueFd pipe, Clock::time_point deadline,
                                                      std::stop_token& stop) {
    auto output = providers::capture_command_output(std::move(pipe));
    while (!stop.stop_requested()) {
        const auto now = Clock::now();
        if (now >= deadline) return std::nullopt;
        if (auto message = output.receive_until(std::min(deadline, now + std::chrono::milliseconds(100))))
            return message;
        // The message may have come just after the wait: keep it, do not drop it with the poll.
        auto polled = output.poll();
        if (polled.item) return std::move(polled.item);
        if (polled.closed) return std::nullopt;
    }
    return std::nullopt;
}

std::string screen_text(std::string_view text) {
    terminal::TerminalScreen screen(40, 160, 0);
    // A lone line feed only moves down; the screen needs the return as well.
    std::string fed;
    fed.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n') fed += '\r';
        fed += c;
    }
    screen.feed(fed);
    return screen.snapshot();
}

Result<AccountStatus> check_with_status_command(ProviderCli cli, const providers::Command& command,
                                                const std::string& folder, const platform::VariableList& entries,
                                                std::stop_token stop) {
    const platform::VariableList built = VANTORIL_TRY(providers::prepare_candidate_environment(entries));
    platform::SpawnRequest request;
    request.executable = command.executable;
    request.args = command.args;
    for (auto& word : providers::account_status_arguments(cli)) request.args.push_back(std::move(word));
    // The same composition as a terminal desk's: an isolated account drops
    // every provider credential inherited from the window (all nine of
    // isolated_account_credential_names, not only Cursor's and Kiro's), so no
    // other account's key reaches the CLI whose sign-in is being checked.
    request.environment = VANTORIL_TRY(providers::prepare_child_environment(entries, {{"NO_COLOR", "1"}}));
    request.working_directory = folder;
    request.stdout_mode = platform::StdioMode::Pipe;
    platform::Job job = VANTORIL_TRY(platform::Job::create());
    auto child = platform::spawn_process(request, job);
    if (!child) {
        if (child.code() == FailureCode::job_assignment_failed) return child.failure();
        return fail("Could not start provider account check");
    }
    if (!child->stdout_pipe().valid()) {
        (void)job.stop_process_job();
        child->kill();
        (void)child->wait();
        return fail("Missing account check output");
    }
    auto message = read_status_output(std::move(child->stdout_pipe()), Clock::now() + check_deadline, stop);
    (void)job.stop_process_job();
    child->kill();
    (void)child->wait();
    const std::string text = providers::redact_account_output(VANTORIL_TRY(providers::judge_account_output(message)), built);
    return providers::interpret_account_status(cli, text, cli == ProviderCli::ClaudeCode ? std::string() : screen_text(text));
}

}  // namespace

Result<AccountStatus> check_provider_account_status(ProviderCli cli, const providers::Command& command,
                                                    const std::string& folder, const platform::VariableList& entries,
                                                    std::stop_token stop) {
    if (cli == ProviderCli::Codex) return check_codex(command, folder, entries, stop);
    return check_with_status_command(cli, command, folder, entries, stop);
}

// ---- the panel's checks

void run_provider_account_check_worker(ProviderAccountCheckJob job) {
    AccountCheckOutcome outcome =
        job.check(job.provider, job.launch, job.working_directory, job.environment, job.stop);
    (void)job.outcome.offer(std::move(outcome));
}

struct AccountStatusChecks::Worker {
    AccountRow row;
    AccountCheckChannel::Receiver outcome;
    std::jthread thread;
};

AccountStatusChecks::AccountStatusChecks(AccountCheckFunction check) : check_(std::move(check)) {}

AccountStatusChecks::~AccountStatusChecks() = default;  // the jthread asks for a stop and joins

bool AccountStatusChecks::follow_directory(const std::string& directory) {
    if (directory == directory_) return false;
    directory_ = directory;
    running_.reset();
    queue_.clear();
    last_refresh_.reset();
    results_.clear();
    return true;
}

bool AccountStatusChecks::poll(Clock::time_point now) {
    if (!running_) return false;
    auto polled = running_->outcome.poll();
    if (!polled.item && !polled.closed) return false;
    const AccountRow row = running_->row;
    running_.reset();
    results_.insert_or_assign(row, AccountCheckResult{polled.item ? std::move(*polled.item)
                                                                   : AccountCheckOutcome(fail("Account check stopped. Refresh to retry.")),
                                                      now});
    return true;
}

void AccountStatusChecks::refresh_if_due(bool pressed, const std::vector<AccountRow>& rows, Clock::time_point now) {
    if (busy()) return;
    const bool due = !last_refresh_ || now - *last_refresh_ >= std::chrono::seconds(60);
    if (!pressed && !due) return;
    queue_ = rows;
    last_refresh_ = now;
}

void AccountStatusChecks::start_next(const std::function<Launch(const AccountRow&)>& launch, Clock::time_point now) {
    while (!running_ && !queue_.empty()) {
        const AccountRow row = queue_.front();
        queue_.erase(queue_.begin());
        Launch l = launch(row);
        if (!l.command) {
            results_.insert_or_assign(row, AccountCheckResult{fail("Provider is not installed or located"), now});
            continue;
        }
        auto environment = l.environment ? l.environment(*l.command) : Result<platform::VariableList>(platform::VariableList{});
        if (!environment) {
            results_.insert_or_assign(row, AccountCheckResult{environment.failure(), now});
            continue;
        }
        auto [sender, receiver] = AccountCheckChannel::make(1);
        auto worker = std::make_unique<Worker>();
        worker->row = row;
        worker->outcome = std::move(receiver);
        worker->thread = std::jthread([job = ProviderAccountCheckJob{std::move(sender), *l.command, directory_,
                                                                     std::move(*environment), row.cli, check_}](
                                          std::stop_token stop) mutable {
            job.stop = std::move(stop);
            // A check that throws ends without an outcome: the panel reads that as a stopped check.
            try {
                run_provider_account_check_worker(std::move(job));
            } catch (...) {
            }
        });
        running_ = std::move(worker);
    }
}

std::optional<AccountRow> AccountStatusChecks::running_row() const {
    if (!running_) return std::nullopt;
    return running_->row;
}

}  // namespace vantoril::app
