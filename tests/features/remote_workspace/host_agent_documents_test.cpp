#include "features/remote_workspace/host_agent_documents.h"

#include <gtest/gtest.h>

#include "agents/acp/acp_conversation.h"
#include "agents/codex/codex_session.h"
#include "agents/settings_view.h"
#include "conversation/console_state.h"
#include "desks/agent_sessions.h"
#include "desks/remote_agent_card.h"
#include "document_sync/document_sources.h"
#include "json/record.h"
#include "json/text_reader.h"
#include "json/writer.h"
#include "desks/agent_adapters.h"
#include "workspace_net/remote_documents.h"

namespace vantoril::app {
namespace {
namespace agent_docs {

storage::Workspace harbour() {
    storage::Workspace w;
    w.id = 5;
    w.group_ids = {20, 21};
    return w;
}

window::AgentDeskFacts desk(std::uint64_t agent, storage::WorkspaceId workspace, storage::GroupId room) {
    window::AgentDeskFacts a;
    a.agent_id = agent;
    a.workspace_id = workspace;
    a.room_id = room;
    a.name = "Scout";
    a.generation = 3;
    return a;
}

TEST(HostAgentDocuments, FindsTheAgentsDeskOnlyInTheAdmittedWorkspace) {
    DeskFacts desks;
    desks.agents = {desk(10, 1, 20), desk(11, 0, 20), desk(10, 0, 21)};
    window::AgentDeskFacts closed = desk(12, 0, 20);
    closed.closed = true;
    desks.agents.push_back(closed);
    struct Case {
        storage::WorkspaceId workspace;
        std::uint64_t agent;
        std::optional<std::size_t> desk;
    };
    const Case cases[] = {{0, 10, 2}, {1, 10, 0}, {1, 11, std::nullopt}, {0, 12, std::nullopt}, {0, 99, std::nullopt}};
    for (const Case& c : cases)
        EXPECT_EQ(agent_desk_in_workspace(desks, c.workspace, c.agent), c.desk) << c.workspace << "/" << c.agent;
}

TEST(HostAgentDocuments, ADeskWithoutASessionHasNoApprovalsNoDiagnosticsAndItsOwnFields) {
    const window::AgentDeskFacts scout = desk(10, 0, 21);
    EXPECT_EQ(json::write_compact(build_approvals_document(scout, nullptr)), "[]");
    EXPECT_EQ(json::write_compact(build_diagnostics_document(nullptr)), R"({"diagnostics":""})");

    struct Case {
        storage::GroupId room;
        bool manager;
        const char* group;
    };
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
        EXPECT_FALSE(o.contains("state"));
        EXPECT_FALSE(o.contains("maintenance")) << "without the provider library";
    }
    // A desk state without a structured session has no session state either.
    const window::AgentSessionState idle;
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
    controls.status = "codex 1.2.3";
    controls.can_update = true;
    controls.update_label = "Update CLI";
    const json::Value maintained = build_provider_document(harbour(), desk(10, 0, 21), nullptr, false, controls);
    // The viewer's card reads back what the host's card would show.
    const auto provider_read = workspace_net::read_document<workspace_net::ProviderDocument>(maintained);
    ASSERT_TRUE(provider_read.ok()) << provider_read.error();
    const auto card = window::read_remote_agent_card(10, provider_read.value(), workspace_net::WorkspaceDocument{});
    ASSERT_TRUE(card);
    EXPECT_EQ(card->maintenance, controls);
}

TEST(HostAgentDocuments, AnAcpAgentsStateCarriesItsSettingsView) {
    window::AgentSessionState s;
    s.client = window::make_acp_client(agents::AcpConversation());
    agents::AcpConversation& c = *window::acp_of(s);
    c.session_id = "sess-1";
    c.busy = true;
    c.models = {{"m1", "One"}, {"m2", "Two"}};
    c.current_model = "m1";
    c.modes = {{"code", "Code"}};
    c.current_mode = "code";
    c.config_options = {{"sandbox", "Sandbox", "other", "on", {{"on", "On", ""}, {"off", "Off", ""}}}};
    c.pending_settings = {{"model", "m2"}};
    c.setting_error = "Provider refused the mode";
    const json::Value provider = build_provider_document(harbour(), desk(10, 0, 20), &s, false);
    const json::Value* settings = provider.find("state")->find("settings");
    ASSERT_TRUE(settings);
    auto view = agents::read_settings_view_from_value(*settings);
    ASSERT_TRUE(view.ok()) << view.error();
    EXPECT_EQ(view.value(), agents::provider_settings_view(c));
    EXPECT_EQ(view.value().models[1], (std::pair<std::string, std::string>{"m2", "Two"}));
    EXPECT_EQ(view.value().pending_settings.at("model"), "m2");
    // The viewer reads the same view from the Provider document's record.
    const auto read = workspace_net::read_document<workspace_net::ProviderDocument>(provider);
    ASSERT_TRUE(read.ok()) << read.error();
    ASSERT_TRUE(read.value().session);
    EXPECT_EQ(read.value().session->settings, agents::provider_settings_view(c));
    EXPECT_EQ(read.value().desk.name, "Scout");
    EXPECT_EQ(read.value().desk.generation, 3u);
    // The keys the host merges under are the records' own: one renamed is missed loudly.
    EXPECT_EQ(json::field_key<&workspace_net::ProviderSessionDocument::state>(), "state");
    std::string renamed = json::write_compact(provider);
    const std::size_t at = renamed.find("\"current_model\"");
    ASSERT_NE(at, std::string::npos);
    renamed.replace(at, 15, "\"model_now\"");
    const auto misread = workspace_net::read_document<workspace_net::ProviderDocument>(*json::parse(renamed));
    ASSERT_FALSE(misread.ok());
    EXPECT_TRUE(misread.error().starts_with("The host's Provider document does not read: ")) << misread.error();
    EXPECT_NE(misread.error().find("current_model"), std::string::npos) << misread.error();

    // A Codex agent's state has none.
    window::AgentSessionState codex;
    codex.client = window::make_codex_client(std::make_unique<agents::CodexSession>());
    EXPECT_FALSE(build_provider_document(harbour(), desk(10, 0, 20), &codex, false).find("state")->find("settings"));
}

TEST(HostAgentDocuments, AConversationPageCarriesTheWholeConsole) {
    conversation::StructuredConsole console = conversation::new_conversation_state();
    console.display_name = "Scout";
    conversation::append_agent_message_row(console, "first answer");
    conversation::append_agent_message_row(console, "second answer");
    auto document = build_conversation_document(console);
    ASSERT_TRUE(document.ok()) << document.error();
    const json::Object& o = document.value().as_object();
    EXPECT_EQ(o.find("display_name")->as_string(), "Scout");
    ASSERT_TRUE(o.find("rows")->is_array());
    EXPECT_EQ(o.find("rows")->as_array().size(), console.rows.size());
    EXPECT_NE(json::write_compact(document.value()).find("second answer"), std::string::npos);
}

TEST(HostAgentDocuments, ASubscriptionGetsAHeaderAndOneRowPerConsoleRow) {
    conversation::StructuredConsole console = conversation::new_conversation_state();
    conversation::append_agent_message_row(console, "first answer");
    conversation::append_agent_message_row(console, "second answer");
    document_sync::DocumentSource source;
    source.state = document_sync::new_document_state({"rw", "inc-1"},
                                                     document_sync::Document{document_sync::Document::Conversation{10}}, 1);
    SourceConsoleStore store(source);
    ASSERT_TRUE(conversation::publish_console_documents(console, store).ok());
    EXPECT_EQ(source.state.rows.size(), console.rows.size());
    EXPECT_EQ(source.state.root.find("display_name")->as_string(), console.display_name);
    EXPECT_EQ(source.console_published, console.change_count);
    // Nothing changed: nothing is published again.
    const std::size_t logged = source.state.log.size();
    ASSERT_TRUE(conversation::publish_console_documents(console, store).ok());
    EXPECT_EQ(source.state.log.size(), logged);
}

TEST(HostAgentDocuments, TheQueuedPromptsTravelBesideTheRowsInQueueOrder) {
    const std::deque<agents::QueuedUserMessage> queued = {{"quarryden-steer-3", "check the mill", "queued"},
                                                          {"quarryden-steer-4", "then the docks", "started"}};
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
        auto document = build_conversation_document(console, c.queue);
        ASSERT_TRUE(document.ok()) << document.error();
        EXPECT_EQ(json::write_compact(*document.value().find("queued")), c.written);
    }
    // A subscription's header carries the queue, and a changed queue is published
    // although the console did not change.
    document_sync::DocumentSource source;
    source.state = document_sync::new_document_state({"rw", "inc-1"},
                                                     document_sync::Document{document_sync::Document::Conversation{10}}, 1);
    SourceConsoleStore empty(source);
    ASSERT_TRUE(conversation::publish_console_documents(console, empty).ok());
    EXPECT_EQ(json::write_compact(*source.state.root.find("queued")), "[]");
    SourceConsoleStore waiting(source, project_queued_prompt_entries(&queued));
    ASSERT_TRUE(conversation::publish_console_documents(console, waiting).ok());
    ASSERT_TRUE(waiting.publish_document_state(conversation::console_document_header(console)).ok());
    EXPECT_EQ(json::write_compact(*source.state.root.find("queued")), cases[1].written);
}

}  // namespace agent_docs
}  // namespace
}  // namespace vantoril::app
