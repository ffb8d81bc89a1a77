// The manager projection's section readers: whole collections in array order,
// or the first element's error.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "../state_test_support.h"
#include "json/text_reader.h"
#include "json/record.h"
#include "manager/runtime/projection_sections.h"

namespace vantoril::manager::runtime {
namespace {

// Puts each record through json::write_to_value, so a section read from the result checks that the
// reader accepts what the writer produces. The input is left as it was, which lets the tests
// compare against it afterwards.
template <class T> json::Array written(const std::vector<T>& records) {
    json::Array out;
    for (const T& r : records) out.push_back(json::write_to_value(r));
    return out;
}

// The error a reader gives, or "" when it read.
template <class C> std::string error_of(const Result<C>& read) { return read.ok() ? std::string() : read.error(); }

// Runs one table over the section readers. Each reader has to accept an empty array and to name
// its own record type when an element is neither an object nor an array.
TEST(ProjectionSections, EveryReaderNamesItsRecordForAWrongKind) {
    using Reader = std::function<std::string(json::Array)>;
    // The readers return Results of different collection types. Wrapping each call so that it
    // yields only the error text lets one table hold them.
    struct Case {
        const char* section;
        Reader read;
        const char* record;
    };
    const std::vector<Case> cases = {
        {"audit", [](json::Array a) { return error_of(read_audit_section(std::move(a))); }, "AuditRecord"},
        {"handoffs", [](json::Array a) { return error_of(read_handoffs_section(std::move(a))); }, "HandoffReceipt"},
        {"tool_receipts", [](json::Array a) { return error_of(read_tool_receipts_section(std::move(a))); },
         "ToolReceipt"},
        {"tasks", [](json::Array a) { return error_of(read_tasks_section(std::move(a))); }, "ManagedTask"},
        {"agents", [](json::Array a) { return error_of(read_agents_section(std::move(a))); }, "AgentRecord"},
        {"rooms", [](json::Array a) { return error_of(read_rooms_section(std::move(a))); }, "GroupRecord"},
        {"roles", [](json::Array a) { return error_of(read_roles_section(std::move(a))); }, "ManagerRecord"},
        {"templates", [](json::Array a) { return error_of(read_templates_section(std::move(a))); },
         "WorkerTemplate"},
        {"deliveries", [](json::Array a) { return error_of(read_deliveries_section(std::move(a))); }, "Delivery"},
        {"launches", [](json::Array a) { return error_of(read_launches_section(std::move(a))); }, "LaunchIntent"},
        {"events", [](json::Array a) { return error_of(read_events_section(std::move(a))); },
         "PendingManagerEvent"},
        {"outcomes", [](json::Array a) { return error_of(read_outcomes_section(std::move(a))); }, "CommandOutcome"},
        {"plans", [](json::Array a) { return error_of(read_plans_section(std::move(a))); }, "PlanMetadata"},
    };
    for (const Case& c : cases) {
        // Success shows as the empty string that error_of returns, so this line asserts that the
        // read succeeded, though it does not look at the collection.
        EXPECT_EQ(c.read(json::Array{}), "") << c.section << ": an empty array is an empty collection";
        // The wrong kind is quoted in the message: for the audit row this is "invalid type:
        // integer `5`, expected struct AuditRecord". Integers stand in backticks, strings in
        // double quotes.
        EXPECT_EQ(c.read(json::Array{json::Value(std::uint64_t{5})}),
                  std::string("invalid type: integer `5`, expected struct ") + c.record)
            << c.section;
        EXPECT_EQ(c.read(json::Array{json::Value("x")}),
                  std::string("invalid type: string \"x\", expected struct ") + c.record)
            << c.section;
    }
}

TEST(ProjectionSections, RecordsKeepArrayOrderAndForms) {
    const ManagerSnapshot s = manager::testing::base_state();
    // A round trip: the tasks are written to JSON, read back and compared as a whole, so a lost
    // field or a changed order would fail here.
    auto tasks = read_tasks_section(written(s.tasks));
    ASSERT_TRUE(tasks.ok()) << tasks.error();
    EXPECT_EQ(tasks.value(), s.tasks);

    // Equal ids are all kept; an array form reads as the object form does.
    const std::vector<GroupRecord> rooms = {{2, 1, "Mill"}, {2, 1, "Mill again"}};
    // Two elements in written form are followed by one positional array, so both forms meet in one
    // section. The reader must neither merge the two rooms with id 2 nor sort the result.
    json::Array elements = written(rooms);
    elements.push_back(json::parse(R"([3, 1, "Kiln"])").value());
    auto read_rooms = read_rooms_section(std::move(elements));
    ASSERT_TRUE(read_rooms.ok()) << read_rooms.error();
    EXPECT_EQ(read_rooms.value(),
              (std::vector<GroupRecord>{{2, 1, "Mill"}, {2, 1, "Mill again"}, {3, 1, "Kiln"}}));

    std::vector<CommandOutcome> outcomes(3);
    // The ids come out as d7, d8 and d9. With the size fixed at 3, checking the front for d7 and
    // the back for d9 is enough to show that the order held.
    for (std::size_t i = 0; i < outcomes.size(); ++i) outcomes[i].decision_id = "d" + std::to_string(7 + i);
    auto queue = read_outcomes_section(written(outcomes));
    ASSERT_TRUE(queue.ok()) << queue.error();
    ASSERT_EQ(queue.value().size(), 3u);
    EXPECT_EQ(queue.value().front().decision_id, "d7");
    EXPECT_EQ(queue.value().back().decision_id, "d9");
}

TEST(ProjectionSections, ToolReceiptsReadByObjectOrArrayWithUnknownKeysSkipped) {
    json::Array elements;
    // `note` is not a receipt field, and its value is itself an array, so the reader has to pass
    // over a nested value and still succeed. The JSON is one text split over two literals.
    elements.push_back(json::parse(R"({"namespace":"n","call_id":"c1","actor_id":4,"canonical_digest":"d",)"
                                   R"("class":"applied","body":"ok","total_bytes":2,"digest":"x","note":[1]})")
                           .value());
    // The same eight fields by position, without keys. The null in sixth place is the body, which
    // must come back as nullopt and not as an empty string.
    elements.push_back(json::parse(R"(["n","c2",4,"d","uncertain",null,0,"y"])").value());
    auto read = read_tool_receipts_section(std::move(elements));
    ASSERT_TRUE(read.ok()) << read.error();
    ASSERT_EQ(read.value().size(), 2u);
    EXPECT_EQ(read.value().front(), (ToolReceipt{"n", "c1", 4, "d", ReceiptClass::Applied, "ok", 2, "x"}));
    EXPECT_EQ(read.value().back(), (ToolReceipt{"n", "c2", 4, "d", ReceiptClass::Uncertain, std::nullopt, 0, "y"}));

    json::Array bad;
    // The trailing blank in "applied " is the point: variant names are matched exactly, without
    // trimming, and the error quotes the text with its blank and lists the accepted names.
    bad.push_back(json::parse(R"(["n","c3",4,"d","applied ",null,0,"z"])").value());
    auto refused = read_tool_receipts_section(std::move(bad));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "unknown variant `applied `, expected one of `applied`, `failed`, `uncertain`");
}

TEST(ProjectionSections, TheFirstFailingElementFailsTheWholeSection) {
    std::vector<Delivery> deliveries = {manager::testing::queued_delivery(1), manager::testing::queued_delivery(2),
                                        manager::testing::queued_delivery(3)};
    // Two good deliveries come first, then one without its payload, then a bare integer. A reader
    // that kept the good part, or that reported the last fault, would not give the expected
    // message.
    json::Array elements = written(deliveries);
    // The assertion on erase proves that the key was there under this name; otherwise the element
    // would stay whole and the test would exercise nothing.
    ASSERT_TRUE(elements[2].as_object().erase("payload"));
    // A later element's fault is never reached.
    elements.push_back(json::Value(std::uint64_t{5}));
    auto read = read_deliveries_section(std::move(elements));
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), "missing field `payload`");
}

