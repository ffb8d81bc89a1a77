// The desktop owner against the tests' own sidecar: the checks of adding a
// connection, operations and their completions, the registry writes they
// cause, the drain's budget, agent presence and the agents' tool calls, a
// generation retired while its call is in flight, and the start-up load.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "applications/connection_registry.h"
#include "applications/registry_file.h"
#include "base/sha256.h"
#include "features/connections/connections_page.h"
#include "features/connections/desktop_owner.h"
#include "json/text_reader.h"
#include "platform/loopback.h"
#include "json/writer.h"
#include "support/files.h"
#include "support/peers.h"
#include "support/run_program.h"
#include "support/wait.h"

namespace vantoril::connections {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Kind = OwnerOperation::Kind;

// The macro has to expand to a string literal, since it is joined to the path by literal
// concatenation at compile time.
const std::string kFixtures = VANTORIL_SOURCE_DIR "/tests/applications/fixtures";

// Puts a result into one comparable string. A success is its compact JSON, such as null; a failure
// is its outcome class as a quoted JSON string, a space and the message, such as "uncertain"
// followed by the text. Tests match the whole string or a part of it, so the quotes around the
// class belong to the expected values.
std::string shown(const EffectResult& r) {
    if (r) return json::write_compact(*r);
    return std::string(json::write_compact(applications::write_outcome_class_to_value(r.failure().outcome))) + " " +
           r.failure().message;
}

// Checks nothing itself, so a test can pass workspace 0, an ID already in use or an empty runner
// key and see the owner refuse it.
ConnectionConfig config(std::uint64_t workspace, std::string id, std::string runner = "key") {
    ConnectionConfig c;
    c.workspace_id = workspace;
    c.connection_id = std::move(id);
    c.display_name = "Board";
    c.runner_key = std::move(runner);
    c.requested_capabilities = {"canvas"};
    return c;
}

// The agent stays 0 for operations on the connection as a whole. Deny, Regrant and CloseSession
// concern one agent and pass its ID.
OwnerOperation op(Kind kind, std::string id = "board", std::uint64_t agent = 0) {
    OwnerOperation o;
    o.kind = kind;
    o.connection_id = std::move(id);
    o.agent_id = agent;
    return o;
}

// Runs a real owner against a sidecar script under node, with the registry in a temporary folder.
// Jobs run in the background, and their effects on configurations, registrations and the event log
// show only after a drain, so a test submits, awaits or settles, and then looks.
class Owner : public ::testing::Test {
protected:
    void SetUp() override {
        auto node = test::require_peer("node", test::PeerSource::System);
        ASSERT_TRUE(node);
        location_ = {*node, kFixtures + "/sidecar.js", "runner/index.mjs", kFixtures};
        registry_ = fs::path(dir_.path()) / "config" / applications::kRegistryFileName;
        // No artifact error, and discovery off. Tests that need either build their own owner in
        // place of this one and must sync the workspaces again, because a new owner knows none.
        owner_ = std::make_unique<DesktopOwner>(registry_, location_, std::nullopt, false);
        owner_->sync_application_workspaces({3});
        // The tests poll when they want to.
        owner_->set_next_poll(std::chrono::steady_clock::now() + 1h);
    }
    // Stopping first and draining until nothing is left keeps clean-ups and registry writes from
    // running on while the temporary folder is being removed.
    void TearDown() override {
        if (owner_) {
            owner_->shutdown_application_runtime();
            settle();
        }
    }

    // Drains until the job's result came back.
    EffectResult await(std::uint64_t job) {
        // Stays the answer if the wait times out, so the caller compares against a recognisable
        // refusal rather than an uninitialised result.
        EffectResult found = applications::refused("never drained");
        EXPECT_TRUE(test::wait_until(
            [&] {
                // One drain may return results of several jobs and hands each out once. Keeping
                // them all lets a test await its jobs in any order; keeping only the wanted one
                // would lose the others and make their own await time out.
                for (auto& [id, result] : owner_->drain_owner_outcomes()) {
                    results_.insert_or_assign(id, result);
                }
                auto it = results_.find(job);
                if (it == results_.end()) return false;
                found = it->second;
                return true;
            },
            20s))
            << "job " << job;
        return found;
    }
    // Waiting alone would not do: a finished job keeps its slot until it is drained, and queued
    // writes and deferred clean-ups start as slots are freed. Draining in the loop is what brings
    // the count down to zero.
    void settle() {
        EXPECT_TRUE(test::wait_until(
            [&] {
                for (auto& [id, result] : owner_->drain_owner_outcomes()) results_.insert_or_assign(id, result);
                return owner_->background_work_count() == 0;
            },
            20s));
    }
    // Leaves workspace 3 with a connected "board" and no work outstanding, so later checks of job
    // counts start from zero. A failed ASSERT returns from this helper only; the calling test goes
    // on.
    void connect_board() {
        ASSERT_TRUE(owner_->add_application_connection(config(3, "board")));
        auto job = owner_->run_application_owner_operation(3, op(Kind::Reconnect));
        ASSERT_TRUE(job) << job.failure().message;
        const std::string answer = shown(await(*job));
        EXPECT_NE(answer.find("\"ok\":true"), std::string::npos) << answer;
        settle();
    }
    // The arguments must be valid JSON because the parse result is taken without a check. A
    // refused call records a failure and returns 0; tests that expect a refusal call the owner
    // directly.
    std::uint64_t submit(std::string tool, std::string call, std::string arguments, std::uint64_t agent = 7) {
        auto job = owner_->submit_application_tool_call(3, agent, "Agent seven", tool, std::move(call),
                                                        *json::parse(arguments));
        EXPECT_TRUE(job) << job.failure().message;
        return job ? *job : 0;
    }
    // A running host's discovery file offering `capabilities` at `address`,
    // under a data folder that `env` points the owner at.
    fs::path seed_running_host(test::ScopedEnv& env, const std::string& address, const std::string& capabilities) {
        // Call this before the owner first polls, since discovery looks for the file under the
        // folder that the environment variable names. The port is what follows the last colon of
        // the address: "host:4711" gives "4711".
        const fs::path data = fs::path(dir_.path()) / "data";
        const fs::path host_file = data / "Brinmarsh" / "Agent" / "host.json";
        fs::create_directories(host_file.parent_path());
        test::write_file(host_file,
                         R"({"version":1,"appId":"brinmarsh","discoveryPairing":true,"endpoint":"ws://127.0.0.1:)" +
                             address.substr(address.rfind(':') + 1) + R"(/agent","capabilities":)" + capabilities +
                             "}");
        env.set("XDG_DATA_HOME", data.string());
        return host_file;
    }
    // Polls the owner until its discovery has found a host (`found`) or has none.
    bool discovery_reaches(bool found, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
        // The next poll is set to now on every pass, otherwise the owner would wait out its own
        // interval. Results drained here are thrown away, so no job that is to be awaited later
        // may be outstanding.
        return test::wait_until(
            [&] {
                owner_->set_next_poll(std::chrono::steady_clock::now());
                owner_->poll_application_connections();
                (void)owner_->drain_owner_outcomes();
                return owner_->discovered_host().has_value() == found;
            },
            timeout);
    }
    // Reads the file on disk, not the owner's memory. Settle first unless the state of the file
    // between two writes is what matters, because a change in memory is ahead of its queued write.
    std::vector<ConnectionConfig> stored() {
        auto load = applications::load_connection_registry(registry_);
        EXPECT_FALSE(load.error) << *load.error;
        return load.connections;
    }

    // Declared before the owner and so destroyed after it: the folder outlives whatever the owner
    // still does with its files.
    test::TempDir dir_;
    applications::RuntimeLocation location_;
    fs::path registry_;
    std::unique_ptr<DesktopOwner> owner_;
    // Results that were drained while waiting for another job, by job number, until their own
    // await asks for them.
    std::map<std::uint64_t, EffectResult> results_;
};

// The connections page's entries: one workspace's events, oldest first, copied.
TEST(OwnerEntries, AWorkspaceTakesItsOwnEventsInRingOrder) {
    using applications::OutcomeClass;
    // The events carry no time, so their position in the ring is their only order. The entry of
    // workspace 4 sits between two of workspace 3 to show that skipping it leaves that order
    // alone.
    const std::deque<StatusEvent> ring = {
        {3, std::string("a"), OutcomeClass::Completed, "first"},
        {4, std::nullopt, OutcomeClass::RefusedNoEffect, "other workspace"},
        {3, std::nullopt, OutcomeClass::Uncertain, "second"},
        {3, std::string("b"), OutcomeClass::RefusedNoEffect, "third"},
    };
    EXPECT_EQ(collect_connection_entries_of_owner(ring, 3),
              (std::vector<StatusEvent>{ring[0], ring[2], ring[3]}));
    EXPECT_EQ(collect_connection_entries_of_owner(ring, 4), (std::vector<StatusEvent>{ring[1]}));
    EXPECT_TRUE(collect_connection_entries_of_owner(ring, 5).empty());
}

TEST_F(Owner, AddingAConnectionChecksInOrderAndPersistsEachOne) {
    ConnectionConfig nul = config(3, "board");
    // The explicit length of 3 keeps the NUL and what follows. Built from the bare literal, the
    // string would end at the NUL and be the harmless path "a".
    nul.discovery_path = std::string("a\0b", 3);
    ASSERT_TRUE(owner_->add_application_connection(config(3, "board")));
    struct Case {
        ConnectionConfig config;
        std::string refusal;
    };
    // The first case breaks two rules, an invalid path and an ID already taken. It is refused for
    // the path, which shows that the form of a record is checked before its ID is looked up.
    for (const Case& c : std::vector<Case>{{nul, "Invalid bounded discovery path"},
                                           {config(3, "board"), "Application connection ID already exists in this workspace"},
                                           {config(0, "zero"), "Workspace ID must be nonzero"}}) {
        auto added = owner_->add_application_connection(c.config);
        ASSERT_FALSE(added);
        EXPECT_EQ(added.failure().message, c.refusal);
    }
    // Thirty-one more beside "board" make 32, the limit of one workspace. The one added to
    // workspace 4 below then brings the stored total to 33.
    for (int i = 1; i < 32; ++i) ASSERT_TRUE(owner_->add_application_connection(config(3, "c" + std::to_string(i))));
    auto over = owner_->add_application_connection(config(3, "c32"));
    ASSERT_FALSE(over);
    EXPECT_EQ(over.failure().message, "Application connection limit is 32");
    owner_->sync_application_workspaces({3, 4});
    EXPECT_TRUE(owner_->add_application_connection(config(4, "c32"))) << "another workspace has its own limit";
    settle();
    EXPECT_EQ(stored().size(), 33u) << "every write is whole, the last one holds all";
}

TEST_F(Owner, RegistrationsTakeConsecutiveIncarnationsAndAFailedOneTakesNone) {
    auto incarnation = [&](std::uint64_t workspace, const std::string& id) {
        return owner_->registrations().at({workspace, id}).incarnation;
    };
    ASSERT_TRUE(owner_->add_application_connection(config(3, "a")));
    // The first connection of workspace 9 fails in its new runtime: the runtime stays.
    ASSERT_EQ(owner_->runtime(9), nullptr);
    // The empty runner key is refused by the runtime, which had to be created first. The failed
    // attempt leaves that runtime behind but uses up no number, so the next success, "c", gets 2
    // after the 1 of "a".
    auto bad = owner_->register_owner_connection(config(9, "b", ""));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.failure().message.rfind("Runner key", 0), 0u) << bad.failure().message;
    const auto made = owner_->runtime(9);
    ASSERT_NE(made, nullptr);
    EXPECT_FALSE(owner_->registrations().contains({9, "b"}));
    ASSERT_TRUE(owner_->register_owner_connection(config(9, "c")));
    EXPECT_EQ(owner_->runtime(9), made) << "a later connection shares the workspace's runtime";
    ASSERT_TRUE(owner_->add_application_connection(config(3, "d")));
    EXPECT_EQ(incarnation(3, "a"), 1u);
    EXPECT_EQ(incarnation(9, "c"), 2u);
    // All workspaces draw from one counter, which is why "d" in workspace 3 gets 3 although it is
    // only the second connection there.
    EXPECT_EQ(incarnation(3, "d"), 3u);

    auto zero = owner_->register_owner_connection(config(0, "z"));
    ASSERT_FALSE(zero);
    EXPECT_EQ(zero.failure().message, "Workspace ID must be nonzero");
    EXPECT_EQ(owner_->runtime(0), nullptr);

    // All bits set is the largest 64-bit number, and counting on from it would wrap to 0 and start
    // giving out numbers that were used before. The registration is refused before the runtime
    // hears of it, so nothing has to be undone.
    owner_->set_registration_counter(~std::uint64_t{0});
    auto exhausted = owner_->register_owner_connection(config(3, "e"));
    ASSERT_FALSE(exhausted);
    EXPECT_EQ(exhausted.failure().message, "Application registration incarnation exhausted");
    EXPECT_FALSE(owner_->runtime(3)->snapshot_connection_specification("e")) << "nothing was registered";
    EXPECT_FALSE(owner_->registrations().contains({3, "e"}));
}

