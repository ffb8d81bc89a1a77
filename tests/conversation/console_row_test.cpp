#include "conversation/console_row.h"

#include <gtest/gtest.h>

#include "json/text_reader.h"
#include "json/writer.h"
#include "support/json_text.h"

namespace vantoril::conversation {
namespace {

using test::parse_json;

// A row with all optional fields absent.
ConsoleRow bare_row() {
    ConsoleRow row;
    row.id = "row-1";
    row.key = RowKey{0, 1, 1, 1};
    row.name = "agent";
    row.output = "hi";
    return row;
}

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
    row.output = "ok \u00E9\n";
    row.active = false;
    row.epoch = 3;
    row.turn = 4294967296ull;
    row.at_ms = 1700000000000ull;
    row.start_missing = true;
    row.placement_fixed = true;
    row.command = "ctest";
    row.cwd = "/work";
    row.exit_code = -1;
    row.duration_ms = 250;
    row.late_output = true;
    return row;
}

std::string row_text(const ConsoleRow& row) {
    const Result<json::Value> value = write_console_row_to_value(row);
    EXPECT_TRUE(value.ok());
    return value.ok() ? json::write_compact(*value) : std::string();
}

TEST(ConsoleRowJson, WritesAllTwentyKeysInByteOrderWithNullsForAbsentValues) {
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

TEST(ConsoleRowJson, RowsReadBackEqualToThemselvesFromObjectAndArrayForms) {
    for (const ConsoleRow& row : {bare_row(), full_row()}) {
        SCOPED_TRACE(row.id);
        const json::Value value = *write_console_row_to_value(row);
        const Result<ConsoleRow> read = read_console_row_from_value(value);
        ASSERT_TRUE(read.ok()) << read.error();
        EXPECT_EQ(*read, row);
        const Result<ConsoleRow> from_object = read_console_row_from_object(value.as_object());
        ASSERT_TRUE(from_object.ok()) << from_object.error();
        EXPECT_EQ(*from_object, row);
    }
    const Result<ConsoleRow> from_array = read_console_row_from_array(parse_json(
        R"(["row-7",[3,17,1,18],"Agent","Command","Builder","Run tests","completed","Warn","ok \u00e9\n",false,3,)"
        R"(4294967296,1700000000000,true,true,"ctest","/work",-1,250,true])").as_array());
    ASSERT_TRUE(from_array.ok()) << from_array.error();
    EXPECT_EQ(*from_array, full_row());
}

TEST(ConsoleRowJson, ReaderFailuresCarryTheReadersTexts) {
    const std::string base = row_text(bare_row());
    // The bare row's text with one member replaced (or removed when `value` is empty).
    auto with = [&](std::string_view key, std::string_view value) {
        json::Value v = parse_json(base);
        if (value.empty()) v.as_object().erase(key);
        else v.as_object().set(std::string(key), parse_json(value));
        return v;
    };
    struct Case {
        const char* key;
        const char* value;
        const char* error;  // empty: the row reads
    };
    const Case cases[] = {
        {"key", "[1, 2, 3, 4]", ""},
        {"key", "[1, 2, 256, 4]", "invalid value: integer `256`, expected u8"},
        {"key", "[1, 2, 3]", "invalid length 3, expected a tuple of size 4"},
        {"key", "[1, 2, 3, 4, 5]", "invalid length 5, expected fewer elements in array"},
        {"key", "\"1,2,3,4\"", "invalid type: string \"1,2,3,4\", expected a tuple of size 4"},
        {"author", "\"agent\"", "unknown variant `agent`, expected one of `Agent`, `User`, `Local`"},
        {"author", "{\"User\": null}", ""},
        {"late_output", "", "missing field `late_output`"},
        {"epoch", "", "missing field `epoch`"},
        {"status", "", ""},
        {"exit_code", "-1", ""},
        {"exit_code", "9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64"},
        {"exit_code", "\"1\"", "invalid type: string \"1\", expected i64"},
        {"exit_code", "1.0", "invalid type: floating point `1.0`, expected i64"},
        {"exit_code", "-9223372036854775808", ""},
        {"duration_ms", "-1", "invalid value: integer `-1`, expected u64"},
        {"turn", "4294967296", ""},
        {"note", "[{\"deep\": [1, 2]}]", ""},
        {"active", "\"true\"", "invalid type: string \"true\", expected a boolean"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.value);
        const Result<ConsoleRow> read = read_console_row_from_value(with(c.key, c.value));
        if (*c.error == '\0') {
            EXPECT_TRUE(read.ok()) << read.error();
        } else {
            ASSERT_FALSE(read.ok());
            EXPECT_EQ(read.error(), c.error);
        }
    }
    const Result<ConsoleRow> no_status = read_console_row_from_value(with("status", ""));
    ASSERT_TRUE(no_status.ok());
    EXPECT_FALSE(no_status->status);
    const Result<ConsoleRow> big_turn = read_console_row_from_value(with("turn", "4294967296"));
    ASSERT_TRUE(big_turn.ok());
    EXPECT_EQ(big_turn->turn, 4294967296ull);
    const Result<ConsoleRow> negative = read_console_row_from_value(with("exit_code", "-1"));
    ASSERT_TRUE(negative.ok());
    EXPECT_EQ(negative->exit_code, -1);

    const Result<ConsoleRow> short_array = read_console_row_from_array(
        parse_json(R"(["row-1",[0,1,1,1],"Agent","Text","agent","",null,"Neutral","hi",false,0,null,null,false,)"
                   R"(false,null,null,null,null])")
            .as_array());
    ASSERT_FALSE(short_array.ok());
    EXPECT_EQ(short_array.error(), "invalid length 19, expected struct ConsoleRow with 20 elements");
}

TEST(ConsoleRowJson, EnumerationsReadNamesOrSingleKeyObjects) {
    EXPECT_EQ(static_cast<int>(*read_console_severity(json::Value("Warn"))), 2);
    EXPECT_EQ(static_cast<int>(*read_console_severity(json::Value("Bad"))), 3);
    EXPECT_EQ(*read_console_panel(parse_json(R"({"Tool": null})")), Panel::Tool);
    EXPECT_EQ(*read_console_author(json::Value("Local")), Author::Local);
    const Result<Panel> unknown = read_console_panel(json::Value("text"));
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error(), "unknown variant `text`, expected one of `Text`, `Tool`, `Command`");
    const Result<Severity> severity = read_console_severity(json::Value("Error"));
    ASSERT_FALSE(severity.ok());
    EXPECT_EQ(severity.error(), "unknown variant `Error`, expected one of `Neutral`, `Ok`, `Warn`, `Bad`");
    const struct {
        const char* text;
        const char* error;
    } refused[] = {
        {"3", "invalid type: integer `3`, expected string or map"},
        {"{}", "invalid value: map, expected map with a single key"},
        {R"({"Agent": null, "User": null})", "invalid value: map, expected map with a single key"},
        {R"({"Agent": 1})", "invalid type: integer `1`, expected unit"},
        {R"({"agent": null})", "unknown variant `agent`, expected one of `Agent`, `User`, `Local`"},
    };
    for (const auto& c : refused) {
        const Result<Author> read = read_console_author(parse_json(c.text));
        ASSERT_FALSE(read.ok()) << c.text;
        EXPECT_EQ(read.error(), c.error) << c.text;
    }
    EXPECT_EQ(console_panel_kind_name(Panel::Command), "Command");
    EXPECT_EQ(console_author_name(Author::User), "User");
    EXPECT_EQ(console_severity_name(Severity::Warn), "Warn");
}

TEST(ConsoleDocumentJson, WritesKeysInByteOrderAndAnEmptyRowList) {
    const ConsoleDocument empty{"Builder", "Claude", true, {}};
    const Result<std::string> text = write_console_document_text(empty);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text, R"({"display_name":"Builder","provider":"Claude","rows":[],"trimmed":true})");
}

