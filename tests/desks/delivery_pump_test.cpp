// The manager's released work at the desks: what a delivery's prompt says,
// when a target is gone, busy or unconnected, what its console shows, what
// the manager is told, and cancellations and notes.
#include "desks/delivery_pump.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <utility>

#include "conversation/console_instructions.h"
#include "conversation/console_state.h"
#include "manager/manager_deliveries.h"
#include "manager/runtime/manager_runtime.h"
#include "desks/agent_client.h"
#include "support/quiet_agent_client.h"
#include "desks/agent_sessions.h"
#include "desks/conversation_sessions.h"
#include "desks/conversation_status.h"
#include "desks/desk_board.h"

namespace vantoril::window {
namespace {

namespace rt = manager::runtime;
using manager::Delivery;
using manager::DeliveryKind;
using manager::DeliveryState;

// A provider session that records what the pump asked of it; a real provider
// process cannot be told to be busy or to refuse on cue.
class RecordingClient final : public ::vantoril::test::QuietAgentClient {
public:
    // One prompt that the session accepted. `send_turn` adds it only after the refusal check, so
    // an empty `sent` means that no prompt was accepted, even if one was offered.
    struct Sent {
        std::string text;
        std::uint8_t origin = 0;
        std::optional<std::uint64_t> delivery;
    };
    std::vector<Sent> sent;
    // Decides whether an outstanding request holds back a prompt. With `requests` true and
    // `running` false, `prompt_waits` is false while this is unset and true once it is set.
    bool prompt_follows_requests = false;  // an ACP or Claude Code session
    bool running = false;
    bool requests = false;
    // Read through `exited()`, as the provider's own report that it stopped. The board keeps a
    // separate `facts.exited`, and the tests set one or the other depending on which of the two
    // they are about.
    bool gone = false;
    std::optional<std::string> refusal;
    std::optional<std::string> interrupt_refusal;
    int interrupts = 0;
    // Returned for each accepted prompt and not advanced, so a sent delivery's `request_id` can be
    // compared with the fixed text "7".
    std::uint64_t next_turn = 7;

    bool exited() const override { return gone; }
    // `busy` and `requests_in_flight` both report `requests`, while `turn_running` reports
    // `running`. A test can therefore arrange an open request without a running turn, and the
    // other way round.
    bool busy() const override { return requests; }
    bool turn_running() const override { return running; }
    bool prompt_waits() const override { return running || (prompt_follows_requests && requests); }
    std::optional<std::string> session_id() const override { return "session-1"; }
    Result<void> interrupt() override {
        // Counted before the refusal is looked at, so a refused interrupt still counts as one
        // attempt. The cancellation test relies on this to tell "asked and refused" from "not
        // asked".
        ++interrupts;
        if (interrupt_refusal) return fail(*interrupt_refusal);
        return {};
    }
    Result<std::uint64_t> send_turn(std::string_view text, std::uint8_t origin,
                                    std::optional<std::uint64_t> delivery) override {
        // The refusal comes first and leaves `sent` untouched. The origin is stored as the raw
        // byte it arrived as, so tests cast their `TurnOrigin` to compare.
        if (refusal) return fail(*refusal);
        sent.push_back({std::string(text), origin, delivery});
        return next_turn;
    }
    std::vector<agents::ConversationEntry> entries;  // handed over by the next take
    // Hands over the entries and leaves an empty vector behind, so an entry is seen by one take
    // only and a second take returns nothing.
    std::vector<agents::ConversationEntry> take_entries() override { return std::exchange(entries, {}); }
    bool requests_in_flight() const override { return requests; }

};

constexpr std::uint64_t kWorkspace = 1;
constexpr std::uint64_t kRoom = 11;
constexpr std::uint64_t kTarget = 5;
// The process generation that both the desk and its queued deliveries start with. Tests move one
// side away from it, to 4 or to 2, to stand for a newer or older process of the same agent.
constexpr std::uint64_t kGeneration = 3;

storage::Settings one_workspace() {
    storage::Settings settings;
    storage::Workspace w;
    w.id = storage::WorkspaceId{kWorkspace};
    w.name = "Docks";
    w.groups = {"Main"};
    // The id stands at the same position as the name in `groups`: "Main" is room 11, the room that
    // the desk and the agent records also name.
    w.group_ids = {storage::GroupId{kRoom}};
    settings.workspaces.push_back(std::move(w));
    return settings;
}

manager::AgentRecord agent_record(std::uint64_t id, std::string name, bool active = true) {
    manager::AgentRecord a;
    a.id = id;
    a.workspace_id = kWorkspace;
    a.group_id = kRoom;
    a.display_name = std::move(name);
    a.active = active;
    return a;
}

// One desk, one agent record and one workspace that agree on their ids, so a delivery goes through
// unless a test breaks something. There is no manager loop here: tests move deliveries between
// states by hand and call the pump directly.
struct Pump {
    rt::ManagerRuntime runtime;
    DeskBoard board;
    storage::Settings settings = one_workspace();
    // Not owned: the session state owns the client. Once a test resets `target().client` this
    // pointer dangles, so such tests check the owner before they use it.
    RecordingClient* client = nullptr;

    Pump() {
        AgentSession s;
        s.facts.agent_id = kTarget;
        s.facts.generation = kGeneration;
        s.facts.workspace_id = storage::WorkspaceId{kWorkspace};
        s.facts.room_id = storage::GroupId{kRoom};
        s.facts.name = "Helper";
        s.state = std::make_unique<AgentSessionState>();
        auto owned = std::make_unique<RecordingClient>();
        // Taken before ownership moves on. Moving the session into the board later moves only the
        // owning pointers, so the client stays at the same address.
        client = owned.get();
        s.state->client = std::move(owned);
        board.agents.push_back(std::move(s));
        runtime.state.agents.push_back(agent_record(kTarget, "Helper"));
    }
    AgentSessionState& target() { return *board.agents[0].state; }
    conversation::StructuredConsole& console() { return target().console; }

