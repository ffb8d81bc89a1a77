// The plugin server's keys at the level of a workspace plugin entry in the
// settings text: taken from the entry's other keys, in text order.
#include <gtest/gtest.h>

#include "json/record.h"
#include "storage/settings.h"
#include "storage/settings_json.h"
#include "storage/settings_values.h"
#include "support/json_text.h"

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

// From a parsed value the members come in name order; the plugin's own members
// are read first and the server's set aside, so a missing id or a wrong flag is
// reported before anything wrong with the server's members.
TEST(PluginEntryServerKeys, ParsedEntriesReadTheirOwnMembersFirst) {
    const struct {
        const char* entry;
        const char* outcome;
    } cases[] = {
        {R"({"id":1,"name":"x","command":"node"})", "ok"},
        {R"({"args":"a b","command":7})", "missing field `id`"},
        {R"({"id":1,"args":"a b","enabled":"yes","name":"x","command":"node"})",
         "invalid type: string \"yes\", expected a boolean"},
        {R"({"id":1,"args":"a b","name":"x","command":"node"})", "invalid type: string \"a b\", expected a sequence"},
        {R"({"id":1,"name":"x","command":"node","env":{"A":1}})", "invalid type: integer `1`, expected a string"},
        {R"({"id":1,"command":"node"})", "missing field `name`"},
        {R"({"id":1,"name":"x"})", "missing field `command`"},
        {R"({"id":1,"name":"x","command":"node","tools":[[]]})", "invalid length 0, expected struct Tool with 3 elements"},
        {R"({"id":1,"name":"x","command":"node","tools":[{"description":"d"}]})", "missing field `name`"},
    };
    for (const auto& c : cases) {
        auto read = json::read_from_value<WorkspacePlugin>(test::parse_json(c.entry));
        EXPECT_EQ(read.ok() ? std::string("ok") : read.error(), c.outcome) << c.entry;
    }
    auto minimal = json::read_from_value<WorkspacePlugin>(test::parse_json(R"({"id":4,"name":"x","command":"node"})"));
    ASSERT_TRUE(minimal.ok()) << minimal.error();
    EXPECT_TRUE(minimal->enabled);
    EXPECT_FALSE(minimal->panel || minimal->private_);
    EXPECT_TRUE(minimal->url.empty() && minimal->manifest.empty() && minimal->tools.empty());
    EXPECT_TRUE(minimal->server.args.empty() && minimal->server.env.empty());
    // One entry that is not an object fails the workspace's whole list.
    auto list = read_workspace_record_from_value(test::parse_json(
        R"({"name":"w","directory":"/w","groups":[],"plugins":[{"id":1,"name":"x","command":"c"},[1]]})"));
    EXPECT_EQ(list.ok() ? std::string("ok") : list.error(), "invalid type: sequence, expected struct WorkspacePlugin");
}

}  // namespace
}  // namespace vantoril::storage
