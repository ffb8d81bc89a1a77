/*
 * Sends workspace commands through execute_workspace_command and compares each outcome's class and
 * text with the expected one, along with what changed in the settings, how often they were written
 * and what was asked of the desks. A Harness holds an in-memory world and a FakeEffects that
 * shares it; each run builds a fresh editor and context over them, so state carries over between
 * the commands of one test. Most commands carry a revision digest of what the caller last saw,
 * which has to be read after the test has arranged its world. RecordingHooks plays the host's
 * connections and plugin panels, which are absent unless a test sets the pointer. PlanHarness adds
 * a real manager runtime and a temporary folder, so that the plan and task tests work on actual
 * files.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <ostream>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/host_document_hooks.h"
#include "json/record.h"
#include "json/text_reader.h"
#include "json/writer.h"
#include "storage/settings_json.h"
#include "commands/record_revisions.h"
#include "commands/workspace_commands.h"
#include "agents/codex/codex_session.h"
#include "desks/agent_sessions.h"
#include "desks/remote_provider_setting.h"
#include "manager/manager_task_results.h"
#include "manager/runtime/field_move_orphans.h"
#include "manager/runtime/manager_runtime.h"
#include "manager/runtime/task_field_moves.h"
#include "plans/plan_files.h"
#include "plans/plan_lifecycle.h"
#include "plans/plans_index.h"
#include "manager/state_test_support.h"
#include "support/files.h"
#include "support/run_program.h"
#include "support/workspace_editor_fixture.h"
#include "workspace_net/remote_actions.h"
#include "desks/agent_adapters.h"

namespace vantoril::window {

// googletest finds this by argument-dependent lookup, which does not see into an unnamed
// namespace, so it has to stay above the one opened below. With it a failed comparison prints an
// outcome as Refused("Room no longer exists") instead of its raw bytes.
void PrintTo(const WorkspaceCommandOutcome& outcome, std::ostream* os) { *os << display_form(outcome); }

namespace {

using test::EditorWorld;
using test::two_workspaces;
using workspace_net::Action;
using workspace_net::RoomAction;
using workspace_net::TerminalAction;
using Outcome = WorkspaceCommandOutcome;
using RA = RoomAction;
using TA = TerminalAction;

// Workspace ids, not positions: Harbour sits at position 0 and owns rooms 11 (Docks) and 12
// (Lighthouse). Tests use those rooms to show that an id which exists in one workspace is refused
// when the command names the other.
constexpr std::uint64_t kHarbour = 10;
constexpr std::uint64_t kQuarry = 20;  // position 1; rooms Pit 21, Office 22
// An id that neither workspace of the fixture has, for commands that outlive their workspace.
constexpr std::uint64_t kGone = 999;


// The manager's save gate answers with this in two situations here: when the effects offer no
// manager runtime at all, and when the runtime has a save in flight.
const std::string kGateClosed = "Wait for saving, or resolve the manager storage error";
// Expected when the context's hooks pointer is null. Once a RecordingHooks is set, the same
// command reaches register_connection instead.
const std::string kConnectionsMissing =
    "Application connections are not available in this build: the connection registry is not part of it";
// The same for plugin panels: with null hooks a request that has passed the checks on the plugin
// itself ends here.
const std::string kPluginPanelsMissing =
    "Plugin panels are not available in this build: plugin processes are not part of it";
const std::string kTerminalAccepted = "Terminal operation accepted by the host; process output is observed separately";
const std::string kRoomSaved = "Host room configuration saved";

// Agent `id`'s desk in its second incarnation, in Quarry's room `room`.
AgentDeskFacts quarry_agent(std::uint64_t id, std::uint64_t room = 21) {
    AgentDeskFacts agent;
    agent.agent_id = id;
    // Generation 2 leaves room on both sides: tests use 1 for an earlier run of the agent and 3
    // for one that does not match either.
    agent.generation = 2;
    agent.workspace_id = storage::WorkspaceId{kQuarry};
    agent.room_id = storage::GroupId{room};
    return agent;
}

// Scout, agent 40, kept in Quarry's Pit.
storage::ConversationProfile kept_scout() {
    storage::ConversationProfile kept;
    kept.agent_id = 40;
    kept.name = "Scout";
    // The profile names its workspace twice, by id (20) here and by position (1) on the next line.
    // Both have to point at Quarry, and the whole record goes into the digest that commands must
    // present.
    kept.workspace_id = kQuarry;
    kept.workspace = 1;
    kept.group_id = 21;
    return kept;
}

// Records what the executor asks of desks and plugin terminals; a call fails
// with the text (and code, if any) set for its first word. Rename and move
// change the world the way the desks do.
struct FakeEffects final : CommandEffects {
    // Set by the Harness constructor to its own world; not owned. The effects read desk positions
    // from it and write renames and moves back, so a later command of the same test sees them.
    EditorWorld* world = nullptr;
    // One line per call, in the order made, such as "move 1 22". Terminal and agent desks appear
    // by their position in the world, not by id. Failed calls are listed too, so a test that goes
    // on to run_refused has to clear this first.
    std::vector<std::string> calls;
    // Keyed by the first word of the logged call: failures["rename"] fails terminal renames and
    // leaves "rename-agent" alone. An entry stays in force until the test erases it.
    std::map<std::string, std::string> failures;
    // Read only when failures has an entry for the same word. Without a code the failure carries
    // FailureCode::none, which is how tests tell an effect that may have happened from a plain
    // refusal with the same sentence.
    std::map<std::string, FailureCode> failure_codes;
    std::set<std::pair<std::uint64_t, std::uint64_t>> plugin_terminals;  // (workspace id, terminal id)
    std::map<std::string, providers::Command> provider_clis;  // by provider id
    // Whole requests, because the logged line holds just the executable while the test also checks
    // the positions, arguments and save flag.
    std::vector<TerminalLaunchRequest> launches;

    Result<void> step(std::string call) {
        // The word has to be cut out before the string is moved into the log on the next line. For
        // "stop-agent 0" it is "stop-agent", apart from "stop"; a call with no space would be its
        // own key, since find then returns npos and substr takes the whole text.
        const std::string kind = call.substr(0, call.find(' '));
        // Logged before the failure lookup, so a call that is made to fail still shows up. The
        // tests depend on this to tell a refusal by the desk from a refusal by the command's own
        // checks, which leaves the log empty.
        calls.push_back(std::move(call));
        if (auto it = failures.find(kind); it != failures.end()) {
            auto code = failure_codes.find(kind);
            return fail(code == failure_codes.end() ? FailureCode::none : code->second, it->second);
        }
        return {};
    }
    static std::string text(std::span<const std::uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

    Result<void> launch_terminal(const TerminalLaunchRequest& request) override {
        // Stored ahead of step(), so a launch that is refused is kept as well; the launch test
        // expects one request in that case too.
        launches.push_back(request);
        return step("launch " + request.executable);
    }
    // The desk's position in the world, as the calls are written down.
    std::size_t at(DeskId desk) const {
        for (std::size_t i = 0; i < world->terminals.size(); ++i)
            if (world->terminals[i].desk == desk) return i;
        // A miss marks the test as failed but does not stop it. The value returned is the number
        // of desks, one past the last valid position.
        ADD_FAILURE() << "no terminal desk " << desk.value();
        return world->terminals.size();
    }
    std::string named(DeskId desk) const { return std::to_string(at(desk)); }
    // The open desk of the agent (its newest), as the calls are written down.
    std::size_t at(storage::AgentId agent) const {
        // Counts down from the end, testing i before lowering it, so the unsigned index stops
        // cleanly at 0: with two desks it looks at 1, then 0. Closed desks are skipped, which lets
        // an agent that was opened again be found at its newest desk.
        for (std::size_t i = world->agents.size(); i-- > 0;)
            if (world->agents[i].agent_id == agent.value() && !world->agents[i].closed) return i;
        ADD_FAILURE() << "no agent desk " << agent;
        return world->agents.size();
    }
    Result<void> restart_terminal_desk(DeskId desk) override { return step("restart " + named(desk)); }
    Result<void> remove_terminal_desk(DeskId desk) override { return step("remove " + named(desk)); }
    Result<void> write_terminal_input(DeskId desk, std::span<const std::uint8_t> bytes) override {
        return step("input " + named(desk) + " " + text(bytes));
    }
    Result<void> resize_terminal(DeskId desk, std::uint16_t rows, std::uint16_t cols) override {
        // Rows come first, so 24 rows of 80 columns are written as "24x80". The numbers are those
        // that reach the desk, after the command has limited them.
        return step("resize " + named(desk) + " " + std::to_string(rows) + "x" + std::to_string(cols));
    }
    Result<void> stop_terminal(DeskId desk) override { return step("stop " + named(desk)); }
    Result<void> set_terminal_activity(DeskId desk, std::string value) override {
        return step("activity " + named(desk) + " " + value);
    }
    Result<void> rename_terminal(DeskId desk, std::string_view old_name, std::string_view new_name) override {
        // A failure set for "rename" returns here, before the world is touched. The metadata test
        // relies on that when it expects the settings to be byte for byte the same after a failed
        // rename.
        VANTORIL_TRY(step("rename " + named(desk) + " " + std::string(old_name) + "->" +
                          std::string(new_name)));
        TerminalDeskFacts& t = world->terminals[at(desk)];
        t.name = std::string(new_name);
        // The saved terminal of that name in the same workspace is renamed with the desk. Profiles
        // name their workspace by position while the desk holds an id, hence the conversion;
        // without it Harbour's "Drill" could be taken for Quarry's. The first match ends the
        // search.
        for (auto& p : world->settings.profiles) {
            if (p.workspace == storage::workspace_position(world->settings, t.workspace_id) && p.name == old_name) {
                p.name = std::string(new_name);
                break;
            }
        }
        return {};
    }
    Result<void> move_terminal(DeskId desk, storage::GroupId room) override {
        VANTORIL_TRY(step("move " + named(desk) + " " + std::to_string(room.value())));
        // Just the desk changes room. The saved terminal's room and the write to storage are left
        // to the command, and the metadata test checks that both happen.
        world->terminals[at(desk)].room_id = room;
        return {};
    }
    bool has_plugin_terminal(std::uint64_t workspace_id, std::uint64_t terminal) const override {
        // Looked up by workspace and terminal id together, so Harbour's plugin terminal 901 is not
        // found by a command for Quarry.
        return plugin_terminals.count({workspace_id, terminal}) > 0;
    }
    Result<void> plugin_terminal_input(std::uint64_t workspace_id, std::uint64_t terminal,
                                       std::span<const std::uint8_t> bytes) override {
        return step("plugin " + std::to_string(workspace_id) + "/" + std::to_string(terminal) + " " + text(bytes));
    }
    std::optional<providers::Command> located_provider_cli(std::string_view provider_id) const override {
        // A provider id that was not set up gives nullopt, which stands for a CLI this computer
        // has not located. The command then refuses a remote viewer's launch.
        auto it = provider_clis.find(std::string(provider_id));
        if (it == provider_clis.end()) return std::nullopt;
        return it->second;
    }
    Result<std::uint64_t> start_structured_agent(WorkspaceEditor&, providers::ProviderCli provider,
                                                 std::size_t workspace, std::size_t room,
                                                 std::optional<std::uint64_t> account) override {
        // Workspace and room are logged as positions, for example "start Claude Code 1/1" for
        // Quarry's Office. An account is added to the line only when one was chosen.
        VANTORIL_TRY(step("start " + std::string(provider_display_name(provider)) + " " + std::to_string(workspace) +
                          "/" + std::to_string(room) + (account ? " account " + std::to_string(*account) : "")));
        // A fixed id for the new agent, recognisable in the outcome text "Host created agent 77".
        return 77;
    }
    Result<void> interrupt_agent(storage::AgentId agent) override { return step("interrupt " + std::to_string(at(agent))); }
    Result<void> stop_agent(storage::AgentId agent) override { return step("stop-agent " + std::to_string(at(agent))); }
    Result<void> restart_agent(WorkspaceEditor&, storage::AgentId agent) override {
        return step("restart-agent " + std::to_string(at(agent)));
    }
    Result<void> retire_agent(WorkspaceEditor&, storage::AgentId agent) override {
        return step("retire " + std::to_string(at(agent)));
    }
    Result<void> rename_agent(WorkspaceEditor&, storage::AgentId agent, std::string_view old_name,
                              std::string new_name) override {
        // The line is put together before new_name is moved into the desk below, and a failure set
        // for "rename-agent" leaves the old name in place.
        VANTORIL_TRY(step("rename-agent " + std::to_string(at(agent)) + " " + std::string(old_name) + "->" + new_name));
        world->agents[at(agent)].name = std::move(new_name);
        return {};
    }
    Result<void> move_agent(storage::AgentId agent, storage::GroupId room) override {
        VANTORIL_TRY(step("move-agent " + std::to_string(at(agent)) + " " + std::to_string(room.value())));
        world->agents[at(agent)].room_id = room;
        return {};
    }
    Result<std::uint64_t> resume_kept_agent(WorkspaceEditor&, const storage::ConversationProfile& p) override {
        VANTORIL_TRY(step("resume " + p.name));
        // The kept agent's own id comes back, which is why opening Scout reports "saved agent 40"
        // rather than a new number.
        return p.agent_id;
    }
    Result<std::uint64_t> open_history_agent(WorkspaceEditor&, const storage::ProviderSessionRecord& e) override {
        VANTORIL_TRY(step("history " + e.session_id));
        return 88;
    }
    Result<void> switch_account(WorkspaceEditor&, storage::AgentId agent, std::uint64_t account) override {
        return step("switch " + std::to_string(at(agent)) + " " + std::to_string(account));
    }
    // Returns nothing, so no failure can be set for it; the call goes straight into the log
    // without step(). The two effects that follow work the same way.
    void enable_queued_work(storage::AgentId agent) override { calls.push_back("enable " + std::to_string(at(agent))); }
    void drop_from_startup_queue(storage::AgentId agent) override {
        // Written down by agent id, not desk position. A kept agent can be without an open desk,
        // and at() would then mark the test as failed. Scout therefore shows as "unqueue 40" and
        // "forget 40".
        calls.push_back("unqueue " + std::to_string(agent.value()));
    }
    void forget_kept_agent(storage::AgentId agent) override { calls.push_back("forget " + std::to_string(agent.value())); }
    AgentSessionState* agent_state(storage::AgentId agent) {
        // The states run parallel to the agent desks. A vector shorter than the desk's position
        // yields null, and leaving it empty is how tests get a desk without provider state.
        return at(agent) < states.size() ? states[at(agent)] : nullptr;
    }
    std::optional<std::string> provider_revision(storage::AgentId agent) override {
        // A test that needs a known revision but no live session sets document_revision, and it
        // wins for any agent. Otherwise the revision is worked out from the session's state and
        // the desk's generation, so the same settings under generation 1 and generation 2 give
        // different revisions.
        if (document_revision) return document_revision;
        const std::uint64_t generation = at(agent) < world->agents.size() ? world->agents[at(agent)].generation : 0;
        return provider_document_revision(agent_state(agent), generation);
    }
    std::optional<std::string> document_revision;  // in place of a live session's document
    storage::AccountSwitch policy;                 // the one live session's
    // One policy serves any agent asked about, so these tests keep to one agent desk each.
    const storage::AccountSwitch* account_switch(storage::AgentId) override { return &policy; }
    Result<void> set_account_switch(storage::AgentId agent, const storage::AccountSwitch& p) override {
        // A failure leaves the stored policy as it was. Tests read effects.policy directly to see
        // what the command passed on.
        VANTORIL_TRY(step("policy " + std::to_string(at(agent))));
        policy = p;
        return {};
    }
    std::string agent_model(storage::AgentId) override { return "gpt-5"; }
    Result<void> update_provider_cli(storage::AgentId agent) override { return step("update " + std::to_string(at(agent))); }
    WorkspaceCommandOutcome apply_provider_setting(storage::AgentId agent,
                                                   const workspace_net::Action::ProviderSetting& a) override {
        // With a state present the real apply_remote_provider_setting runs on it, so the setting
        // tests check its texts and not ones made up here. Without one the answer is the same "not
        // ready" refusal that the other provider calls give.
        AgentSessionState* state = agent_state(agent);
        if (!state) return WorkspaceCommandOutcome::refused("Provider is not ready");
        return apply_remote_provider_setting(*state, a);
    }
    Result<void> provider_session_action(storage::AgentId agent, const workspace_net::ProviderSessionAction&) override {
        return step("setup " + std::to_string(at(agent)));
    }
    // Borrowed pointers: the test owns the sessions and keeps them alive for as long as commands
    // run.
    std::vector<AgentSessionState*> states;  // by desk position
    // Null unless a PlanHarness fills it in. Plan commands in a plain Harness then find the
    // manager's save gate closed and refuse, even with both storage switches open.
    manager::runtime::ManagerRuntime* runtime = nullptr;
    manager::runtime::ManagerRuntime* manager_runtime() override { return runtime; }
    // Named starts are the coordination tools'; provider tasks and requests find no live session here.
    Result<std::uint64_t> start_named_agent(WorkspaceEditor&, providers::ProviderCli, std::size_t, std::size_t,
                                            std::optional<std::uint64_t>, const NamedAgentStart&) override {
        return fail("Agent desks are not available in this build");
    }
    WorkspaceCommandOutcome control_provider_task(storage::AgentId, std::string_view, bool) override {
        return WorkspaceCommandOutcome::refused("Provider is not ready");
    }
    WorkspaceCommandOutcome answer_provider_request(storage::AgentId, std::string_view, std::string_view,
                                                    std::string_view) override {
        return WorkspaceCommandOutcome::refused("Provider is not ready");
    }
};

// Wraps the payload of one operation as a command. Which alternative it is decides the operation
// that is dispatched.
template <class T>
Action act(T value) {
    return Action{std::move(value)};
}

// The revision comes first because a room command is compared with the workspace's current digest
// before its room is looked up; tests pass h.revision() or a text that does not match.
Action room_cmd(std::string revision, decltype(RoomAction::value) inner) {
    Action::Room r;
    r.expected_revision = std::move(revision);
    r.action.value = std::move(inner);
    return act(std::move(r));
}

// GCC 12 takes the moved-from variant's other alternatives for uninitialised
// when it inlines the destructor here (a false positive, seen at -O1).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
Action terminal_cmd(std::uint64_t terminal, decltype(TerminalAction::value) inner) {
    // Terminal commands carry no workspace digest. They find their target by terminal id within
    // the workspace the command is run for.
    Action::Terminal t;
    t.terminal = terminal;
    t.action.value = std::move(inner);
    return act(std::move(t));
}
#pragma GCC diagnostic pop

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

// Takes ids for the workspace and the room, unlike saved_terminal() below. Exited is left unset,
// and tests switch it on for a stopped process. Terminal 501 gets desk id 1501, so a mix-up of the
// two ids does not find a desk.
TerminalDeskFacts desk(std::string name, std::uint64_t workspace, std::uint64_t room, std::uint64_t id,
                       std::string activity = "") {
    TerminalDeskFacts t;
    t.name = std::move(name);
    t.workspace_id = storage::WorkspaceId{workspace};
    t.room_id = storage::GroupId{room};
    t.terminal_id = id;
    t.desk = DeskId{id + 1000};  // apart from terminal ids and positions
    t.activity = std::move(activity);
    return t;
}

// Takes positions for the workspace and the room: ("shell", 1, 0) is a terminal saved for Quarry's
// Pit, where desk() would say 20 and 21. All its fields enter the digest that forgetting the
// terminal requires.
storage::LaunchProfile saved_terminal(std::string name, std::uint64_t workspace, std::uint64_t room) {
    storage::LaunchProfile p;
    p.name = std::move(name);
    p.workspace = workspace;
    p.group = room;
    p.executable = "/bin/sh";
    return p;
}

// One world, one set of effects and the switches of the command context. Tests arrange the fields
// first, then take revision() and run commands; any later change to the workspace makes an earlier
// digest stale.
struct Harness {
    EditorWorld world;
    FakeEffects effects;
    // Whether the manager's storage accepts changes. It is independent of world.storage_available,
    // which stands for the settings storage, and some operations check both.
    bool manager_open = true;
    // Null means a host without connections or plugin panels. The test owns the object it points
    // at, which has to outlive the runs.
    core::HostDocumentHooks* hooks = nullptr;

    Harness() {
        world.settings = two_workspaces();
        // The effects work on the same world as the editor, so a desk renamed or moved by the fake
        // is what the next command finds.
        effects.world = &world;
    }
    Outcome run(const Action& action, std::uint64_t workspace = kQuarry,
                CommandCaller caller = CommandCaller::LocalWindow) {
        // The editor and the context last for one command. What has to survive to the next one is
        // kept in world and effects, which lets a test replay a command or follow it with another.
        WorkspaceEditor editor = world.editor();
        CommandContext context{editor, effects, manager_open, hooks};
        return execute_workspace_command(context, caller, workspace, action);
    }
    std::string revision(std::size_t position = 1) const {
        // Worked out from the settings at the moment of the call, never stored. The argument is a
        // position, 1 for Quarry, and 0 gives the other workspace's digest as a well-formed but
        // wrong one.
        return workspace_json_digest_hex(world.settings.workspaces[position]);
    }
    // The entire settings as text, so comparing two of these also catches a change to a field the
    // test did not think of.
    std::string compact() const { return json::write_to_text(world.settings, json::TextForm::Compact); }
};

// A refused command: the settings byte for byte as before, nothing written,
// nothing asked of the desks.
void run_refused(Harness& h, const Action& action, const std::string& text, std::uint64_t workspace = kQuarry,
                 CommandCaller caller = CommandCaller::LocalWindow) {
    // The checks on writes and calls are absolute and not compared with an earlier count. A test
    // that has already applied something has to reset world.writes to 0 and clear effects.calls
    // before coming here. Refusals that follow an attempted save or a desk call cannot use this
    // helper either, because both attempts are counted.
    const std::string before = h.compact();
    EXPECT_EQ(h.run(action, workspace, caller), Outcome::refused(text));
    EXPECT_EQ(h.compact(), before);
    EXPECT_EQ(h.world.writes, 0);
    EXPECT_TRUE(h.effects.calls.empty());
}

// One command of every operation, valid for Quarry where the executor reads it.
std::vector<Action> one_of_each_operation(const Harness& h) {
    // The digests are taken from h but also suit other fresh harnesses, which start from the same
    // two workspaces. The terminal command names 501, so a test that wants it found adds the Drill
    // desk itself. An operation that is missing from the returned list is also missing from the
    // gate and caller tests.
    Action::WorkspaceSettings ws;
    ws.name = "Quarry";
    ws.directory = h.world.settings.workspaces[1].directory;
    ws.expected_revision = h.revision();
    Action::StartTerminal st;
    st.group = 21;
    st.name = "shell";
    st.executable = "/bin/sh";
    st.expected_revision = h.revision();
    Action::DeleteWorkspace dw;
    dw.expected_revision = h.revision();
    Action::ForgetTerminalProfile forget;
    forget.name = "shell";
    return {act(Action::AgentSpecialties{}), act(Action::AgentPlacement{}), act(Action::Collaboration{}),
            act(Action::AccountPolicy{}), act(Action::AgentStartup{}), act(Action::SavedAgent{}), act(forget),
            act(Action::ProviderSession{}), act(dw), act(Action::AgentPresentation{}), act(Action::ArchiveCompleted{}),
            act(Action::RecoverFieldPlan{}), act(Action::LinkExistingPlan{}), act(Action::TaskField{}),
            act(Action::PauseWorkspace{}), act(Action::TemplateFromAgent{}), act(Action::RegisterConnection{}),
            act(Action::SwitchAccount{}), act(Action::ProviderMaintenance{}), act(Action::EnableQueuedWork{}),
            act(Action::RetireAgent{}), act(ws), act(st), act(Action::Delivery{}), act(Action::CancelLaunch{}),
            act(Action::ResumeHistory{}), act(Action::StartAgent{}), act(Action::Connection{}),
            room_cmd(h.revision(), RA::Tidy{}), act(Action::Plan{}), act(Action::PluginPanel{}),
            act(Action::ProviderSetting{}), terminal_cmd(501, TA::Input{bytes("ls\n")}), act(Action::Message{}),
            act(Action::Manager{}), act(Action::Role{}), act(Action::RoleRunning{}), act(Action::AgentControl{}),
            act(Action::TaskControl{}), act(Action::Approval{})};
}

// ---- the frame: dispatch, gates, workspace lookup

TEST(WorkspaceCommandGates, HostOnlyOperationsHaveNoDispatcher) {
    // These operations are in the vocabulary of commands but the executor has no handler for them.
    // The same text is expected with settings storage available and unavailable, so no storage
    // gate answers ahead of it.
    const Action host_only[] = {act(Action::ArchiveCompleted{}), act(Action::PauseWorkspace{}),
                                act(Action::Delivery{}),         act(Action::CancelLaunch{}),
                                act(Action::Connection{}),       act(Action::Message{}),
                                act(Action::Role{}),             act(Action::RoleRunning{})};
    for (bool storage : {true, false}) {
        for (const Action& a : host_only) {
            SCOPED_TRACE(std::string(workspace_net::operation_name(workspace_net::operation_of(a))));
            Harness h;
            h.world.storage_available = storage;
            run_refused(h, a, "Operation does not have an external dispatcher");
        }
    }
}

// The gates come before the workspace lookup: each command is sent both for Quarry and for an id
// that no workspace has, and the gate's text must win in both cases. Manager storage stays open
// throughout, so a refusal here is the settings gate's alone.
TEST(WorkspaceCommandGates, EachSettingsGatedOperationRefusesWithItsTextBeforeTheWorkspaceLookup) {
    // The wording differs by operation although the cause is the same, so a change to one sentence
    // has to be made here as well. An operation that is left out is expected to have no settings
    // gate.
    const std::map<workspace_net::ActionOperation, std::string> gated = {
        {workspace_net::ActionOperation::AgentSpecialties, "Host settings storage is unavailable"},
        {workspace_net::ActionOperation::AgentPlacement, "Host settings storage is unavailable"},
        {workspace_net::ActionOperation::Collaboration, "Host settings storage is unavailable"},
        {workspace_net::ActionOperation::AccountPolicy, "Host settings storage is unavailable"},
        {workspace_net::ActionOperation::AgentStartup, "Host settings storage is unavailable"},
        {workspace_net::ActionOperation::SavedAgent, "Host settings storage is unavailable"},
        {workspace_net::ActionOperation::ForgetTerminalProfile, "Host settings storage is unavailable"},
        {workspace_net::ActionOperation::DeleteWorkspace, "Host settings storage is unavailable"},
        {workspace_net::ActionOperation::AgentPresentation, "Host settings are not writable"},
        {workspace_net::ActionOperation::RecoverFieldPlan, "Host storage is not writable"},
        {workspace_net::ActionOperation::LinkExistingPlan, "Host storage is not writable"},
        {workspace_net::ActionOperation::TaskField, "Host workspace storage is not writable"},
        {workspace_net::ActionOperation::WorkspaceSettings, "Host settings storage is unavailable"},
        {workspace_net::ActionOperation::StartTerminal, "Host storage is unavailable"},
        {workspace_net::ActionOperation::StartAgent, "Host storage is unavailable"},
        {workspace_net::ActionOperation::Room, "Host settings storage is not writable"},
        {workspace_net::ActionOperation::Plan, "Host workspace storage is not writable"},
    };
    std::set<std::string> gate_texts;
    for (const auto& [op, text] : gated) gate_texts.insert(text);
    // The manager gate's text joins the settings texts, so an operation outside the table fails
    // the test if either kind of gate stops it.
    gate_texts.insert("Host manager storage is busy");

    Harness probe;
    for (const Action& a : one_of_each_operation(probe)) {
        const auto op = workspace_net::operation_of(a);
        SCOPED_TRACE(std::string(workspace_net::operation_name(op)));
        for (std::uint64_t workspace : {kQuarry, kGone}) {
            Harness h;
            h.world.storage_available = false;
            h.world.terminals = {desk("Drill", 20, 21, 501)};
            if (auto it = gated.find(op); it != gated.end()) {
                run_refused(h, a, it->second, workspace);
            } else {
                // Ungated commands go on past the settings gate.
                const Outcome out = h.run(a, workspace);
                // What an ungated command answers depends on its own checks, for instance on a
                // missing agent. All that is asserted is that the answer is not a gate's.
                EXPECT_EQ(gate_texts.count(out.text), 0u) << out.text;
            }
        }
    }
}

// Covers the switches one at a time and together. Plan, task field and plan recovery answer a
// closed manager gate with the same text as unavailable settings storage, while making a template
// has a text of its own for the manager gate.
TEST(WorkspaceCommandGates, ManagerGateAloneAndTogetherWithTheSettingsGate) {
    // storage and manager are the two switches of the harness, and text is the one refusal
    // expected under that pair. The last row closes the manager gate for a room command with a
    // stale digest: getting the digest's refusal shows that rooms ignore the manager gate.
    struct Row {
        Action action;
        bool storage;
        bool manager;
        std::string text;
    };
    const Row rows[] = {
        {act(Action::TemplateFromAgent{}), true, false, "Host manager storage is busy"},
        // The settings gate is not checked for it.
        {act(Action::TemplateFromAgent{}), false, true, "Agent incarnation changed"},
        {act(Action::RecoverFieldPlan{}), true, false, "Host storage is not writable"},
        {act(Action::LinkExistingPlan{}), true, false, "Host storage is not writable"},
        {act(Action::TaskField{}), true, false, "Host workspace storage is not writable"},
        {act(Action::Plan{}), true, false, "Host workspace storage is not writable"},
        {act(Action::Plan{}), false, false, "Host workspace storage is not writable"},
        // Without a manager runtime the plan commands find the manager's gate closed.
        {act(Action::Plan{}), true, true, kGateClosed},
        // No gate of its own: the manager operation checks its save gate.
        {act(Action::Manager{}), false, false, "This command does not need an external plan operation"},
        // Settings-gated only.
        {room_cmd("stale", RA::Tidy{}), true, false, "Workspace configuration changed; refresh before changing rooms"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(workspace_net::operation_name(workspace_net::operation_of(r.action))) +
                     (r.storage ? " storage" : "") + (r.manager ? " manager" : ""));
        Harness h;
        h.world.storage_available = r.storage;
        h.manager_open = r.manager;
        run_refused(h, r.action, r.text);
    }
}

// Interrupting an agent writes no settings, so it must stay possible when both storages are
// closed. The world has no agent 7, and being refused for that reason proves the command got as
// far as the agent lookup.
TEST(WorkspaceCommandGates, AnInterruptStillPassesWhileSettingsStorageIsUnavailable) {
    Action::AgentControl interrupt;
    interrupt.agent = 7;
    interrupt.interrupt = true;
    Harness h;
    h.world.storage_available = false;
    h.manager_open = false;
    // Past the gates: no session of that incarnation.
    run_refused(h, act(interrupt), "Agent incarnation is no longer active");
}

TEST(WorkspaceCommandGates, CommandsForAWorkspaceThatIsGone) {
    Harness probe;
    struct Row {
        Action action;
        std::string text;
    };
    // Three wordings exist for a missing workspace, chosen by operation. Operations that fall to
    // the default branch are left out of the table because they are not refused in one of these
    // three ways.
    std::vector<Row> rows;
    for (const Action& a : one_of_each_operation(probe)) {
        switch (workspace_net::operation_of(a)) {
        case workspace_net::ActionOperation::DeleteWorkspace:
        case workspace_net::ActionOperation::WorkspaceSettings:
        case workspace_net::ActionOperation::StartTerminal:
        case workspace_net::ActionOperation::ForgetTerminalProfile:
        case workspace_net::ActionOperation::Manager: rows.push_back({a, "Workspace no longer exists"}); break;
        case workspace_net::ActionOperation::Room:
        case workspace_net::ActionOperation::Plan:
        case workspace_net::ActionOperation::PluginPanel:
            rows.push_back({a, "Workspace is no longer available"});
            break;
        case workspace_net::ActionOperation::Terminal:
            rows.push_back({a, "Terminal is outside this workspace or no longer active"});
            break;
        default: break;
        }
    }
    // Each kind of room change is tried, apart from Tidy, which the list above already holds. They
    // carry Quarry's current digest, so the refusal comes from the lookup of the workspace and not
    // from a stale revision.
    for (auto inner : std::vector<decltype(RoomAction::value)>{RA::Create{"Kiln"}, RA::Rename{21, "Kiln"},
                                                               RA::Seats{21, 5}, RA::Place{21, {0, 0, 400, 300}},
                                                               RA::Delete{22}})
        rows.push_back({room_cmd(probe.revision(), inner), "Workspace is no longer available"});
    for (const Row& r : rows) {
        SCOPED_TRACE(display_form(Outcome::refused(r.text)) + " " + workspace_net::write_action_compact(r.action));
        Harness h;
        // Terminal 501 does exist, in Quarry. The terminal command is refused because the
        // workspace it was sent for is another one, which shows that an id alone does not reach a
        // desk.
        h.world.terminals = {desk("Drill", 20, 21, 501)};
        run_refused(h, r.action, r.text, kGone);
    }
}

TEST(WorkspaceCommandGates, UnbuiltSubsystemsAreRefusedAfterTheirChecks) {
    // The hooks pointer is left null, which is the whole arrangement: the command has no registry
    // to hand its record to.
    Harness h;
    run_refused(h, act(Action::RegisterConnection{}), kConnectionsMissing);
}

// ---- revisions

TEST(WorkspaceCommandRevisions, AStaleRevisionIsRefusedWithItsText) {
    Harness probe;
    const std::string current = probe.revision();
    // Each of these has to fail for its own reason. The other workspace's digest is valid but for
    // the wrong target, the capitals would pass a comparison that ignores case, and the prefix of
    // 63 characters would pass one that stops at the shorter text.
    std::string upper = current;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The other workspace's digest, the digest in capitals, a prefix and nothing:
    // the comparison is exact.
    const std::string stale[] = {probe.revision(0), upper, current.substr(0, 63), ""};
    const std::string directory = probe.world.settings.workspaces[1].directory;

    struct Row {
        // Builds the same command around whichever revision it is given, so one row covers the
        // stale digests and the current one.
        std::function<Action(const std::string&)> make;
        std::string text;
    };
    // Shared by every room change, because the digest is compared once for the room command as a
    // whole before the kind of change matters.
    const std::string rooms = "Workspace configuration changed; refresh before changing rooms";
    const Row rows[] = {
        {[](const std::string& r) { return act(Action::DeleteWorkspace{r}); },
         "Workspace changed; refresh before deleting it"},
        {[&](const std::string& r) { return act(Action::WorkspaceSettings{"Quarry", directory, r}); },
         "Workspace settings changed; refresh before saving"},
        {[](const std::string& r) { return act(Action::StartTerminal{21, "shell", "/bin/sh", {}, false, r}); },
         "Workspace configuration changed"},
        {[](const std::string& r) { return room_cmd(r, RA::Create{"Kiln"}); }, rooms},
        {[](const std::string& r) { return room_cmd(r, RA::Rename{21, "Kiln"}); }, rooms},
        {[](const std::string& r) { return room_cmd(r, RA::Seats{21, 5}); }, rooms},
        {[](const std::string& r) { return room_cmd(r, RA::Place{21, {0, 0, 400, 300}}); }, rooms},
        {[](const std::string& r) { return room_cmd(r, RA::Tidy{}); }, rooms},
        {[](const std::string& r) { return room_cmd(r, RA::Delete{22}); }, rooms},
        // The revision is checked before the room is looked up.
        {[](const std::string& r) { return room_cmd(r, RA::Delete{77}); }, rooms},
    };
    for (const Row& r : rows) {
        for (const std::string& revision : stale) {
            Harness h;
            const Action a = r.make(revision);
            SCOPED_TRACE(workspace_net::write_action_compact(a));
            run_refused(h, a, r.text);
        }
        Harness h;
        // Just the stale text is ruled out here. Some rows are still refused for another reason
        // with the current digest; deleting room 77, for example, now gets as far as finding no
        // such room.
        EXPECT_NE(h.run(r.make(h.revision())).text, r.text) << "the current revision passes";
    }
}

// A saved terminal is identified by workspace, name and digest together, and a mismatch in any of
// them gives the same refusal. Name and digest alone would let Quarry's command drop Harbour's
// terminal of the same name.
TEST(WorkspaceCommandRevisions, ForgettingASavedTerminalNeedsItsCurrentDigest) {
    auto world = [](Harness& h) {
        // The middle argument is a workspace position, so the first and third profiles are
        // Quarry's and the second is Harbour's "shell", which must survive.
        h.world.settings.profiles = {saved_terminal("shell", 1, 0), saved_terminal("shell", 0, 0),
                                     saved_terminal("logs", 1, 1)};
    };
    Harness probe;
    world(probe);
    const std::string quarry_shell = launch_profile_json_digest_hex(probe.world.settings.profiles[0]);
    const std::string harbour_shell = launch_profile_json_digest_hex(probe.world.settings.profiles[1]);
    // The two differ in their workspace alone. If that were not part of the digest, the first row
    // below would present a valid digest and test nothing.
    ASSERT_NE(quarry_shell, harbour_shell);
    struct Row {
        const char* why;
        std::string name;
        std::string digest;
    };
    const Row rows[] = {
        {"another workspace's profile", "shell", harbour_shell},
        {"another name", "logs", quarry_shell},
        {"a name that is not saved", "shell ", quarry_shell},
        {"an older digest", "shell", launch_profile_json_digest_hex(saved_terminal("shell", 1, 1))},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        Harness h;
        world(h);
        run_refused(h, act(Action::ForgetTerminalProfile{r.name, r.digest}), "Saved terminal settings changed");
    }

    Harness h;
    world(h);
    // This one is saved for Office, so its digest is not the one presented. It goes all the same:
    // the digest has to fit a profile of that name, and then every profile of that name in the
    // workspace is removed. Four profiles become two, Harbour's "shell" and Quarry's "logs".
    h.world.settings.profiles.push_back(saved_terminal("shell", 1, 1));  // a second one of the same name
    EXPECT_EQ(h.run(act(Action::ForgetTerminalProfile{"shell", quarry_shell})),
              Outcome::applied("Host forgot saved terminal settings; running processes are unchanged"));
    ASSERT_EQ(h.world.settings.profiles.size(), 2u) << "every Quarry profile named shell goes";
    EXPECT_EQ(h.world.settings.profiles[0].workspace, 0u);
    EXPECT_EQ(h.world.settings.profiles[1].name, "logs");
    EXPECT_EQ(h.world.writes, 1);
    ASSERT_TRUE(h.world.written);
    // What was handed to storage has to be the settings after the removal, not the state before
    // it.
    EXPECT_EQ(h.world.written->profiles, h.world.settings.profiles);
}

// The digest makes a room command apply once. The rename changes the workspace's JSON and so its
// digest, and sending the identical command again is refused and causes no second write.
TEST(WorkspaceCommandRevisions, ARoomRenameChangesTheDigestSoTheSameCommandIsThenRefused) {
    Harness h;
    const Action rename = room_cmd(h.revision(), RA::Rename{21, "Kiln"});
    EXPECT_EQ(h.run(rename), Outcome::applied(kRoomSaved));
    EXPECT_EQ(h.world.settings.workspaces[1].groups[0], "Kiln");
    EXPECT_EQ(h.world.writes, 1);
    const std::string after = h.compact();
    EXPECT_EQ(h.run(rename), Outcome::refused("Workspace configuration changed; refresh before changing rooms"));
    EXPECT_EQ(h.compact(), after);
    EXPECT_EQ(h.world.writes, 1);
}

// ---- workspace_settings and delete_workspace

TEST(WorkspaceSettingsCommand, NameAndFolderRules) {
    // The folder has to exist on the machine that runs the tests, since the command checks for it;
    // the temporary directory does.
    const std::string folder = std::filesystem::temp_directory_path().string();
    const std::string refusal = "Choose a unique workspace name and project folder";
    struct Row {
        const char* why;
        std::string name;
        std::string directory;
        // No value means the command is applied and stored_name is what the settings must then
        // hold. With a value, stored_name is not looked at.
        std::optional<std::string> error;
        std::string stored_name;
    };
    // Trimming comes before measuring: 100 letters with two blanks on either side are 104 bytes as
    // sent and still fit the limit of 100, while 101 letters do not. Names are compared without
    // regard to case, but the workspace being edited is left out of the comparison, so "QUARRY"
    // can replace "Quarry" while "harBOUR" is taken.
    const Row rows[] = {
        {"its own name in other letters", "QUARRY", folder, {}, "QUARRY"},
        {"trimmed", " \t Mill  ", "  " + folder + " ", {}, "Mill"},
        {"100 bytes", std::string(100, 'm'), folder, {}, std::string(100, 'm')},
        {"100 bytes after trimming", "  " + std::string(100, 'm') + "  ", folder, {}, std::string(100, 'm')},
        {"101 bytes", std::string(101, 'm'), folder, refusal, ""},
        {"another workspace's name in other letters", "harBOUR", folder, refusal, ""},
        {"blank name", "   ", folder, refusal, ""},
        {"blank folder", "Mill", " ", refusal, ""},
        {"missing folder", "Mill", "/no/such/folder", "Project folder is not an existing folder: /no/such/folder", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        Harness h;
        const Action a = act(Action::WorkspaceSettings{r.name, r.directory, h.revision()});
        if (r.error) {
            run_refused(h, a, *r.error);
            continue;
        }
        EXPECT_EQ(h.run(a), Outcome::applied("Host workspace settings saved"));
        EXPECT_EQ(h.world.settings.workspaces[1].name, r.stored_name);
        // For the trimmed row the folder was sent with blanks around it, so this also shows that
        // the path is stored without them.
        EXPECT_EQ(h.world.settings.workspaces[1].directory, folder);
        EXPECT_EQ(h.world.settings.workspaces[0].name, "Harbour");
        EXPECT_EQ(h.world.writes, 1);
    }
}

TEST(DeleteWorkspaceCommand, RefusalsOfTheDeletionBecomeRefusedOutcomes) {
    struct Row {
        const char* why;
        // Changes the world before the digest is taken. Any refusal then comes from the rule under
        // test and not from a stale revision.
        std::function<void(Harness&)> arrange;
        std::string text;
    };
    const Row rows[] = {
        {"a running terminal", [](Harness& h) { h.world.terminals = {desk("Drill", 20, 21, 501)}; },
         "Stop every process in this workspace before deleting it."},
        {"a workspace manager role",
         [](Harness& h) {
             h.world.manager.managers.resize(1);
             h.world.manager.managers[0].scope.value = manager::WorkspaceScope{kQuarry};
         },
         "Remove manager roles/templates and resolve pending tasks, deliveries, or launches before deleting this "
         "workspace."},
        {"the only workspace", [](Harness& h) { h.world.settings.workspaces.erase(h.world.settings.workspaces.begin()); },
         "Keep at least one workspace"},
        {"a failed save", [](Harness& h) { h.world.write_failure = "disk full"; },
         "Could not delete workspace: disk full"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        Harness h;
        r.arrange(h);
        // Quarry is the last workspace in every row, but not always at position 1: the row that
        // erases Harbour moves it to 0. Taking size - 1 finds it in both cases.
        const std::size_t position = h.world.settings.workspaces.size() - 1;
        const std::string before = h.compact();
        // run_refused would not fit, because the row with the failed save gets as far as a write
        // attempt and that is counted. The settings are compared by hand instead and must be back
        // as they were.
        EXPECT_EQ(h.run(act(Action::DeleteWorkspace{h.revision(position)})), Outcome::refused(r.text));
        EXPECT_EQ(h.compact(), before);
    }

    Harness h;
    h.world.terminals = {desk("Drill", 20, 21, 501)};
    // An exited process does not hold the workspace back, although its desk is still there; the
    // same desk while running is the first refusal above.
    h.world.terminals[0].exited = true;
    EXPECT_EQ(h.run(act(Action::DeleteWorkspace{h.revision()})),
              Outcome::applied("Host removed the workspace registration; its files remain on disk"));
    ASSERT_EQ(h.world.settings.workspaces.size(), 1u);
    EXPECT_EQ(h.world.settings.workspaces[0].id, storage::WorkspaceId{kHarbour});
    EXPECT_EQ(h.world.writes, 1);
    // The cleanup after a deletion runs once and names the workspace by id.
    EXPECT_EQ(h.world.upkeep.calls, (std::vector<std::string>{"workspace 20"}));
}

// ---- room

TEST(RoomCommand, RenameRules) {
    const std::string refusal = "Choose a unique room name (1\u2013100 bytes)";
    struct Row {
        const char* why;
        // A room id, not a position. Room 11 in one of the rows belongs to Harbour and must not be
        // found from Quarry.
        std::uint64_t room;
        std::string name;
        std::optional<std::string> error;
        std::string stored;
    };
    // The length given for the name with the NUL matters: built from the literal alone the string
    // would end at the NUL and be the acceptable name "A". Uniqueness is checked within the
    // workspace, so "Docks" is free in Quarry although Harbour uses it, and "PIT" passes for the
    // room that is already "Pit".
    const Row rows[] = {
        {"trimmed", 21, "  Kiln \n", {}, "Kiln"},
        {"its own name in other letters", 21, "PIT", {}, "PIT"},
        {"a name of the other workspace", 21, "Docks", {}, "Docks"},
        {"100 bytes", 22, std::string(100, 'r'), {}, std::string(100, 'r')},
        {"101 bytes", 22, std::string(101, 'r'), refusal, ""},
        {"another room's name in other letters", 21, "oFFICE", refusal, ""},
        {"blank", 21, " ", refusal, ""},
        {"a room of the other workspace", 11, "Kiln", "Room no longer exists", ""},
        {"a NUL inside", 21, std::string("A\0B", 3), "Room names cannot contain control characters", ""},
        {"an escape inside", 21, "A\x1b[2JB", "Room names cannot contain control characters", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        Harness h;
        const Action a = room_cmd(h.revision(), RA::Rename{r.room, r.name});
        if (r.error) {
            run_refused(h, a, *r.error);
            continue;
        }
        EXPECT_EQ(h.run(a), Outcome::applied(kRoomSaved));
        // Turns the room id into its position in the list of names: 21 is at 0 and 22 at 1.
        EXPECT_EQ(h.world.settings.workspaces[1].groups[r.room == 21 ? 0 : 1], r.stored);
        EXPECT_EQ(h.world.settings.workspaces[0].groups, (std::vector<std::string>{"Docks", "Lighthouse"}));
        EXPECT_EQ(h.world.writes, 1);
    }
}

// Two checks follow each other. The command itself asks for finite numbers, a positive size and
// nothing beyond 100000 in either direction, with the limits themselves allowed. The settings then
// apply their smallest room size, so a frame of 10 by 10 passes the first and fails the second
// with a different text.
TEST(RoomCommand, PlaceChecksTheFrameAndKeepsItByRoomPosition) {
    // Comparisons with NaN are false, so a check that only looks for values below or above a limit
    // would let it through. NaN and infinity therefore get rows of their own.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Row {
        const char* why;
        storage::RoomFrame frame;
        std::optional<std::string> error;
    };
    const Row rows[] = {
        {"width 0", {0, 0, 0, 300}, "Invalid room frame"},
        {"height below 0", {0, 0, 400, -1}, "Invalid room frame"},
        {"NaN", {nan, 0, 400, 300}, "Invalid room frame"},
        {"infinite", {0, inf, 400, 300}, "Invalid room frame"},
        {"x of 100001", {100001, 0, 400, 300}, "Invalid room frame"},
        {"y of -100001", {0, -100001, 400, 300}, "Invalid room frame"},
        {"width of 100001", {0, 0, 100001, 300}, "Invalid room frame"},
        // Passes the command's check, refused by the settings' own limits.
        {"smaller than a room may be", {0, 0, 10, 10}, "Invalid room placement"},
        {"negative x", {-2500.5f, 40, 400, 300}, {}},
        {"at the limits", {-100000, 100000, 100000, 100000}, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        Harness h;
        h.world.settings.workspaces[1].room_frames[1] = {1, 2, 300, 250};  // replaced
        const Action a = room_cmd(h.revision(), RA::Place{22, r.frame});
        if (r.error) {
            run_refused(h, a, *r.error);
            continue;
        }
        EXPECT_EQ(h.run(a), Outcome::applied(kRoomSaved));
        // Frames are kept under the room's position and not its id: placing room 22 writes key 1.
        // The whole map is compared, so the frame that was there before is gone and no other entry
        // has appeared.
        EXPECT_EQ(h.world.settings.workspaces[1].room_frames,
                  (std::map<std::uint64_t, storage::RoomFrame>{{1, r.frame}}));
        EXPECT_TRUE(h.world.settings.workspaces[0].room_frames.empty());
        EXPECT_EQ(h.world.writes, 1);
    }
}

// The range of 1 to 128 is one rule and the room's occupants are another. Three places in Office
// are taken in each row, by the exited Drill, agent 7 and a start that is still pending, so 2
// desks are refused and 3 are just enough. Crane stands in Harbour and is not counted.
TEST(RoomCommand, SeatsKeepOneTo128AndTheOccupants) {
    struct Row {
        std::uint64_t count;
        std::optional<std::string> error;
    };
    const Row rows[] = {
        {0, "Each room keeps 1\u2013128 desks"},
        {129, "Each room keeps 1\u2013128 desks"},
        {2, "This room needs at least 3 desks for occupied or reserved agents"},
        {3, {}},
        {128, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.count);
        Harness h;
        // An exited terminal, an agent and a pending start occupy Office.
        h.world.terminals = {desk("Drill", 20, 22, 501), desk("Crane", 10, 12, 502)};
        // The process is over but its desk still uses a place.
        h.world.terminals[0].exited = true;
        h.world.agents.resize(1);
        h.world.agents[0].agent_id = 7;
        h.world.agents[0].workspace_id = storage::WorkspaceId{20};
        h.world.agents[0].room_id = storage::GroupId{22};
        // A start that has been promised a place counts like an occupant; otherwise the desk could
        // be taken away before the agent arrives.
        h.world.pending = {{storage::WorkspaceId{20}, storage::GroupId{22}}};
        const Action a = room_cmd(h.revision(), RA::Seats{22, r.count});
        if (r.error) {
            run_refused(h, a, *r.error);
            continue;
        }
        EXPECT_EQ(h.run(a), Outcome::applied(kRoomSaved));
        // The list runs by room position: Pit keeps its 4 desks and Office, at 1, takes the new
        // count.
        EXPECT_EQ(h.world.settings.workspaces[1].seats, (std::vector<std::uint64_t>{4, r.count}));
        EXPECT_EQ(h.world.writes, 1);
    }
}

// Tidy does not skip the save when there is nothing to remove: one write is expected with frames
// and without.
TEST(RoomCommand, TidyRemovesTheFramesAndSavesEvenWithoutAny) {
    for (bool frames : {false, true}) {
        SCOPED_TRACE(frames);
        Harness h;
        // The frames are part of the workspace's JSON, so they have to be in place before
        // h.revision() is read in the run below.
        if (frames) h.world.settings.workspaces[1].room_frames = {{0, {0, 0, 300, 250}}, {1, {400, 0, 300, 250}}};
        h.world.settings.workspaces[0].room_frames = {{0, {0, 0, 300, 250}}};
        EXPECT_EQ(h.run(room_cmd(h.revision(), RA::Tidy{})), Outcome::applied(kRoomSaved));
        EXPECT_TRUE(h.world.settings.workspaces[1].room_frames.empty());
        EXPECT_EQ(h.world.settings.workspaces[0].room_frames.size(), 1u) << "other workspaces keep theirs";
        EXPECT_EQ(h.world.writes, 1);
    }
}

// Creating a room differs from the other room changes when the save fails: the result is a refusal
// with its own sentence and the settings go back, where a failed rename is reported as uncertain.
TEST(RoomCommand, CreateChecksAndSavesByItself) {
    struct Row {
        const char* why;
        std::string name;
        std::optional<std::string> failure;
        std::optional<std::string> error;
    };
    // The literal with the C1 control is split in two because a hex escape takes as many hex
    // digits as follow, and the B would have become part of it. The control is two bytes in UTF-8,
    // so this row also shows that the check looks at characters beyond ASCII.
    const Row rows[] = {
        {"taken name", "office", {}, "A room with that name already exists"},
        {"blank", "  ", {}, "Enter a room name up to 100 bytes"},
        {"failed save", "Kiln", "disk full", "Could not create room: disk full"},
        {"a NUL inside", std::string("A\0B", 3), {}, "Room names cannot contain control characters"},
        {"a C1 control inside", "A\xC2\x85" "B", {}, "Room names cannot contain control characters"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        Harness h;
        h.world.write_failure = r.failure;
        const std::string before = h.compact();
        EXPECT_EQ(h.run(room_cmd(h.revision(), RA::Create{r.name})), Outcome::refused(*r.error));
        EXPECT_EQ(h.compact(), before);
    }
    Harness h;
    EXPECT_EQ(h.run(room_cmd(h.revision(), RA::Create{" Kiln "})), Outcome::applied("Host room created"));
    EXPECT_EQ(h.world.settings.workspaces[1].groups, (std::vector<std::string>{"Pit", "Office", "Kiln"}));
    // The new room is added at the end, so the positions of the existing rooms do not shift. Room
    // frames and saved terminals refer to rooms by position and would otherwise point at the wrong
    // one.
    EXPECT_EQ(h.world.settings.workspaces[1].group_ids.back(), storage::GroupId{100});
    EXPECT_EQ(h.world.writes, 1);
}

// The order of the checks decides which reason the user sees: occupants first, then a manager role
// for the room, with a save attempted only when nothing stands in the way. One row has both an
// exited terminal and a manager role to pin that order down.
TEST(RoomCommand, DeleteChecksOccupancyThenTheManagerThenDeletes) {
    auto room_manager = [](Harness& h, std::uint64_t room) {
        h.world.manager.managers.resize(1);
        h.world.manager.managers[0].agent_id = 3;
        // A room manager's scope names workspace and room together; both have to match before the
        // role keeps a room from being deleted.
        h.world.manager.managers[0].scope.value = manager::GroupScope{kQuarry, room};
    };
    struct Row {
        const char* why;
        std::uint64_t room;
        std::function<void(Harness&)> arrange;
        std::string text;
    };
    const Row rows[] = {
        {"unknown room", 77, [](Harness&) {}, "Room no longer exists"},
        {"a pending start", 22, [](Harness& h) { h.world.pending = {{storage::WorkspaceId{20}, storage::GroupId{22}}}; },
         "Move or stop occupied and reserved agents before deleting the room"},
        {"an exited terminal and a manager role", 22,
         [&](Harness& h) {
             h.world.terminals = {desk("Drill", 20, 22, 501)};
             h.world.terminals[0].exited = true;
             room_manager(h, 22);
         },
         "Move or stop occupied and reserved agents before deleting the room"},
        {"an empty room named by a room manager role", 22, [&](Harness& h) { room_manager(h, 22); },
         "Remove or reassign this room's manager role first"},
        {"a worker template", 21,
         [](Harness& h) {
             h.world.manager.templates.resize(1);
             h.world.manager.templates[0].group_id = 21;
         },
         "Remove or move this room's worker templates in Manager first"},
        {"the last room", 21,
         [](Harness& h) {
             // Names, ids and desk counts are parallel lists, one entry per room. All three lose
             // their last entry, or the remaining room would no longer line up with its data.
             auto& w = h.world.settings.workspaces[1];
             w.groups.pop_back();
             w.group_ids.pop_back();
             w.seats.pop_back();
         },
         "Keep at least one room in each workspace"},
        {"a failed save", 21, [](Harness& h) { h.world.write_failure = "disk full"; },
         "Could not delete room: disk full"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        Harness h;
        r.arrange(h);
        const std::string before = h.compact();
        EXPECT_EQ(h.run(room_cmd(h.revision(), RA::Delete{r.room})), Outcome::refused(r.text));
        EXPECT_EQ(h.compact(), before);
        // The cleanup that follows a deletion must not run when the deletion was refused or could
        // not be saved.
        EXPECT_TRUE(h.world.upkeep.calls.empty());
    }

    // The workspace manager's agent sits in the room without a desk.
    Harness h;
    // Agent 3 stands in the room about to be deleted, yet the deletion goes through: as manager of
    // the whole workspace it is not counted among the room's occupants. Its role is workspace-wide
    // as well, so it does not tie the room down.
    h.world.agents.resize(1);
    h.world.agents[0].agent_id = 3;
    h.world.agents[0].workspace_id = storage::WorkspaceId{20};
    h.world.agents[0].room_id = storage::GroupId{21};
    h.world.manager.managers.resize(1);
    h.world.manager.managers[0].agent_id = 3;
    h.world.manager.managers[0].scope.value = manager::WorkspaceScope{kQuarry};
    h.world.manager.managers.push_back(h.world.manager.managers[0]);
    // The room id is the one being deleted but the workspace is not. A comparison by room id alone
    // would refuse here.
    h.world.manager.managers[1].scope.value = manager::GroupScope{kHarbour, 21};  // another workspace's scope
    EXPECT_EQ(h.run(room_cmd(h.revision(), RA::Delete{21})), Outcome::applied("Host room deleted"));
    EXPECT_EQ(h.world.settings.workspaces[1].group_ids, (std::vector<storage::GroupId>{storage::GroupId{22}}));
    EXPECT_EQ(h.world.writes, 1);
    // The cleanup is told the deleted room, 20/21, and the room that takes over from it, here 22,
    // the one left in Quarry.
    EXPECT_EQ(h.world.upkeep.calls, (std::vector<std::string>{"room 20/21 to 22"}));
}

// These four changes share one way of failing: the settings in memory go back to what they were,
// and the outcome is uncertain instead of refused. The write counter still shows 1, since it
// counts the attempt.
TEST(RoomCommand, AFailedSaveRestoresTheSettingsAndIsUncertain) {
    struct Row {
        const char* why;
        std::function<Action(const std::string&)> make;
    };
    const Row rows[] = {
        {"rename", [](const std::string& r) { return room_cmd(r, RA::Rename{21, "Kiln"}); }},
        {"seats", [](const std::string& r) { return room_cmd(r, RA::Seats{21, 9}); }},
        {"place", [](const std::string& r) { return room_cmd(r, RA::Place{21, {0, 0, 300, 250}}); }},
        {"tidy", [](const std::string& r) { return room_cmd(r, RA::Tidy{}); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        Harness h;
        // Set before the digest is read, which does no harm because the scripted failure is not
        // part of the settings.
        h.world.write_failure = "disk full";
        const std::string before = h.compact();
        EXPECT_EQ(h.run(r.make(h.revision())), Outcome::uncertain("disk full"));
        EXPECT_EQ(h.compact(), before) << "the room keeps its old name, desks and frames in memory";
        EXPECT_EQ(h.world.writes, 1);
    }
}

// Saving workspace settings and forgetting a terminal report a failed write as refused, in
// contrast to the room changes above, and they too restore the settings in memory.
TEST(SettingsCommands, FailedSavesAndDemos) {
    const std::string folder = std::filesystem::temp_directory_path().string();
    Harness failing;
    failing.world.write_failure = "disk full";
    const std::string before = failing.compact();
    EXPECT_EQ(failing.run(act(Action::WorkspaceSettings{"Mill", folder, failing.revision()})),
              Outcome::refused("disk full"));
    EXPECT_EQ(failing.world.settings.workspaces[1].name, "Quarry");
    EXPECT_EQ(failing.compact(), before);

    // Added after the first failure and compared against a new snapshot, so the second command is
    // judged on its own.
    failing.world.settings.profiles = {saved_terminal("shell", 1, 0)};
    const std::string with_profile = failing.compact();
    EXPECT_EQ(failing.run(act(Action::ForgetTerminalProfile{
                  "shell", launch_profile_json_digest_hex(failing.world.settings.profiles[0])})),
              Outcome::refused("disk full"));
    EXPECT_EQ(failing.compact(), with_profile);

    // While a demo runs the change stays in memory and nothing is written.
    Harness demo;
    // The commands answer as if they had saved. Each one takes a new digest, because the rename
    // before it has already changed the workspace in memory.
    demo.world.demo = true;
    EXPECT_EQ(demo.run(room_cmd(demo.revision(), RA::Rename{22, "Kiln"})), Outcome::applied(kRoomSaved));
    EXPECT_EQ(demo.run(act(Action::WorkspaceSettings{"Mill", folder, demo.revision()})),
              Outcome::applied("Host workspace settings saved"));
    EXPECT_EQ(demo.world.settings.workspaces[1].groups[1], "Kiln");
    EXPECT_EQ(demo.world.settings.workspaces[1].name, "Mill");
    EXPECT_EQ(demo.world.writes, 0);
}

// ---- start_terminal

TEST(StartTerminalCommand, QueuesTheLaunchForTheRoom) {
    struct Row {
        const char* why;
        CommandCaller caller;
        std::uint64_t room;
        std::string executable;
        std::optional<std::string> launch_failure;
        Outcome outcome;
    };
    // The outcome promises no more than a queued launch. Whether the process comes up is not known
    // when the command returns.
    const Outcome queued =
        Outcome::applied("Host terminal launch queued; process creation and errors are observed separately");
    const Row rows[] = {
        {"local", CommandCaller::LocalWindow, 22, "/bin/sh", {}, queued},
        {"viewer, located provider by its id", CommandCaller::RemoteViewer, 22, "codex", {}, queued},
        {"viewer, the located CLI's own path", CommandCaller::RemoteViewer, 22, "/opt/codex/bin/codex", {},
         Outcome::refused("A remote viewer may start only a provider CLI that this computer located")},
        {"viewer, any other program", CommandCaller::RemoteViewer, 22, "/bin/sh", {},
         Outcome::refused("A remote viewer may start only a provider CLI that this computer located")},
        {"viewer, a provider this computer has not located", CommandCaller::RemoteViewer, 22, "claude", {},
         Outcome::refused("A remote viewer may start only a provider CLI that this computer located")},
        {"viewer, a path ending in a provider id", CommandCaller::RemoteViewer, 22, "../codex", {},
         Outcome::refused("A remote viewer may start only a provider CLI that this computer located")},
        {"room of the other workspace", CommandCaller::LocalWindow, 12, "/bin/sh", {},
         Outcome::refused("Room no longer exists")},
        {"refused launch", CommandCaller::LocalWindow, 22, "/bin/sh",
         "Another agent in this workspace already uses that name.",
         Outcome::refused("Another agent in this workspace already uses that name.")},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        Harness h;
        // Without this the rows for a viewer would be refused at the caller check and the rule
        // about provider CLIs would never be reached.
        h.world.settings.remote_administration = true;
        // The located command is a path with an argument of its own, so the test can tell whether
        // the host's command or the viewer's text was launched. "claude" has no entry and is
        // therefore not located.
        h.effects.provider_clis = {{"codex", {"/opt/codex/bin/codex", {"--from-host"}}}};
        if (r.launch_failure) h.effects.failures["launch"] = *r.launch_failure;
        const std::string before = h.compact();
        EXPECT_EQ(h.run(act(Action::StartTerminal{r.room, "shell", r.executable, {"-l", "x y"}, true, h.revision()}),
                        kQuarry, r.caller),
                  r.outcome);
        EXPECT_EQ(h.compact(), before);
        // The request only carries the wish to save the launch settings; the command does not
        // write them itself.
        EXPECT_EQ(h.world.writes, 0);
        // A launch refused by the desks still left its request behind, because the fake stores it
        // before failing. Requests turned down by the command's own checks leave none.
        const bool launched = r.outcome.kind == OutcomeClass::Applied || r.launch_failure;
        ASSERT_EQ(h.effects.launches.size(), launched ? 1u : 0u);
        if (!launched) continue;
        const TerminalLaunchRequest& q = h.effects.launches[0];
        // The desks are addressed by position: workspace 20 has become 1, and room 22 has become 1
        // within it.
        EXPECT_EQ(q.workspace, 1u);
        EXPECT_EQ(q.room, 1u);
        EXPECT_EQ(q.name, "shell");
        // A viewer's provider id becomes the command this computer located.
        const bool viewer = r.caller == CommandCaller::RemoteViewer;
        EXPECT_EQ(q.executable, viewer ? std::string("/opt/codex/bin/codex") : r.executable);
        // The host's own arguments go first and the caller's follow, giving --from-host, -l, "x
        // y". For a local launch there is nothing to put in front. An argument containing a blank
        // stays one argument.
        EXPECT_EQ(q.args, viewer ? (std::vector<std::string>{"--from-host", "-l", "x y"})
                                 : (std::vector<std::string>{"-l", "x y"}));
        EXPECT_TRUE(q.save_launch_settings);
    }
}

// ---- terminal

TEST(TerminalCommand, DeskOperationsAndTheirOutcomeClasses) {
    std::string accents;
    // The letter takes two bytes in UTF-8, so 120 of them are 240 bytes. They are accepted and one
    // more character is not, which shows that the activity limit counts characters and not bytes.
    for (int i = 0; i < 120; ++i) accents += "\xC3\xA9";
    struct Row {
        const char* why;
        decltype(TerminalAction::value) action;
        // Set for the first word of call, so a row that expects a failure also has to name the
        // call that is to fail.
        std::optional<std::string> failure;  // of the call the action makes
        std::string call;                    // empty: nothing is asked of the desk
        Outcome outcome;
    };
    const Outcome accepted = Outcome::applied(kTerminalAccepted);
    // The class of a failure depends on the operation. When a restart, removal, input or activity
    // fails the command was refused; when a resize or stop fails the effect on the process is not
    // known and the outcome is uncertain. Sizes are limited instead of refused, to 4-100 rows and
    // 20-240 columns: 2x300 becomes 4x240 and 500x5 becomes 100x20.
    const Row rows[] = {
        {"restart", TA::Restart{}, {}, "restart 1",
         Outcome::applied("Host terminal restarted with its saved launch configuration")},
        {"restart refused", TA::Restart{}, "Terminal is still running", "restart 1",
         Outcome::refused("Terminal is still running")},
        {"remove", TA::Remove{}, {}, "remove 1", Outcome::applied("Stopped terminal removed from host campus")},
        {"remove refused", TA::Remove{}, "Stop the terminal before removing its desk", "remove 1",
         Outcome::refused("Stop the terminal before removing its desk")},
        {"input", TA::Input{bytes("ls\n")}, {}, "input 1 ls\n", accepted},
        {"input failed", TA::Input{bytes("ls\n")}, "Input exceeds 16 KiB; split the paste", "input 1 ls\n",
         Outcome::refused("Input exceeds 16 KiB; split the paste")},
        {"input not queued", TA::Input{bytes("ls\n")}, "Terminal input not queued: full", "input 1 ls\n",
         Outcome::refused("Terminal input not queued: full")},
        {"resize below the limits", TA::Resize{2, 300}, {}, "resize 1 4x240", accepted},
        {"resize above the limits", TA::Resize{500, 5}, {}, "resize 1 100x20", accepted},
        {"resize within", TA::Resize{24, 80}, {}, "resize 1 24x80", accepted},
        {"resize failed", TA::Resize{24, 80}, "pty gone", "resize 1 24x80", Outcome::uncertain("pty gone")},
        {"stop", TA::Stop{}, {}, "stop 1", accepted},
        {"stop failed", TA::Stop{}, "kill failed", "stop 1", Outcome::uncertain("kill failed")},
        {"activity", TA::Activity{"digging", "hauling"}, {}, "activity 1 hauling", accepted},
        {"activity of 120 characters", TA::Activity{"digging", accents}, {}, "activity 1 " + accents, accepted},
        {"activity refused", TA::Activity{"digging", "hauling"}, "Terminal is gone", "activity 1 hauling",
         Outcome::refused("Terminal is gone")},
        {"activity changed", TA::Activity{"Digging", "hauling"}, {}, "",
         Outcome::refused("Terminal activity changed; reload before editing")},
        {"activity of 121 characters", TA::Activity{"digging", accents + "x"}, {}, "",
         Outcome::refused("Terminal activity is limited to 120 characters")},
    };
    // The whole table is run twice with the same expectations, because working with a running
    // terminal does not depend on the settings storage.
    for (bool storage : {true, false}) {
        for (const Row& r : rows) {
            SCOPED_TRACE(std::string(r.why) + (storage ? "" : ", storage unavailable"));
            Harness h;
            h.world.storage_available = storage;  // only metadata is gated
            // Crane takes position 0 so that Drill is at 1. The logged calls then show that the
            // right desk was found, which a single desk could not.
            h.world.terminals = {desk("Crane", 10, 11, 601), desk("Drill", 20, 21, 501, "digging")};
            if (r.failure) h.effects.failures[r.call.substr(0, r.call.find(' '))] = *r.failure;
            const std::string before = h.compact();
            EXPECT_EQ(h.run(terminal_cmd(501, r.action)), r.outcome);
            EXPECT_EQ(h.effects.calls, r.call.empty() ? std::vector<std::string>{} : std::vector{r.call});
            EXPECT_EQ(h.compact(), before);
            EXPECT_EQ(h.world.writes, 0);
        }
    }
}

// A terminal id is first matched to a desk of the workspace and then to a plugin terminal of it.
// For the latter just input has a meaning, and the other operations are refused without a call.
// Input that fails is uncertain, since part of it may have arrived; input to an ordinary desk that
// fails is refused.
TEST(TerminalCommand, PluginTerminalsOfThisWorkspaceTakeInputOnly) {
    const std::string input_only = "Plugin terminals accept input only; the plugin's view decides when they run";
    const std::string outside = "Terminal is outside this workspace or no longer active";
    struct Row {
        const char* why;
        std::uint64_t terminal;
        decltype(TerminalAction::value) action;
        std::optional<std::string> failure;
        Outcome outcome;
        std::vector<std::string> calls;
    };
    const Row rows[] = {
        {"input", 900, TA::Input{bytes("y\n")}, {}, Outcome::applied("Input delivered to the plugin terminal"),
         {"plugin 20/900 y\n"}},
        {"input failed", 900, TA::Input{bytes("y\n")}, "broken pipe", Outcome::uncertain("broken pipe"),
         {"plugin 20/900 y\n"}},
        {"restart", 900, TA::Restart{}, {}, Outcome::refused(input_only), {}},
        {"resize", 900, TA::Resize{24, 80}, {}, Outcome::refused(input_only), {}},
        {"metadata", 900, TA::Metadata{"tail", "tail", 21, 21}, {}, Outcome::refused(input_only), {}},
        {"another workspace's plugin terminal", 901, TA::Input{bytes("y\n")}, {}, Outcome::refused(outside), {}},
        {"another workspace's desk", 601, TA::Input{bytes("y\n")}, {}, Outcome::refused(outside), {}},
        {"unknown", 5, TA::Stop{}, {}, Outcome::refused(outside), {}},
        // The desk is looked up before the settings gate of metadata.
        {"metadata of an unknown terminal", 5, TA::Metadata{"tail", "tail", 21, 21}, {}, Outcome::refused(outside),
         {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        Harness h;
        // With storage closed, a metadata change on a normal desk would be stopped by the settings
        // gate. Getting the texts about plugin terminals and unknown terminals instead shows that
        // the target is settled first.
        h.world.storage_available = false;
        h.world.terminals = {desk("Crane", 10, 11, 601), desk("Drill", 20, 21, 501)};
        h.effects.plugin_terminals = {{kQuarry, 900}, {kHarbour, 901}};
        if (r.failure) h.effects.failures["plugin"] = *r.failure;
        const std::string before = h.compact();
        EXPECT_EQ(h.run(terminal_cmd(r.terminal, r.action)), r.outcome);
        EXPECT_EQ(h.effects.calls, r.calls);
        EXPECT_EQ(h.compact(), before);
    }
}

TEST(TerminalCommand, MetadataRenamesAndMovesTheDeskAndItsSavedTerminal) {
    const std::string changed = "Terminal name or room changed; refresh before editing";
    const std::string updated = "Host updated terminal name and room";
    // Quarry: Drill sits in Pit (21); Office (22) holds one desk, taken by an exited terminal.
    auto arrange = [](Harness& h) {
        h.world.terminals = {desk("Crane", 10, 11, 601), desk("Drill", 20, 21, 501), desk("Bore", 20, 22, 502)};
        h.world.terminals[2].exited = true;
        // One desk in Pit and two in Office. Bore has exited but still takes one of Office's two,
        // so a single place is free for Drill; the row for a full room lowers Office to one.
        h.world.settings.workspaces[1].seats = {1, 2};
        // Two saved terminals share a name, Harbour's first in the list. Code that matched by name
        // alone would change that one.
        h.world.settings.profiles = {saved_terminal("Drill", 0, 1), saved_terminal("Drill", 1, 0)};
    };
    struct Row {
        const char* why;
        // Holds the expected name, the new name, the expected room and the new room, in that
        // order. The expected pair stands in for a digest: if the desk no longer matches it
        // exactly, letter case included, the command is refused.
        TA::Metadata metadata;
        std::function<void(Harness&)> tweak;
        Outcome outcome;
        std::vector<std::string> calls;
    };
    auto none = [](Harness&) {};
    const Row rows[] = {
        {"storage unavailable", {"Drill", "Auger", 21, 21}, [](Harness& h) { h.world.storage_available = false; },
         Outcome::refused("Host settings storage is unavailable"), {}},
        {"name changed", {"drill", "Auger", 21, 21}, none, Outcome::refused(changed), {}},
        {"room changed", {"Drill", "Auger", 22, 21}, none, Outcome::refused(changed), {}},
        {"destination gone", {"Drill", "Drill", 21, 12}, none,
         Outcome::refused("Destination room no longer exists"), {}},
        {"destination full", {"Drill", "Drill", 21, 22},
         [](Harness& h) { h.world.settings.workspaces[1].seats = {1, 1}; },
         Outcome::refused("Add a desk before moving this terminal"), {}},
        {"rename refused", {"Drill", "Bore", 21, 21},
         [](Harness& h) { h.effects.failures["rename"] = "Another agent in this workspace already uses that name."; },
         Outcome::refused("Another agent in this workspace already uses that name."), {"rename 1 Drill->Bore"}},
        {"rename not saved", {"Drill", "Auger", 21, 22},
         [](Harness& h) {
             h.effects.failures["rename"] = "Could not save workspace: disk full";
             h.effects.failure_codes["rename"] = FailureCode::save_failed;
         },
         Outcome::uncertain("Could not save workspace: disk full"), {"rename 1 Drill->Auger"}},
        // The code decides, not the sentence.
        {"rename refused in other words", {"Drill", "Auger", 21, 22},
         [](Harness& h) { h.effects.failures["rename"] = "Could not save it all"; },
         Outcome::refused("Could not save it all"), {"rename 1 Drill->Auger"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        Harness h;
        arrange(h);
        r.tweak(h);
        const std::string before = h.compact();
        // Each row ends before the desk moves, so its room is still 21 below. In the rows with a
        // failed rename the rename call is logged and no move follows it, even when a new room was
        // asked for.
        EXPECT_EQ(h.run(terminal_cmd(501, TA::Metadata{r.metadata})), r.outcome);
        EXPECT_EQ(h.effects.calls, r.calls);
        EXPECT_EQ(h.compact(), before);
        EXPECT_EQ(h.world.writes, 0);
        EXPECT_EQ(h.world.terminals[1].room_id, storage::GroupId{21});
    }

    {
        // Keeping the room needs no free desk (Pit has one, taken by Drill itself).
        Harness h;
        arrange(h);
        // The blanks around the new name are gone by the time the desk is asked. Pit is full, and
        // since the room stays the same that must not matter.
        EXPECT_EQ(h.run(terminal_cmd(501, TA::Metadata{"Drill", "  Auger ", 21, 21})), Outcome::applied(updated));
        EXPECT_EQ(h.effects.calls, (std::vector<std::string>{"rename 1 Drill->Auger"}));
        EXPECT_EQ(h.world.writes, 0);
    }
    struct Move {
        const char* why;
        std::string name;
        std::optional<std::string> write_failure;
        Outcome outcome;
        // Counts the command's own save of the moved terminal. The rename is the desks' business
        // and does not show up in this number.
        int writes;
    };
    const Move moves[] = {
        {"move", "Drill", {}, Outcome::applied(updated), 1},
        {"rename and move", "Auger", {}, Outcome::applied(updated), 1},
        // The desk has moved; the saved terminal keeps the new room in memory.
        {"failed save", "Auger", "disk full", Outcome::uncertain("disk full"), 1},
    };
    for (const Move& m : moves) {
        SCOPED_TRACE(m.why);
        Harness h;
        arrange(h);
        h.world.settings.workspaces[1].seats = {1, 2};
        h.world.write_failure = m.write_failure;
        EXPECT_EQ(h.run(terminal_cmd(501, TA::Metadata{"Drill", m.name, 21, 22})), m.outcome);
        // The rename is asked for even when the name does not change, giving "Drill->Drill", and
        // it comes before the move. A refused name therefore stops the command while the terminal
        // is still in its old room.
        EXPECT_EQ(h.effects.calls, (std::vector<std::string>{"rename 1 Drill->" + m.name, "move 1 22"}));
        EXPECT_EQ(h.world.terminals[1].room_id, storage::GroupId{22});
        // A failed write does not undo anything at this stage: the desk is already in Office, and
        // putting the saved terminal back would make the two disagree. The outcome is uncertain
        // because the change holds in memory but may not be stored.
        EXPECT_EQ(h.world.settings.profiles[1].name, m.name);
        EXPECT_EQ(h.world.settings.profiles[1].group, 1u) << "Quarry's saved terminal follows the desk";
        EXPECT_EQ(h.world.settings.profiles[0].group, 1u) << "Harbour's of the same name stays";
        EXPECT_EQ(h.world.writes, m.writes);
    }
}

// ---- plugin panels

TEST(PluginPanelCommand, OnlyAnEnabledProcessTabOfThisWorkspace) {
    // A plugin with a command is a process tab. Without one it becomes a web page tab and gets a
    // URL, which takes no actions from a viewer.
    auto plugin = [](std::uint64_t id, bool panel, bool enabled, std::string command) {
        storage::WorkspacePlugin p;
        p.id = id;
        p.panel = panel;
        p.enabled = enabled;
        p.server.name = "p" + std::to_string(id);
        p.server.command = std::move(command);
        if (p.server.command.empty()) p.url = "http://127.0.0.1:8080/";
        return p;
    };
    const std::string no_tab = "This plugin has no workspace tab";
    struct Row {
        std::uint64_t plugin;
        std::string text;
    };
    // Plugin 1 passes every check on the plugin and is stopped only by the null hooks, so its text
    // also proves the checks ran first. Plugin 5 is as good as plugin 1 but belongs to Harbour,
    // and an id from another workspace gets the same answer as one that does not exist.
    const Row rows[] = {
        {1, kPluginPanelsMissing},
        {2, no_tab},  // disabled
        {3, no_tab},  // no panel
        {4, "A web page tab takes no actions from a remote viewer"},
        {5, no_tab},  // Harbour's
        {9, no_tab},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.plugin);
        Harness h;
        // Both storage switches are closed, yet the answers are about the plugin: a panel request
        // passes no storage gate.
        h.world.storage_available = false;
        h.manager_open = false;
        h.world.settings.workspaces[1].plugins = {plugin(1, true, true, "python3"), plugin(2, true, false, "python3"),
                                                  plugin(3, false, true, "python3"), plugin(4, true, true, "")};
        h.world.settings.workspaces[0].plugins = {plugin(5, true, true, "python3")};
        Action::PluginPanel p;
        p.plugin = r.plugin;
        p.action = "refresh";
        run_refused(h, act(p), r.text);
    }
}

// The connections' owner and the plugins' panels as the host's hooks: what
// they were asked, and the answer they give.
struct RecordingHooks final : core::HostDocumentHooks {
    Result<json::Value> connections_document(std::uint64_t) override { return json::Value(); }
    std::optional<core::HostConnectionResult> start_connection_operation(std::uint64_t,
                                                                         const Action::Connection&,
                                                                         const std::string&) override {
        // Connection operations are outside what these tests cover; the answer is empty, and
        // nothing is recorded.
        return std::nullopt;
    }
    std::vector<core::HostConnectionResult> take_connection_results() override { return {}; }
    Result<void> register_connection(const applications::ConnectionConfig& config) override {
        // Recorded before the answer is chosen, as in the other methods here, so a test can tell a
        // refusal by the owner from a check that kept the record from getting this far.
        registered.push_back(config);
        if (refusal.empty()) return {};
        return fail(refusal);
    }
    Result<std::string> run_plugin_panel(std::uint64_t workspace, const storage::WorkspacePlugin& plugin,
                                         const std::filesystem::path& folder, const std::string& action,
                                         const std::map<std::string, std::string>& form) override {
        // Written as workspace id, plugin id, folder, action and the first form field as
        // key=value. A second field would not be shown, so tests send one at most.
        panels.push_back(std::to_string(workspace) + " " + std::to_string(plugin.id) + " " + folder.string() + " " +
                         action + " " + (form.empty() ? std::string() : form.begin()->first + "=" + form.begin()->second));
        if (refusal.empty()) return std::string("Request sent to the plugin");
        return fail(refusal);
    }
    bool runs_plugin_terminal(std::uint64_t workspace, std::uint64_t terminal) override {
        // Found by the pair of workspace and terminal, so the same terminal id in another
        // workspace does not match.
        return std::find(plugin_terminals.begin(), plugin_terminals.end(), std::pair{workspace, terminal}) !=
               plugin_terminals.end();
    }
    Result<void> write_plugin_terminal(std::uint64_t workspace, std::uint64_t terminal,
                                       std::span<const std::uint8_t> bytes) override {
        written.push_back(std::to_string(workspace) + "/" + std::to_string(terminal) + " " +
                          std::string(bytes.begin(), bytes.end()));
        if (refusal.empty()) return {};
        return fail(refusal);
    }
    // Empty lets every request succeed. Any other text makes registrations, panel requests and
    // terminal writes fail with it.
    std::string refusal;
    std::vector<applications::ConnectionConfig> registered;
    std::vector<std::string> panels;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> plugin_terminals;
    std::vector<std::string> written;
};

// The same rules as for plugin terminals known to the effects, but with terminals that the hooks
// run. The input must go to the hooks and leave the effects' log empty. Bytes are passed on
// unchanged: Ctrl+C arrives as the single byte 3.
TEST(TerminalCommand, PluginTerminalsThatThePluginsHostRunsTakeTheViewersInput) {
    const std::string input_only = "Plugin terminals accept input only; the plugin's view decides when they run";
    const std::string outside = "Terminal is outside this workspace or no longer active";
    struct Row {
        const char* why;
        std::uint64_t terminal;
        decltype(TerminalAction::value) action;
        std::string refusal;
        Outcome outcome;
        std::vector<std::string> written;
    };
    const Row rows[] = {
        {"a line", 900, TA::Input{bytes("ls\r")}, "", Outcome::applied("Input delivered to the plugin terminal"),
         {"20/900 ls\r"}},
        {"Ctrl+C", 900, TA::Input{{3}}, "", Outcome::applied("Input delivered to the plugin terminal"),
         {std::string("20/900 ") + '\x03'}},
        {"a write that failed", 900, TA::Input{bytes("ls\r")}, "broken pipe", Outcome::uncertain("broken pipe"),
         {"20/900 ls\r"}},
        {"stop", 900, TA::Stop{}, "", Outcome::refused(input_only), {}},
        {"another workspace's plugin terminal", 901, TA::Input{bytes("ls\r")}, "", Outcome::refused(outside), {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        Harness h;
        RecordingHooks hooks;
        hooks.plugin_terminals = {{kQuarry, 900}, {kHarbour, 901}};
        hooks.refusal = r.refusal;
        h.hooks = &hooks;
        const std::string before = h.compact();
        EXPECT_EQ(h.run(terminal_cmd(r.terminal, r.action)), r.outcome);
        // A failed write is recorded too, so the uncertain outcome belongs to input that was
        // really handed over. The refused rows must have written nothing.
        EXPECT_EQ(hooks.written, r.written);
        EXPECT_TRUE(h.effects.calls.empty());
        EXPECT_EQ(h.compact(), before);
    }
}

TEST(RegisterConnectionCommand, TheConfigIsCheckedAgainstTheWorkspaceBeforeTheOwnerAddsIt) {
    auto config = [](std::string_view extra) {
        // The extra text is placed before the closing brace, so it has to start with a comma.
        // Parsing happens here, and what the command receives is a JSON value, not text.
        return *json::parse(std::string(R"({"workspaceId":20,"connectionId":"board","displayName":"Board",)") +
                            R"("runnerKey":"key")" + std::string(extra) + "}");
    };
    struct Row {
        std::string name;
        json::Value config;
        std::string refusal;  // empty: the owner adds it
    };
    const std::vector<Row> rows = {
        {"a record of this workspace", config(""), ""},
        {"no record", json::Value(nullptr), "Invalid connection metadata"},
        {"an unknown key", config(R"(,"url":"u")"), "Invalid connection metadata"},
        {"another workspace", *json::parse(R"({"workspaceId":10,"connectionId":"board","displayName":"Board","runnerKey":"key"})"),
         "Connection metadata is outside this workspace"},
        {"a grant to an agent of another workspace", config(R"(,"deniedAgents":[1])"),
         "Connection agent grant is outside this workspace"},
        {"a grant to an agent of this workspace", config(R"(,"allowedAgents":[3])"), ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Harness h;
        // Agent 1 belongs to Harbour and agent 3 to Quarry. The workspace of an agent named in a
        // grant is looked up in this list, and an agent in the denied list is held to it just like
        // one in the allowed list.
        h.world.manager.agents = {manager::AgentRecord{1, kHarbour, 11, "Far"}, manager::AgentRecord{3, kQuarry, 21, "Near"}};
        RecordingHooks hooks;
        h.hooks = &hooks;
        const Action register_action = act(Action::RegisterConnection{r.config});
        if (!r.refusal.empty()) {
            run_refused(h, register_action, r.refusal);
            // The checks have to end before the owner is asked, since a record that was handed
            // over would already be registered.
            EXPECT_TRUE(hooks.registered.empty());
            continue;
        }
        EXPECT_EQ(h.run(register_action).kind, OutcomeClass::Applied);
        ASSERT_EQ(hooks.registered.size(), 1u);
        EXPECT_EQ(hooks.registered[0].connection_id, "board");
        EXPECT_EQ(hooks.registered[0].workspace_id, kQuarry);
    }
    // The owner's refusal is the command's.
    Harness h;
    RecordingHooks hooks;
    // The text passes through unchanged, so the owner decides what the user reads when an id is
    // already in use.
    hooks.refusal = "Application connection ID already exists in this workspace";
    h.hooks = &hooks;
    EXPECT_EQ(h.run(act(Action::RegisterConnection{config("")})), Outcome::refused(hooks.refusal));
}

// Panel requests take the folder from the workspace's settings and not from the caller. The answer
// of the panel becomes the text of the applied outcome.
TEST(PluginPanelCommand, AProcessTabsRequestGoesToItsPanelWithTheWorkspaceFolder) {
    Harness h;
    storage::WorkspacePlugin board;
    board.id = 1;
    board.panel = true;
    board.server = {"board", "node", {"board.js"}, {}};
    h.world.settings.workspaces[1].plugins = {board};
    RecordingHooks hooks;
    h.hooks = &hooks;
    Action::PluginPanel p;
    p.plugin = 1;
    p.action = "note";
    p.form = {{"text", json::Value("dock 4")}};
    EXPECT_EQ(h.run(act(p)), Outcome::applied("Request sent to the plugin"));
    const std::string folder = h.world.settings.workspaces[1].directory;
    EXPECT_EQ(hooks.panels, (std::vector<std::string>{"20 1 " + folder + " note text=dock 4"}));
    // A form value that is no text, and the panel's own refusal, change nothing.
    p.form = {{"text", json::Value(std::uint64_t{4})}};
    run_refused(h, act(p), "Plugin form values must be texts");
    hooks.refusal = "The plugin is still answering the previous request";
    // The form is emptied so that the next refusal can only be the panel's own and not the one
    // about form values.
    p.form.clear();
    run_refused(h, act(p), hooks.refusal);
}

// ---- callers

TEST(WorkspaceCommandCallers, AViewerNeedsRemoteAdministrationSwitchedOn) {
    Harness probe;
    // The caller check comes before everything else: operations without a dispatcher, agents that
    // do not exist and valid room changes are all answered with the one text while remote
    // administration is off.
    for (const Action& a : one_of_each_operation(probe)) {
        SCOPED_TRACE(std::string(workspace_net::operation_name(workspace_net::operation_of(a))));
        Harness h;
        h.world.terminals = {desk("Drill", 20, 21, 501)};
        run_refused(h, a, "Remote administration is switched off on this computer", kQuarry,
                    CommandCaller::RemoteViewer);
    }
    Harness h;
    EXPECT_EQ(h.run(room_cmd(h.revision(), RA::Tidy{})), Outcome::applied(kRoomSaved)) << "local controls";
    // The switch is a host setting outside the workspace's own data. The digest is read again for
    // each run in any case, and the viewer's command then gets the same result as the local one.
    h.world.settings.remote_administration = true;
    EXPECT_EQ(h.run(room_cmd(h.revision(), RA::Tidy{}), kQuarry, CommandCaller::RemoteViewer),
              Outcome::applied(kRoomSaved));
}

// ---- display form

TEST(WorkspaceCommandOutcomeDisplay, VariantNameAndTheQuotedText) {
    struct Row {
        Outcome outcome;
        std::string shown;
    };
    // Quotes, backslashes, line breaks and tabs are escaped, while letters beyond ASCII stay as
    // they are. The literals with such a letter are split because the "c" after it would otherwise
    // be read as part of the hex escape.
    const Row rows[] = {
        {Outcome::refused("Room no longer exists"), R"(Refused("Room no longer exists"))"},
        {Outcome::uncertain("Workspace settings exceed 1 MiB"), R"(Uncertain("Workspace settings exceed 1 MiB"))"},
        {Outcome::applied("Host room deleted"), R"(Applied("Host room deleted"))"},
        {Outcome::refused(R"(Folder "C:\work" is gone)"), R"(Refused("Folder \"C:\\work\" is gone"))"},
        {Outcome::uncertain("two\nlines\ttab"), R"(Uncertain("two\nlines\ttab"))"},
        {Outcome::refused("Pi\xC3\xA8" "ce"), "Refused(\"Pi\xC3\xA8" "ce\")"},
        {Outcome::refused(""), R"(Refused(""))"},
    };
    for (const Row& r : rows) EXPECT_EQ(display_form(r.outcome), r.shown);
}

// Membership comes from the manager's list of agents. Giving roles needs the agent to be in the
// workspace, and placing it also needs the target to be the room it is registered in: agent 7 is
// in Pit, so Office is refused.
TEST(WorkspaceCommands, AgentSpecialtiesAndPlacementNeedARegisteredAgent) {
    Harness h;
    manager::AgentRecord in_pit;
    in_pit.id = 7;
    in_pit.workspace_id = kQuarry;
    in_pit.group_id = 21;
    auto specialties = [&](std::uint64_t agent, storage::SpecialtySet roles) {
        Action::AgentSpecialties a{};
        a.agent = agent;
        a.roles = roles;
        // Read through a reference to h when the lambda is called. Each action therefore fits the
        // settings of that moment, even after the commands before it have changed them.
        a.expected_revision = h.revision();
        return Action{a};
    };
    auto placement = [&](std::uint64_t agent, std::uint64_t group) {
        Action::AgentPlacement a;
        a.agent = agent;
        a.group = group;
        a.x = 3;
        a.y = 4;
        a.expected_revision = h.revision();
        return Action{a};
    };
    run_refused(h, specialties(7, {storage::Specialty::Builder}), "Selected agent is not in this workspace");
    h.world.manager.agents = {in_pit};
    EXPECT_EQ(h.run(specialties(7, {storage::Specialty::Builder, storage::Specialty::Reviewer})),
              Outcome::applied("Agent roles saved; permissions unchanged"));
    EXPECT_TRUE(h.world.settings.workspaces[1].collaboration.specialties.at(storage::AgentId{7}).contains(storage::Specialty::Reviewer));
    // No roles means no entry. Keeping empty sets would use up places under the limit of 512.
    EXPECT_EQ(h.run(specialties(7, {})).kind, OutcomeClass::Applied);
    EXPECT_FALSE(h.world.settings.workspaces[1].collaboration.specialties.contains(storage::AgentId{7})) << "an empty set removes it";

    // The two saves above are wiped from the counter, because run_refused expects it to be 0.
    h.world.writes = 0;
    run_refused(h, placement(7, 22), "Placement target is not in this workspace room");
    EXPECT_EQ(h.run(placement(7, 21)), Outcome::applied("Agent position saved"));
    EXPECT_EQ(h.world.settings.workspaces[1].collaboration.positions.at(storage::AgentId{7}), (storage::Placement{storage::GroupId{21}, 3, 4}));
    Action stale = placement(7, 21);
    // The action is built as a valid one first and then spoiled in this one field, so nothing but
    // the revision can be the cause of the refusal.
    std::get<Action::AgentPlacement>(stale.value).expected_revision = "0";
    h.world.writes = 0;
    run_refused(h, stale, "Workspace changed; refresh before placing the agent");

    // The 513th agent is refused; one of the 512 may still change.
    Harness full;
    // Fills ids 1000 to 1511, which makes exactly 512 entries, and registers each of those agents
    // with the manager.
    for (std::uint64_t id = 1000; id < 1512; ++id) {
        full.world.settings.workspaces[1].collaboration.specialties[storage::AgentId{id}] = {storage::Specialty::Writer};
        manager::AgentRecord r;
        r.id = id;
        r.workspace_id = kQuarry;
        full.world.manager.agents.push_back(r);
    }
    // Without this registration agent 7 would be refused as a stranger and the limit would not be
    // reached.
    full.world.manager.agents.push_back(in_pit);
    auto full_specialties = [&](std::uint64_t agent) {
        Action::AgentSpecialties a{};
        a.agent = agent;
        a.roles = {storage::Specialty::Planner};
        a.expected_revision = full.revision();
        return Action{a};
    };
    run_refused(full, full_specialties(7), "Limit: 512 specialty entries per workspace");
    // Agent 1000 already has an entry, so its change replaces one and the count stays at 512.
    EXPECT_EQ(full.run(full_specialties(1000)).kind, OutcomeClass::Applied);
}

TEST(WorkspaceCommands, KeptAgentStartupAndRemoval) {
    Harness h;
    storage::ConversationProfile kept = kept_scout();
    h.world.settings.conversations = {kept};
    h.world.settings.next_identity = 100;
    // Taken from the local copy, which equals the stored profile until the first change is
    // applied.
    const std::string revision = conversation_profile_json_digest_hex(kept);
    auto startup = [&](bool enabled, std::string rev) {
        Action::AgentStartup a;
        a.agent = 40;
        a.expected_profile = std::move(rev);
        a.enabled = enabled;
        return Action{a};
    };
    auto removal = [&](std::string rev) {
        Action::SavedAgent a;
        a.agent = 40;
        a.expected_profile = std::move(rev);
        a.remove = true;
        return Action{a};
    };
    run_refused(h, startup(false, "stale"), "Saved agent changed; refresh before toggling startup");
    // The digest is the right one, but the command is sent for Harbour and the profile belongs to
    // Quarry.
    run_refused(h, startup(false, revision), "Saved agent changed; refresh before toggling startup", kHarbour);
    EXPECT_EQ(h.run(startup(false, revision)),
              Outcome::applied("Startup preference saved; the current session is unchanged"));
    EXPECT_TRUE(h.world.settings.conversations[0].runtime.startup_disabled);
    EXPECT_EQ(h.effects.calls, (std::vector<std::string>{"unqueue 40"})) << "not started later in this run";
    h.effects.calls.clear();

    // Turning startup off has changed the profile, so the digest from the start of the test no
    // longer fits; the removal that follows presents it once more to show that.
    const std::string now = conversation_profile_json_digest_hex(h.world.settings.conversations[0]);
    h.world.writes = 0;
    run_refused(h, removal(revision), "Saved agent changed or is outside this workspace");
    AgentDeskFacts session;
    session.agent_id = 40;
    session.workspace_id = storage::WorkspaceId{20};
    session.room_id = storage::GroupId{21};
    // Exited is not enough for a removal. The desk is still open, and the entry can go only when
    // the agent has been retired and the desk is closed.
    session.exited = true;
    h.world.agents = {session};
    run_refused(h, removal(now), "Retire this agent before removing its startup entry");
    h.world.agents[0].closed = true;
    h.world.write_failure = "disk full";
    // Unlike a failed change of the startup preference, a failed removal is not undone. The entry
    // stays gone in memory and the outcome is uncertain.
    EXPECT_EQ(h.run(removal(now)), Outcome::uncertain("disk full"));
    EXPECT_TRUE(h.world.settings.conversations.empty()) << "a failed write keeps the removal in memory";
}

TEST(WorkspaceCommands, AgentSessionCommandsFindTheIncarnation) {
    Harness h;
    AgentDeskFacts running;
    running.agent_id = 7;
    running.generation = 3;
    running.workspace_id = storage::WorkspaceId{20};
    running.room_id = storage::GroupId{21};
    AgentDeskFacts stopped = running;
    stopped.agent_id = 8;
    stopped.exited = true;
    // Agent 7 runs at position 0 and agent 8 has exited at position 1, which explains the numbers
    // in the logged calls.
    h.world.agents = {running, stopped};
    auto control = [](std::uint64_t agent, std::uint64_t generation, bool interrupt) {
        Action::AgentControl a;
        a.agent = agent;
        a.generation = generation;
        a.interrupt = interrupt;
        return Action{a};
    };
    auto retire = [](std::uint64_t agent) {
        Action::RetireAgent a;
        a.agent = agent;
        a.generation = 3;
        return Action{a};
    };
    // Three ways to miss a running session: a later generation, the right one asked for from
    // Harbour, and one that has exited. They share one text, and nothing is sent.
    run_refused(h, control(7, 4, true), "Agent incarnation is no longer active");
    run_refused(h, control(7, 3, true), "Agent incarnation is no longer active", kHarbour);
    run_refused(h, control(8, 3, false), "Agent incarnation is no longer active");
    EXPECT_EQ(h.run(control(7, 3, true)),
              Outcome::applied("Provider interrupt request sent; completion is observed separately"));
    // A request that went out is uncertain; a session with nothing to send it to refuses.
    h.effects.failures["interrupt"] = "pipe closed";
    // The code alone turns the same kind of failure into an uncertain outcome. Two lines further
    // on it is erased, and the next failure is an ordinary refusal.
    h.effects.failure_codes["interrupt"] = FailureCode::uncertain;
    EXPECT_EQ(h.run(control(7, 3, true)), Outcome::uncertain("pipe closed"));
    h.effects.failures["interrupt"] = "Provider is not ready";
    h.effects.failure_codes.erase("interrupt");
    EXPECT_EQ(h.run(control(7, 3, true)), Outcome::refused("Provider is not ready"));
    h.effects.failures.erase("interrupt");
    EXPECT_EQ(h.run(control(7, 3, false)),
              Outcome::applied("Host stopped this provider session; prior external effects are not undone"));
    h.effects.calls.clear();

    // Retiring asks for the opposite of interrupting: the session has to have exited. An agent
    // without a desk gets a different text from one that is still running.
    run_refused(h, retire(7), "Stop the agent before removing it from the campus");
    run_refused(h, retire(9), "Agent incarnation changed");
    EXPECT_EQ(h.run(retire(8)), Outcome::applied("Stopped host agent retired; provider conversation history is retained"));
    EXPECT_EQ(h.effects.calls, (std::vector<std::string>{"retire 1"}));
    // The only write so far. Interrupting and stopping did not touch the settings.
    EXPECT_EQ(h.world.writes, 1) << "the host settings are persisted";

    h.effects.calls.clear();
    Action::StartAgent start;
    // Room 22 is Quarry's second room, so the start is logged with positions as "1/1".
    start.group = 22;
    start.provider = providers::ProviderCli::ClaudeCode;
    start.expected_revision = h.revision();
    EXPECT_EQ(h.run(Action{start}),
              Outcome::applied("Host created agent 77; provider startup and readiness are observed separately"));
    EXPECT_EQ(h.effects.calls, (std::vector<std::string>{"start Claude Code 1/1"}));
    // The world has no accounts, so the choice is turned down before a desk is asked for.
    start.account = 5;
    h.effects.calls.clear();
    h.world.writes = 0;
    run_refused(h, Action{start}, "Selected host provider account is unavailable");
}

TEST(WorkspaceCommands, KeptAgentsOpenAndLeaveTheStartupQueue) {
    Harness h;
    storage::ConversationProfile kept = kept_scout();
    h.world.settings.conversations = {kept};
    const std::string revision = conversation_profile_json_digest_hex(kept);
    Action::SavedAgent open;
    open.agent = 40;
    // Opening does not change the profile, so the same digest serves for the second attempt and
    // for the startup change further down.
    open.expected_profile = revision;
    EXPECT_EQ(h.run(Action{open}), Outcome::applied("Host opened saved agent 40; observe resume readiness"));
    EXPECT_EQ(h.effects.calls, (std::vector<std::string>{"resume Scout"}));
    h.effects.calls.clear();
    h.effects.failures["resume"] = "Agent capacity reached; stop an agent first.";
    EXPECT_EQ(h.run(Action{open}), Outcome::refused("Agent capacity reached; stop an agent first."));
    // The refused attempt is in the log as well and would otherwise appear in the next comparison.
    h.effects.calls.clear();

    Action::AgentStartup startup;
    startup.agent = 40;
    startup.expected_profile = revision;
    startup.enabled = false;
    ASSERT_EQ(h.run(Action{startup}).kind, OutcomeClass::Applied);
    EXPECT_EQ(h.effects.calls, (std::vector<std::string>{"unqueue 40"}));
    h.effects.calls.clear();

    Action::SavedAgent remove;
    remove.agent = 40;
    // The startup change above has altered the profile, and a removal with the earlier digest
    // would be refused.
    remove.expected_profile = conversation_profile_json_digest_hex(h.world.settings.conversations[0]);
    remove.remove = true;
    ASSERT_EQ(h.run(Action{remove}).kind, OutcomeClass::Applied);
    // Removing an entry tells the desks to forget the agent; no session is resumed or stopped by
    // it.
    EXPECT_EQ(h.effects.calls, (std::vector<std::string>{"forget 40"}));
}

TEST(WorkspaceCommands, ResumeHistoryOpensTheEntryOfThisWorkspaceByItsDigest) {
    Harness h;
    storage::ProviderSessionRecord mine;
    mine.session_id = "thread-1";
    mine.label = "Chat";
    mine.workspace_id = kQuarry;
    // The two records differ in their workspace alone. Their digests still differ, and the one of
    // Harbour's record does not open anything from Quarry.
    storage::ProviderSessionRecord other = mine;
    other.workspace_id = kHarbour;
    h.world.settings.session_history = {other, mine};
    auto resume = [](std::string record) {
        Action::ResumeHistory a;
        a.record = std::move(record);
        return Action{a};
    };
    run_refused(h, resume(provider_session_json_digest_hex(other)),
                "Saved session changed or is outside this workspace");
    // Agent 88 is the number the fake gives out, so the text shows that the id comes from the
    // desks and not from the history record.
    EXPECT_EQ(h.run(resume(provider_session_json_digest_hex(mine))),
              Outcome::applied("Host opened agent 88 for the selected provider session; resume readiness is observed "
                               "separately"));
    h.effects.failures["history"] = "Could not allocate temporary agent: disk full";
    EXPECT_EQ(h.run(resume(provider_session_json_digest_hex(mine))),
              Outcome::refused("Could not allocate temporary agent: disk full"));
}

// Agents follow the rules of terminal metadata: the expected name and room must still be true, and
// the rename comes before the move. In addition the incarnation must match, and a manager of the
// whole workspace cannot change rooms.
TEST(WorkspaceCommands, AgentPresentationRenamesAndMovesWithinCapacityAndRoles) {
    auto setup = [](Harness& h) {
        AgentDeskFacts agent = quarry_agent(7);
        agent.name = "Scout";
        agent.exited = true;  // exited or not, the session is found
        h.world.agents = {agent};
    };
    auto present = [](std::string expected_name, std::uint64_t expected_group, std::string name, std::uint64_t group,
                      std::uint64_t generation = 2) {
        Action::AgentPresentation a;
        a.agent = 7;
        a.generation = generation;
        a.expected_name = std::move(expected_name);
        a.expected_group = expected_group;
        a.name = std::move(name);
        a.group = group;
        return Action{a};
    };
    struct Row {
        const char* name;
        Action action;
        std::string refusal;
    };
    const Row refusals[] = {
        {"another incarnation", present("Scout", 21, "Scout", 21, 3), "Agent incarnation changed"},
        {"renamed meanwhile", present("Scout2", 21, "X", 21), "Agent name or room changed; refresh before editing"},
        {"moved meanwhile", present("Scout", 22, "X", 21), "Agent name or room changed; refresh before editing"},
        {"destination gone", present("Scout", 21, "X", 99), "Destination room no longer exists"},
    };
    for (const Row& r : refusals) {
        SCOPED_TRACE(r.name);
        Harness h;
        setup(h);
        run_refused(h, r.action, r.refusal);
    }

    {
        SCOPED_TRACE("same room: a rename only, no capacity check");
        Harness h;
        setup(h);
        // One desk in Pit, and Scout occupies it. A capacity check would find the room full, so
        // passing shows that there is none when the room stays the same.
        h.world.settings.workspaces[1].seats = {1, 1};
        EXPECT_EQ(h.run(present("Scout", 21, "  Ranger ", 21)), Outcome::applied("Host updated agent name and room"));
        EXPECT_EQ(h.effects.calls, (std::vector<std::string>{"rename-agent 0 Scout->Ranger"}));
        EXPECT_EQ(h.world.writes, 0) << "the rename saves by itself";
    }
    {
        SCOPED_TRACE("a full destination room");
        Harness h;
        setup(h);
        // Office has a single desk and Drill stands at it. Terminals and agents share the places
        // of a room.
        h.world.settings.workspaces[1].seats = {4, 1};
        h.world.terminals = {desk("Drill", 20, 22, 501)};
        run_refused(h, present("Scout", 21, "Scout", 22),
                    "Agent cannot move to this room under current room capacity or manager role");
    }
    {
        SCOPED_TRACE("a workspace manager stays; a room manager moves");
        Harness h;
        setup(h);
        manager::ManagerRecord role;
        role.agent_id = 7;
        role.scope.value = manager::WorkspaceScope{kQuarry};
        h.world.manager.managers = {role};
        run_refused(h, present("Scout", 21, "Scout", 22),
                    "Agent cannot move to this room under current room capacity or manager role");
        // The same agent with a role for its room only. Now the move is allowed, so it was the
        // scope of the role that prevented it, not the role itself.
        h.world.manager.managers[0].scope.value = manager::GroupScope{kQuarry, 21};
        EXPECT_EQ(h.run(present("Scout", 21, "Scout", 22)), Outcome::applied("Host updated agent name and room"));
        EXPECT_EQ(h.effects.calls, (std::vector<std::string>{"rename-agent 0 Scout->Scout", "move-agent 0 22"}));
        EXPECT_EQ(h.world.agents[0].room_id, storage::GroupId{22});
        EXPECT_EQ(h.world.writes, 1) << "the host settings are persisted after the move";
    }
    {
        SCOPED_TRACE("a failed rename save is uncertain, another refusal is refused");
        Harness h;
        setup(h);
        h.effects.failures["rename-agent"] = "Could not save workspace: disk full";
        // The code marks a save that failed after the rename may have taken effect, and the
        // outcome is uncertain. Once the codes are cleared, the next failure of the same call is a
        // refusal.
        h.effects.failure_codes["rename-agent"] = FailureCode::save_failed;
        EXPECT_EQ(h.run(present("Scout", 21, "Ranger", 21)), Outcome::uncertain("Could not save workspace: disk full"));
        h.effects.failure_codes.clear();
        h.effects.failures["rename-agent"] = "Agent names must contain 1\u2013100 bytes.";
        EXPECT_EQ(h.run(present("Scout", 21, "", 21)), Outcome::refused("Agent names must contain 1\u2013100 bytes."));
    }
}

// The command checks the incarnation and leaves the account to the switch itself: account 5 is not
// in the settings here, and the refusal about an account already in use comes from the desks.
TEST(WorkspaceCommands, SwitchingAccountsNeedsALiveIncarnationAndPassesTheSwitchRefusalOn) {
    Harness h;
    h.world.agents = {quarry_agent(7)};
    Action::SwitchAccount sw;
    sw.agent = 7;
    sw.generation = 2;
    sw.account = 5;
    EXPECT_EQ(h.run(Action{sw}), Outcome::applied("Host account switch initiated through the original-session resume "
                                                  "path; observe readiness before sending work"));
    EXPECT_EQ(h.effects.calls, (std::vector<std::string>{"switch 0 5"}));
    h.effects.failures["switch"] = "This agent already uses that account.";
    EXPECT_EQ(h.run(Action{sw}), Outcome::refused("This agent already uses that account."));
    // The refused switch was logged. It has to go before run_refused, which expects an empty log.
    h.effects.calls.clear();
    h.world.agents[0].exited = true;
    run_refused(h, Action{sw}, "Agent incarnation changed");
}

// A stopped agent cannot take queued work, so the same command that was applied is refused once
// the session has exited, and no call is made.
TEST(WorkspaceCommands, EnablingQueuedWorkNeedsALiveIncarnation) {
    Harness h;
    h.world.agents = {quarry_agent(7)};
    Action::EnableQueuedWork enable;
    enable.agent = 7;
    enable.generation = 2;
    EXPECT_EQ(h.run(Action{enable}), Outcome::applied("Host enabled queued work for this agent"));
    EXPECT_EQ(h.effects.calls, (std::vector<std::string>{"enable 0"}));
    h.effects.calls.clear();
    h.world.agents[0].exited = true;
    run_refused(h, Action{enable}, "Agent incarnation changed");
}

}  // namespace
}  // namespace vantoril::window

namespace vantoril::window {
namespace {

// A whole new collaboration graph: fenced by the revision, validated with the
// workspace's agents as members, and labels an agent wrote lose their author
// once their link is gone.
TEST(WorkspaceCommands, CollaborationGraphIsValidatedAndSaved) {
    Harness h;
    storage::ConversationProfile kept = kept_scout();
    manager::AgentRecord pit;
    pit.id = 7;
    pit.workspace_id = kQuarry;
    pit.group_id = 21;
    h.world.settings.conversations = {kept};
    // Membership has two sources: agent 40 is known through its kept conversation and agent 7
    // through the manager's list. The accepted link joins one of each, while agent 99 is in
    // neither.
    h.world.manager.agents = {pit};
    const storage::Link agent_written{storage::AgentId{40}, storage::AgentId{7}, "agent label", storage::LinkKind::Collaborate, std::nullopt, std::nullopt};
    h.world.settings.workspaces[1].collaboration.links = {agent_written};
    // Remembers that the label of this link was written by agent 40. The key is the link as a
    // whole, so the entry has to go when a new graph no longer contains that link.
    h.world.settings.workspaces[1].label_authors = {{agent_written, storage::AgentId{40}}};
    auto graph_action = [&](storage::Graph graph, std::string revision) {
        Action::Collaboration a;
        a.expected_revision = std::move(revision);
        a.graph = std::move(graph);
        return Action{a};
    };
    // Replaces the graph instead of adding to it: the one link runs the other way and the link
    // with the agent's label is not in it.
    storage::Graph next;
    next.links = {storage::Link{storage::AgentId{7}, storage::AgentId{40}, "review", storage::LinkKind::Handoff, std::nullopt, std::nullopt}};
    run_refused(h, graph_action(next, "0"), "Workspace changed; reload the collaboration graph before saving");
    storage::Graph stranger = next;
    stranger.links[0].to = storage::AgentId{99};
    run_refused(h, graph_action(stranger, h.revision()), "Both linked agents must belong to this workspace");
    storage::Graph bad_label = next;
    bad_label.links[0].label = "a\rb";
    run_refused(h, graph_action(bad_label, h.revision()),
                "Link labels must be at most 100 bytes without control characters");

    // A new or moved position needs its agent registered in that room; an unchanged one is not checked.
    h.world.settings.workspaces[1].collaboration.positions = {{storage::AgentId{40}, storage::Placement{storage::GroupId{22}, 5, 5}}};
    // Taken after the position was put in, so the refusals below are about the positions sent and
    // not about the revision.
    const std::string kept_position = h.revision();
    struct Placed {
        const char* label;
        std::map<storage::AgentId, storage::Placement> positions;
    };
    const Placed placed[] = {
        {"registered in the other room", {{storage::AgentId{40}, {storage::GroupId{22}, 5, 5}}, {storage::AgentId{7}, {storage::GroupId{22}, 1, 1}}}},
        {"a room of no workspace", {{storage::AgentId{40}, {storage::GroupId{22}, 5, 5}}, {storage::AgentId{7}, {storage::GroupId{99}, 1, 1}}}},
        {"the unregistered agent moved", {{storage::AgentId{40}, {storage::GroupId{22}, 6, 5}}}},
    };
    for (const Placed& p : placed) {
        storage::Graph g = next;
        g.positions = p.positions;
        run_refused(h, graph_action(g, kept_position), "Agent moved to another room; refresh before placing it");
    }
    EXPECT_EQ(h.world.writes, 0);
    // Agent 40 stays exactly where it was and agent 7 is placed in Pit, the room it is registered
    // in. These are the two cases that may be saved.
    next.positions = {{storage::AgentId{40}, {storage::GroupId{22}, 5, 5}}, {storage::AgentId{7}, {storage::GroupId{21}, 3, 4}}};

    EXPECT_EQ(h.run(graph_action(next, kept_position)),
              Outcome::applied("Specialties and collaboration links saved; permissions unchanged"));
    EXPECT_EQ(h.world.settings.workspaces[1].collaboration, next);
    EXPECT_TRUE(h.world.settings.workspaces[1].label_authors.empty()) << "its link is gone";
    EXPECT_EQ(h.world.writes, 1);
}

// ---- provider_setting and provider_session

TEST(ProviderCommands, CheckTheAgentsIncarnationAndItsProviderDocumentRevision) {
    // A model session from which the revisions are taken. Each row copies its settings into a
    // session of its own, and since the content is equal the revision computed there is equal too.
    AgentSessionState codex;
    codex.client = make_codex_client(std::make_unique<agents::CodexSession>());
    codex_of(codex)->settings.models = {{"gpt-test", {{"low", ""}}, std::string("low"), true}};
    codex_of(codex)->settings.model = "gpt-test";
    // The generation goes into the revision. That is why the same settings shown under generation
    // 1 give a different text on the next statement, as a viewer of the earlier run would hold.
    const std::string revision = agent_provider_document(codex, 2).find("revision")->as_string();
    // What a viewer still holding the agent's previous run saw.
    const std::string earlier = agent_provider_document(codex, 1).find("revision")->as_string();
    using PSA = workspace_net::ProviderSessionAction;
    struct Row {
        const char* why;
        Action action;
        bool live;
        Outcome outcome;
        const char* call;  // what the desks were asked, if anything
    } rows[] = {
        {"setting", act(Action::ProviderSetting{7, 2, revision, "permissions", "auto"}), true,
         Outcome::applied("Permissions selected for the next turn; pending approvals unchanged"), nullptr},
        {"setting, stale revision", act(Action::ProviderSetting{7, 2, "old", "permissions", "auto"}), true,
         Outcome::refused("Provider configuration changed; refresh before changing it"), nullptr},
        {"setting, other generation", act(Action::ProviderSetting{7, 3, revision, "permissions", "auto"}), true,
         Outcome::refused("Provider incarnation changed"), nullptr},
        {"setting, exited agent", act(Action::ProviderSetting{7, 2, revision, "permissions", "auto"}), false,
         Outcome::refused("Provider incarnation changed"), nullptr},
        {"setting from the previous run's document: the revision is compared first",
         act(Action::ProviderSetting{7, 1, earlier, "permissions", "auto"}), true,
         Outcome::refused("Provider configuration changed; refresh before changing it"), nullptr},
        {"session", act(Action::ProviderSession{7, 2, revision, PSA{PSA::RetryResume{}}}), true,
         Outcome::applied("Host applied the provider session action; observe readiness before sending work"),
         "setup 0"},
        {"session, stale revision", act(Action::ProviderSession{7, 2, "old", PSA{PSA::RetryResume{}}}), true,
         Outcome::refused("Provider session changed; refresh before acting"), nullptr},
        {"session from the previous run's document: the revision is compared first",
         act(Action::ProviderSession{7, 1, earlier, PSA{PSA::RetryResume{}}}), true,
         Outcome::refused("Provider session changed; refresh before acting"), nullptr},
        {"session, exited agent", act(Action::ProviderSession{7, 2, revision, PSA{PSA::RetryResume{}}}), false,
         Outcome::applied("Host applied the provider session action; observe readiness before sending work"),
         "setup 0"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        Harness h;
        h.world.settings.remote_administration = true;
        h.world.agents = {quarry_agent(7)};
        // An exited agent cannot take a setting, but it can take a session action such as trying
        // to resume again, which is meant for a session that is not running.
        h.world.agents[0].exited = !r.live;
        AgentSessionState state;
        state.client = make_codex_client(std::make_unique<agents::CodexSession>());
        codex_of(state)->settings = codex_of(codex)->settings;
        // The desk is at position 0, so its state has to be the first one. It is declared before
        // the run and outlives it.
        h.effects.states = {&state};
        EXPECT_EQ(h.run(r.action, kQuarry, CommandCaller::RemoteViewer), r.outcome);
        EXPECT_EQ(h.effects.calls, r.call ? std::vector<std::string>{r.call} : std::vector<std::string>{});
    }
}

// A desk without provider state shows a provider document whose revision is
// empty: only that revision gets past the check, and the session then refuses.
TEST(ProviderCommands, ADeskWithoutProviderStateHasAnEmptyDocumentRevision) {
    const std::string policy_changed = "Account state changed; refresh before updating its policy";
    struct Row {
        const char* why;
        Action action;
        Outcome outcome;
    } rows[] = {
        {"setting, a revision", act(Action::ProviderSetting{7, 2, "old", "permissions", "auto"}),
         Outcome::refused("Provider configuration changed; refresh before changing it")},
        {"setting, the empty revision", act(Action::ProviderSetting{7, 2, "", "permissions", "auto"}),
         Outcome::refused("Provider is not ready")},
        {"session, a revision", act(Action::ProviderSession{7, 2, "old", {}}),
         Outcome::refused("Provider session changed; refresh before acting")},
        {"session, the empty revision", act(Action::ProviderSession{7, 2, "", {}}),
         Outcome::refused("Provider state unavailable")},
        {"policy, a revision", act(Action::AccountPolicy{7, 2, "old", false, false, {}, false}),
         Outcome::refused(policy_changed)},
        {"template, a revision", act(Action::TemplateFromAgent{7, 2, "w", "old"}),
         Outcome::refused("Provider configuration changed; refresh before saving its template")},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        Harness h;
        // The effects are given no states, so agent_state() returns null for the desk. All the
        // same the agent itself is found, and each row gets as far as comparing revisions.
        h.world.settings.remote_administration = true;
        h.world.agents = {quarry_agent(7)};
        run_refused(h, r.action, r.outcome.text, kQuarry, CommandCaller::RemoteViewer);
    }
}

// ---- plan and task commands, against a real manager runtime and plan files

// Quarry's folder holds the plan files; task 42 belongs to Quarry, task 43 to Harbour.
struct PlanHarness : Harness {
    // Declared ahead of the folder and the runtime, which both build on it. Members are destroyed
    // in reverse order, so the runtime goes before the directory that holds its file.
    vantoril::test::TempDir dir;
    std::filesystem::path folder = std::filesystem::path(dir.path()) / "quarry";
    std::unique_ptr<manager::runtime::ManagerRuntime> rt;

    PlanHarness() {
        std::filesystem::create_directories(folder);
        // Replaces the settings made by the Harness constructor with ones whose Quarry folder is
        // the temporary one. The effects still point at the same world object.
        world.settings = two_workspaces(folder);
        manager::PersistenceServices services{
            std::make_shared<plans::PlanNeighbourChecks>(
                [](const std::vector<manager::Receipt>&) -> Result<void> { return {}; }),
            std::make_shared<plans::PlansIndexFileStore>()};
        rt = manager::runtime::new_manager_runtime(std::filesystem::path(dir.path()) / "manager-state.json",
                                                   std::move(services), true);
        manager::ManagerSnapshot s = manager::testing::base_state();
        s.tasks = {manager::testing::valid_task(42, kQuarry, 21), manager::testing::valid_task(43, kHarbour, 11)};
        // The live state and the durable one start out equal, with nothing waiting to be saved.
        rt->state = s;
        rt->durable_state = s;
        effects.runtime = rt.get();
    }
    std::string plan_text(const std::string& name) const { return vantoril::test::read_file(folder / "plans" / (name + ".md")); }
    // Expects the plan to exist, since it takes the value without looking for a failure.
    std::string revision_of(const std::string& name) const { return plans::read_plan(folder, name).value().revision; }
    // Without an expected revision this creates a plan; with one it replaces the plan at that
    // revision.
    Outcome write(const std::string& name, std::string content, std::optional<std::string> expected = std::nullopt) {
        Action::Plan p;
        p.name = name;
        p.expected_revision = std::move(expected);
        p.action.value = workspace_net::PlanAction::Write{std::move(content)};
        return run(act(std::move(p)));
    }
};

TEST(PlanTaskCommands, PlanFilesAreWrittenAppendedAndDeletedWithTheirRevisions) {
    PlanHarness h;
    const Outcome created = h.write("release", "# Release\n");
    const std::string first = h.revision_of("release");
    // The text reports the revision that a read of the file gives, so a caller can use it for the
    // next write without asking again.
    EXPECT_EQ(created, Outcome::applied("Host plan saved at revision " + first));
    EXPECT_EQ(h.plan_text("release"), "# Release\n");
    // The plans index now knows the plan's content.
    const manager::PlanMetadata* entry = plans::find_plan_index_entry(h.rt->state.plans, kQuarry, "release");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->last_seen_content_revision, first);

    EXPECT_EQ(h.write("release", "# Other\n"),
              Outcome::refused("A plan named release already exists; supply its expected_revision to replace it"));
    // An existing plan is protected both ways: without a revision the write is taken as an attempt
    // to create, and with a wrong one the answer names the current revision. The file is the same
    // after both.
    EXPECT_EQ(h.write("release", "# Other\n", "0000000000000000"),
              Outcome::refused("Plan changed; current revision " + first));
    EXPECT_EQ(h.plan_text("release"), "# Release\n");

    Action::Plan append;
    append.name = "release";
    append.action.value = workspace_net::PlanAction::Append{"- step\n"};
    EXPECT_EQ(h.run(act(append)), Outcome::refused("Append requires a revision"));
    append.expected_revision = first;
    EXPECT_EQ(h.run(act(append)).kind, OutcomeClass::Applied);
    EXPECT_NE(h.plan_text("release").find("- step"), std::string::npos);

    Action::Plan remove;
    remove.name = "release";
    remove.action.value = workspace_net::PlanAction::Delete{};
    EXPECT_EQ(h.run(act(remove)), Outcome::refused("Plan changed; refresh before deleting"));
    remove.expected_revision = h.revision_of("release");
    EXPECT_EQ(h.run(act(remove)), Outcome::applied("Host plan deleted"));
    EXPECT_FALSE(std::filesystem::exists(h.folder / "plans" / "release.md"));
    // Deleting the file does not remove the entry from the index. It is kept and marked as
    // orphaned.
    EXPECT_TRUE(plans::find_plan_index_entry(h.rt->state.plans, kQuarry, "release")->orphaned);
}

TEST(PlanTaskCommands, ACompletedPlanIsNotEditedAndAClosedGateMakesAWrittenFileUncertain) {
    PlanHarness h;
    ASSERT_EQ(h.write("release", "# Release\n").kind, OutcomeClass::Applied);
    manager::PlanMetadata* entry = plans::find_plan_index_entry(h.rt->state.plans, kQuarry, "release");
    // Set in the runtime's state directly, past the commands, because this test is about what
    // follows from a complete plan. The revision presented below is the current one, so the status
    // alone causes the refusal.
    entry->status = manager::PlanStatus::Complete;
    entry->completion = manager::PlanCompletion{};
    EXPECT_EQ(h.write("release", "# Again\n", h.revision_of("release")),
              Outcome::refused("This plan is complete; reopen it before editing content"));

    // The file is written before the index refuses: the outcome says so.
    h.rt->save_in_flight = 1;
    const Outcome out = h.write("notes", "# Notes\n");
    EXPECT_EQ(out, Outcome::uncertain("uncertain, effect may exist: " + kGateClosed));
    EXPECT_EQ(h.plan_text("notes"), "# Notes\n");
}

TEST(PlanTaskCommands, ManagerPlanCommandsCheckTheHostsPlanContent) {
    PlanHarness h;
    ASSERT_EQ(h.write("release", "# Release\n").kind, OutcomeClass::Applied);
    // Only manager commands that need something from the host's plan files are taken on this way.
    // Creating a task is not one of them, and it is turned down.
    Action::Manager create{manager::ManagerCommand{manager::CreateTaskCommand{}}};
    EXPECT_EQ(h.run(act(create)), Outcome::refused("This command does not need an external plan operation"));

    manager::PlanStatusCommand status;
    status.action = manager::PlanStatusAction::Complete;
    status.name = "release";
    // Has the form of a revision but is not the plan's. The manager itself does not see the files,
    // so the comparison with the current content happens in the host.
    status.expected_content_revision = "0123456789abcdef";
    EXPECT_EQ(h.run(act(Action::Manager{manager::ManagerCommand{status}})),
              Outcome::refused("Plan content changed on the host; refresh before changing links or lifecycle"));

    // A link to another workspace's task is refused.
    manager::PlanLinkCommand link;
    link.task_id = 43;
    // A link presents three revisions, for the task, the plan's content and its index entry. All
    // are right here, so that the foreign task is the one thing left to refuse.
    link.expected_task_revision = 1;
    link.name = "release";
    link.expected_content_revision = h.revision_of("release");
    link.expected_metadata_revision =
        plans::find_plan_index_entry(h.rt->state.plans, kQuarry, "release")->metadata_revision;
    EXPECT_EQ(h.run(act(Action::Manager{manager::ManagerCommand{link}})),
              Outcome::refused("Task is outside the admitted workspace"));
    // The same command with a task of Quarry goes through, which confirms that the other values
    // were valid.
    link.task_id = 42;
    const Outcome linked = h.run(act(Action::Manager{manager::ManagerCommand{link}}));
    EXPECT_EQ(linked.kind, OutcomeClass::Applied) << linked.text;
    ASSERT_EQ(manager::find_task(h.rt->state, 42)->plan_links.size(), 1u);
}

TEST(PlanTaskCommands, AnExistingPlanIsLinkedAtItsCurrentRevision) {
    PlanHarness h;
    Action::LinkExistingPlan link;
    link.task = 42;
    link.expected_revision = 1;
    link.name = "release";
    // Nothing has been written yet, so there is no plan to link. The task's workspace is checked
    // in the next attempt, once the plan exists.
    EXPECT_EQ(h.run(act(link)), Outcome::refused("Choose an existing plan"));
    ASSERT_EQ(h.write("release", "# Release\n").kind, OutcomeClass::Applied);
    link.task = 43;
    EXPECT_EQ(h.run(act(link)), Outcome::refused("Task is outside the admitted workspace"));
    link.task = 42;
    // Task 42 is at revision 1. The link is refused and the task keeps an empty list.
    link.expected_revision = 9;
    EXPECT_EQ(h.run(act(link)).kind, OutcomeClass::Refused);
    EXPECT_TRUE(manager::find_task(h.rt->state, 42)->plan_links.empty());
    link.expected_revision = 1;
    EXPECT_EQ(h.run(act(link)), Outcome::applied("Host linked the current plan revision to the task"));
    const auto& links = manager::find_task(h.rt->state, 42)->plan_links;
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].name, "release");
    // The link holds the plan's revision at the time of linking, which the caller did not have to
    // supply.
    EXPECT_EQ(links[0].pinned_content_revision, h.revision_of("release"));
}

TEST(PlanTaskCommands, TaskFieldsMoveIntoAPlanAndOrphansNeedTheirRecord) {
    PlanHarness h;
    Action::TaskField move;
    move.task = 43;
    move.expected_revision = 1;
    // The file name is made from the title: "Release notes" becomes release-notes.md.
    move.title = "Release notes";
    EXPECT_EQ(h.run(act(move)), Outcome::refused("Task is outside the admitted workspace"));
    move.task = 42;
    const Outcome moved = h.run(act(move));
    ASSERT_EQ(moved.kind, OutcomeClass::Applied) << moved.text;
    // The task now refers to the plan file for its description.
    EXPECT_TRUE(manager::find_task(h.rt->state, 42)->description_ref.has_value());
    EXPECT_TRUE(std::filesystem::exists(h.folder / "plans" / "release-notes.md"));
    // Moving it again is refused by the move itself.
    move.expected_revision = manager::find_task(h.rt->state, 42)->revision;
    EXPECT_EQ(h.run(act(move)).kind, OutcomeClass::Refused);

    // The move succeeded, so no orphan is listed and there is no record for this revision to
    // match.
    Action::RecoverFieldPlan recover{"release-notes", "0123456789abcdef", true};
    EXPECT_EQ(h.run(act(recover)), Outcome::refused("Recovery record changed; refresh before recovering the plan"));
}


TEST(PlanTaskCommands, AListedOrphanIsReLinkedOrRemovedByItsRecord) {
    for (const bool relink : {true, false}) {
        PlanHarness h;
        // Produces an orphan in the way it can really arise: the move writes the plan file, then
        // cannot change the task because a save is in flight, and the file is left without a task
        // that refers to it.
        h.rt->save_in_flight = 1;  // the task change is not admitted; the file stays
        EXPECT_FALSE(manager::runtime::move_task_field_to_plan_file(*h.rt, h.folder, std::nullopt, 42, 1,
                                                                    manager::TaskField::Description, "Release notes")
                         .ok());
        // The gate has to be open again before the recovery, which changes the task itself when
        // the plan is linked again.
        h.rt->save_in_flight.reset();
        manager::runtime::scan_field_move_orphans(*h.rt, {{kQuarry, h.folder}});
        ASSERT_EQ(h.rt->field_move_orphans.size(), 1u);
        // Recovery must name the revision found by the scan, which ties the command to the file
        // that was listed.
        const std::string revision = h.rt->field_move_orphans[0].plan_revision;

        Action::RecoverFieldPlan recover{"release-notes", revision, relink};
        EXPECT_EQ(h.run(act(recover)), Outcome::applied("Host completed plan recovery")) << relink;
        EXPECT_TRUE(h.rt->field_move_orphans.empty());
        const manager::ManagedTask* task = manager::find_task(h.rt->state, 42);
        EXPECT_EQ(task->description_ref.has_value(), relink);
        // Linking again changes the task, so its revision goes from 1 to 2. Removing the file
        // leaves the task alone at 1.
        EXPECT_EQ(task->revision, relink ? 2u : 1u);
        EXPECT_EQ(std::filesystem::exists(h.folder / "plans" / "release-notes.md"), relink);
    }
}

TEST(WorkspaceCommands, AnAccountPolicyIsCheckedAgainstTheProviderDocumentAndTheAccounts) {
    auto harness = [] {
        Harness h;
        h.world.agents = {quarry_agent(7)};
        // A fixed revision stands in for a session's document, so the policy can be tested without
        // a provider state.
        h.effects.document_revision = "rev-1";
        for (std::uint64_t id : {31, 32}) {
            storage::ProviderAccount a;
            a.id = id;
            a.name = "a" + std::to_string(id);
            a.provider = providers::ProviderCli::Codex;
            h.world.settings.accounts.push_back(a);
        }
        storage::ProviderAccount claude;
        claude.id = 33;
        claude.name = "c";
        claude.provider = providers::ProviderCli::ClaudeCode;
        h.world.settings.accounts.push_back(claude);
        // Account 31 counts as already tried. An applied policy with reset_attempts clears this,
        // and a refused one must leave it.
        h.effects.policy.attempted = {31};
        return h;
    };
    Action::AccountPolicy p;
    p.agent = 7;
    p.generation = 2;
    p.expected_revision = "rev-1";
    p.automatic = true;
    // Deliberately not in ascending order: the policy has to keep the order in which the accounts
    // were given.
    p.eligible = {32, 31};
    p.reset_attempts = true;
    {
        Harness h = harness();
        EXPECT_EQ(h.run(act(p)), Outcome::applied("Host updated this agent's account-switch policy"));
        EXPECT_TRUE(h.effects.policy.automatic);
        EXPECT_EQ(h.effects.policy.eligible, (std::vector<std::uint64_t>{32, 31}));
        EXPECT_TRUE(h.effects.policy.attempted.empty());
        EXPECT_EQ(h.world.writes, 1);
    }
    struct Row {
        std::string name;
        std::function<void(Action::AccountPolicy&, Harness&)> change;
        std::string text;
    };
    // The revision is compared before the incarnation, so a command with both wrong gets the text
    // about the changed state. The row with 33 accounts repeats one id and breaks two rules at
    // once; the limit by itself is tested further down with distinct accounts.
    const Row rows[] = {
        {"stale document", [](auto& a, auto&) { a.expected_revision = "rev-0"; },
         "Account state changed; refresh before updating its policy"},
        {"another incarnation", [](auto& a, auto&) { a.generation = 3; }, "Agent incarnation changed"},
        {"another incarnation's document: the revision is compared first",
         [](auto& a, auto&) {
             a.generation = 1;
             a.expected_revision = "rev-0";
         },
         "Account state changed; refresh before updating its policy"},
        {"automatic for Claude Code",
         [](auto&, Harness& h) { h.world.agents[0].provider = providers::ProviderCli::ClaudeCode; },
         "Automatic quota switching is only supported for Codex"},
        {"a repeated account", [](auto& a, auto&) { a.eligible = {31, 31}; },
         "Select distinct configured accounts for this provider"},
        {"another provider's account", [](auto& a, auto&) { a.eligible = {33}; },
         "Select distinct configured accounts for this provider"},
        {"33 accounts", [](auto& a, auto&) { a.eligible.assign(33, 31); },
         "Select distinct configured accounts for this provider"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Harness h = harness();
        Action::AccountPolicy changed = p;
        r.change(changed, h);
        run_refused(h, act(changed), r.text);
        // The fake would have stored a policy passed to it, so this also shows that no part of the
        // refused one got through.
        EXPECT_EQ(h.effects.policy.attempted, std::vector<std::uint64_t>{31});
    }
}

// The outcome speaks of a started update, not a finished one. An update that is already running is
// reported by the desks and passed on as a refusal.
TEST(WorkspaceCommands, ProviderMaintenanceStartsAnUpdateWithoutARestart) {
    Harness h;
    h.world.agents = {quarry_agent(7)};
    Action::ProviderMaintenance update{7, 2, false};
    EXPECT_EQ(h.run(act(update)), Outcome::applied("Provider update started in the agent's execution environment"));
    EXPECT_EQ(h.effects.calls, std::vector<std::string>{"update 0"});
    h.effects.failures["update"] = "A provider update is already running.";
    EXPECT_EQ(h.run(act(update)), Outcome::refused("A provider update is already running."));
}

TEST(PlanTaskCommands, AWorkerTemplateIsMadeFromARegisteredRunningAgent) {
    PlanHarness h;
    AgentDeskFacts agent = quarry_agent(9, 22);  // registered with the manager
    agent.edits_allowed = true;
    h.world.agents = {agent};
    h.effects.document_revision = "rev-1";
    // The agents of the base state are put into Quarry, since the command accepts an agent only if
    // the manager knows it in the workspace the command is sent for.
    for (manager::AgentRecord& r : h.rt->state.agents) r.workspace_id = kQuarry;
    Action::TemplateFromAgent t{9, 2, "Reviewer", "rev-1"};
    const Outcome out = h.run(act(t));
    ASSERT_EQ(out.kind, OutcomeClass::Applied) << out.text;
    ASSERT_FALSE(h.rt->state.templates.empty());
    const auto& made = h.rt->state.templates.back();
    // The id in the text is the one the manager gave the template, which was added at the end of
    // the list.
    EXPECT_EQ(out.text, "Host worker template " + std::to_string(made.id) + " created from the selected agent");
    EXPECT_EQ(made.name, "Reviewer");
    // The model comes from the effects, while the room and the permission to edit below are copied
    // from the agent's desk.
    EXPECT_EQ(made.model, "gpt-5");
    EXPECT_EQ(made.group_id, 22u);
    EXPECT_TRUE(made.allow_edits);

    t.expected_revision = "rev-0";
    EXPECT_EQ(h.run(act(t)), Outcome::refused("Provider configuration changed; refresh before saving its template"));
    // The desk now belongs to agent 10, whose record is moved to Harbour. The incarnation and the
    // revision are right, so what is missing is the registration in Quarry.
    h.world.agents[0].agent_id = 10;
    Action::TemplateFromAgent unregistered{10, 2, "Other", "rev-1"};
    for (manager::AgentRecord& r : h.rt->state.agents)
        if (r.id == 10) r.workspace_id = kHarbour;
    EXPECT_EQ(h.run(act(unregistered)), Outcome::refused("Agent not registered"));
}

// An exited agent makes no template; nothing is added.
TEST(PlanTaskCommands, AnExitedAgentMakesNoWorkerTemplate) {
    PlanHarness h;
    AgentDeskFacts agent = quarry_agent(9, 22);
    // The revision, the generation and the registration are all valid, which leaves the exit as
    // the only reason for the refusal.
    agent.exited = true;
    h.world.agents = {agent};
    h.effects.document_revision = "rev-1";
    for (manager::AgentRecord& r : h.rt->state.agents) r.workspace_id = kQuarry;
    // Counted beforehand because the base state may bring templates of its own.
    const std::size_t templates = h.rt->state.templates.size();
    EXPECT_EQ(h.run(act(Action::TemplateFromAgent{9, 2, "Reviewer", "rev-1"})),
              Outcome::refused("Agent incarnation changed"));
    EXPECT_EQ(h.rt->state.templates.size(), templates);
}

// 32 distinct accounts of the agent's provider are taken in their order; the
// 33rd is one too many even when all are distinct.
TEST(WorkspaceCommands, AnAccountPolicyTakesUpTo32DistinctAccounts) {
    for (const std::size_t count : {std::size_t{32}, std::size_t{33}}) {
        SCOPED_TRACE(count);
        Harness h;
        h.world.agents = {quarry_agent(7)};
        h.effects.document_revision = "rev-1";
        Action::AccountPolicy p;
        p.agent = 7;
        p.generation = 2;
        p.expected_revision = "rev-1";
        // Runs downwards, for 32 accounts from 231 to 200. The list is then in descending order,
        // and comparing it with the stored policy shows that it was not sorted. Each id also gets
        // a Codex account in the settings, so the accounts are all distinct and configured.
        for (std::uint64_t id = 200 + count; id-- > 200;) {
            storage::ProviderAccount a;
            a.id = id;
            a.name = "a" + std::to_string(id);
            a.provider = providers::ProviderCli::Codex;
            h.world.settings.accounts.push_back(a);
            p.eligible.push_back(id);
        }
        if (count == 32) {
            EXPECT_EQ(h.run(act(p)), Outcome::applied("Host updated this agent's account-switch policy"));
            EXPECT_EQ(h.effects.policy.eligible, p.eligible);
        } else {
            run_refused(h, act(p), "Select distinct configured accounts for this provider");
            // The list is refused as a whole; it is not cut down to the first 32.
            EXPECT_TRUE(h.effects.policy.eligible.empty());
        }
    }
}

// A startup preference whose save fails is put back and nothing leaves the queue.
TEST(WorkspaceCommands, AFailedStartupSaveKeepsThePreferenceAndTheQueue) {
    Harness h;
    storage::ConversationProfile kept = kept_scout();
    h.world.settings.conversations = {kept};
    // The order of steps matters here: the save comes before the agent is taken out of the startup
    // queue. When the save fails the preference goes back, and the agent still starts as the
    // stored settings say.
    h.world.write_failure = "disk full";
    Action::AgentStartup startup;
    startup.agent = 40;
    startup.expected_profile = conversation_profile_json_digest_hex(kept);
    startup.enabled = false;
    EXPECT_EQ(h.run(Action{startup}), Outcome::refused("disk full"));
    EXPECT_FALSE(h.world.settings.conversations[0].runtime.startup_disabled);
    EXPECT_TRUE(h.effects.calls.empty()) << "the agent stays queued";
}

}  // namespace
}  // namespace vantoril::window
