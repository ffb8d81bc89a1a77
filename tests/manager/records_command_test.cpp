// Manager commands (tag "op") in their written form, and the decision document.
#include <gtest/gtest.h>

#include <string>

#include "json/record.h"
#include "json/text_reader.h"
#include "json/writer.h"
#include "manager/command_records.h"
#include "record_test_support.h"

namespace vantoril::manager {
namespace {

using testing::Row;

// A decision command read from text: `id` plus the command's keys.
std::string command_error(const std::string& keys) {
    // The keys are spliced in after the id, so the argument must be a non-empty run of keys
    // without the outer braces or a trailing comma. The id comes first in each text built this
    // way; other places for it are tested with whole texts further down.
    auto r = json::read_record_from_text<DecisionCommand>(R"({"id": "c1", )" + keys + "}");
    if (r) return "ok";
    // The position is cut off so that the rows need not give line and column. If the error has
    // none, rfind gives npos and substr keeps the whole text.
    return r.error().substr(0, r.error().rfind(" at line "));
}
// For keys that are expected to read. A refusal is recorded as a failure with the keys and the
// reason, and the caller gets a default command to go on with.
DecisionCommand read_command(const std::string& keys) {
    auto r = json::read_record_from_text<DecisionCommand>(R"({"id": "c1", )" + keys + "}");
    // This is EXPECT and not ASSERT because a fatal assertion returns without a value and so
    // cannot stand in a function that returns one.
    EXPECT_TRUE(r.ok()) << keys << ": " << (r ? "" : r.error());
    return r ? *r : DecisionCommand{};
}

using testing::kOps;

TEST(ManagerCommandRecord, TagAndKeyTables) {
    // A plan_status command without `note`, `waivers` and `recorded_at`, so that a row can leave
    // out one of them and show which refusal follows.
    const std::string plan_status = R"("op": "plan_status", "action": "complete", "workspace_id": 1, "name": "p",)"
                                    R"( "expected_content_revision": "r", "expected_metadata_revision": 1, "reason": "")";
    // The tag may stand anywhere among the keys, or be given as the command's position counted
    // from 0: request_help is number 6, and 12 is refused because the last of the twelve commands
    // is 11. A name must match in case. A repeated key is refused, whether it is the tag or a
    // field of the command.
    for (const auto& c : {
             // create_task needs `dependencies` even when the list is empty, but does without a
             // reviewer; plan_status needs both `note` and `waivers`. Numbers keep their width: a
             // hop count of 255 fits and 256 does not, and an attempt of 4294967296 is one more
             // than 32 bits can hold. The object form of `reopen` may hold null or {}, but not 1.
             // A waiver may be an array, and then needs its five elements.
             Row{R"("op": "request_help", "task_id": 1, "reason": "r")", "ok"},
             Row{R"("task_id": 1, "reason": "r", "op": "request_help")", "ok"},
             Row{R"("op": "request_help", "task_id": 1, "reason": "r", "note": "n")",
                 "unknown field `note`, expected `task_id` or `reason`"},
             Row{R"("op": "assign_task", "task_id": 1, "expected_task_revision": 2, "agent_id": 3, "reason": "r")",
                 "unknown field `reason`, expected one of `task_id`, `expected_task_revision`, `agent_id`"},
             Row{R"("op": "CreateTask")", "unknown variant `CreateTask`, " + std::string(kOps)},
             Row{R"("op": "Request_help", "task_id": 1, "reason": "r")",
                 "unknown variant `Request_help`, " + std::string(kOps)},
             Row{R"("op": 6, "task_id": 1, "reason": "r")", "ok"},
             Row{R"("op": 12, "task_id": 1)", "invalid value: integer `12`, expected variant index 0 <= i < 12"},
             Row{R"("op": null, "task_id": 1)", "invalid type: unit value, expected variant identifier"},
             Row{R"("task_id": 1, "reason": "r")", "missing field `op`"},
             Row{R"("op": "request_help", "op": "request_help", "task_id": 1, "reason": "r")", "duplicate field `op`"},
             Row{R"("op": "request_help", "task_id": 1, "task_id": 1, "reason": "r")", "duplicate field `task_id`"},
             Row{R"("op": "create_task", "title": "t", "description": "d", "acceptance_criteria": "a", "group_id": 1)",
                 "missing field `dependencies`"},
             Row{R"("op": "create_task", "title": "t", "description": "d", "acceptance_criteria": "a", "group_id": 1,)"
                 R"( "dependencies": [])",
                 "ok"},
             Row{plan_status + R"(, "note": "", "recorded_at": 1)", "missing field `waivers`"},
             Row{plan_status + R"(, "waivers": [], "recorded_at": 1)", "missing field `note`"},
             Row{plan_status + R"(, "note": "", "waivers": [[1, "evidence", "r", "a", 2]], "recorded_at": 1)", "ok"},
             Row{plan_status + R"(, "note": "", "waivers": [[1, "evidence", "r", "a"]], "recorded_at": 1)",
                 "invalid length 4, expected struct PlanWaiver with 5 elements"},
             Row{R"("op": "task_lifecycle", "action": "close", "task_id": 1, "expected_task_revision": 1, "reason": "",)"
                 R"( "recorded_at": 1)",
                 "unknown variant `close`, expected `reopen`"},
             Row{R"("op": "task_lifecycle", "action": {"reopen": {}}, "task_id": 1, "expected_task_revision": 1,)"
                 R"( "reason": "", "recorded_at": 1)",
                 "ok"},
             Row{R"("op": "task_lifecycle", "action": {"reopen": null}, "task_id": 1, "expected_task_revision": 1,)"
                 R"( "reason": "", "recorded_at": 1)",
                 "ok"},
             Row{R"("op": "task_lifecycle", "action": {"reopen": 1}, "task_id": 1, "expected_task_revision": 1,)"
                 R"( "reason": "", "recorded_at": 1)",
                 "invalid type: integer `1`, expected unit"},
             Row{R"("op": "send_message", "target_agent_id": 1, "text": "t", "causal_chain_id": "c", "hop_count": 255)",
                 "ok"},
             Row{R"("op": "send_message", "target_agent_id": 1, "text": "t", "causal_chain_id": "c", "hop_count": 256)",
                 "invalid value: integer `256`, expected u8"},
             Row{R"("op": "submit_result", "task_id": 1, "attempt": 4294967296, "expected_task_revision": 1,)"
                 R"( "summary": "s", "evidence": [])",
                 "invalid value: integer `4294967296`, expected u32"},
             Row{R"("op": "submit_result", "task_id": 1, "attempt": 1, "expected_task_revision": 1, "summary": "s",)"
                 R"( "evidence": [{"label": "l", "reference": "r", "verified": false, "x": 1}])",
                 "unknown field `x`, expected one of `label`, `reference`, `verified`"},
             Row{R"("op": "plan_link", "action": "add", "task_id": 1, "expected_task_revision": 1, "name": "p",)"
                 R"( "role": "evidence", "requirement": null, "expected_content_revision": "r",)"
                 R"( "expected_metadata_revision": 1, "recorded_at": 1)",
                 "ok"},
             Row{R"("op": "plan_link", "action": "link")",
                 "unknown variant `link`, expected one of `add`, `remove`, `set_requirement`"},
         }) {
        // The input is added to the message, since a failed row would otherwise show only the two
        // results.
        EXPECT_EQ(command_error(c.input), c.result) << c.input;
    }
    // The command's keys are buffered content on the parsed-value path too.
    auto from_value = json::read_from_value<DecisionCommand>(*json::parse(
        R"({"id": "c1", "op": "task_lifecycle", "action": {"reopen": {}}, "task_id": 1, "expected_task_revision": 1,)"
        R"( "reason": "", "recorded_at": 1})"));
    // The telling part is `reopen` with {} inside, which must be accepted here just as it is from
    // text.
    EXPECT_TRUE(from_value.ok()) << from_value.error();
    // Tag number 3 selects send_message, and 3 is also the index of the alternative held in the
    // variant. The order of the names and the order of the alternatives have to be changed
    // together.
    EXPECT_EQ(read_command(R"("op": 3, "target_agent_id": 1, "text": "t", "causal_chain_id": "c", "hop_count": 0)")
                  .command.value.index(),
              3u);
}

// Checks that the payload does not depend on how the input was arranged, and that it can be read
// back. The exact bytes are compared, so a changed field order fails here even if the command
// still reads correctly.
TEST(ManagerCommandRecord, WrittenFormPutsOpFirst) {
    // The same command is read twice, once with the tag at the end and once at the start. Both
    // leave out `task_id`.
    DecisionCommand a = read_command(R"("template_id": 1, "group_id": 2, "display_name": "w", "op": "launch_worker")");
    DecisionCommand b = read_command(R"("op": "launch_worker", "template_id": 1, "group_id": 2, "display_name": "w")");
    EXPECT_EQ(a, b);
    // The fields after the tag have a fixed order and are not sorted as in a JSON value:
    // `template_id` stands before `group_id`. The `task_id` that the input left out is written as
    // null.
    const std::string payload = canonical_payload(a.command);
    EXPECT_EQ(payload, R"({"op":"launch_worker","template_id":1,"group_id":2,"display_name":"w","task_id":null})");
    EXPECT_EQ(canonical_payload(b.command), payload);
    // A decision command has no inner object for its command: the id comes first, and the
    // payload's keys follow on the same level.
    EXPECT_EQ(json::write_to_text(a, json::TextForm::Compact),
              R"({"id":"c1","op":"launch_worker","template_id":1,"group_id":2,"display_name":"w","task_id":null})");
    // The pretty form keeps the key order, indents by two spaces and has no newline at the end.
    EXPECT_EQ(json::write_to_text(a.command, json::TextForm::Pretty),
              "{\n  \"op\": \"launch_worker\",\n  \"template_id\": 1,\n  \"group_id\": 2,\n  \"display_name\": \"w\",\n"
              "  \"task_id\": null\n}");
    // Absent optional values are written as null in every operation.
    struct Written {
        // Keys as read_command takes them, without the outer braces.
        std::string keys;
        // The exact bytes that must be written for those keys.
        std::string payload;
    };
    // create_task has three nulls in the middle of the values that were given, so absent fields
    // keep their places. plan_status carries the largest unsigned 64-bit workspace id without
    // losing a digit. In the row with escapes, the input gives é as an escape and gets it back as
    // two raw bytes, while the character with code 1 stays an escape and the tab takes its short
    // form.
    for (const auto& c : {
             Written{R"("op": "create_task", "title": "t", "description": "d", "acceptance_criteria": "a", "group_id": 1,)"
                     R"( "dependencies": [3])",
                     R"({"op":"create_task","title":"t","description":"d","acceptance_criteria":"a","group_id":1,)"
                     R"("reviewer_id":null,"parent_task_id":null,"expected_parent_revision":null,"dependencies":[3]})"},
             Written{R"("op": "send_message", "target_agent_id": 1, "text": "a\"b\n", "causal_chain_id": "c", "hop_count": 2)",
                     R"({"op":"send_message","target_agent_id":1,"related_task_id":null,"text":"a\"b\n",)"
                     R"("causal_chain_id":"c","hop_count":2,"reply_to_delivery_id":null})"},
             // Escapes are fixed: control characters as \u00xx, solidus and non-ASCII raw.
             Written{"\"op\": \"request_help\", \"task_id\": 0, \"reason\": \"\\u0001\\t/\\u00e9\xE2\x82\xAC\\u007f\"",
                     "{\"op\":\"request_help\",\"task_id\":0,\"reason\":\"\\u0001\\t/\xC3\xA9\xE2\x82\xAC\x7F\"}"},
             Written{R"("op": "amend_task", "task_id": 1, "expected_task_revision": 2, "reason": "r", "recorded_at": 3)",
                     R"({"op":"amend_task","task_id":1,"expected_task_revision":2,"description":null,)"
                     R"("acceptance_criteria":null,"reason":"r","recorded_at":3})"},
             Written{R"("op": "plan_status", "action": "set_owner", "workspace_id": 18446744073709551615, "name": "p",)"
                     R"( "expected_content_revision": "r", "expected_metadata_revision": 1, "note": "", "reason": "",)"
                     R"( "waivers": [], "recorded_at": 1)",
                     R"({"op":"plan_status","action":"set_owner","workspace_id":18446744073709551615,"name":"p",)"
                     R"("expected_content_revision":"r","expected_metadata_revision":1,"note":"","reason":"",)"
                     R"("waivers":[],"owner_group_id":null,"recorded_at":1})"},
             Written{R"("op": "plan_link", "action": "set_requirement", "task_id": 1, "expected_task_revision": 1,)"
                     R"( "name": "p", "role": "deliverable", "requirement": "supporting",)"
                     R"( "expected_content_revision": "r", "expected_metadata_revision": 1, "recorded_at": 1)",
                     R"({"op":"plan_link","action":"set_requirement","task_id":1,"expected_task_revision":1,"name":"p",)"
                     R"("role":"deliverable","requirement":"supporting","expected_content_revision":"r",)"
                     R"("expected_metadata_revision":1,"recorded_at":1})"},
         }) {
        DecisionCommand d = read_command(c.keys);
        EXPECT_EQ(canonical_payload(d.command), c.payload);
        // Asking twice must give the same bytes, so the first call may not change what the second
        // one writes.
        EXPECT_EQ(canonical_payload(d.command), c.payload) << "a second call";
        // The payload reads back as the same command.
        auto back = json::read_from_buffered<ManagerCommand>(*json::parse(c.payload));
        // The nulls written for absent values have to read back as absent, or the comparison below
        // would fail. The check is fatal because the result is dereferenced next.
        ASSERT_TRUE(back.ok()) << back.error();
        EXPECT_EQ(*back, d.command);
    }
}

