#pragma once
// What a manager's collaboration tool call does to its workspace's graph. The
// manager's authority is checked before; its scope bounds the names it can
// resolve. Labels a manager writes are kept with their author.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "collaboration/collaboration_graph.h"
#include "json/value.h"
#include "manager/request_records.h"

namespace vantoril::campus {

// One agent of the workspace as the tool resolves names.
struct ToolAgent {
    AgentId id{};
    std::string name;
    storage::GroupId group{};
    bool available = false;
};

struct CollaborationToolCaller {
    AgentId agent{};                            // the manager, author of the labels it writes
    std::optional<storage::GroupId> room_filter;  // a room manager's names resolve only in its room
};

// The one available agent of the scope with exactly this display name.
Result<AgentId> resolve_agent_by_name(const std::vector<ToolAgent>& agents, std::optional<storage::GroupId> room_filter,
                                      const std::string& name);

// Applies the request to `graph` and `authors` (copies the caller keeps or
// drops) and returns the result object; on failure neither changed.
Result<json::Value> apply_collaboration_request(const std::vector<ToolAgent>& agents,
                                                const CollaborationToolCaller& caller, Graph& graph,
                                                std::vector<storage::LabelAuthor>& authors,
                                                const manager::CollaborationRequest& request);

// Keeps only the author entries of links still in the graph.
void prune_label_authors(const Graph& graph, std::vector<storage::LabelAuthor>& authors);
std::optional<AgentId> label_author_of(const std::vector<storage::LabelAuthor>& authors, const Link& link);

}  // namespace vantoril::campus
