// The pages of the workspace directory's workspace listing.
#include <gtest/gtest.h>

#include <string>

#include "account/directory_client.h"
#include "account/directory_records.h"
#include "json/record.h"

namespace vantoril::account {
namespace {

// A page as "next offset (or -)|server time|item;item", each item as
// "id,host,name,protocol,revision,grant,published,remote,online,time".
std::string shown(const Result<Page<WorkspaceProjection>>& r) {
    if (!r) return r.error();
    std::string out = (r->next_offset ? std::to_string(*r->next_offset) : "-") + "|" + std::to_string(r->server_time_ms) + "|";
    for (const auto& w : r->items) {
        out += w.id + "," + w.host_device_id + "," + w.display_name + "," + std::to_string(w.protocol_version) + "," +
               std::to_string(w.revision) + "," + std::to_string(w.grant_revision) + "," + (w.published ? "1" : "0") +
               "," + (w.remote_access_enabled ? "1" : "0") + "," + (w.host_online ? "1" : "0") + "," +
               std::to_string(w.server_time_ms) + ";";
    }
    return out;
}

TEST(WorkspacePage, Forms) {
    const std::string item =
        R"({"id": "w1", "hostDeviceId": "d1", "displayName": "Main", "protocolVersion": 3, "revision": 7,)"
        R"( "grantRevision": 2, "published": true, "remoteAccessEnabled": true, "hostOnline": false, "serverTimeMs": 99})";
    struct Case {
        std::string body;
        std::string result;
    };
    for (const auto& c : {
             Case{R"({"items": [)" + item + R"(], "nextOffset": 100, "serverTimeMs": 5})",
                  "100|5|w1,d1,Main,3,7,2,1,1,0,99;"},
             Case{R"({"serverTimeMs": 5, "nextOffset": null, "items": []})", "-|5|"},
             Case{R"({"items": [], "serverTimeMs": 18446744073709551615})", "-|18446744073709551615|"},
             Case{R"({"items": [["w2", "d2", "Side", 65535, 0, 0, false, true, true, 1]], "nextOffset": 0, "serverTimeMs": 1})",
                  "0|1|w2,d2,Side,65535,0,0,0,1,1,1;"},
             Case{R"([[], null, 5])", "-|5|"},
             Case{R"([[], 200, 5])", "200|5|"},
             // Unknown, missing and duplicate keys.
             Case{R"({"items": [], "total": 3, "serverTimeMs": 5})",
                  "unknown field `total`, expected one of `items`, `nextOffset`, `serverTimeMs` at line 1 column 21"},
             Case{R"({"Items": []})",
                  "unknown field `Items`, expected one of `items`, `nextOffset`, `serverTimeMs` at line 1 column 8"},
             Case{R"({"nextOffset": 1})", "missing field `items` at line 1 column 17"},
             Case{R"({"items": [], "nextOffset": 1})", "missing field `serverTimeMs` at line 1 column 30"},
             Case{R"({"items": [], "items": []})", "duplicate field `items` at line 1 column 21"},
             // Value types.
             Case{R"({"items": [], "nextOffset": -1})",
                  "invalid value: integer `-1`, expected usize at line 1 column 30"},
             Case{R"({"items": [], "nextOffset": "1"})",
                  "invalid type: string \"1\", expected usize at line 1 column 32"},
             Case{R"({"items": {}})", "invalid type: map, expected a sequence at line 1 column 11"},
             Case{R"({"items": [], "serverTimeMs": null})",
                  "invalid type: null, expected u64 at line 1 column 35"},
             // The items are workspace projections: every key required, unknown keys refused.
             Case{R"({"items": [{"id": "w1", "extra": 1}]})",
                  "unknown field `extra`, expected one of `id`, `hostDeviceId`, `displayName`, `protocolVersion`, "
                  "`revision`, `grantRevision`, `published`, `remoteAccessEnabled`, `hostOnline`, `serverTimeMs` "
                  "at line 1 column 31"},
             Case{R"({"items": [{"id": "w1", "hostDeviceId": "d1", "displayName": "M", "protocolVersion": 65536}]})",
                  "invalid value: integer `65536`, expected u16 at line 1 column 90"},
             Case{R"({"items": [{"id": "w1", "hostDeviceId": "d1", "displayName": "M", "protocolVersion": 1, )"
                  R"("revision": 1, "grantRevision": 1, "published": true, "remoteAccessEnabled": true, "hostOnline": true}]})",
                  "missing field `serverTimeMs` at line 1 column 190"},
             Case{R"({"items": [{"id": "w1", "hostDeviceId": "d1", "displayName": "M", "protocolVersion": 1, )"
                  R"("revision": 1, "grantRevision": 1, "published": 1}]})",
                  "invalid type: integer `1`, expected a boolean at line 1 column 138"},
             Case{R"({"items": [["w1"]]})",
                  "invalid length 1, expected struct WorkspaceProjection with 10 elements at line 1 column 17"},
             // Array forms: every element required, the offset too.
             Case{R"([[], 5])", "invalid length 2, expected struct Page with 3 elements at line 1 column 7"},
             Case{R"([])", "invalid length 0, expected struct Page with 3 elements at line 1 column 2"},
             Case{R"([[], null, 5, 6])", "trailing characters at line 1 column 15"},
             // Other values and the whole text.
             Case{R"("page")", "invalid type: string \"page\", expected struct Page at line 1 column 6"},
             Case{R"({"items": [], "serverTimeMs": 5}{})", "trailing characters at line 1 column 33"},
         }) {
        EXPECT_EQ(shown(read_workspace_projection_page(c.body)), c.result) << c.body;
    }
}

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
