/*
 * Runs the local tool endpoint on real loopback sockets and checks what callers read back, what
 * reaches the window's queue, and when the serving thread sleeps or ends. Starting an endpoint
 * fills an environment list whose first two entries, address and token, are what a test needs to
 * call it. Some tests then play the window themselves, taking an AppToolCall from `calls` and
 * answering through its `reply`; others leave that to an executor inside a ServedEndpoint. Callers
 * that must wait run on their own threads, which are joined before their results are read.
 * Time-outs are set per test, short to force an expiry or long to rule one out, and several checks
 * read /proc, so the tests are tied to Linux.
 */
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>

#include "bridge_test_support.h"
#include "base/window_wake.h"
#include "json/text_reader.h"
#include "json/writer.h"
#include "support/run_program.h"
#include "support/wait.h"
#include "platform/loopback.h"
#include "tools/local_tool_endpoint.h"

namespace vantoril::tools {
namespace {

using namespace std::chrono_literals;

using bridge_test::request_line;

// A line that does not parse records a non-fatal failure and yields a default Value, so the
// calling test carries on to its own comparison.
json::Value parse_line(const std::string& line) {
    auto parsed = json::parse(line);
    EXPECT_TRUE(parsed) << line;
    return parsed ? *parsed : json::Value();
}

// Besides fetching the text, this expects `success` to be false. Without a string `error` it
// returns the whole line, so the caller's failed comparison prints what really arrived.
std::string error_of(const std::string& line) {
    json::Value reply = parse_line(line);
    const json::Value* error = reply.find("error");
    EXPECT_EQ(reply.find("success") ? *reply.find("success") : json::Value(), json::Value(false)) << line;
    return error && error->is_string() ? error->as_string() : line;
}

// A connection that has sent `line` whole and waits up to 10 s for each reply line.
Result<platform::UniqueFd> sent_call(const platform::SocketAddress& address, const std::string& line) {
    auto connection = platform::connect_with_timeout(address, 2000ms);
    if (!connection) return fail(connection.error());
    (void)platform::set_read_timeout(connection->get(), 10s);
    auto written = platform::write_all(connection->get(), line);
    if (!written) return fail("the line was not sent: " + written.error());
    // The connection is handed over open and unread, so a test can line up several calls before it
    // reads any reply.
    return std::move(*connection);
}

// A call "first" sent from its own thread; `held` is that call once the
// window has taken it, and reply() the line its caller read.
class FirstCall {
public:
    // Address and token are copied into the thread's closure, so the thread does not depend on
    // `env` after construction.
    FirstCall(const EnvironmentList& env, LocalToolEndpoint& endpoint)
        : caller_([this, address = env[0].second, token = env[1].second] {
              reply_ = bridge_test::exchange(address, request_line(token, "first"));
          }) {
        // The result of the wait is not kept: if no call arrives in time, `held` stays empty,
        // which is why tests assert it before going on.
        vantoril::test::wait_until([&] { return (held = endpoint.calls.try_receive()).has_value(); });
    }
    // Destroying a joinable std::thread ends the process, so a test that returns early still joins
    // here. The join lasts until the caller's exchange returns, and `held` lives on during it
    // because members are destroyed after this body.
    ~FirstCall() {
        if (caller_.joinable()) caller_.join();
    }
    // The join orders the thread's write of `reply_` before this read, so no lock is needed. It
    // blocks until the call has been answered, whether by the window or by the endpoint's own
    // time-out.
    std::string reply() {
        if (caller_.joinable()) caller_.join();
        return reply_;
    }

