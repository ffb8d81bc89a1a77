/*
 * Loads the manager state from disk and saves it, either directly or through a writer thread. For
 * a queued save, enqueue validates the state and turns it into text, the worker stores that text,
 * and drain hands back the results by sequence number. The plans live in an index file of their
 * own beside the state file, and both are written on each save and read on each load. Two limits
 * apply: the gate on the state's pretty-printed length, and the file limit on what is written or
 * read. start must succeed before enqueue can accept anything.
 */
#include "manager/manager_persistence.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>

#include "base/channel.h"
#include "base/worker.h"
#include "json/record.h"
#include "json/writer.h"
#include "manager/delivery_payloads.h"
#include "manager/manager_audit.h"
#include "manager/manager_receipts.h"
#include "manager/manager_recovery.h"
#include "manager/manager_state.h"
#include "platform/environment.h"
#include "platform/file_replacement.h"
#include "platform/regular_file.h"
#include "platform/unique_fd.h"
#include "storage/profile.h"

namespace vantoril::manager {

// The tables are static because the caller gets a reference to the descriptor. Only bytes is
// marked optional.
const json::RecordDesc& json_record(SnapshotGauge*) {
    using R = SnapshotGauge;
    static const json::FieldDesc fields[] = {
        json::usize_field<&R::bytes>("bytes", json::kOptional),
        json::field<&R::pending>("pending"),
        json::usize_field<&R::limit>("limit"),
    };
    static const json::RecordDesc desc{"struct SnapshotGauge", fields, true};
    return desc;
}

namespace fs = std::filesystem;

Result<fs::path> manager_state_path_in(const std::optional<fs::path>& config_dir) {
    if (!config_dir || config_dir->empty()) return fail(std::string(kNoStateDirectory));
    return *config_dir / "manager-state.json";
}

Result<fs::path> manager_state_path() {
    auto dirs = storage::resolve_program_directories();
    // The resolver's own error is dropped, so an unresolved directory and an empty one give the
    // same message.
    if (!dirs) return manager_state_path_in(std::nullopt);
    return manager_state_path_in(dirs->config);
}

std::string describe_persist_error(int error_number) {
    return "failed to persist temporary file: " + platform::os_error_text(error_number);
}

// The state a load begins with when no state file exists; it then passes through the same plans
// loading, checks and recovery as a stored one.
ManagerSnapshot default_manager_state() {
    ManagerSnapshot s;
    s.version = 2;
    s.next_id = 1;
    s.next_audit_sequence = 1;
    s.capacity_defaults_applied = true;
    s.daily_defaults_applied = true;
    return s;
}

namespace {

// Used only for the refusal text. A section that cannot be written counts as 0, so the refusal can
// still be built. Sizes are compact while the gated length is pretty-printed, so they do not add
// up to it.
template <class T> std::uint64_t compact_length(const T& section) {
    auto text = json::try_write_to_text(section, json::TextForm::Compact);
    return text ? text.value().size() : 0;
}

}  // namespace

namespace {

// The gate over a length measured or written: the refusal names the two largest
// sections. The remote command ledger is weighed beside the five named ones: it
// can hold most of the state, and a refusal that never names it names the wrong cause.
Result<std::uint64_t> admit_snapshot_length(const ManagerSnapshot& state, std::uint64_t length) {
    // A length equal to the limit passes. The sections are measured only after this, so an
    // admitted state does not pay for it.
    if (length <= kSnapshotGateLimit) return length;
    std::vector<std::pair<std::string_view, std::uint64_t>> sections = {
        {"tasks", compact_length(state.tasks)},       {"deliveries", compact_length(state.deliveries)},
        {"receipts", compact_length(state.receipts)}, {"outcomes", compact_length(state.outcomes)},
        {"audit", compact_length(state.audit)},       {"remote_commands", compact_length(state.remote_commands)},
    };
    // Largest first, with ties in the order listed above. With receipts at 900, tasks at 500 and
    // the rest smaller, the message names receipts=900 and then tasks=500.
    std::stable_sort(sections.begin(), sections.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    return fail(FailureCode::gate_limit,
                "refused, no effect: manager_snapshot_candidate gate limit=" + std::to_string(kSnapshotGateLimit) +
                    " actual=" + std::to_string(length) + "; largest contributors: " +
                    std::string(sections[0].first) + "=" + std::to_string(sections[0].second) + " bytes, " +
                    std::string(sections[1].first) + "=" + std::to_string(sections[1].second) + " bytes");
}

// The text of a state already validated and gated: the plans index, then the state file.
Result<std::uint64_t> store_state_text(const fs::path& path, const std::string& bytes, const PlanIndex& plans,
                                       const PersistenceServices& services) {
    if (bytes.size() > kSnapshotFileLimit) return fail(std::string(kSnapshotTooLarge));
    const fs::path dir = path.parent_path();
    if (dir.empty() || !path.has_filename()) return fail("Invalid manager snapshot path");
    VANTORIL_TRY(platform::create_private_directories(dir));
    // The index goes first: if writing it fails, the function returns with the state file
    // untouched.
    VANTORIL_TRY(services.plans->write_plans_index(dir / "plans-index.json", plans));
    VANTORIL_TRY(platform::write_file_replacing(path, bytes));
    return static_cast<std::uint64_t>(bytes.size());
}

}  // namespace

// Measures without building the text and leaves the state as it is, unlike
// fit_manager_snapshot_size, which may trim it.
Result<std::uint64_t> check_manager_snapshot_size(const ManagerSnapshot& state) {
    const std::uint64_t length = VANTORIL_TRY(json::try_measure_text(state, json::TextForm::Pretty));
    return admit_snapshot_length(state, length);
}

Result<std::uint64_t> fit_manager_snapshot_size(ManagerSnapshot& state) {
    std::uint64_t length = VANTORIL_TRY(json::try_measure_text(state, json::TextForm::Pretty));
    // The memory of forgotten calls never refuses a change: it gives way first.
    if (length > kSnapshotGateLimit && shed_forgotten_calls(state, length - kSnapshotGateLimit) > 0)
        length = VANTORIL_TRY(json::try_measure_text(state, json::TextForm::Pretty));
    return admit_snapshot_length(state, length);
}

// The direct save, done on the calling thread. The text is written once and its size gated, which
// spares a separate measuring pass. Returns the number of bytes stored.
Result<std::uint64_t> write_manager_state_file(const fs::path& path, const ManagerSnapshot& state,
                                               const PersistenceServices& services) {
    VANTORIL_TRY(validate_manager_snapshot(state, *services.neighbours));
    const std::string bytes = VANTORIL_TRY(json::try_write_to_text(state, json::TextForm::Pretty));
    VANTORIL_TRY(admit_snapshot_length(state, bytes.size()));
    return store_state_text(path, bytes, state.plans, services);
}

Result<ManagerSnapshot> load_manager_state(const fs::path& path, const PersistenceServices& services) {
    struct stat st {};
    // Turns away an oversized file before it is opened. A failed stat is no error here, since
    // opening the file below tells a missing one from an unreadable one.
    if (::stat(path.c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_size) > kSnapshotFileLimit)
        return fail(std::string(kSnapshotTooLarge));

    ManagerSnapshot state;
    auto fd = platform::open_regular_file(path);
    if (!fd) {
        // Only a missing file leads to the default state. Any other error is returned, so an
        // unreadable state is not mistaken for a first start.
        if (fd.code() != FailureCode::not_found) return fd.failure();
        state = default_manager_state();
    } else {
        // The limit is applied again while reading, because the file can grow after the stat.
        const auto read = VANTORIL_TRY(platform::read_up_to(*fd, kSnapshotFileLimit));
        if (read.over_limit) return fail(std::string(kSnapshotTooLarge));
        state = VANTORIL_TRY(read_manager_snapshot(read.bytes));
    }
    // The plans come from the index and replace whatever the state held until now, so they must be
    // in place before the checks below.
    state.plans = VANTORIL_TRY(services.plans->load_plans_index(path.parent_path() / "plans-index.json"));
    evict_delivery_payloads(state);
    state = VANTORIL_TRY(check_loaded_manager_state(std::move(state), *services.neighbours));
    return recover_manager_state_after_restart(std::move(state));
}

// ---- the commit queue and the writer thread

// One queued save: the state's text (validated, written and gated on the window
// thread by enqueue), or the refusal its writing or its gate gave, which the
// writer reports as the commit's result. The queue carries text, not a copy of
// the state: a copy of a full state costs as much as writing it, and the writer
// then neither copies nor validates nor writes it again.
struct QueuedCommit {
    std::uint64_t sequence = 0;
    std::string text;
    PlanIndex plans;
    // When set, text and plans stay empty and the writer touches no file.
    std::optional<std::string> refusal;
};

struct CommitChannels {
    base::Channel<ManagerCommitResult> results;
    // Members are destroyed in reverse order, so the worker is gone before the results channel it
    // points to.
    std::optional<base::Worker<QueuedCommit>> commits;  // after results: it writes them
};

ManagerPersistence::ManagerPersistence(fs::path path, PersistenceServices services)
    : path_(std::move(path)), services_(std::move(services)), channels_(std::make_shared<CommitChannels>()) {}

ManagerPersistence::~ManagerPersistence() { close_and_join(); }

// Starts the writer thread. Until then commits is empty, and enqueue reports a closed channel.
Result<void> ManagerPersistence::start() {
    try {
        channels_->commits.emplace(
            kCommitQueuePlaces,
            [results = &channels_->results, path = path_, services = services_](QueuedCommit& commit) {
                // A refusal travels through the same queue as a save, so it is reported in its
                // turn and drain can count it like any other result.
                if (commit.refusal) {
                    results->offer({commit.sequence, std::move(*commit.refusal)});
                    return true;
                }
                auto written = store_state_text(path, commit.text, commit.plans, services);
                // A number is the bytes stored, a string is the error. A failed write still
                // returns true below, like a successful one.
                results->offer({commit.sequence, written ? std::variant<std::uint64_t, std::string>(written.value())
                                                         : std::variant<std::uint64_t, std::string>(written.error())});
                return true;
            });
    } catch (const std::system_error& e) {
        return fail(std::string("Manager persistence could not start: ") + e.what());
    }
    return {};
}

void ManagerPersistence::close_and_join() {
    // Lets an explicit close be followed by the destructor without stopping the worker twice.
    if (joined_) return;
    joined_ = true;
    // The commits already queued are written first.
    if (channels_->commits) channels_->commits->stop();
}

// An invalid state fails here at once and uses no sequence number. A state that cannot be written
// as text or is over the gate still gets a number, and its refusal arrives later through drain.
Result<std::uint64_t> ManagerPersistence::enqueue(const ManagerSnapshot& state) {
    VANTORIL_TRY(validate_manager_snapshot(state, *services_.neighbours));
    // in_flight_ counts commits whose results have not been drained, including those already
    // written, so a caller that never drains is refused after kCommitQueuePlaces commits.
    if (in_flight_ >= kCommitQueuePlaces) return fail(std::string(kQueueFull));
    // The writer thread gets the text, never the state: it neither copies nor reads it.
    QueuedCommit commit;
    if (auto text = json::try_write_to_text(state, json::TextForm::Pretty); !text) {
        commit.refusal = text.error();
    } else if (auto gated = admit_snapshot_length(state, text->size()); !gated) {
        commit.refusal = gated.error();
    } else {
        commit.text = std::move(*text);
        commit.plans = state.plans;
    }
    const std::uint64_t sequence = next_sequence_;
    // Advanced before the offer, so a commit that the channel rejects leaves a gap in the numbers.
    next_sequence_ = saturating_next(next_sequence_);
    commit.sequence = sequence;
    const base::Offered offered =
        channels_->commits ? channels_->commits->offer(std::move(commit)) : base::Offered::Closed;
    if (offered == base::Offered::Closed) return fail("Manager snapshot not queued: sending on a closed channel");
    if (offered == base::Offered::Full) return fail("Manager snapshot not queued: sending on a full channel");
    // Counted only once the channel has accepted the commit, because a rejected one never yields a
    // result to subtract.
    ++in_flight_;
    return sequence;
}

std::vector<ManagerCommitResult> ManagerPersistence::drain() {
    std::vector<ManagerCommitResult> out = channels_->results.drain();
    // Each result frees one place: with 3 in flight and 2 drained, 1 remains. The min keeps the
    // unsigned count from wrapping below zero.
    in_flight_ -= std::min<std::uint64_t>(in_flight_, out.size());
    return out;
}

Result<std::unique_ptr<ManagerPersistence>> start_manager_persistence(const fs::path& path,
                                                                      PersistenceServices services) {
    auto persistence = std::make_unique<ManagerPersistence>(path, std::move(services));
    // On failure the object is destroyed here; its commits are still empty, so the destructor has
    // no worker to stop.
    VANTORIL_TRY(persistence->start());
    return persistence;
}

}  // namespace vantoril::manager
