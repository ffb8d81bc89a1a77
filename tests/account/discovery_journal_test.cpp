// The discovery journal: its file form, validation, and the queue of pending
// workspace operations that local changes build before the service replies.
#include <gtest/gtest.h>

#include <filesystem>

#include "account/discovery_journal.h"
#include "json/record.h"
#include "support/files.h"
#include "support/run_program.h"

namespace vantoril::account {
namespace {

namespace fs = std::filesystem;

// Account keys are 64 characters long; the file cases below show that 63 are refused.
const std::string kKey(64, 'a');

// The counter sits behind a shared pointer, so copies of the returned function go on with one
// count and no number comes twice in a test. The prefix "p" gives "p-1", then "p-2".
IdMaker counting_ids() {
    auto n = std::make_shared<int>(0);
    return [n](std::string_view prefix) { return std::string(prefix) + "-" + std::to_string(++*n); };
}

DiscoveryJournal journal_with_account() {
    DiscoveryJournal j;
    j.installation_id = "installation-1";
    // The subscript is there for its side effect: it inserts an entry with default values, not
    // enrolled and without workspaces.
    j.accounts[kKey];
    return j;
}

// Uses at(), so a missing account or workspace throws instead of being inserted by the check
// itself. The result refers into the journal and follows later changes; a test that needs the
// earlier state has to copy it.
const WorkspaceIntent& intent(const DiscoveryJournal& j, std::uint64_t key) {
    return j.accounts.at(kKey).workspaces.at(key);
}

// Publishes and confirms the workspace's current operation.
void confirm(DiscoveryJournal& j, std::uint64_t key, const std::string& remote = "ws-1", std::uint64_t revision = 1) {
    // Each pass completes the operation due next, queued ones before the intent's own, until none
    // is left. A failed ASSERT leaves only this helper, which also keeps the loop from running on
    // when a completion is refused; the calling test continues.
    while (auto op = current_workspace_operation(j, kKey, key))
        ASSERT_EQ(complete_workspace_operation(j, kKey, key, op->operation_id, remote, revision), JournalResult::Done);
}

TEST(DiscoveryJournalQueue, RenamesBeforeAnyReplyQueueTheUnconfirmedStates) {
    const IdMaker ids = counting_ids();
    // A confirmed workspace renamed twice: only the first rename's state is queued.
    DiscoveryJournal j = journal_with_account();
    // Local revisions count the states of one workspace: "Harbour" is 1, "Harbour 2" becomes 2 and
    // "Harbour 3" becomes 3.
    ASSERT_EQ(apply_published_workspaces(j, kKey, {{17, "Harbour"}}, ids), JournalResult::Done);
    confirm(j, 17);
    ASSERT_EQ(apply_published_workspaces(j, kKey, {{17, "Harbour 2"}}, ids), JournalResult::Done);
    ASSERT_EQ(apply_published_workspaces(j, kKey, {{17, "Harbour 3"}}, ids), JournalResult::Done);
    // Revision 1 was confirmed, so the first rename replaced it without queueing anything.
    // Revision 2 was still unconfirmed when the second rename came, so it moved into the queue and
    // the intent itself now holds revision 3.
    ASSERT_EQ(intent(j, 17).pending_operations.size(), 1u);
    EXPECT_EQ(intent(j, 17).pending_operations[0].local_revision, 2u);
    EXPECT_EQ(intent(j, 17).pending_operations[0].display_name, "Harbour 2");
    EXPECT_EQ(intent(j, 17).local_revision, 3u);
    // The pending one is sent first, carrying what the service last confirmed.
    auto next = current_workspace_operation(j, kKey, 17);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->display_name, "Harbour 2");
    EXPECT_EQ(next->remote_workspace_id, std::optional<std::string>("ws-1"));

