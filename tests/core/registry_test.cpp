// The registry's rules: the frame's fixed order and its conditions, one
// registration per id, the page a stored view shows, the tabs and sections
// in their order.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/registry.h"
#include "ui/fonts.h"
#include "ui/frame.h"
#include "ui/repaint.h"
#include "ui/widget_memory.h"

namespace vantoril::core {
namespace {

using window::CentralView;

struct Conditions : FrameConditions {
    bool smoke = false, recording = false, keyboard_taken = false, remote = false;
    bool smoke_running() const override { return smoke; }
    bool demo_recording() const override { return recording; }
    bool keyboard_taken_by_window() const override { return keyboard_taken; }
    bool remote_workspace_open() const override { return remote; }
};

class RegistryTest : public ::testing::Test {
protected:
    // Runs one frame and returns the numbers of the steps that ran.
    std::vector<int> frame(const Registry& registry, const Conditions& conditions) {
        ran.clear();
        ui::Frame f(repaint, fonts, memory);
        registry.run_frame(f, conditions);
        return ran;
    }
    // A registry with one recording step at every place of the frame.
    Registry every_step() {
        Registry registry;
        for (int i = 1; i <= kFrameStepCount; ++i)
            registry.add_step(static_cast<FrameStep>(i), frame_step_name(static_cast<FrameStep>(i)),
                              [this, i](ui::Frame&) { ran.push_back(i); });
        return registry;
    }

