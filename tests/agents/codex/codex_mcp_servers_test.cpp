// The MCP servers a Codex launch declares as "-c" overrides: the TOML quoting,
// the six arguments per server, the values that go to the child's environment
// instead of its command line, and the servers left out. The real Codex CLI
// reads the overrides back.
#include "agents/codex/codex_mcp_servers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "json/text_reader.h"
#include "support/peers.h"
#include "support/run_program.h"

namespace vantoril::agents {
namespace {

namespace fs = std::filesystem;

TEST(TomlQuote, EscapesWhatTomlNeedsAndKeepsEveryOtherCharacter) {
    struct Case {
        const char* name;
        std::string text;
        std::string quoted;
    };
    // The control-character text is built with an explicit length of 4 because it starts with a
    // NUL; without the length the string would end up empty and the case would test nothing.
    const std::vector<Case> cases = {
        {"empty", "", R"("")"},
        {"plain", "node", R"("node")"},
        {"tab, quote, backslash, U+0001", std::string("a\t\"\\\x01z"), R"("a\t\"\\\u0001z")"},
        {"line ends", "one\ntwo\r\n", R"("one\ntwo\r\n")"},
        {"other controls and DEL upper-case", std::string("\x00\x1b\x1f\x7f", 4), R"("\u0000\u001B\u001F\u007F")"},
        {"single quotes and dollar stay", "it's ${HOME}", R"("it's ${HOME}")"},
        {"unicode unchanged", "caf\u00e9 \u65e5\u672c \U0001F642", "\"caf\u00e9 \u65e5\u672c \U0001F642\""},
        {"C:\\ path", R"(C:\Program Files\x)", R"("C:\\Program Files\\x")"},
    };
    for (const auto& c : cases) EXPECT_EQ(toml_quote(c.text), c.quoted) << c.name;
}

// Each override is a pair, "-c" and then key=value as one argument, so three settings make six
// arguments. No shell is involved, so the only quoting expected is TOML's own.
TEST(CodexMcpServerArgs, SixArgumentsPerServerWithVariableNamesOnly) {
    // Empty lists are still written out as [], which keeps the count at six for a server with no
    // arguments and no variables.
    const AcpPluginServer bare{"lint", "/usr/bin/lint", {}, {}};
    EXPECT_EQ(codex_mcp_server_args(bare),
              (std::vector<std::string>{"-c", R"(mcp_servers.lint.command="/usr/bin/lint")", "-c",
                                        "mcp_servers.lint.args=[]", "-c", "mcp_servers.lint.env_vars=[]"}));
    // The dash, underscore and digit in the name must stay unquoted in the key path. Z_KEY is
    // given first but A_KEY has to come out first, and the values zz and aa must not show up at
    // all. Arguments keep their given order.
    const AcpPluginServer full{"db-tool_2", "node", {"serve.js", "a \"b\""}, {{"Z_KEY", "zz"}, {"A_KEY", "aa"}}};
    EXPECT_EQ(codex_mcp_server_args(full),
              (std::vector<std::string>{"-c", R"(mcp_servers.db-tool_2.command="node")", "-c",
                                        R"(mcp_servers.db-tool_2.args=["serve.js","a \"b\""])", "-c",
                                        R"(mcp_servers.db-tool_2.env_vars=["A_KEY","Z_KEY"])"}));
}

// Every value of every server's variables, and the bridge token.
void expect_no_plugin_value_in(const std::vector<std::string>& args, const std::vector<AcpPluginServer>& servers,
                        const char* name) {
    // This is a substring search, so a value hidden inside a longer quoted array is caught as
    // well. It walks the input servers, which means those left out are covered too. Values must
    // not be empty, since an empty text is found in every argument.
    for (const auto& server : servers)
        for (const auto& [key, value] : server.env)
            for (const auto& arg : args) EXPECT_EQ(arg.find(value), std::string::npos) << name << ": " << arg;
}

TEST(CodexMcpConfigArgs, ValuesGoToTheEnvironmentAndClashingServersAreLeftOut) {
    const providers::ToolBridge bridge{"/opt/vantoril", "127.0.0.1:4100", "bridge-token-77"};
    // The child already holds the endpoint and token, so the own server only needs to name them
    // and nothing has to be added for it.
    const platform::VariableList bridge_env = {{"BRINMARSH_QUARRYDEN_ENDPOINT", "127.0.0.1:4100"},
                                               {"BRINMARSH_QUARRYDEN_TOKEN", "bridge-token-77"},
                                               {"HOME", "/home/me"}};
    const AcpPluginServer github{"github", "gh-mcp", {"--stdio"}, {{"GH_TOKEN", "ghp-secret-1"}}};
    // GH_TOKEN has the same value here as in github, so the two can share one variable; rival
    // below gives it a different value and cannot.
    const AcpPluginServer mail{"mail", "mail-mcp", {}, {{"GH_TOKEN", "ghp-secret-1"}, {"MAIL_PASS", "pw-secret-2"}}};
    const AcpPluginServer rival{"rival", "rival-mcp", {}, {{"GH_TOKEN", "other-secret-3"}}};
    const AcpPluginServer homer{"homer", "homer-mcp", {}, {{"HOME", "/elsewhere-secret-4"}}};
    // The counterpart of homer: the value equals the child's HOME, so the server is declared and
    // the variable is not added a second time.
    const AcpPluginServer same_home{"same-home", "x", {}, {{"HOME", "/home/me"}}};
    const AcpPluginServer dotted{"a.b", "x", {}, {}};
    const AcpPluginServer equals{"a=b", "x", {}, {}};
    const AcpPluginServer unnamed{"", "x", {}, {}};
    // The bytes 0xFF and 0xFE never occur in valid UTF-8, so this argument cannot be written as a
    // TOML string.
    const AcpPluginServer broken{"broken", "x", {std::string("\xff\xfe")}, {}};
    // An equals sign cannot be part of a variable name, because an environment entry is split at
    // its first one: A=B with a value would be read as variable A.
    const AcpPluginServer bad_key{"bad-key", "x", {}, {{"A=B", "v-secret-5"}}};
    const std::string github_args[] = {"-c", R"(mcp_servers.github.command="gh-mcp")", "-c",
                                       R"(mcp_servers.github.args=["--stdio"])", "-c",
                                       R"(mcp_servers.github.env_vars=["GH_TOKEN"])"};

    struct Case {
        const char* name;
        std::optional<providers::ToolBridge> bridge;
        std::vector<AcpPluginServer> servers;
        // What the child's environment holds before any plugin is added; a server's variables are
        // checked against it as well as against those of earlier servers.
        platform::VariableList child;
        std::vector<std::string> args;
        // Only the additions, not the full environment: a variable the child already has with the
        // same value is absent here.
        platform::VariableList environment;
        // One text for each server left out, in the order the servers were given. It names the
        // clashing variable but not its value.
        std::vector<std::string> notices;
    };
    // Order decides a clash between servers: with github before rival, GH_TOKEN stays
    // ghp-secret-1, github keeps its six arguments and rival adds none, not even its command.
    const std::vector<Case> cases = {
        {"nothing", std::nullopt, {}, {}, {}, {}, {}},
        {"the own server reads the bridge variables the child already has",
         bridge,
         {},
         bridge_env,
         {"-c", R"(mcp_servers.quarryden.command="/opt/vantoril")", "-c",
          R"(mcp_servers.quarryden.args=["--mcp-server"])", "-c",
          R"(mcp_servers.quarryden.env_vars=["BRINMARSH_QUARRYDEN_ENDPOINT","BRINMARSH_QUARRYDEN_TOKEN"])"},
         {},
         {}},
        {"a plugin's value is added under its own name",
         std::nullopt,
         {github},
         {{"HOME", "/home/me"}},
         {std::begin(github_args), std::end(github_args)},
         {{"GH_TOKEN", "ghp-secret-1"}},
         {}},
        {"the same value from two servers is added once",
         std::nullopt,
         {github, mail},
         {},
         {github_args[0], github_args[1], github_args[2], github_args[3], github_args[4], github_args[5], "-c",
          R"(mcp_servers.mail.command="mail-mcp")", "-c", "mcp_servers.mail.args=[]", "-c",
          R"(mcp_servers.mail.env_vars=["GH_TOKEN","MAIL_PASS"])"},
         {{"GH_TOKEN", "ghp-secret-1"}, {"MAIL_PASS", "pw-secret-2"}},
         {}},
        {"another value for a name an earlier server set leaves the later server out",
         std::nullopt,
         {github, rival},
         {},
         {std::begin(github_args), std::end(github_args)},
         {{"GH_TOKEN", "ghp-secret-1"}},
         {"Plugin \"rival\" was not handed to Codex: its variable GH_TOKEN would replace another value of Codex's own"}},
        {"a value that would change the child's own leaves the server out; an equal one is kept",
         std::nullopt,
         {homer, same_home},
         {{"HOME", "/home/me"}},
         {"-c", R"(mcp_servers.same-home.command="x")", "-c", "mcp_servers.same-home.args=[]", "-c",
          R"(mcp_servers.same-home.env_vars=["HOME"])"},
         {},
         {"Plugin \"homer\" was not handed to Codex: its variable HOME would replace another value of Codex's own"}},
        {"names that are not bare keys and texts that are not UTF-8",
         std::nullopt,
         {dotted, equals, unnamed, broken, bad_key},
         {},
         {},
         {},
         {"Plugin \"a.b\" was not handed to Codex: its name cannot be written as a Codex setting",
          "Plugin \"a=b\" was not handed to Codex: its name cannot be written as a Codex setting",
          "Plugin \"\" was not handed to Codex: its name cannot be written as a Codex setting",
          "Plugin \"broken\" was not handed to Codex: its command, arguments or variables are not plain text",
          "Plugin \"bad-key\" was not handed to Codex: its command, arguments or variables are not plain text"}},
    };
    for (const auto& c : cases) {
        const CodexMcpServers out = codex_mcp_config_args(c.bridge, c.servers, c.child);
        EXPECT_EQ(out.args, c.args) << c.name;
        EXPECT_EQ(out.environment, c.environment) << c.name;
        EXPECT_EQ(out.notices, c.notices) << c.name;
        expect_no_plugin_value_in(out.args, c.servers, c.name);
        // The helper above looks only at server variables, so the bridge token is searched for
        // separately, in cases without a bridge too.
        for (const auto& arg : out.args) EXPECT_EQ(arg.find(bridge.token), std::string::npos) << c.name;
    }
}

TEST(CodexMcpPluginArgsFromEnv, ReadsTheServersOfTheVariableAndNothingFromABadValue) {
    const std::string servers =
        R"([{"name":"lint","command":"lint-mcp","args":["-q"],"env":{"LINT_KEY":"lint-secret"}}])";
    const platform::VariableList env = {{"BRINMARSH_QUARRYDEN_MCP_PLUGINS", servers}};
    const CodexMcpServers out = codex_mcp_plugin_args_from_env(env, env);
    EXPECT_EQ(out.args, (std::vector<std::string>{"-c", R"(mcp_servers.lint.command="lint-mcp")", "-c",
                                                  R"(mcp_servers.lint.args=["-q"])", "-c",
                                                  R"(mcp_servers.lint.env_vars=["LINT_KEY"])"}));
    // Only the plugin's own variable is added; the variable that carried the server list is not
    // repeated.
    EXPECT_EQ(out.environment, (platform::VariableList{{"LINT_KEY", "lint-secret"}}));

    // The last text holds two entries, and lint is dropped along with Upper: one bad entry
    // discards the whole value instead of leaving a partial list.
    for (const char* bad : {"not json", R"({"name":"lint"})",
                            R"([{"name":"lint","command":"a"},{"name":"Upper","command":"b"}])"}) {
        const CodexMcpServers none = codex_mcp_plugin_args_from_env({{"BRINMARSH_QUARRYDEN_MCP_PLUGINS", bad}}, {});
        EXPECT_TRUE(none.args.empty()) << bad;
        EXPECT_TRUE(none.environment.empty()) << bad;
    }
    // The value is a good one, so the empty result comes from the name alone: the lookup is
    // case-sensitive.
    EXPECT_TRUE(codex_mcp_plugin_args_from_env({{"brinmarsh_quarryden_mcp_plugins", servers}}, {}).args.empty());
}

// ---- the real CLI reads the overrides

fs::path codex_overrides_cli() { return fs::path(VANTORIL_SOURCE_DIR "/build/npm") / "node_modules/.bin/codex"; }

TEST(CodexMcpServersRealCli, CodexReadsEveryQuotedTextBackExactly) {
    const fs::path codex_cli = codex_overrides_cli();
    if (!vantoril::test::require_peer(codex_cli.string())) return;
    vantoril::test::TempDir dir;
    // HOME and CODEX_HOME will point at these fresh directories, so servers from the developer's
    // own Codex configuration cannot join the list and upset the count of two below.
    fs::create_directories(fs::path(dir.path()) / "codex");
    fs::create_directories(fs::path(dir.path()) / "home");
    const std::string tricky_command = "/opt/my \"tools\"/run\\it";
    // Several of these look like something other than plain text: an empty argument, a variable
    // reference, a TOML array and a TOML assignment. All must come back as ordinary strings.
    const std::vector<std::string> tricky_args = {"",
                                                  "tab\there",
                                                  "line\nbreak\r",
                                                  std::string("nul\x01 and del\x7f"),
                                                  "quote \" and backslash \\",
                                                  "unicode caf\u00e9 \u65e5\u672c \U0001F642",
                                                  "${NOT_EXPANDED}",
                                                  "[\"not\", \"an array\"]",
                                                  "x = 1"};
    const AcpPluginServer tricky{"tricky-1", tricky_command, tricky_args, {{"TRICKY_B", "b-secret"}, {"TRICKY_A", "a"}}};
    const CodexMcpServers declared =
        codex_mcp_config_args(providers::ToolBridge{"/opt/vantoril", "127.0.0.1:1", "t"}, {tricky},
                              {{"BRINMARSH_QUARRYDEN_ENDPOINT", "127.0.0.1:1"}, {"BRINMARSH_QUARRYDEN_TOKEN", "t"}});
    // A server left out would only surface later as a missing name in the CLI's output, so the
    // test stops here first.
    ASSERT_TRUE(declared.notices.empty());

    // The overrides go before the subcommand, as options of the program itself.
    std::vector<std::string> argv = {codex_cli.string()};
    argv.insert(argv.end(), declared.args.begin(), declared.args.end());
    argv.insert(argv.end(), {"mcp", "list", "--json"});
    const auto run = vantoril::test::run_program(
        argv, {{"HOME", dir.path() + "/home"}, {"CODEX_HOME", dir.path() + "/codex"}});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    auto listed = json::parse(run.out);
    ASSERT_TRUE(listed) << run.out;
    ASSERT_TRUE(listed->is_array());
    // The pointers refer into the parsed document, so listed must outlive this map and stay
    // unchanged.
    std::map<std::string, const json::Value*> by_name;
    for (const auto& server : listed->as_array())
        if (const auto* name = server.find("name"); name && name->is_string()) by_name[name->as_string()] = &server;
    ASSERT_EQ(by_name.size(), 2u) << run.out;
    // The lookups with [] further down would insert a null pointer for a missing name and then
    // dereference it; this check has to come first.
    ASSERT_TRUE(by_name.count("tricky-1") && by_name.count("quarryden")) << run.out;

    // A missing or non-array value gives an empty list and a non-string element gives "?", so a
    // wrong shape shows up as a failed comparison, not a crash. This works because every list
    // expected below is non-empty.
    auto strings = [](const json::Value* list) {
        std::vector<std::string> out;
        if (list && list->is_array())
            for (const auto& v : list->as_array()) out.push_back(v.is_string() ? std::string(v.as_string()) : "?");
        return out;
    };
    const json::Value* transport = by_name["tricky-1"]->find("transport");
    ASSERT_TRUE(transport) << run.out;
    ASSERT_TRUE(transport->find("command") && transport->find("command")->is_string());
    EXPECT_EQ(std::string(transport->find("command")->as_string()), tricky_command);
    EXPECT_EQ(strings(transport->find("args")), tricky_args);
    EXPECT_EQ(strings(transport->find("env_vars")), (std::vector<std::string>{"TRICKY_A", "TRICKY_B"}));
    // Values written into the configuration would be listed under env, while env_vars holds names
    // only, so env has to be absent or null.
    const json::Value* env = transport->find("env");
    EXPECT_TRUE(!env || env->is_null()) << run.out;
    // Only the longer value is searched for, because the other one is the single letter a, which
    // ordinary output contains anyway.
    EXPECT_EQ(run.out.find("b-secret"), std::string::npos);

    const json::Value* own = by_name["quarryden"]->find("transport");
    ASSERT_TRUE(own);
    EXPECT_EQ(strings(own->find("args")), (std::vector<std::string>{"--mcp-server"}));
    EXPECT_EQ(strings(own->find("env_vars")),
              (std::vector<std::string>{"BRINMARSH_QUARRYDEN_ENDPOINT", "BRINMARSH_QUARRYDEN_TOKEN"}));
}

}  // namespace
}  // namespace vantoril::agents
