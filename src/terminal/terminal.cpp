/*
 * Runs a program in a pseudo-terminal and looks after it until it ends. Input goes through a
 * bounded queue to a writer, while a reader thread feeds the output into the shared screen and
 * sends answers to the program's queries back through the same queue. The exit is noticed only
 * when poll_terminal_process_state is called, so the owner has to call it regularly. Shutdown
 * order matters, because the reader borrows the input object and its wake descriptor from the
 * process record.
 */
#include "terminal/terminal.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <system_error>


#include "base/text.h"
#include "base/window_wake.h"
#include "platform/directory_files.h"
#include "platform/environment.h"
#include "providers/child_environment.h"

namespace vantoril::terminal {

namespace {

using Clock = std::chrono::steady_clock;

// Starts at 1, and the atomic increment keeps two terminals started at once from sharing a serial.
std::atomic<std::uint64_t> next_terminal_serial{1};

platform::UniqueFd make_eventfd() { return platform::UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)); }

// The counter is not read back in the writer, so a signal sent before its poll starts is still
// seen there.
void signal_eventfd(const platform::UniqueFd& fd) {
    if (!fd.valid()) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(fd.get(), &one, sizeof one);
}

}  // namespace

// --- Input queue and writer ---

TerminalInput::TerminalInput(platform::UniqueFd writer)
    : writer_(std::move(writer)),
      wake_(make_eventfd()),
      worker_(kTerminalInputCapacity, [this](std::string& bytes) { return write_all(bytes); }) {}

// The writer may be waiting without a timeout for a program that does not read its input. The
// signal ends that wait, so it has to come before the worker is cancelled.
TerminalInput::~TerminalInput() {
    signal_eventfd(wake_);
    worker_.cancel();
}

Result<void> TerminalInput::try_send(std::string bytes) {
    // The writer ended at a write error: the queue has no reader any more.
    if (write_error()) return fail("sending on a closed channel");
    switch (worker_.offer(std::move(bytes))) {
    case base::Offered::Sent: return {};
    case base::Offered::Full: return fail("sending on a full channel");
    case base::Offered::Closed: break;
    }
    return fail("sending on a closed channel");
}

std::size_t TerminalInput::queued() { return worker_.queued(); }

std::optional<std::string> TerminalInput::write_error() {
    std::lock_guard lock(mutex_);
    return write_error_;
}

// Writes one queued item in full, continuing after a short write: if 6 of 10 bytes were taken, the
// next round starts at byte 6. It returns false when the terminal is closing or on an error, and
// only the error is kept for try_send to report.
bool TerminalInput::write_all(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(writer_.get(), bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            // Waits for room in the terminal or for the closing signal. If the terminal itself
            // fails, the wait ends too and the next write reports the error.
            pollfd entries[2] = {{writer_.get(), POLLOUT, 0}, {wake_.get(), POLLIN, 0}};
            if (::poll(entries, 2, -1) < 0 && errno != EINTR) {
                std::lock_guard lock(mutex_);
                write_error_ = platform::os_error_text(errno);
                return false;
            }
            // Both entries are set up anew in each round, so after an interrupted poll this reads
            // 0 and the write is tried again.
            if (entries[1].revents != 0) return false;  // closing
            continue;
        }
        std::lock_guard lock(mutex_);
        // A write of 0 bytes sets no errno, so it is reported as an input/output error.
        write_error_ = platform::os_error_text(n < 0 ? errno : EIO);
        return false;
    }
    return true;
}

// --- Process record ---

TerminalProcess::TerminalProcess(platform::Job job_, platform::PseudoTerminal master_, platform::PtyProcess child_)
    : last_job_sweep(Clock::now()), child(std::move(child_)), master(std::move(master_)), job(std::move(job_)) {}

// The reader holds a bare pointer to input and the number of the wake descriptor, so it is woken
// and joined before either goes away. The job is stopped last, which ends processes still running
// in it; a destructor has nobody to report a failure to.
TerminalProcess::~TerminalProcess() {
    if (reader.joinable()) {
        signal_eventfd(reader_wake);
        reader.join();
    }
    input.reset();
    [[maybe_unused]] auto stopped = job.stop_process_job();
}

