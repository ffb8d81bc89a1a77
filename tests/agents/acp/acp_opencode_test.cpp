// The ACP client against the real `opencode acp`, offline, in an empty home.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "agents/acp/acp_conversation.h"
#include "support/peers.h"
#include "support/run_program.h"
#include "support/wait.h"

namespace vantoril::agents {
namespace {

TEST(AcpOpenCode, ReachesReadyAndCreatesASession) {
    std::filesystem::path opencode = std::filesystem::path(VANTORIL_SOURCE_DIR) / "build/npm/node_modules/.bin/opencode";
    if (!test::require_peer(opencode.string())) return;
    test::TempDir home;
    test::TempDir project;
    // HOME and the four XDG directories all lie below one temporary directory. An XDG variable
    // takes precedence over a default below HOME, so setting HOME alone could still let the
    // caller's own opencode settings or sessions into the run.
    platform::VariableList env = {{"HOME", home.path()},
                                  {"XDG_CONFIG_HOME", home.path() + "/config"},
                                  {"XDG_DATA_HOME", home.path() + "/data"},
                                  {"XDG_CACHE_HOME", home.path() + "/cache"},
                                  {"XDG_STATE_HOME", home.path() + "/state"},
                                  {"OPENCODE_DISABLE_AUTOUPDATE", "1"}};
    auto started = start_acp_conversation({opencode.string(), {}}, project.path(), AcpProvider::OpenCode, env);
    ASSERT_TRUE(started.ok()) << started.error();
    AcpConversation& c = *started;

    // An exit of the process also ends the wait, so an agent that dies fails at the next assertion
    // and not after 60 seconds. The result of the wait is dropped, which is why each call is
    // followed by an assertion on the state it waited for.
    auto poll_until = [&](auto done) {
        test::wait_until([&] {
            run_acp_conversation(c);
            return done() || c.process.exited;
        }, std::chrono::seconds(60), std::chrono::milliseconds(20));
    };
    poll_until([&] { return c.initialized; });
    ASSERT_TRUE(c.initialized) << c.display.last_error << "\n" << read_acp_provider_stderr(c);
    ASSERT_TRUE(create_acp_session(c).ok());
    // A successful create_acp_session is not yet an open session: the id shows up through polling.
    poll_until([&] { return c.session_id && !c.busy; });
    ASSERT_TRUE(c.session_id) << c.display.last_error << "\n" << read_acp_provider_stderr(c);
    EXPECT_FALSE(c.session_id->empty());
    EXPECT_TRUE(c.supports_load_session);
    auto entries = c.display.entries.take();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(event_tag(entries.front().event), 0);
    stop_acp_session(c);
    EXPECT_TRUE(c.process.exited);
}

}  // namespace
}  // namespace vantoril::agents
