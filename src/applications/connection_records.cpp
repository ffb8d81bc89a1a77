#include "applications/connection_records.h"

#include "applications/connection_text.h"
#include "json/writer.h"

namespace vantoril::applications {

using json::defaulted;
using json::field;
using json::FieldDesc;
using json::Presence;
using json::RecordDesc;

const RecordDesc& json_record(AdvertisedAction*) {
    using R = AdvertisedAction;
    static const FieldDesc fields[] = {
        field<&R::action_name>("actionName"),
        field<&R::definition_revision>("definitionRevision"),
        field<&R::description>("description"),
        field<&R::semantics>("semantics"),
        field<&R::required_capability>("requiredCapability"),
        field<&R::cancellable>("cancellable"),
        field<&R::parameters_schema>("parametersSchema"),
        field<&R::result_schema>("resultSchema"),
    };
    static const RecordDesc desc{"struct AdvertisedAction", fields};
    return desc;
}

const RecordDesc& json_record(ApplicationObservation*) {
    using R = ApplicationObservation;
    static const FieldDesc fields[] = {
        field<&R::kind>("kind"),
        field<&R::revision>("revision"),
        field<&R::base_revision>("baseRevision", Presence::Optional),
        field<&R::server_tick>("serverTick", Presence::Optional),
        defaulted<&R::payload>("payload"),
        field<&R::reason>("reason", Presence::Optional),
    };
    static const RecordDesc desc{"struct ApplicationObservation", fields};
    return desc;
}

const RecordDesc& json_record(ConnectionSummary*) {
    using R = ConnectionSummary;
    static const FieldDesc fields[] = {
        field<&R::connection_id>("connectionId"),
        field<&R::display_name>("displayName"),
        field<&R::phase>("phase"),
        field<&R::active_sessions>("activeSessions"),
        field<&R::eligible>("eligible"),
        field<&R::last_error>("lastError", Presence::Optional),
    };
    static const RecordDesc desc{"struct ConnectionSummary", fields};
    return desc;
}

const RecordDesc& json_record(ApplicationRequestOutcome*) {
    using R = ApplicationRequestOutcome;
    static const FieldDesc fields[] = {
        field<&R::request_id>("requestId"),
        field<&R::outcome_class>("class"),
        field<&R::result>("result", Presence::Optional),
        field<&R::error>("error", Presence::Optional),
    };
    static const RecordDesc desc{"struct ApplicationRequestOutcome", fields};
    return desc;
}

const RecordDesc& json_record(ConnectionDispatchOutcome*) {
    using R = ConnectionDispatchOutcome;
    static const FieldDesc fields[] = {field<&R::connection_id>("connectionId"), field<&R::outcome>("outcome")};
    static const RecordDesc desc{"struct ConnectionDispatchOutcome", fields};
    return desc;
}

const RecordDesc& json_record(ObservationPage*) {
    using R = ObservationPage;
    static const FieldDesc fields[] = {
        field<&R::current_revision>("currentRevision"),
        field<&R::resync_required>("resyncRequired"),
        field<&R::observations>("observations"),
    };
    static const RecordDesc desc{"struct ObservationPage", fields};
    return desc;
}

json::Value write_outcome_class_to_value(OutcomeClass outcome) { return json::write_to_value(outcome); }
json::Value write_connection_phase_to_value(ConnectionPhase phase) { return json::write_to_value(phase); }
Result<OutcomeClass> read_outcome_class_from_value(json::Value value) {
    return json::read_from_value<OutcomeClass>(std::move(value));
}

namespace {
constexpr std::string_view kToolNames[] = {"application_connections", "application_actions", "application_observe",
                                           "application_invoke"};
}  // namespace

json::Value write_dispatch_output_to_value(const ApplicationDispatchOutput& output) {
    json::Object object;
    object.set("result", std::visit([](const auto& result) { return json::write_to_value(result); }, output.value));
    object.set("tool", json::Value(kToolNames[output.value.index()]));
    return json::Value(std::move(object));
}

Result<json::Value> encode_application_tool_result(const ApplicationDispatchOutput& output) {
    auto result = std::visit([](const auto& r) { return json::try_write_to_value(r); }, output.value);
    if (!result) return fail("Could not encode application tool result: " + result.error());
    json::Object object;
    object.set("result", std::move(*result));
    object.set("tool", json::Value(kToolNames[output.value.index()]));
    return json::Value(std::move(object));
}

std::string encode_application_tool_answer(const ApplicationDispatchOutput& output) {
    auto encoded = encode_application_tool_result(output);
    return encoded ? json::write_compact(*encoded) : encoded.error();
}

// ---- registry records ----

std::string default_connection_client_name() { return "Polvane Quarryden"; }
std::string default_connection_client_version() { return "0.1.4"; }

ConnectionConfig new_connection_config(std::uint64_t workspace_id, std::string connection_id,
                                       std::string display_name, std::string runner_key) {
    ConnectionConfig config;
    config.workspace_id = workspace_id;
    config.connection_id = std::move(connection_id);
    config.display_name = std::move(display_name);
    config.runner_key = std::move(runner_key);
    return config;
}

std::optional<ConnectionConfig> find_connection_by_id(std::vector<ConnectionConfig> entries, std::string_view id) {
    for (ConnectionConfig& entry : entries)
        if (entry.connection_id == id) return std::move(entry);
    return std::nullopt;
}

namespace {
bool make_true() { return true; }
}  // namespace

Result<std::set<std::uint64_t>> read_agent_id_set_from_array(json::Array elements) {
    std::set<std::uint64_t> ids;
    for (json::Value& element : elements) {
        Result<std::uint64_t> id = json::read_from_value<std::uint64_t>(std::move(element));
        if (!id) return id.failure();
        ids.insert(*id);
    }
    return ids;
}

// Keys are matched against this table exactly (length, then bytes), so a
// snake_case spelling is an unknown field; the table's order is the position.
const RecordDesc& json_record(ConnectionConfig*) {
    using R = ConnectionConfig;
    static const FieldDesc fields[] = {
        field<&R::workspace_id>("workspaceId"),
        field<&R::connection_id>("connectionId"),
        field<&R::display_name>("displayName"),
        field<&R::runner_key>("runnerKey"),
        defaulted<&R::allow_all_workspace_agents, &make_true>("allowAllWorkspaceAgents"),
        json::array_read_by<&R::allowed_agents, &read_agent_id_set_from_array>(
            defaulted<&R::allowed_agents>("allowedAgents")),
        json::array_read_by<&R::denied_agents, &read_agent_id_set_from_array>(
            defaulted<&R::denied_agents>("deniedAgents")),
        defaulted<&R::requested_capabilities>("requestedCapabilities"),
        defaulted<&R::client_name, &default_connection_client_name>("clientName"),
        defaulted<&R::client_version, &default_connection_client_version>("clientVersion"),
        defaulted<&R::discovery_path>("discoveryPath", true),
        defaulted<&R::credential_path>("credentialPath", true),
        defaulted<&R::auto_discovered>("autoDiscovered"),
        defaulted<&R::auto_connect>("autoConnect"),
    };
    static const RecordDesc desc{"struct ConnectionConfig", fields};
    return desc;
}

const RecordDesc& json_record(Metadata*) {
    using R = Metadata;
    static const FieldDesc fields[] = {field<&R::version>("version"), defaulted<&R::connections>("connections")};
    static const RecordDesc desc{"struct Metadata", fields};
    return desc;
}

const RecordDesc& json_record(ConnectionView*) {
    using R = ConnectionView;
    static const FieldDesc fields[] = {
        field<&R::config>("config"),
        field<&R::phase>("phase"),
        json::usize_field<&R::active_sessions>("active_sessions"),
        field<&R::eligible>("eligible"),
        field<&R::last_error>("last_error", Presence::Optional),
    };
    static const RecordDesc desc{"struct ConnectionView", fields, /*open=*/true};
    return desc;
}

const RecordDesc& json_record(StatusEvent*) {
    using R = StatusEvent;
    static const FieldDesc fields[] = {
        field<&R::workspace_id>("workspace_id"),
        field<&R::connection_id>("connection_id", Presence::Optional),
        field<&R::outcome>("outcome"),
        field<&R::message>("message"),
    };
    static const RecordDesc desc{"struct StatusEvent", fields, /*open=*/true};
    return desc;
}

namespace {
constexpr std::size_t kRegistryLimit = 1024 * 1024;
constexpr std::string_view kRegistryTooLarge = "Application connection metadata exceeds the 1 MiB limit";
}  // namespace

Result<Metadata> read_connection_metadata_json(std::string_view bytes) {
    return json::read_record_from_bytes<Metadata>(bytes);
}

Result<std::vector<ConnectionConfig>> parse_connection_registry(std::string_view bytes) {
    if (bytes.size() > kRegistryLimit) return fail(std::string(kRegistryTooLarge));
    auto metadata = read_connection_metadata_json(bytes);
    if (!metadata) return fail("Application connection metadata is invalid: " + metadata.error());
    if (metadata->version != 1)
        return fail("Unsupported application connection metadata version " + std::to_string(metadata->version));
    return std::move(metadata->connections);
}

Result<std::string> connection_registry_text(const std::vector<ConnectionConfig>& connections) {
    const Metadata metadata{1, connections};
    auto text = json::try_write_to_text(metadata, json::TextForm::Pretty);
    if (!text) return text.failure();
    if (text->size() > kRegistryLimit) return fail(std::string(kRegistryTooLarge));
    return text;
}

json::Value write_connection_config_value(const ConnectionConfig& config) { return json::write_to_value(config); }
Result<json::Value> write_connection_view_value(const ConnectionView& view) { return json::try_write_to_value(view); }
Result<json::Value> write_connection_status_event_value(const StatusEvent& event) {
    return json::try_write_to_value(event);
}

Result<ConnectionConfig> read_connection_config_from_value(json::Value value) {
    if (value.is_array()) return read_connection_config_from_array(std::move(value.as_array()));
    return json::read_from_value<ConnectionConfig>(std::move(value));
}
Result<ConnectionConfig> read_connection_config_from_array(json::Array elements) {
    return json::read_from_value<ConnectionConfig>(json::Value(std::move(elements)));
}
Result<std::vector<ConnectionView>> read_connection_view_list_from_value(json::Value value) {
    return json::read_from_value<std::vector<ConnectionView>>(std::move(value));
}
Result<std::vector<StatusEvent>> read_connection_status_event_list_from_value(json::Value value) {
    return json::read_from_value<std::vector<StatusEvent>>(std::move(value));
}

}  // namespace vantoril::applications
