// Record readers over parsed values: the texts agents and viewers receive.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/record.h"
#include "manager/manager_records.h"
#include "manager/plan_records.h"
#include "manager/request_records.h"
#include "manager/role_record_readers.h"
#include "manager/tool_request_records.h"
#include "manager/command_records.h"
#include "storage/workspace.h"
#include "support/json_text.h"

namespace vantoril::manager {
namespace {

using test::parse_json;

// One table row: the JSON text to parse and the outcome expected from reading it. The outcome is
// compared as text, so a change in a reader's wording, quoting or listed names shows up here as a
// failure.
struct Case {
    std::string input;
    std::string result;  // "ok" or the failure text (a prefix when it ends in "…")
};

// Runs a table through `read_from_buffered`, whose wording differs from the plain value reader for
// some inputs, such as arrays that are too long. The comparison is exact: the "…" prefix form is
// understood only by `expect_cases`, so a row ending in it would not match here.
template <class T>
void expect_buffered(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        // The input is attached to a failure inside this iteration, which is what identifies the
        // row, since the assertion itself sits on one shared line.
        SCOPED_TRACE(c.input);
        auto r = json::read_from_buffered<T>(parse_json(c.input));
        EXPECT_EQ(r ? "ok" : r.error(), c.result);
    }
}

// Runs a table through `read_from_value`. `T` can't be deduced from the arguments, so each call
// names the record type, and that choice alone selects the reader under test.
template <class T>
void expect_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        auto r = json::read_from_value<T>(parse_json(c.input));
        // Success and failure are folded into one string so that both branches below can compare
        // it and print it.
        const std::string got = r ? "ok" : r.error();
        // The character "…" takes three bytes in UTF-8, hence the 3 cut from the end. For "unknown
        // field `alpha`, expected one of …" the text must start with everything up to and
        // including the space after "of"; whatever follows is left open.
        if (c.result.ends_with("…")) EXPECT_TRUE(got.starts_with(c.result.substr(0, c.result.size() - 3))) << got;
        else EXPECT_EQ(got, c.result);
    }
}

// Arguments of the agent tools. Of the four `MessageRequest` positions, the last two may be left
// off an array. An empty object reports `agent`, not `text`, because the first missing field in
// declared order is named.
TEST(RecordEdges, ToolRequests) {
    expect_cases<MessageRequest>({
        {R"(["a","t"])", "ok"},
        {R"(["a"])", "invalid length 1, expected struct Message with 4 elements"},
        {R"({"agent":"a"})", "missing field `text`"},
        {R"({})", "missing field `agent`"},
    });
    // Eleven names are accepted for nine fields, so `room` together with `group` counts as one
    // field given twice. An absent `count` takes its default but a null one is refused. The
    // three-element array reports length 5 because the two positions after `group` are filled by
    // defaults before the walk stops at the sixth, which has none.
    expect_cases<LaunchRequest>({
        {R"(["codex","n","r"])", "invalid length 5, expected struct Launch with 9 elements"},
        {R"({"room":"r","prompt":"p"})", "ok"},
        {R"({"group":"r","room":"r","prompt":"p"})", "duplicate field `group`"},
        {R"({"room":"r","prompt":"p","count":null})", "invalid type: null, expected usize"},
        {R"("abc")", "invalid type: string \"abc\", expected struct Launch"},
        {R"({"room":"r","prompt":"p","agents":1})",
         "unknown field `agents`, expected one of `provider`, `name`, `group`, `room`, `model`, `count`, `prompt`, "
         "`task`, `room_manager`, `expected_manager_revision`, `reasoning_effort`"},
        {R"({})", "missing field `group`"},
    });
    // Nine values fill the array form completely. A tenth gets a different message from a short
    // array: "fewer elements in array" instead of the struct's name and size.
    expect_cases<LaunchRequest>({
        // The array form knows the nine main keys' positions only.
        {R"(["codex","n","r","m",1,"t",false,0,"high"])", "ok"},
        {R"(["codex","n","r","m",1,"t",false,0,"high","p"])", "invalid length 10, expected fewer elements in array"},
    });
    // `group` is no alternative name for `room` here, unlike in `LaunchRequest`, so it is rejected
    // as unknown even when all four real fields are present.
    expect_cases<MoveAgentRequest>({
        {R"({"agent":"a","room":"r","reason":"x"})", "missing field `from_room`"},
        {R"({"agent":"a","from_room":"f","room":"r","reason":"x","group":"g"})",
         "unknown field `group`, expected one of `agent`, `from_room`, `room`, `reason`"},
    });
}

