// The question form's pieces, the retire confirmation and the account
// picker's texts, drawn headless: entries are found by pointing at them.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "json/text_reader.h"
#include "ui/chrome_headless.h"
#include "desks/view/account_picker.h"
#include "desks/view/agent_questions.h"
#include "desks/view/retire_confirmation.h"

namespace vantoril::window::view {
namespace {

using ui::testing::kOrigin;

class QuestionPiecesTest : public ui::testing::HeadlessPainters {
protected:
    void frame(const std::function<void()>& body, ImVec2 pointer = ImVec2(-1, -1), bool down = false) {
        run_frame([&](ImDrawList&) { body(); }, pointer, down);
    }
    void click(const std::function<void()>& body, ImVec2 at) {
        frame(body, at);
        frame(body, at, true);
        frame(body, at, false);
    }
    // The first point along the row at `y` over which a new item is hovered, after `from`.
    std::optional<ImVec2> item_after(const std::function<void()>& body, float y, float from) {
        ImGuiID last = 0;
        for (float x = 0; x < 600; x += 2) {
            frame(body, ImVec2(x, y));
            const ImGuiID id = GImGui->HoveredId;
            if (id != 0 && id != last && x > from) return ImVec2(x + 4, y);
            last = id;
        }
        return std::nullopt;
    }
    // The row of the first item found scanning down at `x`.
    std::optional<float> first_row(const std::function<void()>& body, float x) {
        for (float y = 0; y < 400; y += 2) {
            frame(body, ImVec2(x, y));
            if (GImGui->HoveredId != 0) return y + 4;
        }
        return std::nullopt;
    }
};

// A blank header takes no room; a question without its text shows "Question".
TEST_F(QuestionPiecesTest, QuestionHeaderSkipsABlankHeader) {
    auto height = [&](const char* question) {
        const json::Value q = *json::parse(question);
        float used = 0.0f;
        frame([&] {
            const float top = ImGui::GetCursorPosY();
            draw_question_header(*frame_, q);
            used = ImGui::GetCursorPosY() - top;
        });
        return used;
    };
    const float plain = height(R"({"question":"Question"})");
    EXPECT_GT(plain, 0.0f);
    EXPECT_EQ(height(R"({"header":"  \t","question":"Question"})"), plain);
    EXPECT_EQ(height(R"({"header":7,"question":"Question"})"), plain);
    EXPECT_EQ(height(R"({})"), plain);
    EXPECT_EQ(height(R"({"question":["x"]})"), plain);
    EXPECT_GT(height(R"({"header":"Scope","question":"Question"})"), plain);
}

// The options stand one a row, each description shown under its option.
TEST_F(QuestionPiecesTest, ASingleChoiceKeepsItsClickedOption) {
    const json::Value options =
        *json::parse(R"([{"label":"North","description":"the old one"},{"label":"South"},{"label":3}])");
    QuestionAnswerState answers;
    auto draw = [&] { draw_question_options(*frame_, "r:q", options, false, answers); };
    const auto north = first_row(draw, kOrigin + 10);
    ASSERT_TRUE(north);
    click(draw, ImVec2(kOrigin + 10, *north));
    EXPECT_EQ(answers["r:q"], "North");
    click(draw, ImVec2(kOrigin + 10, *north));  // clicking the chosen one keeps it
    EXPECT_EQ(answers["r:q"], "North");
    // The next option is on a row of its own below the first one's description.
    std::optional<float> south;
    const ImGuiID first = [&] {
        frame(draw, ImVec2(kOrigin + 10, *north));
        return GImGui->HoveredId;
    }();
    for (float y = *north + 2; y < 200 && !south; y += 2) {
        frame(draw, ImVec2(kOrigin + 10, y));
        if (GImGui->HoveredId != 0 && GImGui->HoveredId != first) south = y + 4;
    }
    ASSERT_TRUE(south);
    EXPECT_GT(*south - *north, 2 * ImGui::GetTextLineHeight()) << "the description's line between them";
    click(draw, ImVec2(kOrigin + 10, *south));
    EXPECT_EQ(answers["r:q"], "South");
}

TEST_F(QuestionPiecesTest, MultipleChoicesWithOneLabelShareTheirKey) {
    const json::Value options = *json::parse(R"([{"label":"A"},{"label":"A"},{"label":"B"}])");
    QuestionAnswerState answers;
    auto draw = [&] { draw_question_options(*frame_, "r:m", options, true, answers); };
    const auto row = first_row(draw, 20);
    ASSERT_TRUE(row);
    click(draw, ImVec2(20, *row));
    EXPECT_EQ(answers, (QuestionAnswerState{{"r:m:A", "1"}}));
    click(draw, ImVec2(20, *row));
    EXPECT_TRUE(answers.empty());
}

TEST_F(QuestionPiecesTest, SendAnswersGivesTheAnswersOnce) {
    const json::Value params = *json::parse(R"({"questions":[{"id":"q","question":"Name?","isSecret":true}]})");
    QuestionAnswerState answers{{"r:q", " hunter2 "}};
    std::optional<json::Value> sent;
    auto draw = [&] {
        if (auto got = conversation_questions_view(*frame_, "r", params, answers)) sent = got;
    };
    // The button is the last item down the form's left edge.
    std::optional<ImVec2> button;
    ImGuiID last = 0;
    for (float y = 0; y < 400; y += 2) {
        frame(draw, ImVec2(kOrigin + 10, y));
        const ImGuiID id = GImGui->HoveredId;
        if (id != 0 && id != last) button = ImVec2(kOrigin + 10, y + 4);
        last = id;
    }
    ASSERT_TRUE(button);
    EXPECT_FALSE(sent);
    click(draw, *button);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->find("q")->find("answers")->as_array().front().as_string(), "hunter2");
}

// The text the toolkit logs of one frame of the form: labels, buttons and
// fields (a masked field logs nothing of its content).
std::string logged_form(const std::function<void()>& draw) {
    ImGui::LogToBuffer();
    draw();
    std::string text = GImGui->LogBuffer.c_str();
    ImGui::LogFinish();
    return text;
}

TEST_F(QuestionPiecesTest, TheFormShowsItsQuestionsHintsAndMasksASecret) {
    const json::Value params = *json::parse(R"({"questions":[
        {"id":"q","question":"Token?","isSecret":true},
        {"id":"m","multiSelect":true,"options":[{"label":"Alpha","description":"first"},{"description":"no label"}]},
        {"id":"s","options":[{"label":"Beta"}]},
        {"id":"e","options":"none"},
        {"id":7,"question":"hidden","options":[{"label":"Gamma"}]}]})");
    QuestionAnswerState answers{{"r:q", "hunter2"}, {"r:s", "typed plain"}};
    std::string text;
    frame([&] { text = logged_form([&] { (void)conversation_questions_view(*frame_, "r", params, answers); }); });
    for (const char* shown : {"Alpha", "Beta", "typed plain", "Anything else", "Or type your own answer", "Send answers"})
        EXPECT_NE(text.find(shown), std::string::npos) << shown << " in: " << text;
    for (const char* hidden : {"hunter2", "Gamma"}) EXPECT_EQ(text.find(hidden), std::string::npos) << hidden;
    // The fields were created empty for the questions without an answer; the
    // question with a number id has none.
    EXPECT_EQ(answers, (QuestionAnswerState{{"r:e", ""}, {"r:m", ""}, {"r:q", "hunter2"}, {"r:s", "typed plain"}}));

    // Questions that are no array draw nothing, not even the button.
    for (const char* bad : {R"({"questions":{"id":"q"}})", R"({"questions":"q"})", R"({})"}) {
        SCOPED_TRACE(bad);
        const json::Value none = *json::parse(bad);
        QuestionAnswerState untouched;
        std::optional<json::Value> sent;
        frame([&] { text = logged_form([&] { sent = conversation_questions_view(*frame_, "r", none, untouched); }); });
        EXPECT_EQ(text.find("Send answers"), std::string::npos) << text;
        EXPECT_FALSE(sent);
        EXPECT_TRUE(untouched.empty());
    }
}