// A command may also be an array: the tag, by name or by number, and then the fields in the order
// in which the payload writes them.
TEST(ManagerCommandRecord, BufferedArrayForm) {
    // Lengths in the refusals count the fields without the tag: an array of two has length 1, and
    // one of four has length 3. Too few fields gives a message that names the command, too many
    // gives one that names only the number expected. An empty array has no tag, so it is refused
    // like an object without `op`. A bare name is neither form.
    for (const auto& c : {
             Row{R"(["request_help", 1, "r"])", "ok"},
             Row{R"([6, 1, "r"])", "ok"},
             Row{R"(["request_help", 1])",
                 "invalid length 1, expected struct variant ManagerCommand::RequestHelp with 2 elements"},
             Row{R"(["request_help", 1, "r", 2])", "invalid length 3, expected 2 elements in sequence"},
             Row{R"([])", "missing field `op`"},
             Row{R"("request_help")", "invalid type: string \"request_help\", expected internally tagged enum ManagerCommand"},
         }) {
        // The parse result is used without a test, so each input in the table has to be
        // well-formed JSON. What is checked is the reading of the value, not the parsing.
        auto r = json::read_from_buffered<ManagerCommand>(*json::parse(c.input));
        EXPECT_EQ(r ? std::string("ok") : r.error(), c.result) << c.input;
    }
}

