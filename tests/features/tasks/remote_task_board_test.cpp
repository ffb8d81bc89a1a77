// The remote task board's model: the commands its sinks queue for the host
// (and refuse while administration is not allowed), the manager state read
// once per Manager document, and the readers of the host's documents.
#include "features/tasks/remote_task_board.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "document_sync/document_selector.h"
#include "features/tasks/orphan_plan_rows.h"
#include "json/text_reader.h"
#include "json/writer.h"
#include "manager/manager_records.h"
#include "support/failure_text.h"
#include "workspace_net/remote_documents.h"

namespace vantoril::window {
namespace {

using document_sync::Document;
using workspace_net::Action;

// The expectation does not end the test, so a text that fails to parse is reported and a default
// value is returned in its place, which keeps the pointer usable for the caller.
std::shared_ptr<const json::Value> parsed(std::string_view text) {
    auto value = json::parse(text);
    EXPECT_TRUE(value.ok()) << text;
    return std::make_shared<const json::Value>(value.ok() ? std::move(value).value() : json::Value());
}

// Workspace 10 and revision 3 match the values in kOrphan, which is what makes its task 7 eligible
// for re-linking further down.
manager::ManagedTask task(std::uint64_t id, std::string title) {
    manager::ManagedTask t;
    t.id = id;
    t.workspace_id = 10;
    t.group_id = 11;
    t.title = std::move(title);
    t.revision = 3;
    return t;
}

// Each call allocates a new document, so two calls with equal tasks still give two different
// handles. The projection test relies on this, since it is the handle that decides whether a
// document is read again.
std::shared_ptr<const json::Value> manager_document(std::vector<manager::ManagedTask> tasks) {
    json::Array list;
    for (const manager::ManagedTask& t : tasks) list.push_back(json::write_to_value(t));
    json::Object o;
    o.set("tasks", json::Value(std::move(list)));
    return std::make_shared<const json::Value>(json::Value(std::move(o)));
}

TEST(RemoteTaskBoardSink, EachOperationQueuesItsCommandWhenAllowed) {
    std::vector<Action> actions;
    // The sink writes into the caller's vector, which therefore has to outlive it; the flag says
    // whether administration is allowed.
    RemoteTaskBoardSink sink(actions, true);
    EXPECT_TRUE(sink.send_remote_archive_completed().ok());
    EXPECT_TRUE(sink.send_remote_recover_field_plan("hull-notes", "rev-2", true).ok());
    EXPECT_EQ(sink.send_remote_task_field(7, 3, manager::TaskField::Description, "Hull notes").value(),
              kRemoteCommandQueued);
    // Leaving out the text queues a TaskField with no value, the same form that
    // reinline_task_field produces below. With a text it is the form of move_task_field_to_plan.
    EXPECT_EQ(sink.send_remote_task_field(7, 4, manager::TaskField::AcceptanceCriteria).value(), kRemoteCommandQueued);
    EXPECT_TRUE(sink.send_remote_link_existing_plan(7, 4, "hull-notes", manager::PlanLinkRole::ImplementationSpec,
                                                    manager::PlanLinkRequirement::Required)
                    .ok());
    // The board's own requests take the same forms.
    EXPECT_TRUE(sink.archive_completed(10).ok());
    // The folder is a path on the viewer's side of the interface and does not reach the queued
    // action; the task id, its revision, the field and the text do.
    EXPECT_TRUE(sink.move_task_field_to_plan("/ignored", 7, 5, manager::TaskField::Description, "Notes").ok());
    EXPECT_TRUE(sink.reinline_task_field("/ignored", 7, 6, manager::TaskField::Description).ok());
    // Kept as a named value because the expected list compares the queued action with this same
    // command.
    manager::ManagerCommand cancel{manager::ManagerCommand::CancelTask{7, 6, "No longer needed", 0}};
    EXPECT_EQ(sink.submit_manager_command(cancel).value(), kRemoteCommandQueued);
    // Of the numbers 10, 7 and 8 only the last two are queued: task 7 at revision 8. The workspace
    // id 10 is dropped, as is the folder.
    EXPECT_TRUE(sink.link_existing_plan("/ignored", 10, 7, 8, "deck-plan", manager::PlanLinkRole::ImplementationSpec,
                                        manager::PlanLinkRequirement::Required)
                    .ok());

    // The order matters, because the queue must hold the commands in the order in which the calls
    // were made.
    const std::vector<Action> expected = {
        Action{Action::ArchiveCompleted{}},
        Action{Action::RecoverFieldPlan{"hull-notes", "rev-2", true}},
        Action{Action::TaskField{7, 3, manager::TaskField::Description, "Hull notes"}},
        Action{Action::TaskField{7, 4, manager::TaskField::AcceptanceCriteria, std::nullopt}},
        Action{Action::LinkExistingPlan{7, 4, "hull-notes", manager::PlanLinkRole::ImplementationSpec,
                                        manager::PlanLinkRequirement::Required}},
        Action{Action::ArchiveCompleted{}},
        Action{Action::TaskField{7, 5, manager::TaskField::Description, "Notes"}},
        Action{Action::TaskField{7, 6, manager::TaskField::Description, std::nullopt}},
        Action{Action::Manager{cancel}},
        Action{Action::LinkExistingPlan{7, 8, "deck-plan", manager::PlanLinkRole::ImplementationSpec,
                                        manager::PlanLinkRequirement::Required}},
    };
    // A fatal assertion, since the loop below indexes both lists by the same counter and would run
    // past the end of a shorter one.
    ASSERT_EQ(actions.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(actions[i], expected[i]) << i << ": " << workspace_net::write_action_compact(actions[i]);
}

// Goes through the direct senders and the board's own overrides alike, so a new operation that
// forgets the permission check shows up once it is added here.
TEST(RemoteTaskBoardSink, RefusesEveryOperationWhileAdministrationIsNotAllowed) {
    std::vector<Action> actions;
    RemoteTaskBoardSink sink(actions, false);
    const std::string refused(kRemoteCommandRefused);
    EXPECT_EQ(sink.send_remote_archive_completed().error(), refused);
    EXPECT_EQ(sink.send_remote_recover_field_plan("p", "r", false).error(), refused);
    EXPECT_EQ(sink.send_remote_action(Action{Action::ArchiveCompleted{}}).error(), refused);
    EXPECT_EQ(sink.send_remote_task_field(1, 1, manager::TaskField::Description, "t").error(), refused);
    EXPECT_EQ(sink.send_remote_task_field(1, 1, manager::TaskField::Description).error(), refused);
    EXPECT_EQ(sink.send_remote_link_existing_plan(1, 1, "p", manager::PlanLinkRole::ImplementationSpec,
                                                  manager::PlanLinkRequirement::Required)
                  .error(),
              refused);
    EXPECT_EQ(sink.archive_completed(10).error(), refused);
    EXPECT_EQ(sink.move_task_field_to_plan("", 1, 1, manager::TaskField::Description, "t").error(), refused);
    EXPECT_EQ(sink.reinline_task_field("", 1, 1, manager::TaskField::Description).error(), refused);
    EXPECT_EQ(sink.submit_manager_command(manager::ManagerCommand{manager::ManagerCommand::CancelTask{1, 1, "r", 0}})
                  .error(),
              refused);
    EXPECT_EQ(sink.link_existing_plan("", 1, 1, 1, "p", manager::PlanLinkRole::ImplementationSpec,
                                      manager::PlanLinkRequirement::Required)
                  .error(),
              refused);
    // A refusal has to come before the queueing: an action left here would still reach the host
    // even though the caller was told no.
    EXPECT_TRUE(actions.empty());
}

TEST(RemoteManagerSenders, MessagesAndTemplatesTakeTheHostsGenerationAndRevision) {
    // The one agent that the Manager document knows. Messages to any other id must fail, because
    // no generation can be found for it.
    manager::AgentRecord seven;
    seven.id = 7;
    seven.workspace_id = 10;
    seven.generation = 3;
    workspace_net::ManagerDocument manager;
    manager.agents = {seven};
    document_sync::RemoteDocumentsSnapshot snapshot;
    // Files a document under the JSON encoding of its selector. The senders have to build the same
    // key to find it, so a change of encoding on one side alone would look like a provider that is
    // still loading.
    auto provider = [&](std::uint64_t agent, std::string_view text) {
        snapshot.documents[document_sync::encode_document_selector_json(Document{Document::Provider{agent}})] =
            parsed(text);
    };
    // Four documents, one sound and three each wrong in one way: 8 has its generation as a string,
    // 5 has no revision and 6 has no generation. Agent 9 gets none at all.
    provider(7, R"({"generation": 3, "revision": "prov-9"})");
    provider(8, R"({"generation": "5", "revision": "prov-8"})");
    provider(5, R"({"generation": 5})");
    provider(6, R"({"revision": "prov-6"})");
    std::vector<Action> actions;
    // The handle refers to the queue and the snapshot and points at the Manager document, so all
    // three must outlive it.
    RemoteAgentHandle handle{actions, snapshot, true, &manager};
    // A null Manager document stands for one that has not been read yet. It shares the queue with
    // `handle`, so a message queued by mistake would show in the same list.
    RemoteAgentHandle unread{actions, snapshot, true, nullptr};

    // `expected` is the failure text, or empty for success. `code` defaults to none, which the
    // rows with a missing revision or a missing generation rely on.
    struct Case {
        const char* what;
        Result<void> result;
        std::optional<std::string> expected;
        FailureCode code = FailureCode::none;
    };
    // The sends run while this array is being initialised, and a braced list is evaluated from
    // left to right. That is why the message is queued before the template. The two generation
    // failures for messages share one text, so the code alone tells them apart: busy when the
    // document is not there yet, not_found when it does not list the agent.
    const Case cases[] = {
        {"message to 7", send_remote_message(handle, 7, "Hello"), std::nullopt},
        {"message, no Manager document read", send_remote_message(unread, 7, "Hello"),
         std::string(kRemoteGenerationUnavailable), FailureCode::busy},
        {"message, unknown agent", send_remote_message(handle, 9, "Hello"), std::string(kRemoteGenerationUnavailable),
         FailureCode::not_found},
        {"template from 7", send_remote_template_from_agent(handle, 7, "Painter"), std::nullopt},
        {"template, no revision", send_remote_template_from_agent(handle, 5, "Painter"),
         std::string(kRemoteRevisionUnavailable)},
        {"template, no generation", send_remote_template_from_agent(handle, 6, "Painter"),
         std::string(kRemoteGenerationUnavailable)},
        {"template, no provider", send_remote_template_from_agent(handle, 9, "Painter"),
         std::string(kRemoteProviderLoading), FailureCode::busy},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(test::failure_text(c.result), c.expected) << c.what;
        // The code is compared for failures alone, as a success has none to check.
        if (!c.result) {
            EXPECT_EQ(c.result.code(), c.code) << c.what;
        }
    }
    // Of the seven sends above, two got through. Both carry generation 3, and the template also
    // carries the revision of agent 7's Provider document, so the host can tell whether the agent
    // has changed since.
    const std::vector<Action> expected = {Action{Action::Message{7, 3, "Hello"}},
                                          Action{Action::TemplateFromAgent{7, 3, "Painter", "prov-9"}}};
    EXPECT_EQ(actions, expected);
    // A Provider document that does not read says so, and nothing is queued.
    const Result<void> unreadable = send_remote_template_from_agent(handle, 8, "Painter");
    ASSERT_FALSE(unreadable.ok());
    // Just the beginning is compared, which leaves the JSON reader free to word the rest of its
    // message. The cause is the generation "5", given as a string.
    EXPECT_TRUE(unreadable.error().starts_with("The host's Provider document does not read: invalid type"))
        << unreadable.error();
    EXPECT_EQ(actions, expected);

    // Not allowed: a valid message is refused and nothing queued.
    std::vector<Action> none;
    // The same snapshot and Manager document as the working handle, with the flag as the one
    // difference, so the refusal can come from nothing else.
    RemoteAgentHandle offline{none, snapshot, false, &manager};
    // The section's actions go through the same handle, which must stay alive as long as they do.
    RemoteManagerSectionActions host(offline);
    EXPECT_EQ(host.send_panel_message(7, "Hello").error(), kRemoteCommandRefused);
    EXPECT_EQ(host.run_panel_host_action(Action{Action::ArchiveCompleted{}}).error(), kRemoteCommandRefused);
    EXPECT_TRUE(none.empty());
}

TEST(RemoteManagerProjection, IsReadAgainOnlyWhenTheDocumentsHandleChanges) {
    RemoteManagerProjection projection;
    // Held for the whole test, so its address cannot be reused by the later document and mistaken
    // for the same handle.
    const auto first = manager_document({task(1, "Paint the hull")});
    const auto a = projection.refresh(first);
    const auto b = projection.refresh(first);
    // Compares the pointers: the second refresh returns the very state object that the first one
    // built, and the build counter stays at 1.
    EXPECT_EQ(a, b);
    EXPECT_EQ(projection.builds(), 1u);
    ASSERT_EQ(a->state.tasks.size(), 1u);
    EXPECT_EQ(a->state.tasks[0].title, "Paint the hull");
    // Maps the task id to its position in `state.tasks`, so task 1 is found at 0.
    EXPECT_EQ(a->task_positions.at(1), 0u);

    // An equal document under a new handle is read again.
    const auto c = projection.refresh(manager_document({task(1, "Paint the hull"), task(2, "Moor the ferry")}));
    // `a` is still held here, so the new state cannot sit at its address, and a difference really
    // means another object.
    EXPECT_NE(c, a);
    EXPECT_EQ(projection.builds(), 2u);
    EXPECT_EQ(c->state.tasks.size(), 2u);
    // No document: an empty state.
    EXPECT_TRUE(projection.refresh(nullptr)->state.tasks.empty());
}

// The parsed tree is a temporary that is gone once this returns, so the tests can use the result
// only because it owns its values.
template <class T> Result<T> read_text(std::string_view text) { return workspace_net::read_document<T>(*parsed(text)); }

TEST(RemoteTaskBoardReaders, ReadTheGaugeTheWorkspaceAndThePlans) {
    struct GaugeCase {
        const char* what;
        std::optional<manager::SnapshotGauge> gauge;
        manager::SnapshotGauge expected;
    };
    // The first member of a gauge may be empty and has to come back empty, not as zero. A document
    // without a gauge reads as a default one.
    const GaugeCase gauges[] = {
        {"saved", manager::SnapshotGauge{2048, false, 8388608}, {2048, false, 8388608}},
        {"not saved yet", manager::SnapshotGauge{std::nullopt, true, 8388608}, {std::nullopt, true, 8388608}},
        {"no gauge", std::nullopt, {}},
    };
    for (const GaugeCase& g : gauges) {
        workspace_net::ManagerDocument manager;
        manager.gauge = g.gauge;
        // As the host writes the document and the viewer reads it back.
        auto read = workspace_net::read_document<workspace_net::ManagerDocument>(json::write_to_value(manager));
        // The error is streamed only when the assertion fails, so it is not asked for on a result
        // that succeeded.
        ASSERT_TRUE(read.ok()) << g.what << ": " << read.error();
        EXPECT_EQ(read_remote_snapshot_gauge(&read.value()), g.expected) << g.what;
    }
    // No document at all gives the same default gauge as a document without one, so callers need
    // no check of their own.
    EXPECT_EQ(read_remote_snapshot_gauge(nullptr), manager::SnapshotGauge{});
    // A gauge with a negative size is no Manager document.
    workspace_net::ManagerDocument gauged;
    gauged.gauge = manager::SnapshotGauge{2048, false, 8388608};
    // Starts from a document written by the host's own writer and changes one value, so the
    // failure to read can be blamed on that value alone.
    json::Value negative = json::write_to_value(gauged);
    // `find` can be dereferenced directly because the gauge was set above and so is present in the
    // written object.
    negative.as_object().find("gauge")->as_object().set("bytes", json::Value(std::int64_t{-1}));
    EXPECT_FALSE(workspace_net::read_document<workspace_net::ManagerDocument>(negative).ok());

    const auto workspace = read_text<workspace_net::WorkspaceDocument>(
        R"({"workspace": {"id": 10, "name": "Harbour", "directory": "/srv/harbour", "group_ids": [11, 12],
                          "groups": ["Docks", "Mill"], "seats": [4, 2]}})");
    ASSERT_TRUE(workspace.ok()) << workspace.error();
    // The reader takes a pointer and returns an optional, which lets it answer both for a missing
    // document and for a document without a workspace.
    const std::optional<storage::Workspace> w = read_remote_workspace_record(&workspace.value());
    ASSERT_TRUE(w);
    EXPECT_EQ(w->id, storage::WorkspaceId{10});
    EXPECT_EQ(w->name, "Harbour");
    // The ids come as plain numbers and are wrapped as GroupId in the order given, so 11 still
    // stands beside "Docks" and 12 beside "Mill".
    EXPECT_EQ(w->group_ids, (std::vector<storage::GroupId>{storage::GroupId{11}, storage::GroupId{12}}));
    EXPECT_EQ(w->groups, (std::vector<std::string>{"Docks", "Mill"}));
    EXPECT_EQ(w->seats, (std::vector<std::uint64_t>{4, 2}));
    EXPECT_EQ(w->directory, "/srv/harbour");
    // A workspace without its folder, or one that is no record, does not read and names what is wrong.
    const auto unfoldered = read_text<workspace_net::WorkspaceDocument>(
        R"({"workspace": {"id": 10, "name": "Harbour", "group_ids": [11], "groups": ["Docks"]}})");
    ASSERT_FALSE(unfoldered.ok());
    // The text leaves out `seats` as well as the folder, yet the message names the folder, the
    // field without which the record cannot be read.
    EXPECT_EQ(unfoldered.error(), "The host's Workspace document does not read: missing field `directory`");
    const auto number = read_text<workspace_net::WorkspaceDocument>(R"({"workspace": 3})");
    ASSERT_FALSE(number.ok());
    // The message quotes the offending value and the expected type, so someone looking at the
    // board can tell which part of the document is wrong.
    EXPECT_EQ(number.error(), "The host's Workspace document does not read: invalid type: integer `3`, expected struct Workspace");
    // A document without a workspace reads, and has no workspace record.
    const auto bare = read_text<workspace_net::WorkspaceDocument>(R"({"revision": "r"})");
    // An absent workspace is no error, unlike one of the wrong shape: the document reads and the
    // record is simply empty.
    ASSERT_TRUE(bare.ok()) << bare.error();
    EXPECT_FALSE(read_remote_workspace_record(&bare.value()));
    EXPECT_FALSE(read_remote_workspace_record(nullptr));

