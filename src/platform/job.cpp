#include "platform/job.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <system_error>
#include <string>
#include <thread>
#include <unordered_map>

#include "base/text.h"
#include "base/window_wake.h"
#include "platform/environment.h"

namespace vantoril::platform {

namespace {

struct ProcEntry {
    pid_t pid = 0;
    pid_t ppid = 0;
    pid_t sid = 0;
    unsigned long long start = 0;
    char state = '?';
};

// The text of a /proc file, read whole; none when it cannot be opened or read.
std::optional<std::string> read_proc_text(const std::string& path) {
    // Plain reads: the process may vanish between open and read, which a
    // stream buffer reports by throwing.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buffer[1024];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return text;
}

std::optional<ProcEntry> read_proc_entry(pid_t pid) {
    const auto text = read_proc_text("/proc/" + std::to_string(pid) + "/stat");
    if (!text || text->empty()) return std::nullopt;
    // The command name may hold spaces and parentheses; fields resume after the last ')'.
    auto close = text->rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream rest(text->substr(close + 1));
    ProcEntry e;
    e.pid = pid;
    long long pgrp = 0;
    rest >> e.state >> e.ppid >> pgrp >> e.sid;
    std::string skip;
    for (int i = 0; i < 15 && rest; ++i) rest >> skip;  // fields 7..21
    rest >> e.start;                                    // field 22
    if (!rest) return std::nullopt;
    return e;
}

std::optional<pid_t> parse_pid(const char* text) {
    char* end = nullptr;
    const long pid = std::strtol(text, &end, 10);
    if (pid <= 0 || *end != '\0') return std::nullopt;
    return static_cast<pid_t>(pid);
}

// Every process of the system, by pid.
Result<std::unordered_map<pid_t, ProcEntry>> scan_every_process() {
    DIR* dir = ::opendir("/proc");
    if (!dir) return fail(os_error_text(errno));
    std::unordered_map<pid_t, ProcEntry> all;
    while (auto* ent = ::readdir(dir)) {
        const auto pid = parse_pid(ent->d_name);
        if (!pid) continue;
        if (auto e = read_proc_entry(*pid)) all.emplace(e->pid, *e);
    }
    ::closedir(dir);
    return all;
}

// The children of every thread of `pid`, as the kernel lists them; none for
// a process that is gone.
std::vector<pid_t> task_children(pid_t pid) {
    std::vector<pid_t> children;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = ::opendir(tasks.c_str());
    if (!dir) return children;
    while (auto* ent = ::readdir(dir)) {
        if (!parse_pid(ent->d_name)) continue;
        const auto text = read_proc_text(tasks + "/" + ent->d_name + "/children");
        if (!text) continue;
        std::istringstream list(*text);
        for (pid_t child = 0; list >> child;) children.push_back(child);
    }
    ::closedir(dir);
    return children;
}

std::atomic<ProcessScan>& process_scan() {
    static std::atomic<ProcessScan> scan{ProcessScan::OwnTree};
    return scan;
}

// Whether the kernel lists each thread's children (it may be built without).
bool children_listed() {
    static const bool listed = [] {
        const std::string self = std::to_string(::getpid());
        return ::access(("/proc/" + self + "/task/" + self + "/children").c_str(), R_OK) == 0;
    }();
    return listed;
}

// The processes a job looks at, by pid: this program's descendants, found
// by walking the children lists down from it. Every member of every job is
// one of them, since the program reaps its orphans. Without the lists, every
// process of the system.
Result<std::unordered_map<pid_t, ProcEntry>> scan_processes() {
    if (process_scan().load() == ProcessScan::EveryProcess || !children_listed()) return scan_every_process();
    const pid_t self = ::getpid();
    if (::access(("/proc/" + std::to_string(self) + "/task").c_str(), R_OK) != 0) return fail(os_error_text(errno));
    std::unordered_map<pid_t, ProcEntry> tree;
    std::vector<pid_t> queue{self};
    while (!queue.empty()) {
        const pid_t parent = queue.back();
        queue.pop_back();
        for (pid_t child : task_children(parent)) {
            if (child == self || tree.count(child)) continue;
            auto e = read_proc_entry(child);
            if (!e) continue;  // ended meanwhile
            tree.emplace(child, *e);
            queue.push_back(child);
        }
    }
    return tree;
}

int pidfd_open(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// Signals pid only while it is still the process that started at `start`.
void signal_process(pid_t pid, unsigned long long start, int sig) {
    int fd = pidfd_open(pid);
    if (fd < 0) {
        if (errno == ENOSYS) {
            auto e = read_proc_entry(pid);
            if (e && e->start == start) ::kill(pid, sig);
        }
        return;
    }
    auto e = read_proc_entry(pid);
    if (e && e->start == start) ::syscall(SYS_pidfd_send_signal, fd, sig, nullptr, 0);
    ::close(fd);
}

// Executable paths longer than this are not read, and their process is passed over.
constexpr std::size_t kMaxExecutablePath = 1024;
// A sweep by name examines at most this many members, the first ones listed.
constexpr std::size_t kMaxSweptMembers = 1024;

std::string executable_file_name(pid_t pid) {
    std::string link = "/proc/" + std::to_string(pid) + "/exe";
    char buffer[kMaxExecutablePath + 1];
    ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
    if (n <= 0 || static_cast<std::size_t>(n) > kMaxExecutablePath) return {};
    std::string path(buffer, static_cast<size_t>(n));
    const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        path.resize(path.size() - deleted.size());
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

struct Job::State {
    std::set<pid_t> sessions;                            // adopted session ids
    std::set<pid_t> leaders;                             // adopted children; reaped by their owners
    std::map<pid_t, unsigned long long> known;           // members seen, with their start times
};

namespace {

// One lock for every job and the own-children list: membership is decided
// across jobs (an orphan belongs to no other job before the closing one takes it).
// Never destroyed: a worker thread may still stop a job or reap a child while
// the program's statics are torn down at exit.
std::mutex& jobs_mutex() {
    static auto* m = new std::mutex;
    return *m;
}
std::vector<std::weak_ptr<Job::State>>& live_jobs() {
    static auto* jobs = new std::vector<std::weak_ptr<Job::State>>;
    return *jobs;
}
std::set<pid_t>& own_children() {
    static auto* children = new std::set<pid_t>;
    return *children;
}
std::set<pid_t>& released_sessions() {
    static auto* sessions = new std::set<pid_t>;
    return *sessions;
}

// Reaps the orphans of released sessions that have ended and forgets the
// sessions nobody is left in.
void tend_released(const std::unordered_map<pid_t, ProcEntry>& all, pid_t self) {
    auto& released = released_sessions();
    if (released.empty()) return;
    std::set<pid_t> alive;
    for (const auto& [pid, e] : all) {
        // The leader counts before it has made its session.
        const pid_t sid = released.count(e.sid) ? e.sid : released.count(pid) ? pid : 0;
        if (sid == 0) continue;
        alive.insert(sid);
        if (e.ppid == self && e.state == 'Z' && !own_children().count(pid)) (void)::waitpid(pid, nullptr, WNOHANG);
    }
    std::erase_if(released, [&](pid_t sid) { return !alive.count(sid); });
}

// Members of `state` in the snapshot: its sessions, processes seen before that
// still run, and all their descendants. With `claim_orphans`, orphans
// reparented to this program that no other job knows are taken as well.
std::map<pid_t, unsigned long long> members_of(const Job::State& state,
                                               const std::unordered_map<pid_t, ProcEntry>& all,
                                               bool claim_orphans) {
    const pid_t self = ::getpid();
    std::map<pid_t, unsigned long long> members;
    std::unordered_map<pid_t, std::vector<pid_t>> children;
    for (const auto& [pid, e] : all) {
        if (pid == self) continue;
        children[e.ppid].push_back(pid);
        if (state.sessions.count(e.sid)) members.emplace(pid, e.start);
    }
    for (const auto& [pid, start] : state.known) {
        auto it = all.find(pid);
        if (it != all.end() && it->second.start == start) members.emplace(pid, start);
    }
    if (claim_orphans) {
        std::set<pid_t> elsewhere;
        for (const auto& weak : live_jobs()) {
            auto other = weak.lock();
            if (!other || other.get() == &state) continue;
            elsewhere.insert(other->leaders.begin(), other->leaders.end());
            for (const auto& [pid, start] : other->known) elsewhere.insert(pid);
        }
        tend_released(all, self);
        for (pid_t pid : children[self]) {
            if (own_children().count(pid) || elsewhere.count(pid) || state.leaders.count(pid)) continue;
            if (released_sessions().count(all.at(pid).sid) || released_sessions().count(pid)) continue;
            members.emplace(pid, all.at(pid).start);
        }
    }
    std::vector<pid_t> queue;
    for (const auto& [pid, start] : members) queue.push_back(pid);
    while (!queue.empty()) {
        pid_t pid = queue.back();
        queue.pop_back();
        auto it = children.find(pid);
        if (it == children.end()) continue;
        for (pid_t child : it->second)
            if (members.emplace(child, all.at(child).start).second) queue.push_back(child);
    }
    return members;
}

void refresh_locked(Job::State& state, const std::unordered_map<pid_t, ProcEntry>& all) {
    state.known = members_of(state, all, false);
}

struct EndedChildren {
    std::map<pid_t, unsigned long long> orphans;  // ended orphans of the sweep before
    std::set<pid_t> own;                          // ended own children already told of
};

// Reaps the ended children that nobody here waits for: orphans reparented to
// this program. One is reaped when a sweep finds it ended a second time, so
// that a waiter this file does not know of (a library's child, a test's fork)
// has had a whole period to take its own child's status. An own child that
// has ended wakes the window once, so that its owner looks at it without
// polling (a desk's program whose terminal stays open after it).
void sweep_orphans(EndedChildren& seen) {
    siginfo_t info{};
    if (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0) {
        seen = {};  // no child has ended
        return;
    }
    bool own_ended = false;
    {
        std::lock_guard lock(jobs_mutex());
        auto all = scan_processes();
        if (!all) return;
        const pid_t self = ::getpid();
        EndedChildren now;
        for (const auto& [pid, e] : *all) {
            if (e.ppid != self || e.state != 'Z') continue;
            if (own_children().count(pid)) {
                now.own.insert(pid);
                own_ended = own_ended || !seen.own.count(pid);
                continue;
            }
            auto earlier = seen.orphans.find(pid);
            if (earlier != seen.orphans.end() && earlier->second == e.start) (void)::waitpid(pid, nullptr, WNOHANG);
            else now.orphans.emplace(pid, e.start);
        }
        seen = std::move(now);
    }
    if (own_ended) base::wake_window(base::WindowWake::Ended);
}

constexpr auto kOrphanSweepPeriod = std::chrono::milliseconds(500);

// One thread for the program's life, started with the subreaper.
Result<void> start_orphan_reaper() {
    static std::once_flag once;
    static bool started = false;
    try {
        std::call_once(once, [] {
            std::thread([] {
                EndedChildren seen;
                for (;;) {
                    std::this_thread::sleep_for(kOrphanSweepPeriod);
                    sweep_orphans(seen);
                }
            }).detach();
            started = true;
        });
    } catch (const std::system_error& e) {
        return fail("Create process job: " + std::string(e.what()));
    }
    if (!started) return fail("Create process job: " + os_error_text(EAGAIN));
    return {};
}

// Waits until a killed member is gone, reaping it when it was reparented here.
void await_gone(pid_t pid, unsigned long long start, bool reap) {
    const pid_t self = ::getpid();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        auto e = read_proc_entry(pid);
        if (!e || e->start != start) return;
        if (e->ppid == self) {
            if (!reap) return;  // its owner reaps it
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace

void set_process_scan(ProcessScan scan) { process_scan().store(scan); }

void register_own_child(pid_t pid) {
    std::lock_guard lock(jobs_mutex());
    own_children().insert(pid);
}

void unregister_own_child(pid_t pid) {
    std::lock_guard lock(jobs_mutex());
    own_children().erase(pid);
}

void release_session(pid_t session_id) {
    std::lock_guard lock(jobs_mutex());
    released_sessions().insert(session_id);
}

pid_t fork_own_child() {
    jobs_mutex().lock();
    const pid_t pid = ::fork();
    if (pid == 0) return 0;  // the child's copy stays locked: it only execs or exits
    const int error = errno;
    if (pid > 0) own_children().insert(pid);
    jobs_mutex().unlock();
    errno = error;
    return pid;
}

Result<void> become_child_subreaper() {
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0)
        return fail("Create process job: " + os_error_text(errno));
    return start_orphan_reaper();
}

Job::Job(std::shared_ptr<State> state) : state_(std::move(state)) {}

Result<Job> Job::create() {
    VANTORIL_TRY(become_child_subreaper());
    auto state = std::make_shared<State>();
    std::lock_guard lock(jobs_mutex());
    auto& jobs = live_jobs();
    jobs.erase(std::remove_if(jobs.begin(), jobs.end(), [](const auto& w) { return w.expired(); }), jobs.end());
    jobs.push_back(state);
    return Job(std::move(state));
}

Job::Job(Job&& other) noexcept = default;

Job& Job::operator=(Job&& other) noexcept {
    if (this != &other) {
        if (state_) (void)stop_process_job();
        state_ = std::move(other.state_);
    }
    return *this;
}

Job::~Job() {
    if (state_) (void)stop_process_job();
}

Result<void> Job::attach_process_to_kill_job(pid_t session_leader) {
    auto refused = [](int error) {
        return fail(FailureCode::job_assignment_failed, "Assign process job: " + os_error_text(error));
    };
    if (!state_) return refused(EINVAL);
    pid_t sid = ::getsid(session_leader);
    if (sid < 0) return refused(errno);
    if (sid != session_leader) return refused(EINVAL);
    std::lock_guard lock(jobs_mutex());
    state_->sessions.insert(sid);
    state_->leaders.insert(session_leader);
    if (auto all = scan_processes()) refresh_locked(*state_, *all);
    return {};
}

void Job::refresh() {
    if (!state_) return;
    std::lock_guard lock(jobs_mutex());
    if (auto all = scan_processes()) refresh_locked(*state_, *all);
}

std::vector<pid_t> Job::processes() {
    std::vector<pid_t> out;
    if (!state_) return out;
    std::lock_guard lock(jobs_mutex());
    if (auto all = scan_processes()) refresh_locked(*state_, *all);
    for (const auto& [pid, start] : state_->known) out.push_back(pid);
    return out;
}

Result<void> Job::stop_process_job() {
    if (!state_) return {};
    std::lock_guard lock(jobs_mutex());
    State& state = *state_;
    // Stop every member before killing any, so none can fork away meanwhile;
    // repeat until a scan finds nobody new.
    std::map<pid_t, unsigned long long> stopped;
    for (int round = 0; round < 64; ++round) {
        auto all = scan_processes();
        if (!all) return fail("Stop process job: " + all.error());
        auto members = members_of(state, *all, true);
        bool fresh = false;
        for (const auto& [pid, start] : members) {
            if (!stopped.emplace(pid, start).second) continue;
            fresh = true;
            signal_process(pid, start, SIGSTOP);
        }
        state.known = members;
        if (!fresh) break;
    }
    for (const auto& [pid, start] : stopped) signal_process(pid, start, SIGKILL);
    for (const auto& [pid, start] : stopped) await_gone(pid, start, state.leaders.count(pid) == 0);
    state.known.clear();
    state.sessions.clear();
    state.leaders.clear();
    return {};
}

Result<std::size_t> Job::terminate_job_process_by_name(std::string_view file_name) {
    if (!state_) return std::size_t{0};
    std::lock_guard lock(jobs_mutex());
    State& state = *state_;
    // An empty job has nobody to end: no scan is made.
    if (state.sessions.empty() && state.known.empty()) return std::size_t{0};
    auto all = scan_processes();
    if (!all) return fail("List process job members: " + all.error());
    refresh_locked(state, *all);
    const pid_t self = ::getpid();
    std::size_t ended = 0;
    std::size_t examined = 0;
    for (const auto& [pid, start] : state.known) {
        if (examined++ == kMaxSweptMembers) break;
        if (state.leaders.count(pid)) continue;
        const ProcEntry& e = all->at(pid);
        if (e.state == 'Z') continue;
        bool orphan = e.ppid == self || e.ppid == 0;
        if (!orphan) {
            auto parent = all->find(e.ppid);
            orphan = parent == all->end() || parent->second.start > e.start;
        }
        if (!orphan) continue;
        if (!base::equal_ignoring_ascii_case(executable_file_name(pid), file_name)) continue;
        signal_process(pid, start, SIGKILL);
        await_gone(pid, start, true);
        ++ended;
    }
    return ended;
}

}  // namespace vantoril::platform
