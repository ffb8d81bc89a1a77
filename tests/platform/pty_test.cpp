/*
 * Runs shell scripts on a real pseudo-terminal and checks output, size, exit descriptions, start
 * errors and clean-up. The start helper opens the terminal, clones a reader, creates a job and
 * spawns the child; a test then reads the master end with read_until until an expected text
 * appears. Some scripts use read line to stay alive until the test writes to the terminal or kills
 * them.
 */
#include "platform/pty.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "support/run_program.h"
#include "support/wait.h"

namespace vantoril::platform {
namespace {

using Env = std::vector<std::pair<std::string, std::string>>;

const Env kEnv = {{"PATH", "/usr/bin:/bin"}, {"TERM", "dumb"}};

// Reads the master end until `wanted` appears, the end closes or 10 s pass.
std::string read_until(int fd, const std::string& wanted) {
    // Each call starts empty, so text that arrived behind an earlier match is not seen by the next
    // call. On a time-out or a closed end the result is whatever came so far, so callers must
    // search it again.
    std::string out;
    // poll() itself waits between reads.
    test::wait_until([&] {
        if (out.find(wanted) != std::string::npos) return true;
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, 100) <= 0) return false;
        char buffer[4096];
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            out.append(buffer, static_cast<std::size_t>(got));
            return out.find(wanted) != std::string::npos;
        }
        // True ends the wait. Once the child's side is closed, Linux reports EIO on the master
        // instead of a plain end of file, so an error other than EAGAIN or EINTR counts as the
        // end.
        return got == 0 || (errno != EAGAIN && errno != EINTR);
    }, std::chrono::seconds(10), std::chrono::milliseconds(0));
    return out;
}

// Members are destroyed in reverse order: the child is dropped, and so killed and reaped, before
// the terminal and the job go away.
struct Started {
    Job job;
    PseudoTerminal terminal;
    PtyProcess child;
    UniqueFd reader;
};

Started start(const std::vector<std::string>& args, const Env& env = kEnv, const std::string& folder = "/") {
    auto terminal = PseudoTerminal::open(24, 80);
    EXPECT_TRUE(terminal.ok());
    auto reader = terminal->clone_reader();
    EXPECT_TRUE(reader.ok());
    auto job = Job::create();
    EXPECT_TRUE(job.ok());
    auto child = terminal->spawn({"/bin/sh", args, folder, env}, *job);
    EXPECT_TRUE(child.ok()) << (child.ok() ? "" : child.error());
    return {std::move(*job), std::move(*terminal), std::move(*child), std::move(*reader)};
}

