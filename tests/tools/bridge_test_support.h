#pragma once
// Helpers for tests that talk to a loopback endpoint or stand in for one.
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/local_tool_endpoint.h"
#include "platform/loopback.h"

namespace vantoril::tools::bridge_test {

// Answers every call with {"echo": {"arguments", "request_id", "tool"}}.
class EchoExecutor final : public ToolCallExecutor {
public:
    void execute(AppToolCall call) override;
    std::vector<std::string> request_ids() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> request_ids_;
};

// A started endpoint whose calls a background thread hands to an executor.
class ServedEndpoint {
public:
    explicit ServedEndpoint(std::shared_ptr<ToolCallExecutor> executor, BridgeServerTimings timings = {});
    ~ServedEndpoint();

    std::string env(const std::string& name) const;
    std::map<std::string, std::string> client_env() const;

private:
    EnvironmentList environment_;
    std::unique_ptr<LocalToolEndpoint> endpoint_;
    std::shared_ptr<ToolCallExecutor> executor_;
    std::atomic<bool> stop_{false};
    std::thread drainer_;
};

// A listener that answers one connection by writing `reply` (after reading one line) and closing.
class OneShotServer {
public:
    explicit OneShotServer(std::string reply);
    ~OneShotServer();
    const std::string& endpoint() const { return endpoint_; }
    // The request line that arrived.
    std::string received();

private:
    std::string endpoint_;
    std::string received_;
    std::thread thread_;
};

// One request line of the bridge: token, request ID, tool and arguments.
std::string request_line(const std::string& token, const std::string& id, const std::string& tool = "quarryden_inspect",
                         const std::string& arguments = "{}");

// Connects to an endpoint, writes the bytes and returns the reply line.
std::string exchange(const std::string& endpoint, const std::string& bytes);

}  // namespace vantoril::tools::bridge_test
