// Two in-process peers through the workspace transport on loopback: the offer
// and answer are prepared and admitted against their grants, the channel
// opens, and fragmented messages of every size class travel both ways.
// Admission refusals close the attempt; no datagram leaves 127.0.0.0/8.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "peer_networks.h"
#include "session_grants.h"
#include "workspace_net/peer_descriptions.h"
#include "workspace_net/peer_transfer.h"
#include "workspace_net/transport_frame.h"

namespace vantoril::workspace_net {
namespace {

using namespace std::chrono_literals;

// Every datagram either peer sends or receives must stay on loopback.
struct LoopbackCheck {
    // Guards outside, because the check registered by watch may run on a transport thread while
    // the test thread reads the list.
    std::mutex mu;
    std::vector<std::string> outside;
    void watch(WebRtcPeer& peer) {
        // The callback keeps a pointer to this object, so a LoopbackCheck has to outlive the peers
        // it watches. The tests declare it before the connected pair, so it is destroyed after it.
        // An empty address is skipped, not counted as outside.
        peer.events->set_datagram_check([this](const std::string& local, const std::string& remote) {
            for (const auto* a : {&local, &remote})
                if (!a->empty() && a->rfind("127.", 0) != 0) {
                    std::lock_guard lock(mu);
                    outside.push_back(*a);
                }
        });
    }
};

// The local addresses of this process's UDP sockets that are not on 127.0.0.0/8:
// a socket bound to the loopback cannot send anywhere else.
std::vector<std::string> udp_sockets_off_loopback() {
    std::set<std::string> inodes;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        // The error_code overload keeps a descriptor that vanished since the listing from
        // throwing; the empty result then fails the prefix test below.
        const auto target = std::filesystem::read_symlink(entry.path(), error).string();
        // A socket link reads like socket:[12345]. Its prefix is 8 characters long and the closing
        // bracket is one more, so for these 14 characters substr(8, 5) leaves 12345.
        if (target.rfind("socket:[", 0) == 0) inodes.insert(target.substr(8, target.size() - 9));
    }
    std::vector<std::string> outside;
    for (const char* table : {"/proc/self/net/udp", "/proc/self/net/udp6"}) {
        std::ifstream in(table);
        std::string line;
        // The first line of the table holds column headings and is dropped.
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
            // The tables cover the whole network namespace, so rows whose inode is not among this
            // process's descriptors belong to someone else and are skipped.
            if (!inodes.count(inode)) continue;
            // IPv4 as little-endian hex: the first octet is the last two digits before the port.
            const auto colon = local.find(':');
            if (std::string(table).ends_with("6") || colon != 8 || local.substr(6, 2) != "7F") outside.push_back(local);
        }
    }
    return outside;
}

// The fingerprint is that of the peer whose description will be admitted, not of the side doing
// the admitting. The identity fields have to agree with host_expectation, so a change to one of
// these strings needs the same change there.
SessionGrant grant_naming(const std::string& fingerprint, const std::string& nonce, std::uint64_t now,
                          std::string workspace = "ws-1") {
    SessionGrantWire w;
    w.protocol_version = 1;
    w.session_id = "sess-1";
    w.principal = "acct-1";
    w.source_device = "viewer-dev";
    w.destination_device = "host-dev";
    w.workspace_id = std::move(workspace);
    w.host_incarnation = "inc-1";
    return granted_to(std::move(w), fingerprint, nonce, now);
}

// Serves both directions: connect_pair also checks the viewer's grant against it, since both
// grants carry the same source and destination devices. The fields are filled by position, so two
// swapped strings would still compile and show up as refused admissions.
AdmissionExpectation host_expectation() {
    return {"acct-1", "viewer-dev", "host-dev", "ws-1", "inc-1", "", 1, 1};
}

struct Connected {
    std::shared_ptr<PeerSession> viewer, host;
};

