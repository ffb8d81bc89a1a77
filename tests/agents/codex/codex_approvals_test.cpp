// Answers to the Codex app server's approvals and questions: which choices a
// request takes, the decision each sends, the resolution it queues, the
// fingerprint a view compares, the check of question answers, and the
// receipts of dynamic tool replies.
#include "agents/codex/codex_approvals.h"

#include <gtest/gtest.h>

#include "agents/permission_requests.h"
#include "base/sha256.h"
#include "codex_fake_session.h"
#include "json/writer.h"

namespace vantoril::agents {
namespace {

using Pick = CodexApprovalChoice;
// Three of the four method names these tests send. The choices table spells the fourth,
// "item/permissions/requestApproval", in place to show that a method outside this set takes no
// choices.
constexpr std::string_view kCommandApproval = "item/commandExecution/requestApproval";
constexpr std::string_view kFileChangeApproval = "item/fileChange/requestApproval";
constexpr std::string_view kUserInputRequest = "item/tool/requestUserInput";

// Builds a request from its method and JSON params alone, without a session. The id is the number
// 1 each time, so the tests that use this helper depend on method and params, not on which request
// it is.
CodexServerRequest approval_request(std::string_view method, std::string_view params) {
    return CodexServerRequest{std::string(method), json::Value(1u), test::parse_json(params)};
}

// The rule choice needs a command request, a non-empty rule made of strings, and a network context
// that is absent or null. When one of these fails, the other four choices remain. A list in
// availableDecisions narrows the choices, and a rule listed there counts if it equals the proposed
// one: ["git"] against ["git"] gives the choice, ["rm"] against ["git"] gives none. A null list
// counts as absent, but a value such as "accept" that is not a list leaves no choice at all.
TEST(CodexApprovals, TheChoicesARequestTakes) {
    struct Case {
        std::string_view name;
        std::string_view method;
        std::string_view params;
        // Compared as a vector, so order matters as well as content. An empty vector means the
        // request cannot be answered by an approval choice.
        std::vector<Pick> choices;
    } cases[] = {
        {"command, two decisions available", kCommandApproval, R"({"availableDecisions":["accept","decline"]})",
         {Pick::Accept, Pick::Decline}},
        {"command with a rule", kCommandApproval, R"({"proposedExecpolicyAmendment":["git","push"]})",
         {Pick::Accept, Pick::AcceptForSession, Pick::AcceptWithExecpolicyAmendment, Pick::Decline, Pick::Cancel}},
        {"command with a null network context", kCommandApproval,
         R"({"networkApprovalContext":null,"proposedExecpolicyAmendment":["git"]})",
         {Pick::Accept, Pick::AcceptForSession, Pick::AcceptWithExecpolicyAmendment, Pick::Decline, Pick::Cancel}},
        {"command with a network context", kCommandApproval,
         R"({"networkApprovalContext":{"host":"example.org"},"proposedExecpolicyAmendment":["curl"]})",
         {Pick::Accept, Pick::AcceptForSession, Pick::Decline, Pick::Cancel}},
        {"a rule holding a number", kCommandApproval, R"({"proposedExecpolicyAmendment":["git",1]})",
         {Pick::Accept, Pick::AcceptForSession, Pick::Decline, Pick::Cancel}},
        {"an empty rule", kCommandApproval, R"({"proposedExecpolicyAmendment":[]})",
         {Pick::Accept, Pick::AcceptForSession, Pick::Decline, Pick::Cancel}},
        {"file change", kFileChangeApproval, R"({})", {Pick::Accept, Pick::AcceptForSession, Pick::Decline, Pick::Cancel}},
        {"file change with a rule", kFileChangeApproval, R"({"proposedExecpolicyAmendment":["git"]})",
         {Pick::Accept, Pick::AcceptForSession, Pick::Decline, Pick::Cancel}},
        {"null decisions list", kFileChangeApproval, R"({"availableDecisions":null})",
         {Pick::Accept, Pick::AcceptForSession, Pick::Decline, Pick::Cancel}},
        {"decisions not a list", kCommandApproval, R"({"availableDecisions":"accept"})", {}},
        {"the rule among the decisions", kCommandApproval,
         R"({"proposedExecpolicyAmendment":["git"],"availableDecisions":)"
         R"([{"acceptWithExecpolicyAmendment":{"execpolicy_amendment":["git"]}},"cancel"]})",
         {Pick::AcceptWithExecpolicyAmendment, Pick::Cancel}},
        {"another rule among the decisions", kCommandApproval,
         R"({"proposedExecpolicyAmendment":["git"],"availableDecisions":)"
         R"([{"acceptWithExecpolicyAmendment":{"execpolicy_amendment":["rm"]}}]})",
         {}},
        {"questions", kUserInputRequest, R"({"questions":[]})", {}},
        {"another method", "item/permissions/requestApproval", R"({})", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(list_codex_approval_choices(approval_request(c.method, c.params)), c.choices);
    }
}

TEST(CodexApprovals, TheDecisionOfEachChoiceAndTheRuleTheViewsShow) {
    // A rule of two words shows that the whole list travels back in the decision, not just its
    // first word.
    const CodexServerRequest command = approval_request(kCommandApproval, R"({"proposedExecpolicyAmendment":["git","push"]})");
    // Four decisions are plain JSON strings. The rule's decision is an object that repeats the
    // proposed words, so it cannot be built from the choice alone and needs the request too.
    const std::pair<Pick, std::string_view> decisions[] = {
        {Pick::Accept, R"("accept")"},
        {Pick::AcceptForSession, R"("acceptForSession")"},
        {Pick::AcceptWithExecpolicyAmendment, R"({"acceptWithExecpolicyAmendment":{"execpolicy_amendment":["git","push"]}})"},
        {Pick::Decline, R"("decline")"},
        {Pick::Cancel, R"("cancel")"},
    };
    for (const auto& [choice, sent] : decisions) {
        auto decision = codex_approval_decision(command, choice);
        // Stops here when no decision comes back, because the next line dereferences it. The
        // printed number tells which choice failed.
        ASSERT_TRUE(decision) << static_cast<int>(choice);
        EXPECT_EQ(json::write_compact(*decision), sent);
    }
    EXPECT_EQ(proposed_execpolicy_amendment(command), (std::vector<std::string>{"git", "push"}));
    // A file change yields no rule even when its params hold a well-formed one.
    EXPECT_FALSE(proposed_execpolicy_amendment(approval_request(kFileChangeApproval, R"({"proposedExecpolicyAmendment":["git"]})")));
    // An empty object still counts as a network context and hides the rule. Only a null or absent
    // context lets it through, as the choices table shows.
    EXPECT_FALSE(proposed_execpolicy_amendment(
        approval_request(kCommandApproval, R"({"networkApprovalContext":{},"proposedExecpolicyAmendment":["git"]})")));

    // The texts the approval views show, in the order of the choices.
    const std::pair<std::string_view, std::string_view> texts[] = {
        {"Approve once", "Approve only this request."},
        {"Approve for session", "Remember this approval for matching requests in this Codex session."},
        {"Always approve matching commands", "Save the displayed command prefix rule for future matching commands."},
        {"Decline", "Deny this request and let the agent continue."},
        {"Cancel turn", "Deny this request and interrupt the turn."},
    };
    // The casts rely on the numeric order of the choices: 0 is Accept, 1 AcceptForSession, 2
    // AcceptWithExecpolicyAmendment, 3 Decline and 4 Cancel. A choice inserted or moved shifts the
    // texts and the limit of 2 below, so the table, the loop bound and that limit must change
    // together.
    for (int i = 0; i < 5; ++i) {
        const auto text = codex_approval_choice_text(static_cast<Pick>(i));
        EXPECT_EQ(text.label, texts[i].first);
        EXPECT_EQ(text.explanation, texts[i].second);
        EXPECT_EQ(codex_choice_approves(static_cast<Pick>(i)), i <= 2);
    }
}

// A threaded session with the running turn "u1".
struct AskingTurn : test::FakeCodex {
    // Starts a turn, plays the server's reply to it, then drops what was written and recorded on
    // the way, so that a test sees only the effects of its own calls.
    AskingTurn() {
        make_threaded();
        // EXPECT rather than ASSERT, since ASSERT returns from the function and cannot be used in
        // a constructor.
        EXPECT_TRUE(start_codex_turn(s(), "hello", 0, std::nullopt));
        // Must be read after the turn has started: the start took the last id handed out, which is
        // one below the next. If next_request_id is now 4, the reply has to carry id 3.
        const std::uint64_t id = s().next_request_id - 1;
        feed_and_poll(R"({"id":)" + std::to_string(id) + R"(,"result":{"turn":{"id":"u1"}}})");
        take_written();
        take_codex_transcript_entries(s());
    }
    // A server request of the running turn; `params` are the members after the turn's.
    void ask(std::string_view id, std::string_view method, std::string_view params = "") {
        // The id goes in as raw JSON, so the caller picks its type: 7 becomes a number, while "a1"
        // with its quotes becomes a string. Extra members come without braces and get a comma only
        // when there are some; ask("4", kCommandApproval) sends just the thread and turn ids as
        // params.
        feed_and_poll(R"({"id":)" + std::string(id) + R"(,"method":")" + std::string(method) +
                      R"(","params":{"threadId":"t1","turnId":"u1")" + (params.empty() ? "" : ",") +
                      std::string(params) + "}}");
        // Drops entries the arriving request may have queued, so that later checks count only
        // those of the answer.
        take_codex_transcript_entries(s());
    }
    // Takes the messages out as it reads them: a second call returns only what was written since
    // the first.
    std::vector<std::string> written_text() {
        std::vector<std::string> out;
        for (auto& v : take_written()) out.push_back(json::write_compact(v));
        return out;
    }
};

TEST(CodexApprovals, AnAnswerSendsItsDecisionAndQueuesTheResolution) {
    struct Case {
        // JSON source text rather than a plain value, so that string and number ids go through the
        // same table. The reply must return the id in the type it came in.
        std::string_view id;
        std::string_view method;
        Pick choice;
        std::string_view reply;
        // False for both Decline and Cancel: the resolution tells approval from refusal, while the
        // decision sent keeps the two apart.
        bool allowed;
    } cases[] = {
        {R"("a1")", kCommandApproval, Pick::Cancel, R"({"id":"a1","result":{"decision":"cancel"}})", false},
        {"7", kFileChangeApproval, Pick::AcceptForSession, R"({"id":7,"result":{"decision":"acceptForSession"}})", true},
        {"8", kCommandApproval, Pick::AcceptWithExecpolicyAmendment,
         R"({"id":8,"result":{"decision":{"acceptWithExecpolicyAmendment":{"execpolicy_amendment":["ls"]}}}})", true},
        {"9", kCommandApproval, Pick::Decline, R"({"id":9,"result":{"decision":"decline"}})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        AskingTurn t;
        // Each case carries the rule, though only the third picks it, so the other choices are
        // also shown to send a plain decision when a rule is on offer.
        t.ask(c.id, c.method, R"("proposedExecpolicyAmendment":["ls"])");
        // A second pending request, there to prove that an answer removes the one it names and not
        // the whole queue.
        t.ask("99", kFileChangeApproval);
        ASSERT_EQ(t.s().pending_server_requests.size(), 2u);
        const std::uint64_t seq = t.s().current_turn->seq;
        const json::Value id = test::parse_json(c.id);
        ASSERT_TRUE(answer_codex_approval_request(t.s(), id, c.choice));
        EXPECT_EQ(t.written_text(), std::vector<std::string>{std::string(c.reply)});
        auto entries = take_codex_transcript_entries(t.s());
        ASSERT_EQ(entries.size(), 1u);
        // The resolution holds the id as JSON text, so the string id keeps its quotes ("a1" is
        // four characters) and cannot be confused with a number.
        EXPECT_EQ(std::get<event::ApprovalResolved>(entries[0].event),
                  (event::ApprovalResolved{c.allowed, std::string(c.id)}));
        // The entry is tied to the running turn by the session's own sequence number; the
        // provider's turn id stays unset.
        EXPECT_EQ(entries[0].turn, seq);
        EXPECT_EQ(entries[0].session_id, "t1");
        EXPECT_FALSE(entries[0].timestamp_ms);
        EXPECT_FALSE(entries[0].command);
        EXPECT_FALSE(entries[0].provider_turn_id);
        // Only the answered request leaves the queue.
        ASSERT_EQ(t.s().pending_server_requests.size(), 1u);
        EXPECT_EQ(t.s().pending_server_requests.front().id, json::Value(99u));
    }
}

TEST(CodexApprovals, AnAnswerThatCannotBeGivenSendsNothing) {
    AskingTurn t;
    // Leaves out acceptForSession, which the third case then asks for.
    t.ask("1", kCommandApproval, R"("availableDecisions":["accept","decline"])");
    t.ask("2", kUserInputRequest, R"("questions":[{"id":"q","multiSelect":false}])");
    // Ids match by JSON type as well as by text: the string "1" does not find the request whose id
    // is the number 1. A question request is found, but it lists no choices, so it fails with the
    // other message.
    struct Case {
        std::string_view name;
        json::Value id;
        Pick choice;
        std::string_view failure;
    } cases[] = {
        {"no such request", json::Value(5u), Pick::Accept, "Approval is no longer pending"},
        {"the id as a string", json::Value("1"), Pick::Accept, "Approval is no longer pending"},
        {"a choice the request does not list", json::Value(1u), Pick::AcceptForSession,
         "This approval choice is not supported by the pending request"},
        {"a question request", json::Value(2u), Pick::Accept,
         "This approval choice is not supported by the pending request"},
    };
    // The cases share one session, so each refusal must leave both requests pending for the next
    // case. A refusal that dropped one would show in the count of 2.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto answered = answer_codex_approval_request(t.s(), c.id, c.choice);
        ASSERT_FALSE(answered);
        EXPECT_EQ(answered.error(), c.failure);
        EXPECT_TRUE(t.written_text().empty());
        EXPECT_TRUE(take_codex_transcript_entries(t.s()).empty());
        EXPECT_EQ(t.s().pending_server_requests.size(), 2u);
    }
    // Yes and no are "Approve once" and "Decline".
    ASSERT_TRUE(answer_codex_approval_yes_no(t.s(), json::Value(1u), false));
    // Request 1 can still be answered after the refusals above, and "decline" is among the
    // decisions it lists.
    EXPECT_EQ(t.written_text(), std::vector<std::string>{R"({"id":1,"result":{"decision":"decline"}})"});
    EXPECT_EQ(t.s().pending_server_requests.size(), 1u);
}

TEST(CodexApprovals, TheFingerprintNamesTheSessionTurnAndRequest) {
    AskingTurn t;
    t.ask(R"("a1")", kCommandApproval, R"("command":"ls")");
    const std::uint64_t seq = t.s().current_turn->seq;
    const std::string pending = fingerprint_codex_approval_request(t.s(), json::Value("a1"));
    // A SHA-256 digest is 32 bytes, which gives 64 hex digits.
    ASSERT_EQ(pending.size(), 64u);
    EXPECT_EQ(pending.find_first_not_of("0123456789abcdef"), std::string::npos);
    // The hashed text is a compact JSON array of thread id, turn sequence number, request id, and
    // the pair of method and params. Keys are sorted: the request arrived with threadId, turnId,
    // command, but is hashed with command first. Any change to this layout changes each
    // fingerprint.
    EXPECT_EQ(pending, base::sha256_hex(R"(["t1",)" + std::to_string(seq) +
                                        R"(,"a1",["item/commandExecution/requestApproval",)"
                                        R"({"command":"ls","threadId":"t1","turnId":"u1"}]])"));
    EXPECT_EQ(fingerprint_codex_approval_request(t.s(), json::Value("a1")), pending) << "stable while pending";
    ASSERT_TRUE(answer_codex_approval_request(t.s(), json::Value("a1"), Pick::Accept));
    // A request that is gone still gets a fingerprint, with null in place of method and params. A
    // view that compares it with the one it holds therefore sees a difference once the request is
    // answered.
    const std::string answered = fingerprint_codex_approval_request(t.s(), json::Value("a1"));
    EXPECT_NE(answered, pending);
    EXPECT_EQ(answered, base::sha256_hex(R"(["t1",)" + std::to_string(seq) + R"(,"a1",null])"));
}

// Each question needs a string id and a non-empty list of answers that are strings and not blank,
// with more than one allowed only when multiSelect is the boolean true. "yes" or a missing
// multiSelect counts as single choice. Answers are looked up from the questions, so an extra key
// such as "other" passes even with an empty list.
TEST(CodexApprovals, QuestionAnswersAreChecked) {
    constexpr std::string_view incomplete = "Answer every question before sending";
    const std::string_view single = R"({"questions":[{"id":"q","multiSelect":false}]})";
    const std::string_view multi = R"({"questions":[{"id":"q","multiSelect":true}]})";
    struct Case {
        std::string_view name;
        std::string_view params;
        std::string_view answers;
        std::string_view failure;  // empty: accepted
    } cases[] = {
        {"one answer", single, R"({"q":{"answers":["Red"]}})", ""},
        {"two answers to a single choice", single, R"({"q":{"answers":["Red","Blue"]}})", incomplete},
        {"two answers to a multiple choice", multi, R"({"q":{"answers":["Red","Blue"]}})", ""},
        {"an answer of spaces", single, R"({"q":{"answers":["   "]}})", incomplete},
        {"an empty list", multi, R"({"q":{"answers":[]}})", incomplete},
        {"an answer that is no text", multi, R"({"q":{"answers":["Red",3]}})", incomplete},
        {"no answer", single, R"({})", incomplete},
        {"answers that are no list", single, R"({"q":{"answers":"Red"}})", incomplete},
        {"a multiSelect that is no boolean", R"({"questions":[{"id":"q","multiSelect":"yes"}]})",
         R"({"q":{"answers":["Red","Blue"]}})", incomplete},
        {"a question without multiSelect", R"({"questions":[{"id":"q"}]})", R"({"q":{"answers":["Red"]}})", ""},
        {"a question whose id is no text", R"({"questions":[{"id":1}]})", R"({"1":{"answers":["Red"]}})", incomplete},
        {"an answer naming no question", single, R"({"q":{"answers":["Red"]},"other":{"answers":[]}})", ""},
        {"no questions", R"({})", R"({})", "Invalid questions"},
        {"questions that are no list", R"({"questions":{}})", R"({})", "Invalid questions"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto checked = validate_question_answers(test::parse_json(c.params), test::parse_json(c.answers));
        if (c.failure.empty()) {
            // The error is read only when the check fails, because the streamed part of a passing
            // EXPECT is not evaluated.
            EXPECT_TRUE(checked) << checked.error();
        } else {
            ASSERT_FALSE(checked);
            EXPECT_EQ(checked.error(), c.failure);
        }
    }
}

TEST(CodexApprovals, AnsweredQuestionsAreSentAsGivenAndLeaveTheQueue) {
    AskingTurn t;
    t.ask("3", kUserInputRequest, R"("questions":[{"id":"q","multiSelect":false}])");
    // An approval request next to the questions: it serves as a wrong target first, and later as
    // the request that must stay.
    t.ask("4", kCommandApproval);
    const json::Value id(3u);
    // Refusals leave the request pending and send nothing.
    auto approval = answer_codex_user_input_request(t.s(), json::Value(4u), json::Object{});
    ASSERT_FALSE(approval);
    // Request 4 is pending, but it is not a question request, so it gets the same message as one
    // that is gone.
    EXPECT_EQ(approval.error(), "Questions are no longer pending");
    // A blank answer is refused here with the same text as in the check of answers above.
    auto incomplete = answer_codex_user_input_request(t.s(), id, test::parse_json(R"({"q":{"answers":[" "]}})"));
    ASSERT_FALSE(incomplete);
    EXPECT_EQ(incomplete.error(), "Answer every question before sending");
    EXPECT_TRUE(t.written_text().empty());
    EXPECT_EQ(t.s().pending_server_requests.size(), 2u);

    // The key "note" names no question. It is accepted and sent on unchanged, so the caller's
    // answers are not filtered down to the questions asked.
    const json::Value answers = test::parse_json(R"({"q":{"answers":["Red"]},"note":{"answers":["kept"]}})");
    ASSERT_TRUE(answer_codex_user_input_request(t.s(), id, answers));
    EXPECT_EQ(t.written_text(), std::vector<std::string>{
                                    R"({"id":3,"result":{"answers":{"note":{"answers":["kept"]},"q":{"answers":["Red"]}}}})"});
    ASSERT_EQ(t.s().pending_server_requests.size(), 1u);
    EXPECT_EQ(t.s().pending_server_requests.front().method, kCommandApproval);
    // The first answer took the request out of the queue, so a repeat is refused instead of
    // sending a second reply for the same id.
    auto again = answer_codex_user_input_request(t.s(), id, answers);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "Questions are no longer pending");
}

TEST(CodexApprovals, ATextReplyKeepsItsReceiptEvenWhenItCannotBeSent) {
    AskingTurn t;
    // Two ids with different roles: "r1" is the request id the reply goes to, while "c1" is the
    // call id under which the receipt is kept.
    const CodexToolCall call{"c1", "quarryden_inspect", json::Value("r1"), test::parse_json(R"({"a":1})")};
    // The flag marks an error, so false here becomes "success":true in the reply, and true further
    // down becomes false in the receipt.
    ASSERT_TRUE(reply_codex_dynamic_tool_text(t.s(), call, false, "first"));
    EXPECT_EQ(t.written_text(), std::vector<std::string>{
                                    R"({"id":"r1","result":{"contentItems":[{"text":"first","type":"inputText"}],"success":true}})"});
    // A second reply for the same call replaces the receipt, sent or not.
    const std::string too_long(1048576, 'x');
    auto sent = reply_codex_dynamic_tool_text(t.s(), call, true, too_long);
    ASSERT_FALSE(sent);
    EXPECT_TRUE(t.written_text().empty());
    // Looked up by call id; at() throws when there is no receipt, which fails the test.
    const CodexToolReceipt& receipt = t.s().tool_receipts.at("c1");
    EXPECT_EQ(receipt.tool, "quarryden_inspect");
    EXPECT_EQ(receipt.arguments, call.arguments);
    // The first reply had success true, so false here proves that the receipt was replaced
    // although nothing was written.
    EXPECT_EQ(receipt.result.find("success")->as_bool(), false);
    // The receipt keeps the full text, not a shortened one, even though its size kept it from
    // being sent.
    EXPECT_EQ(receipt.result.find("contentItems")->as_array()[0].find("text")->as_string(), too_long);
}

}  // namespace
}  // namespace vantoril::agents
