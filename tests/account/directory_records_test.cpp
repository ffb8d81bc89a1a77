// The pages of the workspace directory's workspace listing.
#include <gtest/gtest.h>

#include <string>

#include "account/directory_client.h"
#include "account/directory_records.h"
#include "account/discovery_journal.h"
#include "json/record.h"
#include "json/writer.h"
#include "support/files.h"

namespace vantoril::account {
namespace {

// The enrolment and presence replies refuse keys they do not know.
TEST(DirectoryReplies, EnrolmentAndLeaseRefuseUnknownKeys) {
    // A complete device with nine keys. The enrolment cases embed it unchanged, so their refusals
    // come from the outer object; the device cases at the end of this test cut or extend it.
    const std::string device =
        R"({"id": "d1", "displayName": "Desk", "platform": "linux", "clientVersion": "0.1.4", "revision": 1,)"
        R"( "revoked": false, "online": true, "availabilityEnabled": true, "policyRevision": 2})";
    struct Case {
        const char* name;
        std::string body;
        bool reads;
    };
    // The status word is matched with its case, so "Created" is refused where "created" reads.
    const Case enrolments[] = {
        {"created", R"({"device": )" + device + R"(, "enrollmentStatus": "created", "serverTimeMs": 1})", true},
        {"an extra key", R"({"device": )" + device + R"(, "enrollmentStatus": "created", "serverTimeMs": 1, "x": 1})",
         false},
        {"Created", R"({"device": )" + device + R"(, "enrollmentStatus": "Created", "serverTimeMs": 1})", false},
    };
    for (const Case& c : enrolments)
        EXPECT_EQ(read_enrollment_result(c.body).ok(), c.reads) << c.name;
    // The times must be written as plain non-negative integers: 2e4 equals 20000 but is refused.
    // White space after the value is accepted, a second value is not, and the array needs all
    // three numbers in the order of the first row.
    const Case leases[] = {
        {"the three keys", R"({"serverTimeMs": 1000, "leaseExpiresAtMs": 61000, "heartbeatAfterMs": 20000})", true},
        {"an extra key",
         R"({"serverTimeMs": 1000, "leaseExpiresAtMs": 61000, "heartbeatAfterMs": 20000, "requestId": "r"})", false},
        {"a key missing", R"({"serverTimeMs": 1000, "leaseExpiresAtMs": 61000})", false},
        {"keys in another order, white space after",
         R"({"heartbeatAfterMs": 20000, "serverTimeMs": 1000, "leaseExpiresAtMs": 61000} )", true},
        {"the array form", "[1000, 61000, 20000]", true},
        {"the array form short", "[1000, 61000]", false},
        {"a negative time", R"({"serverTimeMs": -1, "leaseExpiresAtMs": 61000, "heartbeatAfterMs": 20000})", false},
        {"an exponent", R"({"serverTimeMs": 1000, "leaseExpiresAtMs": 61000, "heartbeatAfterMs": 2e4})", false},
        {"text after the value", R"({"serverTimeMs": 1000, "leaseExpiresAtMs": 61000, "heartbeatAfterMs": 20000} {})",
         false},
    };
    for (const Case& c : leases) EXPECT_EQ(read_presence_lease(c.body).ok(), c.reads) << c.name;
    // Relies on the three-key row staying first in the table.
    const PresenceLease lease = *read_presence_lease(leases[0].body);
    EXPECT_EQ(lease.server_time_ms, 1000u);
    EXPECT_EQ(lease.lease_expires_at_ms, 61000u);
    EXPECT_EQ(lease.heartbeat_after_ms, 20000u);
    // The rules of an accepted lease, and the wait until the next heartbeat.
    const struct {
        // The rows vary around a lease of 61000 - 1000 = 60000 ms. The wait must be above 0 and
        // below that length, and the expiry must be later than the server time. Milliseconds round
        // up to seconds: 1 gives 1, 1000 gives 1, 1001 gives 2 and 59999 gives 60.
        PresenceLease lease;
        // An empty value means the lease is not accepted, although it may read without error.
        std::optional<std::uint64_t> seconds;
    } rules[] = {
        {{1000, 61000, 20000}, 20}, {{1000, 61000, 1}, 1},     {{1000, 61000, 1000}, 1},
        {{1000, 61000, 1001}, 2},   {{1000, 61000, 59999}, 60}, {{1000, 61000, 0}, std::nullopt},
        {{1000, 1000, 1}, std::nullopt}, {{2000, 1000, 1}, std::nullopt}, {{1000, 61000, 60000}, std::nullopt},
    };
    for (const auto& r : rules)
        EXPECT_EQ(presence_heartbeat_seconds(r.lease), r.seconds)
            << r.lease.server_time_ms << " " << r.lease.lease_expires_at_ms << " " << r.lease.heartbeat_after_ms;
    // The text is altered at its end: one row cuts from the comma before policyRevision and closes
    // the object again, the next drops the closing brace to add a key. Changing the spacing or
    // moving that key in `device` would break the first.
    const Case devices[] = {
        {"all nine keys", device, true},
        {"without policyRevision", device.substr(0, device.find(R"(, "policyRevision")")) + "}", false},
        {"an extra key", device.substr(0, device.size() - 1) + R"(, "colour": 1})", false},
        {"the array form", R"(["d1", "Desk", "linux", "0.1.4", 1, false, true, true, 2])", true},
        {"revoked as a string", R"(["d1", "Desk", "linux", "0.1.4", 1, "false", true, true, 2])", false},
    };
    // Reads the device record on its own, without a reply around it, so a refusal belongs to the
    // device itself.
    for (const Case& c : devices) EXPECT_EQ(json::read_record_from_text<DeviceProjection>(c.body).ok(), c.reads) << c.name;
}

// The directory's words: each name reads in both unit forms; any other spelling
// is refused with the names in their declared order.
TEST(DirectoryWords, NamesInDeclaredOrder) {
    // Returns "ok" or the error text, so accepted and refused spellings can be compared in the
    // same way. The two lambdas below do this for the other word types.
    const auto enrollment = [](const std::string& t) {
        auto r = json::read_record_from_text<EnrollmentStatus>(t);
        return r ? std::string("ok") : r.error();
    };
    const auto presence = [](const std::string& t) {
        auto r = json::read_record_from_text<DevicePresence>(t);
        return r ? std::string("ok") : r.error();
    };
    const auto desired = [](const std::string& t) {
        auto r = json::read_record_from_text<DesiredState>(t);
        return r ? std::string("ok") : r.error();
    };
    // The second form is an object with the name as its key and null as its value.
    for (const char* name : {"created", "existing"}) {
        EXPECT_EQ(enrollment('"' + std::string(name) + '"'), "ok") << name;
        EXPECT_EQ(enrollment("{\"" + std::string(name) + "\": null}"), "ok") << name;
    }
    for (const char* name : {"online", "offline", "revoked"}) EXPECT_EQ(presence('"' + std::string(name) + '"'), "ok");
    for (const char* name : {"present", "absent"}) EXPECT_EQ(desired('"' + std::string(name) + '"'), "ok");
    // The column is that of the closing quote: "Existing" with its quotes is 10 characters long.
    // Two names are joined by "or", while three or more are listed after "one of", as the presence
    // message shows.
    EXPECT_EQ(enrollment(R"("Existing")"), "unknown variant `Existing`, expected `created` or `existing` at line 1 column 10");
    EXPECT_EQ(presence(R"("away")"),
              "unknown variant `away`, expected one of `online`, `offline`, `revoked` at line 1 column 6");
    EXPECT_EQ(desired(R"("ABSENT")"), "unknown variant `ABSENT`, expected `present` or `absent` at line 1 column 8");
    // The checks for "ok" would pass if two names were swapped; these two look at the value that
    // was read.
    EXPECT_EQ(*json::read_record_from_text<DevicePresence>(R"("revoked")"), DevicePresence::Revoked);
    EXPECT_EQ(*json::read_record_from_text<DesiredState>(R"({"absent": null})"), DesiredState::Absent);
}

// One page of the workspace listing: `nextOffset` null or absent is the last
// page, and keys the page does not know are refused.
TEST(DirectoryPages, WorkspacePageForms) {
    // All ten keys are present. Remote access is off here and the item still reads, because that
    // rule is applied when a directory is fetched and not when a page is parsed.
    const std::string item =
        R"({"id": "ws-1", "hostDeviceId": "d1", "displayName": "Harbour", "protocolVersion": 1, "revision": 2,)"
        R"( "grantRevision": 3, "published": true, "remoteAccessEnabled": false, "hostOnline": true,)"
        R"( "serverTimeMs": 4})";
    struct Case {
        std::string body;
        std::string result;  // the failure, or "items=N next=M|none"
    };
    // The next offset may be as large as a 64-bit number allows. Columns count from 1 and show
    // where reading stopped: a missing field is reported at the closing brace, a duplicate at the
    // closing quote of the second key, and surplus array values at the first one that is too many.
    for (const auto& c : {
             Case{R"({"items": [], "nextOffset": null, "serverTimeMs": 9})", "items=0 next=none"},
             Case{R"({"serverTimeMs": 9, "items": [)" + item + "]}", "items=1 next=none"},
             Case{R"({"items": [)" + item + "," + item + R"(], "nextOffset": 100, "serverTimeMs": 9})",
                  "items=2 next=100"},
             Case{R"([[], 18446744073709551615, 9])", "items=0 next=18446744073709551615"},
             Case{R"([[], null, 9])", "items=0 next=none"},
             Case{R"({"items": [], "nextOffset": null, "serverTimeMs": 9, "total": 0})",
                  "unknown field `total`, expected one of `items`, `nextOffset`, `serverTimeMs` at line 1 column 60"},
             Case{R"({"items": [], "nextOffset": 1})", "missing field `serverTimeMs` at line 1 column 30"},
             Case{R"({"serverTimeMs": 1})", "missing field `items` at line 1 column 19"},
             Case{R"({"items": [], "items": [], "serverTimeMs": 1})", "duplicate field `items` at line 1 column 21"},
             Case{R"({"items": [], "nextOffset": -1, "serverTimeMs": 1})",
                  "invalid value: integer `-1`, expected usize at line 1 column 30"},
             Case{R"([[], 9])", "invalid length 2, expected struct Page with 3 elements at line 1 column 7"},
             Case{R"([[], null, 9, 1])", "trailing characters at line 1 column 15"},
             Case{"[]", "invalid length 0, expected struct Page with 3 elements at line 1 column 2"},
             Case{"\"page\"", "invalid type: string \"page\", expected struct Page at line 1 column 6"},
         }) {
        auto page = read_workspace_page(c.body);
        // Turns a page into a short text in the form the table uses, so a success and an error
        // message are compared by the same line below.
        const std::string shown =
            page ? "items=" + std::to_string(page->items.size()) + " next=" +
                       (page->next_offset ? std::to_string(*page->next_offset) : std::string("none"))
                 : page.error();
        EXPECT_EQ(shown, c.result) << c.body;
    }
    auto page = read_workspace_page(R"({"items": [)" + item +
                                                                        R"(], "serverTimeMs": 9})");
    // The checks below dereference the page and its first item, so they must not run after a
    // failed read.
    ASSERT_TRUE(page);
    EXPECT_EQ(page->server_time_ms, 9u);
    // The numbers 1 to 4 are all different, so two numeric fields read into each other's place
    // would show up.
    EXPECT_EQ(page->items[0], (WorkspaceProjection{"ws-1", "d1", "Harbour", 1, 2, 3, true, false, true, 4}));
}

// The other reply bodies: each reads only whole, with its own keys; a failed
// reply's body skips keys it does not know.
TEST(DirectoryReplies, WithdrawalRegistrationStateAvailabilityAndErrorBodies) {
    struct Case {
        const char* name;
        std::string body;
        bool reads;
    };
    // In the array form the order is workspace id, registration revision, revoked-through revision
    // and server time.
    const Case withdrawals[] = {
        {"four keys", R"({"workspaceId": "ws-1", "registrationRevision": 2, "revokedThroughRevision": 2, "serverTimeMs": 5})",
         true},
        {"the array form", R"(["ws-1", 2, 2, 5])", true},
        {"an extra key",
         R"({"workspaceId": "ws-1", "registrationRevision": 2, "revokedThroughRevision": 2, "serverTimeMs": 5, "x": 1})",
         false},
        {"without serverTimeMs", R"({"workspaceId": "ws-1", "registrationRevision": 2, "revokedThroughRevision": 2})",
         false},
        {"text after", R"(["ws-1", 2, 2, 5] x)", false},
    };
    for (const Case& c : withdrawals) EXPECT_EQ(read_withdrawal_result(c.body).ok(), c.reads) << c.name;
    // `workspace` is the one optional key: absent and null both read, while an unknown key beside
    // it is still refused.
    const Case states[] = {
        {"without workspace", R"({"deviceId": "d1", "localWorkspaceRef": "i:7", "policyRevision": 3})", true},
        {"workspace null", R"({"deviceId": "d1", "localWorkspaceRef": "i:7", "policyRevision": 3, "workspace": null})",
         true},
        {"with workspace",
         R"({"deviceId": "d1", "localWorkspaceRef": "i:7", "policyRevision": 3, "workspace": {"id": "w", "revision": 1}})",
         true},
        {"an extra key", R"({"deviceId": "d1", "localWorkspaceRef": "i:7", "policyRevision": 3, "x": 1})", false},
        {"a negative revision", R"({"deviceId": "d1", "localWorkspaceRef": "i:7", "policyRevision": -3})", false},
    };
    for (const Case& c : states) EXPECT_EQ(read_registration_state_response(c.body).ok(), c.reads) << c.name;
    // Null must leave the optional empty and not produce a registration with default values. The
    // row is picked by its place in the table.
    EXPECT_FALSE(read_registration_state_response(states[1].body)->workspace);
    // The flag must be a JSON boolean; the text "true" is not converted.
    const Case availability[] = {
        {"five keys",
         R"({"deviceId": "d1", "enabled": true, "policyRevision": 4, "withdrawnWorkspaceCount": 0, "serverTimeMs": 9})",
         true},
        {"the array form", R"(["d1", true, 4, 0, 9])", true},
        {"an extra key",
         R"({"deviceId": "d1", "enabled": true, "policyRevision": 4, "withdrawnWorkspaceCount": 0, "serverTimeMs": 9,)"
         R"( "x": 1})",
         false},
        {"enabled as a string", R"(["d1", "true", 4, 0, 9])", false},
    };
    for (const Case& c : availability) EXPECT_EQ(read_availability_policy_result(c.body).ok(), c.reads) << c.name;
    // The request id is an unknown key and is skipped, but a known key given twice is still
    // refused, and both `error` and `message` are required.
    const Case errors[] = {
        {"with a request id", R"({"error": "revoked", "message": "m", "requestId": "r-1"})", true},
        {"with a revision", R"({"error": "x", "message": "m", "currentRevision": 4})", true},
        {"a key twice", R"({"error": "x", "error": "y", "message": "m"})", false},
        {"without message", R"({"error": "x"})", false},
        {"not JSON", "<html>", false},
    };
    for (const Case& c : errors) EXPECT_EQ(read_error_wire(c.body).ok(), c.reads) << c.name;
    // Shows that the revision is kept and not merely tolerated. The row is picked by its place in
    // the table.
    EXPECT_EQ(read_error_wire(errors[1].body)->current_revision, std::optional<std::uint64_t>(4));
    // The protocol version has to fit in 16 unsigned bits, so 65535 is the largest that reads and
    // 65536 is refused, not wrapped to 0.
    const Case projections[] = {
        {"protocol 65535", R"(["w", "d", "H", 65535, 1, 1, true, true, true, 1])", true},
        {"protocol 65536", R"(["w", "d", "H", 65536, 1, 1, true, true, true, 1])", false},
        {"protocol -1", R"(["w", "d", "H", -1, 1, 1, true, true, true, 1])", false},
        {"without serverTimeMs", R"(["w", "d", "H", 1, 1, 1, true, true, true])", false},
    };
    for (const Case& c : projections) EXPECT_EQ(read_workspace_projection(c.body).ok(), c.reads) << c.name;
    // A page is refused as a whole when one of its devices is incomplete: the last device has
    // eight values where nine are needed.
    const Case device_pages[] = {
        {"one device", R"({"items": [["d1", "Desk", "linux", "0.1", 1, false, true, true, 2]], "serverTimeMs": 1})",
         true},
        {"an extra key", R"({"items": [], "serverTimeMs": 1, "x": 1})", false},
        {"a device without policyRevision", R"({"items": [["d1", "Desk", "linux", "0.1", 1, false, true, true]],)"
                                            R"( "serverTimeMs": 1})",
         false},
    };
    for (const Case& c : device_pages) EXPECT_EQ(read_device_page(c.body).ok(), c.reads) << c.name;
}

// A registration of a registration-state reply is taken only with an id of
// 1-128 bytes and a revision other than 0.
TEST(DirectoryReplies, RegistrationReferenceBounds) {
    // Both bounds are tested from each side: an id of 128 bytes against 129, and revision 1
    // against 0.
    const struct {
        WithdrawnRegistration workspace;
        bool accepted;
    } cases[] = {
        {{"w", 1}, true},
        {{std::string(128, 'w'), 7}, true},
        {{std::string(129, 'w'), 7}, false},
        {{"", 7}, false},
        {{"w", 0}, false},
    };
    for (const auto& c : cases) {
        auto checked = check_registration_reference(c.workspace);
        // Shows the length of the id in the message, since an id of 128 repeated letters would
        // tell the reader nothing.
        EXPECT_EQ(std::holds_alternative<RegistrationRef>(checked), c.accepted) << c.workspace.id.size();
        if (!c.accepted) EXPECT_EQ(std::get<ServiceFailure>(checked), ServiceFailure::InvalidResponse);
    }
}

// The journal's account records: short array forms take their defaults, and
// the writer shows every key.
TEST(DirectoryCacheRecords, AccountAndPresenceForms) {
    struct Case {
        const char* name;
        std::string text;
        bool reads;
    };
    // `started` is the fourth value and may be left out of either form. The three before it are
    // required, and a fifth value is refused.
    const Case presences[] = {
        {"without started", R"({"host_incarnation": "inc-1", "connection_id": "c-1", "device_revision": 2})", true},
        {"three values", R"(["inc-1", "c-1", 2])", true},
        {"four values", R"(["inc-1", "c-1", 2, true])", true},
        {"five values", R"(["inc-1", "c-1", 2, true, 1])", false},
        {"two values", R"(["inc-1", "c-1"])", false},
    };
    for (const Case& c : presences) EXPECT_EQ(json::read_record_from_text<PresenceIntent>(c.text).ok(), c.reads) << c.name;
    // The omitted flag comes back as false.
    EXPECT_EQ(*json::read_record_from_text<PresenceIntent>(presences[1].text),
              (PresenceIntent{"inc-1", "c-1", 2, false}));
    // Writing shows `started` even when it was left out on reading, so stored text always has the
    // full set of keys.
    EXPECT_EQ(json::write_to_text(PresenceIntent{"inc-1", "c-1", 2, false}, json::TextForm::Pretty),
              "{\n  \"host_incarnation\": \"inc-1\",\n  \"connection_id\": \"c-1\",\n  \"device_revision\": 2,\n"
              "  \"started\": false\n}");
    // All six fields have defaults, so an account may stop after any of them, down to an empty
    // object or array. A seventh value is refused. Workspace keys are texts that must hold a
    // non-negative number.
    const Case accounts[] = {
        {"an empty object", "{}", true},
        {"an empty array", "[]", true},
        {"one value", "[true]", true},
        {"three values", R"([true, [], null])", true},
        {"six values", R"([true, [], null, {}, null, null])", true},
        {"seven values", R"([true, [], null, {}, null, null, 1])", false},
        {"a workspace key twice", R"({"workspaces": {"7": {"operation_id": "workspace-1", "display_name": "A",)"
                                  R"( "desired_state": "present", "local_revision": 1}, "7": {"operation_id": )"
                                  R"("workspace-2", "display_name": "B", "desired_state": "present", )"
                                  R"("local_revision": 1}}})",
         true},
        {"a workspace key x", R"({"workspaces": {"x": ["workspace-1", "A", "present", 1]}})", false},
        {"a workspace key -1", R"({"workspaces": {"-1": ["workspace-1", "A", "present", 1]}})", false},
        {"a device presence Online",
         R"({"directory_cache": {"confirmed_at_epoch_seconds": 1, "devices": [{"row_key": "d", "display_name": "D",)"
         R"( "is_this_computer": false, "presence": "Online", "workspaces": []}]}})",
         false},
    };
    // An account is read as part of the journal file.
    const auto load = [](const std::string& account) {
        // Each call gets its own directory, so a journal written for one row cannot be read for
        // another.
        test::TempDir dir;
        const std::filesystem::path path = std::filesystem::path(dir.path()) / "workspace-discovery.json";
        // Wraps the text in a journal that is otherwise valid, under a key of 64 letters, so a
        // failed load points to the account text.
        test::write_file(path, R"({"version": 1, "revision": 1, "installation_id": "installation-1", "accounts": {")" +
                                   std::string(64, 'a') + R"(": )" + account + "}}");
        auto loaded = load_discovery_journal(path);
        auto* journal = std::get_if<DiscoveryJournal>(&loaded);
        // Copies the account out, because the journal it lives in goes away when the lambda
        // returns. begin() is valid since the file holds exactly one account.
        return journal ? std::optional<AccountJournal>(journal->accounts.begin()->second) : std::nullopt;
    };
    for (const Case& c : accounts) EXPECT_EQ(load(c.text).has_value(), c.reads) << c.name;
    // Row 6 gives the key "7" twice. The later entry replaces the earlier one, and the text key
    // has become the number 7.
    EXPECT_EQ(load(accounts[6].text)->workspaces.at(7).operation_id, "workspace-2");
    // A single value fills the first field, and the others equal those of a default account.
    EXPECT_EQ(*load("[true]"), (AccountJournal{.availability_enabled = true}));
    // 0 is a readable number but is still refused as a workspace key.
    EXPECT_FALSE(load(R"({"workspaces": {"0": ["workspace-1", "A", "present", 1]}})"));
    // An account with nothing set still writes all six keys, with null for the parts that are
    // absent.
    EXPECT_EQ(json::write_to_text(AccountJournal{}, json::TextForm::Pretty),
              "{\n  \"availability_enabled\": false,\n  \"availability_operations\": [],\n  \"enrollment\": null,\n"
              "  \"workspaces\": {},\n  \"presence\": null,\n  \"directory_cache\": null\n}");
}

