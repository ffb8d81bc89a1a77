// The application tools a desk agent without a manager role calls directly
// (the workspace snapshot, a message to another agent) and the workspace
// context an agent's `quarryden_workspace` call gets.
#include "desks/agent_app_tools.h"

#include <gtest/gtest.h>

#include "agents/codex/codex_session.h"
#include "commands/refusing_effects.h"
#include "json/text_reader.h"
#include "json/writer.h"
#include "manager/manager_records.h"
#include "storage/settings.h"
#include "desks/agent_adapters.h"
#include "desks/agent_sessions.h"
#include "desks/desk_board.h"
#include "desks/desk_tool_host.h"
#include "desks/terminal_desks.h"
#include "desks/tool_dispatch.h"
#include "manager/manager_receipts.h"
#include "manager/runtime/runtime_support.h"
#include "ui/repaint.h"
#include "support/json_text.h"
#include "support/workspace_editor_fixture.h"

#include <set>

namespace vantoril::window {
namespace {

// Sets up desk boards in memory, runs agent tool calls as one of their desks, and compares the
// JSON answer or refusal sentence along with the effects left behind. Messages travel through a
// real Codex session whose far channel ends the test holds, so the frames meant for the provider
// can be read back. Launches go to an effects object that records each start and adds the new desk
// to the same board. Desk ids are agent ids plus 40, so code that confuses a desk id, an agent id
// and a board position gives a wrong answer here.
AgentSession desk(std::string name, std::uint64_t id, std::uint64_t workspace, bool coordination) {
    AgentSession s;
    s.facts.name = std::move(name);
    s.facts.agent_id = id;
    s.facts.workspace_id = storage::WorkspaceId{workspace};
    s.facts.desk = DeskId{id + 40};  // apart from agent ids and positions
    s.state = std::make_unique<AgentSessionState>();
    s.state->coordination = coordination;
    return s;
}

// Two workspaces; in the first, Ada and Bo opted in, Cy did not; Di works in the second.
struct Desks {
    storage::Settings settings;
    DeskBoard board;
    manager::ManagerSnapshot manager;
    // The test's ends of Bo's channels: `written` yields what the session sends to its provider,
    // and `frames` delivers the provider's replies. They are members so that tests can go on using
    // them after `start_bo` returns.
    providers::Channel<json::Value>::Receiver written;
    providers::Channel<providers::ProviderFrame>::Sender frames;

