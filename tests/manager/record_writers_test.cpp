// Manager records written as JSON values (every key, null for an absent value,
// sorted keys), the unit and tagged enums read back, and the collaboration
// request's field names.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "json/record.h"
#include "json/writer.h"
#include "manager/manager_audit.h"
#include "manager/manager_records.h"
#include "manager/request_records.h"
#include "storage/profile_identity.h"
#include "storage/settings_json.h"
#include "support/json_text.h"

namespace vantoril::manager {
namespace {

using test::parse_json;

// Gives the compact text of a value. The tests use it where spelling matters, such as key order,
// escapes and the digits of a number, and compare values directly where only the content counts.
// An object's keys come out sorted here, whatever order the record declares them in.
std::string rendered(const json::Value& v) { return json::write_compact(v); }

// Only the id, the workspace and the title are set, so this is mostly about how defaults are
// written: an absent single value keeps its key with null, and an empty list is an empty array.
TEST(RecordWriters, TaskRecords) {
    ManagedTask t;
    t.id = 42;
    t.workspace_id = 1;
    t.title = "T";
    const json::Value v = json::write_to_value(t);
    // The lookup is tested before it is followed, so a key that was left out fails the expectation
    // under its own name. A dropped key and a null one are different results, and only null
    // passes.
    for (const char* key : {"result", "last_review", "cancellation", "description_ref", "acceptance_criteria_ref",
                            "assignee_id", "reviewer_id", "parent_task_id"})
        EXPECT_TRUE(v.find(key) && v.find(key)->is_null()) << key;
    // These four are lists and not optional values, so with nothing in them they are written as []
    // and not as null.
    for (const char* key : {"plan_links", "dependencies", "prior_cancellations", "amendment_history"})
        EXPECT_EQ(*v.find(key), json::Value(json::Array{})) << key;
    const std::string text = rendered(v);
    // A search with rfind from position 0 can match only there, so this asks whether the text
    // begins with the key. `acceptance_criteria` sorts ahead of `acceptance_criteria_ref` because
    // it is a prefix of it.
    EXPECT_EQ(text.rfind("{\"acceptance_criteria\":", 0), 0u);
    // The closing brace in the pattern proves that `workspace_id` is the last key, as sorted order
    // demands.
    EXPECT_NE(text.find("\"workspace_id\":1}"), std::string::npos);
    // The count catches a key that was added or lost without being named above. The names of all
    // 21 stand in the table test further down.
    EXPECT_EQ(v.as_object().size(), 21u);

    // A revision made of digits, here 123, must still be written as a string. As a number it would
    // change its type for the reader.
    const json::Value ref = json::write_to_value(PlanFieldReference{"p", "123", 1, 2, "e"});
    EXPECT_TRUE(ref.find("revision")->is_string());
    // A step can be done without a known time of change; the time is then null and the key stays.
    EXPECT_TRUE(json::write_to_value(TaskStep{"a", TaskStepState::Done, std::nullopt}).find("changed_at_ms")->is_null());
}

// The summary has a writer function of its own, and its keys are not all member names:
// `last_changed_at_ms` = 9 appears as `last_change_at_ms`, and `timed` = 1 as `reported_changes`.
// The counts are written as they stand: with total 3 and done 1, the other counts stay 0, and the
// two remaining steps are not added to any of them.
TEST(RecordWriters, StepSummaryProgress) {
    TaskStepSummary s;
    s.attempt = 2;
    s.total = 3;
    s.done = 1;
    s.timed = 1;
    s.last_changed_at_ms = 9;
    // Comparing with a parsed value makes key order and spacing in the literal irrelevant, so its
    // keys need not be sorted.
    EXPECT_EQ(write_task_step_summary_to_value(s),
              parse_json(R"({"attempt":2,"done":1,"total":3,"in_progress":0,"failed":0,"skipped":0,
                             "claims_verified":false,"first_change_at_ms":null,"last_change_at_ms":9,
                             "reported_changes":1})"));
}

// The larger records are checked by their number of keys, the others by a single telling value. A
// count alone would not notice a renamed key; the table test below does.
TEST(RecordWriters, ManagerAndDeliveryRecords) {
    Delivery d;
    d.id = 1;
    const json::Value dv = json::write_to_value(d);
    for (const char* key : {"session_id", "request_id", "provider_turn_id", "last_error", "correlation_id",
                            "context_included_at_ms"})
        EXPECT_TRUE(dv.find(key)->is_null()) << key;
    // Unlike the values above, `retry_after` is a plain number even in a fresh delivery.
    EXPECT_TRUE(dv.find("retry_after")->is_number());
    EXPECT_EQ(dv.as_object().size(), 21u);

    ManagerRecord m;
    // The day number is signed, and a negative one must survive the writing. Taken as unsigned, -3
    // would turn into a huge value.
    m.utc_day = -3;
    // GroupScope takes the workspace first and the group second, so {4, 9} is written as
    // workspace_id 4 and group_id 9. The tag `scope` is sorted in among the fields and therefore
    // stands between them, not at the front.
    m.scope.value = GroupScope{4, 9};
    const json::Value mv = json::write_to_value(m);
    EXPECT_EQ(*mv.find("utc_day"), json::Value(-3));
    // The scope counts as one key because it is a nested object. Were its fields merged into the
    // record, the count of 15 would not hold.
    EXPECT_EQ(mv.as_object().size(), 15u);
    EXPECT_EQ(rendered(*mv.find("scope")), R"({"group_id":9,"scope":"group","workspace_id":4})");
    EXPECT_EQ(json::write_to_value(ManagerPolicy{}).as_object().size(), 12u);
    EXPECT_EQ(json::write_to_value(LaunchIntent{}).as_object().size(), 11u);

    // A pending event has two written forms, both checked on this one event. The value form sorts
    // its keys, from `acknowledged` to `wake_blocked_reason`; the text form keeps the declared
    // order, from `id` to `control_delivery_id`. The two texts cannot replace each other where
    // bytes are compared.
    PendingManagerEvent e{7, 9, "s"};
    const json::Value ev = json::write_to_value(e);
    EXPECT_TRUE(ev.find("trigger_kind")->is_null());
    EXPECT_EQ(ev.as_object().size(), 13u);
    const std::string object_text = rendered(ev);
    EXPECT_EQ(object_text.rfind("{\"acknowledged\":", 0), 0u);
    EXPECT_NE(object_text.find("\"wake_blocked_reason\":null}"), std::string::npos);
    const std::string text = write_pending_manager_event_text(e).value();
    EXPECT_EQ(text.rfind("{\"id\":7,", 0), 0u);
    EXPECT_NE(text.find("\"trigger_kind\":null"), std::string::npos);
    EXPECT_NE(text.find("\"control_delivery_id\":null}"), std::string::npos);

    // This state is spelt with a capital, unlike the delivery and step states. UnitEnums below
    // shows that reading it is just as strict.
    EXPECT_EQ(*json::write_to_value(HandoffReceipt{1, 1}).find("state"), json::Value("Waiting"));
    AgentRecord claude;
    claude.provider = ProviderCli::ClaudeCode;
    // The provider's written name is not simply its enumerator in lower case, so it cannot be
    // derived from the enumerator.
    EXPECT_EQ(*json::write_to_value(claude).find("provider"), json::Value("claude"));
}

// The keys of a written object, in the object's (sorted) order.
std::vector<std::string> keys_of(const json::Value& v) {
    std::vector<std::string> keys;
    // The order is taken over from the object and not sorted again, so a caller that compares with
    // a sorted list also checks the object's own order.
    for (const auto& [key, value] : v.as_object()) keys.push_back(key);
    return keys;
}

// Each row pairs a default record with the complete set of keys it must write. Since nothing is
// set in the records, a key that appeared only together with a value would be missing and fail its
// row. A new written field in one of these records needs its key added here as well.
TEST(RecordWriters, EveryRecordWritesEachKeyOfItsForm) {
    struct Row {
        const char* record;
        // The record is converted while the table is built, so the loop below handles plain values
        // and needs to know nothing of the record types.
        json::Value written;
        std::vector<std::string> keys;  // in declaration order
    };
    const std::vector<Row> rows = {
        {"ManagedTask", json::write_to_value(ManagedTask{}),
         {"id", "workspace_id", "group_id", "title", "description", "acceptance_criteria", "description_ref",
          "acceptance_criteria_ref", "plan_links", "state", "assignee_id", "reviewer_id", "parent_task_id",
          "dependencies", "attempt", "revision", "result", "last_review", "cancellation", "prior_cancellations",
          "amendment_history"}},
        {"TaskResult", json::write_to_value(TaskResult{}), {"summary", "evidence", "claims_verified", "provenance"}},
        {"EvidenceReference", json::write_to_value(EvidenceReference{}), {"label", "reference", "verified"}},
        {"ReviewRecord", json::write_to_value(ReviewRecord{}),
         {"reviewer_id", "accepted", "rationale", "task_revision"}},
        {"CancellationRecord", json::write_to_value(CancellationRecord{}),
         {"actor", "reason", "recorded_at", "prior_state", "delivery_id", "completed_at"}},
        {"TaskAmendmentRecord", json::write_to_value(TaskAmendmentRecord{}),
         {"actor", "reason", "recorded_at", "prior_revision", "new_revision", "description_changed",
          "acceptance_criteria_changed", "prior_description_digest", "new_description_digest",
          "prior_acceptance_criteria_digest", "new_acceptance_criteria_digest"}},
        {"PlanFieldReference", json::write_to_value(PlanFieldReference{}),
         {"name", "revision", "source_task_revision", "total_bytes", "excerpt"}},
        {"TaskStepJournal", json::write_to_value(TaskStepJournal{}),
         {"task_id", "attempt", "reported_by", "declared_task_revision", "steps", "claims_verified"}},
        {"TaskStep", json::write_to_value(TaskStep{}), {"label", "state", "changed_at_ms"}},
        {"TaskStepSummary", write_task_step_summary_to_value(TaskStepSummary{}),
         {"attempt", "done", "total", "in_progress", "failed", "skipped", "claims_verified", "first_change_at_ms",
          "last_change_at_ms", "reported_changes"}},
        {"AgentRecord", json::write_to_value(AgentRecord{}),
         {"id", "workspace_id", "group_id", "display_name", "provider", "generation", "active", "busy", "session_id",
          "status"}},
        {"GroupRecord", json::write_to_value(GroupRecord{}), {"id", "workspace_id", "display_name"}},
        {"WorkerTemplate", json::write_to_value(WorkerTemplate{}),
         {"id", "workspace_id", "group_id", "name", "provider", "model", "allow_edits"}},
        {"AuditRecord", json::write_to_value(AuditRecord{}), {"sequence", "actor", "action", "detail"}},
        {"ManagerRecord", json::write_to_value(ManagerRecord{}),
         {"agent_id", "scope", "role_revision", "state", "wake_on_report", "policy", "turns_this_run", "minute_bucket",
          "turns_this_minute", "utc_day", "turns_today", "active_decision_id", "repair_used", "no_progress_count",
          "run_task_ids"}},
        {"ManagerPolicy", json::write_to_value(ManagerPolicy{}),
         {"instructions", "mode", "objective_task_id", "allowed_templates", "max_active_workers", "max_turns_per_run",
          "max_turns_per_minute", "retry_attempts", "daily_turn_allowance", "schedule_minutes", "require_review",
          "max_peer_hops"}},
        {"LaunchIntent", json::write_to_value(LaunchIntent{}),
         {"initial_prompt", "id", "effect", "state", "error", "agent_id", "assignment_complete", "room_manager",
          "requested_by", "expected_manager_revision", "reasoning_effort"}},
        {"CommandOutcome", json::write_to_value(CommandOutcome{}),
         {"manager_id", "decision_id", "command_id", "canonical_payload", "success", "message"}},
        {"Delivery", json::write_to_value(Delivery{}),
         {"id", "workspace_id", "target_agent_id", "process_generation", "session_id", "request_id",
          "provider_turn_id", "task_id", "task_attempt", "kind", "state", "payload", "last_error", "retry_of",
          "sender_agent_id", "correlation_id", "correlation_hop", "reply_to_delivery_id", "context_included_at_ms",
          "unsent_retries", "retry_after"}},
        {"PendingManagerEvent", json::write_to_value(PendingManagerEvent{}),
         {"id", "manager_id", "summary", "acknowledged", "trigger_kind", "subject_id", "subject_revision",
          "occurrence_count", "first_triggered_at_ms", "last_triggered_at_ms", "wake_blocked_reason", "delivery_id",
          "control_delivery_id"}},
        {"HandoffReceipt", json::write_to_value(HandoffReceipt{}),
         {"task_id", "revision", "rule", "state", "detail", "successor"}},
        {"ToolReceipt", json::write_to_value(ToolReceipt{}),
         {"namespace", "call_id", "actor_id", "canonical_digest", "class", "body", "total_bytes", "digest"}},
        {"ReceiptTombstone", json::write_to_value(ReceiptTombstone{}),
         {"namespace", "call_id", "actor_id", "canonical_digest", "class", "digest"}},
        {"ReceiptNamespace", json::write_to_value(ReceiptNamespace{}),
         {"namespace", "actor_id", "retired", "provider_session_digest"}},
        {"PayloadDiagnostic", json::write_to_value(PayloadDiagnostic{}),
         {"gate", "limit", "actual", "dominant_field", "dominant_bytes", "request_id", "digest"}},
    };
    for (const Row& row : rows) {
        // The trace adds the record's name to a failure, which would otherwise show two key lists
        // without saying whose they are.
        SCOPED_TRACE(row.record);
        // The keys can be listed only for an object, so this comes first. A failure ends the whole
        // test, and the rows after it are then not checked.
        ASSERT_TRUE(row.written.is_object());
        // The row is const, so a copy is sorted. A name comes ahead of a longer one that begins
        // with it, as `description` does before `description_ref`.
        std::vector<std::string> sorted = row.keys;
        std::sort(sorted.begin(), sorted.end());
        // Comparing whole lists catches a missing key, an extra key and a misspelt one in a single
        // step.
        EXPECT_EQ(keys_of(row.written), sorted);
    }
}

TEST(RecordWriters, NumbersStayExactAndIntegerKeysSortAsText) {
    ManagerRecord m;
    m.utc_day = -1;
    // The largest unsigned 64-bit value shows whether a number passes through a double on its way.
    // A double cannot hold 18446744073709551615 and would give 18446744073709551616.
    m.minute_bucket = UINT64_MAX;
    const json::Value mv = json::write_to_value(m);
    EXPECT_EQ(*mv.find("utc_day"), json::Value(std::int64_t{-1}));
    EXPECT_EQ(*mv.find("minute_bucket"), json::Value(std::uint64_t{18446744073709551615u}));
    // The comma after the digits makes sure that the number ends there and has no fraction or
    // exponent.
    EXPECT_NE(rendered(mv).find("\"minute_bucket\":18446744073709551615,"), std::string::npos);
    // The pattern spans the last two keys of the object, so it fixes their order as well as the
    // sign.
    EXPECT_NE(rendered(mv).find("\"utc_day\":-1,\"wake_on_report\":false}"), std::string::npos);
    EXPECT_EQ(*mv.find("run_task_ids"), json::Value(json::Array{}));
    // A second write of the same record must give an equal value, so writing may not use up or
    // change what it reads.
    EXPECT_EQ(json::write_to_value(m), mv);

    // Four 32-bit floats per room, widened to 64 bits; a non-finite one is null.
    storage::Workspace w;
    // NaN and the infinities have no number form in JSON. The array still keeps its four places,
    // so the 2.0 stays at index 3 and does not move up.
    w.room_frames[9] = {0.1f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 2.0f};
    w.room_frames[10] = {1.0f, 2.0f, 3.0f, -std::numeric_limits<float>::infinity()};
    // The object written for w is a temporary that ends with this statement, so the frames are
    // copied into a value of their own.
    const json::Value frames = *json::write_to_value(w).find("room_frames");
    // Map keys become strings and sort as such: 10 comes before 9 because the character 1 is less
    // than the character 9. Whoever wants numeric order must sort again.
    EXPECT_EQ(keys_of(frames), (std::vector<std::string>{"10", "9"}));
    // The expected number is the float 0.1f widened to a double, about 0.10000000149, and not the
    // double 0.1. With a plain 0.1 here the comparison would fail.
    EXPECT_EQ(*frames.find("9"), json::Value(json::Array{json::Value(static_cast<double>(0.1f)), json::Value(),
                                                         json::Value(), json::Value(2.0)}));
    EXPECT_TRUE(frames.find("10")->as_array()[3].is_null());

    // The graph's maps are keyed by agent id, a type of its own, which must give the same kind of
    // text keys as a plain integer does.
    storage::Graph g;
    g.positions[storage::AgentId{9}] = storage::Placement{{}, 1, 2};
    g.positions[storage::AgentId{10}] = storage::Placement{{}, 65535, 0};
    g.specialties[storage::AgentId{10}] = {Specialty::Writer};
    const json::Value gv = json::write_to_value(g);
    EXPECT_EQ(keys_of(*gv.find("positions")), (std::vector<std::string>{"10", "9"}));
    // 65535 was given as the second member of the placement for agent 10 and is found under `x`.
    EXPECT_EQ(*gv.find("positions")->find("10")->find("x"), json::Value(std::uint64_t{65535}));
    EXPECT_EQ(rendered(*gv.find("specialties")), R"({"10":["writer"]})");
    EXPECT_EQ(json::write_to_value(g), gv);
}

// One task is filled with nested records, and each must be written in its own form inside the
// parent: lists as arrays, records as objects with their own sorted keys, and the revision as
// text.
TEST(RecordWriters, NestedValuesTakeTheirOwnForms) {
    ManagedTask t;
    // The last member, the provenance, is left at its default and still appears in the text, as an
    // object holding only its `kind`.
    t.result = TaskResult{"done", {EvidenceReference{"log", "ci/1", true}}, true, {}};
    t.last_review = ReviewRecord{4, true, "fine", 2};
    t.description_ref = PlanFieldReference{"p", "0042", 1, 9, "ex"};
    t.prior_cancellations.push_back(CancellationRecord{});
    t.amendment_history.push_back(TaskAmendmentRecord{});
    t.dependencies = {9, 3};
    t.plan_links.push_back(PlanLink{"spec"});
    const json::Value v = json::write_to_value(t);
    EXPECT_EQ(rendered(*v.find("result")),
              R"({"claims_verified":true,"evidence":[{"label":"log","reference":"ci/1","verified":true}],)"
              R"("provenance":{"kind":"legacy_unknown"},"summary":"done"})");
    EXPECT_EQ(rendered(*v.find("last_review")), R"({"accepted":true,"rationale":"fine","reviewer_id":4,"task_revision":2})");
    // As a number this revision would become 42 and lose its leading zeros.
    EXPECT_EQ(*v.find("description_ref")->find("revision"), json::Value("0042"));
    // Sorting applies to object keys alone; the list keeps the order 9, 3 in which the ids were
    // given.
    EXPECT_EQ(rendered(*v.find("dependencies")), "[9,3]");
    EXPECT_EQ(v.find("prior_cancellations")->as_array().size(), 1u);
    EXPECT_EQ(keys_of(v.find("amendment_history")->as_array()[0]).size(), 11u);
    // Only the link's name was given, and the other five keys are written all the same.
    EXPECT_EQ(keys_of(v.find("plan_links")->as_array()[0]),
              (std::vector<std::string>{"linked_at", "name", "pinned_content_revision", "pinned_metadata_revision",
                                        "requirement", "role"}));

    HandoffReceipt h{1, 2};
    h.rule = LinkRule{};
    const json::Value hv = json::write_to_value(h);
    // A rule that is set is written as a whole object, while the successor, left unset in the same
    // receipt, is null.
    EXPECT_EQ(keys_of(*hv.find("rule")), (std::vector<std::string>{"link", "max_attempts", "text", "trigger"}));
    EXPECT_TRUE(hv.find("successor")->is_null());
}

TEST(RecordWriters, PendingEventTextKeepsDeclarationOrder) {
    // The values differ so that each can be followed through the text: 3 and 4 are the subject and
    // its revision, 2 the count, 10 and 11 the first and last times, 12 and 13 the two delivery
    // ids.
    const PendingManagerEvent full{7, 9, "s \"q\"", true, ManagerTriggerKind::WorkerReport, 3, 4, 2, 10, 11,
                                   "blocked", 12, 13};
    // The whole text is compared byte for byte, which fixes key order, spacing and escaping. The
    // quotes around q in the summary must come out escaped.
    EXPECT_EQ(write_pending_manager_event_text(full).value(),
              R"({"id":7,"manager_id":9,"summary":"s \"q\"","acknowledged":true,"trigger_kind":"worker_report",)"
              R"("subject_id":3,"subject_revision":4,"occurrence_count":2,"first_triggered_at_ms":10,)"
              R"("last_triggered_at_ms":11,"wake_blocked_reason":"blocked","delivery_id":12,"control_delivery_id":13})");
    // Defaults fall into two kinds: ids, count, summary and flag have plain values (0, empty text,
    // false), and values that may be absent are null.
    EXPECT_EQ(write_pending_manager_event_text(PendingManagerEvent{}).value(),
              R"({"id":0,"manager_id":0,"summary":"","acknowledged":false,"trigger_kind":null,"subject_id":null,)"
              R"("subject_revision":null,"occurrence_count":0,"first_triggered_at_ms":null,"last_triggered_at_ms":null,)"
              R"("wake_blocked_reason":null,"delivery_id":null,"control_delivery_id":null})");
}

// Writes the enumerators numbered 0 to count - 1 and reads each one back. This relies on numbering
// from 0 without gaps, and the count must match the number of enumerators: one that is too small
// leaves the last ones unchecked, with no failure to show it.
template <class E>
void round_trips(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const E value = static_cast<E>(i);
        auto back = json::read_from_value<E>(json::write_to_value(value));
        // A failure here leaves only round_trips and not the calling test, so the other enums are
        // still tried.
        ASSERT_TRUE(back.ok()) << back.error();
        EXPECT_EQ(back.value(), value);
    }
}

