// The inspection engine: overview, exact chunked section reads, multi-record
// reads and the control-center dispatch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/digests.h"
#include "json/writer.h"
#include "manager/manager_digests.h"
#include "manager/manager_inspection.h"
#include "support/json_text.h"

namespace vantoril::manager {
namespace {

using json::Array;
using json::Object;
using json::Value;
using test::parse_json;

// The sizes are chosen to cross the preview limits: 20 tasks against 8 shown elements and 200
// characters against 160. The deliveries mix kinds and correlation ids for the filter tests.
Value sections() {
    Array tasks;
    for (int i = 1; i <= 20; ++i) tasks.push_back(parse_json("{\"id\":" + std::to_string(i) + ",\"title\":\"T\",\"tags\":[1,2]}"));
    Object s;
    s.set("tasks", Value(std::move(tasks)));
    // The second agent has a text id beside a numeric agent_id, which separates the record lookup
    // from the nested hints: the lookup finds it by 8, while the hints give no id for such a
    // record.
    s.set("agents", parse_json(R"([{"agent_id":7,"display_name":"Seven"},{"id":"x","agent_id":8}])"));
    s.set("deliveries", parse_json(R"([{"id":1,"kind":"message","correlation_id":"c1"},
                                       {"id":2,"kind":"assignment","correlation_id":"c1"},
                                       {"id":3,"kind":"message","correlation_id":"c2"}])"));
    s.set("workspace", std::string(200, 'w'));
    return Value(std::move(s));
}

ControlCenterView fake_view() {
    return [](const Value&, const std::optional<std::string>& since) -> Result<Value> {
        Object o;
        o.set("since", since ? Value(*since) : Value(nullptr));
        return Value(std::move(o));
    };
}

// The default argument builds new sections for each call. Revisions still match between calls
// because the same content gives the same text.
Result<Value> inspect(std::string_view args, Value s = sections()) {
    return inspect_manager_sections(std::move(s), parse_json(args), fake_view());
}

std::string outcome(const Result<Value>& r) { return r ? "ok" : r.error(); }

// One bad argument object per row, each with the exact text the caller gets. Where an object could
// fail in several ways, the row also fixes which check answers first:
// {"section":"tasks","offset":1} has a valid offset and is stopped for lacking a revision.
TEST(ManagerInspection, ArgumentRefusals) {
    struct Row {
        const char* args;
        std::string error;
    };
    // The dash in the byte-range message is written as hex escapes and the literal is split before
    // "128". A hex escape takes as many hex digits as follow it, so without the split the digits
    // would become part of the character.
    const std::vector<Row> rows = {
        {"[]", "Inspect expects an object"},
        {R"({"sectoin":"tasks"})", "Inspect accepts view, records, or legacy section/id/offset selectors"},
        {R"({"view":"control_center","limit":1})", "control_center accepts only view and since_revision"},
        {R"({"view":"overview"})", "Unknown inspection view"},
        {R"({"limit":100})", "Specify a section from the overview"},
        {R"({"section":"nope"})", "Unknown inspection section"},
        {R"({"section":"tasks","correlation_id":"c1"})",
         "correlation_id is valid only for the deliveries section without id"},
        {R"({"section":"deliveries","correlation_id":"c1","id":null})",
         "correlation_id is valid only for the deliveries section without id"},
        {R"({"section":"deliveries","correlation_id":5})", "correlation_id must be a string"},
        {R"({"section":"deliveries","correlation_id":""})", "correlation_id must contain 1\xE2\x80\x93" "128 bytes"},
        {R"({"section":"deliveries","correlation_id":"\u00e9"})", "correlation_id must contain 1\xE2\x80\x93" "128 bytes"},
        {R"({"section":"tasks","id":-1})", "id must be a non-negative integer"},
        {R"({"section":"tasks","id":99})", "Record not found in this section"},
        {R"({"section":"workspace","id":1})", "Record not found in this section"},
        {R"({"section":"tasks","offset":1,"nextOffset":1})", "Supply only one of offset, next_offset or nextOffset"},
        {R"({"section":"tasks","offset":"1"})", "offset must be non-negative"},
        {R"({"section":"tasks","offset":1.5})", "offset must be non-negative"},
        {R"({"section":"tasks","offset":1})", "Inspection changed or revision missing; restart at offset 0"},
        {R"({"records":[{"section":"tasks"}],"section":"tasks"})", "Multi-record inspect accepts records and limit"},
        {R"({"records":{}})", "records must be an array"},
        {R"({"records":[]})", "records must contain 1 to 64 cursors"},
        {R"({"records":[1]})", "Each record cursor must be an object"},
        {R"({"records":[{}]})", "Each record cursor requires section"},
        {R"({"records":[{"section":"tasks","at":1}]})", "Record cursors accept section, id, record_revision and offset"},
        {R"({"records":[{"id":1}]})", "Each record cursor requires section"},
        {R"({"records":[{"section":"tasks","id":-2}]})", "record id must be non-negative"},
        {R"({"records":[{"section":"tasks","offset":-2}]})", "record offset must be non-negative"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args);
        EXPECT_EQ(outcome(inspect(row.args)), row.error);
    }
    // Sixty-five cursors are one more than allowed; the multi-record test below reads 64 without
    // an error. The comma goes before each element except the first because JSON allows none after
    // the last.
    std::string many = R"({"records":[)";
    for (int i = 0; i < 65; ++i) many += std::string(i ? "," : "") + R"({"section":"tasks"})";
    EXPECT_EQ(outcome(inspect(many + "]}")), "records must contain 1 to 64 cursors");
}

TEST(ManagerInspection, Overview) {
    auto r = inspect("{}");
    ASSERT_TRUE(r.ok()) << r.error();
    // The overview is a cut copy of the sections: 20 tasks become 8 and the workspace text of 200
    // characters becomes 160.
    EXPECT_EQ(r->find("tasks")->as_array().size(), 8u);
    EXPECT_EQ(r->find("workspace")->as_string().size(), 160u);
    const Value& inspection = *r->find("inspection");
    // The counts give full array lengths, so the reader learns of 20 tasks although 8 are shown.
    // The workspace section is a text and has no count.
    EXPECT_EQ(*inspection.find("counts"), parse_json(R"({"agents":2,"deliveries":3,"tasks":20})"));
    const Array& nested = inspection.find("nested_counts")->as_array();
    // agents, its two records, deliveries, tasks, then the tags of the first 8 tasks.
    ASSERT_EQ(nested.size(), 1u + 1u + 1u + 8u);
    // Sections come in order of name, so index 0 is agents, 1 is deliveries, 2 is tasks, and the
    // tags of the eight shown tasks follow. The follow-up is a ready selector for reading the full
    // array.
    EXPECT_EQ(nested[0], parse_json(R"({"path":"agents","shown_count":2,"total_count":2,"truncated":false,
                                        "follow_up":{"section":"agents","offset":0}})"));
    EXPECT_EQ(nested[2], parse_json(R"({"path":"tasks","shown_count":8,"total_count":20,"truncated":true,
                                        "follow_up":{"section":"tasks","offset":0}})"));
    // An array inside a record gets the id of that record in its follow-up, so the reader can
    // fetch task 1 alone instead of the whole section.
    EXPECT_EQ(nested[3], parse_json(R"({"path":"tasks[0].tags","shown_count":2,"total_count":2,"truncated":false,
                                        "follow_up":{"section":"tasks","offset":0,"id":1}})"));
    EXPECT_EQ(inspection.find("preview")->as_bool(), true);
}

TEST(ManagerInspection, NestedHintsUseAgentIdOnlyWithoutId) {
    Object s;
    // The first agent has no id, so its agent_id 7 is used. The second has the text id "x", and
    // its hint names no id at all instead of falling back to 8. The empty queues are still listed,
    // which makes three entries with agents itself.
    s.set("agents", parse_json(R"([{"agent_id":7,"queue":[]},{"id":"x","agent_id":8,"queue":[]}])"));
    const Array nested = collect_nested_array_counts(Value(std::move(s))).as_array();
    ASSERT_EQ(nested.size(), 3u);
    EXPECT_EQ(*nested[1].find("follow_up"), parse_json(R"({"section":"agents","offset":0,"id":7})"));
    EXPECT_EQ(*nested[2].find("follow_up"), parse_json(R"({"section":"agents","offset":0})"));
}

TEST(ManagerInspection, SectionReadInChunks) {
    const Value all = sections();
    // Offsets, totals and the revision all refer to this compact text of the section, counted in
    // bytes.
    const std::string text = json::write_compact(*all.find("tasks"));
    // A limit of 0 is raised to 4, the longest UTF-8 character, so a page can always move forward.
    // The wrong revision does no harm because a read from offset 0 starts afresh.
    auto first = inspect(R"({"section":"tasks","limit":0,"revision":"wrong"})");
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_EQ(first->find("effective_limit")->as_u64(), 4u);
    const std::string revision = first->find("revision")->as_string();
    EXPECT_EQ(revision, section_revision(text));
    // Reading on until the end gives the exact text.
    std::string joined = first->find("content")->as_string();
    std::uint64_t next = first->find("next_offset")->as_u64();
    // Later pages must send the revision of the first, which ties all the pieces to one text. The
    // requested million bytes is capped at 32768, and the loop relies on eof to end, since there
    // is no next offset to follow after the last page.
    while (true) {
        auto page = inspect(R"({"section":"tasks","limit":1000000,"offset":)" + std::to_string(next) +
                            R"(,"revision":")" + revision + "\"}");
        ASSERT_TRUE(page.ok()) << page.error();
        EXPECT_EQ(page->find("effective_limit")->as_u64(), 32768u);
        joined += page->find("content")->as_string();
        if (page->find("eof")->as_bool()) {
            EXPECT_TRUE(page->find("nextOffset")->is_null());
            break;
        }
        next = page->find("next_offset")->as_u64();
    }
    EXPECT_EQ(joined, text);
    // A negative, fractional or text limit falls back to 8192 instead of being refused. Offsets
    // are stricter: the same kinds of value are errors there, because a guessed position would
    // return the wrong piece.
    for (const char* limit : {"-5", "2.5", "\"10\""}) {
        auto r = inspect(std::string(R"({"section":"tasks","limit":)") + limit + "}");
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r->find("effective_limit")->as_u64(), 8192u);
    }
    // An offset equal to the total is valid and gives an empty last page, while one byte more is
    // refused. This read also uses the next_offset spelling, which a caller can copy straight from
    // the previous page.
    const std::string total = std::to_string(text.size());
    auto at_end = inspect(R"({"section":"tasks","next_offset":)" + total + R"(,"revision":")" + revision + "\"}");
    ASSERT_TRUE(at_end.ok()) << at_end.error();
    EXPECT_EQ(at_end->find("content")->as_string(), "");
    EXPECT_TRUE(at_end->find("eof")->as_bool());
    EXPECT_EQ(outcome(inspect(R"({"section":"tasks","offset":)" + std::to_string(text.size() + 1) + R"(,"revision":")" +
                              revision + "\"}")),
              "Invalid inspection offset");
}

