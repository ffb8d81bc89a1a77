// The host and viewer connection tasks through the loopback gateway stand-in:
// the viewer finds the host, the two connect over WebRTC, fragmented messages
// of every size class travel and come back, and after the host restarts with
// a new incarnation the viewer reconnects by itself.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "account/device_identity.h"
#include "base/clock.h"
#include "gateway_stand_in.h"
#include "support/wait.h"
#include "workspace_net/connection_tasks.h"
#include "workspace_net/peer_transfer.h"

namespace vantoril::workspace_net {
namespace {

using namespace std::chrono_literals;
using test::GatewayStandIn;

WorkspaceSignIn sign_in_for(const std::string& device, const test::GatewayStandIn& gateway) {
    return test::gateway_sign_in(device, gateway);
}
using test::loopback_ice;

// A host task on its own thread that echoes every message back.
struct RunningHost {
    std::shared_ptr<Watch<bool>> stop = std::make_shared<Watch<bool>>(false);
    std::thread thread;
    RunningHost(const GatewayStandIn& gateway, const std::string& incarnation, const std::string& device = "host-dev") {
        HostInputs in;
        in.gateway_address = gateway.address();
        in.sign_in = sign_in_for(device, gateway);
        in.host_incarnation = incarnation;
        in.accepted_workspace_ids = {"ws-1"};
        in.load_ice = loopback_ice;
        in.serve = [address = in.gateway_address, sign_in = in.sign_in](PeerSession& session, const std::string&,
                                                                        const Watch<bool>& stop) {
            auto echo = std::make_shared<PeerMessageQueue>();
            ConnectedSessionIo io{echo, [echo](AssembledMessage m) { echo->try_push(std::move(m.bytes), m.lane); }};
            run_connected_session(session, address, sign_in, io, stop);
        };
        thread = std::thread([in, stop = stop] { run_host_network_root(in, stop); });
    }
    ~RunningHost() { shut(); }
    void shut() {
        stop->set(true);
        if (thread.joinable()) thread.join();
    }
};

// A viewer of the workspace through the gateway, its status "Connecting…".
ViewerInputs viewer_of(const GatewayStandIn& gateway, const std::string& workspace) {
    ViewerInputs in;
    in.gateway_address = gateway.address();
    in.remote_workspace_id = workspace;
    in.sign_in = sign_in_for("viewer-dev", gateway);
    in.status = std::make_shared<RemoteSessionStatus>();
    in.status->set_label("Connecting…", LinkState::Connecting);
    in.load_ice = loopback_ice;
    return in;
}

struct Inbox {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<std::string> messages;
    std::optional<std::string> next(std::chrono::milliseconds limit) {
        std::unique_lock lock(mu);
        if (!cv.wait_for(lock, limit, [&] { return !messages.empty(); })) return std::nullopt;
        auto m = std::move(messages.front());
        messages.pop_front();
        return m;
    }
};

bool wait_label(RemoteSessionStatus& status, const std::string& prefix, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (status.snapshot().state_label.starts_with(prefix)) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// Stops a viewer's attempt: it ends at once, without a close or a failure text.
void expect_abandoned_at_once(Watch<bool>& stop, std::thread& viewer, GatewayStandIn& gateway,
                              RemoteSessionStatus& status) {
    const auto asked = std::chrono::steady_clock::now();
    stop.set(true);
    viewer.join();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 10s);
    EXPECT_EQ(gateway.count("close"), 0);
    EXPECT_EQ(status.snapshot().state_label, "Connecting…");
}

// The host's poll for the viewer's offer: the session it names, none within ~10 s.
std::optional<std::string> pending_offer_session(GatewayConnection& host) {
    std::optional<std::string> session;
    bool failed = false;
    test::wait_until(
        [&] {
            auto polled = run_exchange_request(host, ExchangeRequest::pending_device());
            EXPECT_TRUE(polled) << network_error_name(polled.error());
            failed = !polled;
            if (polled)
                if (const auto* offer = std::get_if<ExchangeOffer>(&polled->value)) session = offer->grant.session_id;
            return failed || session.has_value();
        },
        10s, 50ms);
    return session;
}

// A sha-256 fingerprint of the right form: 32 hex pairs joined by colons.
std::string well_formed_fingerprint() {
    std::string fingerprint;
    for (int i = 0; i < 32; ++i) fingerprint += std::string(i ? ":" : "") + "AB";
    return fingerprint;
}

// A data-channel description with no candidate, with the given setup role:
// the peer's checks never start, so nothing connects.
std::string candidate_less_description(const std::string& setup) {
    return "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n"
           "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\nc=IN IP4 0.0.0.0\r\n"
           "a=ice-ufrag:abcd\r\na=ice-pwd:abcdefghijklmnopqrstuvwx\r\n"
           "a=fingerprint:sha-256 " + well_formed_fingerprint() + "\r\na=setup:" + setup + "\r\na=mid:0\r\n"
           "a=sctp-port:5000\r\n";
}

// The starts of a viewer's connected phases, as its task tells them.
struct Phases {
    std::mutex mu;
    std::vector<ConnectedPhaseStart> starts;
    static std::shared_ptr<Phases> hook(ConnectedSessionIo& io) {
        auto phases = std::make_shared<Phases>();
        io.on_open = [phases](const ConnectedPhaseStart& start) {
            std::lock_guard lock(phases->mu);
            phases->starts.push_back(start);
        };
        return phases;
    }
    std::optional<ConnectedPhaseStart> wait_for(std::size_t n, std::chrono::seconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            {
                std::lock_guard lock(mu);
                if (starts.size() >= n) return starts[n - 1];
            }
            std::this_thread::sleep_for(20ms);
        }
        return std::nullopt;
    }
};

TEST(ConnectionTasks, ViewerReachesHostAndReconnectsAfterARestart) {
    GatewayStandIn gateway;
    gateway.host_workspace("ws-1", "host-dev", "inc-1");
    auto host = std::make_unique<RunningHost>(gateway, "inc-1");

    auto inbox = std::make_shared<Inbox>();
    auto outgoing = std::make_shared<PeerMessageQueue>();
    ViewerInputs in = viewer_of(gateway, "ws-1");
    in.io.outgoing = outgoing;
    in.io.on_message = [inbox](AssembledMessage m) {
        std::lock_guard lock(inbox->mu);
        inbox->messages.push_back(std::move(m.bytes));
        inbox->cv.notify_all();
    };
    auto phases = Phases::hook(in.io);
    auto stop = std::make_shared<Watch<bool>>(false);
    std::thread viewer([in, stop] { run_remote_viewer(in, stop); });

    const auto started = phases->wait_for(1, 60s);
    ASSERT_TRUE(started) << in.status->snapshot().state_label;
    EXPECT_EQ(*started, (ConnectedPhaseStart{"inc-1", "Connected directly"}));
    // The task names the host; the text is the connected phase's to change.
    EXPECT_EQ(in.status->snapshot().host_incarnation, "inc-1");
    EXPECT_EQ(in.status->snapshot().state_label, "Connecting…");
    EXPECT_EQ(in.status->snapshot().state, LinkState::Connecting);
    for (std::size_t size : {0u, 1u, 16'384u, 16'385u, 262'144u}) {
        std::string message(size, static_cast<char>('a' + size % 7));
        ASSERT_TRUE(outgoing->try_push(message));
        auto back = inbox->next(10s);
        ASSERT_TRUE(back) << size;
        EXPECT_EQ(*back, message) << size;
    }

    // The host restarts under a new incarnation; the viewer finds it again.
    host->shut();
    ASSERT_TRUE(wait_label(*in.status, "Reconnecting… Last synchronized view", 60s))
        << in.status->snapshot().state_label;
    EXPECT_EQ(in.status->snapshot().state, LinkState::Reconnecting);
    gateway.host_workspace("ws-1", "host-dev", "inc-2");
    host = std::make_unique<RunningHost>(gateway, "inc-2");
    const auto restarted = phases->wait_for(2, 60s);
    ASSERT_TRUE(restarted) << in.status->snapshot().state_label;
    EXPECT_EQ(restarted->host_incarnation, "inc-2");
    EXPECT_EQ(in.status->snapshot().host_incarnation, "inc-2");
    EXPECT_FALSE(in.status->snapshot().state_label.starts_with("Connected")) << in.status->snapshot().state_label;
    ASSERT_TRUE(outgoing->try_push("after the restart"));
    auto back = inbox->next(10s);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, "after the restart");

    stop->set(true);
    viewer.join();
    host.reset();
    EXPECT_GE(gateway.count("close"), 1);
}

// The silent-path texts: a connected or synchronizing link reads
// "Reconnecting…" while silent and gets its text back when heard, unless
// another text came meanwhile; other links keep theirs.
TEST(ConnectionTasks, ASilentPathShowsReconnectingAndHeardAgainItsTextComesBack) {
    const std::string reconnecting = "Reconnecting… Last synchronized view";
    struct Case {
        std::string label;
        LinkState state;
        std::optional<std::string> set_meanwhile;
        std::string while_silent, after;
    };
    const std::vector<Case> cases = {
        {"Connected directly", LinkState::Connected, {}, reconnecting, "Connected directly"},
        {"Synchronizing…", LinkState::Synchronizing, {}, reconnecting, "Synchronizing…"},
        {"Connected directly", LinkState::Connected, "Connected via relay", reconnecting, "Connected via relay"},
        {"Connecting…", LinkState::Connecting, {}, "Connecting…", "Connecting…"},
        {"Host did not answer", LinkState::Failed, {}, "Host did not answer", "Host did not answer"},
    };
    for (const Case& c : cases) {
        RemoteSessionStatus status;
        status.set_label(c.label, c.state);
        status.mark_silent();
        EXPECT_EQ(status.snapshot().state_label, c.while_silent) << c.label;
        EXPECT_EQ(status.snapshot().state == LinkState::Reconnecting, c.while_silent == reconnecting) << c.label;
        status.mark_silent();  // told twice, it still remembers the first text
        if (c.set_meanwhile) status.set_label(*c.set_meanwhile, LinkState::Connected);
        status.mark_heard();
        EXPECT_EQ(status.snapshot().state_label, c.after) << c.label;
        EXPECT_EQ(status.snapshot().state, c.set_meanwhile ? LinkState::Connected : c.state) << c.label;
    }
    // An ended attempt forgets the text before the silence.
    RemoteSessionStatus status;
    status.set_label("Connected directly", LinkState::Connected);
    status.mark_silent();
    status.mark_reconnecting();
    status.mark_heard();
    EXPECT_EQ(status.snapshot().state_label, reconnecting);
}

// A viewer whose path goes silent says so over its last view and shows its
// text again once heard. While silent it asks the gateway about the host;
// once the gateway names a new incarnation it leaves the old one's link and
// connects to the new one at once.
TEST(ConnectionTasks, ASilentViewerTakesARestartedHostAtOnce) {
    GatewayStandIn gateway;
    gateway.host_workspace("ws-1", "host-dev", "inc-1");
    auto host = std::make_unique<RunningHost>(gateway, "inc-1");
    ViewerInputs in = viewer_of(gateway, "ws-1");
    auto phases = Phases::hook(in.io);
    // The connected phase's text, as the document layer writes it once synchronized.
    in.io.on_open = [phases, status = in.status, told = in.io.on_open](const ConnectedPhaseStart& start) {
        told(start);
        status->set_label(start.route_text, LinkState::Connected);
    };
    std::mutex mu;
    std::vector<std::shared_ptr<PeerEventHandler>> connections;
    in.on_connected = [&](PeerSession& session) {
        std::lock_guard lock(mu);
        connections.push_back(session.peer().events);
    };
    auto stop = std::make_shared<Watch<bool>>(false);
    std::thread viewer([in, stop] { run_remote_viewer(in, stop); });
    ASSERT_TRUE(phases->wait_for(1, 60s)) << in.status->snapshot().state_label;
    ASSERT_TRUE(wait_label(*in.status, "Connected directly", 5s)) << in.status->snapshot().state_label;
    std::shared_ptr<PeerEventHandler> first;
    {
        std::lock_guard lock(mu);
        ASSERT_EQ(connections.size(), 1u);
        first = connections.front();
    }

    // The stack's word that nothing was heard for a while, then that the path is back.
    first->connection_state.set(PeerConnectionState::Disconnected);
    ASSERT_TRUE(wait_label(*in.status, "Reconnecting… Last synchronized view", 5s)) << in.status->snapshot().state_label;
    EXPECT_EQ(in.status->snapshot().state, LinkState::Reconnecting);
    first->connection_state.set(PeerConnectionState::Connected);
    ASSERT_TRUE(wait_label(*in.status, "Connected directly", 5s)) << in.status->snapshot().state_label;

    // Silent again: the phase goes on while the gateway names the same host.
    const int lookups = gateway.count("lookup");
    first->connection_state.set(PeerConnectionState::Disconnected);
    ASSERT_TRUE(wait_label(*in.status, "Reconnecting… Last synchronized view", 5s));
    EXPECT_TRUE(test::wait_until([&] { return gateway.count("lookup") >= lookups + 2; }, 10s, 50ms));
    {
        std::lock_guard lock(phases->mu);
        EXPECT_EQ(phases->starts.size(), 1u);
    }

    // The host restarts (here on another device, so the first one's polls
    // take no offer); the viewer connects to it without waiting out the old link.
    gateway.host_workspace("ws-1", "host-dev-2", "inc-2");
    auto restarted_host = std::make_unique<RunningHost>(gateway, "inc-2", "host-dev-2");
    const auto announced = std::chrono::steady_clock::now();
    const auto restarted = phases->wait_for(2, 30s);
    ASSERT_TRUE(restarted) << in.status->snapshot().state_label;
    EXPECT_EQ(restarted->host_incarnation, "inc-2");
    EXPECT_LT(std::chrono::steady_clock::now() - announced, 15s);
    EXPECT_EQ(in.status->snapshot().host_incarnation, "inc-2");

    stop->set(true);
    viewer.join();
    restarted_host.reset();
    host.reset();
}

// A host still serving its earlier incarnation refuses the viewer's offer and
// closes it, so the viewer tries again at once and reaches the host once it
// serves the incarnation the directory names.
TEST(ConnectionTasks, AnOfferTheHostRefusesIsClosedForTheViewer) {
    GatewayStandIn gateway;
    gateway.host_workspace("ws-1", "host-dev", "inc-2");
    auto host = std::make_unique<RunningHost>(gateway, "inc-1");
    ViewerInputs in = viewer_of(gateway, "ws-1");
    in.io.outgoing = std::make_shared<PeerMessageQueue>();
    auto phases = Phases::hook(in.io);
    auto stop = std::make_shared<Watch<bool>>(false);
    std::thread viewer([in, stop] { run_remote_viewer(in, stop); });
    // Well within the viewer's 25 s for an answer: the refusal closed the session.
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (gateway.count("close") < 1 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
    EXPECT_GE(gateway.count("close"), 1) << in.status->snapshot().state_label;
    host = std::make_unique<RunningHost>(gateway, "inc-2");
    EXPECT_TRUE(phases->wait_for(1, 60s)) << in.status->snapshot().state_label;
    stop->set(true);
    viewer.join();
}

// An offer whose grant breaks a value rule is refused by the host before any
// comparison, and closed for its viewer all the same.
TEST(ConnectionTasks, AnOfferWhoseGrantBreaksARuleIsRefusedAndClosed) {
    const std::pair<std::string, std::string> edits[] = {{"\"protocol_version\":1", "\"protocol_version\":2"},
                                                         {"\"grant_revision\":1", "\"grant_revision\":0"}};
    for (const auto& edit : edits) {
        const std::string from = edit.first, to = edit.second;
        SCOPED_TRACE(to);
        GatewayStandIn* self = nullptr;
        GatewayStandIn gateway([&self, from, to](const test::GatewayCall& call) {
            std::vector<test::GatewayFrame> frames = self->exchange(call);
            for (test::GatewayFrame& f : frames)
                if (const auto at = f.payload.find(from);
                    f.payload.find("\"status\":\"offer\"") != std::string::npos && at != std::string::npos)
                    f.payload.replace(at, from.size(), to);
            return frames;
        });
        self = &gateway;
        gateway.host_workspace("ws-1", "host-dev", "inc-1");
        RunningHost host(gateway, "inc-1");
        ViewerInputs in = viewer_of(gateway, "ws-1");
        auto phases = Phases::hook(in.io);
        auto stop = std::make_shared<Watch<bool>>(false);
        std::thread viewer([in, stop] { run_remote_viewer(in, stop); });
        // Well within the viewer's 25 s for an answer.
        EXPECT_TRUE(test::wait_until([&] { return gateway.count("close") >= 1; }, 10s))
            << in.status->snapshot().state_label;
        EXPECT_EQ(gateway.count("answer"), 0);
        stop->set(true);
        viewer.join();
        host.shut();
        EXPECT_TRUE(phases->starts.empty());
    }
}

TEST(ConnectionTasks, ViewerShowsTheFailureText) {
    GatewayStandIn gateway;  // no workspace hosted: the lookup is refused
    ViewerInputs in = viewer_of(gateway, "ws-missing");
    auto stop = std::make_shared<Watch<bool>>(false);
    std::thread viewer([in, stop] { run_remote_viewer(in, stop); });
    EXPECT_TRUE(wait_label(*in.status, "This workspace is no longer available in the remote directory.", 60s))
        << in.status->snapshot().state_label;
    EXPECT_EQ(in.status->snapshot().state, LinkState::Failed);
    stop->set(true);
    viewer.join();

    ViewerInputs unreachable = in;
    unreachable.gateway_address = "wss://127.0.0.1:1/v1/workspace-ws";
    unreachable.status = std::make_shared<RemoteSessionStatus>();
    auto stop2 = std::make_shared<Watch<bool>>(false);
    std::thread second([unreachable, stop2] { run_remote_viewer(unreachable, stop2); });
    EXPECT_TRUE(wait_label(*unreachable.status, "The signaling connection could not be opened. Retrying…", 60s));
    stop2->set(true);
    second.join();
}

// An unusable ICE configuration ends the attempt with its transport error,
// shown like any other, before any lookup.
TEST(ConnectionTasks, AViewerWithAnUnusableIceConfigurationShowsTheFailure) {
    GatewayStandIn gateway;
    ViewerInputs in = viewer_of(gateway, "ws-1");
    in.load_ice = [] { return ice_configuration_from_values("[] x", std::nullopt); };
    auto stop = std::make_shared<Watch<bool>>(false);
    std::thread viewer([in, stop] { run_remote_viewer(in, stop); });
    EXPECT_TRUE(wait_label(*in.status, "Connection interrupted. Retrying…", 60s)) << in.status->snapshot().state_label;
    EXPECT_EQ(in.status->snapshot().state, LinkState::Failed);
    stop->set(true);
    viewer.join();
    EXPECT_EQ(gateway.count("lookup"), 0);
}

// A viewer whose sign-in is no longer current stops before any attempt, and
// one whose stop signal is set stops without another; either way the status
// stays as it was and the task says it stopped.
TEST(ConnectionTasks, AViewerStopsForASignOutOrItsStopSignalAndSaysSo) {
    GatewayStandIn gateway;
    gateway.host_workspace("ws-1", "host-dev", "inc-1");
    for (const bool signed_out : {true, false}) {
        SCOPED_TRACE(signed_out);
        ViewerInputs in = viewer_of(gateway, "ws-1");
        if (signed_out) in.sign_in.is_current = [] { return false; };
        auto stopped = std::make_shared<std::atomic<int>>(0);
        in.on_stopped = [stopped] { ++*stopped; };
        auto stop = std::make_shared<Watch<bool>>(!signed_out);
        std::thread viewer([in, stop] { run_remote_viewer(in, stop); });
        viewer.join();
        EXPECT_EQ(stopped->load(), 1);
        EXPECT_EQ(in.status->snapshot().state_label, "Connecting…");
        EXPECT_EQ(gateway.count("lookup"), 0);
    }
}

// A directory that names the viewer's own device as the workspace's host is
// not believed.
TEST(ConnectionTasks, ALookupNamingTheViewersOwnDeviceIsAnInvalidResponse) {
    GatewayStandIn gateway;
    gateway.host_workspace("ws-1", "viewer-dev", "inc-1");
    ViewerInputs in = viewer_of(gateway, "ws-1");
    auto stop = std::make_shared<Watch<bool>>(false);
    std::thread viewer([in, stop] { run_remote_viewer(in, stop); });
    EXPECT_TRUE(wait_label(*in.status, "The remote connection could not be verified. Retrying…", 60s))
        << in.status->snapshot().state_label;
    stop->set(true);
    viewer.join();
    EXPECT_EQ(gateway.count("offer"), 0);
}

// The answer's grant must be for what the viewer asked: its session, its
// workspace, this device, from the host the lookup named, under that host's
// incarnation. One that differs is refused and its session closed.
TEST(ConnectionTasks, AnAnswerWhoseGrantIsForSomethingElseIsUnauthorized) {
    const struct {
        const char* field;
        const char* asked;
        const char* granted;
    } cases[] = {
        {"destination_device", "viewer-dev", "other-dev"},
        {"source_device", "host-dev", "other-dev"},
        {"host_incarnation", "inc-1", "inc-9"},
        {"workspace_id", "ws-1", "ws-2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        GatewayStandIn* self = nullptr;
        const std::string from = std::string("\"") + c.field + "\":\"" + c.asked + "\"";
        const std::string to = std::string("\"") + c.field + "\":\"" + c.granted + "\"";
        GatewayStandIn gateway([&self, from, to](const test::GatewayCall& call) {
            std::vector<test::GatewayFrame> frames = self->exchange(call);
            for (test::GatewayFrame& f : frames) {
                const auto at = f.payload.find(from);
                if (f.payload.find("\"status\":\"answer\"") != std::string::npos && at != std::string::npos)
                    f.payload.replace(at, from.size(), to);
            }
            return frames;
        });
        self = &gateway;
        gateway.host_workspace("ws-1", "host-dev", "inc-1");
        ViewerInputs in = viewer_of(gateway, "ws-1");
        auto phases = Phases::hook(in.io);
        auto stop = std::make_shared<Watch<bool>>(false);
        std::thread viewer([in, stop] { run_remote_viewer(in, stop); });
        // The host's side of the exchange only: the grant is refused before its description is used.
        auto host = open_gateway_connection(gateway.address(), sign_in_for("host-dev", gateway));
        ASSERT_TRUE(host) << network_error_name(host.error());
        const std::optional<std::string> session = pending_offer_session(**host);
        ASSERT_TRUE(session);
        // A well-formed grant (its fingerprint taken from the answer) that differs only in the field.
        const std::string sdp = "v=0\r\nm=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\n"
                                "a=fingerprint:sha-256 AB:CD\r\n";
        ASSERT_TRUE(run_exchange_request(**host, ExchangeRequest::answer(*session, sdp)));
        EXPECT_TRUE(wait_label(*in.status,
                               "The remote connection could not authenticate the current account or device session.", 60s))
            << in.status->snapshot().state_label;
        stop->set(true);
        viewer.join();
        EXPECT_GE(gateway.count("close"), 1);
        EXPECT_TRUE(phases->starts.empty());
    }
}

// An answer whose description the stack cannot read is refused as an invalid
// response before it is applied, and its session closed. Each keeps a
// well-formed fingerprint, so its grant passes the checks before it.
TEST(ConnectionTasks, AnAnswerWhoseDescriptionDoesNotParseIsAnInvalidResponse) {
    const std::string valid = candidate_less_description("active");
    const auto without = [&](const std::string& line) {
        std::string sdp = valid;
        const auto at = sdp.find(line);
        return sdp.erase(at, sdp.find("\r\n", at) + 2 - at);
    };
    const struct {
        const char* name;
        std::string sdp;
    } cases[] = {
        {"no application section", without("m=application")},
        {"no ICE password", without("a=ice-pwd:")},
        {"two application sections", valid + "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\n"},
        {"garbled", "m=application\x01\x02\r\na=fingerprint:sha-256 " + well_formed_fingerprint() + "\r\n\x03"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GatewayStandIn gateway;
        gateway.host_workspace("ws-1", "host-dev", "inc-1");
        ViewerInputs in = viewer_of(gateway, "ws-1");
        auto phases = Phases::hook(in.io);
        auto stop = std::make_shared<Watch<bool>>(false);
        std::thread viewer([in, stop] { run_remote_viewer(in, stop); });
        auto host = open_gateway_connection(gateway.address(), sign_in_for("host-dev", gateway));
        ASSERT_TRUE(host) << network_error_name(host.error());
        const std::optional<std::string> session = pending_offer_session(**host);
        ASSERT_TRUE(session);
        ASSERT_TRUE(run_exchange_request(**host, ExchangeRequest::answer(*session, c.sdp)));
        EXPECT_TRUE(wait_label(*in.status, "The remote connection could not be verified. Retrying…", 60s))
            << in.status->snapshot().state_label;
        EXPECT_TRUE(test::wait_until([&] { return gateway.count("close") >= 1; }, 10s));
        stop->set(true);
        viewer.join();
        EXPECT_TRUE(phases->starts.empty());
    }
}

// The stop signal while the peer connection is being established: the
// attempt is abandoned at once, without a close and without a failure text.
TEST(ConnectionTasks, TheStopSignalEndsTheWaitForThePeerConnection) {
    GatewayStandIn* self = nullptr;
    auto answered = std::make_shared<std::atomic<bool>>(false);
    GatewayStandIn gateway([&self, answered](const test::GatewayCall& call) {
        std::vector<test::GatewayFrame> frames = self->exchange(call);
        for (const test::GatewayFrame& f : frames)
            if (f.payload.find("\"status\":\"answer\"") != std::string::npos) *answered = true;
        return frames;
    });
    self = &gateway;
    gateway.host_workspace("ws-1", "host-dev", "inc-1");
    ViewerInputs in = viewer_of(gateway, "ws-1");
    auto stop = std::make_shared<Watch<bool>>(false);
    std::thread viewer([in, stop] { run_remote_viewer(in, stop); });
    auto host = open_gateway_connection(gateway.address(), sign_in_for("host-dev", gateway));
    ASSERT_TRUE(host) << network_error_name(host.error());
    const std::optional<std::string> session = pending_offer_session(**host);
    ASSERT_TRUE(session);
    // An answer with no candidate: the viewer's checks never start, so nothing connects.
    const std::string sdp = candidate_less_description("active");
    ASSERT_TRUE(run_exchange_request(**host, ExchangeRequest::answer(*session, sdp)));
    ASSERT_TRUE(test::wait_until([&] { return answered->load(); }, 15s)) << in.status->snapshot().state_label;
    expect_abandoned_at_once(*stop, viewer, gateway, *in.status);
}

// A host whose answered viewer never connects: its stop signal ends the wait
// for the data channel at once, and the cycle still closes the session.
TEST(ConnectionTasks, TheStopSignalEndsTheHostsWaitForTheDataChannel) {
    GatewayStandIn gateway;
    gateway.host_workspace("ws-1", "host-dev", "inc-1");
    ::testing::internal::CaptureStderr();
    RunningHost host(gateway, "inc-1");
    auto viewer = open_gateway_connection(gateway.address(), sign_in_for("viewer-dev", gateway));
    ASSERT_TRUE(viewer) << network_error_name(viewer.error());
    // An offer with no candidate: the host's checks never start, so nothing connects.
    const std::string sdp = candidate_less_description("actpass");
    auto offered = run_exchange_request(**viewer, ExchangeRequest::offer("ws-1", "inc-1", sdp));
    ASSERT_TRUE(offered) << network_error_name(offered.error());
    ASSERT_TRUE(test::wait_until([&] { return gateway.count("answer") >= 1; }, 15s));
    EXPECT_EQ(gateway.count("close"), 0);
    const auto asked = std::chrono::steady_clock::now();
    host.shut();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 8s);
    EXPECT_GE(gateway.count("close"), 1);
    const std::string err = ::testing::internal::GetCapturedStderr();
    const auto authenticated = err.find("Workspace host connection: authenticated offer received\n");
    const auto answered = err.find("Workspace host connection: answer sent; waiting for WebRTC\n");
    ASSERT_NE(authenticated, std::string::npos) << err;
    ASSERT_NE(answered, std::string::npos) << err;
    EXPECT_LT(authenticated, answered);
    // A stop is no failure: no failure line follows.
    EXPECT_EQ(err.find("Workspace host connection: ", answered + 1), std::string::npos) << err;
}

// An offer for a workspace this host does not share fails its cycle as
// Unauthorized, before the offer counts as authenticated.
TEST(ConnectionTasks, AnOfferForAnUnsharedWorkspaceIsUnauthorized) {
    GatewayStandIn gateway;
    gateway.host_workspace("ws-2", "host-dev", "inc-1");
    ::testing::internal::CaptureStderr();
    RunningHost host(gateway, "inc-1");
    ViewerInputs in = viewer_of(gateway, "ws-2");
    auto stop = std::make_shared<Watch<bool>>(false);
    std::thread viewer([in, stop] { run_remote_viewer(in, stop); });
    EXPECT_TRUE(test::wait_until([&] { return gateway.count("close") >= 1; }, 10s));
    stop->set(true);
    viewer.join();
    host.shut();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Workspace host connection: The remote connection could not authenticate the current account "
                       "or device session. (Unauthorized)\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("authenticated offer received"), std::string::npos) << err;
    EXPECT_EQ(gateway.count("answer"), 0);
}

// A viewer that connects after its workspace stopped being shared is closed
// without a server, and the host goes on answering offers.
TEST(ConnectionTasks, AViewerOfAWorkspaceNoLongerSharedIsClosedWithoutAServer) {
    GatewayStandIn gateway;
    gateway.host_workspace("ws-1", "host-dev", "inc-1");
    auto served = std::make_shared<std::atomic<int>>(0);
    HostInputs host;
    host.gateway_address = gateway.address();
    host.sign_in = sign_in_for("host-dev", gateway);
    host.host_incarnation = "inc-1";
    host.accepted_workspace_ids = {"ws-1"};
    host.load_ice = loopback_ice;
    host.still_shared = [](const std::string& workspace) { return workspace != "ws-1"; };
    host.serve = [served](PeerSession&, const std::string&, const Watch<bool>&) { ++*served; };
    auto host_stop = std::make_shared<Watch<bool>>(false);
    std::thread host_task([host, host_stop] { run_host_network_root(host, host_stop); });
    ViewerInputs in = viewer_of(gateway, "ws-1");
    auto phases = Phases::hook(in.io);
    auto stop = std::make_shared<Watch<bool>>(false);
    std::thread viewer([in, stop] { run_remote_viewer(in, stop); });
    // Connected twice: the host closed the first channel and answered again.
    EXPECT_TRUE(phases->wait_for(2, 60s)) << in.status->snapshot().state_label;
    stop->set(true);
    viewer.join();
    host_stop->set(true);
    host_task.join();
    EXPECT_EQ(served->load(), 0);
}

// A host whose poll the gateway never answers: its stop signal ends the wait
// at once, with no failure line and no close, since it holds no session.
TEST(ConnectionTasks, TheStopSignalEndsTheHostsUnansweredPoll) {
    GatewayStandIn* self = nullptr;
    auto unanswered = std::make_shared<std::atomic<bool>>(false);
    GatewayStandIn gateway([&self, unanswered](const test::GatewayCall& call) {
        const json::Value* action = call.request.find("action");
        if (action && action->is_string() && action->as_string() == "pending_device") {
            *unanswered = true;
            return std::vector<test::GatewayFrame>{};
        }
        return self->exchange(call);
    });
    self = &gateway;
    gateway.host_workspace("ws-1", "host-dev", "inc-1");
    ::testing::internal::CaptureStderr();
    RunningHost host(gateway, "inc-1");
    ASSERT_TRUE(test::wait_until([&] { return unanswered->load(); }, 10s));
    const auto asked = std::chrono::steady_clock::now();
    host.shut();
    // Well before the reply's 12 seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("Workspace host connection: "), std::string::npos) << err;
    EXPECT_EQ(gateway.count("close"), 0);
}

// An offer whose description is not a workspace offer fails the cycle as an
// invalid response: nothing is answered and the session is closed.
TEST(ConnectionTasks, AnUnreadableOfferDescriptionIsAnInvalidResponse) {
    GatewayStandIn gateway;
    gateway.host_workspace("ws-1", "host-dev", "inc-1");
    ::testing::internal::CaptureStderr();
    RunningHost host(gateway, "inc-1");
    auto viewer = open_gateway_connection(gateway.address(), sign_in_for("viewer-dev", gateway));
    ASSERT_TRUE(viewer) << network_error_name(viewer.error());
    // A well-formed fingerprint, but an audio section beside the application's.
    const std::string sdp = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n"
                            "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\n"
                            "a=fingerprint:sha-256 " + well_formed_fingerprint() + "\r\nm=audio 9 RTP/AVP 0\r\n";
    ASSERT_TRUE(run_exchange_request(**viewer, ExchangeRequest::offer("ws-1", "inc-1", sdp)));
    EXPECT_TRUE(test::wait_until([&] { return gateway.count("close") >= 1; }, 10s));
    host.shut();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Workspace host connection: The remote connection could not be verified. Retrying… "
                       "(InvalidResponse)\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(gateway.count("answer"), 0);
}

TEST(ConnectionTasks, TheSharedWorkspaceIdsAreTheEntriesRemoteIdsInOrder) {
    EXPECT_EQ(collect_shared_workspace_ids({{7, "ws-b"}, {2, "ws-a"}}), (std::vector<std::string>{"ws-b", "ws-a"}));
    EXPECT_TRUE(collect_shared_workspace_ids({}).empty());
}

// The host network's root without hosting inputs only waits for its stop signal.
TEST(ConnectionTasks, TheHostNetworkRootEndsWithItsStopSignal) {
    auto stop = std::make_shared<Watch<bool>>(false);
    std::atomic<bool> ended{false};
    std::thread root([&] {
        run_host_network_root(std::nullopt, stop);
        ended = true;
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(ended.load());
    stop->set(true);
    root.join();
    EXPECT_TRUE(ended.load());
}

// A host that never answers: the stop signal ends the wait for its answer at
// once, long before the answer's 25 seconds, and no close is sent for it.
TEST(ConnectionTasks, TheStopSignalEndsTheWaitForTheHostsAnswer) {
    GatewayStandIn gateway;
    gateway.host_workspace("ws-1", "host-dev", "inc-1");  // no host polls for the offer
    ViewerInputs in = viewer_of(gateway, "ws-1");
    auto stop = std::make_shared<Watch<bool>>(false);
    std::thread viewer([in, stop] { run_remote_viewer(in, stop); });
    ASSERT_TRUE(test::wait_until([&] { return gateway.count("poll") >= 2; }, 15s))
        << in.status->snapshot().state_label;
    expect_abandoned_at_once(*stop, viewer, gateway, *in.status);
}

// A host that never answers: "poll" every 500 ms for 25 s after the offer's
// "Waiting", then the time-out is shown, the session closed, and after the
// 2-second pause the next attempt looks the host up again; the failure text
// is not replaced by "Reconnecting…".
TEST(ConnectionTasks, AHostThatNeverAnswersTimesOutAndTheViewerTriesAgain) {
    GatewayStandIn gateway;
    gateway.host_workspace("ws-1", "host-dev", "inc-1");  // no host polls for the offer
    ViewerInputs in = viewer_of(gateway, "ws-1");
    auto stop = std::make_shared<Watch<bool>>(false);
    std::thread viewer([in, stop] { run_remote_viewer(in, stop); });
    const std::string timed_out =
        describe_connection_failure(ConnectionFailure::of(ConnectionFailure::Kind::HostAnswerTimeout));
    ASSERT_TRUE(wait_label(*in.status, timed_out, 40s)) << in.status->snapshot().state_label;
    const auto shown = std::chrono::steady_clock::now();
    EXPECT_EQ(gateway.count("close"), 1);
    const int polls = gateway.count("poll");
    EXPECT_GE(polls, 40);
    EXPECT_LE(polls, 51);
    ASSERT_TRUE(test::wait_until([&] { return gateway.count("lookup") >= 2; }, 10s));
    EXPECT_GE(std::chrono::steady_clock::now() - shown, 1500ms);
    EXPECT_EQ(in.status->snapshot().state_label, timed_out);
    stop->set(true);
    viewer.join();
}

// A loopback socket that takes what comes and never answers: a TCP listener
// whose one connection is never served, or a UDP port that swallows datagrams.
struct SilentPeer {
    int fd = -1;
    int accepted = -1;
    std::uint16_t port = 0;
    explicit SilentPeer(int type) {
        fd = ::socket(AF_INET, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        if (type == SOCK_STREAM) ::listen(fd, 4);
        socklen_t size = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
        port = ntohs(address.sin_port);
    }
    ~SilentPeer() {
        if (accepted >= 0) ::close(accepted);
        ::close(fd);
    }
    // Something came: a connection accepted (TCP) or a datagram (UDP).
    bool reached() {
        if (accepted >= 0) return true;
        const int a = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (a >= 0) return (accepted = a), true;
        char buffer[2048];
        return ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0;
    }
    // The accepted connection's other end has closed it.
    bool closed_by_peer() {
        char buffer[4096];
        for (;;) {
            const auto n = ::recv(accepted, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n == 0) return true;
            if (n < 0) return false;
        }
    }
};

// Where an attempt can hang long: the gateway's connect (10 s), a request the
// gateway never answers (12 s), and a gathering whose STUN server never
// answers (10 s). The stop signal ends each at once: the task returns, its
// gateway connection is closed, and the status keeps its text.
TEST(ConnectionTasks, TheStopSignalEndsTheWaitsOnTheGatewayAndTheGathering) {
    enum class Hang { Connect, Reply, Gathering };
    const struct {
        const char* name;
        Hang hang;
    } cases[] = {{"the gateway's connect", Hang::Connect},
                 {"a request the gateway never answers", Hang::Reply},
                 {"a gathering that never completes", Hang::Gathering}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GatewayStandIn* self = nullptr;
        auto unanswered = std::make_shared<std::atomic<bool>>(false);
        GatewayStandIn gateway([&self, unanswered, hang = c.hang](const test::GatewayCall& call) {
            const json::Value* action = call.request.find("action");
            if (hang == Hang::Reply && action && action->is_string() && action->as_string() == "lookup") {
                *unanswered = true;
                return std::vector<test::GatewayFrame>{};
            }
            return self->exchange(call);
        });
        self = &gateway;
        gateway.host_workspace("ws-1", "host-dev", "inc-1");
        SilentPeer tcp(SOCK_STREAM);
        SilentPeer stun(SOCK_DGRAM);
        ViewerInputs in = viewer_of(gateway, "ws-1");
        std::function<bool()> waiting = [&] { return unanswered->load(); };
        if (c.hang == Hang::Connect) {
            in.gateway_address = "wss://127.0.0.1:" + std::to_string(tcp.port) + "/v1/workspace-ws";
            waiting = [&] { return tcp.reached(); };
        } else if (c.hang == Hang::Gathering) {
            in.load_ice = [port = stun.port]() -> TransportResult<IceConfiguration> {
                IceConfiguration config;
                config.bind_addresses = {"127.0.0.1:0"};
                config.ice_servers = {{{"stun:127.0.0.1:" + std::to_string(port)}, "", ""}};
                return config;
            };
            waiting = [&] { return stun.reached(); };
        }
        auto stop = std::make_shared<Watch<bool>>(false);
        auto ended = std::make_shared<std::atomic<bool>>(false);
        std::thread viewer([in, stop, ended] {
            run_remote_viewer(in, stop);
            *ended = true;
        });
        ASSERT_TRUE(test::wait_until(waiting, 10s)) << in.status->snapshot().state_label;
        stop->set(true);
        // Well before the wait's own limit.
        EXPECT_TRUE(test::wait_until([&] { return ended->load(); }, 5s));
        viewer.join();
        EXPECT_EQ(in.status->snapshot().state_label, "Connecting…");
        EXPECT_EQ(gateway.count("offer"), 0);
        EXPECT_EQ(gateway.count("close"), 0);
        if (c.hang == Hang::Connect) EXPECT_TRUE(test::wait_until([&] { return tcp.closed_by_peer(); }, 5s));
        else EXPECT_TRUE(test::wait_until([&] { return gateway.open_clients() == 0; }, 5s));
    }
}

// A sign-in for the grant checks alone: this device, the account, the service clock now.
WorkspaceSignIn grant_sign_in(const std::string& device) {
    WorkspaceSignIn s;
    s.is_current = [] { return true; };
    s.principal = "acct-1";
    s.device_id = device;
    s.anchor = std::make_shared<account::ServerClockAnchor>();
    s.anchor->set(base::now_unix_ms(), std::chrono::steady_clock::now());
    return s;
}

// A grant from the source to the destination device for ws-1 under inc-1, valid for the next 60 s.
SessionGrantWire grant_between(const std::string& source, const std::string& destination) {
    const std::uint64_t now = base::now_unix_ms();
    return {1, "sess-1", "acct-1", source, destination, "ws-1", "inc-1", 1, "nonce-1", "AB:CD", 1, now, now + 60'000};
}

template <class T>
std::string accepted_or_failure(const NetworkResult<T>& accepted) {
    return accepted ? "accepted" : network_error_name(accepted.error());
}

// The value rules come first: a grant that breaks one is refused as that rule
// says even when it is also for something else; only a well-formed grant is
// compared with what the side expects, and only then moved onto the local clock.
TEST(ConnectionTasks, AGrantMeetsTheValueRulesBeforeAnyComparison) {
    using Edit = std::function<void(SessionGrantWire&)>;
    const std::string invalid = "Native(Contract(InvalidIdentifier(\"";
    const std::string lifetime = "Native(Contract(InvalidLifetime))";
    const struct {
        const char* what;
        Edit edit;
        std::string offered;   // the host's check of an offer from viewer-dev
        std::string answered;  // the viewer's check of host-dev's answer in its session sess-1
        std::string renewed;   // the check of a renewal on a connection to peer AB:CD
    } cases[] = {
        {"valid", [](SessionGrantWire&) {}, "accepted", "accepted", "accepted"},
        {"another workspace", [](SessionGrantWire& g) { g.workspace_id = "ws-2"; }, "Unauthorized", "Unauthorized",
         "accepted"},
        {"another incarnation", [](SessionGrantWire& g) { g.host_incarnation = "inc-9"; }, "Unauthorized",
         "Unauthorized", "accepted"},
        {"another session", [](SessionGrantWire& g) { g.session_id = "sess-2"; }, "accepted", "Unauthorized",
         "accepted"},
        {"a session ID with a slash, for another workspace",
         [](SessionGrantWire& g) {
             g.session_id = "sess/1";
             g.workspace_id = "ws-2";
         },
         invalid + "session\")))", invalid + "session\")))", invalid + "session\")))"},
        {"a workspace with a space", [](SessionGrantWire& g) { g.workspace_id = "ws 1"; },
         invalid + "workspace\")))", invalid + "workspace\")))", invalid + "workspace\")))"},
        {"a 97-character principal", [](SessionGrantWire& g) { g.principal = std::string(97, 'p'); },
         invalid + "principal\")))", invalid + "principal\")))", invalid + "principal\")))"},
        {"an empty nonce under another incarnation",
         [](SessionGrantWire& g) {
             g.nonce.clear();
             g.host_incarnation = "inc-9";
         },
         invalid + "admission nonce\")))", invalid + "admission nonce\")))", invalid + "admission nonce\")))"},
        {"a fingerprint with a #", [](SessionGrantWire& g) { g.peer_fingerprint = "AB#CD"; },
         invalid + "peer fingerprint\")))", invalid + "peer fingerprint\")))", invalid + "peer fingerprint\")))"},
        {"version 2 to another device",
         [](SessionGrantWire& g) {
             g.protocol_version = 2;
             g.destination_device = "other-dev";
         },
         "Native(Contract(UnsupportedProtocol(2)))", "Native(Contract(UnsupportedProtocol(2)))",
         "Native(Contract(UnsupportedProtocol(2)))"},
        {"revision 0 under another incarnation",
         [](SessionGrantWire& g) {
             g.grant_revision = 0;
             g.host_incarnation = "inc-9";
         },
         lifetime, lifetime, lifetime},
        {"epoch 0", [](SessionGrantWire& g) { g.connection_epoch = 0; }, lifetime, lifetime, lifetime},
        {"a lifetime of 60001 ms for another workspace",
         [](SessionGrantWire& g) {
             g.expires_at_ms = g.issued_at_ms + 60'001;
             g.workspace_id = "ws-2";
         },
         lifetime, lifetime, lifetime},
        {"issued as it expires", [](SessionGrantWire& g) { g.expires_at_ms = g.issued_at_ms; }, lifetime, lifetime,
         lifetime},
        {"already expired",
         [](SessionGrantWire& g) {
             g.issued_at_ms -= 70'000;
             g.expires_at_ms -= 70'000;
         },
         "Native(Contract(Expired))", "Native(Contract(Expired))", "Native(Contract(Expired))"},
        {"for another peer", [](SessionGrantWire& g) { g.peer_fingerprint = "EF:01"; }, "accepted", "accepted",
         "Native(InvalidDescription)"},
    };
    HostInputs host;
    host.sign_in = grant_sign_in("host-dev");
    host.host_incarnation = "inc-1";
    host.accepted_workspace_ids = {"ws-1"};
    ViewerInputs viewer;
    viewer.sign_in = grant_sign_in("viewer-dev");
    viewer.remote_workspace_id = "ws-1";
    const ExchangeTarget target{"ws-1", "host-dev", "inc-1"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SessionGrantWire offered = grant_between("viewer-dev", "host-dev");
        c.edit(offered);
        EXPECT_EQ(accepted_or_failure(accept_offered_grant(host, offered)), c.offered);
        SessionGrantWire answered = grant_between("host-dev", "viewer-dev");
        c.edit(answered);
        EXPECT_EQ(accepted_or_failure(accept_answered_grant(viewer, target, "sess-1", answered)), c.answered);
        EXPECT_EQ(accepted_or_failure(accept_renewed_grant(host.sign_in, offered, "AB:CD")), c.renewed);
    }
    // What an accepted grant keeps, and what the viewer then requires of the host.
    auto accepted = accept_answered_grant(viewer, target, "sess-1", grant_between("host-dev", "viewer-dev"));
    ASSERT_TRUE(accepted) << network_error_name(accepted.error());
    EXPECT_EQ(accepted->grant.nonce, "nonce-1");
    EXPECT_EQ(accepted->grant.grant_revision, 1u);
    EXPECT_EQ(accepted->expectation.source_device, "host-dev");
    EXPECT_EQ(accepted->expectation.destination_device, "viewer-dev");
    EXPECT_EQ(accepted->expectation.peer_fingerprint, "AB:CD");
}

// Only a link that was connecting, synchronizing or connected is reconnecting
// after its attempt; a failure keeps its text.
TEST(ConnectionTasks, AnEndedAttemptReconnectsByTheLinksState) {
    const struct {
        LinkState state;
        const char* label;
        bool reconnecting;
    } cases[] = {
        {LinkState::Connected, "Connected directly", true},
        {LinkState::Connecting, "Connecting…", true},
        {LinkState::Synchronizing, "Synchronizing…", true},
        {LinkState::Failed, "Connected devices are busy. Retrying…", false},
        {LinkState::Idle, "", false},
    };
    for (const auto& c : cases) {
        RemoteSessionStatus status;
        status.set_label(c.label, c.state);
        status.mark_reconnecting();
        const RemoteSessionSnapshot after = status.snapshot();
        EXPECT_EQ(after.state_label, c.reconnecting ? "Reconnecting… Last synchronized view" : c.label) << c.label;
        EXPECT_EQ(after.state, c.reconnecting ? LinkState::Reconnecting : c.state) << c.label;
    }
}

// After its wait a renewal ends for a sign-out or a session already expired,
// before anything is sent; otherwise it renews.
TEST(ConnectionTasks, ARenewalEndsForASignOutOrAnExpiredSession) {
    struct Case {
        bool current;
        std::uint64_t expiry_ms;
        std::uint64_t now_ms;
        RenewalTurn turn;
    };
    const Case cases[] = {
        {true, 10'000, 9'999, RenewalTurn::Renew},
        {true, 10'000, 10'000, RenewalTurn::End},
        {true, 10'000, 25'000, RenewalTurn::End},
        {false, 10'000, 1'000, RenewalTurn::End},
    };
    for (const Case& c : cases)
        EXPECT_EQ(renewal_turn(c.current, c.expiry_ms, c.now_ms), c.turn) << c.current << " " << c.now_ms;
}

// Which failures end a renewal and which are retried after 2 seconds.
TEST(ConnectionTasks, RenewalFailuresThatEndTheSession) {
    using K = ConnectionFailure::Kind;
    struct Case {
        ConnectionFailure failure;
        bool final;
    };
    const Case cases[] = {
        {ConnectionFailure::of(K::InvalidResponse), true},
        {ConnectionFailure::of(K::Unauthorized), true},
        {ConnectionFailure::of(K::MissingScope), true},
        {ConnectionFailure::of(K::SessionGone), true},
        {ConnectionFailure::of(K::WorkspaceGone), true},
        {ConnectionFailure::of(TransportError::of(contract_error(ContractViolationKind::Expired))), true},
        {ConnectionFailure::of(TransportError::of(contract_error(ContractViolationKind::InvalidLifetime))), true},
        {ConnectionFailure::of(TransportError::of(TransportError::Kind::InvalidDescription)), true},
        {ConnectionFailure::refused(401), true},
        {ConnectionFailure::refused(403), true},
        {ConnectionFailure::refused(404), true},
        {ConnectionFailure::refused(409), true},
        {ConnectionFailure::refused(500), false},
        {ConnectionFailure::refused(429), false},
        {ConnectionFailure::of(K::Unavailable), false},
        {ConnectionFailure::of(K::GatewayUnavailable), false},
        {ConnectionFailure::of(K::SendFailed), false},
        {ConnectionFailure::of(K::ReplyTimeout), false},
        {ConnectionFailure::of(K::SocketClosed), false},
        {ConnectionFailure::of(K::ServerTimingUnavailable), false},
        {ConnectionFailure::of(K::Capacity), false},
        {ConnectionFailure::of(K::HostAnswerTimeout), false},
        {ConnectionFailure::of(K::GatheringFailed), false},
        {ConnectionFailure::of(K::PeerConnectionFailed), false},
    };
    for (const Case& c : cases) EXPECT_EQ(renewal_failure_is_final(c.failure), c.final) << network_error_name(c.failure);
}

}  // namespace
}  // namespace vantoril::workspace_net
