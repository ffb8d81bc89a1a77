#include <gtest/gtest.h>


#include "json/writer.h"
#include "tools/decision_schema.h"
#include "tools/mcp_tool_lists.h"
#include "tools/tool_catalogue.h"
#include "support/files.h"

namespace vantoril::tools {
namespace {

std::vector<std::string> entry_names(const std::vector<json::Value>& entries) {
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.find("name") ? e.find("name")->as_string() : "");
    return names;
}

TEST(ToolCatalogue, MatchesTheGoldenFile) {
    json::Array all;
    for (auto& e : build_quarryden_tool_catalogue()) all.push_back(e);
    EXPECT_EQ(json::write_pretty(json::Value(all)) + "\n",
              test::read_file(std::string(VANTORIL_SOURCE_DIR) + "/tests/tools/golden/tool_catalogue.json"));
}

// The list that the SDK test serves is the structured agent's list.
TEST(McpToolLists, AgentListMatchesTheGoldenFile) {
    EXPECT_EQ(json::write_pretty(*build_agent_mcp_tools_reply({}).result->find("tools")) + "\n",
              test::read_file(std::string(VANTORIL_SOURCE_DIR) + "/tests/tools/golden/agent_tool_list.json"));
}

TEST(ToolCatalogue, EntriesInOrderWithTheirFourKeys) {
    auto catalogue = build_quarryden_tool_catalogue();
    EXPECT_EQ(entry_names(catalogue),
              (std::vector<std::string>{"quarryden_inspect", "quarryden_launch", "quarryden_message", "quarryden_report",
                                        "quarryden_task", "quarryden_manager", "quarryden_collaboration",
                                        "quarryden_move_agent", "quarryden_agent", "quarryden_result",
                                        "quarryden_task_field", "quarryden_plan", "quarryden_workspace",
                                        "quarryden_plugin", "application_connections", "application_actions",
                                        "application_observe", "application_invoke"}));
    EXPECT_EQ(catalogue, build_quarryden_tool_catalogue());
    for (const auto& entry : catalogue) {
        std::vector<std::string> keys;
        for (const auto& [key, value] : entry.as_object()) keys.push_back(key);
        EXPECT_EQ(keys, (std::vector<std::string>{"description", "inputSchema", "name", "type"}));
        EXPECT_EQ(*entry.find("type"), json::Value("function"));
        EXPECT_TRUE(json::write_compact(entry).starts_with("{\"description\":"));
    }
}

TEST(ToolCatalogue, TaskCommandsAreTheDecisionFormsWithoutId) {
    auto catalogue = build_quarryden_tool_catalogue();
    const auto& forms = catalogue[4].find("inputSchema")->find("properties")->find("command")->find("anyOf")->as_array();
    json::Value decision = build_decision_input_schema();
    const auto& decision_forms = decision.find("properties")->find("commands")->find("items")->find("anyOf")->as_array();
    const std::vector<std::string> ops = {"create_task",  "assign_task", "launch_worker", "send_message",
                                          "submit_result", "review_result", "request_help", "cancel_task",
                                          "amend_task",   "task_lifecycle", "plan_link",   "plan_status"};
    ASSERT_EQ(forms.size(), ops.size());
    ASSERT_EQ(decision_forms.size(), ops.size());
    for (std::size_t i = 0; i < ops.size(); ++i) {
        EXPECT_EQ(*forms[i].find("properties")->find("op")->find("enum"), json::Value(json::Array{ops[i]}));
        EXPECT_EQ(forms[i].find("properties")->find("id"), nullptr);
        for (const auto& name : forms[i].find("required")->as_array()) EXPECT_NE(name, json::Value("id"));
        EXPECT_NE(decision_forms[i].find("properties")->find("id"), nullptr);
        EXPECT_EQ(decision_forms[i].find("required")->as_array().end()[-2], json::Value("id"));
        // Apart from id the forms are the decision's own.
        json::Value copy = decision_forms[i];
        copy.as_object().find("properties")->as_object().erase("id");
        auto& required = copy.as_object().find("required")->as_array();
        required.erase(required.end() - 2);
        EXPECT_EQ(copy, forms[i]);
    }
}

TEST(ReportSchema, TheTwoForms) {
    json::Value per_operation = build_report_input_schema();
    EXPECT_EQ(per_operation.find("type"), nullptr);
    ASSERT_EQ(per_operation.find("anyOf")->as_array().size(), 4u);
    for (const auto& variant : per_operation.find("anyOf")->as_array()) {
        EXPECT_EQ(*variant.find("additionalProperties"), json::Value(false));
        EXPECT_EQ(variant.find("properties")->find("operation")->as_object().size(), 1u);
    }
    json::Value flat = build_flat_report_input_schema();
    EXPECT_EQ(*flat.find("type"), json::Value("object"));
    EXPECT_EQ(*flat.find("required"), json::Value(json::Array{"operation"}));
    EXPECT_EQ(flat.find("properties")->as_object().size(), 14u);
    int described = 0;
    for (const auto& [key, property] : flat.find("properties")->as_object()) described += property.find("description") != nullptr;
    EXPECT_EQ(described, 11);
}

TEST(McpToolLists, SessionKinds) {
    std::vector<json::Value> plugins = {json::Value(json::Object{}), json::Value("plugin tool")};
    auto agent = build_agent_mcp_tools_reply(plugins);
    auto session = build_session_mcp_tools_reply(plugins);
    for (const auto* reply : {&agent, &session}) {
        EXPECT_EQ(reply->outcome_class, "applied");
        EXPECT_EQ(reply->receipt_id, "");
        EXPECT_EQ(reply->digest, "");
        EXPECT_EQ(reply->total_bytes, json::write_compact(*reply->result).size());
    }
    const auto& agent_tools = agent.result->find("tools")->as_array();
    ASSERT_EQ(agent_tools.size(), 21u);
    EXPECT_EQ(*agent_tools[18].find("name"), json::Value("quarryden_read_image"));
    EXPECT_EQ(agent_tools[20], json::Value("plugin tool"));
    const auto& session_tools = session.result->find("tools")->as_array();
    ASSERT_EQ(session_tools.size(), 5u);
    EXPECT_EQ(*session_tools[0].find("name"), json::Value("quarryden_workspace"));
    EXPECT_EQ(*session_tools[1].find("name"), json::Value("quarryden_plugin"));
    EXPECT_EQ(*session_tools[2].find("name"), json::Value("quarryden_read_image"));
    EXPECT_EQ(build_session_mcp_tools_reply({}).result->find("tools")->as_array().size(), 3u);
}

TEST(McpToolLists, MapOneEntry) {
    json::Object full;
    full.set("type", "function");
    full.set("name", "t");
    full.set("description", "d");
    full.set("inputSchema", json::Value(json::Array{1}));
    json::Object name_only;
    name_only.set("name", "");
    json::Object null_schema;
    null_schema.set("name", "n");
    null_schema.set("description", 5);
    null_schema.set("inputSchema", nullptr);
    json::Object number_name;
    number_name.set("name", 42);
    struct Case {
        json::Value entry;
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
        ASSERT_EQ(mapped.has_value(), c.mapped.has_value());
        if (mapped) {
            EXPECT_EQ(json::write_compact(*mapped), *c.mapped);
        }
    }
}

}  // namespace
}  // namespace vantoril::tools
