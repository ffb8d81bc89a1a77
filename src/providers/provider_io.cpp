/*
 * Moves bytes and messages between a provider child's pipes and bounded queues, with one detached
 * thread for each pipe. Messages queued by the client go to stdin as JSON lines, stdout is parsed
 * into frames that return through a second queue, and stderr fills a tail shared with the caller.
 * Nothing joins the threads, so they stop only through a closed queue, end of file or an I/O
 * error. A separate helper collects one command's output on its own thread.
 */
#include "providers/provider_io.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <thread>

#include "base/window_wake.h"
#include "json/writer.h"
#include "platform/environment.h"

namespace vantoril::providers {

namespace {

// Linux refuses thread names longer than 15 characters and the result is ignored here, so a longer
// name would silently not apply; "provider-stdout" is exactly 15.
void name_thread(const char* name) { pthread_setname_np(pthread_self(), name); }

// A write to a pipe whose reader is gone fails with EPIPE instead of ending the program.
void block_sigpipe() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    // Changes the mask of the calling thread only, so this must run on the thread that writes.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// Takes a SIGPIPE left pending by a failed write. The signal must already be blocked; the zero
// timeout makes the call return at once when none is pending.
void drop_pending_sigpipe() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    timespec zero{0, 0};
    while (sigtimedwait(&set, nullptr, &zero) == SIGPIPE) {
    }
}

// Repeats until the whole text is out, because a pipe may take only part of it: if 4 of 10 bytes
// are accepted, the next write starts at the fifth.
Result<void> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved first, since sigtimedwait may overwrite errno.
            int error = errno;
            if (error == EPIPE) drop_pending_sigpipe();
            return fail(platform::os_error_text(error));
        }
        // Counted as an error, because retrying a write that takes nothing could loop forever.
        if (n == 0) return fail(platform::os_error_text(EIO));
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return {};
}

}  // namespace

void StderrTail::append(std::string_view bytes) {
    std::lock_guard lock(mutex_);
    bytes_.append(bytes);
    // Cuts whole bytes from the front: 16,000 held plus 1,000 new makes 17,000, so the oldest 616
    // go. The cut may fall inside a multi-byte character.
    if (bytes_.size() > stderr_tail_limit) bytes_.erase(0, bytes_.size() - stderr_tail_limit);
}

std::string StderrTail::text() const {
    std::lock_guard lock(mutex_);
    return bytes_;
}

void run_provider_frame_reader(platform::UniqueFd child_stdout, Channel<ProviderFrame>::Sender frames,
                               std::shared_ptr<AwaitedReply> awaited_reply) {
    FdSource source(child_stdout.get());
    BufferedReader stream(source, 8192);
    FrameReader reader;
    reader.awaited_reply = std::move(awaited_reply);
    for (;;) {
        ProviderFrame frame = read_provider_frame(reader, stream);
        // Must be read before the frame is moved into the queue.
        bool last = std::holds_alternative<ClosedFrame>(frame);
        // Waits while the queue is full, which also pauses reading of stdout. The window is woken
        // only after the frame is queued, so it finds something to take.
        const bool sent = frames.send(std::move(frame));
        if (sent) base::wake_window(last ? base::WindowWake::Ended : base::WindowWake::Output);
        if (!sent || last) break;
    }
}

void run_provider_stdin_writer(platform::UniqueFd child_stdin, Channel<json::Value>::Receiver messages,
                               Channel<ProviderFrame>::Sender frames) {
    block_sigpipe();
    // Ends without a closing frame once every message sender is gone and the queue is empty.
    while (auto message = messages.receive()) {
        std::string line = json::write_compact(*message);
        line.push_back('\n');
        auto written = write_all(child_stdin.get(), line);
        if (!written) {
            // Returning afterwards destroys the receiver, so later sends are refused instead of
            // filling a queue nobody reads.
            if (frames.send(ClosedFrame{"Provider write failed: " + written.error()}))
                base::wake_window(base::WindowWake::Ended);
            return;
        }
    }
}

