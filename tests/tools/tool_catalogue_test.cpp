/*
 * Checks the JSON that agents and sessions are given as tool lists, against golden files, literal
 * strings and the schema builders themselves. The catalogue tests fix entry order and key order,
 * and other tests then lean on those positions when they index entries by number. The list tests
 * compare the agent reply with the catalogue, which differ only in the report entry's schema and
 * in what is appended after the catalogue. The schema tests hold the per-operation and flat report
 * forms to exact text, and the last test feeds hand-made entries to the mapper. Nothing is shared
 * between tests: they build their values afresh.
 */
#include <gtest/gtest.h>


#include "json/writer.h"
#include "tools/decision_schema.h"
#include "tools/mcp_tool_lists.h"
#include "tools/tool_catalogue.h"
#include "support/files.h"

namespace vantoril::tools {
namespace {

// An entry without a name yields an empty string instead of being skipped, so positions in the
// result still line up with positions in the input and a mismatch shows up at the right index.
std::vector<std::string> entry_names(const std::vector<json::Value>& entries) {
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.find("name") ? e.find("name")->as_string() : "");
    return names;
}

// The comparison is on bytes, so a change of wording, entry order or indentation fails here just
// as a changed schema does. The golden file ends in one newline that write_pretty does not
// produce, hence the added "\n".
TEST(ToolCatalogue, MatchesTheGoldenFile) {
    json::Array all;
    for (auto& e : build_quarryden_tool_catalogue()) all.push_back(e);
    EXPECT_EQ(json::write_pretty(json::Value(all)) + "\n",
              test::read_file(std::string(VANTORIL_SOURCE_DIR) + "/tests/tools/golden/tool_catalogue.json"));
}

// The list that the SDK test serves is the structured agent's list.
TEST(McpToolLists, AgentListMatchesTheGoldenFile) {
    // The whole expression has to stay in one statement: find returns a pointer into the reply's
    // result, and the temporary reply lives only until the statement's end.
    EXPECT_EQ(json::write_pretty(*build_agent_mcp_tools_reply({}).result->find("tools")) + "\n",
              test::read_file(std::string(VANTORIL_SOURCE_DIR) + "/tests/tools/golden/agent_tool_list.json"));
}

// An agent's list is the catalogue entry for entry; only the report tool's
// inputSchema is its flat form, and its other members stay.
TEST(McpToolLists, AgentListIsTheCatalogueWithTheFlatReportSchema) {
    const auto catalogue = build_quarryden_tool_catalogue();
    const auto reply = build_agent_mcp_tools_reply({});
    const auto& agent = reply.result->find("tools")->as_array();
    // This has to be an ASSERT, because the loop below indexes agent with the catalogue's
    // positions. With 18 catalogue entries the agent list has 19, the last being at index 18,
    // which the loop does not reach.
    ASSERT_EQ(agent.size(), catalogue.size() + 1) << "the catalogue, then the image reader";
    int reports = 0;
    for (std::size_t i = 0; i < catalogue.size(); ++i) {
        // Entries other than the report tool must be equal as whole values. The name is
        // dereferenced without a check, so an entry that lacks one would crash the test, not fail
        // it.
        if (*catalogue[i].find("name") != json::Value("quarryden_report")) {
            EXPECT_EQ(agent[i], catalogue[i]) << i;
            continue;
        }
        ++reports;
        EXPECT_EQ(*agent[i].find("inputSchema"), build_flat_report_input_schema());
        EXPECT_EQ(*catalogue[i].find("inputSchema"), build_report_input_schema());
        // Both sides are copied before the erase, since agent refers into the reply and catalogue
        // is const. With inputSchema gone, three members remain to be equal: description, name and
        // type.
        json::Value rest = agent[i];
        rest.as_object().erase("inputSchema");
        json::Value catalogue_rest = catalogue[i];
        catalogue_rest.as_object().erase("inputSchema");
        EXPECT_EQ(rest, catalogue_rest);
        EXPECT_EQ(rest.as_object().size(), 3u);
    }
    // Without this count the test would still pass if the report tool were renamed or dropped, as
    // the branch above would then not run.
    EXPECT_EQ(reports, 1);
    // The reply outlives the loop over its list.
    const AppToolReply terminal_list = build_session_mcp_tools_reply({});
    for (const auto& entry : terminal_list.result->find("tools")->as_array())
        EXPECT_NE(*entry.find("name"), json::Value("quarryden_report"));
}

TEST(ToolCatalogue, EntriesInOrderWithTheirFourKeys) {
    auto catalogue = build_quarryden_tool_catalogue();
    // Other tests rely on this order: index 3 is quarryden_report and index 4 is quarryden_task.
    // Inserting an entry before them means changing those indexes as well.
    EXPECT_EQ(entry_names(catalogue),
              (std::vector<std::string>{"quarryden_inspect", "quarryden_launch", "quarryden_message", "quarryden_report",
                                        "quarryden_task", "quarryden_manager", "quarryden_collaboration",
                                        "quarryden_move_agent", "quarryden_agent", "quarryden_result",
                                        "quarryden_task_field", "quarryden_plan", "quarryden_workspace",
                                        "quarryden_plugin", "application_connections", "application_actions",
                                        "application_observe", "application_invoke"}));
    // A second build must give an equal value, so the builder may not depend on state left by an
    // earlier call.
    EXPECT_EQ(catalogue, build_quarryden_tool_catalogue());
    for (const auto& entry : catalogue) {
        std::vector<std::string> keys;
        for (const auto& [key, value] : entry.as_object()) keys.push_back(key);
        // Comparing vectors checks the iteration order as well as the set of keys, and an extra
        // key fails too.
        EXPECT_EQ(keys, (std::vector<std::string>{"description", "inputSchema", "name", "type"}));
        EXPECT_EQ(*entry.find("type"), json::Value("function"));
        EXPECT_TRUE(json::write_compact(entry).starts_with("{\"description\":"));
    }
}

TEST(ToolCatalogue, TaskCommandsAreTheDecisionFormsWithoutId) {
    auto catalogue = build_quarryden_tool_catalogue();
    // Index 4 is quarryden_task in the catalogue's order. The reference points into catalogue, so
    // that local has to stay alive and unchanged while forms is in use.
    const auto& forms = catalogue[4].find("inputSchema")->find("properties")->find("command")->find("anyOf")->as_array();
    json::Value decision = build_decision_input_schema();
    // decision is a named local for the same reason: decision_forms refers into it.
    const auto& decision_forms = decision.find("properties")->find("commands")->find("items")->find("anyOf")->as_array();
    const std::vector<std::string> ops = {"create_task",  "assign_task", "launch_worker", "send_message",
                                          "submit_result", "review_result", "request_help", "cancel_task",
                                          "amend_task",   "task_lifecycle", "plan_link",   "plan_status"};
    // Both sizes are asserted first because the loop uses one index for ops, forms and
    // decision_forms. The order of ops is therefore part of what is checked.
    ASSERT_EQ(forms.size(), ops.size());
    ASSERT_EQ(decision_forms.size(), ops.size());
    for (std::size_t i = 0; i < ops.size(); ++i) {
        // The op is expressed as an enum with a single value, for example ["create_task"], so an
        // array of two names would fail.
        EXPECT_EQ(*forms[i].find("properties")->find("op")->find("enum"), json::Value(json::Array{ops[i]}));
        EXPECT_EQ(forms[i].find("properties")->find("id"), nullptr);
        for (const auto& name : forms[i].find("required")->as_array()) EXPECT_NE(name, json::Value("id"));
        EXPECT_NE(decision_forms[i].find("properties")->find("id"), nullptr);
        // end()[-2] is the last element but one. The erase below removes by that same position, so
        // id must stay second from the end of required in the decision forms; a list of fewer than
        // two names would read out of bounds.
        EXPECT_EQ(decision_forms[i].find("required")->as_array().end()[-2], json::Value("id"));
        // Apart from id the forms are the decision's own.
        json::Value copy = decision_forms[i];
        copy.as_object().find("properties")->as_object().erase("id");
        // required refers into copy, so the erase edits the form that is compared next. Taking id
        // out of properties alone would leave a required name that the task form does not have.
        auto& required = copy.as_object().find("required")->as_array();
        required.erase(required.end() - 2);
        EXPECT_EQ(copy, forms[i]);
    }
}

TEST(ReportSchema, TheTwoForms) {
    json::Value per_operation = build_report_input_schema();
    // At the top level this form has anyOf and no type, while the flat form below is a plain
    // object.
    EXPECT_EQ(per_operation.find("type"), nullptr);
    ASSERT_EQ(per_operation.find("anyOf")->as_array().size(), 4u);
    for (const auto& variant : per_operation.find("anyOf")->as_array()) {
        EXPECT_EQ(*variant.find("additionalProperties"), json::Value(false));
        // A size of one means the operation property holds nothing beyond its const, with no type
        // or description beside it.
        EXPECT_EQ(variant.find("properties")->find("operation")->as_object().size(), 1u);
    }
    json::Value flat = build_flat_report_input_schema();
    EXPECT_EQ(*flat.find("type"), json::Value("object"));
    EXPECT_EQ(*flat.find("required"), json::Value(json::Array{"operation"}));
    // 14 is the union of the four variants' properties: declare_steps has 6, update_step adds
    // state and step_index, submit adds evidence and summary, and read_feedback adds 4 more, so 6
    // + 2 + 2 + 4 = 14.
    EXPECT_EQ(flat.find("properties")->as_object().size(), 14u);
    int described = 0;
    // The comparison adds 0 or 1 per property. Three of the 14 carry no description (evidence,
    // limit and offset), which leaves 11.
    for (const auto& [key, property] : flat.find("properties")->as_object()) described += property.find("description") != nullptr;
    EXPECT_EQ(described, 11);
}

// Both forms written out whole: every bound, description and key order.
TEST(ReportSchema, BothFormsAreWrittenExactly) {
    // The raw string uses the delimiter json, so quotes and parentheses inside the schema need no
    // escaping. A deliberate change to a bound or a description has to be made in this literal
    // too.
    EXPECT_EQ(json::write_compact(build_report_input_schema()),
              R"json({"anyOf":[{"additionalProperties":false,"properties":{"attempt":{"minimum":1,"type":"integer"},"expected_task_revision":{"minimum":1,"type":"integer"},"implementation_plan":{"additionalProperties":false,"description":"Plan file to link. Supply expected_revision from quarryden_plan when available; omit it only after writing plans/<name>.md with ordinary file tools, and Quarryden will re-read and pin the exact current file.","properties":{"expected_revision":{"maxLength":16,"minLength":16,"type":"string"},"name":{"type":"string"}},"required":["name"],"type":"object"},"operation":{"const":"declare_steps"},"steps":{"items":{"additionalProperties":false,"properties":{"label":{"maxLength":120,"minLength":1,"type":"string"}},"required":["label"],"type":"object"},"maxItems":16,"minItems":1,"type":"array"},"task_id":{"minimum":1,"type":"integer"}},"required":["operation","task_id","attempt","expected_task_revision","steps"],"type":"object"},{"additionalProperties":false,"properties":{"attempt":{"description":"Optional. Inferred from your current assignment when omitted.","minimum":1,"type":"integer"},"expected_task_revision":{"description":"Optional for a progress checkpoint. Supply it to fence strictly; omitting it avoids reading state first. submit still requires it.","minimum":1,"type":"integer"},"operation":{"const":"update_step"},"state":{"enum":["not_started","in_progress","done","failed","skipped"],"type":"string"},"step_index":{"minimum":0,"type":"integer"},"task_id":{"description":"Optional. Omit it: the engine resolves your current assignment. Required only if you hold more than one reportable assignment.","minimum":1,"type":"integer"}},"required":["operation","step_index","state"],"type":"object"},{"additionalProperties":false,"properties":{"attempt":{"minimum":1,"type":"integer"},"evidence":{"items":{"additionalProperties":false,"properties":{"label":{"maxLength":256,"type":"string"},"reference":{"maxLength":4096,"type":"string"}},"required":["label","reference"],"type":"object"},"maxItems":128,"type":"array"},"expected_task_revision":{"minimum":1,"type":"integer"},"operation":{"const":"submit"},"summary":{"maxLength":65536,"type":"string"},"task_id":{"minimum":1,"type":"integer"}},"required":["operation","task_id","attempt","expected_task_revision","summary"],"type":"object"},{"additionalProperties":false,"properties":{"expected_feedback_revision":{"maxLength":16,"minLength":16,"type":"string"},"limit":{"minimum":0,"type":"integer"},"offset":{"minimum":0,"type":"integer"},"operation":{"const":"read_feedback"},"review_task_revision":{"minimum":1,"type":"integer"},"task_id":{"minimum":1,"type":"integer"}},"required":["operation","task_id","review_task_revision","expected_feedback_revision"],"type":"object"}]})json");
    // Only operation is required by the flat schema itself. Which other fields an operation needs
    // is told in the descriptions, so their wording carries rules that the per-operation form
    // states in its required lists.
    EXPECT_EQ(json::write_compact(build_flat_report_input_schema()),
              R"json({"additionalProperties":false,"properties":{"attempt":{"description":"Required by declare_steps and submit; optional for update_step when inferred from the current assignment.","minimum":1,"type":"integer"},"evidence":{"items":{"additionalProperties":false,"properties":{"label":{"maxLength":256,"type":"string"},"reference":{"maxLength":4096,"type":"string"}},"required":["label","reference"],"type":"object"},"maxItems":128,"type":"array"},"expected_feedback_revision":{"description":"Required by read_feedback.","maxLength":16,"minLength":16,"type":"string"},"expected_task_revision":{"description":"Required by declare_steps and submit; optional for update_step progress checkpoints.","minimum":1,"type":"integer"},"implementation_plan":{"additionalProperties":false,"description":"For declare_steps: plan file to link. Supply expected_revision from quarryden_plan when available; omit it only after writing plans/<name>.md with ordinary file tools, and Quarryden re-reads and pins the exact current file.","properties":{"expected_revision":{"maxLength":16,"minLength":16,"type":"string"},"name":{"type":"string"}},"required":["name"],"type":"object"},"limit":{"minimum":0,"type":"integer"},"offset":{"minimum":0,"type":"integer"},"operation":{"description":"Operation determines which remaining fields are required; invalid combinations are refused without effect.","enum":["declare_steps","update_step","submit","read_feedback"],"type":"string"},"review_task_revision":{"description":"Required by read_feedback.","minimum":1,"type":"integer"},"state":{"description":"Required by update_step.","enum":["not_started","in_progress","done","failed","skipped"],"type":"string"},"step_index":{"description":"Required by update_step.","minimum":0,"type":"integer"},"steps":{"description":"Required by declare_steps.","items":{"additionalProperties":false,"properties":{"label":{"maxLength":120,"minLength":1,"type":"string"}},"required":["label"],"type":"object"},"maxItems":16,"minItems":1,"type":"array"},"summary":{"description":"Required by submit.","maxLength":65536,"type":"string"},"task_id":{"description":"Required except when update_step can unambiguously infer the current assignment.","minimum":1,"type":"integer"}},"required":["operation"],"type":"object"})json");
}

TEST(McpToolLists, SessionKinds) {
    // Neither plugin entry has a name, and one is not even an object. The lists still take them as
    // they are, so building a reply does not filter or map plugin entries.
    std::vector<json::Value> plugins = {json::Value(json::Object{}), json::Value("plugin tool")};
    auto agent = build_agent_mcp_tools_reply(plugins);
    auto session = build_session_mcp_tools_reply(plugins);
    for (const auto* reply : {&agent, &session}) {
        EXPECT_EQ(reply->outcome_class, "applied");
        EXPECT_EQ(reply->receipt_id, "");
        EXPECT_EQ(reply->digest, "");
        // total_bytes counts the compact text of the whole result, including the object around the
        // tools array, not just the array.
        EXPECT_EQ(reply->total_bytes, json::write_compact(*reply->result).size());
    }
    const auto& agent_tools = agent.result->find("tools")->as_array();
    // 18 catalogue entries, the image reader and 2 plugin entries make 21. Plugin entries come
    // last, at 19 and 20, which puts the image reader at 18.
    ASSERT_EQ(agent_tools.size(), 21u);
    EXPECT_EQ(*agent_tools[18].find("name"), json::Value("quarryden_read_image"));
    EXPECT_EQ(agent_tools[20], json::Value("plugin tool"));
    const auto& session_tools = session.result->find("tools")->as_array();
    // A session gets 3 tools of its own plus the 2 plugin entries; with no plugins, as checked at
    // the end, the 3 remain.
    ASSERT_EQ(session_tools.size(), 5u);
    EXPECT_EQ(*session_tools[0].find("name"), json::Value("quarryden_workspace"));
    EXPECT_EQ(*session_tools[1].find("name"), json::Value("quarryden_plugin"));
    EXPECT_EQ(*session_tools[2].find("name"), json::Value("quarryden_read_image"));
    EXPECT_EQ(build_session_mcp_tools_reply({}).result->find("tools")->as_array().size(), 3u);
}

TEST(McpToolLists, MapOneEntry) {
    // A complete entry: the mapping drops type and keeps the other three members, and a schema
    // that is an array passes through unchanged.
    json::Object full;
    full.set("type", "function");
    full.set("name", "t");
    full.set("description", "d");
    full.set("inputSchema", json::Value(json::Array{1}));
    // An empty name is still a string, so the entry is mapped. The missing description becomes ""
    // and the missing schema becomes {"type":"object"}.
    json::Object name_only;
    name_only.set("name", "");
    // A description that is not a string, here 5, becomes "". A schema that is present but null
    // stays null: the default object is used when the key is absent, not when its value is null.
    json::Object null_schema;
    null_schema.set("name", "n");
    null_schema.set("description", 5);
    null_schema.set("inputSchema", nullptr);
    // A name that is not a string makes the entry unmappable, and so does an entry that is not an
    // object, such as the plain string in the last case.
    json::Object number_name;
    number_name.set("name", 42);
    struct Case {
        json::Value entry;
        // Holds the expected compact JSON, or nullopt where the entry must be rejected.
        std::optional<std::string> mapped;
    };
    const Case cases[] = {
        {json::Value(full), R"({"description":"d","inputSchema":[1],"name":"t"})"},
        {json::Value(name_only), R"({"description":"","inputSchema":{"type":"object"},"name":""})"},
        {json::Value(null_schema), R"({"description":"","inputSchema":null,"name":"n"})"},
        {json::Value(number_name), std::nullopt},
        {json::Value("name"), std::nullopt},
    };
    for (const auto& c : cases) {
        auto mapped = map_mcp_tool_entry(c.entry);
        // Once this holds, testing mapped alone is enough to dereference both optionals below.
        ASSERT_EQ(mapped.has_value(), c.mapped.has_value());
        if (mapped) {
            EXPECT_EQ(json::write_compact(*mapped), *c.mapped);
        }
    }
}

}  // namespace
}  // namespace vantoril::tools
