/*
 * Pins down the JSON form of conversation rows and documents: the text the writer emits, the
 * messages the reader gives for bad input, and the round trip between the two. Two sample rows,
 * one bare and one filled, feed the writing and round-trip tests, while two text builders make
 * small inputs with chosen parts swapped for the reading tables. Reading is checked in two forms,
 * an object looked up by key and an array read by position, and they differ in what may be left
 * out. Rows are read directly, inside a document, or as a plain list, and in the last two the
 * first bad row decides the error.
 */
#include "conversation/console_row.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "json/text_reader.h"
#include "json/writer.h"
#include "support/json_text.h"
#include "support/read_rows.h"

namespace vantoril::conversation {
namespace {

using test::parse_json;

// A row with all optional fields absent.
ConsoleRow bare_row() {
    // Fields not set here keep their defaults, and the writing test relies on them: author Agent,
    // panel Text, severity Neutral, epoch 0, false flags and an empty title.
    ConsoleRow row;
    row.id = "row-1";
    row.key = RowKey{0, 1, 1, 1};
    row.name = "agent";
    row.output = "hi";
    return row;
}

// A row with the optional fields filled in, so that a value lost or moved to another field on the
// way through JSON shows up when rows are compared.
ConsoleRow full_row() {
    ConsoleRow row;
    row.id = "row-7";
    row.key = RowKey{3, 17, 1, 18};
    row.author = Author::Agent;
    row.panel = Panel::Command;
    row.name = "Builder";
    row.title = "Run tests";
    row.status = "completed";
    row.severity = Severity::Warn;
    // Holds one character outside ASCII and one newline: the writer leaves the first as it is and
    // escapes the second.
    row.output = "ok \u00E9\n";
    row.active = false;
    row.epoch = 3;
    // This is 2^32, one more than an unsigned 32-bit integer can hold, so a narrowing step in the
    // writer or reader would change it.
    row.turn = 4294967296ull;
    row.at_ms = 1700000000000ull;
    row.start_missing = true;
    row.placement_fixed = true;
    row.command = "ctest";
    row.cwd = "/work";
    // A negative code checks that the field is handled as signed, unlike the counters and times
    // around it.
    row.exit_code = -1;
    row.duration_ms = 250;
    row.late_output = true;
    return row;
}

// Turns a row into compact JSON through the value writer. A failed write is recorded as a test
// failure and gives an empty string, so the value is not dereferenced and the caller goes on to
// fail on its own comparison.
std::string row_text(const ConsoleRow& row) {
    const Result<json::Value> value = write_console_row_to_value(row);
    EXPECT_TRUE(value.ok());
    return value.ok() ? json::write_compact(*value) : std::string();
}

TEST(ConsoleRowJson, WritesAllTwentyKeysInByteOrderWithNullsForAbsentValues) {
    // An absent optional is written as null rather than left out, so the key set stays the same
    // for both rows. The title is not optional, so an unset one appears as an empty string.
    EXPECT_EQ(row_text(bare_row()),
              R"({"active":false,"at_ms":null,"author":"Agent","command":null,"cwd":null,"duration_ms":null,)"
              R"("epoch":0,"exit_code":null,"id":"row-1","key":[0,1,1,1],"late_output":false,"name":"agent",)"
              R"("output":"hi","panel":"Text","placement_fixed":false,"severity":"Neutral","start_missing":false,)"
              R"("status":null,"title":"","turn":null})");
    EXPECT_EQ(row_text(full_row()),
              R"({"active":false,"at_ms":1700000000000,"author":"Agent","command":"ctest","cwd":"/work",)"
              R"("duration_ms":250,"epoch":3,"exit_code":-1,"id":"row-7","key":[3,17,1,18],"late_output":true,)"
              "\"name\":\"Builder\",\"output\":\"ok \u00E9\\n\",\"panel\":\"Command\",\"placement_fixed\":true,"
              R"("severity":"Warn","start_missing":true,"status":"completed","title":"Run tests","turn":4294967296})");
}

TEST(ConsoleDocumentJson, WritesKeysInByteOrderAndAnEmptyRowList) {
    // The fields are given in declaration order (display name, provider, trimmed, rows), whereas
    // the text lists rows before trimmed because keys are sorted.
    const ConsoleDocument empty{"Builder", "Claude", true, {}};
    const Result<std::string> text = write_console_document_text(empty);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text, R"({"display_name":"Builder","provider":"Claude","rows":[],"trimmed":true})");
}

// A row's members, minus the ones named, with `extra` spliced in.
std::string row_json(const std::string& extra, const std::vector<std::string>& drop = {}) {
    // These are the thirteen required members, in the order the reader checks for them; the seven
    // optional ones are left out. To replace a member, name it in `drop` and pass the new text in
    // `extra`, otherwise the key would appear twice.
    const std::vector<std::pair<std::string, std::string>> members{
        {"id", R"("r")"},          {"key", "[1,2,3,4]"},   {"author", R"("Agent")"},
        {"panel", R"("Text")"},    {"name", R"("n")"},     {"title", R"("t")"},
        {"severity", R"("Ok")"},   {"output", R"("o")"},   {"active", "false"},
        {"epoch", "0"},            {"start_missing", "false"}, {"placement_fixed", "false"},
        {"late_output", "false"},
    };
    std::string text = "{";
    for (const auto& [key, value] : members) {
        if (std::find(drop.begin(), drop.end(), key) != drop.end()) continue;
        // The text starts as a single brace, so a size above 1 means a member has already been
        // written and a comma is due. This stays right when the first members are dropped.
        if (text.size() > 1) text += ",";
        text += "\"" + key + "\":" + value;
    }
    if (!extra.empty()) text += (text.size() > 1 ? "," : "") + extra;
    return text + "}";
}

TEST(ConsoleRowJson, ReadsTheKeyTupleExitCodeAndRequiredMembers) {
    // Pairs of input and outcome, where the outcome is ok or the error message. With several
    // members gone, the one earliest in declaration order is named: dropping title and late_output
    // reports title. The third key element must fit u8, so 256 is refused, and exit_code takes the
    // lowest i64 but not 9223372036854775808, which is one above the highest. Unknown members such
    // as note are skipped. An empty array is refused by length, since the array form needs its
    // twenty positions even for optional values.
    test::expect_value_reads<ConsoleRow>({
        {row_json(""), "ok"},
        {row_json(R"("key":[1,2,256,4])", {"key"}), "invalid value: integer `256`, expected u8"},
        {row_json(R"("key":[1,2,3])", {"key"}), "invalid length 3, expected a tuple of size 4"},
        {row_json(R"("key":[1,2,3,4,5])", {"key"}), "invalid length 5, expected fewer elements in array"},
        {row_json(R"("key":{"a":1})", {"key"}), "invalid type: map, expected a tuple of size 4"},
        {row_json(R"("key":[-1,2,3,4])", {"key"}), "invalid value: integer `-1`, expected u64"},
        {row_json(R"("author":"agent")", {"author"}),
         "unknown variant `agent`, expected one of `Agent`, `User`, `Local`"},
        {row_json(R"("panel":"text")", {"panel"}),
         "unknown variant `text`, expected one of `Text`, `Tool`, `Command`"},
        {row_json(R"("panel":{"Tool":null})", {"panel"}), "ok"},
        {row_json(R"("severity":"bad")", {"severity"}),
         "unknown variant `bad`, expected one of `Neutral`, `Ok`, `Warn`, `Bad`"},
        {row_json(R"("severity":"warn")", {"severity"}),
         "unknown variant `warn`, expected one of `Neutral`, `Ok`, `Warn`, `Bad`"},
        {row_json("", {"late_output"}), "missing field `late_output`"},
        {row_json("", {"title", "late_output"}), "missing field `title`"},
        {row_json("", {"late_output", "placement_fixed", "start_missing", "epoch", "active", "output", "severity",
                       "title", "name", "panel", "author", "key", "id"}),
         "missing field `id`"},
        {row_json("", {"late_output", "start_missing", "epoch", "severity", "panel", "key"}), "missing field `key`"},
        {row_json("", {"late_output", "placement_fixed", "epoch", "output"}), "missing field `output`"},
        {row_json("", {"late_output", "placement_fixed", "start_missing"}), "missing field `start_missing`"},
        {row_json(R"("author":"User","panel":"Command","severity":"Bad")", {"author", "panel", "severity"}), "ok"},
        {row_json(R"("exit_code":-1)"), "ok"},
        {row_json(R"("exit_code":-9223372036854775808)"), "ok"},
        {row_json(R"("exit_code":9223372036854775808)"), "invalid value: integer `9223372036854775808`, expected i64"},
        {row_json(R"("exit_code":1.0)"), "invalid type: floating point `1.0`, expected i64"},
        {row_json(R"("exit_code":"1")"), "invalid type: string \"1\", expected i64"},
        {row_json(R"("exit_code":null,"turn":null,"status":null)"), "ok"},
        {row_json(R"("duration_ms":-1)"), "invalid value: integer `-1`, expected u64"},
        {row_json(R"("note":[1,{"x":2}])"), "ok"},
        {"[]", "invalid length 0, expected struct ConsoleRow with 20 elements"},
        {"true", "invalid type: boolean `true`, expected struct ConsoleRow"},
    });
    // The table above checks acceptance and messages; this read checks that the values land in the
    // right fields and that optionals left out of the text come back empty.
    auto read = json::read_from_value<ConsoleRow>(parse_json(row_json(R"("exit_code":-1)")));
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read->key, (RowKey{1, 2, 3, 4}));
    EXPECT_EQ(read->exit_code, -1);
    EXPECT_FALSE(read->turn.has_value());
    EXPECT_FALSE(read->duration_ms.has_value());
}

