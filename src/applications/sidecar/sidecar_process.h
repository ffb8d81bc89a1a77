#pragma once
// One application sidecar: a Node.js child started as `node <script> --stdio`
// that answers request lines on its standard input with response lines on its
// standard output, in any order. A writer, a reader and a standard-error
// thread serve its pipes; callers wait on their own reply slot for at most
// their time-out. The child leads its own process group inside a job of its
// own: stopping the sidecar, or the end of this program, ends it and every
// process it started.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "applications/connection_words.h"
#include "applications/sidecar_wire.h"
#include "base/channel.h"
#include "base/result.h"
#include "platform/job.h"
#include "platform/process.h"

namespace vantoril::applications {

inline constexpr std::size_t kSidecarResponseLineBytes = 262144;  // with its line feed
inline constexpr std::size_t kSidecarPendingLimit = 64;
inline constexpr std::size_t kSidecarQueueLimit = 64;
inline constexpr std::size_t kSidecarStderrTailBytes = 16384;
inline constexpr std::size_t kSidecarEnvironmentEntries = 32;
inline constexpr std::size_t kSidecarEnvironmentValueBytes = 4096;

// The only names a sidecar's environment holds, besides POLVANE_RUNNER_MODULE.
inline constexpr std::string_view kSidecarEnvironmentNames[] = {
    "PATH",    "HOME",       "XDG_RUNTIME_DIR", "XDG_STATE_HOME", "LOCALAPPDATA", "USERPROFILE", "HOMEDRIVE", "HOMEPATH",
    "SystemRoot", "WINDIR", "PATHEXT",         "TEMP",           "TMP",          "TMPDIR",      "LANG",      "LC_ALL"};

// What it takes to start one sidecar.
struct SidecarLaunch {
    std::string executable;         // the Node.js program
    std::string script;             // the sidecar script
    std::string runner_module;      // the module the script loads, given to it as a file: address
    std::string working_directory;
    platform::VariableList environment;  // overrides of allow-listed names
    // Under an isolated candidate profile: rewrites the overrides for it (the
    // entries it returns with allow-listed names are applied).
    std::function<Result<platform::VariableList>(const platform::VariableList&)> candidate_environment;
    // Run before every connect (a pair, a reconnect): its failure refuses the
    // connect before any sidecar starts.
    std::function<Result<void>()> check;

    // The checks before a start, in order; the first failure is the start's.
    static Result<void> validate(std::string_view connection_id, const SidecarLaunch& launch);
};
// The child's whole environment: the allow-listed names of `inherited`, then
// the launch's overrides, then the candidate profile's, then the runner module.
Result<platform::VariableList> sidecar_environment(const SidecarLaunch& launch, const platform::VariableList& inherited);
// "file://" and the absolute path, percent-encoded where a URL needs it.
std::string file_address(std::string_view absolute_path);

// A request that failed on this side of the pipe.
struct SidecarFailure {
    std::string message;
    OutcomeClass outcome = OutcomeClass::Uncertain;
    bool operator==(const SidecarFailure&) const = default;
};
using SidecarReply = std::variant<SidecarResponse, SidecarFailure>;

class SidecarProcess {
public:
    static Result<std::unique_ptr<SidecarProcess>> spawn(std::string connection_id, const SidecarLaunch& launch);
    ~SidecarProcess();  // stops the sidecar and waits for its threads
    SidecarProcess(const SidecarProcess&) = delete;
    SidecarProcess& operator=(const SidecarProcess&) = delete;

    // Writes the request and waits for its response at most `timeout`.
    SidecarReply send(const SidecarRequest& request, std::chrono::nanoseconds timeout);
    // Whether it still runs; finding the child ended fails every pending request.
    bool poll();
    // Fails every pending request, then kills the child and its group. Fails
    // with the os text when the child's status cannot be read.
    Result<void> stop();
    std::string stderr_tail() const;
    const std::string& connection_id() const { return connection_id_; }
    pid_t pid() const { return child_.pid(); }

    struct Shared;

private:
    SidecarProcess() = default;

    std::string connection_id_;
    std::optional<platform::Job> job_;
    platform::ChildProcess child_;
    std::shared_ptr<Shared> shared_;
    std::mutex child_mutex_;  // poll and stop
    std::vector<std::thread> threads_;
};

// The sidecars of one runtime by connection ID, behind one reader-writer lock:
// submissions share it, starts, stops and collection take it alone.
class SidecarTable {
public:
    Result<void> start_sidecar(const std::string& connection_id, const SidecarLaunch& launch);
    SidecarReply submit_sidecar_request(std::string_view connection_id, const SidecarRequest& request,
                                        std::chrono::nanoseconds timeout);
    Result<void> stop_sidecar(std::string_view connection_id);
    // (connection ID, stderr tail) of every sidecar that no longer runs, in ID order; they stay.
    std::vector<std::pair<std::string, std::string>> collect_stopped_sidecars();
    // The same, but each is also removed and stopped, all under one hold of
    // the lock: a sidecar started in its place meanwhile is never the one stopped.
    std::vector<std::pair<std::string, std::string>> remove_stopped_sidecars();

private:
    std::vector<std::pair<std::string, std::string>> collect_stopped_sidecars(
        const std::unique_lock<std::shared_mutex>& held);

    std::shared_mutex mutex_;
    std::map<std::string, std::unique_ptr<SidecarProcess>, std::less<>> sidecars_;
};

}  // namespace vantoril::applications