TEST_F(QuestionPiecesTest, RetireConfirmationTellsWhatWasClicked) {
    EXPECT_EQ(retire_explanation("Ada"),
              "Ada keeps every file it has already written. Retiring ends its provider session; it does not undo work "
              "it has done.");
    EXPECT_EQ(account_picker_hover("work@example.org"),
              "Login: work@example.org\nSelect an account to switch and resume this conversation. Finish or interrupt "
              "the current turn first.");
    std::optional<bool> last;
    auto draw = [&] {
        if (auto chosen = draw_retire_confirmation(*frame_, "Ada")) last = chosen;
    };
    float row = 0;
    for (float y = 0; y < 300 && row == 0; y += 2) {
        frame(draw, ImVec2(kOrigin + 10, y));
        if (GImGui->HoveredId != 0) row = y + 4;
    }
    ASSERT_GT(row, 0);
    const auto keep = item_after(draw, row, kOrigin + 40);
    ASSERT_TRUE(keep);
    click(draw, *keep);
    EXPECT_EQ(last, std::optional<bool>(false));
    click(draw, ImVec2(kOrigin + 10, row));
    EXPECT_EQ(last, std::optional<bool>(true));
}

// The account list: the entry for no account unless hidden, then each offered
// account with its text as hover text; the open list is at least 260 px wide.
TEST_F(QuestionPiecesTest, AccountChoicesChooseClearAndNameThemselves) {
    const std::vector<OfferedAccount> offered = {{1, "Work"}, {2, "Home \u00B7 API billing"}};
    std::optional<std::uint64_t> chosen = 2;
    bool hide_none = false;
    int changes = 0;
    auto draw = [&] { changes += draw_account_choices(hide_none, "Existing provider login", chosen, offered); };
    auto rows = [&] {
        std::vector<float> found;
        ImGuiID last = 0;
        for (float y = 0; y < 200; y += 2) {
            frame(draw, ImVec2(kOrigin + 10, y));
            const ImGuiID id = GImGui->HoveredId;
            if (id != 0 && id != last) found.push_back(y + 3);
            last = id;
        }
        return found;
    };
    std::vector<float> at = rows();
    ASSERT_EQ(at.size(), 3u);
    frame(draw, ImVec2(kOrigin + 10, at[2]));
    frame(draw, ImVec2(kOrigin + 10, at[2]));
    ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
    ASSERT_NE(tip, nullptr);
    EXPECT_TRUE(tip->Active) << "the entry's text as hover text";
    click(draw, ImVec2(kOrigin + 10, at[2]));
    EXPECT_EQ(changes, 0) << "the chosen account again changes nothing";
    click(draw, ImVec2(kOrigin + 10, at[1]));
    EXPECT_EQ(chosen, std::optional<std::uint64_t>(1));
    click(draw, ImVec2(kOrigin + 10, at[0]));
    EXPECT_EQ(chosen, std::nullopt);
    EXPECT_EQ(changes, 2);

    // Hidden: no entry clears the choice.
    hide_none = true;
    chosen = 1;
    at = rows();
    ASSERT_EQ(at.size(), 2u);
    click(draw, ImVec2(kOrigin + 10, at[1]));
    EXPECT_EQ(chosen, std::optional<std::uint64_t>(2));

    // The picker's list, under a narrow picker.
    auto picker = [&] { draw_account_picker(*frame_, 120.0f, "Work", draw); };
    click(picker, ImVec2(kOrigin + 30, kOrigin + 6));
    frame(picker);
    ImGuiWindow* list = nullptr;
    for (ImGuiWindow* w : GImGui->Windows)
        if ((w->Flags & ImGuiWindowFlags_Popup) && w->Active) list = w;
    ASSERT_NE(list, nullptr);
    EXPECT_GE(list->Size.x, 260.0f);
}

}  // namespace
}  // namespace vantoril::window::view