    // Adds a delivery that is already Dispatching, the state in which the pump is handed its work.
    // The returned reference points into the runtime's own list, so finish with it before queueing
    // another delivery or replacing the state.
    Delivery& queue(DeliveryKind kind, std::string payload, std::uint64_t id = 40) {
        Delivery d;
        d.id = id;
        d.workspace_id = kWorkspace;
        d.target_agent_id = kTarget;
        d.process_generation = kGeneration;
        d.kind = kind;
        d.state = DeliveryState::Dispatching;
        d.payload = std::move(payload);
        return runtime.state.deliveries.emplace_back(std::move(d));
    }
    // Looks the record up anew each time, so it shows what the last dispatch wrote. The id must
    // exist, because the result is dereferenced unchecked.
    const Delivery& delivery(std::uint64_t id = 40) { return *manager::find_delivery(runtime.state, id); }
    void dispatch(std::uint64_t id = 40, std::uint64_t now = 1000) {
        // The pump gets a copy while it updates the runtime's record, so its argument does not
        // change underneath it. Edits made through the reference from `queue` count only if they
        // come before this call.
        const Delivery copy = delivery(id);
        dispatch_delivery(runtime, board, settings, copy, now);
    }
    // Null when there is no such row, which tests use to show that something was not displayed.
    // The pointer leads into `rows`, so look it up again after anything that may add a row.
    const conversation::ConsoleEntry* row(std::string_view id) {
        auto at = conversation::find_console_row(console(), id);
        return at ? &console().rows[*at] : nullptr;
    }
    // A user instruction the person wrote, queued in the composer under `key`.
    void compose(std::string_view key, std::string_view text) {
        // The key has to be the one the dispatch will use, such as "delivery-40" for delivery 40.
        // That shared key is what lets the dispatch update this row instead of adding its own.
        conversation::queue_user_instruction_row(console(), target().composer, key, text);
    }
    std::optional<std::string> status_of_key(std::string_view key) {
        // Goes from send key to row id to row, since a row's id may differ from the key: a remote
        // instruction's row carries its receipt key. An unbound key, a missing row and a row
        // without status all give nullopt, so a comparison with an expected text fails cleanly.
        auto bound = console().send_keys.find(std::string(key));
        if (bound == console().send_keys.end()) return std::nullopt;
        const conversation::ConsoleEntry* r = row(bound->second);
        return r ? r->status : std::nullopt;
    }
    // Selects by the name shown on the row, which is "manager" or "review" for status rows and the
    // desk's own name for agent text. The pointers hold only until the rows change.
    std::vector<const conversation::ConsoleEntry*> rows_by(std::string_view name) {
        std::vector<const conversation::ConsoleEntry*> out;
        for (const conversation::ConsoleEntry& r : console().rows)
            if (r.name == name) out.push_back(&r);
        return out;
    }
};

// A fresh `Pump` for each kind keeps one kind's rows out of the next check. A control turn shows a
// fixed line instead of its payload, and a user instruction gets no row under any of the four
// status names.
TEST(DeliveryPump, EachKindStartsItsOwnTurnOriginAndStatusRow) {
    struct Case {
        DeliveryKind kind;
        TurnOrigin origin;
        std::string_view author;  // of the status row; empty: none
        std::string_view text;
    };
    const Case cases[] = {
        {DeliveryKind::UserInstruction, TurnOrigin::User, "", ""},
        {DeliveryKind::Control, TurnOrigin::Manager, "manager", kWorkingOnWorkspaceRequest},
        {DeliveryKind::Assignment, TurnOrigin::Assignment, "assignment", "Build the pier"},
        {DeliveryKind::Message, TurnOrigin::Delivery, "delivery", "Build the pier"},
        {DeliveryKind::Review, TurnOrigin::Review, "review", "Build the pier"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        EXPECT_EQ(delivery_turn_origin(c.kind), c.origin);
        Pump p;
        p.queue(c.kind, "Build the pier");
        p.dispatch();
        ASSERT_EQ(p.client->sent.size(), 1u);
        EXPECT_EQ(p.client->sent[0].text, "Build the pier");
        EXPECT_EQ(p.client->sent[0].origin, static_cast<std::uint8_t>(c.origin));
        EXPECT_EQ(p.client->sent[0].delivery, 40u);
        EXPECT_EQ(p.delivery().state, DeliveryState::Sent);
        // The turn number that `send_turn` returned, 7, kept as decimal text.
        EXPECT_EQ(p.delivery().request_id, "7");
        // Goes through all four names and not just the expected one, so a row under a wrong or
        // second name fails too.
        for (std::string_view name : {"manager", "assignment", "delivery", "review"}) {
            const auto rows = p.rows_by(name);
            if (name == c.author) {
                ASSERT_EQ(rows.size(), 1u);
                EXPECT_EQ(rows[0]->output, c.text);
            } else {
                EXPECT_TRUE(rows.empty()) << name;
            }
        }
    }
    EXPECT_EQ(turn_origin_name(TurnOrigin::User), "user");
}

// Three outcomes are told apart. A target that is gone or has no provider fails for good, a busy
// one goes back to Queued for a retry, and a session that was asked and refused leaves the
// delivery Uncertain.
TEST(DeliveryPump, ARefusedTargetIsFailedOrRetriedWithItsOwnText) {
    struct Case {
        std::string_view what;
        std::function<void(Pump&)> arrange;
        DeliveryState state;
        std::string_view error;
    };
    // The first four cases each spoil a single fact of the desk: generation 4 against the
    // delivery's 3, closed, exited, and agent 6 where 5 is addressed. Each alone is enough to
    // count as gone.
    const Case cases[] = {
        {"restarted", [](Pump& p) { p.board.agents[0].facts.generation = kGeneration + 1; }, DeliveryState::Failed,
         kDeliveryTargetGone},
        {"closing", [](Pump& p) { p.board.agents[0].facts.closed = true; }, DeliveryState::Failed,
         kDeliveryTargetGone},
        {"exited", [](Pump& p) { p.board.agents[0].facts.exited = true; }, DeliveryState::Failed,
         kDeliveryTargetGone},
        {"another agent", [](Pump& p) { p.board.agents[0].facts.agent_id = kTarget + 1; }, DeliveryState::Failed,
         kDeliveryTargetGone},
        {"first prompt waiting", [](Pump& p) { p.target().pending_prompt = "Start here"; }, DeliveryState::Queued,
         "Not sent; retrying in 1s: Target became busy before dispatch; request was not sent"},
        {"turn running", [](Pump& p) { p.client->running = true; }, DeliveryState::Queued,
         "Not sent; retrying in 1s: Target became busy before dispatch; request was not sent"},
        {"ACP request outstanding",
         [](Pump& p) {
             // Both flags are needed. `requests` alone leaves `prompt_waits` false, because for
             // other sessions an open request does not hold back a prompt.
             p.client->prompt_follows_requests = true;
             p.client->requests = true;
         },
         DeliveryState::Queued, "Not sent; retrying in 1s: Target became busy before dispatch; request was not sent"},
        {"no provider session", [](Pump& p) { p.target().client.reset(); }, DeliveryState::Failed,
         kProviderNotConnected},
        {"session refused",
         [](Pump& p) { p.client->refusal = "Wait for the active turn to finish"; }, DeliveryState::Uncertain,
         "Wait for the active turn to finish"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pump p;
        p.queue(DeliveryKind::Assignment, "Build the pier");
        // Runs after the delivery was queued, so the target changes between addressing and
        // dispatch, as it would when an agent restarts in the meantime.
        c.arrange(p);
        p.dispatch();
        EXPECT_EQ(p.delivery().state, c.state);
        EXPECT_EQ(p.delivery().last_error, std::string(c.error));
        // The "no provider session" case has destroyed the client, so the owner is asked before
        // `p.client` is touched.
        if (p.target().client) {
            EXPECT_TRUE(p.client->sent.empty());
        }
        // Holds for each case: a failure, a retry and an uncertain send all change the delivery
        // and must leave the runtime marked as changed.
        EXPECT_TRUE(p.runtime.dirty);
    }
}

// Traced with its times: the dispatch at 1000 sets `retry_after` to 1001, the one at 1001 sets it
// to 1006, and the one at 1006 finds the target still busy and fails the delivery.
TEST(DeliveryPump, ABusyTargetIsRetriedTwiceThenTheInstructionIsNotSentWithItsDraftKept) {
    Pump p;
    p.client->running = true;
    p.queue(DeliveryKind::UserInstruction, "Paint the hull");
    p.compose("delivery-40", "Paint the hull");
    const std::uint64_t retries[] = {1, 5};
    std::uint64_t now = 1000;
    for (std::uint64_t wait : retries) {
        p.dispatch(40, now);
        EXPECT_EQ(p.delivery().state, DeliveryState::Queued);
        EXPECT_EQ(p.delivery().retry_after, now + wait);
        EXPECT_EQ(p.status_of_key("delivery-40"), std::string(conversation::kQueuedStatus)) << "untouched while deferred";
        // Stands in for the manager loop, which this fixture lacks: the deferred delivery must be
        // Dispatching again before the next attempt.
        manager::find_delivery(p.runtime.state, 40)->state = DeliveryState::Dispatching;
        now += wait;
    }
    p.dispatch(40, now);
    EXPECT_EQ(p.delivery().state, DeliveryState::Failed);
    EXPECT_EQ(p.delivery().last_error, std::string(kDeliveryTargetBusy));
    // Only the final failure reaches the row. The text then returns to the composer's draft, so
    // the person can send it again without retyping it.
    EXPECT_EQ(p.status_of_key("delivery-40"), std::string(conversation::kNotSentDraftRetained));
    EXPECT_EQ(p.target().composer.draft, "Paint the hull");
}

// Whether the text came from the composer matters only when nothing was sent: a composed
// instruction gets its draft back, while one shown by the dispatch just reads as not sent. After a
// session's refusal both read as uncertain, since the session had been asked.
TEST(DeliveryPump, AUserInstructionsRowFollowsItsSend) {
    struct Case {
        std::string_view what;
        bool composed;  // the person's own latest send; else shown by the dispatch
        std::function<void(Pump&)> arrange;
        std::string_view status;
    };
    const Case cases[] = {
        {"sent", false, [](Pump&) {}, conversation::kSentStatus},
        {"composed and sent", true, [](Pump&) {}, conversation::kSentStatus},
        {"session refused", false, [](Pump& p) { p.client->refusal = "Enter a prompt up to 64 KiB"; },
         conversation::kSendOutcomeUncertain},
        {"composed, session refused", true, [](Pump& p) { p.client->refusal = "Enter a prompt up to 64 KiB"; },
         conversation::kSendOutcomeUncertain},
        {"no provider", false, [](Pump& p) { p.target().client.reset(); }, conversation::kNotSentStatus},
        {"composed, no provider", true, [](Pump& p) { p.target().client.reset(); },
         conversation::kNotSentDraftRetained},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pump p;
        // Seeded so that clearing it can be seen. A successful send removes the old setup error,
        // and any other outcome must leave it for the person to read.
        p.target().setup_error = "Earlier setup failure";
        p.queue(DeliveryKind::UserInstruction, "Paint the hull");
        if (c.composed) p.compose("delivery-40", "Paint the hull");
        c.arrange(p);
        p.dispatch();
        EXPECT_EQ(p.status_of_key("delivery-40"), std::string(c.status));
        // Compares two booleans, so it checks both directions: empty after a send, and still there
        // after anything else.
        EXPECT_EQ(p.target().setup_error.empty(), c.status == conversation::kSentStatus);
        if (c.composed && c.status == conversation::kNotSentDraftRetained) {
            EXPECT_EQ(p.target().composer.draft, "Paint the hull");
        }
    }
}

TEST(DeliveryPump, AnInstructionAlreadyShownIsNotShownTwice) {
    Pump p;
    p.compose("delivery-40", "Paint the hull");
    // Counted after composing and before the dispatch, so the count already includes the
    // composer's row and any further row would show.
    const std::size_t rows = p.console().rows.size();
    p.queue(DeliveryKind::UserInstruction, "Paint the hull");
    p.dispatch();
    EXPECT_EQ(p.console().rows.size(), rows);
    EXPECT_EQ(p.status_of_key("delivery-40"), std::string(conversation::kSentStatus));
}

// The target manages the workspace; a user's instruction for it waits as event 9.
manager::PendingManagerEvent manage_the_workspace(Pump& p) {
    manager::ManagerRecord m;
    m.agent_id = kTarget;
    // The scope covers the whole workspace, not one room.
    m.scope = manager::ManagerScope{manager::WorkspaceScope{kWorkspace}};
    p.runtime.state.managers.push_back(m);
    // Returned without being added to `pending_events`, so a test can copy and alter it first and
    // then decide which events wait.
    manager::PendingManagerEvent instruction;
    instruction.id = 9;
    instruction.manager_id = kTarget;
    // The "User instruction: " prefix marks the event as the person's own words. It is removed for
    // display, so the row reads "Survey the docks".
    instruction.summary = "User instruction: Survey the docks";
    // Ties the event to delivery 40, the default id of `queue`. That link is how the control
    // delivery is known to carry this event.
    instruction.control_delivery_id = 40;
    return instruction;
}

TEST(DeliveryPump, AControlTurnMirrorsTheUserInstructionsItCarries) {
    Pump p;
    manager::PendingManagerEvent instruction = manage_the_workspace(p);
    // Identical to the instruction apart from its id and summary, and tied to the same delivery.
    // If it gets no row, the reason can only be that its summary is not a user instruction.
    manager::PendingManagerEvent other = instruction;
    other.id = 10;
    other.summary = "Task 3 changed to Done";
    p.runtime.state.pending_events = {instruction, other};
    p.queue(DeliveryKind::Control, "{\"decision\":1}");
    // Without a provider the control turn fails, which shows that the mirrored row appears anyway
    // and takes the status of the failed send.
    p.target().client.reset();
    p.dispatch();
    const conversation::ConsoleEntry* row = p.row("event-9");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->output, "Survey the docks");
    EXPECT_EQ(p.status_of_key("event-9"), std::string(conversation::kNotSentStatus));
    EXPECT_EQ(p.row("event-10"), nullptr);
    EXPECT_EQ(p.delivery().last_error, std::string(kProviderNotConnected));
}

// A control turn that reaches the manager hands it the user's instructions in
// its prompt's events, so their rows read as sent.
TEST(DeliveryPump, AControlTurnThatIsSentMarksTheUserInstructionsItCarriesAsSent) {
    Pump p;
    manager::PendingManagerEvent instruction = manage_the_workspace(p);
    p.runtime.state.pending_events = {instruction};
    // The payload lists event 9, the same id as the pending event, and the row for it is found
    // under "event-9".
    p.queue(DeliveryKind::Control,
            "{\"decision_id\":\"d-1\",\"events\":[{\"id\":9,\"summary\":\"User instruction: Survey the docks\"}]}");
    p.dispatch();
    const conversation::ConsoleEntry* row = p.row("event-9");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->output, "Survey the docks");
    EXPECT_EQ(p.status_of_key("event-9"), std::string(conversation::kSentStatus));
}

// An instruction that the agent reads through a tool is sent once the tool's
// output lists it among the events.
TEST(DeliveryPump, AToolOutputListingAUserInstructionMarksItsRowAsSent) {
    Pump p;
    conversation::append_queued_delivery_row(p.console(), "event-9", "Survey the docks");
    // No dispatch runs in this test, so the row and its key are set up by hand. Without the
    // binding `status_of_key` would find nothing, whatever the row says.
    conversation::bind_send_key(p.console(), "event-9", "event-9");
    agents::ConversationEntry read;
    read.turn = 2;
    // The output is JSON in a string, as a tool returns it. The event is recognised by its id 9
    // inside that text, which leads to the key "event-9".
    read.event = agents::event::ToolFinished{
        agents::ToolStatus::Completed,
        std::string("{\"events\":[{\"id\":9,\"summary\":\"User instruction: Survey the docks\"}]}"), "call-1",
        "quarryden_inspect"};
    p.client->entries.push_back(read);
    // Takes the entry from the client through `take_entries` and applies it to the console. No
    // prompt is sent, so the status can only change because of the tool's output.
    upkeep_agent_conversation(p.board.agents[0]);
    EXPECT_EQ(p.status_of_key("event-9"), std::string(conversation::kSentStatus));
}

TEST(DeliveryPump, APeerMessageCarriesItsHeaderWhileItsSenderIsKnown) {
    struct Case {
        std::string_view what;
        std::optional<std::uint64_t> sender;
        std::optional<std::string> correlation;
        std::string_view header;
    };
    const Case cases[] = {
        {"known sender", 8, "c-1",
         "Incoming peer delivery 40 from Scout. To return findings, call quarryden_message with agent Scout, "
         "correlation_id c-1, and reply_to_delivery_id 40. Reply when useful; do not create acknowledgement loops.\n"},
        {"no correlation", 8, std::nullopt,
         "Incoming peer delivery 40 from Scout. To return findings, call quarryden_message with agent Scout, "
         "correlation_id , and reply_to_delivery_id 40. Reply when useful; do not create acknowledgement loops.\n"},
        {"sender gone", 99, "c-1", ""},
        {"no sender", std::nullopt, "c-1", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pump p;
        // Agent 8 is the only sender on record besides the target. Sender 99 has no record, so its
        // message goes out without a header, just like one that names no sender.
        p.runtime.state.agents.push_back(agent_record(8, "Scout"));
        Delivery& d = p.queue(DeliveryKind::Message, "Where is the pier?");
        // Changes the record inside the runtime, before `dispatch` takes its copy.
        d.sender_agent_id = c.sender;
        d.correlation_id = c.correlation;
        EXPECT_EQ(format_peer_delivery_header(p.runtime.state, d), c.header);
        p.dispatch();
        ASSERT_EQ(p.client->sent.size(), 1u);
        // The header ends in a line break and the payload follows directly. With an empty header
        // the prompt is the bare payload.
        EXPECT_EQ(p.client->sent[0].text, std::string(c.header) + "Where is the pier?");
    }
}

// Agent 5 (Builder) collaborates with 8 (Reviewer); 5 hands off to 9 with a
// rule, to 10 with a custom draft, to 12 without a rule, and to 11, which
// lacks the specialty the link requires.
storage::Workspace linked_workspace() {
    storage::Workspace w = one_workspace().workspaces[0];
    storage::Graph& g = w.collaboration;
    g.specialties[storage::AgentId{5}] = storage::SpecialtySet{storage::Specialty::Builder};
    g.specialties[storage::AgentId{8}] = storage::SpecialtySet{storage::Specialty::Reviewer};
    g.specialties[storage::AgentId{9}] = storage::SpecialtySet{storage::Specialty::Writer};
    g.specialties[storage::AgentId{10}] = storage::SpecialtySet{storage::Specialty::Writer};
    g.specialties[storage::AgentId{12}] = storage::SpecialtySet{storage::Specialty::Writer};
    g.links.push_back({storage::AgentId{5}, storage::AgentId{8}, "", storage::LinkKind::Collaborate, std::nullopt, std::nullopt});
    // Kept in a variable because the same link is needed twice: once in the graph's links and once
    // inside the rule that belongs to it. A rule names its link by value, so the two must agree.
    const storage::Link to9{storage::AgentId{5}, storage::AgentId{9}, "docs", storage::LinkKind::Handoff, std::nullopt, std::nullopt};
    const storage::Link to10{storage::AgentId{5}, storage::AgentId{10}, "", storage::LinkKind::Handoff, std::nullopt, std::nullopt};
    g.links.push_back(to9);
    g.links.push_back(to10);
    g.links.push_back({storage::AgentId{5}, storage::AgentId{12}, "", storage::LinkKind::Handoff, std::nullopt, std::nullopt});
    // Requires a Planner, but agent 11 gets no entry in `specialties`. Its display name in
    // `linked_state` is "Planner", which must not count as having the specialty.
    g.links.push_back({storage::AgentId{5}, storage::AgentId{11}, "", storage::LinkKind::Handoff, std::nullopt, storage::Specialty::Planner});
    g.rules.push_back({to9, "Write the release notes", storage::RuleTrigger::Approved, std::nullopt});
    g.rules.push_back({to10, "When it feels right", storage::RuleTrigger::Custom, std::nullopt});
    return w;
}

// The flag decides only whether agent 5 manages the workspace, so a difference between the two
// contexts comes from that role alone. Scout is inactive, which the partner line has to report.
manager::ManagerSnapshot linked_state(bool manager) {
    manager::ManagerSnapshot s;
    s.agents = {agent_record(5, "Helper"), agent_record(8, "Scout", false), agent_record(9, "Scribe"),
                agent_record(10, "Quill"), agent_record(11, "Planner"), agent_record(12, "Pen")};
    if (manager) {
        manager::ManagerRecord m;
        m.agent_id = 5;
        m.scope = manager::ManagerScope{manager::WorkspaceScope{kWorkspace}};
        s.managers.push_back(m);
    }
    return s;
}

constexpr std::string_view kTypedRoutes =
    "Typed routes are executed by the host on matching task outcomes after required review. Inspect handoff "
    "receipts before intervening; do not create duplicate successors for waiting or delivered routes. Resolve "
    "escalated or cancelled routes explicitly within your authority, preserving completed tasks and evidence. "
    "Custom drafts remain guidance, not executable conditions or authority to start unrelated work.\n";

// Agent 5 has handoff links of its own in this workspace, yet as a worker it is shown only the
// collaboration link to agent 8.
TEST(DeliveryPump, AWorkerSeesItsContextHeaderAndPartnersOnly) {
    const storage::Workspace w = linked_workspace();
    const std::string context = format_delivery_collaboration_context(linked_state(false), w, 5);
    EXPECT_TRUE(context.starts_with("Workspace collaboration context for agent 5:")) << context;
    EXPECT_NE(context.find("Linked partner 8: exact quarryden_message agent name Scout; specialties: Reviewer; "
                           "active: false.\n"),
              std::string::npos)
        << context;
    EXPECT_EQ(context.find("Workspace handoff:"), std::string::npos);
    EXPECT_EQ(context.find("Typed routes"), std::string::npos);
}

TEST(DeliveryPump, AManagerSeesTheWorkspacesHandoffRoutes) {
    const storage::Workspace w = linked_workspace();
    const std::string context = format_delivery_collaboration_context(linked_state(true), w, 5);
    const std::string to9 = "Workspace handoff: Helper (agent 5, room 11) -> Scribe (agent 9, room 11). ";
    // The position is kept and used as the start of the next search, so the rule text must follow
    // this route's line and cannot be matched earlier in the context.
    const std::size_t at9 = context.find(to9);
    ASSERT_NE(at9, std::string::npos) << context;
    const std::string rule =
        "\nAutomatic task-event route: Approved. Write the release notes. The host records handoff receipts and "
        "enforces retry/chain limits; inspect receipts before creating any successor.\n";
    EXPECT_NE(context.find(rule, at9), std::string::npos) << context;
    const std::size_t at10 = context.find("Workspace handoff: Helper (agent 5, room 11) -> Quill (agent 10, room 11). ");
    ASSERT_NE(at10, std::string::npos);
    EXPECT_NE(context.find("\nThis link has an unresolved custom rule draft. Ask for clarification before using its "
                           "draft conditions.\n",
                           at10),
              std::string::npos);
    const std::size_t at12 = context.find("Workspace handoff: Helper (agent 5, room 11) -> Pen (agent 12, room 11). ");
    ASSERT_NE(at12, std::string::npos);
    // Everything after the line for agent 12 must equal the closing paragraph exactly. This shows
    // both that a route without a rule adds no text and that no other route follows it.
    EXPECT_EQ(context.substr(context.find('\n', at12) + 1), kTypedRoutes) << "a link without a rule adds nothing";
    EXPECT_EQ(context.find("(agent 11"), std::string::npos) << "a link whose specialties do not match is left out";
    ASSERT_TRUE(context.ends_with(kTypedRoutes));
    // The first and last match are at the same place, so the paragraph appears once however many
    // routes are listed.
    EXPECT_EQ(context.find("Typed routes"), context.rfind("Typed routes"));
}

// The only link asks for a Planner and agent 11 has no specialties here, so no route is listed.
// The paragraph depends on a manager role and a handoff link together: the last two checks take
// away one of them each and get an empty context.
TEST(DeliveryPump, AManagerGetsTheTypedRoutesParagraphEvenWhenNoRouteQualifies) {
    storage::Workspace w = one_workspace().workspaces[0];
    w.collaboration.links.push_back({storage::AgentId{5}, storage::AgentId{11}, "", storage::LinkKind::Handoff, std::nullopt, storage::Specialty::Planner});
    const std::string context = format_delivery_collaboration_context(linked_state(true), w, 5);
    EXPECT_TRUE(context.ends_with(kTypedRoutes)) << context;
    EXPECT_EQ(context.find("Workspace handoff:"), std::string::npos);
    EXPECT_EQ(format_delivery_collaboration_context(linked_state(false), w, 5), "");
    EXPECT_EQ(format_delivery_collaboration_context(linked_state(true), one_workspace().workspaces[0], 5), "");
}

TEST(DeliveryPump, TheContextAndHeaderComeBeforeThePayload) {
    Pump p;
    p.settings.workspaces[0] = linked_workspace();
    // Replaces the whole manager state, deliveries included, so it has to come before `queue`.
    p.runtime.state = linked_state(false);
    p.runtime.state.agents.push_back(agent_record(8, "Scout"));
    Delivery& d = p.queue(DeliveryKind::Message, "Where is the pier?");
    d.sender_agent_id = 9;
    // Built before the dispatch and from the same functions the other tests check word for word,
    // so this test is about the order of the three parts alone.
    const std::string expected = format_delivery_collaboration_context(p.runtime.state, p.settings.workspaces[0], 5) +
                                 format_peer_delivery_header(p.runtime.state, d) + "Where is the pier?";
    p.dispatch();
    ASSERT_EQ(p.client->sent.size(), 1u);
    EXPECT_EQ(p.client->sent[0].text, expected);
    // Guards the comparison above: with an empty context it would still hold and prove nothing
    // about where the context goes.
    EXPECT_TRUE(expected.starts_with("Workspace collaboration context for agent 5:"));
}

// No notice is returned both when the interrupt worked and when the agent is gone, so the number
// of interrupts tells those two apart: 1 and 0.
TEST(DeliveryPump, ACancellationReachesOnlyALiveAgentAndSaysWhyNot) {
    struct Case {
        std::string_view what;
        std::function<void(Pump&)> arrange;
        std::optional<std::string> notice;
        int interrupts;
    };
    const Case cases[] = {
        {"interrupted", [](Pump&) {}, std::nullopt, 1},
        {"agent gone", [](Pump& p) { p.board.agents[0].facts.closed = true; }, std::nullopt, 0},
        {"no session", [](Pump& p) { p.target().client.reset(); }, "Cancellation pending: Provider not connected", 0},
        {"refused", [](Pump& p) { p.client->interrupt_refusal = "Turn not yet acknowledged"; },
         "Cancellation pending: Turn not yet acknowledged", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pump p;
        RecordingClient* client = p.client;
        c.arrange(p);
        EXPECT_EQ(cancel_agent_turn(p.board, kTarget), c.notice);
        // In the "no session" case the client has been destroyed and its counter cannot be read,
        // so that case rests on the notice alone.
        if (p.target().client) {
            EXPECT_EQ(client->interrupts, c.interrupts);
        }
    }
}

TEST(DeliveryPump, ANoteIsAuthoredByTheManagerOrTheAgentAndDroppedWhenTheAgentIsGone) {
    Pump p;
    show_desk_note(p.board, {kTarget, rt::ConsoleNoteKind::ManagerNotice, "Manager response could not be applied: x"});
    show_desk_note(p.board, {kTarget, rt::ConsoleNoteKind::AgentText, "I will look"});
    const std::size_t rows = p.console().rows.size();
    // Addressed to agent 6, which has no desk. The note must not land in another agent's console,
    // so the row count stays as it was.
    show_desk_note(p.board, {kTarget + 1, rt::ConsoleNoteKind::ManagerNotice, "lost"});
    EXPECT_EQ(p.console().rows.size(), rows);
    const auto manager = p.rows_by("manager");
    ASSERT_EQ(manager.size(), 1u);
    EXPECT_EQ(manager[0]->output, "Manager response could not be applied: x");
    // The agent's own text appears under its desk's name, whereas a manager notice appears under
    // the fixed name "manager".
    const auto own = p.rows_by("Helper");
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(own[0]->output, "I will look");
    EXPECT_EQ(own[0]->author, conversation::Author::Agent);
}

}  // namespace
}  // namespace vantoril::window

namespace vantoril::window {
namespace {

TEST(DeliveryPump, ALaunchRequestNamesItsTemplatesRoomOrSaysWhyNot) {
    manager::ManagerSnapshot state;
    manager::WorkerTemplate t;
    t.id = 4;
    t.workspace_id = 1;
    t.group_id = 12;
    t.name = "Builder";
    t.model = "gpt-test";
    t.allow_edits = true;
    state.templates.push_back(t);
    manager::CommandEffect::LaunchWorker worker;
    worker.template_id = 4;
    // Differs from the template's room 12 on purpose: a result of 12 shows which of the two was
    // used.
    worker.group_id = 99;  // the template's room is the one used
    worker.display_name = "Helper";
    auto launch = worker_launch_of(state, 3, manager::CommandEffect{worker});
    ASSERT_TRUE(launch) << launch.error();
    EXPECT_EQ(launch->launch_id, 3u);
    EXPECT_EQ(launch->workspace_id, 1u);
    EXPECT_EQ(launch->group_id, 12u);
    EXPECT_EQ(launch->display_name, "Helper");
    EXPECT_EQ(launch->model, "gpt-test");
    EXPECT_TRUE(launch->allow_edits);

    // The effect is built from a copy of `worker` in each call, so this change affects only the
    // calls below. No template 5 exists, and an effect of another kind gets a different error.
    worker.template_id = 5;
    EXPECT_EQ(worker_launch_of(state, 3, manager::CommandEffect{worker}).error(), app::kLaunchTemplateRemoved);
    EXPECT_EQ(worker_launch_of(state, 3, manager::CommandEffect{manager::CommandEffect::NeedsAttention{}}).error(),
              app::kNotALaunchIntent);
}

}  // namespace
}  // namespace vantoril::window

// ---- a manager's launch among other agents' tool calls, frame by frame

#include <future>
#include <thread>

#include "core/window_state.h"
#include "desks/manager_service.h"
#include "desks/tool_dispatch.h"
#include "json/text_reader.h"
#include "manager/manager_persistence.h"
#include "support/harbour_manager.h"
#include "support/run_program.h"
#include "tools/local_tool_endpoint.h"
#include "tools/tool_bridge.h"
#include "ui/repaint.h"

namespace vantoril::window {
namespace {

using namespace std::chrono_literals;

// What a caller needs to reach one desk's tool endpoint. Each desk has its own pair, so the
// endpoint used decides which agent is calling.
struct Endpoint {
    std::string address, token;
};

// The window's frame steps over real manager state files and real loopback
// endpoints: the manager's loop, its launches started at desks whose provider
// sessions are scripted, and the tool dispatch.
class LaunchAmongCalls : public ::testing::Test {
protected:
    void SetUp() override {
        // Both directories are set before anything asks for the state path, so the manager's files
        // land in the temporary directory and not in the home of whoever runs the tests.
        env_.set("XDG_CONFIG_HOME", dir_.path() + "/config");
        env_.set("XDG_DATA_HOME", dir_.path() + "/data");
        // Launched desks take their ids from here, 20 upwards, clear of the agents 7 to 9,
        // workspace 10 and room 11 used in these tests.
        settings_.next_identity = 20;
        settings_.workspaces.resize(1);
        storage::Workspace& w = settings_.workspaces[0];
        w.id = storage::WorkspaceId{10};
        w.name = "Harbour";
        w.directory = dir_.path();
        w.groups = {"Docks"};
        w.group_ids = {storage::GroupId{11}};
        w.seats = {8};
        manager::ManagerSnapshot state = vantoril::test::harbour_manager_state(7);
        // Agent 8 gets a copy of the first manager's record with its scope narrowed to room 11.
        // The desk named "WorkerA" therefore calls as a room manager beneath the workspace manager
        // 7.
        manager::ManagerRecord room = state.managers[0];
        room.agent_id = 8;
        room.scope.value = manager::GroupScope{10, 11};
        state.managers.push_back(room);
        auto path = manager::manager_state_path();
        ASSERT_TRUE(path) << path.error();
        state_file_ = *path;
        std::filesystem::create_directories(state_file_.parent_path());
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before `open` reads it below.
        std::ofstream(state_file_) << manager::write_manager_snapshot(state);
        manager_ = app::make_manager_service(&board_);
        manager_->open(true);
        ASSERT_TRUE(manager_->live_runtime());
        // Stops the setup if the state file could not be loaded, since the tests would otherwise
        // run without the two managers written above.
        ASSERT_EQ(manager_->live_runtime()->storage_error, "");
        manager_endpoint_ = add_desk(7, "Manager");
        worker_endpoint_ = add_desk(8, "WorkerA");
    }

