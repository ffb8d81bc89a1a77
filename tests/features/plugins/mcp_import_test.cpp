#include "features/plugins/mcp_import.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantoril::plugins {
namespace {

TEST(McpImport, FilesWithoutAServersObjectAreRefused) {
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {R"([{"mcpServers":{}}])", "The file has no \"mcpServers\" object"},
        {R"({"mcpServers":[{"command":"node"}]})", "The file has no \"mcpServers\" object"},
        {R"({"servers":{}})", "The file has no \"mcpServers\" object"},
        {R"({"mcpServers":null})", "The file has no \"mcpServers\" object"},
        {R"("mcpServers")", "The file has no \"mcpServers\" object"},
    };
    for (const auto& c : cases) {
        auto r = parse_mcp_json_servers(c.text);
        ASSERT_FALSE(r.ok()) << c.text;
        EXPECT_EQ(r.error(), c.expected) << c.text;
    }
    for (const char* text : {"{\"mcpServers\":", "", "{\"mcpServers\":{}} x", "{\"mcpServers\":{\"\xff\":{}}}"}) {
        auto r = parse_mcp_json_servers(text);
        ASSERT_FALSE(r.ok()) << text;
        EXPECT_TRUE(r.error().starts_with("Not valid JSON: ")) << r.error();
        EXPECT_NE(r.error().find(" at line "), std::string::npos) << r.error();
    }
    auto empty = parse_mcp_json_servers(R"({"mcpServers":{}})");
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->servers.empty() && empty->skipped.empty());
}

TEST(McpImport, StdioServersAreTakenInKeyOrderAndTheRestSkippedWithTheirReasons) {
    const char* text = R"({
      "mcpServers": {
        "weather": {"command": "node", "args": ["w.js", 3, "--port", null, "8080"], "env": {"KEY": "k", "N": 1, "B": "b"}},
        "remote": {"type": "sse", "url": "https://example.test/sse"},
        "Board": {"command": "node"},
        "board": {"type": "stdio", "command": "npx", "args": "not a list", "env": ["x"]},
        "numbered": {"type": 7, "command": "run"},
        "listed": ["node"],
        "no-command": {"args": ["x"]},
        "command-number": {"command": 5},
        "blank": {"command": "   "},
        "quarryden": {"command": "node"},
        "bad-env": {"command": "node", "env": {"API-KEY": "1"}}
      },
      "other": true
    })";
    auto r = parse_mcp_json_servers(text);
    ASSERT_TRUE(r.ok()) << r.error();
    const std::vector<storage::PluginServer> servers = {
        {"board", "npx", {}, {}},
        {"numbered", "run", {}, {}},
        {"weather", "node", {"w.js", "--port", "8080"}, {{"B", "b"}, {"KEY", "k"}}},
    };
    EXPECT_EQ(r->servers, servers);
    const std::vector<std::string> skipped = {
        "Board (Plugin names use lower-case letters, digits, - and _)",
        "bad-env (Environment variable names use letters, digits and _)",
        "blank (Enter the command that starts the plugin)",
        "command-number (not a stdio server)",
        "listed (not a stdio server)",
        "no-command (not a stdio server)",
        "quarryden (The name \"quarryden\" is reserved for Quarryden's own tools)",
        "remote (not a stdio server)",
    };
    EXPECT_EQ(r->skipped, skipped);
}

TEST(McpImport, TheCommandIsTakenAsWrittenAndALaterDuplicateKeyWins) {
    auto r = parse_mcp_json_servers(
        R"({"mcpServers":{"dev":{"command":"old"},"dev":{"command":"  ./serve --fast","args":["a b; rm -rf /"]}}})");
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_EQ(r->servers.size(), 1u);
    EXPECT_EQ(r->servers[0].command, "  ./serve --fast");
    // An argument is one argument, whatever it holds.
    EXPECT_EQ(r->servers[0].args, std::vector<std::string>{"a b; rm -rf /"});
}

}  // namespace
}  // namespace vantoril::plugins
