// Records that viewers, tools and commands read from a parsed array: element i
// fills field i, a missing element takes its default or names the first
// required position, and a longer array is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/record.h"
#include "json/text_reader.h"
#include "manager/plan_records.h"
#include "manager/tool_request_records.h"
#include "plans/plan_tool.h"
#include "storage/plugin_records.h"
#include "storage/settings_json.h"
#include "storage/settings_values.h"
#include "storage/workspace.h"
#include "workspace_net/agent_summary.h"

namespace vantoril::document_sync::array_form_records {
namespace {

// Folds a read into one string so that a table row can hold either result. A text that is not JSON
// gets the prefix "parse: ", which keeps a typing slip in a row from passing for a refusal by the
// record reader. T is named by the caller, since it cannot be deduced from the text.
template <class T> std::string outcome(const std::string& text) {
    auto parsed = json::parse(text);
    if (!parsed) return "parse: " + parsed.error();
    auto read = json::read_from_value<T>(std::move(*parsed));
    return read ? std::string("ok") : read.error();
}

// For inputs that are expected to read. A gtest ASSERT cannot be used in a function that returns a
// value, so a failure is only recorded here and a default T is returned; the caller's later checks
// then run on that default. T must therefore be default-constructible.
template <class T> T read_ok(const std::string& text) {
    auto read = json::read_from_value<T>(json::parse(text).value());
    EXPECT_TRUE(read.ok()) << text << ": " << (read ? "" : read.error());
    return read ? *read : T{};
}

// A plain function pointer lets instances of outcome for different record types share one table.
struct Row {
    std::string (*read)(const std::string&);
    std::string input;
    std::string expected;
};

TEST(ArrayFormRecords, LengthsDefaultsAndNulls) {
    using storage::Link;
    using storage::Tool;
    using storage::Workspace;
    using manager::CompletionInvalidation;
    using manager::MessageRequest;
    using manager::PlanWaiver;
    using plans::Plan;
    using workspace_net::AgentSummary;
    // The 3 is the position of the first required element that is missing, not the length of the
    // input: "[]" has no elements and "[{}]" has one, yet both report 3. With "w" added at
    // position 3 the report moves on to 4.
    const std::string ws = "invalid length 3, expected struct Workspace with 9 elements";
    // A length error counts in two ways. A short array names the first required position it lacks,
    // while a long one names its real length, as with 10 elements for the 9 of a workspace. A null
    // that is present is not the same as a missing element: a link may stop after its label, but a
    // null in fourth place is refused. The name in the text is the record's own, so MessageRequest
    // reports itself as "Message".
    const std::vector<Row> rows = {
        // The first three fields of a workspace are defaulted, but a short array fails at 3.
        {outcome<Workspace>, "[]", ws},
        {outcome<Workspace>, R"([{}])", ws},
        {outcome<Workspace>, R"([{},1,{}])", ws},
        {outcome<Workspace>, R"([{},1,{},"w"])", "invalid length 4, expected struct Workspace with 9 elements"},
        {outcome<Workspace>, R"([{},1,{},"w","/w",["A"]])", "ok"},
        {outcome<Workspace>, R"([{},1,{},"w","/w",["A"],[],[],[],0])",
         "invalid length 10, expected fewer elements in array"},
        {outcome<Workspace>, R"([{},1,{"x":[1,2,3,4]},"w","/w",["A"]])", "invalid value: expected key to be a number in quotes"},
        {outcome<Workspace>, R"([{},1,{"0":[1,2,3]},"w","/w",["A"]])",
         "invalid length 3, expected an array of length 4"},
        {outcome<Workspace>, R"([{},1,{"0":[1,2,3,4,5]},"w","/w",["A"]])",
         "invalid length 5, expected fewer elements in array"},
        {outcome<Workspace>, R"({"name":"w","directory":"/w","groups":[],"elsewhere":1})", "ok"},
        {outcome<Link>, "[1,2]", "invalid length 2, expected struct Link with 6 elements"},
        {outcome<Link>, R"([1,2,"l"])", "ok"},
        {outcome<Link>, R"([1,2,"l",null])", "invalid type: null, expected string or map"},
        {outcome<Link>, R"([1,2,"l","handoff",null,"writer"])", "ok"},
        {outcome<Link>, R"([1,2,"l","handoff",null,"writer",0])", "invalid length 7, expected fewer elements in array"},
        {outcome<PlanWaiver>, R"([1,"deliverable","r","a"])", "invalid length 4, expected struct PlanWaiver with 5 elements"},
        {outcome<PlanWaiver>, R"([1,"deliverable","r","a",9])", "ok"},
        {outcome<CompletionInvalidation>, R"(["r"])",
         "invalid length 1, expected struct CompletionInvalidation with 2 elements"},
        {outcome<CompletionInvalidation>, R"(["r",3])", "ok"},
        {outcome<CompletionInvalidation>, R"(["r",3,4])", "invalid length 3, expected fewer elements in array"},
        {outcome<MessageRequest>, R"(["a"])", "invalid length 1, expected struct Message with 4 elements"},
        {outcome<MessageRequest>, R"(["a","t",null,null])", "ok"},
        {outcome<MessageRequest>, R"(["a","t",null,null,1])", "invalid length 5, expected fewer elements in array"},
        {outcome<Plan>, "[]", "invalid length 0, expected struct Plan with 7 elements"},
        {outcome<Plan>, R"(["list",null])", "invalid type: null, expected a string"},
        {outcome<Plan>, R"(["read","p","","","",0,null,1])", "invalid length 8, expected fewer elements in array"},
        {outcome<Tool>, "[]", "invalid length 0, expected struct Tool with 3 elements"},
        {outcome<Tool>, R"(["t",null])", "invalid type: null, expected a string"},
        {outcome<AgentSummary>, "[]", "ok"},
        {outcome<AgentSummary>, R"(["m",null])", "invalid type: null, expected a string"},
        {outcome<AgentSummary>, R"(["","","","",[],0,null,null,null,null,null,null,0])",
         "invalid length 13, expected fewer elements in array"},
    };
    // EXPECT rather than ASSERT, so one wrong row does not hide the rows after it; the input is
    // printed because the rows have no names.
    for (const Row& row : rows) EXPECT_EQ(row.read(row.input), row.expected) << row.input;
}

TEST(ArrayFormRecords, ShortArraysTakeTheirDefaults) {
    const plans::Plan plan = read_ok<plans::Plan>(R"(["list"])");
    // Comparing the whole record also catches a default that lands in the wrong field. Only the
    // first element was sent, so the other six come from defaults.
    EXPECT_EQ(plan, (plans::Plan{"list", "", "", "", "", 0, std::nullopt}));

    const storage::Link link = read_ok<storage::Link>(R"([1,2,"l"])");
    // The element left out here is the one the table above refuses when it is sent as null.
    EXPECT_EQ(link.kind, storage::LinkKind::Collaborate);
    EXPECT_FALSE(link.from_role);
    EXPECT_FALSE(link.to_role);

    const manager::MessageRequest message = read_ok<manager::MessageRequest>(R"(["a","t"])");
    EXPECT_FALSE(message.correlation_id);
    EXPECT_FALSE(message.reply_to_delivery_id);

    const storage::Tool tool = read_ok<storage::Tool>(R"(["t"])");
    EXPECT_EQ(tool.description, "");
    // The default schema is a JSON null, not an empty object, so code that uses it has to allow
    // for null.
    EXPECT_TRUE(tool.input_schema.is_null());

    const workspace_net::AgentSummary summary = read_ok<workspace_net::AgentSummary>(R"(["m","codex"])");
    EXPECT_EQ(summary.model, "m");
    EXPECT_EQ(summary.provider, "codex");
    EXPECT_TRUE(summary.tasks.empty());
    EXPECT_FALSE(summary.context_percent);
    EXPECT_TRUE(summary.limits.is_null());

    // Workspaces are read here through their own function instead of the template. Six of the nine
    // elements are sent, which is the shortest length the table accepts, so the last three lists
    // must come out empty.
    auto ws = storage::read_workspace_record_from_value(json::parse(R"([{},5,{"2":[1,2,3,4]},"w","/w",["A"]])").value());
    ASSERT_TRUE(ws) << ws.error();
    EXPECT_EQ(ws->id.value(), 5u);
    // The JSON key is the quoted text "2", but the map is keyed by number. Index 3 is the last of
    // the four values, and 4 has an exact float form, so plain equality holds.
    EXPECT_EQ(ws->room_frames.at(2)[3], 4.0f);
    EXPECT_TRUE(ws->group_ids.empty());
    EXPECT_TRUE(ws->seats.empty());
    EXPECT_TRUE(ws->plugins.empty());
}

}  // namespace
}  // namespace vantoril::document_sync::array_form_records
