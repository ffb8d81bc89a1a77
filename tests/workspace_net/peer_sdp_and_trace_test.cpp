// The pure pieces around a peer connection: the fingerprint and candidate
// readers of a description, the rebuilt remote text, the route from a
// statistics report, and the connection trace's lines, limits and keyed
// fingerprints.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "trace_lines.h"
#include "workspace_net/connection_trace.h"
#include "workspace_net/ice_configuration.h"
#include "workspace_net/peer_connection.h"
#include "workspace_net/peer_descriptions.h"

namespace vantoril::workspace_net {
namespace {

// Thirty-two byte pairs, the length of a SHA-256 digest. The letters mix both cases (`ab:CD` at
// the start, `aa:bb:cc:dd` at the end), so a reader that kept the text as written would fail the
// upper-case comparisons below.
const std::string kFingerprint =
    "ab:CD:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:aa:bb:cc:dd";

// The smallest text the fingerprint reader accepts: one application section and one fingerprint.
// `extra` follows the fingerprint line directly, so attribute lines in it belong to the
// application section and an `m=` line opens a second section. The caller supplies the line ends
// of `extra`.
std::string sdp_with(const std::string& extra) {
    return "v=0\r\nm=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\na=fingerprint:sha-256 " + kFingerprint +
           "\r\n" + extra;
}

// The reader returns the fingerprint in upper case, which lets later comparisons be plain string
// equality whatever case the other side wrote.
TEST(PeerSdp, FingerprintReader) {
    auto ok = peer_fingerprint_from_sdp(sdp_with(""));
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(ok.value(),
              "AB:CD:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD");
    struct Case {
        const char* name;
        std::string sdp;
        const char* code;
    };
    // Each row breaks one rule. The disagreeing row repeats the fingerprint with its first pair
    // changed from `ab` to `00`, so two well-formed values conflict. The size row has a code of
    // its own, while the error kind is the same for every row.
    const Case cases[] = {
        {"audio section", sdp_with("m=audio 9 RTP/AVP 0\r\n"), "invalid_workspace_sdp"},
        {"two applications", sdp_with("m=application 9 UDP/DTLS/SCTP x\r\n"), "invalid_workspace_sdp"},
        {"other hash", "m=application 9 x\r\na=fingerprint:sha-1 AB\r\n", "invalid_workspace_sdp"},
        {"short", "m=application 9 x\r\na=fingerprint:sha-256 AB:CD\r\n", "invalid_workspace_sdp"},
        {"disagreeing", sdp_with("a=fingerprint:sha-256 " + std::string(kFingerprint).replace(0, 2, "00") + "\r\n"),
         "invalid_workspace_sdp"},
        {"none", "m=application 9 x\r\n", "invalid_workspace_sdp"},
        {"too large", sdp_with(std::string(32'769, 'x')), "sdp_too_large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = peer_fingerprint_from_sdp(c.sdp);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().kind, TransportError::Kind::InvalidDescription);
        EXPECT_EQ(r.error().detail, c.code);
    }
    // Pads the description to exactly 32,768 bytes to show that the limit is inclusive. The filler
    // sits in an attribute line without a line end, so the reader must also accept an unterminated
    // last line. The subtraction is unsigned and relies on the text so far being shorter than the
    // limit.
    std::string exact = sdp_with("a=x:");
    exact += std::string(32'768 - exact.size(), 'y');
    EXPECT_TRUE(peer_fingerprint_from_sdp(exact).ok());
    // A second fingerprint is accepted when it equals the first; only disagreement is an error.
    // Its line ends in a bare newline, which must read the same as CRLF, otherwise a stray
    // carriage return would make the two values differ.
    EXPECT_TRUE(peer_fingerprint_from_sdp(sdp_with("a=fingerprint:sha-256 " + kFingerprint + "\n")).ok());
}

TEST(PeerSdp, UsableCandidatesAndSummary) {
    struct Case {
        const char* line;
        bool relay_only;
        bool usable;
    };
    // The first two rows hold the same host candidate and differ in `relay_only` alone. The port
    // rows fix how numbers are read: a leading plus sign and leading zeros are accepted, so
    // `0005000` is 5000, while 0, 65536, a lone sign and a negative number are not. Unspecified
    // addresses and `.local` names give nothing to connect to. The line must begin with
    // `a=candidate:`, so one leading space is enough to refuse it.
    const Case cases[] = {
        {"a=candidate:1 1 udp 2130706431 127.0.0.1 5000 typ host", false, true},
        {"a=candidate:1 1 udp 2130706431 127.0.0.1 5000 typ host", true, false},
        {"a=candidate:1 1 udp 5 10.0.0.1 5000 typ relay raddr 1.2.3.4", true, true},
        {"a=candidate:1 1 udp 5 0.0.0.0 5000 typ host", false, false},
        {"a=candidate:1 1 udp 5 :: 5000 typ host", false, false},
        {"a=candidate:1 1 udp 5 ab12.local 5000 typ host", false, false},
        {"a=candidate:1 1 udp 5 127.0.0.1 0 typ host", false, false},
        {"a=candidate:1 1 udp 5 127.0.0.1 +5000 typ host", false, true},
        {"a=candidate:1 1 udp 5 127.0.0.1 0005000 typ host", false, true},
        {"a=candidate:1 1 udp 5 127.0.0.1 65535 typ host", false, true},
        {"a=candidate:1 1 udp 5 127.0.0.1 65536 typ host", false, false},
        {"a=candidate:1 1 udp 5 127.0.0.1 99999999999 typ host", false, false},
        {"a=candidate:1 1 udp 5 127.0.0.1 + typ host", false, false},
        {"a=candidate:1 1 udp 5 127.0.0.1 -5000 typ host", false, false},
        {"a=candidate:1 1 udp 5 127.0.0.1 5000 type host", false, false},
        {"a=candidate:1 1 udp 5 ::1 5000 typ srflx", false, true},
        {" a=candidate:1 1 udp 5 127.0.0.1 5000 typ host", false, false},
    };
    for (const auto& c : cases) EXPECT_EQ(has_usable_candidate(c.line, c.relay_only), c.usable) << c.line;

    // The TCP candidate is counted twice on purpose: once by its type among the hosts and once
    // under `tcp`. Four lines therefore give host=3 and reflexive=1, with tcp=1 overlapping the
    // hosts. The protocol is matched without regard to case, as `UDP` and `TCP` here show.
    const std::string local = "a=candidate:1 1 udp 1 10.0.0.1 1 typ host\r\n"
                              "a=candidate:2 1 UDP 1 10.0.0.2 2 typ host\r\n"
                              "a=candidate:3 1 udp 1 1.2.3.4 3 typ srflx raddr 10.0.0.1 rport 1\r\n"
                              "a=candidate:4 1 TCP 1 10.0.0.1 9 typ host tcptype active\r\n";
    EXPECT_EQ(candidate_summary("local", local), "Workspace ICE local: host=3 reflexive=1 relay=0 tcp=1");
}

// The input uses bare newlines and the rebuilt text CRLF. Both candidate lines and the end marker
// are taken out, yet `a=mid:0` after them stays, so removal works line by line and does not cut
// the text at the first candidate. The extracted candidate loses its `a=` prefix.
TEST(PeerSdp, RemoteDescriptionIsRebuiltWithoutCandidates) {
    const auto split = split_remote_description(
        "v=0\nm=application 9 x\na=candidate:1 1 udp 1 127.0.0.1 9 typ host\na=end-of-candidates\na=mid:0\n");
    EXPECT_EQ(split.sdp, "v=0\r\nm=application 9 x\r\na=mid:0\r\n");
    ASSERT_EQ(split.candidates.size(), 1u);
    EXPECT_EQ(split.candidates[0], "candidate:1 1 udp 1 127.0.0.1 9 typ host");
}

// A remote description is read as the stack reads it before it is applied.
TEST(PeerSdp, RemoteDescriptionIsParsedAsTheStackReadsIt) {
    // The user fragment has 4 characters and the password 24, which meets ICE's minimum lengths of
    // 4 and 22. Shortening either could make the valid rows unreadable for a reason this test is
    // not about.
    const std::string credentials = "a=ice-ufrag:abcd\r\na=ice-pwd:abcdefghijklmnopqrstuvwx\r\na=setup:active\r\n";
    const std::string candidate = "a=candidate:1 1 udp 1 127.0.0.1 9 typ host\r\n";
    const std::string valid = sdp_with(credentials + candidate);
    // The valid text is used for three types, so the refused provisional answer fails by its type
    // alone. The offer row also shows that `a=setup:active` is accepted in an offer. In the two
    // rows without an application section the fingerprint and credentials are still present, so
    // the missing section is what makes them unreadable.
    const struct {
        const char* name;
        DescriptionType type;
        std::string sdp;
        bool readable;
    } cases[] = {
        {"valid answer", DescriptionType::Answer, valid, true},
        {"valid offer", DescriptionType::Offer, valid, true},
        {"no application section", DescriptionType::Answer,
         "v=0\r\na=fingerprint:sha-256 " + kFingerprint + "\r\n" + credentials, false},
        {"audio in place of the application", DescriptionType::Answer,
         "v=0\r\nm=audio 9 RTP/AVP 0\r\na=fingerprint:sha-256 " + kFingerprint + "\r\n" + credentials, false},
        {"garbled", DescriptionType::Answer, "m=application\x01\x02 a=fingerprint:zz\r\n\xff", false},
        {"application named but no credentials", DescriptionType::Answer, sdp_with(""), false},
        {"no fingerprint", DescriptionType::Answer,
         "v=0\r\nm=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\n" + credentials, false},
        {"a provisional answer", DescriptionType::Pranswer, valid, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = parse_remote_description({c.type, c.sdp});
        // This has to be an ASSERT: the lines below read either the error or the value according
        // to `c.readable`, and a mismatch would read the one that is not there.
        ASSERT_EQ(parsed.ok(), c.readable);
        if (!c.readable) {
            EXPECT_EQ(parsed.error().kind, TransportError::Kind::InvalidDescription);
            continue;
        }
        EXPECT_EQ(parsed->description.type, c.type);
        // Candidates leave the description and come back as a separate list, so they can be handed
        // over one by one after the description is applied.
        EXPECT_EQ(parsed->description.sdp.find("a=candidate:"), std::string::npos);
        ASSERT_EQ(parsed->candidates.size(), 1u);
        EXPECT_EQ(parsed->candidates[0], "candidate:1 1 udp 1 127.0.0.1 9 typ host");
        EXPECT_EQ(parsed->fingerprint,
                  "AB:CD:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD");
    }
}

// A route is found by following identifiers: the transport names the selected pair P, the pair
// names candidates L and R, and their kinds form the route. Removing a link from that chain gives
// no route instead of a guess.
TEST(PeerRoute, FromStatisticsReport) {
    using workspace_peer::StatsEntry;
    auto entry = [](StatsEntry::Kind kind, std::string id) {
        StatsEntry e;
        e.kind = kind;
        e.id = std::move(id);
        return e;
    };
    auto transport = entry(StatsEntry::Kind::Transport, "T");
    transport.selected_pair_id = "P";
    auto pair = entry(StatsEntry::Kind::CandidatePair, "P");
    pair.local_candidate_id = "L";
    pair.remote_candidate_id = "R";
    // The entry's identifier carries a type prefix while the pair refers to plain `L`, so the
    // lookup has to match both forms. The remote entry uses the plain form.
    auto local = entry(StatsEntry::Kind::LocalCandidate, "RTCLocalIceCandidate_L");
    local.candidate_kind = "host";
    auto remote = entry(StatsEntry::Kind::RemoteCandidate, "R");
    remote.candidate_kind = "relay";

    // The third field is true when a relay takes part on either side; here only the remote
    // candidate is one.
    EXPECT_EQ(route_from_stats({transport, pair, local, remote}), (PeerRoute{"host", "relay", true}));
    EXPECT_EQ(route_from_stats({pair, local, remote}), std::nullopt);
    EXPECT_EQ(route_from_stats({transport, local, remote}), std::nullopt);
    // A candidate kind outside the known set makes the whole route unknown, even though every
    // identifier resolves.
    auto odd = remote;
    odd.candidate_kind = "mdns";
    EXPECT_EQ(route_from_stats({transport, pair, local, odd}), std::nullopt);
    EXPECT_EQ(connected_label(std::nullopt), "Connected · Route unavailable");
    EXPECT_EQ(connected_label(PeerRoute{"host", "host", false}), "Connected directly");
    EXPECT_EQ(connected_label(PeerRoute{"relay", "host", true}), "Connected via relay");
}

// The order of the steps matters: `out.lines` is cleared before the datagrams are traced, so the
// count of one afterwards covers them alone.
TEST(ConnectionTrace, CandidatesAndDatagrams) {
    TraceLines out;
    auto trace = new_connection_trace(out.sink());
    // Four candidates go in and one line comes out. The others fail on a `.local` name, a port
    // above 65535 and `tip` in place of `typ`. The first says `UDP`, and the trace writes it in
    // lower case.
    trace_sdp_candidates(*trace, "remote",
                         "a=candidate:1 1 UDP 1 192.168.1.20 54321 typ host\r\n"
                         "a=candidate:1 1 udp 1 x.local 5 typ host\r\n"
                         "a=candidate:1 1 udp 1 10.0.0.1 65536 typ host\r\n"
                         "a=candidate:1 1 udp 1 10.0.0.1 5 tip host\r\n");
    ASSERT_EQ(out.lines.size(), 1u);
    EXPECT_NE(out.lines[0].find("candidate side=remote endpoint="), std::string::npos);
    EXPECT_NE(out.lines[0].find(" kind=host protocol=udp class=private"), std::string::npos);
    EXPECT_EQ(out.lines[0].find("192.168"), std::string::npos) << "no raw address";

    const std::pair<const char*, const char*> classes[] = {
        {"172.32.0.1", "other"}, {"172.31.255.255", "private"}, {"169.254.3.4", "link_local"},
        {"fe80::1", "link_local"}, {"fd00::5", "private"}, {"::1", "loopback"}, {"127.9.9.9", "loopback"},
    };
    for (const auto& [address, klass] : classes) EXPECT_EQ(candidate_address_class(address), klass) << address;

    // A bare 20-byte STUN header: bytes 0 and 1 give type 1, a binding request, the length stays
    // zero, bytes 4 to 7 hold STUN's magic cookie, and the last 12 bytes are the transaction
    // identifier. The cast is there because 0xA4 does not fit a signed `char`.
    std::string stun(20, '\0');
    stun[1] = 1;
    stun[4] = 0x21, stun[5] = 0x12, stun[6] = static_cast<char>(0xA4), stun[7] = 0x42;
    EXPECT_EQ(classify_datagram(stun).kind, "stun_binding_request");
    EXPECT_EQ(classify_datagram(stun).transaction.size(), 12u);
    // Nineteen bytes are one short of a STUN header, so this must be classified without reading
    // past the end.
    EXPECT_EQ(classify_datagram(std::string(19, '\0')).kind, "other");
    EXPECT_EQ(classify_datagram(std::string(1, '\x16')).kind, "dtls");

    out.lines.clear();
    trace_udp_datagram(*trace, true, "127.0.0.1:1", "127.0.0.1:2", stun);
    // At 46,000 ms the datagram is too late to be written but is still counted. That is why one
    // line is expected below while both `udp_tx` and `udp_rx` are 1.
    trace_udp_datagram_at(*trace, false, "127.0.0.1:1", "127.0.0.1:2", "\x16", 46'000);
    ASSERT_EQ(out.lines.size(), 1u);
    EXPECT_NE(out.lines[0].find("udp_tx local="), std::string::npos);
    EXPECT_NE(out.lines[0].find(" family=v4 kind=stun_binding_request transaction="), std::string::npos);
    EXPECT_NE(out.lines[0].find(" bytes=20"), std::string::npos);
    EXPECT_EQ(trace->udp_tx(), 1u);
    EXPECT_EQ(trace->udp_rx(), 1u);

    // Without a key, each trace has its own: stable within one, unrelated across two.
    auto other = new_connection_trace(out.sink());
    EXPECT_EQ(trace_fingerprint(*trace, "127.0.0.1:9"), trace_fingerprint(*trace, "127.0.0.1:9"));
    EXPECT_EQ(trace_fingerprint(*trace, "127.0.0.1:9").size(), 16u);
    EXPECT_NE(trace_fingerprint(*trace, "127.0.0.1:9"), trace_fingerprint(*other, "127.0.0.1:9"));
}

TEST(ConnectionTrace, CandidatePortsAndEndpointForms) {
    TraceLines out;
    auto trace = new_connection_trace(out.sink());
    // Traces a single candidate and returns the 16-character endpoint fingerprint that follows
    // `endpoint=`, or an empty string when the candidate was refused. Clearing first keeps a line
    // from an earlier call from being taken for this one's.
    const auto endpoint_of = [&](const std::string& candidate) -> std::string {
        out.lines.clear();
        trace_sdp_candidates(*trace, "local", "a=candidate:" + candidate + "\n");
        if (out.lines.empty()) return "";
        const auto at = out.lines[0].find("endpoint=") + 9;
        return out.lines[0].substr(at, 16);
    };
    // The endpoint is brought to one form before it is fingerprinted, so different spellings of an
    // address give the same value: `+80` and `0000080` both become port 80, and `FE80:0:0::1`
    // becomes `[fe80::1]`. Leading zeros do not hide a value out of range: `0065536` is still
    // 65536 and gives no line.
    const struct {
        const char* candidate;
        const char* endpoint;  // empty: no line
    } cases[] = {
        {"1 1 udp 1 10.0.0.1 +80 typ host", "10.0.0.1:80"},
        {"1 1 udp 1 10.0.0.1 0000080 typ host", "10.0.0.1:80"},
        {"1 1 udp 1 10.0.0.1 65535 typ srflx", "10.0.0.1:65535"},
        {"1 1 udp 1 10.0.0.1 0065536 typ host", ""},
        {"1 1 udp 1 10.0.0.1 8a typ host", ""},
        {"1 1 udp 1 10.0.0.1 + typ host", ""},
        {"1 1 udp 1 FE80:0:0::1 9 typ host", "[fe80::1]:9"},
        {"1 1 udp 1 10.0.0.1 9 typ", ""},
        // Tokens part at ASCII white space only: a form feed parts them, a vertical tab does not.
        {"1 1 udp 1 10.0.0.1\f9\ttyp host", "10.0.0.1:9"},
        {"1 1 udp 1 10.0.0.1\v9 typ host", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.candidate);
        const std::string got = endpoint_of(c.candidate);
        // The expected value must come from the same trace, since another trace has another key.
        // An empty `endpoint` means that no line is expected.
        EXPECT_EQ(got, *c.endpoint ? trace_fingerprint(*trace, c.endpoint) : std::string());
    }

    // Only the first 128 candidate lines are read.
    std::string many;
    // Two more lines than the limit, each valid with its own port from 1 to 130, so the missing
    // two can only be due to the limit.
    for (int i = 0; i < 130; ++i) many += "a=candidate:1 1 udp 1 10.0.0.1 " + std::to_string(i + 1) + " typ relay\r\n";
    out.lines.clear();
    trace_sdp_candidates(*trace, "remote", many);
    ASSERT_EQ(out.lines.size(), 128u);
    EXPECT_NE(out.lines[0].find(" kind=relay protocol=udp class=private"), std::string::npos) << out.lines[0];
}

// `out` is declared outside the block because the end line is written when the last holder goes at
// the closing brace, and it is read after that.
TEST(ConnectionTrace, EventLimitAndEndLine) {
    TraceLines out;
    std::uint64_t first = 0;
    {
        auto trace = new_connection_trace(out.sink());
        first = trace->peer();
        auto next = new_connection_trace(out.sink());
        EXPECT_EQ(next->peer(), first + 1) << "numbers grow by one";
        // Dropped before the lines are cleared, so nothing this second trace wrote can shift the
        // indexes checked below.
        next.reset();
        out.lines.clear();
        auto holder = trace;  // the end line waits for the last holder
        // 600 events give 512 lines and one notice that the limit was reached, hence 513. The
        // remaining 88 are counted without a line.
        for (int i = 0; i < 600; ++i) record_trace_event(*trace, "e" + std::to_string(i));
        trace.reset();
        ASSERT_EQ(out.lines.size(), 513u);
        // The two datagrams at 46,000 ms raise the datagram counters but are not events. The one
        // at 45,000 ms is also an event, though the event limit keeps it from being written. The
        // end line therefore says udp_tx=1, udp_rx=2 and events=600+1=601.
        trace_udp_datagram_at(*holder, true, "127.0.0.1:1", "127.0.0.1:2", "x", 46'000);
        trace_udp_datagram_at(*holder, false, "127.0.0.1:1", "127.0.0.1:2", "x", 46'000);
        trace_udp_datagram_at(*holder, false, "127.0.0.1:1", "127.0.0.1:2", "x", 45'000);  // within, past the limit
        EXPECT_EQ(out.lines.size(), 513u);
    }
    const std::string head = "Workspace trace pid=" + std::to_string(::getpid()) + " peer=" + std::to_string(first);
    // Leaving the block released `holder`, which added the end line to the 513 before it.
    ASSERT_EQ(out.lines.size(), 514u);
    EXPECT_TRUE(out.lines[0].starts_with(head + " +")) << out.lines[0];
    EXPECT_TRUE(out.lines[0].ends_with("ms e0")) << out.lines[0];
    EXPECT_TRUE(out.lines[511].ends_with("ms e511")) << out.lines[511];
    EXPECT_EQ(out.lines[512], head + " event_limit=512; counters continue");
    EXPECT_TRUE(out.lines[513].starts_with(head + " end elapsed_ms=")) << out.lines[513];
    EXPECT_TRUE(out.lines[513].ends_with(" udp_tx=1 udp_rx=2 events=601")) << out.lines[513];
}

// The expected codes are Linux's errno numbers, so these rows hold on that platform. An unknown
// code keeps its number under kind `Other`, and a missing code reads `os=none`, which keeps the
// two apart.
TEST(ConnectionTrace, SocketErrorsNameTheirKindAndCode) {
    const struct {
        bool outgoing;
        std::optional<int> os;
        const char* event;
    } cases[] = {
        {true, ECONNREFUSED, "udp_tx_error kind=ConnectionRefused os=(111)"},
        {false, ENETUNREACH, "udp_rx_error kind=NetworkUnreachable os=(101)"},
        {true, EPERM, "udp_tx_error kind=PermissionDenied os=(1)"},
        {true, EMSGSIZE, "udp_tx_error kind=MessageTooLong os=(90)"},
        {false, 9999, "udp_rx_error kind=Other os=(9999)"},
        {true, std::nullopt, "udp_tx_error kind=Other os=none"},
    };
    for (const auto& c : cases) EXPECT_EQ(socket_error_event(c.outgoing, c.os), c.event);

    TraceLines out;
    auto handler = std::make_shared<PeerEventHandler>(new_connection_trace(out.sink()));
    // The same text must reach the trace through the observer callback, now behind the elapsed
    // time that each event line carries.
    handler->on_socket_error(true, EHOSTUNREACH);
    ASSERT_EQ(out.lines.size(), 1u);
    EXPECT_NE(out.lines[0].find("ms udp_tx_error kind=HostUnreachable os=(113)"), std::string::npos) << out.lines[0];
}

// The lower bound is about fifty years in milliseconds, so a clock that counts from the start of
// the machine or process would fail. Equal readings are allowed because many calls fall within one
// millisecond.
TEST(TransportClock, NeverGoesBackwards) {
    std::uint64_t last = monotonic_now_ms();
    EXPECT_GT(last, 1'600'000'000'000u);
    for (int i = 0; i < 1000; ++i) {
        const std::uint64_t now = monotonic_now_ms();
        EXPECT_GE(now, last);
        last = now;
    }
}

TEST(PeerCreation, RelayOnlyNeedsATurnServer) {
    TraceLines out;
    IceConfiguration config;
    config.bind_addresses = {"127.0.0.1:0"};
    config.relay_only = true;
    // A STUN server is present but cannot relay, so having some server is not enough for
    // `relay_only`.
    config.ice_servers = {{{"stun:127.0.0.1:3478"}, "", ""}};
    auto refused = create_webrtc_peer(config, out.sink());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, TransportError::Kind::RelayNotConfigured);
    EXPECT_TRUE(out.lines.empty()) << "no trace before the check";

    // With the relay demand lifted, no server at all is needed. The peer starts in state New with
    // gathering incomplete, and its first trace line records the creation.
    config.relay_only = false;
    config.ice_servers.clear();
    auto peer = create_webrtc_peer(config, out.sink());
    ASSERT_TRUE(peer.ok());
    EXPECT_FALSE(peer->relay_configured);
    EXPECT_FALSE(peer->events->gathering_complete.get());
    EXPECT_EQ(peer->events->connection_state.get(), PeerConnectionState::New);
    ASSERT_FALSE(out.lines.empty());
    EXPECT_NE(out.lines[0].find("ms peer_create relay_only=false"), std::string::npos);
    close_peer(*peer);
}

// The prefix is compared exactly, so `TURN:` and `Turns:` do not count. `has_relay_server` and
// `create_webrtc_peer` must agree on every row, or a caller asking the first would be surprised by
// the second.
TEST(PeerCreation, ARelayIsConfiguredOnlyByALowerCaseTurnOrTurnsPrefix) {
    const struct {
        std::vector<std::string> urls;
        bool relay_configured;
    } cases[] = {
        {{"stun:127.0.0.1:3478", "turns:127.0.0.1:5349"}, true},
        {{"turn:127.0.0.1:3478?transport=udp"}, true},
        {{"TURN:127.0.0.1:3478", "Turns:127.0.0.1:5349"}, false},
        {{"stun:127.0.0.1:3478", "stuns:127.0.0.1:5349"}, false},
    };
    for (const auto& c : cases) {
        TraceLines out;
        IceConfiguration config;
        config.bind_addresses = {"127.0.0.1:0"};
        config.relay_only = true;
        // Each URL becomes a server entry of its own, so in the first row the relay is in the
        // second entry and the search has to go past the STUN one.
        for (const std::string& url : c.urls) config.ice_servers.push_back({{url}, "user", "secret"});
        EXPECT_EQ(has_relay_server(config), c.relay_configured) << c.urls.front();
        auto peer = create_webrtc_peer(config, out.sink());
        if (!c.relay_configured) {
            ASSERT_FALSE(peer.ok()) << c.urls.front();
            EXPECT_EQ(peer.error().kind, TransportError::Kind::RelayNotConfigured);
            EXPECT_TRUE(out.lines.empty());
            continue;
        }
        ASSERT_TRUE(peer.ok()) << c.urls.front();
        EXPECT_TRUE(peer->relay_only);
        EXPECT_TRUE(peer->relay_configured);
        ASSERT_FALSE(out.lines.empty());
        EXPECT_NE(out.lines[0].find("ms peer_create relay_only=true"), std::string::npos) << out.lines[0];
        close_peer(*peer);
    }
}

// The callbacks are called directly, without a connection. `gathering_complete` follows the latest
// state and does not stay set: a return to Gathering clears it, so a waiter cannot take an earlier
// round's completion for the current one.
TEST(PeerEventHandler, GatheringIsCompleteOnlyWhileTheStateSaysSo) {
    TraceLines out;
    PeerEventHandler handler(new_connection_trace(out.sink()));
    using workspace_peer::IceGatheringState;
    EXPECT_FALSE(handler.gathering_complete.get());
    handler.on_gathering_state(IceGatheringState::Gathering);
    EXPECT_FALSE(handler.gathering_complete.get());
    handler.on_gathering_state(IceGatheringState::Complete);
    EXPECT_TRUE(handler.gathering_complete.get());
    handler.on_gathering_state(IceGatheringState::Gathering);
    EXPECT_FALSE(handler.gathering_complete.get());
    handler.on_connection_state(PeerConnectionState::Connecting);
    EXPECT_EQ(handler.connection_state.get(), PeerConnectionState::Connecting);
}

TEST(PeerRoute, OnlyTheFirstTransportWithASelectedPairCounts) {
    using workspace_peer::StatsEntry;
    auto entry = [](StatsEntry::Kind kind, std::string id, std::string candidate_kind = {}) {
        StatsEntry e;
        e.kind = kind;
        e.id = std::move(id);
        e.candidate_kind = std::move(candidate_kind);
        return e;
    };
    // This transport has no selected pair and is passed over. The next one names a pair that is
    // not in the report, which ends the search instead of moving it on to the good one.
    auto idle = entry(StatsEntry::Kind::Transport, "T0");
    auto missing = entry(StatsEntry::Kind::Transport, "T1");
    missing.selected_pair_id = "gone";
    auto good = entry(StatsEntry::Kind::Transport, "T2");
    good.selected_pair_id = "P";
    auto pair = entry(StatsEntry::Kind::CandidatePair, "P");
    pair.local_candidate_id = "L";
    pair.remote_candidate_id = "R";
    const auto local = entry(StatsEntry::Kind::LocalCandidate, "L", "srflx");
    const auto remote = entry(StatsEntry::Kind::RemoteCandidate, "RTCRemoteIceCandidate_R", "prflx");
    // Reflexive candidates on both sides involve no relay, so the third field is false. Here the
    // remote entry has the prefixed identifier and the local one the plain form.
    EXPECT_EQ(route_from_stats({idle, good, pair, local, remote}), (PeerRoute{"srflx", "prflx", false}));
    // The first transport with a pair names one that is missing: the later one is not looked at.
    EXPECT_EQ(route_from_stats({idle, missing, good, pair, local, remote}), std::nullopt);
    // A candidate found under the identifier but of another kind gives no route.
    const auto wrong = entry(StatsEntry::Kind::RemoteCandidate, "L", "host");
    // `wrong` has the identifier L that the pair names as its local candidate, but it is a remote
    // entry. The lookup must check the kind as well as the identifier, or it would report a host
    // route here.
    EXPECT_EQ(route_from_stats({good, pair, wrong, remote}), std::nullopt);
}

}  // namespace
}  // namespace vantoril::workspace_net
