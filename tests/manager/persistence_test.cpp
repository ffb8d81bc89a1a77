/*
 * Checks how a manager state reaches disk and comes back: loading, the size gate, the file writer
 * and the background commit queue. Tests build states with settled_state, save or load them in a
 * temporary folder, and compare the file's bytes or the returned error text. The plans index that
 * goes with the state is played by FakePlansFiles, which records writes and can be told to refuse
 * or hold them back. That lets a test fail one chosen step, or fill the queue, without relying on
 * timing. The last test cuts real saves short by killing a child process.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <gtest/gtest.h>

#include "core_test_support.h"
#include "json/record.h"
#include "json/writer.h"
#include "manager/manager_persistence.h"
#include "manager/runtime/manager_runtime.h"
#include "platform/environment.h"
#include "support/run_program.h"
#include "support/wait.h"

namespace vantoril::manager {
namespace {

using testing::base_state;
using testing::FakeNeighbours;
using testing::FakePlansFiles;
using testing::services_with;
namespace fs = std::filesystem;

// A state without live agents, so that recovery leaves it as it is.
ManagerSnapshot settled_state(std::uint64_t next_id) {
    // The tasks of base_state stay in place, so callers may use tasks[0]. The next_id is stored
    // unchecked: 0 gives a state that both loading and saving refuse, while other values serve as
    // a mark that tells one saved state from another.
    ManagerSnapshot s = base_state();
    s.agents.clear();
    s.managers.clear();
    s.next_id = next_id;
    s.capacity_defaults_applied = true;
    s.daily_defaults_applied = true;
    return s;
}

TEST(ManagerPersistence, StatePathAndPersistErrorTexts) {
    // Having no config folder is passed on as a failed result, not as an empty path. The
    // failed-load test below hands this same result to new_manager_runtime.
    EXPECT_EQ(manager_state_path_in(std::nullopt).error(), "Cannot locate the manager state directory");
    EXPECT_EQ(manager_state_path_in(fs::path("/x/config")).value(), fs::path("/x/config/manager-state.json"));
    EXPECT_EQ(describe_persist_error(ENOENT), "failed to persist temporary file: " + platform::os_error_text(ENOENT));
}

// Two folder levels are missing at the start, so the save has to create both. A missing file
// counts as a first start, not as a failure.
TEST(ManagerPersistence, MissingFileGivesDefaultStateAndFirstSaveCreatesOwnerOnlyFile) {
    test::TempDir dir;
    const fs::path path = fs::path(dir.path()) / "config" / "nested" / "manager-state.json";
    auto plans = std::make_shared<FakePlansFiles>();
    auto loaded = load_manager_state(path, services_with(plans));
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    EXPECT_EQ(loaded.value(), default_manager_state());
    EXPECT_EQ(loaded->version, 2u);
    EXPECT_EQ(loaded->next_id, 1u);
    // Loading must leave the disk alone; otherwise the checks below would not show what the first
    // save creates by itself.
    EXPECT_FALSE(fs::exists(path));

    auto written = write_manager_state_file(path, loaded.value(), services_with(plans));
    ASSERT_TRUE(written.ok()) << written.error();
    const std::string bytes = test::read_file(path);
    // The file holds exactly the text of write_manager_snapshot, and the writer's success value is
    // that text's length in bytes.
    EXPECT_EQ(bytes, write_manager_snapshot(loaded.value()));
    EXPECT_EQ(written.value(), bytes.size());
    // The fake notes the index path in its list and puts nothing on disk, which is why the folder
    // count below comes to 1 and not 2.
    ASSERT_EQ(plans->written.size(), 1u);
    EXPECT_EQ(plans->written[0], path.parent_path() / "plans-index.json");

    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // st_mode also carries the file type, so the mask 0777 keeps just the permission bits. Both
    // new folders are checked, since restricting the inner one alone would leave the outer one
    // open to others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(path.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(path.parent_path().parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Only the state file remains beside the (fake) plans index: no temporary file.
    int entries = 0;
    for (const auto& e : fs::directory_iterator(path.parent_path())) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1);

    auto again = load_manager_state(path, services_with(plans));
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(again.value(), loaded.value());
}

TEST(ManagerPersistence, FileSizeLimitIsExactAndTheFileStaysUntouched) {
    test::TempDir dir;
    const fs::path path = fs::path(dir.path()) / "manager-state.json";
    auto plans = std::make_shared<FakePlansFiles>();
    const std::string text = write_manager_snapshot(settled_state(7));
    struct Row {
        std::uint64_t size;
        bool loads;
    };
    // 8388608 is 8 * 1024 * 1024, so the first row sits exactly on the limit and the second is one
    // byte over it.
    for (Row row : {Row{8388608, true}, Row{8388609, false}}) {
        SCOPED_TRACE(row.size);
        // JSON allows spaces after the value, so the padding changes the size and nothing else. A
        // refusal can then come from the size alone.
        std::string bytes = text + std::string(row.size - text.size(), ' ');
        test::write_file(path, bytes);
        auto loaded = load_manager_state(path, services_with(plans));
        if (row.loads) {
            ASSERT_TRUE(loaded.ok()) << loaded.error();
            EXPECT_EQ(loaded->next_id, 7u);
        } else {
            ASSERT_FALSE(loaded.ok());
            EXPECT_EQ(loaded.error(), "Manager snapshot exceeds 8 MiB");
        }
        // This holds for both rows: a load that succeeds must not rewrite the file either, for
        // example without its padding.
        EXPECT_EQ(test::read_file(path), bytes);
    }
}

// A settled state's text whose first task result holds `provenance` as written.
std::string with_result_provenance(const std::string& provenance) {
    // The typed TaskResultProvenance cannot hold a malformed value, so a valid state is turned
    // into text first and the text is patched afterwards.
    ManagerSnapshot s = settled_state(5);
    s.tasks[0].result = TaskResult{"done", {}, false, TaskResultProvenance{AssigneeSubmitted{10, 1}}};
    std::string text = write_manager_snapshot(s);
    // The provenance object holds no object of its own: it ends at the first "}".
    const std::string key = "\"provenance\": ";
    // The key includes the space after the colon, as write_manager_snapshot puts it. If that
    // spacing changes, the search finds nothing and the check below reports it.
    const auto at = text.find(key);
    // An ASSERT macro returns without a value and does not compile in a function that returns a
    // string, so the check is an EXPECT followed by an explicit return.
    EXPECT_NE(at, std::string::npos) << text;
    if (at == std::string::npos) return text;
    const auto start = at + key.size();
    // The replaced length runs from the opening brace through the closing one. For {"a": 1} the
    // closing brace is at start + 7, and the + 1 makes that 8 characters.
    text.replace(start, text.find('}', start) + 1 - start, provenance);
    return text;
}

// Each row puts something unloadable at the path. It must then fail twice in the same way:
// directly through load_manager_state, and through new_manager_runtime, which has to come up
// without losing what is on disk.
TEST(ManagerPersistence, FailedLoadsKeepTheFileAndStartNoPersistence) {
    // write_manager_snapshot turns this state into text without objecting, so the fault shows at
    // load. The row's lambda captures it by reference, so it must outlive the rows.
    auto broken = settled_state(0);  // next_id 0 breaks an invariant
    struct Row {
        const char* name;
        std::function<void(const fs::path&)> make;
        std::string plans_refusal;
        // True compares the whole message. False looks for the expected text inside it, so that
        // the rest of a parser message may vary.
        bool exact;
        std::string error;
    };
    const std::vector<Row> rows = {
        {"a folder in its place", [](const fs::path& p) { fs::create_directory(p); }, "", true, platform::os_error_text(EISDIR)},
        {"not JSON", [](const fs::path& p) { test::write_file(p, "{ nope"); }, "", false, "key must be a string"},
        {"a broken invariant", [&](const fs::path& p) { test::write_file(p, write_manager_snapshot(broken)); }, "", true,
         "Unsupported manager snapshot version or ID counter"},
        {"an unreadable plans index",
         [](const fs::path& p) { test::write_file(p, write_manager_snapshot(settled_state(5))); }, "plans index broken",
         true, "plans index broken"},
        {"over 8 MiB", [](const fs::path& p) { test::write_file(p, std::string(8388609, ' ')); }, "", true,
         "Manager snapshot exceeds 8 MiB"},
        {"a task result whose provenance kind is a number",
         [](const fs::path& p) { test::write_file(p, with_result_provenance(R"({"kind": 0})")); }, "", false,
         "invalid type: integer `0`, expected variant identifier"},
        {"a task result whose provenance is null",
         [](const fs::path& p) { test::write_file(p, with_result_provenance("null")); }, "", false,
         "invalid type: unit value, expected internally tagged enum TaskResultProvenance"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        test::TempDir dir;
        const fs::path path = fs::path(dir.path()) / "manager-state.json";
        row.make(path);
        // The folder row has no bytes to compare, so for that one the test checks at the end that
        // the folder is still a folder.
        const bool is_file = fs::is_regular_file(path);
        const std::string before = is_file ? test::read_file(path) : "";
        auto plans = std::make_shared<FakePlansFiles>();
        plans->load_refusal = row.plans_refusal;

        auto loaded = load_manager_state(path, services_with(plans));
        ASSERT_FALSE(loaded.ok());
        if (row.exact)
            EXPECT_EQ(loaded.error(), row.error);
        else
            EXPECT_NE(loaded.error().find(row.error), std::string::npos) << loaded.error();

        const auto startup = runtime::new_manager_runtime(path, services_with(plans), true);
        // With no persistence object there is no queue through which a later change could replace
        // the preserved file. The runtime works on the default state instead and carries the
        // reason in storage_error.
        EXPECT_EQ(startup->persistence, nullptr);
        EXPECT_EQ(startup->storage_error, "Manager state preserved, not overwritten: " + loaded.error());
        EXPECT_EQ(startup->state, default_manager_state());
        EXPECT_TRUE(plans->written.empty());
        if (is_file)
            EXPECT_EQ(test::read_file(path), before);
        else
            EXPECT_TRUE(fs::is_directory(path));
    }

    // Here the location itself is an error, so there is no path to load from. The outcome must
    // have the same shape as a failed load.
    const auto no_dir = runtime::new_manager_runtime(manager_state_path_in(std::nullopt),
                                                     services_with(std::make_shared<FakePlansFiles>()), true);
    EXPECT_EQ(no_dir->persistence, nullptr);
    EXPECT_EQ(no_dir->storage_error,
              "Manager state preserved, not overwritten: Cannot locate the manager state directory");
}

// Gives a section's size as the gate's message counts it, in compact text. The gate's total is the
// length of write_manager_snapshot, which uses spacing, so section sizes need not add up to the
// total.
std::uint64_t compact_size(const auto& section) { return json::write_to_text(section, json::TextForm::Compact).size(); }

// A state over the gate only by the fingerprints of forgotten calls is kept by
// giving up their oldest; one over it without them is refused as before.
TEST(ManagerPersistence, ForgottenCallsGiveWayBeforeTheGateRefusesAChange) {
    ManagerSnapshot s = settled_state(100);
    s.tasks = {testing::valid_task(1)};
    s.tasks[0].description.clear();
    // Older calls stand at the front of the string. The letters A and B make it visible which end
    // was cut: each half is 16384 characters, 32768 together.
    const std::string old_calls(8 * 2048, 'A'), new_calls(8 * 2048, 'B');
    s.receipt_namespaces.push_back(ReceiptNamespace{"ns-busy", 10, true, "", old_calls + new_calls});
    s.receipt_namespaces.push_back(ReceiptNamespace{"ns-quiet", 11, true, "", std::string(8 * 16, 'Q')});
    // Measured with an empty description. Each added 'd' needs no escaping and costs one byte, so
    // the description's length sets the total exactly.
    const std::uint64_t base = write_manager_snapshot(s).size();
    // 1,000 bytes over the gate.
    s.tasks[0].description = std::string(8323072 - base + 1000, 'd');
    ManagerSnapshot fitted = s;
    // Fitting edits the state it is given, hence the copy. Dropping 8192 characters from the front
    // of ns-busy turns 1000 bytes over into 7192 under the gate, so one batch is enough and the
    // 128 characters of ns-quiet stay.
    auto fit = fit_manager_snapshot_size(fitted);
    ASSERT_TRUE(fit.ok()) << fit.error();
    EXPECT_LE(fit.value(), 8323072u);
    // The busiest agent's oldest batch went; the rest stays.
    EXPECT_EQ(fitted.receipt_namespaces[0].forgotten_calls, old_calls.substr(8 * 1024) + new_calls);
    EXPECT_EQ(fitted.receipt_namespaces[1].forgotten_calls, s.receipt_namespaces[1].forgotten_calls);
    // The plain check does not trim, so the same state that could be fitted is still refused here.
    EXPECT_FALSE(check_manager_snapshot_size(s).ok());

    // Past what the fingerprints can give, the change is refused.
    ManagerSnapshot over = s;
    // This adds 33600 bytes, which puts the state 34600 over. Both namespaces together hold 32768
    // + 128 = 32896 characters, so giving up all of them would still leave it 1704 over.
    over.tasks[0].description += std::string(8 * 4200, 'd');
    auto refused = fit_manager_snapshot_size(over);
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().find("manager_snapshot_candidate gate limit=8323072"), std::string::npos);
}

TEST(ManagerPersistence, CandidateGateNamesTheTwoLargestSections) {
    ManagerSnapshot s = settled_state(100);
    s.tasks = {testing::valid_task(1)};
    s.tasks[0].description.clear();
    const std::uint64_t base = write_manager_snapshot(s).size();
    // Lands exactly on the gate, which is still accepted. The gate lies 65536 bytes below the
    // 8388608 that loading allows, so what passes here can be read back.
    s.tasks[0].description = std::string(8323072 - base, 'd');
    auto at_gate = check_manager_snapshot_size(s);
    ASSERT_TRUE(at_gate.ok()) << at_gate.error();
    EXPECT_EQ(at_gate.value(), 8323072u);

    s.tasks[0].description += 'd';
    auto over = check_manager_snapshot_size(s);
    ASSERT_FALSE(over.ok());
    // The 2 bytes for deliveries are the text of an empty list, [].
    EXPECT_EQ(over.error(), "refused, no effect: manager_snapshot_candidate gate limit=8323072 actual=8323073; "
                            "largest contributors: tasks=" +
                                std::to_string(compact_size(s.tasks)) + " bytes, deliveries=2 bytes");

    // Equal lengths keep the listed order: tasks before deliveries.
    s.deliveries = {testing::queued_delivery(50)};
    s.deliveries.edit(0).payload.clear();
    const std::uint64_t d0 = compact_size(s.deliveries);
    // With an empty payload the section takes d0 bytes, so a payload of the tasks' size less d0
    // brings both sections to the same length.
    s.deliveries.edit(0).payload = std::string(compact_size(s.tasks) - d0, 'p');
    ASSERT_EQ(compact_size(s.deliveries), compact_size(s.tasks));
    auto tie = check_manager_snapshot_size(s);
    ASSERT_FALSE(tie.ok());
    const std::string n = std::to_string(compact_size(s.tasks));
    EXPECT_NE(tie.error().find("largest contributors: tasks=" + n + " bytes, deliveries=" + n + " bytes"),
              std::string::npos)
        << tie.error();

    // The remote command ledger is named when it fills the state.
    ManagerSnapshot ledger = s;
    // Without the long description and the deliveries, the receipt is what fills the state. Its
    // detail alone is as long as the gate, so any surrounding text takes the total over.
    ledger.tasks[0].description.clear();
    ledger.deliveries.clear();
    Receipt receipt;
    receipt.id = "1-a";
    receipt.detail = std::string(8323072, 'r');
    ledger.remote_commands.push_back(receipt);
    auto by_ledger = check_manager_snapshot_size(ledger);
    ASSERT_FALSE(by_ledger.ok());
    EXPECT_NE(by_ledger.error().find("largest contributors: remote_commands=" +
                                     std::to_string(compact_size(ledger.remote_commands)) + " bytes, tasks="),
              std::string::npos)
        << by_ledger.error();

    // The writer refuses a valid state over the gate before touching anything.
    ManagerSnapshot big = settled_state(1000);
    big.tasks.clear();
    // 127 descriptions of 65536 bytes already make 8323072, the gate itself, so 130 are over it
    // whatever the other fields add. The ids stay below the next_id of 1000, which keeps the state
    // valid.
    for (std::uint64_t id = 1; id <= 130; ++id) {
        big.tasks.push_back(testing::valid_task(id));
        big.tasks.back().description = std::string(65536, 'd');
    }
    auto gate = check_manager_snapshot_size(big);
    ASSERT_FALSE(gate.ok());
    test::TempDir dir;
    const fs::path path = fs::path(dir.path()) / "manager-state.json";
    test::write_file(path, "old");
    auto plans = std::make_shared<FakePlansFiles>();
    auto written = write_manager_state_file(path, big, services_with(plans));
    ASSERT_FALSE(written.ok());
    // The writer passes the gate's message on unchanged. The empty list of index writes below
    // shows that the gate comes before the plans index, so a refused state cannot leave an index
    // newer than its state file.
    EXPECT_EQ(written.error(), gate.error());
    EXPECT_NE(written.error().find("largest contributors: tasks="), std::string::npos);
    EXPECT_EQ(test::read_file(path), "old");
    EXPECT_TRUE(plans->written.empty());
}

// The rows fail the save at three points: in the check of the state, in the plans index, and in
// the final rename. In each case the target must keep its content and no temporary file may stay
// behind.
TEST(ManagerPersistence, WriterFailuresLeaveThePreviousFile) {
    struct Row {
        const char* name;
        std::string plans_refusal;
        bool target_is_folder;
        bool invalid_state;
        std::string error;
    };
    const std::vector<Row> rows = {
        {"plans index refused", "index write failed", false, false, "index write failed"},
        {"rename refused", "", true, false, describe_persist_error(EISDIR)},
        {"invalid state", "", false, true, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        test::TempDir dir;
        const fs::path path = fs::path(dir.path()) / "manager-state.json";
        if (row.target_is_folder) {
            // Renaming a file over a folder fails with EISDIR, which makes the last step fail
            // after the earlier ones went through.
            fs::create_directory(path);
            test::write_file(path / "keep", "x");
        } else {
            test::write_file(path, "previous");
        }
        auto plans = std::make_shared<FakePlansFiles>();
        plans->write_refusal = row.plans_refusal;
        auto written = write_manager_state_file(path, settled_state(row.invalid_state ? 0 : 9), services_with(plans));
        ASSERT_FALSE(written.ok());
        // A row without an expected text checks that the write fails, not how the failure is
        // worded.
        if (!row.error.empty()) {
            EXPECT_EQ(written.error(), row.error);
        }
        if (row.target_is_folder)
            EXPECT_EQ(test::read_file(path / "keep"), "x");
        else
            EXPECT_EQ(test::read_file(path), "previous");
        if (row.invalid_state) {
            EXPECT_TRUE(plans->written.empty());
        }
        // rfind with position 0 matches at the start of the name alone, so npos means that the
        // name does not begin with .tmp.
        for (const auto& e : fs::directory_iterator(dir.path()))
            EXPECT_EQ(e.path().filename().string().rfind(".tmp", 0), std::string::npos) << e.path();
    }
    // A bare file name has no parent folder to work in, and the writer refuses it.
    EXPECT_FALSE(write_manager_state_file("manager-state.json", settled_state(9),
                                          services_with(std::make_shared<FakePlansFiles>()))
                     .ok());
}

// Waits (bounded) until the worker has sent `n` results in total.
std::vector<ManagerCommitResult> drain_at_least(ManagerPersistence& p, std::size_t n) {
    // Draining hands out what has arrived so far and removes it, so results are collected over
    // several polls. After 30 seconds the list may be shorter than n, and one drain may bring more
    // than n, so callers check the size.
    std::vector<ManagerCommitResult> all;
    test::wait_until([&] {
        for (auto& r : drain_manager_commit_results(p)) all.push_back(std::move(r));
        return all.size() >= n;
    }, std::chrono::seconds(30), std::chrono::milliseconds(1));
    return all;
}

TEST(ManagerPersistence, CommitQueueBoundsSequencesAndResults) {
    test::TempDir dir;
    const fs::path path = fs::path(dir.path()) / "manager-state.json";
    auto plans = std::make_shared<FakePlansFiles>();
    // The gate holds the worker back until allow() lets a number of commits through. Without it
    // the worker could empty the queue while the test is still filling it.
    plans->gated = true;
    auto started = start_manager_persistence(path, services_with(plans));
    ASSERT_TRUE(started.ok()) << started.error();
    ManagerPersistence& p = *started.value();
    EXPECT_EQ(p.next_sequence(), 1u);
    EXPECT_EQ(p.in_flight(), 0u);

    // An invalid state is neither queued nor given a sequence.
    auto invalid = enqueue_manager_commit(p, settled_state(0));
    ASSERT_FALSE(invalid.ok());
    EXPECT_EQ(p.next_sequence(), 1u);

    for (std::uint64_t i = 1; i <= 8; ++i) {
        auto seq = enqueue_manager_commit(p, settled_state(100 + i));
        ASSERT_TRUE(seq.ok()) << seq.error();
        EXPECT_EQ(seq.value(), i);
    }
    auto ninth = enqueue_manager_commit(p, settled_state(200));
    // The bound of 8 counts commits whose results are still outstanding, including one the worker
    // may already hold. The refused ninth uses up no sequence: the next accepted commit below gets
    // 9.
    ASSERT_FALSE(ninth.ok());
    EXPECT_EQ(ninth.error(), "Manager persistence queue is full; wait for pending commits");
    EXPECT_EQ(p.in_flight(), 8u);

    plans->allow(3);
    auto three = drain_at_least(p, 3);
    ASSERT_EQ(three.size(), 3u);
    for (std::uint64_t i = 0; i < 3; ++i) {
        EXPECT_EQ(three[i].sequence, i + 1);
        EXPECT_TRUE(std::holds_alternative<std::uint64_t>(three[i].outcome));
    }
    EXPECT_EQ(p.in_flight(), 5u);
    // Three drained results leave 5 in flight, so three more fit (5 + 3 = 8) and the one after
    // them is refused again.
    for (std::uint64_t i = 9; i <= 11; ++i) EXPECT_EQ(enqueue_manager_commit(p, settled_state(300 + i)).value(), i);
    EXPECT_FALSE(enqueue_manager_commit(p, settled_state(400)).ok());

    // Releases the 5 old and 3 new commits. Their sequences run from 4 to 11, and the last state
    // saved is 300 + 11 = 311.
    plans->allow(8);
    auto rest = drain_at_least(p, 8);
    ASSERT_EQ(rest.size(), 8u);
    EXPECT_EQ(rest.back().sequence, 11u);
    EXPECT_EQ(p.in_flight(), 0u);
    EXPECT_TRUE(drain_manager_commit_results(p).empty());
    // Every commit was written whole and in order: the last one is on disk.
    EXPECT_EQ(test::read_file(path), write_manager_snapshot(settled_state(311)));

    // A closed queue still uses up the sequence.
    p.close_and_join();
    // Sequences 1 to 11 were used above. This failed send takes 12, so the next one is 13, unlike
    // a refusal for a full queue or an invalid state, which takes none.
    auto closed = enqueue_manager_commit(p, settled_state(500));
    ASSERT_FALSE(closed.ok());
    EXPECT_EQ(closed.error(), "Manager snapshot not queued: sending on a closed channel");
    EXPECT_EQ(p.next_sequence(), 13u);
}

TEST(ManagerPersistence, WriterErrorsComeBackWithTheirSequence) {
    test::TempDir dir;
    const fs::path path = fs::path(dir.path()) / "manager-state.json";
    auto plans = std::make_shared<FakePlansFiles>();
    plans->write_refusal = "index write failed";
    auto started = start_manager_persistence(path, services_with(plans));
    ASSERT_TRUE(started.ok());
    // Queueing succeeds because the failure happens later on the worker. It comes back as text in
    // the result's outcome, where a success holds a number.
    ASSERT_EQ(enqueue_manager_commit(*started.value(), settled_state(3)).value(), 1u);
    auto results = drain_at_least(*started.value(), 1);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], (ManagerCommitResult{1, std::string("index write failed")}));
    EXPECT_FALSE(fs::exists(path));
}

TEST(ManagerPersistence, DroppingThePersistenceFinishesQueuedCommits) {
    test::TempDir dir;
    const fs::path path = fs::path(dir.path()) / "manager-state.json";
    {
        auto started = start_manager_persistence(path, services_with(std::make_shared<FakePlansFiles>()));
        ASSERT_TRUE(started.ok());
        // No results are drained here, so unread results must not keep the shutdown from
        // finishing. The inner scope destroys the persistence before the file is read, and the
        // last commit is 10 + 4 = 14.
        for (std::uint64_t i = 1; i <= 4; ++i) ASSERT_TRUE(enqueue_manager_commit(*started.value(), settled_state(10 + i)).ok());
    }
    EXPECT_EQ(test::read_file(path), write_manager_snapshot(settled_state(14)));
}

TEST(ManagerPersistence, WriterKilledMidSaveLeavesTheOldOrTheNewFile) {
    test::TempDir dir;
    const fs::path path = fs::path(dir.path()) / "manager-state.json";
    ManagerSnapshot old_state = settled_state(1000);
    ManagerSnapshot new_state = settled_state(2000);
    // A large state makes each save take long enough to be cut at different steps.
    new_state.audit.resize(1500);
    for (std::size_t i = 0; i < new_state.audit.size(); ++i) {
        new_state.audit[i].sequence = i + 1;
        new_state.audit[i].actor = "User";
        new_state.audit[i].action = "note";
        new_state.audit[i].detail = std::string(400, 'a' + static_cast<char>(i % 26));
    }
    // The entries use sequences 1 to 1500, so the next one is 1501. The details alone add 600000
    // characters to the state.
    new_state.next_audit_sequence = 1501;
    auto services = services_with(std::make_shared<FakePlansFiles>());
    // Puts a complete file in place before the first child starts.
    ASSERT_TRUE(write_manager_state_file(path, old_state, services).ok());

    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            for (long i = 0;; ++i) {
                // Even turns save the old state and odd turns the new one, so a kill can hit a
                // replacement in either direction. A failed save leaves with code 3, and _exit
                // skips the cleanup of the test process the child was copied from.
                if (!write_manager_state_file(path, (i % 2) ? new_state : old_state, services).ok()) ::_exit(3);
                // The signal comes after save 0, 1 or 2 depending on the round. In round 4 it
                // follows save 1, the new state, and the kill lands somewhere after that. The !
                // counts as a use of write's result, which a plain cast to void does not for some
                // compilers.
                if (i == round % 3) (void)!::write(ready[1], "r", 1);
            }
        }
        ::close(ready[1]);
        // The parent has closed its own write end, so a child that exits early also wakes poll,
        // through the hangup. WIFSIGNALED below then tells that exit from a kill.
        pollfd pfd{ready[0], POLLIN, 0};
        ASSERT_EQ(::poll(&pfd, 1, 30000), 1);
        ::kill(child, SIGKILL);
        int status = 0;
        // Waiting for the child to be gone guarantees that nobody still writes while the file is
        // read.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ::close(ready[0]);
        ASSERT_TRUE(WIFSIGNALED(status));

        // A half-written file would fail to parse, and a mixture of both states would equal
        // neither of them.
        auto read = read_manager_snapshot(test::read_file(path));
        ASSERT_TRUE(read.ok()) << read.error();
        EXPECT_TRUE(read.value() == old_state || read.value() == new_state);
        // Stray temporary files are the only other leftovers.
        for (const auto& e : fs::directory_iterator(dir.path()))
            if (e.path() != path) {
                // The kill gives the child no chance to clean up, so a .tmp file is allowed here,
                // unlike after an ordinary failure. It is removed so that leftovers do not pile up
                // over the rounds.
                EXPECT_EQ(e.path().filename().string().rfind(".tmp", 0), 0u) << e.path();
                fs::remove(e.path());
            }
    }
}

}  // namespace
}  // namespace vantoril::manager
