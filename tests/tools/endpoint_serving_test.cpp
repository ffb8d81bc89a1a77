// The endpoint's serving loop: one thread serves every connection.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/socket.h>

#include <thread>

#include "bridge_test_support.h"
#include "json/writer.h"
#include "platform/loopback.h"
#include "tools/local_tool_endpoint.h"

namespace vantoril::tools {
namespace {

using namespace std::chrono_literals;

std::string echoed_line(const std::string& tool, const std::string& arguments, const std::string& id) {
    return R"({"result":{"echo":{"arguments":)" + arguments + R"(,"request_id":")" + id + R"(","tool":")" + tool +
           R"("}},"success":true})" "\n";
}

std::string call_line(const std::string& token, const std::string& id) {
    return bridge_test::request_line(token, id, "quarryden_plan");
}

// Reads reply lines of a raw connection; "" at its end.
class RawClient {
public:
    explicit RawClient(const std::string& endpoint) {
        auto address = platform::parse_socket_address(endpoint);
        auto connected = platform::connect_with_timeout(*address, 2000ms);
        if (!connected) {
            ADD_FAILURE() << connected.error();
            return;
        }
        fd_ = std::move(*connected);
        (void)platform::set_read_timeout(fd_.get(), 10s);
    }
    bool write(const std::string& bytes) { return platform::write_all(fd_.get(), bytes).ok(); }
    std::string line() {
        for (;;) {
            if (const auto feed = buffer_.find('\n'); feed != std::string::npos) {
                std::string out = buffer_.substr(0, feed + 1);
                buffer_.erase(0, feed + 1);
                return out;
            }
            char chunk[4096];
            const ssize_t got = ::recv(fd_.get(), chunk, sizeof chunk, 0);
            if (got <= 0) return std::exchange(buffer_, std::string());
            buffer_.append(chunk, static_cast<std::size_t>(got));
        }
    }

private:
    platform::UniqueFd fd_;
    std::string buffer_;
};

std::size_t thread_count() {
    std::size_t n = 0;
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        while (dirent* entry = ::readdir(tasks))
            if (entry->d_name[0] != '.') ++n;
        ::closedir(tasks);
    }
    return n;
}

// Every connection is served by the endpoint's one thread: 200 open at once
// add no thread, and 200 one-call clients side by side are all answered.
TEST(LocalToolEndpointServing, ManyConnectionsAreServedByOneThread) {
    BridgeServerTimings timings;
    timings.read_write = 20s;
    timings.request_deadline = 20s;
    auto executor = std::make_shared<bridge_test::EchoExecutor>();
    bridge_test::ServedEndpoint served(executor, timings);
    const std::string endpoint = served.env("BRINMARSH_QUARRYDEN_ENDPOINT");
    const std::string token = served.env("BRINMARSH_QUARRYDEN_TOKEN");
    const std::size_t before = thread_count();
    std::vector<std::unique_ptr<RawClient>> open;
    for (int i = 0; i < 200; ++i) open.push_back(std::make_unique<RawClient>(endpoint));
    // Each has been taken in once a request on the last of them is answered.
    ASSERT_TRUE(open.back()->write(call_line(token, "through")));
    EXPECT_NE(open.back()->line().find("\"success\":true"), std::string::npos);
    EXPECT_LE(thread_count(), before + 1) << "threads while 200 connections are open";
    open.clear();
    // Their ends are taken in with the next call, which frees their places.
    EXPECT_NE(bridge_test::exchange(endpoint, call_line(token, "probe")).find("\"success\":true"), std::string::npos);

    std::vector<std::string> replies(200);
    std::vector<std::thread> clients;
    for (std::size_t i = 0; i < replies.size(); ++i)
        clients.emplace_back([&, i] {
            replies[i] = bridge_test::exchange(endpoint, call_line(token, "many-" + std::to_string(i)));
        });
    for (auto& client : clients) client.join();
    for (std::size_t i = 0; i < replies.size(); ++i)
        EXPECT_EQ(replies[i], echoed_line("quarryden_plan", "{}", "many-" + std::to_string(i)));
}

}  // namespace
}  // namespace vantoril::tools
