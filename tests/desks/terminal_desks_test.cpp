/*
 * Drives terminal desks from launch to removal with real child processes, then checks what the
 * board, the settings and the status line hold. A request first becomes an entry in
 * `board.pending`; receiving its start turns that into an entry of `board.terminals` or a sentence
 * in the status line, and polling later records the exit that restart and removal wait for. The
 * tests share one fixture whose members are the inputs of a launch, so a test sets them before it
 * calls `launch()`. Code that reads a process or its screen has to come after `settle()`, because
 * a launch that returns success has only been queued. The `/bin/sh` desks print what they were
 * given, which makes environment, arguments and keystrokes visible on the screen or in a file.
 */
#include "desks/terminal_desks.h"
#include "desks/agent_naming.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <thread>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "agents/claude/claude_history.h"
#include "storage/settings_json.h"
#include "support/run_program.h"
#include "support/wait.h"
#include "support/files.h"
#include "support/json_text.h"
#include "json/writer.h"
#include "tools/tool_bridge.h"
#include "support/workspace_editor_fixture.h"

namespace vantoril::window {
namespace {

namespace fs = std::filesystem;
using providers::Command;
using ::vantoril::test::wait_until;

// Compared with the whole error text, so a change of wording in the launch code has to be made
// here too. The limit covers agents and terminals together and counts starts that are still
// pending.
constexpr const char* kActiveLimit = "32 local processes are already running. Stop one before launching another.";
// The second limit is about desks kept on the board, whether or not their process still runs. It
// is told apart from the limit of 32 by its text alone, which is why the tests compare the full
// sentence.
constexpr const char* kRetainedLimit = "Remove exited agents before adding more (64 retained maximum).";

// Reads the key of every account from memory: the test's own credential store.
class FixedKeyStore final : public providers::AccountKeyStore {
public:
    explicit FixedKeyStore(std::string key) : key_(std::move(key)) {}
    // The account number is ignored: one key answers for whatever account is asked. A test that
    // sees this key in a child therefore knows that the store was read, but not for which account.
    Result<std::string> read_account_key(std::uint64_t) override { return key_; }

private:
    std::string key_;
};

// Matches a whole line, not a part of one. The line breaks put around both texts let the first and
// last lines match like those between: with "echo hi\nhi" the search for "hi" finds the second
// line and not the end of the first. Trailing blanks on a screen line would prevent a match.
bool has_line(const std::string& text, const std::string& line) {
    return ("\n" + text + "\n").find("\n" + line + "\n") != std::string::npos;
}

// A home of its own for Claude Code, its config folder left to the default.
struct ClaudeHome {
    ::vantoril::test::TempDir dir;
    ::vantoril::test::ScopedEnv env;
    // Clearing CLAUDE_CONFIG_DIR matters as much as setting HOME: a value inherited from the shell
    // that runs the tests could otherwise lead the look-ups out of the temporary folder. Create
    // the object before the launch, so that the launch, the history look-up and the session record
    // agree on one home.
    ClaudeHome() {
        env.set("HOME", dir.path());
        env.set("XDG_DATA_HOME", dir.path() + "/data");
        env.unset("CLAUDE_CONFIG_DIR");
    }
};

// GoogleTest builds a new fixture for each test, so tests do not see each other's desks; a loop
// over cases inside one test has to reset what it changed by itself. `folder` is declared ahead of
// `world` and `board` and is therefore destroyed after them, which keeps the project folder in
// place while the desks go away.
class TerminalDesksTest : public ::testing::Test {
protected:
    // The tests rely on numbers of this starting state: workspace 0 has id 10, its room at
    // position 1 has id 12, and the next free identity is 100.
    void SetUp() override { world.settings = test::two_workspaces(fs::path(folder.path())); }

    // Built anew at each call from the fixture's members, so a test can change a key store, the
    // wake callback or the spawn function between two launches. The values are given by position:
    // the keys typed for the session come before the stored ones in the inner pair.
    TerminalStartServices services() { return {installed, maintenance, {session_keys, keys}, wake, spawn}; }

    // `workspace` and `room` are positions in the settings, not ids. The default program ends at
    // once, so tests that ask only whether a launch is admitted leave no long-running process; a
    // test that needs a live desk replaces `args` with something that sleeps.
    TerminalLaunchRequest request(std::string name, std::size_t workspace = 0, std::size_t room = 0) {
        TerminalLaunchRequest r;
        r.workspace = workspace;
        r.room = room;
        r.name = std::move(name);
        r.executable = "/bin/sh";
        r.args = {"-c", "exit 0"};
        return r;
    }

    // A Claude Code desk with its own history whose process only sleeps.
    TerminalLaunchRequest claude_with_own_history() {
        // Entering `/bin/sh` as the located Claude Code CLI makes the launch code treat the
        // request's equal executable as Claude Code. Without this entry the desk would be a plain
        // shell, with no history of its own to follow.
        installed[static_cast<std::size_t>(providers::ProviderCli::ClaudeCode)] = Command{"/bin/sh", {}};
        TerminalLaunchRequest r = request("Claude");
        r.args = {"-c", "sleep 30"};
        // 1 asks for an own history outright; 0 would refuse it and 2 would leave the choice to
        // the saved terminal or the default.
        r.own_history = 1;
        return r;
    }

    // Success means that the start was accepted and queued in `board.pending`. Whether the program
    // can be started at all shows up later, when `settle()` receives the result, so a launch of a
    // missing program succeeds here as well.
    Result<void> launch(const TerminalLaunchRequest& r) {
        WorkspaceEditor editor = world.editor();
        return launch_new_agent(board, editor, services(), r);
    }

    // Agents of the other workspace that run (or have exited).
    void add_agents(std::size_t n, bool exited) {
        // These agents have facts but no state and no process behind them; the counting of active
        // processes goes by `facts.exited`. The number in the name continues from the board's
        // size, so a second call after 31 agents begins with "Agent 31". Living in workspace 1
        // keeps them out of the way of names launched in workspace 0.
        for (std::size_t i = 0; i < n; ++i) {
            AgentSession a;
            a.facts.name = "Agent " + std::to_string(board.agents.size());
            a.facts.workspace_id = world.settings.workspaces[1].id;
            a.facts.exited = exited;
            board.agents.push_back(std::move(a));
        }
    }

    // Desks whose process is gone.
    void add_exited_desk(std::string name, std::size_t workspace = 1, std::size_t room = 1) {
        // Fills in the launch record as a real start would, but leaves `state->process` empty.
        // Such a desk can be renamed, removed or given a conversation, while `process()` and
        // `screen_shows()` must not be used on it.
        TerminalDesk d;
        // Copied here and moved into the launch record further down. The order matters: a move
        // first would leave the facts with an unspecified name.
        d.facts.name = name;
        // `at` throws for a position outside the settings, so a wrong index in a test ends that
        // test instead of reading past the list.
        d.facts.workspace_id = world.settings.workspaces.at(workspace).id;
        d.facts.room_id = world.settings.workspaces.at(workspace).group_ids.at(room);
        d.facts.exited = true;
        // The selection in the window and the conversation chooser refer to a desk by this id, so
        // desks made by hand need distinct ones just like started desks.
        d.facts.desk = board.take_desk_id();
        d.state = std::make_unique<TerminalDeskState>();
        d.state->launch.name = std::move(name);
        d.state->launch.program = "/bin/sh";
        d.state->launch.args = {"-c", "exit 0"};
        d.state->launch.workspace = workspace;
        d.state->launch.room = room;
        board.terminals.push_back(std::move(d));
    }

    // Receives start results until none is pending.
    bool settle() {
        // Start results arrive from outside this thread, hence the polling. An empty `pending`
        // says that the starts are over, not that they worked: a failed one also leaves the list,
        // so callers check `board.terminals` afterwards. With nothing pending it is done on the
        // first look. The `false` marks an ordinary run, in which no greeting is typed into the
        // terminal.
        return wait_until([&] {
            WorkspaceEditor editor = world.editor();
            receive_terminal_starts(board, editor, false);
            return board.pending.empty();
        });
    }

    // Stops the desk's process and waits until its exit is recorded.
    bool stop(std::size_t desk) {
        // Stopping has two steps: the request to the process, and the poll that notices its end
        // and sets `facts.exited`. Restart and removal look at that flag and refuse a desk without
        // it, so tests call this instead of `stop_terminal_desk` alone. The result is false when
        // the request is refused or the exit is not seen in time.
        if (!stop_terminal_desk(board, desk).ok()) return false;
        return wait_until([&] {
            poll_terminal_desks(board);
            return board.terminals[desk].facts.exited;
        });
    }

    // Needs a desk that came from a real start. The process object outlives the program it ran, so
    // its exit text can still be read after the exit was recorded. After a restart, call this
    // again instead of keeping the old reference.
    terminal::TerminalProcess& process(std::size_t desk) { return *board.terminals.at(desk).state->process; }

    // Takes a new snapshot at each try, because output reaches the screen some time after the
    // program wrote it. The line has to match in full.
    bool screen_shows(std::size_t desk, const std::string& line) {
        return wait_until([&] { return has_line(terminal::snapshot_terminal_screen(process(desk)), line); });
    }