TEST(RecordWriters, UnitEnums) {
    // Two of these counts can be compared with the refusals below: HandoffState and
    // ManagerTriggerKind have 4 each, and each message lists four names.
    round_trips<DeliveryState>(9);
    round_trips<DeliveryKind>(5);
    round_trips<ManagedTaskState>(11);
    round_trips<TaskStepState>(5);
    round_trips<ManagerTriggerKind>(4);
    round_trips<HandoffState>(4);
    round_trips<ManagerMode>(3);
    round_trips<ManagerRunState>(3);
    round_trips<ReceiptClass>(3);
    round_trips<TaskField>(2);
    EXPECT_EQ(json::write_to_value(DeliveryState::Cancelling), json::Value("cancelling"));
    EXPECT_EQ(json::read_from_value<DeliveryState>(json::Value("uncertain")).value(), DeliveryState::Uncertain);
    // Names match by exact case, so `waiting` is not taken for `Waiting`.
    EXPECT_EQ(json::read_from_value<HandoffState>(json::Value("waiting")).error(),
              "unknown variant `waiting`, expected one of `Waiting`, `Delivered`, `Escalated`, `Cancelled`");
    EXPECT_EQ(json::read_from_value<ManagerTriggerKind>(json::Value("worker_reported")).error(),
              "unknown variant `worker_reported`, expected one of `message_received`, `worker_report`, "
              "`task_state_changed`, `delivery_failed`");
    // A variant without data may also come as an object whose single key is the name and whose
    // value is null.
    EXPECT_EQ(json::read_from_value<TaskStepState>(parse_json(R"({"done":null})")).value(), TaskStepState::Done);
    // This reader does not take an enumerator's number: 2 lies within the five step states and is
    // still refused.
    EXPECT_EQ(json::read_from_value<TaskStepState>(json::Value(2)).error(),
              "invalid type: integer `2`, expected string or map");
}

