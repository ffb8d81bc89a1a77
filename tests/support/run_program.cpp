/*
 * Runs child programs with captured output, and gives tests the surroundings and the means of
 * inspection they need. A run forks, feeds the input, drains both output pipes and only then
 * collects the exit status. The environment and folder helpers undo their work in their
 * destructors. The remaining functions read /proc as text to learn what threads and processes are
 * doing, and treat an entry that vanished as empty.
 */
#include "support/run_program.h"

#include "support/wait.h"

#include "platform/job.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>

namespace vantoril::test {

ProgramRun run_program(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                       const std::string& input) {
    int in_pipe[2], out_pipe[2], err_pipe[2];
    // Close-on-exec keeps the pipes out of the new program; the copies dup2 makes on 0, 1 and 2
    // lack the flag and survive. Otherwise the child would hold the write end of its own input and
    // never see it end.
    if (pipe2(in_pipe, O_CLOEXEC) || pipe2(out_pipe, O_CLOEXEC) || pipe2(err_pipe, O_CLOEXEC))
        throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        // This happens after the fork, so the test program's own environment stays as it was.
        for (const auto& [key, value] : env) {
            if (value.empty()) unsetenv(key.c_str());
            else setenv(key.c_str(), value.c_str(), 1);
        }
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // execv does not search PATH, so argv[0] must be a path. It returns only on failure, and
        // _exit then leaves without running the exit handlers copied from the parent.
        execv(args[0], args.data());
        _exit(127);
    }
    // Waited for here: no job, nor the program's reaper of orphans, takes it.
    platform::register_own_child(pid);
    // While the parent held these write ends, its reads below would never reach end of file.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (!input.empty()) {
        size_t written = 0;
        while (written < input.size()) {
            ssize_t n = write(in_pipe[1], input.data() + written, input.size() - written);
            if (n <= 0) break;
            written += static_cast<size_t>(n);
        }
    }
    // Ends the program's input, also when there was none to send.
    close(in_pipe[1]);
    ProgramRun run;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    int open_count = 2;
    char buffer[4096];
    while (open_count > 0) {
        if (poll(fds, 2, -1) < 0) break;
        for (int i = 0; i < 2; ++i) {
            // A finished stream has fd -1, which poll ignores. A hang-up without data must count
            // as well, because the read that follows returns 0 and retires the stream.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_count;
            } else {
                (i == 0 ? run.out : run.err).append(buffer, static_cast<size_t>(n));
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    platform::unregister_own_child(pid);
    // An exit with 3 gives 3; death by SIGKILL, signal 9, gives 137.
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

ScopedEnv::ScopedEnv(std::initializer_list<std::pair<const char*, const char*>> values) {
    for (const auto& [name, value] : values) {
        if (value) set(name, value);
        else unset(name);
    }
}

ScopedEnv::~ScopedEnv() {
    // Order matters when a name was changed twice. If A was unset, then set to 1 and to 2, the
    // saved values are none and 1; going backwards ends at none, going forwards would leave 1.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
        else ::unsetenv(it->first.c_str());
    }
}

// Has to run before the change. The old value is copied, and none keeps an unset variable apart
// from an empty one.
void ScopedEnv::save(const std::string& name) {
    const char* old = ::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
}

void ScopedEnv::set(const std::string& name, const std::string& value) {
    save(name);
    ::setenv(name.c_str(), value.c_str(), 1);
}

void ScopedEnv::unset(const std::string& name) {
    save(name);
    ::unsetenv(name.c_str());
}

std::string read_proc_file(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string text;
    char buffer[512];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    // A read error discards what was gathered, so callers do not mistake part of a file for the
    // whole.
    return n < 0 ? std::string() : text;
}

std::optional<int> sleeping_poll_timeout(const std::string& thread) {
    const std::string task = "/proc/self/task/" + thread;
    const std::string stat = read_proc_file(task + "/stat");
    // The command name stands in parentheses and may itself hold spaces or ')', so only the last
    // ')' is a sure end. The state letter is two places after it.
    const std::size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos || name_end + 2 >= stat.size() || stat[name_end + 2] != 'S') return std::nullopt;
    std::istringstream call(read_proc_file(task + "/syscall"));
    long number = -1;
    std::string fds, count, timeout;
    // The file holds the call number and then its arguments in hex. A thread that is running shows
    // a word in place of the number, which fails to parse and gives none.
    if (!(call >> number >> fds >> count >> timeout)) return std::nullopt;
    if (number != SYS_poll && number != SYS_ppoll) return std::nullopt;
    const unsigned long long value = std::stoull(timeout, nullptr, 16);
    if (number == SYS_ppoll) return value == 0 ? -1 : 0;
    // 0x1388 becomes 5000, and 0xffffffff narrows to -1, a poll without limit.
    return static_cast<int>(value);
}

std::string own_sleep_marker(const std::string& tag) { return "300." + tag + std::to_string(::getpid()); }

std::vector<pid_t> processes_running(const std::vector<std::string>& argv) {
    std::string wanted;
    // The kernel ends each argument with a zero byte, the last one included, so {"sleep", "5"}
    // must match "sleep", zero, "5", zero.
    for (const std::string& word : argv) wanted += word + '\0';
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        // Skips entries such as "self", so that the number conversion below gets digits only.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        if (pid != ::getpid() && read_proc_file("/proc/" + name + "/cmdline") == wanted) found.push_back(pid);
    }
    return found;
}

std::vector<pid_t> zombie_children() {
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        // The state and the parent follow the command name's last ')'.
        const std::string stat = read_proc_file("/proc/" + name + "/stat");
        const std::size_t close = stat.rfind(')');
        // After ") Z 123" is split at the ')', the state is at +2 and the parent's id starts at
        // +4.
        if (close == std::string::npos || close + 4 >= stat.size()) continue;
        const char state = stat[close + 2];
        const long parent = std::strtol(stat.c_str() + close + 4, nullptr, 10);
        if (state == 'Z' && parent == ::getpid()) found.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return found;
}

std::string started_cmdline(pid_t pid, const std::string& marker) {
    const std::string path = "/proc/" + std::to_string(pid) + "/cmdline";
    std::string text;
    wait_until([&] {
        // Kept outside the lambda so that the last text read is still there after a time-out.
        text = read_proc_file(path);
        return text.find(marker) != std::string::npos;
    }, std::chrono::seconds(20), std::chrono::milliseconds(5));
    return text;
}

TempDir::TempDir() {
    // mkdtemp replaces the six X's in place, hence the writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "vantoril-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // With an error code remove_all reports trouble instead of throwing, which a destructor must
    // not do.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

}  // namespace vantoril::test