    // A never confirmed workspace renamed twice has two pending operations.
    DiscoveryJournal fresh = journal_with_account();
    ASSERT_EQ(apply_published_workspaces(fresh, kKey, {{5, "A"}}, ids), JournalResult::Done);
    ASSERT_EQ(apply_published_workspaces(fresh, kKey, {{5, "B"}}, ids), JournalResult::Done);
    ASSERT_EQ(apply_published_workspaces(fresh, kKey, {{5, "C"}}, ids), JournalResult::Done);
    // Nothing was confirmed here, so "A" and "B" both wait in the queue while "C" is the intent's
    // own state. With the confirmed workspace above, the same number of renames left one entry.
    EXPECT_EQ(intent(fresh, 5).pending_operations.size(), 2u);
    EXPECT_EQ(validate_discovery_journal(fresh), JournalResult::Done);
}

TEST(DiscoveryJournalQueue, CompletionTakesTheOldestFirstAndPassesTheRemoteIdOn) {
    const IdMaker ids = counting_ids();
    DiscoveryJournal j = journal_with_account();
    ASSERT_EQ(apply_published_workspaces(j, kKey, {{5, "A"}}, ids), JournalResult::Done);
    ASSERT_EQ(apply_published_workspaces(j, kKey, {{5, "B"}}, ids), JournalResult::Done);
    // The list is the full set of published workspaces, so leaving 5 out asks for its withdrawal.
    // The entry stays, now wanted absent, because the service still has to be told; "B" joins "A"
    // in the queue.
    ASSERT_EQ(apply_published_workspaces(j, kKey, {}, ids), JournalResult::Done);
    // A copy, not a reference, so that the refused completion below can be compared with the state
    // before it.
    const WorkspaceIntent before = intent(j, 5);
    ASSERT_EQ(before.pending_operations.size(), 2u);
    EXPECT_EQ(before.desired_state, DesiredState::Absent);
    // Not the oldest: refused, nothing changes.
    EXPECT_EQ(complete_workspace_operation(j, kKey, 5, before.pending_operations[1].operation_id, "ws-9", 1),
              JournalResult::Conflict);
    EXPECT_EQ(intent(j, 5), before);
    ASSERT_EQ(complete_workspace_operation(j, kKey, 5, before.pending_operations[0].operation_id, "ws-9", 1),
              JournalResult::Done);
    // With "A" done, the front of the queue is "B". It was queued before any remote id was known,
    // and takes the id and revision 1 from the reply to "A", so it can be sent as an update of
    // ws-9.
    EXPECT_EQ(intent(j, 5).pending_operations[0].remote_workspace_id, std::optional<std::string>("ws-9"));
    EXPECT_EQ(intent(j, 5).pending_operations[0].registration_revision, std::optional<std::uint64_t>(1));
    // The reply to "B" carries revision 2, which is handed on to the withdrawal in the same way.
    ASSERT_EQ(complete_workspace_operation(j, kKey, 5, before.pending_operations[1].operation_id, "ws-9", 2),
              JournalResult::Done);
    // The withdraw now knows what to withdraw, and the expected revision.
    auto withdraw = current_workspace_operation(j, kKey, 5);
    ASSERT_TRUE(withdraw);
    EXPECT_EQ(withdraw->desired_state, DesiredState::Absent);
    EXPECT_EQ(withdraw->remote_workspace_id, std::optional<std::string>("ws-9"));
    EXPECT_EQ(withdraw->registration_revision, std::optional<std::uint64_t>(2));
    ASSERT_EQ(complete_workspace_operation(j, kKey, 5, withdraw->operation_id, "ws-9", 3), JournalResult::Done);
    // The withdrawal was the intent's own state, so completing it confirms the intent, and no
    // operation is left to send.
    EXPECT_TRUE(intent(j, 5).confirmed());
    EXPECT_FALSE(current_workspace_operation(j, kKey, 5));
    EXPECT_TRUE(published_registrations_of(j, kKey).empty());
}

TEST(DiscoveryJournalQueue, AFullQueueRefusesTheWholeList) {
    const IdMaker ids = counting_ids();
    DiscoveryJournal j = journal_with_account();
    ASSERT_EQ(apply_published_workspaces(j, kKey, {{1, "n0"}, {2, "Other"}}, ids), JournalResult::Done);
    // Starting from "n0", eight renames queue "n0" to "n7" and leave "n8" as the intent's own
    // state, which fills the queue of eight.
    for (int i = 1; i <= 8; ++i)
        ASSERT_EQ(apply_published_workspaces(j, kKey, {{1, "n" + std::to_string(i)}, {2, "Other"}}, ids),
                  JournalResult::Done);
    ASSERT_EQ(intent(j, 1).pending_operations.size(), 8u);
    const DiscoveryJournal before = j;
    // "n9" would have to queue "n8" as a ninth entry. The rename of workspace 2 has room in its
    // own queue, yet it must not be applied either: a list is taken whole or not at all.
    EXPECT_EQ(apply_published_workspaces(j, kKey, {{1, "n9"}, {2, "Other renamed"}}, ids), JournalResult::Conflict);
    EXPECT_EQ(j, before);
}

TEST(DiscoveryJournalQueue, BadListsAreRefusedAndChangeNothing) {
    const IdMaker ids = counting_ids();
    // A zero key, a key given twice and a name that ends in a space. In the second list the first
    // entry would be valid alone, so the empty map checked below also shows that nothing is stored
    // before the whole list has passed.
    const std::vector<std::vector<std::pair<std::uint64_t, std::string>>> lists = {
        {{0, "Zero"}},
        {{3, "A"}, {3, "B"}},
        {{3, "Trailing "}},
    };
    for (const auto& list : lists) {
        // A new journal for each list, so that what one list might leave behind cannot affect the
        // next.
        DiscoveryJournal j = journal_with_account();
        EXPECT_EQ(apply_published_workspaces(j, kKey, list, ids), JournalResult::Invalid);
        EXPECT_TRUE(j.accounts.at(kKey).workspaces.empty());
    }
    DiscoveryJournal j = journal_with_account();
    // The list itself is good here; the id maker returns an empty text, which is no valid
    // operation id, and the workspace must not be stored without one.
    EXPECT_EQ(apply_published_workspaces(j, kKey, {{3, "A"}}, [](std::string_view) { return std::string(); }),
              JournalResult::Invalid);
    EXPECT_TRUE(j.accounts.at(kKey).workspaces.empty());
}

TEST(DiscoveryJournalQueue, RegistrationStateIsRecordedOnTheOperationAboutToBeSent) {
    const IdMaker ids = counting_ids();
    DiscoveryJournal j = journal_with_account();
    ASSERT_EQ(apply_published_workspaces(j, kKey, {{5, "A"}}, ids), JournalResult::Done);
    ASSERT_EQ(apply_published_workspaces(j, kKey, {{5, "B"}}, ids), JournalResult::Done);
    // "A" is queued and "B" is the intent's own state, so the operation about to be sent is the
    // one for "A".
    const auto next = current_workspace_operation(j, kKey, 5);
    // An operation id that is not the current one is a conflict, while an empty remote id is
    // invalid input. Neither refusal marks the operation as checked, or the good record after them
    // would be refused too.
    EXPECT_EQ(record_registration_state(j, kKey, 5, "workspace-99", std::nullopt), JournalResult::Conflict);
    EXPECT_EQ(record_registration_state(j, kKey, 5, next->operation_id, RegistrationRef{"", 1}), JournalResult::Invalid);
    ASSERT_EQ(record_registration_state(j, kKey, 5, next->operation_id, RegistrationRef{"ws-4", 7}),
              JournalResult::Done);
    const WorkspaceOperationIntent& oldest = intent(j, 5).pending_operations.front();
    EXPECT_EQ(oldest.remote_workspace_id, std::optional<std::string>("ws-4"));
    EXPECT_EQ(oldest.registration_revision, std::optional<std::uint64_t>(7));
    EXPECT_TRUE(oldest.registration_state_checked);
    // Only the queued operation was checked; the intent's own operation has yet to be looked up
    // when its turn comes.
    EXPECT_FALSE(intent(j, 5).registration_state_checked);
    // Checked once: a second record is refused.
    EXPECT_EQ(record_registration_state(j, kKey, 5, next->operation_id, std::nullopt), JournalResult::Conflict);
}

TEST(DiscoveryJournalAvailability, IntentsQueueAndConfirmInOrder) {
    DiscoveryJournal j = journal_with_account();
    EXPECT_EQ(std::get<JournalResult>(offer_availability_intent(j, kKey, true, "availability-1")),
              JournalResult::Conflict);  // not enrolled
    ASSERT_TRUE(std::holds_alternative<EnrollmentIntent>(begin_enrollment(j, kKey, "enroll-1", "inc-1")));
    // An existing intent is kept; the texts given again are dropped.
    EXPECT_EQ(std::get<EnrollmentIntent>(begin_enrollment(j, kKey, "enroll-2", "inc-2")).operation_id, "enroll-1");
    // "enroll-2" was dropped by the call above, so a result that names it matches no intent.
    EXPECT_EQ(record_enrollment_result(j, kKey, "enroll-2", "device-1", 1, true, 4), JournalResult::Conflict);
    // From here on the enrolment says that availability is on, at policy revision 4.
    ASSERT_EQ(record_enrollment_result(j, kKey, "enroll-1", "device-1", 1, true, 4), JournalResult::Done);
    // The returned bool tells whether an intent was queued. An offer is compared with the newest
    // queued intent or, with none queued, with the enrolment: on equals on, so nothing is queued;
    // off differs; on differs from the queued off; on again equals the queued on.
    EXPECT_FALSE(std::get<bool>(offer_availability_intent(j, kKey, true, "availability-1")));
    EXPECT_TRUE(std::get<bool>(offer_availability_intent(j, kKey, false, "availability-1")));
    EXPECT_TRUE(std::get<bool>(offer_availability_intent(j, kKey, true, "availability-2")));
    EXPECT_FALSE(std::get<bool>(offer_availability_intent(j, kKey, true, "availability-3")));
    ASSERT_EQ(j.accounts.at(kKey).availability_operations.size(), 2u);
    // Equal to the expected revision: refused.
    EXPECT_EQ(record_availability_result(j, kKey, "availability-1", false, 4), JournalResult::Conflict);
    // The first intent expected revision 4, so 5 is the first value that can be its result.
    ASSERT_EQ(record_availability_result(j, kKey, "availability-1", false, 5), JournalResult::Done);
    // The remaining intent, on, now expects the revision just confirmed. Without that step its own
    // result would be compared with the outdated 4.
    EXPECT_EQ(first_availability_intent(j, kKey)->expected_policy_revision, 5u);
    // The enrolment shows what the service confirmed last, off, although the queued intent asks
    // for on.
    EXPECT_EQ(enrollment_of(j, kKey)->availability_enabled, std::optional<bool>(false));
}

TEST(DiscoveryJournalAvailability, WithdrawingAllMakesEveryWorkspaceAbsentAndConfirmed) {
    const IdMaker ids = counting_ids();
    DiscoveryJournal j = journal_with_account();
    ASSERT_EQ(apply_published_workspaces(j, kKey, {{1, "A"}, {2, "B"}}, ids), JournalResult::Done);
    confirm(j, 1);
    // Sets up two different starts: workspace 1 is confirmed and has a remote id, workspace 2 was
    // never confirmed and has "B" in its queue behind the newer "B2".
    ASSERT_EQ(apply_published_workspaces(j, kKey, {{1, "A"}, {2, "B2"}}, ids), JournalResult::Done);
    EXPECT_TRUE(std::get<bool>(withdraw_all_registrations(j, kKey)));
    // Both end in the same state without any operation being completed: absent, confirmed, with no
    // queue and no remote id. Nothing is left to send for them.
    for (std::uint64_t k : {1u, 2u}) {
        EXPECT_EQ(intent(j, k).desired_state, DesiredState::Absent);
        EXPECT_TRUE(intent(j, k).confirmed());
        EXPECT_TRUE(intent(j, k).pending_operations.empty());
        EXPECT_FALSE(intent(j, k).remote_workspace_id);
    }
    // False says that nothing changed, as both workspaces were already settled.
    EXPECT_FALSE(std::get<bool>(withdraw_all_registrations(j, kKey)));

    // A confirmed, already withdrawn intent that still holds a queue: the
    // queue goes and the intent's state is settled again.
    WorkspaceIntent& settled = j.accounts.at(kKey).workspaces.at(1);
    settled.registration_state_checked = true;
    // Revision 1 has to lie below the intent's own local revision for the queue to be valid. The
    // validation after it makes sure the test starts from a journal that could really be loaded.
    settled.pending_operations.push_back({"workspace-77", "A", DesiredState::Present, 1, {}, {}, false});
    ASSERT_EQ(validate_discovery_journal(j), JournalResult::Done);
    EXPECT_TRUE(std::get<bool>(withdraw_all_registrations(j, kKey)));
    EXPECT_TRUE(intent(j, 1).pending_operations.empty());
    // Set to true above, so this shows that settling the intent resets the mark along with
    // clearing the queue.
    EXPECT_FALSE(intent(j, 1).registration_state_checked);
    EXPECT_TRUE(intent(j, 1).confirmed());
}

TEST(DiscoveryJournalPresence, AMatchingIntentKeepsStartedANewConnectionResetsIt) {
    DiscoveryJournal j = journal_with_account();
    ASSERT_TRUE(std::holds_alternative<PresenceIntent>(begin_presence(j, kKey, "inc-1", "connection-1", 1)));
    // The mark must name the connection the intent was made for; a late start report from another
    // connection changes nothing.
    EXPECT_EQ(mark_presence_started(j, kKey, "inc-1", "connection-2"), JournalResult::Conflict);
    ASSERT_EQ(mark_presence_started(j, kKey, "inc-1", "connection-1"), JournalResult::Done);
    // The same incarnation, connection and device revision return the stored intent, so started
    // stays true. A new connection replaces it and has to be started again.
    EXPECT_TRUE(std::get<PresenceIntent>(begin_presence(j, kKey, "inc-1", "connection-1", 1)).started);
    EXPECT_FALSE(std::get<PresenceIntent>(begin_presence(j, kKey, "inc-1", "connection-2", 1)).started);
    // The space makes the incarnation id invalid, which is reported as Invalid rather than as a
    // conflict with the stored intent.
    EXPECT_EQ(std::get<JournalResult>(begin_presence(j, kKey, "inc 1", "connection-2", 1)), JournalResult::Invalid);
}

TEST(DiscoveryJournalLimits, TheSeventeenthAccountAndABadDirectoryAreRefused) {
    DiscoveryJournal j;
    j.installation_id = "installation-1";
    // Indexing the literal gives one of its 16 digits, so the keys differ in their last character
    // and the journal holds exactly 16 accounts.
    for (int i = 0; i < 16; ++i) j.accounts[std::string(63, 'a') + "0123456789abcdef"[i]];
    const DiscoveryJournal before = j;
    // account_entry adds a missing account, but a seventeenth is refused, and the comparison after
    // it shows that no empty entry was left behind.
    EXPECT_EQ(std::get<JournalResult>(account_entry(j, std::string(64, 'b'))), JournalResult::Invalid);
    EXPECT_EQ(j, before);

    DiscoveryJournal d = journal_with_account();
    DirectoryCache good{1, {{"device-1", "Desk", true, DevicePresence::Online, {}}}};
    ASSERT_EQ(store_directory_cache(d, kKey, good), JournalResult::Done);
    DirectoryCache twice = good;
    twice.devices.push_back(twice.devices[0]);
    // Row keys must be unique within the directory. The refused cache does not replace the good
    // one stored before it.
    EXPECT_EQ(store_directory_cache(d, kKey, twice), JournalResult::Invalid);
    EXPECT_EQ(*directory_cache_of(d, kKey), good);
}

// Journal texts with one account and one workspace; `ws` is the workspace's body.
std::string journal_text(const std::string& ws, const std::string& key = kKey, const std::string& top = "") {
    // The workspace always gets the key 17. The text in top is put in directly after the
    // installation id, so it has to begin with a comma.
    return R"({"version": 1, "revision": 3, "installation_id": "installation-1")" + top +
           R"(, "accounts": {")" + key +
           R"(": {"availability_enabled": true, "availability_operations": [], "enrollment": null,
           "workspaces": {"17": )" +
           ws + R"(}, "presence": null, "directory_cache": null}}})";
}

// Local and confirmed revision are both 2, so this intent loads as confirmed. It has no
// "pending_operations" key, the form older journals have.
const std::string kOldIntent =
    R"({"operation_id": "workspace-1", "display_name": "Harbour", "desired_state": "present", "local_revision": 2,
        "confirmed_local_revision": 2, "remote_workspace_id": "ws-1", "registration_revision": 1,
        "registration_state_checked": false})";

