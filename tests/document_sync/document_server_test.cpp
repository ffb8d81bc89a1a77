/*
 * Exercises the host's side of a viewer session, from single table steps up to the threaded server
 * loop. Host couples a server to an in-process link and a fake window through a shared request
 * channel, with a clock moved by hand; Table drives the subscription functions alone and lets the
 * test answer samples itself. After the catch-up and the sync probe, a subscription goes round in
 * a circle: sample, batch, packets, acknowledgement, next sample. A false result from a server
 * call, or Verdict::End, means the session is over, while a refusal costs only the one request.
 */
#include "document_sync/document_server.h"

#include <gtest/gtest.h>

#include <array>
#include <condition_variable>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <thread>

#include "document_sync/fake_intake_window.h"
#include "document_sync/host_request_intake.h"
#include "document_sync/in_process_link.h"

namespace vantoril::document_sync {
namespace {
namespace server {

using intake_fixture::FakeWindow;
using intake_fixture::kNow;
using Verdict = TableStep::Verdict;
using intake_fixture::InProcessLink;

const StreamBinding kBinding{"rw", "inc-1"};

std::string catch_up() { return write_stream_message(StreamMessage{CatchupRequest{kBinding, 0}}); }

// The read counts as the probe only in this form, with the offset left at its default. The same id
// with offset 3 is handed to the window as an ordinary read.
std::string sync_probe() {
    PageRequest probe;
    probe.document.value = Document::Workspace{};
    probe.limit = 1;
    return write_client_control(ClientControl{ClientControl::Read{std::string(kSyncProbeId), probe}});
}

std::string subscribe(std::string id, Document document) {
    return write_client_control(
        ClientControl{ClientControl::Sync{std::move(id), SyncRequest{SubscribeRequest{std::move(document), {}, {}}}}});
}

Document conversation(std::uint64_t agent) { return Document{Document::Conversation{agent}}; }

// Sent texts of another kind fail to read as replies and are skipped, here and in stream_in, so a
// test can check one kind in a mixed log. Both keep the order of sending.
std::vector<Reply> replies_in(const std::vector<std::string>& sent) {
    std::vector<Reply> out;
    for (const std::string& s : sent)
        if (auto r = read_reply(s); r.ok()) out.push_back(r.value());
    return out;
}

std::vector<StreamMessage> stream_in(const std::vector<std::string>& sent) {
    std::vector<StreamMessage> out;
    for (const std::string& s : sent)
        if (auto m = read_stream_message(s); m.ok()) out.push_back(m.value());
    return out;
}

// The revisions of agent 1 in the record events sent.
std::vector<std::uint64_t> agent_revisions_in(const std::vector<std::string>& sent) {
    // Only live events count. Records inside a snapshot arrive as other messages and leave no
    // trace here, so a test that expects revision 1 is sure it came as an event.
    std::vector<std::uint64_t> out;
    for (const StreamMessage& m : stream_in(sent))
        if (const auto* event = std::get_if<StreamEvent>(&m.value))
            if (const auto* upsert = std::get_if<UpsertChange>(&event->change.value))
                if (const auto* agent = std::get_if<AgentRow>(&upsert->record.value); agent && agent->id == 1)
                    out.push_back(agent->revision);
    return out;
}

// The host's publisher: agent 1 at `revision`, announced or not.
void post(RecordStreamSource& records, std::uint64_t revision, bool announce = true) {
    Record record{AgentRow{1, 1, "Scout", 1, revision, true}};
    {
        // The lock ends before announce_change runs, so whoever the announcement wakes does not
        // find the mutex held by this thread.
        std::lock_guard lock(records.mu);
        ASSERT_EQ(publish_record_rows(records.stream, DocumentRows{{format_document_row_key(record), record}}),
                  StreamOutcome::StreamOk);
    }
    if (announce) records.announce_change();
}

// A host with one shared workspace, a window behind its intake, and a clock the
// test moves.
struct Host {
    FakeWindow window;
    IntakeState intake;
    std::shared_ptr<HostRequestChannel> channel = std::make_shared<HostRequestChannel>(64);
    std::shared_ptr<SessionLiveness> session = std::make_shared<SessionLiveness>();
    std::shared_ptr<RecordStreamSource> records = std::make_shared<RecordStreamSource>();
    std::uint64_t clock = kNow;
    InProcessLink link;
    // Declared last so that it is destroyed first: it refers to link and its setup calls back into
    // this Host. A test that replaces it builds the new one from setup() again.
    std::unique_ptr<DocumentServer> server;

    Host() {
        // The binding has to be in place before a catch-up arrives, because one that names another
        // binding ends the session.
        records->stream.binding = kBinding;
        server = std::make_unique<DocumentServer>(setup(), link);
    }

    DocumentServerSetup setup() {
        DocumentServerSetup s;
        s.authority = CommandAuthority{"alice", "laptop", "rw", "inc-1", 5, 0};
        // Reads the member at each call, so moving clock moves the server's time. The lambda holds
        // this, so a Host must not change its address.
        s.now_ms = [this] { return clock; };
        s.expiry_ms = [] { return kNow + 3'600'000; };
        s.sign_in_current = [] { return true; };
        // Shared rather than copied, so a test can withdraw the session, fill the channel or
        // publish records after the server exists.
        s.session = session;
        s.requests = channel;
        s.records = records;
        return s;
    }

    // Opens the session with the clock, the catch-up and the probe, without which a subscribe
    // would end it. The output of the opening is thrown away so that a test sees just what it
    // causes itself.
    void opened() {
        ASSERT_TRUE(server->send_opening_clock());
        ASSERT_TRUE(server->open(catch_up()));
        ASSERT_TRUE(server->on_viewer_message(sync_probe()));
        link.take_sent();
    }