    const auto listed = read_text<workspace_net::PlansDocument>(
        R"({"plans": [{"name": "hull-notes", "title": "Hull notes", "bytes": 40, "updated": 5, "revision": "r1"},
                     {"name": "ferry", "title": "Ferry", "bytes": 0, "updated": 0, "revision": null}], "truncated": true})");
    ASSERT_TRUE(listed.ok()) << listed.error();
    // The document's `bytes` becomes `size` in the snapshot.
    const plans::PlansSnapshot plans = read_remote_plan_list(&listed.value());
    ASSERT_EQ(plans.plans.size(), 2u);
    EXPECT_EQ(plans.plans[0].revision, "r1");
    EXPECT_EQ(plans.plans[0].size, 40u);
    // A null revision stays empty instead of turning into an empty string, which keeps "no
    // revision" distinct from a real one.
    EXPECT_EQ(plans.plans[1].revision, std::nullopt);
    EXPECT_EQ(plans::snapshot_plan_revision(plans, "hull-notes"), "r1");
    // Has to be carried over, or a shortened list would pass for the complete one.
    EXPECT_TRUE(plans.truncated);
    EXPECT_TRUE(read_remote_plan_list(nullptr).plans.empty());
    // A plan without its name is no plan list.
    const auto nameless = read_text<workspace_net::PlansDocument>(
        R"({"plans": [{"title": "no name", "bytes": 1, "updated": 1, "revision": null}], "truncated": false})");
    ASSERT_FALSE(nameless.ok());
    EXPECT_EQ(nameless.error(), "The host's Plans document does not read: missing field `name`");
}

