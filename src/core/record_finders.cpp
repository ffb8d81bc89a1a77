#include "core/record_finders.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/text.h"
#include "core/agent_tools.h"
#include "json/record.h"

namespace vantoril::window {

std::string format_plan_link_drift(const PlanLinkDrift& drift) {
    std::string text;
    if (std::holds_alternative<PlanLinkCurrent>(drift)) {
        text = "Current";
    } else if (const auto* d = std::get_if<PlanLinkDrifted>(&drift)) {
        text = fmt::format("Drifted {{ current_content_revision: {}, current_metadata_revision: {} }}",
                           json::debug_quoted(d->current_content_revision), d->current_metadata_revision);
    } else {
        const auto& m = std::get<PlanLinkMissing>(drift);
        text = fmt::format("Missing {{ last_seen_title: {}, last_seen_content_revision: {} }}",
                           json::debug_quoted(m.last_seen_title), json::debug_quoted(m.last_seen_content_revision));
    }
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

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

bool is_reasoning_effort_option(std::string_view category, std::string_view id) {
    if (category == "reasoning" || category == "reasoning_effort" || category == "thought_level") return true;
    return id == "thinking_level" || id == "reasoningEffort" || id == "reasoning_effort";
}

bool is_listed_elsewhere(std::string_view category, std::string_view id) {
    return base::equal_ignoring_ascii_case(category, "mode") || base::equal_ignoring_ascii_case(category, "model") ||
           is_reasoning_effort_option(category, id);
}

std::vector<json::Value> keep_plugin_and_workspace_tools(std::vector<json::Value> definitions) {
    std::erase_if(definitions, [](const json::Value& d) {
        const json::Value* name = d.find("name");
        const tools::AgentTool* tool = name && name->is_string() ? agent_tools().find(name->as_string()) : nullptr;
        return !tool || (tool->handler != tools::ToolHandler::Plugin && tool->handler != tools::ToolHandler::Workspace);
    });
    return definitions;
}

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

std::vector<Notice> collect_pending_approvals_of_agent(const std::map<std::string, Notice>& pending,
                                                       const AgentIncarnation& agent) {
    std::vector<Notice> out;
    for (const auto& [key, notice] : pending) {
        const auto* request = std::get_if<RequestNoticeSource>(&notice.source);
        if (request && request->agent == agent) out.push_back(notice);
    }
    return out;
}

std::vector<std::pair<std::uint64_t, std::pair<std::uint16_t, std::uint16_t>>> collect_room_candidate_positions(
    std::span<const CollaborationCandidate> candidates, const storage::Graph& graph) {
    std::vector<std::pair<std::uint64_t, std::pair<std::uint16_t, std::uint16_t>>> out;
    for (const CollaborationCandidate& c : candidates) {
        auto it = graph.positions.find(c.agent);
        if (it == graph.positions.end() || it->second.group != c.room) continue;
        out.push_back({c.id, {it->second.x, it->second.y}});
    }
    return out;
}

std::vector<std::pair<std::uint64_t, std::string>> collect_candidate_specialty_labels(
    std::span<const CollaborationCandidate> candidates, const std::function<std::string(std::uint64_t)>& label_of) {
    std::vector<std::pair<std::uint64_t, std::string>> out;
    for (const CollaborationCandidate& c : candidates) {
        std::string label = label_of(c.agent);
        if (!label.empty()) out.emplace_back(c.id, std::move(label));
    }
    return out;
}

std::vector<std::uint64_t> collect_other_candidate_ids(std::span<const CollaborationCandidate> candidates,
                                                       std::uint64_t agent) {
    std::vector<std::uint64_t> out;
    for (const CollaborationCandidate& c : candidates)
        if (c.agent != agent) out.push_back(c.id);
    return out;
}

const storage::LinkRule* find_link_rule(const storage::Link& link, std::span<const storage::LinkRule> rules) {
    for (const storage::LinkRule& rule : rules)
        if (rule.link == link) return &rule;
    return nullptr;
}

std::vector<std::pair<std::size_t, const storage::LinkRule*>> collect_routed_links_with_rules(
    std::span<const storage::Link> links, std::span<const CollaborationCandidate> candidates,
    std::span<const storage::LinkRule> rules) {
    auto in_room = [&](std::uint64_t agent) {
        return std::any_of(candidates.begin(), candidates.end(),
                           [&](const CollaborationCandidate& c) { return c.agent == agent; });
    };
    std::vector<std::pair<std::size_t, const storage::LinkRule*>> out;
    std::size_t position = 0;
    for (const storage::Link& link : links) {
        if (!in_room(link.from) || !in_room(link.to)) continue;
        if (const storage::LinkRule* rule = find_link_rule(link, rules)) out.emplace_back(position, rule);
        ++position;
    }
    return out;
}

std::optional<std::vector<std::string>> read_capability_list(const json::Value& capabilities) {
    if (!capabilities.is_array()) return std::nullopt;
    std::vector<std::string> out;
    for (const json::Value& element : capabilities.as_array()) {
        if (!element.is_string() || element.as_string().empty() || element.as_string().size() > 128)
            return std::nullopt;
        out.push_back(element.as_string());
    }
    return out;
}

std::vector<Vec2> rotate_offsets_about_rect_center(Rect rect, float angle, std::span<const Vec2> offsets) {
    const float cx = (rect.left + rect.right) * 0.5f;
    const float cy = (rect.top + rect.bottom) * 0.5f;
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    std::vector<Vec2> out;
    out.reserve(offsets.size());
    for (Vec2 o : offsets) out.push_back({cx + o.x * c - o.y * s, cy + o.x * s + o.y * c});
    return out;
}

}  // namespace vantoril::window
