// Manager, plan and workspace records read from parsed values: one table of
// inputs and the exact result text per record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/record.h"
#include "json/writer.h"
#include "manager/manager_records.h"
#include "manager/outcome_record_readers.h"
#include "manager/command_records.h"
#include "manager/plan_records.h"
#include "manager/request_records.h"
#include "manager/role_record_readers.h"
#include "manager/tool_request_records.h"
#include "storage/conversation_profile.h"
#include "storage/launch_profile.h"
#include "storage/settings.h"
#include "storage/settings_json.h"
#include "storage/workspace.h"
#include "support/json_text.h"
#include "support/read_rows.h"

namespace vantoril::manager {
namespace {

using test::parse_json;

using test::expect_value_reads;
using test::ReadRow;

// The object with the given members replaced (empty value: member removed).
std::string edited(std::string_view base, std::vector<std::pair<std::string, std::string>> changes) {
    // The base must be a JSON object, and each value is itself JSON text, so a string needs its
    // own quotes: 7 gives a number and \"7\" gives a string. The empty value can mean removal
    // because empty text is not valid JSON; an empty JSON string is written as two quotes. Changes
    // run in list order on one parsed copy, and the base text stays as it was.
    json::Value v = parse_json(base);
    for (auto& [key, value] : changes) {
        if (value.empty()) v.as_object().erase(key);
        else v.as_object().set(key, parse_json(value));
    }
    return json::write_compact(v);
}

// Nine of the twelve policy members. The three left out, objective_task_id, schedule_minutes and
// max_peer_hops, are filled in by the reader, so this text reads ok and also serves to test the
// defaults. Adding one of them here would take that cover away.
constexpr std::string_view kPolicy =
    R"({"instructions":"","mode":"on_demand","allowed_templates":[],"max_active_workers":1,"max_turns_per_run":1,)"
    R"("max_turns_per_minute":1,"retry_attempts":0,"daily_turn_allowance":1,"require_review":false})";

// Twelve of the fifteen record members: wake_on_report, active_decision_id and run_task_ids are
// left out and must be defaulted. The policy is spliced in as an object, not as quoted text. A row
// can change one member with edited and leave the rest valid, so the error it expects comes from
// that member.
std::string manager_record() {
    return R"({"agent_id":7,"scope":{"scope":"workspace","workspace_id":1},"role_revision":1,"state":"paused",)"
           R"("policy":)" + std::string(kPolicy) +
           R"(,"turns_this_run":0,"minute_bucket":0,"turns_this_minute":0,"utc_day":0,"turns_today":0,)"
           R"("repair_used":false,"no_progress_count":0})";
}

TEST(ParsedValueReaders, ManagerRoleRecords) {
    const std::string record = manager_record();
    // The list follows the order of the array form, not the sorted order in which members are
    // visited, and it is part of the exact error text. Adding or moving a field changes it here.
    const std::string fields =
        "expected one of `agent_id`, `scope`, `role_revision`, `state`, `wake_on_report`, `policy`, "
        "`turns_this_run`, `minute_bucket`, `turns_this_minute`, `utc_day`, `turns_today`, `active_decision_id`, "
        "`repair_used`, `no_progress_count`, `run_task_ids`";
    // Members are visited in byte order of their keys, and the first bad one ends the read. With
    // agent_id given as a string, zzz comes later and the type error wins; aaa comes earlier and
    // the unknown field wins. Agent_id is another name altogether, because keys are
    // case-sensitive. Missing members are looked for after the visit, so note is reported even
    // when agent_id and scope are gone.
    expect_value_reads<ManagerRecord>({
        {record, "ok"},
        {edited(record, {{"note", "1"}}), "unknown field `note`, " + fields},
        {edited(record, {{"note", "1"}, {"agent_id", ""}, {"scope", ""}}), "unknown field `note`, " + fields},
        {edited(record, {{"agent_id", "\"7\""}, {"zzz", "1"}}), "invalid type: string \"7\", expected u64"},
        {edited(record, {{"agent_id", "\"7\""}, {"aaa", "1"}}), "unknown field `aaa`, " + fields},
        {edited(record, {{"agent_id", ""}, {"Agent_id", "7"}}), "unknown field `Agent_id`, " + fields},
        {edited(record, {{"repair_used", ""}}), "missing field `repair_used`"},
        {edited(record, {{"active_decision_id", "null"}}), "ok"},
        {edited(record, {{"active_decision_id", "5"}}), "invalid type: integer `5`, expected a string"},
        {edited(record, {{"utc_day", "-1"}}), "ok"},
        {edited(record, {{"turns_today", "-1"}}), "invalid value: integer `-1`, expected u32"},
        {edited(record, {{"no_progress_count", "256"}}), "invalid value: integer `256`, expected u8"},
        {edited(record, {{"policy", "null"}}), "invalid type: null, expected struct ManagerPolicy"},
        {edited(record, {{"state", "\"Paused\""}}),
         "unknown variant `Paused`, expected one of `paused`, `running`, `needs_attention`"},
        {R"([7,{"scope":"workspace","workspace_id":1},1,"paused"])",
         "invalid length 5, expected struct ManagerRecord with 15 elements"},
        {R"([7,{"scope":"workspace","workspace_id":1},1,"paused",false,)" + std::string(kPolicy) +
             R"(,0,0,0,0,0,null,false,0])",
         "ok"},
        {R"([7,{"scope":"workspace","workspace_id":1},1,"paused",false,)" + std::string(kPolicy) +
             R"(,0,0,0,0,0,null,false,0,null])",
         "invalid type: null, expected a sequence"},
    });
    // The members left out of the text come back as false and an empty list. The negative utc_day
    // is kept as -1 because that field is signed, while turns_today refuses the same number.
    auto read = json::read_from_value<ManagerRecord>(parse_json(edited(record, {{"utc_day", "-1"}})));
    ASSERT_TRUE(read.ok());
    EXPECT_FALSE(read->wake_on_report);
    EXPECT_TRUE(read->run_task_ids.empty());
    EXPECT_EQ(read->utc_day, -1);

    const std::string policy(kPolicy);
    // Eleven elements stop just before max_peer_hops and are enough, and a twelfth sets it. In
    // allowed_templates the second element fails, and the message describes that element without
    // giving its place in the list.
    expect_value_reads<ManagerPolicy>({
        {edited(policy, {{"allowed_templates", R"([3,"4"])"}}), "invalid type: string \"4\", expected u64"},
        {edited(policy, {{"note", "1"}}),
         "unknown field `note`, expected one of `instructions`, `mode`, `objective_task_id`, `allowed_templates`, "
         "`max_active_workers`, `max_turns_per_run`, `max_turns_per_minute`, `retry_attempts`, "
         "`daily_turn_allowance`, `schedule_minutes`, `require_review`, `max_peer_hops`"},
        {R"(["","on_demand",null,[],1,1,1,0,1,null,false])", "ok"},
        {R"(["","on_demand",null,[],1,1,1,0,1,null,false,0])", "ok"},
    });
    auto defaults = json::read_from_value<ManagerPolicy>(parse_json(policy));
    ASSERT_TRUE(defaults.ok());
    // Absent means 8, while the 0 read below stays 0. A reader that took zero for not set would
    // pass the first check and fail the second.
    EXPECT_EQ(defaults->max_peer_hops, 8);
    EXPECT_FALSE(defaults->objective_task_id);
    EXPECT_FALSE(defaults->schedule_minutes);
    auto zero_hops = json::read_from_value<ManagerPolicy>(parse_json(edited(policy, {{"max_peer_hops", "0"}})));
    ASSERT_TRUE(zero_hops.ok());
    EXPECT_EQ(zero_hops->max_peer_hops, 0);

    // Unlike the manager record, a group ignores unknown members, so color passes with an array
    // inside it. Missing members are reported in declaration order: with both id and workspace_id
    // gone, id is named. In the array form the known positions are read before a surplus is
    // judged: a fourth element alone gives the length error, but with x in second place the type
    // error comes first.
    expect_value_reads<GroupRecord>({
        {R"({"id":3,"workspace_id":1,"display_name":"Ops","color":[1,{}]})", "ok"},
        {"{}", "missing field `id`"},
        {R"({"display_name":"Ops"})", "missing field `id`"},
        {R"({"id":3,"display_name":"Ops"})", "missing field `workspace_id`"},
        {R"([3,1,"Ops"])", "ok"},
        {"[3,1]", "invalid length 2, expected struct GroupRecord with 3 elements"},
        {"[]", "invalid length 0, expected struct GroupRecord with 3 elements"},
        {R"([3,1,"Ops",9])", "invalid length 4, expected fewer elements in array"},
        {R"([3,"x","Ops",9])", "invalid type: string \"x\", expected u64"},
        {"true", "invalid type: boolean `true`, expected struct GroupRecord"},
    });
    // group_id is required as a number, so null is refused instead of being read as no group.
    // Provider names match exactly, in lower case.
    expect_value_reads<WorkerTemplate>({
        {R"({"id":1,"workspace_id":1,"group_id":null,"name":"n","provider":"codex","model":"","allow_edits":false})",
         "invalid type: null, expected u64"},
        {R"({"id":1,"workspace_id":1,"group_id":1,"name":"n","provider":"Codex","model":"","allow_edits":false})",
         "unknown variant `Codex`, expected one of `codex`, `kiro`, `cursor`, `opencode`, `claude`"},
    });
}

// The role records' own readers: the value reader by the value's kind, and the
// object and array readers (where a record has them) on the entries or
// elements alone, agree row by row.
template <class T>
struct RoleReaders {
    // Called for every row, so it must be set. The two readers below may stay null, and
    // expect_role_reads tests them before calling.
    Result<T> (*value)(json::Value);
    Result<T> (*object)(json::Object) = nullptr;
    Result<T> (*array)(json::Array) = nullptr;
};

// The record's reader, for records read only as members of others.
template <class T> Result<T> read_record(json::Value value) { return json::read_from_value<T>(std::move(value)); }

// Runs each row through the value reader and, when the input is an object or array and the record
// has such a reader, through that one too. Both must give the same text, and two successful reads
// must give equal records. A scalar or null input reaches the value reader alone.
template <class T>
void expect_role_reads(const RoleReaders<T>& readers, const std::vector<ReadRow>& rows) {
    for (const ReadRow& row : rows) {
        SCOPED_TRACE(row.input);
        // The readers take their argument by value, so handing over input by name copies it and
        // leaves it whole for the next reader. Moving it into the first call would leave the later
        // checks with a moved-from value.
        json::Value input = parse_json(row.input);
        auto by_value = readers.value(input);
        EXPECT_EQ(by_value ? "ok" : by_value.error(), row.result);
        if (input.is_object() && readers.object) {
            auto by_object = readers.object(input.as_object());
            EXPECT_EQ(by_object ? "ok" : by_object.error(), row.result);
            if (by_object && by_value) EXPECT_EQ(*by_object, *by_value);
        }
        if (input.is_array() && readers.array) {
            auto by_array = readers.array(input.as_array());
            EXPECT_EQ(by_array ? "ok" : by_array.error(), row.result);
            if (by_array && by_value) EXPECT_EQ(*by_array, *by_value);
        }
    }
}

TEST(ParsedValueReaders, ManagerRoleRecordReaders) {
    const std::string record = manager_record();
    const std::string policy(kPolicy);
    // Eleven elements, ending with require_review, so max_peer_hops is left to its default.
    // Cutting off the last bracket with substr and adding text gives the twelfth element in the
    // rows further down.
    const std::string policy_array = R"(["","on_demand",null,[],1,1,1,0,1,null,false])";
    // Fourteen of the fifteen positions, with values the object text does not have: group scope,
    // wake_on_report true, utc_day -3, a decision id, and 255, the largest no_progress_count a u8
    // holds. The missing fifteenth is run_task_ids.
    const std::string record_array = R"([7,{"scope":"group","workspace_id":1,"group_id":2},1,"running",true,)" +
                                     policy_array + R"(,0,0,0,-3,0,"d-1",false,255])";
    // The object slot is null, so object rows are checked through the value reader alone.
    const RoleReaders<ManagerRecord> records{&read_manager_record_from_value, nullptr,
                                             &read_manager_record_from_array};
    // The short array shows how lengths are counted. It holds four elements; the fifth position,
    // wake_on_report, is filled with its default, and policy in the sixth has none, so the error
    // says length 5 and not 4. At the other end, run_task_ids may be left off or given as a list,
    // but null is refused: absent and null are different inputs for a list.
    expect_role_reads(records, {
        {record, "ok"},
        {record_array, "ok"},
        {record_array.substr(0, record_array.size() - 1) + ",[4,5]]", "ok"},
        {record_array.substr(0, record_array.size() - 1) + ",null]", "invalid type: null, expected a sequence"},
        {edited(record, {{"repair_used", ""}}), "missing field `repair_used`"},
        {edited(record, {{"policy", policy_array}}), "ok"},
        {edited(record, {{"policy", "null"}}), "invalid type: null, expected struct ManagerPolicy"},
        {edited(record, {{"policy", edited(policy, {{"mode", ""}})}}), "missing field `mode`"},
        {edited(record, {{"state", "\"Paused\""}}),
         "unknown variant `Paused`, expected one of `paused`, `running`, `needs_attention`"},
        {edited(record, {{"no_progress_count", "256"}}), "invalid value: integer `256`, expected u8"},
        {R"([7,{"scope":"workspace","workspace_id":1},1,"paused"])",
         "invalid length 5, expected struct ManagerRecord with 15 elements"},
        {"\"role\"", R"(invalid type: string "role", expected struct ManagerRecord)"},
    });
    // Checks that positions landed in their own fields, which a bare ok would not show: two
    // neighbouring numbers read in swapped order would still be accepted by the table.
    auto from_array = read_manager_record_from_array(parse_json(record_array).as_array());
    ASSERT_TRUE(from_array) << from_array.error();
    EXPECT_TRUE(from_array->wake_on_report);
    EXPECT_EQ(from_array->utc_day, -3);
    EXPECT_EQ(from_array->active_decision_id, std::optional<std::string>("d-1"));
    EXPECT_EQ(from_array->no_progress_count, 255);
    EXPECT_TRUE(from_array->run_task_ids.empty());
    EXPECT_EQ(from_array->policy.max_peer_hops, 8);
    EXPECT_EQ(from_array->scope, (ManagerScope{GroupScope{1, 2}}));

    const RoleReaders<ManagerPolicy> policies{&read_record<ManagerPolicy>};
    // The bounds of the last position: 0 is accepted and 256 is one past what a u8 holds. Ten
    // elements end before require_review, which has no default, so the length reported is 10.
    // allowed_templates has no default either, although it is a list; leaving it out is an error,
    // unlike run_task_ids in the manager record.
    expect_role_reads(policies, {
        {policy, "ok"},
        {policy_array, "ok"},
        {policy_array.substr(0, policy_array.size() - 1) + ",0]", "ok"},
        {policy_array.substr(0, policy_array.size() - 1) + ",256]", "invalid value: integer `256`, expected u8"},
        {edited(policy, {{"allowed_templates", ""}}), "missing field `allowed_templates`"},
        {edited(policy, {{"allowed_templates", R"([3,"4"])"}}), "invalid type: string \"4\", expected u64"},
        {R"(["","on_demand",null,[],1,1,1,0,1,null])", "invalid length 10, expected struct ManagerPolicy with 12 elements"},
        {"null", "invalid type: null, expected struct ManagerPolicy"},
    });
    auto hops = json::read_from_value<ManagerPolicy>(parse_json(policy));
    ASSERT_TRUE(hops);
    EXPECT_EQ(hops->max_peer_hops, 8);
    auto zero = json::read_from_value<ManagerPolicy>(parse_json(policy_array.substr(0, policy_array.size() - 1) + ",0]"));
    ASSERT_TRUE(zero);
    EXPECT_EQ(zero->max_peer_hops, 0);

    const std::string worker =
        R"({"id":1,"workspace_id":2,"group_id":3,"name":"n","provider":"claude","model":"","allow_edits":true})";
    const RoleReaders<WorkerTemplate> templates{&read_worker_template_from_value};
    // Six elements fail because the seventh position, allow_edits, has no default. Unknown members
    // are refused here, while the group rows below accept one.
    expect_role_reads(templates, {
        {worker, "ok"},
        {R"([1,2,3,"n","claude","",true])", "ok"},
        {R"([1,2,3,"n","claude",""])", "invalid length 6, expected struct WorkerTemplate with 7 elements"},
        {edited(worker, {{"group_id", "null"}}), "invalid type: null, expected u64"},
        {edited(worker, {{"provider", "\"Codex\""}}),
         "unknown variant `Codex`, expected one of `codex`, `kiro`, `cursor`, `opencode`, `claude`"},
        {edited(worker, {{"note", "1"}}),
         "unknown field `note`, expected one of `id`, `workspace_id`, `group_id`, `name`, `provider`, `model`, "
         "`allow_edits`"},
    });
    auto read_worker = read_worker_template_from_value(parse_json(worker));
    ASSERT_TRUE(read_worker);
    EXPECT_EQ(read_worker->provider, ProviderCli::ClaudeCode);

    const RoleReaders<GroupRecord> groups{&read_group_record_from_value};
    expect_role_reads(groups, {
        {R"({"id":7,"workspace_id":2,"display_name":"Ops","note":{"x":[1]}})", "ok"},
        {R"([7,2,"Ops"])", "ok"},
        {"[7,2]", "invalid length 2, expected struct GroupRecord with 3 elements"},
        {R"({"id":7,"workspace_id":2})", "missing field `display_name`"},
    });
    auto group = read_group_record_from_value(parse_json(R"({"id":7,"workspace_id":2,"display_name":"Ops","x":1})"));
    ASSERT_TRUE(group);
    EXPECT_EQ(*group, (GroupRecord{7, 2, "Ops"}));
}

TEST(ParsedValueReaders, ManagerEventsOutcomesAndLaunches) {
    // The four required members of thirteen; the other nine are filled in by the reader.
    const std::string event = R"({"id":1,"manager_id":2,"summary":"s","acknowledged":false})";
    // worker_report and worker_reported differ by two letters, and the second belongs to
    // ProgressKnowledge, so here it is refused. The array form needs its first four positions:
    // three elements fail, four pass. occurrence_count is a u32, whose largest value is
    // 4294967295, so one more is an invalid value.
    expect_value_reads<PendingManagerEvent>({
        {event, "ok"},
        {R"([1,2,"s",false])", "ok"},
        {R"([1,2,"s"])", "invalid length 3, expected struct PendingManagerEvent with 13 elements"},
        {edited(event, {{"trigger_kind", "null"}}), "ok"},
        {edited(event, {{"trigger_kind", "\"worker_reported\""}}),
         "unknown variant `worker_reported`, expected one of `message_received`, `worker_report`, "
         "`task_state_changed`, `delivery_failed`"},
        {edited(event, {{"note", "1"}}),
         "unknown field `note`, expected one of `id`, `manager_id`, `summary`, `acknowledged`, `trigger_kind`, "
         "`subject_id`, `subject_revision`, `occurrence_count`, `first_triggered_at_ms`, `last_triggered_at_ms`, "
         "`wake_blocked_reason`, `delivery_id`, `control_delivery_id`"},
        {edited(event, {{"occurrence_count", "4294967296"}}), "invalid value: integer `4294967296`, expected u32"},
    });
    auto object = json::read_from_value<PendingManagerEvent>(parse_json(event));
    auto array = json::read_from_value<PendingManagerEvent>(parse_json(R"([1,2,"s",false])"));
    ASSERT_TRUE(object.ok() && array.ok());
    EXPECT_EQ(object.value(), array.value());
    EXPECT_EQ(object->occurrence_count, 0u);
    EXPECT_FALSE(object->trigger_kind);

    // Three members of eleven. effect names its variant by a single key, so Dispatch with 4 is one
    // whole value.
    const std::string launch = R"({"id":1,"effect":{"Dispatch":4},"state":"queued"})";
    const std::string worker = R"({"template_id":3,"group_id":1,"display_name":"Builder"})";
    // The first position is optional, so the empty array fails at the second and reports length 1.
    // Four elements fail at the fifth, though null there passes. Null is accepted where a field is
    // optional, such as agent_id. It is refused where absence means a default value, such as false
    // for room_manager or empty text for reasoning_effort. The LaunchWorker body must be an
    // object, ignores unknown members and may leave out task_id.
    expect_value_reads<LaunchIntent>({
        {launch, "ok"},
        {edited(launch, {{"extra", "[1]"}}), "ok"},
        {edited(launch, {{"state", "\"Queued\""}}),
         "unknown variant `Queued`, expected one of `queued`, `dispatching`, `sent`, `accepted`, `finished`, "
         "`failed`, `cancelled`, `uncertain`, `cancelling`"},
        {R"([null,1,{"Dispatch":4},"queued",null])", "ok"},
        {"[]", "invalid length 1, expected struct LaunchIntent with 11 elements"},
        {R"([null,1,{"Dispatch":4},"queued"])", "invalid length 4, expected struct LaunchIntent with 11 elements"},
        {R"([null,1,{"Dispatch":4},"queued",null,3,true,true,5,2,"high",0])",
         "invalid length 12, expected fewer elements in array"},
        {edited(launch, {{"reasoning_effort", "null"}}), "invalid type: null, expected a string"},
        {edited(launch, {{"assignment_complete", "null"}}), "invalid type: null, expected a boolean"},
        {edited(launch, {{"room_manager", "null"}}), "invalid type: null, expected a boolean"},
        {edited(launch, {{"expected_manager_revision", "null"}}), "invalid type: null, expected u64"},
        {edited(launch, {{"initial_prompt", "null"}, {"agent_id", "null"}, {"requested_by", "null"}}), "ok"},
        {R"([null,1,{"Dispatch":4},"queued",null,3,true,true,5,2,"high"])", "ok"},
        {edited(launch, {{"effect", R"({"LaunchWorker":)" + worker + "}"}}), "ok"},
        {edited(launch, {{"effect", R"({"LaunchWorker":{"template_id":3,"group_id":1,"display_name":"B","x":1}})"}}),
         "ok"},
        {edited(launch, {{"effect", R"({"LaunchWorker":[3,1,"Builder",null]})"}}),
         "invalid type: sequence, expected struct variant"},
        {edited(launch, {{"effect", R"({"LaunchWorker":{"template_id":3,"display_name":"B"}})"}}),
         "missing field `group_id`"},
    });
    // Absent optional members stay empty, and the others fall back to false, 0 or empty text. The
    // rows above show that null cannot be used to ask for the latter.
    auto plain = json::read_from_value<LaunchIntent>(parse_json(launch));
    ASSERT_TRUE(plain.ok());
    EXPECT_FALSE(plain->initial_prompt);
    EXPECT_FALSE(plain->error);
    EXPECT_FALSE(plain->agent_id);
    EXPECT_FALSE(plain->requested_by);
    EXPECT_FALSE(plain->assignment_complete);
    EXPECT_FALSE(plain->room_manager);
    EXPECT_EQ(plain->expected_manager_revision, 0u);
    EXPECT_EQ(plain->reasoning_effort, "");
    auto launched =
        json::read_from_value<LaunchIntent>(parse_json(edited(launch, {{"effect", R"({"LaunchWorker":)" + worker + "}"}})));
    ASSERT_TRUE(launched.ok());
    const auto* body = std::get_if<CommandEffect::LaunchWorker>(&launched->effect.value);
    ASSERT_TRUE(body);
    EXPECT_EQ(*body, (CommandEffect::LaunchWorker{3, 1, "Builder", std::nullopt}));

    expect_value_reads<CommandOutcome>({
        {R"({"manager_id":1,"decision_id":"d","command_id":"c","canonical_payload":"p","success":true})",
         "missing field `message`"},
        {R"({"manager_id":1,"decision_id":"d","command_id":"c","canonical_payload":"p","success":true,"message":null})",
         "invalid type: null, expected a string"},
        {R"([1,"d","c","p",true,"m"])", "ok"},
        {R"([1,"d","c","p",true,"m",1])", "invalid length 7, expected fewer elements in array"},
    });
}

TEST(ParsedValueReaders, TaskHistoryResultsAndWork) {
    // Four of the six members; delivery_id and completed_at are optional, so the same four also
    // suffice in the array form.
    const std::string cancel = R"({"actor":"a","reason":"r","recorded_at":1,"prior_state":"running"})";
    // Two kinds of wrong number give two wordings. -1 is a whole number out of range, so it is an
    // invalid value; 1.5 is not whole, so it is an invalid type. The object holding just zzz lacks
    // every required member, yet the unknown field is what is reported. Enumeration words match
    // exactly, so Running with a capital fails.
    expect_value_reads<CancellationRecord>({
        {cancel, "ok"},
        {edited(cancel, {{"delivery_id", "null"}}), "ok"},
        {edited(cancel, {{"note", "1"}}),
         "unknown field `note`, expected one of `actor`, `reason`, `recorded_at`, `prior_state`, `delivery_id`, "
         "`completed_at`"},
        {R"({"zzz":1})",
         "unknown field `zzz`, expected one of `actor`, `reason`, `recorded_at`, `prior_state`, `delivery_id`, "
         "`completed_at`"},
        {edited(cancel, {{"prior_state", "\"Running\""}}),
         "unknown variant `Running`, expected one of `todo`, `queued`, `running`, `awaiting_review`, "
         "`changes_requested`, `done`, `blocked`, `failed`, `cancelled`, `cancelling`, `uncertain`"},
        {R"(["a","r",1,"running"])", "ok"},
        {R"(["a","r",1])", "invalid length 3, expected struct CancellationRecord with 6 elements"},
        {R"(["a","r",1,"running",null,null,1])", "invalid length 7, expected fewer elements in array"},
        {edited(cancel, {{"recorded_at", "-1"}}), "invalid value: integer `-1`, expected u64"},
        {edited(cancel, {{"recorded_at", "1.5"}}), "invalid type: floating point `1.5`, expected u64"},
        {"5", "invalid type: integer `5`, expected struct CancellationRecord"},
        {"null", "invalid type: null, expected struct CancellationRecord"},
    });
    // A fifth element is one too many, even though the first four make a valid record: extra
    // positions are counted, not ignored.
    expect_value_reads<AuditRecord>({
        {R"([1,"a","b","d"])", "ok"},
        {R"([1,"a","b","d",5])", "invalid length 5, expected fewer elements in array"},
        {R"({"sequence":1,"actor":"a","action":"b"})", "missing field `detail`"},
    });
    expect_value_reads<ReviewRecord>({
        {R"([3,true,"r",2])", "ok"},
        {R"([3,true,"r"])", "invalid length 3, expected struct ReviewRecord with 4 elements"},
        {"true", "invalid type: boolean `true`, expected struct ReviewRecord"},
    });
    // All eleven members, since the last one has no default: ten array elements already fail, and
    // so does an object without its last digest.
    const std::string amendment =
        R"({"actor":"a","reason":"r","recorded_at":1,"prior_revision":1,"new_revision":2,"description_changed":true,)"
        R"("acceptance_criteria_changed":false,"prior_description_digest":"p","new_description_digest":"n",)"
        R"("prior_acceptance_criteria_digest":"c","new_acceptance_criteria_digest":"d"})";
    const std::string amendment_keys =
        "`actor`, `reason`, `recorded_at`, `prior_revision`, `new_revision`, `description_changed`, "
        "`acceptance_criteria_changed`, `prior_description_digest`, `new_description_digest`, "
        "`prior_acceptance_criteria_digest`, `new_acceptance_criteria_digest`";
    // A number is not taken for a boolean: 1 in description_changed is refused and not read as
    // true. The twelve-element row ends in null, and even null counts as an element.
    expect_value_reads<TaskAmendmentRecord>({
        {amendment, "ok"},
        {edited(amendment, {{"new_acceptance_criteria_digest", ""}}), "missing field `new_acceptance_criteria_digest`"},
        {edited(amendment, {{"description_changed", "1"}}), "invalid type: integer `1`, expected a boolean"},
        {edited(amendment, {{"note", "1"}}), "unknown field `note`, expected one of " + amendment_keys},
        {R"({"note":1})", "unknown field `note`, expected one of " + amendment_keys},
        {R"(["a","r",1,1,2,true,false,"p","n","c","d"])", "ok"},
        {R"(["a","r",1,1,2,true,false,"p","n","c"])",
         "invalid length 10, expected struct TaskAmendmentRecord with 11 elements"},
        {R"(["a","r",1,1,2,true,false,"p","n","c","d",null])", "invalid length 12, expected fewer elements in array"},
    });
    const std::string handoff = R"({"task_id":4,"revision":2,"state":"Waiting","detail":"d"})";
    // Because unknown members are skipped, a misspelt key shows up as a missing one: Task_ID is
    // passed over and task_id is then reported. The state words begin with a capital, unlike the
    // task states. The object may leave out rule and successor, but the array needs all six
    // positions; five elements fail, though the one left out is optional in the object form.
    expect_value_reads<HandoffReceipt>({
        {handoff, "ok"},
        {edited(handoff, {{"note", R"({"deep":[1]})"}}), "ok"},
        {edited(handoff, {{"state", R"("waiting")"}}),
         "unknown variant `waiting`, expected one of `Waiting`, `Delivered`, `Escalated`, `Cancelled`"},
        {edited(handoff, {{"task_id", ""}, {"Task_ID", "4"}}), "missing field `task_id`"},
        {edited(handoff, {{"successor", "-1"}}), "invalid value: integer `-1`, expected u64"},
        {R"([4,2,null,"Delivered","d",9])", "ok"},
        {R"([4,2,null,"Delivered","d"])", "invalid length 5, expected struct HandoffReceipt with 6 elements"},
        {R"([4,2,null,"Delivered","d",9,1])", "invalid length 7, expected fewer elements in array"},
        {"\"r\"", "invalid type: string \"r\", expected struct HandoffReceipt"},
    });
    // The braced list holds its own strings for the whole loop, so the reference stays valid for
    // the text made by edited. The two texts differ in absent against null optional members plus
    // one unknown member, and both must give the same record.
    for (const std::string& text : {handoff, edited(handoff, {{"rule", "null"}, {"successor", "null"}, {"x", "1"}})}) {
        auto read = json::read_from_value<HandoffReceipt>(parse_json(text));
        ASSERT_TRUE(read.ok()) << text;
        EXPECT_EQ(*read, (HandoffReceipt{4, 2, std::nullopt, HandoffState::Waiting, "d", std::nullopt})) << text;
    }

    const std::string result = R"({"summary":"s","evidence":[],"claims_verified":false})";
    // A nested error comes out unchanged: a bad evidence entry is reported in the words of
    // EvidenceReference, with no path to it. Evidence entries refuse unknown members and need a
    // real boolean, so true in quotes fails. provenance may be left out, but null is not a way of
    // leaving it out.
    expect_value_reads<TaskResult>({
        {result, "ok"},
        {edited(result, {{"provenance", "null"}}),
         "invalid type: null, expected internally tagged enum TaskResultProvenance"},
        {edited(result, {{"evidence", "null"}}), "invalid type: null, expected a sequence"},
        {edited(result, {{"evidence", ""}}), "missing field `evidence`"},
        {edited(result, {{"note", "1"}}),
         "unknown field `note`, expected one of `summary`, `evidence`, `claims_verified`, `provenance`"},
        {edited(result, {{"evidence", R"([{"label":"l","reference":"r","verified":true,"note":1}])"}}),
         "unknown field `note`, expected one of `label`, `reference`, `verified`"},
        {edited(result, {{"evidence", R"([{"label":"l","reference":"r","verified":"true"}])"}}),
         "invalid type: string \"true\", expected a boolean"},
        {R"(["s",[],false])", "ok"},
        {R"(["s",[]])", "invalid length 2, expected struct TaskResult with 4 elements"},
    });
    // A result without provenance reads as LegacyUnknown, so text that lacks the member stays
    // readable and is not mistaken for a result that names its submitter.
    auto legacy = json::read_from_value<TaskResult>(parse_json(result));
    ASSERT_TRUE(legacy.ok());
    EXPECT_TRUE(std::holds_alternative<LegacyUnknown>(legacy->provenance.value));
    const std::string receipt = R"({"namespace":"n","call_id":"c","actor_id":1,"canonical_digest":"d",)"
                                R"("class":"applied","total_bytes":0,"digest":"x"})";
    // Text is compared as it stands: applied with a trailing space is an unknown variant, not a
    // trimmed match. 2.0 is refused for an integer field because the number was written as a
    // float, even though its value is whole. In the array form null holds the place of body, and
    // the seven-element row then fails for want of digest.
    expect_value_reads<ToolReceipt>({
        {receipt, "ok"},
        {edited(receipt, {{"body", "null"}}), "ok"},
        {edited(receipt, {{"note", R"({"deep":[1]})"}}), "ok"},
        {edited(receipt, {{"class", R"("applied ")"}}),
         "unknown variant `applied `, expected one of `applied`, `failed`, `uncertain`"},
        {edited(receipt, {{"total_bytes", "-1"}}), "invalid value: integer `-1`, expected usize"},
        {edited(receipt, {{"actor_id", "2.0"}}), "invalid type: floating point `2.0`, expected u64"},
        {edited(receipt, {{"digest", ""}}), "missing field `digest`"},
        {R"(["n","c",1,"d","failed",null,0,"x"])", "ok"},
        {R"(["n","c",1,"d","failed",null,0])", "invalid length 7, expected struct ToolReceipt with 8 elements"},
        {R"(["n","c",1,"d","failed",null,0,"x",1])", "invalid length 9, expected fewer elements in array"},
        {"\"n\"", "invalid type: string \"n\", expected struct ToolReceipt"},
    });
    for (const std::string& text : {receipt, edited(receipt, {{"body", "null"}, {"note", "1"}})}) {
        auto read = json::read_from_value<ToolReceipt>(parse_json(text));
        ASSERT_TRUE(read.ok()) << text;
        EXPECT_FALSE(read->body) << text;
        EXPECT_EQ(read->class_, ReceiptClass::Applied);
    }
    expect_value_reads<EvidenceReference>({
        {R"(["l","r"])", "invalid length 2, expected struct EvidenceReference with 3 elements"},
        {R"(["l","r",true,1])", "invalid length 4, expected fewer elements in array"},
    });

    // kind has two forms: a word, or an object whose single key is the word and whose value is
    // null. Positions after label may be left off the array: six elements pass, five fail for want
    // of label. A progress array holding just unknown reports length 3, not 1, since its second
    // and third positions are filled with defaults and the fourth, detail, has none. An attempt of
    // 4294967295 is the last that fits in a u32.
    expect_value_reads<AgentWorkRef>({
        {R"({"kind":"message","label":"l"})", "ok"},
        {R"({"kind":"message","label":"l","progress":null})", "invalid type: null, expected struct WorkProgress"},
        {R"({"kind":"message","label":"l","attempt":4294967296})",
         "invalid value: integer `4294967296`, expected u32"},
        {R"({"kind":"message","label":"l","attempt":4294967295,"extra":1})", "ok"},
        {R"(["message",null,null,null,null,"l"])", "ok"},
        {R"(["message",null,null,null,null])", "invalid length 5, expected struct AgentWorkRef with 8 elements"},
        {R"(["message",null,null,null,null,"l",null,{"knowledge":"unknown","detail":"d"},null])",
         "invalid length 9, expected fewer elements in array"},
        {R"(["message",null,null,null,null,"l",7])", "ok"},
        {R"(["user_turn",1,2,3,"t","l",7,["worker_reported","s",9,"d"]])", "ok"},
        {R"([])", "invalid length 0, expected struct AgentWorkRef with 8 elements"},
        {R"({"kind":{"message":null},"label":"l"})", "ok"},
        {R"({"kind":5,"label":"l"})", "invalid type: integer `5`, expected string or map"},
        {R"({"kind":"message","label":"l","progress":{"knowledge":"reported","detail":"d"}})",
         "unknown variant `reported`, expected `worker_reported` or `unknown`"},
        {R"({"kind":"message","label":"l","progress":["unknown"]})",
         "invalid length 3, expected struct WorkProgress with 4 elements"},
        {"null", "invalid type: null, expected struct AgentWorkRef"},
    });
    // Seven elements: the default progress; eight: the given one.
    auto seven = json::read_from_value<AgentWorkRef>(parse_json(R"(["message",null,null,null,null,"l",7])"));
    ASSERT_TRUE(seven.ok());
    EXPECT_EQ(seven->started_at_ms, std::optional<std::uint64_t>(7));
    EXPECT_EQ(seven->progress, default_work_progress());
    auto eight = json::read_from_value<AgentWorkRef>(
        parse_json(R"(["user_turn",1,2,3,"t","l",7,["worker_reported","s",9,"d"]])"));
    ASSERT_TRUE(eight.ok());
    // Distinct numbers 1, 2, 3, 7 and 9 fill the positions, so a field read from its neighbour
    // would show: attempt, in third place, would be 1 or 3 instead of 2.
    EXPECT_EQ(eight->kind, AgentWorkKind::UserTurn);
    EXPECT_EQ(eight->attempt, std::optional<std::uint32_t>(2));
    EXPECT_EQ(eight->provider_turn_id, std::optional<std::string>("t"));
    EXPECT_EQ(eight->progress.knowledge, ProgressKnowledge::WorkerReported);
    EXPECT_EQ(eight->progress.last_reported_step, std::optional<std::string>("s"));
    EXPECT_EQ(eight->progress.reported_at_ms, std::optional<std::uint64_t>(9));
    auto work = json::read_from_value<AgentWorkRef>(parse_json(R"({"kind":"message","label":"l"})"));
    ASSERT_TRUE(work.ok());
    // This default detail is also written out with the record, as the writer test further down
    // shows, so a change of wording changes stored text.
    EXPECT_EQ(work->progress.detail,
              "No durable step checkpoint was reported; re-verify effects before resuming.");
    EXPECT_EQ(work->progress.knowledge, ProgressKnowledge::Unknown);
    // knowledge and detail are required and the two between them are optional. An array cannot
    // skip middle positions, so null holds them: four elements pass with null in second and third
    // place. Where two words are possible the error joins them with or, while longer lists begin
    // with one of.
    expect_value_reads<WorkProgress>({
        {R"({"knowledge":"unknown","detail":"d","x":1})", "ok"},
        {R"({"knowledge":"reported","detail":"d"})",
         "unknown variant `reported`, expected `worker_reported` or `unknown`"},
        {R"(["unknown"])", "invalid length 3, expected struct WorkProgress with 4 elements"},
        {R"(["unknown",null,null,"d"])", "ok"},
        {R"([])", "invalid length 0, expected struct WorkProgress with 4 elements"},
        {R"(["unknown",null,null,"d",null])", "invalid length 5, expected fewer elements in array"},
        {R"({"knowledge":{"worker_reported":null},"detail":"d"})", "ok"},
        {R"({"knowledge":true,"detail":"d"})", "invalid type: boolean `true`, expected string or map"},
        {R"({"detail":"d"})", "missing field `knowledge`"},
        {R"({"knowledge":"unknown"})", "missing field `detail`"},
        {"\"d\"", "invalid type: string \"d\", expected struct WorkProgress"},
    });
    auto bare = json::read_from_value<WorkProgress>(parse_json(R"({"knowledge":"unknown","detail":"d"})"));
    ASSERT_TRUE(bare.ok());
    EXPECT_FALSE(bare->last_reported_step);
    EXPECT_FALSE(bare->reported_at_ms);
}

TEST(ParsedValueReaders, TaskResultEvidenceAndReceiptReaders) {
    const std::string result = R"({"summary":"s","evidence":[],"claims_verified":false})";
    const std::string evidence = R"({"label":"l","reference":"r","verified":true})";
    const RoleReaders<TaskResult> results{&read_record<TaskResult>};
    // One evidence list may mix objects and arrays, since each entry is read by its own form. An
    // object in place of the list is refused as a map, not taken as a list of one. When summary is
    // missing and note is unknown, note is reported. The five-element row fails after four good
    // positions, so provenance is the last.
    expect_role_reads(results, {
        {result, "ok"},
        {edited(result, {{"evidence", "[" + evidence + R"(,["m","q",false]])"}}), "ok"},
        {edited(result, {{"provenance", R"({"kind":"assignee_submitted","agent_id":4,"attempt":2})"}}), "ok"},
        {edited(result, {{"provenance", "null"}}),
         "invalid type: null, expected internally tagged enum TaskResultProvenance"},
        {edited(result, {{"evidence", "null"}}), "invalid type: null, expected a sequence"},
        {edited(result, {{"evidence", "{}"}}), "invalid type: map, expected a sequence"},
        {edited(result, {{"evidence", ""}}), "missing field `evidence`"},
        {edited(result, {{"note", "1"}, {"summary", ""}}),
         "unknown field `note`, expected one of `summary`, `evidence`, `claims_verified`, `provenance`"},
        {edited(result, {{"evidence", "[" + evidence + R"(,{"label":"l","reference":"r","verified":true,"note":1}])"}}),
         "unknown field `note`, expected one of `label`, `reference`, `verified`"},
        {edited(result, {{"evidence", R"([{"label":"l","reference":"r","verified":"true"}])"}}),
         "invalid type: string \"true\", expected a boolean"},
        {R"(["s",[],false])", "ok"},
        {R"(["s",[["l","r",true]],true,{"kind":"legacy_unknown"}])", "ok"},
        {R"(["s",null,false])", "invalid type: null, expected a sequence"},
        {R"(["s",[]])", "invalid length 2, expected struct TaskResult with 4 elements"},
        {R"(["s",[],false,{"kind":"legacy_unknown"},1])", "invalid length 5, expected fewer elements in array"},
        {"true", "invalid type: boolean `true`, expected struct TaskResult"},
    });
    auto legacy = json::read_from_value<TaskResult>(parse_json(result));
    ASSERT_TRUE(legacy) << legacy.error();
    EXPECT_TRUE(std::holds_alternative<LegacyUnknown>(legacy->provenance.value));
    auto listed = json::read_from_value<TaskResult>(parse_json(R"(["s",[["l","r",true],["m","q",false]],true])"));
    ASSERT_TRUE(listed) << listed.error();
    EXPECT_EQ(*listed, (TaskResult{"s", {{"l", "r", true}, {"m", "q", false}}, true, TaskResultProvenance{}}));

    const RoleReaders<EvidenceReference> references{&read_record<EvidenceReference>};
    // verified has no default: an entry that does not give it is refused in both forms, not read
    // as false.
    expect_role_reads(references, {
        {evidence, "ok"},
        {R"(["l","r",false])", "ok"},
        {edited(evidence, {{"verified", ""}}), "missing field `verified`"},
        {edited(evidence, {{"note", "1"}}), "unknown field `note`, expected one of `label`, `reference`, `verified`"},
        {R"(["l","r"])", "invalid length 2, expected struct EvidenceReference with 3 elements"},
        {R"(["l","r",true,1])", "invalid length 4, expected fewer elements in array"},
        {"null", "invalid type: null, expected struct EvidenceReference"},
    });
    auto reference = json::read_from_value<EvidenceReference>(parse_json(R"(["l","r",true])"));
    ASSERT_TRUE(reference) << reference.error();
    EXPECT_EQ(*reference, (EvidenceReference{"l", "r", true}));

    const std::string receipt = R"({"namespace":"n","call_id":"c","actor_id":1,"canonical_digest":"d",)"
                                R"("class":"uncertain","total_bytes":3,"digest":"x"})";
    const RoleReaders<ToolReceipt> receipts{&read_tool_receipt_from_value, &read_tool_receipt_from_object,
                                            &read_tool_receipt_from_array};
    // These rows use uncertain and a total of 3 where the earlier receipt has applied and 0. A
    // body may hold text, be null or be absent. The bare number 7 reaches the value reader alone,
    // which must name the record it expected.
    expect_role_reads(receipts, {
        {receipt, "ok"},
        {edited(receipt, {{"body", "null"}}), "ok"},
        {edited(receipt, {{"body", R"("abc")"}}), "ok"},
        {edited(receipt, {{"note", R"({"deep":[1]})"}}), "ok"},
        {edited(receipt, {{"class", R"("applied ")"}}),
         "unknown variant `applied `, expected one of `applied`, `failed`, `uncertain`"},
        {edited(receipt, {{"total_bytes", "-1"}}), "invalid value: integer `-1`, expected usize"},
        {edited(receipt, {{"actor_id", "2.0"}}), "invalid type: floating point `2.0`, expected u64"},
        {edited(receipt, {{"namespace", ""}}), "missing field `namespace`"},
        {R"(["n","c",1,"d","uncertain",null,3,"x"])", "ok"},
        {R"(["n","c",1,"d","failed",null,0])", "invalid length 7, expected struct ToolReceipt with 8 elements"},
        {R"(["n","c",1,"d","failed",null,0,"x",1])", "invalid length 9, expected fewer elements in array"},
        {"7", "invalid type: integer `7`, expected struct ToolReceipt"},
    });
    // total_bytes stays 3 although there is no body: the reader keeps the number it was given and
    // does not compare it with the body.
    const ToolReceipt bodiless{"n", "c", 1, "d", ReceiptClass::Uncertain, std::nullopt, 3, "x"};
    for (const std::string& text : {receipt, edited(receipt, {{"body", "null"}, {"note", "1"}})}) {
        auto read = read_tool_receipt_from_object(parse_json(text).as_object());
        ASSERT_TRUE(read) << text;
        EXPECT_EQ(*read, bodiless) << text;
    }
    auto by_position = read_tool_receipt_from_array(parse_json(R"(["n","c",1,"d","uncertain","abc",3,"x"])").as_array());
    ASSERT_TRUE(by_position) << by_position.error();
    EXPECT_EQ(by_position->body, std::optional<std::string>("abc"));
}

TEST(ParsedValueReaders, PendingEventAndLaunchIntentReaders) {
    const std::string event = R"({"id":1,"manager_id":2,"summary":"s","acknowledged":false})";
    const RoleReaders<PendingManagerEvent> events{&read_pending_manager_event_from_value,
                                                  &read_pending_manager_event_from_object,
                                                  &read_pending_manager_event_from_array};
    expect_role_reads(events, {
        {event, "ok"},
        {R"([1,2,"s",false])", "ok"},
        {R"([1,2,"s",false,"worker_report",3,4,5,6,7,"busy",8,9])", "ok"},
        {R"([1,2,"s"])", "invalid length 3, expected struct PendingManagerEvent with 13 elements"},
        {edited(event, {{"acknowledged", ""}}), "missing field `acknowledged`"},
        {edited(event, {{"note", "1"}}),
         "unknown field `note`, expected one of `id`, `manager_id`, `summary`, `acknowledged`, `trigger_kind`, "
         "`subject_id`, `subject_revision`, `occurrence_count`, `first_triggered_at_ms`, `last_triggered_at_ms`, "
         "`wake_blocked_reason`, `delivery_id`, `control_delivery_id`"},
        {"true", "invalid type: boolean `true`, expected struct PendingManagerEvent"},
    });
    // The numbers 3 to 9 run through the positions after trigger_kind, broken by the text busy, so
    // a number tells its place: occurrence_count, the third of them, must be 5 and
    // control_delivery_id, the last, 9.
    auto full = read_pending_manager_event_from_array(
        parse_json(R"([1,2,"s",false,"worker_report",3,4,5,6,7,"busy",8,9])").as_array());
    ASSERT_TRUE(full) << full.error();
    EXPECT_EQ(full->trigger_kind, ManagerTriggerKind::WorkerReport);
    EXPECT_EQ(full->occurrence_count, 5u);
    EXPECT_EQ(full->wake_blocked_reason, std::optional<std::string>("busy"));
    EXPECT_EQ(full->control_delivery_id, std::optional<std::uint64_t>(9));

    const std::string launch = R"({"id":1,"effect":{"Dispatch":4},"state":"queued"})";
    const std::string worker = R"({"template_id":3,"group_id":1,"display_name":"Builder"})";
    const RoleReaders<LaunchIntent> launches{&read_launch_intent_from_value, &read_launch_intent_from_object,
                                             &read_launch_intent_from_array};
    // The eleven-element row fills the whole record, with an unknown x inside the LaunchWorker
    // body that must be ignored at that depth too. A negative task_id inside the body is reported
    // in the same words as a negative number at the top level of other records. effect has no
    // default, so an intent without one is refused.
    expect_role_reads(launches, {
        {launch, "ok"},
        {edited(launch, {{"extra", "[1]"}}), "ok"},
        {R"([null,1,{"Dispatch":4},"queued",null])", "ok"},
        {R"(["go",1,{"LaunchWorker":{"template_id":3,"group_id":1,"display_name":"B","x":1}},"sent","e",9,true,)"
         R"(false,2,5,"high"])",
         "ok"},
        {"[]", "invalid length 1, expected struct LaunchIntent with 11 elements"},
        {R"([null,1,{"Dispatch":4},"queued"])", "invalid length 4, expected struct LaunchIntent with 11 elements"},
        {edited(launch, {{"effect", ""}}), "missing field `effect`"},
        {edited(launch, {{"effect", R"({"LaunchWorker":[3,1,"Builder",null]})"}}),
         "invalid type: sequence, expected struct variant"},
        {edited(launch, {{"effect", R"({"LaunchWorker":{"template_id":3,"display_name":"B"}})"}}),
         "missing field `group_id`"},
        {edited(launch, {{"effect", R"({"LaunchWorker":{"template_id":3,"group_id":1,"display_name":"B","task_id":-1}})"}}),
         "invalid value: integer `-1`, expected u64"},
        {"null", "invalid type: null, expected struct LaunchIntent"},
    });
    auto launched = read_launch_intent_from_value(
        parse_json(edited(launch, {{"effect", R"({"LaunchWorker":{"template_id":3,"group_id":1,"display_name":"B","x":1,"task_id":6}})"}})));
    ASSERT_TRUE(launched) << launched.error();
    EXPECT_EQ(launched->effect, (CommandEffect{CommandEffect::LaunchWorker{3, 1, "B", 6}}));

    // The LaunchWorker body on its own: open, `task_id` absent or null.
    struct Body {
        std::string input, result;
        CommandEffect::LaunchWorker read;
    };
    // Absent and null task_id both give no task, and 8 is kept. The body reader ignores note, even
    // with an object inside it. A template_id in quotes is not converted to a number.
    const Body bodies[] = {
        {worker, "ok", {3, 1, "Builder", std::nullopt}},
        {edited(worker, {{"task_id", "null"}, {"note", R"({"a":1})"}}), "ok", {3, 1, "Builder", std::nullopt}},
        {edited(worker, {{"task_id", "8"}}), "ok", {3, 1, "Builder", 8}},
        {edited(worker, {{"display_name", ""}}), "missing field `display_name`", {}},
        {edited(worker, {{"template_id", "\"3\""}}), "invalid type: string \"3\", expected u64", {}},
    };
    for (const Body& b : bodies) {
        auto read = read_command_effect_launch_worker_from_object(parse_json(b.input).as_object());
        EXPECT_EQ(read ? "ok" : read.error(), b.result) << b.input;
        if (read) EXPECT_EQ(*read, b.read) << b.input;
    }
}

// A completion's waivers and a result's provenance given as arrays.
TEST(ParsedValueReaders, WaiverListsAndProvenanceArrays) {
    // One valid waiver in object form. The failing rows put it first, so an error in the second
    // entry shows that the reader goes on past a good one and then gives up the whole list.
    const std::string waiver = R"({"task_id":1,"role":"deliverable","reason":"r","actor":"a","recorded_at":2})";
    const struct {
        std::string input, result;
        std::size_t count;
    } waivers[] = {
        {"[]", "ok", 0},
        {"[" + waiver + R"(,[2,"evidence","r","a",3]])", "ok", 2},
        {"[" + waiver + R"(,{"task_id":2,"role":"evidence","reason":"r","recorded_at":3}])", "missing field `actor`", 0},
        {"[" + waiver + R"(,7])", "invalid type: integer `7`, expected struct PlanWaiver", 0},
    };
    for (const auto& w : waivers) {
        // Waiver lists fail as a whole: one bad entry yields an error and no partial list, which
        // is why count matters just for the rows that succeed.
        auto list = read_plan_waiver_list_from_array(parse_json(w.input).as_array());
        EXPECT_EQ(list ? "ok" : list.error(), w.result) << w.input;
        if (list) EXPECT_EQ(list->size(), w.count) << w.input;
        // The completion reads its waivers through the same reader.
        auto completion = json::read_from_value<PlanCompletion>(
            parse_json(R"({"actor":"a","completed_at":7,"content_revision":"c","note":"","waivers":)" + w.input + "}"));
        EXPECT_EQ(completion ? "ok" : completion.error(), w.result) << w.input;
    }

    const struct {
        std::string input, result;
    } provenances[] = {
        {R"(["legacy_unknown"])", "ok"},
        {"[]", "missing field `kind`"},
        {"[7]", "invalid type: integer `7`, expected variant identifier"},
        {R"(["bogus"])", "unknown variant `bogus`, expected one of `assignee_submitted`, `session_harvested`, `legacy_unknown`"},
    };
    for (const auto& p : provenances) {
        // The first array element is the tag, so an empty array lacks kind, and 7 is judged as a
        // variant name, not as data.
        auto read = read_task_result_provenance_from_array(parse_json(p.input).as_array());
        EXPECT_EQ(read ? "ok" : read.error(), p.result) << p.input;
        // legacy_unknown is the single row that succeeds, and it equals a default
        // TaskResultProvenance, so one comparison serves.
        if (read) EXPECT_EQ(*read, TaskResultProvenance{});
        auto result = json::read_from_value<TaskResult>(
            parse_json(R"({"summary":"s","evidence":[],"claims_verified":false,"provenance":)" + p.input + "}"));
        EXPECT_EQ(result ? "ok" : result.error(), p.result) << p.input;
    }
}

TEST(ParsedValueReaders, AuditAndCommandOutcomeReaders) {
    const std::string audit = R"({"sequence":3,"actor":"a","action":"b","detail":"c"})";
    const RoleReaders<AuditRecord> audits{&read_audit_record_from_value, &read_audit_record_from_object,
                                          &read_audit_record_from_array};
    // color is refused here, while the group record accepts the same key: each record has its own
    // rule on whether unknown members are errors.
    expect_role_reads(audits, {
        {audit, "ok"},
        {R"([3,"a","b","c"])", "ok"},
        {edited(audit, {{"detail", ""}}), "missing field `detail`"},
        {edited(audit, {{"color", "1"}}),
         "unknown field `color`, expected one of `sequence`, `actor`, `action`, `detail`"},
        {R"([3,"a","b"])", "invalid length 3, expected struct AuditRecord with 4 elements"},
        {R"([3,"a","b","c",1])", "invalid length 5, expected fewer elements in array"},
        {"null", "invalid type: null, expected struct AuditRecord"},
    });
    auto entry = read_audit_record_from_array(parse_json(R"([3,"a","b","c"])").as_array());
    ASSERT_TRUE(entry) << entry.error();
    EXPECT_EQ(*entry, (AuditRecord{3, "a", "b", "c"}));

    // canonical_payload is text that happens to contain JSON. It must come back as the two
    // characters {} and not as a parsed object, which the comparison with CommandOutcome below
    // checks.
    const std::string outcome = R"({"manager_id":9,"decision_id":"d","command_id":"c","canonical_payload":"{}",)"
                                R"("success":true,"message":"m"})";
    const RoleReaders<CommandOutcome> outcomes{&read_command_outcome_from_value, &read_command_outcome_from_object,
                                               &read_command_outcome_from_array};
    // An empty message is accepted, and so is a false success: a member has to be present and of
    // its type, not filled. The text true in quotes is no boolean. Without manager_id the object
    // fails, so an outcome cannot be read without its manager.
    expect_role_reads(outcomes, {
        {outcome, "ok"},
        {R"([9,"d","c","{}",false,""])", "ok"},
        {edited(outcome, {{"manager_id", ""}}), "missing field `manager_id`"},
        {edited(outcome, {{"success", R"("true")"}}), "invalid type: string \"true\", expected a boolean"},
        {edited(outcome, {{"note", "1"}}),
         "unknown field `note`, expected one of `manager_id`, `decision_id`, `command_id`, `canonical_payload`, "
         "`success`, `message`"},
        {R"([9,"d","c","{}",false])", "invalid length 5, expected struct CommandOutcome with 6 elements"},
        {R"("abc")", "invalid type: string \"abc\", expected struct CommandOutcome"},
    });
    auto kept = read_command_outcome_from_object(parse_json(outcome).as_object());
    ASSERT_TRUE(kept) << kept.error();
    EXPECT_EQ(*kept, (CommandOutcome{9, "d", "c", "{}", true, "m"}));
}

TEST(ParsedValueReaders, AgentStatusDefaultsAndPhaseForms) {
    const std::string phases = "expected one of `starting`, `ready`, `queued`, `busy`, `paused`, `stopped`, `session_lost`";
    // Every member has a default, so an empty object and an empty array are valid. A phase object
    // must hold exactly one key, and its value must be null: none or two keys fail as a map, and 1
    // in place of null fails as not a unit. An array is no third form, even with the word in it.
    // Thirteen elements are one too many for the twelve fields.
    expect_value_reads<AgentStatus>({
        {"{}", "ok"},
        {"[]", "ok"},
        {R"(["busy","canonical"])", "ok"},
        {R"({"phase":{"busy":null}})", "ok"},
        {R"({"phase":{"busy":null,"ready":null}})", "invalid value: map, expected map with a single key"},
        {R"({"phase":{}})", "invalid value: map, expected map with a single key"},
        {R"({"phase":{"busy":1}})", "invalid type: integer `1`, expected unit"},
        {R"({"phase":null})", "invalid type: null, expected string or map"},
        {R"({"phase":["busy"]})", "invalid type: sequence, expected string or map"},
        {R"({"phase":"Busy"})", "unknown variant `Busy`, " + phases},
        {R"({"phase":{"Busy":null}})", "unknown variant `Busy`, " + phases},
        {R"({"quality":"Canonical"})", "unknown variant `Canonical`, expected `canonical` or `legacy`"},
        {R"({"queued_count":-1})", "invalid value: integer `-1`, expected u32"},
        {R"({"status_revision":1.5})", "invalid type: floating point `1.5`, expected u64"},
        {R"({"native_tools":"yes"})", "invalid type: string \"yes\", expected a boolean"},
        {R"({"current_work":{"kind":"message"}})", "missing field `label`"},
        {R"({"future":{"deep":[1]}})", "ok"},
        {R"(["busy","legacy",null,null,0,null,false,null,null,0,null,null,1])",
         "invalid length 13, expected fewer elements in array"},
        {"5", "invalid type: integer `5`, expected struct AgentStatus"},
    });
    auto empty = json::read_from_value<AgentStatus>(parse_json("{}"));
    ASSERT_TRUE(empty.ok());
    // A status that says nothing is read as stopped and legacy, not as ready or canonical, and
    // with no work, so missing data does not make an agent look available.
    EXPECT_EQ(empty->phase, AgentPhase::Stopped);
    EXPECT_EQ(empty->quality, StatusQuality::Legacy);
    EXPECT_FALSE(empty->current_work || empty->interrupted_work || empty->next_work);
    EXPECT_EQ(empty->queued_count, 0u);
    EXPECT_EQ(empty->status_revision, 0u);
    EXPECT_FALSE(empty->dispatch_paused);
    EXPECT_FALSE(empty->native_tools);
    // The phase as a word or as a one-entry object reads the same; nothing else moves.
    AgentStatus busy;
    busy.phase = AgentPhase::Busy;
    for (const char* text : {R"({"phase":"busy"})", R"({"phase":{"busy":null}})", R"(["busy"])"}) {
        auto read = json::read_from_value<AgentStatus>(parse_json(text));
        ASSERT_TRUE(read.ok()) << text << ": " << read.error();
        EXPECT_EQ(*read, busy) << text;
    }
}

TEST(RecordWriters, AgentStatusWritesEveryKeyAndRoundTrips) {
    // A default status writes all twelve keys, sorted, with null for the absent ones; a key is not
    // dropped because its field is empty. queued_count, status_revision and dispatch_paused are
    // plain values and are written as 0, 0 and false.
    const std::string text = json::write_compact(json::write_to_value(AgentStatus{}));
    EXPECT_EQ(text,
              R"({"changed_at_ms":null,"current_work":null,"dispatch_paused":false,"interrupted_work":null,)"
              R"("last_seen_at_ms":null,"native_tools":null,"next_work":null,"phase":"stopped","quality":"legacy",)"
              R"("queued_count":0,"reason":null,"status_revision":0})");
    // Three fields are set, and the writer still gives progress in full with its default detail,
    // so a nested record gets the same sorted keys and nulls as the outer one.
    AgentWorkRef work;
    work.kind = AgentWorkKind::Message;
    work.label = "Reply to the mill";
    work.delivery_id = 9;
    EXPECT_EQ(json::write_compact(json::write_to_value(work)),
              R"({"attempt":null,"delivery_id":9,"kind":"message","label":"Reply to the mill",)"
              R"("progress":{"detail":"No durable step checkpoint was reported; re-verify effects before resuming.",)"
              R"("knowledge":"unknown","last_reported_step":null,"reported_at_ms":null},)"
              R"("provider_turn_id":null,"started_at_ms":null,"task_id":null})");
    // Three cases, since an optional boolean has three states: false must come back as false and
    // not as absent.
    for (std::optional<bool> native : {std::optional<bool>(true), std::optional<bool>(false), std::optional<bool>()}) {
        AgentStatus status;
        status.phase = AgentPhase::SessionLost;
        status.quality = StatusQuality::Canonical;
        status.current_work = work;
        // The largest u32 and, for last_seen_at_ms, the largest u64. A number kept as a double
        // would lose the second: 18446744073709551615 needs 64 bits and a double holds 53, so it
        // would round up to 18446744073709551616.
        status.queued_count = 4294967295u;
        status.last_seen_at_ms = 18446744073709551615u;
        status.status_revision = 3;
        status.reason = "lost";
        status.native_tools = native;
        // Goes from record to value and back without passing through text, so it tests the field
        // mapping alone; the exact text is checked above.
        auto read = json::read_from_value<AgentStatus>(json::write_to_value(status));
        ASSERT_TRUE(read.ok()) << read.error();
        EXPECT_EQ(*read, status);
    }
}

TEST(ParsedValueReaders, PlanRecordsAndUnitEnums) {
    const std::string meta = R"({"workspace_id":1,"name":"alpha","status":"active","metadata_revision":4})";
    // Four of ten members are required, and completion and owner_group_id accept null. Lists,
    // texts and booleans with defaults do not: last_seen_title and orphaned may be left out but
    // not set to null. The array form follows the same rule at each position, so the seventh,
    // reopen_history, refuses null while the fifth and sixth take it. A completion array of four
    // elements is enough, because its waivers may be left off.
    expect_value_reads<PlanMetadata>({
        {meta, "ok"},
        {edited(meta, {{"completion", "null"}, {"owner_group_id", "null"}}), "ok"},
        {edited(meta, {{"last_seen_title", "null"}}), "invalid type: null, expected a string"},
        {edited(meta, {{"orphaned", "null"}}), "invalid type: null, expected a boolean"},
        {edited(meta, {{"reopen_history", "{}"}}), "invalid type: map, expected a sequence"},
        {edited(meta, {{"title", "\"t\""}, {"name", ""}}),
         "unknown field `title`, expected one of `workspace_id`, `name`, `status`, `metadata_revision`, "
         "`completion`, `owner_group_id`, `reopen_history`, `last_seen_title`, `last_seen_content_revision`, "
         "`orphaned`"},
        {edited(meta, {{"status", "\"Complete\""}}), "unknown variant `Complete`, expected `active` or `complete`"},
        {edited(meta, {{"status", R"({"complete":null})"}}), "ok"},
        {R"([1,"alpha","complete",4])", "ok"},
        // Any tail of the defaulted positions may be left off; null leaves only the optional ones absent.
        {R"([1,"alpha","complete",4,null])", "ok"},
        {R"([1,"alpha","complete",4,null,null,[],"t"])", "ok"},
        {R"([1,"alpha","complete",4,null,null,[],"t","c",true])", "ok"},
        {R"([1,"alpha","complete",4,null,null,null])", "invalid type: null, expected a sequence"},
        {R"([1,"alpha","complete",4,null,null,[],null])", "invalid type: null, expected a string"},
        {R"([1,"alpha","complete",4,null,null,[],"","",null])", "invalid type: null, expected a boolean"},
        {R"([1,"alpha","complete",4,null,null,[{"actor":"a"}]])", "missing field `reopened_at`"},
        {"7", "invalid type: integer `7`, expected struct PlanMetadata"},
        {R"([1,"alpha","complete"])", "invalid length 3, expected struct PlanMetadata with 10 elements"},
        {R"([1,"alpha","complete",4,null,null,[],"","",false,1])",
         "invalid length 11, expected fewer elements in array"},
        {edited(meta, {{"completion", R"({"actor":"a","completed_at":7,"content_revision":"c"})"}}),
         "missing field `note`"},
        {edited(meta, {{"completion", R"(["a",7,"c",""])"}}), "ok"},
    });
    // waivers, in fifth place, may be left off but refuses null, while a sixth position takes
    // null. Entries are read in order: in the first failing list the array entry is good and the
    // object after it lacks actor; in the second the last entry has one element where five are
    // needed. The message names the entry's own record or field, not the completion.
    expect_value_reads<PlanCompletion>({
        {R"(["a",7,"c","",null])", "invalid type: null, expected a sequence"},
        {R"(["a",7,"c","",[],null])", "ok"},
        // The waivers: each element an object or an array; the first that fails names its field.
        {R"({"actor":"a","completed_at":7,"content_revision":"c","note":"","waivers":[]})", "ok"},
        {R"({"actor":"a","completed_at":7,"content_revision":"c","note":"","waivers":[[1,"evidence","r","a",2],)"
         R"({"task_id":2,"role":"evidence","reason":"r","recorded_at":3}]})",
         "missing field `actor`"},
        {R"(["a",7,"c","",[{"task_id":1,"role":"deliverable","reason":"r","actor":"a","recorded_at":2},[2]]])",
         "invalid length 1, expected struct PlanWaiver with 5 elements"},
        {R"(["a",7,"c","",{}])", "invalid type: map, expected a sequence"},
    });
    // The wrong task_id stops the read before the missing role and the others are looked for, so
    // the range error is reported.
    expect_value_reads<PlanWaiver>({
        {R"({"task_id":-3})", "invalid value: integer `-3`, expected u64"},
    });
    expect_value_reads<PlanWaiver>({
        {R"({"task_id":3,"role":"spec","reason":"r","actor":"a","recorded_at":1})",
         "unknown variant `spec`, expected one of `implementation_spec`, `deliverable`, `evidence`"},
        {R"([3,"evidence","r","a",1])", "ok"},
        {R"([3,"evidence","r","a"])", "invalid length 4, expected struct PlanWaiver with 5 elements"},
        {"\"w\"", "invalid type: string \"w\", expected struct PlanWaiver"},
    });
    const std::string link = R"({"name":"p","role":"deliverable","requirement":"supporting",)"
                             R"("pinned_content_revision":"c","pinned_metadata_revision":2,"linked_at":9})";
    // Each revision keeps its type: the content revision is text and refuses 3, the metadata
    // revision is a number and refuses 3 in quotes. The unknown key pinned is a prefix of two real
    // ones and is still refused, so keys match whole. Five array elements fail because linked_at
    // has no default.
    expect_value_reads<PlanLink>({
        {link, "ok"},
        {edited(link, {{"linked_at", ""}}), "missing field `linked_at`"},
        {edited(link, {{"pinned_metadata_revision", "\"3\""}}), "invalid type: string \"3\", expected u64"},
        {edited(link, {{"pinned_content_revision", "3"}}), "invalid type: integer `3`, expected a string"},
        {edited(link, {{"requirement", "\"optional\""}}),
         "unknown variant `optional`, expected `required` or `supporting`"},
        {edited(link, {{"pinned", "1"}}),
         "unknown field `pinned`, expected one of `name`, `role`, `requirement`, `pinned_content_revision`, "
         "`pinned_metadata_revision`, `linked_at`"},
        {R"(["p","evidence","required","c",2,9])", "ok"},
        {R"(["p","evidence","required","c",2])", "invalid length 5, expected struct PlanLink with 6 elements"},
        {R"(["p","evidence","required","c",2,9,0])", "invalid length 7, expected fewer elements in array"},
        {"null", "invalid type: null, expected struct PlanLink"},
    });
    expect_value_reads<PlanReopenRecord>({
        {R"(["a",1,"r"])", "invalid length 3, expected struct PlanReopenRecord with 4 elements"},
        {R"(["a",1,"r","c"])", "ok"},
        {R"({"actor":"a","reopened_at":1,"reason":"r","prior_content_revision":"c","note":1})",
         "unknown field `note`, expected one of `actor`, `reopened_at`, `reason`, `prior_content_revision`"},
    });
    // The object form is checked in a fixed order. First the number of keys: bogus and other
    // together fail as a map, before either name is judged. Then the name: bogus with 1 is an
    // unknown variant. Last the value: complete with 0 is a known name whose value is not null.
    // Checking in another order would change the error for texts with two faults. Names match
    // exactly, so a leading space or a capital makes an unknown variant.
    expect_value_reads<PlanStatus>({
        {"\"active\"", "ok"},
        {R"({"active":null})", "ok"},
        {"\"Active\"", "unknown variant `Active`, expected `active` or `complete`"},
        {R"({"Active":null})", "unknown variant `Active`, expected `active` or `complete`"},
        {"{}", "invalid value: map, expected map with a single key"},
        {R"({"active":null,"complete":null})", "invalid value: map, expected map with a single key"},
        {R"({"bogus":1,"other":2})", "invalid value: map, expected map with a single key"},
        {R"({"bogus":1})", "unknown variant `bogus`, expected `active` or `complete`"},
        {R"({"complete":0})", "invalid type: integer `0`, expected unit"},
        {R"({"complete":[]})", "invalid type: sequence, expected unit"},
        {R"({"complete":"yes"})", "invalid type: string \"yes\", expected unit"},
        // The value's text is escaped; the offending name is shown as received.
        {R"({"complete":"a\"b\\c\n"})", "invalid type: string \"a\\\"b\\\\c\\n\", expected unit"},
        {R"("a\"b\\")", "unknown variant `a\"b\\`, expected `active` or `complete`"},
        {R"(" active")", "unknown variant ` active`, expected `active` or `complete`"},
        {"null", "invalid type: null, expected string or map"},
        {"false", "invalid type: boolean `false`, expected string or map"},
        {"1", "invalid type: integer `1`, expected string or map"},
        {"1.5", "invalid type: floating point `1.5`, expected string or map"},
        {R"(["active"])", "invalid type: sequence, expected string or map"},
    });
    expect_value_reads<Role>({
        {"\"x\"", "unknown variant `x`, expected one of `Worker`, `GroupManager`, `WorkspaceManager`"},
    });
    // An empty word is not taken as absent; it is an unknown variant, shown as an empty name.
    expect_value_reads<TaskField>({
        {"\"\"", "unknown variant ``, expected `description` or `acceptance_criteria`"},
        {"\"AcceptanceCriteria\"", "unknown variant `AcceptanceCriteria`, expected `description` or `acceptance_criteria`"},
    });
    expect_value_reads<HandoffState>({
        {"\"waiting\"", "unknown variant `waiting`, expected one of `Waiting`, `Delivered`, `Escalated`, `Cancelled`"},
        {"\"Waiting\"", "ok"},
    });
    expect_value_reads<TaskStepState>({
        {R"({"done":null})", "ok"},
        {"2", "invalid type: integer `2`, expected string or map"},
    });
    auto entry = json::read_from_value<PlanMetadata>(parse_json(meta));
    ASSERT_TRUE(entry.ok()) << entry.error();
    // Four initialisers set the given members and leave the rest at their defaults, so equality
    // also shows that the reader's defaults and the struct's are the same.
    EXPECT_EQ(*entry, (PlanMetadata{1, "alpha", PlanStatus::Active, 4}));
    auto short_completion = json::read_from_value<PlanMetadata>(parse_json(R"([1,"alpha","complete",4,["a",7,"c",""]])"));
    ASSERT_TRUE(short_completion.ok()) << short_completion.error();
    EXPECT_EQ(short_completion->status, PlanStatus::Complete);
    EXPECT_EQ(short_completion->completion, (PlanCompletion{"a", 7, "c", ""}));
    // Fixes the numeric positions of the last two states, 8 for cancelling and 7 for uncertain.
    // ManagedTaskState has them the other way round, 9 and 10, as the spelling lists below show,
    // so the two enumerations cannot be converted by number.
    auto last = json::read_from_value<DeliveryState>(parse_json("\"cancelling\""));
    ASSERT_TRUE(last.ok());
    EXPECT_EQ(static_cast<int>(*last), 8);
    auto uncertain = json::read_from_value<DeliveryState>(parse_json("\"uncertain\""));
    ASSERT_TRUE(uncertain.ok());
    EXPECT_EQ(static_cast<int>(*uncertain), 7);
}