// The intent's own id is "workspace-9", so a pending entry with that id collides with it. The
// confirmed revision is passed as text so that a case can give null as well as a number.
std::string with_pending(const std::string& pending, std::uint64_t local = 5, const std::string& confirmed = "null") {
    return R"({"operation_id": "workspace-9", "display_name": "Harbour", "desired_state": "present", "local_revision": )" +
           std::to_string(local) + R"(, "confirmed_local_revision": )" + confirmed +
           R"(, "remote_workspace_id": null, "registration_revision": null, "pending_operations": [)" + pending +
           R"(], "registration_state_checked": false})";
}

// Writes the desired state as an object with one key, {"absent": null}, where the intents around
// it use a plain string. The cases built with it therefore cover both spellings. The optional
// members are left out.
std::string pending(const std::string& id, std::uint64_t local, const std::string& name = "Harbour") {
    return R"({"operation_id": ")" + id + R"(", "display_name": ")" + name +
           R"(", "desired_state": {"absent": null}, "local_revision": )" + std::to_string(local) + "}";
}

// A journal whose one account holds an enrolment; `registration` follows its "registration_id".
std::string enrolment_text(const std::string& registration) {
    // The registration text starts with the id's value and brings the keys up to the policy
    // revision, so a case can null one of them. A registration is accepted whole or not at all:
    // one without its availability is corrupt, while an enrolment with none of these members
    // loads.
    return R"({"version": 1, "revision": 3, "installation_id": "installation-1", "accounts": {")" + kKey +
           R"(": {"enrollment": {"operation_id": "enroll-1", "host_incarnation": "incarnation-1",
           "registration_id": )" + registration + R"(, "policy_revision": 2}}}})";
}