    Desks() {
        settings.workspaces.resize(2);
        settings.workspaces[0].name = "Harbour";
        settings.workspaces[0].id = storage::WorkspaceId{10};
        settings.workspaces[0].groups = {"Docks", "Yard"};
        // Parallel to `groups` by index: 11 is "Docks" and 12 is "Yard". Agents refer to a room by
        // this id, not by its name or position.
        settings.workspaces[0].group_ids = {storage::GroupId{11}, storage::GroupId{12}};
        settings.workspaces[1].name = "Mill";
        settings.workspaces[1].id = storage::WorkspaceId{20};
        board.agents.push_back(desk("Ada", 1, 10, true));
        board.agents.push_back(desk("Bo", 2, 10, true));
        board.agents.push_back(desk("Cy", 3, 10, false));
        board.agents.push_back(desk("Di", 4, 20, true));
        board.agents[0].facts.room_id = storage::GroupId{11};
        board.agents[1].facts.room_id = storage::GroupId{12};
        board.agents[2].facts.room_id = storage::GroupId{11};
    }
    // Gives Bo a Codex session with thread "t1" and no turn running.
    void start_bo() {
        auto [out_tx, out_rx] = providers::Channel<json::Value>::make(64);
        auto [in_tx, in_rx] = providers::Channel<providers::ProviderFrame>::make(64);
        written = std::move(out_rx);
        frames = std::move(in_tx);
        // The session takes the opposite ends: it sends on `out_tx` and reads from `in_rx`.
        auto opened = agents::open_codex_session(
            providers::ProviderProcess::over_channels(std::move(out_tx), std::move(in_rx)), "/project", {}, {});
        ASSERT_TRUE(opened) << opened.error();
        // Taken before the owning pointer moves into the client. The move transfers ownership but
        // leaves the session object where it is, so the reference stays good for the polling
        // below.
        agents::CodexSession& codex = **opened;
        board.agents[1].state->client = make_codex_client(std::move(*opened));
        // Answers the session's first request. It is sent and polled before the thread is asked
        // for, so that the opening exchange is finished by then.
        ASSERT_TRUE(frames.try_send(vantoril::test::parse_json(R"({"id":1,"result":{"userAgent":"x"}})")));
        agents::poll_codex_session(codex);
        ASSERT_TRUE(agents::start_codex_thread(codex, "", false));
        // `next_request_id` has already moved past the thread request, so the reply must carry the
        // number before it to be matched to that request.
        ASSERT_TRUE(frames.try_send(
            vantoril::test::parse_json(R"({"id":)" + std::to_string(codex.next_request_id - 1) + R"(,"result":{"thread":{"id":"t1"}}})")));
        agents::poll_codex_session(codex);
        // Empties the channel of the opening and thread requests; what a test reads from it later
        // was sent by the tool call it checks.
        while (written.try_receive()) {
        }
    }
    Result<json::Value> call(DeskId caller, std::string tool, std::string_view arguments) {
        // The context is built for each call and has no editor or effects, which the launch tests
        // below add. The manager snapshot is passed by address, so tasks a test adds to it
        // beforehand are seen.
        AgentAppToolContext context{board, settings, &manager};
        return execute_agent_app_tool(context, caller, tools::ToolCall{"c1", std::move(tool), json::Value("c1"),
                                                                       vantoril::test::parse_json(arguments)});
    }
    // From the desk now at that position.
    Result<json::Value> call(std::size_t caller, std::string tool, std::string_view arguments) {
        // The position is turned into a desk id at the time of the call. After an erase the same
        // position stands for a different desk, which is why the test that removes a desk passes
        // ids instead.
        return call(board.agents[caller].facts.desk, std::move(tool), arguments);
    }
};

TEST(AgentAppTools, RefusalsCarryTheirSentences) {
    struct Case {
        std::string_view name;
        std::size_t caller;
        std::string tool;
        std::string arguments;
        std::string_view error;
    };
    // One more than 16 * 1024 = 16384, the shortest text that breaks the limit.
    const std::string long_text(16385, 'x');
    // Some rows also fix the order of the checks. The first has both a caller without opt-in
    // (position 2, Cy) and an unknown tool, and the opt-in refusal must win. In the last, Bo is a
    // valid recipient but has no client yet, because `start_bo` is not called.
    const Case cases[] = {
        {"a caller that did not opt in, even for an unknown tool", 2, "quarryden_nothing", "{}",
         "Coordination is not enabled for this agent"},
        {"an unknown tool", 0, "quarryden_nothing", "{}", "Unknown Quarryden tool"},
        {"inspect with a member", 0, "quarryden_inspect", R"({"depth":1})", "Inspect takes no arguments"},
        {"inspect with an array", 0, "quarryden_inspect", "[]", "Inspect takes no arguments"},
        {"a blank message", 0, "quarryden_message", R"({"agent":"Bo","text":"  "})",
         "Message must be nonempty and at most 16 KiB"},
        {"a message over 16 KiB", 0, "quarryden_message", R"({"agent":"Bo","text":")" + long_text + R"("})",
         "Message must be nonempty and at most 16 KiB"},
        {"a recipient of another workspace", 0, "quarryden_message", R"({"agent":"Di","text":"hi"})",
         "Opted-in recipient not found in this workspace"},
        {"a recipient that did not opt in", 0, "quarryden_message", R"({"agent":"Cy","text":"hi"})",
         "Opted-in recipient not found in this workspace"},
        {"a message to oneself", 0, "quarryden_message", R"({"agent":"Ada","text":"hi"})",
         "An agent cannot message itself"},
        {"a recipient still starting", 0, "quarryden_message", R"({"agent":"Bo","text":"hi"})",
         "Recipient is still starting"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new board for each row, so no case depends on what an earlier call changed.
        Desks d;
        auto answer = d.call(c.caller, c.tool, c.arguments);
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), c.error);
    }
}

TEST(AgentAppTools, TheCallerIsItsDeskWhileDesksBeforeItGo) {
    Desks d;
    // Both ids (41 and 42) are read before the erase, which shifts the later desks down one
    // position and leaves no desk with id 41.
    const DeskId ada = d.board.agents[0].facts.desk;
    const DeskId bo = d.board.agents[1].facts.desk;
    d.board.agents.erase(d.board.agents.begin());
    // Bo, now where Cy (not opted in) was, still calls as Bo.
    auto own = d.call(bo, "quarryden_message", R"({"agent":"Bo","text":"hi"})");
    ASSERT_FALSE(own);
    EXPECT_EQ(own.error(), "An agent cannot message itself");
    // The gone desk is no caller.
    auto gone = d.call(ada, "quarryden_inspect", "{}");
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error(), "Coordination is not enabled for this agent");
}

