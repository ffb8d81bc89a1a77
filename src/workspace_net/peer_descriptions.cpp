/*
 * Takes a fresh WebRTC peer to a running session by way of its two session descriptions. Small SDP
 * readers cut the text into lines and tokens and pull out the fingerprint, the candidates and the
 * counts for the log. The steps share the peer: prepare_local_description applies the local side
 * and gathers candidates, admit_remote_description checks the remote side against the grant and
 * stores the result in peer.admitted, and await_peer_connection refuses a peer without it. A
 * failed local step does not close the peer, while the waiting step owns its peer and closes it on
 * failure.
 */
#include "workspace_net/peer_descriptions.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <thread>

#include "base/sha256.h"

namespace vantoril::workspace_net {
namespace {

using namespace std::chrono_literals;
using Kind = TransportError::Kind;

// The pieces are views into `text`, which must outlive them. One trailing carriage return is
// dropped from a piece, so both line-end styles read alike: "a\r\nb\n" gives "a", "b" and a last
// empty piece, and empty text gives one empty piece.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.push_back(line);
        if (end == text.size()) break;
        at = end + 1;
    }
    return out;
}

// A fixed ASCII set, so the result does not depend on the locale and a negative char needs no
// cast, as it would for std::isspace.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

// Stops at `limit` tokens and ignores the rest, so getting 8 of 8 says that the line has at least
// eight, not that it ends there.
std::vector<std::string_view> tokens(std::string_view text, std::size_t limit) {
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (at < text.size() && out.size() < limit) {
        while (at < text.size() && is_space(text[at])) ++at;
        std::size_t end = at;
        while (end < text.size() && !is_space(text[end])) ++end;
        // Blanks at the end of the text leave an empty range here, which must not count as a
        // token.
        if (end > at) out.push_back(text.substr(at, end - at));
        at = end;
    }
    return out;
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

TransportError invalid_description(const char* code) { return TransportError::of(Kind::InvalidDescription, code); }

void fail_with_diagnostics(WebRtcPeer& peer, const TransportError& result) {
    // Taken before close_peer, so the report shows the connection as it was when the wait failed.
    // A peer without a connection gives an empty report and prints nothing.
    const auto report = peer.connection ? peer.connection->stats() : workspace_peer::StatsReport{};
    const std::string name = transport_error_name(result);
    for (const auto& entry : report) {
        std::string line;
        if (entry.kind == workspace_peer::StatsEntry::Kind::Transport)
            line = "Workspace WebRTC failure: " + name + ", ICE=" + workspace_peer::state_name(entry.ice_state) +
                   ", DTLS=" + workspace_peer::state_name(entry.dtls_state) + "\n";
        else if (entry.kind == workspace_peer::StatsEntry::Kind::CandidatePair)
            line = std::string("Workspace ICE check: state=") + workspace_peer::state_name(entry.pair_state) +
                   " nominated=" + (entry.nominated ? "true" : "false") + " sent=" + std::to_string(entry.requests_sent) +
                   " received=" + std::to_string(entry.requests_received) +
                   " responses=" + std::to_string(entry.responses_received) + "\n";
        // A line goes to descriptor 2 in one write, and the result is ignored because the output
        // is a diagnostic. Other kinds of entry leave `line` empty.
        if (!line.empty()) [[maybe_unused]] auto n = ::write(2, line.data(), line.size());
    }
    close_peer(peer);
}

}  // namespace

// One pass counts the media sections and checks the fingerprints, whether they stand at session or
// media level. The size limit comes first, so oversized text is refused before it is split.
TransportResult<std::string> peer_fingerprint_from_sdp(std::string_view sdp) {
    if (sdp.size() > kMaxSdpBytes) return invalid_description("sdp_too_large");
    int applications = 0;
    std::optional<std::string> fingerprint;
    for (std::string_view raw : lines_of(sdp)) {
        const std::string_view line = trim(raw);
        if (line.starts_with("m=")) {
            // Another kind of section, such as "m=audio", fails at once; a second application
            // section fails at the count after the loop.
            if (!line.starts_with("m=application ")) return invalid_description("invalid_workspace_sdp");
            ++applications;
        } else if (line.starts_with("a=fingerprint:")) {
            std::string_view rest = line.substr(14);
            if (!rest.starts_with("sha-256 ")) return invalid_description("invalid_workspace_sdp");
            rest = rest.substr(8);
            // 32 bytes of two digits make 64 characters, and the 31 colons between them bring that
            // to 95. The colons fall where i % 3 is 2: at 2, 5 and so on up to 92.
            if (rest.size() != 95) return invalid_description("invalid_workspace_sdp");
            std::string value;
            for (std::size_t i = 0; i < 95; ++i) {
                const char c = rest[i];
                if (i % 3 == 2) {
                    if (c != ':') return invalid_description("invalid_workspace_sdp");
                } else if (!is_hex(c)) {
                    return invalid_description("invalid_workspace_sdp");
                }
                // Upper case makes "ab" and "AB" the same value, for the comparison below and for
                // the one against the grant.
                value += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            }
            // The same fingerprint may be repeated, but two different ones would leave open which
            // certificate counts.
            if (fingerprint && *fingerprint != value) return invalid_description("invalid_workspace_sdp");
            fingerprint = value;
        }
    }
    if (applications != 1 || !fingerprint) return invalid_description("invalid_workspace_sdp");
    if (!is_identifier_text(*fingerprint, 128)) return TransportError::of(invalid_identifier("peer fingerprint"));
    return *fingerprint;
}

