/*
 * Turns a workspace's plugin list into two environment variables for its agents: one holds the
 * private plugins that agents start themselves, the other the tools of the shared plugins.
 * Choosing the plugins, naming their tools and writing the JSON are tested one by one and then
 * together through add_plugin_env_entries, which also removes entries left from before. The JSON
 * is compared as exact text, so key order and escaping count. A plugin whose launch waits for
 * approval is not handed to an agent.
 */
#include "features/plugins/plugin_environment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "features/plugins/plugin_consent.h"
#include "json/record.h"
#include "json/text_reader.h"
#include "json/writer.h"
#include "storage/settings_json.h"

namespace vantoril::plugins {
namespace {

// private_ decides which variable a plugin can end up in; the underscore is there because private
// is a C++ keyword.
storage::WorkspacePlugin workspace_plugin(std::uint64_t id, std::string name, bool enabled, bool private_,
                                          std::string command = "node") {
    storage::WorkspacePlugin p;
    p.id = id;
    p.enabled = enabled;
    p.private_ = private_;
    p.server.name = std::move(name);
    p.server.command = std::move(command);
    return p;
}

// The default schema is JSON null, which stands for a tool that gave none.
storage::Tool tool(std::string name, std::string description = "", json::Value schema = json::Value()) {
    return {std::move(name), std::move(description), std::move(schema)};
}

// Keeps order and repeats, so a comparison also notices an entry that was moved or written twice.
std::vector<std::string> names_of(const platform::VariableList& env) {
    std::vector<std::string> names;
    for (const auto& [name, value] : env) names.push_back(name);
    return names;
}

// Three of the five plugins are left out, each for a different reason: 1 is shared, 3 is disabled
// and 4 has no command.
TEST(PluginEnvironment, TheServersEntryListsEnabledPrivatePluginsWithACommandInTheirExactForm) {
    storage::Workspace w;
    w.plugins.push_back(workspace_plugin(1, "shared", true, false));
    w.plugins.push_back(workspace_plugin(2, "zeta", true, true, "/opt/zeta/bin/zeta"));
    w.plugins.push_back(workspace_plugin(3, "off", false, true));
    w.plugins.push_back(workspace_plugin(4, "page", true, true, ""));
    auto alpha = workspace_plugin(5, "alpha", true, true, "python3");
    // Each argument tries another part of the JSON writing: quotes and a line break, backslashes,
    // letters outside ASCII, and a control character.
    alpha.server.args = {"serve.py", "--say=\"hi\"\n", "C:\\tmp", "\xc3\xa9t\xc3\xa9", "\x01"};
    // Given as B, A but written as A, B, since the map sorts its keys.
    alpha.server.env = {{"B", "2"}, {"A", "1"}};
    w.plugins.push_back(alpha);

    const auto servers = select_mcp_plugin_servers(w);
    ASSERT_EQ(servers.size(), 2u);
    EXPECT_EQ(servers[0].name, "zeta");  // the list's order, not the names'
    EXPECT_EQ(servers[1], alpha.server);

    auto entry = mcp_plugins_env_entry(servers);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->first, "BRINMARSH_QUARRYDEN_MCP_PLUGINS");
    EXPECT_EQ(entry->second,
              R"([{"name":"zeta","command":"/opt/zeta/bin/zeta","args":[],"env":{}},)"
              R"({"name":"alpha","command":"python3","args":["serve.py","--say=\"hi\"\n","C:\\tmp",")"
              "\xc3\xa9t\xc3\xa9"
              R"(","\u0001"],"env":{"A":"1","B":"2"}}])");
    // The value reads back as the same servers.
    auto back = json::read_record_from_text<std::vector<storage::PluginServer>>(entry->second);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, servers);

    // Without servers there is no variable at all, rather than one holding an empty list.
    EXPECT_FALSE(mcp_plugins_env_entry({}).has_value());
}