TEST(ManagerInspection, ChunksNeverSplitACharacter) {
    Object s;
    // The compact text is a quote, 8189 bytes, a 4-byte character and more.
    s.set("note", std::string(8189, 'a') + "\xF0\x9F\x98\x80" + "tail");
    // With the default limit of 8192, the quote and 8189 letters fill 8190 bytes. The next
    // character would end at 8194, so the page stops before it and leaves two bytes unused.
    auto r = inspect(R"({"section":"note"})", Value(std::move(s)));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->find("next_offset")->as_u64(), 8190u);
    EXPECT_EQ(r->find("content")->as_string().size(), 8190u);
    const std::string revision = r->find("revision")->as_string();
    // The first object was moved away, so the same note is built again. Its text has to be
    // identical, or the read would fail on the revision before it got to the offset. Offset 8191
    // is the second byte of the 4-byte character.
    Object again;
    again.set("note", std::string(8189, 'a') + "\xF0\x9F\x98\x80" + "tail");
    EXPECT_EQ(outcome(inspect(R"({"section":"note","offset":8191,"revision":")" + revision + "\"}", Value(again))),
              "Invalid inspection offset");
}

TEST(ManagerInspection, RecordsByIdAndCorrelation) {
    // Reading by id gives the record itself, without an array around it, and 7 is matched against
    // agent_id because this record has no id.
    auto agent = inspect(R"({"section":"agents","id":7})");
    ASSERT_TRUE(agent.ok()) << agent.error();
    EXPECT_EQ(agent->find("content")->as_string(), R"({"agent_id":7,"display_name":"Seven"})");
    // An `id` of another kind does not hide a usable `agent_id` from the lookup.
    EXPECT_TRUE(inspect(R"({"section":"agents","id":8})").ok());
    // Delivery 2 has the same correlation id but is an assignment, so the filter drops it.
    // Delivery 3 is a message with another id.
    auto chain = inspect(R"({"section":"deliveries","correlation_id":"c1"})");
    ASSERT_TRUE(chain.ok()) << chain.error();
    EXPECT_EQ(chain->find("content")->as_string(), R"([{"correlation_id":"c1","id":1,"kind":"message"}])");
    // A correlation id that matches nothing gives an empty list, unlike an unknown record id,
    // which is an error.
    auto none = inspect(R"({"section":"deliveries","correlation_id":"c9"})");
    ASSERT_TRUE(none.ok());
    EXPECT_EQ(none->find("content")->as_string(), "[]");
}