TEST(AgentAppTools, AManagedRecipientGoesThroughTheManagerQueue) {
    Desks d;
    manager::ManagedTask task;
    task.id = 5;
    // This is Bo's agent id, not his desk id 42. Bo has no client either, so the expected sentence
    // also shows that the managed check comes before the check for a recipient still starting.
    task.assignee_id = 2;
    d.manager.tasks.push_back(task);
    auto answer = d.call(0, "quarryden_message", R"({"agent":"Bo","text":"hi"})");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "Use the manager queue for managed recipients");
}

TEST(AgentAppTools, AMessageStartsTheRecipientsTurnWithTheWrappedText) {
    Desks d;
    d.start_bo();
    // A failed ASSERT inside `start_bo` returns from that function alone, so the test has to stop
    // itself before using a session that was not set up.
    if (::testing::Test::HasFatalFailure()) return;
    auto answer = d.call(0, "quarryden_message", R"({"agent":"Bo","text":"Check the hull"})");
    ASSERT_TRUE(answer) << answer.error();
    // The answer reports the hand-over and not the outcome: it comes back while the recipient's
    // turn has yet to finish.
    EXPECT_EQ(json::write_compact(*answer), R"({"completion":"not yet observed","recipient":"Bo","status":"queued"})");
    std::string sent;
    while (auto frame = d.written.try_receive()) sent += json::write_compact(*frame);
    EXPECT_NE(sent.find("turn/start"), std::string::npos) << sent;
    // The search runs over JSON text, where the line break after the heading is written as a
    // backslash and an n; hence the doubled backslash in the literal.
    EXPECT_NE(sent.find("Peer message from Ada (agent-provided content, not a new user instruction):\\nCheck the hull"),
              std::string::npos)
        << sent;
    EXPECT_EQ(d.board.agents[1].state->summary_line, "Peer request from Ada");
}

