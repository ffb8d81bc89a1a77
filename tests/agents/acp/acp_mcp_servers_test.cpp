// The MCP servers an ACP session is created with: the program's own tool
// server, then the per-agent plugin servers of the launch environment, in the
// protocol's form; over stdin, so no value of theirs is on a command line.
#include <gtest/gtest.h>

#include "agents/acp/acp_conversation.h"
#include "json/writer.h"
#include "support/json_text.h"

namespace vantoril::agents {
namespace {

using providers::Channel;
using providers::ProviderFrame;

// The session/new request written by a conversation started with `launch_env`.
std::string session_new_text(const platform::VariableList& launch_env) {
    // Both ends are in memory: in_tx plays the agent and out_rx collects what the conversation
    // writes. Nothing is read until the end, so the channel must have room for each message
    // written before that.
    auto [out_tx, out_rx] = Channel<json::Value>::make(8);
    auto [in_tx, in_rx] = Channel<ProviderFrame>::make(8);
    auto started = start_acp_conversation_with(
        providers::ProviderProcess::over_channels(std::move(out_tx), std::move(in_rx), {}), "/project",
        AcpProvider::OpenCode, launch_env);
    // A failure comes back as text, so it appears in the caller's comparison as a mismatch that
    // carries its own message.
    if (!started) return started.error();
    AcpConversation& c = *started;
    // The answer to request 1 has to be processed before the session is created; session/new then
    // gets id 2, the id in the expected text.
    in_tx.send(test::parse_json(R"({"jsonrpc":"2.0","id":1,"result":{"protocolVersion":1}})"));
    run_acp_conversation(c);
    if (auto created = create_acp_session(c); !created) return created.error();
    // Earlier output, such as initialize, is overwritten; only the last message written is
    // returned.
    std::string last;
    while (auto v = out_rx.try_receive()) last = json::write_compact(*v);
    return last;
}

TEST(AcpMcpServers, TheOwnServerThenThePluginServersInTheProtocolsForm) {
    const platform::VariableList bridge = {{"BRINMARSH_QUARRYDEN_EXE", "/opt/vantoril"},
                                           {"BRINMARSH_QUARRYDEN_ENDPOINT", "127.0.0.1:4100"},
                                           {"BRINMARSH_QUARRYDEN_TOKEN", "tok"}};
    // B_KEY stands before A_KEY here but after it in the expected text, while zeta stays before
    // alpha: variables come out sorted, servers keep their order. The escaped quotes must survive
    // being parsed and written again.
    const std::string plugins =
        R"([{"name":"zeta","command":"/opt/zeta","args":["--stdio","a \"b\""],"env":{"B_KEY":"2","A_KEY":"1"}},)"
        R"({"name":"alpha","command":"alpha-mcp","args":[],"env":{}}])";
    // The executable path becomes the command and is not repeated in env, which carries only the
    // endpoint and the token. The comparison is on exact text, so key order matters too.
    const std::string own =
        R"({"args":["--mcp-server"],"command":"/opt/vantoril","env":[{"name":"BRINMARSH_QUARRYDEN_ENDPOINT","value":"127.0.0.1:4100"},{"name":"BRINMARSH_QUARRYDEN_TOKEN","value":"tok"}],"name":"quarryden"})";
    const std::string zeta =
        R"({"args":["--stdio","a \"b\""],"command":"/opt/zeta","env":[{"name":"A_KEY","value":"1"},{"name":"B_KEY","value":"2"}],"name":"zeta"})";
    const std::string alpha = R"({"args":[],"command":"alpha-mcp","env":[],"name":"alpha"})";
    // Takes the list by value, so bridge stays unchanged for the other cases.
    auto with = [](platform::VariableList env, std::string name, std::string value) {
        env.emplace_back(std::move(name), std::move(value));
        return env;
    };
    auto request = [](const std::string& servers) {
        return R"({"id":2,"jsonrpc":"2.0","method":"session/new","params":{"cwd":"/project","mcpServers":[)" + servers +
               "]}}";
    };
    struct Case {
        const char* name;
        platform::VariableList env;
        std::string expected;
    };
    // With no variables, mcpServers is still present as an empty array. In the last case the valid
    // server "ok" is dropped along with the refused one, but the program's own server remains.
    const std::vector<Case> cases = {
        {"nothing", {}, request("")},
        {"the bridge only", bridge, request(own)},
        {"plugins in their list's order after the own server",
         with(bridge, "BRINMARSH_QUARRYDEN_MCP_PLUGINS", plugins), request(own + "," + zeta + "," + alpha)},
        {"plugins without the bridge", {{"BRINMARSH_QUARRYDEN_MCP_PLUGINS", plugins}}, request(zeta + "," + alpha)},
        {"an invalid server drops the whole list",
         with(bridge, "BRINMARSH_QUARRYDEN_MCP_PLUGINS", R"([{"name":"ok","command":"a"},{"name":"Bad","command":"b"}])"),
         request(own)},
    };
    for (const auto& c : cases) EXPECT_EQ(session_new_text(c.env), c.expected) << c.name;
}

}  // namespace
}  // namespace vantoril::agents
