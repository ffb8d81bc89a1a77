/*
 * Turns connection commands for a workspace into owner operations, and the owner's state into one
 * JSON document. The document carries a revision per connection, and a command is refused unless
 * the revision it expects matches the registration as it stands. An accepted operation runs in the
 * background: start_connection_operation files its job ID in jobs_, take_outcome matches the
 * finished result to that entry and moves the answer to finished_, and take_connection_results
 * hands the answers over.
 */
#include "features/connections/host_connections.h"

#include "base/sha256.h"
#include "json/record.h"
#include "json/writer.h"

namespace vantoril::connections {
namespace {

using Result_ = core::HostConnectionResult;
using Kind = OwnerOperation::Kind;

inline constexpr std::string_view kNotConfigured = "Connection is not configured in the admitted workspace";
inline constexpr std::string_view kChanged = "Connection registration changed; refresh before acting";

}  // namespace

// Refused promises that nothing happened, so just the two no-effect classes map to it. Every other
// class, including one added later, falls to Uncertain.
Result_::Outcome connection_failure_outcome(const ApplicationFailure& failure) {
    switch (failure.outcome) {
    case OutcomeClass::RefusedNoEffect:
    case OutcomeClass::FailedNoEffect: return Result_::Outcome::Refused;
    default: return Result_::Outcome::Uncertain;
    }
}

// A change to any of the three inputs gives a new revision. Incarnation 3 and operation version 7
// hash the text "[3,7,{...}]", with the compact JSON of the config in last place, so a change in
// how a config is written also changes every revision.
std::string connection_revision_text(std::uint64_t incarnation, std::uint64_t operation_version,
                                     const ConnectionConfig& config) {
    const std::string text = "[" + std::to_string(incarnation) + "," + std::to_string(operation_version) + "," +
                             json::write_to_text(config, json::TextForm::Compact) + "]";
    return base::sha256_hex(text);
}

// Needs both the registration and the config under the same key; with either one absent there is
// no revision.
std::optional<std::string> connection_config_revision(const ConnectionRegistry& registry,
                                                      const ConnectionRegistrations& registrations,
                                                      std::uint64_t workspace, std::string_view connection_id) {
    const ConnectionKey key{workspace, std::string(connection_id)};
    auto registration = registrations.find(key);
    if (registration == registrations.end()) return std::nullopt;
    auto it = registry.find(key);
    if (it == registry.end()) return std::nullopt;
    return connection_revision_text(registration->second.incarnation, registration->second.operation_version,
                                    it->second);
}

// Reads the owner's maps afresh on every call, so the answer reflects the state at that moment.
std::optional<std::string> compute_connection_revision(const DesktopOwner& owner, std::uint64_t workspace,
                                                       std::string_view connection_id) {
    return connection_config_revision(owner.configs(), owner.registrations(), workspace, connection_id);
}

// Keeps the order and the duplicates of the given connections. An entry whose connection has no
// registration stays in the list with an empty revision.
std::vector<std::pair<std::string, std::optional<std::string>>> project_connection_entries(
    const ConnectionRegistry& registry, const ConnectionRegistrations& registrations, std::uint64_t workspace,
    std::span<const ConnectionConfig> connections) {
    std::vector<std::pair<std::string, std::optional<std::string>>> entries;
    entries.reserve(connections.size());
    for (const ConnectionConfig& config : connections)
        entries.emplace_back(config.connection_id,
                             connection_config_revision(registry, registrations, workspace, config.connection_id));
    return entries;
}

OwnerOperation owner_operation_for(const std::string& connection, const workspace_net::ConnectionAction& action) {
    using A = workspace_net::ConnectionAction;
    // Fields that the chosen action does not set keep their defaults, so agent_id stays 0 for the
    // operations on a whole connection.
    OwnerOperation op;
    op.connection_id = connection;
    std::visit(
        [&](const auto& a) {
            using T = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<T, A::Pair>) {
                op.kind = Kind::Pair;
                op.endpoint = a.endpoint;
                op.token = a.token;
                op.expiry_label = a.expires;
            } else if constexpr (std::is_same_v<T, A::Reconnect>) {
                op.kind = Kind::Reconnect;
            } else if constexpr (std::is_same_v<T, A::Disconnect>) {
                op.kind = Kind::Disconnect;
            } else if constexpr (std::is_same_v<T, A::Forget>) {
                op.kind = Kind::Forget;
            } else {
                // The remaining actions all name an agent. The last else takes whatever is left as
                // Regrant, so a new action with an agent member needs its own test before it.
                if constexpr (std::is_same_v<T, A::CloseSession>) op.kind = Kind::CloseSession;
                else if constexpr (std::is_same_v<T, A::Deny>) op.kind = Kind::Deny;
                else if constexpr (std::is_same_v<T, A::Remove>) op.kind = Kind::Remove;
                else op.kind = Kind::Regrant;
                op.agent_id = a.agent;
            }
        },
        action.value);
    return op;
}