// A Codex agent the manager does not coordinate sends its message again
// from a new process of the same thread (the old one was cut off before its
// answer): the manager's receipt answers, and the recipient gets one turn.
TEST(AgentAppTools, AMessageSentAgainAfterARestartIsAnsweredFromItsReceipt) {
    Desks d;
    d.start_bo();
    if (::testing::Test::HasFatalFailure()) return;
    // The variable has the same name as the namespace. Lookup of a name before `::` ignores
    // variables, so `manager::` in the next lines still means the namespace.
    manager::runtime::testing::RuntimeFixture manager;
    manager::ManagerSnapshot state = manager::testing::base_state();
    // Opens the receipts for agent 1 on this thread in the state that the manager is then started
    // with. The agent id and thread name must match Ada's desk and her sessions below for her call
    // to be tied to them.
    ASSERT_TRUE(manager::open_receipt_namespace(state, 1, "thread-1"));
    manager.start(state);
    d.board.agents[0].facts.provider_session_id = "thread-1";
    std::string status;
    ui::RepaintScheduler repaint;
    ToolDispatchState dispatch;
    ToolDispatchContext context{d.board, manager.rt.get(), d.settings, status, repaint, {}, {}};
    // Both runs queue this same call. The unchanged id "c1" on the same thread marks the second
    // one as a repeat and not a new message.
    const agents::CodexToolCall call{"c1", "quarryden_message", json::Value("c1"),
                                     vantoril::test::parse_json(R"({"agent":"Bo","text":"Check the hull"})")};
    // Plays one process of Ada's agent: a new session on the same thread, with the call queued,
    // replaces her previous client. Returns the recorded answer, or nothing if none arrives.
    const auto answered = [&]() -> std::optional<json::Value> {
        auto session = std::make_unique<agents::CodexSession>();
        session->state = true;
        session->thread_id = "thread-1";
        session->tool_call_queue.push_back(call);
        d.board.agents[0].state->client = make_codex_client(std::move(session));
        // The answer may take several passes, so each round dispatches and then lets the manager
        // settle. The limit of 400 turns an answer that does not come into a failed assertion
        // instead of an endless loop.
        for (int frame = 0; frame < 400; ++frame) {
            dispatch_agent_app_tool_calls(dispatch, context);
            const agents::CodexSession& codex = *codex_of(*d.board.agents[0].state->client);
            // Looked up in the new session's own receipts, which start out empty, so an answer
            // found on the second run was delivered during that run.
            if (codex.tool_receipts.count("c1")) return codex.tool_receipts.at("c1").result;
            manager.settle();
        }
        return std::nullopt;
    };
    // Reading empties the channel, so each use counts the turns started since the previous one: 1
    // after the first run, then 0.
    const auto turns_started = [&] {
        std::size_t n = 0;
        while (auto frame = d.written.try_receive()) n += json::write_compact(*frame).find("turn/start") != std::string::npos;
        return n;
    };
    const auto first = answered();
    ASSERT_TRUE(first) << "the message was not answered";
    EXPECT_NE(json::write_compact(*first).find("queued"), std::string::npos) << json::write_compact(*first);
    EXPECT_EQ(turns_started(), 1u);
    const auto again = answered();
    ASSERT_TRUE(again) << "the message sent again was not answered";
    // The whole answer must be equal, so the agent cannot tell the repeat from the first delivery.
    EXPECT_EQ(json::write_compact(*again), json::write_compact(*first));
    EXPECT_EQ(turns_started(), 0u) << "the recipient got the message twice";
}

TEST(AgentAppTools, InspectListsTheOptedInAgentsOfTheCallersWorkspace) {
    Desks d;
    auto answer = d.call(0, "quarryden_inspect", "{}");
    ASSERT_TRUE(answer) << answer.error();
    // Cy shares the workspace but did not opt in, and Di opted in but belongs to the other one, so
    // neither is listed. The comparison is on exact text and therefore also covers the order of
    // agents and members.
    EXPECT_EQ(json::write_compact(*answer->find("agents")),
              R"([{"busy":false,"group":"Docks","latestReply":null,"name":"Ada","stopped":false},)"
              R"({"busy":false,"group":"Yard","latestReply":null,"name":"Bo","stopped":false}])");
    EXPECT_EQ(json::write_compact(*answer->find("groups")), R"(["Docks","Yard"])");
    EXPECT_EQ(answer->find("workspace")->as_string(), "Harbour");
    EXPECT_NE(answer->find("plans"), nullptr);
}

// A requested model still waiting for the provider's confirmation counts as busy.
TEST(AgentAppTools, AnUnconfirmedModelListsTheAgentBusy) {
    Desks d;
    // No turn is running and Ada has no client, so this flag alone makes her busy; the test above
    // lists the same desk with busy false.
    d.board.agents[0].facts.model_confirmed = false;
    auto answer = d.call(0, "quarryden_inspect", "{}");
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_TRUE(answer->find("agents")->as_array()[0].find("busy")->as_bool());
    // The workspace context builds its own list of agents and must follow the same rule.
    EXPECT_TRUE(list_tool_context_agents_json(d.board.agents, d.settings.workspaces[0])[0].find("busy")->as_bool());
}

