// The plan tool's argument rules and file operations, each answer with the
// texts agents read; and the call as the application runs it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "json/text_reader.h"
#include "json/writer.h"
#include "plans/plan_files.h"
#include "plans/plan_lifecycle.h"
#include "plans/plan_tool.h"
#include "support/files.h"
#include "support/run_program.h"

namespace vantoril::plans {
namespace {

namespace fs = std::filesystem;

// Bad JSON is recorded as a non-fatal failure and a default value is returned, because the fatal
// gtest macros cannot be used in a function that returns a value.
json::Value parsed(const std::string& text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v.ok()) << text;
    return v.ok() ? std::move(*v) : json::Value();
}

// Runs one call from its JSON arguments: the answer text or the error text.
std::string run(const fs::path& ws, bool edit, const std::string& args) {
    // This path calls the operation directly with the workspace and the edit flag. No manager
    // state, observation or page refresh is involved; the tests that need those go through
    // execute_plan_tool_call.
    auto plan = read_plan_tool_request_from_value(parsed(args));
    // Reading and operation failures get the same prefix, so one string comparison covers both
    // outcomes of a call.
    if (!plan) return "error: " + plan.error();
    auto answer = run_plan_tool_operation(ws, edit, *plan);
    if (!answer) return "error: " + answer.error();
    return json::write_compact(*answer);
}

// gtest builds a new fixture for each test, so every test starts from its own workspace holding
// plans/ten.md and cannot see plans that another test wrote.
class PlanToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        ws_ = fs::path(dir_.path()) / "ws";
        fs::create_directories(ws_ / "plans");
        // Ten bytes without a heading: each digit equals its own offset, which makes page contents
        // easy to check, and the title falls back to the file name.
        test::write_file(ws_ / "plans" / "ten.md", "0123456789");
    }
    test::TempDir dir_;
    fs::path ws_;
};

// The rules look at the request alone and need no workspace. Each row must first read without
// error, so a refusal here comes from the rules and not from the reader.
TEST_F(PlanToolTest, ArgumentRules) {
    struct Row {
        const char* args;
        const char* error;  // empty: the rules pass
    };
    const std::string rev33(33, 'a');
    // Defaults count as not supplied: offset 0 and an empty expected_revision pass. A limit of 0
    // is refused for list because the optional holds a value.
    const std::vector<Row> rows = {
        {R"({"operation":"List"})", "Choose operation list, read, write, append, status or links"},
        {R"({"operation":"list","offset":0})", ""},
        {R"({"operation":"list","limit":0})", "List takes no other arguments"},
        {R"({"operation":"list","name":"a"})", "List takes no other arguments"},
        {R"({"operation":"read"})", "Supply the plan name to read; call list first"},
        {R"({"operation":"read","name":"a","expected_revision":"0123456789abcdef"})",
         "Read takes name, offset and limit only"},
        {R"({"operation":"read","name":"a","expected_revision":""})", ""},
        {R"({"operation":"write","name":"a","title":"A","content":"x"})",
         "Supply title to create a new plan, or name to write an existing one"},
        {R"({"operation":"write","content":"x"})", "Supply title to create a new plan, or name to write an existing one"},
        {R"({"operation":"write","name":"a","content":"  \n"})", "Supply the plan content"},
        {R"({"operation":"write","title":"A","content":"x","expected_revision":"0123456789abcdef"})",
         "Creating from a title cannot carry expected_revision; use name to replace"},
        {R"({"operation":"write","title":"A","content":"x","expected_revision":""})", ""},
        {R"({"operation":"write","name":"a","content":"x","limit":3})", "Write takes no offset or limit"},
        {R"({"operation":"status"})", "Supply the plan name; call list first"},
        {R"({"operation":"links","name":"a","content":"x"})", "Status and links take only a plan name"},
        {R"({"operation":"append","content":"x","expected_revision":"0123456789abcdef"})",
         "Supply the plan name to append to"},
        {R"({"operation":"append","name":"a","expected_revision":"0123456789abcdef"})", "Supply the text to append"},
        {R"({"operation":"append","name":"a","content":"x"})",
         "Append requires expected_revision; read the plan to obtain it"},
        {R"({"operation":"append","name":"a","content":"x","expected_revision":"0123456789abcdef","offset":1})",
         "Append takes name, content and expected_revision only"},
    };
    for (const Row& row : rows) {
        // The trace names the failing row, since the assertions below are shared by the whole
        // table.
        SCOPED_TRACE(row.args);
        auto plan = read_plan_tool_request_from_value(parsed(row.args));
        ASSERT_TRUE(plan.ok()) << plan.error();
        auto checked = validate_plan_tool_arguments(*plan);
        // An empty error text marks a row that has to pass; the pointer itself is never null in
        // this table.
        if (*row.error) {
            ASSERT_FALSE(checked.ok());
            EXPECT_EQ(checked.error(), row.error);
        } else {
            EXPECT_TRUE(checked.ok()) << checked.error();
        }
    }
    // The request is built directly in field order: operation, name, title, content,
    // expected_revision, offset, limit. Its 33-character revision is refused for its length,
    // whereas a 17-character one gets past the rules and ends in a conflict.
    Plan long_revision{"append", "a", "", "x", rev33, 0, std::nullopt};
    EXPECT_EQ(validate_plan_tool_arguments(long_revision).error(),
              "expected_revision is a 16-character revision from list, read or write");
}

