// Agent status rules, the audit services' summaries, and delivery payload
// eviction with its digests.
// Table rows give only the members they are about.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "manager/agent_status_rules.h"
#include "manager/delivery_payloads.h"
#include "base/digests.h"
#include "manager/manager_audit.h"
#include "state_test_support.h"

namespace vantoril::manager {
namespace {

// Builds the smallest work reference that passes the text bounds. A test passes a label of its own
// when the label's length is the point.
AgentWorkRef work(std::string label = "Task 1") {
    AgentWorkRef w;
    w.label = std::move(label);
    return w;
}

// The reason's length is checked first, then the texts of the work references, and each phase then
// limits which work, queue and hold may go with it. Rows that set no phase run as Stopped, the
// default. Starting is the loosest phase and accepts current work together with a queue.
TEST(StateAgentStatus, PhaseAndTextRules) {
    struct Case {
        const char* name;
        std::function<void(AgentStatus&)> set;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"default", [](auto&) {}, "ok"},
        {"reason of 2000 bytes", [](auto& s) { s.reason = std::string(2000, 'r'); }, "ok"},
        {"reason of 2001 bytes", [](auto& s) { s.reason = std::string(2001, 'r'); },
         "Agent status reason exceeds bounded text limit"},
        {"next work label of 257 bytes", [](auto& s) { s.next_work = work(std::string(257, 'l')); },
         "Agent work status exceeds bounded text limits"},
        {"interrupted step of 257 bytes",
         [](auto& s) {
             s.interrupted_work = work();
             s.interrupted_work->progress.last_reported_step = std::string(257, 's');
         },
         "Agent work status exceeds bounded text limits"},
        {"progress detail of 2001 bytes",
         [](auto& s) {
             s.current_work = work();
             s.current_work->progress.detail.assign(2001, 'd');
             // Stopped refuses current work, so the phase is changed to one that requires it. That
             // leaves the long detail as the one thing wrong.
             s.phase = AgentPhase::Busy;
         },
         "Agent work status exceeds bounded text limits"},
        {"reason before work texts",
         [](auto& s) {
             // Both texts are too long, and the reason is the one reported. Swapping the two
             // checks would change the error a caller sees.
             s.reason = std::string(2001, 'r');
             s.next_work = work(std::string(257, 'l'));
         },
         "Agent status reason exceeds bounded text limit"},
        {"starting with anything",
         [](auto& s) {
             s.phase = AgentPhase::Starting;
             s.current_work = work();
             s.queued_count = 3;
         },
         "ok"},
        {"ready with a queue",
         [](auto& s) {
             s.phase = AgentPhase::Ready;
             s.queued_count = 1;
         },
         "Ready agent status cannot carry work, queue, or pause"},
        {"ready with a hold",
         [](auto& s) {
             s.phase = AgentPhase::Ready;
             s.dispatch_paused = true;
         },
         "Ready agent status cannot carry work, queue, or pause"},
        {"queued without a queue", [](auto& s) { s.phase = AgentPhase::Queued; },
         "Queued agent status requires queued work and no current work"},
        {"queued", [](auto& s) {
             s.phase = AgentPhase::Queued;
             // A count is enough for Queued. The next work need not be named.
             s.queued_count = 2;
         },
         "ok"},
        {"queued with current work",
         [](auto& s) {
             s.phase = AgentPhase::Queued;
             // The queue is valid here, so the refusal comes from the current work alone.
             s.queued_count = 1;
             s.current_work = work();
         },
         "Queued agent status requires queued work and no current work"},
        {"ready with current work",
         [](auto& s) {
             s.phase = AgentPhase::Ready;
             s.current_work = work();
         },
         "Ready agent status cannot carry work, queue, or pause"},
        {"busy with work", [](auto& s) {
             s.phase = AgentPhase::Busy;
             s.current_work = work();
             // Work may wait behind a busy agent, so a queue does not conflict with this phase.
             s.queued_count = 4;
         },
         "ok"},
        {"paused with current work",
         [](auto& s) {
             s.phase = AgentPhase::Paused;
             // With the hold in place, the current work is what breaks the rule. The later row
             // without a hold tests the other half of the same message.
             s.dispatch_paused = true;
             s.current_work = work();
         },
         "Paused agent status requires a dispatch hold and no current work"},
        {"lost keeping interrupted and next work",
         [](auto& s) {
             s.phase = AgentPhase::SessionLost;
             // A lost session may still say what was interrupted and what would come next. Current
             // work and a queue count are what it may not carry.
             s.interrupted_work = work();
             s.next_work = work();
         },
         "ok"},
        {"stopped with current work",
         [](auto& s) { s.current_work = work(); },
         "Stopped/lost agent status cannot carry active or queued work"},
        {"label of 256 bytes and untouched turn id",
         [](auto& s) {
             s.interrupted_work = work(std::string(256, 'l'));
             // 256 and 2000 bytes are inclusive limits. The turn id has no bound of its own here,
             // as 5000 bytes pass.
             s.interrupted_work->provider_turn_id = std::string(5000, 't');
             s.interrupted_work->progress.last_reported_step = std::string(256, 's');
             s.interrupted_work->progress.detail.assign(2000, 'd');
         },
         "ok"},
        {"busy without work", [](auto& s) { s.phase = AgentPhase::Busy; }, "Busy agent status requires current_work"},
        {"paused without a hold", [](auto& s) { s.phase = AgentPhase::Paused; },
         "Paused agent status requires a dispatch hold and no current work"},
        {"paused with a hold and next work",
         [](auto& s) {
             s.phase = AgentPhase::Paused;
             s.dispatch_paused = true;
             s.next_work = work();
         },
         "ok"},
        {"stopped keeping interrupted work", [](auto& s) { s.interrupted_work = work(); }, "ok"},
        {"lost with a queue",
         [](auto& s) {
             s.phase = AgentPhase::SessionLost;
             s.queued_count = 1;
         },
         "Stopped/lost agent status cannot carry active or queued work"},
    };
    for (const Case& c : cases) {
        AgentStatus s = default_agent_status();
        c.set(s);
        auto r = validate_agent_status_bounds(s);
        // Success is turned into the text "ok", so one comparison covers both outcomes and a wrong
        // error shows its message.
        EXPECT_EQ(r ? std::string("ok") : r.error(), c.text) << c.name;
    }
}

TEST(StateAgentStatus, Defaults) {
    // Starting from an empty status means that any further member the default might set would fail
    // the comparison too.
    AgentStatus expected;
    expected.phase = AgentPhase::Stopped;
    expected.quality = StatusQuality::Legacy;
    expected.reason = "Existing snapshot has no canonical lifecycle observation; stopped versus lost is unknown.";
    EXPECT_EQ(default_agent_status(), expected);
    // The default must pass the validator itself, because the rows above and the merge tests build
    // on it.
    EXPECT_TRUE(validate_agent_status_bounds(default_agent_status()));

    // With nothing reported, the progress claims no step and no time, and its detail asks for
    // effects to be verified again before work resumes.
    WorkProgress progress = default_work_progress();
    EXPECT_EQ(progress.knowledge, ProgressKnowledge::Unknown);
    EXPECT_FALSE(progress.last_reported_step);
    EXPECT_FALSE(progress.reported_at_ms);
    EXPECT_EQ(progress.detail, "No durable step checkpoint was reported; re-verify effects before resuming.");
}

// The call both checks the proposal and writes it into the stored status. It returns true if
// something changed, false if the proposal matches what is stored, and an error if the result
// would break a rule. In the last two cases the stored status stays as it was.
TEST(StateAgentStatus, MergeOfAProposal) {
    AgentStatus stored = default_agent_status();
    stored.last_seen_at_ms = 100;
    stored.native_tools = true;
    ProposedAgentStatus p;
    p.phase = AgentPhase::Ready;
    // Repeating the stored reason leaves it alone, as a proposal's reason replaces the old one
    // even when it is empty.
    p.reason = stored.reason;
    p.observed_at_ms = 50;
    auto changed = validate_agent_status(stored, p);
    ASSERT_TRUE(changed);
    EXPECT_TRUE(*changed);
    EXPECT_EQ(stored.phase, AgentPhase::Ready);
    EXPECT_EQ(stored.quality, StatusQuality::Canonical);
    EXPECT_EQ(stored.last_seen_at_ms, 100u);  // older observation
    // The two times follow different rules. The last seen time keeps the larger of 100 and 50,
    // while the change time takes the observation as given, 50.
    EXPECT_EQ(stored.changed_at_ms, 50u);
    EXPECT_EQ(stored.status_revision, 1u);
    // The proposal says nothing about native tools, so the merge has to carry the stored flag
    // over.
    EXPECT_EQ(stored.native_tools, true);

    // The same proposal with a newer time changes nothing.
    p.observed_at_ms = 500;
    // The observation time is not part of the comparison. A repeat at 500 counts as no change, and
    // the last seen time stays at 100 although 500 is later.
    EXPECT_FALSE(*validate_agent_status(stored, p));
    EXPECT_EQ(stored.last_seen_at_ms, 100u);

    const AgentStatus before = stored;
    ProposedAgentStatus bad = p;
    bad.queued_count = 1;
    EXPECT_EQ(validate_agent_status(stored, bad).error(), "Ready agent status cannot carry work, queue, or pause");
    // The proposal now has two faults, the queue on a ready agent and the long reason. The reason
    // is reported, in the same order as in the bounds check.
    bad.reason = std::string(2001, 'r');
    EXPECT_EQ(validate_agent_status(stored, bad).error(), "Agent status reason exceeds bounded text limit");
    EXPECT_EQ(stored, before);

    // The reason bound comes before the comparison: an unchanged proposal with
    // an oversized reason is refused, not reported as no change.
    AgentStatus oversized = before;
    oversized.reason = std::string(2001, 'r');
    ProposedAgentStatus same = p;
    same.reason = oversized.reason;
    auto refused = validate_agent_status(oversized, same);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Agent status reason exceeds bounded text limit");
    EXPECT_EQ(oversized.status_revision, before.status_revision);

    // The revision stays at its maximum instead of wrapping to 0, yet the change is still accepted
    // and reported as one.
    stored.status_revision = UINT64_MAX;
    ProposedAgentStatus busy = p;
    busy.phase = AgentPhase::Busy;
    busy.current_work = work();
    // Without an observation time there is nothing to record, so the change time keeps its earlier
    // 50 even though the phase moves to Busy.
    busy.observed_at_ms.reset();
    ASSERT_TRUE(*validate_agent_status(stored, busy));
    EXPECT_EQ(stored.status_revision, UINT64_MAX);
    EXPECT_EQ(stored.changed_at_ms, 50u);
}

// An accepted change advances the revision by one whether or not it carries a time. A given time
// becomes the change time, even if that moves it back, as from 90 to 50. The last seen time only
// moves forward, and a missing time leaves both as they were.
TEST(StateAgentStatus, ObservationTimesOfAnAcceptedChange) {
    struct Case {
        const char* name;
        std::optional<std::uint64_t> stored_seen, stored_changed, observed;
        std::optional<std::uint64_t> seen, changed;
    };
    const std::vector<Case> cases = {
        {"newer time moves both", 100, 90, 300, 300, 300},
        {"older time moves only the change", 100, 90, 50, 100, 50},
        {"first time when none was seen", std::nullopt, std::nullopt, 70, 70, 70},
        {"no time keeps both", 100, 90, std::nullopt, 100, 90},
        {"no time and none stored", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        AgentStatus stored = default_agent_status();
        stored.last_seen_at_ms = c.stored_seen;
        stored.changed_at_ms = c.stored_changed;
        stored.status_revision = 4;
        ProposedAgentStatus p;
        p.phase = AgentPhase::Queued;
        // Queued is refused without a queue, so the count is needed for the change to be accepted.
        p.queued_count = 1;
        p.next_work = work();
        p.observed_at_ms = c.observed;
        auto changed = validate_agent_status(stored, p);
        ASSERT_TRUE(changed) << c.name;
        EXPECT_TRUE(*changed) << c.name;
        EXPECT_EQ(stored.last_seen_at_ms, c.seen) << c.name;
        EXPECT_EQ(stored.changed_at_ms, c.changed) << c.name;
        EXPECT_EQ(stored.status_revision, 5u) << c.name;
        EXPECT_EQ(stored.reason, std::nullopt) << c.name;  // the proposal's reason replaces the stored one
    }
}

// Two sources can give the answer: the provider, which is enough for agent 9, or the flag in the
// agent's status. Agent 10 has a provider that does not qualify and turns true once the flag is
// set. An unknown agent yields false instead of an error.
TEST(StateAuditServices, NativeTools) {
    ManagerSnapshot s = testing::base_state();
    s.agents[0].provider = ProviderCli::Codex;
    s.agents[1].provider = ProviderCli::KiroCli;
    EXPECT_TRUE(agent_uses_native_tools(s, 9));
    EXPECT_FALSE(agent_uses_native_tools(s, 10));
    s.agents[1].status.native_tools = true;
    EXPECT_TRUE(agent_uses_native_tools(s, 10));
    EXPECT_FALSE(agent_uses_native_tools(s, 42));
}

// Makes a delivery with a payload of exactly the given size. The state is Finished unless the
// caller asks for another, so despite the name it can also be an open one.
Delivery settled(std::uint64_t id, std::size_t bytes, DeliveryState state = DeliveryState::Finished) {
    Delivery d = testing::queued_delivery(id);
    d.state = state;
    d.payload.assign(bytes, 'p');
    return d;
}

TEST(StatePayloads, DigestsAndNotes) {
    EXPECT_EQ(base::fnv1a_hex_digest(""), "cbf29ce484222325");
    EXPECT_EQ(base::fnv1a_hex_digest("abc"), "e71fa2190541574b");
    // The note keeps the length and digest of what it replaces but not the content. An evicted
    // payload can be compared with a known text, not restored.
    EXPECT_EQ(eviction_note("0123456789"),
              "[delivery payload evicted; original_bytes=10 digest=" + base::fnv1a_hex_digest("0123456789") + "]");
}

// Payloads of settled deliveries share 524288 bytes, handed out from the newest back to the
// oldest. One that does not fit is replaced by its note and uses none of the budget, and the walk
// goes on. With 100, 300 and 300 KiB the newest leaves 212, the middle one is evicted, and the
// oldest still fits.
TEST(StatePayloads, BudgetKeepsTheNewest) {
    const std::size_t k = 1024;
    struct Case {
        const char* name;
        std::vector<Delivery> deliveries;  // oldest first
        std::vector<bool> evicted;
    };
    const std::vector<Case> cases = {
        {"exactly the budget", {settled(1, 262144), settled(2, 262144)}, {false, false}},
        {"one byte over evicts the older", {settled(1, 262145), settled(2, 262144)}, {true, false}},
        {"older smaller payload still fits",
         {settled(1, 100 * k), settled(2, 300 * k), settled(3, 300 * k)},
         {false, true, false}},
        {"open deliveries keep their payloads",
         {settled(1, 600 * k, DeliveryState::Queued), settled(2, 600 * k, DeliveryState::Accepted)},
         {false, false}},
        {"uncertain payloads count", {settled(1, 300 * k, DeliveryState::Uncertain), settled(2, 300 * k)}, {true, false}},
    };
    for (const Case& c : cases) {
        ManagerSnapshot s = testing::base_state();
        // The row keeps its own originals, which the loop below needs to detect a replacement and
        // to work out the expected note.
        s.deliveries.assign(c.deliveries.begin(), c.deliveries.end());
        evict_delivery_payloads(s);
        for (std::size_t i = 0; i < c.evicted.size(); ++i) {
            // A changed payload is taken as evicted, and the next check makes sure it changed to
            // exactly the note.
            bool evicted = s.deliveries[i].payload != c.deliveries[i].payload;
            EXPECT_EQ(evicted, c.evicted[i]) << c.name << " #" << i;
            if (evicted) {
                EXPECT_EQ(s.deliveries[i].payload, eviction_note(c.deliveries[i].payload)) << c.name;
            }
        }
    }
}

TEST(StatePayloads, NotesAreNeverEvictedOrCounted) {
    ManagerSnapshot s = testing::base_state();
    s.deliveries = {settled(1, 524288), settled(2, 10)};
    // The older payload fills the budget to the last byte, so counting even one byte of this newer
    // note would evict it. The note itself must also stay as it is: replacing it again would lose
    // the original's size and digest.
    s.deliveries.edit(1).payload = eviction_note(std::string(600000, 'x'));
    const std::string note = s.deliveries[1].payload;
    evict_delivery_payloads(s);
    EXPECT_EQ(s.deliveries[1].payload, note);
    EXPECT_EQ(s.deliveries[0].payload.size(), 524288u);
}

// History is cut to 4096 deliveries by removing the oldest that may go. Uncertain and queued
// deliveries are protected, as are those an inbox batch still names. One-byte payloads stay far
// below the byte budget, so just the count is at work.
TEST(StatePayloads, HistoryLimit) {
    ManagerSnapshot s = testing::base_state();
    for (std::uint64_t i = 1; i <= 4097; ++i) s.deliveries.push_back(settled(i, 1));
    // Being uncertain protects the oldest delivery, so the one that has to go is id 2.
    s.deliveries.edit(0).state = DeliveryState::Uncertain;
    evict_delivery_payloads(s);
    ASSERT_EQ(s.deliveries.size(), 4096u);
    EXPECT_EQ(s.deliveries[0].id, 1u);
    EXPECT_EQ(s.deliveries[1].id, 3u);

    ManagerSnapshot inbox = testing::base_state();
    for (std::uint64_t i = 1; i <= 4098; ++i) inbox.deliveries.push_back(settled(i, 1));
    // The batch names deliveries 1 and 2. Two must be removed from 4098, and the oldest free ones
    // are 3 and 4, so id 5 follows id 2.
    inbox.peer_inboxes = {PeerInboxBatch{10, "s", "c", 1, {2}, false}};
    evict_delivery_payloads(inbox);
    ASSERT_EQ(inbox.deliveries.size(), 4096u);
    EXPECT_EQ(inbox.deliveries[0].id, 1u);
    EXPECT_EQ(inbox.deliveries[1].id, 2u);
    EXPECT_EQ(inbox.deliveries[2].id, 5u);

    ManagerSnapshot open = testing::base_state();
    for (std::uint64_t i = 1; i <= 4100; ++i) open.deliveries.push_back(testing::queued_delivery(i));
    evict_delivery_payloads(open);
    // The limit is not a hard one. With nothing removable, all 4100 queued deliveries stay, since
    // dropping one would lose work that has not been done.
    EXPECT_EQ(open.deliveries.size(), 4100u);
}

}  // namespace
}  // namespace vantoril::manager
