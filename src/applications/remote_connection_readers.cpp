/*
 * Turns the lists in a host's JSON document into typed records. Both value readers find their
 * array by key, compare the workspace with the page's, and hand a copy of the elements to the
 * matching array reader. The array readers report errors, whereas the value readers turn every
 * failure into an empty list.
 */
#include "applications/remote_connection_readers.h"

#include <utility>

#include "json/record.h"

namespace vantoril::applications {
namespace {

// Gives a pointer into the document, so it must not outlive it. A null document, a non-object, a
// missing key and a non-array all come back as null.
const json::Value* remote_connections_member(const json::Value* document, std::string_view key) {
    if (!document || !document->is_object()) return nullptr;
    const json::Value* v = document->find(key);
    return v && v->is_array() ? v : nullptr;
}

}  // namespace

Result<std::vector<ConnectionView>> read_remote_connections_array(json::Array elements) {
    return read_connection_view_list_from_value(json::Value(std::move(elements)));
}

Result<std::vector<StatusEvent>> read_remote_connection_events_array(json::Array elements) {
    return read_connection_status_event_list_from_value(json::Value(std::move(elements)));
}


std::vector<ConnectionView> read_remote_connections_value(const json::Value* document, std::uint64_t workspace,
                                                          std::uint64_t page_workspace, std::uint64_t agent) {
    const json::Value* list = remote_connections_member(document, "connections");
    // The caller can't tell a workspace mismatch from a host without connections.
    if (workspace != page_workspace || !list) return {};
    auto read = read_remote_connections_array(list->as_array());
    if (!read.ok()) return {};
    // The host's own "eligible" is its caller's; the viewer's agent decides here.
    for (ConnectionView& view : read.value()) {
        const ConnectionConfig& c = view.config;
        // Denial wins: agent 7 in both denied_agents and allowed_agents is not eligible, even with
        // allow_all_workspace_agents set.
        view.eligible = !c.denied_agents.contains(agent) &&
                        (c.allow_all_workspace_agents || c.allowed_agents.contains(agent));
    }
    return std::move(read).value();
}

std::vector<StatusEvent> read_remote_connection_events_value(const json::Value* document, std::uint64_t workspace,
                                                             std::uint64_t page_workspace) {
    const json::Value* list = remote_connections_member(document, "events");
    if (workspace != page_workspace || !list) return {};
    auto read = read_remote_connection_events_array(list->as_array());
    return read.ok() ? std::move(read).value() : std::vector<StatusEvent>{};
}

}  // namespace vantoril::applications