TEST_F(Owner, AClosedWorkspaceTakesEveryEntryOfItsOwnWithIt) {
    ASSERT_TRUE(owner_->add_application_connection(config(3, "kept")));
    owner_->sync_application_workspaces({3, 9});
    ASSERT_TRUE(owner_->add_application_connection(config(9, "stored")));
    // Registered as the load does, before (or without) its stored config.
    ASSERT_TRUE(owner_->register_owner_connection(config(9, "loaded")));
    // The list passed in is the complete set of open workspaces, so leaving 9 out closes it. Both
    // of its connections must go, the one with a stored configuration and the one that was only
    // registered; searching the configurations alone would leave "loaded" behind.
    owner_->sync_application_workspaces({3});
    EXPECT_EQ(owner_->runtime(9), nullptr);
    std::vector<std::pair<std::uint64_t, std::string>> registered;
    for (const auto& [key, authority] : owner_->registrations()) registered.push_back(key);
    EXPECT_EQ(registered, (std::vector<std::pair<std::uint64_t, std::string>>{{3, "kept"}}));
    for (const auto& [key, stored] : owner_->configs()) EXPECT_EQ(key.first, 3u) << key.second;
    settle();
}

TEST_F(Owner, TheArtifactErrorRefusesPairAndReconnectOnly) {
    owner_ = std::make_unique<DesktopOwner>(registry_, location_, "Packaged artifact manifest is invalid", false);
    owner_->sync_application_workspaces({3});
    owner_->set_next_poll(std::chrono::steady_clock::now() + 1h);
    ASSERT_TRUE(owner_->add_application_connection(config(3, "board")));
    // Pair and Reconnect are the two that start the sidecar, and they are refused at submission,
    // with no job number. Disconnect and Forget stay possible, so a person can still get rid of a
    // connection when the bundle is broken.
    for (Kind kind : {Kind::Pair, Kind::Reconnect}) {
        auto job = owner_->run_application_owner_operation(3, op(kind));
        ASSERT_FALSE(job);
        EXPECT_EQ(job.failure().message, "Packaged artifact manifest is invalid");
    }
    // Each refused press is among the recent outcomes of its connection.
    const std::vector<const StatusEvent*> refusals = collect_workspace_connection_events(owner_->status_events(), 3);
    ASSERT_EQ(refusals.size(), 2u);
    for (const StatusEvent* e : refusals) {
        EXPECT_EQ(e->connection_id, "board");
        EXPECT_EQ(e->outcome, applications::OutcomeClass::RefusedNoEffect);
        EXPECT_EQ(e->message, "Packaged artifact manifest is invalid");
    }
    for (Kind kind : {Kind::Disconnect, Kind::Forget}) EXPECT_TRUE(owner_->run_application_owner_operation(3, op(kind)));
    auto unknown = owner_->run_application_owner_operation(3, op(Kind::Disconnect, "nope"));
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.failure().message, "Application connection is not configured");
}

// The packaged bundle is checked before every pair and reconnect, not only
// at start: a sidecar edited after a pair is never started.
TEST_F(Owner, ABundleEditedAfterAPairRefusesTheReconnectAndThePair) {
    const fs::path root = fs::path(dir_.path()) / "bundle";
    const fs::path runner = root / "runtime/node_modules/@brinmarsh/agent-runner/node/persistent.mjs";
    const fs::path script = root / "application-connection-sidecar.mjs";
    const fs::path started = fs::path(dir_.path()) / "edited-sidecar-ran";
    fs::create_directories(runner.parent_path());
    // A thin wrapper around the fixture's sidecar: its bytes are known here and can be hashed and
    // edited, while it behaves like the sidecar of the other tests.
    const std::string sidecar = "import { createRequire } from 'node:module';\n"
                                "createRequire(import.meta.url)('" + kFixtures + "/sidecar.js');\n";
    test::write_file(script, sidecar);
    test::write_file(runner, "export {};\n");
    test::write_file(root / "preflight.mjs", "export {};\n");
    test::write_file(root / "artifact-manifest.json",
                     R"({"version":1,"files":[{"path":"application-connection-sidecar.mjs","sha256":")" +
                         base::sha256_hex(sidecar) +
                         R"("},{"path":"runtime/node_modules/@brinmarsh/agent-runner/node/persistent.mjs","sha256":")" +
                         base::sha256_hex("export {};\n") + R"("}]})");
    const applications::RuntimeLocation location{location_.node_executable, script.string(), runner.string(),
                                                 root.string()};
    // Loaded the way the program starts, not built directly, because it is the load that checks
    // the bundle against the manifest. The artifact error must be empty here, or the later
    // refusals could come from the start and not from the edit.
    owner_ = load_application_connections({3}, registry_.parent_path(), location, false);
    ASSERT_FALSE(owner_->artifact_error()) << *owner_->artifact_error();
    owner_->set_next_poll(std::chrono::steady_clock::now() + 1h);
    ASSERT_TRUE(owner_->add_application_connection(config(3, "board")));

    PairingDraft draft{"ws://127.0.0.1:9/pair", "secret-token", ""};
    std::string notice;
    submit_pairing(*owner_, 3, "board", draft, notice);
    EXPECT_EQ(notice, "");
    settle();
    ASSERT_FALSE(owner_->status_events().empty());
    EXPECT_EQ(owner_->status_events().back().message, "Application pair completed");
    // The pairing left the connection live. Disconnecting first makes the reconnect below start a
    // sidecar again, and that is the moment the digest is checked.
    auto disconnect = owner_->run_application_owner_operation(3, op(Kind::Disconnect));
    ASSERT_TRUE(disconnect) << disconnect.failure().message;
    EXPECT_NE(shown(await(*disconnect)).find("\"ok\":true"), std::string::npos);
    settle();

    // The edited sidecar would leave a file behind if it ran.
    test::write_file(script, "import { writeFileSync } from 'node:fs';\nwriteFileSync('" + started.string() +
                                 "', 'ran');\n" + sidecar);
    const std::string refusal = "Packaged artifact " + script.string() +
                                " does not match the digest in its manifest. Rebuild the relocatable sidecar bundle "
                                "before connecting.";
    // Unlike an artifact error known from the start, this refusal comes from inside the job: the
    // operation is accepted and gets a number, and its result carries the refusal. Code that looks
    // only at the submission would take it for a success.
    for (Kind kind : {Kind::Reconnect, Kind::Pair}) {
        auto job = owner_->run_application_owner_operation(3, op(kind));
        ASSERT_TRUE(job) << job.failure().message;
        const EffectResult result = await(*job);
        ASSERT_FALSE(result) << shown(result);
        EXPECT_EQ(result.failure().message, refusal);
        EXPECT_EQ(result.failure().outcome, OutcomeClass::RefusedNoEffect);
        settle();
    }
    // The edited script writes this file as the first thing it does, so its absence shows that the
    // script was not run at all, beyond the connection merely failing.
    EXPECT_FALSE(fs::exists(started));
    EXPECT_FALSE(owner_->has_live_connection());

    // The bundle put back connects again.
    test::write_file(script, sidecar);
    // No restart and no reload is needed: the digests are computed again for each attempt, so
    // restoring the exact bytes is enough.
    auto again = owner_->run_application_owner_operation(3, op(Kind::Reconnect));
    ASSERT_TRUE(again) << again.failure().message;
    EXPECT_NE(shown(await(*again)).find("\"ok\":true"), std::string::npos);
    settle();
}

// The notice line leaves out a refusal that repeats a status line; the card
// that pressed "Pair and connect" shows its refusal under the button while
// it is the notice.
TEST(PageNotice, ARepeatedStatusIsShownOnceAndAPairingsRefusalStaysWithItsCard) {
    const std::optional<std::string> artifact = "Packaged application sidecar is missing at /x/a.mjs";
    // An empty notice shows nothing even though there is an artifact error, since that text has a
    // line of its own. The two calls after it show that a notice equal to either status text is
    // dropped too.
    EXPECT_EQ(shown_notice("", artifact, std::nullopt), std::nullopt);
    EXPECT_EQ(shown_notice(*artifact, artifact, std::nullopt), std::nullopt);
    EXPECT_EQ(shown_notice("boom", std::nullopt, std::string("boom")), std::nullopt);
    EXPECT_EQ(shown_notice("Application connection is not configured", artifact, std::nullopt),
              std::optional<std::string>("Application connection is not configured"));

    ConnectionsPageState state;
    state.notice = *artifact;
    // Remembers the card together with the notice as it reads now. The refusal belongs to the card
    // only while the page's notice still has that text, so any later notice takes it away without
    // an explicit reset.
    note_pairing_notice(state, "board");
    EXPECT_EQ(pairing_notice_of(state, "board"), artifact);
    EXPECT_EQ(pairing_notice_of(state, "other"), std::nullopt);
    state.notice = "Another control's refusal";
    EXPECT_EQ(pairing_notice_of(state, "board"), std::nullopt) << "a later notice is not the pairing's";
    state.notice.clear();
    // An accepted pairing leaves the notice empty. Noting an empty one must record nothing,
    // otherwise the card would show a blank refusal.
    note_pairing_notice(state, "board");
    EXPECT_FALSE(state.pairing_notice);
    EXPECT_EQ(pairing_notice_of(state, "board"), std::nullopt);
}

TEST_F(Owner, PairingThroughThePageSendsTheTokenOnceAndClearsIt) {
    ASSERT_TRUE(owner_->add_application_connection(config(3, "board")));
    // The blanks around each field tell apart what the form changes from what it only sends: the
    // endpoint must still hold its blanks afterwards, while the token must be gone.
    PairingDraft draft{"  ws://127.0.0.1:9/pair  ", " secret-token ", "   "};
    std::string notice = "old";
    submit_pairing(*owner_, 3, "board", draft, notice);
    EXPECT_EQ(notice, "");
    EXPECT_EQ(draft.token, "") << "the token leaves the form when it is submitted";
    EXPECT_EQ(draft.endpoint, "  ws://127.0.0.1:9/pair  ") << "the endpoint stays";
    settle();
    ASSERT_FALSE(owner_->status_events().empty());
    EXPECT_EQ(owner_->status_events().back().message, "Application pair completed");
    // A pairing that went through is Accepted, not Completed. Whether the connection stands is
    // learned from a later status poll, which is why the polls below follow.
    EXPECT_EQ(owner_->status_events().back().outcome, OutcomeClass::Accepted);
    // The window keeps drawing until the polls after the pairing came: the
    // card then shows it connected without an input event.
    EXPECT_TRUE(owner_->awaits_status_poll());
    // The owner's next poll sees it connected.
    owner_->set_next_poll(std::chrono::steady_clock::now());
    owner_->poll_application_connections();
    settle();
    ASSERT_NE(owner_->connection_status(3, "board"), nullptr);
    EXPECT_EQ(owner_->connection_status(3, "board")->phase, applications::ConnectionPhase::Connected);
    // One poll is not enough to stop waiting. It may have read the statuses before the pairing
    // took effect, so only a second, whole poll clears the flag.
    EXPECT_TRUE(owner_->awaits_status_poll()) << "a poll under way may have read the statuses before";
    owner_->set_next_poll(std::chrono::steady_clock::now());
    owner_->poll_application_connections();
    settle();
    EXPECT_FALSE(owner_->awaits_status_poll());
    // Nothing of the token is stored.
    EXPECT_EQ(test::read_file(registry_).find("secret-token"), std::string::npos);

    // A failed pairing still empties the token.
    draft.token = "again";
    // No such connection exists, so the operation is refused at once. The token still has to go,
    // because taking it out of the form happens whatever the answer is.
    submit_pairing(*owner_, 3, "missing", draft, notice);
    EXPECT_EQ(notice, "Application connection is not configured");
    EXPECT_EQ(draft.token, "");
}