// True at the first candidate with an accepted type, a literal address and a port from 1 to 65535.
// Lines that fall short are skipped, so one bad candidate does not spoil a good one.
bool has_usable_candidate(std::string_view sdp, bool relay_only) {
    for (std::string_view line : lines_of(sdp)) {
        if (!line.starts_with("a=candidate:")) continue;
        // After the 12 characters of "a=candidate:" come foundation, component, transport,
        // priority, address, port, "typ" and the type, so t[4] is the address, t[5] the port and
        // t[7] the type.
        const auto t = tokens(line.substr(12), 8);
        if (t.size() != 8 || t[6] != "typ") continue;
        if (relay_only ? t[7] != "relay" : !(t[7] == "host" || t[7] == "srflx" || t[7] == "prflx" || t[7] == "relay"))
            continue;
        // inet_pton needs a terminated string, and t[4] is a view into the middle of a line. Host
        // names parse as neither family and are skipped.
        const std::string address(t[4]);
        in_addr v4{};
        in6_addr v6{};
        if (inet_pton(AF_INET, address.c_str(), &v4) == 1) {
            if (v4.s_addr == 0) continue;
        } else if (inet_pton(AF_INET6, address.c_str(), &v6) == 1) {
            if (IN6_IS_ADDR_UNSPECIFIED(&v6)) continue;
        } else {
            continue;
        }
        std::string_view port = t[5];
        if (port.starts_with("+")) port.remove_prefix(1);
        if (port.empty()) continue;
        unsigned value = 0;
        bool digits = true;
        for (char c : port) {
            // The range test comes before the multiplication, so value stays at or below 65535 *
            // 10 + 9 and cannot overflow on a long digit string. "65536" passes the loop and fails
            // the check after it; "655360" is caught at its sixth digit.
            if (c < '0' || c > '9' || value > 65535) digits = false;
            else value = value * 10 + static_cast<unsigned>(c - '0');
        }
        if (!digits || value == 0 || value > 65535) continue;
        return true;
    }
    return false;
}

// Puts counts in the log instead of addresses. Peer-reflexive candidates count as reflexive, and
// tcp is counted apart from the type, so a TCP host candidate adds one to both host and tcp.
std::string candidate_summary(std::string_view label, std::string_view sdp) {
    int host = 0, reflexive = 0, relay = 0, tcp = 0;
    for (std::string_view line : lines_of(sdp)) {
        if (line.size() < 12 || !line.starts_with("a=candidate:")) continue;
        const auto t = tokens(line.substr(12), 8);
        if (t.size() < 8) continue;
        if (t[7] == "host") ++host;
        else if (t[7] == "srflx" || t[7] == "prflx") ++reflexive;
        else if (t[7] == "relay") ++relay;
        if (t[2].size() == 3 && std::tolower(static_cast<unsigned char>(t[2][0])) == 't' &&
            std::tolower(static_cast<unsigned char>(t[2][1])) == 'c' &&
            std::tolower(static_cast<unsigned char>(t[2][2])) == 'p')
            ++tcp;
    }
    return "Workspace ICE " + std::string(label) + ": host=" + std::to_string(host) +
           " reflexive=" + std::to_string(reflexive) + " relay=" + std::to_string(relay) + " tcp=" + std::to_string(tcp);
}

void log_candidate_summary(std::string_view label, std::string_view sdp) {
    const std::string line = candidate_summary(label, sdp) + "\n";
    [[maybe_unused]] auto n = ::write(2, line.data(), line.size());
}

// "v=0\na=candidate:x\n" gives the text "v=0\r\n" and the single candidate "candidate:x", ready to
// be added one at a time once the text has been applied.
SplitDescription split_remote_description(std::string_view sdp) {
    SplitDescription out;
    const auto lines = lines_of(sdp);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        if (line.size() > 11 && line.starts_with("a=candidate:")) {
            out.candidates.push_back(std::string(line.substr(2)));
            continue;
        }
        if (line == "a=end-of-candidates") continue;
        // The empty piece after a final line feed is not a line.
        if (i + 1 == lines.size() && line.empty()) continue;
        out.sdp += line;
        out.sdp += "\r\n";
    }
    return out;
}