// Runs both sides' three steps; `host_grant` edits the grant the host admits.
TransportResult<Connected> connect_pair(LoopbackCheck& check, AdmissionState& host_state,
                                        const std::function<void(SessionGrant&)>& host_grant = {}) {
    // Peers are made afresh on each call, so what carries over between two calls is what the
    // caller passes in, chiefly host_state.
    auto viewer = create_webrtc_peer(peer_test::loopback_only()).value();
    auto host = create_webrtc_peer(peer_test::loopback_only()).value();
    check.watch(viewer);
    check.watch(host);
    auto offer = prepare_local_description(viewer, viewer.connection->create_offer().value());
    if (!offer) return offer.error();
    // One clock reading serves both grants and both admissions, so the time spent preparing
    // descriptions does not shift a grant against the moment it is checked.
    const std::uint64_t now = monotonic_now_ms();
    auto grant = grant_naming(viewer.connection->local_fingerprint(), "nonce-host", now);
    // The edit comes after the grant is complete and before the host admits it. The viewer's grant
    // below is left unedited, so an expected refusal stems from the host's grant.
    if (host_grant) host_grant(grant);
    auto admitted = admit_remote_description(host, *offer, grant, host_expectation(), host_state, now);
    if (!admitted) return admitted.error();
    auto answer = prepare_local_description(host, host.connection->create_answer().value());
    if (!answer) return answer.error();
    // Fresh on every call, unlike host_state, which the caller owns. Repeating nonce-viewer is
    // therefore harmless, while repeating nonce-host with the same host_state is a replay.
    AdmissionState viewer_state;
    auto viewer_grant = grant_naming(host.connection->local_fingerprint(), "nonce-viewer", now);
    if (auto a = admit_remote_description(viewer, *answer, viewer_grant, host_expectation(), viewer_state, now); !a)
        return a.error();
    // Each wait blocks its thread and the channel needs both ends, so the host waits on a second
    // thread while the viewer waits here. The lambda owns the host peer, and mutable lets it move
    // the peer onwards.
    auto host_future = std::async(std::launch::async, [h = std::move(host)]() mutable {
        return await_peer_connection(std::move(h));
    });
    auto viewer_session = await_peer_connection(std::move(viewer));
    // The host's result is collected before either one is examined, so both waits have ended by
    // the time an error from one side is returned.
    auto host_session = host_future.get();
    if (!viewer_session) return viewer_session.error();
    if (!host_session) return host_session.error();
    return Connected{viewer_session.value(), host_session.value()};
}

// Neighbouring bytes differ by 16 or 17 (modulo 256), so a byte dropped or doubled inside the
// message breaks the comparison. With seed 0 the bytes start 0, 16, 32, 49, from 0, 131, 262 and
// 393 shifted right by three.
std::string patterned(std::size_t size, int seed) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + seed) >> 3);
    return s;
}

