// The signalling gateway client against a loopback WebSocket-over-TLS stand-in:
// the request forms, the signed envelope, one round trip at a time with its
// ids, the frames a reply may come in (masked server frames are refused), the
// refusal kinds, and the grant checks that follow.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <functional>
#include <mutex>
#include <thread>

#include "account/device_identity.h"
#include "account/sign_in_request.h"
#include "base/clock.h"
#include "base/sha256.h"
#include "gateway_stand_in.h"
#include "json/text_reader.h"
#include "support/wait.h"
#include "workspace_net/gateway_client.h"

namespace vantoril::workspace_net {
namespace {

using test::GatewayCall;
using test::GatewayFrame;
using test::GatewayStandIn;
using NK = ConnectionFailure::Kind;

std::vector<GatewayFrame> text(const std::string& payload) { return {{GatewayFrame::Kind::Text, payload}}; }

// The whole text is compared, so a change in member order or spacing fails here even if the JSON
// means the same. The expected strings are raw literals: the CR and LF in the SDP have to come out
// as the escapes \r and \n, not as control characters.
TEST(ExchangeRequestForm, MembersInOrder) {
    EXPECT_EQ(write_exchange_request(ExchangeRequest::poll("s-1")), R"({"action":"poll","session_id":"s-1"})");
    EXPECT_EQ(write_exchange_request(ExchangeRequest::pending_device()), R"({"action":"pending_device"})");
    EXPECT_EQ(write_exchange_request(ExchangeRequest::offer("w", "i", "v=0\r\n")),
              R"({"action":"offer","workspace_id":"w","host_incarnation":"i","sdp":"v=0\r\n"})");
}

// The same status and error text can mean different things for different actions, so
// classification needs all three inputs.
TEST(ExchangeRefusal, Classification) {
    using A = ExchangeRequest::Action;
    struct Case {
        A action;
        std::uint16_t status;
        std::optional<std::string> error;
        std::string name;
    };
    // A 404 with "not_found" is SessionGone for a poll and WorkspaceGone for a lookup, but stays a
    // plain Refused(404) for a renew. The error text must match exactly: "Not_Found" or no text at
    // all falls back to Refused with the status number. The 403 and 429 rows follow the same
    // pattern, with one recognised text and a fallback for another.
    const Case cases[] = {
        {A::Poll, 404, "not_found", "SessionGone"},       {A::Lookup, 404, "not_found", "WorkspaceGone"},
        {A::Renew, 404, "not_found", "Refused(404)"},     {A::Lookup, 404, "Not_Found", "Refused(404)"},
        {A::Lookup, 404, std::nullopt, "Refused(404)"},   {A::Poll, 401, std::nullopt, "Refused(401)"},
        {A::Offer, 403, "missing_scope", "MissingScope"}, {A::Offer, 403, "other", "Refused(403)"},
        {A::Offer, 429, "capacity", "Capacity"},          {A::Offer, 429, "slow", "Refused(429)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(network_error_name(classify_exchange_refusal(c.action, c.status, c.error)), c.name) << c.name;
}

TEST(GatewayAddress, OnlyTheWorkspaceSocket) {
    EXPECT_TRUE(parse_gateway_address("wss://127.0.0.1:9/v1/workspace-ws"));
    // Without an explicit port the address gets 443; the line above shows that a port may also be
    // given.
    EXPECT_EQ(parse_gateway_address("wss://gw.example/v1/workspace-ws")->port, 443);
    // Each entry departs from the accepted form in one respect: scheme, trailing slash, query,
    // fragment, or user information with and without a password.
    for (const char* bad : {"ws://127.0.0.1/v1/workspace-ws", "wss://127.0.0.1/v1/workspace-ws/",
                            "wss://127.0.0.1/v1/workspace-ws?x=1", "wss://127.0.0.1/v1/workspace-ws#f",
                            "wss://user@127.0.0.1/v1/workspace-ws", "wss://u:p@127.0.0.1/v1/workspace-ws"})
        EXPECT_FALSE(parse_gateway_address(bad)) << bad;
    GatewayStandIn gateway;
    // The sign-in is a current one here, so the trailing slash alone causes the refusal, and a bad
    // address is reported as InvalidResponse.
    auto refused = open_gateway_connection("wss://127.0.0.1/v1/workspace-ws/", gateway_sign_in("d", gateway));
    EXPECT_EQ(refused.error().kind, NK::InvalidResponse);
    // The flag is false from the start, so this sign-in is already signed out. Opening a
    // connection to a good address then fails with Unauthorized, without waiting for a first
    // request.
    bool current = false;
    EXPECT_EQ(open_gateway_connection(gateway.address(), gateway_sign_in("d", gateway, &current)).error().kind,
              NK::Unauthorized);
}

// A listener that never answers the TLS handshake: the connect gives up at
// its deadline and says so.
TEST(GatewayAddress, ConnectDeadlineElapses) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port was left at zero, so the kernel picks a free one; getsockname below reads it back
    // for the client to use.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Nothing calls accept, yet the kernel completes TCP connections from the backlog. The client
    // therefore gets past the TCP connect and spends its 200 ms waiting for the TLS handshake,
    // which is the wait under test.
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t size = sizeof address;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
    // The kernel reports the port in network byte order, while GatewayAddress takes it in host
    // order.
    GatewayAddress gateway{"127.0.0.1", ntohs(address.sin_port), "/v1/workspace-ws"};
    auto socket = connect_workspace_gateway(gateway, GatewaySocketSettings{},
                                            std::chrono::steady_clock::now() + std::chrono::milliseconds(200));
    ::close(listener);
    ASSERT_FALSE(socket.ok());
    // At this level the error is plain text, not a ConnectionFailure with a kind.
    EXPECT_EQ(socket.error(), "deadline elapsed");
}

TEST(GatewayClient, SignedEnvelopeAndRequestIds) {
    std::vector<GatewayCall> calls;
    GatewayStandIn gateway([&](const GatewayCall& call) {
        calls.push_back(call);
        // The call is recorded before the size is checked, so size 1 means the first request: it
        // gets the 404, and the next one gets the target.
        if (calls.size() == 1) return text(GatewayStandIn::reply(call.request_id, 404, R"({"error":"not_found"})"));
        return text(GatewayStandIn::reply(call.request_id, 200,
                                          R"({"status":"target","workspace_id":"w","host_device_id":"h","host_incarnation":"i"})"));
    });
    auto sign_in = gateway_sign_in("dev-1", gateway);
    std::vector<std::string> trace;
    auto c = open_gateway_connection(gateway.address(), sign_in, [&](std::string_view l) { trace.emplace_back(l); });
    ASSERT_TRUE(c.ok()) << network_error_name(c.error());
    auto first = run_exchange_request(**c, ExchangeRequest::lookup("w"));
    // A refusal is a complete reply and does not end the connection. The second lookup below runs
    // on the same one and gets id 2.
    EXPECT_EQ(first.error().kind, NK::WorkspaceGone);
    auto second = run_exchange_request(**c, ExchangeRequest::lookup("w"));
    ASSERT_TRUE(second.ok());
    EXPECT_TRUE(std::holds_alternative<ExchangeTarget>(second->value));
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].request_id, 1u);
    EXPECT_EQ(calls[1].request_id, 2u);

