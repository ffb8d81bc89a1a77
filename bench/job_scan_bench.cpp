// A job's look at its processes with many unrelated processes on the machine:
// walking the program's own process tree beside reading every process.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bench_ratios.h"
#include "platform/job.h"
#include "platform/process.h"

namespace {

using vantoril::platform::Job;
using vantoril::platform::ProcessScan;

// Sleeping processes outside this program's tree, as other users' programs
// are: forked by a helper that then ends, so that they belong to the init
// process. Made before this program becomes a reaper of orphans.
constexpr int kUnrelated = 1000;
// Filled by start_unrelated from the pipe and emptied by stop_unrelated. These are grandchildren
// whose parent has ended, so this process signals them but does not wait for them.
std::vector<pid_t> unrelated;

bool start_unrelated(int count) {
    int ends[2];
    // The close-on-exec flag matters for the read loop below: each sleeper inherits the write end
    // and loses it at exec. Without the flag the sleepers would hold the pipe open, and the parent
    // would not see its end until they finished after 600 seconds.
    if (::pipe2(ends, O_CLOEXEC) != 0) return false;
    const pid_t helper = ::fork();
    if (helper < 0) return false;
    if (helper == 0) {
        ::close(ends[0]);
        // The helper forks every sleeper and reports each pid through the pipe, since the parent
        // has no other way to learn the pids of its grandchildren. When a fork or a write fails it
        // stops early, and the parent sees that as a short list.
        for (int i = 0; i < count; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::execl("/bin/sleep", "sleep", "600", static_cast<char*>(nullptr));
                ::_exit(127);
            }
            if (pid < 0) break;
            if (::write(ends[1], &pid, sizeof pid) != sizeof pid) break;
        }
        ::_exit(0);
    }
    ::close(ends[1]);
    pid_t pid = 0;
    while (::read(ends[0], &pid, sizeof pid) == sizeof pid) unrelated.push_back(pid);
    ::close(ends[0]);
    (void)::waitpid(helper, nullptr, 0);
    // A smaller number means the helper stopped early. The pids that did arrive stay in the list,
    // so main can still end those sleepers with stop_unrelated.
    return static_cast<int>(unrelated.size()) == count;
}

void stop_unrelated() {
    for (pid_t pid : unrelated) ::kill(pid, SIGKILL);
    unrelated.clear();
}

double machine_processes() {
    double count = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        // A name made of digits alone is a process: "1234" counts, "self" and "meminfo" do not.
        if (name.find_first_not_of("0123456789") == std::string::npos) ++count;
    }
    return count;
}

// One desk's job: a shell with two children.
struct Desk {
    std::optional<Job> job;
    vantoril::platform::ChildProcess child;
};

// Built on the first call and kept on the heap for the rest of the run, so both benchmarks look at
// the same job. When a step fails the result is a Desk without a job, which callers must check
// for.
Desk& desk() {
    static Desk* d = [] {
        auto* made = new Desk;
        auto job = Job::create();
        if (!job) return made;
        vantoril::platform::SpawnRequest request;
        request.executable = "/bin/sh";
        // The final wait keeps the shell alive beside its two sleeps, so the job has three
        // members: one shell and two children.
        request.args = {"-c", "sleep 600 & sleep 600 & wait"};
        auto child = vantoril::platform::spawn_process(request, *job);
        if (!child) return made;
        made->child = std::move(*child);
        // Set last, so a Desk that has a job also has its running child.
        made->job = std::move(*job);
        return made;
    }();
    return *d;
}

void BM_JobScan(benchmark::State& state, ProcessScan scan) {
    Desk& d = desk();
    if (!d.job) {
        state.SkipWithError("no job");
        return;
    }
    // The scan kind is a setting outside this function, so it is chosen before the first look at
    // the job and put back to OwnTree after the loop. The wait for three members therefore already
    // uses the kind being measured.
    vantoril::platform::set_process_scan(scan);
    // The shell's children are known once they run.
    while (d.job->processes().size() < 3) ::usleep(1000);
    std::size_t members = 0;
    for (auto _ : state) {
        members = d.job->processes().size();
        benchmark::DoNotOptimize(members);
    }
    vantoril::platform::set_process_scan(ProcessScan::OwnTree);
    state.counters["members"] = static_cast<double>(members);
    state.counters["machine_processes"] = machine_processes();
}

BENCHMARK_CAPTURE(BM_JobScan, OwnTree, ProcessScan::OwnTree)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_JobScan, EveryProcess, ProcessScan::EveryProcess)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args = vantoril::bench::with_default_flags(argc, argv);
    int count = static_cast<int>(args.size()) - 1;
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    // The first benchmark to run creates the job through desk(), so starting the sleepers here
    // puts them ahead of it.
    if (!start_unrelated(kUnrelated)) {
        std::fprintf(stderr, "could not start %d unrelated processes\n", kUnrelated);
        stop_unrelated();
        return 1;
    }
    vantoril::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nThe own tree against every process (every-process time / own-tree time, CPU):\n");
    reporter.print_ratio("job scan beside 1000 unrelated processes", "BM_JobScan/OwnTree", "BM_JobScan/EveryProcess",
                         10.0);
    // The shell and its sleeps would run on for up to 600 seconds, so the job is stopped before
    // leaving. If a filter left out both benchmarks, this call to desk() is the first and builds
    // the job it then stops.
    if (desk().job) (void)desk().job->stop_process_job();
    stop_unrelated();
    return 0;
}