// Stored manager records, and the enums and tagged commands inside them.
TEST(RecordEdges, ManagerRecords) {
    expect_cases<ManagedTask>({
        {"[]", "invalid length 0, expected struct ManagedTask with 21 elements"},
    });
    // A variant without content can be written as a bare string or as an object with one key
    // holding null. Names are matched with case, and an empty string is treated as just another
    // unknown name, shown as an empty pair of backticks.
    expect_cases<ManagerRunState>({
        {R"("running")", "ok"},
        {R"({"running":null})", "ok"},
        {R"({"running":0})", "invalid type: integer `0`, expected unit"},
        {R"("Running")", "unknown variant `Running`, expected one of `paused`, `running`, `needs_attention`"},
        {R"("")", "unknown variant ``, expected one of `paused`, `running`, `needs_attention`"},
    });
    // The wording depends on how many names there are: two are joined as "`a` or `b`", while
    // longer lists begin with "one of".
    expect_cases<ProgressKnowledge>({
        {R"("reported")", "unknown variant `reported`, expected `worker_reported` or `unknown`"},
    });
    expect_cases<DeliveryState>({
        {R"("x")",
         "unknown variant `x`, expected one of `queued`, `dispatching`, `sent`, `accepted`, `finished`, `failed`, "
         "`cancelled`, `uncertain`, `cancelling`"},
    });
    // The command is chosen by its `op` member before anything else is read. An empty array has no
    // first element to serve as the tag, so it fails like an empty object, while a tag of the
    // wrong type gets its own message about a variant identifier.
    expect_cases<ManagerCommand>({
        {R"({"op":"Create_Task"})",
         "unknown variant `Create_Task`, expected one of `create_task`, `assign_task`, `launch_worker`, "
         "`send_message`, `submit_result`, `review_result`, `request_help`, `cancel_task`, `amend_task`, "
         "`task_lifecycle`, `plan_link`, `plan_status`"},
        {"{}", "missing field `op`"},
        {"[]", "missing field `op`"},
        {R"({"op":5})", "invalid type: integer `5`, expected variant identifier"},
    });
    // A null tag is present but has the wrong type, so the failure is about its type and not
    // "missing field `scope`".
    expect_cases<ManagerScope>({
        {R"({"scope":null})", "invalid type: null, expected variant identifier"},
        {R"({"scope":"x"})", "unknown variant `x`, expected `workspace` or `group`"},
    });
    expect_cases<CollaborationRequest>({
        {R"({"operation":"x"})", "unknown variant `x`, expected one of `set_roles`, `add_link`, `remove_link`"},
    });
    // This kind needs no members beyond its tag.
    expect_cases<TaskResultProvenance>({
        {R"({"kind":"legacy_unknown"})", "ok"},
    });
    // `worker_reported` belongs to `ProgressKnowledge`; the trigger is spelled `worker_report`.
    // The two are one suffix apart, and the reader must not take one for the other.
    expect_cases<PendingManagerEvent>({
        {R"({"id":1,"manager_id":1,"summary":"s","trigger_kind":"worker_reported"})",
         "unknown variant `worker_reported`, expected one of `message_received`, `worker_report`, "
         "`task_state_changed`, `delivery_failed`"},
    });
    expect_cases<CancellationRecord>({
        {R"({"actor":"a","reason":"r","recorded_at":1,"prior_state":"todo","note":1})",
         "unknown field `note`, expected one of `actor`, `reason`, `recorded_at`, `prior_state`, `delivery_id`, "
         "`completed_at`"},
    });
    // The line break inside the raw string is ordinary JSON whitespace between two members. Five
    // of the six fields are given, so only the last is reported.
    expect_cases<PlanLink>({
        {R"({"name":"n","role":"evidence","requirement":"required","pinned_content_revision":"a",
             "pinned_metadata_revision":1})",
         "missing field `linked_at`"},
    });
    // This enum can arrive as a string or as an object, so a number is refused with "string or
    // map" before any variant name is considered.
    expect_cases<AgentWorkKind>({
        {R"("message")", "ok"},
        {R"("Message")",
         "unknown variant `Message`, expected one of `task_attempt`, `message`, `manager_control_turn`, `user_turn`, "
         "`provider_operation`, `unknown_legacy_turn`"},
        {"5", "invalid type: integer `5`, expected string or map"},
    });
}

