// The remote workspace page's rules: which documents a frame asks for and how
// often, how a frame's commands are submitted and their receipts settled, and
// what the sections read of the host's documents.
#include "features/remote_workspace/remote_workspace_sections.h"

#include <gtest/gtest.h>

#include "json/text_reader.h"
#include "workspace_net/remote_documents.h"

namespace vantoril::window {
namespace {

using Doc = document_sync::Document;
using document_sync::ReceiptState;
using document_sync::RemoteCommandEntry;
using workspace_net::Action;

// The generation is fixed at 1, as these tests look at queueing and not at which generation is
// named.
Action message(std::uint64_t agent, std::string text) { return Action{Action::Message{agent, 1, std::move(text)}}; }

TEST(RemoteWorkspaceSections, AMessageWhile64WaitIsKeptBackWithItsDraftAndOthersStillGo) {
    RemoteSessionView view;
    std::vector<std::string> submitted;
    int next = 0;
    // Stands in for the link: it notes the kind of what it is given and returns a new id per call.
    // Distinct ids matter because the waiting messages are kept by id, and a repeated one would
    // overwrite an entry instead of adding to the count.
    auto submit = [&](const Action& a) -> Result<std::string> {
        submitted.push_back(std::holds_alternative<Action::Message>(a.value) ? "message" : "other");
        return std::to_string(1000 + next++) + "-m";
    };
    for (int i = 0; i < 64; ++i) submit_remote_actions(view, {message(7, "hello")}, submit);
    EXPECT_EQ(view.pending_messages.size(), 64u);
    view.composers[7] = "my draft";
    // Forgets the 64 calls made while filling up, so the check below sees the mixed batch alone.
    submitted.clear();
    // The message comes first in the batch on purpose: holding it back must not stop the command
    // behind it, as the limit counts waiting messages and not commands.
    submit_remote_actions(view, {message(7, "my draft"), Action{Action::ArchiveCompleted{}}}, submit);
    EXPECT_EQ(submitted, (std::vector<std::string>{"other"}));
    EXPECT_EQ(view.error_text, kDraftRetained);
    EXPECT_EQ(view.composers[7], "my draft");
    // A failed submission's text becomes the view's error.
    submit_remote_actions(view, {Action{Action::ArchiveCompleted{}}},
                          [](const Action&) -> Result<std::string> { return fail("Host is offline"); });
    EXPECT_EQ(view.error_text, "Host is offline");
}

// The composer empties as it hands a message over; a message that is not
// sent comes back into it, unless the composer holds new text by then.
TEST(RemoteWorkspaceSections, AMessageThatIsNotSentGoesBackIntoAnEmptyComposer) {
    // Each case starts with the composer as it is after the hand-over, so an empty one means that
    // the user has typed nothing since. The last two columns are what the composer and the error
    // line must hold afterwards. 63 and 64 waiting are the two sides of the limit.
    const struct {
        const char* name;
        std::size_t waiting;
        bool submit_fails;
        std::string composer;
        std::string after;
        std::string error;
    } cases[] = {
        {"64 waiting, empty composer", 64, false, "", "my draft", std::string(kDraftRetained)},
        {"64 waiting, new text", 64, false, "newer", "newer", std::string(kDraftRetained)},
        {"submission fails", 0, true, "", "my draft", "Host is offline"},
        {"63 waiting, sent", 63, false, "", "", ""},
    };
    for (const auto& c : cases) {
        RemoteSessionView view;
        // Fills the waiting list directly. The ids run from "0-m" upwards and cannot collide with
        // the "new-m" that a successful submission returns.
        for (std::size_t i = 0; i < c.waiting; ++i) view.pending_messages[std::to_string(i) + "-m"] = {7, "hello"};
        view.composers[7] = c.composer;
        submit_remote_actions(view, {message(7, "my draft")}, [&](const Action&) -> Result<std::string> {
            if (c.submit_fails) return fail("Host is offline");
            return std::string("new-m");
        });
        EXPECT_EQ(view.composers[7], c.after) << c.name;
        EXPECT_EQ(view.error_text, c.error) << c.name;
        // The message counts as waiting just when it was really submitted: not when the limit held
        // it back, and not when the submission failed.
        EXPECT_EQ(view.pending_messages.contains("new-m"), !c.submit_fails && c.waiting < 64) << c.name;
    }
}

TEST(RemoteWorkspaceSections, AMessageTheHostDidNotTakeGoesBackIntoAnEmptyComposer) {
    // The outcomes fall into three groups. Refused, failed and refusal give the text back,
    // completed drops it, and executing or in flight changes nothing yet. A composer already in
    // use keeps its new text, and the refused message is then settled without being put back.
    const struct {
        const char* name;
        RemoteCommandEntry entry;
        std::string composer;
        std::string after;
        bool settled;
    } cases[] = {
        {"refused receipt, empty composer", {RemoteCommandEntry::Kind::Receipt, ReceiptState::Refused, "no"}, "",
         "hello", true},
        {"failed, empty composer", {RemoteCommandEntry::Kind::Receipt, ReceiptState::Failed, "no"}, "", "hello", true},
        {"refusal, empty composer", {RemoteCommandEntry::Kind::Refusal, ReceiptState::Refused, "no"}, "", "hello",
         true},
        {"refused, composer in use", {RemoteCommandEntry::Kind::Receipt, ReceiptState::Refused, "no"}, "new",
         "new", true},
        {"completed", {RemoteCommandEntry::Kind::Receipt, ReceiptState::Completed, "ok"}, "", "", true},
        {"executing", {RemoteCommandEntry::Kind::Receipt, ReceiptState::Executing, ""}, "", "", false},
        {"in flight", {}, "", "", false},
    };
    for (const auto& c : cases) {
        RemoteSessionView view;
        // A waiting entry keeps the agent and the text, which is what allows a later receipt,
        // carrying just the command's id, to find composer 7 and refill it.
        view.pending_messages["1-m"] = {7, "hello"};
        view.composers[7] = c.composer;
        process_remote_receipts(view, {{"1-m", c.entry}});
        EXPECT_EQ(view.composers[7], c.after) << c.name;
        // A settled message leaves the waiting list whatever its outcome, and so frees one of the
        // 64 places; an executing one goes on taking its place.
        EXPECT_EQ(view.pending_messages.empty(), c.settled) << c.name;
    }
}

TEST(RemoteWorkspaceSections, DocumentsAreAskedForAtMostOnceASecondAndOnlyWhileConnected) {
    // Empty until the first round. The function fills it in itself, so the order of the calls
    // below is part of the test.
    std::optional<RemoteClock::time_point> last;
    const RemoteClock::time_point t0 = RemoteClock::now();
    // A call while disconnected must leave the time unset; otherwise the next call, at the same
    // instant but connected, would not be due.
    EXPECT_FALSE(remote_refresh_due(last, t0, false));
    EXPECT_TRUE(remote_refresh_due(last, t0, true));
    EXPECT_FALSE(remote_refresh_due(last, t0 + std::chrono::milliseconds(999), true));
    // The second is counted inclusively, from the last round that was due: 1000 ms is enough and
    // 999 ms is not. The call at 999 ms must not have moved the start, or this one would come just
    // 1 ms after it.
    EXPECT_TRUE(remote_refresh_due(last, t0 + std::chrono::milliseconds(1000), true));

    RemoteSessionView view;
    view.selected_agent = 4;
    const std::vector<Doc> conversation = remote_documents_to_request(RemoteSection::Conversation, view);
    // The order is checked too: the workspace and manager documents come first, then the three
    // that belong to the selected agent, 4.
    EXPECT_EQ(conversation,
              (std::vector<Doc>{Doc{Doc::Workspace{}}, Doc{Doc::Manager{}},
                                     Doc{Doc::Conversation{4}}, Doc{Doc::Provider{4}},
                                     Doc{Doc::Approvals{4}}}));
    // The selection is cleared, so the sections asked for below have to manage without an agent.
    view.selected_agent.reset();
    EXPECT_EQ(remote_documents_to_request(RemoteSection::Tasks, view).back(), Doc{Doc::Plans{}});
    // A plugin section without a chosen plugin asks for no plugin document.
    EXPECT_EQ(remote_documents_to_request(RemoteSection::Plugin, view).size(), 2u);
}

// A request the link refuses during the refresh is dropped: the view's error
// stays empty, the later documents are still asked for, and the next second asks again.
TEST(RemoteWorkspaceSections, ARefusedRefreshRequestIsDroppedAndAskedForAgain) {
    RemoteSessionView view;
    const std::vector<Doc> shown{Doc{Doc::Workspace{}}, Doc{Doc::Manager{}}, Doc{Doc::Plans{}}};
    std::vector<Doc> asked;
    // Plays the link's full queue: while it is true, the manager document, in the middle of the
    // list, is refused and its neighbours are taken.
    bool full = true;
    auto request = [&](const Doc& d) -> Result<void> {
        asked.push_back(d);
        if (full && d == Doc{Doc::Manager{}}) return fail("Remote request queue full");
        return {};
    };
    const RemoteClock::time_point t0 = RemoteClock::now();
    // The round counts as made even though one request was refused, so the next one waits a full
    // second and a full queue is not pressed again on each frame.
    EXPECT_TRUE(refresh_remote_documents(view.page_refresh, t0, true, shown, request, &view.page_refused));
    EXPECT_EQ(asked, shown);
    EXPECT_EQ(view.error_text, "");
    // Refused documents are remembered by the JSON text of their selector, the same key that the
    // snapshot's refusals use.
    EXPECT_EQ(view.page_refused, std::set<std::string>{encode_document_selector_json(Doc{Doc::Manager{}})});
    asked.clear();
    // Neither call may ask for anything: the first comes after half a second, and the second has
    // waited long enough but is not connected.
    EXPECT_FALSE(refresh_remote_documents(view.page_refresh, t0 + std::chrono::milliseconds(500), true, shown, request));
    EXPECT_FALSE(refresh_remote_documents(view.page_refresh, t0 + std::chrono::seconds(2), false, shown, request));
    EXPECT_TRUE(asked.empty());
    full = false;
    // Exactly one second after the first round. It is due just because the disconnected call made
    // with the later time of two seconds left the stored time as it was.
    EXPECT_TRUE(refresh_remote_documents(view.page_refresh, t0 + std::chrono::seconds(1), true, shown, request,
                                         &view.page_refused));
    EXPECT_EQ(asked, shown);
    EXPECT_EQ(view.error_text, "");
    EXPECT_TRUE(view.page_refused.empty()) << "each round starts afresh";
}

TEST(RemoteWorkspaceSections, ReadsAdministrationMessagesAndListsFromTheHostsDocuments) {
    const json::Value on = *json::parse(R"({"administration": true})");
    const json::Value off = *json::parse(R"({"administration": false})");
    // A number in place of the boolean is not taken as true. It reads as unknown, the same as
    // having no document, which callers can tell apart from a plain false.
    const json::Value odd = *json::parse(R"({"administration": 1})");
    EXPECT_EQ(remote_administration(&on), true);
    EXPECT_EQ(remote_administration(&off), false);
    EXPECT_EQ(remote_administration(&odd), std::nullopt);
    EXPECT_EQ(remote_administration(nullptr), std::nullopt);

    // One document with good and bad entries side by side. Agent 8 has a negative generation, no
    // name and is inactive, and the second task has no id. The line readers work through it entry
    // by entry, while the strict reader refuses it as a whole.
    const json::Value manager = *json::parse(R"({
        "agents": [{"id": 7, "generation": 3, "display_name": "Ada", "active": true, "provider": "codex"},
                   {"id": 8, "generation": -1, "active": false}],
        "tasks": [{"id": 1, "title": "Fix the quay", "state": "todo", "assignee_id": 7}, {"title": "no id"}],
        "roles": [{"agent_id": 7, "state": "running"}],
        "plans": [{"name": "harbour", "title": "Harbour plan"}]})");
    // A message takes the generation of the Manager document's record.
    manager::AgentRecord ada;
    ada.id = 7;
    ada.generation = 3;
    ada.display_name = "Ada";
    ada.active = true;
    // Built by hand because the text above does not read as a record.
    workspace_net::ManagerDocument record;
    record.agents = {ada};
    auto sent = remote_message_action(&record, 7, "hi");
    ASSERT_TRUE(sent.ok());
    EXPECT_EQ(sent.value(), (Action{Action::Message{7, 3, "hi"}}));
    // An agent missing from the record and a missing record give the same error: without a
    // generation no message is made, instead of one with a guessed number.
    EXPECT_EQ(remote_message_action(&record, 9, "hi").error(), kGenerationUnavailable);
    EXPECT_EQ(remote_message_action(nullptr, 7, "hi").error(), kGenerationUnavailable);
    // A document with an agent whose generation is negative gives no record to take one from.
    EXPECT_FALSE(workspace_net::read_document<workspace_net::ManagerDocument>(manager).ok());

