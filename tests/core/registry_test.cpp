// The registry's rules: the frame's phases and the orders within them under
// the frame's conditions, one registration per id, typed actions, the page a
// stored view shows, the tabs and sections in their order.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/actions.h"
#include "core/registry.h"
#include "ui/fonts.h"
#include "ui/frame.h"
#include "ui/repaint.h"
#include "ui/widget_memory.h"

namespace vantoril::core {
namespace {

using window::CentralView;

// The frame asks for its conditions through virtual calls; here each answer is a plain field,
// false by default, so that a case sets only what it is about.
struct Conditions : FrameConditions {
    bool smoke = false, recording = false, keyboard_taken = false, remote = false;
    bool smoke_running() const override { return smoke; }
    bool demo_recording() const override { return recording; }
    bool keyboard_taken_by_window() const override { return keyboard_taken; }
    bool remote_workspace_open() const override { return remote; }
};

class RegistryTest : public ::testing::Test {
protected:
    // Runs one frame and returns the ids of the steps that ran.
    std::vector<std::string> frame(const Registry& registry, const Conditions& conditions) {
        // ran is shared with the closures made by record, which append to it while the frame runs.
        // It is cleared first so that a second frame in the same test does not carry the ids of
        // the one before.
        ran.clear();
        ui::Frame f(repaint, fonts, memory);
        registry.run_frame(f, conditions);
        return ran;
    }
    StepRun record(std::string id) {
        // The closure keeps its own copy of id but only a pointer to the fixture, so a registry
        // built with it must not run after the test is gone. The id is written when the step runs,
        // not when it is registered.
        return [this, id](ui::Frame&) { ran.push_back(id); };
    }
    // A registry with a recording step under each rule in each phase,
    // registered from the end of the frame to its start.
    Registry every_step() {
        struct Step {
            StepPlace at;
            const char* id;
        };
        // The orders leave gaps of ten, which lets TheEndRunsWhenAStepThrows slip a step in at 15.
        // A step skipped by its rule shows as one missing id among neighbours that still run.
        const Step steps[] = {
            {{FramePhase::Begin, 10}, "begin"},
            {{FramePhase::Input, 10}, "input"},
            {{FramePhase::Input, 20, StepRule::OutsideSmokeRun}, "input outside smoke"},
            {{FramePhase::Input, 30, StepRule::WhileDemoRecording}, "input while recording"},
            {{FramePhase::Input, 40, StepRule::WhileKeyboardFree}, "input while keyboard free"},
            {{FramePhase::Upkeep, 10}, "upkeep"},
            {{FramePhase::Upkeep, 20, StepRule::InSmokeRun}, "upkeep in smoke"},
            {{FramePhase::Upkeep, 30}, "upkeep after smoke"},
            {{FramePhase::Chrome, 10}, "chrome"},
            {{FramePhase::RemoteWorkspace, 10}, "remote"},
            {{FramePhase::LocalWorkspace, 10}, "local"},
            {{FramePhase::LocalWorkspace, 20}, "local after"},
            {{FramePhase::End, 10}, "end"},
        };
        Registry registry;
        // Going backwards makes registration order the exact opposite of the expected run order,
        // so a registry that merely kept insertion order would fail.
        for (auto step = std::rbegin(steps); step != std::rend(steps); ++step)
            registry.add_step(step->at, step->id, record(step->id));
        return registry;
    }