TEST(ParsedValueReaders, WorkspaceLaunchProfileAndGraph) {
    const std::string workspace = R"({"name":"w","directory":"/tmp/w","groups":[]})";
    // room_frames is keyed by numbers, which JSON writes as text, so 7 in quotes is converted and
    // x7 is refused. Each frame is an array of exactly four numbers, and its length error has its
    // own wording, without a record name. groups may be empty but not absent. collaboration may be
    // left out, but null is not read as an empty graph.
    expect_value_reads<storage::Workspace>({
        {workspace, "ok"},
        {R"({"name":"w","directory":"/tmp/w"})", "missing field `groups`"},
        {"{}", "missing field `name`"},
        {edited(workspace, {{"unheard_of", "[1]"}}), "ok"},
        {edited(workspace, {{"room_frames", R"({"7":[0,0,100.5,80]})"}}), "ok"},
        {edited(workspace, {{"room_frames", R"({"x7":[0,0,100.5,80]})"}}),
         "invalid value: expected key to be a number in quotes"},
        {edited(workspace, {{"room_frames", R"({"7":[0,0,1]})"}}), "invalid length 3, expected an array of length 4"},
        {edited(workspace, {{"collaboration", "null"}}), "invalid type: null, expected struct Graph"},
        {edited(workspace, {{"seats", "[4,-1]"}}), "invalid value: integer `-1`, expected usize"},
    });
    const std::string profile =
        R"({"id":1,"own_history":false,"account_id":null,"name":"n","workspace":0,"group":0,"executable":"sh","args":[]})";
    // workspace and group are read as usize, so -1 cannot stand for none and is refused.
    // account_id may be null, as in the base text, whereas own_history refuses it.
    expect_value_reads<storage::LaunchProfile>({
        {profile, "ok"},
        {edited(profile, {{"workspace", "-1"}}), "invalid value: integer `-1`, expected usize"},
        {edited(profile, {{"group", "-1"}}), "invalid value: integer `-1`, expected usize"},
        {edited(profile, {{"id", "1.5"}}), "invalid type: floating point `1.5`, expected u64"},
        {edited(profile, {{"own_history", "null"}}), "invalid type: null, expected a boolean"},
    });
    // A graph given as an array may stop early: one empty map is enough. A position that is given
    // must still have its type, so null in second place is refused.
    expect_value_reads<storage::Graph>({
        {"[{}]", "ok"},
        {"[{},null]", "invalid type: null, expected a sequence"},
    });
    // z sorts after x and y, so the known members have been read before it is reported. 65536 is
    // one more than a u16 holds. The array must have exactly three positions: two elements fail
    // and so do four.
    expect_value_reads<storage::Placement>({
        {R"({"group":1,"x":2,"y":3,"z":4})", "unknown field `z`, expected one of `group`, `x`, `y`"},
        {R"({"x":2,"y":3})", "missing field `group`"},
        {R"({"group":1,"x":65536,"y":3})", "invalid value: integer `65536`, expected u16"},
        {"[3,10]", "invalid length 2, expected struct Placement with 3 elements"},
        {"[3,10,4,0]", "invalid length 4, expected fewer elements in array"},
    });
    const std::string link = R"({"from":1,"to":2,"label":"l"})";
    // The link inside the rule is an object in both rows, although the rule itself is an array in
    // one and an object in the other. The word done is a valid task state but not a trigger, and
    // it is refused.
    expect_value_reads<storage::LinkRule>({
        {"[" + link + R"(,"t","approved",null])", "ok"},
        {R"({"link":)" + link + R"(,"text":"t","trigger":"done"})",
         "unknown variant `done`, expected one of `custom`, `work_ready`, `approved`, `changes_requested`, `blocked`"},
    });
}