    // The task without an id yields no line and does not disturb the one before it.
    const auto tasks = remote_task_lines(&manager);
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0].title, "Fix the quay");
    EXPECT_EQ(tasks[0].detail, "todo \u00b7 agent 7");
    // The role entry names its agent by id alone; the title "Ada" is found by looking up id 7
    // among the document's agents.
    const auto managers = remote_manager_lines(&manager);
    ASSERT_EQ(managers.size(), 1u);
    EXPECT_EQ(managers[0].title, "Ada");
    EXPECT_EQ(remote_agent_lines(&manager).size(), 1u);
    // Without a plans document the lines come from the manager document's own "plans", and the
    // title shown is the plan's name, "harbour", not its title text.
    EXPECT_EQ(remote_plan_lines(nullptr, &manager).at(0).title, "harbour");
}

TEST(RemoteWorkspaceSections, ConnectionsAreReadForThePagesWorkspaceWithTheirEligibilityRecomputed) {
    // The "eligible" values sent here are misleading on purpose: "a" says true but denies agent 7,
    // and "b" says false although it admits agents that are not denied. Taking over what was sent
    // would fail the cases below.
    const json::Value document = *json::parse(R"({"connections": [
        {"config": {"workspaceId": 5, "connectionId": "a", "displayName": "Ledger", "runnerKey": "r",
                    "allowAllWorkspaceAgents": false, "allowedAgents": [7], "deniedAgents": [7]},
         "phase": "connected", "active_sessions": 1, "eligible": true},
        {"config": {"workspaceId": 5, "connectionId": "b", "displayName": "Mill", "runnerKey": "r",
                    "allowAllWorkspaceAgents": true, "deniedAgents": [8]},
         "phase": "failed", "active_sessions": 0, "eligible": false, "last_error": "down"}],
        "events": []})");
    // Denied wins over allowed; with every agent allowed, all but the denied are eligible.
    const struct {
        // Traced for agent 7: "a" lists it as both allowed and denied, so false; "b" allows
        // everyone and denies just 8, so true. Agent 9 is not on the list of "a", hence false, and
        // passes "b".
        std::uint64_t agent;
        std::vector<bool> eligible;
    } cases[] = {{7, {false, true}}, {8, {false, false}}, {9, {false, true}}};
    for (const auto& c : cases) {
        std::vector<bool> got;
        for (const auto& v : read_remote_connections_value(&document, 5, 5, c.agent)) got.push_back(v.eligible);
        EXPECT_EQ(got, c.eligible) << c.agent;
    }
    EXPECT_TRUE(read_remote_connections_value(&document, 6, 5, 7).empty());  // another workspace
    EXPECT_TRUE(read_remote_connection_events_value(&document, 5, 5).empty());
    // The lines take no agent, so both connections are shown whoever is selected. For the failed
    // one the detail joins the phase and the last error.
    const auto lines = remote_connection_lines(&document);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].title, "Mill");
    EXPECT_EQ(lines[1].detail, "failed \u00b7 down");
    // One malformed element makes the whole list empty.
    const json::Value broken = *json::parse(R"({"connections": [3]})");
    // The element is the number 3, not an object, and the result is an empty list without an
    // error.
    EXPECT_TRUE(read_remote_connections_value(&broken, 5, 5, 7).empty());
}

