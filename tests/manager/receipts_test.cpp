#include <gtest/gtest.h>

#include "base/digests.h"
#include "manager/manager_receipts.h"
#include "state_test_support.h"

namespace vantoril::manager {
namespace {

using testing::base_state;

ToolReceipt receipt(std::uint64_t actor, std::string ns, std::string call, std::size_t body_bytes = 4) {
    ToolReceipt r;
    r.namespace_ = std::move(ns);
    r.call_id = std::move(call);
    r.actor_id = actor;
    r.canonical_digest = base::fnv1a_hex_digest("req");
    r.body = std::string(body_bytes, 'b');
    r.total_bytes = body_bytes;
    r.digest = base::fnv1a_hex_digest(*r.body);
    return r;
}

TEST(ManagerReceipts, RecordBuildsDigestsAndRegistersTheNamespace) {
    ManagerSnapshot s = base_state();
    record_tool_receipt(s, 10, "ns-a", "call-1", "{\"op\":1}", ReceiptClass::Uncertain, "response");
    ASSERT_EQ(s.receipts.size(), 1u);
    const ToolReceipt& r = s.receipts[0];
    EXPECT_EQ(r.canonical_digest, base::fnv1a_hex_digest("{\"op\":1}"));
    EXPECT_EQ(r.digest, base::fnv1a_hex_digest("response"));
    EXPECT_EQ(r.body, "response");
    EXPECT_EQ(r.total_bytes, 8u);
    EXPECT_EQ(r.class_, ReceiptClass::Uncertain);
    ASSERT_EQ(s.receipt_namespaces.size(), 1u);
    EXPECT_EQ(s.receipt_namespaces[0], (ReceiptNamespace{"ns-a", 10, false, ""}));
    record_tool_receipt(s, 10, "ns-a", "call-2", "q", ReceiptClass::Applied, "");
    EXPECT_EQ(s.receipt_namespaces.size(), 1u);
}

TEST(ManagerReceipts, RetentionLimits) {
    // The 257th receipt turns the oldest into a tombstone.
    ManagerSnapshot s = base_state();
    for (int i = 0; i < 257; ++i) insert_tool_receipt(s, receipt(10, "ns-a", "c" + std::to_string(i)));
    EXPECT_EQ(s.receipts.size(), 256u);
    EXPECT_EQ(s.receipts.front().call_id, "c1");
    ASSERT_EQ(s.receipt_tombstones.size(), 1u);
    const ToolReceipt first = receipt(10, "ns-a", "c0");
    EXPECT_EQ(s.receipt_tombstones[0], (ReceiptTombstone{"ns-a", "c0", 10, first.canonical_digest, first.class_,
                                                         first.digest}));

    // Past 4096 tombstones a batch of the oldest of the agent holding the most
    // goes, and its namespace remembers that it forgot calls.
    ManagerSnapshot full = base_state();
    for (int i = 0; i < 4096; ++i)
        full.receipt_tombstones.push_back({"busy", "t" + std::to_string(i), 12, "q", ReceiptClass::Applied, "d"});
    full.receipt_namespaces.push_back({"busy", 12, false, ""});
    insert_tool_receipt(full, receipt(11, "shared", "x"));
    for (int i = 0; i < 256; ++i) insert_tool_receipt(full, receipt(10, "shared", "c" + std::to_string(i)));
    EXPECT_EQ(full.receipt_tombstones.size(), kTombstoneLimit - kTombstoneDropBatch);
    EXPECT_EQ(full.receipt_tombstones.front().call_id, "t" + std::to_string(kTombstoneDropBatch + 1));
    // The quiet agent keeps its receipt whole; the busy one gave up its oldest.
    EXPECT_EQ(full.receipt_tombstones.back().call_id, "c0");
    EXPECT_TRUE(std::holds_alternative<ToolReceipt>(find_tool_receipt(full, 11, "shared", "x").found));
    EXPECT_TRUE(receipt_namespace_forgot_calls(full, 12, "busy"));
    EXPECT_FALSE(receipt_namespace_forgot_calls(full, 11, "shared"));
    EXPECT_FALSE(receipt_namespace_forgot_calls(full, 10, "shared"));

    // Bodies over 2 MiB in total are dropped; size and digest stay.
    ManagerSnapshot bodies = base_state();
    insert_tool_receipt(bodies, receipt(10, "ns", "big", 2097152 - 10));
    insert_tool_receipt(bodies, receipt(10, "ns", "fits", 10));
    insert_tool_receipt(bodies, receipt(10, "ns", "over", 1));
    EXPECT_TRUE(bodies.receipts[0].body.has_value());
    EXPECT_TRUE(bodies.receipts[1].body.has_value());
    EXPECT_FALSE(bodies.receipts[2].body.has_value());
    EXPECT_EQ(bodies.receipts[2].total_bytes, 1u);
    EXPECT_EQ(bodies.receipts[2].digest, base::fnv1a_hex_digest("b"));

    // Past the body budget the agent holding the most body bytes gives up its
    // oldest bodies; a quiet agent's body is kept.
    ManagerSnapshot shared = base_state();
    insert_tool_receipt(shared, receipt(10, "ns", "first", 1048576));
    insert_tool_receipt(shared, receipt(10, "ns", "second", 1048576 - 10));
    insert_tool_receipt(shared, receipt(11, "ns11", "quiet", 100));
    EXPECT_FALSE(shared.receipts[0].body.has_value());
    EXPECT_TRUE(shared.receipts[1].body.has_value());
    EXPECT_TRUE(shared.receipts[2].body.has_value());
    EXPECT_EQ(shared.receipts[0].total_bytes, 1048576u);

    // With 4096 namespaces a receipt in a new namespace takes the place of the
    // oldest one that holds nothing.
    ManagerSnapshot names = base_state();
    for (int i = 0; i < 4096; ++i) names.receipt_namespaces.push_back({"n" + std::to_string(i), 10, false, ""});
    insert_tool_receipt(names, receipt(10, "new", "c"));
    EXPECT_EQ(names.receipts.size(), 1u);
    EXPECT_EQ(names.receipt_namespaces.size(), 4096u);
    EXPECT_EQ(names.receipt_namespaces.front().namespace_, "n1");
    EXPECT_EQ(names.receipt_namespaces.back().namespace_, "new");
    insert_tool_receipt(names, receipt(10, "n7", "c"));
    EXPECT_EQ(names.receipts.size(), 2u);

    // The agent holding the most namespaces gives one up first, even when
    // another agent's are older; empty ones before those with tombstones.
    ManagerSnapshot fair = base_state();
    for (int i = 0; i < 96; ++i) fair.receipt_namespaces.push_back({"old" + std::to_string(i), 11, false, ""});
    for (int i = 0; i < 4000; ++i) fair.receipt_namespaces.push_back({"m" + std::to_string(i), 10, false, ""});
    fair.receipt_tombstones.push_back({"m0", "t", 10, "q", ReceiptClass::Applied, "d"});
    insert_tool_receipt(fair, receipt(11, "fresh", "c"));
    ASSERT_EQ(fair.receipt_namespaces.size(), 4096u);
    EXPECT_EQ(fair.receipt_namespaces[95].namespace_, "old95");
    EXPECT_EQ(fair.receipt_namespaces[96].namespace_, "m0");
    EXPECT_EQ(fair.receipt_namespaces[97].namespace_, "m2");
    EXPECT_EQ(fair.receipt_tombstones.size(), 1u);
}

// Agent 12's namespace "busy" full of tombstones, the oldest ("gone") of
// `gone_class`, and one more receipt of its own: the oldest batch is dropped.
ManagerSnapshot with_dropped_call(ReceiptClass gone_class) {
    ManagerSnapshot s = base_state();
    s.receipt_namespaces.push_back({"busy", 12, false, ""});
    s.receipt_namespaces.push_back({"later", 12, false, ""});
    s.receipt_tombstones.push_back({"busy", "gone", 12, "q", gone_class, "d"});
    for (std::size_t i = 1; i < kTombstoneLimit; ++i)
        s.receipt_tombstones.push_back({"busy", "t" + std::to_string(i), 12, "q", ReceiptClass::Applied, "d"});
    for (std::size_t i = 0; i <= kReceiptLimit; ++i) insert_tool_receipt(s, receipt(12, "busy", "r" + std::to_string(i)));
    return s;
}

// A dropped call whose effect may exist is known as forgotten from any of the
// agent's namespaces; a failed one had no effect and is not.
TEST(ManagerReceipts, ADroppedCallIsForgottenOnlyWhenItsEffectMayExist) {
    struct Row {
        const char* name;
        ReceiptClass gone_class;
        const char* resent_in;
        bool forgotten;
    };
    const Row rows[] = {
        {"applied, same namespace", ReceiptClass::Applied, "busy", true},
        {"applied, another session", ReceiptClass::Applied, "later", true},
        {"uncertain, same namespace", ReceiptClass::Uncertain, "busy", true},
        {"uncertain, another session", ReceiptClass::Uncertain, "later", true},
        {"failed, same namespace", ReceiptClass::Failed, "busy", false},
        {"failed, another session", ReceiptClass::Failed, "later", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ManagerSnapshot s = with_dropped_call(row.gone_class);
        ASSERT_LT(s.receipt_tombstones.size(), kTombstoneLimit);
        ASSERT_NE(s.receipt_tombstones.front().call_id, "gone");
        const ReceiptLookup found = find_tool_receipt(s, 12, row.resent_in, "gone");
        EXPECT_TRUE(std::holds_alternative<std::monostate>(found.found));
        EXPECT_EQ(found.forgotten, row.forgotten);
        EXPECT_EQ(find_agent_tool_receipt(s, 12, row.resent_in, "gone", "q").forgotten, row.forgotten);
        EXPECT_EQ(find_committed_tool_receipt(s, 12, "gone", "q").forgotten, row.forgotten);
        // The applied calls dropped with it are forgotten in every case; another agent's are not.
        EXPECT_TRUE(is_forgotten_tool_call(s, 12, "t1"));
        EXPECT_FALSE(is_forgotten_tool_call(s, 10, "t1"));
    }
}

// An agent's fingerprints go oldest first: those of its earliest session
// ("first", opened before "second"), though "second" holds more, whether its
// own limit bounds them (a drop of its tombstones adds 65) or the size gate
// asks for bytes.
TEST(ManagerReceipts, FingerprintsOfAnAgentsEarliestSessionGoFirst) {
    ManagerSnapshot s = base_state();
    const std::string first(8 * 1500, 'F'), second(8 * (kForgottenCallsPerAgent - 1500), 'S');
    s.receipt_namespaces.push_back({"first", 12, true, "", first});
    s.receipt_namespaces.push_back({"second", 12, true, "", second});
    for (std::size_t i = 0; i < kTombstoneLimit; ++i)
        s.receipt_tombstones.push_back({"second", "t" + std::to_string(i), 12, "q", ReceiptClass::Applied, "d"});
    for (std::size_t i = 0; i < kReceiptLimit; ++i) s.receipts.push_back(receipt(12, "second", "r" + std::to_string(i)));

    // The fingerprints each namespace keeps, and whether the earlier ones went first.
    const auto kept = [](const ManagerSnapshot& state, std::size_t at) {
        return state.receipt_namespaces[at].forgotten_calls.value_or(std::string());
    };
    ManagerSnapshot bounded = s;
    insert_tool_receipt(bounded, receipt(12, "second", "one-more"));
    EXPECT_EQ(kept(bounded, 0).size() / 8, 1500 - kForgottenCallDropBatch);
    EXPECT_EQ(kept(bounded, 1).size() / 8, second.size() / 8 + 65);
    EXPECT_TRUE(kept(bounded, 1).starts_with(second));

    ManagerSnapshot shed = s;
    EXPECT_EQ(shed_forgotten_calls(shed, 8 * 1100), 8 * 1500u);
    EXPECT_FALSE(shed.receipt_namespaces[0].forgotten_calls.has_value());
    EXPECT_TRUE(kept(shed, 1) == second);
}

// A full registry reclaims a namespace that holds nothing before one whose
// only records are the fingerprints of forgotten calls.
TEST(ManagerReceipts, AReclaimedNamespaceIsOneWithoutForgottenCalls) {
    const ManagerSnapshot dropped = with_dropped_call(ReceiptClass::Applied);
    ReceiptNamespace old = dropped.receipt_namespaces[0];
    ASSERT_EQ(old.namespace_, "busy");
    ASSERT_TRUE(old.forgotten_calls.has_value());
    ManagerSnapshot s = base_state();
    old.actor_id = 10;
    s.receipt_namespaces.push_back(old);
    for (int i = 1; i < 4096; ++i) s.receipt_namespaces.push_back({"n" + std::to_string(i), 10, false, ""});
    ASSERT_TRUE(is_forgotten_tool_call(s, 10, "t1"));
    for (const bool by_session : {false, true}) {
        SCOPED_TRACE(by_session ? "a new session's namespace" : "a receipt's new namespace");
        ManagerSnapshot full = s;
        if (by_session) ASSERT_TRUE(open_receipt_namespace(full, 10, "thread-new"));
        else insert_tool_receipt(full, receipt(10, "new", "c"));
        EXPECT_EQ(full.receipt_namespaces.size(), 4096u);
        EXPECT_EQ(full.receipt_namespaces.front().namespace_, "busy");
        EXPECT_TRUE(is_forgotten_tool_call(full, 10, "t1"));
    }
}

// Recording a call in a namespace already known changes no namespace record:
// a copy of the state still shares them.
TEST(ManagerReceipts, ARecordInAKnownNamespaceLeavesTheNamespacesShared) {
    ManagerSnapshot s = base_state();
    insert_tool_receipt(s, receipt(10, "ns", "c1"));
    const ManagerSnapshot copy = s;
    insert_tool_receipt(s, receipt(10, "ns", "c2"));
    ASSERT_EQ(s.receipts.size(), 2u);
    EXPECT_EQ(&s.receipt_namespaces[0], &copy.receipt_namespaces[0]);
}

TEST(ManagerReceipts, Lookups) {
    ManagerSnapshot s = base_state();
    ToolReceipt live = receipt(10, "ns", "call");
    live.class_ = ReceiptClass::Failed;
    s.receipt_tombstones.push_back({"ns", "call", 10, "t", ReceiptClass::Applied, "d"});
    s.receipt_tombstones.push_back({"ns", "old", 10, "t", ReceiptClass::Applied, "d"});
    s.receipts.push_back(live);
    EXPECT_EQ(find_tool_receipt(s, 10, "ns", "call"), ReceiptLookup{live});
    EXPECT_EQ(find_tool_receipt(s, 10, "ns", "old"), (ReceiptLookup{s.receipt_tombstones[1]}));
    EXPECT_EQ(find_tool_receipt(s, 11, "ns", "call"), ReceiptLookup{});
    EXPECT_EQ(find_tool_receipt(s, 10, "NS", "call"), ReceiptLookup{});

    ManagerSnapshot full = base_state();
    for (int i = 0; i < 4096; ++i) full.receipt_namespaces.push_back({"n" + std::to_string(i), 10, false, ""});
    EXPECT_TRUE(has_receipt_namespace_room(full, 10, "n5"));
    EXPECT_TRUE(has_receipt_namespace_room(full, 10, "fresh"));  // an empty one is reclaimed
    for (const ReceiptNamespace& n : full.receipt_namespaces)
        full.receipts.push_back({n.namespace_, "held", 10, "q", ReceiptClass::Applied, std::nullopt, 0, "d"});
    EXPECT_FALSE(has_receipt_namespace_room(full, 10, "fresh"));
    EXPECT_FALSE(has_receipt_namespace_room(full, 11, "n5"));
    EXPECT_TRUE(has_receipt_namespace_room(base_state(), 10, "fresh"));
}

TEST(ManagerReceipts, OpeningSessionNamespaces) {
    ManagerSnapshot s = base_state();
    s.next_id = 0;
    auto first = open_receipt_namespace(s, 10, "thread-1");
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first.value(), "ns-0000000000000001");
    EXPECT_EQ(s.next_id, 2u);
    EXPECT_EQ(s.receipt_namespaces.back(), (ReceiptNamespace{"ns-0000000000000001", 10, false, base::fnv1a_hex_digest("thread-1")}));
    EXPECT_EQ(open_receipt_namespace(s, 10, "thread-1").value(), "ns-0000000000000001");
    EXPECT_EQ(s.receipt_namespaces.size(), 1u);
    s.next_id = 42;
    EXPECT_EQ(open_receipt_namespace(s, 11, "thread-1").value(), "ns-000000000000002a");
    EXPECT_EQ(find_receipt_namespace_by_session(s, 11, "thread-1"), "ns-000000000000002a");
    EXPECT_EQ(find_receipt_namespace_by_session(s, 11, "thread-2"), std::nullopt);
    // A retired namespace is found like any other.
    s.receipt_namespaces.edit(0).retired = true;
    EXPECT_EQ(find_receipt_namespace_by_session(s, 10, "thread-1"), "ns-0000000000000001");

    // Full of namespaces that are their agents' current sessions: refused, nothing changed.
    for (std::uint64_t agent = 100; s.receipt_namespaces.size() < 4096; ++agent) {
        AgentRecord a;
        a.id = agent;
        a.session_id = "live-" + std::to_string(agent);
        s.agents.push_back(a);
        s.receipt_namespaces.push_back({"x" + std::to_string(agent), agent, false, base::fnv1a_hex_digest(*a.session_id)});
    }
    s.agents.push_back(AgentRecord{.id = 10, .session_id = "thread-1"});
    s.agents.push_back(AgentRecord{.id = 11, .session_id = "thread-1"});
    const ManagerSnapshot before = s;
    EXPECT_EQ(open_receipt_namespace(s, 10, "thread-1").value(), "ns-0000000000000001");
    auto refused = open_receipt_namespace(s, 10, "thread-9");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "Receipt namespace capacity reached");
    EXPECT_EQ(s, before);
    // A session that ended leaves a namespace that can be reclaimed.
    for (AgentRecord& a : s.agents)
        if (a.id == 105) a.session_id = "live-next";
    auto opened = open_receipt_namespace(s, 10, "thread-9");
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ(s.receipt_namespaces.size(), 4096u);
    EXPECT_EQ(find_receipt_namespace_by_session(s, 10, "thread-9"), *opened);
    EXPECT_EQ(find_receipt_namespace_by_session(s, 105, "live-105"), std::nullopt);
}

}  // namespace
}  // namespace vantoril::manager
