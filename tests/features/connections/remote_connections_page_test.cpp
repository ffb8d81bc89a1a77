/*
 * Checks how a remote viewer's connections page turns what the user does into actions for the
 * host, and how it reads what the host sends back. A page holds a pointer to the host's document,
 * a pointer to the list that actions are appended to, its workspace and whether administration is
 * allowed. Sending checks these first and either returns a refusal and appends nothing, or appends
 * one action. The revision in a command is copied from the document, so the host can compare it
 * with its current registration.
 */
#include "features/connections/remote_connections_page.h"

#include <gtest/gtest.h>

#include "json/record.h"
#include "json/text_reader.h"
#include "json/writer.h"
#include "support/failure_text.h"

namespace vantoril::connections {
namespace {

using workspace_net::Action;
using workspace_net::ConnectionAction;

// "odd" has a number where a revision should be text, and the two error fields show both forms,
// null and a message. Several tests share this value, so a change here touches them all.
const json::Value kDocument = *json::parse(
    R"({"connections": [], "revisions": {"board": "abc", "odd": 4}, "events": [],
        "startup_error": null, "artifact_error": "No runtime bundle", "pending": 2})");

TEST(RemoteConnectionsPage, AConnectionCommandIsCheckedInOrderAndNamesTheRevisionTheViewerSaw) {
    struct Row {
        std::string name;
        bool administration;
        std::uint64_t workspace;
        std::string connection;
        const json::Value* document;
        std::optional<std::string> refusal;
    };
    const json::Value no_revisions = *json::parse(R"({"connections": []})");
    // The first row is wrong in every respect and the second in all but administration, so the
    // refusal each gets shows which check ran first. A null document is allowed and counts as
    // having no revisions.
    const Row rows[] = {
        // Administration comes first, then the workspace, and only then the revisions.
        {"administration off", false, 6, "missing", nullptr, std::string(kRemoteAdministrationUnavailable)},
        {"another workspace", true, 6, "missing", nullptr, std::string(kRemoteWorkspaceChanged)},
        {"no revision for it", true, 5, "missing", &kDocument, std::string(kRemoteRevisionUnavailable)},
        {"a revision that is no text", true, 5, "odd", &kDocument, std::string(kRemoteRevisionUnavailable)},
        {"no revisions", true, 5, "board", &no_revisions, std::string(kRemoteRevisionUnavailable)},
        {"no document", true, 5, "board", nullptr, std::string(kRemoteRevisionUnavailable)},
        {"the current registration", true, 5, "board", &kDocument, std::nullopt},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<Action> actions;
        RemoteConnectionsPage page{r.document, &actions, 5, r.administration};
        // failure_text() gives the refusal's text, or nullopt when the action was sent.
        EXPECT_EQ(test::failure_text(
                      send_remote_connection_action(page, r.workspace, r.connection, {ConnectionAction::Deny{7}})),
                  r.refusal);
        if (r.refusal) {
            EXPECT_TRUE(actions.empty());
            continue;
        }
        ASSERT_EQ(actions.size(), 1u);
        // "abc" is the text that the document holds for "board", passed on unchanged.
        EXPECT_EQ(actions[0], (Action{Action::Connection{"board", "abc", {ConnectionAction::Deny{7}}}}));
    }
}

TEST(RemoteConnectionsPage, ARegistrationSendsTheWholeRecordInCamelCase) {
    ConnectionConfig config;
    config.workspace_id = 5;
    config.connection_id = "board";
    config.display_name = "Board";
    config.runner_key = "key";
    config.allowed_agents = {7};
    std::vector<Action> actions;
    RemoteConnectionsPage off{&kDocument, &actions, 5, false};
    EXPECT_EQ(test::failure_text(send_remote_connection_registration(off, config)),
              std::string(kRemoteAdministrationUnavailable));
    // The page shows workspace 6 while the record belongs to 5, so it is refused although
    // administration is now on.
    RemoteConnectionsPage page{&kDocument, &actions, 6, true};
    EXPECT_EQ(test::failure_text(send_remote_connection_registration(page, config)),
              std::string(kRemoteWorkspaceChanged));
    // Both refused pages share this list, so one check covers them.
    EXPECT_TRUE(actions.empty());
    page.workspace = 5;
    EXPECT_EQ(test::failure_text(send_remote_connection_registration(page, config)), std::nullopt);
    ASSERT_EQ(actions.size(), 1u);
    const auto* sent = std::get_if<Action::RegisterConnection>(&actions[0].value);
    ASSERT_TRUE(sent);
    ASSERT_TRUE(sent->config.is_object());
    EXPECT_EQ(json::write_compact(*sent->config.find("workspaceId")), "5");
    EXPECT_EQ(json::write_compact(*sent->config.find("allowedAgents")), "[7]");
    // Reading the sent value back with the registry's own reader and comparing whole records
    // covers the fields not checked by name above.
    auto read = applications::read_connection_config_from_value(sent->config);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read.value(), config);
}

