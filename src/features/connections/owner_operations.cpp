// The owner's operations: their labels and request IDs, the effect each runs
// on the workspace's runtime, the gate that orders persisting ones, and the
// status events their results become.
#include <cctype>

#include "features/connections/desktop_owner.h"
#include "json/record.h"

namespace vantoril::connections {

using Kind = OwnerOperation::Kind;
namespace apps = applications;

// The words for deny, remove, regrant and forget are compared letter by letter in
// persistence_failure_message, so a label changed here must be changed there too, or that
// operation falls back to the general failure text.
std::string_view operation_label(Kind kind) {
    switch (kind) {
        case Kind::Pair: return "pair";
        case Kind::Reconnect: return "reconnect";
        case Kind::Disconnect: return "disconnect";
        case Kind::Forget: return "forget";
        case Kind::CloseSession: return "close session";
        case Kind::Deny: return "deny";
        case Kind::Remove: return "remove";
        case Kind::Regrant: return "regrant";
    }
    return "operation";
}

bool operation_targets_agent(Kind kind) {
    return kind == Kind::CloseSession || kind == Kind::Deny || kind == Kind::Remove || kind == Kind::Regrant;
}

// Pair, Reconnect, Disconnect and CloseSession answer false here. A new kind also answers false
// until it is added to this list.
bool operation_persists(Kind kind) {
    return kind == Kind::Forget || kind == Kind::Deny || kind == Kind::Remove || kind == Kind::Regrant;
}

// Builds "desktop-", up to 12 letters and digits of the label, then the number. "close session"
// with 7 gives "desktop-closesession-7", and "workspace removal" with 3 is cut to
// "desktop-workspacerem-3". Labels can shorten to the same text, so it is the number that keeps
// two IDs apart.
std::string owner_request_id(std::string_view label, std::uint64_t number) {
    std::string id = "desktop-";
    std::size_t taken = 0;
    // Spaces and punctuation are dropped without counting towards the 12. The cast to unsigned
    // char is needed because std::isalnum is undefined for negative char values.
    for (char c : label)
        if (taken < 12 && std::isalnum(static_cast<unsigned char>(c))) {
            id += c;
            ++taken;
        }
    return id + "-" + std::to_string(number);
}

namespace {

json::Value summary_or_null(const std::optional<apps::SidecarResponse>& answer) {
    return answer ? apps::summarize_sidecar_response(*answer) : json::Value();
}

// Passes a failure through unchanged and turns a success into JSON with `map`. T is deduced from
// both arguments, so the mapper must take exactly the result's type.
template <class T> EffectResult mapped(AppResult<T> result, json::Value (*map)(const T&)) {
    if (!result) return result.failure();
    return map(*result);
}

// These two are named functions because mapped deduces T from a plain function pointer, which a
// lambda would not match.
json::Value summary_of(const apps::SidecarResponse& answer) { return apps::summarize_sidecar_response(answer); }
json::Value optional_summary(const std::optional<apps::SidecarResponse>& answer) { return summary_or_null(answer); }

}  // namespace

// Runs one operation to its end on the calling thread and gives back either the runtime's failure
// or a JSON value. Only Reconnect reads `config`; the other kinds work from the operation and the
// connection id alone.
EffectResult execute_owner_operation(ApplicationRuntime& runtime, const ConnectionConfig& config,
                                     const OwnerOperation& operation, std::string_view request_id) {
    const std::string& id = operation.connection_id;
    switch (operation.kind) {
        case Kind::Pair: {
            apps::ConnectRequest connect;
            connect.mode = apps::ConnectMode::Pair;
            connect.pairing = apps::Pairing{operation.endpoint, operation.token, operation.expiry_label};
            return mapped(runtime.connect_keeping_capabilities(id, request_id, connect), &summary_of);
        }
        case Kind::Reconnect: {
            apps::ConnectRequest connect;
            // A discovered connection is looked up again through its stored discovery and
            // credential paths, while any other reconnects without paths from here. Both send the
            // stored capabilities and client identity, unlike Pair, which goes through the call
            // that keeps capabilities.
            if (config.auto_discovered) {
                connect.mode = apps::ConnectMode::Discover;
                connect.discovery_path = config.discovery_path;
                connect.credential_path = config.credential_path;
            } else {
                connect.mode = apps::ConnectMode::Reconnect;
            }
            apps::CapabilityRequest capabilities{config.requested_capabilities, config.client_name,
                                                config.client_version};
            return mapped(runtime.connect_application_connection(id, request_id, connect, std::move(capabilities)),
                          &summary_of);
        }
        case Kind::Disconnect: return mapped(runtime.disconnect_application_connection(id, request_id), &summary_of);
        case Kind::Forget: {
            // Forgetting also reports how its disconnect went, so the value holds two outcomes.
            // outcome_event reads "outcome" only; a missing message becomes a null "warning".
            auto forgot = runtime.forget_application_connection(id, request_id);
            if (!forgot) return forgot.failure();
            json::Object value;
            value.set("outcome", apps::write_outcome_class_to_value(forgot->outcome));
            value.set("disconnectOutcome", apps::write_outcome_class_to_value(forgot->disconnect_outcome));
            value.set("warning", forgot->message ? json::Value(*forgot->message) : json::Value());
            value.set("forgotten", true);
            return json::Value(std::move(value));
        }
        case Kind::CloseSession:
            return mapped(runtime.close_agent_session(id, operation.agent_id, request_id,
                                                      "Desktop owner closed the session"),
                          &optional_summary);
        case Kind::Deny:
            return mapped(runtime.deny_agent_access(id, operation.agent_id, request_id,
                                                    "Desktop owner denied application access"),
                          &optional_summary);
        case Kind::Remove:
            return mapped(runtime.deny_removed_agent_access(id, operation.agent_id, request_id), &optional_summary);
        case Kind::Regrant: {
            // The runtime gives no outcome class for this call, so "completed" is set for each
            // success, and "changed" carries what the runtime returned.
            auto changed = runtime.restore_agent_access(id, operation.agent_id);
            if (!changed) return changed.failure();
            json::Object value;
            value.set("outcome", "completed");
            value.set("changed", *changed);
            return json::Value(std::move(value));
        }
    }
    return apps::refused("Unknown owner operation");
}

// Lets operations through in version order. With gate.next at 4, version 5 waits even if its
// thread came first; version 4 runs, next becomes 5, and then 5 goes. Each version must therefore
// reach this function once, because a skipped number holds up all the later ones.
EffectResult wait_at_operation_gate(OperationGate& gate, std::uint64_t version, ApplicationRuntime& runtime,
                                    const ConnectionConfig& config, const OwnerOperation& operation,
                                    std::string_view request_id) {
    {
        // The mutex is held only for the wait, not during the operation. The order still holds,
        // since next keeps this version's number until the increment below.
        std::unique_lock lock(gate.mutex);
        gate.turn.wait(lock, [&] { return gate.next == version; });
    }
    EffectResult result = execute_owner_operation(runtime, config, operation, request_id);
    {
        std::lock_guard lock(gate.mutex);
        // The counter stays at its largest value instead of wrapping round to 0.
        if (gate.next != ~std::uint64_t{0}) ++gate.next;
    }
    // All waiters share one condition variable but wait for different versions. Waking just one
    // could pick a thread whose turn has not come and leave the right one asleep.
    gate.turn.notify_all();
    return result;
}

std::string persistence_failure_message(std::string_view label) {
    if (label == "deny" || label == "remove" || label == "regrant")
        return "Access changed in memory, but metadata persistence failed";
    if (label == "forget") return "Connection was forgotten in memory, but metadata persistence failed";
    if (label == "workspace removal")
        return "Workspace was removed in memory, but application metadata persistence failed";
    return "Application metadata changed in memory, but persistence failed";
}

// An empty connection id leaves the event without a connection, so it belongs to the workspace as
// a whole. A failure brings its own outcome and message; a success gets a message built from the
// label.
StatusEvent outcome_event(std::uint64_t workspace_id, std::string_view connection_id, std::string_view label,
                          const EffectResult& result) {
    StatusEvent event;
    event.workspace_id = workspace_id;
    if (!connection_id.empty()) event.connection_id = std::string(connection_id);
    if (!result) {
        event.outcome = result.failure().outcome;
        event.message = result.failure().message;
        return event;
    }
    // Completed is the starting value, kept when the result has no "outcome" or one that cannot be
    // read.
    event.outcome = OutcomeClass::Completed;
    if (const json::Value* outcome = (*result).find("outcome"))
        if (auto read = apps::read_outcome_class_from_value(*outcome)) event.outcome = *read;
    event.message = "Application " + std::string(label) + " completed";
    return event;
}

}  // namespace vantoril::connections
