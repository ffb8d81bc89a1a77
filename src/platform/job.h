#pragma once
// Kill-on-close jobs for provider processes.
//
// The program is made a child subreaper, so descendants that lose their parent
// are reparented to it. A job holds the sessions of the children put into it
// (each child leads its own session) and every process that descends from them,
// including those that left the session with setsid. Closing the job
// (stop_process_job() or dropping it) ends all of them. Processes end by
// SIGKILL: a signalled process has no exit code of its own to give.
//
// A job is made (create) before its child is forked, and the child runs
// nothing until spawn_process has put it into the job
// (attach_process_to_kill_job), so no provider process ever runs outside its
// job. After a failed attach the owner's return drops and closes the job.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vantoril::platform {

// Makes this program the reaper of its orphaned descendants, and starts the
// thread that reaps those that have ended, which nobody else waits for; it
// also wakes the window once for each registered child that has ended.
// Idempotent; failure: "Create process job: " + os error text.
Result<void> become_child_subreaper();

// Children this program starts and reaps itself are registered, so that a job
// never takes them for orphans reparented to it. process.cpp does this.
void register_own_child(pid_t pid);
void unregister_own_child(pid_t pid);
// A session this program hands to the desktop (a browser it opens), named by
// its leader's pid also before the leader has made it: its processes, once
// orphaned here, are no job's to end, and are reaped when they have ended.
void release_session(pid_t session_id);
// Forks with the jobs held and registers the child before any job looks
// again, so a job that stops meanwhile never takes a starting child for an
// orphan. Returns what fork returned; the child must only exec or _exit.
pid_t fork_own_child();

// How jobs find their processes: by walking this program's own process tree
// down the kernel's children lists (where the kernel has none, as with the
// other), or by reading every process of the system. The tree is the default;
// the other is for comparing the two.
enum class ProcessScan : std::uint8_t { OwnTree, EveryProcess };
void set_process_scan(ProcessScan scan);

class Job {
public:
    // A new empty job; makes the program a subreaper first.
    // Failure: "Create process job: " + os error text.
    static Result<Job> create();

    Job(Job&&) noexcept;
    Job& operator=(Job&&) noexcept;  // closes the job being replaced
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;
    ~Job();  // closes: stop_process_job(), failure ignored

    // Puts a running child that leads its own session (pid == session id) into
    // the job, with the processes already in that session and their descendants.
    // The caller keeps reaping the child itself; the job never waits for it.
    // Failure (job_assignment_failed): "Assign process job: " + os error text
    // (ESRCH for a process that is gone, EINVAL for one that does not lead its session).
    Result<void> attach_process_to_kill_job(pid_t session_leader);

    // Notes the current descendants, so that one that later leaves the session
    // and loses its parent is still known as a member. Cheap enough to call
    // now and then; stop_process_job() does it too.
    void refresh();

    // Ends every process of the job with SIGKILL (stopping them first so none
    // can fork away), reaps the ones reparented to this program, and leaves the
    // job empty but usable. Failure: "Stop process job: " + os error text.
    Result<void> stop_process_job();

    // Ends the members whose executable file name equals `file_name` (ASCII
    // case ignored) and whose parent is gone, i.e. who were reparented to this
    // program or whose parent's pid now names a newer process. Adopted session
    // leaders are never touched. At most the first 1024 members are examined;
    // an empty job returns 0 without scanning. Returns the count.
    Result<std::size_t> terminate_job_process_by_name(std::string_view file_name);

    // The live members known now (after a refresh), adopted leaders included.
    std::vector<pid_t> processes();

    struct State;

private:
    explicit Job(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

}  // namespace vantoril::platform
