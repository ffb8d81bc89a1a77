// Viewers' connection documents and commands against the tests' own sidecar:
// the registration revision checked before anything runs, the command run by
// the owner with its result under the command's key, and the pairing token
// kept out of every result, document and file.
#include "features/connections/host_connections.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "applications/registry_file.h"
#include "features/connections/connections_service.h"
#include "json/writer.h"
#include "support/files.h"
#include "support/peers.h"
#include "support/run_program.h"
#include "support/wait.h"

namespace vantoril::connections {
namespace {
namespace host {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Outcome = core::HostConnectionResult::Outcome;
using Action = workspace_net::ConnectionAction;

const std::string kFixtures = VANTORIL_SOURCE_DIR "/tests/applications/fixtures";

ConnectionConfig connection(std::uint64_t workspace, std::string id, std::string name) {
    ConnectionConfig c;
    c.workspace_id = workspace;
    c.connection_id = std::move(id);
    c.display_name = std::move(name);
    c.runner_key = "key";
    return c;
}

// Each listed connection gets the registry's revision of it, null when the
// registry does not know it under that workspace, in the order listed.
TEST(ConnectionEntries, EachConnectionWithTheRegistrysRevisionOrNone) {
    const ConnectionConfig board = connection(3, "board", "Board");
    const ConnectionConfig crane = connection(3, "crane", "Crane");
    ConnectionConfig stale_board = board;
    stale_board.display_name = "Old board";
    const ConnectionRegistry registry{
        {{3, "board"}, board}, {{3, "crane"}, crane}, {{4, "quay"}, connection(4, "quay", "Quay")}};
    using Entries = std::vector<std::pair<std::string, std::optional<std::string>>>;
    const std::string b = connection_registration_revision(board), c = connection_registration_revision(crane);
    const struct {
        const char* name;
        std::uint64_t workspace;
        std::vector<ConnectionConfig> listed;
        Entries entries;
    } cases[] = {
        {"no connections", 3, {}, {}},
        {"in the order listed", 3, {crane, board}, {{"crane", c}, {"board", b}}},
        {"the registry's configuration, not the listed copy", 3, {stale_board}, {{"board", b}}},
        {"unknown to the registry", 3, {connection(3, "mast", "Mast")}, {{"mast", std::nullopt}}},
        {"known only in another workspace", 3, {connection(3, "quay", "Quay")}, {{"quay", std::nullopt}}},
        {"an id listed twice", 3, {board, board}, {{"board", b}, {"board", b}}},
    };
    for (const auto& t : cases)
        EXPECT_EQ(project_connection_entries(registry, t.workspace, t.listed), t.entries) << t.name;
    EXPECT_EQ(connection_config_revision(registry, 4, "quay"),
              connection_registration_revision(connection(4, "quay", "Quay")));
    EXPECT_EQ(connection_config_revision(registry, 4, "board"), std::nullopt);
    EXPECT_EQ(b.size(), 64u);
    EXPECT_NE(b, c);
}

class HostConnectionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto node = vantoril::test::require_peer("node", vantoril::test::PeerSource::System);
        ASSERT_TRUE(node);
        registry_ = fs::path(dir_.path()) / "config" / applications::kRegistryFileName;
        auto owner = std::make_unique<DesktopOwner>(
            registry_, applications::RuntimeLocation{*node, kFixtures + "/sidecar.js", "runner/index.mjs", kFixtures},
            std::nullopt, false);
        owner->sync_application_workspaces({3});
        owner->set_next_poll(std::chrono::steady_clock::now() + 1h);
        service_ = std::make_unique<ConnectionsService>(std::move(owner));
        ConnectionConfig c;
        c.workspace_id = 3;
        c.connection_id = "board";
        c.display_name = "Board";
        c.runner_key = "key";
        c.requested_capabilities = {"canvas"};
        ASSERT_TRUE(service_->owner().add_application_connection(c));
        config_ = c;
        // Its registry write first.
        ASSERT_TRUE(vantoril::test::wait_until([&] { return !frame(); }, 20s));
    }
    void TearDown() override {
        if (!service_) return;
        service_->shutdown();
        EXPECT_TRUE(vantoril::test::wait_until([&] { return !frame(); }, 20s));
    }
    bool frame() { return service_->frame_step({{3}, {}}); }
    // Frames until the command's result came back.
    std::optional<core::HostConnectionResult> result_of(const std::string& key) {
        std::optional<core::HostConnectionResult> found;
        EXPECT_TRUE(vantoril::test::wait_until(
            [&] {
                frame();
                for (auto& r : service_->host_documents().take_connection_results())
                    if (r.key == key) found = r;
                return found.has_value();
            },
            20s));
        return found;
    }
    workspace_net::Action::Connection command(Action action, std::string revision) {
        return {"board", std::move(revision), std::move(action)};
    }