TEST(RecordWriters, TaggedEnums) {
    auto scope = json::read_from_value<ManagerScope>(parse_json(R"({"group_id":9,"scope":"group","workspace_id":4})"));
    ASSERT_TRUE(scope.ok());
    // The values inside the two wrappers are compared. In the input the tag stands between the
    // fields, so it need not come first.
    EXPECT_EQ(scope->value, (ManagerScope{GroupScope{4, 9}}.value));
    struct Row {
        const char* input;
        std::string result;
    };
    // A scope carries its tag beside its own fields. In array form the first element is the tag,
    // and lengths in refusals leave it out: ["group",4] has length 1 where 2 are needed, while
    // ["workspace",4] is complete with one field.
    for (const Row& row : std::vector<Row>{
             {R"({"workspace_id":4})", "missing field `scope`"},
             {R"({"scope":"room"})", "unknown variant `room`, expected `workspace` or `group`"},
             {R"({"scope":1})", "invalid type: integer `1`, expected variant identifier"},
             {R"(["workspace",4])", "ok"},
             {R"(["group",4])", "invalid length 1, expected struct variant ManagerScope::Group with 2 elements"},
             {"null", "invalid type: null, expected internally tagged enum ManagerScope"},
         }) {
        SCOPED_TRACE(row.input);
        auto r = json::read_from_value<ManagerScope>(parse_json(row.input));
        EXPECT_EQ(r ? "ok" : r.error(), row.result);
    }
    // Strictness depends on the kind and on the form. `legacy_unknown` has no fields and ignores
    // an extra key in an object, yet refuses an extra element in an array. `assignee_submitted`
    // refuses the `delivery_id` that `session_harvested` requires.
    for (const Row& row : std::vector<Row>{
             {R"({"kind":"legacy_unknown","anything":1})", "ok"},
             {R"({"kind":"assignee_submitted","agent_id":3,"attempt":1,"delivery_id":9})",
              "unknown field `delivery_id`, expected `agent_id` or `attempt`"},
             {R"({"kind":"session_harvested","agent_id":3,"attempt":1})", "missing field `delivery_id`"},
             {R"(["session_harvested",3,1,9])", "ok"},
             {R"(["legacy_unknown",1])", "invalid length 1, expected 0 elements in sequence"},
         }) {
        SCOPED_TRACE(row.input);
        auto r = json::read_from_value<TaskResultProvenance>(parse_json(row.input));
        EXPECT_EQ(r ? "ok" : r.error(), row.result);
    }
    // An effect is an object whose one key names the variant and whose value is its data. So a
    // bare name is not enough for Dispatch, two keys are refused, and the name must match in case.
    // LaunchWorker does not take its fields as a list.
    for (const Row& row : std::vector<Row>{
             {R"("Dispatch")", "invalid type: unit variant, expected newtype variant"},
             {R"({"Dispatch":12})", "ok"},
             {R"({"dispatch":12})", "unknown variant `dispatch`, expected one of `Dispatch`, `LaunchWorker`, `NeedsAttention`"},
             {R"({"LaunchWorker":[1,2,3,null]})", "invalid type: sequence, expected struct variant"},
             {R"({"Dispatch":1,"LaunchWorker":{}})", "invalid value: map, expected map with a single key"},
             {"4", "invalid type: integer `4`, expected string or map"},
         }) {
        SCOPED_TRACE(row.input);
        auto r = json::read_from_value<CommandEffect>(parse_json(row.input));
        EXPECT_EQ(r ? "ok" : r.error(), row.result);
    }
    EXPECT_EQ(rendered(json::write_to_value(CommandEffect{NeedsAttentionEffect{std::nullopt, "m"}})),
              R"({"NeedsAttention":{"manager_id":null,"message":"m"}})");
    EXPECT_EQ(rendered(json::write_to_value(TaskResultProvenance{})), R"({"kind":"legacy_unknown"})");
}