TEST(RemoteWorkspaceSections, ConnectionEventsReadWholeForThePagesWorkspaceOrNotAtAll) {
    // Two elements that read, the second without a connection id, which is optional. They are
    // reused below in front of a bad one.
    const std::string good =
        R"({"workspace_id": 5, "connection_id": "a", "outcome": "completed", "message": "Paired"},)"
        R"({"workspace_id": 5, "outcome": "refused_no_effect", "message": "Denied"})";
    const json::Value document = *json::parse(R"({"events": [)" + good + "]}");
    const auto events = read_remote_connection_events_value(&document, 5, 5);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].connection_id, "a");
    EXPECT_EQ(events[0].outcome, applications::OutcomeClass::Completed);
    // A missing connection id reads as none and not as empty text.
    EXPECT_EQ(events[1].connection_id, std::nullopt);
    EXPECT_EQ(events[1].message, "Denied");
    EXPECT_TRUE(read_remote_connection_events_value(&document, 6, 5).empty());  // another workspace
    // The first two cases put the two good events before the bad one, so a reader that kept what
    // it had read so far would return two and fail. The others show that a wrong type and a
    // missing key give an empty list too.
    const struct {
        const char* what;
        std::string text;
    } empty[] = {
        {"one element of an unknown outcome", R"({"events": [)" + good +
                                                  R"(,{"workspace_id": 5, "outcome": "done", "message": "x"}]})"},
        {"one element without its message", R"({"events": [)" + good + R"(,{"workspace_id": 5, "outcome": "accepted"}]})"},
        {"events not an array", R"({"events": {"0": 1}})"},
        {"no events", R"({"connections": []})"},
    };
    for (const auto& c : empty) {
        const json::Value broken = *json::parse(c.text);
        EXPECT_TRUE(read_remote_connection_events_value(&broken, 5, 5).empty()) << c.what;
    }
}