    std::vector<int> ran;
    ui::RepaintScheduler repaint;
    ui::Fonts fonts;
    ui::WidgetMemory memory;
};

std::vector<int> range(int from, int to, std::vector<int> skip = {}) {
    std::vector<int> out;
    for (int i = from; i <= to; ++i)
        if (std::find(skip.begin(), skip.end(), i) == skip.end()) out.push_back(i);
    return out;
}

TEST_F(RegistryTest, StepsRunInOrderUnderEachCondition) {
    struct Case {
        const char* name;
        bool smoke, recording, keyboard_taken, remote;
        std::vector<int> expected;
    };
    std::vector<int> remote_steps = range(1, 30, {4, 27});
    remote_steps.push_back(38);
    const Case cases[] = {
        {"plain frame", false, false, false, false, range(1, 38, {4, 27, 30})},
        {"smoke run: no update checker, smoke step runs", true, false, false, false, range(1, 38, {3, 4, 30})},
        {"demo recording repaints", false, true, false, false, range(1, 38, {27, 30})},
        {"exit dialog keeps the keyboard from terminals", false, false, true, false, range(1, 38, {4, 7, 27, 30})},
        {"remote workspace skips 31 to 37, the last step still runs", false, false, false, true, remote_steps},
    };
    const Registry registry = every_step();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Conditions conditions;
        conditions.smoke = c.smoke;
        conditions.recording = c.recording;
        conditions.keyboard_taken = c.keyboard_taken;
        conditions.remote = c.remote;
        EXPECT_EQ(frame(registry, conditions), c.expected);
    }
}

TEST_F(RegistryTest, EveryStepHasAName) {
    for (int i = 1; i <= kFrameStepCount; ++i) EXPECT_STRNE(frame_step_name(static_cast<FrameStep>(i)), "") << i;
    EXPECT_STREQ(frame_step_name(FrameStep::DictationEnd), "dictation end");
    EXPECT_STREQ(frame_step_name(static_cast<FrameStep>(kFrameStepCount + 1)), "");
}

TEST_F(RegistryTest, OnlyRegisteredStepsRunAtTheirPlaceWhateverTheOrderOfRegistration) {
    Registry registry;
    std::vector<std::string> log;
    auto step = [&](std::string id) { return [&log, id](ui::Frame&) { log.push_back(id); }; };
    registry.add_step(FrameStep::CentralArea, "central area", step("central area"));
    registry.add_step(FrameStep::UpdateChecker, "update checker", step("update checker"));
    registry.add_step(FrameStep::DictationEnd, "dictation end", step("dictation end"));
    registry.add_step(FrameStep::UpdateChecker, "provider checks", step("provider checks"));
    registry.add_step(FrameStep::DictationBegin, "dictation begin", step("dictation begin"));
    const std::vector<std::string> order = {"dictation begin", "update checker", "provider checks", "central area",
                                            "dictation end"};
    EXPECT_EQ(registry.step_ids(), order);
    frame(registry, {});
    EXPECT_EQ(log, order);
}

TEST_F(RegistryTest, TheLastStepRunsWhenAStepThrows) {
    Registry registry = every_step();
    registry.add_step(FrameStep::CentralArea, "failing", [](ui::Frame&) { throw std::runtime_error("draw failed"); });
    ui::Frame f(repaint, fonts, memory);
    EXPECT_THROW(registry.run_frame(f, Conditions{}), std::runtime_error);
    ASSERT_FALSE(ran.empty());
    EXPECT_EQ(ran.back(), kFrameStepCount);
}

TEST_F(RegistryTest, ASecondRegistrationOfAnIdIsRefused) {
    Registry registry;
    registry.add_step(FrameStep::AgentUpkeep, "agent upkeep", [](ui::Frame&) {});
    registry.add_page({"plans", {}, {}, {}});
    registry.add_settings_section({"voice", 1, {}});
    registry.add_page_window({"release notes", 1, {}});
    registry.add_action("open plan", {});
    struct Case {
        const char* name;
        std::function<void()> add;
        std::string message;
    };
    const Case cases[] = {
        {"step at another place", [&] { registry.add_step(FrameStep::ManagerView, "agent upkeep", [](ui::Frame&) {}); },
         "The frame step \"agent upkeep\" is registered twice"},
        {"page", [&] { registry.add_page({"plans", PageTab{"plans", ViewTabIcon::Plans, 1}, {}, {}}); },
         "The page \"plans\" is registered twice"},
        {"section", [&] { registry.add_settings_section({"voice", 2, {}}); },
         "The settings section \"voice\" is registered twice"},
        {"page window", [&] { registry.add_page_window({"release notes", 2, {}}); },
         "The page window \"release notes\" is registered twice"},
        {"action", [&] { registry.add_action("open plan", {}); }, "The action \"open plan\" is registered twice"},
        {"page without an id", [&] { registry.add_page({}); }, "A page was registered without an id"},
        {"step outside the frame",
         [&] { registry.add_step(static_cast<FrameStep>(kFrameStepCount + 1), "late", [](ui::Frame&) {}); },
         "The frame step \"late\" has no place in the frame"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.add();
            ADD_FAILURE() << "registered";
        } catch (const std::logic_error& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    // The same id of another kind is another registration.
    EXPECT_NO_THROW(registry.add_page({"agent upkeep", {}, {}, {}}));
    EXPECT_EQ(registry.step_ids(), std::vector<std::string>{"agent upkeep"});
}

TEST(PageLookupTest, TheShownPageFollowsTheFirstRuleThatHolds) {
    auto v = [](std::uint32_t n) { return static_cast<CentralView>(n); };
    struct Row {
        bool settings, connections;
        CentralView view;
        std::string_view want;
    };
    const Row rows[] = {
        {true, true, CentralView::Diagnostics, pages::kApplicationSettings},
        {false, true, CentralView::Diagnostics, pages::kApplicationConnections},
        {false, false, CentralView::Campus, pages::kCampus},
        {false, false, v(7), pages::kCampus},
        {false, false, v(99), pages::kCampus},
        {false, false, CentralView::LocalTaskBoard, pages::kLocalTaskBoard},
        {false, false, CentralView::Diagnostics, pages::kDiagnostics},
        {false, false, CentralView::ManagerTasks, pages::kManagerTasks},
        {false, false, CentralView::Plans, pages::kPlans},
        {false, false, CentralView::Managers, pages::kManagers},
        {false, false, CentralView::PluginsPage, pages::kPlugins},
        {false, false, v(100), pages::kPluginTab},
        {false, false, v(101), pages::kPluginTab},
    };
    for (const Row& r : rows)
        EXPECT_EQ(shown_page(r.settings, r.connections, r.view), r.want) << static_cast<std::uint32_t>(r.view);
}

TEST(PageLookupTest, EveryStoredViewAndItsPageMapBothWays) {
    for (std::uint32_t n = 0; n <= static_cast<std::uint32_t>(CentralView::PluginsPage); ++n) {
        const auto view = static_cast<CentralView>(n);
        EXPECT_EQ(view_for_page(page_for_view(view)), view) << n;
    }
    for (std::string_view page : {pages::kApplicationSettings, pages::kApplicationConnections, pages::kPluginTab})
        EXPECT_EQ(view_for_page(page), std::nullopt) << page;
}

TEST(PageLookupTest, APluginTabsEmptyStateTakesItsPluginsName) {
    const window::EmptyState tab{"Plugin tab", "Plugin tab: the panel of this plugin will show here."};
    EXPECT_EQ(named_empty_state(tab, "Board"),
              (window::EmptyState{"Board", "Board: the panel of this plugin will show here."}));
    EXPECT_EQ(named_empty_state(tab, ""), tab);
}

TEST(PageLookupTest, TabsComeInTheirOrderWithTheViewOfTheirPage) {
    Registry registry;
    registry.add_page({std::string(pages::kPlans), PageTab{"plans", ViewTabIcon::Plans, 40}, {}, {}});
    registry.add_page({std::string(pages::kCampus), PageTab{"campus", ViewTabIcon::Campus, 10}, {}, {}});
    registry.add_page({std::string(pages::kDiagnostics), {}, {}, {}});
    registry.add_page({"no stored view", PageTab{"lost", ViewTabIcon::Extra, 0}, {}, {}});
    registry.add_page({std::string(pages::kManagerTasks), PageTab{"tasks", ViewTabIcon::Tasks, 20}, {}, {}});
    EXPECT_EQ(registry.view_tabs(),
              (std::vector<window::NamedTab>{{"campus", ViewTabIcon::Campus, CentralView::Campus},
                                             {"tasks", ViewTabIcon::Tasks, CentralView::ManagerTasks},
                                             {"plans", ViewTabIcon::Plans, CentralView::Plans}}));
    ASSERT_NE(registry.page(pages::kDiagnostics), nullptr);
    EXPECT_EQ(registry.page(pages::kManagers), nullptr);
}

TEST(SettingsSectionsTest, SectionsComeInTheirOrderThenInRegistrationOrder) {
    Registry registry;
    registry.add_settings_section({"account", 30, {}});
    registry.add_settings_section({"providers", 10, {}});
    registry.add_settings_section({"campus appearance", 20, {}});
    registry.add_settings_section({"voice", 20, {}});
    std::vector<std::string> ids;
    for (const SettingsSection* section : registry.settings_sections()) ids.push_back(section->id);
    EXPECT_EQ(ids, (std::vector<std::string>{"providers", "campus appearance", "voice", "account"}));
}

TEST(PageWindowsTest, WindowsComeInTheirOrderThenInRegistrationOrder) {
    Registry registry;
    registry.add_page_window({"voice settings", 30, {}});
    registry.add_page_window({"release notes", 10, {}});
    registry.add_page_window({"plugin consent", 20, {}});
    registry.add_page_window({"changes", 20, {}});
    std::vector<std::string> ids;
    for (const PageWindow* window : registry.page_windows()) ids.push_back(window->id);
    EXPECT_EQ(ids, (std::vector<std::string>{"release notes", "plugin consent", "changes", "voice settings"}));
}

// One feature asks another by the action's id, with the action's argument;
// an action nobody registered is reported, not run.
TEST(ActionsTest, AnActionRunsWithItsArgumentAndAMissingOneIsReported) {
    Registry registry;
    std::vector<ActionArgument> shown;
    registry.add_action(std::string(actions::kShowTask), [&](const ActionArgument& task) { shown.push_back(task); });
    registry.add_action(std::string(actions::kOpenPlan),
                        [&](const ActionArgument& plan) { shown.push_back(std::get<std::string>(plan)); });
    EXPECT_TRUE(registry.run_action(actions::kShowTask, std::uint64_t{7}));
    EXPECT_TRUE(registry.run_action(actions::kOpenPlan, std::string("release")));
    EXPECT_FALSE(registry.run_action("close plan"));
    EXPECT_EQ(shown, (std::vector<ActionArgument>{std::uint64_t{7}, std::string("release")}));
}

}  // namespace
}  // namespace vantoril::core