    ::vantoril::test::TempDir folder;
    test::EditorWorld world;
    DeskBoard board;
    std::array<std::optional<Command>, 5> installed{};
    bool maintenance = false;
    providers::AccountKeyStore* keys = nullptr;
    const providers::SessionKeys* session_keys = nullptr;
    std::function<void()> wake;
    // Left empty, starts create real processes. A test can put a function here to take the place
    // of process creation, and set it back to null for the next launch. `decltype` keeps the type
    // equal to that of the service's own field.
    decltype(TerminalStartServices::spawn) spawn;
};

TEST_F(TerminalDesksTest, ThirtyTwoActiveProcessesRefuseTheNextLaunch) {
    struct Case {
        std::size_t running_agents;
        std::size_t exited_agents;
        bool admitted;
    };
    // The new launch is itself the last one to fit: 31 running agents plus this start make 32 and
    // pass, while 32 running ones leave no room. In the third row the board holds 36 agents, but
    // the 5 exited ones do not count.
    const Case cases[] = {{31, 0, true}, {32, 0, false}, {31, 5, true}};
    for (const Case& c : cases) {
        // The previous case may have left a desk named "Shell" in the same workspace, and the name
        // check would then refuse the launch for the wrong reason.
        board = DeskBoard{};
        add_agents(c.running_agents, false);
        add_agents(c.exited_agents, true);
        auto launched = launch(request("Shell"));
        if (c.admitted) {
            EXPECT_TRUE(launched.ok()) << c.running_agents << ": " << (launched.ok() ? "" : launched.error());
            EXPECT_EQ(board.pending.size(), 1u);
            // 31 agents and one pending start give 32: a start takes its place in the count as
            // soon as it is accepted. If it counted only once its process ran, launches queued
            // close together could pass the limit.
            EXPECT_EQ(board.active_processes(), 32u);
        } else {
            ASSERT_FALSE(launched.ok()) << c.running_agents;
            EXPECT_EQ(launched.error(), kActiveLimit);
            EXPECT_TRUE(board.pending.empty());
        }
        EXPECT_TRUE(settle());
    }
}

TEST_F(TerminalDesksTest, SixtyFourRetainedTerminalsRefuseANewOneEvenWithNothingRunning) {
    // The desks go to workspace 1, so "Shell" in workspace 0 can be refused for the number of
    // desks alone.
    for (int i = 0; i < 64; ++i) add_exited_desk("Old " + std::to_string(i));
    // Rules out the other limit: with nothing running, the refusal below can come only from the
    // count of retained desks.
    ASSERT_EQ(board.active_processes(), 0u);
    auto launched = launch(request("Shell"));
    ASSERT_FALSE(launched.ok());
    EXPECT_EQ(launched.error(), kRetainedLimit);

    // One removed: room for one more.
    WindowState window;
    // An exited desk may be removed, which leaves 63; the launch after it brings the board back to
    // 64 and is accepted.
    ASSERT_TRUE(remove_terminal_desk(board, window, 0).ok());
    EXPECT_TRUE(launch(request("Shell")).ok());
    EXPECT_TRUE(settle());
}

TEST_F(TerminalDesksTest, LaunchRefusalsComeInTheirOrder) {
    struct Case {
        std::string label;
        std::string name;
        std::string executable;
        bool maintenance = false;
        bool missing_folder = false;
        std::string refusal;
    };
    // The second row fails two checks at once, a blank name and a blank program, and its answer
    // shows that the name is looked at first. Its name holds spaces and a tab, so "blank" means
    // nothing but white space. The other rows break a single condition each, which ties each
    // sentence to its own check.
    const Case cases[] = {
        {"installing", "Shell", "/bin/sh", true, false, "Wait for the provider installation to finish before launching."},
        {"blank name and program", "  \t ", "", false, false, "Enter an agent name"},
        {"blank program", "Shell", "   ", false, false, "Choose or install a provider first"},
        {"missing folder", "Shell", "/bin/sh", false, true, "Choose an existing project folder"},
    };
    for (const Case& c : cases) {
        // Starts each case from unchanged settings, so that a folder replaced by one case and an
        // identity taken by mistake cannot reach into the next.
        world.settings = test::two_workspaces(fs::path(folder.path()));
        // A path below the temporary folder that was not created, so it is well formed but does
        // not exist.
        if (c.missing_folder) world.settings.workspaces[0].directory = (fs::path(folder.path()) / "gone").string();
        maintenance = c.maintenance;
        TerminalLaunchRequest r = request(c.name);
        r.executable = c.executable;
        auto launched = launch(r);
        ASSERT_FALSE(launched.ok()) << c.label;
        EXPECT_EQ(launched.error(), c.refusal) << c.label;
        EXPECT_TRUE(board.pending.empty()) << c.label;
        // Identities are handed out by counting up from `next_identity`. A refused launch must
        // leave the counter alone, or saved identities would get gaps from attempts that came to
        // nothing.
        EXPECT_EQ(world.settings.next_identity, 100u) << c.label << ": no identity taken";
    }
}

TEST_F(TerminalDesksTest, ANameIsTakenOncePerWorkspace) {
    ASSERT_TRUE(launch(request("Builder")).ok());
    // The blanks around the name are cut before it is compared, so this is "Builder" again. At
    // this point the first one is still a pending start and has no desk yet.
    auto again = launch(request("  Builder "));
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), "That agent already has a desk. Select it to restart, or choose another name.");
    EXPECT_TRUE(launch(request("builder")).ok()) << "names differ by case";
    EXPECT_TRUE(launch(request("Builder", 1)).ok()) << "another workspace";
    EXPECT_TRUE(settle());
    // A desk holds the name as well as a pending start.
    ASSERT_EQ(board.terminals.size(), 3u);
    // After `settle()` the pending list is empty, so this refusal has to come from the desks. A
    // check of only one of the two lists would let a second "Builder" in either before or after
    // its start completes.
    auto desk_named = launch(request("Builder"));
    ASSERT_FALSE(desk_named.ok());
    EXPECT_EQ(desk_named.error(), "That agent already has a desk. Select it to restart, or choose another name.");
}

TEST_F(TerminalDesksTest, TheReservedDeskStaysWhenALaterCheckRefuses) {
    // Room 0 has one seat and the exited desk "Old" still occupies it. The launch therefore raises
    // the room from 1 to 2 seats and writes the settings before it gets to the program check that
    // refuses it. The seat stays, and the count of one write shows that nothing was written again
    // to take it back.
    world.settings.workspaces[0].seats = {1, 4};
    add_exited_desk("Old", 0, 0);
    TerminalLaunchRequest r = request("Shell");
    r.executable = "";
    auto launched = launch(r);
    ASSERT_FALSE(launched.ok());
    EXPECT_EQ(launched.error(), "Choose or install a provider first");
    EXPECT_EQ(world.settings.workspaces[0].seats[0], 2u);
    EXPECT_EQ(world.writes, 1);
}

TEST_F(TerminalDesksTest, AStartedTerminalBecomesTheSelectedDeskAndItsLaunchIsSaved) {
    // An agent is selected beforehand, so the test can see that choosing the new terminal also
    // clears the agent's selection.
    world.window.selected_agent = DeskId{3};
    TerminalLaunchRequest r = request("Shell", 0, 1);
    r.args = {"-c", "echo started; sleep 5"};
    r.save_launch_settings = true;
    r.startup = true;
    ASSERT_TRUE(launch(r).ok());
    EXPECT_EQ(world.status, "") << "the tools started with the terminal";
    // The launch is looked at before `settle()`: ids of workspace and room and the identity are
    // settled when the start is queued, not when the process is up. The identity 100 was taken, so
    // the counter stands at 101.
    ASSERT_EQ(board.pending.size(), 1u);
    EXPECT_EQ(board.pending[0].facts.workspace_id, storage::WorkspaceId{10});
    EXPECT_EQ(board.pending[0].facts.room_id, storage::GroupId{12});
    EXPECT_EQ(world.settings.next_identity, 101u);
    ASSERT_TRUE(settle());

    ASSERT_EQ(board.terminals.size(), 1u);
    const TerminalDesk& desk = board.terminals[0];
    EXPECT_EQ(desk.facts.name, "Shell");
    EXPECT_EQ(desk.facts.room_id, storage::GroupId{12});
    EXPECT_FALSE(desk.facts.exited);
    EXPECT_NE(desk.facts.terminal_id, 0u);
    // A default `DeskId` stands for no desk; the selection below would be meaningless if the
    // started desk had kept it.
    EXPECT_NE(desk.facts.desk, DeskId{});
    EXPECT_EQ(world.window.selected_terminal, desk.facts.desk);
    EXPECT_FALSE(world.window.selected_agent);
    EXPECT_TRUE(screen_shows(0, "started"));

    ASSERT_EQ(world.settings.profiles.size(), 1u);
    const storage::LaunchProfile& saved = world.settings.profiles[0];
    EXPECT_EQ(saved.id, 100u);
    EXPECT_EQ(saved.name, "Shell");
    // The saved launch refers to workspace and room by position, 0 and 1, whereas the facts of the
    // same desk carry the ids 10 and 12. Mixing up the two would restore the terminal in the wrong
    // place.
    EXPECT_EQ(saved.workspace, 0u);
    EXPECT_EQ(saved.group, 1u);
    EXPECT_EQ(saved.executable, "/bin/sh");
    EXPECT_EQ(saved.args, r.args);
    EXPECT_TRUE(saved.startup);
    ASSERT_TRUE(world.written);
    // `world.written` holds what was handed to the last write. Comparing it with the settings in
    // memory catches a profile that was added after the write and would be lost at the next start.
    EXPECT_EQ(world.written->profiles, world.settings.profiles);

    // A second launch of the saved name takes the saved identity, and leaves
    // the place its desk was dragged to on the campus.
    const storage::Placement place{storage::GroupId{12}, 300, 40000};
    world.settings.profiles[0].campus_place = place;
    // The name has to be free before it can be launched again: the desk is stopped, then removed.
    // The saved profile stays behind, and the next launch finds it by name.
    ASSERT_TRUE(stop(0));
    ASSERT_TRUE(remove_terminal_desk(board, world.window, 0).ok());
    ASSERT_TRUE(launch(r).ok());
    EXPECT_EQ(board.pending[0].state->launch.identity, 100u);
    EXPECT_EQ(world.settings.next_identity, 101u);
    EXPECT_TRUE(settle());
    // The launch updates the profile in place. Adding a second one would raise the count to 2, and
    // building the profile afresh from the request would drop the campus place, which the request
    // does not carry.
    ASSERT_EQ(world.settings.profiles.size(), 1u);
    EXPECT_EQ(world.settings.profiles[0].campus_place, place);
    EXPECT_EQ(world.written->profiles, world.settings.profiles);
}

// The launch of a saved name keeps the saved terminal's identity, history
// choice and last session; without one (or with id 0) a fresh identity is taken.
TEST_F(TerminalDesksTest, ALaunchTakesWhatItsSavedTerminalKeeps) {
    struct Case {
        const char* label;
        bool saved;
        std::uint64_t saved_id;
        bool saved_own_history;
        // The request's three values for the history: 0 switches it off, 1 switches it on, and 2
        // takes the saved terminal's setting. Without a saved terminal, 2 comes out as on for this
        // program.
        std::uint8_t choice;
        std::uint64_t identity;
        bool own_history;
    };
    // Identity and history are decided separately. In the third row the saved terminal gives
    // identity 7 and its history setting "off"; in the fourth the request's 1 overrides that
    // setting but the identity stays 7. In the last row id 0 counts as no identity, so 100 is
    // taken from the counter, while the saved history setting and the last session are still used.
    const Case cases[] = {
        {"no saved terminal, own setting", false, 0, false, 2, 100, true},
        {"no saved terminal, asked off", false, 0, false, 0, 100, false},
        {"saved terminal's own setting", true, 7, false, 2, 7, false},
        {"asked on over the saved terminal", true, 7, false, 1, 7, true},
        {"saved terminal without an id", true, 0, true, 2, 100, true},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        world.settings = test::two_workspaces(fs::path(folder.path()));
        // A case that takes a fresh identity moves the counter to 101, so it is set back to 100
        // for the expected numbers to hold in the following case.
        world.settings.next_identity = 100;
        const std::string name = "Builder" + std::to_string(i);
        if (c.saved) {
            storage::LaunchProfile p;
            p.id = c.saved_id;
            p.name = name;
            p.workspace = 0;
            p.own_history = c.saved_own_history;
            p.last_session = "session-" + std::to_string(i);
            world.settings.profiles.push_back(p);
        }
        // The request carries blanks around the name while the saved profile has none. The profile
        // is found only if the name is trimmed before the look-up.
        TerminalLaunchRequest r = request("  " + name + " ");
        r.own_history = c.choice;
        ASSERT_TRUE(launch(r).ok()) << c.label;
        ASSERT_EQ(board.pending.size(), 1u) << c.label;
        const TerminalLaunch& built = board.pending[0].state->launch;
        EXPECT_EQ(built.name, name) << c.label;
        EXPECT_EQ(built.identity, c.identity) << c.label;
        EXPECT_EQ(built.own_history, c.own_history) << c.label;
        EXPECT_EQ(built.last_session, c.saved ? std::optional<std::string>("session-" + std::to_string(i)) : std::nullopt)
            << c.label;
        // The counter moves exactly when a fresh identity was handed out: to 101 for the cases
        // that expect 100, and not at all where the saved 7 was used again.
        EXPECT_EQ(world.settings.next_identity, c.identity == 100 ? 101u : 100u) << c.label;
        ASSERT_TRUE(settle()) << c.label;
        board.terminals.clear();
    }
}

TEST_F(TerminalDesksTest, ATerminalsFactsNameItsProgramAndItsExitReport) {
    TerminalLaunchRequest r = request("Ledger", 0, 1);
    r.args = {"-c", "echo counted; exit 3"};
    ASSERT_TRUE(launch(r).ok());
    ASSERT_TRUE(settle());
    ASSERT_EQ(board.terminals.size(), 1u);
    EXPECT_EQ(board.terminals[0].facts.executable, "/bin/sh");
    EXPECT_EQ(board.terminals[0].facts.arguments, r.args);
    // The exit is not known to the desk by itself; `poll_terminal_desks` has to notice it and copy
    // the report into the facts. `settle()` does not do that.
    ASSERT_TRUE(wait_until([&] {
        poll_terminal_desks(board);
        return board.terminals[0].facts.exited;
    }));
    const TerminalDeskFacts& facts = board.terminals[0].facts;
    ASSERT_TRUE(facts.exit_report);
    EXPECT_EQ(facts.exit_report, process(0).exit_text);
    // Looks just for the exit code 3 in the report, so the sentence around it may change without
    // breaking the test.
    EXPECT_NE(facts.exit_report->find('3'), std::string::npos) << *facts.exit_report;
}

