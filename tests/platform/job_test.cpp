#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/window_wake.h"
#include "platform/environment.h"
#include "platform/job.h"
#include "platform/process.h"
#include "support/run_program.h"
#include "support/wait.h"

namespace vantoril::platform {
namespace {

// Starts `sh -c script` leading its own session.
pid_t start_shell_session(const std::string& script) {
    pid_t pid = ::fork();
    if (pid == 0) {
        ::setsid();
        ::execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    test::wait_until([&] { return ::getsid(pid) == pid; }, std::chrono::seconds(2), std::chrono::milliseconds(1));
    return pid;
}

using test::read_proc_file;

// Processes running `sleep <marker>`.
std::vector<pid_t> processes_with_marker(const std::string& marker) { return test::processes_running({"sleep", marker}); }

// Waits, bounded, until `count` members are known.
bool await_members(Job& job, size_t count) {
    return test::wait_until([&] { return job.processes().size() >= count; });
}

TEST(Job, ClosingEndsTheSessionAndProcessesThatLeftIt) {
    auto job = Job::create();
    ASSERT_TRUE(job.ok()) << job.error();
    // The marker names these sleeps for the /proc search below.
    const std::string marker = test::own_sleep_marker("25");
    pid_t leader = start_shell_session("setsid sleep " + marker + " & sleep " + marker);
    ASSERT_GT(leader, 0);
    { auto adopted = job->attach_process_to_kill_job(leader); ASSERT_TRUE(adopted.ok()) << adopted.error(); }
    ASSERT_TRUE(await_members(*job, 2));
    test::wait_until([&] { return processes_with_marker(marker).size() >= 2; });
    auto sleeps = processes_with_marker(marker);
    ASSERT_EQ(sleeps.size(), 2u);
    {
        Job closing = std::move(*job);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(leader, &status, 0), leader);
    EXPECT_TRUE(WIFSIGNALED(status));
    for (pid_t pid : sleeps) EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(pid))) << pid;
    EXPECT_TRUE(processes_with_marker(marker).empty());
}

TEST(Job, AdoptRefusesAProcessThatDoesNotLeadItsSession) {
    auto job = Job::create();
    ASSERT_TRUE(job.ok());
    auto r = job->attach_process_to_kill_job(::getpid());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind("Assign process job: ", 0), 0u) << r.error();
    EXPECT_EQ(r.code(), FailureCode::job_assignment_failed);
}

TEST(Job, AChildThatCannotJoinItsJobFailsWithTheJobsCode) {
    auto job = Job::create();
    ASSERT_TRUE(job.ok());
    const Job holder = std::move(*job);  // the moved-from job has no state to join
    SpawnRequest request;
    request.executable = "/bin/true";
    auto child = spawn_process(request, *job);
    ASSERT_FALSE(child.ok());
    EXPECT_EQ(child.error(), "Assign process job: " + os_error_text(EINVAL));
    EXPECT_EQ(child.code(), FailureCode::job_assignment_failed);
}

