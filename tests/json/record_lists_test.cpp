// Lists of records read from JSON text and from buffered content: the elements
// in input order, or the first failure as it stands and no partial list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/record.h"
#include "json/text_reader.h"
#include "json/writer.h"
#include "manager/command_records.h"
#include "manager/manager_records.h"
#include "record_cases.h"

namespace vantoril::json {
namespace {

// Unknown keys ignored (groups) and refused (quarantined references).
using Groups = std::vector<manager::GroupRecord>;
using Quarantined = std::vector<manager::QuarantinedReference>;
using ListCase = record_cases::Case;

// Every case is read straight from the text.
TEST(RecordLists, FromTextTheWholeListOrTheFirstFailure) {
    for (auto c : {
             ListCase{"[]", "ok"},
             ListCase{" [ \t\r\n] ", "ok"},
             ListCase{R"([{"id": 1, "workspace_id": 1, "display_name": "A"}, {"id": 1, "workspace_id": 1, "display_name": "A"}])",
                  "ok"},
             ListCase{R"([{"id": 1, "workspace_id": 1, "display_name": "A"},])", "trailing comma at line 1 column 52"},
             ListCase{R"([{"id": 1, "workspace_id": 1, "display_name": "A"}, ])", "trailing comma at line 1 column 53"},
             ListCase{R"([{"id": 1, "workspace_id": 1, "display_name": "A"} {"id": 2}])",
                  "expected `,` or `]` at line 1 column 52"},
             ListCase{R"([{"id": 1, "workspace_id": 1, "display_name": "A"},)", "EOF while parsing a value at line 1 column 51"},
             ListCase{R"([{"id": 1, "workspace_id": 1, "display_name": "A"})", "EOF while parsing a list at line 1 column 50"},
             ListCase{R"([{"id": 1, "workspace_id": 1, "display_name": "A"}, [2, 1, "B"], {"id": 3, "workspace_id": 1}])",
                  "missing field `display_name` at line 1 column 93"},
             // An unknown key is skipped, once or twice; a declared key twice fails.
             ListCase{R"([{"id": 1, "x": 0, "workspace_id": 1, "x": [1], "display_name": "A"}])", "ok"},
             ListCase{R"([{"id": 1, "workspace_id": 1, "id": 2, "display_name": "A"}])",
                  "duplicate field `id` at line 1 column 34"},
             ListCase{R"([nul])", "expected ident at line 1 column 5"},
             ListCase{"null", "invalid type: null, expected a sequence at line 1 column 4"},
             ListCase{R"({"id": 1})", "invalid type: map, expected a sequence at line 1 column 1"},
         }) {
        EXPECT_EQ(record_cases::text_error<Groups>(c.input), c.error) << c.input;
    }
    auto read = read_record_from_text<Groups>(
        R"([{"id": 2, "workspace_id": 1, "display_name": "B"}, [1, 1, "A"], {"id": 2, "workspace_id": 1, "display_name": "B"}])");
    ASSERT_TRUE(read.ok()) << read.error();
    ASSERT_EQ(read->size(), 3u);
    EXPECT_EQ((*read)[0].display_name, "B");
    EXPECT_EQ((*read)[1].display_name, "A");
    EXPECT_EQ((*read)[2].display_name, "B");
}

// The same extra key that a lenient record skips fails a strict one, naming
// its declared keys in their order.
TEST(RecordLists, AStrictElementRefusesAnUnknownKey) {
    for (auto c : {
             ListCase{R"([{"kind": "task", "id": 4, "reason": "r"}])", "ok"},
             ListCase{R"([{"kind": "task", "id": 4, "reason": "r"}, {"kind": "task", "id": 5, "reason": "r", "note": 1}])",
                  "unknown field `note`, expected one of `kind`, `id`, `reason` at line 1 column 90"},
             ListCase{R"([{"kind": "task", "id": 4, "reason": "r", "kind": "plan"}])",
                  "duplicate field `kind` at line 1 column 48"},
         }) {
        EXPECT_EQ(record_cases::text_error<Quarantined>(c.input), c.error) << c.input;
    }
}

// The members after a command's tag are held, then read: objects inside them,
// at any depth, are visited in text order, so of two failing members the one
// that stands first in the text is reported.
TEST(RecordLists, HeldContentFailsAtTheFirstFailureInTextOrder) {
    auto failure = [](const std::string& evidence) {
        const std::string text =
            R"({"version": 1, "decision_id": "d", "role_revision": 1, "summary": "s", "commands": [{"id": "c",)"
            R"( "op": "submit_result", "task_id": 1, "attempt": 1, "expected_task_revision": 1, "summary": "s",)"
            R"( "evidence": )" +
            evidence + R"(}], "next": "wait"})";
        std::string error = record_cases::text_error<manager::ControlDecision>(text);
        return error.substr(0, error.rfind(" at line "));  // the position is the command's end
    };
    for (auto c : {
             ListCase{R"([{"label": "a", "reference": "r", "verified": true}])", "ok"},
             ListCase{R"([{"verified": true, "reference": "r", "label": "a"}])", "ok"},
             ListCase{R"([{"verified": "x", "label": 5, "reference": "r"}])",
                  "invalid type: string \"x\", expected a boolean"},
             ListCase{R"([{"label": 5, "verified": "x", "reference": "r"}])", "invalid type: integer `5`, expected a string"},
             // The second element, its members unsorted.
             ListCase{R"([{"label": "a", "reference": "r", "verified": true}, {"verified": 1, "label": 2, "reference": "r"}])",
                  "invalid type: integer `1`, expected a boolean"},
             // An unknown key, a repeated key and a bad value, each before the others.
             ListCase{R"([{"verified": 1, "note": 0, "label": "a", "label": "b"}])",
                  "invalid type: integer `1`, expected a boolean"},
             ListCase{R"([{"note": 0, "verified": 1, "label": "a", "label": "b"}])",
                  "unknown field `note`, expected one of `label`, `reference`, `verified`"},
             ListCase{R"([{"reference": "r", "reference": "s", "note": 0, "label": 1}])", "duplicate field `reference`"},
             ListCase{R"([{"verified": true, "label": "a"}])", "missing field `reference`"},
         }) {
        EXPECT_EQ(failure(c.input), c.error) << c.input;
    }
}

TEST(RecordLists, FromBufferedContent) {
    auto held = [](std::string_view text) {
        auto v = parse(text);
        EXPECT_TRUE(v.ok()) << text;
        return v.ok() ? std::move(v).value() : Value();
    };
    auto empty = read_from_buffered<Groups>(held("[]"));
    ASSERT_TRUE(empty.ok()) << empty.error();
    EXPECT_TRUE(empty->empty());
    auto two = read_from_buffered<Groups>(held(R"([[1, 1, "A"], {"id": 2, "workspace_id": 1, "display_name": "B"}])"));
    ASSERT_TRUE(two.ok()) << two.error();
    ASSERT_EQ(two->size(), 2u);
    EXPECT_EQ((*two)[1].display_name, "B");
    EXPECT_EQ(read_from_buffered<Groups>(held("null")).error(), "invalid type: null, expected a sequence");
    EXPECT_EQ(read_from_buffered<Groups>(held(R"([[1, 1, "A"], [2, 1, "B"], {"id": 3, "workspace_id": 1}])")).error(),
              "missing field `display_name`");
    EXPECT_EQ(read_from_buffered<Quarantined>(held(R"([{"kind": "task", "id": 4, "reason": "r", "note": 1}])")).error(),
              "unknown field `note`, expected one of `kind`, `id`, `reason`");
}


// A shared list is written as the same list in a vector is, at any depth and
// in both forms, also after changes to it and to a copy sharing its chunks;
// the measured length is the written one.
TEST(RecordLists, ASharedListIsWrittenAsItsVectorIs) {
    using manager::ReceiptTombstone;
    const auto tombstone = [](int i) {
        return ReceiptTombstone{"ns-" + std::to_string(i % 3), "call \"" + std::to_string(i) + "\"\n", 7u + i % 2,
                                "digest-" + std::to_string(i), manager::ReceiptClass::Applied, "d\u00e9"};
    };
    manager::ManagerSnapshot state;
    std::vector<ReceiptTombstone> model;
    const auto check = [&](const std::string& step) {
        manager::ManagerSnapshot plain_copy = state;
        const std::vector<ReceiptTombstone> list(state.receipt_tombstones.begin(), state.receipt_tombstones.end());
        ASSERT_EQ(list, model) << step;
        for (TextForm form : {TextForm::Pretty, TextForm::Compact}) {
            // Alone, and nested one and two arrays deep beside other elements.
            EXPECT_EQ(*try_write_to_text(state.receipt_tombstones, form), *try_write_to_text(model, form)) << step;
            const std::vector<base::SharedList<ReceiptTombstone>> shared_one{{}, state.receipt_tombstones,
                                                                              state.receipt_tombstones};
            const std::vector<std::vector<ReceiptTombstone>> plain_one{{}, model, model};
            EXPECT_EQ(*try_write_to_text(shared_one, form), *try_write_to_text(plain_one, form)) << step;
            const std::vector<std::vector<base::SharedList<ReceiptTombstone>>> shared_two{shared_one, {}, shared_one};
            const std::vector<std::vector<std::vector<ReceiptTombstone>>> plain_two{plain_one, {}, plain_one};
            EXPECT_EQ(*try_write_to_text(shared_two, form), *try_write_to_text(plain_two, form)) << step;
            const std::string text = *try_write_to_text(state, form);
            EXPECT_EQ(*try_measure_text(state, form), text.size()) << step;
            EXPECT_EQ(*try_write_to_text(plain_copy, form), text) << step;
        }
    };
    check("empty");
    for (int i = 0; i < 200; ++i) {
        state.receipt_tombstones.push_back(tombstone(i));
        model.push_back(tombstone(i));
        if (i == 0 || i == 63 || i == 64 || i == 130) check("after push " + std::to_string(i));
    }
    check("200");
    manager::ManagerSnapshot before = state;
    const std::vector<ReceiptTombstone> before_model = model;
    state.receipt_tombstones.erase_where([](std::size_t i) { return i % 17 == 3; });
    std::erase_if(model,
                  [&](const ReceiptTombstone& t) { return std::stoi(t.canonical_digest.substr(7)) % 17 == 3; });
    check("after removals");
    state.receipt_tombstones.edit(5).call_id = "edited";
    model[5].call_id = "edited";
    check("after an edit");
    // The copy taken before still writes what it held.
    EXPECT_EQ(*try_write_to_text(before.receipt_tombstones, TextForm::Pretty),
              *try_write_to_text(before_model, TextForm::Pretty));
    // Read back from its text, it is the same list.
    auto read = read_record_from_text<manager::ManagerSnapshot>(*try_write_to_text(state, TextForm::Pretty));
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_TRUE(read->receipt_tombstones == state.receipt_tombstones);
}

}  // namespace
}  // namespace vantoril::json
