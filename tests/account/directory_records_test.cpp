// The pages of the workspace directory's workspace listing.
#include <gtest/gtest.h>

#include <string>

#include "account/directory_client.h"
#include "account/directory_records.h"
#include "json/record.h"

namespace vantoril::account {
namespace {

// The enrolment and presence replies refuse keys they do not know.
TEST(DirectoryReplies, EnrolmentAndLeaseRefuseUnknownKeys) {
    const std::string device =
        R"({"id": "d1", "displayName": "Desk", "platform": "linux", "clientVersion": "0.1.4", "revision": 1,)"
        R"( "revoked": false, "online": true, "availabilityEnabled": true, "policyRevision": 2})";
    struct Case {
        const char* name;
        std::string body;
        bool reads;
    };
    const Case enrolments[] = {
        {"created", R"({"device": )" + device + R"(, "enrollmentStatus": "created", "serverTimeMs": 1})", true},
        {"an extra key", R"({"device": )" + device + R"(, "enrollmentStatus": "created", "serverTimeMs": 1, "x": 1})",
         false},
        {"Created", R"({"device": )" + device + R"(, "enrollmentStatus": "Created", "serverTimeMs": 1})", false},
    };
    for (const Case& c : enrolments)
        EXPECT_EQ(json::read_record_from_text<EnrollmentResult>(c.body).ok(), c.reads) << c.name;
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
    const PresenceLease lease = *read_presence_lease(leases[0].body);
    EXPECT_EQ(lease.server_time_ms, 1000u);
    EXPECT_EQ(lease.lease_expires_at_ms, 61000u);
    EXPECT_EQ(lease.heartbeat_after_ms, 20000u);
    // The rules of an accepted lease, and the wait until the next heartbeat.
    const struct {
        PresenceLease lease;
        std::optional<std::uint64_t> seconds;
    } rules[] = {
        {{1000, 61000, 20000}, 20}, {{1000, 61000, 1}, 1},     {{1000, 61000, 1000}, 1},
        {{1000, 61000, 1001}, 2},   {{1000, 61000, 59999}, 60}, {{1000, 61000, 0}, std::nullopt},
        {{1000, 1000, 1}, std::nullopt}, {{2000, 1000, 1}, std::nullopt}, {{1000, 61000, 60000}, std::nullopt},
    };
    for (const auto& r : rules)
        EXPECT_EQ(presence_heartbeat_seconds(r.lease), r.seconds)
            << r.lease.server_time_ms << " " << r.lease.lease_expires_at_ms << " " << r.lease.heartbeat_after_ms;
    const Case devices[] = {
        {"all nine keys", device, true},
        {"without policyRevision", device.substr(0, device.find(R"(, "policyRevision")")) + "}", false},
        {"an extra key", device.substr(0, device.size() - 1) + R"(, "colour": 1})", false},
        {"the array form", R"(["d1", "Desk", "linux", "0.1.4", 1, false, true, true, 2])", true},
        {"revoked as a string", R"(["d1", "Desk", "linux", "0.1.4", 1, "false", true, true, 2])", false},
    };
    for (const Case& c : devices) EXPECT_EQ(json::read_record_from_text<DeviceProjection>(c.body).ok(), c.reads) << c.name;
}

// The directory's words: each name reads in both unit forms; any other spelling
// is refused with the names in their declared order.
TEST(DirectoryWords, NamesInDeclaredOrder) {
    const auto enrollment = [](const std::string& t) {
        auto r = json::read_record_from_text<EnrollmentStatus>(t);
        return r ? std::string("ok") : r.error();
    };
    const auto presence = [](const std::string& t) {
        auto r = json::read_record_from_text<DirectoryPresence>(t);
        return r ? std::string("ok") : r.error();
    };
    const auto desired = [](const std::string& t) {
        auto r = json::read_record_from_text<DesiredState>(t);
        return r ? std::string("ok") : r.error();
    };
    for (const char* name : {"created", "existing"}) {
        EXPECT_EQ(enrollment('"' + std::string(name) + '"'), "ok") << name;
        EXPECT_EQ(enrollment("{\"" + std::string(name) + "\": null}"), "ok") << name;
    }
    for (const char* name : {"online", "offline", "revoked"}) EXPECT_EQ(presence('"' + std::string(name) + '"'), "ok");
    for (const char* name : {"present", "absent"}) EXPECT_EQ(desired('"' + std::string(name) + '"'), "ok");
    EXPECT_EQ(enrollment(R"("Existing")"), "unknown variant `Existing`, expected `created` or `existing` at line 1 column 10");
    EXPECT_EQ(presence(R"("away")"),
              "unknown variant `away`, expected one of `online`, `offline`, `revoked` at line 1 column 6");
    EXPECT_EQ(desired(R"("ABSENT")"), "unknown variant `ABSENT`, expected `present` or `absent` at line 1 column 8");
    EXPECT_EQ(*json::read_record_from_text<DirectoryPresence>(R"("revoked")"), DirectoryPresence::Revoked);
    EXPECT_EQ(*json::read_record_from_text<DesiredState>(R"({"absent": null})"), DesiredState::Absent);
}

// One page of the workspace listing: `nextOffset` null or absent is the last
// page, and keys the page does not know are refused.
TEST(DirectoryPages, WorkspacePageForms) {
    const std::string item =
        R"({"id": "ws-1", "hostDeviceId": "d1", "displayName": "Harbour", "protocolVersion": 1, "revision": 2,)"
        R"( "grantRevision": 3, "published": true, "remoteAccessEnabled": false, "hostOnline": true,)"
        R"( "serverTimeMs": 4})";
    struct Case {
        std::string body;
        std::string result;  // the failure, or "items=N next=M|none"
    };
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
        auto page = json::read_record_from_bytes<Page<WorkspaceProjection>>(c.body);
        const std::string shown =
            page ? "items=" + std::to_string(page->items.size()) + " next=" +
                       (page->next_offset ? std::to_string(*page->next_offset) : std::string("none"))
                 : page.error();
        EXPECT_EQ(shown, c.result) << c.body;
    }
    auto page = json::read_record_from_bytes<Page<WorkspaceProjection>>(R"({"items": [)" + item +
                                                                        R"(], "serverTimeMs": 9})");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->server_time_ms, 9u);
    EXPECT_EQ(page->items[0], (WorkspaceProjection{"ws-1", "d1", "Harbour", 1, 2, 3, true, false, true, 4}));
}

}  // namespace
}  // namespace vantoril::account
