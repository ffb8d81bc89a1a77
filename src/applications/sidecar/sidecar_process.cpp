/*
 * Runs one child process per connection and trades one-line requests and replies with it over
 * pipes. Spawning validates the launch, filters the environment, starts the child in a job of its
 * own and gives each of the three pipes to a thread. A sender registers a slot under its request
 * ID before it queues the line, then waits on that slot; whoever removes the entry from the shared
 * pending map owns the answer. When a pipe or the child ends, the running flag is cleared for good
 * and all pending requests are answered. The table maps connection IDs to processes: requests
 * share its lock, while starting, stopping and collecting take it alone.
 */
#include "applications/sidecar/sidecar_process.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "applications/connection_text.h"
#include "base/text.h"
#include "json/record.h"
#include "platform/sigpipe.h"

namespace vantoril::applications {

namespace {

constexpr std::string_view kStoppedByOwnerText = "Sidecar stopped by owner";

// The allow-listed spelling of `name`, ASCII case ignored.
const std::string_view* allowed_name(std::string_view name) {
    // The result points into the allow-list itself, so two names that differ only in case give the
    // same pointer. validate relies on this to find duplicates, and sidecar_environment uses it as
    // the one spelling of the name.
    for (const std::string_view& allowed : kSidecarEnvironmentNames)
        if (base::equal_ignoring_ascii_case(allowed, name)) return &allowed;
    return nullptr;
}

// A NUL inside a path would end it early wherever the system takes it as a C string, so it is
// refused along with blank text.
bool usable_path(std::string_view path) {
    return !base::trim_unicode_white_space(path).empty() && path.find('\0') == std::string_view::npos;
}

std::string os_error(int error) { return std::strerror(error); }

}  // namespace

// Checks the form of the launch and that the working directory exists. It does not test whether
// the executable, script or module is there, and it does not call the launch's own check.
Result<void> SidecarLaunch::validate(std::string_view connection_id, const SidecarLaunch& launch) {
    if (!is_bounded_token(connection_id))
        return fail("Connection ID must be 1-128 visible ASCII bytes without whitespace");
    const std::pair<const std::string*, std::string_view> paths[] = {
        {&launch.executable, "sidecar executable"},
        {&launch.script, "sidecar script"},
        {&launch.runner_module, "Runner module"},
        {&launch.working_directory, "working directory"},
    };
    for (const auto& [path, label] : paths)
        if (!usable_path(*path)) return fail("Invalid " + std::string(label));
    // With an error code passed in, is_directory returns false on a failure instead of throwing,
    // so an unreadable path is reported like a missing one.
    std::error_code error;
    if (!std::filesystem::is_directory(launch.working_directory, error))
        return fail("Sidecar working directory does not exist");
    if (launch.environment.size() > kSidecarEnvironmentEntries)
        return fail("Sidecar environment entry limit is " + std::to_string(kSidecarEnvironmentEntries));
    // Holds pointers into the allow-list, not the names as given, so "Name" and "NAME" count as
    // the same override. Letting both through would leave the result to their order.
    std::vector<const std::string_view*> seen;
    for (const auto& [name, value] : launch.environment) {
        const std::string_view* allowed = allowed_name(name);
        if (!allowed)
            return fail("Sidecar environment override " + name +
                        " is not allowlisted; pass connection and credential inputs through the typed sidecar protocol");
        if (std::find(seen.begin(), seen.end(), allowed) != seen.end())
            return fail("Duplicate sidecar environment override for " + std::string(*allowed));
        seen.push_back(allowed);
        // The value is left out of the message on purpose of the bound: only the rule that failed
        // is reported, for a value that is too long or holds a NUL.
        if (value.size() > kSidecarEnvironmentValueBytes || value.find('\0') != std::string::npos)
            return fail("Invalid bounded sidecar environment value");
    }
    return {};
}

std::string file_address(std::string_view absolute_path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = "file://";
    for (const char c : absolute_path) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
                           std::strchr("/-._~!$&'()*+,;=:@", c) != nullptr;
        // The zero byte is shut out here because strchr matches the terminator of its string; it
        // is written as "%00".
        if (plain && byte != 0) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0xF]);
        }
    }
    return out;
}