// A row's array form with `key`, `author` and `exit_code` at their positions.
std::string row_array(const std::string& key, const std::string& author = R"("Agent")",
                      const std::string& exit_code = "null") {
    // The positions follow declaration order, not the sorted order the writer uses. Exit code is
    // the eighteenth value, followed by the duration and the late output flag, so a change to the
    // order of the fields has to be made here too.
    return R"(["r",)" + key + "," + author + R"(,"Text","n","t",null,"Ok","o",false,0,null,null,false,false,)" +
           R"(null,null,)" + exit_code + ",null,false]";
}

TEST(ConsoleRowJson, ReadsTheArrayFormPositionByPosition) {
    // Bad elements give the same messages as in the object form, but length matters here: nineteen
    // values are too few and twenty-one too many. In the last case the string Ok is accepted as
    // the status, which is free text, so the shift is noticed one position later, when o is read
    // as a severity.
    test::expect_value_reads<ConsoleRow>({
        {row_array("[1,2,3,4]"), "ok"},
        {row_array("[1,2,300,4]"), "invalid value: integer `300`, expected u8"},
        {row_array("[1,2,3]"), "invalid length 3, expected a tuple of size 4"},
        {row_array("[1,2,3,4,5]"), "invalid length 5, expected fewer elements in array"},
        {row_array(R"("k")"), "invalid type: string \"k\", expected a tuple of size 4"},
        {row_array("[1,2,3,4]", R"("agent")"), "unknown variant `agent`, expected one of `Agent`, `User`, `Local`"},
        {row_array("[1,2,3,4]", R"("Agent")", "-1"), "ok"},
        {row_array("[1,2,3,4]", R"("Agent")", "1.5"), "invalid type: floating point `1.5`, expected i64"},
        {R"(["r",[1,2,3,4],"Agent","Text","n","t",null,"Ok","o",false,0,null,null,false,false,null,null,null,null])",
         "invalid length 19, expected struct ConsoleRow with 20 elements"},
        {R"(["r",[1,2,3,4],"Agent","Text","n","t",null,"Ok","o",false,0,null,null,false,false,null,null,null,null,)"
         R"(false,1])",
         "invalid length 21, expected fewer elements in array"},
        // Without the status position, the severity is read from the output's place.
        {R"(["r",[1,2,3,4],"Agent","Text","n","t","Ok","o"])",
         "unknown variant `o`, expected one of `Neutral`, `Ok`, `Warn`, `Bad`"},
    });
    // The arguments differ from the builder's defaults, so these checks can't pass on a value that
    // was ignored: the author is User rather than Agent and the exit code is -1 rather than null.
    auto read = json::read_from_value<ConsoleRow>(parse_json(row_array("[5,6,7,8]", R"("User")", "-1")));
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read->key, (RowKey{5, 6, 7, 8}));
    EXPECT_EQ(read->author, Author::User);
    EXPECT_EQ(read->exit_code, -1);
    EXPECT_FALSE(read->status.has_value());
}