TEST(RecordEdges, GraphRecords) {
    // The first link is valid and the second carries an extra key. The link reader's message comes
    // up through the graph unchanged, with no hint of which element failed. An empty array is a
    // valid graph because none of its positions is required.
    expect_cases<storage::Graph>({
        {R"({"links":[{"from":1,"to":2,"label":"x"},{"from":1,"to":2,"label":"x","weight":3}]})",
         "unknown field `weight`, expected one of `from`, `to`, `label`, `kind`, `from_role`, `to_role`"},
        {"[]", "ok"},
    });
    // The first three of the six positions are required; `kind`, `from_role` and `to_role` may be
    // left off the end.
    expect_cases<storage::Link>({
        {R"([1,2,"x"])", "ok"},
        {R"([1,2])", "invalid length 2, expected struct Link with 6 elements"},
    });
    // Unlike a graph, a placement has no default for its first position, and null does not stand
    // for an empty one.
    expect_cases<storage::Placement>({
        {"[]", "invalid length 0, expected struct Placement with 3 elements"},
        {"null", "invalid type: null, expected struct Placement"},
    });
}

TEST(RecordEdges, ArrayFormsAndKeyWalks) {
    // Only the first four of ten positions are required. The nulls in the fifth and sixth
    // positions are accepted, so the failure comes from the last one, `orphaned`, which is a plain
    // boolean.
    expect_cases<PlanMetadata>({
        {R"([1,"p","active",3])", "ok"},
        {R"([1,"p","active",3,null,null,[],"","",null])", "invalid type: null, expected a boolean"},
        {R"({"workspace_id":1,"name":"p","status":"active","metadata_revision":3,"extra":1})",
         "unknown field `extra`, expected one of `workspace_id`, `name`, `status`, `metadata_revision`, `completion`, "
         "`owner_group_id`, `reopen_history`, `last_seen_title`, `last_seen_content_revision`, `orphaned`"},
    });
    expect_cases<PendingManagerEvent>({
        {R"([1,2,"s",false])", "ok"},
    });
    // A policy in array form with all twelve positions filled, placed inside the record below so
    // that one array reader has to call another.
    const std::string policy = R"(["i","on_demand",null,[],1,1,1,1,1,null,false,8])";
    // Left without its closing bracket so that each row can add its own ending. It holds eleven
    // values: five before the policy, the policy itself and five zeros after it.
    const std::string record = R"([1,{"scope":"workspace","workspace_id":1},1,"running",false,)" + policy + ",0,0,0,0,0";
    // Eleven values stop at the twelfth position, which must be written even though null is a
    // valid value for it. Three more make fourteen, and the fifteenth position is filled by its
    // default.
    expect_cases<ManagerRecord>({
        {record + "]", "invalid length 11, expected struct ManagerRecord with 15 elements"},
        {record + ",null,false,0]", "ok"},
    });
    // The twelfth position has a default and the eleventh does not, so eleven values pass and ten
    // fail.
    expect_cases<ManagerPolicy>({
        {R"(["i","on_demand",null,[],1,1,1,1,1,null,false])", "ok"},
        {R"(["i","on_demand",null,[],1,1,1,1,1,null])", "invalid length 10, expected struct ManagerPolicy with 12 elements"},
    });
    expect_cases<AgentWorkKind>({
        {R"("message")", "ok"},
        {R"("Message")",
         "unknown variant `Message`, expected one of `task_attempt`, `message`, `manager_control_turn`, `user_turn`, "
         "`provider_operation`, `unknown_legacy_turn`"},
    });
    // A variant name must match in full; one that merely begins with `handoff` is unknown.
    expect_cases<storage::LinkKind>({
        {R"("handoffs")", "unknown variant `handoffs`, expected `collaborate` or `handoff`"},
    });
    // A tagged enum also has an array form, with the tag first and the chosen variant's fields
    // after it: here `group` followed by its two numbers.
    expect_cases<ManagerScope>({
        {R"({"scope":1})", "invalid type: integer `1`, expected variant identifier"},
        {R"(["group",4,5])", "ok"},
    });
    expect_cases<CollaborationRequest>({
        {"[]", "missing field `operation`"},
    });
    // Two commands carry a second tag, `action`, each with its own set of names. `complete` is
    // valid under `plan_status` but unknown under `task_lifecycle`, whose single name is listed
    // without "one of".
    expect_cases<ManagerCommand>({
        {R"({"op":"task_lifecycle","action":"complete","task_id":1,"expected_task_revision":1,"reason":"r",)"
         R"("recorded_at":1})",
         "unknown variant `complete`, expected `reopen`"},
        {R"({"op":"plan_status","action":"close"})",
         "unknown variant `close`, expected one of `complete`, `reopen`, `set_owner`"},
    });
    // The tag is taken out before the variant's fields are checked, so `operation` does not appear
    // among the expected names. Evidence in a submitted report has only `label` and `reference`;
    // `verified` is refused here, although `EvidenceReference` requires it. A bare string fails as
    // a whole, since there is nowhere to find a tag.
    expect_cases<WorkerReport>({
        {R"({"operation":"submit","task_id":1,"attempt":1,"expected_task_revision":2,"summary":"s","extra":0})",
         "unknown field `extra`, expected one of `task_id`, `attempt`, `expected_task_revision`, `summary`, `evidence`"},
        {R"({"operation":"Submit"})",
         "unknown variant `Submit`, expected one of `declare_steps`, `update_step`, `submit`, `read_feedback`"},
        {R"("x")", "invalid type: string \"x\", expected internally tagged enum WorkerReport"},
        {R"({"operation":"submit","task_id":1,"attempt":1,"expected_task_revision":2,"summary":"s",)"
         R"("evidence":[{"label":"l","reference":"r","verified":true}]})",
         "unknown field `verified`, expected `label` or `reference`"},
    });
    // `group` is missing too, but the unknown key is reported first: missing fields are looked for
    // only after the walk over the keys.
    expect_cases<LaunchRequest>({
        {R"({"roomId":3,"task":"t"})",
         "unknown field `roomId`, expected one of `provider`, `name`, `group`, `room`, `model`, `count`, `prompt`, "
         "`task`, `room_manager`, `expected_manager_revision`, `reasoning_effort`"},
    });
}