// The sixth member of send_message may be left off a buffered array form; a
// parsed-value argument must give every member.
TEST(ManagerCommandRecord, SendMessageArrayLengthByPath) {
    // One input with the result of each of the two readers, so that a difference between them
    // shows within a single row.
    struct PathCase {
        std::string input;
        std::string content;  // read as buffered content
        std::string value;    // read as a parsed value
    };
    // send_message has six fields after the tag. With five, the content reader takes the last as
    // absent and the value reader refuses; with four or seven, both refuse. The last field of
    // launch_worker gets no such treatment: as a key it may be left out, but in an array it must
    // be there, if only as null.
    for (const auto& c : {
             PathCase{R"(["send_message", 1, null, "t", "c", 0])", "ok", "invalid length 5, expected struct variant "
                                                                    "ManagerCommand::SendMessage with 6 elements"},
             PathCase{R"(["send_message", 1, null, "t", "c", 0, 9])", "ok", "ok"},
             PathCase{R"(["send_message", 1, null, "t", "c", 0, null])", "ok", "ok"},
             PathCase{R"(["send_message", 1, null, "t", "c"])",
                      "invalid length 4, expected struct variant ManagerCommand::SendMessage with 6 elements",
                      "invalid length 4, expected struct variant ManagerCommand::SendMessage with 6 elements"},
             PathCase{R"(["send_message", 1, null, "t", "c", 0, 9, 1])",
                      "invalid length 7, expected 6 elements in sequence",
                      "invalid length 7, expected 6 elements in sequence"},
             PathCase{R"(["launch_worker", 3, 5, "Builder"])",
                      "invalid length 3, expected struct variant ManagerCommand::LaunchWorker with 4 elements",
                      "invalid length 3, expected struct variant ManagerCommand::LaunchWorker with 4 elements"},
             PathCase{R"(["launch_worker", 3, 5, "Builder", null])", "ok", "ok"},
             // related_task_id has no default: its element is needed on both paths.
             PathCase{R"(["send_message", 1])",
                      "invalid length 1, expected struct variant ManagerCommand::SendMessage with 6 elements",
                      "invalid length 1, expected struct variant ManagerCommand::SendMessage with 6 elements"},
             // Only buffered content takes a variant index as the tag.
             PathCase{R"({"op": 1, "task_id": 12, "expected_task_revision": 3, "agent_id": 5})", "ok",
                      "invalid type: integer `1`, expected variant identifier"},
             PathCase{R"({"op": "send_message", "target_agent_id": 1, "text": "t", "causal_chain_id": "c",)"
                      R"( "hop_count": 0})",
                      "ok", "ok"},
         }) {
        // Both readers get the same parsed value, so a different result can come only from the
        // readers.
        auto parsed = json::parse(c.input);
        ASSERT_TRUE(parsed.ok()) << c.input;
        auto content = read_manager_command_from_content(parsed.value());
        EXPECT_EQ(content ? std::string("ok") : content.error(), c.content) << c.input;
        auto value = read_manager_command_from_value(parsed.value());
        EXPECT_EQ(value ? std::string("ok") : value.error(), c.value) << c.input;
        // Where both accept the input they must also agree on the command. A row that one of them
        // refuses has nothing to compare.
        if (content && value) {
            EXPECT_EQ(*content, *value) << c.input;
        }
    }
    // The 3 at the end is the hop count. The missing sixth field becomes an absent
    // `reply_to_delivery_id`, which is not the same as 0.
    auto five = read_manager_command_from_content(json::parse(R"(["send_message", 1, 2, "t", "c", 3])").value());
    ASSERT_TRUE(five.ok()) << five.error();
    EXPECT_EQ(*five, (ManagerCommand{SendMessageCommand{1, 2, "t", "c", 3, std::nullopt}}));
    // With all six fields given, the 4 lands in `reply_to_delivery_id`.
    auto six_given = read_manager_command_from_value(json::parse(R"(["send_message", 1, 2, "t", "c", 3, 4])").value());
    ASSERT_TRUE(six_given.ok()) << six_given.error();
    EXPECT_EQ(*six_given, (ManagerCommand{SendMessageCommand{1, 2, "t", "c", 3, 4}}));
    // A value read leaves later reads with their own defaults.
    EXPECT_TRUE(read_manager_command_from_content(json::parse(R"(["send_message", 1, null, "t", "c", 0])").value()).ok());
}

