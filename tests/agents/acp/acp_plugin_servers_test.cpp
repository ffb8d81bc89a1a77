/*
 * Feeds hand-written environment lists to parse_mcp_plugins_env and checks which plugin servers
 * come back. One valid server is looked at field by field; after that it mostly serves as the good
 * neighbour of a faulty entry, so that an empty result shows the whole list was dropped and not
 * just the faulty part. A helper reduces the later results to server names.
 */
#include "agents/acp/acp_plugin_servers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantoril::agents {
namespace {

std::vector<std::string> server_names(const platform::VariableList& env) {
    std::vector<std::string> names;
    for (const auto& server : parse_mcp_plugins_env(env)) names.push_back(server.name);
    return names;
}

TEST(AcpPluginServers, TheFirstEntryIsReadAndDroppedWholeWhenAnyServerBreaksThePluginRules) {
    const std::string good = R"({"name":"notes","command":"node","args":["n.js"],"env":{"B":"2","A":"1"}})";
    // The variable appears twice with different values. One server in the result means the first
    // value was used; the second, an empty array, would give none.
    auto servers = parse_mcp_plugins_env({{"BRINMARSH_QUARRYDEN_MCP_PLUGINS", "[" + good + "]"},
                                          {"BRINMARSH_QUARRYDEN_MCP_PLUGINS", "[]"}});
    ASSERT_EQ(servers.size(), 1u);
    EXPECT_EQ(servers[0].command, "node");
    EXPECT_EQ(servers[0].args, std::vector<std::string>{"n.js"});
    // The JSON names B before A, but the variables are expected in name order.
    EXPECT_EQ(servers[0].env, (std::vector<std::pair<std::string, std::string>>{{"A", "1"}, {"B", "2"}}));

    struct Case {
        const char* label;
        std::string second;
    } broken[] = {
        {"an upper-case name", R"({"name":"Notes","command":"node"})"},
        {"the reserved name", R"({"name":"quarryden","command":"node"})"},
        {"a blank command", R"({"name":"docs","command":" "})"},
        {"a hyphen in a variable name", R"({"name":"docs","command":"node","env":{"API-KEY":"k"}})"},
        {"65 arguments", R"({"name":"docs","command":"node","args":[)" + [] {
             // Builds 65 quoted arguments, with a comma before each one except the first, so that
             // the JSON stays well formed and the count is what gets it refused.
             std::string args;
             for (int i = 0; i < 65; ++i) args += (i ? ",\"a\"" : "\"a\"");
             return args;
         }() + "]}"},
        {"an argument that is not text", R"({"name":"docs","command":"node","args":[1]})"},
    };
    for (const auto& c : broken)
        EXPECT_TRUE(server_names({{"BRINMARSH_QUARRYDEN_MCP_PLUGINS", "[" + good + "," + c.second + "]"}}).empty())
            << c.label;
    // The variable name is matched with its case.
    EXPECT_TRUE(server_names({{"brinmarsh_quarryden_mcp_plugins", "[" + good + "]"}}).empty());
    // The servers' record form: array forms read, a repeated key or a missing command drops them all.
    EXPECT_EQ(server_names({{"BRINMARSH_QUARRYDEN_MCP_PLUGINS", "[" + good + R"(,["docs","node"]])"}}),
              (std::vector<std::string>{"notes", "docs"}));
    EXPECT_TRUE(
        server_names({{"BRINMARSH_QUARRYDEN_MCP_PLUGINS", R"([{"name":"docs","name":"web","command":"node"}])"}})
            .empty());
    EXPECT_TRUE(server_names({{"BRINMARSH_QUARRYDEN_MCP_PLUGINS", "[" + good + R"(,{"name":"docs"}])"}}).empty());
    // A valid server that is not inside an array is refused like the broken JSON below.
    EXPECT_TRUE(server_names({{"BRINMARSH_QUARRYDEN_MCP_PLUGINS", good}}).empty());
    EXPECT_TRUE(server_names({{"BRINMARSH_QUARRYDEN_MCP_PLUGINS", "{"}}).empty());
}

}  // namespace
}  // namespace vantoril::agents