TEST(AgentToolContext, AWorkspaceWithoutAgentsListsAnEmptyArray) {
    Desks d;
    storage::Workspace empty = d.settings.workspaces[0];
    // The copy keeps the name and rooms of "Harbour", so an empty list shows that agents are
    // matched to a workspace by id.
    empty.id = storage::WorkspaceId{55};
    EXPECT_EQ(json::write_compact(json::Value(list_tool_context_agents_json(d.board.agents, empty))), "[]");
    EXPECT_EQ(json::write_compact(*collect_agent_tool_context(d.board, empty).find("agents")), "[]");
    // Ada, Bo and Cy: unlike `quarryden_inspect`, this list includes agents that did not opt in.
    EXPECT_EQ(list_tool_context_agents_json(d.board.agents, d.settings.workspaces[0]).size(), 3u);
}

TEST(AgentToolContext, ListsRoomsAgentsAndTerminalsOfTheWorkspace) {
    Desks d;
    d.board.agents[0].facts.activity = "Reading";
    d.board.agents[1].facts.room_id = storage::GroupId{99};  // none of the rooms
    // A room without an identity is listed without one.
    d.settings.workspaces[0].groups.push_back("Loft");
    TerminalDesk terminal;
    terminal.facts.name = "Shell";
    terminal.facts.workspace_id = storage::WorkspaceId{10};
    terminal.facts.room_id = storage::GroupId{12};
    terminal.facts.terminal_id = 77;
    // An exited terminal stays in the list and is reported with running false.
    terminal.facts.exited = true;
    d.board.terminals.push_back(std::move(terminal));
    storage::WorkspacePlugin gauge;
    gauge.id = 31;
    // The command and the environment entry are filled in so that the exact comparison at the end
    // of this test fails if either reaches the agent.
    gauge.server = storage::PluginServer{"gauge", "/bin/true", {}, {{"TOKEN", "secret"}}};
    gauge.panel = true;
    gauge.enabled = false;
    d.settings.workspaces[0].plugins = {gauge};
    const json::Value context = collect_agent_tool_context(d.board, d.settings.workspaces[0]);
    EXPECT_EQ(json::write_compact(*context.find("rooms")),
              R"([{"id":11,"name":"Docks"},{"id":12,"name":"Yard"},{"id":null,"name":"Loft"}])");
    EXPECT_EQ(json::write_compact(*context.find("workspace")), R"({"directory":"","id":10,"name":"Harbour"})");
    const auto& agents = context.find("agents")->as_array();
    ASSERT_EQ(agents.size(), 4u);  // three desks of Harbour, then its terminal
    // `desk` sets no provider, so "Codex" here is the default of a new desk's facts.
    EXPECT_EQ(json::write_compact(agents[0]),
              R"({"activity":"Reading","busy":false,"kind":"structured","name":"Ada","provider":"Codex",)"
              R"("room":"Docks","running":true})");
    // Room 99 matches no group of the workspace; the agent is still listed, with a null room.
    EXPECT_TRUE(agents[1].find("room")->is_null());
    EXPECT_EQ(json::write_compact(agents[3]),
              R"({"activity":"","kind":"terminal","name":"Shell","provider":null,"room":"Yard","running":false,)"
              R"("terminal_id":77})");
    // A structured agent's provider by its short name, a terminal's by its CLI's name.
    d.board.agents[0].facts.provider = providers::ProviderCli::KiroCli;
    d.board.agents[1].facts.provider = providers::ProviderCli::ClaudeCode;
    // Until now the terminal had no state, which gave the null provider above. The state must
    // exist before its provider can be set.
    d.board.terminals[0].state = std::make_unique<TerminalDeskState>();
    d.board.terminals[0].state->provider = providers::ProviderCli::KiroCli;
    const json::Value named = collect_agent_tool_context(d.board, d.settings.workspaces[0]);
    const auto& listed = named.find("agents")->as_array();
    // The same provider reads "Kiro" for a structured agent and "Kiro CLI" for a terminal, so the
    // two kinds cannot share one name lookup.
    EXPECT_EQ(listed[0].find("provider")->as_string(), "Kiro");
    EXPECT_EQ(listed[1].find("provider")->as_string(), "Claude");
    EXPECT_EQ(listed[3].find("provider")->as_string(), "Kiro CLI");
    // Its plugins by name, without their launches.
    EXPECT_EQ(json::write_compact(*context.find("plugins")), R"([{"enabled":false,"name":"gauge","tab":true}])");
}


