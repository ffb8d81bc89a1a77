#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/process.h"
#include "support/run_program.h"
#include "support/wait.h"

namespace vantoril::platform {
namespace {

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
std::vector<pid_t> live_with_marker(const std::string& marker) {
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string text = test::read_proc_file("/proc/" + name + "/cmdline");
        if (std::stoi(name) != ::getpid() && text == std::string("sleep") + '\0' + marker + '\0') found.push_back(std::stoi(name));
    }
    return found;
}

TEST(Process, RunsWithPipesEnvironmentAndFolder) {
    auto job = Job::create();
    ASSERT_TRUE(job.ok());
    auto request = shell("echo \"$ONE|$HOME|$(pwd)\"; echo oops >&2; exit 3");
    request.environment.emplace_back("ONE", "1 2");
    request.working_directory = "/tmp";
    auto child = spawn_process(request, *job);
    ASSERT_TRUE(child.ok()) << child.error();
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
    // 300.125 marks these sleeps for the /proc search.
    auto child = spawn_process(shell("setsid sleep 300.125 & sleep 300.125"), *job);
    ASSERT_TRUE(child.ok()) << child.error();
    test::wait_until([] { return live_with_marker("300.125").size() >= 2; });
    auto sleeps = live_with_marker("300.125");
    ASSERT_EQ(sleeps.size(), 2u);
    { Job closing = std::move(*job); }
    auto status = child->wait();
    ASSERT_TRUE(status.ok());
    EXPECT_FALSE(status->exited);
    // Gone entirely: no process and no zombie left under these ids.
    for (pid_t pid : sleeps) EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(pid))) << pid;
    EXPECT_TRUE(live_with_marker("300.125").empty());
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

TEST(Job, TerminatesOrphansByNameAndSparesThoseWithAParent) {
    auto job = Job::create();
    ASSERT_TRUE(job.ok());
    // The subshell's sleep loses its parent; the other sleep's parent waits for it.
    auto child = spawn_process(shell("(sleep 300.03125 &); sleep 300.015625 & wait"), *job);
    ASSERT_TRUE(child.ok()) << child.error();
    test::wait_until([] { return !live_with_marker("300.03125").empty() && !live_with_marker("300.015625").empty(); });
    auto ended = job->terminate_orphans_by_name("SLEEP");
    ASSERT_TRUE(ended.ok()) << ended.error();
    EXPECT_EQ(*ended, 1u);
    EXPECT_TRUE(live_with_marker("300.03125").empty());
    EXPECT_EQ(live_with_marker("300.015625").size(), 1u);
    auto none = job->terminate_orphans_by_name("git");
    ASSERT_TRUE(none.ok());
    EXPECT_EQ(*none, 0u);
}

}  // namespace
}  // namespace vantoril::platform
