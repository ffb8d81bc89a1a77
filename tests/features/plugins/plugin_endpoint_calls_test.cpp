// The calls plugins make through their own endpoints, as the window takes
// them: over real loopback endpoints, in the registry's key order.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <vector>

#include "features/plugins/plugin_processes.h"
#include "support/wait.h"
#include "tools/tool_bridge.h"

namespace vantoril::plugins {
namespace {
namespace endpoint_calls_test {

using namespace std::chrono_literals;

// Gives the value of the first variable with that name, or an empty string when there is none.
std::string variable(const tools::EnvironmentList& variables, std::string_view name) {
    for (const auto& [key, value] : variables)
        if (key == name) return value;
    return {};
}

// What a client needs to call an entry; the endpoint itself belongs to the registry.
struct Endpoint {
    std::string address;
    std::string token;
};

// An entry with an endpoint of its own, whose queued calls bump `queued`.
Endpoint add_entry(PluginProcessRegistry& registry, PluginKey key, std::atomic<int>& queued) {
    tools::EnvironmentList variables;
    // Starting the endpoint fills `variables` with its address and token. The counter is atomic
    // because calls arrive while the test's own thread polls it.
    auto endpoint = tools::start_local_tool_endpoint(variables, {}, [&queued] { ++queued; });
    EXPECT_TRUE(endpoint.ok()) << endpoint.error();
    auto process = std::make_unique<PluginProcess>();
    process->endpoint.emplace(std::move(*endpoint));
    registry[key] = std::move(process);
    return {variable(variables, "BRINMARSH_QUARRYDEN_ENDPOINT"), variable(variables, "BRINMARSH_QUARRYDEN_TOKEN")};
}

std::future<Result<std::string>> send(const Endpoint& to, std::string request_id) {
    // A request blocks until it is answered, so each one runs on its own thread. The lambda copies
    // its captures because it may still be running after send has returned.
    return std::async(std::launch::async, [to, request_id] {
        return tools::send_local_tool_request(to.address, to.token, "quarryden_inspect", json::Object{}, request_id);
    });
}

TEST(PluginEndpointCalls, TakenInKeyOrderAndEachOnce) {
    PluginProcessRegistry registry;
    std::atomic<int> queued{0};
    // Inserted out of order; (3, 4) has no endpoint and is skipped.
    const Endpoint late = add_entry(registry, {7, 2}, queued);
    const Endpoint second = add_entry(registry, {3, 9}, queued);
    registry[{3, 4}] = std::make_unique<PluginProcess>();
    const Endpoint first = add_entry(registry, {3, 5}, queued);

    std::vector<std::future<Result<std::string>>> clients;
    clients.push_back(send(late, "call-late"));
    clients.push_back(send(second, "call-second"));
    clients.push_back(send(first, "call-first"));
    // Collecting takes what is queued at that moment, so all three calls must have arrived first.
    ASSERT_TRUE(test::wait_until([&] { return queued.load() == 3; }, 20s));

    auto calls = collect_plugin_endpoint_calls(registry);
    ASSERT_EQ(calls.size(), 3u);
    // Keys compare by their first number and then by the second. The calls were sent in exactly
    // the opposite order, so arrival order cannot pass for key order.
    const std::vector<PluginKey> keys = {{3, 5}, {3, 9}, {7, 2}};
    const std::vector<std::string> ids = {"call-first", "call-second", "call-late"};
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].first, keys[i]) << i;
        EXPECT_EQ(calls[i].second.request_id, ids[i]) << i;
        EXPECT_EQ(calls[i].second.tool, "quarryden_inspect");
    }
    EXPECT_TRUE(collect_plugin_endpoint_calls(registry).empty()) << "a call is taken once";

    // The clients are still waiting inside their requests; the replies must go out before get() is
    // called below, which blocks until each has its answer.
    for (auto& [key, call] : calls) call.reply.send(tools::make_tool_outcome_record(json::Value(json::Object{})));
    for (auto& client : clients) {
        auto reply = client.get();
        EXPECT_TRUE(reply.ok()) << reply.error();
    }

    // The next call of an entry queues once the one before was answered.
    auto again = send(first, "call-again");
    // The counter is not reset, so the fourth call in total brings it to 4.
    ASSERT_TRUE(test::wait_until([&] { return queued.load() == 4; }, 20s));
    auto more = collect_plugin_endpoint_calls(registry);
    ASSERT_EQ(more.size(), 1u);
    EXPECT_EQ(more[0].first, (PluginKey{3, 5}));
    EXPECT_EQ(more[0].second.request_id, "call-again");
    more[0].second.reply.send(tools::make_tool_outcome_record(json::Value(json::Object{})));
    EXPECT_TRUE(again.get().ok());
}

}  // namespace endpoint_calls_test
}  // namespace
}  // namespace vantoril::plugins
