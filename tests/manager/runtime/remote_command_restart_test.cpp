// A host killed while a viewer's command was executing: after the restart its
// receipt is uncertain, and a replay or a query is answered with it. A host
// killed at every step of a command's run, saves included, runs its effect
// at most once, only after its executing state is saved, and never answers
// what a restart would not find.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "document_sync/host_request_intake.h"
#include "manager/manager_operations.h"
#include "manager/manager_persistence.h"
#include "runtime_support.h"
#include "support/files.h"
#include "support/wait.h"

namespace vantoril::manager::runtime {
namespace {

using namespace document_sync;
using testing::RuntimeFixture;

// A fixed clock for the whole file. Command ids begin with kNow + 60'000, so the rename has the id
// "7060000-rename" in every process and every run.
constexpr std::uint64_t kNow = 7'000'000;

// The intake's window over a real manager runtime and its storage gate.
class RuntimeWindow final : public IntakeWindow {
public:
    // Keeps a reference to the runtime, so the runtime must outlive the window. The window holds
    // no manager state of its own.
    explicit RuntimeWindow(ManagerRuntime& rt)
        : rt_(rt), operations_(rt.neighbours()), rules_{operations_, rt.neighbours()} {}
    std::uint64_t now_ms() override { return kNow; }
    // The qualification is needed: inside the class the plain name finds this member, which takes
    // no argument, and not the free function.
    bool storage_gate_open() const override { return runtime::storage_gate_open(rt_); }
    const ManagerSnapshot& manager_state() const override { return rt_.state; }
    const ManagerSnapshot& durable_manager_state() const override { return rt_.durable_state; }
    // Changes made by the intake go through the same gated mutation as the host's own, so the
    // generation, dirty flag and size checks in the tests below apply to them as well.
    Result<void> change_manager_state(const std::function<Result<void>(ManagerSnapshot&)>& change) override {
        return run_gated_mutation(rt_, change);
    }
    const ManagerRules& manager_rules() const override { return rules_; }
    WorkspaceTargets workspace_targets() override { return {}; }
    std::string_view ledger_secret() const override { return "secret-of-this-host-for-the-test"; }
    bool administration_enabled() const override { return true; }
    // Stands in for the outside effect. The count and the hook come before the return, so the hook
    // reports the effect while its result is still unknown to the ledger.
    ObservedResult execute_action(std::uint64_t, const workspace_net::Action&) override {
        ++executed;
        if (ran) ran();
        return {ObservedClass::Succeeded, "ran"};
    }
    std::optional<ObservedResult> start_connection_operation(const CommandAuthority&, const workspace_net::Action&,
                                                             const std::string&) override {
        return ObservedResult{ObservedClass::Refused, "no connections"};
    }
    SyncSample sample_owner(const HostRequest& r, std::uint64_t) override { return {r.id, {}, "no samples"}; }
    Reply read_page(const HostRequest& r, std::uint64_t) override { return Reply{Reply::DocumentRefused{r.id, "no"}}; }