TEST(ParsedValueReaders, CollaborationGraphArrayFormsAndU16Values) {
    const std::string link = R"({"from":1,"to":2,"label":"l"})";
    // The four positions are a map, two lists and a map, and each fails in the words of its own
    // kind. An empty list is not an empty map, so a list in fourth place is refused. The last rows
    // reach one level down, where the error is that of the entry: two elements for a placement of
    // three or for a link of six, and three for a rule of four.
    expect_value_reads<storage::Graph>({
        {"[]", "ok"},
        {R"([{},[],[],{}])", "ok"},
        {"[null]", "invalid type: null, expected a map"},
        {"[{},[],null]", "invalid type: null, expected a sequence"},
        {"[{},[],[],null]", "invalid type: null, expected a map"},
        {"[{},[],[],[]]", "invalid type: sequence, expected a map"},
        {R"([{},{}])", "invalid type: map, expected a sequence"},
        {R"([{"7":["builder","sleeper"]}])",
         "unknown variant `sleeper`, expected one of `orchestrator`, `planner`, `builder`, `writer`, `reviewer`, "
         "`explorer`, `watcher`, `advisor`"},
        {R"([{},[],[],{"7":[1,2]}])", "invalid length 2, expected struct Placement with 3 elements"},
        {R"([{},[[1,2]]])", "invalid length 2, expected struct Link with 6 elements"},
        {R"([{},[],[[)" + link + R"(,"t","blocked"]]])", "invalid length 3, expected struct LinkRule with 4 elements"},
    });
    // Fills all four positions with objects and arrays nested in one another: specialties and
    // placements keyed by agent number in quotes, one link as an object, and a rule made of a link
    // object and three more elements.
    auto graph = json::read_from_value<storage::Graph>(parse_json(
        R"([{"7":["builder","builder"]},[)" + link + R"(],[[)" + link + R"(,"t","approved",3]],{"7":[4,10,20]}])"));
    ASSERT_TRUE(graph.ok()) << graph.error();
    // builder is given twice and kept once, so a repeated specialty is no error and does not grow
    // the collection.
    EXPECT_EQ(graph->specialties.at(storage::AgentId{7}).items(), std::vector<storage::Specialty>{storage::Specialty::Builder});
    // ASSERT, since the next line indexes the first rule and must not run on an empty list.
    ASSERT_EQ(graph->rules.size(), 1u);
    EXPECT_EQ(graph->rules[0].max_attempts, std::optional<std::uint16_t>(3));
    EXPECT_EQ(graph->positions.at(storage::AgentId{7}), (storage::Placement{storage::GroupId{4}, 10, 20}));

    // 65535 is the largest x accepted. A negative x and a negative group fail alike, but each
    // message names its own width, u16 or u64. A missing x is reported though y is present, and
    // null in third place does not stand for 0.
    expect_value_reads<storage::Placement>({
        {R"({"group":1,"x":65535,"y":0})", "ok"},
        {R"({"group":1,"x":1.5,"y":0})", "invalid type: floating point `1.5`, expected u16"},
        {R"({"group":1,"x":-1,"y":0})", "invalid value: integer `-1`, expected u16"},
        {R"({"group":1,"x":"3","y":0})", "invalid type: string \"3\", expected u16"},
        {R"({"group":-1,"x":0,"y":0})", "invalid value: integer `-1`, expected u64"},
        // Keys in byte order: `a` before the bad `x`, the bad `x` before `z`.
        {R"({"x":"bad","a":1})", "unknown field `a`, expected one of `group`, `x`, `y`"},
        {R"({"z":1,"x":"bad"})", "invalid type: string \"bad\", expected u16"},
        {R"({"group":1,"y":2})", "missing field `x`"},
        {R"([1,2])", "invalid length 2, expected struct Placement with 3 elements"},
        {R"([1,2,null])", "invalid type: null, expected u16"},
        {R"("here")", "invalid type: string \"here\", expected struct Placement"},
    });
    // Positions are read from left to right, so a link of two elements is reported as a link error
    // before the rest of the rule is judged. Null in fourth place leaves max_attempts absent, and
    // trigger accepts the one-key object here as well.
    expect_value_reads<storage::LinkRule>({
        {"[" + link + R"(,5,"approved",null])", "invalid type: integer `5`, expected a string"},
        {"[" + link + R"(,"t","approved",65536])", "invalid value: integer `65536`, expected u16"},
        {"[" + link + R"(,"t",{"blocked":null},null])", "ok"},
        {"[" + link + R"(,"t","approved",null,1])", "invalid length 5, expected fewer elements in array"},
        {R"([[1,2],"t","approved",null])", "invalid length 2, expected struct Link with 6 elements"},
        {"[" + link + R"(,"t","done",null])",
         "unknown variant `done`, expected one of `custom`, `work_ready`, `approved`, `changes_requested`, `blocked`"},
    });
    auto rule = json::read_from_value<storage::LinkRule>(parse_json("[" + link + R"(,"t","work_ready",null])"));
    ASSERT_TRUE(rule.ok()) << rule.error();
    EXPECT_FALSE(rule->max_attempts);
    EXPECT_EQ(rule->trigger, storage::RuleTrigger::WorkReady);
}

