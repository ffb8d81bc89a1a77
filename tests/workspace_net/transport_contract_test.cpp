// The transport's pure rules: grants, admission, renewal, the two-lane queue,
// fragments and reassembly with their limits, and the binary frame.
#include <gtest/gtest.h>

#include "workspace_net/gateway_client.h"
#include "workspace_net/network_errors.h"
#include "workspace_net/transport_contract.h"
#include "workspace_net/transport_frame.h"

namespace vantoril::workspace_net {
namespace {

using K = ContractViolationKind;

// Tests the transport's rules on a chain of fixtures that starts with this valid grant.
// build_session_grant turns the wire form into a SessionGrant, admission compares that with an
// expectation and yields an AdmittedSession, and the queue and assembler tests run on that
// session. Times are plain numbers passed into each call, so no test waits: the grant is valid
// from 1'000 up to but not including 61'000, and most calls use 2'000 or 3'000. Limits are tested
// at the last accepted value and at the first refused one. The closing tests cover the binary
// frame and the texts for connection failures.
SessionGrantWire wire_grant() {
    SessionGrantWire w;
    w.protocol_version = 1;
    w.session_id = "sess-1";
    w.principal = "acct-1";
    w.source_device = "viewer-dev";
    w.destination_device = "host-dev";
    w.workspace_id = "ws-1";
    w.host_incarnation = "inc-1";
    w.grant_revision = 5;
    w.nonce = "nonce-1";
    w.peer_fingerprint = "AA:BB";
    w.connection_epoch = 7;
    w.issued_at_ms = 1'000;
    w.expires_at_ms = 61'000;
    return w;
}

// Calls value() without a check, so wire_grant must stay valid under each building rule or the
// tests that rely on it break together.
SessionGrant grant() { return build_session_grant(wire_grant()).value(); }

// Repeats the values of wire_grant by hand, and the two must be changed together. The grant's
// revision has no counterpart here, because it is compared with revocations instead.
AdmissionExpectation expectation() {
    AdmissionExpectation x;
    x.principal = "acct-1";
    x.source_device = "viewer-dev";
    x.destination_device = "host-dev";
    x.workspace_id = "ws-1";
    x.host_incarnation = "inc-1";
    x.peer_fingerprint = "AA:BB";
    x.connection_epoch = 7;
    x.operation = 1;
    return x;
}

// Admits the grant at 2'000 with a state that is thrown away afterwards. Each call therefore
// starts without recorded nonces, and the same grant can be admitted again for every test.
AdmittedSession session() {
    AdmissionState state;
    return admit_session_grant(state, grant(), expectation(), 2'000).value();
}

// Gives the error kind of a result that must have failed. If it succeeded, the EXPECT has already
// failed the test and the returned kind is a filler that avoids calling error() on a success. Even
// a caller that expects ReassemblyCapacity therefore cannot pass by accident.
template <class T>
ContractViolationKind kind_of(const Contract<T>& r) {
    EXPECT_FALSE(r.ok());
    return r.ok() ? ContractViolationKind::ReassemblyCapacity : r.error().kind;
}

// Each row changes one field of a valid grant through a plain function pointer, which is why the
// lambdas capture nothing. The row with two bad texts is the exception: it empties the nonce and
// the principal, and the principal must be reported.
TEST(SessionGrantBuild, ChecksIdentifiersInOrderThenLifetime) {
    struct Case {
        const char* name;
        void (*edit)(SessionGrantWire&);
        ContractViolationKind kind;
        const char* label;
    };
    // The lengths here are one past the limit: 65 for a session, 97 for a nonce and 129 for a
    // fingerprint. A text outside ASCII is refused as well. Version and lifetime refusals carry an
    // empty label.
    const Case cases[] = {
        {"session empty", [](SessionGrantWire& w) { w.session_id = ""; }, K::InvalidIdentifier, "session"},
        {"session 65", [](SessionGrantWire& w) { w.session_id = std::string(65, 'a'); }, K::InvalidIdentifier, "session"},
        {"principal space", [](SessionGrantWire& w) { w.principal = "a b"; }, K::InvalidIdentifier, "principal"},
        {"source device", [](SessionGrantWire& w) { w.source_device = "d/1"; }, K::InvalidIdentifier, "device"},
        {"destination device", [](SessionGrantWire& w) { w.destination_device = ""; }, K::InvalidIdentifier, "device"},
        {"workspace", [](SessionGrantWire& w) { w.workspace_id = "é"; }, K::InvalidIdentifier, "workspace"},
        {"incarnation", [](SessionGrantWire& w) { w.host_incarnation = "x y"; }, K::InvalidIdentifier,
         "host incarnation"},
        {"nonce 97", [](SessionGrantWire& w) { w.nonce = std::string(97, 'n'); }, K::InvalidIdentifier,
         "admission nonce"},
        {"fingerprint 129", [](SessionGrantWire& w) { w.peer_fingerprint = std::string(129, 'F'); },
         K::InvalidIdentifier, "peer fingerprint"},
        {"first bad text wins", [](SessionGrantWire& w) { w.nonce = ""; w.principal = ""; }, K::InvalidIdentifier,
         "principal"},
        {"version 2", [](SessionGrantWire& w) { w.protocol_version = 2; }, K::UnsupportedProtocol, ""},
        {"revision 0", [](SessionGrantWire& w) { w.grant_revision = 0; }, K::InvalidLifetime, ""},
        {"epoch 0", [](SessionGrantWire& w) { w.connection_epoch = 0; }, K::InvalidLifetime, ""},
        {"empty window", [](SessionGrantWire& w) { w.expires_at_ms = w.issued_at_ms; }, K::InvalidLifetime, ""},
        {"60001 ms", [](SessionGrantWire& w) { w.expires_at_ms = w.issued_at_ms + 60'001; }, K::InvalidLifetime, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each row keeps the edits from adding up.
        auto w = wire_grant();
        c.edit(w);
        auto g = build_session_grant(w);
        ASSERT_FALSE(g.ok());
        EXPECT_EQ(g.error().kind, c.kind);
        EXPECT_EQ(g.error().label, c.label);
    }
    auto w = wire_grant();
    // Three values at their upper limits together: 60'000 ms, a fingerprint of 128 and a principal
    // of 96 characters. A limit lowered by one would fail here.
    w.expires_at_ms = w.issued_at_ms + 60'000;
    w.peer_fingerprint = std::string(128, 'F');
    w.principal = std::string(96, 'p');
    auto g = build_session_grant(w);
    ASSERT_TRUE(g.ok());
    EXPECT_EQ(g->operations, 3);
    w.protocol_version = 9;
    // The refusal carries the version that was offered, so the caller can report it.
    EXPECT_EQ(build_session_grant(w).error().version, 9);
}

// The edit receives the expectation, the grant and the time by reference, so a row can upset any
// one of the three while the others still agree.
TEST(SessionAdmission, RefusesEachMismatchAgainstTheHostsOwnExpectation) {
    struct Case {
        const char* name;
        void (*edit)(AdmissionExpectation&, SessionGrant&, std::uint64_t&);
        ContractViolationKind kind;
    };
    // The window includes its start and excludes its end: 999 is too early for a grant issued at
    // 1'000, and 61'000 already counts as expired. The version row changes the grant after it was
    // built, since build_session_grant would refuse version 3 itself. Admission therefore checks
    // the version again.
    const Case cases[] = {
        {"not yet valid", [](AdmissionExpectation&, SessionGrant&, std::uint64_t& now) { now = 999; }, K::NotYetValid},
        {"expired at expiry", [](AdmissionExpectation&, SessionGrant&, std::uint64_t& now) { now = 61'000; },
         K::Expired},
        {"principal", [](AdmissionExpectation& x, SessionGrant&, std::uint64_t&) { x.principal = "other"; },
         K::PrincipalMismatch},
        {"source", [](AdmissionExpectation& x, SessionGrant&, std::uint64_t&) { x.source_device = "o"; },
         K::SourceDeviceMismatch},
        {"destination", [](AdmissionExpectation& x, SessionGrant&, std::uint64_t&) { x.destination_device = "o"; },
         K::DestinationDeviceMismatch},
        {"workspace", [](AdmissionExpectation& x, SessionGrant&, std::uint64_t&) { x.workspace_id = "ws-2"; },
         K::WorkspaceMismatch},
        {"incarnation", [](AdmissionExpectation& x, SessionGrant&, std::uint64_t&) { x.host_incarnation = "inc-2"; },
         K::HostIncarnationMismatch},
        {"fingerprint", [](AdmissionExpectation& x, SessionGrant&, std::uint64_t&) { x.peer_fingerprint = "CC:DD"; },
         K::PeerFingerprintMismatch},
        {"epoch", [](AdmissionExpectation& x, SessionGrant&, std::uint64_t&) { x.connection_epoch = 8; },
         K::ConnectionEpochMismatch},
        {"operation 2", [](AdmissionExpectation& x, SessionGrant&, std::uint64_t&) { x.operation = 2; },
         K::OperationNotAllowed},
        {"version", [](AdmissionExpectation&, SessionGrant& g, std::uint64_t&) { g.protocol_version = 3; },
         K::UnsupportedProtocol},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new state for each row, so the check for an empty replay map speaks for that row
        // alone.
        AdmissionState state;
        auto x = expectation();
        auto g = grant();
        std::uint64_t now = 2'000;
        c.edit(x, g, now);
        EXPECT_EQ(kind_of(admit_session_grant(state, g, x, now)), c.kind);
        EXPECT_TRUE(state.replay.empty()) << "a refused admission records no nonce";
    }
}

TEST(SessionAdmission, ReplayRevocationsAndCapacity) {
    AdmissionState state;
    auto admitted = admit_session_grant(state, grant(), expectation(), 2'000);
    ASSERT_TRUE(admitted.ok());
    EXPECT_EQ(admitted->operations, 3);
    EXPECT_EQ(admitted->expires_at_ms, 61'000u);
    // The same nonce a millisecond later is refused, although the grant itself is still within its
    // time.
    EXPECT_EQ(kind_of(admit_session_grant(state, grant(), expectation(), 2'001)), K::Replay);

    // Once its grant expired the nonce is forgotten.
    auto later = grant();
    // Same nonce, new window. At 61'000 the first grant has just expired, so its nonce no longer
    // blocks this one. The new grant is issued at that same moment, which is accepted.
    later.issued_at_ms = 61'000;
    later.expires_at_ms = 100'000;
    EXPECT_TRUE(admit_session_grant(state, later, expectation(), 61'000).ok());

    AdmissionState revoked;
    revoked.device_revocations["viewer-dev"] = 50'000;
    EXPECT_EQ(kind_of(admit_session_grant(revoked, grant(), expectation(), 2'000)), K::DeviceRevoked);
    // Removes the device entry so that the next refusal can come only from the workspace entry.
    revoked.device_revocations.clear();
    // The first number is a revision, and it covers that revision and those below it: 5 refuses
    // the grant of revision 5, while 4 lets it through. That this last call succeeds also shows
    // that the two refusals before it did not use up the nonce.
    revoked.workspace_revocations["ws-1"] = {5, 50'000};
    EXPECT_EQ(kind_of(admit_session_grant(revoked, grant(), expectation(), 2'000)), K::GrantRevoked);
    revoked.workspace_revocations["ws-1"] = {4, 50'000};
    EXPECT_TRUE(admit_session_grant(revoked, grant(), expectation(), 2'000).ok());

    AdmissionState full;
    // Fills the map to its limit of 4096 with entries far later than 2'000, so none of them can be
    // dropped to make room.
    for (int i = 0; i < 4096; ++i) full.replay["n" + std::to_string(i)] = 90'000;
    EXPECT_EQ(kind_of(admit_session_grant(full, grant(), expectation(), 2'000)), K::ReplayCapacity);
    // Swaps one entry for the grant's own nonce and keeps the count at 4096. The map is still
    // full, yet the answer must be Replay, so a repeated nonce is reported ahead of the lack of
    // room.
    full.replay["nonce-1"] = 90'000;
    full.replay.erase("n0");
    EXPECT_EQ(kind_of(admit_session_grant(full, grant(), expectation(), 2'000)), K::Replay);
}

TEST(SessionRenewal, ExtendsOnlyAMatchingGrant) {
    auto s = session();
    auto g = grant();
    g.issued_at_ms = 30'000;
    g.expires_at_ms = 90'000;
    // The time passed in has to lie in the new grant's window, here 30'000 to 90'000. The session
    // is changed in place.
    ASSERT_TRUE(renew_admitted_session(s, g, 31'000).ok());
    EXPECT_EQ(s.expires_at_ms, 90'000u);
    auto older = grant();  // expires earlier: the later expiry stays
    // This grant is still valid at 31'000, so renewing succeeds, but its expiry of 61'000 must not
    // shorten the 90'000 already reached.
    ASSERT_TRUE(renew_admitted_session(s, older, 31'000).ok());
    EXPECT_EQ(s.expires_at_ms, 90'000u);

    auto other = g;
    other.workspace_id = "ws-2";
    // A renewal for another workspace is reported as Replay, not as WorkspaceMismatch as admission
    // would do.
    EXPECT_EQ(kind_of(renew_admitted_session(s, other, 31'000)), K::Replay);
    auto future = g;
    // At 29'000 the grant, issued at 30'000, is not valid yet. Renewal reports this as Expired,
    // where admission has NotYetValid.
    EXPECT_EQ(kind_of(renew_admitted_session(s, future, 29'000)), K::Expired);
    s.device_revoked = true;
    EXPECT_EQ(kind_of(renew_admitted_session(s, g, 31'000)), K::DeviceRevoked);
    // The flag is cleared first so that the revision check is what refuses next. 5 is the grant's
    // own revision, and revoked_through includes it.
    s.device_revoked = false;
    s.revoked_through = 5;
    EXPECT_EQ(kind_of(renew_admitted_session(s, g, 31'000)), K::GrantRevoked);
}

TEST(OutboundQueue, SizesLimitsAndFragments) {
    const auto s = session();
    auto q = new_outbound_queue(s);

    // An empty message still takes an id and becomes one fragment, index 0 of 1, so the receiver
    // learns that it was sent. Ids start at 1, which leaves 0 free to be refused as invalid.
    auto id = enqueue_peer_message(q, s, 3'000, 0, "");
    ASSERT_TRUE(id.ok());
    EXPECT_EQ(*id, 1u);
    auto empty = split_into_transport_fragments(q, s, 3'000);
    ASSERT_TRUE(empty.ok());
    ASSERT_EQ(empty->size(), 1u);
    EXPECT_EQ(empty->front().index, 0);
    EXPECT_EQ(empty->front().count, 1);
    EXPECT_TRUE(empty->front().bytes.empty());

    ASSERT_TRUE(enqueue_peer_message(q, s, 3'000, 1, std::string(262'144, 'x')).ok());
    auto big = split_into_transport_fragments(q, s, 3'000);
    // 262'144 bytes is the largest message and divides into exactly 16 fragments of 16'384, also
    // the largest count a receiver accepts. Changing one of these limits means changing the
    // others.
    ASSERT_EQ(big->size(), 16u);
    for (const auto& f : *big) {
        EXPECT_EQ(f.bytes.size(), 16'384u);
        EXPECT_EQ(f.count, 16);
        EXPECT_EQ(f.lane, 1);
        EXPECT_EQ(f.message_id, 2u);
        EXPECT_EQ(f.session_id, "sess-1");
    }
    // Splitting takes the message out of the queue and gives its bytes back to the byte limit.
    EXPECT_EQ(q.queued_bytes, 0u);

    auto too_big = enqueue_peer_message(q, s, 3'000, 0, std::string(262'145, 'x'));
    EXPECT_EQ(kind_of(too_big), K::MessageTooLarge);
    EXPECT_EQ(too_big.error().actual, 262'145u);
    EXPECT_EQ(too_big.error().maximum, 262'144u);

    // An empty queue is not an error: the result is ok and holds no fragments.
    auto nothing = split_into_transport_fragments(q, s, 3'000);
    ASSERT_TRUE(nothing.ok());
    EXPECT_TRUE(nothing->empty());

    // The session expires at 61'000, and that exact time is already too late for sending.
    EXPECT_EQ(kind_of(enqueue_peer_message(q, s, 61'000, 0, "late")), K::Expired);
}

TEST(OutboundQueue, LaneCapacitiesAndByteLimit) {
    const auto s = session();
    // The one-byte messages keep the byte limit out of play, so the count per lane is what fills
    // up: 32 on lane 0 and 16 on lane 1.
    for (std::uint8_t lane : {0, 1}) {
        auto q = new_outbound_queue(s);
        const std::size_t cap = lane == 0 ? 32 : 16;
        for (std::size_t i = 0; i < cap; ++i) ASSERT_TRUE(enqueue_peer_message(q, s, 3'000, lane, "m").ok());
        auto full = enqueue_peer_message(q, s, 3'000, lane, "m");
        EXPECT_EQ(kind_of(full), K::QueueFull);
        // The error names the full lane, and the check after it shows that the refused message was
        // not stored.
        EXPECT_EQ(full.error().lane, lane);
        EXPECT_EQ(q.lanes[lane].size(), cap);
    }
    auto q = new_outbound_queue(s);
    ASSERT_TRUE(enqueue_peer_message(q, s, 3'000, 0, std::string(262'144, 'a')).ok());
    ASSERT_TRUE(enqueue_peer_message(q, s, 3'000, 0, std::string(262'144, 'b')).ok());
    // The two messages reach 524'288 bytes exactly, which is allowed. The limit is shared by both
    // lanes, so a single byte more is refused on lane 1 although that lane is empty.
    EXPECT_EQ(kind_of(enqueue_peer_message(q, s, 3'000, 1, "c")), K::QueueByteLimit);
    EXPECT_EQ(q.queued_bytes, 524'288u);
}

TEST(OutboundQueue, WaitingLaneOneGoesOutNinth) {
    const auto s = session();
    auto q = new_outbound_queue(s);
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(enqueue_peer_message(q, s, 3'000, 0, "zero").ok());
    ASSERT_TRUE(enqueue_peer_message(q, s, 3'000, 1, "one").ok());
    // Each split call sends one message. Lane 0 goes first, but after eight of its messages a
    // waiting lane 1 message gets its turn, so steady traffic on lane 0 cannot hold it back for
    // good.
    for (int n = 1; n <= 9; ++n) {
        auto f = split_into_transport_fragments(q, s, 3'000);
        ASSERT_TRUE(f.ok());
        EXPECT_EQ(f->front().lane, n == 9 ? 1 : 0) << "message " << n;
    }
}

TEST(OutboundQueue, ChecksTheLiveSession) {
    auto s = session();
    auto q = new_outbound_queue(s);
    // The session is passed to each call and judged as it is at that moment, so a revocation after
    // the queue was made takes effect at once.
    s.revoked_through = 5;
    EXPECT_EQ(kind_of(enqueue_peer_message(q, s, 3'000, 0, "x")), K::GrantRevoked);
    s.revoked_through.reset();
    s.device_revoked = true;
    EXPECT_EQ(kind_of(enqueue_peer_message(q, s, 3'000, 0, "x")), K::DeviceRevoked);
    s.device_revoked = false;
    // The queue also holds the identity of the session it was made for. Each copy below differs
    // from it in one field, and a different session id is reported as Replay.
    auto other = s;
    other.session_id = "sess-2";
    EXPECT_EQ(kind_of(enqueue_peer_message(q, other, 3'000, 0, "x")), K::Replay);
    other = s;
    other.workspace_id = "ws-9";
    EXPECT_EQ(kind_of(enqueue_peer_message(q, other, 3'000, 0, "x")), K::WorkspaceMismatch);
    other = s;
    other.connection_epoch = 9;
    EXPECT_EQ(kind_of(enqueue_peer_message(q, other, 3'000, 0, "x")), K::ConnectionEpochMismatch);
}

// Makes the fragments of one message with a queue of its own. Since ids start at 1, the message
// gets id `id_skip` + 1, so a skip of 5 gives id 6. That lets a test choose ids without sending
// the messages in between.
std::vector<TransportFragment> fragments_of(const AdmittedSession& s, std::size_t size, std::uint64_t id_skip = 0) {
    auto q = new_outbound_queue(s);
    q.next_message_id += id_skip;
    std::string bytes(size, '\0');
    // Neighbouring bytes differ, so a shifted or shortened copy does not compare equal as it might
    // with a single repeated character.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 31 + 7);
    EXPECT_TRUE(enqueue_peer_message(q, s, 3'000, 0, bytes).ok());
    return split_into_transport_fragments(q, s, 3'000).value();
}

TEST(InboundAssembler, OutOfOrderDuplicatesAndCompletion) {
    const auto s = session();
    auto a = new_inbound_assembler(s);
    auto frags = fragments_of(s, 40'000);
    // 40'000 bytes give 16'384 + 16'384 + 7'232, so the last fragment is a short one. It is fed in
    // first.
    ASSERT_EQ(frags.size(), 3u);
    auto r = assemble_fragments(a, s, frags[2], 3'000);
    ASSERT_TRUE(std::holds_alternative<AssemblyPending>(r.value()));
    // Repeating an identical fragment is reported as a duplicate and not as an error, and the
    // assembly goes on.
    r = assemble_fragments(a, s, frags[2], 3'000);
    ASSERT_TRUE(std::holds_alternative<AssemblyDuplicate>(r.value()));
    r = assemble_fragments(a, s, frags[0], 3'000);
    ASSERT_TRUE(std::holds_alternative<AssemblyPending>(r.value()));
    r = assemble_fragments(a, s, frags[1], 3'000);
    ASSERT_TRUE(r.ok());
    // `done` refers into `r`, so `r` must not be assigned again while `done` is in use.
    const auto& done = std::get<AssembledMessage>(r.value());
    EXPECT_EQ(done.bytes.size(), 40'000u);
    EXPECT_EQ(done.bytes, frags[0].bytes + frags[1].bytes + frags[2].bytes);
    EXPECT_EQ(a.buffered_bytes, 0u);
    EXPECT_TRUE(a.assemblies.empty());
    // A completed message's id is remembered, so a late copy of one of its fragments cannot start
    // the message again.
    EXPECT_EQ(kind_of(assemble_fragments(a, s, frags[0], 3'000)), K::Replay);

    // A new id, 6, because id 1 is used up by the message above. An empty message is complete with
    // its single fragment.
    auto empty = fragments_of(s, 0, 5);
    auto e = assemble_fragments(a, s, empty[0], 3'000);
    ASSERT_TRUE(std::holds_alternative<AssembledMessage>(e.value()));
    EXPECT_TRUE(std::get<AssembledMessage>(e.value()).bytes.empty());
}

TEST(InboundAssembler, RefusesBadFragments) {
    const auto s = session();
    struct Case {
        const char* name;
        void (*edit)(TransportFragment&);
        ContractViolationKind kind;
    };
    // The base is a ten-byte message, that is index 0 of 1. Setting the index to the count gives 1
    // of 1, one past the end. As in the queue, a foreign session id is reported as Replay.
    const Case cases[] = {
        {"count 17", [](TransportFragment& f) { f.count = 17; }, K::InvalidFragment},
        {"count 0", [](TransportFragment& f) { f.count = 0; }, K::InvalidFragment},
        {"index = count", [](TransportFragment& f) { f.index = f.count; }, K::InvalidFragment},
        {"id 0", [](TransportFragment& f) { f.message_id = 0; }, K::InvalidFragment},
        {"16385 bytes", [](TransportFragment& f) { f.bytes.assign(16'385, 'x'); }, K::FragmentTooLarge},
        {"version", [](TransportFragment& f) { f.protocol_version = 2; }, K::UnsupportedProtocol},
        {"session", [](TransportFragment& f) { f.session_id = "sess-2"; }, K::Replay},
        {"workspace", [](TransportFragment& f) { f.workspace_id = "ws-2"; }, K::WorkspaceMismatch},
        {"epoch", [](TransportFragment& f) { f.connection_epoch = 1; }, K::ConnectionEpochMismatch},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto a = new_inbound_assembler(s);
        auto f = fragments_of(s, 10)[0];
        c.edit(f);
        EXPECT_EQ(kind_of(assemble_fragments(a, s, f, 3'000)), c.kind);
        // The refusal must come before anything is stored, so no half-made assembly remains.
        EXPECT_TRUE(a.assemblies.empty());
    }
}

TEST(InboundAssembler, ConflictsDiscardTheAssembly) {
    const auto s = session();
    auto a = new_inbound_assembler(s);
    auto frags = fragments_of(s, 20'000);
    ASSERT_TRUE(assemble_fragments(a, s, frags[0], 3'000).ok());
    auto changed = frags[0];
    // Same message and index but one bit changed. The assembler cannot tell which copy is right,
    // so it drops the whole assembly and its bytes.
    changed.bytes[0] ^= 1;
    EXPECT_EQ(kind_of(assemble_fragments(a, s, changed, 3'000)), K::ConflictingFragment);
    EXPECT_TRUE(a.assemblies.empty());
    EXPECT_EQ(a.buffered_bytes, 0u);

    // The first fragment is accepted again after the conflict, so a discarded message does not
    // count as completed and can be sent anew.
    ASSERT_TRUE(assemble_fragments(a, s, frags[0], 3'000).ok());
    auto other_lane = frags[1];
    // The assembly began on lane 0, and all fragments of a message have to agree on the lane.
    other_lane.lane = 1;
    EXPECT_EQ(kind_of(assemble_fragments(a, s, other_lane, 3'000)), K::ConflictingFragment);
    EXPECT_EQ(a.buffered_bytes, 0u);
}

TEST(InboundAssembler, CapacityAndStaleAssemblies) {
    const auto s = session();
    auto a = new_inbound_assembler(s);
    // Starts eight messages with ids 1 to 8, created at 3'000 to 3'007. Each has two fragments and
    // gets only its first, so all of them stay open and fill the limit of eight.
    for (std::uint64_t i = 0; i < 8; ++i) {
        auto f = fragments_of(s, 20'000, i)[0];
        ASSERT_TRUE(assemble_fragments(a, s, f, 3'000 + i).ok());
    }
    auto ninth = fragments_of(s, 20'000, 8)[0];
    EXPECT_EQ(kind_of(assemble_fragments(a, s, ninth, 4'000)), K::ReassemblyCapacity);
    // The deadline is that of the oldest assembly: 3'000 + 30'000 ms.
    EXPECT_EQ(earliest_assembly_deadline(a), 33'000u);
    // 30 s after the first ones were created they are gone and room is made.
    EXPECT_TRUE(assemble_fragments(a, s, ninth, 33'000).ok());
    // At 33'000 only the assembly created at 3'000 is due, as the next one lasts until 33'001. One
    // leaves and the ninth takes its place, so the count is eight again.
    EXPECT_EQ(a.assemblies.size(), 8u);

    auto b = new_inbound_assembler(s);
    for (std::uint64_t i = 0; i < 2; ++i)
        for (const auto& f : fragments_of(s, 262'144, i)) {
            // Holds back the last of the sixteen fragments, so both messages stay open and keep
            // their bytes.
            if (f.index < 15) {
                ASSERT_TRUE(assemble_fragments(b, s, f, 3'000).ok());
            }
        }
    // This makes 491'520 bytes. Two more full fragments bring the total to 524'288, which is still
    // accepted, and a third would pass that limit. Three open messages are well under eight, so
    // bytes and not the count decide here.
    EXPECT_EQ(b.buffered_bytes, 2u * 15 * 16'384);
    auto third = fragments_of(s, 262'144, 2);
    ASSERT_TRUE(assemble_fragments(b, s, third[0], 3'000).ok());
    ASSERT_TRUE(assemble_fragments(b, s, third[1], 3'000).ok());
    EXPECT_EQ(kind_of(assemble_fragments(b, s, third[2], 3'000)), K::ReassemblyCapacity);
    EXPECT_EQ(b.assemblies.size(), 2u) << "the refused message's assembly is discarded";
    // The two fragments already held for the third message are released too, while the other two
    // messages are left alone.
    EXPECT_EQ(b.buffered_bytes, 2u * 15 * 16'384);
}

TEST(InboundAssembler, CompletedWindowRefusesOldIds) {
    const auto s = session();
    auto a = new_inbound_assembler(s);
    auto early = fragments_of(s, 10, 9)[0];  // id 10, left pending below
    // Claims a second fragment that never comes, which keeps the one-fragment message pending.
    early.count = 2;
    ASSERT_TRUE(assemble_fragments(a, s, early, 3'000).ok());
    auto f = fragments_of(s, 10, 299)[0];  // id 300
    ASSERT_TRUE(std::holds_alternative<AssembledMessage>(assemble_fragments(a, s, f, 3'000).value()));
    EXPECT_TRUE(a.assemblies.empty()) << "a pending assembly below the window is discarded";
    EXPECT_EQ(a.buffered_bytes, 0u);
    // With 300 as the highest completed id, the window covers the 256 ids from 45 to 300. Id 44
    // lies below it and is refused though it was never seen; id 45 is the oldest one still
    // accepted.
    EXPECT_EQ(kind_of(assemble_fragments(a, s, fragments_of(s, 1, 43)[0], 3'000)), K::Replay);  // id 44
    EXPECT_TRUE(assemble_fragments(a, s, fragments_of(s, 1, 44)[0], 3'000).ok());              // id 45
}

TEST(TransportFrame, RoundTripAndLimits) {
    const auto s = session();
    auto frags = fragments_of(s, 262'144);
    for (const auto& f : frags) {
        auto bytes = encode_transport_frame(f);
        ASSERT_TRUE(bytes.ok());
        auto back = decode_transport_frame(*bytes);
        ASSERT_TRUE(back.ok());
        EXPECT_EQ(back.value(), f);
    }
    // The frame has 25 fixed bytes. With two identifiers of 64 characters and a full fragment that
    // makes 25 + 128 + 16'384 = 16'537, the largest valid frame.
    auto largest = frags[0];
    largest.session_id = std::string(64, 's');
    largest.workspace_id = std::string(64, 'w');
    EXPECT_EQ(encode_transport_frame(largest)->size(), 16'537u);

    auto empty = fragments_of(s, 0)[0];
    auto bytes = encode_transport_frame(empty).value();
    // 25 fixed bytes, 6 for "sess-1" and 4 for "ws-1"; an empty fragment adds nothing.
    EXPECT_EQ(bytes.size(), 25u + 6 + 4);

    auto over = empty;
    over.bytes.assign(16'385, 'x');
    // Encoding applies the fragment size limit too but reports it as InvalidFrame, where the
    // assembler gives FragmentTooLarge.
    EXPECT_EQ(encode_transport_frame(over).error().kind, TransportError::Kind::InvalidFrame);

    struct Case {
        const char* name;
        std::string frame;
        TransportError::Kind kind;
        const char* label;
    };
    std::string lane2 = bytes;
    // The offsets follow the layout: 2 bytes of version, a length byte and the 6 of the session, a
    // length byte and the 4 of the workspace, then 16 bytes before the lane. The sum is 30. A
    // change to the fixture's identifiers moves all the later offsets.
    lane2[2 + 1 + 6 + 1 + 4 + 16] = 2;
    std::string short_tail = bytes.substr(0, bytes.size() - 1);
    std::string bad_session = bytes;
    bad_session[3] = ' ';
    std::string bad_utf8 = bytes;
    // Overwrites the first character of the workspace. A byte that is not UTF-8 makes the frame
    // itself invalid, while the slash used below is readable text that breaks the identifier rule
    // and is reported with its label.
    bad_utf8[2 + 1 + 6 + 1] = '\xff';
    std::string bad_workspace = bytes;
    bad_workspace[2 + 1 + 6 + 1] = '/';
    // The frame without its last byte leaves 20 bytes after the identifiers where 21 are needed.
    // The short session claims nine bytes and holds two. Its literal is in two pieces because "ab"
    // would otherwise be read as part of the hex escape, and its length is given because it starts
    // with a zero byte.
    const Case cases[] = {
        {"two bytes", std::string(2, '\0'), TransportError::Kind::InvalidFrame, ""},
        {"too long", std::string(16'545, '\0'), TransportError::Kind::InvalidFrame, ""},
        {"lane 2", lane2, TransportError::Kind::InvalidFrame, ""},
        {"20 bytes after identifiers", short_tail, TransportError::Kind::InvalidFrame, ""},
        {"session short", std::string("\0\1\x09" "ab", 5), TransportError::Kind::InvalidFrame, ""},
        {"session char", bad_session, TransportError::Kind::Contract, "session"},
        {"workspace utf8", bad_utf8, TransportError::Kind::InvalidFrame, ""},
        {"workspace char", bad_workspace, TransportError::Kind::Contract, "workspace"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = decode_transport_frame(c.frame);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().kind, c.kind);
        EXPECT_EQ(r.error().contract.label, c.label);
    }
}

TEST(ConnectionFailureTexts, DebugFormsCarryWhatEachKindHolds) {
    ContractViolation too_large = contract_error(K::MessageTooLarge);
    too_large.actual = 70000;
    too_large.maximum = 65536;
    ContractViolation fragment = contract_error(K::FragmentTooLarge);
    fragment.actual = 9;
    fragment.maximum = 8;
    ContractViolation version = contract_error(K::UnsupportedProtocol);
    version.version = 2;
    // The lane is left at its default, which prints as Control; lane 1 prints as BulkState.
    ContractViolation control = contract_error(K::QueueFull);
    ContractViolation bulk = contract_error(K::QueueFull);
    bulk.lane = 1;
    // Kinds that hold numbers or a label print them, and the others print just their name. The
    // detail given with InvalidDescription must not show up in the debug form.
    const struct {
        ConnectionFailure error;
        const char* debug;
    } cases[] = {
        {ConnectionFailure::refused(409), "Refused(409)"},
        {ConnectionFailure::of(ConnectionFailure::Kind::Capacity), "Capacity"},
        {ConnectionFailure::of(TransportError::of(invalid_identifier("principal"))),
         "Native(Contract(InvalidIdentifier(\"principal\")))"},
        {ConnectionFailure::of(TransportError::of(invalid_identifier("host incarnation"))),
         "Native(Contract(InvalidIdentifier(\"host incarnation\")))"},
        {ConnectionFailure::of(TransportError::of(version)), "Native(Contract(UnsupportedProtocol(2)))"},
        {ConnectionFailure::of(TransportError::of(too_large)),
         "Native(Contract(MessageTooLarge { actual: 70000, maximum: 65536 }))"},
        {ConnectionFailure::of(TransportError::of(fragment)),
         "Native(Contract(FragmentTooLarge { actual: 9, maximum: 8 }))"},
        {ConnectionFailure::of(TransportError::of(control)), "Native(Contract(QueueFull(Control)))"},
        {ConnectionFailure::of(TransportError::of(bulk)), "Native(Contract(QueueFull(BulkState)))"},
        {ConnectionFailure::of(TransportError::of(contract_error(K::Expired))), "Native(Contract(Expired))"},
        {ConnectionFailure::of(TransportError::of(TransportError::Kind::InvalidDescription, "the trace's detail")),
         "Native(InvalidDescription)"},
    };
    for (const auto& c : cases) EXPECT_EQ(network_error_name(c.error), c.debug);
    // The user's text never carries the debug form.
    EXPECT_EQ(describe_connection_failure(cases[5].error), "Connection interrupted. Retrying…");
}

TEST(ConnectionFailureTexts, SentencesByKind) {
    EXPECT_EQ(describe_connection_failure(ConnectionFailure::of(TransportError::of(contract_error(K::NotYetValid)))),
              "The device clock is behind the session clock; connection cannot be verified.");
    EXPECT_EQ(describe_connection_failure(ConnectionFailure::of(TransportError::of(contract_error(K::Expired)))),
              "The connection authorization expired during negotiation. Retrying…");
    // Most contract violations tell the user nothing useful and share the general sentence; the
    // clock and expiry ones above have their own.
    EXPECT_EQ(describe_connection_failure(ConnectionFailure::of(TransportError::of(contract_error(K::Replay)))),
              "Connection interrupted. Retrying…");
    EXPECT_EQ(describe_connection_failure(
                  ConnectionFailure::of(TransportError::of(TransportError::Kind::RelayNotConfigured))),
              "A relay connection is required but has not been configured.");
    // Status 401 and the Unauthorized kind are compared with each other, so their sentences must
    // stay the same whatever the wording.
    EXPECT_EQ(describe_connection_failure(ConnectionFailure::refused(401)),
              describe_connection_failure(ConnectionFailure::of(ConnectionFailure::Kind::Unauthorized)));
    EXPECT_EQ(describe_connection_failure(ConnectionFailure::refused(409)),
              "The remote session conflicts with current host state. Waiting for the host to reconnect.");
    // A status without a sentence of its own falls back to the general one.
    EXPECT_EQ(describe_connection_failure(ConnectionFailure::refused(500)), "Connection interrupted. Retrying…");
    EXPECT_EQ(describe_connection_failure(ConnectionFailure::of(ConnectionFailure::Kind::PeerConnectionFailed)),
              "The host answered, but WebRTC could not establish a data connection. Retrying…");
}

// The seventeen kinds in their declaration order, each with its debug form
// and the sentence the user sees.
TEST(ConnectionFailureTexts, EveryKindInOrderWithItsSentence) {
    using CK = ConnectionFailure::Kind;
    const char* const retrying = "Connection interrupted. Retrying…";
    const struct {
        const char* debug;
        const char* text;
    } kinds[] = {
        {"Unavailable", retrying},
        {"GatewayUnavailable", "The signaling connection could not be opened. Retrying…"},
        {"SendFailed", "The signaling connection closed before sending the request. Retrying…"},
        {"ReplyTimeout", "The signaling service did not answer in time. Retrying…"},
        {"SocketClosed", "The signaling service closed the connection. Retrying…"},
        {"InvalidResponse", "The remote connection could not be verified. Retrying…"},
        {"Unauthorized", "The remote connection could not authenticate the current account or device session."},
        {"MissingScope",
         "This login lacks the remote-workspace permission (workspace.session.create). Authorize the updated app to "
         "add that permission."},
        {"ServerTimingUnavailable", "Refreshing connection authorization from the server…"},
        {"SessionGone", "The connection request expired or was closed by the other device. Retrying…"},
        {"WorkspaceGone", "This workspace is no longer available in the remote directory."},
        {"Capacity", "Previous remote sessions are still occupying connection slots. Retrying…"},
        {"HostAnswerTimeout", "The host did not answer the connection request. Retrying…"},
        {"GatheringFailed", "Could not gather WebRTC network addresses. Retrying…"},
        {"PeerConnectionFailed", "The host answered, but WebRTC could not establish a data connection. Retrying…"},
        {"Refused(0)", retrying},
        {"Native(Closed)", retrying},
    };
    // Native must be the last kind and each kind needs a row. This has to hold before the loop,
    // which turns row numbers into kinds and would otherwise pair them wrongly.
    ASSERT_EQ(static_cast<std::size_t>(CK::Native) + 1, std::size(kinds));
    for (std::size_t i = 0; i < std::size(kinds); ++i) {
        const auto kind = static_cast<CK>(i);
        // Native and Refused carry a payload, so they are made by their own factories: a Closed
        // transport error and status 0. The remaining kinds need nothing more than the kind
        // itself.
        const ConnectionFailure failure = kind == CK::Native
                                              ? ConnectionFailure::of(TransportError::of(TransportError::Kind::Closed))
                                          : kind == CK::Refused ? ConnectionFailure::refused(0)
                                                                : ConnectionFailure::of(kind);
        EXPECT_EQ(network_error_name(failure), kinds[i].debug) << i;
        EXPECT_EQ(describe_connection_failure(failure), kinds[i].text) << kinds[i].debug;
    }
    // The statuses with a sentence of their own, and 400 as one that gets the general text. The
    // message depends on the status here, while the loop above saw Refused with 0 alone.
    const struct {
        std::uint16_t status;
        const char* text;
    } refusals[] = {
        {401, "The remote connection could not authenticate the current account or device session."},
        {403, "The server refused remote workspace access. Host permissions have not been received."},
        {404, "The signaling endpoint could not be found."},
        {409, "The remote session conflicts with current host state. Waiting for the host to reconnect."},
        {429, "The signaling service is limiting requests. Retrying…"},
        {400, retrying},
    };
    for (const auto& r : refusals) EXPECT_EQ(describe_connection_failure(ConnectionFailure::refused(r.status)), r.text);
    EXPECT_EQ(
        describe_connection_failure(ConnectionFailure::of(TransportError::of(contract_error(K::InvalidLifetime)))),
        retrying);
}

}  // namespace
}  // namespace vantoril::workspace_net
