// The viewer's sync loop and document client, step by step against what a
// host sends, and through the real document server and intake over the
// in-process link.
#include "document_sync/viewer_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <set>
#include <thread>

#include "document_sync/fake_intake_window.h"
#include "document_sync/linked_host.h"
#include "document_sync/command_upload.h"
#include "document_sync/remote_command_ledger.h"
#include "document_sync/document_state.h"
#include "document_sync/viewer_link.h"
#include "document_client_fixture.h"
#include "json/text_reader.h"

namespace vantoril::document_sync {
namespace {
namespace viewer {

using intake_fixture::FakeWindow;
using intake_fixture::LinkedHost;
using workspace_net::Action;

// Binding that the Loop fixture and the streams built for it share. Tests that need a foreign
// binding change just the second part, such as inc-0 or inc-2, so a mismatch there alone must be
// noticed.
const StreamBinding kBinding{"rw", "inc-1"};

// Records what the loop sends; a send may be made to fail.
class RecordingChannel final : public ViewerChannel {
public:
    // The limit is compared with what sent holds now, not with a running total. A take() empties
    // sent and so gives the channel room again; setting fail_after to sent.size() makes the very
    // next send fail.
    bool send(std::string bytes) override {
        if (fail_after && sent.size() >= *fail_after) return false;
        sent.push_back(std::move(bytes));
        return true;
    }
    // Reports no incoming bytes: these tests drive the loop by calling open, on_tick and
    // on_message themselves, so nothing needs to arrive through the channel.
    std::optional<std::string> receive(std::uint64_t, bool&) override { return std::nullopt; }
    // Leaves sent empty, so what a later take() returns was sent since the previous one. Tests
    // call it and drop the result to clear away the opening messages before they count.
    std::vector<std::string> take() { return std::exchange(sent, {}); }
    std::vector<std::string> sent;
    std::optional<std::size_t> fail_after;
};

// Keeps the order of sending and skips whatever does not read as a client control, such as the
// opening catch-up. A shorter result than sent is therefore no error by itself; tests check both
// sizes where it matters.
std::vector<ClientControl> controls_in(const std::vector<std::string>& sent) {
    std::vector<ClientControl> out;
    for (const std::string& s : sent)
        if (auto c = read_client_control(s); c.ok()) out.push_back(c.value());
    return out;
}

// Adds the result of ok() as 0 or 1. It counts fragments, not commands; the two agree in these
// tests because the small settings command fits in one fragment.
std::size_t fragments_in(const std::vector<std::string>& sent) {
    std::size_t n = 0;
    for (const std::string& s : sent) n += read_command_fragment(s).ok();
    return n;
}

// The name is the one part a caller may vary. The size limit tests lengthen it to bring a
// command's encoding to a chosen number of bytes.
Action settings_action(std::string name = "Renamed") {
    Action a;
    a.value.emplace<Action::WorkspaceSettings>(Action::WorkspaceSettings{std::move(name), "/tmp", "rev"});
    return a;
}

// Takes the identity from the caller, so a test can name the commands it later expects in the
// awaiting set or among the outcomes.
ClientControl command(std::string id) {
    return ClientControl{ClientControl::CommandMessage{Command{2, std::move(id), "rw", "inc-1", settings_action()}}};
}

std::string reply(Reply r) { return write_reply(r); }

// A loop over a recording channel with a clock the test moves.
struct Loop {
    std::uint64_t clock = 1000;
    std::shared_ptr<SharedDocumentView> view = std::make_shared<SharedDocumentView>();
    ViewerSessionState state{view, [this] { return clock; }};
    std::shared_ptr<RemoteViewerStatus> status = std::make_shared<RemoteViewerStatus>();
    std::shared_ptr<ViewerCommandQueue> queue = std::make_shared<ViewerCommandQueue>();
    RecordingChannel channel;
    std::unique_ptr<ViewerSyncLoop> loop;

