// Claude's plan limits, rate-limit events, context usage and task lines.
#include <gtest/gtest.h>

#include "support/json_text.h"
#include "agents/claude/claude_task_events.h"
#include "agents/claude/claude_usage.h"
#include "agents/claude/claude_wire.h"
#include "json/text_reader.h"
#include "json/writer.h"

namespace vantoril::agents {
namespace {

// A text that does not parse fails the test but yields a null value, so the failed result is never
// dereferenced.
json::Value parse(std::string_view text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v.ok()) << text;
    return v.ok() ? *v : json::Value();
}

using vantoril::test::compact;

constexpr std::uint64_t kMarch5 = 1741178096;  // 2025-03-05T12:34:56Z

TEST(ClaudeUsageLimits, ReadsResetTimes) {
    // An offset is subtracted to reach UTC: 17:34:56+05:00 and 07:34:56-05 are both 12:34:56Z.
    // February 2025 has 28 days, so day 30 lands on 2 March, and second 60 carries over in the
    // same way, yet month 13 and hour 24 are refused. The year 600000000000 comes to about 1.89e19
    // seconds, just past the unsigned 64-bit maximum of about 1.84e19.
    struct Case {
        std::string_view text;
        std::optional<std::uint64_t> seconds;
    } cases[] = {
        {"2025-03-05T12:34:56Z", kMarch5},
        {"2025-03-05T12:34:56.789Z", kMarch5},
        {"2025-03-05T17:34:56+05:00", kMarch5},
        {"2025-03-05T07:34:56-05", kMarch5},
        {"2025-03-05t12:34:56Z", std::nullopt},  // only an upper-case T splits
        {"2025-02-30T00:00:00Z", 1740873600},   // rolls over into 2025-03-02
        {"2025-03-02T00:00:00Z", 1740873600},
        {"2025-03-05T12:34:60Z", kMarch5 + 4},   // a leap second
        {"2025-03-05T12:34:56", std::nullopt},   // no zone
        {"1969-12-31T23:59:59Z", std::nullopt},  // before 1970
        {"2025-13-01T00:00:00Z", std::nullopt},
        {"2025-03-05T24:00:00Z", std::nullopt},
        {"+2025-03-05T12:34:56Z", kMarch5},
        // Years far ahead are read exactly; only a moment beyond 64 bits is refused.
        {"9999-12-31T23:59:59Z", 253402300799},
        {"1000001-01-01T00:00:00Z", 31494816403200},
        {"600000000000-01-01T00:00:00Z", std::nullopt},
        {"99999999999999999999-01-01T00:00:00Z", std::nullopt},
        {"2025-03-05T12:34:56+99999999999999999:00", std::nullopt},
        {"2025-03-05T12:34:56-99999999999:00", kMarch5 + 99999999999ull * 3600},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_rfc3339_seconds(c.text), c.seconds) << c.text;
}

TEST(ClaudeUsageLimits, ConvertsUsageReportsIntoWindows) {
    // Session limits become a primary window of 300 minutes (5 hours), and weekly ones a window of
    // 10080 minutes (7 days), filed under the trimmed model name or as secondary when that name is
    // blank. Percentages are held to 0..100, so 120 becomes 100 and -5 becomes 0. An unknown group
    // or a percentage given as text is skipped, and a report with no usable entry gives null. A
    // reset time that cannot be read drops only resetsAt, not its window.
    struct Case {
        std::string_view report;
        std::string_view windows;
    } cases[] = {
        {R"({"limits":[{"group":"session","percent":37.5,"resets_at":"2025-03-05T12:34:56Z"}]})",
         R"({"primary":{"resetsAt":1741178096,"usedPercent":37.5,"windowDurationMins":300}})"},
        {R"({"limits":[{"group":"weekly","percent":120,"scope":{"model":{"display_name":" Opus "}}},
                       {"group":"weekly","percent":-5,"scope":{"model":{"display_name":"  "}}}]})",
         R"({"secondary":{"usedPercent":0.0,"windowDurationMins":10080},"weekly:Opus":{"scope":"Opus","usedPercent":100.0,"windowDurationMins":10080}})"},
        {R"({"limits":[{"group":"monthly","percent":5},{"group":"session","percent":"x"}]})", "null"},
        {R"({"five_hour":{"utilization":12,"resets_at":"2025-03-05T17:34:56+05:00"},"seven_day_sonnet":{"utilization":3}})",
         R"({"primary":{"resetsAt":1741178096,"usedPercent":12.0,"windowDurationMins":300},"weekly:Sonnet":{"scope":"Sonnet","usedPercent":3.0,"windowDurationMins":10080}})"},
        {R"({"five_hour":{"utilization":12,"resets_at":"2025-03-05T12:34:56"}})",
         R"({"primary":{"usedPercent":12.0,"windowDurationMins":300}})"},
        {"null", "null"},
    };
    // The expected windows pass through the same parser and writer as the result, so only their
    // content is compared.
    for (const auto& c : cases)
        EXPECT_EQ(compact(convert_claude_rate_limits(parse(c.report))), compact(parse(c.windows))) << c.report;
}