TEST(RecordWriters, CollaborationRequestFieldNames) {
    // The end of the refusal for remove_link. Unlike the list for add_link, it has no `label`.
    const std::string remove_fields =
        "expected one of `from_agent`, `to_agent`, `kind`, `from_role`, `to_role`, `expected_revision`";
    struct Row {
        const char* input;
        std::string result;
    };
    // Each operation accepts only its own fields. An unknown one is reported even when needed ones
    // are missing too: the first row gives none of them and is still refused for `label`. The last
    // row shows that remove_link does without both roles.
    for (const Row& row : std::vector<Row>{
             {R"({"operation":"remove_link","label":"l"})", "unknown field `label`, " + remove_fields},
             {R"({"operation":"add_link","Kind":"handoff"})",
              "unknown field `Kind`, expected one of `from_agent`, `to_agent`, `kind`, `from_role`, `to_role`, "
              "`label`, `expected_revision`"},
             {R"({"operation":"set_roles","kind":"handoff"})",
              "unknown field `kind`, expected one of `agent`, `roles`, `expected_revision`"},
             {R"({"operation":"remove_link","from_agent":"a","to_agent":"b","kind":"handoff","expected_revision":"r"})",
              "ok"},
         }) {
        SCOPED_TRACE(row.input);
        auto r = read_collaboration_request_from_value(parse_json(row.input));
        EXPECT_EQ(r ? "ok" : r.error(), row.result);
    }
}