TEST(ManagerInspection, TheCorrelationFilterKeepsOnlyMessagesWithTheExactId) {
    struct Row {
        const char* element;
        const char* id;
        bool kept;
    };
    // Both fields must be texts and match byte for byte: case, spaces and type count, so the
    // number 1 does not match "1". Other members are ignored. The escaped letter matches its two
    // UTF-8 bytes because the comparison runs on the decoded text. An element that is not an
    // object never matches.
    const std::vector<Row> rows = {
        {R"({"kind":"message","correlation_id":"c1"})", "c1", true},
        {R"({"kind":"message","correlation_id":"c1","state":"failed","extra":[1]})", "c1", true},
        {R"({"kind":"message"})", "c1", false},
        {R"({"kind":"message","correlation_id":null})", "c1", false},
        {R"({"kind":"message","correlation_id":1})", "1", false},
        {R"({"kind":"assignment","correlation_id":"c1"})", "c1", false},
        {R"({"kind":"review","correlation_id":"c1"})", "c1", false},
        {R"({"kind":"Message","correlation_id":"c1"})", "c1", false},
        {R"({"kind":"message ","correlation_id":"c1"})", "c1", false},
        {R"({"kind":["message"],"correlation_id":"c1"})", "c1", false},
        {R"({"kind":"message","correlation_id":"C1"})", "c1", false},
        {R"({"kind":"message","correlation_id":" c1"})", "c1", false},
        {R"({"kind":"message","correlation_id":"c1"})", "c1 ", false},
        {R"({"kind":"message","correlation_id":"\u00e9"})", "\xC3\xA9", true},
        {R"("message")", "c1", false},
        {"5", "c1", false},
        {R"(["message","c1"])", "c1", false},
        {"null", "c1", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.element) + " / " + row.id);
        EXPECT_EQ(is_correlated_message(parse_json(row.element), row.id), row.kept);
    }

    // The section read keeps the matches in their stored order and skips
    // elements that are no objects without an error.
    Value s = sections();
    // The matching ids are 4 and then 2, so a result sorted by id would fail. The number, the bare
    // text "c1" and the review between them are skipped.
    s.as_object().set("deliveries", parse_json(R"([7,{"id":4,"kind":"message","correlation_id":"c1"},"c1",
        {"id":5,"kind":"review","correlation_id":"c1"},{"id":2,"kind":"message","correlation_id":"c1"}])"));
    auto chain = inspect(R"({"section":"deliveries","correlation_id":"c1"})", s);
    ASSERT_TRUE(chain.ok()) << chain.error();
    EXPECT_EQ(chain->find("content")->as_string(),
              R"([{"correlation_id":"c1","id":4,"kind":"message"},{"correlation_id":"c1","id":2,"kind":"message"}])");
}

