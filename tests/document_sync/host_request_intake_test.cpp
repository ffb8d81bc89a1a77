/*
 * Drives the host's request intake one frame at a time: Link puts requests on a channel,
 * handle_remote_viewer_commands runs a frame, and the reply receivers show what was answered.
 * IntakeState carries unfinished requests and unrecorded outcomes between frames, while the
 * receipts live in the FakeWindow's manager state. An executed command goes through admission, the
 * Executing mark, the run with its record, and the reply, each in its own frame. Many tests stop
 * between two of these steps to close the gate, switch administration off or end the session, and
 * then check both the receipt and the number of runs.
 */
#include "document_sync/host_request_intake.h"

#include <gtest/gtest.h>

#include "document_sync/fake_intake_window.h"

namespace vantoril::document_sync {
namespace {
namespace intake {

using intake_fixture::FakeWindow;
using intake_fixture::kNow;

using manager::ReceiptState;
using workspace_net::Action;
using Kind = HostRequest::Kind;

// Ends ten minutes after kNow, and the window's clock stands still, so it lapses only where a test
// shortens it. The names and workspace 5 reappear in the receipt that a later test writes by hand.
CommandAuthority authority() { return CommandAuthority{"alice", "laptop", "rw", "inc-1", 5, kNow + 600'000}; }

// Unreadable text fails the test but still returns an empty Action, so the value of a failed
// result is not read.
Action parsed(std::string_view json) {
    auto a = workspace_net::read_action_from_text(json);
    EXPECT_TRUE(a.ok()) << json << ": " << a.error();
    return a.ok() ? a.value() : Action{};
}

// The name is part of the payload, so another name under the same command id makes a different
// command.
Action settings_action(std::string name = "Renamed") {
    Action a;
    a.value.emplace<Action::WorkspaceSettings>(Action::WorkspaceSettings{std::move(name), "/tmp", "rev"});
    return a;
}

// With no argument this gives "5060000-c". The same tail gives the same id again, which is how the
// tests replay or query an earlier command.
std::string command_id(std::string_view tail = "c") { return std::to_string(kNow + 60'000) + "-" + std::string(tail); }

// One request and the server's end of its reply slot.
struct Sent {
    ReplyReceiver receiver;
    std::shared_ptr<SessionLiveness> session;
};

// One viewer connection. Its requests share the session pointer, so clearing session->admitted
// also reaches requests that were sent before.
struct Link {
    HostRequestChannel channel{256};
    std::shared_ptr<SessionLiveness> session = std::make_shared<SessionLiveness>();

    // Fills in both a command and a sample whatever the kind is, and uses the id for the request
    // and its command alike. The offer must return nothing, which is how the channel shows that it
    // took the request.
    ReplyReceiver send(Kind kind, std::string id, Action action = settings_action(),
                       CommandAuthority auth = authority()) {
        auto [sender, receiver] = make_reply_slot();
        HostRequest r;
        r.kind = kind;
        r.id = id;
        r.command = Command{2, id, "rw", "inc-1", std::move(action)};
        r.sample.document.value = Document::Workspace{};
        r.authority = std::move(auth);
        r.session = session;
        r.reply = std::move(sender);
        EXPECT_FALSE(channel.offer(std::move(r)).has_value());
        // A structured binding is not moved implicitly on return, so the move has to be written
        // out.
        return std::move(receiver);
    }
};

// Gives nullopt when there is no answer, and also when the answer is not a Reply, such as a
// SyncSample.
std::optional<Reply> reply_of(ReplyReceiver& r) {
    auto answer = r.take();
    if (!answer) return std::nullopt;
    if (auto* reply = std::get_if<Reply>(&*answer)) return *reply;
    return std::nullopt;
}

// Returns marker texts instead of failing, so that a mismatch in the caller prints which of the
// two cases occurred.
std::string refusal_of(ReplyReceiver& r) {
    auto reply = reply_of(r);
    if (!reply) return "<no reply>";
    if (auto* refused = std::get_if<Reply::CommandRefused>(&reply->value)) return refused->detail;
    return "<not a refusal>";
}

// A CommandRefused reply gives nullopt here. A receipt whose outcome is Refused is still a receipt
// and is returned.
std::optional<Reply::CommandReceipt> receipt_reply(ReplyReceiver& r) {
    auto reply = reply_of(r);
    if (!reply) return std::nullopt;
    if (auto* receipt = std::get_if<Reply::CommandReceipt>(&reply->value)) return *receipt;
    return std::nullopt;
}

// Walks frames until the request is answered; the number of frames it took.
int frames_until_answered(FakeWindow& window, IntakeState& state, Link& link, ReplyReceiver& r, int limit = 10) {
    for (int frame = 1; frame <= limit; ++frame) {
        // The frame runs before the state is looked at, so a request answered in its first frame
        // gives 1.
        handle_remote_viewer_commands(window, state, link.channel);
        if (r.state() != ReplyReceiver::State::Waiting) return frame;
    }
    // No expected frame count equals -1, so a request that stays unanswered fails the comparison
    // in the caller.
    return -1;
}

TEST(HostRequestIntake, TakesAtMost32RequestsAFrame) {
    FakeWindow window;
    IntakeState state;
    Link link;
    std::vector<ReplyReceiver> replies;
    for (int i = 0; i < 40; ++i) replies.push_back(link.send(Kind::ReceiptQuery, command_id("q" + std::to_string(i))));
    // The return value is 0 although 8 requests are still in the channel, so those do not count.
    // Receipt queries finish in the frame that takes them and leave nothing pending.
    EXPECT_EQ(handle_remote_viewer_commands(window, state, link.channel), 0u);
    EXPECT_EQ(link.channel.size(), 8u);
    // Requests are taken in the order they were sent: numbers 0 to 31 in the first frame and 32 to
    // 39 in the second.
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(replies[static_cast<std::size_t>(i)].state(),
                  i < 32 ? ReplyReceiver::State::Answered : ReplyReceiver::State::Waiting)
            << i;
    EXPECT_EQ(handle_remote_viewer_commands(window, state, link.channel), 0u);
    EXPECT_EQ(link.channel.size(), 0u);
    for (auto& r : replies) EXPECT_EQ(refusal_of(r), kNoRetainedReceipt);
}

TEST(HostRequestIntake, SamplesOneSyncAFrameAndRefusesLapsedOnesAtOnce) {
    FakeWindow window;
    IntakeState state;
    Link link;
    ReplyReceiver first = link.send(Kind::Sync, "ds-1");
    ReplyReceiver second = link.send(Kind::Sync, "ds-2");
    CommandAuthority expired = authority();
    expired.expires_at_ms = kNow;  // at the instant of expiry it no longer holds
    ReplyReceiver lapsed_a = link.send(Kind::Sync, "ds-3", settings_action(), expired);
    ReplyReceiver lapsed_b = link.send(Kind::Sync, "ds-4", settings_action(), expired);

    // The 1 is ds-2, which has left the channel and waits for its turn to be sampled. The two
    // lapsed requests behind it are answered in this same frame, and samples stays at 1 because
    // they never reach sample_owner.
    EXPECT_EQ(handle_remote_viewer_commands(window, state, link.channel), 1u);
    EXPECT_EQ(window.samples, 1);
    EXPECT_EQ(first.state(), ReplyReceiver::State::Answered);
    EXPECT_EQ(second.state(), ReplyReceiver::State::Waiting);
    // A refused sync is answered with a SyncSample that carries the refusal, not with a Reply, so
    // refusal_of would not find it.
    for (ReplyReceiver* r : {&lapsed_a, &lapsed_b}) {
        auto answer = r->take();
        ASSERT_TRUE(answer);
        const auto* sample = std::get_if<SyncSample>(&*answer);
        ASSERT_TRUE(sample);
        EXPECT_EQ(sample->refusal, std::string(kAuthorityLapsed));
    }
    EXPECT_EQ(handle_remote_viewer_commands(window, state, link.channel), 0u);
    EXPECT_EQ(second.state(), ReplyReceiver::State::Answered);
    EXPECT_EQ(window.samples, 2);
}

TEST(HostRequestIntake, AnswersWhatIsNotACommandWithItsText) {
    struct Case {
        const char* name;
        Kind kind;
        bool admitted;
        const char* text;
    };
    // The texts are spelled out instead of taken from the constants, so a change of wording fails
    // here.
    const Case cases[] = {
        {"raw packet", Kind::Raw, true, "Raw viewer packets are not host commands"},
        {"unknown receipt", Kind::ReceiptQuery, true,
         "No retained receipt is known. Receipts are retained through the "
         "command deadline plus two minutes; expired "
         "command IDs cannot execute again. Inspect host state before issuing a "
         "new command"},
        {"revoked session", Kind::ReceiptQuery, false,
         "Remote authority expired or revoked; any earlier dispatch must be "
         "reconciled through its receipt after "
         "reconnecting, not retried blindly"},
        {"revoked command", Kind::Command, false,
         "Remote authority expired or revoked; any earlier dispatch must be "
         "reconciled through its receipt after "
         "reconnecting, not retried blindly"},
    };
    for (const Case& c : cases) {
        FakeWindow window;
        IntakeState state;
        Link link;
        link.session->admitted = c.admitted;
        ReplyReceiver r = link.send(c.kind, command_id());
        handle_remote_viewer_commands(window, state, link.channel);
        EXPECT_EQ(refusal_of(r), c.text) << c.name;
        // None of these refusals leaves a receipt behind, not even the one for a command.
        EXPECT_TRUE(window.state.remote_commands.empty()) << c.name;
    }
    EXPECT_EQ(std::string_view(kNoRetainedReceipt).size(), 188u);
}

TEST(HostRequestIntake, RunsACommandOnceAndAnswersReplaysFromItsReceipt) {
    FakeWindow window;
    IntakeState state;
    Link link;
    ReplyReceiver r = link.send(Kind::Command, command_id());
    // admitted, then run (left executing), then executed and recorded, then
    // answered
    EXPECT_EQ(frames_until_answered(window, state, link, r), 4);
    auto receipt = receipt_reply(r);
    ASSERT_TRUE(receipt);
    EXPECT_EQ(receipt->outcome, ReceiptState::Completed);
    EXPECT_EQ(receipt->detail, "Host workspace settings saved");
    EXPECT_EQ(window.executed, 1);
    // A result that could not be saved yet would still be held here.
    EXPECT_TRUE(state.unrecorded_remote_outcomes.empty());

    // The same id with the same payload counts as a replay: it is answered in one frame from the
    // receipt, and executed stays at 1.
    ReplyReceiver replay = link.send(Kind::Command, command_id());
    EXPECT_EQ(frames_until_answered(window, state, link, replay), 1);
    EXPECT_EQ(receipt_reply(replay), receipt);
    ReplyReceiver query = link.send(Kind::ReceiptQuery, command_id());
    EXPECT_EQ(frames_until_answered(window, state, link, query), 1);
    EXPECT_EQ(receipt_reply(query), receipt);
    // Only the name differs. The id is already bound to the first payload, so the request is
    // refused instead of being given the receipt of a command it did not send.
    ReplyReceiver other = link.send(Kind::Command, command_id(), settings_action("Another"));
    EXPECT_EQ(frames_until_answered(window, state, link, other), 1);
    EXPECT_EQ(refusal_of(other), "Command ID already binds a different payload");
    EXPECT_EQ(window.executed, 1);
}

TEST(HostRequestIntake, ManagerStateActionsAreAppliedInsteadOfHavingNoDispatcher) {
    FakeWindow window;
    IntakeState state;
    Link link;
    ReplyReceiver r = link.send(Kind::Command, command_id(), parsed(R"({"operation":"archive_completed"})"));
    // One frame fewer than the four of an executed action. This command changes only the manager's
    // state, and execute_action is not called for it.
    EXPECT_EQ(frames_until_answered(window, state, link, r), 3);
    auto receipt = receipt_reply(r);
    ASSERT_TRUE(receipt);
    EXPECT_EQ(receipt->outcome, ReceiptState::Completed);
    EXPECT_EQ(receipt->detail, "Host archived completed tasks and deliveries");
    EXPECT_EQ(window.executed, 0);
}

TEST(HostRequestIntake, AClosedGateDelaysButNeverRunsTwice) {
    FakeWindow window;
    IntakeState state;
    Link link;
    ReplyReceiver r = link.send(Kind::Command, command_id());
    handle_remote_viewer_commands(window, state, link.channel);  // admitted
    handle_remote_viewer_commands(window, state, link.channel);  // executing
    ASSERT_EQ(window.state.remote_commands.at(0).outcome, ReceiptState::Executing);
    window.gate_open = false;
    // The first of these frames runs the action, but the closed gate makes change_manager_state
    // fail, so the outcome is kept in unrecorded_remote_outcomes. The later frames find it there
    // and do not run the action again, though the receipt still says Executing.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(handle_remote_viewer_commands(window, state, link.channel), 1u);
    EXPECT_EQ(window.executed, 1);
    EXPECT_EQ(state.unrecorded_remote_outcomes.size(), 1u);
    EXPECT_EQ(window.state.remote_commands.at(0).outcome, ReceiptState::Executing);
    window.gate_open = true;
    // Once the gate is open, one frame records the kept outcome and the next one answers.
    EXPECT_EQ(frames_until_answered(window, state, link, r), 2);
    EXPECT_EQ(receipt_reply(r)->outcome, ReceiptState::Completed);
    EXPECT_EQ(window.executed, 1);
}

// Commands that write the manager's state or its plan files wait for a save in flight.
TEST(HostRequestIntake, PlanManagerAndTaskFieldCommandsRunOnlyOnceTheGateIsOpen) {
    // The TaskField action below carries the same id 30 and revision 2.
    manager::ManagedTask task;
    task.id = 30;
    task.workspace_id = 5;
    task.group_id = 20;
    task.revision = 2;
    manager::PlanStatusCommand complete;
    complete.workspace_id = 5;
    complete.name = "alpha";
    // Unlike the settings command of the test before, which runs behind a closed gate and keeps
    // its outcome for later, each of these must not start until the gate opens.
    const Action actions[] = {
        Action{Action::Plan{"alpha", std::nullopt, workspace_net::PlanAction{workspace_net::PlanAction::Write{"# Alpha\n"}}}},
        Action{Action::Manager{manager::ManagerCommand{complete}}},
        Action{Action::TaskField{30, 2, manager::TaskField::Description, "Hull notes"}},
        Action{Action::RecoverFieldPlan{"hull-notes", "rev-1", false}},
    };
    for (const Action& action : actions) {
        SCOPED_TRACE(workspace_net::operation_name(workspace_net::operation_of(action)));
        FakeWindow window;
        window.state.tasks.push_back(task);
        IntakeState state;
        Link link;
        ReplyReceiver r = link.send(Kind::Command, command_id(), action);
        handle_remote_viewer_commands(window, state, link.channel);  // admitted
        handle_remote_viewer_commands(window, state, link.channel);  // executing
        // Checked before the at(0) below, which would throw on an empty list. The message shows
        // the refusal if the command was not admitted.
        ASSERT_EQ(window.state.remote_commands.size(), 1u) << refusal_of(r);
        ASSERT_EQ(window.state.remote_commands.at(0).outcome, ReceiptState::Executing);
        // A save is in flight (the receipt's own, say): the command waits instead of running behind it.
        window.gate_open = false;
        for (int i = 0; i < 3; ++i) handle_remote_viewer_commands(window, state, link.channel);
        EXPECT_EQ(window.executed, 0);
        // Nothing has run, so there is no outcome to keep either.
        EXPECT_TRUE(state.unrecorded_remote_outcomes.empty());
        window.gate_open = true;
        // The first open frame runs and records the command, and the second answers it.
        EXPECT_EQ(frames_until_answered(window, state, link, r), 2);
        EXPECT_EQ(receipt_reply(r)->outcome, ReceiptState::Completed);
        EXPECT_EQ(window.executed, 1);
    }
}

TEST(HostRequestIntake, NoViewerCommandRunsWithAdministrationOff) {
    {
        FakeWindow window;
        // Off before the first frame, so the command is turned down with a different text from the
        // one in the second block.
        window.admin = false;
        IntakeState state;
        Link link;
        ReplyReceiver r = link.send(Kind::Command, command_id());
        frames_until_answered(window, state, link, r);
        // The refusal arrives as a receipt with its own outcome, not as a bare CommandRefused.
        auto receipt = receipt_reply(r);
        ASSERT_TRUE(receipt);
        EXPECT_EQ(receipt->outcome, ReceiptState::Refused);
        EXPECT_EQ(receipt->detail, "Host workspace edits are disabled");
        EXPECT_EQ(window.executed, 0);
    }
    {
        FakeWindow window;
        IntakeState state;
        Link link;
        ReplyReceiver r = link.send(Kind::Command, command_id());
        handle_remote_viewer_commands(window, state, link.channel);
        handle_remote_viewer_commands(window, state, link.channel);
        window.admin = false;  // switched off after the command became executing
        frames_until_answered(window, state, link, r);
        auto receipt = receipt_reply(r);
        ASSERT_TRUE(receipt);
        EXPECT_EQ(receipt->outcome, ReceiptState::Refused);
        // Administration is checked again before the run, so being admitted while it was on is not
        // enough.
        EXPECT_EQ(receipt->detail, "Host administration was disabled before the operation");
        EXPECT_EQ(window.executed, 0);
    }
}

TEST(HostRequestIntake, ALapsedAuthorityRecordsTheExecutingCommandAndReconciles) {
    FakeWindow window;
    IntakeState state;
    Link link;
    ReplyReceiver r = link.send(Kind::Command, command_id());
    handle_remote_viewer_commands(window, state, link.channel);
    handle_remote_viewer_commands(window, state, link.channel);
    ASSERT_EQ(window.state.remote_commands.at(0).outcome, ReceiptState::Executing);
    // The session ends after the receipt became Executing but before the action ran, so the
    // outcome is known for certain: nothing was done.
    link.session->admitted = false;
    EXPECT_EQ(frames_until_answered(window, state, link, r), 2);
    // The viewer is told only to reconcile through the receipt; the receipt itself holds the
    // reason and the Refused outcome.
    EXPECT_EQ(refusal_of(r), kAuthorityLapsedReconcile);
    EXPECT_EQ(window.executed, 0);
    // This refers into the window's state, so it is read before another frame can change the list.
    const manager::Receipt& stored = window.state.remote_commands.at(0);
    EXPECT_EQ(stored.outcome, ReceiptState::Refused);
    EXPECT_EQ(stored.detail, "Authority expired before external dispatch");

    // After reconnecting, a query finds the refused receipt.
    Link again;
    // The new link has a session of its own that is still admitted. The receipt is found although
    // another session sent the command.
    ReplyReceiver query = again.send(Kind::ReceiptQuery, command_id());
    handle_remote_viewer_commands(window, state, again.channel);
    auto receipt = receipt_reply(query);
    ASSERT_TRUE(receipt);
    EXPECT_EQ(receipt->outcome, ReceiptState::Refused);
    EXPECT_EQ(receipt->detail, "Authority expired before external dispatch");
}

TEST(HostRequestIntake, AnAdmittedCommandOfAnEndedSessionIsSettledAtItsEnd) {
    FakeWindow window;
    IntakeState state;
    Link link;
    ReplyReceiver r = link.send(Kind::Command, command_id());
    handle_remote_viewer_commands(window, state, link.channel);
    // Only one frame has run, so the command is admitted but not yet Executing, a step earlier
    // than in the test above.
    ASSERT_EQ(window.state.remote_commands.at(0).outcome, ReceiptState::Accepted);
    link.session->admitted = false;
    { ReplyReceiver gone = std::move(r); }  // the viewer's connection ended too
    // With the receiver gone there is no reply to wait for, so the loop watches the pending list
    // and gives up after three frames.
    for (int i = 0; i < 3 && !state.pending_host_requests.empty(); ++i) handle_remote_viewer_commands(window, state, link.channel);
    EXPECT_TRUE(state.pending_host_requests.empty());
    // The receipt is settled even though nobody waits for the answer; otherwise it would stay
    // Accepted.
    EXPECT_EQ(window.state.remote_commands.at(0).outcome, ReceiptState::Refused);
    EXPECT_EQ(window.executed, 0);
}

TEST(HostRequestIntake, ASensitiveCommandQueriedWhileExecutingIsNotReconstructed) {
    FakeWindow window;
    IntakeState state;
    Link link;
    const Action input =
        parsed(R"({"operation":"terminal","terminal":3,"action":{"action":"input","bytes":[104,105]}})");
    // Written straight into the ledger, so no pending request in the fresh IntakeState holds the
    // original input. The principal, device, workspaces and id match authority() and command_id(),
    // which the query below is sent with.
    manager::Receipt receipt;
    receipt.principal = "alice";
    receipt.device = "laptop";
    receipt.workspace = 5;
    receipt.remote_workspace = "rw";
    receipt.id = command_id();
    // The stored command is the one that remains once the sensitive input is taken out, and
    // payload_retained is false to say so.
    receipt.command = stored_command(without_sensitive_input(Command{2, receipt.id, "rw", "inc-1", input}).first);
    receipt.payload_retained = false;
    receipt.outcome = ReceiptState::Executing;
    window.state.remote_commands.push_back(receipt);
    ReplyReceiver query = link.send(Kind::ReceiptQuery, command_id());
    frames_until_answered(window, state, link, query);
    auto answered = receipt_reply(query);
    ASSERT_TRUE(answered);
    // The query does not report the stored Executing outcome. It gives Refused, since the input
    // needed to run the command no longer exists.
    EXPECT_EQ(answered->outcome, ReceiptState::Refused);
    EXPECT_EQ(answered->detail,
              "Sensitive input is not retained; it cannot be "
              "reconstructed or replayed");
    EXPECT_EQ(window.executed, 0);
}

}  // namespace intake
}  // namespace
}  // namespace vantoril::document_sync