TEST(RecordEdges, KeyWalksOfStoredRecords) {
    // The 21 names in declared order, matching the 21 elements reported for the array form.
    // Adding, renaming or moving a field of `ManagedTask` means changing this list as well.
    const std::string task_keys =
        "`id`, `workspace_id`, `group_id`, `title`, `description`, `acceptance_criteria`, `description_ref`, "
        "`acceptance_criteria_ref`, `plan_links`, `state`, `assignee_id`, `reviewer_id`, `parent_task_id`, "
        "`dependencies`, `attempt`, `revision`, `result`, `last_review`, `cancellation`, `prior_cancellations`, "
        "`amendment_history`";
    expect_cases<ManagedTask>({
        {R"({"id":1,"notes":2})", "unknown field `notes`, expected one of " + task_keys},
        {R"({"id":1,"priority":2})", "unknown field `priority`, expected one of " + task_keys},
    });
    // Unlike `ManagedTask`, this record ignores keys it does not know, so `notes` is accepted.
    // Values are still checked: the fifth position must be one of the three class names.
    expect_cases<ToolReceipt>({
        {R"({"namespace":"n","call_id":"c","actor_id":1,"canonical_digest":"d","class":"applied","body":null,)"
         R"("total_bytes":0,"digest":"x","notes":2})",
         "ok"},
        {R"(["n","c",1,"d","done",null,0,"x"])", "unknown variant `done`, expected one of `applied`, `failed`, `uncertain`"},
    });
    // The last position accepts null but has no default in the array form, so leaving it off is an
    // error.
    expect_cases<HandoffReceipt>({
        {R"([1,2,null,"Waiting","",null])", "ok"},
        {R"([1,2,null,"Waiting",""])", "invalid length 5, expected struct HandoffReceipt with 6 elements"},
    });
    // `alpha` is reported although `zeta` is written first: the walk over a parsed object meets
    // its keys in sorted order, not in the order of the text.
    expect_cases<Delivery>({
        {R"({"zeta":1,"alpha":2})", "unknown field `alpha`, expected one of …"},
    });
    // Both rows report length 3. The third position has a default, so two values and three values
    // alike stop at the fourth.
    expect_cases<PlanFieldReference>({
        {R"(["n","r",0])", "invalid length 3, expected struct PlanFieldReference with 5 elements"},
        {R"(["n","r"])", "invalid length 3, expected struct PlanFieldReference with 5 elements"},
    });
    // Coordinates are 16-bit, so 65535 is the largest accepted and 70000 is refused, not wrapped.
    expect_cases<storage::Placement>({
        {R"({"x":70000,"y":0,"z":0})", "invalid value: integer `70000`, expected u16"},
    });
    // Wraps a fragment of members in an otherwise complete workspace object, so each row shows
    // only the part that matters to it.
    const auto workspace = [](const std::string& members) {
        return R"({"name":"W","directory":"/w","groups":["R"],)" + members + "}";
    };
    // JSON keys are strings, so the numeric keys of `room_frames` are parsed out of their quotes.
    // The whole key must be a number: `x7` and `7a` get the same message, while `-7` and `7.5` are
    // numbers and fail on range or type instead. Each frame needs exactly four values, with
    // separate messages for too few and too many. Unknown members of the workspace itself are
    // ignored.
    expect_cases<storage::Workspace>({
        {workspace(R"("room_frames":{"7":[0,0,100,50]})"), "ok"},
        {workspace(R"("room_frames":{"x7":[0,0,100,50]})"), "invalid value: expected key to be a number in quotes"},
        {workspace(R"("room_frames":{"7a":[0,0,100,50]})"), "invalid value: expected key to be a number in quotes"},
        {workspace(R"("room_frames":{"-7":[0,0,100,50]})"), "invalid value: integer `-7`, expected usize"},
        {workspace(R"("room_frames":{"7.5":[0,0,100,50]})"), "invalid type: floating point `7.5`, expected usize"},
        {workspace(R"("room_frames":{"7":[0,0,100]})"), "invalid length 3, expected an array of length 4"},
        {workspace(R"("room_frames":{"7":[0,0,100,50,1]})"), "invalid length 5, expected fewer elements in array"},
        {workspace(R"("unknown":1)"), "ok"},
    });
    // The settings file's text reader names the key's kind u64, with the place.
    auto text = json::read_record_from_text<storage::Workspace>(workspace(R"("room_frames":{"-7":[0,0,100,50]})"));
    // Stops the test if the read succeeds, since the next line asks for an error that would not
    // exist.
    ASSERT_FALSE(text.ok());
    // Only the beginning is compared, because the message goes on with the position in the text.
    EXPECT_TRUE(text.error().starts_with("invalid value: integer `-7`, expected u64 at line")) << text.error();
}