// The value after `key=` on the screen's line that starts with it.
std::optional<std::string> screen_value(const std::string& screen, const std::string& key) {
    // The added line break lets a key on the first screen line be found in the same way as one
    // further down, and keeps "exe=" from matching inside a longer word.
    const std::string text = "\n" + screen;
    const auto at = text.find("\n" + key + "=");
    if (at == std::string::npos) return std::nullopt;
    // Skips the line break, the key and the equals sign, hence the 2. For the screen "exe=/a" the
    // match is at 0 and the key has 3 letters, so the value starts at 5, the slash.
    const auto start = at + key.size() + 2;
    // On the last line there is no further line break: `find` gives `npos`, the count becomes very
    // large, and `substr` cuts it down to what is left of the text.
    return text.substr(start, text.find('\n', start) - start);
}

TEST_F(TerminalDesksTest, ATerminalReachesItsToolEndpointThroughItsEnvironmentUntilItStops) {
    // Atomic, so that a wake from a thread other than the test's can be counted without a data
    // race.
    std::atomic<int> wakes{0};
    wake = [&wakes] { ++wakes; };
    TerminalLaunchRequest r = request("Shell");
    // The order of the three `echo` commands is used below: `exe` is printed last, so once its
    // line is on the screen the endpoint and the token have been printed before it. The final
    // `sleep` keeps the process, and with it the endpoint, alive for the call.
    r.args = {"-c", "echo endpoint=$BRINMARSH_QUARRYDEN_ENDPOINT; echo token=$BRINMARSH_QUARRYDEN_TOKEN; "
                    "echo exe=$BRINMARSH_QUARRYDEN_EXE; sleep 30"};
    ASSERT_TRUE(launch(r).ok());
    // The endpoint has to exist before the process does, because its address and token go into the
    // environment the process is started with. It waits in the pending start and moves to the desk
    // when the start is received.
    ASSERT_TRUE(board.pending[0].state->tool_endpoint) << "the endpoint waits with the start";
    ASSERT_TRUE(settle());
    ASSERT_EQ(board.terminals.size(), 1u);
    ASSERT_TRUE(board.terminals[0].state->tool_endpoint);
    EXPECT_EQ(world.status, "");

    std::string screen;
    ASSERT_TRUE(wait_until([&] {
        screen = terminal::snapshot_terminal_screen(process(0));
        return screen_value(screen, "exe").has_value();
    })) << screen;
    const std::string endpoint = screen_value(screen, "endpoint").value_or("");
    const std::string token = screen_value(screen, "token").value_or("");
    EXPECT_EQ(endpoint.rfind("127.0.0.1:", 0), 0u) << screen;
    EXPECT_EQ(token.size(), 64u) << screen;
    EXPECT_EQ(screen_value(screen, "exe"), fs::read_symlink("/proc/self/exe").string());

    // A call made with what the shell was given reaches this desk's queue and
    // wakes the window; the desk's answer goes back to the caller.
    std::optional<Result<std::string>> reply;
    // The request blocks until somebody answers, so it runs on its own thread while this thread
    // plays the part of the desk. Made on this thread, it would wait for an answer that the same
    // thread has yet to give.
    std::thread client([&] {
        reply = tools::send_local_tool_request(endpoint, token, "quarryden_workspace", json::Value(json::Object{}), "r1");
    });
    std::optional<tools::AppToolCall> call;
    const bool received = wait_until([&] {
        if (board.terminals[0].state->tool_endpoint) call = board.terminals[0].state->tool_endpoint->calls.try_receive();
        return call.has_value();
    });
    // The answer is sent before `join()`, since the client is waiting for it. The assertion about
    // `received` comes after the join on purpose: a failed ASSERT returns from the test, and
    // destroying a `std::thread` that was not joined ends the whole program.
    if (call) call->reply.send(tools::make_tool_outcome_record(json::Value("answered by the desk")));
    client.join();
    ASSERT_TRUE(received);
    EXPECT_EQ(call->tool, "quarryden_workspace");
    EXPECT_EQ(call->request_id, "r1");
    ASSERT_TRUE(reply && reply->ok()) << (reply ? reply->error() : "no reply");
    // The reply is one line of JSON ending in a line break. The desk's value is wrapped as
    // `result` next to a `success` flag, and the keys come out in alphabetical order here.
    EXPECT_EQ(**reply, "{\"result\":\"answered by the desk\",\"success\":true}\n");
    EXPECT_GE(wakes.load(), 1);

    // Stopped, the desk answers no more: its endpoint is gone and its port closes.
    ASSERT_TRUE(stop(0));
    EXPECT_FALSE(board.terminals[0].state->tool_endpoint);
    // The desk gives up its endpoint as soon as the exit is recorded, but the port may take a
    // moment longer to close. So the request is repeated until it fails instead of being tried
    // once.
    EXPECT_TRUE(wait_until([&] {
        return !tools::send_local_tool_request(endpoint, token, "quarryden_workspace", json::Value(json::Object{}), "r2")
                    .ok();
    }));

    // A restart gives the program a new endpoint.
    WorkspaceEditor editor = world.editor();
    ASSERT_TRUE(restart_terminal_desk(board, editor, services(), 0).ok());
    EXPECT_TRUE(board.terminals[0].state->tool_endpoint);
    ASSERT_TRUE(wait_until([&] {
        // Reads the screen of the restarted process. If the earlier output were still on it,
        // `screen_value` would find the earlier token first and the comparison at the end would
        // fail.
        screen = terminal::snapshot_terminal_screen(process(0));
        return screen_value(screen, "exe").has_value();
    }));
    const std::string new_token = screen_value(screen, "token").value_or("");
    EXPECT_EQ(new_token.size(), 64u) << screen;
    EXPECT_NE(new_token, token);
}

TEST_F(TerminalDesksTest, ClaudeCodeAtATerminalIsToldOfTheToolServerForThisStartOnly) {
    // /bin/sh stands in for the located Claude Code CLI: it writes the two
    // arguments the start adds after its own.
    installed[static_cast<std::size_t>(providers::ProviderCli::ClaudeCode)] = Command{"/bin/sh", {}};
    const fs::path written = fs::path(folder.path()) / "tool-args.txt";
    TerminalLaunchRequest r = request("Claude");
    // With `sh -c`, the word after the script becomes `$0`. The trailing "claude" fills that
    // place, so the two arguments added by the start arrive as `$1` and `$2`. Without it, the
    // option would land in `$0` and the file would begin with the configuration.
    r.args = {"-c", "printf '%s\\n%s' \"$1\" \"$2\" > " + written.string() + "; sleep 30", "claude"};
    r.save_launch_settings = true;
    ASSERT_TRUE(launch(r).ok());
    ASSERT_TRUE(settle());
    ASSERT_EQ(board.terminals.size(), 1u) << world.status;
    std::string text;
    // The shell creates the file when it opens the redirection, before `printf` has written to it.
    // Waiting for a closing brace makes sure that the configuration text has begun to arrive; the
    // existence of the file would not show that.
    ASSERT_TRUE(wait_until([&] {
        text = ::vantoril::test::read_file(written);
        return text.find('}') != std::string::npos;
    }));
    const auto newline = text.find('\n');
    ASSERT_NE(newline, std::string::npos) << text;
    EXPECT_EQ(text.substr(0, newline), "--mcp-config");
    const json::Value config = ::vantoril::test::parse_json(text.substr(newline + 1));
    // The inner look-up is guarded because `find` returns null for a missing key. A start without
    // tool servers then fails in the assertion below, with the text shown, instead of crashing the
    // test.
    const json::Value* server = config.find("mcpServers") ? config.find("mcpServers")->find("quarryden") : nullptr;
    ASSERT_TRUE(server) << text;
    EXPECT_EQ(server->find("command")->as_string(), fs::read_symlink("/proc/self/exe").string());
    EXPECT_EQ(json::write_compact(*server->find("args")), R"(["--mcp-server"])");
    const json::Value* env = server->find("env");
    ASSERT_TRUE(env);
    EXPECT_EQ(env->find("BRINMARSH_QUARRYDEN_ENDPOINT")->as_string().rfind("127.0.0.1:", 0), 0u);
    // The address stands in the configuration as it is, but the token appears as a reference to
    // the environment variable. Anyone listing the processes sees the command line, and so finds
    // the variable's name there and not its value.
    EXPECT_EQ(env->find("BRINMARSH_QUARRYDEN_TOKEN")->as_string(), "${BRINMARSH_QUARRYDEN_TOKEN}")
        << "the token stays off the command line";

    // The desk's launch record and the saved launch keep the person's arguments only.
    EXPECT_EQ(board.terminals[0].state->launch.args, r.args);
    // The tool arguments carry the address of this one start's endpoint, so saving them would give
    // a later start an address that is no longer served.
    ASSERT_EQ(world.settings.profiles.size(), 1u);
    EXPECT_EQ(world.settings.profiles[0].args, r.args);
}

TEST_F(TerminalDesksTest, AFailedStartBecomesAStatusSentence) {
    TerminalLaunchRequest r = request("Ghost");
    r.executable = "no-such-program-for-vantoril";
    // A program that cannot be found is not a refusal: the launch checks only that one was given.
    // The failure comes out of the start itself, which is why it ends in the status line and not
    // in the returned error.
    ASSERT_TRUE(launch(r).ok());
    ASSERT_TRUE(settle());
    EXPECT_TRUE(board.terminals.empty());
    // `rfind` with position 0 tests for a beginning. What follows the colon is the reason for the
    // failure, whose wording the test leaves open.
    EXPECT_EQ(world.status.rfind("Ghost failed to start: ", 0), 0u) << world.status;
    EXPECT_FALSE(world.window.selected_terminal);
}

// A smoke run's terminals read the greeting as their first input line; other
// runs type nothing into them.
TEST_F(TerminalDesksTest, OnlyASmokeRunGreetsTheTerminalsItStarts) {
    for (bool smoke : {true, false}) {
        SCOPED_TRACE(smoke ? "smoke run" : "other run");
        board = DeskBoard{};
        TerminalLaunchRequest r = request(smoke ? "Greeted" : "Quiet");
        // The shell reads exactly one line and prints it back with a prefix, so the screen shows
        // which input came first. Whatever is typed after that line has no effect on the output.
        r.args = {"-c", "read line; echo first-$line; sleep 30"};
        ASSERT_TRUE(launch(r).ok());
        // Written out instead of calling `settle()`, because the smoke flag is an argument of
        // receiving the start and `settle()` passes false.
        ASSERT_TRUE(wait_until([&] {
            WorkspaceEditor editor = world.editor();
            receive_terminal_starts(board, editor, smoke);
            return board.pending.empty();
        }));
        ASSERT_EQ(board.terminals.size(), 1u);
        // In the ordinary run the test types its own line. Had the program sent the greeting there
        // too, `read` would have taken that one first and the screen would show it after "first-"
        // in place of "typed".
        if (!smoke) ASSERT_TRUE(terminal::write_terminal_input(process(0), "typed\n").ok());
        EXPECT_TRUE(screen_shows(0, smoke ? "first-quarryden" : "first-typed"));
        (void)stop_terminal_desk(board, 0);
    }
}