    // Members in key order; the body decodes back to the request; the proof verifies.
    const auto& env = calls[1].envelope.as_object();
    std::vector<std::string> keys;
    for (const auto& [k, v] : env) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"authorization", "body", "device", "nonce", "proof", "request_id",
                                              "timestamp"}));
    EXPECT_EQ(calls[1].envelope.find("authorization")->as_string(), "Bearer token-1");
    // The body member is a JSON string holding the request text, not a nested object, so a reader
    // of the envelope has to parse twice to reach the action.
    EXPECT_EQ(calls[1].envelope.find("body")->as_string(), R"({"action":"lookup","workspace_id":"w"})");
    EXPECT_EQ(calls[1].envelope.find("nonce")->as_string().size(), 22u);
    EXPECT_EQ(calls[1].envelope.find("proof")->as_string().size(), 86u);
    // The timestamp travels as a string, unlike request_id, which is a number.
    EXPECT_TRUE(calls[1].envelope.find("timestamp")->is_string());

    // Stops the test before the fixed indexes below could run past the end. Index 0 is the start
    // of the connect, and indexes 2 and 3 are the two lookups, one line per round trip, the
    // refused one included.
    ASSERT_GE(trace.size(), 4u);
    EXPECT_NE(trace[0].find("gateway_connect_start"), std::string::npos);
    EXPECT_NE(trace[2].find("gateway operation=lookup elapsed_ms="), std::string::npos);
    EXPECT_NE(trace[2].find(" error=WorkspaceGone"), std::string::npos);
    EXPECT_NE(trace[3].find(" outcome=ok session="), std::string::npos);
}

