// The plugin server's keys at the level of a workspace plugin entry in the
// settings text: taken from the entry's other keys, in text order.
#include <gtest/gtest.h>

#include "json/record.h"
#include "storage/settings.h"
#include "storage/settings_json.h"

namespace vantoril::storage {
namespace {

std::string without_position(std::string text) { return text.substr(0, text.find(" at line ")); }

TEST(PluginEntryServerKeys, ReadsOrFailsWithTheReadersText) {
    const struct {
        const char* entry;
        const char* outcome;  // "ok" or the failure without its position
    } cases[] = {
        {R"({"id":1,"name":"x","command":"node"})", "ok"},
        {R"({"id":1,"name":"x","command":"node","note":1})", "ok"},
        {R"({"id":1,"note":{"a":[1]},"name":"x","note":2,"command":"node"})", "ok"},
        {R"({"id":1,"name":"x"})", "missing field `command`"},
        {R"({"id":1,"command":"node"})", "missing field `name`"},
        {R"({"id":1})", "missing field `name`"},
        {R"({"id":1,"name":"x","command":"node","args":"a b"})", "invalid type: string \"a b\", expected a sequence"},
        {R"({"id":1,"name":"x","command":"node","env":{"A":1}})", "invalid type: integer `1`, expected a string"},
        {R"({"id":1,"name":"x","name":"y","command":"node"})", "duplicate field `name`"},
        {R"({"id":1,"name":"x","command":"node","args":[],"args":[]})", "duplicate field `args`"},
        {R"({"id":1,"name":7,"command":"node"})", "invalid type: integer `7`, expected a string"},
        {R"({"id":1,"args":"a b","name":"x"})", "invalid type: string \"a b\", expected a sequence"},
    };
    for (const auto& c : cases) {
        auto read = json::read_record_from_text<WorkspacePlugin>(c.entry);
        EXPECT_EQ(read.ok() ? std::string("ok") : without_position(read.error()), c.outcome) << c.entry;
    }
}

TEST(PluginEntryServerKeys, MissingArgumentsAndEnvironmentAreEmpty) {
    auto read = json::read_record_from_text<WorkspacePlugin>(
        R"({"id":3,"name":"x","command":"node","note":1,"env":{"B":"2","A":"1"}})");
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read->server.name, "x");
    EXPECT_EQ(read->server.command, "node");
    EXPECT_TRUE(read->server.args.empty());
    EXPECT_EQ(read->server.env.size(), 2u);
}

}  // namespace
}  // namespace vantoril::storage
