// Claude Code's questions: the "AskUserQuestion" input made a question
// request, its title, and the answers sent back inside the tool's input.
#include <gtest/gtest.h>

#include "agents/claude/claude_tools.h"
#include "agents/claude/claude_wire.h"
#include "claude_channel_peer.h"
#include "agents/permission_requests.h"
#include "json/writer.h"
#include "support/json_text.h"

namespace vantoril::agents {
namespace {

using providers::Channel;
using providers::ProviderFrame;

// The CLI asks to run "AskUserQuestion" with this input.
struct ClaudePeer : testing::ClaudeChannelPeer {
    void ask(std::string_view id, std::string_view input) { ask_tool(id, "AskUserQuestion", input); }
};

// Question texts are trimmed and double as ids, and missing fields get defaults. A list that
// cannot be used gives no result at all, and the request is then treated as an ordinary tool
// permission.
TEST(ClaudeQuestions, ConvertedFromTheToolInput) {
    struct Case {
        std::string_view input;
        std::optional<std::string_view> questions;  // compact, or none
    };
    // Faulty options are dropped one by one: the bare "plain" and the entry without a label
    // vanish, while "Blue" gets an empty description. Faulty questions refuse the whole list:
    // none, five, a blank one beside a good one, or no array. A multiSelect of "yes" counts as
    // false, as it is not a boolean.
    const Case cases[] = {
        {R"({"questions":[{"question":"  Which colour? ","header":"Colour","multiSelect":true,
            "options":[{"label":"Red","description":"warm"},{"label":"Blue"},"plain",{"description":"no label"}]}]})",
         R"({"questions":[{"header":"Colour","id":"Which colour?","multiSelect":true,"options":[{"description":"warm","label":"Red"},{"description":"","label":"Blue"}],"question":"Which colour?"}]})"},
        {R"({"questions":[{"question":"Size?","multiSelect":"yes"}]})",
         R"({"questions":[{"header":"","id":"Size?","multiSelect":false,"options":[],"question":"Size?"}]})"},
        {R"({"questions":[{"question":"Plain?","options":["yes","no"]}]})",
         R"({"questions":[{"header":"","id":"Plain?","multiSelect":false,"options":[],"question":"Plain?"}]})"},
        {R"({"questions":[]})", std::nullopt},
        {R"({"questions":[{"question":"a"},{"question":"b"},{"question":"c"},{"question":"d"},{"question":"e"}]})",
         std::nullopt},
        {R"({"questions":[{"question":"a"},{"question":"   "}]})", std::nullopt},
        {R"({"questions":"a"})", std::nullopt},
    };
    for (const auto& with : cases) {
        SCOPED_TRACE(with.input);
        auto converted = convert_claude_questions(vantoril::test::parse_json(with.input));
        // Must stop the test on a mismatch, because the comparison below reads the expected text
        // whenever a conversion succeeded.
        ASSERT_EQ(converted.has_value(), with.questions.has_value());
        if (converted) {
            EXPECT_EQ(json::write_compact(*converted), *with.questions);
        }
    }
    // Ten options, o0 to o9, with a comma before each but the first. The list is cut to 8 instead
    // of being refused.
    std::string ten = R"({"questions":[{"question":"q","options":[)";
    for (int i = 0; i < 10; ++i) ten += std::string(i ? "," : "") + R"({"label":"o)" + std::to_string(i) + R"("})";
    ten += "]}]}";
    auto kept = convert_claude_questions(vantoril::test::parse_json(ten));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->find("questions")->as_array()[0].find("options")->as_array().size(), 8u);
}

TEST(ClaudeQuestions, TitleNamesTheFirstQuestionAndCountsTheRest) {
    auto three = convert_claude_questions(
        vantoril::test::parse_json(R"({"questions":[{"question":"Which\tone?"},{"question":"b"},{"question":"c"}]})"));
    ASSERT_TRUE(three);
    // The parser turns \t into a real tab, which the title drops without putting a space in its
    // place. Three questions give "+2 more".
    EXPECT_EQ(claude_question_title(*three), "Question · Whichone? (+2 more)");
    auto long_one = convert_claude_questions(
        vantoril::test::parse_json(R"({"questions":[{"question":")" + std::string(120, 'x') + R"("}]})"));
    // Of 120 characters 96 are kept, and the ellipsis comes on top of them.
    EXPECT_EQ(claude_question_title(*long_one), "Question · " + std::string(96, 'x') + "…");
}

