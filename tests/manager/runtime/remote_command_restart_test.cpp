// A host killed while a viewer's command was executing: after the restart its
// receipt is uncertain, and a replay or a query is answered with it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "document_sync/host_request_intake.h"
#include "manager/manager_operations.h"
#include "runtime_support.h"

namespace vantoril::manager::runtime {
namespace {

using namespace document_sync;
using testing::RuntimeFixture;

constexpr std::uint64_t kNow = 7'000'000;

// The intake's window over a real manager runtime and its storage gate.
class RuntimeWindow final : public IntakeWindow {
public:
    explicit RuntimeWindow(ManagerRuntime& rt)
        : rt_(rt), operations_(rt.neighbours()), rules_{operations_, rt.neighbours()} {}
    std::uint64_t now_ms() override { return kNow; }
    bool storage_gate_open() const override { return runtime::storage_gate_open(rt_); }
    const ManagerSnapshot& manager_state() const override { return rt_.state; }
    Result<void> change_manager_state(const std::function<Result<void>(ManagerSnapshot&)>& change) override {
        return run_gated_mutation(rt_, change);
    }
    const ManagerRules& manager_rules() const override { return rules_; }
    WorkspaceTargets workspace_targets() override { return {}; }
    std::string_view ledger_secret() const override { return "secret-of-this-host-for-the-test"; }
    bool administration_enabled() const override { return true; }
    ObservedResult execute_action(std::uint64_t, const workspace_net::Action&) override {
        ++executed;
        return {ObservedClass::Succeeded, "ran"};
    }
    std::optional<ObservedResult> start_connection_operation(const CommandAuthority&, const workspace_net::Action&,
                                                             const std::string&) override {
        return ObservedResult{ObservedClass::Refused, "no connections"};
    }
    SyncSample sample_owner(const HostRequest& r, std::uint64_t) override { return {r.id, {}, "no samples"}; }
    Reply read_page(const HostRequest& r, std::uint64_t) override { return Reply{Reply::DocumentRefused{r.id, "no"}}; }

    int executed = 0;

private:
    ManagerRuntime& rt_;
    CoreManagerOperations operations_;
    ManagerRules rules_;
};

CommandAuthority viewer() { return {"alice", "laptop", "rw", "inc-1", 1, kNow + 600'000}; }

document_sync::Command rename() {
    workspace_net::Action a;
    a.value.emplace<workspace_net::Action::WorkspaceSettings>(
        workspace_net::Action::WorkspaceSettings{"Renamed", "/tmp", "rev"});
    return document_sync::Command{2, std::to_string(kNow + 60'000) + "-rename", "rw", "inc-1", a};
}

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
    return std::move(receiver);
}

std::optional<Reply::CommandReceipt> receipt_of(ReplyReceiver& r) {
    auto answer = r.take();
    if (!answer || !std::holds_alternative<Reply>(*answer)) return std::nullopt;
    const auto* receipt = std::get_if<Reply::CommandReceipt>(&std::get<Reply>(*answer).value);
    if (!receipt) return std::nullopt;
    return *receipt;
}

TEST(RemoteCommandRestart, AHostKilledBetweenAdmissionAndReceiptAnswersUncertain) {
    RuntimeFixture f;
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
        handle_remote_viewer_commands(window, intake, channel);  // admitted
        f.settle();
        handle_remote_viewer_commands(window, intake, channel);  // executing
        f.settle();
        const bool executing = !f.rt->state.remote_commands.empty() &&
                               f.rt->state.remote_commands[0].outcome == ReceiptState::Executing && !f.rt->dirty;
        const char mark = executing ? 'E' : 'X';
        (void)!write(ready[1], &mark, 1);
        for (;;) pause();
    }
    close(ready[1]);
    char mark = 0;
    ASSERT_EQ(read(ready[0], &mark, 1), 1);
    close(ready[0]);
    kill(host, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(host, &status, 0), host);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(mark, 'E') << "the host did not save the executing receipt";

    auto rt = new_manager_runtime(f.path, f.services(), true);
    ASSERT_TRUE(rt->storage_error.empty()) << rt->storage_error;
    RuntimeWindow window(*rt);
    IntakeState intake;
    HostRequestChannel channel;
    auto session = std::make_shared<SessionLiveness>();
    const std::string_view detail =
        "Host restarted before the operation result "
        "was committed; reconcile before retrying";
    for (HostRequest::Kind kind : {HostRequest::Kind::ReceiptQuery, HostRequest::Kind::Command}) {
        ReplyReceiver reply = send(channel, session, kind);
        handle_remote_viewer_commands(window, intake, channel);
        auto receipt = receipt_of(reply);
        ASSERT_TRUE(receipt);
        EXPECT_EQ(receipt->outcome, ReceiptOutcome::Uncertain);
        EXPECT_EQ(receipt->detail, detail);
    }
    EXPECT_EQ(window.executed, 0);
}

}  // namespace
}  // namespace vantoril::manager::runtime
