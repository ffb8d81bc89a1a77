#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "base/digests.h"
#include "json/writer.h"
#include "manager/manager_persistence.h"
#include "manager/manager_receipts.h"
#include "manager/runtime/runtime_support.h"
#include "support/json_text.h"
#include "tools/execution/tool_executor.h"
#include "tools/execution/tool_receipts.h"
#include "tools/handlers/tool_commits.h"
#include "tools/handlers/tool_run.h"
#include "../handlers/handler_fixture.h"

namespace vantoril::tools {
namespace {

using manager::ManagerRunState;
using manager::ManagerSnapshot;
using manager::ReceiptClass;

constexpr const char* kNewTaskCommand =
    R"({"command":{"op":"create_task","title":"Paint the hull","description":"Two coats","acceptance_criteria":"Dry",)"
    R"("group_id":2,"reviewer_id":null,"parent_task_id":null,"expected_parent_revision":null,"dependencies":[]}})";

ToolCall shares_call(std::string call_id, std::string tool, std::string_view arguments) {
    return ToolCall{call_id, std::move(tool), json::Value(call_id), vantoril::test::parse_json(arguments)};
}

// Agent 9 (workspace manager, session "s9", namespace "ns9") and agent 10
// (worker, "s10", "ns10"); `feature_pins` is a row anyone may call whose
// runner counts its runs and commits its receipt as the receipted tools do.
struct SharesFixture : manager::runtime::testing::RuntimeFixture {
    CallerDesk desk;
    ToolHandlers handlers;
    handlers::testing::FakeHost host;
    ToolTable table = builtin_tool_table();
    int pin_runs = 0;
    explicit SharesFixture(ManagerSnapshot s = base()) {
        start(s);
        handlers.host = &host;
        EXPECT_TRUE(table.add({.name = "feature_pins",
                               .callers = {ToolCaller::Agent},
                               .description = "Pins.",
                               .input_schema = [] { return json::Value(json::Object{}); }}));
        EXPECT_TRUE(table.bind("feature_pins", [this](const handlers::ToolRun& run) -> Result<json::Value> {
            ++pin_runs;
            const std::string body = R"({"pinned":)" + std::to_string(pin_runs) + "}";
            VANTORIL_TRY(handlers::commit_applied_tool_receipt(run.runtime, run.caller.agent_id.value(),
                                                               run.caller.receipt_namespace, run.call.call_id,
                                                               run.call.canonical_request, body));
            return vantoril::test::parse_json(body);
        }));
        as(9);
    }
    static ManagerSnapshot base() {
        ManagerSnapshot s = manager::testing::base_state();
        s.groups.push_back(manager::GroupRecord{2, 1, "Docks"});
        s.managers[0].state = ManagerRunState::Running;
        s.receipt_namespaces.push_back({"ns9", 9, false, base::fnv1a_hex_digest("s9")});
        s.receipt_namespaces.push_back({"ns10", 10, false, base::fnv1a_hex_digest("s10")});
        return s;
    }
    void as(std::uint64_t agent) {
        desk.agent_id = agent;
        desk.workspace_id = 1;
        desk.session_identity = "s" + std::to_string(agent);
    }
    Result<json::Value> call(const ToolCall& c) { return execute_quarryden_tool_call(*rt, desk, c, handlers, table); }
};

// The receipt bookkeeping of one mutating call as the executor does it: the
// replay check, then the receipt of the effect.
bool record_call(ManagerSnapshot& s, std::uint64_t actor, const std::string& ns, const ToolCall& call) {
    if (replay_tool_receipt(s, actor, ns, call)) return false;
    manager::record_tool_receipt(s, actor, ns, call.call_id, canonical_request_text(call), ReceiptClass::Applied,
                                 R"({"ok":true})");
    return true;
}

TEST(ReceiptShares, AfterManyCallsByManyAgentsEveryAgentsNewCallApplies) {
    SharesFixture f;
    ManagerSnapshot& s = f.rt->state;
    // A quiet agent's few calls before the others' traffic.
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(record_call(s, 10, "ns10", shares_call("quiet-" + std::to_string(i), "feature_pins", "{}")));
    // 200,000 calls: agent 9 makes half, forty others (each in its session's
    // namespace) the rest.
    constexpr int kCalls = 200000;
    for (int i = 0; i < kCalls; ++i) {
        const std::uint64_t actor = i % 2 == 0 ? 9 : 100 + static_cast<std::uint64_t>(i / 2 % 40);
        const std::string ns = "ns" + std::to_string(actor);
        ASSERT_TRUE(record_call(s, actor, ns, shares_call("c" + std::to_string(i), "feature_pins", R"({"n":1})")))
            << "call " << i << " of agent " << actor << " was refused";
    }
    EXPECT_EQ(s.receipts.size(), manager::kReceiptLimit);
    EXPECT_LE(s.receipt_tombstones.size(), manager::kTombstoneLimit);
    EXPECT_GE(s.receipt_tombstones.size(), manager::kTombstoneLimit - manager::kTombstoneDropBatch);
    // The quiet agent kept its receipts whole.
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(std::holds_alternative<manager::ToolReceipt>(
            manager::find_tool_receipt(s, 10, "ns10", "quiet-" + std::to_string(i)).found));
    // Each busy agent keeps its own newest calls: a re-send is answered from its receipt.
    for (int i = kCalls - 80; i < kCalls; ++i) {
        const std::uint64_t actor = i % 2 == 0 ? 9 : 100 + static_cast<std::uint64_t>(i / 2 % 40);
        const ToolCall again = shares_call("c" + std::to_string(i), "feature_pins", R"({"n":1})");
        EXPECT_TRUE(replay_tool_receipt(s, actor, "ns" + std::to_string(actor), again).has_value()) << i;
    }
    // A call pushed out of the tombstones is answered "effect may exist", never run
    // again: agent 100's first, and agent 9's from 2,500 of its calls ago. Agent
    // 9's first went with the fingerprints it gave up past its own limit.
    for (const auto& [actor, id] : {std::pair<std::uint64_t, int>{100, 1}, {9, kCalls - 5000}}) {
        SCOPED_TRACE(id);
        const ToolCall old = shares_call("c" + std::to_string(id), "feature_pins", R"({"n":1})");
        ASSERT_TRUE(std::holds_alternative<std::monostate>(
            manager::find_tool_receipt(s, actor, "ns" + std::to_string(actor), old.call_id).found));
        auto answer = replay_tool_receipt(s, actor, "ns" + std::to_string(actor), old);
        ASSERT_TRUE(answer.has_value());
        ASSERT_FALSE(answer->ok());
        EXPECT_EQ(answer->error(), kForgottenReceipt);
        EXPECT_EQ(answer->code(), FailureCode::uncertain);
    }
    EXPECT_FALSE(manager::is_forgotten_tool_call(s, 9, "c0"));
    std::size_t fingerprints = 0;
    for (const auto& n : s.receipt_namespaces) fingerprints += n.forgotten_calls ? n.forgotten_calls->size() / 8 : 0;
    EXPECT_LE(fingerprints, manager::kForgottenCallLimit);
    std::size_t agent_9 = 0;
    for (const auto& n : s.receipt_namespaces)
        if (n.actor_id == 9 && n.forgotten_calls) agent_9 += n.forgotten_calls->size() / 8;
    EXPECT_LE(agent_9, manager::kForgottenCallsPerAgent);
    EXPECT_GE(agent_9, manager::kForgottenCallsPerAgent - manager::kForgottenCallDropBatch);
    // The state stays within its checks and its file gate, and reads back whole.
    ASSERT_TRUE(manager::validate_manager_snapshot(s, *f.neighbours)) << "snapshot refused";
    const std::string text = manager::write_manager_snapshot(s);
    EXPECT_LT(text.size(), manager::kSnapshotFileLimit);
    auto read = manager::read_manager_snapshot(text);
    ASSERT_TRUE(read) << read.error();
    EXPECT_TRUE(read->receipt_namespaces == s.receipt_namespaces);

    // A busy agent's new call, and one of an agent whose calls were all pushed out.
    f.rt->durable_state = s;
    const int runs = f.pin_runs;
    f.as(9);
    auto busy = f.call(shares_call("fresh-9", "feature_pins", "{}"));
    ASSERT_TRUE(busy) << busy.error();
    f.as(10);
    auto quiet = f.call(shares_call("fresh-10", "feature_pins", "{}"));
    ASSERT_TRUE(quiet) << quiet.error();
    EXPECT_EQ(f.pin_runs, runs + 2);
    auto resent = f.call(shares_call("fresh-10", "feature_pins", "{}"));
    ASSERT_TRUE(resent) << resent.error();
    EXPECT_EQ(json::write_compact(*resent), json::write_compact(*quiet));
    EXPECT_EQ(f.pin_runs, runs + 2);
    // Through the executor a forgotten call runs nothing either.
    f.as(9);
    auto forgotten = f.call(shares_call("c" + std::to_string(kCalls - 5000), "feature_pins", R"({"n":1})"));
    ASSERT_FALSE(forgotten);
    EXPECT_EQ(forgotten.error(), kForgottenReceipt);
    EXPECT_EQ(f.pin_runs, runs + 2);
}

// What an earlier build left: full tombstones, namespaces marked retired,
// and agent 9's applied call r1 in one of them.
ManagerSnapshot retired_profile() {
    ManagerSnapshot s = SharesFixture::base();
    for (std::size_t i = 0; i < s.receipt_namespaces.size(); ++i) s.receipt_namespaces.edit(i).retired = true;
    s.receipt_namespaces.push_back({"ns-old", 10, true, ""});
    for (std::size_t i = 0; i < manager::kTombstoneLimit; ++i)
        s.receipt_tombstones.push_back(
            {"ns-old", "t" + std::to_string(i), 10, base::fnv1a_hex_digest("x"), ReceiptClass::Applied, "d"});
    for (std::size_t i = 1; i < manager::kReceiptLimit; ++i)
        manager::record_tool_receipt(s, 10, "ns-old", "old-" + std::to_string(i), "x", ReceiptClass::Applied, "1");
    return s;
}

TEST(ReceiptShares, AnOldProfileWithRetiredNamespacesLoadsAndItsAgentsCallsWork) {
    ManagerSnapshot old = retired_profile();
    const std::size_t tasks = old.tasks.size();
    const ToolCall r1 = shares_call("r1", "quarryden_task", kNewTaskCommand);
    std::optional<json::Value> first_answer;
    {  // The call r1 took effect in the earlier run.
        SharesFixture first(old);
        auto applied = first.call(r1);
        ASSERT_TRUE(applied) << applied.error();
        first_answer = *applied;
        old = first.rt->state;
    }
    ASSERT_EQ(old.tasks.size(), tasks + 1);
    ASSERT_EQ(old.receipts.size(), manager::kReceiptLimit);
    ASSERT_EQ(old.receipt_tombstones.size(), manager::kTombstoneLimit);
    for (std::size_t i = 0; i < old.receipt_namespaces.size(); ++i) old.receipt_namespaces.edit(i).retired = true;

    SharesFixture f;
    ASSERT_TRUE(manager::write_manager_state_file(f.path, old, f.services())) << "old profile not written";
    f.rt = manager::runtime::new_manager_runtime(f.path, f.services(), true);
    ASSERT_TRUE(f.rt->persistence) << f.rt->storage_error;
    EXPECT_EQ(f.rt->state.receipts, old.receipts);
    EXPECT_EQ(f.rt->state.receipt_tombstones, old.receipt_tombstones);
    EXPECT_EQ(f.rt->state.receipt_namespaces, old.receipt_namespaces);

    // A re-send of the applied call is answered from its receipt; nothing runs twice.
    auto resent = f.call(r1);
    ASSERT_TRUE(resent) << resent.error();
    EXPECT_EQ(json::write_compact(*resent), json::write_compact(*first_answer));
    EXPECT_EQ(f.rt->state.tasks.size(), tasks + 1);
    // New calls of both agents apply.
    auto second = f.call(shares_call("r2", "quarryden_task", kNewTaskCommand));
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(f.rt->state.tasks.size(), tasks + 2);
    f.as(10);
    auto pinned = f.call(shares_call("p1", "feature_pins", "{}"));
    ASSERT_TRUE(pinned) << pinned.error();
    EXPECT_EQ(f.pin_runs, 1);
}

// A forgotten call sent again and again is answered alike each time, as the
// dispatch answers and files it, and never runs.
TEST(ReceiptShares, AForgottenCallSentAgainIsAnsweredAlikeEachTime) {
    SharesFixture f;
    ManagerSnapshot s = f.rt->state;
    for (std::size_t i = 0; i < manager::kTombstoneLimit; ++i)
        s.receipt_tombstones.push_back({"ns9", "old-" + std::to_string(i), 9, "q", ReceiptClass::Applied, "d"});
    for (std::size_t i = 0; i <= manager::kReceiptLimit; ++i)
        manager::record_tool_receipt(s, 9, "ns9", "fill-" + std::to_string(i), "[]", ReceiptClass::Applied, "{}");
    ASSERT_TRUE(manager::is_forgotten_tool_call(s, 9, "old-0"));
    f.rt->state = s;
    f.rt->durable_state = s;
    const ToolCall old = shares_call("old-0", "feature_pins", "{}");
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        auto answer = f.call(old);
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), kForgottenReceipt);
        EXPECT_EQ(answer.code(), FailureCode::uncertain);
        record_tool_call_outcome(*f.rt, f.desk, old, answer.failure(), f.table);
        f.settle();
    }
    EXPECT_EQ(f.pin_runs, 0);
}