TEST(RecordWriters, ListsSetsAndPlainValues) {
    std::vector<ManagedTask> tasks(2);
    tasks[0].id = 5;
    tasks[1].id = 3;
    const json::Value list = json::write_to_value(tasks);
    ASSERT_EQ(list.as_array().size(), 2u);
    // The ids 5 and 3 stay in list order; records in a list are not sorted by id.
    EXPECT_EQ(*list.as_array()[0].find("id"), json::Value(5));
    EXPECT_EQ(*list.as_array()[1].find("id"), json::Value(3));
    EXPECT_EQ(json::write_to_value(std::vector<AuditRecord>{}), json::Value(json::Array{}));
    // The set drops the second planner and has an order of its own, which is neither the given one
    // nor alphabetical, since planner comes before advisor.
    EXPECT_EQ(rendered(json::write_to_value(storage::SpecialtySet{Specialty::Advisor, Specialty::Planner,
                                                                  Specialty::Planner})),
              R"(["planner","advisor"])");
    EXPECT_EQ(json::write_to_value(PlanStatus::Complete), json::Value("complete"));
    EXPECT_EQ(json::write_to_value(PlanStatus::Active), json::Value("active"));
    EXPECT_EQ(rendered(json::write_to_value(std::map<std::string, std::string>{{"b", "2"}, {"a", "1"}})),
              R"({"a":"1","b":"2"})");
    // Bytes are written as a list of numbers and not as text; 0 and 255 are the two ends of their
    // range.
    EXPECT_EQ(rendered(json::write_to_value(std::vector<std::uint8_t>{0, 255})), "[0,255]");
}

