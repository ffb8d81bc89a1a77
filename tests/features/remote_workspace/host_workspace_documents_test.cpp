/*
 * Checks what a host tells a remote viewer about one workspace: which access check each kind of
 * document needs, the notification, plan and plugin documents, and the lists added to the
 * workspace document. The inputs are plain settings, desk facts and a manager snapshot, set up by
 * hand. Results are compared as compact JSON, or read back with the viewer's own readers so that
 * both ends must agree on the keys. Reading a plan also calls a recorder that may change the
 * manager's state, so those tests run a real manager fixture. The longer list tests change shared
 * settings step by step, and each step depends on the ones before it.
 */
#include "features/remote_workspace/host_workspace_documents.h"

#include <gtest/gtest.h>

#include "../../manager/runtime/runtime_support.h"
#include "commands/record_revisions.h"
#include "features/remote_workspace/host_documents.h"
#include "features/remote_workspace/host_workspace_lists.h"
#include "features/remote_workspace/remote_workspace_document.h"
#include "json/record.h"
#include "json/writer.h"
#include "plans/plan_files.h"
#include "support/files.h"
#include "support/run_program.h"
#include "workspace_net/remote_documents.h"

namespace vantoril::app {
namespace {
namespace workspace_docs {

using document_sync::Document;

TEST(HostDocumentRouting, EverySelectorKindHasItsAccessCheck) {
    using A = DocumentAccess;
    // The rows must stand in the order of the alternatives in Document::value, because the loop
    // compares each row's position with the variant's index.
    const std::pair<Document, A> table[] = {
        {Document{Document::Notifications{}}, A::Open},
        {Document{Document::GitChanges{}}, A::Open},
        {Document{Document::GitDiff{"a.txt"}}, A::Open},
        {Document{Document::Manager{}}, A::Open},
        {Document{Document::Workspace{}}, A::Open},
        {Document{Document::Conversation{10}}, A::AgentDesk},
        {Document{Document::Diagnostics{10}}, A::AgentDesk},
        {Document{Document::Provider{10}}, A::AgentDesk},
        {Document{Document::Approvals{10}}, A::AgentDesk},
        {Document{Document::Plans{}}, A::Open},
        {Document{Document::Plan{"release"}}, A::Open},
        {Document{Document::Terminal{7, 0}}, A::TerminalRecord},
        {Document{Document::Connections{}}, A::Open},
        {Document{Document::Folders{"/"}}, A::Administration},
        {Document{Document::Plugin{3}}, A::Open},
        {Document{Document::Image{10, "a.png"}}, A::AgentDesk},
    };
    // A new kind of document without a row here stops the build, so its access level has to be
    // decided when it is added.
    static_assert(std::size(table) == std::variant_size_v<decltype(Document::value)>);
    for (std::size_t i = 0; i < std::size(table); ++i) {
        // Together with the equal counts above, matching positions prove that each kind has
        // exactly one row.
        EXPECT_EQ(table[i].first.value.index(), i);
        EXPECT_EQ(document_access(table[i].first), table[i].second)
            << document_sync::encode_document_selector_json(table[i].first);
    }
}

TEST(HostWorkspaceDocuments, NotificationsListTheWorkspacesDesksAndTasks) {
    DeskFacts desks;
    // Agents 10 and 13 should be listed: 11 is in another workspace, and 12 is in the right one
    // but closed.
    for (auto [agent, workspace, closed] : {std::tuple{10u, 5u, false}, {11u, 6u, false}, {12u, 5u, true}, {13u, 5u, false}}) {
        window::AgentDeskFacts a;
        a.agent_id = agent;
        a.workspace_id = storage::WorkspaceId{workspace};
        a.closed = closed;
        a.generation = 2;
        a.name = "agent " + std::to_string(agent);
        desks.agents.push_back(a);
    }
    // Index 3 is agent 13. It has exited but is not closed, so it stays in the list and is marked
    // as stopped.
    desks.agents[3].activity = "Reading files";
    desks.agents[3].exited = true;
    manager::ManagerSnapshot state;
    for (auto [id, workspace] : {std::pair{1u, 5u}, {2u, 6u}}) {
        manager::ManagedTask t;
        t.id = id;
        t.workspace_id = workspace;
        t.revision = 4;
        state.tasks.push_back(t);
    }
    // The second argument holds approval counts by position in desks.agents, counted before any
    // desk is filtered out. The 2 at position 0 belongs to agent 10, and agent 13 takes the 0 at
    // position 3.
    const json::Value document = build_notifications_document(desks, {2, 0, 0, 0}, state, 5);
    // The text is compared literally, so key order counts. An activity that was not set is written
    // as null, not as an empty string.
    EXPECT_EQ(json::write_compact(document),
              R"({"agents":[{"activity":null,"approvals":2,"generation":2,"id":10,"name":"agent 10","stopped":false},)"
              R"({"activity":"Reading files","approvals":0,"generation":2,"id":13,"name":"agent 13","stopped":true}],)"
              R"("tasks":[{"id":1,"revision":4,"state":"todo"}]})");
}

TEST(HostWorkspaceDocuments, AWorkspaceWithNoAgentsOrTasksListsEmptyArrays) {
    DeskFacts desks;
    // The one desk belongs to workspace 6, so the list for workspace 5 is empty because of the
    // filter and not for lack of desks.
    desks.agents.resize(1);
    desks.agents[0].agent_id = 3;
    desks.agents[0].workspace_id = storage::WorkspaceId{6};
    const manager::ManagerSnapshot state;
    EXPECT_TRUE(list_host_agents_json(desks, {}, 5).empty());
    // The approvals list is empty although there is a desk, so a missing count must not keep the
    // desk from being listed.
    EXPECT_EQ(list_host_agents_json(desks, {}, 6).size(), 1u);
    EXPECT_TRUE(list_host_tasks_json(state, 5).empty());
    EXPECT_EQ(json::write_compact(build_notifications_document(desks, {}, state, 5)), R"({"agents":[],"tasks":[]})");
}

// Fixture with a workspace whose folder already holds one plan, "release". Its title comes from
// the heading line of the text.
struct PlanFolder {
    test::TempDir dir;
    storage::Workspace workspace;
    PlanFolder() {
        workspace.id = storage::WorkspaceId{5};
        workspace.directory = dir.path();
        // The new plan is written without a revision; the test that rewrites it passes the
        // revision it has read.
        EXPECT_TRUE(plans::write_plan(workspace.directory, "release", "# Release\n\nShip it.\n", std::nullopt).ok());
    }
};

TEST(HostWorkspaceDocuments, APlanReadRecordsItsObservationOnlyWhenTheStateLacksIt) {
    PlanFolder f;
    manager::runtime::testing::RuntimeFixture manager;
    manager.start(manager::testing::base_state());
    int writes = 0;
    // Stands in for the host's recorder and counts the calls that really changed something. A
    // change is seen by comparing the manager's generation before and after, so a call that finds
    // its observation already stored adds nothing.
    PlanObservationRecorder record = [&](const manager::runtime::ObservedPlan& plan) {
        const std::uint64_t generation = manager.rt->generation;
        auto recorded = manager::runtime::record_observed_plan_revisions(*manager.rt, plan);
        if (manager.rt->generation != generation) ++writes;
        return recorded;
    };
    // The first read finds no observation of this plan in the state and must record one.
    auto first = build_plan_document(f.workspace, "release", record);
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_EQ(writes, 1);
    EXPECT_TRUE(first.value().find("observation_error")->is_null());
    EXPECT_EQ(first.value().find("title")->as_string(), "Release");
    // The pointer leads into the manager's own list of plans. It is used only before the next
    // recording, which may change that list.
    const manager::PlanMetadata* seen = nullptr;
    for (const manager::PlanMetadata& p : manager.rt->state.plans.plans)
        if (p.workspace_id == 5 && p.name == "release") seen = &p;
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(seen->last_seen_title, "Release");
    // The state holds the same revision as the document the viewer got, which is what lets a later
    // read recognise the plan as already seen.
    EXPECT_EQ(seen->last_seen_content_revision, first.value().find("revision")->as_string());
    // Read again every 1.5 s by a viewer: the state already holds it.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(build_plan_document(f.workspace, "release", record).ok());
    // Three more reads went through the same recorder and left the generation alone, so the count
    // is still 1.
    EXPECT_EQ(writes, 1);
    // A changed plan is observed again.
    const std::string revision = first.value().find("revision")->as_string();
    ASSERT_TRUE(plans::write_plan(f.workspace.directory, "release", "# Release\n\nShip it today.\n", revision).ok());
    ASSERT_TRUE(build_plan_document(f.workspace, "release", record).ok());
    // Only the body changed and the title is still "Release", so the second recording must come
    // from the new content revision.
    EXPECT_EQ(writes, 2);
}

TEST(HostWorkspaceDocuments, APlanWhoseObservationFailsIsStillServed) {
    PlanFolder f;
    manager::runtime::testing::RuntimeFixture manager;
    manager.start(manager::testing::base_state());
    // Set before any read, so the first attempt to record is already turned away. It is reset
    // further down, before the plans are listed.
    manager.rt->save_in_flight = 1;  // the storage gate is closed
    PlanObservationRecorder closed = [&](const manager::runtime::ObservedPlan& plan) {
        return manager::runtime::record_observed_plan_revisions(*manager.rt, plan);
    };
    // Without a manager nothing can be recorded: the same text.
    for (const PlanObservationRecorder& record : {closed, PlanObservationRecorder{}}) {
        // A failed recording must not fail the read: the result is still a success, with the
        // reason in its own field beside the full content.
        auto plan = build_plan_document(f.workspace, "release", record);
        ASSERT_TRUE(plan.ok());
        EXPECT_EQ(plan.value().find("observation_error")->as_string(),
                  "Wait for saving, or resolve the manager storage error");
        EXPECT_NE(plan.value().find("content")->as_string().find("Ship it."), std::string::npos);
    }
    manager.rt->save_in_flight.reset();
    // The listing takes no recorder, so unlike reading a single plan it has no observation to
    // report.
    auto listed = build_plans_document(f.workspace);
    ASSERT_TRUE(listed.ok()) << listed.error();
    ASSERT_EQ(listed.value().find("plans")->as_array().size(), 1u);
    EXPECT_EQ(listed.value().find("plans")->as_array()[0].find("name")->as_string(), "release");
    // A plan that does not exist fails as a whole, in contrast to a plan that is there but could
    // not be recorded.
    EXPECT_FALSE(build_plan_document(f.workspace, "missing", closed).ok());
}

TEST(HostWorkspaceDocuments, PlanEntriesKeepTheListingsOrderAndWriteAMissingRevisionAsNull) {
    // The values are name, title, revision, size in bytes and time of update. The JSON has the
    // same five in alphabetical order of their keys.
    const plans::PlanSummary road{"road", "Road map", "0123456789abcdef", 12, 1700};
    // Without a revision the key must still be written, as null, so that an entry has the same
    // five keys either way.
    const plans::PlanSummary unread{"quay", "quay", std::nullopt, 70000, 0};
    const struct {
        const char* name;
        std::vector<plans::PlanSummary> summaries;
        const char* written;
    } cases[] = {
        {"no plans", {}, "[]"},
        {"one plan", {road},
         R"([{"bytes":12,"name":"road","revision":"0123456789abcdef","title":"Road map","updated":1700}])"},
        {"a plan without a revision", {unread},
         R"([{"bytes":70000,"name":"quay","revision":null,"title":"quay","updated":0}])"},
        {"listing order", {unread, road},
         R"([{"bytes":70000,"name":"quay","revision":null,"title":"quay","updated":0},)"
         R"({"bytes":12,"name":"road","revision":"0123456789abcdef","title":"Road map","updated":1700}])"},
    };
    // Each row goes through the projection alone, with no files involved, and the row's name
    // identifies it if the text differs.
    for (const auto& c : cases)
        EXPECT_EQ(json::write_compact(project_plan_list_entries(c.summaries)), c.written) << c.name;
}

TEST(HostWorkspaceDocuments, ThePlansDocumentReadsAsTheViewersPlanList) {
    PlanFolder f;
    // A plan above the plan size limit is not read: it is listed without a revision.
    const std::string big(256 * 1024 + 1, 'x');
    // 256 * 1024 + 1 = 262145 bytes, one more than the limit. The file is put into the folder
    // directly instead of through write_plan.
    test::write_file(std::filesystem::path(f.workspace.directory) / "plans" / "blob.md", big);
    auto listed = build_plans_document(f.workspace);
    ASSERT_TRUE(listed.ok()) << listed.error();
    // The viewer's own reader takes the host's document, so a key or type on which the two ends
    // differ would show up here.
    auto read = workspace_net::read_document<workspace_net::PlansDocument>(listed.value());
    ASSERT_TRUE(read.ok()) << read.error();
    ASSERT_EQ(read.value().plans.size(), 2u);
    EXPECT_EQ(read.value().plans[0].name, "blob");
    // The size is still given for a plan whose content was not read.
    EXPECT_EQ(read.value().plans[0].bytes, big.size());
    EXPECT_FALSE(read.value().plans[0].revision.has_value());
    EXPECT_EQ(read.value().plans[1].name, "release");
    EXPECT_EQ(read.value().plans[1].title, "Release");
    EXPECT_TRUE(read.value().plans[1].revision.has_value());
    EXPECT_GT(read.value().plans[1].updated, 0u);
    // Leaving out a plan's revision does not make the list count as cut short: both plans are in
    // it.
    EXPECT_FALSE(read.value().truncated);
}

// Plugins that have a command can be shown only from a panel that is already open. With none open
// the builder refuses instead of starting the command, while a plugin without a command is
// described from its settings.
TEST(HostWorkspaceDocuments, APluginDocumentNeverStartsAProcess) {
    storage::Workspace w;
    w.id = storage::WorkspaceId{5};
    auto plugin = [&](std::uint64_t id, bool enabled, bool panel, std::string command) {
        storage::WorkspacePlugin p;
        p.id = id;
        p.enabled = enabled;
        p.panel = panel;
        p.url = "https://example.invalid/tab";
        p.server.name = "Tab " + std::to_string(id);
        p.server.command = std::move(command);
        w.plugins.push_back(p);
    };
    // Plugin 1 is a plain tab with an address, 2 needs a running command, 3 is disabled and 4 has
    // no panel. Number 9, used below, does not exist.
    plugin(1, true, true, "");
    plugin(2, true, true, "/usr/bin/plugin");
    plugin(3, false, true, "");
    plugin(4, true, false, "");
    // The content is arbitrary. The value 9 merely makes this panel recognisable when it comes
    // back.
    json::Object panel;
    panel.set("revision", json::Value(std::uint64_t{9}));
    const json::Value open_panel(std::move(panel));
    // The open field is the panel as it stands at the time of the request, or nothing when none is
    // open. A null refusal means that a document is expected.
    struct Case {
        std::uint64_t plugin;
        std::optional<json::Value> open;
        const char* refusal;
    };
    const Case cases[] = {
        {1, std::nullopt, nullptr},       {2, std::nullopt, "Plugin panel is not open"},
        {2, open_panel, nullptr},         {3, std::nullopt, "This plugin has no workspace tab"},
        {4, std::nullopt, "This plugin has no workspace tab"}, {9, std::nullopt, "This plugin has no workspace tab"},
    };
    // Plugin 2 appears twice, without and with an open panel, and that alone turns the refusal
    // into a document. Disabled, without a panel and unknown all give the same sentence.
    for (const Case& c : cases) {
        auto document = build_plugin_document(w, c.plugin, c.open);
        if (c.refusal) {
            ASSERT_FALSE(document.ok()) << c.plugin;
            EXPECT_EQ(document.error(), c.refusal);
            continue;
        }
        ASSERT_TRUE(document.ok()) << c.plugin;
        // An open panel is handed on unchanged; the written form below is built from the settings
        // of plugin 1.
        if (c.open) EXPECT_EQ(document.value(), *c.open);
        else
            EXPECT_EQ(json::write_compact(document.value()),
                      R"({"busy":false,"error":"","name":"Tab 1","plugin":1,"revision":1,)"
                      R"("view":{"blocks":[],"title":"Tab 1","url":"https://example.invalid/tab"}})");
    }
}


// Walks one workspace with two rooms through the lists of its document. Settings, desks and state
// are shared by all steps, so the changes made on the way are undone where later checks need the
// earlier state.
TEST(HostWorkspaceLists, RoomSpaceCampusRowsAndTheHostsActiveAgents) {
    storage::Settings settings;
    storage::Workspace w;
    w.id = storage::WorkspaceId{5};
    // Names, ids and seats are matched by position: "Build" is room 51 with three seats and
    // "Review" is room 52 with three.
    w.groups = {"Build", "Review"};
    w.group_ids = {storage::GroupId{51}, storage::GroupId{52}};
    w.seats = {3, 3};
    settings.workspaces = {w};
    storage::Workspace other;
    other.id = storage::WorkspaceId{6};
    settings.workspaces.push_back(other);
    // A saved conversation whose agent 90 has no desk. It should still appear in its room, as an
    // entry that is not running.
    storage::ConversationProfile saved;
    saved.agent_id = 90;
    saved.workspace_id = 5;
    saved.group_id = 52;
    saved.name = "Cy";
    saved.provider = providers::ProviderCli::ClaudeCode;
    saved.runtime.model = "sonnet";
    settings.conversations = {saved};
    settings.accounts = {storage::ProviderAccount{true, 3, "Work", providers::ProviderCli::Codex}};
    DeskFacts desks;
    window::TerminalDeskFacts t;
    t.terminal_id = 7;
    t.name = "shell";
    t.workspace_id = storage::WorkspaceId{5};
    t.room_id = storage::GroupId{51};
    desks.terminals = {t};
    // Agents 10 and 11 share the room "Build", 12 works in the other workspace, and 13 has exited
    // but still has its desk in "Review".
    for (auto [agent, workspace, room, exited] :
         {std::tuple{10u, 5u, 51u, false}, {11u, 5u, 51u, false}, {12u, 6u, 0u, false}, {13u, 5u, 52u, true}}) {
        window::AgentDeskFacts a;
        a.agent_id = agent;
        a.workspace_id = storage::WorkspaceId{workspace};
        a.room_id = storage::GroupId{room};
        a.exited = exited;
        a.name = "agent " + std::to_string(agent);
        a.desk = window::DeskId{agent};
        desks.agents.push_back(a);
    }
    manager::ManagerSnapshot state;
    // Build: one terminal and two desks in three seats is full, unless one of
    // them is the workspace manager.
    const auto room_space = [&](std::size_t workspace) {
        workspace_net::WorkspaceDocument view;
        add_workspace_view_lists(view, settings, workspace, desks, state);
        return json::write_compact(*json::write_to_value(view).as_object().find("room_has_space"));
    };
    EXPECT_EQ(room_space(0), "[false,true]");
    // Agent 11 becomes manager of the whole workspace. Its seat no longer counts, so "Build" has 1
    // terminal + 1 desk = 2 of 3 seats taken.
    manager::ManagerRecord role;
    role.agent_id = 11;
    role.scope.value = manager::WorkspaceScope{5};
    state.managers.push_back(role);
    EXPECT_EQ(room_space(0), "[true,true]");
    // A terminal still starting takes its seat.
    desks.pending_starts = {{storage::WorkspaceId{5}, storage::GroupId{51}, "build"}};
    // The pending start makes it 2 + 1 = 3 of 3, and the room is full again.
    EXPECT_EQ(room_space(0), "[false,true]");
    // Must be cleared before the lists below are built, or the pending terminal would still be
    // part of the input.
    desks.pending_starts.clear();
    EXPECT_EQ(room_space(1), "[]") << "a workspace without rooms";

    workspace_net::WorkspaceDocument lists;
    add_workspace_view_lists(lists, settings, 0, desks, state);
    const json::Value written = json::write_to_value(lists);
    const json::Object& document = written.as_object();
    EXPECT_EQ(document.find("agent_capacity")->as_u64(), 32u);
    // Running are desks 10 and 11 here and 12 in the other workspace, three in all; terminal 7
    // makes four. The count is for the whole host, not for this workspace.
    EXPECT_EQ(document.find("active_agents")->as_u64(), 4u) << "the other workspace's desk counts, the stopped one not";
    EXPECT_TRUE(document.find("agent_placement")->as_bool());
    // One inner list per room, in the order of the rooms. Within a room the terminal comes first,
    // then the desks, then saved conversations.
    const json::Array& campus = document.find("campus")->as_array();
    ASSERT_EQ(campus.size(), 2u);
    ASSERT_EQ(campus[0].as_array().size(), 3u);
    EXPECT_EQ(campus[0].as_array()[0].find("terminal")->as_u64(), 7u);
    EXPECT_EQ(campus[0].as_array()[0].find("state")->as_string(), "Terminal");
    EXPECT_EQ(campus[0].as_array()[1].find("id")->as_u64(), 64u);
    // This is agent 11, which the role added above marks as manager. The role frees its seat but
    // does not take it out of the room.
    EXPECT_EQ(campus[0].as_array()[2].find("role")->as_string(), "WorkspaceManager");
    const json::Array& review = campus[1].as_array();
    ASSERT_EQ(review.size(), 2u);
    // Agent 13 has exited, but its desk still has an entry.
    EXPECT_EQ(review[0].find("state")->as_string(), "Offline");
    const json::Value& cy = review[1];
    // An entry's id is not its agent's number: this one carries agent 90 in a field of its own.
    EXPECT_EQ(cy.find("id")->as_u64(), 100000u);
    EXPECT_EQ(cy.find("agent")->as_u64(), 90u);
    EXPECT_EQ(cy.find("status")->as_string(), "Saved");
    EXPECT_EQ(cy.find("bubble")->as_string(), "Saved \u00B7 Not running");
    EXPECT_EQ(cy.find("model_provider")->as_string(), "sonnet \u00B7 Claude Code");
    // Its summary names the model and the provider; nothing of a run.
    EXPECT_EQ(json::write_compact(*cy.find("summary")),
              R"({"additional_tasks":0,"allow_edits":null,"context_percent":null,"context_size":null,)"
              R"("context_used":null,"coordination":null,"credits":null,"effort":"","limits":null,"model":"sonnet",)"
              R"("provider":"Claude Code","room":"","tasks":[]})");
    EXPECT_EQ(json::write_compact(*cy.find("color")), "[160,160,170,255]");
    ASSERT_EQ(document.find("kept_agents")->as_array().size(), 1u);
    // The revision is a digest written in hexadecimal, 64 digits long.
    EXPECT_EQ(document.find("kept_agents")->as_array()[0].find("revision")->as_string().size(), 64u);
    EXPECT_TRUE(document.find("history")->as_array().empty());
    // The accounts an agent may switch to, by name and kind only.
    EXPECT_EQ(json::write_compact(*document.find("accounts")),
              R"([{"api_key":true,"id":3,"name":"Work","provider":"Codex"}])");
    EXPECT_TRUE(document.find("terminal_profiles")->as_array().empty());
    // Only the accounts that may run for the workspace's folder are offered.
    settings.accounts.push_back(storage::ProviderAccount{false, 4, "Linux", providers::ProviderCli::Codex});
    settings.accounts.push_back(storage::ProviderAccount{false, 5, "Home", providers::ProviderCli::ClaudeCode});
    // Environments are looked up by account id. Account 4 is set to another one and drops out, 5
    // matches and stays, and 3 has no entry and is offered as before.
    settings.account_environments[4] = "wsl:ubuntu";
    settings.account_environments[5] = "windows";
    workspace_net::WorkspaceDocument matched;
    add_workspace_view_lists(matched, settings, 0, desks, state);
    EXPECT_EQ(json::write_compact(*json::write_to_value(matched).as_object().find("accounts")),
              R"([{"api_key":true,"id":3,"name":"Work","provider":"Codex"},)"
              R"({"api_key":false,"id":5,"name":"Home","provider":"Claude"}])");
    // Goes back to the single account and no environments before the last check.
    settings.accounts.resize(1);
    settings.account_environments.clear();

    // With the provider's default model the line still reads "<model> · <provider>".
    settings.conversations[0].runtime.model.clear();
    workspace_net::WorkspaceDocument defaulted;
    add_workspace_view_lists(defaulted, settings, 0, desks, state);
    const json::Value again = json::write_to_value(defaulted);
    // Room 1, entry 1 is the same saved conversation as before, now without a model.
    const json::Value& saved_entry = again.as_object().find("campus")->as_array()[1].as_array()[1];
    // The space before the separator stays although nothing precedes it, so the line keeps its
    // shape.
    EXPECT_EQ(saved_entry.find("model_provider")->as_string(), " \u00B7 Claude Code");
    EXPECT_EQ(saved_entry.find("summary")->find("model")->as_string(), "");
}

// Profiles, kept agents and history of one workspace, in settings order, each
// with the revision of the record as it stands; a profile at a workspace
// position beyond the list belongs to none.
TEST(HostWorkspaceLists, SavedRecordsOfTheWorkspaceCarryTheirCurrentRevisions) {
    // The data mixes two workspaces in each list, so position in a result differs from position in
    // the settings.
    storage::Settings settings;
    for (std::uint64_t id : {5u, 6u}) settings.workspaces.emplace_back().id = storage::WorkspaceId{id};
    // Profiles name their workspace by position, not by id: 0 is workspace 5, 1 is workspace 6,
    // and 7 lies beyond the two entries. Conversations and sessions below use the id itself.
    for (auto [name, position] : {std::pair{"a", 0u}, {"b", 1u}, {"c", 7u}, {"d", 0u}}) {
        // The reference is used up before the next emplace_back, which may move the elements.
        storage::LaunchProfile& p = settings.profiles.emplace_back();
        p.name = name;
        p.workspace = position;
    }
    for (auto [name, workspace] : {std::pair{"Ann", 6u}, {"Bo", 5u}, {"Cy", 5u}}) {
        storage::ConversationProfile& c = settings.conversations.emplace_back();
        c.name = name;
        c.workspace_id = workspace;
    }
    for (auto [session, workspace] : {std::pair{"s1", 5u}, {"s2", 6u}, {"s3", 5u}}) {
        storage::ProviderSessionRecord& r = settings.session_history.emplace_back();
        r.session_id = session;
        r.workspace_id = workspace;
    }

    const auto profiles = list_terminal_profiles_json(settings, storage::WorkspaceId{5});
    ASSERT_EQ(profiles.size(), 2u);
    EXPECT_EQ(profiles[0].profile.name, "a");
    EXPECT_EQ(profiles[1].profile.name, "d");
    // The second profile listed is the fourth in the settings, since "b" and "c" are skipped. A
    // revision computed from the result's own index would be that of "b".
    EXPECT_EQ(profiles[1].revision, window::launch_profile_json_digest_hex(settings.profiles[3]));
    const auto kept = list_kept_agents_json(settings, storage::WorkspaceId{5});
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].profile.name, "Bo");
    EXPECT_EQ(kept[1].revision, window::conversation_profile_json_digest_hex(settings.conversations[2]));
    const auto history = list_host_session_history_json(settings, storage::WorkspaceId{5});
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0].session.session_id, "s1");
    // A history entry carries its digest as key, where profiles and kept agents call it revision.
    EXPECT_EQ(history[1].key, window::provider_session_json_digest_hex(settings.session_history[2]));
    // A workspace the settings do not hold gives empty lists and no error.
    EXPECT_TRUE(list_terminal_profiles_json(settings, storage::WorkspaceId{9}).empty());
    EXPECT_TRUE(list_kept_agents_json(settings, storage::WorkspaceId{9}).empty());
    EXPECT_TRUE(list_host_session_history_json(settings, storage::WorkspaceId{9}).empty());