// The dispatch answers a pass's calls once the state holding their receipts
// is saved, so other agents' calls of the same pass run between a call's
// answer and its commit. Agent 9's re-sent call "x" is answered from its
// tombstone, or from its fingerprint; agent 10's new call then pushes the
// tombstone out (agent 9 holds the most), or the fingerprint past agent 9's
// limit of them. The commit still answers as the record did. With neither
// left, "x" runs again and is answered from its new receipt.
TEST(ReceiptShares, ACallAnsweredFromARecordThatOtherCallsPushOutBeforeItsCommitIsAnsweredAsTheRecordSaid) {
    const ToolCall x = shares_call("x", "feature_pins", "{}");
    enum class Held { Tombstone, Fingerprint, Nothing };
    const struct Case {
        const char* name;
        Held held;
        int runs;  // of "x" and agent 10's call
        const char* outcome_class;
    } cases[] = {
        {"tombstone", Held::Tombstone, 1, "applied"},
        {"fingerprint", Held::Fingerprint, 1, "uncertain"},
        {"nothing", Held::Nothing, 2, "applied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SharesFixture f;
        ManagerSnapshot s = f.rt->state;
        // "x" applied first; then agent 9's calls fill the receipts and the
        // tombstones, "x" the oldest of them, or the first fingerprint.
        manager::record_tool_receipt(s, 9, "ns9", "x", canonical_request_text(x), ReceiptClass::Applied,
                                     R"({"pinned":0})");
        int filled = 0;
        const auto fill = [&](const auto& until) {
            while (!until())
                manager::record_tool_receipt(s, 9, "ns9", "fill-" + std::to_string(filled++), "[]",
                                             ReceiptClass::Applied, "{}");
        };
        if (c.held != Held::Tombstone) {
            fill([&] { return manager::is_forgotten_tool_call(s, 9, "x"); });
            ASSERT_EQ(s.receipt_namespaces[0].namespace_, "ns9");
            std::optional<std::string>& held = s.receipt_namespaces.edit(0).forgotten_calls;
            // Agent 9 at its limit of fingerprints, "x" the oldest; or all of them shed.
            if (c.held == Held::Fingerprint) held->append(8 * manager::kForgottenCallsPerAgent - held->size(), 'A');
            else held.reset();
        }
        fill([&] { return s.receipt_tombstones.size() == manager::kTombstoneLimit; });
        ASSERT_EQ(std::holds_alternative<manager::ReceiptTombstone>(manager::find_tool_receipt(s, 9, "ns9", "x").found),
                  c.held == Held::Tombstone);
        ASSERT_EQ(manager::is_forgotten_tool_call(s, 9, "x"), c.held == Held::Fingerprint);
        f.rt->state = s;
        f.rt->durable_state = s;

        f.as(9);
        manager::ReceiptLookup answered_by;
        auto answer = execute_quarryden_tool_call(*f.rt, f.desk, x, f.handlers, f.table, &answered_by);
        f.as(10);
        auto other = f.call(shares_call("new", "feature_pins", "{}"));
        ASSERT_TRUE(other) << other.error();
        EXPECT_EQ(f.pin_runs, c.runs);
        if (c.held != Held::Nothing) {
            ASSERT_TRUE(
                std::holds_alternative<std::monostate>(manager::find_tool_receipt(f.rt->state, 9, "ns9", "x").found));
            // The tombstone left a fingerprint; the fingerprint went.
            EXPECT_EQ(manager::is_forgotten_tool_call(f.rt->state, 9, "x"), c.held == Held::Tombstone);
        }

        const AppToolReply reply = commit_tool_receipt(f.rt->state, "", 9, "s9", x.call_id, tool_call_digest(x), true,
                                                       answer, answered_by);
        EXPECT_EQ(reply.outcome_class, c.outcome_class) << reply.error.value_or("");
        if (c.held == Held::Fingerprint) {
            EXPECT_EQ(answer.error(), kForgottenReceipt);
            EXPECT_EQ(reply.error, std::optional<std::string>(std::string(kForgottenReceipt)));
            continue;
        }
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ(reply.receipt_id, "native:ns9:x");
        EXPECT_EQ(reply.result ? json::write_compact(*reply.result) : "", json::write_compact(*answer));
        EXPECT_EQ(json::write_compact(*answer), c.held == Held::Nothing
                                                    ? R"({"pinned":1})"
                                                    : R"({"body_unavailable":true,"class":"applied","detail":)"
                                                      R"("Known call was not re-executed","receipt_id":"native:ns9:x"})");
    }
}

}  // namespace
}  // namespace vantoril::tools
