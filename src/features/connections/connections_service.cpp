/*
 * Drives a DesktopOwner once per frame and carries tool calls through it. A submitted call is
 * remembered by its job number, frame_step turns the matching outcome into an answer, and
 * take_finished_tool_calls hands the answers over.
 */
#include "features/connections/connections_service.h"

#include "applications/sidecar_wire.h"

namespace vantoril::connections {

// The owner must not be null, as the methods use it without a check.
ConnectionsService::ConnectionsService(std::unique_ptr<DesktopOwner> owner) : owner_(std::move(owner)) {}

// Returns true while background work or an awaited status poll remains.
bool ConnectionsService::frame_step(const ConnectionsFrame& frame) {
    owner_->sync_application_workspaces(frame.workspace_ids);
    owner_->reconcile_agent_presence(frame.agents);
    owner_->poll_application_connections();
    for (auto& [job, result] : owner_->drain_owner_outcomes(kDrainLimit)) {
        if (host_.take_outcome(job, result)) continue;
        // Erasing the job lets it be answered once; an outcome that belongs to neither side is
        // dropped.
        if (!tool_jobs_.erase(job)) continue;
        core::ApplicationToolAnswer answer{job, json::Value(), {}};
        if (result) {
            answer.answer = std::move(*result);
        } else {
            // An effect that may have happened is not reported as one that failed.
            const applications::ApplicationFailure& failure = result.failure();
            answer.answer = fail(failure.outcome == applications::OutcomeClass::Uncertain ? FailureCode::uncertain
                                                                                          : FailureCode::none,
                                 failure.message);
            // Keeps refused, failed and cancelled calls apart, since they share FailureCode::none.
            answer.failure_class = std::string(applications::outcome_class_name(failure.outcome).as_string());
        }
        finished_.push_back(std::move(answer));
    }
    return owner_->background_work_count() > 0 || owner_->awaits_status_poll();
}

bool ConnectionsService::has_live_work() const {
    // During shutdown, live connections and pending work no longer count.
    if (owner_->shutting_down()) return owner_->background_work_count() > 0;
    return owner_->pending_work_count() > 0 || owner_->has_live_connection();
}

Result<std::uint64_t> ConnectionsService::submit_tool_call(core::ApplicationToolRequest request) {
    auto job = owner_->submit_application_tool_call(request.workspace_id, request.agent_id,
                                                    std::move(request.display_name), request.tool,
                                                    std::move(request.call_id), std::move(request.arguments));
    if (!job) return fail(job.failure().message);
    // Must be recorded before the next frame_step, which would otherwise drop the outcome. A
    // refused call returns above and gets no later answer.
    tool_jobs_.insert(*job);
    return *job;
}

std::vector<core::ApplicationToolAnswer> ConnectionsService::take_finished_tool_calls() {
    return std::exchange(finished_, {});
}

}  // namespace vantoril::connections
