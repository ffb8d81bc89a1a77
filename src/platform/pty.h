#pragma once
// Pseudo-terminals: a master end for the parent and a child started on the
// slave end as its controlling terminal.
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/job.h"
#include "base/result.h"
#include "platform/unique_fd.h"

namespace vantoril::platform {

struct PtyCommand {
    std::string program;  // a path, or a name looked up on the environment's PATH
    std::vector<std::string> args;
    std::string working_directory;
    std::vector<std::pair<std::string, std::string>> environment;  // the child's whole environment
};

struct PtyExitStatus {
    int code = 0;    // exit code when not signalled
    int signal = 0;  // terminating signal, 0 when it exited
    bool success() const { return signal == 0 && code == 0; }
    // "Success", "Exited with code <n>" or "Terminated by <signal>".
    std::string description() const;
};

// A child started on a pseudo-terminal. Dropping it kills and reaps a child
// that has not been reaped yet.
class PtyProcess {
public:
    PtyProcess() = default;
    explicit PtyProcess(pid_t pid) : pid_(pid) {}
    PtyProcess(PtyProcess&& other) noexcept
        : pid_(std::exchange(other.pid_, -1)), status_(std::move(other.status_)) {}
    PtyProcess& operator=(PtyProcess&& other) noexcept;
    PtyProcess(const PtyProcess&) = delete;
    PtyProcess& operator=(const PtyProcess&) = delete;
    ~PtyProcess();

    pid_t pid() const { return pid_; }
    // Non-waiting exit query: the status once exited, none while running.
    Result<std::optional<PtyExitStatus>> try_wait();
    // Asks the child to stop (SIGKILL); no effect once reaped.
    Result<void> kill();
    // Waits for the exit.
    Result<PtyExitStatus> wait();

private:
    pid_t pid_ = -1;
    std::optional<PtyExitStatus> status_;
};

// The master end. Its descriptor is non-blocking; readers and writers poll.
class PseudoTerminal {
public:
    // Opens a pseudo-terminal of the given size.
    static Result<PseudoTerminal> open(std::uint16_t rows, std::uint16_t cols);

    // A second descriptor of the master end for reading output.
    Result<UniqueFd> clone_reader() const;
    // A second descriptor of the master end for writing input.
    Result<UniqueFd> take_writer() const;
    Result<void> resize(std::uint16_t rows, std::uint16_t cols);
    // Hangs the terminal up as closing a terminal window does: SIGHUP, then
    // SIGCONT, to the terminal's foreground process group and to the process
    // group of `session_leader`. Groups that are gone are skipped.
    Result<void> hang_up(pid_t session_leader) const;
    // Starts the command with the slave end as its controlling terminal and
    // standard streams, leading a new session that is put into `job` before
    // the program runs. The slave end is closed in this process afterwards,
    // so only the child and its descendants hold it. Failures: the job's
    // text, or "Start <program>: <os error>".
    Result<PtyProcess> spawn(const PtyCommand& command, Job& job);

    int master_fd() const { return master_.get(); }

private:
    UniqueFd master_;
    UniqueFd slave_;
};

}  // namespace vantoril::platform
