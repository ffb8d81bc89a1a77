// The directory endpoints against scripted replies: which statuses succeed,
// which replies are refused, the request bodies, and how the paged listings
// are bounded and assembled.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>

#include "account/directory_client.h"
#include "account/discovery_runtime.h"
#include "https_stand_in.h"
#include "platform/loopback.h"

namespace vantoril::account {
namespace {
namespace scripted {

const std::string kToken = "access-1-abcdefgh";

// The id goes in unescaped, so it must not hold a quote or backslash. The text starts with its
// opening brace, and tests rely on that: `insert(1, ...)` puts an extra key in front of "id" and
// leaves valid JSON.
std::string device_row(const std::string& id, bool revoked = false, bool online = false) {
    return R"({"id":")" + id + R"(","displayName":"D )" + id + R"(","platform":"linux","clientVersion":"0.1.4",)" +
           R"("revision":1,"revoked":)" + (revoked ? "true" : "false") + R"(,"online":)" + (online ? "true" : "false") +
           R"(,"availabilityEnabled":true,"policyRevision":1})";
}

// DirectoryAssembly searches this text for the exact spelling `"remoteAccessEnabled":true`.
// Respacing or renaming that key makes the search fail, and the `replace` there then throws.
std::string workspace_row(const std::string& id, const std::string& host, bool published = true) {
    return R"({"id":")" + id + R"(","hostDeviceId":")" + host + R"(","displayName":"W )" + id +
           R"(","protocolVersion":1,"revision":1,"grantRevision":1,"published":)" + (published ? "true" : "false") +
           R"(,"remoteAccessEnabled":true,"hostOnline":true,"serverTimeMs":5})";
}

// `page({a, b}, 100, 2000)` gives `{"items":[a,b],"nextOffset":100,"serverTimeMs":2000}`. Without
// a next offset the key stays and holds null, which marks the last page.
std::string page(const std::vector<std::string>& items, std::optional<std::uint64_t> next, std::uint64_t time_ms) {
    std::string joined;
    // The comma is left out only while nothing has been joined yet, which relies on rows never
    // being empty strings.
    for (const std::string& item : items) joined += (joined.empty() ? "" : ",") + item;
    return R"({"items":[)" + joined + R"(],"nextOffset":)" + (next ? std::to_string(*next) : std::string("null")) +
           R"(,"serverTimeMs":)" + std::to_string(time_ms) + "}";
}

// One page per request: the listing's path and the offset asked for choose the reply.
using Script = std::function<test::StandInReply(const std::string& path, std::uint64_t offset)>;

// Each test gets its own server, identity and request log, since gtest builds a new fixture per
// test. A test installs a reply with `script` or `answer`, calls the client, then inspects
// `requests()`.
class ScriptedDirectory : public ::testing::Test {
protected:
    ScriptedDirectory()
        : server_([this](const test::StandInRequest& r) {
              // The lock stays held while the script runs, and the mutex is not recursive. A
              // script must therefore never call `script`, `answer` or `requests`, or it would
              // deadlock.
              std::lock_guard lock(mutex_);
              // Recorded before the reply is chosen, so a request that is answered with a failure
              // still counts.
              requests_.push_back(r);
              const std::string query = r.query();
              const auto at = query.find("offset=");
              // The 7 skips the length of "offset=", and `stoull` stops at the first non-digit, so
              // "offset=100&limit=100" yields 100. Calls without that parameter, such as the POST
              // and PUT ones, count as offset 0.
              const std::uint64_t offset = at == std::string::npos ? 0 : std::stoull(query.substr(at + 7));
              // A request that arrives before any script is installed gets a 500 with an empty
              // body.
              return script_ ? script_(r.path(), offset) : test::StandInReply{500, ""};
          }) {}

