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

    // With full tombstones, eviction retires the namespace of that actor only.
    ManagerSnapshot full = base_state();
    full.receipt_tombstones.resize(4096);
    insert_tool_receipt(full, receipt(11, "shared", "x"));
    for (int i = 0; i < 256; ++i) insert_tool_receipt(full, receipt(10, "shared", "c" + std::to_string(i)));
    EXPECT_EQ(full.receipt_tombstones.size(), 4096u);
    EXPECT_TRUE(is_receipt_namespace_retired(full, 11, "shared"));
    EXPECT_FALSE(is_receipt_namespace_retired(full, 10, "shared"));
    EXPECT_FALSE(is_receipt_namespace_retired(full, 12, "shared"));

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

    // With 4096 namespaces a receipt in a new namespace is not recorded.
    ManagerSnapshot names = base_state();
    for (int i = 0; i < 4096; ++i) names.receipt_namespaces.push_back({"n" + std::to_string(i), 10, false, ""});
    insert_tool_receipt(names, receipt(10, "new", "c"));
    EXPECT_TRUE(names.receipts.empty());
    insert_tool_receipt(names, receipt(10, "n7", "c"));
    EXPECT_EQ(names.receipts.size(), 1u);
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
    s.receipt_namespaces[0].retired = true;
    EXPECT_EQ(find_receipt_namespace_by_session(s, 10, "thread-1"), "ns-0000000000000001");

    while (s.receipt_namespaces.size() < 4096) s.receipt_namespaces.push_back({"x", 12, false, ""});
    const ManagerSnapshot before = s;
    EXPECT_EQ(open_receipt_namespace(s, 10, "thread-1").value(), "ns-0000000000000001");
    auto refused = open_receipt_namespace(s, 10, "thread-9");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "Receipt namespace capacity reached");
    EXPECT_EQ(s, before);
}

}  // namespace
}  // namespace vantoril::manager