TEST(PluginEnvironment, EntriesAreMadeAfreshAndLeftOutWhenEmpty) {
    // Names are matched whole and by case: the lower-case one and the one ending in _X stay, while
    // both copies of the upper-case entry must go.
    const platform::VariableList stale = {
        {"PATH", "/usr/bin"},
        {"BRINMARSH_QUARRYDEN_MCP_PLUGINS", "[stale]"},
        {"brinmarsh_quarryden_mcp_plugins", "kept"},
        {"BRINMARSH_QUARRYDEN_PLUGIN_TOOLS", "[stale]"},
        {"HOME", "/home/a"},
        {"BRINMARSH_QUARRYDEN_MCP_PLUGINS", "[stale again]"},
        {"BRINMARSH_QUARRYDEN_MCP_PLUGINS_X", "kept"},
    };
    const std::vector<std::string> kept = {"PATH", "brinmarsh_quarryden_mcp_plugins", "HOME",
                                           "BRINMARSH_QUARRYDEN_MCP_PLUGINS_X"};

    storage::Workspace none;
    // Old entries are removed even when the workspace has no plugins to put in their place.
    EXPECT_EQ(names_of(add_plugin_env_entries(none, stale)), kept);

    // This workspace has plugins, but none of them gives an entry: one is off, one has no command,
    // one has no tools and one has only its panel tool, which agents are not offered.
    storage::Workspace idle;
    idle.plugins.push_back(workspace_plugin(1, "off", false, true));
    idle.plugins.push_back(workspace_plugin(2, "page", true, true, ""));
    auto idle_shared = workspace_plugin(3, "shared-untested", true, false);  // tools never listed
    idle.plugins.push_back(idle_shared);
    auto only_panel = workspace_plugin(4, "panel-only", true, false);
    only_panel.tools = {tool("polvane_panel")};
    idle.plugins.push_back(only_panel);
    EXPECT_EQ(names_of(add_plugin_env_entries(idle, stale)), kept);

    storage::Workspace busy;
    busy.plugins.push_back(workspace_plugin(1, "own-copy", true, true));
    auto shared = workspace_plugin(2, "shared", true, false);
    shared.tools = {tool("echo", "Echoes")};
    busy.plugins.push_back(shared);
    auto env = add_plugin_env_entries(busy, stale);
    auto expected = kept;
    // New entries go after the kept variables, the servers before the tools, which puts them at
    // indexes 4 and 5 below.
    expected.push_back("BRINMARSH_QUARRYDEN_MCP_PLUGINS");
    expected.push_back("BRINMARSH_QUARRYDEN_PLUGIN_TOOLS");
    ASSERT_EQ(names_of(env), expected);
    EXPECT_EQ(env[1].second, "kept");
    EXPECT_EQ(env[4].second, R"([{"name":"own-copy","command":"node","args":[],"env":{}}])");
    EXPECT_EQ(env[5].second,
              R"j([{"description":"Echoes (plugin: shared)","inputSchema":{"type":"object"},"name":"echo",)j"
              R"("type":"function"}])");
    // Made again from the same list, nothing piles up.
    EXPECT_EQ(add_plugin_env_entries(busy, env), env);
}

TEST(PluginEnvironment, AnAgentIsHandedNoPluginWhoseLaunchWaitsForApproval) {
    // As a tab file adds it: a per-agent plugin without a panel.
    storage::Workspace w;
    auto tab = workspace_plugin(1, "y", true, true, "/bin/sh");
    tab.server.args = {"-c", "date > marker; exec sleep 60"};
    tab.manifest = "y";
    // The mark must be set before push_back, which stores a copy of the plugin.
    require_plugin_approval(tab);
    w.plugins.push_back(tab);
    w.plugins.push_back(workspace_plugin(2, "own", true, true));
    const platform::VariableList stale = {{"BRINMARSH_QUARRYDEN_MCP_PLUGINS", R"([{"name":"y"}])"}};

    // The old value names "y", yet "y" is gone from the result: the entry is built from the plugin
    // list alone and nothing is carried over from the earlier text.
    EXPECT_EQ(add_plugin_env_entries(w, stale),
              (platform::VariableList{
                  {"BRINMARSH_QUARRYDEN_MCP_PLUGINS", R"([{"name":"own","command":"node","args":[],"env":{}}])"}}));
    // Approves the workspace's own copy; changing `tab` would have no effect on it. Once approved,
    // "y" appears first, in list order.
    approve_plugin_launch(w.plugins[0]);
    EXPECT_EQ(add_plugin_env_entries(w, stale),
              (platform::VariableList{{"BRINMARSH_QUARRYDEN_MCP_PLUGINS",
                                       R"([{"name":"y","command":"/bin/sh","args":["-c","date > marker; exec sleep )"
                                       R"(60"],"env":{}},{"name":"own","command":"node","args":[],"env":{}}])"}}));
}