    // One window frame and the server's relay of what it answered.
    bool frame() {
        // The window gets the same time as the server before it works. It then answers what waits
        // in the channel, and the server relays the finished answers.
        window.now = clock;
        handle_remote_viewer_commands(window, intake, *channel);
        return server->on_host_replies();
    }
};

TEST(DocumentServer, AFirstMessageThatIsNotACatchUpDisconnects) {
    // Each of the four is wrong in its own way: a client control, a stream message of another
    // kind, a catch-up for another binding, and text that is no JSON.
    const std::string firsts[] = {sync_probe(), write_stream_message(StreamMessage{StreamCursor{kBinding, 0}}),
                                  write_stream_message(StreamMessage{CatchupRequest{{"other", "inc-1"}, 0}}),
                                  "not json"};
    for (const std::string& first : firsts) {
        Host host;
        host.link.viewer_sends(first);
        // Nobody sets stop, so the join below returns only if the refused first message ends the
        // loop; otherwise the test would hang.
        std::atomic<bool> stop{false};
        std::thread task([&] { run_document_server(host.setup(), host.link, stop); });
        task.join();  // ends by itself
        const std::vector<Reply> replies = replies_in(host.link.take_sent());
        ASSERT_EQ(replies.size(), 1u) << first;  // the opening clock and nothing after it
        EXPECT_TRUE(std::holds_alternative<Reply::HostClock>(replies[0].value));
    }
    Host host;
    EXPECT_TRUE(host.server->send_opening_clock());
    EXPECT_TRUE(host.server->open(catch_up()));
    // A second catch-up inside the session breaks the protocol.
    EXPECT_FALSE(host.server->on_viewer_message(catch_up()));
}

TEST(DocumentServer, ASessionNoLongerOfTheHostLinkEndsAfterItsCatchUp) {
    // The answer comes from on_host_link, and asked proves that the server consulted it. The
    // opening clock goes out before the question, so it appears in both cases.
    for (bool on_link : {true, false}) {
        Host host;
        DocumentServerSetup setup = host.setup();
        bool asked = false;
        setup.on_host_link = [&] { return asked = true, on_link; };
        DocumentServer server(std::move(setup), host.link);
        ASSERT_TRUE(server.send_opening_clock());
        EXPECT_EQ(server.open(catch_up()), on_link);
        EXPECT_TRUE(asked);
        const std::vector<std::string> sent = host.link.take_sent();
        const std::vector<Reply> replies = replies_in(sent);
        if (on_link) {
            EXPECT_EQ(replies.size(), 2u);  // the opening clock, then the clock before the stream
            EXPECT_FALSE(stream_in(sent).empty());
        } else {
            // Only the opening clock went out: no second clock, no record stream.
            ASSERT_EQ(replies.size(), 1u);
            EXPECT_TRUE(std::holds_alternative<Reply::HostClock>(replies[0].value));
            EXPECT_TRUE(stream_in(sent).empty());
        }
    }
}

TEST(DocumentServer, ACatchUpAtCursorZeroGetsASnapshotEvenOfAnEmptyStream) {
    // In the empty case nothing was ever published; in the other, an empty set of rows was. Both
    // must give the viewer a cursor, since without one it could not tell an empty stream from an
    // unsynchronised one.
    for (bool empty : {true, false}) {
        Host host;
        if (!empty) {
            DocumentRows rows;
            ASSERT_EQ(publish_record_rows(host.records->stream, rows), StreamOutcome::StreamOk);
        }
        ASSERT_TRUE(host.server->open(catch_up()));
        RecordStreamState viewer;
        viewer.binding = kBinding;
        for (const std::string& sent : host.link.take_sent()) {
            auto m = read_stream_message(sent);
            if (!m.ok()) continue;  // the host clock
            EXPECT_EQ(apply_record_stream_message(viewer, m.value()), StreamOutcome::StreamOk) << sent;
        }
        // The viewer's copy is synchronised: it has a cursor.
        ASSERT_TRUE(viewer.cursor.has_value()) << empty;
        EXPECT_EQ(*viewer.cursor, host.records->stream.cursor);
    }
}

TEST(DocumentServer, ACatchUpOlderThanTheKeptHistoryGetsASnapshotAndARecentOneItsEvents) {
    Host host;
    for (std::uint64_t revision = 1; revision <= kEventHistoryLimit + 44; ++revision) post(*host.records, revision, false);
    const std::uint64_t last = host.records->stream.cursor;
    struct Case {
        const char* what;
        std::uint64_t cursor;
        bool snapshot;
    };
    // Counted back from last: a viewer at last - kEventHistoryLimit needs exactly the kept events,
    // while one step earlier it needs an event that was dropped. Events with a gap would be
    // useless to it, hence the snapshot.
    const Case cases[] = {
        {"the first event was dropped long ago", 1, true},
        {"the event after the cursor was just dropped", last - kEventHistoryLimit - 1, true},
        {"the oldest kept event follows the cursor", last - kEventHistoryLimit, false},
        {"one event behind", last - 1, false},
    };
    for (const Case& c : cases) {
        InProcessLink link;
        DocumentServer server(host.setup(), link);
        ASSERT_TRUE(server.open(write_stream_message(StreamMessage{CatchupRequest{kBinding, c.cursor}}))) << c.what;
        const std::vector<StreamMessage> sent = stream_in(link.take_sent());
        ASSERT_FALSE(sent.empty()) << c.what;
        if (c.snapshot) {
            EXPECT_TRUE(std::holds_alternative<SnapshotBegin>(sent.front().value)) << c.what;
            EXPECT_TRUE(std::holds_alternative<SnapshotEnd>(sent.back().value)) << c.what;
            for (const StreamMessage& m : sent) EXPECT_FALSE(std::holds_alternative<StreamEvent>(m.value)) << c.what;
        } else {
            // Each event moves the cursor by one, so a viewer one behind gets one message and the
            // oldest one served gets kEventHistoryLimit.
            EXPECT_EQ(sent.size(), last - c.cursor) << c.what;
            for (const StreamMessage& m : sent) EXPECT_TRUE(std::holds_alternative<StreamEvent>(m.value)) << c.what;
        }
        if (c.snapshot) {
            // The snapshot alone brings an empty copy to the host's cursor.
            RecordStreamState viewer;
            viewer.binding = kBinding;
            for (const StreamMessage& m : sent)
                EXPECT_EQ(apply_record_stream_message(viewer, m), StreamOutcome::StreamOk) << c.what;
            ASSERT_TRUE(viewer.cursor.has_value()) << c.what;
            EXPECT_EQ(*viewer.cursor, last) << c.what;
        }
    }
}

TEST(DocumentServer, SyncIdsOutsideTheirAlphabetOrLengthEndTheSession) {
    // Ids take letters, digits and hyphens, 1 to 96 characters. The others tried here end the
    // session instead of refusing the one subscription; kept tells whether the session goes on.
    const struct {
        std::string id;
        bool kept;
    } cases[] = {
        {std::string(96, 'a'), true}, {"ds-1-A9", true},     {std::string(97, 'a'), false},
        {"ds_1", false},              {"", false},           {"ds.1", false},
    };
    for (const auto& c : cases) {
        Host host;
        host.opened();
        EXPECT_EQ(host.server->on_viewer_message(subscribe(c.id, conversation(1))), c.kept) << c.id;
    }
}

TEST(DocumentServer, ASyncBeforeTheProbeOrWithABadIdEndsTheSession) {
    // The id is valid here; only the missing probe ends this session. The second host has had its
    // probe, and there the space in the id does it.
    Host host;
    ASSERT_TRUE(host.server->open(catch_up()));
    EXPECT_FALSE(host.server->on_viewer_message(subscribe("ds-1", conversation(1))));
    Host probed;
    probed.opened();
    EXPECT_FALSE(probed.server->on_viewer_message(subscribe("ds 1", conversation(1))));
}

TEST(DocumentServer, TheTenthSubscriptionIsRefused) {
    Host host;
    host.opened();
    // Nine subscriptions are the limit. Accepting one sends nothing, which the empty reply list
    // confirms.
    for (std::uint64_t i = 1; i <= 9; ++i)
        ASSERT_TRUE(host.server->on_viewer_message(subscribe("ds-" + std::to_string(i), conversation(i))));
    EXPECT_TRUE(replies_in(host.link.take_sent()).empty());
    // True together with a refusal: going over the limit costs the viewer this subscription, not
    // the session.
    ASSERT_TRUE(host.server->on_viewer_message(subscribe("ds-10", conversation(10))));
    const std::vector<Reply> replies = replies_in(host.link.take_sent());
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0], (Reply{Reply::DocumentRefused{"ds-10", std::string(kSubscriptionLimit)}}));
    EXPECT_EQ(host.server->table().subscriptions.size(), 9u);
    // The same selector under another id is a duplicate.
    ASSERT_TRUE(host.server->on_viewer_message(
        write_client_control(ClientControl{ClientControl::Sync{"ds-11", SyncRequest{UnsubscribeRequest{}}}})));
    // ds-11 was never subscribed, so its unsubscribe changes nothing; this one brings the live
    // count from nine to eight.
    ASSERT_TRUE(host.server->on_viewer_message(
        write_client_control(ClientControl{ClientControl::Sync{"ds-9", SyncRequest{UnsubscribeRequest{}}}})));
    // Eight are live, so there is room, but ds-1 still holds conversation 1. The duplicate is
    // refused with the same text as the limit.
    ASSERT_TRUE(host.server->on_viewer_message(subscribe("ds-12", conversation(1))));
    EXPECT_EQ(replies_in(host.link.take_sent()),
              (std::vector<Reply>{Reply{Reply::DocumentRefused{"ds-12", std::string(kSubscriptionLimit)}}}));
    // With one unsubscribed, a new selector fits again: live subscriptions are
    // counted.
    ASSERT_TRUE(host.server->on_viewer_message(subscribe("ds-13", conversation(13))));
    EXPECT_TRUE(host.link.take_sent().empty());
    // An id used before ends the session.
    ASSERT_TRUE(host.server->on_viewer_message(
        write_client_control(ClientControl{ClientControl::Sync{"ds-13", SyncRequest{UnsubscribeRequest{}}}})));
    // Room is not the matter here: ds-13 has just gone, leaving eight, but ds-9 was spent when it
    // was first accepted.
    EXPECT_FALSE(host.server->on_viewer_message(subscribe("ds-9", conversation(9))));
}

// A session accepts 4,096 subscription ids in all; an id is never taken twice.
TEST(DocumentServer, TheSubscriptionIdsOfASessionAreBounded) {
    SubscriptionTable table;
    auto subscribe_at = [&](const std::string& id) {
        return handle_sync_request(table, id, SyncRequest{SubscribeRequest{conversation(1), {}, {}}}, kNow).verdict;
    };
    // Unsubscribing each time keeps at most one subscription live, so the live limit plays no part
    // and only the record of used ids grows.
    for (std::size_t i = 1; i <= kMaxUsedSubscriptionIds; ++i) {
        const std::string id = "ds-" + std::to_string(i);
        ASSERT_EQ(subscribe_at(id), Verdict::Continue) << id;
        ASSERT_EQ(handle_sync_request(table, id, SyncRequest{UnsubscribeRequest{}}, kNow).verdict, Verdict::Continue);
    }
    for (const char* id : {"ds-4097", "ds-1", "ds-4096"}) {
        EXPECT_EQ(subscribe_at(id), Verdict::End) << id;
        EXPECT_TRUE(table.subscriptions.empty()) << id;
    }
}

// A table driven by hand: the window's side is a channel the test answers.
struct Table {
    SubscriptionTable table;
    HostRequestChannel channel{4};
    std::uint64_t now = kNow;

