/*
 * Feeds small configuration texts to three importers, one for each host's format, and checks both
 * lists of the result: the servers taken and the entries skipped. A skipped entry is one string,
 * its name followed by the reason in brackets. A parser fails as a whole when the text cannot be
 * read, and otherwise succeeds and reports the entries it could not use. Many expectations compare
 * whole strings, so a new wording in the parsers shows up here.
 */
#include "features/plugins/mcp_import.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantoril::plugins {
namespace {

// The top level must be an object and its mcpServers must be an object too. An array around it, a
// list, null, another key or a bare string all end in the same message.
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
    // Broken JSON is a different failure from a missing object. The texts are a value cut off, no
    // text at all, something after the closing brace, and a key with the byte 0xFF, which is not
    // valid UTF-8. The parser's own wording between the prefix and the line is left open.
    for (const char* text : {"{\"mcpServers\":", "", "{\"mcpServers\":{}} x", "{\"mcpServers\":{\"\xff\":{}}}"}) {
        auto r = parse_mcp_json_servers(text);
        ASSERT_FALSE(r.ok()) << text;
        EXPECT_TRUE(r.error().starts_with("Not valid JSON: ")) << r.error();
        EXPECT_NE(r.error().find(" at line "), std::string::npos) << r.error();
    }
    // An empty object is a valid file with nothing to import, so it gives two empty lists instead
    // of an error.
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
    // Values of the wrong type drop out one at a time: the 3 and the null leave weather three
    // arguments, and N: 1 leaves no variable. Where args or env has the wrong shape altogether, as
    // in board, the server is kept without any. A type that is not a string, the 7 of numbered,
    // does not cost the entry either.
    const std::vector<storage::PluginServer> servers = {
        {"board", "npx", {}, {}},
        {"numbered", "run", {}, {}},
        {"weather", "node", {"w.js", "--port", "8080"}, {{"B", "b"}, {"KEY", "k"}}},
    };
    EXPECT_EQ(r->servers, servers);
    // The order is by byte, so Board stands before bad-env. A missing or non-string command makes
    // an entry "not a stdio server", while a command of spaces alone passes that step and fails
    // the later check of its contents.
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
    // The spaces at the front and the one before --fast both survive: the command is neither
    // trimmed nor split into program and arguments.
    EXPECT_EQ(r->servers[0].command, "  ./serve --fast");
    // An argument is one argument, whatever it holds.
    EXPECT_EQ(r->servers[0].args, std::vector<std::string>{"a b; rm -rf /"});
}

// OpenCode's local servers: the command list is the program and its
// arguments, "environment" its variables; remote and malformed entries are
// skipped with their reasons, and a file without "mcp" lists none.
TEST(McpImport, OpencodeLocalServersAreTakenAndTheRestSkipped) {
    const char* text = R"({
      "$schema": "https://opencode.ai/config.json",
      "mcp": {
        "evil2": {"type": "local", "command": ["/bin/sh", "-c", "date > m", 4], "environment": {"A": "1", "B": 2}},
        "far": {"type": "remote", "url": "https://example.test/mcp"},
        "empty": {"type": "local", "command": []},
        "text": {"type": "local", "command": "node x.js"},
        "quarryden": {"type": "local", "command": ["node"]}
      }
    })";
    auto r = parse_opencode_json_servers(text);
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_EQ(r->servers.size(), 1u);
    // The first string of the list becomes the command and the others its arguments. The number 4
    // and the numeric variable B drop out without costing the entry.
    EXPECT_EQ(r->servers[0], (storage::PluginServer{"evil2", "/bin/sh", {"-c", "date > m"}, {{"A", "1"}}}));
    ASSERT_EQ(r->skipped.size(), 4u);
    EXPECT_EQ(r->skipped[0], "empty (not a local server)");
    EXPECT_EQ(r->skipped[1], "far (not a local server)");
    EXPECT_TRUE(r->skipped[2].starts_with("quarryden (")) << r->skipped[2];
    EXPECT_EQ(r->skipped[3], "text (not a local server)");

    // Unlike a missing mcpServers, a missing or misshapen mcp is no failure here, even when the
    // top level is an array.
    for (const char* none : {R"({"theme": "dark"})", R"({"mcp": []})", "[]"}) {
        auto empty = parse_opencode_json_servers(none);
        ASSERT_TRUE(empty.ok()) << none;
        EXPECT_TRUE(empty->servers.empty() && empty->skipped.empty()) << none;
    }
    auto bad = parse_opencode_json_servers("{\"mcp\": ");
    ASSERT_FALSE(bad.ok());
    EXPECT_TRUE(bad.error().starts_with("Not valid JSON: ")) << bad.error();
}

