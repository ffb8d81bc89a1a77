// An agent's questions in the window: the answers object built from the
// form's state, the one answer path from the desk card and the strip, and
// the typed answers of a secret question, which are wiped once the request is
// answered or gone and never reach the rows or the published document.
#include "desks/agent_questions.h"

#include <gtest/gtest.h>

#include "agents/codex/codex_session.h"
#include "conversation/console_remote.h"
#include "conversation/console_row.h"
#include "json/text_reader.h"
#include "json/writer.h"
#include "desks/agent_approvals.h"
#include "desks/agent_sessions.h"
#include "desks/conversation_sessions.h"
#include "support/json_text.h"
#include "desks/agent_adapters.h"

namespace vantoril::window {
namespace {

// build_question_answers works from three things: the request's id, which prefixes the state's
// keys, the questions as the provider sent them, and the form's state. Each case changes only the
// state, so a difference in the result comes from what was clicked or typed.
TEST(QuestionAnswers, BuiltFromTheFormState) {
    // Four shapes of question: one choice, several choices, no options at all, and an id that is a
    // number. The last one appears in no expected object, so a question whose id is not text is
    // left out while the others still get their entries.
    const json::Value params = vantoril::test::parse_json(R"({"questions":[
        {"id":"pick","options":[{"label":"Red"},{"label":"Blue"}]},
        {"id":"many","multiSelect":true,"options":[{"label":"A"},{"label":"B"},{"label":"C"}]},
        {"id":"blank"},
        {"id":7,"question":"not shown"}]})");
    struct Case {
        std::string_view name;
        QuestionAnswerState state;
        std::string_view answers;
    };
    // "r:pick" holds the text of question pick under request r, and "r:many:C" the mark on option
    // C. A question without an answer still gets an entry with one empty string. In the third case
    // C was marked before A and "  also D " was typed: the marks come out as A, C because the
    // options are walked in their own order, then the text follows without its spaces. Text of
    // spaces only, as for blank, counts as no text.
    const Case cases[] = {
        {"nothing answered", {}, R"({"blank":{"answers":[""]},"many":{"answers":[""]},"pick":{"answers":[""]}})"},
        {"an option clicked, then its text edited",
         {{"r:pick", "Red, darker"}},
         R"({"blank":{"answers":[""]},"many":{"answers":[""]},"pick":{"answers":["Red, darker"]}})"},
        {"checked options in option order, then the trimmed text",
         {{"r:many:C", "1"}, {"r:many:A", "1"}, {"r:many", "  also D "}, {"r:blank", "   "}},
         R"({"blank":{"answers":[""]},"many":{"answers":["A","C","also D"]},"pick":{"answers":[""]}})"},
        {"another request's keys count for nothing",
         {{"q:pick", "Blue"}},
         R"({"blank":{"answers":[""]},"many":{"answers":[""]},"pick":{"answers":[""]}})"},
    };
    // Compared as compact text, so the order of the keys and of the answers inside each array
    // counts too.
    for (const auto& with : cases) {
        SCOPED_TRACE(with.name);
        EXPECT_EQ(json::write_compact(build_question_answers("r", params, with.state)), with.answers);
    }
    // Questions that are a number instead of a list give an empty object, not a failure.
    EXPECT_EQ(json::write_compact(build_question_answers("r", vantoril::test::parse_json(R"({"questions":5})"), {})), "{}");
}

TEST(QuestionAnswers, TheFormKeepsOneRequestsAnswersAndWipesThem) {
    QuestionForm form;
    form.state_for("a")["a:q"] = "hunter2";
    // A second call with the same request finds what the first one stored. The reference is not
    // read after the switch to request b, because that switch drops the entry it refers to.
    std::string& kept = form.state_for("a")["a:q"];
    EXPECT_EQ(kept, "hunter2");
    // Another request: the first one's answers are gone.
    EXPECT_TRUE(form.state_for("b").empty());
    EXPECT_EQ(form.request(), "b");

    std::string typed = "a secret answer";
    wipe_text(typed);
    EXPECT_TRUE(typed.empty());
    // Wiping a JSON value leaves null, not an object with emptied strings, so not even the number
    // of answers can be read from it afterwards.
    json::Value answers = vantoril::test::parse_json(R"({"q":{"answers":["s3cret","x"]}})");
    wipe_json_strings(answers);
    EXPECT_TRUE(answers.is_null());
}