TEST_F(Owner, AnOlderDenyIsSupersededAndTheNewerOneIsAppliedAndWritten) {
    connect_board();
    // Both denies are submitted before anything is drained. The second one raises the agent's
    // access version, so when the first reports, its version is out of date.
    auto first = owner_->run_application_owner_operation(3, op(Kind::Deny, "board", 7));
    auto second = owner_->run_application_owner_operation(3, op(Kind::Deny, "board", 7));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(owner_->registrations().at({3, "board"}).agent_access_versions.at(7), 2u);
    auto close = owner_->run_application_owner_operation(3, op(Kind::CloseSession, "board", 7));
    ASSERT_TRUE(close);
    EXPECT_EQ(owner_->registrations().at({3, "board"}).operation_version, 3u) << "close session takes no version";
    // Uncertain rather than refused: the first deny may well have taken effect, and only the
    // owner's bookkeeping ignores its completion. The second carries the current version and is
    // the one written to the registry.
    EXPECT_EQ(shown(await(*first)), "\"uncertain\" Application owner completion was superseded by newer registration authority");
    EXPECT_EQ(shown(await(*second)), "null") << "the agent had no session";
    EXPECT_EQ(shown(await(*close)), "null");
    settle();
    EXPECT_EQ(owner_->configs().at({3, "board"}).denied_agents, (std::set<std::uint64_t>{7}));
    ASSERT_EQ(stored().size(), 1u);
    EXPECT_EQ(stored()[0].denied_agents, (std::set<std::uint64_t>{7}));
    bool closed = false;
    // Results of several jobs share the log, and the order in which jobs finish is not fixed, so
    // the whole log is searched instead of only its last event.
    for (const auto& e : owner_->status_events())
        closed |= e.message == "Application close session completed" && e.outcome == OutcomeClass::Completed;
    EXPECT_TRUE(closed) << "a close without a session completes with null";

    // Regrant on a connection that does not allow every agent also allows this one.
    ConnectionConfig narrow = config(3, "narrow");
    narrow.allow_all_workspace_agents = false;
    // Agent 7 is denied and the connection admits only listed agents. Lifting the denial alone
    // would leave the agent shut out, so the regrant must change both sets.
    narrow.denied_agents = {7};
    ASSERT_TRUE(owner_->add_application_connection(narrow));
    auto regrant = owner_->run_application_owner_operation(3, op(Kind::Regrant, "narrow", 7));
    ASSERT_TRUE(regrant);
    EXPECT_EQ(shown(await(*regrant)), R"({"changed":true,"outcome":"completed"})");
    settle();
    EXPECT_TRUE(owner_->configs().at({3, "narrow"}).denied_agents.empty());
    EXPECT_EQ(owner_->configs().at({3, "narrow"}).allowed_agents, (std::set<std::uint64_t>{7}));

    // Where every agent is allowed, a regrant only lifts the denial.
    ASSERT_TRUE(owner_->configs().at({3, "board"}).allow_all_workspace_agents);
    auto wide = owner_->run_application_owner_operation(3, op(Kind::Regrant, "board", 7));
    ASSERT_TRUE(wide);
    EXPECT_TRUE(await(*wide));
    settle();
    EXPECT_TRUE(owner_->configs().at({3, "board"}).denied_agents.empty());
    EXPECT_TRUE(owner_->configs().at({3, "board"}).allowed_agents.empty());
}

TEST_F(Owner, ADenyWhoseWriteFailsSaysSoAndKeepsTheAgentDenied) {
    // The registry's folder is a file: every write fails.
    test::write_file(fs::path(dir_.path()) / "config", "not a folder");
    ASSERT_TRUE(owner_->add_application_connection(config(3, "board")));
    // The write for the new connection fails as well, but adding it has already succeeded: changes
    // apply in memory first, and a failed write does not take them back.
    settle();
    auto deny = owner_->run_application_owner_operation(3, op(Kind::Deny, "board", 7));
    ASSERT_TRUE(deny);
    const std::string answer = shown(await(*deny));
    // Only the beginning is compared, because the system's own error text follows the colon.
    EXPECT_EQ(answer.rfind("\"uncertain\" Access changed in memory, but metadata persistence failed: ", 0), 0u)
        << answer;
    EXPECT_EQ(owner_->configs().at({3, "board"}).denied_agents, (std::set<std::uint64_t>{7}));
}

// With every slot taken: repeated clean-ups of one connection collapse into
// one deferred job, a full write backlog refuses the next workspace removal
// (which becomes the start-up error), and a freed slot goes to the deferred
// clean-up before the writes queued earlier.
TEST_F(Owner, SaturatedCleanUpsCollapseAndGoBeforeEarlierWrites) {
    ASSERT_TRUE(owner_->add_application_connection(config(3, "board")));
    ASSERT_EQ(owner_->in_flight_jobs(), 1u) << "the first write runs";
    // One registry write and 31 session closes fill all 32 slots. Nothing is drained until further
    // down, so the slots stay taken even after the jobs themselves have finished.
    for (int i = 0; i < 31; ++i)
        ASSERT_TRUE(owner_->run_application_owner_operation(3, op(Kind::CloseSession, "board", 7)));
    ASSERT_EQ(owner_->in_flight_jobs(), 32u);

    // The workspace goes and comes back with the same connection, twice.
    for (int i = 0; i < 2; ++i) {
        // Each removal asks for a clean-up of the same connection, and with no slot free it is
        // deferred under the connection's key. The second removal finds that key already there, so
        // the count stays at 1.
        owner_->sync_application_workspaces({});
        EXPECT_EQ(owner_->deferred_lifecycle_jobs(), 1u) << i;
        owner_->sync_application_workspaces({3});
        ASSERT_TRUE(owner_->add_application_connection(config(3, "board")));
    }
    // Each of the two rounds changed the registry twice, once by removing the workspace and once
    // by adding the connection, and 2 x 2 = 4 writes wait behind the one that is running.
    EXPECT_EQ(owner_->queued_registry_writes(), 4u);
    owner_->sync_application_workspaces({});
    EXPECT_EQ(owner_->deferred_lifecycle_jobs(), 1u);
    // Each pass queues one more removal. The loop stops at 95 waiting writes, which with the
    // running one make 96, the full backlog; the start-up error must still be empty at that point.
    while (owner_->queued_registry_writes() < 95) {
        owner_->sync_application_workspaces({3});
        owner_->sync_application_workspaces({});
    }
    EXPECT_EQ(owner_->startup_error(), std::nullopt);
    // This removal finds no room. The workspace is gone from memory all the same, so the event is
    // uncertain rather than a refusal, and the count of waiting writes does not move.
    owner_->sync_application_workspaces({3});
    owner_->sync_application_workspaces({});
    const std::string saturated = "Application metadata changed in memory, but the persistence queue is saturated";
    EXPECT_EQ(owner_->queued_registry_writes(), 95u);
    EXPECT_EQ(owner_->startup_error(), std::optional<std::string>(saturated));
    ASSERT_FALSE(owner_->status_events().empty());
    EXPECT_EQ(owner_->status_events().back().message, saturated);
    EXPECT_EQ(owner_->status_events().back().outcome, OutcomeClass::Uncertain);

    // One record drained: its slot goes to the clean-up, the writes still wait.
    ASSERT_TRUE(test::wait_until([&] { return owner_->finished_jobs() == 32; }, 20s));
    // A budget of one record frees exactly one slot. The count in flight is back at 32 at once and
    // the 95 writes have not moved, so the slot can only have gone to the clean-up.
    owner_->drain_owner_outcomes(1);
    EXPECT_EQ(owner_->deferred_lifecycle_jobs(), 0u);
    EXPECT_EQ(owner_->in_flight_jobs(), 32u);
    EXPECT_EQ(owner_->queued_registry_writes(), 95u);
    settle();
    EXPECT_TRUE(stored().empty()) << "the last write holds the removal";
}

// Shutting down with every slot taken defers one clean-up per connection;
// each freed slot starts the smallest deferred key (workspace, then
// connection ID) before any registry write queued earlier.
TEST_F(Owner, SaturatedShutdownStartsItsCleanUpsInKeyOrderBeforeTheWrites) {
    owner_->sync_application_workspaces({3, 4});
    // Filled in the reverse of the expected order, workspace 4 before 3 and high numbers before
    // low. Clean-ups started in the order of adding would therefore not pass.
    std::vector<ConnectionKey> keys;
    for (std::uint64_t workspace : {4u, 3u})
        for (int i = 19; i >= 0; --i) {
            const std::string id = "c" + std::to_string(i);
            ASSERT_TRUE(owner_->add_application_connection(config(workspace, id)));
            keys.push_back({workspace, id});
        }
    // IDs compare as text, so within a workspace the order is c0, c1, c10, c11 and so on to c19,
    // and only then c2.
    std::sort(keys.begin(), keys.end());
    ASSERT_EQ(owner_->in_flight_jobs(), 1u) << "one write runs, the others wait";
    // Forty connections make forty writes: one runs and 39 wait. The 31 session closes below then
    // take the remaining slots.
    ASSERT_EQ(owner_->queued_registry_writes(), 39u);
    for (int i = 0; i < 31; ++i)
        ASSERT_TRUE(owner_->run_application_owner_operation(3, op(Kind::CloseSession, "c0", 7)));
    ASSERT_EQ(owner_->in_flight_jobs(), 32u);

    owner_->shutdown_application_runtime();
    EXPECT_EQ(owner_->deferred_lifecycle_jobs(), 40u);
    // One record at a time, once every job in flight has reported: a freed
    // slot starts one clean-up, which reports after the records before it.
    while (owner_->deferred_lifecycle_jobs() > 0) {
        // Waiting until every job in flight has finished makes the order of the records
        // predictable. The one clean-up started by the next drain then reports behind all of them,
        // so the event log shows the clean-ups in the order they were started.
        ASSERT_TRUE(test::wait_until([&] { return owner_->finished_jobs() == owner_->in_flight_jobs(); }, 20s));
        const std::size_t deferred = owner_->deferred_lifecycle_jobs();
        owner_->drain_owner_outcomes(1);
        EXPECT_EQ(owner_->deferred_lifecycle_jobs(), deferred - 1);
        EXPECT_EQ(owner_->queued_registry_writes(), 39u) << "the writes wait for the clean-ups";
    }
    settle();
    std::vector<ConnectionKey> started;
    // The session closes that only served to fill the slots are left out. What remains with a
    // connection ID are the clean-ups' events, one per connection, and these must follow the
    // sorted keys.
    for (const StatusEvent& e : owner_->status_events())
        if (e.message.rfind("Application close session", 0) != 0 && e.connection_id)
            started.push_back({e.workspace_id, *e.connection_id});
    EXPECT_EQ(started, keys);
    EXPECT_FALSE(owner_->has_live_connection());
}

// Registry writes run one at a time in queue order, each with the snapshot
// taken when it was queued.
TEST_F(Owner, RegistryWritesRunOneAtATimeEachWithItsOwnSnapshot) {
    for (const char* id : {"a", "b", "c"}) ASSERT_TRUE(owner_->add_application_connection(config(3, id)));
    std::vector<std::vector<std::string>> written;
    // The next write starts only when the finished one is drained. Between the wait and the drain
    // the file therefore stands still and can be read without racing a writer.
    for (std::size_t queued : {2u, 1u, 0u}) {
        EXPECT_EQ(owner_->queued_registry_writes(), queued);
        EXPECT_EQ(owner_->in_flight_jobs(), 1u) << "never two writes at once";
        ASSERT_TRUE(test::wait_until([&] { return owner_->finished_jobs() == 1; }, 20s));
        std::vector<std::string> ids;
        for (const ConnectionConfig& c : stored()) ids.push_back(c.connection_id);
        written.push_back(std::move(ids));
        owner_->drain_owner_outcomes();
    }
    // All three connections were in memory before the first write was drained, yet the first file
    // holds only "a". Each write carries the state at its queuing; writing the newest state each
    // time would give three equal lists.
    EXPECT_EQ(written, (std::vector<std::vector<std::string>>{{"a"}, {"a", "b"}, {"a", "b", "c"}}));
    EXPECT_EQ(owner_->background_work_count(), 0u);
}

