/*
 * Holds the list selections and option tests shared by the window's panels. The selections copy
 * matches in source order, while the link lookup returns a pointer into the caller's list. Two
 * effort tests exist side by side: an exact one that finds the option to send an effort through,
 * and a wider, case-blind one that keeps effort options out of the general list.
 */
#include "core/record_finders.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/text.h"
#include "core/agent_tools.h"
#include "json/record.h"

namespace vantoril::window {

std::vector<storage::ConversationProfile> collect_restorable_conversations(
    std::span<const storage::ConversationProfile> conversations) {
    std::vector<storage::ConversationProfile> out;
    for (const auto& c : conversations)
        if (c.runtime.restore && !c.runtime.startup_disabled) out.push_back(c);
    return out;
}

std::vector<storage::LaunchProfile> collect_startup_launch_profiles(std::span<const storage::LaunchProfile> profiles) {
    std::vector<storage::LaunchProfile> out;
    for (const auto& p : profiles)
        if (p.startup) out.push_back(p);
    return out;
}

// Either argument is enough, and case counts: category "thought_level" passes with any id, while a
// plain "effort" passes in neither place.
bool is_reasoning_effort_option(std::string_view category, std::string_view id) {
    if (category == "reasoning" || category == "reasoning_effort" || category == "thought_level") return true;
    return id == "thinking_level" || id == "reasoningEffort" || id == "reasoning_effort";
}

namespace {

constexpr std::string_view kEffortKeys[] = {"effort",          "reasoning",     "reasoning_effort",
                                            "reasoningEffort", "thought_level", "thinking_level"};

}  // namespace

bool is_effort_key(std::string_view text) {
    return std::any_of(std::begin(kEffortKeys), std::end(kEffortKeys),
                       [&](std::string_view key) { return base::equal_ignoring_ascii_case(text, key); });
}

// Mode and model are recognised by category only, so an option whose id is "model" under another
// category stays listed. Effort is recognised by category or id.
bool is_listed_elsewhere(std::string_view category, std::string_view id) {
    return base::equal_ignoring_ascii_case(category, "mode") || base::equal_ignoring_ascii_case(category, "model") ||
           is_effort_key(category) || is_effort_key(id);
}

// The tasks are not filtered by agent: each one up to the limit gets a line, and a task without an
// assignee reads "Review". The caller therefore passes only tasks that concern this agent.
std::vector<std::string> format_agent_task_lines(std::span<const manager::ManagedTask> tasks, std::uint64_t agent,
                                                 std::size_t limit) {
    std::vector<std::string> lines;
    for (const manager::ManagedTask& t : tasks) {
        if (lines.size() >= limit) break;
        const bool assignee = t.assignee_id && *t.assignee_id == agent;
        lines.push_back(fmt::format("{} #{} \u00B7 {}\n{}", assignee ? "Task" : "Review", t.id,
                                    json::display_name(t.state), t.title));
    }
    return lines;
}

// The result points into `rules` and is valid only as long as that storage; null means no rule has
// this link.
const storage::LinkRule* find_link_rule(const storage::Link& link, std::span<const storage::LinkRule> rules) {
    for (const storage::LinkRule& rule : rules)
        if (rule.link == link) return &rule;
    return nullptr;
}

}  // namespace vantoril::window