TEST(DecisionRecords, DecisionCommandAndControlDecision) {
    // Shows which refusal wins when several apply: a missing id is reported even if the tag is
    // unknown or missing as well. The array form that a command alone allows is refused here,
    // because a decision command must be an object.
    for (const auto& c : {
             Row{R"({"op": "request_help", "task_id": 1, "reason": "r"})", "missing field `id`"},
             // The id is looked for before anything of the command.
             Row{R"({"op": "no_such_command", "x": [1, 2]})", "missing field `id`"},
             Row{R"({"task_id": 1})", "missing field `id`"},
             Row{R"({"id": "c1", "task_id": 1})", "missing field `op`"},
             Row{R"({"id": "c1", "op": "no_such_command"})",
                 "unknown variant `no_such_command`, expected one of `create_task`, `assign_task`, `launch_worker`, "
                 "`send_message`, `submit_result`, `review_result`, `request_help`, `cancel_task`, `amend_task`, "
                 "`task_lifecycle`, `plan_link`, `plan_status`"},
             Row{"5", "invalid type: integer `5`, expected struct DecisionCommand"},
             Row{R"({"id": "a", "id": "b", "op": "request_help"})", "duplicate field `id`"},
             Row{R"(["c1", "request_help", 1, "r"])", "invalid type: sequence, expected struct DecisionCommand"},
             Row{R"({"id": 5})", "invalid type: integer `5`, expected a string"},
         }) {
        auto r = json::read_record_from_text<DecisionCommand>(c.input);
        EXPECT_EQ(r ? std::string("ok") : r.error().substr(0, r.error().rfind(" at line ")), c.result) << c.input;
    }
    // The first four keys of a decision without braces; a row adds the others and closes the
    // object.
    const std::string head = R"("version": 1, "decision_id": "d", "role_revision": 3, "summary": "s")";
    // The version is checked for type and range only, so 2 reads as well as 1 while -1 is refused.
    // `commands` must be a list, and null does not stand for an empty one. The array form needs
    // six elements; a seventh is reported as trailing characters and not as a wrong length. One
    // bad command refuses the whole decision, even after a valid one.
    for (const auto& c : {
             Row{"{" + head + R"(, "commands": [], "next": "wait"})", "ok"},
             Row{"{" + head + R"(, "commands": null, "next": "wait"})", "invalid type: null, expected a sequence"},
             Row{"{" + head + R"(, "commands": [], "next": "Wait"})",
                 "unknown variant `Wait`, expected `wait` or `request_review`"},
             Row{"{" + head + R"(, "commands": [], "next": {"request_review": null}})", "ok"},
             Row{"{" + head + R"(, "commands": [], "next": "wait", "note": 1})",
                 "unknown field `note`, expected one of `version`, `decision_id`, `role_revision`, `summary`, "
                 "`commands`, `next`"},
             Row{R"({"version": -1})", "invalid value: integer `-1`, expected u32"},
             Row{R"({"version": 2, "decision_id": "d", "role_revision": 3, "summary": "s", "commands": [], "next": "wait"})",
                 "ok"},
             Row{R"([1, "d", 3, "s", [], "wait"])", "ok"},
             Row{R"([1, "d", 3, "s", []])", "invalid length 5, expected struct ControlDecision with 6 elements"},
             Row{R"([1, "d", 3, "s", [], "wait", 1])", "trailing characters"},
             Row{"{" + head + R"(, "commands": [{"id": "c1", "op": "request_help", "task_id": 1, "reason": "r"},)"
                               R"( {"id": "c2", "op": "bogus"}], "next": "wait"})",
                 "unknown variant `bogus`, " + std::string(kOps)},
         }) {
        auto r = json::read_record_from_text<ControlDecision>(c.input);
        EXPECT_EQ(r ? std::string("ok") : r.error().substr(0, r.error().rfind(" at line ")), c.result) << c.input;
    }
    // The tag is the last key of this command and the id stands between its fields, so `reason`
    // and `task_id` arrive before it is known which command they belong to.
    auto d = json::read_record_from_text<ControlDecision>(
        "{" + head + R"(, "commands": [{"reason": "r", "id": "c1", "task_id": 1, "op": "request_help"}], "next": "wait"})");
    ASSERT_TRUE(d.ok()) << d.error();
    // The size is settled first, since the lines below use the element at index 0.
    ASSERT_EQ(d->commands.size(), 1u);
    EXPECT_EQ(d->commands[0].id, "c1");
    // Nothing of the input's key order is left in the payload. The id is not part of it either, as
    // it belongs to the decision command around it.
    EXPECT_EQ(canonical_payload(d->commands[0].command), R"({"op":"request_help","task_id":1,"reason":"r"})");
}