TEST(RemoteWorkspaceSections, APluginPanelShowsItsErrorOrThatItsViewIsAwaited) {
    const std::string refusal = "Plugin is not running";
    // With no document to show, the refusal text becomes the panel's error.
    EXPECT_EQ(read_remote_plugin_panel(nullptr, &refusal).error, refusal);
    const json::Value waiting = *json::parse(R"({"name": "gauge", "view": null, "revision": 1})");
    const RemotePluginPanel panel = read_remote_plugin_panel(&waiting, nullptr);
    EXPECT_EQ(panel.title, "gauge");
    // A null view is the state of waiting: no view, but no error either, so the page can tell it
    // from a plugin that failed.
    EXPECT_FALSE(panel.view);
    EXPECT_TRUE(panel.error.empty());
    const json::Value failed = *json::parse(R"({"error": "crashed", "busy": true})");
    EXPECT_EQ(read_remote_plugin_panel(&failed, nullptr).error, "crashed");
    // A document without a name still gets a title, the plain word "plugin".
    EXPECT_EQ(read_remote_plugin_panel(&failed, nullptr).title, "plugin");
}

TEST(RemoteWorkspaceSections, StatusLinesNameEachOutcomeThenRefusalsThenTheError) {
    // Holds one of each kind: a receipt, a refusal, a command still in flight and two refused
    // documents.
    document_sync::RemoteDocumentsSnapshot snapshot;
    snapshot.commands["1-a"] = {RemoteCommandEntry::Kind::Receipt, ReceiptState::Completed, "Host room renamed"};
    snapshot.commands["2-a"] = {RemoteCommandEntry::Kind::Refusal, ReceiptState::Refused, "Command expired"};
    // An entry with default values is still in flight and produces no line, which is why three
    // commands and one shown refusal, with the error, come to four lines and not five.
    snapshot.commands["3-a"] = {};
    const Doc provider{Doc::Provider{4}};
    snapshot.refusals[encode_document_selector_json(provider)] = "Agent is no longer in this workspace";
    // The refusal of a document the section does not show is not a line of its own.
    snapshot.refusals[encode_document_selector_json(Doc{Doc::Notifications{}})] = "This document is not served";
    RemoteSessionView view;
    view.error_text = "Host room administration is unavailable";
    // The documents passed here decide which refusals are shown: provider 4 is among them and the
    // notifications are not.
    const auto lines = remote_status_lines(snapshot, view, {Doc{Doc::Workspace{}}, provider});
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].text, "Completed: Host room renamed");
    EXPECT_FALSE(lines[0].error);
    // A refusal is shown by its text alone, while a receipt gets its state in front, as in
    // "Completed: ".
    EXPECT_EQ(lines[1].text, "Command expired");
    EXPECT_TRUE(lines[1].error);
    // This is the refused provider document; the view's own error comes last.
    EXPECT_TRUE(lines[2].error);
    EXPECT_EQ(lines[3].text, view.error_text);
}

