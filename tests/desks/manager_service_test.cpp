#include "desks/manager_service.h"

#include <gtest/gtest.h>

#include "conversation/console_state.h"
#include "conversation/structured_console_sync.h"
#include "desks/desk_board.h"
#include "desks/agent_sessions.h"
#include "desks/agent_client.h"
#include "agents/acp/acp_conversation.h"
#include "agents/claude/claude_conversation.h"
#include "agents/codex/codex_start_worker.h"

namespace vantoril::app {
namespace {

// The window's manager exists from the start; until its state is loaded it
// says so, rather than that it is missing.
TEST(ManagerService, ReplacingTheStateBeforeItLoadedIsRefused) {
    auto manager = make_manager_service(nullptr);
    auto replaced = manager->replace_state({}, "notice");
    ASSERT_FALSE(replaced);
    EXPECT_EQ(replaced.error(), "The manager state is not loaded yet");
    EXPECT_TRUE(manager->snapshot().agents.empty());
}

// A fixture's state becomes live only when it is valid; an invalid one
// leaves the live state as it was.
TEST(ManagerService, AFixtureStateMustBeValidToBecomeLive) {
    auto manager = make_manager_service(nullptr);
    manager->open(false);
    manager::ManagerSnapshot valid = manager::default_manager_state();
    valid.groups = {manager::GroupRecord{11, 10, "Docks"}};
    ASSERT_TRUE(manager->replace_state(valid, "fixture"));
    manager::ManagerSnapshot invalid = valid;
    invalid.next_id = 0;
    invalid.groups.clear();
    auto replaced = manager->replace_state(invalid, "other fixture");
    ASSERT_FALSE(replaced);
    EXPECT_EQ(replaced.error(), "Unsupported manager snapshot version or ID counter");
    EXPECT_EQ(manager->snapshot().groups.size(), 1u);
    EXPECT_EQ(manager->snapshot().next_id, valid.next_id);
}

// A delivery's turn shows the agent's reply in its console, unless it is a
// manager's own control turn.
TEST(ManagerService, ADeliverysReplyShowsUnlessTheTurnIsTheManagers) {
    using manager::DeliveryKind;
    for (const DeliveryKind kind : {DeliveryKind::UserInstruction, DeliveryKind::Assignment, DeliveryKind::Message,
                                    DeliveryKind::Review, DeliveryKind::Control}) {
        conversation::StructuredConsole console = conversation::new_conversation_state();
        agents::ConversationEntry started;
        started.turn = 1;
        started.event = agents::event::TurnStarted{delivery_turn_origin(kind), std::string("u1"), {}};
        agents::ConversationEntry reply;
        reply.turn = 1;
        reply.event = agents::event::AgentMessage{"msg_1", "Hello from the desk's model"};
        conversation::sync_console_with_entries(console, {started, reply});
        bool shown = false;
        for (const conversation::ConsoleEntry& row : console.rows)
            shown = shown || row.output == "Hello from the desk's model";
        EXPECT_EQ(shown, kind != DeliveryKind::Control) << static_cast<int>(kind);
    }
}

// A client for the desk tests: a Codex session still starting, a Claude Code
// conversation on its own wire, an ACP conversation (Claude Code's too), or none.
enum class DeskClient { None, Codex, Claude, Acp };
std::unique_ptr<window::AgentClient> desk_client(DeskClient kind) {
    switch (kind) {
    case DeskClient::None: return nullptr;
    case DeskClient::Codex:
        return window::make_starting_codex_client(
            std::make_unique<agents::CodexSessionStart>([](agents::CodexStartChannel::Sender) {}));
    case DeskClient::Claude: return window::make_claude_client(agents::ClaudeConversation{});
    case DeskClient::Acp: return window::make_acp_client(agents::AcpConversation());
    }
    return nullptr;
}

// The manager learns of a running desk what it shows; a client that calls the
// application's tools as its own (Codex, Claude Code on its own wire) says so.
TEST(ManagerService, AnObservationCarriesTheDeskAndWhetherItsProviderHasNativeTools) {
    using providers::ProviderCli;
    const struct {
        ProviderCli provider;
        DeskClient client;
        bool native;
    } cases[] = {{ProviderCli::Codex, DeskClient::Codex, true},     {ProviderCli::ClaudeCode, DeskClient::Claude, true},
                 {ProviderCli::ClaudeCode, DeskClient::Acp, false}, {ProviderCli::ClaudeCode, DeskClient::None, false},
                 {ProviderCli::KiroCli, DeskClient::Acp, false},    {ProviderCli::Cursor, DeskClient::Acp, false},
                 {ProviderCli::OpenCode, DeskClient::None, false},  {ProviderCli::Codex, DeskClient::None, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.provider));
        window::AgentSession desk;
        desk.state = std::make_unique<window::AgentSessionState>();
        desk.state->client = desk_client(c.client);
        desk.state->dispatch_paused = true;
        desk.facts.agent_id = 7;
        desk.facts.workspace_id = storage::WorkspaceId{10};
        desk.facts.room_id = storage::GroupId{11};
        desk.facts.name = "Scout";
        desk.facts.generation = 3;
        desk.facts.provider = c.provider;
        desk.facts.handshake_done = true;
        const manager::AgentObservation o = manager_agent_observation(desk, 5000);
        EXPECT_EQ(o.native_tools, std::optional<bool>(c.native));
        EXPECT_EQ(o.provider, c.provider);
        EXPECT_EQ(o.agent_id, 7u);
        EXPECT_EQ(o.group_id, 11u);
        EXPECT_EQ(o.display_name, "Scout");
        EXPECT_EQ(o.observed_at_ms, 5000u);
        EXPECT_EQ(o.busy, std::optional<bool>(false));
        EXPECT_EQ(o.dispatch_paused, std::optional<bool>(true));
    }
}

// One workspace (id 10) with one room, "Docks" (id 11).
storage::Settings docks_workspace() {
    storage::Settings settings;
    settings.workspaces.resize(1);
    settings.workspaces[0].id = storage::WorkspaceId{10};
    settings.workspaces[0].groups = {"Docks"};
    settings.workspaces[0].group_ids = {storage::GroupId{11}};
    return settings;
}

// A desk of the agent in the workspace's room.
window::AgentSession& add_desk(std::vector<window::AgentSession>& sessions, std::uint64_t agent,
                               std::uint64_t workspace, std::uint64_t room, std::string name) {
    window::AgentSession& desk = sessions.emplace_back();
    desk.state = std::make_unique<window::AgentSessionState>();
    desk.facts.agent_id = agent;
    desk.facts.workspace_id = storage::WorkspaceId{workspace};
    desk.facts.room_id = storage::GroupId{room};
    desk.facts.name = std::move(name);
    return desk;
}

// Rows go to desks with an identity whose workspace and room still exist.
TEST(ManagerService, AgentRowsSkipDesksWithoutIdentityOrWhoseRoomIsGone) {
    const storage::Settings settings = docks_workspace();
    const struct {
        std::uint64_t agent, workspace, room;
        bool listed;
    } cases[] = {{7, 10, 11, true}, {0, 10, 11, false}, {8, 12, 11, false}, {9, 10, 12, false}};
    std::vector<window::AgentSession> sessions;
    for (const auto& c : cases) {
        add_desk(sessions, c.agent, c.workspace, c.room, "Desk " + std::to_string(c.agent));
    }
    const std::vector<manager::AgentObservation> rows = build_manager_agent_rows(sessions, settings, 9000);
    std::vector<std::uint64_t> listed;
    for (const auto& row : rows) listed.push_back(row.agent_id);
    EXPECT_EQ(listed, std::vector<std::uint64_t>{7});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].observed_at_ms, 9000u);
    EXPECT_EQ(rows[0].workspace_id, 10u);
}