// An interrupt fired while a request waits for a reply that never comes ends
// the wait at once and leaves no trace line: a stop is no failure. A
// connection opened under a fired interrupt fails at once.
TEST(GatewayClient, AnInterruptEndsTheWaitForAReplyWithoutATraceLine) {
    // The handler holds its own share of the flag, so the flag lives as long as either the handler
    // or the test needs it.
    auto asked = std::make_shared<std::atomic<bool>>(false);
    GatewayStandIn gateway([asked](const GatewayCall&) {
        *asked = true;
        return std::vector<GatewayFrame>{};
    });
    auto sign_in = gateway_sign_in("dev-1", gateway);
    auto interrupt = std::make_shared<WaitInterrupt>();
    // The trace callback may run on the request thread as well as on this one, so both the
    // callback and the check at the end take this lock.
    std::mutex mutex;
    std::vector<std::string> trace;
    auto c = open_gateway_connection(
        gateway.address(), sign_in,
        [&](std::string_view line) {
            std::lock_guard lock(mutex);
            trace.emplace_back(line);
        },
        interrupt);
    ASSERT_TRUE(c.ok()) << network_error_name(c.error());
    std::atomic<bool> returned{false};
    // Filled by the request thread and read only after join(), which makes the plain optional
    // usable without a lock of its own.
    std::optional<NetworkResult<ExchangeResponse>> result;
    std::thread request([&] {
        result.emplace(run_exchange_request(**c, ExchangeRequest::lookup("w")));
        returned = true;
    });
    ASSERT_TRUE(test::wait_until([&] { return asked->load(); }));
    interrupt->fire();
    // Well before the reply's 12 seconds.
    EXPECT_TRUE(test::wait_until([&] { return returned.load(); }, std::chrono::seconds(5)));
    request.join();
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->ok());
    {
        std::lock_guard lock(mutex);
        // Lines about the connect are allowed to be there; what must be absent is a line for the
        // lookup itself.
        for (const std::string& line : trace) EXPECT_EQ(line.find("gateway operation="), std::string::npos) << line;
    }
    // The interrupt stays fired after its first use, so a new connection given the same one is
    // refused. The kind is GatewayUnavailable, although the gateway at that address is still
    // running.
    auto refused = open_gateway_connection(gateway.address(), sign_in, {}, interrupt);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, NK::GatewayUnavailable);
}

