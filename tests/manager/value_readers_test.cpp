// The manager records read from parsed values, as the window reads them: the
// general contract on the managed task and each record group's own texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/record.h"
#include "json/writer.h"
#include "manager/manager_records.h"
#include "support/json_text.h"

namespace vantoril::manager {
namespace {

using test::parse_json;

struct Row {
    std::string input;
    std::string result;  // "ok" or the refusal
};

template <class T>
void expect_rows(const std::vector<Row>& rows) {
    for (const Row& row : rows) {
        SCOPED_TRACE(row.input);
        auto r = json::read_from_value<T>(parse_json(row.input));
        EXPECT_EQ(r ? "ok" : r.error(), row.result);
    }
}

// A task object with the given members replaced (null value: member removed).
std::string task_with(std::vector<std::pair<std::string, std::string>> changes) {
    json::Value v = parse_json(R"({"id":1,"workspace_id":1,"group_id":2,"title":"T","description":"D",
        "acceptance_criteria":"A","state":"todo","dependencies":[],"attempt":1,"revision":1})");
    for (auto& [key, value] : changes) {
        if (value.empty()) v.as_object().erase(key);
        else v.as_object().set(key, parse_json(value));
    }
    return json::write_compact(v);
}

constexpr std::string_view kTaskArray =
    R"([1,1,2,"T","D","A",null,null,[],"todo",null,null,null,[],1,1,null,null,null,[],[]])";

TEST(ValueReaders, ManagedTaskContract) {
    expect_rows<ManagedTask>({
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
    auto array = json::read_from_value<ManagedTask>(parse_json(kTaskArray));
    ASSERT_TRUE(array.ok()) << array.error();
    EXPECT_EQ(array.value(), object.value());
}

constexpr std::string_view kDeliveryArray = R"([1,1,10,0,null,null,null,null,0,"message","queued","p",null,null])";

TEST(ValueReaders, TaskAndDeliveryRecords) {
    auto delivery = json::read_from_value<Delivery>(parse_json(
        R"({"id":1,"workspace_id":1,"target_agent_id":10,"process_generation":0,"task_attempt":0,"kind":"message","state":"queued","payload":"p"})"));
    ASSERT_TRUE(delivery.ok()) << delivery.error();
    EXPECT_EQ(delivery->correlation_hop, 0u);
    EXPECT_EQ(delivery->unsent_retries, 0u);
    EXPECT_FALSE(delivery->sender_agent_id);
    auto short_delivery = json::read_from_value<Delivery>(parse_json(kDeliveryArray));
    ASSERT_TRUE(short_delivery.ok()) << short_delivery.error();
    EXPECT_EQ(short_delivery.value(), delivery.value());
    auto short_task = json::read_from_value<ManagedTask>(
        parse_json(R"([1,1,2,"T","D","A",null,null,[],"todo",null,null,null,[],1,1,null,null])"));
    ASSERT_TRUE(short_task.ok()) << short_task.error();
    EXPECT_FALSE(short_task->cancellation);

    const std::string base_delivery =
        R"({"id":1,"workspace_id":1,"target_agent_id":10,"process_generation":0,"task_attempt":0,"kind":"message","state":"queued","payload":"p")";
    expect_rows<Delivery>({
        {base_delivery + R"(,"correlation_hop":256})", "invalid value: integer `256`, expected u8"},
        {base_delivery + R"(,"task_attempt":4294967296})", "invalid value: integer `4294967296`, expected u32"},
        {base_delivery + R"(,"kind":"Message"})",
         "unknown variant `Message`, expected one of `user_instruction`, `assignment`, `message`, `control`, `review`"},
        {R"([1,1,10,0,null,null,null,null,0,"message","queued","p",null])",
         "invalid length 13, expected struct Delivery with 21 elements"},
        {R"({"id":1})", "missing field `workspace_id`"},
        {"true", "invalid type: boolean `true`, expected struct Delivery"},
    });
    expect_rows<ManagedTask>({
        {R"([1,1,2,"T","D","A",null,null,[],"todo",null,null,null,[],1,1])",
         "invalid length 16, expected struct ManagedTask with 21 elements"},
        {R"([1,1,2,"T","D","A",null])", "invalid length 9, expected struct ManagedTask with 21 elements"},
    });
    expect_rows<TaskStepJournal>({
        {R"({"task_id":1,"attempt":1,"reported_by":10,"declared_task_revision":1,"steps":[]})", "ok"},
        {R"({"task_id":1,"attempt":1,"reported_by":10,"declared_task_revision":1,"steps":[],"claims_verified":null})",
         "invalid type: null, expected a boolean"},
        {R"({"task_id":1})", "missing field `attempt`"},
        {"1", "invalid type: integer `1`, expected struct TaskStepJournal"},
    });
    expect_rows<TaskStep>({
        {R"({"label":"Build","state":"skipped"})", "ok"},
        {R"({"label":"Build","state":"skip"})",
         "unknown variant `skip`, expected one of `not_started`, `in_progress`, `done`, `failed`, `skipped`"},
        {R"(["Build"])", "invalid length 1, expected struct TaskStep with 3 elements"},
    });
    expect_rows<ReviewRecord>({
        {R"({"reviewer_id":1,"accepted":"yes","rationale":"r","task_revision":1})",
         "invalid type: string \"yes\", expected a boolean"},
        {R"([1,true,"r"])", "invalid length 3, expected struct ReviewRecord with 4 elements"},
    });
    expect_rows<AuditRecord>({
        {R"({"detail":5,"actor":"a","action":"b"})", "invalid type: integer `5`, expected a string"},
        {R"({"detail":"d","actor":"a","action":"b"})", "missing field `sequence`"},
        {R"([1,"a","b"])", "invalid length 3, expected struct AuditRecord with 4 elements"},
    });
    expect_rows<CommandEffect>({
        {R"({"NeedsAttention":{"message":"m","extra":1}})", "ok"},
        {R"({"NeedsAttention":{"manager_id":3}})", "missing field `message`"},
        {R"("NeedsAttention")", "invalid type: unit variant, expected struct variant"},
        {R"({"NeedsAttention":[3,"m"]})", "invalid type: sequence, expected struct variant"},
        {R"("Dispatch")", "invalid type: unit variant, expected newtype variant"},
        {R"({"Dispatch":4})", "ok"},
    });
    auto attention = json::read_from_value<CommandEffect>(parse_json(R"({"NeedsAttention":{"message":"m","extra":1}})"));
    ASSERT_TRUE(attention.ok());
    EXPECT_EQ(attention->value, (CommandEffect{NeedsAttentionEffect{std::nullopt, "m"}}.value));
}

}  // namespace
}  // namespace vantoril::manager
