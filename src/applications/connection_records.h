#pragma once
// The records of application connections as agents, the window and remote
// viewers see them: advertised actions, observations, summaries, outcomes and
// the tools' answers (camelCase keys), and the registry file's records:
// `Metadata` and `ConnectionConfig` (camelCase), `ConnectionView` and
// `StatusEvent` (snake_case).
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "applications/connection_words.h"
#include "base/result.h"
#include "json/record.h"
#include "json/value.h"

namespace vantoril::applications {

// One action a connection offers; unknown keys refused.
struct AdvertisedAction {
    std::string action_name;
    std::uint64_t definition_revision = 0;
    std::string description;
    std::string semantics;
    std::string required_capability;
    bool cancellable = false;
    json::Value parameters_schema;
    json::Value result_schema;
    bool operator==(const AdvertisedAction&) const = default;
};
const json::RecordDesc& json_record(AdvertisedAction*);

// One observation of an application's state; unknown keys refused.
struct ApplicationObservation {
    std::string kind;
    std::uint64_t revision = 0;
    std::optional<std::uint64_t> base_revision;
    std::optional<std::uint64_t> server_tick;
    json::Value payload;
    std::optional<std::string> reason;
    bool operator==(const ApplicationObservation&) const = default;
};
const json::RecordDesc& json_record(ApplicationObservation*);

// One connection as an agent sees it.
struct ConnectionSummary {
    std::string connection_id;
    std::string display_name;
    ConnectionPhase phase = ConnectionPhase::Disconnected;
    std::uint64_t active_sessions = 0;
    bool eligible = false;  // whether the asking agent may use it
    std::optional<std::string> last_error;
    bool operator==(const ConnectionSummary&) const = default;
};
const json::RecordDesc& json_record(ConnectionSummary*);

// The outcome of one invocation; `result` and `error` are null when absent.
struct ApplicationRequestOutcome {
    std::string request_id;
    OutcomeClass outcome_class = OutcomeClass::Uncertain;
    std::optional<json::Value> result;
    std::optional<std::string> error;
    bool operator==(const ApplicationRequestOutcome&) const = default;
};
const json::RecordDesc& json_record(ApplicationRequestOutcome*);

struct ConnectionDispatchOutcome {
    std::string connection_id;
    ApplicationRequestOutcome outcome;
    bool operator==(const ConnectionDispatchOutcome&) const = default;
};
const json::RecordDesc& json_record(ConnectionDispatchOutcome*);

// What an observe call answers.
struct ObservationPage {
    std::uint64_t current_revision = 0;
    bool resync_required = false;
    std::vector<ApplicationObservation> observations;
    bool operator==(const ObservationPage&) const = default;
};
const json::RecordDesc& json_record(ObservationPage*);

// The answer of one application agent tool: {"result": ..., "tool": name}.
struct ApplicationDispatchOutput {
    std::variant<std::vector<ConnectionSummary>, std::vector<AdvertisedAction>, ObservationPage,
                 ApplicationRequestOutcome>
        value;
};

json::Value write_outcome_class_to_value(OutcomeClass outcome);
json::Value write_connection_phase_to_value(ConnectionPhase phase);
Result<OutcomeClass> read_outcome_class_from_value(json::Value value);
json::Value write_dispatch_output_to_value(const ApplicationDispatchOutput& output);
// The tools' answer as a value, or "Could not encode application tool result: "
// and the writer's error.
Result<json::Value> encode_application_tool_result(const ApplicationDispatchOutput& output);
// The same as compact text, the failure text in its place.
std::string encode_application_tool_answer(const ApplicationDispatchOutput& output);

// ---- registry records ----

std::string default_connection_client_name();     // "Polvane Quarryden"
std::string default_connection_client_version();  // "0.1.4"

// One configured connection; unknown keys refused (the snake_case spellings too).
struct ConnectionConfig {
    std::uint64_t workspace_id = 0;
    std::string connection_id;
    std::string display_name;
    std::string runner_key;
    bool allow_all_workspace_agents = true;
    std::set<std::uint64_t> allowed_agents;
    std::set<std::uint64_t> denied_agents;
    std::vector<std::string> requested_capabilities;  // in the order given, repeats kept
    std::string client_name = default_connection_client_name();
    std::string client_version = default_connection_client_version();
    std::optional<std::string> discovery_path;
    std::optional<std::string> credential_path;
    bool auto_discovered = false;
    bool auto_connect = false;
    bool operator==(const ConnectionConfig&) const = default;
};
const json::RecordDesc& json_record(ConnectionConfig*);
// `allowedAgents` and `deniedAgents` given as arrays: each element a u64, each
// id kept once, in ascending order.
Result<std::set<std::uint64_t>> read_agent_id_set_from_array(json::Array elements);
// A record of these four values; every other field at its default.
ConnectionConfig new_connection_config(std::uint64_t workspace_id, std::string connection_id,
                                       std::string display_name, std::string runner_key);

// The first entry whose id has exactly these bytes (case matters, nothing
// trimmed); the others are released.
std::optional<ConnectionConfig> find_connection_by_id(std::vector<ConnectionConfig> entries, std::string_view id);

// The registry file's root.
struct Metadata {
    std::uint32_t version = 0;
    std::vector<ConnectionConfig> connections;
    bool operator==(const Metadata&) const = default;
};
const json::RecordDesc& json_record(Metadata*);

// One connection with its state; unknown keys skipped (not inside `config`).
struct ConnectionView {
    ConnectionConfig config;
    ConnectionPhase phase = ConnectionPhase::Disconnected;
    std::uint64_t active_sessions = 0;
    bool eligible = false;
    std::optional<std::string> last_error;
    bool operator==(const ConnectionView&) const = default;
};
const json::RecordDesc& json_record(ConnectionView*);

// One reported outcome of a connection operation; unknown keys skipped.
struct StatusEvent {
    std::uint64_t workspace_id = 0;
    std::optional<std::string> connection_id;
    OutcomeClass outcome = OutcomeClass::Uncertain;
    std::string message;
    bool operator==(const StatusEvent&) const = default;
};
const json::RecordDesc& json_record(StatusEvent*);

// The registry file's text: a Metadata (errors with line and column).
Result<Metadata> read_connection_metadata_json(std::string_view bytes);
// The registry file's bytes checked as the loader does: at most 1 MiB, a valid
// Metadata, version 1.
Result<std::vector<ConnectionConfig>> parse_connection_registry(std::string_view bytes);
// The registry file's text for these connections: version 1, pretty, each
// ConnectionConfig's keys in position order; refused above 1 MiB.
Result<std::string> connection_registry_text(const std::vector<ConnectionConfig>& connections);

json::Value write_connection_config_value(const ConnectionConfig& config);
// Objects with every member, null for an absent text, keys in byte order; or
// the failure of a member's writer.
Result<json::Value> write_connection_view_value(const ConnectionView& view);
Result<json::Value> write_connection_status_event_value(const StatusEvent& event);

Result<ConnectionConfig> read_connection_config_from_value(json::Value value);
Result<ConnectionConfig> read_connection_config_from_array(json::Array elements);
Result<std::vector<ConnectionView>> read_connection_view_list_from_value(json::Value value);
Result<std::vector<StatusEvent>> read_connection_status_event_list_from_value(json::Value value);

}  // namespace vantoril::applications