// An exited desk is observed stopped; busy follows the model confirmation and
// the turn; native tools go with Codex, not with an ACP provider.
TEST(ManagerService, AgentRowsObserveExitedDesksAndTheBusyAndNativeToolsRules) {
    const storage::Settings settings = docks_workspace();
    const struct {
        providers::ProviderCli provider;
        bool exited, model_confirmed, busy, handshake_done;
        bool stopped, busy_row, native;
    } cases[] = {
        {providers::ProviderCli::Codex, true, true, false, false, true, false, true},
        {providers::ProviderCli::Codex, false, false, false, true, false, true, true},
        {providers::ProviderCli::KiroCli, false, true, false, false, false, false, false},
        {providers::ProviderCli::KiroCli, false, true, true, true, false, true, false},
    };
    std::vector<window::AgentSession> sessions;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        window::AgentSession& desk = add_desk(sessions, 20 + i, 10, 11, "Desk");
        desk.state->client =
            desk_client(cases[i].provider == providers::ProviderCli::Codex ? DeskClient::Codex : DeskClient::Acp);
        desk.facts.provider = cases[i].provider;
        desk.facts.exited = cases[i].exited;
        desk.facts.model_confirmed = cases[i].model_confirmed;
        desk.facts.busy = cases[i].busy;
        desk.facts.handshake_done = cases[i].handshake_done;
    }
    const std::vector<manager::AgentObservation> rows = build_manager_agent_rows(sessions, settings, 9000);
    ASSERT_EQ(rows.size(), std::size(cases));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].stopped, cases[i].stopped) << i;
        EXPECT_EQ(rows[i].busy, std::optional<bool>(cases[i].busy_row)) << i;
        EXPECT_EQ(rows[i].native_tools, std::optional<bool>(cases[i].native)) << i;
    }
}

}  // namespace
}  // namespace vantoril::app