// An offset equal to the file size is valid and gives an empty last page; one byte further is an
// error. With ten bytes, offset 10 answers eof and offset 11 is refused.
TEST_F(PlanToolTest, ReadPages) {
    // The revision covers the whole file and not the page, so the empty page at offset 10 and the
    // first four bytes carry the same value.
    const std::string rev = compute_plan_revision("0123456789");
    struct Row {
        const char* args;
        std::string answer;
    };
    // A limit of 1 is raised to 4, so the page is `0123` and next_offset is 4. Without a limit the
    // answer reports 32768. The name may be given with or without .md and comes back without it.
    const std::vector<Row> rows = {
        {R"({"operation":"read","name":"ten","offset":10})",
         R"({"bytes":10,"content":"","detail":"Complete.","effective_limit":32768,"eof":true,"name":"ten","next_offset":10,"offset":10,"revision":")" +
             rev + R"(","title":"ten"})"},
        {R"({"operation":"read","name":"ten.md","limit":1})",
         R"({"bytes":10,"content":"0123","detail":"Pass next_offset to continue; restart at 0 if revision changes.","effective_limit":4,"eof":false,"name":"ten","next_offset":4,"offset":0,"revision":")" +
             rev + R"(","title":"ten"})"},
        {R"({"operation":"read","name":"ten","offset":11})", "error: Offset 11 is past the end of ten.md (10 bytes)"},
        {R"({"operation":"status","name":"ten"})",
         "error: Plan lifecycle status and task links require the Quarryden owner context"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args);
        // Editing is off here, which shows that reading needs no edit permission.
        EXPECT_EQ(run(ws_, false, row.args), row.answer);
    }
}

// The calls build on each other: release-plan moves from r1 to r2 to r3, and later answers are
// right only if the earlier calls left the file as expected. Keep their order.
TEST_F(PlanToolTest, WriteAndAppendAnswers) {
    // One byte over the bound of 8192; the write of exactly 8192 bytes further down must succeed.
    const std::string big(8193, 'x');
    EXPECT_EQ(run(ws_, false, R"({"operation":"write","title":"New","content":"x"})"),
              "error: This conversation is read-only; plans can be read but not written. Ask the user to enable "
              "workspace edits.");
    EXPECT_EQ(run(ws_, true, R"({"operation":"write","title":"New","content":")" + big + "\"}"),
              "error: Content is limited to 8 KiB per call and this request is larger. Replacing a whole document "
              "through this tool is not supported: edit plans/<name>.md with your normal file tools in this workspace "
              "folder, or ask the user to save it in the Plans editor.");
    // Only the start is compared, because the detail comes first in the answer and the rest
    // depends on the revision of the long content.
    EXPECT_TRUE(run(ws_, true, R"({"operation":"write","title":"Exact","content":")" + std::string(8192, 'y') + "\"}")
                    .starts_with(R"({"detail":"Created plans/exact.md")"));

    const std::string r1 = compute_plan_revision("# Release Plan\n");
    // The title is trimmed, lowercased and hyphenated to form the file name, so ` Release Plan `
    // becomes release-plan. The content is stored unchanged, which is why r1 is computed from the
    // exact text sent.
    EXPECT_EQ(run(ws_, true, R"({"operation":"write","title":" Release Plan ","content":"# Release Plan\n"})"),
              R"({"detail":"Created plans/release-plan.md","name":"release-plan","revision":")" + r1 +
                  R"(","status":"created"})");
    // Writing over an existing name without a revision is an error and leaves the file alone; the
    // next call can still replace it with r1.
    EXPECT_EQ(run(ws_, true, R"({"operation":"write","name":"release-plan","content":"v2"})"),
              "error: A plan named release-plan already exists; supply its expected_revision to replace it");
    const std::string r2 = compute_plan_revision("v2");
    EXPECT_EQ(run(ws_, true, R"({"operation":"write","name":"release-plan","content":"v2","expected_revision":")" + r1 +
                                 "\"}"),
              R"({"detail":"Whole document replaced atomically.","name":"release-plan","revision":")" + r2 +
                  R"(","status":"replaced"})");
    // The same request again: the file is now at r2, so r1 no longer matches and nothing is
    // written. The content sent equals the file's, hence content_matches is true.
    EXPECT_EQ(run(ws_, true, R"({"operation":"write","name":"release-plan","content":"v2","expected_revision":")" + r1 +
                                 "\"}"),
              R"({"content_matches":true,"detail":"Nothing was written. The file already contains exactly this content, which does not prove this call wrote it; re-read before assuming authorship.","name":"release-plan","revision":")" +
                  r2 + R"(","status":"conflict"})");
    // The same stale revision with different text turns content_matches to false. Both conflict
    // answers carry r2, the revision a retry needs.
    EXPECT_EQ(run(ws_, true, R"({"operation":"write","name":"release-plan","content":"v3","expected_revision":")" + r1 +
                                 "\"}"),
              R"({"content_matches":false,"detail":"Nothing was written. Read the plan at this revision, then retry with it.","name":"release-plan","revision":")" +
                  r2 + R"(","status":"conflict"})");

    // Two appends with one revision: the text lands once.
    const std::string r3 = compute_plan_revision("v2\nstep\n");
    // Append supplies the line breaks: `v2` does not end in one and neither does `step`, yet the
    // result is `v2`, a newline, `step` and a final newline.
    const std::string append = R"({"operation":"append","name":"release-plan","content":"step","expected_revision":")" + r2 + "\"}";
    EXPECT_EQ(run(ws_, true, append),
              R"({"detail":"Appended once. For another block, use this revision.","name":"release-plan","revision":")" +
                  r3 + R"(","status":"appended"})");
    // The first append moved the file to r3, so the identical second call still carries r2 and is
    // turned into a conflict that reports r3.
    EXPECT_EQ(run(ws_, true, append),
              R"({"detail":"Nothing was appended because the plan moved on. If your earlier attempt was unconfirmed, read the plan to see whether it landed, then retry with the current revision. Retrying with the old revision can never append twice.","name":"release-plan","revision":")" +
                  r3 + R"(","status":"conflict"})");
    // The file itself is checked too, since the answers alone would not show a block that landed
    // twice.
    EXPECT_EQ(test::read_file(ws_ / "plans" / "release-plan.md"), "v2\nstep\n");
    // A 17-byte revision passes the rules and conflicts.
    EXPECT_TRUE(run(ws_, true, R"({"operation":"append","name":"release-plan","content":"x","expected_revision":"0123456789abcdef0"})")
                    .ends_with(R"("status":"conflict"})"));
}

