// The key table of every manager record read from a parsed object: its keys in
// field order, and whether a key outside the table is refused or skipped.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "json/record.h"
#include "manager/manager_admin.h"
#include "manager/manager_records.h"
#include "manager/plan_records.h"
#include "manager/request_records.h"
#include "manager/tool_request_records.h"
#include "support/json_text.h"
#include "support/key_table.h"

namespace vantoril::manager {
namespace {

using test::desc;
using test::KeyTable;

// Compares each description with a hand-written table. The keys are compared as ordered lists, so
// a key that is added, dropped, renamed or moved fails here, even when the set of names stays the
// same.
TEST(KeyTables, ManagerRecords) {
    // Each row gives the label shown on failure, the description, the expected keys, and whether
    // an unknown key is skipped (true) or refused (false). An AgentRecord with an extra key is
    // thus still read, while one extra key fails a whole Delivery.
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
        {"ManagedTask", desc<ManagedTask>(),
         {"id", "workspace_id", "group_id", "title", "description", "acceptance_criteria", "description_ref",
          "acceptance_criteria_ref", "plan_links", "state", "assignee_id", "reviewer_id", "parent_task_id",
          "dependencies", "attempt", "revision", "result", "last_review", "cancellation", "prior_cancellations",
          "amendment_history"},
         false},
        {"WorkerTemplate", desc<WorkerTemplate>(),
         {"id", "workspace_id", "group_id", "name", "provider", "model", "allow_edits"}, false},
        {"AssigneeSubmitted", desc<AssigneeSubmitted>(), {"agent_id", "attempt"}, false},
        {"SessionHarvested", desc<SessionHarvested>(), {"agent_id", "attempt", "delivery_id"}, false},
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
        {"WorkProgress", desc<WorkProgress>(), {"knowledge", "last_reported_step", "reported_at_ms", "detail"}, true},
        // An alternative key is written after its main key: "group/room".
        {"Launch", desc<LaunchRequest>(),
         {"provider", "name", "group/room", "model", "count", "task/prompt", "room_manager",
          "expected_manager_revision", "reasoning_effort"},
         false},
        {"Message", desc<MessageRequest>(), {"agent", "text", "correlation_id", "reply_to_delivery_id"}, false},
        {"MoveAgent", desc<MoveAgentRequest>(), {"agent", "from_room", "room", "reason"}, false},
    };
    // A deque leaves its existing elements in place when push_back adds another, so views of
    // earlier strings stay valid. A growing vector would move the strings, and a short text such
    // as "group/room" can lie inside the string object itself, which would leave its view
    // dangling.
    std::deque<std::string> joined;  // keeps the "main/alternative" texts alive
    for (const KeyTable& t : tables) {
        SCOPED_TRACE(t.record);
        std::vector<std::string_view> keys;
        for (const json::FieldDesc& f : t.desc.fields) {
            if (f.alt_key.empty()) {
                keys.push_back(f.key);
                continue;
            }
            // Both spellings make one entry, so a field with an alternative counts once. In
            // LaunchRequest the keys group and room give "group/room", and task and prompt give
            // "task/prompt", which leaves nine entries for nine fields.
            joined.push_back(std::string(f.key) + "/" + std::string(f.alt_key));
            keys.push_back(joined.back());
        }
        EXPECT_EQ(keys, t.keys);
        EXPECT_EQ(t.desc.open, t.skipped);
    }
}

// The facts expected of one record type, next to the description and the reader that must agree
// with them. Since desc is a reference, the description has to outlive the row, and a row can be
// copied but not assigned.
struct ReaderFacts {
    const char* record;
    const json::RecordDesc& desc;
    // In field order, because the first entry is also the key that the reader must name when it is
    // given an empty object.
    std::vector<std::string_view> required;
    std::string array_text;  // empty: every field has a default
    std::function<Result<void>(json::Value)> read;
};

template <class T>
std::function<Result<void>(json::Value)> reader() {
    // The value is moved into the typed read. On success the record itself is dropped, because the
    // callers look only at whether the read worked and, if not, at the error text handed back.
    return [](json::Value v) -> Result<void> {
        VANTORIL_TRY(json::read_from_value<T>(std::move(v)));
        return {};
    };
}

// One type name gives both the description and the reader, so the two cannot differ. The
// preprocessor does not treat braces as grouping, so {"kind", "label"} arrives as two arguments,
// which __VA_ARGS__ joins again along with the array text. Together they fill required and
// array_text, which must therefore stay between desc and read in the struct.
#define FACTS(T, Name, ...) ReaderFacts{Name, desc<T>(), __VA_ARGS__, reader<T>()}

// Feeds each reader an empty object, an empty array and a boolean. The outcomes show which keys
// are required, how the error texts are built and which name they use for the type.
TEST(KeyTables, RequiredKeysAndArrayTexts) {
    // The number in an array text counts the whole key table: AgentWorkRef requires two keys but
    // has eight, so its text says "with 8 elements". A new optional key changes this text while
    // the required list stays the same. The names are those used in error texts, so
    // RoomManagerRequest appears as "Request".
    const std::vector<ReaderFacts> rows = {
        FACTS(AgentWorkRef, "AgentWorkRef", {"kind", "label"}, "struct AgentWorkRef with 8 elements"),
        FACTS(RoomManagerRequest, "Request", {"operation", "room", "expected_revision"}, "struct Request with 5 elements"),
        FACTS(PendingManagerEvent, "PendingManagerEvent", {"id", "manager_id", "summary", "acknowledged"},
              "struct PendingManagerEvent with 13 elements"),
        FACTS(TaskStepJournal, "TaskStepJournal", {"task_id", "attempt", "reported_by", "declared_task_revision", "steps"},
              "struct TaskStepJournal with 6 elements"),
        FACTS(TaskResult, "TaskResult", {"summary", "evidence", "claims_verified"}, "struct TaskResult with 4 elements"),
        FACTS(WorkerTemplate, "WorkerTemplate",
              {"id", "workspace_id", "group_id", "name", "provider", "model", "allow_edits"},
              "struct WorkerTemplate with 7 elements"),
        FACTS(ToolReceipt, "ToolReceipt",
              {"namespace", "call_id", "actor_id", "canonical_digest", "class", "total_bytes", "digest"},
              "struct ToolReceipt with 8 elements"),
        FACTS(GroupRecord, "GroupRecord", {"id", "workspace_id", "display_name"}, "struct GroupRecord with 3 elements"),
        FACTS(PlanCompletion, "PlanCompletion", {"actor", "completed_at", "content_revision", "note"},
              "struct PlanCompletion with 6 elements"),
        FACTS(ReviewRecord, "ReviewRecord", {"reviewer_id", "accepted", "rationale", "task_revision"},
              "struct ReviewRecord with 4 elements"),
        FACTS(PlanLink, "PlanLink",
              {"name", "role", "requirement", "pinned_content_revision", "pinned_metadata_revision", "linked_at"},
              "struct PlanLink with 6 elements"),
        FACTS(Delivery, "Delivery",
              {"id", "workspace_id", "target_agent_id", "process_generation", "task_attempt", "kind", "state", "payload"},
              "struct Delivery with 21 elements"),
        FACTS(EvidenceReference, "EvidenceReference", {"label", "reference", "verified"},
              "struct EvidenceReference with 3 elements"),
        FACTS(AgentStatus, "AgentStatus", {}, ""),
        FACTS(CompletionInvalidation, "CompletionInvalidation", {"reason", "recorded_at"},
              "struct CompletionInvalidation with 2 elements"),
        FACTS(TaskAmendmentRecord, "TaskAmendmentRecord",
              {"actor", "reason", "recorded_at", "prior_revision", "new_revision", "description_changed",
               "acceptance_criteria_changed", "prior_description_digest", "new_description_digest",
               "prior_acceptance_criteria_digest", "new_acceptance_criteria_digest"},
              "struct TaskAmendmentRecord with 11 elements"),
        FACTS(PlanMetadata, "PlanMetadata", {"workspace_id", "name", "status", "metadata_revision"},
              "struct PlanMetadata with 10 elements"),
        FACTS(AgentRecord, "AgentRecord",
              {"id", "workspace_id", "group_id", "display_name", "provider", "generation", "active", "busy"},
              "struct AgentRecord with 10 elements"),
        FACTS(AuditRecord, "AuditRecord", {"sequence", "actor", "action", "detail"}, "struct AuditRecord with 4 elements"),
        FACTS(AgentControlRequest, "AgentControlRequest", {"operation", "agent", "reason"},
              "struct AgentControlRequest with 3 elements"),
        FACTS(PlanFieldReference, "PlanFieldReference", {"name", "revision", "total_bytes", "excerpt"},
              "struct PlanFieldReference with 5 elements"),
        FACTS(ManagerPolicy, "ManagerPolicy",
              {"instructions", "mode", "allowed_templates", "max_active_workers", "max_turns_per_run",
               "max_turns_per_minute", "retry_attempts", "daily_turn_allowance", "require_review"},
              "struct ManagerPolicy with 12 elements"),
        FACTS(LaunchIntent, "LaunchIntent", {"id", "effect", "state"}, "struct LaunchIntent with 11 elements"),
        FACTS(PlanReopenRecord, "PlanReopenRecord", {"actor", "reopened_at", "reason", "prior_content_revision"},
              "struct PlanReopenRecord with 4 elements"),
        FACTS(ManagedTask, "ManagedTask",
              {"id", "workspace_id", "group_id", "title", "description", "acceptance_criteria", "state", "dependencies",
               "attempt", "revision"},
              "struct ManagedTask with 21 elements"),
        FACTS(TaskStep, "TaskStep", {"label", "state"}, "struct TaskStep with 3 elements"),
        FACTS(ManagerRecord, "ManagerRecord",
              {"agent_id", "scope", "role_revision", "state", "policy", "turns_this_run", "minute_bucket",
               "turns_this_minute", "utc_day", "turns_today", "repair_used", "no_progress_count"},
              "struct ManagerRecord with 15 elements"),
        FACTS(WorkProgress, "WorkProgress", {"knowledge", "detail"}, "struct WorkProgress with 4 elements"),
        FACTS(PlanWaiver, "PlanWaiver", {"task_id", "role", "reason", "actor", "recorded_at"},
              "struct PlanWaiver with 5 elements"),
        FACTS(CommandOutcome, "CommandOutcome",
              {"manager_id", "decision_id", "command_id", "canonical_payload", "success", "message"},
              "struct CommandOutcome with 6 elements"),
        FACTS(CancellationRecord, "CancellationRecord", {"actor", "reason", "recorded_at", "prior_state"},
              "struct CancellationRecord with 6 elements"),
        FACTS(HandoffReceipt, "HandoffReceipt", {"task_id", "revision", "state", "detail"},
              "struct HandoffReceipt with 6 elements"),
    };
    for (const ReaderFacts& row : rows) {
        SCOPED_TRACE(row.record);
        // The first missing key of an empty object is the first required one.
        auto empty = row.read(json::Value(json::Object{}));
        // AgentStatus is the row with no required key, so for it the empty object is a valid
        // record.
        if (row.required.empty()) {
            EXPECT_TRUE(empty.ok()) << empty.error();
        } else {
            // An ASSERT leaves the whole test, not just this row, so the rows after a failing one
            // are not checked. It is used where the next line reads error(), which has meaning
            // only after a failed read.
            ASSERT_FALSE(empty.ok());
            // For LaunchIntent the text must name id: initial_prompt comes earlier in the field
            // order but is not required, so its absence passes without an error.
            EXPECT_EQ(empty.error(), "missing field `" + std::string(row.required[0]) + "`");
        }
        // The required keys are exactly those of the facts.
        std::vector<std::string_view> required;
        // Reads the required keys from the description, which covers those after the first, where
        // the empty object gives no answer. For WorkProgress the four fields shrink to knowledge
        // and detail, in that order.
        for (const json::FieldDesc& f : row.desc.fields)
            if (f.presence == json::Presence::Required) required.push_back(f.key);
        EXPECT_EQ(required, row.required);
        // An array is not refused as the wrong type outright: AgentStatus, where every field has a
        // default, accepts even an empty one.
        auto array = row.read(json::Value(json::Array{}));
        if (row.array_text.empty()) {
            EXPECT_TRUE(array.ok()) << array.error();
        } else {
            ASSERT_FALSE(array.ok());
            // Only the end of the message is fixed here; the wording in front of it is left open.
            // For GroupRecord the end is ", expected struct GroupRecord with 3 elements".
            const std::string suffix = ", expected " + row.array_text;
            EXPECT_TRUE(array.error().ends_with(suffix)) << array.error();
        }
        // A boolean has neither of the two accepted shapes, so it must fail for every row,
        // including AgentStatus, which reads both the empty object and the empty array.
        auto other = row.read(json::Value(true));
        ASSERT_FALSE(other.ok());
        EXPECT_EQ(other.error(), "invalid type: boolean `true`, expected struct " + std::string(row.record));
    }
}

// Lists the names of an enum in the order of its description. The null pointer carries only the
// type E, by which the matching json_enum overload is chosen. The result holds views, so the text
// behind the names has to outlive it.
template <class E>
std::vector<std::string_view> variant_names() {
    std::vector<std::string_view> names;
    for (const json::VariantDesc& v : json_enum(static_cast<E*>(nullptr)).variants) names.push_back(v.name);
    return names;
}

// Pins both the spelling and the position of each enum name. Swapping two names, or putting a new
// one in the middle, fails even if each spelling is still right.
TEST(KeyTables, UnitEnumNamesInPositionOrder) {
    const std::vector<std::pair<std::vector<std::string_view>, std::vector<std::string_view>>> rows = {
        {variant_names<DeliveryKind>(), {"user_instruction", "assignment", "message", "control", "review"}},
        {variant_names<DeliveryState>(),
         {"queued", "dispatching", "sent", "accepted", "finished", "failed", "cancelled", "uncertain", "cancelling"}},
        {variant_names<ManagedTaskState>(),
         {"todo", "queued", "running", "awaiting_review", "changes_requested", "done", "blocked", "failed",
          "cancelled", "cancelling", "uncertain"}},
        {variant_names<ManagerTriggerKind>(),
         {"message_received", "worker_report", "task_state_changed", "delivery_failed"}},
        {variant_names<TaskStepState>(), {"not_started", "in_progress", "done", "failed", "skipped"}},
        {variant_names<TaskLifecycleAction>(), {"reopen"}},
        {variant_names<PlanLinkAction>(), {"add", "remove", "set_requirement"}},
        {variant_names<PlanStatusAction>(), {"complete", "reopen", "set_owner"}},
        {variant_names<AgentPhase>(), {"starting", "ready", "queued", "busy", "paused", "stopped", "session_lost"}},
        {variant_names<AgentWorkKind>(),
         {"task_attempt", "message", "manager_control_turn", "user_turn", "provider_operation", "unknown_legacy_turn"}},
        {variant_names<PlanLinkRole>(), {"implementation_spec", "deliverable", "evidence"}},
        {variant_names<PlanLinkRequirement>(), {"required", "supporting"}},
    };
    // The pairs have no label, so a failure prints the index: 0 stands for DeliveryKind, 4 for
    // TaskStepState and 11 for PlanLinkRequirement. EXPECT lets the remaining pairs run after a
    // mismatch.
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].first, rows[i].second) << i;
}

