// The command, provenance, scope and element record forms on each of their read
// paths: a decision command read from text (its keys are buffered beside "id"), a
// command standing as buffered content (a remote manager action), and a command
// given as an already-parsed value (the task tool's argument).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/record.h"
#include "json/text_reader.h"
#include "json/writer.h"
#include "manager/command_records.h"
#include "record_test_support.h"
#include "manager/manager_records.h"
#include "manager/plan_records.h"
#include "manager/request_records.h"
#include "storage/settings_json.h"

namespace vantoril::manager {
namespace {

constexpr const char* kNotRead = "-";  // the path does not read this input

// Cuts the text position that the reader adds to its errors, so one expected message can serve the
// text path and the parsed paths. Searching from the end keeps a value quoted in the message whole
// when it holds the same words before the real position. A message with no position comes back
// unchanged.
std::string strip_position(const std::string& error) {
    auto at = error.rfind(" at line ");
    return at == std::string::npos ? error : error.substr(0, at);
}

// A command object read as a decision command: "id" is put first.
Result<DecisionCommand> read_decision_command(const std::string& command) {
    // substr(1) drops the command's opening brace so that its members continue the new object:
    // {"op": 6} becomes {"id": "c1", "op": 6}. The command must therefore start with a brace and
    // have at least one member, because {} would leave a comma before the closing brace.
    return json::read_record_from_text<DecisionCommand>(R"({"id": "c1", )" + command.substr(1));
}
std::string text_outcome(const std::string& command) {
    // An array or a bare value has no place for the id, and {} would turn into malformed text, so
    // these are reported as not read.
    if (command.empty() || command[0] != '{' || command == "{}") return kNotRead;
    auto r = read_decision_command(command);
    // The position in the error is counted with the added id in the text, so it would mean nothing
    // for the command as written in a row.
    return r ? std::string("ok") : strip_position(r.error());
}
std::string content_outcome(const std::string& command) {
    auto parsed = json::parse(command);
    // The prefix keeps malformed test input apart from a refusal by the command reader, so a
    // typing error in a row cannot pass as an expected message.
    if (!parsed) return "parse: " + parsed.error();
    auto r = read_manager_command_from_content(*parsed);
    // The error is compared as it is: a parsed value has no text position left, and one turning up
    // in the message would fail the row.
    return r ? std::string("ok") : r.error();
}
std::string value_outcome(const std::string& command) {
    auto parsed = json::parse(command);
    if (!parsed) return "parse: " + parsed.error();
    // The parse is the same as on the content path, so a difference between the two outcomes comes
    // from the reader alone. The rows below rely on two: an integer tag is refused here, and a
    // found null is called "null" here but "unit value" there.
    auto r = read_manager_command_from_value(*parsed);
    return r ? std::string("ok") : r.error();
}

// Rows are filled by position, so the order of these fields is part of how the tables are written:
// input, decision text, content, value.
struct PathRow {
    std::string input;
    std::string text;     // decision command from text ("-": not read there)
    std::string content;  // buffered content
    std::string value;    // parsed value
};
// For input on which the three readers must agree to the letter. It suits objects with members;
// for an array the text path answers "-" and would not match the outcome.
PathRow all(std::string input, std::string outcome) { return PathRow{input, outcome, outcome, outcome}; }
// The decision text and the content agree; the parsed value differs.
PathRow buffered(std::string input, std::string both, std::string value) {
    // both fills two fields, so it is copied; moving it into the first would leave the second with
    // an unspecified string.
    return PathRow{std::move(input), both, both, std::move(value)};
}

// Uses EXPECT and not ASSERT, so a failing row does not hide the ones after it. The input is
// printed because many rows share one message.
void check_rows(const std::vector<PathRow>& rows) {
    for (const auto& row : rows) {
        // The reader is not run for a path marked "-", so such a row makes no promise about what
        // that path would do.
        if (row.text != kNotRead) {
            EXPECT_EQ(text_outcome(row.input), row.text) << "decision text: " << row.input;
        }
        if (row.content != kNotRead) {
            EXPECT_EQ(content_outcome(row.input), row.content) << "content: " << row.input;
        }
        if (row.value != kNotRead) {
            EXPECT_EQ(value_outcome(row.input), row.value) << "value: " << row.input;
        }
    }
}

// Every reader of a path gives the same command.
ManagerCommand read_everywhere(const std::string& command) {
    // For commands that the readers must accept. The results are compared with each other, and one
    // is returned for the caller's own check. The input must be valid JSON, since the parsed value
    // is used right after this expectation.
    auto parsed = json::parse(command);
    EXPECT_TRUE(parsed.ok()) << command;
    auto content = read_manager_command_from_content(*parsed);
    auto value = read_manager_command_from_value(*parsed);
    EXPECT_TRUE(content.ok()) << command << ": " << (content ? "" : content.error());
    EXPECT_TRUE(value.ok()) << command << ": " << (value ? "" : value.error());
    // An array command has no member to hold the id, so just the two parsed paths are compared for
    // it.
    if (command[0] == '{') {
        auto text = read_decision_command(command);
        EXPECT_TRUE(text.ok()) << command << ": " << (text ? "" : text.error());
        // Guarded so that a failed read, already reported above, is not dereferenced.
        if (text && content) {
            EXPECT_EQ(text->command, *content) << command;
        }
    }
    if (content && value) {
        EXPECT_EQ(*content, *value) << command;
    }
    // After a failed read an empty command lets the caller go on; the expectation above has
    // already marked the test as failed.
    return content ? *content : ManagerCommand{};
}

using testing::kOps;

// These fragments have no braces, and each leaves out at least one required member so that a test
// can add the one it is about. Here it is action. Adding a member that a fragment already has
// would make a duplicate, which the decision text refuses.
const std::string kLifecycle =
    R"("op": "task_lifecycle", "task_id": 1, "expected_task_revision": 2, "reason": "r", "recorded_at": 3)";
// Lacks group_id and dependencies. Optional members such as reviewer_id are absent too, so a row
// can give them as null or leave them out.
const std::string kCreate = R"("op": "create_task", "title": "t", "description": "d", "acceptance_criteria": "a")";
// Lacks hop_count, the member whose u8 range is tested.
const std::string kSend = R"("op": "send_message", "target_agent_id": 1, "text": "t", "causal_chain_id": "c")";
const std::string kSubmitHead = R"("op": "submit_result", "task_id": 1, "expected_task_revision": 1)";
// Strings at namespace scope are initialised from top to bottom within a source file, so
// kSubmitHead must stay above this line. The head exists apart so that a test can set attempt
// itself.
const std::string kSubmit = kSubmitHead + R"(, "attempt": 1)";
// Lacks accept, so the rows can give it a string, null or a boolean.
const std::string kReview = R"("op": "review_result", "task_id": 1, "expected_task_revision": 1, "rationale": "r")";
// Lacks role. The content revision is 16 characters long, although reading does not depend on that
// length.
const std::string kPlanLink =
    R"("op": "plan_link", "action": "add", "task_id": 1, "expected_task_revision": 1, "name": "p",)"
    R"( "expected_content_revision": "0123456789abcdef", "expected_metadata_revision": 1, "recorded_at": 1)";
// Lacks action, note, reason and waivers; the optional owner_group_id is absent as well.
const std::string kPlanStatus =
    R"("op": "plan_status", "workspace_id": 1, "name": "p", "expected_content_revision": "0123456789abcdef",)"
    R"( "expected_metadata_revision": 1, "recorded_at": 1)";

// Covers the step before the members are read: finding the tag and turning it into a command type.
// A name is matched exactly, by case too. An integer counts as a variant index on the two buffered
// paths: 6 is request_help, 1 is assign_task and 11 is the last valid index. So 12 is refused as a
// value, while -1 and 6.0 are refused as types. In an array the first element is the tag, which is
// why [] lacks op.
TEST(ManagerCommandForms, TagAndEntry) {
    check_rows({
        all(R"({"op": "request_help", "task_id": 7, "reason": "stuck"})", "ok"),
        all(R"({"reason": "stuck", "task_id": 7, "op": "request_help"})", "ok"),
        // A variant index is a tag only where the command is buffered.
        buffered(R"({"op": 6, "task_id": 7, "reason": "stuck"})", "ok",
                 "invalid type: integer `6`, expected variant identifier"),
        buffered(R"({"op": 12, "task_id": 7})", "invalid value: integer `12`, expected variant index 0 <= i < 12",
                 "invalid type: integer `12`, expected variant identifier"),
        all(R"({"op": -1, "task_id": 7})", "invalid type: integer `-1`, expected variant identifier"),
        all(R"({"op": 6.0, "task_id": 7})", "invalid type: floating point `6.0`, expected variant identifier"),
        all(R"({"op": true})", "invalid type: boolean `true`, expected variant identifier"),
        buffered(R"({"op": null})", "invalid type: unit value, expected variant identifier",
                 "invalid type: null, expected variant identifier"),
        all(R"({"op": "Request_Help", "task_id": 7, "reason": "stuck"})",
            "unknown variant `Request_Help`, " + std::string(kOps)),
        all(R"({"op": "Create_Task"})", "unknown variant `Create_Task`, " + std::string(kOps)),
        // The tag is judged before any member.
        all(R"({"task_id": "x", "op": "nope"})", "unknown variant `nope`, " + std::string(kOps)),
        all(R"({"task_id": 7})", "missing field `op`"),
        PathRow{"[]", kNotRead, "missing field `op`", "missing field `op`"},
        PathRow{R"(["Request_help", 7, "x"])", kNotRead, "unknown variant `Request_help`, " + std::string(kOps),
                "unknown variant `Request_help`, " + std::string(kOps)},
        PathRow{R"([6, 7, "x"])", kNotRead, "ok", "invalid type: integer `6`, expected variant identifier"},
        PathRow{R"([null, 7, "x"])", kNotRead, "invalid type: unit value, expected variant identifier",
                "invalid type: null, expected variant identifier"},
        PathRow{R"("assign_task")", kNotRead,
                "invalid type: string \"assign_task\", expected internally tagged enum ManagerCommand",
                "invalid type: string \"assign_task\", expected internally tagged enum ManagerCommand"},
        PathRow{"null", kNotRead, "invalid type: unit value, expected internally tagged enum ManagerCommand",
                "invalid type: null, expected internally tagged enum ManagerCommand"},
        PathRow{"5", kNotRead, "invalid type: integer `5`, expected internally tagged enum ManagerCommand",
                "invalid type: integer `5`, expected internally tagged enum ManagerCommand"},
        // "id" belongs to a decision command only.
        PathRow{R"({"op": "request_help", "task_id": 7, "reason": "x", "id": "1"})", kNotRead,
                "unknown field `id`, expected `task_id` or `reason`",
                "unknown field `id`, expected `task_id` or `reason`"},
        buffered(R"({"op": 1, "task_id": 12, "expected_task_revision": 3, "agent_id": 5})", "ok",
                 "invalid type: integer `1`, expected variant identifier"),
    });
    // The same request in either key order, and by its variant index.
    const ManagerCommand help{RequestHelpCommand{7, "stuck"}};
    // Equality with one fixed command shows more than the ok rows above: the members landed in the
    // right fields whatever their order.
    EXPECT_EQ(read_everywhere(R"({"op": "request_help", "task_id": 7, "reason": "stuck"})"), help);
    EXPECT_EQ(read_everywhere(R"({"reason": "stuck", "task_id": 7, "op": "request_help"})"), help);
    EXPECT_EQ(read_everywhere(R"(["request_help", 7, "stuck"])"), help);
    // read_everywhere cannot be used here, because it expects the parsed value to be accepted too
    // and that path refuses an index.
    auto indexed = read_decision_command(R"({"op": 6, "task_id": 7, "reason": "stuck"})");
    ASSERT_TRUE(indexed.ok()) << indexed.error();
    EXPECT_EQ(indexed->command, help);
    // The id is kept apart from the command's members; left among them, it would be refused as an
    // unknown field, as a row above shows.
    EXPECT_EQ(indexed->id, "c1");

    // A decision entry: "id" first is checked, then the command; repeats fail when met.
    struct EntryCase {
        std::string text;
        std::string error;
    };
    // Two rows have more than one thing wrong, and their message shows which check comes first.
    // With no id and the unknown op "nope", the id is reported. With op given twice, the repeat is
    // reported although the members of the command are missing as well.
    for (const auto& c : {
             EntryCase{R"({"id": "1", "op": "request_help", "task_id": 7, "reason": "x"})", "ok"},
             EntryCase{R"({"op": "request_help", "task_id": 7, "reason": "x"})", "missing field `id`"},
             EntryCase{R"({"op": "nope", "task_id": 7})", "missing field `id`"},
             EntryCase{R"({"id": "1", "id": "2", "op": "request_help", "task_id": 7, "reason": "x"})",
                       "duplicate field `id`"},
             EntryCase{R"({"id": "1", "op": "request_help", "op": "cancel_task"})", "duplicate field `op`"},
             EntryCase{R"({"id": "1", "op": "request_help", "task_id": 7, "task_id": 7, "reason": "x"})",
                       "duplicate field `task_id`"},
         }) {
        // Read directly and not through read_decision_command, which would add an id of its own
        // and hide a missing one.
        auto r = json::read_record_from_text<DecisionCommand>(c.text);
        EXPECT_EQ(r ? std::string("ok") : strip_position(r.error()), c.error) << c.text;
    }
    // Members in text order in a decision; in name order in a parsed value.
    check_rows({
        PathRow{R"({"op": "assign_task", "task_id": "x", "agent_id": -1})", "invalid type: string \"x\", expected u64",
                kNotRead, "invalid value: integer `-1`, expected u64"},
    });
}

// Type is judged before range: 7.0 and "7" are the wrong type for u64, -1 is an integer with a
// wrong value, and 18446744073709551615 is the largest u64 and passes. 1e2 is a whole number but
// is written as floating point, so it is refused as 100.0. With several members absent, the first
// in declared order is named: request_help with no members lacks task_id, not reason.
TEST(ManagerCommandForms, MembersOfTaskCommands) {
    // The action rows fix the map form of an enumeration without data. The map must hold one key
    // that names the variant, and its value may be null or {} but not [] or a map with members.
    // Evidence is checked element by element: in the second evidence row the first element is
    // complete, so the missing label belongs to the second.
    check_rows({
        all(R"({"op": "request_help", "task_id": 7})", "missing field `reason`"),
        all(R"({"op": "request_help"})", "missing field `task_id`"),
        all(R"({"op": "request_help", "task_id": 7, "reason": "x", "note": "n"})",
            "unknown field `note`, expected `task_id` or `reason`"),
        all(R"({"op": "request_help", "task_id": -1, "reason": "x"})", "invalid value: integer `-1`, expected u64"),
        all(R"({"op": "request_help", "task_id": 7.0, "reason": "x"})",
            "invalid type: floating point `7.0`, expected u64"),
        all(R"({"op": "request_help", "task_id": "7", "reason": "x"})", "invalid type: string \"7\", expected u64"),
        all(R"({"op": "request_help", "task_id": 18446744073709551615, "reason": "x"})", "ok"),
        all(R"({"op": "request_help", "task_id": 1e2, "reason": "x"})",
            "invalid type: floating point `100.0`, expected u64"),
        buffered(R"({"op": "request_help", "task_id": 7, "reason": null})",
                 "invalid type: unit value, expected a string", "invalid type: null, expected a string"),
        all(R"({"op": "assign_task", "task_id": 12, "expected_task_revision": 3})", "missing field `agent_id`"),
        all(R"({"op": "assign_task", "task_id": 12, "expected_task_revision": 3, "agent_id": 5, "note": null})",
            "unknown field `note`, expected one of `task_id`, `expected_task_revision`, `agent_id`"),
        all("{" + kReview + R"(, "accept": "true"})", "invalid type: string \"true\", expected a boolean"),
        buffered("{" + kReview + R"(, "accept": null})", "invalid type: unit value, expected a boolean",
                 "invalid type: null, expected a boolean"),
        all("{" + kReview + R"(, "accept": true})", "ok"),
        // Optional members: null or absent is none.
        all(R"({"op": "amend_task", "task_id": 1, "expected_task_revision": 2, "description": null, "reason": "r",)"
            R"( "recorded_at": 3})",
            "ok"),
        all(R"({"op": "amend_task", "task_id": 1, "expected_task_revision": 2, "reason": "r"})",
            "missing field `recorded_at`"),
        all("{" + kCreate + R"(, "group_id": 1, "reviewer_id": null, "dependencies": []})", "ok"),
        all("{" + kCreate + R"(, "group_id": 1, "dependencies": [1, 2]})", "ok"),
        all("{" + kCreate + R"(, "group_id": 1})", "missing field `dependencies`"),
        buffered("{" + kCreate + R"(, "group_id": 1, "dependencies": null})",
                 "invalid type: unit value, expected a sequence", "invalid type: null, expected a sequence"),
        all("{" + kCreate + R"(, "group_id": 1, "dependencies": [1, -2]})", "invalid value: integer `-2`, expected u64"),
        all("{" + kCreate + R"(, "group_id": 1, "dependencies": 1})", "invalid type: integer `1`, expected a sequence"),
        all(R"({"op": "create_task", "description": "d", "acceptance_criteria": "a", "dependencies": []})",
            "missing field `title`"),
        // task_lifecycle's action is a unit enumeration.
        all("{" + kLifecycle + R"(, "action": "reopen"})", "ok"),
        all("{" + kLifecycle + R"(, "action": {"reopen": null}})", "ok"),
        all("{" + kLifecycle + R"(, "action": {"reopen": {}}})", "ok"),
        all("{" + kLifecycle + R"(, "action": "close"})", "unknown variant `close`, expected `reopen`"),
        all("{" + kLifecycle + R"(, "action": {"close": null}})", "unknown variant `close`, expected `reopen`"),
        all("{" + kLifecycle + R"(, "action": {"reopen": 1}})", "invalid type: integer `1`, expected unit"),
        all("{" + kLifecycle + R"(, "action": {"reopen": []}})", "invalid type: sequence, expected unit"),
        all("{" + kLifecycle + R"(, "action": {"reopen": {"x": 1}}})", "invalid type: map, expected unit"),
        all("{" + kLifecycle + R"(, "action": {}})", "invalid value: map, expected map with a single key"),
        all("{" + kLifecycle + R"(, "action": {"reopen": null, "close": null}})",
            "invalid value: map, expected map with a single key"),
        all("{" + kLifecycle + R"(, "action": 0})", "invalid type: integer `0`, expected string or map"),
        all("{" + kLifecycle + R"(, "action": ["reopen"]})", "invalid type: sequence, expected string or map"),
        buffered("{" + kLifecycle + R"(, "action": null})", "invalid type: unit value, expected string or map",
                 "invalid type: null, expected string or map"),
        all("{" + kLifecycle + "}", "missing field `action`"),
        // Evidence elements: the first failing element's own message, no position.
        all("{" + kSubmit + R"(, "summary": "s", "evidence": []})", "ok"),
        all("{" + kSubmit + R"(, "summary": "s", "evidence": [{"label": "l", "reference": "r", "verified": false},)"
                             R"( {"reference": "r", "verified": false}]})",
            "missing field `label`"),
        all("{" + kSubmit + R"(, "summary": "s", "evidence": [["l", "r", false], ["l", "r"]]})",
            "invalid length 2, expected struct EvidenceReference with 3 elements"),
        all("{" + kSubmit + R"(, "summary": "s", "evidence": [["l", "r", true, 1]]})",
            "invalid length 4, expected 3 elements in sequence"),
        all("{" + kSubmit + R"(, "summary": "s", "evidence": ["l"]})",
            "invalid type: string \"l\", expected struct EvidenceReference"),
    });
    // Fix the members that the rows above accepted.
    EXPECT_EQ(read_everywhere("{" + kSubmitHead + R"(, "attempt": 4294967295, "summary": "s", "evidence": []})"),
              (ManagerCommand{SubmitResultCommand{1, 4294967295u, 1, "s", {}}}));
    // 4294967295 is the largest u32 and was accepted just above; one more is refused, although it
    // would fit the u64 members beside it.
    check_rows({all("{" + kSubmitHead + R"(, "attempt": 4294967296, "summary": "s", "evidence": []})",
                    "invalid value: integer `4294967296`, expected u32")});
    // description is given as null and the other optional member is left out; both end as nullopt.
    EXPECT_EQ(read_everywhere(R"({"op": "amend_task", "task_id": 1, "expected_task_revision": 2, "description": null,)"
                              R"( "reason": "r", "recorded_at": 3})"),
              (ManagerCommand{AmendTaskCommand{1, 2, std::nullopt, std::nullopt, "r", 3}}));
    // An optional member given as null must leave no trace that sets it apart from an absent one.
    EXPECT_EQ(read_everywhere("{" + kCreate + R"(, "group_id": 1, "reviewer_id": null, "dependencies": []})"),
              read_everywhere("{" + kCreate + R"(, "group_id": 1, "dependencies": []})"));
    // reviewer_id comes last in the text but fills the fifth field, so the value is placed by
    // name. The two empty optionals after it show that 4 did not slip into a neighbour.
    EXPECT_EQ(read_everywhere("{" + kCreate + R"(, "group_id": 1, "dependencies": [], "reviewer_id": 4})"),
              (ManagerCommand{CreateTaskCommand{"t", "d", "a", 1, 4, std::nullopt, std::nullopt, {}}}));
    // In an array the position decides: after the tag come title, description, acceptance_criteria
    // and group_id, then null for the reviewer, 2 for the next optional, null again and the
    // dependency list.
    EXPECT_EQ(read_everywhere(R"(["create_task", "t", "d", "a", 1, null, 2, null, [5]])"),
              (ManagerCommand{CreateTaskCommand{"t", "d", "a", 1, std::nullopt, 2, std::nullopt, {5}}}));
    // One list may mix object and array elements, and each is read by its own form. The opposite
    // verified values and the different letters would expose swapped fields or elements.
    const ManagerCommand evidence{SubmitResultCommand{1, 1, 1, "s", {{"l", "r", false}, {"m", "q", true}}}};
    EXPECT_EQ(read_everywhere("{" + kSubmit + R"(, "summary": "s", "evidence": [{"label": "l", "reference": "r",)"
                                             R"( "verified": false}, ["m", "q", true]]})"),
              evidence);

    // A repeated member fails when met, also after a null (decision text only: a
    // parsed value holds each key once).
    for (const auto& c : {
             // A reader that judged repeats by whether the field holds a value would take the null
             // for absent and accept "d". The expected error shows that the key itself is
             // remembered.
             PathRow{R"({"op": "amend_task", "task_id": 1, "expected_task_revision": 2, "description": null,)"
                     R"( "description": "d", "reason": "r", "recorded_at": 3})",
                     "duplicate field `description`", kNotRead, kNotRead},
             PathRow{"{" + kSend + R"(, "related_task_id": null, "related_task_id": 2, "hop_count": 0})",
                     "duplicate field `related_task_id`", kNotRead, kNotRead},
         }) {
        EXPECT_EQ(text_outcome(c.input), c.text) << c.input;
    }
}

// Lengths in the messages leave out the tag: ["request_help", 7] has length 1 where 2 are needed.
// Too few elements name the struct variant, too many say "elements in sequence". Decision text is
// not read here, because a decision needs an object with an id.
TEST(ManagerCommandForms, ArrayFormsOfBufferedAndParsedCommands) {
    // Elements are read from left to right before the length is judged. In ["amend_task", 1, 2,
    // null, "r", 3] one optional is missing, so "r" is taken as the second optional and 3 arrives
    // where the reason is expected. The error is about the type of 3, not about the length.
    // Several variants are tried one element short, which fixes their exact count.
    check_rows({
        PathRow{R"(["request_help", 7, "stuck"])", kNotRead, "ok", "ok"},
        PathRow{R"(["request_help", 7])", kNotRead,
                "invalid length 1, expected struct variant ManagerCommand::RequestHelp with 2 elements",
                "invalid length 1, expected struct variant ManagerCommand::RequestHelp with 2 elements"},
        PathRow{R"(["request_help", 7, "stuck", 1])", kNotRead, "invalid length 3, expected 2 elements in sequence",
                "invalid length 3, expected 2 elements in sequence"},
        PathRow{R"(["assign_task", 12, 3])", kNotRead,
                "invalid length 2, expected struct variant ManagerCommand::AssignTask with 3 elements",
                "invalid length 2, expected struct variant ManagerCommand::AssignTask with 3 elements"},
        PathRow{R"(["assign_task", 12, 3, 5, 6])", kNotRead, "invalid length 4, expected 3 elements in sequence",
                "invalid length 4, expected 3 elements in sequence"},
        // Optional members need their element, null standing for none.
        PathRow{R"(["amend_task", 1, 2, null, null, "r", 3])", kNotRead, "ok", "ok"},
        PathRow{R"(["amend_task", 1, 2, null, "r", 3])", kNotRead, "invalid type: integer `3`, expected a string",
                "invalid type: integer `3`, expected a string"},
        PathRow{R"(["amend_task", 1, 2, "d"])", kNotRead,
                "invalid length 3, expected struct variant ManagerCommand::AmendTask with 6 elements",
                "invalid length 3, expected struct variant ManagerCommand::AmendTask with 6 elements"},
        PathRow{R"(["task_lifecycle", {"reopen": {}}, 1, 2, "r", 3])", kNotRead, "ok", "ok"},
        PathRow{R"(["cancel_task", 1, 2, "r"])", kNotRead,
                "invalid length 3, expected struct variant ManagerCommand::CancelTask with 4 elements",
                "invalid length 3, expected struct variant ManagerCommand::CancelTask with 4 elements"},
        PathRow{R"(["plan_status", "complete", 1, "p", "r", 1, "", "", [], null])", kNotRead,
                "invalid length 9, expected struct variant ManagerCommand::PlanStatus with 10 elements",
                "invalid length 9, expected struct variant ManagerCommand::PlanStatus with 10 elements"},
        PathRow{R"(["plan_link", "add", 1, 1, "p", "evidence", null, "r", 1, 1, 0])", kNotRead,
                "invalid length 10, expected 9 elements in sequence",
                "invalid length 10, expected 9 elements in sequence"},
        PathRow{R"(["review_result", 1, 1, true, "r"])", kNotRead, "ok", "ok"},
        PathRow{R"(["review_result", 1, 1, true])", kNotRead,
                "invalid length 3, expected struct variant ManagerCommand::ReviewResult with 4 elements",
                "invalid length 3, expected struct variant ManagerCommand::ReviewResult with 4 elements"},
        PathRow{R"(["create_task", "t", "d", "a", 2, null, null, null])", kNotRead,
                "invalid length 7, expected struct variant ManagerCommand::CreateTask with 8 elements",
                "invalid length 7, expected struct variant ManagerCommand::CreateTask with 8 elements"},
        PathRow{R"(["task_lifecycle", {"reopen": {}}, 1, 2, "r"])", kNotRead,
                "invalid length 4, expected struct variant ManagerCommand::TaskLifecycle with 5 elements",
                "invalid length 4, expected struct variant ManagerCommand::TaskLifecycle with 5 elements"},
        PathRow{R"(["plan_link", "add", 1, 1, "p", "evidence", null, "r", 1])", kNotRead,
                "invalid length 8, expected struct variant ManagerCommand::PlanLink with 9 elements",
                "invalid length 8, expected struct variant ManagerCommand::PlanLink with 9 elements"},
        PathRow{R"(["submit_result", 1, 1, 1, "s"])", kNotRead,
                "invalid length 4, expected struct variant ManagerCommand::SubmitResult with 5 elements",
                "invalid length 4, expected struct variant ManagerCommand::SubmitResult with 5 elements"},
    });
    // The two optionals have the same type, so this fixes their places: null goes to the first and
    // "c" to the second.
    EXPECT_EQ(read_everywhere(R"(["amend_task", 1, 2, null, "c", "r", 3])"),
              (ManagerCommand{AmendTaskCommand{1, 2, std::nullopt, "c", "r", 3}}));
}

// These commands follow the number rules of the task commands but bring in a u8. hop_count takes 0
// to 255; 256 and -1 are integers out of range, while 2.0 and "2" are the wrong type. Reading sets
// no tighter limit than the type does.
TEST(ManagerCommandForms, LaunchAndMessageCommands) {
    // Complete without task_id, its one optional member, so this fragment is accepted as it
    // stands.
    const std::string launch = R"("op": "launch_worker", "template_id": 3, "group_id": 2, "display_name": "Builder")";
    // null depends on the member: task_id is optional and takes it as none, while group_id is
    // required and refuses it. When text and causal_chain_id are both absent, text is named,
    // because it is declared first.
    check_rows({
        all("{" + launch + "}", "ok"),
        all("{" + launch + R"(, "task_id": null})", "ok"),
        all("{" + launch + R"(, "room": 1})",
            "unknown field `room`, expected one of `template_id`, `group_id`, `display_name`, `task_id`"),
        buffered(R"({"op": "launch_worker", "template_id": 3, "group_id": null, "display_name": "Builder"})",
                 "invalid type: unit value, expected u64", "invalid type: null, expected u64"),
        all("{" + kSend + R"(, "hop_count": 255})", "ok"),
        all("{" + kSend + R"(, "hop_count": 9})", "ok"),
        all("{" + kSend + R"(, "hop_count": 256})", "invalid value: integer `256`, expected u8"),
        all("{" + kSend + R"(, "hop_count": -1})", "invalid value: integer `-1`, expected u8"),
        all("{" + kSend + R"(, "hop_count": 2.0})", "invalid type: floating point `2.0`, expected u8"),
        all("{" + kSend + R"(, "hop_count": "2"})", "invalid type: string \"2\", expected u8"),
        all(R"({"op": "send_message", "target_agent_id": 1, "text": "t", "hop_count": 0})",
            "missing field `causal_chain_id`"),
        all(R"({"op": "send_message", "target_agent_id": 1, "hop_count": 0})", "missing field `text`"),
        all("{" + kSend + R"(, "hop_count": 0, "reply_to_delivery_id": null})", "ok"),
        all("{" + kSend + R"(, "hop_count": 0, "reply_to_delivery_id": -4})", "invalid value: integer `-4`, expected u64"),
    });
    EXPECT_EQ(read_everywhere("{" + launch + "}"), read_everywhere("{" + launch + R"(, "task_id": null})"));
    // The template and the group have different ids, 3 and 2, so a swap of the two would show.
    EXPECT_EQ(read_everywhere("{" + launch + "}"), (ManagerCommand{LaunchWorkerCommand{3, 2, "Builder", std::nullopt}}));
    // The optional members, second and last in the struct, stay empty while 9 goes to hop_count.
    EXPECT_EQ(read_everywhere("{" + kSend + R"(, "hop_count": 9})"),
              (ManagerCommand{SendMessageCommand{1, std::nullopt, "t", "c", 9, std::nullopt}}));
    // Distinct numbers tie the keys to their fields: 5 goes to related_task_id ahead of the text
    // and 6 to reply_to_delivery_id at the end, although both come after hop_count in the JSON.
    EXPECT_EQ(read_everywhere("{" + kSend + R"(, "hop_count": 1, "related_task_id": 5, "reply_to_delivery_id": 6})"),
              (ManagerCommand{SendMessageCommand{1, 5, "t", "c", 1, 6}}));
}

TEST(ManagerCommandForms, PlanCommands) {
    // Rows that test role build on kPlanLink instead, because adding a second role here would be
    // refused as a duplicate.
    const std::string link_role = kPlanLink + R"(, "role": "deliverable")";
    // Lacks waivers, which has to be given even when there is nothing to waive: the rows below
    // refuse it absent or null and accept [].
    const std::string complete = kPlanStatus + R"(, "action": "complete", "note": "", "reason": "")";
    // Some rows hold little more than a tag and one bad member. Their error is about that member
    // and not about the absent ones, so presence is checked after the given members have been
    // read. Enumeration names are compared by case: "Required" and "Evidence" are unknown. In the
    // row with two waivers the array element is complete and the object after it lacks actor,
    // which is the message reported.
    check_rows({
        all("{" + link_role + "}", "ok"),
        all("{" + link_role + R"(, "requirement": null})", "ok"),
        all("{" + link_role + R"(, "requirement": {"supporting": null}})", "ok"),
        all("{" + link_role + R"(, "requirement": "Required"})",
            "unknown variant `Required`, expected `required` or `supporting`"),
        all("{" + link_role + R"(, "requirement": "optional"})",
            "unknown variant `optional`, expected `required` or `supporting`"),
        all("{" + kPlanLink + R"(, "role": "spec"})",
            "unknown variant `spec`, expected one of `implementation_spec`, `deliverable`, `evidence`"),
        all("{" + kPlanLink + R"(, "role": "Evidence"})",
            "unknown variant `Evidence`, expected one of `implementation_spec`, `deliverable`, `evidence`"),
        all("{" + kPlanLink + R"(, "role": {"evidence": {}}})", "ok"),
        all(R"({"op": "plan_link", "action": "delete"})",
            "unknown variant `delete`, expected one of `add`, `remove`, `set_requirement`"),
        all(R"({"op": "plan_link", "action": "set_requirement", "task_id": 1, "expected_task_revision": 1,)"
            R"( "name": "p", "role": "evidence", "expected_content_revision": "0123456789abcdef",)"
            R"( "expected_metadata_revision": 1, "recorded_at": 1})",
            "ok"),
        all(R"({"op": "plan_link", "expected_content_revision": 12})", "invalid type: integer `12`, expected a string"),
        all(R"({"op": "plan_status", "expected_content_revision": 5})", "invalid type: integer `5`, expected a string"),
        all(R"({"op": "plan_status", "expected_metadata_revision": "5"})", "invalid type: string \"5\", expected u64"),
        all("{" + complete + "}", "missing field `waivers`"),
        buffered("{" + complete + R"(, "waivers": null})", "invalid type: unit value, expected a sequence",
                 "invalid type: null, expected a sequence"),
        all("{" + complete + R"(, "waivers": []})", "ok"),
        all("{" + complete + R"(, "waivers": [], "owner_group_id": null})", "ok"),
        all("{" + complete + R"(, "waivers": [[1, "evidence", "r", "a", 2], {"task_id": 1, "role": "evidence",)"
                              R"( "reason": "r", "recorded_at": 2}]})",
            "missing field `actor`"),
        all(R"({"op": "plan_status", "action": "complete", "workspace_id": 1, "expected_content_revision": "r",)"
            R"( "expected_metadata_revision": 1, "reason": "", "waivers": [], "recorded_at": 1})",
            "missing field `name`"),
        all("{" + kPlanStatus + R"(, "action": "completed"})",
            "unknown variant `completed`, expected one of `complete`, `reopen`, `set_owner`"),
        all("{" + kPlanStatus + R"(, "action": {"reopen": {}}, "note": "", "reason": "", "waivers": []})", "ok"),
    });
    // std::get throws if the reader chose another command type, so the test also fails on a wrong
    // variant.
    auto link = std::get<PlanLinkCommand>(read_everywhere("{" + link_role + R"(, "requirement": {"supporting": null}})").value);
    EXPECT_EQ(link.requirement, PlanLinkRequirement::Supporting);
    EXPECT_EQ(link.role, PlanLinkRole::Deliverable);
    // An absent requirement stays empty; reading does not fill in required or supporting.
    EXPECT_EQ(std::get<PlanLinkCommand>(read_everywhere("{" + link_role + "}").value).requirement, std::nullopt);
    // Reading checks shape only: a short content revision is read.
    const std::string short_revision =
        R"({"op": "plan_link", "action": "add", "task_id": 1, "expected_task_revision": 1, "name": "p",)"
        R"( "role": "evidence", "expected_content_revision": "0123456789abcde", "expected_metadata_revision": 1,)"
        R"( "recorded_at": 1})";
    // 15 characters, one less than in kPlanLink. The size shows that the text is kept as given,
    // neither padded nor cut.
    EXPECT_EQ(std::get<PlanLinkCommand>(read_everywhere(short_revision).value).expected_content_revision.size(), 15u);
    // The action is given in its map form and owner_group_id is left out, so the result shows both
    // the longer spelling and the missing optional.
    auto status = std::get<PlanStatusCommand>(
        read_everywhere("{" + kPlanStatus + R"(, "action": {"reopen": {}}, "note": "", "reason": "", "waivers": []})")
            .value);
    EXPECT_EQ(status.action, PlanStatusAction::Reopen);
    EXPECT_EQ(status.owner_group_id, std::nullopt);
    // Empty strings count as given members and are kept as they are.
    EXPECT_TRUE(status.note.empty() && status.reason.empty());
}

// ---- task result provenance

std::string provenance_text(const std::string& text) {
    // The provenance is read straight from text, without a decision around it, so this path can
    // also take arrays and bare values.
    auto r = json::read_record_from_text<TaskResultProvenance>(text);
    return r ? std::string("ok") : strip_position(r.error());
}
std::string provenance_value(const std::string& text) {
    auto parsed = json::parse(text);
    if (!parsed) return "parse: " + parsed.error();
    // Called without options, this reader describes a found null as "null"; the element reader
    // further down asks for "unit value".
    auto r = json::read_from_value<TaskResultProvenance>(*parsed);
    return r ? std::string("ok") : r.error();
}

// The kinds differ in strictness. The two that name an agent refuse unknown members, while
// legacy_unknown skips them, even a key that comes twice. Arrays are held to their exact length
// for all three, so ["legacy_unknown", 1] fails. An integer tag is refused on both paths, unlike
// in a buffered command.
TEST(TaskResultProvenanceForm, TextAndParsedValue) {
    struct Row {
        std::string input;
        std::string text;   // the manager state's text
        std::string value;  // a parsed value (the window)
    };
    const std::string kinds = "expected one of `assignee_submitted`, `session_harvested`, `legacy_unknown`";
    // Rows state both outcomes in full because they part in two places: null is worded
    // differently, and a repeated kind exists in text alone, since a parsed object holds a key
    // once.
    for (const auto& c : {
             Row{R"({"kind": "assignee_submitted", "agent_id": 4, "attempt": 2})", "ok", "ok"},
             Row{R"({"attempt": 2, "kind": "assignee_submitted", "agent_id": 4})", "ok", "ok"},
             Row{R"({"kind": "assignee_submitted", "agent_id": 4, "attempt": 2, "delivery_id": 9})",
                 "unknown field `delivery_id`, expected `agent_id` or `attempt`",
                 "unknown field `delivery_id`, expected `agent_id` or `attempt`"},
             Row{R"({"kind": "session_harvested", "agent_id": 4, "attempt": 2, "note": 1})",
                 "unknown field `note`, expected one of `agent_id`, `attempt`, `delivery_id`",
                 "unknown field `note`, expected one of `agent_id`, `attempt`, `delivery_id`"},
             Row{R"({"kind": "session_harvested", "agent_id": 4, "attempt": 2})", "missing field `delivery_id`",
                 "missing field `delivery_id`"},
             Row{R"({"kind": "session_harvested"})", "missing field `agent_id`", "missing field `agent_id`"},
             Row{R"({"kind": "assignee_submitted", "agent_id": 4, "attempt": 4294967295})", "ok", "ok"},
             Row{R"({"kind": "assignee_submitted", "agent_id": 4, "attempt": 4294967296})",
                 "invalid value: integer `4294967296`, expected u32", "invalid value: integer `4294967296`, expected u32"},
             Row{R"({"kind": "assignee_submitted", "agent_id": -1, "attempt": 2})",
                 "invalid value: integer `-1`, expected u64", "invalid value: integer `-1`, expected u64"},
             Row{R"({"kind": "assignee_submitted", "agent_id": 1.5, "attempt": 2})",
                 "invalid type: floating point `1.5`, expected u64", "invalid type: floating point `1.5`, expected u64"},
             Row{R"({"kind": "assignee_submitted", "agent_id": 0, "attempt": 0})", "ok", "ok"},
             Row{R"({"kind": "legacy_unknown"})", "ok", "ok"},
             Row{R"({"kind": "legacy_unknown", "note": "x", "note": [1]})", "ok", "ok"},
             Row{R"(["legacy_unknown"])", "ok", "ok"},
             Row{R"(["legacy_unknown", 1])", "invalid length 1, expected 0 elements in sequence",
                 "invalid length 1, expected 0 elements in sequence"},
             Row{R"(["assignee_submitted", 4, 2])", "ok", "ok"},
             Row{R"(["session_harvested", 3, 1, 9])", "ok", "ok"},
             Row{R"(["session_harvested", 4, 2])",
                 "invalid length 2, expected struct variant TaskResultProvenance::SessionHarvested with 3 elements",
                 "invalid length 2, expected struct variant TaskResultProvenance::SessionHarvested with 3 elements"},
             Row{R"(["assignee_submitted", 4, 2, 9])", "invalid length 3, expected 2 elements in sequence",
                 "invalid length 3, expected 2 elements in sequence"},
             Row{R"({"kind": 0})", "invalid type: integer `0`, expected variant identifier",
                 "invalid type: integer `0`, expected variant identifier"},
             Row{R"([0, 4, 2])", "invalid type: integer `0`, expected variant identifier",
                 "invalid type: integer `0`, expected variant identifier"},
             Row{R"({"kind": "Legacy_Unknown"})", "unknown variant `Legacy_Unknown`, " + kinds,
                 "unknown variant `Legacy_Unknown`, " + kinds},
             Row{"{}", "missing field `kind`", "missing field `kind`"},
             Row{"[]", "missing field `kind`", "missing field `kind`"},
             Row{R"({"kind": "legacy_unknown", "kind": "legacy_unknown"})", "duplicate field `kind`", kNotRead},
             // The state's text describes a found null as "unit value"; a parsed value as "null".
             Row{"null", "invalid type: unit value, expected internally tagged enum TaskResultProvenance",
                 "invalid type: null, expected internally tagged enum TaskResultProvenance"},
             Row{R"({"kind": null})", "invalid type: unit value, expected variant identifier",
                 "invalid type: null, expected variant identifier"},
             Row{R"({"kind": "assignee_submitted", "agent_id": null, "attempt": 2})",
                 "invalid type: unit value, expected u64", "invalid type: null, expected u64"},
             Row{R"("legacy_unknown")",
                 "invalid type: string \"legacy_unknown\", expected internally tagged enum TaskResultProvenance",
                 "invalid type: string \"legacy_unknown\", expected internally tagged enum TaskResultProvenance"},
         }) {
        EXPECT_EQ(provenance_text(c.input), c.text) << "text: " << c.input;
        if (c.value != kNotRead) {
            EXPECT_EQ(provenance_value(c.input), c.value) << "value: " << c.input;
        }
    }
    // The two numbers differ, so a reader that mixed up agent_id and attempt would fail the
    // comparison.
    const TaskResultProvenance submitted{AssigneeSubmitted{4, 2}};
    for (const char* text : {R"({"kind": "assignee_submitted", "agent_id": 4, "attempt": 2})",
                             R"({"attempt": 2, "kind": "assignee_submitted", "agent_id": 4})",
                             R"(["assignee_submitted", 4, 2])"}) {
        auto r = json::read_record_from_text<TaskResultProvenance>(text);
        ASSERT_TRUE(r.ok()) << text;
        EXPECT_EQ(*r, submitted) << text;
    }
    // Read from an array but written as an object, with the tag first and then the members in
    // declared order. The input form is not remembered, so the text does not come back as it was
    // read.
    auto harvested = json::read_from_value<TaskResultProvenance>(*json::parse(R"(["session_harvested", 3, 1, 9])"));
    ASSERT_TRUE(harvested.ok()) << harvested.error();
    EXPECT_EQ(*harvested, (TaskResultProvenance{SessionHarvested{3, 1, 9}}));
    EXPECT_EQ(json::write_to_text(*harvested, json::TextForm::Compact),
              R"({"kind":"session_harvested","agent_id":3,"attempt":1,"delivery_id":9})");
    // The skipped members leave nothing behind: the value equals a default one and is written with
    // kind alone.
    auto legacy = json::read_record_from_text<TaskResultProvenance>(R"({"kind": "legacy_unknown", "note": "x", "note": [1]})");
    ASSERT_TRUE(legacy.ok());
    // A default-constructed provenance is the legacy kind, so a result that says nothing about its
    // origin is not taken for one that an assignee submitted.
    EXPECT_EQ(*legacy, TaskResultProvenance{});
    EXPECT_EQ(json::write_to_text(*legacy, json::TextForm::Compact), R"({"kind":"legacy_unknown"})");
    // A result without provenance, in the object form or as three elements, is legacy.
    for (const char* text : {R"({"summary": "s", "evidence": [], "claims_verified": false})", R"(["s", [], false])"}) {
        // The short array stops before provenance, which comes after the three given members and
        // has a default, so the array is complete without it.
        auto from_text = json::read_record_from_text<TaskResult>(text);
        ASSERT_TRUE(from_text.ok()) << text << ": " << from_text.error();
        EXPECT_EQ(from_text->provenance, TaskResultProvenance{});
        // The parsed path is checked as well, since the default has to be filled in by both
        // readers.
        auto from_value = json::read_from_value<TaskResult>(*json::parse(text));
        ASSERT_TRUE(from_value.ok()) << text << ": " << from_value.error();
        EXPECT_EQ(from_value->provenance, TaskResultProvenance{});
    }
}

// ---- manager scope (a parsed value)

TEST(ManagerScopeForm, ParsedValue) {
    struct Row {
        std::string input;
        std::string error;
    };
    // Objects are lenient and arrays strict. A workspace scope ignores a group_id and a group
    // scope ignores note, but ["workspace", 7, 3] is refused for its extra element. An integer tag
    // is refused. With both ids absent, workspace_id is named, being declared first. The ids may
    // use the full u64 range.
    for (const auto& c : {
             Row{R"({"scope": "workspace", "workspace_id": 7, "group_id": 3})", "ok"},
             Row{R"({"scope": "group", "workspace_id": 7})", "missing field `group_id`"},
             Row{R"({"scope": "group"})", "missing field `workspace_id`"},
             Row{R"({"scope": "group", "workspace_id": 7, "group_id": 3, "note": "x"})", "ok"},
             Row{R"(["group", 7, 3])", "ok"},
             Row{R"(["group", 7])", "invalid length 1, expected struct variant ManagerScope::Group with 2 elements"},
             Row{R"(["workspace"])",
                 "invalid length 0, expected struct variant ManagerScope::Workspace with 1 element"},
             Row{R"(["workspace", 7, 3])", "invalid length 2, expected 1 element in sequence"},
             Row{R"(["group", 7, 3, 1])", "invalid length 3, expected 2 elements in sequence"},
             Row{R"({"scope": "Group", "workspace_id": 7, "group_id": 3})",
                 "unknown variant `Group`, expected `workspace` or `group`"},
             Row{R"({"workspace_id": 7})", "missing field `scope`"},
             Row{"[]", "missing field `scope`"},
             Row{R"({"scope": 1, "workspace_id": 7})", "invalid type: integer `1`, expected variant identifier"},
             Row{R"([0, 7])", "invalid type: integer `0`, expected variant identifier"},
             Row{"5", "invalid type: integer `5`, expected internally tagged enum ManagerScope"},
             Row{"null", "invalid type: null, expected internally tagged enum ManagerScope"},
             Row{R"({"scope": "workspace", "workspace_id": -1})", "invalid value: integer `-1`, expected u64"},
             Row{R"({"scope": "workspace", "workspace_id": 7.5})", "invalid type: floating point `7.5`, expected u64"},
             Row{R"({"scope": "workspace", "workspace_id": true})", "invalid type: boolean `true`, expected u64"},
             Row{R"({"scope": "workspace", "workspace_id": 18446744073709551615})", "ok"},
             // Members in key order: a bad group_id before a missing workspace_id.
             Row{R"({"scope": "group", "group_id": "x"})", "invalid type: string \"x\", expected u64"},
         }) {
        // The parse result is used without a check, so the input of a row has to be valid JSON.
        auto r = json::read_from_value<ManagerScope>(*json::parse(c.input));
        EXPECT_EQ(r ? std::string("ok") : r.error(), c.error) << c.input;
    }
    // Shows what lenient means for the value: the extra group_id 3 is dropped and the scope is
    // workspace 7, not group 3.
    auto workspace = json::read_from_value<ManagerScope>(*json::parse(R"({"scope": "workspace", "workspace_id": 7,)"
                                                                      R"( "group_id": 3})"));
    ASSERT_TRUE(workspace.ok());
    EXPECT_EQ(*workspace, ManagerScope{WorkspaceScope{7}});
    // Different ids make the order visible: workspace first, then group.
    auto group = json::read_from_value<ManagerScope>(*json::parse(R"(["group", 7, 3])"));
    ASSERT_TRUE(group.ok());
    EXPECT_EQ(*group, (ManagerScope{GroupScope{7, 3}}));
}

// ---- element records read as buffered content

template <class T> std::string element_outcome(const std::string& text) {
    // T is named by the caller, since it appears in no argument. A parse failure gets its own
    // prefix here too, so that it is not mistaken for an error from the element reader.
    auto parsed = json::parse(text);
    if (!parsed) return "parse: " + parsed.error();
    // The option makes messages describe a found null as "unit value", the wording that the
    // expected errors below use for buffered content.
    auto r = json::read_from_buffered<T>(*parsed, json::ReadOptions{.null_as_unit_value = true});
    return r ? std::string("ok") : r.error();
}

// One outcome is enough here, because the element tables are checked on the buffered path alone.
struct ElementRow {
    std::string input;
    std::string error;
};

TEST(ElementRecordForms, EvidenceAndWaivers) {
    // Missing members are named in declared order: with label alone, reference is reported and not
    // verified. verified must be a real boolean, so absent, null and "false" give three different
    // refusals.
    for (const auto& c : {
             ElementRow{R"({"label": "test or artifact", "reference": "path or command", "verified": false})", "ok"},
             ElementRow{R"({"label": "l", "reference": "r", "verified": true})", "ok"},
             ElementRow{R"({"label": "l", "reference": "r"})", "missing field `verified`"},
             ElementRow{R"({"label": "l"})", "missing field `reference`"},
             ElementRow{R"({"reference": "r", "verified": true})", "missing field `label`"},
             ElementRow{R"({"label": "l", "reference": "r", "verified": "false"})",
                        "invalid type: string \"false\", expected a boolean"},
             ElementRow{R"({"label": "l", "reference": "r", "verified": null})",
                        "invalid type: unit value, expected a boolean"},
             ElementRow{R"({"label": "l", "reference": "r", "verified": false, "note": "n"})",
                        "unknown field `note`, expected one of `label`, `reference`, `verified`"},
             ElementRow{R"(["l", "r", false])", "ok"},
             ElementRow{R"(["l", "r"])", "invalid length 2, expected struct EvidenceReference with 3 elements"},
             ElementRow{R"(["l", "r", false, 1])", "invalid length 4, expected 3 elements in sequence"},
             ElementRow{"7", "invalid type: integer `7`, expected struct EvidenceReference"},
             ElementRow{"null", "invalid type: unit value, expected struct EvidenceReference"},
         }) {
        EXPECT_EQ(element_outcome<EvidenceReference>(c.input), c.error) << c.input;
    }
    // A label given twice fails before the value after it is read (text order).
    auto twice = json::read_record_from_text<EvidenceReference>(R"({"label": "a", "label": 1, "reference": "r"})");
    // The second label is the number 1. A reader that took the value before checking the key would
    // complain about its type, so the message proves the order of the two steps.
    ASSERT_FALSE(twice.ok());
    EXPECT_EQ(strip_position(twice.error()), "duplicate field `label`");
    auto same = json::read_from_buffered<EvidenceReference>(*json::parse(R"(["l", "r", true])"));
    ASSERT_TRUE(same.ok());
    EXPECT_EQ(*same, (EvidenceReference{"l", "r", true}));
    // The object lists its members in reverse, yet equals the array form, so names and positions
    // lead to the same fields.
    EXPECT_EQ(*same, *json::read_from_buffered<EvidenceReference>(
                         *json::parse(R"({"verified": true, "reference": "r", "label": "l"})")));

    const std::string roles = "expected one of `implementation_spec`, `deliverable`, `evidence`";
    // The role follows the enumeration rules seen for actions: a name or a map with one key is
    // read, while an integer is refused. The remaining members are checked by type, which is why a
    // blank actor and a reason of 3000 letters pass.
    for (const auto& c : {
             ElementRow{R"({"task_id": 1, "role": "evidence", "reason": "r", "actor": "a", "recorded_at": 2})", "ok"},
             ElementRow{R"({"task_id": 1, "role": {"evidence": null}, "reason": "r", "actor": "a", "recorded_at": 2})",
                        "ok"},
             ElementRow{R"({"task_id": 1, "role": "spec", "reason": "r", "actor": "a", "recorded_at": 2})",
                        "unknown variant `spec`, " + roles},
             ElementRow{R"({"task_id": 1, "role": 2, "reason": "r", "actor": "a", "recorded_at": 2})",
                        "invalid type: integer `2`, expected string or map"},
             ElementRow{R"({"task_id": 1, "role": "evidence", "reason": "r", "recorded_at": 2})", "missing field `actor`"},
             ElementRow{R"({"task_id": 1, "role": "evidence", "recorded_at": 2})", "missing field `reason`"},
             ElementRow{R"({"task_id": 1, "role": "evidence", "reason": "r", "actor": "a", "recorded_at": -1})",
                        "invalid value: integer `-1`, expected u64"},
             ElementRow{R"({"task_id": 1, "role": "evidence", "reason": "r", "actor": "a", "recorded_at": 2, "x": 0})",
                        "unknown field `x`, expected one of `task_id`, `role`, `reason`, `actor`, `recorded_at`"},
             ElementRow{R"([1, "deliverable", "r", "a", 2])", "ok"},
             ElementRow{R"([1, "deliverable", "r", "a"])", "invalid length 4, expected struct PlanWaiver with 5 elements"},
             ElementRow{R"([1, "deliverable", "r", "a", 2, 3])", "invalid length 6, expected 5 elements in sequence"},
             // Bounds belong to plan completion, not to reading.
             ElementRow{R"({"task_id": 1, "role": "evidence", "reason": ")" + std::string(3000, 'r') +
                            R"(", "actor": " ", "recorded_at": 2})",
                        "ok"},
         }) {
        EXPECT_EQ(element_outcome<PlanWaiver>(c.input), c.error) << c.input;
    }
    // a uses the array form with the role as a map, b the object form with the role as a name;
    // comparing them covers both choices at once.
    auto a = json::read_from_buffered<PlanWaiver>(*json::parse(R"([1, {"evidence": {}}, "r", "a", 2])"));
    auto b = json::read_from_buffered<PlanWaiver>(
        *json::parse(R"({"task_id": 1, "role": "evidence", "reason": "r", "actor": "a", "recorded_at": 2})"));
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_EQ(*a, *b);
    EXPECT_EQ(a->role, PlanLinkRole::Evidence);
}