// Five entries lie in the folder and two are listed, ordered by name: `a-` and `ten`.
TEST_F(PlanToolTest, ListAnswer) {
    // The capital letter keeps this file out of the list, even though it is a regular .md file.
    test::write_file(ws_ / "plans" / "Notes.md", "skipped");
    // A trailing hyphen is accepted in a name, and the title comes from the heading on the first
    // line.
    test::write_file(ws_ / "plans" / "a-.md", "# A title\nbody");
    // A matching name is not enough: a directory is left out of the list.
    fs::create_directory(ws_ / "plans" / "x.md");
    // A symbolic link is left out as well, even when it points to a listed plan in the same
    // folder.
    fs::create_symlink(ws_ / "plans" / "ten.md", ws_ / "plans" / "link.md");
    const std::string answer = run(ws_, false, R"({"operation":"list"})");
    auto v = parsed(answer);
    // The reference points into v, so v has to stay alive for as long as plans is used.
    const json::Array& plans = v.find("plans")->as_array();
    // A wrong size must end the test here, because the lines below index both elements.
    ASSERT_EQ(plans.size(), 2u) << answer;
    EXPECT_EQ(plans[0].find("name")->as_string(), "a-");
    EXPECT_EQ(plans[0].find("title")->as_string(), "A title");
    EXPECT_EQ(plans[1].find("name")->as_string(), "ten");
    EXPECT_EQ(v.find("detail")->as_string(), "Plans live at plans/<name>.md relative to this workspace folder.");
    EXPECT_FALSE(v.find("truncated")->as_bool());
}

// Entries keep the order of the summaries they are given: b-plan stays ahead of a-plan, so any
// sorting has to happen before this step.
TEST(PlanListEntries, OneObjectPerSummaryWithNullForAnUnreadRevision) {
    const std::vector<PlanSummary> summaries = {
        {"b-plan", "B plan", std::string("00000000000000ff"), 12, 1700000000},
        {"a-plan", "A plan", std::nullopt, 3, 5},
    };
    EXPECT_EQ(json::write_compact(json::Value(write_plan_list_entries(summaries))),
              R"([{"bytes":12,"name":"b-plan","revision":"00000000000000ff","title":"B plan","updated":1700000000},)"
              R"({"bytes":3,"name":"a-plan","revision":null,"title":"A plan","updated":5}])");
    EXPECT_TRUE(write_plan_list_entries({}).empty());
}

// An empty revision and a missing one are different answers: the first is written as an empty
// string, the second as null.
TEST(PlanListEntries, AnEntryKeepsAnEmptyTitleAndWritesAMissingRevisionAsNull) {
    EXPECT_EQ(json::write_compact(plan_list_entry({"plan", "", std::nullopt, 12, 1700000000000})),
              R"({"bytes":12,"name":"plan","revision":null,"title":"","updated":1700000000000})");
    // The largest 64-bit value must come out digit for digit; passing it through a double would
    // round it.
    EXPECT_EQ(json::write_compact(plan_list_entry({"a", "A", std::string(""), 0, 18446744073709551615u})),
              R"({"bytes":0,"name":"a","revision":"","title":"A","updated":18446744073709551615})");
}

// A read-only conversation is refused before the size of its content is looked at.
TEST_F(PlanToolTest, ReadOnlyComesBeforeTheContentBound) {
    const std::string big(8193, 'x');
    const std::string read_only =
        "error: This conversation is read-only; plans can be read but not written. Ask the user to enable "
        "workspace edits.";
    // With the current revision in both requests, a stale revision cannot be the reason for a
    // refusal.
    const std::string rev = compute_plan_revision("0123456789");
    for (const std::string& args : std::vector<std::string>{
             R"({"operation":"write","name":"ten","content":")" + big + R"(","expected_revision":")" + rev + "\"}",
             R"({"operation":"append","name":"ten","content":")" + big + R"(","expected_revision":")" + rev + "\"}"}) {
        // The arguments hold more than 8 KiB of filler, so only their first 40 characters go into
        // the trace.
        SCOPED_TRACE(args.substr(0, 40));
        EXPECT_EQ(run(ws_, false, args), read_only);
        // The same request with editing on reaches the size check, which proves that the content
        // really was over the bound.
        EXPECT_TRUE(run(ws_, true, args).starts_with("error: Content is limited to 8 KiB per call"));
    }
    // Four refused calls, two for each operation, must leave the file as SetUp wrote it.
    EXPECT_EQ(test::read_file(ws_ / "plans" / "ten.md"), "0123456789");
    // Listing still works in a read-only conversation.
    EXPECT_TRUE(run(ws_, false, R"({"operation":"list"})").starts_with(R"({"detail":)"));
}

