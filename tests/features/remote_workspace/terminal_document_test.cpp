// A host terminal's screen reaches a viewer as its document: sampled by the
// window, delivered by the document server in chunk packets over an
// in-process link, assembled and applied by the viewer, and replayed into a
// fresh emulator, where it equals the host's screen.
#include <gtest/gtest.h>

#include "document_sync/document_sources.h"
#include "document_sync/document_replica.h"
#include "document_sync/fake_intake_window.h"
#include "document_sync/in_process_link.h"
#include "features/remote_workspace/host_documents.h"
#include "terminal/same_screen.h"

namespace vantoril::app {
namespace {

using namespace document_sync;

// The record stream, the catch-up request and the viewer's replica all use this one binding, and
// the server's authority repeats its two strings.
const StreamBinding kBinding{"rw", "inc-1"};
constexpr std::uint64_t kTerminal = 3;

// The window's owner of one terminal, whose screen the test writes to.
class TerminalOwner final : public DocumentOwner {
public:
    terminal::TerminalScreen screen{10, 30, terminal::kTerminalScrollbackRows};

    // Only 5 exists, the same number that Pipeline puts in the server's authority.
    bool workspace_exists(std::uint64_t workspace) override { return workspace == 5; }
    Result<void> check_access(std::uint64_t, const Document& d) override {
        // get_if gives null for any other kind of document, so the null test has to come before
        // the agent is read.
        const auto* t = std::get_if<Document::Terminal>(&d.value);
        if (!t || t->agent != kTerminal) return fail(FailureCode::not_found, std::string(kTerminalGone));
        return {};
    }
    Result<json::Value> build(std::uint64_t, const Document&) override {
        // The screen is copied on each build, so a document holds whatever had been fed by the
        // time of sampling; a failed copy becomes the build's failure.
        auto copy = screen.copy();
        if (!copy.ok()) return copy.failure();
        window::TerminalDeskFacts facts;
        facts.terminal_id = kTerminal;
        facts.name = "Ledger";
        return terminal_screen_document(facts, 20, copy.value());
    }
};

std::string control(ClientControl message) { return write_client_control(message); }

// Holds both ends of the delivery: the window, its sources and the server on the host side, the
// assembly and the replica on the viewer's. Nothing moves between them until deliver() is called.
struct Pipeline {
    intake_fixture::FakeWindow window;
    IntakeState intake;
    DocumentSources sources;
    TerminalOwner owner;
    std::shared_ptr<HostRequestChannel> channel = std::make_shared<HostRequestChannel>(64);
    std::shared_ptr<SessionLiveness> session = std::make_shared<SessionLiveness>();
    std::shared_ptr<RecordStreamSource> records = std::make_shared<RecordStreamSource>();
    intake_fixture::InProcessLink link;
    // The server reads this through now_ms and deliver() copies it to the window, so both ends
    // share one time that only the test advances.
    std::uint64_t clock = intake_fixture::kNow;
    std::unique_ptr<DocumentServer> server;
    DocumentAssembly assembly;
    DocumentReplica replica = new_document_replica(kBinding, Document{Document::Terminal{kTerminal, 0}});

    Pipeline() {
        records->stream.binding = kBinding;
        // This lambda and now_ms below capture this, so a Pipeline has to stay where it was
        // constructed.
        window.sampler = [this](const HostRequest& r, std::uint64_t now) {
            return sample_document_source(sources, owner, r, now);
        };
        DocumentServerSetup s;
        s.authority = CommandAuthority{"alice", "laptop", "rw", "inc-1", 5, 0};
        s.now_ms = [this] { return clock; };
        // The expiry stays one hour after the starting time, however far the clock is moved.
        s.expiry_ms = [] { return intake_fixture::kNow + 3'600'000; };
        s.session = session;
        s.requests = channel;
        s.records = records;
        server = std::make_unique<DocumentServer>(std::move(s), link);
        EXPECT_TRUE(server->send_opening_clock());
        EXPECT_TRUE(server->open(write_stream_message(StreamMessage{CatchupRequest{kBinding, 0}})));
        PageRequest probe;
        probe.document.value = Document::Workspace{};
        EXPECT_TRUE(server->on_viewer_message(control({ClientControl::Read{std::string(kSyncProbeId), probe}})));
        // Drops the packets sent during setup, so the first deliver() sees only those sent after
        // it.
        link.take_sent();
    }