    // A record changed since it was listed is listed with another revision.
    const std::string before = kept[0].revision;
    settings.conversations[1].name = "Bea";
    // The revision is computed from the record at the time of listing, so a viewer that still
    // holds the old one can be told apart.
    EXPECT_NE(list_kept_agents_json(settings, storage::WorkspaceId{5})[0].revision, before);

    // The viewer's document lists the same entries, under their own keys.
    workspace_net::WorkspaceDocument view;
    // The argument 1 is a position and stands for workspace 6. No desks or manager records are
    // needed, because these three lists come from the settings.
    add_workspace_view_lists(view, settings, 1, DeskFacts{}, manager::ManagerSnapshot{});
    EXPECT_EQ(view.terminal_profiles, list_terminal_profiles_json(settings, storage::WorkspaceId{6}));
    EXPECT_EQ(view.kept_agents, list_kept_agents_json(settings, storage::WorkspaceId{6}));
    EXPECT_EQ(view.history, list_host_session_history_json(settings, storage::WorkspaceId{6}));
    const json::Value written = json::write_to_value(view);
    ASSERT_EQ(written.find("terminal_profiles")->as_array().size(), 1u);
    // Both sides are written as JSON, so the quotes around the digest match.
    EXPECT_EQ(json::write_compact(*written.find("terminal_profiles")->as_array()[0].find("revision")),
              json::write_compact(json::Value(window::launch_profile_json_digest_hex(settings.profiles[1]))));
    ASSERT_EQ(written.find("kept_agents")->as_array().size(), 1u);
    ASSERT_EQ(written.find("history")->as_array().size(), 1u);
    EXPECT_NE(written.find("history")->as_array()[0].find("key"), nullptr);
}