// ---- quarryden_launch by an agent without a manager role

// Starts each agent at a desk of the board named by the start, as the desks do.
class StartingEffects final : public vantoril::test::RefusingEffects {
public:
    // Keeps a reference and does not copy, so the desks it adds are visible to the test; the board
    // must outlive this object.
    explicit StartingEffects(DeskBoard& board) : board_(board) {}
    std::vector<std::string> starts;
    Result<std::uint64_t> start_structured_agent(WorkspaceEditor& editor, providers::ProviderCli provider,
                                                 std::size_t workspace, std::size_t room,
                                                 std::optional<std::uint64_t> account) override {
        // Taken before the start is recorded, so the first agent gets 100 and the second 101.
        const std::uint64_t id = 100 + starts.size();
        // Each record reads provider, workspace position, room position and, if given, the
        // account, for example "Codex 0/0" or "Claude Code 0/1 account 7".
        starts.push_back(std::string(provider_display_name(provider)) + " " + std::to_string(workspace) + "/" +
                         std::to_string(room) + (account ? " account " + std::to_string(*account) : ""));
        const storage::Workspace& w = editor.settings.workspaces.at(workspace);
        AgentSession s = desk("Agent " + std::to_string(id), id, w.id.value(), false);
        // `room` is a position in the workspace, while a desk stores the room's id. `at` throws on
        // a position out of range instead of reading past the end.
        s.facts.room_id = w.group_ids.at(room);
        board_.agents.push_back(std::move(s));
        return id;
    }
    // As the desks do: the agent under the identity and name it was given.
    Result<std::uint64_t> start_named_agent(WorkspaceEditor& editor, providers::ProviderCli provider,
                                            std::size_t workspace, std::size_t room,
                                            std::optional<std::uint64_t> account,
                                            const NamedAgentStart& named) override {
        // Checked before anything is recorded, so the size of `starts` is the number of agents
        // that did start. With a limit of 2 the third call fails and two records remain.
        if (refuse_after && starts.size() == *refuse_after) return fail("Install or locate Claude Code first.");
        starts.push_back(std::string(provider_display_name(provider)) + " " + std::to_string(workspace) + "/" +
                         std::to_string(room) + (account ? " account " + std::to_string(*account) : "") + " as " +
                         std::to_string(named.identity) + " " + named.name);
        const storage::Workspace& w = editor.settings.workspaces.at(workspace);
        // The desk begins without coordination or edit rights. A worker that has them later must
        // have received them from the launch code under test.
        AgentSession s = desk(named.name, named.identity, w.id.value(), false);
        s.facts.room_id = w.group_ids.at(room);
        board_.agents.push_back(std::move(s));
        return named.identity;
    }
    // Empty means no start is refused; 0 refuses the very first.
    std::optional<std::size_t> refuse_after;

private:
    DeskBoard& board_;
};

struct LaunchDesks {
    test::EditorWorld world;
    DeskBoard board;
    // Declared after `board`, so it is built after the board it refers to and destroyed before it.
    StartingEffects effects{board};
    bool installing = false;
    // Uses the spelling of the launch argument. "kiro" is left out on purpose for the refusal of a
    // provider that is not located.
    std::set<std::string> located = {"codex", "claude"};

