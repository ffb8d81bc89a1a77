// Viewers' connection documents and commands against the tests' own sidecar:
// the registration revision checked before anything runs, the command run by
// the owner with its result under the command's key, and the pairing token
// kept out of every result, document and file.
#include "features/connections/host_connections.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "applications/registry_file.h"
#include "base/sha256.h"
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

// VANTORIL_SOURCE_DIR has to expand to a string literal, because the two pieces are joined by
// literal concatenation at compile time.
const std::string kFixtures = VANTORIL_SOURCE_DIR "/tests/applications/fixtures";

// Sets four fields and leaves the rest at their defaults, so two calls with the same arguments
// give equal records and thus equal revisions. The check on "quay" further down relies on that: it
// compares the stored record with one built afresh.
ConnectionConfig connection(std::uint64_t workspace, std::string id, std::string name) {
    ConnectionConfig c;
    c.workspace_id = workspace;
    c.connection_id = std::move(id);
    c.display_name = std::move(name);
    c.runner_key = "key";
    return c;
}

// Fills in the two numbers that enter a revision next to the record.
RegistrationAuthority registration(std::uint64_t incarnation, std::uint64_t operation_version) {
    RegistrationAuthority r;
    r.incarnation = incarnation;
    r.operation_version = operation_version;
    return r;
}

// Each listed connection gets its revision from the registry and its
// registration, null when either does not know it under that workspace, in
// the order listed.
TEST(ConnectionEntries, EachConnectionWithItsRevisionOrNone) {
    // Differs from the stored "board" in the display name alone. Were the listed copy hashed
    // instead of the registry's record, its revision would not be the one expected below.
    const ConnectionConfig board = connection(3, "board", "Board");
    const ConnectionConfig crane = connection(3, "crane", "Crane");
    ConnectionConfig stale_board = board;
    stale_board.display_name = "Old board";
    // The two maps overlap only in part, and each case rests on that: "board" and "crane" are in
    // both, "spar" is only stored, "mast" is only registered, and "quay" is in both but under
    // workspace 4.
    const ConnectionRegistry registry{{{3, "board"}, board},
                                      {{3, "crane"}, crane},
                                      {{3, "spar"}, connection(3, "spar", "Spar")},
                                      {{4, "quay"}, connection(4, "quay", "Quay")}};
    const ConnectionRegistrations registrations{{{3, "board"}, registration(1, 1)},
                                                {{3, "crane"}, registration(2, 1)},
                                                {{3, "mast"}, registration(3, 1)},
                                                {{4, "quay"}, registration(4, 1)}};
    using Entries = std::vector<std::pair<std::string, std::optional<std::string>>>;
    // The numbers repeat the registrations above, incarnation 1 for "board" and 2 for "crane",
    // both at version 1. Change them in both places or the expected revisions no longer match.
    const std::string b = connection_revision_text(1, 1, board), c = connection_revision_text(2, 1, crane);
    // The result is a list and not a map: an id listed twice gives two entries, and an unknown one
    // keeps its place with a null revision instead of being dropped.
    const struct {
        const char* name;
        std::uint64_t workspace;
        std::vector<ConnectionConfig> listed;
        Entries entries;
    } cases[] = {
        {"no connections", 3, {}, {}},
        {"in the order listed", 3, {crane, board}, {{"crane", c}, {"board", b}}},
        {"the registry's configuration, not the listed copy", 3, {stale_board}, {{"board", b}}},
        {"registered but not stored", 3, {connection(3, "mast", "Mast")}, {{"mast", std::nullopt}}},
        {"stored but not registered", 3, {connection(3, "spar", "Spar")}, {{"spar", std::nullopt}}},
        {"known only in another workspace", 3, {connection(3, "quay", "Quay")}, {{"quay", std::nullopt}}},
        {"an id listed twice", 3, {board, board}, {{"board", b}, {"board", b}}},
    };
    for (const auto& t : cases)
        EXPECT_EQ(project_connection_entries(registry, registrations, t.workspace, t.listed), t.entries) << t.name;
    // The same "quay" that gave null when listed under workspace 3 has a revision here, since the
    // lookup key is the pair of workspace and id.
    EXPECT_EQ(connection_config_revision(registry, registrations, 4, "quay"),
              connection_revision_text(4, 1, connection(4, "quay", "Quay")));
    EXPECT_EQ(connection_config_revision(registry, registrations, 4, "board"), std::nullopt);
    // SHA-256 gives 32 bytes, written as two hex digits each.
    EXPECT_EQ(b.size(), 64u);
    EXPECT_NE(b, c);
}