TEST(RecordWriters, EveryKeySortedWithNullsAndExactNumbers) {
    GroupRecord group{3, 1, "Ops"};
    EXPECT_EQ(json::write_compact(json::write_to_value(group)), R"({"display_name":"Ops","id":3,"workspace_id":1})");
    EXPECT_EQ(json::write_to_value(group), json::write_to_value(group));

    ManagedTask task;
    // The largest u64, which must be written digit for digit; the comma in the search text makes
    // sure that no further digit follows.
    task.id = 18446744073709551615u;
    const std::string text = json::write_compact(json::write_to_value(task));
    EXPECT_TRUE(text.starts_with(R"({"acceptance_criteria":)")) << text;
    EXPECT_NE(text.find(R"("id":18446744073709551615,)"), std::string::npos) << text;
    // Absent optional fields are written as null and, in the next loop, empty lists as []. A
    // missing key would fail here, because find needs the key together with its value.
    for (const char* key : {"result", "last_review", "cancellation", "description_ref", "acceptance_criteria_ref",
                            "assignee_id", "reviewer_id", "parent_task_id"})
        EXPECT_NE(text.find("\"" + std::string(key) + "\":null"), std::string::npos) << key;
    for (const char* key : {"plan_links", "dependencies", "prior_cancellations", "amendment_history"})
        EXPECT_NE(text.find("\"" + std::string(key) + "\":[]"), std::string::npos) << key;
    EXPECT_TRUE(text.ends_with(R"("workspace_id":0})")) << text;

    ManagerRecord manager;
    manager.utc_day = -3;
    EXPECT_NE(json::write_compact(json::write_to_value(manager)).find(R"("utc_day":-3)"), std::string::npos);

    PendingManagerEvent event;
    // An event has two text forms. write_pending_manager_event_text keeps declaration order, from
    // id to control_delivery_id, while writing through a value sorts the keys, from acknowledged
    // to wake_blocked_reason. Both write trigger_kind as null. Code that compares such texts must
    // therefore know which writer made them.
    const std::string declared = write_pending_manager_event_text(event).value();
    EXPECT_TRUE(declared.starts_with(R"({"id":0,)")) << declared;
    EXPECT_TRUE(declared.ends_with(R"("control_delivery_id":null})")) << declared;
    EXPECT_NE(declared.find(R"("trigger_kind":null)"), std::string::npos);
    const std::string sorted = json::write_compact(json::write_to_value(event));
    EXPECT_TRUE(sorted.starts_with(R"({"acknowledged":false,)")) << sorted;
    EXPECT_TRUE(sorted.ends_with(R"("wake_blocked_reason":null})")) << sorted;
    EXPECT_NE(sorted.find(R"("trigger_kind":null)"), std::string::npos);

    HandoffReceipt receipt;
    EXPECT_NE(json::write_compact(json::write_to_value(receipt)).find(R"("state":"Waiting")"), std::string::npos);
    AgentRecord agent;
    agent.provider = ProviderCli::ClaudeCode;
    EXPECT_NE(json::write_compact(json::write_to_value(agent)).find(R"("provider":"claude")"), std::string::npos);
}

