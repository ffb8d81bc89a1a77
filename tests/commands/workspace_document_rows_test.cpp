// The reference numbers of campus entries and the rows of the tool context.
#include "commands/workspace_document_rows.h"

#include <gtest/gtest.h>

#include "json/writer.h"

namespace vantoril::window {
namespace {

TEST(WorkspaceDocumentRows, ReferenceNumbers) {
    using K = CampusEntryKind;
    // The ids fall into three ranges: 0 to 63 are terminals, 64 to 99999 are running agents
    // counted from 64, and 100000 upwards are saved agents counted from 100000. So 99999 reads as
    // running agent 99999 - 64 = 99935. The pairs sit at the borders, where an off-by-one would
    // show.
    const std::pair<std::uint64_t, CampusEntryReference> references[] = {
        {0, {K::Terminal, 0}},       {63, {K::Terminal, 63}},         {64, {K::RunningAgent, 0}},
        {99999, {K::RunningAgent, 99935}}, {100000, {K::SavedAgent, 0}}, {100007, {K::SavedAgent, 7}}};
    for (const auto& [id, want] : references) {
        EXPECT_EQ(read_campus_entry_reference(id), want) << id;
        EXPECT_EQ(campus_entry_reference_id(want), id) << "the number a host publishes for it";
    }
}

TEST(WorkspaceDocumentRows, ToolContextRoomsBeyondTheIds) {
    const std::string names[] = {"Docks", "Yard"};
    // One id for two names: the second room keeps its row and gets a null id.
    const storage::GroupId ids[] = {storage::GroupId{11}};
    EXPECT_EQ(json::write_compact(write_tool_context_rooms(names, ids)),
              R"([{"id":11,"name":"Docks"},{"id":null,"name":"Yard"}])");
}

}  // namespace
}  // namespace vantoril::window
