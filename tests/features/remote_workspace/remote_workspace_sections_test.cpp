// The remote workspace page's rules: which documents a frame asks for and how
// often, how a frame's commands are submitted and their receipts settled, and
// what the sections read of the host's documents.
#include "features/remote_workspace/remote_workspace_sections.h"

#include <gtest/gtest.h>

#include "json/text_reader.h"

namespace vantoril::window {
namespace {

using Doc = document_sync::Document;
using document_sync::ReceiptOutcome;
using document_sync::RemoteCommandEntry;
using workspace_net::Action;

Action message(std::uint64_t agent, std::string text) { return Action{Action::Message{agent, 1, std::move(text)}}; }

TEST(RemoteWorkspaceSections, AMessageWhile64WaitIsKeptBackWithItsDraftAndOthersStillGo) {
    RemoteSessionView view;
    std::vector<std::string> submitted;
    int next = 0;
    auto submit = [&](const Action& a) -> Result<std::string> {
        submitted.push_back(std::holds_alternative<Action::Message>(a.value) ? "message" : "other");
        return std::to_string(1000 + next++) + "-m";
    };
    for (int i = 0; i < 64; ++i) submit_remote_actions(view, {message(7, "hello")}, submit);
    EXPECT_EQ(view.pending_messages.size(), 64u);
    view.composers[7] = "my draft";
    submitted.clear();
    submit_remote_actions(view, {message(7, "my draft"), Action{Action::ArchiveCompleted{}}}, submit);
    EXPECT_EQ(submitted, (std::vector<std::string>{"other"}));
    EXPECT_EQ(view.error_text, kDraftRetained);
    EXPECT_EQ(view.composers[7], "my draft");
    // A failed submission's text becomes the view's error.
    submit_remote_actions(view, {Action{Action::ArchiveCompleted{}}},
                          [](const Action&) -> Result<std::string> { return fail("Host is offline"); });
    EXPECT_EQ(view.error_text, "Host is offline");
}

TEST(RemoteWorkspaceSections, AMessageTheHostDidNotTakeGoesBackIntoAnEmptyComposer) {
    const struct {
        const char* name;
        RemoteCommandEntry entry;
        std::string composer;
        std::string after;
        bool settled;
    } cases[] = {
        {"refused receipt, empty composer", {RemoteCommandEntry::Kind::Receipt, ReceiptOutcome::Refused, "no"}, "",
         "hello", true},
        {"failed, empty composer", {RemoteCommandEntry::Kind::Receipt, ReceiptOutcome::Failed, "no"}, "", "hello", true},
        {"refusal, empty composer", {RemoteCommandEntry::Kind::Refusal, ReceiptOutcome::Refused, "no"}, "", "hello",
         true},
        {"refused, composer in use", {RemoteCommandEntry::Kind::Receipt, ReceiptOutcome::Refused, "no"}, "new",
         "new", true},
        {"completed", {RemoteCommandEntry::Kind::Receipt, ReceiptOutcome::Completed, "ok"}, "", "", true},
        {"executing", {RemoteCommandEntry::Kind::Receipt, ReceiptOutcome::Executing, ""}, "", "", false},
        {"in flight", {}, "", "", false},
    };
    for (const auto& c : cases) {
        RemoteSessionView view;
        view.pending_messages["1-m"] = {7, "hello"};
        view.composers[7] = c.composer;
        process_remote_receipts(view, {{"1-m", c.entry}});
        EXPECT_EQ(view.composers[7], c.after) << c.name;
        EXPECT_EQ(view.pending_messages.empty(), c.settled) << c.name;
    }
}

TEST(RemoteWorkspaceSections, DocumentsAreAskedForAtMostOnceASecondAndOnlyWhileConnected) {
    std::optional<RemoteClock::time_point> last;
    const RemoteClock::time_point t0 = RemoteClock::now();
    EXPECT_FALSE(remote_refresh_due(last, t0, false));
    EXPECT_TRUE(remote_refresh_due(last, t0, true));
    EXPECT_FALSE(remote_refresh_due(last, t0 + std::chrono::milliseconds(999), true));
    EXPECT_TRUE(remote_refresh_due(last, t0 + std::chrono::milliseconds(1000), true));

    RemoteSessionView view;
    view.selected_agent = 4;
    const std::vector<Doc> conversation = remote_documents_to_request(RemoteSection::Conversation, view);
    EXPECT_EQ(conversation,
              (std::vector<Doc>{Doc{Doc::Workspace{}}, Doc{Doc::Manager{}},
                                     Doc{Doc::Conversation{4}}, Doc{Doc::Provider{4}},
                                     Doc{Doc::Approvals{4}}}));
    view.selected_agent.reset();
    EXPECT_EQ(remote_documents_to_request(RemoteSection::Tasks, view).back(), Doc{Doc::Plans{}});
    // A plugin section without a chosen plugin asks for no plugin document.
    EXPECT_EQ(remote_documents_to_request(RemoteSection::Plugin, view).size(), 2u);
}

TEST(RemoteWorkspaceSections, ReadsAdministrationMessagesAndListsFromTheHostsDocuments) {
    const json::Value on = *json::parse(R"({"administration": true})");
    const json::Value off = *json::parse(R"({"administration": false})");
    const json::Value odd = *json::parse(R"({"administration": 1})");
    EXPECT_EQ(remote_administration(&on), true);
    EXPECT_EQ(remote_administration(&off), false);
    EXPECT_EQ(remote_administration(&odd), std::nullopt);
    EXPECT_EQ(remote_administration(nullptr), std::nullopt);

    const json::Value manager = *json::parse(R"({
        "agents": [{"id": 7, "generation": 3, "display_name": "Ada", "active": true, "provider": "codex"},
                   {"id": 8, "generation": -1, "active": false}],
        "tasks": [{"id": 1, "title": "Fix the quay", "state": "todo", "assignee_id": 7}, {"title": "no id"}],
        "roles": [{"agent_id": 7, "state": "running"}],
        "plans": [{"name": "harbour", "title": "Harbour plan"}]})");
    auto sent = remote_message_action(&manager, 7, "hi");
    ASSERT_TRUE(sent.ok());
    EXPECT_EQ(sent.value(), (Action{Action::Message{7, 3, "hi"}}));
    EXPECT_EQ(remote_message_action(&manager, 8, "hi").error(), kGenerationUnavailable);
    EXPECT_EQ(remote_message_action(&manager, 9, "hi").error(), kGenerationUnavailable);
    EXPECT_EQ(remote_message_action(nullptr, 7, "hi").error(), kGenerationUnavailable);