// The checks of a stored directory: limits, unique row keys per level, and
// trimmed display names; presence and this-computer are not checked.
TEST(DirectoryCacheRecords, StoredDirectoryChecks) {
    // Numbers the row keys from ws-0, so the rows of one call are unique among themselves, while
    // two calls repeat the same keys. The cases below use both properties.
    const auto workspaces = [](int count, const std::string& name = "Harbour") {
        std::vector<CachedWorkspace> rows;
        for (int i = 0; i < count; ++i) rows.push_back({"ws-" + std::to_string(i), name, DevicePresence::Revoked});
        return rows;
    };
    // Row keys must be unique among the devices, and among the workspaces of one device; ws-0 may
    // therefore appear under both d1 and d2. That valid row also marks two devices as this
    // computer, which the check lets pass.
    const struct {
        const char* name;
        DirectoryCache cache;
        bool valid;
    } cases[] = {
        {"empty", {0, {}}, true},
        {"128 workspaces", {1, {{"d1", "Desk", false, DevicePresence::Online, workspaces(128)}}}, true},
        {"129 workspaces", {1, {{"d1", "Desk", false, DevicePresence::Online, workspaces(129)}}}, false},
        {"one workspace key under two devices",
         {1, {{"d1", "Desk", true, DevicePresence::Online, workspaces(1)},
              {"d2", "Laptop", true, DevicePresence::Offline, workspaces(1)}}},
         true},
        {"two devices with one key",
         {1, {{"d1", "Desk", false, DevicePresence::Online, {}}, {"d1", "Laptop", false, DevicePresence::Online, {}}}},
         false},
        {"one workspace key twice in a device",
         {1, {{"d1", "Desk", false, DevicePresence::Online, {workspaces(1)[0], workspaces(1)[0]}}}},
         false},
        {"a device name with a leading space", {1, {{"d1", " Desk", false, DevicePresence::Online, {}}}}, false},
        {"a workspace name with a trailing space",
         {1, {{"d1", "Desk", false, DevicePresence::Online, workspaces(1, "Harbour ")}}},
         false},
        {"a device key with a slash", {1, {{"d/1", "Desk", false, DevicePresence::Online, {}}}}, false},
    };
    for (const auto& c : cases) {
        // A new journal for each row, so a directory stored by one case cannot affect the next.
        DiscoveryJournal j;
        j.installation_id = "installation-1";
        const std::string key(64, 'a');
        // operator[] inserts an empty account under the key, which is the account the store call
        // names.
        j.accounts[key];
        EXPECT_EQ(store_directory_cache(j, key, c.cache) == JournalResult::Done, c.valid) << c.name;
    }
    DirectoryCache many;
    // Creates d0 to d128 with unique keys and valid names, so the count of 129 is the only thing
    // that can be refused.
    for (int i = 0; i < 129; ++i) many.devices.push_back({"d" + std::to_string(i), "Desk", false, DevicePresence::Online, {}});
    DiscoveryJournal j;
    j.installation_id = "installation-1";
    j.accounts[std::string(64, 'a')];
    EXPECT_EQ(store_directory_cache(j, std::string(64, 'a'), many), JournalResult::Invalid);
    // Removing one leaves 128, the same limit that applies to the workspaces of a device.
    many.devices.pop_back();
    // Uses the journal from the refused attempt, which shows that a refusal does not block a later
    // valid store.
    EXPECT_EQ(store_directory_cache(j, std::string(64, 'a'), many), JournalResult::Done);
}

}  // namespace
}  // namespace vantoril::account