// Running out of time is not a failure in itself: whatever was gathered by then is judged at the
// end, and Timeout means that no candidate was usable.
TransportResult<SessionDescription> prepare_local_description(WebRtcPeer& peer, const SessionDescription& description,
                                                              const WaitInterrupt* interrupt) {
    if (auto applied = peer.connection->set_local_description(description); !applied)
        return TransportError::of(Kind::WebRtc, applied.error());
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    for (;;) {
        if (peer.events->gathering_complete.get()) break;
        // Without a relay, a server-reflexive candidate is enough to stop early. With one
        // configured, the loop goes on so that relay candidates have time to arrive.
        if (!peer.relay_configured) {
            bool reflexive = false;
            if (auto local = peer.connection->local_description()) {
                for (std::string_view line : lines_of(local->sdp)) {
                    if (!line.starts_with("a=candidate:")) continue;
                    // The whole line is split here, prefix included. "a=candidate:1" is then one
                    // token, so the type is still t[7].
                    const auto t = tokens(line, 8);
                    if (t.size() == 8 && t[7] == "srflx") reflexive = true;
                }
            }
            if (reflexive) break;
        }
        if (std::chrono::steady_clock::now() >= deadline) break;
        const auto next = std::chrono::steady_clock::now() + 50ms;
        // Without an interrupt the comma expression sleeps and yields false, so the loop simply
        // goes round again.
        if (interrupt ? interrupt->wait_until(next) : (std::this_thread::sleep_until(next), false))
            return TransportError::of(Kind::Closed);
    }
    // Read back from the connection, because `description` was made before gathering and lacks the
    // candidates found since.
    auto local = peer.connection->local_description();
    if (!local) return TransportError::of(Kind::InvalidDescription);
    if (!peer_fingerprint_from_sdp(local->sdp)) return TransportError::of(Kind::InvalidDescription);
    record_trace_event(*peer.trace, std::string("local_sdp type=") + workspace_peer::type_name(local->type) +
                       " tag=" + base::sha256_hex(local->sdp));
    trace_sdp_candidates(*peer.trace, "local", local->sdp);
    log_candidate_summary("local", local->sdp);
    if (!has_usable_candidate(local->sdp, peer.relay_only)) return TransportError::of(Kind::Timeout);
    return *local;
}

// The fingerprint reader runs first because it also bounds the size of the text that is split
// next. Its other error kind is folded into InvalidDescription, so callers see one kind for
// unreadable input.
TransportResult<ParsedDescription> parse_remote_description(const SessionDescription& remote) {
    auto fingerprint = peer_fingerprint_from_sdp(remote.sdp);
    if (!fingerprint)
        return fingerprint.error().kind == Kind::InvalidDescription ? fingerprint.error()
                                                                      : TransportError::of(Kind::InvalidDescription);
    auto split = split_remote_description(remote.sdp);
    if (split.candidates.size() > kMaxRemoteCandidates) return TransportError::of(Kind::InvalidDescription);
    if (remote.type != DescriptionType::Offer && remote.type != DescriptionType::Answer)
        return TransportError::of(Kind::InvalidDescription);
    ParsedDescription parsed{{remote.type, std::move(split.sdp)}, std::move(split.candidates), fingerprint.value()};
    // Text the stack cannot read is the other side's fault, not the stack's.
    if (auto readable = workspace_peer::check_remote_description(parsed.description); !readable)
        return TransportError::of(Kind::InvalidDescription, readable.error());
    return parsed;
}

