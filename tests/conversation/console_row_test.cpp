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

TEST(ConsoleDocumentJson, WritesKeysInByteOrderAndAnEmptyRowList) {
    const ConsoleDocument empty{"Builder", "Claude", true, {}};
    const Result<std::string> text = write_console_document_text(empty);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text, R"({"display_name":"Builder","provider":"Claude","rows":[],"trimmed":true})");
}


// A document of one row object, read back through the document reader.
Result<ConsoleDocument> read_one_row(json::Value row) {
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
        const Result<ConsoleDocument> read = read_one_row(parse_json(row_text(row)));
        ASSERT_TRUE(read.ok()) << read.error();
        ASSERT_EQ(read->rows.size(), 1u);
        EXPECT_EQ(read->rows[0], row);
    }
    // Optional keys may be absent; every flag is required.
    json::Value no_status = parse_json(row_text(full_row()));
    no_status.as_object().erase("status");
    const Result<ConsoleDocument> without_status = read_one_row(std::move(no_status));
    ASSERT_TRUE(without_status.ok()) << without_status.error();
    EXPECT_FALSE(without_status->rows[0].status);
    for (const char* key : {"late_output", "id", "key", "severity", "epoch"}) {
        SCOPED_TRACE(key);
        json::Value missing = parse_json(row_text(full_row()));
        missing.as_object().erase(key);
        const Result<ConsoleDocument> refused = read_one_row(std::move(missing));
        ASSERT_FALSE(refused.ok());
        EXPECT_NE(refused.error().find(key), std::string::npos) << refused.error();
    }
}

TEST(ConsoleRowJson, EnumerationsReadByNameOrAsAOneKeyObject) {
    struct Case {
        const char* severity;
        bool ok;
        Severity want;
    };
    const Case cases[] = {{R"("Warn")", true, Severity::Warn},
                          {R"("Bad")", true, Severity::Bad},
                          {R"({"Ok":null})", true, Severity::Ok},
                          {R"("Error")", false, Severity::Neutral}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.severity);
        json::Value row = parse_json(row_text(bare_row()));
        row.as_object().set("severity", parse_json(c.severity));
        const Result<ConsoleDocument> read = read_one_row(std::move(row));
        ASSERT_EQ(read.ok(), c.ok) << (read.ok() ? std::string() : read.error());
        if (c.ok) EXPECT_EQ(read->rows[0].severity, c.want);
    }
    EXPECT_EQ(static_cast<int>(Severity::Warn), 2);
    EXPECT_EQ(static_cast<int>(Severity::Bad), 3);
}

TEST(ConsoleRowJson, ARowMayBeTheArrayOfItsTwentyValues) {
    const ConsoleRow row = full_row();
    json::Array values;
    const json::Value object = parse_json(row_text(row));
    for (const char* key : {"id", "key", "author", "panel", "name", "title", "status", "severity", "output", "active",
                            "epoch", "turn", "at_ms", "start_missing", "placement_fixed", "command", "cwd",
                            "exit_code", "duration_ms", "late_output"})
        values.push_back(*object.find(key));
    const Result<ConsoleDocument> read = read_one_row(json::Value(values));
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read->rows[0], row);
    values.pop_back();
    EXPECT_FALSE(read_one_row(json::Value(std::move(values))).ok());
}

}  // namespace
}  // namespace vantoril::conversation
