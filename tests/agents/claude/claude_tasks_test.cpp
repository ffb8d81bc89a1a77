// Provider task records: status names, elapsed time and the viewers' JSON.
#include <gtest/gtest.h>

#include "agents/claude/claude_tasks.h"
#include "agents/claude/claude_wire.h"
#include "json/writer.h"

namespace vantoril::agents {
namespace {

using namespace std::chrono_literals;
using WallClock = std::chrono::system_clock;

// The last check fixes the default: a new record counts as running until something changes its
// status.
TEST(ProviderTaskStatus, Names) {
    EXPECT_EQ(provider_task_status_text(TaskStatus::Running), "running");
    EXPECT_EQ(provider_task_status_text(TaskStatus::Completed), "completed");
    EXPECT_EQ(provider_task_status_text(TaskStatus::Failed), "failed");
    EXPECT_EQ(provider_task_status_text(TaskStatus::Stopped), "stopped");
    EXPECT_EQ(ProviderTask{}.status, TaskStatus::Running);
}

// Matching is case-sensitive, so "Running" is not recognised. Unrecognised and empty text counts
// as completed, which keeps such a task from appearing to run for ever, while "pending" counts as
// running.
TEST(ProviderTaskStatus, ClassifiedFromText) {
    EXPECT_EQ(classify_task_status_text("Running"), TaskStatus::Completed);
    EXPECT_EQ(classify_task_status_text("pending"), TaskStatus::Running);
    EXPECT_EQ(classify_task_status_text(""), TaskStatus::Completed);
}

TEST(ProviderTaskElapsed, RunningFinishedAndClockSetBack) {
    ProviderTask task;
    task.started = WallClock::time_point(1000s);
    // 2 s plus 345678901 ns is 2345.678901 ms; the fraction is cut off, not rounded up to 2346.
    EXPECT_EQ(provider_task_elapsed_ms(task, task.started + 2s + 345678901ns), 2345u);
    EXPECT_EQ(provider_task_elapsed_ms(task, task.started + 5s), 5000u);  // grows while running
    task.finished = task.started + 1500ms;
    EXPECT_EQ(provider_task_elapsed_ms(task, task.started + 5s), 1500u);
    EXPECT_EQ(provider_task_elapsed_ms(task, task.started + 9s), 1500u);  // fixed once finished
    // A finish time 3 s before the start gives 0 instead of a negative span wrapped into a huge
    // unsigned number. The check after the reset covers the same rule for a running task whose
    // current time lies 1 s before its start.
    task.finished = task.started - 3s;
    EXPECT_EQ(provider_task_elapsed_ms(task, task.started + 9s), 0u);
    task.finished.reset();
    EXPECT_EQ(provider_task_elapsed_ms(task, task.started - 1s), 0u);
}

// The JSON is compared as exact text, so the order of the keys counts as well as their values.
// Unreported fields appear as null and are not left out, while a missing item list is an empty
// array.
TEST(ProviderTaskJson, NullsForUnreportedAndFullRecord) {
    ProviderTask bare;
    bare.id = "t1";
    bare.description = "Explore";
    bare.kind = "local_agent";
    bare.started_at_ms = 1700000000000;
    bare.started = WallClock::time_point(1700000000s);
    EXPECT_EQ(json::write_compact(provider_task_to_json(bare)),
              R"({"backgrounded":false,"description":"Explore","duration_ms":null,"id":"t1","items":[],)"
              R"("kind":"local_agent","last_tool":null,"started_at_ms":1700000000000,"status":"running",)"
              R"("subagent_type":null,"summary":null,"tool_use_id":null,"tool_uses":null,"total_tokens":null})");

    // Starts as a copy of the bare record, so the description and start time are the same in both
    // expected texts.
    ProviderTask full = bare;
    full.id = "t2";
    full.tool_use_id = "toolu_1";
    full.kind = "local_bash";
    full.subagent_type = "general-purpose";
    full.backgrounded = true;
    full.status = TaskStatus::Failed;
    full.last_tool = "Bash";
    full.summary = "done";
    full.total_tokens = 1234;
    full.tool_uses = 3;
    // The reported duration is written as it stands: 4500 appears in the JSON although the finish
    // time set below is only 1 s after the start.
    full.duration_ms = 4500;
    // An item without an id is written with a null id, whereas its empty title stays an empty
    // string.
    full.items.push_back({std::nullopt, "text", "", "hello", "completed"});
    full.items.push_back({std::string("toolu_2"), "tool", "Tool: Bash · ls", "", "running"});
    full.finished = full.started + 1s;
    // The first element is compared with the bare record written alone, so a record must look the
    // same inside a list.
    EXPECT_EQ(json::write_compact(provider_tasks_to_json({bare, full})),
              "[" + json::write_compact(provider_task_to_json(bare)) +
                  R"(,{"backgrounded":true,"description":"Explore","duration_ms":4500,"id":"t2","items":[)"
                  R"({"id":null,"kind":"text","state":"completed","text":"hello","title":""},)"
                  R"({"id":"toolu_2","kind":"tool","state":"running","text":"","title":"Tool: Bash · ls"}],)"
                  R"("kind":"local_bash","last_tool":"Bash","started_at_ms":1700000000000,"status":"failed",)"
                  R"("subagent_type":"general-purpose","summary":"done","tool_use_id":"toolu_1","tool_uses":3,)"
                  R"("total_tokens":1234}])");
    EXPECT_EQ(json::write_compact(provider_tasks_to_json({})), "[]");
}

// Of the three listed entries only the first names a task properly. The second has a number as its
// id, and the third carries "b" under the wrong key, so task b stays in the foreground.
TEST(ProviderTaskJson, BackgroundedMarksFromLine) {
    std::vector<ProviderTask> tasks(3);
    tasks[0].id = "a";
    tasks[1].id = "b";
    tasks[2].id = "c";
    tasks[2].backgrounded = true;
    json::Object one, two, bad;
    one.set("task_id", "a");
    two.set("task_id", 7);
    bad.set("id", "b");
    json::Object line;
    line.set("tasks", json::Array{json::Value(one), json::Value(two), json::Value(bad)});
    mark_listed_background_tasks(tasks, json::Value(line));
    EXPECT_TRUE(tasks[0].backgrounded);
    EXPECT_FALSE(tasks[1].backgrounded);
    EXPECT_TRUE(tasks[2].backgrounded);  // never cleared
    json::Object not_array;
    // The text equals the first task's id, yet it must not be taken for a list. The mark is
    // cleared first so that a wrong match would show.
    not_array.set("tasks", "a");
    tasks[0].backgrounded = false;
    mark_listed_background_tasks(tasks, json::Value(not_array));
    EXPECT_FALSE(tasks[0].backgrounded);
    // A line without any task list changes nothing either.
    mark_listed_background_tasks(tasks, json::Value(json::Object{}));
    EXPECT_FALSE(tasks[0].backgrounded);
}

// Only string ids are listed, compared whole: a numeric 7 names no task "7",
// and neither a prefix nor an id with a trailing NUL matches.
TEST(ProviderTaskJson, BackgroundedIdsAreWholeStrings) {
    std::vector<ProviderTask> tasks(4);
    tasks[0].id = "7";
    tasks[1].id = "t1";
    // This id is tested twice: as a prefix of the listed "t1", and by the bare string "t" in the
    // list, which is not an object with a task_id and so names nothing.
    tasks[2].id = "t";
    tasks[3].id = std::string("t1\0", 3);
    // The explicit length keeps the trailing NUL. Built from the literal alone, the id would end
    // before it and equal "t1".
    json::Object number, text, stray;
    number.set("task_id", 7);
    text.set("task_id", "t1");
    stray.set("task_id", "unknown");
    json::Object line;
    line.set("type", "system");
    line.set("subtype", "background_tasks_changed");
    line.set("tasks", json::Array{json::Value(number), json::Value(std::string("t")), json::Value(text), json::Value(stray)});
    mark_listed_background_tasks(tasks, json::Value(line));
    EXPECT_FALSE(tasks[0].backgrounded);
    EXPECT_TRUE(tasks[1].backgrounded);
    EXPECT_FALSE(tasks[2].backgrounded);
    EXPECT_FALSE(tasks[3].backgrounded);
}

}  // namespace
}  // namespace vantoril::agents
