/*
 * Starts real programs through spawn_process and checks pipes, environment, session, start errors
 * and above all that nothing stays running or unreaped. Each test first creates a Job and spawns
 * into it; a child is declared after its job, so it is dropped first. Processes are tracked
 * through /proc, where a zombie still has an entry, so a missing entry means ended and reaped.
 * Some sleep lengths double as markers by which a test finds its own processes.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "platform/process.h"
#include "support/run_program.h"
#include "support/wait.h"

namespace vantoril::platform {
namespace {

// Normally returns at the end of the pipe, so any process that still holds the write end, a
// grandchild too, keeps it waiting.
std::string read_all(UniqueFd& fd) {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd.get(), buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    return text;
}

SpawnRequest shell(const std::string& script) {
    SpawnRequest r;
    r.executable = "/bin/sh";
    r.args = {"-c", script};
    r.environment = {{"PATH", "/usr/bin:/bin"}};
    r.stdout_mode = StdioMode::Pipe;
    r.stderr_mode = StdioMode::Pipe;
    return r;
}

// Processes running `sleep <marker>`.
std::vector<pid_t> live_with_marker(const std::string& marker) { return test::processes_running({"sleep", marker}); }

TEST(Process, RunsWithPipesEnvironmentAndFolder) {
    auto job = Job::create();
    ASSERT_TRUE(job.ok());
    auto request = shell("echo \"$ONE|$HOME|$(pwd)\"; echo oops >&2; exit 3");
    request.environment.emplace_back("ONE", "1 2");
    request.working_directory = "/tmp";
    auto child = spawn_process(request, *job);
    ASSERT_TRUE(child.ok()) << child.error();
    // Reading standard output to its end before standard error works because the script writes
    // just a few bytes; one that filled the error pipe would block and never close its output.
    EXPECT_EQ(read_all(child->stdout_pipe()), "1 2||/tmp\n");  // HOME is not inherited
    EXPECT_EQ(read_all(child->stderr_pipe()), "oops\n");
    auto status = child->wait();
    ASSERT_TRUE(status.ok());
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->code, 3);
}

TEST(Process, LeadsItsOwnSession) {
    auto job = Job::create();
    ASSERT_TRUE(job.ok());
    // ps prints the shell's session id and echo its pid; for a session leader they are equal, so
    // the child's pid must show up on two lines in a row.
    auto child = spawn_process(shell("ps -o sid= -p $$; echo $$"), *job);
    ASSERT_TRUE(child.ok()) << child.error();
    std::string out = read_all(child->stdout_pipe());
    auto pid = std::to_string(child->pid());
    EXPECT_NE(out.find(pid + "\n" + pid), std::string::npos) << out;
    EXPECT_TRUE(child->wait().ok());
}

TEST(Process, StartFailuresCarryTheSystemText) {
    auto job = Job::create();
    ASSERT_TRUE(job.ok());
    struct Case {
        std::string executable, folder, expected;
    };
    // Each failure is returned by spawn_process itself, not as a child that exits with an error
    // code. A bad working folder is reported under the executable's name, not the folder's.
    const Case cases[] = {
        {"/nonexistent/tool", "", "Cannot start /nonexistent/tool: No such file or directory (os error 2)"},
        {"/bin/sh", "/nonexistent-folder", "Cannot start /bin/sh: No such file or directory (os error 2)"},
        {"/etc/passwd", "", "Cannot start /etc/passwd: Permission denied (os error 13)"},
    };
    for (const auto& c : cases) {
        SpawnRequest r;
        r.executable = c.executable;
        r.working_directory = c.folder;
        auto child = spawn_process(r, *job);
        ASSERT_FALSE(child.ok()) << c.executable;
        EXPECT_EQ(child.error(), c.expected);
    }
}

TEST(Process, ClosingTheJobEndsASessionThatCalledSetsid) {
    auto job = Job::create();
    ASSERT_TRUE(job.ok());
    // The marker names these sleeps for the /proc search.
    const std::string marker = test::own_sleep_marker("125");
    // One sleep gets a session of its own and so leaves the shell's process group; a signal to
    // that group would miss it, but closing the job must still end it.
    auto child = spawn_process(shell("setsid sleep " + marker + " & sleep " + marker), *job);
    ASSERT_TRUE(child.ok()) << child.error();
    test::wait_until([&] { return live_with_marker(marker).size() >= 2; });
    auto sleeps = live_with_marker(marker);
    ASSERT_EQ(sleeps.size(), 2u);
    { Job closing = std::move(*job); }
    auto status = child->wait();
    ASSERT_TRUE(status.ok());
    EXPECT_FALSE(status->exited);
    // Gone entirely: no process and no zombie left under these ids.
    for (pid_t pid : sleeps) EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(pid))) << pid;
    EXPECT_TRUE(live_with_marker(marker).empty());
}

TEST(Process, DroppingARunningChildKillsAndReapsIt) {
    auto job = Job::create();
    ASSERT_TRUE(job.ok());
    pid_t pid;
    {
        auto child = spawn_process(shell("sleep 300.0625"), *job);
        ASSERT_TRUE(child.ok());
        pid = child->pid();
    }
    EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(pid)));
}

// A child that leaves one of its own behind, however the child ends: the one
// left is reparented to this program and reaped once it has ended.
TEST(Process, WhatAChildLeavesBehindIsReapedWhenItEnds) {
    auto job = Job::create();
    ASSERT_TRUE(job.ok());
    struct Row {
        const char* name;
        std::string then;  // what the child does after starting the one it leaves
        std::function<void(ChildProcess&)> end;
    };
    const Row rows[] = {
        {"it exits", "exit 0", [](ChildProcess&) {}},
        {"it is killed with its group at a time-out", "exec sleep 30",
         [](ChildProcess& child) { ::kill(-child.pid(), SIGKILL); }},
        {"its reader closes early", "exec yes", [](ChildProcess& child) { child.stdout_pipe().reset(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The sleep left behind writes to /dev/null so that it does not hold the child's pipes
        // open. Its pid comes from $! over standard error, and row.then decides how the shell goes
        // on.
        auto child = spawn_process(shell("sleep 0.25 >/dev/null 2>&1 & echo $! >&2; " + row.then), *job);
        ASSERT_TRUE(child.ok()) << child.error();
        // The pid of the one left, on the child's standard error.
        std::string left;
        // Stops at the newline instead of the end of the pipe: in the second row the child keeps
        // standard error open while it sleeps for 30 seconds.
        char c;
        while (::read(child->stderr_pipe().get(), &c, 1) == 1 && c != '\n') left.push_back(c);
        ASSERT_FALSE(left.empty());
        // In the last row, closing the read end makes the next write of yes fail, and that ends
        // it; otherwise the wait below would not return.
        row.end(*child);
        ASSERT_TRUE(child->wait().ok());
        EXPECT_TRUE(test::wait_until([&] {
            return !std::filesystem::exists("/proc/" + left) && test::zombie_children().empty();
        })) << "zombie children left: " << test::zombie_children().size();
    }
}

TEST(Job, TerminatesOrphansByNameAndSparesThoseWithAParent) {
    auto job = Job::create();
    ASSERT_TRUE(job.ok());
    // A job with no processes yields a count of 0, not an error.
    auto empty = job->terminate_job_process_by_name("sleep");
    ASSERT_TRUE(empty.ok()) << empty.error();
    EXPECT_EQ(*empty, 0u);
    // The subshell's sleep loses its parent; the other sleep's parent waits for it.
    const std::string orphan = test::own_sleep_marker("03125"), kept = test::own_sleep_marker("015625");
    auto child = spawn_process(shell("(sleep " + orphan + " &); sleep " + kept + " & wait"), *job);
    ASSERT_TRUE(child.ok()) << child.error();
    test::wait_until([&] { return !live_with_marker(orphan).empty() && !live_with_marker(kept).empty(); });
    // The name matches without regard to case, and the count covers the orphan alone though both
    // sleeps have that name.
    auto ended = job->terminate_job_process_by_name("SLEEP");
    ASSERT_TRUE(ended.ok()) << ended.error();
    EXPECT_EQ(*ended, 1u);
    EXPECT_TRUE(live_with_marker(orphan).empty());
    EXPECT_EQ(live_with_marker(kept).size(), 1u);
    auto none = job->terminate_job_process_by_name("git");
    ASSERT_TRUE(none.ok());
    EXPECT_EQ(*none, 0u);
}

}  // namespace
}  // namespace vantoril::platform