Result<json::Value> HostConnections::connections_document(std::uint64_t workspace) {
    json::Array views;
    const std::vector<ConnectionConfig> configs = owner_.workspace_configs(workspace);
    for (const ConnectionConfig& config : configs) {
        applications::ConnectionView view;
        view.config = config;
        // A connection without a status yet is still listed, with the view's default phase and
        // sessions.
        if (const ConnectionSummary* status = owner_.connection_status(workspace, config.connection_id)) {
            view.phase = status->phase;
            view.active_sessions = status->active_sessions;
            view.eligible = status->eligible;
            view.last_error = status->last_error;
        }
        views.push_back(VANTORIL_TRY(applications::write_connection_view_value(view)));
    }
    // Keyed by id: of an id listed twice the last entry stays.
    json::Object revisions;
    // An unregistered connection gets null here instead of being left out.
    for (auto& [id, revision] : project_connection_entries(owner_.configs(), owner_.registrations(), workspace, configs))
        revisions.set(id, revision ? json::Value(std::move(*revision)) : json::Value(nullptr));
    json::Array events;
    // The pointers lead into the owner's event ring, so they are written out at once and not kept.
    for (const StatusEvent* e : collect_workspace_connection_events(owner_.status_events(), workspace))
        events.push_back(VANTORIL_TRY(applications::write_connection_status_event_value(*e)));
    auto text_or_null = [](const std::optional<std::string>& t) { return t ? json::Value(*t) : json::Value(nullptr); };
    json::Object o;
    o.set("connections", json::Value(std::move(views)));
    o.set("revisions", json::Value(std::move(revisions)));
    o.set("events", json::Value(std::move(events)));
    o.set("startup_error", text_or_null(owner_.startup_error()));
    o.set("artifact_error", text_or_null(owner_.artifact_error()));
    // Counts the work of all workspaces, not just this one, and leaves out the polls in flight.
    o.set("pending", json::Value(static_cast<std::uint64_t>(owner_.pending_work_count())));
    return json::Value(std::move(o));
}

// Returns a result when the command ends here, and nothing when a job has started; the answer
// under the same key then comes later through take_connection_results.
std::optional<core::HostConnectionResult> HostConnections::start_connection_operation(
    std::uint64_t workspace, const workspace_net::Action::Connection& command, const std::string& key) {
    // The registration the viewer saw must still be the current one before anything runs.
    std::optional<ConnectionConfig> config =
        applications::find_connection_by_id(owner_.workspace_configs(workspace), command.connection);
    if (!config) return Result_{key, Result_::Outcome::Refused, std::string(kNotConfigured)};
    // A page drawn at operation version 4 sends the hash made with 4. Once the registration stands
    // at 5 the hashes differ, and the command is refused before an operation is built.
    if (compute_connection_revision(owner_, workspace, command.connection) != command.expected_revision)
        return Result_{key, Result_::Outcome::Refused, std::string(kChanged)};
    OwnerOperation operation = owner_operation_for(command.connection, command.action);
    // The label is taken first because the operation is moved away in the next call.
    const std::string label(operation_label(operation.kind));
    auto job = owner_.run_application_owner_operation(workspace, std::move(operation));
    // A refused dispatch has no job ID, so it is answered now and leaves nothing in jobs_.
    if (!job) return Result_{key, connection_failure_outcome(job.failure()), job.failure().message};
    // Results reach the window thread through the owner's drain, so this entry is in place before
    // take_outcome can be asked about the job.
    jobs_[*job] = Job{key, workspace, command.connection, label};
    return std::nullopt;
}

// Returns false for a job that was not started here and leaves its result alone, so the caller can
// pass it elsewhere.
bool HostConnections::take_outcome(std::uint64_t job, const EffectResult& result) {
    auto it = jobs_.find(job);
    if (it == jobs_.end()) return false;
    const Job& j = it->second;
    const StatusEvent event = outcome_event(j.workspace, j.connection, j.label, result);
    if (result)
        finished_.push_back({j.key, Result_::Outcome::Succeeded,
                             "Host application owner operation completed and its metadata persistence settled"});
    else finished_.push_back({j.key, connection_failure_outcome(result.failure()), event.message});
    // The reference j points into this entry, so the erase has to follow its last use.
    jobs_.erase(it);
    return true;
}

bool HostConnections::has_connection(std::uint64_t workspace, std::string_view connection) {
    for (const ConnectionConfig& c : owner_.workspace_configs(workspace))
        if (c.connection_id == connection) return true;
    return false;
}

// Just the failure's message is passed on; its outcome class is dropped.
Result<void> HostConnections::register_connection(const ConnectionConfig& config) {
    auto added = owner_.add_application_connection(config);
    if (!added) return fail(added.failure().message);
    return {};
}

// The exchange leaves an empty list behind, so each result is handed over once, in the order the
// jobs finished.
std::vector<core::HostConnectionResult> HostConnections::take_connection_results() { return std::exchange(finished_, {}); }

}  // namespace vantoril::connections
