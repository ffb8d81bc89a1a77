// A private X server for a test: Xvfb on a display it picks itself, in a
// process group of its own, with DISPLAY pointed at it until it is stopped.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace vantoril::ui::testing {

class PrivateXvfb {
public:
    // Starts the server with one screen of `geometry` ("800x600x24").
    ::testing::AssertionResult start(const char* geometry) {
        int ready[2];
        if (::pipe(ready) != 0) return ::testing::AssertionFailure() << "no pipe";
        server_ = ::fork();
        if (server_ < 0) return ::testing::AssertionFailure() << "no fork";
        if (server_ == 0) {
            ::setpgid(0, 0);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            const std::string fd = std::to_string(ready[1]);
            ::execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", geometry, "-nolisten", "tcp",
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(ready[1]);
        std::string display;
        char c;
        while (::read(ready[0], &c, 1) == 1 && c != '\n') display += c;
        ::close(ready[0]);
        if (display.empty()) return ::testing::AssertionFailure() << "Xvfb did not start";
        ::setenv("DISPLAY", (":" + display).c_str(), 1);
        return ::testing::AssertionSuccess();
    }
    void stop() {
        if (server_ > 0) {
            ::kill(server_, SIGTERM);
            ::waitpid(server_, nullptr, 0);
            server_ = -1;
        }
    }
    ~PrivateXvfb() { stop(); }

private:
    pid_t server_ = -1;
};

}  // namespace vantoril::ui::testing