TEST(KeyTables, NamesMatchOnlyWhenIdentical) {
    // The 21 Delivery keys in field order, as the refusal lists them. A new Delivery field has to
    // be added here as well as in the key table.
    const std::string deliveries =
        "expected one of `id`, `workspace_id`, `target_agent_id`, `process_generation`, `session_id`, `request_id`, "
        "`provider_turn_id`, `task_id`, `task_attempt`, `kind`, `state`, `payload`, `last_error`, `retry_of`, "
        "`sender_agent_id`, `correlation_id`, `correlation_hop`, `reply_to_delivery_id`, `context_included_at_ms`, "
        "`unsent_retries`, `retry_after`";
    const json::RecordDesc& delivery = desc<Delivery>();
    // position counts from 0 in field order, and -1 means that no field has this key.
    struct Case {
        std::string_view key;
        int position;
    };
    // The misses sit close to real keys: "Id" differs in case, "context_included" is the start of
    // a key and " id" has a leading space, so a lookup that folds case, matches prefixes or trims
    // would be caught. The last of the 21 keys, retry_after, has position 20.
    for (const Case& c : {Case{"id", 0}, Case{"Id", -1}, Case{"context_included", -1},
                          Case{"context_included_at_ms", 18}, Case{"retry_after", 20}, Case{" id", -1}, Case{"", -1}}) {
        SCOPED_TRACE(std::string(c.key));
        EXPECT_EQ(json::match_field(delivery, c.key), c.position);
    }
    // The object also lacks the required keys of a Delivery, yet the unknown key is what gets
    // reported. Id is not taken for id, and the missing id is not mentioned.
    auto upper = json::read_from_value<Delivery>(test::parse_json(R"({"Id":1})"));
    ASSERT_FALSE(upper.ok());
    EXPECT_EQ(upper.error(), "unknown field `Id`, " + deliveries);
    auto prefix = json::read_from_value<Delivery>(test::parse_json(R"({"context_included":1})"));
    ASSERT_FALSE(prefix.ok());
    EXPECT_EQ(prefix.error(), "unknown field `context_included`, " + deliveries);
    // A tolerant record drops the value of a key it does not know.
    auto agent = json::read_from_value<AgentRecord>(test::parse_json(
        R"({"id":1,"workspace_id":1,"group_id":1,"display_name":"a","provider":"codex","generation":0,)"
        R"("active":true,"busy":false,"priority":{"x":[1]}})"));
    // The eight required keys are present and the optional session_id and status are left out, so
    // only the unknown priority could fail the read. Its value is an object with an array inside,
    // so a skipped value may be nested.
    ASSERT_TRUE(agent.ok()) << agent.error();
    EXPECT_EQ(agent->display_name, "a");
    // The lookup gives -1 for a tolerant record too; whether the key is then skipped or refused is
    // not its decision.
    EXPECT_EQ(json::match_field(desc<AgentRecord>(), "priority"), -1);
}

// With two unknown keys, the error names the one that sorts first, not the one written first: zeta
// leads the text, but alpha is reported.
TEST(KeyTables, RefusalReportsTheFirstKeyInOrder) {
    auto r = json::read_from_value<Delivery>(test::parse_json(R"({"zeta":1,"alpha":2,"id":1})"));
    ASSERT_FALSE(r.ok());
    // rfind with position 0 can match only at the start, so comparing with 0 is a starts-with
    // test. The full key list is left to the test above.
    EXPECT_EQ(r.error().rfind("unknown field `alpha`, expected one of `id`, ", 0), 0u);
}

}  // namespace
}  // namespace vantoril::manager