// A Codex session whose server is the test, with a running turn "u1" of thread "t1".
struct CodexPeer {
    // The test's end of the outgoing queue: what the session writes to its server is taken from
    // here.
    providers::Channel<json::Value>::Receiver written;
    // The test's end of the incoming queue: a value sent here is what the session reads at its
    // next poll.
    providers::Channel<providers::ProviderFrame>::Sender frames;
    AgentSession session;

    // Plays the server through the opening of a session: the reply to request 1, then the thread,
    // then the turn. Each reply must follow the request it answers, because the turn needs the
    // thread's id and the questions used below name both "t1" and "u1".
    CodexPeer() {
        auto [out_tx, out_rx] = providers::Channel<json::Value>::make(providers::outgoing_queue_places);
        auto [in_tx, in_rx] = providers::Channel<providers::ProviderFrame>::make(256);
        written = std::move(out_rx);
        frames = std::move(in_tx);
        auto opened = agents::open_codex_session(
            providers::ProviderProcess::over_channels(std::move(out_tx), std::move(in_rx)), "/project", {}, {});
        EXPECT_TRUE(opened) << opened.error();
        // The agent sits in workspace 9, so notices asked for workspace 9 include its request and
        // those for workspace 10 do not.
        session.facts.name = "Ada";
        session.facts.agent_id = 5;
        session.facts.generation = 2;
        session.facts.workspace_id = storage::WorkspaceId{9};
        session.state = std::make_unique<AgentSessionState>();
        session.state->client = make_codex_client(std::move(*opened));
        feed(R"({"id":1,"result":{"userAgent":"x"}})");
        EXPECT_TRUE(agents::start_codex_thread(codex(), "", false));
        // The counter has already moved past the request just made, so the reply to that request
        // carries next_request_id - 1. The turn's reply below is built the same way.
        feed(R"({"id":)" + std::to_string(codex().next_request_id - 1) + R"(,"result":{"thread":{"id":"t1"}}})");
        EXPECT_TRUE(agents::start_codex_turn(codex(), "hello", 0, std::nullopt));
        feed(R"({"id":)" + std::to_string(codex().next_request_id - 1) + R"(,"result":{"turn":{"id":"u1"}}})");
        // Takes the set-up requests out of the queue, so that a later sent() returns only what the
        // test itself caused.
        sent();
    }
    // Needs the client to be in place: the constructor may call this only after it has stored one
    // in the state.
    agents::CodexSession& codex() { return *codex_of(*session.state); }
    // Sends one frame and polls at once, so its effect is there when the call returns. The
    // assertion leaves only this helper, not the test that called it.
    void feed(std::string_view text) {
        ASSERT_TRUE(frames.try_send(vantoril::test::parse_json(text)));
        agents::poll_codex_session(codex());
    }
    // Empties the queue as it reads: a second call returns nothing unless the session has written
    // again.
    std::vector<std::string> sent() {
        std::vector<std::string> out;
        while (auto v = written.try_receive()) out.push_back(json::write_compact(*v));
        return out;
    }
    std::span<AgentSession> agents() { return {&session, 1}; }
};

// The request's id is a string here, and the answer has to return it as one. The question is
// secret and its option list is empty, so it can only be answered by typing.
constexpr std::string_view kSecretQuestion =
    R"({"id":"r-7","method":"item/tool/requestUserInput","params":{"threadId":"t1","turnId":"u1","itemId":"i1",)"
    R"("questions":[{"id":"token","header":"Login","question":"Your token?","isSecret":true,"options":[]}]}})";