// A viewer's resize clamps the size to the terminal's limits, resizes the
// pseudo-console the program sees and holds that size against the host's own
// view; a desk that is not there is refused.
TEST_F(TerminalDesksTest, AViewersResizeClampsResizesThePseudoConsoleAndHoldsTheSize) {
    TerminalLaunchRequest r = request("Sized");
    // The shell waits in `read` until the resize has happened, and only then asks for its terminal
    // size. Without the pause `stty` could report the size from before the resize.
    r.args = {"-c", "read line; stty size; sleep 30"};
    ASSERT_TRUE(launch(r).ok());
    ASSERT_TRUE(settle());
    ASSERT_EQ(board.terminals.size(), 1u);
    EXPECT_FALSE(terminal::terminal_size_held(process(0)));
    // Both values lie outside the limits: 2 rows are raised to 4 and 300 columns are cut to 240.
    // The arguments are rows first, then columns, the same order in which `stty size` prints them
    // below.
    ASSERT_TRUE(resize_terminal_desk(board, 0, 2, 300).ok());
    EXPECT_EQ(process(0).rows, 4);
    EXPECT_EQ(process(0).cols, 240);
    EXPECT_TRUE(terminal::terminal_size_held(process(0)));
    ASSERT_TRUE(terminal::write_terminal_input(process(0), "go\n").ok());
    EXPECT_TRUE(screen_shows(0, "4 240"));
    // The board holds one desk, so position 1 is past the end. A missing desk is answered like one
    // whose process is gone, not with a sentence of its own.
    EXPECT_EQ(resize_terminal_desk(board, 1, 24, 80).error(), "Process has exited");
    ASSERT_TRUE(stop(0));
}

// A start worker that fails without an outcome is reported and the program
// goes on; the next start works.
TEST_F(TerminalDesksTest, AStartWorkerThatEndsWithoutAnOutcomeIsReportedAsDisconnected) {
    // The exception leaves the worker without any start result to hand back. Receiving the start
    // has to notice that and drop the pending entry; an entry that stayed would keep `settle()`
    // waiting and hold the name "Ghost" for good.
    spawn = [](const std::string&, const std::vector<std::string>&, const std::string&,
               const platform::VariableList&) -> TerminalStartResult { throw std::runtime_error("spawn failed"); };
    ASSERT_TRUE(launch(request("Ghost")).ok());
    ASSERT_TRUE(settle());
    EXPECT_TRUE(board.terminals.empty());
    EXPECT_EQ(world.status, "Process startup worker disconnected");
    // Back to real process creation, so the next launch shows that the failed worker left nothing
    // behind that would block a start.
    spawn = nullptr;
    ASSERT_TRUE(launch(request("Ghost")).ok()) << "the name is free again";
    ASSERT_TRUE(settle());
    EXPECT_EQ(board.terminals.size(), 1u);
}

TEST_F(TerminalDesksTest, AChosenConversationMovesIntoAnExitedTerminalsOwnHistory) {
    // Resolves symbolic links in the temporary path, so that paths built here can be compared with
    // paths the program may have resolved.
    const fs::path r = fs::canonical(folder.path());
    ::vantoril::test::ScopedEnv env{{"HOME", (r / "home").c_str()},
                                    {"XDG_CONFIG_HOME", nullptr},
                                    {"XDG_DATA_HOME", (r / "data").c_str()}};
    // The ids differ in their last digit and in what exists for them: `kept` has a transcript and
    // a folder beside it, `open` has a transcript and a session record, and `gone` has nothing on
    // disk.
    const std::string kept = "0123abcd-0000-4000-8000-00000000000a", open = "0123abcd-0000-4000-8000-00000000000b",
                      gone = "0123abcd-0000-4000-8000-00000000000c";
    const fs::path config = r / "home" / ".claude", project = config / "projects" / "-work-proj";
    fs::create_directories(project / kept);  // its tool results go along
    // The record written here names the test's own process id. That process is certainly running
    // while the test runs, which makes the conversation `open` count as in use.
    fs::create_directories(config / "sessions");
    ::vantoril::test::write_file(project / (kept + ".jsonl"), "{}\n");
    ::vantoril::test::write_file(project / (open + ".jsonl"), "{}\n");
    ::vantoril::test::write_file(config / "sessions" / (std::to_string(::getpid()) + ".json"),
                     "{\"pid\": " + std::to_string(::getpid()) + ", \"sessionId\": \"" + open + "\"}");

    add_exited_desk("Porter", 0, 0);
    TerminalDesk& desk = board.terminals[0];
    // The own history folder is found through the identity, so the desk needs both the number and
    // the flag; a desk made by `add_exited_desk` has not been given either. The number 41 is used
    // again below to locate the same folder.
    desk.state->launch.identity = 41;
    desk.state->launch.own_history = true;
    storage::LaunchProfile saved;
    saved.name = "Porter";
    saved.workspace = 0;
    world.settings.profiles = {saved};

    auto conversation = [&](const std::string& id) {
        return agents::WorkspaceClaudeConversation{std::nullopt, config, project, {id, "", std::nullopt}};
    };
    // Builds a chooser whose list has exactly one conversation. Position 0 is therefore the only
    // valid choice, and 1 is already past the end.
    auto chooser = [&](DeskId key, std::optional<std::size_t> chosen, const std::string& id) {
        return std::optional<ConversationChooser>(ConversationChooser{key, {conversation(id)}, chosen});
    };
    struct Case {
        const char* label;
        std::size_t desk;
        std::optional<ConversationChooser> chooser;
        bool own_history;
        const char* refusal;
    };
    const DeskId key = desk.facts.desk;
    // Each row changes one thing about the call that succeeds further down, so each refusal
    // belongs to one check. The chooser carries the id of the desk it was opened for; a list made
    // for another desk is treated as if nothing had been chosen, even though its entry is valid.
    const Case cases[] = {
        {"gone desk", 3, chooser(key, 0, kept), true, "Terminal no longer exists"},
        {"no chooser", 0, std::nullopt, true, "Choose a conversation first"},
        {"another desk's list", 0, chooser(DeskId{key.value() + 9}, 0, kept), true, "Choose a conversation first"},
        {"nothing chosen", 0, chooser(key, std::nullopt, kept), true, "Choose a conversation first"},
        {"chosen past the list", 0, chooser(key, 1, kept), true, "Choose a conversation first"},
        {"no own history", 0, chooser(key, 0, kept), false, "Cannot locate this terminal's history"},
        {"open elsewhere", 0, chooser(key, 0, open), true,
         "That conversation is open in a running Claude Code process. Close it there first."},
        {"transcript gone", 0, chooser(key, 0, gone), true, "The conversation's transcript is no longer there"},
    };
    for (const Case& c : cases) {
        desk.state->launch.own_history = c.own_history;
        WorkspaceEditor editor = world.editor();
        const Result<void> moved = move_conversation_into_terminal(board, editor, c.desk, c.chooser);
        ASSERT_FALSE(moved) << c.label;
        EXPECT_EQ(moved.error(), c.refusal) << c.label;
        EXPECT_FALSE(desk.state->launch.last_session) << c.label;
        // A refusal has to leave the transcript where it was. Since the rows run one after the
        // other on the same files, a move in one of them would also spoil those that follow.
        EXPECT_TRUE(fs::exists(project / (kept + ".jsonl"))) << c.label;
    }
    EXPECT_EQ(world.writes, 0);

    desk.state->launch.own_history = true;
    WorkspaceEditor editor = world.editor();
    // With everything in order, the transcript and the folder of the same name both go to the
    // history of terminal 41. The desk's record and the saved launch then name the conversation,
    // so a later start can reopen it.
    ASSERT_TRUE(move_conversation_into_terminal(board, editor, 0, chooser(key, 0, kept)));
    const fs::path history = *agents::locate_claude_terminal_history(41);
    EXPECT_TRUE(fs::exists(history / (kept + ".jsonl")));
    EXPECT_TRUE(fs::is_directory(history / kept));
    // A move, not a copy: two transcripts with one id could grow apart, one under the project and
    // one under the terminal.
    EXPECT_FALSE(fs::exists(project / (kept + ".jsonl")));
    EXPECT_EQ(desk.state->launch.last_session, kept);
    ASSERT_TRUE(world.written);
    EXPECT_EQ(world.written->profiles.at(0).last_session, kept);

    // Once there, the same conversation is not moved again.
    const Result<void> again = move_conversation_into_terminal(board, editor, 0, chooser(key, 0, kept));
    // The chooser still points to the project folder, where the transcript no longer is. The
    // second attempt thus ends like the row with the missing transcript, and the history already
    // moved is not touched.
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "The conversation's transcript is no longer there");
}

TEST_F(TerminalDesksTest, RestartAndRemoveRefuseARunningOrMissingDesk) {
    TerminalLaunchRequest r = request("Shell");
    r.args = {"-c", "sleep 30"};
    ASSERT_TRUE(launch(r).ok());
    ASSERT_TRUE(settle());
    WorkspaceEditor editor = world.editor();
    // Set by hand so that the desk would qualify for a move in every other respect. The refusal
    // can then be due only to its running process, not to a missing identity or history.
    board.terminals[0].state->launch.own_history = true;
    board.terminals[0].state->launch.identity = 7;
    // A conversation is chosen for the desk; a running desk still takes none.
    const std::optional<ConversationChooser> chosen(ConversationChooser{
        board.terminals[0].facts.desk,
        {agents::WorkspaceClaudeConversation{std::nullopt, folder.path(), folder.path(),
                                             {"0123abcd-0000-4000-8000-00000000000a", "", std::nullopt}}},
        0});
    struct Case {
        std::size_t desk;
        std::string restart;
        std::string remove;
        std::string move;
    };
    // Position 0 is the running desk, position 1 does not exist. The chooser belongs to desk 0 in
    // both rows, yet the second row still reports the missing desk: that is checked before the
    // chosen conversation is looked at.
    const Case cases[] = {{0, "Stop the terminal before restarting", "Stop the terminal before removing its desk",
                           "Stop the terminal before moving a conversation into it"},
                          {1, "Terminal no longer exists", "Terminal no longer exists", "Terminal no longer exists"}};
    for (const Case& c : cases) {
        auto restarted = restart_terminal_desk(board, editor, services(), c.desk);
        ASSERT_FALSE(restarted.ok());
        EXPECT_EQ(restarted.error(), c.restart);
        auto removed = remove_terminal_desk(board, world.window, c.desk);
        ASSERT_FALSE(removed.ok());
        EXPECT_EQ(removed.error(), c.remove);
        auto moved = move_conversation_into_terminal(board, editor, c.desk, chosen);
        ASSERT_FALSE(moved.ok());
        EXPECT_EQ(moved.error(), c.move);
    }
    // None of the refused calls may have had a partial effect: the desk is still on the board and
    // has not been given a conversation.
    EXPECT_EQ(board.terminals.size(), 1u);
    EXPECT_FALSE(board.terminals[0].state->launch.last_session);
}

TEST_F(TerminalDesksTest, ARestartKeepsTheDeskAndStartsItsProgramAgain) {
    TerminalLaunchRequest r = request("Shell");
    r.args = {"-c", "echo run; sleep 30"};
    ASSERT_TRUE(launch(r).ok());
    ASSERT_TRUE(settle());
    add_exited_desk("Other");
    // Two numbers are noted because they behave differently over a restart: `terminal_id` belongs
    // to one run of the program and changes, while `desk` belongs to the place on the board and
    // stays.
    const std::uint64_t first_id = board.terminals[0].facts.terminal_id;
    const DeskId desk = board.terminals[0].facts.desk;
    EXPECT_NE(board.terminals[1].facts.desk, desk);
    ASSERT_TRUE(stop(0));

    // With the limit reached by others, the stopped desk is not counted.
    add_agents(31, false);
    WorkspaceEditor editor = world.editor();
    ASSERT_TRUE(restart_terminal_desk(board, editor, services(), 0).ok());
    EXPECT_FALSE(board.terminals[0].facts.exited);
    EXPECT_NE(board.terminals[0].facts.terminal_id, first_id);
    EXPECT_EQ(board.terminals[0].facts.desk, desk) << "the remote viewers' id changes, the desk stays";
    EXPECT_EQ(board.terminals[0].facts.name, "Shell");
    EXPECT_TRUE(screen_shows(0, "run"));

    ASSERT_TRUE(stop(0));
    // The 32nd running agent takes the place the stopped desk had left. The restart is now
    // refused, with a sentence that differs from the one for a new launch.
    add_agents(1, false);
    auto refused = restart_terminal_desk(board, editor, services(), 0);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "Stop a running process before restarting another (32 maximum).");
}

