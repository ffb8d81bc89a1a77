// The terminal desk's line input drawn headless carries the control in its
// corner: the control sees the line with the terminal's target, writes into
// it, and its send sends the line; a captured or exited terminal disables it.
#include <gtest/gtest.h>
#include <imgui.h>

#include <optional>

#include "core/composer_control.h"
#include "desks/view/terminal_desk_content.h"
#include "ui/painters_headless.h"

namespace vantoril::window::view {
namespace {

// Draws the terminal desk with a stand-alone composer control installed and checks the traffic in
// both directions. The control records the draft it is handed, may write into the draft's text,
// and returns whatever outcome the test put in next_; the desk then turns that outcome into its
// own actions. A test sets the model and next_, calls draw() once and compares the record, the
// line and the actions.
class TerminalLineControl : public ui::testing::HeadlessPainters {
protected:
    void SetUp() override {
        HeadlessPainters::SetUp();
        window_size_ = ImVec2(700, 500);
        model_.name = "Drill";
        model_.rename_draft = &rename_;
        model_.activity = &activity_;
        model_.line = &line_;
        model_.captured = &captured_;
        model_.terminal_id = 41;
        model_.workspace = 9;
        core::set_composer_control([this](ui::Frame&, const core::ComposerDraft& draft) {
            // The record is copied before any write below, so it holds the line as the desk passed
            // it in.
            seen_.emplace(Seen{draft.console, draft.generation, draft.workspace, draft.input, draft.enabled,
                               draft.editor, draft.text});
            // The draft is const but its text can still be assigned; the write shows up in line_,
            // the string the model points to.
            if (next_.send) draft.text = "ls -la";
            return next_;
        });
    }
    void TearDown() override {
        // The installed function captures this fixture, so it is taken out before the fixture is
        // destroyed; a later draw would otherwise call into a dead object.
        core::set_composer_control({});
        HeadlessPainters::TearDown();
    }
    TerminalDeskContentActions draw() {
        // Clearing the record first means that a filled one proves the control was called in this
        // very draw.
        seen_.reset();
        TerminalDeskContentActions actions;
        run_frame([&](ImDrawList&) { actions = draw_terminal_desk_content(*frame_, {0, 0, 700, 500}, model_); });
        return actions;
    }

    struct Seen {
        std::uint64_t entity = 0, generation = 0, workspace = 0;
        std::string input;
        bool enabled = false;
        Rect editor;
        std::string text;
    };
    TerminalDeskContentModel model_;
    std::optional<std::string> rename_;
    std::string activity_;
    std::string line_ = "echo hi";
    bool captured_ = false;
    std::optional<Seen> seen_;
    core::ComposerControlOutcome next_;
};

TEST_F(TerminalLineControl, TheControlFillsTheLineAndItsSendSendsIt) {
    TerminalDeskContentActions actions = draw();
    ASSERT_TRUE(seen_);
    EXPECT_EQ(seen_->input, "terminal-line");
    EXPECT_EQ(seen_->entity, 41u);
    EXPECT_EQ(seen_->generation, 41u) << "a terminal's generation is its own number";
    EXPECT_EQ(seen_->workspace, 9u);
    EXPECT_EQ(seen_->text, "echo hi");
    EXPECT_TRUE(seen_->enabled);
    EXPECT_GT(seen_->editor.height(), 10.0f);
    EXPECT_FALSE(actions.send_line);

    // The first draw ran with the default outcome and sent nothing, so the send seen now comes
    // from the control's answer.
    next_ = {.changed = true, .send = true};
    actions = draw();
    EXPECT_EQ(line_, "ls -la");
    EXPECT_TRUE(actions.send_line);
}

TEST_F(TerminalLineControl, ACapturedOrExitedTerminalDisablesTheControlAndSendsNothing) {
    struct Case {
        const char* name;
        bool captured;
        std::optional<std::string> exit;
    };
    const Case cases[] = {{"keys go to the terminal", true, std::nullopt}, {"process exited", false, "0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        captured_ = c.captured;
        // Captured and exit text are both set in every row, so each row tests one cause of
        // disabling alone.
        model_.exit_text = c.exit;
        // The control still asks to send although it was told it is disabled; the desk itself has
        // to drop the request.
        next_ = {.changed = true, .send = true};
        const TerminalDeskContentActions actions = draw();
        ASSERT_TRUE(seen_);
        EXPECT_FALSE(seen_->enabled);
        EXPECT_FALSE(actions.send_line);
    }
}

}  // namespace
}  // namespace vantoril::window::view
