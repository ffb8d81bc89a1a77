#pragma once
// The tool bridge: one request line from a tool client to a session's loopback
// endpoint, one reply line back. This side holds the reply record, the reply
// builder, the digest and the client's send operation.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/value.h"
#include "base/result.h"
#include "platform/unique_fd.h"

namespace vantoril::tools {

inline constexpr std::size_t kBridgeArgumentsLimit = 65536;
inline constexpr std::size_t kBridgeRequestTextLimit = 65535;
inline constexpr std::size_t kBridgeRequestLineLimit = 65536;
inline constexpr std::size_t kBridgeReplyLineLimit = 262144;
inline constexpr std::size_t kRequestIdLimit = 128;

// The outcome of one call as the bridge sends it back. Only class "applied" counts as applied.
struct AppToolReply {
    std::string outcome_class;
    std::string receipt_id;
    std::string digest;
    std::optional<std::string> error;
    std::optional<json::Value> result;
    std::uint64_t total_bytes = 0;
};

// {"result"|"error": body, "success": bool}; bodies whose reply text would reach
// 262,144 bytes are replaced by the outcome summary.
json::Value build_tool_reply_value(const AppToolReply& reply);

// A failure of the bridge server itself (class uncertain for an uncertain
// failure, else failed); the request ID when the request line was read. The
// class comes from the failure's code, set where its sentence is made, not
// from words in the sentence.
AppToolReply make_uncommitted_tool_reply(const Failure& failure, std::optional<std::string_view> request_id);
// The window's answer without a durable receipt.
AppToolReply make_tool_outcome_record(Result<json::Value> outcome);
// The outcome of an executed call, without a receipt: applied with the value's
// compact text, or failed (uncertain for an uncertain failure) with the error
// text; the digest and byte count are those of that text.
AppToolReply build_tool_call_receipt_body(Result<json::Value> outcome);

struct ClientTimings {
    std::chrono::milliseconds connect{2000};
    std::chrono::milliseconds write{2000};
    std::chrono::milliseconds reply{35000};
};

// A call whose request line went out on its own connection: its reply is still to come.
class SentToolRequest {
public:
    explicit SentToolRequest(platform::UniqueFd connection,
                             std::chrono::milliseconds reply_wait = ClientTimings{}.reply)
        : connection_(std::move(connection)), reply_wait_(reply_wait) {}
    // Waits for the reply line and closes the connection: the line as received
    // (with its line feed when the server wrote one), or a failure text.
    Result<std::string> reply();

    // For a caller that waits for many replies at once: the connection to
    // poll for input, and the longest wait for its next bytes.
    int descriptor() const { return connection_.get(); }
    std::chrono::milliseconds reply_wait() const { return reply_wait_; }
    // Takes what has arrived without waiting: the outcome reply() gives once
    // the line is whole, the stream ended or reading failed (the connection
    // is then closed); none while more is to come.
    std::optional<Result<std::string>> take_arrived();
    // The outcome of a reply whose next bytes did not come within reply_wait().
    Result<std::string> gave_up();

private:
    platform::UniqueFd connection_;
    std::chrono::milliseconds reply_wait_;
    std::string arrived_;
};

// Checks the call, connects and writes its request line; fails as
// send_local_tool_request does before the reply.
Result<SentToolRequest> start_local_tool_request(std::string_view endpoint, std::string_view token,
                                                 std::string_view tool, const json::Value& arguments,
                                                 std::string_view request_id, const ClientTimings& timings = {});

// Sends one call and returns the reply line as received (with its line feed when
// the server wrote one), or a failure text.
Result<std::string> send_local_tool_request(std::string_view endpoint, std::string_view token, std::string_view tool,
                                            const json::Value& arguments, std::string_view request_id,
                                            const ClientTimings& timings = {});

}  // namespace vantoril::tools
