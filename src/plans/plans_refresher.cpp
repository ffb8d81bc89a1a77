/*
 * Lists a folder's plans on a worker and publishes the result as a shared snapshot for the views.
 * Each call of the refresher first takes in finished replies, then decides whether to send another
 * request, so a listing shows up on a later call than the one that asked for it. The worker's
 * callback owns the listing pass and its cache, and only the reply channel is shared between the
 * two sides. Lookups and link rows work from a published snapshot and do not read the folder
 * themselves.
 */
#include "plans/plans_refresher.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace vantoril::plans {

PlanListingReply PlanListingPass::answer(const PlanListingRequest& request) {
    // Must be worked out before directory_ takes the new folder, because it asks whether the
    // previous pass was for the same one.
    const bool reuse = request.directory == directory_ && !request.refresh && !directory_.empty();
    if (request.directory != directory_) {
        cache_.clear();
        directory_ = request.directory;
    }
    PlanListingReply reply{request.directory, {}, {}, false};
    const std::filesystem::path folder(request.directory);
    auto names = store_.list_names(folder);
    if (!names) {
        // When the folder cannot be listed, the last good summaries go out together with the error
        // and the cache is kept. After a change of folder the cache is already empty, so no plans
        // of the old folder are sent.
        reply.plans = cache_;
        reply.error = names.error();
        return reply;
    }
    reply.truncated = names->truncated;
    auto keep_error = [&](const std::string& text) {
        if (reply.error.empty()) reply.error = text;
    };
    for (const std::string& name : names->entries) {
        if (reuse) {
            auto cached = std::find_if(cache_.begin(), cache_.end(), [&](const PlanSummary& s) { return s.name == name; });
            if (cached != cache_.end() && cached->revision) {
                auto stamp = store_.stat(folder, name);
                // Size and modification time stand in for the content: if both match, the file is
                // not read again. A failed or empty stat falls through to a full read.
                if (stamp && *stamp && (*stamp)->size == cached->size && (*stamp)->modified == cached->modified) {
                    reply.plans.push_back(*cached);
                    continue;
                }
            }
        }
        auto summary = store_.summary(folder, name);
        // One unreadable plan does not end the pass: it is left out and only the first error is
        // kept. An empty summary is skipped without an error.
        if (!summary) keep_error(summary.error());
        else if (*summary) reply.plans.push_back(std::move(**summary));
    }
    // Plans that failed are not cached, so the next pass reads them again.
    cache_ = reply.plans;
    return reply;
}

// Returns nullopt both when the plan is not in the snapshot and when its summary has no revision.
std::optional<std::string> snapshot_plan_revision(const PlansSnapshot& snapshot, std::string_view name) {
    if (snapshot.name_index.empty()) return std::nullopt;
    auto at = snapshot.name_index.find(std::string(name));
    if (at == snapshot.name_index.end() || at->second >= snapshot.plans.size()) return std::nullopt;
    return snapshot.plans[at->second].revision;
}

PlansRefresher::~PlansRefresher() { stop_worker(); }

void PlansRefresher::stop_worker() {
    if (!worker_) return;
    // The channel is closed before the worker is destroyed, so that a late offer reports Closed
    // and the callback returns false. The callback holds its own reference to the channel.
    replies_->close();
    worker_.reset();
    replies_.reset();
}

void PlansRefresher::refresh_plans_snapshot(std::string_view directory, std::chrono::steady_clock::time_point now) {
    if (!worker_) {
        replies_ = std::make_shared<base::Channel<PlanListingReply>>();
        worker_.emplace(1, [replies = replies_, pass = PlanListingPass(store_)](PlanListingRequest& request) mutable {
            return replies->offer(pass.answer(request)) != base::Offered::Closed;
        });
    }

    // Only the newest reply for the folder of the previous call is kept; a change of folder in
    // this call is handled further down.
    std::optional<PlanListingReply> kept;
    for (PlanListingReply& reply : replies_->drain()) {
        request_outstanding = false;
        if (reply.directory == directory_) kept = std::move(reply);
    }
    if (kept) {
        const PlansSnapshot& old = *snapshot;
        if (kept->directory != old.directory || kept->plans != old.plans || kept->truncated != old.truncated ||
            kept->error != old.error) {
            // A changed listing gets a new object, so holders of the old snapshot are not
            // disturbed. An equal listing keeps the same pointer and generation. The first reply
            // for a newly selected folder, even an empty one, differs from the blank snapshot in
            // its directory and takes generation 0 to 1.
            auto next = std::make_shared<PlansSnapshot>();
            next->directory = kept->directory;
            next->plans = std::move(kept->plans);
            next->error = std::move(kept->error);
            next->truncated = kept->truncated;
            for (std::size_t i = 0; i < next->plans.size(); ++i) next->name_index[next->plans[i].name] = i;
            // Stays at the maximum instead of wrapping to 0.
            next->generation =
                old.generation == std::numeric_limits<std::uint64_t>::max() ? old.generation : old.generation + 1;
            snapshot = std::move(next);
        }
        loading = false;
    }

    if (directory != directory_) {
        directory_ = std::string(directory);
        // The old folder's plans disappear at once, and clearing last_request lets the new
        // folder's request go out in this same call.
        snapshot = std::make_shared<PlansSnapshot>();
        loading = true;
        request_outstanding = false;
        last_request.reset();
    } else if ((last_request && std::chrono::duration_cast<std::chrono::seconds>(now - *last_request).count() < 1) ||
               request_outstanding) {
        // The age is cut to whole seconds: 999 ms counts as 0 and waits, 1000 ms counts as 1 and
        // goes on. A pending force_refresh survives this return.
        return;
    }

    const bool refresh = std::exchange(force_refresh, false);
    switch (worker_->offer({directory_, refresh})) {
    case base::Offered::Sent: request_outstanding = true; break;
    // The request was not taken, so the refresh flag consumed above is put back for the next try.
    case base::Offered::Full: force_refresh = force_refresh || refresh; break;
    // The next call starts a new worker with an empty cache, which reads every summary, so the
    // refresh flag need not be restored.
    case base::Offered::Closed: stop_worker(); break;
    }
    // Set for refused requests too, so a retry also waits a second.
    last_request = now;
}

}  // namespace vantoril::plans

namespace vantoril::plans {

// Rows keep the order of the task's links. A plan without a known revision still gets a row,
// classified with an empty revision.
std::vector<LinkedPlanRow> linked_plan_rows(const manager::ManagedTask& task, const PlansSnapshot& snapshot,
                                            const manager::PlanIndex& index) {
    std::vector<LinkedPlanRow> rows;
    for (const manager::PlanLink& link : task.plan_links) {
        const std::optional<std::string> current = snapshot_plan_revision(snapshot, link.name);
        std::optional<std::string_view> revision;
        // A view into current, which therefore has to live until the classification returns.
        if (current) revision = *current;
        rows.push_back({link, classify_plan_link(index, task.workspace_id, link, revision)});
    }
    return rows;
}

}  // namespace vantoril::plans