    Endpoint add_desk(std::uint64_t id, std::string name) {
        AgentSession desk;
        desk.facts.name = std::move(name);
        desk.facts.agent_id = id;
        desk.facts.generation = 1;
        desk.facts.live_handle = id;
        desk.facts.workspace_id = storage::WorkspaceId{10};
        desk.facts.room_id = storage::GroupId{11};
        desk.facts.has_protocol_session = true;
        desk.facts.handshake_done = true;
        desk.facts.provider_session_id = "thread-" + std::to_string(id);
        desk.facts.has_provider_session_id = true;
        desk.state = std::make_unique<AgentSessionState>();
        desk.state->client = std::make_unique<RecordingClient>();
        tools::EnvironmentList variables;
        auto endpoint = tools::start_local_tool_endpoint(variables);
        // An EXPECT because this function returns a value: GoogleTest's ASSERT macros can be used
        // only in functions that return void.
        EXPECT_TRUE(endpoint);
        Endpoint out;
        // The endpoint announces its address and token as environment variables, meant for the
        // agent's process. The tests have no such process and read them here to make the calls
        // themselves.
        for (const auto& [key, value] : variables) {
            if (key == "BRINMARSH_QUARRYDEN_ENDPOINT") out.address = value;
            if (key == "BRINMARSH_QUARRYDEN_TOKEN") out.token = value;
        }
        desk.state->tool_endpoint.emplace(std::move(*endpoint));
        board_.agents.push_back(std::move(desk));
        return out;
    }