// The digest of the compact [incarnation,version,record] text, lowercase hex;
// the record alone, another incarnation, another version or one changed field
// each give another revision.
TEST(ConnectionRevision, DigestOfIncarnationVersionAndRecord) {
    const ConnectionConfig board = connection(3, "board", "Board");
    // The digest covers bytes and not parsed values, so the record must be written in the compact
    // form; the same record with other spacing would give another revision.
    const std::string record = json::write_to_text(board, json::TextForm::Compact);
    const std::string revision = connection_revision_text(7, 2, board);
    // With incarnation 7 and version 2 the hashed text is "[7,2,", then the record exactly as
    // written, then "]".
    EXPECT_EQ(revision, base::sha256_hex("[7,2," + record + "]"));
    EXPECT_EQ(revision.find_first_not_of("0123456789abcdef"), std::string::npos);
    ConnectionConfig auto_connect = board;
    auto_connect.auto_connect = true;
    // Each entry departs from the expected input in one respect: no prefix, incarnation 8 for 7,
    // version 3 for 2, or the changed auto_connect field.
    const std::string others[] = {base::sha256_hex(record), connection_revision_text(8, 2, board),
                                  connection_revision_text(7, 3, board), connection_revision_text(7, 2, auto_connect)};
    for (const std::string& other : others) EXPECT_NE(other, revision);
}

// Runs the service over a real DesktopOwner whose sidecar is the fixtures' script, with "board"
// registered in workspace 3. The tests advance the service themselves through frame(). SetUp and
// TearDown both wait until a frame reports nothing left to do, so a test starts from a settled
// owner and leaves no registry write behind it.
class HostConnectionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Asserted before it is dereferenced below. A failure here leaves SetUp with service_
        // still null, which TearDown has to allow for.
        auto node = vantoril::test::require_peer("node", vantoril::test::PeerSource::System);
        ASSERT_TRUE(node);
        registry_ = fs::path(dir_.path()) / "config" / applications::kRegistryFileName;
        auto owner = std::make_unique<DesktopOwner>(
            registry_, applications::RuntimeLocation{*node, kFixtures + "/sidecar.js", "runner/index.mjs", kFixtures},
            std::nullopt, false);
        // The owner is told of workspace 3 before a connection is registered under it.
        owner->sync_application_workspaces({3});
        // One hour lies far beyond the 20 second waits, so a scheduled poll does not mix with the
        // background work that the tests wait for and count.
        owner->set_next_poll(std::chrono::steady_clock::now() + 1h);
        // Ownership moves into the service here; from now on the owner is reached through
        // service_->owner(), and the local pointer is null.
        service_ = std::make_unique<ConnectionsService>(std::move(owner));
        ConnectionConfig c;
        c.workspace_id = 3;
        c.connection_id = "board";
        c.display_name = "Board";
        c.runner_key = "key";
        c.requested_capabilities = {"canvas"};
        ASSERT_TRUE(service_->owner().add_application_connection(c));
        // Kept so that a test can derive a second connection from the same record.
        config_ = c;
        // Its registry write first.
        ASSERT_TRUE(vantoril::test::wait_until([&] { return !frame(); }, 20s));
    }
    void TearDown() override {
        // GoogleTest runs TearDown even after a fatal failure in SetUp, and then there may be no
        // service to stop.
        if (!service_) return;
        // Shutdown comes first and the frames after it, so that work still under way is finished
        // before the members, and with them the temporary directory, are destroyed.
        service_->shutdown();
        EXPECT_TRUE(vantoril::test::wait_until([&] { return !frame(); }, 20s));
    }
    // The result says whether work is left, which is why the waits loop on its negation. The frame
    // lists workspace 3 and no agents; a test that needs an agent present must pass its own frame.
    bool frame() { return service_->frame_step({{3}, {}}); }
    // Computed anew on each call, so a test that wants the revision from before an operation must
    // store it before starting that operation.
    std::string revision() { return compute_connection_revision(service_->owner(), 3, "board").value_or(""); }
    // Frames until the command's result came back.
    std::optional<core::HostConnectionResult> result_of(const std::string& key) {
        // ASSERT macros cannot be used in a function that returns a value. A timeout is therefore
        // recorded as a plain failure and an empty optional returned, which callers must check
        // before reading it.
        std::optional<core::HostConnectionResult> found;
        EXPECT_TRUE(vantoril::test::wait_until(
            [&] {
                frame();
                // Results under another key are passed over and not kept for later, so wait for
                // one command before starting the next.
                for (auto& r : service_->host_documents().take_connection_results())
                    if (r.key == key) found = r;
                return found.has_value();
            },
            20s));
        return found;
    }
    // The command is addressed to "board" in each use; a test of another id has to build its own,
    // as the refusal cases do.
    workspace_net::Action::Connection command(Action action, std::string revision) {
        return {"board", std::move(revision), std::move(action)};
    }

    // Declared before service_ and so destroyed after it: the registry file's directory outlasts
    // the owner that writes there.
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
    EXPECT_EQ(d.find("revisions")->find("board")->as_string(), revision());
    EXPECT_EQ(revision().size(), 64u);
    // The phase is compared as JSON text, so the quotes belong to the expected value.
    EXPECT_EQ(json::write_compact(*d.find("connections")->as_array()[0].find("phase")), R"("disconnected")");
    // The key must be there even without an error, since find() is dereferenced at once; null is
    // what stands for no error.
    EXPECT_TRUE(d.find("startup_error")->is_null());
    // Workspace 4 was not given to the owner. Its document still succeeds, with an empty list and
    // no error.
    auto other = service_->host_documents().connections_document(4);
    ASSERT_TRUE(other.ok());
    EXPECT_TRUE(other.value().find("connections")->as_array().empty());
}

