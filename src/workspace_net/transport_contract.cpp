/*
 * Turns a wire grant into an admitted session and carries messages over that session in fragments.
 * build_session_grant checks the values, admit_session_grant compares them with what the host
 * expects and spends the nonce, and the resulting AdmittedSession must accompany each queue and
 * assembler step, which checks again that it is alive. On the sending side a message is enqueued
 * and later split; on the receiving side its fragments are collected until the message is whole.
 * State and the current time in milliseconds come from the caller, since nothing here locks or
 * reads a clock, and failures are returned as ContractViolation values.
 */
#include "workspace_net/transport_contract.h"

#include <algorithm>
#include <array>

#include "base/sha256.h"

namespace vantoril::workspace_net {
namespace {

using K = ContractViolationKind;

bool is_identifier_char(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == ':' || c == '_';
}

std::optional<ContractViolation> check_identifier(std::string_view text, std::size_t max_length, const char* label) {
    if (!is_identifier_text(text, max_length)) return invalid_identifier(label);
    return std::nullopt;
}

ContractViolation too_large(K kind, std::uint64_t actual, std::uint64_t maximum) {
    ContractViolation e = contract_error(kind);
    e.actual = actual;
    e.maximum = maximum;
    return e;
}

ContractViolation unsupported(std::uint16_t version) {
    ContractViolation e = contract_error(K::UnsupportedProtocol);
    e.version = version;
    return e;
}

// The live-session checks shared by the queue and the assembler.
std::optional<ContractViolation> check_live(const AdmittedSession& session, std::uint64_t now,
                                            const std::string& session_id, const std::string& workspace_id,
                                            std::uint64_t epoch) {
    // The queue and the assembler keep copies of the session's ids from when they were made.
    // Comparing them here stops one built for an earlier connection epoch from being used with a
    // newer session.
    if (auto e = check_session_alive(session, now)) return e;
    if (session_id != session.session_id) return contract_error(K::Replay);
    if (workspace_id != session.workspace_id) return contract_error(K::WorkspaceMismatch);
    if (epoch != session.connection_epoch) return contract_error(K::ConnectionEpochMismatch);
    return std::nullopt;
}

// Lowest message id still inside the window of 256 ids that ends at the highest completed one. For
// 300 the floor is 45, so 45 to 300 are in. Up to 256 it is 1; the comparison before the
// subtraction prevents unsigned wrap.
std::uint64_t window_floor(std::uint64_t highest) { return std::max<std::uint64_t>(1, highest > 255 ? highest - 255 : 0); }

// Every removal of an assembly goes through here so that buffered_bytes keeps matching what is
// held. The iterator, and any reference into its assembly, is dead afterwards.
void discard_assembly(InboundAssembler& a, std::map<std::uint64_t, InboundAssembler::Assembly>::iterator it) {
    a.buffered_bytes -= std::min(a.buffered_bytes, it->second.bytes);
    a.assemblies.erase(it);
}

// Moves the window forward and forgets what falls below it, which keeps the completed set to at
// most 256 ids.
void record_completed(InboundAssembler& a, std::uint64_t id) {
    a.highest_completed = std::max(a.highest_completed.value_or(0), id);
    const std::uint64_t floor = window_floor(*a.highest_completed);
    a.completed.erase(a.completed.begin(), a.completed.lower_bound(floor));
    a.completed.insert(id);
    // Unfinished messages below the floor can never complete, because their remaining fragments
    // would be refused as replays, so their buffers are released now. The successor is taken
    // first, as erasing invalidates the current iterator.
    for (auto it = a.assemblies.begin(); it != a.assemblies.end() && it->first < floor;) {
        auto next = std::next(it);
        discard_assembly(a, it);
        it = next;
    }
}

}  // namespace

ContractViolation contract_error(ContractViolationKind kind) {
    ContractViolation e;
    e.kind = kind;
    return e;
}

ContractViolation invalid_identifier(std::string label) {
    ContractViolation e = contract_error(K::InvalidIdentifier);
    e.label = std::move(label);
    return e;
}

// Names are looked up by the enum's numeric value, so this list must follow the declared order of
// ContractViolationKind. A value past the end gives "Unknown".
std::string_view contract_error_name(ContractViolationKind kind) {
    static constexpr std::array<std::string_view, 29> names = {
        "InvalidIdentifier",     "UnsupportedProtocol",      "NoCommonProtocol",
        "InvalidLifetime",       "NotYetValid",              "Expired",
        "PrincipalMismatch",     "SourceDeviceMismatch",     "DestinationDeviceMismatch",
        "WorkspaceMismatch",     "HostIncarnationMismatch",  "PeerFingerprintMismatch",
        "OperationNotAllowed",   "GrantRevoked",             "DeviceRevoked",
        "Replay",                "ReplayCapacity",           "RevocationCapacity",
        "ConnectionEpochMismatch", "DataChannelUnavailable", "SfuSctpUnavailable",
        "SfuApplicationEncryptionRequired", "MessageTooLarge", "FragmentTooLarge",
        "InvalidFragment",       "ConflictingFragment",      "QueueFull",
        "QueueByteLimit",        "ReassemblyCapacity",
    };
    const auto i = static_cast<std::size_t>(kind);
    return i < names.size() ? names[i] : std::string_view("Unknown");
}

// Adds the fields that matter for the kind, for example InvalidIdentifier("session"),
// QueueFull(Control) or MessageTooLarge { actual: 9, maximum: 8 }. Kinds without details give the
// bare name.
std::string contract_error_debug(const ContractViolation& e) {
    using K = ContractViolationKind;
    const std::string name(contract_error_name(e.kind));
    switch (e.kind) {
        case K::InvalidIdentifier: {
            std::string quoted = "\"";
            for (const char c : e.label) {
                if (c == '"' || c == '\\') quoted += '\\';
                quoted += c;
            }
            return name + "(" + quoted + "\")";
        }
        case K::UnsupportedProtocol: return name + "(" + std::to_string(e.version) + ")";
        case K::MessageTooLarge:
        case K::FragmentTooLarge:
            return name + " { actual: " + std::to_string(e.actual) + ", maximum: " + std::to_string(e.maximum) + " }";
        case K::QueueFull: return name + (e.lane == 0 ? "(Control)" : "(BulkState)");
        default: return name;
    }
}

// The limit is inclusive and counts bytes. Bytes outside ASCII fail, as does empty text.
bool is_identifier_text(std::string_view text, std::size_t max_length) {
    if (text.empty() || text.size() > max_length) return false;
    return std::all_of(text.begin(), text.end(), [](char c) { return is_identifier_char(static_cast<unsigned char>(c)); });
}

Contract<std::string> check_workspace_identifier(std::string_view text) {
    if (!is_identifier_text(text, 64)) return invalid_identifier("workspace");
    return std::string(text);
}

// Builds a grant only from values that pass: texts first, then the version, then the numbers, so a
// grant with several faults reports the earliest in that order.
Contract<SessionGrant> build_session_grant(const SessionGrantWire& w) {
    const std::pair<std::string_view, std::pair<std::size_t, const char*>> texts[] = {
        {w.session_id, {64, "session"}},
        {w.principal, {96, "principal"}},
        {w.source_device, {64, "device"}},
        {w.destination_device, {64, "device"}},
        {w.workspace_id, {64, "workspace"}},
        {w.host_incarnation, {64, "host incarnation"}},
        {w.nonce, {96, "admission nonce"}},
        {w.peer_fingerprint, {128, "peer fingerprint"}},
    };
    for (const auto& [text, rule] : texts)
        if (auto e = check_identifier(text, rule.first, rule.second)) return *e;
    SessionGrant g;
    g.session_id = w.session_id;
    g.principal = w.principal;
    g.source_device = w.source_device;
    g.destination_device = w.destination_device;
    g.workspace_id = w.workspace_id;
    g.host_incarnation = w.host_incarnation;
    g.nonce = w.nonce;
    g.peer_fingerprint = w.peer_fingerprint;
    g.grant_revision = w.grant_revision;
    g.connection_epoch = w.connection_epoch;
    g.issued_at_ms = w.issued_at_ms;
    g.expires_at_ms = w.expires_at_ms;
    g.protocol_version = w.protocol_version;
    // The allowed operations are set here and not read from the wire. The value 3 sets bits 0 and
    // 1, so admission accepts operations 0 and 1 and answers 2 with OperationNotAllowed.
    g.operations = 3;
    if (g.protocol_version != kTransportProtocolVersion) return unsupported(g.protocol_version);
    // Testing issued against expires first keeps the unsigned subtraction from wrapping.
    if (g.grant_revision == 0 || g.connection_epoch == 0 || g.operations == 0 || g.issued_at_ms >= g.expires_at_ms ||
        g.expires_at_ms - g.issued_at_ms > kMaxGrantLifetimeMs)
        return contract_error(K::InvalidLifetime);
    return g;
}

// Admits a grant once. The nonce is recorded only after every check has passed, so a refused
// attempt does not use it up and the same grant can be tried again; apart from dropping expired
// entries, a refusal leaves the state as it was.
Contract<AdmittedSession> admit_session_grant(AdmissionState& state, const SessionGrant& g,
                                              const AdmissionExpectation& x, std::uint64_t now) {
    // Expired entries go first so that they do not count towards the nonce capacity below.
    // Forgetting a nonce at its grant's expiry opens no second admission, because from that moment
    // the grant itself fails as Expired.
    std::erase_if(state.replay, [&](const auto& e) { return e.second <= now; });
    std::erase_if(state.workspace_revocations, [&](const auto& e) { return e.second.expires_at_ms <= now; });
    std::erase_if(state.device_revocations, [&](const auto& e) { return e.second <= now; });

    if (g.protocol_version != kTransportProtocolVersion) return unsupported(g.protocol_version);
    // The valid span includes its start and excludes its end: issued at 1000 and expiring at
    // 61000, a grant is accepted at 1000 and refused at 61000.
    if (now < g.issued_at_ms) return contract_error(K::NotYetValid);
    if (now >= g.expires_at_ms) return contract_error(K::Expired);
    if (g.principal != x.principal) return contract_error(K::PrincipalMismatch);
    if (g.source_device != x.source_device) return contract_error(K::SourceDeviceMismatch);
    if (g.destination_device != x.destination_device) return contract_error(K::DestinationDeviceMismatch);
    if (g.workspace_id != x.workspace_id) return contract_error(K::WorkspaceMismatch);
    if (g.host_incarnation != x.host_incarnation) return contract_error(K::HostIncarnationMismatch);
    if (g.peer_fingerprint != x.peer_fingerprint) return contract_error(K::PeerFingerprintMismatch);
    if (g.connection_epoch != x.connection_epoch) return contract_error(K::ConnectionEpochMismatch);
    // The bound is tested before the shift, so a large operation number never becomes a shift
    // count.
    if (x.operation > 3 || !(g.operations & (1u << x.operation))) return contract_error(K::OperationNotAllowed);
    if (state.device_revocations.contains(g.source_device) || state.device_revocations.contains(g.destination_device))
        return contract_error(K::DeviceRevoked);
    // A revocation covers its own revision and all earlier ones: revoked at 5, a grant of revision
    // 5 is refused and one of revision 6 passes.
    if (auto it = state.workspace_revocations.find(g.workspace_id);
        it != state.workspace_revocations.end() && it->second.revision >= g.grant_revision)
        return contract_error(K::GrantRevoked);
    if (state.replay.contains(g.nonce)) return contract_error(K::Replay);
    // A full table refuses new grants instead of evicting a nonce, since an evicted nonce whose
    // grant is still valid could be admitted again.
    if (state.replay.size() >= kMaxReplayNonces) return contract_error(K::ReplayCapacity);
    state.replay.emplace(g.nonce, g.expires_at_ms);

    AdmittedSession s;
    s.principal = g.principal;
    s.session_id = g.session_id;
    s.source_device = g.source_device;
    s.destination_device = g.destination_device;
    s.workspace_id = g.workspace_id;
    s.host_incarnation = g.host_incarnation;
    s.grant_revision = g.grant_revision;
    s.connection_epoch = g.connection_epoch;
    s.expires_at_ms = g.expires_at_ms;
    s.protocol_version = g.protocol_version;
    s.operations = g.operations;
    return s;
}

// An unset revoked_through means no revocation applies; when set, it covers that revision and the
// ones before it, as at admission.
std::optional<ContractViolation> check_session_alive(const AdmittedSession& s, std::uint64_t now) {
    if (now >= s.expires_at_ms) return contract_error(K::Expired);
    if (s.device_revoked) return contract_error(K::DeviceRevoked);
    if (s.revoked_through && *s.revoked_through >= s.grant_revision) return contract_error(K::GrantRevoked);
    return std::nullopt;
}

// Extends a live session and changes nothing but its expiry. A session that has already expired or
// been revoked cannot be revived this way, and a grant that differs in one of the compared fields
// is refused as Replay.
Contract<Done> renew_admitted_session(AdmittedSession& s, const SessionGrant& g, std::uint64_t now) {
    if (auto e = check_session_alive(s, now)) return *e;
    const bool same = g.session_id == s.session_id && g.principal == s.principal &&
                      g.source_device == s.source_device && g.destination_device == s.destination_device &&
                      g.workspace_id == s.workspace_id && g.host_incarnation == s.host_incarnation &&
                      g.grant_revision == s.grant_revision && g.connection_epoch == s.connection_epoch &&
                      g.protocol_version == s.protocol_version && g.operations == s.operations;
    if (!same) return contract_error(K::Replay);
    if (now < g.issued_at_ms || now >= g.expires_at_ms) return contract_error(K::Expired);
    // Renewals may arrive out of order, so the later expiry wins: a session lasting until 60000 is
    // not cut short by a grant ending at 50000.
    s.expires_at_ms = std::max(s.expires_at_ms, g.expires_at_ms);
    return Done{};
}

// Copies the identity but not the expiry, which is read from the session on each call, so a
// renewal takes effect without rebuilding the queue.
OutboundQueue new_outbound_queue(const AdmittedSession& s) {
    OutboundQueue q;
    q.session_id = s.session_id;
    q.workspace_id = s.workspace_id;
    q.connection_epoch = s.connection_epoch;
    q.protocol_version = s.protocol_version;
    return q;
}

// Returns the id given to the message. All checks come before the first change, so a refused
// message uses up no id and leaves lanes and byte count alone.
Contract<std::uint64_t> enqueue_peer_message(OutboundQueue& q, const AdmittedSession& s, std::uint64_t now,
                                             std::uint8_t lane, std::string bytes) {
    if (auto e = check_live(s, now, q.session_id, q.workspace_id, q.connection_epoch)) return *e;
    if (bytes.size() > kMaxPeerMessageBytes) return too_large(K::MessageTooLarge, bytes.size(), kMaxPeerMessageBytes);
    // Any nonzero lane becomes 1, which keeps the value usable as an index into the two lanes.
    lane = lane ? 1 : 0;
    if (q.lanes[lane].size() >= kLaneCapacity[lane]) {
        ContractViolation e = contract_error(K::QueueFull);
        e.lane = lane;
        return e;
    }
    if (q.queued_bytes + bytes.size() > kMaxQueuedBytes) return contract_error(K::QueueByteLimit);
    const std::uint64_t id = q.next_message_id;
    if (q.next_message_id != UINT64_MAX) ++q.next_message_id;
    q.queued_bytes += bytes.size();
    q.lanes[lane].push_back(QueuedMessage{std::move(bytes), id, lane});
    return id;
}

// Takes one message off the queue and returns all its fragments. An empty result means both lanes
// were empty, because a message without bytes still yields one fragment.
Contract<std::vector<TransportFragment>> split_into_transport_fragments(OutboundQueue& q, const AdmittedSession& s,
                                                                       std::uint64_t now) {
    if (auto e = check_live(s, now, q.session_id, q.workspace_id, q.connection_epoch)) return *e;
    int lane;
    // Lane 0 goes first, but after eight messages in a row a waiting lane 1 message gets a turn.
    // The run also grows while lane 1 is empty, so after 20 lane 0 messages a newly queued lane 1
    // message is next. Serving lane 1 resets the run.
    if (q.lanes[0].empty()) {
        if (q.lanes[1].empty()) return std::vector<TransportFragment>{};
        lane = 1;
        q.lane0_run = 0;
    } else if (!q.lanes[1].empty() && q.lane0_run >= 8) {
        lane = 1;
        q.lane0_run = 0;
    } else {
        lane = 0;
        ++q.lane0_run;
    }
    QueuedMessage m = std::move(q.lanes[lane].front());
    q.lanes[lane].pop_front();
    q.queued_bytes -= std::min(q.queued_bytes, m.bytes.size());
    if (q.protocol_version != kTransportProtocolVersion) return unsupported(q.protocol_version);
    if (m.bytes.size() > kMaxPeerMessageBytes) return too_large(K::MessageTooLarge, m.bytes.size(), kMaxPeerMessageBytes);

    // Rounds up: a message of exactly kMaxFragmentBytes needs one fragment, one byte more needs
    // two.
    const std::size_t count = m.bytes.empty() ? 1 : (m.bytes.size() + kMaxFragmentBytes - 1) / kMaxFragmentBytes;
    std::vector<TransportFragment> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        TransportFragment& f = out[i];
        const std::size_t from = i * kMaxFragmentBytes;
        f.bytes = m.bytes.substr(from, std::min(m.bytes.size(), from + kMaxFragmentBytes) - from);
        f.session_id = q.session_id;
        f.workspace_id = q.workspace_id;
        f.connection_epoch = q.connection_epoch;
        f.message_id = m.message_id;
        f.protocol_version = q.protocol_version;
        f.index = static_cast<std::uint16_t>(i);
        f.count = static_cast<std::uint16_t>(count);
        f.lane = m.lane;
    }
    return out;
}