// The decision's keys in any order read the same decision; its numbers keep
// their ranges; as a whole text only whitespace may follow it.
TEST(DecisionRecords, KeyOrderNumbersAndTheWholeText) {
    // Each key is followed by a colon and one space, and `edited` below relies on that spacing.
    const std::string forward =
        R"({"version": 1, "decision_id": "d", "role_revision": 3, "summary": "s", "commands": [], "next": "wait"})";
    const std::string backward =
        R"({"next": "wait", "commands": [], "summary": "s", "role_revision": 3, "decision_id": "d", "version": 1})";
    const auto a = json::read_record_from_text<ControlDecision>(forward);
    const auto b = json::read_record_from_text<ControlDecision>(backward);
    // The array form has no keys, so its elements must stand in the declared order, which is the
    // one `forward` uses.
    const auto c = json::read_record_from_text<ControlDecision>(R"([1, "d", 3, "s", [], "wait"])");
    // All three results are dereferenced next, so a failed read has to end the test here.
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(*a, *b);
    EXPECT_EQ(*a, *c);
    // Gives a copy of `forward` with the value of one key replaced; the rest stays valid, so a
    // refusal is due to the new value. The key must be one that occurs in `forward`.
    const auto edited = [&](const std::string& key, const std::string& value) {
        std::string text = forward;
        // The 4 stands for the two quotes, the colon and the space around the key, so `at` is the
        // first character of the value. For `version` the match is at 1 and the value at 1 + 7 + 4
        // = 12.
        const std::size_t at = text.find("\"" + key + "\": ") + key.size() + 4;
        // The old value ends at the next comma or closing brace, so this suits values that contain
        // neither. For `version` it is one character long, from 12 up to the comma at 13.
        text.replace(at, text.find_first_of(",}", at) - at, value);
        return text;
    };
    // Whole numbers must be written as integers: 1.0 is refused as the wrong type, although it has
    // no fraction. 4294967296 and -3 are integers outside the range and get the other refusal. A
    // repeated key is reported ahead of the missing ones. A second value after the decision is
    // refused, even an empty object.
    for (const auto& r : {
             Row{edited("version", "4294967296"), "invalid value: integer `4294967296`, expected u32"},
             Row{edited("version", "1.0"), "invalid type: floating point `1.0`, expected u32"},
             Row{edited("role_revision", "-3"), "invalid value: integer `-3`, expected u64"},
             Row{edited("role_revision", "3.5"), "invalid type: floating point `3.5`, expected u64"},
             Row{edited("summary", "null"), "invalid type: null, expected a string"},
             Row{R"({"version": 1, "version": 1})", "duplicate field `version`"},
             Row{R"({"version": 1, "decision_id": "d", "role_revision": 3, "summary": "s", "next": "wait"})",
                 "missing field `commands`"},
             Row{"\"decision\"", "invalid type: string \"decision\", expected struct ControlDecision"},
             Row{forward + " \n\t", "ok"},
             Row{forward + " {}", "trailing characters"},
         }) {
        EXPECT_EQ(testing::err<ControlDecision>(r.input), r.result) << r.input;
    }
    // The runtime reads the answer text the same way.
    EXPECT_FALSE(json::read_record_from_bytes<ControlDecision>(forward + " 1"));
    // A final newline is accepted from bytes too, while the 1 after the object above is refused.
    EXPECT_TRUE(json::read_record_from_bytes<ControlDecision>(forward + "\n"));
}

