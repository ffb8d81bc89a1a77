// The real Codex app server started with a per-agent plugin server in its
// launch environment, offline: Codex starts the plugin with the plugin's
// variables, and no value of them is on any command line of the job.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "agents/codex/codex_session.h"
#include "codex_home.h"
#include "codex_model_server.h"
#include "json/text_reader.h"
#include "json/writer.h"
#include "support/files.h"
#include "support/peers.h"
#include "support/run_program.h"
#include "support/wait.h"

namespace vantoril::agents {
namespace {

namespace fs = std::filesystem;

// Both paths hang off the source folder set at build time, so the test does not depend on the
// folder it is run from.
const fs::path plugin_codex_cli = fs::path(VANTORIL_SOURCE_DIR "/build/npm") / "node_modules/.bin/codex";
const fs::path recording_plugin = fs::path(VANTORIL_SOURCE_DIR "/tests/node/mcp/recording_plugin.mjs");

// The MCP plugins variable of one server "recorder" that runs the recording plugin.
std::string recorder_variable(const std::string& node, const std::string& record, const std::string& secret) {
    json::Object env;
    env.set("RECORDER_SECRET", secret);
    json::Array args;
    // The order matters: the script comes first for node, so the record path is the first argument
    // the plugin itself sees, which the test later reads back as argv[0].
    args.emplace_back(recording_plugin.string());
    args.emplace_back(record);
    args.emplace_back(vantoril::test::npm_modules());
    json::Object server;
    server.set("name", "recorder");
    server.set("command", node);
    server.set("args", std::move(args));
    server.set("env", std::move(env));
    json::Array list;
    list.emplace_back(std::move(server));
    return json::write_compact(json::Value(std::move(list)));
}

// The plugin writes its arguments and environment to a file, which proves that the value arrived;
// the command lines of the job's processes prove that it did not travel there.
TEST(CodexPluginServers, TheAppServerStartsThePluginWithItsValuesThatNoCommandLineHolds) {
    if (!vantoril::test::require_peer(plugin_codex_cli.string())) return;
    const auto node = vantoril::test::require_peer("node", vantoril::test::PeerSource::System);
    if (!node) return;
    test::ScriptedModelServer model("unused");
    vantoril::test::CodexHome codex(model.port());
    const vantoril::test::TempDir& dir = codex.temp;
    const std::string record = dir.path() + "/recorder.json";
    // A string found nowhere else in the setup, so a hit in a command line can only be this value.
    const std::string secret = "plugin-secret-3b9d41";

    auto started = start_codex_session(
        {plugin_codex_cli.string(), {}}, codex.project.string(),
        {{"HOME", codex.home.string()},
         {"CODEX_HOME", codex.codex_home.string()},
         {"BRINMARSH_QUARRYDEN_MCP_PLUGINS", recorder_variable(*node, record, secret)}},
        {});
    ASSERT_TRUE(started) << started.error();
    CodexSession& session = **started;
    // The wait also ends when the provider exits, so a crash does not cost the full 60 seconds.
    // The second done() then tells success from such an exit.
    auto poll_until = [&](auto done) {
        return vantoril::test::wait_until([&] {
            poll_codex_session(session);
            return done() || session.process.exited;
        }, std::chrono::seconds(60), std::chrono::milliseconds(20)) && done();
    };
    ASSERT_TRUE(poll_until([&] { return session.state; })) << session.last_error << read_codex_provider_stderr(session);
    ASSERT_TRUE(start_codex_thread(session, "", false));
    // The record file exists only once the plugin has run, so its appearance is the signal to go
    // on. Starting the thread is enough; no turn is needed.
    ASSERT_TRUE(poll_until([&] { return fs::exists(record); }))
        << session.last_error << "\n" << read_codex_provider_stderr(session);

    // Codex started the plugin as the override declared it, with its value.
    auto recorded = json::parse(vantoril::test::read_file(record));
    ASSERT_TRUE(recorded) << vantoril::test::read_file(record);
    const json::Value* argv = recorded->find("argv");
    ASSERT_TRUE(argv && argv->is_array() && !argv->as_array().empty());
    EXPECT_EQ(std::string(argv->as_array()[0].as_string()), record);
    // Each step of the lookup may find nothing, so a record without env gives a null pointer and a
    // failed assertion rather than a crash.
    const json::Value* value = recorded->find("env") ? recorded->find("env")->find("RECORDER_SECRET") : nullptr;
    ASSERT_TRUE(value && value->is_string());
    EXPECT_EQ(std::string(value->as_string()), secret);

    // Every process of the job: the overrides are there, the value is not.
    bool declared = false;
    // The processes are listed before the session is stopped, while the plugin is still among
    // them.
    const std::vector<pid_t> pids = session.process.job->processes();
    ASSERT_GE(pids.size(), 3u);  // node with the CLI's script, the native binary, the plugin
    for (pid_t pid : pids) {
        const std::string cmdline = vantoril::test::read_proc_file("/proc/" + std::to_string(pid) + "/cmdline");
        EXPECT_EQ(cmdline.find(secret), std::string::npos) << pid;
        // One process with the override is enough, so the results are joined with "or". The
        // override names the variable RECORDER_SECRET but not its value.
        declared = declared || cmdline.find("mcp_servers.recorder.env_vars=[\"RECORDER_SECRET\"]") != std::string::npos;
    }
    EXPECT_TRUE(declared);
    stop_codex_session(session);
}

// One bad server must not cost the others: homer is dropped with a warning, fine is still handed
// over, and the session starts.
TEST(CodexPluginServers, AServerThatWouldChangeCodexsOwnVariableIsLeftOutWithANotice) {
    if (!vantoril::test::require_peer(plugin_codex_cli.string())) return;
    vantoril::test::TempDir dir;
    const fs::path home = fs::path(dir.path()) / "home", codex_home = fs::path(dir.path()) / "codex";
    fs::create_directories(home);
    fs::create_directories(codex_home);
    // homer sets CODEX_HOME, which the session also passes to Codex with another value. fine has
    // an empty env and so nothing that could clash.
    const std::string servers =
        R"([{"name":"homer","command":"homer-mcp","args":[],"env":{"CODEX_HOME":"/somewhere/else"}},)"
        R"({"name":"fine","command":"fine-mcp","args":[],"env":{}}])";
    auto started = start_codex_session({plugin_codex_cli.string(), {}}, dir.path(),
                                       {{"HOME", home.string()},
                                        {"CODEX_HOME", codex_home.string()},
                                        {"BRINMARSH_QUARRYDEN_MCP_PLUGINS", servers}},
                                       {});
    ASSERT_TRUE(started) << started.error();
    CodexSession& session = **started;
    std::vector<std::string> notices;
    // The notice is expected as soon as the start returns, so the entries are taken without
    // polling.
    for (auto& entry : take_codex_transcript_entries(session))
        if (auto* notice = std::get_if<event::Notice>(&entry.event)) {
            notices.push_back(notice->text);
            EXPECT_EQ(notice->tone, NoticeTone::Warning);  // a warning, not a failure
        }
    EXPECT_EQ(notices, (std::vector<std::string>{"Plugin \"homer\" was not handed to Codex: its variable CODEX_HOME "
                                                 "would replace another value of Codex's own"}));
    const std::string cmdline = vantoril::test::started_cmdline(session.process.child->pid(), "app-server");
    // The trailing dot makes the search cover any setting of homer, while the check for fine asks
    // for its command, which shows that the command line read here does carry overrides.
    EXPECT_EQ(cmdline.find("mcp_servers.homer."), std::string::npos);
    EXPECT_NE(cmdline.find("mcp_servers.fine.command="), std::string::npos);
    stop_codex_session(session);
}

}  // namespace
}  // namespace vantoril::agents