    Loop() {
        ViewerLoopSetup s;
        s.binding = kBinding;
        // The text that status shows once a snapshot is complete; the last test of this loop
        // checks for exactly this string.
        s.route_text = "Connected directly";
        s.state = &state;
        s.status = status;
        s.queue = queue;
        s.now_ms = [this] { return clock; };
        loop = std::make_unique<ViewerSyncLoop>(std::move(s), channel);
    }
    // An empty result means no outcome is recorded for the identity. A refusal gives its detail
    // and anything else the word "receipt", so comparing with a refusal text also proves the
    // outcome is a refusal. Takes the status lock, so the caller must not hold it.
    std::string outcome_text(const std::string& id) {
        std::lock_guard lock(status->mu);
        auto it = status->command_outcomes.find(id);
        if (it == status->command_outcomes.end()) return {};
        if (const auto* r = std::get_if<Reply::CommandRefused>(&it->second.value)) return r->detail;
        return "receipt";
    }
};

TEST(ViewerSyncLoop, OpensWithTheCatchUpTheProbeAndTheAwaitingQueriesInOrder) {
    Loop l;
    // Given out of order on purpose: the queries must go out sorted by identity, 1000-a, 1000-c,
    // 2000-b. With the catch-up and the probe before these three, opening sends five messages.
    l.state.awaiting = {"2000-b", "1000-a", "1000-c"};
    ASSERT_TRUE(l.loop->open());
    const std::vector<std::string> sent = l.channel.take();
    ASSERT_EQ(sent.size(), 5u);
    // Without a completed snapshot the catch-up asks past every cursor, so the host sends a fresh one.
    auto first = read_stream_message(sent[0]);
    ASSERT_TRUE(first.ok());
    const auto* catch_up = std::get_if<CatchupRequest>(&first.value().value);
    ASSERT_TRUE(catch_up);
    EXPECT_EQ(catch_up->binding, kBinding);
    EXPECT_EQ(catch_up->cursor, std::numeric_limits<std::uint64_t>::max());
    // The catch-up is a stream message and does not read as a control, which leaves four: the
    // probe first, then the three receipt queries.
    const std::vector<ClientControl> controls = controls_in(sent);
    ASSERT_EQ(controls.size(), 4u);
    const auto& probe = std::get<ClientControl::Read>(controls[0].value);
    // The fixed id is how a reply is matched to the probe. Other tests refuse this id to tell the
    // client that the host has no document sync.
    EXPECT_EQ(probe.id, kSyncProbeId);
    EXPECT_EQ(probe.request.limit, 1u);
    std::vector<std::string> queried;
    for (std::size_t i = 1; i < controls.size(); ++i)
        queried.push_back(std::get<ClientControl::ReceiptQuery>(controls[i].value).id);
    EXPECT_EQ(queried, (std::vector<std::string>{"1000-a", "1000-c", "2000-b"}));

    // With a completed snapshot the next connection continues from its cursor.
    l.state.stream.cursor = 41;
    EXPECT_EQ(viewer_catch_up(l.state.stream, kBinding).cursor, 41u);
    // Another incarnation's stream starts over.
    EXPECT_EQ(viewer_catch_up(l.state.stream, {"rw", "inc-2"}).cursor, std::numeric_limits<std::uint64_t>::max());
}

TEST(ViewerSyncLoop, SendsAtMost64CommandsAwaitingReceiptsAndOneQueuedItemATick) {
    Loop l;
    ASSERT_TRUE(l.loop->open());
    l.channel.take();
    // Identities run from 100000-c to 100065-c, two more than may await receipts at once, so one
    // is refused for want of a place and one is still queued when a place comes free.
    for (int i = 0; i < 66; ++i) ASSERT_TRUE(l.queue->push(command(std::to_string(100000 + i) + "-c")));
    ASSERT_TRUE(l.loop->on_tick());
    EXPECT_EQ(fragments_in(l.channel.take()), 1u);  // one item a tick
    // Sixty-four more ticks take 100001-c to 100064-c from the queue. The first 63 are sent and
    // bring the awaiting set to 64; the last finds no place, and its tick sends nothing.
    for (int i = 1; i < 65; ++i) ASSERT_TRUE(l.loop->on_tick());
    EXPECT_EQ(fragments_in(l.channel.take()), 63u);
    EXPECT_EQ(l.state.awaiting.size(), 64u);
    // The command over the limit is not put back: it gets a refusal made on the viewer's side and
    // leaves the queue, so 100065-c is next in line.
    EXPECT_EQ(l.outcome_text("100064-c"), kTooManyAwaiting);
    // "executing" keeps a command awaiting; a final receipt frees its place.
    ASSERT_TRUE(l.loop->on_message(reply(Reply{Reply::CommandReceipt{"100000-c", ReceiptState::Executing, ""}})));
    EXPECT_EQ(l.state.awaiting.size(), 64u);
    ASSERT_TRUE(l.loop->on_message(reply(Reply{Reply::CommandReceipt{"100000-c", ReceiptState::Completed, "done"}})));
    EXPECT_EQ(l.state.awaiting.size(), 63u);
    // With 63 awaiting there is room for one, and the last queued command, 100065-c, takes the
    // place that 100000-c gave up.
    ASSERT_TRUE(l.loop->on_tick());
    EXPECT_EQ(fragments_in(l.channel.take()), 1u);
    EXPECT_TRUE(l.state.awaiting.count("100065-c"));
}

TEST(ViewerSyncLoop, ACommandJoinsTheAwaitingSetOnlyOnceWhollySent) {
    Loop l;
    ASSERT_TRUE(l.loop->open());
    // The opening messages are still in sent, so a limit equal to its size lets nothing more
    // through and the command's first fragment fails.
    l.channel.fail_after = l.channel.sent.size();
    ASSERT_TRUE(l.queue->push(command("100000-c")));
    EXPECT_FALSE(l.loop->on_tick());  // the connection ends
    // Opening a connection queries the receipt of each awaiting identity. A command that never
    // went out whole must not be among them, since the host cannot know it.
    EXPECT_TRUE(l.state.awaiting.empty());
}

TEST(ViewerSyncLoop, PagedReadsAreAdmittedEightAtATimeAndAssembledPageByPage) {
    Loop l;
    ASSERT_TRUE(l.loop->open());
    l.channel.take();
    // The host has no document sync: first-page reads go out as reads.
    ASSERT_TRUE(l.loop->on_message(reply(Reply{Reply::CommandRefused{std::string(kSyncProbeId), "unknown"}})));
    EXPECT_EQ(l.state.client.sync_state(), DocumentSyncState::Disabled);
    ASSERT_TRUE(l.loop->on_tick());
    // Nothing was subscribed: the fallback asks for the Workspace document alone.
    std::vector<ClientControl> sent = controls_in(l.channel.take());
    ASSERT_EQ(sent.size(), 1u);
    const auto& fallback = std::get<ClientControl::Read>(sent[0].value);
    EXPECT_EQ(fallback.request.document, Document{Document::Workspace{}});
    EXPECT_EQ(fallback.request.limit, kPageSize);
    EXPECT_EQ(fallback.request.offset, 0u);

    // Seven more reads fill the eight; a ninth new id and a repeated first page are not sent.
    for (std::uint64_t agent = 1; agent <= 8; ++agent)
        ASSERT_TRUE(l.queue->push(first_page_read(Document{Document::Provider{agent}})));
    ASSERT_TRUE(l.queue->push(first_page_read(Document{Document::Provider{1}})));
    // One queued item is handled a tick, so nine ticks go through the nine reads, counting the two
    // that send nothing.
    for (int i = 0; i < 9; ++i) ASSERT_TRUE(l.loop->on_tick());
    EXPECT_EQ(controls_in(l.channel.take()).size(), 7u);
    EXPECT_EQ(l.state.pending_reads.size(), kMaxPendingReads);

    // A 30,000-byte document arrives in three pages, each next read from where the last ended.
    std::string text = "{\"text\":\"" + std::string(30000 - 11, 'x') + "\"}";
    // The JSON around the text takes 11 bytes, 9 before it and 2 after, which leaves 29,989
    // letters. A wrong count here would shift the page bounds checked below.
    ASSERT_EQ(text.size(), 30000u);
    const Document workspace{Document::Workspace{}};
    // A paged read is identified by its document's selector, and the same string is the key in
    // pending_reads and in the status documents. The pages fed in below must carry it to be
    // matched to the fallback read.
    const std::string id = encode_document_selector_json(workspace);
    PageRequest request{workspace, std::nullopt, 0, kPageSize};
    std::vector<std::uint64_t> offsets;
    // Plays the host: builds the page that was asked for, hands it to the loop and takes the
    // loop's own next request as the one to serve. It ends when a page brings no further read,
    // which means the loop took the document as complete.
    for (;;) {
        auto page = build_document_page(request, text);
        ASSERT_TRUE(page.ok()) << page.error();
        ASSERT_TRUE(l.loop->on_message(reply(Reply{Reply::DocumentPage{id, page.value()}})));
        std::vector<ClientControl> next = controls_in(l.channel.take());
        if (next.empty()) break;
        ASSERT_EQ(next.size(), 1u);
        request = std::get<ClientControl::Read>(next[0].value).request;
        EXPECT_EQ(request.limit, kPageSize);
        // The follow-up read names the revision of the page just received, so the pieces joined
        // together belong to one version of the document. The first request has none, as no
        // version is known yet.
        EXPECT_EQ(request.revision, page.value().revision);
        offsets.push_back(request.offset);
    }
    // The pages cover bytes 0 to 12,287, 12,288 to 24,575 and the last 5,424 up to 30,000. The
    // first offset, 0, was asked for before this loop began, so two offsets are recorded.
    EXPECT_EQ(offsets, (std::vector<std::uint64_t>{12288, 24576}));
    std::lock_guard lock(l.status->mu);
    ASSERT_TRUE(l.status->documents.count(id));
    // Finding the text member shows that the joined bytes were parsed as a whole document; its
    // length shows that no byte was lost or doubled at a page bound.
    EXPECT_EQ(l.status->documents.at(id)->find("text")->as_string().size(), 30000u - 11);
    // A finished document gives its place among the eight back; if it stayed, later reads would
    // run out of places.
    EXPECT_FALSE(l.state.pending_reads.count(id));
}

TEST(ViewerSyncLoop, StreamMessagesOfAnotherBindingOrOutOfOrderEndTheConnection) {
    // Each kind of bad message gets a loop of its own, since the first false already means that
    // the connection must end and would hide the reason for a second one.
    Loop l;
    ASSERT_TRUE(l.loop->open());
    EXPECT_FALSE(l.loop->on_message(write_stream_message(StreamMessage{StreamCursor{{"rw", "inc-0"}, 0}})));
    Loop gap;
    ASSERT_TRUE(gap.loop->open());
    // The binding is right but the cursor is not: a loop that has received no snapshot cannot be
    // at 3, so records must have been missed.
    EXPECT_FALSE(gap.loop->on_message(write_stream_message(StreamMessage{StreamCursor{kBinding, 3}})));
    Loop junk;
    ASSERT_TRUE(junk.loop->open());
    EXPECT_FALSE(junk.loop->on_message("not a message"));
    // Well-formed JSON is not enough: a kind the loop does not know ends the connection just as
    // unreadable bytes do.
    EXPECT_FALSE(junk.loop->on_message(R"({"kind":"workspace_viewer"})"));
}

// A host sends its workspace view to a new session until the session's first
// message reaches it: the view is passed over and the phase goes on.
TEST(ViewerSyncLoop, TheHostsWorkspaceViewBeforeTheStreamIsPassedOver) {
    Loop l;
    ASSERT_TRUE(l.loop->open());
    // The kind differs by two letters from the one refused in the test above, so the exception
    // holds for this exact kind and not for unknown kinds in general.
    EXPECT_TRUE(l.loop->on_message(R"({"document":{"rooms":[]},"kind":"workspace_view"})"));
    EXPECT_TRUE(l.loop->on_message(reply(Reply{Reply::HostClock{5000}})));
}

TEST(ViewerSyncLoop, KeepsTheNewest64DictationReplies) {
    Loop l;
    ASSERT_TRUE(l.loop->open());
    // Replies are numbered 0 to 64, one more than is kept. Number 0 is dropped from the front, so
    // the oldest one left is 1.
    for (int i = 0; i < 65; ++i)
        ASSERT_TRUE(l.loop->on_message("{\"dictation_reply\":" + std::to_string(i) + "}"));
    std::lock_guard lock(l.status->mu);
    ASSERT_EQ(l.status->dictation_replies.size(), 64u);
    EXPECT_EQ(l.status->dictation_replies.front().find("dictation_reply")->as_u64(), 1u);
}

// ---- the document client

using client_fixture::Client;

// Gives the subscription ids in the order of sending, not the documents they stand for; a test
// that needs the document looks its id up in the client's entries. Controls other than a Sync with
// a subscribe request are passed over.
std::vector<std::string> subscribed(const std::vector<ClientControl>& controls) {
    std::vector<std::string> out;
    for (const ClientControl& c : controls)
        if (const auto* s = std::get_if<ClientControl::Sync>(&c.value))
            if (std::holds_alternative<SubscribeRequest>(s->request.value)) out.push_back(s->id);
    return out;
}
// Counterpart of subscribed() for requests that end a subscription. The id is the one the document
// had, so tests must copy it before the client clears it from the entry.
std::vector<std::string> unsubscribed(const std::vector<ClientControl>& controls) {
    std::vector<std::string> out;
    for (const ClientControl& c : controls)
        if (const auto* s = std::get_if<ClientControl::Sync>(&c.value))
            if (std::holds_alternative<UnsubscribeRequest>(s->request.value)) out.push_back(s->id);
    return out;
}

// The position 1, 2, 0, 3 is a sample value; what the tests vary is the subscription id, which
// decides whether the client knows the conversation.
ClientControl history_page(std::string id) {
    return ClientControl{ClientControl::Sync{std::move(id), SyncRequest{HistoryRequest{RowChronology{1, 2, 0, 3}}}}};
}

TEST(ScreenViewerRequest, AHistoryPageGoesOnlyForAKnownConversationNotYetFetching) {
    const Document conversation{Document::Conversation{10}};
    Client c;
    ASSERT_TRUE(c.client.subscribe_document(conversation).ok());
    // The subscription id is given when the client is polled, not when the document is asked for.
    // Without this step the entry would have no id and the history request could not name it.
    c.poll_all();
    const std::string id = c.id_of(conversation);
    ASSERT_FALSE(id.empty());
    EXPECT_FALSE(screen_viewer_request(c.client, history_page("ds-999"))) << "unknown conversation";
    // A true result means the caller may send the request. The call also marks the entry as
    // fetching, which is why the same request is turned down right after.
    EXPECT_TRUE(screen_viewer_request(c.client, history_page(id)));
    EXPECT_TRUE(c.client.entries().at(encode_document_selector_json(conversation)).history);
    EXPECT_FALSE(screen_viewer_request(c.client, history_page(id))) << "a fetch already running";

    // Without the host's document sync no history page goes at all.
    Client paging_off(false);
    EXPECT_EQ(paging_off.client.handle_sync_reply(
                  Reply{Reply::CommandRefused{std::string(kSyncProbeId), "Unknown request"}}),
              ReplyUse::Consumed);
    EXPECT_FALSE(screen_viewer_request(paging_off.client, history_page(id)));
}

TEST(ScreenViewerRequest, AFirstPageReadGoesOnlyWhenTheDocumentCacheCannotTakeItOver) {
    const Document provider{Document::Provider{4}};
    const std::string key = encode_document_selector_json(provider);
    const ClientControl first = first_page_read(provider);
    // A revision and an offset past zero make this a later page of a read already under way. The
    // client cannot replace it with a subscription, so it must pass through.
    const ClientControl continued{ClientControl::Read{key, PageRequest{provider, std::string("rev-1"), 12288, 12288}}};
    const ClientControl other{ClientControl::ReceiptQuery{"1000-a"}};
    {
        Client c;
        // False here does not mean the request is lost: the client has taken it over, and the
        // document will arrive through a subscription instead of pages.
        EXPECT_FALSE(screen_viewer_request(c.client, first));
        EXPECT_TRUE(c.client.entries().count(key)) << "the client subscribes instead";
        EXPECT_TRUE(screen_viewer_request(c.client, continued));
        EXPECT_TRUE(screen_viewer_request(c.client, other));
    }
    {
        Client c(false);
        EXPECT_EQ(c.client.handle_sync_reply(Reply{Reply::CommandRefused{std::string(kSyncProbeId), "Unknown request"}}),
                  ReplyUse::Consumed);
        ASSERT_EQ(c.client.sync_state(), DocumentSyncState::Disabled);
        // With document sync off the same request goes out as it is, and no entry is made, as
        // there is no subscription that could ever fill it.
        EXPECT_TRUE(screen_viewer_request(c.client, first));
        EXPECT_FALSE(c.client.entries().count(key));
    }
}

TEST(DocumentClient, SubscribesAtMostNineAndEvictsTheLeastRecentlyUsedOfSixteen) {
    Client c;
    // Notifications, Workspace and Manager come with the capability; six more make nine.
    for (std::uint64_t agent = 1; agent <= 7; ++agent) {
        // The clock moves before each request so that the providers have different times of last
        // use, all later than those of the three documents that came with the capability.
        ++c.clock;
        ASSERT_TRUE(c.client.subscribe_document(Document{Document::Provider{agent}}).ok());
    }
    // Three built-in documents and seven providers make ten entries. An entry is kept for the
    // tenth, but its subscribe request waits until one of the nine places is free.
    EXPECT_EQ(subscribed(c.poll_all()).size(), 9u);  // the tenth waits
    EXPECT_EQ(c.client.entries().size(), 10u);
    // Six more providers bring the entries from ten to sixteen, which is the limit, so nothing is
    // evicted yet.
    for (std::uint64_t agent = 8; agent <= 13; ++agent) {
        ++c.clock;
        ASSERT_TRUE(c.client.subscribe_document(Document{Document::Provider{agent}}).ok());
    }
    ASSERT_EQ(c.client.entries().size(), 16u);
    // The seventeenth evicts the least recently used other than Notifications; of Manager and
    // Workspace, asked for at once, the first in key order, and its Unsubscribe goes first.
    const std::string manager = encode_document_selector_json(Document{Document::Manager{}});
    // The document to be evicted must hold a live subscription, or there would be nothing to
    // unsubscribe. The id is copied now because the entry is gone after the next call.
    ASSERT_TRUE(c.client.entries().at(manager).id);
    const std::string manager_id = *c.client.entries().at(manager).id;
    ASSERT_TRUE(c.client.subscribe_document(Document{Document::Provider{14}}).ok());
    EXPECT_EQ(c.client.entries().size(), 16u);
    EXPECT_FALSE(c.client.entries().count(manager));
    const std::vector<ClientControl> after = c.poll_all();
    ASSERT_FALSE(after.empty());
    // The Unsubscribe must come ahead of new subscriptions: it frees one of the nine places, and
    // the other order would go over the limit for a moment.
    EXPECT_EQ(unsubscribed({after.front()}), (std::vector<std::string>{manager_id}));
    // Notifications has gone unused as long as Manager had, so its survival shows that it is
    // exempt from eviction, not merely later in line.
    EXPECT_TRUE(c.client.entries().count(encode_document_selector_json(Document{Document::Notifications{}})));
}

TEST(DocumentClient, AnIdleDocumentIsUnsubscribedButKeepsItsReplica) {
    Client c;
    const Document provider{Document::Provider{4}};
    const std::string key = encode_document_selector_json(provider);
    ASSERT_TRUE(c.client.subscribe_document(provider).ok());
    c.poll_all();
    const std::string first = *c.client.entries().at(key).id;
    // The clock counts milliseconds, so 3.5 seconds pass with no request for any document.
    // Workspace and Manager are asked for again before the poll, which leaves the provider as the
    // idle one.
    c.clock += 3500;
    ASSERT_TRUE(c.client.subscribe_document(Document{Document::Workspace{}}).ok());  // still wanted
    ASSERT_TRUE(c.client.subscribe_document(Document{Document::Manager{}}).ok());
    const std::vector<ClientControl> idle = c.poll_all();
    EXPECT_EQ(unsubscribed(idle), (std::vector<std::string>{first}));
    ASSERT_TRUE(c.client.entries().count(key));
    // The entry stays while its id is cleared. An entry without an id is thus a document that is
    // held but not subscribed, and code that reads the id must allow for it being empty.
    EXPECT_FALSE(c.client.entries().at(key).id);
    // Asked for again, it is subscribed under a new id.
    ASSERT_TRUE(c.client.subscribe_document(provider).ok());
    EXPECT_EQ(subscribed(c.poll_all()).size(), 1u);
    // A new id keeps packets still under way for the ended subscription from being taken for the
    // new one.
    EXPECT_NE(*c.client.entries().at(key).id, first);
}

TEST(DocumentClient, ARefusedDocumentIsRetriedAfterFiveSeconds) {
    Client c;
    const Document provider{Document::Provider{4}};
    const std::string key = encode_document_selector_json(provider);
    ASSERT_TRUE(c.client.subscribe_document(provider).ok());
    c.poll_all();
    const std::string id = *c.client.entries().at(key).id;
    EXPECT_EQ(c.client.handle_sync_reply(Reply{Reply::DocumentRefused{id, "Agent is no longer in this workspace"}}),
              ReplyUse::Consumed);
    {
        std::lock_guard lock(c.view->mu);
        // The refusal arrives under the subscription id but is shown under the document's
        // selector, the name by which a screen looks for it.
        EXPECT_EQ(c.view->refusals.at(key), "Agent is no longer in this workspace");
    }
    // Two seconds after the refusal the request is accepted but sends nothing. Three more make
    // exactly 5,000 ms, and that is already enough: the bound belongs to the allowed side.
    c.clock += 2000;
    ASSERT_TRUE(c.client.subscribe_document(provider).ok());
    EXPECT_TRUE(subscribed(c.poll_all()).empty());
    c.clock += 3000;
    // Asked for again so that the document still counts as wanted at the poll; otherwise its idle
    // time could keep it from being subscribed and hide what is tested here.
    ASSERT_TRUE(c.client.subscribe_document(provider).ok());
    EXPECT_EQ(subscribed(c.poll_all()).size(), 1u);
    // A refusal for a subscription no entry holds: consumed when it is one of ours, else left to the caller.
    EXPECT_EQ(c.client.handle_sync_reply(Reply{Reply::DocumentRefused{"ds-999", "gone"}}), ReplyUse::Consumed);
    EXPECT_EQ(c.client.handle_sync_reply(Reply{Reply::DocumentRefused{"{\"surface\":\"plans\"}", "no"}}),
              ReplyUse::NotConcerned);
}

TEST(DocumentClient, APacketForNoSubscriptionIsConsumedAndOneWithABadHeaderFails) {
    Client c;
    // Bytes without the packet mark are left to the caller, who can still read them as an ordinary
    // message. The client must not report them as a failure.
    EXPECT_EQ(c.client.handle_document_packet("{}"), PacketUse::NotAPacket);
    // The header can be read, but the id matches no entry, so the packet is dropped without ending
    // anything. The zero bytes are appended through std::string, since a plain literal would end
    // at the first of them.
    EXPECT_EQ(c.client.handle_document_packet(std::string("PVD1") + char(5) + "ds-77" + std::string(48, '\0')),
              PacketUse::Consumed);
    EXPECT_EQ(c.client.handle_document_packet(std::string("PVD1") + char(0)), PacketUse::Failed);
}

// ---- through the real document server and intake

template <class F>
bool wait_for(F done) {
    // For tests where a link works on its own thread and there is no host to pump. The steady
    // clock keeps the limit of 30 seconds independent of changes to the system time, and the
    // condition is tried at least once before the limit counts.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST(ViewerLink, AfterAHostRestartTheCommandIsQueriedAgainAndNotRunTwice) {
    FakeWindow window;
    LinkedHost host(window);
    // Records appear in the snapshot once the first copy of the host's stream is complete.
    // Commands are submitted after that point, when the viewer knows the host's state.
    ASSERT_TRUE(host.pump_until([&] { return host.viewer->snapshot().records != nullptr; }));
    EXPECT_EQ(host.viewer->snapshot().state_text, "Connected directly");
    EXPECT_TRUE(host.viewer->snapshot().connected());

    // The host runs the command, but its receipt is lost with the connection.
    host.link->cut = true;
    auto id = host.viewer->submit(settings_action());
    ASSERT_TRUE(id.ok()) << id.error();
    // The identity carries its deadline, a minute on.
    const std::optional<std::uint64_t> deadline = command_deadline(id.value());
    ASSERT_TRUE(deadline);
    // The lower bound leaves ten seconds of the minute for the time that passes between submitting
    // and checking; the upper one holds exactly, as the host's clock only moves on.
    EXPECT_GT(*deadline, host.host_clock() + 50'000);
    EXPECT_LE(*deadline, host.host_clock() + kCommandLifetimeMs);
    // Waiting for the execution is not enough: its outcome must also be recorded before the
    // restart, because the next incarnation can answer the query just from what was recorded.
    ASSERT_TRUE(host.pump_until([&] { return window.executed == 1 && host.intake->unrecorded_remote_outcomes.empty(); }));
    // Gives an answer time to arrive if one could. That the command is still in flight afterwards
    // shows the cut holds.
    for (int i = 0; i < 20; ++i) host.pump();
    EXPECT_EQ(host.viewer->snapshot().commands.at(id.value()).kind, RemoteCommandEntry::Kind::InFlight);

    host.restart("inc-2");
    ASSERT_TRUE(host.pump_until([&] {
        // Both lookups use one copy of the map. Two calls to snapshot() could see different
        // states, and at() would throw if the entry were missing from the second.
        const auto commands = host.viewer->snapshot().commands;
        return commands.count(id.value()) && commands.at(id.value()).kind == RemoteCommandEntry::Kind::Receipt;
    }));
    const RemoteCommandEntry entry = host.viewer->snapshot().commands.at(id.value());
    EXPECT_EQ(entry.outcome, ReceiptState::Completed);
    EXPECT_EQ(entry.detail, "Host workspace settings saved");
    // The receipt came without a second run, so it was answered from the recorded outcome and not
    // by executing the command again.
    EXPECT_EQ(window.executed, 1);
    // The new incarnation's stream was taken from a fresh snapshot.
    ASSERT_TRUE(host.pump_until([&] { return host.viewer->snapshot().records != nullptr; }));
    EXPECT_EQ(host.viewer->snapshot().host_incarnation, "inc-2");
}

// A connection that ends with a command unanswered: on the next one the
// command is sent again whole, since it may never have arrived, and the host
// runs its identity once whichever way it was lost.
TEST(ViewerLink, ACommandUnansweredWhenItsConnectionEndedIsRunOnceAfterTheNext) {
    // The two ways look the same to the viewer, which just sees no answer, but the host has run
    // the command zero times in the first and once in the second.
    const struct {
        const char* name;
        bool lost_on_the_way;  // else its answers are lost on the way back
        int executed_before;
    } cases[] = {{"command lost", true, 0}, {"answers lost", false, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeWindow window;
        LinkedHost host(window);
        ASSERT_TRUE(host.pump_until([&] { return host.viewer->snapshot().records != nullptr; }));
        // Dropping loses what the viewer sends before the host sees it; cutting lets the command
        // through and loses the answers.
        if (c.lost_on_the_way) host.drop_from_viewer = true;
        else host.link->cut = true;
        auto id = host.viewer->submit(settings_action());
        ASSERT_TRUE(id.ok()) << id.error();
        if (c.lost_on_the_way) {
            // A dropped fragment proves that the command did leave the viewer. Without this wait
            // the connection might end with the command still in the queue, which is another case.
            ASSERT_TRUE(host.pump_until([&] { return host.dropped_fragments.load() >= 1; }));
        } else {
            ASSERT_TRUE(host.pump_until([&] { return window.executed == 1 && host.intake->unrecorded_remote_outcomes.empty(); }));
        }
        for (int i = 0; i < 20; ++i) host.pump();
        EXPECT_EQ(window.executed, c.executed_before);
        EXPECT_EQ(host.viewer->snapshot().commands.at(id.value()).kind, RemoteCommandEntry::Kind::InFlight);

        // The same host, reached again.
        host.end();
        // Must be reset before the new connection starts, or the command sent again would be lost
        // as well.
        host.drop_from_viewer = false;
        host.start("inc-1");
        // Accepts a refusal as settled too. A wrong outcome then ends the wait at once and is
        // reported below with its detail, instead of running into the time limit.
        auto settled = [&] {
            const auto commands = host.viewer->snapshot().commands;
            return commands.count(id.value()) && commands.at(id.value()).kind != RemoteCommandEntry::Kind::InFlight;
        };
        ASSERT_TRUE(host.pump_until(settled));
        const RemoteCommandEntry entry = host.viewer->snapshot().commands.at(id.value());
        EXPECT_EQ(entry.kind, RemoteCommandEntry::Kind::Receipt) << entry.detail;
        EXPECT_EQ(entry.outcome, ReceiptState::Completed);
        EXPECT_EQ(entry.detail, "Host workspace settings saved");
        // One run in both cases, for different reasons: the lost command runs for the first time
        // now, while the other is recognized by its identity and answered without running.
        EXPECT_EQ(window.executed, 1);
        // Settled, it is sent no more: one more connection runs nothing.
        host.end();
        host.start("inc-1");
        ASSERT_TRUE(host.pump_until([&] { return host.viewer->snapshot().records != nullptr; }));
        // The fresh connection gets plenty of turns in which a command wrongly kept for sending
        // would reach the host and raise the count to two.
        for (int i = 0; i < 40; ++i) host.pump();
        EXPECT_EQ(window.executed, 1);
    }
}

TEST(ViewerLink, ACommandForTheHostIsRunOnceAndItsReceiptShown) {
    FakeWindow window;
    LinkedHost host(window);
    ASSERT_TRUE(host.pump_until([&] { return host.viewer->snapshot().records != nullptr; }));
    auto id = host.viewer->submit(settings_action());
    ASSERT_TRUE(id.ok());
    // Nothing is cut or dropped here: the plain course of a command within one connection, against
    // which the loss cases above can be compared.
    ASSERT_TRUE(host.pump_until([&] {
        const auto commands = host.viewer->snapshot().commands;
        return commands.count(id.value()) && commands.at(id.value()).kind == RemoteCommandEntry::Kind::Receipt;
    }));
    EXPECT_EQ(window.executed, 1);
    // The host's document sync was offered: Notifications, Workspace and Manager are subscribed.
    EXPECT_EQ(host.link->closed(), false);
}

// The host's documents as its owner samples them: one state per selector, published once.
struct PublishedDocuments {
    std::map<std::string, DocumentState> states;
    std::string binding_incarnation = "inc-1";
    // Creates and publishes a document when it is first asked for and reuses that state later, so
    // its revision stays the same and later batches continue from the cursor in the request.
    SyncSample sample(const HostRequest& request) {
        const std::string key = encode_document_selector_json(request.sample.document);
        auto it = states.find(key);
        if (it == states.end()) {
            it = states.emplace(key, new_document_state({"rw", binding_incarnation}, request.sample.document, 1)).first;
            json::Object root;
            // The selector is part of the name, so a document delivered under the wrong key would
            // show in the content.
            root.set("name", json::Value("Harbour " + key));
            EXPECT_TRUE(publish_document_state(it->second, json::Value(std::move(root))).ok());
        }
        // Three results are possible: an error becomes the sample's error, a batch is passed on,
        // and other successful results become a sample with neither, which carries nothing to
        // deliver.
        auto built = build_document_batch(it->second, request.sample.cursor, request.sample.lower, false);
        if (!built.ok()) return SyncSample{request.id, std::nullopt, built.error()};
        if (auto* batch = std::get_if<Batch>(&built.value())) return SyncSample{request.id, *batch, std::nullopt};
        return SyncSample{request.id, std::nullopt, std::nullopt};
    }
};

TEST(ViewerLink, DeliveredDocumentsReachTheSnapshotAndTheConnectionGoesOn) {
    FakeWindow window;
    PublishedDocuments documents;
    // The sampler refers to documents, which is declared before host and so outlives it while host
    // shuts down.
    window.sampler = [&](const HostRequest& request, std::uint64_t) { return documents.sample(request); };
    LinkedHost host(window);
    const Document workspace{Document::Workspace{}};
    ASSERT_TRUE(host.pump_until([&] { return host.viewer->snapshot().find(workspace) != nullptr; }));
    // The snapshot is a temporary that lives to the end of the full expression, so the pointer
    // from find() is used within it and not stored.
    EXPECT_EQ(*host.viewer->snapshot().find(workspace)->find("name"),
              json::Value("Harbour " + encode_document_selector_json(workspace)));
    // A document the window asks for arrives as well, and the deliveries were acknowledged as expected.
    const Document provider{Document::Provider{10}};
    ASSERT_TRUE(host.viewer->request_document(provider));
    // The document is asked for again on each pass, as a window showing it would do, so that it
    // does not become idle and lose its subscription before it arrives.
    ASSERT_TRUE(host.pump_until([&] {
        (void)host.viewer->request_document(provider);
        return host.viewer->snapshot().find(provider) != nullptr;
    }));
    // A wrong acknowledgement would not show at once; these turns give the server or the viewer's
    // phase time to end over it.
    for (int i = 0; i < 40; ++i) host.pump();
    EXPECT_FALSE(host.server_ended());
    EXPECT_FALSE(host.viewer->phase_finished());
}

TEST(ViewerLink, TheOlderPageRequestAsksForThePageBeforeTheOldestRowHeld) {
    const Document conversation{Document::Conversation{10}};
    // The rows follow the order of the checks: link state, document held, a string id under _sync,
    // then an older position of four unsigned numbers. The first two rows hold a usable position,
    // so the link state alone can be what refuses them.
    const struct {
        const char* name;
        workspace_net::LinkState state;
        const char* document;  // null: none held
        std::string_view refusal;
    } cases[] = {
        {"disconnected", workspace_net::LinkState::Reconnecting, R"({"_sync":{"id":"ds-1","before":[1,2,0,3]}})",
         kViewerDisconnected},
        {"synchronizing", workspace_net::LinkState::Synchronizing, R"({"_sync":{"id":"ds-1","before":[1,2,0,3]}})",
         kViewerDisconnected},
        {"not loaded", workspace_net::LinkState::Connected, nullptr, kConversationNotLoaded},
        {"no paging", workspace_net::LinkState::Connected, R"({"rows":[]})", kNoHistoryPaging},
        {"id of another kind", workspace_net::LinkState::Connected, R"({"_sync":{"id":1,"before":[1,2,0,3]}})",
         kNoHistoryPaging},
        {"no older position", workspace_net::LinkState::Connected, R"({"_sync":{"id":"ds-1","before":null}})",
         kNoOlderMessages},
        {"position absent", workspace_net::LinkState::Connected, R"({"_sync":{"id":"ds-1"}})", kNoOlderMessages},
        {"short position", workspace_net::LinkState::Connected, R"({"_sync":{"id":"ds-1","before":[1,2,3]}})",
         kNoOlderMessages},
        {"signed position", workspace_net::LinkState::Connected, R"({"_sync":{"id":"ds-1","before":[1,-2,0,3]}})",
         kNoOlderMessages},
        {"asked", workspace_net::LinkState::Connected, R"({"_sync":{"id":"ds-4","before":[1,2,0,3]}})", {}},
    };
    for (const auto& c : cases) {
        RemoteDocumentsSnapshot snapshot;
        snapshot.link_state = c.state;
        if (c.document)
            snapshot.documents[encode_document_selector_json(conversation)] =
                std::make_shared<const json::Value>(json::parse(c.document).value());
        auto request = older_conversation_page_request(snapshot, conversation);
        // An empty refusal marks the row that must succeed; the others are finished once their
        // text has been compared.
        if (!c.refusal.empty()) {
            ASSERT_FALSE(request.ok()) << c.name;
            EXPECT_EQ(request.error(), c.refusal) << c.name;
            continue;
        }
        ASSERT_TRUE(request.ok()) << c.name << ": " << request.error();
        // The request carries the id from the document's own _sync part, ds-4, and not the
        // selector under which the document is stored. The four numbers of before become the
        // position in the same order.
        EXPECT_EQ(request.value(), (ClientControl{ClientControl::Sync{
                                       "ds-4", SyncRequest{HistoryRequest{RowChronology{1, 2, 0, 3}}}}}))
            << c.name;
    }
}

TEST(ViewerLink, AStreamMessageOfAForeignBindingEndsTheConnectedPhase) {
    auto status = std::make_shared<workspace_net::RemoteSessionStatus>();
    ViewerLink link("rw", status);
    std::vector<std::string> sent;
    std::mutex mu;
    // The link calls this from a thread of its own, hence the lock around sent. Both captured
    // locals are declared after link and are destroyed before it, so the phase is closed before
    // they go.
    link.phase_opened("inc-1", "Connected directly", [&](std::string bytes) {
        std::lock_guard lock(mu);
        sent.push_back(std::move(bytes));
        return true;
    });
    EXPECT_FALSE(link.phase_finished());
    link.phase_message(write_stream_message(StreamMessage{ResyncRequired{{"rw", "inc-9"}}}));
    // The message is handled on the link's thread, so the end of the phase has to be waited for
    // and cannot be checked right after phase_message().
    EXPECT_TRUE(wait_for([&] { return link.phase_finished(); }));
    link.phase_closed();
    // The host binding it was opened for is what it asked to catch up with.
    std::lock_guard lock(mu);
    ASSERT_FALSE(sent.empty());
    auto first = read_stream_message(sent.front());
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(std::get<CatchupRequest>(first.value().value).binding, (StreamBinding{"rw", "inc-1"}));
}

TEST(ViewerLink, APhaseOpensWithItsOwnCatchUpAndNothingAnEarlierPhaseLeftUnsent) {
    auto status = std::make_shared<workspace_net::RemoteSessionStatus>();
    // The status still names the earlier host: the phase follows what it is told.
    status->set_host_incarnation("inc-1");
    ViewerLink link("rw", status);
    auto outgoing = std::make_shared<workspace_net::PeerMessageQueue>();
    const workspace_net::ConnectedSessionIo io = link.session_io(outgoing);
    // The probe of a phase that ended before it went out.
    outgoing->try_push(write_client_control(
        ClientControl{ClientControl::Read{std::string(kSyncProbeId), PageRequest{Document{Document::Workspace{}}, std::nullopt, 0, 1}}}));
    // Names inc-2 while the status still says inc-1. The binding in the catch-up below shows which
    // of the two the phase went by.
    io.on_open({"inc-2", "Connected via relay"});
    std::optional<std::pair<std::string, std::uint8_t>> first;
    // Popping removes the message, so the result is stored inside the condition itself. The first
    // message to come out decides the test: a leftover probe would be popped here and would not
    // read as a catch-up.
    EXPECT_TRUE(wait_for([&] { return (first = outgoing->try_pop()).has_value(); }));
    io.on_close();
    // Checked after on_close(), so that the phase is closed even when this fails and the test
    // returns early.
    ASSERT_TRUE(first);
    auto catch_up = read_stream_message(first->first);
    ASSERT_TRUE(catch_up.ok()) << first->first;
    EXPECT_EQ(std::get<CatchupRequest>(catch_up.value().value).binding, (StreamBinding{"rw", "inc-2"}));
}


// The sends of one connected phase of a link.
struct PhaseSends {
    std::mutex mu;
    std::vector<std::string> sent;
    // The returned function keeps a pointer to this object, which must therefore stay in place and
    // outlive the phase it is given to.
    std::function<bool(std::string)> sender() {
        return [this](std::string bytes) {
            std::lock_guard lock(mu);
            sent.push_back(std::move(bytes));
            return true;
        };
    }
    // Looks at the first message alone and gives nothing when that is missing or of another kind,
    // so it can serve as a wait condition and also checks that the catch-up comes first.
    std::optional<CatchupRequest> catch_up() {
        std::lock_guard lock(mu);
        if (sent.empty()) return std::nullopt;
        auto first = read_stream_message(sent.front());
        if (!first.ok() || !std::holds_alternative<CatchupRequest>(first.value().value)) return std::nullopt;
        return std::get<CatchupRequest>(first.value().value);
    }
};

// Publishes one agent row and returns the messages of a full snapshot in the order they must be
// sent. The row's key stays the same from call to call while the revision changes, so a second
// call replaces the row and moves the stream's cursor on.
std::vector<StreamMessage> snapshot_of(RecordStream& stream, std::uint64_t revision) {
    Record record{AgentRow{1, 1, "Scout", 1, revision, true}};
    EXPECT_EQ(publish_record_rows(stream, DocumentRows{{format_document_row_key(record), record}}), StreamOutcome::StreamOk);
    auto built = build_record_snapshot(stream);
    EXPECT_TRUE(std::holds_alternative<std::vector<StreamMessage>>(built));
    return std::get<std::vector<StreamMessage>>(std::move(built));
}

// A connection that ends in the middle of the host's snapshot leaves the
// copy it had completed: the next connection to the same host catches up from
// there, and one to a new incarnation of the host asks for everything again.
TEST(ViewerLink, AfterAConnectionEndedMidSnapshotTheNextCatchesUpFromTheLastCompletedOne) {
    auto status = std::make_shared<workspace_net::RemoteSessionStatus>();
    ViewerLink link("rw", status);
    RecordStream stream;
    stream.binding = {"rw", "inc-1"};

    PhaseSends first;
    link.phase_opened("inc-1", "Connected directly", first.sender());
    const std::vector<StreamMessage> complete = snapshot_of(stream, 1);
    for (const StreamMessage& m : complete) link.phase_message(write_stream_message(m));
    ASSERT_TRUE(wait_for([&] { return link.snapshot().state_text == "Connected directly"; }))
        << link.snapshot().state_text;
    // Read before the next snapshot_of(), which advances the stream. The viewer must later ask
    // from this older cursor and not from the one it never finished receiving.
    const std::uint64_t completed = stream.cursor;
    // The next snapshot begins, then the connection drops.
    const std::vector<StreamMessage> partial = snapshot_of(stream, 2);
    // With more than two messages, sending the first one surely leaves the snapshot unfinished.
    ASSERT_GT(partial.size(), 2u);
    link.phase_message(write_stream_message(partial.front()));
    // Confirms that the link has applied the first message before the phase is closed. Otherwise
    // the close might come first and the snapshot would never have begun.
    ASSERT_TRUE(wait_for([&] { return link.snapshot().state_text == std::string(kSynchronizing); }))
        << link.snapshot().state_text;
    link.phase_closed();
    EXPECT_NE(link.snapshot().records, nullptr);  // the last synchronized view stays

    PhaseSends second;
    link.phase_opened("inc-1", "Connected directly", second.sender());
    ASSERT_TRUE(wait_for([&] { return second.catch_up().has_value(); }));
    EXPECT_EQ(second.catch_up()->binding, (StreamBinding{"rw", "inc-1"}));
    EXPECT_EQ(second.catch_up()->cursor, completed);
    link.phase_closed();

    PhaseSends third;
    link.phase_opened("inc-2", "Connected directly", third.sender());
    ASSERT_TRUE(wait_for([&] { return third.catch_up().has_value(); }));
    EXPECT_EQ(third.catch_up()->binding, (StreamBinding{"rw", "inc-2"}));
    // The copy held belongs to inc-1, and its cursor means nothing in the stream of another
    // incarnation, so the largest value asks for a fresh snapshot.
    EXPECT_EQ(third.catch_up()->cursor, std::numeric_limits<std::uint64_t>::max());
    link.phase_closed();
}

// Opening the exchange leaves the text the connection found; the first
// applied stream message shows "Synchronizing…", a complete copy the route,
// and a host clock in between changes only the clock.
TEST(ViewerSyncLoop, OpeningKeepsTheStatusTextUntilAStreamMessageIsApplied) {
    Loop l;
    const std::string reconnecting = "Reconnecting\u2026 Last synchronized view";
    l.status->status_text = reconnecting;
    ASSERT_TRUE(l.loop->open());
    // Takes the status lock on its own. The check of the host clock further down has its own block
    // so that its lock is released before this is called again.
    auto text = [&] {
        std::lock_guard lock(l.status->mu);
        return l.status->status_text;
    };
    EXPECT_EQ(text(), reconnecting);
    ASSERT_TRUE(l.loop->on_tick());
    EXPECT_EQ(text(), reconnecting);

    RecordStream stream;
    stream.binding = kBinding;
    const std::vector<StreamMessage> snapshot = snapshot_of(stream, 1);
    // The first message must not be the last one as well, or the text would go straight to the
    // route and the state in between could not be seen.
    ASSERT_GT(snapshot.size(), 1u);
    ASSERT_TRUE(l.loop->on_message(write_stream_message(snapshot.front())));
    EXPECT_EQ(text(), std::string(kSynchronizing));
    // The host's clock is taken while its snapshot is in progress; the text stays.
    l.clock = 1234;
    // The reply stores a pair: 5000 on the host's clock was received at 1234 on the viewer's. The
    // clock is moved from 1000 first, so a time taken earlier would show.
    ASSERT_TRUE(l.loop->on_message(reply(Reply{Reply::HostClock{5000}})));
    {
        std::lock_guard lock(l.status->mu);
        EXPECT_EQ(l.status->host_clock_ms, 5000u);
        EXPECT_EQ(l.status->host_clock_received_ms, 1234u);
    }
    EXPECT_EQ(text(), std::string(kSynchronizing));
    for (std::size_t i = 1; i < snapshot.size(); ++i)
        ASSERT_TRUE(l.loop->on_message(write_stream_message(snapshot[i])));
    EXPECT_EQ(text(), "Connected directly");
}

// ---- command identities and refusals

// The random part of a command identity: 32 lower-case hexadecimal digits.
std::string random_part(const std::string& id) {
    const auto dash = id.find('-');
    return dash == std::string::npos ? std::string() : id.substr(dash + 1);
}

// An empty text passes, as there is no character to object to, so callers check the length
// separately.
bool lower_hex(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

TEST(ViewerLink, ACommandFromAViewerWhoseClockDiffersFromTheHostsIsRun) {
    // The host's clock an hour ahead of this computer's, and an hour behind.
    for (const std::int64_t skew : {std::int64_t{3'600'000}, std::int64_t{-3'600'000}}) {
        SCOPED_TRACE(skew);
        FakeWindow window;
        // The sum is formed with signed numbers because the second skew is negative, and converted
        // back to the unsigned clock type afterwards.
        LinkedHost host(window, "inc-1", static_cast<std::uint64_t>(
                                             static_cast<std::int64_t>(intake_fixture::system_clock_ms()) + skew));
        ASSERT_TRUE(host.pump_until([&] { return host.viewer->snapshot().records != nullptr; }));
        auto id = host.viewer->submit(settings_action());
        ASSERT_TRUE(id.ok()) << id.error();
        const std::optional<std::uint64_t> deadline = command_deadline(id.value());
        ASSERT_TRUE(deadline);
        EXPECT_GT(*deadline, host.host_clock() + 55'000);
        EXPECT_LE(*deadline, host.host_clock() + kCommandLifetimeMs);
        ASSERT_TRUE(host.pump_until([&] {
            const auto commands = host.viewer->snapshot().commands;
            return commands.count(id.value()) && commands.at(id.value()).kind != RemoteCommandEntry::Kind::InFlight;
        }));
        const RemoteCommandEntry entry = host.viewer->snapshot().commands.at(id.value());
        EXPECT_EQ(entry.kind, RemoteCommandEntry::Kind::Receipt) << entry.detail;
        EXPECT_EQ(entry.outcome, ReceiptState::Completed) << entry.detail;
        EXPECT_EQ(window.executed, 1);
    }
}

TEST(ViewerLink, CommandIdentitiesAreRandomPerViewerAndARepeatIsStillDroppedByTheHost) {
    FakeWindow window_a, window_b;
    LinkedHost a(window_a), b(window_b);
    ASSERT_TRUE(a.pump_until([&] { return a.viewer->snapshot().records != nullptr; }));
    ASSERT_TRUE(b.pump_until([&] { return b.viewer->snapshot().records != nullptr; }));
    std::set<std::string> parts;
    std::string first;
    // Sixteen rounds over two viewers give 32 commands. The set keeps equal parts once, so a size
    // of 32 means that no two were alike, within one viewer or between the two.
    for (int i = 0; i < 16; ++i)
        for (LinkedHost* host : {&a, &b}) {
            auto id = host->viewer->submit(settings_action());
            // The queue of 32 is full: the loop sends what waits until it takes one more.
            if (!id.ok())
                host->pump_until([&] {
                    id = host->viewer->submit(settings_action());
                    return id.ok();
                });
            ASSERT_TRUE(id.ok()) << id.error();
            // The inner loop begins with a, so this identity belongs to a's viewer and has to be
            // repeated to a's host below.
            if (first.empty()) first = id.value();
            const std::string part = random_part(id.value());
            EXPECT_EQ(part.size(), 32u) << id.value();
            EXPECT_TRUE(lower_hex(part)) << id.value();
            parts.insert(part);
        }
    EXPECT_EQ(parts.size(), 32u);
    // The first command, sent again as it was: the host answers from its ledger and runs nothing.
    ASSERT_TRUE(a.pump_until([&] { return window_a.executed == 16; }));
    const std::uint64_t executed = window_a.executed;
    Command again{2, first, "rw", "inc-1", settings_action()};
    auto fragments = split_command_upload(ClientControl{ClientControl::CommandMessage{again}});
    ASSERT_TRUE(fragments.ok());
    for (Fragment& f : fragments.value())
        ASSERT_TRUE(a.link->deliver(write_command_fragment_json(CommandFragment{std::move(f)})));
    for (int i = 0; i < 40; ++i) a.pump();
    EXPECT_EQ(window_a.executed, executed);
    EXPECT_FALSE(a.server_ended());
}

TEST(ViewerLink, RefusalsBeforeAnythingIsQueued) {
    // The link's state decides, never its label's words.
    using workspace_net::LinkState;
    struct Case {
        const char* label;
        LinkState state;
        const char* incarnation;
        std::string_view refusal;
    };
    // The third row has a connected label but a reconnecting state and is refused as not
    // connected; the last has a label that sounds unfinished but a connected state and gets past
    // that check. An empty incarnation counts as not connected whatever the state.
    const Case cases[] = {
        {"Connecting\u2026", LinkState::Connecting, "inc-1", kNotConnected},
        {"Reconnecting\u2026", LinkState::Reconnecting, "inc-1", kNotConnected},
        {"Connected directly", LinkState::Reconnecting, "inc-1", kNotConnected},
        {"Connected directly", LinkState::Connected, "", kNotConnected},
        // Connected, but the host's clock has not come yet.
        {"Connected \u00b7 Route unavailable", LinkState::Connected, "inc-1", kWaitingForHostState},
        {"Synchronizing", LinkState::Connected, "inc-1", kWaitingForHostState},
    };
    for (const Case& c : cases) {
        auto status = std::make_shared<workspace_net::RemoteSessionStatus>();
        status->set_host_incarnation(c.incarnation);
        status->set_label(c.label, c.state);
        ViewerLink link("rw", status);
        auto id = link.submit(settings_action());
        ASSERT_FALSE(id.ok()) << c.label;
        EXPECT_EQ(id.error(), c.refusal) << c.label;
        // A refused command leaves no entry behind, so nothing is shown as in flight that was
        // never queued.
        EXPECT_TRUE(link.snapshot().commands.empty()) << c.label;
    }
}

TEST(ViewerLink, ACommandOverTheSizeLimitAndAFullQueueAreRefusedWithTheirTexts) {
    FakeWindow window;
    LinkedHost host(window);
    ASSERT_TRUE(host.pump_until([&] { return host.viewer->snapshot().records != nullptr; }));
    // The viewer's loop stops: nothing drains the queue any more.
    host.end();
    // The name alone is as long as the limit for the whole encoding, so the command exceeds it
    // whatever the rest takes.
    auto big = settings_action(std::string(kMaxCommandJsonBytes, 'n'));
    auto refused = host.viewer->submit(big);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), kCommandTooLarge);
    std::size_t queued = 0;
    Result<std::string> last = host.viewer->submit(settings_action());
    // The bound of 64 ends the loop should the queue never report itself full. The submission that
    // fails is not counted, and the oversized one took no place, so queued comes to exactly the
    // capacity.
    while (last.ok() && queued < 64) {
        ++queued;
        last = host.viewer->submit(settings_action());
    }
    EXPECT_EQ(queued, kViewerRequestCapacity);
    ASSERT_FALSE(last.ok());
    EXPECT_EQ(last.error(), kCommandQueueFull);
    // Commands alone filled the queue, yet the document request is refused too: both kinds share
    // its places, and each has its own text for the refusal.
    const Result<void> document = host.viewer->request_document(Document{Document::Manager{}});
    ASSERT_FALSE(document.ok());
    EXPECT_EQ(document.error(), kViewerRequestQueueFull);
}

TEST(ViewerLink, ACommandOfExactlyTheSizeLimitIsQueuedAndOneByteMoreIsRefused) {
    FakeWindow window;
    LinkedHost host(window);
    ASSERT_TRUE(host.pump_until([&] { return host.viewer->snapshot().records != nullptr; }));
    host.end();  // nothing drains the queue: what is queued stays there
    // The encoding's size apart from the name, from a command as the link builds it.
    auto probe = host.viewer->submit(settings_action(""));
    ASSERT_TRUE(probe.ok()) << probe.error();
    // With an empty name the encoding is all overhead. The letter n takes one byte and needs no
    // escape, so a name of limit minus overhead letters brings the whole to the limit exactly.
    const std::size_t overhead = write_command(Command{2, probe.value(), "rw", "inc-1", settings_action("")},
                                               json::TextForm::Compact)
                                     .size();
    ASSERT_LT(overhead, kMaxCommandJsonBytes);
    const std::string name(kMaxCommandJsonBytes - overhead, 'n');
    auto exact = host.viewer->submit(settings_action(name));
    ASSERT_TRUE(exact.ok()) << exact.error();
    // Its deadline has as many digits as the probe's, so its encoding is exactly the limit.
    ASSERT_EQ(exact.value().size(), probe.value().size());
    EXPECT_EQ(write_command(Command{2, exact.value(), "rw", "inc-1", settings_action(name)}, json::TextForm::Compact)
                  .size(),
              kMaxCommandJsonBytes);
    // One letter more is one byte more. The queue still has room after two commands, so the
    // refusal can come from the size alone.
    auto over = host.viewer->submit(settings_action(name + "n"));
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error(), kCommandTooLarge);
}

// Once the connection task has stopped, nothing takes requests: each is
// refused as a full queue's would be, and nothing is shown in flight.
TEST(ViewerLink, AfterItsTaskStoppedEveryRequestIsRefusedAsByAFullQueue) {
    FakeWindow window;
    LinkedHost host(window);
    ASSERT_TRUE(host.pump_until([&] { return host.viewer->snapshot().records != nullptr; }));
    const Document conversation{Document::Conversation{1}};
    // Stops the task while the connection is up and the host's state is known, so neither a
    // missing connection nor a missing clock can explain the refusals.
    host.viewer->task_stopped();
    auto command = host.viewer->submit(settings_action());
    ASSERT_FALSE(command.ok());
    EXPECT_EQ(command.error(), kCommandQueueFull);
    EXPECT_TRUE(host.viewer->snapshot().commands.empty());
    const Result<void> document = host.viewer->request_document(Document{Document::Manager{}});
    ASSERT_FALSE(document.ok());
    EXPECT_EQ(document.error(), kViewerRequestQueueFull);
}

// The window's entry points when no viewer is active any more.
TEST(ViewerLink, WithoutAnActiveViewerEachRequestHasItsOwnRefusal) {
    // The three entry points accept a null viewer and answer with an error instead of using it.
    // Their texts differ, so a caller must not expect one common message.
    auto command = submit_remote_workspace_command(nullptr, settings_action());
    ASSERT_FALSE(command.ok());
    EXPECT_EQ(command.error(), kNotConnected);
    const Result<void> document = request_remote_document(nullptr, Document{Document::Manager{}});
    ASSERT_FALSE(document.ok());
    EXPECT_EQ(document.error(), "Remote viewer closed");
    const Result<void> older = request_older_history(nullptr, Document{Document::Conversation{1}});
    ASSERT_FALSE(older.ok());
    EXPECT_EQ(older.error(), kViewerDisconnected);

    // With an active viewer they are the viewer's own.
    FakeWindow window;
    LinkedHost host(window);
    ASSERT_TRUE(host.pump_until([&] { return host.viewer->snapshot().records != nullptr; }));
    auto id = submit_remote_workspace_command(host.viewer.get(), settings_action());
    ASSERT_TRUE(id.ok()) << id.error();
    // The identity returned by the free function is found among the viewer's own commands, which
    // shows that the call was passed on and not handled separately.
    EXPECT_TRUE(host.viewer->snapshot().commands.count(id.value()));
    EXPECT_TRUE(request_remote_document(host.viewer.get(), Document{Document::Manager{}}).ok());
}

}  // namespace viewer
}  // namespace
}  // namespace vantoril::document_sync