// One journal text with the outcome expected from loading it; the name is printed when the case
// fails.
struct FileCase {
    const char* name;
    std::string text;
    std::optional<JournalResult> failure;  // none: loads
};

// Writes each text to a file and loads it, so reading and validation are tested together. Most
// refusals are Corrupt; the directory that repeats a device is read but breaks a rule, and comes
// back as Invalid.
TEST(DiscoveryJournalFile, FormsReadAndValidateAsTheRecordsSay) {
    // Pending revisions must rise strictly and stay below the intent's own: under 5, the pair 2, 4
    // loads, while 3, 3 and 2, 5 do not. A confirmed revision lies between 1 and the local one.
    // Names may have 160 bytes and no space at either end, a no-break space included. Version
    // 4294967296 is one more than 32 unsigned bits can hold, so it must not wrap to a small
    // number.
    const std::vector<FileCase> cases = {
        // A journal written before pending operations existed reads with an empty queue.
        {"without pending operations", journal_text(kOldIntent), std::nullopt},
        {"optional keys left out", journal_text(R"({"operation_id": "workspace-1", "display_name": "Harbour",
            "desired_state": "present", "local_revision": 1})"), std::nullopt},
        {"an account with no keys", R"({"version": 1, "revision": 1, "installation_id": "installation-1",
            "accounts": {")" + kKey + R"(": {}}})", std::nullopt},
        {"presence with an unknown key skipped", R"({"version": 1, "revision": 1, "installation_id": "installation-1",
            "accounts": {")" + kKey + R"(": {"presence": {"host_incarnation": "h", "connection_id": "c",
            "device_revision": 1, "started": false, "later": 1}}}})", std::nullopt},
        {"presence null", R"({"version": 1, "revision": 1, "installation_id": "installation-1",
            "accounts": {")" + kKey + R"(": {"presence":
             null}}})", std::nullopt},
        {"presence almost null", R"({"version": 1, "revision": 1, "installation_id": "installation-1",
            "accounts": {")" + kKey + R"(": {"presence": nul}}})", JournalResult::Corrupt},
        {"without accounts", R"({"version": 1, "revision": 1, "installation_id": "installation-1"})", std::nullopt},
        {"unknown root key skipped", journal_text(kOldIntent, kKey, R"(, "later": 1)"), std::nullopt},
        {"upper-case account key", journal_text(kOldIntent, std::string(64, 'A')), std::nullopt},
        {"63-digit account key", journal_text(kOldIntent, std::string(63, 'a')), JournalResult::Corrupt},
        {"version 2", R"({"version": 2, "revision": 1, "installation_id": "installation-1"})", JournalResult::Corrupt},
        {"version too large", R"({"version": 4294967296, "revision": 1, "installation_id": "i"})",
         JournalResult::Corrupt},
        {"version -1", R"({"version": -1, "revision": 1, "installation_id": "installation-1"})",
         JournalResult::Corrupt},
        {"installation id with a space", R"({"version": 1, "revision": 1, "installation_id": "inst 1"})",
         JournalResult::Corrupt},
        {"pending 2, 4 under 5", journal_text(with_pending(pending("workspace-1", 2) + "," + pending("workspace-2", 4))),
         std::nullopt},
        {"pending 3, 3", journal_text(with_pending(pending("workspace-1", 3) + "," + pending("workspace-2", 3))),
         JournalResult::Corrupt},
        {"pending 2, 5 under 5",
         journal_text(with_pending(pending("workspace-1", 2) + "," + pending("workspace-2", 5))),
         JournalResult::Corrupt},
        {"pending reuses the intent's id", journal_text(with_pending(pending("workspace-9", 2))),
         JournalResult::Corrupt},
        {"pending ids repeated", journal_text(with_pending(pending("workspace-1", 2) + "," + pending("workspace-1", 3))),
         JournalResult::Corrupt},
        {"confirmed above local", journal_text(with_pending("", 5, "6")), JournalResult::Corrupt},
        {"confirmed 0", journal_text(with_pending("", 5, "0")), JournalResult::Corrupt},
        {"confirmed equal to local", journal_text(with_pending("", 5, "5")), std::nullopt},
        {"pending name with a leading space", journal_text(with_pending(pending("workspace-1", 2, " Harbour"))),
         JournalResult::Corrupt},
        {"pending name with a trailing no-break space",
         journal_text(with_pending(pending("workspace-1", 2, "Harbour\u00a0"))), JournalResult::Corrupt},
        {"pending name of 160 bytes", journal_text(with_pending(pending("workspace-1", 2, std::string(160, 'h')))),
         std::nullopt},
        {"pending name of 161 bytes", journal_text(with_pending(pending("workspace-1", 2, std::string(161, 'h')))),
         JournalResult::Corrupt},
        {"enrolment whole", enrolment_text(R"("reg-1", "registration_revision": 1, "availability_enabled": true)"),
         std::nullopt},
        {"enrolment without its availability",
         enrolment_text(R"("reg-1", "registration_revision": 1, "availability_enabled": null)"),
         JournalResult::Corrupt},
        {"an unknown intent key skipped",
         journal_text(R"({"operation_id": "workspace-1", "display_name": "Harbour", "desired_state": "present",
            "local_revision": 1, "x": 1})"), std::nullopt},
        // Array forms: the optional members at the end may be left off.
        {"intent as an array of its required members", journal_text(R"(["workspace-1", "Harbour", "absent", 1])"),
         std::nullopt},
        {"intent as a whole array",
         journal_text(R"(["workspace-1", "Harbour", {"present": null}, 2, 1, "ws-1", 1, [], true])"), std::nullopt},
        {"intent array without its revision", journal_text(R"(["workspace-1", "Harbour", "present"])"),
         JournalResult::Corrupt},
        {"intent array one too long",
         journal_text(R"(["workspace-1", "Harbour", "present", 2, 1, "ws-1", 1, [], true, 0])"),
         JournalResult::Corrupt},
        {"pending operation as an array",
         journal_text(with_pending(R"(["workspace-1", "Harbour", "present", 2])")), std::nullopt},
        {"enrolment as an array of its required members",
         R"({"version": 1, "revision": 3, "installation_id": "installation-1", "accounts": {")" + kKey +
             R"(": {"enrollment": ["enroll-1", "incarnation-1"]}}})",
         std::nullopt},
        {"directory with a repeated device",
         R"({"version": 1, "revision": 1, "installation_id": "installation-1", "accounts": {")" + kKey +
             R"(": {"directory_cache": {"confirmed_at_epoch_seconds": 5, "devices": [
             {"row_key": "d-1", "display_name": "Desk", "is_this_computer": false, "presence": "online", "workspaces": []},
             {"row_key": "d-1", "display_name": "Den", "is_this_computer": false, "presence": "offline", "workspaces": []}
             ]}}}})",
         JournalResult::Invalid},
        {"desired state with a capital", journal_text(with_pending(R"({"operation_id": "workspace-1",
            "display_name": "H", "desired_state": "Absent", "local_revision": 2})")),
         JournalResult::Corrupt},
    };
    for (const FileCase& c : cases) {
        // A directory of its own for each case, so no case can load the file of another.
        test::TempDir dir;
        const fs::path path = fs::path(dir.path()) / "workspace-discovery.json";
        test::write_file(path, c.text);
        auto loaded = load_discovery_journal(path);
        if (c.failure) {
            // Has to stop the test on failure, because the std::get below would throw on the other
            // alternative.
            ASSERT_TRUE(std::holds_alternative<JournalResult>(loaded)) << c.name;
            EXPECT_EQ(std::get<JournalResult>(loaded), *c.failure) << c.name;
        } else {
            EXPECT_TRUE(std::holds_alternative<DiscoveryJournal>(loaded)) << c.name;
        }
    }
}