    // One frame: the manager's step, its launches, the tool calls, then what
    // the scripted providers do with the turns they were sent.
    void frame() {
        manager_->frame_step(settings_, repaint_);
        // Runs after the manager's step and before its launches are started, so a test sees, or
        // can change, the state exactly between the two.
        if (after_step_) after_step_();
        while (auto launch = manager_->take_worker_launch()) {
            const std::uint64_t id = settings_.next_identity++;
            add_desk(id, launch->display_name);
            launched_ = id;
            // Reported only after the desk is on the board, so the manager does not learn of an
            // agent that cannot yet be found there.
            manager_->record_worker_launch(launch->launch_id, id);
        }
        WindowState window;
        // Built anew in each frame, after the step and the launches, so that the tool calls work
        // on a current snapshot.
        WorkspaceEditor editor{settings_, window, status_, manager_->snapshot(), {}, true, false, {}, nullptr};
        ToolDispatchContext context{board_, manager_->live_runtime(), settings_, status_, repaint_, {}, {}};
        context.editor = &editor;
        context.manager_accepts_writes = true;
        // Claims that any provider is installed, so a launch does not depend on the machine that
        // runs the tests.
        context.provider_located = [](std::string_view) { return true; };
        dispatch_agent_app_tool_calls(dispatch_, context);
        for (AgentSession& desk : board_.agents) answer_turns(desk);
    }

