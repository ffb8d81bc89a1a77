/*
 * Starts a provider child and keeps what its client needs to talk to it and end it. A launch
 * checks the folder, composes the environment, starts the child with its pipe threads and moves
 * the resulting handles into one record. Messages then go out through send, which also marks the
 * resume request whose reply the frame reader shares through an atomic value. Ending goes through
 * terminate, which the destructor and move assignment also use, so replacing or dropping a record
 * stops its child.
 */
#include "providers/provider_process.h"

#include <filesystem>
#include <limits>

#include "json/writer.h"
#include "platform/directory_files.h"
#include "providers/child_environment.h"
#include "storage/profile.h"

namespace vantoril::providers {

ProviderProcess& ProviderProcess::operator=(ProviderProcess&& other) noexcept {
    if (this != &other) {
        // The child held so far must be stopped before its handles are overwritten. The self-check
        // above keeps an assignment to itself from ending its own child.
        terminate();
        child = std::move(other.child);
        outgoing = std::move(other.outgoing);
        incoming = std::move(other.incoming);
        redaction_secrets = std::move(other.redaction_secrets);
        last_git_sweep_at = other.last_git_sweep_at;
        stderr_tail = std::move(other.stderr_tail);
        pending_resume_id = std::move(other.pending_resume_id);
        resume_sent_at = other.resume_sent_at;
        job = std::move(other.job);
        exited = other.exited;
    }
    return *this;
}

ProviderProcess::~ProviderProcess() { terminate(); }

// The record has neither child nor job, so terminate only clears the awaited reply, drops the
// sender and marks it exited.
ProviderProcess ProviderProcess::over_channels(Channel<json::Value>::Sender outgoing,
                                               Channel<ProviderFrame>::Receiver incoming,
                                               std::vector<std::string> redaction_secrets) {
    ProviderProcess p;
    p.outgoing = std::move(outgoing);
    p.incoming = std::move(incoming);
    p.redaction_secrets = std::move(redaction_secrets);
    p.last_git_sweep_at = ProcessClock::now();
    return p;
}

Result<void> ProviderProcess::send(json::Value message, ProcessClock::time_point now) {
    if (exited) return fail("Provider process has exited");
    // Measured without the newline the writer adds: 1,048,576 bytes pass and one more fails. Both
    // checks come before any state changes.
    if (json::write_compact(message).size() > provider_message_limit) return fail("Request exceeds 1 MiB");
    std::uint64_t awaited = 0;
    if (const auto* method = message.find("method");
        method && method->is_string() && (method->as_string() == "session/load" || method->as_string() == "thread/resume")) {
        // Only an unsigned id is tracked; a request with a string or negative id is still sent,
        // but its reply is not awaited.
        if (const auto* id = message.find("id"); id && id->kind() == json::Kind::Unsigned) {
            std::uint64_t n = id->as_u64();
            // Stored as id plus one because 0 means that nothing is awaited: id 0 becomes 1 and id
            // 7 becomes 8. The largest id stays as it is, since adding one would wrap to 0.
            awaited = n == std::numeric_limits<std::uint64_t>::max() ? n : n + 1;
            resume_sent_at = now;
            // Set before the message is queued, because the reply could otherwise reach the reader
            // thread before the mark does.
            pending_resume_id->store(awaited);
        }
    }
    // Never waits: when the writer is stuck and the queue is full, the caller gets an error at
    // once.
    if (auto offered = outgoing.offer(std::move(message)); offered != Offered::Sent) {
        if (awaited != 0) {
            std::uint64_t expected = awaited;
            pending_resume_id->compare_exchange_strong(expected, 0);
        }
        return fail(std::string("Provider command not queued: ") +
                    (offered == Offered::Full ? "sending on a full channel" : "sending on a closed channel"));
    }
    return {};
}

void ProviderProcess::terminate() {
    resume_sent_at.reset();
    if (pending_resume_id) pending_resume_id->store(0);
    // Comes before the exited check, so the job is stopped even when the child was already marked
    // as exited.
    if (job) (void)job->stop_process_job();
    if (exited) return;
    if (child && child->pid() > 0) {
        // Kills only a child that is still running; the wait that follows collects its exit
        // status.
        if (!child->try_wait()) child->kill();
        (void)child->wait();
    }
    // The writer thread ends once no sender is left.
    outgoing.reset();
    // Makes later sends fail and lets a repeated call return early.
    exited = true;
}

Result<ProviderProcess> launch_provider_process(const Command& command, const std::vector<std::string>& extra_args,
                                                const std::string& project_dir, const platform::VariableList& prepared) {
    // Uses this program's own environment as the inherited one.
    return launch_provider_process(command, extra_args, project_dir, prepared, platform::current_environment());
}

Result<ProviderProcess> launch_provider_process(const Command& command, const std::vector<std::string>& extra_args,
                                                const std::string& project_dir, const platform::VariableList& prepared,
                                                const platform::VariableList& inherited) {
    return launch_provider_process(command, extra_args, project_dir, prepared, inherited, {});
}

Result<ProviderProcess> launch_provider_process(const Command& command, const std::vector<std::string>& extra_args,
                                                const std::string& project_dir, const platform::VariableList& prepared,
                                                const platform::VariableList& inherited,
                                                const platform::VariableList& switches) {
    // Checked first, so a bad project folder fails before anything is spawned.
    VANTORIL_TRY(platform::check_project_folder(project_dir));

    platform::SpawnRequest request;
    request.executable = command.executable;
    request.args = command.args;
    request.args.insert(request.args.end(), extra_args.begin(), extra_args.end());
    request.working_directory = project_dir;
    platform::VariableList entries = prepared;
    entries.insert(entries.end(), switches.begin(), switches.end());
    request.environment =
        compose_child_environment(inherited, {}, entries, storage::get_active_candidate_profile() != nullptr);
    ProviderProcess p;
    // The record exists before the launch because its awaited-reply value goes to the reader
    // thread. Send and the reader must share that one object; moving the record keeps the same
    // pointer.
    auto launched = VANTORIL_TRY(launch_provider_stdio(std::move(request), p.pending_resume_id));
    p.outgoing = std::move(launched.io.outgoing);
    p.incoming = std::move(launched.io.incoming);
    p.stderr_tail = std::move(launched.io.stderr_tail);
    // Walks `prepared` rather than `entries`, which keeps the switches out of the secrets.
    for (const auto& [name, value] : prepared)
        if (!value.empty()) p.redaction_secrets.push_back(value);
    p.last_git_sweep_at = ProcessClock::now();
    p.child = std::move(launched.child);
    p.job = std::move(launched.job);
    return p;
}

}  // namespace vantoril::providers