TEST(ElementRecordForms, LinksAndRules) {
    // The message lists the accepted names in order, so adding or moving a specialty changes this
    // text.
    const std::string specialties =
        "expected one of `orchestrator`, `planner`, `builder`, `writer`, `reviewer`, `explorer`, `watcher`, `advisor`";
    // kind and from_role may both be left out, but they treat null differently: from_role takes it
    // as none, while kind has a default and refuses it. In an array the last three elements may be
    // left off one by one, so lengths 3 to 6 are accepted. Length 2 is too short, and the message
    // names the full count of 6.
    for (const auto& c : {
             ElementRow{R"({"from": 3, "to": 4, "label": ""})", "ok"},
             ElementRow{R"({"from": 3, "to": 4, "label": "", "kind": "handoff"})", "ok"},
             ElementRow{R"({"from": 3, "to": 4, "label": "", "kind": {"handoff": null}})", "ok"},
             ElementRow{R"({"from": 3, "to": 4, "label": "", "kind": {"handoff": {}}})", "ok"},
             ElementRow{R"({"from": 3, "to": 4, "label": "", "kind": "Handoff"})",
                        "unknown variant `Handoff`, expected `collaborate` or `handoff`"},
             ElementRow{R"({"from": 3, "to": 4, "label": "", "kind": null})",
                        "invalid type: unit value, expected string or map"},
             ElementRow{R"({"from": 3, "to": 4, "label": "", "from_role": null})", "ok"},
             ElementRow{R"({"from": 3, "to": 4, "label": "", "from_role": "Builder"})",
                        "unknown variant `Builder`, " + specialties},
             ElementRow{R"({"from": 3, "label": ""})", "missing field `to`"},
             ElementRow{R"({"label": ""})", "missing field `from`"},
             ElementRow{R"({"from": -1, "to": 4, "label": ""})", "invalid value: integer `-1`, expected u64"},
             ElementRow{R"({"from": 3.0, "to": 4, "label": ""})", "invalid type: floating point `3.0`, expected u64"},
             ElementRow{R"({"from": 3, "to": 4, "label": ")" + std::string(200, 'x') + R"("})", "ok"},
             ElementRow{R"([3, 4, ""])", "ok"},
             ElementRow{R"([3, 4, "", "handoff"])", "ok"},
             ElementRow{R"([3, 4, "", "handoff", "builder"])", "ok"},
             ElementRow{R"([3, 4, "", "handoff", "builder", "reviewer"])", "ok"},
             ElementRow{R"([3, 4, "", null])", "invalid type: unit value, expected string or map"},
             ElementRow{R"([3, 4])", "invalid length 2, expected struct Link with 6 elements"},
             ElementRow{R"([3, 4, "", "handoff", null, null, 1])", "invalid length 7, expected 6 elements in sequence"},
             ElementRow{R"("3-4")", "invalid type: string \"3-4\", expected struct Link"},
         }) {
        EXPECT_EQ(element_outcome<Link>(c.input), c.error) << c.input;
    }
    // An absent kind becomes Collaborate, whereas the absent roles stay empty.
    auto plain = json::read_from_buffered<Link>(*json::parse(R"({"from": 3, "to": 4, "label": ""})"));
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(plain->kind, LinkKind::Collaborate);
    EXPECT_EQ(plain->from_role, std::nullopt);
    EXPECT_EQ(plain->to_role, std::nullopt);
    // The full array fixes which role comes first; with builder and reviewer swapped, the two role
    // checks below would fail.
    auto full = json::read_from_buffered<Link>(*json::parse(R"([3, 4, "", "handoff", "builder", "reviewer"])"));
    ASSERT_TRUE(full.ok());
    EXPECT_EQ(full->kind, LinkKind::Handoff);
    EXPECT_EQ(full->from_role, Specialty::Builder);
    EXPECT_EQ(full->to_role, Specialty::Reviewer);

    const std::string rule_text = "Pass the reviewed result to the destination only after an accepted review.";
    // A rule contains a link, and the link keeps its own rules inside: [3, 4, ""] is a complete
    // link, while an object without label fails with the link's message.
    for (const auto& c : {
             // max_attempts may be absent in an object, but the array form needs its fourth
             // element, with null for none. A Link array, by contrast, may stop early. The range
             // is that of u16, so 65535 passes and 65536 does not.
             ElementRow{R"({"link": [3, 4, ""], "text": "t", "trigger": "approved"})", "ok"},
             ElementRow{R"({"link": [3, 4, ""], "text": "t", "trigger": "approved", "max_attempts": null})", "ok"},
             ElementRow{R"({"link": [3, 4, ""], "text": "t", "trigger": "approved", "max_attempts": 0})", "ok"},
             ElementRow{R"({"link": [3, 4, ""], "text": "t", "trigger": "approved", "max_attempts": 65535})", "ok"},
             ElementRow{R"({"link": [3, 4, ""], "text": "t", "trigger": "approved", "max_attempts": 65536})",
                        "invalid value: integer `65536`, expected u16"},
             ElementRow{R"([[3, 4, ""], ")" + rule_text + R"(", "approved", null])", "ok"},
             ElementRow{R"([[3, 4, ""], ")" + rule_text + R"(", "approved"])",
                        "invalid length 3, expected struct LinkRule with 4 elements"},
             ElementRow{R"({"link": {"from": 3, "to": 4}, "text": "t", "trigger": "approved"})",
                        "missing field `label`"},
             ElementRow{R"({"link": "3-4", "text": "t", "trigger": "approved"})",
                        "invalid type: string \"3-4\", expected struct Link"},
             ElementRow{R"({"link": [3, 4, ""], "text": "t", "trigger": "done"})",
                        "unknown variant `done`, expected one of `custom`, `work_ready`, `approved`, "
                        "`changes_requested`, `blocked`"},
             ElementRow{R"({"link": [3, 4, ""], "text": "t"})", "missing field `trigger`"},
             ElementRow{R"({"text": "t"})", "missing field `link`"},
         }) {
        EXPECT_EQ(element_outcome<LinkRule>(c.input), c.error) << c.input;
    }
    auto rule = json::read_from_buffered<LinkRule>(
        *json::parse(R"({"link": [3, 4, ""], "text": "t", "trigger": "approved", "max_attempts": 0})"));
    ASSERT_TRUE(rule.ok());
    // 0 is kept as a value of its own and does not turn into none; the rule read next has no
    // max_attempts and gives the empty case.
    EXPECT_EQ(rule->max_attempts, std::uint16_t{0});
    auto bare = json::read_from_buffered<LinkRule>(*json::parse(R"({"link": [3, 4, ""], "text": "t", "trigger": "blocked"})"));
    ASSERT_TRUE(bare.ok());
    EXPECT_EQ(bare->max_attempts, std::nullopt);
}