// A restarted Claude Code terminal with its own history reopens the
// conversation it last held, not a fresh one; its saved arguments stay.
TEST_F(TerminalDesksTest, ARestartedClaudeCodeTerminalResumesItsRememberedConversation) {
    ::vantoril::test::TempDir home;
    ::vantoril::test::ScopedEnv env;
    env.set("HOME", home.path());
    env.set("XDG_DATA_HOME", home.path() + "/data");
    env.unset("CLAUDE_CONFIG_DIR");
    installed[static_cast<std::size_t>(providers::ProviderCli::ClaudeCode)] = Command{"/bin/sh", {}};
    TerminalLaunchRequest r = request("Claude");
    // Prints the file name after "--resume", or "none". A script file, not
    // "sh -c": "-c" is Claude Code's --continue, which asks for the resume.
    const std::string script = home.path() + "/claude.sh";
    ::vantoril::test::write_file_with_folders(
        script, "f=none; n=; for a; do [ -n \"$n\" ] && f=${a##*/}; n=; [ \"$a\" = --resume ] && n=1; done; "
                "echo \"resumes[$f]\"; exec cat >/dev/null\n");
    // `/bin/sh` runs the script, and arguments added by the start become the script's own. The
    // loop remembers when a word was `--resume` and then keeps the next word's part after the last
    // slash: "--resume /h/x.jsonl" prints "resumes[x.jsonl]". The closing `cat` waits for input
    // and keeps the process alive until the test stops it.
    r.args = {script};
    r.own_history = 1;
    r.save_launch_settings = true;
    ASSERT_TRUE(launch(r).ok()) << world.status;
    ASSERT_TRUE(settle());
    // The history folder holds no transcript at the first start, so nothing is resumed. This also
    // shows that the script reports "none" when the option is missing, which the later checks
    // depend on.
    ASSERT_TRUE(screen_shows(0, "resumes[none]")) << terminal::snapshot_terminal_screen(process(0));
    const std::optional<std::filesystem::path> history =
        agents::locate_claude_terminal_history(board.terminals[0].state->launch.identity);
    ASSERT_TRUE(history);
    const std::string remembered = "0b6c6b5e-1f2a-4c3d-9e8f-7a6b5c4d3e2f";
    const std::string newer = "1c7d7c6f-2a3b-4d4e-8f9a-8b7c6d5e4f3a";
    ::vantoril::test::write_file_with_folders(*history / (remembered + ".jsonl"), "{}\n");
    ::vantoril::test::write_file_with_folders(*history / (newer + ".jsonl"), "{}\n");
    ASSERT_TRUE(stop(0));

    struct Case {
        std::optional<std::string> last_session;
        std::string resumed;  // the transcript the restart names
    } cases[] = {
        {remembered, remembered},
        {std::nullopt, ""},  // the folder's first listed
    };
    // Asks the same listing for its first entry instead of assuming one. The two files were
    // written one right after the other, so the test does not take for granted which of them comes
    // first.
    const std::string first_listed = agents::list_claude_sessions(*history).front().session_id;
    for (const Case& c : cases) {
        // Sets what the desk remembers before the restart. A remembered id is resumed as it is;
        // without one, the restart falls back to the first listed conversation of the folder,
        // which the empty `resumed` field stands for.
        board.terminals[0].state->launch.last_session = c.last_session;
        WorkspaceEditor editor = world.editor();
        auto restarted = restart_terminal_desk(board, editor, services(), 0);
        ASSERT_TRUE(restarted.ok()) << restarted.error();
        const std::string id = c.resumed.empty() ? first_listed : c.resumed;
        EXPECT_TRUE(screen_shows(0, "resumes[" + id + ".jsonl]"))
            << c.last_session.value_or("none");
        EXPECT_EQ(board.terminals[0].state->launch.args, r.args) << "the resume is for this start only";
        ASSERT_TRUE(stop(0));
    }

    // Launched again by name after its desk is gone, it reopens the saved launch's conversation.
    ASSERT_TRUE(remove_terminal_desk(board, world.window, 0).ok());
    ASSERT_EQ(world.settings.profiles.size(), 1u);
    world.settings.profiles[0].last_session = remembered;
    ASSERT_TRUE(launch(r).ok()) << world.status;
    ASSERT_TRUE(settle());
    ASSERT_EQ(board.terminals.size(), 1u) << world.status;
    EXPECT_TRUE(screen_shows(0, "resumes[" + remembered + ".jsonl]")) << terminal::snapshot_terminal_screen(process(0));
    EXPECT_EQ(world.settings.profiles[0].args, r.args) << "the saved launch keeps its own arguments";
    ASSERT_TRUE(stop(0));
}

TEST_F(TerminalDesksTest, RemovingADeskFixesTheSelectionAndTheKeyboardFocus) {
    struct Case {
        std::optional<std::size_t> selected;  // positions among the three desks
        std::size_t removed;
        std::optional<std::size_t> selected_after;
        bool typing_after;
    };
    // Worked through for the second row: desks 0, 1 and 2 are there, 2 is selected and 0 is
    // removed. The same desk now stands at position 1, still selected and still receiving the
    // keyboard. In the last row nothing is selected, and typing is switched off although it was on
    // before.
    const Case cases[] = {
        {1, 1, std::nullopt, false},  // the selected desk
        {2, 0, 1, true},              // before the selected one: the same desk stays selected
        {0, 2, 0, true},              // after it
        {std::nullopt, 1, std::nullopt, false},
    };
    for (const Case& c : cases) {
        board = DeskBoard{};
        for (int i = 0; i < 3; ++i) add_exited_desk("Desk " + std::to_string(i));
        WindowState window;
        // The window remembers the desk's id, not its position. That is what lets the selection
        // survive the removal of an earlier desk, when the positions of the later ones move down.
        if (c.selected) window.selected_terminal = board.terminals[*c.selected].facts.desk;
        window.terminal_typing_active = true;
        // The name is taken from the position before the removal and compared with the desk at the
        // position after it, so the check would notice a neighbour that slipped into the selected
        // place.
        const std::string kept = c.selected_after ? "Desk " + std::to_string(*c.selected) : "";
        ASSERT_TRUE(remove_terminal_desk(board, window, c.removed).ok());
        EXPECT_EQ(board.terminals.size(), 2u);
        EXPECT_EQ(window.selected_terminal.has_value(), c.selected_after.has_value());
        if (c.selected_after) {
            EXPECT_EQ(board.terminal_position(*window.selected_terminal), c.selected_after);
            EXPECT_EQ(board.terminals[*c.selected_after].facts.name, kept);
        }
        EXPECT_EQ(window.terminal_typing_active, c.typing_after);
    }
}

TEST_F(TerminalDesksTest, TypedKeysReachTheShellAndAnExitedDeskTakesNothing) {
    TerminalLaunchRequest r = request("Shell");
    // Without arguments the shell is interactive: it shows a prompt and runs what is typed into
    // it.
    r.args = {};
    ASSERT_TRUE(launch(r).ok());
    ASSERT_TRUE(settle());
    TerminalDeskState& desk = *board.terminals[0].state;
    // The shell may drop what is typed before it has set up its terminal: wait for its prompt.
    ASSERT_TRUE(wait_until([&] { return !terminal::snapshot_terminal_screen(process(0)).empty(); }));
    ui::EventList events;
    // The text and the Enter key belong to the terminal, the pointer movement between them does
    // not. Taking the first two must leave the third in the list, in spite of its place in the
    // middle.
    events.push(ui::TextEvent{"echo hi"});
    events.push(ui::PointerMovedEvent{{1, 2}});
    events.push(ui::KeyEvent{ui::key::ENTER, ui::mods::NONE, true, false});
    const TerminalKeyboardOutcome typed = route_keyboard_to_terminal(events, desk);
    EXPECT_TRUE(typed.taken);
    EXPECT_FALSE(typed.error);
    EXPECT_EQ(events.events().size(), 1u) << "the pointer stays for the widgets";
    // The screen also shows the typed command behind the prompt. As the whole line has to equal
    // "hi", only the command's output can satisfy this, not the echo of what was typed.
    EXPECT_TRUE(screen_shows(0, "hi"));

    // "Send line": the line and a carriage return, then the field empties.
    desk.line = "echo sent";
    ASSERT_TRUE(send_terminal_line(desk).ok());
    EXPECT_TRUE(desk.line.empty());
    EXPECT_TRUE(screen_shows(0, "sent"));

    ASSERT_TRUE(stop(0));
    // With the process gone the event stays in the list, so the rest of the window can still react
    // to the key.
    ui::EventList after;
    after.push(ui::TextEvent{"x"});
    EXPECT_FALSE(route_keyboard_to_terminal(after, desk).taken);
    EXPECT_EQ(after.events().size(), 1u);
    desk.line = "late";
    auto late = send_terminal_line(desk);
    ASSERT_FALSE(late.ok());
    EXPECT_EQ(late.error(), "Process has exited");
    // The field is emptied only when the line was sent. After the refusal the text is still there,
    // so what the person typed is not lost.
    EXPECT_EQ(desk.line, "late");
}

TEST_F(TerminalDesksTest, RenamesAreUniqueAndAFailedSavePutsTheNameBack) {
    add_exited_desk("Alpha", 0, 0);
    add_exited_desk("Beta", 0, 0);
    add_exited_desk("Gamma", 1, 0);
    storage::LaunchProfile saved;
    saved.name = "Alpha";
    world.settings.profiles = {saved};
    WorkspaceEditor editor = world.editor();

    // "Beta" is another desk of the same workspace. The failure code `none` marks this as a plain
    // refusal, while a failed write further down has a code of its own that callers can act on.
    auto taken = rename_agent(board, editor, RenameTarget::Terminal, 0, "Alpha", "Beta");
    ASSERT_FALSE(taken.ok());
    EXPECT_EQ(taken.error(), "Another agent in this workspace already uses that name.");
    EXPECT_EQ(taken.code(), FailureCode::none);
    auto empty = rename_agent(board, editor, RenameTarget::Terminal, 0, "Alpha", "");
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error(), "Agent names must contain 1–100 bytes.");

    ASSERT_TRUE(rename_agent(board, editor, RenameTarget::Terminal, 0, "Alpha", "Gamma").ok()) << "Gamma is in another workspace";
    EXPECT_EQ(board.terminals[0].facts.name, "Gamma");
    EXPECT_EQ(world.settings.profiles[0].name, "Gamma");

    // From here on writes fail. The rename first changes desk and profile to "Delta" in memory and
    // must undo both when the write does not succeed, or the board would show a name that is gone
    // after the next start.
    world.write_failure = "disk full";
    WorkspaceEditor failing = world.editor();
    auto failed = rename_agent(board, failing, RenameTarget::Terminal, 0, "Gamma", "Delta");
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "Could not save workspace: disk full");
    EXPECT_EQ(failed.code(), FailureCode::save_failed);
    EXPECT_EQ(board.terminals[0].facts.name, "Gamma");
    EXPECT_EQ(world.settings.profiles[0].name, "Gamma");

    // A terminal's inline rename commits its draft trimmed, desk and saved launch alike.
    world.write_failure.reset();
    WorkspaceEditor saving = world.editor();
    // An inline rename names its desk by id, not by position. The draft carries a blank and a tab,
    // which must not end up in the saved name.
    const InlineRenameTarget target{RenameTarget::Terminal, board.terminals[0].facts.desk};
    std::optional<InlineAgentRename> inline_rename = InlineAgentRename{target, "Gamma", " Delta\t"};
    std::string status;
    commit_inline_agent_rename(board, saving, inline_rename, target, false, status);
    // Committing closes the rename, so the editing field disappears, and the empty status shows
    // that there was nothing to report.
    EXPECT_FALSE(inline_rename);
    EXPECT_EQ(status, "");
    EXPECT_EQ(board.terminals[0].facts.name, "Delta");
    EXPECT_EQ(world.settings.profiles[0].name, "Delta");

    // Its own name again is no refusal, and the settings are still written.
    const int writes = world.writes;
    // The desk's own name must be left out of the search for duplicates, or confirming a name
    // without changing it would be refused as taken.
    ASSERT_TRUE(rename_agent(board, saving, RenameTarget::Terminal, 0, "Delta", "Delta").ok());
    EXPECT_EQ(world.writes, writes + 1);
}