TEST_F(HostConnectionsTest, AViewersRegistrationIsAddedDisconnectedAndThenItIsTheWorkspacesConnection) {
    HostConnections& host = service_->host_documents();
    EXPECT_TRUE(host.has_connection(3, "board"));
    EXPECT_FALSE(host.has_connection(3, "crane"));
    EXPECT_FALSE(host.has_connection(4, "board"));
    // Only the id and the name change, so "crane" belongs to workspace 3 like "board" and the
    // document must list two connections afterwards.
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
    // Read once before the cases, so the rows that name a wrong id or workspace still carry a
    // valid revision. Their refusal can then come only from the id or the workspace.
    const std::string current = revision();
    struct Case {
        std::uint64_t workspace;
        std::string connection;
        std::string revision;
        const char* refusal;
    };
    const Case cases[] = {
        {3, "board", std::string(64, '0'), "Connection registration changed; refresh before acting"},
        {3, "other", current, "Connection is not configured in the admitted workspace"},
        {4, "board", current, "Connection is not configured in the admitted workspace"},
    };
    for (const Case& c : cases) {
        // A returned value is the refusal itself, under the caller's key; nullopt means the
        // command was admitted and its result will come later through take_connection_results().
        auto refused = host.start_connection_operation(c.workspace, {c.connection, c.revision, Action{Action::Reconnect{}}}, "k");
        ASSERT_TRUE(refused) << c.refusal;
        EXPECT_EQ(*refused, (core::HostConnectionResult{"k", Outcome::Refused, c.refusal}));
    }
    // Checked after all the refusals and before the first admitted command, which would start work
    // of its own.
    EXPECT_EQ(service_->owner().background_work_count(), 0u) << "nothing was started";
    EXPECT_TRUE(service_->owner().status_events().empty());

    ASSERT_EQ(host.start_connection_operation(3, command(Action{Action::Reconnect{}}, current), "key-1"), std::nullopt);
    auto done = result_of("key-1");
    ASSERT_TRUE(done);
    EXPECT_EQ(done->outcome, Outcome::Succeeded) << done->text;
    EXPECT_EQ(done->text, "Host application owner operation completed and its metadata persistence settled");
}