// What the host writes of a running agent is what a viewer's hover card shows.
TEST(HostWorkspaceLists, TheCampusSummaryFeedsTheViewersHoverCard) {
    storage::Settings settings;
    storage::Workspace w;
    w.id = storage::WorkspaceId{5};
    w.groups = {"Build"};
    w.group_ids = {storage::GroupId{51}};
    w.seats = {3};
    settings.workspaces = {w};
    DeskFacts desks;
    for (auto [agent, session] : {std::pair{10u, true}, {11u, false}}) {
        window::AgentDeskFacts a;
        a.agent_id = agent;
        a.desk = window::DeskId{agent};
        a.workspace_id = storage::WorkspaceId{5};
        a.room_id = storage::GroupId{51};
        a.name = "agent " + std::to_string(agent);
        a.provider = providers::ProviderCli::Codex;
        a.model_label = "gpt-5";
        a.effort_label = "high";
        a.has_protocol_session = session;
        // Set to false for both agents, so any difference in what is reported comes from the
        // session.
        a.edits_allowed = false;
        a.coordination = agent == 10u;
        a.context_used = 1200;
        a.context_window = 200000;
        desks.agents.push_back(a);
    }
    // One null document per desk, in the order of desks.agents, so the view is built with nothing
    // from a provider.
    const std::vector<json::Value> provider_documents(desks.agents.size());
    // The view is built first and the lists are then added to the same object. It is turned into
    // JSON after both, since the viewer's readers need parts from each.
    workspace_net::WorkspaceDocument view =
        window::build_remote_workspace_view(settings, 0, desks.terminals, desks.agents, provider_documents, {});
    add_workspace_view_lists(view, settings, 0, desks, manager::ManagerSnapshot{});
    json::Value document = json::write_to_value(view);

    const auto summaries = window::campus_agent_summaries(document);
    ASSERT_EQ(summaries.size(), 2u);
    EXPECT_EQ(summaries.at(10).model, "gpt-5");
    // A reported false is different from no report. Here the value must be present and false; for
    // agent 11 the check is that there is no value.
    EXPECT_EQ(summaries.at(10).allow_edits, false);
    EXPECT_FALSE(summaries.at(11).allow_edits) << "no protocol session: not reported";
    EXPECT_EQ(summaries.at(10).coordination, true);
    EXPECT_FALSE(summaries.at(11).coordination) << "no protocol session: not reported";

    const window::RemoteCampus campus = window::read_remote_campus(document);
    ASSERT_EQ(campus.rosters.size(), 1u);
    ASSERT_EQ(campus.rosters[0].size(), 2u);
    // The hover card's row is read from the same document as the summaries, so the model, effort
    // and context must survive the whole way.
    const campus::CampusAgentRow& row = campus.rosters[0][0];
    EXPECT_EQ(row.agent_id, 10u);
    EXPECT_EQ(row.model, "gpt-5");
    EXPECT_EQ(row.provider, "Codex");
    EXPECT_EQ(row.effort, "high");
    EXPECT_EQ(row.allow_edits, false);
    EXPECT_EQ(row.context_used, 1200u);
    EXPECT_EQ(row.context_window, 200000u);
    EXPECT_FALSE(campus.rosters[0][1].allow_edits);

    // A campus element that does not read leaves the agent's row as the agents list gives it.
    document.as_object().set("campus", json::Value(json::Array{json::Value(json::Array{json::Value("x")})}));
    // The campus now has one room whose only element is the text "x", which is no entry. The
    // reader must pass over it and not fail.
    const window::RemoteCampus bare = window::read_remote_campus(document);
    ASSERT_EQ(bare.rosters[0].size(), 2u);
    // The model came only from the campus summary and is gone, while the provider is still known
    // from the agents list.
    EXPECT_EQ(bare.rosters[0][0].model, "");
    EXPECT_EQ(bare.rosters[0][0].provider, "Codex");
}

}  // namespace workspace_docs
}  // namespace
}  // namespace vantoril::app