TEST(ElementRecordForms, WorkerReportElements) {
    // A step has the single member label, but a bare string is not taken as a shorthand for it:
    // "a" fails, while ["a"] and {"label": "a"} pass.
    for (const auto& c : {
             ElementRow{R"({"label": "a"})", "ok"},
             ElementRow{R"(["a"])", "ok"},
             ElementRow{R"({})", "missing field `label`"},
             ElementRow{R"({"label": "a", "done": true})", "unknown field `done`, expected `label`"},
             ElementRow{R"({"label": 1})", "invalid type: integer `1`, expected a string"},
             ElementRow{R"([])", "invalid length 0, expected struct WorkerReportStep with 1 element"},
             ElementRow{R"(["a", "b"])", "invalid length 2, expected 1 element in sequence"},
             ElementRow{R"("a")", "invalid type: string \"a\", expected struct WorkerReportStep"},
         }) {
        EXPECT_EQ(element_outcome<WorkerReportStep>(c.input), c.error) << c.input;
    }
    // This evidence has no verified member, so an element that includes one is refused as holding
    // an unknown field. The first row gives the keys in reverse order, which an object allows.
    for (const auto& c : {
             ElementRow{R"({"reference": "r", "label": "l"})", "ok"},
             ElementRow{R"(["l", "r"])", "ok"},
             ElementRow{R"({"label": "l"})", "missing field `reference`"},
             ElementRow{R"({"label": "l", "reference": "r", "verified": true})",
                        "unknown field `verified`, expected `label` or `reference`"},
             ElementRow{R"(["l"])", "invalid length 1, expected struct WorkerReportEvidence with 2 elements"},
             ElementRow{R"(["l", "r", true])", "invalid length 3, expected 2 elements in sequence"},
             ElementRow{"null", "invalid type: unit value, expected struct WorkerReportEvidence"},
         }) {
        EXPECT_EQ(element_outcome<WorkerReportEvidence>(c.input), c.error) << c.input;
    }
    // The array may stop after name, since expected_revision is optional and comes last. An empty
    // array is still told that 2 elements are expected, the full count, although 1 would do.
    for (const auto& c : {
             ElementRow{R"({"name": "p"})", "ok"},
             ElementRow{R"({"name": "p", "expected_revision": null})", "ok"},
             ElementRow{R"({"name": "p", "expected_revision": "0123456789abcdef"})", "ok"},
             ElementRow{R"(["p"])", "ok"},
             ElementRow{R"(["p", null])", "ok"},
             ElementRow{R"({"expected_revision": "r"})", "missing field `name`"},
             ElementRow{R"({"name": "p", "revision": "r"})",
                        "unknown field `revision`, expected `name` or `expected_revision`"},
             ElementRow{R"({"name": "p", "expected_revision": 3})", "invalid type: integer `3`, expected a string"},
             ElementRow{R"([])", "invalid length 0, expected struct WorkerImplementationPlan with 2 elements"},
             ElementRow{R"(["p", "r", 1])", "invalid length 3, expected 2 elements in sequence"},
             ElementRow{"1", "invalid type: integer `1`, expected struct WorkerImplementationPlan"},
         }) {
        EXPECT_EQ(element_outcome<WorkerImplementationPlan>(c.input), c.error) << c.input;
    }
    // Absent, null and cut off at the end are three ways to say that no revision is expected, and
    // they must give the same value.
    const WorkerImplementationPlan bare{"p", std::nullopt};
    for (const char* text : {R"({"name": "p"})", R"({"name": "p", "expected_revision": null})", R"(["p"])"}) {
        auto plan = json::read_from_buffered<WorkerImplementationPlan>(*json::parse(text));
        ASSERT_TRUE(plan.ok()) << text;
        EXPECT_EQ(*plan, bare) << text;
    }
    auto revised = json::read_from_buffered<WorkerImplementationPlan>(*json::parse(R"(["p", "r"])"));
    ASSERT_TRUE(revised.ok());
    // Comparing an optional with "r" is false when it is empty, so this checks presence and
    // content together.
    EXPECT_EQ(revised->expected_revision, "r");
    // Evidence with label and reference only is worker evidence, not a reference.
    EXPECT_EQ(element_outcome<WorkerReportEvidence>(R"({"label": "l", "reference": "r"})"), "ok");
    // The same text passes as one record and fails as the other, so the two readers cannot be
    // exchanged.
    EXPECT_EQ(element_outcome<EvidenceReference>(R"({"label": "l", "reference": "r"})"), "missing field `verified`");
}

