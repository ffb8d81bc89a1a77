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

}  // namespace
}  // namespace vantoril::conversation