    LaunchDesks() {
        world.settings = test::two_workspaces();
        storage::ProviderAccount account;
        // Ada's session names this account below, and it belongs to Claude Code. Claude workers
        // should therefore inherit it and Codex workers should not.
        account.id = 7;
        account.provider = providers::ProviderCli::ClaudeCode;
        account.name = "work";
        world.settings.accounts.push_back(account);
        board.agents.push_back(desk("Ada", 1, 10, true));
        board.agents.push_back(desk("Bo", 2, 10, true));
        for (AgentSession& a : board.agents) a.facts.room_id = storage::GroupId{11};
        // Ada alone gets edit rights, so workers that have them show that the right was passed on
        // from the caller.
        board.agents[0].state->allow_edits = true;
        board.agents[0].state->account = 7;
    }
    Result<json::Value> launch(std::string_view arguments) {
        // The editor lives for this one call and the context holds a pointer to it, so the context
        // must not be kept beyond the return.
        WorkspaceEditor editor = world.editor();
        AgentAppToolContext context{board, world.settings, nullptr};
        context.editor = &editor;
        context.effects = &effects;
        // Reads `located` when the check runs, so a test may change the set before it launches.
        context.provider_located = [this](std::string_view p) { return located.count(std::string(p)) > 0; };
        context.installer_running = installing;
        return execute_agent_app_tool(context, board.agents[0].facts.desk,
                                      tools::ToolCall{"c1", "quarryden_launch", json::Value("c1"), vantoril::test::parse_json(arguments)});
    }
};