// Three adjacent raw strings that join into one JSON object. It describes an orphan of task 7 at
// revision 3 in workspace 10, with the field in its snake_case spelling.
constexpr const char* kOrphan =
    R"({"workspace_id":10,"name":"hull-notes","task_id":7,"task_revision":3,"field":"acceptance_criteria",)"
    R"("plan_revision":"00ff00ff00ff00ff","total_bytes":120,"excerpt":"Check the hull","content_bytes":80,)"
    R"("content_digest":"0123456789abcdef"})";

TEST(FieldMoveOrphanReader, TheBoardListsTheWorkspacesOrphansAndSendsTheirRecovery) {
    workspace_net::ManagerDocument written;
    written.tasks = {task(7, "Hull"), task(8, "Deck")};
    // The document is written without orphans first; they are added as raw JSON below, so the test
    // also covers the names of the orphan's fields.
    json::Value document = json::write_to_value(written);
    json::Array orphans;
    // Parses a new copy on each call and replaces one number in it. An empty key leaves the copy
    // as it is, and the value is then ignored.
    auto orphan = [](std::string_view key, std::uint64_t value) {
        json::Value v = *parsed(kOrphan);
        if (!key.empty()) v.as_object().set(key, json::Value(value));
        return v;
    };
    orphans.push_back(orphan("", 0));                 // task 7 at revision 3
    orphans.push_back(orphan("task_revision", 2));    // its revision moved on
    orphans.push_back(orphan("workspace_id", 99));    // another workspace's
    orphans.push_back(orphan("task_id", 9));          // its task is gone
    document.as_object().set("field_move_orphans", json::Value(std::move(orphans)));
    const auto read = workspace_net::read_document<workspace_net::ManagerDocument>(document);
    ASSERT_TRUE(read.ok()) << read.error();
    const std::vector<manager::FieldMoveOrphan> listed = read_remote_field_move_orphans(&read.value());
    // The reader keeps all four, including the one of workspace 99. Choosing by workspace is left
    // to workspace_orphan_plans.
    ASSERT_EQ(listed.size(), 4u);
    EXPECT_EQ(listed[0].content_digest, "0123456789abcdef");
    EXPECT_EQ(listed[0].field, manager::TaskField::AcceptanceCriteria);
    EXPECT_TRUE(read_remote_field_move_orphans(nullptr).empty());

    // A reference into `read`, which must stay alive while the tasks and their index are used.
    const std::vector<manager::ManagedTask>& tasks = read.value().tasks;
    const RecordIndex index = index_tasks(tasks);
    const auto rows = workspace_orphan_plans(listed, 10);
    // The orphan of workspace 99 drops out and the rest keep their order, so the rows are the
    // unchanged orphan, the one at revision 2 and the one for task 9.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(orphan_plan_label(*rows[0]), "Orphan field-move plan hull-notes for task 7 (AcceptanceCriteria)");
    // Compares addresses: a row points at the element of `listed` itself and is not a copy.
    EXPECT_EQ(rows[0], &listed[0]);
    // Row 0 matches task 7 at revision 3. Row 1 says revision 2 while the task is at 3. Row 2
    // names task 9, which the index does not hold, and that must give false rather than fail the
    // lookup.
    EXPECT_EQ((std::vector<bool>{orphan_plan_relinkable(*rows[0], tasks, index),
                                 orphan_plan_relinkable(*rows[1], tasks, index),
                                 orphan_plan_relinkable(*rows[2], tasks, index)}),
              (std::vector<bool>{true, false, false}));
    // The label is made from the orphan alone, so a row can still be named after its task has been
    // deleted.
    EXPECT_EQ(orphan_plan_label(*rows[2]), "Orphan field-move plan hull-notes for task 9 (AcceptanceCriteria)");

    std::vector<Action> actions;
    RemoteTaskBoardSink sink(actions, true);
    // Called through the base class, as the board calls it, to show that the sink's version
    // overrides the default one.
    ManagerViewHost& host = sink;
    EXPECT_TRUE(host.recover_field_plan("/ignored", 10, listed[0], true).ok());
    // The sink does not compare revisions itself. An orphan whose task has moved on is queued like
    // the other, and the decision is left to the host.
    EXPECT_TRUE(host.recover_field_plan("/ignored", 10, listed[1], false).ok());
    // Both actions carry the same name and plan revision, because the two orphans differ in their
    // task revision and that is not sent.
    EXPECT_EQ(actions, (std::vector<Action>{Action{Action::RecoverFieldPlan{"hull-notes", "00ff00ff00ff00ff", true}},
                                            Action{Action::RecoverFieldPlan{"hull-notes", "00ff00ff00ff00ff", false}}}));
    RemoteTaskBoardSink closed(actions, false);
    EXPECT_EQ(closed.recover_field_plan("", 10, listed[0], true).error(), kRemoteCommandRefused);
    EXPECT_EQ(actions.size(), 2u);
}

}  // namespace
}  // namespace vantoril::window
