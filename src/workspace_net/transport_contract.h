#pragma once
// The pure rules of the remote transport: the validated session grant, the
// host's admission of it, renewal, the two-lane outbound queue, splitting a
// message into fragments and reassembling them, each with its limits. Nothing
// here locks, blocks or does input or output; every call takes "now" (ms on
// the transport clock) from its caller.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "workspace_net/session_exchange_records.h"

namespace vantoril::workspace_net {

inline constexpr std::size_t kMaxPeerMessageBytes = 262'144;
inline constexpr std::size_t kMaxFragmentBytes = 16'384;
inline constexpr std::size_t kMaxQueuedBytes = 524'288;
inline constexpr std::size_t kMaxBufferedBytes = 524'288;
inline constexpr std::uint16_t kMaxFragmentCount = 16;
inline constexpr std::size_t kLaneCapacity[2] = {32, 16};
inline constexpr std::size_t kMaxAssemblies = 8;
inline constexpr std::uint64_t kAssemblyLifetimeMs = 30'000;
inline constexpr std::size_t kMaxReplayNonces = 4096;
inline constexpr std::uint64_t kMaxGrantLifetimeMs = 60'000;
inline constexpr std::uint16_t kTransportProtocolVersion = 1;

// The tag order is fixed: TransportError embeds these as its first 29 tags.
enum class ContractViolationKind : std::uint8_t {
    InvalidIdentifier,
    UnsupportedProtocol,
    NoCommonProtocol,
    InvalidLifetime,
    NotYetValid,
    Expired,
    PrincipalMismatch,
    SourceDeviceMismatch,
    DestinationDeviceMismatch,
    WorkspaceMismatch,
    HostIncarnationMismatch,
    PeerFingerprintMismatch,
    OperationNotAllowed,
    GrantRevoked,
    DeviceRevoked,
    Replay,
    ReplayCapacity,
    RevocationCapacity,
    ConnectionEpochMismatch,
    DataChannelUnavailable,
    SfuSctpUnavailable,
    SfuApplicationEncryptionRequired,
    MessageTooLarge,
    FragmentTooLarge,
    InvalidFragment,
    ConflictingFragment,
    QueueFull,
    QueueByteLimit,
    ReassemblyCapacity,
};

struct ContractViolation {
    ContractViolationKind kind = ContractViolationKind::InvalidIdentifier;
    std::string label;           // InvalidIdentifier: "session", "principal", "device", ...
    std::uint16_t version = 0;   // UnsupportedProtocol
    std::uint64_t actual = 0;    // MessageTooLarge, FragmentTooLarge
    std::uint64_t maximum = 0;
    std::uint8_t lane = 0;       // QueueFull
    bool operator==(const ContractViolation&) const = default;
};
ContractViolation contract_error(ContractViolationKind kind);
ContractViolation invalid_identifier(std::string label);
// The variant name, for diagnostics and tests ("Expired", "QueueFull", ...).
std::string_view contract_error_name(ContractViolationKind kind);
// The name with what the error carries: InvalidIdentifier("principal"),
// UnsupportedProtocol(2), MessageTooLarge { actual: 9, maximum: 8 }, QueueFull(Control).
std::string contract_error_debug(const ContractViolation& error);

// A value or a typed error of this layer.
template <class T>
using Contract = Result<T, ContractViolation>;
struct Done {
    bool operator==(const Done&) const = default;
};

bool is_identifier_text(std::string_view text, std::size_t max_length);
Contract<std::string> check_workspace_identifier(std::string_view text);

// Operation bits: bit n allows operation n (0-3).
struct SessionGrant {
    std::string session_id, principal, source_device, destination_device, workspace_id, host_incarnation, nonce,
        peer_fingerprint;
    std::uint64_t grant_revision = 0;
    std::uint64_t connection_epoch = 0;
    std::uint64_t issued_at_ms = 0;
    std::uint64_t expires_at_ms = 0;
    std::uint16_t protocol_version = 0;
    std::uint8_t operations = 0;
    bool operator==(const SessionGrant&) const = default;
};
// From the exchange's wire grant; the operations mask is 3.
Contract<SessionGrant> build_session_grant(const SessionGrantWire& wire);
inline SessionGrant clone_session_grant(const SessionGrant& grant) { return grant; }

// What the host itself requires of a grant for one incoming peer. Filled from
// the host's own knowledge and the fingerprint the peer connection observed,
// never from the grant being admitted.
struct AdmissionExpectation {
    std::string principal, source_device, destination_device, workspace_id, host_incarnation, peer_fingerprint;
    std::uint64_t connection_epoch = 0;
    std::uint8_t operation = 0;
};

// The admitted session with its live revocation marks.
struct AdmittedSession {
    std::string principal, session_id, source_device, destination_device, workspace_id, host_incarnation;
    std::uint64_t grant_revision = 0;
    std::uint64_t connection_epoch = 0;
    std::uint64_t expires_at_ms = 0;
    std::uint16_t protocol_version = 0;
    std::uint8_t operations = 0;
    std::optional<std::uint64_t> revoked_through;
    bool device_revoked = false;
    bool operator==(const AdmittedSession&) const = default;
};

struct AdmissionState {
    struct WorkspaceRevocation {
        std::uint64_t revision = 0;
        std::uint64_t expires_at_ms = 0;
    };
    std::map<std::string, std::uint64_t> replay;  // nonce -> grant expiry
    std::map<std::string, WorkspaceRevocation> workspace_revocations;
    std::map<std::string, std::uint64_t> device_revocations;  // device -> expiry
};

Contract<AdmittedSession> admit_session_grant(AdmissionState& state, const SessionGrant& grant,
                                              const AdmissionExpectation& expectation, std::uint64_t now);
Contract<Done> renew_admitted_session(AdmittedSession& session, const SessionGrant& grant, std::uint64_t now);

// Expiry and revocation marks only (the first three live-session checks).
std::optional<ContractViolation> check_session_alive(const AdmittedSession& session, std::uint64_t now);

struct QueuedMessage {
    std::string bytes;
    std::uint64_t message_id = 0;
    std::uint8_t lane = 0;
};

struct OutboundQueue {
    std::string session_id, workspace_id;
    std::uint64_t connection_epoch = 0;
    std::uint16_t protocol_version = 0;
    std::deque<QueuedMessage> lanes[2];
    std::uint64_t next_message_id = 1;
    std::size_t queued_bytes = 0;
    std::uint32_t lane0_run = 0;
};
OutboundQueue new_outbound_queue(const AdmittedSession& session);

struct TransportFragment {
    std::string session_id, workspace_id;
    std::string bytes;
    std::uint64_t connection_epoch = 0;
    std::uint64_t message_id = 0;
    std::uint16_t protocol_version = 0;
    std::uint16_t index = 0;
    std::uint16_t count = 0;
    std::uint8_t lane = 0;
    bool operator==(const TransportFragment&) const = default;
};

Contract<std::uint64_t> enqueue_peer_message(OutboundQueue& queue, const AdmittedSession& session, std::uint64_t now,
                                             std::uint8_t lane, std::string bytes);
// Empty when nothing waits; otherwise the next message's fragments in index order.
Contract<std::vector<TransportFragment>> split_into_transport_fragments(OutboundQueue& queue,
                                                                       const AdmittedSession& session,
                                                                       std::uint64_t now);

struct AssembledMessage {
    std::string bytes;
    std::uint64_t message_id = 0;
    std::uint8_t lane = 0;
    bool operator==(const AssembledMessage&) const = default;
};

struct InboundAssembler {
    struct Assembly {
        std::string workspace_id;
        std::uint8_t lane = 0;
        std::vector<std::optional<std::string>> slots;
        std::size_t bytes = 0;
        std::uint64_t created_at_ms = 0;
    };
    std::string session_id, workspace_id;
    std::uint64_t connection_epoch = 0;
    std::uint16_t protocol_version = 0;
    std::optional<std::uint64_t> highest_completed;
    std::set<std::uint64_t> completed;
    std::map<std::uint64_t, Assembly> assemblies;  // by message id; session and epoch are the assembler's
    std::size_t buffered_bytes = 0;
};
InboundAssembler new_inbound_assembler(const AdmittedSession& session);
// The moment the oldest open assembly will be discarded, if one is open.
std::optional<std::uint64_t> earliest_assembly_deadline(const InboundAssembler& assembler);

struct AssemblyPending {};
struct AssemblyDuplicate {};
using AssemblyStep = std::variant<AssemblyPending, AssemblyDuplicate, AssembledMessage>;
Contract<AssemblyStep> assemble_fragments(InboundAssembler& assembler, const AdmittedSession& session,
                                          const TransportFragment& fragment, std::uint64_t now);

std::string encode_hex_lower(std::string_view bytes);

}  // namespace vantoril::workspace_net
