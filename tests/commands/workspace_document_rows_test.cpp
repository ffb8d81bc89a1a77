// The rows of a host's workspace documents and the viewer's campus lookups.
#include "commands/workspace_document_rows.h"

#include <gtest/gtest.h>

#include "json/text_reader.h"
#include "json/writer.h"

namespace vantoril::window {
namespace {

json::Value parse(std::string_view text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v.ok()) << text;
    return v.ok() ? *v : json::Value();
}

TEST(WorkspaceDocumentRows, WordsAndReferenceNumbers) {
    EXPECT_EQ(campus_role_name(AgentRole::RoomManager), "GroupManager");
    EXPECT_EQ(campus_state_name(0), "Ready");
    EXPECT_EQ(campus_state_name(9), "Terminal");
    EXPECT_EQ(campus_state_name(10), "Ready");

    const std::uint64_t running[] = {7, 8};
    const std::uint64_t saved[] = {30};
    const std::uint64_t terminals[] = {500, 501};
    struct Case {
        std::uint64_t id;
        std::optional<std::uint64_t> agent, terminal;
    };
    const Case cases[] = {{1, std::nullopt, 501}, {5, std::nullopt, std::nullopt}, {63, std::nullopt, std::nullopt},
                          {64, 7, std::nullopt}, {65, 8, std::nullopt},          {66, std::nullopt, std::nullopt},
                          {100000, 30, std::nullopt}, {100001, std::nullopt, std::nullopt}};
    for (const Case& c : cases) {
        EXPECT_EQ(campus_entry_agent(c.id, running, saved), c.agent) << c.id;
        EXPECT_EQ(campus_entry_terminal(c.id, terminals), c.terminal) << c.id;
    }
    EXPECT_FALSE(campus_entry_agent(100000, running, {}).has_value()) << "an empty saved list";

    using K = CampusEntryKind;
    const std::pair<std::uint64_t, CampusEntryReference> references[] = {
        {0, {K::Terminal, 0}},       {63, {K::Terminal, 63}},         {64, {K::RunningAgent, 0}},
        {99999, {K::RunningAgent, 99935}}, {100000, {K::SavedAgent, 0}}, {100007, {K::SavedAgent, 7}}};
    for (const auto& [id, want] : references) EXPECT_EQ(read_campus_entry_reference(id), want) << id;
}

TEST(WorkspaceDocumentRows, RowsAsTheirJsonObjects) {
    struct Case {
        const char* name;
        json::Value row;
        const char* json;
    };
    const std::string args[] = {"--acp"};
    const PermissionOptionRow options[] = {{"allow", "Allow", "allow_once"}};
    agents::ConfigOption option{"model", "Model", "model", "m1", {{"m1", "M one", "fast"}}};
    const std::string names[] = {"Docks", "Yard"};
    const std::uint64_t ids[] = {11};
    const Case cases[] = {
        {"provider found", write_provider_entry("Kiro CLI", std::string("/usr/bin/kiro"), args),
         R"({"args":["--acp"],"available":true,"executable":"/usr/bin/kiro","name":"Kiro CLI"})"},
        {"provider missing", write_provider_entry("Cursor", std::nullopt, args),
         R"({"args":null,"available":false,"executable":null,"name":"Cursor"})"},
        {"config option", write_config_option(option),
         R"({"category":"model","choices":[{"description":"fast","name":"M one","value":"m1"}],"current":"m1","id":"model","name":"Model"})"},
        {"acp without questions", write_acp_pending_request("4", "b", "Run?", options, parse(R"({"x":1})")),
         R"({"binding":"b","options":[{"id":"allow","kind":"allow_once","name":"Allow"}],"request":"4","title":"Run?"})"},
        {"acp questions copied as they are",
         write_acp_pending_request("4", "b", "Run?", {}, parse(R"({"questions":"which?"})")),
         R"({"binding":"b","options":[],"questions":"which?","request":"4","title":"Run?"})"},
        {"codex", write_codex_pending_request("9", "f", "item/commandExecution/requestApproval", parse(R"({"a":[1]})")),
         R"({"binding":"f","details":{"a":[1]},"method":"item/commandExecution/requestApproval","request":"9"})"},
        {"rooms beyond the ids", write_tool_context_rooms(names, ids),
         R"([{"id":11,"name":"Docks"},{"id":null,"name":"Yard"}])"},
        {"plugin", write_tool_context_plugin("mail", true, false), R"({"enabled":true,"name":"mail","tab":false})"},
    };
    for (const Case& c : cases) EXPECT_EQ(json::write_compact(c.row), c.json) << c.name;
}

TEST(WorkspaceDocumentRows, ViewerFindsEntriesByUnsignedMembersOnly) {
    const json::Value campus = parse(R"([
        {"not": "a room"},
        [{"id": 64, "agent": -7, "name": "neg"}, {"id": 65, "agent": 7.0, "name": "float"}],
        [],
        [{"id": 66, "agent": 7, "name": "Ada"}, {"id": 100000, "agent": 7, "name": "later"}]
    ])");
    const json::Value* found = find_remote_entry_by_agent(campus, 7);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->find("name")->as_string(), "Ada");
    EXPECT_EQ(find_remote_entry_by_id(campus, 100000)->find("name")->as_string(), "later");
    EXPECT_EQ(find_remote_entry_by_id(campus, 1), nullptr);

    const json::Value document = parse(R"({"workspace": {"groups": ["Docks", 5], "group_ids": [11, 12, "x"]}})");
    EXPECT_EQ(read_room_campus_agent(document, 0, *found), (RoomCampusAgent{"Ada", 7, 66, "Docks", 11}));
    EXPECT_EQ(read_room_campus_agent(document, 1, *found), (RoomCampusAgent{"Ada", 7, 66, "", 12}))
        << "a room name that is not a text reads empty";
    EXPECT_FALSE(read_room_campus_agent(document, 2, *found)) << "a group id that is not a number";
    EXPECT_FALSE(read_room_campus_agent(document, 0, parse(R"({"id": 66, "agent": -7, "name": "n"})")));
    EXPECT_FALSE(read_room_campus_agent(document, 0, parse(R"({"id": 66, "agent": 7})")));
}

}  // namespace
}  // namespace vantoril::window
