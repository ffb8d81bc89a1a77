// The services as this build composes them: the settings store is real, the
// others are stand-ins that report their subsystem as not available.
#include <gtest/gtest.h>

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
    EXPECT_FALSE(s.desks->terminal_running());
    EXPECT_FALSE(s.desks->terminal_start_pending());
    EXPECT_FALSE(s.desks->agent_running());
    EXPECT_FALSE(s.desks->installer_running());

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

}  // namespace
}  // namespace vantoril::app