    std::optional<AppToolCall> held;

private:
    std::string reply_;
    // Declared last because members are built in declaration order: the thread starts once `held`
    // and `reply_` exist.
    std::thread caller_;
};

// An empty string passes too, so the token's length is checked separately.
bool is_lower_hex(const std::string& text) {
    return text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Both endpoints are alive at the same time, so neither can reuse the other's port and the address
// comparison at the end means something.
TEST(LocalToolEndpoint, EnvironmentAndDistinctCredentials) {
    EnvironmentList first_env, second_env;
    auto first = start_local_tool_endpoint(first_env);
    auto second = start_local_tool_endpoint(second_env);
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(second) << second.error();
    for (const auto* env : {&first_env, &second_env}) {
        // Fatal, because the checks below index three entries.
        ASSERT_EQ(env->size(), 3u);
        EXPECT_EQ((*env)[0].first, "BRINMARSH_QUARRYDEN_ENDPOINT");
        EXPECT_TRUE((*env)[0].second.starts_with("127.0.0.1:"));
        EXPECT_EQ((*env)[1].first, "BRINMARSH_QUARRYDEN_TOKEN");
        EXPECT_EQ((*env)[1].second.size(), 64u);
        EXPECT_TRUE(is_lower_hex((*env)[1].second));
        EXPECT_EQ((*env)[2].first, "BRINMARSH_QUARRYDEN_EXE");
        EXPECT_TRUE((*env)[2].second.starts_with("/"));
    }
    EXPECT_NE(first_env[0].second, second_env[0].second);
    EXPECT_NE(first_env[1].second, second_env[1].second);
}

// Two digits a byte, so a byte below 16 keeps its leading zero.
TEST(LocalToolEndpoint, TokenTextIsSixtyFourLowerCaseDigitsInByteOrder) {
    struct Case {
        std::uint8_t first, last;
        std::string_view starts, ends;
    };
    const Case cases[] = {{0x00, 0x0f, "00", "0f"}, {0xab, 0xff, "ab", "ff"}, {0x10, 0x01, "10", "01"}};
    for (const Case& c : cases) {
        std::array<std::uint8_t, 32> bytes{};
        bytes.front() = c.first;
        bytes.back() = c.last;
        const std::string text = tool_token_text(bytes);
        EXPECT_EQ(text.size(), 64u);
        EXPECT_TRUE(text.starts_with(c.starts) && text.ends_with(c.ends)) << text;
        // Bytes 1 to 30 are zero, which gives 60 digits starting after the first byte's two.
        EXPECT_EQ(text.substr(2, 60), std::string(60, '0'));
    }
    std::array<std::uint8_t, 32> counting{};
    // The largest value is 31 * 8 = 248, which still fits a byte. Byte 1 gives "08" and byte 31
    // gives "f8", so a swapped order or a lost zero changes the text.
    for (std::size_t i = 0; i < counting.size(); ++i) counting[i] = static_cast<std::uint8_t>(i * 8);
    EXPECT_EQ(tool_token_text(counting), "0008101820283038404850586068707880889098a0a8b0b8c0c8d0d8e0e8f0f8");
}

// The line is compared byte for byte, so key order, the lack of spaces and the closing newline are
// all part of what is checked. The newline is a separate literal because a raw string would keep
// the backslash and the n as two characters.
TEST(LocalToolEndpoint, ForwardsACallAndWritesTheReply) {
    auto executor = std::make_shared<bridge_test::EchoExecutor>();
    bridge_test::ServedEndpoint served(executor);
    auto sent = send_local_tool_request(served.env("BRINMARSH_QUARRYDEN_ENDPOINT"), served.env("BRINMARSH_QUARRYDEN_TOKEN"),
                                        "quarryden_plan", json::Value(42), "call-7");
    ASSERT_TRUE(sent) << sent.error();
    EXPECT_EQ(*sent, R"({"result":{"echo":{"arguments":42,"request_id":"call-7","tool":"quarryden_plan"}},"success":true})"
                     "\n");
}

// One endpoint serves the whole table, so a refused line must also leave it able to answer the
// next one.
TEST(LocalToolEndpoint, RequestGates) {
    auto executor = std::make_shared<bridge_test::EchoExecutor>();
    bridge_test::ServedEndpoint served(executor);
    const std::string endpoint = served.env("BRINMARSH_QUARRYDEN_ENDPOINT");
    const std::string token = served.env("BRINMARSH_QUARRYDEN_TOKEN");
    std::string wrong = token;
    // One digit changes while length and alphabet stay valid, so the token can be turned down only
    // by comparing its contents.
    wrong[10] = wrong[10] == 'a' ? 'b' : 'a';
    struct Case {
        std::string name;
        std::string bytes;
        std::string error;  // empty: applied
    };
    // The first row has two faults, and its expected error shows that the token is judged before
    // the id. The array form gives token, id, tool and arguments by position. The 70000-byte
    // stream still reports actual=65537, since counting stops one byte past the limit. The last
    // row pads to the limit with its newline included: for a request of 150 bytes, 65535 - 150 + 1
    // = 65386 spaces, and 65386 + 150 = 65536.
    const Case cases[] = {
        {"wrong token before empty id", request_line(wrong, ""), "Local tool authentication failed"},
        {"short token", request_line(token.substr(1), "a"), "Local tool authentication failed"},
        {"empty token", request_line("", "a"), "Local tool authentication failed"},
        {"129-byte id", request_line(token, std::string(129, 'i')), "Provide a stable request ID up to 128 bytes"},
        {"empty id", request_line(token, ""), "Provide a stable request ID up to 128 bytes"},
        {"128-byte id", request_line(token, std::string(128, 'i')), ""},
        {"not JSON", "{\"token\":\n", "Invalid local tool request"},
        {"empty line", "\n", "Invalid local tool request"},
        {"trailing text", request_line(token, "a").substr(0, request_line(token, "a").size() - 1) + " x\n",
         "Invalid local tool request"},
        {"trailing white space", request_line(token, "a").substr(0, request_line(token, "a").size() - 1) + " \t\r\n", ""},
        {"missing arguments", "{\"token\":\"" + token + "\",\"request_id\":\"a\",\"tool\":\"t\"}\n",
         "Invalid local tool request"},
        {"repeated key", "{\"token\":\"" + token + "\",\"request_id\":\"a\",\"request_id\":\"b\",\"tool\":\"t\",\"arguments\":1}\n",
         "Invalid local tool request"},
        {"number id", "{\"token\":\"" + token + "\",\"request_id\":5,\"tool\":\"t\",\"arguments\":1}\n",
         "Invalid local tool request"},
        {"unknown keys and other order",
         "{\"extra\":[1],\"arguments\":{},\"tool\":\"t\",\"request_id\":\"a\",\"token\":\"" + token + "\"}\n", ""},
        {"array form", "[\"" + token + "\",\"a\",\"t\",null]\n", ""},
        {"line over the limit", std::string(65537, ' '),
         "refused, no effect: bridge_request_line gate limit=65536 actual=65537"},
        {"longer stream over the limit", std::string(70000, ' '),
         "refused, no effect: bridge_request_line gate limit=65536 actual=65537"},
        {"line of exactly the limit", std::string(65535 - request_line(token, "a").size() + 1, ' ') + request_line(token, "a"),
         ""},
    };
    for (const auto& c : cases) {
        const std::string line = bridge_test::exchange(endpoint, c.bytes);
        json::Value reply = parse_line(line);
        // For accepted rows only `success` is checked; what the executor echoes is covered by the
        // forwarding test.
        if (c.error.empty()) {
            EXPECT_EQ(reply.find("success") ? *reply.find("success") : json::Value(), json::Value(true)) << c.name << line;
            continue;
        }
        EXPECT_EQ(error_of(line), c.error) << c.name;
    }
}

// Calls that the window never takes keep their place in the queue.
TEST(LocalToolEndpoint, QueueFullAndUnconfirmedOutcomes) {
    EnvironmentList env;
    BridgeServerTimings timings;
    timings.wait_step = 1ms;
    // Two steps of 1 ms let an untaken call run out almost at once, so filling the queue takes
    // little time.
    timings.wait_steps = 2;
    auto endpoint = start_local_tool_endpoint(env, timings);
    ASSERT_TRUE(endpoint);
    // Each exchange ends before the next begins, so these calls run out one after another. Their
    // entries stay behind in the queue, and once it holds its capacity the next call gets a
    // different error, saying that it was not queued.
    for (std::size_t i = 0; i < kToolCallQueueCapacity; ++i)
        EXPECT_EQ(error_of(bridge_test::exchange(env[0].second, request_line(env[1].second, "c" + std::to_string(i)))),
                  "Tool outcome not confirmed; retry only with the SAME request ID");
    EXPECT_EQ(error_of(bridge_test::exchange(env[0].second, request_line(env[1].second, "c9"))), "Quarryden tool queue unavailable");
    // The oldest entry comes out first, although its caller was answered long before.
    auto first = endpoint->calls.try_receive();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->request_id, "c0");
}

// The reply is written out again and compared whole rather than by its error text, so an extra
// field in it would fail the test.
TEST(LocalToolEndpoint, UnconfirmedReplyCarriesTheUncommittedReceipt) {
    EnvironmentList env;
    BridgeServerTimings timings;
    timings.wait_step = 1ms;
    timings.wait_steps = 1;
    auto endpoint = start_local_tool_endpoint(env, timings);
    ASSERT_TRUE(endpoint);
    json::Value reply = parse_line(bridge_test::exchange(env[0].second, request_line(env[1].second, "slow")));
    EXPECT_EQ(json::write_compact(reply),
              R"({"error":"Tool outcome not confirmed; retry only with the SAME request ID","success":false})");
}

// The window learns whether its reply reached the waiting connection: a reply
// sent after the connection was answered without it is not delivered.
TEST(LocalToolEndpoint, SendTellsWhetherTheConnectionStillWaited) {
    struct Case {
        const char* name;
        int wait_steps;
        bool delivered;
    };
    // In time means up to 300 * 100 ms = 30 s of patience, far more than the test needs. The late
    // case allows one step of 1 ms.
    for (const Case c : {Case{"in time", 300, true}, Case{"after the time-out", 1, false}}) {
        EnvironmentList env;
        BridgeServerTimings timings;
        timings.wait_step = c.delivered ? 100ms : 1ms;
        timings.wait_steps = c.wait_steps;
        auto endpoint = start_local_tool_endpoint(env, timings);
        ASSERT_TRUE(endpoint) << c.name;
        std::string line;
        std::thread client([&] { line = bridge_test::exchange(env[0].second, request_line(env[1].second, "w")); });
        std::optional<AppToolCall> call;
        vantoril::test::wait_until([&] { return (call = endpoint->calls.try_receive()).has_value(); });
        ASSERT_TRUE(call) << c.name;
        // Joining first proves that the caller already has its answer, so the send below is late
        // by order of events and not by luck of timing.
        if (!c.delivered) {
            client.join();
            EXPECT_EQ(error_of(line), "Tool outcome not confirmed; retry only with the SAME request ID");
        }
        EXPECT_EQ(call->reply.send(make_tool_outcome_record(json::Value("done"))), c.delivered) << c.name;
        // A reply can be used once: the second send reports false even where the first was
        // delivered.
        EXPECT_FALSE(call->reply.send(make_tool_outcome_record(json::Value("again")))) << "a second send, " << c.name;
        // Here the join has to follow the send, because the client is blocked until that reply
        // arrives.
        if (c.delivered) {
            client.join();
            EXPECT_EQ(line, "{\"result\":\"done\",\"success\":true}\n") << c.name;
        }
    }
}

// Checks that a call the window took and then let go still gets an answer, and that the answer
// does not claim the tool had no effect.
TEST(LocalToolEndpoint, WindowDroppingACallMeansOutcomeUnknown) {
    class Dropper final : public ToolCallExecutor {
    public:
        // The call is taken by value, so it is destroyed on return with its reply unsent.
        void execute(AppToolCall) override {}
    };
    bridge_test::ServedEndpoint served(std::make_shared<Dropper>());
    EXPECT_EQ(error_of(bridge_test::exchange(served.env("BRINMARSH_QUARRYDEN_ENDPOINT"),
                                      request_line(served.env("BRINMARSH_QUARRYDEN_TOKEN"), "d"))),
              "Quarryden closed; outcome unknown");
}

// The held call is never answered by the test, so the line its caller reads can come only from the
// endpoint shutting down.
TEST(LocalToolEndpoint, DroppingTheEndpointAnswersTheWaitingCallAndClosesThePort) {
    EnvironmentList env;
    auto started = start_local_tool_endpoint(env);
    ASSERT_TRUE(started);
    // Held through a pointer so that the test can destroy the endpoint at a chosen moment while
    // `held` is still alive.
    auto endpoint = std::make_unique<LocalToolEndpoint>(std::move(started).value());
    std::string line;
    std::thread client([&] { line = bridge_test::exchange(env[0].second, request_line(env[1].second, "held")); });
    std::optional<AppToolCall> held;
    vantoril::test::wait_until([&] { return (held = endpoint->calls.try_receive()).has_value(); });
    ASSERT_TRUE(held);
    endpoint.reset();
    // The thread writes `line`, so it must have ended before the line is read.
    client.join();
    EXPECT_EQ(error_of(line), "Provider session closed; inspect outcome before retrying");

    auto address = platform::parse_socket_address(env[0].second);
    // Polled for up to 2 s instead of tried once; a connection that still succeeds is dropped
    // again and the attempt repeated.
    bool refused =
        vantoril::test::wait_until([&] { return !platform::connect_with_timeout(*address, 2000ms); }, 2000ms);
    EXPECT_TRUE(refused);
}

// The client connects and sends nothing, so the 50 ms read time-out ends the wait. Error 11 is
// EAGAIN on Linux, which is how a socket read time-out shows itself; a passed request deadline
// gives a different text.
TEST(LocalToolEndpoint, ReadTimeOutIsAnsweredWithTheSystemText) {
    EnvironmentList env;
    BridgeServerTimings timings;
    timings.read_write = 50ms;
    auto endpoint = start_local_tool_endpoint(env, timings);
    ASSERT_TRUE(endpoint);
    EXPECT_EQ(error_of(bridge_test::exchange(env[0].second, "")), "Resource temporarily unavailable (os error 11)");
}

// Returns fewer connections than asked for when the address does not parse or a connect fails, so
// callers check the size before they index. The connections stay open for as long as the returned
// vector holds them.
std::vector<platform::UniqueFd> open_idle_connections(const std::string& endpoint, std::size_t count) {
    auto address = platform::parse_socket_address(endpoint);
    std::vector<platform::UniqueFd> idle;
    for (std::size_t i = 0; i < count && address; ++i) {
        auto connected = platform::connect_with_timeout(*address, 2000ms);
        if (!connected) {
            ADD_FAILURE() << "connection " << i << ": " << connected.error();
            break;
        }
        idle.push_back(std::move(*connected));
    }
    return idle;
}

// Connections that send nothing hold neither the endpoint nor each other, and
// however many of them are held, a caller with the token still gets its place.
TEST(LocalToolEndpoint, IdleConnectionsDoNotDelayACall) {
    BridgeServerTimings timings;
    // Both limits are far longer than the 1 s allowed below, so a quick answer cannot be explained
    // by idle connections having expired.
    timings.read_write = 10s;
    timings.request_deadline = 10s;
    bridge_test::ServedEndpoint served(std::make_shared<bridge_test::EchoExecutor>(), timings);
    const std::string endpoint = served.env("BRINMARSH_QUARRYDEN_ENDPOINT");
    const std::string token = served.env("BRINMARSH_QUARRYDEN_TOKEN");

    auto idle = open_idle_connections(endpoint, 200);
    ASSERT_EQ(idle.size(), 200u);
    const auto started = std::chrono::steady_clock::now();
    auto sent = send_local_tool_request(endpoint, token, "quarryden_plan", json::Value(1), "behind-idle");
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(sent) << sent.error();
    EXPECT_NE(sent->find("\"success\":true"), std::string::npos) << *sent;
    EXPECT_LT(took, 1s) << "a call behind 200 idle connections";

    // Past the bound of either kind of connection.
    const std::size_t held = std::max(kBridgeConnectionLimit, kBridgeTokenlessLimit) + 8;
    auto more = open_idle_connections(endpoint, held - idle.size());
    for (auto& fd : more) idle.push_back(std::move(fd));
    ASSERT_EQ(idle.size(), held);
    for (int i = 0; i < 3; ++i) {
        auto past = send_local_tool_request(endpoint, token, "quarryden_plan", json::Value(i), "past-idle-" + std::to_string(i));
        ASSERT_TRUE(past) << past.error();
        EXPECT_NE(past->find("\"success\":true"), std::string::npos) << *past;
    }

    // Clearing the vector closes the idle connections from the client's side. The call is then
    // repeated until it succeeds, so the endpoint has time to notice.
    idle.clear();
    EXPECT_TRUE(vantoril::test::wait_until([&] {
        return bridge_test::exchange(endpoint, request_line(token, "freed")).find("\"success\":true") != std::string::npos;
    }));
}

// Past the bound of connections without the token, the oldest of them is told
// so and closed; the younger ones stay open.
TEST(LocalToolEndpoint, TheOldestTokenlessConnectionGivesWay) {
    BridgeServerTimings timings;
    // Long limits keep the idle connections from timing out, so any that closes was closed to make
    // room.
    timings.read_write = 10s;
    timings.request_deadline = 10s;
    bridge_test::ServedEndpoint served(std::make_shared<bridge_test::EchoExecutor>(), timings);
    const std::string endpoint = served.env("BRINMARSH_QUARRYDEN_ENDPOINT");
    const std::string token = served.env("BRINMARSH_QUARRYDEN_TOKEN");
    // One more than the bound: with 256 allowed, the 257th connection pushes out the first.
    auto idle = open_idle_connections(endpoint, kBridgeTokenlessLimit + 1);
    ASSERT_EQ(idle.size(), kBridgeTokenlessLimit + 1);
    const std::string refusal = "refused, no effect: bridge_tokenless_connections gate limit=256 actual=257";
    // A failed read returns its error text, which error_of then reports as a line that does not
    // parse.
    auto read_reply = [](const platform::UniqueFd& fd) {
        (void)platform::set_read_timeout(fd.get(), 10s);
        auto line = platform::read_line_bounded(fd.get(), 1 << 20);
        return line ? *line : line.error();
    };
    EXPECT_EQ(error_of(read_reply(idle[0])), refusal);
    // The caller with the token takes the place of the next oldest.
    auto sent = send_local_tool_request(endpoint, token, "quarryden_plan", json::Value(1), "in-place");
    ASSERT_TRUE(sent) << sent.error();
    EXPECT_NE(sent->find("\"success\":true"), std::string::npos) << *sent;
    EXPECT_EQ(error_of(read_reply(idle[1])), refusal);
    char byte = 0;
    // The read must not block. On an open connection with nothing sent it gives -1 with EAGAIN,
    // while a connection closed by the endpoint would give 0 or the refusal's first byte.
    const ssize_t got = ::recv(idle[2].get(), &byte, 1, MSG_DONTWAIT);
    // Saved at once, because the checks that follow may make calls that change errno.
    const int error = errno;
    EXPECT_EQ(got, -1) << "a younger connection was closed";
    EXPECT_EQ(error, EAGAIN);
}

// The bound of connections with the token refuses the one past it, with no effect.
TEST(LocalToolEndpoint, CallsPastTheConnectionBoundAreRefused) {
    EnvironmentList env;
    BridgeServerTimings timings;
    // With a single place, one call held by the window is enough to reach the bound.
    timings.connection_limit = 1;
    auto endpoint = start_local_tool_endpoint(env, timings);
    ASSERT_TRUE(endpoint) << endpoint.error();
    FirstCall first(env, *endpoint);
    ASSERT_TRUE(first.held);
    EXPECT_EQ(error_of(bridge_test::exchange(env[0].second, request_line(env[1].second, "second"))),
              "refused, no effect: bridge_connections gate limit=1 actual=2");
    // A connection without the token is not counted against it.
    EXPECT_EQ(error_of(bridge_test::exchange(env[0].second, request_line("bad", "third"))),
              "Local tool authentication failed");
    first.held->reply.send(make_tool_outcome_record(json::Value(1)));
    const std::string first_reply = first.reply();
    EXPECT_EQ(first_reply, R"({"result":1,"success":true})" "\n");
    // The queue is looked at after the first call is finished, so an entry left by the refused
    // call could not be hidden behind it.
    EXPECT_FALSE(endpoint->calls.try_receive().has_value()) << "the refused call reached the window";
}

// A request that trickles in is answered with the time-out when its deadline
// passes and the connection is closed, while the client is still sending.
TEST(LocalToolEndpoint, AnUnfinishedRequestIsClosedAtItsDeadline) {
    EnvironmentList env;
    BridgeServerTimings timings;
    timings.read_write = 1000ms;
    // Bytes come every 50 ms, well inside the 1000 ms read time-out, so only the 300 ms deadline
    // for the request as a whole can end this connection.
    timings.request_deadline = 300ms;
    auto endpoint = start_local_tool_endpoint(env, timings);
    ASSERT_TRUE(endpoint) << endpoint.error();
    auto address = platform::parse_socket_address(env[0].second);
    auto client = platform::connect_with_timeout(*address, 2000ms);
    ASSERT_TRUE(client) << client.error();
    std::atomic<bool> stop{false};
    std::atomic<bool> trickled_all{false};
    std::thread trickle([&] {
        // The full trickle would take about 100 * 50 ms = 5 s, far past the deadline.
        for (int i = 0; i < 100 && !stop; ++i) {
            // A failed write means the endpoint has closed the connection; returning here leaves
            // `trickled_all` false.
            if (!platform::write_all(client->get(), "{")) return;
            std::this_thread::sleep_for(50ms);
        }
        trickled_all = true;
    });
    (void)platform::set_read_timeout(client->get(), 10s);
    auto reply = platform::read_line_bounded(client->get(), 1 << 20);
    // The second read looks for the end of the stream, which comes back as an empty line and not
    // as an error.
    auto after = platform::read_line_bounded(client->get(), 1 << 20);
    // Must be read before `stop` is set: stopping the loop also runs on to the line that sets
    // `trickled_all`.
    EXPECT_FALSE(trickled_all.load()) << "the connection stayed open for the whole trickle";
    stop = true;
    trickle.join();
    ASSERT_TRUE(reply) << reply.error();
    // Error 110 is ETIMEDOUT, the text for a passed deadline, as opposed to error 11 for a single
    // read that waited too long.
    EXPECT_EQ(error_of(*reply), "Connection timed out (os error 110)");
    ASSERT_TRUE(after) << after.error();
    EXPECT_EQ(*after, "") << "the connection is closed after the reply";
}

// The server stops reading at one byte past the limit: a client sending far
// more is refused and finds the connection closed under its writes.
TEST(LocalToolEndpoint, ARequestOverTheLimitIsRefusedUnread) {
    bridge_test::ServedEndpoint served(std::make_shared<bridge_test::EchoExecutor>());
    auto address = platform::parse_socket_address(served.env("BRINMARSH_QUARRYDEN_ENDPOINT"));
    auto client = platform::connect_with_timeout(*address, 2000ms);
    ASSERT_TRUE(client) << client.error();
    (void)platform::set_write_timeout(client->get(), 10s);
    (void)platform::set_read_timeout(client->get(), 10s);
    // The line's first bytes over the limit go out before any other thread runs, so a busy machine
    // cannot starve the server's read into its time-out; the rest is the flood that must stay unread.
    ASSERT_TRUE(platform::write_all(client->get(), std::string(kBridgeRequestLineLimit + 1, ' ')));
    Result<void> written;
    // 64 << 20 is 67108864 bytes, more than the socket buffers are expected to absorb, so the
    // write can finish only if the endpoint keeps reading. It runs on its own thread because the
    // refusal has to be read meanwhile.
    std::thread writer([&] { written = platform::write_all(client->get(), std::string(64 << 20, ' ')); });
    auto reply = platform::read_line_bounded(client->get(), 1 << 20);
    // `written` belongs to the writer thread until this join.
    writer.join();
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(error_of(*reply), "refused, no effect: bridge_request_line gate limit=65536 actual=65537");
    EXPECT_FALSE(written) << "all 64 MiB were taken";
}

// On Linux /proc/self/task has one directory per thread, named by its id. Comparing the sets from
// before and after a start shows which thread the endpoint created.
std::set<std::string> thread_ids() {
    std::set<std::string> ids;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        ids.insert(task.path().filename().string());
    return ids;
}

// Whether the thread sleeps in poll, as /proc shows it.
bool sleeps_in_poll(const std::string& thread) { return vantoril::test::sleeping_poll_timeout(thread).has_value(); }

// Whether the thread sleeps in poll with no time-out.
bool sleeps_in_poll_for_good(const std::string& thread) { return vantoril::test::sleeping_poll_timeout(thread) == -1; }

// The bytes not yet read on the loopback socket that the endpoint at
// `server_port` accepted from `client_port`; none while /proc/net/tcp does
// not list it.
std::optional<unsigned long> unread_bytes(std::uint16_t server_port, std::uint16_t client_port) {
    std::istringstream table(vantoril::test::read_proc_file("/proc/net/tcp"));
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues;
        // The columns are the slot, the local address, the remote address, the state, and the send
        // and receive queues joined by a colon.
        fields >> slot >> local >> remote >> state >> queues;
        // Ports are hexadecimal after the colon: "0100007F:1F90" gives 0x1F90 = 8080. The heading
        // is skipped beforehand because this conversion throws on text that is not a number.
        const auto port_of = [](const std::string& address) {
            const std::size_t colon = address.find(':');
            return colon == std::string::npos ? 0ul : std::stoul(address.substr(colon + 1), nullptr, 16);
        };
        const std::size_t colon = queues.find(':');
        // The order of the ports matters. The client's own socket is listed too, with the two
        // swapped, and its queue would say nothing about what the endpoint has read. The part
        // after the colon counts received bytes not yet read, so "00000000:00000041" gives 65.
        if (port_of(local) == server_port && port_of(remote) == client_port && colon != std::string::npos)
            return std::stoul(queues.substr(colon + 1), nullptr, 16);
    }
    return std::nullopt;
}

// Connections are read side by side, but their calls reach the window one at
// a time: a second call waits for the first one's reply, and a burst of calls
// is served in turn rather than overflowing the call queue.
TEST(LocalToolEndpoint, CallsReachTheWindowInTurn) {
    EnvironmentList env;
    // Taken before the start, so that the set difference below leaves just the endpoint's own
    // thread. The caller thread in FirstCall starts later and is not in either snapshot.
    const std::set<std::string> before = thread_ids();
    auto endpoint = start_local_tool_endpoint(env);
    ASSERT_TRUE(endpoint) << endpoint.error();
    std::vector<std::string> started;
    for (const std::string& id : thread_ids())
        if (!before.count(id)) started.push_back(id);
    ASSERT_EQ(started.size(), 1u) << "the serving thread is the one new thread";
    FirstCall first(env, *endpoint);
    ASSERT_TRUE(first.held);
    // The second call's line is sent whole; once the endpoint has read it and
    // its serving thread is back in its poll, it has done what it does with it.
    auto address = platform::parse_socket_address(env[0].second);
    ASSERT_TRUE(address);
    auto second = sent_call(*address, request_line(env[1].second, "second"));
    ASSERT_TRUE(second) << second.error();
    // The client's port was picked by the system, so it is asked for here. It comes in network
    // byte order, while the /proc lookup compares host order.
    sockaddr_in own{};
    socklen_t own_size = sizeof own;
    ASSERT_EQ(::getsockname(second->get(), reinterpret_cast<sockaddr*>(&own), &own_size), 0);
    const std::uint16_t second_port = ntohs(own.sin_port);
    // Both conditions are needed: an empty socket shows that the line was read, and sleeping in
    // poll shows that the thread has finished handling it. A socket not yet listed gives an empty
    // optional, which does not equal 0, so the wait goes on.
    ASSERT_TRUE(vantoril::test::wait_until([&] {
        return unread_bytes(address->port, second_port) == 0ul && sleeps_in_poll(started[0]);
    })) << "the endpoint did not take the second call's line";
    EXPECT_FALSE(endpoint->calls.try_receive().has_value()) << "a second call reached the window before the first's reply";
    first.held->reply.send(make_tool_outcome_record(json::Value(1)));
    // The reply passes the turn on at once: the window takes the next call in the same pass.
    std::optional<AppToolCall> next = endpoint->calls.try_receive();
    // There is no waiting here on purpose: the second call must already be in the queue when the
    // first reply's send returns.
    ASSERT_TRUE(next.has_value()) << "the second call did not follow the first's reply";
    EXPECT_FALSE(endpoint->calls.try_receive().has_value());
    const std::string first_reply = first.reply();
    EXPECT_EQ(next->request_id, "second");
    next->reply.send(make_tool_outcome_record(json::Value(2)));
    auto second_reply = platform::read_line_bounded(second->get(), 1 << 20);
    ASSERT_TRUE(second_reply) << second_reply.error();
    EXPECT_EQ(first_reply, R"({"result":1,"success":true})" "\n");
    EXPECT_EQ(*second_reply, R"({"result":2,"success":true})" "\n");

    auto executor = std::make_shared<bridge_test::EchoExecutor>();
    bridge_test::ServedEndpoint served(executor);
    // Three times the queue's capacity, so calls queued all at once would overflow it and some
    // replies would be errors.
    std::vector<std::string> replies(3 * kToolCallQueueCapacity);
    std::vector<std::thread> clients;
    // Each thread takes its own copy of `i` and writes one element of a vector that is not
    // resized, so the threads share no string and need no lock.
    for (std::size_t i = 0; i < replies.size(); ++i)
        clients.emplace_back([&, i] {
            replies[i] = bridge_test::exchange(served.env("BRINMARSH_QUARRYDEN_ENDPOINT"),
                                        request_line(served.env("BRINMARSH_QUARRYDEN_TOKEN"), "burst-" + std::to_string(i)));
        });
    for (auto& client : clients) client.join();
    for (const auto& reply : replies) EXPECT_NE(reply.find("\"success\":true"), std::string::npos) << reply;
    EXPECT_EQ(executor->request_ids().size(), replies.size());
}

// A call whose turn does not come before its deadline is answered as never
// queued, and it never reaches the window when the turn passes later.
TEST(LocalToolEndpoint, ACallWhoseTurnNeverCameNeverReachesTheWindow) {
    EnvironmentList env;
    BridgeServerTimings timings;
    timings.wait_step = 100ms;
    // Five steps of 100 ms give a call about 500 ms, long enough to send both later lines while
    // the first is still waiting.
    timings.wait_steps = 5;
    auto endpoint = start_local_tool_endpoint(env, timings);
    ASSERT_TRUE(endpoint) << endpoint.error();
    FirstCall first(env, *endpoint);
    ASSERT_TRUE(first.held);
    // Both lines are taken while the first call waits: the second's turn comes
    // when the first runs out, and the third's deadline passes behind it.
    auto address = platform::parse_socket_address(env[0].second);
    ASSERT_TRUE(address);
    std::vector<platform::UniqueFd> later;
    for (const char* id : {"second", "third"}) {
        auto connection = sent_call(*address, request_line(env[1].second, id));
        ASSERT_TRUE(connection) << connection.error();
        later.push_back(std::move(*connection));
    }
    // No reply is sent for the first call, so this blocks until its 500 ms run out and its turn
    // ends. `held` is kept all the while, so the outcome is a time-out and not a dropped call.
    const std::string first_reply = first.reply();
    EXPECT_EQ(error_of(first_reply), "Tool outcome not confirmed; retry only with the SAME request ID");
    auto third = platform::read_line_bounded(later[1].get(), 1 << 20);
    ASSERT_TRUE(third) << third.error();
    // The same text as for a full queue: in both cases the call was never queued and had no
    // effect.
    EXPECT_EQ(error_of(*third), "Quarryden tool queue unavailable");
    // The second call has been waiting on the window since the first ran out, so it must be
    // answered before its own time is up. That is why only the third's reply, due soon after the
    // first's, is read before it.
    std::optional<AppToolCall> second = endpoint->calls.try_receive();
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->request_id, "second");
    second->reply.send(make_tool_outcome_record(json::Value(2)));
    auto second_reply = platform::read_line_bounded(later[0].get(), 1 << 20);
    ASSERT_TRUE(second_reply) << second_reply.error();
    EXPECT_EQ(*second_reply, R"({"result":2,"success":true})" "\n");
    EXPECT_FALSE(endpoint->calls.try_receive().has_value()) << "the third call reached the window";
}