TEST(RemoteWorkspaceSections, EachSectionShowsTheOutcomesOfItsOwnCommands) {
    document_sync::RemoteDocumentsSnapshot snapshot;
    snapshot.commands["1-a"] = {RemoteCommandEntry::Kind::Receipt, ReceiptState::Uncertain,
                                "Application sidecar process is not available"};
    snapshot.commands["2-a"] = {RemoteCommandEntry::Kind::Receipt, ReceiptState::Queued,
                                "Message queued on the host; provider completion is separate"};
    snapshot.commands["3-a"] = {RemoteCommandEntry::Kind::Refusal, ReceiptState::Refused, "Command expired"};
    RemoteSessionView view;
    const std::vector<Action> actions = {Action{Action::ArchiveCompleted{}}};
    // Sent from the Connections section, then from the Conversation section; "3-a" from no known section.
    view.drawing_section = RemoteSection::Connections;
    // Submitting notes the section being drawn at that moment under the returned id, so
    // drawing_section has to be set before the call.
    submit_remote_actions(view, actions, [](const Action&) -> Result<std::string> { return std::string("1-a"); });
    view.drawing_section = RemoteSection::Conversation;
    submit_remote_actions(view, actions, [](const Action&) -> Result<std::string> { return std::string("2-a"); });
    // A command that was not sent is no section's.
    submit_remote_actions(view, actions, [](const Action&) -> Result<std::string> { return fail("offline"); });
    // The failed submission returned no id and so leaves no entry; its text, "offline", stays as
    // the view's error and shows up in the lines of each case below.
    EXPECT_EQ(view.command_sections.size(), 2u);
    struct Case {
        RemoteSection section;
        std::vector<std::string> lines;
    } cases[] = {
        {RemoteSection::Conversation,
         {"Queued: Message queued on the host; provider completion is separate", "Command expired", "offline"}},
        {RemoteSection::Connections,
         {"Uncertain: Application sidecar process is not available", "Command expired", "offline"}},
        {RemoteSection::Team, {"Command expired", "offline"}},
    };
    for (const Case& c : cases) {
        // The same field now works as the filter. "1-a" shows under Connections and "2-a" under
        // Conversation, while "3-a", which has no recorded section, is shown in the three sections
        // tried, so a refusal of unknown origin is not lost.
        view.drawing_section = c.section;
        std::vector<std::string> texts;
        // No documents are passed, so the lines come from the commands and the error alone.
        for (const RemoteStatusLine& line : remote_status_lines(snapshot, view, {})) texts.push_back(line.text);
        EXPECT_EQ(texts, c.lines) << static_cast<int>(c.section);
    }
}