Result<TerminalHandle> spawn_provider_terminal_process(const std::string& executable, const std::vector<std::string>& args,
                                                       const std::string& project_folder,
                                                       const platform::VariableList& environment) {
    // The environment, the executable and the folder are checked before the terminal is opened, so
    // a refused request starts no process.
    auto child_environment =
        VANTORIL_TRY(providers::prepare_child_environment(environment, {{"TERM", "xterm-256color"}}));
    if (base::is_blank(executable)) return fail("Choose an executable");
    VANTORIL_TRY(platform::check_project_folder(project_folder));

    auto pty = VANTORIL_TRY(platform::PseudoTerminal::open(kTerminalStartRows, kTerminalStartCols));
    auto reader_fd = VANTORIL_TRY(pty.clone_reader());
    auto writer_fd = VANTORIL_TRY(pty.take_writer());
    auto job = VANTORIL_TRY(platform::Job::create());
    auto child = VANTORIL_TRY(pty.spawn({executable, args, project_folder, std::move(child_environment)}, job));

    auto terminal = std::make_unique<TerminalProcess>(std::move(job), std::move(pty), std::move(child));
    terminal->input = std::make_unique<TerminalInput>(std::move(writer_fd));
    terminal->screen =
        std::make_shared<TerminalScreen>(kTerminalStartRows, kTerminalStartCols, kTerminalScrollbackRows);
    // Made before the thread starts, because the thread takes the descriptor's number at that
    // moment.
    terminal->reader_wake = make_eventfd();
    // A bare pointer is enough, as the destructor joins the reader before it resets input.
    TerminalInput* input = terminal->input.get();
    terminal->reader = std::thread(
        [fd = std::move(reader_fd), wake = terminal->reader_wake.get(), screen = terminal->screen, input,
         ended_flag = terminal->output_ended] {
            // A program that prints as fast as it is read keeps this thread busy:
            // it gives way to the window and the tool calls.
            platform::lower_current_thread_priority();
            // Answers to the program's queries go back as input; a full queue drops them.
            run_terminal_reader(
                fd.get(), wake, screen,
                [input](std::string answer) { [[maybe_unused]] auto r = input->try_send(std::move(answer)); },
                [&ended_flag](bool ended) {
                    // Set before the wake, so a window that wakes for the end already finds the
                    // flag true.
                    if (ended) ended_flag->store(true);
                    base::wake_window(ended ? base::WindowWake::Ended : base::WindowWake::Output);
                });
        });
    terminal->serial = next_terminal_serial.fetch_add(1);
    terminal->last_job_sweep = Clock::now();
    // 2 means not known to have ended; poll_terminal_process_state turns it into 1 for success or
    // 0 for any other end.
    terminal->exit_outcome = 2;
    return terminal;
}

Result<TerminalHandle> spawn_terminal_process(const std::string& executable, const std::vector<std::string>& args,
                                              const std::string& project_folder) {
    return spawn_provider_terminal_process(executable, args, project_folder, {});
}

// Success means the bytes were queued, not that the program has them. An oversized input is
// refused whole, so no part of a paste arrives.
Result<void> write_terminal_input(TerminalProcess& terminal, std::string_view bytes) {
    if (terminal.exit_text) return fail("Process has exited");
    if (bytes.size() > kTerminalInputMaxBytes) return fail("Input exceeds 16 KiB; split the paste");
    if (!terminal.input) return fail("Terminal input not queued: sending on a closed channel");
    auto sent = terminal.input->try_send(std::string(bytes));
    if (sent) return {};
    return fail("Terminal input not queued: " + sent.error());
}

// Sizes out of range are clamped, not refused, so 0 rows becomes the minimum. The new size is
// recorded only once both the terminal and the screen have taken it; after a failure the same
// request is therefore tried again and not skipped as unchanged.
Result<void> resize_terminal(TerminalProcess& terminal, std::uint16_t rows, std::uint16_t cols) {
    rows = std::clamp(rows, kTerminalMinRows, kTerminalMaxRows);
    cols = std::clamp(cols, kTerminalMinCols, kTerminalMaxCols);
    if (rows == terminal.rows && cols == terminal.cols) return {};
    VANTORIL_TRY(terminal.master.resize(rows, cols));
    if (!terminal.screen || !terminal.screen->resize(rows, cols)) return fail("Terminal screen unavailable");
    terminal.rows = rows;
    terminal.cols = cols;
    return {};
}