// The application's path: workspace gone, the edit guard, status and links.
TEST_F(PlanToolTest, CallsWithTheApplicationState) {
    // The context points at this snapshot and the recorder writes into it, so metadata observed by
    // one call is visible to the next. The test also edits it between calls.
    manager::ManagerSnapshot state;
    std::vector<std::pair<std::uint64_t, std::string>> observed;
    int refreshes = 0;
    PlanToolContext context;
    context.workspace = PlanToolWorkspace{7, ws_};
    context.workspace_edit = true;
    context.manager = &state;
    // The id and name are noted before the index is updated. VANTORIL_TRY hands a failure of the
    // update back to the caller, and the empty result means success.
    context.record_observation = [&](std::uint64_t id, const PlanDocument& doc) -> Result<void> {
        observed.emplace_back(id, doc.name);
        VANTORIL_TRY(observe_plan_metadata(state.plans, id, doc.name, doc.title, doc.revision));
        return {};
    };
    // Counting the calls shows which operations make the application refresh its page.
    context.clear_page_refresh = [&] { ++refreshes; };
    auto call = [&](const std::string& args) {
        auto a = execute_plan_tool_call(context, parsed(args));
        return a ? json::write_compact(*a) : "error: " + a.error();
    };

    const std::string rev = compute_plan_revision("0123456789");
    // The entry is created during this very call: the index starts empty, yet the answer already
    // reports metadata revision 1. The name is echoed as given, with its .md suffix.
    EXPECT_EQ(call(R"({"operation":"status","name":"ten.md"})"),
              R"({"completion":null,"completion_state":"active","content_revision":")" + rev +
                  R"(","metadata_revision":1,"name":"ten.md","orphaned":false,"owner_group_id":null,"status":"active"})");
    // One status call means one observation, even though the answer needs both the file and the
    // index.
    ASSERT_EQ(observed.size(), 1u);
    // A reading failure is the call's failure, word for word.
    EXPECT_EQ(call(R"({"operation":"status","name":"ten","expected_revision":null})"),
              "error: invalid type: null, expected a string");
    EXPECT_EQ(call(R"({"operation":"status","nme":"ten"})"),
              "error: unknown field `nme`, expected one of `operation`, `name`, `title`, `content`, "
              "`expected_revision`, `offset`, `limit`");

    state.tasks.push_back(manager::ManagedTask{});
    state.tasks[0].id = 3;
    state.tasks[0].workspace_id = 7;
    state.tasks[0].title = "Ship";
    // The link pins the file's current content revision and metadata revision 1. Both match the
    // index, so the next answer calls the link current.
    state.tasks[0].plan_links = {{"ten", manager::PlanLinkRole::ImplementationSpec,
                                  manager::PlanLinkRequirement::Required, rev, 1, 5}};
    EXPECT_EQ(call(R"({"operation":"links","name":"ten"})"),
              R"({"content_revision":")" + rev +
                  R"(","links":[{"pinned_content_revision":")" + rev +
                  R"(","pinned_metadata_revision":1,"requirement":"required","role":"implementation_spec","state":"current","task_id":3,"task_state":"todo","task_title":"Ship"}],"name":"ten"})");

    // The status call above created the first index entry, for ten. The test completes it by hand,
    // with the current content revision in the record.
    state.plans.plans[0].status = manager::PlanStatus::Complete;
    state.plans.plans[0].completion = manager::PlanCompletion{"user", 1, rev, "", {}, std::nullopt};
    // Editing is on and the revision is the current one, so the plan's complete status is the one
    // thing left that can refuse this write.
    EXPECT_EQ(call(R"({"operation":"write","name":"ten","content":"y","expected_revision":")" + rev + "\"}"),
              "error: This plan is complete; reopen it before editing content");
    // The status and links calls, the unreadable requests and the refused write have all left the
    // refresh counter alone.
    EXPECT_EQ(refreshes, 0);
    // Creating a different plan is still allowed while ten is complete, and it triggers the first
    // refresh.
    EXPECT_EQ(call(R"({"operation":"write","title":"Other","content":"z"})"),
              R"({"detail":"Created plans/other.md","name":"other","revision":")" + compute_plan_revision("z") +
                  R"(","status":"created"})");
    EXPECT_EQ(refreshes, 1);
    // A created plan is observed as well, under the context's workspace id and the name derived
    // from the title.
    EXPECT_EQ(observed.back(), (std::pair<std::uint64_t, std::string>{7, "other"}));

    context.workspace.reset();
    EXPECT_EQ(call(R"({"operation":"list"})"), "error: This conversation's workspace no longer exists");
    // With the workspace gone and the operation missing, two failures compete; just the prefix is
    // checked here.
    EXPECT_EQ(call(R"({"name":"x"})").substr(0, 7), "error: ");
}