// The owner's log keeps the 128 newest events: the 129th drops the oldest.
TEST_F(Owner, TheStatusLogKeepsTheNewest128) {
    ASSERT_TRUE(owner_->add_application_connection(config(3, "board")));
    settle();
    // Adding the connection may already have left events behind. The counts below are computed
    // from this number, so the test does not depend on how many there are.
    const std::size_t before = owner_->status_events().size();
    // A disconnect serves as the marker: its message differs from the session closes that fill up
    // the log, so its place can be followed.
    auto first = owner_->run_application_owner_operation(3, op(Kind::Disconnect));
    ASSERT_TRUE(first);
    await(*first);
    ASSERT_EQ(owner_->status_events().size(), before + 1);
    const std::string oldest = owner_->status_events().back().message;
    ASSERT_NE(oldest, "Application close session completed");
    // Submits at most 16 closes and then awaits them, which stays well below the 32 jobs allowed
    // at once. Submitting over a hundred in a row would be refused.
    const auto close_sessions = [&](std::size_t n) {
        while (n > 0) {
            std::vector<std::uint64_t> jobs;
            for (; n > 0 && jobs.size() < 16; --n)
                jobs.push_back(*owner_->run_application_owner_operation(3, op(Kind::CloseSession, "board", 7)));
            for (std::uint64_t job : jobs) await(job);
        }
    };
    // Fills the log to exactly 128. With 2 events before the marker that is 128 - 1 - 2 = 125
    // closes, and 2 + 1 + 125 = 128, so nothing has been dropped yet.
    close_sessions(kStatusEventLimit - 1 - before);
    ASSERT_EQ(owner_->status_events().size(), kStatusEventLimit);
    EXPECT_EQ(owner_->status_events().at(before).message, oldest);
    // Just enough further events to push out those before the marker and then the marker itself:
    // with 2 before it, 3 more. What is left must all be session closes.
    close_sessions(1 + before);
    ASSERT_EQ(owner_->status_events().size(), kStatusEventLimit);
    for (const StatusEvent& e : owner_->status_events()) EXPECT_EQ(e.message, "Application close session completed");
}

TEST_F(Owner, TwentyFinishedJobsAreDrainedOverTwoFrames) {
    ASSERT_TRUE(owner_->add_application_connection(config(3, "board")));
    settle();
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(owner_->run_application_owner_operation(3, op(Kind::CloseSession, "board", 7)));
    ASSERT_TRUE(test::wait_until([&] { return owner_->finished_jobs() == 20; }, 20s));
    // Asking for 40 still yields 16, the most one drain gives out however large the budget. This
    // bounds the work of a frame, and the remaining 20 - 16 = 4 come with the next drain.
    EXPECT_EQ(owner_->drain_owner_outcomes(40).size(), 16u);
    EXPECT_EQ(owner_->drain_owner_outcomes().size(), 4u);
    EXPECT_EQ(owner_->in_flight_jobs(), 0u);
}

TEST_F(Owner, PresenceAdmitsLiveGenerationsAndToolCallsAreCheckedInOrder) {
    connect_board();
    // Returns the refusal's text, or "started" if the call was accepted, so that an unexpected
    // success shows up as a plain mismatch.
    auto refused_with = [&](std::string tool, std::uint64_t agent) {
        auto job = owner_->submit_application_tool_call(3, agent, "Agent seven", tool, "call-x",
                                                        json::Value(json::Object()));
        return job ? std::string("started") : job.failure().message;
    };
    // Agent 9 is not admitted either, so both rules are broken here. The answer names the tool,
    // which fixes the order: first the tool's name, then the agent's presence.
    EXPECT_EQ(refused_with("quarryden_task", 9), "Unknown stable application tool");
    EXPECT_EQ(refused_with("application_connections", 9), "Agent presence is not currently admitted for application work");

    // Agent 7 appears twice in one frame with generations 1 and 2, and agent 8 is present but not
    // live. The authority must be made for generation 2, and agent 8 must get none.
    owner_->reconcile_agent_presence({{3, 7, 1, true}, {3, 8, 1, false}, {3, 7, 2, true}});
    ASSERT_TRUE(owner_->generation_authorities().contains(7));
    EXPECT_EQ(owner_->generation_authorities().at(7).agent_generation(), 2u) << "the later entry decides";
    EXPECT_FALSE(owner_->generation_authorities().contains(8));
    // The flag is shared with the work that was admitted under it. Holding it here lets the test
    // see the revocation even after the authority itself has been removed.
    const auto flag = owner_->generation_authorities().at(7).flag();
    owner_->reconcile_agent_presence({{3, 7, 2, true}});
    EXPECT_EQ(owner_->generation_authorities().at(7).flag(), flag) << "an unchanged agent keeps its authority";

    const std::size_t before = collect_workspace_connection_events(owner_->status_events(), 3).size();
    const std::string listed = shown(await(submit("application_connections", "call-1", "{}")));
    EXPECT_NE(listed.find(R"("connectionId":"board")"), std::string::npos) << listed;
    EXPECT_NE(listed.find(R"("tool":"application_connections")"), std::string::npos) << listed;
    EXPECT_EQ(collect_workspace_connection_events(owner_->status_events(), 3).size(), before)
        << "an answered call is no outcome of its own";
    // A call that fails is among the recent outcomes, under its connection.
    const EffectResult missing = await(submit("application_actions", "call-n", R"({"connection_id":"nope"})"));
    ASSERT_FALSE(missing) << shown(missing);
    const std::vector<const StatusEvent*> events = collect_workspace_connection_events(owner_->status_events(), 3);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back()->connection_id, "nope");
    // Compared with the result itself and not with a fixed text: the event has to carry the same
    // class and message that the caller received.
    EXPECT_EQ(events.back()->outcome, missing.failure().outcome);
    EXPECT_EQ(events.back()->message, missing.failure().message);

    // Stopped: the authority goes, the presence stays, calls are refused.
    owner_->reconcile_agent_presence({{3, 7, 2, false}});
    EXPECT_FALSE(flag->load());
    EXPECT_TRUE(owner_->presence().contains(7));
    EXPECT_EQ(refused_with("application_connections", 7), "Agent presence is not currently admitted for application work");
}

TEST_F(Owner, MovedUncapturedAndZeroGenerationAgentsAreReconciledEachOnItsOwn) {
    owner_->sync_application_workspaces({3, 4});
    // Counts events by message, so a test can tell a text reported once from one repeated on every
    // frame.
    auto count = [&](std::string_view message) {
        return std::count_if(owner_->status_events().begin(), owner_->status_events().end(),
                             [&](const StatusEvent& e) { return e.message == message; });
    };
    constexpr std::string_view uncaptured = "Agent generation authority could not capture its old runtime";
    constexpr std::string_view zero = "Admitted workspace, agent, and generation IDs must be nonzero";

    // Agent 8 sits in a workspace without a runtime; agent 11 has no generation yet.
    owner_->reconcile_agent_presence({{3, 7, 1, true}, {9, 8, 1, true}, {3, 11, 0, true}});
    // Generation 0 is refused with an event under the agent's own workspace, and agent 11 is not
    // kept as present. The two agents listed before it are handled all the same.
    ASSERT_EQ(count(zero), 1);
    EXPECT_EQ(owner_->status_events().back(),
              (StatusEvent{3, std::nullopt, OutcomeClass::RefusedNoEffect, std::string(zero)}));
    EXPECT_FALSE(owner_->presence().contains(11));
    EXPECT_FALSE(owner_->generation_authorities().contains(11));
    // Agent 8 gets an authority although workspace 9 has no runtime to capture. That gap stays
    // silent until the authority has to be retired, in the next step.
    ASSERT_TRUE(owner_->generation_authorities().contains(8));
    const auto moved_flag = owner_->generation_authorities().at(7).flag();
    const auto uncaptured_flag = owner_->generation_authorities().at(8).flag();

    // 7 moves to workspace 4; 8 moves out of the runtime-less workspace; 11 gets a generation.
    owner_->reconcile_agent_presence({{4, 7, 1, true}, {3, 8, 1, true}, {3, 11, 1, true}});
    EXPECT_FALSE(moved_flag->load());
    ASSERT_TRUE(owner_->generation_authorities().contains(7));
    EXPECT_EQ(owner_->generation_authorities().at(7).workspace_id(), 4u);
    // A move makes a new authority even though the generation is still 1. Reusing the old flag
    // would let work admitted in workspace 3 run on under workspace 4.
    EXPECT_NE(owner_->generation_authorities().at(7).flag(), moved_flag);
    // Sends an unknown tool first and then a known one, and joins both refusals. The pair shows
    // that an agent without admission still gets the tool-name answer first, and gets the presence
    // answer only for a real tool.
    auto call = [&](std::uint64_t workspace, std::uint64_t agent) {
        auto job = owner_->submit_application_tool_call(workspace, agent, "Agent", "application_frobnicate", "c",
                                                        json::Value(json::Object()));
        if (job) return std::string("started");
        auto known = owner_->submit_application_tool_call(workspace, agent, "Agent", "application_observe", "c",
                                                          json::Value(json::Object()));
        return job.failure().message + " / " + (known ? std::string("started") : known.failure().message);
    };
    EXPECT_EQ(call(3, 7), "Unknown stable application tool / Agent presence is not currently admitted for application work");
    EXPECT_FALSE(uncaptured_flag->load());
    // Retiring agent 8 needs the runtime it worked in, and there was none. The failure is reported
    // under the old workspace 9, and the agent is dropped rather than carried over on a
    // half-finished retirement.
    ASSERT_EQ(count(uncaptured), 1);
    EXPECT_EQ(owner_->status_events().back(),
              (StatusEvent{9, std::nullopt, OutcomeClass::FailedNoEffect, std::string(uncaptured)}));
    EXPECT_FALSE(owner_->presence().contains(8)) << "taken out until the next frame";
    EXPECT_FALSE(owner_->generation_authorities().contains(8));
    EXPECT_EQ(call(3, 8), "Unknown stable application tool / Agent presence is not currently admitted for application work");
    ASSERT_TRUE(owner_->generation_authorities().contains(11));
    EXPECT_EQ(owner_->generation_authorities().at(11).agent_generation(), 1u);

    // Next frame 8 arrives afresh: a new authority, and nothing of the old one is closed again.
    owner_->reconcile_agent_presence({{4, 7, 1, true}, {3, 8, 1, true}, {3, 11, 1, true}});
    ASSERT_TRUE(owner_->generation_authorities().contains(8));
    EXPECT_EQ(owner_->generation_authorities().at(8).workspace_id(), 3u);
    EXPECT_TRUE(owner_->generation_authorities().at(8).flag()->load());
    EXPECT_EQ(count(uncaptured), 1);
    // The rule that must hold after each reconciliation: an authority exists only for a present,
    // live agent and agrees with it in workspace and generation.
    for (const auto& [agent, authority] : owner_->generation_authorities()) {
        ASSERT_TRUE(owner_->presence().contains(agent));
        const AgentPresence& p = owner_->presence().at(agent);
        EXPECT_TRUE(p.live);
        EXPECT_EQ(authority.workspace_id(), p.workspace_id);
        EXPECT_EQ(authority.agent_generation(), p.generation);
    }
}

