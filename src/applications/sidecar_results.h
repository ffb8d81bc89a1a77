#pragma once
// The result records a sidecar's successful response carries (camelCase keys)
// and the arguments of the four application agent tools (snake_case keys).
// Each reads from a parsed value, as an object or as an array in table order;
// unknown keys are refused. Keys are matched against each record's declared
// key table (json::match_field), and a list member such as `actions` is read
// element by element by the same declaration, so no record has a matcher or a
// list reader of its own.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "applications/connection_records.h"
#include "base/result.h"
#include "json/record.h"
#include "json/value.h"

namespace vantoril::applications {

struct OpenSessionResult {
    std::string session_id;
    std::uint64_t generation = 0;
    std::string stream_id;
    std::vector<std::string> granted_capabilities;
    json::Value state;
    bool operator==(const OpenSessionResult&) const = default;
};
const json::RecordDesc& json_record(OpenSessionResult*);

struct ActionsResult {
    std::string session_id;
    std::uint64_t generation = 0;
    std::uint64_t action_revision = 0;
    std::vector<AdvertisedAction> actions;
    bool operator==(const ActionsResult&) const = default;
};
const json::RecordDesc& json_record(ActionsResult*);

struct ObserveResult {
    std::string session_id;
    std::uint64_t generation = 0;
    std::uint64_t current_revision = 0;
    bool resync_required = false;
    std::vector<json::Value> observations;  // each read later as an ApplicationObservation
    bool operator==(const ObserveResult&) const = default;
};
const json::RecordDesc& json_record(ObserveResult*);

struct InvokeResult {
    std::string session_id;
    std::uint64_t generation = 0;
    json::Value action_result;
    bool operator==(const InvokeResult&) const = default;
};
const json::RecordDesc& json_record(InvokeResult*);

// `application_connections` takes {} or [].
struct ConnectionsArguments {
    bool operator==(const ConnectionsArguments&) const = default;
};
const json::RecordDesc& json_record(ConnectionsArguments*);

struct ActionsArguments {
    std::string connection_id;
    bool operator==(const ActionsArguments&) const = default;
};
const json::RecordDesc& json_record(ActionsArguments*);

struct ObserveArguments {
    std::string connection_id;
    std::uint64_t after_revision = 0;
    std::uint64_t limit = 64;
    bool operator==(const ObserveArguments&) const = default;
};
const json::RecordDesc& json_record(ObserveArguments*);

struct InvokeArguments {
    std::string connection_id;
    std::string action_name;
    std::uint64_t definition_revision = 0;
    json::Value arguments;
    std::optional<std::uint64_t> expected_revision;
    std::optional<std::string> idempotency_key;
    bool operator==(const InvokeArguments&) const = default;
};
const json::RecordDesc& json_record(InvokeArguments*);

Result<OpenSessionResult> read_open_session_result_from_value(json::Value value);
Result<ActionsResult> read_actions_result_from_value(json::Value value);
Result<ObserveResult> read_observe_result_from_value(json::Value value);
Result<ApplicationObservation> read_application_observation_from_value(json::Value value);
Result<InvokeResult> read_invoke_result_from_value(json::Value value);
// The application tools' arguments: an array form may leave off its trailing
// defaulted and optional members.
Result<ConnectionsArguments> read_connections_arguments_from_value(json::Value value);
Result<ActionsArguments> read_actions_arguments_from_value(json::Value value);
Result<ObserveArguments> read_observe_arguments_from_value(json::Value value);
Result<InvokeArguments> read_invoke_arguments_from_value(json::Value value);

}  // namespace vantoril::applications
