/*
 * Opens a pseudo-terminal, starts a program in a new session on its slave end, and follows that
 * child until it is reaped. open() comes first, and a terminal serves one child: once a fork has
 * succeeded, spawn() closes the parent's slave descriptor. The child is held by a JobChildStart
 * until it is released into the job, and is then handed over as a PtyProcess. There status_
 * records that the child has been reaped; once it is set, the pid is no longer signalled or waited
 * for.
 */
#include "platform/pty.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "platform/environment.h"
#include "platform/process.h"

namespace vantoril::platform {

std::string PtyExitStatus::description() const {
    if (signal != 0) {
        // sigabbrev_np gives the name without its prefix, so signal 9 reads "Terminated by
        // SIGKILL". It returns null for a number it has no name for, and the number is shown
        // instead.
        const char* name = sigabbrev_np(signal);
        if (name) return fmt::format("Terminated by SIG{}", name);
        return fmt::format("Terminated by signal {}", signal);
    }
    if (code == 0) return "Success";
    return fmt::format("Exited with code {}", code);
}

namespace {

PtyExitStatus status_from_wait(int raw) {
    PtyExitStatus status;
    // On Linux a raw status of 0x0300 gives code 3, while a raw 9 gives signal 9 and leaves code
    // at 0. That is why success() has to test both fields.
    if (WIFSIGNALED(raw)) {
        status.signal = WTERMSIG(raw);
    } else if (WIFEXITED(raw)) {
        status.code = WEXITSTATUS(raw);
    }
    return status;
}

bool is_executable_file(const std::string& path) {
    struct stat info {};
    // Folders usually carry the execute bit too, so access() alone would accept a folder named
    // like the program.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The program path to execute: as given when it names a path, else the first
// executable of that name on the child's PATH.
std::optional<std::string> resolve_program(const PtyCommand& command) {
    const std::string& program = command.program;
    if (program.empty()) return std::nullopt;
    // A name with a slash is not checked here; a bad one shows up as the error of execve. Since
    // the child changes folder first, a relative path such as "./tool" is looked up from
    // working_directory.
    if (program.find('/') != std::string::npos) return program;
    std::string path_list;
    for (const auto& [name, value] : command.environment) {
        if (name == "PATH") path_list = value;
    }
    std::size_t start = 0;
    // The test is <= so that a trailing empty element is still visited: for "/bin:" (size 5) the
    // second pass starts at 5 and finds the empty element, then start becomes 6 and the loop ends.
    // An empty list gets one such pass as well.
    while (start <= path_list.size()) {
        std::size_t end = path_list.find(':', start);
        if (end == std::string::npos) end = path_list.size();
        // An empty PATH element means the working directory.
        std::string candidate = end > start ? path_list.substr(start, end - start) : command.working_directory;
        candidate += '/';
        candidate += program;
        if (is_executable_file(candidate)) return candidate;
        start = end + 1;
    }
    return std::nullopt;
}


}  // namespace

PtyProcess& PtyProcess::operator=(PtyProcess&& other) noexcept {
    if (this != &other) {
        this->~PtyProcess();
        pid_ = std::exchange(other.pid_, -1);
        status_ = std::move(other.status_);
    }
    return *this;
}

PtyProcess::~PtyProcess() {
    // A reaped pid may already belong to another process, so it must not be signalled. For a child
    // not yet reaped, SIGKILL cannot be caught or ignored, which lets the blocking wait below come
    // to an end.
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        int raw = 0;
        while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
        }
        unregister_own_child(pid_);
    }
    pid_ = -1;
}

Result<std::optional<PtyExitStatus>> PtyProcess::try_wait() {
    // The kernel hands out an exit status once. Later calls are answered from status_, as another
    // waitpid on the same pid would fail.
    if (status_) return status_;
    if (pid_ <= 0) return fail("No child process");
    int raw = 0;
    pid_t got = ::waitpid(pid_, &raw, WNOHANG);
    if (got < 0) return fail(os_error_text(errno));
    // With WNOHANG, 0 means that the child still runs. status_ stays empty, so the caller can ask
    // again.
    if (got == 0) return std::optional<PtyExitStatus>{};
    status_ = status_from_wait(raw);
    unregister_own_child(pid_);
    return status_;
}

Result<void> PtyProcess::kill() {
    if (status_ || pid_ <= 0) return {};
    // ESRCH counts as success, since there is nothing left to stop. The child is not reaped here;
    // its status still has to be fetched by wait() or try_wait().
    if (::kill(pid_, SIGKILL) != 0 && errno != ESRCH) return fail(os_error_text(errno));
    return {};
}

Result<PtyExitStatus> PtyProcess::wait() {
    if (status_) return *status_;
    if (pid_ <= 0) return fail("No child process");
    int raw = 0;
    while (::waitpid(pid_, &raw, 0) < 0) {
        if (errno != EINTR) return fail(os_error_text(errno));
    }
    status_ = status_from_wait(raw);
    unregister_own_child(pid_);
    return *status_;
}

Result<PseudoTerminal> PseudoTerminal::open(std::uint16_t rows, std::uint16_t cols) {
    int master = -1;
    int slave = -1;
    struct winsize size {};
    size.ws_row = rows;
    size.ws_col = cols;
    if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
        return fail(fmt::format("Open pseudo-terminal: {}", os_error_text(errno)));
    }
    PseudoTerminal terminal;
    // Both descriptors get their owner before the first call that can fail, so the early returns
    // below close them.
    terminal.master_.reset(master);
    terminal.slave_.reset(slave);
    for (int fd : {master, slave}) {
        if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) {
            return fail(fmt::format("Open pseudo-terminal: {}", os_error_text(errno)));
        }
    }
    // The flag belongs to the open file description, so the duplicates made by clone_reader() and
    // take_writer() are non-blocking too. The slave end has its own description and stays blocking
    // for the child.
    int flags = ::fcntl(master, F_GETFL);
    if (flags < 0 || ::fcntl(master, F_SETFL, flags | O_NONBLOCK) != 0) {
        return fail(fmt::format("Open pseudo-terminal: {}", os_error_text(errno)));
    }
    return terminal;
}