// Enum names as they are written in records. The rows pair accepted spellings with near misses,
// since names are compared exactly.
TEST(RecordEdges, VariantSteps) {
    expect_cases<ManagerTriggerKind>({
        {R"("worker_report")", "ok"},
        {R"("worker_reported")",
         "unknown variant `worker_reported`, expected one of `message_received`, `worker_report`, "
         "`task_state_changed`, `delivery_failed`"},
    });
    expect_cases<TaskStepState>({
        {R"("x")", "unknown variant `x`, expected one of `not_started`, `in_progress`, `done`, `failed`, `skipped`"},
    });
    expect_cases<DeliveryKind>({
        {R"("x")",
         "unknown variant `x`, expected one of `user_instruction`, `assignment`, `message`, `control`, `review`"},
    });
    // These names are stored with a capital letter, the reverse of most enums here, so the
    // lower-case spelling is the one refused.
    expect_cases<HandoffState>({
        {R"("Waiting")", "ok"},
        {R"("waiting")", "unknown variant `waiting`, expected one of `Waiting`, `Delivered`, `Escalated`, `Cancelled`"},
    });
    expect_cases<TaskField>({
        {R"("description")", "ok"},
        {R"("Description")", "unknown variant `Description`, expected `description` or `acceptance_criteria`"},
    });
    // The single key names the effect and its value is the content. `NeedsAttention` has named
    // members, so the bare string, which carries no content, is refused. An array is refused for
    // `LaunchWorker`, although many records here accept one, and `Dispatch` takes its number
    // directly.
    expect_cases<CommandEffect>({
        {R"({"NeedsAttention":{"message":"m"}})", "ok"},
        {R"("NeedsAttention")", "invalid type: unit variant, expected struct variant"},
        {R"({"LaunchWorker":[]})", "invalid type: sequence, expected struct variant"},
        {R"({"Dispatch":7})", "ok"},
    });
    expect_cases<RoomManagerOperation>({
        {"7", "invalid type: integer `7`, expected string or map"},
        {R"({"pause":null})", "ok"},
    });
}