TEST_F(Owner, AStructuredCallerListsInvokesAndObservesAndARetiredGenerationGetsTheUncertainTexts) {
    connect_board();
    owner_->reconcile_agent_presence({{3, 7, 1, true}});
    // The agent's first call on the connection opens its session; the invocations that follow use
    // it.
    const std::string actions = shown(await(submit("application_actions", "call-a", R"({"connection_id":"board"})")));
    EXPECT_NE(actions.find(R"("actionName":"paint")"), std::string::npos) << actions;
    const std::string invoked = shown(await(submit(
        "application_invoke", "call-i",
        R"({"connection_id":"board","action_name":"paint","definition_revision":1,"arguments":{"colour":"red"}})")));
    EXPECT_NE(invoked.find(R"("echoed":{"colour":"red"})"), std::string::npos) << invoked;
    EXPECT_NE(invoked.find(R"("class":"completed")"), std::string::npos) << invoked;
    const std::string observed = shown(await(submit("application_observe", "call-o", R"({"connection_id":"board"})")));
    EXPECT_NE(observed.find(R"("currentRevision":2)"), std::string::npos) << observed;

    // The sidecar holds the slow invocation for 1.5 s; meanwhile the agent restarts.
    const std::uint64_t slow = submit(
        "application_invoke", "call-s",
        R"({"connection_id":"board","action_name":"slow","definition_revision":1,"arguments":{}})");
    // The restart must come after the invocation has been recorded as pending in the session.
    // Earlier, the call would be refused without effect, and the test would see another outcome
    // than the uncertain one it is about.
    ASSERT_TRUE(test::wait_until([&] {
        return owner_->runtime(3)->with_model([](const applications::ApplicationRegistry& m) {
            for (const auto& [id, session] : m.connections().at("board").sessions)
                if (!session.pending.empty()) return true;
            return false;
        });
    }));
    owner_->reconcile_agent_presence({{3, 7, 2, true}});
    // The restart revoked the authority and withdrew the session: the answer
    // is not applied, and its outcome is uncertain.
    const std::string retired = shown(await(slow));
    EXPECT_NE(retired.find("Invocation response targeted a stale session and was not applied to its replacement"),
              std::string::npos)
        << retired;
    EXPECT_NE(retired.find(R"("class":"uncertain")"), std::string::npos) << retired;
    // The close of the old session is a job of its own and may still be running when the slow call
    // reports, so its event is looked for only after everything has finished.
    settle();
    bool closed = false;
    for (const auto& e : owner_->status_events())
        closed |= e.message == "Application close session completed" && e.connection_id == "board";
    EXPECT_TRUE(closed) << "the superseded generation's session was closed";
    // The new generation opens a session of its own.
    const std::string again = shown(await(submit("application_actions", "call-b", R"({"connection_id":"board"})")));
    EXPECT_NE(again.find(R"("actionName":"paint")"), std::string::npos) << again;
}


TEST_F(Owner, WithThirtyTwoJobsInFlightNewWorkIsRefusedAndCleanUpsWaitForASlot) {
    connect_board();
    // Four agents, eight slow invocations each: the sidecar holds each for 1.5 s.
    std::vector<AgentPresence> agents;
    for (std::uint64_t a = 7; a < 11; ++a) agents.push_back({3, a, 1, true});
    owner_->reconcile_agent_presence(agents);
    // Opens each agent's session and waits for it, so that the slow invocations below find their
    // sessions ready and all slots free.
    for (std::uint64_t a = 7; a < 11; ++a)
        ASSERT_NE(shown(await(submit("application_actions", "open-" + std::to_string(a), R"({"connection_id":"board"})", a)))
                      .find("paint"),
                  std::string::npos);
    std::vector<std::uint64_t> slow;
    for (std::uint64_t a = 7; a < 11; ++a)
        for (int i = 0; i < 8; ++i)
            slow.push_back(submit("application_invoke", "slow-" + std::to_string(a) + "-" + std::to_string(i),
                                  R"({"connection_id":"board","action_name":"slow","definition_revision":1,"arguments":{}})",
                                  a));
    // Four agents with eight calls each make 32. The sidecar holds them long enough for the
    // refusals below, and nothing is drained in between that could free a slot.
    ASSERT_EQ(owner_->in_flight_jobs(), 32u);
    auto refused = owner_->submit_application_tool_call(3, 7, "Agent seven", "application_connections", "more",
                                                        json::Value(json::Object()));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.failure().message, "Application background queue limit is 32");
    auto operation = owner_->run_application_owner_operation(3, op(Kind::Disconnect));
    ASSERT_FALSE(operation);
    EXPECT_EQ(operation.failure().message, "Application background queue limit is 32");
    // The owner's poll waits too.
    owner_->set_next_poll(std::chrono::steady_clock::now());
    // The poll is due but must start no job of its own. It is not refused with an event either; it
    // simply finds no slot.
    owner_->poll_application_connections();
    EXPECT_EQ(owner_->in_flight_jobs(), 32u);

    // Stopping defers the connection's clean-up until a slot frees.
    owner_->shutdown_application_runtime();
    EXPECT_EQ(owner_->deferred_lifecycle_jobs(), 1u);
    // The 32 calls are still counted and the deferred clean-up comes on top, so 33 at least. A
    // shutdown that waited only for the jobs in flight would miss the clean-up.
    EXPECT_GT(owner_->background_work_count(), 32u);
    // Stopping also retired every generation: what was in flight is uncertain,
    // what was recorded but not yet sent is uncertain with the admission text,
    // what had not been recorded yet is refused.
    for (std::uint64_t job : slow) {
        const std::string answer = shown(await(job));
        // Which of the three texts a call gets depends on how far it had come when its generation
        // was retired, and that is a matter of timing. Any of them is right, but a completed
        // answer is not.
        EXPECT_TRUE(answer.find("Agent generation retired while the application invocation was in flight") !=
                        std::string::npos ||
                    answer == "\"uncertain\" Agent generation 1 is no longer admitted for application work" ||
                    answer == "\"refused_no_effect\" Agent generation 1 is no longer admitted for application work")
            << answer;
    }
    settle();
    EXPECT_EQ(owner_->deferred_lifecycle_jobs(), 0u);
    EXPECT_FALSE(owner_->has_live_connection()) << "the clean-up disconnected it";
}


TEST_F(Owner, SupersededGenerationsAtTheJobBoundDeferTheirSessionClosesUntilSlotsFree) {
    connect_board();
    // Sixteen agents, two slow invocations each.
    std::vector<AgentPresence> agents;
    for (std::uint64_t a = 7; a < 23; ++a) agents.push_back({3, a, 1, true});
    owner_->reconcile_agent_presence(agents);
    for (std::uint64_t a = 7; a < 23; ++a)
        ASSERT_NE(shown(await(submit("application_actions", "open-" + std::to_string(a), R"({"connection_id":"board"})", a)))
                      .find("paint"),
                  std::string::npos);
    std::vector<std::uint64_t> slow;
    for (std::uint64_t a = 7; a < 23; ++a)
        for (int i = 0; i < 2; ++i)
            slow.push_back(submit("application_invoke", "slow-" + std::to_string(a) + "-" + std::to_string(i),
                                  R"({"connection_id":"board","action_name":"slow","definition_revision":1,"arguments":{}})",
                                  a));
    ASSERT_EQ(owner_->in_flight_jobs(), 32u);

    // Two agents restart in one frame: their old sessions' closes wait for a slot.
    agents[0].generation = 2;
    agents[1].generation = 2;
    owner_->reconcile_agent_presence(agents);
    // One deferred close for each restarted agent. They belong to the same connection but to
    // different sessions, so unlike repeated clean-ups of one connection they must not collapse
    // into one.
    EXPECT_EQ(owner_->deferred_lifecycle_jobs(), 2u);
    EXPECT_EQ(owner_->in_flight_jobs(), 32u);
    // The new generations are admitted at once; they do not wait until the old sessions are
    // closed.
    for (std::uint64_t a : {7u, 8u}) {
        ASSERT_TRUE(owner_->generation_authorities().contains(a));
        EXPECT_EQ(owner_->generation_authorities().at(a).agent_generation(), 2u) << a;
    }
    // The same frame again closes nothing more.
    owner_->reconcile_agent_presence(agents);
    EXPECT_EQ(owner_->deferred_lifecycle_jobs(), 2u);

    // Stopping retires the others' work, which frees the slots. Its disconnect
    // waits behind the two closes too.
    const std::size_t before = owner_->status_events().size();
    owner_->shutdown_application_runtime();
    // The two session closes and the one disconnect of the connection make 3.
    EXPECT_EQ(owner_->deferred_lifecycle_jobs(), 3u);
    // A multiset, because many invocations fail with the same text. Each event met below removes a
    // single copy, so the contents must match in number as well as in wording.
    std::multiset<std::string> retired;  // an invocation's failure is an event of its own
    for (std::uint64_t job : slow)
        if (EffectResult r = await(job); !r) retired.insert(r.failure().message);
    settle();
    EXPECT_EQ(owner_->deferred_lifecycle_jobs(), 0u);
    // The pump starts the closes before the disconnect, but the three then run
    // side by side: a close that reaches the sidecar after the disconnect
    // stopped it fails, and the disconnect ended that session anyway. Each
    // close still reports exactly one outcome.
    std::size_t closed = 0, failed = 0, disconnected = 0;
    const auto& events = owner_->status_events();
    // The events are read from the index noted before the shutdown, which holds only as long as
    // the log has not dropped its oldest entries. A shorter log than expected would mean a shifted
    // index or a missing event.
    ASSERT_GE(events.size(), before + retired.size() + 3) << "no event was dropped from the log";
    for (std::size_t i = before; i < events.size(); ++i) {
        const StatusEvent& e = events[i];
        EXPECT_EQ(e.connection_id, std::optional<std::string>("board")) << e.message;
        if (auto it = retired.find(e.message); it != retired.end()) {
            retired.erase(it);
        } else if (e.message == "Application disconnect completed") {
            ++disconnected;
        } else if (e.message == "Application close session completed") {
            ++closed;
        } else {
            // Anything else must be one of the two closes that did not succeed. It may have any
            // text, but not the class Completed.
            EXPECT_NE(e.outcome, applications::OutcomeClass::Completed) << e.message;
            ++failed;
        }
    }
    EXPECT_TRUE(retired.empty()) << "every failed invocation was recorded";
    EXPECT_EQ(disconnected, 1u);
    // Only the sum is fixed. Whether a close reached the sidecar before the disconnect depends on
    // timing, so the split between the two counts is left open.
    EXPECT_EQ(closed + failed, 2u) << "one close outcome per superseded session";
    EXPECT_FALSE(owner_->has_live_connection());
}


TEST_F(Owner, ARunningHostIsDiscoveredOfferedOnceAndConnectsInDiscoverMode) {
    // Bound for the whole test, so the port written into the host file belongs to a listener that
    // is really there.
    auto listener = platform::LoopbackListener::bind_any_port();
    ASSERT_TRUE(listener) << listener.error();
    const std::string address = *listener->local_address();
    test::ScopedEnv env;
    const fs::path host_file = seed_running_host(env, address, R"(["board.read","board.write"])");
    // Built only after the environment points at the seeded folder, and with discovery switched
    // on, which the fixture's own owner has not.
    owner_ = std::make_unique<DesktopOwner>(registry_, location_, std::nullopt, true);
    owner_->sync_application_workspaces({3});
    ASSERT_TRUE(discovery_reaches(true));
    auto offered = discovered_host_config(*owner_, 3);
    ASSERT_TRUE(offered);
    EXPECT_TRUE(offered->auto_discovered);
    EXPECT_EQ(offered->requested_capabilities, (std::vector<std::string>{"board.read", "board.write"}));

    std::string notice = "old";
    connect_discovered_host(*owner_, 3, notice);
    EXPECT_EQ(notice, "");
    // The host is still running and still discovered. The offer disappears because a connection
    // for it is now configured in this workspace, so the person cannot add it twice.
    EXPECT_FALSE(discovered_host_config(*owner_, 3)) << "the card goes once the host is registered";
    settle();
    const ConnectionConfig& stored_config = owner_->configs().at({3, offered->connection_id});
    EXPECT_TRUE(stored_config.auto_connect) << "a reconnect of a discovered host connects it again later";
    ASSERT_EQ(stored().size(), 1u);
    // The flag is checked in the file as well, because the automatic connection of a later start
    // can rest only on what was stored.
    EXPECT_TRUE(stored()[0].auto_connect);
    EXPECT_TRUE(owner_->has_live_connection());

    // A later run that finds no host clears the one found before.
    fs::remove(host_file);
    EXPECT_TRUE(discovery_reaches(false, 20s));
}