    // A turn sent to a desk starts at once and ends with a short reply.
    void answer_turns(AgentSession& desk) {
        // The cast holds because each desk of this fixture is made by `add_desk`, which gives it a
        // `RecordingClient`.
        auto* client = static_cast<RecordingClient*>(desk.state->client.get());
        auto& answered = answered_[desk.facts.agent_id];
        // `answered` is kept per agent across frames, so each prompt is answered once. With two
        // prompts sent and one answered, only the second is handled, as turn 2.
        while (answered < client->sent.size()) {
            const RecordingClient::Sent& sent = client->sent[answered++];
            // Carries the delivery's id back in both entries, so that the end of the turn can be
            // matched to the delivery that started it.
            const agents::DeliveryRef ref =
                sent.delivery ? agents::DeliveryRef::delivery(*sent.delivery) : agents::DeliveryRef::no_turn();
            agents::ConversationEntry started;
            started.turn = answered;
            started.event = agents::event::TurnStarted{sent.origin, "turn-" + std::to_string(answered), ref};
            agents::ConversationEntry ended;
            ended.turn = answered;
            ended.event = agents::event::TurnEnded{sent.origin, agents::TurnOutcome::Completed,
                                                   std::string("Done."), std::nullopt, ref};
            desk.state->turn_entries.push_back(started);
            desk.state->turn_entries.push_back(ended);
            // While nothing has been launched `launched_` is 0, which no desk here uses, so other
            // agents' turns do not count.
            if (desk.facts.agent_id == launched_) ++worker_turns_;
        }
    }