// For texts that must parse; a document that is expected to be refused is refused later, when it
// is read as a record.
json::Value parsed(std::string_view text) { return json::parse(text).value(); }

// The record of a document as a viewer reads it; none when it does not read.
template <class T> std::optional<T> sections_read(const json::Value& document) {
    auto read = workspace_net::read_document<T>(document);
    if (!read.ok()) return std::nullopt;
    return std::move(read).value();
}
// The card and answer functions take a pointer that may be null. The pointer refers into the
// optional, which has to outlive its use.
template <class T> const T* or_null(const std::optional<T>& record) { return record ? &*record : nullptr; }
using workspace_net::ApprovalsDocument;
using workspace_net::ProviderDocument;

TEST(RemoteWorkspaceSections, AnApprovalCardOffersOneDecisionPerChoiceTheHostTakes) {
    using D = RemoteApprovalDecision;
    // Two shapes share one card. A request with a "method" is titled by what it asks for and
    // answered with "accept" or "decline"; one with "options" gets a button per option, whose
    // choice is the option's id. The detail prefers the command to the reason: the first case has
    // both and shows "rm -rf build".
    const struct {
        const char* name;
        const char* element;
        const char* title;
        const char* detail;
        std::vector<D> decisions;
    } cases[] = {
        {"codex command",
         R"({"request":"7","binding":"b7","method":"item/commandExecution/requestApproval",)"
         R"("details":{"command":"rm -rf build","reason":"clean"}})",
         "Run a command", "rm -rf build", {D{"Approve", "accept"}, D{"Decline", "decline"}}},
        {"codex file change, reason only",
         R"({"request":"8","binding":"b8","method":"item/fileChange/requestApproval","details":{"reason":"edit"}})",
         "Change files", "edit", {D{"Approve", "accept"}, D{"Decline", "decline"}}},
        {"another codex request", R"({"request":"10","binding":"b10","method":"item/other"})", "item/other", "",
         {D{"Approve", "accept"}, D{"Decline", "decline"}}},
        {"codex questions take no button",
         R"({"request":"9","binding":"b9","method":"item/tool/requestUserInput","details":{}})",
         "Answer provider questions", "", {}},
        {"permission options in offered order: no name is \"Option\", no id an empty choice",
         R"({"request":"p1","binding":"f1","title":"Write notes.md","options":[)"
         R"({"id":"allow","name":"Allow","kind":"allow_once"},{"name":"Broken"},)"
         R"({"id":"reject","kind":"reject_once"}]})",
         "Write notes.md", "", {D{"Allow", "allow"}, D{"Broken", ""}, D{"Option", "reject"}}},
        {"permission without a title", R"({"request":"p2","binding":"f2","options":[]})", "Permission request", "", {}},
    };
    for (const auto& c : cases) {
        // The element is wrapped into a list of one, as the approvals document is an array of
        // requests.
        const auto document = sections_read<ApprovalsDocument>(json::Value(json::Array{parsed(c.element)}));
        ASSERT_TRUE(document) << c.name;
        const std::vector<RemoteApprovalCard> cards = remote_approval_cards(&*document);
        ASSERT_EQ(cards.size(), 1u) << c.name;
        EXPECT_EQ(cards[0].title, c.title) << c.name;
        EXPECT_EQ(cards[0].detail, c.detail) << c.name;
        // Labels and choices are compared in order. Codex questions have no buttons, as they are
        // answered through the form and not by a decision.
        EXPECT_EQ(cards[0].decisions, c.decisions) << c.name;
    }
    // Each element without a text request and binding, and a document that is no array, do not read: no card.
    for (const char* broken : {R"([{"request":"1"}])", R"([{"binding":"b"}])", R"([{"request":2,"binding":"b"}])",
                               R"([7])", R"({"request":"1","binding":"b"})"}) {
        const auto document = sections_read<ApprovalsDocument>(parsed(broken));
        EXPECT_FALSE(document) << broken;
        // The failed read becomes a null pointer here, and that yields no cards, just like a
        // document that has not arrived.
        EXPECT_TRUE(remote_approval_cards(or_null(document)).empty()) << broken;
    }
    EXPECT_TRUE(remote_approval_cards(nullptr).empty());
    // Cards keep the document's order.
    const auto two = sections_read<ApprovalsDocument>(parsed(R"([{"request":"a","binding":"x"},{"request":"b","binding":"y"}])"));
    ASSERT_TRUE(two);
    const auto ordered = remote_approval_cards(&*two);
    ASSERT_EQ(ordered.size(), 2u);
    // Joining the two ids checks their order in one step: "ba" would mean that the cards had been
    // turned round.
    EXPECT_EQ(ordered[0].request + ordered[1].request, "ab");
}