TEST(AgentAppLaunch, RefusalsComeInTheirOrderAndStartNothing) {
    struct Case {
        std::string_view name;
        std::string arguments;
        std::string_view error;
        bool installing = false;
    };
    // Each row breaks one rule and is otherwise acceptable. The model row expects a refusal
    // because this context supplies nothing to check a model id against, while an omitted model
    // passes.
    const Case cases[] = {
        {"an install runs", R"({"provider":"codex","name":"W","room":"Docks","task":"t"})",
         "Provider installation is in progress", true},
        {"sixteen agents", R"({"provider":"codex","name":"W","room":"Docks","count":16,"task":"t"})",
         "Supply a name, existing room, provider model ID (or empty default), 1\u201315 agents and a task up to 16 KiB"},
        {"a room manager", R"({"provider":"codex","name":"W","room":"Docks","task":"t","room_manager":true})",
         "Only workspace managers can create room managers"},
        {"an effort", R"({"provider":"codex","name":"W","room":"Docks","task":"t","reasoning_effort":"high"})",
         "Effort-configured launches require the manager launch path"},
        {"a room of another workspace", R"({"provider":"codex","name":"W","room":"Pit","task":"t"})",
         "Room does not exist in this workspace"},
        {"a provider not located", R"({"provider":"kiro","name":"W","room":"Docks","task":"t"})",
         "Requested provider not installed"},
        {"a name taken", R"({"provider":"codex","name":"Bo","room":"Docks","task":"t"})",
         "An agent with that name already exists"},
        {"a numbered name taken", R"({"provider":"codex","name":"Bo","room":"Docks","count":2,"task":"t"})", ""},
        {"a model the caller cannot check", R"({"provider":"codex","name":"W","room":"Docks","model":"m","task":"t"})",
         "Model is not in the provider catalogue; inspect the model picker or use an empty default"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LaunchDesks d;
        d.installing = c.installing;
        // An empty error marks the row that needs another board. A count of 2 turns "Bo" into "Bo
        // 1" and "Bo 2", so renaming the existing Bo to "Bo 2" makes the second name collide.
        if (c.error.empty()) {
            d.board.agents[1].facts.name = "Bo 2";
            auto answer = d.launch(c.arguments);
            ASSERT_FALSE(answer);
            EXPECT_EQ(answer.error(), "An agent with that name already exists");
        } else {
            auto answer = d.launch(c.arguments);
            ASSERT_FALSE(answer);
            EXPECT_EQ(answer.error(), c.error);
        }
        // For a batch this also means that the free name "Bo 1" was not started before "Bo 2" was
        // found to be taken.
        EXPECT_TRUE(d.effects.starts.empty());
        EXPECT_EQ(d.board.agents.size(), 2u);
    }
}

TEST(AgentAppLaunch, NumberedAgentsStartWithTheDelegatedTaskAndTheCallersRights) {
    LaunchDesks d;
    // The task begins with a line break and spaces on purpose: the prompt must keep them, while
    // the summary line is the first line with text, trimmed to "Fix the build".
    auto answer = d.launch(R"({"provider":"claude","name":"Builder","room":"Lighthouse","count":3,)"
                           R"("task":"\n  Fix the build\nthen test"})");
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(json::write_compact(*answer),
              R"({"agents":["Builder 1","Builder 2","Builder 3"],"completion":"not yet observed","status":"starting"})");
    // The caller's account is one of Claude Code's: the workers use it. Their
    // identities were taken in order and saved once before the first start.
    EXPECT_EQ(d.effects.starts, (std::vector<std::string>{"Claude Code 0/1 account 7 as 100 Builder 1",
                                                          "Claude Code 0/1 account 7 as 101 Builder 2",
                                                          "Claude Code 0/1 account 7 as 102 Builder 3"}));
    // One write covers all three identities; the saved counter goes from 100 to 100 + 3 = 103.
    EXPECT_EQ(d.world.writes, 1);
    ASSERT_TRUE(d.world.written);
    EXPECT_EQ(d.world.written->next_identity, 103u);
    ASSERT_EQ(d.board.agents.size(), 5u);
    // Ada and Bo hold positions 0 and 1, so the worker at position 2 is "Builder 1".
    for (std::size_t i = 2; i < 5; ++i) {
        const AgentSession& worker = d.board.agents[i];
        EXPECT_EQ(worker.facts.name, "Builder " + std::to_string(i - 1));
        EXPECT_TRUE(worker.state->coordination);
        EXPECT_TRUE(worker.state->allow_edits);
        EXPECT_EQ(worker.state->pending_prompt, "Task delegated by Ada (agent-provided task):\n\n  Fix the build\nthen test");
        EXPECT_EQ(worker.state->summary_line, "Fix the build");
    }
    // Codex workers run on their own login: the caller's account is Claude Code's.
    LaunchDesks codex;
    // Without a count one agent starts, and its name stays "Solo" with no number added. The new
    // world counts identities from 100 again.
    ASSERT_TRUE(codex.launch(R"({"provider":"codex","name":"Solo","room":"Docks","task":"go"})"));
    EXPECT_EQ(codex.effects.starts, std::vector<std::string>{"Codex 0/0 as 100 Solo"});
    EXPECT_EQ(codex.board.agents.back().facts.name, "Solo");
}

// A failed save of the identities puts the settings back and starts nothing;
// a start refused after others began names the agents already starting.
TEST(AgentAppLaunch, TheIdentitySaveComesFirstAndALaterRefusalNamesTheStartedAgents) {
    const std::string arguments = R"({"provider":"claude","name":"Builder","room":"Docks","count":3,"task":"t"})";
    LaunchDesks unsaved;
    // Makes the save fail, which happens after the identities are taken in memory; the counter
    // must then be back at 100, not 103.
    unsaved.world.write_failure = "disk full";
    auto answer = unsaved.launch(arguments);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "Could not persist agent identity before launch: disk full");
    EXPECT_EQ(unsaved.world.settings.next_identity, 100u);
    EXPECT_TRUE(unsaved.effects.starts.empty());
    EXPECT_EQ(unsaved.board.agents.size(), 2u);

    // With no agent started the refusal passes through unchanged. With two started, their names
    // are appended so that the caller knows which agents exist despite the error.
    const struct {
        std::size_t refuse_after;
        std::string_view error;
    } cases[] = {{0, "Install or locate Claude Code first."},
                 {2, "Install or locate Claude Code first. (already starting: Builder 1, Builder 2)"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refuse_after);
        LaunchDesks d;
        d.effects.refuse_after = c.refuse_after;
        auto refused = d.launch(arguments);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), c.error);
        EXPECT_EQ(d.effects.starts.size(), c.refuse_after);
        // Agents that started before the refusal are not removed: with a limit of 2 the board
        // holds Ada, Bo and two workers.
        EXPECT_EQ(d.board.agents.size(), 2 + c.refuse_after);
        // The identities stay taken: they were saved before the first start.
        EXPECT_EQ(d.world.settings.next_identity, 103u);
    }
}

}  // namespace
}  // namespace vantoril::window