// The desk's last session goes into the first saved launch of its workspace
// with exactly its name; equal values, another name or another workspace's
// launch write nothing, and a failed write is told in the status line.
TEST_F(TerminalDesksTest, TheSavedLaunchTakesTheDesksLastSession) {
    struct Case {
        const char* what;
        std::optional<std::string> desk_session;
        std::optional<std::string> saved_session;
        std::string profile_name;
        std::size_t profile_workspace;
        std::optional<std::string> write_failure;
        std::optional<std::string> kept;  // the first profile's session after the call
        int writes;
        std::string status;
    };
    // In the last row the write fails but the profile in memory keeps "s2": unlike a rename, this
    // change is not undone. The count of 1 there stands for the attempt. In the second row an
    // empty session on the desk clears the saved one, so "none" is copied like any other value.
    const Case cases[] = {
        {"copies", "s2", "s1", "Alpha", 0, std::nullopt, "s2", 1, ""},
        {"clears", std::nullopt, "s1", "Alpha", 0, std::nullopt, std::nullopt, 1, ""},
        {"already equal", "s1", "s1", "Alpha", 0, std::nullopt, "s1", 0, ""},
        {"name differs in case", "s2", "s1", "alpha", 0, std::nullopt, "s1", 0, ""},
        {"other workspace", "s2", "s1", "Alpha", 1, std::nullopt, "s1", 0, ""},
        {"write fails", "s2", "s1", "Alpha", 0, "disk full", "s2", 1, "Could not save workspace: disk full"},
    };
    for (const Case& c : cases) {
        board.terminals.clear();
        add_exited_desk("Alpha", 0, 0);
        board.terminals[0].state->launch.last_session = c.desk_session;
        storage::LaunchProfile first;
        first.name = c.profile_name;
        first.workspace = c.profile_workspace;
        first.last_session = c.saved_session;
        world.settings.profiles = {first};
        // The counter, the status and the failure are set again in each round, as the expected
        // values are those of a single call.
        world.writes = 0;
        world.status.clear();
        world.write_failure = c.write_failure;
        WorkspaceEditor editor = world.editor();
        persist_saved_agent_field(board, editor, 0);
        EXPECT_EQ(world.settings.profiles[0].last_session, c.kept) << c.what;
        EXPECT_EQ(world.writes, c.writes) << c.what;
        EXPECT_EQ(world.status, c.status) << c.what;
    }
    // Only the first launch with the name takes it.
    storage::LaunchProfile twin;
    twin.name = "Alpha";
    twin.last_session = "s1";
    // Two profiles with the same name and workspace. The search stops at the first match, so the
    // second keeps "s1".
    world.settings.profiles = {twin, twin};
    world.write_failure.reset();
    board.terminals[0].state->launch.last_session = "s2";
    {
        WorkspaceEditor editor = world.editor();
        persist_saved_agent_field(board, editor, 0);
    }
    EXPECT_EQ(world.settings.profiles[0].last_session, std::optional<std::string>("s2"));
    EXPECT_EQ(world.settings.profiles[1].last_session, std::optional<std::string>("s1"));
    // An index past the list changes nothing.
    world.writes = 0;
    WorkspaceEditor editor = world.editor();
    // The board holds one desk, so position 5 is past the end and must be ignored without reading
    // it.
    persist_saved_agent_field(board, editor, 5);
    EXPECT_EQ(world.writes, 0);
}

