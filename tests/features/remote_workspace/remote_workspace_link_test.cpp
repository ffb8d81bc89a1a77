#include "features/remote_workspace/remote_workspace_link.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <optional>
#include <thread>

#include "account/device_identity.h"
#include "base/clock.h"
#include "gateway_stand_in.h"
#include "support/wait.h"
#include "workspace_net/connection_tasks.h"

namespace vantoril::app {
namespace {

using namespace std::chrono_literals;
using namespace workspace_net;

// The mark is a running maximum and not the last number seen: 7 followed by 3 stays at 7. Two
// sessions numbered 0 leave a mark of 0, which is different from having no mark.
TEST(RemoteHostBridge, EndedSessionsLeaveTheLargestNumberOfTheirWorkspaceWhateverTheirOrder) {
    struct Case {
        std::vector<std::uint64_t> ended;
        std::uint64_t mark;
    } cases[] = {{{3}, 3}, {{3, 7}, 7}, {{7, 3}, 7}, {{0, 0}, 0}};
    for (const Case& c : cases) {
        RemoteHostBridge bridge;
        // Before a session has ended there is no mark. The second test relies on this when it
        // takes the mere presence of a mark as the sign that a session ended.
        EXPECT_FALSE(bridge.session_end_mark("harbour"));
        for (std::uint64_t number : c.ended) bridge.raise_session_end_mark("harbour", number);
        EXPECT_EQ(bridge.session_end_mark("harbour"), c.mark);
        // Another workspace's sessions leave it alone.
        bridge.raise_session_end_mark("mill", 99);
        EXPECT_EQ(bridge.session_end_mark("harbour"), c.mark);
        EXPECT_EQ(bridge.session_end_mark("mill"), 99u);
    }
}

WorkspaceSignIn sign_in_for(const std::string& device, const test::GatewayStandIn& gateway) {
    return test::gateway_sign_in(device, gateway);
}
using test::loopback_ice;

// What the viewer heard in its first connected phase.
struct FirstPhase {
    // Guards the fields below: the viewer's callbacks write them while the test thread polls them.
    std::mutex mu;
    std::vector<std::string> messages;
    std::vector<std::uint8_t> lanes;
    // Counted up at each opening; messages are stored while it is 1, so what a reconnected session
    // sends is not mixed in.
    int phases = 0;
    std::optional<bool> marked_at_close;  // whether the host's end mark was up when the first phase closed
    // Returns a copy, so that the messages can be parsed and counted without holding the lock
    // against the viewer's callbacks.
    std::vector<std::string> heard() {
        std::lock_guard lock(mu);
        return messages;
    }
    // `marked_at_close`, read under the lock.
    std::optional<bool> close_mark() {
        std::lock_guard lock(mu);
        return marked_at_close;
    }
};

// Messages that do not read as a reply are passed over, so the whole mixed list can be handed in.
std::size_t host_clocks(const std::vector<std::string>& messages) {
    std::size_t n = 0;
    for (const std::string& m : messages)
        if (auto r = document_sync::read_reply(m);
            r.ok() && std::holds_alternative<document_sync::Reply::HostClock>(r.value().value))
            ++n;
    return n;
}

std::size_t stream_messages(const std::vector<std::string>& messages) {
    std::size_t n = 0;
    for (const std::string& m : messages)
        if (document_sync::read_stream_message(m).ok()) ++n;
    return n;
}

// A real host link serving workspace "ws-1" (local 5) through the bridge, and
// a viewer whose first message is the case's; in one case the bridge's link
// identity changes before the session opens.
TEST(RemoteHostBridge, TheHostClockGoesOutBeforeASessionEndsAtItsOpening) {
    struct Case {
        const char* name;
        std::string first;
        bool replace_link;
        bool session_lasts;
    };
    const std::string catch_up = document_sync::write_stream_message(
        document_sync::StreamMessage{document_sync::CatchupRequest{{"ws-1", "inc-1"}, 0}});
    document_sync::PageRequest probe;
    probe.document.value = document_sync::Document::Workspace{};
    probe.limit = 1;
    const std::string read = document_sync::write_client_control(
        document_sync::ClientControl{document_sync::ClientControl::Read{"polvane-document-sync-v1", probe}});
    // The first three cases must end at the opening, each for a different reason. The last sends
    // the same catch-up as the third and differs just in keeping the link's identity, so that
    // identity is what decides between them.
    const Case cases[] = {
        {"a read first", read, false, false},
        {"bytes of no protocol first", "hello", false, false},
        {"a catch-up of a session the host link no longer holds", catch_up, true, false},
        {"a catch-up", catch_up, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::GatewayStandIn gateway;
        gateway.host_workspace("ws-1", "host-dev", "inc-1");
        auto bridge = std::make_shared<RemoteHostBridge>();
        bridge->set_registrations({{5, "ws-1"}});
        // Equal to the identity handed to serve_viewer_session below, as a lasting session needs.
        // In the replacing case the bridge moves on to ".../2" while the session still carries
        // ".../1".
        bridge->set_link_identity("host-dev/inc-1/1");

        HostInputs host;
        host.gateway_address = gateway.address();
        host.sign_in = sign_in_for("host-dev", gateway);
        host.host_incarnation = "inc-1";
        host.accepted_workspace_ids = {"ws-1"};
        host.load_ice = loopback_ice;
        std::atomic<bool> admitted{false};
        // The address and the sign-in are copied into the callback. The case, the bridge and the
        // flag are taken by reference, so the host thread has to be joined before this round of
        // the loop ends.
        host.serve = [&, address = host.gateway_address, sign_in = host.sign_in](
                         PeerSession& session, const std::string& workspace, const Watch<bool>& stop) {
            // The host link is replaced between the session's admission and its opening.
            if (c.replace_link) bridge->set_link_identity("host-dev/inc-1/2");
            admitted = true;
            bridge->serve_viewer_session(session, workspace, address, sign_in, stop, "host-dev/inc-1/1");
        };
        auto host_stop = std::make_shared<Watch<bool>>(false);
        std::thread host_task([host, host_stop] { run_host_connection_task(host, host_stop); });

        auto heard = std::make_shared<FirstPhase>();
        auto outgoing = std::make_shared<PeerMessageQueue>();
        // Queued before the viewer starts, so it is the first thing the viewer sends once
        // connected.
        ASSERT_TRUE(outgoing->try_push(c.first));
        ViewerInputs viewer;
        viewer.gateway_address = gateway.address();
        viewer.remote_workspace_id = "ws-1";
        viewer.sign_in = sign_in_for("viewer-dev", gateway);
        viewer.status = std::make_shared<RemoteSessionStatus>();
        viewer.status->set_label("Connecting…", LinkState::Connecting);
        viewer.load_ice = loopback_ice;
        viewer.io.outgoing = outgoing;
        viewer.io.on_open = [heard](const ConnectedPhaseStart&) {
            std::lock_guard lock(heard->mu);
            ++heard->phases;
        };
        viewer.io.on_message = [heard](AssembledMessage m) {
            std::lock_guard lock(heard->mu);
            if (heard->phases != 1) return;
            heard->lanes.push_back(m.lane);
            heard->messages.push_back(std::move(m.bytes));
        };
        // Looks at the bridge at the moment of the close, and just for the first phase. Reading
        // the mark later from the test thread would not show whether it went up before or after
        // the connection closed.
        viewer.io.on_close = [heard, bridge] {
            std::lock_guard lock(heard->mu);
            if (heard->phases == 1 && !heard->marked_at_close)
                heard->marked_at_close = bridge->session_end_mark("ws-1").has_value();
        };
        auto viewer_stop = std::make_shared<Watch<bool>>(false);
        std::thread viewer_task([viewer, viewer_stop] { run_remote_viewer(viewer, viewer_stop); });

        if (c.session_lasts) {
            // The opening clock, the clock before the stream, then the snapshot.
            ASSERT_TRUE(test::wait_until([&] { return stream_messages(heard->heard()) > 0; }, 30s))
                << viewer.status->snapshot().state_label;
            // One clock goes out at the opening and a second ahead of the stream. The sessions
            // that end early get just the first.
            EXPECT_EQ(host_clocks(heard->heard()), 2u);
            // Replies travel on the control lane, the record stream on the document lane.
            {
                // Held for the whole loop, since messages and lanes are read by the same index and
                // must not grow in between. Lane 1 is expected for what reads as a stream message
                // and lane 0 for the rest.
                std::lock_guard lock(heard->mu);
                for (std::size_t i = 0; i < heard->messages.size(); ++i)
                    EXPECT_EQ(heard->lanes[i], document_sync::read_stream_message(heard->messages[i]).ok() ? 1 : 0)
                        << heard->messages[i];
            }
            // A change of the stop signal ends the running session: its end is
            // recorded before the connection closes, and nothing follows the close.
            EXPECT_FALSE(bridge->session_end_mark("ws-1"));
            host_stop->set(true);
            ASSERT_TRUE(test::wait_until([&] { return heard->close_mark().has_value(); }, 30s));
            EXPECT_TRUE(*heard->close_mark());
            // Taken before the host thread is joined and compared after it, so a message sent
            // during the host's shutdown would be noticed.
            const std::size_t at_close = heard->heard().size();
            host_task.join();
            EXPECT_EQ(heard->heard().size(), at_close);
        } else {
            // The host ends the session: its end mark rises and the viewer reconnects.
            ASSERT_TRUE(test::wait_until([&] { return bridge->session_end_mark("ws-1").has_value(); }, 30s))
                << viewer.status->snapshot().state_label;
            ASSERT_TRUE(test::wait_until(
                [&] { return viewer.status->snapshot().state_label.starts_with("Reconnecting…"); }, 30s))
                << viewer.status->snapshot().state_label;
            // The host records the end before it closes the connection.
            ASSERT_TRUE(test::wait_until([&] { return heard->close_mark().has_value(); }, 30s));
            EXPECT_TRUE(*heard->close_mark());
            const std::vector<std::string> first_phase = heard->heard();
            EXPECT_EQ(host_clocks(first_phase), 1u);
            EXPECT_EQ(stream_messages(first_phase), 0u);
            // Together with the two counts above this makes the clock the sole message: no reply
            // to the read or to the unknown bytes slips out before the end.
            EXPECT_EQ(first_phase.size(), 1u);
        }
        EXPECT_TRUE(admitted.load());
        viewer_stop->set(true);
        viewer_task.join();
        host_stop->set(true);
        // The lasting case has joined the host already, and joining a thread twice is an error.
        if (host_task.joinable()) host_task.join();
    }
}

}  // namespace
}  // namespace vantoril::app