TEST(RecordWriters, PlainValueFormsAndFailingElements) {
    // An absent map value keeps its key with null, as an absent field of a record does.
    EXPECT_EQ(rendered(json::write_to_value(std::map<std::string, std::optional<std::string>>{{"b", "x"}, {"a", {}}})),
              R"({"a":null,"b":"x"})");
    EXPECT_EQ(rendered(json::write_to_value(std::vector<std::uint8_t>{0x01, 0xFF})), "[1,255]");
    // The parts of a pair have no names, so it is written as an array in order.
    EXPECT_EQ(rendered(json::write_to_value(std::pair<std::uint16_t, std::uint16_t>{24, 80})), "[24,80]");
    EXPECT_EQ(rendered(json::write_to_value(std::array<std::uint8_t, 4>{1, 2, 3, 255})), "[1,2,3,255]");
    // A list of pairs stays a list of two-element arrays and does not become an object, unlike the
    // map of strings in the test above.
    EXPECT_EQ(rendered(json::write_to_value(std::vector<std::pair<std::string, std::string>>{{"k", "v"}})),
              R"([["k","v"]])");
    EXPECT_EQ(rendered(json::write_to_value(std::vector<std::string>{})), "[]");
    EXPECT_EQ(rendered(json::write_to_value(storage::SpecialtySet{Specialty::Reviewer, Specialty::Planner})),
              R"(["planner","reviewer"])");

    // One element that cannot be written fails the whole list with its own text.
    const std::vector<storage::Identity> identities = {{1, "a", "/home/a"}, {1, "b", "/home/\xFF"}, {1, "c", "/c"}};
    // The byte 0xFF cannot occur in UTF-8, so the second root has no JSON text. This form of the
    // writer hands the failure back as a result, and the first identity does not come back as a
    // partial list.
    auto written = json::try_write_to_value(identities);
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(), "path contains invalid UTF-8 characters");
    auto fine = json::try_write_to_value(std::vector<storage::Identity>{{1, "a", "/home/a"}});
    ASSERT_TRUE(fine.ok()) << fine.error();
    // Given as version, id and root, the members come out sorted as id, root, version.
    EXPECT_EQ(rendered(*fine), R"([{"id":"a","root":"/home/a","version":1}])");
}

}  // namespace
}  // namespace vantoril::manager