Result<platform::VariableList> sidecar_environment(const SidecarLaunch& launch,
                                                   const platform::VariableList& inherited) {
    // Later layers overwrite earlier ones: first the inherited variables, then the launch's
    // overrides, then the candidate's. The keys are views into the allow-list and not into the
    // inputs, so they outlast all three.
    std::map<std::string_view, std::string> chosen;  // by allow-listed spelling
    // Inherited names must match exactly, case included, and anything off the list is dropped. The
    // child therefore never sees the rest of this program's environment through this function.
    for (const auto& [name, value] : inherited)
        for (const std::string_view& allowed : kSidecarEnvironmentNames)
            if (name == allowed) chosen[allowed] = value;
    for (const auto& [name, value] : launch.environment)
        if (const std::string_view* allowed = allowed_name(name)) chosen[*allowed] = value;
    // The callback is given the launch's overrides, not the merged map. Its failure ends the spawn
    // before a child exists, and names it returns that are not on the list are ignored.
    if (launch.candidate_environment) {
        auto candidate = launch.candidate_environment(launch.environment);
        if (!candidate) return candidate.failure();
        for (const auto& [name, value] : *candidate)
            for (const std::string_view& allowed : kSidecarEnvironmentNames)
                if (name == allowed) chosen[allowed] = value;
    }
    platform::VariableList out;
    for (auto& [name, value] : chosen) out.emplace_back(std::string(name), std::move(value));
    // A launch made from the runtime location already holds the module's file URL.
    if (launch.runner_module.starts_with("file:")) {
        out.emplace_back("POLVANE_RUNNER_MODULE", launch.runner_module);
        return out;
    }
    std::filesystem::path module(launch.runner_module);
    if (module.is_relative()) module = std::filesystem::path(launch.working_directory) / module;
    out.emplace_back("POLVANE_RUNNER_MODULE", file_address(module.lexically_normal().string()));
    return out;
}

// ---- the process ----

struct SidecarProcess::Shared {
    // One waiting request. The sender and the map share the slot, so an answer can still be
    // offered after the sender has given up. `mutating` is kept because a failure must be classed
    // without the request at hand.
    struct Entry {
        std::shared_ptr<base::Channel<SidecarReply>> slot;
        bool mutating = false;
    };
    std::mutex pending_mutex;
    // The transparent comparison lets take look up a string_view without building a string.
    // Guarded by pending_mutex.
    std::map<std::string, Entry, std::less<>> pending;
    // Goes from true to false once and never back; a stopped sidecar is replaced by a new object,
    // not restarted.
    std::atomic<bool> running{true};
    // Set by stop alone, before it empties the pending map; send reads it after adding its entry.
    std::atomic<bool> sender_dropped{false};
    // Set by stop() before it closes or kills anything: what the pipes report
    // after that is the stop's doing.
    std::atomic<bool> stopped_by_owner{false};
    // Pairs of request ID and encoded line. The ID travels along so that a failed write can be
    // answered to the request it belongs to.
    base::Channel<std::pair<std::string, std::string>> queue{kSidecarQueueLimit};
    mutable std::mutex tail_mutex;
    std::string tail;

    // Finding and erasing under one lock means that just one caller gets the entry. That caller
    // alone may answer the slot, which is how a reply, a timeout and a stop can race without a
    // request being answered twice.
    std::optional<Entry> take(std::string_view request_id) {
        std::lock_guard lock(pending_mutex);
        auto it = pending.find(request_id);
        if (it == pending.end()) return std::nullopt;
        Entry entry = std::move(it->second);
        pending.erase(it);
        return entry;
    }
    // The owner's stop, once made, is the reason of every failure after it.
    std::string reason(const std::string& text) const {
        return stopped_by_owner ? std::string(kStoppedByOwnerText) : text;
    }
};