// A std::mutex carries no broken mark: a holder that throws releases it on
// unwinding, and an append cannot be left half done, so every read is stored.
void capture_provider_stderr_tail(platform::UniqueFd child_stderr, std::shared_ptr<StderrTail> tail) {
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(child_stderr.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        tail->append(std::string_view(buffer, static_cast<size_t>(n)));
    }
}

ProviderStdio start_provider_stdio(platform::UniqueFd child_stdin, platform::UniqueFd child_stdout,
                                   platform::UniqueFd child_stderr, std::shared_ptr<AwaitedReply> awaited_reply) {
    auto [frame_sender, frame_receiver] = Channel<ProviderFrame>::make(incoming_queue_places);
    auto [message_sender, message_receiver] = Channel<json::Value>::make(outgoing_queue_places);
    ProviderStdio io{std::move(message_sender), std::move(frame_receiver), std::make_shared<StderrTail>()};
    // Copies the frame sender, while the writer below takes the original by move. No sender stays
    // behind here, so the frame queue closes once both threads have ended.
    std::thread([fd = std::move(child_stdout), frames = frame_sender, awaited = std::move(awaited_reply)]() mutable {
        name_thread("provider-stdout");
        run_provider_frame_reader(std::move(fd), std::move(frames), std::move(awaited));
    }).detach();
    std::thread([fd = std::move(child_stdin), messages = std::move(message_receiver),
                 frames = std::move(frame_sender)]() mutable {
        name_thread("provider-stdin");
        run_provider_stdin_writer(std::move(fd), std::move(messages), std::move(frames));
    }).detach();
    // Stderr may be absent here; the tail then stays empty. launch_provider_stdio is stricter and
    // requires all three pipes.
    if (child_stderr.valid())
        std::thread([fd = std::move(child_stderr), tail = io.stderr_tail]() mutable {
            name_thread("provider-stderr");
            capture_provider_stderr_tail(std::move(fd), std::move(tail));
        }).detach();
    return io;
}

Result<LaunchedProvider> launch_provider_stdio(platform::SpawnRequest request,
                                               std::shared_ptr<AwaitedReply> awaited_reply) {
    request.stdin_mode = request.stdout_mode = request.stderr_mode = platform::StdioMode::Pipe;
    auto job = VANTORIL_TRY(platform::Job::create());
    auto child = VANTORIL_TRY(platform::spawn_process(request, job));
    if (!child.stdin_pipe().valid()) return fail("Missing provider stdin");
    if (!child.stdout_pipe().valid()) return fail("Missing provider stdout");
    if (!child.stderr_pipe().valid()) return fail("Missing provider stderr");
    auto io = start_provider_stdio(std::move(child.stdin_pipe()), std::move(child.stdout_pipe()),
                                   std::move(child.stderr_pipe()), std::move(awaited_reply));
    return LaunchedProvider{std::move(job), std::move(child), std::move(io)};
}

Channel<Result<std::string>>::Receiver capture_command_output(platform::UniqueFd pipe) {
    auto [sender, receiver] = Channel<Result<std::string>>::make(1);
    std::thread([fd = std::move(pipe), out = std::move(sender)]() mutable {
        name_thread("command-output");
        std::string bytes;
        char buffer[4096];
        while (bytes.size() < command_output_limit) {
            // The request shrinks near the limit: after 16,384 bytes it asks for just one more, so
            // the result never exceeds 16,385.
            ssize_t n = ::read(fd.get(), buffer, std::min(sizeof buffer, command_output_limit - bytes.size()));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                int error = errno;
                fd.reset();
                // Bytes read before the error are dropped; the receiver gets the error alone. The
                // single send always finds the one place free.
                out.send(Result<std::string>(fail(platform::os_error_text(error))));
                return;
            }
            if (n == 0) break;
            bytes.append(buffer, static_cast<size_t>(n));
        }
        fd.reset();
        out.send(Result<std::string>(std::move(bytes)));
    }).detach();
    // A structured binding is not moved implicitly on return, and the receiver cannot be copied.
    return std::move(receiver);
}

}  // namespace vantoril::providers
