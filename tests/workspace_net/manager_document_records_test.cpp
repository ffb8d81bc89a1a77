// Records of a shared workspace's manager document read from parsed values.
#include <gtest/gtest.h>

#include <string>

#include "json/record.h"
#include "support/json_text.h"
#include "workspace_net/remote_documents.h"

namespace vantoril::workspace_net {
namespace {

TEST(ManagerDocumentRecords, SnapshotGauge) {
    struct Case {
        std::string input, result;
    };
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
        auto r = json::read_from_value<SnapshotGauge>(test::parse_json(c.input));
        EXPECT_EQ(r ? "ok" : r.error(), c.result) << c.input;
    }
    auto object = json::read_from_value<SnapshotGauge>(test::parse_json(R"({"pending":true,"limit":1000})"));
    auto array = json::read_from_value<SnapshotGauge>(test::parse_json("[null,true,1000]"));
    ASSERT_TRUE(object.ok() && array.ok());
    EXPECT_EQ(object.value(), array.value());
    EXPECT_EQ(object.value(), (SnapshotGauge{std::nullopt, true, 1000}));
}


// The desk members a viewer's agent actions hang on count as absent when they
// do not read; the document itself still reads.
TEST(ManagerDocumentRecords, ProviderDeskActionMembersThatDoNotReadAreAbsent) {
    struct Case {
        std::string members;
        bool stopped, restore_idle;
        std::optional<std::string> revision;
    };
    const Case cases[] = {
        {R"("stopped":true,"restore_idle":true,"revision":"r4")", true, true, "r4"},
        {R"("stopped":"true","restore_idle":"true","revision":4)", false, false, std::nullopt},
        {R"("stopped":1,"restore_idle":null)", false, false, std::nullopt},
        {"", false, false, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::string text = R"({"name":"Scout","provider":"Codex")" + (c.members.empty() ? "" : "," + c.members) + "}";
        Result<ProviderDocument> read = read_document<ProviderDocument>(test::parse_json(text));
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
    const std::string rest = R"("output":"o","restart_required":false,"status":"s","updating":true})";
    struct Case {
        std::string input, result;
    };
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
        auto r = json::read_from_value<ProviderMaintenance>(test::parse_json(c.input));
        EXPECT_EQ(r ? "ok" : r.error(), c.result) << c.input;
    }
    auto read = json::read_from_value<ProviderMaintenance>(
        test::parse_json(R"({"can_cancel":true,"can_restart":false,"can_update":true,)" + rest));
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read.value(), (ProviderMaintenance{"s", "o", true, true, true, "", false, false}));
}

// Provider controls in array form: a missing update label is passed over, so
// every short array fails at a later position.
TEST(ManagerDocumentRecords, ProviderControlsAndOrphansInArrayForm) {
    struct Case {
        std::string input, result;
    };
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
        auto r = json::read_from_value<ProviderMaintenance>(test::parse_json(c.input));
        EXPECT_EQ(r ? "ok" : r.error(), c.result) << c.input;
    }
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
    for (const Case& c : orphans) {
        auto r = json::read_from_value<FieldMoveOrphan>(test::parse_json(c.input));
        EXPECT_EQ(r ? "ok" : r.error(), c.result) << c.input;
    }
}

}  // namespace
}  // namespace vantoril::workspace_net