TEST_F(TerminalDesksTest, AccountsThatCannotServeATerminalAreRefused) {
    storage::ProviderAccount kiro_key;
    kiro_key.id = 5;
    kiro_key.api_key = true;
    kiro_key.provider = providers::ProviderCli::KiroCli;
    world.settings.accounts = {kiro_key};
    FixedKeyStore store("unused");
    struct Case {
        std::string label;
        std::optional<providers::ProviderCli> provider;
        std::string program;
        std::optional<std::uint64_t> account;
        std::string refusal;  // empty: an empty environment
    };
    // The WSL row would also fail the provider check, since account 5 belongs to Kiro and the row
    // asks for Codex. That it reports WSL shows which check comes first. The program is recognised
    // by its file name in capital letters too. Rows without an account ask for nothing and get an
    // empty environment, whatever the provider.
    const Case cases[] = {
        {"no provider, no account", std::nullopt, "/bin/sh", std::nullopt, ""},
        {"no provider with an account", std::nullopt, "/bin/sh", 5,
         "Cannot identify this CLI for the selected account. Choose an installed provider or select Existing CLI "
         "login."},
        {"through WSL", providers::ProviderCli::Codex, "C:\\Windows\\System32\\WSL.EXE", 5,
         "Named terminal accounts require a native CLI in this environment. Use the structured agent for a CLI "
         "launched through WSL."},
        {"missing account", providers::ProviderCli::KiroCli, "/opt/kiro", 9,
         "Saved provider account is missing. Select an account explicitly; no fallback was used."},
        {"other provider", providers::ProviderCli::Codex, "/opt/codex", 5, "Provider account does not match this agent."},
        {"Kiro with a key", providers::ProviderCli::KiroCli, "/opt/kiro", 5,
         "API-key authentication is not supported for this provider"},
        {"Kiro on its own login", providers::ProviderCli::KiroCli, "/opt/kiro", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        TerminalLaunch launch;
        launch.program = c.program;
        launch.account = c.account;
        // Called directly instead of through a launch, so that the environment itself can be
        // looked at. The null pointer means that no key was typed for this session, which leaves
        // the store as the only source.
        auto environment = prepare_terminal_account_environment(world.settings, c.provider, launch, {nullptr, &store});
        if (c.refusal.empty()) {
            ASSERT_TRUE(environment.ok()) << c.label << ": " << environment.error();
            EXPECT_TRUE(environment->empty()) << c.label;
        } else {
            ASSERT_FALSE(environment.ok()) << c.label;
            EXPECT_EQ(environment.error(), c.refusal) << c.label;
        }
    }
}

// A Claude Code terminal with its own history needs an identity, and its last
// conversation must be a Claude Code session that no other running process
// holds; a refused launch keeps its program and arguments.
TEST_F(TerminalDesksTest, AClaudeCodeTerminalsLastConversationIsCheckedBeforeItStarts) {
    const fs::path r = fs::canonical(folder.path());
    ::vantoril::test::ScopedEnv env{{"HOME", (r / "home").c_str()},
                                    {"XDG_CONFIG_HOME", nullptr},
                                    {"XDG_DATA_HOME", (r / "data").c_str()},
                                    {"CLAUDE_CONFIG_DIR", nullptr}};
    // Two conversations with transcripts. The session record below gives the first one to the
    // test's own running process, so it counts as held; the second has no record.
    const std::string open = "0123abcd-0000-4000-8000-0000000000a1", free = "0123abcd-0000-4000-8000-0000000000a2";
    const fs::path config = r / "home" / ".claude", project = config / "projects" / "-work-proj";
    ::vantoril::test::write_file_with_folders(project / (open + ".jsonl"), "{}\n");
    ::vantoril::test::write_file_with_folders(project / (free + ".jsonl"), "{}\n");
    ::vantoril::test::write_file_with_folders(config / "sessions" / (std::to_string(::getpid()) + ".json"),
                                              "{\"pid\": " + std::to_string(::getpid()) + ", \"sessionId\": \"" + open + "\"}");
    struct Case {
        const char* label;
        std::uint64_t identity;
        std::optional<std::string> last_session;
        std::string refusal;  // empty: started
    };
    // Identity 0 means that none was assigned, and without one there is no folder name to derive.
    // The remaining rows use terminal 41 and differ only in the conversation it remembers: a
    // malformed id, one in use and one that is free.
    const Case cases[] = {
        {"no identity", 0, std::nullopt, "Terminal history requires a stable terminal ID"},
        {"not a session id", 41, "nope", "Not a Claude Code session id"},
        {"open in another process", 41, open,
         "This terminal's last conversation is still open in another running Claude Code process. Close it there, "
         "then restart this terminal."},
        {"free", 41, free, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TerminalLaunch launch;
        launch.program = "/opt/claude";
        launch.args = {"--verbose"};
        launch.identity = c.identity;
        launch.own_history = true;
        launch.last_session = c.last_session;
        auto environment =
            prepare_terminal_account_environment(world.settings, providers::ProviderCli::ClaudeCode, launch, {});
        // Checked before the cases part, so it holds for refused and accepted starts alike: the
        // preparation puts its results into the environment and leaves the launch record as the
        // person entered it.
        EXPECT_EQ(launch.program, "/opt/claude");
        EXPECT_EQ(launch.args, std::vector<std::string>{"--verbose"});
        if (!c.refusal.empty()) {
            ASSERT_FALSE(environment.ok());
            EXPECT_EQ(environment.error(), c.refusal);
            continue;
        }
        ASSERT_TRUE(environment.ok()) << environment.error();
        std::map<std::string, std::string> named(environment->begin(), environment->end());
        // The own history is made with two variables: the ordinary configuration folder stays in
        // use, and a project folder name built from the identity, 41 giving "terminal-41", keeps
        // this terminal's conversations apart from others.
        EXPECT_EQ(named["CLAUDE_CODE_PROJECT_DIR_NAME"], "terminal-41");
        EXPECT_EQ(fs::path(named["CLAUDE_CONFIG_DIR"]), config);
        // Preparing the environment also brings the remembered conversation into the terminal's
        // own folder, so it is in place before the process starts.
        EXPECT_TRUE(fs::exists(*agents::locate_claude_terminal_history(41) / (free + ".jsonl")));
    }
    EXPECT_TRUE(fs::exists(project / (open + ".jsonl"))) << "the held conversation stays where it is";
}

// A Claude Code terminal on a WSL project folder is told not to add git
// instructions, unless its environment already says; a Codex one through
// wsl.exe gets no tool arguments.
TEST_F(TerminalDesksTest, TheToolStepFitsClaudeOnWslAndCodexThroughWsl) {
    const std::string base = fs::canonical(folder.path()).string();
    ::vantoril::test::ScopedEnv env{{"HOME", base.c_str()}, {"XDG_CONFIG_HOME", nullptr}};
    // A Windows network path into a WSL distribution. The project folder decides here, not the
    // program, as the Claude Code rows use the same native executable for this folder and for an
    // ordinary one.
    const std::string wsl_folder = "\\\\wsl.localhost\\Ubuntu\\home\\me\\proj";
    struct Case {
        std::string label;
        providers::ProviderCli provider;
        std::string program;
        std::string directory;
        std::optional<std::string> preset;
        std::vector<std::string> expected;  // the values of the variable, in order
        bool tool_args;
    };
    // Compare the first two rows: the variable is added as "1" when it is missing, and a "0" that
    // is already there is kept and not followed by a second entry. Codex gets no such variable on
    // the same folder. The last row has a native folder but runs `Wsl.Exe`, recognised in spite of
    // its mixed case.
    const Case cases[] = {
        {"Claude on WSL", providers::ProviderCli::ClaudeCode, "/opt/claude", wsl_folder, std::nullopt, {"1"}, true},
        {"Claude on WSL, already set", providers::ProviderCli::ClaudeCode, "/opt/claude", wsl_folder, "0", {"0"}, true},
        {"Claude on a native folder", providers::ProviderCli::ClaudeCode, "/opt/claude", base, std::nullopt, {}, true},
        {"Codex on WSL", providers::ProviderCli::Codex, "/opt/codex", wsl_folder, std::nullopt, {}, true},
        {"Codex through wsl.exe", providers::ProviderCli::Codex, "C:\\Windows\\System32\\Wsl.Exe", base,
         std::nullopt, {}, false},
    };
    for (const Case& c : cases) {
        world.settings.workspaces[0].directory = c.directory;
        WorkspaceEditor editor = world.editor();
        TerminalLaunch launch;
        launch.program = c.program;
        platform::VariableList environment;
        if (c.preset) environment.emplace_back("CLAUDE_CODE_DISABLE_GIT_INSTRUCTIONS", *c.preset);
        const TerminalTools offered =
            prepare_terminal_tool_environment(editor, services(), c.provider, launch, environment);
        // Gathers every entry with that name instead of the first, so that a duplicate added next
        // to the preset value would be noticed.
        std::vector<std::string> values;
        for (const auto& [name, value] : environment)
            if (name == "CLAUDE_CODE_DISABLE_GIT_INSTRUCTIONS") values.push_back(value);
        EXPECT_EQ(values, c.expected) << c.label;
        // Arguments and endpoint are separate matters. For the launch through wsl.exe no arguments
        // are offered, yet the endpoint is still opened, as the next check requires for all rows.
        EXPECT_EQ(!offered.args.empty(), c.tool_args) << c.label;
        EXPECT_TRUE(offered.endpoint.has_value()) << c.label << ": " << editor.status;
    }
}

TEST_F(TerminalDesksTest, AnAccountKeyReachesOnlyTheChildsEnvironment) {
    const std::string base = fs::canonical(folder.path()).string();
    const std::string data = base + "/share";
    ::vantoril::test::ScopedEnv env{{"HOME", base.c_str()}, {"XDG_CONFIG_HOME", nullptr}, {"XDG_DATA_HOME", data.c_str()}};
    // A text that occurs nowhere else, so finding it in the settings, the status or the arguments
    // can only mean that the key leaked there.
    constexpr const char* kSecret = "sk-vantoril-test-secret";
    FixedKeyStore store(kSecret);
    keys = &store;
    // `/bin/sh` is entered as Codex, so the account's key is handed over in the variable that
    // Codex reads, and the shell can print it.
    installed[static_cast<std::size_t>(providers::ProviderCli::Codex)] = Command{"/bin/sh", {}};
    storage::ProviderAccount codex_key;
    codex_key.id = 7;
    codex_key.api_key = true;
    codex_key.name = "Work";
    codex_key.provider = providers::ProviderCli::Codex;
    world.settings.accounts = {codex_key};

    TerminalLaunchRequest r = request("Coder");
    r.args = {"-c", "echo key=$OPENAI_API_KEY; sleep 30"};
    r.account = 7;
    r.save_launch_settings = true;
    ASSERT_TRUE(launch(r).ok());
    ASSERT_TRUE(settle());
    ASSERT_EQ(board.terminals.size(), 1u) << world.status;
    EXPECT_TRUE(screen_shows(0, std::string("key=") + kSecret));
    EXPECT_EQ(board.terminals[0].state->provider, providers::ProviderCli::Codex);

    ASSERT_TRUE(world.written);
    // Searches the full text that would go to the settings file, not single fields, so a key saved
    // in some unexpected place is found as well.
    const std::string saved = storage::write_settings_text(*world.written);
    EXPECT_EQ(saved.find(kSecret), std::string::npos) << saved;
    // Proves that the searched text does contain this launch. Without it, the absence of the key
    // could simply mean that nothing had been saved.
    EXPECT_NE(saved.find("Coder"), std::string::npos);
    EXPECT_EQ(world.status.find(kSecret), std::string::npos);
    const TerminalLaunch& kept = board.terminals[0].state->launch;
    for (const std::string& arg : kept.args) EXPECT_EQ(arg.find(kSecret), std::string::npos);
}

// Keys typed for this session: the provider's goes to a terminal on the CLI's
// own login, the account's wins over its stored key; neither is kept. The two
// starts finish in either order, so each desk is found by its name.
TEST_F(TerminalDesksTest, KeysTypedForThisSessionReachTheirTerminalsOnly) {
    const std::string base = fs::canonical(folder.path()).string();
    const std::string data = base + "/share";
    ::vantoril::test::ScopedEnv env{{"HOME", base.c_str()}, {"XDG_CONFIG_HOME", nullptr}, {"XDG_DATA_HOME", data.c_str()}};
    FixedKeyStore store("sk-stored-key");
    keys = &store;
    providers::SessionKeys typed;
    // The typed keys live in character buffers inside `SessionKeys`, one per provider and one per
    // account, and are filled in directly as an input field would do. `typed` is passed on as a
    // pointer and so has to stay alive while the launches are made.
    std::strcpy(typed.provider_key(providers::ProviderCli::Codex)->text.data(), "sk-typed-for-codex");
    std::strcpy(typed.account_key(7).text.data(), "sk-typed-for-work");
    session_keys = &typed;
    installed[static_cast<std::size_t>(providers::ProviderCli::Codex)] = Command{"/bin/sh", {}};
    storage::ProviderAccount codex_key;
    codex_key.id = 7;
    codex_key.api_key = true;
    codex_key.name = "Work";
    codex_key.provider = providers::ProviderCli::Codex;
    world.settings.accounts = {codex_key};

    TerminalLaunchRequest own = request("Own login");
    own.args = {"-c", "echo key=$OPENAI_API_KEY; sleep 30"};
    own.save_launch_settings = true;
    // A copy of the first request that differs in name and account. The program is the same for
    // both, so a difference in the key can come only from the chosen account.
    TerminalLaunchRequest work = own;
    work.name = "Work account";
    work.account = 7;
    ASSERT_TRUE(launch(own).ok()) << world.status;
    ASSERT_TRUE(launch(work).ok()) << world.status;
    ASSERT_TRUE(settle());
    ASSERT_EQ(board.terminals.size(), 2u) << world.status;
    // Returns a position because `process()` and `screen_shows()` expect one. A missing desk is
    // recorded with ADD_FAILURE, since ASSERT cannot be used in a function that returns a value;
    // position 0 then lets the test run on to its end.
    auto desk_named = [&](const std::string& name) {
        for (std::size_t i = 0; i < board.terminals.size(); ++i)
            if (board.terminals[i].facts.name == name) return i;
        ADD_FAILURE() << "no desk named " << name;
        return std::size_t{0};
    };
    EXPECT_TRUE(screen_shows(desk_named("Own login"), "key=sk-typed-for-codex"));
    // Account 7 also has a key in the store. Seeing the typed one on the screen shows that the key
    // of the session is preferred to the stored key.
    EXPECT_TRUE(screen_shows(desk_named("Work account"), "key=sk-typed-for-work"));

    ASSERT_TRUE(world.written);
    const std::string saved = storage::write_settings_text(*world.written);
    for (const char* key : {"sk-typed-for-codex", "sk-typed-for-work"}) {
        EXPECT_EQ(saved.find(key), std::string::npos) << saved;
        EXPECT_EQ(world.status.find(key), std::string::npos);
        for (const TerminalDesk& desk : board.terminals)
            for (const std::string& arg : desk.state->launch.args) EXPECT_EQ(arg.find(key), std::string::npos);
    }
}

TEST_F(TerminalDesksTest, SavedTerminalsMarkedForStartUpStartOnceWithTheirResumeArguments) {
    // Stand-ins for the CLIs: /bin/sh located as Codex, /bin/bash as Claude Code.
    installed[static_cast<std::size_t>(providers::ProviderCli::Codex)] = Command{"/bin/sh", {}};
    installed[static_cast<std::size_t>(providers::ProviderCli::ClaudeCode)] = Command{"/bin/bash", {}};
    auto profile = [](std::string name, std::string executable, std::vector<std::string> args, bool startup,
                      std::uint64_t workspace = 0) {
        storage::LaunchProfile p;
        p.name = std::move(name);
        p.executable = std::move(executable);
        p.args = std::move(args);
        p.startup = startup;
        p.workspace = workspace;
        return p;
    };
    // Two Claude Code terminals with their own history folders: one empty, one holding a conversation.
    ::vantoril::test::TempDir data;
    ::vantoril::test::ScopedEnv env;
    env.set("HOME", data.path());
    env.set("XDG_DATA_HOME", data.path() + "/data");
    env.unset("CLAUDE_CONFIG_DIR");
    auto own = [&](std::string name, std::uint64_t id) {
        storage::LaunchProfile p = profile(std::move(name), "/bin/bash", {}, true);
        p.id = id;
        p.own_history = true;
        return p;
    };
    // The history folder depends on the identity alone, so the folders can be prepared before any
    // terminal has been started. Only the second one receives a transcript.
    const std::optional<std::filesystem::path> empty = agents::locate_claude_terminal_history(30);
    const std::optional<std::filesystem::path> held = agents::locate_claude_terminal_history(31);
    ASSERT_TRUE(empty && held);
    std::filesystem::create_directories(*empty);
    std::filesystem::create_directories(*held);
    ::vantoril::test::write_file(*held / "0b6c6b5e-1f2a-4c3d-9e8f-7a6b5c4d3e2f.jsonl", "{}\n");
    world.settings.profiles = {
        profile("Codex", "/bin/sh", {}, true),
        own("Claude empty history", 30),
        own("Claude with history", 31),
        profile("Codex args", "/bin/sh", {"-c", "exit 0"}, true),
        profile("Claude", "/bin/bash", {"--norc"}, true),
        profile("Claude resumes", "/bin/bash", {"--resume", "x"}, true),
        profile("Plain", "/usr/bin/env", {}, true),
        profile("Not at start-up", "/bin/sh", {}, false),
        profile("Gone workspace", "/bin/sh", {}, true, 2),
        profile("Codex", "/bin/sh", {"-c", "exit 0"}, true),
    };
    // Seven terminals are to start in the first room. With 10 seats there is room for them without
    // the launches having to add any.
    world.settings.workspaces[0].seats = {10, 4};
    const auto saved = world.settings.profiles;
    WorkspaceEditor editor = world.editor();
    launch_startup_terminals(board, editor, services());

    std::vector<std::pair<std::string, std::vector<std::string>>> started;
    for (const auto& p : board.pending) started.emplace_back(p.state->launch.name, p.state->launch.args);
    // The arguments show the rules. Codex without arguments resumes its last session, but
    // arguments of its own are left alone. Claude Code gets `--continue` after its arguments
    // unless they already ask for a resume. With an own history it resumes the transcript found
    // there, or starts fresh when the folder is empty. A program of no known provider gets
    // nothing. The profile not marked for start-up and the one whose workspace position 2 is past
    // the two workspaces do not appear.
    const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
        {"Codex", {"resume", "--last"}},
        {"Claude empty history", {}},
        {"Claude with history", {"--resume", (*held / "0b6c6b5e-1f2a-4c3d-9e8f-7a6b5c4d3e2f.jsonl").string()}},
        {"Codex args", {"-c", "exit 0"}},
        {"Claude", {"--norc", "--continue"}},
        {"Claude resumes", {"--resume", "x"}},
        {"Plain", {}},
    };
    EXPECT_EQ(started, expected);
    // The last profile repeats the name "Codex", which the first one holds by then. Its refusal is
    // reported in the status line with the terminal's name in front, and the terminals already
    // queued are not affected.
    EXPECT_EQ(world.status,
              "Codex did not start with the app: That agent already has a desk. Select it to restart, or choose "
              "another name.");
    ASSERT_TRUE(settle());
    EXPECT_EQ(world.settings.profiles.size(), saved.size());
    // The resume arguments belong to this start. Were they saved, a profile without arguments
    // would have some at the next start and would no longer be given fresh ones.
    for (std::size_t i = 0; i < saved.size(); ++i) EXPECT_EQ(world.settings.profiles[i].args, saved[i].args);
}

// A Claude Code desk with its own history learns the conversation its process
// uses, at most every 5 seconds, and its saved profile keeps it.
TEST_F(TerminalDesksTest, AClaudeCodeDeskKeepsTheConversationItsProcessUses) {
    ClaudeHome home;
    TerminalLaunchRequest r = claude_with_own_history();
    r.save_launch_settings = true;
    ASSERT_TRUE(launch(r).ok()) << world.status;
    ASSERT_TRUE(settle());
    ASSERT_EQ(board.terminals.size(), 1u);
    const std::optional<std::uint32_t> pid = terminal::terminal_process_id(process(0));
    ASSERT_TRUE(pid);
    // The record is named after the process id, so the desk can be matched with the conversation
    // of exactly the process it started. The sleeping shell writes none itself; the test does so
    // in its place.
    const std::filesystem::path record =
        std::filesystem::path(home.dir.path()) / ".claude" / "sessions" / (std::to_string(*pid) + ".json");
    auto uses = [&](const std::string& session) {
        ::vantoril::test::write_file_with_folders(
            record, "{\"pid\": " + std::to_string(*pid) + ", \"sessionId\": \"" + session + "\"}");
    };
    const std::string first = "0b6c6b5e-1f2a-4c3d-9e8f-7a6b5c4d3e2f";
    const std::string second = "1c7d7c6f-2a3b-4d4e-8f9a-8b7c6d5e4f3a";
    // The time of the check is passed in, so the test moves the clock forward by adding to this
    // starting point and does not have to wait for real seconds to pass.
    const auto start = std::chrono::steady_clock::now();
    auto track = [&](std::chrono::milliseconds after) {
        WorkspaceEditor editor = world.editor();
        track_claude_terminal_sessions(board, editor, start + after);
    };
    auto desk_session = [&] { return board.terminals[0].state->launch.last_session; };

    struct Step {
        std::optional<std::string> file;  // what the process's record says before the check
        std::chrono::milliseconds at;
        std::optional<std::string> kept;  // the desk's and the profile's session after it
    };
    // The check at 0 finds nothing but still starts the 5 seconds. At 4999 ms the record exists
    // and is not read; at 5000 ms it is. The next check is due at 10000 ms, so the change made
    // before 9000 ms is not noticed until then.
    const Step steps[] = {
        {std::nullopt, std::chrono::milliseconds(0), std::nullopt},   // no record yet
        {first, std::chrono::milliseconds(4999), std::nullopt},       // checked less than 5 s ago
        {first, std::chrono::milliseconds(5000), first},
        {second, std::chrono::milliseconds(9000), first},
        {second, std::chrono::milliseconds(10000), second},
    };
    for (const Step& step : steps) {
        if (step.file) uses(*step.file);
        track(step.at);
        EXPECT_EQ(desk_session(), step.kept) << step.at.count();
        ASSERT_EQ(world.settings.profiles.size(), 1u);
        // The desk and its saved profile are compared at each step, so a session that reached the
        // desk alone, and would be lost when the app closes, is caught at the step where it
        // happens.
        EXPECT_EQ(world.settings.profiles[0].last_session, step.kept) << step.at.count();
    }
    ASSERT_TRUE(world.written);
    EXPECT_EQ(world.written->profiles[0].last_session, std::optional<std::string>(second));
    ASSERT_TRUE(stop(0));
}

// The same look-up tells whether the desk's history folder holds a
// conversation yet, whatever its process reports.
TEST_F(TerminalDesksTest, AClaudeCodeDeskNoticesWhenItsHistoryHoldsAConversation) {
    ClaudeHome home;
    TerminalLaunchRequest r = claude_with_own_history();
    ASSERT_TRUE(launch(r).ok()) << world.status;
    ASSERT_TRUE(settle());
    ASSERT_EQ(board.terminals.size(), 1u);
    TerminalDeskState& state = *board.terminals[0].state;
    const std::optional<std::filesystem::path> history = agents::locate_claude_terminal_history(state.launch.identity);
    ASSERT_TRUE(history);
    const auto start = std::chrono::steady_clock::now();
    struct Step {
        std::optional<std::string> file;  // written into the history folder before the check
        std::chrono::milliseconds at;
        bool holds;
    };
    // The flag changes only at checks that are due. The one at 5000 ms sees a file that is not a
    // transcript; the real transcript is written before 9000 ms, just 4 seconds after that check,
    // and is therefore noticed at 10000 ms, with no further change to the folder.
    const Step steps[] = {
        {std::nullopt, std::chrono::milliseconds(0), false},
        {"notes.txt", std::chrono::milliseconds(5000), false},  // not a transcript
        {"0b6c6b5e-1f2a-4c3d-9e8f-7a6b5c4d3e2f.jsonl", std::chrono::milliseconds(9000), false},  // not due yet
        {std::nullopt, std::chrono::milliseconds(10000), true},
    };
    for (const Step& step : steps) {
        if (step.file) ::vantoril::test::write_file_with_folders(*history / *step.file, "{}\n");
        WorkspaceEditor editor = world.editor();
        track_claude_terminal_sessions(board, editor, start + step.at);
        EXPECT_EQ(state.history_holds_conversation, step.holds) << step.at.count();
    }
    // No session record was written for this process, so the desk still knows of no conversation
    // in use. Finding a transcript in the folder sets the flag and nothing more.
    EXPECT_FALSE(state.launch.last_session);
    ASSERT_TRUE(stop(0));
}

}  // namespace
}  // namespace vantoril::window