TEST(ConsoleDocumentJson, ReadsRowsAndFailsOnTheFirstBadRow) {
    const std::string good = row_json("");
    // Serves as the bad row after two good ones, which shows that reading goes past the first row
    // and that one bad row fails the whole document.
    const std::string no_epoch = row_json("", {"epoch"});
    // The document follows the same rules as a row: the earliest missing field is named, extra
    // object members are ignored, and the array form needs its exact length. With both
    // display_name and trimmed absent, display_name is reported. An error inside a row comes
    // through without a prefix giving the row's index.
    test::expect_value_reads<ConsoleDocument>({
        {R"({"display_name":"B","provider":"Claude","trimmed":false,"rows":[)" + good + "]}", "ok"},
        {R"({"display_name":"B","provider":"Claude","trimmed":false,"rows":[)" + good + "," + good + "," + no_epoch +
             "]}",
         "missing field `epoch`"},
        {R"({"display_name":"B","provider":"Claude","rows":[]})", "missing field `trimmed`"},
        {R"({"provider":"Claude","rows":[]})", "missing field `display_name`"},
        {R"(["B","Claude",true])", "invalid length 3, expected struct ConsoleDocument with 4 elements"},
        {R"(["B","Claude",true,[]])", "ok"},
        {R"({"display_name":"B","provider":"Claude","trimmed":false,"rows":[7]})",
         "invalid type: integer `7`, expected struct ConsoleRow"},
        {R"({"display_name":"B","provider":"Claude","trimmed":false,"rows":{}})", "invalid type: map, expected a sequence"},
        {R"({"display_name":"B","provider":"Claude","trimmed":true,"rows":[],"x":null})", "ok"},
    });
    auto doc = read_console_document_from_value(
        parse_json(R"({"display_name":"B","provider":"Claude","trimmed":true,"rows":[)" + good + "]}"));
    ASSERT_TRUE(doc.ok()) << doc.error();
    ASSERT_EQ(doc->rows.size(), 1u);
    EXPECT_EQ(doc->rows[0].severity, Severity::Ok);
    // The two forms can be mixed: here the document is an array while its row is still an object.
    // Comparing whole documents shows that the outer form leaves no trace in the result.
    auto by_position = read_console_document_from_value(parse_json(R"(["B","Claude",true,[)" + good + "]]"));
    ASSERT_TRUE(by_position.ok()) << by_position.error();
    EXPECT_EQ(*by_position, *doc);
    // Four good values do not make up for a fifth. In the object form an extra member is accepted,
    // but an extra position is an error.
    auto extra = read_console_document_from_value(parse_json(R"(["B","Claude",true,[],0])"));
    ASSERT_FALSE(extra.ok());
    EXPECT_EQ(extra.error(), "invalid length 5, expected fewer elements in array");
}