TransportResult<Done> admit_remote_description(WebRtcPeer& peer, const SessionDescription& remote,
                                               const SessionGrant& grant, AdmissionExpectation expectation,
                                               AdmissionState& state, std::uint64_t now) {
    // The one refusal that leaves the peer open: a second call must not tear down an admission
    // already made.
    if (peer.admitted) return TransportError::of(Kind::Closed);
    auto fail_closed = [&](TransportError error) -> TransportResult<Done> {
        close_peer(peer);
        return error;
    };
    auto fingerprint = peer_fingerprint_from_sdp(remote.sdp);
    if (!fingerprint)
        return fail_closed(fingerprint.error().kind == Kind::InvalidDescription
                               ? fingerprint.error()
                               : TransportError::of(Kind::InvalidDescription));
    // The fingerprint the connection will verify is the one the grant must name.
    expectation.peer_fingerprint = fingerprint.value();
    // Admission comes before the connection is given anything from the remote side, so a refused
    // grant leaves the remote description unapplied.
    auto admitted = admit_session_grant(state, grant, expectation, now);
    if (!admitted) return fail_closed(TransportError::of(admitted.error()));
    record_trace_event(*peer.trace, "admitted session=" + base::sha256_hex(grant.session_id) +
                       " remote_sdp=" + base::sha256_hex(remote.sdp) + " type=" + workspace_peer::type_name(remote.type));
    trace_sdp_candidates(*peer.trace, "remote", remote.sdp);
    log_candidate_summary("admitted remote", remote.sdp);

    auto parsed = parse_remote_description(remote);
    if (!parsed) return fail_closed(parsed.error());
    if (auto applied = peer.connection->set_remote_description(parsed->description); !applied)
        return fail_closed(TransportError::of(Kind::WebRtc, applied.error()));
    // Candidates follow the remote description, since WebRTC needs that description in place
    // before it can take them.
    for (const auto& candidate : parsed->candidates)
        if (auto added = peer.connection->add_ice_candidate(candidate); !added)
            return fail_closed(TransportError::of(Kind::WebRtc, added.error()));
    // The stack's configuration is fixed when the connection is created and
    // nothing here changes it, so there is none to set again.
    peer.remote_fingerprint = fingerprint.value();
    // Set last, so await_peer_connection finds an admission on a peer whose description and
    // candidates were all accepted.
    peer.admitted = std::move(admitted.value());
    return Done{};
}

TransportResult<std::shared_ptr<PeerSession>> await_peer_connection(WebRtcPeer peer) {
    if (!peer.admitted) {
        close_peer(peer);
        return TransportError::of(Kind::Closed);
    }
    if (auto dead = check_session_alive(*peer.admitted, monotonic_now_ms())) {
        close_peer(peer);
        return TransportError::of(*dead);
    }
    const std::uint64_t now = monotonic_now_ms();
    // The wait ends with the session or after 30 seconds, whichever is sooner: 12,000 ms left
    // gives 12 seconds, five minutes left gives 30.
    const std::uint64_t left = std::min<std::uint64_t>(peer.admitted->expires_at_ms - now, 30'000);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(left);
    std::optional<TransportError> failure;
    for (;;) {
        // Read before the state itself, so a change between the two reads wakes next_event instead
        // of being missed.
        const std::uint64_t seen = peer.events->connection_state.version();
        // A connection that failed or closed before this wait began (a stop
        // closes it) changes its state no more: seen here, not waited for.
        if (const auto state = peer.events->connection_state.get();
            state == PeerConnectionState::Failed || state == PeerConnectionState::Closed) {
            failure = TransportError::of(Kind::Closed);
            break;
        }
        auto wake = peer.events->next_event(deadline, seen);
        if (wake.event) {
            if (wake.event->kind == ChannelEvent::Kind::Open) break;
            if (wake.event->kind == ChannelEvent::Kind::Closed) {
                failure = TransportError::of(Kind::Closed);
                break;
            }
            // The channel has to open before anything else arrives on it, so a message here is a
            // protocol error.
            failure = TransportError::of(Kind::InvalidFrame);
            break;
        }
        if (wake.state_changed) {
            const auto state = peer.events->connection_state.get();
            // A failed or closed connection will never open its channel.
            if (state == PeerConnectionState::Failed || state == PeerConnectionState::Closed) {
                failure = TransportError::of(Kind::Closed);
                break;
            }
            continue;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            failure = TransportError::of(Kind::Timeout);
            break;
        }
    }
    record_trace_event(*peer.trace, "negotiation_result=" + (failure ? transport_error_name(*failure) : std::string("Connected")));
    if (failure) {
        fail_with_diagnostics(peer, *failure);
        return *failure;
    }
    // The wait may have outlasted the session, so it is checked again before a PeerSession is
    // made.
    if (auto dead = check_session_alive(*peer.admitted, monotonic_now_ms())) {
        close_peer(peer);
        return TransportError::of(*dead);
    }
    // Both values are copied out first, because the peer is moved into the session on the next
    // statement.
    const AdmittedSession admitted = *peer.admitted;
    const bool relay_only = peer.relay_only;
    auto session = std::make_shared<PeerSession>(std::move(peer), admitted);
    session->start_watchdog();
    if (!relay_only) return session;
    // A relay-only session is kept if the selected route is seen to be relayed; an unknown route
    // counts as a failure too.
    if (auto route = selected_route(*session); route && route->relayed) return session;
    close_peer_session(*session);
    return TransportError::of(Kind::RelayNotObserved);
}

}  // namespace vantoril::workspace_net
