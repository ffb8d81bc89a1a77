// The key table of every manager record read from a parsed object: its keys in
// field order, and whether a key outside the table is refused or skipped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/record.h"
#include "manager/manager_admin.h"
#include "manager/manager_records.h"
#include "manager/plan_records.h"
#include "manager/request_records.h"
#include "support/json_text.h"

namespace vantoril::manager {
namespace {

struct KeyTable {
    const char* record;
    const json::RecordDesc& desc;
    std::vector<std::string_view> keys;
    bool skipped;  // a key outside the table is skipped, else refused
};

template <class T>
const json::RecordDesc& desc() {
    return json_record(static_cast<T*>(nullptr));
}

TEST(KeyTables, ManagerRecords) {
    const std::vector<KeyTable> tables = {
        {"AgentControlRequest", desc<AgentControlRequest>(), {"operation", "agent", "reason"}, false},
        {"AgentRecord", desc<AgentRecord>(),
         {"id", "workspace_id", "group_id", "display_name", "provider", "generation", "active", "busy", "session_id",
          "status"},
         true},
        {"AgentStatus", desc<AgentStatus>(),
         {"phase", "quality", "current_work", "interrupted_work", "queued_count", "next_work", "dispatch_paused",
          "last_seen_at_ms", "changed_at_ms", "status_revision", "reason", "native_tools"},
         true},
        {"AgentWorkRef", desc<AgentWorkRef>(),
         {"kind", "task_id", "attempt", "delivery_id", "provider_turn_id", "label", "started_at_ms", "progress"}, true},
        {"AuditRecord", desc<AuditRecord>(), {"sequence", "actor", "action", "detail"}, false},
        {"CancellationRecord", desc<CancellationRecord>(),
         {"actor", "reason", "recorded_at", "prior_state", "delivery_id", "completed_at"}, false},
        {"LaunchWorker", desc<CommandEffect::LaunchWorker>(), {"template_id", "group_id", "display_name", "task_id"},
         true},
        {"NeedsAttention", desc<CommandEffect::NeedsAttention>(), {"manager_id", "message"}, true},
        {"CommandOutcome", desc<CommandOutcome>(),
         {"manager_id", "decision_id", "command_id", "canonical_payload", "success", "message"}, false},
        {"CompletionInvalidation", desc<CompletionInvalidation>(), {"reason", "recorded_at"}, false},
        {"Delivery", desc<Delivery>(),
         {"id", "workspace_id", "target_agent_id", "process_generation", "session_id", "request_id",
          "provider_turn_id", "task_id", "task_attempt", "kind", "state", "payload", "last_error", "retry_of",
          "sender_agent_id", "correlation_id", "correlation_hop", "reply_to_delivery_id", "context_included_at_ms",
          "unsent_retries", "retry_after"},
         false},
        {"EvidenceReference", desc<EvidenceReference>(), {"label", "reference", "verified"}, false},
        {"GroupRecord", desc<GroupRecord>(), {"id", "workspace_id", "display_name"}, true},
        {"HandoffReceipt", desc<HandoffReceipt>(), {"task_id", "revision", "rule", "state", "detail", "successor"},
         true},
        {"LaunchIntent", desc<LaunchIntent>(),
         {"initial_prompt", "id", "effect", "state", "error", "agent_id", "assignment_complete", "room_manager",
          "requested_by", "expected_manager_revision", "reasoning_effort"},
         true},
        {"ManagerPolicy", desc<ManagerPolicy>(),
         {"instructions", "mode", "objective_task_id", "allowed_templates", "max_active_workers",
          "max_turns_per_run", "max_turns_per_minute", "retry_attempts", "daily_turn_allowance", "schedule_minutes",
          "require_review", "max_peer_hops"},
         false},
        {"ManagerRecord", desc<ManagerRecord>(),
         {"agent_id", "scope", "role_revision", "state", "wake_on_report", "policy", "turns_this_run", "minute_bucket",
          "turns_this_minute", "utc_day", "turns_today", "active_decision_id", "repair_used", "no_progress_count",
          "run_task_ids"},
         false},
        {"PendingManagerEvent", desc<PendingManagerEvent>(),
         {"id", "manager_id", "summary", "acknowledged", "trigger_kind", "subject_id", "subject_revision",
          "occurrence_count", "first_triggered_at_ms", "last_triggered_at_ms", "wake_blocked_reason", "delivery_id",
          "control_delivery_id"},
         false},
        {"PlanCompletion", desc<PlanCompletion>(),
         {"actor", "completed_at", "content_revision", "note", "waivers", "invalidated"}, false},
        {"PlanFieldReference", desc<PlanFieldReference>(),
         {"name", "revision", "source_task_revision", "total_bytes", "excerpt"}, false},
        {"PlanLink", desc<PlanLink>(),
         {"name", "role", "requirement", "pinned_content_revision", "pinned_metadata_revision", "linked_at"}, false},
        {"PlanMetadata", desc<PlanMetadata>(),
         {"workspace_id", "name", "status", "metadata_revision", "completion", "owner_group_id", "reopen_history",
          "last_seen_title", "last_seen_content_revision", "orphaned"},
         false},
        {"PlanReopenRecord", desc<PlanReopenRecord>(), {"actor", "reopened_at", "reason", "prior_content_revision"},
         false},
        {"PlanWaiver", desc<PlanWaiver>(), {"task_id", "role", "reason", "actor", "recorded_at"}, false},
        {"Request", desc<RoomManagerRequest>(), {"operation", "room", "expected_revision", "agent", "policy"}, false},
        {"ReviewRecord", desc<ReviewRecord>(), {"reviewer_id", "accepted", "rationale", "task_revision"}, false},
        {"TaskAmendmentRecord", desc<TaskAmendmentRecord>(),
         {"actor", "reason", "recorded_at", "prior_revision", "new_revision", "description_changed",
          "acceptance_criteria_changed", "prior_description_digest", "new_description_digest",
          "prior_acceptance_criteria_digest", "new_acceptance_criteria_digest"},
         false},
        {"TaskResult", desc<TaskResult>(), {"summary", "evidence", "claims_verified", "provenance"}, false},
        {"TaskStep", desc<TaskStep>(), {"label", "state", "changed_at_ms"}, false},
        {"TaskStepJournal", desc<TaskStepJournal>(),
         {"task_id", "attempt", "reported_by", "declared_task_revision", "steps", "claims_verified"}, false},
        {"ToolReceipt", desc<ToolReceipt>(),
         {"namespace", "call_id", "actor_id", "canonical_digest", "class", "body", "total_bytes", "digest"}, true},
    };
    for (const KeyTable& t : tables) {
        SCOPED_TRACE(t.record);
        std::vector<std::string_view> keys;
        for (const json::FieldDesc& f : t.desc.fields) keys.push_back(f.key);
        EXPECT_EQ(keys, t.keys);
        EXPECT_EQ(t.desc.open, t.skipped);
    }
}

TEST(KeyTables, RefusalReportsTheFirstKeyInOrder) {
    auto r = json::read_from_value<Delivery>(test::parse_json(R"({"zeta":1,"alpha":2,"id":1})"));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind("unknown field `alpha`, expected one of `id`, ", 0), 0u);
}

}  // namespace
}  // namespace vantoril::manager