TEST(AgentQuestions, ASecretAnswerReachesTheProviderOnlyAndIsWiped) {
    CodexPeer peer;
    peer.feed(kSecretQuestion);
    auto cards = pending_approval_cards(peer.session);
    ASSERT_EQ(cards.size(), 1u);
    const ApprovalCard& card = cards.front();
    EXPECT_EQ(card.kind, NoticeKind::Question);
    EXPECT_EQ(card.kind_line, "Answer the agent");
    EXPECT_TRUE(card.buttons.empty());
    ASSERT_TRUE(card.questions);
    EXPECT_TRUE(has_secret_question(*card.questions));

    // The strip cannot take a typed answer: it sends the person to the desk.
    auto notices = approval_notices(peer.agents(), storage::WorkspaceId{9});
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].owner, 9u);
    EXPECT_TRUE(approval_notices(peer.agents(), storage::WorkspaceId{10}).empty()) << "another workspace's strip";
    EXPECT_EQ(notices[0].detail, "Open the conversation to answer");
    EXPECT_TRUE(std::get<RequestNoticeSource>(notices[0].source).options.empty());

    const std::string secret = "tok-5ecret-value";
    QuestionForm& form = peer.session.state->question_form;
    // The form is found by the card's key and the entry in it by request and question. The answers
    // built further down are read from these same two keys, so a mismatch in either would lose the
    // typed text.
    form.state_for(approval_card_key(card))[question_key(card.request_id, "token")] = secret;

    // Refused answers keep the request and the typed text.
    ApprovalAnswer empty = answers_from_card(card, vantoril::test::parse_json(R"({"token":{"answers":[" "]}})"));
    // An answer of one space counts as unanswered. The refusal writes nothing to the provider,
    // which is why the same card can still be answered below.
    EXPECT_EQ(answer_agent_request(peer.agents(), empty).error(), "Answer every question before sending");
    EXPECT_EQ(form.request(), approval_card_key(card));
    EXPECT_TRUE(peer.sent().empty());

    json::Value answers =
        build_question_answers(card.request_id, *card.questions, form.state_for(approval_card_key(card)));
    // Only the fingerprint differs from the answer that is accepted below: agent, request id and
    // text are the same. That difference alone makes it stale, so a matching id is not enough to
    // answer a request.
    ApprovalAnswer stale = answers_from_card(card, answers);
    stale.fingerprint = std::string(64, '0');
    const Result<void> gone = answer_agent_request(peer.agents(), stale);
    EXPECT_EQ(gone.error(), kStaleApproval);
    EXPECT_EQ(gone.code(), FailureCode::not_found);

    EXPECT_TRUE(answer_agent_request(peer.agents(), answers_from_card(card, answers)).ok());
    // One frame in all: the two refused answers before it wrote nothing. The secret goes out as
    // typed, under the id "r-7".
    EXPECT_EQ(peer.sent(), std::vector<std::string>{R"({"id":"r-7","result":{"answers":{"token":{"answers":[")" +
                                                    secret + R"("]}}}})"});
    // The successful answer empties the form itself; forget_gone_question_forms is not called in
    // this test.
    EXPECT_TRUE(form.empty());
    EXPECT_TRUE(pending_approval_cards(peer.session).empty());

    // The rows and the document viewers learn of the request, never of the answer.
    peer.feed(R"({"method":"serverRequest/resolved","params":{"threadId":"t1","requestId":"r-7"}})");
    peer.feed(R"({"method":"turn/completed","params":{"threadId":"t1","turn":{"id":"u1","status":"completed"}}})");
    upkeep_agent_conversation(peer.session);
    const auto& console = peer.session.state->console;
    // Without any rows the loop below would check nothing and still pass.
    EXPECT_FALSE(console.rows.empty());
    for (const auto& row : console.rows) {
        EXPECT_EQ(row.output.find(secret), std::string::npos) << row.output;
        EXPECT_EQ(row.name.find(secret), std::string::npos);
    }
    // The whole document is searched as text, so a leak in any part of it would show. The secret
    // has only letters, digits and hyphens, so writing it as JSON would not change its spelling
    // and hide it.
    auto document = conversation::write_console_document_text(conversation::project_console_for_remote(console));
    ASSERT_TRUE(document) << document.error();
    EXPECT_EQ(document->find(secret), std::string::npos);
    EXPECT_EQ(peer.codex().last_error.find(secret), std::string::npos);
}

