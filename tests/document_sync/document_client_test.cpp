// The viewer's document client: packet headers, failed deliveries and their
// restarts, and the paged fallback when the host has no document sync.
#include "document_sync/document_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "document_sync/document_server.h"
#include "document_client_fixture.h"

namespace vantoril::document_sync {
namespace {
namespace client_steps {

const StreamBinding kBinding{"rw", "inc-1"};
const Document kProvider{Document::Provider{4}};

using client_fixture::Client;

std::vector<SubscribeRequest> subscribes(const std::vector<ClientControl>& controls) {
    std::vector<SubscribeRequest> out;
    for (const ClientControl& c : controls)
        if (const auto* s = std::get_if<ClientControl::Sync>(&c.value))
            if (const auto* r = std::get_if<SubscribeRequest>(&s->request.value)) out.push_back(*r);
    return out;
}

Batch reset_batch(std::uint64_t sequence) {
    Batch b;
    b.binding = kBinding;
    b.document = kProvider;
    b.reset = true;
    b.cursor = Cursor{"inc-1:1", sequence};
    b.changes = {Delta{RootDelta{{Patch{SetPatch{{}, json::Value(json::Object{})}}}}}};
    return b;
}

std::string packet_for(const std::string& id, std::uint64_t generation, const Batch& batch) {
    auto transfer = begin_document_transfer(id, generation, batch);
    EXPECT_TRUE(transfer.ok());
    auto packet = next_document_chunk(transfer.value());
    EXPECT_TRUE(packet);
    return packet.value_or("");
}

// A chunk at offset 12,288 of a transfer that never started.
std::string orphan_chunk(const std::string& id) {
    std::string p = "PVD1";
    p += static_cast<char>(id.size());
    p += id;
    const auto be = [&](std::uint64_t v, int bytes) {
        for (int i = bytes - 1; i >= 0; --i) p += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    be(1, 8);
    be(12289, 4);
    be(12288, 4);
    p += std::string(32, '\0');
    p += "x";
    return p;
}

TEST(DocumentClientPackets, ABadHeaderFailsEvenWithoutAnEntry) {
    Client c;
    const std::string long_id(97, 'a');
    struct Case {
        const char* name;
        std::string packet;
        PacketUse use;
    };
    const Case cases[] = {
        {"not a packet", "{\"x\":1}", PacketUse::NotAPacket},
        {"three bytes", "PVD", PacketUse::NotAPacket},
        {"no id length", "PVD1", PacketUse::Failed},
        {"empty id", std::string("PVD1") + char(0) + std::string(60, '\0'), PacketUse::Failed},
        {"id of 97", std::string("PVD1") + char(97) + long_id + std::string(48, '\0'), PacketUse::Failed},
        {"underscore", std::string("PVD1") + char(5) + "ds_77" + std::string(48, '\0'), PacketUse::Failed},
        {"shorter than its header", std::string("PVD1") + char(5) + "ds-77" + std::string(47, '\0'), PacketUse::Failed},
        {"whole header, no entry", std::string("PVD1") + char(5) + "ds-77" + std::string(48, '\0'), PacketUse::Consumed},
    };
    for (const Case& k : cases) EXPECT_EQ(c.client.handle_document_packet(k.packet), k.use) << k.name;
}

TEST(DocumentClientPackets, TheFourthFailedDeliveryInARowFailsAndASuccessResetsTheCount) {
    Client c;
    ASSERT_TRUE(c.client.subscribe_document(kProvider).ok());
    c.poll_all();
    // A good delivery gives the replica a cursor; its acknowledgement names it.
    std::string id = c.id_of(kProvider);
    ASSERT_EQ(c.client.handle_document_packet(packet_for(id, 1, reset_batch(5))), PacketUse::Consumed);
    const auto& entry = c.client.entries().at(encode_document_selector_json(kProvider));
    ASSERT_TRUE(entry.replica.cursor);
    c.poll_all();

    auto fail_once = [&] {
        id = c.id_of(kProvider);
        EXPECT_FALSE(id.empty());
        const PacketUse use = c.client.handle_document_packet(orphan_chunk(id));
        if (use == PacketUse::Consumed) {
            // Forgotten, marked for a restart and asked for again under a new id,
            // with the cursor's sequence at its maximum.
            EXPECT_FALSE(entry.id);
            EXPECT_TRUE(entry.restart);
            const auto again = subscribes(c.poll_all());
            EXPECT_EQ(again.size(), 1u);
            if (again.size() == 1) {
                EXPECT_TRUE(again[0].cursor);
                if (again[0].cursor) {
                    EXPECT_EQ(again[0].cursor->sequence, std::numeric_limits<std::uint64_t>::max());
                }
            }
            EXPECT_NE(c.id_of(kProvider), id);
        }
        return use;
    };
    for (int i = 0; i < 3; ++i) ASSERT_EQ(fail_once(), PacketUse::Consumed) << i;
    // A success in between clears the count and the restart.
    id = c.id_of(kProvider);
    ASSERT_EQ(c.client.handle_document_packet(packet_for(id, 2, reset_batch(6))), PacketUse::Consumed);
    EXPECT_EQ(entry.failures, 0);
    EXPECT_FALSE(entry.restart);
    c.poll_all();
    for (int i = 0; i < 3; ++i) ASSERT_EQ(fail_once(), PacketUse::Consumed) << i;
    id = c.id_of(kProvider);
    EXPECT_EQ(c.client.handle_document_packet(orphan_chunk(id)), PacketUse::Failed);
    EXPECT_EQ(c.id_of(kProvider), id);  // the entry keeps its id
}

TEST(DocumentClientPackets, ReplicasAboveTheirBoundEvictTheLeastRecentlyUsedOther) {
    Client c;
    const Document a{Document::Provider{1}}, b{Document::Provider{2}}, d{Document::Provider{3}};
    for (const Document& doc : {a, b, d}) {
        ++c.clock;
        ASSERT_TRUE(c.client.subscribe_document(doc).ok());
    }
    c.poll_all();
    const std::string a_id = c.id_of(a);
    auto deliver = [&](const Document& doc, std::uint64_t generation) {
        Batch batch = reset_batch(1);
        batch.document = doc;
        batch.changes = {Delta{RootDelta{{Patch{SetPatch{{}, json::Value(std::string(23'000'000, 'v'))}}}}}};
        auto transfer = begin_document_transfer(c.id_of(doc), generation, batch);
        EXPECT_TRUE(transfer.ok());
        PacketUse use = PacketUse::Consumed;
        while (auto packet = next_document_chunk(transfer.value())) use = c.client.handle_document_packet(*packet);
        return use;
    };
    // Two large replicas fit; the third pushes the sum above 64 MiB.
    ASSERT_EQ(deliver(a, 1), PacketUse::Consumed);
    ASSERT_EQ(deliver(b, 2), PacketUse::Consumed);
    EXPECT_EQ(c.client.entries().size(), 6u);
    c.poll_all();
    ++c.clock;  // Workspace and Manager are wanted again; of the others A is the least recently used
    ASSERT_TRUE(c.client.subscribe_document(Document{Document::Workspace{}}).ok());
    ASSERT_TRUE(c.client.subscribe_document(Document{Document::Manager{}}).ok());
    ASSERT_EQ(deliver(d, 3), PacketUse::Consumed);
    const std::string a_key = encode_document_selector_json(a);
    EXPECT_FALSE(c.client.entries().count(a_key));
    EXPECT_TRUE(c.client.entries().count(encode_document_selector_json(b)));
    EXPECT_TRUE(c.client.entries().count(encode_document_selector_json(d)));
    {
        std::lock_guard lock(c.view->mu);
        EXPECT_FALSE(c.view->documents.count(a_key));
        EXPECT_TRUE(c.view->documents.count(encode_document_selector_json(d)));
    }
    std::vector<std::string> unsubscribed;
    for (const ClientControl& m : c.poll_all())
        if (const auto* s = std::get_if<ClientControl::Sync>(&m.value))
            if (std::holds_alternative<UnsubscribeRequest>(s->request.value)) unsubscribed.push_back(s->id);
    EXPECT_EQ(unsubscribed, (std::vector<std::string>{a_id}));
}

// An idle document keeps its replica: asked for again, it continues from its cursor
// and the window sees its last value at once.
TEST(DocumentClientPackets, AnIdleDocumentResubscribesFromItsCursor) {
    Client c;
    ASSERT_TRUE(c.client.subscribe_document(kProvider).ok());
    c.poll_all();
    const std::string key = encode_document_selector_json(kProvider);
    ASSERT_EQ(c.client.handle_document_packet(packet_for(c.id_of(kProvider), 1, reset_batch(7))), PacketUse::Consumed);
    c.poll_all();
    c.clock += 3500;
    c.poll_all();
    ASSERT_TRUE(c.id_of(kProvider).empty());
    {
        std::lock_guard lock(c.view->mu);
        c.view->documents.erase(key);
    }
    ASSERT_TRUE(c.client.subscribe_document(kProvider).ok());
    const auto again = subscribes(c.poll_all());
    ASSERT_EQ(again.size(), 1u);
    ASSERT_TRUE(again[0].cursor);
    EXPECT_EQ(*again[0].cursor, (Cursor{"inc-1:1", 7}));
    std::lock_guard lock(c.view->mu);
    EXPECT_TRUE(c.view->documents.count(key));
}

// A transfer whose first chunk came 30 seconds ago counts as a failed delivery.
TEST(DocumentClientPackets, AnUnfinishedTransferExpiresAfterThirtySeconds) {
    for (const std::uint64_t waited : {29'999u, 30'000u}) {
        Client c;
        ASSERT_TRUE(c.client.subscribe_document(kProvider).ok());
        c.poll_all();
        const std::string id = c.id_of(kProvider);
        Batch batch = reset_batch(1);
        batch.changes = {Delta{RootDelta{{Patch{SetPatch{{}, json::Value(std::string(30'000, 'v'))}}}}}};
        auto transfer = begin_document_transfer(id, 1, batch);
        ASSERT_TRUE(transfer.ok());
        auto first = next_document_chunk(transfer.value());
        ASSERT_TRUE(first);
        ASSERT_EQ(c.client.handle_document_packet(*first), PacketUse::Consumed);
        c.clock += waited;
        ASSERT_TRUE(c.client.subscribe_document(kProvider).ok());
        const auto controls = c.poll_all();
        const auto& entry = c.client.entries().at(encode_document_selector_json(kProvider));
        const bool expired = waited >= 30'000;
        EXPECT_EQ(entry.failures, expired ? 1 : 0) << waited;
        EXPECT_EQ(c.id_of(kProvider) != id, expired) << waited;
        EXPECT_EQ(subscribes(controls).size(), expired ? 1u : 0u) << waited;
    }
}

TEST(DocumentClientFallback, ARefusedCapabilityReadsTheTableAndWorkspaceInPages) {
    struct Case {
        const char* name;
        Reply refusal;
    };
    const Case cases[] = {
        {"refused", Reply{Reply::CommandRefused{std::string(kSyncProbeId), "Unknown request"}}},
        {"paged", Reply{Reply::DocumentPage{std::string(kSyncProbeId), Page{}}}},
    };
    for (const Case& k : cases) {
        Client c(false);
        EXPECT_EQ(c.client.handle_sync_reply(k.refusal), ReplyUse::Consumed) << k.name;
        EXPECT_EQ(c.client.sync_state(), DocumentSyncState::Disabled);
        const std::vector<ClientControl> reads = c.poll_all();
        ASSERT_EQ(reads.size(), 1u) << k.name;
        const auto* read = std::get_if<ClientControl::Read>(&reads[0].value);
        ASSERT_TRUE(read);
        const Document workspace{Document::Workspace{}};
        EXPECT_EQ(read->id, encode_document_selector_json(workspace));
        EXPECT_EQ(read->request, (PageRequest{workspace, std::nullopt, 0, 12288}));
    }
    // With more wanted than eight, the first eight in key order are read and Workspace waits.
    Client c(false);
    for (std::uint64_t agent = 1; agent <= 9; ++agent)
        ASSERT_TRUE(c.client.subscribe_document(Document{Document::Provider{agent}}).ok());
    ASSERT_EQ(c.client.handle_sync_reply(cases[0].refusal), ReplyUse::Consumed);
    const std::vector<ClientControl> reads = c.poll_all();
    ASSERT_EQ(reads.size(), 8u);
    auto key = c.client.entries().begin();
    for (const ClientControl& r : reads) {
        const auto* read = std::get_if<ClientControl::Read>(&r.value);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->id, key->first);
        ++key;
    }
}

// A new binding forgets every subscription and the queue; only another
// workspace or host incarnation empties what the window sees.
TEST(DocumentClientBinding, ANewBindingResubscribesAndAnotherHostClearsTheView) {
    struct Case {
        const char* name;
        StreamBinding next;
        bool view_kept;
    };
    for (const Case& k : {Case{"same host", kBinding, true}, Case{"restarted host", StreamBinding{"rw", "inc-2"}, false},
                          Case{"another workspace", StreamBinding{"rw-2", "inc-1"}, false}}) {
        Client c;
        ASSERT_TRUE(c.client.subscribe_document(kProvider).ok());
        c.poll_all();
        const std::string key = encode_document_selector_json(kProvider);
        const std::string id = c.id_of(kProvider);
        ASSERT_EQ(c.client.handle_document_packet(packet_for(id, 1, reset_batch(5))), PacketUse::Consumed) << k.name;
        {
            std::lock_guard lock(c.view->mu);
            ASSERT_TRUE(c.view->documents.count(key)) << k.name;
            c.view->refusals["other"] = "no";
        }
        ASSERT_EQ(c.client.queued(), 1u) << k.name;  // the Ack, not yet polled

        c.client.bind_document_client(k.next);
        EXPECT_EQ(c.client.sync_state(), DocumentSyncState::Unknown) << k.name;
        EXPECT_EQ(c.client.queued(), 0u) << k.name;
        EXPECT_EQ(c.client.binding(), k.next) << k.name;
        for (const auto& [entry_key, entry] : c.client.entries()) {
            EXPECT_FALSE(entry.id) << k.name << " " << entry_key;
            EXPECT_EQ(entry.replica.binding, k.next) << k.name;
        }
        {
            std::lock_guard lock(c.view->mu);
            EXPECT_EQ(c.view->documents.count(key) == 1, k.view_kept) << k.name;
            EXPECT_EQ(c.view->refusals.count("other") == 1, k.view_kept) << k.name;
        }
        // Nothing is subscribed until the host offers document sync again; a
        // probe answer of another version changes nothing.
        EXPECT_TRUE(subscribes(c.poll_all()).empty()) << k.name;
        EXPECT_EQ(c.client.handle_sync_reply(Reply{Reply::SyncCapabilities{std::string(kSyncProbeId), 2}}),
                  ReplyUse::Consumed);
        EXPECT_EQ(c.client.sync_state(), DocumentSyncState::Unknown) << k.name;
        EXPECT_EQ(c.client.handle_sync_reply(Reply{Reply::SyncCapabilities{std::string(kSyncProbeId), 1}}),
                  ReplyUse::Consumed);
        const std::vector<SubscribeRequest> again = subscribes(c.poll_all());
        EXPECT_EQ(again.size(), 4u) << k.name;  // the provider, Notifications, Workspace and Manager
        EXPECT_NE(c.id_of(kProvider), id) << k.name;
        // The same host continues from the replica's cursor; another starts afresh.
        const auto provider = std::find_if(again.begin(), again.end(),
                                           [](const SubscribeRequest& r) { return r.document == kProvider; });
        ASSERT_NE(provider, again.end()) << k.name;
        EXPECT_EQ(provider->cursor.has_value(), k.view_kept) << k.name;
        if (provider->cursor) {
            EXPECT_EQ(provider->cursor->sequence, 5u) << k.name;
        }
    }
}

}  // namespace client_steps
}  // namespace
}  // namespace vantoril::document_sync