    Verdict sync(const std::string& id, SyncRequest request) {
        return handle_sync_request(table, id, request, now).verdict;
    }
    // Samples if one is due; the request the window got, if any.
    std::optional<HostRequest> tick() {
        // Taking the request out again leaves the channel empty, but the table still counts the
        // sample as pending until answer is called.
        sample_due_subscription(table, now, CommandAuthority{}, nullptr, channel, {});
        return channel.try_receive_host_request();
    }
    TableStep answer(HostRequest& request, HostAnswer answer) {
        request.reply.put(std::move(answer));
        return handle_owner_sample_reply(table, now);
    }
};

// A git diff selector whose compact JSON is exactly `bytes` long.
Document git_diff_of_size(std::size_t bytes) {
    Document document{Document::GitDiff{""}};
    // Measures the selector with an empty path and fills the rest. The letter p needs no escape,
    // so each one adds one byte: if the empty form took 40 bytes, a size of 100 gives 60 letters.
    // A size below the empty form would wrap the subtraction.
    const std::size_t bare = encode_document_selector_json(document).size();
    std::get<Document::GitDiff>(document.value).path.assign(bytes - bare, 'p');
    return document;
}

TEST(DocumentServer, SubscribingAgainKeepsTheSubscriptionAndOversizedSubscribesEnd) {
    Table t;
    const Cursor cursor{"epoch-1", 4};
    ASSERT_EQ(t.sync("ds-1", SyncRequest{SubscribeRequest{conversation(1), cursor, {}}}), Verdict::Continue);
    // An odd due time serves as a mark: a subscription replaced by the repeat below would lose it.
    t.table.subscriptions.at("ds-1").due_ms = kNow + 777;
    // The same id and selector: ignored, whatever cursor it carries.
    ASSERT_EQ(t.sync("ds-1", SyncRequest{SubscribeRequest{conversation(1), Cursor{"other", 9}, RowChronology{1, 2, 3, 4}}}),
              Verdict::Continue);
    const HostSubscription& kept = t.table.subscriptions.at("ds-1");
    EXPECT_EQ(kept.cursor, cursor);
    EXPECT_FALSE(kept.lower.has_value());
    EXPECT_EQ(kept.due_ms, kNow + 777);
    EXPECT_EQ(t.sync("ds-1", SyncRequest{SubscribeRequest{conversation(2), {}, {}}}), Verdict::End);

    struct Case {
        Document document;
        std::size_t epoch;
        Verdict verdict;
    };
    // Both limits are tried at their last allowed size and one byte above. An epoch length of 0
    // stands for no cursor.
    const Case cases[] = {
        {git_diff_of_size(kMaxSelectorBytes), 0, Verdict::Continue},
        {git_diff_of_size(kMaxSelectorBytes + 1), 0, Verdict::End},
        {conversation(3), kMaxEpochBytes, Verdict::Continue},
        {conversation(3), kMaxEpochBytes + 1, Verdict::End},
    };
    for (const Case& c : cases) {
        Table fresh;
        const std::optional<Cursor> at =
            c.epoch ? std::optional<Cursor>(Cursor{std::string(c.epoch, 'e'), 1}) : std::nullopt;
        EXPECT_EQ(fresh.sync("ds-2", SyncRequest{SubscribeRequest{c.document, at, {}}}), c.verdict) << c.epoch;
        EXPECT_EQ(fresh.table.used_ids.contains("ds-2"), c.verdict == Verdict::Continue);
    }
}

// A subscription with one delivery in flight: generation 7, cursor
// {"epoch-1", 3}, lower {5,5,5,5}.
struct Delivering : Table {
    const Cursor cursor{"epoch-1", 3};
    const RowChronology lower{5, 5, 5, 5};