TEST(AgentQuestions, TypedAnswersAreWipedWhenTheRequestGoes) {
    struct Case {
        std::string_view name;
        std::string_view frame;  // what takes the request away
    };
    // Both frames remove the request without an answer from this window: one names the request,
    // the other only ends the turn it belongs to.
    for (const Case& with : {
             Case{"withdrawn", R"({"method":"serverRequest/resolved","params":{"threadId":"t1","requestId":"r-7"}})"},
             Case{"its turn ended", R"({"method":"turn/completed","params":{"threadId":"t1","turn":{"id":"u1","status":"interrupted"}}})"},
         }) {
        SCOPED_TRACE(with.name);
        CodexPeer peer;
        peer.feed(kSecretQuestion);
        auto cards = pending_approval_cards(peer.session);
        ASSERT_EQ(cards.size(), 1u);
        QuestionForm& form = peer.session.state->question_form;
        // The form is forgotten as a whole through the card's key, so the name of the entry inside
        // it plays no part here.
        form.state_for(approval_card_key(cards.front()))["r:token"] = "half typed";
        // The first pass runs while the request still waits and has to keep the half-typed text.
        // Without this step a pass that wiped every form would go unnoticed.
        forget_gone_question_forms(peer.agents());
        EXPECT_FALSE(form.empty());  // still pending: kept
        peer.feed(with.frame);
        EXPECT_TRUE(pending_approval_cards(peer.session).empty());
        forget_gone_question_forms(peer.agents());
        EXPECT_TRUE(form.empty());
    }
}

TEST(AgentQuestions, AOneChoiceQuestionIsAnsweredFromTheStrip) {
    CodexPeer peer;
    peer.feed(R"({"id":8,"method":"item/tool/requestUserInput","params":{"threadId":"t1","turnId":"u1",)"
              R"("questions":[{"id":"colour","question":"Which?","options":[{"label":"Red"},{"label":"Blue"},{"label":"Red"}]}]}})");
    // A question that is not secret and has options can be answered from the strip, so this notice
    // carries them, unlike the one of the secret question.
    auto notices = approval_notices(peer.agents(), storage::WorkspaceId{9});
    ASSERT_EQ(notices.size(), 1u);
    const auto& source = std::get<RequestNoticeSource>(notices[0].source);
    EXPECT_EQ(source.question_id, "colour");
    // Red is listed twice by the provider but offered once: three options become two, with Blue at
    // position 1.
    ASSERT_EQ(source.options.size(), 2u);
    EXPECT_EQ(source.options[1].name, "Blue");
    auto answer = answer_from_notice(notices[0], "Blue");
    ASSERT_TRUE(answer && answer->answers);
    EXPECT_TRUE(answer_agent_request(peer.agents(), *answer).ok());
    // The id was the number 8 and goes back as a number, not as the text "8".
    EXPECT_EQ(peer.sent(), std::vector<std::string>{R"({"id":8,"result":{"answers":{"colour":{"answers":["Blue"]}}}})"});
    // The same notice again: the request is gone.
    EXPECT_EQ(answer_agent_request(peer.agents(), *answer).error(), kStaleApproval);
}

}  // namespace
}  // namespace vantoril::window