    // A pass of the tool dispatch between frames: no manager step.
    void service_pass() {
        // The same dispatch as in `frame`, but nothing else: no manager step, no launches started
        // and no turns answered.
        WindowState window;
        WorkspaceEditor editor{settings_, window, status_, manager_->snapshot(), {}, true, false, {}, nullptr};
        ToolDispatchContext context{board_, manager_->live_runtime(), settings_, status_, repaint_, {}, {}};
        context.editor = &editor;
        context.manager_accepts_writes = true;
        context.provider_located = [](std::string_view) { return true; };
        dispatch_agent_app_tool_calls(dispatch_, context);
    }

    // Sends a call on another thread while the frames run; its reply line.
    std::string call(const Endpoint& endpoint, std::string_view tool, json::Value arguments, std::string id) {
        // The tool name is copied into a string owned by the lambda because it runs on another
        // thread. The endpoint is held by reference, which works because this function waits for
        // the reply before it returns.
        auto reply = std::async(std::launch::async, [&endpoint, tool = std::string(tool), arguments, id] {
            // A failed request gives its error text in place of a reply line. `succeeded` turns
            // that into false, and the test prints the text.
            auto line = tools::send_local_tool_request(endpoint.address, endpoint.token, tool, arguments, id);
            return line ? *line : line.error();
        });
        while (reply.wait_for(2ms) != std::future_status::ready) frame();
        return reply.get();
    }

    // The manager asks for a worker "Helper" in Docks; the call's reply line.
    std::string launch_helper() {
        json::Object launch;
        launch.set("room", "Docks");
        launch.set("name", "Helper");
        launch.set("prompt", "Count the crates");
        return call(manager_endpoint_, "quarryden_launch", json::Value(std::move(launch)), "launch-1");
    }

    // Like `call`, but only service passes run while it waits. A reply that needed another manager
    // step would not come.
    std::string call_between_frames(const Endpoint& endpoint, std::string_view tool, json::Value arguments,
                                    std::string id) {
        auto reply = std::async(std::launch::async, [&endpoint, tool = std::string(tool), arguments, id] {
            auto line = tools::send_local_tool_request(endpoint.address, endpoint.token, tool, arguments, id);
            return line ? *line : line.error();
        });
        while (reply.wait_for(2ms) != std::future_status::ready) service_pass();
        return reply.get();
    }

