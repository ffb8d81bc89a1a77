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
    // The state stays within its checks and its file gate.
    ASSERT_TRUE(manager::validate_manager_snapshot(s, *f.neighbours)) << "snapshot refused";
    EXPECT_LT(manager::write_manager_snapshot(s).size(), manager::kSnapshotFileLimit);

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
}

// What an earlier build left: full tombstones, namespaces marked retired,
// and agent 9's applied call r1 in one of them.
ManagerSnapshot retired_profile() {
    ManagerSnapshot s = SharesFixture::base();
    for (auto& n : s.receipt_namespaces) n.retired = true;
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
    for (auto& n : old.receipt_namespaces) n.retired = true;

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

}  // namespace
}  // namespace vantoril::tools