// A journal whose presence and directory cache a newer version wrote.
std::string journal_with(const std::string& presence, const std::string& cache = "null") {
    // Both arguments are put in as raw JSON, so a case can pass an object, an array or null.
    return R"({"version": 1, "revision": 3, "installation_id": "installation-1", "accounts": {")" + kKey +
           R"(": {"presence": )" + presence + R"(, "directory_cache": )" + cache + "}}}";
}

TEST(DiscoveryJournalFile, APresenceAndADirectoryFromANewerVersionStillLoad) {
    // A missing started reads as false, but an explicit null is refused. Unknown keys in an object
    // are skipped, while a fifth array value is refused, since a value without a key cannot be
    // told apart as something newer.
    const struct {
        const char* name;
        std::string text;
        std::optional<bool> started;  // none: the journal does not load
    } cases[] = {
        {"no started", journal_with(R"({"host_incarnation": "inc-1", "connection_id": "c-1", "device_revision": 2})"),
         false},
        {"started and a later key",
         journal_with(R"({"host_incarnation": "inc-1", "connection_id": "c-1", "device_revision": 2, "started": true,)"
                      R"( "lease": {"ms": 1}})"),
         true},
        {"the first three values", journal_with(R"(["inc-1", "c-1", 2])"), false},
        {"all four values", journal_with(R"(["inc-1", "c-1", 2, true])"), true},
        {"five values", journal_with(R"(["inc-1", "c-1", 2, true, 1])"), std::nullopt},
        {"started null", journal_with(R"({"host_incarnation": "inc-1", "connection_id": "c-1", "device_revision": 2,)"
                                      R"( "started": null})"),
         std::nullopt},
        {"device revision 0", journal_with(R"({"host_incarnation": "inc-1", "connection_id": "c-1", "device_revision": 0})"),
         std::nullopt},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        const fs::path path = fs::path(dir.path()) / "workspace-discovery.json";
        test::write_file(path, c.text);
        auto loaded = load_discovery_journal(path);
        const auto* journal = std::get_if<DiscoveryJournal>(&loaded);
        // Checks both outcomes in one comparison: a journal must have loaded exactly when the case
        // expects a value for started.
        ASSERT_EQ(journal != nullptr, c.started.has_value()) << c.name;
        // Cases that are meant to fail end here, before the null journal would be used.
        if (!journal) continue;
        const PresenceIntent* presence = presence_of(*journal, kKey);
        ASSERT_TRUE(presence) << c.name;
        EXPECT_EQ(presence->started, *c.started) << c.name;
        EXPECT_EQ(presence->device_revision, 2u) << c.name;
    }
    // The cached directory's rows skip what they do not know.
    test::TempDir dir;
    const fs::path path = fs::path(dir.path()) / "workspace-discovery.json";
    // An unknown key at each level: "signature" in the cache, "colour" in a device and "pinned" in
    // a workspace.
    test::write_file(path, journal_with("null", R"({"confirmed_at_epoch_seconds": 5, "signature": "x", "devices": [
        {"row_key": "device-1", "display_name": "Desk", "is_this_computer": false, "presence": "online", "colour": 3,
         "workspaces": [{"row_key": "ws-1", "display_name": "Harbour", "presence": "offline", "pinned": true}]}]})"));
    auto loaded = load_discovery_journal(path);
    const auto* journal = std::get_if<DiscoveryJournal>(&loaded);
    ASSERT_TRUE(journal);
    const DirectoryCache* cache = directory_cache_of(*journal, kKey);
    ASSERT_TRUE(cache);
    // Comparing the whole value also proves that the known members beside the unknown ones were
    // kept. The extra parentheses are needed because the macro would otherwise split its argument
    // at the commas inside the braces.
    EXPECT_EQ(*cache, (DirectoryCache{5, {{"device-1", "Desk", false, DevicePresence::Online,
                                          {{"ws-1", "Harbour", DevicePresence::Offline}}}}}));
}