    DiscoveryTransport endpoint() {
        auto c = build_discovery_config(server_.origin() + "/", "Desk", "linux", "0.1.4", server_.ca_file());
        // The client's random source is a callback that reports success as a bool, so the platform
        // status is reduced to `ok()`.
        c->transport.random = [](std::span<std::uint8_t> b) { return platform::fill_secure_random(b).ok(); };
        return c->transport;
    }
    // Swapping the reply and clearing the log happen under one lock, so `requests()` covers only
    // what came in since the latest script. Tests that call this in a loop therefore see just the
    // last case's requests afterwards.
    void script(Script s) {
        std::lock_guard lock(mutex_);
        script_ = std::move(s);
        requests_.clear();
    }
    // Returns a copy, so a test can read it without the lock. A copy taken earlier does not grow
    // with later requests.
    std::vector<test::StandInRequest> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    // Path and offset are ignored: every request gets the same reply until the next script. Status
    // and body are captured by value because the script outlives this call.
    void answer(int status, std::string body) {
        script([status, body](const std::string&, std::uint64_t) { return test::StandInReply{status, body}; });
    }

    // Generated anew for each fixture. If generation fails, `std::get` throws and the test fails
    // before its body runs.
    DeviceIdentityMaterial identity = std::get<DeviceIdentityMaterial>(generate_device_identity());

private:
    std::mutex mutex_;
    Script script_;
    std::vector<test::StandInRequest> requests_;
    // Declared last on purpose of lifetime: the handler uses the mutex, script and log above, so
    // they must exist before the server starts and outlast it on destruction.
    test::HttpsStandIn server_;
};

// "ok", or the failure's text; a status outside the success set is classified
// like any other, so such cases only ask for "a failure".
template <class T>
std::string outcome(const ServiceResult<T>& result) {
    // A result holds either its value or a ServiceFailure, so finding no failure means success
    // whatever T is.
    const auto* failure = std::get_if<ServiceFailure>(&result);
    return failure ? std::string(service_failure_text(*failure)) : "ok";
}
// "a failure" accepts every text except "ok"; any other expectation must match exactly.
bool matches(const std::string& got, std::string_view expected) {
    return expected == "a failure" ? got != "ok" : got == expected;
}

TEST_F(ScriptedDirectory, AvailabilityIsAcceptedOnlyForANewerPolicyOfTheSameDeviceAndFlag) {
    const DiscoveryTransport e = endpoint();
    // The arguments are the fields the client compares with its request; the rest stay constant,
    // so each case below differs from the accepted reply in one respect.
    const auto reply = [](const char* device, bool enabled, std::uint64_t revision) {
        return std::string(R"({"deviceId":")") + device + R"(","enabled":)" + (enabled ? "true" : "false") +
               R"(,"policyRevision":)" + std::to_string(revision) + R"(,"withdrawnWorkspaceCount":0,"serverTimeMs":1})";
    };
    const struct {
        const char* name;
        int status;
        std::string body;
        const char* result;
    } cases[] = {
        {"newer policy", 200, reply("dev-1", true, 5), "ok"},
        {"equal policy revision", 200, reply("dev-1", true, 4), "invalid_response"},
        {"older policy revision", 200, reply("dev-1", true, 3), "invalid_response"},
        {"other device", 200, reply("dev-2", true, 5), "invalid_response"},
        {"other flag", 200, reply("dev-1", false, 5), "invalid_response"},
        {"key the record does not name", 200, reply("dev-1", true, 5).insert(1, R"("extra":1,)"), "invalid_response"},
        {"not JSON", 200, "{", "invalid_response"},
        {"success status 201", 201, reply("dev-1", true, 5), "a failure"},
    };
    for (const auto& c : cases) {
        answer(c.status, c.body);
        // The request carries expected revision 4 and flag true for dev-1. The reply must name a
        // revision above 4: 5 passes, while 4 and 3 are refused even with status 200.
        const auto result = send_availability_policy(e, kToken, identity, {"dev-1", "op-1", 4, true});
        EXPECT_TRUE(matches(outcome(result), c.result)) << c.name << ": " << outcome(result);
        // `c.result` is a `const char*`, so wrapping "ok" in a string compares the characters
        // rather than two addresses. The extra parentheses around `std::get` keep the comma in the
        // template arguments from splitting the macro's arguments.
        if (c.result == std::string("ok")) EXPECT_EQ((std::get<std::pair<std::uint64_t, bool>>(result)), std::make_pair(std::uint64_t{5}, true));
    }
    const auto sent = requests();
    // Only the last case, status 201, is left in the log. One entry means that this failure was
    // not retried.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "PUT");
    EXPECT_EQ(sent[0].path(), "/v1/devices/dev-1/availability");
    EXPECT_EQ(sent[0].body, R"({"operationId":"op-1","expectedPolicyRevision":4,"enabled":true})");
}

TEST_F(ScriptedDirectory, RegistrationStateStatusesAndReplies) {
    const DiscoveryTransport e = endpoint();
    // The defaults echo the request sent below, where "inst-a" and 17 are joined as "inst-a:17".
    // `workspace` is inserted as raw JSON, so a case can pass null or an object with unexpected
    // keys.
    const auto reply = [](const std::string& workspace, const char* ref = "inst-a:17", const char* device = "dev-1",
                          std::uint64_t policy = 3) {
        return std::string(R"({"deviceId":")") + device + R"(","localWorkspaceRef":")" + ref +
               R"(","policyRevision":)" + std::to_string(policy) + R"(,"workspace":)" + workspace + "}";
    };
    // The 404 case carries a body that is not JSON yet expects the status text rather than
    // "invalid_response", so the status must be judged before the body is parsed. Id lengths are
    // tested on both sides of the limit: 128 bytes pass and 129 do not.
    const struct {
        const char* name;
        int status;
        std::string body;
        const char* result;
        std::optional<RegistrationRef> ref;
    } cases[] = {
        {"none held", 200, reply("null"), "ok", std::nullopt},
        {"held", 200, reply(R"({"id":"ws-9","revision":2})"), "ok", RegistrationRef{"ws-9", 2}},
        {"id of 128 bytes", 200, reply(R"({"id":")" + std::string(128, 'w') + R"(","revision":2})"), "ok",
         RegistrationRef{std::string(128, 'w'), 2}},
        {"id of 129 bytes", 200, reply(R"({"id":")" + std::string(129, 'w') + R"(","revision":2})"), "invalid_response",
         std::nullopt},
        {"empty id", 200, reply(R"({"id":"","revision":2})"), "invalid_response", std::nullopt},
        {"an unknown key", 200, reply(R"({"id":"ws-9","revision":2,"deleted":true})"), "invalid_response",
         std::nullopt},
        {"revision 0", 200, reply(R"({"id":"ws-9","revision":0})"), "invalid_response", std::nullopt},
        {"other reference", 200, reply("null", "inst-a:18"), "invalid_response", std::nullopt},
        {"other device", 200, reply("null", "inst-a:17", "dev-2"), "invalid_response", std::nullopt},
        {"other policy", 200, reply("null", "inst-a:17", "dev-1", 4), "invalid_response", std::nullopt},
        {"404", 404, "not JSON", "http_429_or_5xx", std::nullopt},
        {"405", 405, "", "http_429_or_5xx", std::nullopt},
    };
    for (const auto& c : cases) {
        answer(c.status, c.body);
        const auto result = check_registration_state(e, kToken, identity, {"dev-1", "inst-a", 17, 3});
        EXPECT_TRUE(matches(outcome(result), c.result)) << c.name << ": " << outcome(result);
        // The success value is itself an optional: "none held" is a success holding nullopt, not a
        // failure. `ref` is compared only on success, so its value in the failing rows has no
        // effect.
        if (outcome(result) == "ok") EXPECT_EQ(std::get<std::optional<RegistrationRef>>(result), c.ref) << c.name;
    }
    const auto sent = requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].path(), "/v1/workspaces/registration-state");
    EXPECT_EQ(sent[0].body, R"({"deviceId":"dev-1","localWorkspaceRef":"inst-a:17","policyRevision":3})");
}