// A later call replaces the deadline, even with an earlier one. resize_terminal does not look at
// the hold, so whoever resizes has to ask terminal_size_held first.
void hold_terminal_size(TerminalProcess& terminal, std::chrono::steady_clock::duration duration) {
    terminal.size_hold_until = Clock::now() + duration;
}

bool terminal_size_held(const TerminalProcess& terminal) {
    return terminal.size_hold_until && *terminal.size_hold_until > Clock::now();
}

void poll_terminal_process_state(TerminalProcess& terminal) {
    if (terminal.exit_text) return;
    // A failed wait is treated like a child that is still running, and the next call asks again.
    if (auto status = terminal.child.try_wait(); status && status->has_value()) {
        terminal.exit_outcome = (*status)->success() ? 1 : 0;
        terminal.exit_text = (*status)->description();
    }
    const auto now = Clock::now();
    if (now - terminal.last_job_sweep < kTerminalJobSweepInterval) return;
    // Noted before the attempt, so a failed sweep also waits a full interval. Sweeps stop once the
    // exit has been recorded.
    terminal.last_job_sweep = now;
    [[maybe_unused]] auto ended = terminal.job.terminate_job_process_by_name("git");
}

namespace {

// The child's stop request: its terminal hung up, as closing a terminal
// window does, and a kill when it has not ended after a short grace.
Result<void> request_child_stop(TerminalProcess& terminal) {
    [[maybe_unused]] auto hung = terminal.master.hang_up(terminal.child.pid());
    const auto kill_at = Clock::now() + kTerminalHangUpGrace;
    while (Clock::now() < kill_at) {
        // A failed wait also ends the grace period, without a kill. The status seen here is not
        // stored; kill_terminal_process_tree polls again to record it.
        if (auto status = terminal.child.try_wait(); !status || status->has_value()) return {};
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return terminal.child.kill();
}

}  // namespace

// Stopping the job usually ends the child too, and the poll then records its exit. Only while the
// outcome is still 2 does the hang-up follow, which can block the caller for the whole grace
// period. If the job cannot be stopped, its error is returned and no hang-up is tried.
Result<void> kill_terminal_process_tree(TerminalProcess& terminal) {
    VANTORIL_TRY(terminal.job.stop_process_job());
    poll_terminal_process_state(terminal);
    if (terminal.exit_outcome != 2) return {};
    VANTORIL_TRY(request_child_stop(terminal));
    poll_terminal_process_state(terminal);
    return {};
}

// None after the exit, because the system may give the number to another process.
std::optional<std::uint32_t> terminal_process_id(const TerminalProcess& terminal) {
    if (terminal.exit_text || terminal.child.pid() <= 0) return std::nullopt;
    return static_cast<std::uint32_t>(terminal.child.pid());
}

Result<TerminalScreenCopy> clone_terminal_screen(TerminalProcess& terminal) {
    if (!terminal.screen) return fail("Terminal screen unavailable");
    return terminal.screen->copy();
}

Result<TerminalScreenCopy> clone_terminal_screen_at(TerminalProcess& terminal, std::size_t offset) {
    if (!terminal.screen) return fail("Terminal screen unavailable");
    return terminal.screen->copy_at(offset);
}

Result<TerminalModes> read_terminal_modes(TerminalProcess& terminal) {
    if (!terminal.screen) return fail("Terminal screen unavailable");
    return terminal.screen->modes();
}

// A terminal without a screen gives an empty text here, where the clone calls and
// read_terminal_modes fail.
std::string snapshot_terminal_screen(TerminalProcess& terminal) {
    return terminal.screen ? terminal.screen->snapshot() : std::string();
}

void set_terminal_scrollback(TerminalProcess& terminal, std::size_t offset) {
    if (terminal.screen) terminal.screen->set_scrollback(offset);
}

}  // namespace vantoril::terminal