namespace {

using Shared = SidecarProcess::Shared;

// Answers every pending request with `text`: uncertain where it may have changed the application.
void fail_pending_sidecar_requests(Shared& shared, const std::string& text) {
    // The entries are swapped out under the lock and answered after it is released, so senders
    // that wake up do not meet a held mutex. Requests added after the swap are not covered by this
    // call.
    std::map<std::string, Shared::Entry, std::less<>> taken;
    {
        std::lock_guard lock(shared.pending_mutex);
        taken.swap(shared.pending);
    }
    const std::string shown = shared.reason(text);
    for (auto& [id, entry] : taken)
        entry.slot->offer(SidecarFailure{shown, entry.mutating ? OutcomeClass::Uncertain : OutcomeClass::FailedNoEffect});
}

// A request refused on this side: it may have been applied only if it mutates.
SidecarFailure sidecar_failure_for(const std::string& text, bool mutating) {
    return SidecarFailure{cut_to_char_boundary(text, 1024),
                          mutating ? OutcomeClass::Uncertain : OutcomeClass::RefusedNoEffect};
}

// Owns the child's standard input: the pipe closes when this function returns, which is how the
// child sees the end of its input after stop closes the queue.
void sidecar_writer_loop(platform::UniqueFd stdin_pipe, std::shared_ptr<Shared> shared) {
    // Writing to a pipe whose reader is gone raises SIGPIPE, whose default action ends the whole
    // program. The guard is held for as long as this thread writes.
    const platform::SigpipeGuard sigpipe;
    while (auto item = shared->queue.take()) {
        const std::string& line = item->second;
        std::size_t written = 0;
        int error = 0;
        // write may accept only part of a line, so the rest is sent from `written` on. After 100
        // of 250 bytes the next call starts at byte 100 and asks for 150.
        while (written < line.size()) {
            const ssize_t n = ::write(stdin_pipe.get(), line.data() + written, line.size() - written);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error = errno;
                break;
            }
            written += static_cast<std::size_t>(n);
        }
        if (error == 0) continue;
        // After a failed write the line may have arrived in part, so the stream cannot be used
        // again and the loop ends. The request being written gets the system's error text, the
        // others a general one; if it has already timed out, its entry is gone and only the others
        // are answered.
        shared->running = false;
        if (auto entry = shared->take(item->first)) {
            entry->slot->offer(SidecarFailure{shared->reason("Sidecar request write failed: " + os_error(error)),
                                              entry->mutating ? OutcomeClass::Uncertain : OutcomeClass::FailedNoEffect});
        }
        fail_pending_sidecar_requests(*shared, "Sidecar stdin closed");
        break;
    }
    // From here on an offer reports Closed, so send refuses at once instead of filling a queue
    // that nobody reads.
    shared->queue.close();  // the receiving end is gone
}

Failure line_too_long() {
    return fail("Sidecar response exceeded the " + std::to_string(kSidecarResponseLineBytes) + " byte line bound");
}

// The next line of at most 262,144 bytes with its line feed, without it and a
// carriage return before it; `buffer` keeps what was read beyond it. An empty
// optional: end of output.
Result<std::optional<std::string>> read_sidecar_line(int fd, std::string& buffer) {
    for (;;) {
        // The buffer is searched before reading, because one read may bring several lines; they
        // are handed out one per call. Reading first could block while a complete reply already
        // lies in the buffer.
        if (const auto end = buffer.find('\n'); end != std::string::npos) {
            // The line feed counts towards the bound: 262,143 bytes and a line feed pass, one byte
            // more does not.
            if (end + 1 > kSidecarResponseLineBytes) return line_too_long();
            std::string line = buffer.substr(0, end);
            buffer.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return std::optional<std::string>(std::move(line));
        }
        // No line feed was found in the buffer, so at this size the line would break the bound
        // even if the very next byte ended it. This also keeps the buffer from growing without
        // end.
        if (buffer.size() >= kSidecarResponseLineBytes) return line_too_long();
        char chunk[8192];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail("Sidecar response read failed: " + os_error(errno));
        if (n == 0) {
            if (!buffer.empty()) return line_too_long();  // output ended inside a line
            return std::optional<std::string>();
        }
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

void sidecar_reader_loop(platform::UniqueFd stdout_pipe, std::shared_ptr<Shared> shared) {
    std::string buffer;
    for (;;) {
        auto line = read_sidecar_line(stdout_pipe.get(), buffer);
        // Two cases meet here: an error, and an empty optional for a regular end of output. Either
        // way the thread ends, since no further reply can be matched to a request.
        if (!line || !*line) {
            shared->running = false;
            fail_pending_sidecar_requests(*shared, line ? "Sidecar stdout closed" : line.error());
            return;
        }
        auto response = read_sidecar_response(**line);
        // One line that cannot be parsed ends the exchange for all requests, because it carries no
        // usable ID that would tell whose reply it was.
        if (!response) {
            shared->running = false;
            fail_pending_sidecar_requests(*shared, "Sidecar emitted invalid JSON");
            return;
        }
        // A response nobody waits for (never sent, answered, timed out) is dropped.
        if (auto entry = shared->take(response->request_id)) entry->slot->offer(std::move(*response));
    }
}

// Reads for as long as the child writes, even if nobody asks for the text; a full pipe would
// otherwise block the child in its own error output.
void sidecar_stderr_loop(platform::UniqueFd stderr_pipe, std::shared_ptr<Shared> shared) {
    char piece[1024];
    for (;;) {
        const ssize_t n = ::read(stderr_pipe.get(), piece, sizeof piece);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        const std::string text = json::lossy_utf8(std::string_view(piece, static_cast<std::size_t>(n)));
        std::lock_guard lock(shared->tail_mutex);
        shared->tail += text;
        // Keeps the newest bytes. The cut then moves forward over UTF-8 continuation bytes, which
        // have the form 10xxxxxx, so the tail starts at a whole character: if it falls on the
        // second byte of C3 A9, that A9 is dropped as well.
        if (shared->tail.size() > kSidecarStderrTailBytes) {
            std::size_t from = shared->tail.size() - kSidecarStderrTailBytes;
            while (from < shared->tail.size() && (static_cast<unsigned char>(shared->tail[from]) & 0xC0) == 0x80) ++from;
            shared->tail.erase(0, from);
        }
    }
}

std::string exit_text(const platform::ExitStatus& status) {
    // A POSIX child may also end by a signal, which has no exit code.
    if (!status.exited) return "Sidecar exited with signal: " + std::to_string(status.code);
    const auto code = static_cast<std::uint32_t>(status.code);
    // Codes with the top bit set read better in hex: 3 is shown as "3", while -1 becomes
    // 4294967295 as an unsigned number and is shown as "0xffffffff".
    if (code & 0x80000000u) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%x", code);
        return std::string("Sidecar exited with exit code: ") + hex;
    }
    return "Sidecar exited with exit code: " + std::to_string(code);
}

}  // namespace