TEST_F(ScriptedDirectory, EnrollmentSucceedsWith200Or201) {
    const DiscoveryTransport e = endpoint();
    const std::string body = R"({"device":)" + device_row("dev-1") + R"(,"enrollmentStatus":"created","serverTimeMs":1})";
    for (int status : {200, 201}) {
        answer(status, body);
        const auto result = enroll_device(e, kToken, identity, {"op-1", "Desk"});
        ASSERT_EQ(outcome(result), "ok") << status;
        EXPECT_EQ(std::get<EnrollmentResult>(result).device.id, "dev-1");
    }
    // The body is the one accepted above, so only the status can cause the refusal.
    answer(202, body);
    EXPECT_NE(outcome(enroll_device(e, kToken, identity, {"op-1", "Desk"})), "ok");
    const auto sent = requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].path(), "/v1/devices");
    const std::string key = encode_base64url(identity.public_key);
    // 32 bytes are 256 bits, which take 43 base64 characters at 6 bits each. Padding would make it
    // 44, so this also pins the unpadded form.
    EXPECT_EQ(key.size(), 43u);
    EXPECT_EQ(sent[0].body, R"({"operationId":"op-1","publicKey":")" + key +
                                R"(","displayName":"Desk","platform":"linux","clientVersion":"0.1.4"})");
}

