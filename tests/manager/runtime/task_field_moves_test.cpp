// Task fields moved into journal plan files and brought back byte for byte;
// every refusal leaves the task and the file as they were.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../state_test_support.h"
#include "base/digests.h"
#include "manager/manager_field_moves.h"
#include "manager/runtime/task_field_moves.h"
#include "runtime_support.h"
#include "support/files.h"

namespace vantoril::manager::runtime {
namespace {

namespace fs = std::filesystem;

// Reads a plan by its bare name: plan("release-notes") opens plans/release-notes.md under the
// workspace. The text comes back with its header line, so a test can compare the whole file.
struct FieldFixture : testing::FieldPlanFixture {
    std::string plan(const std::string& name) { return test::read_file(workspace / "plans" / (name + ".md")); }
};

TEST(TaskFieldMoves, HeaderOfTheDocumentedExample) {
    const std::string header = field_move_header(42, 7, TaskField::Description, "abc");
    EXPECT_EQ(header, "<!-- quarryden-field-move-v1 task=42 revision=7 field=Description content_bytes=3 "
                      "content_digest=e71fa2190541574b -->");
    // The header itself is 117 bytes; one line feed and the 3 bytes of "abc" bring the file to
    // 121. A change in the header's wording or spacing shows up here.
    EXPECT_EQ(header.size() + 1 + 3, 121u);
    EXPECT_NE(field_move_header(1, 1, TaskField::AcceptanceCriteria, "").find("content_bytes=0 content_digest=cbf29ce484222325"),
              std::string::npos);
}

TEST(TaskFieldMoves, MoveAndReinlineKeepTheTextByteForByte) {
    FieldFixture f;
    // Mixes a CRLF, a bare line feed and a two-byte character, and has no final line end.
    // Normalising line ends, adding one or re-encoding the text would break the comparisons below.
    const std::string text = "Line one\r\nLine two\nend \u00e9";
    f.task().description = text;
    auto moved = move_task_field_to_plan_file(*f.rt, f.workspace, std::nullopt, 42, 7, TaskField::Description,
                                              "Release notes");
    ASSERT_TRUE(moved.ok()) << moved.error();
    EXPECT_EQ(moved.value().rfind("Moved task field to plans/release-notes.md at revision ", 0), 0u) << moved.value();
    EXPECT_TRUE(f.task().description.empty());
    ASSERT_TRUE(f.task().description_ref);
    // The reference keeps revision 7, the one the move started from, while the move itself raises
    // the task to 8. Later calls must pass 8 as the current revision, yet the header in the file
    // still has to prove 7.
    EXPECT_EQ(f.task().description_ref->source_task_revision, 7u);
    EXPECT_EQ(f.task().revision, 8u);
    const std::string file = f.plan("release-notes");
    EXPECT_EQ(file, field_move_header(42, 7, TaskField::Description, text) + "\n" + text);
    // The size in the reference is that of the whole file, header and line feed included, not that
    // of the text.
    EXPECT_EQ(f.task().description_ref->total_bytes, file.size());

    // Moving again is refused; re-inlining with the old revision is refused.
    EXPECT_EQ(move_task_field_to_plan_file(*f.rt, f.workspace, std::nullopt, 42, 8, TaskField::Description, "Other")
                  .error(),
              "Task field is already a plan reference");
    EXPECT_EQ(reinline_task_field_from_plan(*f.rt, f.workspace, std::nullopt, 42, 7, TaskField::Description).error(),
              "Task revision changed");
    auto back = reinline_task_field_from_plan(*f.rt, f.workspace, std::nullopt, 42, 8, TaskField::Description);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(back.value(), "Re-inlined Description from pinned plan release-notes");
    EXPECT_EQ(f.task().description, text);
    EXPECT_FALSE(f.task().description_ref);
    EXPECT_EQ(f.task().revision, 9u);
    EXPECT_EQ(f.plan("release-notes"), file) << "the plan file stays";
    // Revision 9 is current after the re-inlining, so the refusal comes from the missing reference
    // and not from a stale revision.
    EXPECT_EQ(reinline_task_field_from_plan(*f.rt, f.workspace, std::nullopt, 42, 9, TaskField::Description).error(),
              "Task field is not a plan reference");
}

// Each row has one fault and is otherwise a valid move, so the message tells which check refused
// it.
TEST(TaskFieldMoves, RefusalsWriteNothing) {
    struct Case {
        std::uint64_t task;
        std::uint64_t revision;
        std::string title;
        std::string error;
    };
    // Three spaces count as no title, and 201 bytes is one over the limit of 200. "Taken" turns
    // into the plan name taken, whose file the loop puts on disk before the call.
    const Case cases[] = {
        {41, 7, "Plan", "Task not found"},
        {42, 6, "Plan", "Task revision changed; nothing was written"},
        {42, 7, "   ", "Enter a plan title"},
        {42, 7, std::string(201, 'a'), "Keep the plan title within 200 bytes"},
        {42, 7, "Taken", "A plan named taken already exists; supply its expected_revision to replace it"},
    };
    for (const Case& c : cases) {
        FieldFixture f;
        f.task().description = "Some text";
        fs::create_directories(f.workspace / "plans");
        test::write_file(f.workspace / "plans" / "taken.md", "# Taken\n");
        // Copied after the description is set, so the comparison below covers the whole state,
        // task revision included.
        const ManagerSnapshot before = f.rt->state;
        auto moved = move_task_field_to_plan_file(*f.rt, f.workspace, std::nullopt, c.task, c.revision,
                                                  TaskField::Description, c.title);
        ASSERT_FALSE(moved.ok()) << c.title;
        EXPECT_EQ(moved.error(), c.error);
        EXPECT_EQ(f.rt->state, before);
        EXPECT_EQ(test::names_in(f.workspace / "plans"), std::vector<std::string>{"taken.md"});
        EXPECT_EQ(f.plan("taken"), "# Taken\n");
    }
}

TEST(TaskFieldMoves, ReinlineChecksTheJournalAndTheTaskFieldLimit) {
    {
        // An empty or blank body comes back only through the limit refusal.
        FieldFixture f;
        // Two spaces, a line feed and a space are the 4 bytes that the refusal reports as actual.
        // That is far below 65536, so it is the blankness of the text, not its size, that gets it
        // refused.
        f.task().acceptance_criteria = "  \n ";
        ASSERT_TRUE(move_task_field_to_plan_file(*f.rt, f.workspace, std::nullopt, 42, 7, TaskField::AcceptanceCriteria,
                                                 "Criteria")
                        .ok());
        const ManagerSnapshot moved = f.rt->state;
        EXPECT_EQ(reinline_task_field_from_plan(*f.rt, f.workspace, std::nullopt, 42, 8, TaskField::AcceptanceCriteria)
                      .error(),
                  "refused, no effect: task_field gate limit=65536 actual=4");
        EXPECT_EQ(f.rt->state, moved);
        // The refusal is also kept in the runtime, outside the state, so the state can still equal
        // the copy taken before the call.
        EXPECT_EQ(f.rt->last_gate_refusal, "refused, no effect: task_field gate limit=65536 actual=4");
    }
    {
        // One byte changed on disk: the pinned revision no longer matches.
        FieldFixture f;
        f.task().description = "Build the thing";
        ASSERT_TRUE(
            move_task_field_to_plan_file(*f.rt, f.workspace, std::nullopt, 42, 7, TaskField::Description, "Thing").ok());
        std::string file = f.plan("thing");
        // Overwrites the final "g" and keeps the length, so a size check would miss the change and
        // the digest has to catch it. The body no longer fits the digest in its header either; the
        // drift message shows that the pinned revision is compared first.
        file.back() = 'X';
        test::write_file(f.workspace / "plans" / "thing.md", file);
        EXPECT_EQ(reinline_task_field_from_plan(*f.rt, f.workspace, std::nullopt, 42, 8, TaskField::Description).error(),
                  "Pinned plan revision drifted; re-link explicitly before re-inlining");
        EXPECT_TRUE(f.task().description_ref);
    }
    {
        // Without a source revision in the reference, the header's is taken.
        FieldFixture f;
        f.task().description = "Old reference";
        ASSERT_TRUE(
            move_task_field_to_plan_file(*f.rt, f.workspace, std::nullopt, 42, 7, TaskField::Description, "Old").ok());
        f.task().description_ref->source_task_revision = 0;
        // The edit above reached the live state alone; this copy brings the durable state back in
        // step before the call.
        f.rt->durable_state = f.rt->state;
        EXPECT_TRUE(reinline_task_field_from_plan(*f.rt, f.workspace, std::nullopt, 42, 8, TaskField::Description).ok());
        EXPECT_EQ(f.task().description, "Old reference");
    }
}

TEST(TaskFieldMoves, JournalVerification) {
    const std::string body = "abc";
    const std::string digest = "e71fa2190541574b";
    const std::string good = field_move_header(42, 7, TaskField::Description, body) + "\n" + body;
    struct Case {
        std::string content;
        std::string error;  // empty: the body comes back
    };
    // Without a line feed there is no header line to split off. A carriage return before it leaves
    // a line that does not end in "-->", which makes the header invalid. A plus sign is refused in
    // revision=+7 but accepted in content_bytes=+3, so a change to how either number is read or
    // compared must keep that difference.
    const Case cases[] = {
        {good, ""},
        {"no header at all", "Pinned field plan has no Quarryden journal header"},
        {"<!-- something else -->\nabc", "Pinned field plan has an invalid Quarryden journal header"},
        {field_move_header(42, 7, TaskField::Description, body) + "\r\n" + body,
         "Pinned field plan has an invalid Quarryden journal header"},
        {field_move_header(43, 7, TaskField::Description, body) + "\n" + body,
         "Pinned field plan journal does not match its durable provenance"},
        {"<!-- quarryden-field-move-v1 task=42 revision=+7 field=Description content_bytes=3 content_digest=" + digest +
             " -->\nabc",
         "Pinned field plan journal does not match its durable provenance"},
        {"<!-- quarryden-field-move-v1 task=42 revision=7 field=Description content_bytes=+3 content_digest=" + digest +
             " -->\nabc",
         ""},
        {field_move_header(42, 7, TaskField::AcceptanceCriteria, body) + "\n" + body,
         "Pinned field plan journal does not match its durable provenance"},
    };
    for (const Case& c : cases) {
        auto verified = verify_field_plan_journal(c.content, 42, 7, TaskField::Description, 3, digest);
        if (c.error.empty()) {
            ASSERT_TRUE(verified.ok()) << c.content << " " << verified.error();
            EXPECT_EQ(verified.value(), "abc");
        } else {
            ASSERT_FALSE(verified.ok()) << c.content;
            EXPECT_EQ(verified.error(), c.error) << c.content;
        }
    }
    // The content is the good one; the digest handed in by the caller differs. A file that agrees
    // with itself is not enough, it must also match what the caller expects.
    EXPECT_EQ(verify_field_plan_journal(good, 42, 7, TaskField::Description, 3, "0000000000000000").error(),
              "Pinned field plan journal does not match its durable provenance");
    // The first match wins and its value ends at the next space. A key at the very end gives an
    // empty value while an absent key gives nullopt, so a caller can tell the two apart.
    EXPECT_EQ(find_journal_token("a=1 task=42 task=43", "task="), "42");
    EXPECT_EQ(find_journal_token("a=1 task=", "task="), "");
    EXPECT_EQ(find_journal_token("a=1", "task="), std::nullopt);
}

TEST(TaskFieldMoves, AClosedGateAfterTheWriteIsUncertainAndNamesTheFile) {
    FieldFixture f;
    f.task().description = "Written, not admitted";
    // A save in flight closes the gate for the state change. The plan file is written before the
    // gate refuses, so the call ends with a file on disk and the task unchanged.
    f.rt->save_in_flight = 1;
    auto moved =
        move_task_field_to_plan_file(*f.rt, f.workspace, std::nullopt, 42, 7, TaskField::Description, "Pending");
    ASSERT_FALSE(moved.ok());
    EXPECT_EQ(moved.error(),
              "uncertain, effect may exist: plan file pending was created but task state was not admitted; startup "
              "orphan recovery will offer it: Wait for saving, or resolve the manager storage error");
    // The code has to say that an effect may exist. A caller that took this for a plain refusal
    // would overlook the file left behind.
    EXPECT_EQ(moved.code(), FailureCode::uncertain);
    EXPECT_EQ(f.task().description, "Written, not admitted");
    EXPECT_FALSE(f.plan("pending").empty());
}

// A reference pinned to a file the test writes: the pinned revision and size
// always match, so each case reaches the header and body checks.
TEST(TaskFieldMoves, ReinlineTakesTheSourceRevisionFromTheReferenceOrTheHeader) {
    const std::string body = "Build it";
    // Computed from the 8-byte body, so the hand-built headers are right in size and digest and
    // can fail for their revision token alone.
    const std::string digest = base::fnv1a_hex_digest(body);
    const std::string marker = "<!-- quarryden-field-move-v1 ";
    const std::string tail = " field=Description content_bytes=8 content_digest=" + digest + " -->";
    struct Case {
        std::string name;
        std::string file;
        std::uint64_t source;  // the reference's source_task_revision
        std::string error;     // empty: re-inlined
    };
    // 18446744073709551616 is 2^64, one more than 64 bits can hold, so it counts as no revision.
    // "+7" does parse to 7 but then fails the proof. In the last row the reference says 7 and the
    // header 6: the reference is taken, and the header is refused for not matching it.
    const Case cases[] = {
        {"source in the reference", field_move_header(42, 7, TaskField::Description, body) + "\n" + body, 7, ""},
        {"source from the header", field_move_header(42, 7, TaskField::Description, body) + "\n" + body, 0, ""},
        {"no line feed", "no header at all", 0, "Pinned field plan has no Quarryden journal header"},
        {"no line feed, source given", "no header at all", 7, "Pinned field plan has no Quarryden journal header"},
        {"not a header", "<!-- notes -->\n" + body, 0, "Pinned field plan has an invalid Quarryden journal header"},
        {"carriage return", field_move_header(42, 7, TaskField::Description, body) + "\r\n" + body, 0,
         "Pinned field plan has an invalid Quarryden journal header"},
        {"no revision token", marker + "task=42" + tail + "\n" + body, 0,
         "Pinned field plan journal has no source task revision"},
        {"revision not a number", marker + "task=42 revision=seven" + tail + "\n" + body, 0,
         "Pinned field plan journal has no source task revision"},
        {"revision beyond 64 bits", marker + "task=42 revision=18446744073709551616" + tail + "\n" + body, 0,
         "Pinned field plan journal has no source task revision"},
        {"plus sign parses but does not prove", marker + "task=42 revision=+7" + tail + "\n" + body, 0,
         "Pinned field plan journal does not match its durable provenance"},
        {"header of another move", field_move_header(42, 6, TaskField::Description, body) + "\n" + body, 7,
         "Pinned field plan journal does not match its durable provenance"},
    };
    for (const Case& c : cases) {
        FieldFixture f;
        fs::create_directories(f.workspace / "plans");
        test::write_file(f.workspace / "plans" / "pinned.md", c.file);
        f.task().description.clear();
        f.task().description_ref =
            PlanFieldReference{"pinned", base::fnv1a_hex_digest(c.file), c.source, c.file.size(), ""};
        f.rt->durable_state = f.rt->state;
        const ManagerSnapshot before = f.rt->state;
        // No move took place here, so the task is still at revision 7 and a success brings it to
        // 8.
        auto back = reinline_task_field_from_plan(*f.rt, f.workspace, std::nullopt, 42, 7, TaskField::Description);
        if (c.error.empty()) {
            ASSERT_TRUE(back.ok()) << c.name << ": " << back.error();
            EXPECT_EQ(f.task().description, body) << c.name;
            EXPECT_EQ(f.task().revision, 8u) << c.name;
        } else {
            ASSERT_FALSE(back.ok()) << c.name;
            EXPECT_EQ(back.error(), c.error) << c.name;
            EXPECT_EQ(f.rt->state, before) << c.name;
        }
        EXPECT_EQ(f.plan("pinned"), c.file) << c.name;
    }
}

TEST(TaskFieldMoves, ALongTextComesBackOverSeveralPages) {
    FieldFixture f;
    std::string text;
    // Two-byte characters across the page ends.
    while (text.size() + 12 <= kTaskFieldLimit) text += "\u00e9t\u00e9 line\r\n";
    // The loop adds whole lines of 12 bytes for as long as they fit the limit. With the 65536
    // named in the gate refusal above, that makes 5461 lines or 65532 bytes.
    f.task().description = text;
    auto moved = move_task_field_to_plan_file(*f.rt, f.workspace, std::nullopt, 42, 7, TaskField::Description, "Long");
    ASSERT_TRUE(moved.ok()) << moved.error();
    // Guards the premise of the test: more than two pages of bytes need at least a third read. The
    // total includes the header, so the file may exceed the field limit while the text stays
    // within it.
    ASSERT_GT(f.task().description_ref->total_bytes, 2 * kFieldPlanPageLimit);
    // 160 characters: sixteen lines of ten characters in twelve bytes each.
    EXPECT_EQ(f.task().description_ref->excerpt, text.substr(0, 192));
    auto back = reinline_task_field_from_plan(*f.rt, f.workspace, std::nullopt, 42, 8, TaskField::Description);
    ASSERT_TRUE(back.ok()) << back.error();
    // Compares the whole text, so a byte lost, doubled or altered where two pages join would show.
    EXPECT_EQ(f.task().description, text);
}

}  // namespace
}  // namespace vantoril::manager::runtime