Result<std::unique_ptr<SidecarProcess>> SidecarProcess::spawn(std::string connection_id, const SidecarLaunch& launch) {
    // Validation comes before anything is created, so a refused launch leaves no job, child or
    // thread behind.
    VANTORIL_TRY(SidecarLaunch::validate(connection_id, launch));
    auto environment = VANTORIL_TRY(sidecar_environment(launch, platform::current_environment()));
    // A job of its own, unlike the bare child one might expect: stopping it must
    // also end what the sidecar started, and nothing may outlive this program.
    auto job = VANTORIL_TRY(platform::Job::create());
    platform::SpawnRequest request{launch.executable, {launch.script, "--stdio"}, std::move(environment),
                                   launch.working_directory, platform::StdioMode::Pipe, platform::StdioMode::Pipe,
                                   platform::StdioMode::Pipe};
    auto child = VANTORIL_TRY(platform::spawn_process(request, job));
    // Checked before the pipes go to their threads, which read and write without testing the
    // descriptor first.
    if (!child.stdin_pipe().valid()) return fail("Sidecar stdin was not piped");
    if (!child.stdout_pipe().valid()) return fail("Sidecar stdout was not piped");
    if (!child.stderr_pipe().valid()) return fail("Sidecar stderr was not piped");
    std::unique_ptr<SidecarProcess> process(new SidecarProcess());
    process->connection_id_ = std::move(connection_id);
    process->job_.emplace(std::move(job));
    process->shared_ = std::make_shared<Shared>();
    auto& shared = process->shared_;
    // Each thread takes sole ownership of its pipe and a share of the state. All three run from
    // the start, so output is drained before the first request is sent.
    process->threads_.emplace_back(sidecar_writer_loop, std::move(child.stdin_pipe()), shared);
    process->threads_.emplace_back(sidecar_reader_loop, std::move(child.stdout_pipe()), shared);
    process->threads_.emplace_back(sidecar_stderr_loop, std::move(child.stderr_pipe()), shared);
    // Moved in last, after its pipes have been moved out to the threads; poll and stop need it
    // only for the exit status and the kill.
    process->child_ = std::move(child);
    return process;
}

SidecarProcess::~SidecarProcess() {
    (void)stop();
    // Must follow the stop: the closed queue ends the writer, and the end of the child's output
    // ends the two readers. Joining first would wait on a read that is still blocked, and
    // destroying a thread unjoined would end the program.
    for (std::thread& thread : threads_) thread.join();
}