// Every position of an enumeration, written compact: its fixed spelling, which
// reads back to the same position.
template <class E>
void expect_spellings(const std::vector<std::string>& spellings) {
    // The index is cast to the enumeration, so the list must follow its declaration order from 0
    // without gaps. The loop ends with the list, so a new enumerator needs a new entry here to be
    // covered. Moving an enumerator or changing its spelling makes the entry at that position
    // fail.
    for (std::size_t i = 0; i < spellings.size(); ++i) {
        const E value = static_cast<E>(i);
        // The quotes are part of the JSON text. Reading starts from this same text, so the writer
        // and reader are shown to agree with each other and with the fixed word.
        const std::string written = json::write_to_text(value, json::TextForm::Compact);
        EXPECT_EQ(written, "\"" + spellings[i] + "\"") << i;
        auto read = json::read_record_from_text<E>(written);
        ASSERT_TRUE(read.ok()) << written;
        EXPECT_EQ(*read, value) << written;
    }
}

TEST(RecordWriters, EnumerationSpellingsByPosition) {
    expect_spellings<PlanLinkRole>({"implementation_spec", "deliverable", "evidence"});
    expect_spellings<PlanLinkRequirement>({"required", "supporting"});
    expect_spellings<storage::LinkKind>({"collaborate", "handoff"});
    expect_spellings<storage::Permissions>({"read_only", "workspace", "auto", "full_access"});
    expect_spellings<TaskField>({"description", "acceptance_criteria"});
    expect_spellings<PlanStatus>({"active", "complete"});
    expect_spellings<StatusQuality>({"canonical", "legacy"});
    expect_spellings<AgentPhase>({"starting", "ready", "queued", "busy", "paused", "stopped", "session_lost"});
    expect_spellings<AgentWorkKind>({"task_attempt", "message", "manager_control_turn", "user_turn",
                                     "provider_operation", "unknown_legacy_turn"});
    expect_spellings<ProgressKnowledge>({"worker_reported", "unknown"});
    expect_spellings<ManagerMode>({"on_demand", "until_complete", "always_available"});
    expect_spellings<ManagerRunState>({"paused", "running", "needs_attention"});
    expect_spellings<ReceiptClass>({"applied", "failed", "uncertain"});
    expect_spellings<ManagerTriggerKind>({"message_received", "worker_report", "task_state_changed", "delivery_failed"});
    // Written with capitals, as LegacyTaskState below; the other enumerations listed in this test
    // use lower case with underscores.
    expect_spellings<HandoffState>({"Waiting", "Delivered", "Escalated", "Cancelled"});
    expect_spellings<ManagedTaskState>({"todo", "queued", "running", "awaiting_review", "changes_requested", "done",
                                        "blocked", "failed", "cancelled", "cancelling", "uncertain"});
    expect_spellings<DeliveryState>({"queued", "dispatching", "sent", "accepted", "finished", "failed", "cancelled",
                                     "uncertain", "cancelling"});
    expect_spellings<DeliveryKind>({"user_instruction", "assignment", "message", "control", "review"});
    expect_spellings<TaskStepState>({"not_started", "in_progress", "done", "failed", "skipped"});
    expect_spellings<storage::LegacyTaskState>({"Todo", "Queued", "Done"});
    expect_spellings<PlanStatusAction>({"complete", "reopen", "set_owner"});
    expect_spellings<PlanLinkAction>({"add", "remove", "set_requirement"});
    expect_spellings<TaskLifecycleAction>({"reopen"});

    // The provider field is spelled in lower case: "kiro", "claude".
    WorkerTemplate worker;
    // The provider is checked through a record field, not with expect_spellings. The words drop
    // the second half of the enumerator names KiroCli and ClaudeCode.
    worker.provider = ProviderCli::KiroCli;
    EXPECT_NE(json::write_to_text(worker, json::TextForm::Compact).find(R"("provider":"kiro")"), std::string::npos);
    worker.provider = ProviderCli::ClaudeCode;
    EXPECT_NE(json::write_to_text(worker, json::TextForm::Compact).find(R"("provider":"claude")"), std::string::npos);

    // One enumeration field in each form, and an absent optional one as null.
    ToolReceipt receipt;
    receipt.class_ = ReceiptClass::Failed;
    // The pretty form puts each member on its own line, two spaces in, with a space after the
    // colon. The newline before and the comma after show that class is not the last member. The
    // key is class, though the field is class_, because class is a reserved word in C++.
    EXPECT_NE(json::write_to_text(receipt, json::TextForm::Pretty).find("\n  \"class\": \"failed\",\n"),
              std::string::npos);
    EXPECT_NE(json::write_to_text(receipt, json::TextForm::Compact).find(R"(,"class":"failed",)"), std::string::npos);
    EXPECT_NE(json::write_to_text(PendingManagerEvent{}, json::TextForm::Pretty).find("\n  \"trigger_kind\": null,\n"),
              std::string::npos);
}