// A call counts as waiting on the window from its turn until its reply, so
// that a desk printing as fast as it is read gives way to it; every holder
// counts, and one going away stops counting.
TEST(LocalToolEndpoint, ACallIsCountedAsWaitingUntilItsReply) {
    {
        // With one holder cleared and the other still set, the state must stay true; a plain flag
        // would already be false.
        base::CallsWaiting first, second;
        first.set(true);
        second.set(true);
        first.set(false);
        EXPECT_TRUE(base::calls_waiting());
    }
    // `second` was destroyed while still set, so reaching false shows that destruction takes a
    // holder out of the count. It also gives the endpoint part below a known start.
    ASSERT_TRUE(vantoril::test::wait_until([] { return !base::calls_waiting(); }));
    EnvironmentList env;
    auto endpoint = start_local_tool_endpoint(env);
    ASSERT_TRUE(endpoint) << endpoint.error();
    std::string reply;
    std::thread caller([&] { reply = bridge_test::exchange(env[0].second, request_line(env[1].second, "waits")); });
    std::optional<AppToolCall> held;
    ASSERT_TRUE(vantoril::test::wait_until([&] { return (held = endpoint->calls.try_receive()).has_value(); }));
    // Taking the call off the queue does not end the wait; it counts for as long as the window
    // holds it unanswered.
    EXPECT_TRUE(base::calls_waiting());
    held->reply.send(make_tool_outcome_record(json::Value(1)));
    caller.join();
    EXPECT_EQ(reply, R"({"result":1,"success":true})" "\n");
    // Polled, because the client may read its reply before the endpoint's count has gone down.
    EXPECT_TRUE(vantoril::test::wait_until([] { return !base::calls_waiting(); }));
}