TEST_F(ScriptedDirectory, ReconcileBodiesPutAKnownExpectedRevisionLast) {
    const DiscoveryTransport e = endpoint();
    answer(200, workspace_row("ws-1", "dev-1"));
    // The reply is installed once, before the loop, so the log grows across both rounds and the
    // newest request has to be read with `back()`.
    for (std::optional<std::uint64_t> expected : {std::optional<std::uint64_t>(), std::optional<std::uint64_t>(7)}) {
        const auto result = send_workspace_operation(
            e, kToken, identity, {"op-1", "dev-1", "inst-a", 17, "Harbour", 3, expected, std::nullopt, false});
        EXPECT_EQ(outcome(result), "ok");
        const auto sent = requests();
        ASSERT_FALSE(sent.empty());
        const std::string head =
            R"({"operationId":"op-1","hostDeviceId":"dev-1","localWorkspaceRef":"inst-a:17","displayName":"Harbour",)"
            R"("protocolVersion":1,"remoteAccessEnabled":true,"policyRevision":3)";
        // Bodies are compared as text, so key order matters. Without a known revision the key is
        // absent rather than null; with 7 it follows policyRevision as the last key.
        EXPECT_EQ(sent.back().body, head + (expected ? R"(,"expectedRevision":7})" : "}"));
    }
    // A withdraw sends its revision and operation; without either it sends nothing.
    answer(200, R"({"workspaceId":"ws-1","registrationRevision":2,"revokedThroughRevision":2,"serverTimeMs":1})");
    // The final `true` turns the same request type into a withdraw. The workspace id moves into
    // the path, and the display name, reference and policy revision are not sent.
    const auto withdrawn =
        send_workspace_operation(e, kToken, identity, {"op-2", "dev-1", "inst-a", 17, "Harbour", 3, 1, "ws-1", true});
    EXPECT_EQ(outcome(withdrawn), "ok");
    ASSERT_EQ(requests().size(), 1u);
    EXPECT_EQ(requests()[0].method, "DELETE");
    EXPECT_EQ(requests()[0].path(), "/v1/workspaces/ws-1");
    EXPECT_EQ(requests()[0].body, R"({"expectedRevision":1,"operationId":"op-2"})");
    answer(200, "");
    // The missing revision is detected locally: the failure is reported although the server never
    // sees a request.
    EXPECT_EQ(outcome(send_workspace_operation(e, kToken, identity,
                                               {"op-3", "dev-1", "inst-a", 17, "H", 3, std::nullopt, "ws-1", true})),
              "presence_conflict");
    EXPECT_TRUE(requests().empty());
}