// Each reader's result: "ok" or the failure text.
template <class Read>
void expect_read_rows(Read read, const std::vector<ReadRow>& rows) {
    // Takes any reader that can be called with a parsed value, so it serves readers known by
    // function and not by record type, such as read_worker_report_request.
    for (const ReadRow& row : rows) {
        SCOPED_TRACE(row.input);
        auto r = read(parse_json(row.input));
        EXPECT_EQ(r ? "ok" : r.error(), row.result);
    }
}

TEST(ParsedValueReaders, AgentToolRequestsAndManagerCommands) {
    // correlation_id may be null or absent. Both aa and zz are refused: one sorts before the known
    // keys and the other after, so the check does not depend on where the stray key falls. With
    // both required members missing, agent is named first.
    expect_value_reads<MessageRequest>({
        {R"({"agent":"a","text":"t"})", "ok"},
        {R"({"agent":"a","text":"t","correlation_id":null})", "ok"},
        {R"({"agent":"a"})", "missing field `text`"},
        {"{}", "missing field `agent`"},
        {R"({"agent":"a","text":"t","zz":1})",
         "unknown field `zz`, expected one of `agent`, `text`, `correlation_id`, `reply_to_delivery_id`"},
        {R"({"agent":"a","text":"t","aa":1})",
         "unknown field `aa`, expected one of `agent`, `text`, `correlation_id`, `reply_to_delivery_id`"},
    });
    // room is another name for group and prompt another for task. Giving both names of a pair is a
    // duplicate, reported under the main name, even if the values differ, as g and r do. count is
    // a usize, so -1 is out of range and 2.0 is the wrong kind.
    expect_value_reads<LaunchRequest>({
        {R"({"room":"r","prompt":"p"})", "ok"},
        {R"({"group":"g","room":"r","task":"t"})", "duplicate field `group`"},
        {R"({"task":"t","prompt":"p","group":"g"})", "duplicate field `task`"},
        {R"({"task":"t"})", "missing field `group`"},
        {R"({"group":"g"})", "missing field `task`"},
        {R"({"group":"g","task":"t","count":-1})", "invalid value: integer `-1`, expected usize"},
        {R"({"group":"g","task":"t","count":2.0})", "invalid type: floating point `2.0`, expected usize"},
    });
    auto launch = json::read_from_value<LaunchRequest>(parse_json(R"({"room":"r","prompt":"p"})"));
    ASSERT_TRUE(launch.ok());
    // The values r and p land in the fields for group and task; the other values are defaults.
    EXPECT_EQ(*launch, (LaunchRequest{"codex", "Worker", "r", "", 1, "p", false, 0, ""}));

    expect_read_rows(read_agent_control_request_from_value, {
        {R"(["stop","a","r"])", "ok"},
        {R"(["stop","a"])", "invalid length 2, expected struct AgentControlRequest with 3 elements"},
        {R"(["stop","a","r",1])", "invalid length 4, expected fewer elements in array"},
        {R"({"operation":"pause","agent":"a","reason":"r"})", "unknown variant `pause`, expected `stop` or `interrupt`"},
    });
    // The operation word alone, in each of its forms.
    for (const ReadRow& row : std::vector<ReadRow>{
            {R"("interrupt")", "ok"},
            {R"("stop")", "ok"},
            {R"("Interrupt")", "unknown variant `Interrupt`, expected `stop` or `interrupt`"},
            {R"({"interrupt":null})", "ok"},
            {R"({"interrupt":true})", "invalid type: boolean `true`, expected unit"},
            {R"({"interrupt":{}})", "invalid type: map, expected unit"},
            {R"({"pause":true})", "unknown variant `pause`, expected `stop` or `interrupt`"},
            {"{}", "invalid value: map, expected map with a single key"},
            {R"({"stop":null,"interrupt":null})", "invalid value: map, expected map with a single key"},
            {R"(["stop"])", "invalid type: sequence, expected string or map"},
            {"1", "invalid type: integer `1`, expected string or map"},
            {"null", "invalid type: null, expected string or map"},
         }) {
        SCOPED_TRACE(row.input);
        // Puts the row's text in as the operation of an otherwise valid request, so an error comes
        // from that member. For an object the key count is judged first, then the name, then the
        // value: pause with true fails on its name, interrupt with true on its value.
        auto r = read_agent_control_request_from_value(
            parse_json(R"({"agent":"a","operation":)" + row.input + R"(,"reason":"r"})"));
        EXPECT_EQ(r ? "ok" : r.error(), row.result);
    }
    // The first array element is the tag that picks the kind of report. With no element the tag is
    // missing, and a number cannot name a variant.
    expect_read_rows(read_worker_report_request, {
        {"[]", "missing field `operation`"},
        {"[1]", "invalid type: integer `1`, expected variant identifier"},
    });

    const std::string help = R"({"op":"request_help","task_id":7,"reason":"stuck"})";
    // op picks the command and may stand anywhere in the object. In the array form it must come
    // first, and the rest follow by position. Then the members of the chosen command are judged:
    // the unknown field error lists task_id and reason, without op. Words are exact, so CreateTask
    // and create are both unknown. A bare string is refused, so a command cannot be given by its
    // name alone.
    expect_read_rows(read_manager_command_from_value, {
        {help, "ok"},
        {R"({"reason":"stuck","task_id":7,"op":"request_help"})", "ok"},
        {R"(["request_help",7,"stuck"])", "ok"},
        {R"({"task_id":7})", "missing field `op`"},
        {"[]", "missing field `op`"},
        {R"({"op":"create"})", "unknown variant `create`, expected one of `create_task`, `assign_task`, "
                               "`launch_worker`, `send_message`, `submit_result`, `review_result`, `request_help`, "
                               "`cancel_task`, `amend_task`, `task_lifecycle`, `plan_link`, `plan_status`"},
        {R"({"op":"CreateTask"})", "unknown variant `CreateTask`, expected one of `create_task`, `assign_task`, "
                                   "`launch_worker`, `send_message`, `submit_result`, `review_result`, "
                                   "`request_help`, `cancel_task`, `amend_task`, `task_lifecycle`, `plan_link`, "
                                   "`plan_status`"},
        {R"({"op":3})", "invalid type: integer `3`, expected variant identifier"},
        {"null", "invalid type: null, expected internally tagged enum ManagerCommand"},
        {R"("create_task")", "invalid type: string \"create_task\", expected internally tagged enum ManagerCommand"},
        {R"({"op":"request_help","task_id":7,"reason":"stuck","note":1})",
         "unknown field `note`, expected `task_id` or `reason`"},
    });
    auto object = read_manager_command_from_value(parse_json(help));
    auto array = read_manager_command_from_value(parse_json(R"(["request_help",7,"stuck"])"));
    ASSERT_TRUE(object.ok() && array.ok());
    EXPECT_EQ(object.value(), array.value());
}