TEST(DiscoveryJournalFile, AnOldJournalIsWrittenBackWholeWithItsQueueKey) {
    test::TempDir dir;
    const fs::path path = fs::path(dir.path()) / "workspace-discovery.json";
    test::write_file(path, journal_text(kOldIntent));
    auto loaded = load_discovery_journal(path);
    ASSERT_TRUE(std::holds_alternative<DiscoveryJournal>(loaded));
    DiscoveryJournal j = std::get<DiscoveryJournal>(loaded);
    EXPECT_TRUE(j.accounts.at(kKey).workspaces.at(17).confirmed());
    // 3 is the revision the file was written with; a save has to name the revision it replaces.
    ASSERT_EQ(save_discovery_journal(j, path, 3), JournalResult::Done);
    const std::string text = test::read_file(path);
    // The empty queue is written out as a key of its own, ahead of "registration_state_checked",
    // though the file that was read had none.
    EXPECT_NE(text.find("\"pending_operations\": []"), std::string::npos);
    EXPECT_LT(text.find("\"pending_operations\""), text.find("\"registration_state_checked\""));
}

TEST(DiscoveryJournalFile, ARepeatedAccountKeyKeepsTheLaterEntry) {
    test::TempDir dir;
    const fs::path path = fs::path(dir.path()) / "workspace-discovery.json";
    test::write_file(path, R"({"version": 1, "revision": 1, "installation_id": "installation-1", "accounts": {")" +
                               kKey + R"(": {"availability_enabled": false}, ")" + kKey +
                               R"(": {"availability_enabled": true}}})");
    auto loaded = load_discovery_journal(path);
    const auto* journal = std::get_if<DiscoveryJournal>(&loaded);
    ASSERT_TRUE(journal);
    // The entries are not merged: the second one replaces the first, and with it availability goes
    // from false to true.
    ASSERT_EQ(journal->accounts.size(), 1u);
    EXPECT_TRUE(journal->accounts.at(kKey).availability_enabled);
}

