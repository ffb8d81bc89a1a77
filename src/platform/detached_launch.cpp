#include "platform/detached_launch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/job.h"
#include "platform/unique_fd.h"

extern char** environ;

namespace vantoril::platform {

Result<void> launch_detached_fd(int exec_fd, const std::string& name, const std::vector<std::string>& args) {
    // Built before fork: after it only async-signal-safe calls are made.
    std::vector<std::string> words{name};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    int report[2], handover[2], go[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return fail(std::strerror(errno));
    UniqueFd report_read(report[0]), report_write(report[1]);
    if (::pipe2(handover, O_CLOEXEC) != 0) return fail(std::strerror(errno));
    UniqueFd handover_read(handover[0]), handover_write(handover[1]);
    if (::pipe2(go, O_CLOEXEC) != 0) return fail(std::strerror(errno));
    UniqueFd go_read(go[0]), go_write(go[1]);

    const pid_t middle = ::fork();
    if (middle < 0) return fail(std::strerror(errno));
    if (middle == 0) {
        // A fork does not inherit the death signal; the grandchild is not
        // waited for and leads a session of its own.
        const pid_t child = ::fork();
        if (child != 0) {
            // The grandchild's session is released before the middle ends, so
            // that no job takes it for an orphan to end.
            (void)!::write(handover[1], &child, sizeof child);
            ::close(go[1]);  // so that the parent's close is seen as the end
            char byte;
            (void)!::read(go[0], &byte, 1);
            ::_exit(child < 0 ? 1 : 0);
        }
        ::setsid();
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int s = 1; s < NSIG; ++s) ::signal(s, SIG_DFL);
        // Scripts are run through /dev/fd/N, which must survive the exec.
        ::fcntl(exec_fd, F_SETFD, 0);
        ::fexecve(exec_fd, argv.data(), environ);
        const int error = errno;
        (void)!::write(report[1], &error, sizeof error);
        ::_exit(127);
    }
    register_own_child(middle);
    report_write.reset();
    handover_write.reset();
    go_read.reset();
    pid_t grandchild = -1;
    ssize_t got;
    while ((got = ::read(handover_read.get(), &grandchild, sizeof grandchild)) < 0 && errno == EINTR) {
    }
    // What it starts and leaves behind is the desktop's; nobody here waits for
    // it, so it is reaped as an orphan once it has ended.
    if (got == static_cast<ssize_t>(sizeof grandchild) && grandchild > 0) release_session(grandchild);
    go_write.reset();  // the middle ends
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    unregister_own_child(middle);
    int error = 0;
    ssize_t n;
    while ((n = ::read(report_read.get(), &error, sizeof error)) < 0 && errno == EINTR) {
    }
    if (n == static_cast<ssize_t>(sizeof error)) return fail(std::strerror(error));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return fail(std::strerror(EAGAIN));
    return {};
}

}  // namespace vantoril::platform
