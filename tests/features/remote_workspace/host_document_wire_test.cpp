// The host's documents on the wire: what the host writes, and what a viewer
// reads back from it, through the one declaration of each document.
#include <gtest/gtest.h>

#include "features/remote_workspace/host_agent_documents.h"
#include "features/remote_workspace/host_documents.h"
#include "features/remote_workspace/host_workspace_documents.h"
#include "features/remote_workspace/host_workspace_lists.h"
#include "features/remote_workspace/remote_workspace_document.h"
#include "agents/codex/codex_session.h"
#include "desks/agent_sessions.h"
#include "json/text_reader.h"
#include "json/writer.h"
#include "terminal/screen_format.h"
#include "terminal/terminal_screen.h"
#include "workspace_net/remote_documents.h"

namespace vantoril::app {
namespace {
namespace wire_docs {

namespace wn = workspace_net;

// Comparing compact text makes key order, number format and the choice between null and a missing
// key part of what is tested.
std::string compact(const json::Value& v) { return json::write_compact(v); }

// Gives one desk with everything optional left unset and one with it filled. The generation is
// agent - 9, so agent 10 has 1 and agent 11 has 2, and a mix-up of the two desks shows in the
// text.
DeskFacts two_desks() {
    DeskFacts desks;
    for (std::uint64_t agent : {10u, 11u}) {
        window::AgentDeskFacts a;
        a.agent_id = agent;
        a.workspace_id = storage::WorkspaceId{5};
        a.generation = agent - 9;
        a.name = "agent " + std::to_string(agent);
        desks.agents.push_back(a);
    }
    // The second desk's activity and exit appear as "Reading" and "stopped":true, against null and
    // false for the first.
    desks.agents[1].activity = "Reading";
    desks.agents[1].exited = true;
    return desks;
}

// A screen of size 2 by 4 holding two characters keeps the byte list in the expected texts short.
// Other text or another size here changes both terminal constants below.
terminal::TerminalScreenCopy small_screen() {
    terminal::TerminalScreen screen(2, 4, 0);
    EXPECT_TRUE(screen.feed("hi"));
    return screen.copy().value();
}

// The one workspace behind kWorkspaceText. Each value set here is repeated in that text, and
// fields left alone are written there with their defaults, so an edit on either side needs the
// matching edit on the other.
storage::Settings harbour() {
    storage::Settings settings;
    settings.remote_administration = true;
    storage::Workspace w;
    w.id = storage::WorkspaceId{5};
    w.name = "Harbour";
    w.directory = "/srv/harbour";
    w.groups = {"Docks", "Mill"};
    w.group_ids = {storage::GroupId{21}, storage::GroupId{22}};
    w.seats = {3, 2};
    // The key is neither of the group ids 21 and 22; it is written as the object key "1". The four
    // floats have exact binary values, so they print as 400.0, 20.5, 300.0 and 200.0 with no
    // rounding tail.
    w.room_frames[1] = {400.0f, 20.5f, 300.0f, 200.0f};
    storage::WorkspacePlugin gauge;
    gauge.id = 31;
    // An enabled plugin with a panel is written twice: in full under the workspace, and as just id
    // and name in the document's own plugin list.
    gauge.enabled = true;
    gauge.panel = true;
    gauge.server.name = "Gauge";
    w.plugins.push_back(gauge);
    settings.workspaces.push_back(w);
    storage::ProviderAccount account;
    account.id = 3;
    account.name = "Work";
    account.api_key = true;
    settings.accounts.push_back(account);
    // A saved agent that has no desk. It is written under `kept_agents`, and it also takes a place
    // in the campus list of room 22, shown as "Saved · Not running".
    storage::ConversationProfile kept;
    kept.agent_id = 90;
    kept.workspace_id = 5;
    kept.group_id = 22;
    kept.name = "Cy";
    // This one value is written under two names: "Claude" inside the saved profile and "Claude
    // Code" in the campus entry.
    kept.provider = providers::ProviderCli::ClaudeCode;
    kept.runtime.model = "sonnet";
    settings.conversations.push_back(kept);
    storage::ProviderSessionRecord session;
    session.workspace_id = 5;
    session.session_id = "s-1";
    session.label = "First";
    settings.session_history.push_back(session);
    storage::LaunchProfile profile;
    profile.name = "Shell";
    profile.executable = "/bin/sh";
    settings.profiles.push_back(profile);
    return settings;
}

// The two live desks stand in different rooms, the terminal in 22 and the agent in 21, so the
// campus lists of the expected text show that each was sorted into its own room.
DeskFacts harbour_desks() {
    DeskFacts desks;
    window::TerminalDeskFacts t;
    t.name = "ledger";
    t.workspace_id = storage::WorkspaceId{5};
    t.room_id = storage::GroupId{22};
    t.terminal_id = 41;
    // A terminal's activity becomes the bubble of its campus entry, while the status there is
    // "Terminal running".
    t.activity = "Idle";
    desks.terminals.push_back(t);
    window::AgentDeskFacts a;
    a.name = "Scout";
    a.agent_id = 7;
    a.generation = 1;
    a.workspace_id = storage::WorkspaceId{5};
    a.room_id = storage::GroupId{21};
    a.desk = window::DeskId{7};
    a.model_label = "gpt-5";
    a.has_protocol_session = true;
    // Reaches the campus summary as "allow_edits":true. The saved agent has null in that place,
    // since nothing is known of a desk that is not running.
    a.edits_allowed = true;
    desks.agents.push_back(a);
    return desks;
}

// The desk behind both Provider texts. It differs from the agent in harbour_desks in id,
// generation and room, and it is passed straight to the builder, so it never shows in the
// Workspace document.
window::AgentDeskFacts scout() {
    window::AgentDeskFacts a;
    a.agent_id = 10;
    a.name = "Scout";
    a.generation = 3;
    a.workspace_id = storage::WorkspaceId{5};
    a.room_id = storage::GroupId{22};
    a.model_label = "gpt-5";
    a.activity = "Reading";
    return a;
}

// What the host wrote before its documents were records, key for key.
constexpr std::string_view kNotificationsText =
    R"({"agents":[{"activity":null,"approvals":2,"generation":1,"id":10,"name":"agent 10","stopped":false},)"
    R"({"activity":"Reading","approvals":0,"generation":2,"id":11,"name":"agent 11","stopped":true}],)"
    R"("tasks":[{"id":1,"revision":3,"state":"todo"}]})";
// Unset values are written as null and empty lists as [], so every key is present; the viewer
// depends on that, as a missing `tool_receipts` is a read error further down. The agent's record
// has no lifecycle status, which yields the "stopped" phase with quality "legacy" and its stated
// reason.
constexpr std::string_view kManagerText =
    R"({"agents":[{"active":false,"busy":false,"display_name":"Scout","generation":0,"group_id":0,"id":10,)"
    R"("provider":"codex","session_id":null,"status":{"changed_at_ms":null,"current_work":null,)"
    R"("dispatch_paused":false,"interrupted_work":null,"last_seen_at_ms":null,"native_tools":null,)"
    R"("next_work":null,"phase":"stopped","quality":"legacy","queued_count":0,)"
    R"("reason":"Existing snapshot has no canonical lifecycle observation; stopped versus lost is unknown.")"
    R"(,"status_revision":0},"workspace_id":5}],"audit":[],"deliveries":[],"events":[],)"
    R"("field_move_orphans":[],"gauge":null,"handoffs":[],"launches":[],"outcomes":[],"plans":[],)"
    R"("roles":[],"rooms":[],"steps":[],"tasks":[{"acceptance_criteria":"","acceptance_criteria_ref":null,)"
    R"("amendment_history":[],"assignee_id":null,"attempt":0,"cancellation":null,"dependencies":[],)"
    R"("description":"","description_ref":null,"group_id":0,"id":1,"last_review":null,)"
    R"("parent_task_id":null,"plan_links":[],"prior_cancellations":[],"result":null,"reviewer_id":null,)"
    R"("revision":3,"state":"todo","title":"","workspace_id":5}],"templates":[],"tool_receipts":[]})";
// The desk has exited without a report, which gives the general "Process exited". The screen
// travels as a list of byte numbers, and the room 20 is the caller's argument, not a field of the
// desk.
constexpr std::string_view kTerminalText =
    R"({"activity":"Building","arguments":[],"executable":"","exited":"Process exited","id":7,)"
    R"("name":"Ledger","room":20,"screen":[27,91,48,109,27,91,72,27,91,50,74,27,91,49,59,49,72,104,105,27,)"
    R"(91,48,109,27,91,49,59,51,72],"scroll":0,"size":[2,4]})";
// Default desk facts with no room: `room` and `exited` are null while the other fields are empty
// or 0. The screen bytes are the same as above because both documents are built from the same
// small screen.
constexpr std::string_view kRoomlessTerminalText =
    R"({"activity":"","arguments":[],"executable":"","exited":null,"id":0,"name":"","room":null,)"
    R"("screen":[27,91,48,109,27,91,72,27,91,50,74,27,91,49,59,49,72,104,105,27,91,48,109,27,91,49,59,51,)"
    R"(72],"scroll":0,"size":[2,4]})";
// A refused image has just its error and its path. The other image keys are left out here, not
// written as null.
constexpr std::string_view kRefusedImageText = R"({"error":"Image is not available on this host","path":"a.png"})";
// The builder is given no live view, so this is the starting state: revision 1, no blocks, and a
// view made from the tab's own url.
constexpr std::string_view kPluginTabText =
    R"({"busy":false,"error":"","name":"docs","plugin":4,"revision":1,"view":{"blocks":[],"title":"docs",)"
    R"("url":"https://example.org/docs"}})";
constexpr std::string_view kDiagnosticsText = R"({"diagnostics":""})";
// This document is a bare array, with no object around it; no session means no entries.
constexpr std::string_view kApprovalsText = R"([])";
// The campus is a list of rooms, each a list of desks. Docks holds Scout; Mill holds the running
// terminal first and the saved agent Cy after it. The agent's `provider_document` is the empty
// object that Fixture::workspace passes in.
constexpr std::string_view kWorkspaceText =
    R"({"accounts":[{"api_key":true,"id":3,"name":"Work","provider":"Codex"}],"active_agents":2,)"
    R"("administration":true,"agent_capacity":32,"agent_placement":true,"agents":[{"agent":7,)"
    R"("exited":false,"generation":1,"group":21,"name":"Scout","provider":"Codex","provider_document":{}}],)"
    R"("campus":[[{"agent":7,"bubble":"","color":[85,235,193,255],"id":64,"model_provider":"gpt-5 · Codex",)"
    R"("name":"Scout","quota_hit":false,"role":"Worker","state":"Ready","status":"Ready",)"
    R"("summary":{"additional_tasks":0,"allow_edits":true,"context_percent":null,"context_size":null,)"
    R"("context_used":null,"coordination":false,"credits":null,"effort":"","limits":null,"model":"gpt-5",)"
    R"("provider":"Codex",)"
    R"("room":"Docks","tasks":[]},"terminal":null}],[{"agent":null,"bubble":"Idle","color":[160,160,170,)"
    R"(255],"id":0,"model_provider":"Terminal","name":"ledger","quota_hit":false,"role":"Worker",)"
    R"("state":"Terminal","status":"Terminal running","terminal":41},{"agent":90,)"
    R"("bubble":"Saved · Not running","color":[160,160,170,255],"id":100000,)"
    R"("model_provider":"sonnet · Claude Code","name":"Cy","quota_hit":false,"role":"Worker",)"
    R"("state":"Offline","status":"Saved","summary":{"additional_tasks":0,"allow_edits":null,)"
    R"("context_percent":null,"context_size":null,"context_used":null,"coordination":null,"credits":null,)"
    R"("effort":"",)"
    R"("limits":null,"model":"sonnet","provider":"Claude Code","room":"","tasks":[]},"terminal":null}]],)"
    R"("history":[{"key":"ea83b731773cc1bfada6f990151df5361d80bc8e20cc024031f4fb661bad1360",)"
    R"("session":{"account_id":null,"label":"First","model":"","provider":"Codex","reasoning_effort":"",)"
    R"("rollout_path":null,"session_id":"s-1","workspace_id":5}}],"kept_agents":[{"profile":{"agent_id":90,)"
    R"("allow_edits":false,"coordination":false,"group":0,"group_id":22,"name":"Cy","provider":"Claude",)"
    R"("runtime":{"account_id":null,"codex_permissions":null,"model":"sonnet","reasoning_effort":"",)"
    R"("restore":false,"startup_disabled":false,"switch":{"allow_paid":false,"attempted":[],)"
    R"("automatic":false,"eligible":[],"handoff":"","new_session_pending":false,"previous_session":null,)"
    R"("rollout_path":null}},"thread_id":"","workspace":0,"workspace_id":5},)"
    R"("revision":"d4ae55711d4b0009847f2df7f61c9e64b44486541cef6a8605989c2ca3d08e4a"}],"plugins":[{"id":31,)"
    R"("name":"Gauge"}],"providers":[{"args":null,"available":false,"executable":null,"name":"Codex"},)"
    R"({"args":null,"available":false,"executable":null,"name":"Claude Code"},{"args":null,)"
    R"("available":false,"executable":null,"name":"Kiro CLI"},{"args":null,"available":false,)"
    R"("executable":null,"name":"Cursor"},{"args":null,"available":false,"executable":null,)"
    R"("name":"OpenCode"}],"revision":"4d4bf3f1e4844ed615df620b6b93d718dbef46216978cd13099cb94d70202f82",)"
    R"("room_has_space":[true,true],"terminal_profiles":[{"profile":{"account_id":null,"args":[],)"
    R"("executable":"/bin/sh","group":0,"id":0,"name":"Shell","own_history":false,"startup":false,)"
    R"("workspace":0},"revision":"f9aa406d1d57a7e25f248e7ac133eb196e21b4e49785988eeb16331e7507b874"}],)"
    R"("terminals":[{"exited":false,"group":22,"id":41,"name":"ledger","room":22,"terminal":41}],)"
    R"("workspace":{"collaboration":{"links":[],"positions":{},"rules":[],"specialties":{}},)"
    R"("directory":"/srv/harbour","group_ids":[21,22],"groups":["Docks","Mill"],"id":5,"name":"Harbour",)"
    R"("plugins":[{"args":[],"command":"","enabled":true,"env":{},"id":31,"manifest":"","name":"Gauge",)"
    R"("panel":true,"private":false,"url":""}],"room_frames":{"1":[400.0,20.5,300.0,200.0]},"seats":[3,2]}})";
// Without a session there is no `state` and no `has_resume`, and `maintenance` is present because
// the caller passed the controls. `workspace_manager` follows the builder's boolean argument, true
// here and false in the text below.
constexpr std::string_view kSessionlessProviderText =
    R"({"account_id":null,"activity":"Reading","allow_edits":false,"coordination":false,"effort":"",)"
    R"("environment":"Host","generation":3,"group":22,"maintenance":{"can_cancel":false,)"
    R"("can_restart":false,"can_update":true,"output":"","restart_required":false,"status":"codex 1.2.3",)"
    R"("update_label":"Update CLI","updating":false},"model":"gpt-5","name":"Scout","provider":"Codex",)"
    R"("restore_idle":false,"retired":false,"revision":"","startup_error":null,"stopped":false,)"
    R"("switch":{"allow_paid":false,"attempted":[],"automatic":false,"eligible":[],"handoff":"",)"
    R"("new_session_pending":false,"previous_session":null,"rollout_path":null},"workspace_manager":true})";
// With a session the picture is reversed: `state` and `has_resume` appear, `maintenance` is left
// out as no controls are passed, and `account_id` is the 3 set on the session.
constexpr std::string_view kCodexProviderText =
    R"({"account_id":3,"activity":"Reading","allow_edits":false,"coordination":false,"effort":"",)"
    R"("environment":"Host","generation":3,"group":22,"has_resume":false,"model":"gpt-5","name":"Scout",)"
    R"("provider":"Codex","restore_idle":false,"retired":false,)"
    R"("revision":"d997ac4f57d118b60910f2b5c8f3540c57368f598dff67d147a41977667b2206","startup_error":null,)"
    R"("state":{"busy":false,"context_size":null,"context_used":null,"effort":null,)"
    R"("effort_summary":"Reasoning effort: provider default. the provider default model has advertised no e)"
    R"(ffort choices, so /effort <level> cannot be applied.","efforts":[],"error":"","has_thread":false,)"
    R"("history_trimmed":false,"models":[],"permission_options":["read_only","workspace","auto","full_access"],)"
    R"("permissions":"read_only","rate_limits":null,"ready":false,"selected_model":"","uncertain":""},)"
    R"("stopped":false,)"
    R"("switch":{"allow_paid":false,"attempted":[],"automatic":false,"eligible":[],"handoff":"",)"
    R"("new_session_pending":false,"previous_session":null,"rollout_path":null},"workspace_manager":false})";

// Holds the inputs that give the constant texts above. `settings` and `desks` come ready-made from
// their functions; the constructor fills the rest. A fixture is cheap to build, and each test
// makes its own, so no test sees another's changes.
struct Fixture {
    manager::ManagerSnapshot state;
    window::TerminalDeskFacts terminal;
    storage::Workspace tabbed;
    storage::Settings settings = harbour();
    DeskFacts desks = harbour_desks();
    providers::ProviderControls controls;
    window::AgentSessionState codex;