    vantoril::test::TempDir dir_;
    fs::path registry_;
    std::unique_ptr<ConnectionsService> service_;
    ConnectionConfig config_;
};

TEST_F(HostConnectionsTest, TheDocumentNamesEachConnectionsRegistrationRevision) {
    auto document = service_->host_documents().connections_document(3);
    ASSERT_TRUE(document.ok());
    const json::Value& d = document.value();
    ASSERT_EQ(d.find("connections")->as_array().size(), 1u);
    EXPECT_EQ(d.find("revisions")->find("board")->as_string(), connection_registration_revision(config_));
    EXPECT_EQ(connection_registration_revision(config_).size(), 64u);
    EXPECT_EQ(json::write_compact(*d.find("connections")->as_array()[0].find("phase")), R"("disconnected")");
    EXPECT_TRUE(d.find("startup_error")->is_null());
    auto other = service_->host_documents().connections_document(4);
    ASSERT_TRUE(other.ok());
    EXPECT_TRUE(other.value().find("connections")->as_array().empty());
}

TEST_F(HostConnectionsTest, AViewersRegistrationIsAddedDisconnectedAndThenItIsTheWorkspacesConnection) {
    HostConnections& host = service_->host_documents();
    EXPECT_TRUE(host.has_connection(3, "board"));
    EXPECT_FALSE(host.has_connection(3, "crane"));
    EXPECT_FALSE(host.has_connection(4, "board"));
    ConnectionConfig crane = config_;
    crane.connection_id = "crane";
    crane.display_name = "Crane";
    ASSERT_TRUE(host.register_connection(crane).ok());
    EXPECT_TRUE(host.has_connection(3, "crane"));
    auto document = host.connections_document(3);
    ASSERT_TRUE(document.ok());
    EXPECT_EQ(document.value().find("connections")->as_array().size(), 2u);
    EXPECT_TRUE(document.value().find("revisions")->find("crane"));
    // The owner's refusal of the same id again is the hook's.
    auto again = host.register_connection(crane);
    ASSERT_FALSE(again.ok());
    EXPECT_FALSE(again.error().empty());
    // Its registry write ends before the test does.
    EXPECT_TRUE(vantoril::test::wait_until([&] { return !frame(); }, 20s));
}

TEST_F(HostConnectionsTest, ACommandIsCheckedAgainstTheRegistrationBeforeAnythingRuns) {
    HostConnections& host = service_->host_documents();
    const std::string revision = connection_registration_revision(config_);
    struct Case {
        std::uint64_t workspace;
        std::string connection;
        std::string revision;
        const char* refusal;
    };
    const Case cases[] = {
        {3, "board", std::string(64, '0'), "Connection registration changed; refresh before acting"},
        {3, "other", revision, "Connection is not configured in the admitted workspace"},
        {4, "board", revision, "Connection is not configured in the admitted workspace"},
    };
    for (const Case& c : cases) {
        auto refused = host.start_connection_operation(c.workspace, {c.connection, c.revision, Action{Action::Reconnect{}}}, "k");
        ASSERT_TRUE(refused) << c.refusal;
        EXPECT_EQ(*refused, (core::HostConnectionResult{"k", Outcome::Refused, c.refusal}));
    }
    EXPECT_EQ(service_->owner().background_work_count(), 0u) << "nothing was started";
    EXPECT_TRUE(service_->owner().status_events().empty());

    ASSERT_EQ(host.start_connection_operation(3, command(Action{Action::Reconnect{}}, revision), "key-1"), std::nullopt);
    auto done = result_of("key-1");
    ASSERT_TRUE(done);
    EXPECT_EQ(done->outcome, Outcome::Succeeded) << done->text;
    EXPECT_EQ(done->text, "Host application owner operation completed and its metadata persistence settled");
}

TEST_F(HostConnectionsTest, ThePairingTokenGoesOnlyToTheOwnersJob) {
    HostConnections& host = service_->host_documents();
    const std::string token = "viewer-pairing-secret";
    Action pair{Action::Pair{"ws://127.0.0.1:9/pair", token, std::nullopt}};
    ASSERT_EQ(host.start_connection_operation(3, command(pair, connection_registration_revision(config_)), "key-2"),
              std::nullopt);
    auto done = result_of("key-2");
    ASSERT_TRUE(done);
    EXPECT_EQ(done->outcome, Outcome::Succeeded) << done->text;
    EXPECT_EQ(done->text.find(token), std::string::npos);
    auto document = host.connections_document(3);
    ASSERT_TRUE(document.ok());
    EXPECT_EQ(json::write_compact(document.value()).find(token), std::string::npos);
    frame();
    EXPECT_EQ(vantoril::test::read_file(registry_).find(token), std::string::npos);
}

TEST(HostConnectionOutcomes, AFailureKnownToHaveHadNoEffectIsARefusalAndAnyOtherIsUncertain) {
    const std::pair<applications::OutcomeClass, Outcome> table[] = {
        {applications::OutcomeClass::RefusedNoEffect, Outcome::Refused},
        {applications::OutcomeClass::FailedNoEffect, Outcome::Refused},
        {applications::OutcomeClass::Cancelled, Outcome::Uncertain},
        {applications::OutcomeClass::Uncertain, Outcome::Uncertain},
        {applications::OutcomeClass::Accepted, Outcome::Uncertain},
        {applications::OutcomeClass::Completed, Outcome::Uncertain},
    };
    for (const auto& [failure, outcome] : table)
        EXPECT_EQ(connection_failure_outcome(applications::application_failure("no", failure)), outcome)
            << static_cast<int>(failure);
}

TEST(HostConnectionOperations, EachViewerActionIsTheOwnersOperation) {
    using Kind = OwnerOperation::Kind;
    const std::pair<Action, Kind> table[] = {
        {Action{Action::Reconnect{}}, Kind::Reconnect}, {Action{Action::Disconnect{}}, Kind::Disconnect},
        {Action{Action::Forget{}}, Kind::Forget},       {Action{Action::CloseSession{7}}, Kind::CloseSession},
        {Action{Action::Deny{7}}, Kind::Deny},          {Action{Action::Remove{7}}, Kind::Remove},
        {Action{Action::Regrant{7}}, Kind::Regrant},
    };
    for (const auto& [action, kind] : table) {
        const OwnerOperation op = owner_operation_for("board", action);
        EXPECT_EQ(op.kind, kind);
        EXPECT_EQ(op.connection_id, "board");
        EXPECT_EQ(op.agent_id, operation_targets_agent(kind) ? 7u : 0u);
        EXPECT_TRUE(op.token.empty());
    }
    const OwnerOperation pair = owner_operation_for("board", Action{Action::Pair{"ws://127.0.0.1:9", "t", "1h"}});
    EXPECT_EQ(pair.kind, Kind::Pair);
    EXPECT_EQ(pair.token, "t");
    EXPECT_EQ(pair.expiry_label, std::optional<std::string>("1h"));
}

}  // namespace host
}  // namespace
}  // namespace vantoril::connections