// Blocks the caller until a reply, a failure or the timeout. Failures are returned as replies,
// with an outcome class that tells whether the application may have changed.
SidecarReply SidecarProcess::send(const SidecarRequest& request, std::chrono::nanoseconds timeout) {
    const bool mutating = request.command.mutating();
    auto line = encode_sidecar_request(request);
    // Nothing was registered or queued yet, so even a mutating request surely had no effect.
    if (!line) return SidecarFailure{line.error(), OutcomeClass::RefusedNoEffect};
    if (!shared_->running) return sidecar_failure_for("Sidecar is not running", mutating);
    // Room for one reply is enough, since only the taker of the entry offers one.
    auto slot = std::make_shared<base::Channel<SidecarReply>>(1);
    {
        // The entry has to be in the map before the line is queued, or a quick reply would find
        // nobody waiting and be dropped. The duplicate test, the limit and the insertion share one
        // lock, so two senders cannot both take the last place.
        std::lock_guard lock(shared_->pending_mutex);
        if (shared_->pending.contains(request.request_id))
            return SidecarFailure{"Request ID is already pending", OutcomeClass::RefusedNoEffect};
        if (shared_->pending.size() >= kSidecarPendingLimit)
            return refused_sidecar_response(request.request_id, "Sidecar pending request queue is full");
        shared_->pending.emplace(request.request_id, Shared::Entry{slot, mutating});
    }
    // Closes the race with stop, which sets this flag before it empties the map. Either the entry
    // was added in time and is answered there, or it came later and the flag is already visible
    // here.
    if (shared_->sender_dropped) {
        shared_->take(request.request_id);
        return sidecar_failure_for("Sidecar writer is closed", mutating);
    }
    // In the two refusals the entry is taken out again; left behind, it would use up a pending
    // place and block its ID.
    switch (shared_->queue.offer({request.request_id, std::move(*line)})) {
        case base::Offered::Sent: break;
        case base::Offered::Full:
            shared_->take(request.request_id);
            return refused_sidecar_response(request.request_id, "Sidecar writer queue is full");
        case base::Offered::Closed:
            shared_->take(request.request_id);
            return refused_sidecar_response(request.request_id, "Sidecar writer is disconnected");
    }
    auto reply = slot->take_for(timeout);
    // Whoever took the entry out (the reader, the writer, a fail-all) answers the
    // slot at once; otherwise a later answer finds no entry and is dropped.
    if (!reply && !shared_->take(request.request_id)) reply = slot->take();
    if (!reply) {
        if (slot->closed()) return sidecar_failure_for("Sidecar response channel closed", mutating);
        // The line was queued and may have been written and carried out, so a timeout proves
        // nothing about a mutating request. A read-only one can be reported as without effect.
        if (mutating)
            return unknown_outcome_sidecar_response(
                request.request_id, "Timed out after request write; reconcile with the same request ID before retrying");
        return SidecarFailure{"Timed out waiting for a read-only sidecar response", OutcomeClass::FailedNoEffect};
    }
    // A reply that fails its check still shows that the sidecar handled something, so a mutating
    // request counts as uncertain and not as refused.
    if (auto* response = std::get_if<SidecarResponse>(&*reply)) {
        if (auto checked = check_sidecar_response(*response, request.request_id); !checked)
            return SidecarFailure{checked.error(), mutating ? OutcomeClass::Uncertain : OutcomeClass::FailedNoEffect};
    }
    return std::move(*reply);
}

bool SidecarProcess::poll() {
    std::lock_guard lock(child_mutex_);
    // False means the sidecar is of no more use, not that the child has ended: a closed output or
    // an invalid line clears the flag while the process may still be alive. Callers that drop the
    // object end such a child through stop.
    if (!shared_->running) return false;
    auto status = child_.check_exit();
    if (!status) {
        shared_->running = false;
        fail_pending_sidecar_requests(*shared_, "Sidecar status failed: " + status.error());
    } else if (*status) {
        shared_->running = false;
        fail_pending_sidecar_requests(*shared_, exit_text(**status));
    }
    return shared_->running;
}

