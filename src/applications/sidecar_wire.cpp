/*
 * Turns commands for a sidecar into single JSON lines and its answer lines back into records. A
 * request is built by new_sidecar_request, which checks its ID, and becomes a bounded line in
 * encode_sidecar_request. An answer is parsed by read_sidecar_response and must then pass
 * check_sidecar_response, which ties it to its request. Failures found on this side are given the
 * same response shape, so callers can treat both alike. The command is a variant whose index links
 * its name, its JSON tag and its key table.
 */
#include "applications/sidecar_wire.h"

#include "applications/connection_text.h"
#include "json/writer.h"

namespace vantoril::applications {

using json::field;
using json::FieldDesc;
using json::omit_empty;
using json::Presence;
using json::RecordDesc;

VANTORIL_JSON_UNIT_ENUM(ConnectMode, "ConnectMode", "discover", "pair", "reconnect")

const RecordDesc& json_record(Pairing*) {
    // An unset expires_at leaves its key out of the text altogether.
    static const FieldDesc fields[] = {
        field<&Pairing::endpoint>("endpoint"),
        field<&Pairing::connection_token>("connectionToken"),
        omit_empty(field<&Pairing::expires_at>("expiresAt", Presence::Optional)),
    };
    static const RecordDesc desc{"struct Pairing", fields};
    return desc;
}

const RecordDesc& json_record(AgentIdentity*) {
    static const FieldDesc fields[] = {
        field<&AgentIdentity::mode>("mode"),
        field<&AgentIdentity::agent_id>("agentId"),
        field<&AgentIdentity::display_name>("displayName"),
        field<&AgentIdentity::visibly_agent>("visiblyAgent"),
    };
    static const RecordDesc desc{"struct AgentIdentity", fields};
    return desc;
}

// The text holds the connection token as it is, so it must be handled as a secret.
std::string write_pairing_json(const Pairing& pairing) {
    return json::write_to_text(pairing, json::TextForm::Compact);
}

std::string write_agent_identity_json(const AgentIdentity& identity) {
    return json::write_to_text(identity, json::TextForm::Compact);
}

AgentIdentity build_agent_identity(std::uint64_t agent_id, std::string display_name) {
    // The members are filled by position, the last one being visibly_agent. An agent_id of 7 gives
    // the agent ID "quarryden-agent-7", so the ID is as unique as the number passed in.
    return {"local_ephemeral_agent", "quarryden-agent-" + std::to_string(agent_id), std::move(display_name), true};
}

namespace sidecar_command {

const RecordDesc& json_record(Connect*) {
    // Only runnerKey and mode are always written. Nothing here checks that the optional members
    // suit the mode; the caller has to set the right ones.
    static const FieldDesc fields[] = {
        field<&Connect::runner_key>("runnerKey"),
        field<&Connect::mode>("mode"),
        omit_empty(field<&Connect::discovery_path>("discoveryPath", Presence::Optional)),
        omit_empty(field<&Connect::credential_path>("credentialPath", Presence::Optional)),
        omit_empty(field<&Connect::pairing>("pairing", Presence::Optional)),
    };
    static const RecordDesc desc{"struct variant SidecarCommand::Connect", fields};
    return desc;
}

const RecordDesc& json_record(OpenSession*) {
    static const FieldDesc fields[] = {
        field<&OpenSession::session_id>("sessionId"),
        field<&OpenSession::generation>("generation"),
        field<&OpenSession::stream_id>("streamId"),
        field<&OpenSession::identity>("identity"),
        field<&OpenSession::requested_capabilities>("requestedCapabilities"),
        field<&OpenSession::client_name>("clientName"),
        field<&OpenSession::client_version>("clientVersion"),
    };
    static const RecordDesc desc{"struct variant SidecarCommand::OpenSession", fields};
    return desc;
}

const RecordDesc& json_record(ListActions*) {
    static const FieldDesc fields[] = {
        field<&ListActions::session_id>("sessionId"),
        field<&ListActions::generation>("generation"),
    };
    static const RecordDesc desc{"struct variant SidecarCommand::ListActions", fields};
    return desc;
}

const RecordDesc& json_record(Observe*) {
    static const FieldDesc fields[] = {
        field<&Observe::session_id>("sessionId"),
        field<&Observe::generation>("generation"),
        field<&Observe::after_revision>("afterRevision"),
        field<&Observe::limit>("limit"),
    };
    static const RecordDesc desc{"struct variant SidecarCommand::Observe", fields};
    return desc;
}

const RecordDesc& json_record(Invoke*) {
    // Without expected_revision or idempotency_key the line simply lacks those keys, so the
    // sidecar can tell "not given" from a given value, including a revision of 0.
    static const FieldDesc fields[] = {
        field<&Invoke::session_id>("sessionId"),
        field<&Invoke::generation>("generation"),
        field<&Invoke::action_name>("actionName"),
        field<&Invoke::definition_revision>("definitionRevision"),
        field<&Invoke::arguments>("arguments"),
        field<&Invoke::action_request_id>("actionRequestId"),
        omit_empty(field<&Invoke::expected_revision>("expectedRevision", Presence::Optional)),
        omit_empty(field<&Invoke::idempotency_key>("idempotencyKey", Presence::Optional)),
    };
    static const RecordDesc desc{"struct variant SidecarCommand::Invoke", fields};
    return desc;
}

const RecordDesc& json_record(CloseSession*) {
    static const FieldDesc fields[] = {
        field<&CloseSession::session_id>("sessionId"),
        field<&CloseSession::generation>("generation"),
        field<&CloseSession::reason>("reason"),
    };
    static const RecordDesc desc{"struct variant SidecarCommand::CloseSession", fields};
    return desc;
}

const RecordDesc& json_record(Disconnect*) {
    // Disconnect has no members of its own, so apart from the request's version and ID only its
    // command tag is written.
    static const RecordDesc desc{"struct variant SidecarCommand::Disconnect", {}};
    return desc;
}

}  // namespace sidecar_command

namespace {
// Indexed by the position of the alternative in SidecarCommand::value, so the order must match the
// variant's. A new command needs an entry here and one in the json_enum table below.
constexpr std::string_view kCommandNames[] = {"connect", "open_session", "list_actions", "observe",
                                              "invoke",  "close_session", "disconnect"};
}  // namespace

bool SidecarCommand::mutating() const {
    // Names the two commands that only read; the rest count as mutating, even a connect in
    // discover mode. A newly added command is thus mutating until it is listed here, which is the
    // cautious default.
    return !std::holds_alternative<sidecar_command::ListActions>(value) &&
           !std::holds_alternative<sidecar_command::Observe>(value);
}

std::string_view SidecarCommand::name() const { return kCommandNames[value.index()]; }

const json::EnumDesc& json_enum(SidecarCommand*) {
    using C = SidecarCommand;
    using json::alternative_variant;
    using json::Shape;
    // The template index and the index into kCommandNames must be the same in each row; otherwise
    // the tag on the wire would disagree with name() and a command would be written under another
    // one's name.
    static const json::VariantDesc variants[] = {
        alternative_variant<&C::value, 0>(kCommandNames[0], Shape::Struct),
        alternative_variant<&C::value, 1>(kCommandNames[1], Shape::Struct),
        alternative_variant<&C::value, 2>(kCommandNames[2], Shape::Struct),
        alternative_variant<&C::value, 3>(kCommandNames[3], Shape::Struct),
        alternative_variant<&C::value, 4>(kCommandNames[4], Shape::Struct),
        alternative_variant<&C::value, 5>(kCommandNames[5], Shape::Struct),
        alternative_variant<&C::value, 6>(kCommandNames[6], Shape::Struct),
    };
    static const json::EnumDesc desc{"SidecarCommand", variants, "command", &json::variant_index<C>,
                                     &json::variant_select<C>, {}, /*tag_names_only=*/true};
    return desc;
}

const RecordDesc& json_record(SidecarRequest*) {
    // Flattening puts the command's tag and members beside the version and ID instead of in a
    // nested object, for example
    // {"version":1,"requestId":"r1","command":"list_actions","sessionId":"s1","generation":2}. No
    // command may therefore use version, requestId or command as a key of its own; Invoke calls
    // its own ID actionRequestId.
    static const FieldDesc fields[] = {
        field<&SidecarRequest::version>("version"),
        field<&SidecarRequest::request_id>("requestId"),
        json::flattened<&SidecarRequest::command>(),
    };
    static const RecordDesc desc{"struct SidecarRequest", fields};
    return desc;
}

Result<SidecarRequest> new_sidecar_request(std::string request_id, SidecarCommand command) {
    // A bad ID fails before any request exists. A SidecarRequest filled in by hand skips this
    // check.
    VANTORIL_TRY(check_bounded_token("request ID", request_id));
    return SidecarRequest{1, std::move(request_id), std::move(command)};
}

Result<std::string> encode_sidecar_request(const SidecarRequest& request) {
    auto text = json::try_write_to_text(request, json::TextForm::Compact);
    if (!text) return text.failure();
    // The bound includes the line feed added below, hence >= and not >. With a bound of N, a text
    // of N - 1 bytes passes and makes a line of exactly N, while a text of N bytes is refused.
    if (text->size() >= kSidecarRequestLineBytes) {
        // The text is dropped unseen: it may hold a pairing token.
        return fail("Sidecar request exceeds the " + std::to_string(kSidecarRequestLineBytes) + " byte line bound");
    }
    // The line feed ends the request for the reader. JSON escapes line feeds inside strings, so a
    // string member cannot split the line in two.
    text->push_back('\n');
    return text;
}

const RecordDesc& json_record(SidecarErrorBody*) {
    static const FieldDesc fields[] = {
        field<&SidecarErrorBody::code>("code"),
        field<&SidecarErrorBody::message>("message"),
        field<&SidecarErrorBody::retryable>("retryable"),
    };
    static const RecordDesc desc{"struct SidecarErrorBody", fields};
    return desc;
}

const RecordDesc& json_record(SidecarResponse*) {
    // Both result and error may be missing as far as parsing goes; whether they fit the ok flag is
    // decided in check_sidecar_response.
    static const FieldDesc fields[] = {
        field<&SidecarResponse::version>("version"),
        field<&SidecarResponse::request_id>("requestId"),
        field<&SidecarResponse::ok>("ok"),
        field<&SidecarResponse::outcome>("outcome"),
        field<&SidecarResponse::result>("result", Presence::Optional),
        field<&SidecarResponse::error>("error", Presence::Optional),
    };
    static const RecordDesc desc{"struct SidecarResponse", fields};
    return desc;
}

Result<OutcomeClass> read_outcome_class(json::Value value) {
    return json::read_from_value<OutcomeClass>(std::move(value));
}

// Uses the JSON writer, so the name is spelled just as in a response's outcome and
// read_outcome_class can read it back.
json::Value outcome_class_name(OutcomeClass outcome) { return json::write_to_value(outcome); }

// Checks only that the line parses as a response. Its version and request ID are still unverified
// when this returns.
Result<SidecarResponse> read_sidecar_response(std::string_view line) {
    auto response = json::read_record_from_bytes<SidecarResponse>(line);
    if (!response) return response;
    // A "result" of null is no result.
    if (response->result && response->result->is_null()) response->result.reset();
    // From here on a missing result and a null one look the same, and the summary reports
    // hasResult as false for both.
    return response;
}

Result<SidecarErrorBody> read_sidecar_error_body(json::Value value) {
    return json::read_from_value<SidecarErrorBody>(std::move(value));
}

// The version comes first, since the other members mean little in an unknown version. After that
// the ID must match, and an error must be present exactly when ok is false. A success without a
// result passes, so callers that need one must test for it.
Result<void> check_sidecar_response(const SidecarResponse& response, std::string_view request_id) {
    if (response.version != 1) return fail("Unsupported sidecar response version");
    if (response.request_id != request_id) return fail("Sidecar response correlation mismatch");
    if (response.ok && response.error) return fail("Successful sidecar response carried an error");
    if (!response.ok && !response.error) return fail("Failed sidecar response omitted its error");
    return {};
}

namespace {
SidecarResponse synthetic_response(std::string request_id, OutcomeClass outcome, std::string code,
                                   std::string_view message, bool retryable) {
    // Version 1, the caller's ID and an error beside ok = false let this pass
    // check_sidecar_response like a real failure. The message is cut at a character boundary, so a
    // long one never ends in half a character.
    return SidecarResponse{1,       std::move(request_id), false, outcome, std::nullopt,
                           SidecarErrorBody{std::move(code), cut_to_char_boundary(message, 1024), retryable}};
}
}  // namespace

// Only for a request that surely never reached the sidecar: it reports no effect and allows a
// retry, which would repeat the action if the line had been written.
SidecarResponse refused_sidecar_response(std::string request_id, std::string_view message) {
    return synthetic_response(std::move(request_id), OutcomeClass::RefusedNoEffect, "sidecar/refused_before_write",
                              message, true);
}

// For a request that may have been carried out. It is marked not retryable because sending it
// again could apply the same action twice.
SidecarResponse unknown_outcome_sidecar_response(std::string request_id, std::string_view message) {
    return synthetic_response(std::move(request_id), OutcomeClass::Uncertain, "sidecar/outcome_unknown", message,
                              false);
}

// Leaves out the result itself and the error message, keeping only whether there was a result and
// the error's code. The same five keys are always set; errorCode is null when there is no error.
// An unknown outcome for "r7" gives ok false, hasResult false and errorCode
// "sidecar/outcome_unknown".
json::Value summarize_sidecar_response(const SidecarResponse& response) {
    json::Object summary;
    summary.set("requestId", json::Value(response.request_id));
    summary.set("ok", json::Value(response.ok));
    summary.set("outcome", outcome_class_name(response.outcome));
    summary.set("hasResult", json::Value(response.result.has_value()));
    summary.set("errorCode", response.error ? json::Value(response.error->code) : json::Value(nullptr));
    return json::Value(std::move(summary));
}

}  // namespace vantoril::applications
