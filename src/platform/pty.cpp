#include "platform/pty.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "platform/environment.h"

namespace vantoril::platform {

std::string PtyExitStatus::description() const {
    if (signal != 0) {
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
    if (WIFSIGNALED(raw)) {
        status.signal = WTERMSIG(raw);
    } else if (WIFEXITED(raw)) {
        status.code = WEXITSTATUS(raw);
    }
    return status;
}

bool is_executable_file(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The program path to execute: as given when it names a path, else the first
// executable of that name on the child's PATH.
std::optional<std::string> resolve_program(const PtyCommand& command) {
    const std::string& program = command.program;
    if (program.empty()) return std::nullopt;
    if (program.find('/') != std::string::npos) return program;
    std::string path_list;
    for (const auto& [name, value] : command.environment) {
        if (name == "PATH") path_list = value;
    }
    std::size_t start = 0;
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

struct SpawnReport {
    int error = 0;
};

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
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        int raw = 0;
        while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
        }
    }
    pid_ = -1;
}

Result<std::optional<PtyExitStatus>> PtyProcess::try_wait() {
    if (status_) return status_;
    if (pid_ <= 0) return fail("No child process");
    int raw = 0;
    pid_t got = ::waitpid(pid_, &raw, WNOHANG);
    if (got < 0) return fail(os_error_text(errno));
    if (got == 0) return std::optional<PtyExitStatus>{};
    status_ = status_from_wait(raw);
    return status_;
}

Result<void> PtyProcess::kill() {
    if (status_ || pid_ <= 0) return {};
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
    terminal.master_.reset(master);
    terminal.slave_.reset(slave);
    for (int fd : {master, slave}) {
        if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) {
            return fail(fmt::format("Open pseudo-terminal: {}", os_error_text(errno)));
        }
    }
    int flags = ::fcntl(master, F_GETFL);
    if (flags < 0 || ::fcntl(master, F_SETFL, flags | O_NONBLOCK) != 0) {
        return fail(fmt::format("Open pseudo-terminal: {}", os_error_text(errno)));
    }
    return terminal;
}

Result<UniqueFd> PseudoTerminal::clone_reader() const {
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

Result<PtyProcess> PseudoTerminal::spawn(const PtyCommand& command) {
    if (!slave_.valid()) return fail("Start process: the pseudo-terminal already has a child");
    auto program = resolve_program(command);
    if (!program) return fail(fmt::format("Start {}: {}", command.program, os_error_text(ENOENT)));

    // Everything the child needs is built before fork: after it only
    // async-signal-safe calls are made.
    std::vector<std::string> env_text;
    env_text.reserve(command.environment.size());
    for (const auto& [name, value] : command.environment) env_text.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& entry : env_text) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> arg_text;
    arg_text.push_back(command.program);
    for (const auto& arg : command.args) arg_text.push_back(arg);
    std::vector<char*> argv;
    for (auto& arg : arg_text) argv.push_back(arg.data());
    argv.push_back(nullptr);

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        return fail(fmt::format("Start {}: {}", command.program, os_error_text(errno)));
    }
    UniqueFd report_read(report[0]);
    UniqueFd report_write(report[1]);

    const pid_t parent = ::getpid();
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    pid_t pid = ::fork();
    if (pid == 0) {
        auto report_and_exit = [&](int error) {
            SpawnReport message{error};
            [[maybe_unused]] auto written = ::write(report_write.get(), &message, sizeof message);
            ::_exit(127);
        };
        for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);
        if (::setsid() < 0) report_and_exit(errno);
        const int slave = slave_.get();
        if (::ioctl(slave, TIOCSCTTY, 0) != 0) report_and_exit(errno);
        for (int target = 0; target < 3; ++target) {
            if (::dup2(slave, target) < 0) report_and_exit(errno);
        }
        ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
        if (!command.working_directory.empty() && ::chdir(command.working_directory.c_str()) != 0) {
            report_and_exit(errno);
        }
        ::execve(program->c_str(), argv.data(), envp.data());
        report_and_exit(errno);
    }
    const int fork_error = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (pid < 0) return fail(fmt::format("Start {}: {}", command.program, os_error_text(fork_error)));

    PtyProcess child(pid);
    slave_.reset();
    report_write.reset();
    SpawnReport message;
    ssize_t got;
    while ((got = ::read(report_read.get(), &message, sizeof message)) < 0 && errno == EINTR) {
    }
    if (got == static_cast<ssize_t>(sizeof message)) {
        [[maybe_unused]] auto status = child.wait();
        return fail(fmt::format("Start {}: {}", command.program, os_error_text(message.error)));
    }
    return child;
}

}  // namespace vantoril::platform