// Commands read as content describe a found null as "unit value"; the general
// value readers keep "null".
TEST(ManagerCommandRecord, ContentReaderDescribesNullAsUnitValue) {
    // `group_id` must be a number, so its null is refused by both readers, and only the wording of
    // the refusal can differ.
    const char* text =
        R"({"op": "launch_worker", "template_id": 3, "group_id": null, "display_name": "Builder"})";
    auto parsed = json::parse(text);
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    auto command = read_manager_command_from_content(parsed.value());
    ASSERT_FALSE(command.ok());
    EXPECT_EQ(command.error(), "invalid type: unit value, expected u64");

    // The same parsed value is used again, so the difference in wording comes from the reader and
    // not from the input.
    auto general = json::read_from_value<ManagerCommand>(parsed.value());
    ASSERT_FALSE(general.ok());
    EXPECT_EQ(general.error(), "invalid type: null, expected u64");

    // Null is refused above because of the field it stands in: `task_id` may be absent, and the
    // same reader accepts null for it.
    auto read = read_manager_command_from_content(
        json::parse(R"({"op": "launch_worker", "template_id": 3, "group_id": 2, "display_name": "Builder", "task_id": null})")
            .value());
    ASSERT_TRUE(read.ok()) << read.error();
}

}  // namespace
}  // namespace vantoril::manager