    const auto tasks = remote_task_lines(&manager);
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0].title, "Fix the quay");
    EXPECT_EQ(tasks[0].detail, "todo \u00b7 agent 7");
    const auto managers = remote_manager_lines(&manager);
    ASSERT_EQ(managers.size(), 1u);
    EXPECT_EQ(managers[0].title, "Ada");
    EXPECT_EQ(remote_agent_lines(&manager).size(), 1u);
    EXPECT_EQ(remote_plan_lines(nullptr, &manager).at(0).title, "harbour");
}

TEST(RemoteWorkspaceSections, APluginPanelShowsItsErrorOrThatItsViewIsAwaited) {
    const std::string refusal = "Plugin is not running";
    EXPECT_EQ(read_remote_plugin_panel(nullptr, &refusal).error, refusal);
    const json::Value waiting = *json::parse(R"({"name": "gauge", "view": null, "revision": 1})");
    const RemotePluginPanel panel = read_remote_plugin_panel(&waiting, nullptr);
    EXPECT_EQ(panel.title, "gauge");
    EXPECT_FALSE(panel.view);
    EXPECT_TRUE(panel.error.empty());
    const json::Value failed = *json::parse(R"({"error": "crashed", "busy": true})");
    EXPECT_EQ(read_remote_plugin_panel(&failed, nullptr).error, "crashed");
    EXPECT_EQ(read_remote_plugin_panel(&failed, nullptr).title, "plugin");
}

TEST(RemoteWorkspaceSections, ASettingsDraftKeepsItsRevisionUntilReloaded) {
    RemoteSessionView view;
    const json::Value first = *json::parse(R"({"revision": "r1", "workspace": {"name": "Harbour"}})");
    const json::Value second = *json::parse(R"({"revision": "r2", "workspace": {"name": "Harbour two"}})");
    EXPECT_FALSE(follow_settings_draft(view, first));
    view.settings_name = "Edited";
    EXPECT_TRUE(follow_settings_draft(view, second));
    EXPECT_EQ(view.settings_name, "Edited");
    view.settings_revision.reset();  // "Reload host settings and discard draft"
    EXPECT_FALSE(follow_settings_draft(view, second));
    EXPECT_EQ(view.settings_name, "Harbour two");
}

TEST(RemoteWorkspaceSections, StatusLinesNameEachOutcomeThenRefusalsThenTheError) {
    document_sync::RemoteDocumentsSnapshot snapshot;
    snapshot.commands["1-a"] = {RemoteCommandEntry::Kind::Receipt, ReceiptOutcome::Completed, "Host room renamed"};
    snapshot.commands["2-a"] = {RemoteCommandEntry::Kind::Refusal, ReceiptOutcome::Refused, "Command expired"};
    snapshot.commands["3-a"] = {};
    const Doc provider{Doc::Provider{4}};
    snapshot.refusals[encode_document_selector_json(provider)] = "Agent is no longer in this workspace";
    // The refusal of a document the section does not show is not a line of its own.
    snapshot.refusals[encode_document_selector_json(Doc{Doc::Notifications{}})] = "This document is not served";
    RemoteSessionView view;
    view.error_text = "Host room administration is unavailable";
    const auto lines = remote_status_lines(snapshot, view, {Doc{Doc::Workspace{}}, provider});
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].text, "Completed: Host room renamed");
    EXPECT_FALSE(lines[0].error);
    EXPECT_EQ(lines[1].text, "Command expired");
    EXPECT_TRUE(lines[1].error);
    EXPECT_TRUE(lines[2].error);
    EXPECT_EQ(lines[3].text, view.error_text);
}

}  // namespace
}  // namespace vantoril::window