TEST_F(ScriptedDirectory, PresenceCallsPostToTheirOwnPaths) {
    const DiscoveryTransport e = endpoint();
    using Sender = ServiceResult<std::uint64_t> (*)(const DiscoveryTransport&, std::string_view,
                                                    const DeviceIdentityMaterial&, const PresenceRequest&);
    const struct {
        Sender send;
        std::string path;
    } cases[] = {
        {send_presence_start, "/v1/presence/start"},
        {send_presence_heartbeat, "/v1/presence/heartbeat"},
        {send_presence_reconnect, "/v1/presence/reconnect"},
    };
    for (const auto& c : cases) {
        // 20001 ms is one past a whole 20 seconds. The expected 21 shows that the delay is
        // converted to seconds and rounded up; rounding down would give 20.
        answer(200, R"({"serverTimeMs":1000,"leaseExpiresAtMs":61000,"heartbeatAfterMs":20001})");
        const auto delay = c.send(e, kToken, identity, {"dev-1", "inc-1", "connection-1"});
        ASSERT_EQ(outcome(delay), "ok") << c.path;
        EXPECT_EQ(std::get<std::uint64_t>(delay), 21u) << c.path;
        const auto sent = requests();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].method, "POST");
        EXPECT_EQ(sent[0].path(), c.path);
        EXPECT_EQ(sent[0].body, R"({"deviceId":"dev-1","incarnation":"inc-1","connectionId":"connection-1"})");
    }
}

// A text that is not UTF-8 cannot be written into a body: the call fails before anything is sent.
TEST_F(ScriptedDirectory, ABodyThatCannotBeWrittenSendsNothing) {
    const DiscoveryTransport e = endpoint();
    // The byte 0xFF cannot occur anywhere in valid UTF-8.
    const std::string bad = "Desk \xff";
    const struct {
        const char* name;
        // The senders return different result types, so each call is wrapped and reduced to its
        // outcome text to fit one table.
        std::function<std::string()> call;
    } cases[] = {
        {"enroll", [&] { return outcome(enroll_device(e, kToken, identity, {"op-1", bad})); }},
        {"availability", [&] { return outcome(send_availability_policy(e, kToken, identity, {"dev-1", bad, 4, true})); }},
        {"registration state",
         [&] { return outcome(check_registration_state(e, kToken, identity, {"dev-1", bad, 17, 3})); }},
        {"publish",
         [&] {
             return outcome(send_workspace_operation(
                 e, kToken, identity, {"op-1", "dev-1", "inst-a", 17, bad, 3, std::nullopt, std::nullopt, false}));
         }},
        {"withdraw",
         [&] {
             // The bad text has to be the operation id here, because a withdraw body does not
             // contain the display name.
             return outcome(
                 send_workspace_operation(e, kToken, identity, {bad, "dev-1", "inst-a", 17, "H", 3, 1, "ws-1", true}));
         }},
        {"presence", [&] { return outcome(send_presence_start(e, kToken, identity, {"dev-1", "inc-1", bad})); }},
    };
    for (const auto& c : cases) {
        answer(200, "");
        EXPECT_EQ(c.call(), "invalid_response") << c.name;
        // An unreadable reply can also give "invalid_response", so the empty log is what proves
        // the failure came before sending.
        EXPECT_TRUE(requests().empty()) << c.name;
    }
}