// A document of one row object, read back through the document reader.
Result<ConsoleDocument> read_one_row(json::Value row) {
    // Takes the row as a JSON value rather than a ConsoleRow, so that callers can erase or replace
    // members first or pass the array form. The document's own fields are fixed and valid, which
    // leaves the row as the cause of a failure.
    json::Array rows;
    rows.push_back(std::move(row));
    json::Object document;
    document.set("display_name", json::Value(std::string("Builder")));
    document.set("provider", json::Value(std::string("Codex")));
    document.set("trimmed", json::Value(false));
    document.set("rows", json::Value(std::move(rows)));
    return read_console_document_from_value(json::Value(std::move(document)));
}

TEST(ConsoleRowJson, ReadsWrittenRowsBackAndChecksRequiredKeys) {
    for (const ConsoleRow& row : {bare_row(), full_row()}) {
        SCOPED_TRACE(row.id);
        // The row goes through writing, text parsing and the document reader, and is then compared
        // as a whole, so a field that the writer and reader treat differently breaks the test.
        const Result<ConsoleDocument> read = read_one_row(parse_json(row_text(row)));
        ASSERT_TRUE(read.ok()) << read.error();
        ASSERT_EQ(read->rows.size(), 1u);
        EXPECT_EQ(read->rows[0], row);
    }
    // Optional keys may be absent; every flag is required.
    json::Value no_status = parse_json(row_text(full_row()));
    // The writer puts out a key even for an empty optional, so the key has to be erased to test
    // true absence as opposed to null.
    no_status.as_object().erase("status");
    const Result<ConsoleDocument> without_status = read_one_row(std::move(no_status));
    ASSERT_TRUE(without_status.ok()) << without_status.error();
    EXPECT_FALSE(without_status->rows[0].status);
    // A sample of required keys, taken from the start, middle and end of the row. A fresh copy is
    // parsed for each, so exactly one key is missing at a time.
    for (const char* key : {"late_output", "id", "key", "severity", "epoch"}) {
        SCOPED_TRACE(key);
        json::Value missing = parse_json(row_text(full_row()));
        missing.as_object().erase(key);
        const Result<ConsoleDocument> refused = read_one_row(std::move(missing));
        ASSERT_FALSE(refused.ok());
        // Looks just for the key inside the message; the full wording is checked in the reading
        // table.
        EXPECT_NE(refused.error().find(key), std::string::npos) << refused.error();
    }
}