    Delivering() {
        EXPECT_EQ(sync("ds-1", SyncRequest{SubscribeRequest{conversation(1), {}, {}}}), Verdict::Continue);
        // Set to 6 so that the delivery gets generation 7, with room for a wrong generation on
        // either side.
        table.delivery_counter = 6;
        std::optional<HostRequest> sampled = tick();
        EXPECT_TRUE(sampled.has_value());
        Batch batch;
        batch.binding = kBinding;
        batch.document = conversation(1);
        batch.reset = true;
        batch.cursor = cursor;
        batch.lower = lower;
        batch.more = true;
        EXPECT_EQ(answer(*sampled, SyncSample{"ds-1", batch, std::nullopt}).verdict, Verdict::Continue);
        // Takes all packets, so that the transfer is over and just the acknowledgement is
        // outstanding.
        while (delivery_turn(table, now)) {
        }
    }
    Verdict ack(std::uint64_t delivery, Cursor at, std::optional<RowChronology> bound) {
        return sync("ds-1", SyncRequest{AckRequest{delivery, std::move(at), bound}});
    }
};

TEST(DocumentServer, AnAckMustMatchTheDeliveryInFlight) {
    struct Case {
        const char* name;
        std::uint64_t delivery;
        Cursor cursor;
        std::optional<RowChronology> lower;
    };
    const RowChronology other{5, 5, 5, 6};
    // Each row departs from the delivery in one value. An acknowledgement that half matches cannot
    // tell the host what the viewer holds, so it ends the session.
    const Case mismatches[] = {
        {"an older generation", 6, Cursor{"epoch-1", 3}, RowChronology{5, 5, 5, 5}},
        {"a newer generation", 8, Cursor{"epoch-1", 3}, RowChronology{5, 5, 5, 5}},
        {"another epoch", 7, Cursor{"epoch-2", 3}, RowChronology{5, 5, 5, 5}},
        {"another sequence", 7, Cursor{"epoch-1", 2}, RowChronology{5, 5, 5, 5}},
        {"another lower", 7, Cursor{"epoch-1", 3}, other},
        {"no lower", 7, Cursor{"epoch-1", 3}, std::nullopt},
    };
    for (const Case& c : mismatches) {
        Delivering d;
        EXPECT_EQ(d.ack(c.delivery, c.cursor, c.lower), Verdict::End) << c.name;
    }

    Delivering d;
    EXPECT_EQ(d.sync("ds-9", SyncRequest{AckRequest{7, d.cursor, d.lower}}), Verdict::Continue);  // no such id
    // The 40 ms separate the time of the acknowledgement from that of the delivery, which lets the
    // due_ms check below show that the next sample is due at once.
    d.now += 40;
    ASSERT_EQ(d.ack(7, d.cursor, d.lower), Verdict::Continue);
    const HostSubscription& sub = d.table.subscriptions.at("ds-1");
    EXPECT_EQ(sub.cursor, d.cursor);
    EXPECT_EQ(sub.lower, d.lower);
    EXPECT_EQ(sub.last_acknowledged, 7u);
    EXPECT_FALSE(sub.in_flight.has_value());
    EXPECT_EQ(sub.due_ms, d.now);
    // Acks at or below the last accepted one are ignored, even with nothing in
    // flight; a newer one with nothing in flight ends.
    EXPECT_EQ(d.ack(7, d.cursor, d.lower), Verdict::Continue);
    // Neither cursor nor bound fits, but generation 3 is below the accepted 7, and that decides.
    EXPECT_EQ(d.ack(3, Cursor{"x", 0}, std::nullopt), Verdict::Continue);
    EXPECT_EQ(d.ack(8, d.cursor, d.lower), Verdict::End);
}

TEST(DocumentServer, DeliveriesTakeTheNextGenerationOrEndOrRefuse) {
    Batch batch;
    batch.binding = kBinding;
    batch.document = conversation(1);
    batch.cursor = Cursor{"epoch-1", 1};
    {
        // An exhausted delivery counter ends the session.
        Table t;
        ASSERT_EQ(t.sync("ds-1", SyncRequest{SubscribeRequest{conversation(1), {}, {}}}), Verdict::Continue);
        // No generation follows the largest one; going on would wrap to 0 and break the rising
        // order that acknowledgements rely on.
        t.table.delivery_counter = std::numeric_limits<std::uint64_t>::max();
        std::optional<HostRequest> sampled = t.tick();
        ASSERT_TRUE(sampled.has_value());
        EXPECT_EQ(t.answer(*sampled, SyncSample{"ds-1", batch, std::nullopt}).verdict, Verdict::End);
        EXPECT_FALSE(t.table.outgoing.has_value());
    }
    {
        // A transfer that cannot start refuses with its text and drops the subscription.
        Table t;
        // The underscore gets in because the table does not check the alphabet; the server does
        // that when it reads a message. Here the start of the transfer is what objects.
        ASSERT_EQ(t.sync("ds_1", SyncRequest{SubscribeRequest{conversation(1), {}, {}}}), Verdict::Continue);
        std::optional<HostRequest> sampled = t.tick();
        ASSERT_TRUE(sampled.has_value());
        const TableStep step = t.answer(*sampled, SyncSample{"ds_1", batch, std::nullopt});
        EXPECT_EQ(step.verdict, Verdict::Refuse);
        EXPECT_EQ(step.text, "Invalid subscription identity");
        EXPECT_TRUE(t.table.subscriptions.empty());
        EXPECT_FALSE(t.table.outgoing.has_value());
    }
    // A history page delivered clears the request; the last packet starts the
    // acknowledgement's 30 s.
    Table t;
    const RowChronology lower{5, 5, 5, 5};
    // A lower bound must be there, and the history request must name it, or no older page would be
    // sampled.
    ASSERT_EQ(t.sync("ds-1", SyncRequest{SubscribeRequest{conversation(1), {}, lower}}), Verdict::Continue);
    ASSERT_EQ(t.sync("ds-1", SyncRequest{HistoryRequest{lower}}), Verdict::Continue);
    std::optional<HostRequest> sampled = t.tick();
    ASSERT_TRUE(sampled.has_value());
    EXPECT_TRUE(sampled->sample.history);
    ASSERT_EQ(t.answer(*sampled, SyncSample{"ds-1", batch, std::nullopt}).verdict, Verdict::Continue);
    const HostSubscription& sub = t.table.subscriptions.at("ds-1");
    EXPECT_FALSE(sub.history);
    ASSERT_TRUE(sub.in_flight.has_value());
    EXPECT_EQ(sub.in_flight->generation, 1u);
    EXPECT_EQ(sub.in_flight->deadline_ms, kNow + kAckDeadlineMs);
    EXPECT_FALSE(t.tick().has_value());  // nothing else is sampled while a transfer is out
    ASSERT_TRUE(delivery_turn(t.table, t.now).has_value());
    t.now += 5000;
    // This turn finds no packet left, closes the transfer and restarts the deadline from the
    // present. A transfer that took 5 s therefore does not shorten the viewer's 30 s.
    EXPECT_FALSE(delivery_turn(t.table, t.now).has_value());
    EXPECT_FALSE(t.table.outgoing.has_value());
    EXPECT_EQ(sub.in_flight->deadline_ms, t.now + kAckDeadlineMs);
    // The last permitted moment is one millisecond before the deadline; at the deadline itself the
    // check fails.
    EXPECT_TRUE(check_delivery_deadlines(t.table, t.now + kAckDeadlineMs - 1));
    EXPECT_FALSE(check_delivery_deadlines(t.table, t.now + kAckDeadlineMs));
}

TEST(DocumentServer, HistoryRequestsStartAtTheLowerBoundOfAConversation) {
    const RowChronology lower{5, 5, 5, 5};
    struct Case {
        Document document;
        RowChronology before;
        Verdict verdict;
        bool history;
    };
    // The request must name the subscription's own bound. A position below it is refused as
    // changed, and one above it is ignored as out of date: {5,5,6,0} is already inside the window.
    // The Plans document is refused even though the bound matches, as it is no conversation.
    const Case cases[] = {
        {conversation(1), lower, Verdict::Continue, true},
        {conversation(1), RowChronology{5, 5, 5, 4}, Verdict::Refuse, false},
        {conversation(1), RowChronology{5, 5, 6, 0}, Verdict::Continue, false},
        {Document{Document::Plans{}}, lower, Verdict::Refuse, false},
    };
    for (const Case& c : cases) {
        Table t;
        ASSERT_EQ(t.sync("ds-1", SyncRequest{SubscribeRequest{c.document, {}, lower}}), Verdict::Continue);
        // Regular sampling is put off by 10 s, so a sample taken now can come from the history
        // request alone.
        t.table.subscriptions.at("ds-1").due_ms = kNow + 10'000;
        const TableStep step = handle_sync_request(t.table, "ds-1", SyncRequest{HistoryRequest{c.before}}, t.now);
        EXPECT_EQ(step.verdict, c.verdict);
        if (c.verdict == Verdict::Refuse) {
            EXPECT_EQ(step.text, kHistoryChanged);
        }
        EXPECT_EQ(t.table.subscriptions.at("ds-1").history, c.history);
        std::optional<HostRequest> sampled = t.tick();
        EXPECT_EQ(sampled.has_value(), c.history);
        if (sampled) {
            EXPECT_TRUE(sampled->sample.history);
        }
    }
    // Without a lower bound, or for an unknown id, nothing happens.
    Table t;
    ASSERT_EQ(t.sync("ds-1", SyncRequest{SubscribeRequest{conversation(1), {}, {}}}), Verdict::Continue);
    EXPECT_EQ(t.sync("ds-1", SyncRequest{HistoryRequest{lower}}), Verdict::Continue);
    EXPECT_EQ(t.sync("ds-2", SyncRequest{HistoryRequest{lower}}), Verdict::Continue);
    EXPECT_FALSE(t.table.subscriptions.at("ds-1").history);
}

TEST(DocumentServer, UpToDateSamplesWaitTheirKindsIntervalAndAFullChannelRetries) {
    // A sample with neither batch nor refusal means nothing changed, and the wait depends on the
    // kind: 5,000 ms for git changes, 150 ms for a conversation.
    for (const auto& [document, interval] :
         {std::pair{Document{Document::GitChanges{}}, 5000}, std::pair{conversation(1), 150}}) {
        Table t;
        ASSERT_EQ(t.sync("ds-1", SyncRequest{SubscribeRequest{document, {}, {}}}), Verdict::Continue);
        std::optional<HostRequest> sampled = t.tick();
        ASSERT_TRUE(sampled.has_value());
        EXPECT_EQ(t.answer(*sampled, SyncSample{"ds-1", std::nullopt, std::nullopt}).verdict, Verdict::Continue);
        t.now += interval - 1;
        EXPECT_FALSE(t.tick().has_value());
        t.now += 1;
        EXPECT_TRUE(t.tick().has_value());
    }
    // A channel that does not take the sample: tried again 500 ms later.
    Table t;
    for (int i = 0; i < 4; ++i) {
        auto [sender, receiver] = make_reply_slot();
        HostRequest filler;
        filler.reply = std::move(sender);
        ASSERT_FALSE(t.channel.offer(std::move(filler)).has_value());
    }
    ASSERT_EQ(t.sync("ds-1", SyncRequest{SubscribeRequest{conversation(1), {}, {}}}), Verdict::Continue);
    // Called directly, since tick would then receive one of the fillers and report it as a sample.
    EXPECT_FALSE(sample_due_subscription(t.table, t.now, CommandAuthority{}, nullptr, t.channel, {}));
    EXPECT_EQ(t.table.subscriptions.at("ds-1").due_ms, kNow + kSampleRetryMs);
    EXPECT_FALSE(t.table.pending_sample.has_value());
}

TEST(DocumentServer, OwnerSampleRefusalsRemoveTheSubscription) {
    struct Case {
        std::function<void(HostRequest&)> answer;
        std::string text;
    };
    // Two answers carry their own text. An answer of the wrong kind and a sender dropped without
    // answering have none to offer, so both give kOwnerInterrupted.
    const Case cases[] = {
        {[](HostRequest& r) { r.reply.put(HostAnswer{SyncSample{"ds-1", std::nullopt, "no such agent"}}); },
         "no such agent"},
        {[](HostRequest& r) { r.reply.put(HostAnswer{Reply{Reply::CommandRefused{"ds-1", "refused"}}}); }, "refused"},
        {[](HostRequest& r) { r.reply.put(HostAnswer{Reply{Reply::HostClock{1}}}); },
         std::string(kOwnerInterrupted)},
        {[](HostRequest& r) { ReplySender dropped = std::move(r.reply); }, std::string(kOwnerInterrupted)},
    };
    for (const Case& c : cases) {
        Table t;
        ASSERT_EQ(t.sync("ds-1", SyncRequest{SubscribeRequest{conversation(1), {}, {}}}), Verdict::Continue);
        std::optional<HostRequest> sampled = t.tick();
        ASSERT_TRUE(sampled.has_value());
        // The case works on the request itself, because the dropped sender has no answer that
        // Table's answer could put.
        c.answer(*sampled);
        const TableStep step = handle_owner_sample_reply(t.table, t.now);
        EXPECT_EQ(step.verdict, Verdict::Refuse) << c.text;
        EXPECT_EQ(step.text, c.text);
        EXPECT_TRUE(t.table.subscriptions.empty());
        EXPECT_TRUE(t.table.sampling_ids.empty());
        // The id stays used.
        EXPECT_EQ(t.sync("ds-1", SyncRequest{SubscribeRequest{conversation(1), {}, {}}}), Verdict::End);
    }
}

TEST(DocumentServer, AnUnsubscribeStopsItsTransferAtTheNextTurn) {
    Table t;
    ASSERT_EQ(t.sync("ds-1", SyncRequest{SubscribeRequest{conversation(1), {}, {}}}), Verdict::Continue);
    std::optional<HostRequest> sampled = t.tick();
    ASSERT_TRUE(sampled.has_value());
    Batch batch;
    batch.binding = kBinding;
    batch.document = conversation(1);
    batch.reset = true;
    batch.cursor = Cursor{"epoch-1", 1};
    ASSERT_EQ(t.answer(*sampled, SyncSample{"ds-1", batch, std::nullopt}).verdict, Verdict::Continue);
    ASSERT_TRUE(t.table.outgoing.has_value());
    EXPECT_EQ(t.table.subscriptions.at("ds-1").in_flight->generation, 1u);
    // The transfer already stands; the next turn must produce no packet and clear it, since nobody
    // would take or acknowledge the rest.
    ASSERT_EQ(t.sync("ds-1", SyncRequest{UnsubscribeRequest{}}), Verdict::Continue);
    EXPECT_FALSE(delivery_turn(t.table, t.now).has_value());
    EXPECT_FALSE(t.table.outgoing.has_value());
}

TEST(DocumentServer, AnUnacknowledgedDeliveryEndsTheSessionAfter30Seconds) {
    Host host;
    host.opened();
    Batch batch;
    batch.binding = kBinding;
    batch.document = conversation(10);
    batch.reset = true;
    batch.cursor = Cursor{"epoch-1", 1};
    host.window.sample_batch = batch;
    ASSERT_TRUE(host.server->on_viewer_message(subscribe("ds-1", conversation(10))));
    ASSERT_TRUE(host.server->on_tick());  // the owner sample goes to the window
    EXPECT_TRUE(host.server->table().pending_sample.has_value());
    ASSERT_TRUE(host.frame());
    ASSERT_TRUE(host.server->has_transfer());
    int packets = 0;
    while (host.server->has_transfer()) {
        ASSERT_TRUE(host.server->on_transfer_turn());
        ++packets;
    }
    std::vector<std::string> sent = host.link.take_sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(is_document_chunk(sent[0]));
    EXPECT_EQ(packets, 2);  // one packet, then the turn that finds none left

    // The transfer ended without the clock moving, so the deadline counts from the present time;
    // the first tick falls 1 ms before it, the second on it.
    host.clock += kAckDeadlineMs - 1;
    EXPECT_TRUE(host.server->on_tick());
    host.clock += 1;
    EXPECT_FALSE(host.server->on_tick());
}

TEST(DocumentServer, AnAcknowledgedDeliveryIsSampledAgainAndAMismatchedAckEnds) {
    Host host;
    host.opened();
    Batch batch;
    batch.binding = kBinding;
    batch.document = conversation(10);
    batch.cursor = Cursor{"epoch-1", 1};
    host.window.sample_batch = batch;
    ASSERT_TRUE(host.server->on_viewer_message(subscribe("ds-1", conversation(10))));
    ASSERT_TRUE(host.server->on_tick());
    ASSERT_TRUE(host.frame());
    while (host.server->has_transfer()) ASSERT_TRUE(host.server->on_transfer_turn());
    // The bound is left out because the batch carried none, and an acknowledgement must repeat
    // what was delivered.
    auto ack = [](std::uint64_t delivery, std::uint64_t sequence) {
        return write_client_control(ClientControl{
            ClientControl::Sync{"ds-1", SyncRequest{AckRequest{delivery, Cursor{"epoch-1", sequence}, std::nullopt}}}});
    };
    ASSERT_TRUE(host.server->on_viewer_message(ack(1, 1)));
    ASSERT_TRUE(host.server->on_viewer_message(ack(1, 1)));  // a second ack of the same delivery is ignored
    EXPECT_FALSE(host.server->table().subscriptions.at("ds-1").in_flight.has_value());
    host.clock += kServerTickMs;
    ASSERT_TRUE(host.server->on_tick());
    EXPECT_TRUE(host.server->table().pending_sample.has_value());
    ASSERT_TRUE(host.frame());
    while (host.server->has_transfer()) ASSERT_TRUE(host.server->on_transfer_turn());
    // Generation 2 is right, the sequence is not: the batch said 1.
    EXPECT_FALSE(host.server->on_viewer_message(ack(2, 7)));  // not the cursor delivered
}

TEST(DocumentServer, ViewsPolledOftenDoNotStarveAViewPolledRarely) {
    Host host;
    host.opened();
    // Three conversations polled every 150 ms come first in key order; one
    // sample a tick keeps one of them due at every tick.
    std::map<std::string, int> sampled;
    // Answers everything as unchanged, so no transfer gets in the way and the counts reflect the
    // choice of subscription alone.
    host.window.sampler = [&](const HostRequest& request, std::uint64_t) {
        ++sampled[request.id];
        return SyncSample{request.id, std::nullopt, std::nullopt};
    };
    for (std::uint64_t i = 1; i <= 3; ++i)
        ASSERT_TRUE(host.server->on_viewer_message(subscribe("ds-" + std::to_string(i), conversation(i))));
    ASSERT_TRUE(host.server->on_viewer_message(subscribe("ds-9", Document{Document::Plans{}})));
    // At 50 ms a tick, three views due every 150 ms can use up every tick. Picking the first due
    // id each time would leave ds-9 waiting for good. The 100 ticks leave enough samples for the
    // three to stay well above ten each.
    for (int tick = 0; tick < 100; ++tick) {
        ASSERT_TRUE(host.server->on_tick());
        ASSERT_TRUE(host.frame());
        host.clock += kServerTickMs;
    }
    EXPECT_GT(sampled["ds-9"], 0);
    for (const char* id : {"ds-1", "ds-2", "ds-3"}) EXPECT_GT(sampled[id], 10) << id;
}

std::string query(std::string id) {
    return write_client_control(ClientControl{ClientControl::ReceiptQuery{std::move(id)}});
}

std::string read_at(std::string id, std::uint64_t offset) {
    PageRequest request;
    // With offset 0 and a probe's id this has the probe's form; another offset makes it an
    // ordinary page read.
    request.document.value = Document::Workspace{};
    request.offset = offset;
    request.limit = 1;
    return write_client_control(ClientControl{ClientControl::Read{std::move(id), request}});
}

TEST(DocumentServer, ForwardedRequestsAreBoundedAndRefusedWithTheirKindsText) {
    {
        // 32 outstanding: the next is refused at once.
        Host host;
        host.opened();
        // Nothing takes requests out of the channel here, so all 32 stay outstanding. The channel
        // has 64 places, which makes the server's own limit the one that is met.
        for (int i = 0; i < 32; ++i) ASSERT_TRUE(host.server->on_viewer_message(query("q-" + std::to_string(i))));
        EXPECT_TRUE(host.link.take_sent().empty());
        ASSERT_TRUE(host.server->on_viewer_message(query("q-32")));
        ASSERT_TRUE(host.server->on_viewer_message(read_at("r-1", 0)));
        EXPECT_EQ(replies_in(host.link.take_sent()),
                  (std::vector<Reply>{Reply{Reply::CommandRefused{"q-32", std::string(kRequestQueueFull)}},
                                      Reply{Reply::DocumentRefused{"r-1", std::string(kReadQueueFull)}}}));
        EXPECT_EQ(host.channel->size(), 32u);
    }
    {
        // A full channel.
        Host host;
        host.channel = std::make_shared<HostRequestChannel>(1);
        // The first server keeps the channel it was built with, so it has to be rebuilt to use the
        // small one.
        host.server = std::make_unique<DocumentServer>(host.setup(), host.link);
        host.opened();
        // Takes the only place. With one request outstanding the limit of 32 is far off, so the
        // next two refusals come from the channel and carry its texts.
        ASSERT_TRUE(host.server->on_viewer_message(query("q-1")));
        ASSERT_TRUE(host.server->on_viewer_message(query("q-2")));
        ASSERT_TRUE(host.server->on_viewer_message(read_at("r-1", 0)));
        EXPECT_EQ(replies_in(host.link.take_sent()),
                  (std::vector<Reply>{Reply{Reply::CommandRefused{"q-2", std::string(kRequestChannelFull)}},
                                      Reply{Reply::DocumentRefused{"r-1", std::string(kReadChannelFull)}}}));
    }
}

TEST(DocumentServer, RequestIdsAreBoundedAndAProbeInAnotherFormIsARead) {
    Host host;
    host.opened();
    ASSERT_TRUE(host.server->on_viewer_message(query(std::string(kMaxRequestIdBytes, 'q'))));
    ASSERT_TRUE(host.server->on_viewer_message(read_at(std::string(kSyncProbeId), 3)));
    EXPECT_TRUE(host.link.take_sent().empty());
    std::optional<HostRequest> forwarded = host.channel->try_receive_host_request();
    ASSERT_TRUE(forwarded.has_value());
    EXPECT_EQ(forwarded->kind, HostRequest::Kind::ReceiptQuery);
    EXPECT_EQ(forwarded->id.size(), kMaxRequestIdBytes);
    forwarded = host.channel->try_receive_host_request();
    ASSERT_TRUE(forwarded.has_value());
    EXPECT_EQ(forwarded->kind, HostRequest::Kind::Read);
    EXPECT_EQ(forwarded->read.offset, 3u);
    EXPECT_FALSE(host.server->on_viewer_message(query(std::string(kMaxRequestIdBytes + 1, 'q'))));
}

// A companion's opening read is its probe only in the probe's form; in any
// other form it is a page read for the window.
TEST(DocumentServer, ACompanionsProbeInAnotherFormIsForwarded) {
    Host host;
    auto companion = std::make_shared<ChannelCompanion>();
    // The companion gets the opening read's id and returns the text to send, or nothing for an id
    // that is not its own.
    companion->on_opening = [](std::string_view id) -> std::optional<std::string> {
        if (id != "polvane-dictation-v1") return std::nullopt;
        return std::string("{\"dictation\":true}");
    };
    DocumentServerSetup setup = host.setup();
    setup.companion = companion;
    host.server = std::make_unique<DocumentServer>(std::move(setup), host.link);
    host.opened();
    // Right id, wrong form: at offset 3 the companion must not answer. At offset 0, below, its
    // text goes out as it stands and the window sees nothing.
    ASSERT_TRUE(host.server->on_viewer_message(read_at("polvane-dictation-v1", 3)));
    EXPECT_TRUE(host.link.take_sent().empty());
    std::optional<HostRequest> forwarded = host.channel->try_receive_host_request();
    ASSERT_TRUE(forwarded.has_value());
    EXPECT_EQ(forwarded->kind, HostRequest::Kind::Read);
    ASSERT_TRUE(host.server->on_viewer_message(read_at("polvane-dictation-v1", 0)));
    EXPECT_EQ(host.link.take_sent(), std::vector<std::string>{"{\"dictation\":true}"});
    EXPECT_FALSE(host.channel->try_receive_host_request().has_value());
}

TEST(DocumentServer, ForwardsCommandsToTheWindowAndRelaysTheReceipt) {
    Host host;
    host.opened();
    Command command{2, std::to_string(kNow + 60'000) + "-a", "rw", "inc-1",
                    workspace_net::read_action_from_text(R"({"operation":"archive_completed"})").value()};
    ASSERT_TRUE(
        host.server->on_viewer_message(write_client_control(ClientControl{ClientControl::CommandMessage{command}})));
    EXPECT_EQ(host.server->pending_replies(), 1u);
    // The window may need several frames for one command, so up to five are run; the loop stops as
    // soon as no reply is pending.
    for (int i = 0; i < 5 && host.server->pending_replies() > 0; ++i) ASSERT_TRUE(host.frame());
    EXPECT_EQ(replies_in(host.link.take_sent()),
              (std::vector<Reply>{Reply{Reply::CommandReceipt{command.id, ReceiptState::Completed,
                                                              "Host archived completed tasks and deliveries"}}}));
}

TEST(DocumentServer, ARequestTheWindowDroppedIsAnsweredAsInterrupted) {
    Host host;
    host.opened();
    ASSERT_TRUE(host.server->on_viewer_message(
        write_client_control(ClientControl{ClientControl::ReceiptQuery{std::to_string(kNow + 1000) + "-q"}})));
    { auto dropped = host.channel->try_receive_host_request(); }  // the window closed before answering
    // Letting go of the request without an answer marks its slot, so the server can tell the
    // viewer instead of leaving the query pending.
    ASSERT_TRUE(host.server->on_host_replies());
    EXPECT_EQ(replies_in(host.link.take_sent()),
              (std::vector<Reply>{Reply{
                  Reply::CommandRefused{std::to_string(kNow + 1000) + "-q", std::string(kResponseInterrupted)}}}));
}

// A receiver moved over (as erasing from the middle of the server's pending
// replies does) lets go of its slot: a sender released afterwards calls no one.
TEST(ReplySlots, AReceiverMovedOverLetsGoOfItsSlot) {
    struct Case {
        const char* name;
        bool answered;  // the erased slot's answer was taken before the erase
    };
    for (const Case& c : {Case{"answered", true}, Case{"waiting", false}}) {
        SCOPED_TRACE(c.name);
        std::vector<ReplySender> senders;
        std::vector<ReplyReceiver> receivers;
        // The callbacks share ownership of the counters, so a late call would still be counted
        // rather than touch freed memory.
        auto calls = std::make_shared<std::array<int, 3>>();
        for (int i = 0; i < 3; ++i) {
            auto [sender, receiver] = make_reply_slot();
            receiver.on_ready([calls, i] { ++(*calls)[static_cast<std::size_t>(i)]; });
            senders.push_back(std::move(sender));
            receivers.push_back(std::move(receiver));
        }
        if (c.answered) {
            ASSERT_TRUE(senders[1].put(Reply{Reply::HostClock{1}}));
            ASSERT_TRUE(receivers[1].take().has_value());
        }
        // The answered case has had its call by now and the waiting case has not, so the
        // comparison is with the count at this point.
        const int before = (*calls)[1];
        // Moves the third receiver over the second and destroys the emptied last one, so index 1
        // then belongs to the third slot.
        receivers.erase(receivers.begin() + 1);
        // Releases the old sender, which would call a receiver still tied to the slot.
        senders[1] = ReplySender{};
        EXPECT_EQ((*calls)[1], before);
        // The slots that moved down still hear their senders.
        ASSERT_TRUE(senders[2].put(Reply{Reply::HostClock{2}}));
        EXPECT_EQ((*calls)[2], 1);
        ASSERT_EQ(receivers[1].state(), ReplyReceiver::State::Answered);
    }
}

// The server erases an answered request from the middle of its pending ones,
// goes, and its link with it; the window lets go of the erased request's slot
// last. (Under AddressSanitizer a callback left behind reads the freed link.)
TEST(DocumentServer, ASlotReleasedAfterTheServerAndItsLinkWentCallsNothing) {
    // The server and link under test are separate from the Host's own, so they can be destroyed
    // early while the channel lives on.
    Host host;
    auto link = std::make_unique<InProcessLink>();
    auto server = std::make_unique<DocumentServer>(host.setup(), *link);
    ASSERT_TRUE(server->send_opening_clock());
    ASSERT_TRUE(server->open(catch_up()));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(server->on_viewer_message(query("q-" + std::to_string(i))));
    // Holding the requests keeps their reply slots open past the server's end.
    std::vector<HostRequest> held;
    while (auto request = host.channel->try_receive_host_request()) held.push_back(std::move(*request));
    ASSERT_EQ(held.size(), 3u);
    ASSERT_TRUE(held[1].reply.put(Reply{Reply::CommandRefused{"q-1", "no"}}));
    link->take_sent();
    ASSERT_TRUE(server->on_host_replies());
    EXPECT_EQ(replies_in(link->take_sent()), (std::vector<Reply>{Reply{Reply::CommandRefused{"q-1", "no"}}}));
    EXPECT_EQ(server->pending_replies(), 2u);
    server.reset();
    link.reset();
    // The erased request's slot is released here, the two still pending ones just below; in both
    // cases the server that waited is gone.
    held[1].reply = ReplySender{};
    held.clear();
}

TEST(DocumentServer, EndsWhenTheAuthorityLapsesOrASendFails) {
    Host host;
    host.opened();
    // Withdrawn through the shared pointer after the opening; the next message, though well
    // formed, then ends the session.
    host.session->admitted = false;
    EXPECT_FALSE(host.server->on_viewer_message(sync_probe()));
    Host failing;
    failing.opened();
    failing.link.send_fails = true;
    // After a second the stream's cursor is due. Without that the tick would have nothing to send,
    // and a failing link would go unnoticed.
    failing.clock += 1000;
    EXPECT_FALSE(failing.server->on_tick());  // the record stream's cursor cannot go out
}

// Ticks every 50 ms from now until `until`, then sets the clock to it.
void tick_until(Host& host, std::uint64_t until) {
    // Ends with the clock at until but makes no tick there, so the caller decides what happens at
    // that moment. With until 5,017 ms ahead there are 100 ticks, at 0 to 4,950 ms, and then a
    // last step of 17 ms from 5,000.
    while (host.clock + kServerTickMs <= until) {
        ASSERT_TRUE(host.server->on_tick());
        host.clock += kServerTickMs;
    }
    host.clock = until;
}

TEST(DocumentServer, ARecordChangeAfterAQuietSecondGoesOutAtOnce) {
    struct Case {
        std::uint64_t quiet_ms;  // since the opening
        bool announced;          // else the next tick finds it
        bool empty_announcement;  // 300 ms before the change, one that changed nothing
    };
    // Quiet times of 0 show that the opening does not count as a send. At 5,017 ms the change
    // falls between two steps of the 50 ms grid.
    for (const Case c : {Case{0, true, false}, Case{0, false, false}, Case{1500, true, false},
                         Case{1500, false, false}, Case{5017, true, false}, Case{5017, false, false},
                         Case{1500, true, true}, Case{1500, false, true}}) {
        SCOPED_TRACE(::testing::Message() << c.quiet_ms << " ms, announced " << c.announced << ", empty announcement "
                                          << c.empty_announcement);
        Host host;
        host.opened();
        // An announcement that finds nothing new must not start the one-second wait, or the change
        // 300 ms later would be held back.
        if (c.empty_announcement) {
            ASSERT_NO_FATAL_FAILURE(tick_until(host, kNow + c.quiet_ms - 300));
            host.records->announce_change();
            ASSERT_TRUE(host.server->on_record_changes());
        }
        ASSERT_NO_FATAL_FAILURE(tick_until(host, kNow + c.quiet_ms));
        host.link.take_sent();
        post(*host.records, 1, c.announced);
        // The clock does not move: the change goes out in this very turn.
        ASSERT_TRUE(c.announced ? host.server->on_record_changes() : host.server->on_tick());
        EXPECT_EQ(agent_revisions_in(host.link.take_sent()), (std::vector<std::uint64_t>{1}));
        EXPECT_FALSE(host.server->next_stream_ms().has_value());  // nothing waits any more
    }
}

TEST(DocumentServer, ChangesWithinASecondOfASendGoOutTogetherWhenTheSecondEnds) {
    for (bool by_tick : {false, true}) {
        SCOPED_TRACE(by_tick ? "the tick ends the second" : "the change loop ends the second");
        Host host;
        host.opened();
        ASSERT_NO_FATAL_FAILURE(tick_until(host, kNow + 2000));
        const std::uint64_t sent_at = host.clock;
        post(*host.records, 1);
        ASSERT_TRUE(host.server->on_record_changes());
        ASSERT_EQ(agent_revisions_in(host.link.take_sent()), (std::vector<std::uint64_t>{1}));
        // Three more changes inside the second: nothing goes out, both ways of
        // finding them wait for its end.
        std::uint64_t revision = 1;
        // The change at 450 ms is posted without an announcement, to be found by the tick. Calling
        // both ways each time shows that neither sends early.
        for (std::uint64_t at : {100u, 450u, 999u}) {
            host.clock = sent_at + at;
            post(*host.records, ++revision, at != 450);
            ASSERT_TRUE(host.server->on_tick());
            ASSERT_TRUE(host.server->on_record_changes());
            EXPECT_TRUE(agent_revisions_in(host.link.take_sent()).empty()) << at;
            // The due time is fixed by the last send and does not move as more changes arrive;
            // otherwise a steady flow would hold the stream back for good.
            EXPECT_EQ(host.server->next_stream_ms(), std::optional<std::uint64_t>(sent_at + 1000)) << at;
        }
        host.clock = sent_at + 1000;
        ASSERT_TRUE(by_tick ? host.server->on_tick() : host.server->on_record_changes());
        // One catch-up with every change, the last one last.
        EXPECT_EQ(agent_revisions_in(host.link.take_sent()), (std::vector<std::uint64_t>{2, 3, 4}));
        // The next send may follow a second after this one, not earlier.
        host.clock = sent_at + 1500;
        post(*host.records, 5);
        ASSERT_TRUE(host.server->on_record_changes());
        ASSERT_TRUE(host.server->on_tick());
        EXPECT_TRUE(agent_revisions_in(host.link.take_sent()).empty());
        // The second counts from the send at 1,000 ms, so the change made at 1,500 ms waits until
        // 2,000 ms.
        host.clock = sent_at + 2000;
        ASSERT_TRUE(by_tick ? host.server->on_tick() : host.server->on_record_changes());
        EXPECT_EQ(agent_revisions_in(host.link.take_sent()), (std::vector<std::uint64_t>{5}));
    }
}

TEST(DocumentServer, TheStreamCursorAndTheHostClockKeepTheirCadence) {
    struct Case {
        bool sync;
        std::size_t cursors, clocks;  // in 30 s of ticks
    };
    // tick_until makes no tick at its end, so the last is at 29,950 ms and anything due at exactly
    // 30,000 ms is not counted. With sync enabled the stream cursor stops and the clock comes far
    // less often.
    for (const Case c : {Case{false, 30, 29}, Case{true, 0, 2}}) {
        SCOPED_TRACE(c.sync ? "sync enabled" : "sync never enabled");
        Host host;
        ASSERT_TRUE(host.server->send_opening_clock());
        ASSERT_TRUE(host.server->open(catch_up()));
        if (c.sync) {
            ASSERT_TRUE(host.server->on_viewer_message(sync_probe()));
        }
        host.link.take_sent();
        ASSERT_NO_FATAL_FAILURE(tick_until(host, kNow + 30'000));
        const std::vector<std::string> sent = host.link.take_sent();
        std::size_t cursors = 0;
        for (const StreamMessage& m : stream_in(sent)) cursors += std::holds_alternative<StreamCursor>(m.value);
        std::size_t clocks = 0;
        for (const Reply& r : replies_in(sent)) clocks += std::holds_alternative<Reply::HostClock>(r.value);
        EXPECT_EQ(cursors, c.cursors);
        EXPECT_EQ(clocks, c.clocks);
    }
}

// A link whose waits end only on a viewer message, an interrupt or its close,
// whatever time they were given: a server that nothing wakes waits for good.
class UntimedLink final : public ServerLink {
public:
    bool send(std::string bytes) override {
        std::lock_guard lock(mu_);
        sent_.push_back(std::move(bytes));
        cv_.notify_all();
        return true;
    }
    // Ignores the time it is given. Raises idle_ before waiting so that a test can see the server
    // at rest, and uses up woken_, so one interrupt ends one wait. An interrupt that comes before
    // the wait is not lost, because the flag stays set.
    std::optional<std::string> receive(std::uint64_t, bool& closed) override {
        std::unique_lock lock(mu_);
        while (inbox_.empty() && !closed_ && !woken_) {
            idle_ = true;
            // The condition variable serves both threads, so a change notifies all waiters and
            // each checks its own condition again.
            cv_.notify_all();
            cv_.wait(lock);
        }
        idle_ = false;
        woken_ = false;
        closed = closed_;
        if (inbox_.empty()) return std::nullopt;
        std::string m = std::move(inbox_.front());
        inbox_.pop_front();
        return m;
    }
    void interrupt() override {
        std::lock_guard lock(mu_);
        woken_ = true;
        cv_.notify_all();
    }
    void deliver(std::string message) {
        std::lock_guard lock(mu_);
        inbox_.push_back(std::move(message));
        cv_.notify_all();
    }
    void close() {
        std::lock_guard lock(mu_);
        closed_ = true;
        cv_.notify_all();
    }
    // Waits at most 10 s until `done` holds for what was sent (and, when
    // `idle`, the server waits in `receive`).
    bool wait_until(const std::function<bool(const std::vector<std::string>&)>& done, bool idle) {
        // done runs with the mutex held, so it must work from the list it is given and not call
        // the link. On a time-out the result is that of a last check.
        std::unique_lock lock(mu_);
        return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return done(sent_) && (!idle || idle_); });
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::string> inbox_;
    std::vector<std::string> sent_;
    bool closed_ = false;
    bool woken_ = false;
    bool idle_ = false;
};

TEST(DocumentServer, AnAnnouncedChangeWakesTheWaitingServerLoop) {
    Host host;
    // Atomic because the test moves it while the server thread reads it; the Host's own clock is a
    // plain number.
    std::atomic<std::uint64_t> now{kNow};
    DocumentServerSetup setup = host.setup();
    setup.now_ms = [&now] { return now.load(); };
    UntimedLink link;
    link.deliver(catch_up());
    link.deliver(sync_probe());
    std::atomic<bool> stop{false};
    std::thread task([&] { run_document_server(std::move(setup), link, stop); });
    // The probe is answered and the server waits for the viewer.
    const bool waiting = link.wait_until(
        [](const std::vector<std::string>& sent) {
            for (const Reply& r : replies_in(sent))
                if (std::holds_alternative<Reply::SyncCapabilities>(r.value)) return true;
            return false;
        },
        true);
    // Kept as a value instead of asserted on the spot: returning with the thread still joinable
    // would terminate the whole test program, so the assertions wait until after the join.
    bool delivered = false;
    if (waiting) {
        // Changing the clock wakes nobody, as this link knows no time; the announcement in post
        // has to do it.
        now = kNow + 5000;  // past any wait for the stream
        post(*host.records, 1);
        delivered = link.wait_until(
            [](const std::vector<std::string>& sent) {
                return agent_revisions_in(sent) == std::vector<std::uint64_t>{1};
            },
            false);
    }
    stop = true;
    // The close is what ends the wait in receive; stop alone would go unseen, since nothing else
    // here wakes the server.
    link.close();
    task.join();
    ASSERT_TRUE(waiting);
    EXPECT_TRUE(delivered);
}

}  // namespace server
}  // namespace
}  // namespace vantoril::document_sync
