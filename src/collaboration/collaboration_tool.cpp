/*
 * Turns one role or link request from a manager into a change of the graph it is given. Agent
 * names are resolved to ids first, within the caller's room when it has one. Then the graph
 * function for the operation runs, and last the list of label authors is brought in line with the
 * new graph. Steps that can fail come before that list is touched, so a refused request leaves it
 * as it was.
 */
#include "collaboration/collaboration_tool.h"

#include <algorithm>

#include "json/record.h"
#include "storage/settings_json.h"

namespace vantoril::campus {
namespace {

using json::Object;
using json::Value;

Value role_names(const SpecialtySet& roles) {
    json::Array names;
    for (Specialty s : roles.items()) names.emplace_back(json::write_to_value(s));
    return Value(std::move(names));
}

struct Ends {
    AgentId from{};
    AgentId to{};
};

Result<Ends> resolve_ends(const std::vector<ToolAgent>& agents, const CollaborationToolCaller& caller,
                          const std::string& from_name, const std::string& to_name) {
    const AgentId from = VANTORIL_TRY(resolve_agent_by_name(agents, caller.room_filter, from_name));
    const AgentId to = VANTORIL_TRY(resolve_agent_by_name(agents, caller.room_filter, to_name));
    return Ends{from, to};
}

}  // namespace

Result<AgentId> resolve_agent_by_name(const std::vector<ToolAgent>& agents, std::optional<storage::GroupId> room_filter,
                                      const std::string& name) {
    std::optional<AgentId> found;
    // Matches are counted instead of stopping at the first, because a shared name must fail. Two
    // available agents called "Ada" in different rooms give a count of 2 without a room filter,
    // but 1 with it.
    std::size_t count = 0;
    for (const ToolAgent& a : agents) {
        // Unavailable agents are skipped before counting, so they neither match nor make a name
        // ambiguous.
        if (!a.available || a.name != name || (room_filter && a.group != *room_filter)) continue;
        found = a.id;
        ++count;
    }
    if (count != 1)
        return fail("Agent name must identify exactly one active agent in this manager's scope; call quarryden_inspect");
    return *found;
}

void prune_label_authors(const Graph& graph, std::vector<storage::LabelAuthor>& authors) {
    std::erase_if(authors, [&](const storage::LabelAuthor& a) { return !graph_has_link(graph, a.link); });
}

std::optional<AgentId> label_author_of(const std::vector<storage::LabelAuthor>& authors, const Link& link) {
    // The whole link is compared, and the first entry wins when a link is listed twice.
    for (const storage::LabelAuthor& a : authors)
        if (a.link == link) return a.agent;
    return std::nullopt;
}

Result<json::Value> apply_collaboration_request(const std::vector<ToolAgent>& agents,
                                                const CollaborationToolCaller& caller, Graph& graph,
                                                std::vector<storage::LabelAuthor>& authors,
                                                const manager::CollaborationRequest& request) {
    if (const auto* set = std::get_if<manager::SetRolesRequest>(&request.value)) {
        const AgentId agent = VANTORIL_TRY(resolve_agent_by_name(agents, caller.room_filter, set->agent));
        // The flag can be true because the agent was just resolved from the list of workspace
        // agents; the same holds for both ends in add_link.
        VANTORIL_TRY(set_agent_specialties(graph, agent, set->roles, true));
        return Value(Object::from_entries({{"operation", Value("set_roles")},
                                           {"agent", Value(set->agent)},
                                           {"agent_id", Value(agent.value())},
                                           {"roles", role_names(set->roles)}}));
    }
    if (const auto* add = std::get_if<manager::AddLinkRequest>(&request.value)) {
        const Ends ends = VANTORIL_TRY(resolve_ends(agents, caller, add->from_agent, add->to_agent));
        const Link link{ends.from, ends.to, add->label, add->kind, add->from_role, add->to_role};
        VANTORIL_TRY(add_collaboration_link(graph, link, true, true));
        // Recorded only after the graph has accepted the link. A link without a label gets no
        // entry, as there is no text to attribute.
        if (!link.label.empty()) authors.push_back({link, caller.agent});
        return Value(Object::from_entries({{"operation", Value("add_link")},
                                           {"link", json::write_to_value(link)},
                                           {"from_agent", Value(add->from_agent)},
                                           {"to_agent", Value(add->to_agent)}}));
    }
    // The two branches above have returned, so only a removal is left. A further kind of request
    // needs its own branch before this line, or std::get throws.
    const auto& remove = std::get<manager::RemoveLinkRequest>(request.value);
    const Ends ends = VANTORIL_TRY(resolve_ends(agents, caller, remove.from_agent, remove.to_agent));
    // The label stays empty because a route is matched without it; `removed` is the stored link,
    // so the result shows its real label.
    const Link route{ends.from, ends.to, {}, remove.kind, remove.from_role, remove.to_role};
    const Link removed = VANTORIL_TRY(remove_collaboration_link(graph, route));
    // Must follow the removal, since an entry is dropped only once its link is gone from the
    // graph.
    prune_label_authors(graph, authors);
    return Value(Object::from_entries({{"operation", Value("remove_link")},
                                       {"link", json::write_to_value(removed)},
                                       {"from_agent", Value(remove.from_agent)},
                                       {"to_agent", Value(remove.to_agent)}}));
}

}  // namespace vantoril::campus