TEST(PeerSession, FragmentedMessagesOfEverySizeBothWays) {
    LoopbackCheck check;
    AdmissionState host_state;
    auto pair = connect_pair(check, host_state);
    ASSERT_TRUE(pair.ok()) << transport_error_name(pair.error());
    EXPECT_EQ(connected_label(selected_route(*pair->viewer)), "Connected directly");

    // The sizes sit on and beside 16 KiB and run up to 256 KiB, the largest message accepted; one
    // byte more is refused below. Size 0 checks that an empty message still arrives as a message.
    const std::size_t sizes[] = {0, 1, 16'383, 16'384, 16'385, 100'000, 262'143, 262'144};
    for (bool from_viewer : {true, false}) {
        auto& from = from_viewer ? *pair->viewer : *pair->host;
        auto& to = from_viewer ? *pair->host : *pair->viewer;
        for (std::size_t size : sizes) {
            const auto message = patterned(size, static_cast<int>(size));
            // The send runs on its own thread so that it overlaps with the receive here; a sender
            // that has to wait for the reader can then still finish. Its result is collected after
            // the receive returns.
            auto sent = std::async(std::launch::async, [&] { return send_fragmented_peer_message(from, message, 0); });
            auto got = receive_peer_message(to);
            ASSERT_TRUE(sent.get().ok()) << size;
            ASSERT_TRUE(got.ok()) << size << " " << transport_error_name(got.error());
            EXPECT_EQ(got->bytes, message) << size;
            EXPECT_EQ(got->lane, 0);
        }
    }
    auto too_big = send_fragmented_peer_message(*pair->viewer, std::string(262'145, 'x'), 1);
    ASSERT_FALSE(too_big.ok());
    EXPECT_EQ(too_big.error().contract.kind, ContractViolationKind::MessageTooLarge);

    // This has to run while both sessions are still open, because a closed socket no longer
    // appears in the tables.
    EXPECT_EQ(udp_sockets_off_loopback(), std::vector<std::string>{});
    // The peers are still alive and may report datagrams during this check. The lock is declared
    // last and so released first, before the pair is torn down, which leaves callbacks free to
    // take the mutex during teardown.
    std::lock_guard lock(check.mu);
    // The streamed part is evaluated on failure alone, so front() is not called on an empty
    // vector.
    EXPECT_TRUE(check.outside.empty()) << check.outside.front();
}

TEST(PeerSession, AdmissionRefusalsCloseTheAttempt) {
    struct Case {
        const char* name;
        std::function<void(SessionGrant&)> edit;
        ContractViolationKind kind;
        std::string text;
    };
    const std::string interrupted = "Connection interrupted. Retrying…";
    // The fingerprint edit replaces the first character with A, or with B if it already was A, so
    // the result is sure to differ while keeping its length. The clock case moves the issue time
    // 20 seconds later, so the grant seems to come from the future. Two different violations share
    // the general interrupted text, which is why kind and text are both compared.
    const Case cases[] = {
        {"expired grant", [](SessionGrant& g) { g.expires_at_ms = g.issued_at_ms + 500; },
         ContractViolationKind::Expired, "The connection authorization expired during negotiation. Retrying…"},
        {"wrong workspace", [](SessionGrant& g) { g.workspace_id = "ws-other"; },
         ContractViolationKind::WorkspaceMismatch, interrupted},
        {"fingerprint mismatch",
         [](SessionGrant& g) { g.peer_fingerprint[0] = g.peer_fingerprint[0] == 'A' ? 'B' : 'A'; },
         ContractViolationKind::PeerFingerprintMismatch, interrupted},
        {"clock behind", [](SessionGrant& g) { g.issued_at_ms += 20'000; }, ContractViolationKind::NotYetValid,
         "The device clock is behind the session clock; connection cannot be verified."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackCheck check;
        // A new state per case: nonce-host is used every time, and a shared state could report a
        // replay in place of the violation under test.
        AdmissionState host_state;
        auto pair = connect_pair(check, host_state, c.edit);
        ASSERT_FALSE(pair.ok());
        EXPECT_EQ(pair.error().kind, TransportError::Kind::Contract);
        EXPECT_EQ(pair.error().contract.kind, c.kind);
        EXPECT_EQ(describe_connection_failure(ConnectionFailure::of(pair.error())), c.text);
    }

    // The same nonce a second time is a replay.
    LoopbackCheck check;
    AdmissionState host_state;
    // The first pair is released at the end of this statement, so the second attempt meets no open
    // session from it; the refusal rests on what host_state remembers.
    ASSERT_TRUE(connect_pair(check, host_state).ok());
    auto again = connect_pair(check, host_state);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().contract.kind, ContractViolationKind::Replay);
}

// The host admits edited copies of a real offer: what the stack cannot read is
// the other side's fault (InvalidDescription), the candidate count is bounded,
// and a second admission on one peer is refused with the first kept.
TEST(PeerSession, RemoteDescriptionsTheHostRefuses) {
    auto viewer = create_webrtc_peer(peer_test::loopback_only()).value();
    auto offer = prepare_local_description(viewer, viewer.connection->create_offer().value());
    ASSERT_TRUE(offer.ok()) << transport_error_name(offer.error());
    // getline cuts at the line feed and leaves the carriage return in place, so adding the line
    // feed back restores the original line endings of the kept lines.
    auto without = [](std::string sdp, std::string_view prefix) {
        std::string out;
        std::istringstream in(sdp);
        for (std::string line; std::getline(in, line);)
            if (!line.starts_with(prefix)) out += line + "\n";
        return out;
    };
    // The real candidates are removed first, so the description holds exactly n. For n = 2 the
    // added lines are numbered 1 and 2 and use ports 20000 and 20001.
    auto with_candidates = [&](std::size_t n) {
        std::string sdp = without(offer->sdp, "a=candidate:");
        for (std::size_t i = 0; i < n; ++i)
            sdp += "a=candidate:" + std::to_string(i + 1) + " 1 udp 1 127.0.0.1 " + std::to_string(20000 + i) +
                   " typ host\r\n";
        return sdp;
    };
    using K = TransportError::Kind;
    struct Case {
        const char* name;
        SessionDescription remote;
        // Empty means that the host must admit the description.
        std::optional<K> refused;
    };
    // The last two cases bracket the limit: 128 candidates are admitted and 129 are refused.
    const Case cases[] = {
        {"no ICE user name", {DescriptionType::Offer, without(offer->sdp, "a=ice-ufrag:")}, K::InvalidDescription},
        {"no ICE password", {DescriptionType::Offer, without(offer->sdp, "a=ice-pwd:")}, K::InvalidDescription},
        {"a provisional answer", {DescriptionType::Pranswer, offer->sdp}, K::InvalidDescription},
        {"129 candidates", {DescriptionType::Offer, with_candidates(129)}, K::InvalidDescription},
        {"128 candidates", {DescriptionType::Offer, with_candidates(128)}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own host, since a peer that has admitted one description refuses the
        // next as closed. The new state likewise lets nonce-1 be used again.
        auto host = create_webrtc_peer(peer_test::loopback_only()).value();
        AdmissionState state;
        const std::uint64_t now = monotonic_now_ms();
        const auto grant = grant_naming(viewer.connection->local_fingerprint(), "nonce-1", now);
        auto admitted = admit_remote_description(host, c.remote, grant, host_expectation(), state, now);
        if (c.refused) {
            ASSERT_FALSE(admitted.ok());
            EXPECT_EQ(admitted.error().kind, *c.refused) << transport_error_name(admitted.error());
            // A refusal must leave no trace of the grant on the peer.
            EXPECT_FALSE(host.admitted.has_value());
            continue;
        }
        ASSERT_TRUE(admitted.ok()) << transport_error_name(admitted.error());
        ASSERT_TRUE(host.admitted.has_value());
        const std::string first = host.admitted->session_id;
        // A new nonce rules out a replay refusal, and the unedited offer rules out a bad
        // description, so what remains is that this host has already admitted one. The different
        // session name would reveal an overwritten first admission.
        auto second = grant_naming(viewer.connection->local_fingerprint(), "nonce-2", now);
        second.session_id = "sess-2";
        auto again = admit_remote_description(host, *offer, second, host_expectation(), state, now);
        ASSERT_FALSE(again.ok());
        EXPECT_EQ(again.error().kind, K::Closed);
        ASSERT_TRUE(host.admitted.has_value());
        EXPECT_EQ(host.admitted->session_id, first);
        close_peer(host);
    }
    close_peer(viewer);
}

// A connection that closed before the wait for it began (a viewer's stop
// closes it while the answer is being admitted) ends the wait as closed; the
// wait used to look only for later changes and ran into its time limit.
TEST(PeerSession, AConnectionClosedBeforeTheWaitEndsItAsClosed) {
    LoopbackCheck check;
    auto viewer = create_webrtc_peer(peer_test::loopback_only()).value();
    auto host = create_webrtc_peer(peer_test::loopback_only()).value();
    check.watch(viewer);
    check.watch(host);
    auto offer = prepare_local_description(viewer, viewer.connection->create_offer().value());
    ASSERT_TRUE(offer);
    const std::uint64_t now = monotonic_now_ms();
    AdmissionState host_state, viewer_state;
    ASSERT_TRUE(admit_remote_description(host, *offer, grant_naming(viewer.connection->local_fingerprint(),
                                                                    "nonce-host", now),
                                         host_expectation(), host_state, now));
    auto answer = prepare_local_description(host, host.connection->create_answer().value());
    ASSERT_TRUE(answer);
    ASSERT_TRUE(admit_remote_description(viewer, *answer,
                                         grant_naming(host.connection->local_fingerprint(), "nonce-viewer", now),
                                         host_expectation(), viewer_state, now));
    // The state is set by hand, before the wait starts on this same thread. The wait therefore has
    // to look at the present value, as no later change to Closed is made here.
    viewer.events->connection_state.set(PeerConnectionState::Closed);
    auto waited = await_peer_connection(std::move(viewer));
    ASSERT_FALSE(waited.ok());
    EXPECT_EQ(waited.error().kind, TransportError::Kind::Closed) << transport_error_name(waited.error());
    // The host was never handed to await_peer_connection, so it is still a plain peer and is
    // closed as one.
    close_peer(host);
}

TEST(PeerSession, ConcurrentSendsAndAClosedPeer) {
    LoopbackCheck check;
    AdmissionState host_state;
    auto pair = connect_pair(check, host_state);
    ASSERT_TRUE(pair.ok());
    // Two sends at once: one proceeds, the other is refused at once.
    std::atomic<int> refused{0}, sent{0};
    std::vector<std::thread> senders;
    for (int i = 0; i < 2; ++i)
        senders.emplace_back([&] {
            // The largest accepted message makes it likely that the two sends overlap.
            auto r = send_fragmented_peer_message(*pair->viewer, std::string(262'144, 'q'), 0);
            if (r.ok()) ++sent;
            else if (r.error().contract.kind == ContractViolationKind::QueueByteLimit)
                ++refused;
        });
    for (auto& t : senders) t.join();
    // Both sends may succeed if they happen to run one after the other, so the split is left open.
    // An error of another kind raises neither counter and makes this sum fall short.
    EXPECT_EQ(sent + refused, 2);
    EXPECT_GE(sent.load(), 1);
    // Delivered messages are drained first, so that the receive after the close cannot be answered
    // by one of them.
    for (int i = 0; i < sent; ++i) ASSERT_TRUE(receive_peer_message(*pair->host).ok());

    close_peer_session(*pair->viewer);
    auto after = receive_peer_message(*pair->host);
    ASSERT_FALSE(after.ok());
    EXPECT_EQ(after.error().kind, TransportError::Kind::Closed);
}

// A receive waits through a Disconnected state and past the old expiry once
// it moved later; Failed ends it as closed.
TEST(PeerSession, AReceiveFollowsTheConnectionStateAndTheExpiry) {
    LoopbackCheck check;
    AdmissionState host_state;
    auto pair = connect_pair(check, host_state);
    ASSERT_TRUE(pair.ok());
    PeerSession& viewer = *pair->viewer;
    // The expiry is brought down to 600 ms from now before the receive starts, then moved to a
    // minute ahead well before it is reached.
    const std::uint64_t old_expiry = monotonic_now_ms() + 600;
    viewer.expiry().set(old_expiry);
    auto got = std::async(std::launch::async, [&] { return receive_peer_message(viewer); });
    viewer.peer().events->connection_state.set(PeerConnectionState::Disconnected);
    viewer.expiry().set(monotonic_now_ms() + 60'000);
    while (monotonic_now_ms() <= old_expiry + 100) std::this_thread::sleep_for(20ms);
    // By now the old expiry is at least 100 ms past and nothing has been sent yet, so a message
    // that arrives proves that the receive outlasted it.
    viewer.peer().events->connection_state.set(PeerConnectionState::Connected);
    ASSERT_TRUE(send_fragmented_peer_message(*pair->host, "after the old expiry", 1).ok());
    auto message = got.get();
    ASSERT_TRUE(message.ok()) << transport_error_name(message.error());
    EXPECT_EQ(message->bytes, "after the old expiry");
    EXPECT_EQ(message->lane, 1);

    auto failed = std::async(std::launch::async, [&] { return receive_peer_message(viewer); });
    // This may happen before or after the other thread enters the receive; either order has to end
    // as closed.
    viewer.peer().events->connection_state.set(PeerConnectionState::Failed);
    auto ended = failed.get();
    ASSERT_FALSE(ended.ok());
    EXPECT_EQ(ended.error().kind, TransportError::Kind::Closed);
}

// A frame that does not decode fails the receive with the decoding error and
// closes the session.
TEST(PeerSession, AnUndecodableFrameClosesTheSession) {
    TransportFragment fragment;
    fragment.session_id = "sess-1";
    fragment.workspace_id = "ws-1";
    fragment.protocol_version = 1;
    fragment.connection_epoch = 1;
    fragment.message_id = 1;
    fragment.count = 1;
    fragment.bytes = "x";
    // The edits below start from a frame that encodes properly, so each one has a single defect.
    const std::string good = encode_transport_frame(fragment).value();
    std::string lane_two = good;
    // The offset adds two leading bytes, one byte and the 6 characters of sess-1, one byte and the
    // 4 characters of ws-1, which makes 14, and then 16 more, giving index 30. Changing the length
    // of either identifier moves it.
    lane_two[2 + 1 + 6 + 1 + 4 + 16] = 2;
    std::string bad_session = good;
    // Index 3 is the first character of the session identifier, after the two leading bytes and
    // one more. The layout stays intact, so the expected error is a contract violation and not an
    // invalid frame.
    bad_session[3] = '/';
    struct Case {
        const char* name;
        std::string frame;
        TransportError::Kind kind;
    };
    const Case cases[] = {
        {"lane 2", lane_two, TransportError::Kind::InvalidFrame},
        {"20 bytes after the identifiers", good.substr(0, 2 + 1 + 6 + 1 + 4 + 20), TransportError::Kind::InvalidFrame},
        {"a bad session identifier", bad_session, TransportError::Kind::Contract},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackCheck check;
        AdmissionState host_state;
        auto pair = connect_pair(check, host_state);
        ASSERT_TRUE(pair.ok());
        auto got = std::async(std::launch::async, [&] { return receive_peer_message(*pair->viewer); });
        // The frame goes straight to the connection, because send_fragmented_peer_message would
        // build its own well-formed frames.
        ASSERT_TRUE(pair->host->peer().connection->send(c.frame, true, std::chrono::steady_clock::now() + 10s).ok());
        auto r = got.get();
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().kind, c.kind) << transport_error_name(r.error());
        // Closed: nothing more goes out.
        auto after = send_fragmented_peer_message(*pair->viewer, "more", 0);
        ASSERT_FALSE(after.ok());
        EXPECT_EQ(after.error().kind, TransportError::Kind::Closed);
    }
}

}  // namespace
}  // namespace vantoril::workspace_net
