// Plan records of plans-index.json and the plan links of managed tasks.
#include <gtest/gtest.h>

#include <string>

#include "json/record.h"
#include "json/text_reader.h"
#include "json/writer.h"
#include "manager/plan_records.h"
#include "record_test_support.h"

namespace vantoril::manager {
namespace {

using testing::Row;
using testing::compact;
using testing::err;

constexpr const char* kMeta = R"("workspace_id": 1, "name": "plan", "status": "active", "metadata_revision": 2)";

TEST(PlanRecords, Metadata) {
    for (const auto& c : {
             Row{std::string("{") + kMeta + "}", "ok"},
             Row{std::string("{") + kMeta + R"(, "title": "t"})",
                 "unknown field `title`, expected one of `workspace_id`, `name`, `status`, `metadata_revision`, "
                 "`completion`, `owner_group_id`, `reopen_history`, `last_seen_title`, `last_seen_content_revision`, "
                 "`orphaned`"},
             Row{std::string("{") + kMeta + R"(, "last_seen_title": null})", "invalid type: null, expected a string"},
             Row{std::string("{") + kMeta + R"(, "owner_group_id": null})", "ok"},
             Row{std::string("{") + kMeta + R"(, "metadata_revision": 3})", "duplicate field `metadata_revision`"},
             Row{R"({"status": "Complete"})", "unknown variant `Complete`, expected `active` or `complete`"},
             Row{R"({"status": {"complete": null}, "name": 1})", "invalid type: integer `1`, expected a string"},
             Row{R"({"status": {"complete": null, "active": null}})", "expected value"},
             Row{R"({"metadata_revision": 18446744073709551615, "name": 1})", "invalid type: integer `1`, expected a string"},
             Row{R"({"metadata_revision": -1})", "invalid value: integer `-1`, expected u64"},
             Row{R"({"metadata_revision": 1.5})", "invalid type: floating point `1.5`, expected u64"},
             Row{R"([1, "plan", "active", 2])", "ok"},
             Row{R"([1, "plan", "active"])", "invalid length 3, expected struct PlanMetadata with 10 elements"},
             Row{R"([1, "plan", "active", 2, null, null, [], "", "", false, 1])", "trailing characters"},
         }) {
        EXPECT_EQ(err<PlanMetadata>(c.input), c.result) << c.input;
    }
    auto r = json::read_record_from_text<PlanMetadata>(R"([1, "plan", "active", 18446744073709551615])");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(compact(*r), R"({"workspace_id":1,"name":"plan","status":"active","metadata_revision":18446744073709551615,)"
                           R"("completion":null,"owner_group_id":null,"reopen_history":[],"last_seen_title":"",)"
                           R"("last_seen_content_revision":"","orphaned":false})");
}

TEST(PlanRecords, CompletionWaiversReopeningsAndInvalidations) {
    for (const auto& c : {
             Row{R"({"actor": "a", "completed_at": 1, "content_revision": "r"})", "missing field `note`"},
             Row{R"({"actor": "a", "completed_at": 1, "content_revision": "r", "note": ""})", "ok"},
             Row{R"({"actor": "a", "completed_at": 1, "content_revision": "r", "note": "", "invalidated": null})", "ok"},
             Row{R"(["a", 1, "r", "", [], ["gone", 5]])", "ok"},
             Row{R"(["a", 1, "r"])", "invalid length 3, expected struct PlanCompletion with 6 elements"},
         }) {
        EXPECT_EQ(err<PlanCompletion>(c.input), c.result) << c.input;
    }
    EXPECT_EQ(err<PlanWaiver>(R"({"task_id": 1, "role": "implementation-spec", "reason": "r", "actor": "a", "recorded_at": 1})"),
              "unknown variant `implementation-spec`, expected one of `implementation_spec`, `deliverable`, `evidence`");
    EXPECT_EQ(err<PlanWaiver>(R"([1, "deliverable", "r", "a"])"), "invalid length 4, expected struct PlanWaiver with 5 elements");
    EXPECT_EQ(err<PlanReopenRecord>(R"(["a", 5, "r", ""])"), "ok");
    EXPECT_EQ(err<PlanReopenRecord>(R"(["a", 5, "r", "", 1])"), "trailing characters");
    EXPECT_EQ(err<CompletionInvalidation>(R"(["r"])"), "invalid length 1, expected struct CompletionInvalidation with 2 elements");
    auto r = json::read_record_from_text<PlanReopenRecord>(R"(["a", 5, "r", "p"])");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->reopened_at, 5u);
    EXPECT_EQ(r->prior_content_revision, "p");
}

TEST(PlanRecords, Index) {
    for (const auto& c : {
             Row{R"({"version": 1})", "ok"},
             Row{R"({"plans": []})", "missing field `version`"},
             Row{R"({"version": 1, "plans": [], "extra": 1})", "unknown field `extra`, expected `version` or `plans`"},
             Row{R"([1])", "ok"},
             Row{R"([])", "invalid length 0, expected struct PlanIndex with 2 elements"},
             Row{R"([1, [], 3])", "trailing characters"},
         }) {
        EXPECT_EQ(err<PlanIndex>(c.input), c.result) << c.input;
    }
    auto r = json::read_record_from_text<PlanIndex>(std::string(R"({"plans": [{)") + kMeta + R"(}], "version": 1})");
    ASSERT_TRUE(r.ok()) << r.error();
    std::string pretty = json::write_to_text(*r, json::TextForm::Pretty);
    EXPECT_EQ(pretty.substr(0, 40), "{\n  \"version\": 1,\n  \"plans\": [\n    {\n   ");
    EXPECT_EQ(*json::read_record_from_text<PlanIndex>(pretty), *r);
}

TEST(PlanRecords, LinksAndWords) {
    const std::string link = R"("name": "p", "role": "evidence", "pinned_content_revision": "r", "pinned_metadata_revision": 0,)"
                             R"( "linked_at": 1)";
    for (const auto& c : {
             Row{"{" + link + "}", "missing field `requirement`"},
             Row{"{" + link + R"(, "requirement": "supporting"})", "ok"},
             Row{"{" + link + R"(, "requirement": "Required"})", "unknown variant `Required`, expected `required` or `supporting`"},
             Row{"{" + link + R"(, "requirement": "required", "title": "t"})",
                 "unknown field `title`, expected one of `name`, `role`, `requirement`, `pinned_content_revision`, "
                 "`pinned_metadata_revision`, `linked_at`"},
             Row{R"(["p", {"evidence": null}, "required", "r", 0, 1])", "ok"},
             Row{R"(["p", {"evidence": {}}, "required", "r", 0, 1])", "invalid type: map, expected unit"},
             Row{R"(["p", "evidence", "required", "r", 0])", "invalid length 5, expected struct PlanLink with 6 elements"},
         }) {
        EXPECT_EQ(err<PlanLink>(c.input), c.result) << c.input;
    }
    auto l = json::read_record_from_text<PlanLink>(R"(["p", "evidence", "required", "r", 0, 1])");
    ASSERT_TRUE(l.ok());
    EXPECT_EQ(compact(*l), R"({"name":"p","role":"evidence","requirement":"required","pinned_content_revision":"r",)"
                           R"("pinned_metadata_revision":0,"linked_at":1})");
    EXPECT_EQ(err<TaskLifecycleAction>(R"("complete")"), "unknown variant `complete`, expected `reopen`");
    EXPECT_EQ(err<PlanStatusAction>(R"("set_owner")"), "ok");
    EXPECT_EQ(err<PlanLinkAction>(R"("unlink")"), "unknown variant `unlink`, expected one of `add`, `remove`, `set_requirement`");
    EXPECT_EQ(err<TaskField>(R"("AcceptanceCriteria")"),
              "unknown variant `AcceptanceCriteria`, expected `description` or `acceptance_criteria`");
}

// Every refusal of a link's keys, numbers and words, with the position of the
// failure kept for the first row.
TEST(PlanRecords, LinkRefusals) {
    const std::string head = R"("name": "p", "role": "evidence", "requirement": "required", "pinned_content_revision": "r")";
    const std::string tail = R"(, "pinned_metadata_revision": 2, "linked_at": 1)";
    const std::string words = "expected one of `implementation_spec`, `deliverable`, `evidence`";
    const auto role = [](const std::string& value) {
        return "[\"p\", " + value + R"(, "required", "r", 2, 1])";
    };
    for (const auto& c : {
             Row{"{" + head + tail + R"(, "name": "q"})", "duplicate field `name`"},
             Row{"{" + head + tail + R"(, "Name": "q"})",
                 "unknown field `Name`, expected one of `name`, `role`, `requirement`, `pinned_content_revision`, "
                 "`pinned_metadata_revision`, `linked_at`"},
             Row{"{" + head + R"(, "linked_at": 1})", "missing field `pinned_metadata_revision`"},
             Row{"{" + head + R"(, "pinned_metadata_revision": -1, "linked_at": 1})", "invalid value: integer `-1`, expected u64"},
             Row{"{" + head + R"(, "pinned_metadata_revision": 1.5, "linked_at": 1})", "invalid type: floating point `1.5`, expected u64"},
             Row{"{" + head + R"(, "pinned_metadata_revision": 1e3, "linked_at": 1})", "invalid type: floating point `1000.0`, expected u64"},
             Row{"{" + head + R"(, "pinned_metadata_revision": 18446744073709551616, "linked_at": 1})", "invalid type: floating point `1.8446744073709552e19`, expected u64"},
             Row{"{" + head + R"(, "pinned_metadata_revision": "2", "linked_at": 1})", "invalid type: string \"2\", expected u64"},
             Row{R"({"name": null})", "invalid type: null, expected a string"},
             Row{R"({"pinned_content_revision": 5})", "invalid type: integer `5`, expected a string"},
             Row{R"(["p", "evidence", "required", "r", 2, 1, 0])", "trailing characters"},
             Row{"[]", "invalid length 0, expected struct PlanLink with 6 elements"},
             Row{"null", "invalid type: null, expected struct PlanLink"},
             Row{R"("p")", "invalid type: string \"p\", expected struct PlanLink"},
             Row{role(R"("implementation-spec")"), "unknown variant `implementation-spec`, " + words},
             Row{role(R"("Evidence")"), "unknown variant `Evidence`, " + words},
             Row{role(R"({"evidence": 1})"), "invalid type: integer `1`, expected unit"},
             Row{role(R"({})"), "expected value"},
             Row{role(R"({"evidence": null, "deliverable": null})"), "expected value"},
             Row{role(R"({"evidence ": null})"), "unknown variant `evidence `, expected one of `implementation_spec`, `deliverable`, `evidence`"},
             Row{role("null"), "expected value"},
             Row{role("2"), "expected value"},
             Row{role(R"(["evidence"])"), "expected value"},
             Row{role(R"({"implementation_spec": null})"), "ok"},
         }) {
        EXPECT_EQ(err<PlanLink>(c.input), c.result) << c.input;
    }
}

// A link that the plans' link check refuses (metadata revision 0) still reads
// and writes back unchanged, in the pretty layout of the managed task's writer.
TEST(PlanRecords, LinkWritesBackEveryKey) {
    const std::string pretty =
        "{\n  \"name\": \"deck-plan\",\n  \"role\": \"implementation_spec\",\n  \"requirement\": \"supporting\",\n"
        "  \"pinned_content_revision\": \"\",\n  \"pinned_metadata_revision\": 0,\n"
        "  \"linked_at\": 18446744073709551615\n}";
    auto l = json::read_record_from_text<PlanLink>(pretty);
    ASSERT_TRUE(l.ok()) << l.error();
    EXPECT_EQ(*l, (PlanLink{"deck-plan", PlanLinkRole::ImplementationSpec, PlanLinkRequirement::Supporting, "", 0,
                            18446744073709551615u}));
    EXPECT_EQ(json::write_to_text(*l, json::TextForm::Pretty), pretty);
    // The compact text keeps the same six keys in the same order.
    EXPECT_EQ(json::write_to_text(*l, json::TextForm::Compact),
              R"({"name":"deck-plan","role":"implementation_spec","requirement":"supporting",)"
              R"("pinned_content_revision":"","pinned_metadata_revision":0,"linked_at":18446744073709551615})");
    // The parsed value keeps its members by name; all six are there.
    auto value = json::write_to_value(*l);
    EXPECT_EQ(value.as_object().size(), 6u);
    auto back = json::read_from_value<PlanLink>(std::move(value));
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, *l);
}

