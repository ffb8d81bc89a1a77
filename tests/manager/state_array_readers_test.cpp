// Tasks, agents and handoff receipts read by position through their value
// readers: the defaults a short array takes and where it fails.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "manager/state_record_readers.h"
#include "support/json_text.h"

namespace vantoril::manager {
namespace {

using test::parse_json;

// The result is "ok" or the reader's complete error text, so a change of wording in a reader fails
// the row.
struct PositionRow {
    std::string input;
    std::string result;
};

// Takes the reader for a whole JSON value, which accepts an array or an object. The array-only
// readers are called directly further down, where the fields themselves are checked.
template <class T> void expect_position_reads(Result<T> (*reader)(json::Value), const std::vector<PositionRow>& rows) {
    for (const PositionRow& row : rows) {
        SCOPED_TRACE(row.input);
        auto r = reader(parse_json(row.input));
        EXPECT_EQ(r ? "ok" : r.error(), row.result);
    }
}

// The first 18 of a task's 21 elements, with the closing bracket left off so that a row can end
// the array or add more.
constexpr std::string_view kTask18 = R"([1,1,2,"T","D","A",null,null,[],"todo",null,null,null,[],1,1,null,null)";

TEST(StateArrayReaders, ManagedTaskByPosition) {
    const std::string task(kTask18);
    // The length in an error is the position of the first missing element that has no default, not
    // the array's size. Six elements give "invalid length 9": positions 6 to 8 take defaults, and
    // the state at position 9 cannot. A default covers absence only, so an explicit null at
    // position 8 is still refused.
    expect_position_reads<ManagedTask>(&read_managed_task_from_value, {
        {"[]", "invalid length 0, expected struct ManagedTask with 21 elements"},
        {R"([1,1,2,"T","D","A"])", "invalid length 9, expected struct ManagedTask with 21 elements"},
        {task + "]", "ok"},
        {task + ",null,[],[]]", "ok"},
        {task + ",null,[],[],1]", "invalid length 22, expected fewer elements in array"},
        {R"([1,1,2,"T","D","A",null,null,[],"open"])",
         "unknown variant `open`, expected one of `todo`, `queued`, `running`, `awaiting_review`, "
         "`changes_requested`, `done`, `blocked`, `failed`, `cancelled`, `cancelling`, `uncertain`"},
        {R"([1,1,2,"T","D","A",null,null,null,"todo"])", "invalid type: null, expected a sequence"},
        {R"({"id":1})", "missing field `workspace_id`"},
    });
    // The three elements left out are the cancellation, the prior cancellations and the amendment
    // history; each comes back empty.
    auto task18 = read_managed_task_from_array(parse_json(task + "]").as_array());
    ASSERT_TRUE(task18.ok()) << task18.error();
    EXPECT_FALSE(task18->cancellation);
    EXPECT_TRUE(task18->prior_cancellations.empty());
    EXPECT_TRUE(task18->amendment_history.empty());
    EXPECT_EQ(task18->state, ManagedTaskState::Todo);
}

TEST(StateArrayReaders, AgentRecordTakesTheDefaultStatus) {
    // By position the session may be null but not left out, so eight elements fail. The object
    // form may omit both session and status, and it ignores the unknown key "priority".
    expect_position_reads<AgentRecord>(&read_agent_record_from_value, {
        {R"([1,1,2,"A","codex",0,true,false,null])", "ok"},
        {R"([1,1,2,"A","codex",0,true,false])", "invalid length 8, expected struct AgentRecord with 10 elements"},
        {R"([1,1,2,"A","codex",0,true,false,null,null])", "invalid type: null, expected struct AgentStatus"},
        {R"([1,1,2,"A","codex",0,true,false,null,[],1])", "invalid length 11, expected fewer elements in array"},
        {R"({"id":1,"workspace_id":1,"group_id":2,"display_name":"A","provider":"codex","generation":0,)"
         R"("active":true,"busy":false,"priority":3})", "ok"},
    });
    auto nine = read_agent_record_from_array(parse_json(R"([1,1,2,"A","codex",0,true,false,"s"])").as_array());
    // Nine elements stop just before the status, which then comes from default_agent_status() and
    // carries a reason. That is not the same value as AgentStatus{}, as the empty array below
    // shows.
    ASSERT_TRUE(nine.ok()) << nine.error();
    EXPECT_EQ(nine->session_id, std::optional<std::string>("s"));
    EXPECT_EQ(nine->status, default_agent_status());
    EXPECT_EQ(nine->status.reason,
              std::optional<std::string>(
                  "Existing snapshot has no canonical lifecycle observation; stopped versus lost is unknown."));
    // An empty status array is every field's default: the reason is absent there.
    auto empty = read_agent_record_from_value(parse_json(R"([1,1,2,"A","codex",0,true,false,null,[]])"));
    ASSERT_TRUE(empty.ok()) << empty.error();
    EXPECT_EQ(empty->status, AgentStatus{});
    EXPECT_FALSE(empty->status.reason);
}

TEST(StateArrayReaders, HandoffReceiptByPosition) {
    // No element has a default here: the last may be null, but leaving it out fails with length 5.
    // State names are case-sensitive.
    expect_position_reads<HandoffReceipt>(&read_handoff_receipt_from_value, {
        {R"([1,2,null,"Waiting","",null])", "ok"},
        {R"([1,2,null,"Waiting",""])", "invalid length 5, expected struct HandoffReceipt with 6 elements"},
        {R"([1,2,null,"waiting","",null])",
         "unknown variant `waiting`, expected one of `Waiting`, `Delivered`, `Escalated`, `Cancelled`"},
        {R"([1,2,null,"Waiting","",null,0])", "invalid length 7, expected fewer elements in array"},
    });
    auto read = read_handoff_receipt_from_array(parse_json(R"([1,2,null,"Waiting","",null])").as_array());
    ASSERT_TRUE(read.ok()) << read.error();
    // Comparing the whole struct also catches two fields read in the wrong order, which an "ok"
    // row would miss.
    EXPECT_EQ(read.value(), (HandoffReceipt{1, 2, std::nullopt, HandoffState::Waiting, "", std::nullopt}));
}

}  // namespace
}  // namespace vantoril::manager