InboundAssembler new_inbound_assembler(const AdmittedSession& s) {
    InboundAssembler a;
    a.session_id = s.session_id;
    a.workspace_id = s.workspace_id;
    a.connection_epoch = s.connection_epoch;
    a.protocol_version = s.protocol_version;
    return a;
}

// Scans all assemblies because the map is ordered by message id and not by age. Stale ones are
// removed only inside assemble_fragments, so the returned time by itself frees nothing.
std::optional<std::uint64_t> earliest_assembly_deadline(const InboundAssembler& a) {
    std::optional<std::uint64_t> at;
    for (const auto& [id, asm_] : a.assemblies) {
        const std::uint64_t d = asm_.created_at_ms + kAssemblyLifetimeMs;
        if (!at || d < *at) at = d;
    }
    return at;
}

// Takes one fragment and answers pending, duplicate or the whole message. Fragments may come in
// any order, and several messages can be in progress at once.
Contract<AssemblyStep> assemble_fragments(InboundAssembler& a, const AdmittedSession& s, const TransportFragment& f,
                                          std::uint64_t now) {
    if (auto e = check_live(s, now, a.session_id, a.workspace_id, a.connection_epoch)) return *e;
    // Stale assemblies are dropped before the capacity checks so that they do not block new
    // messages. The first comparison guards against a clock that moved back, where the unsigned
    // difference would wrap and look like a great age.
    for (auto it = a.assemblies.begin(); it != a.assemblies.end();) {
        auto next = std::next(it);
        if (now >= it->second.created_at_ms && now - it->second.created_at_ms >= kAssemblyLifetimeMs)
            discard_assembly(a, it);
        it = next;
    }
    // The fragment's own header is checked before anything is stored for it, so a refused header
    // takes no assembly slot.
    if (f.protocol_version != a.protocol_version) return unsupported(f.protocol_version);
    if (f.session_id != a.session_id) return contract_error(K::Replay);
    if (f.workspace_id != a.workspace_id) return contract_error(K::WorkspaceMismatch);
    if (f.connection_epoch != a.connection_epoch) return contract_error(K::ConnectionEpochMismatch);
    if (f.bytes.size() > kMaxFragmentBytes) return too_large(K::FragmentTooLarge, f.bytes.size(), kMaxFragmentBytes);
    // With a count of 0 every index is already too large. The upper limit on the count also bounds
    // the slot array allocated below.
    if (f.index >= f.count || f.count < 1 || f.count > kMaxFragmentCount || f.message_id == 0)
        return contract_error(K::InvalidFragment);
    // Ids below the window are refused without a record of them. With 300 the highest completed,
    // 44 is a replay, while 45 is still accepted unless it is in the completed set.
    if (a.completed.contains(f.message_id) ||
        (a.highest_completed && f.message_id < window_floor(*a.highest_completed)))
        return contract_error(K::Replay);

    auto it = a.assemblies.find(f.message_id);
    if (it == a.assemblies.end()) {
        // At the limit only new messages are refused; those already begun can still finish.
        if (a.assemblies.size() >= kMaxAssemblies) return contract_error(K::ReassemblyCapacity);
        InboundAssembler::Assembly fresh;
        fresh.workspace_id = f.workspace_id;
        fresh.lane = f.lane;
        fresh.slots.resize(f.count);
        fresh.created_at_ms = now;
        it = a.assemblies.emplace(f.message_id, std::move(fresh)).first;
    }
    auto& m = it->second;
    // The first fragment to arrive fixes lane and count. A later one that disagrees discards the
    // whole message, but the id is not marked completed, so a full resend can start afresh.
    if (m.workspace_id != f.workspace_id || m.lane != f.lane || m.slots.size() != f.count) {
        discard_assembly(a, it);
        return contract_error(K::ConflictingFragment);
    }
    auto& slot = m.slots[f.index];
    if (slot) {
        // An identical repeat changes nothing and is not counted twice; different bytes for the
        // same index are a conflict.
        if (*slot == f.bytes) return AssemblyStep{AssemblyDuplicate{}};
        discard_assembly(a, it);
        return contract_error(K::ConflictingFragment);
    }
    // Both limits, for this message and for all buffered ones, are tested before the bytes are
    // stored. Exceeding either gives up the message and frees what it held.
    if (m.bytes + f.bytes.size() > kMaxPeerMessageBytes || a.buffered_bytes + f.bytes.size() > kMaxBufferedBytes) {
        discard_assembly(a, it);
        return contract_error(K::ReassemblyCapacity);
    }
    slot = f.bytes;
    m.bytes += f.bytes.size();
    a.buffered_bytes += f.bytes.size();
    // Presence is tested and not length, so an empty fragment counts as received.
    if (std::any_of(m.slots.begin(), m.slots.end(), [](const auto& x) { return !x.has_value(); }))
        return AssemblyStep{AssemblyPending{}};

    // The result is copied out in index order before the assembly is discarded, because m and it
    // refer to the erased entry after that.
    AssembledMessage done;
    done.message_id = f.message_id;
    done.lane = m.lane;
    done.bytes.reserve(m.bytes);
    for (const auto& part : m.slots) done.bytes += *part;
    discard_assembly(a, it);
    record_completed(a, done.message_id);
    return AssemblyStep{std::move(done)};
}

// Writes the high half of each byte first, so 0x4F becomes "4f" and the output is twice as long as
// the input. Reading bytes as unsigned keeps the table index from going negative.
std::string encode_hex_lower(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

}  // namespace vantoril::workspace_net
