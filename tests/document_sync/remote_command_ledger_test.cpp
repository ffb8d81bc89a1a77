/*
 * Exercises the ledger that admits commands from remote devices and keeps one receipt per command
 * inside a manager snapshot. The usual path builds a snapshot with fixture(), makes a command
 * whose id begins with its deadline, and sends it through admit(), which appends a receipt or
 * answers from one already there. Tests then set a receipt's outcome by hand to stand for the
 * host's progress, because a result can be recorded only while a receipt is Executing. Time is
 * passed in as a number, so deadlines, the admission window and retention are checked exactly at
 * their edges. Size limits, shares, digests, reloading and the secret file are tested against the
 * same rules.
 */
#include "document_sync/remote_command_ledger.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/sha256.h"
#include "json/text_reader.h"
#include "manager/manager_recovery.h"

namespace vantoril::document_sync {
namespace {

using manager::ReceiptState;
using workspace_net::Action;

// Seven digits, so an id made near this time starts with eight bytes, digits and hyphen. The
// 96-byte and 97-byte identity cases subtract that 8, so a kNow with another number of digits
// would break them.
constexpr std::uint64_t kNow = 1'000'000;
// An ordinary message's digest does not depend on this secret, since it equals the plain SHA-256
// of the stored text. A command carrying a pairing token is where the secret changes the digest.
const std::string kSecret(32, 's');

// Workspace 5 holds agent 10 (generation 2, room 20), room 20, task 30; workspace 6 holds agent 11.
manager::ManagerSnapshot fixture() {
    manager::ManagerSnapshot s;
    manager::AgentRecord a;
    a.id = 10;
    a.workspace_id = 5;
    a.group_id = 20;
    a.generation = 2;
    a.active = true;
    a.status.status_revision = 0;
    s.agents.push_back(a);
    // The same record is changed and pushed again, so agent 11 keeps generation 2 and the active
    // flag. A message to agent 11 at generation 2 is therefore refused for its workspace and not
    // for a stale generation.
    a.id = 11;
    a.workspace_id = 6;
    s.agents.push_back(a);
    manager::GroupRecord g;
    g.id = 20;
    g.workspace_id = 5;
    s.groups.push_back(g);
    manager::ManagedTask t;
    t.id = 30;
    t.workspace_id = 5;
    s.tasks.push_back(t);
    return s;
}

// The "rw" and "inc-1" values must match the ones command() writes, or each admission would fail
// as a changed target. Admission ends at 1,600,000, and that moment itself is already too late.
CommandAuthority authority() { return CommandAuthority{"alice", "laptop", "rw", "inc-1", 5, kNow + 600'000}; }

// Builds the deadline-hyphen-tail form that command_deadline reads back, for example "1001000-a"
// for kNow + 1000. Different tails give separate commands that share one deadline.
std::string id_at(std::uint64_t deadline, std::string_view tail = "a") {
    return std::to_string(deadline) + "-" + std::string(tail);
}

// A text that does not parse marks the test as failed but does not stop it. The caller goes on
// with a default Action, so the first failure printed is the one to look at.
Action action_of(std::string_view text) {
    auto a = workspace_net::read_action_from_text(text);
    EXPECT_TRUE(a.ok()) << text << ": " << a.error();
    return a.ok() ? a.value() : Action{};
}

// The defaults name agent 10 at its current generation 2, so a plain message() has a target that
// exists in fixture().
Action message(std::uint64_t agent = 10, std::uint64_t generation = 2, std::string text = "hi") {
    Action a;
    a.value.emplace<Action::Message>(Action::Message{agent, generation, std::move(text)});
    return a;
}

// The version comes last because few cases change it. Cases that need another target or
// incarnation build Command directly, as this helper fixes both to the values in authority().
Command command(std::string id, Action action = message(), std::uint16_t version = 2) {
    return Command{version, std::move(id), "rw", "inc-1", std::move(action)};
}

// Changes the snapshot in place and treats the authority as still valid. It passes an empty
// WorkspaceTargets, so a command aimed at a terminal must call admit_command_to_ledger itself with
// a has_terminal callback, as ValidatesALoadedLedger does.
Result<manager::Receipt> admit(manager::ManagerSnapshot& s, const Command& c, std::uint64_t now = kNow,
                               const CommandAuthority& auth = authority()) {
    return admit_command_to_ledger(s, auth, c, now, true, kSecret, WorkspaceTargets{});
}

// Calls the identity check alone, without a snapshot, so no target lookup or ledger limit can be
// the cause of a refusal.
TEST(RemoteCommandLedger, IdentityCheckRefusesInOrder) {
    struct Case {
        const char* name;
        Command command;
        bool valid;
        std::uint64_t now;
        const char* refusal;  // null: accepted
    };
    const std::string ok = id_at(kNow + 1000);
    // With now at 1,000,000, a deadline of 1,065,000 is accepted while 1,065,001 and 1,000,000 are
    // refused, so it must be later than now and at most 65,000 ahead. The 96-byte id is "1001000-"
    // (8 bytes) plus 88 letters. The plus sign is refused as an invalid identity and not as a
    // missing deadline, which fixes the character check before the deadline check.
    const Case cases[] = {
        {"revoked", command(ok), false, kNow, "Remote authority expired or revoked"},
        {"admission over", command(ok), true, kNow + 600'000, "Remote authority expired or revoked"},
        {"version 3", command(ok, message(), 3), true, kNow, "Command version 3 is not supported; this host takes versions 1 and 2"},
        {"version 0", command(ok, message(), 0), true, kNow, "Command version 0 is not supported; this host takes versions 1 and 2"},
        {"other workspace", Command{2, ok, "other", "inc-1", message()}, true, kNow,
         "Remote target or incarnation changed"},
        {"other incarnation", Command{2, ok, "rw", "inc-2", message()}, true, kNow,
         "Remote target or incarnation changed"},
        {"window edge", command(id_at(kNow + 65'000)), true, kNow, nullptr},
        {"past window", command(id_at(kNow + 65'001)), true, kNow, "Command expired or exceeds its dispatch window"},
        {"deadline now", command(id_at(kNow)), true, kNow, "Command expired or exceeds its dispatch window"},
        // Without a deadline a command could be replayed for as long as the receipt is kept.
        {"version 1 without deadline", command("abc", message(), 1), true, kNow, "Command needs an expiring identity"},
        {"version 2 without deadline", command("abc"), true, kNow, "Command needs an expiring identity"},
        {"text before the hyphen", command("x-123"), true, kNow, "Command needs an expiring identity"},
        {"96 bytes", command(id_at(kNow + 1000, std::string(96 - 8, 'b'))), true, kNow, nullptr},
        {"97 bytes", command(id_at(kNow + 1000, std::string(97 - 8, 'b'))), true, kNow, "Invalid command identity"},
        {"underscore", command(id_at(kNow + 1000, "a_b")), true, kNow, "Invalid command identity"},
        {"space", command(id_at(kNow + 1000, "a b")), true, kNow, "Invalid command identity"},
        {"plus sign", command("+" + id_at(kNow + 1000)), true, kNow, "Invalid command identity"},
        {"too large", command(ok, message(10, 2, std::string(2'096'128, 'x'))), true, kNow,
         "Command exceeds size limit"},
    };
    for (const Case& c : cases) {
        // The expected texts are compared in full, so a case also fails when the command is
        // refused by a different check than the one it names.
        const Result<void> checked = check_command_identity(authority(), c.command, c.now, c.valid);
        if (c.refusal)
            EXPECT_EQ(checked.ok() ? std::string("accepted") : checked.error(), c.refusal) << c.name;
        else
            EXPECT_TRUE(checked.ok()) << c.name << ": " << checked.error();
    }
}

// The host measures the command's compact encoding: the limit itself is
// admitted, one byte more refused.
TEST(RemoteCommandLedger, TheSizeLimitIsTheCompactEncodingsLength) {
    const std::string id = id_at(kNow + 1000);
    // The length with no message text is the fixed cost of the envelope. Each 'x' then adds
    // exactly one byte, because it needs no JSON escape, so the text length can be computed to
    // land on the limit. The id must stay the same in all three commands, or the overhead would no
    // longer fit.
    const std::size_t overhead = write_command(command(id, message(10, 2, "")), json::TextForm::Compact).size();
    // Both sizes are unsigned, so without this stop the subtraction below could wrap to a huge
    // string length.
    ASSERT_LT(overhead, kMaxCommandJsonBytes);
    const Command exact = command(id, message(10, 2, std::string(kMaxCommandJsonBytes - overhead, 'x')));
    // Confirms the arithmetic before the real check, so a failure here points to the encoding and
    // not to the limit.
    ASSERT_EQ(write_command(exact, json::TextForm::Compact).size(), kMaxCommandJsonBytes);
    const Result<void> admitted = check_command_identity(authority(), exact, kNow, true);
    EXPECT_TRUE(admitted.ok()) << admitted.error();
    const Command over = command(id, message(10, 2, std::string(kMaxCommandJsonBytes - overhead + 1, 'x')));
    const Result<void> refused = check_command_identity(authority(), over, kNow, true);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "Command exceeds size limit");
}

// A command is measured by its member-ordered compact form; its digest is of
// the stored copy's sorted text, the same length, which a loaded receipt re-derives.
TEST(RemoteCommandLedger, MeasuresTheCompactFormAndDigestsTheStoredText) {
    const std::string id = id_at(kNow + 1000);
    // None of these carries input that the ledger strips, so the stored copy has the same content
    // and the lengths can be compared. The last one has a tab, quotes and a non-ASCII letter,
    // where two encoders could differ in length. Its id has no deadline, which does not matter
    // here because encoding and digesting do not check the identity.
    const Command cases[] = {
        command(id),
        command(id, action_of(R"({"operation":"terminal","terminal":3,"action":{"action":"resize","cols":80,"rows":24}})")),
        command("abc", message(10, 2, "tab\t \"quoted\" é"), 1),
    };
    for (const Command& c : cases) {
        const Result<std::string> encoded = encode_command_json(c);
        ASSERT_TRUE(encoded.ok()) << encoded.error();
        EXPECT_EQ(encoded.value(), write_command(c, json::TextForm::Compact));
        EXPECT_EQ(encoded.value().find('\n'), std::string::npos);
        // A prefix search at position 0: the version must be the first member, which shows that
        // this form keeps member order and is not the sorted one.
        EXPECT_EQ(encoded.value().rfind(R"({"version":)", 0), 0u) << encoded.value();
        const std::string stored = manager::canonical_command_text(stored_command(c));
        // Sorting moves members around but adds no bytes, so the size measured at admission also
        // holds for the stored text.
        EXPECT_EQ(encoded.value().size(), stored.size());
        const Result<std::string> digest = ledger_command_digest(c, kSecret);
        ASSERT_TRUE(digest.ok());
        // A plain, unkeyed SHA-256, so a reloaded receipt can be checked from its stored command
        // without the host secret.
        EXPECT_EQ(digest.value(), base::sha256_hex(stored));
    }
}

// A deadline needs at least one digit, then a hyphen. "-123" has no digits before the hyphen and
// "123" has no hyphen. The last value has twenty digits and is above the 64-bit maximum of
// 18446744073709551615, so it yields nothing rather than a wrapped number.
TEST(RemoteCommandLedger, ReadsDeadlines) {
    EXPECT_EQ(command_deadline("123-x"), 123u);
    EXPECT_EQ(command_deadline("x-123"), std::nullopt);
    EXPECT_EQ(command_deadline("-123"), std::nullopt);
    EXPECT_EQ(command_deadline("123"), std::nullopt);
    EXPECT_EQ(command_deadline("99999999999999999999-a"), std::nullopt);
}

TEST(RemoteCommandLedger, ReplayAnswersFromTheReceiptAndAnotherPayloadIsRefused) {
    manager::ManagerSnapshot s = fixture();
    const std::string id = id_at(kNow + 1000);
    auto first = admit(s, command(id));
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_EQ(first.value().outcome, ReceiptState::Accepted);
    EXPECT_EQ(first.value().detail, "Durable acceptance pending");
    EXPECT_TRUE(first.value().payload_retained);

    // Stands for the host finishing the command. The replay must return this later state and not
    // the "Durable acceptance pending" text of the first answer, and must not add a second
    // receipt.
    s.remote_commands[0].outcome = ReceiptState::Completed;
    s.remote_commands[0].detail = "done";
    auto replay = admit(s, command(id));
    ASSERT_TRUE(replay.ok());
    EXPECT_EQ(replay.value().outcome, ReceiptState::Completed);
    EXPECT_EQ(replay.value().detail, "done");
    EXPECT_EQ(s.remote_commands.size(), 1u);

    // The same id with a different message has a different digest, so it is an error and the
    // finished receipt is not returned for it.
    auto other = admit(s, command(id, message(10, 2, "other")));
    EXPECT_EQ(other.error(), "Command ID already binds a different payload");

    // The same identity from another device is its own command.
    CommandAuthority phone = authority();
    // The device is part of the receipt key, so this id is free for the phone even though the
    // laptop has used it.
    phone.device = "phone";
    auto separate = admit(s, command(id, message(10, 2, "other")), kNow, phone);
    ASSERT_TRUE(separate.ok());
    EXPECT_EQ(s.remote_commands.size(), 2u);
    // Both receipts carry the same id. Comparing the action shows that the lookup returned the
    // phone's "other" message and not the laptop's "hi".
    EXPECT_EQ(find_remote_receipt(s.remote_commands, phone, id)->command.action,
              workspace_net::write_action_value(message(10, 2, "other")));
}

// Each number gives a device with its own receipt keys and its own share of the ledger, while the
// user, workspace and target stay the same.
CommandAuthority device(std::size_t n) {
    CommandAuthority a = authority();
    a.device = "device-" + std::to_string(n);
    return a;
}

TEST(RemoteCommandLedger, AFullLedgerStillAnswersReplays) {
    manager::ManagerSnapshot s = fixture();
    // Enough devices, each filled to its share, to reach the ledger's total. The size check at the
    // end holds only if the total is an exact multiple of the share, so the two constants must be
    // changed together.
    const std::size_t devices = kMaxLedgerReceipts / kLedgerDeviceReceipts;
    for (std::size_t d = 0; d < devices; ++d)
        for (std::size_t i = 0; i < kLedgerDeviceReceipts; ++i) {
            // The tails 0, 1, 2 and so on repeat for each device. They do not collide, because the
            // device is part of the key.
            auto r = admit(s, command(id_at(kNow + 1000, std::to_string(i))), kNow, device(d));
            ASSERT_TRUE(r.ok()) << r.error();
        }
    // Device number `devices` is the first one not used in the loop, so its own share is empty and
    // the refusal can come only from the ledger's total.
    EXPECT_EQ(admit(s, command(id_at(kNow + 1000, "new")), kNow, device(devices)).error(), kLedgerFull);
    // Tail "7" on device 1 was admitted in the loop, so this is a replay. It needs no new room and
    // must succeed although the ledger is full.
    EXPECT_TRUE(admit(s, command(id_at(kNow + 1000, "7")), kNow, device(1)).ok());
    EXPECT_EQ(s.remote_commands.size(), kMaxLedgerReceipts);
    EXPECT_TRUE(validate_remote_command_ledger(s.remote_commands).ok());
}

// A device that filled its share is refused, and only it: another device, and
// the same device's replays, are still answered.
TEST(RemoteCommandLedger, EachDeviceKeepsToItsShare) {
    struct Case {
        const char* name;
        std::size_t receipts;     // admitted before the refusal
        std::size_t text_bytes;   // of each command's message
    };
    // The first case reaches the receipt count with tiny messages. The second stays far from that
    // count: three messages of 600,000 bytes fit, and a fourth would bring the text alone to
    // 2,400,000 bytes, which is over the share.
    const Case cases[] = {
        {"by receipts", kLedgerDeviceReceipts, 10},
        {"by bytes", 3, 600'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        manager::ManagerSnapshot s = fixture();
        const std::string text(c.text_bytes, 't');
        for (std::size_t i = 0; i < c.receipts; ++i) {
            auto r = admit(s, command(id_at(kNow + 1000, std::to_string(i)), message(10, 2, text)), kNow, device(0));
            ASSERT_TRUE(r.ok()) << i << ": " << r.error();
        }
        // A copy of the ledger from just before the refusal, so the comparison shows that no part
        // of the refused command was stored.
        const auto before = s.remote_commands;
        auto refused = admit(s, command(id_at(kNow + 1000, "over"), message(10, 2, text)), kNow, device(0));
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error(), kDeviceShareFull);
        EXPECT_EQ(s.remote_commands, before);
        EXPECT_TRUE(admit(s, command(id_at(kNow + 1000, "0"), message(10, 2, text)), kNow, device(0)).ok())
            << "a replay";
        // The same id and text that device 0 was just refused, sent by device 1, so the share is
        // the only thing that differs.
        auto other = admit(s, command(id_at(kNow + 1000, "over"), message(10, 2, text)), kNow, device(1));
        EXPECT_TRUE(other.ok()) << other.error();
    }
    // A command at the size limit fits a share of its own.
    manager::ManagerSnapshot s = fixture();
    const std::string id = id_at(kNow + 1000);
    // Uses the same envelope arithmetic as the size limit test. If a device's share were smaller
    // than one command of the largest allowed size, such a command could pass the identity check
    // and still never be admitted.
    const std::size_t overhead = write_command(command(id, message(10, 2, "")), json::TextForm::Compact).size();
    auto largest = admit(s, command(id, message(10, 2, std::string(kMaxCommandJsonBytes - overhead, 'x'))));
    EXPECT_TRUE(largest.ok()) << largest.error();
}

// Viewers' receipts together keep to the ledger's budget, leaving the rest of
// the manager state to the host.
TEST(RemoteCommandLedger, AllDevicesKeepToTheLedgersBudget) {
    manager::ManagerSnapshot s = fixture();
    const std::string text(1'900'000, 't');
    std::size_t d = 0;
    // Each device sends one message, so no device gets near its receipt count and the byte budget
    // is what ends the loop. Two receipts hold about 3.8 million bytes of text and fit; a third
    // would bring it to 5.7 million, so the refusal comes at d = 2.
    for (;; ++d) {
        auto r = admit(s, command(id_at(kNow + 1000, "a"), message(10, 2, text)), kNow, device(d));
        if (!r.ok()) {
            EXPECT_EQ(r.error(), kLedgerFull);
            break;
        }
    }
    EXPECT_EQ(d, 2u);
    std::size_t bytes = 0;
    // Sums with the ledger's own measure of a receipt, which counts more than the message text.
    for (const manager::Receipt& r : s.remote_commands) bytes += ledger_receipt_bytes(r);
    EXPECT_LE(bytes, kLedgerBudgetBytes);
}

// A refused or failed receipt keeps its operation's name, digest and detail;
// its replay is answered from it and another payload under its id refused.
TEST(RemoteCommandLedger, ARefusedReceiptKeepsOnlyItsAnswer) {
    for (ReceiptState outcome : {ReceiptState::Refused, ReceiptState::Failed}) {
        manager::ManagerSnapshot s = fixture();
        const std::string id = id_at(kNow + 1000);
        const Command big = command(id, message(10, 2, std::string(1'000'000, 'x')));
        ASSERT_TRUE(admit(s, big).ok());
        // This refers to an element of the vector, so it must not be used after a new receipt is
        // admitted, which could move the elements.
        manager::Receipt& r = s.remote_commands[0];
        // Saved before the payload is dropped. Afterwards the digest can no longer be derived from
        // the stored command, and it is the one thing left that tells a true replay from another
        // payload under the same id.
        const std::string digest = r.digest;
        r.outcome = outcome;
        r.detail = "Room name is invalid";
        drop_refused_payload(r);
        EXPECT_EQ(json::write_compact(r.command.action), R"({"operation":"message"})");
        EXPECT_FALSE(r.payload_retained);
        EXPECT_EQ(r.digest, digest);
        // The million-byte message is gone from the receipt, so a refused command stops using up
        // its device's share and the ledger's budget.
        EXPECT_LT(ledger_receipt_bytes(r), 1000u);
        EXPECT_TRUE(validate_remote_command_ledger(s.remote_commands).ok());
        // Sends the full original command again. Its digest is computed from the incoming command
        // and matches the kept one, so the answer comes from the stored outcome and detail.
        auto replay = admit(s, big);
        ASSERT_TRUE(replay.ok()) << replay.error();
        EXPECT_EQ(replay.value().outcome, outcome);
        EXPECT_EQ(replay.value().detail, "Room name is invalid");
        EXPECT_EQ(admit(s, command(id, message(10, 2, "other"))).error(), "Command ID already binds a different payload");
    }
    // An outside effect refused: its result drops the payload.
    {
        manager::ManagerSnapshot s = fixture();
        const std::string id = id_at(kNow + 1000);
        ASSERT_TRUE(admit(s, command(id, message(10, 2, std::string(100'000, 'x')))).ok());
        // Set by hand because a result is accepted only for a receipt that is Executing, and
        // admission leaves it Accepted.
        s.remote_commands[0].outcome = ReceiptState::Executing;
        ASSERT_TRUE(record_ledger_external_result(s, authority(), id, {ObservedClass::Refused, "no"}).ok());
        EXPECT_EQ(json::write_compact(s.remote_commands[0].command.action), R"({"operation":"message"})");
        EXPECT_TRUE(validate_remote_command_ledger(s.remote_commands).ok());
    }
    // Only a refused or failed receipt may be stored in that shape.
    manager::ManagerSnapshot s = fixture();
    ASSERT_TRUE(admit(s, command(id_at(kNow + 1000))).ok());
    manager::Receipt& r = s.remote_commands[0];
    // For a Completed receipt the drop does nothing, so the payload stays. The lines after it
    // force the reduced shape by hand to show that validation rejects it for this outcome.
    r.outcome = ReceiptState::Completed;
    drop_refused_payload(r);
    EXPECT_TRUE(r.payload_retained);
    r.command.action = json::parse(R"({"operation":"message"})").value();
    r.payload_retained = false;
    EXPECT_FALSE(validate_remote_command_ledger(s.remote_commands).ok());
}

TEST(RemoteCommandLedger, PrunesOnlyFinishedReceiptsPastRetention) {
    manager::ManagerSnapshot s = fixture();
    const std::uint64_t deadline = kNow + 1000;
    // One finished and two unfinished receipts with the same deadline, so the outcome alone
    // decides which may be pruned.
    for (ReceiptState state : {ReceiptState::Completed, ReceiptState::Accepted, ReceiptState::Executing}) {
        auto r = admit(s, command(id_at(deadline, std::to_string(static_cast<int>(state)))));
        ASSERT_TRUE(r.ok());
        // A new receipt is appended at the end, so back() is the one just admitted. The index
        // checks further down rely on this order.
        s.remote_commands.back().outcome = state;
    }
    // A receipt kept from before deadlines were required is never pruned.
    manager::Receipt old = s.remote_commands[0];
    // The id occurs both on the receipt and inside its command, and validation wants them equal.
    // The digest covers the command, so it must be computed again after the change. The receipt is
    // pushed directly because admission would refuse an id without a deadline.
    old.id = old.command.id = "legacy";
    old.digest = manager::command_digest(old.command);
    s.remote_commands.push_back(old);

    // These admissions still use authority(), which ends at 1,600,000. The test therefore needs a
    // retention short enough that 1,001,000 plus kReceiptRetentionMs plus 1 stays below that.
    const std::uint64_t later = deadline + kReceiptRetentionMs;
    ASSERT_TRUE(admit(s, command(id_at(later + 1000, "n")), later).ok());
    EXPECT_EQ(s.remote_commands.size(), 5u);  // not yet past: deadline + retention is not less than now
    const std::uint64_t after = later + 1;
    // One unit later the Completed receipt is past retention. Five receipts minus the pruned one
    // plus "m" makes five again, so the size alone proves nothing and the positions below show
    // which one went.
    ASSERT_TRUE(admit(s, command(id_at(after + 1000, "m")), after).ok());
    ASSERT_EQ(s.remote_commands.size(), 5u);
    EXPECT_EQ(s.remote_commands[0].outcome, ReceiptState::Accepted);
    EXPECT_EQ(s.remote_commands[1].outcome, ReceiptState::Executing);
    EXPECT_EQ(s.remote_commands[2].id, "legacy");
    EXPECT_TRUE(validate_remote_command_ledger(s.remote_commands).ok());
    // The pruned command's replay is refused by its deadline, before pruning.
    EXPECT_EQ(admit(s, command(id_at(deadline, "3")), after).error(),
              "Command expired or exceeds its dispatch window");
}

TEST(RemoteCommandLedger, ARefusalChangesNothing) {
    // The receipt is Completed and `after` lies one unit past its retention, so an accepted
    // command would prune it here. Agent 11 belongs to workspace 6, so the command is refused for
    // its target, and the ledger must equal its earlier copy with the old receipt still in it.
    manager::ManagerSnapshot s = fixture();
    ASSERT_TRUE(admit(s, command(id_at(kNow + 1000, "a"))).ok());
    s.remote_commands[0].outcome = ReceiptState::Completed;
    const auto before = s.remote_commands;
    const std::uint64_t after = kNow + 1000 + kReceiptRetentionMs + 1;
    // Refused by its target: the due pruning is not kept either.
    EXPECT_EQ(admit(s, command(id_at(after + 1000, "b"), message(11, 2)), after).error(),
              std::string(kTargetOutside));
    EXPECT_EQ(s.remote_commands, before);
}

TEST(RemoteCommandLedger, RemovesSensitiveInput) {
    struct Case {
        const char* action;
        bool retained;
        const char* stored;  // the retained action, compact
    };
    // A row is retained when nothing had to be removed, and its copy must then equal the original.
    // Otherwise the sensitive part is emptied and the fields that identify the target stay. The
    // last two rows show that content decides and not the kind of action: a plugin form with
    // entries is emptied, while one that is already empty counts as retained.
    const Case cases[] = {
        {R"({"operation":"terminal","terminal":3,"action":{"action":"input","bytes":[104,105]}})", false,
         R"({"operation":"terminal","terminal":3,"action":{"action":"input","bytes":[]}})"},
        {R"({"operation":"terminal","terminal":3,"action":{"action":"resize","cols":80,"rows":24}})", true, nullptr},
        {R"({"operation":"plan","name":"p","expected_revision":null,"action":{"action":"write","content":"secret"}})",
         false, R"({"operation":"plan","name":"p","expected_revision":null,"action":{"action":"write","content":""}})"},
        {R"({"operation":"plan","name":"p","expected_revision":null,"action":{"action":"delete"}})", true, nullptr},
        {R"({"operation":"approval","agent":10,"generation":2,"request":"r","binding":"b","choice":"allow"})", false,
         R"({"operation":"approval","agent":10,"generation":2,"request":"r","binding":"b","choice":""})"},
        {R"({"operation":"register_connection","config":{"workspace_id":5,"url":"u","key":"k"}})", false,
         R"({"operation":"register_connection","config":{"workspace_id":5}})"},
        // A viewer's config names its workspace in camelCase; the stored shape keeps the one key.
        {R"({"operation":"register_connection","config":{"workspaceId":5,"connectionId":"c","runnerKey":"k"}})",
         false, R"({"operation":"register_connection","config":{"workspace_id":5}})"},
        {R"({"operation":"start_terminal","group":20,"name":"n","executable":"sh","args":["-c","x"],"save":false,"expected_revision":""})",
         false,
         R"({"operation":"start_terminal","group":20,"name":"n","executable":"sh","args":[],"save":false,"expected_revision":""})"},
        {R"({"operation":"connection","connection":"c","expected_revision":"","action":{"action":"pair","endpoint":"e","token":"123456","expires":null}})",
         false,
         R"({"operation":"connection","connection":"c","expected_revision":"","action":{"action":"pair","endpoint":"e","token":"","expires":null}})"},
        {R"({"operation":"plugin_panel","plugin":4,"action":"save","form":{"k":"v"}})", false,
         R"({"operation":"plugin_panel","plugin":4,"action":"save","form":{}})"},
        {R"({"operation":"plugin_panel","plugin":4,"action":"save","form":{}})", true, nullptr},
    };
    for (const Case& c : cases) {
        const Action action = action_of(c.action);
        auto [copy, exact] = without_sensitive_input(command("1-a", action));
        EXPECT_EQ(exact, c.retained) << c.action;
        // Both sides go through the same reader and writer, so spacing and key spelling in the
        // table do not matter. It also means that each stripped form must still be readable as an
        // action.
        const Action expected = c.stored ? action_of(c.stored) : action;
        EXPECT_EQ(workspace_net::write_action_compact(copy.action), workspace_net::write_action_compact(expected))
            << c.action;
    }
}

TEST(RemoteCommandLedger, APairingTokenDigestIsKeyedWithTheHostSecret) {
    // A six-digit token has only a million possible values, so a plain digest of the whole command
    // could be matched by trying them all.
    const Action pair = action_of(
        R"({"operation":"connection","connection":"c","expected_revision":"","action":{"action":"pair","endpoint":"e","token":"123456","expires":null}})");
    const Command c = command("1-a", pair);
    auto keyed = ledger_command_digest(c, kSecret);
    // Compares with the digest of the stored copy. They must differ, because a digest of the
    // stripped copy would be the same for each token, and a replay with another token would look
    // identical.
    ASSERT_TRUE(keyed.ok());
    // Anyone can compute the plain digest of a guessed token; the keyed one needs the secret.
    EXPECT_NE(keyed.value(), manager::command_digest(stored_command(c)));
    EXPECT_NE(keyed.value(), ledger_command_digest(c, std::string(32, 't')).value());
    // The keyed digest must be repeatable, because a replay is recognised by computing it again
    // with the same secret.
    EXPECT_EQ(keyed.value(), ledger_command_digest(c, kSecret).value());
    EXPECT_FALSE(ledger_command_digest(c, "").ok());
    // RFC 4231 test case 2.
    EXPECT_EQ(hmac_sha256_hex("Jefe", "what do ya want for nothing?"),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

TEST(RemoteCommandLedger, RecordsExternalResults) {
    struct Case {
        const char* action;
        ObservedClass result;
        ReceiptState outcome;
    };
    // Success does not always finish a command. Resuming history, or saved_agent with remove set
    // to false, becomes Queued, while remove set to true becomes Completed. Refused and Uncertain
    // carry over unchanged.
    const Case cases[] = {
        {R"({"operation":"resume_history","record":"0000000000000000000000000000000000000000000000000000000000000000"})",
         ObservedClass::Succeeded, ReceiptState::Queued},
        {R"({"operation":"saved_agent","agent":10,"expected_profile":"","remove":true})", ObservedClass::Succeeded,
         ReceiptState::Completed},
        {R"({"operation":"saved_agent","agent":10,"expected_profile":"","remove":false})", ObservedClass::Succeeded,
         ReceiptState::Queued},
        {R"({"operation":"saved_agent","agent":10,"expected_profile":"","remove":false})", ObservedClass::Refused,
         ReceiptState::Refused},
        {R"({"operation":"saved_agent","agent":10,"expected_profile":"","remove":false})", ObservedClass::Uncertain,
         ReceiptState::Uncertain},
    };
    for (const Case& c : cases) {
        manager::ManagerSnapshot s = fixture();
        const std::string id = id_at(kNow + 1000);
        ASSERT_TRUE(admit(s, command(id, action_of(c.action))).ok()) << c.action;
        // The receipt is still Accepted here, so a result is too early. The same error comes after
        // the first result is recorded, because the receipt has then left Executing and its
        // outcome must not be overwritten.
        EXPECT_EQ(record_ledger_external_result(s, authority(), id, {c.result, "t"}).error(),
                  "Command is not awaiting an external result");
        s.remote_commands[0].outcome = ReceiptState::Executing;
        ASSERT_TRUE(record_ledger_external_result(s, authority(), id, {c.result, "result text"}).ok());
        EXPECT_EQ(s.remote_commands[0].outcome, c.outcome) << c.action;
        EXPECT_EQ(s.remote_commands[0].detail, "result text");
        EXPECT_EQ(record_ledger_external_result(s, authority(), id, {c.result, "again"}).error(),
                  "Command is not awaiting an external result");
        // An id with no receipt gives a different error from a receipt in the wrong state.
        EXPECT_EQ(record_ledger_external_result(s, authority(), "9-x", {c.result, "t"}).error(), "Unknown command");
    }
}

// An outcome text longer than a receipt holds is cut at a character boundary,
// so the result is still recorded and the ledger still validates.
TEST(RemoteCommandLedger, AnOverlongResultTextIsCutToTheDetailLimit) {
    struct Case {
        std::string text;
        std::size_t kept;
    };
    const std::string euro = "\xE2\x82\xAC";  // three bytes
    std::string euros;
    while (euros.size() < 9000) euros += euro;
    // Text exactly at the limit is kept whole, and 20,000 bytes of ASCII are cut to the limit
    // itself. For the three-byte character the cut must fall on a multiple of three: with a limit
    // of 8192, the longest detail ValidatesALoadedLedger accepts, the remainder is 2, so 8190
    // bytes or 2730 characters remain.
    const Case cases[] = {
        {std::string(kMaxReceiptDetailBytes, 'x'), kMaxReceiptDetailBytes},
        {std::string(20000, 'y'), kMaxReceiptDetailBytes},
        {euros, kMaxReceiptDetailBytes - kMaxReceiptDetailBytes % 3},
    };
    for (const Case& c : cases) {
        manager::ManagerSnapshot s = fixture();
        const std::string id = id_at(kNow + 1000);
        ASSERT_TRUE(admit(s, command(id, action_of(R"({"operation":"saved_agent","agent":10,"expected_profile":"","remove":true})"))).ok());
        s.remote_commands[0].outcome = ReceiptState::Executing;
        ASSERT_TRUE(record_ledger_external_result(s, authority(), id, {ObservedClass::Refused, c.text}).ok());
        EXPECT_EQ(s.remote_commands[0].outcome, ReceiptState::Refused);
        EXPECT_EQ(s.remote_commands[0].detail.size(), c.kept);
        // The kept part must be an unchanged prefix, with no ellipsis or replacement character
        // added at the cut.
        EXPECT_TRUE(s.remote_commands[0].detail == c.text.substr(0, c.kept));
        EXPECT_TRUE(validate_remote_command_ledger(s.remote_commands).ok());
    }
}

TEST(RemoteCommandLedger, ARestartLeavesExecutingUncertainAfterReload) {
    manager::ManagerSnapshot s = fixture();
    // Receipt 0 becomes Executing, receipt 1 stays Accepted and receipt 2 becomes Completed, so
    // one restart shows how each of these states is treated.
    for (const char* tail : {"a", "b", "c"}) ASSERT_TRUE(admit(s, command(id_at(kNow + 1000, tail))).ok());
    s.remote_commands[0].outcome = ReceiptState::Executing;
    s.remote_commands[2].outcome = ReceiptState::Completed;
    s.remote_commands[2].detail = "done";

    // The snapshot is written to text and read back first, as after a real restart. The Executing
    // receipt must survive that and validate before recovery changes it.
    auto reloaded = manager::read_manager_snapshot(manager::write_manager_snapshot(s));
    ASSERT_TRUE(reloaded.ok()) << reloaded.error();
    ASSERT_TRUE(validate_remote_command_ledger(reloaded.value().remote_commands).ok());
    const std::vector<manager::Receipt> ledger =
        manager::recover_manager_state_after_restart(reloaded.value()).remote_commands;
    // An operation that was running may or may not have taken effect, so it can be called neither
    // failed nor ready to run again. The Accepted and Completed receipts keep both outcome and
    // detail.
    EXPECT_EQ(ledger[0].outcome, ReceiptState::Uncertain);
    EXPECT_EQ(ledger[0].detail, "Host restarted before the operation result was committed; reconcile before retrying");
    EXPECT_EQ(ledger[1].outcome, ReceiptState::Accepted);
    EXPECT_EQ(ledger[1].detail, "Durable acceptance pending");
    EXPECT_EQ(ledger[2].outcome, ReceiptState::Completed);
    EXPECT_EQ(ledger[2].detail, "done");
}

TEST(RemoteCommandLedger, ValidatesALoadedLedger) {
    manager::ManagerSnapshot s = fixture();
    ASSERT_TRUE(admit(s, command(id_at(kNow + 1000, "a"))).ok());
    const Action input = action_of(R"({"operation":"terminal","terminal":3,"action":{"action":"input","bytes":[1]}})");
    WorkspaceTargets terminals;
    // The lookup takes the workspace first and then the terminal. The snapshot in fixture() holds
    // no terminals, so this callback is what makes terminal 3 of workspace 5 a valid target.
    terminals.has_terminal = [](std::uint64_t w, std::uint64_t t) { return w == 5 && t == 3; };
    ASSERT_TRUE(
        admit_command_to_ledger(s, authority(), command(id_at(kNow + 1000, "b"), input), kNow, true, kSecret, terminals)
            .ok());
    const manager::Receipt good = s.remote_commands[0];
    // Terminal input bytes are removed when the receipt is stored, so this is a valid receipt
    // marked as not retained. The assertion below makes sure of it, because a later case puts the
    // bytes back.
    const manager::Receipt stripped = s.remote_commands[1];
    ASSERT_FALSE(stripped.payload_retained);

    struct Case {
        const char* name;
        std::function<void(std::vector<manager::Receipt>&)> edit;
        const char* failure;  // null: valid
    };
    // Each edit breaks one rule on a fresh copy of two valid receipts. Restoring the input while
    // the receipt says it was removed is refused, and so is the reverse, a message that lost
    // nothing but is marked as stripped. The over-capacity ledger is filled with copies of one
    // receipt yet reports its size, so the count is checked before duplicates.
    const Case cases[] = {
        {"as admitted", [](auto&) {}, nullptr},
        {"edited command", [](auto& l) { l[0].command.action = workspace_net::write_action_value(message(10, 2, "x")); },
         "Invalid remote command ledger"},
        {"id differs", [](auto& l) { l[0].id = "2-z"; }, "Invalid remote command ledger"},
        {"input kept though not retained",
         [&](auto& l) { l[1].command.action = workspace_net::write_action_value(input); },
         "Invalid remote command ledger"},
        {"message marked not retained", [](auto& l) { l[0].payload_retained = false; },
         "Invalid remote command ledger"},
        {"long detail", [](auto& l) { l[0].detail.assign(8193, 'd'); }, "Invalid remote command ledger"},
        {"detail at its limit", [](auto& l) { l[0].detail.assign(8192, 'd'); }, nullptr},
        {"duplicate key", [](auto& l) { l.push_back(l[0]); }, "Invalid remote command ledger"},
        {"over capacity", [](auto& l) { l.resize(kMaxLedgerReceipts + 1, l[0]); },
         "Remote command ledger capacity exceeded"},
    };
    for (const Case& c : cases) {
        std::vector<manager::Receipt> ledger{good, stripped};
        c.edit(ledger);
        auto checked = validate_remote_command_ledger(ledger);
        if (c.failure)
            EXPECT_EQ(checked.ok() ? "valid" : checked.error(), c.failure) << c.name;
        else
            EXPECT_TRUE(checked.ok()) << c.name << ": " << checked.error();
    }
}

TEST(RemoteCommandLedger, DerivesKeysFromTheAuthority) {
    const CommandAuthority a{"al\"ice", "laptop", "rw", "inc-1", 5, 0};
    // The key is the SHA-256 of a compact JSON array of user, device, workspace, target and
    // command id. JSON escaping keeps the fields apart even when a name contains a quote. The
    // incarnation and the end of admission are not in it, so a change in either leaves the key of
    // a command the same.
    EXPECT_EQ(remote_command_key(a, "1-x"), base::sha256_hex(R"(["al\"ice","laptop",5,"rw","1-x"])"));
    EXPECT_EQ(authority_source_identity(a), std::make_pair(std::string("rw"), std::string("inc-1")));
}

}  // namespace
}  // namespace vantoril::document_sync

namespace vantoril::document_sync {
namespace {

// A stored state from before deadlines were required still validates.
TEST(RemoteCommandLedger, AStoredLedgerStillValidates) {
    // The path is built from a macro that the build must define, so the test does not depend on
    // the directory it is started from.
    std::ifstream in(std::string(VANTORIL_SOURCE_DIR) + "/tests/manager/fixtures/manager-state.json", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto state = manager::read_manager_snapshot(bytes);
    ASSERT_TRUE(state.ok()) << state.error();
    // Without this check an empty ledger would validate and the test would pass without having
    // looked at a single receipt.
    ASSERT_FALSE(state.value().remote_commands.empty());
    auto checked = validate_remote_command_ledger(state.value().remote_commands);
    EXPECT_TRUE(checked.ok()) << checked.error();
}

}  // namespace
}  // namespace vantoril::document_sync

namespace vantoril::document_sync {
namespace {

TEST(RemoteCommandLedger, TheHostSecretIsMadeOnceAndABadFileIsKept) {
    // The process id keeps test processes that run at the same time apart, and remove_all clears
    // whatever an earlier process with the same id left behind.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("ledger-secret-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const auto path = dir / "remote-command-secret";
    auto made = load_or_create_ledger_secret(path);
    ASSERT_TRUE(made.ok()) << made.error();
    EXPECT_EQ(made.value().size(), 64u);
    // Masking with perms::all leaves the permission bits to compare. Only the owner may read or
    // write the file, because the secret protects the digests of pairing tokens.
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // The second call must read the file and not make a new secret. With another secret, the keyed
    // digests already in the ledger would no longer match their replays.
    EXPECT_EQ(load_or_create_ledger_secret(path).value(), made.value());

    // Three ways to be malformed: too short, the right length with a character that is not
    // hexadecimal, and valid characters with one too many.
    for (const std::string& bad : {std::string("short"), std::string(64, 'G'), std::string(65, 'a')}) {
        { std::ofstream(path, std::ios::binary | std::ios::trunc) << bad; }
        // The braces above close the stream, so the text is on disk before it is loaded. Loading
        // must fail and leave the file exactly as it was, since replacing it would silently change
        // the secret under existing receipts.
        auto loaded = load_or_create_ledger_secret(path);
        EXPECT_FALSE(loaded.ok()) << bad;
        std::ifstream in(path, std::ios::binary);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), bad);
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vantoril::document_sync
