// The records held by the manager snapshot: keys, defaults, array forms, word
// tables and refusals, as read from JSON text and written back.
#include <gtest/gtest.h>

#include <string>

#include "json/record.h"
#include "json/text_reader.h"
#include "json/writer.h"
#include "manager/manager_records.h"
#include "record_test_support.h"
#include "storage/settings_json.h"

namespace vantoril::manager {
namespace {

using json::TextForm;

// Reads one record from text and hands it back by value. A refusal is recorded with EXPECT_TRUE,
// which does not stop the test, and a default T is returned in its place, so T must be
// default-constructible. Use this where the text is meant to be accepted; rows that expect a
// refusal go through err, which answers either "ok" or the refusal text.
template <class T> T read(const std::string& text) {
    auto r = json::read_record_from_text<T>(text);
    EXPECT_TRUE(r.ok()) << text << ": " << (r ? "" : r.error());
    return r ? *r : T{};
}

using testing::Row;
using testing::compact;
using testing::err;

// ---- tasks

constexpr const char* kTaskHead =
    R"("id": 1, "workspace_id": 2, "group_id": 3, "title": "t", "description": "d", "acceptance_criteria": "a",)"
    R"( "state": "todo", "attempt": 0, "revision": 1)";

// Pins the task's 21 keys, which of them may be left out, and how short its array form may be. The
// word list in keys is compared character for character, so adding, renaming or reordering a key
// of ManagedTask changes this text as well as the compact text further down.
TEST(ManagedTaskRecord, KeysDefaultsAndArrayForm) {
    const std::string task = std::string("{") + kTaskHead + R"(, "dependencies": []})";
    const std::string keys =
        "expected one of `id`, `workspace_id`, `group_id`, `title`, `description`, `acceptance_criteria`, "
        "`description_ref`, `acceptance_criteria_ref`, `plan_links`, `state`, `assignee_id`, `reviewer_id`, "
        "`parent_task_id`, `dependencies`, `attempt`, `revision`, `result`, `last_review`, `cancellation`, "
        "`prior_cancellations`, `amendment_history`";
    // Exactly eighteen values, from `id` through `last_review`, with the bracket left open so that
    // rows can close it or add more. Eighteen is the shortest accepted length: `cancellation`,
    // `prior_cancellations` and `amendment_history` may be left off the end of the array.
    std::string eighteen = R"([1, 2, 3, "t", "d", "a", null, null, [], "todo", null, null, null, [], 0, 1, null, null)";
    for (const auto& c : {
             Row{task, "ok"},
             Row{std::string("{") + kTaskHead + "}", "missing field `dependencies`"},
             Row{std::string("{") + kTaskHead + R"(, "dependencies": [], "note": 1})", "unknown field `note`, " + keys},
             Row{std::string("{") + kTaskHead + R"(, "dependencies": null})",
                 "invalid type: null, expected a sequence"},
             Row{std::string("{\"state\": \"Todo\"}"),
                 "unknown variant `Todo`, expected one of `todo`, `queued`, `running`, `awaiting_review`, "
                 "`changes_requested`, `done`, `blocked`, `failed`, `cancelled`, `cancelling`, `uncertain`"},
             Row{std::string("{\"assignee_id\": \"7\"}"), "invalid type: string \"7\", expected u64"},
             Row{std::string("{\"result\": 5}"), "invalid type: integer `5`, expected struct TaskResult"},
             Row{eighteen + "]", "ok"},
             Row{eighteen + ", null, [], []]", "ok"},
             Row{eighteen + ", null, [], [], 1]", "trailing characters"},
             Row{R"([1, 2, 3, "t", "d", "a", null, null, [], "todo", null, null, null, [], 0, 1, null])",
                 "invalid length 17, expected struct ManagedTask with 21 elements"},
             Row{R"([1, 2, 3, "t", "d", "a"])", "invalid length 9, expected struct ManagedTask with 21 elements"},
         }) {
        // The rows hold the bare refusal with no line or column in it, so the comparison is for
        // the whole string. The input is streamed out on failure to show which row of the table
        // broke.
        EXPECT_EQ(err<ManagedTask>(c.input), c.result) << c.input;
    }
    ManagedTask t = read<ManagedTask>(task);
    // The input gave ten keys besides `dependencies`, yet the writer puts out the full set in
    // declared order: absent references become null and absent lists become []. Changing a default
    // or the order of the fields changes the stored form and breaks this line.
    EXPECT_EQ(compact(t),
              R"({"id":1,"workspace_id":2,"group_id":3,"title":"t","description":"d","acceptance_criteria":"a",)"
              R"("description_ref":null,"acceptance_criteria_ref":null,"plan_links":[],"state":"todo",)"
              R"("assignee_id":null,"reviewer_id":null,"parent_task_id":null,"dependencies":[],"attempt":0,)"
              R"("revision":1,"result":null,"last_review":null,"cancellation":null,"prior_cancellations":[],)"
              R"("amendment_history":[]})");
    // Two round trips in one check: the eighteen-value array and the written object must read to
    // equal records. The three values the array leaves off therefore have the same defaults as the
    // keys the object leaves out.
    EXPECT_EQ(read<ManagedTask>(eighteen + "]"), read<ManagedTask>(compact(t)));
    // The handoff texts carry this same compact form.
    auto text = task_to_json_string(t);
    // The text comes back as a result that can hold an error, so it is checked before the
    // dereference below. ASSERT ends the test here, where EXPECT would go on to read a value that
    // is not there.
    ASSERT_TRUE(text.ok()) << text.error();
    EXPECT_EQ(*text, compact(t));
}

// A held record's key: only the literal null is absent; anything else goes to the record's reader.
TEST(TaskRecords, OptionalValuesInText) {
    // A complete task apart from its closing brace. Each row adds its own ending, which lets the
    // rows cut the text off in the middle of a value as well as close it properly.
    const std::string head = std::string("{") + kTaskHead + R"(, "dependencies": [])";
    // After the letter n the reader is committed to the word null. A wrong letter is "expected
    // ident", while text that runs out, as in `nu`, is "EOF while parsing a value". Spaces, tabs
    // and line breaks before the word are skipped. An empty object or array does not count as
    // absent: {} is refused for its first missing key and [] for its length of 0.
    for (const auto& c : {
             Row{head + "}", "ok"},
             Row{head + R"(, "last_review": null})", "ok"},
             Row{head + ", \"last_review\": \t\r\n null }", "ok"},
             Row{head + R"(, "last_review": nul})", "expected ident"},
             Row{head + R"(, "last_review": nulL})", "expected ident"},
             Row{head + R"(, "last_review": nx})", "expected ident"},
             Row{head + R"(, "last_review": nu)", "EOF while parsing a value"},
             Row{head + R"(, "last_review": )", "EOF while parsing a value"},
             Row{head + R"(, "last_review": {}})", "missing field `reviewer_id`"},
             Row{head + R"(, "last_review": {"reviewer_id": 1, "accepted": true, "rationale": "r",)"
                        R"( "task_revision": 1, "x": 1}})",
                 "unknown field `x`, expected one of `reviewer_id`, `accepted`, `rationale`, `task_revision`"},
             Row{head + R"(, "last_review": [1, true, "r", 1]})", "ok"},
             Row{head + R"(, "result": false})", "invalid type: boolean `false`, expected struct TaskResult"},
             Row{head + R"(, "cancellation": []})", "invalid length 0, expected struct CancellationRecord with 6 elements"},
             Row{head + R"(, "description_ref": {"name": "p"}})", "missing field `revision`"},
         }) {
        // A refusal inside a held record comes out with the same words as if that record had been
        // read alone; nothing is added to say which key of the task held it.
        EXPECT_EQ(err<ManagedTask>(c.input), c.result) << c.input;
    }
    // An explicit null and a missing key must give equal tasks, because the writer puts out null
    // for an absent review and a task read back from its own text has to match the one that was
    // written.
    EXPECT_EQ(read<ManagedTask>(head + R"(, "last_review": null})"), read<ManagedTask>(head + "}"));
    EXPECT_FALSE(read<ManagedTask>(head + "}").last_review);
    // A held review may also be given as an array of its four values. Reviewer 1 stays a number
    // here; 0 is the value that stands for the user.
    EXPECT_EQ(read<ManagedTask>(head + R"(, "last_review": [1, true, "r", 1]})").last_review,
              (ReviewRecord{1, true, "r", 1}));
}

// The counters' ranges, the state word's forms, and the pretty form that
// writes every key, an absent value as null.
TEST(ManagedTaskRecord, CountersStateWordsAndPrettyForm) {
    // The three arguments are pasted in as raw JSON, so a caller passes "\"1\"" for a string,
    // "1.0" for a fraction or an object for the state. The state comes before the two counters in
    // the text, so a bad state would be reported ahead of a bad counter.
    const auto with = [](const std::string& attempt, const std::string& revision, const std::string& state) {
        return R"({"id": 1, "workspace_id": 2, "group_id": 3, "title": "t", "description": "d", )"
               R"("acceptance_criteria": "a", "state": )" +
               state + R"(, "attempt": )" + attempt + R"(, "revision": )" + revision + R"(, "dependencies": []})";
    };
    // A whole number outside the field's range is an "invalid value", while a number of another
    // kind is an "invalid type". 4294967295 fits `attempt` and 4294967296 does not. For
    // `revision`, 18446744073709551616 is one past the largest u64, so the reader has already
    // turned it into a floating point number and the refusal shows 1.8446744073709552e19. Even 1.0
    // is refused where an integer is wanted.
    for (const auto& c : {
             Row{with("4294967295", "1", R"("todo")"), "ok"},
             Row{with("4294967296", "1", R"("todo")"), "invalid value: integer `4294967296`, expected u32"},
             Row{with("-1", "1", R"("todo")"), "invalid value: integer `-1`, expected u32"},
             Row{with("0", "-1", R"("todo")"), "invalid value: integer `-1`, expected u64"},
             Row{with("0", "1.0", R"("todo")"), "invalid type: floating point `1.0`, expected u64"},
             Row{with("0", "\"1\"", R"("todo")"), "invalid type: string \"1\", expected u64"},
             Row{with("0", "18446744073709551615", R"("todo")"), "ok"},
             Row{with("0", "18446744073709551616", R"("todo")"), "invalid type: floating point `1.8446744073709552e19`, expected u64"},
             Row{with("0", "1", R"("Done")"),
                 "unknown variant `Done`, expected one of `todo`, `queued`, `running`, `awaiting_review`, "
                 "`changes_requested`, `done`, `blocked`, `failed`, `cancelled`, `cancelling`, `uncertain`"},
             Row{with("0", "1", R"({"done": null})"), "ok"},
             Row{with("0", "1", R"({"done": 1})"), "invalid type: integer `1`, expected unit"},
             Row{with("0", "1", "null"), "expected value"},
         }) {
        EXPECT_EQ(err<ManagedTask>(c.input), c.result) << c.input;
    }
    // A state word may be given as a one-key object whose value is null. It must give the same
    // enum value as the plain string; the rows above check just that it is accepted.
    EXPECT_EQ(read<ManagedTask>(with("0", "1", R"({"done": null})")).state, ManagedTaskState::Done);
    // Both counters at their largest value, used to show that they are held and written as
    // integers. Had `revision` passed through a double, 18446744073709551615 would have been
    // rounded to 18446744073709551616 and the digits below would not match.
    const ManagedTask top = read<ManagedTask>(with("4294967295", "18446744073709551615", R"("todo")"));
    EXPECT_EQ(top.attempt, 4294967295u);
    EXPECT_EQ(top.revision, 18446744073709551615u);
    EXPECT_NE(compact(top).find(R"("attempt":4294967295,"revision":18446744073709551615,)"), std::string::npos);
    // The pretty layout indents by two spaces, puts one space after the colon, keeps an empty list
    // on one line as [] and has no line break after the last brace.
    EXPECT_EQ(json::write_to_text(top, TextForm::Pretty),
              "{\n  \"id\": 1,\n  \"workspace_id\": 2,\n  \"group_id\": 3,\n  \"title\": \"t\",\n"
              "  \"description\": \"d\",\n  \"acceptance_criteria\": \"a\",\n  \"description_ref\": null,\n"
              "  \"acceptance_criteria_ref\": null,\n  \"plan_links\": [],\n  \"state\": \"todo\",\n"
              "  \"assignee_id\": null,\n  \"reviewer_id\": null,\n  \"parent_task_id\": null,\n"
              "  \"dependencies\": [],\n  \"attempt\": 4294967295,\n  \"revision\": 18446744073709551615,\n"
              "  \"result\": null,\n  \"last_review\": null,\n  \"cancellation\": null,\n"
              "  \"prior_cancellations\": [],\n  \"amendment_history\": []\n}");
}

// Reviewer 0 in the text and an empty optional in memory are the same thing, in both directions.
// The cases go from text to record, back to text, and through a parsed value, so the reader and
// writer of `reviewer_id` have to be changed together.
TEST(TaskRecords, ReviewerOfAReview) {
    struct Case {
        std::string input;
        std::optional<std::uint64_t> reviewer;
        std::string written;
    };
    // Used twice per case: as the end of the input object and as the end of the expected output.
    // That is why it is written without spaces, exactly as the compact writer puts it out, with
    // its closing brace included.
    const std::string tail = R"("accepted":true,"rationale":"r","task_revision":2})";
    // The 0 is turned into an empty reviewer in the array form too, not just under its key. The
    // cases with 7 and 3 show that other numbers pass through unchanged.
    for (const auto& c : {
             Case{R"({"reviewer_id":7,)" + tail, 7, "7"},
             // The user's review is stored as reviewer 0.
             Case{R"({"reviewer_id":0,)" + tail, std::nullopt, "0"},
             Case{R"([0, true, "r", 2])", std::nullopt, "0"},
             Case{R"([3, true, "r", 2])", 3, "3"},
         }) {
        const ReviewRecord r = read<ReviewRecord>(c.input);
        EXPECT_EQ(r.reviewer_id, c.reviewer) << c.input;
        EXPECT_EQ(compact(r), R"({"reviewer_id":)" + c.written + "," + tail) << c.input;
        // The same trip without text: the record becomes a JSON value and is read from it. This
        // takes the value reader and value writer, which must treat reviewer 0 the same way as the
        // text pair does.
        const auto value = json::read_from_value<ReviewRecord>(json::write_to_value(r));
        ASSERT_TRUE(value.ok()) << value.error();
        EXPECT_EQ(*value, r) << c.input;
    }
    // Starts from a record built in memory, so the 0 comes from the writer alone and is not left
    // over from an input that held it.
    EXPECT_EQ(compact(ReviewRecord{std::nullopt, true, "r", 2}), R"({"reviewer_id":0,)" + tail);
    // Although the user's review has an empty reviewer in memory, the key itself is required. A
    // review without it is refused, not taken as the user's.
    EXPECT_EQ(err<ReviewRecord>(R"({"accepted":true,"rationale":"r","task_revision":2})"),
              "missing field `reviewer_id`");
    // Null is refused as well, in the object and in the array form. This differs from the optional
    // ids of a task, such as `assignee_id`, where null is how absence is written; for a reviewer,
    // 0 does that job.
    EXPECT_EQ(err<ReviewRecord>(R"({"reviewer_id":null,)" + tail), "invalid type: null, expected u64");
    EXPECT_EQ(err<ReviewRecord>(R"([null, true, "r", 2])"), "invalid type: null, expected u64");
    EXPECT_EQ(err<ReviewRecord>(R"({"reviewer_id":-1,)" + tail), "invalid value: integer `-1`, expected u64");
    // A task read from a file keeps the user's review as the user's.
    const std::string task = std::string("{") + kTaskHead +
                             R"(, "dependencies": [], "last_review": {"reviewer_id": 0, )" + tail.substr(0, tail.size() - 1) +
                             "}}";
    // The review's tail has its own brace cut off when the task is put together, and the two
    // braces added after it close first the review and then the task. This checks that the 0 is
    // understood when the review is held inside a task as well as when it is read alone.
    ManagedTask t = read<ManagedTask>(task);
    // The review must be there before its reviewer is looked at; going through an empty optional
    // is undefined behaviour, so the test stops here if it is missing.
    ASSERT_TRUE(t.last_review);
    EXPECT_EQ(t.last_review->reviewer_id, std::nullopt);
}

// Covers the small records a task holds. Reviews refuse unknown keys, and their booleans must be
// real ones: neither 1 nor the string "true" will do.
TEST(TaskRecords, ReviewCancellationAmendmentAndMovedFields) {
    for (const auto& c : {
             Row{R"({"reviewer_id": 0, "accepted": true, "rationale": "r", "task_revision": 2})", "ok"},
             Row{R"({"reviewer_id": 0, "accepted": true, "rationale": "r", "task_revision": 2, "note": ""})",
                 "unknown field `note`, expected one of `reviewer_id`, `accepted`, `rationale`, `task_revision`"},
             Row{R"({"reviewer_id": 0, "accepted": 1, "rationale": "r", "task_revision": 2})",
                 "invalid type: integer `1`, expected a boolean"},
             Row{R"({"reviewer_id": 0, "accepted": "true", "rationale": "r", "task_revision": 2})",
                 "invalid type: string \"true\", expected a boolean"},
             Row{R"([0, false, "r"])", "invalid length 3, expected struct ReviewRecord with 4 elements"},
         }) {
        EXPECT_EQ(err<ReviewRecord>(c.input), c.result) << c.input;
    }
    // The last two values, `delivery_id` and `completed_at`, may be missing or null, so an array
    // of four is enough, three is refused and a seventh is trailing. `prior_state` uses the task's
    // own state words and, like them, accepts the one-key object form.
    for (const auto& c : {
             Row{R"({"actor": "user", "reason": "r", "recorded_at": 5, "prior_state": "running"})", "ok"},
             Row{R"({"actor": "user", "reason": "r", "recorded_at": 5, "prior_state": "running",)"
                 R"( "delivery_id": null, "completed_at": null})",
                 "ok"},
             Row{R"({"actor": "user", "reason": "r", "recorded_at": 5, "prior_state": "Cancelled"})",
                 "unknown variant `Cancelled`, expected one of `todo`, `queued`, `running`, `awaiting_review`, "
                 "`changes_requested`, `done`, `blocked`, `failed`, `cancelled`, `cancelling`, `uncertain`"},
             Row{R"({"actor": "user", "reason": "r", "recorded_at": 5, "prior_state": {"cancelled": null}})", "ok"},
             Row{R"(["user", "r", 5, "cancelled"])", "ok"},
             Row{R"(["user", "r", 5])", "invalid length 3, expected struct CancellationRecord with 6 elements"},
             Row{R"(["user", "r", 5, "cancelled", null, null, 1])", "trailing characters"},
             Row{R"({"actor": "user", "reason": "r", "recorded_at": -5, "prior_state": "running"})",
                 "invalid value: integer `-5`, expected u64"},
         }) {
        EXPECT_EQ(err<CancellationRecord>(c.input), c.result) << c.input;
    }
    // The two values a short array leaves off come back as explicit nulls, so a record read from
    // four values is written with six keys.
    EXPECT_EQ(compact(read<CancellationRecord>(R"(["user", "r", 5, "cancelled"])")),
              R"({"actor":"user","reason":"r","recorded_at":5,"prior_state":"cancelled","delivery_id":null,)"
              R"("completed_at":null})");
    // Everything an amendment needs except the last digest, without braces, so the same text can
    // be used both for the refusal and for the accepted record.
    const std::string amendment =
        R"("actor": "manager 4", "reason": "r", "recorded_at": 1, "prior_revision": 1, "new_revision": 2,)"
        R"( "description_changed": true, "acceptance_criteria_changed": false, "prior_description_digest": "zz",)"
        R"( "new_description_digest": "not hex", "prior_acceptance_criteria_digest": "c")";
    // The digests are required even when their part of the task did not change:
    // `acceptance_criteria_changed` is false here and the missing digest is still refused.
    EXPECT_EQ(err<TaskAmendmentRecord>("{" + amendment + "}"), "missing field `new_acceptance_criteria_digest`");
    TaskAmendmentRecord a = read<TaskAmendmentRecord>("{" + amendment + R"(, "new_acceptance_criteria_digest": "c"})");
    // The reader takes a digest as plain text and checks neither its length nor its characters.
    // "zz", "not hex" and "c" are all kept as given and survive the round trip below.
    EXPECT_EQ(a.new_description_digest, "not hex");
    EXPECT_EQ(read<TaskAmendmentRecord>(compact(a)), a);
    // `total_bytes` is a size, so its refusal names usize where the other counters name u64. The
    // array ["p", "r"] is reported as length 3, not 2: the third place, `source_task_revision`,
    // has a default, and the fourth, `total_bytes`, is the first one that is really lacking.
    for (const auto& c : {
             Row{R"({"name": "p", "revision": "r", "total_bytes": 10, "excerpt": "e"})", "ok"},
             Row{R"({"name": "p", "revision": 5, "total_bytes": 10, "excerpt": "e"})",
                 "invalid type: integer `5`, expected a string"},
             Row{R"({"name": "p", "revision": "r", "excerpt": "e"})", "missing field `total_bytes`"},
             Row{R"({"name": "p", "revision": "r", "total_bytes": -1, "excerpt": "e"})",
                 "invalid value: integer `-1`, expected usize"},
             Row{R"(["p", "r"])", "invalid length 3, expected struct PlanFieldReference with 5 elements"},
         }) {
        EXPECT_EQ(err<PlanFieldReference>(c.input), c.result) << c.input;
    }
    // `source_task_revision` was not in the input and is written as 0, in its declared place
    // between `revision` and `total_bytes` and not at the end.
    EXPECT_EQ(compact(read<PlanFieldReference>(R"({"name": "p", "revision": "r", "total_bytes": 10, "excerpt": "e"})")),
              R"({"name":"p","revision":"r","source_task_revision":0,"total_bytes":10,"excerpt":"e"})");
}

// ---- results, journals and progress

TEST(ResultRecords, ProvenanceAndClosedRecords) {
    // The three required keys of a result. `provenance` is added row by row, because it may be
    // left out, but once it is given it must be a proper object or array: null is refused.
    const std::string head = R"("summary": "s", "evidence": [], "claims_verified": false)";
    // The `kind` inside `provenance` picks the shape and may stand anywhere in the object. Each
    // shape has its own rule for further keys: assignee_submitted refuses `delivery_id`,
    // session_harvested requires it, and legacy_unknown reads over extras. In the array form the
    // kind comes first and is not counted in the length, so ["assignee_submitted", 1] is "invalid
    // length 1" and ["legacy_unknown"] is complete with nothing after it. A bare string is
    // refused.
    for (const auto& c : {
             Row{"{" + head + "}", "ok"},
             Row{"{" + head + R"(, "provenance": null})",
                 "invalid type: unit value, expected internally tagged enum TaskResultProvenance"},
             Row{R"({"summary": "s", "evidence": []})", "missing field `claims_verified`"},
             Row{"{" + head + R"(, "x": 1})",
                 "unknown field `x`, expected one of `summary`, `evidence`, `claims_verified`, `provenance`"},
             Row{"{" + head + R"(, "provenance": {"kind": "assignee_submitted", "agent_id": 1, "attempt": 2,)"
                               R"( "delivery_id": 3}})",
                 "unknown field `delivery_id`, expected `agent_id` or `attempt`"},
             Row{"{" + head + R"(, "provenance": {"kind": "session_harvested", "agent_id": 1, "attempt": 2,)"
                               R"( "delivery_id": 3}})",
                 "ok"},
             Row{"{" + head + R"(, "provenance": {"agent_id": 1, "attempt": 2, "kind": "assignee_submitted"}})",
                 "ok"},
             Row{"{" + head + R"(, "provenance": {"kind": "legacy_unknown", "extra": [1]}})", "ok"},
             Row{"{" + head + R"(, "provenance": {"agent_id": 1}})", "missing field `kind`"},
             Row{"{" + head + R"(, "provenance": []})", "missing field `kind`"},
             Row{"{" + head + R"(, "provenance": ["assignee_submitted", 1, 2]})", "ok"},
             Row{"{" + head + R"(, "provenance": ["assignee_submitted", 1]})",
                 "invalid length 1, expected struct variant TaskResultProvenance::AssigneeSubmitted with 2 elements"},
             Row{"{" + head + R"(, "provenance": {"kind": "unknown"}})",
                 "unknown variant `unknown`, expected one of `assignee_submitted`, `session_harvested`, "
                 "`legacy_unknown`"},
             Row{"{" + head + R"(, "provenance": {"kind": "legacy_unknown", "kind": "legacy_unknown"}})",
                 "duplicate field `kind`"},
             Row{R"(["s", [{"label": "l", "reference": "r", "verified": true}], true])", "ok"},
             Row{R"(["s", [["l", "r"]], true])", "invalid length 2, expected struct EvidenceReference with 3 elements"},
             Row{R"(["s", []])", "invalid length 2, expected struct TaskResult with 4 elements"},
             Row{R"(["s", [], true, {"kind": "legacy_unknown"}, 5])", "trailing characters"},
             Row{"{" + head + R"(, "provenance": ["legacy_unknown", 1]})", "invalid length 1, expected 0 elements in sequence"},
             Row{"{" + head + R"(, "provenance": ["legacy_unknown"]})", "ok"},
             Row{"{" + head + R"(, "provenance": "legacy_unknown"})",
                 "invalid type: string \"legacy_unknown\", expected internally tagged enum TaskResultProvenance"},
             Row{"{" + head + R"(, "provenance": {"kind": "session_harvested", "agent_id": 1, "attempt": 2}})",
                 "missing field `delivery_id`"},
             Row{"{" + head + R"(, "provenance": {"kind": "assignee_submitted", "agent_id": 1, "attempt": -2}})",
                 "invalid value: integer `-2`, expected u32"},
             Row{R"({"summary": "s", "evidence": null, "claims_verified": false})",
                 "invalid type: null, expected a sequence"},
             Row{R"({"summary": "s", "evidence": [{"label": "l", "reference": "r", "verified": true, "x": 1}],)"
                 R"( "claims_verified": false})",
                 "unknown field `x`, expected one of `label`, `reference`, `verified`"},
             Row{R"({"summary": "s", "evidence": [{"label": "l", "reference": "r"}], "claims_verified": false})",
                 "missing field `verified`"},
         }) {
        EXPECT_EQ(err<TaskResult>(c.input), c.result) << c.input;
    }
    // A result without provenance becomes legacy_unknown, and the writer then states that openly.
    // After one read and write the key is present, so the two forms, missing and legacy_unknown,
    // cannot be told apart later.
    TaskResult legacy = read<TaskResult>("{" + head + "}");
    EXPECT_EQ(compact(legacy),
              R"({"summary":"s","evidence":[],"claims_verified":false,"provenance":{"kind":"legacy_unknown"}})");
    // The keys are given in reverse, with `kind` last, so the reader has to hold `attempt` and
    // `agent_id` until it knows which shape they belong to. The output puts `kind` first and the
    // others in declared order.
    TaskResult a = read<TaskResult>("{" + head + R"(, "provenance": {"attempt": 2, "agent_id": 1, "kind": "assignee_submitted"}})");
    EXPECT_EQ(compact(a.provenance), R"({"kind":"assignee_submitted","agent_id":1,"attempt":2})");
    EXPECT_EQ(read<TaskResult>(compact(a)), a);
}

TEST(ResultRecords, StepJournalsAndProgress) {
    // A step needs `label` and `state`; `changed_at_ms` may be missing or null. The step words are
    // a different set from the task states: not_started, in_progress and skipped belong to steps
    // alone, while done and failed are in both lists.
    for (const auto& c : {
             Row{R"({"label": "l", "state": "done"})", "ok"},
             Row{R"({"label": "l", "state": {"done": null}})", "ok"},
             Row{R"({"label": "l", "state": "Done"})",
                 "unknown variant `Done`, expected one of `not_started`, `in_progress`, `done`, `failed`, `skipped`"},
             Row{R"({"label": "l", "state": "done", "changed_at_ms": null})", "ok"},
             Row{R"({"label": "l", "state": "done", "x": 1})",
                 "unknown field `x`, expected one of `label`, `state`, `changed_at_ms`"},
             Row{R"(["l"])", "invalid length 1, expected struct TaskStep with 3 elements"},
         }) {
        EXPECT_EQ(err<TaskStep>(c.input), c.result) << c.input;
    }
    // The two-value array leaves off the time, which is then written as null.
    EXPECT_EQ(compact(read<TaskStep>(R"(["l", "in_progress"])")),
              R"({"label":"l","state":"in_progress","changed_at_ms":null})");
    // Five values are enough for a journal because the sixth, `claims_verified`, has a default. A
    // step inside the list may itself be an array, and its bad word is reported just as it is for
    // a step read alone.
    for (const auto& c : {
             Row{R"([1, 1, 2, 3, []])", "ok"},
             Row{R"([1, 1, 2, 3])", "invalid length 4, expected struct TaskStepJournal with 6 elements"},
             Row{R"({"task_id": 1, "attempt": 4294967296, "reported_by": 2, "declared_task_revision": 3, "steps": []})",
                 "invalid value: integer `4294967296`, expected u32"},
             Row{R"({"task_id": 1, "attempt": 1, "reported_by": 2, "declared_task_revision": 3, "steps": [], "x": 1})",
                 "unknown field `x`, expected one of `task_id`, `attempt`, `reported_by`, `declared_task_revision`, "
                 "`steps`, `claims_verified`"},
             Row{R"({"task_id": 1, "attempt": 1, "reported_by": 2, "declared_task_revision": 3, "steps": [["l", "Done"]]})",
                 "unknown variant `Done`, expected one of `not_started`, `in_progress`, `done`, `failed`, `skipped`"},
             Row{R"([1, 1, 2, 3, [], false, 7])", "trailing characters"},
         }) {
        EXPECT_EQ(err<TaskStepJournal>(c.input), c.result) << c.input;
    }
    // The value that may be left off defaults to false, so a short journal makes no claim of
    // verification.
    EXPECT_FALSE(read<TaskStepJournal>(R"([1, 1, 2, 3, []])").claims_verified);
    // Unlike steps and journals, progress reads over unknown keys, whatever they hold. With just
    // two words to choose from, the refusal says "expected `a` or `b`" without "one of". `detail`
    // comes last and is required, so the array needs its full four values even though the two
    // before it may be null.
    for (const auto& c : {
             Row{R"({"knowledge": "unknown", "detail": "d", "x": {"y": [1]}})", "ok"},
             Row{R"({"knowledge": "reported", "detail": "d"})",
                 "unknown variant `reported`, expected `worker_reported` or `unknown`"},
             Row{R"(["worker_reported", "step", 5])", "invalid length 3, expected struct WorkProgress with 4 elements"},
             Row{R"({"knowledge": "unknown", "detail": null})", "invalid type: null, expected a string"},
         }) {
        EXPECT_EQ(err<WorkProgress>(c.input), c.result) << c.input;
    }
    // The step and time that were not given are written as null, and the unknown key `x` is gone
    // from the output.
    EXPECT_EQ(compact(read<WorkProgress>(R"({"knowledge": "unknown", "detail": "d", "x": 1})")),
              R"({"knowledge":"unknown","last_reported_step":null,"reported_at_ms":null,"detail":"d"})");
}

TEST(AgentRecords, WorkReferencesAndStatus) {
    // `label` is the sixth of eight values, and the four before it have defaults. So ["message"]
    // is "invalid length 5", the place of the missing label, while [] is "invalid length 0"
    // because `kind` has no default. `progress` may be left out but not given as null. Unknown
    // keys are read over, yet a known key given twice is still refused.
    for (const auto& c : {
             Row{R"({"kind": "message", "label": "l"})", "ok"},
             Row{R"({"kind": "message", "label": "l", "task_id": null, "x": 1})", "ok"},
             Row{R"({"kind": "message", "label": "l", "progress": null})",
                 "invalid type: null, expected struct WorkProgress"},
             Row{R"(["message", null, null, null, null, "l"])", "ok"},
             Row{R"(["message", null, null, null, null])", "invalid length 5, expected struct AgentWorkRef with 8 elements"},
             Row{R"(["message"])", "invalid length 5, expected struct AgentWorkRef with 8 elements"},
             Row{R"([])", "invalid length 0, expected struct AgentWorkRef with 8 elements"},
             Row{R"({"label": "l"})", "missing field `kind`"},
             Row{R"({"kind": "message", "label": null})", "invalid type: null, expected a string"},
             Row{R"({"kind": "message", "label": "l", "label": "m"})", "duplicate field `label`"},
             Row{R"({"kind": "message", "label": "l", "attempt": 4294967296})",
                 "invalid value: integer `4294967296`, expected u32"},
             Row{R"({"kind": "message", "label": "l", "attempt": 4294967295, "task_id": 18446744073709551615})",
                 "ok"},
             Row{R"({"kind": "Message", "label": "l"})",
                 "unknown variant `Message`, expected one of `task_attempt`, `message`, `manager_control_turn`, "
                 "`user_turn`, `provider_operation`, `unknown_legacy_turn`"},
             Row{R"(["message", null, null, null, null, "l", null,)"
                 R"( {"knowledge": "unknown", "detail": "d"}, 1])",
                 "trailing characters"},
             Row{R"({"kind": "message", "label": "l", "progress": {"knowledge": "unknown"}})", "missing field `detail`"},
         }) {
        EXPECT_EQ(err<AgentWorkRef>(c.input), c.result) << c.input;
    }
    {
        // The smallest accepted work reference plus an unknown key holding nested data, used to
        // look at what the reader fills in. The unknown value has to be skipped as a whole,
        // including the list and the object inside it.
        const AgentWorkRef only = read<AgentWorkRef>(R"({"kind": "message", "label": "l", "x": [{"y": null}]})");
        EXPECT_EQ(only.kind, AgentWorkKind::Message);
        EXPECT_EQ(only.label, "l");
        // One check for five optionals: if one of them were set, the chain would be true. It tests
        // presence, so even a wrongly filled-in 0 would be caught.
        EXPECT_FALSE(only.task_id || only.attempt || only.delivery_id || only.provider_turn_id || only.started_at_ms);
        // The missing progress is a full record with its own wording, not an empty one. The
        // sentence is checked letter for letter because it is written to the stored text along
        // with the rest.
        EXPECT_EQ(only.progress, default_work_progress());
        EXPECT_EQ(only.progress.detail,
                  "No durable step checkpoint was reported; re-verify effects before resuming.");
    }
    // The same default must come out when there is no unknown key in the input, so skipping `x`
    // above had no part in it.
    EXPECT_EQ(read<AgentWorkRef>(R"({"kind": "message", "label": "l"})").progress, default_work_progress());
    // Everything in a status has a default, so both {} and [] are complete. Null still depends on
    // the key: `current_work` may be null, while `phase` may be left out but not null. Unknown
    // keys such as `future` are read over, and repeated known keys are refused, even for the
    // optional `native_tools`. The status as a whole cannot be null.
    for (const auto& c : {
             Row{"{}", "ok"},
             Row{"[]", "ok"},
             Row{R"({"phase": null})", "expected value"},
             Row{R"({"current_work": null})", "ok"},
             Row{R"({"phase": "Busy"})",
                 "unknown variant `Busy`, expected one of `starting`, `ready`, `queued`, `busy`, `paused`, `stopped`, "
                 "`session_lost`"},
             Row{R"({"queued_count": 4294967296})", "invalid value: integer `4294967296`, expected u32"},
             Row{R"({"queued_count": 4294967295, "future": true})", "ok"},
             Row{R"({"phase": "busy", "phase": "ready"})", "duplicate field `phase`"},
             Row{R"({"reason": null, "native_tools": false, "native_tools": true})", "duplicate field `native_tools`"},
             Row{"null", "invalid type: null, expected struct AgentStatus"},
         }) {
        EXPECT_EQ(err<AgentStatus>(c.input), c.result) << c.input;
    }
    // `quality` was not given and becomes Legacy, whatever the phase. A status marked as canonical
    // must therefore say so in its text.
    AgentStatus busy = read<AgentStatus>(R"({"phase": "busy"})");
    EXPECT_EQ(busy.phase, AgentPhase::Busy);
    EXPECT_EQ(busy.quality, StatusQuality::Legacy);
    // What the reader fills in for missing keys has to agree with the initial values of the
    // struct. If one of the two is changed without the other, this comparison fails.
    EXPECT_EQ(read<AgentStatus>("{}"), AgentStatus{});
    EXPECT_EQ(err<AgentStatus>(R"({"phase": "lost"})"),
              "unknown variant `lost`, expected one of `starting`, `ready`, `queued`, `busy`, `paused`, `stopped`, "
              "`session_lost`");
}

// The stored text keeps the status keys in their declared order, every key
// present, absent values as null.
TEST(AgentRecords, StatusTextKeepsEveryKeyInOrder) {
    // The default status written out: stopped, legacy, with zero counts and nulls for what is not
    // known.
    EXPECT_EQ(compact(AgentStatus{}),
              R"({"phase":"stopped","quality":"legacy","current_work":null,"interrupted_work":null,"queued_count":0,)"
              R"("next_work":null,"dispatch_paused":false,"last_seen_at_ms":null,"changed_at_ms":null,)"
              R"("status_revision":0,"reason":null,"native_tools":null})");
    // Every field except the three work references gets a value that differs from its default, so
    // a field the writer or reader forgot would show up. 4294967295 and 18446744073709551615 are
    // the largest values of their types.
    AgentStatus s;
    s.phase = AgentPhase::Paused;
    s.quality = StatusQuality::Canonical;
    s.queued_count = 4294967295u;
    s.dispatch_paused = true;
    s.last_seen_at_ms = 18446744073709551615u;
    s.changed_at_ms = 7;
    s.status_revision = 12;
    s.reason = "held";
    s.native_tools = false;
    const std::string text = compact(s);
    // False for `native_tools` must be written as false and not as null: the field has three
    // states, and null means that nothing is known.
    EXPECT_EQ(text,
              R"({"phase":"paused","quality":"canonical","current_work":null,"interrupted_work":null,)"
              R"("queued_count":4294967295,"next_work":null,"dispatch_paused":true,)"
              R"("last_seen_at_ms":18446744073709551615,"changed_at_ms":7,"status_revision":12,"reason":"held",)"
              R"("native_tools":false})");
    EXPECT_EQ(read<AgentStatus>(text), s);
}

TEST(AgentRecords, AgentsGroupsAndTemplates) {
    // The required keys of an agent, without braces. `session_id` and `status` are left out here,
    // since both have a default when the object form is read.
    const std::string agent =
        R"("id": 1, "workspace_id": 2, "group_id": 3, "display_name": "a", "provider": "codex", "generation": 1,)"
        R"( "active": true, "busy": false)";
    // {"provider": {"codex": null}, "id": "1"} is refused for its id, which proves that the
    // provider before it was accepted in object form. In the array, `session_id` must be present
    // even if null, so eight values are too few; the tenth, `status`, may be left off. The unknown
    // key `priority` is read over.
    for (const auto& c : {
             Row{"{" + agent + "}", "ok"},
             Row{"{" + agent + R"(, "session_id": null, "priority": 3})", "ok"},
             Row{R"({"provider": "Codex"})",
                 "unknown variant `Codex`, expected one of `codex`, `kiro`, `cursor`, `opencode`, `claude`"},
             Row{R"({"provider": {"codex": null}, "id": "1"})", "invalid type: string \"1\", expected u64"},
             Row{R"([1, 2, 3, "a", "kiro", 1, true, false, null])", "ok"},
             Row{R"([1, 2, 3, "a", "kiro", 1, true, false])",
                 "invalid length 8, expected struct AgentRecord with 10 elements"},
         }) {
        EXPECT_EQ(err<AgentRecord>(c.input), c.result) << c.input;
    }
    AgentRecord a = read<AgentRecord>("{" + agent + "}");
    // An agent without a status gets default_agent_status(), not a plain AgentStatus{}. The two
    // differ in `reason`, which is null in the plain one and holds the sentence checked below in
    // this one.
    EXPECT_EQ(a.status, default_agent_status());
    EXPECT_EQ(*a.status.reason,
              "Existing snapshot has no canonical lifecycle observation; stopped versus lost is unknown.");
    // The search runs from `session_id` into the start of the status. It shows that the filled-in
    // status is written as a whole object straight after the session, and not dropped because it
    // was missing in the input.
    EXPECT_NE(compact(a).find(R"("session_id":null,"status":{"phase":"stopped","quality":"legacy",)"), std::string::npos);
    // A group ignores an unknown key in its object form, but its array must hold three values and
    // no more. An extra array value has no name to skip it by, so it is always trailing text.
    for (const auto& c : {
             Row{R"([1, 2, "Ops"])", "ok"},
             Row{R"([1, 2, "Ops", 4])", "trailing characters"},
             Row{R"({"id": 1, "workspace_id": 2, "display_name": "Ops", "color": "red"})", "ok"},
         }) {
        EXPECT_EQ(err<GroupRecord>(c.input), c.result) << c.input;
    }
    EXPECT_EQ(read<GroupRecord>(R"([1, 2, "Ops"])").display_name, "Ops");
    // A worker template is strict where a group and an agent are not: the same `color` key that
    // the group above reads over is refused here.
    EXPECT_EQ(err<WorkerTemplate>(R"({"id": 1, "workspace_id": 2, "group_id": 3, "name": "n", "provider": "claude",)"
                                  R"( "model": "m", "allow_edits": true, "color": "red"})"),
              "unknown field `color`, expected one of `id`, `workspace_id`, `group_id`, `name`, `provider`, `model`, "
              "`allow_edits`");
}

// ---- deliveries

TEST(DeliveryRecord, KeysWordsAndArrayForm) {
    // The required keys of a delivery, without braces. The thirteen others have defaults, among
    // them the links to a session, a task and a sender.
    const std::string head =
        R"("id": 1, "workspace_id": 2, "target_agent_id": 3, "process_generation": 4, "task_attempt": 0,)"
        R"( "kind": "assignment", "state": "queued", "payload": "p")";
    // The full key list in declared order, shared by two refusals. `Id` and `context_included` are
    // both close to real keys, and neither is accepted: names must match exactly, including upper
    // and lower case.
    const std::string keys =
        "expected one of `id`, `workspace_id`, `target_agent_id`, `process_generation`, `session_id`, `request_id`, "
        "`provider_turn_id`, `task_id`, `task_attempt`, `kind`, `state`, `payload`, `last_error`, `retry_of`, "
        "`sender_agent_id`, `correlation_id`, `correlation_hop`, `reply_to_delivery_id`, `context_included_at_ms`, "
        "`unsent_retries`, `retry_after`";
    // Fourteen values, `id` through `retry_of`, with the bracket left open. `retry_of` may be null
    // but has to be there in the array form; the seven after it may be left off.
    const std::string fourteen = R"([1, 2, 3, 4, null, null, null, null, 0, "message", "sent", "p", null, null)";
    // {"kind": {"assignment": null}} gets as far as "missing field `id`", so the word was
    // accepted; {"assignment": {}} is refused, as text wants null there. `correlation_hop` is a
    // single byte, with 255 as its largest value. Fourteen values plus seven make the full 21, and
    // one more is trailing.
    for (const auto& c : {
             Row{"{" + head + "}", "ok"},
             Row{"{" + head + R"(, "Id": 1})", "unknown field `Id`, " + keys},
             Row{"{" + head + R"(, "context_included": 1})", "unknown field `context_included`, " + keys},
             Row{R"({"state": "Queued"})",
                 "unknown variant `Queued`, expected one of `queued`, `dispatching`, `sent`, `accepted`, `finished`, "
                 "`failed`, `cancelled`, `uncertain`, `cancelling`"},
             Row{"{" + head + R"(, "correlation_hop": 255})", "ok"},
             Row{"{" + head + R"(, "correlation_hop": 256})", "invalid value: integer `256`, expected u8"},
             Row{R"({"kind": {"assignment": null}})", "missing field `id`"},
             Row{R"({"kind": {"assignment": {}}})", "invalid type: map, expected unit"},
             Row{fourteen + "]", "ok"},
             Row{fourteen + ", 9, \"c\", 1, null, 5, 1, 7]", "ok"},
             Row{fourteen + ", 9, \"c\", 1, null, 5, 1, 7, 8]", "trailing characters"},
             Row{R"([1, 2, 3, 4, null, null, null, null, 0, "message", "sent", "p", null])",
                 "invalid length 13, expected struct Delivery with 21 elements"},
         }) {
        EXPECT_EQ(err<Delivery>(c.input), c.result) << c.input;
    }
    Delivery d = read<Delivery>("{" + head + "}");
    // The two counters that were left out start at 0, not as empty optionals, so code that adds to
    // them needs no check first.
    EXPECT_EQ(d.correlation_hop, 0);
    EXPECT_EQ(d.retry_after, 0u);
    std::string text = compact(d);
    // Compact text has no blanks between its parts. Searching the whole text works here because
    // none of this delivery's own strings contains a space.
    EXPECT_EQ(text.find(' '), std::string::npos);
    EXPECT_EQ(read<Delivery>(text), d);
    EXPECT_EQ(read<Delivery>(json::write_to_text(d, TextForm::Pretty)), d);
    // Buffered content takes an empty object as a word's value.
    auto buffered = json::read_from_buffered<DeliveryKind>(*json::parse(R"({"assignment": {}})"));
    // Checked before the dereference below. The same input is refused by the text reader in the
    // table above, so the two readers differ on purpose of these rows and a shared change would
    // break one of the checks.
    ASSERT_TRUE(buffered.ok()) << buffered.error();
    EXPECT_EQ(*buffered, DeliveryKind::Assignment);
}

// ---- manager roles

TEST(ManagerRoleRecords, ScopePolicyAndRecord) {
    // The scope is picked by the `scope` word, which may come after the other keys. An unknown
    // word is refused before the ids are looked for, as {"scope": "room"} shows. Extra keys are
    // read over, but extra array values are not: ["workspace", 4, 5] has two values after the word
    // where one is wanted.
    for (const auto& c : {
             Row{R"({"scope": "group", "workspace_id": 4})", "missing field `group_id`"},
             Row{R"({"group_id": 9, "workspace_id": 4, "scope": "group"})", "ok"},
             Row{R"({"scope": "workspace", "workspace_id": 4, "label": "x"})", "ok"},
             Row{R"({"scope": "Group", "workspace_id": 4})", "unknown variant `Group`, expected `workspace` or `group`"},
             Row{R"({"scope": "room"})", "unknown variant `room`, expected `workspace` or `group`"},
             Row{R"(["workspace", 4])", "ok"},
             Row{R"(["workspace", 4, 5])", "invalid length 2, expected 1 element in sequence"},
             Row{R"(["group", 4])",
                 "invalid length 1, expected struct variant ManagerScope::Group with 2 elements"},
             Row{R"([])", "missing field `scope`"},
             Row{R"("workspace")", "invalid type: string \"workspace\", expected internally tagged enum ManagerScope"},
         }) {
        EXPECT_EQ(err<ManagerScope>(c.input), c.result) << c.input;
    }
    // Buffered content (the window side) names the bodies' length texts.
    for (const auto& c : {
             // Lengths are again counted after the word, so ["workspace"] has length 0. A
             // `group_id` beside a workspace scope is ignored as an unknown key, not taken as a
             // sign that a group was meant.
             Row{R"(["workspace"])", "invalid length 0, expected struct variant ManagerScope::Workspace with 1 element"},
             Row{R"(["group", 4])", "invalid length 1, expected struct variant ManagerScope::Group with 2 elements"},
             // The scope word is a name on every path, never a variant index.
             Row{R"({"scope": 1, "workspace_id": 4, "group_id": 9})",
                 "invalid type: integer `1`, expected variant identifier"},
             Row{R"([1, 4, 9])", "invalid type: integer `1`, expected variant identifier"},
             Row{R"({"scope": "workspace", "workspace_id": 4, "group_id": 9})", "ok"},
         }) {
        // The input is parsed first and then read as buffered content. The parse result is
        // dereferenced without a check, so rows added here must be well-formed JSON.
        auto r = json::read_from_buffered<ManagerScope>(*json::parse(c.input));
        EXPECT_EQ(r ? std::string("ok") : r.error(), c.result) << c.input;
    }
    // The same answers from the text reader and from a parsed value.
    for (const auto& c : {
             // One table, two readers, one expected text. The order of checks matters too:
             // {"scope": "group", "group_id": "x"} is refused for the string, although
             // `workspace_id` is missing as well. The largest u64 is included to show that it gets
             // through the parsed value unharmed.
             Row{R"({"scope": "workspace", "workspace_id": 7, "group_id": 3})", "ok"},
             Row{R"({"scope": "group", "workspace_id": 7, "group_id": 3, "note": "x"})", "ok"},
             Row{R"(["group", 7, 3])", "ok"},
             Row{R"({"scope": "group"})", "missing field `workspace_id`"},
             Row{R"({"workspace_id": 7})", "missing field `scope`"},
             Row{R"({"scope": "group", "group_id": "x"})", "invalid type: string \"x\", expected u64"},
             Row{R"({"scope": 1, "workspace_id": 7})", "invalid type: integer `1`, expected variant identifier"},
             Row{"5", "invalid type: integer `5`, expected internally tagged enum ManagerScope"},
             Row{"null", "invalid type: null, expected internally tagged enum ManagerScope"},
             Row{R"({"scope": "workspace", "workspace_id": -1})", "invalid value: integer `-1`, expected u64"},
             Row{R"({"scope": "workspace", "workspace_id": 7.5})", "invalid type: floating point `7.5`, expected u64"},
             Row{R"({"scope": "workspace", "workspace_id": true})", "invalid type: boolean `true`, expected u64"},
             Row{R"({"scope": "workspace", "workspace_id": 18446744073709551615})", "ok"},
         }) {
        EXPECT_EQ(err<ManagerScope>(c.input), c.result) << c.input;
        auto parsed = json::parse(c.input);
        // The reader below needs a parsed value, so a row that does not parse stops the test here
        // instead of going on with nothing.
        ASSERT_TRUE(parsed.ok()) << c.input;
        // The parsed value is moved into the reader and must not be used after this line. That is
        // fine in this loop, since each row parses its own copy.
        auto value = json::read_from_value<ManagerScope>(std::move(*parsed));
        EXPECT_EQ(value ? std::string("ok") : value.error(), c.result) << c.input;
    }
    // A parsed object keeps one member per key, so only text can repeat a field.
    EXPECT_EQ(err<ManagerScope>(R"({"scope": "group", "workspace_id": 7, "workspace_id": 8, "group_id": 3})"),
              "duplicate field `workspace_id`");
    // Compares the whole scope, so the kind and the id are both checked. An id forced through a
    // double would come back as a different number or be refused.
    EXPECT_EQ(read<ManagerScope>(R"({"scope": "workspace", "workspace_id": 18446744073709551615})"),
              (ManagerScope{WorkspaceScope{18446744073709551615u}}));
    ManagerScope g{GroupScope{4, 9}};
    // The word comes first in the written form and is followed by the ids, whatever order they
    // were read in.
    EXPECT_EQ(compact(g), R"({"scope":"group","workspace_id":4,"group_id":9})");
    EXPECT_EQ(compact(ManagerScope{WorkspaceScope{4}}), R"({"scope":"workspace","workspace_id":4})");

    // Eleven values, `instructions` through `require_review`, with the bracket left open. The
    // twelfth, `max_peer_hops`, is the one value of a policy that the array may leave off, so ten
    // are refused.
    const std::string eleven = R"(["i", "on_demand", null, [], 4, 10, 2, 1, 100, null, true)";
    // A policy refuses unknown keys. {"max_peer_hops": 256} is refused for its value even though
    // nearly everything else is missing, because values are checked before missing keys. The mode
    // words use underscores, so "OnDemand" is not known.
    for (const auto& c : {
             Row{eleven + "]", "ok"},
             Row{eleven + ", 0]", "ok"},
             Row{eleven + ", 256]", "invalid value: integer `256`, expected u8"},
             Row{R"(["i", "on_demand", null, [], 4, 10, 2, 1, 100, null])",
                 "invalid length 10, expected struct ManagerPolicy with 12 elements"},
             Row{R"({"instructions": "i", "label": "x"})",
                 "unknown field `label`, expected one of `instructions`, `mode`, `objective_task_id`, "
                 "`allowed_templates`, `max_active_workers`, `max_turns_per_run`, `max_turns_per_minute`, "
                 "`retry_attempts`, `daily_turn_allowance`, `schedule_minutes`, `require_review`, `max_peer_hops`"},
             Row{R"({"max_peer_hops": 256})", "invalid value: integer `256`, expected u8"},
             Row{R"({"max_turns_per_run": 4294967296})", "invalid value: integer `4294967296`, expected u32"},
             Row{R"({"mode": "OnDemand"})",
                 "unknown variant `OnDemand`, expected one of `on_demand`, `until_complete`, `always_available`"},
         }) {
        EXPECT_EQ(err<ManagerPolicy>(c.input), c.result) << c.input;
    }
    // A policy that does not state the hop limit gets 8, not 0. The row above with an explicit 0
    // is accepted too, so 0 and "not given" are different things.
    EXPECT_EQ(read<ManagerPolicy>(eleven + "]").max_peer_hops, 8);

    // A policy as an object, without `objective_task_id`, `schedule_minutes` and `max_peer_hops`.
    // The records below are accepted with it, so these three may be missing.
    const std::string policy = R"({"instructions": "i", "mode": "until_complete", "allowed_templates": [1],)"
                               R"( "max_active_workers": 4, "max_turns_per_run": 10, "max_turns_per_minute": 2,)"
                               R"( "retry_attempts": 1, "daily_turn_allowance": 100, "require_review": true})";
    // The scope inside carries an unknown `label`, which a scope reads over. The manager record
    // itself refuses the same key, as one of the rows below shows, so strictness belongs to each
    // record and is not handed down to what it holds.
    const std::string record = R"("agent_id": 5, "scope": {"scope": "group", "workspace_id": 4, "group_id": 9,)"
                               R"( "label": "x"}, "role_revision": 1, "state": "paused", "policy": )" +
                               policy +
                               R"(, "turns_this_run": 0, "minute_bucket": 0, "turns_this_minute": 0, "utc_day": -1,)"
                               R"( "turns_today": 0, "repair_used": false, "no_progress_count": 0)";
    // Most rows give a single key, which is enough because a bad value is reported before missing
    // keys are looked for. `utc_day` is signed: -1 is fine, 1.5 is not, and 9223372036854775808 is
    // one past the largest i64. `wake_on_report` and `run_task_ids` may be left out, but null is
    // refused for both.
    for (const auto& c : {
             Row{"{" + record + "}", "ok"},
             Row{"{" + record + R"(, "active_decision_id": null})", "ok"},
             Row{"{" + record + R"(, "label": "x"})",
                 "unknown field `label`, expected one of `agent_id`, `scope`, `role_revision`, `state`, "
                 "`wake_on_report`, `policy`, `turns_this_run`, `minute_bucket`, `turns_this_minute`, `utc_day`, "
                 "`turns_today`, `active_decision_id`, `repair_used`, `no_progress_count`, `run_task_ids`"},
             Row{R"({"minute_bucket": -1})", "invalid value: integer `-1`, expected u64"},
             Row{R"({"no_progress_count": 256})", "invalid value: integer `256`, expected u8"},
             Row{R"({"scope": null})", "invalid type: null, expected internally tagged enum ManagerScope"},
             Row{R"({"run_task_ids": null})", "invalid type: null, expected a sequence"},
             Row{R"({"utc_day": 1.5})", "invalid type: floating point `1.5`, expected i64"},
             Row{R"({"utc_day": 9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64"},
             Row{R"({"turns_today": 4294967296})", "invalid value: integer `4294967296`, expected u32"},
             Row{R"({"repair_used": 0})", "invalid type: integer `0`, expected a boolean"},
             Row{R"({"wake_on_report": null})", "invalid type: null, expected a boolean"},
             Row{R"({"policy": null})", "invalid type: null, expected struct ManagerPolicy"},
             Row{R"({"state": "Paused"})",
                 "unknown variant `Paused`, expected one of `paused`, `running`, `needs_attention`"},
             Row{R"({"state": {"paused": null}, "agent_id": "x"})", "invalid type: string \"x\", expected u64"},
             Row{R"({"state": {"paused": {}}})", "invalid type: map, expected unit"},
         }) {
        EXPECT_EQ(err<ManagerRecord>(c.input), c.result) << c.input;
    }
    ManagerRecord m = read<ManagerRecord>("{" + record + "}");
    // The day is kept as a negative number, where the unsigned `minute_bucket` refuses -1.
    EXPECT_EQ(m.utc_day, -1);
    EXPECT_FALSE(m.wake_on_report);
    std::string text = compact(m);
    // Keys that the input left out are all written: the flag as false, the decision as null and
    // the task list as []. The list's search text includes the closing brace, so it also shows
    // that `run_task_ids` comes last.
    EXPECT_NE(text.find(R"("wake_on_report":false,)"), std::string::npos);
    EXPECT_NE(text.find(R"("active_decision_id":null,)"), std::string::npos);
    EXPECT_NE(text.find(R"("run_task_ids":[]})"), std::string::npos);
    // The scope's unknown `label` was dropped on reading and is not written again. The search
    // covers the whole text, so no other value in this record may contain that word.
    EXPECT_EQ(text.find("label"), std::string::npos);
    EXPECT_EQ(read<ManagerRecord>(text), m);

    // The array form needs the first fourteen values; only `run_task_ids` may be left off.
    const std::string fourteen = R"([5, ["workspace", 4], 1, {"paused": null}, true, )" + eleven +
                                 R"(], 0, 0, 0, -1, 0, null, false, 0)";
    // The third row stops after `repair_used` and has thirteen values, so `no_progress_count` is
    // missing and has no default in the array form. The nested policy has eleven values here and
    // is accepted in the same way as when it is read alone.
    for (const auto& c : {
             Row{fourteen + "]", "ok"},
             Row{fourteen + ", [7]]", "ok"},
             Row{R"([5, ["workspace", 4], 1, "paused", true, )" + eleven + R"(], 0, 0, 0, -1, 0, null, false])",
                 "invalid length 13, expected struct ManagerRecord with 15 elements"},
             Row{fourteen + ", [7], 1]", "trailing characters"},
         }) {
        EXPECT_EQ(err<ManagerRecord>(c.input), c.result) << c.input;
    }
    // Both the record and the policy inside it are short arrays, so each fills in its own last
    // value: an empty task list for the record and 8 hops for the policy.
    ManagerRecord short_form = read<ManagerRecord>(fourteen + "]");
    EXPECT_EQ(short_form.state, ManagerRunState::Paused);
    EXPECT_TRUE(short_form.wake_on_report);
    EXPECT_EQ(short_form.scope, (ManagerScope{WorkspaceScope{4}}));
    EXPECT_EQ(short_form.policy.max_peer_hops, 8);
    EXPECT_TRUE(short_form.run_task_ids.empty());
    // The last value, when given, is itself a list. One id is enough to tell it apart from the
    // default.
    EXPECT_EQ(read<ManagerRecord>(fourteen + ", [7]]").run_task_ids, std::vector<std::uint64_t>{7});
}

// ---- tool receipts

TEST(ToolReceiptRecords, ReceiptsTombstonesAndNamespaces) {
    // Six keys shared by a receipt and a tombstone, without braces. For a receipt `total_bytes` is
    // still missing; for a tombstone they are complete.
    const std::string six = R"("namespace": "n", "call_id": "c", "actor_id": 1, "canonical_digest": "cd",)"
                            R"( "class": "failed", "digest": "d")";
    // A repeated key is refused as soon as its name is seen, before its value is read: the second
    // `class` holds the unknown word "Failed", yet the refusal is "duplicate field". `digest`
    // comes last in the array and is required, so seven values are too few even though `body` is
    // null.
    for (const auto& c : {
             Row{"{" + six + R"(, "total_bytes": 4})", "ok"},
             Row{"{" + six + "}", "missing field `total_bytes`"},
             Row{R"({"digest": "d", "total_bytes": 4})", "missing field `namespace`"},
             Row{"{" + six + R"(, "total_bytes": 4, "class": "Failed"})", "duplicate field `class`"},
             Row{R"({"class": "Failed"})", "unknown variant `Failed`, expected one of `applied`, `failed`, `uncertain`"},
             Row{R"({"class": {"failed": null}, "actor_id": -1})", "invalid value: integer `-1`, expected u64"},
             Row{R"({"total_bytes": null})", "invalid type: null, expected usize"},
             Row{R"(["n", "c", 1, "cd", "applied", null, 4])",
                 "invalid length 7, expected struct ToolReceipt with 8 elements"},
         }) {
        EXPECT_EQ(err<ToolReceipt>(c.input), c.result) << c.input;
    }
    // The unknown key holds a list with an object in it and is read over. The checks below use the
    // result to show that nothing of it stays behind.
    ToolReceipt r = read<ToolReceipt>("{" + six + R"(, "total_bytes": 4, "unknown": [1, {"a": null}]})");
    // A receipt without `body` has no body at all, which is not the same as an empty one. An
    // explicit null gives an equal record.
    EXPECT_FALSE(r.body.has_value());
    EXPECT_EQ(read<ToolReceipt>("{" + six + R"(, "total_bytes": 4, "body": null})"), r);
    {
        // A unit variant reads the same as a name and as a one-key object.
        const std::string base = R"("namespace": "n", "call_id": "c", "actor_id": 1, "canonical_digest": "cd",)"
                                 R"( "digest": "d", "total_bytes": 4, "class": )";
        // Compares the two records and not just their acceptance, so the one-key object must give
        // the same class as the plain word.
        EXPECT_EQ(read<ToolReceipt>("{" + base + R"("applied"})"), read<ToolReceipt>("{" + base + R"({"applied": null}})"));
        EXPECT_EQ(err<ToolReceipt>("{" + base + R"("Applied"})"),
                  "unknown variant `Applied`, expected one of `applied`, `failed`, `uncertain`");
        // Eight values make the full array, with null for the body in the sixth place and the
        // digest at the very end.
        EXPECT_EQ(err<ToolReceipt>(R"(["n", "c", 1, "cd", "uncertain", null, 4, "d"])"), "ok");
        EXPECT_EQ(err<ToolReceipt>("null"), "invalid type: null, expected struct ToolReceipt");
    }
    // In the output `digest` comes after `body` and `total_bytes`, although the input gave it
    // before them. The written order is the declared one and does not follow the input.
    EXPECT_EQ(compact(r), R"({"namespace":"n","call_id":"c","actor_id":1,"canonical_digest":"cd","class":"failed",)"
                          R"("body":null,"total_bytes":4,"digest":"d"})");
    // A tombstone has neither `body` nor `total_bytes`. Both are read over as unknown keys, so the
    // text of a full receipt can be read as a tombstone.
    EXPECT_EQ(err<ReceiptTombstone>("{" + six + R"(, "body": "b", "total_bytes": 4})"), "ok");
    EXPECT_EQ(err<ReceiptTombstone>("{" + six + "}"), "ok");
    EXPECT_EQ(err<ReceiptNamespace>(R"({"namespace": "n", "actor_id": 1})"), "missing field `retired`");
    // The class word may come as a one-key object whose value is null.
    ReceiptTombstone t = read<ReceiptTombstone>(R"({"namespace": "n", "call_id": "c", "actor_id": 1,)"
                                                R"( "canonical_digest": "cd", "class": {"failed": null}, "digest": "d"})");
    // The member is spelled class_ because class is a C++ keyword; the key in the text stays
    // `class`.
    EXPECT_EQ(t.class_, ReceiptClass::Failed);
    // Again the repeated name is reported first. The value {"failed": 1} is wrong as well, and the
    // next check shows the refusal it gets when the key stands alone.
    EXPECT_EQ(err<ReceiptTombstone>("{" + six + R"(, "class": {"failed": 1}})"), "duplicate field `class`");
    EXPECT_EQ(err<ReceiptTombstone>(R"({"class": {"failed": 1}})"), "invalid type: integer `1`, expected unit");
    EXPECT_EQ(err<ReceiptTombstone>(R"({"class": "Applied"})"),
              "unknown variant `Applied`, expected one of `applied`, `failed`, `uncertain`");
    // All six values of a tombstone are required, so its array has one accepted length.
    EXPECT_EQ(err<ReceiptTombstone>(R"(["n", "c", 1, "cd", "failed"])"),
              "invalid length 5, expected struct ReceiptTombstone with 6 elements");
    EXPECT_EQ(err<ReceiptTombstone>(R"(["n", "c", 1, "cd", "failed", "d"])"), "ok");
    // `provider_session_digest` may be left off but `retired` may not, which makes three the
    // shortest namespace array and four the longest.
    EXPECT_EQ(err<ReceiptNamespace>(R"(["n", 1])"), "invalid length 2, expected struct ReceiptNamespace with 4 elements");
    EXPECT_EQ(err<ReceiptNamespace>(R"(["n", 1, true, "s", 0])"), "trailing characters");
    ReceiptNamespace n = read<ReceiptNamespace>(R"(["n", 1, true])");
    // The digest that was left off is written as an empty string and not as null, so this field is
    // plain text with a default and not an optional.
    EXPECT_EQ(compact(n), R"({"namespace":"n","actor_id":1,"retired":true,"provider_session_digest":""})");
}

// ---- audit, outcomes, diagnostics and events

TEST(AuditRecords, ClosedAndOpenRecords) {
    // Audit entries, command outcomes and quarantined references refuse unknown keys, while a
    // payload diagnostic reads over them. The refusal lists the known keys in declared order, so
    // these texts have to follow a change of fields.
    EXPECT_EQ(err<AuditRecord>(R"({"sequence": 1, "actor": "user", "action": "a", "detail": "d", "x": 1})"),
              "unknown field `x`, expected one of `sequence`, `actor`, `action`, `detail`");
    EXPECT_EQ(err<AuditRecord>(R"([1, "user", "a"])"), "invalid length 3, expected struct AuditRecord with 4 elements");
    // Six values make a full outcome and the seventh is trailing. The "{}" is a string that
    // happens to hold JSON; the reader does not look inside it.
    EXPECT_EQ(err<CommandOutcome>(R"([1, "d", "c", "{}", true, "m", 1])"), "trailing characters");
    EXPECT_EQ(err<CommandOutcome>(R"({"manager_id": 1, "decision_id": "d", "command_id": "c", "canonical_payload": "p",)"
                                  R"( "success": true, "message": "m", "x": 1})"),
              "unknown field `x`, expected one of `manager_id`, `decision_id`, `command_id`, `canonical_payload`, "
              "`success`, `message`");
    EXPECT_EQ(err<PayloadDiagnostic>(R"({"gate": "g", "limit": 1, "actual": 2, "dominant_field": "f",)"
                                     R"( "dominant_bytes": 2, "request_id": "r", "digest": "d", "x": 1})"),
              "ok");
    EXPECT_EQ(err<QuarantinedReference>(R"({"kind": "task", "id": 1, "reason": "r", "x": 1})"),
              "unknown field `x`, expected one of `kind`, `id`, `reason`");
}

TEST(AuditRecords, ValueKindsArrayFormsAndCompactText) {
    // Four of the six outcome keys, ending in a comma, so that each case can add `manager_id` and
    // `success` with the value it wants to test.
    const std::string outcome = R"({"decision_id": "d", "command_id": "c", "canonical_payload": "p", "message": "m", )";
    // The end of a diagnostic array, starting at the third value. The cases supply the gate and
    // the limit in front of it, which puts the wrong kind of value exactly where the limit
    // belongs.
    const std::string diagnostic_tail = R"(, 2, "f", 3, "r", "h"])";
    // Each case stores the answer already worked out, not the input. That lets one table hold
    // cases for several record types, which a loop over inputs with a single err<T> could not do.
    struct Case {
        const char* name;
        std::string outcome;  // "ok" or the refusal
        std::string got;
    };
    // In the case about missing keys, `manager_id`, `command_id`, `canonical_payload` and
    // `success` are all absent. The one named is the first in declared order, so the refusal does
    // not depend on the order of the keys in the text.
    const Case cases[] = {
        {"success given as a string", "invalid type: string \"true\", expected a boolean",
         err<CommandOutcome>(outcome + R"("manager_id": 1, "success": "true"})")},
        {"negative manager id", "invalid value: integer `-1`, expected u64",
         err<CommandOutcome>(outcome + R"("manager_id": -1, "success": true})")},
        {"null manager id", "invalid type: null, expected u64",
         err<CommandOutcome>(outcome + R"("manager_id": null, "success": true})")},
        {"first missing key in table order", "missing field `manager_id`",
         err<CommandOutcome>(R"({"message": "m", "decision_id": "d"})")},
        {"a key twice", "duplicate field `kind`",
         err<QuarantinedReference>(R"({"kind": "task", "kind": "task", "id": 7, "reason": "r"})")},
        {"quarantined reference as an array", "ok", err<QuarantinedReference>(R"(["task", 7, "gone"])")},
        {"quarantined array too long", "trailing characters", err<QuarantinedReference>(R"(["task", 7, "gone", 1])")},
        {"diagnostic array in key order", "ok", err<PayloadDiagnostic>(R"(["g", 1)" + diagnostic_tail)},
        {"diagnostic name where the limit belongs", "invalid type: string \"big\", expected u64",
         err<PayloadDiagnostic>(R"(["g", "big")" + diagnostic_tail)},
        {"neither object nor array", "invalid type: string \"x\", expected struct AuditRecord",
         err<AuditRecord>(R"("x")")},
    };
    // The loop just compares; the reading was done when the table was built. The case's name is
    // streamed out because the input text is no longer at hand.
    for (const Case& c : cases) EXPECT_EQ(c.got, c.outcome) << c.name;

    // The array's places are tied to the fields: the kind, then the id, then the reason.
    // Acceptance alone was checked above and would not notice two strings that had changed places.
    const QuarantinedReference set_aside = read<QuarantinedReference>(R"(["task", 7, "gone"])");
    EXPECT_EQ(set_aside, (QuarantinedReference{"task", 7, "gone"}));
    // The diagnostic's unknown key is read over and gone once written again.
    const PayloadDiagnostic measured = read<PayloadDiagnostic>(
        R"({"note": [1, {"a": 2}], "gate": "g", "limit": 1, "actual": 2, "dominant_field": "f", "dominant_bytes": 3,)"
        R"( "request_id": "r", "digest": "h"})");
    EXPECT_EQ(compact(measured),
              R"({"gate":"g","limit":1,"actual":2,"dominant_field":"f","dominant_bytes":3,"request_id":"r","digest":"h"})");
    // Built in memory and written, with no reading involved, so this pins the key order of the
    // writer alone.
    EXPECT_EQ(compact(AuditRecord{3, "manager 7", "create_task", "d"}),
              R"({"sequence":3,"actor":"manager 7","action":"create_task","detail":"d"})");
    // `canonical_payload` is text that holds JSON. It is written as a string with its quotes
    // escaped and is not unfolded into a nested object, which would change its bytes.
    EXPECT_EQ(compact(CommandOutcome{1, "d", "c", R"({"a":1})", false, "m"}),
              R"({"manager_id":1,"decision_id":"d","command_id":"c","canonical_payload":"{\"a\":1}","success":false,"message":"m"})");
}

TEST(EventRecords, PendingManagerEvent) {
    // The four keys an event must have, without braces. The nine others are added one at a time by
    // the rows and may each be missing.
    const std::string four = R"("id": 1, "manager_id": 2, "summary": "s", "acknowledged": false)";
    const std::string keys =
        "expected one of `id`, `manager_id`, `summary`, `acknowledged`, `trigger_kind`, `subject_id`, "
        "`subject_revision`, `occurrence_count`, `first_triggered_at_ms`, `last_triggered_at_ms`, "
        "`wake_blocked_reason`, `delivery_id`, `control_delivery_id`";
    // A missing `trigger_kind` and a null one are both accepted, but an empty object, a list or a
    // number is "expected value". `occurrence_count` is different: it may be missing, but null is
    // refused. Missing keys are named in declared order, so a text with `acknowledged`,
    // `manager_id` and `id` lacks `summary`. Four values are the shortest array, thirteen the
    // longest.
    for (const auto& c : {
             Row{"{" + four + "}", "ok"},
             Row{"{" + four + R"(, "note": 1})", "unknown field `note`, " + keys},
             Row{"{" + four + R"(, "trigger_kind": null})", "ok"},
             Row{"{" + four + R"(, "trigger_kind": {"worker_report": null}})", "ok"},
             // The object form holds exactly the word with a null value.
             Row{"{" + four + R"(, "trigger_kind": {"worker_report": null, "delivery_failed": null}})",
                 "expected value"},
             Row{"{" + four + R"(, "trigger_kind": {"worker_report": 1}})", "invalid type: integer `1`, expected unit"},
             Row{"{" + four + R"(, "trigger_kind": {}})", "expected value"},
             Row{"{" + four + R"(, "trigger_kind": ["worker_report"]})", "expected value"},
             Row{"{" + four + R"(, "trigger_kind": 1})", "expected value"},
             Row{"{" + four + R"(, "subject_id": -1})", "invalid value: integer `-1`, expected u64"},
             Row{"{" + four + R"(, "subject_revision": 0.5})", "invalid type: floating point `0.5`, expected u64"},
             Row{R"({"id": 1, "manager_id": 2, "summary": "s", "acknowledged": null})",
                 "invalid type: null, expected a boolean"},
             Row{"{" + four + R"(, "trigger_kind": "worker_reported"})",
                 "unknown variant `worker_reported`, expected one of `message_received`, `worker_report`, "
                 "`task_state_changed`, `delivery_failed`"},
             Row{"{" + four + R"(, "trigger_kind": "Worker_report"})",
                 "unknown variant `Worker_report`, expected one of `message_received`, `worker_report`, "
                 "`task_state_changed`, `delivery_failed`"},
             Row{"{" + four + R"(, "occurrence_count": 4294967295})", "ok"},
             Row{"{" + four + R"(, "occurrence_count": 4294967296})", "invalid value: integer `4294967296`, expected u32"},
             Row{"{" + four + R"(, "occurrence_count": null})", "invalid type: null, expected u32"},
             Row{"{" + four + R"(, "subject_id": "1"})", "invalid type: string \"1\", expected u64"},
             Row{"{" + four + R"(, "trigger_kind": "worker_report", "subject_id": null})", "ok"},
             Row{"{" + four + R"(, "summary": "t"})", "duplicate field `summary`"},
             Row{R"({"manager_id": 2, "acknowledged": true})", "missing field `id`"},
             Row{R"({"acknowledged": true, "manager_id": 2, "id": 1})", "missing field `summary`"},
             Row{R"({"id": 1, "manager_id": 2, "summary": "s"})", "missing field `acknowledged`"},
             Row{R"([1, 2, "s", false])", "ok"},
             Row{R"([1, 2, "s"])", "invalid length 3, expected struct PendingManagerEvent with 13 elements"},
             Row{R"([1, 2, "s", false, null, null, null, 0, null, null, null, null, null, 1])", "trailing characters"},
         }) {
        EXPECT_EQ(err<PendingManagerEvent>(c.input), c.result) << c.input;
    }
    // Shows the nine filled-in values: null for eight of them and 0 for `occurrence_count`, in
    // keeping with its refusal of null above.
    EXPECT_EQ(compact(read<PendingManagerEvent>("{" + four + "}")),
              R"({"id":1,"manager_id":2,"summary":"s","acknowledged":false,"trigger_kind":null,"subject_id":null,)"
              R"("subject_revision":null,"occurrence_count":0,"first_triggered_at_ms":null,"last_triggered_at_ms":null,)"
              R"("wake_blocked_reason":null,"delivery_id":null,"control_delivery_id":null})");
}

// ---- launches

TEST(LaunchRecords, IntentsAndEffects) {
    // The effect is an object with exactly one key, the variant's name, which keeps its capitals.
    // `task_id` may be missing from a LaunchWorker object but not from its array, which needs all
    // four values. The intent's array starts with `initial_prompt`, hence the leading null, and
    // must reach at least `error`, the fifth value. `state` takes the delivery words, so the task
    // word "done" is refused.
    for (const auto& c : {
             Row{R"({"id": 1, "effect": {"Dispatch": 7}, "state": "queued"})", "ok"},
             Row{R"({"id": 1, "effect": "Dispatch", "state": "queued"})",
                 "invalid type: unit variant, expected newtype variant"},
             Row{R"({"id": 1, "effect": {"launchworker": {}}, "state": "queued"})",
                 "unknown variant `launchworker`, expected one of `Dispatch`, `LaunchWorker`, `NeedsAttention`"},
             Row{R"({"id": 1, "effect": {"LaunchWorker": {"template_id": 1, "group_id": 2, "display_name": "w",)"
                 R"( "x": 1}}, "state": "queued"})",
                 "ok"},
             Row{R"({"id": 1, "effect": {"Dispatch": 7, "LaunchWorker": {}}, "state": "queued"})", "expected value"},
             Row{R"({"id": 1, "effect": {"Dispatch": 7}, "state": "queued", "note": 1})", "ok"},
             Row{R"([null, 1, {"Dispatch": 7}, "queued", null])", "ok"},
             Row{R"([null, 1, {"Dispatch": 7}, "queued"])", "invalid length 4, expected struct LaunchIntent with 11 elements"},
             // The variant objects also read as arrays of their values; the effect itself does not.
             Row{R"({"id": 1, "effect": {"LaunchWorker": [1, 2, "w", null]}, "state": "queued"})", "ok"},
             Row{R"({"id": 1, "effect": {"LaunchWorker": [1, 2, "w"]}, "state": "queued"})",
                 "invalid length 3, expected struct variant CommandEffect::LaunchWorker with 4 elements"},
             Row{R"({"id": 1, "effect": {"NeedsAttention": [null, "m"]}, "state": "queued"})", "ok"},
             Row{R"({"id": 1, "effect": ["Dispatch", 7], "state": "queued"})", "expected value"},
             Row{R"({"id": 1, "effect": {"LaunchWorker": {"group_id": 2, "display_name": "w"}}, "state": "queued"})",
                 "missing field `template_id`"},
             Row{R"({"id": 1, "effect": {"NeedsAttention": {"manager_id": 3}}, "state": "queued"})",
                 "missing field `message`"},
             Row{R"({"id": 1, "effect": {"Dispatch": 1.5}, "state": "queued"})",
                 "invalid type: floating point `1.5`, expected u64"},
             Row{R"({"id": 1, "effect": {"Dispatch": 7}, "state": "done"})",
                 "unknown variant `done`, expected one of `queued`, `dispatching`, `sent`, `accepted`, `finished`, "
                 "`failed`, `cancelled`, `uncertain`, `cancelling`"},
             Row{R"({"effect": {"Dispatch": 7}})", "missing field `id`"},
         }) {
        EXPECT_EQ(err<LaunchIntent>(c.input), c.result) << c.input;
    }
    LaunchIntent l = read<LaunchIntent>(R"({"id": 1, "effect": {"Dispatch": 7}, "state": "queued"})");
    // std::get throws if the effect holds another variant, so this line checks the kind of effect
    // along with its number.
    EXPECT_EQ(std::get<CommandEffect::Dispatch>(l.effect.value).value, 7u);
    // The first key written is `initial_prompt` and not `id`, matching the array form. What was
    // left out is filled in by type: null, false, 0 or an empty string.
    EXPECT_EQ(compact(l), R"({"initial_prompt":null,"id":1,"effect":{"Dispatch":7},"state":"queued","error":null,)"
                          R"("agent_id":null,"assignment_complete":false,"room_manager":false,"requested_by":null,)"
                          R"("expected_manager_revision":0,"reasoning_effort":""})");
    LaunchIntent w = read<LaunchIntent>(
        R"({"id": 2, "effect": {"LaunchWorker": {"template_id": 1, "group_id": 2, "display_name": "w"}}, "state": "sent"})");
    // Writes the effect alone to show the nesting: the variant's name is one level and its fields
    // are the next. The `task_id` that was not given appears as null.
    EXPECT_EQ(json::write_to_text(w.effect, TextForm::Pretty),
              "{\n  \"LaunchWorker\": {\n    \"template_id\": 1,\n    \"group_id\": 2,\n    \"display_name\": \"w\",\n"
              "    \"task_id\": null\n  }\n}");
}

// ---- collaboration links and handoffs

TEST(LinkRecords, LinksRulesAndHandoffs) {
    // A link needs its two ends and a label; the kind and the two roles may be left off, one by
    // one, from the end of an array. Null is accepted for a role but not for `kind`, whose missing
    // value becomes collaborate. As with other words, the object form may hold one name and no
    // second one.
    for (const auto& c : {
             Row{R"([1, 2, "l"])", "ok"},
             Row{R"([1, 2])", "invalid length 2, expected struct Link with 6 elements"},
             Row{R"([1, 2, "l", "handoff"])", "ok"},
             Row{R"([1, 2, "l", "handoff", "builder"])", "ok"},
             Row{R"([1, 2, "l", "handoff", "builder", "reviewer"])", "ok"},
             Row{R"({"from": 1, "to": 2, "label": "", "colour": 1})",
                 "unknown field `colour`, expected one of `from`, `to`, `label`, `kind`, `from_role`, `to_role`"},
             Row{R"({"from": 1, "to": 2, "label": "", "kind": "Handoff"})",
                 "unknown variant `Handoff`, expected `collaborate` or `handoff`"},
             Row{R"({"from": 1, "to": 2, "label": "", "from_role": "builder", "to_role": null})", "ok"},
             Row{R"({"from": 1, "to": 2, "label": "", "kind": null})", "expected value"},
             Row{R"({"from": 1, "to": 2, "label": "", "kind": {"handoff": null}})", "ok"},
             Row{R"({"from": 1, "to": 2, "label": "", "kind": {"handoff": null, "collaborate": null}})",
                 "expected value"},
             Row{R"({"from": 1, "to": 2, "label": "", "to_role": "Reviewer"})",
                 "unknown variant `Reviewer`, expected one of `orchestrator`, `planner`, `builder`, `writer`, "
                 "`reviewer`, `explorer`, `watcher`, `advisor`"},
             Row{R"({"to": 2})", "missing field `from`"},
             Row{R"({"from": 1, "to": 2, "from": 3, "label": ""})", "duplicate field `from`"},
             Row{R"([1, 2, "", "handoff", null, null, null])", "trailing characters"},
         }) {
        EXPECT_EQ(err<Link>(c.input), c.result) << c.input;
    }
    // The keys are given in reverse, and the ends must still land in the right fields. Swapping
    // `from` and `to` would turn the link round without any refusal.
    EXPECT_EQ(compact(read<Link>(R"({"label": "l", "to": 2, "from": 1})")),
              R"({"from":1,"to":2,"label":"l","kind":"collaborate","from_role":null,"to_role":null})");
    EXPECT_EQ(compact(read<Link>(R"([1, 2, "l"])")),
              R"({"from":1,"to":2,"label":"l","kind":"collaborate","from_role":null,"to_role":null})");
    // What a short array leaves off takes the defaults.
    EXPECT_EQ(compact(read<Link>(R"([1, 2, "l", "handoff", "builder"])")),
              R"({"from":1,"to":2,"label":"l","kind":"handoff","from_role":"builder","to_role":null})");
    // `max_attempts` may be left out of the object, yet the array must give it, as null if need
    // be; three values are refused. It is a 16-bit number: 65535 is accepted and 65536 is not. The
    // link inside may use its own short array, and its refusals come through unchanged.
    for (const auto& c : {
             Row{R"({"link": [1, 2, "l"], "text": "t", "trigger": "approved"})", "ok"},
             Row{R"([[1, 2, "l"], "t", "approved"])", "invalid length 3, expected struct LinkRule with 4 elements"},
             Row{R"([[1, 2, "l"], "t", "approved", null])", "ok"},
             Row{R"({"link": [1, 2, "l"], "text": "t", "trigger": "approved", "max_attempts": 65536})",
                 "invalid value: integer `65536`, expected u16"},
             Row{R"({"link": [1, 2, "l"], "text": "t", "trigger": "approved", "max_attempts": 65535})", "ok"},
             Row{R"({"link": [1, 2, "l"], "text": "t", "trigger": "approved", "max_attempts": -1})",
                 "invalid value: integer `-1`, expected u16"},
             Row{R"({"link": [1, 2, "l"], "text": "t", "trigger": "approved", "max_attempts": 2.5})",
                 "invalid type: floating point `2.5`, expected u16"},
             Row{R"({"link": [1, 2, "l"], "text": "t", "trigger": "approved", "note": 1})",
                 "unknown field `note`, expected one of `link`, `text`, `trigger`, `max_attempts`"},
             Row{R"({"link": [1, 2], "text": "t", "trigger": "approved"})",
                 "invalid length 2, expected struct Link with 6 elements"},
             Row{R"({"link": [1, 2, "l"], "trigger": "approved"})", "missing field `text`"},
             Row{R"([[1, 2, "l"], "t", "approved", null, 1])", "trailing characters"},
             Row{R"({"link": [1, 2, "l"], "text": "t", "trigger": "ready"})",
                 "unknown variant `ready`, expected one of `custom`, `work_ready`, `approved`, `changes_requested`, "
                 "`blocked`"},
         }) {
        EXPECT_EQ(err<LinkRule>(c.input), c.result) << c.input;
    }
    // The handoff states are capitalised, unlike the words of tasks and deliveries, so "waiting"
    // is unknown. `rule` and `successor` may be missing from the object, while the array needs all
    // six values. A receipt reads over unknown keys, but the rule it holds still refuses them.
    for (const auto& c : {
             Row{R"({"task_id": 1, "revision": 2, "state": "Waiting", "detail": "d", "x": 1})", "ok"},
             Row{R"({"task_id": 1, "revision": 2, "state": "waiting", "detail": "d"})",
                 "unknown variant `waiting`, expected one of `Waiting`, `Delivered`, `Escalated`, `Cancelled`"},
             Row{R"([1, 2, null, "Escalated", "d"])", "invalid length 5, expected struct HandoffReceipt with 6 elements"},
             Row{R"([1, 2, null, {"Escalated": null}, "d", null])", "ok"},
             Row{R"({"revision": 2, "detail": "d"})", "missing field `task_id`"},
             Row{R"({"task_id": 1, "revision": 2, "state": "Waiting", "detail": "d", "task_id": 1})",
                 "duplicate field `task_id`"},
             Row{R"({"task_id": 1, "revision": 2, "state": "Waiting", "detail": "d", "successor": -1})",
                 "invalid value: integer `-1`, expected u64"},
             Row{R"({"task_id": 1, "revision": 2, "state": "Waiting", "detail": "d",)"
                 R"( "rule": {"link": [1, 2, "l"], "text": "t", "trigger": "blocked", "note": 1}})",
                 "unknown field `note`, expected one of `link`, `text`, `trigger`, `max_attempts`"},
             Row{R"([1, 2, null, "Waiting", "", null, 3])", "trailing characters"},
         }) {
        EXPECT_EQ(err<HandoffReceipt>(c.input), c.result) << c.input;
    }
    // Compares the written texts of both rules, so a null limit and a missing one are the same in
    // storage too.
    EXPECT_EQ(compact(read<LinkRule>(R"({"link": [1, 2, "l"], "text": "t", "trigger": "approved", "max_attempts": null})")),
              compact(read<LinkRule>(R"({"link": [1, 2, "l"], "text": "t", "trigger": "approved"})")));
    EXPECT_EQ(compact(read<LinkRule>(R"({"link": [1, 2, "l"], "text": "t", "trigger": "approved"})")),
              R"({"link":{"from":1,"to":2,"label":"l","kind":"collaborate","from_role":null,"to_role":null},)"
              R"("text":"t","trigger":"approved","max_attempts":null})");
    // An unknown key may come first without disturbing what follows. The missing `successor` and
    // the null `rule` are both written as null.
    EXPECT_EQ(compact(read<HandoffReceipt>(
                  R"({"note": [1], "task_id": 1, "revision": 2, "rule": null, "state": "Waiting", "detail": "d"})")),
              R"({"task_id":1,"revision":2,"rule":null,"state":"Waiting","detail":"d","successor":null})");
    // A cursor is an array of exactly three values with a task state in the middle, held under an
    // id written as a string. It has no object form, and its length refusal speaks of a tuple and
    // not of a struct. The journal itself requires all three of its keys, and an empty object or
    // list will do for two of them.
    for (const auto& c : {
             Row{R"({"initialized": true, "cursors": {"3": [1, "done", 2]}, "receipts": [], "x": 1})", "ok"},
             Row{R"({"initialized": true, "receipts": []})", "missing field `cursors`"},
             Row{R"({"initialized": true, "cursors": {"3": [1, "done"]}, "receipts": []})",
                 "invalid length 2, expected a tuple of size 3"},
             Row{R"({"initialized": true, "cursors": {"3": [1, "done", 2, 4]}, "receipts": []})", "trailing characters"},
             Row{R"({"initialized": true, "cursors": {"3": [1, "Done", 2]}, "receipts": []})",
                 "unknown variant `Done`, expected one of `todo`, `queued`, `running`, `awaiting_review`, "
                 "`changes_requested`, `done`, `blocked`, `failed`, `cancelled`, `cancelling`, `uncertain`"},
             Row{R"([true, {}])", "invalid length 2, expected struct HandoffJournal with 3 elements"},
             Row{R"([true, {}, []])", "ok"},
             Row{R"([true, {}, [], 1])", "trailing characters"},
             Row{R"({"receipts": [], "cursors": {}})", "missing field `initialized`"},
             Row{R"({"initialized": false, "cursors": {}})", "missing field `receipts`"},
             Row{R"({"initialized": true, "initialized": true, "cursors": {}, "receipts": []})",
                 "duplicate field `initialized`"},
             Row{R"({"initialized": true, "cursors": {"3": {"a": 1}}, "receipts": []})",
                 "invalid type: map, expected a tuple of size 3"},
         }) {
        EXPECT_EQ(err<HandoffJournal>(c.input), c.result) << c.input;
    }
    // The id "10" appears twice among the cursors. Unlike a repeated field, a repeated id is not
    // refused: the later entry [5, "failed", 6] replaces the earlier one.
    HandoffJournal j = read<HandoffJournal>(R"({"initialized": true, "cursors": {"10": [1, "done", 2], "9": [3, "todo", 4],)"
                                            R"( "10": [5, "failed", 6]}, "receipts": []})");
    // The cursors are written in number order, 9 before 10. Sorting the ids as text would put "10"
    // first, so the map must be keyed by number.
    EXPECT_EQ(compact(j), R"({"initialized":true,"cursors":{"9":[3,"todo",4],"10":[5,"failed",6]},"receipts":[]})");
}

// A link's kind may be given by its number only in buffered content (a
// collaboration command); the stored files and parsed values take the word.
TEST(LinkRecords, KindNumbersOnlyInBufferedContent) {
    // The shared end of the refusals for a number that names no kind. There are two kinds, so 0
    // and 1 are the accepted numbers.
    const std::string index = ", expected variant index 0 <= i < 2";
    // Holds one spelling of the kind and two expected answers, because the buffered reader and the
    // value reader part ways on numbers and agree on everything else.
    struct KindRow {
        std::string kind;
        std::string buffered;  // "collaborate", "handoff" or the refusal
        std::string value;     // read from a parsed value
    };
    // For buffered content a number is the right type and may just be out of range, so 2, -1 and
    // 1.5 are each an "invalid value". For a parsed value a number is the wrong type from the
    // start, 0 and 1 included. Booleans and null are refused alike by both readers.
    for (const KindRow& r : {
             KindRow{"0", "collaborate", "invalid type: integer `0`, expected string or map"},
             KindRow{"1", "handoff", "invalid type: integer `1`, expected string or map"},
             KindRow{"2", "invalid value: integer `2`" + index, "invalid type: integer `2`, expected string or map"},
             KindRow{"-1", "invalid value: integer `-1`" + index, "invalid type: integer `-1`, expected string or map"},
             KindRow{"1.5", "invalid value: floating point `1.5`" + index,
                     "invalid type: floating point `1.5`, expected string or map"},
             KindRow{R"("handoff")", "handoff", "handoff"},
             KindRow{R"({"handoff":null})", "handoff", "handoff"},
             KindRow{R"("Handoff")", "unknown variant `Handoff`, expected `collaborate` or `handoff`",
                     "unknown variant `Handoff`, expected `collaborate` or `handoff`"},
             KindRow{"true", "invalid type: boolean `true`, expected string or map",
                     "invalid type: boolean `true`, expected string or map"},
             KindRow{"null", "invalid type: null, expected string or map", "invalid type: null, expected string or map"},
         }) {
        const std::string text = R"({"from":3,"to":4,"label":"","kind":)" + r.kind + "}";
        // Turns a read link into the same words the table uses, or into the refusal, so one
        // comparison covers both outcomes.
        auto outcome = [](const Result<Link>& link) {
            if (!link) return link.error();
            return std::string(link->kind == LinkKind::Handoff ? "handoff" : "collaborate");
        };
        auto parsed = json::parse(text);
        ASSERT_TRUE(parsed.ok()) << text;
        // The same parsed value goes to both readers, passed as it is and not moved, since the
        // second reader still needs it.
        EXPECT_EQ(outcome(json::read_from_buffered<Link>(*parsed)), r.buffered) << text;
        EXPECT_EQ(outcome(json::read_from_value<Link>(*parsed)), r.value) << text;
        // The kind is the fourth value of the array form. This checks that a number is accepted
        // there too in buffered content, and not just under its key.
        auto array = json::parse("[3,4,\"\"," + r.kind + "]");
        ASSERT_TRUE(array.ok());
        EXPECT_EQ(outcome(json::read_from_buffered<Link>(*array)), r.buffered) << r.kind;
    }
    // Written back, a kind read by its number is the word.
    auto numbered = json::read_from_buffered<Link>(*json::parse(R"([3,4,"l",1,null,"reviewer"])"));
    ASSERT_TRUE(numbered.ok()) << numbered.error();
    // Numbers are accepted on the way in but not put out, so what is stored can be read again by
    // the text reader, which takes the word alone.
    EXPECT_EQ(compact(*numbered), R"({"from":3,"to":4,"label":"l","kind":"handoff","from_role":null,"to_role":"reviewer"})");
    // The text reader refuses the number with a third wording, "expected value", where the parsed
    // value gave "expected string or map". Both mean a refusal, but a test has to name the right
    // one.
    EXPECT_EQ(err<Link>(R"({"from":3,"to":4,"label":"","kind":1})"), "expected value");
}

// The manager file spells provider kinds in lower case; the settings file's
// capitalised words are refused here.
TEST(AgentRecords, ProviderKindsRoundTripInTheManagerFile) {
    // This local Row hides the one used by the other tables in this file. It ties each provider
    // kind to its word in the manager file and its word in the settings file.
    struct Row {
        ProviderCli kind;
        const char* word;
        const char* settings_word;
    };
    // One entry per provider kind named in the refusal text below. A kind added to the enum needs
    // a row here, a word in that list, and a settings word.
    for (const Row& r : {Row{ProviderCli::Codex, "codex", "Codex"}, Row{ProviderCli::KiroCli, "kiro", "Kiro"},
                         Row{ProviderCli::Cursor, "cursor", "Cursor"}, Row{ProviderCli::OpenCode, "opencode", "OpenCode"},
                         Row{ProviderCli::ClaudeCode, "claude", "Claude"}}) {
        ManagerSnapshot s;
        AgentRecord agent;
        agent.id = 1;
        agent.provider = r.kind;
        // An agent and a template with the same provider, so the word is written twice in one
        // snapshot and both places are covered by a single pass.
        s.agents = {agent};
        s.templates = {WorkerTemplate{2, 1, 1, "t", r.kind, "m", false}};
        const std::string text = write_manager_snapshot(s);
        // The space after the colon comes from the pretty layout of the snapshot. In compact text
        // this search would find nothing.
        const std::string written = std::string("\"provider\": \"") + r.word + "\"";
        const auto first = text.find(written);
        // The position is used below for a second search and for the replacement, so the test must
        // not go on without it.
        ASSERT_NE(first, std::string::npos) << r.word;
        EXPECT_NE(text.find(written, first + 1), std::string::npos) << r.word;
        auto back = read_manager_snapshot(text);
        ASSERT_TRUE(back.ok()) << back.error();
        EXPECT_EQ(back->agents, s.agents) << r.word;
        EXPECT_EQ(back->templates, s.templates) << r.word;
        // Writing what was read must give the very same text, which is stricter than comparing the
        // agents and templates: it covers the rest of the snapshot and the layout too.
        EXPECT_EQ(write_manager_snapshot(*back), text) << r.word;

        const std::string words = "`, expected one of `codex`, `kiro`, `cursor`, `opencode`, `claude`";
        const std::string settings_word = std::string("\"") + r.settings_word + "\"";
        EXPECT_EQ(err<WorkerTemplate>(R"({"id": 1, "workspace_id": 2, "group_id": 3, "name": "n", "provider": )" +
                                      settings_word + R"(, "model": "m", "allow_edits": true})"),
                  std::string("unknown variant `") + r.settings_word + words);
        std::string settings_spelled = text;
        // Replaces the first of the two places and leaves the other correct. One settings-style
        // word is enough for the whole snapshot to be refused.
        settings_spelled.replace(first, written.size(), "\"provider\": " + settings_word);
        auto refused = read_manager_snapshot(settings_spelled);
        ASSERT_FALSE(refused.ok());
        // A snapshot's refusal ends with its position, which depends on the layout of the text.
        // The part from " at line " on is cut off so that just the reason is compared.
        EXPECT_EQ(refused.error().substr(0, refused.error().find(" at line ")),
                  std::string("unknown variant `") + r.settings_word + words);
    }
}

// In the manager file a link rule's array form gives all four values; a link's
// array form may still end after its label.
TEST(LinkRecords, RuleArraysInTheManagerFile) {
    ManagerSnapshot s;
    // One receipt without a rule. It has to exist, because the helper below puts the rule into the
    // first entry of the list.
    s.handoffs.receipts = {HandoffReceipt{1, 2, std::nullopt, HandoffState::Waiting, "d", std::nullopt}};
    // Writes the snapshot, parses it, puts the given rule into the first receipt and reads the
    // changed text back. Going through text matters: it takes the same reader as a stored file.
    // The snapshot is captured by reference and is not changed, so the helper can be called again
    // with another rule.
    auto with_rule = [&](json::Value rule) {
        auto value = json::parse(write_manager_snapshot(s));
        EXPECT_TRUE(value.ok());
        // Each find gives a pointer that is used straight away, so `handoffs` and `receipts` must
        // be present in the written snapshot. The writer puts them there, as the snapshot has a
        // receipt.
        json::Value& receipts = *value->as_object().find("handoffs")->as_object().find("receipts");
        receipts.as_array()[0].as_object().set("rule", std::move(rule));
        return read_manager_snapshot(json::write_compact(*value));
    };
    // A link of three values that ends after its label. It is built anew on each call because the
    // rule takes it over.
    auto link = [] { return json::Value(json::Array{json::Value(1), json::Value(2), json::Value("l")}); };
    // Four values, with null for the attempts. The short link inside is accepted here, which sets
    // it apart from the rule that holds it.
    auto full = with_rule(json::Value(json::Array{link(), json::Value("t"), json::Value("approved"), json::Value(nullptr)}));
    ASSERT_TRUE(full.ok()) << full.error();
    const auto& rule = full->handoffs.receipts[0].rule;
    ASSERT_TRUE(rule.has_value());
    // The two ends, the label and the defaults are compared in one go. The ends are AgentId values
    // and not plain numbers, so they have to be wrapped for the comparison.
    EXPECT_EQ(rule->link, (Link{storage::AgentId{1}, storage::AgentId{2}, "l", LinkKind::Collaborate, std::nullopt, std::nullopt}));
    EXPECT_EQ(rule->max_attempts, std::nullopt);
    auto short_rule = with_rule(json::Value(json::Array{link(), json::Value("t"), json::Value("approved")}));
    ASSERT_FALSE(short_rule.ok());
    // Without its fourth value the rule is refused, and one bad rule is enough to refuse the
    // snapshot that holds it. The position is cut off as in the provider test.
    EXPECT_EQ(short_rule.error().substr(0, short_rule.error().find(" at line ")),
              "invalid length 3, expected struct LinkRule with 4 elements");
}

TEST(PeerInboxRecord, RequiredKeysAndExactArray) {
    // None of the six keys has a default, so the object must name them all and the array must have
    // exactly six values. Unknown keys in the object are still read over.
    for (const auto& c : {
             Row{R"({"actor": 1, "session": "s", "call_id": "c", "turn": 2, "messages": [3], "handed_off": false,)"
                 R"( "x": 1})",
                 "ok"},
             Row{R"({"actor": 1, "session": "s", "call_id": "c", "turn": 2, "messages": [3]})",
                 "missing field `handed_off`"},
             Row{R"({"messages": null})", "invalid type: null, expected a sequence"},
             Row{R"([1, "s", "c", 2, []])", "invalid length 5, expected struct PeerInboxBatch with 6 elements"},
             Row{R"([1, "s", "c", 2, [], true, 1])", "trailing characters"},
         }) {
        EXPECT_EQ(err<PeerInboxBatch>(c.input), c.result) << c.input;
    }
}

TEST(PeerInboxRecord, Refusals) {
    // A complete batch with room for extra text before the closing brace, used to add a second
    // `turn` or a key that differs from it by one letter.
    const auto batch = [](const std::string& changed) {
        std::string text = R"({"actor": 1, "session": "s", "call_id": "c", "turn": 2, "messages": [3, 4], "handed_off": true)";
        return text + changed + "}";
    };
    // `Turn` is not `turn`: it counts as an unknown key and is read over, so it is neither a
    // duplicate nor a new value. The numbers in `messages` follow the same rules as the other ids,
    // so one negative, fractional or quoted entry refuses the batch. The last place of the array
    // must be a boolean, and null will not do.
    for (const auto& c : {
             Row{R"({"handed_off": false, "messages": []})", "missing field `actor`"},
             Row{R"({"actor": 1, "turn": 2, "messages": [], "handed_off": false})", "missing field `session`"},
             Row{batch(R"(, "turn": 5)"), "duplicate field `turn`"},
             Row{batch(R"(, "Turn": 5)"), "ok"},
             Row{R"({"actor": -1})", "invalid value: integer `-1`, expected u64"},
             Row{R"({"turn": 2.5})", "invalid type: floating point `2.5`, expected u64"},
             Row{R"({"messages": [3, -4]})", "invalid value: integer `-4`, expected u64"},
             Row{R"({"messages": [3, 1.0]})", "invalid type: floating point `1.0`, expected u64"},
             Row{R"({"messages": ["3"]})", "invalid type: string \"3\", expected u64"},
             Row{R"({"messages": 3})", "invalid type: integer `3`, expected a sequence"},
             Row{R"({"handed_off": null})", "invalid type: null, expected a boolean"},
             Row{R"({"handed_off": "false"})", "invalid type: string \"false\", expected a boolean"},
             Row{R"({"session": null})", "invalid type: null, expected a string"},
             Row{R"({"call_id": 7})", "invalid type: integer `7`, expected a string"},
             Row{R"([1, "s", "c", 2, [3], null])", "invalid type: null, expected a boolean"},
             Row{"null", "invalid type: null, expected struct PeerInboxBatch"},
         }) {
        EXPECT_EQ(err<PeerInboxBatch>(c.input), c.result) << c.input;
    }
}

// An extra key is dropped: the batch writes back with exactly its six keys, in
// the snapshot's pretty layout.
TEST(PeerInboxRecord, ExtraKeyDroppedOnWriteBack) {
    // The keys are given in reverse, with an unknown one in front, and the call id contains
    // quotes. The record read from it must not depend on the order, and the quotes must survive
    // reading and writing.
    auto b = json::read_record_from_text<PeerInboxBatch>(
        R"({"note": {"nested": [1, {"x": null}]}, "handed_off": true, "messages": [21, 18446744073709551615],)"
        R"( "turn": 20, "call_id": "call-\"1\"", "session": "s", "actor": 10})");
    ASSERT_TRUE(b.ok()) << b.error();
    // The message ids keep the order of the input, and the largest u64 is kept exactly.
    EXPECT_EQ(*b, (PeerInboxBatch{10, "s", "call-\"1\"", 20, {21, 18446744073709551615u}, true}));
    // A list with entries is written one entry per line, indented one level deeper than its key,
    // and the quotes in the call id are escaped again.
    EXPECT_EQ(json::write_to_text(*b, TextForm::Pretty),
              "{\n  \"actor\": 10,\n  \"session\": \"s\",\n  \"call_id\": \"call-\\\"1\\\"\",\n  \"turn\": 20,\n"
              "  \"messages\": [\n    21,\n    18446744073709551615\n  ],\n  \"handed_off\": true\n}");
    // Empty strings and an empty list are real values here: they are written as "" and [], not as
    // null, which the reader would refuse for these keys.
    PeerInboxBatch empty{1, "", "", 2, {}, false};
    EXPECT_EQ(compact(empty), R"({"actor":1,"session":"","call_id":"","turn":2,"messages":[],"handed_off":false})");
}

}  // namespace
}  // namespace vantoril::manager
