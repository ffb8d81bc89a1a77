#pragma once
// The lines exchanged with an application sidecar: one compact `SidecarRequest`
// per line on its standard input, one `SidecarResponse` per line on its
// standard output, matched by `requestId`.
//
// A pairing's connection token travels only inside the encoded request line;
// no text made here (errors, summaries) ever carries a request's content.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "applications/connection_words.h"
#include "base/result.h"
#include "json/record.h"
#include "json/value.h"

namespace vantoril::applications {

inline constexpr std::size_t kSidecarRequestLineBytes = 65536;  // with its line feed

enum class ConnectMode : std::uint8_t { Discover, Pair, Reconnect };
const json::EnumDesc& json_enum(ConnectMode*);

// Pairing data from the host application; `connection_token` is a credential.
struct Pairing {
    std::string endpoint;
    std::string connection_token;
    std::optional<std::string> expires_at;
    bool operator==(const Pairing&) const = default;
};
const json::RecordDesc& json_record(Pairing*);
// The pairing's object as it stands inside a request line: compact, keys in
// declared order, an absent expiry left out.
std::string write_pairing_json(const Pairing& pairing);

// Who calls, as the sidecar is told; the identity's key is `mode`.
struct AgentIdentity {
    std::string mode;
    std::string agent_id;
    std::string display_name;
    bool visibly_agent = true;
    bool operator==(const AgentIdentity&) const = default;
};
const json::RecordDesc& json_record(AgentIdentity*);
// mode "local_ephemeral_agent", agentId "quarryden-agent-<id>", visiblyAgent true.
AgentIdentity build_agent_identity(std::uint64_t agent_id, std::string display_name);
// The identity's object as it stands inside a request line.
std::string write_agent_identity_json(const AgentIdentity& identity);

namespace sidecar_command {
struct Connect {
    std::string runner_key;
    ConnectMode mode = ConnectMode::Discover;
    std::optional<std::string> discovery_path;
    std::optional<std::string> credential_path;
    std::optional<Pairing> pairing;
    bool operator==(const Connect&) const = default;
};
struct OpenSession {
    std::string session_id;
    std::uint64_t generation = 0;
    std::string stream_id;
    AgentIdentity identity;
    std::vector<std::string> requested_capabilities;
    std::string client_name;
    std::string client_version;
    bool operator==(const OpenSession&) const = default;
};
struct ListActions {
    std::string session_id;
    std::uint64_t generation = 0;
    bool operator==(const ListActions&) const = default;
};
struct Observe {
    std::string session_id;
    std::uint64_t generation = 0;
    std::uint64_t after_revision = 0;
    std::uint64_t limit = 0;
    bool operator==(const Observe&) const = default;
};
struct Invoke {
    std::string session_id;
    std::uint64_t generation = 0;
    std::string action_name;
    std::uint64_t definition_revision = 0;
    json::Value arguments;
    std::string action_request_id;
    std::optional<std::uint64_t> expected_revision;
    std::optional<std::string> idempotency_key;
    bool operator==(const Invoke&) const = default;
};
struct CloseSession {
    std::string session_id;
    std::uint64_t generation = 0;
    std::string reason;
    bool operator==(const CloseSession&) const = default;
};
struct Disconnect {
    bool operator==(const Disconnect&) const = default;
};
const json::RecordDesc& json_record(Connect*);
const json::RecordDesc& json_record(OpenSession*);
const json::RecordDesc& json_record(ListActions*);
const json::RecordDesc& json_record(Observe*);
const json::RecordDesc& json_record(Invoke*);
const json::RecordDesc& json_record(CloseSession*);
const json::RecordDesc& json_record(Disconnect*);
}  // namespace sidecar_command

// The command of a request, tagged by "command".
struct SidecarCommand {
    std::variant<sidecar_command::Connect, sidecar_command::OpenSession, sidecar_command::ListActions,
                 sidecar_command::Observe, sidecar_command::Invoke, sidecar_command::CloseSession,
                 sidecar_command::Disconnect>
        value;
    // list_actions and observe only read; the others may change the application.
    bool mutating() const;
    std::string_view name() const;
    bool operator==(const SidecarCommand&) const = default;
};
const json::EnumDesc& json_enum(SidecarCommand*);

struct SidecarRequest {
    std::uint32_t version = 1;
    std::string request_id;
    SidecarCommand command;
};
const json::RecordDesc& json_record(SidecarRequest*);

// Refuses a request ID that is not a bounded token.
Result<SidecarRequest> new_sidecar_request(std::string request_id, SidecarCommand command);
// The compact line with its line feed; refused beyond 65,536 bytes.
Result<std::string> encode_sidecar_request(const SidecarRequest& request);

struct SidecarErrorBody {
    std::string code;
    std::string message;
    bool retryable = false;
    bool operator==(const SidecarErrorBody&) const = default;
};
const json::RecordDesc& json_record(SidecarErrorBody*);

// Unknown and repeated keys refused; `result` and `error` null mean none.
struct SidecarResponse {
    std::uint32_t version = 1;
    std::string request_id;
    bool ok = false;
    OutcomeClass outcome = OutcomeClass::Uncertain;
    std::optional<json::Value> result;
    std::optional<SidecarErrorBody> error;
    bool operator==(const SidecarResponse&) const = default;
};
const json::RecordDesc& json_record(SidecarResponse*);

// An outcome by its wire name ("refused_no_effect" … "uncertain"); any other
// name is an unknown-variant error.
Result<OutcomeClass> read_outcome_class(json::Value value);
// The wire name as a JSON string.
json::Value outcome_class_name(OutcomeClass outcome);

// One response line (without its line feed).
Result<SidecarResponse> read_sidecar_response(std::string_view line);
Result<SidecarErrorBody> read_sidecar_error_body(json::Value value);
// Version 1, the same request ID, an error exactly when not ok.
Result<void> check_sidecar_response(const SidecarResponse& response, std::string_view request_id);
// For a request never written: refused_no_effect, "sidecar/refused_before_write", retryable.
SidecarResponse refused_sidecar_response(std::string request_id, std::string_view message);
// For a request written but unanswered: uncertain, "sidecar/outcome_unknown", not retryable.
SidecarResponse unknown_outcome_sidecar_response(std::string request_id, std::string_view message);
// {requestId, ok, outcome, hasResult, errorCode}.
json::Value summarize_sidecar_response(const SidecarResponse& response);

}  // namespace vantoril::applications
