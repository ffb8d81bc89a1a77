// The manager message composer drawn headless carries the control in its
// text's corner: the control sees the message with the composer's target,
// and its send queues the message once a recipient is chosen.
#include <gtest/gtest.h>
#include <imgui.h>

#include <optional>
#include <vector>

#include "core/composer_control.h"
#include "features/tasks/view/managers_section.h"
#include "ui/painters_headless.h"

namespace vantoril::window::view {
namespace {

// Draws the manager message form with a host that records what is sent and a composer control that
// notes the draft it is handed. With `send_` set, the control also fills in the text and asks for
// it to be sent. Each draw() is one frame, while `section_` keeps the chosen recipient and the
// text between frames, so the test can change one of them and draw again.
class Host : public ManagerSectionActions {
public:
    std::vector<std::pair<std::uint64_t, std::string>> sent;
    Result<void> run_panel_host_action(const workspace_net::Action&) override { return {}; }
    Result<void> create_template_from_session(std::uint64_t, const std::string&) override { return {}; }
    Result<void> send_panel_message(std::uint64_t agent, const std::string& text) override {
        sent.emplace_back(agent, text);
        return {};
    }
};

class ManagerMessageControl : public ui::testing::HeadlessPainters {
protected:
    void SetUp() override {
        HeadlessPainters::SetUp();
        window_size_ = ImVec2(700, 500);
        workspace_.id = storage::WorkspaceId{12};
        manager::AgentRecord lead;
        lead.id = 7;
        lead.workspace_id = 12;
        lead.display_name = "Lead";
        agents_ = {lead};
        state_.agents = agents_;
        // The control is registered through a free function and captures this fixture, so it stays
        // in place until something replaces it.
        core::set_composer_control([this](ui::Frame&, const core::ComposerDraft& draft) {
            input_ = draft.input;
            workspace_seen_ = draft.workspace;
            enabled_ = draft.enabled;
            if (send_) draft.text = "Check the quay";
            return core::ComposerControlOutcome{send_, send_};
        });
    }
    void TearDown() override {
        // Removed before the fixture goes away; otherwise the registered lambda would keep a
        // dangling `this`.
        core::set_composer_control({});
        HeadlessPainters::TearDown();
    }
    void draw() {
        // Cleared so that a frame in which the form never calls the control leaves it empty
        // instead of showing the last frame's value.
        input_.clear();
        run_frame([&](ImDrawList&) {
            draw_manager_message_form(*frame_, host_, state_, workspace_, "Local window", agents_, section_, status_);
        });
    }

    Host host_;
    manager::ManagerSnapshot state_;
    storage::Workspace workspace_;
    std::vector<manager::AgentRecord> agents_;
    ManagerSectionState section_;
    std::optional<std::string> status_;
    std::string input_;
    std::uint64_t workspace_seen_ = 0;
    bool enabled_ = false;
    bool send_ = false;
};

TEST_F(ManagerMessageControl, TheControlFillsTheMessageAndItsSendQueuesIt) {
    send_ = true;
    draw();
    // The input's name ends in the workspace id, 12.
    EXPECT_EQ(input_, "manager-message-12");
    EXPECT_EQ(workspace_seen_, 12u);
    EXPECT_TRUE(enabled_) << "the text takes dictation before a recipient is chosen";
    EXPECT_TRUE(host_.sent.empty()) << "no recipient chosen";
    EXPECT_EQ(section_.message_text, "Check the quay");

    // The text from the first frame is still in the section. Drawing with a recipient but without
    // a send request shows that choosing one does not send by itself.
    section_.message_agent = 7;
    send_ = false;
    draw();
    EXPECT_TRUE(host_.sent.empty());
    send_ = true;
    draw();
    ASSERT_EQ(host_.sent.size(), 1u);
    EXPECT_EQ(host_.sent[0], (std::pair<std::uint64_t, std::string>{7, "Check the quay"}));
    // Sending empties the text, whereas the first attempt, which had no recipient, kept it.
    EXPECT_EQ(section_.message_text, "");
}

}  // namespace
}  // namespace vantoril::window::view