// A job that stops while another thread starts a child must not take that
// child, forked but not yet registered, for an orphan of its own.
TEST(Job, StoppingNeverTakesAChildThatIsStartingElsewhere) {
    std::atomic<bool> starting{true};
    std::thread stopper([&] {
        while (starting) {
            auto job = Job::create();
            ASSERT_TRUE(job.ok());
            ASSERT_TRUE(job->stop_process_job().ok());
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    std::vector<Job> jobs;
    std::vector<ChildProcess> children;
    for (int i = 0; i < 40; ++i) {
        auto job = Job::create();
        ASSERT_TRUE(job.ok());
        SpawnRequest request;
        request.executable = "/bin/sleep";
        request.args = {"600"};
        auto child = spawn_process(request, *job);
        EXPECT_TRUE(child.ok()) << child.error();
        if (!child.ok()) break;
        children.push_back(std::move(*child));
        jobs.push_back(std::move(*job));
    }
    starting = false;
    stopper.join();
    for (auto& child : children) EXPECT_FALSE(child.try_wait().has_value()) << "a starting child was stopped";
}

// An orphan of a session handed to the desktop outlives every job that closes;
// one of any other session is ended with the next job that closes.
TEST(Job, ClosingLeavesTheOrphansOfAReleasedSession) {
    struct Case {
        const char* what;
        std::string marker;
        bool released;
    };
    const Case cases[] = {{"released", test::own_sleep_marker("5"), true},
                          {"not released", test::own_sleep_marker("75"), false}};
    for (const Case& c : cases) {
        ASSERT_TRUE(become_child_subreaper());
        const pid_t leader = start_shell_session("sleep " + c.marker + " & exit 0");
        ASSERT_GT(leader, 0);
        if (c.released) release_session(leader);
        ASSERT_EQ(::waitpid(leader, nullptr, 0), leader);
        ASSERT_TRUE(test::wait_until([&] { return processes_with_marker(c.marker).size() == 1; })) << c.what;
        const pid_t orphan = processes_with_marker(c.marker).front();
        {
            auto job = Job::create();
            ASSERT_TRUE(job) << job.error();
            ASSERT_TRUE(job->stop_process_job());
        }
        EXPECT_EQ(processes_with_marker(c.marker).size(), c.released ? 1u : 0u) << c.what;
        if (!c.released) continue;
        // Once it has ended, the next closing job reaps it.
        ASSERT_EQ(::kill(orphan, SIGTERM), 0);
        ASSERT_TRUE(test::wait_until([&] {
            return read_proc_file("/proc/" + std::to_string(orphan) + "/stat").find(") Z ") != std::string::npos;
        }));
        auto job = Job::create();
        ASSERT_TRUE(job) << job.error();
        ASSERT_TRUE(job->stop_process_job());
        EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(orphan))) << "the ended orphan was not reaped";
    }
}

// A job finds a grandchild that left its session, and never takes the
// process of another job (another desk's); the same whether it walks the
// program's own tree or reads every process.
TEST(Job, FindsAGrandchildAndIgnoresAnUnrelatedProcess) {
    for (ProcessScan scan : {ProcessScan::OwnTree, ProcessScan::EveryProcess}) {
        SCOPED_TRACE(scan == ProcessScan::OwnTree ? "own tree" : "every process");
        set_process_scan(scan);
        auto job = Job::create();
        auto other = Job::create();
        ASSERT_TRUE(job && other);
        const std::string marker = test::own_sleep_marker("35");
        const std::string unrelated_marker = test::own_sleep_marker("36");
        // leader -> sh (its own session) -> sleep
        const pid_t leader = start_shell_session("setsid sh -c 'sleep " + marker + "; :' & wait");
        const pid_t unrelated = start_shell_session("sleep " + unrelated_marker);
        ASSERT_GT(leader, 0);
        ASSERT_GT(unrelated, 0);
        ASSERT_TRUE(job->attach_process_to_kill_job(leader));
        ASSERT_TRUE(other->attach_process_to_kill_job(unrelated));
        ASSERT_TRUE(test::wait_until([&] { return processes_with_marker(marker).size() == 1; }));
        ASSERT_TRUE(test::wait_until([&] { return processes_with_marker(unrelated_marker).size() == 1; }));
        const pid_t grandchild = processes_with_marker(marker).front();
        const pid_t unrelated_sleep = processes_with_marker(unrelated_marker).front();
        ASSERT_TRUE(test::wait_until([&] {
            const auto members = job->processes();
            return std::find(members.begin(), members.end(), grandchild) != members.end();
        }));
        const auto members = job->processes();
        EXPECT_EQ(std::count(members.begin(), members.end(), unrelated_sleep), 0);
        EXPECT_EQ(std::count(members.begin(), members.end(), unrelated), 0);
        EXPECT_EQ(std::count(members.begin(), members.end(), ::getppid()), 0);
        ASSERT_TRUE(job->stop_process_job());
        ASSERT_EQ(::waitpid(leader, nullptr, 0), leader);
        EXPECT_TRUE(processes_with_marker(marker).empty());
        EXPECT_EQ(processes_with_marker(unrelated_marker).size(), 1u) << "another job's process was ended";
        ASSERT_TRUE(other->stop_process_job());
        ASSERT_EQ(::waitpid(unrelated, nullptr, 0), unrelated);
    }
    set_process_scan(ProcessScan::OwnTree);
}

// A child the program waits for itself wakes the window once when it ends,
// before anyone has waited for it; a running one never does.
TEST(Job, AnOwnChildThatEndsWakesTheWindowOnce) {
    std::atomic<int> wakes{0};
    base::set_window_wake([&](base::WindowWake why) {
        if (why == base::WindowWake::Ended) ++wakes;
    });
    auto job = Job::create();
    ASSERT_TRUE(job) << job.error();
    SpawnRequest running;
    running.executable = "/bin/sleep";
    running.args = {"600"};
    auto sleeper = spawn_process(running, *job);
    ASSERT_TRUE(sleeper) << sleeper.error();
    SpawnRequest ending;
    ending.executable = "/bin/true";
    auto ended = spawn_process(ending, *job);
    ASSERT_TRUE(ended) << ended.error();
    EXPECT_TRUE(test::wait_until([&] { return wakes.load() >= 1; }));
    // Later sweeps find the same ended child: no more wakes for it.
    const std::string stat = "/proc/" + std::to_string(ended->pid()) + "/stat";
    EXPECT_NE(read_proc_file(stat).find(") Z "), std::string::npos);
    const int after_end = wakes.load();
    // The reaper looks every half second: give it two more looks.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_EQ(wakes.load(), after_end);
    EXPECT_TRUE(ended->try_wait().has_value());
    base::set_window_wake({});
    ASSERT_TRUE(job->stop_process_job());
}

// Scanning /proc while processes come and go must never fail or crash.
TEST(Job, ScanSurvivesProcessesExitingMidRead) {
    auto job = Job::create();
    ASSERT_TRUE(job) << job.error();
    // Alive for longer than the scans can take on a loaded machine; the stop ends it.
    pid_t leader = start_shell_session("sleep 600");
    ASSERT_TRUE(job->attach_process_to_kill_job(leader));
    // A small shell churns short-lived children outside the job. (Forks of this
    // large test process would hold its memory map, which every read of its
    // own /proc entry waits for.)
    pid_t churn = start_shell_session("while :; do /bin/true; done");
    ASSERT_GT(churn, 0);
    // Each call scans the whole process table once.
    for (int i = 0; i < 300; ++i) EXPECT_FALSE(job->processes().empty());
    ::kill(-churn, SIGKILL);
    ::waitpid(churn, nullptr, 0);
    ASSERT_TRUE(job->stop_process_job());
}

}  // namespace
}  // namespace vantoril::platform