namespace vantoril::window {
namespace {

TEST_F(TerminalDesksTest, AChangedAccountIsSavedInTheDesksProfile) {
    // Two desks but a profile for the first one alone, so the same board serves for the case that
    // saves and for the one that has nothing to save to.
    add_exited_desk("Claude", 0, 0);
    add_exited_desk("Other", 0, 0);
    storage::LaunchProfile saved;
    saved.name = "Claude";
    saved.workspace = 0;
    world.settings.profiles = {saved};
    board.terminals[0].state->launch.account = 9;
    board.terminals[0].state->launch.own_history = true;
    WorkspaceEditor editor = world.editor();
    save_terminal_profile_account(board, editor, 0);
    ASSERT_TRUE(world.written);
    EXPECT_EQ(world.written->profiles.at(0).account_id, std::optional<std::uint64_t>(9));
    // The history choice is saved along with the account, although the call is named after the
    // account alone.
    EXPECT_TRUE(world.written->profiles.at(0).own_history);
    // A desk without a saved profile, or one that is gone: nothing is saved.
    const int writes = world.writes;
    save_terminal_profile_account(board, editor, 1);
    // Position 7 is past the two desks. Both this call and the one before it must leave the write
    // counter where it was.
    save_terminal_profile_account(board, editor, 7);
    EXPECT_EQ(world.writes, writes);
}


// The up arrow as the program asked for it: ESC O A once it set application
// cursor keys, ESC [ A otherwise.
TEST_F(TerminalDesksTest, ArrowKeysFollowTheApplicationCursorMode) {
    struct Case {
        const char* mode;
        bool application;
        std::string expected;
    };
    // The mode is written as an escape for the shell's `printf`, which turns it into the control
    // sequence. The expected bytes differ in the middle one only, O or an opening bracket.
    const Case cases[] = {
        {"\\033[?1h", true, "\x1bOA"},
        {"", false, "\x1b[A"},
    };
    for (const Case& c : cases) {
        board = DeskBoard{};
        const fs::path received = fs::path(folder.path()) / (c.application ? "application.bin" : "normal.bin");
        TerminalLaunchRequest r = request("Keys");
        // Raw mode passes the bytes on at once and unchanged, without waiting for Enter. "ready"
        // is printed after the mode sequence, so once it is on the screen the terminal has
        // processed the mode too. `head` takes three bytes, the length of either sequence, and
        // then ends, which completes the file.
        r.args = {"-c", std::string("stty raw -echo; printf '") + c.mode + "ready'; head -c 3 > " + received.string() +
                            "; sleep 30"};
        ASSERT_TRUE(launch(r).ok());
        ASSERT_TRUE(settle());
        TerminalDeskState& desk = *board.terminals[0].state;
        ASSERT_TRUE(wait_until([&] {
            return terminal::snapshot_terminal_screen(process(0)).find("ready") != std::string::npos;
        }));
        // Read from the terminal before a key is sent: this tells a mode that was not recognised
        // apart from a key that was translated wrongly.
        auto modes = terminal::read_terminal_modes(process(0));
        ASSERT_TRUE(modes.ok());
        EXPECT_EQ(modes->application_cursor_keys, c.application);
        ui::EventList events;
        events.push(ui::KeyEvent{ui::key::UP, ui::mods::NONE, true, false});
        EXPECT_TRUE(route_keyboard_to_terminal(events, desk).taken);
        std::string bytes;
        ASSERT_TRUE(wait_until([&] {
            std::error_code ec;
            // The file exists and is empty as soon as the shell has opened it, hence the wait for
            // three bytes. The error code is needed as well: on failure `file_size` returns the
            // largest possible number, which would pass as "not below 3".
            if (fs::file_size(received, ec) < 3 || ec) return false;
            bytes = ::vantoril::test::read_file(received);
            return true;
        }));
        EXPECT_EQ(bytes, c.expected) << c.mode;
        ASSERT_TRUE(stop(0));
    }
}

// Shift+Page Down at the bottom stays there; a copy served from the
// selection leaves the frame's input to the other widgets.
TEST_F(TerminalDesksTest, ScrollbackStaysAtTheBottomAndACopyFromTheSelectionIsNotTaken) {
    TerminalLaunchRequest r = request("Scroll");
    r.args = {"-c", "echo shown; sleep 30"};
    ASSERT_TRUE(launch(r).ok());
    ASSERT_TRUE(settle());
    ASSERT_TRUE(screen_shows(0, "shown"));
    TerminalDeskState& desk = *board.terminals[0].state;

    ui::EventList down;
    down.push(ui::KeyEvent{ui::key::PAGE_DOWN, ui::mods::SHIFT, true, false});
    // The key counts as taken although the view cannot move any further down. If it were passed
    // on, another widget could scroll at the bottom of the terminal.
    EXPECT_TRUE(route_keyboard_to_terminal(down, desk).taken);
    EXPECT_EQ(process(0).screen->scrollback(), 0u);

    // A selection made by hand: start, end and text are set as they would be after dragging over
    // the word, without sending any pointer events.
    desk.selection.has_anchor = true;
    desk.selection.has_end = true;
    desk.selection.text = "shown";
    ui::EventList copy;
    copy.push(ui::CopyEvent{});
    const TerminalKeyboardOutcome copied = route_keyboard_to_terminal(copy, desk);
    // The text to copy is returned for the caller to put on the clipboard. Nothing is sent to the
    // program, so the input does not count as taken by the terminal.
    EXPECT_FALSE(copied.taken);
    EXPECT_EQ(copied.copy_text, std::optional<std::string>("shown"));
    EXPECT_FALSE(copied.error);
    ASSERT_TRUE(stop(0));
}

}  // namespace
}  // namespace vantoril::window
