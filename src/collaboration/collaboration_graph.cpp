/*
 * Checks, edits and describes a workspace's graph of agents, specialties, links and rules. The
 * edit functions test their conditions before writing, so a refused call leaves the graph as it
 * was, and validate_collaboration_graph checks a whole graph, optionally against an earlier one.
 * Links are compared in two ways: route_key ignores the label and, except for handoffs, the
 * direction, while rules are tied to their link by the link's own equality. The text functions
 * filter links by whether their ends hold the named specialties, add the effective rules, and end
 * in the context block for one agent.
 */
#include "collaboration/collaboration_graph.h"

#include <algorithm>

#include "base/utf8.h"

namespace vantoril::campus {
namespace {

// Orders by enumerator value. route_key needs only some fixed order, so that both ways of writing
// a pair of roles give one key.
bool precedes(Specialty a, Specialty b) { return static_cast<unsigned>(a) < static_cast<unsigned>(b); }

// An end without a role accepts any agent, even one with no specialties entry.
bool holds(const Graph& graph, AgentId agent, std::optional<Specialty> role) {
    if (!role) return true;
    auto it = graph.specialties.find(agent);
    return it != graph.specialties.end() && it->second.contains(*role);
}

// The key under which validation looks for duplicates: role-less links as stored.
RouteKey duplicate_key(const Link& link) {
    // Without roles the ends are not sorted, so Collaborate links 3 to 7 and 7 to 3 get different
    // keys here and may stand side by side in a validated graph, though route_key gives them the
    // same one.
    if (!link.from_role && !link.to_role)
        return {{link.from, std::nullopt}, {link.to, std::nullopt}, link.kind == LinkKind::Handoff};
    return route_key(link);
}

constexpr std::string_view kLinkLabelRefusal = "Link labels must be at most 100 bytes without control characters";
constexpr std::string_view kDuplicateRoute = "This role-to-role route already exists";
constexpr std::string_view kSameAgent = "Choose two different agents; combine specialties on a single agent instead";
constexpr std::string_view kUnknownRule = "Rule must identify one current unique route";

bool label_ok(std::string_view label) {
    // Passing false refuses tabs and line feeds too, which keeps a label on one line of the
    // formatted output.
    return label.size() <= kMaxLinkLabelBytes && !has_control_character(label, false);
}

}  // namespace

std::string_view specialty_display_name(Specialty s) {
    switch (s) {
    case Specialty::Orchestrator: return "Orchestrator";
    case Specialty::Planner: return "Planner";
    case Specialty::Builder: return "Builder";
    case Specialty::Writer: return "Writer";
    case Specialty::Reviewer: return "Reviewer";
    case Specialty::Explorer: return "Explorer";
    case Specialty::Watcher: return "Watcher";
    case Specialty::Advisor: return "Advisor";
    }
    // Reached only for a value outside the enumerators, which a cast can produce.
    return "Any role";
}

std::string_view specialty_display_name(std::optional<Specialty> s) {
    return s ? specialty_display_name(*s) : std::string_view("Any role");
}

std::string_view rule_trigger_label(RuleTrigger t) {
    switch (t) {
    case RuleTrigger::Custom: return "Custom draft";
    case RuleTrigger::WorkReady: return "Work ready";
    case RuleTrigger::Approved: return "Approved";
    case RuleTrigger::ChangesRequested: return "Changes requested";
    case RuleTrigger::Blocked: return "Blocked";
    }
    return "Custom draft";
}

// Works on code points, not bytes. U+0085, stored as C2 85, is found, while the 80 inside E2 80 A6
// is not mistaken for a control character. An invalid sequence decodes to U+FFFD and does not
// count as one.
bool has_control_character(std::string_view text, bool allow_tab_and_line_feed) {
    for (std::size_t at = 0; at < text.size();) {
        const base::DecodedCodePoint d = base::decode_utf8(text, at);
        at += d.length;
        const char32_t c = d.code_point;
        if (allow_tab_and_line_feed && (c == U'\t' || c == U'\n')) continue;
        if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return true;
    }
    return false;
}

// Gives the identity of a route: two links with the same key are the same route, whatever their
// labels.
RouteKey route_key(const Link& link) {
    RouteEnd first{link.from, link.from_role};
    RouteEnd second{link.to, link.to_role};
    // A handoff keeps its direction, so 3 to 7 and 7 to 3 are two routes.
    if (link.kind == LinkKind::Handoff) return {first, second, true};
    // Other links read the same from both ends, so the lower agent goes first: 7 to 3 gives the
    // key 3, 7.
    if (link.to < link.from) {
        std::swap(first, second);
    } else if (link.from == link.to && link.from_role) {
        // With one agent at both ends the roles decide the order; an end without a role goes
        // first, then the lower role value.
        if (!link.to_role || precedes(*link.to_role, *link.from_role)) std::swap(first, second);
    }
    return {first, second, false};
}

bool same_collaboration_route(const Link& link, const Link& wanted) { return route_key(link) == route_key(wanted); }

bool is_active_link_of_agent(const Link& link, const Graph& graph, AgentId agent) {
    return link_endpoints_hold_specialties(graph, link) && (link.from == agent || link.to == agent);
}

// Stops at the first failure and returns its message. With `previous`, entries that have not
// changed skip the membership test, so a graph that still names a departed agent can be saved;
// when it is null, every target is tested.
Result<void> validate_collaboration_graph(const Graph& proposed, const Graph* previous, const MembershipTest& member) {
    if (proposed.specialties.size() > kMaxGraphAgents || proposed.positions.size() > kMaxGraphAgents ||
        proposed.links.size() > kMaxGraphLinks)
        return fail("Limit: 512 agents and 1024 collaboration links per workspace");
    for (const auto& [agent, set] : proposed.specialties) {
        if (previous) {
            auto old = previous->specialties.find(agent);
            // The whole set must be equal: changing the specialties of an agent that is no longer
            // a member is refused.
            if (old != previous->specialties.end() && old->second == set) continue;
        }
        if (!member(agent)) return fail("Specialty target is not in this workspace");
    }
    for (const auto& [agent, placement] : proposed.positions) {
        if (previous) {
            auto old = previous->positions.find(agent);
            if (old != previous->positions.end() && old->second == placement) continue;
        }
        if (!member(agent)) return fail("Placement target is not in this workspace");
    }
    std::size_t total = 0;
    for (const LinkRule& rule : proposed.rules) total += rule.text.size();
    if (total > kMaxTotalRuleTextBytes) return fail("Total route rule text exceeds 64 KiB");
    // Each rule needs a stored link and no two rules may share a route, so more rules than links
    // can never be valid. Testing it here also bounds the pairwise search below.
    if (proposed.rules.size() > proposed.links.size()) return fail("Each route can have one rule");
    std::vector<RouteKey> rule_keys;
    for (const LinkRule& rule : proposed.rules) {
        if (!graph_has_link(proposed, rule.link)) return fail(std::string(kUnknownRule));
        // Uses route_key, not duplicate_key: of two role-less Collaborate links that differ only
        // in direction, just one may have a rule.
        const RouteKey key = route_key(rule.link);
        if (std::find(rule_keys.begin(), rule_keys.end(), key) != rule_keys.end()) return fail(std::string(kUnknownRule));
        rule_keys.push_back(key);
        // Tabs and line feeds are allowed here, unlike in labels, so a rule's text may span
        // several lines.
        if (rule.text.size() > kMaxRuleTextBytes || has_control_character(rule.text, true))
            return fail("Rule text must be at most 4096 bytes without control characters");
        // An unset limit passes; a set one may be 1 or kMaxRouteAttempts themselves.
        if (rule.max_attempts && (*rule.max_attempts < 1 || *rule.max_attempts > kMaxRouteAttempts))
            return fail("Attempt limit must be between 1 and 100");
    }
    std::vector<RouteKey> link_keys;
    for (const Link& link : proposed.links) {
        // A link found unchanged in the earlier graph is excused from the membership test only;
        // the checks on its ends, label and key still apply.
        const bool kept = previous && graph_has_link(*previous, link);
        if (!kept && (!member(link.from) || !member(link.to)))
            return fail("Both linked agents must belong to this workspace");
        if (link.from == link.to) return fail(std::string(kSameAgent));
        if (!label_ok(link.label)) return fail(std::string(kLinkLabelRefusal));
        const RouteKey key = duplicate_key(link);
        if (std::find(link_keys.begin(), link_keys.end(), key) != link_keys.end()) return fail(std::string(kDuplicateRoute));
        link_keys.push_back(key);
    }
    return {};
}

Result<void> set_agent_specialties(Graph& graph, AgentId agent, const SpecialtySet& roles, bool registered) {
    if (!registered) return fail("Selected agent is not in this workspace");
    // An empty set is stored as no entry, so it takes no place under the limit; erasing an agent
    // without an entry does nothing. Links that name a dropped role stay in the graph, and the
    // functions that read them test the ends again.
    if (roles.empty()) {
        graph.specialties.erase(agent);
        return {};
    }
    // Only a new entry counts against the limit, so an agent already listed can be changed when
    // the map is full.
    if (!graph.specialties.contains(agent) && graph.specialties.size() >= kMaxGraphAgents)
        return fail("Limit: 512 specialty entries per workspace");
    graph.specialties[agent] = roles;
    return {};
}

Result<void> set_agent_placement(Graph& graph, AgentId agent, const Placement& placement, bool in_room) {
    if (!in_room) return fail("Placement target is not in this workspace room");
    // Moving an agent that already has a position works at the limit too, since the map does not
    // grow.
    if (!graph.positions.contains(agent) && graph.positions.size() >= kMaxGraphAgents)
        return fail("Limit: 512 agent placements per workspace");
    graph.positions[agent] = placement;
    return {};
}

Result<void> add_collaboration_link(Graph& graph, const Link& link, bool from_in_workspace, bool to_in_workspace) {
    if (!from_in_workspace || !to_in_workspace) return fail("Both linked agents must belong to this workspace");
    if (graph.links.size() >= kMaxGraphLinks) return fail("Limit: 1024 collaboration links per workspace");
    if (link.from == link.to) return fail(std::string(kSameAgent));
    if (!label_ok(link.label)) return fail(std::string(kLinkLabelRefusal));
    // Specialties have to be set before a link that names them; an end without a role needs none.
    if (!holds(graph, link.from, link.from_role) || !holds(graph, link.to, link.to_role))
        return fail("Assign each selected specialty before creating its route");
    // Compared by route, so once 3 and 7 collaborate, 7 to 3 is refused as a duplicate even under
    // another label. A handoff between the same two is a different route and is accepted.
    const RouteKey key = route_key(link);
    for (const Link& existing : graph.links)
        if (route_key(existing) == key) return fail(std::string(kDuplicateRoute));
    graph.links.push_back(link);
    return {};
}

// Finds the link by route, so the caller need not know its label and may give the ends of a
// Collaborate link in either order. The stored link is returned.
Result<Link> remove_collaboration_link(Graph& graph, const Link& route) {
    std::optional<std::size_t> found;
    for (std::size_t i = 0; i < graph.links.size(); ++i) {
        if (!same_collaboration_route(graph.links[i], route)) continue;
        // Two matches can occur because validation accepts role-less Collaborate links in both
        // directions. The search goes on past the first match to notice this, and nothing is
        // removed.
        if (found) return fail("Collaboration route identity is ambiguous; remove it in the inspector");
        found = i;
    }
    if (!found) return fail("Collaboration route not found");
    // Copied before the erase, because the rules are compared with it afterwards and a reference
    // would then no longer denote the removed link.
    Link removed = graph.links[*found];
    graph.links.erase(graph.links.begin() + static_cast<std::ptrdiff_t>(*found));
    // A rule left behind would name no stored link, and validate_collaboration_graph would refuse
    // the graph.
    std::erase_if(graph.rules, [&](const LinkRule& r) { return r.link == removed; });
    return removed;
}

// Exact match by the link's equality; use same_collaboration_route to match by route instead.
bool graph_has_link(const Graph& graph, const Link& link) {
    return std::find(graph.links.begin(), graph.links.end(), link) != graph.links.end();
}

// The pointer goes into graph.rules and is valid only until that vector changes; null when the
// link has no rule.
const LinkRule* find_link_rule(const Graph& graph, const Link& link) {
    for (const LinkRule& r : graph.rules)
        if (r.link == link) return &r;
    return nullptr;
}

// The result follows the order of the links, and a link for which no rule is resolved adds
// nothing, so positions in the two lists need not correspond.
std::vector<LinkRule> collect_effective_route_rules(const Graph& graph) {
    std::vector<LinkRule> rules;
    for (const Link& link : graph.links)
        if (auto rule = resolve_handoff_route_rule(graph, link)) rules.push_back(std::move(*rule));
    return rules;
}

// Takes links of any kind in either direction. The set folds several role-specific links to one
// agent into a single partner.
std::set<AgentId> collect_active_collaboration_links(const Graph& graph, AgentId agent) {
    std::set<AgentId> partners;
    for (const Link& link : graph.links)
        if (is_active_link_of_agent(link, graph, agent)) partners.insert(link.from == agent ? link.to : link.from);
    return partners;
}

// Unlike collect_active_collaboration_links, this leaves out handoffs: an agent reached only by a
// handoff is not a partner here.
std::set<AgentId> collect_collaboration_partners(const Graph& graph, AgentId agent) {
    std::set<AgentId> partners;
    for (const Link& link : graph.links) {
        if (link.kind != LinkKind::Collaborate || !link_endpoints_hold_specialties(graph, link)) continue;
        if (link.from == agent) partners.insert(link.to);
        else if (link.to == agent) partners.insert(link.from);
    }
    return partners;
}

// Joins the names as in "Planner + Builder"; the result is empty for an agent without an entry.
std::string agent_specialties(const Graph& graph, AgentId agent) {
    auto it = graph.specialties.find(agent);
    if (it == graph.specialties.end()) return {};
    std::string out;
    for (Specialty s : it->second.items()) {
        if (!out.empty()) out += " + ";
        out += specialty_display_name(s);
    }
    return out;
}

// A handoff from Planner to Builder labelled "draft" reads "Planner → Builder · draft"; without a
// label the separator is left out too, and an end without a role reads "Any role".
std::string format_collaboration_link_summary(const Link& link) {
    std::string out(specialty_display_name(link.from_role));
    out += link.kind == LinkKind::Handoff ? " \u2192 " : " \u2194 ";
    out += specialty_display_name(link.to_role);
    if (!link.label.empty()) out += " \u00b7 " + link.label;
    return out;
}

std::string format_rule_trigger_label(const LinkRule& rule) {
    std::string out(rule_trigger_label(rule.trigger));
    // An approval rule limited to 3 attempts reads "Approved · max 3"; without a limit only the
    // trigger is named.
    if (rule.max_attempts) out += " \u00b7 max " + std::to_string(*rule.max_attempts);
    return out;
}

std::vector<std::string> format_collaboration_link_lines(const Graph& graph, AgentId agent,
                                                         const LabelAuthorOf& author_of) {
    // Worked out once for the whole graph, then searched for each link.
    const std::vector<LinkRule> effective = collect_effective_route_rules(graph);
    std::vector<std::string> lines;
    for (const Link& link : graph.links) {
        if (!is_active_link_of_agent(link, graph, agent)) continue;
        std::string line = std::to_string(link.from.value()) +
                           (link.kind == LinkKind::Collaborate ? " <-> " : " -> HANDOFF ") +
                           std::to_string(link.to.value()) + ": " + format_collaboration_link_summary(link);
        // `author_of` may be empty, and it may return nothing for a link; in both cases the label
        // stands without an author.
        if (author_of && !link.label.empty())
            if (auto author = author_of(link))
                line += " (label written by agent " + std::to_string(author->value()) + ")";
        auto rule = std::find_if(effective.begin(), effective.end(), [&](const LinkRule& r) { return r.link == link; });
        if (rule != effective.end()) {
            // A custom rule is only marked as an inactive draft: its text is left out, so that the
            // reader does not take it for a rule in force.
            if (rule->trigger == RuleTrigger::Custom) {
                line += " [custom rule draft: not active]";
            } else {
                // Begins with a line feed, so one element of the result can span several lines.
                line += "\nAutomatic task-event rule (host executed; inspect receipts before forwarding): " +
                        format_rule_trigger_label(*rule) + ". " + rule->text;
            }
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

std::string format_agent_collaboration_context(const Graph& graph, AgentId agent, const LabelAuthorOf& author_of) {
    std::string specialties = agent_specialties(graph, agent);
    const std::vector<std::string> lines = format_collaboration_link_lines(graph, agent, author_of);
    // An agent with neither specialties nor active links gets no context at all. Having one of the
    // two is enough for the full block.
    if (specialties.empty() && lines.empty()) return {};
    // Must come after the test above, which relies on the string still being empty for an agent
    // without specialties.
    if (specialties.empty()) specialties = "Unspecified";
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Line feeds go between entries only; the text after the list supplies the last one.
        if (i > 0) joined += '\n';
        joined += lines[i];
    }
    return "Workspace collaboration context for agent " + std::to_string(agent.value()) + ":\n" + "Specialties: " +
           specialties +
           ". Use these as focus hints for the current assignment, not extra authority. Planner plans; Explorer "
           "gathers facts; Builder implements; Writer documents; Reviewer checks; Advisor recommends; Watcher monitors "
           "requested events; Orchestrator coordinates only within existing permissions. A specialty does not require "
           "you to perform unrelated work. Self-review is not independent approval.\n"
           "Workflow links (agent IDs):\n" +
           joined +
           "\n"
           "Use quarryden_message to ask a linked partner for facts, context or review when useful, then use their "
           "answer to continue your task. Return requested findings to the sender using the same correlation_id and "
           "reply_to_delivery_id when provided. Choose the route matching the part of your work: Planner routes carry "
           "plans; Builder routes carry implementation; role-specific routes to different reviewers are independent. "
           "Only Collaborate links permit peer messaging in both directions. Typed handoff rules are executed by the "
           "host after matching task outcomes; submit results and record reviews normally, and inspect handoff "
           "receipts before creating successor work. Handoff arrows use the displayed default task-event rule unless "
           "a custom draft overrides it. The required review remains enforced; correction routes return work only "
           "after changes are requested. Escalate upstream defects to the manager/orchestrator for resolution. "
           "Handoff links do not grant manager authority, provider permissions or independent approval. Do not create "
           "automatic forwarding loops. Follow the user's current task and existing workspace permissions.\n\n";
}

}  // namespace vantoril::campus