// The running host's card: a refused registration leaves its text and asks
// for no reconnect; a refused reconnect keeps the registration.
TEST_F(Owner, ConnectingTheRunningHostReportsTheStepThatFailed) {
    auto listener = platform::LoopbackListener::bind_any_port();
    ASSERT_TRUE(listener) << listener.error();
    const std::string address = *listener->local_address();
    test::ScopedEnv env;
    seed_running_host(env, address, R"(["board.read"])");
    // Starts over with a fresh owner that has found the host. The old owner is stopped and settled
    // before the registry is removed, otherwise a late write could bring the file back and the new
    // owner would not start empty.
    auto discover = [&](std::optional<std::string> artifact_error) {
        owner_->shutdown_application_runtime();
        settle();
        fs::remove(registry_);  // each owner starts with no connections
        owner_ = std::make_unique<DesktopOwner>(registry_, location_, std::move(artifact_error), true);
        owner_->sync_application_workspaces({3});
        ASSERT_TRUE(discovery_reaches(true));
        // Once the host is found, polling is put off for an hour, so that the checks for zero
        // background work and for an unchanged event log are not upset by a poll.
        owner_->set_next_poll(std::chrono::steady_clock::now() + 1h);
        settle();
    };

    // The workspace is full: the limit's text, no record and no reconnect.
    discover(std::nullopt);
    for (std::size_t i = 0; i < applications::kConnectionLimit; ++i)
        ASSERT_TRUE(owner_->add_application_connection(config(3, "board" + std::to_string(i))));
    settle();
    const std::size_t events = owner_->status_events().size();
    std::string notice = "old";
    connect_discovered_host(*owner_, 3, notice);
    EXPECT_EQ(notice, "Application connection limit is " + std::to_string(applications::kConnectionLimit));
    EXPECT_FALSE(owner_->configs().contains({3, "brinmarsh"}));
    // A refused reconnect would have left an event, as an artifact error does. An unchanged log
    // together with no background work shows that the second step was not tried.
    EXPECT_EQ(owner_->status_events().size(), events) << "no reconnect was asked for";
    EXPECT_EQ(owner_->background_work_count(), 0u);

    // The reconnect is refused: its text, and the record stays registered.
    discover("Packaged artifact manifest is invalid");
    notice = "old";
    connect_discovered_host(*owner_, 3, notice);
    EXPECT_EQ(notice, "Packaged artifact manifest is invalid");
    // Connecting takes two steps, registering and then reconnecting, and the second does not undo
    // the first. The person can retry the reconnect from the connection's own card.
    EXPECT_TRUE(owner_->configs().contains({3, "brinmarsh"}));
    EXPECT_FALSE(discovered_host_config(*owner_, 3)) << "the card goes once the host is registered";
    settle();
}

TEST(ConnectionCardHeader, TheStateWordAndTheSessionCount) {
    using applications::ConnectionPhase;
    const std::pair<ConnectionPhase, std::string_view> words[] = {{ConnectionPhase::Disconnected, "disconnected"},
                                                                  {ConnectionPhase::Connecting, "connecting"},
                                                                  {ConnectionPhase::Connected, "connected"},
                                                                  {ConnectionPhase::Failed, "failed"}};
    for (const auto& [phase, word] : words) EXPECT_EQ(phase_word(phase), word);
    EXPECT_EQ(card_header_sessions(0), "0 active session(s)");
    EXPECT_EQ(card_header_sessions(1), "1 active session(s)");
    // The largest 64-bit count, to show that it is printed unsigned and in full; through a signed
    // type it would come out as -1.
    EXPECT_EQ(card_header_sessions(18446744073709551615ull), "18446744073709551615 active session(s)");
}

TEST_F(Owner, ANearlyFullPersistenceBacklogTakesOneMorePersistingOperationOnly) {
    ASSERT_TRUE(owner_->add_application_connection(config(3, "board")));
    settle();
    // Reservations stand in for 95 writes that have not finished. With a limit of 96 the first
    // Deny takes the last place, and what follows that would need a write is refused before it
    // changes anything.
    owner_->add_persistence_reservations(95);
    EXPECT_TRUE(owner_->run_application_owner_operation(3, op(Kind::Deny, "board", 7)));
    for (Kind kind : {Kind::Deny, Kind::Remove, Kind::Regrant, Kind::Forget}) {
        auto refused = owner_->run_application_owner_operation(3, op(kind, "board", 8));
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.failure().message, "Application metadata persistence queue is full");
    }
    auto more = owner_->add_application_connection(config(3, "more"));
    ASSERT_FALSE(more);
    EXPECT_EQ(more.failure().message, "Application metadata persistence queue is full");
    // Neither of these needs a registry write, so a full backlog does not stand in their way and a
    // person can still disconnect.
    EXPECT_TRUE(owner_->run_application_owner_operation(3, op(Kind::CloseSession, "board", 7)));
    EXPECT_TRUE(owner_->run_application_owner_operation(3, op(Kind::Disconnect)));
}


// A person's Disconnect of a discovered connection turns its automatic
// connection off and writes that once; a second Disconnect changes nothing
// and writes nothing.
TEST_F(Owner, DisconnectingADiscoveredConnectionWritesItsPreferenceOnce) {
    ConnectionConfig discovered = config(3, "board");
    discovered.auto_discovered = true;
    discovered.auto_connect = true;
    ASSERT_TRUE(owner_->add_application_connection(discovered));
    settle();
    ASSERT_EQ(owner_->in_flight_jobs(), 0u);
    ASSERT_TRUE(owner_->run_application_owner_operation(3, op(Kind::Disconnect)));
    // Nothing has been drained yet: the preference changes when the operation is submitted, not
    // when the disconnect completes. A poll in between therefore cannot connect it again on the
    // old setting.
    EXPECT_FALSE(owner_->configs().at({3, "board"}).auto_connect);
    EXPECT_EQ(owner_->in_flight_jobs(), 2u) << "the disconnect and one registry write";
    settle();
    ASSERT_EQ(stored().size(), 1u);
    EXPECT_FALSE(stored()[0].auto_connect);
    ASSERT_TRUE(owner_->run_application_owner_operation(3, op(Kind::Disconnect)));
    // The preference is already off, so only the disconnect itself is in flight. The number of
    // jobs is what tells a write that was skipped from one that wrote the same content again.
    EXPECT_EQ(owner_->in_flight_jobs(), 1u) << "no second write";
    settle();
}

TEST_F(Owner, ACompletionForAReplacedRegistrationIsNotApplied) {
    ASSERT_TRUE(owner_->add_application_connection(config(3, "board")));
    settle();
    auto deny = owner_->run_application_owner_operation(3, op(Kind::Deny, "board", 7));
    ASSERT_TRUE(deny);
    // Before its completion is drained the workspace goes and comes back with
    // a connection of the same ID: a new registration.
    owner_->sync_application_workspaces({});
    owner_->sync_application_workspaces({3});
    // The same key with a new incarnation. Matching the completion by workspace and ID alone would
    // put the old denial on the new connection; comparing the registration rejects it.
    ASSERT_TRUE(owner_->add_application_connection(config(3, "board")));
    EXPECT_EQ(shown(await(*deny)),
              "\"uncertain\" Application owner completion was superseded by newer registration authority");
    settle();
    EXPECT_TRUE(owner_->configs().at({3, "board"}).denied_agents.empty());
    ASSERT_EQ(stored().size(), 1u);
    EXPECT_TRUE(stored()[0].denied_agents.empty());
}

// A drained Forget takes the connection's configuration, status and
// registration with it and writes the registry without it.
TEST_F(Owner, AForgetRemovesTheConnectionEverywhereAndIsWritten) {
    connect_board();
    ASSERT_EQ(stored().size(), 1u);
    // Waits until a poll has brought a status for the connection. Without it, the missing status
    // after the Forget would prove nothing, as there would have been none before.
    ASSERT_TRUE(test::wait_until(
        [&] {
            owner_->set_next_poll(std::chrono::steady_clock::now());
            owner_->poll_application_connections();
            (void)owner_->drain_owner_outcomes();
            return owner_->connection_status(3, "board") != nullptr;
        },
        20s));
    auto forget = owner_->run_application_owner_operation(3, op(Kind::Forget));
    ASSERT_TRUE(forget) << forget.failure().message;
    const EffectResult answer = await(*forget);
    ASSERT_TRUE(answer) << shown(answer);
    // Checked before settling: the removal from memory happens in the very drain that delivers the
    // answer. Only the registry write comes later, and that is why the file is read after the
    // settle.
    EXPECT_FALSE(owner_->configs().contains({3, "board"}));
    EXPECT_FALSE(owner_->registrations().contains({3, "board"}));
    EXPECT_EQ(owner_->connection_status(3, "board"), nullptr);
    settle();
    EXPECT_TRUE(stored().empty());
}

// A Deny drained after its workspace went (no registration left) is
// superseded and brings nothing back.
TEST_F(Owner, ADenyDrainedAfterItsWorkspaceWentChangesNothing) {
    ASSERT_TRUE(owner_->add_application_connection(config(3, "board")));
    settle();
    auto deny = owner_->run_application_owner_operation(3, op(Kind::Deny, "board", 7));
    ASSERT_TRUE(deny);
    // Here the workspace does not come back, so the completion finds no registration at all. It
    // must be treated as superseded, without creating an entry for the connection while looking it
    // up.
    owner_->sync_application_workspaces({});
    EXPECT_EQ(shown(await(*deny)),
              "\"uncertain\" Application owner completion was superseded by newer registration authority");
    settle();
    EXPECT_TRUE(owner_->configs().empty());
    EXPECT_TRUE(owner_->registrations().empty());
    EXPECT_TRUE(stored().empty());
}

// A runtime failure that an owner poll takes becomes a status event of the
// poll's workspace, under the failure's connection, class and message.
TEST_F(Owner, APollsRuntimeFailuresBecomeStatusEvents) {
    ASSERT_TRUE(owner_->add_application_connection(config(3, "board")));
    settle();
    const std::vector<applications::PendingInvocation> ended = {{"call-9", "a7-g1", "paint", 1, 1}};
    // The expected class and message come from the function that settles ended requests, not from
    // a copied text, so this test stays about the way from the runtime to the event log.
    const auto expected =
        applications::settle_pending_requests("board", ended, applications::SettlementOccasion::ConnectionClosed);
    ASSERT_EQ(expected.size(), 1u);
    owner_->runtime(3)->enqueue_connection_failures("board", ended, applications::SettlementOccasion::ConnectionClosed);
    const std::string message = expected[0].outcome.error.value_or("Application effect outcome is uncertain");
    // Points into the owner's log, so it is good only until further drains push that event out.
    // The loop ends with the pass that found it, and the checks below read it at once.
    const StatusEvent* seen = nullptr;
    ASSERT_TRUE(test::wait_until(
        [&] {
            owner_->set_next_poll(std::chrono::steady_clock::now());
            owner_->poll_application_connections();
            (void)owner_->drain_owner_outcomes();
            for (const StatusEvent& e : owner_->status_events())
                if (e.message == message) seen = &e;
            return seen != nullptr;
        },
        20s));
    EXPECT_EQ(seen->workspace_id, 3u);
    EXPECT_EQ(seen->connection_id, std::optional<std::string>("board"));
    EXPECT_EQ(seen->outcome, expected[0].outcome.outcome_class);
}

// A workspace removal whose registry write fails leaves its failure as the
// start-up error and as a status event.
TEST_F(Owner, AFailedWriteOfAWorkspaceRemovalBecomesTheStartupError) {
    test::write_file(fs::path(dir_.path()) / "config", "not a folder");
    ASSERT_TRUE(owner_->add_application_connection(config(3, "board")));
    settle();
    // The write that followed adding the connection has failed too, but its failure belongs to an
    // operation a person started. Only a removal has no one waiting for an answer, hence the
    // separate place for its error.
    ASSERT_EQ(owner_->startup_error(), std::nullopt) << "only a removal's failed write is the start-up error";
    owner_->sync_application_workspaces({});
    settle();
    const std::string head = "Workspace was removed in memory, but application metadata persistence failed: ";
    const std::string error = owner_->startup_error().value_or("");
    EXPECT_EQ(error.rfind(head, 0), 0u) << error;
    // Longer than the fixed beginning, so the cause of the failed write is really part of the
    // text.
    EXPECT_GT(error.size(), head.size());
    const auto& events = owner_->status_events();
    const auto event = std::find_if(events.begin(), events.end(), [&](const StatusEvent& e) { return e.message == error; });
    ASSERT_NE(event, events.end());
    EXPECT_EQ(event->outcome, OutcomeClass::Uncertain);
    EXPECT_EQ(event->connection_id, std::nullopt);
}