// These events give utilization as a fraction, unlike the usage reports: 0.5 is shown as 50%, and
// 1.25 would be 125% but is held to 100%.
TEST(ClaudeUsageLimits, RateLimitEventsFillWindowsAndActivity) {
    ClaudeConversation c;
    read_claude_line(c, parse(R"({"type":"rate_limit_event","rate_limit_info":{"rateLimitType":"five_hour",
        "utilization":1.25,"status":"allowed_warning","resetsAt":1741178096}})"));
    read_claude_line(c, parse(R"({"type":"rate_limit_event","rate_limit_info":{"rateLimitType":"seven_day_opus",
        "utilization":0.5}})"));
    read_claude_line(c, parse(R"({"type":"rate_limit_event"})"));
    // Only the five-hour event has produced a window; the seven_day_opus one shows up in the
    // activity lines alone.
    EXPECT_EQ(compact(c.display.rate_limits),
              compact(parse(R"({"primary":{"resetsAt":1741178096,"usedPercent":100.0,"windowDurationMins":300}})")));
    ASSERT_EQ(c.display.recent_activity.size(), 3u);
    EXPECT_EQ(c.display.recent_activity[0], "Usage five_hour · allowed_warning · 100%");
    EXPECT_EQ(c.display.recent_activity[1], "Usage seven_day_opus · allowed · 50%");
    // An event without any details still gets a line, with the type given as "usage", the status
    // as "allowed" and no percentage.
    EXPECT_EQ(c.display.recent_activity[2], "Usage usage · allowed");
}

TEST(ClaudeUsageLimits, UsageRepliesSetContextAndPlanLimits) {
    ClaudeConversation c;
    // A window of 0 tokens makes the whole report unusable, so the used count is not stored
    // either.
    apply_claude_context_usage(c, parse(R"({"totalTokens":10,"maxTokens":0})"));
    EXPECT_FALSE(c.display.context_used_tokens);
    // A percentage above 100 is dropped by itself, while the two token counts beside it are kept.
    apply_claude_context_usage(c, parse(R"({"totalTokens":500,"maxTokens":1000,"percentage":101})"));
    EXPECT_EQ(c.display.context_used_tokens, std::optional<std::uint64_t>(500));
    EXPECT_EQ(c.display.context_window_tokens, std::optional<std::uint64_t>(1000));
    EXPECT_FALSE(c.display.context_percent);
    auto entries = c.display.take_acp_transcript_entries();
    // A single entry proves that the refused report before it added nothing to the transcript.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(std::get<event::ContextUsage>(entries[0].event), (event::ContextUsage{500, 1000}));

    apply_claude_plan_usage(c, parse(R"({"rate_limits_available":true,"rate_limits":{"five_hour":{"utilization":40}}})"));
    EXPECT_EQ(compact(c.display.rate_limits), R"({"primary":{"usedPercent":40.0,"windowDurationMins":300}})");
    // When limits are reported as unavailable, the windows stored earlier are cleared and not left
    // to go stale.
    apply_claude_plan_usage(c, parse(R"({"rate_limits_available":false})"));
    EXPECT_TRUE(c.display.rate_limits.is_null());
}

