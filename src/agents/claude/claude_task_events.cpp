/*
 * Folds what Claude Code reports beside the main turn into the conversation: task records go to
 * `c.tasks`, while activity texts, rate limits and context size go to `c.display`. A start line
 * creates the record, and later lines find it by its id, so reports on a task that was not added,
 * or has been dropped since, change nothing. Subagent messages become items of their task, where a
 * tool call is added as running and its result later completes the same item. Members that are
 * missing or of the wrong kind are skipped or get a default.
 */
#include "agents/claude/claude_task_events.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "agents/claude/claude_tasks.h"
#include "agents/claude/claude_tools.h"
#include "agents/claude/claude_usage.h"
#include "base/text.h"

namespace vantoril::agents {

namespace {


// The shared null lets lookups be chained through missing members without a check at each step.
// Otherwise the reference points into `v` and lasts no longer than `v` does.
const json::Value& event_member_or_null(const json::Value& v, std::string_view key) {
    static const json::Value null;
    const auto* m = v.find(key);
    return m ? *m : null;
}

// The pointer leads into `c.tasks`, so it must not be kept across an insertion or removal there.
ProviderTask* task_of_line(ClaudeConversation& c, const json::Value& line) {
    auto id = json::member_string(line, "task_id");
    if (!id) return nullptr;
    auto it = std::find_if(c.tasks.begin(), c.tasks.end(), [&](const ProviderTask& t) { return t.id == *id; });
    return it == c.tasks.end() ? nullptr : &*it;
}

// Times before the epoch give 0, since the cast to unsigned would turn a negative count into a
// huge one.
std::uint64_t wall_clock_ms(std::chrono::system_clock::time_point at) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace

// The oldest items leave first: adding a 49th drops the first. A tool result that arrives after
// its call was dropped finds no item and is ignored.
void push_provider_task_item(ProviderTask& task, ProviderTaskItem item) {
    task.items.push_back(std::move(item));
    while (task.items.size() > claude_task_items_kept) task.items.pop_front();
}

// Takes over only counts that are unsigned numbers. Anything else keeps the earlier value, so a
// report with partial usage, or none, does not erase what is known.
void read_claude_task_usage(ProviderTask& task, const json::Value& usage) {
    auto take = [&](std::string_view key, std::optional<std::uint64_t>& field) {
        if (const auto* v = usage.find(key); v && v->kind() == json::Kind::Unsigned) field = v->as_u64();
    };
    take("total_tokens", task.total_tokens);
    take("tool_uses", task.tool_uses);
    take("duration_ms", task.duration_ms);
}

// Needs only a "task_id"; the other members have defaults or stay unset. The record is built
// completely before the list is touched.
void add_claude_task(ClaudeConversation& c, const json::Value& line) {
    auto id = json::member_string(line, "task_id");
    if (!id) return;
    ProviderTask task;
    task.id = *id;
    auto description = json::member_string(line, "description");
    task.description = cut_display_text(description ? std::string_view(*description) : std::string_view("Task"), claude_task_text_chars);
    auto kind = json::member_string(line, "task_type");
    task.kind = kind ? *kind : "task";
    if (auto subagent = json::member_string(line, "subagent_type")) task.subagent_type = *subagent;
    if (const auto* background = line.find("is_backgrounded"); background && background->is_bool())
        task.backgrounded = background->as_bool();
    if (auto tool_use = json::member_string(line, "tool_use_id")) task.tool_use_id = *tool_use;

    // A repeated start for the same id replaces the old record and its items. Removing it before
    // the limit is applied means that a restart in a full list pushes out no other task.
    std::erase_if(c.tasks, [&](const ProviderTask& t) { return t.id == task.id; });
    // Makes room for the one task added below: with 32 kept, the loop ends at 31 or fewer. The
    // earliest task that no longer runs goes first, and a running one is given up only when all of
    // them run.
    while (c.tasks.size() > claude_tasks_kept - 1) {
        auto finished = std::find_if(c.tasks.begin(), c.tasks.end(),
                                     [](const ProviderTask& t) { return t.status != TaskStatus::Running; });
        c.tasks.erase(finished != c.tasks.end() ? finished : c.tasks.begin());
    }
    // Has to come before the move into the list, which empties the strings read here.
    c.display.append_recent_activity_text(task.subagent_type
                                              ? "Task started · " + *task.subagent_type + " · " + task.description
                                              : "Task started · " + task.description);
    task.status = TaskStatus::Running;
    task.started = std::chrono::system_clock::now();
    task.started_at_ms = wall_clock_ms(task.started);
    c.tasks.push_back(std::move(task));
}

// Applies only the members that "patch" holds. Without a patch the lookups below find nothing and
// the task stays as it was.
void update_claude_task(ClaudeConversation& c, const json::Value& line) {
    ProviderTask* task = task_of_line(c, line);
    if (!task) return;
    const auto& patch = event_member_or_null(line, "patch");
    if (auto status = json::member_string(patch, "status")) {
        task->status = classify_task_status_text(*status);
        if (task->status != TaskStatus::Running) task->finished = std::chrono::system_clock::now();
    }
    if (const auto* background = patch.find("is_backgrounded"); background && background->is_bool())
        task->backgrounded = background->as_bool();
}

void record_claude_task_progress(ClaudeConversation& c, const json::Value& line) {
    ProviderTask* task = task_of_line(c, line);
    if (!task) return;
    if (auto tool = json::member_string(line, "last_tool_name")) task->last_tool = *tool;
    auto summary = json::member_string(line, "summary");
    // The description stands in only when "summary" is missing or not a string. A blank summary
    // does not fall back to it and leaves the earlier text in place.
    if (!summary) summary = json::member_string(line, "description");
    if (summary && !base::is_blank(*summary)) task->summary = cut_display_text(*summary, claude_task_text_chars);
    read_claude_task_usage(*task, event_member_or_null(line, "usage"));
}

// Closes the record but keeps it in the list, so its result can still be shown until newer tasks
// push it out. A line without a status counts as completed.
void finish_claude_task(ClaudeConversation& c, const json::Value& line) {
    ProviderTask* task = task_of_line(c, line);
    if (!task) return;
    auto status_text = json::member_string(line, "status");
    task->status = classify_task_status_text(status_text ? std::string_view(*status_text) : std::string_view("completed"));
    task->finished = std::chrono::system_clock::now();
    // The final summary replaces the short progress text and may be far longer: 4096 bytes against
    // 160 characters. A blank one keeps the last progress text.
    if (auto summary = json::member_string(line, "summary"); summary && !base::is_blank(*summary))
        task->summary = truncate_with_ellipsis(*summary, claude_task_summary_bytes);
    read_claude_task_usage(*task, event_member_or_null(line, "usage"));
    const std::string& label = task->subagent_type ? *task->subagent_type : task->kind;
    c.display.append_recent_activity_text(
        fmt::format("Task {} · {} · {}", provider_task_status_text(task->status), label, task->description));
}

// Finds the task by "agent_id", or by the tool call that started it when the line has no such id.
// An "agent_id" that matches no task ends the search; the parent id is not tried then.
void record_claude_subagent_message(ClaudeConversation& c, const json::Value& line) {
    ProviderTask* task = nullptr;
    if (auto agent = json::member_string(line, "agent_id")) {
        auto it = std::find_if(c.tasks.begin(), c.tasks.end(), [&](const ProviderTask& t) { return t.id == *agent; });
        if (it != c.tasks.end()) task = &*it;
    } else if (auto parent = json::member_string(line, "parent_tool_use_id")) {
        auto it = std::find_if(c.tasks.begin(), c.tasks.end(),
                               [&](const ProviderTask& t) { return t.tool_use_id == *parent; });
        if (it != c.tasks.end()) task = &*it;
    }
    if (!task) return;

    // Plain string content is wrapped as a single text block so that the loop below handles both
    // forms. `blocks` may point at `single`, which therefore has to live as long as the loop.
    json::Array single;
    const json::Array* blocks = nullptr;
    const auto& content = event_member_or_null(event_member_or_null(line, "message"), "content");
    if (content.is_array()) {
        blocks = &content.as_array();
    } else if (content.is_string()) {
        json::Object block;
        block.set("text", content.as_string());
        block.set("type", "text");
        single.push_back(std::move(block));
        blocks = &single;
    } else {
        return;
    }
    auto type = json::member_string(line, "type");
    const bool user_line = type && *type == "user";
    for (std::size_t i = 0; i < blocks->size() && i < claude_subagent_blocks; ++i) {
        const json::Value& block = (*blocks)[i];
        auto kind = json::member_string(block, "type");
        if (!kind) continue;
        if (*kind == "tool_use") {
            auto id = json::member_string(block, "id");
            if (!id) continue;
            auto name = json::member_string(block, "name");
            const std::string tool = name ? *name : "tool";
            task->last_tool = tool;
            // The call's id is stored with the item because the matching "tool_result" block,
            // which comes later, finds its item by it.
            push_provider_task_item(*task, {*id, "tool", claude_tool_title(tool, event_member_or_null(block, "input")), "",
                                            "running"});
        } else if (*kind == "text" && !user_line) {
            // Text reaches this branch only from lines that are not of type "user"; from user
            // lines just the tool blocks are taken.
            auto text = json::member_string(block, "text");
            if (!text || base::is_blank(*text)) continue;
            push_provider_task_item(*task, {std::nullopt, "text", "",
                                            truncate_with_ellipsis(*text, claude_subagent_text_bytes), "completed"});
        } else if (*kind == "tool_result") {
            auto id = json::member_string(block, "tool_use_id");
            if (!id) continue;
            // Text items carry no id and so can never match here.
            auto item = std::find_if(task->items.begin(), task->items.end(),
                                     [&](const ProviderTaskItem& it) { return it.id == *id; });
            if (item == task->items.end()) continue;
            // A missing or non-boolean "is_error" counts as success. The item's text changes only
            // when the result has something to show.
            const auto* error = block.find("is_error");
            item->state = error && error->is_bool() && error->as_bool() ? "failed" : "completed";
            if (auto text = claude_tool_result_text(block))
                item->text = truncate_with_ellipsis(*text, claude_subagent_text_bytes);
        }
    }
}

// Updates one window, the five-hour or the seven-day one, and leaves the other as it is. Other
// types, or a line without a usable number, only add the activity text.
void read_claude_rate_limit_event(ClaudeConversation& c, const json::Value& line) {
    const auto& info = event_member_or_null(line, "rate_limit_info");
    auto type = json::member_string(info, "rateLimitType");
    const auto utilization = finite_number(info.find("utilization"));
    if (type && utilization && (*type == "five_hour" || *type == "seven_day")) {
        const bool session = *type == "five_hour";
        // The value may be null, for instance after a plan usage reply without limits, and must be
        // an object before a window can be set in it.
        if (!c.display.rate_limits.is_object()) c.display.rate_limits = json::Object{};
        std::optional<std::uint64_t> reset;
        if (const auto* at = info.find("resetsAt"); at && at->kind() == json::Kind::Unsigned) reset = at->as_u64();
        // "utilization" is a fraction here and the window wants percent, so 0.42 is stored as 42.
        c.display.rate_limits.as_object().set(
            session ? "primary" : "secondary",
            claude_limit_window(session ? claude_session_window_minutes : claude_weekly_window_minutes,
                                *utilization * 100, reset));
    }
    auto status = json::member_string(info, "status");
    std::string share;
    if (utilization) {
        // Clamped for the text as the window does for itself: 0.42 reads " · 42%" and 1.2 reads "
        // · 100%".
        double p = std::clamp(*utilization * 100, 0.0, 100.0);
        share = fmt::format(" · {:.0f}%", p);
    }
    c.display.append_recent_activity_text(fmt::format("Usage {} · {}{}", type ? *type : std::string("usage"),
                                                      status ? *status : std::string("allowed"), share));
}

// Both token counts must be unsigned and the maximum above zero, or the whole reply is ignored and
// the earlier figures stay.
void apply_claude_context_usage(ClaudeConversation& c, const json::Value& reply) {
    const auto* total = reply.find("totalTokens");
    const auto* max = reply.find("maxTokens");
    if (!total || total->kind() != json::Kind::Unsigned || !max || max->kind() != json::Kind::Unsigned ||
        max->as_u64() == 0)
        return;
    c.display.context_used_tokens = total->as_u64();
    c.display.context_window_tokens = max->as_u64();
    auto percent = finite_number(reply.find("percentage"));
    // A missing or out-of-range percentage clears the old one, which would otherwise stand beside
    // token counts it does not belong to.
    if (percent && *percent >= 0 && *percent <= 100) c.display.context_percent = *percent;
    else c.display.context_percent.reset();
    c.display.push_acp_transcript_entry(event::ContextUsage{total->as_u64(), max->as_u64()}, running_turn(c),
                                        c.session_id);
}

// Replaces all windows at once, including those set by rate limit events. Unless the reply says
// outright that limits are available, the value becomes null.
void apply_claude_plan_usage(ClaudeConversation& c, const json::Value& reply) {
    const auto* available = reply.find("rate_limits_available");
    if (available && available->is_bool() && available->as_bool())
        c.display.rate_limits = convert_claude_rate_limits(event_member_or_null(reply, "rate_limits"));
    else
        c.display.rate_limits = json::Value();
}

}  // namespace vantoril::agents
