/*
 * Checks the JSON documents a host builds for a viewer from a desk's facts and an optional session
 * state, using ACP, Claude and Codex clients filled in by hand. Most tests set values on a
 * session, build a document and compare parts of it as compact JSON. Several also read it back
 * with read_document, which holds the writer and the viewer's reader to the same field names. One
 * test returns the revision it read with a setting change. The last two publish a console through
 * a SourceConsoleStore into a DocumentSource and inspect the rows, root and log left there.
 */
#include "features/remote_workspace/host_agent_documents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "agents/acp/acp_conversation.h"
#include "agents/claude/claude_conversation.h"
#include "agents/codex/codex_session.h"
#include "agents/settings_view.h"
#include "conversation/console_state.h"
#include "desks/agent_sessions.h"
#include "desks/remote_agent_card.h"
#include "desks/remote_provider_setting.h"
#include "document_sync/document_sources.h"
#include "json/record.h"
#include "json/text_reader.h"
#include "json/writer.h"
#include "desks/agent_adapters.h"
#include "workspace_net/remote_documents.h"

namespace vantoril::app {
namespace {
namespace agent_docs {

// Rooms 20 and 21 belong to this workspace and any other room does not, which decides the group
// member of a Provider document. Its id, 5, differs from the workspace ids given to desk() below,
// and the documents are built all the same.
storage::Workspace harbour() {
    storage::Workspace w;
    w.id = storage::WorkspaceId{5};
    w.group_ids = {storage::GroupId{20}, storage::GroupId{21}};
    return w;
}

// The generation is fixed at 3, and tests compare against that number. The provider is left at its
// default, and closed and exited are set by the tests that need them.
window::AgentDeskFacts desk(std::uint64_t agent, std::uint64_t workspace, std::uint64_t room) {
    window::AgentDeskFacts a;
    a.agent_id = agent;
    a.workspace_id = storage::WorkspaceId{workspace};
    a.room_id = storage::GroupId{room};
    a.name = "Scout";
    a.generation = 3;
    return a;
}

TEST(HostAgentDocuments, FindsTheAgentsDeskOnlyInTheAdmittedWorkspace) {
    DeskFacts desks;
    // Agent id 10 occurs twice, at index 0 in workspace 1 and at index 2 in workspace 0, so a
    // search by agent id alone would give the wrong desk for one of them.
    desks.agents = {desk(10, 1, 20), desk(11, 0, 20), desk(10, 0, 21)};
    window::AgentDeskFacts closed = desk(12, 0, 20);
    closed.closed = true;
    desks.agents.push_back(closed);
    struct Case {
        std::uint64_t workspace;
        std::uint64_t agent;
        std::optional<std::size_t> desk;
    };
    // Workspace 0 with agent 10 gives index 2, past the desk at index 0 with the same id. Agent 11
    // is not found from workspace 1 because its desk is in workspace 0, agent 12 is hidden because
    // its desk is closed, and 99 has no desk.
    const Case cases[] = {{0, 10, 2}, {1, 10, 0}, {1, 11, std::nullopt}, {0, 12, std::nullopt}, {0, 99, std::nullopt}};
    for (const Case& c : cases)
        EXPECT_EQ(agent_desk_in_workspace(desks, storage::WorkspaceId{c.workspace}, c.agent), c.desk) << c.workspace << "/" << c.agent;
}

TEST(HostAgentDocuments, ADeskWithoutASessionHasNoApprovalsNoDiagnosticsAndItsOwnFields) {
    const window::AgentDeskFacts scout = desk(10, 0, 21);
    // A null session state is valid input for the builders: approvals become an empty list and
    // diagnostics an empty string, so a viewer gets a document of the usual shape.
    EXPECT_EQ(json::write_compact(build_approvals_document(scout, nullptr)), "[]");
    EXPECT_EQ(json::write_compact(build_diagnostics_document(nullptr)), R"({"diagnostics":""})");

    struct Case {
        std::uint64_t room;
        bool manager;
        const char* group;
    };
    // Room 21 is one of the workspace's groups and is written as the number 21. Room 7 is not, so
    // the group is null while the other desk fields stay filled. The manager flag is passed in by
    // the caller and copied through.
    for (const Case& c : {Case{21, false, "21"}, Case{7, true, "null"}}) {
        const json::Value provider = build_provider_document(harbour(), desk(10, 0, c.room), nullptr, c.manager);
        const json::Object& o = provider.as_object();
        EXPECT_EQ(json::write_compact(*o.find("group")), c.group);
        EXPECT_EQ(o.find("workspace_manager")->as_bool(), c.manager);
        EXPECT_EQ(o.find("generation")->as_u64(), 3u);
        EXPECT_EQ(o.find("name")->as_string(), "Scout");
        EXPECT_EQ(json::write_compact(*o.find("provider")), R"("Codex")");
        EXPECT_TRUE(o.find("activity")->is_null());
        EXPECT_TRUE(o.find("revision")->is_string());
        EXPECT_TRUE(o.find("switch")->is_object());
        // Members that do not apply are left out rather than written as null, unlike activity
        // above, so a reader must allow for the missing key.
        EXPECT_FALSE(o.contains("state"));
        EXPECT_FALSE(o.contains("maintenance")) << "without the provider library";
    }
    // A desk state without a structured session has no session state either.
    const window::AgentSessionState idle;
    // Here the state pointer is not null but its client is unset, and the result is the same as
    // without a state: no state member.
    const json::Value provider = build_provider_document(harbour(), scout, &idle, false);
    EXPECT_FALSE(provider.as_object().contains("state")) << json::write_compact(provider);
    EXPECT_EQ(json::write_compact(*provider.find("restore_idle")), "false");
    // A desk whose queued work is paused tells the viewer, which offers to enable it.
    window::AgentSessionState paused;
    paused.dispatch_paused = true;
    EXPECT_EQ(json::write_compact(*build_provider_document(harbour(), scout, &paused, false).find("restore_idle")),
              "true");
    // The provider CLI's maintenance, as the agent's card shows it.
    providers::ProviderControls controls;
    // can_cancel, restart_required and the other members keep their defaults, and the comparison
    // with the card's maintenance at the end covers those too.
    controls.status = "codex 1.2.3";
    controls.can_update = true;
    controls.update_label = "Update CLI";
    const json::Value maintained = build_provider_document(harbour(), desk(10, 0, 21), nullptr, false, controls);
    // The viewer's card reads back what the host's card would show.
    const auto provider_read = workspace_net::read_document<workspace_net::ProviderDocument>(maintained);
    ASSERT_TRUE(provider_read.ok()) << provider_read.error();
    // An empty workspace document is enough here: the maintenance shown on the card comes from the
    // Provider document.
    const auto card = window::read_remote_agent_card(10, provider_read.value(), workspace_net::WorkspaceDocument{});
    ASSERT_TRUE(card);
    EXPECT_EQ(card->maintenance, controls);
}

// The maintenance object names every member, the values as they are.
TEST(HostAgentDocuments, ProviderControlsCarryEveryMember) {
    // can_restart and can_update are deliberately not set, and the expected text still lists them
    // as false: a default value is written, not dropped. The ellipsis is expected as the character
    // itself, not as an escape.
    providers::ProviderControls c;
    c.status = "codex 1.2.3";
    c.output = "updating\u2026";
    c.updating = true;
    c.can_cancel = true;
    c.update_label = "Update CLI";
    c.restart_required = true;
    EXPECT_EQ(json::write_compact(json::write_to_value(c)),
              R"({"can_cancel":true,"can_restart":false,"can_update":false,"output":"updating…",)"
              R"("restart_required":true,"status":"codex 1.2.3","update_label":"Update CLI","updating":true})");
    // The Provider document carries the same object.
    const json::Value document = build_provider_document(harbour(), desk(10, 0, 21), nullptr, false, c);
    ASSERT_TRUE(document.find("maintenance"));
    // Both sides are written compactly and compared as text, so a member lost or renamed on the
    // way into the document shows up.
    EXPECT_EQ(json::write_compact(*document.find("maintenance")), json::write_compact(json::write_to_value(c)));
}

TEST(HostAgentDocuments, AnAcpAgentsStateCarriesItsSettingsView) {
    window::AgentSessionState s;
    // The client is attached first, because acp_of returns the conversation held inside it. The
    // reference then changes the session directly, with no need to put anything back.
    s.client = window::make_acp_client(agents::AcpConversation());
    agents::AcpConversation& c = *window::acp_of(s);
    c.session_id = "sess-1";
    c.busy = true;
    c.models = {{"m1", "One"}, {"m2", "Two"}};
    c.current_model = "m1";
    c.modes = {{"code", "Code"}};
    c.current_mode = "code";
    c.config_options = {{"sandbox", "Sandbox", "other", "on", {{"on", "On", ""}, {"off", "Off", ""}}}};
    // The pending change asks for m2 while current_model stays m1. Both travel in the view, so a
    // viewer can tell a requested setting from the one in force.
    c.pending_settings = {{"model", "m2"}};
    c.setting_error = "Provider refused the mode";
    const json::Value provider = build_provider_document(harbour(), desk(10, 0, 20), &s, false);
    const json::Value* settings = provider.find("state")->find("settings");
    ASSERT_TRUE(settings);
    // The view is parsed back into its own type and compared as a whole with one made straight
    // from the conversation. A member lost on the way fails even if no line here names it.
    auto view = json::read_from_value<agents::SettingsView>(*settings);
    ASSERT_TRUE(view.ok()) << view.error();
    EXPECT_EQ(view.value(), agents::provider_settings_view(c));
    EXPECT_EQ(view.value().models[1], (std::pair<std::string, std::string>{"m2", "Two"}));
    EXPECT_EQ(view.value().pending_settings.at("model"), "m2");
    // The viewer reads the same view from the Provider document's record.
    const auto read = workspace_net::read_document<workspace_net::ProviderDocument>(provider);
    ASSERT_TRUE(read.ok()) << read.error();
    ASSERT_TRUE(read.value().session);
    // This goes through the viewer's record type instead of reading the settings member alone, so
    // the nesting of the session's state is tested as well.
    EXPECT_EQ(read.value().session->settings, agents::provider_settings_view(c));
    EXPECT_EQ(read.value().desk.name, "Scout");
    EXPECT_EQ(read.value().desk.generation, 3u);
    // The keys the host merges under are the records' own: one renamed is missed loudly.
    EXPECT_EQ(json::field_key<&workspace_net::ProviderSessionDocument::state>(), "state");
    std::string renamed = json::write_compact(provider);
    // The quotes are part of the search, which keeps it from matching inside a longer key. The
    // text is 15 characters long, 13 for the name and two quotes, and the replace below relies on
    // that length.
    const std::size_t at = renamed.find("\"current_model\"");
    ASSERT_NE(at, std::string::npos);
    renamed.replace(at, 15, "\"model_now\"");
    const auto misread = workspace_net::read_document<workspace_net::ProviderDocument>(*json::parse(renamed));
    // A missing member must fail the read and be named in the error. If the reader filled in a
    // default instead, a renamed field would reach the viewer as an empty model.
    ASSERT_FALSE(misread.ok());
    EXPECT_TRUE(misread.error().starts_with("The host's Provider document does not read: ")) << misread.error();
    EXPECT_NE(misread.error().find("current_model"), std::string::npos) << misread.error();

    // A Codex agent's state has none.
    window::AgentSessionState codex;
    // The state member itself is present for Codex, as the lookup goes through it; the settings
    // view alone is absent.
    codex.client = window::make_codex_client(std::make_unique<agents::CodexSession>());
    EXPECT_FALSE(build_provider_document(harbour(), desk(10, 0, 20), &codex, false).find("state")->find("settings"));
}

// The workspace document lists an ACP agent's provider document with its
// settings view, so a viewer's page has its effort picker; the effort picked
// there is one the host takes. Codex keeps its own lists.
TEST(HostAgentDocuments, AListedAcpAgentCarriesItsSettingsViewAndTakesItsEffort) {
    // The generation passed to listed_provider_document is 3, and the same number goes into the
    // later revision and the setting action, so they all speak of one document.
    window::AgentSessionState s;
    s.client = window::make_acp_client(agents::AcpConversation());
    agents::AcpConversation& c = *window::acp_of(s);
    c.initialized = true;
    c.session_id = "sess-1";
    c.models = {{"m1", "One"}};
    c.config_options = {{"effort", "Effort", "thought_level", "low", {{"low", "Low", ""}, {"high", "High", ""}}}};
    const json::Value listed = listed_provider_document(s, 3);
    const auto read = workspace_net::read_document<workspace_net::ProviderDocument>(listed);
    ASSERT_TRUE(read.ok()) << read.error();
    ASSERT_TRUE(read.value().session);
    EXPECT_EQ(read.value().session->settings, agents::provider_settings_view(c));
    // An absent revision turns into an empty string, which then fails the comparison below as an
    // ordinary mismatch rather than by reading an empty optional.
    const std::string revision = read.value().desk.revision.value_or("");
    EXPECT_EQ(revision, window::agent_provider_document(s, 3).find("revision")->as_string());
    // The setting's name is the prefix config: followed by the option's id, here effort, and high
    // is the id of one of its choices. The revision is the one taken from the listed document.
    const window::WorkspaceCommandOutcome outcome = window::apply_remote_provider_setting(
        s, workspace_net::Action::ProviderSetting{7, 3, revision, "config:effort", "high"});
    // Refusal alone is ruled out. The test leaves open how far the change has got, and the
    // outcome's text is printed if the host turns it down.
    EXPECT_NE(outcome.kind, window::OutcomeClass::Refused) << outcome.text;

    window::AgentSessionState codex;
    codex.client = window::make_codex_client(std::make_unique<agents::CodexSession>());
    EXPECT_FALSE(listed_provider_document(codex, 3).find("state")->find("settings"));
}

// The keys of an object, in its order.
std::vector<std::string> keys_of(const json::Value& object) {
    std::vector<std::string> out;
    for (const auto& [key, value] : object.as_object()) out.emplace_back(key);
    // Sorting makes the result comparable with a list passed through sorted(), whatever order the
    // object keeps its members in.
    std::sort(out.begin(), out.end());
    return out;
}

// The list is taken by value, so callers can pass a braced list and their own vectors stay as they
// were.
std::vector<std::string> sorted(std::vector<std::string> keys) {
    std::sort(keys.begin(), keys.end());
    return keys;
}

// The key lists are compared for equality, so a member added to a state fails here just like one
// removed. A change to a session's state therefore has to be entered in these lists on purpose.
TEST(HostAgentDocuments, EachSessionsStateHasTheMembersOfItsKind) {
    const std::vector<std::string> acp_keys = sorted(
        {"settings", "has_session", "active_items", "recent_activity", "ready", "busy", "error", "model", "mode",
         "setting_error", "uncertain", "models", "modes", "pending_settings", "context_used", "context_size",
         "context_percent", "reported_credits", "rate_limits", "history_trimmed", "config_options", "tasks",
         "queued", "can_steer"});
    // Codex has its own vocabulary: has_thread instead of has_session and selected_model instead
    // of model, and it has no can_steer, queued or tasks. Code that reads a state has to know
    // which kind it holds.
    const std::vector<std::string> codex_keys = sorted(
        {"has_thread", "effort_summary", "context_used", "context_size", "ready", "busy", "error", "models",
         "selected_model", "effort", "history_trimmed", "efforts", "uncertain", "rate_limits", "permissions",
         "permission_options"});
    window::AgentSessionState kiro;
    // The conversations are empty, which shows that the members do not depend on their values:
    // even an unused session writes its full set of keys.
    kiro.client = window::make_acp_client(agents::AcpConversation());
    window::AgentSessionState claude;
    claude.client = window::make_claude_client(agents::ClaudeConversation());
    window::AgentSessionState codex;
    codex.client = window::make_codex_client(std::make_unique<agents::CodexSession>());
    struct Case {
        const char* kind;
        const window::AgentSessionState* state;
        const std::vector<std::string>* keys;
    };
    // Claude Code takes no setting from a viewer: its state offers no settings view.
    std::vector<std::string> claude_keys = acp_keys;
    // The copy starts with the 24 ACP keys and loses one, so apart from settings Claude Code's
    // state must match the ACP form exactly.
    std::erase(claude_keys, "settings");
    for (const Case& c : {Case{"Kiro", &kiro, &acp_keys}, Case{"Claude", &claude, &claude_keys},
                          Case{"Codex", &codex, &codex_keys}}) {
        const json::Value provider = build_provider_document(harbour(), desk(10, 0, 20), c.state, false);
        ASSERT_TRUE(provider.find("state")) << c.kind;
        EXPECT_EQ(keys_of(*provider.find("state")), *c.keys) << c.kind;
    }
}

// A running Kiro turn: its tool calls, activity and settings as the viewer's
// provider state shows them; an ACP agent takes no steering message.
TEST(HostAgentDocuments, AnAcpTurnShowsItsActiveItemsAndActivity) {
    window::AgentSessionState s;
    s.client = window::make_acp_client(agents::AcpConversation());
    agents::AcpConversation& c = *window::acp_of(s);
    c.initialized = true;
    c.session_id = "sess-1";
    c.busy = true;
    c.active_turn = agents::ActiveTurn{agents::DeliveryRef::undelivered(), 1, 1};
    // Each call becomes a two-element array of id and title in the document, in the order given
    // here.
    c.turn_tool_calls = {{"call-1", "Read mill.rs"}, {"call-2", "Run tests"}};
    c.display.append_recent_activity_text("Started \u00B7 Read mill.rs");
    c.display.append_recent_activity_text("Mode \u00B7 code");
    c.display.rate_limits = *json::parse(R"({"credits":3})");
    c.display.context_percent = 41.5;
    // No model list is filled in, yet the state must name this model: the current model is
    // reported as it stands, without being looked up among the offered ones.
    c.current_model = "claude-sonnet";
    c.current_mode = "code";
    c.pending_settings = {{"config:effort", "high"}};
    c.setting_error = "Mode refused";
    const json::Value provider = build_provider_document(harbour(), desk(10, 0, 20), &s, false);
    const json::Value& state = *provider.find("state");
    EXPECT_EQ(json::write_compact(*state.find("active_items")), R"([["call-1","Read mill.rs"],["call-2","Run tests"]])");
    EXPECT_EQ(json::write_compact(*state.find("recent_activity")),
              "[\"Started \u00B7 Read mill.rs\",\"Mode \u00B7 code\"]");
    EXPECT_EQ(json::write_compact(*state.find("queued")), "[]");
    EXPECT_EQ(json::write_compact(*state.find("tasks")), "[]");
    EXPECT_EQ(json::write_compact(*state.find("can_steer")), "false") << "Kiro takes no message during a turn";
    EXPECT_EQ(json::write_compact(*state.find("busy")), "true");
    EXPECT_EQ(state.find("model")->as_string(), "claude-sonnet");
    EXPECT_EQ(state.find("mode")->as_string(), "code");
    EXPECT_EQ(state.find("setting_error")->as_string(), "Mode refused");
    EXPECT_EQ(json::write_compact(*state.find("pending_settings")), R"({"config:effort":"high"})");
    EXPECT_EQ(json::write_compact(*state.find("rate_limits")), R"({"credits":3})");
    EXPECT_EQ(json::write_compact(*state.find("context_percent")), "41.5");
    // The credits inside rate_limits do not spill over into this member. It stays null until it is
    // given a value of its own.
    EXPECT_EQ(json::write_compact(*state.find("reported_credits")), "null");
    EXPECT_EQ(state.find("uncertain")->as_string(), "");
    // The viewer's composer names the model the session reports.
    const auto read = workspace_net::read_document<workspace_net::ProviderDocument>(provider);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read.value().own.state.model, "claude-sonnet");
    // A turn given up after a lost frame holds the session with its notice.
    c.pending_requests.emplace(5, agents::PendingRequest::of(agents::PendingRequest::Kind::Prompt));
    agents::abandon_acp_turn(c, true);
    // The document has to be built again, as the earlier one is a snapshot. The uncertain text,
    // empty before, now carries the notice, and the two tool calls that were listed as active are
    // gone.
    const json::Value held = build_provider_document(harbour(), desk(10, 0, 20), &s, false);
    EXPECT_TRUE(held.find("state")->find("uncertain")->as_string().starts_with("A frame was lost while a turn"))
        << json::write_compact(held);
    EXPECT_EQ(json::write_compact(*held.find("state")->find("active_items")), "[]");
}

// Claude Code's running turn takes a steering message while no permission
// waits; its queued prompts and tasks are listed.
TEST(HostAgentDocuments, AClaudeTurnListsItsQueueAndWhetherItTakesSteering) {
    // Each call builds a new session that meets the conditions for steering. The cases change
    // their copy, and a shared one would carry a change from one case into the next.
    auto running = [] {
        window::AgentSessionState s;
        agents::ClaudeConversation c;
        c.initialized = true;
        c.busy = true;
        c.session_id = "sess-9";
        c.active_turn = agents::ActiveTurn{agents::DeliveryRef::undelivered(), 2, 1};
        // One message is still queued and the other already started; the document is expected to
        // list both with their own status.
        c.queued_user_messages = {{"quarryden-steer-4", "also check the kiln", "queued"},
                                  {"quarryden-steer-5", "and the mill", "started"}};
        agents::ProviderTask task;
        task.id = "t-1";
        task.description = "Survey";
        task.kind = "local_agent";
        task.started_at_ms = 1700;
        c.tasks = {task};
        s.client = window::make_claude_client(std::move(c));
        return s;
    };
    struct Case {
        const char* why;
        std::function<void(agents::ClaudeConversation&)> change;
        bool steer;
    };
    // The first case leaves the session alone and shows that the starting point allows steering.
    // Each later case alters one thing, so its false can be traced to that change.
    const std::vector<Case> cases = {
        {"running turn", [](agents::ClaudeConversation&) {}, true},
        {"a permission waits",
         [](agents::ClaudeConversation& c) {
             // The entry has a title, no options, request id 3 and no input. That it is waiting is
             // enough to turn steering off.
             c.display.pending_permissions.push_back({"Run", {}, json::Value(std::int64_t{3}), std::nullopt});
         },
         false},
        {"no turn", [](agents::ClaudeConversation& c) { c.active_turn.reset(); }, false},
        {"no session", [](agents::ClaudeConversation& c) { c.session_id.reset(); }, false},
        {"not initialised", [](agents::ClaudeConversation& c) { c.initialized = false; }, false},
    };
    for (const Case& c : cases) {
        window::AgentSessionState s = running();
        // The change reaches the conversation inside the client, so it must happen before the
        // document is built.
        c.change(*window::claude_of(s));
        const json::Value provider = build_provider_document(harbour(), desk(10, 0, 20), &s, false);
        EXPECT_EQ(json::write_compact(*provider.find("state")->find("can_steer")), c.steer ? "true" : "false")
            << c.why;
    }
    // This is an unchanged session again, since those in the loop were altered by their cases.
    window::AgentSessionState s = running();
    const json::Value provider = build_provider_document(harbour(), desk(10, 0, 20), &s, false);
    const json::Value& state = *provider.find("state");
    EXPECT_EQ(json::write_compact(*state.find("queued")),
              R"([{"status":"queued","text":"also check the kiln","uuid":"quarryden-steer-4"},)"
              R"({"status":"started","text":"and the mill","uuid":"quarryden-steer-5"}])");
    ASSERT_EQ(state.find("tasks")->as_array().size(), 1u);
    // The task sets only id, description, kind and started_at_ms, yet all 14 members are expected:
    // the unset ones are written too.
    EXPECT_EQ(keys_of(state.find("tasks")->as_array()[0]),
              sorted({"id", "tool_use_id", "description", "kind", "subagent_type", "backgrounded", "status",
                      "last_tool", "summary", "total_tokens", "tool_uses", "duration_ms", "started_at_ms", "items"}));
    EXPECT_FALSE(state.find("settings")) << "no settings view offers what the host would refuse";
    // A desk whose process stopped runs no turn and takes no message.
    window::AgentDeskFacts stopped = desk(10, 0, 20);
    // The session is the same one that could be steered in the first case. Only the desk's exited
    // fact differs, so the builder must look at the desk as well as at the conversation.
    stopped.exited = true;
    EXPECT_EQ(json::write_compact(*build_provider_document(harbour(), stopped, &s, false).find("state")->find("can_steer")),
              "false");
}

// An ACP request names its options with their kinds, and a question carries
// its questions; the binding is the one an answer is checked against.
TEST(HostAgentDocuments, AnAcpApprovalOffersItsOptionsWithTheirKinds) {
    // The conversation is filled first and then moved into the client. After the move it is
    // reached through the state, and the local must not be used again.
    window::AgentSessionState s;
    agents::AcpConversation c;
    c.initialized = true;
    c.session_id = "sess-1";
    c.display.pending_permissions.push_back(
        {"Run a command", {{"allow", "Allow", "allow_once"}, {"reject", "Reject", "reject_once"}},
         json::Value(std::int64_t{7}), std::nullopt});
    // The request's input has a second member, x, beside its questions. The document is expected
    // to hold the questions alone, which the comparison for the second approval checks.
    c.display.pending_permissions.push_back({"Choose a kiln",
                                             {{"answer", "Answer", "allow_once"}},
                                             json::Value("q-2"),
                                             *json::parse(R"({"questions":[{"question":"Which kiln?"}],"x":1})")});
    // The questions are a plain string here instead of a list. The builder must neither reject the
    // value nor reshape it.
    c.display.pending_permissions.push_back(
        {"Odd questions", {{"answer", "Answer", "allow_once"}}, json::Value("q-3"), *json::parse(R"({"questions":"kiln"})")});
    s.client = window::make_acp_client(std::move(c));
    const json::Value approvals = build_approvals_document(desk(10, 0, 20), &s);
    ASSERT_EQ(approvals.as_array().size(), 3u) << json::write_compact(approvals);
    // Questions of any kind are copied as they are.
    EXPECT_EQ(json::write_compact(*approvals.as_array()[2].find("questions")), R"("kiln")");
    const json::Value& first = approvals.as_array()[0];
    // The request is the id written as JSON: the number 7 becomes 7, and the string q-2 keeps its
    // quotes, as the second approval shows. A numeric 7 and a string "7" therefore stay distinct
    // when an answer comes back.
    EXPECT_EQ(first.find("request")->as_string(), "7");
    // The binding is obtained here from the client with the original id value, not with the text
    // form used in the document.
    EXPECT_EQ(first.find("binding")->as_string(), s.client->fingerprint(json::Value(std::int64_t{7})));
    EXPECT_EQ(first.find("title")->as_string(), "Run a command");
    EXPECT_EQ(json::write_compact(*first.find("options")),
              R"([{"id":"allow","kind":"allow_once","name":"Allow"},{"id":"reject","kind":"reject_once","name":"Reject"}])");
    // A request without questions has no such key at all, so a viewer can tell it from one whose
    // question list is empty.
    EXPECT_FALSE(first.find("questions"));
    EXPECT_FALSE(first.find("method"));
    const json::Value& second = approvals.as_array()[1];
    EXPECT_EQ(second.find("request")->as_string(), R"("q-2")");
    EXPECT_EQ(json::write_compact(*second.find("questions")), R"([{"question":"Which kiln?"}])");
    // A stopped desk answers nothing.
    window::AgentDeskFacts stopped = desk(10, 0, 20);
    // All three requests are still held by the session; the desk's exited fact alone empties the
    // list.
    stopped.exited = true;
    EXPECT_EQ(json::write_compact(build_approvals_document(stopped, &s)), "[]");
}

TEST(HostAgentDocuments, AConversationPageCarriesTheWholeConsole) {
    conversation::StructuredConsole console = conversation::new_conversation_state();
    console.display_name = "Scout";
    conversation::append_agent_message_row(console, "first answer");
    conversation::append_agent_message_row(console, "second answer");
    // Building can fail, so the result is checked before its value is read.
    auto document = build_conversation_document(console);
    ASSERT_TRUE(document.ok()) << document.error();
    const json::Object& o = document.value().as_object();
    EXPECT_EQ(o.find("display_name")->as_string(), "Scout");
    ASSERT_TRUE(o.find("rows")->is_array());
    // The count comes from the console instead of being written as 2, so the test does not rely on
    // a new conversation starting without rows.
    EXPECT_EQ(o.find("rows")->as_array().size(), console.rows.size());
    EXPECT_NE(json::write_compact(document.value()).find("second answer"), std::string::npos);
}

TEST(HostAgentDocuments, ASubscriptionGetsAHeaderAndOneRowPerConsoleRow) {
    conversation::StructuredConsole console = conversation::new_conversation_state();
    conversation::append_agent_message_row(console, "first answer");
    conversation::append_agent_message_row(console, "second answer");
    document_sync::DocumentSource source;
    // The source needs a document state before anything is published; this one is for the
    // conversation of agent 10.
    source.state = document_sync::new_document_state({"rw", "inc-1"},
                                                     document_sync::Document{document_sync::Document::Conversation{10}}, 1);
    // The store works on the source it is given, and what it publishes is read back from there, so
    // the source must outlive the store.
    SourceConsoleStore store(source);
    ASSERT_TRUE(conversation::publish_console_documents(console, store).ok());
    EXPECT_EQ(source.state.rows.size(), console.rows.size());
    EXPECT_EQ(source.state.root.find("display_name")->as_string(), console.display_name);
    // The source remembers the console's change count as of this publish, and with it whether the
    // console has moved on since.
    EXPECT_EQ(source.console_published, console.change_count);
    // Nothing changed: nothing is published again.
    const std::size_t logged = source.state.log.size();
    ASSERT_TRUE(conversation::publish_console_documents(console, store).ok());
    EXPECT_EQ(source.state.log.size(), logged);
}

TEST(HostAgentDocuments, TheQueuedPromptsTravelBesideTheRowsInQueueOrder) {
    // The same messages appear differently in the two documents: here the third field is written
    // as state, while the Provider document calls it status.
    const std::deque<agents::QueuedUserMessage> queued = {{"quarryden-steer-3", "check the mill", "queued"},
                                                          {"quarryden-steer-4", "then the docks", "started"}};
    // A null queue means the session has none and is written as an empty list, so the member is
    // present either way. The second row's text is used again at the end of the test for the
    // published header.
    struct Case {
        const std::deque<agents::QueuedUserMessage>* queue;
        std::string written;
    } cases[] = {
        {nullptr, "[]"},
        {&queued,
         R"([{"state":"queued","text":"check the mill","uuid":"quarryden-steer-3"},)"
         R"({"state":"started","text":"then the docks","uuid":"quarryden-steer-4"}])"},
    };
    conversation::StructuredConsole console = conversation::new_conversation_state();
    conversation::append_agent_message_row(console, "first answer");
    for (const Case& c : cases) {
        EXPECT_EQ(json::write_compact(project_queued_prompt_entries(c.queue)), c.written);
        // The queue is passed beside the console, which holds no queued prompts of its own, and
        // the document must carry the same list as the projection above.
        auto document = build_conversation_document(console, c.queue);
        ASSERT_TRUE(document.ok()) << document.error();
        EXPECT_EQ(json::write_compact(*document.value().find("queued")), c.written);
    }
    // A subscription's header carries the queue, and a changed queue is published
    // although the console did not change.
    document_sync::DocumentSource source;
    source.state = document_sync::new_document_state({"rw", "inc-1"},
                                                     document_sync::Document{document_sync::Document::Conversation{10}}, 1);
    // No queue is given to this store, and the first publish has to leave an empty list in the
    // header, not a missing member.
    SourceConsoleStore empty(source);
    ASSERT_TRUE(conversation::publish_console_documents(console, empty).ok());
    EXPECT_EQ(json::write_compact(*source.state.root.find("queued")), "[]");
    // The second store shares the source but brings the queue. The console is untouched since the
    // first publish, so the queue is the only difference between the two.
    SourceConsoleStore waiting(source, project_queued_prompt_entries(&queued));
    ASSERT_TRUE(conversation::publish_console_documents(console, waiting).ok());
    // The header is made from the console alone, so the queue found in the root afterwards must
    // have been added by the store.
    ASSERT_TRUE(waiting.publish_document_state(conversation::console_document_header(console)).ok());
    EXPECT_EQ(json::write_compact(*source.state.root.find("queued")), cases[1].written);
}

}  // namespace agent_docs
}  // namespace
}  // namespace vantoril::app
