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

// ---- start-up selections

// Both selections are collected whole: each caller takes every match at once.
// Kept agents to bring back: restore set and start-up not disabled.
std::vector<storage::ConversationProfile> collect_restorable_conversations(
    std::span<const storage::ConversationProfile> conversations);
// Saved terminals that start with the application.
std::vector<storage::LaunchProfile> collect_startup_launch_profiles(std::span<const storage::LaunchProfile> profiles);

// ---- one agent's provider settings and approvals

// Category exactly "reasoning", "reasoning_effort" or "thought_level", or else
// id exactly "thinking_level", "reasoningEffort" or "reasoning_effort": the
// option a chosen effort is sent through.
bool is_reasoning_effort_option(std::string_view category, std::string_view id);

// A key naming the reasoning effort ("effort", "reasoning", "reasoning_effort",
// "reasoningEffort", "thought_level", "thinking_level"), ASCII case ignored.
bool is_effort_key(std::string_view text);

// The configuration options an agent's settings list, in list order: not the
// mode or model (category, ASCII case ignored) and not effort-like (category or
// else id an effort key). The effort test is the case-blind one, wider than
// is_reasoning_effort_option: the effort picker takes any effort-like option,
// so a narrower test would list it a second time.
bool is_listed_elsewhere(std::string_view category, std::string_view id);
template <class Option>
std::vector<Option> keep_listed_config_options(std::vector<Option> options) {
    std::erase_if(options, [](const Option& o) { return is_listed_elsewhere(o.category, o.id); });
    return options;
}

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

// ---- the collaboration editor of a room

// The first rule, in rule order, whose link equals the link in every member.
const storage::LinkRule* find_link_rule(const storage::Link& link, std::span<const storage::LinkRule> rules);

}  // namespace vantoril::window