// Two spaces of indentation, the root's keys in their order, an empty account map written out.
TEST(DiscoveryJournalFile, AJournalWithoutAccountsIsWrittenBackWithAnEmptyMap) {
    test::TempDir dir;
    const fs::path path = fs::path(dir.path()) / "workspace-discovery.json";
    test::write_file(path, R"({"version": 1, "revision": 1, "installation_id": "installation-1"})");
    auto loaded = load_discovery_journal(path);
    ASSERT_TRUE(std::holds_alternative<DiscoveryJournal>(loaded));
    DiscoveryJournal j = std::get<DiscoveryJournal>(loaded);
    EXPECT_TRUE(j.accounts.empty());
    ASSERT_EQ(save_discovery_journal(j, path, 1), JournalResult::Done);
    // A successful save raises the revision in memory too, from 1 to 2, so the next save can name
    // it as the expected one.
    EXPECT_EQ(j.revision, 2u);
    // Compared as exact text, which also fixes that no line break follows the last brace.
    EXPECT_EQ(test::read_file(path), "{\n  \"version\": 1,\n  \"revision\": 2,\n  \"installation_id\": "
                                     "\"installation-1\",\n  \"accounts\": {}\n}");
}

// Refused saves write nothing and leave the in-memory revision for a retry.
TEST(DiscoveryJournalFile, ARefusedSaveWritesNothingAndKeepsItsRevision) {
    test::TempDir dir;
    const fs::path path = fs::path(dir.path()) / "workspace-discovery.json";
    DiscoveryJournal j = journal_with_account();
    // 0 means that no file is expected yet. The journal becomes revision 1, in memory and in the
    // file, as the comparison after it shows.
    ASSERT_EQ(save_discovery_journal(j, path, 0), JournalResult::Done);
    EXPECT_EQ(std::get<DiscoveryJournal>(load_discovery_journal(path)), j);
    // A second new journal expecting no file.
    DiscoveryJournal stale = journal_with_account();
    // The file now exists at revision 1, so a second writer that expects none must not replace it.
    // Its own revision stays 0.
    EXPECT_EQ(save_discovery_journal(stale, path, 0), JournalResult::Conflict);
    EXPECT_EQ(stale.revision, 0u);
    // An expected revision other than the one in memory.
    EXPECT_EQ(save_discovery_journal(j, path, 0), JournalResult::Conflict);
    // A journal that breaks a rule.
    j.installation_id = "installation 1";
    // The expected revision is right this time, so it is the space in the installation id that
    // gets the save refused.
    EXPECT_EQ(save_discovery_journal(j, path, 1), JournalResult::Corrupt);
    EXPECT_EQ(j.revision, 1u);
    // Read from the file, which still has the earlier id.
    EXPECT_EQ(std::get<DiscoveryJournal>(load_discovery_journal(path)).installation_id, "installation-1");
    j.installation_id = "installation-1";
    // The same expected revision works once the id is valid again, which it could not if a refused
    // save had raised the revision.
    ASSERT_EQ(save_discovery_journal(j, path, 1), JournalResult::Done);
    EXPECT_EQ(std::get<DiscoveryJournal>(load_discovery_journal(path)).revision, 2u);
    // No temporary file is left beside the journal.
    std::size_t files = 0;
    // Counts everything in the directory, so a temporary file left by a refused save would show as
    // well as one from a successful save.
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) ++files;
    EXPECT_EQ(files, 1u);
}