TEST(ConsoleDocumentJson, RoundTripsByteIdenticallyThroughText) {
    ConsoleRow instruction = bare_row();
    instruction.id = "local-1";
    instruction.author = Author::User;
    instruction.name = "You";
    instruction.key = RowKey{3, 17, 0, 17};
    instruction.status = "sent";
    instruction.output = "quote \" backslash \\ tab \t line\n emoji \U0001F600 control \x01";
    const ConsoleDocument document{"Bu\u00EFlder", "Codex", false, {instruction, full_row(), bare_row()}};
    const std::string first = *write_console_document_text(document);
    const Result<ConsoleDocument> read = read_console_document_text(first);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(*read, document);
    EXPECT_EQ(*write_console_document_text(*read), first);
    // Through a parsed value as well.
    const Result<ConsoleDocument> from_value = read_console_document_from_value(parse_json(first));
    ASSERT_TRUE(from_value.ok()) << from_value.error();
    EXPECT_EQ(*write_console_document_text(*from_value), first);
}

TEST(ConsoleDocumentJson, ReaderFailuresAndLenience) {
    struct Case {
        const char* text;
        const char* error;
    };
    const std::string row = row_text(bare_row());
    json::Value no_epoch = parse_json(row);
    no_epoch.as_object().erase("epoch");
    const std::string bad_row = json::write_compact(no_epoch);
    const std::string three_rows = R"({"display_name":"a","provider":"Codex","trimmed":false,"rows":[)" + row + "," +
                                   row + "," + bad_row + "]}";
    const std::string extra = R"({"display_name":"a","provider":"Codex","trimmed":false,"rows":[],"x":{"y":[1]}})";
    const Case cases[] = {
        {three_rows.c_str(), "missing field `epoch`"},
        {R"({"display_name":"a","provider":"Codex","rows":[]})", "missing field `trimmed`"},
        {R"({"display_name":"a","provider":"Codex","trimmed":false})", "missing field `rows`"},
        {R"(["a","Codex",false])", "invalid length 3, expected struct ConsoleDocument with 4 elements"},
        {R"(["a","Codex",false,[]])", ""},
        {extra.c_str(), ""},
        {R"("doc")", "invalid type: string \"doc\", expected struct ConsoleDocument"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Result<ConsoleDocument> read = read_console_document_from_value(parse_json(c.text));
        if (*c.error == '\0') {
            EXPECT_TRUE(read.ok()) << read.error();
        } else {
            ASSERT_FALSE(read.ok());
            EXPECT_EQ(read.error(), c.error);
        }
    }
    const Result<std::vector<ConsoleRow>> list = read_console_row_list_from_value(parse_json("[" + row + "]"));
    ASSERT_TRUE(list.ok()) << list.error();
    EXPECT_EQ(list->size(), 1u);
}

}  // namespace
}  // namespace vantoril::conversation
