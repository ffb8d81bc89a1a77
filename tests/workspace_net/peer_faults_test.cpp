// The assembled WebRTC stack between two peers in private network namespaces
// under the faults real networks have: packet loss (an nftables rule dropping
// a share of UDP), an outage (all UDP dropped, then let through again) and
// delay (a vde wirefilter between the two namespaces, since the kernel here
// has no netem). Every message arrives, in order and once, and the link rides
// the fault out. Needs root, `ip` and `nft`, and vde2 for the delayed rows;
// without them the test fails and says what is missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fault_namespaces.h"
#include "workspace_net/peer/rtc_peer.h"
#include "workspace_net/peer_descriptions.h"
#include "workspace_net/peer_transfer.h"

namespace vantoril::workspace_peer::faults {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using fault_net::InNamespace;
using fault_net::Namespaces;

struct Arrival {
    std::string text;
    Clock::time_point at;
};

class Events : public RtcObserver {
public:
    void on_connection_state(PeerConnectionState s) override {
        std::lock_guard lock(mu_);
        states_.push_back({s, Clock::now()});
        cv_.notify_all();
    }
    void on_channel_open() override {
        std::lock_guard lock(mu_);
        open_ = true;
        cv_.notify_all();
    }
    void on_channel_message(std::string bytes, bool) override {
        std::lock_guard lock(mu_);
        arrivals_.push_back({std::move(bytes), Clock::now()});
        cv_.notify_all();
    }
    void on_datagram(bool outgoing, const std::string&, const std::string&, std::string_view datagram) override {
        if (!outgoing) return;
        std::lock_guard lock(mu_);
        sent_.push_back({datagram.size(), Clock::now()});
        cv_.notify_all();
    }
    // When the first datagram of at least `size` bytes was sent after `since`.
    std::optional<Clock::time_point> wait_sent(std::size_t size, Clock::time_point since, Clock::time_point until) {
        std::unique_lock lock(mu_);
        std::optional<Clock::time_point> at;
        cv_.wait_until(lock, until, [&] {
            for (const auto& [bytes, when] : sent_)
                if (bytes >= size && when > since) at = when;
            return at.has_value();
        });
        return at;
    }
    bool wait_open(std::chrono::milliseconds limit) {
        std::unique_lock lock(mu_);
        return cv_.wait_for(lock, limit, [&] { return open_; });
    }
    bool wait_arrivals(std::size_t count, Clock::time_point until) {
        std::unique_lock lock(mu_);
        return cv_.wait_until(lock, until, [&] { return arrivals_.size() >= count; });
    }
    // Waits until the latest state is `s`.
    bool wait_latest(PeerConnectionState s, Clock::time_point until) {
        std::unique_lock lock(mu_);
        return cv_.wait_until(lock, until, [&] { return !states_.empty() && states_.back().first == s; });
    }
    std::vector<Arrival> arrivals() {
        std::lock_guard lock(mu_);
        return arrivals_;
    }
    std::vector<std::pair<PeerConnectionState, Clock::time_point>> states() {
        std::lock_guard lock(mu_);
        return states_;
    }
    // Paces the sender: returns at `until`, or early when the test is torn down.
    void pace_until(Clock::time_point until) {
        std::unique_lock lock(pace_mu_);
        pace_cv_.wait_until(lock, until, [] { return false; });
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<std::pair<PeerConnectionState, Clock::time_point>> states_;
    std::vector<Arrival> arrivals_;
    std::vector<std::pair<std::size_t, Clock::time_point>> sent_;  // outgoing datagrams: size, when
    bool open_ = false;
    std::mutex pace_mu_;
    std::condition_variable pace_cv_;
};

std::optional<SessionDescription> gathered(RtcPeerConnection& peer, Events& events) {
    std::optional<SessionDescription> out;
    // Host candidates on one address are gathered at once; the wait is for the agent's signal.
    const auto until = Clock::now() + 5s;
    while (Clock::now() < until) {
        out = peer.local_description();
        if (out && out->sdp.find("a=end-of-candidates") != std::string::npos) return out;
        events.pace_until(Clock::now() + 10ms);
    }
    return std::nullopt;
}

struct Condition {
    const char* name;
    int loss_percent;  // per direction
    std::chrono::milliseconds outage;  // all UDP dropped this long, in the middle of the run
    int messages;
    std::chrono::milliseconds spacing;
    const char* wire = "";  // wirefilter arguments; empty for a plain veth pair
    bool quiet_outage = false;  // nothing is sent during the outage
};

std::string condition_name(const testing::TestParamInfo<Condition>& info) { return info.param.name; }
void PrintTo(const Condition& condition, std::ostream* out) { *out << condition.name; }

class PeerFaults : public testing::TestWithParam<Condition> {};

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

// The two ends of a link between the namespaces: the sender in a, the
// receiver in b; offered, answered and given the answer, not yet awaited.
struct LinkEnds {
    std::shared_ptr<Events> sender_events = std::make_shared<Events>();
    std::shared_ptr<Events> receiver_events = std::make_shared<Events>();
    std::unique_ptr<RtcPeerConnection> sender, receiver;
    ~LinkEnds() {
        if (sender) sender->close();
        if (receiver) receiver->close();
    }
};

void negotiate(Namespaces& net, LinkEnds& ends) {
    SessionDescription offer, answer;
    {
        InNamespace in(net.name('a'));
        ASSERT_TRUE(in.entered()) << "could not enter " << net.name('a');
        RtcConfig config;
        config.bind_addresses = {std::string(Namespaces::kAddressA) + ":0"};
        config.observer = ends.sender_events;
        ends.sender = RtcPeerConnection::create(config).value();
        ASSERT_TRUE(ends.sender->set_local_description(ends.sender->create_offer().value()).ok());
        auto described = gathered(*ends.sender, *ends.sender_events);
        ASSERT_TRUE(described) << "the offer's candidates were not gathered";
        offer = *described;
    }
    {
        InNamespace in(net.name('b'));
        ASSERT_TRUE(in.entered()) << "could not enter " << net.name('b');
        RtcConfig config;
        config.bind_addresses = {std::string(Namespaces::kAddressB) + ":0"};
        config.observer = ends.receiver_events;
        ends.receiver = RtcPeerConnection::create(config).value();
        ASSERT_TRUE(ends.receiver->set_remote_description(offer).ok());
        ASSERT_TRUE(ends.receiver->set_local_description(ends.receiver->create_answer().value()).ok());
        auto described = gathered(*ends.receiver, *ends.receiver_events);
        ASSERT_TRUE(described) << "the answer's candidates were not gathered";
        answer = *described;
    }
    ASSERT_TRUE(ends.sender->set_remote_description(answer).ok());
}

TEST_P(PeerFaults, EveryMessageArrivesInOrderOnceAndTheLinkRidesItOut) {
    const Condition condition = GetParam();
    Namespaces net;
    const std::string missing = net.make(condition.wire);
    ASSERT_TRUE(missing.empty()) << "this machine cannot make the fault: " << missing;

    LinkEnds ends;
    negotiate(net, ends);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    auto& sender_events = ends.sender_events;
    auto& receiver_events = ends.receiver_events;
    auto& sender = ends.sender;
    auto& receiver = ends.receiver;
    ASSERT_TRUE(sender_events->wait_open(10s));
    ASSERT_TRUE(receiver_events->wait_open(10s));

    const std::string loss_rule =
        condition.loss_percent > 0
            ? "meta l4proto udp numgen random mod 100 < " + std::to_string(condition.loss_percent) + " drop"
            : "";
    ASSERT_TRUE(net.set_rule(loss_rule));

    // The outage, when there is one, starts after the first third of the messages.
    const int outage_at = condition.outage.count() ? condition.messages / 3 : -1;
    std::vector<Clock::time_point> sent_at(static_cast<std::size_t>(condition.messages));
    std::optional<Clock::time_point> restored_at;
    auto next = Clock::now();
    for (int i = 0; i < condition.messages; ++i) {
        if (i == outage_at) {
            ASSERT_TRUE(net.set_rule("meta l4proto udp drop"));
            const auto outage_end = Clock::now() + condition.outage;
            // A third of the messages is sent during the outage, spread over it; they wait in the association.
            const int during = condition.quiet_outage ? 0 : condition.messages / 3;
            const auto outage_spacing = condition.outage / (during + 1);
            for (int k = 0; k < during && i < condition.messages; ++k, ++i) {
                sender_events->pace_until(Clock::now() + outage_spacing);
                sent_at[static_cast<std::size_t>(i)] = Clock::now();
                ASSERT_TRUE(sender->send("m" + std::to_string(i), false, Clock::now() + 30s).ok()) << i;
            }
            sender_events->pace_until(outage_end);
            ASSERT_TRUE(net.set_rule(loss_rule));
            restored_at = Clock::now();
            next = Clock::now();
            if (i >= condition.messages) break;
        }
        sent_at[static_cast<std::size_t>(i)] = Clock::now();
        ASSERT_TRUE(sender->send("m" + std::to_string(i), false, Clock::now() + 30s).ok()) << i;
        next += condition.spacing;
        sender_events->pace_until(next);
    }

    const bool all = receiver_events->wait_arrivals(static_cast<std::size_t>(condition.messages), Clock::now() + 20s);
    const auto arrivals = receiver_events->arrivals();
    std::vector<double> latency_ms;
    double longest_gap_ms = 0;
    std::optional<double> back_after_ms;
    for (std::size_t k = 0; k < arrivals.size(); ++k) {
        ASSERT_EQ(arrivals[k].text, "m" + std::to_string(k)) << "out of order or repeated at arrival " << k;
        latency_ms.push_back(std::chrono::duration<double, std::milli>(arrivals[k].at - sent_at[k]).count());
        if (k > 0)
            longest_gap_ms = std::max(
                longest_gap_ms, std::chrono::duration<double, std::milli>(arrivals[k].at - arrivals[k - 1].at).count());
        if (restored_at && !back_after_ms && arrivals[k].at >= *restored_at)
            back_after_ms = std::chrono::duration<double, std::milli>(arrivals[k].at - *restored_at).count();
    }
    std::string states;
    for (auto* events : {sender_events.get(), receiver_events.get()}) {
        states += events == sender_events.get() ? " sender:" : " receiver:";
        for (const auto& [state, at] : events->states()) states += std::string(" ") + state_name(state);
    }
    std::printf("[fault] %s: delivered %zu/%d, p50 %.1f ms, p99 %.1f ms, longest gap %.0f ms, first after restore %s,%s\n",
                condition.name, arrivals.size(), condition.messages, percentile(latency_ms, 0.5),
                percentile(latency_ms, 0.99), longest_gap_ms,
                back_after_ms ? (std::to_string(static_cast<int>(*back_after_ms)) + " ms").c_str() : "-", states.c_str());
    EXPECT_TRUE(all) << "delivered " << arrivals.size() << " of " << condition.messages;
    // Data moves again within a second of the path's return, however long it was gone.
    if (restored_at) {
        ASSERT_TRUE(back_after_ms.has_value());
        EXPECT_LT(*back_after_ms, 1000.0);
    }

    // The link is Connected again on both sides, and never failed or closed on
    // the way; an outage of seconds shows as Disconnected meanwhile.
    for (auto* events : {sender_events.get(), receiver_events.get()}) {
        EXPECT_TRUE(events->wait_latest(PeerConnectionState::Connected, Clock::now() + 15s)) << states;
        bool disconnected = false;
        for (const auto& [state, at] : events->states()) {
            EXPECT_NE(state, PeerConnectionState::Failed) << states;
            EXPECT_NE(state, PeerConnectionState::Closed) << states;
            disconnected |= state == PeerConnectionState::Disconnected;
        }
        EXPECT_TRUE(disconnected || !condition.outage.count()) << states;
    }
    sender->close();
    receiver->close();
}

INSTANTIATE_TEST_SUITE_P(Conditions, PeerFaults,
                         testing::Values(Condition{"NoLoss", 0, 0ms, 200, 10ms},
                                         Condition{"FivePercentLoss", 5, 0ms, 300, 10ms},
                                         Condition{"TwentyPercentLoss", 20, 0ms, 300, 10ms},
                                         Condition{"TenSecondOutage", 0, 10'000ms, 150, 20ms},
                                         Condition{"QuietTenSecondOutage", 0, 10'000ms, 100, 20ms, "", true},
                                         Condition{"QuietTwentySecondOutage", 0, 20'000ms, 100, 20ms, "", true},
                                         // 50 ± 10 ms each way, 1 % lost each way.
                                         Condition{"FiftyMsDelayOnePercentLoss", 0, 0ms, 200, 10ms, "-d 50+10 -l 1"},
                                         // 100 ms each way: 200 ms of round trip.
                                         Condition{"TwoHundredMsRoundTrip", 0, 0ms, 200, 10ms, "-d 100"},
                                         Condition{"DelayedTenSecondOutage", 0, 10'000ms, 150, 20ms, "-d 50+10 -l 1"}),
                         condition_name);

// A connection attempt begun while no UDP gets through (each send refused,
// as on a network that is down) completes once the path returns, well within
// the attempt's time, instead of failing.
TEST(PeerFaultsAttempt, AnAttemptBegunDuringAnOutageCompletesWhenThePathReturns) {
    for (const auto early : {400ms, 1500ms}) {
        Namespaces net;
        const std::string missing = net.make();
        ASSERT_TRUE(missing.empty()) << "this machine cannot make the fault: " << missing;
        ASSERT_TRUE(net.set_rule("meta l4proto udp drop"));
        LinkEnds ends;
        negotiate(net, ends);
        ASSERT_FALSE(testing::Test::HasFatalFailure());
        ends.sender_events->pace_until(Clock::now() + early);
        ASSERT_TRUE(net.set_rule(""));
        const auto restored = Clock::now();
        EXPECT_TRUE(ends.sender_events->wait_open(10s)) << early.count();
        EXPECT_TRUE(ends.receiver_events->wait_open(10s)) << early.count();
        std::printf("[fault] attempt begun %lld ms before the restore: open %.0f ms after it\n",
                    static_cast<long long>(early.count()),
                    std::chrono::duration<double, std::milli>(Clock::now() - restored).count());
        for (auto* events : {ends.sender_events.get(), ends.receiver_events.get()})
            for (const auto& [state, at] : events->states()) EXPECT_NE(state, PeerConnectionState::Failed) << early.count();
    }
}

// After an outage long enough for the path to count as silent, data that
// waits for its acknowledgement arrives once when the path is heard again.
// How soon (at once, not at the retransmission timer's next expiry) is
// measured beside libdatachannel in bench/peer_faults_bench.cpp; here it is
// only printed, as a busy machine delays any of it.
TEST(PeerFaultsAttempt, AfterASilentOutageWaitingDataArrivesOnceWhenThePathIsHeard) {
    Namespaces net;
    const std::string missing = net.make();
    ASSERT_TRUE(missing.empty()) << "this machine cannot make the fault: " << missing;
    LinkEnds ends;
    negotiate(net, ends);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    ASSERT_TRUE(ends.sender_events->wait_open(10s));
    ASSERT_TRUE(ends.receiver_events->wait_open(10s));
    // Lost without a word, so that the sender's datagrams are seen leaving.
    ASSERT_TRUE(net.set_input_rule("meta l4proto udp drop"));
    constexpr std::size_t kBytes = 1'000;  // one packet, much larger than a heartbeat's
    const auto sent = Clock::now();
    ASSERT_TRUE(ends.sender->send(std::string(kBytes, 'w'), false, Clock::now() + 30s).ok());
    EXPECT_TRUE(ends.sender_events->wait_latest(PeerConnectionState::Disconnected, Clock::now() + 15s));
    // The path comes back just after a retransmission: the timer's next is a second away.
    const auto retransmitted = ends.sender_events->wait_sent(kBytes, sent + 4s, Clock::now() + 5s);
    ASSERT_TRUE(retransmitted) << "no retransmission was seen";
    ASSERT_TRUE(net.set_input_rule(""));
    ASSERT_TRUE(ends.receiver_events->wait_arrivals(1, Clock::now() + 10s));
    const double after_ms =
        std::chrono::duration<double, std::milli>(ends.receiver_events->arrivals().front().at - *retransmitted).count();
    std::printf("[fault] waiting data after a silent outage: arrived %.0f ms after the last retransmission\n", after_ms);
    EXPECT_EQ(ends.receiver_events->arrivals().size(), 1u);
}


// ---- the session layer over the same outage

workspace_net::SessionGrant grant_for(const std::string& fingerprint, const std::string& nonce, std::uint64_t now) {
    workspace_net::SessionGrantWire w{1,     "sess-f",    "acct-1", "viewer-dev", "host-dev", "ws-1",        "inc-1", 1,
                                      nonce, fingerprint, 1,        now - 1'000,  now + 55'000};
    return workspace_net::build_session_grant(w).value();
}

// A viewer in namespace a and a host in namespace b, connected and admitted;
// the viewer's trace lines go to `viewer_trace`.
struct NamespacePeers {
    std::shared_ptr<workspace_net::PeerEventHandler> viewer_events;
    // Absent when the set-up failed before the connection was awaited.
    std::optional<workspace_net::TransportResult<std::shared_ptr<workspace_net::PeerSession>>> viewer_session,
        host_session;
};

NamespacePeers connect_in_namespaces(Namespaces& net, workspace_net::ConnectionTrace::LineSink viewer_trace) {
    using namespace workspace_net;
    NamespacePeers out;
    const AdmissionExpectation expect{"acct-1", "viewer-dev", "host-dev", "ws-1", "inc-1", "", 1, 1};
    IceConfiguration viewer_net, host_net;
    viewer_net.bind_addresses = {std::string(Namespaces::kAddressA) + ":0"};
    host_net.bind_addresses = {std::string(Namespaces::kAddressB) + ":0"};
    auto viewer = create_webrtc_peer(viewer_net, std::move(viewer_trace)).value();
    auto host = create_webrtc_peer(host_net, [](std::string_view) {}).value();
    const std::uint64_t now = monotonic_now_ms();
    std::optional<SessionDescription> offer, answer;
    {
        InNamespace in(net.name('a'));
        EXPECT_TRUE(in.entered());
        auto prepared = prepare_local_description(viewer, viewer.connection->create_offer().value());
        EXPECT_TRUE(prepared.ok());
        if (!prepared.ok()) return out;
        offer = prepared.value();
    }
    AdmissionState host_state, viewer_state;
    {
        InNamespace in(net.name('b'));
        EXPECT_TRUE(in.entered());
        EXPECT_TRUE(admit_remote_description(host, *offer, grant_for(viewer.connection->local_fingerprint(), "n-h", now),
                                             expect, host_state, now)
                        .ok());
        auto prepared = prepare_local_description(host, host.connection->create_answer().value());
        EXPECT_TRUE(prepared.ok());
        if (!prepared.ok()) return out;
        answer = prepared.value();
    }
    EXPECT_TRUE(admit_remote_description(viewer, *answer, grant_for(host.connection->local_fingerprint(), "n-v", now),
                                         expect, viewer_state, now)
                    .ok());
    out.viewer_events = viewer.events;
    auto host_future = std::async(std::launch::async, [h = std::move(host)]() mutable {
        return await_peer_connection(std::move(h));
    });
    out.viewer_session = await_peer_connection(std::move(viewer));
    out.host_session = host_future.get();
    return out;
}

// Messages sent while the path is silent are queued, not refused, and reach
// the other side whole, in order and once when it returns; neither side ends the session.
TEST(PeerSessionFaults, MessagesSentDuringAnOutageArriveAfterIt) {
    using namespace workspace_net;
    Namespaces net;
    const std::string missing = net.make();
    ASSERT_TRUE(missing.empty()) << "this machine cannot make the fault: " << missing;
    NamespacePeers peers = connect_in_namespaces(net, [](std::string_view) {});
    ASSERT_TRUE(peers.viewer_session && peers.host_session);
    auto& viewer_events = peers.viewer_events;
    auto& viewer_session = *peers.viewer_session;
    auto& host_session = *peers.host_session;
    ASSERT_TRUE(viewer_session.ok());
    ASSERT_TRUE(host_session.ok());

    constexpr int kMessages = 20;
    std::vector<Clock::time_point> arrived_at;
    auto received = std::async(std::launch::async, [&] {
        std::vector<std::string> got;
        for (int i = 0; i < kMessages; ++i) {
            auto message = receive_peer_message(*host_session.value());
            if (!message) break;
            got.push_back(message->bytes);
            arrived_at.push_back(Clock::now());
        }
        return got;
    });
    ASSERT_TRUE(send_fragmented_peer_message(*viewer_session.value(), "before", 0).ok());
    ASSERT_TRUE(net.set_rule("meta l4proto udp drop"));
    const auto outage_end = Clock::now() + 10s;
    // Larger than one frame, so a message travels as several.
    for (int i = 1; i < kMessages - 1; ++i)
        ASSERT_TRUE(send_fragmented_peer_message(*viewer_session.value(), "during " + std::to_string(i) +
                                                                              std::string(40'000, 'x'), 0)
                        .ok())
            << i;
    // The outage is long enough to be noticed before it ends.
    bool noticed = false;
    while (!noticed && Clock::now() < outage_end) {
        const auto seen = viewer_events->connection_state.version();
        noticed = viewer_events->connection_state.get() == PeerConnectionState::Disconnected;
        if (!noticed) viewer_events->connection_state.wait_change(seen, outage_end);
    }
    EXPECT_TRUE(noticed);
    Events pacing;
    pacing.pace_until(outage_end);
    ASSERT_TRUE(net.set_rule(""));
    const auto restored_at = Clock::now();
    ASSERT_TRUE(send_fragmented_peer_message(*viewer_session.value(), "after", 0).ok());
    ASSERT_EQ(received.wait_for(20s), std::future_status::ready) << "not all messages arrived after the outage";
    const auto got = received.get();
    ASSERT_EQ(got.size(), static_cast<std::size_t>(kMessages));
    // The backlog moves as soon as the path is back.
    const double back_ms = std::chrono::duration<double, std::milli>(arrived_at[1] - restored_at).count();
    const double all_ms = std::chrono::duration<double, std::milli>(arrived_at.back() - restored_at).count();
    std::printf("[fault] session outage: first after restore %.0f ms, all after %.0f ms\n", back_ms, all_ms);
    EXPECT_LT(back_ms, 1000.0);
    EXPECT_EQ(got.front(), "before");
    for (int i = 1; i < kMessages - 1; ++i)
        EXPECT_EQ(got[static_cast<std::size_t>(i)].rfind("during " + std::to_string(i) + "x", 0), 0u) << i;
    EXPECT_EQ(got.back(), "after");
    EXPECT_NE(viewer_events->connection_state.get(), PeerConnectionState::Failed);
    close_peer_session(*viewer_session.value());
    close_peer_session(*host_session.value());
}

// A send the system refuses (here the output chain drops every datagram, so
// sendmsg fails) is traced as a socket error with its kind and code; a send
// that only has to wait is not.
TEST(PeerSessionFaults, ASendTheSystemRefusesIsTracedWithItsErrorCode) {
    using namespace workspace_net;
    Namespaces net;
    const std::string missing = net.make();
    ASSERT_TRUE(missing.empty()) << "this machine cannot make the fault: " << missing;
    std::mutex mu;
    std::condition_variable changed;
    std::vector<std::string> lines;
    NamespacePeers peers = connect_in_namespaces(net, [&](std::string_view line) {
        std::lock_guard lock(mu);
        lines.emplace_back(line);
        changed.notify_all();
    });
    ASSERT_TRUE(peers.viewer_session && peers.host_session);
    ASSERT_TRUE(peers.viewer_session->ok());
    ASSERT_TRUE(peers.host_session->ok());
    const auto errors = [&] {
        std::size_t n = 0;
        for (const auto& line : lines) n += line.find(" udp_tx_error ") != std::string::npos;
        return n;
    };
    {
        std::lock_guard lock(mu);
        EXPECT_EQ(errors(), 0u) << "nothing failed while the path was open";
    }
    ASSERT_TRUE(net.set_rule("meta l4proto udp drop"));
    ASSERT_TRUE(send_fragmented_peer_message(*peers.viewer_session->value(), "refused", 0).ok());
    std::string seen;
    {
        std::unique_lock lock(mu);
        changed.wait_for(lock, 20s, [&] { return errors() > 0; });
        for (const auto& line : lines)
            if (line.find(" udp_tx_error ") != std::string::npos) seen = line;
    }
    ASSERT_TRUE(net.set_rule(""));
    ASSERT_FALSE(seen.empty()) << "no socket error was traced";
    EXPECT_NE(seen.find("ms udp_tx_error kind=PermissionDenied os=(1)"), std::string::npos) << seen;
    close_peer_session(*peers.viewer_session->value());
    close_peer_session(*peers.host_session->value());
}

}  // namespace
}  // namespace vantoril::workspace_peer::faults
