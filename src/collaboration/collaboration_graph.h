#pragma once
// A workspace's collaboration graph: the validation every whole-graph change
// passes, the single-step edits that commands and agents make, and the
// queries and texts through which links and rules are shown.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "manager/manager_handoffs.h"
#include "storage/workspace.h"

namespace vantoril::campus {

using storage::AgentId;
using storage::Graph;
using storage::Link;
using storage::LinkKind;
using storage::LinkRule;
using storage::Placement;
using storage::RuleTrigger;
using storage::Specialty;
using storage::SpecialtySet;

inline constexpr std::size_t kMaxGraphAgents = 512;
inline constexpr std::size_t kMaxGraphLinks = 1024;
inline constexpr std::size_t kMaxRuleTextBytes = 4096;
inline constexpr std::size_t kMaxTotalRuleTextBytes = 65536;
inline constexpr std::size_t kMaxLinkLabelBytes = 100;
inline constexpr std::uint16_t kMaxRouteAttempts = 100;
inline constexpr std::size_t kSpecialtyCount = 8;

inline constexpr Specialty kAllSpecialties[kSpecialtyCount] = {
    Specialty::Orchestrator, Specialty::Planner, Specialty::Builder, Specialty::Writer,
    Specialty::Reviewer,     Specialty::Explorer, Specialty::Watcher, Specialty::Advisor};

std::string_view specialty_display_name(Specialty s);
// "Any role" when unset.
std::string_view specialty_display_name(std::optional<Specialty> s);
std::string_view rule_trigger_label(RuleTrigger t);

// Control characters: U+0000..U+001F and U+007F..U+009F; with `allow_tab_and_line_feed`
// tab and line feed do not count.
bool has_control_character(std::string_view text, bool allow_tab_and_line_feed);

// ---- route identity

struct RouteEnd {
    AgentId agent{};
    std::optional<Specialty> role;
    bool operator==(const RouteEnd&) const = default;
};
struct RouteKey {
    RouteEnd first;
    RouteEnd second;
    bool directed = false;
    bool operator==(const RouteKey&) const = default;
};
RouteKey route_key(const Link& link);
// Both links name one route: same kind, same ordered ends; the label is not compared.
bool same_collaboration_route(const Link& link, const Link& wanted);

// Active, and the agent is one of its ends.
bool is_active_link_of_agent(const Link& link, const Graph& graph, AgentId agent);

// ---- validation

using MembershipTest = std::function<bool(AgentId)>;
// The first failure, checked in a fixed order; entries the proposal leaves as
// in `previous` are not tested for membership.
Result<void> validate_collaboration_graph(const Graph& proposed, const Graph* previous, const MembershipTest& member);

// ---- single-step changes (on failure the graph is unchanged)

// An empty set removes the agent's entry. `registered`: the agent belongs to the workspace.
Result<void> set_agent_specialties(Graph& graph, AgentId agent, const SpecialtySet& roles, bool registered);
// `in_room`: the agent belongs to the placement's room of the workspace.
Result<void> set_agent_placement(Graph& graph, AgentId agent, const Placement& placement, bool in_room);
Result<void> add_collaboration_link(Graph& graph, const Link& link, bool from_in_workspace, bool to_in_workspace);
// Removes the one stored link with the route of `route` and its rules; that link.
// One name for it here and on the tool's path, which knows it by this name.
Result<Link> remove_collaboration_link(Graph& graph, const Link& route);

// ---- queries

using manager::default_route_rule;
using manager::link_endpoints_hold_specialties;
using manager::resolve_handoff_route_rule;
std::vector<LinkRule> collect_effective_route_rules(const Graph& graph);
std::set<AgentId> collect_collaboration_partners(const Graph& graph, AgentId agent);
// The other ends of the agent's active links of either kind.
std::set<AgentId> collect_active_collaboration_links(const Graph& graph, AgentId agent);
// "Builder + Reviewer"; empty without an entry.
std::string agent_specialties(const Graph& graph, AgentId agent);
// The first rule that names the link (all six fields).
const LinkRule* find_link_rule(const Graph& graph, const Link& link);
bool graph_has_link(const Graph& graph, const Link& link);

// ---- texts

std::string format_collaboration_link_summary(const Link& link);
std::string format_rule_trigger_label(const LinkRule& rule);
// Who wrote an agent-written label: the agent, or none for the user's own.
using LabelAuthorOf = std::function<std::optional<AgentId>(const Link&)>;
// One line per link of `agent` whose endpoints hold its specialties, in the
// graph's link order, with the link's handoff route when it has one.
std::vector<std::string> format_collaboration_link_lines(const Graph& graph, AgentId agent,
                                                         const LabelAuthorOf& author_of = {});
// The context addressed to an agent; empty when it has none. Labels that an
// agent wrote carry their author.
std::string format_agent_collaboration_context(const Graph& graph, AgentId agent,
                                               const LabelAuthorOf& author_of = {});

}  // namespace vantoril::campus