// Evidence, waivers and collaboration routes inside commands: buffered content.
TEST(RecordEdges, EvidenceWaiversAndRoutes) {
    // `verified` must be given and must be a real boolean; the string "false" is not converted. An
    // array that is too long reports its full length and the exact size wanted, where the plain
    // value reader says "fewer elements in array".
    expect_buffered<EvidenceReference>({
        {R"({"label":"test or artifact","reference":"path or command","verified":false})", "ok"},
        {R"({"label":"l","reference":"r"})", "missing field `verified`"},
        {R"({"label":"l","reference":"r","verified":"false"})",
         "invalid type: string \"false\", expected a boolean"},
        {R"({"label":"l","reference":"r","verified":false,"note":1})",
         "unknown field `note`, expected one of `label`, `reference`, `verified`"},
        {R"(["l","r",true])", "ok"},
        {R"(["l","r"])", "invalid length 2, expected struct EvidenceReference with 3 elements"},
        {R"(["l","r",true,1])", "invalid length 4, expected 3 elements in sequence"},
    });
    // Buffered content accepts both null and an empty object as the content of a unit variant, so
    // `{"handoff":{}}` is valid here. Ids must be unsigned integers: `3.0` is refused for its type
    // even though its value is whole, and `-1` for its range. An empty label is valid, since only
    // its presence is required.
    expect_buffered<storage::Link>({
        {R"({"from":3,"to":4,"label":""})", "ok"},
        {R"({"from":3,"to":4,"label":"","kind":"handoff"})", "ok"},
        {R"({"from":3,"to":4,"label":"","kind":{"handoff":null}})", "ok"},
        {R"({"from":3,"to":4,"label":"","kind":{"handoff":{}}})", "ok"},
        {R"({"from":3,"to":4,"label":"","kind":"Handoff"})",
         "unknown variant `Handoff`, expected `collaborate` or `handoff`"},
        {R"({"from":3,"to":4,"label":"","from_role":null})", "ok"},
        {R"([3,4,""])", "ok"},
        {R"([3,4,"","handoff","builder","reviewer"])", "ok"},
        {R"([3,4])", "invalid length 2, expected struct Link with 6 elements"},
        {R"([3,4,"","handoff","builder","reviewer",1])", "invalid length 7, expected 6 elements in sequence"},
        {R"({"from":-1,"to":4,"label":""})", "invalid value: integer `-1`, expected u64"},
        {R"({"from":3.0,"to":4,"label":""})", "invalid type: floating point `3.0`, expected u64"},
    });
    const std::string text = "Pass the reviewed result to the destination only after an accepted review.";
    // In an object `max_attempts` may be absent, null or any 16-bit number including 0, and 65536
    // is the first value too large. In an array its place must still be written, if only as null,
    // so three elements fail. The nested link can use either form, and its own missing field is
    // reported as is.
    expect_buffered<storage::LinkRule>({
        {R"({"link":[3,4,""],"text":"t","trigger":"approved"})", "ok"},
        {R"({"link":[3,4,""],"text":"t","trigger":"approved","max_attempts":null})", "ok"},
        {R"({"link":[3,4,""],"text":"t","trigger":"approved","max_attempts":0})", "ok"},
        {R"({"link":[3,4,""],"text":"t","trigger":"approved","max_attempts":65536})",
         "invalid value: integer `65536`, expected u16"},
        {R"([[3,4,""],")" + text + R"(","approved",null])", "ok"},
        {R"([[3,4,""],")" + text + R"(","approved"])", "invalid length 3, expected struct LinkRule with 4 elements"},
        {R"({"link":{"from":3,"to":4},"text":"t","trigger":"approved"})", "missing field `label`"},
    });
    // When both `reason` and `actor` are missing, `reason` is named because it is declared first.
    // The 3000-character reason shows that the reader sets no limit at that length.
    expect_buffered<PlanWaiver>({
        {R"({"task_id":1,"role":"spec","reason":"r","actor":"a","recorded_at":1})",
         "unknown variant `spec`, expected one of `implementation_spec`, `deliverable`, `evidence`"},
        {R"({"task_id":1,"role":"evidence","reason":"r","recorded_at":1})", "missing field `actor`"},
        {R"({"task_id":1,"role":"evidence","recorded_at":1})", "missing field `reason`"},
        {R"([1,"evidence","r","a",1])", "ok"},
        {R"([1,"evidence","r","a"])", "invalid length 4, expected struct PlanWaiver with 5 elements"},
        {R"({"task_id":1,"role":"evidence","reason":")" + std::string(3000, 'r') + R"(","actor":"a","recorded_at":1})",
         "ok"},
    });
}