TEST(ParsedValueReaders, TaggedManagerEnums) {
    // Lengths in the array form are counted without the tag: group with 4 alone has length 1 where
    // 2 are needed, and with 4, 9 and 1 it has length 3. Too short and too long have different
    // wordings, and the short one names the variant. An object with an unreadable tag fails on the
    // tag, before missing members are reported. The bare word workspace is refused, since a scope
    // needs its workspace_id.
    expect_value_reads<ManagerScope>({
        {R"({"scope":"group","workspace_id":4,"group_id":9})", "ok"},
        {R"({"workspace_id":4})", "missing field `scope`"},
        {R"({"scope":1})", "invalid type: integer `1`, expected variant identifier"},
        {R"({"scope":"room"})", "unknown variant `room`, expected `workspace` or `group`"},
        {R"(["workspace",4])", "ok"},
        {R"(["group",4])",
         "invalid length 1, expected struct variant ManagerScope::Group with 2 elements"},
        {R"(["group",4,9,1])", "invalid length 3, expected 2 elements in sequence"},
        {"[]", "missing field `scope`"},
        {"[1,4]", "invalid type: integer `1`, expected variant identifier"},
        {R"({"scope":"workspace"})", "missing field `workspace_id`"},
        {"null", "invalid type: null, expected internally tagged enum ManagerScope"},
        {R"("workspace")", "invalid type: string \"workspace\", expected internally tagged enum ManagerScope"},
    });
    auto group = json::read_from_value<ManagerScope>(parse_json(R"({"scope":"group","workspace_id":4,"group_id":9})"));
    ASSERT_TRUE(group.ok());
    // The tag is sorted in among the members, between group_id and workspace_id, and not put
    // first, so a reader cannot count on meeting it before the members.
    EXPECT_EQ(json::write_compact(json::write_to_value(*group)), R"({"group_id":9,"scope":"group","workspace_id":4})");
    auto short_group = json::read_from_value<ManagerScope>(parse_json(R"(["group",4])"));
    ASSERT_FALSE(short_group.ok());
    EXPECT_TRUE(short_group.error().starts_with("invalid length")) << short_group.error();

    // legacy_unknown has no members and is lenient in one form: an object may carry extra ones,
    // while an array with an extra element fails. The other two kinds refuse unknown members, and
    // delivery_id is one for assignee_submitted, though session_harvested requires it. Numbers are
    // checked by type alone, so an agent_id and attempt of 0 pass. Array lengths leave out the
    // tag: session_harvested with 3 and 1 has length 2.
    expect_value_reads<TaskResultProvenance>({
        {R"({"kind":"legacy_unknown","whatever":1})", "ok"},
        {R"(["legacy_unknown"])", "ok"},
        {"[]", "missing field `kind`"},
        {"[7]", "invalid type: integer `7`, expected variant identifier"},
        {R"({"kind":"assignee_submitted","agent_id":3,"attempt":1})", "ok"},
        {R"({"kind":"assignee_submitted","agent_id":0,"attempt":0})", "ok"},
        {R"({"kind":"session_harvested","agent_id":3,"attempt":1})", "missing field `delivery_id`"},
        {R"({"kind":"assignee_submitted","agent_id":3,"attempt":1,"delivery_id":9})",
         "unknown field `delivery_id`, expected `agent_id` or `attempt`"},
        {R"({"kind":"session_harvested","agent_id":3,"attempt":1,"note":9})",
         "unknown field `note`, expected one of `agent_id`, `attempt`, `delivery_id`"},
        // Members arrive in key order, so the first wrong one met is reported.
        {R"({"kind":"session_harvested","attempt":-1,"agent_id":"x"})",
         "invalid type: string \"x\", expected u64"},
        {R"({"kind":"assignee_submitted","agent_id":-1,"attempt":1})", "invalid value: integer `-1`, expected u64"},
        {R"({"kind":"assignee_submitted","agent_id":1,"attempt":4294967296})",
         "invalid value: integer `4294967296`, expected u32"},
        {R"({"kind":"assignee_submitted","agent_id":1,"attempt":1.5})", "invalid type: floating point `1.5`, expected u32"},
        {R"({"kind":"session_harvested","agent_id":1,"attempt":1,"delivery_id":null})",
         "invalid type: null, expected u64"},
        {R"({"kind":"Legacy_unknown"})",
         "unknown variant `Legacy_unknown`, expected one of `assignee_submitted`, `session_harvested`, `legacy_unknown`"},
        {R"({"kind":null})", "invalid type: null, expected variant identifier"},
        // The tag is judged before any member that precedes it in key order.
        {R"({"agent_id":"x","kind":"bogus"})",
         "unknown variant `bogus`, expected one of `assignee_submitted`, `session_harvested`, `legacy_unknown`"},
        {R"({"agent_id":1,"attempt":1})", "missing field `kind`"},
        {R"(["session_harvested",3,1,9])", "ok"},
        {R"(["session_harvested",3,1])",
         "invalid length 2, expected struct variant TaskResultProvenance::SessionHarvested with 3 elements"},
        {R"(["assignee_submitted",3,1,9])", "invalid length 3, expected 2 elements in sequence"},
        {R"(["session_harvested",3,1,9,9])", "invalid length 4, expected 3 elements in sequence"},
        {R"(["legacy_unknown",1])", "invalid length 1, expected 0 elements in sequence"},
        {"true", "invalid type: boolean `true`, expected internally tagged enum TaskResultProvenance"},
        {"5", "invalid type: integer `5`, expected internally tagged enum TaskResultProvenance"},
    });
    auto harvested = json::read_from_value<TaskResultProvenance>(parse_json(R"(["session_harvested",3,1,9])"));
    ASSERT_TRUE(harvested.ok());
    EXPECT_EQ(harvested->value, (TaskResultProvenance{SessionHarvested{3, 1, 9}}.value));
    EXPECT_EQ(json::write_compact(json::write_to_value(*harvested)),
              R"({"agent_id":3,"attempt":1,"delivery_id":9,"kind":"session_harvested"})");
    // An unknown member after valid ones still fails the whole read; x sorts last, so agent_id and
    // attempt have been read by then.
    auto extra = json::read_from_value<TaskResultProvenance>(
        parse_json(R"({"kind":"assignee_submitted","agent_id":1,"attempt":2,"x":1})"));
    ASSERT_FALSE(extra.ok());
    EXPECT_TRUE(extra.error().starts_with("unknown field `x`")) << extra.error();

    // An effect is named by the single key of an object, not by a tag member. Dispatch holds a
    // number, the others an object. A bare word can be a known name without its content, so the
    // error speaks of a unit variant, while Launch is not known at all. Two keys fail before
    // either is read. NeedsAttention requires message and may leave out manager_id.
    expect_value_reads<CommandEffect>({
        {R"({"Dispatch":12})", "ok"},
        {R"({"dispatch":12})", "unknown variant `dispatch`, expected one of `Dispatch`, `LaunchWorker`, `NeedsAttention`"},
        {R"({"LaunchWorker":[1,2,3,null]})", "invalid type: sequence, expected struct variant"},
        {R"("Dispatch")", "invalid type: unit variant, expected newtype variant"},
        {R"("LaunchWorker")", "invalid type: unit variant, expected struct variant"},
        {R"("NeedsAttention")", "invalid type: unit variant, expected struct variant"},
        {R"("Launch")", "unknown variant `Launch`, expected one of `Dispatch`, `LaunchWorker`, `NeedsAttention`"},
        {R"({"Dispatch":1,"LaunchWorker":{}})", "invalid value: map, expected map with a single key"},
        {"{}", "invalid value: map, expected map with a single key"},
        {R"({"Dispatch":-1})", "invalid value: integer `-1`, expected u64"},
        {R"({"Dispatch":"12"})", "invalid type: string \"12\", expected u64"},
        {R"({"NeedsAttention":"m"})", "invalid type: string \"m\", expected struct variant"},
        {R"({"NeedsAttention":{"message":"m"}})", "ok"},
        {R"({"NeedsAttention":{"manager_id":2}})", "missing field `message`"},
        {"[]", "invalid type: sequence, expected string or map"},
        {"7", "invalid type: integer `7`, expected string or map"},
        {"null", "invalid type: null, expected string or map"},
    });
    auto dispatch = json::read_from_value<CommandEffect>(parse_json(R"({"Dispatch":12})"));
    ASSERT_TRUE(dispatch.ok()) << dispatch.error();
    EXPECT_EQ(json::write_compact(json::write_to_value(*dispatch)), R"({"Dispatch":12})");
    const CommandEffect worker{CommandEffect::LaunchWorker{3, 1, "Builder", std::nullopt}};
    // The variant key keeps its capitals, and the body inside it has sorted keys. An empty task_id
    // is written as null, which the body reader takes back as absent, so the round trip below
    // gives an equal effect.
    EXPECT_EQ(json::write_compact(json::write_to_value(worker)),
              R"({"LaunchWorker":{"display_name":"Builder","group_id":1,"task_id":null,"template_id":3}})");
    auto worker_back = json::read_from_value<CommandEffect>(json::write_to_value(worker));
    ASSERT_TRUE(worker_back.ok()) << worker_back.error();
    EXPECT_EQ(*worker_back, worker);
    EXPECT_EQ(json::write_compact(json::write_to_value(TaskResultProvenance{LegacyUnknown{}})),
              R"({"kind":"legacy_unknown"})");
    // manager_id may be absent on reading but is written as null.
    const std::string attention = json::write_compact(json::write_to_value(CommandEffect{NeedsAttentionEffect{std::nullopt, "m"}}));
    EXPECT_EQ(attention, R"({"NeedsAttention":{"manager_id":null,"message":"m"}})");
}

}  // namespace
}  // namespace vantoril::manager