    Fixture() {
        manager::ManagedTask task;
        task.id = 1;
        task.workspace_id = 5;
        task.revision = 3;
        state.tasks.push_back(task);
        manager::AgentRecord agent;
        agent.id = 10;
        agent.workspace_id = 5;
        agent.display_name = "Scout";
        state.agents.push_back(agent);
        terminal.terminal_id = 7;
        terminal.name = "Ledger";
        terminal.activity = "Building";
        // No exit report is set beside it, so the document falls back to "Process exited".
        terminal.exited = true;
        storage::WorkspacePlugin tab;
        tab.id = 4;
        tab.enabled = true;
        tab.panel = true;
        tab.manifest = "docs";
        tab.url = "https://example.org/docs";
        // This workspace stays outside `settings`, which keeps the docs tab out of the Workspace
        // document.
        tabbed.plugins.push_back(tab);
        controls.status = "codex 1.2.3";
        controls.can_update = true;
        controls.update_label = "Update CLI";
        // The session is constructed but not started, which is why its state shows `ready` and
        // `has_thread` false and its lists empty.
        codex.client = window::make_codex_client(std::make_unique<agents::CodexSession>());
        codex.account = 3;
    }

    wn::WorkspaceDocument workspace() const {
        // The vector of provider documents has one element for the one agent in harbour_desks.
        // Another agent there would need another element here.
        wn::WorkspaceDocument out = window::build_remote_workspace_view(
            settings, 0, desks.terminals, desks.agents, std::vector<json::Value>{json::Value(json::Object{})}, {});
        // Runs second because it completes the document made by the first call. The manager
        // snapshot is an empty one, not `state`, so the campus entries have no tasks even though
        // the fixture holds task 1.
        add_workspace_view_lists(out, settings, 0, desks, manager::ManagerSnapshot{});
        return out;
    }
};

TEST(HostDocumentWire, TheHostWritesItsDocumentsAsBefore) {
    Fixture f;
    // All documents are built before the first comparison. In the notifications row, {2, 0} gives
    // the waiting approvals by desk position: agent 10 has 2 and agent 11 has 0.
    const std::pair<json::Value, std::string_view> table[] = {
        {build_notifications_document(two_desks(), {2, 0}, f.state, 5), kNotificationsText},
        {build_manager_document(f.state, 5), kManagerText},
        {terminal_screen_document(f.terminal, 20, small_screen()), kTerminalText},
        {terminal_screen_document(window::TerminalDeskFacts{}, std::nullopt, small_screen()), kRoomlessTerminalText},
        {build_image_document(fail("Image is not available on this host"), "a.png"), kRefusedImageText},
        {build_plugin_document(f.tabbed, 4, std::nullopt).value(), kPluginTabText},
        {build_diagnostics_document(nullptr), kDiagnosticsText},
        {build_approvals_document(window::AgentDeskFacts{}, nullptr), kApprovalsText},
        {json::write_to_value(f.workspace()), kWorkspaceText},
        {build_provider_document(f.settings.workspaces[0], scout(), nullptr, true, f.controls), kSessionlessProviderText},
        {build_provider_document(f.settings.workspaces[0], scout(), &f.codex, false), kCodexProviderText},
    };
    // The comparison does not stop at a mismatch, so one run shows every document whose text has
    // changed.
    for (const auto& [document, text] : table) EXPECT_EQ(compact(document), text);
}

// A terminal desk's document names the program it runs, its arguments and its exit report.
TEST(HostDocumentWire, ATerminalDocumentNamesItsProgramAndExitReport) {
    window::TerminalDeskFacts t;
    t.terminal_id = 7;
    t.name = "Ledger";
    t.executable = "/bin/sh";
    t.arguments = {"-c", "make"};
    // `written` is the JSON text of the value, so a string has its quotes and a missing report is
    // the bare word null.
    struct Case {
        bool exited;
        std::optional<std::string> report;
        const char* written;
    };
    // Covers the three outcomes: a running program has null, an exit with a report shows that
    // report, and an exit without one shows the general text.
    for (const Case& c : {Case{false, std::nullopt, "null"}, Case{true, "Exited with code 3", R"("Exited with code 3")"},
                          Case{true, std::nullopt, R"("Process exited")"}}) {
        t.exited = c.exited;
        t.exit_report = c.report;
        const json::Value document = terminal_screen_document(t, 20, small_screen());
        EXPECT_EQ(compact(*document.find("exited")), c.written);
        EXPECT_EQ(compact(*document.find("executable")), R"("/bin/sh")");
        EXPECT_EQ(compact(*document.find("arguments")), R"(["-c","make"])");
        // A desk that belongs to no plugin has no `plugin` key at all, not even a null one.
        EXPECT_FALSE(document.find("plugin"));
    }
}

// Reads straight from text to the record, without a JSON value in between. A failed read is
// recorded as a test failure and a default T is returned, because ASSERT cannot be used in a
// function that returns a value; the caller's own comparison then still runs.
template <class T> T read_text(std::string_view text) {
    auto read = json::read_record_from_text<T>(text);
    EXPECT_TRUE(read.ok()) << text << ": " << (read.ok() ? "" : read.error());
    return read.ok() ? std::move(read).value() : T{};
}

TEST(HostDocumentWire, TheTextsOfBeforeReadToTheirFields) {
    Fixture f;
    // The expected values are written out by hand, so a fault shared by writer and reader cannot
    // hide here as it could in a round trip.
    EXPECT_EQ(read_text<wn::NotificationsDocument>(kNotificationsText),
              (wn::NotificationsDocument{{{10, 1, "agent 10", std::nullopt, false, 2}, {11, 2, "agent 11", "Reading", true, 0}},
                                         {{1, 3, manager::ManagedTaskState::Todo}}}));

    // Only the agents and tasks are set; the other lists must read from [] and the gauge from null
    // to their defaults.
    wn::ManagerDocument manager;
    manager.agents = f.state.agents;
    manager.tasks = f.state.tasks;
    EXPECT_EQ(read_text<wn::ManagerDocument>(kManagerText), manager);

    // The expected bytes come from the same formatter and the same small screen, so this checks
    // the reading of the number list and not how a screen is formatted.
    const std::string screen = terminal::format_screen_state(small_screen());
    const std::vector<std::uint8_t> bytes(screen.begin(), screen.end());
    EXPECT_EQ(read_text<wn::TerminalDocument>(kTerminalText),
              (wn::TerminalDocument{7, "Ledger", 20, "", {}, "Building", "Process exited", {2, 4}, 0, bytes}));
    EXPECT_EQ(read_text<wn::TerminalDocument>(kRoomlessTerminalText),
              (wn::TerminalDocument{0, "", std::nullopt, "", {}, "", std::nullopt, {2, 4}, 0, bytes}));

    // Fields that are not named keep their defaults, and the keys missing from a refused image
    // must read to exactly those.
    EXPECT_EQ(read_text<wn::ImageDocument>(kRefusedImageText),
              (wn::ImageDocument{.path = "a.png", .error = "Image is not available on this host"}));
    EXPECT_EQ(read_text<wn::PluginTabDocument>(kPluginTabText),
              (wn::PluginTabDocument{4, "docs", {"docs", {}, "https://example.org/docs"}, "", false, 1}));
    EXPECT_EQ(read_text<wn::DiagnosticsDocument>(kDiagnosticsText), wn::DiagnosticsDocument{});
    EXPECT_TRUE(read_text<wn::ApprovalsDocument>(kApprovalsText).empty());
    EXPECT_EQ(read_text<wn::WorkspaceDocument>(kWorkspaceText), f.workspace());

    wn::ProviderDeskFields desk;
    desk.name = "Scout";
    desk.provider = providers::ProviderCli::Codex;
    desk.environment = "Host";
    desk.generation = 3;
    desk.group = 22;
    desk.workspace_manager = true;
    desk.model = "gpt-5";
    desk.activity = "Reading";
    // Given by position: the status comes first, and the third boolean is the `can_update` that
    // the fixture sets.
    desk.maintenance = providers::ProviderControls{"codex 1.2.3", "", false, false, true, "Update CLI", false, false};
    desk.revision = "";
    EXPECT_EQ(read_text<wn::ProviderDeskFields>(kSessionlessProviderText), desk);
    // A session's own members stand beside the desk's; the desk's and the host's additions read as records.
    const wn::ProviderDeskFields codex = read_text<wn::ProviderDeskFields>(kCodexProviderText);
    EXPECT_EQ(codex.account_id, 3u);
    // The session's text has no `maintenance` key, and its absence reads as an unset value instead
    // of an error.
    EXPECT_FALSE(codex.maintenance);
    auto parsed = json::parse(kCodexProviderText);
    ASSERT_TRUE(parsed.ok());
    // The desk record does not cover the session, so its state is looked up in the parsed value
    // and read as a second record.
    const json::Value* state = parsed.value().find("state");
    ASSERT_TRUE(state);
    auto session = json::read_from_value<wn::ProviderSessionFields>(*state);
    ASSERT_TRUE(session.ok()) << session.error();
    EXPECT_TRUE(session.value().effort_summary);
    // The key is absent from the written state, so the field stays unset, while the
    // `effort_summary` beside it is filled.
    EXPECT_FALSE(session.value().context_percent);
}

// A terminal's size pair and the room flags read position by position; what
// does not read gives the one error and no partial result.
TEST(HostDocumentWire, TheSizePairAndTheRoomFlagsReadByTheirPositions) {
    // The functions under test take the elements of an array, not text. Input that does not parse
    // to an array is recorded as a failure and stands in as an empty list.
    const auto elements = [](std::string_view text) {
        auto parsed = json::parse(text);
        EXPECT_TRUE(parsed.ok() && parsed.value().is_array()) << text;
        return parsed.ok() && parsed.value().is_array() ? parsed.value().as_array() : json::Array{};
    };
    // `result` is either the size as "rows x columns" without spaces or the error text. A short
    // pair and a long one give different messages: [24] has length 1 of 2, while [24,80,1] asks
    // for fewer elements. 70000 is over the u16 limit of 65535 and -1 is below 0. [0,0] is
    // accepted, so a caller cannot count on a size above zero.
    const struct {
        const char* input;
        const char* result;
    } sizes[] = {
        {"[24,80]", "24x80"},
        {"[24]", "invalid length 1, expected a tuple of size 2"},
        {"[]", "invalid length 0, expected a tuple of size 2"},
        {"[24,80,1]", "invalid length 3, expected fewer elements in array"},
        {"[24,70000]", "invalid value: integer `70000`, expected u16"},
        {"[-1,80]", "invalid value: integer `-1`, expected u16"},
        {R"([24,"80"])", "invalid type: string \"80\", expected u16"},
        {"[0,0]", "0x0"},
    };
    for (const auto& c : sizes) {
        auto r = wn::read_terminal_size_pair(elements(c.input));
        EXPECT_EQ(r ? std::to_string(r->first) + "x" + std::to_string(r->second) : r.error(), c.result) << c.input;
    }
    // An empty array is a valid list of no flags. In [true,1] the first element reads well, but
    // the second refuses the whole list: no number or text stands in for a boolean.
    const struct {
        const char* input;
        std::vector<bool> flags;
        const char* error;
    } flags[] = {
        {"[true,false,true]", {true, false, true}, ""},
        {"[]", {}, ""},
        {"[true,1]", {}, "invalid type: integer `1`, expected a boolean"},
        {"[null]", {}, "invalid type: null, expected a boolean"},
        {R"([false,"true"])", {}, "invalid type: string \"true\", expected a boolean"},
    };
    for (const auto& c : flags) {
        auto r = wn::read_flag_list_from_array(elements(c.input));
        EXPECT_EQ(r ? std::string() : r.error(), c.error) << c.input;
        // The flags are compared only after a good read; a refused list has just its error to
        // check.
        if (r) EXPECT_EQ(*r, c.flags) << c.input;
    }
}

// Viewers read what older hosts wrote: the fields added since take their defaults.
TEST(HostDocumentWire, AWorkspaceOrProviderDocumentWithoutTheLaterFieldsStillReads) {
    // Many keys of today's document are missing here, among them `accounts`, `campus`,
    // `agent_capacity` and the desks' groups. A new field that is required of every host would
    // break this test.
    const auto parsed = json::parse(
        R"({"revision":"r","workspace":{"id":5,"name":"Harbour","directory":"/srv/harbour","groups":["Docks"],)"
        R"("group_ids":[21],"seats":[3],"room_frames":[{"room":0,"frame":[1,2,3,4]}]},)"
        R"("terminals":[{"id":41,"terminal":41,"name":"ledger"}],"agents":[{"agent":7,"generation":1,"name":"Scout"}]})");
    ASSERT_TRUE(parsed.ok());
    auto read = wn::read_document<wn::WorkspaceDocument>(parsed.value());
    ASSERT_TRUE(read.ok()) << read.error();
    const wn::WorkspaceDocument& workspace = read.value();
    // The workspace is itself optional in the document, so it is checked before it is used.
    ASSERT_TRUE(workspace.workspace);
    EXPECT_EQ(workspace.workspace->groups, (std::vector<std::string>{"Docks"}));
    // The room frames as a list of {room, frame}, as those hosts wrote them.
    EXPECT_EQ(workspace.workspace->room_frames, (std::map<std::uint64_t, storage::RoomFrame>{{0, {1, 2, 3, 4}}}));
    ASSERT_EQ(workspace.terminals.size(), 1u);
    // A missing group stays unset and is not turned into 0, so the viewer can tell that the host
    // did not name one.
    EXPECT_EQ(workspace.terminals[0].group, std::nullopt);
    EXPECT_FALSE(workspace.terminals[0].exited);
    ASSERT_EQ(workspace.agents.size(), 1u);
    EXPECT_TRUE(workspace.agents[0].provider_document.is_null());
    EXPECT_TRUE(workspace.accounts.empty());
    EXPECT_EQ(workspace.agent_capacity, 0u);
    // Two keys are enough for the desk's fields. Because of this leniency, a renamed key in this
    // document can go unseen, as the last test shows.
    const auto provider = read_text<wn::ProviderDeskFields>(R"({"name":"Scout","revision":"3"})");
    EXPECT_EQ(provider.name, "Scout");
    EXPECT_EQ(provider.revision, "3");
    EXPECT_FALSE(provider.maintenance);
    EXPECT_EQ(provider.account_switch, storage::AccountSwitch{});
}

// A host-filled record on the wire and back, as the viewer reads it.
template <class T> void expect_round_trip(const T& filled) {
    const std::string text = compact(json::write_to_value(filled));
    auto read = json::read_record_from_text<T>(text);
    ASSERT_TRUE(read.ok()) << text << ": " << read.error();
    EXPECT_TRUE(read.value() == filled) << text;
}

TEST(HostDocumentWire, EachDocumentReadsBackAsTheHostFilledIt) {
    // The two agents cover an unset and a set activity, so both forms of the optional field cross
    // the wire.
    expect_round_trip(wn::NotificationsDocument{
        {{10, 2, "agent 10", std::nullopt, false, 2}, {13, 2, "agent 13", "Reading", true, 0}},
        {{1, 4, manager::ManagedTaskState::Running}}});
    expect_round_trip(wn::PlansDocument{{{"release", "Release", 20, 1700000000, "abc"}, {"draft", "", 0, 0, std::nullopt}},
                                        true});
    // The two plans mirror each other: one has content and no error, the other an error and empty
    // content.
    expect_round_trip(wn::PlanDocument{"release", "Release", "abc", "# Release\n", std::nullopt});
    expect_round_trip(wn::PlanDocument{"release", "Release", "abc", "", "Wait for saving"});

    wn::ManagerDocument manager;
    manager::AgentRecord agent;
    agent.id = 10;
    agent.workspace_id = 5;
    agent.display_name = "Scout";
    manager.agents.push_back(agent);
    manager::ManagedTask task;
    task.id = 1;
    task.workspace_id = 5;
    task.title = "Ship";
    manager.tasks.push_back(task);
    manager.field_move_orphans.push_back(
        {5, "task-1-description", 1, 2, manager::TaskField::AcceptanceCriteria, "abc", 300, "First lines", 280, "0f0f"});
    // Also sent alone below with its first value unset, as the manager document carries the filled
    // form.
    manager.gauge = manager::SnapshotGauge{12000, true, 1048576};
    expect_round_trip(manager);
    expect_round_trip(manager::SnapshotGauge{std::nullopt, false, 0});

    expect_round_trip(wn::TerminalDocument{7, "Ledger", 20, "", {}, "Building", "Process exited", {2, 4}, 3, {104, 105}});
    expect_round_trip(wn::TerminalDocument{8, "", std::nullopt, "", {}, "", std::nullopt, {24, 80}, 0, {}});
    expect_round_trip(wn::DiagnosticsDocument{"warning: slow start\n"});

    // The three entries differ in which optional parts they have: method and details, then title,
    // options and questions, then a title with an empty list of options.
    wn::ApprovalEntry codex{"1", "fp-1"};
    codex.method = "item/commandExecution/requestApproval";
    codex.details = *json::parse(R"({"command":"make"})");
    // The quotes are part of the id, so the writer must escape them and the reader must restore
    // them; an id that came back as plain req-2 would not be equal.
    wn::ApprovalEntry card{"\"req-2\"", "fp-2"};
    card.title = "Run a command";
    card.options = std::vector<wn::ApprovalOption>{{"allow", "Allow", ""}, {"deny", "Deny", "Refuse it"}};
    card.questions = *json::parse(R"([{"question":"Which?"}])");
    wn::ApprovalEntry bare{"3", "fp-3"};
    bare.title = "Change files";
    // Makes the list present but empty, unlike the first entry, which has none. The two must stay
    // apart on the wire, or this entry would come back unequal.
    bare.options.emplace();
    expect_round_trip(wn::ApprovalsDocument{codex, card, bare});

    wn::ImageDocument image;
    image.path = "shot.png";
    image.resolved = "/srv/harbour/shot.png";
    image.name = "shot.png";
    image.mime = "image/jpeg";
    image.bytes = 4;
    image.data = "/9j/";
    image.width = image.original_width = 3;
    image.height = image.original_height = 2;
    expect_round_trip(image);
    // The refused form has few fields set, so here the unset ones must survive the trip as unset.
    expect_round_trip(wn::ImageDocument{.path = "a.png", .error = "Image is not available on this host"});
    expect_round_trip(wn::PluginTabDocument{4, "docs", {"docs", {}, "https://example.org/docs"}, "", false, 1});

    wn::ProviderDeskFields desk;
    desk.name = "Scout";
    desk.provider = providers::ProviderCli::ClaudeCode;
    desk.environment = "Host";
    desk.generation = 3;
    desk.account_id = 3;
    desk.group = 22;
    desk.activity = "Reading";
    desk.startup_error = "codex not found";
    desk.maintenance = providers::ProviderControls{"codex 1.2.3", "", false, false, true, "Update CLI", false, false};
    desk.revision = "";
    expect_round_trip(desk);
    // A record with nothing filled in must also come back equal to itself, which the filled desk
    // above cannot show.
    expect_round_trip(wn::ProviderDeskFields{});
    wn::ProviderSessionFields session{"", true, 1200, 200000};
    session.effort_summary = "gpt-5 high";
    expect_round_trip(session);
    // The second pass swaps which optional fields are set: the summary goes, the percentage and
    // the credits come. Together the two passes send each of the three both set and unset.
    session.effort_summary.reset();
    session.context_percent = 0.5;
    session.reported_credits = 12.0;
    expect_round_trip(session);

    // The workspace as the host fills it.
    const wn::WorkspaceDocument workspace = Fixture().workspace();
    // One list for each of the two rooms. The check makes sure the trip below is made with a
    // filled document.
    ASSERT_EQ(workspace.campus.size(), 2u);
    expect_round_trip(workspace);
}

// The bytes a viewer receives, read the one way a viewer reads them.
template <class T> T viewer_read_bytes(std::string_view bytes) {
    // Goes through a JSON value and read_document, the path whose errors name the document, where
    // read_text goes from text to record directly. After a failed parse, null is read in its
    // place, so the function still returns something and the test goes on.
    auto parsed = json::parse(bytes);
    EXPECT_TRUE(parsed.ok()) << bytes;
    auto read = wn::read_document<T>(parsed.ok() ? parsed.value() : json::Value());
    EXPECT_TRUE(read.ok()) << bytes << ": " << (read.ok() ? "" : read.error());
    return read.ok() ? std::move(read).value() : T{};
}
// Turns the value into bytes first, so that nothing can pass which exists only in memory and not
// in the text.
template <class T> T viewer_read(const json::Value& sent) { return viewer_read_bytes<T>(compact(sent)); }

// The bytes with the first `from` put as `to`: a key one side renamed.
std::string renamed(std::string bytes, std::string_view from, std::string_view to) {
    // A `from` that is not found is a failure, since the unchanged bytes would then be tested as
    // if they had been renamed. Because the first match alone is replaced, callers must pass
    // enough text to hit the intended place, such as "id":5,"name":"Harbour" for the name of the
    // workspace.
    const std::size_t at = bytes.find(from);
    EXPECT_NE(at, std::string::npos) << from << " in " << bytes;
    if (at != std::string::npos) bytes.replace(at, from.size(), to);
    return bytes;
}

// The counterpart of viewer_read_bytes: here a successful read is the failure. It then returns an
// empty text, so the comparison with the expected message fails as well.
template <class T> std::string viewer_error(std::string_view bytes) {
    auto parsed = json::parse(bytes);
    EXPECT_TRUE(parsed.ok()) << bytes;
    auto read = wn::read_document<T>(parsed.ok() ? parsed.value() : json::Value());
    EXPECT_FALSE(read.ok()) << bytes;
    return read.ok() ? std::string() : read.error();
}

TEST(HostDocumentWire, AViewerReadsEachKindOfDocumentAsTheHostFilledIt) {
    Fixture f;
    // Unlike the tests on fixed texts, this sends what the builders produce now, so a change made
    // on one side of a document shows up here.
    EXPECT_EQ(viewer_read<wn::NotificationsDocument>(build_notifications_document(two_desks(), {2, 0}, f.state, 5)),
              (wn::NotificationsDocument{{{10, 1, "agent 10", std::nullopt, false, 2}, {11, 2, "agent 11", "Reading", true, 0}},
                                         {{1, 3, manager::ManagedTaskState::Todo}}}));
    const wn::PlansDocument plans{{{"release", "Release", 20, 1700000000, "abc"}, {"draft", "", 0, 0, std::nullopt}}, true};
    EXPECT_EQ(viewer_read<wn::PlansDocument>(json::write_to_value(plans)), plans);
    const wn::PlanDocument plan{"release", "Release", "abc", "# Release\n", "Wait for saving"};
    EXPECT_EQ(viewer_read<wn::PlanDocument>(json::write_to_value(plan)), plan);
    wn::ManagerDocument manager;
    manager.agents = f.state.agents;
    manager.tasks = f.state.tasks;
    EXPECT_EQ(viewer_read<wn::ManagerDocument>(build_manager_document(f.state, 5)), manager);
    const std::string screen = terminal::format_screen_state(small_screen());
    EXPECT_EQ(viewer_read<wn::TerminalDocument>(terminal_screen_document(f.terminal, 20, small_screen())),
              (wn::TerminalDocument{7, "Ledger", 20, "", {}, "Building", "Process exited", {2, 4}, 0,
                                    std::vector<std::uint8_t>(screen.begin(), screen.end())}));
    EXPECT_EQ(viewer_read<wn::ImageDocument>(build_image_document(fail("Image is not available on this host"), "a.png")),
              (wn::ImageDocument{.path = "a.png", .error = "Image is not available on this host"}));
    EXPECT_EQ(viewer_read<wn::PluginTabDocument>(build_plugin_document(f.tabbed, 4, std::nullopt).value()),
              (wn::PluginTabDocument{4, "docs", {"docs", {}, "https://example.org/docs"}, "", false, 1}));
    EXPECT_EQ(viewer_read<wn::DiagnosticsDocument>(build_diagnostics_document(nullptr)), wn::DiagnosticsDocument{});
    EXPECT_TRUE(viewer_read<wn::ApprovalsDocument>(build_approvals_document(window::AgentDeskFacts{}, nullptr)).empty());
    EXPECT_EQ(viewer_read<wn::WorkspaceDocument>(json::write_to_value(f.workspace())), f.workspace());

    // The Provider document: the desk's fields, and a structured session's state beside the provider's own members.
    const wn::ProviderDocument sessionless =
        viewer_read<wn::ProviderDocument>(build_provider_document(f.settings.workspaces[0], scout(), nullptr, true, f.controls));
    // Of the sessionless document the desk part is filled, while both views of a session are
    // empty: the typed record is unset and the raw state is null.
    EXPECT_EQ(sessionless.desk.generation, 3u);
    EXPECT_EQ(sessionless.desk.provider, providers::ProviderCli::Codex);
    EXPECT_EQ(sessionless.desk.maintenance,
              (providers::ProviderControls{"codex 1.2.3", "", false, false, true, "Update CLI", false, false}));
    EXPECT_FALSE(sessionless.session);
    EXPECT_TRUE(sessionless.state.is_null());
    // Kept in a variable because the state sent is compared below with the state read.
    const json::Value codex_sent = build_provider_document(f.settings.workspaces[0], scout(), &f.codex, false);
    const wn::ProviderDocument codex = viewer_read<wn::ProviderDocument>(codex_sent);
    EXPECT_EQ(codex.desk.account_id, 3u);
    // The same revision as in kCodexProviderText, since the desk, the session and the workspace
    // are the same as there.
    EXPECT_EQ(codex.desk.revision, "d997ac4f57d118b60910f2b5c8f3540c57368f598dff67d147a41977667b2206");
    ASSERT_TRUE(codex.session);
    EXPECT_TRUE(codex.session->effort_summary);
    EXPECT_FALSE(codex.session->settings);
    // The viewer keeps the state twice: as the typed fields common to sessions, and whole and
    // unchanged, so members without a typed field are not lost.
    EXPECT_EQ(codex.state, *codex_sent.find("state"));
}

TEST(HostDocumentWire, AKeyRenamedOnOneSideIsAReadErrorNamingTheDocumentAndTheKey) {
    Fixture f;
    // The fixture's own approvals document is empty and has no key to rename, so one waiting entry
    // is made for this test.
    wn::ApprovalEntry waiting{"1", "fp-1"};
    waiting.method = "item/commandExecution/requestApproval";
    struct Case {
        std::string error;
        std::string_view expected;
    };
    // Most cases rename a required key, and the error names the key that the viewer misses, not
    // the unknown one it finds. The message gives no path: the missing `name` is inside the nested
    // workspace, yet only the key is named. The last case keeps the key and changes true to 1,
    // which gives a type error instead.
    const Case cases[] = {
        {viewer_error<wn::NotificationsDocument>(renamed(std::string(kNotificationsText), R"("approvals":2)", R"("waiting":2)")),
         "The host's Notifications document does not read: missing field `approvals`"},
        {viewer_error<wn::PlansDocument>(renamed(compact(json::write_to_value(wn::PlansDocument{{{"release", "Release", 20, 5, "abc"}}, false})),
                                                 R"("bytes":)", R"("size":)")),
         "The host's Plans document does not read: missing field `bytes`"},
        {viewer_error<wn::PlanDocument>(renamed(compact(json::write_to_value(wn::PlanDocument{"release", "Release", "abc", "x", std::nullopt})),
                                                R"("content":)", R"("text":)")),
         "The host's Plan document does not read: missing field `content`"},
        {viewer_error<wn::ManagerDocument>(renamed(std::string(kManagerText), R"("tool_receipts":)", R"("receipts":)")),
         "The host's Manager document does not read: missing field `tool_receipts`"},
        {viewer_error<wn::TerminalDocument>(renamed(std::string(kTerminalText), R"("screen":)", R"("bytes":)")),
         "The host's Terminal document does not read: missing field `screen`"},
        {viewer_error<wn::DiagnosticsDocument>(renamed(std::string(kDiagnosticsText), R"("diagnostics":)", R"("stderr":)")),
         "The host's Diagnostics document does not read: missing field `diagnostics`"},
        {viewer_error<wn::ApprovalsDocument>(renamed(compact(json::write_to_value(wn::ApprovalsDocument{waiting})),
                                                     R"("binding":)", R"("fingerprint":)")),
         "The host's Approvals document does not read: missing field `binding`"},
        {viewer_error<wn::ImageDocument>(renamed(std::string(kRefusedImageText), R"("path":)", R"("file":)")),
         "The host's Image document does not read: missing field `path`"},
        {viewer_error<wn::PluginTabDocument>(renamed(std::string(kPluginTabText), R"("revision":1)", R"("version":1)")),
         "The host's Plugin document does not read: missing field `revision`"},
        {viewer_error<wn::WorkspaceDocument>(renamed(std::string(kWorkspaceText), R"("id":5,"name":"Harbour")",
                                                     R"("id":5,"title":"Harbour")")),
         "The host's Workspace document does not read: missing field `name`"},
        {viewer_error<wn::WorkspaceDocument>(renamed(std::string(kWorkspaceText), R"("room_has_space":[true,true])",
                                                     R"("room_has_space":[true,1])")),
         "The host's Workspace document does not read: invalid type: integer `1`, expected a boolean"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.error, c.expected);

    // The Provider document's fields take their defaults for an older host's
    // document, so a renamed generation is one the viewer does not know;
    // a value of another type is still an error.
    const std::string provider = compact(build_provider_document(f.settings.workspaces[0], scout(), &f.codex, false));
    // The read succeeds and the generation is simply unset, so a caller has to check it before
    // use.
    EXPECT_FALSE(viewer_read_bytes<wn::ProviderDocument>(renamed(provider, R"("generation":3)", R"("epoch":3)")).desk.generation);
    // The first `busy` in these bytes is inside the session's state, so this also shows that an
    // error in the session refuses the whole Provider document.
    EXPECT_TRUE(viewer_error<wn::ProviderDocument>(renamed(provider, R"("busy":false)", R"("busy":"no")"))
                    .starts_with("The host's Provider document does not read: invalid type"));
}

}  // namespace wire_docs
}  // namespace
}  // namespace vantoril::app