// The edges of a call: the untracked status when the gate refuses, what a
// conflict and an error leave behind, the edit guard before the other
// refusals, the completion states, the .md suffix and a missing plan.
TEST_F(PlanToolTest, CallEdges) {
    manager::ManagerSnapshot state;
    // The recorder captures this flag by reference, so the test can open the gate halfway through
    // without building a new context.
    bool admit = false;
    int observed = 0, refreshes = 0;
    PlanToolContext context;
    context.workspace = PlanToolWorkspace{7, ws_};
    context.workspace_edit = true;
    context.manager = &state;
    // Attempts are counted before the gate is asked, so observed also grows when the recording is
    // refused.
    context.record_observation = [&](std::uint64_t id, const PlanDocument& doc) -> Result<void> {
        ++observed;
        if (!admit) return fail("Manager storage is not accepting writes");
        VANTORIL_TRY(observe_plan_metadata(state.plans, id, doc.name, doc.title, doc.revision));
        return {};
    };
    context.clear_page_refresh = [&] { ++refreshes; };
    auto call = [&](const std::string& args) {
        auto a = execute_plan_tool_call(context, parsed(args));
        return a ? json::write_compact(*a) : "error: " + a.error();
    };
    const std::string rev = compute_plan_revision("0123456789");

    // A refused recording does not fail the status call. The answer falls back to tracked false
    // and metadata revision 0, with an explanation in detail.
    EXPECT_EQ(call(R"({"operation":"status","name":"ten"})"),
              R"({"content_revision":")" + rev +
                  R"(","detail":"Lifecycle metadata could not be persisted yet; wait for manager saving before mutating status.","metadata_revision":0,"name":"ten","status":"active","tracked":false})");
    EXPECT_EQ(observed, 1);

    // A conflict still observes and refreshes; an error does neither.
    const std::string conflict = call(R"({"operation":"write","name":"ten","content":"new","expected_revision":"0000000000000000"})");
    EXPECT_NE(conflict.find(R"("status":"conflict")"), std::string::npos) << conflict;
    // The gate is still shut, so this second recording failed too, and the caller got the conflict
    // answer all the same.
    EXPECT_EQ(observed, 2);
    EXPECT_EQ(refreshes, 1);
    context.workspace_edit = false;
    // The revision is right and the content is short, so the read-only conversation is what stops
    // this append.
    EXPECT_EQ(call(R"({"operation":"append","name":"ten","content":"x","expected_revision":")" + rev + "\"}").substr(0, 7),
              "error: ");
    EXPECT_EQ(observed, 2);
    EXPECT_EQ(refreshes, 1);

    admit = true;
    // This links call is the first observation to be let through, and it creates the index entry
    // that the rest of the test works on.
    ASSERT_EQ(call(R"({"operation":"links","name":"ten.md"})"),
              R"({"content_revision":")" + rev + R"(","links":[],"name":"ten.md"})");
    // The earlier refused recordings left nothing behind, and the name with its suffix did not add
    // a second entry.
    ASSERT_EQ(state.plans.plans.size(), 1u);
    // This reference points into the vector and would dangle if it grew. Later calls must
    // therefore not add a plan to the index while entry is in use.
    manager::PlanMetadata& entry = state.plans.plans[0];
    entry.status = manager::PlanStatus::Complete;
    entry.completion = manager::PlanCompletion{"user", 1, rev, "", {}, std::nullopt};

    // The guard comes before the read-only and the size refusals.
    const std::string big(kPlanToolContentLimit + 1, 'x');
    // With editing off, three refusals apply to this request: complete, read-only and too large.
    // With editing on, two remain. The answer has to be the same both times.
    for (const bool edit : {false, true}) {
        context.workspace_edit = edit;
        EXPECT_EQ(call(R"({"operation":"write","name":"ten.md","content":")" + big + R"(","expected_revision":")" + rev + "\"}"),
                  "error: This plan is complete; reopen it before editing content")
            << edit;
    }

    // Without the key the whole answer is returned, so a failed comparison shows what came back.
    auto completion_state = [&] {
        const std::string answer = call(R"({"operation":"status","name":"ten.md"})");
        const auto at = answer.find(R"("completion_state":")");
        if (at == std::string::npos) return answer;
        // Twenty is the length of the searched text: 16 letters and underscore, three quotes and a
        // colon. The value runs from there to the next quote.
        const auto from = at + 20;
        return answer.substr(from, answer.find('"', from) - from);
    };
    EXPECT_EQ(completion_state(), "complete");
    // The file is unchanged; moving the recorded revision away from it has the same effect as an
    // edit after completion.
    entry.completion->content_revision = compute_plan_revision("older");
    EXPECT_EQ(completion_state(), "stale");
    // The recorded revision still differs from the file's, so this also shows that an invalidation
    // takes precedence over stale.
    entry.completion->invalidated = manager::CompletionInvalidation{"edited", 2};
    EXPECT_EQ(completion_state(), "invalidated");
    // A complete status without any completion record is reported as invalidated, not as complete.
    entry.completion.reset();
    EXPECT_EQ(completion_state(), "invalidated");
    entry.status = manager::PlanStatus::Active;
    EXPECT_EQ(completion_state(), "active");

    // A missing plan answers the read error and records nothing.
    const int before = observed;
    for (const char* op : {"status", "links"})
        EXPECT_EQ(call(std::string(R"({"operation":")") + op + R"(","name":"absent"})").substr(0, 7), "error: ") << op;
    EXPECT_EQ(observed, before);

    // Unreadable arguments come before the missing workspace.
    context.workspace.reset();
    // The operation is a number, so reading fails. The workspace is gone too, and the check below
    // makes sure its message is not the one returned.
    const std::string unreadable = call(R"({"operation":7})");
    EXPECT_EQ(unreadable.substr(0, 7), "error: ");
    EXPECT_EQ(unreadable.find("This conversation"), std::string::npos) << unreadable;
    // Once the arguments can be read, the missing workspace is the reason given.
    EXPECT_EQ(call(R"({"operation":"status","name":"ten"})"), "error: This conversation's workspace no longer exists");
}

// The completion state and its number, from the recorded completion and the
// plan's current content revision, compared byte for byte.
TEST(RecordedPlanStates, CompletionAgainstTheCurrentRevision) {
    // The helper takes the metadata entry and the current revision as plain values, so no files or
    // manager state are needed.
    manager::PlanCompletion done;
    done.content_revision = "rev-1";
    manager::PlanCompletion invalidated = done;
    invalidated.invalidated = manager::CompletionInvalidation{"edited", 2};
    struct Case {
        const char* name;
        manager::PlanStatus status;
        std::optional<manager::PlanCompletion> completion;
        std::string current;
        RecordedPlanState state;
        // The numeric value is pinned next to the name, so reordering the enumerators breaks this
        // test even when the states still compare equal.
        int number;
    };
    // The status is decided first: an active plan stays active whatever its old record says. For a
    // complete plan, a missing or invalidated record comes next, and only then are the revisions
    // compared.
    const std::vector<Case> cases = {
        {"active with an old completion", manager::PlanStatus::Active, done, "rev-1", RecordedPlanState::Active, 0},
        {"complete, same revision", manager::PlanStatus::Complete, done, "rev-1", RecordedPlanState::Complete, 1},
        {"complete, one byte changed", manager::PlanStatus::Complete, done, "rev-2", RecordedPlanState::Stale, 2},
        {"complete, case differs", manager::PlanStatus::Complete, done, "REV-1", RecordedPlanState::Stale, 2},
        {"invalidated, same revision", manager::PlanStatus::Complete, invalidated, "rev-1",
         RecordedPlanState::Invalidated, 3},
        {"complete without a record", manager::PlanStatus::Complete, std::nullopt, "rev-1",
         RecordedPlanState::Invalidated, 3},
    };
    for (const Case& c : cases) {
        // Only the status and the completion are set; the other fields keep their defaults because
        // the result must not depend on them.
        manager::PlanMetadata entry;
        entry.status = c.status;
        entry.completion = c.completion;
        const RecordedPlanState state = compare_recorded_plan_text(entry, c.current);
        EXPECT_EQ(state, c.state) << c.name;
        EXPECT_EQ(static_cast<int>(state), c.number) << c.name;
    }
}