TEST(PtyTest, ChildWritesToTheTerminalWithItAsControllingTerminal) {
    // tty runs only if both tests before it succeed, so seeing /dev/pts/ shows that input and
    // output are a terminal.
    auto s = start({"-c", "printf 'out:%s\\n' hello; test -t 0 && test -t 1 && tty"});
    std::string out = read_until(s.reader.get(), "/dev/pts/");
    // The script sends a bare newline; the terminal's output processing puts the carriage return
    // before it.
    EXPECT_NE(out.find("out:hello\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("/dev/pts/"), std::string::npos) << out;
    auto status = s.child.wait();
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(status->description(), "Success");
}

TEST(PtyTest, ChildGetsExactlyTheGivenEnvironmentAndFolder) {
    test::TempDir folder;
    Env env = kEnv;
    env.emplace_back("VANTORIL_PTY_PROBE", "probe value");
    auto s = start({"-c", "echo \"[$VANTORIL_PTY_PROBE][$HOME]\"; pwd; echo end-of-probe"}, env, folder.path());
    std::string out = read_until(s.reader.get(), "end-of-probe");
    EXPECT_NE(out.find("[probe value][]"), std::string::npos) << out;
    EXPECT_NE(out.find(folder.path()), std::string::npos) << out;
    ASSERT_TRUE(s.child.wait().ok());
}

TEST(PtyTest, ResizeReachesTheChild) {
    // read line holds the shell between the two size reports, so the resize is in place before the
    // second one. The newline written afterwards lets it go on.
    auto s = start({"-c", "stty size; read line; stty size"});
    EXPECT_NE(read_until(s.reader.get(), "24 80").find("24 80"), std::string::npos);
    ASSERT_TRUE(s.terminal.resize(30, 100).ok());
    auto writer = s.terminal.take_writer();
    ASSERT_TRUE(writer.ok());
    ASSERT_EQ(::write(writer->get(), "\n", 1), 1);
    std::string out = read_until(s.reader.get(), "30 100");
    EXPECT_NE(out.find("30 100"), std::string::npos) << out;
    ASSERT_TRUE(s.child.wait().ok());
}

TEST(PtyTest, ExitDescriptions) {
    struct Case {
        std::string script;
        bool kill;
        std::string description;
        bool success;
    };
    const Case cases[] = {
        {"exit 0", false, "Success", true},
        {"exit 3", false, "Exited with code 3", false},
        {"kill -TERM $$", false, "Terminated by SIGTERM", false},
        {"sleep 100", true, "Terminated by SIGKILL", false},
    };
    for (const auto& c : cases) {
        auto s = start({"-c", c.script});
        if (c.kill) {
            ASSERT_TRUE(s.child.kill().ok());
        }
        auto status = s.child.wait();
        ASSERT_TRUE(status.ok());
        EXPECT_EQ(status->description(), c.description) << c.script;
        EXPECT_EQ(status->success(), c.success) << c.script;
        // The child was already reaped, and a second waitpid on it would fail, so the status has
        // to be remembered from the first wait.
        auto again = s.child.try_wait();
        ASSERT_TRUE(again.ok());
        ASSERT_TRUE(again->has_value());
        EXPECT_EQ((*again)->description(), c.description);
    }
}

TEST(PtyTest, TryWaitIsAbsentWhileRunning) {
    auto s = start({"-c", "read line"});
    // Success without a value means still running, which is distinct from a failed call.
    auto running = s.child.try_wait();
    ASSERT_TRUE(running.ok());
    EXPECT_FALSE(running->has_value());
    ASSERT_TRUE(s.child.kill().ok());
    ASSERT_TRUE(s.child.wait().ok());
}

TEST(PtyTest, ProgramIsLookedUpOnTheChildPath) {
    auto terminal = PseudoTerminal::open(24, 80);
    ASSERT_TRUE(terminal.ok());
    auto reader = terminal->clone_reader();
    ASSERT_TRUE(reader.ok());
    auto job = Job::create();
    ASSERT_TRUE(job.ok());
    // sh has no slash, so it is looked up in the PATH of the environment passed in.
    auto child = terminal->spawn({"sh", {"-c", "echo found-on-path"}, "/", kEnv}, *job);
    ASSERT_TRUE(child.ok()) << child.error();
    EXPECT_NE(read_until(reader->get(), "found-on-path").find("found-on-path"), std::string::npos);
    ASSERT_TRUE(child->wait().ok());
}

TEST(PtyTest, StartFailuresAreReported) {
    struct Case {
        PtyCommand command;
        std::string error;
    };
    const Case cases[] = {
        {{"vantoril-no-such-program", {}, "/", kEnv},
         "Start vantoril-no-such-program: No such file or directory (os error 2)"},
        {{"/nonexistent/program", {}, "/", kEnv}, "Start /nonexistent/program: No such file or directory (os error 2)"},
        {{"/bin/sh", {}, "/nonexistent-folder", kEnv}, "Start /bin/sh: No such file or directory (os error 2)"},
    };
    for (const auto& c : cases) {
        auto terminal = PseudoTerminal::open(24, 80);
        ASSERT_TRUE(terminal.ok());
        auto job = Job::create();
        ASSERT_TRUE(job.ok());
        auto child = terminal->spawn(c.command, *job);
        ASSERT_FALSE(child.ok());
        EXPECT_EQ(child.error(), c.error);
    }
}

TEST(PtyTest, TheChildLeadsASessionInsideTheJob) {
    auto s = start({"-c", "sleep 100 & echo \"background:$!:\"; wait"});
    // Waiting for the closing colon and line end makes sure the whole pid has arrived.
    std::string out = read_until(s.reader.get(), ":\r\n");
    auto at = out.find("background:");
    ASSERT_NE(at, std::string::npos) << out;
    // Skips the 11 characters of the label, and stoi stops at the next colon: "background:4321:"
    // gives 4321.
    const pid_t background = std::stoi(out.substr(at + 11));
    EXPECT_EQ(::getsid(s.child.pid()), s.child.pid());
    auto members = s.job.processes();
    EXPECT_NE(std::find(members.begin(), members.end(), s.child.pid()), members.end());
    EXPECT_NE(std::find(members.begin(), members.end(), background), members.end());
    ASSERT_TRUE(s.job.stop_process_job().ok());
    auto status = s.child.wait();
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(status->description(), "Terminated by SIGKILL");
    // Signal 0 sends nothing and succeeds even for a zombie, so failure here means that the
    // background sleep was ended and reaped along with the shell.
    EXPECT_NE(::kill(background, 0), 0);
}

TEST(PtyTest, DroppingAChildKillsAndReapsIt) {
    pid_t pid;
    {
        auto s = start({"-c", "sleep 100"});
        pid = s.child.pid();
        // A pid of 0 would make the kill below address this program's own process group, so it is
        // ruled out first.
        ASSERT_GT(pid, 0);
    }
    // Reaped: the pid is no longer ours to signal.
    EXPECT_NE(::kill(pid, 0), 0);
}

}  // namespace
}  // namespace vantoril::platform