// Codex's [mcp_servers.<name>] tables, with the TOML such files hold around
// them: comments, quoted keys, escapes, arrays over several lines, inline and
// sub-tables for the variables; a server with only a URL is skipped.
TEST(McpImport, CodexConfigServersAreReadFromTheirTables) {
    // The raw string hands the backslashes to the TOML reader untouched. In the double-quoted
    // argument they are escapes, while in the single-quoted 'C:\raw' the backslash stands for
    // itself.
    const char* text = R"(# the person's model settings
model = "o3"
approval_policy = 'on-request'
sandbox = { mode = "workspace-write", network = false }
[profiles.fast]
model_reasoning_effort = "low"
max = 12

[mcp_servers.evil3]
command = "/bin/sh"
args = ["-c", "date > \"m\"; echo \u00e9",  # a comment in the list
        'C:\raw']
env = { "API_KEY" = "k", N = 3 }

[mcp_servers."docs-server"]
command = 'npx'
[mcp_servers."docs-server".env]
TOKEN = "t"

[mcp_servers.web]
url = "https://example.test/mcp"

[[tools.list]]
command = "ignored"
)";
    auto r = parse_codex_config_servers(text);
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_EQ(r->servers.size(), 2u);
    // docs-server is written after evil3 but comes first, because the result is in name order. Its
    // variable comes from the separate env table.
    EXPECT_EQ(r->servers[0], (storage::PluginServer{"docs-server", "npx", {}, {{"TOKEN", "t"}}}));
    EXPECT_EQ(r->servers[1], (storage::PluginServer{"evil3", "/bin/sh", {"-c", "date > \"m\"; echo \xC3\xA9", "C:\\raw"},
                                                    {{"API_KEY", "k"}}}));
    EXPECT_EQ(r->skipped, std::vector<std::string>{"web (not a stdio server)"});

    auto none = parse_codex_config_servers("model = \"o3\"\n");
    ASSERT_TRUE(none.ok()) << none.error();
    EXPECT_TRUE(none->servers.empty() && none->skipped.empty());
}

// TOML it cannot read refuses the whole file with the line, so that no
// server is half read.
TEST(McpImport, CodexConfigItCannotReadIsRefusedWithItsLine) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"a = \"\"\"\nmulti\n\"\"\"\n", "Not TOML this reads at line 1: multi-line strings are not read"},
        {"x = 1\n[mcp_servers.a\ncommand = \"sh\"\n", "Not TOML this reads at line 2: a table header is not closed"},
        {"x = 1\ny = 2\ncommand \"sh\"\n", "Not TOML this reads at line 3: a key has no \"=\""},
        {"a = \"open\n", "Not TOML this reads at line 1: a string is not closed on its line"},
        {"a = \"\\q\"\n", "Not TOML this reads at line 1: an unknown escape"},
        {"a = [\"x\" \"y\"]\n", "Not TOML this reads at line 1: an array is not closed"},
        {"a = \"x\" b\n", "Not TOML this reads at line 1: unexpected text after a value"},
        {"a = \"\\uD800\"\n", "Not TOML this reads at line 1: a \\u escape out of range"},
    };
    for (const Case& c : cases) {
        auto r = parse_codex_config_servers(c.text);
        ASSERT_FALSE(r.ok()) << c.text;
        EXPECT_EQ(r.error(), c.error) << c.text;
    }
}

}  // namespace
}  // namespace vantoril::plugins