TEST(ConsoleRowJson, EnumerationsReadByNameOrAsAOneKeyObject) {
    struct Case {
        const char* severity;
        bool ok;
        Severity want;
    };
    // The object spelling uses the variant's name as its one key, with null as the value. In the
    // refused case the wanted severity is a filler that is not compared.
    const Case cases[] = {{R"("Warn")", true, Severity::Warn},
                          {R"("Bad")", true, Severity::Bad},
                          {R"({"Ok":null})", true, Severity::Ok},
                          {R"("Error")", false, Severity::Neutral}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.severity);
        json::Value row = parse_json(row_text(bare_row()));
        // Replaces the Neutral severity written by bare_row. None of the accepted cases expects
        // Neutral, so a reader that left the default in place would fail.
        row.as_object().set("severity", parse_json(c.severity));
        const Result<ConsoleDocument> read = read_one_row(std::move(row));
        ASSERT_EQ(read.ok(), c.ok) << (read.ok() ? std::string() : read.error());
        if (c.ok) EXPECT_EQ(read->rows[0].severity, c.want);
    }
    // The numeric values are fixed as well, so reordering the enumerators or inserting one before
    // Warn breaks this test.
    EXPECT_EQ(static_cast<int>(Severity::Warn), 2);
    EXPECT_EQ(static_cast<int>(Severity::Bad), 3);
}

TEST(ConsoleRowJson, ARowMayBeTheArrayOfItsTwentyValues) {
    const ConsoleRow row = full_row();
    json::Array values;
    const json::Value object = parse_json(row_text(row));
    // The values are picked out of the written object in declaration order, which turns the sorted
    // object into the positional form. The result of find is dereferenced without a check, which
    // relies on the writer putting out all twenty keys.
    for (const char* key : {"id", "key", "author", "panel", "name", "title", "status", "severity", "output", "active",
                            "epoch", "turn", "at_ms", "start_missing", "placement_fixed", "command", "cwd",
                            "exit_code", "duration_ms", "late_output"})
        values.push_back(*object.find(key));
    // Passes a copy of the array, because the list is shortened and used again below.
    const Result<ConsoleDocument> read = read_one_row(json::Value(values));
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read->rows[0], row);
    // Removes late_output, the last position. Nineteen values are refused even though the
    // remaining ones are unchanged.
    values.pop_back();
    EXPECT_FALSE(read_one_row(json::Value(std::move(values))).ok());
}

TEST(ConsoleRowRecord, RowListsInOrderUntilOneFails) {
    const std::string good = row_json("");
    const std::string no_epoch = row_json("", {"epoch"});
    // The last two lists hold the same two bad elements in opposite order, and the error changes
    // with them, which shows that reading stops at the first failure. The count is compared for
    // successful reads, so the 0 in the failing cases has no effect.
    const struct {
        std::string text, result;
        std::size_t count;
    } lists[] = {
        {"[]", "ok", 0},
        {"[" + good + "," + good + "]", "ok", 2},
        {"[" + good + "," + no_epoch + ",7]", "missing field `epoch`", 0},
        {"[" + good + ",7," + no_epoch + "]", "invalid type: integer `7`, expected struct ConsoleRow", 0},
    };
    for (const auto& c : lists) {
        auto read = read_console_row_list_from_array(parse_json(c.text).as_array());
        EXPECT_EQ(read.ok() ? std::string("ok") : read.error(), c.result) << c.text;
        if (read.ok()) EXPECT_EQ(read->size(), c.count) << c.text;
    }
}

}  // namespace
}  // namespace vantoril::conversation
