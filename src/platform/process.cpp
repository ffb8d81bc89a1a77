/*
 * Starts child processes inside a job and tracks each until it is reaped. spawn_process prepares
 * stdio, arguments and environment, then drives JobChildStart in a fixed order: open, fork,
 * release. The forked child halts on a pipe until the parent has attached it to the job, and
 * another pipe carries back an errno if its program cannot start. The resulting ChildProcess owns
 * the pid and the parent's pipe ends, and remembers the exit status so that a reaped pid is not
 * waited for or signalled again.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <future>
#include <thread>

#include "base/channel.h"
#include "platform/environment.h"

extern char** environ;

namespace vantoril::platform {

namespace {

// Moves a descriptor to 10 or above so that placing the stdio ends cannot clobber it.
Result<UniqueFd> high_fd(int fd) {
    // Takes the lowest free number from 10 up. The descriptor passed in stays open and remains the
    // caller's to close.
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
    if (moved < 0) return fail(os_error_text(errno));
    return UniqueFd(moved);
}

// Both ends stay invalid for Inherit, and the child then keeps the parent's own descriptor.
struct StdioSlot {
    UniqueFd child_end;   // placed on 0/1/2 in the child
    UniqueFd parent_end;  // kept by the parent (pipes only)
};

Result<StdioSlot> make_slot(StdioMode mode, bool child_reads) {
    StdioSlot slot;
    if (mode == StdioMode::Inherit) return slot;
    if (mode == StdioMode::Null) {
        int fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (fd < 0) return fail(os_error_text(errno));
        // Closes the first descriptor on return; the slot keeps the high duplicate.
        UniqueFd raw(fd);
        slot.child_end = VANTORIL_TRY(high_fd(raw.get()));
        return slot;
    }
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return fail(os_error_text(errno));
    UniqueFd read_end(ends[0]), write_end(ends[1]);
    // For stdin the child gets the read end and the parent the write end; for output it is the
    // reverse. The low original of the child's end closes on return, which leaves child_end as the
    // parent's one copy of it.
    slot.child_end = VANTORIL_TRY(high_fd(child_reads ? read_end.get() : write_end.get()));
    slot.parent_end = std::move(child_reads ? write_end : read_end);
    return slot;
}

void close_from(unsigned first, unsigned last) {
    if (first > last) return;
    if (::syscall(SYS_close_range, first, last, 0) == 0) return;
    // Fallback for when close_range fails. The cap matters because callers pass ~0U as the last
    // number, which would mean billions of calls.
    for (unsigned fd = first; fd <= last && fd < 65536; ++fd) ::close(static_cast<int>(fd));
}


ExitStatus decode(int status) {
    // Exit code 3 gives {true, 3}; death by SIGKILL gives {false, 9}.
    if (WIFEXITED(status)) return {true, WEXITSTATUS(status)};
    return {false, WTERMSIG(status)};
}

}  // namespace

void lower_current_thread_priority() {
    // On Linux a nice value set for a thread's own id holds for that thread alone.
    const auto thread = static_cast<id_t>(::syscall(SYS_gettid));
    // -1 is a valid nice value as well as the error return, so a cleared errno is what tells them
    // apart.
    errno = 0;
    const int now = ::getpriority(PRIO_PROCESS, thread);
    // The nice value is only ever raised: 0 becomes 10, while 15 stays.
    if (errno == 0 && now < kBackgroundThreadNice) (void)::setpriority(PRIO_PROCESS, thread, kBackgroundThreadNice);
}

// The caller is blocked until the task has run, so the task may capture the caller's locals by
// reference. It must not be called from within a task: the one thread would wait for itself.
void run_on_spawner_thread(std::function<void()> task) {
    static auto* tasks = [] {
        // Never freed nor closed: the thread outlives every caller.
        auto* created = new base::Channel<std::packaged_task<void()>>();
        std::thread([created] {
            while (auto next = created->take()) (*next)();
        }).detach();
        return created;
    }();
    std::packaged_task<void()> packaged(std::move(task));
    auto done = packaged.get_future();
    (void)tasks->offer(std::move(packaged));
    // Also rethrows in the caller an exception that the task threw.
    done.get();
}

VariableList current_environment() {
    VariableList list;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string text(*entry);
        // Splits at the first equals sign, so "A=b=c" gives the name A and the value "b=c".
        auto eq = text.find('=');
        if (eq == std::string::npos) continue;
        list.emplace_back(text.substr(0, eq), text.substr(eq + 1));
    }
    return list;
}

Result<ChildProcess> spawn_process(const SpawnRequest& request, Job& job) {
    auto start_failure = [&](const std::string& text) { return fail("Cannot start " + request.executable + ": " + text); };
    auto in = make_slot(request.stdin_mode, true);
    if (!in) return start_failure(in.error());
    auto out = make_slot(request.stdout_mode, false);
    if (!out) return start_failure(out.error());
    auto err = make_slot(request.stderr_mode, false);
    if (!err) return start_failure(err.error());

    // Everything the child needs is built before fork: after it only
    // async-signal-safe calls are allowed.
    std::vector<std::string> env_text;
    for (const auto& [name, value] : request.environment) env_text.push_back(name + "=" + value);
    std::vector<char*> envp, argv;
    // The pointers are taken once env_text is complete, because growing the vector could move the
    // strings. The same holds for args_copy below; neither may change before the fork.
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args_copy = request.args;
    std::string exe = request.executable;
    argv.push_back(exe.data());
    for (auto& a : args_copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    const char* cwd = request.working_directory.empty() ? nullptr : request.working_directory.c_str();

    // -1 marks an inherited stream, for which the child skips dup2.
    const int in_fd = in->child_end.valid() ? in->child_end.get() : -1;
    const int out_fd = out->child_end.valid() ? out->child_end.get() : -1;
    const int err_fd = err->child_end.valid() ? err->child_end.get() : -1;
    JobChildStart start;
    if (int error = start.open()) return start_failure(os_error_text(error));
    int fork_error = 0;
    const pid_t pid = start.fork(
        [&](int report_fd) {
            // dup2 leaves the copy on 0, 1 or 2 without close-on-exec, so it survives execve.
            if (in_fd >= 0 && ::dup2(in_fd, 0) < 0) child_fail(report_fd, errno);
            if (out_fd >= 0 && ::dup2(out_fd, 1) < 0) child_fail(report_fd, errno);
            if (err_fd >= 0 && ::dup2(err_fd, 2) < 0) child_fail(report_fd, errno);
            // Everything above stderr is closed except report_fd, which must still carry an error
            // from chdir or execve. If it is 12, this closes 3 to 11 and the next call everything
            // from 13.
            close_from(3, static_cast<unsigned>(report_fd) - 1);
            close_from(static_cast<unsigned>(report_fd) + 1, ~0U);
            // The folder changes before execve, so a relative executable path is looked up from
            // the new folder.
            if (cwd && ::chdir(cwd) != 0) child_fail(report_fd, errno);
            ::execve(argv[0], argv.data(), envp.data());
            child_fail(report_fd, errno);
        },
        fork_error);
    if (pid < 0) return start_failure(os_error_text(fork_error));

    ChildProcess child;
    // From here child owns the process, so each early return below ends and reaps it through the
    // destructor.
    child.pid_ = pid;
    register_own_child(pid);
    // If the parent kept the write end of an output pipe, its own reads would never see the end of
    // the stream.
    in->child_end.reset();
    out->child_end.reset();
    err->child_end.reset();
    const int released = VANTORIL_TRY(start.release(pid, job));  // dropping the child kills and reaps it
    if (released != 0) return start_failure(os_error_text(released));
    child.stdin_ = std::move(in->parent_end);
    child.stdout_ = std::move(out->parent_end);
    child.stderr_ = std::move(err->parent_end);
    return child;
}

// Setting the source's pid to -1 keeps its destructor from killing the child that now belongs
// here.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      status_(std::move(other.status_)),
      stdin_(std::move(other.stdin_)),
      stdout_(std::move(other.stdout_)),
      stderr_(std::move(other.stderr_)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        // Ends the child held so far, killing and reaping it if it still runs, before the new one
        // is built in the same storage. The noexcept move constructor ensures that the object is
        // not left destroyed.
        this->~ChildProcess();
        new (this) ChildProcess(std::move(other));
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0 && !status_) {
        // The kill comes first so that wait() does not last as long as the program would; the wait
        // is still needed, or a zombie would remain.
        kill();
        (void)wait();
    }
}

// Called when waitpid has reaped the child or reported that it is not ours, since the kernel may
// then give the number to another process.
void ChildProcess::release_pid() { unregister_own_child(pid_); }

std::optional<ExitStatus> ChildProcess::try_wait() {
    // A child that still runs and a failed waitpid both give an empty result here; check_exit
    // tells them apart.
    if (status_ || pid_ <= 0) return status_;
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
        status_ = decode(status);
        release_pid();
    }
    return status_;
}

Result<std::optional<ExitStatus>> ChildProcess::check_exit() {
    if (status_) return status_;
    if (pid_ <= 0) return fail(os_error_text(ECHILD));
    int status = 0;
    pid_t r;
    while ((r = ::waitpid(pid_, &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (r < 0) {
        const int error = errno;
        // No longer a child of ours: its number is never signalled again.
        if (error == ECHILD) {
            // Must come before pid_ is cleared, because release_pid reads it.
            release_pid();
            pid_ = -1;
        }
        return fail(os_error_text(error));
    }
    // r is 0 while the child runs, and the result is then a success holding no status.
    if (r == pid_) {
        status_ = decode(status);
        release_pid();
    }
    return status_;
}

Result<ExitStatus> ChildProcess::wait() {
    // A child can be reaped once, so later calls answer from the stored status.
    if (status_) return *status_;
    if (pid_ <= 0) return fail(os_error_text(ECHILD));
    int status = 0;
    pid_t r;
    while ((r = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
    }
    if (r < 0) return fail(os_error_text(errno));
    status_ = decode(status);
    release_pid();
    return *status_;
}

void ChildProcess::kill() {
    // The status test keeps the signal from reaching an unrelated process that was given the same
    // number.
    if (pid_ > 0 && !status_) ::kill(pid_, SIGKILL);
}

[[noreturn]] void child_fail(int report_fd, int error) {
    // Between fork and execve, write and _exit are allowed calls. _exit also skips the exit
    // handlers and buffered output copied from the parent.
    ssize_t ignored = ::write(report_fd, &error, sizeof error);
    (void)ignored;
    ::_exit(127);
}

namespace {

// In a child just forked on the spawner thread: default signals, its own session,
// death with the parent, then waits until the parent has put it into its job.
void prepare_job_child(pid_t parent, int report_fd, int ready_fd, int go_fd) {
    // execve resets caught signals but keeps ignored ones ignored, so each is set back by hand.
    // The signals are still blocked at this point, so no handler of the parent can run in the
    // child.
    for (int sig = 1; sig < NSIG; ++sig)
        if (sig != SIGKILL && sig != SIGSTOP) ::signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (::setsid() < 0) child_fail(report_fd, errno);
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) child_fail(report_fd, errno);
    // If the parent died before prctl, no death signal will come. The changed parent pid reveals
    // that case.
    if (::getppid() != parent) ::_exit(127);
    char byte = 1;
    // Sent after setsid, so the parent attaches a child that already leads its own session.
    if (::write(ready_fd, &byte, 1) != 1) child_fail(report_fd, errno);
    // Runs nothing until the parent has put this session into the job.
    if (::read(go_fd, &byte, 1) != 1) ::_exit(127);
}

}  // namespace

int JobChildStart::open() {
    int report[2], ready[2], go[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return errno;
    // Each end gets an owner at once, so an error return further down leaves the earlier pipes to
    // their owners.
    report_read_ = UniqueFd(report[0]);
    report_write_ = UniqueFd(report[1]);
    if (::pipe2(ready, O_CLOEXEC) != 0) return errno;
    ready_read_ = UniqueFd(ready[0]);
    ready_write_ = UniqueFd(ready[1]);
    if (::pipe2(go, O_CLOEXEC) != 0) return errno;
    go_read_ = UniqueFd(go[0]);
    go_write_ = UniqueFd(go[1]);
    // Kept above the standard descriptors so that placing them cannot clobber it.
    int high = ::fcntl(report_write_.get(), F_DUPFD_CLOEXEC, 10);
    if (high < 0) return errno;
    report_write_ = UniqueFd(high);
    return 0;
}

pid_t JobChildStart::fork(const std::function<void(int report_fd)>& exec, int& error) {
    const int report_fd = report_write_.get();
    const int ready_fd = ready_write_.get();
    const int go_fd = go_read_.get();
    pid_t pid = -1;
    run_on_spawner_thread([&] {
        // Read before the fork, so that the child can compare it with getppid().
        const pid_t parent = ::getpid();
        sigset_t all, previous;
        // Blocked on this thread before the fork, because the child inherits the mask; the
        // parent's side restores it afterwards.
        sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, &previous);
        pid = fork_own_child();
        if (pid == 0) {
            prepare_job_child(parent, report_fd, ready_fd, go_fd);
            exec(report_fd);
            child_fail(report_fd, ENOEXEC);  // exec ends in execve or child_fail
        }
        if (pid < 0) error = errno;
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    });
    return pid;
}

Result<int> JobChildStart::release(pid_t pid, Job& job) {
    // The parent drops its copies of the child's ends first. Otherwise, if the child died early,
    // the reads below would wait forever instead of seeing the end of the stream.
    report_write_.reset();
    ready_write_.reset();
    go_read_.reset();
    char byte = 0;
    ssize_t n;
    while ((n = ::read(ready_read_.get(), &byte, 1)) < 0 && errno == EINTR) {
    }
    // No byte means that the child failed before it was ready; the job step is skipped and the
    // report pipe may hold the errno.
    if (n == 1) {
        VANTORIL_TRY(job.attach_process_to_kill_job(pid));
        byte = 1;
        if (::write(go_write_.get(), &byte, 1) != 1) {
            const int error = errno;
            go_write_.reset();  // the child reads the end and exits
            return error;
        }
    }
    go_write_.reset();
    int child_error = 0;
    // Waits until execve closes the child's close-on-exec report end, which reads as 0 bytes, or
    // until an errno arrives. A missing program gives ENOENT, and that number is returned.
    while ((n = ::read(report_read_.get(), &child_error, sizeof child_error)) < 0 && errno == EINTR) {
    }
    return n > 0 ? child_error : 0;
}

}  // namespace vantoril::platform