Result<UniqueFd> PseudoTerminal::clone_reader() const {
    // Close-on-exec belongs to each descriptor and is not copied by a plain duplicate, hence
    // F_DUPFD_CLOEXEC.
    int fd = ::fcntl(master_.get(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return fail(fmt::format("Clone pseudo-terminal reader: {}", os_error_text(errno)));
    return UniqueFd(fd);
}

Result<UniqueFd> PseudoTerminal::take_writer() const {
    int fd = ::fcntl(master_.get(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return fail(fmt::format("Take pseudo-terminal writer: {}", os_error_text(errno)));
    return UniqueFd(fd);
}

Result<void> PseudoTerminal::resize(std::uint16_t rows, std::uint16_t cols) {
    struct winsize size {};
    size.ws_row = rows;
    size.ws_col = cols;
    if (::ioctl(master_.get(), TIOCSWINSZ, &size) != 0) {
        return fail(fmt::format("Resize pseudo-terminal: {}", os_error_text(errno)));
    }
    return {};
}

Result<void> PseudoTerminal::hang_up(pid_t session_leader) const {
    std::vector<pid_t> groups;
    if (const pid_t foreground = ::tcgetpgrp(master_.get()); foreground > 0) groups.push_back(foreground);
    // A shell with job control runs its foreground job in a group of its own, so the two groups
    // can differ. When they are the same, the group is listed once and gets one SIGHUP.
    if (session_leader > 0 && (groups.empty() || groups.front() != session_leader)) groups.push_back(session_leader);
    for (const pid_t group : groups) {
        // A negative pid addresses the whole group. The SIGCONT that follows wakes stopped
        // processes, which could not act on the SIGHUP before.
        if (::kill(-group, SIGHUP) != 0) {
            if (errno == ESRCH) continue;
            return fail(fmt::format("Hang up terminal: {}", os_error_text(errno)));
        }
        ::kill(-group, SIGCONT);
    }
    return {};
}

Result<PtyProcess> PseudoTerminal::spawn(const PtyCommand& command, Job& job) {
    auto start_failure = [&](int error) { return fail(fmt::format("Start {}: {}", command.program, os_error_text(error))); };
    if (!slave_.valid()) return start_failure(EBUSY);
    auto program = resolve_program(command);
    if (!program) return start_failure(ENOENT);

    // Everything the child needs is built before fork: after it only
    // async-signal-safe calls are made.
    std::vector<std::string> env_text;
    env_text.reserve(command.environment.size());
    for (const auto& [name, value] : command.environment) env_text.push_back(name + "=" + value);
    std::vector<char*> envp;
    // These pointers reach into env_text, so it must be complete by now: a later push_back could
    // move the strings and leave them dangling. argv depends on arg_text in the same way.
    for (auto& entry : env_text) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> arg_text;
    // argv[0] is the name as the caller gave it, not the path that resolve_program() found.
    arg_text.push_back(command.program);
    for (const auto& arg : command.args) arg_text.push_back(arg);
    std::vector<char*> argv;
    for (auto& arg : arg_text) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const char* folder = command.working_directory.empty() ? nullptr : command.working_directory.c_str();

    // Kept above the standard descriptors so that placing them cannot clobber it.
    UniqueFd slave(::fcntl(slave_.get(), F_DUPFD_CLOEXEC, 10));
    if (!slave.valid()) return start_failure(errno);
    const int slave_fd = slave.get();
    JobChildStart start;
    if (int error = start.open()) return start_failure(error);
    int fork_error = 0;
    const pid_t pid = start.fork(
        [&](int report_fd) {
            // TIOCSCTTY works only for a session leader that has no controlling terminal yet, so
            // the new session must exist before this runs.
            if (::ioctl(slave_fd, TIOCSCTTY, 0) != 0) child_fail(report_fd, errno);
            // dup2 leaves close-on-exec off on its copies, so 0, 1 and 2 survive execve while
            // slave_fd itself does not.
            for (int target = 0; target < 3; ++target) {
                if (::dup2(slave_fd, target) < 0) child_fail(report_fd, errno);
            }
            ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
            // The descriptors from 3 up were marked, not closed, so report_fd can still carry an
            // error from chdir or execve.
            if (folder && ::chdir(folder) != 0) child_fail(report_fd, errno);
            ::execve(program->c_str(), argv.data(), envp.data());
            child_fail(report_fd, errno);
        },
        fork_error);
    if (pid < 0) return start_failure(fork_error);

    PtyProcess child(pid);
    register_own_child(pid);
    // While the parent held a slave descriptor, a reader of the master end would not see the
    // terminal close when the child and its descendants are gone.
    slave.reset();
    slave_.reset();
    const int released = VANTORIL_TRY(start.release(pid, job));  // dropping the child kills and reaps it
    // A nonzero value is an error number from the start. The child is reaped before the failure is
    // returned, so no zombie stays behind.
    if (released != 0) {
        [[maybe_unused]] auto status = child.wait();
        return start_failure(released);
    }
    return child;
}

}  // namespace vantoril::platform