// Builds a start line whose tool use id is "tu-" plus the task id, which later lets subagent lines
// find their task. The \t sits in a raw string, so it reaches the parser as a JSON escape and
// becomes a real tab; the task's description then lacks it and reads "Scanthe docks".
json::Value started(const std::string& id) {
    return parse(R"({"type":"system","subtype":"task_started","task_id":")" + std::string(id) +
                 R"(","description":"Scan\tthe docks","subagent_type":"explorer","tool_use_id":"tu-)" + std::string(id) +
                 R"("})");
}

TEST(ClaudeTasks, TaskLinesKeepTheListCurrent) {
    ClaudeConversation c;
    // Fills the list exactly to its limit of 32, so the next start has to push a task out.
    for (int i = 0; i < 32; ++i) read_claude_line(c, started("t" + std::to_string(i)));
    ASSERT_EQ(c.tasks.size(), 32u);
    EXPECT_EQ(c.tasks[0].description, "Scanthe docks");
    EXPECT_EQ(c.display.recent_activity.back(), "Task started · explorer · Scanthe docks");

    // All running: the 33rd start drops the oldest; with one finished, that one goes.
    read_claude_line(c, started("t32"));
    // The oldest, t0, has gone, which shifts the others down: t1 is now at index 0 and t2 at index
    // 1.
    EXPECT_EQ(c.tasks.front().id, "t1");
    // The status "cancelled" is taken as stopped, as the activity line shows. The task is now
    // finished and so becomes the first to make room.
    read_claude_line(c, parse(R"({"type":"system","subtype":"task_notification","task_id":"t5","status":"cancelled",
        "summary":"stopped early","usage":{"total_tokens":9,"tool_uses":2}})"));
    EXPECT_EQ(c.display.recent_activity.back(), "Task stopped · explorer · Scanthe docks");
    read_claude_line(c, started("t33"));
    ASSERT_EQ(c.tasks.size(), 32u);
    // The older t1 survives because it is still running; the finished t5 was dropped in its place.
    EXPECT_EQ(c.tasks.front().id, "t1");
    EXPECT_TRUE(std::none_of(c.tasks.begin(), c.tasks.end(), [](const ProviderTask& t) { return t.id == "t5"; }));

    // Progress may report only some of the figures: the duration is stored although no token or
    // tool count comes with it.
    read_claude_line(c, parse(R"({"type":"system","subtype":"task_progress","task_id":"t1","last_tool_name":"Grep",
        "summary":"  ","description":"reading","usage":{"duration_ms":40}})"));
    EXPECT_EQ(c.tasks.front().last_tool, std::optional<std::string>("Grep"));
    EXPECT_EQ(c.tasks.front().summary, std::nullopt) << "a blank summary is not taken";
    EXPECT_EQ(c.tasks.front().duration_ms, std::optional<std::uint64_t>(40));
    // An update carries its status inside "patch". A status that ends the task must also set the
    // finish time, or its elapsed time would go on growing.
    read_claude_line(c, parse(R"({"type":"system","subtype":"task_updated","task_id":"t1","patch":{"status":"failed"}})"));
    EXPECT_EQ(c.tasks.front().status, TaskStatus::Failed);
    EXPECT_TRUE(c.tasks.front().finished);

    // The 5000 letters are cut to 4096 and an ellipsis is added after them. This notification has
    // no status, which counts as completed.
    const std::string long_summary(5000, 'a');
    read_claude_line(c, parse(R"({"type":"system","subtype":"task_notification","task_id":"t2","summary":")" +
                              long_summary + R"("})"));
    EXPECT_EQ(c.tasks[1].status, TaskStatus::Completed);
    EXPECT_EQ(c.tasks[1].summary, std::string(4096, 'a') + "…");
}