Result<void> SidecarProcess::stop() {
    // Shared with poll, so the exit status is not queried in one thread while another kills and
    // reaps the child.
    std::lock_guard lock(child_mutex_);
    // Marked first: the reader may see the child's output end before the
    // fail-all below runs, and it reports this stop then.
    shared_->stopped_by_owner = true;
    shared_->running = false;
    shared_->sender_dropped = true;
    shared_->queue.close();  // the writer ends and the child's standard input closes
    fail_pending_sidecar_requests(*shared_, std::string(kStoppedByOwnerText));
    auto status = child_.check_exit();
    // Kill only a child known to be still running; one whose exit was already seen must not be
    // signalled. Waiting after the kill reaps it.
    if (status && !*status) {
        // SIGKILL to a child of ours not yet reaped cannot fail.
        child_.kill();
        (void)child_.wait();
    }
    // The rest of its process group, and what left it, go with the job.
    if (job_) (void)job_->stop_process_job();
    // A failed status query is returned only now, so that it does not keep the job from being
    // ended.
    if (!status) return status.failure();
    return {};
}

std::string SidecarProcess::stderr_tail() const {
    // The stderr thread appends and trims under the same mutex, so the copy is never taken halfway
    // through a cut.
    std::lock_guard lock(shared_->tail_mutex);
    return shared_->tail;
}

// ---- the table ----

Result<void> SidecarTable::start_sidecar(const std::string& connection_id, const SidecarLaunch& launch) {
    // Held alone from the lookup to the insertion, so two starts for one connection cannot both
    // find it free and spawn twice.
    std::unique_lock lock(mutex_);
    if (auto it = sidecars_.find(connection_id); it != sidecars_.end()) {
        // An entry whose sidecar has stopped is no obstacle. Erasing it runs the destructor, which
        // ends what is left of the old process before the new one is spawned.
        if (it->second->poll()) return fail("Connection already owns a running sidecar");
        sidecars_.erase(it);
    }
    auto process = VANTORIL_TRY(SidecarProcess::spawn(connection_id, launch));
    sidecars_.emplace(connection_id, std::move(process));
    return {};
}

SidecarReply SidecarTable::submit_sidecar_request(std::string_view connection_id, const SidecarRequest& request,
                                                  std::chrono::nanoseconds timeout) {
    // Kept for the whole wait, so the process cannot be erased while send uses it. Requests to
    // other sidecars share the lock; starting, stopping and collecting wait until it is free.
    std::shared_lock lock(mutex_);
    auto it = sidecars_.find(connection_id);
    if (it == sidecars_.end())
        return SidecarFailure{"Application sidecar process is not available",
                              request.command.mutating() ? OutcomeClass::Uncertain : OutcomeClass::FailedNoEffect};
    return it->second->send(request, timeout);
}

Result<void> SidecarTable::stop_sidecar(std::string_view connection_id) {
    // The process is moved out of the table under the lock but stopped after its release, so
    // ending the child and joining its threads does not hold up other connections. An unknown ID
    // counts as already stopped.
    std::unique_ptr<SidecarProcess> process;
    {
        std::unique_lock lock(mutex_);
        auto it = sidecars_.find(connection_id);
        if (it == sidecars_.end()) return {};
        process = std::move(it->second);
        sidecars_.erase(it);
    }
    return process->stop();
}

// The lock parameter is not used; it shows that the caller already holds the table's mutex alone,
// which must not be locked a second time here.
std::vector<std::pair<std::string, std::string>> SidecarTable::collect_stopped_sidecars(
    const std::unique_lock<std::shared_mutex>&) {
    std::vector<std::pair<std::string, std::string>> out;
    for (auto& [id, process] : sidecars_)
        if (!process->poll()) out.emplace_back(id, process->stderr_tail());
    return out;
}

std::vector<std::pair<std::string, std::string>> SidecarTable::collect_stopped_sidecars() {
    std::unique_lock lock(mutex_);
    return collect_stopped_sidecars(lock);
}

std::vector<std::pair<std::string, std::string>> SidecarTable::remove_stopped_sidecars() {
    // One lock covers both the collecting and the removal, so every ID found is still in the map
    // and the lookup below needs no test for a miss.
    std::unique_lock lock(mutex_);
    auto stopped = collect_stopped_sidecars(lock);
    // The error tails were copied before this loop, so they outlive the processes. Stopping also
    // ends a child that still runs although its pipes have failed.
    for (const auto& entry : stopped) {
        auto it = sidecars_.find(entry.first);
        (void)it->second->stop();
        sidecars_.erase(it);
    }
    return stopped;
}

}  // namespace vantoril::applications