// Array forms of window-read records: positions count defaulted fields, a null
// is read by the field's own reader, and the walk ends at the first failure.
TEST(RecordEdges, WindowReadArrayForms) {
    // Nulls are fine for `completion` and `owner_group_id`, but the seventh position,
    // `reopen_history`, wants a sequence and the tenth a boolean. Such a field must be left off or
    // given a real value.
    expect_cases<PlanMetadata>({
        {R"([1,"p","active",2])", "ok"},
        {R"([1,"p","active",2,null])", "ok"},
        {R"([1,"p","active",2,null,null,[],"","",null])", "invalid type: null, expected a boolean"},
        {R"([1,"p","active",2,null,null,null])", "invalid type: null, expected a sequence"},
        {R"([1,"p","active"])", "invalid length 3, expected struct PlanMetadata with 10 elements"},
        {R"([1,"p","active",2,null,null,[],"","",false,0])", "invalid length 11, expected fewer elements in array"},
    });
    // The table proves only that the short array is accepted, so the checks below look at what the
    // six omitted fields became.
    auto plan = json::read_from_value<PlanMetadata>(parse_json(R"([1,"p","active",2])"));
    ASSERT_TRUE(plan.ok());
    EXPECT_FALSE(plan->completion);
    EXPECT_FALSE(plan->owner_group_id);
    EXPECT_TRUE(plan->reopen_history.empty());
    EXPECT_TRUE(plan->last_seen_title.empty());
    EXPECT_TRUE(plan->last_seen_content_revision.empty());
    EXPECT_FALSE(plan->orphaned);

    // The last row is both too long and wrong in its second position. The bad role is reported,
    // because values are read in order and extra ones are noticed only at the end.
    expect_cases<PlanLink>({
        {R"(["n","deliverable","required","r",1,2])", "ok"},
        {R"(["n","deliverable","required","r",1,2,3])", "invalid length 7, expected fewer elements in array"},
        {R"(["n","deliverable","required","r",1])", "invalid length 5, expected struct PlanLink with 6 elements"},
        {R"(["n","Deliverable","required","r",1,2,3])",
         "unknown variant `Deliverable`, expected one of `implementation_spec`, `deliverable`, `evidence`"},
    });

    // With one value, `name` is filled by its default and `group` is the first position without
    // one, giving length 2. With three, `model` and `count` are filled and the prompt is missing,
    // giving length 5.
    expect_cases<LaunchRequest>({
        {R"(["codex"])", "invalid length 2, expected struct Launch with 9 elements"},
        {R"(["codex","w","g"])", "invalid length 5, expected struct Launch with 9 elements"},
        {R"(["codex","w","g","",1,"t"])", "ok"},
        {R"({"room":"g","prompt":"t"})", "ok"},
        {R"({"group":"g","room":"r","task":"t"})", "duplicate field `group`"},
        {R"({"group":"g","task":"t","count":null})", "invalid type: null, expected usize"},
    });
    // The whole struct is compared, so every field the input omits must equal the struct's own
    // default.
    auto launch = json::read_from_value<LaunchRequest>(parse_json(R"({"room":"g","prompt":"t"})"));
    ASSERT_TRUE(launch.ok());
    EXPECT_EQ(*launch, (LaunchRequest{.room = "g", .prompt = "t"}));
    // Spelled out because the comparison above takes its defaults from the struct itself and would
    // still hold if they changed.
    EXPECT_EQ(launch->provider, "codex");
    EXPECT_EQ(launch->name, "Worker");

    // Four of the thirteen positions are required; the other nine may be left off or, as the
    // second row shows for two of them, given as null.
    expect_cases<PendingManagerEvent>({
        {R"([1,2,"s",false])", "ok"},
        {R"([1,2,"s",false,null,null])", "ok"},
        {R"([1,2,"s"])", "invalid length 3, expected struct PendingManagerEvent with 13 elements"},
    });
    auto event = json::read_from_value<PendingManagerEvent>(parse_json(R"([1,2,"s",false])"));
    ASSERT_TRUE(event.ok());
    EXPECT_EQ(event->occurrence_count, 0u);
    EXPECT_FALSE(event->trigger_kind);
    EXPECT_FALSE(event->subject_id);
    EXPECT_FALSE(event->delivery_id);
    EXPECT_FALSE(event->control_delivery_id);

    // Eleven values again, this time with the policy as an object inside an array record, so the
    // two forms can be mixed. The policy gives nine keys for its twelve fields; the three left out
    // take defaults.
    const std::string head = R"([7,{"scope":"workspace","workspace_id":1},1,"paused",false,)"
                             R"({"instructions":"","mode":"on_demand","allowed_templates":[],"max_active_workers":1,)"
                             R"("max_turns_per_run":1,"max_turns_per_minute":1,"retry_attempts":0,)"
                             R"("daily_turn_allowance":1,"require_review":false},0,0,0,0,0)";
    expect_cases<ManagerRecord>({
        {head + "]", "invalid length 11, expected struct ManagerRecord with 15 elements"},
        {head + ",null,false,0]", "ok"},
    });

    // The records' own value readers hand an array to their array readers.
    auto text = [](auto r) { return r ? std::string("ok") : r.error(); };
    EXPECT_EQ(text(read_plan_metadata_from_value(parse_json(R"([1,"p","active",2])"))), "ok");
    EXPECT_EQ(text(read_plan_metadata_from_value(parse_json(R"([1,"p","active"])"))),
              "invalid length 3, expected struct PlanMetadata with 10 elements");
    EXPECT_EQ(text(read_plan_metadata_from_value(parse_json(R"({"workspace_id":1,"name":"p","status":"active",)"
                                                            R"("metadata_revision":2,"x":0})"))),
              "unknown field `x`, expected one of `workspace_id`, `name`, `status`, `metadata_revision`, "
              "`completion`, `owner_group_id`, `reopen_history`, `last_seen_title`, `last_seen_content_revision`, "
              "`orphaned`");
    EXPECT_EQ(text(read_pending_manager_event_from_value(parse_json(R"([1,2,"s",false])"))), "ok");
    // Thirteen valid values and then a 9, so each position is read successfully before the extra
    // element is refused.
    EXPECT_EQ(text(read_pending_manager_event_from_value(parse_json(R"([1,2,"s",false,null,null,null,0,null,)"
                                                                  R"(null,null,null,null,9])"))),
              "invalid length 14, expected fewer elements in array");
    EXPECT_EQ(text(read_launch_request_from_value(parse_json(R"(["codex","w","g"])"))),
              "invalid length 5, expected struct Launch with 9 elements");
    EXPECT_EQ(text(read_launch_request_from_value(parse_json(R"(["codex","w","g","",1,"t"])"))), "ok");
    EXPECT_EQ(text(read_manager_record_from_value(parse_json(head + "]"))),
              "invalid length 11, expected struct ManagerRecord with 15 elements");
}