TEST(ClaudeTasks, RestartsBackgroundingAndCutDescriptions) {
    ClaudeConversation c;
    read_claude_line(c, started("t1"));
    read_claude_line(c, started("t2"));
    // Gives t1 a summary and a token count so that the restart below has old values to lose.
    read_claude_line(c, parse(R"({"type":"system","subtype":"task_progress","task_id":"t1","summary":"half",
        "usage":{"total_tokens":7,"tool_uses":"2"}})"));
    // Added directly, without a provider line, so that the restart also has an old item to clear.
    push_provider_task_item(c.tasks[0], {std::nullopt, "text", "", "old", "completed"});
    EXPECT_EQ(c.tasks[0].total_tokens, std::optional<std::uint64_t>(7));
    EXPECT_FALSE(c.tasks[0].tool_uses) << "a text count is not taken";

    // A start for a known id replaces the record, which goes to the end.
    const std::string long_name(200, 'd');
    read_claude_line(c, parse(R"({"type":"system","subtype":"task_started","task_id":"t1","description":"\u0007)" +
                              long_name + R"(","task_type":"local_bash","is_backgrounded":true})"));
    // The size stays at 2, since the restarted task takes the place of its old record. That record
    // stood first, so t2 moves up to index 0.
    ASSERT_EQ(c.tasks.size(), 2u);
    EXPECT_EQ(c.tasks[0].id, "t2");
    const ProviderTask& restarted = c.tasks[1];
    EXPECT_EQ(restarted.description, std::string(160, 'd'));
    EXPECT_EQ(restarted.kind, "local_bash");
    // The old record had the type "explorer"; the new start line names none, so nothing is carried
    // over.
    EXPECT_FALSE(restarted.subagent_type);
    EXPECT_TRUE(restarted.backgrounded);
    EXPECT_TRUE(restarted.items.empty());
    EXPECT_FALSE(restarted.total_tokens);
    EXPECT_FALSE(restarted.summary);
    // Activity lines keep their first 160 characters.
    EXPECT_EQ(c.display.recent_activity.back(), first_characters("Task started · " + std::string(160, 'd'), 160));

    // Listed tasks go to the background; none comes back, unknown ids change nothing.
    read_claude_line(c, parse(R"({"type":"system","subtype":"background_tasks_changed",
        "tasks":[{"task_id":"t2"},{"task_id":7},{"task_id":"zz"}]})"));
    EXPECT_TRUE(c.tasks[0].backgrounded);
    read_claude_line(c, parse(R"({"type":"system","subtype":"background_tasks_changed","tasks":[]})"));
    EXPECT_TRUE(c.tasks[0].backgrounded);
    EXPECT_TRUE(c.tasks[1].backgrounded);

    // Lines without a task id, or about unknown tasks, do nothing; a notification
    // without status completes the task and names its kind.
    const auto activity = c.display.recent_activity.size();
    read_claude_line(c, parse(R"({"type":"system","subtype":"task_notification","task_id":"nope"})"));
    read_claude_line(c, parse(R"({"type":"system","subtype":"task_started","description":"no id"})"));
    // The activity count would reveal even a line that left the task list itself unchanged.
    EXPECT_EQ(c.display.recent_activity.size(), activity);
    EXPECT_EQ(c.tasks.size(), 2u);
    // The restart left this task without a subagent type, so the activity line falls back to its
    // kind. The blank summary is not stored.
    read_claude_line(c, parse(R"({"type":"system","subtype":"task_notification","task_id":"t1","summary":" "})"));
    EXPECT_EQ(c.tasks[1].status, TaskStatus::Completed);
    EXPECT_TRUE(c.tasks[1].finished);
    EXPECT_FALSE(c.tasks[1].summary);
    EXPECT_EQ(c.display.recent_activity.back(),
              first_characters("Task completed · local_bash · " + std::string(160, 'd'), 160));
}

