/*
 * Exercises numeric address parsing, a loopback listener with real client connections, secure
 * random bytes and the program's own path. The listener tests bind a port, read the address back
 * from the listener, parse it and connect to it, so they need no fixed port.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "platform/loopback.h"
#include "support/wait.h"

namespace vantoril::platform {
namespace {

using namespace std::chrono_literals;

TEST(SocketAddress, ParsesNumericAddressesOnly) {
    struct Case {
        std::string text;
        bool valid;
        bool loopback;
        std::string round_trip;
    };
    // Names are not resolved, the port must be plain digits up to 65535, and IPv6 needs brackets.
    // An IPv4-mapped loopback address parses but does not count as loopback.
    const Case cases[] = {
        {"127.0.0.1:80", true, true, "127.0.0.1:80"},
        {"127.8.9.10:5000", true, true, "127.8.9.10:5000"},
        {"[::1]:5000", true, true, "[::1]:5000"},
        {"0.0.0.0:5000", true, false, "0.0.0.0:5000"},
        {"10.0.0.1:65535", true, false, "10.0.0.1:65535"},
        {"[::ffff:127.0.0.1]:1", true, false, "[::ffff:127.0.0.1]:1"},
        {"localhost:5000", false, false, ""},
        {"127.0.0.1", false, false, ""},
        {"127.0.0.1:", false, false, ""},
        {"127.0.0.1:65536", false, false, ""},
        {"127.0.0.1:+5", false, false, ""},
        {"::1:5000", false, false, ""},
        {"[::1]5000", false, false, ""},
        {"", false, false, ""},
    };
    for (const auto& c : cases) {
        auto address = parse_socket_address(c.text);
        ASSERT_EQ(address.has_value(), c.valid) << c.text;
        // Refused rows end here, since they have no address to inspect.
        if (!address) continue;
        EXPECT_EQ(address->is_loopback(), c.loopback) << c.text;
        EXPECT_EQ(address->text(), c.round_trip);
    }
}

TEST(LoopbackListener, AcceptsWithoutBlockingAndReadsBoundedLines) {
    auto listener = LoopbackListener::bind_any_port();
    ASSERT_TRUE(listener) << listener.error();
    auto accepted = listener->accept();
    ASSERT_TRUE(accepted);
    // With no client waiting, accept succeeds with an empty optional, which keeps that case apart
    // from a real error.
    EXPECT_FALSE(accepted->has_value());

    auto address = parse_socket_address(*listener->local_address());
    ASSERT_TRUE(address);
    EXPECT_TRUE(address->is_loopback());
    auto client = connect_with_timeout(*address, 2000ms);
    ASSERT_TRUE(client) << client.error();
    ASSERT_TRUE(write_all(client->get(), "first\nsecond\n"));

    std::optional<UniqueFd> server;
    std::optional<std::string> accept_error;
    // Because accept does not block, it is polled until it yields a connection or an error, for at
    // most two seconds.
    test::wait_until([&] {
        auto next = listener->accept();
        if (!next) accept_error = next.error();
        else if (next->has_value()) server = std::move(**next);
        return accept_error || server;
    }, 2000ms, 1ms);
    ASSERT_FALSE(accept_error) << *accept_error;
    ASSERT_TRUE(server);
    // Without a timeout, a line that never arrived would hang the test.
    ASSERT_TRUE(set_read_timeout(server->get(), 2000ms));
    auto line = read_line_bounded(server->get(), 100);
    ASSERT_TRUE(line);
    EXPECT_EQ(*line, "first\n");

    ASSERT_TRUE(write_all(client->get(), std::string(50, 'x')));
    // Closing the client does not discard the bytes already sent; the server can still read them.
    client->reset();
    auto capped = read_line_bounded(server->get(), 20);
    ASSERT_TRUE(capped);
    EXPECT_EQ(capped->size(), 20u);
}

TEST(LoopbackListener, ReadTimeOutGivesTheSystemText) {
    auto listener = LoopbackListener::bind_any_port();
    ASSERT_TRUE(listener);
    auto client = connect_with_timeout(*parse_socket_address(*listener->local_address()), 2000ms);
    ASSERT_TRUE(client);
    // The listener never accepts or writes here, yet the connection succeeds because the kernel
    // completes it in the backlog. The read can therefore only time out.
    ASSERT_TRUE(set_read_timeout(client->get(), 20ms));
    auto line = read_line_bounded(client->get(), 10);
    ASSERT_FALSE(line);
    // Error 11 is EAGAIN on Linux, which a socket read reports when its receive timeout expires.
    EXPECT_EQ(line.error(), "Resource temporarily unavailable (os error 11)");
}

TEST(SecureRandom, FillsDistinctBuffers) {
    std::uint8_t a[32] = {}, b[32] = {};
    ASSERT_TRUE(fill_secure_random(a));
    ASSERT_TRUE(fill_secure_random(b));
    // Both buffers start zeroed, so a fill that wrote nothing would leave them equal and fail
    // here.
    EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
}

TEST(ProgramPath, IsAbsolute) {
    auto path = current_program_path();
    ASSERT_TRUE(path) << path.error();
    EXPECT_TRUE(path->starts_with("/"));
}

}  // namespace
}  // namespace vantoril::platform