// An idle endpoint sleeps until a connection, a line or its waker, with no
// time-out, whether it has never served or has just served a call; dropping
// it still ends its serving thread.
TEST(LocalToolEndpoint, AnIdleEndpointSleepsUntilItIsWoken) {
    EnvironmentList env;
    const std::set<std::string> before = thread_ids();
    auto started = start_local_tool_endpoint(env);
    ASSERT_TRUE(started) << started.error();
    // Held through a pointer so that the endpoint can be dropped mid-test and its thread watched
    // afterwards.
    auto endpoint = std::make_unique<LocalToolEndpoint>(std::move(started).value());
    std::vector<std::string> serving;
    for (const std::string& id : thread_ids())
        if (!before.count(id)) serving.push_back(id);
    ASSERT_EQ(serving.size(), 1u) << "the serving thread is the one new thread";
    EXPECT_TRUE(vantoril::test::wait_until([&] { return sleeps_in_poll_for_good(serving[0]); }))
        << "a fresh endpoint wakes on a timer";

    std::string reply;
    std::thread client([&] { reply = bridge_test::exchange(env[0].second, request_line(env[1].second, "one")); });
    std::optional<AppToolCall> held;
    ASSERT_TRUE(vantoril::test::wait_until([&] { return (held = endpoint->calls.try_receive()).has_value(); }));
    held->reply.send(make_tool_outcome_record(json::Value(1)));
    client.join();
    EXPECT_EQ(reply, R"({"result":1,"success":true})" "\n");
    // Checked again because serving a call brings deadlines with it; once the call is finished
    // none of them may still shorten the poll.
    EXPECT_TRUE(vantoril::test::wait_until([&] { return sleeps_in_poll_for_good(serving[0]); }))
        << "an endpoint that has served a call wakes on a timer";

    // The thread is asleep with no time-out at this point, so it can end only if dropping the
    // endpoint wakes it.
    endpoint.reset();
    EXPECT_TRUE(vantoril::test::wait_until([&] { return !thread_ids().count(serving[0]); }))
        << "the serving thread did not end when the endpoint was dropped";
}