TEST(PlanLinkEntries, MissingPlanStateIsInSmallLetters) {
    manager::PlanIndex index;
    // Capitals in both the title and the revision show that the whole state text is lowercased,
    // while the quotes inside the title are escaped.
    ASSERT_TRUE(observe_plan_metadata(index, 1, "gone", "Big \"Title\"", "0123456789ABCDEF").ok());
    manager::ManagedTask task;
    task.id = 4;
    task.workspace_id = 1;
    task.title = "T";
    const manager::PlanLink link{"gone", manager::PlanLinkRole::Evidence, manager::PlanLinkRequirement::Supporting,
                                 "0123456789abcdef", 1, 0};
    // No current revision stands for a plan whose file is gone, so the state falls back on the
    // title and revision last seen in the index.
    EXPECT_EQ(plan_link_to_json(task, link, index, 1, std::nullopt).find("state")->as_string(),
              R"(missing { last_seen_title: "big \"title\"", last_seen_content_revision: "0123456789abcdef" })");
    // A current revision that differs from the pinned one makes the link drifted. The metadata
    // revision in the text is the index entry's, here 1.
    EXPECT_EQ(plan_link_to_json(task, link, index, 1, "1111111111111111").find("state")->as_string(),
              R"(drifted { current_content_revision: "1111111111111111", current_metadata_revision: 1 })");
}

// The inspection's plans section: one entry per listed file, joined with the
// plans index and the tasks of the same workspace that link the plan.
TEST(PlansFolderEntries, JoinIndexAndLinkingTasks) {
    manager::PlanIndex index;
    manager::PlanMetadata done;
    done.workspace_id = 7;
    done.name = "done";
    done.status = manager::PlanStatus::Complete;
    done.metadata_revision = 4;
    // The copy keeps workspace 7, so done and open belong to the same workspace and differ in
    // name, status and metadata revision.
    manager::PlanMetadata open = done;
    open.name = "open";
    open.status = manager::PlanStatus::Active;
    open.metadata_revision = 2;
    manager::PlanMetadata elsewhere = done;  // the same name in another workspace
    elsewhere.workspace_id = 8;
    elsewhere.name = "loose";
    index.plans = {done, open, elsewhere};

    // The first name gets the ImplementationSpec role and later ones get Evidence, so giving
    // `done` twice yields two links that differ in their role.
    auto task = [](std::uint64_t id, std::uint64_t workspace, std::vector<std::string> names) {
        manager::ManagedTask t;
        t.id = id;
        t.workspace_id = workspace;
        manager::PlanLinkRole role = manager::PlanLinkRole::ImplementationSpec;
        for (std::string& n : names) {
            t.plan_links.push_back({std::move(n), role, manager::PlanLinkRequirement::Required, "", 1, 0});
            role = manager::PlanLinkRole::Evidence;
        }
        return t;
    };
    // For workspace 7 this gives done one task (1), open one (3) and loose two (3 and 4). Task 2
    // would raise done and loose by one each if workspaces were not compared.
    const std::vector<manager::ManagedTask> tasks = {
        task(1, 7, {"done", "done"}),   // two roles, counted once
        task(2, 8, {"done", "loose"}),  // another workspace
        task(3, 7, {"loose", "open"}),
        task(4, 7, {"loose"}),
    };
    struct Row {
        const char* name;
        std::string entry;
    };
    for (const Row& row : std::vector<Row>{
             {"done", R"({"bytes":10,"linked_tasks":1,"metadata_revision":4,"name":"done","status":"complete","updated":99})"},
             {"open", R"({"bytes":10,"linked_tasks":1,"metadata_revision":2,"name":"open","status":"active","updated":99})"},
             // Without metadata in this workspace: nulls, and the links still count.
             {"loose", R"({"bytes":10,"linked_tasks":2,"metadata_revision":null,"name":"loose","status":null,"updated":99})"},
             {"none", R"({"bytes":10,"linked_tasks":0,"metadata_revision":null,"name":"none","status":null,"updated":99})"},
         }) {
        // The size and time come from the listed file, status and metadata revision from the
        // index, and the task count from the links.
        EXPECT_EQ(json::write_compact(plans_folder_entry(PlanFileEntry{row.name, 10, 99}, 7, index, tasks)), row.entry)
            << row.name;
    }
}

TEST_F(PlanToolTest, PlansFolderSectionListsTheFirstSixteenFiles) {
    // The 19 files and the fixture's ten.md make 20. The two-digit numbers keep name order equal
    // to numeric order, so the first sixteen are p00 to p15.
    for (int i = 0; i < 19; ++i) test::write_file(ws_ / "plans" / fmt::format("p{:02}.md", i), "x");
    manager::ManagerSnapshot state;
    // The status is left at its default, which the section below reports as active.
    manager::PlanMetadata meta;
    meta.workspace_id = 7;
    meta.name = "p00";
    meta.metadata_revision = 3;
    state.plans.plans = {meta};
    manager::ManagedTask linking;
    linking.workspace_id = 7;
    linking.plan_links = {{"p01", manager::PlanLinkRole::Deliverable, manager::PlanLinkRequirement::Required, "", 1, 0}};
    state.tasks = {linking};

    const json::Value section = build_plans_folder_section(state, 7, ws_);
    // The count covers the whole listing and not the sixteen entries shown. Truncated stays false,
    // because it does not refer to that cut.
    EXPECT_EQ(section.find("count")->as_u64(), 20u);
    EXPECT_FALSE(section.find("truncated")->as_bool());
    EXPECT_EQ(section.find("folder")->as_string(), "plans");
    EXPECT_EQ(section.find("detail")->as_string(),
              "Durable Markdown plans for this workspace. Names and sizes only; use quarryden_plan list for titles and "
              "revisions, read for content.");
    const json::Array& plans = section.find("plans")->as_array();
    // The size is asserted before front, back and index 1 are used.
    ASSERT_EQ(plans.size(), 16u);
    EXPECT_EQ(plans.front().find("name")->as_string(), "p00");
    EXPECT_EQ(plans.front().find("status")->as_string(), "active");
    EXPECT_EQ(plans.front().find("metadata_revision")->as_u64(), 3u);
    // The link was made for p01, the second file, which has no metadata of its own; it is still
    // counted.
    EXPECT_EQ(plans[1].find("linked_tasks")->as_u64(), 1u);
    EXPECT_EQ(plans.back().find("name")->as_string(), "p15");  // ten.md and p16 to p18 are left out
    EXPECT_EQ(plans.back().find("bytes")->as_u64(), 1u);
}

