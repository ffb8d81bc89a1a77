// OpenCode's context gauge in the real program's window on a virtual X server:
// the real OpenCode CLI, its model a scripted OpenAI-compatible endpoint on
// loopback whose model has a known context limit, reports the context it used
// after a turn, and the desk's gauge fills from it. (OpenCode reports usage
// only for a model whose context limit it knows.)
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "desks/view/agent_desk.h"
#include "desks/view/agent_inspector.h"
#include "desks/view/conversation_drawer.h"
#include "storage/settings_json.h"
#include "support/model_endpoint.h"
#include "support/peers.h"
#include "ui/palette.h"
#include "window_drive.h"

namespace vantoril {
namespace {

namespace fs = std::filesystem;

// A chat completion streamed in two chunks, the last with its usage.
test::ModelAnswer chat_answer(const test::ModelRequest& request) {
    // Only a request line naming the chat completions path gets the stream; a request for anything
    // else gets a default-constructed answer.
    if (request.line.find("/chat/completions") == std::string::npos) return {};
    const std::string chunk =
        R"({"id":"c1","object":"chat.completion.chunk","created":1,"model":"mock-model","choices":[{"index":0,)"
        R"("delta":{"role":"assistant","content":"The tide is in."},"finish_reason":null}]})";
    // The usage adds up to 16000 + 20 = 16020 tokens, about half of the 32000 context limit that
    // SetUp configures, so the expected reading is well away from zero.
    const std::string last =
        R"({"id":"c1","object":"chat.completion.chunk","created":1,"model":"mock-model","choices":[{"index":0,)"
        R"("delta":{},"finish_reason":"stop"}],"usage":{"prompt_tokens":16000,"completion_tokens":20,)"
        R"("total_tokens":16020}})";
    // Each server-sent event ends with a blank line, and the [DONE] event closes the stream after
    // the usage has been sent.
    return {"200 OK", "text/event-stream", "data: " + chunk + "\n\ndata: " + last + "\n\ndata: [DONE]\n\n"};
}

class AgentOpencodeUsageEndToEnd : public test::WindowDriveTest {
protected:
    void SetUp() override {
        test::WindowDriveTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it is checked here
        // before the profile is built on top of it.
        if (HasFatalFailure() || !test::require_peer((test::npm_bin / "opencode").string())) return;
        fs::create_directories(home_ / "bin");
        fs::create_symlink(test::npm_bin / "opencode", home_ / "bin" / "opencode");
        env_["PATH"] = (home_ / "bin").string() + ":/usr/bin:/bin";
        const fs::path config = root_ / "profile" / "data" / "provider-defaults" / "home" / ".config" / "opencode";
        fs::create_directories(config);
        // The model is a fixture member, so its address is known by now. The temporary stream
        // closes at the end of this statement, which puts the whole file on disk before the
        // program starts.
        std::ofstream(config / "opencode.json")
            << test::opencode_mock_config(model_.address(), R"(,"limit":{"context":32000,"output":1000})");
        project_ = home_ / "projects" / "harbour";
        fs::create_directories(project_);
    }

    test::ModelEndpoint model_{[this](const test::ModelRequest& request) {
        // Counted before the answer is built: the count shows that a turn reached the model, not
        // that the CLI accepted the reply.
        if (request.line.find("/chat/completions") != std::string::npos) ++asked_;
        return chat_answer(request);
    }};
    std::atomic<int> asked_{0};
    fs::path project_;
};

TEST_F(AgentOpencodeUsageEndToEnd, TheContextGaugeFillsFromWhatOpencodeReports) {
    if (HasFatalFailure()) return;
    storage::Settings settings = test::harbour_with_kept_agents(project_, {{7, "OpenCode 7"}});
    // Set before the settings are written out, and the same provider that is passed below to find
    // the agent's row.
    settings.conversations[0].provider = providers::ProviderCli::OpenCode;
    seed_settings(storage::write_settings_text(settings));
    const ui::Rect central = test::agent_desk_area();
    const ui::Rect region = window::view::inspector_region(central);
    const window::view::DrawerLayout l = window::view::conversation_drawer_layout(region, false);
    const ui::Vec2 field = window::view::composer_layout(l.composer).editor.center();
    // Serves as both the wait condition and the final check: 41 matching pixels count as filled,
    // 40 do not.
    auto filled = [&](const ui::RgbaImage& shot) { return test::count_near(shot, l.gauge, ui::ACCENT_CYAN, 40) > 40; };
    // The settled shot is taken before the prompt, as the empty baseline. The field is clicked
    // before typing to give it the focus, and the agent is stopped only once the gauge has filled.
    test::Drive run = drive({test::click(test::single_agent_row(settings, "OpenCode 7", providers::ProviderCli::OpenCode),
                                         "desk"),
                             test::desk_idle("settled"), test::click(field, "field"),
                             test::type_text("Is the tide in?", "typed"), test::press_key("Return", "sent"),
                             test::watch_screen(filled, "filled"),
                             test::click(window::view::agent_desk_layout(central).first_button.center(), "stopped")},
                            "agent-opencode-usage");
    EXPECT_EQ(run.program_code, 0) << run.err;
    EXPECT_GE(asked_.load(), 1) << "the turn reached the model";
    // Ends the test if the drive never got this far, since at() throws for a missing shot.
    ASSERT_TRUE(run.shots.contains("settled"));
    // Without this baseline, cyan already present in the gauge's area could pass for reported
    // usage.
    EXPECT_LE(test::count_near(run.shots.at("settled"), l.gauge, ui::ACCENT_CYAN, 40), 40) << "empty before the turn";
    ASSERT_TRUE(run.shots.contains("filled"));
    EXPECT_TRUE(filled(run.shots.at("filled"))) << "the gauge shows the context used";
}

}  // namespace
}  // namespace vantoril