    void frames_until(const std::function<bool()>& done) {
        // Bounded, so a condition that is not met ends the test instead of hanging it: 60000
        // rounds with a pause of at least 1 ms make a minute or more. It does not report which way
        // it ended, so callers check the condition again where it matters.
        for (int i = 0; i < 60000 && !done(); ++i) {
            frame();
            std::this_thread::sleep_for(1ms);
        }
    }

    // The directory and the environment come first because members are destroyed in reverse order:
    // the manager and the endpoints are gone before these two are.
    vantoril::test::TempDir dir_;
    vantoril::test::ScopedEnv env_;
    std::filesystem::path state_file_;
    storage::Settings settings_;
    DeskBoard board_;
    // Holds the address of `board_`, so it is declared after the board and destroyed before it.
    std::unique_ptr<app::ManagerRuntime> manager_;
    Endpoint manager_endpoint_, worker_endpoint_;
    ui::RepaintScheduler repaint_;
    ToolDispatchState dispatch_;
    std::string status_;
    std::map<std::uint64_t, std::size_t> answered_;
    std::uint64_t launched_ = 0;
    std::size_t worker_turns_ = 0;
    std::function<void()> after_step_;  // looks at each frame's manager step
};

// True only for a reply that parses and has a `success` that is the boolean true. Plain error
// text, a missing field and a field of another type all give false.
bool succeeded(const std::string& line) {
    auto reply = json::parse(line);
    const json::Value* success = reply ? reply->find("success") : nullptr;
    return success && success->is_bool() && success->as_bool();
}

TEST_F(LaunchAmongCalls, AnotherManagersCallsAreAnsweredAfterALaunchedWorkerFinishedItsTurn) {
    // Waits until the manager's state lists both desks as agents; calls made earlier could come
    // from an agent it does not yet know.
    frames_until([&] { return manager_->live_runtime()->state.agents.size() == 2; });
    // A baseline: the same kind of call works before any launch, so a failure further down points
    // to the launch.
    const std::string before = call(worker_endpoint_, "quarryden_task",
                                    vantoril::test::create_task_arguments("Crate 1"), "worker-1");
    ASSERT_TRUE(succeeded(before)) << before;

    // The manager's run goes on while its worker is still to take the first
    // prompt: looked at after every step, the frames of the call included.
    bool paused_early = false;
    // Runs on each frame, including those inside `call`, so a short pause between two checks is
    // not missed. Until a worker is launched `prompted` stays false, so a run that stops before
    // then counts as early too.
    after_step_ = [&] {
        bool prompted = false;
        for (const AgentSession& desk : board_.agents)
            if (launched_ != 0 && desk.facts.agent_id == launched_)
                prompted = !static_cast<const RecordingClient*>(desk.state->client.get())->sent.empty();
        for (const manager::ManagerRecord& m : manager_->snapshot().managers)
            if (m.agent_id == 7 && m.state != manager::ManagerRunState::Running && !prompted) paused_early = true;
    };
    const std::string queued = launch_helper();
    ASSERT_TRUE(succeeded(queued)) << queued;
    // The call is answered when the launch has been queued and does not wait for the worker, which
    // is why the frames go on below until its first turn.
    ASSERT_NE(queued.find("queued"), std::string::npos) << queued;

    frames_until([&] { return worker_turns_ > 0; });
    ASSERT_GT(worker_turns_, 0u) << "the launched worker never got its first prompt";
    EXPECT_FALSE(paused_early) << "the manager's run ended before its launched worker took its first prompt";
    // The hook refers to local variables of this test and its question is settled, while the
    // frames below are expected to see the run end.
    after_step_ = nullptr;
    // Its turn over, the worker leaves no live work: the run ends.
    const auto run_ended = [&] {
        for (const manager::ManagerRecord& m : manager_->snapshot().managers)
            if (m.agent_id == 7) return m.state == manager::ManagerRunState::Paused;
        return false;
    };
    frames_until(run_ended);
    ASSERT_TRUE(run_ended()) << "the manager's run did not end after its worker's turn";

    // Three calls in a row, each with its own title and call id, so one late success cannot hide
    // that the calls after it go unanswered.
    for (int n = 2; n <= 4; ++n) {
        const std::string after = call(worker_endpoint_, "quarryden_task",
                                       vantoril::test::create_task_arguments("Crate " + std::to_string(n)),
                                       "worker-" + std::to_string(n));
        EXPECT_TRUE(succeeded(after)) << after;
    }
    // With no live work left, an on-demand run ends by itself and waits for its next report.
    for (const manager::ManagerRecord& m : manager_->snapshot().managers)
        if (m.agent_id == 7) {
            EXPECT_EQ(m.state, manager::ManagerRunState::Paused);
            EXPECT_TRUE(m.wake_on_report);
        }
}

// A manager whose run has taken its turns already, with nothing else left to
// do once its launch has started: the worker still gets its first prompt.
TEST_F(LaunchAmongCalls, AWorkerLaunchedAfterTheRunsLastTurnGetsItsFirstPrompt) {
    frames_until([&] { return manager_->live_runtime()->state.agents.size() == 2; });
    // The launch is asked for in the run's turn, which ends once the launch is recorded.
    const auto workspace_role = [&]() -> manager::ManagerRecord* {
        for (manager::ManagerRecord& m : manager_->live_runtime()->state.managers)
            if (m.agent_id == 7) return &m;
        return nullptr;
    };
    ASSERT_TRUE(workspace_role());
    // Puts the run in the middle of its only turn: one turn counted and a decision still open. The
    // change is then marked, as for any direct edit of the live state.
    workspace_role()->turns_this_run = 1;
    workspace_role()->active_decision_id = "decision-1";
    manager::runtime::mark_changed(*manager_->live_runtime());
    after_step_ = [&] {
        manager::ManagerRecord* role = workspace_role();
        // Closes the open decision in the first step that sees the launch recorded. From then on
        // the run has nothing left but the worker's first prompt.
        if (role && !manager_->live_runtime()->state.launches.empty()) role->active_decision_id.reset();
    };
    const std::string queued = launch_helper();
    ASSERT_TRUE(succeeded(queued)) << queued;

    frames_until([&] { return worker_turns_ > 0; });
    after_step_ = nullptr;
    ASSERT_GT(worker_turns_, 0u) << "the launched worker never got its first prompt";
    // The prompt's delivery must also be recorded on the launch, not just seen by the provider.
    // The message reads `*l.error` only when the check fails, and then the error is present.
    for (const manager::LaunchIntent& l : manager_->snapshot().launches) {
        EXPECT_TRUE(l.assignment_complete);
        EXPECT_FALSE(l.error) << *l.error;
    }
}

}  // namespace
}  // namespace vantoril::window

namespace vantoril::window {
namespace {

// A quiet window makes few frames; a call that a coordinated agent makes
// between them is answered in the service passes once the manager's last
// save is done, rather than waiting out the endpoint's time limit.
TEST_F(LaunchAmongCalls, ACoordinatedAgentsCallBetweenFramesIsAnsweredOnceTheSaveIsDone) {
    frames_until([&] { return manager_->live_runtime()->state.agents.size() == 2; });
    // Forces a save, so that the single frame below leaves one in flight. The assertion after it
    // makes sure the call really starts in that situation.
    manager::runtime::mark_changed(*manager_->live_runtime());
    frame();  // saves; the save is answered after this frame
    ASSERT_TRUE(manager_->live_runtime()->save_in_flight);
    // No further frame runs during this call, so the finished save has to be noticed in a service
    // pass before the call can be answered.
    const std::string line = call_between_frames(worker_endpoint_, "quarryden_task",
                                                 vantoril::test::create_task_arguments("Crate 1"), "worker-1");
    EXPECT_TRUE(succeeded(line)) << line;
    EXPECT_EQ(line.find("not confirmed"), std::string::npos) << line;
}

}  // namespace
}  // namespace vantoril::window

#include "document_sync/prompt_bindings.h"
#include "workspace_net/remote_actions.h"

namespace vantoril::window {
namespace {

// Builds a receipt for a message to the target agent. `binding` is the send key of the delivery
// that carries the text, or nullopt where there is none.
manager::Receipt remote_instruction(std::string id, std::string text, manager::ReceiptState outcome,
                                    std::optional<std::string> binding, std::uint64_t generation = kGeneration) {
    manager::Receipt r;
    r.principal = "viewer";
    r.device = "tablet";
    r.workspace = kWorkspace;
    r.remote_workspace = "docks";
    r.id = std::move(id);
    r.outcome = outcome;
    r.prompt_binding = std::move(binding);
    workspace_net::Action action;
    action.value = workspace_net::Action::Message{kTarget, generation, std::move(text)};
    // The receipt stores the action in its written form, so the message goes through the same
    // writer that remote actions use.
    r.command.action = workspace_net::write_action_value(action);
    return r;
}

TEST(DeliveryPump, ARemoteInstructionShowsOnceInItsAgentsConsole) {
    Pump p;
    Delivery& waiting = p.queue(DeliveryKind::UserInstruction, "Check the ropes", 41);
    // Undoes the Dispatching state that `queue` sets, because this delivery has to be one that
    // still waits while the console is first filled.
    waiting.state = DeliveryState::Queued;
    p.runtime.state.remote_commands = {
        remote_instruction("c1", "Check the ropes", manager::ReceiptState::Queued, "delivery-41"),
        remote_instruction("c2", "Long done", manager::ReceiptState::Completed, "delivery-9"),
        remote_instruction("c3", "Refused", manager::ReceiptState::Refused, std::nullopt),
        remote_instruction("c4", "Older process", manager::ReceiptState::Queued, std::nullopt, kGeneration - 1),
    };
    const std::string c1 = document_sync::remote_receipt_key(p.runtime.state.remote_commands[0]);
    const std::string c2 = document_sync::remote_receipt_key(p.runtime.state.remote_commands[1]);
    // Remembers between calls what was already looked at, so the same object is passed each time.
    // A new one would treat the next look as the first again.
    RemoteInstructionMirror mirror;
    // Of the four receipts only c1 qualifies: c2 is completed, c3 was refused, and c4 was meant
    // for generation 2 while the desk runs 3.
    mirror_remote_instructions(mirror, p.runtime.state, 1, p.board);
    // The first look shows only what still waits.
    ASSERT_NE(p.row(c1), nullptr);
    EXPECT_EQ(p.row(c1)->output, "Check the ropes");
    EXPECT_EQ(p.row(c2), nullptr);
    // The delivery's key is bound to the row that the receipt created. Dispatching delivery 41
    // later finds that row through this binding.
    EXPECT_EQ(p.console().send_keys["delivery-41"], c1);
    const std::size_t rows = p.console().rows.size();

    // The same revision is not looked at again; a later one shows new receipts only.
    p.runtime.state.remote_commands.push_back(
        remote_instruction("c5", "Coil them", manager::ReceiptState::Completed, std::nullopt));
    // Still revision 1, so the receipt added above goes unnoticed: a change of state is seen only
    // when the caller passes a higher revision.
    mirror_remote_instructions(mirror, p.runtime.state, 1, p.board);
    EXPECT_EQ(p.console().rows.size(), rows);
    // c5 is shown although it is already completed, because it arrived after the first look. The
    // rule about waiting receipts applies to the first look only.
    mirror_remote_instructions(mirror, p.runtime.state, 2, p.board);
    EXPECT_EQ(p.console().rows.size(), rows + 1);
    EXPECT_NE(p.row(document_sync::remote_receipt_key(p.runtime.state.remote_commands[4])), nullptr);
    // A new revision without new receipts adds nothing, so c1 and c5 are not shown again.
    mirror_remote_instructions(mirror, p.runtime.state, 3, p.board);
    EXPECT_EQ(p.console().rows.size(), rows + 1);

    // The delivery of c1 reuses the row the receipt showed.
    waiting.state = DeliveryState::Dispatching;
    // The dispatch works on delivery 41 and sets the status on the receipt's row, so the count
    // stays where c5 left it.
    p.dispatch(41);
    EXPECT_EQ(p.console().rows.size(), rows + 1);
    EXPECT_EQ(p.row(c1)->status, std::string(conversation::kSentStatus));
}

}  // namespace
}  // namespace vantoril::window

namespace vantoril::window {
namespace {

TEST(DeliveryPump, ALaunchedWorkersSetupFailureIsCollectedWithItsOwnText) {
    struct Case {
        std::string_view what;
        std::function<void(Pump&)> arrange;
        std::optional<std::string> error;
    };
    const Case cases[] = {
        {"set up fine", [](Pump&) {}, std::nullopt},
        {"the desk's own error", [](Pump& p) { p.target().setup_error = "Create the conversation first"; },
         "Create the conversation first"},
        {"stopped first", [](Pump& p) { p.client->gone = true; }, "Provider process stopped before setup completed"},
        {"the desk's error over the stop",
         [](Pump& p) {
             // Both reasons are present, and the desk's own text wins because it says more than
             // that the process stopped.
             p.target().setup_error = "Sign in first";
             p.client->gone = true;
         },
         "Sign in first"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pump p;
        // Three finished launches differ in one respect each: 61 still lacks its assignment, 62
        // has it, and 63 belongs to agent 14, which has no desk. Only 61 can be reported as a
        // failed setup.
        manager::LaunchIntent done;
        done.id = 61;
        done.state = DeliveryState::Finished;
        done.agent_id = kTarget;
        done.requested_by = 7;
        manager::LaunchIntent complete = done;
        complete.id = 62;
        complete.assignment_complete = true;
        manager::LaunchIntent elsewhere = done;
        elsewhere.id = 63;
        elsewhere.agent_id = kTarget + 9;
        // The completed launch stands first, so taking simply the first launch of the agent would
        // give 62 and fail the test.
        p.runtime.state.launches = {complete, done, elsewhere};
        c.arrange(p);
        EXPECT_EQ(agent_session_setup_error(p.board.agents[0]), c.error);
        const auto items = collect_launch_setup_failures(p.runtime.state, p.board);
        if (!c.error) {
            EXPECT_TRUE(items.empty());
            continue;
        }
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].launch_id, 61u);
        EXPECT_EQ(items[0].requested_by, 7u);
        EXPECT_EQ(items[0].detail, *c.error);
    }
}

}  // namespace
}  // namespace vantoril::window

namespace vantoril::window {
namespace {

// Every desk's calls are taken in turn, however many desks there are: with
// three, the one in the middle once waited out the endpoint's time limit.
TEST_F(LaunchAmongCalls, EveryDeskOfThreeHasItsCallTaken) {
    // The board now holds agents 7, 8 and 9 in that order, which puts the desk behind
    // `worker_endpoint_` in the middle.
    const Endpoint third = add_desk(9, "Helper");
    frames_until([&] { return manager_->live_runtime()->state.agents.size() == 3; });
    const std::pair<const Endpoint*, std::string> callers[] = {
        {&worker_endpoint_, "worker-1"}, {&third, "helper-1"}, {&manager_endpoint_, "manager-1"}};
    for (const auto& [endpoint, id] : callers) {
        SCOPED_TRACE(id);
        const std::string line =
            call(*endpoint, "quarryden_task", vantoril::test::create_task_arguments("Crate " + id), id);
        // Asks only that the call was taken and answered in time. Whether an agent may create the
        // task is a different question, so `succeeded` is not required here.
        EXPECT_EQ(line.find("not confirmed"), std::string::npos) << line;
    }
}

}  // namespace
}  // namespace vantoril::window