// Each cursor gets its own status, in request order, so one missing or changed record does not
// spoil the others. The six cursors cover a fresh read, a continued one, an unknown section, a
// missing revision, an offset past the end and an unknown id.
TEST(ManagerInspection, MultiRecordRead) {
    // The temporary sections live until the end of this statement, so the record is written to
    // text before they are destroyed.
    const std::string task3 = json::write_compact(*find_record_by_id(*sections().find("tasks"), 3));
    // A record's revision is the digest of its own compact text, so a change to another task does
    // not disturb a read of task 3.
    const std::string rev3 = base::fnv1a_hex_digest(task3);
    auto r = inspect(R"({"records":[
        {"section":"tasks","id":3},
        {"section":"tasks","id":3,"offset":4,"record_revision":")" + rev3 + R"("},
        {"section":"gone"},
        {"section":"tasks","id":3,"offset":10},
        {"section":"tasks","id":3,"offset":999,"record_revision":")" + rev3 + R"("},
        {"section":"tasks","id":77}]})");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->find("record_count")->as_u64(), 6u);
    const Array& e = r->find("records")->as_array();
    EXPECT_EQ(e[0].find("status")->as_string(), "ok");
    EXPECT_EQ(e[0].find("content")->as_string(), task3);
    EXPECT_EQ(e[0].find("record_revision")->as_string(), rev3);
    EXPECT_EQ(e[0].find("effective_limit")->as_u64(), 8192u);
    // Offset 4 with the matching revision continues the same text, so the content is what follows
    // the first four bytes.
    EXPECT_EQ(e[1].find("content")->as_string(), task3.substr(4));
    EXPECT_EQ(e[2].find("status")->as_string(), "not_found");
    // Something that is gone still has a revision, made from a fixed text with the section and the
    // id. With no id in the cursor the word "section" takes its place. The same absence gives the
    // same digest each time.
    EXPECT_EQ(e[2].find("record_revision")->as_string(), base::fnv1a_hex_digest("removed:gone:section"));
    EXPECT_TRUE(e[2].find("eof")->as_bool());
    EXPECT_EQ(e[2].find("total_bytes")->as_u64(), 0u);
    EXPECT_TRUE(e[2].find("id")->is_null());
    // The cursor starts at 10 without a revision, so nothing shows which text the offset belongs
    // to. The expected revision is reported as null, and eof stays false because the record is
    // still there to be read from 0.
    EXPECT_EQ(e[3].find("status")->as_string(), "record_conflict");
    EXPECT_TRUE(e[3].find("expected_revision")->is_null());
    EXPECT_FALSE(e[3].find("eof")->as_bool());
    EXPECT_EQ(e[3].find("detail")->as_string(), "This record changed. Restart only this record at offset 0.");
    // The revision is right here, but 999 is past the end of the record. The expected_revision
    // member is absent altogether, where the conflict above has it as null.
    EXPECT_EQ(e[4].find("status")->as_string(), "invalid_cursor");
    EXPECT_EQ(e[4].find("expected_revision"), nullptr);
    EXPECT_EQ(e[5].find("record_revision")->as_string(), base::fnv1a_hex_digest("removed:tasks:77"));

    std::string many = R"({"limit":32768,"records":[)";
    // Sixty-four cursors share one budget: each asks for 32768 bytes and gets 3072, together
    // 196608. The six cursors above stay under that sum with 8192 each and are not cut.
    for (int i = 0; i < 64; ++i) many += std::string(i ? "," : "") + R"({"section":"tasks"})";
    auto budget = inspect(many + "]}");
    ASSERT_TRUE(budget.ok()) << budget.error();
    EXPECT_EQ(budget->find("records")->as_array()[0].find("effective_limit")->as_u64(), 3072u);
}

