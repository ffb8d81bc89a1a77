// The manager records read from parsed values, as the window reads them: the
// general contract on the managed task and each record group's own texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/record.h"
#include "json/writer.h"
#include "manager/manager_admin.h"
#include "manager/manager_records.h"
#include "manager/request_records.h"
#include "manager/state_record_readers.h"
#include "manager/tool_request_records.h"
#include "record_test_support.h"
#include "storage/settings_json.h"
#include "storage/workspace.h"
#include "support/json_text.h"
#include "support/read_rows.h"

namespace vantoril::manager {
namespace {

using test::parse_json;

using test::expect_value_reads;

// A task object with the given members replaced (null value: member removed).
std::string task_with(std::vector<std::pair<std::string, std::string>> changes) {
    json::Value v = parse_json(R"({"id":1,"workspace_id":1,"group_id":2,"title":"T","description":"D",
        "acceptance_criteria":"A","state":"todo","dependencies":[],"attempt":1,"revision":1})");
    for (auto& [key, value] : changes) {
        // An empty replacement removes the member, while the text `null` keeps it with a JSON
        // null, so the two cases stay distinct. Replacements are JSON text: `5` is a number, and a
        // string must bring its own quotes.
        if (value.empty()) v.as_object().erase(key);
        else v.as_object().set(key, parse_json(value));
    }
    return json::write_compact(v);
}

// The task of task_with({}) in array form, with all 21 positions filled: null stands for an absent
// optional and [] for an empty list. The two must stay in step, because tests below compare the
// records read from them.
constexpr std::string_view kTaskArray =
    R"([1,1,2,"T","D","A",null,null,[],"todo",null,null,null,[],1,1,null,null,null,[],[]])";

TEST(ValueReaders, ManagedTaskContract) {
    // Rows with several faults fix which one is reported: an unknown field beats a missing one,
    // the missing `title` beats the missing `state`, and a bad `attempt` beats a bad `title`
    // although `title` is listed earlier. A short array reports the positions passed, defaults
    // included: six elements give 9, since the two references and the plan links default and
    // `state`, the tenth, does not.
    expect_value_reads<ManagedTask>({
        {task_with({}), "ok"},
        {task_with({{"notes", "1"}}),
         "unknown field `notes`, expected one of `id`, `workspace_id`, `group_id`, `title`, `description`, "
         "`acceptance_criteria`, `description_ref`, `acceptance_criteria_ref`, `plan_links`, `state`, `assignee_id`, "
         "`reviewer_id`, `parent_task_id`, `dependencies`, `attempt`, `revision`, `result`, `last_review`, "
         "`cancellation`, `prior_cancellations`, `amendment_history`"},
        {task_with({{"title", ""}, {"state", ""}, {"zz", "1"}}), "unknown field `zz`, expected one of `id`, `workspace_id`, "
         "`group_id`, `title`, `description`, `acceptance_criteria`, `description_ref`, `acceptance_criteria_ref`, "
         "`plan_links`, `state`, `assignee_id`, `reviewer_id`, `parent_task_id`, `dependencies`, `attempt`, "
         "`revision`, `result`, `last_review`, `cancellation`, `prior_cancellations`, `amendment_history`"},
        {task_with({{"title", ""}, {"state", ""}}), "missing field `title`"},
        {task_with({{"dependencies", ""}}), "missing field `dependencies`"},
        {task_with({{"assignee_id", "null"}}), "ok"},
        // Kinds only: zero identities, an empty title and attempt 0 are the manager's to refuse.
        {task_with({{"id", "0"}, {"title", "\"\""}, {"attempt", "0"}, {"revision", "0"}}), "ok"},
        {task_with({{"id", "-1"}}), "invalid value: integer `-1`, expected u64"},
        {task_with({{"id", "1.0"}}), "invalid type: floating point `1.0`, expected u64"},
        {task_with({{"id", "\"1\""}}), "invalid type: string \"1\", expected u64"},
        {task_with({{"attempt", "4294967296"}}), "invalid value: integer `4294967296`, expected u32"},
        {task_with({{"title", "5"}, {"attempt", "\"x\""}}), "invalid type: string \"x\", expected u32"},
        {task_with({{"plan_links", "null"}}), "invalid type: null, expected a sequence"},
        {task_with({{"state", "{\"running\":null}"}}), "ok"},
        {task_with({{"state", "{\"running\":1}"}}), "invalid type: integer `1`, expected unit"},
        {task_with({{"state", "{}"}}), "invalid value: map, expected map with a single key"},
        {task_with({{"state", "\"paused\""}}),
         "unknown variant `paused`, expected one of `todo`, `queued`, `running`, `awaiting_review`, "
         "`changes_requested`, `done`, `blocked`, `failed`, `cancelled`, `cancelling`, `uncertain`"},
        {"\"x\"", "invalid type: string \"x\", expected struct ManagedTask"},
        {"null", "invalid type: null, expected struct ManagedTask"},
        {R"([1,1,2,"T","D","A"])", "invalid length 9, expected struct ManagedTask with 21 elements"},
        {std::string(kTaskArray).insert(std::string(kTaskArray).size() - 1, ",0"),
         "invalid length 22, expected fewer elements in array"},
    });
    // The array form reads the same task as the object form.
    auto object = json::read_from_value<ManagedTask>(parse_json(task_with({})));
    ASSERT_TRUE(object.ok());
    // Null in the array and a left-out member in the object must give the same record, which the
    // comparison of whole tasks below checks.
    auto array = json::read_from_value<ManagedTask>(parse_json(kTaskArray));
    ASSERT_TRUE(array.ok()) << array.error();
    EXPECT_EQ(array.value(), object.value());
}

// The manager's own task readers must give the same results and texts as the generic
// json::read_from_value on rows taken from the test above, so a change to one path has to be
// matched in the other.
TEST(ValueReaders, ManagedTaskEntryAndObjectReaders) {
    const std::string fields =
        "expected one of `id`, `workspace_id`, `group_id`, `title`, `description`, `acceptance_criteria`, "
        "`description_ref`, `acceptance_criteria_ref`, `plan_links`, `state`, `assignee_id`, `reviewer_id`, "
        "`parent_task_id`, `dependencies`, `attempt`, `revision`, `result`, `last_review`, `cancellation`, "
        "`prior_cancellations`, `amendment_history`";
    struct Case {
        std::string text, result;
    };
    const Case cases[] = {
        {task_with({}), "ok"},
        {std::string(kTaskArray), "ok"},
        {task_with({{"notes", "1"}}), "unknown field `notes`, " + fields},
        {task_with({{"title", ""}, {"state", ""}}), "missing field `title`"},
        {task_with({{"title", "5"}, {"attempt", "\"x\""}}), "invalid type: string \"x\", expected u32"},
        {"null", "invalid type: null, expected struct ManagedTask"},
        {R"([1,1,2,"T","D","A"])", "invalid length 9, expected struct ManagedTask with 21 elements"},
    };
    for (const Case& c : cases) {
        auto r = read_managed_task_from_value(parse_json(c.text));
        EXPECT_EQ(r ? "ok" : r.error(), c.result) << c.text;
    }
    // The object reader takes an object already unwrapped, while the value reader accepts either
    // form; both must arrive at the same task.
    auto object = read_managed_task_from_object(parse_json(task_with({})).as_object());
    auto array = read_managed_task_from_value(parse_json(kTaskArray));
    // Both results are asserted before value() is taken from either.
    ASSERT_TRUE(object.ok() && array.ok());
    EXPECT_EQ(object.value(), array.value());
}

// The first 14 of a delivery's 21 positions. The remaining seven have defaults, so this is the
// shortest array that reads; dropping its final null already fails with length 13.
constexpr std::string_view kDeliveryArray = R"([1,1,10,0,null,null,null,null,0,"message","queued","p",null,null])";

TEST(ValueReaders, TaskAndDeliveryRecords) {
    // The object leaves out the optional members and the retry and hop counters. The counters must
    // read as 0 and the sender as absent, and the 14-element array must give an equal delivery.
    auto delivery = json::read_from_value<Delivery>(parse_json(
        R"({"id":1,"workspace_id":1,"target_agent_id":10,"process_generation":0,"task_attempt":0,"kind":"message","state":"queued","payload":"p"})"));
    ASSERT_TRUE(delivery.ok()) << delivery.error();
    EXPECT_EQ(delivery->correlation_hop, 0u);
    EXPECT_EQ(delivery->unsent_retries, 0u);
    EXPECT_FALSE(delivery->sender_agent_id);
    auto short_delivery = json::read_from_value<Delivery>(parse_json(kDeliveryArray));
    ASSERT_TRUE(short_delivery.ok()) << short_delivery.error();
    EXPECT_EQ(short_delivery.value(), delivery.value());
    // Eighteen elements end at `last_review`, so `cancellation` and the two lists after it take
    // their defaults.
    auto short_task = json::read_from_value<ManagedTask>(
        parse_json(R"([1,1,2,"T","D","A",null,null,[],"todo",null,null,null,[],1,1,null,null])"));
    ASSERT_TRUE(short_task.ok()) << short_task.error();
    EXPECT_FALSE(short_task->cancellation);

    // The closing brace is left off so that a row can append one more member and close the object
    // itself.
    const std::string base_delivery =
        R"({"id":1,"workspace_id":1,"target_agent_id":10,"process_generation":0,"task_attempt":0,"kind":"message","state":"queued","payload":"p")";
    // Numbers are held to the width of their field: a hop count fits in 8 bits, so 255 is the
    // largest and 256 is refused, and a task attempt fits in 32 bits. Zero ids and an empty
    // payload still read, because the reader judges kinds and not meaning.
    expect_value_reads<Delivery>({
        {base_delivery + R"(,"correlation_hop":256})", "invalid value: integer `256`, expected u8"},
        {base_delivery + R"(,"task_attempt":4294967296})", "invalid value: integer `4294967296`, expected u32"},
        {base_delivery + R"(,"kind":"Message"})",
         "unknown variant `Message`, expected one of `user_instruction`, `assignment`, `message`, `control`, `review`"},
        {R"([1,1,10,0,null,null,null,null,0,"message","queued","p",null])",
         "invalid length 13, expected struct Delivery with 21 elements"},
        {R"({"id":1})", "missing field `workspace_id`"},
        {R"({"id":0,"workspace_id":0,"target_agent_id":0,"process_generation":0,"task_attempt":0,"kind":"review","state":"cancelling","payload":""})",
         "ok"},
        {"true", "invalid type: boolean `true`, expected struct Delivery"},
    });
    // `result` at position 17 may be null but must be there, so 16 elements fail. Seven elements
    // report length 9, just as six do, because positions 7 to 9 default either way.
    expect_value_reads<ManagedTask>({
        {R"([1,1,2,"T","D","A",null,null,[],"todo",null,null,null,[],1,1])",
         "invalid length 16, expected struct ManagedTask with 21 elements"},
        {R"([1,1,2,"T","D","A",null])", "invalid length 9, expected struct ManagedTask with 21 elements"},
    });
    // `claims_verified` may be left out, but it is a plain boolean with a default and not an
    // optional, so null is refused.
    expect_value_reads<TaskStepJournal>({
        {R"({"task_id":1,"attempt":1,"reported_by":10,"declared_task_revision":1,"steps":[]})", "ok"},
        {R"({"task_id":1,"attempt":1,"reported_by":10,"declared_task_revision":1,"steps":[],"claims_verified":null})",
         "invalid type: null, expected a boolean"},
        {R"({"task_id":1})", "missing field `attempt`"},
        {"1", "invalid type: integer `1`, expected struct TaskStepJournal"},
    });
    // A step needs a label and a state; the time of its last change is the third position and may
    // be missing.
    expect_value_reads<TaskStep>({
        {R"({"label":"Build","state":"skipped"})", "ok"},
        {R"({"label":"Build","state":"skip"})",
         "unknown variant `skip`, expected one of `not_started`, `in_progress`, `done`, `failed`, `skipped`"},
        {R"(["Build"])", "invalid length 1, expected struct TaskStep with 3 elements"},
    });
    expect_value_reads<ReviewRecord>({
        {R"({"reviewer_id":1,"accepted":"yes","rationale":"r","task_revision":1})",
         "invalid type: string \"yes\", expected a boolean"},
        {R"([1,true,"r"])", "invalid length 3, expected struct ReviewRecord with 4 elements"},
    });
    // A member of the wrong kind is reported before a missing one: the first row also lacks
    // `sequence`, but the error is about `detail`.
    expect_value_reads<AuditRecord>({
        {R"({"detail":5,"actor":"a","action":"b"})", "invalid type: integer `5`, expected a string"},
        {R"({"detail":"d","actor":"a","action":"b"})", "missing field `sequence`"},
        {R"([1,"a","b"])", "invalid length 3, expected struct AuditRecord with 4 elements"},
    });
    // An effect is an object with one key that names the variant. Both variants here carry data,
    // so the bare word is refused. `NeedsAttention` takes its data by name and not as an array,
    // ignores extra members, and may omit `manager_id` but not `message`; `Dispatch` wraps a
    // single value.
    expect_value_reads<CommandEffect>({
        {R"({"NeedsAttention":{"message":"m","extra":1}})", "ok"},
        {R"({"NeedsAttention":{"manager_id":3}})", "missing field `message`"},
        {R"("NeedsAttention")", "invalid type: unit variant, expected struct variant"},
        {R"({"NeedsAttention":[3,"m"]})", "invalid type: sequence, expected struct variant"},
        {R"("Dispatch")", "invalid type: unit variant, expected newtype variant"},
        {R"({"Dispatch":4})", "ok"},
    });
    // The unknown `extra` must leave no trace, and the left-out manager must read as absent and
    // not as 0.
    auto attention = json::read_from_value<CommandEffect>(parse_json(R"({"NeedsAttention":{"message":"m","extra":1}})"));
    ASSERT_TRUE(attention.ok());
    EXPECT_EQ(attention->value, (CommandEffect{NeedsAttentionEffect{std::nullopt, "m"}}.value));
}

TEST(ValueReaders, ArrayFormsOfDeliveriesAndStepJournals) {
    const std::string head(kDeliveryArray.substr(0, kDeliveryArray.size() - 1));  // 14 positions, open
    // The rows extend the open head from position 15. Optional positions there accept null, but
    // the hop count, the retry count and the final `retry_after` are plain numbers: null for the
    // last one is refused, and both counts stop at 255. Eight added elements make 22, one more
    // than the record has.
    expect_value_reads<Delivery>({
        {head + "]", "ok"},
        {head + ",5,\"c\",1,4,8,2,60]", "ok"},
        {head + ",null,null,0,null,null,0,null]", "invalid type: null, expected u64"},
        {head + ",null,null,256]", "invalid value: integer `256`, expected u8"},
        {head + ",null,null,0,null,null,256]", "invalid value: integer `256`, expected u8"},
        {head + ",null,null,0,null,null,0,0,1]", "invalid length 22, expected fewer elements in array"},
        {R"([1,1,10,0,null,null,null,null,0,"message","Queued","p",null,null])",
         "unknown variant `Queued`, expected one of `queued`, `dispatching`, `sent`, `accepted`, `finished`, "
         "`failed`, `cancelled`, `uncertain`, `cancelling`"},
        {R"([1,1,10,0,null,null,null,null,0,"message","queued","p",null])",
         "invalid length 13, expected struct Delivery with 21 elements"},
    });
    // The seven added values all differ, so two swapped positions would show in the checks below.
    auto full = json::read_from_value<Delivery>(parse_json(head + ",5,\"c\",1,4,8,2,60]"));
    ASSERT_TRUE(full.ok()) << full.error();
    EXPECT_EQ(full->sender_agent_id, 5u);
    EXPECT_EQ(full->correlation_id, "c");
    EXPECT_EQ(full->correlation_hop, 1u);
    EXPECT_EQ(full->reply_to_delivery_id, 4u);
    EXPECT_EQ(full->context_included_at_ms, 8u);
    EXPECT_EQ(full->unsent_retries, 2u);
    EXPECT_EQ(full->retry_after, 60u);
    auto bare = json::read_from_value<Delivery>(parse_json(head + "]"));
    ASSERT_TRUE(bare.ok());
    // One expectation covers four optionals: it fails as soon as one of them is present.
    EXPECT_FALSE(bare->sender_agent_id || bare->correlation_id || bare->reply_to_delivery_id ||
                 bare->context_included_at_ms);
    EXPECT_EQ(bare->retry_after, 0u);

    // Five elements are enough, since only the sixth, `claims_verified`, has a default. The steps
    // list may mix object and array forms, and a fault inside a step is reported in the step's own
    // terms: `["a"]` gives length 1 of 3 and says nothing of the journal.
    expect_value_reads<TaskStepJournal>({
        {R"([1,1,10,1,[]])", "ok"},
        {R"([1,1,10,1,[],true])", "ok"},
        {R"([1,1,10,1])", "invalid length 4, expected struct TaskStepJournal with 6 elements"},
        {R"([1,1,10,1,{}])", "invalid type: map, expected a sequence"},
        {R"([1,1,10,1,[{"label":"a","state":"done"},["b","failed",3]]])", "ok"},
        {R"([1,1,10,1,[["a"]]])", "invalid length 1, expected struct TaskStep with 3 elements"},
        {R"([1,1,10,1,[],true,0])", "invalid length 7, expected fewer elements in array"},
    });
    // Attempt 2 and revision 3 differ from the other numbers. The first step gives no time and
    // must stay without one, while the second keeps its 3.
    auto journal = json::read_from_value<TaskStepJournal>(parse_json(R"([1,2,10,3,[["a","done"],["b","failed",3]]])"));
    ASSERT_TRUE(journal.ok()) << journal.error();
    EXPECT_FALSE(journal->claims_verified);
    ASSERT_EQ(journal->steps.size(), 2u);
    EXPECT_FALSE(journal->steps[0].changed_at_ms);
    EXPECT_EQ(journal->steps[1].changed_at_ms, 3u);

    // The third position is optional, so null and a missing element both read, but a fourth
    // element is surplus. State words are matched with their case.
    expect_value_reads<TaskStep>({
        {R"(["a","done"])", "ok"},
        {R"(["a","done",null])", "ok"},
        {R"(["a","Done"])",
         "unknown variant `Done`, expected one of `not_started`, `in_progress`, `done`, `failed`, `skipped`"},
        {R"(["a","done",1,2])", "invalid length 4, expected fewer elements in array"},
    });
}

TEST(ValueReaders, ToolRequestArrayForms) {
    // Three elements report length 5: model and count default at positions 4 and 5, and the task
    // at position 6 is the first without a default. A null count is refused even though a left-out
    // count reads as 1.
    expect_value_reads<LaunchRequest>({
        {R"({"group":"g","task":"t","count":null})", "invalid type: null, expected usize"},
        {R"({"group":"g","task":"t","count":0,"text":"x"})",
         "unknown field `text`, expected one of `provider`, `name`, `group`, `room`, `model`, `count`, `prompt`, "
         "`task`, `room_manager`, `expected_manager_revision`, `reasoning_effort`"},
        // Provider and name take their defaults; the room's position is the first one missing.
        {"[]", "invalid length 2, expected struct Launch with 9 elements"},
        {R"(["claude","W","r"])", "invalid length 5, expected struct Launch with 9 elements"},
        {R"(["claude","W","r","m",2,"t"])", "ok"},
    });
    // In the array form `agent` and `policy` may be null but must be present, so four elements
    // fail. The object form may leave both out.
    expect_value_reads<RoomManagerRequest>({
        {R"(["assign","r",7,null,null])", "ok"},
        {R"(["assign","r",7,null])", "invalid length 4, expected struct Request with 5 elements"},
        {R"(["assign","r",7,null,null,1])", "invalid length 6, expected fewer elements in array"},
        {R"(["Assign","r",7,null,null])",
         "unknown variant `Assign`, expected one of `assign`, `remove`, `pause`, `resume`, `configure`"},
    });
    auto request = json::read_from_value<RoomManagerRequest>(parse_json(R"(["assign","r",7,null,null])"));
    ASSERT_TRUE(request.ok());
    EXPECT_EQ(request->operation, RoomManagerOperation::Assign);
    EXPECT_EQ(request->room, "r");
    EXPECT_EQ(request->expected_revision, 7u);
    EXPECT_FALSE(request->agent || request->policy);
    // The operation word picks the variant; the rest is that variant's array.
    auto submit = read_worker_report_request(parse_json(R"(["submit"])"));
    ASSERT_FALSE(submit.ok());
    // The length is counted after the operation word: `["submit"]` has one element, the word
    // itself, which leaves 0 of the variant's 5.
    EXPECT_EQ(submit.error(), "invalid length 0, expected struct variant WorkerReport::Submit with 5 elements");
    // An unknown operation has no variant to read the rest with, so the error names the word and
    // not the stray 1 after it.
    auto bad_name = read_worker_report_request(parse_json(R"(["finish",1])"));
    ASSERT_FALSE(bad_name.ok());
    EXPECT_EQ(bad_name.error(),
              "unknown variant `finish`, expected one of `declare_steps`, `update_step`, `submit`, `read_feedback`");
}

TEST(ValueReaders, AgentRecords) {
    // Left open like the delivery text above, so that rows can append members or repeat one
    // already given.
    const std::string agent =
        R"({"id":0,"workspace_id":1,"group_id":2,"display_name":"A","provider":"codex","generation":0,"active":true,"busy":false)";
    // Without a `status` member the record takes the whole of default_agent_status(), including
    // its explanatory reason.
    auto plain = json::read_from_value<AgentRecord>(parse_json(agent + "}"));
    ASSERT_TRUE(plain.ok()) << plain.error();
    EXPECT_FALSE(plain->session_id);
    EXPECT_EQ(plain->status, default_agent_status());
    EXPECT_EQ(plain->status.reason,
              "Existing snapshot has no canonical lifecycle observation; stopped versus lost is unknown.");
    // An empty status object is not a missing one. Its members default one by one, which gives the
    // same stopped phase and legacy quality but no reason text.
    auto empty_status = json::read_from_value<AgentRecord>(parse_json(agent + R"(,"status":{}})"));
    ASSERT_TRUE(empty_status.ok());
    EXPECT_EQ(empty_status->status.phase, AgentPhase::Stopped);
    EXPECT_EQ(empty_status->status.quality, StatusQuality::Legacy);
    EXPECT_FALSE(empty_status->status.reason);
    // Rows that repeat `id`, `provider` or `display_name` rely on the later value being the one
    // read: `id` is first 0, then -1, and the error is about -1. Unknown members are ignored here,
    // unlike in tasks and tool requests. Eight array elements fail because `session_id` must be
    // present, if only as null; nine read, with the status defaulted.
    expect_value_reads<AgentRecord>({
        {agent + R"(,"status":null})", "invalid type: null, expected struct AgentStatus"},
        {agent + R"(,"id":-1})", "invalid value: integer `-1`, expected u64"},
        {agent + R"(,"provider":"Codex"})",
         "unknown variant `Codex`, expected one of `codex`, `kiro`, `cursor`, `opencode`, `claude`"},
        {agent + R"(,"session_id":null,"extra":[1]})", "ok"},
        {agent + R"(,"display_name":null})", "invalid type: null, expected a string"},
        {R"([1,1,2,"A","codex",0,true,false])", "invalid length 8, expected struct AgentRecord with 10 elements"},
        {R"([1,1,2,"A","codex",0,true,false,null])", "ok"},
    });
    // All status members have defaults, so even an empty array reads. A default does not make null
    // acceptable: `dispatch_paused` refuses it. The queue count is 32 bits wide, so 4294967295
    // reads and one more is refused.
    expect_value_reads<AgentStatus>({
        {"[]", "ok"},
        {R"({"queued_count":4294967295})", "ok"},
        {R"({"queued_count":4294967296})", "invalid value: integer `4294967296`, expected u32"},
        {R"({"dispatch_paused":null})", "invalid type: null, expected a boolean"},
        {"[" + std::string("\"stopped\",\"legacy\",null,null,0,null,false,null,null,0,null,null,1") + "]",
         "invalid length 13, expected fewer elements in array"},
        {R"({"phase":"sleeping"})",
         "unknown variant `sleeping`, expected one of `starting`, `ready`, `queued`, `busy`, `paused`, `stopped`, "
         "`session_lost`"},
    });
}

// Each position of an array form takes one element: null is absent only for an
// optional field, a list takes only an array, a record an object or an array.
TEST(ValueReaders, ArrayFormElementsByValueType) {
    // Nine of the agent's ten elements: the status is left off the end, which is allowed, while
    // null in its place is refused below.
    const std::string status_less = R"([1,1,2,"A","codex",0,true,false,null])";
    // Positions 5 and 6 accept null, but a number given at position 6 is still checked, so -1 is
    // refused there. Further on, null meets a plain u32 and fails, although that position could
    // have been left off.
    expect_value_reads<PendingManagerEvent>({
        {R"([1,2,"s",false])", "ok"},
        {R"([1,2,"s",false,null,null])", "ok"},
        {R"([1,2,null,false])", "invalid type: null, expected a string"},
        {R"([1,2,"s",null])", "invalid type: null, expected a boolean"},
        {R"([1,2,"s",false,null,null,null,null])", "invalid type: null, expected u32"},
        {R"([1,2,"s",false,null,-1])", "invalid value: integer `-1`, expected u64"},
    });
    // Six elements end before the occurrence count, so its 0 is the default and not something read
    // from the array.
    auto event = json::read_from_value<PendingManagerEvent>(parse_json(R"([1,2,"s",false,null,null])"));
    ASSERT_TRUE(event.ok()) << event.error();
    EXPECT_FALSE(event->subject_id);
    EXPECT_EQ(event->occurrence_count, 0u);
    // A short row ends at the element under test. Those arrays are too short as well, yet the type
    // error comes first, because elements are read in order and the length matters only when the
    // next required one is missing.
    expect_value_reads<ManagedTask>({
        {R"([1,1,2,"T","D",null])", "invalid type: null, expected a string"},
        {R"([1,1,2,"T","D","A",null,null,null])", "invalid type: null, expected a sequence"},
        {R"([1,1,2,"T","D","A",null,null,{}])", "invalid type: map, expected a sequence"},
        {R"([1,1,2,"T","D","A",null,null,[],null])", "invalid type: null, expected string or map"},
        {R"([1,1,2,"T","D","A",null,null,[],"todo",null,null,null,null])", "invalid type: null, expected a sequence"},
        {R"([1,1,2,"T","D","A",null,null,[],"todo",null,null,null,[],null])", "invalid type: null, expected u32"},
        {R"([1,1,2,"T","D","A",null,null,[],"todo",null,null,null,[],1,1,"r"])",
         "invalid type: string \"r\", expected struct TaskResult"},
        {R"([1,1,2,"T","D","A",null,null,[],"todo",null,null,null,[],1,1,null,null,null,[],null])",
         "invalid type: null, expected a sequence"},
        // The failing element is reported before the array's surplus.
        {R"([1,1,2,"T","D","A",null,null,[],"todo",null,null,null,[],1,1,null,null,null,[],[],"x",0])",
         "invalid length 23, expected fewer elements in array"},
        {R"([1,1,2,"T","D","A",null,null,[],"todo",null,null,null,[],1,"x",null,null,null,[],[],"x"])",
         "invalid type: string \"x\", expected u64"},
    });
    // The tenth element takes a status in object or array form. An empty array gives a status
    // built from member defaults; null or a bare phase word is no record at all.
    expect_value_reads<AgentRecord>({
        {R"([1,1,2,"A","codex",0,true,false,null,null])", "invalid type: null, expected struct AgentStatus"},
        {R"([1,1,2,"A","codex",0,true,false,null,"stopped"])",
         "invalid type: string \"stopped\", expected struct AgentStatus"},
        {R"([1,1,2,"A","codex",0,true,false,null,[]])", "ok"},
    });
    // Leaving the status off an array must give the same default as leaving it out of an object.
    auto agent = json::read_from_value<AgentRecord>(parse_json(status_less));
    ASSERT_TRUE(agent.ok()) << agent.error();
    EXPECT_EQ(agent->status, default_agent_status());
    // Four elements are enough for a plan. Positions 5 and 6 are optional and accept null, but
    // position 7 is a list and position 10 a boolean, and neither takes null for its default.
    expect_value_reads<PlanMetadata>({
        {R"([1,"p","active",4])", "ok"},
        {R"([1,"p","active",4,null,null,null])", "invalid type: null, expected a sequence"},
        {R"([1,"p","active",4,null,null,[],"t","r",null])", "invalid type: null, expected a boolean"},
    });
    // A good first step does not hide a bad second one: the list is read to the element that
    // fails, and that element's error is returned.
    expect_value_reads<TaskStepJournal>({
        {R"([1,1,10,1,null])", "invalid type: null, expected a sequence"},
        {R"([1,1,10,1,[["Build","done"]]])", "ok"},
        {R"([1,1,10,1,[["Build","done"],"x"]])", "invalid type: string \"x\", expected struct TaskStep"},
    });
    // Errors come through from inside nested lists: -1 fails as an element of the eighth
    // position's list, and null fails as the `tools` of a record in the ninth. A list that may be
    // empty must still be written as [], not null.
    expect_value_reads<storage::Workspace>({
        {R"([{},0,{},"a","d",["x"],[3],[2],[]])", "ok"},
        {R"([{},0,{},"a","d",["x"],[3],[-1],[]])", "invalid value: integer `-1`, expected usize"},
        {R"([{},0,{},"a","d",["x"],null,[],[]])", "invalid type: null, expected a sequence"},
        {R"([{},0,{},"a","d",["x"],[],[],null])", "invalid type: null, expected a sequence"},
        {R"([{},0,{},"a","d",["x"],[],[],[{"id":1,"name":"n","command":"c","tools":null}]])",
         "invalid type: null, expected a sequence"},
    });
}

TEST(ValueReaders, RoomManagerToolRequest) {
    const std::string fields = "expected one of `operation`, `room`, `expected_revision`, `agent`, `policy`";
    // Much the same rows as for the manager's own request reader, here through the generic
    // json::read_from_value, which must return the same texts. In the second row the unknown
    // `note` is reported although `room` and the revision are missing.
    expect_value_reads<RoomManagerRequest>({
        {R"({"operation":{"pause":null},"room":"R","expected_revision":3,"policy":null})", "ok"},
        {R"({"operation":"pause","note":"x"})", "unknown field `note`, " + fields},
        {R"({"operation":"Pause","room":"R","expected_revision":3})",
         "unknown variant `Pause`, expected one of `assign`, `remove`, `pause`, `resume`, `configure`"},
        {R"({"operation":"pause","room":"R"})", "missing field `expected_revision`"},
        {R"({"operation":"pause","room":"R","expected_revision":"3"})", "invalid type: string \"3\", expected u64"},
        {R"(["pause","R",3])", "invalid length 3, expected struct Request with 5 elements"},
        {"7", "invalid type: integer `7`, expected struct Request"},
    });
    // Shows what the first row reads to: the one-member object becomes Pause, and the null policy
    // is absent.
    auto read = json::read_from_value<RoomManagerRequest>(
        parse_json(R"({"operation":{"pause":null},"room":"R","expected_revision":3,"policy":null})"));
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read->operation, RoomManagerOperation::Pause);
    EXPECT_FALSE(read->policy);
}

