// The tool request forms read from parsed values: worker reports, collaboration
// requests, agent control operations and plugin operations, each with its
// exact refusal texts.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "manager/request_records.h"
#include "record_test_support.h"
#include "support/json_text.h"

namespace vantoril::manager {
namespace {

using test::parse_json;

using testing::Row;

// Reads each input with the given function and compares the outcome with "ok" or the full refusal
// text. It is a template because the three readers return different result types. A row marked
// "ok" shows only that the input was accepted, so the tests check the values that were read
// separately, after their tables.
template <class Read>
void expect_rows(const std::vector<Row>& rows, Read read) {
    for (const Row& row : rows) {
        // Rows have no names, so the input text itself identifies the one that failed.
        SCOPED_TRACE(row.input);
        auto r = read(parse_json(row.input));
        // A mismatch is recorded without leaving the loop, so one run shows all the rows that
        // differ.
        EXPECT_EQ(r ? "ok" : r.error(), row.result);
    }
}

// A report is an object whose operation key picks the variant, or an array with that word first
// and the fields after it in declared order. Lengths in the refusals leave the word out:
// ["update_step",1,2,3,0] holds four fields where five are expected, so the length is 4. Trailing
// fields may be left off when they have a default or are optional, which is why
// ["submit",1,1,1,"s"] passes without evidence.
TEST(RequestForms, WorkerReportTexts) {
    // The reader checks form, not meaning. An empty step list and a summary of spaces are accepted
    // here, although declare_task_steps refuses an empty list later. Numbers are tested at the
    // edges: 4294967295 fits u32 and 4294967296 does not. 18446744073709551615 fits u64, while one
    // more arrives as a floating point number and is refused for its kind, like 1e3 and 1.0. A bad
    // value or unknown key is reported before a missing field, so attempt -1 is named although
    // task_id is absent as well.
    expect_rows(
        {
            {R"({"operation":"submit","task_id":1,"attempt":1,"expected_task_revision":2,"summary":"s"})", "ok"},
            {R"({"operation":"update_step","step_index":0,"state":"done","task_id":null})", "ok"},
            {R"({"operation":"update_step","step_index":0,"state":{"in_progress":null}})", "ok"},
            {R"(["read_feedback",7,4,"f"])", "ok"},
            {R"({"operation":"declare_steps","task_id":1,"attempt":1,"expected_task_revision":1,"steps":[]})", "ok"},
            {R"(["update_step",1,2,3,0])", "invalid length 4, expected struct variant WorkerReport::UpdateStep with 5 elements"},
            {R"(["submit",1,1,1,"s",[],9])", "invalid length 6, expected 5 elements in sequence"},
            {R"({"operation":"declare_steps","task_id":1,"attempt":1,"expected_task_revision":1})", "missing field `steps`"},
            {R"({"operation":"submit","Task_id":1})",
             "unknown field `Task_id`, expected one of `task_id`, `attempt`, `expected_task_revision`, `summary`, `evidence`"},
            {R"({"operation":"submit","task_id":1,"attempt":4294967296})",
             "invalid value: integer `4294967296`, expected u32"},
            {R"({"operation":"submit","task_id":1,"attempt":"1"})", "invalid type: string \"1\", expected u32"},
            {R"({"operation":"submit","attempt":-1})", "invalid value: integer `-1`, expected u32"},
            {R"({"operation":"Submit"})",
             "unknown variant `Submit`, expected one of `declare_steps`, `update_step`, `submit`, `read_feedback`"},
            {R"("submit")", "invalid type: string \"submit\", expected internally tagged enum WorkerReport"},
            {"[]", "missing field `operation`"},
            {R"({"operation":"submit","zeta":1,"task_id":1})",
             "unknown field `zeta`, expected one of `task_id`, `attempt`, `expected_task_revision`, `summary`, `evidence`"},
            {R"({"operation":"update_step","step_index":0,"state":"finished"})",
             "unknown variant `finished`, expected one of `not_started`, `in_progress`, `done`, `failed`, `skipped`"},
            {R"({"operation":"update_step","step_index":0,"state":{}})",
             "invalid value: map, expected map with a single key"},
            {R"({"operation":"submit","task_id":1,"attempt":1,"expected_task_revision":1,"summary":"s","evidence":[["a"]]})",
             "invalid length 1, expected struct WorkerReportEvidence with 2 elements"},
            {R"({"operation":"declare_steps","task_id":1,"attempt":1,"expected_task_revision":1,"steps":[],"implementation_plan":[]})",
             "invalid length 0, expected struct WorkerImplementationPlan with 2 elements"},
            {R"({"operation":"declare_steps","task_id":1,"attempt":1,"expected_task_revision":1,"steps":[["a","b"]]})",
             "invalid length 2, expected 1 element in sequence"},
            // Every variant and nested record refuses keys outside its own table.
            {R"({"operation":"declare_steps","summary":"s"})",
             "unknown field `summary`, expected one of `task_id`, `attempt`, `expected_task_revision`, `steps`, "
             "`implementation_plan`"},
            {R"({"operation":"update_step","summary":"s"})",
             "unknown field `summary`, expected one of `task_id`, `attempt`, `expected_task_revision`, `step_index`, "
             "`state`"},
            {R"({"operation":"read_feedback","summary":"s"})",
             "unknown field `summary`, expected one of `task_id`, `review_task_revision`, "
             "`expected_feedback_revision`, `offset`, `limit`"},
            {R"({"operation":"declare_steps","task_id":1,"attempt":1,"expected_task_revision":1,"steps":[{"label":"a","done":true}]})",
             "unknown field `done`, expected `label`"},
            {R"({"operation":"declare_steps","task_id":1,"attempt":1,"expected_task_revision":1,"steps":[],"implementation_plan":{"name":"p","revision":"r"}})",
             "unknown field `revision`, expected `name` or `expected_revision`"},
            // The whole value's kind, the tag's kind, and tag problems before any member.
            {"null", "invalid type: null, expected internally tagged enum WorkerReport"},
            {"true", "invalid type: boolean `true`, expected internally tagged enum WorkerReport"},
            {"7", "invalid type: integer `7`, expected internally tagged enum WorkerReport"},
            {R"({"operation":5,"task_id":1})", "invalid type: integer `5`, expected variant identifier"},
            {R"([5,1,1,1,"s"])", "invalid type: integer `5`, expected variant identifier"},
            {R"({"aaa":1,"operation":"close"})",
             "unknown variant `close`, expected one of `declare_steps`, `update_step`, `submit`, `read_feedback`"},
            {R"({"operation":"submit"})", "missing field `task_id`"},
            // Each value by its field's type.
            {R"({"operation":"submit","task_id":1,"attempt":1.0})", "invalid type: floating point `1.0`, expected u32"},
            {R"({"operation":"submit","task_id":1,"attempt":1,"expected_task_revision":1,"summary":5})",
             "invalid type: integer `5`, expected a string"},
            {R"({"operation":"submit","task_id":1,"attempt":1,"expected_task_revision":1,"summary":"s","evidence":null})",
             "invalid type: null, expected a sequence"},
            {R"({"operation":"declare_steps","task_id":1,"attempt":1,"expected_task_revision":1,"steps":"a"})",
             "invalid type: string \"a\", expected a sequence"},
            {R"({"operation":"update_step","step_index":-1,"state":"done"})", "invalid value: integer `-1`, expected usize"},
            {R"({"operation":"read_feedback","task_id":1,"review_task_revision":1,"expected_feedback_revision":"f","limit":"9"})",
             "invalid type: string \"9\", expected usize"},
            {R"({"operation":"read_feedback","task_id":1,"review_task_revision":1,"expected_feedback_revision":3})",
             "invalid type: integer `3`, expected a string"},
            {R"(["read_feedback",7,4])",
             "invalid length 2, expected struct variant WorkerReport::ReadFeedback with 5 elements"},
            {R"(["declare_steps",1,1,1])",
             "invalid length 3, expected struct variant WorkerReport::DeclareSteps with 5 elements"},
            {R"(["submit",1,1,1])", "invalid length 3, expected struct variant WorkerReport::Submit with 5 elements"},
            {R"(["submit",1,1,1,"s"])", "ok"},
            {R"(["update_step",null,null,null,0,"skipped"])", "ok"},
            // The step state: a word, or a map of one word to null or an empty map.
            {R"({"operation":"update_step","step_index":0,"state":{"done":{}}})", "ok"},
            {R"({"operation":"update_step","step_index":0,"state":{"done":1}})", "invalid type: integer `1`, expected unit"},
            {R"({"operation":"update_step","step_index":0,"state":{"done":null,"failed":null}})",
             "invalid value: map, expected map with a single key"},
            {R"({"operation":"update_step","step_index":0,"state":1})",
             "invalid type: integer `1`, expected string or map"},
            {R"({"operation":"update_step","step_index":0,"state":{"Done":null}})",
             "unknown variant `Done`, expected one of `not_started`, `in_progress`, `done`, `failed`, `skipped`"},
            // A key outside the variant's table, u64 values, exponents and overflow, nulls for fields that are
            // not optional, and the tag's kind.
            {R"({"operation":"submit","label":"x"})",
             "unknown field `label`, expected one of `task_id`, `attempt`, `expected_task_revision`, `summary`, `evidence`"},
            {R"({"operation":"update_step","task_id":-1,"step_index":0,"state":"done"})", "invalid value: integer `-1`, expected u64"},
            {R"({"operation":"update_step","task_id":1.5,"step_index":0,"state":"done"})", "invalid type: floating point `1.5`, expected u64"},
            {R"({"operation":"update_step","task_id":1e3,"step_index":0,"state":"done"})",
             "invalid type: floating point `1000.0`, expected u64"},
            {R"({"operation":"update_step","task_id":18446744073709551616,"step_index":0,"state":"done"})",
             "invalid type: floating point `1.8446744073709552e19`, expected u64"},
            {R"({"operation":"update_step","task_id":18446744073709551615,"attempt":4294967295,"expected_task_revision":null,"step_index":0,"state":"done"})", "ok"},
            {R"({"operation":"update_step","task_id":true,"step_index":0,"state":"done"})", "invalid type: boolean `true`, expected u64"},
            {R"(["read_feedback",7,4,"f",0,null,1])", "invalid length 6, expected 5 elements in sequence"},
            {R"(["read_feedback"])", "invalid length 0, expected struct variant WorkerReport::ReadFeedback with 5 elements"},
            {R"({"operation":"read_feedback","task_id":1,"review_task_revision":1,"expected_feedback_revision":"f","offset":null})",
             "invalid type: null, expected usize"},
            {R"({"operation":"read_feedback","task_id":1,"review_task_revision":1,"expected_feedback_revision":"f","limit":null})", "ok"},
            {R"({"operation":"declare_steps","task_id":1,"attempt":1,"expected_task_revision":1,"steps":[],"implementation_plan":null})", "ok"},
            {R"({"operation":"submit","task_id":1,"attempt":1,"expected_task_revision":1,"summary":null})",
             "invalid type: null, expected a string"},
            {R"({"operation":"update_step","step_index":0,"state":{"done":{"x":1}}})", "invalid type: map, expected unit"},
            {R"({"operation":"update_step","step_index":0})", "missing field `state`"},
            {R"({"operation":"update_step","state":"done"})", "missing field `step_index`"},
            {R"({"operation":null})", "invalid type: null, expected variant identifier"},
            {R"([["submit"]])", "invalid type: sequence, expected variant identifier"},
            {R"({"operation":{"submit":null}})", "invalid type: map, expected variant identifier"},
            {R"({"operation":"submit","task_id":1,"attempt":1,"expected_task_revision":1,"summary":"s","evidence":[{"label":"a","reference":"b"},5]})",
             "invalid type: integer `5`, expected struct WorkerReportEvidence"},
            {R"({"operation":"submit","task_id":1,"attempt":1,"expected_task_revision":1,"summary":"s","evidence":[{"label":"a","reference":"b"}]})", "ok"},
            {R"({"operation":"submit","task_id":1,"attempt":1,"expected_task_revision":1,"summary":"   "})", "ok"},
            {R"({"operation":"submit","task_id":1,"attempt":1,"expected_task_revision":1,"summary":"s","evidence":{}})", "invalid type: map, expected a sequence"},
        },
        read_worker_report_request);
    // Starts the checks of the values read. This is the smallest valid update: the step index and
    // the state are the required fields, as the two missing field rows above show.
    auto update = read_worker_report_request(parse_json(R"({"operation":"update_step","step_index":0,"state":"done"})"));
    ASSERT_TRUE(update.ok());
    // The task, attempt and revision that were left out stay empty and do not become 0, so a
    // caller can tell "not given" from a number. std::get throws if the reader picked another
    // variant, which also fails the test.
    EXPECT_EQ(std::get<UpdateStepReport>(update->value), (UpdateStepReport{{}, {}, {}, 0, TaskStepState::Done}));
    auto null_task = read_worker_report_request(
        parse_json(R"({"operation":"update_step","step_index":0,"state":"done","task_id":null})"));
    // The result is dereferenced on the next line, so the test must stop here if reading failed.
    ASSERT_TRUE(null_task.ok()) << null_task.error();
    EXPECT_EQ(*null_task, *update) << "null reads as an absent task";
    // The array form with its last two fields left off.
    auto feedback = read_worker_report_request(parse_json(R"(["read_feedback",7,4,"f"])"));
    ASSERT_TRUE(feedback.ok());
    // The two missing fields end differently. The offset is a plain number with the default 0, so
    // the table refuses null for it. The limit is optional, so null and absence both leave it
    // empty.
    EXPECT_EQ(std::get<ReadFeedbackReport>(feedback->value), (ReadFeedbackReport{7, 4, "f", 0, std::nullopt}));
    // Nested records have an array form too. The step ["a"] fills its single label, and the plan
    // ["p"] gives the name and leaves out the optional expected revision. The table holds the
    // neighbouring refusals: an empty plan array has no name, and a step with two elements has one
    // too many.
    auto plan = read_worker_report_request(parse_json(
        R"({"operation":"declare_steps","task_id":1,"attempt":1,"expected_task_revision":1,"steps":[["a"]],"implementation_plan":["p"]})"));
    ASSERT_TRUE(plan.ok()) << plan.error();
    const auto& declare = std::get<DeclareStepsReport>(plan->value);
    // The nested array must give the same step record as an object with a label key would.
    EXPECT_EQ(declare.steps, (std::vector<WorkerReportStep>{{"a"}}));
    // The plan's revision stays empty when it was not given; it does not become an empty text.
    EXPECT_EQ(declare.implementation_plan, (WorkerImplementationPlan{"p", std::nullopt}));
}

// The three operations have separate field tables, and a key that is valid for one is refused for
// another. The label shows it: add_link takes it and has seven fields, while remove_link refuses
// it and has six. The refusals list the keys of the chosen variant, so adding or reordering a
// field changes several of the expected texts as well as the array form.
TEST(RequestForms, CollaborationRequestTexts) {
    // When an input has several problems, the expected text shows which check comes first. With
    // kind "collab" and from_agent 5, from_agent sorts before kind, so the integer is reported and
    // the bad word is not reached. With only kind and expected_revision given, both agents are
    // missing and from_agent is named because it is declared first. Keys are compared without
    // trimming, so "expected_revision " with a space at its end is unknown. Two allowed names are
    // joined with "or"; three or more are introduced with "one of".
    expect_rows(
        {
            {R"({"operation":"add_link","from_agent":"A","to_agent":"B","kind":"handoff","expected_revision":"r"})", "ok"},
            {R"(["add_link","A","B","collaborate",null,null,"","r1"])", "ok"},
            {R"({"operation":"set_roles","agent":"a","roles":"reviewer","expected_revision":"r"})",
             "invalid type: string \"reviewer\", expected a sequence"},
            {R"({"operation":"remove_link","label":"x"})",
             "unknown field `label`, expected one of `from_agent`, `to_agent`, `kind`, `from_role`, `to_role`, "
             "`expected_revision`"},
            {R"({"operation":"add_link","kind":"collab"})", "unknown variant `collab`, expected `collaborate` or `handoff`"},
            {R"(["set_roles","worker-a",["watcher"]])",
             "invalid length 2, expected struct variant CollaborationRequest::SetRoles with 3 elements"},
            {R"(["add_link","A","B","collaborate",null,null,""])",
             "invalid length 6, expected struct variant CollaborationRequest::AddLink with 7 elements"},
            {R"({"operation":"Add_Link"})",
             "unknown variant `Add_Link`, expected one of `set_roles`, `add_link`, `remove_link`"},
            {R"({"agent":"a"})", "missing field `operation`"},
            // Field keys are matched exactly, each variant against its own names.
            {R"({"operation":"add_link","from_agent":"A","to_agent":"B","kind":"handoff","label":"L","expected_revision":"r"})",
             "ok"},
            {R"(["remove_link","A","B","collaborate",null,null,"r"])", "ok"},
            {R"(["remove_link","A","B","collaborate",null,null])",
             "invalid length 5, expected struct variant CollaborationRequest::RemoveLink with 6 elements"},
            {R"({"operation":"add_link","Kind":"handoff"})",
             "unknown field `Kind`, expected one of `from_agent`, `to_agent`, `kind`, `from_role`, `to_role`, `label`, "
             "`expected_revision`"},
            {R"({"operation":"remove_link","Kind":"handoff"})",
             "unknown field `Kind`, expected one of `from_agent`, `to_agent`, `kind`, `from_role`, `to_role`, "
             "`expected_revision`"},
            {R"({"operation":"set_roles","Kind":"handoff"})",
             "unknown field `Kind`, expected one of `agent`, `roles`, `expected_revision`"},
            {R"({"operation":"set_roles","agent":"a","kind":"handoff"})",
             "unknown field `kind`, expected one of `agent`, `roles`, `expected_revision`"},
            {R"({"operation":"set_roles","agent":"a","roles":[],"expected_revision ":"r"})",
             "unknown field `expected_revision `, expected one of `agent`, `roles`, `expected_revision`"},
            {R"({"operation":"set_roles","agent":"a","roles":["chef"],"expected_revision":"r"})",
             "unknown variant `chef`, expected one of `orchestrator`, `planner`, `builder`, `writer`, `reviewer`, "
             "`explorer`, `watcher`, `advisor`"},
            // The value's kind, then the tag, before any other member.
            {R"("add_link")", "invalid type: string \"add_link\", expected internally tagged enum CollaborationRequest"},
            {"5", "invalid type: integer `5`, expected internally tagged enum CollaborationRequest"},
            {"null", "invalid type: null, expected internally tagged enum CollaborationRequest"},
            {"[]", "missing field `operation`"},
            {R"({"agent":5,"operation":7})", "invalid type: integer `7`, expected variant identifier"},
            {R"([true,"a"])", "invalid type: boolean `true`, expected variant identifier"},
            {R"({"aaa":1,"operation":"nope"})",
             "unknown variant `nope`, expected one of `set_roles`, `add_link`, `remove_link`"},
            // Members in ascending key order: the first wrong one is reported.
            {R"({"operation":"add_link","kind":"collab","from_agent":5})",
             "invalid type: integer `5`, expected a string"},
            {R"({"operation":"set_roles","agent":5,"zzz":1})", "invalid type: integer `5`, expected a string"},
            {R"({"operation":"set_roles","aaa":1,"agent":5})",
             "unknown field `aaa`, expected one of `agent`, `roles`, `expected_revision`"},
            {R"({"operation":"set_roles","agent":null,"roles":[],"expected_revision":"r"})",
             "invalid type: null, expected a string"},
            // Missing required fields in declared order, after all members read.
            {R"({"operation":"add_link","expected_revision":"r","kind":"handoff"})", "missing field `from_agent`"},
            {R"({"operation":"remove_link","from_agent":"A","to_agent":"B","expected_revision":"r"})",
             "missing field `kind`"},
            {R"({"operation":"set_roles","agent":"a","roles":[]})", "missing field `expected_revision`"},
            // Enum values: a word, or a map with one member whose value is null or {}.
            {R"({"operation":"set_roles","agent":"a","roles":[],"expected_revision":"r"})", "ok"},
            {R"({"operation":"set_roles","agent":"a","roles":[{"writer":{}}],"expected_revision":"r"})", "ok"},
            {R"({"operation":"set_roles","agent":"a","roles":[5],"expected_revision":"r"})",
             "invalid type: integer `5`, expected string or map"},
            {R"({"operation":"add_link","from_agent":"A","to_agent":"B","kind":["handoff"],"expected_revision":"r"})",
             "invalid type: sequence, expected string or map"},
            {R"({"operation":"add_link","from_agent":"A","to_agent":"B","kind":{},"expected_revision":"r"})",
             "invalid value: map, expected map with a single key"},
            {R"({"operation":"add_link","from_agent":"A","to_agent":"B","kind":{"handoff":null,"collaborate":null},"expected_revision":"r"})",
             "invalid value: map, expected map with a single key"},
            {R"({"operation":"add_link","from_agent":"A","to_agent":"B","kind":"Handoff","expected_revision":"r"})",
             "unknown variant `Handoff`, expected `collaborate` or `handoff`"},
            {R"({"operation":"add_link","from_agent":"A","to_agent":"B","kind":"handoff","to_role":"boss","expected_revision":"r"})",
             "unknown variant `boss`, expected one of `orchestrator`, `planner`, `builder`, `writer`, `reviewer`, "
             "`explorer`, `watcher`, `advisor`"},
            // Array form: more elements than fields, and a short array.
            {R"(["add_link","A","B","collaborate",null,null,"","r1","extra"])",
             "invalid length 8, expected 7 elements in sequence"},
            {R"(["remove_link","A","B","collaborate",null,null,"r","x"])",
             "invalid length 7, expected 6 elements in sequence"},
            // The count is the missing field's position: the two absent roles are filled first.
            {R"(["remove_link","A","B","collaborate"])",
             "invalid length 5, expected struct variant CollaborationRequest::RemoveLink with 6 elements"},
            {R"(["set_roles"])", "invalid length 0, expected struct variant CollaborationRequest::SetRoles with 3 elements"},
            // The label is a text with a default, not optional: null is refused.
            {R"({"operation":"add_link","from_agent":"A","to_agent":"B","kind":"handoff","label":null,"expected_revision":"r"})",
             "invalid type: null, expected a string"},
            {R"({"operation":"add_link","from_agent":"A","to_agent":"B","kind":"handoff","to_role":5,"expected_revision":"r"})",
             "invalid type: integer `5`, expected string or map"},
            {R"({"operation":"add_link","from_agent":"A","to_agent":"B","kind":{"handoff":{}},"expected_revision":"r"})", "ok"},
            {R"({"operation":"add_link","from_agent":"A","to_agent":"B","kind":{"handoff":1},"expected_revision":"r"})",
             "invalid type: integer `1`, expected unit"},
            {R"({"operation":"add_link","from_agent":"A","to_agent":"B","kind":{"handoff":{"a":1}},"expected_revision":"r"})",
             "invalid type: map, expected unit"},
            {R"({"operation":"set_roles","agent":"a","roles":{},"expected_revision":"r"})", "invalid type: map, expected a sequence"},
            // The first role that fails ends reading.
            {R"({"operation":"set_roles","agent":"a","roles":["chef", 5],"expected_revision":"r"})",
             "unknown variant `chef`, expected one of `orchestrator`, `planner`, `builder`, `writer`, `reviewer`, "
             "`explorer`, `watcher`, `advisor`"},
            {R"({"operation":"set_roles","agent":"a","roles":[],"expected_revision":5})", "invalid type: integer `5`, expected a string"},
            {R"({"operation":"set_roles","agent":"a","roles":null,"expected_revision":"r"})", "invalid type: null, expected a sequence"},
            {R"(["set_roles","a",[],"r","x"])", "invalid length 4, expected 3 elements in sequence"},
            {R"({"operation":"remove_link","from_agent":"A","to_agent":"B","kind":"handoff","from_role":"planner","to_role":{"builder":null},"expected_revision":"r"})", "ok"},
            {R"({"operation":"add_link","from_agent":1.5})", "invalid type: floating point `1.5`, expected a string"},
        },
        read_collaboration_request_from_value);
    // An empty role list is a valid request and differs from leaving the roles out, which would be
    // a missing field.
    auto empty = read_collaboration_request_from_value(
        parse_json(R"({"operation":"set_roles","agent":"a","roles":[],"expected_revision":"r"})"));
    ASSERT_TRUE(empty.ok()) << empty.error();
    // The empty list must come through as an empty set, with no default role put in.
    EXPECT_TRUE(std::get<SetRolesRequest>(empty->value).roles.items().empty());
    // Covers the two ways to leave something out: from_role is given as null, while to_role and
    // label are absent.
    auto plain = read_collaboration_request_from_value(parse_json(
        R"({"operation":"add_link","from_agent":"A","to_agent":"B","kind":"handoff","from_role":null,"expected_revision":"r"})"));
    ASSERT_TRUE(plain.ok()) << plain.error();
    // Null and absence both leave a role empty. The label becomes an empty text because it has a
    // default and is not optional, the reason why the table refuses a null label.
    EXPECT_EQ(std::get<AddLinkRequest>(plain->value),
              (AddLinkRequest{"A", "B", LinkKind::Handoff, std::nullopt, std::nullopt, "", "r"}));
    // The roles are given out of order and with reviewer twice, to show that they are kept as a
    // set.
    auto roles = read_collaboration_request_from_value(parse_json(
        R"({"operation":"set_roles","agent":"a","roles":["reviewer","builder","reviewer"],"expected_revision":"r"})"));
    ASSERT_TRUE(roles.ok()) << roles.error();
    // The duplicate is gone and the order no longer follows the input: reviewer, builder, reviewer
    // becomes builder, reviewer. Code that compares or prints roles can therefore ignore the order
    // in which they were sent.
    EXPECT_EQ(std::get<SetRolesRequest>(roles->value).roles.items(),
              (std::vector<Specialty>{Specialty::Builder, Specialty::Reviewer}));
    // The role is written here as a map of one word to null, the second spelling that enum values
    // accept.
    auto link = read_collaboration_request_from_value(parse_json(
        R"({"operation":"add_link","from_agent":"A","to_agent":"B","kind":"handoff","from_role":{"planner":null},"expected_revision":"r"})"));
    ASSERT_TRUE(link.ok()) << link.error();
    // The map spelling must give the same value as the plain word "planner", with nothing left of
    // the map itself.
    EXPECT_EQ(std::get<AddLinkRequest>(link->value),
              (AddLinkRequest{"A", "B", LinkKind::Handoff, Specialty::Planner, std::nullopt, "", "r"}));
    // The array form follows the declaration order: the revision is last.
    auto labelled = read_collaboration_request_from_value(
        parse_json(R"(["add_link","A","B","handoff",null,"planner","L","r7"])"));
    ASSERT_TRUE(labelled.ok()) << labelled.error();
    // Only to_role is set here. Both roles have the same type, so a reader that swapped the two
    // positions would still compile, and this comparison is what would catch it.
    EXPECT_EQ(std::get<AddLinkRequest>(labelled->value),
              (AddLinkRequest{"A", "B", LinkKind::Handoff, std::nullopt, Specialty::Planner, "L", "r7"}));
    // remove_link has no label, so its revision follows the two roles directly as the sixth field,
    // where add_link has its label.
    auto removal = read_collaboration_request_from_value(parse_json(R"(["remove_link","A","B","handoff",null,null,"r5"])"));
    ASSERT_TRUE(removal.ok()) << removal.error();
    // Reading the last field correctly shows that all the positions before it were counted right.
    EXPECT_EQ(std::get<RemoveLinkRequest>(removal->value).expected_revision, "r5");
    // The shortest of the three array forms: agent, roles, revision, with no field that may be
    // left out.
    auto set = read_collaboration_request_from_value(parse_json(R"(["set_roles","a",["builder"],"r2"])"));
    ASSERT_TRUE(set.ok()) << set.error();
    EXPECT_EQ(std::get<SetRolesRequest>(set->value).expected_revision, "r2");
}

// Ten operations with very different field tables. The list and scan operations have no fields: as
// objects they ignore any other key, even a name of the wrong kind, but as arrays they refuse
// every extra element. The other operations refuse unknown keys. The wording of a refusal depends
// on the number of fields, down to "1 element" in the singular for operations that take just a
// name.
TEST(RequestForms, PluginOperationTexts) {
    // The tail shared by the refusals of an unknown operation. It is kept in one place because a
    // new operation changes this list in all of those rows at once.
    const std::string variants =
        "expected one of `list`, `register`, `update`, `remove`, `check`, `scan`, `call`, `navigate`, `eval`, "
        "`page_text`";
    // Register and update share most keys but treat null differently. Register refuses null for
    // command, args, env and url, which have plain defaults, and accepts it for panel. Update
    // accepts null for those fields as "not given", since it must tell an untouched field from a
    // new value. A null name is refused by register because the name is required. In the array
    // form update has eight fields to register's seven: enabled stands between panel and url, so
    // the same position means different things in the two operations after panel.
    expect_rows(
        {
            {R"({"operation":"list","name":"x","anything":[1]})", "ok"},
            {R"(["list"])", "ok"},
            {R"(["scan","x"])", "invalid length 1, expected 0 elements in sequence"},
            {R"({"operation":"register","name":"web","url":"U"})", "ok"},
            {R"({"operation":"register","name":"srv","command":null})", "invalid type: null, expected a string"},
            {R"({"operation":"update","name":"srv","command":null})", "ok"},
            {R"({"operation":"register","name":"srv","panel":null})", "ok"},
            {R"({"operation":"register","name":"srv","extra":1})",
             "unknown field `extra`, expected one of `name`, `command`, `args`, `env`, `panel`, `url`, `private`"},
            {R"({"operation":"register","name":"srv","args":["a",2]})", "invalid type: integer `2`, expected a string"},
            {R"({"operation":"register","name":"srv","env":{"A":1}})", "invalid type: integer `1`, expected a string"},
            {R"({"operation":"register","name":"srv","args":5})", "invalid type: integer `5`, expected a sequence"},
            {R"({"operation":"update","name":"srv","enabled":1})", "invalid type: integer `1`, expected a boolean"},
            {R"({"operation":"call","name":"notes"})", "missing field `tool`"},
            {R"({"operation":"call","tool":"search"})", "missing field `name`"},
            {R"({"operation":"call","name":"notes","tool":"search"})", "ok"},
            {R"(["call","notes"])", "invalid length 1, expected struct variant Operation::Call with 3 elements"},
            {R"(["call","notes","search",{},1])", "invalid length 4, expected 3 elements in sequence"},
            {R"({"operation":"navigate","name":"docs"})", "missing field `url`"},
            {R"({"operation":"page_text","name":"docs","url":"U"})", "unknown field `url`, expected `name`"},
            {R"(["remove","a","b"])", "invalid length 2, expected 1 element in sequence"},
            {R"(["page_text"])", "invalid length 0, expected struct variant Operation::PageText with 1 element"},
            {R"({"operation":"eval","name":"docs","script":5})", "invalid type: integer `5`, expected a string"},
            {R"({"operation":"Remove","name":"x"})", "unknown variant `Remove`, " + variants},
            {R"({"operation":"bogus","zzz":1})", "unknown variant `bogus`, " + variants},
            {R"({"name":"x"})", "missing field `operation`"},
            {"[]", "missing field `operation`"},
            {R"({"operation":3})", "invalid type: integer `3`, expected variant identifier"},
            {"5", "invalid type: integer `5`, expected internally tagged enum Operation"},
            {R"({"operation":"call","name":"notes","tool":"search","zzz":1})",
             "unknown field `zzz`, expected one of `name`, `tool`, `arguments`"},
            {R"({"operation":"call","aaa":1})", "unknown field `aaa`, expected one of `name`, `tool`, `arguments`"},
            // `enabled` belongs to update alone; the ten names are every operation.
            {R"({"operation":"register","name":"srv","enabled":true})",
             "unknown field `enabled`, expected one of `name`, `command`, `args`, `env`, `panel`, `url`, `private`"},
            {R"({"operation":"update","name":"srv","enabled":true})", "ok"},
            {R"({"operation":"update","name":"srv","bogus":true})",
             "unknown field `bogus`, expected one of `name`, `command`, `args`, `env`, `panel`, `enabled`, `url`, "
             "`private`"},
            {R"({"operation":"automatic"})", "unknown variant `automatic`, " + variants},
            // The two-field and one-field variants name their fields in words.
            {R"({"operation":"navigate","name":"docs","url":"U","script":"s"})",
             "unknown field `script`, expected `name` or `url`"},
            {R"({"operation":"eval","name":"docs","url":"U"})", "unknown field `url`, expected `name` or `script`"},
            {R"({"operation":"check","name":"a","tool":"t"})", "unknown field `tool`, expected `name`"},
            {R"({"operation":"remove","names":"a"})", "unknown field `names`, expected `name`"},
            // Required fields are looked for in field order; names are case-sensitive.
            {R"({"operation":"eval"})", "missing field `name`"},
            {R"({"operation":"navigate","url":"U"})", "missing field `name`"},
            {R"({"operation":"check","Name":"a"})", "unknown field `Name`, expected `name`"},
            {R"({"operation":"register"})", "missing field `name`"},
            {R"({"operation":"register","name":null})", "invalid type: null, expected a string"},
            {R"({"operation":"register","name":"srv","args":null})", "invalid type: null, expected a sequence"},
            {R"({"operation":"register","name":"srv","env":null})", "invalid type: null, expected a map"},
            {R"({"operation":"register","name":"srv","url":null})", "invalid type: null, expected a string"},
            {R"({"operation":"register","name":"srv","env":[]})", "invalid type: sequence, expected a map"},
            {R"({"operation":"register","name":"srv","private":"yes"})",
             "invalid type: string \"yes\", expected a boolean"},
            {R"({"operation":"update","name":"srv","args":null,"env":null,"url":null,"private":null})", "ok"},
            {R"({"operation":"update","name":"srv","args":[1]})", "invalid type: integer `1`, expected a string"},
            {R"({"operation":"update","name":"srv","env":"x"})", "invalid type: string \"x\", expected a map"},
            {R"({"operation":"call","name":"notes","tool":"search","arguments":null})", "ok"},
            // Array form: fields in table order, stopping after the last required one.
            {R"(["register","web"])", "ok"},
            {R"(["register"])", "invalid length 0, expected struct variant Operation::Register with 7 elements"},
            {R"(["register","a","c",[],{},true,"u",false,1])", "invalid length 8, expected 7 elements in sequence"},
            {R"(["update"])", "invalid length 0, expected struct variant Operation::Update with 8 elements"},
            {R"(["update","a",null,null,null,null,true,null,null])", "ok"},
            {R"(["update","a",null,null,null,null,true,null,null,1])", "invalid length 9, expected 8 elements in sequence"},
            {R"(["navigate","docs"])", "invalid length 1, expected struct variant Operation::Navigate with 2 elements"},
            {R"(["eval","docs"])", "invalid length 1, expected struct variant Operation::Eval with 2 elements"},
            {R"(["eval","docs","1+1","x"])", "invalid length 3, expected 2 elements in sequence"},
            {R"(["check"])", "invalid length 0, expected struct variant Operation::Check with 1 element"},
            {R"(["remove"])", "invalid length 0, expected struct variant Operation::Remove with 1 element"},
            {R"(["list",1,2])", "invalid length 2, expected 0 elements in sequence"},
            {R"({"operation":"scan","name":5})", "ok"},
            {R"([3])", "invalid type: integer `3`, expected variant identifier"},
            {R"("list")", "invalid type: string \"list\", expected internally tagged enum Operation"},
            {"null", "invalid type: null, expected internally tagged enum Operation"},
        },
        read_plugin_operation_from_value);
    // Registers with a name and a url alone, to show what the fields that were left out turn into.
    auto reg = read_plugin_operation_from_value(parse_json(R"({"operation":"register","name":"web","url":"U"})"));
    ASSERT_TRUE(reg.ok());
    // The missing command becomes an empty text, and args and env become empty containers, while
    // panel and private stay empty optionals. A register therefore cannot tell a missing command
    // from an empty one, which an update can.
    EXPECT_EQ(std::get<PluginRegister>(reg->value), (PluginRegister{"web", "", {}, {}, std::nullopt, "U", std::nullopt}));
    // The array form with all three fields given; the arguments may be any JSON value and are not
    // read further here.
    auto call = read_plugin_operation_from_value(parse_json(R"(["call","notes","search",{"q":-1.5}])"));
    ASSERT_TRUE(call.ok());
    // The arguments are compared as parsed values, so the spacing of the input text plays no part.
    EXPECT_EQ(std::get<PluginCall>(call->value).arguments, parse_json(R"({"q":-1.5})"));
    // The one-field array form, shared in shape by remove, check and page_text.
    auto removed = read_plugin_operation_from_value(parse_json(R"(["remove","a"])"));
    ASSERT_TRUE(removed.ok());
    EXPECT_EQ(std::get<PluginRemove>(removed->value).name, "a");

    // Not given stays apart from false and from empty text.
    auto update = read_plugin_operation_from_value(
        parse_json(R"({"operation":"update","name":"s","command":"","panel":false,"url":null})"));
    // Prints the refusal if the update was not accepted, and stops before the variant is opened.
    ASSERT_TRUE(update.ok()) << update.error();
    // A reference into the result above, valid only as long as that result lives and is not
    // reassigned.
    const PluginUpdate& u = std::get<PluginUpdate>(update->value);
    // The empty text was given, so it must arrive as a value that is present. Treating it as
    // absent would make it impossible to clear a command through an update.
    EXPECT_EQ(u.command, std::optional<std::string>(""));
    // The false must be present as well. Testing the optional itself asks whether the field was
    // given, not whether the panel is on.
    EXPECT_EQ(u.panel, std::optional<bool>(false));
    // A null url and the enabled key that was never sent both end up empty, so after reading the
    // two cases can no longer be told apart.
    EXPECT_EQ(u.url, std::nullopt);
    EXPECT_EQ(u.enabled, std::nullopt);
    EXPECT_EQ(u.args, std::nullopt);

    // A repeated env key keeps its later value; entries stay in key order.
    auto env = read_plugin_operation_from_value(
        parse_json(R"({"operation":"register","name":"s","env":{"B":"1","A":"2","B":"3"},"private":true})"));
    ASSERT_TRUE(env.ok()) << env.error();
    const PluginRegister& r = std::get<PluginRegister>(env->value);
    // The input gives B as "1", then A, then B as "3". One entry for B remains with the later
    // value, and std::map lists A first whatever the order of the input.
    EXPECT_EQ(r.env, (std::map<std::string, std::string>{{"A", "2"}, {"B", "3"}}));
    // The member has a trailing underscore because private is a C++ keyword. The JSON key is still
    // spelled `private`.
    EXPECT_EQ(r.private_, std::optional<bool>(true));

    // The array form fills the fields in table order.
    auto full = read_plugin_operation_from_value(
        parse_json(R"(["register","a","node",["x.js"],{"K":"V"},true,"http://127.0.0.1/",false])"));
    // The table accepts this form with as little as a name; here all seven fields are present so
    // that each position can be checked.
    ASSERT_TRUE(full.ok()) << full.error();
    // Panel is true and private is false on purpose: both are optional booleans, so equal values
    // would hide a swap of the two positions. The same holds for command and url, which are both
    // texts.
    EXPECT_EQ(std::get<PluginRegister>(full->value),
              (PluginRegister{"a", "node", {"x.js"}, {{"K", "V"}}, true, "http://127.0.0.1/", false}));

    // Call arguments keep the number kinds they were given.
    auto numbers = read_plugin_operation_from_value(
        parse_json(R"({"operation":"call","name":"n","tool":"t","arguments":[1,-1,1.5]})"));
    ASSERT_TRUE(numbers.ok()) << numbers.error();
    // An array is accepted as arguments just like an object. The whole, negative and fractional
    // numbers must not all be turned into one kind, because a tool may refuse 1.0 where it expects
    // 1, as the worker report reader itself does.
    EXPECT_EQ(std::get<PluginCall>(numbers->value).arguments, parse_json("[1,-1,1.5]"));
    // The arguments are the last field and the only one a call may leave out; name and tool are
    // required.
    auto bare = read_plugin_operation_from_value(parse_json(R"(["call","n","t"])"));
    ASSERT_TRUE(bare.ok());
    // Missing arguments are stored as a JSON null and not as an empty object or an empty optional.
    // A null given outright is accepted in the table too, so code that uses the arguments must be
    // ready for null.
    EXPECT_TRUE(std::get<PluginCall>(bare->value).arguments.is_null());
}

}  // namespace
}  // namespace vantoril::manager
