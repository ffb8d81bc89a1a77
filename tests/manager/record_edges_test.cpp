// Record readers over parsed values: the texts agents and viewers receive.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/record.h"
#include "manager/manager_records.h"
#include "manager/plan_records.h"
#include "manager/request_records.h"
#include "manager/tool_request_records.h"
#include "manager/command_records.h"
#include "storage/workspace.h"
#include "support/json_text.h"

namespace vantoril::manager {
namespace {

using test::parse_json;

struct Case {
    std::string input;
    std::string result;  // "ok" or the failure text
};

template <class T>
void expect_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        auto r = json::read_from_value<T>(parse_json(c.input));
        EXPECT_EQ(r ? "ok" : r.error(), c.result);
    }
}

TEST(RecordEdges, ToolRequests) {
    expect_cases<MessageRequest>({
        {R"(["a","t"])", "ok"},
        {R"(["a"])", "invalid length 1, expected struct Message with 4 elements"},
        {R"({"agent":"a"})", "missing field `text`"},
        {R"({})", "missing field `agent`"},
    });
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
    expect_cases<MoveAgentRequest>({
        {R"({"agent":"a","room":"r","reason":"x"})", "missing field `from_room`"},
    });
}

TEST(RecordEdges, ManagerRecords) {
    expect_cases<ManagedTask>({
        {"[]", "invalid length 0, expected struct ManagedTask with 21 elements"},
    });
    expect_cases<ManagerRunState>({
        {R"("running")", "ok"},
        {R"({"running":null})", "ok"},
        {R"({"running":0})", "invalid type: integer `0`, expected unit"},
        {R"("Running")", "unknown variant `Running`, expected one of `paused`, `running`, `needs_attention`"},
        {R"("")", "unknown variant ``, expected one of `paused`, `running`, `needs_attention`"},
    });
    expect_cases<ProgressKnowledge>({
        {R"("reported")", "unknown variant `reported`, expected `worker_reported` or `unknown`"},
    });
    expect_cases<DeliveryState>({
        {R"("x")",
         "unknown variant `x`, expected one of `queued`, `dispatching`, `sent`, `accepted`, `finished`, `failed`, "
         "`cancelled`, `uncertain`, `cancelling`"},
    });
    expect_cases<ManagerCommand>({
        {R"({"op":"Create_Task"})",
         "unknown variant `Create_Task`, expected one of `create_task`, `assign_task`, `launch_worker`, "
         "`send_message`, `submit_result`, `review_result`, `request_help`, `cancel_task`, `amend_task`, "
         "`task_lifecycle`, `plan_link`, `plan_status`"},
        {"{}", "missing field `op`"},
        {"[]", "missing field `op`"},
        {R"({"op":5})", "invalid type: integer `5`, expected variant identifier"},
    });
    expect_cases<ManagerScope>({
        {R"({"scope":null})", "invalid type: null, expected variant identifier"},
        {R"({"scope":"x"})", "unknown variant `x`, expected `workspace` or `group`"},
    });
    expect_cases<CollaborationRequest>({
        {R"({"operation":"x"})", "unknown variant `x`, expected one of `set_roles`, `add_link`, `remove_link`"},
    });
    expect_cases<TaskResultProvenance>({
        {R"({"kind":"legacy_unknown"})", "ok"},
    });
}

TEST(RecordEdges, GraphRecords) {
    expect_cases<storage::Graph>({
        {R"({"links":[{"from":1,"to":2,"label":"x"},{"from":1,"to":2,"label":"x","weight":3}]})",
         "unknown field `weight`, expected one of `from`, `to`, `label`, `kind`, `from_role`, `to_role`"},
        {"[]", "ok"},
    });
    expect_cases<storage::Link>({
        {R"([1,2,"x"])", "ok"},
        {R"([1,2])", "invalid length 2, expected struct Link with 6 elements"},
    });
    expect_cases<storage::Placement>({
        {"[]", "invalid length 0, expected struct Placement with 3 elements"},
        {"null", "invalid type: null, expected struct Placement"},
    });
}

TEST(RecordEdges, ArrayFormsAndKeyWalks) {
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
    const std::string policy = R"(["i","on_demand",null,[],1,1,1,1,1,null,false,8])";
    const std::string record = R"([1,{"scope":"workspace","workspace_id":1},1,"running",false,)" + policy + ",0,0,0,0,0";
    expect_cases<ManagerRecord>({
        {record + "]", "invalid length 11, expected struct ManagerRecord with 15 elements"},
        {record + ",null,false,0]", "ok"},
    });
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
    expect_cases<storage::LinkKind>({
        {R"("handoffs")", "unknown variant `handoffs`, expected `collaborate` or `handoff`"},
    });
    expect_cases<ManagerScope>({
        {R"({"scope":1})", "invalid type: integer `1`, expected variant identifier"},
        {R"(["group",4,5])", "ok"},
    });
    expect_cases<CollaborationRequest>({
        {"[]", "missing field `operation`"},
    });
    expect_cases<ManagerCommand>({
        {R"({"op":"task_lifecycle","action":"complete","task_id":1,"expected_task_revision":1,"reason":"r",)"
         R"("recorded_at":1})",
         "unknown variant `complete`, expected `reopen`"},
        {R"({"op":"plan_status","action":"close"})",
         "unknown variant `close`, expected one of `complete`, `reopen`, `set_owner`"},
    });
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
    expect_cases<LaunchRequest>({
        {R"({"roomId":3,"task":"t"})",
         "unknown field `roomId`, expected one of `provider`, `name`, `group`, `room`, `model`, `count`, `prompt`, "
         "`task`, `room_manager`, `expected_manager_revision`, `reasoning_effort`"},
    });
}

}  // namespace
}  // namespace vantoril::manager
