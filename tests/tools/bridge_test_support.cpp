#include "bridge_test_support.h"

#include <gtest/gtest.h>

#include "json/value.h"
#include "json/writer.h"
#include "support/wait.h"

namespace vantoril::tools::bridge_test {

void EchoExecutor::execute(AppToolCall call) {
    {
        // execute runs on the drainer thread while a test may call request_ids from its own. The
        // lock is dropped before the reply is built and sent.
        std::lock_guard lock(mutex_);
        request_ids_.push_back(call.request_id);
    }
    json::Object echo;
    echo.set("arguments", call.arguments);
    echo.set("request_id", call.request_id);
    echo.set("tool", call.tool);
    json::Object result;
    result.set("echo", std::move(echo));
    call.reply.send(make_tool_outcome_record(json::Value(std::move(result))));
}

std::vector<std::string> EchoExecutor::request_ids() const {
    std::lock_guard lock(mutex_);
    return request_ids_;
}

ServedEndpoint::ServedEndpoint(std::shared_ptr<ToolCallExecutor> executor, BridgeServerTimings timings)
    : executor_(std::move(executor)) {
    auto started = start_local_tool_endpoint(environment_, timings);
    if (!started) ADD_FAILURE() << started.error();
    endpoint_ = std::make_unique<LocalToolEndpoint>(std::move(started).value());
    // Started last, because the loop uses endpoint_ as soon as it runs.
    drainer_ = std::thread([this] {
        while (!stop_.load()) {
            drain_tool_calls(endpoint_->calls, *executor_);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
}

ServedEndpoint::~ServedEndpoint() {
    // The flag must be set before the join, or the loop would not end. Members are destroyed after
    // this body, so the drainer is gone before the endpoint is.
    stop_.store(true);
    drainer_.join();
}

std::string ServedEndpoint::env(const std::string& name) const {
    for (const auto& [key, value] : environment_)
        if (key == name) return value;
    return {};
}

std::map<std::string, std::string> ServedEndpoint::client_env() const {
    return {{"BRINMARSH_QUARRYDEN_ENDPOINT", env("BRINMARSH_QUARRYDEN_ENDPOINT")},
            {"BRINMARSH_QUARRYDEN_TOKEN", env("BRINMARSH_QUARRYDEN_TOKEN")}};
}

OneShotServer::OneShotServer(std::string reply) {
    auto listener = platform::LoopbackListener::bind_any_port();
    if (!listener) {
        ADD_FAILURE() << listener.error();
        return;
    }
    // Set before the thread starts, so endpoint() needs no lock.
    endpoint_ = *listener->local_address();
    thread_ = std::thread([this, listener = std::move(listener).value(), reply = std::move(reply)]() mutable {
        // Bounded: at most 10 s of polling for the one client.
        std::optional<platform::UniqueFd> client;
        bool failed = false;
        vantoril::test::wait_until([&] {
            auto accepted = listener.accept();
            // An error ends the polling; an accept without a client only means to try again.
            if (!accepted) failed = true;
            else if (accepted->has_value()) client = std::move(**accepted);
            return failed || client;
        });
        if (!client) return;
        int fd = client->get();
        (void)platform::set_read_timeout(fd, std::chrono::milliseconds(5000));
        auto line = platform::read_line_bounded(fd, 1 << 20);
        if (line) received_ = *line;
        (void)platform::write_all(fd, reply);
    });
}

OneShotServer::~OneShotServer() {
    if (thread_.joinable()) thread_.join();
}

std::string OneShotServer::received() {
    // The join puts the thread's write of received_ before this read.
    if (thread_.joinable()) thread_.join();
    return received_;
}

std::string exchange(const std::string& endpoint, const std::string& bytes) {
    auto address = platform::parse_socket_address(endpoint);
    if (!address) return "bad endpoint";
    auto fd = platform::connect_with_timeout(*address, std::chrono::milliseconds(2000));
    if (!fd) return fd.error();
    (void)platform::set_read_timeout(fd->get(), std::chrono::milliseconds(10000));
    auto written = platform::write_all(fd->get(), bytes);
    if (!written) return written.error();
    auto line = platform::read_line_bounded(fd->get(), 1 << 20);
    return line ? *line : line.error();
}

std::string request_line(const std::string& token, const std::string& id, const std::string& tool,
                         const std::string& arguments) {
    std::string line = "{\"token\":";
    json::append_json_string(line, token);
    line += ",\"request_id\":";
    json::append_json_string(line, id);
    line += ",\"tool\":";
    json::append_json_string(line, tool);
    // Arguments go in unescaped, so they must already be JSON text.
    line += ",\"arguments\":" + arguments + "}\n";
    return line;
}

}  // namespace vantoril::tools::bridge_test
