#pragma once
// The plans of the shown workspace for the task views, listed on a worker
// thread at most once a second and handed over as an immutable snapshot.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/channel.h"
#include "base/result.h"
#include "base/worker.h"
#include "manager/manager_records.h"
#include "plans/plan_files.h"
#include "plans/plan_lifecycle.h"

namespace vantoril::plans {

struct PlanListingRequest {
    std::string directory;
    bool refresh = false;
};
struct PlanListingReply {
    std::string directory;
    std::vector<PlanSummary> plans;
    std::string error;
    bool truncated = false;
    bool operator==(const PlanListingReply&) const = default;
};

// The plan store as the worker reaches it; tests count the reads.
struct PlanListingStore {
    std::function<Result<PlanListing<std::string>>(const std::filesystem::path&)> list_names = list_plan_names;
    std::function<Result<std::optional<PlanFileStamp>>(const std::filesystem::path&, std::string_view)> stat =
        read_plan_file_stamp;
    std::function<Result<std::optional<PlanSummary>>(const std::filesystem::path&, std::string_view)> summary =
        read_plan_summary;
};

// One pass of the worker: summaries of an unchanged file with a revision are
// taken from the previous reply of the same folder unless a refresh is asked.
class PlanListingPass {
public:
    explicit PlanListingPass(PlanListingStore store = {}) : store_(std::move(store)) {}
    PlanListingReply answer(const PlanListingRequest& request);

private:
    PlanListingStore store_;
    std::string directory_;
    std::vector<PlanSummary> cache_;
};

struct PlansSnapshot {
    std::string directory;
    std::vector<PlanSummary> plans;
    std::string error;
    std::map<std::string, std::size_t> name_index;
    std::uint64_t generation = 0;
    bool truncated = false;
};

std::optional<std::string> snapshot_plan_revision(const PlansSnapshot& snapshot, std::string_view name);

class PlansRefresher {
public:
    explicit PlansRefresher(PlanListingStore store = {}) : store_(std::move(store)) {}
    ~PlansRefresher();
    PlansRefresher(const PlansRefresher&) = delete;
    PlansRefresher& operator=(const PlansRefresher&) = delete;

    // Once a frame with the shown workspace's folder.
    void refresh_plans_snapshot(std::string_view directory, std::chrono::steady_clock::time_point now);

    std::shared_ptr<const PlansSnapshot> snapshot = std::make_shared<PlansSnapshot>();
    bool loading = false;
    bool force_refresh = false;
    bool request_outstanding = false;
    std::optional<std::chrono::steady_clock::time_point> last_request;

private:
    void stop_worker();

    PlanListingStore store_;
    std::shared_ptr<base::Channel<PlanListingReply>> replies_;
    std::optional<base::Worker<PlanListingRequest>> worker_;
    std::string directory_;
};

}  // namespace vantoril::plans

namespace vantoril::plans {

// One row per plan link of an inspected task, with the plan's drift from the
// pinned revision as the latest snapshot and the plans index tell it.
struct LinkedPlanRow {
    manager::PlanLink link;  // kept whole: the views hand it back to the host as the task's link
    PlanLinkState drift;
};
std::vector<LinkedPlanRow> linked_plan_rows(const manager::ManagedTask& task, const PlansSnapshot& snapshot,
                                            const manager::PlanIndex& index);

}  // namespace vantoril::plans