TEST(GatewayClient, ReplyFramesAndTheirKinds) {
    const std::string waiting = R"({"status":"waiting","session_id":"s-9"})";
    struct Case {
        const char* name;
        std::function<std::vector<GatewayFrame>(const GatewayCall&)> frames;
        std::optional<NK> kind;  // none: success
    };
    // Breaches at the socket level (a close, a masked frame, a message that is too large) end as
    // SocketClosed, while a frame that arrives intact but cannot be used as a reply is
    // InvalidResponse. The 65,537 spaces show the order: they are no valid JSON either, yet the
    // size decides first and the kind is SocketClosed.
    const Case cases[] = {
        {"ping first", [&](const GatewayCall& c) {
             // The ping must be passed over without being taken for the reply; the text frame
             // after it completes the round trip.
             return std::vector<GatewayFrame>{{GatewayFrame::Kind::Ping, "p"},
                                              {GatewayFrame::Kind::Text, GatewayStandIn::reply(c.request_id, 200, waiting)}};
         }, std::nullopt},
        {"binary", [&](const GatewayCall& c) {
             // The payload is the same reply that succeeds as text, so the frame type alone makes
             // it invalid.
             return std::vector<GatewayFrame>{{GatewayFrame::Kind::Binary, GatewayStandIn::reply(c.request_id, 200, waiting)}};
         }, NK::InvalidResponse},
        {"close", [](const GatewayCall&) { return std::vector<GatewayFrame>{{GatewayFrame::Kind::Close, ""}}; },
         NK::SocketClosed},
        {"masked by the server", [&](const GatewayCall& c) {
             // Again a good reply, here refused for its masking before the content counts.
             return std::vector<GatewayFrame>{{GatewayFrame::Kind::MaskedText, GatewayStandIn::reply(c.request_id, 200, waiting)}};
         }, NK::SocketClosed},
        {"earlier request id", [&](const GatewayCall& c) {
             // The first request has id 1, so this reply carries id 0. An id that does not match
             // is Unauthorized, not InvalidResponse, even though the reply is well formed.
             return text(GatewayStandIn::reply(c.request_id - 1, 200, waiting));
         }, NK::Unauthorized},
        {"unknown status tag", [&](const GatewayCall& c) {
             // The envelope of the reply is fine and the status is 200; the failure comes from
             // reading the body, whose tag names no known variant.
             return text(GatewayStandIn::reply(c.request_id, 200, R"({"status":"later"})"));
         }, NK::InvalidResponse},
        {"trailing text", [&](const GatewayCall& c) { return text(GatewayStandIn::reply(c.request_id, 200, waiting) + "x"); },
         NK::InvalidResponse},
        {"too large", [&](const GatewayCall&) { return text(std::string(65'537, ' ')); }, NK::SocketClosed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GatewayStandIn gateway(c.frames);
        auto connection = open_gateway_connection(gateway.address(), gateway_sign_in("dev-1", gateway));
        ASSERT_TRUE(connection.ok());
        auto r = run_exchange_request(**connection, ExchangeRequest::poll("s-9"));
        if (!c.kind) {
            ASSERT_TRUE(r.ok()) << network_error_name(r.error());
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error().kind, *c.kind) << network_error_name(r.error());
        }
    }
}

TEST(GatewayClient, ReplyTimeoutAndSignOut) {
    // The sign-in is given a pointer to this flag and follows its later changes, which lets a
    // handler sign the user out in the middle of a round trip.
    bool current = true;
    GatewayStandIn silent([&](const GatewayCall&) {
        current = false;  // signed out while the reply is on its way
        return std::vector<GatewayFrame>{};
    });
    auto sign_in = gateway_sign_in("dev-1", silent, &current);
    auto c = open_gateway_connection(silent.address(), sign_in);
    ASSERT_TRUE(c.ok());
    const auto started = std::chrono::steady_clock::now();
    // The third argument is a point in time, not a duration. Both conditions hold when the wait
    // ends, the deadline passed and the user signed out, and the timeout is what gets reported.
    auto r = run_exchange_request(**c, ExchangeRequest::poll("s"), started + std::chrono::milliseconds(300));
    EXPECT_EQ(r.error().kind, NK::ReplyTimeout);

    GatewayStandIn answering([&](const GatewayCall& call) {
        current = false;
        return text(GatewayStandIn::reply(call.request_id, 200, R"({"status":"closed"})"));
    });
    // The first handler cleared the flag; without this the second connection would already be
    // refused on opening.
    current = true;
    auto sign_in2 = gateway_sign_in("dev-1", answering, &current);
    auto c2 = open_gateway_connection(answering.address(), sign_in2);
    ASSERT_TRUE(c2.ok());
    // The reply is a good 200 with the right id, but it arrives after the sign-out, so its content
    // is withheld and the caller gets Unauthorized. The sign-in is thus checked again after the
    // reply, not just before sending.
    EXPECT_EQ(run_exchange_request(**c2, ExchangeRequest::close("s")).error().kind, NK::Unauthorized);
}

TEST(GatewayClient, RequestAndEnvelopeLimits) {
    GatewayStandIn gateway([](const GatewayCall& c) {
        return text(GatewayStandIn::reply(c.request_id, 200, R"({"status":"closed"})"));
    });
    auto c = open_gateway_connection(gateway.address(), gateway_sign_in("dev-1", gateway));
    ASSERT_TRUE(c.ok());
    // The size of an answer with an empty SDP. The letter 'a' needs no escape, so each one adds
    // exactly one byte, and overhead plus (49,153 - overhead) letters gives a request of 49,153
    // bytes, one over the limit.
    const std::string overhead = write_exchange_request(ExchangeRequest::answer("s", ""));
    auto too_long = run_exchange_request(**c, ExchangeRequest::answer("s", std::string(49'153 - overhead.size(), 'a')));
    EXPECT_EQ(too_long.error().kind, NK::InvalidResponse);
    // The request size is checked before an id is taken, unlike the envelope size, which is
    // checked after.
    EXPECT_EQ((*c)->next_request_id, 1u) << "no id used up";
    // A request of exactly 49,152 bytes passes, on the same connection, so the refusal above left
    // it usable.
    auto fits = run_exchange_request(**c, ExchangeRequest::answer("s", std::string(49'152 - overhead.size(), 'a')));
    EXPECT_TRUE(fits.ok()) << network_error_name(fits.error());
    EXPECT_EQ((*c)->next_request_id, 2u);
}

TEST(GatewayClient, AnEnvelopeIsRefusedForEachMissingPiece) {
    GatewayStandIn gateway;
    const std::string request = write_exchange_request(ExchangeRequest::poll("s-1"));
    bool current = true;
    struct Case {
        const char* name;
        // Damages one part of a working sign-in, or the flag behind it, before the envelope is
        // built again.
        std::function<void(WorkspaceSignIn&)> spoil;
        NK kind;
    };
    // The case with two faults fixes the order of the checks: a foreign key alone gives
    // Unauthorized, but together with a missing anchor the result is ServerTimingUnavailable, so
    // the anchor is looked at before the key.
    const Case cases[] = {
        {"signed out", [&](WorkspaceSignIn&) { current = false; }, NK::Unauthorized},
        {"no usable session",
         [](WorkspaceSignIn& s) { s.run_session_exchange = [](const auto&) { return false; }; }, NK::Unauthorized},
        {"no anchor", [](WorkspaceSignIn& s) { s.anchor = std::make_shared<account::ServerClockAnchor>(); },
         NK::ServerTimingUnavailable},
        {"no anchor and a foreign key",
         [](WorkspaceSignIn& s) {
             s.anchor = std::make_shared<account::ServerClockAnchor>();
             s.identity.public_key.assign(32, 7);
         },
         NK::ServerTimingUnavailable},
        {"foreign public key", [](WorkspaceSignIn& s) { s.identity.public_key.assign(32, 7); }, NK::Unauthorized},
        {"short public key", [](WorkspaceSignIn& s) { s.identity.public_key.resize(31); }, NK::Unauthorized},
        {"unreadable key", [](WorkspaceSignIn& s) { s.identity.private_key.assign(16, 1); }, NK::Unauthorized},
    };
    for (const Case& c : cases) {
        // The "signed out" case leaves the flag false, so it has to be set again for the cases
        // after it.
        current = true;
        auto sign_in = gateway_sign_in("dev-1", gateway, &current);
        // Building succeeds before the damage is done, which pins the later failure on that one
        // change.
        ASSERT_TRUE(build_exchange_envelope(sign_in, request, 1).ok()) << c.name;
        c.spoil(sign_in);
        auto refused = build_exchange_envelope(sign_in, request, 1);
        ASSERT_FALSE(refused.ok()) << c.name;
        EXPECT_EQ(refused.error().kind, c.kind) << c.name;
    }
    // The timestamp is the service time in whole seconds, not the local time.
    current = true;
    auto sign_in = gateway_sign_in("dev-1", gateway, &current);
    // Whole seconds are cut, not rounded: 1,700,000,000,999 ms gives 1700000000. One millisecond
    // later the clock reads 1,700,000,001,000 ms and the result is 1700000001, so both are
    // accepted below.
    sign_in.anchor->set(1'700'000'000'999, std::chrono::steady_clock::now());
    auto built = build_exchange_envelope(sign_in, request, 9);
    ASSERT_TRUE(built.ok());
    auto envelope = json::parse(*built);
    ASSERT_TRUE(envelope.ok());
    const std::string stamp(envelope.value().find("timestamp")->as_string());
    EXPECT_TRUE(stamp == "1700000000" || stamp == "1700000001") << stamp;
    EXPECT_EQ(envelope.value().find("request_id")->as_u64(), 9u);
}

TEST(GatewayClient, EnvelopeLimitUsesUpAnId) {
    GatewayStandIn gateway([](const GatewayCall& c) {
        return text(GatewayStandIn::reply(c.request_id, 200, R"({"status":"closed"})"));
    });
    auto sign_in = gateway_sign_in("dev-1", gateway);
    auto c = open_gateway_connection(gateway.address(), sign_in);
    ASSERT_TRUE(c.ok());
    // Quotes grow twice over (request, then envelope body), so the envelope
    // reaches 65,536 bytes while the request stays under its own limit.
    auto request = [](std::size_t quotes, std::size_t letters) {
        return ExchangeRequest::answer("s", std::string(quotes, '"') + std::string(letters, 'a'));
    };
    // Builds without sending, so no id of the connection is used. A failed build counts as size 0,
    // which the equality checks below would catch.
    auto envelope_size = [&](const ExchangeRequest& r, std::uint64_t id) {
        auto e = build_exchange_envelope(sign_in, write_exchange_request(r), id);
        return e ? e->size() : 0;
    };
    // Each quote takes 2 bytes in the request (\") and 4 in the envelope, where the backslash and
    // the quote are both escaped again. The 9,000 quotes thus make 18,000 bytes of request but
    // 36,000 of envelope.
    const std::size_t quotes = 9000;
    const std::size_t base = envelope_size(request(quotes, 0), 1);
    // Also keeps the unsigned subtraction below from wrapping round.
    ASSERT_LT(base, kMaxEnvelopeBytes);
    // Letters cost one byte in both texts, so this many fill the envelope exactly to its limit.
    const std::size_t letters = kMaxEnvelopeBytes - base;
    // The builder itself returns an envelope that is too large; the limit is applied by
    // run_exchange_request.
    ASSERT_EQ(envelope_size(request(quotes, letters + 1), 1), kMaxEnvelopeBytes + 1);
    // Makes sure the request limit is not what refuses the request below.
    ASSERT_LE(write_exchange_request(request(quotes, letters + 1)).size(), kMaxRequestBytes);

    auto over = run_exchange_request(**c, request(quotes, letters + 1));
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error().kind, NK::InvalidResponse);
    EXPECT_EQ((*c)->next_request_id, 2u) << "the id was taken before the envelope was built";
    // Measured with id 2, the next one to be used. It has one digit like id 1, so the size does
    // not shift.
    ASSERT_EQ(envelope_size(request(quotes, letters), 2), kMaxEnvelopeBytes);
    auto fits = run_exchange_request(**c, request(quotes, letters));
    EXPECT_TRUE(fits.ok()) << network_error_name(fits.error());
    EXPECT_EQ((*c)->next_request_id, 3u);
}

TEST(GatewayClient, TraceLinesOfRoundTrips) {
    struct Case {
        const char* name;
        ExchangeRequest request;
        // A plain function pointer is enough because the lambdas in the table capture nothing; the
        // id is passed in.
        std::vector<GatewayFrame> (*frames)(std::uint64_t id);
        std::optional<std::string> line;  // after "elapsed_ms=<n>"; none: no line
    };
    // A poll or pending_device that is still waiting leaves no line, while a waiting offer does,
    // and so does a poll that fails. The session is shown as the first 16 hex digits of the
    // SHA-256 of its id. That id comes from the reply, not the request: closing "s-9" gets a reply
    // without an id, and the line ends in an empty session.
    const Case cases[] = {
        {"waiting poll", ExchangeRequest::poll("s-9"),
         [](std::uint64_t id) { return text(GatewayStandIn::reply(id, 200, R"({"status":"waiting","session_id":"s-9"})")); },
         std::nullopt},
        {"waiting pending", ExchangeRequest::pending_device(),
         [](std::uint64_t id) { return text(GatewayStandIn::reply(id, 200, R"({"status":"waiting"})")); }, std::nullopt},
        {"waiting offer", ExchangeRequest::offer("w", "i", "sdp"),
         [](std::uint64_t id) { return text(GatewayStandIn::reply(id, 200, R"({"status":"waiting","session_id":"s-9"})")); },
         " outcome=ok session=" + base::sha256_hex("s-9").substr(0, 16)},
        {"waiting offer without a session", ExchangeRequest::offer("w", "i", "sdp"),
         [](std::uint64_t id) { return text(GatewayStandIn::reply(id, 200, R"({"status":"waiting"})")); },
         std::string(" outcome=ok session=")},
        {"closed", ExchangeRequest::close("s-9"),
         [](std::uint64_t id) { return text(GatewayStandIn::reply(id, 200, R"({"status":"closed"})")); },
         std::string(" outcome=ok session=")},
        {"closed socket on a poll", ExchangeRequest::poll("s-9"),
         [](std::uint64_t) { return std::vector<GatewayFrame>{{GatewayFrame::Kind::Close, ""}}; },
         std::string(" error=SocketClosed")},
        {"refusal", ExchangeRequest::renew("s-9"),
         [](std::uint64_t id) { return text(GatewayStandIn::reply(id, 404, R"({"error":"gone"})")); },
         std::string(" error=Refused(404)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto frames = c.frames;
        GatewayStandIn gateway([frames](const GatewayCall& call) { return frames(call.request_id); });
        std::mutex mutex;
        std::vector<std::string> trace;
        auto connection = open_gateway_connection(gateway.address(), gateway_sign_in("dev-1", gateway),
                                                  [&](std::string_view l) {
                                                      std::lock_guard lock(mutex);
                                                      trace.emplace_back(l);
                                                  });
        ASSERT_TRUE(connection.ok());
        (void)run_exchange_request(**connection, c.request);
        // The callback writes to the trace under this lock, so it is held for the rest of the case
        // while the lines are read.
        std::lock_guard lock(mutex);
        std::vector<std::string> lines;
        for (const std::string& l : trace)
            if (auto at = l.find("gateway operation="); at != std::string::npos) lines.push_back(l.substr(at));
        // GoogleTest evaluates the streamed message only when the check fails, so lines.front() is
        // not reached on an empty vector.
        if (!c.line) {
            EXPECT_TRUE(lines.empty()) << lines.front();
            continue;
        }
        ASSERT_EQ(lines.size(), 1u);
        const std::string head = std::string("gateway operation=") + operation_label(c.request.action) + " elapsed_ms=";
        ASSERT_TRUE(lines[0].starts_with(head)) << lines[0];
        // Steps over the elapsed time, which differs from run to run, so that the remainder can be
        // compared exactly. The cast is needed because isdigit is undefined for negative char
        // values.
        std::size_t digits = head.size();
        while (digits < lines[0].size() && std::isdigit(static_cast<unsigned char>(lines[0][digits]))) ++digits;
        EXPECT_GT(digits, head.size()) << lines[0];
        EXPECT_EQ(lines[0].substr(digits), *c.line);
    }
}

TEST(SessionGrantChecks, ValidateAndLocalize) {
    SessionGrantWire g;
    g.protocol_version = 1;
    g.session_id = "s";
    // 96 characters is the longest principal accepted; the copy below with one more is refused.
    g.principal = std::string(96, 'p');
    g.source_device = "a";
    g.destination_device = "b";
    g.workspace_id = "w";
    g.host_incarnation = "i";
    g.grant_revision = 1;
    g.nonce = "n";
    g.peer_fingerprint = "AA:BB";
    g.connection_epoch = 4;
    // The issue and expiry times have not been filled in yet and the grant still passes: this
    // check covers the identifying fields, and the lifetime is judged by localize_session_grant.
    EXPECT_TRUE(validate_session_grant(g).ok());
    EXPECT_EQ(validate_session_grant(g)->operation, 1);
    auto bad = g;
    bad.principal += "p";
    EXPECT_EQ(validate_session_grant(bad).error().label, "principal");
    struct Bad {
        // A pointer to member lets each row name the field it replaces, so one loop can cover them
        // all.
        std::string SessionGrantWire::*field;
        std::string text;
        std::string label;
    };
    // Covers empty texts, texts one over the limit (65 for a device, 129 for the fingerprint) and
    // characters that are not allowed, such as a space or a slash. Both device fields report the
    // same label, so the label alone does not tell which of them failed.
    for (const Bad& b : {Bad{&SessionGrantWire::principal, "p q", "principal"},
                         Bad{&SessionGrantWire::source_device, std::string(65, 'd'), "device"},
                         Bad{&SessionGrantWire::destination_device, "", "device"},
                         Bad{&SessionGrantWire::workspace_id, "w/1", "workspace"},
                         Bad{&SessionGrantWire::host_incarnation, "", "host incarnation"},
                         Bad{&SessionGrantWire::peer_fingerprint, std::string(129, 'F'), "peer fingerprint"}}) {
        bad = g;
        bad.*b.field = b.text;
        EXPECT_EQ(validate_session_grant(bad).error().label, b.label) << b.text;
    }
    // The first failing text decides.
    bad = g;
    bad.principal = "";
    bad.workspace_id = "";
    EXPECT_EQ(validate_session_grant(bad).error().label, "principal");
    bad = g;
    // One character fewer than the refused fingerprint above; the device id on the next line shows
    // which punctuation is allowed.
    bad.peer_fingerprint = std::string(128, 'F');
    bad.source_device = "a-b.c:d_e";
    EXPECT_TRUE(validate_session_grant(bad).ok());

    GatewayStandIn gateway;
    auto sign_in = gateway_sign_in("b", gateway);
    const std::uint64_t service_now = 1'000'000'000;
    sign_in.anchor->set(service_now, std::chrono::steady_clock::now());
    // The service clock 5 s behind the issue time: 30 s remain, measured from now locally.
    g.issued_at_ms = service_now + 5'000;
    g.expires_at_ms = g.issued_at_ms + 30'000;
    // Read before the call, and the clock again after it, so the local expiry can be bounded from
    // both sides without knowing the exact moment it was computed. The grant ends 35 s after the
    // service time, but the result must be 30 s from now: a service clock behind the issue time
    // does not stretch the lifetime.
    const std::uint64_t before = monotonic_now_ms();
    auto local = localize_session_grant(sign_in, g);
    ASSERT_TRUE(local.ok());
    EXPECT_GE(local->expires_at_ms, before + 30'000);
    EXPECT_LE(local->expires_at_ms, monotonic_now_ms() + 30'000);

    // The longest lifetime passes; one more millisecond, or none at all, does not.
    g.issued_at_ms = service_now;
    g.expires_at_ms = service_now + 60'000;
    EXPECT_TRUE(localize_session_grant(sign_in, g).ok());
    g.expires_at_ms = g.issued_at_ms;
    EXPECT_EQ(network_error_name(localize_session_grant(sign_in, g).error()), "Native(Contract(InvalidLifetime))");

    // The lifetime is an allowed 60,000 ms, but it ends at the anchored service time, so nothing
    // of it remains.
    g.issued_at_ms = service_now - 60'000;
    g.expires_at_ms = service_now;
    EXPECT_EQ(network_error_name(localize_session_grant(sign_in, g).error()), "Native(Contract(Expired))");
    // This grant ends 1 ms after the anchored time and may have run out by the time of the call.
    // The answer must be InvalidLifetime all the same, so the length is checked before the expiry.
    g.expires_at_ms = g.issued_at_ms + 60'001;
    EXPECT_EQ(network_error_name(localize_session_grant(sign_in, g).error()), "Native(Contract(InvalidLifetime))");
    // A new anchor has no service time. The grant still has its overlong lifetime, so this also
    // shows that the anchor is looked at first.
    sign_in.anchor = std::make_shared<account::ServerClockAnchor>();
    EXPECT_EQ(localize_session_grant(sign_in, g).error().kind, NK::ServerTimingUnavailable);
}

}  // namespace
}  // namespace vantoril::workspace_net