// Goes through a served endpoint for both session kinds: the kind decides how many tools are
// listed, 19 or 3, while the refusal of a tool that cannot run is the same for both.
TEST(PendingToolExecutor, ListsToolsAndRefusesWhatItCannotRun) {
    for (auto kind : {ToolSessionKind::StructuredAgent, ToolSessionKind::TerminalOrPlugin}) {
        bridge_test::ServedEndpoint served(std::make_shared<PendingToolExecutor>(kind));
        const std::string endpoint = served.env("BRINMARSH_QUARRYDEN_ENDPOINT");
        const std::string token = served.env("BRINMARSH_QUARRYDEN_TOKEN");
        auto listed = send_local_tool_request(endpoint, token, "quarryden_mcp_tools", json::Value(json::Object{}),
                                              "mcp-tools-list");
        ASSERT_TRUE(listed);
        json::Value reply = parse_line(*listed);
        const json::Value* tools = reply.find("result")->find("tools");
        ASSERT_TRUE(tools && tools->is_array());
        EXPECT_EQ(tools->as_array().size(), kind == ToolSessionKind::StructuredAgent ? 19u : 3u);

        auto refused = send_local_tool_request(endpoint, token, "quarryden_inspect", json::Value(json::Object{}), "i");
        ASSERT_TRUE(refused);
        EXPECT_EQ(error_of(*refused), "refused, no effect: quarryden_inspect cannot be executed by this build yet");
    }
}

