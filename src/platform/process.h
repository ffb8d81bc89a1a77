#pragma once
// Child processes: argv, a complete environment, a working folder and pipes.
// Every child leads its own session, dies with this program (PR_SET_PDEATHSIG)
// and is put into its job before it runs its program.
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/job.h"
#include "base/result.h"
#include "platform/unique_fd.h"

namespace vantoril::platform {

enum class StdioMode { Inherit, Null, Pipe };

using VariableList = std::vector<std::pair<std::string, std::string>>;

struct SpawnRequest {
    std::string executable;          // path of the program; also argv[0]
    std::vector<std::string> args;   // arguments after argv[0]
    VariableList environment;        // the child's whole environment
    std::string working_directory;   // empty: this process's current folder
    StdioMode stdin_mode = StdioMode::Null;
    StdioMode stdout_mode = StdioMode::Null;
    StdioMode stderr_mode = StdioMode::Null;
};

struct ExitStatus {
    bool exited = false;  // ended by exit(); else by a signal
    int code = 0;         // exit code or signal number
};

// A started child. Dropping it while the child runs kills and reaps it.
class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    pid_t pid() const { return pid_; }
    // The parent's ends of the pipes asked for (invalid otherwise).
    UniqueFd& stdin_pipe() { return stdin_; }
    UniqueFd& stdout_pipe() { return stdout_; }
    UniqueFd& stderr_pipe() { return stderr_; }

    // The exit status once the child has ended, without blocking.
    std::optional<ExitStatus> try_wait();
    // As try_wait, but a status that cannot be read is the os error text.
    Result<std::optional<ExitStatus>> check_exit();
    // Blocks until the child ends; failure: the os error text.
    Result<ExitStatus> wait();
    // Sends SIGKILL to the child alone (its job ends the rest).
    void kill();

private:
    friend Result<ChildProcess> spawn_process(const SpawnRequest& request, Job& job);
    void release_pid();

    pid_t pid_ = -1;
    std::optional<ExitStatus> status_;
    UniqueFd stdin_, stdout_, stderr_;
};

// Starts the child in its own session inside `job`. Failures: the job's
// job_assignment_failed, or "Cannot start <executable>: <os error>".
Result<ChildProcess> spawn_process(const SpawnRequest& request, Job& job);

// Runs `task` on the one thread that forks every child and waits until it
// has run. PR_SET_PDEATHSIG fires when the forking thread ends, not the
// process, so that thread lives as long as the program.
void run_on_spawner_thread(std::function<void()> task);

// Lowers the calling thread's scheduling priority below the program's other
// threads (nice kBackgroundThreadNice), for a worker that can take a whole core
// while the window and the tool calls must stay served. Children forked later
// keep their usual priority: they are forked on the spawner thread.
inline constexpr int kBackgroundThreadNice = 10;
void lower_current_thread_priority();

// The current process's environment as a list, in its order.
VariableList current_environment();

// For a child just forked on the spawner thread: reports errno on report_fd and exits.
[[noreturn]] void child_fail(int report_fd, int error);

// The start of a child inside a job, shared by plain and pseudo-terminal children.
// The child says on one pipe that it waits, runs nothing until the parent has put
// it into the job, and reports a failure to start (an errno) on another.
class JobChildStart {
public:
    // Opens the pipes; 0 or an errno.
    int open();
    // Forks on the spawner thread with every signal blocked. The child gets default
    // signals, its own session and death with the parent, waits until it is in the
    // job, then runs `exec(report_fd)`, which ends in execve or child_fail.
    // Returns the pid, or -1 with `error` set.
    pid_t fork(const std::function<void(int report_fd)>& exec, int& error);
    // In the parent, once the forked child is registered: puts it into the job and
    // lets it go. Fails with the job's text; otherwise 0 when the child started, or
    // the errno of its failure to start.
    Result<int> release(pid_t pid, Job& job);

private:
    UniqueFd report_read_, report_write_, ready_read_, ready_write_, go_read_, go_write_;
};

}  // namespace vantoril::platform
