// A Codex approval's "Full request details" drawn headless: a click on the
// row opens it, which grows the card by its scroll area, and a second click
// closes it; other cards have no such row.
#include "desks/view/agent_desk_approvals.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <optional>
#include <string>

#include "json/text_reader.h"
#include "ui/painters_headless.h"

namespace vantoril::window::view {
namespace {

class ApprovalDetailsViewTest : public ui::testing::HeadlessPainters {
protected:
    static ApprovalCard command_card() {
        ApprovalCard card;
        card.request_id = "7";
        card.heading = "Approval required";
        card.kind_line = "Run a command";
        card.summary = "rm -rf build";
        card.method = "item/commandExecution/requestApproval";
        card.params = *json::parse(
            R"({"command":"rm -rf build\nls","reason":"Clean the build","cwd":"/work",)"
            R"("proposedExecpolicyAmendment":["rm","-rf"]})");
        card.buttons = {{"Approve once", {}, "0"}, {"Always approve matching commands", {}, "2"}, {"Cancel turn", {}, "4"}};
        card.saved_rule = {"rm", "-rf"};
        return card;
    }

    // The card drawn in its place for one frame, with the pointer at `at`.
    void draw(const ApprovalCard& card, QuestionForm& form, ImVec2 at = ImVec2(-1, -1), bool down = false) {
        const float height = approval_card_height(card, kWidth, form.details_open.count(card.request_id) > 0,
                                                  approval_error_row(card, &form));
        const ui::Rect rect{ui::testing::kOrigin, ui::testing::kOrigin, ui::testing::kOrigin + kWidth,
                            ui::testing::kOrigin + height};
        run_frame([&](ImDrawList&) { (void)draw_agent_desk_approval(*frame_, rect, card, &form); }, at, down);
    }

    void click(const ApprovalCard& card, QuestionForm& form, ImVec2 at) {
        draw(card, form, at, false);
        draw(card, form, at, true);
        draw(card, form, at, false);
    }

    // Whether a frame of the card shows the details' text.
    bool details_shown(const ApprovalCard& card, QuestionForm& form) {
        const float height = approval_card_height(card, kWidth, form.details_open.count(card.request_id) > 0);
        const ui::Rect rect{ui::testing::kOrigin, ui::testing::kOrigin, ui::testing::kOrigin + kWidth,
                            ui::testing::kOrigin + height};
        std::string text;
        run_frame([&](ImDrawList&) {
            ImGui::LogToBuffer();
            (void)draw_agent_desk_approval(*frame_, rect, card, &form);
            text = GImGui->LogBuffer.c_str();
            ImGui::LogFinish();
        });
        return text.find("Saved rule will match") != std::string::npos;
    }

    // The "Full request details" row: the one item down the card's text.
    std::optional<ImVec2> details_row(const ApprovalCard& card, QuestionForm& form) {
        const float height = approval_card_height(card, kWidth, false);
        const ui::Rect rect{ui::testing::kOrigin, ui::testing::kOrigin, ui::testing::kOrigin + kWidth,
                            ui::testing::kOrigin + height};
        const ui::Rect text = approval_card_layout(rect, card, false).text;
        for (float y = text.top; y < text.bottom; y += 2) {
            draw(card, form, ImVec2(text.left + 40.0f, y));
            if (GImGui->HoveredId != 0) return ImVec2(text.left + 40.0f, y + 4);
        }
        return std::nullopt;
    }

    static constexpr float kWidth = 380.0f;
};

TEST_F(ApprovalDetailsViewTest, TheRowOpensTheDetailsAndGrowsTheCardThenClosesThem) {
    const ApprovalCard card = command_card();
    QuestionForm form;
    const float closed = approval_card_height(card, kWidth, false);
    EXPECT_FLOAT_EQ(approval_card_height(card, kWidth, true) - closed, kApprovalDetailsHeight);
    // A question, or a card without the provider's request, has no details row.
    ApprovalCard plain = card;
    plain.method.reset();
    EXPECT_FLOAT_EQ(closed - approval_card_height(plain, kWidth, true), kApprovalDetailsRowHeight);

    const std::optional<ImVec2> row = details_row(card, form);
    ASSERT_TRUE(row);
    EXPECT_FALSE(details_shown(card, form));
    click(card, form, *row);
    EXPECT_EQ(form.details_open.count("7"), 1u) << "the click opened the details";
    draw(card, form);
    EXPECT_TRUE(details_shown(card, form));
    click(card, form, *row);
    EXPECT_EQ(form.details_open.count("7"), 0u) << "a second click closed them";
    // Another request keeps its own state.
    form.details_open.insert("8");
    EXPECT_EQ(form.details_open.count("7"), 0u);
}

// A refused answer stays on the card, on its own line above the buttons,
// until "Dismiss"; a question's form shows its refusal inside the form.
TEST_F(ApprovalDetailsViewTest, ARefusedAnswerStaysOnTheCardUntilDismissed) {
    const ApprovalCard card = command_card();
    QuestionForm form;
    EXPECT_FALSE(approval_error_row(card, &form));
    EXPECT_FALSE(approval_error_row(card, nullptr));
    form.error = "Approval is no longer pending";
    ASSERT_TRUE(approval_error_row(card, &form));
    ApprovalCard question = card;
    question.questions = *json::parse(R"({"questions":[]})");
    EXPECT_FALSE(approval_error_row(question, &form));
    EXPECT_FLOAT_EQ(approval_card_height(card, kWidth, false, true) - approval_card_height(card, kWidth, false),
                    kApprovalErrorRowHeight);

    // The buttons keep their place at the card's foot, clear of the line.
    const float height = approval_card_height(card, kWidth, false, true);
    const ui::Rect rect{ui::testing::kOrigin, ui::testing::kOrigin, ui::testing::kOrigin + kWidth,
                        ui::testing::kOrigin + height};
    const std::vector<ui::Rect> buttons = approval_button_rects(rect, card, nullptr);
    ASSERT_FALSE(buttons.empty());
    const ApprovalCardLayout parts = approval_card_layout(rect, card, true);
    const float line_top = parts.error.top;
    EXPECT_GE(line_top, parts.text.bottom) << "below the text and its details row";
    EXPECT_LE(parts.error.bottom, buttons.front().top);

    draw(card, form);
    draw(card, form);
    EXPECT_EQ(form.error, "Approval is no longer pending") << "drawing keeps it";
    const ImVec2 dismiss{ui::testing::kOrigin + kWidth - kApprovalCardPad - 12.0f, line_top + 8.0f};
    click(card, form, dismiss);
    EXPECT_EQ(form.error, "") << "Dismiss clears it";
    EXPECT_FALSE(approval_error_row(card, &form));
}

}  // namespace
}  // namespace vantoril::window::view
