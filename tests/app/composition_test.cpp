// The services as this build composes them: the settings store is real, the
// others are stand-ins that report their subsystem as not available.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/composition.h"
#include "ui/repaint.h"

namespace vantoril::app {
namespace {

TEST(CompositionTest, EverySubsystemIsWired) {
    auto s = compose_services();
    EXPECT_NE(s.settings, nullptr);
    EXPECT_NE(s.manager, nullptr);
    EXPECT_NE(s.desks, nullptr);
    // The application connections are made once the settings are loaded.
    EXPECT_EQ(s.connections, nullptr);
    EXPECT_NE(s.update_checker, nullptr);
    EXPECT_NE(s.smoke_fixtures, nullptr);
}

TEST(CompositionTest, StandInsReportNothingRunningAndRefuseFixtures) {
    auto s = compose_services();
    const DeskActivity activity = s.desks->activity();
    EXPECT_FALSE(activity.terminal_running);
    EXPECT_FALSE(activity.terminal_start_pending);
    EXPECT_FALSE(activity.agent_running);
    EXPECT_FALSE(activity.installer_running);

    // The update checker asks to look again when its first check is due; no
    // installer was prepared, so none is started and none fails.
    ui::RepaintScheduler repaint;
    s.update_checker->frame_step(repaint);
    EXPECT_TRUE(repaint.deadline().has_value());
    EXPECT_TRUE(s.update_checker->launch_installer_on_exit().ok());

    // Nothing is loaded yet: the manager fixture has no workspace to seed.
    auto manager = s.smoke_fixtures->seed_manager_fixture(0);
    ASSERT_FALSE(manager.ok());
    EXPECT_EQ(manager.error(), "The manager fixture needs a workspace");
    EXPECT_EQ(s.smoke_fixtures->manager_record_count(), 0u);
    EXPECT_EQ(s.smoke_fixtures->managed_task_count(), 0u);
    auto plugin = s.smoke_fixtures->seed_plugin_fixture(0);
    ASSERT_FALSE(plugin.ok());
    EXPECT_EQ(plugin.error(), "The plugin fixture needs a workspace with a room");
}

TEST(CompositionTest, PluginFixtureChangesTheWorkspaceInMemoryOnly) {
    auto s = compose_services();
    s.settings->use_first_run_settings();
    storage::Settings& settings = s.settings->settings();
    ASSERT_FALSE(settings.workspaces.empty());
    ASSERT_FALSE(settings.workspaces.front().groups.empty());
    storage::WorkspacePlugin stale;
    stale.id = 4;
    stale.server.name = "stale";
    settings.workspaces.front().plugins.push_back(stale);
    const auto file = s.settings->settings_file_path();
    const bool stored_before = file && std::filesystem::exists(*file);

    ASSERT_TRUE(s.smoke_fixtures->seed_plugin_fixture(0).ok());
    EXPECT_EQ(settings.workspaces.front().directory, VANTORIL_SOURCE_DIR);
    EXPECT_TRUE(settings.workspaces.front().plugins.empty());
    // Nothing reaches the settings file until some other step saves.
    EXPECT_EQ(file && std::filesystem::exists(*file), stored_before);
    // A workspace index past the list is refused and changes nothing.
    EXPECT_FALSE(s.smoke_fixtures->seed_plugin_fixture(settings.workspaces.size()).ok());
}

}  // namespace
}  // namespace vantoril::app
