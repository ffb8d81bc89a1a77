#pragma once
// Small selection routines shared by the window and its neighbours: each walks
// one list in source order and keeps what passes one exact test.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "json/value.h"
#include "plans/plan_lifecycle.h"
#include "manager/manager_records.h"
#include "storage/settings.h"
#include "base/color.h"
#include "base/geometry.h"
#include "core/notices.h"

namespace vantoril::window {

// ---- plan link drift

using plans::PlanLinkCurrent;
using plans::PlanLinkDrifted;
using plans::PlanLinkMissing;
using PlanLinkDrift = plans::PlanLinkState;

// The structural form with every ASCII capital lowered, e.g.
// `drifted { current_content_revision: "ab", current_metadata_revision: 7 }`.
std::string format_plan_link_drift(const PlanLinkDrift& drift);

// ---- start-up selections

// Kept agents to bring back: restore set and start-up not disabled.
std::vector<storage::ConversationProfile> collect_restorable_conversations(
    std::span<const storage::ConversationProfile> conversations);
// Saved terminals that start with the application.
std::vector<storage::LaunchProfile> collect_startup_launch_profiles(std::span<const storage::LaunchProfile> profiles);

// ---- one agent's provider settings and approvals

// Category exactly "reasoning", "reasoning_effort" or "thought_level", or else
// id exactly "thinking_level", "reasoningEffort" or "reasoning_effort".
bool is_reasoning_effort_option(std::string_view category, std::string_view id);

// The configuration options an agent's settings list: not the mode or model
// (category compared ASCII-case-insensitively) and not the reasoning effort.
bool is_listed_elsewhere(std::string_view category, std::string_view id);
template <class Option>
std::vector<Option> keep_listed_config_options(std::vector<Option> options) {
    std::erase_if(options, [](const Option& o) { return is_listed_elsewhere(o.category, o.id); });
    return options;
}

// Of the tool catalogue's definitions, the two the standard-input server takes
// over: the workspace snapshot and the plugin tool, found by exact name.
std::vector<json::Value> keep_plugin_and_workspace_tools(std::vector<json::Value> definitions);

// One agent's task lines: "Task" when it is the assignee, else "Review",
// " #<id> · <state>", a line feed and the title; at most `limit`.
std::vector<std::string> format_agent_task_lines(std::span<const manager::ManagedTask> tasks, std::uint64_t agent,
                                                 std::size_t limit);

// The first reasoning-effort option that offers the wanted value; any option
// type with `category`, `id` and `choices[].value` (the ACP configuration option).
template <class Option>
std::optional<Option> find_reasoning_effort_option(std::span<const Option> options, std::string_view wanted) {
    for (const Option& option : options) {
        if (!is_reasoning_effort_option(option.category, option.id)) continue;
        for (const auto& choice : option.choices)
            if (choice.value == wanted) return option;
    }
    return std::nullopt;
}

// The pending approval notices of one agent incarnation, in key order.
std::vector<Notice> collect_pending_approvals_of_agent(const std::map<std::string, Notice>& pending,
                                                       const AgentIncarnation& agent);

// ---- the collaboration editor of a room

// One agent or occupant of the room as the editor lists it.
struct CollaborationCandidate {
    std::uint64_t agent = 0;  // its key in the collaboration graph
    std::uint64_t id = 0;     // the entry's identifier
    std::uint64_t room = 0;
    bool operator==(const CollaborationCandidate&) const = default;
};

// (entry id, (x, y)) of each candidate placed in its own room.
std::vector<std::pair<std::uint64_t, std::pair<std::uint16_t, std::uint16_t>>> collect_room_candidate_positions(
    std::span<const CollaborationCandidate> candidates, const storage::Graph& graph);
// (entry id, label) of each candidate whose specialty label is not empty.
std::vector<std::pair<std::uint64_t, std::string>> collect_candidate_specialty_labels(
    std::span<const CollaborationCandidate> candidates, const std::function<std::string(std::uint64_t)>& label_of);
// Entry ids of the candidates other than the agent: the route's destinations.
std::vector<std::uint64_t> collect_other_candidate_ids(std::span<const CollaborationCandidate> candidates,
                                                       std::uint64_t agent);
// The first rule, in rule order, whose link equals the link in every member.
const storage::LinkRule* find_link_rule(const storage::Link& link, std::span<const storage::LinkRule> rules);
// (running position among the room's links, its first rule) of each link with
// both ends in the room that has a rule; links with an end outside do not count.
std::vector<std::pair<std::size_t, const storage::LinkRule*>> collect_routed_links_with_rules(
    std::span<const storage::Link> links, std::span<const CollaborationCandidate> candidates,
    std::span<const storage::LinkRule> rules);

// ---- application connections

// A discovery file's capability list: every element a string of 1 to 128
// bytes; anything else makes the whole list invalid.
std::optional<std::vector<std::string>> read_capability_list(const json::Value& capabilities);

// ---- geometry

// Each offset turned by the angle about the rectangle's centre.
std::vector<Vec2> rotate_offsets_about_rect_center(Rect rect, float angle, std::span<const Vec2> offsets);

}  // namespace vantoril::window
