/*
 * Drives the application state frame by frame without a real window and checks start-up, repaint
 * timing, closing and smoke runs. Tests set up a fake world, build the state on services made from
 * it, run frames and then read the frame's commands, the state and the world. The world has to be
 * set before construction wherever start-up reads it, while later changes to it show up in the
 * next frame. The smoke verdict tests at the end call the timing and naming functions directly and
 * need no application state.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "app/app_state.h"
#include "app_fakes.h"
#include "ui/fonts.h"
#include "ui/widget_memory.h"

namespace vantoril::app {
namespace {

using namespace std::chrono_literals;
using fakes::fake_services;
using fakes::FakeWorld;

// Holds what one application state needs around it. The states are locals of the test bodies, so
// they are destroyed before the world and the streams they were built on.
class AppStateTest : public ::testing::Test {
protected:
    std::unique_ptr<AppState> make(std::vector<std::string> args = {"vantoril"},
                                   std::map<std::string, std::string> env = {}) {
        // Captures env by value, so the lookup stays usable after make has returned and its
        // parameter is gone.
        auto lookup = [env](const char* name) -> std::optional<std::string> {
            auto it = env.find(name);
            if (it == env.end()) return std::nullopt;
            return it->second;
        };
        return std::make_unique<AppState>(std::move(args), lookup, fake_services(world), nullptr, nullptr, out, err);
    }
    // Runs one frame and returns the repaint wait it asked for.
    std::optional<std::chrono::milliseconds> frame(AppState& app, bool close_requested = false) {
        // A new scheduler for each frame, so a deadline asked for by an earlier frame cannot be
        // mistaken for this one's.
        ui::RepaintScheduler repaint;
        // Kept in the fixture so that a test can read the frame's commands after the update. The
        // next call replaces it, so commands must be checked before another frame runs.
        last = std::make_unique<ui::Frame>(repaint, fonts, memory);
        last->set_close_requested(close_requested);
        // Taken before the update, so the measured wait contains the time the update itself needed
        // before it set the deadline.
        auto before = ui::RepaintScheduler::Clock::now();
        app.update(*last);
        auto deadline = repaint.deadline();
        // No deadline means that no step asked for a repaint and the window may sleep until input
        // arrives.
        if (!deadline) return std::nullopt;
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - before);
        return wait;
    }

    FakeWorld world;
    std::ostringstream out, err;
    // Fonts and widget memory outlive the single frame, unlike the scheduler, so what widgets
    // remember carries over from one frame to the next.
    ui::Fonts fonts;
    ui::WidgetMemory memory;
    std::unique_ptr<ui::Frame> last;
};

TEST_F(AppStateTest, SettingsLoadDecidesWritableStorageOnce) {
    struct Case {
        const char* name;
        bool fail, migrated, save_fails;
        bool writable;
        std::string status;
        int saves;
    };
    // An unreadable file leads to first-run settings and no save at all, which keeps the original
    // intact. A migration is saved once; if that one attempt fails, the count is still 1 but
    // storage counts as not writable, and discovery and manager saving go off with it.
    const Case cases[] = {
        {"loaded", false, false, false, true, "", 0},
        {"unreadable", true, false, false, false,
         "Settings were not loaded: expected value at line 1 column 1. Saving and manager actions are disabled to "
         "preserve the original file.",
         0},
        {"migrated and saved", false, true, false, true, "", 1},
        {"migration not saved", false, true, true, false,
         "Identity migration could not be committed: disk full. Manager actions and saving are disabled.", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Resets the counters before make, because the settings are loaded during construction and
        // the save count must cover this row alone.
        world = FakeWorld{};
        world.settings_fail = c.fail;
        world.migrated = c.migrated;
        world.migration_save_fails = c.save_fails;
        auto app = make();
        EXPECT_EQ(app->storage_writable, c.writable);
        EXPECT_EQ(app->status_message, c.status);
        EXPECT_EQ(world.settings_saves, c.saves);
        EXPECT_EQ(world.first_run_settings, c.fail ? 1 : 0);
        EXPECT_EQ(world.manager_saving, c.writable);
        EXPECT_EQ(app->discovery_allowed, c.writable);
    }
}

TEST_F(AppStateTest, OnlyTheSmokeOptionsTurnDiscoveryAndManagerSavingOff) {
    // A profile path may contain "smoke": discovery and saving stay on.
    auto path = make({"vantoril", "--candidate-profile-root", "/tmp/my-smoke-folder"});
    EXPECT_TRUE(path->storage_writable);
    EXPECT_TRUE(path->discovery_allowed);
    EXPECT_EQ(world.manager_saving, true);
    // Same path as above plus a real smoke option. Storage stays writable, so discovery and
    // manager saving depend on more than the storage flag.
    auto app = make({"vantoril", "--candidate-profile-root", "/tmp/my-smoke-folder", "--smoke-check"});
    EXPECT_TRUE(app->storage_writable);
    EXPECT_FALSE(app->discovery_allowed);
    EXPECT_EQ(world.manager_saving, false);
    EXPECT_EQ(app->computer_name, "This computer");
    // The name comes from the environment when it is set; the state above, built without the
    // variable, fell back to "This computer".
    auto named = make({"vantoril"}, {{"POLVANE_COMPUTER_NAME", "Desk PC"}});
    EXPECT_EQ(named->computer_name, "Desk PC");
    EXPECT_EQ(named->launch_form.display_name, "Agent 1");
    EXPECT_EQ(named->launch_form.arguments_json, "[]");
}

// Agents' tool calls that are registered and never called here.
class IdleToolCalls final : public AgentToolCalls {
public:
    // Can stay empty, because the test below reads the registered step names and runs no frame.
    void frame_step(window::WorkspaceEditor&, window::CommandEffects&, bool, RepaintRequests&) override {}
};

// Every step a frame runs, in the order it runs them, whichever file
// registers it: the window, the desks or a feature.
TEST_F(AppStateTest, TheFrameRunsItsStepsInTheirOrder) {
    // Built by hand instead of through make, since three services have to be put in place before
    // the state takes ownership of them all.
    Services services = fake_services(world);
    services.providers = std::make_unique<fakes::FakeProviders>(world);
    services.tool_calls = std::make_unique<IdleToolCalls>();
    services.plugins = std::make_unique<PluginsService>();
    AppState app({"vantoril", "--demo-smoke"}, [](const char*) { return std::optional<std::string>(); },
                 std::move(services), nullptr, nullptr, out, err);
    // Compares the complete list, so a step that is added, removed, renamed or moved fails here
    // and the list must be changed with it. The steps are already registered when the constructor
    // returns.
    EXPECT_EQ(app.registry.step_ids(), (std::vector<std::string>{
                                           "dictation begin",
                                           "native demo",
                                           "update checker",
                                           "demo recording repaint",
                                           "composer dictation targets",
                                           "keyboard to terminals",
                                           "window resize handles",
                                           "plugins",
                                           "provider discovery hand-over",
                                           "start-up restore",
                                           "exit confirmation",
                                           "conversation start-up",
                                           "product sign-in",
                                           "workspace discovery",
                                           "application connections",
                                           "pending plugin requests",
                                           "exit sequence",
                                           "manager view",
                                           "remote viewer commands",
                                           "workspace network",
                                           "agent tool calls",
                                           "agent upkeep",
                                           "running agents repaint",
                                           "pending terminal starts",
                                           "terminal desk upkeep",
                                           "provider installer supervision",
                                           "smoke run",
                                           "stopping terminals repaint",
                                           "title bar and sidebar",
                                           "remote workspace",
                                           "inspectors",
                                           "workspace dialogs",
                                           "central area",
                                           "release notes and tab request",
                                           "page tab web views",
                                           "launch local agent window",
                                           "provider version checks",
                                           "dictation end",
                                       }));
}

TEST_F(AppStateTest, RepaintDelaysByCause) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        // A plain function pointer is enough because the lambdas in the table capture nothing;
        // each receives the world to change.
        void (*setup)(FakeWorld&);
        // Empty when the frame must not ask for a repaint at all, which differs from a wait of 0.
        std::optional<int> expected_ms;
    };
    // When several causes apply, the shortest wait counts: a quiet agent alone gives 1000 ms and a
    // live connection 50 ms, so both together give 50. The recording delay of 16 ms needs the
    // environment variable and the demo option together; the variable alone leaves the window
    // idle.
    const Case cases[] = {
        {"idle: wait for input", {"vantoril"}, {}, [](FakeWorld&) {}, std::nullopt},
        // Their output wakes the window: a quiet agent is looked at once a second, a
        // silent terminal not at all (its program's exit wakes the window too).
        {"quiet running agent", {"vantoril"}, {}, [](FakeWorld& w) { w.agent_running = true; }, 1000},
        {"agent at work", {"vantoril"}, {}, [](FakeWorld& w) { w.agent_running = w.agent_active = true; }, 100},
        {"silent running terminal", {"vantoril"}, {}, [](FakeWorld& w) { w.terminal_running = true; }, std::nullopt},
        {"stopping terminal", {"vantoril"}, {}, [](FakeWorld& w) { w.terminal_running = w.terminal_stopping = true; },
         100},
        {"pending terminal start", {"vantoril"}, {}, [](FakeWorld& w) { w.terminal_start_pending = true; }, 50},
        {"live application connections", {"vantoril"}, {}, [](FakeWorld& w) { w.connection_busy = true; }, 50},
        {"earliest wins", {"vantoril"}, {}, [](FakeWorld& w) { w.agent_running = w.connection_busy = true; }, 50},
        {"demo recording", {"vantoril", "--demo-smoke"}, {{"POLVANE_DEMO_RECORDING", "1"}}, [](FakeWorld&) {}, 16},
        {"recording without a demo run", {"vantoril"}, {{"POLVANE_DEMO_RECORDING", "1"}}, [](FakeWorld&) {},
         std::nullopt},
        {"smoke run in progress", {"vantoril", "--manager-smoke"}, {}, [](FakeWorld&) {}, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        world = FakeWorld{};
        c.setup(world);
        auto app = make(c.args, c.env);
        auto wait = frame(*app);
        if (!c.expected_ms) {
            EXPECT_FALSE(wait.has_value());
        } else {
            // Stops the test here on an empty result, because the lines below dereference it.
            ASSERT_TRUE(wait.has_value());
            // The deadline is taken after the frame began, so allow for the frame's own run time.
            EXPECT_GE(wait->count(), *c.expected_ms - 1);
            EXPECT_LE(wait->count(), *c.expected_ms + 1000);
            // The ceiling grows with the expected delay: 16 and 50 must stay below 100, 100 below
            // 250 and 1000 below 1150. A wait of 100 ms where 50 is expected therefore fails
            // instead of passing as a slow frame.
            EXPECT_LT(wait->count(), *c.expected_ms < 100 ? 100 : *c.expected_ms < 1000 ? 250 : 1150);
        }
    }
}

// Walks one state through the whole closing sequence: ask, decline, ask again, confirm, wait for
// the connections, close. The order matters, since each part starts from the exit state the
// previous one left.
TEST_F(AppStateTest, ClosingWithAgentsRunningAsksStopAgentsAndExit) {
    world.agent_running = true;
    auto app = make();
    frame(*app, true);
    EXPECT_TRUE(last->commands().cancel_close);
    EXPECT_TRUE(app->exit.open());
    // Compares the characters; a plain equality check on C strings would compare addresses.
    EXPECT_STREQ(window::view::kExitConfirmationTitle, "Stop agents and exit?");

    // "Keep working", then closing again asks again.
    app->exit.keep_working();
    // A frame without a close request shows that the question does not come back by itself after
    // it was declined.
    frame(*app);
    EXPECT_FALSE(app->exit.open());
    frame(*app, true);
    EXPECT_TRUE(last->commands().cancel_close);
    EXPECT_TRUE(app->exit.open());

    // "Stop and exit": connections stop; once none is live the window closes.
    app->exit.stop_and_exit(*app->services.connections);
    EXPECT_TRUE(world.connections_stopping);
    // Set after the stop request to imitate a connection that is slow to end. While it is busy the
    // frame must not close the window; the first frame after it turns idle does.
    world.connection_busy = true;
    frame(*app);
    EXPECT_FALSE(last->commands().close);
    world.connection_busy = false;
    frame(*app);
    EXPECT_TRUE(last->commands().close);
    EXPECT_TRUE(app->exit.confirmed());
    // A close after confirmation is not intercepted.
    frame(*app, true);
    EXPECT_FALSE(last->commands().cancel_close);
}

TEST_F(AppStateTest, ExitConfirmationIsNeededForEachKindOfLiveWork) {
    struct Case {
        const char* name;
        void (*setup)(FakeWorld&);
        bool asks;
    };
    // The first row is the control: without live work the close request goes through. Each other
    // row sets a single flag, so a kind of work that is no longer considered shows up under its
    // own name.
    const Case cases[] = {
        {"nothing running closes at once", [](FakeWorld&) {}, false},
        {"terminal", [](FakeWorld& w) { w.terminal_running = true; }, true},
        {"terminal start", [](FakeWorld& w) { w.terminal_start_pending = true; }, true},
        {"agent", [](FakeWorld& w) { w.agent_running = true; }, true},
        {"installer", [](FakeWorld& w) { w.installer_running = true; }, true},
        {"connection session", [](FakeWorld& w) { w.connection_session = true; }, true},
        {"sidecar or operation", [](FakeWorld& w) { w.connection_busy = true; }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        world = FakeWorld{};
        c.setup(world);
        auto app = make();
        frame(*app, true);
        EXPECT_EQ(last->commands().cancel_close, c.asks);
        EXPECT_EQ(app->exit.open(), c.asks);
        frame(*app, false);  // no close request: nothing happens
        EXPECT_FALSE(last->commands().cancel_close);
    }
}

TEST_F(AppStateTest, SmokeRunsNeverAskBeforeClosing) {
    // In an ordinary run this agent would bring up the exit question, so the missing question
    // below is due to the smoke option.
    world.agent_running = true;
    auto app = make({"vantoril", "--manager-smoke"});
    ASSERT_TRUE(app->smoke_running());
    EXPECT_EQ(app->window.central_view, core::pages::kManagerTasks);
    // The fixture's refusal is already in the status line after construction, before a frame has
    // run.
    EXPECT_EQ(app->status_message, "manager fixture refused");
    frame(*app, true);
    EXPECT_FALSE(last->commands().cancel_close);
    EXPECT_FALSE(app->exit.open());
}

TEST_F(AppStateTest, SmokeFixturesAreSeededAndCheckedPerRun) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool refused;
        std::size_t records, tasks;
        std::string status;
        std::string_view view;
        bool save_launch_settings, managers;
    };
    // The manager condition needs exactly two records, exactly one task and the tasks view. Three
    // records or no task fail it, and the plain run fails it with 2 and 1 because it shows the
    // campus. A plugin run turns off saving of launch settings, also when combined with a manager
    // run.
    const Case cases[] = {
        {"plain run seeds nothing", {"vantoril"}, false, 2, 1, "", "campus", true, false},
        {"plugin run", {"vantoril", "--plugin-smoke"}, false, 0, 0, "plugin fixture refused", "campus", false, false},
        {"manager fixture refused", {"vantoril", "--manager-smoke"}, true, 0, 0, "manager fixture refused", "tasks", true,
         false},
        {"two managers and one task", {"vantoril", "--manager-smoke"}, false, 2, 1, "", "tasks", true, true},
        {"a third manager record", {"vantoril", "--manager-smoke"}, false, 3, 1, "", "tasks", true, false},
        {"no managed task", {"vantoril", "--manager-smoke"}, false, 2, 0, "", "tasks", true, false},
        // The manager fixture runs after the plugin fixture: its view is the one shown.
        {"plugin and manager runs", {"vantoril", "--plugin-smoke", "--manager-smoke"}, false, 2, 1,
         "plugin fixture refused", "tasks", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        world = FakeWorld{};
        // These must be in the world before make, because the fixtures are seeded and checked
        // during construction.
        world.manager_fixture_refused = c.refused;
        world.manager_records = c.records;
        world.managed_tasks = c.tasks;
        auto app = make(c.args);
        // Works for this table because each row with more than the program name carries a smoke
        // option; a row with some other option would need its own expected value.
        EXPECT_EQ(app->smoke_running(), c.args.size() > 1);
        EXPECT_EQ(app->status_message, c.status);
        EXPECT_EQ(app->window.central_view.page, c.view);
        EXPECT_EQ(app->launch_form.save_launch_settings, c.save_launch_settings);
        EXPECT_EQ(app->smoke_conditions().managers, c.managers);
    }
    // The manager condition holds only while the manager view is shown.
    world = FakeWorld{};
    world.manager_fixture_refused = false;
    world.manager_records = 2;
    world.managed_tasks = 1;
    auto app = make({"vantoril", "--manager-smoke"});
    // Changes the view alone after a start that meets the condition, so the condition is worked
    // out from the current state and not remembered from start-up.
    app->window.central_view = core::pages::kCampus;
    EXPECT_FALSE(app->smoke_conditions().managers);
}

TEST_F(AppStateTest, InstallerFailureKeepsTheWindowOpen) {
    world.agent_running = true;
    world.installer_failure = "Verified installer is missing";
    auto app = make();
    frame(*app, true);
    // The user has confirmed, but the installer failure found in the next frame withdraws that:
    // the question is closed, the confirmation is dropped and the message is shown, so a later
    // close starts over.
    app->exit.stop_and_exit(*app->services.connections);
    frame(*app);
    EXPECT_FALSE(last->commands().close);
    EXPECT_FALSE(app->exit.open());
    EXPECT_FALSE(app->exit.confirmed());
    EXPECT_EQ(world.shown_installer_failure, "Verified installer is missing");
}

TEST(SmokeVerdictTest, PassFailAndPendingByTimeAndConditions) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        SmokeConditions conditions;
        int seconds;
        SmokeVerdict expected;
    };
    SmokeConditions none;
    SmokeConditions conversation;
    conversation.conversation = true;
    SmokeConditions managers;
    managers.managers = true;
    // Both limits are tested from each side. A met condition is still pending at 1 second and
    // passes at 2; an unmet one is pending at 8 and fails at 9, or 25 and 26 when a plugin option
    // is present, even beside a manager option. The time is an argument, so nothing waits.
    const Case cases[] = {
        {"too early to pass", {"v", "--manager-smoke"}, managers, 1, SmokeVerdict::Pending},
        {"passes from the 2nd second", {"v", "--manager-smoke"}, managers, 2, SmokeVerdict::Pass},
        {"8 seconds still waits", {"v", "--manager-smoke"}, none, 8, SmokeVerdict::Pending},
        {"after 8 seconds fails", {"v", "--manager-smoke"}, none, 9, SmokeVerdict::Fail},
        {"plugin runs wait 25 seconds", {"v", "--manager-smoke", "--plugin-smoke"}, none, 25, SmokeVerdict::Pending},
        {"plugin runs fail after 25", {"v", "--plugin-smoke"}, none, 26, SmokeVerdict::Fail},
        {"conversation alone passes plain runs", {"v", "--conversation-smoke"}, conversation, 2, SmokeVerdict::Pass},
        {"conversation alone does not pass coordination", {"v", "--coordination-smoke"}, conversation, 2,
         SmokeVerdict::Pending},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(smoke_verdict(c.conditions, c.args, std::chrono::seconds(c.seconds)), c.expected);
    }
    // The line reports every condition by name, false ones included, and ends in a newline;
    // changing a name or the order breaks this exact text.
    EXPECT_EQ(smoke_pass_line(managers),
              "QUARRYDEN_SMOKE_PASS: GUI updated; terminal=false, conversation=false, acp=false, managers=true, "
              "providers=false, coordination=false, plugin=false\n");
}

// The screenshot is asked for a second into the run, whether or not the run's
// condition holds yet; the verdict never waits for its image, so a run whose
// image never arrives passes at 2 s, and one still short of its condition
// fails after its time limit with the one screenshot it asked for.
TEST(SmokeVerdictTest, TheScreenshotIsAskedForAtOneSecondAndThePassDoesNotWaitForIt) {
    struct Step {
        int millis;
        bool screenshot_asked, closed, passed;
    };
    struct Case {
        const char* name;
        bool met;
        std::vector<Step> steps;
    };
    // The expected flags describe one frame each, not a running total: at 2100 ms the screenshot
    // flag is false again because the request was made at 1200. In the unmet run 7500 ms is still
    // within the limit and 9100 ms is past it.
    const Case cases[] = {
        {"met", true, {{500, false, false, false}, {1200, true, false, false}, {2100, false, true, true}}},
        {"not met", false,
         {{500, false, false, false}, {1200, true, false, false}, {2100, false, false, false},
          {7500, false, false, false}, {9100, false, true, false}}},
    };
    const std::vector<std::string> args = {"v", "--manager-smoke"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmokeConditions conditions;
        conditions.managers = c.met;
        // Shared by the steps of a case, since it must remember that the screenshot was already
        // asked for; frames and streams are new for each step.
        SmokeRunState run;
        ui::Fonts fonts;
        ui::WidgetMemory memory;
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.millis);
            // Moves the start into the past instead of sleeping: for the 1200 ms step the run
            // looks as if it had begun 1.2 seconds ago.
            run.started_at = std::chrono::steady_clock::now() - std::chrono::milliseconds(step.millis);
            ui::RepaintScheduler repaint;
            ui::Frame frame(repaint, fonts, memory);
            std::ostringstream out, err;
            smoke_frame_step(run, frame, args, conditions, "no fixture", out, err);
            EXPECT_EQ(frame.commands().screenshot, step.screenshot_asked);
            EXPECT_EQ(frame.commands().close, step.closed);
            EXPECT_EQ(out.str().starts_with("QUARRYDEN_SMOKE_PASS: "), step.passed) << out.str();
            // Checks both directions: the exact failure line must appear when the run closed
            // without passing, and must not appear in any other step.
            EXPECT_EQ(err.str() == "QUARRYDEN_SMOKE_FAILED: no fixture\n", step.closed && !step.passed) << err.str();
        }
    }
}

TEST(SmokeVerdictTest, ScreenshotFileByPrecedence) {
    using Args = std::vector<std::string>;
    // Command-line order does not decide the name. The demo file wins over the manager file
    // although its option comes second, and the ACP conversation file wins over the general one. A
    // plugin option has no file of its own and gets the default.
    EXPECT_EQ(smoke_screenshot_file(Args{"v", "--manager-smoke", "--plugin-smoke"}),
              "target/quarryden-manager-smoke.png");
    EXPECT_EQ(smoke_screenshot_file(Args{"v", "--manager-smoke", "--demo-smoke"}), "target/quarryden-native-demo.png");
    EXPECT_EQ(smoke_screenshot_file(Args{"v", "--conversation-smoke", "--acp-conversation-smoke"}),
              "target/quarryden-acp-conversation-smoke.png");
    EXPECT_EQ(smoke_screenshot_file(Args{"v", "--smoke-check"}), "target/quarryden-smoke.png");
    EXPECT_EQ(smoke_screenshot_file(Args{"v", "--plugin-smoke"}), "target/quarryden-smoke.png");
}

}  // namespace
}  // namespace vantoril::app