    // Counts within this window only. A window built after a restart begins at 0 again, so a total
    // over both hosts has to be added up by the test.
    int executed = 0;
    std::function<void()> ran;

private:
    ManagerRuntime& rt_;
    // Must stay declared before rules_, which is initialised from it: members are built in
    // declaration order, whatever the initialiser list says.
    CoreManagerOperations operations_;
    ManagerRules rules_;
};

CommandAuthority viewer() { return {"alice", "laptop", "rw", "inc-1", 1, kNow + 600'000}; }

// Gives the same id and the same action on each call. That makes a second send a replay of the
// first command, also when it goes to a restarted host.
document_sync::Command rename() {
    workspace_net::Action a;
    a.value.emplace<workspace_net::Action::WorkspaceSettings>(
        workspace_net::Action::WorkspaceSettings{"Renamed", "/tmp", "rev"});
    return document_sync::Command{2, std::to_string(kNow + 60'000) + "-rename", "rw", "inc-1", a};
}

// Puts one rename on the channel and returns the end on which its answer arrives. An empty result
// from offer means that the request was taken. The caller keeps the session alive.
ReplyReceiver send(HostRequestChannel& channel, const std::shared_ptr<SessionLiveness>& session,
                   HostRequest::Kind kind) {
    auto [sender, receiver] = make_reply_slot();
    HostRequest r;
    r.kind = kind;
    r.command = rename();
    r.id = r.command.id;
    r.authority = viewer();
    r.session = session;
    r.reply = std::move(sender);
    EXPECT_FALSE(channel.offer(std::move(r)).has_value());
    // The move is written out because `receiver` is a structured binding, to which the implicit
    // move on return does not apply.
    return std::move(receiver);
}

// Gives nullopt when there is no answer yet, and also when the answer is something other than a
// command receipt. Callers that poll cannot tell these apart; they simply try again.
std::optional<Reply::CommandReceipt> receipt_of(ReplyReceiver& r) {
    auto answer = r.take();
    if (!answer || !std::holds_alternative<Reply>(*answer)) return std::nullopt;
    const auto* receipt = std::get_if<Reply::CommandReceipt>(&std::get<Reply>(*answer).value);
    if (!receipt) return std::nullopt;
    return *receipt;
}

TEST(RemoteCommandRestart, AHostKilledBetweenAdmissionAndReceiptAnswersUncertain) {
    RuntimeFixture f;
    // The pipe is made before the fork so that both processes have it: the host reports over it
    // once its state is on disk.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t host = fork();
    ASSERT_GE(host, 0);
    if (host == 0) {
        // The host: admits the command, runs it to executing, saves, and is killed
        // before the result.
        close(ready[0]);
        f.start(manager::testing::base_state());
        RuntimeWindow window(*f.rt);
        IntakeState intake;
        HostRequestChannel channel;
        auto session = std::make_shared<SessionLiveness>();
        ReplyReceiver reply = send(channel, session, HostRequest::Kind::Command);
        // Each walk takes the command one stage further, and the settle after it lets the save
        // finish. Without the first settle the command would still be waiting for its acceptance
        // to become durable.
        handle_remote_viewer_commands(window, intake, channel);  // admitted
        f.settle();
        handle_remote_viewer_commands(window, intake, channel);  // executing
        f.settle();
        // 'E' is sent only if the receipt is executing and nothing is left unsaved. Checking the
        // outcome alone could pass with the state still only in memory.
        const bool executing = !f.rt->state.remote_commands.empty() &&
                               f.rt->state.remote_commands[0].outcome == ReceiptState::Executing && !f.rt->dirty;
        const char mark = executing ? 'E' : 'X';
        (void)!write(ready[1], &mark, 1);
        // The child must not return into the test framework. pause returns after a handled signal,
        // hence the loop; the parent's SIGKILL ends it.
        for (;;) pause();
    }
    // With the parent's copy of the write end closed, a host that dies early makes the read below
    // return 0 and fail, where it would otherwise block.
    close(ready[1]);
    char mark = 0;
    ASSERT_EQ(read(ready[0], &mark, 1), 1);
    close(ready[0]);
    // SIGKILL cannot be handled, so no destructor or last save runs in the host. What the restart
    // finds is exactly what had been saved.
    kill(host, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(host, &status, 0), host);
    ASSERT_TRUE(WIFSIGNALED(status));
    // Checked after the child has been reaped, so a wrong mark does not leave a paused process
    // behind.
    ASSERT_EQ(mark, 'E') << "the host did not save the executing receipt";

    // The restart: a new runtime over the same file. It must load without a storage error before
    // the receipt means anything.
    auto rt = new_manager_runtime(f.path, f.services(), true);
    ASSERT_TRUE(rt->storage_error.empty()) << rt->storage_error;
    RuntimeWindow window(*rt);
    IntakeState intake;
    HostRequestChannel channel;
    auto session = std::make_shared<SessionLiveness>();
    const std::string_view detail =
        "Host restarted before the operation result "
        "was committed; reconcile before retrying";
    // The query comes first, then the replay of the command itself. Both have to give the same
    // uncertain receipt, and the count after the loop shows that the replay did not run the
    // effect.
    for (HostRequest::Kind kind : {HostRequest::Kind::ReceiptQuery, HostRequest::Kind::Command}) {
        ReplyReceiver reply = send(channel, session, kind);
        handle_remote_viewer_commands(window, intake, channel);
        auto receipt = receipt_of(reply);
        ASSERT_TRUE(receipt);
        EXPECT_EQ(receipt->outcome, ReceiptState::Uncertain);
        EXPECT_EQ(receipt->detail, detail);
    }
    EXPECT_EQ(window.executed, 0);
}

// ---- a host killed at every step

// One byte each way between the test and the host it kills.
void put(int fd, char c) { (void)!write(fd, &c, 1); }
// Blocks until a byte arrives. The byte's value does not matter, only its arrival.
void take(int fd) {
    char c = 0;
    (void)!read(fd, &c, 1);
}

// The host's saves: each stops before its files are written until the test
// lets it go ('S' on `marks`, a byte on `go`).
struct HeldSaves final : PlansIndexFiles {
    // Both ends are set by run_stepped_host before the runtime gets this object; -1 is no valid
    // descriptor.
    int marks = -1, go = -1;
    Result<PlanIndex> load_plans_index(const std::filesystem::path&) const override { return PlanIndex{}; }
    // Holds the save here, ahead of the manager file's replacement. A kill during this wait
    // therefore leaves the previous manager file in place.
    Result<void> write_plans_index(const std::filesystem::path&, const PlanIndex&) const override {
        put(marks, 'S');
        take(go);
        return {};
    }
};

// The host: takes the viewer's rename and walks, then saves, stopping after
// each walk ('W') until the test lets it go. 'R' tells that the rename ran,
// 'C' or 'U' what the viewer was answered.
[[noreturn]] void run_stepped_host(const std::filesystem::path& file, int marks, int walk_go, int save_go) {
    // Everything is built after the fork, inside the host process, so the runtime and its saves
    // belong to the process that gets killed.
    auto saves = std::make_shared<HeldSaves>();
    saves->marks = marks;
    saves->go = save_go;
    auto rt = new_manager_runtime(file, PersistenceServices{std::make_shared<testing::FakeNeighbours>(), saves}, true);
    // Leaves without the exit handlers inherited from the test process. The closed pipe then tells
    // the test that the host ended.
    if (!rt->storage_error.empty()) ::_exit(3);
    RuntimeWindow window(*rt);
    // The mark is sent from inside the effect, so the test learns of the run even if the host is
    // killed before the result is recorded.
    window.ran = [marks] { put(marks, 'R'); };
    IntakeState intake;
    HostRequestChannel channel;
    auto session = std::make_shared<SessionLiveness>();
    ReplyReceiver reply = send(channel, session, HostRequest::Kind::Command);
    for (;;) {
        handle_remote_viewer_commands(window, intake, channel);
        // The answer's mark goes out ahead of this walk's 'W', so the test already knows of the
        // answer when it decides about that stop. 'U' covers every outcome other than completed.
        if (auto receipt = receipt_of(reply)) put(marks, receipt->outcome == ReceiptState::Completed ? 'C' : 'U');
        put(marks, 'W');
        // Waiting here, between the walk and advance_saves, gives the test a place to kill the
        // host with the walk's changes not yet handed on for saving.
        take(walk_go);
        advance_saves(*rt);
    }
}

// The file's inode: each whole-file replacement makes a new one.
std::optional<ino_t> file_identity(const std::filesystem::path& file) {
    // Value-initialised, and written with `struct` because stat is the name of both the type and
    // the function. A missing file gives nullopt, which also differs from any inode, so the first
    // creation counts as a change.
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return std::nullopt;
    return st.st_ino;
}

TEST(RemoteCommandRestart, AHostKilledAtAnyStepRunsTheEffectAtMostOnce) {
    // Ends the sweep: once a counted round gets as far as the viewer's answer, the stops up to
    // that answer have each had their kill.
    bool answered_before_kill = false;
    // A kill after the effect ran, with "executing" saved and its result not.
    bool killed_between_saves = false;
    // Step 0 aims at that moment: the kill comes at the first save after the
    // effect. The other steps are counted: the kill comes at the n-th stop.
    for (int kill_at = 0; !answered_before_kill; ++kill_at) {
        // A bound in case the command never gets an answer; without it the loop would go on
        // forking hosts.
        ASSERT_LT(kill_at, 200) << "the host never answered the command";
        const bool aimed = kill_at == 0;
        RuntimeFixture f;
        // The file exists before the host starts. A kill at the very first stop, before any save,
        // still leaves a snapshot to read and to restart from.
        vantoril::test::write_file_with_folders(f.path, write_manager_snapshot(manager::testing::base_state()));
        // Separate pipes for the two kinds of stop, so a byte that lets a walk go on cannot
        // release a held save, or the other way round.
        int marks[2], walk_go[2], save_go[2];
        ASSERT_EQ(pipe(marks), 0);
        ASSERT_EQ(pipe(walk_go), 0);
        ASSERT_EQ(pipe(save_go), 0);
        const pid_t host = fork();
        ASSERT_GE(host, 0);
        // The call does not return, so the child cannot run on into the parent's half of the test.
        if (host == 0) run_stepped_host(f.path, marks[1], walk_go[0], save_go[0]);
        close(marks[1]);
        int ran = 0, steps = 0;
        char told = 0;
        for (;;) {
            char c = 0;
            ASSERT_EQ(read(marks[0], &c, 1), 1) << "the host ended at step " << steps;
            // 'R', 'C' and 'U' are only news: the host does not wait after them, so they are noted
            // and not counted. 'W' and 'S' are the stops.
            if (c == 'R') ++ran;
            if (c == 'C' || c == 'U') told = c;
            if (c != 'W' && c != 'S') continue;
            // With kill_at 3 the kill comes at the third stop. In round 0 the first test cannot
            // match, as steps is already 1 when first compared, so the aimed condition decides. An
            // answer ends the round at the next stop whatever the count.
            if (++steps == kill_at || told || (aimed && c == 'S' && ran > 0)) break;
            if (c == 'W') {
                put(walk_go[1], 'g');
                continue;
            }
            // A released save goes on to replace the manager file: the next
            // step waits for that, so every kill lands between whole saves.
            const auto before = file_identity(f.path);
            put(save_go[1], 'g');
            ASSERT_TRUE(vantoril::test::wait_until([&] { return file_identity(f.path) != before; },
                                                   std::chrono::seconds(60)))
                << "a released save never replaced the manager file";
        }
        kill(host, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(host, &status, 0), host);
        // Each round opens three pipes, and the sixth end was closed after the fork. Without this
        // the descriptors would pile up over the rounds.
        for (int fd : {marks[0], walk_go[0], walk_go[1], save_go[0], save_go[1]}) close(fd);
        // Round 0 is left out, so the sweep from step 1 upwards takes place whatever the aimed
        // round saw.
        if (!aimed) answered_before_kill = told != 0;

        // What the killed host left: its effect ran only once "executing" was saved.
        auto left = read_manager_snapshot(vantoril::test::read_file(f.path));
        ASSERT_TRUE(left) << left.error();
        // nullopt means that the file holds no command yet: the host was killed before the
        // admission reached the disk.
        const std::optional<ReceiptState> saved =
            left->remote_commands.empty() ? std::nullopt : std::optional(left->remote_commands[0].outcome);
        // If the effect ran, the saved file must already have the command, and past accepted.
        // Otherwise a restart could take it for one not yet started and run it a second time.
        if (ran > 0) {
            ASSERT_TRUE(saved) << "killed at step " << kill_at;
            EXPECT_NE(*saved, ReceiptState::Accepted) << "killed at step " << kill_at;
        }
        if (ran > 0 && saved == ReceiptState::Executing) killed_between_saves = true;

        // The restarted host and the viewer's replay.
        auto rt = new_manager_runtime(f.path, f.services(), true);
        ASSERT_TRUE(rt->storage_error.empty()) << rt->storage_error;
        RuntimeWindow window(*rt);
        IntakeState intake;
        HostRequestChannel channel;
        auto session = std::make_shared<SessionLiveness>();
        ReplyReceiver reply = send(channel, session, HostRequest::Kind::Command);
        std::optional<Reply::CommandReceipt> receipt;
        // Each attempt walks, looks for the answer and moves the saves on. The saves are needed
        // because a command lost before its first save is admitted afresh and must become durable
        // before it can run.
        ASSERT_TRUE(vantoril::test::wait_until([&] {
            handle_remote_viewer_commands(window, intake, channel);
            receipt = receipt_of(reply);
            advance_saves(*rt);
            return receipt.has_value();
        }))
            << "killed at step " << kill_at;
        // Runs in the killed host plus runs in the restarted one. Killed before admission was
        // saved, this is 0 + 1 with a completed receipt; killed between the effect and the save of
        // its result, it is 1 + 0 with an uncertain one.
        const int runs = ran + window.executed;
        EXPECT_LE(runs, 1) << "killed at step " << kill_at;
        if (receipt->outcome == ReceiptState::Completed) {
            EXPECT_EQ(runs, 1) << "killed at step " << kill_at;
        } else {
            EXPECT_EQ(receipt->outcome, ReceiptState::Uncertain) << "killed at step " << kill_at;
        }
        // What the viewer was told must survive: a completed answer given before the kill may not
        // turn uncertain after it.
        if (told == 'C') {
            EXPECT_EQ(receipt->outcome, ReceiptState::Completed) << "killed at step " << kill_at;
        }
    }
    // Guards the test itself. Without a kill in that window the checks above could pass and not
    // have met the hardest case.
    EXPECT_TRUE(killed_between_saves) << "no kill fell between the save of executing and the save of the result";
}

// ---- the three gated ledger operations and the storage gate's bookkeeping

document_sync::Command message_to(std::uint64_t agent, std::string text, std::string name) {
    workspace_net::Action a;
    a.value.emplace<workspace_net::Action::Message>(workspace_net::Action::Message{agent, 0, std::move(text)});
    return document_sync::Command{2, std::to_string(kNow + 60'000) + "-" + name, "rw", "inc-1", a};
}

TEST(CommandLedgerGate, AdmissionsReplaysAndChangedPayloads) {
    RuntimeFixture f;
    f.start(manager::testing::base_state());
    RuntimeWindow window(*f.rt);
    const document_sync::Command command = message_to(10, "Sand the deck", "m1");
    auto admitted = admit_remote_command_gated(window, viewer(), command, kNow, true);
    ASSERT_TRUE(admitted.ok()) << admitted.error();
    EXPECT_EQ(admitted.value().outcome, ReceiptState::Accepted);
    EXPECT_EQ(admitted.value().detail, "Durable acceptance pending");
    EXPECT_EQ(f.rt->state.remote_commands.size(), 1u);
    EXPECT_TRUE(f.rt->dirty);
    // The generation counts gated attempts and not real changes: the replay below takes it to 2
    // and the refused payload to 3, though neither adds a receipt.
    EXPECT_EQ(f.rt->generation, 1u);
    EXPECT_TRUE(f.rt->durable_state.remote_commands.empty()) << "durable only once saved";

    // A replay before the save: the same entry, no second one; still a success.
    auto again = admit_remote_command_gated(window, viewer(), command, kNow, true);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.value(), admitted.value());
    EXPECT_EQ(f.rt->state.remote_commands.size(), 1u);
    EXPECT_EQ(f.rt->generation, 2u);

    // The same identity with another action.
    f.rt->last_gate_refusal = "earlier refusal";
    const ManagerSnapshot before = f.rt->state;
    auto changed = admit_remote_command_gated(window, viewer(), message_to(10, "Paint it", "m1"), kNow, true);
    ASSERT_FALSE(changed.ok());
    EXPECT_EQ(changed.error(), "Command ID already binds a different payload");
    EXPECT_EQ(f.rt->state, before);
    EXPECT_EQ(f.rt->generation, 3u);
    EXPECT_EQ(f.rt->last_gate_refusal, "earlier refusal");
}

TEST(CommandLedgerGate, AClosedGateLeavesEverythingAsItWas) {
    RuntimeFixture f;
    f.start(manager::testing::base_state());
    RuntimeWindow window(*f.rt);
    ASSERT_TRUE(admit_remote_command_gated(window, viewer(), message_to(10, "Sand", "m1"), kNow, true).ok());
    // Closes the gate by hand, as if a save were running.
    f.rt->save_in_flight = 1;
    const ManagerSnapshot before = f.rt->state;
    const std::uint64_t generation = f.rt->generation;
    const std::string closed = "Wait for saving, or resolve the manager storage error";
    // The gate is asked before anything else, so all three operations give the same message
    // whether the command is new or known, and even the generation stays put.
    EXPECT_EQ(admit_remote_command_gated(window, viewer(), message_to(10, "More", "m2"), kNow, true).error(), closed);
    EXPECT_EQ(run_accepted_remote_command(window, viewer(), message_to(10, "Sand", "m1").id, kNow, true, true).error(),
              closed);
    EXPECT_EQ(record_remote_command_result(window, viewer(), message_to(10, "Sand", "m1").id,
                                           {ObservedClass::Succeeded, "done"})
                  .error(),
              closed);
    EXPECT_EQ(f.rt->state, before);
    EXPECT_EQ(f.rt->generation, generation);
}

TEST(CommandLedgerGate, AFullLedgerStillAnswersReplays) {
    RuntimeFixture f;
    f.start(manager::testing::base_state());
    RuntimeWindow window(*f.rt);
    const document_sync::Command kept = message_to(10, "Sand", "kept");
    ASSERT_TRUE(admit_remote_command_gated(window, viewer(), kept, kNow, true).ok());
    // A real receipt serves as the pattern, so the fillers have valid fields apart from the id and
    // device set below.
    const manager::Receipt filler = f.rt->state.remote_commands[0];
    // The rest of the ledger filled by other devices, each within its share.
    for (std::size_t i = 1; i < document_sync::kMaxLedgerReceipts; ++i) {
        manager::Receipt r = filler;
        r.id = std::to_string(kNow + 60'000) + "-f" + std::to_string(i);
        // Gives each device as many receipts as its share allows: the first kLedgerDeviceReceipts
        // fillers get suffix 1, the next lot suffix 2. The ledger as a whole is then what refuses,
        // not one device's share.
        r.device += std::to_string((i - 1) / document_sync::kLedgerDeviceReceipts + 1);
        f.rt->state.remote_commands.push_back(r);
    }
    // The fillers were added without the gate or a save, so the durable copy is brought level by
    // hand.
    f.rt->durable_state = f.rt->state;
    auto full = admit_remote_command_gated(window, viewer(), message_to(10, "New", "new"), kNow, true);
    ASSERT_FALSE(full.ok());
    EXPECT_EQ(full.error(), "Command ledger is full; retained identities cannot be replayed");
    // The replay needs no new entry, so a full ledger does not turn it away, and the size below
    // stays the same.
    auto replay = admit_remote_command_gated(window, viewer(), kept, kNow, true);
    ASSERT_TRUE(replay.ok()) << replay.error();
    EXPECT_EQ(replay.value().id, kept.id);
    EXPECT_EQ(f.rt->state.remote_commands.size(), document_sync::kMaxLedgerReceipts);
}

TEST(CommandLedgerGate, AnAdmissionPastTheSnapshotGateIsRolledBack) {
    RuntimeFixture f;
    // The host's own state near the gate: a command within the ledger's
    // budget still cannot be kept.
    manager::ManagerSnapshot host = manager::testing::base_state();
    // Ninety tasks with 65536 bytes of description each make 5,898,240 bytes. Two texts of
    // 2,000,000 bytes bring that to 9,898,240, above the limit of 8,323,072, so the refusal has to
    // come by the second admission.
    for (std::uint64_t id = 100; id < 190; ++id) {
        host.tasks.push_back(manager::testing::valid_task(id));
        host.tasks.back().description = std::string(65536, 'd');
    }
    f.start(host);
    RuntimeWindow window(*f.rt);
    const std::string big(2'000'000, 'x');
    std::optional<std::string> refusal;
    std::vector<manager::Receipt> before;
    for (int i = 0; i < 2 && !refusal; ++i) {
        // Taken anew before each attempt, so after the loop it holds the receipts as they stood
        // just before the refused one, with any earlier admission included.
        before = f.rt->state.remote_commands;
        CommandAuthority device = viewer();
        device.device += std::to_string(i);
        auto admitted = admit_remote_command_gated(window, device, message_to(10, big, "b" + std::to_string(i)),
                                                   kNow, true);
        if (!admitted.ok()) refusal = admitted.error();
    }
    ASSERT_TRUE(refusal) << "two admissions of 2 MB fit the gate";
    // rfind with position 0 matches only at the start. The actual size after the prefix is left
    // open, since it depends on how the snapshot is written.
    EXPECT_EQ(refusal->rfind("refused, no effect: manager_snapshot_candidate gate limit=8323072 actual=", 0), 0u)
        << *refusal;
    EXPECT_EQ(f.rt->state.remote_commands, before);
    EXPECT_EQ(f.rt->last_gate_refusal, *refusal);
}

// Viewers that filled the ledger's budget leave the host room for its own
// changes: a host edit of 3 MB is still kept.
TEST(CommandLedgerGate, TheHostsOwnChangesNeverWaitOnViewersReceipts) {
    RuntimeFixture f;
    f.start(manager::testing::base_state());
    RuntimeWindow window(*f.rt);
    // Four such texts are 7,600,000 bytes, below the snapshot limit on their own. The refusal
    // expected is the ledger's, which shows that its budget ends before the snapshot gate does.
    const std::string big(1'900'000, 'x');
    std::optional<std::string> refusal;
    for (int i = 0; i < 4 && !refusal; ++i) {
        CommandAuthority device = viewer();
        device.device += std::to_string(i);
        auto admitted = admit_remote_command_gated(window, device, message_to(10, big, "b" + std::to_string(i)),
                                                   kNow, true);
        if (!admitted.ok()) refusal = admitted.error();
    }
    ASSERT_TRUE(refusal);
    EXPECT_EQ(*refusal, document_sync::kLedgerFull);
    auto own = run_gated_mutation(*f.rt, [](manager::ManagerSnapshot& s) -> Result<void> {
        // Ids 100 to 145 are 46 tasks with 65536 bytes each, 3,014,656 bytes in all, added on top
        // of the full ledger in one mutation.
        for (std::uint64_t id = 100; id < 146; ++id) {
            s.tasks.push_back(manager::testing::valid_task(id));
            s.tasks.back().description = std::string(65536, 'd');
        }
        return {};
    });
    EXPECT_TRUE(own.ok()) << own.error();
}

TEST(CommandLedgerGate, AnAdmittedCommandRunsOnceAndHonoursTheEditsSetting) {
    for (bool edits : {false, true}) {
        RuntimeFixture f;
        f.start(manager::testing::base_state());
        RuntimeWindow window(*f.rt);
        const document_sync::Command command = message_to(10, "Sand the deck", "m1");
        ASSERT_TRUE(admit_remote_command_gated(window, viewer(), command, kNow, true).ok());
        const std::size_t deliveries = f.rt->state.deliveries.size();
        auto ran = run_accepted_remote_command(window, viewer(), command.id, kNow, true, edits);
        ASSERT_TRUE(ran.ok()) << ran.error();
        // With edits off the run still succeeds as a call: the refusal is the command's outcome,
        // kept in its receipt, and no delivery is made.
        if (!edits) {
            EXPECT_EQ(ran.value().outcome, ReceiptState::Refused);
            EXPECT_EQ(ran.value().detail, "Host workspace edits are disabled");
            EXPECT_EQ(f.rt->state.deliveries.size(), deliveries);
            continue;
        }
        EXPECT_EQ(ran.value().outcome, ReceiptState::Queued);
        EXPECT_EQ(f.rt->state.deliveries.size(), deliveries + 1);
        // The second run finds the command past accepted and gives back the same receipt. The
        // delivery count shows that the effect was not repeated.
        auto twice = run_accepted_remote_command(window, viewer(), command.id, kNow, true, true);
        ASSERT_TRUE(twice.ok());
        EXPECT_EQ(twice.value(), ran.value());
        EXPECT_EQ(f.rt->state.deliveries.size(), deliveries + 1);

        // Not executing: no external result is taken, and only `generation` moves.
        const ManagerSnapshot before = f.rt->state;
        const std::uint64_t generation = f.rt->generation;
        auto recorded = record_remote_command_result(window, viewer(), command.id, {ObservedClass::Succeeded, "x"});
        ASSERT_FALSE(recorded.ok());
        EXPECT_EQ(recorded.error(), "Command is not awaiting an external result");
        EXPECT_EQ(f.rt->state, before);
        EXPECT_EQ(f.rt->generation, generation + 1);
    }
}

// A failing action does not fail the run: its effects are undone and the
// failed outcome is what gets saved. A refusal of the run itself leaves the
// save bookkeeping as it was, but for `generation`.
TEST(CommandLedgerGate, AFailedActionIsSavedAsFailedAndARefusedRunKeepsTheBookkeeping) {
    RuntimeFixture f;
    f.start(manager::testing::base_state());
    RuntimeWindow window(*f.rt);
    // Agent 9 holds the manager role: a blank instruction is refused by it.
    const document_sync::Command blank = message_to(9, "   ", "m1");
    ASSERT_TRUE(admit_remote_command_gated(window, viewer(), blank, kNow, true).ok());
    // Cleared by hand, because the admission had set it. If it is true afterwards, the run set it.
    f.rt->dirty = false;
    const ManagerSnapshot before = f.rt->state;
    const std::uint64_t generation = f.rt->generation;
    auto ran = run_accepted_remote_command(window, viewer(), blank.id, kNow, true, true);
    ASSERT_TRUE(ran.ok()) << ran.error();
    EXPECT_EQ(ran.value().outcome, ReceiptState::Failed);
    EXPECT_EQ(ran.value().detail, "Manager instructions must contain 1\u201348 KiB; leave room for the task snapshot");
    // Built from the state before the run with only the receipt replaced. Comparing whole states
    // then shows that the failed action left no trace elsewhere.
    ManagerSnapshot expected = before;
    expected.remote_commands[0] = ran.value();
    EXPECT_EQ(f.rt->state, expected) << "only the receipt changed";
    EXPECT_TRUE(f.rt->dirty);
    EXPECT_EQ(f.rt->generation, generation + 1);
    // The size kept from the gate check belongs to one generation, so after a kept change it has
    // to carry the current one.
    ASSERT_TRUE(f.rt->committed_size);
    EXPECT_EQ(f.rt->committed_size->generation, f.rt->generation);

    struct Case {
        const char* name;
        std::function<Result<void>()> call;
        std::string failure;
    };
    const std::vector<Case> cases = {
        {"unknown command",
         [&]() -> Result<void> {
             // The run returns a receipt on success, while the table needs Result<void>, so only
             // the failure is passed on.
             auto r = run_accepted_remote_command(window, viewer(), "unknown-id", kNow, true, true);
             if (!r.ok()) return r.failure();
             return {};
         },
         "Unknown command"},
        {"result for a command that is not executing",
         [&] { return record_remote_command_result(window, viewer(), blank.id, {ObservedClass::Refused, "no"}); },
         "Command is not awaiting an external result"},
        {"result for an unknown command",
         [&] { return record_remote_command_result(window, viewer(), "unknown-id", {ObservedClass::Refused, "no"}); },
         "Unknown command"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        f.rt->dirty = false;
        const ManagerSnapshot kept = f.rt->state;
        const std::uint64_t at = f.rt->generation;
        // Together with the dirty flag reset above, this is the bookkeeping a refused run must
        // leave alone. Only the generation goes up by one, unlike at a closed gate, where it stays
        // as it is.
        const auto size = f.rt->committed_size;
        auto result = c.call();
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), c.failure);
        EXPECT_EQ(f.rt->state, kept);
        EXPECT_EQ(f.rt->generation, at + 1);
        EXPECT_FALSE(f.rt->dirty);
        EXPECT_EQ(f.rt->committed_size, size);
    }
}

}  // namespace
}  // namespace vantoril::manager::runtime
