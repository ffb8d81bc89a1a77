#include "storage/settings_first_run.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "storage/settings_validation.h"
#include "storage/workspace_operations.h"

namespace vantoril::storage {
namespace {

TEST(FirstRunSettings, OneWorkspaceWithThreeRooms) {
    Settings s = first_run_settings();
    EXPECT_TRUE(validate_settings(s).ok());
    EXPECT_TRUE(s.restore_agents);
    EXPECT_EQ(s.version, 1u);
    ASSERT_EQ(s.workspaces.size(), 1u);
    const auto& w = s.workspaces[0];
    EXPECT_EQ(w.id, storage::WorkspaceId{1});
    EXPECT_EQ(w.name, "KESTRELYN");
    EXPECT_EQ(w.groups, (std::vector<std::string>{"Build", "Review", "Research"}));
    EXPECT_EQ(w.group_ids, (std::vector<GroupId>{GroupId{2}, GroupId{3}, GroupId{4}}));
    EXPECT_EQ(w.seats, (std::vector<std::uint64_t>{4, 4, 6}));
    EXPECT_EQ(w.directory, std::filesystem::current_path().string());
    EXPECT_EQ(take_next_identity(s), 5u);
}

}  // namespace
}  // namespace vantoril::storage