// A key repeated inside an element of a decision's command fails the command
// with the element's message, before the value after it is read.
TEST(ElementRecordForms, RepeatedKeysInsideElementsOfDecisionText) {
    // The element's error becomes the command's error as it stands, without a prefix that says
    // which element or member it came from.
    EXPECT_EQ(text_outcome("{" + kSubmit + R"(, "summary": "s", "evidence": [{"label": "a", "label": 1,)"
                                           R"( "reference": "r", "verified": true}]})"),
              "duplicate field `label`");
    // Here both values are valid strings, so nothing but the repeat can be the reason for the
    // refusal.
    EXPECT_EQ(text_outcome("{" + kSubmit + R"(, "summary": "s", "evidence": [{"label": "a", "label": "b",)"
                                           R"( "reference": "r", "verified": true}]})"),
              "duplicate field `label`");
    // The same rule inside a waiver, which is another record type in another command. Both task
    // ids are valid numbers, so the repeat alone is at fault.
    EXPECT_EQ(text_outcome("{" + kPlanStatus + R"(, "action": "complete", "note": "", "reason": "", "waivers": [{"task_id": 1, "task_id": 2,)"
                                               R"( "role": "evidence", "reason": "r", "actor": "a", "recorded_at": 1}]})"),
              "duplicate field `task_id`");
}

}  // namespace
}  // namespace vantoril::manager
