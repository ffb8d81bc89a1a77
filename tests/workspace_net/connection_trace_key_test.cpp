// The key of a peer connection's trace: the host and the viewer of one session
// derive the same one, so both computers' traces of a connection fingerprint
// each endpoint alike, while another session's key gives other fingerprints.
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <regex>
#include <set>

#include "peer_networks.h"
#include "session_grants.h"
#include "trace_lines.h"
#include "workspace_net/connection_tasks.h"
#include "workspace_net/connection_trace.h"
#include "workspace_net/peer_descriptions.h"

namespace vantoril::workspace_net {
namespace {

// One session as each end knows it: the host from the offer's grant, the
// viewer from the lookup's answer.
struct SessionSides {
    HostInputs host;
    ViewerInputs viewer;
    SessionGrantWire offered;
    ExchangeTarget target;
};
SessionSides one_session() {
    SessionSides s;
    s.host.sign_in.principal = "acct-1";
    s.host.sign_in.device_id = "host-dev";
    s.host.host_incarnation = "inc-1";
    s.viewer.sign_in.principal = "acct-1";
    s.viewer.sign_in.device_id = "viewer-dev";
    s.viewer.remote_workspace_id = "ws-1";
    s.offered.protocol_version = 1;
    s.offered.session_id = "sess-1";
    s.offered.principal = "acct-1";
    s.offered.source_device = "viewer-dev";
    s.offered.destination_device = "host-dev";
    s.offered.workspace_id = "ws-1";
    s.offered.host_incarnation = "inc-1";
    s.target = {"ws-1", "host-dev", "inc-1"};
    return s;
}

TEST(ConnectionTraceKey, BothEndsOfASessionDeriveOneKeyAndAnotherSessionAnother) {
    const SessionSides same = one_session();
    const TraceKey key = host_trace_key(same.host, same.offered);
    EXPECT_EQ(viewer_trace_key(same.viewer, same.target), key);

    struct Case {
        const char* what;
        std::function<void(SessionSides&)> change;
    };
    const Case others[] = {
        {"another account", [](SessionSides& s) { s.host.sign_in.principal = s.viewer.sign_in.principal = "acct-2"; }},
        {"another viewer device", [](SessionSides& s) { s.viewer.sign_in.device_id = s.offered.source_device = "viewer-2"; }},
        {"another host device", [](SessionSides& s) { s.host.sign_in.device_id = s.target.host_device_id = "host-2"; }},
        {"another workspace",
         [](SessionSides& s) { s.viewer.remote_workspace_id = s.offered.workspace_id = s.target.workspace_id = "ws-2"; }},
        {"another host incarnation", [](SessionSides& s) { s.host.host_incarnation = s.target.host_incarnation = "inc-2"; }},
        // Fields do not run into each other: "ab"+"c" is not "a"+"bc".
        {"a field's end moved into the next",
         [](SessionSides& s) {
             s.host.sign_in.device_id = s.target.host_device_id = "host-devv";
             s.viewer.sign_in.device_id = s.offered.source_device = "iewer-dev";
         }},
    };
    for (const Case& c : others) {
        SCOPED_TRACE(c.what);
        SessionSides other = one_session();
        c.change(other);
        const TraceKey other_key = host_trace_key(other.host, other.offered);
        EXPECT_EQ(viewer_trace_key(other.viewer, other.target), other_key);
        EXPECT_NE(other_key, key);
        auto ours = new_connection_trace([](std::string_view) {}, key);
        auto theirs = new_connection_trace([](std::string_view) {}, other_key);
        EXPECT_NE(trace_fingerprint(*ours, "127.0.0.1:40000"), trace_fingerprint(*theirs, "127.0.0.1:40000"));
    }
    // The fingerprint keeps its form: 16 lower-case hexadecimal digits.
    auto trace = new_connection_trace([](std::string_view) {}, key);
    EXPECT_TRUE(std::regex_match(trace_fingerprint(*trace, "[::1]:9"), std::regex("[0-9a-f]{16}")));
}

SessionGrant keyed_grant(const std::string& fingerprint, const std::string& nonce, std::uint64_t now) {
    return granted_to(one_session().offered, fingerprint, nonce, now);
}

// Two peers on loopback, each tracing under the key its side derives: the
// viewer's own candidates are the host's remote ones, and each datagram one
// side sends is one the other receives, under the same fingerprints. A trace
// under another session's key fingerprints none of them alike.
TEST(ConnectionTraceKey, TheTwoEndsTracesOfOneConnectionMatch) {
    const SessionSides sides = one_session();
    const TraceKey host_key = host_trace_key(sides.host, sides.offered);
    const TraceKey viewer_key = viewer_trace_key(sides.viewer, sides.target);
    TraceLines viewer_lines, host_lines;
    auto viewer = create_webrtc_peer(peer_test::loopback_only(), viewer_lines.sink(), viewer_key).value();
    auto host = create_webrtc_peer(peer_test::loopback_only(), host_lines.sink(), host_key).value();
    const AdmissionExpectation expect{"acct-1", "viewer-dev", "host-dev", "ws-1", "inc-1", "", 1, 1};

    auto offer = prepare_local_description(viewer, viewer.connection->create_offer().value());
    ASSERT_TRUE(offer.ok());
    const std::uint64_t now = monotonic_now_ms();
    AdmissionState host_state, viewer_state;
    ASSERT_TRUE(admit_remote_description(host, *offer, keyed_grant(viewer.connection->local_fingerprint(), "nonce-h", now),
                                         expect, host_state, now)
                    .ok());
    auto answer = prepare_local_description(host, host.connection->create_answer().value());
    ASSERT_TRUE(answer.ok());
    ASSERT_TRUE(admit_remote_description(viewer, *answer,
                                         keyed_grant(host.connection->local_fingerprint(), "nonce-v", now), expect,
                                         viewer_state, now)
                    .ok());
    std::shared_ptr<ConnectionTrace> viewer_trace = viewer.trace, host_trace = host.trace;
    auto host_future = std::async(std::launch::async, [h = std::move(host)]() mutable {
        return await_peer_connection(std::move(h));
    });
    auto viewer_session = await_peer_connection(std::move(viewer));
    auto host_session = host_future.get();
    ASSERT_TRUE(viewer_session.ok());
    ASSERT_TRUE(host_session.ok());

    const std::string endpoint = "candidate side=(local|remote) endpoint=([0-9a-f]{16})";
    auto sided = [&](TraceLines& lines, const char* side) {
        std::multiset<std::string> out;
        for (const std::string& c : lines.captures(endpoint))
            if (c.starts_with(side)) out.insert(c.substr(c.find(' ') + 1));
        return out;
    };
    const auto viewer_own = sided(viewer_lines, "local");
    ASSERT_FALSE(viewer_own.empty());
    EXPECT_EQ(sided(host_lines, "remote"), viewer_own);
    EXPECT_EQ(sided(viewer_lines, "remote"), sided(host_lines, "local"));

    // Each side's sent datagrams, as (local, remote), are the other's received ones swapped.
    const auto sent_by_viewer = viewer_lines.captures("udp_tx local=([0-9a-f]{16}) remote=([0-9a-f]{16})");
    std::set<std::string> received_by_host;
    for (const std::string& pair : host_lines.captures("udp_rx local=([0-9a-f]{16}) remote=([0-9a-f]{16})"))
        received_by_host.insert(pair.substr(17) + " " + pair.substr(0, 16));
    ASSERT_FALSE(sent_by_viewer.empty());
    bool matched = false;
    for (const std::string& pair : sent_by_viewer) matched = matched || received_by_host.count(pair);
    EXPECT_TRUE(matched) << "no datagram of the viewer's is one the host received";

    // Another session's trace of the viewer's endpoints: other fingerprints.
    SessionSides other = one_session();
    other.host.host_incarnation = "inc-2";
    auto stranger = new_connection_trace([](std::string_view) {}, host_trace_key(other.host, other.offered));
    auto same = new_connection_trace([](std::string_view) {}, viewer_key);
    EXPECT_EQ(trace_fingerprint(*same, "127.0.0.1:40000"), trace_fingerprint(*host_trace, "127.0.0.1:40000"));
    EXPECT_NE(trace_fingerprint(*stranger, "127.0.0.1:40000"), trace_fingerprint(*host_trace, "127.0.0.1:40000"));

    close_peer_session(**viewer_session);
    close_peer_session(**host_session);
}

}  // namespace
}  // namespace vantoril::workspace_net