// Workspace 1's tasks 4 and 5 and workspace 2's task 6, with their links.
std::vector<manager::ManagedTask> linked_tasks() {
    auto task = [](std::uint64_t id, std::uint64_t workspace, std::string title,
                   std::vector<manager::PlanLink> links) {
        manager::ManagedTask t;
        t.id = id;
        t.workspace_id = workspace;
        t.title = std::move(title);
        t.plan_links = std::move(links);
        return t;
    };
    using manager::PlanLinkRequirement;
    using manager::PlanLinkRole;
    // All links share this pin, so a test makes them current by observing the plan at the same
    // revision.
    const std::string pin = "0123456789abcdef";
    return {
        task(4, 1, "Build",
             {{"alpha", PlanLinkRole::ImplementationSpec, PlanLinkRequirement::Required, pin, 1, 0},
              {"beta", PlanLinkRole::Deliverable, PlanLinkRequirement::Supporting, pin, 1, 0},
              {"alpha", PlanLinkRole::Evidence, PlanLinkRequirement::Supporting, pin, 1, 0}}),
        task(5, 1, "Check", {{"alpha", PlanLinkRole::Deliverable, PlanLinkRequirement::Required, pin, 1, 0}}),
        task(6, 2, "Elsewhere",
             {{"alpha", PlanLinkRole::ImplementationSpec, PlanLinkRequirement::Required, pin, 1, 0},
              {"gamma", PlanLinkRole::Evidence, PlanLinkRequirement::Supporting, pin, 1, 0}}),
    };
}

// One entry per link that names the plan, task by task and link by link;
// tasks of other workspaces never appear.
TEST(PlanLinkEntries, OneEntryPerLinkOfTheWorkspacesTasks) {
    manager::PlanIndex index;
    // The first observation gives metadata revision 1 and the pinned content revision, so the
    // links below come out as current.
    ASSERT_TRUE(observe_plan_metadata(index, 1, "alpha", "Alpha", "0123456789abcdef").ok());
    const std::vector<manager::ManagedTask> tasks = linked_tasks();
    // Task 4 links alpha, beta and alpha again. Its beta link is skipped and both alpha links
    // stay, followed by the one from task 5, so three entries result.
    EXPECT_EQ(json::write_compact(collect_plan_pins_of_workspace_tasks(tasks, 1, "alpha", index, "0123456789abcdef")),
              R"([{"pinned_content_revision":"0123456789abcdef","pinned_metadata_revision":1,"requirement":"required",)"
              R"("role":"implementation_spec","state":"current","task_id":4,"task_state":"todo","task_title":"Build"},)"
              R"({"pinned_content_revision":"0123456789abcdef","pinned_metadata_revision":1,"requirement":"supporting",)"
              R"("role":"evidence","state":"current","task_id":4,"task_state":"todo","task_title":"Build"},)"
              R"({"pinned_content_revision":"0123456789abcdef","pinned_metadata_revision":1,"requirement":"required",)"
              R"("role":"deliverable","state":"current","task_id":5,"task_state":"todo","task_title":"Check"}])");
    // Plan names are compared with their case: `Alpha` is the title here, not the name, and finds
    // nothing.
    EXPECT_EQ(json::write_compact(collect_plan_pins_of_workspace_tasks(tasks, 1, "Alpha", index, std::nullopt)), "[]");
    // Gamma is linked by task 6 alone, which belongs to workspace 2.
    EXPECT_EQ(json::write_compact(collect_plan_pins_of_workspace_tasks(tasks, 1, "gamma", index, std::nullopt)), "[]");
}

// Controls and invisible characters are escaped; other letters stay as they are.
TEST(PlanLinkEntries, ControlAndInvisibleCharactersOfAStateAreEscaped) {
    manager::PlanIndex index;
    // A tab, a backslash, CR, LF, U+0001, U+0085, U+200B, then "Eté" with an acute E.
    const std::string title = "Tab\there\\\r\n\x01 \xC2\x85\xE2\x80\x8B\xC3\x89t\xC3\xA9";
    ASSERT_TRUE(observe_plan_metadata(index, 1, "gone", title, "0123456789abcdef").ok());
    manager::ManagedTask task;
    task.workspace_id = 1;
    const manager::PlanLink link{"gone", manager::PlanLinkRole::Evidence, manager::PlanLinkRequirement::Supporting,
                                 "0123456789abcdef", 1, 0};
    // Tab, backslash, CR and LF get short escapes, the others a hexadecimal code without leading
    // zeros. The T of `Tab` is lowercased but the accented capital keeps its bytes, so lowercasing
    // touches ASCII letters only.
    EXPECT_EQ(plan_link_to_json(task, link, index, 1, std::nullopt).find("state")->as_string(),
              "missing { last_seen_title: \"tab\\there\\\\\\r\\n\\u{1} \\u{85}\\u{200b}\xC3\x89t\xC3\xA9\", "
              "last_seen_content_revision: \"0123456789abcdef\" }");
}