// An admitted operation that changes the stored connection raises its
// operation version: the revision a viewer saw before it is refused after it.
TEST_F(HostConnectionsTest, AnOperationThatChangesTheConnectionChangesItsRevision) {
    HostConnections& host = service_->host_documents();
    const std::string before = revision();
    // Board's record names no agent 7 yet, so the denial is a real change to it.
    ASSERT_EQ(host.start_connection_operation(3, command(Action{Action::Deny{7}}, before), "key-3"), std::nullopt);
    // The new revision may be read only after the result is back; before that the operation may
    // not have reached the stored record.
    ASSERT_TRUE(result_of("key-3"));
    EXPECT_NE(revision(), before);
    EXPECT_EQ(revision().size(), 64u);
    // The action differs from the first one but carries the old revision, so the refusal comes
    // from the revision and not from repeating a command.
    auto stale = host.start_connection_operation(3, command(Action{Action::Reconnect{}}, before), "key-4");
    ASSERT_TRUE(stale);
    EXPECT_EQ(*stale,
              (core::HostConnectionResult{"key-4", Outcome::Refused, "Connection registration changed; refresh before acting"}));
}

TEST_F(HostConnectionsTest, ThePairingTokenGoesOnlyToTheOwnersJob) {
    HostConnections& host = service_->host_documents();
    // A distinctive text, so that finding it in a result, document or file can only mean that the
    // token got there.
    const std::string token = "viewer-pairing-secret";
    Action pair{Action::Pair{"ws://127.0.0.1:9/pair", token, std::nullopt}};
    ASSERT_EQ(host.start_connection_operation(3, command(pair, revision()), "key-2"),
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

// An agent's tool call that failed carries its effect's class by its wire
// name; only an uncertain one is reported as possibly done.
TEST_F(HostConnectionsTest, AFailedToolCallCarriesItsEffectsClass) {
    // Agent 7 of workspace 3 must be present for its call. The wait below passes this same frame
    // again rather than using frame(), which lists no agents.
    const ConnectionsFrame present{{3}, {{3, 7, 1, true}}};
    service_->frame_step(present);
    json::Object arguments;
    // No connection has this id, so the call is accepted and given a ticket but its answer must be
    // a failure.
    arguments.set("connection_id", "missing");
    auto ticket = service_->submit_tool_call({3, 7, "Agent seven", "application_observe", "call-1",
                                              json::Value(std::move(arguments))});
    ASSERT_TRUE(ticket) << ticket.error();
    std::optional<core::ApplicationToolAnswer> done;
    EXPECT_TRUE(vantoril::test::wait_until(
        [&] {
            service_->frame_step(present);
            // Answers are matched by ticket, and the matching one is moved out because the batch
            // is gone after the loop.
            for (core::ApplicationToolAnswer& answer : service_->take_finished_tool_calls())
                if (answer.ticket == *ticket) done = std::move(answer);
            return done.has_value();
        },
        20s));
    ASSERT_TRUE(done);
    ASSERT_FALSE(done->answer);
    EXPECT_FALSE(done->answer.error().empty());
    // Which class this failure gets is left open; the name must be one of these four.
    EXPECT_TRUE(done->failure_class == "refused_no_effect" || done->failure_class == "failed_no_effect" ||
                done->failure_class == "cancelled" || done->failure_class == "uncertain")
        << done->failure_class;
    // Compares two truth values, so it fails both when an uncertain failure is named otherwise and
    // when a certain one is named "uncertain".
    EXPECT_EQ(done->answer.code() == FailureCode::uncertain, done->failure_class == "uncertain");
}

// Only the two classes that state no effect become Refused. Even Accepted and Completed, when they
// arrive on a failure, become Uncertain, since they do not rule out that something happened.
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
    // The actions that take an agent all use 7, so an id that gets lost in the conversion shows up
    // as 0.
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
        // 7 is expected for the kinds that operation_targets_agent() names and 0 for the others,
        // so a new kind must be right in that function too.
        EXPECT_EQ(op.agent_id, operation_targets_agent(kind) ? 7u : 0u);
        EXPECT_TRUE(op.token.empty());
    }
    // Pair stands apart from the table because it alone carries a token, while the loop above
    // requires an empty one.
    const OwnerOperation pair = owner_operation_for("board", Action{Action::Pair{"ws://127.0.0.1:9", "t", "1h"}});
    EXPECT_EQ(pair.kind, Kind::Pair);
    EXPECT_EQ(pair.token, "t");
    EXPECT_EQ(pair.expiry_label, std::optional<std::string>("1h"));
}

}  // namespace host
}  // namespace
}  // namespace vantoril::connections