TEST_F(ScriptedDirectory, DirectoryPagesAreBounded) {
    const DiscoveryTransport e = endpoint();
    // Ids run on from `from`, so consecutive pages hold distinct devices: `devices(100, 28)` gives
    // dev-100 to dev-127.
    const auto devices = [](std::size_t from, std::size_t n) {
        std::vector<std::string> rows;
        for (std::size_t i = from; i < from + n; ++i) rows.push_back(device_row("dev-" + std::to_string(i)));
        return rows;
    };
    const auto empty_workspaces = [](const std::string&, std::uint64_t) {
        // The workspace listing is one valid empty page, so the device pages alone decide each
        // case's result.
        return test::StandInReply{200, page({}, std::nullopt, 2000)};
    };
    // Four limits are covered: items in a page, devices in total, number of pages, and a next
    // offset that must move past the one used. The last case lacks nextOffset and serverTimeMs,
    // which are required even when there are no items.
    const struct {
        const char* name;
        std::function<test::StandInReply(std::uint64_t offset)> devices;
        const char* result;
    } cases[] = {
        {"next offset equal to the one used", [&](std::uint64_t o) { return test::StandInReply{200, page(devices(0, 1), o, 2000)}; },
         "invalid_response"},
        {"101 items", [&](std::uint64_t) { return test::StandInReply{200, page(devices(0, 101), std::nullopt, 2000)}; },
         "invalid_response"},
        {"server time 0", [&](std::uint64_t) { return test::StandInReply{200, page(devices(0, 1), std::nullopt, 0)}; },
         "invalid_response"},
        {"128 devices over two pages",
         [&](std::uint64_t o) {
             return test::StandInReply{200, o == 0 ? page(devices(0, 100), 100, 2000) : page(devices(100, 28), std::nullopt, 2000)};
         },
         "ok"},
        {"129 devices",
         [&](std::uint64_t o) {
             // 100 + 29 = 129. Neither page exceeds 100 items, so it is the running total that is
             // refused.
             return test::StandInReply{200, o == 0 ? page(devices(0, 100), 100, 2000) : page(devices(100, 29), std::nullopt, 2000)};
         },
         "invalid_response"},
        {"32 pages", [&](std::uint64_t o) {
             // One device per page at offsets 0 to 31; the page at 31 ends the listing, making
             // exactly 32.
             return test::StandInReply{200, page(devices(o, 1), o < 31 ? std::optional<std::uint64_t>(o + 1) : std::nullopt, 2000)};
         },
         "ok"},
        {"a 33rd page", [&](std::uint64_t o) { return test::StandInReply{200, page(devices(o, 1), o + 1, 2000)}; },
         "invalid_response"},
        {"unreadable page", [&](std::uint64_t) { return test::StandInReply{200, R"({"items":[]})"}; }, "invalid_response"},
    };
    for (const auto& c : cases) {
        script([&](const std::string& path, std::uint64_t offset) {
            return path == "/v1/devices" ? c.devices(offset) : empty_workspaces(path, offset);
        });
        EXPECT_EQ(outcome(fetch_directory(e, kToken, "dev-0")), c.result) << c.name;
    }
    // The 33rd page is never asked for.
    script([&](const std::string&, std::uint64_t o) { return test::StandInReply{200, page(devices(o, 1), o + 1, 2000)}; });
    (void)fetch_directory(e, kToken, "dev-0");
    // This script answers every path with another page to follow, so the count spans both
    // listings. Device offsets 0 to 31 use up all 32, which means no workspace page was requested
    // after the failure.
    EXPECT_EQ(requests().size(), 32u);
    EXPECT_EQ(requests()[0].target, "/v1/devices?offset=0&limit=100");
    EXPECT_TRUE(requests()[0].headers.contains("authorization"));
}