// SetUp creates the workspace but not its plans folder; write_plan adds that on demand. This lets
// a test ask for the section while the folder is missing.
class PlansFolderSectionTest : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(ws_); }
    void write_plan(const std::string& name, const std::string& text, std::int64_t modified) {
        const fs::path file = ws_ / "plans" / (name + ".md");
        fs::create_directories(file.parent_path());
        test::write_file(file, text);
        const std::chrono::sys_seconds at{std::chrono::seconds(modified)};
        // The time has to be set after the write, which would otherwise renew it. The file clock
        // may count from another epoch than Unix time, hence the conversion.
        fs::last_write_time(file, std::chrono::file_clock::from_sys(at));
    }
    // Workspace 1 is the default because linked_tasks puts tasks 4 and 5 there.
    std::string section(const manager::ManagerSnapshot& state, std::uint64_t workspace = 1) {
        return json::write_compact(build_plans_folder_section(state, workspace, ws_));
    }
    test::TempDir dir_;
    // Members are initialized in the order they are declared, so dir_ must stay above ws_, which
    // is built from its path.
    fs::path ws_ = fs::path(dir_.path()) / "ws";
};

constexpr std::string_view kSectionDetail =
    "Durable Markdown plans for this workspace. Names and sizes only; use quarryden_plan list for titles and "
    "revisions, read for content.";

// The files, the index and the tasks are set up separately, so each column of the expected entries
// can be traced to one source.
TEST_F(PlansFolderSectionTest, EntriesTellStatusRevisionAndLinkedTasks) {
    write_plan("alpha", "# Alpha\n", 1700000000);
    write_plan("beta", "b", 1700000001);
    write_plan("gamma", "gg", 1700000002);
    manager::ManagerSnapshot state;
    state.tasks = linked_tasks();
    ASSERT_TRUE(observe_plan_metadata(state.plans, 1, "alpha", "Alpha", compute_plan_revision("# Alpha\n")).ok());
    ASSERT_TRUE(observe_plan_metadata(state.plans, 1, "beta", "beta", compute_plan_revision("b")).ok());
    // A second observation of the same content under a new title. The expected text takes the
    // resulting metadata revision from the index and does not assume a number.
    ASSERT_TRUE(observe_plan_metadata(state.plans, 1, "beta", "Beta", compute_plan_revision("b")).ok());
    // The file gamma lies in workspace 1's folder, but this entry belongs to workspace 2, so its
    // status must come out as null.
    ASSERT_TRUE(observe_plan_metadata(state.plans, 2, "gamma", "gamma", compute_plan_revision("gg")).ok());
    for (manager::PlanMetadata& m : state.plans.plans)
        if (m.name == "beta") m.status = manager::PlanStatus::Complete;
    // The pointer refers to an entry of state.plans, which must not change until the comparison
    // below has used it.
    const manager::PlanMetadata* beta = find_plan_index_entry(state.plans, 1, "beta");
    ASSERT_TRUE(beta);
    // Task 4 links alpha twice and counts once; workspace 2's task 6 and its
    // index entry for gamma count for nothing here.
    EXPECT_EQ(section(state),
              R"({"count":3,"detail":")" + std::string(kSectionDetail) + R"(","folder":"plans","plans":[)"
              R"({"bytes":8,"linked_tasks":2,"metadata_revision":1,"name":"alpha","status":"active","updated":1700000000},)"
              R"({"bytes":1,"linked_tasks":1,"metadata_revision":)" + std::to_string(beta->metadata_revision) +
                  R"(,"name":"beta","status":"complete","updated":1700000001},)"
              R"({"bytes":2,"linked_tasks":0,"metadata_revision":null,"name":"gamma","status":null,"updated":1700000002}],)"
              R"("truncated":false})");
}

TEST_F(PlansFolderSectionTest, CountIsTheListingsAndEntriesStopAtSixteen) {
    const manager::ManagerSnapshot state;
    struct Row {
        int files;
        std::uint64_t count;
        bool truncated;
    };
    // This counter lives outside the loop because both rows share one folder: the second row adds
    // 230 files to the 20 already there.
    int written = 0;
    // Twenty files are fully counted although sixteen are shown. With 250 files the listing stops
    // at 200, and only then is truncated set.
    for (const Row& row : {Row{20, 20, false}, Row{250, 200, true}}) {
        SCOPED_TRACE(row.files);
        for (; written < row.files; ++written) {
            char name[16];
            // Three digits keep name order and numeric order the same up to p249, so the sixteenth
            // entry is p015.
            std::snprintf(name, sizeof name, "p%03d", written);
            write_plan(name, "x", 1700000000);
        }
        auto v = build_plans_folder_section(state, 1, ws_);
        EXPECT_EQ(v.find("count")->as_u64(), row.count);
        EXPECT_EQ(v.find("truncated")->as_bool(), row.truncated);
        const json::Array& plans = v.find("plans")->as_array();
        ASSERT_EQ(plans.size(), 16u);
        EXPECT_EQ(plans.front().find("name")->as_string(), "p000");
        EXPECT_EQ(plans.back().find("name")->as_string(), "p015");
    }
}

// A workspace without a plans folder is a normal state and yields the full object with count 0. A
// folder that cannot be listed yields a different, shorter object.
TEST_F(PlansFolderSectionTest, AMissingFolderIsEmptyAndAnUnlistableOneTellsWhy) {
    const manager::ManagerSnapshot state;
    EXPECT_EQ(section(state), R"({"count":0,"detail":")" + std::string(kSectionDetail) +
                                  R"(","folder":"plans","plans":[],"truncated":false})");
    // A regular file now takes the folder's path, so the path exists but cannot be listed.
    test::write_file(ws_ / "plans", "not a folder");
    auto v = build_plans_folder_section(state, 1, ws_);
    ASSERT_TRUE(v.is_object());
    // Two members means folder and error alone: count, plans and truncated are absent, so a reader
    // of the section must check for the error first.
    EXPECT_EQ(v.as_object().size(), 2u);
    EXPECT_EQ(v.find("folder")->as_string(), "plans");
    EXPECT_EQ(v.find("error")->as_string(), (ws_ / "plans").string() + " is not a folder");
}

}  // namespace
}  // namespace vantoril::plans