    // One delivery: a tick, the window's frame, the packets, the viewer's assembly and ack.
    std::optional<std::uint64_t> deliver() {
        // The order matters: the tick comes first, the window then works on the channel, the
        // server takes up the replies, and the transfer turns run until nothing is left to send.
        clock += kServerTickMs;
        EXPECT_TRUE(server->on_tick());
        window.now = clock;
        handle_remote_viewer_commands(window, intake, *channel);
        EXPECT_TRUE(server->on_host_replies());
        while (server->has_transfer()) EXPECT_TRUE(server->on_transfer_turn());
        std::optional<std::uint64_t> applied;
        for (const std::string& packet : link.take_sent()) {
            if (!is_document_chunk(packet)) continue;
            auto chunk = parse_document_chunk(assembly, packet, clock);
            EXPECT_TRUE(chunk.ok()) << chunk.error();
            // EXPECT does not stop the loop, so a failed chunk is skipped here, as is a good one
            // that does not yet complete a transfer.
            if (!chunk.ok() || !chunk.value()) continue;
            const CompletedTransfer& done = *chunk.value();
            auto taken = apply_document_batch(replica, done.batch, done.generation, done.digest);
            EXPECT_TRUE(taken.ok()) << taken.error();
            // The ack repeats the generation, cursor and lower bound of the batch just applied,
            // under the subscription the transfer names.
            EXPECT_TRUE(server->on_viewer_message(control({ClientControl::Sync{
                done.subscription, SyncRequest{AckRequest{done.generation, done.batch.cursor, done.batch.lower}}}})));
            applied = done.generation;
        }
        // Holds the last generation applied in this call, or nothing when no transfer was
        // completed.
        return applied;
    }

    // The viewer's replay of the document's screen into a fresh emulator.
    terminal::TerminalScreenCopy replayed() {
        // The id has to match the one the test subscribes with.
        const json::Value value = materialize_document_value(replica, "ds-1");
        const json::Object& doc = value.as_object();
        const json::Array& size = doc.find("size")->as_array();
        // The size is read as rows, then columns, and the emulator needs it before the feed,
        // because wrapping and scrolling depend on it.
        terminal::TerminalScreen fresh(static_cast<std::uint16_t>(size[0].as_u64()),
                                       static_cast<std::uint16_t>(size[1].as_u64()), terminal::kTerminalScrollbackRows);
        std::string bytes;
        // The document carries the screen as an array of numbers, one per byte, which are joined
        // into a single feed.
        for (const json::Value& b : doc.find("screen")->as_array()) bytes += static_cast<char>(b.as_u64());
        EXPECT_TRUE(fresh.feed(bytes));
        return fresh.copy().value();
    }
};

using vantoril::test::expect_same_screen;

TEST(TerminalDocument, TheViewerReplaysTheHostsScreenAndFollowsItsChanges) {
    Pipeline p;
    ASSERT_TRUE(
        p.owner.screen.feed("\x1b[32m$\x1b[0m make\r\n\x1b[1;31merror:\x1b[0m missing \x1b[7mtarget\x1b[27m\r\n"
                            "\x1b[2mnote:\x1b[22m \x1b[3;4mlinked\x1b[0m \x1b[5;9mold\x1b[0m\r\n"));
    ASSERT_TRUE(p.server->on_viewer_message(control({ClientControl::Sync{
        "ds-1", SyncRequest{SubscribeRequest{Document{Document::Terminal{kTerminal, 0}}, {}, {}}}}})));
    ASSERT_EQ(p.deliver(), 1u);
    expect_same_screen(p.owner.screen.copy().value(), p.replayed());
    // Equality alone would also hold if both screens lacked a style, so one cell is checked by
    // value: the feed's third line, row 2 counted from zero, starts with the dim "n" of "note:".
    EXPECT_EQ(p.replayed().cell(2, 0).style, terminal::cell_style::kDim);

    // The screen changes on the host; once the 100 ms throttle passed, the next delivery carries it.
    ASSERT_TRUE(p.owner.screen.feed("\x1b[5;10H\x1b[44mbuilding\x1b[0m\x1b[?25l"));
    // deliver() adds its own tick to these 100 ms, so the server's time is past the throttle when
    // it runs.
    p.clock += 100;
    // Generation 2 shows that the change came as a new transfer and not as a repeat of the first.
    ASSERT_EQ(p.deliver(), 2u);
    expect_same_screen(p.owner.screen.copy().value(), p.replayed());
}

}  // namespace
}  // namespace vantoril::app