TEST_F(ScriptedDirectory, DirectoryAssembly) {
    const DiscoveryTransport e = endpoint();
    struct Lists {
        std::vector<std::string> devices, workspaces;
        // These values separate the possible mistakes: the smaller time ends in 999 ms, so
        // rounding up would give 1700000001, and so would taking the larger time.
        std::uint64_t device_time = 1700000000999, workspace_time = 1700000001500;
    };
    // Each listing is a single page, and `lists` is copied into the script because callers pass
    // temporaries.
    const auto serve = [&](const Lists& lists) {
        script([lists](const std::string& path, std::uint64_t) {
            return path == "/v1/devices" ? test::StandInReply{200, page(lists.devices, std::nullopt, lists.device_time)}
                                         : test::StandInReply{200, page(lists.workspaces, std::nullopt, lists.workspace_time)};
        });
    };
    serve({{device_row("dev-1", true, true), device_row("dev-2", false, true), device_row("dev-3")},
           {workspace_row("ws-a", "dev-2"), workspace_row("ws-b", "dev-1"), workspace_row("ws-c", "dev-2")}});
    auto read = fetch_directory(e, kToken, "dev-3");
    ASSERT_EQ(outcome(read), "ok");
    // This refers into `read`, so it must not be used once `read` is assigned again below.
    const DirectoryCache& cache = std::get<DirectoryCache>(read);
    // The smaller of the two lists' times, rounded down to the second it falls in.
    EXPECT_EQ(cache.confirmed_at_epoch_seconds, 1700000000u);
    ASSERT_EQ(cache.devices.size(), 3u);
    // The row for dev-1 says both revoked and online; revocation takes precedence.
    EXPECT_EQ(cache.devices[0].presence, DevicePresence::Revoked);
    EXPECT_EQ(cache.devices[1].presence, DevicePresence::Online);
    EXPECT_EQ(cache.devices[2].presence, DevicePresence::Offline);
    EXPECT_TRUE(cache.devices[2].is_this_computer);
    EXPECT_FALSE(cache.devices[0].is_this_computer);
    ASSERT_EQ(cache.devices[1].workspaces.size(), 2u);
    // ws-b lies between these two in the listing but belongs to dev-1. Grouping by host keeps the
    // listing order of the remaining rows.
    EXPECT_EQ(cache.devices[1].workspaces[0].row_key, "ws-a");
    EXPECT_EQ(cache.devices[1].workspaces[1].row_key, "ws-c");
    EXPECT_TRUE(cache.devices[2].workspaces.empty());
    EXPECT_TRUE(e.anchor->get());

    // A second device of the same id finds its workspaces already taken.
    serve({{device_row("dev-1"), device_row("dev-1")}, {workspace_row("ws-a", "dev-1")}});
    read = fetch_directory(e, kToken, "dev-1");
    ASSERT_EQ(outcome(read), "ok");
    EXPECT_EQ(std::get<DirectoryCache>(read).devices[0].workspaces.size(), 1u);
    EXPECT_TRUE(std::get<DirectoryCache>(read).devices[1].workspaces.empty());

    std::string closed = workspace_row("ws-a", "dev-1");
    // 26 is the length of `"remoteAccessEnabled":true`, so exactly that key and value are
    // replaced.
    closed.replace(closed.find(R"("remoteAccessEnabled":true)"), 26, R"("remoteAccessEnabled":false)");
    // One unacceptable row refuses the whole directory; it is not dropped to keep the others. Here
    // dev-1 itself is valid in the first three cases, and the workspace causes the refusal.
    const struct {
        const char* name;
        Lists lists;
    } refused[] = {
        {"unpublished workspace", {{device_row("dev-1")}, {workspace_row("ws-a", "dev-1", false)}}},
        {"workspace closed to remote access", {{device_row("dev-1")}, {closed}}},
        {"host not listed", {{device_row("dev-1")}, {workspace_row("ws-a", "dev-9")}}},
        {"device with an unknown key", {{device_row("dev-1").insert(1, R"("note":1,)")}, {}}},
    };
    for (const auto& c : refused) {
        serve(c.lists);
        EXPECT_EQ(outcome(fetch_directory(e, kToken, "dev-1")), "invalid_response") << c.name;
    }
}

}  // namespace scripted
}  // namespace
}  // namespace vantoril::account