TEST(RemoteWorkspaceSections, ARequestsQuestionsGoToTheQuestionFormAndItsAnswersAreSentAsJson) {
    // Whether a card asks questions and how many buttons it has are independent: the first case
    // has one of both. In the last case the questions sit in the details of a command approval,
    // and there they are ignored, leaving the two fixed buttons.
    const struct {
        const char* name;
        const char* element;
        bool asks;
        std::size_t buttons;
    } cases[] = {
        {"questions and options", R"({"request":"1","binding":"b","questions":[{"id":"q"}],"options":[{"id":"o"}]})",
         true, 1},
        {"user input from its parameters",
         R"({"request":"2","binding":"b","method":"item/tool/requestUserInput","details":{"questions":[{"id":"q"}]}})",
         true, 0},
        {"user input without questions", R"({"request":"3","binding":"b","method":"item/tool/requestUserInput"})",
         false, 0},
        {"questions that are no list", R"({"request":"4","binding":"b","questions":{"id":"q"},"options":[]})", false,
         0},
        {"approval asks nothing", R"({"request":"5","binding":"b","method":"item/commandExecution/requestApproval",)"
                                  R"("details":{"questions":[{"id":"q"}]}})",
         false, 2},
    };
    for (const auto& c : cases) {
        const auto document = sections_read<ApprovalsDocument>(json::Value(json::Array{parsed(c.element)}));
        ASSERT_TRUE(document) << c.name;
        const RemoteApprovalCard card = remote_approval_cards(&*document).at(0);
        EXPECT_EQ(card.questions.has_value(), c.asks) << c.name;
        EXPECT_EQ(card.decisions.size(), c.buttons) << c.name;
        // The card keeps the questions inside an object under "questions", whether they came from
        // the request itself or from its details, so the form has one shape to read.
        if (card.questions) {
            const json::Value* asked = card.questions->find("questions");
            ASSERT_TRUE(asked && asked->is_array()) << c.name;
            EXPECT_EQ(asked->as_array().size(), 1u) << c.name;
        }
    }
    const auto document = sections_read<ApprovalsDocument>(
        parsed(R"([{"request":"7","binding":"b7","questions":[{"id":"colour","question":"Which?"}]}])"));
    ASSERT_TRUE(document);
    const RemoteApprovalCard card = remote_approval_cards(&*document).at(0);
    const auto provider = sections_read<ProviderDocument>(parsed(R"({"generation":3})"));
    // The answers are packed as compact JSON text into the field that otherwise carries the chosen
    // option's id. Request "7" and binding "b7" come from the card, generation 3 from the provider
    // document, and 10 is the agent handed in.
    auto answer = remote_question_answers_action(or_null(provider), 10, card, parsed(R"({"colour":{"answers":["red"]}})"));
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ(answer.value(), (Action{Action::Approval{10, 3, "7", "b7", R"({"colour":{"answers":["red"]}})"}}));
    // The questions and answers are usable here, but without a provider document there is no
    // generation to name, and so no action.
    EXPECT_EQ(remote_question_answers_action(nullptr, 10, card, parsed("{}")).error(), kGenerationUnavailable);
}

