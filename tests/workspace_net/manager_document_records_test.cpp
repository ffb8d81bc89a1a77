// Records of a shared workspace's manager document read from parsed values.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "json/record.h"
#include "support/json_text.h"
#include "workspace_net/remote_documents.h"

namespace vantoril::workspace_net {
namespace {

using manager::FieldMoveOrphan;

// Checks that the general reader and the readers for objects and arrays agree, down to the error
// text. A successful read is written as "ok", so one column holds both outcomes.
TEST(ManagerDocumentRecords, SnapshotGauge) {
    struct Case {
        std::string input, result;
    };
    // In an object "bytes" may be left out, but in an array its place must be held by null: in
    // [true,1000] the first element is read as bytes, so the error is about the boolean and not
    // about the length. An unknown key such as "extra" is passed over.
    const Case cases[] = {
        {R"({"pending":true,"limit":1000})", "ok"},
        {R"({"bytes":null,"pending":true,"limit":1000,"extra":[1]})", "ok"},
        {"[null,true,1000]", "ok"},
        {"[true,1000]", "invalid type: boolean `true`, expected usize"},
        {R"({"pending":true,"limit":-1})", "invalid value: integer `-1`, expected usize"},
        {R"({"bytes":-1,"pending":true,"limit":1})", "invalid value: integer `-1`, expected usize"},
        {R"({"limit":1})", "missing field `pending`"},
        {"[null,true]", "invalid length 2, expected struct SnapshotGauge with 3 elements"},
        {"5", "invalid type: integer `5`, expected struct SnapshotGauge"},
    };
    for (const Case& c : cases) {
        const json::Value input = test::parse_json(c.input);
        auto r = read_snapshot_gauge_from_value(input);
        EXPECT_EQ(r ? "ok" : r.error(), c.result) << c.input;
        // The narrower readers take an already unpacked object or array, so the plain 5 goes
        // through the general reader alone.
        if (input.is_object()) {
            auto o = read_snapshot_gauge_from_object(input.as_object());
            EXPECT_EQ(o ? "ok" : o.error(), c.result) << c.input;
        }
        if (input.is_array()) {
            auto a = read_snapshot_gauge_from_array(input.as_array());
            EXPECT_EQ(a ? "ok" : a.error(), c.result) << c.input;
        }
    }
    // A left-out "bytes" and a null in its array position must give the same record, with no value
    // for bytes.
    auto object = read_snapshot_gauge_from_object(test::parse_json(R"({"pending":true,"limit":1000})").as_object());
    auto array = read_snapshot_gauge_from_array(test::parse_json("[null,true,1000]").as_array());
    ASSERT_TRUE(object.ok() && array.ok());
    EXPECT_EQ(object.value(), array.value());
    EXPECT_EQ(object.value(), (manager::SnapshotGauge{std::nullopt, true, 1000}));
}

// The viewer reads the gauge the host wrote beside the manager's sections.
TEST(ManagerDocumentRecords, TheManagerDocumentsGauge) {
    // Every other section is present and empty, so the gauge is the one thing that can make these
    // documents fail.
    const std::string sections =
        R"("agents":[],"rooms":[],"roles":[],"templates":[],"tasks":[],"steps":[],"deliveries":[],"handoffs":[],)"
        R"("events":[],"outcomes":[],"launches":[],"tool_receipts":[],"audit":[],"plans":[],"field_move_orphans":[])";
    struct Case {
        std::string gauge;  // the member's JSON, or empty for none
        std::optional<manager::SnapshotGauge> read;
        std::string error;
    };
    // A missing gauge is an error, while an explicit null reads as no gauge. Faults inside the
    // gauge come out with the document's own prefix in front, and the array form is accepted here
    // too.
    const Case cases[] = {
        {"", std::nullopt, "The host's Manager document does not read: missing field `gauge`"},
        {"null", std::nullopt, ""},
        {R"({"bytes":2048,"pending":false,"limit":8388608})", manager::SnapshotGauge{2048, false, 8388608}, ""},
        {"[null,true,1000]", manager::SnapshotGauge{std::nullopt, true, 1000}, ""},
        {R"({"bytes":1,"limit":2})", std::nullopt, "The host's Manager document does not read: missing field `pending`"},
        {"[true,1000]", std::nullopt,
         "The host's Manager document does not read: invalid type: boolean `true`, expected usize"},
    };
    for (const Case& c : cases) {
        const std::string text = "{" + sections + (c.gauge.empty() ? "" : R"(,"gauge":)" + c.gauge) + "}";
        auto read = read_document<ManagerDocument>(test::parse_json(text));
        // A non-empty error text marks a case that must fail; its read column is then not looked
        // at.
        if (!c.error.empty()) {
            ASSERT_FALSE(read) << c.gauge;
            EXPECT_EQ(read.error(), c.error);
            continue;
        }
        // Has to stop the test on failure, because the next line dereferences the result.
        ASSERT_TRUE(read) << c.gauge << ": " << read.error();
        EXPECT_EQ(read->gauge, c.read) << c.gauge;
    }
    // A fault elsewhere in the document is still its own.
    auto faulty = read_document<ManagerDocument>(
        test::parse_json("{" + sections.substr(0, sections.find("\"rooms\"")) + R"("rooms":7,"gauge":null})"));
    // The text keeps just "agents" from the sections, then gives "rooms" as 7 and leaves out the
    // rest. The error must name the 7, not one of the missing sections or the gauge.
    ASSERT_FALSE(faulty);
    EXPECT_EQ(faulty.error(), "The host's Manager document does not read: invalid type: integer `7`, expected a sequence");
}


// The desk members a viewer's agent actions hang on count as absent when they
// do not read; the document itself still reads.
TEST(ManagerDocumentRecords, ProviderDeskActionMembersThatDoNotReadAreAbsent) {
    struct Case {
        std::string members;
        bool stopped, restore_idle;
        std::optional<std::string> revision;
    };
    // Wrong types are not converted: the string "true" and the number 1 both leave a flag false,
    // and the number 4 gives no revision. The last row shows that leaving the members out has the
    // same result.
    const Case cases[] = {
        {R"("stopped":true,"restore_idle":true,"revision":"r4")", true, true, "r4"},
        {R"("stopped":"true","restore_idle":"true","revision":4)", false, false, std::nullopt},
        {R"("stopped":1,"restore_idle":null)", false, false, std::nullopt},
        {"", false, false, std::nullopt},
    };
    for (const Case& c : cases) {
        // The name and provider are valid in every row, so only the three members under test vary.
        const std::string text = R"({"name":"Scout","provider":"Codex")" + (c.members.empty() ? "" : "," + c.members) + "}";
        Result<ProviderDocument> read = read_document<ProviderDocument>(test::parse_json(text));
        // This is the main point of the test: the document must read even when all three members
        // have the wrong type.
        ASSERT_TRUE(read.ok()) << text << ": " << read.error();
        EXPECT_EQ(read.value().desk.stopped, c.stopped) << text;
        EXPECT_EQ(read.value().desk.restore_idle, c.restore_idle) << text;
        EXPECT_EQ(read.value().desk.revision, c.revision) << text;
    }
    // A member of another type elsewhere in the desk still fails the document.
    EXPECT_FALSE(read_document<ProviderDocument>(test::parse_json(R"({"name":7,"provider":"Codex"})")).ok());
}

// Provider controls as an object: only the update label may be left out, and
// keys that are not the record's, in any case, are passed over.
TEST(ManagerDocumentRecords, ProviderControlsAsAnObject) {
    // The shared end of each object, closing brace included, so the cases open the brace and end
    // with a comma.
    const std::string rest = R"("output":"o","restart_required":false,"status":"s","updating":true})";
    struct Case {
        std::string input, result;
    };
    // Key names must match in case: "Can_restart" counts as an unknown key, which leaves
    // can_restart missing. Leaving out update_label is allowed, but null is not the same as
    // leaving it out and fails as a wrong type.
    const Case cases[] = {
        {R"({"can_cancel":true,"can_restart":false,"can_update":true,)" + rest, "ok"},
        {R"({"Busy":1,"can_cancel":true,"can_restart":false,"can_update":true,"extra":[],)" + rest, "ok"},
        {R"({"can_cancel":true,"can_restart":false,"can_update":true,"update_label":null,)" + rest,
         "invalid type: null, expected a string"},
        {R"({"can_cancel":true,"can_restart":false,"can_update":true,"update_label":"Update CLI",)" + rest, "ok"},
        {R"({"Can_restart":false,"can_cancel":true,"can_update":true,)" + rest, "missing field `can_restart`"},
        {R"({"can_cancel":"yes","can_restart":false,"can_update":true,)" + rest,
         "invalid type: string \"yes\", expected a boolean"},
        {"null", "invalid type: null, expected struct ProviderControls"},
    };
    for (const Case& c : cases) {
        auto r = json::read_from_value<providers::ProviderControls>(test::parse_json(c.input));
        EXPECT_EQ(r ? "ok" : r.error(), c.result) << c.input;
    }
    auto read = json::read_from_value<providers::ProviderControls>(
        test::parse_json(R"({"can_cancel":true,"can_restart":false,"can_update":true,)" + rest));
    ASSERT_TRUE(read.ok()) << read.error();
    // The left-out label reads as an empty string. The three true values are updating, can_cancel
    // and can_update; the two false ones are can_restart and restart_required.
    EXPECT_EQ(read.value(), (providers::ProviderControls{"s", "o", true, true, true, "", false, false}));
}

// Provider controls in array form: a missing update label is passed over, so
// every short array fails at a later position.
TEST(ManagerDocumentRecords, ProviderControlsAndOrphansInArrayForm) {
    struct Case {
        std::string input, result;
    };
    // The label is the sixth position. With five elements it is passed over yet still counted, so
    // the failure comes at the seventh position and reports length 6, the same as when the label
    // is given and the array ends there. A ninth element is refused, unlike an unknown key in an
    // object.
    const Case controls[] = {
        {R"(["s","o",false,false,false])", "invalid length 6, expected struct ProviderControls with 8 elements"},
        {R"(["s","o",false,false,false,"u"])", "invalid length 6, expected struct ProviderControls with 8 elements"},
        {R"(["s","o",false,false,false,"u",false])",
         "invalid length 7, expected struct ProviderControls with 8 elements"},
        {R"(["s","o",false,false,false,"u",false,false])", "ok"},
        {R"(["s","o",false,false,false,"u",false,false,1])",
         "invalid length 9, expected fewer elements in array"},
    };
    for (const Case& c : controls) {
        auto r = json::read_from_value<providers::ProviderControls>(test::parse_json(c.input));
        EXPECT_EQ(r ? "ok" : r.error(), c.result) << c.input;
    }
    // An orphan has no position that may be left out, so nine elements report length 9 with
    // nothing skipped. The field name must match in case, which is why "Description" is refused,
    // and a negative total_bytes is an invalid value rather than a wrong type.
    const Case orphans[] = {
        {R"([1,"n",2,3,"description","r",5,"e",6,"d"])", "ok"},
        {R"([1,"n",2,3,"description","r",5,"e",6])",
         "invalid length 9, expected struct FieldMoveOrphan with 10 elements"},
        {R"({"workspace_id":1,"name":"n","task_id":2,"task_revision":3,"field":"Description","plan_revision":"r",)"
         R"("total_bytes":5,"excerpt":"e","content_bytes":6,"content_digest":"d"})",
         "unknown variant `Description`, expected `description` or `acceptance_criteria`"},
        // Open: an unknown key is passed over with its value, whatever it holds.
        {R"({"workspace_id":1,"name":"n","task_id":2,"task_revision":3,"field":"description","plan_revision":"r",)"
         R"("total_bytes":5,"excerpt":"e","content_bytes":6,"content_digest":"d","later":{"x":[1,null]}})",
         "ok"},
        {R"({"workspace_id":1,"name":"n","task_id":2,"task_revision":3,"field":"description","plan_revision":"r",)"
         R"("total_bytes":-1,"excerpt":"e","content_bytes":6,"content_digest":"d"})",
         "invalid value: integer `-1`, expected usize"},
        {R"({"workspace_id":1,"name":"n","task_id":2,"task_revision":3,"field":"description","plan_revision":"r",)"
         R"("excerpt":"e","content_bytes":6,"content_digest":"d"})",
         "missing field `total_bytes`"},
        {R"([1,"n",2,3,"description","r",5,"e",6,"d",7])", "invalid length 11, expected fewer elements in array"},
        {"true", "invalid type: boolean `true`, expected struct FieldMoveOrphan"},
    };
    // Both record types go through the same template, which accepts either form; a bare true is
    // neither, and the error names the expected struct.
    for (const Case& c : orphans) {
        auto r = json::read_from_value<FieldMoveOrphan>(test::parse_json(c.input));
        EXPECT_EQ(r ? "ok" : r.error(), c.result) << c.input;
    }
}

}  // namespace
}  // namespace vantoril::workspace_net