// Null is no value for a cursor's id or a section read's offset, and previews
// cut texts by characters, not bytes.
TEST(ManagerInspection, NullSelectorsAndCharacterPreviews) {
    // A null selector is treated as a wrong value, not as a missing one. Leaving out the id reads
    // the whole section, so accepting null would turn a failed id lookup on the caller's side into
    // a much larger read.
    EXPECT_EQ(outcome(inspect(R"({"records":[{"section":"tasks","id":null}]})")), "record id must be non-negative");
    EXPECT_EQ(outcome(inspect(R"({"records":[{"section":"tasks","offset":null}]})")),
              "record offset must be non-negative");
    EXPECT_EQ(outcome(inspect(R"({"section":"tasks","offset":null})")), "offset must be non-negative");
    EXPECT_EQ(outcome(inspect(R"({"section":"tasks","id":null})")), "id must be a non-negative integer");
    Object s;
    std::string accented;
    // Each letter takes two bytes, so the 200 make 400 bytes and the 160 that are kept make 320. A
    // cut by bytes would keep just 80 letters.
    for (int i = 0; i < 200; ++i) accented += "\xC3\xA9";
    s.set("note", accented);
    auto r = inspect("{}", Value(std::move(s)));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->find("note")->as_string(), accented.substr(0, 320));
}