// The parent id "tu-a1" equals the tool use id given by the start line, and that link sends these
// lines to the task. The main conversation must show no message and open no turn because of them.
TEST(ClaudeTasks, SubagentLinesFillTheirTaskNotTheTranscript) {
    ClaudeConversation c;
    read_claude_line(c, started("a1"));
    read_claude_line(c, parse(R"({"type":"assistant","parent_tool_use_id":"tu-a1","message":{"content":[
        {"type":"text","text":"Looking around"},{"type":"tool_use","id":"x1","name":"Bash","input":{"command":"ls"}}]}})"));
    // The result belongs to the tool call x1, so it completes that existing item with its text and
    // a failed state and adds no third one.
    read_claude_line(c, parse(R"({"type":"user","parent_tool_use_id":"tu-a1","message":{"content":[
        {"type":"text","text":"ignored on a user line"},
        {"type":"tool_result","tool_use_id":"x1","is_error":true,"content":"no such file"}]}})"));
    // An agent id that names no task drops the line, whatever its parent.
    read_claude_line(c, parse(R"({"type":"assistant","agent_id":"zz","parent_tool_use_id":"tu-a1",
        "message":{"content":"dropped"}})"));
    const auto& items = c.tasks[0].items;
    // Exactly two items show that the text on the user line and the line with the unknown agent id
    // were both left out.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].kind, "text");
    EXPECT_EQ(items[0].text, "Looking around");
    EXPECT_EQ(items[1].kind, "tool");
    EXPECT_EQ(items[1].state, "failed");
    EXPECT_EQ(items[1].text, "no such file");
    EXPECT_EQ(c.tasks[0].last_tool, std::optional<std::string>("Bash"));
    EXPECT_TRUE(c.display.messages.empty());
    EXPECT_FALSE(c.active_turn);

    // A text content is one text block; only the first 32 blocks of a line are read.
    read_claude_line(c, parse(R"({"type":"assistant","parent_tool_use_id":"tu-a1","message":{"content":"  whole  "}})"));
    // The spaces around a text are kept, and a text given directly as the content is handled like
    // a block.
    EXPECT_EQ(c.tasks[0].items.back().text, "  whole  ");
    std::string many;
    // Builds 40 tool calls, m0 to m39, joined by commas; that is 8 more than are read from one
    // line.
    for (int i = 0; i < 40; ++i)
        many += std::string(i ? "," : "") + R"({"type":"tool_use","id":"m)" + std::to_string(i) + R"(","name":"Read"})";
    read_claude_line(c, parse(R"({"type":"assistant","parent_tool_use_id":"tu-a1","message":{"content":[)" + many + "]}}"));
    // The three earlier items plus the first 32 blocks make 35, so the last one read is m31. It
    // has had no result and is therefore still running.
    ASSERT_EQ(c.tasks[0].items.size(), 35u);
    EXPECT_EQ(c.tasks[0].items.back().id, std::optional<std::string>("m31"));
    EXPECT_EQ(c.tasks[0].items.back().state, "running");

    // 35 items plus 60 make 95, and only the newest 48 are kept. The 47 dropped are the 35 earlier
    // items and the texts 0 to 11, which leaves "12" at the front.
    for (int i = 0; i < 60; ++i) push_provider_task_item(c.tasks[0], {std::nullopt, "text", "", std::to_string(i), "completed"});
    EXPECT_EQ(c.tasks[0].items.size(), 48u);
    EXPECT_EQ(c.tasks[0].items.front().text, "12");
}

}  // namespace
}  // namespace vantoril::agents
