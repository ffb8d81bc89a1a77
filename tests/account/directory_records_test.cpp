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
        EXPECT_EQ(json::read_from_text<EnrollmentResult>(c.body).ok(), c.reads) << c.name;
    const Case leases[] = {
        {"the three keys", R"({"serverTimeMs": 1000, "leaseExpiresAtMs": 61000, "heartbeatAfterMs": 20000})", true},
        {"an extra key",
         R"({"serverTimeMs": 1000, "leaseExpiresAtMs": 61000, "heartbeatAfterMs": 20000, "requestId": "r"})", false},
        {"a key missing", R"({"serverTimeMs": 1000, "leaseExpiresAtMs": 61000})", false},
    };
    for (const Case& c : leases) EXPECT_EQ(json::read_from_text<PresenceLease>(c.body).ok(), c.reads) << c.name;
}

}  // namespace
}  // namespace vantoril::account