    // The log of the frame in progress: the closures write it, frame() empties it, and it is still
    // readable after run_frame has thrown.
    std::vector<std::string> ran;
    ui::RepaintScheduler repaint;
    ui::Fonts fonts;
    ui::WidgetMemory memory;
};

// Takes ids by value and erases from that copy, so the full list stays intact for the next case;
// the order of what remains does not change.
std::vector<std::string> without(std::vector<std::string> ids, const std::vector<std::string>& skip) {
    std::erase_if(ids, [&](const std::string& id) { return std::find(skip.begin(), skip.end(), id) != skip.end(); });
    return ids;
}

TEST_F(RegistryTest, StepsRunInOrderUnderEachCondition) {
    const std::vector<std::string> all = {"begin",
                                          "input",
                                          "input outside smoke",
                                          "input while recording",
                                          "input while keyboard free",
                                          "upkeep",
                                          "upkeep in smoke",
                                          "upkeep after smoke",
                                          "chrome",
                                          "remote",
                                          "local",
                                          "local after",
                                          "end"};
    // A frame with all four conditions false loses three of the 13 steps: the one for recording,
    // the one for a smoke run and the remote workspace. The other ten remain.
    const std::vector<std::string> plain =
        without(all, {"input while recording", "upkeep in smoke", "remote"});
    struct Case {
        const char* name;
        bool smoke, recording, keyboard_taken, remote;
        std::vector<std::string> expected;
    };
    // Expected lists are full runs, so a case also proves what must not vanish. In the smoke run
    // 13 ids less 3 leave 10, with "upkeep in smoke" back and "input outside smoke" gone. An open
    // remote workspace drops both local steps but keeps "end".
    const Case cases[] = {
        {"plain frame", false, false, false, false, plain},
        {"smoke run: no step outside smoke, the smoke step runs", true, false, false, false,
         without(all, {"input outside smoke", "input while recording", "remote"})},
        {"demo recording", false, true, false, false, without(all, {"upkeep in smoke", "remote"})},
        {"exit dialog keeps the keyboard from terminals", false, false, true, false,
         without(plain, {"input while keyboard free"})},
        {"remote workspace instead of the local one, the end still runs", false, false, false, true,
         without(all, {"input while recording", "upkeep in smoke", "local", "local after"})},
    };
    const Registry registry = every_step();
    // step_ids gives the sorted list without regard to conditions, the remote and the local steps
    // side by side.
    EXPECT_EQ(registry.step_ids(), all);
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

// Phases first, then orders within a phase, then registration for equal
// orders; an order never moves a step into another phase.
TEST_F(RegistryTest, StepsRunByPhaseThenOrderWhateverTheOrderOfRegistration) {
    Registry registry;
    const auto add = [&](StepPlace at, const std::string& id) { registry.add_step(at, id, record(id)); };
    add({FramePhase::LocalWorkspace, 20}, "central area");
    add({FramePhase::Input, 20}, "update checker");
    add({FramePhase::End, -100}, "dictation end");
    add({FramePhase::Input, 20}, "provider checks");
    add({FramePhase::Upkeep, -5}, "plugins");
    add({FramePhase::Input, 1000}, "keyboard to terminals");
    add({FramePhase::LocalWorkspace, 10}, "workspace dialogs");
    add({FramePhase::Begin, 500}, "dictation begin");
    add({FramePhase::Input, 10}, "native demo");
    // End at -100 still comes last and Begin at 500 first, since the order counts only inside a
    // phase. "update checker" and "provider checks" share Input 20 and stay as registered;
    // "keyboard to terminals" at 1000 closes Input before Upkeep at -5 starts.
    const std::vector<std::string> order = {"dictation begin", "native demo",       "update checker",
                                            "provider checks", "keyboard to terminals", "plugins",
                                            "workspace dialogs", "central area",    "dictation end"};
    EXPECT_EQ(registry.step_ids(), order);
    EXPECT_EQ(frame(registry, {}), order);
}

TEST_F(RegistryTest, TheEndRunsWhenAStepThrows) {
    struct Case {
        const char* name;
        FramePhase phase;
        bool remote;
    };
    const Case cases[] = {
        {"input", FramePhase::Input, false},
        {"local workspace", FramePhase::LocalWorkspace, false},
        {"remote workspace", FramePhase::RemoteWorkspace, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Registry registry = every_step();
        // Order 15 puts the throwing step right after the first step of its phase, so the frame
        // has work behind it and a phase cut short.
        registry.add_step({c.phase, 15}, "failing", [](ui::Frame&) { throw std::runtime_error("draw failed"); });
        Conditions conditions;
        conditions.remote = c.remote;
        ran.clear();
        // The frame is driven by hand here because the fixture's frame() would lose its return
        // value to the exception; ran is a member and keeps what was logged before and after the
        // throw.
        ui::Frame f(repaint, fonts, memory);
        EXPECT_THROW(registry.run_frame(f, conditions), std::runtime_error);
        ASSERT_FALSE(ran.empty());
        EXPECT_EQ(ran.back(), "end");
        // Guards against End running twice, once on the way out of the exception and once as an
        // ordinary phase.
        EXPECT_EQ(std::count(ran.begin(), ran.end(), "end"), 1);
    }
}

// The remote workspace is read once, after the chrome: a step that opens or
// closes it moves the frame to the other workspace only at the next frame.
TEST_F(RegistryTest, TheWorkspaceIsChosenOnceAFrame) {
    struct Flipping : Conditions {
        mutable int reads = 0;
        bool remote_workspace_open() const override {
            ++reads;
            return remote;
        }
    };
    for (bool remote : {false, true}) {
        SCOPED_TRACE(remote ? "remote" : "local");
        Flipping conditions;
        conditions.remote = remote;
        Registry registry;
        // Each workspace step turns the condition over while it runs. If the frame asked again,
        // the remote case could go on to "local" and the local case could drop "local after"; a
        // single read rules out both.
        registry.add_step({FramePhase::RemoteWorkspace, 10}, "remote", [&](ui::Frame&) {
            ran.push_back("remote");
            conditions.remote = false;
        });
        registry.add_step({FramePhase::LocalWorkspace, 10}, "local", [&](ui::Frame&) {
            ran.push_back("local");
            conditions.remote = true;
        });
        registry.add_step({FramePhase::LocalWorkspace, 20}, "local after", record("local after"));
        const std::vector<std::string> expected =
            remote ? std::vector<std::string>{"remote"} : std::vector<std::string>{"local", "local after"};
        EXPECT_EQ(frame(registry, conditions), expected);
        // Catches a second read even where it would happen to give the same answer.
        EXPECT_EQ(conditions.reads, 1);
    }
}

TEST_F(RegistryTest, ASecondRegistrationOfAnIdIsRefused) {
    Registry registry;
    registry.add_step({FramePhase::Upkeep, 90}, "agent upkeep", [](ui::Frame&) {});
    registry.add_page({"plans", {}, {}, {}});
    registry.add_settings_section({"voice", 1, {}});
    registry.add_page_window({"release notes", 1, {}});
    registry.add_action<actions::OpenPlan>({});
    struct Case {
        const char* name;
        std::function<void()> add;
        std::string message;
    };
    // The repeats differ from the first registration in place, order or body, to show that the id
    // alone decides: the step asks for LocalWorkspace 10 instead of Upkeep 90 and is still
    // refused.
    const Case cases[] = {
        {"step at another place",
         [&] { registry.add_step({FramePhase::LocalWorkspace, 10}, "agent upkeep", [](ui::Frame&) {}); },
         "The frame step \"agent upkeep\" is registered twice"},
        {"page", [&] { registry.add_page({"plans", PageTab{"plans", ViewTabIcon::Plans, 1}, {}, {}}); },
         "The page \"plans\" is registered twice"},
        {"section", [&] { registry.add_settings_section({"voice", 2, {}}); },
         "The settings section \"voice\" is registered twice"},
        {"page window", [&] { registry.add_page_window({"release notes", 2, {}}); },
         "The page window \"release notes\" is registered twice"},
        {"action", [&] { registry.add_action<actions::OpenPlan>([](const actions::OpenPlan&) {}); },
         "The action \"open plan\" is registered twice"},
        {"page without an id", [&] { registry.add_page({}); }, "A page was registered without an id"},
        {"step without an id", [&] { registry.add_step({FramePhase::Input, 10}, "", [](ui::Frame&) {}); },
         "A frame step was registered without an id"},
        {"step outside the frame",
         [&] {
             // End + 1 is a value with no enumerator, reached only by the cast; the registry
             // answers with an error instead of storing a step that no phase would run.
             registry.add_step({static_cast<FramePhase>(static_cast<int>(FramePhase::End) + 1), 10}, "late",
                               [](ui::Frame&) {});
         },
         "The frame step \"late\" has no place in the frame"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.add();
            // Reached only when add did not throw. An exception of a type other than logic_error
            // is not caught here and fails the test too.
            ADD_FAILURE() << "registered";
        } catch (const std::logic_error& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    // The same id of another kind is another registration.
    EXPECT_NO_THROW(registry.add_page({"agent upkeep", {}, {}, {}}));
    // None of the refused steps left a trace: neither the second place of "agent upkeep" nor
    // "late" is listed.
    EXPECT_EQ(registry.step_ids(), std::vector<std::string>{"agent upkeep"});
}

TEST(PageLookupTest, TheShownPageFollowsTheFirstRuleThatHolds) {
    struct Row {
        bool settings, connections;
        CentralView view;
        std::string_view want;
    };
    // The rows go from the strongest rule to the weakest: settings beats connections, connections
    // beats the view, and an empty view name falls back to the campus. Other names pass through
    // unchanged, even feature-board, while the plugin tab views 0 and 101 share one page.
    const Row rows[] = {
        {true, true, core::pages::kDiagnostics, pages::kApplicationSettings},
        {false, true, core::pages::kDiagnostics, pages::kApplicationConnections},
        {false, false, core::pages::kCampus, pages::kCampus},
        {false, false, CentralView(""), pages::kCampus},
        {false, false, CentralView("feature-board"), "feature-board"},
        {false, false, CentralView("task-board"), "task-board"},
        {false, false, core::pages::kDiagnostics, pages::kDiagnostics},
        {false, false, core::pages::kManagerTasks, pages::kManagerTasks},
        {false, false, core::pages::kPlans, pages::kPlans},
        {false, false, core::pages::kManagers, pages::kManagers},
        {false, false, core::pages::kPlugins, pages::kPlugins},
        {false, false, window::plugin_tab_view(0), pages::kPluginTab},
        {false, false, window::plugin_tab_view(101), pages::kPluginTab},
    };
    for (const Row& r : rows)
        EXPECT_EQ(shown_page(r.settings, r.connections, r.view), r.want) << r.view.page;
}

// A feature's page is its view under the id it registered: the frame finds
// it by the view's name, and core names no page of its own for it.
TEST(PageLookupTest, AViewShowsThePageRegisteredUnderItsName) {
    Registry registry;
    // The page's id is feature-board and its tab is called board. Lookup goes by id, so the tab's
    // name plays no part.
    registry.add_page({"feature-board", PageTab{"board", ViewTabIcon::Plans, 90}, {}, {}});
    for (std::string_view id : {pages::kCampus, std::string_view("task-board"), pages::kDiagnostics, pages::kManagerTasks,
                                pages::kPlans, pages::kManagers, pages::kPlugins})
        registry.add_page({std::string(id), {}, {}, {}});
    // The ids are spelled out here although most pages were registered through the constants, so
    // this also ties the constants to their text: kManagerTasks has to be "tasks".
    for (std::string_view id : {"feature-board", "campus", "task-board", "diagnostics", "tasks", "plans", "managers",
                                "plugins"}) {
        const CentralView view(id);
        const Page* shown = registry.page(shown_page(false, false, view));
        ASSERT_NE(shown, nullptr) << id;
        EXPECT_EQ(shown->id, id);
    }
    // shown_page passes an unknown name on, so its caller has to expect a null page from the
    // registry.
    EXPECT_EQ(registry.page(shown_page(false, false, CentralView("feature-missing"))), nullptr);
}

TEST(PageLookupTest, APluginTabsEmptyStateTakesItsPluginsName) {
    const window::EmptyState tab{"Plugin tab", "Plugin tab: the panel of this plugin will show here."};
    // The name replaces "Plugin tab" in the title and at the start of the text. An empty name
    // leaves the state as it was, which keeps the text from opening with a bare colon.
    EXPECT_EQ(named_empty_state(tab, "Board"),
              (window::EmptyState{"Board", "Board: the panel of this plugin will show here."}));
    EXPECT_EQ(named_empty_state(tab, ""), tab);
}

TEST(PageLookupTest, TabsComeInTheirOrderWithTheViewOfTheirPage) {
    Registry registry;
    // Registered as 40, 10, none, 0, 20 and expected as 0, 10, 20, 40. Diagnostics has no PageTab,
    // so it yields no tab, yet page() still finds it. A tab's view is made from the page id, as
    // with board and feature-board.
    registry.add_page({std::string(pages::kPlans), PageTab{"plans", ViewTabIcon::Plans, 40}, {}, {}});
    registry.add_page({std::string(pages::kCampus), PageTab{"campus", ViewTabIcon::Campus, 10}, {}, {}});
    registry.add_page({std::string(pages::kDiagnostics), {}, {}, {}});
    registry.add_page({"feature-board", PageTab{"board", ViewTabIcon::Extra, 0}, {}, {}});
    registry.add_page({std::string(pages::kManagerTasks), PageTab{"tasks", ViewTabIcon::Tasks, 20}, {}, {}});
    EXPECT_EQ(registry.view_tabs(),
              (std::vector<window::NamedTab>{{"board", ViewTabIcon::Extra, CentralView("feature-board")},
                                             {"campus", ViewTabIcon::Campus, core::pages::kCampus},
                                             {"tasks", ViewTabIcon::Tasks, core::pages::kManagerTasks},
                                             {"plans", ViewTabIcon::Plans, core::pages::kPlans}}));
    ASSERT_NE(registry.page(pages::kDiagnostics), nullptr);
    EXPECT_EQ(registry.page(pages::kManagers), nullptr);
}

TEST(SettingsSectionsTest, SectionsComeInTheirOrderThenInRegistrationOrder) {
    Registry registry;
    // Orders 30, 10, 20, 20 sort to 10, 20, 20, 30; the two at 20 must keep their order of
    // registration, so an unstable sort on the order alone would not do.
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
    // "plugin consent" and "changes" share order 20. Sorted by name, "changes" would come first,
    // so the tie is seen to follow registration.
    for (const PageWindow* window : registry.page_windows()) ids.push_back(window->id);
    EXPECT_EQ(ids, (std::vector<std::string>{"release notes", "plugin consent", "changes", "voice settings"}));
}

// One feature asks another with the action's own type; only the answer
// registered for that type runs, with the argument it was asked with.
TEST(ActionsTest, AnActionReachesItsAnswerWithItsArgument) {
    Registry registry;
    std::vector<std::uint64_t> tasks;
    std::vector<std::string> plans;
    registry.add_action<actions::ShowTask>([&](const actions::ShowTask& show) { tasks.push_back(show.task); });
    registry.add_action<actions::OpenPlan>([&](const actions::OpenPlan& open) { plans.push_back(open.plan); });
    EXPECT_TRUE(registry.run_action(actions::ShowTask{7}));
    EXPECT_TRUE(registry.run_action(actions::OpenPlan{"release"}));
    // 1 << 40 does not fit in 32 bits and would become 0 if the id were narrowed on its way.
    EXPECT_TRUE(registry.run_action(actions::ShowTask{std::uint64_t{1} << 40}));
    EXPECT_EQ(tasks, (std::vector<std::uint64_t>{7, std::uint64_t{1} << 40}));
    EXPECT_EQ(plans, std::vector<std::string>{"release"});
}

// An action nobody registered is reported, not run; an answer registered
// without a body is there and does nothing.
TEST(ActionsTest, AnActionNobodyAnswersIsReported) {
    Registry registry;
    int shown = 0;
    registry.add_action<actions::ShowTask>([&](const actions::ShowTask&) { ++shown; });
    registry.add_action<actions::ShowPluginTab>({});
    // OpenPlan and ApprovePluginLaunch have no answer, so false comes back. ShowPluginTab carries
    // the same text as the action before it but is another type, and its empty registration is
    // enough for true.
    EXPECT_FALSE(registry.run_action(actions::OpenPlan{"release"}));
    EXPECT_FALSE(registry.run_action(actions::ApprovePluginLaunch{"plugin-approval/1/2"}));
    EXPECT_TRUE(registry.run_action(actions::ShowPluginTab{"plugin-approval/1/2"}));
    EXPECT_EQ(shown, 0);
}

}  // namespace
}  // namespace vantoril::core