// Follows one question request from intake through refused answers to the accepted one. The
// answers travel as an allow of the tool, placed inside its own input.
TEST(ClaudeQuestions, AQuestionRequestIsAnsweredWithTheAnswersInTheToolInput) {
    ClaudePeer p;
    p.line(R"({"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"x"}}})");
    // "extra" is no part of a question. It is there to show that the reply returns the tool's
    // whole input and not just the converted questions.
    p.ask("q-1", R"({"questions":[{"question":"Colour?","options":[{"label":"Red"},{"label":"Blue"}]},
                                  {"question":"Sizes?","multiSelect":true,"options":[{"label":"S"},{"label":"M"}]}],
                     "extra":1})");
    ASSERT_EQ(p.c.display.pending_permissions.size(), 1u);
    const PendingPermission& pending = p.c.display.pending_permissions.front();
    EXPECT_EQ(pending.title, "Question · Colour? (+1 more)");
    // There is no allow option: sending the answers is what allows the tool, so declining is the
    // one button left.
    ASSERT_EQ(pending.options.size(), 1u);
    EXPECT_EQ(pending.options[0].option_id, "reject_once");
    EXPECT_EQ(pending.options[0].name, "Don't answer");
    ASSERT_TRUE(pending.tool_input);
    // The transcript learns that these are questions, not a tool to allow.
    bool asked = false;
    // The flag makes the test fail when no such entry exists; the loop alone would then pass
    // without checking anything.
    for (const auto& entry : p.c.display.entries.take())
        if (const auto* request = std::get_if<event::ApprovalRequested>(&entry.event)) {
            EXPECT_EQ(*request, (event::ApprovalRequested{"\"q-1\"", pending.title, true}));
            asked = true;
        }
    EXPECT_TRUE(asked);
    const json::Value id("q-1");
    // Taken before the refused attempts and compared after them, to show that they left the
    // pending request unchanged.
    const std::string before = fingerprint_acp_permission_request(p.c, id);

    struct Refused {
        std::string_view answers;
        std::string_view error;
    };
    // In turn: two answers to a question that takes one, a blank answer among several, and a
    // question left out. One bad answer refuses the whole set, so no partial reply is sent.
    for (const auto& with : {
             Refused{R"({"Colour?":{"answers":["Red","Blue"]},"Sizes?":{"answers":["S"]}})",
                     "Answer every question before sending"},
             Refused{R"({"Colour?":{"answers":["Red"]},"Sizes?":{"answers":["S","  "]}})",
                     "Answer every question before sending"},
             Refused{R"({"Colour?":{"answers":["Red"]}})", "Answer every question before sending"},
         }) {
        EXPECT_EQ(answer_acp_questions(p.c, id, vantoril::test::parse_json(with.answers)).error(), with.error);
    }
    EXPECT_EQ(answer_acp_questions(p.c, json::Value("q-9"), json::Object{}).error(), "Questions are no longer pending");
    EXPECT_TRUE(p.sent().empty());
    EXPECT_EQ(fingerprint_acp_permission_request(p.c, id), before);

    // Answers are matched by question id, and the unknown "other" is ignored. " Blue " passes the
    // blank check and is sent with its spaces. A single choice goes out as a text, a multiple one
    // as a list.
    ASSERT_TRUE(answer_acp_questions(
        p.c, id, vantoril::test::parse_json(R"({"Colour?":{"answers":[" Blue "]},"Sizes?":{"answers":["S","M"]},"other":{}})")));
    // The questions return as the CLI wrote them, without the ids, headers and defaults added for
    // display.
    EXPECT_EQ(p.sent(), std::vector<std::string>{
                            R"({"response":{"request_id":"q-1","response":{"behavior":"allow","updatedInput":{"answers":{"Colour?":" Blue ","Sizes?":["S","M"]},"extra":1,"questions":[{"options":[{"label":"Red"},{"label":"Blue"}],"question":"Colour?"},{"multiSelect":true,"options":[{"label":"S"},{"label":"M"}],"question":"Sizes?"}]}},"subtype":"success"},"type":"control_response"})"});
    EXPECT_TRUE(p.c.display.pending_permissions.empty());
    EXPECT_FALSE(p.c.wire.permission_inputs.contains("q-1"));
    EXPECT_EQ(answer_acp_questions(p.c, id, json::Object{}).error(), "Questions are no longer pending");
}

TEST(ClaudeQuestions, OnlyQuestionRequestsTakeAnswersAndTheAutoDenyAnswersThem) {
    ClaudePeer p;
    p.line(R"({"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"x"}}})");
    // Not a question list: an ordinary tool permission without questions.
    p.ask("q-2", R"({"questions":[]})");
    // An empty question list does not convert, so the request gets the usual allow and deny
    // options and no stored questions.
    ASSERT_EQ(p.c.display.pending_permissions.size(), 1u);
    EXPECT_FALSE(p.c.display.pending_permissions[0].tool_input);
    EXPECT_EQ(p.c.display.pending_permissions[0].options.size(), 2u);
    // The request is pending, so this error differs from the one for an unknown id.
    EXPECT_EQ(answer_acp_questions(p.c, json::Value("q-2"), json::Object{}).error(),
              "This request has no questions to answer");

    // Automatic denial covers questions too, with the same message as a refusal by the user.
    p.c.display.permission_auto_mode = 2;
    p.sent();
    p.ask("q-3", R"({"questions":[{"question":"Go?"}]})");
    EXPECT_EQ(p.sent(), std::vector<std::string>{
                            R"({"response":{"request_id":"q-3","response":{"behavior":"deny","message":"The user declined this tool call in Quarryden"},"subtype":"success"},"type":"control_response"})"});
}

}  // namespace
}  // namespace vantoril::agents