TEST(ProjectionSections, LongSectionsReadInFull) {
    std::vector<AuditRecord> audit(20000);
    // Every record is different: the first has number 1 and "task 0", the last has 20000 and "task
    // 19999". A section cut short or shifted therefore shows in the size or at one of its ends.
    for (std::size_t i = 0; i < audit.size(); ++i) audit[i] = {i + 1, "manager", "assign", "task " + std::to_string(i)};
    auto read = read_audit_section(written(audit));
    ASSERT_TRUE(read.ok()) << read.error();
    ASSERT_EQ(read.value().size(), 20000u);
    EXPECT_EQ(read.value().front(), audit.front());
    EXPECT_EQ(read.value().back(), audit.back());
}

}  // namespace
}  // namespace vantoril::manager::runtime

namespace vantoril::manager::runtime {
namespace {

TEST(ProjectionSections, TasksAgentsAndHandoffsReadByPosition) {
    json::Array tasks;
    // Eighteen values in field order. The tenth, "running", has to land in the state and the
    // eleventh, 7, in the assignee, so a field inserted or moved in the reader shifts them and
    // fails the checks below.
    tasks.push_back(json::parse(R"([4,1,2,"T","D","A",null,null,[],"running",7,null,null,[],1,3,null,null])").value());
    auto read_tasks = read_tasks_section(std::move(tasks));
    ASSERT_TRUE(read_tasks.ok()) << read_tasks.error();
    ASSERT_EQ(read_tasks.value().size(), 1u);
    EXPECT_EQ(read_tasks.value()[0].assignee_id, std::optional<std::uint64_t>(7));
    EXPECT_EQ(read_tasks.value()[0].state, ManagedTaskState::Running);

    json::Array agents;
    // Nine values by position. The status is compared with default_agent_status() and not with a
    // literal, so the test follows the default if that changes.
    agents.push_back(json::parse(R"([7,1,2,"A","claude",0,true,false,null])").value());
    auto read_agents = read_agents_section(std::move(agents));
    ASSERT_TRUE(read_agents.ok()) << read_agents.error();
    EXPECT_EQ(read_agents.value().at(0).status, default_agent_status());

    json::Array handoffs;
    // The first array has the full six values and is good; the second stops after "sent" and has
    // five. A short array is an error and is not filled with defaults, and it fails the section
    // despite the good element ahead of it.
    handoffs.push_back(json::parse(R"([4,3,null,"Delivered","sent",9])").value());
    handoffs.push_back(json::parse(R"([4,3,null,"Delivered","sent"])").value());
    auto refused = read_handoffs_section(std::move(handoffs));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "invalid length 5, expected struct HandoffReceipt with 6 elements");
}

}  // namespace
}  // namespace vantoril::manager::runtime
