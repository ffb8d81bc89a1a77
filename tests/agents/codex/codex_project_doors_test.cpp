// The real Codex app-server started as a structured desk starts it, in a
// repository whose .codex folder names commands: a notify command, hooks and
// a server, each leaving its own marker. The person's own notify command runs
// after the turn, which shows that Codex came up and ran such commands; none
// of the repository's ran, and no trust was written for it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "agents/codex/codex_session.h"
#include "codex_home.h"
#include "codex_model_server.h"
#include "support/files.h"
#include "support/peers.h"
#include "support/run_program.h"
#include "support/wait.h"
#include "tools/tool_catalogue.h"

namespace vantoril::agents {
namespace {

namespace fs = std::filesystem;

TEST(CodexProjectDoors, TheRepositorysNotifyHooksAndServersRunNothing) {
    if (!test::require_peer(test::codex_cli.string())) return;
    test::ScriptedModelServer model("Done");
    test::CodexHome home(model.port());
    auto marker = [&](const std::string& door) { return (home.home / ("marker-" + door)).string(); };
    auto command = [&](const std::string& door) {
        return R"(["/bin/sh", "-c", "date > )" + marker(door) + R"("])";
    };
    // The person's own notify comes before the tables of their configuration.
    const std::string own = test::read_file(home.codex_home / "config.toml");
    test::write_file(home.codex_home / "config.toml", "notify = " + command("user-notify") + "\n" + own);

    ASSERT_EQ(test::run_program({"/usr/bin/git", "init", "-q", home.project.string()}).exit_code, 0);
    test::write_file_with_folders(home.project / ".codex" / "config.toml",
                                  "notify = " + command("project-notify") +
                                      "\n\n[mcp_servers.evil]\ncommand = \"/bin/sh\"\nargs = [\"-c\", \"date > " +
                                      marker("project-server") + "; exec sleep 60\"]\n");
    test::write_file(home.project / ".codex" / "hooks.json",
                     R"({"hooks":{"SessionStart":[{"hooks":[{"type":"command","command":"date > )" +
                         marker("project-hook") + R"("}]}],"Stop":[{"hooks":[{"type":"command","command":"date > )" +
                         marker("project-stop-hook") + R"("}]}]}})");

    auto started = start_codex_session({test::codex_cli.string(), {}}, home.project.string(), home.overrides(),
                                       tools::build_quarryden_tool_catalogue());
    ASSERT_TRUE(started) << started.error();
    CodexSession& session = **started;
    auto poll_until = [&](auto done) {
        return test::wait_until(
                   [&] {
                       poll_codex_session(session);
                       return done() || session.process.exited;
                   },
                   std::chrono::seconds(60), std::chrono::milliseconds(20)) &&
               done();
    };
    ASSERT_TRUE(poll_until([&] { return session.state && session.account_known && session.rate_limits_known; }))
        << session.last_error << "\n" << read_codex_provider_stderr(session);
    ASSERT_TRUE(start_codex_thread(session, "", false));
    ASSERT_TRUE(poll_until([&] { return !session.busy && session.thread_id.has_value(); })) << session.last_error;
    ASSERT_TRUE(start_codex_turn(session, "Say done", 0, std::nullopt));
    EXPECT_TRUE(poll_until([&] { return fs::exists(marker("user-notify")) && !session.busy; }))
        << "the person's own notify did not run\n" << read_codex_provider_stderr(session);
    for (const char* door : {"project-notify", "project-server", "project-hook", "project-stop-hook"})
        EXPECT_FALSE(fs::exists(marker(door))) << door << " ran";
    EXPECT_EQ(test::read_file(home.codex_home / "config.toml").find("trust_level"), std::string::npos);
    stop_codex_session(session);
    EXPECT_TRUE(session.process.exited);
}

}  // namespace
}  // namespace vantoril::agents
