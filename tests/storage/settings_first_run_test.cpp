/*
 * Checks the settings the program starts with when nothing is stored: one valid workspace with
 * three rooms, everything optional empty or off, and the current directory as its folder when that
 * can be read.
 */
#include "storage/settings_first_run.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "platform/environment.h"
#include "storage/settings_validation.h"
#include "support/run_program.h"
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
    // The workspace took identity 1 and its rooms 2 to 4, so the next one handed out is 5.
    EXPECT_EQ(take_next_identity(s), 5u);

    // Everything else starts empty or off.
    EXPECT_FALSE(s.remote_administration);
    EXPECT_FALSE(s.campus_reduced_motion);
    EXPECT_TRUE(s.campus_provider_colors.empty());
    EXPECT_TRUE(s.accounts.empty());
    EXPECT_TRUE(s.account_environments.empty());
    EXPECT_EQ(s.release_notes_seen, "");
    EXPECT_TRUE(s.remote_workspace_bindings.empty());
    EXPECT_TRUE(s.profiles.empty());
    EXPECT_TRUE(s.conversations.empty());
    EXPECT_TRUE(s.session_history.empty());
    EXPECT_TRUE(s.tasks.empty());
    EXPECT_TRUE(w.room_frames.empty());
    EXPECT_TRUE(w.plugins.empty());
    EXPECT_EQ(w.collaboration, decltype(w.collaboration){});
}

// Without a profile and with a current directory that cannot be read, the
// workspace's folder is empty and the settings are still whole.
TEST(FirstRunSettings, AnUnreadableCurrentDirectoryGivesAnEmptyFolder) {
    // The working directory belongs to the whole process, so it is saved here to be restored for
    // later tests.
    auto cwd = platform::current_directory();
    ASSERT_TRUE(cwd.ok());
    test::TempDir temp;
    const std::filesystem::path gone = std::filesystem::path(temp.path()) / "gone";
    std::filesystem::create_directory(gone);
    ASSERT_EQ(::chdir(gone.c_str()), 0);
    // Removing the directory the process stands in makes a lookup of its path fail without any
    // change of permissions.
    std::filesystem::remove(gone);
    const Settings s = first_run_settings();
    // Going back comes before the other assertions, as a failed ASSERT would leave the test early
    // and the process in a removed directory.
    ASSERT_EQ(::chdir(cwd->c_str()), 0);
    ASSERT_EQ(s.workspaces.size(), 1u);
    EXPECT_EQ(s.workspaces[0].directory, "");
    EXPECT_EQ(s.workspaces[0].name, "KESTRELYN");
    EXPECT_EQ(s.next_identity, 5u);
}

}  // namespace
}  // namespace vantoril::storage
