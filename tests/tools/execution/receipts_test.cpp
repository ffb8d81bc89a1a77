/*
 * Checks how the outcome of a tool call is recorded, replayed on a resend, turned into a reply and
 * read back in pages. Most tests build a ManagerSnapshot by hand with namespace "ns" for actor 7
 * and session "s", put receipts in it through record_tool_receipt, and compare what
 * replay_tool_receipt, commit_tool_receipt or read_tool_result makes of that state. The canonical
 * request text ties the steps together: it is stored with the receipt, and a resend under the same
 * call ID has to agree with it. Replay decides whether a call may run at all, commit builds the
 * answer after it ran, and paging serves the stored body later.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/digests.h"
#include "json/text_reader.h"
#include "json/writer.h"
#include "manager/manager_receipts.h"
#include "support/json_text.h"
#include "tools/execution/receipt_paging.h"
#include "tools/execution/tool_receipts.h"

namespace vantoril::tools {
namespace {

using manager::ManagerSnapshot;
using manager::ReceiptClass;

// The default call ID "c1" is the one most tests record their receipts under, so a call built here
// meets the stored receipt unless a test names another ID.
ToolCall call_of(std::string tool, std::string_view arguments, std::string call_id = "c1") {
    return ToolCall{std::move(call_id), std::move(tool), json::Value(), vantoril::test::parse_json(arguments)};
}

// Actor 7 with namespace "ns" opened for session "s".
ManagerSnapshot state_with_namespace() {
    ManagerSnapshot s;
    // The entry stores the digest of the session, not its name. The commit tests pass the plain
    // "s" and still get receipt IDs that name "ns", so a change to the digest here breaks that
    // lookup.
    s.receipt_namespaces.push_back({"ns", 7, false, base::fnv1a_hex_digest("s")});
    return s;
}

// Whatever is not recognised counts as mutating: a missing operation, one that is a number, "LIST"
// in capitals, or a tool name with a capital Q. A new read-only operation therefore has to be
// listed explicitly, and it needs a row here.
TEST(ToolCallClasses, ReadOnlyCallsAreExactlyTheListedOnes) {
    struct Case {
        const char* tool;
        const char* arguments;
        bool mutating;
    } cases[] = {
        {"quarryden_result", R"({"call_id":"x"})", false},
        {"quarryden_inspect", "{}", false},
        {"quarryden_report", R"({"operation":"read_feedback"})", false},
        {"quarryden_report", R"({"operation":"submit"})", true},
        {"quarryden_report", "{}", true},
        {"quarryden_report", R"({"operation":5})", true},
        {"quarryden_plan", R"({"operation":"list"})", false},
        {"quarryden_plan", R"({"operation":"read"})", false},
        {"quarryden_plan", R"({"operation":"status"})", false},
        {"quarryden_plan", R"({"operation":"links"})", false},
        {"quarryden_plan", R"({"operation":"write"})", true},
        {"quarryden_plan", R"({"operation":"LIST"})", true},
        {"quarryden_plugin", R"({"operation":"list"})", false},
        {"quarryden_plugin", R"({"operation":"page_text","name":"p"})", false},
        {"quarryden_plugin", R"({"operation":"register","name":"p"})", true},
        {"quarryden_plugin", R"({"operation":"call","name":"p"})", true},
        {"quarryden_task", "{}", true},
        {"Quarryden_result", "{}", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_mutating_tool_call(call_of(c.tool, c.arguments)), c.mutating) << c.tool << " " << c.arguments;
}

TEST(ToolCallCanonicalRequest, KeyOrderAndSpacingDoNotMatter) {
    const ToolCall a = call_of("quarryden_task", R"({"b": 1, "a": {"y": "\u00e9\n", "x": [1, 2]}})");
    const ToolCall b = call_of("quarryden_task", R"({"a":{"x":[1,2],"y":"é\n"},"b":1})");
    EXPECT_EQ(canonical_request_text(a), R"(["quarryden_task",{"a":{"x":[1,2],"y":"é\n"},"b":1}])");
    EXPECT_EQ(tool_call_digest(a), tool_call_digest(b));
    // Here "y" has lost its trailing newline and nothing else. The digest must change, because
    // normalising may touch the notation but not the content of a string.
    EXPECT_NE(tool_call_digest(a), tool_call_digest(call_of("quarryden_task", R"({"a":{"x":[1,2],"y":"é"},"b":1})")));
}

// The stored class picks the kind of answer and the stored body supplies its text. A failed or
// uncertain body is expected to be a JSON string; for 5 or {} a fixed text takes its place.
// Without a body the answer is an object naming the class and the receipt, and for failed and
// uncertain calls that object travels as the failure text.
TEST(ToolReceiptReplay, AnswersByTheStoredRecord) {
    const ToolCall call = call_of("quarryden_task", R"({"command":1})");
    const std::string canonical = canonical_request_text(call);
    struct Case {
        const char* name;
        ReceiptClass receipt_class;
        std::optional<std::string> body;  // none: the body was not kept
        bool ok;
        std::string answer;  // compact result or failure text
    } cases[] = {
        {"applied", ReceiptClass::Applied, R"({"status":"applied"})", true, R"({"status":"applied"})"},
        {"failed", ReceiptClass::Failed, R"("Task not found")", false, "Task not found"},
        {"failed, not a string", ReceiptClass::Failed, "5", false, "Stored tool failure"},
        {"uncertain", ReceiptClass::Uncertain, R"("room moved")", false,
         "uncertain, effect may exist: room moved; reconcile before retrying"},
        {"uncertain, not a string", ReceiptClass::Uncertain, "{}", false,
         "uncertain, effect may exist: stored uncertain outcome; reconcile before retrying"},
        {"applied without body", ReceiptClass::Applied, std::nullopt, true,
         R"({"body_unavailable":true,"class":"applied","detail":"Known call was not re-executed","receipt_id":"native:ns:c1"})"},
        {"failed without body", ReceiptClass::Failed, std::nullopt, false,
         R"({"body_unavailable":true,"class":"failed","detail":"Known call was not re-executed","receipt_id":"native:ns:c1"})"},
        {"uncertain without body", ReceiptClass::Uncertain, std::nullopt, false,
         R"({"body_unavailable":true,"class":"uncertain","detail":"Known call was not re-executed","receipt_id":"native:ns:c1"})"},
    };
    for (const auto& c : cases) {
        ManagerSnapshot s = state_with_namespace();
        // Recording takes a body string, so a receipt without one is made in two steps: record an
        // empty body, then reset it on the newest receipt, which is the last in the list. An empty
        // body and no body are different states.
        manager::record_tool_receipt(s, 7, "ns", "c1", canonical, c.receipt_class, c.body.value_or(""));
        if (!c.body) s.receipts.edit(s.receipts.size() - 1).body.reset();
        // The reply has two layers. An empty optional means there is nothing to replay and the
        // call may execute; a filled one holds either the stored value or the stored failure. That
        // is why the value is reached with two dereferences.
        auto replayed = replay_tool_receipt(s, 7, "ns", call);
        ASSERT_TRUE(replayed.has_value()) << c.name;
        ASSERT_EQ(static_cast<bool>(*replayed), c.ok) << c.name;
        EXPECT_EQ(c.ok ? json::write_compact(**replayed) : replayed->error(), c.answer) << c.name;
        if (!c.ok) {
            // The failure code must separate uncertain from failed even when the body is gone,
            // since a caller has to reconcile after the one and not after the other.
            EXPECT_EQ(replayed->code() == FailureCode::uncertain, c.receipt_class == ReceiptClass::Uncertain) << c.name;
        }
    }
}

TEST(ToolReceiptReplay, RefusesBeforeExecution) {
    // This request carries command 1. The blocks below change the state around it and check
    // whether it may execute, is replayed or is refused.
    const ToolCall call = call_of("quarryden_task", R"({"command":1})");
    {  // No receipt: execute.
        EXPECT_FALSE(replay_tool_receipt(state_with_namespace(), 7, "ns", call).has_value());
    }
    {  // Another request under the same call ID, also once it is a tombstone.
        ManagerSnapshot s = state_with_namespace();
        // The stored request has command 2 under the same ID "c1". Replaying its answer would give
        // the caller the result of something it did not ask for, so the mismatch is refused.
        manager::record_tool_receipt(s, 7, "ns", "c1", R"(["quarryden_task",{"command":2}])", ReceiptClass::Applied, "1");
        EXPECT_EQ(replay_tool_receipt(s, 7, "ns", call)->error(), std::string(kConflictingReplayRefusal));
        // With "c1" already stored, 256 more receipts make 257. The oldest is evicted, which
        // leaves 256 receipts and one tombstone, and that tombstone is "c1". It must still
        // recognise a conflicting request after its body has gone.
        for (int i = 0; i < 256; ++i)
            manager::record_tool_receipt(s, 7, "ns", "other" + std::to_string(i), "x", ReceiptClass::Applied, "1");
        ASSERT_TRUE(s.receipts.size() == 256 && s.receipt_tombstones.size() == 1);
        EXPECT_EQ(replay_tool_receipt(s, 7, "ns", call)->error(), std::string(kConflictingReplayRefusal));
    }
    {  // A namespace an older build marked retired: a new call runs, an applied one replays.
        ManagerSnapshot s = state_with_namespace();
        s.receipt_namespaces.edit(0).retired = true;
        // The retired mark alone does not block the call. After the receipt is recorded below, the
        // same call under the same mark is answered from it.
        EXPECT_FALSE(replay_tool_receipt(s, 7, "ns", call).has_value());
        manager::record_tool_receipt(s, 7, "ns", "c1", canonical_request_text(call), ReceiptClass::Applied,
                                     R"({"task":4})");
        auto replayed = replay_tool_receipt(s, 7, "ns", call);
        ASSERT_TRUE(replayed.has_value() && *replayed);
        EXPECT_EQ(json::write_compact(**replayed), R"({"task":4})");
    }
    {  // A full registry: a 4097th namespace takes the place of one that holds nothing.
        ManagerSnapshot s = state_with_namespace();
        // The loop adds 4095 entries to "ns", which fills the registry at 4096. They belong to
        // agent 8, for whom this state has neither an agent record nor a receipt, so one of them
        // can give way to "new".
        for (int i = 1; i < 4096; ++i) s.receipt_namespaces.push_back({"n" + std::to_string(i), 8, false, ""});
        EXPECT_FALSE(replay_tool_receipt(s, 7, "ns", call).has_value());
        EXPECT_FALSE(replay_tool_receipt(s, 7, "new", call).has_value());
        // Refused before execution only when every namespace is some agent's current session.
        s.receipt_namespaces.resize(1);
        // Starting again from "ns" alone, each added namespace gets its own agent whose session ID
        // hashes to the digest in that namespace. This match is what makes it a current session,
        // so none of these entries can be replaced.
        for (std::uint64_t agent = 8; s.receipt_namespaces.size() < 4096; ++agent) {
            const std::string session = "session-" + std::to_string(agent);
            manager::AgentRecord a;
            a.id = agent;
            a.session_id = session;
            s.agents.push_back(a);
            s.receipt_namespaces.push_back({"n" + std::to_string(agent), agent, false, base::fnv1a_hex_digest(session)});
        }
        // Agent 7 has no record in s.agents, so no session there protects "ns". The receipt means
        // that it no longer counts as a namespace that holds nothing.
        s.receipts.push_back({"ns", "held", 7, "x", ReceiptClass::Applied, std::string("1"), 1, "d"});
        // A call in a namespace that is already registered needs no new place, so it may still run
        // at full capacity. "new" does need one and is refused before anything executes.
        EXPECT_FALSE(replay_tool_receipt(s, 7, "ns", call).has_value());
        EXPECT_EQ(replay_tool_receipt(s, 7, "new", call)->error(), std::string(kNamespaceCapacityRefusal));
    }
}

TEST(ToolReceiptCommit, ReadOnlyCallsCarryNoReceipt) {
    const ManagerSnapshot s = state_with_namespace();
    // The second argument is the storage error, empty when there was none, and the flag before the
    // outcome says whether the call was mutating. The passed digest "d" does not come back: a
    // read-only success carries the digest of the fixed text "read-only", whatever its result was.
    AppToolReply ok = commit_tool_receipt(s, "", 7, "s", "c1", "d", false, json::Value(5));
    EXPECT_EQ(ok.outcome_class, "applied");
    EXPECT_EQ(ok.receipt_id, "");
    EXPECT_EQ(ok.digest, base::fnv1a_hex_digest("read-only"));
    EXPECT_EQ(ok.total_bytes, 1u);
    AppToolReply failed = commit_tool_receipt(s, "", 7, "s", "c1", "d", false, fail("No such plan"));
    EXPECT_EQ(failed.outcome_class, "failed");
    EXPECT_EQ(failed.digest, base::fnv1a_hex_digest("No such plan"));
    // For a failure, both the digest and the size come from the message itself: "No such plan" is
    // 12 bytes. The success above counts its compact JSON, and 5 is one byte.
    EXPECT_EQ(failed.total_bytes, 12u);
}

// For a mutating call the stored receipt decides the reply, not the outcome handed in. These cases
// go through a matching receipt, a storage error, no receipt, an outcome kept elsewhere, a
// different request and an answer that was lost.
TEST(ToolReceiptCommit, MutatingCallsAnswerFromTheReceipt) {
    const ToolCall call = call_of("quarryden_task", R"({"command":1})");
    const std::string digest = tool_call_digest(call);
    ManagerSnapshot stored = state_with_namespace();
    manager::record_tool_receipt(stored, 7, "ns", "c1", canonical_request_text(call), ReceiptClass::Applied,
                                 R"({"status":"applied"})");
    const Result<json::Value> result = vantoril::test::parse_json(R"({"status":"applied"})");

    AppToolReply applied = commit_tool_receipt(stored, "", 7, "s", "c1", digest, true, result);
    EXPECT_EQ(applied.outcome_class, "applied");
    EXPECT_EQ(applied.receipt_id, "native:ns:c1");
    EXPECT_EQ(applied.digest, base::fnv1a_hex_digest(R"({"status":"applied"})"));
    EXPECT_EQ(json::write_compact(*applied.result), R"({"status":"applied"})");

    // The receipt is present in memory and matches, yet the storage error wins. If the receipt did
    // not reach storage, a restart could lose it, so the reply must not promise "applied".
    AppToolReply storage = commit_tool_receipt(stored, "disk full", 7, "s", "c1", digest, true, result);
    EXPECT_EQ(storage.outcome_class, "uncertain");
    EXPECT_EQ(*storage.error, "uncertain, effect may exist: durable receipt commit failed: disk full");

    // Nothing was recorded under "c2". Even a successful result is then reported as uncertain,
    // because a resend would find no receipt to be answered from.
    AppToolReply missing = commit_tool_receipt(stored, "", 7, "s", "c2", digest, true, result);
    EXPECT_EQ(missing.outcome_class, "uncertain");
    EXPECT_EQ(*missing.error, "Effect may exist but its durable receipt is unavailable");
    EXPECT_EQ(missing.receipt_id, "");
    // A call refused before it could act (the session not ready yet, say) has
    // no receipt either: its refusal is the answer. One whose effect may exist
    // stays uncertain.
    struct Unrecorded {
        Failure outcome;
        const char* outcome_class;
        const char* error;
    } unrecorded[] = {
        {fail("Agent session is not ready"), "failed", "Agent session is not ready"},
        {fail("Wait for saving, or resolve the manager storage error"), "failed",
         "Wait for saving, or resolve the manager storage error"},
        {fail(FailureCode::uncertain, "Quarryden closed; outcome unknown"), "uncertain",
         "Effect may exist but its durable receipt is unavailable"},
    };
    for (const auto& c : unrecorded) {
        AppToolReply reply = commit_tool_receipt(stored, "", 7, "s", "c2", digest, true, c.outcome);
        EXPECT_EQ(reply.outcome_class, c.outcome_class) << c.outcome.text;
        EXPECT_EQ(*reply.error, c.error);
        EXPECT_EQ(reply.receipt_id, "");
        // The size counts the text that is sent, not the text of the incoming outcome. The two
        // differ in the last row, where the fixed message replaces the original failure.
        EXPECT_EQ(reply.total_bytes, std::string_view(c.error).size());
    }

    // An outcome kept under the receipt ID stands for a receipt that went;
    // another call's, another agent's or another request's does not.
    struct Kept {
        const char* name;
        std::uint64_t agent;
        // The match goes by this ID and not by the call ID field, which is "c2" in each row. The
        // third row differs in nothing but "native:ns:c3" and is not accepted.
        const char* decision_id;
        // Commit receives a digest and no request text, so the kept canonical text has to hash to
        // that digest. "[]" does not, which leaves the reply uncertain.
        std::string canonical;
        const char* outcome_class;
    } kept[] = {
        {"the call's", 7, "native:ns:c2", canonical_request_text(call), "applied"},
        {"another agent's", 8, "native:ns:c2", canonical_request_text(call), "uncertain"},
        {"another call's", 7, "native:ns:c3", canonical_request_text(call), "uncertain"},
        {"another request's", 7, "native:ns:c2", "[]", "uncertain"},
    };
    for (const Kept& k : kept) {
        SCOPED_TRACE(k.name);
        ManagerSnapshot with_outcome = stored;
        // The fifth field marks the outcome as a success and the last is its body as compact JSON.
        // An accepted outcome gives the same class, receipt ID and digest as a real receipt would.
        with_outcome.outcomes.push_back({k.agent, k.decision_id, "c2", k.canonical, true, R"({"status":"applied"})"});
        AppToolReply reply = commit_tool_receipt(with_outcome, "", 7, "s", "c2", digest, true, result);
        EXPECT_EQ(reply.outcome_class, k.outcome_class);
        if (std::string_view(k.outcome_class) != "applied") continue;
        EXPECT_EQ(reply.receipt_id, "native:ns:c2");
        EXPECT_EQ(reply.digest, base::fnv1a_hex_digest(R"({"status":"applied"})"));
        ASSERT_TRUE(reply.result);
        EXPECT_EQ(json::write_compact(*reply.result), R"({"status":"applied"})");
    }

    // The receipt for "c1" exists but belongs to a request with another digest. The reply is
    // "failed" with the same refusal text that replay gives, not "uncertain".
    AppToolReply conflicting = commit_tool_receipt(stored, "", 7, "s", "c1", "0000000000000000", true, result);
    EXPECT_EQ(conflicting.outcome_class, "failed");
    EXPECT_EQ(*conflicting.error, std::string(kConflictingReplayRefusal));

    // Applied, but the answer itself failed: the summary object points at the body.
    AppToolReply lost = commit_tool_receipt(stored, "", 7, "s", "c1", digest, true, fail("gone"));
    ASSERT_TRUE(lost.result);
    EXPECT_EQ(json::write_compact(*lost.result->find("body_unavailable_inline")), "true");
    EXPECT_EQ(lost.result->find("detail")->as_string(),
              "Effect applied; its inline body is unavailable: gone. Read the durable body with quarryden_result.");
}

// A failure text shorter than kCodexInlineLimit comes back unchanged; from the limit on, a JSON
// summary takes its place. The two sizes are one byte apart so that an off-by-one in that
// comparison shows.
TEST(ToolReceiptCommit, CodexAnswersSummariseLargeOrUncertainOutcomes) {
    const ToolCall call = call_of("quarryden_task", "{}");
    for (std::size_t size : {std::size_t{262143}, std::size_t{262144}}) {
        ManagerSnapshot s = state_with_namespace();
        const std::string text(size, 'x');
        std::string body;
        // The stored body is the text as a JSON string, two bytes longer because of its quotes.
        // The branch below compares the length of the plain text, not of this body.
        json::append_json_string(body, text);
        manager::record_tool_receipt(s, 7, "ns", "c1", canonical_request_text(call), ReceiptClass::Failed, body);
        auto answer = commit_codex_tool_receipt(s, "", 7, "s", call, fail(text));
        ASSERT_FALSE(answer);
        if (size < kCodexInlineLimit) {
            EXPECT_EQ(answer.error(), text);
        } else {
            // A summary of a failure is still returned as a failure, with the JSON object as its
            // error text, so it has to be parsed before its keys can be read.
            auto summary = vantoril::test::parse_json(answer.error());
            EXPECT_TRUE(summary.find("body_unavailable_inline")->as_bool());
            EXPECT_EQ(summary.find("class")->as_string(), "failed");
        }
    }
    ManagerSnapshot s = state_with_namespace();
    manager::record_tool_receipt(s, 7, "ns", "c1", canonical_request_text(call), ReceiptClass::Uncertain, R"("x")");
    // An uncertain outcome is summarised however short it is. The flag is false here because size
    // was not the reason; the detail tells the caller to reconcile first.
    auto uncertain = commit_codex_tool_receipt(s, "", 7, "s", call, fail("uncertain, room moved"));
    ASSERT_FALSE(uncertain);
    auto summary = vantoril::test::parse_json(uncertain.error());
    EXPECT_FALSE(summary.find("body_unavailable_inline")->as_bool());
    EXPECT_EQ(summary.find("detail")->as_string(), "Effect may exist; reconcile the durable receipt before retrying.");
}

TEST(PeerAttachment, ObjectsGainTheKeyOtherValuesAreWrapped) {
    EXPECT_EQ(json::write_compact(attach_peer_messages(json::Value(5), vantoril::test::parse_json("[1]"))),
              R"({"incoming_peer_messages":[1],"tool_result":5})");
    // A key of the same name in the tool's own object is overwritten, not merged: the 0 gives way
    // to [1] and "a" is left alone.
    EXPECT_EQ(json::write_compact(attach_peer_messages(vantoril::test::parse_json(R"({"a":1,"incoming_peer_messages":0})"), vantoril::test::parse_json("[1]"))),
              R"({"a":1,"incoming_peer_messages":[1]})");
}

// ---- receipt body paging

struct PagingFixture {
    // Members are initialised before the constructor body runs, so the namespace exists by the
    // time the receipt is recorded into it.
    ManagerSnapshot state = state_with_namespace();
    explicit PagingFixture(std::string body) {
        manager::record_tool_receipt(state, 7, "ns", "c1", "canon", ReceiptClass::Applied, body);
    }
    Result<json::Value> read(std::string_view arguments) { return read_tool_result(state, 7, "ns", vantoril::test::parse_json(arguments)); }
    // Paging uses the body digest as the revision. A reader that continues past offset 0 has to
    // send it back, which shows that both pages come from the same body.
    std::string digest() const { return state.receipts.back().digest; }
};

TEST(ReceiptPaging, PagesEndOnCharacterBoundaries) {
    PagingFixture f("\"abcdefgh\"");  // 10 bytes
    std::vector<std::string> pages;
    json::Value next(0);
    // Each page's next_offset is fed into the next request until it is null. The limit 0 is raised
    // to 4, so the offsets are 0, 4 and 8, and the 10 bytes, quotes included, split into 4, 4 and
    // 2.
    while (!next.is_null()) {
        auto page = f.read(R"({"call_id":"c1","limit":0,"offset":)" + json::write_compact(next) + R"(,"revision":")" +
                           f.digest() + "\"}");
        ASSERT_TRUE(page) << page.error();
        pages.push_back(page->find("content")->as_string());
        EXPECT_EQ(page->find("effective_limit")->as_u64(), 4u);
        next = *page->find("next_offset");
        EXPECT_EQ(page->find("eof")->as_bool(), next.is_null());
    }
    EXPECT_EQ(pages, (std::vector<std::string>{"\"abc", "defg", "h\""}));

    // The two-byte character occupies offsets 8191 and 8192. A default page of 8192 bytes would
    // cut it in half, so the first page stops at 8191 and the second starts with the whole
    // character. Offset 8192 points into the middle of it and is refused.
    std::string body(8191, 'a');
    body += "\xc3\xa9tail";
    PagingFixture wide(body);
    auto first = wide.read(R"({"call_id":"c1"})");
    EXPECT_EQ(first->find("next_offset")->as_u64(), 8191u);
    auto second = wide.read(R"({"call_id":"c1","offset":8191,"revision":")" + wide.digest() + "\"}");
    EXPECT_EQ(second->find("content")->as_string(), "\xc3\xa9tail");
    auto inside = wide.read(R"({"call_id":"c1","offset":8192,"revision":")" + wide.digest() + "\"}");
    EXPECT_EQ(inside.error(), "Invalid receipt offset");
}

// Every key of a page, and the page size a limit comes to.
TEST(ReceiptPaging, APageCarriesItsPlaceAndRevision) {
    PagingFixture f(std::string(40000, 'x'));
    const std::string rev = f.digest();
    // The namespace argument is accepted but does not redirect the read: the page still comes from
    // "ns", as its receipt_id shows. The limit 3 is raised to the minimum of 4.
    auto page = f.read(R"({"call_id":"c1","limit":3,"namespace":"other"})");
    ASSERT_TRUE(page) << page.error();
    EXPECT_EQ(json::write_compact(*page),
              R"({"class":"applied","content":"xxxx","digest":")" + rev +
                  R"(","effective_limit":4,"eof":false,"next_offset":4,"offset":0,"receipt_id":"native:ns:c1",)"
                  R"("revision":")" + rev + R"(","total_bytes":40000})");
    // Whole numbers are clamped to the range 4 to 32768, and the largest 64-bit value clamps too
    // instead of wrapping. Negative, fractional, quoted and null limits count as not given and
    // yield the default of 8192.
    const struct {
        const char* limit;
        std::uint64_t effective;
    } limits[] = {{"0", 4}, {"4", 4}, {"5", 5}, {"32768", 32768}, {"32769", 32768}, {"18446744073709551615", 32768},
                  {"-1", 8192}, {"1.5", 8192}, {"\"9\"", 8192}, {"null", 8192}};
    for (const auto& l : limits) {
        auto sized = f.read(std::string(R"({"call_id":"c1","offset":39990,"revision":")") + rev +
                            R"(","limit":)" + l.limit + "}");
        ASSERT_TRUE(sized) << l.limit << ": " << sized.error();
        EXPECT_EQ(sized->find("effective_limit")->as_u64(), l.effective) << l.limit;
        // Offset 39990 of 40000 leaves 10 bytes. Limits 4 and 5 return that many and are not at
        // the end; the larger ones return the remaining 10 and report eof.
        EXPECT_EQ(sized->find("content")->as_string().size(), std::min<std::uint64_t>(l.effective, 10)) << l.limit;
        EXPECT_EQ(sized->find("eof")->as_bool(), l.effective >= 10) << l.limit;
    }
}

TEST(ReceiptPaging, EvictedAndBodylessReceiptsSayTheBodyIsUnavailable) {
    ManagerSnapshot state = state_with_namespace();
    state.receipt_tombstones.push_back({"ns", "gone", 7, "canon", ReceiptClass::Uncertain, "d1"});
    // The body is left unset while size and digest are filled in, as for a body that was not kept.
    // A tombstone has no size field set here, so total_bytes appears in the answer for "big" but
    // not in the one for "gone".
    manager::ToolReceipt bodyless;
    bodyless.namespace_ = "ns";
    bodyless.call_id = "big";
    bodyless.actor_id = 7;
    bodyless.class_ = ReceiptClass::Failed;
    bodyless.total_bytes = 40000;
    bodyless.digest = "d2";
    state.receipts.push_back(bodyless);
    const auto read = [&](std::string_view arguments) {
        auto page = read_tool_result(state, 7, "ns", vantoril::test::parse_json(arguments));
        return page ? json::write_compact(*page) : page.error();
    };
    // Paging arguments do not matter once there is no body to page.
    EXPECT_EQ(read(R"({"call_id":"gone","offset":3})"),
              R"({"body_unavailable":true,"class":"uncertain","detail":"Receipt body was evicted; this tombstone )"
              R"(prevents replay.","digest":"d1"})");
    EXPECT_EQ(read(R"({"call_id":"big","limit":4})"),
              R"({"body_unavailable":true,"class":"failed","digest":"d2","total_bytes":40000})");
    // Another agent's receipts are not found under the same namespace name.
    EXPECT_EQ(read_tool_result(state, 8, "ns", vantoril::test::parse_json(R"({"call_id":"gone"})")).error(),
              "Receipt not found in the calling namespace");
}

// A wrong shape, an unknown key or a bad call_id is an error, but an offset that is not a
// non-negative integer is read as 0. "5", -5 and 5.0 therefore return the first page, and they
// need no revision because offset 0 needs none.
TEST(ReceiptPaging, ArgumentRules) {
    PagingFixture f(std::string(20, 'x'));
    const std::string rev = f.digest();
    struct Case {
        std::string arguments;
        std::string failure;  // empty: a page
        std::uint64_t offset = 0;
    } cases[] = {
        {"[]", "quarryden_result expects an object"},
        {R"({"call_id":"c1","extra":1})", "quarryden_result accepts call_id, namespace, offset, limit and revision"},
        {R"({"call_id":""})", "Supply call_id"},
        {R"({"call_id":5})", "Supply call_id"},
        {"{}", "Supply call_id"},
        {R"({"call_id":"zz"})", "Receipt not found in the calling namespace"},
        {R"({"call_id":"c1","offset":5})", "Receipt revision changed or is missing; restart at offset 0"},
        {R"({"call_id":"c1","offset":5,"revision":"other"})", "Receipt revision changed or is missing; restart at offset 0"},
        {R"({"call_id":"c1","offset":21,"revision":")" + rev + "\"}", "Invalid receipt offset"},
        {R"({"call_id":"c1","offset":"5"})", "", 0},
        {R"({"call_id":"c1","offset":-5})", "", 0},
        {R"({"call_id":"c1","offset":5.0})", "", 0},
        {R"({"call_id":"c1","offset":5,"revision":")" + rev + "\"}", "", 5},
    };
    for (const auto& c : cases) {
        auto page = f.read(c.arguments);
        if (!c.failure.empty()) {
            ASSERT_FALSE(page) << c.arguments;
            EXPECT_EQ(page.error(), c.failure) << c.arguments;
        } else {
            ASSERT_TRUE(page) << c.arguments << ": " << page.error();
            EXPECT_EQ(page->find("offset")->as_u64(), c.offset) << c.arguments;
        }
    }
    // An offset equal to the body size is valid and gives an empty last page, while 21 in the
    // table above is one past it and is refused.
    auto end = f.read(R"({"call_id":"c1","offset":20,"revision":")" + rev + "\"}");
    EXPECT_EQ(end->find("content")->as_string(), "");
    EXPECT_TRUE(end->find("next_offset")->is_null());
    EXPECT_TRUE(end->find("eof")->as_bool());

    // Once records of the namespace were dropped, an unknown call may be one of them.
    f.state.receipt_namespaces.edit(0).retired = true;
    // The same unknown ID "zz" was answered with "not found" in the table. With the mark set, that
    // would claim too much, so the text changes.
    EXPECT_EQ(f.read(R"({"call_id":"zz"})").error(), std::string(kForgottenReceipt));
}

}  // namespace
}  // namespace vantoril::tools