// Variant steps: exact names in declared order, and unit content only null.
TEST(RecordEdges, WindowEnumVariantSteps) {
    // In `{"Running":0}` both the name and the content are wrong. The name is reported, because it
    // is resolved before the content is read.
    expect_cases<ManagerRunState>({
        {R"("running")", "ok"},
        {R"({"running":null})", "ok"},
        {R"("Running")", "unknown variant `Running`, expected one of `paused`, `running`, `needs_attention`"},
        {R"({"Running":0})", "unknown variant `Running`, expected one of `paused`, `running`, `needs_attention`"},
        {R"("")", "unknown variant ``, expected one of `paused`, `running`, `needs_attention`"},
    });
    // Checks which enumerator was chosen, as "ok" alone would also hold for a wrong one.
    auto running = json::read_from_value<ManagerRunState>(parse_json(R"({"running":null})"));
    ASSERT_TRUE(running.ok());
    EXPECT_EQ(*running, ManagerRunState::Running);
    expect_cases<StatusQuality>({{R"("x")", "unknown variant `x`, expected `canonical` or `legacy`"}});
    expect_cases<ProgressKnowledge>({
        {R"("reported")", "unknown variant `reported`, expected `worker_reported` or `unknown`"},
    });
    expect_cases<DeliveryState>({
        {R"("x")",
         "unknown variant `x`, expected one of `queued`, `dispatching`, `sent`, `accepted`, `finished`, `failed`, "
         "`cancelled`, `uncertain`, `cancelling`"},
    });
    // `AwaitingReview` is the display name tested below, not the name used in records, and the
    // reader does not accept it in place of `awaiting_review`.
    expect_cases<ManagedTaskState>({
        {R"("AwaitingReview")",
         "unknown variant `AwaitingReview`, expected one of `todo`, `queued`, `running`, `awaiting_review`, "
         "`changes_requested`, `done`, `blocked`, `failed`, `cancelled`, `cancelling`, `uncertain`"},
    });
    expect_cases<ManagerScope>({{R"({"scope":1})", "invalid type: integer `1`, expected variant identifier"}});
    expect_cases<CollaborationRequest>({{"[]", "missing field `operation`"}});
    // Display names in enumerator order. The loop turns each index into a `ManagedTaskState`, so
    // entry 3 must be the enumerator with value 3; inserting or moving a state means changing this
    // array to match, and a new one is covered only once it is added here.
    const std::string_view shown[] = {"Todo", "Queued", "Running", "AwaitingReview", "ChangesRequested", "Done",
                                      "Blocked", "Failed", "Cancelled", "Cancelling", "Uncertain"};
    for (std::size_t i = 0; i < std::size(shown); ++i)
        EXPECT_EQ(json::display_name(static_cast<ManagedTaskState>(i)), shown[i]);
}

}  // namespace
}  // namespace vantoril::manager
