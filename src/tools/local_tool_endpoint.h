#pragma once
// The loopback endpoint of one provider session: a listener on 127.0.0.1, a fresh
// session token and the bridge server: one thread that serves every connection
// from one poll loop, reads and checks each request line, queues the calls for
// the window one at a time in their turn and writes back exactly one reply
// line for the one request of each connection.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "json/value.h"
#include "providers/tool_bridge_env.h"
#include "tools/tool_bridge.h"
#include "base/result.h"

namespace vantoril::tools {

namespace detail {
struct ReplySlot;
struct CallQueueState;
struct LoopWaker;
}  // namespace detail

// Sending end of a one-slot reply queue. Dropping it without sending tells the
// waiting connection that the outcome is unknown.
class ReplySender {
public:
    explicit ReplySender(std::shared_ptr<detail::ReplySlot> slot) : slot_(std::move(slot)) {}
    ReplySender(ReplySender&&) noexcept = default;
    ReplySender& operator=(ReplySender&&) noexcept;
    ReplySender(const ReplySender&) = delete;
    ReplySender& operator=(const ReplySender&) = delete;
    ~ReplySender();

    // Never blocks; a second send is ignored. True when the reply reached the
    // waiting connection's slot; false once the connection stopped waiting.
    bool send(AppToolReply reply);

private:
    void drop();
    std::shared_ptr<detail::ReplySlot> slot_;
};

// One call queued for the window; the token is not carried.
struct AppToolCall {
    std::string request_id;
    std::string tool;
    json::Value arguments;
    ReplySender reply;
};

// Receiving end of an endpoint's call queue (capacity 8).
class ToolCallReceiver {
public:
    explicit ToolCallReceiver(std::shared_ptr<detail::CallQueueState> state) : state_(std::move(state)) {}
    ToolCallReceiver(ToolCallReceiver&&) noexcept = default;
    ToolCallReceiver& operator=(ToolCallReceiver&&) noexcept;
    ToolCallReceiver(const ToolCallReceiver&) = delete;
    ToolCallReceiver& operator=(const ToolCallReceiver&) = delete;
    ~ToolCallReceiver();

    std::optional<AppToolCall> try_receive();
    // True when the bridge server has ended and nothing is left to take.
    bool disconnected() const;

private:
    void drop();
    std::shared_ptr<detail::CallQueueState> state_;
};

inline constexpr std::size_t kToolCallQueueCapacity = 8;
// Connections served at once that have shown the session's token; a further
// one is answered with a refusal and closed.
inline constexpr std::size_t kBridgeConnectionLimit = 256;
// Connections held without a call of their own: not shown the token yet, or
// refused. Past this bound the oldest of them is closed, so that they never
// keep out a caller that has the token.
inline constexpr std::size_t kBridgeTokenlessLimit = 256;

// Where executing a call is plugged in: the window's dispatch implements it.
class ToolCallExecutor {
public:
    virtual ~ToolCallExecutor() = default;
    // Answers through call.reply, now or later.
    virtual void execute(AppToolCall call) = 0;
};

// Hands every queued call to the executor, oldest first; returns how many.
std::size_t drain_tool_calls(ToolCallReceiver& calls, ToolCallExecutor& executor);

// The executor of this build: it answers the tool listing for the session's kind
// and refuses, naming the tool, every call that it cannot execute yet.
enum class ToolSessionKind { StructuredAgent, TerminalOrPlugin };
class PendingToolExecutor final : public ToolCallExecutor {
public:
    explicit PendingToolExecutor(ToolSessionKind kind) : kind_(kind) {}
    void execute(AppToolCall call) override;

private:
    ToolSessionKind kind_;
};

struct BridgeServerTimings {
    std::chrono::milliseconds read_write{2000};
    // The whole request line must arrive within this, however slowly it trickles.
    std::chrono::milliseconds request_deadline{5000};
    // Waiting for the window's reply, and for a call's turn to reach the window.
    std::chrono::milliseconds wait_step{100};
    int wait_steps = 300;
    // The two connection bounds above, lowered by tests.
    std::size_t connection_limit = kBridgeConnectionLimit;
    std::size_t tokenless_limit = kBridgeTokenlessLimit;
};

class LocalToolEndpoint {
public:
    // `waker` wakes the serving loop, which sleeps until it has something to do.
    LocalToolEndpoint(ToolCallReceiver calls, std::shared_ptr<std::atomic<bool>> stop,
                      std::shared_ptr<detail::LoopWaker> waker);
    LocalToolEndpoint(LocalToolEndpoint&&) noexcept = default;
    // Stops the endpoint held before.
    LocalToolEndpoint& operator=(LocalToolEndpoint&&) noexcept;
    // Sets the stop flag and wakes the serving loop, then drops the call queue.
    ~LocalToolEndpoint();

    ToolCallReceiver calls;

private:
    void stop();

    std::shared_ptr<std::atomic<bool>> stop_;
    std::shared_ptr<detail::LoopWaker> waker_;
};

using EnvironmentList = std::vector<std::pair<std::string, std::string>>;

// Binds 127.0.0.1:0, draws the token, appends BRINMARSH_QUARRYDEN_ENDPOINT,
// _TOKEN and _EXE to `environment` and starts the detached bridge server.
// `call_queued` runs on the serving thread after each queued call (the window's wake-up).
Result<LocalToolEndpoint> start_local_tool_endpoint(EnvironmentList& environment,
                                                    const BridgeServerTimings& timings = {},
                                                    std::function<void()> call_queued = {});

// The endpoint and token given to this process by the window; the executable
// when the window named it too (a tool client needs only the other two).
Result<providers::ToolBridge> read_tool_endpoint_environment();

// The tool bridge's request record.
struct ToolBridgeRequest {
    std::string token;
    std::string request_id;
    std::string tool;
    json::Value arguments;
};

// Reads a request line: an object with the four keys in any order (unknown keys
// ignored, a repeated key refused) or an array of the four values.
Result<ToolBridgeRequest> read_tool_bridge_request(std::string_view line);

// A session token's text: two lower-case hex digits per byte, in byte order.
std::string tool_token_text(const std::array<std::uint8_t, 32>& bytes);

// Same length and same bytes, in time independent of where they differ.
bool tokens_equal(std::string_view a, std::string_view b);

}  // namespace vantoril::tools