TEST_F(Owner, AWorkspaceThatDisappearsLosesEverythingAndIsWrittenOnce) {
    connect_board();
    owner_->reconcile_agent_presence({{3, 7, 1, true}});
    owner_->sync_application_workspaces({});
    // Read before anything is settled: configurations, registrations, the runtime and the agents'
    // authorities all go within the sync call. Only the disconnect and the registry write are left
    // to the background.
    EXPECT_TRUE(owner_->configs().empty());
    EXPECT_TRUE(owner_->registrations().empty());
    EXPECT_EQ(owner_->runtime(3), nullptr);
    EXPECT_TRUE(owner_->generation_authorities().empty());
    settle();
    EXPECT_TRUE(stored().empty());
    owner_->shutdown_application_runtime();
    // The refusal names the shutdown although workspace 3 is gone as well, so stopping is checked
    // ahead of the workspace.
    auto refused = owner_->add_application_connection(config(3, "late"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.failure().message, "Application runtime is shutting down");
}


TEST_F(Owner, SeveralWorkspacesRemovedInOneFrameAreWrittenOnce) {
    connect_board();
    // Workspace 5 is listed twice and out of order, and the later call lists the same two in
    // another order. Only the set counts: a runtime is made once and kept as long as its workspace
    // is listed.
    owner_->sync_application_workspaces({5, 3, 5});
    ASSERT_NE(owner_->runtime(5), nullptr);
    ASSERT_TRUE(owner_->add_application_connection(config(5, "board")));
    settle();
    const auto held = owner_->runtime(3);
    owner_->sync_application_workspaces({3, 5});
    EXPECT_EQ(owner_->runtime(3), held) << "an unchanged list keeps every runtime";
    EXPECT_EQ(owner_->in_flight_jobs(), 0u);

    owner_->sync_application_workspaces({});
    // One clean-up per connection and a single registry write for both workspaces.
    EXPECT_EQ(owner_->in_flight_jobs() + owner_->deferred_lifecycle_jobs() + owner_->queued_registry_writes(), 3u);
    EXPECT_EQ(owner_->runtime(3), nullptr);
    EXPECT_EQ(owner_->runtime(5), nullptr);
    settle();
    EXPECT_TRUE(stored().empty());
    EXPECT_EQ(owner_->startup_error(), std::nullopt);
}

TEST_F(Owner, AfterShutdownNewWorkIsRefusedAndThePollStartsNothing) {
    connect_board();
    owner_->reconcile_agent_presence({{3, 7, 1, true}});
    owner_->shutdown_application_runtime();
    EXPECT_TRUE(owner_->shutting_down());
    EXPECT_TRUE(owner_->generation_authorities().empty());
    const std::size_t cleanups = owner_->in_flight_jobs() + owner_->deferred_lifecycle_jobs();
    EXPECT_EQ(cleanups, 1u) << "one disconnect for the one connection";
    // The fixture stops the owner again in its tear-down, so a second stop has to be harmless: it
    // must not ask for another disconnect.
    owner_->shutdown_application_runtime();
    EXPECT_EQ(owner_->in_flight_jobs() + owner_->deferred_lifecycle_jobs(), cleanups) << "a second stop does nothing";

    auto operation = owner_->run_application_owner_operation(3, op(Kind::Reconnect));
    auto call = owner_->submit_application_tool_call(3, 7, "Agent seven", "application_connections", "late",
                                                     json::Value(json::Object()));
    auto added = owner_->add_application_connection(config(3, "late"));
    // A call that was wrongly accepted gives an empty string, which fails the comparison, instead
    // of reading the failure of a result that has none.
    for (const std::string& message : {operation ? std::string() : operation.failure().message,
                                       call ? std::string() : call.failure().message,
                                       added ? std::string() : added.failure().message})
        EXPECT_EQ(message, "Application runtime is shutting down");
    settle();
    owner_->set_next_poll(std::chrono::steady_clock::now());
    owner_->poll_application_connections();
    EXPECT_EQ(owner_->in_flight_jobs(), 0u) << "no owner poll while stopping";
    // Synchronisation keeps running: a removed workspace still goes.
    owner_->sync_application_workspaces({});
    EXPECT_EQ(owner_->runtime(3), nullptr);
}

TEST_F(Owner, AWorkspaceWhoseOwnerCallerCannotBeBuiltIsSkippedWithAnEvent) {
    auto runtime = ApplicationRuntime::create(5, kRequestTimeout);
    ASSERT_TRUE(runtime);
    // The runtime itself was created for workspace 5 and is valid; only the key it is filed under
    // is 0. That way the poll gets as far as building the caller for workspace 0 and fails there.
    owner_->add_runtime(0, std::shared_ptr<ApplicationRuntime>(std::move(*runtime)));
    owner_->set_next_poll(std::chrono::steady_clock::now());
    owner_->poll_application_connections();
    // One workspace that cannot be polled costs an event but does not end the loop over the
    // others.
    EXPECT_EQ(owner_->in_flight_jobs(), 1u) << "workspace 3 is polled, workspace 0 is not";
    ASSERT_FALSE(owner_->status_events().empty());
    const StatusEvent& event = owner_->status_events().back();
    EXPECT_EQ(event.workspace_id, 0u);
    EXPECT_EQ(event.connection_id, std::nullopt);
    EXPECT_EQ(event.outcome, OutcomeClass::RefusedNoEffect);
    EXPECT_EQ(event.message, "Trusted workspace and agent IDs must be nonzero");
    settle();
}

TEST(OperationGate, PersistingEffectsRunInVersionOrderWhateverOrderTheyStart) {
    auto runtime = ApplicationRuntime::create(3, 5s);
    ASSERT_TRUE(runtime);
    ConnectionConfig denied = config(3, "board");
    denied.denied_agents = {7};
    ASSERT_TRUE((*runtime)->register_runtime_connection(applications::make_connection_registration(denied), {},
                                                        {{"canvas"}, "c", "1"}));
    OperationGate gate;
    // The gate serves the version in next and then moves on by one. It starts at 5, the smallest
    // version used below, since a start at 4 would leave all three threads waiting for a version
    // that nobody brings.
    gate.next = 5;
    std::map<std::uint64_t, std::string> results;
    std::mutex mutex;
    std::vector<std::thread> jobs;
    // Only the first regrant to run finds the agent denied.
    for (std::uint64_t version : {7, 5, 6}) {
        // The versions start as 7, 5, 6, but each thread waits until its own is due, so the
        // effects run as 5, 6, 7. Only the map of results needs the mutex here.
        jobs.emplace_back([&, version] {
            auto r = wait_at_operation_gate(gate, version, **runtime, denied, op(Kind::Regrant, "board", 7), "r");
            std::lock_guard lock(mutex);
            results[version] = shown(r);
        });
    }
    for (auto& job : jobs) job.join();
    // Version 5 lifts the denial and reports a change; 6 and 7 find it already lifted. If 7 had
    // run first, the "changed":true would stand in its result.
    EXPECT_EQ(results[5], R"({"changed":true,"outcome":"completed"})");
    EXPECT_EQ(results[6], R"({"changed":false,"outcome":"completed"})");
    EXPECT_EQ(results[7], R"({"changed":false,"outcome":"completed"})");
    // One past the last version served, ready for the next operation.
    EXPECT_EQ(gate.next, 8u);

    // The last version is served and the gate stays there.
    gate.next = std::numeric_limits<std::uint64_t>::max();
    auto last = wait_at_operation_gate(gate, gate.next, **runtime, denied, op(Kind::Regrant, "board", 7), "r");
    EXPECT_EQ(shown(last), R"({"changed":false,"outcome":"completed"})");
    EXPECT_EQ(gate.next, std::numeric_limits<std::uint64_t>::max());
}

TEST(OwnerLoad, KeepsForeignConnectionsAsideBadFilesAndNeverWritesWithoutAFolder) {
    test::TempDir dir;
    const fs::path config_dir = fs::path(dir.path()) / "config";
    fs::create_directories(config_dir);
    const fs::path file = config_dir / applications::kRegistryFileName;
    // One good record, a second one with the same key, and one for a workspace that is not open.
    // The load must activate the first, report the second and keep the third without activating
    // it.
    std::vector<ConnectionConfig> seeded{config(3, "board"), config(3, "board"), config(9, "elsewhere")};
    test::write_file(file, *applications::connection_registry_text(seeded));
    applications::RuntimeLocation nowhere{"node", "/nowhere/a.mjs", "/nowhere/r.mjs", "/nowhere"};
    auto owner = load_application_connections({3, 3}, config_dir, nowhere, false);
    // None of the paths in this location exists, which gives an artifact error. It is kept apart
    // from the start-up error, and the connections load in spite of it.
    ASSERT_TRUE(owner->artifact_error());
    EXPECT_EQ(owner->startup_error().value_or(""),
              "Application connection metadata was not activated: Application connection ID already exists in this "
              "workspace");
    EXPECT_EQ(owner->configs().size(), 1u);
    ASSERT_TRUE(owner->add_application_connection(config(3, "second")));
    ASSERT_TRUE(test::wait_until([&] {
        (void)owner->drain_owner_outcomes();
        return owner->background_work_count() == 0;
    }));
    auto load = applications::load_connection_registry(file);
    // Adding a connection rewrites the file as "board", "second" and the foreign "elsewhere". The
    // duplicate is gone, and the foreign record is carried along although it is not among the
    // owner's configurations.
    ASSERT_EQ(load.connections.size(), 3u);
    EXPECT_EQ(load.connections[2].connection_id, "elsewhere") << "a workspace not in the settings keeps its connections";

    // A file that cannot be read is kept aside with a notice.
    test::write_file(file, "{not json");
    auto broken = load_application_connections({3}, config_dir, nowhere, false);
    // The text names the copy, so the person can find it. The old content must survive there
    // unchanged, since the next write replaces the registry file.
    EXPECT_NE(broken->startup_error().value_or("").find(".unreadable"), std::string::npos)
        << broken->startup_error().value_or("");
    EXPECT_EQ(test::read_file(fs::path(file).concat(".unreadable")), "{not json");

    // Without a configuration folder nothing is written, not even beside the program.
    const fs::path before = fs::current_path();
    // A write with an empty folder would end up in the current directory. Changing into the
    // temporary folder makes such a stray file visible below; the setting holds for the whole
    // process, so it is put back at the end.
    fs::current_path(dir.path());
    auto homeless = load_application_connections({3}, std::nullopt, nowhere, false);
    ASSERT_TRUE(homeless->add_application_connection(config(3, "board")));
    ASSERT_TRUE(test::wait_until([&] {
        (void)homeless->drain_owner_outcomes();
        return homeless->background_work_count() == 0;
    }));
    EXPECT_FALSE(fs::exists(fs::path(dir.path()) / applications::kRegistryFileName));
    fs::current_path(before);
}

// Workspace 0 gets no runtime and says why; a workspace named twice and its
// connections load all the same. A second record of one connection is checked
// like any other before it is refused as a duplicate.
TEST(OwnerLoad, AWorkspaceWithoutARuntimeLeavesTheOthersLoaded) {
    test::TempDir dir;
    const fs::path config_dir = fs::path(dir.path()) / "config";
    fs::create_directories(config_dir);
    const fs::path file = config_dir / applications::kRegistryFileName;
    test::write_file(file, *applications::connection_registry_text({config(3, "board")}));
    applications::RuntimeLocation nowhere{"node", "/nowhere/a.mjs", "/nowhere/r.mjs", "/nowhere"};
    // Workspace 0 stands between the two mentions of 3, so the load must pass a failure and a
    // repetition and still end with a single runtime for 3 and its connection.
    auto owner = load_application_connections({3, 0, 3}, config_dir, nowhere, false);
    EXPECT_EQ(owner->startup_error().value_or(""), "Workspace ID must be nonzero");
    EXPECT_EQ(owner->runtime(0), nullptr);
    ASSERT_NE(owner->runtime(3), nullptr);
    EXPECT_EQ(owner->configs().size(), 1u);

    ConnectionConfig unbounded = config(3, "board");
    unbounded.discovery_path = std::string(4097, 'd');
    // The second record is both a duplicate and invalid by its path. The error names the path, so
    // a record is checked in full before its key is compared, as when a connection is added by
    // hand.
    test::write_file(file, *applications::connection_registry_text({config(3, "board"), unbounded}));
    auto twice = load_application_connections({3}, config_dir, nowhere, false);
    EXPECT_EQ(twice->startup_error().value_or(""),
              "Application connection metadata was not activated: Invalid bounded discovery path");
    EXPECT_EQ(twice->configs().size(), 1u);
}

// The Pair operation both pages send: the endpoint and label trimmed, the
// token exactly as typed and gone from the form.
TEST(ConnectionsPage, PairingFormBuildsItsOperationAndGivesUpTheToken) {
    struct Case {
        PairingDraft draft;
        std::string endpoint, token;
        std::optional<std::string> expiry;
    };
    // The first case shows the difference: " secret " keeps its blanks, because they might belong
    // to the token, while the endpoint and label lose theirs. A label of blanks alone becomes no
    // label, not an empty one.
    const Case cases[] = {
        {{"  ws://127.0.0.1:9/pair\t", " secret ", "  soon  "}, "ws://127.0.0.1:9/pair", " secret ", "soon"},
        {{"   ", "", " \n "}, "", "", std::nullopt},
        {{"e", "t", ""}, "e", "t", std::nullopt},
    };
    for (const Case& c : cases) {
        // Works on a copy, so that the untouched case remains to compare the form's fields with
        // afterwards.
        PairingDraft draft = c.draft;
        const OwnerOperation op = take_pairing_operation("board", draft);
        EXPECT_EQ(op.kind, OwnerOperation::Kind::Pair);
        EXPECT_EQ(op.connection_id, "board");
        EXPECT_EQ(op.endpoint, c.endpoint);
        EXPECT_EQ(op.token, c.token);
        EXPECT_EQ(op.expiry_label, c.expiry);
        EXPECT_EQ(draft.token, "");
        EXPECT_EQ(draft.endpoint, c.draft.endpoint) << "the endpoint and label stay as typed";
        EXPECT_EQ(draft.expiry_label, c.draft.expiry_label);
    }
}

// The manual form's record starts from the registry's defaults.
TEST(ConnectionsPage, ManualRecordStartsAtTheDefaultsAndTakesTheFormsChoices) {
    const ConnectionConfig fresh = applications::new_connection_config(3, "board", "Board", "key");
    EXPECT_TRUE(fresh.allow_all_workspace_agents);
    EXPECT_EQ(fresh.client_name, "Polvane Quarryden");
    EXPECT_EQ(fresh.client_version, "0.1.4");
    EXPECT_TRUE(fresh.allowed_agents.empty() && fresh.denied_agents.empty());
    EXPECT_FALSE(fresh.auto_discovered || fresh.auto_connect);

    ConnectionsPageState state;
    state.connection_id_input = " board ";
    state.display_name_input = "\tBoard ";
    state.runner_key_input = " key";
    // Split at the commas, trimmed, and empty parts dropped: " a,,b , a,  " gives a, b, a. The
    // repeated name stays, so finding duplicates is not the form's business.
    state.requested_capabilities_input = " a,,b , a,  ";
    state.discovery_reference_input = "  /x/host.json ";
    state.credential_reference_input = "   ";
    const ConnectionConfig config = manual_connection_config(state, 3);
    ConnectionConfig expected = applications::new_connection_config(3, "board", "Board", "key");
    // The one place where the form differs from the registry's default on purpose: a record made
    // by hand admits every agent only if the person says so.
    expected.allow_all_workspace_agents = false;
    expected.requested_capabilities = {"a", "b", "a"};
    expected.discovery_path = "/x/host.json";
    // Compares whole records, so the blank credential reference must have become the unset value
    // of a fresh record, not an empty string.
    EXPECT_EQ(config, expected);
}

TEST(ConnectionsPage, FormsTrimSplitAndWriteTheirChoicesExplicitly) {
    struct Split {
        std::string typed;
        std::vector<std::string> capabilities;
    };
    for (const Split& c : std::vector<Split>{{"canvas, ,ink,,canvas", {"canvas", "ink", "canvas"}},
                                             {"   ", {}},
                                             {",a ,", {"a"}}})
        EXPECT_EQ(split_capabilities(c.typed), c.capabilities) << c.typed;

    test::TempDir dir;
    // The sidecar's paths lead nowhere, which is enough here: adding, listing and forgetting a
    // connection that was never connected do not have to start it.
    DesktopOwner owner(fs::path(dir.path()) / "config" / applications::kRegistryFileName,
                       {"node", "/x/a.mjs", "/x/r.mjs", "/x"}, std::nullopt, false);
    owner.sync_application_workspaces({3});
    ConnectionsPageState state;
    state.connection_id_input = " board ";
    state.display_name_input = "Board";
    state.runner_key_input = "bad key";  // refused by the runtime: every input stays
    state.requested_capabilities_input = "canvas";
    // The key with a blank in it is refused. The inputs must stay exactly as typed, blanks
    // included, so that only the wrong field needs correcting; the second, accepted submission is
    // what clears them.
    submit_add_connection(state, owner, 3);
    EXPECT_FALSE(state.notice.empty());
    EXPECT_EQ(state.connection_id_input, " board ");
    state.runner_key_input = "key";
    submit_add_connection(state, owner, 3);
    EXPECT_EQ(state.notice, "");
    EXPECT_EQ(state.connection_id_input, "");
    ASSERT_EQ(owner.configs().size(), 1u);
    const ConnectionConfig& added = owner.configs().begin()->second;
    EXPECT_EQ(added.connection_id, "board");
    EXPECT_FALSE(added.allow_all_workspace_agents) << "off unless the person turns it on";
    EXPECT_EQ(added.discovery_path, std::nullopt);

    // The default caller is no real agent when none runs.
    EXPECT_EQ(default_caller({{"A", 1, false}}), kOwnerCallerId);
    // The first agent is not live and is passed over. With no live agent at all the owner's own
    // caller ID is used, so the rows can be listed without any agent.
    EXPECT_EQ(default_caller({{"A", 1, false}, {"B", 2, true}}), 2u);
    auto views = list_workspace_connection_rows(owner, 3, default_caller({}));
    ASSERT_EQ(views.size(), 1u);
    // Nothing live yet: disconnected, no sessions, no error.
    EXPECT_EQ(views[0].phase, applications::ConnectionPhase::Disconnected);
    EXPECT_EQ(views[0].active_sessions, 0u);
    EXPECT_EQ(views[0].last_error, std::nullopt);
    // The connection was made without access for all agents and names none, so the default caller
    // is not eligible. The two bytes before the capabilities are the middle dot in UTF-8.
    EXPECT_EQ(default_caller_line(views[0]),
              "Default caller access: not eligible \xC2\xB7 requested capabilities: canvas");
    views[0].config.requested_capabilities.clear();
    EXPECT_NE(default_caller_line(views[0]).find("requested capabilities: none"), std::string::npos);

    std::vector<StatusEvent> events;
    // Twenty events from m0 to m19, oldest first. Only the last has no connection and a failure,
    // so it is recognisable when the order is turned round.
    for (int i = 0; i < 20; ++i)
        events.push_back({3, i == 19 ? std::nullopt : std::optional<std::string>("excel"),
                          i == 19 ? OutcomeClass::FailedNoEffect : OutcomeClass::Completed, "m" + std::to_string(i)});
    auto lines = recent_outcome_lines(events);
    // The newest 16 with the newest first: m19 down to m4, while m0 to m3 are left out. An event
    // without a connection is labelled "workspace".
    ASSERT_EQ(lines.size(), 16u);
    EXPECT_EQ(lines[0].text, "workspace \xC2\xB7 failed \xC2\xB7 m19");
    EXPECT_EQ(lines[0].tone, OutcomeTone::Error);
    EXPECT_EQ(lines[1].text, "excel \xC2\xB7 completed \xC2\xB7 m18");
    EXPECT_EQ(lines[15].text, "excel \xC2\xB7 completed \xC2\xB7 m4");

    // Forget waits for its confirmation; the chooser starts at the first agent.
    std::vector<WorkspaceAgentChoice> agents{{"Alma", 5, true}, {"Bo", 6, false}};
    EXPECT_EQ(selected_agent(state, "board", agents), 5u);
    EXPECT_EQ(agent_choice_label(agents[1]), "Bo \xC2\xB7 stopped");
    // An agent that has left the list must not be shown under a stale name, so an unknown ID falls
    // back to the prompt.
    EXPECT_EQ(agent_chooser_face(agents, 99), "Select agent");
    state.forget_confirmations.insert("board");
    // Acts on the pending confirmation and takes it away, so a single confirmation cannot forget a
    // connection of the same ID added later.
    confirm_forget(state, owner, 3, "board");
    EXPECT_FALSE(state.forget_confirmations.contains("board"));
    EXPECT_EQ(state.notice, "");
    EXPECT_TRUE(test::wait_until([&] {
        (void)owner.drain_owner_outcomes();
        return owner.background_work_count() == 0;
    }));
    // The forget is applied when its result is drained, so the configuration is gone only after
    // the loop above.
    EXPECT_TRUE(owner.configs().empty());
}

TEST(OwnerOperations, RequestIdsAndOutcomeEvents) {
    // The operation's name loses its blanks and is cut to 12 characters. "close session" becomes
    // "closesession", which fits exactly; "auto connect preference" becomes
    // "autoconnectpreference" and is cut to "autoconnectp".
    EXPECT_EQ(owner_request_id("close session", 42), "desktop-closesession-42");
    EXPECT_EQ(owner_request_id("auto connect preference", 1), "desktop-autoconnectp-1");
    json::Object uncertain;
    // The class is read from the answer's own "outcome" member, so a job that returned normally
    // can still be logged as uncertain. Without that member, as in the empty object below, it
    // counts as completed.
    uncertain.set("outcome", "uncertain");
    EXPECT_EQ(outcome_event(3, "board", "reconnect", json::Value(uncertain)).outcome, OutcomeClass::Uncertain);
    const StatusEvent plain = outcome_event(3, "", "reconnect", json::Value(json::Object()));
    EXPECT_EQ(plain.outcome, OutcomeClass::Completed);
    EXPECT_EQ(plain.message, "Application reconnect completed");
    // An empty connection ID means an event of the workspace as a whole and becomes no ID, not an
    // empty one.
    EXPECT_EQ(plain.connection_id, std::nullopt);
}

// One workspace's events, oldest first, as references into the ring; after
// the ring dropped its oldest entries the order is still oldest first.
TEST(OwnerOperations, WorkspaceConnectionEventsKeepTheRingsOrder) {
    auto event = [](std::uint64_t workspace, std::string message) {
        StatusEvent e;
        e.workspace_id = workspace;
        e.message = std::move(message);
        return e;
    };
    std::deque<StatusEvent> wrapped;
    // Puts 131 entries through a log of 128, dropping the oldest by hand as the owner's log does.
    // Even numbers go to workspace 3 and odd ones to workspace 4.
    for (std::size_t i = 0; i < kStatusEventLimit + 3; ++i) {
        if (wrapped.size() >= kStatusEventLimit) wrapped.pop_front();
        wrapped.push_back(event(i % 2 == 0 ? 3 : 4, std::to_string(i)));
    }
    using Messages = std::vector<std::string>;
    const struct {
        const char* name;
        std::deque<StatusEvent> events;
        std::uint64_t workspace;
        Messages want;
    } cases[] = {
        {"empty ring", {}, 3, {}},
        {"other workspaces only", {event(4, "a"), event(5, "b")}, 3, {}},
        {"stored order, others skipped", {event(3, "a"), event(4, "b"), event(3, "c"), event(3, "d")}, 3,
         {"a", "c", "d"}},
        {"workspace zero is a workspace like any", {event(0, "a"), event(3, "b")}, 0, {"a"}},
    };
    auto messages = [](const std::vector<const StatusEvent*>& events) {
        Messages out;
        for (const StatusEvent* e : events) out.push_back(e->message);
        return out;
    };
    for (const auto& c : cases)
        EXPECT_EQ(messages(collect_workspace_connection_events(c.events, c.workspace)), c.want) << c.name;

    // Entries 0, 1 and 2 were dropped: workspace 4's oldest is 3, its newest 129.
    const std::vector<const StatusEvent*> odd = collect_workspace_connection_events(wrapped, 4);
    // Entries 3 to 130 remain, 128 in all, and the odd ones from 3 to 129 are half of them, 64.
    ASSERT_EQ(odd.size(), kStatusEventLimit / 2);
    EXPECT_EQ(odd.front()->message, "3");
    EXPECT_EQ(odd.back()->message, std::to_string(kStatusEventLimit + 1));
    // The pointers lead into the deque that was passed in, so they must not be used after it is
    // gone or after it has dropped the entries they point to. The page's own collecting function
    // returns copies instead.
    EXPECT_EQ(odd.front(), &wrapped[0]) << "a reference into the ring, not a copy";
}

}  // namespace
}  // namespace vantoril::connections
