/*
 * Turns provider tasks into the short texts of a panel and looks after the ids of its expanded
 * items. Most functions only read their input and return new strings or copies; the last two
 * change the panel state they are given. Long text is split line by line and only as far as it is
 * shown.
 */
#include "desks/provider_task_rows.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>

#include "agents/claude/claude_tasks.h"
#include "base/text.h"

namespace vantoril::window {

std::string provider_task_name(const agents::ProviderTask& task) {
    // The subagent type wins whatever the kind is, even for "local_bash".
    if (task.subagent_type) return *task.subagent_type;
    if (task.kind == "local_agent") return "Subagent";
    if (task.kind == "local_bash") return "Shell";
    return task.kind.empty() ? std::string("task") : task.kind;
}

std::string provider_task_title(const agents::ProviderTask& task) {
    return fmt::format("{} \u00b7 {}", provider_task_name(task), task.description.empty() ? "Task" : task.description);
}

std::vector<agents::ProviderTask> running_provider_tasks(const std::vector<agents::ProviderTask>* tasks) {
    std::vector<agents::ProviderTask> running;
    // A null list gives an empty result, just like a list with nothing running.
    if (tasks)
        for (const agents::ProviderTask& task : *tasks)
            if (task.status == agents::TaskStatus::Running) running.push_back(task);
    return running;
}

std::string provider_task_facts(const agents::ProviderTask& task, std::chrono::system_clock::time_point now) {
    // A reported duration wins over the time counted up to now. Seconds are cut, not rounded:
    // 12999 ms reads "12s".
    const std::uint64_t ms = task.duration_ms ? *task.duration_ms : agents::provider_task_elapsed_ms(task, now);
    std::string out = fmt::format("{}s", ms / 1000);
    if (task.total_tokens) out += fmt::format(" \u00b7 {} tokens", *task.total_tokens);
    // Zero tool calls are left out, while a known token count of zero is still shown.
    if (task.tool_uses && *task.tool_uses != 0) out += fmt::format(" \u00b7 {} tool calls", *task.tool_uses);
    if (task.backgrounded) out += " \u00b7 background";
    return out;
}

namespace {

// The first `most` lines: a long report is not split past what is shown.
std::vector<std::string_view> lines_of(std::string_view text, std::size_t most = SIZE_MAX) {
    std::vector<std::string_view> out;
    // A line end at the very end adds no empty line: "a\r\nb\n" gives "a" and "b". Blank lines in
    // between are kept.
    while (!text.empty() && out.size() < most) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return out;
}

}  // namespace

std::string first_summary_line(std::string_view summary) {
    // Line by line, so a long summary is read only up to its first line that shows.
    while (!summary.empty()) {
        const std::size_t end = summary.find('\n');
        std::string_view line = summary.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!base::is_blank(line)) return std::string(line);
        if (end == std::string_view::npos) break;
        summary.remove_prefix(end + 1);
    }
    return {};
}

std::vector<std::string> bounded_detail_lines(std::string_view text, std::size_t limit) {
    std::vector<std::string> out;
    // Asks for one line more than is shown, just to learn whether more remain. With a limit of 3,
    // a text of 10 lines is split into 4, and 3 of them and the ellipsis come back.
    const std::vector<std::string_view> lines = lines_of(text, limit + 1);
    for (std::size_t i = 0; i < lines.size() && i < limit; ++i) out.emplace_back(lines[i]);
    if (lines.size() > limit) out.emplace_back("\u2026");
    return out;
}

void keep_listed_expanded(ProviderTaskPanelState& state, const std::vector<agents::ProviderTask>& tasks) {
    // An id whose task is no longer in the list is dropped, so the state does not grow with tasks
    // that are gone.
    std::erase_if(state.expanded, [&](const std::string& id) {
        return std::none_of(tasks.begin(), tasks.end(), [&](const agents::ProviderTask& t) { return t.id == id; });
    });
}

void toggle_expanded(ProviderTaskPanelState& state, const std::string& id) {
    auto it = std::find(state.expanded.begin(), state.expanded.end(), id);
    if (it != state.expanded.end()) state.expanded.erase(it);
    else state.expanded.push_back(id);
}

}  // namespace vantoril::window