TEST(ValueReaders, PlanAndCollaborationRecords) {
    // Agent ids are JSON object keys, so they arrive as text and must be in the one form a number
    // is written in. `07` and `+7` both parse to 7 but are refused as noncanonical, since two
    // spellings could otherwise name one agent. 18446744073709551616 is 2 to the 64th, one past
    // the largest id. Unknown members are refused, and all four known ones may be left out.
    expect_value_reads<storage::Graph>({
        {"{}", "ok"},
        {"[]", "ok"},
        {R"({"owner":1})", "unknown field `owner`, expected one of `specialties`, `links`, `rules`, `positions`"},
        {R"({"specialties":{"07":["builder"]}})", "Noncanonical agent map key"},
        {R"({"specialties":{"+7":["builder"]}})", "Noncanonical agent map key"},
        {R"({"specialties":{"7 ":["builder"]}})", "invalid digit found in string"},
        {R"({"specialties":{"":["builder"]}})", "cannot parse integer from empty string"},
        {R"({"specialties":{"18446744073709551616":[]}})", "number too large to fit in target type"},
        {R"({"positions":{"7":"x"}})", "invalid type: string \"x\", expected struct Placement"},
        {"[{},[],[],{},1]", "invalid length 5, expected fewer elements in array"},
    });
    auto graph = json::read_from_value<storage::Graph>(
        parse_json(R"({"specialties":{"10":[],"7":["builder","builder","planner"]}})"));
    ASSERT_TRUE(graph.ok()) << graph.error();
    // Specialties behave as a set: the repeated `builder` is kept once, and the items come in the
    // order of the specialties' own values, planner before builder, not in the order given.
    EXPECT_EQ(graph->specialties.at(storage::AgentId{7}).items(), (std::vector<Specialty>{Specialty::Planner, Specialty::Builder}));
    // Ids are ordered as numbers. Ordered as text, "10" would come before "7".
    EXPECT_EQ(graph->specialties.begin()->first, storage::AgentId{7});
    // A link needs its two ends and a label. The last three positions have defaults and may be
    // left off, and a role may also be null.
    expect_value_reads<Link>({
        {R"({"from":1,"to":2,"label":"l","from_role":null})", "ok"},
        {R"({"from":1,"to":2})", "missing field `label`"},
        {R"([1,2,"l"])", "ok"},
        {R"([1,2])", "invalid length 2, expected struct Link with 6 elements"},
    });
    // A complete link object, closed this time, to be embedded in the rule texts below.
    const std::string link = R"({"from":1,"to":2,"label":"l"})";
    // The attempt limit is 16 bits wide: 500 reads, while 70000 is past 65535. It is optional, yet
    // the array form must still give its position, so three elements fail.
    expect_value_reads<LinkRule>({
        {R"({"link":)" + link + R"(,"text":"t","trigger":"approved","max_attempts":500})", "ok"},
        {R"({"link":)" + link + R"(,"text":"t","trigger":"approved","max_attempts":70000})",
         "invalid value: integer `70000`, expected u16"},
        {R"([)" + link + R"(,"t","approved"])", "invalid length 3, expected struct LinkRule with 4 elements"},
    });
    // With two known fields the text reads "expected `a` or `b`"; the longer lists above use
    // "expected one of".
    expect_value_reads<CompletionInvalidation>({
        {R"({"reason":"r","recorded_at":1,"by":"x"})", "unknown field `by`, expected `reason` or `recorded_at`"},
        {R"(["r"])", "invalid length 1, expected struct CompletionInvalidation with 2 elements"},
    });
    // Null is refused for `note`, a plain text, but accepted for the optional `invalidated`.
    expect_value_reads<PlanCompletion>({
        {R"({"actor":"a","completed_at":1,"content_revision":"c","note":null})", "invalid type: null, expected a string"},
        {R"({"actor":"a","completed_at":1,"content_revision":"c","note":"n","invalidated":null})", "ok"},
        {R"(["a",1,"c"])", "invalid length 3, expected struct PlanCompletion with 6 elements"},
        {R"({"actor":"a"})", "missing field `completed_at`"},
    });
    // The positions named in the comment below count from zero. `["p","r"]` passes the defaulted
    // third element and stops at the fourth, hence length 3, while `["p"]` stops at once because
    // the revision has no default.
    expect_value_reads<PlanFieldReference>({
        {R"({"name":"p","revision":"r","total_bytes":1,"excerpt":"e"})", "ok"},
        {R"({"name":"p","revision":"r","excerpt":"e"})", "missing field `total_bytes`"},
        {R"({"name":"p","revision":"r","total_bytes":-1,"excerpt":"e"})", "invalid value: integer `-1`, expected usize"},
        // Position 2 is defaulted and position 3 is not: two elements ask for three.
        {R"(["p","r"])", "invalid length 3, expected struct PlanFieldReference with 5 elements"},
        {R"(["p"])", "invalid length 1, expected struct PlanFieldReference with 5 elements"},
        {R"(["p","r",0,1])", "invalid length 4, expected struct PlanFieldReference with 5 elements"},
        {R"(["p","r",0,1,"e"])", "ok"},
    });
    // The reader sets no limits of its own: zero attempts and a text of 10000 characters both
    // read, so a caller that wants bounds must check them after reading.
    expect_value_reads<LinkRule>({
        {R"({"link":)" + link + R"(,"text":"t","trigger":"approved","max_attempts":0})", "ok"},
        {R"({"link":)" + link + R"(,"text":"t","trigger":"approved","max_attempts":null})", "ok"},
        {R"({"link":)" + link + R"(,"text":")" + std::string(10000, 'x') + R"(","trigger":"custom"})", "ok"},
    });
    // A null limit must read as absent, not as 0, which is a value of its own in the rows above.
    auto rule = json::read_from_value<LinkRule>(
        parse_json(R"({"link":)" + link + R"(,"text":"t","trigger":"blocked","max_attempts":null})"));
    ASSERT_TRUE(rule.ok()) << rule.error();
    EXPECT_FALSE(rule->max_attempts);
    EXPECT_EQ(rule->link.kind, LinkKind::Collaborate) << "a link without kind collaborates";
    EXPECT_FALSE(rule->link.from_role);
    // One map holds both placement forms: `[1,2,3]` stands for group 1, x 2 and y 3. Agent 10 is
    // written first, so the order checked below comes from the map and not from the text.
    auto ordered = json::read_from_value<storage::Graph>(parse_json(R"({"positions":{"10":{"group":1,"x":2,"y":3},"9":[1,2,3]}})"));
    ASSERT_TRUE(ordered.ok()) << ordered.error();
    ASSERT_EQ(ordered->positions.size(), 2u);
    EXPECT_EQ(ordered->positions.begin()->first, storage::AgentId{9}) << "agent 9 before agent 10";
    // Left-out waivers become an empty list and a left-out invalidation stays absent, so a
    // completion reads as still valid unless the text says otherwise.
    auto completion = json::read_from_value<PlanCompletion>(
        parse_json(R"({"actor":"a","completed_at":1,"content_revision":"c","note":"n"})"));
    ASSERT_TRUE(completion.ok()) << completion.error();
    EXPECT_TRUE(completion->waivers.empty());
    EXPECT_FALSE(completion->invalidated);
}

}  // namespace
}  // namespace vantoril::manager