// The pairs differ in the last byte, in the first byte and in length, so a comparison that stops
// early or accepts a prefix such as "ab" for "abc" would fail. Two empty strings count as equal.
TEST(SessionToken, ComparedWholly) {
    struct Case {
        std::string a, b;
        bool equal;
    };
    const Case cases[] = {
        {"", "", true}, {"abc", "abc", true}, {"abc", "abd", false}, {"abc", "ab", false}, {"xbc", "abc", false},
    };
    for (const auto& c : cases) EXPECT_EQ(tokens_equal(c.a, c.b), c.equal) << c.a << " " << c.b;
}

}  // namespace
}  // namespace vantoril::tools

namespace vantoril::tools {
namespace {

// One client that trickles its request line, a byte at a time within the
// read time-out, cannot hold the endpoint: it is cut off at the request
// deadline and the next client's call is served.
TEST(LocalToolEndpoint, ASlowClientIsCutOffAtTheRequestDeadline) {
    EnvironmentList env;
    BridgeServerTimings timings;
    // Bytes arrive every 100 ms, inside the 500 ms read time-out, so that limit never applies and
    // the 400 ms request deadline has to do the cutting.
    timings.read_write = 500ms;
    timings.request_deadline = 400ms;
    // Atomic because the callback may run on another thread while the test reads the count.
    std::atomic<int> woken{0};
    auto endpoint = start_local_tool_endpoint(env, timings, [&] { ++woken; });
    ASSERT_TRUE(endpoint) << endpoint.error();
    auto address = platform::parse_socket_address(env[0].second);
    ASSERT_TRUE(address);
    auto slow = platform::connect_with_timeout(*address, 2000ms);
    ASSERT_TRUE(slow) << slow.error();
    std::atomic<bool> cut_off{false};
    std::atomic<int> sent{0};
    std::thread trickle([&] {
        // Left alone, the trickle would last about 40 * 100 ms = 4 s, longer than the 3000 ms the
        // test waits for the other call. A failed write or the end of the test stops it sooner.
        for (int i = 0; i < 40 && !cut_off; ++i) {
            if (!platform::write_all(slow->get(), "{")) cut_off = true;
            ++sent;
            std::this_thread::sleep_for(100ms);
        }
    });
    // The slow client has begun: the endpoint has read its first byte.
    sockaddr_in own{};
    socklen_t own_size = sizeof own;
    EXPECT_EQ(::getsockname(slow->get(), reinterpret_cast<sockaddr*>(&own), &own_size), 0);
    // An empty socket alone proves nothing, since it is also empty before the first byte is sent;
    // the count of sends has to have risen as well.
    EXPECT_TRUE(vantoril::test::wait_until(
        [&] { return sent.load() > 0 && unread_bytes(address->port, ntohs(own.sin_port)) == 0ul; }))
        << "the endpoint did not read the slow client's first byte";
    const auto started = std::chrono::steady_clock::now();
    std::thread fast([&] {
        (void)send_local_tool_request(env[0].second, env[1].second, "quarryden_task", json::Value(1), "fast-1");
    });
    std::optional<AppToolCall> call;
    vantoril::test::wait_until([&] { return (call = endpoint->calls.try_receive()).has_value(); }, 3000ms);
    ASSERT_TRUE(call) << "the second client's call was never queued";
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2000ms);
    EXPECT_EQ(call->request_id, "fast-1");
    // The slow client's unfinished line must not wake the window, so a single queued call gives
    // exactly 1.
    EXPECT_EQ(woken.load(), 1) << "the window is woken once per queued call";
    // The fast client is blocked until this reply, so it has to come before the join.
    call->reply.send(make_tool_outcome_record(json::Value(true)));
    fast.join();
    cut_off = true;
    trickle.join();
}

}  // namespace
}  // namespace vantoril::tools