// The bounded copy: texts cut by characters to 160, arrays to 8 elements,
// objects whole, at every depth; scalars as they are.
TEST(ManagerInspection, TruncateJsonForSummary) {
    auto repeat = [](std::string_view piece, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += piece;
        return out;
    };
    const std::string four_byte = "\U0001F600";
    // Texts are tried at 160 and 161 characters, with one-byte and four-byte letters. The 160
    // four-byte letters are 640 bytes and must come back whole, which a byte limit would not
    // allow.
    const struct {
        const char* name;
        Value in;
        Value want;
    } cases[] = {
        {"null", Value(nullptr), Value(nullptr)},
        {"bool", Value(true), Value(true)},
        {"negative", Value(-12), Value(-12)},
        {"float", Value(2.5), Value(2.5)},
        {"161 characters", Value(repeat("a", 161)), Value(repeat("a", 160))},
        {"160 characters", Value(repeat("a", 160)), Value(repeat("a", 160))},
        {"160 four-byte characters", Value(repeat(four_byte, 160)), Value(repeat(four_byte, 160))},
        {"161 four-byte characters", Value(repeat(four_byte, 161)), Value(repeat(four_byte, 160))},
        {"empty text", Value(""), Value("")},
        {"nine elements", parse_json("[1,2,3,4,5,6,7,8,9]"), parse_json("[1,2,3,4,5,6,7,8]")},
        {"empty array", parse_json("[]"), parse_json("[]")},
    };
    for (const auto& c : cases) EXPECT_EQ(truncate_json_for_summary(c.in), c.want) << c.name;

    // Twenty objects with long texts: the first eight, each text cut.
    Array rows;
    // Each object repeats both limits one level down: a text of 300 characters and an array of ten
    // numbers inside another array. This shows that the cut goes on into the elements that are
    // kept.
    for (int i = 0; i < 20; ++i) {
        Object row;
        row.set("n", i);
        row.set("text", repeat("x", 300));
        row.set("nested", parse_json("[[1,2,3,4,5,6,7,8,9,10]]"));
        rows.push_back(Value(std::move(row)));
    }
    const Value cut = truncate_json_for_summary(Value(std::move(rows)));
    ASSERT_EQ(cut.as_array().size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) {
        const Value& row = cut.as_array()[i];
        // The number matches the index, so the elements kept are the first eight in their old
        // order.
        EXPECT_EQ(row.find("n")->as_u64(), i);
        EXPECT_EQ(row.find("text")->as_string(), repeat("x", 160));
        EXPECT_EQ(row.find("nested")->as_array()[0].as_array().size(), 8u);
    }

    // Fifty members stay fifty, in ascending order of name.
    Object wide;
    // The names are set from k149 down to k100, so ascending order cannot come from the order of
    // insertion. Adding 100 gives each number three digits, which makes text order agree with
    // number order.
    for (int i = 49; i >= 0; --i) wide.set("k" + std::to_string(100 + i), repeat("y", 200));
    const Value kept = truncate_json_for_summary(Value(std::move(wide)));
    ASSERT_EQ(kept.as_object().size(), 50u);
    std::string previous;
    // Each name must be greater than the one before, which also rules out duplicates. The empty
    // starting text sorts before any of the names.
    for (const auto& member : kept.as_object()) {
        EXPECT_LT(previous, std::string(member.first));
        previous = std::string(member.first);
        EXPECT_EQ(member.second.as_string(), repeat("y", 160));
    }
}

TEST(ManagerInspection, ControlCenterView) {
    // The view's result is returned as it is, without the paging fields of a section read.
    auto r = inspect(R"({"view":"control_center","since_revision":"abc"})");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, parse_json(R"({"since":"abc"})"));
    // A since_revision that is not a text is dropped, and the view runs as if none had been sent.
    // Other unexpected members, such as limit, are refused for this view.
    auto ignored = inspect(R"({"view":"control_center","since_revision":5})");
    ASSERT_TRUE(ignored.ok());
    EXPECT_EQ(*ignored, parse_json(R"({"since":null})"));
}

TEST(ManagerDigests, TextDigestIsFnv1aInSixteenLowerHexDigits) {
    // Published FNV-1a 64 values: the offset basis for no bytes, then one letter.
    EXPECT_EQ(fnv1a_hex_digest_of_text(""), "cbf29ce484222325");
    EXPECT_EQ(fnv1a_hex_digest_of_text("a"), "af63dc4c8601ec8c");
    // The text digest must agree with the base digest that the multi-record test uses for record
    // revisions, since two results for the same text could not be compared.
    EXPECT_EQ(fnv1a_hex_digest_of_text("review rationale"), base::fnv1a_hex_digest("review rationale"));
}

}  // namespace
}  // namespace vantoril::manager
