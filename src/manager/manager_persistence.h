#pragma once
// manager-state.json: the path, the size gate, the whole-file writer, the
// loader, and the commit queue feeding one writer thread.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "json/record.h"
#include "manager/manager_records.h"
#include "manager/manager_validation.h"
#include "base/result.h"

namespace vantoril::manager {

inline constexpr std::uint64_t kSnapshotFileLimit = 8388608;
inline constexpr std::uint64_t kSnapshotGateLimit = 8323072;
inline constexpr std::uint64_t kCommitQueuePlaces = 8;
inline constexpr std::string_view kSnapshotTooLarge = "Manager snapshot exceeds 8 MiB";
inline constexpr std::string_view kNoStateDirectory = "Cannot locate the manager state directory";
inline constexpr std::string_view kQueueFull = "Manager persistence queue is full; wait for pending commits";
inline constexpr std::string_view kPreservedPrefix = "Manager state preserved, not overwritten: ";

// The state's size gauge shown to users and viewers: the last saved size
// (none until the state was saved), whether a later change waits to be saved,
// and what a change is refused beyond (0: not known). Open, with its array form.
struct SnapshotGauge {
    std::optional<std::uint64_t> bytes;
    bool pending = false;
    std::uint64_t limit = 0;
    bool operator==(const SnapshotGauge&) const = default;
};
const json::RecordDesc& json_record(SnapshotGauge*);

// The plans index file beside the state file; owned by the plans services.
class PlansIndexFiles {
public:
    virtual ~PlansIndexFiles() = default;
    virtual Result<PlanIndex> load_plans_index(const std::filesystem::path& path) const = 0;
    virtual Result<void> write_plans_index(const std::filesystem::path& path, const PlanIndex& index) const = 0;
};

// The services the loader and the writer need; shared with the writer thread,
// so they must be safe to call from it.
struct PersistenceServices {
    std::shared_ptr<const ManagerNeighbourChecks> neighbours;
    std::shared_ptr<const PlansIndexFiles> plans;
};

// <config>/manager-state.json of the given program directories' config folder.
Result<std::filesystem::path> manager_state_path_in(const std::optional<std::filesystem::path>& config_dir);
Result<std::filesystem::path> manager_state_path();

// "failed to persist temporary file: " and the system's text.
std::string describe_persist_error(int error_number);

// The default state of a missing file: version 2, counters 1, both default flags set.
ManagerSnapshot default_manager_state();

// The pretty JSON length when within the gate, else the refusal naming the
// two largest of tasks, deliveries, receipts, outcomes, audit and remote_commands.
Result<std::uint64_t> check_manager_snapshot_size(const ManagerSnapshot& state);
// The same, after the forgotten calls' fingerprints gave way as far as the
// state would otherwise be refused.
Result<std::uint64_t> fit_manager_snapshot_size(ManagerSnapshot& state);

// Validates, gates, writes the plans index, then replaces the state file.
Result<std::uint64_t> write_manager_state_file(const std::filesystem::path& path, const ManagerSnapshot& state,
                                               const PersistenceServices& services);

// The state to start with: the file (or the default when missing), the plans
// index, eviction, validation and restart recovery. The file is never changed.
Result<ManagerSnapshot> load_manager_state(const std::filesystem::path& path, const PersistenceServices& services);

struct ManagerCommitResult {
    std::uint64_t sequence = 0;
    std::variant<std::uint64_t, std::string> outcome;  // bytes written, or the error text
    bool operator==(const ManagerCommitResult&) const = default;
};

struct CommitChannels;

// The running persistence; dropping it closes the queue, and the writer
// finishes the commits already queued before it ends.
class ManagerPersistence {
public:
    ManagerPersistence(std::filesystem::path path, PersistenceServices services);
    ~ManagerPersistence();
    ManagerPersistence(const ManagerPersistence&) = delete;
    ManagerPersistence& operator=(const ManagerPersistence&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::uint64_t next_sequence() const { return next_sequence_; }
    std::uint64_t in_flight() const { return in_flight_; }

    // The commit's sequence, or why it was not queued. The state's text is
    // written here; the writer thread stores it, or reports the gate's refusal
    // as the commit's result.
    Result<std::uint64_t> enqueue(const ManagerSnapshot& state);
    // Every result sent since the last call, in order; never waits.
    std::vector<ManagerCommitResult> drain();
    // Closes the queue and waits for the writer (tests; the destructor does the same).
    void close_and_join();

private:
    friend Result<std::unique_ptr<ManagerPersistence>> start_manager_persistence(const std::filesystem::path&,
                                                                                 PersistenceServices);
    Result<void> start();
    std::filesystem::path path_;
    PersistenceServices services_;
    std::shared_ptr<CommitChannels> channels_;
    std::uint64_t next_sequence_ = 1;
    std::uint64_t in_flight_ = 0;
    bool joined_ = false;
};

Result<std::unique_ptr<ManagerPersistence>> start_manager_persistence(const std::filesystem::path& path,
                                                                      PersistenceServices services);
inline Result<std::uint64_t> enqueue_manager_commit(ManagerPersistence& p, const ManagerSnapshot& state) {
    return p.enqueue(state);
}
inline std::vector<ManagerCommitResult> drain_manager_commit_results(ManagerPersistence& p) { return p.drain(); }

}  // namespace vantoril::manager