TEST(DiscoveryJournalFile, ADamagedJournalIsNeverOverwritten) {
    test::TempDir dir;
    const fs::path path = fs::path(dir.path()) / "workspace-discovery.json";
    // Two pending operations with the same local revision 3, which the loader refuses.
    const std::string damaged = journal_text(with_pending(pending("workspace-1", 3) + "," + pending("workspace-2", 3)));
    test::write_file(path, damaged);
    DiscoveryJournal fresh;
    fresh.installation_id = "installation-2";
    // The new journal is valid, so Corrupt speaks of the file on disk: it is read before it would
    // be replaced, and a file that cannot be loaded is left as it is for its owner to recover.
    EXPECT_EQ(save_discovery_journal(fresh, path, 0), JournalResult::Corrupt);
    EXPECT_EQ(test::read_file(path), damaged);
}

TEST(DiscoveryJournalFile, SizeLimitIsOneMebibyte) {
    test::TempDir dir;
    const fs::path path = fs::path(dir.path()) / "workspace-discovery.json";
    const std::string base = R"({"version": 1, "revision": 1, "installation_id": "installation-1"})";
    // JSON allows spaces after the value, so the padding changes only the size. The file is
    // brought to exactly 1048576 bytes, 1024 times 1024, and still loads; the one byte more below
    // is refused as Corrupt.
    test::write_file(path, base + std::string(1048576 - base.size(), ' '));
    EXPECT_TRUE(std::holds_alternative<DiscoveryJournal>(load_discovery_journal(path)));
    test::write_file(path, base + std::string(1048577 - base.size(), ' '));
    EXPECT_EQ(std::get<JournalResult>(load_discovery_journal(path)), JournalResult::Corrupt);
}

}  // namespace
}  // namespace vantoril::account