TEST(RemoteConnectionsPage, TheHostsStatusAndAgentsAreReadLeniently) {
    const RemoteConnectionsStatus status = read_remote_connections_status(&kDocument);
    EXPECT_EQ(status.startup_error, std::nullopt);
    EXPECT_EQ(status.artifact_error, "No runtime bundle");
    EXPECT_EQ(status.pending, 2u);
    // With no document yet the status is simply empty, not an error.
    EXPECT_EQ(read_remote_connections_status(nullptr).pending, 0u);

    // Agent -1 is dropped for its id and agent 8 for a name that is no text. Agent 9 stays: an
    // "active" that is no boolean only means not running. That leaves 7 and 9, in the order given.
    const json::Value manager = *json::parse(
        R"({"agents": [{"id": 7, "display_name": "Scout", "active": true}, {"id": -1, "display_name": "Bad"},
                       {"id": 8, "display_name": 3}, {"id": 9, "display_name": "Idle", "active": "yes"}]})");
    const std::vector<WorkspaceAgentChoice> agents = remote_connection_agents(&manager);
    ASSERT_EQ(agents.size(), 2u);
    EXPECT_EQ(agents[0].display_name, "Scout");
    EXPECT_TRUE(agents[0].running);
    EXPECT_EQ(agents[1].agent_id, 9u);
    EXPECT_FALSE(agents[1].running);
}

TEST(RemoteConnectionsPage, EachOperationOfThePageIsItsConnectionAction) {
    using K = OwnerOperation::Kind;
    OwnerOperation pair;
    pair.kind = K::Pair;
    pair.endpoint = "ws://127.0.0.1:9";
    pair.token = "one-time";
    pair.expiry_label = "today";
    EXPECT_EQ(remote_connection_action_for(pair),
              (ConnectionAction{ConnectionAction::Pair{"ws://127.0.0.1:9", "one-time", "today"}}));
    const std::pair<K, ConnectionAction> rows[] = {
        {K::Reconnect, {ConnectionAction::Reconnect{}}},   {K::Disconnect, {ConnectionAction::Disconnect{}}},
        {K::Forget, {ConnectionAction::Forget{}}},         {K::CloseSession, {ConnectionAction::CloseSession{7}}},
        {K::Deny, {ConnectionAction::Deny{7}}},            {K::Remove, {ConnectionAction::Remove{7}}},
        {K::Regrant, {ConnectionAction::Regrant{7}}},
    };
    for (const auto& [kind, action] : rows) {
        // The agent is set for each kind, also for Reconnect, Disconnect and Forget, whose actions
        // have no place for it and must come out the same regardless.
        OwnerOperation op;
        op.kind = kind;
        op.agent_id = 7;
        EXPECT_EQ(remote_connection_action_for(op), action) << operation_label(kind);
    }
}

}  // namespace
}  // namespace vantoril::connections
