#pragma once
// Terminal desks: a program on a pseudo-terminal inside a kill-on-close job,
// with a bounded input queue, its screen and the operations the window and
// the remote host use.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/job.h"
#include "platform/process.h"
#include "platform/pty.h"
#include "base/result.h"
#include "base/worker.h"
#include "platform/unique_fd.h"
#include "terminal/terminal_screen.h"

namespace vantoril::terminal {

inline constexpr std::size_t kTerminalInputCapacity = 16;      // buffers
inline constexpr std::size_t kTerminalInputMaxBytes = 16 * 1024;  // per buffer
inline constexpr std::uint16_t kTerminalMinRows = 4, kTerminalMaxRows = 100;
inline constexpr std::uint16_t kTerminalMinCols = 20, kTerminalMaxCols = 240;
inline constexpr std::chrono::seconds kTerminalJobSweepInterval{30};
inline constexpr std::chrono::seconds kRemoteTerminalSizeHold{120};
// A stop request to a child the job stop left running: a hang-up, then a
// kill once this much has passed without its exit.
inline constexpr std::chrono::milliseconds kTerminalHangUpGrace{200};

// The input queue and the writer thread that drains it into the terminal.
// After a write error the writer ends and the input is broken for good.
class TerminalInput {
public:
    explicit TerminalInput(platform::UniqueFd writer);
    ~TerminalInput();  // closes the queue and ends the writer
    TerminalInput(const TerminalInput&) = delete;
    TerminalInput& operator=(const TerminalInput&) = delete;

    // Queues one buffer without waiting. Failures: "sending on a full
    // channel", or "sending on a closed channel" (also after a write error).
    Result<void> try_send(std::string bytes);
    std::size_t queued();
    // The write error that broke the input, if any.
    std::optional<std::string> write_error();

private:
    bool write_all(const std::string& bytes);

    platform::UniqueFd writer_;
    platform::UniqueFd wake_;  // eventfd: ends a writer waiting on a full terminal
    std::mutex mutex_;         // guards write_error_
    std::optional<std::string> write_error_;
    base::Worker<std::string> worker_;  // last: its thread uses the members above
};

// One running terminal; the fields in their documented order.
struct TerminalProcess {
    std::unique_ptr<TerminalInput> input;
    std::optional<std::string> exit_text;
    std::chrono::steady_clock::time_point last_job_sweep;
    std::optional<std::chrono::steady_clock::time_point> size_hold_until;
    std::shared_ptr<TerminalScreen> screen;
    platform::PtyProcess child;
    platform::PseudoTerminal master;
    std::uint64_t serial = 0;
    platform::Job job;
    std::uint16_t rows = kTerminalStartRows;
    std::uint16_t cols = kTerminalStartCols;
    std::uint8_t exit_outcome = 2;  // 2 unknown, 1 success, 0 any other exit

    TerminalProcess(platform::Job job_, platform::PseudoTerminal master_, platform::PtyProcess child_);
    ~TerminalProcess();  // ends the reader, the writer and everything in the job
    TerminalProcess(const TerminalProcess&) = delete;
    TerminalProcess& operator=(const TerminalProcess&) = delete;

    std::thread reader;
    platform::UniqueFd reader_wake;
    // The reader saw the output end: the exit follows soon.
    std::shared_ptr<std::atomic<bool>> output_ended = std::make_shared<std::atomic<bool>>(false);
};

using TerminalHandle = std::unique_ptr<TerminalProcess>;

Result<TerminalHandle> spawn_provider_terminal_process(const std::string& executable, const std::vector<std::string>& args,
                                                       const std::string& project_folder,
                                                       const platform::VariableList& environment);
Result<TerminalHandle> spawn_terminal_process(const std::string& executable, const std::vector<std::string>& args,
                                              const std::string& project_folder);

Result<void> write_terminal_input(TerminalProcess& terminal, std::string_view bytes);
Result<void> resize_terminal(TerminalProcess& terminal, std::uint16_t rows, std::uint16_t cols);
void hold_terminal_size(TerminalProcess& terminal, std::chrono::steady_clock::duration duration);
bool terminal_size_held(const TerminalProcess& terminal);
void poll_terminal_process_state(TerminalProcess& terminal);
// Stops the process: ends every process of the job, then asks the child to
// stop if its exit is still unknown.
Result<void> kill_terminal_process_tree(TerminalProcess& terminal);
std::optional<std::uint32_t> terminal_process_id(const TerminalProcess& terminal);

Result<TerminalScreenCopy> clone_terminal_screen(TerminalProcess& terminal);
Result<TerminalScreenCopy> clone_terminal_screen_at(TerminalProcess& terminal, std::size_t offset);
// Reads the screen's input modes under its lock.
Result<TerminalModes> read_terminal_modes(TerminalProcess& terminal);
std::string snapshot_terminal_screen(TerminalProcess& terminal);
void set_terminal_scrollback(TerminalProcess& terminal, std::size_t offset);

}  // namespace vantoril::terminal
