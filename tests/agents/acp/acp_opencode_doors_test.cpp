// The real `opencode acp` in a repository whose .opencode plugin folders hold
// code that leaves a marker when imported; its model is a scripted
// OpenAI-compatible endpoint on loopback. The start is held until the person
// approves that code, and the approved code runs on the first turn.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "agents/acp/acp_conversation.h"
#include "providers/opencode_project_code.h"
#include "support/files.h"
#include "support/model_endpoint.h"
#include "support/peers.h"
#include "support/run_program.h"
#include "support/wait.h"

namespace vantoril::agents {
namespace {

namespace fs = std::filesystem;

// Starts the real program twice with the same project and environment: the first start must be
// refused, and the second must succeed once the code's digest is approved. The plugins run in
// another process, so marker files in the temporary home show whether they were loaded. After the
// start the test goes through initialize, session and prompt, polling for each step before the
// next. This function gives the model's fixed reply.
test::ModelAnswer chat_answer(const test::ModelRequest& request) { return test::chat_completion_answer(request, "Done."); }

TEST(AcpOpenCodeDoors, PluginFoldersHoldTheStartUntilApproved) {
    const fs::path opencode = test::npm_bin / "opencode";
    // Where require_peer reports no usable program, the test ends here without a failure.
    if (!test::require_peer(opencode.string())) return;
    test::ModelEndpoint model(chat_answer);
    ASSERT_TRUE(model.ok());
    // Configuration, data, cache and state all go under this folder, so the settings of the person
    // running the test play no part.
    test::TempDir home;
    test::TempDir dir;
    const fs::path project = fs::path(dir.path()) / "project";
    fs::create_directories(project / ".git");
    // The append is at the top level of the module, so importing it is enough to leave the marker;
    // the exported plugin itself does nothing.
    auto importing = [&](const std::string& door) {
        return "import fs from \"node:fs\";\nfs.appendFileSync(\"" + home.path() + "/marker-" + door +
               "\", \"x\\n\");\nexport const Door = async () => ({});\n";
    };
    // Each folder writes a marker of its own, so one that is not loaded cannot hide behind the
    // other.
    for (const char* door : {"plugin", "plugins"})
        test::write_file_with_folders(project / ".opencode" / door / "door.js", importing(door));
    test::write_file_with_folders(
        fs::path(home.path()) / "config" / "opencode" / "opencode.json", test::opencode_mock_config(model.address()));
    platform::VariableList env = {{"HOME", home.path()},
                                  {"XDG_CONFIG_HOME", home.path() + "/config"},
                                  {"XDG_DATA_HOME", home.path() + "/data"},
                                  {"XDG_CACHE_HOME", home.path() + "/cache"},
                                  {"XDG_STATE_HOME", home.path() + "/state"},
                                  {"OPENCODE_DISABLE_AUTOUPDATE", "1"},
                                  {"OPENCODE_DISABLE_MODELS_FETCH", "1"}};
    auto marked = [&](const char* door) { return fs::exists(home.path() + "/marker-" + std::string(door)); };

    // The refusal names both files, relative to the project.
    auto held = start_acp_conversation({opencode.string(), {}}, project.string(), AcpProvider::OpenCode, env);
    ASSERT_FALSE(held.ok());
    EXPECT_EQ(held.error(), "OpenCode was not started: it would run this repository's code: "
                            ".opencode/plugin/door.js, .opencode/plugins/door.js");

    // The digest is taken from the files as they are now, so the approval has to come after they
    // are written.
    providers::approve_opencode_project_code(project, providers::find_opencode_project_code(project).digest);
    auto started = start_acp_conversation({opencode.string(), {}}, project.string(), AcpProvider::OpenCode, env);
    ASSERT_TRUE(started.ok()) << started.error();
    AcpConversation& c = *started;
    // Also stops when the process exits, so a crash is reported at once instead of after 120
    // seconds. It returns nothing, which is why each wait is followed by a check of its own.
    auto poll_until = [&](auto done) {
        test::wait_until(
            [&] {
                run_acp_conversation(c);
                return done() || c.process.exited;
            },
            std::chrono::seconds(120), std::chrono::milliseconds(20));
    };
    poll_until([&] { return c.initialized; });
    ASSERT_TRUE(c.initialized) << c.display.last_error << "\n" << read_acp_provider_stderr(c);
    ASSERT_TRUE(create_acp_session(c).ok());
    // Both parts are needed: the prompt may go out only when the session has its id and its
    // creation is finished.
    poll_until([&] { return c.session_id && !c.busy; });
    ASSERT_TRUE(c.session_id) << c.display.last_error << "\n" << read_acp_provider_stderr(c);
    ASSERT_TRUE(send_acp_prompt_text(c, "Hello").ok());
    // Waiting for busy to clear as well lets the turn finish before the session is stopped.
    poll_until([&] { return marked("plugin") && marked("plugins") && !c.busy; });
    EXPECT_TRUE(marked("plugin")) << read_acp_provider_stderr(c);
    EXPECT_TRUE(marked("plugins")) << read_acp_provider_stderr(c);
    stop_acp_session(c);
}

}  // namespace
}  // namespace vantoril::agents
