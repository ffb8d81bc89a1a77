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

}  // namespace
}  // namespace vantoril::account