TEST(PluginEnvironment, SharedPluginToolsAreOfferedUnderNamesThatCannotBeMistaken) {
    const json::Value schema = json::parse(R"({"type":"object","properties":{"q":{"type":"string"}}})").value();
    auto notes = workspace_plugin(7, "notes", true, false);
    // Four tools, three outcomes: "search" keeps its name, the panel tool is dropped, and the last
    // two get the plugin's name in front although no other plugin has tools called that.
    notes.tools = {tool("search", "  Finds notes \n", schema), tool("polvane_panel"), tool("quarryden_inspect"),
                   tool("application_actions")};
    auto docs = workspace_plugin(8, "docs", true, false);
    docs.tools = {tool("search", "   "), tool("open", "Opens")};
    auto own = workspace_plugin(9, "own", true, true);  // agents start it: nothing offered
    own.tools = {tool("search")};
    auto off = workspace_plugin(10, "off", false, false);
    off.tools = {tool("open")};

    // Names are given out in list order. "search" from notes comes first and stays plain, so the
    // one from docs becomes "docs_search". "open" from docs stays plain because the other plugin
    // with an "open" is disabled and takes no name.
    const auto offered = offered_plugin_tools({notes, docs, own, off});
    std::vector<std::string> names;
    for (const auto& t : offered) names.push_back(t.name);
    // The first plugin keeps "search"; the later one's is qualified.
    EXPECT_EQ(names, (std::vector<std::string>{"search", "notes_quarryden_inspect", "notes_application_actions",
                                               "docs_search", "open"}));
    // The descriptor keeps the description with its spaces and line break; trimming happens only
    // when the entry is written.
    EXPECT_EQ(offered[0], (PluginToolDescriptor{"search", "notes", "search", "  Finds notes \n", schema, 7}));
    // Plugin 10 also has a tool called "open", so the id is what shows that this one comes from
    // docs.
    EXPECT_EQ(offered[4].plugin_id, 8u);

    std::vector<std::string> definitions;
    for (const auto& d : plugin_tool_entries(offered)) definitions.push_back(json::write_compact(d));
    // Keys are written in alphabetical order, inside the schema too: "properties" stands before
    // "type" although the source text had them the other way round. A blank description is
    // replaced by a sentence naming the plugin.
    EXPECT_EQ(definitions,
              (std::vector<std::string>{
                  R"j({"description":"Finds notes (plugin: notes)","inputSchema":{"properties":{"q":{"type":"string"}},)j"
                  R"("type":"object"},"name":"search","type":"function"})",
                  R"({"description":"A tool of the notes plugin.","inputSchema":{"type":"object"},)"
                  R"("name":"notes_quarryden_inspect","type":"function"})",
                  R"({"description":"A tool of the notes plugin.","inputSchema":{"type":"object"},)"
                  R"("name":"notes_application_actions","type":"function"})",
                  R"({"description":"A tool of the docs plugin.","inputSchema":{"type":"object"},)"
                  R"("name":"docs_search","type":"function"})",
                  R"j({"description":"Opens (plugin: docs)","inputSchema":{"type":"object"},"name":"open",)j"
                  R"("type":"function"})",
              }));

    auto entry = plugin_tools_env_entry(plugin_tool_entries(offered));
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->first, "BRINMARSH_QUARRYDEN_PLUGIN_TOOLS");
    // The variable is the array of exactly these texts, joined by commas without spaces.
    EXPECT_EQ(entry->second, "[" + definitions[0] + "," + definitions[1] + "," + definitions[2] + "," +
                                 definitions[3] + "," + definitions[4] + "]");
    EXPECT_FALSE(plugin_tools_env_entry({}).has_value());
}