// Reading a parsed value: the one-entry form of a word, and every key of the
// records written back, null for absent optional values and [] for empty lists.
TEST(PlanRecords, ParsedValuesReadWordsAndWriteEveryKey) {
    const auto value_err = [](const std::string& text) {
        auto value = json::parse(text);
        if (!value) return "parse: " + value.error();
        auto r = json::read_from_value<PlanMetadata>(std::move(*value));
        return r ? std::string("ok") : r.error();
    };
    const std::string head = R"({"workspace_id": 1, "name": "p", "metadata_revision": 2, "status": )";
    for (const auto& c : {
             Row{head + R"("complete"})", "ok"},
             Row{head + R"({"complete": null}})", "ok"},
             Row{head + R"("Complete"})", "unknown variant `Complete`, expected `active` or `complete`"},
             Row{head + R"({"Complete": null}})", "unknown variant `Complete`, expected `active` or `complete`"},
             Row{head + R"({}})", "invalid value: map, expected map with a single key"},
             Row{head + R"({"active": null, "complete": null}})", "invalid value: map, expected map with a single key"},
             Row{head + R"({"complete": 1}})", "invalid type: integer `1`, expected unit"},
             Row{head + R"(1})", "invalid type: integer `1`, expected string or map"},
             Row{head + R"(null})", "invalid type: null, expected string or map"},
         }) {
        EXPECT_EQ(value_err(c.input), c.result) << c.input;
    }
    auto meta = json::read_from_value<PlanMetadata>(*json::parse(head + R"({"complete": null}})"));
    ASSERT_TRUE(meta.ok()) << meta.error();
    EXPECT_EQ(meta->status, PlanStatus::Complete);
    EXPECT_FALSE(meta->completion);
    EXPECT_FALSE(meta->owner_group_id);
    EXPECT_TRUE(meta->reopen_history.empty());
    EXPECT_FALSE(meta->orphaned);
    auto written = json::try_write_to_value(*meta);
    ASSERT_TRUE(written.ok()) << written.error();
    // An object value lists its keys by their bytes.
    EXPECT_EQ(json::write_compact(*written),
              R"({"completion":null,"last_seen_content_revision":"","last_seen_title":"","metadata_revision":2,)"
              R"("name":"p","orphaned":false,"owner_group_id":null,"reopen_history":[],"status":"complete",)"
              R"("workspace_id":1})");

    auto completion = json::read_from_value<PlanCompletion>(
        *json::parse(R"({"actor": "a", "completed_at": 3, "content_revision": "r", "note": "n"})"));
    ASSERT_TRUE(completion.ok()) << completion.error();
    EXPECT_EQ(json::write_compact(json::write_to_value(*completion)),
              R"({"actor":"a","completed_at":3,"content_revision":"r","invalidated":null,"note":"n","waivers":[]})");

    const std::string waiver = R"({"task_id": 4, "role": "evidence", "reason": "r", "actor": "a", "recorded_at": 5})";
    auto read = json::read_from_value<PlanWaiver>(*json::parse(waiver));
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read->role, PlanLinkRole::Evidence);
    auto back = json::read_from_value<PlanWaiver>(json::write_to_value(*read));
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, *read);
    auto spec = json::read_from_value<PlanWaiver>(
        *json::parse(R"({"task_id": 4, "role": "spec", "reason": "r", "actor": "a", "recorded_at": 5})"));
    ASSERT_FALSE(spec.ok());
    EXPECT_EQ(spec.error(), "unknown variant `spec`, expected one of `implementation_spec`, `deliverable`, `evidence`");
}

// An orphaned field-move plan, as the runtime lists it and a host sends it:
// every number distinct, so two members of one type cannot trade places.
TEST(PlanRecords, AFieldMoveOrphanKeepsEachMemberAtItsKeyAndPosition) {
    const FieldMoveOrphan orphan{11, "task-3-description", 22, 33, TaskField::AcceptanceCriteria, "rev", 44,
                                 "First lines", 55, "0f0f"};
    const std::string object =
        R"({"content_bytes":55,"content_digest":"0f0f","excerpt":"First lines","field":"acceptance_criteria",)"
        R"("name":"task-3-description","plan_revision":"rev","task_id":22,"task_revision":33,"total_bytes":44,)"
        R"("workspace_id":11})";
    EXPECT_EQ(json::write_compact(json::write_to_value(orphan)), object);
    for (const std::string& text :
         {object, std::string(R"([11,"task-3-description",22,33,"acceptance_criteria","rev",44,"First lines",55,"0f0f"])")}) {
        auto read = json::read_from_value<FieldMoveOrphan>(json::parse(text).value());
        ASSERT_TRUE(read.ok()) << text << ": " << read.error();
        EXPECT_EQ(read.value(), orphan) << text;
    }
}

}  // namespace
}  // namespace vantoril::manager
