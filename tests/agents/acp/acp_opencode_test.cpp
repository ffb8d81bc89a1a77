// The ACP client against the real `opencode acp`, offline, in an empty home.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "agents/acp/acp_conversation.h"
#include "support/run_program.h"

namespace vantoril::agents {
namespace {

TEST(AcpOpenCode, ReachesReadyAndCreatesASession) {
    std::filesystem::path opencode = std::filesystem::path(VANTORIL_SOURCE_DIR) / "build/npm/node_modules/.bin/opencode";
    if (!std::filesystem::exists(opencode)) GTEST_SKIP() << "opencode is not installed";
    test::TempDir home;
    test::TempDir project;
    platform::VariableList env = {{"HOME", home.path()},
                                  {"XDG_CONFIG_HOME", home.path() + "/config"},
                                  {"XDG_DATA_HOME", home.path() + "/data"},
                                  {"XDG_CACHE_HOME", home.path() + "/cache"},
                                  {"XDG_STATE_HOME", home.path() + "/state"},
                                  {"OPENCODE_DISABLE_AUTOUPDATE", "1"}};
    auto started = start_acp_conversation({opencode.string(), {}}, project.path(), AcpProvider::OpenCode, env);
    ASSERT_TRUE(started.ok()) << started.error();
    AcpConversation& c = *started;

    bool requested = false;
    for (int i = 0; i < 3000 && !(c.session_id && !c.busy) && !c.process.exited; ++i) {
        run_acp_conversation(c);
        if (c.initialized && !requested) {
            requested = true;
            ASSERT_TRUE(create_acp_session(c).ok());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(c.initialized) << c.display.last_error << "\n" << read_acp_provider_stderr(c);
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