TEST(RemoteWorkspaceSections, AnAnswerNamesTheHostsRequestBindingAndGenerationAndWaitsForItsReceipt) {
    const auto document =
        sections_read<ApprovalsDocument>(parsed(R"([{"request":"7","binding":"b7","title":"t","options":[{"id":"allow"}]}])"));
    ASSERT_TRUE(document);
    const RemoteApprovalCard card = remote_approval_cards(&*document).at(0);
    const auto provider = sections_read<ProviderDocument>(parsed(R"({"generation":3})"));
    // The choice is the option's id as the host sent it, together with the request and the
    // binding, which tie the answer to this one request.
    auto answer = remote_approval_action(or_null(provider), 10, card, "allow");
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ(answer.value(), (Action{Action::Approval{10, 3, "7", "b7", "allow"}}));
    // No generation, or a Provider document that does not read, gives no answer.
    for (const char* unusable : {R"({})", R"({"generation":-1})", R"({"generation":"3"})"}) {
        const auto p = sections_read<ProviderDocument>(parsed(unusable));
        auto refused = remote_approval_action(or_null(p), 10, card, "allow");
        // Stops here if an action was made after all, since there would be no error to read on the
        // next line.
        ASSERT_FALSE(refused.ok()) << unusable;
        EXPECT_EQ(refused.error(), kGenerationUnavailable);
    }
    EXPECT_FALSE(remote_approval_action(nullptr, 10, card, "allow").ok());

    // Just an outcome that settles the command ends the wait. Refused and expired end it as
    // completed does, so the request can be answered again.
    const struct {
        const char* name;
        RemoteCommandEntry entry;
        bool still_pending;
    } cases[] = {
        {"in flight", {}, true},
        {"executing", {RemoteCommandEntry::Kind::Receipt, ReceiptState::Executing, ""}, true},
        {"completed", {RemoteCommandEntry::Kind::Receipt, ReceiptState::Completed, "sent"}, false},
        {"refused", {RemoteCommandEntry::Kind::Receipt, ReceiptState::Refused, "gone"}, false},
        {"refusal", {RemoteCommandEntry::Kind::Refusal, ReceiptState::Refused, "expired"}, false},
    };
    for (const auto& c : cases) {
        RemoteSessionView view;
        // Goes through the ordinary submission, which is what records the answer as waiting under
        // "1-a".
        submit_remote_actions(view, {answer.value()}, [](const Action&) -> Result<std::string> { return std::string("1-a"); });
        EXPECT_TRUE(remote_approval_answer_pending(view, 10, "7")) << c.name;
        // Agent and request have to match together: another request of agent 10 and the same
        // request id under agent 11 are both free to be answered.
        EXPECT_FALSE(remote_approval_answer_pending(view, 10, "8")) << c.name;
        EXPECT_FALSE(remote_approval_answer_pending(view, 11, "7")) << c.name;
        // The receipt names the command's id alone, so the view must lead from "1-a" back to the
        // request it answered.
        process_remote_receipts(view, {{"1-a", c.entry}});
        EXPECT_EQ(remote_approval_answer_pending(view, 10, "7"), c.still_pending) << c.name;
    }
    // An answer that was not submitted waits for nothing.
    RemoteSessionView view;
    // Without an id from the submission there is no receipt to wait for, and a request marked as
    // waiting would stay blocked.
    submit_remote_actions(view, {answer.value()}, [](const Action&) -> Result<std::string> { return fail("offline"); });
    EXPECT_FALSE(remote_approval_answer_pending(view, 10, "7"));
    EXPECT_EQ(view.error_text, "offline");
}

TEST(RemoteWorkspaceSections, OlderMessagesAreOfferedOnlyWhenTheHostHoldsMore) {
    // The decision rests on "more" being the boolean true. The text "true" does not count, and
    // neither does a document without "_sync".
    const struct {
        const char* document;
        bool more;
    } cases[] = {
        {R"({"rows":[],"_sync":{"id":"ds-1","before":[1,0,0,0],"more":true}})", true},
        {R"({"rows":[],"_sync":{"id":"ds-1","before":null,"more":false}})", false},
        {R"({"rows":[],"_sync":{"id":"ds-1","more":"true"}})", false},
        {R"({"rows":[]})", false},
    };
    for (const auto& c : cases) {
        const json::Value document = parsed(c.document);
        EXPECT_EQ(remote_conversation_has_older(&document), c.more) << c.document;
    }
    // Before the conversation has arrived there is nothing older to offer.
    EXPECT_FALSE(remote_conversation_has_older(nullptr));
}

TEST(RemoteWorkspaceSections, TranscriptRowsReadTheConsolesAuthorAndOutput) {
    const json::Value document =
        parsed(R"({"rows":[{"id":"r1","author":"Agent","output":"done"},{"role":"user","text":"go"}]})");
    const auto rows = remote_transcript_rows(&document);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (std::pair<std::string, std::string>{"Agent", "done"}));
    // The second row has no id and is still shown, and the order of the document is kept.
    EXPECT_EQ(rows[1], (std::pair<std::string, std::string>{"user", "go"}));
}

}  // namespace
}  // namespace vantoril::window