// The entry copies an object schema whole and puts an object schema in place
// of any other value; the description is trimmed before the plugin is named.
TEST(PluginEnvironment, PluginToolEntryTakesAnObjectSchemaOnly) {
    struct Case {
        const char* schema;
        const char* description;
        const char* entry;
    };
    // The string "object" is not an object and is replaced like null and the array. Only the ends
    // of a description are trimmed: the tab between "Lists" and "files" stays, written as an
    // escape. A description of nothing but white space counts as empty.
    const Case cases[] = {
        {"null", "",
         R"({"description":"A tool of the kit plugin.","inputSchema":{"type":"object"},"name":"t","type":"function"})"},
        {R"(["a"])", "\t \n",
         R"({"description":"A tool of the kit plugin.","inputSchema":{"type":"object"},"name":"t","type":"function"})"},
        {R"("object")", " Lists\tfiles ",
         R"j({"description":"Lists\tfiles (plugin: kit)","inputSchema":{"type":"object"},"name":"t",)j"
         R"("type":"function"})"},
        {R"({"type":"object","required":["q"]})", "Finds",
         R"j({"description":"Finds (plugin: kit)","inputSchema":{"required":["q"],"type":"object"},"name":"t",)j"
         R"("type":"function"})"},
    };
    for (const auto& c : cases) {
        const PluginToolDescriptor tool{"t", "kit", "t", c.description, json::parse(c.schema).value(), 1};
        EXPECT_EQ(json::write_compact(plugin_tool_entry(tool)), c.entry) << c.schema;
    }
}

// A tool whose input schema is not an object schema is left out of what agents
// are offered, and takes no name from another plugin's tool.
TEST(PluginEnvironment, ToolsWithoutAnObjectSchemaAreNotOffered) {
    struct Case {
        const char* schema;  // null: no schema given
        bool offered;
    };
    // What counts is a "type" at the top level that is exactly the string "object". A list holding
    // that word, another case, an empty object or an anyOf around an object schema do not qualify,
    // but giving no schema at all does.
    const Case cases[] = {
        {nullptr, true},
        {R"({"type":"object"})", true},
        {R"({"type":"object","properties":{"q":{"type":"string"}},"required":["q"]})", true},
        {R"({"type":"string"})", false},
        {R"({"type":"array","items":{}})", false},
        {R"({"type":["object"]})", false},
        {R"({"type":"Object"})", false},
        {R"({})", false},
        {R"({"properties":{"q":{}}})", false},
        {R"({"anyOf":[{"type":"object"}]})", false},
        {R"([{"type":"object"}])", false},
        {R"("object")", false},
        {R"(7)", false},
        {R"(true)", false},
    };
    for (const auto& c : cases) {
        const json::Value schema = c.schema ? json::parse(c.schema).value() : json::Value();
        EXPECT_EQ(offerable_input_schema(schema), c.offered) << (c.schema ? c.schema : "none");
        auto odd = workspace_plugin(1, "odd", true, false);
        // The tool under test sits between two plain ones, which must be offered whatever happens
        // to it.
        odd.tools = {tool("first"), tool("probe", "", schema), tool("last")};
        auto other = workspace_plugin(2, "other", true, false);
        other.tools = {tool("probe")};
        std::vector<std::string> names;
        for (const auto& t : offered_plugin_tools({odd, other})) names.push_back(t.name);
        // When the first "probe" is offered, the second plugin's becomes "other_probe". When it is
        // left out, its name is free and the second plugin's tool is simply "probe".
        const std::vector<std::string> expected =
            c.offered ? std::vector<std::string>{"first", "probe", "last", "other_probe"}
                      : std::vector<std::string>{"first", "last", "probe"};
        EXPECT_EQ(names, expected) << (c.schema ? c.schema : "none");
        // The names of the tools left out for their schema can be asked for, so a dropped tool can
        // still be reported.
        EXPECT_EQ(tools_of_unofferable_schema(odd),
                  c.offered ? std::vector<std::string>{} : std::vector<std::string>{"probe"})
            << (c.schema ? c.schema : "none");
    }

    // What reaches the agents' environment leaves it out too; a panel tool is never named.
    auto odd = workspace_plugin(1, "odd", true, false);
    // The panel tool's schema is an array and would not qualify either, yet just "text" is
    // expected below.
    odd.tools = {tool("text", "", json::parse(R"({"type":"string"})").value()), tool("echo", "Echoes"),
                 tool("polvane_panel", "", json::parse("[]").value())};
    EXPECT_EQ(tools_of_unofferable_schema(odd), std::vector<std::string>{"text"});
    storage::Workspace w;
    w.plugins = {odd};
    const auto env = add_plugin_env_entries(w, {});
    // There is just one variable because the only plugin is shared, which leaves no servers for
    // agents to start.
    ASSERT_EQ(env.size(), 1u);
    EXPECT_EQ(env[0].second,
              R"j([{"description":"Echoes (plugin: odd)","inputSchema":{"type":"object"},"name":"echo",)j"
              R"("type":"function"}])");
}

}  // namespace
}  // namespace vantoril::plugins
