/*
 * Carries one tool call over a loopback socket and shapes the records that answer such calls. On
 * the client side start_local_tool_request checks, connects and writes, and hands the open
 * connection to a SentToolRequest. Its owner then either blocks in reply() or polls and calls
 * take_arrived(), ending with gave_up() when the wait runs out. These paths meet in reply_outcome,
 * which reports each failure after the write as uncertain.
 */
#include "tools/tool_bridge.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "json/writer.h"
#include "base/digests.h"
#include "platform/environment.h"
#include "platform/loopback.h"

namespace vantoril::tools {
namespace {

// A class other than the two named ones gets the cautious text, so an unfamiliar class is treated
// like an uncertain one.
std::string_view detail_for(std::string_view outcome_class) {
    if (outcome_class == "applied") return "The effect was applied; read the durable result with quarryden_result.";
    if (outcome_class == "failed") return "The effect did not happen; read the durable failure with quarryden_result.";
    return "The effect may exist; reconcile through quarryden_result before retrying.";
}

json::Value outcome_summary(const AppToolReply& reply) {
    json::Object summary;
    summary.set("body_unavailable_inline", true);
    summary.set("class", reply.outcome_class);
    summary.set("detail", detail_for(reply.outcome_class));
    summary.set("digest", reply.digest);
    summary.set("receipt_id", reply.receipt_id);
    summary.set("total_bytes", reply.total_bytes);
    return summary;
}

json::Value reply_object(std::string_view body_key, json::Value body, bool success) {
    json::Object reply;
    reply.set(std::string(body_key), std::move(body));
    reply.set("success", success);
    return reply;
}

}  // namespace

json::Value build_tool_reply_value(const AppToolReply& reply) {
    const bool applied = reply.outcome_class == "applied";
    const std::string_view key = applied ? "result" : "error";
    json::Value body;
    // A reply may lack the field its class calls for; the summary then stands in, so the body is
    // not left null.
    if (applied) body = reply.result ? *reply.result : outcome_summary(reply);
    else body = reply.error ? json::Value(*reply.error) : outcome_summary(reply);
    json::Value value = reply_object(key, std::move(body), applied);
    // The test is >= because a line feed may follow: 262,143 bytes plus the feed make 262,144,
    // which reply_outcome still accepts. The summary can be built here because the body was only
    // copied out of reply.
    if (json::write_compact(value).size() >= kBridgeReplyLineLimit)
        value = reply_object(key, outcome_summary(reply), applied);
    return value;
}

AppToolReply make_uncommitted_tool_reply(const Failure& failure, std::optional<std::string_view> request_id) {
    const std::string& text = failure.text;
    AppToolReply reply;
    reply.outcome_class = failure.code == FailureCode::uncertain ? "uncertain" : "failed";
    if (request_id) reply.receipt_id = "uncommitted:" + std::string(*request_id);
    reply.digest = base::fnv1a_hex_digest(text);
    reply.error = text;
    reply.total_bytes = text.size();
    return reply;
}

// Leaves digest and receipt_id empty, and gives "failed" for an error of any code, unlike
// build_tool_call_receipt_body.
AppToolReply make_tool_outcome_record(Result<json::Value> outcome) {
    AppToolReply reply;
    if (outcome) {
        reply.outcome_class = "applied";
        reply.total_bytes = json::write_compact(outcome.value()).size();
        reply.result = std::move(outcome).value();
    } else {
        reply.outcome_class = "failed";
        reply.total_bytes = outcome.error().size();
        reply.error = outcome.error();
    }
    return reply;
}

AppToolReply build_tool_call_receipt_body(Result<json::Value> outcome) {
    AppToolReply reply;
    if (outcome) {
        // The text is serialised once, before outcome is moved from, so that digest and byte count
        // describe the same bytes.
        const std::string body = json::write_compact(outcome.value());
        reply.outcome_class = "applied";
        reply.digest = base::fnv1a_hex_digest(body);
        reply.total_bytes = body.size();
        reply.result = std::move(outcome).value();
    } else {
        reply.outcome_class = outcome.code() == FailureCode::uncertain ? "uncertain" : "failed";
        reply.digest = base::fnv1a_hex_digest(outcome.error());
        reply.total_bytes = outcome.error().size();
        reply.error = outcome.error();
    }
    return reply;
}

Result<SentToolRequest> start_local_tool_request(std::string_view endpoint, std::string_view token,
                                                 std::string_view tool, const json::Value& arguments,
                                                 std::string_view request_id, const ClientTimings& timings) {
    auto address = platform::parse_socket_address(endpoint);
    if (!address) return fail("Invalid local tool endpoint");
    // Checked before connecting, so the token in the request line is not written to a peer outside
    // this machine.
    if (!address->is_loopback()) return fail("Quarryden tool endpoint must be loopback");

    const std::string arguments_text = json::write_compact(arguments);
    // Passing this gate is not enough: 65,500 bytes of arguments get through here, but the keys,
    // braces and quotes around them add at least 51 bytes, and the envelope gate below refuses the
    // 65,551.
    if (arguments_text.size() > kBridgeArgumentsLimit)
        return fail(fmt::format("refused, no effect: bridge_arguments gate limit={} actual={}", kBridgeArgumentsLimit,
                                arguments_text.size()));

    std::string request;
    request.reserve(128);
    request.append("{\"token\":");
    json::append_json_string(request, token);
    request.append(",\"request_id\":");
    json::append_json_string(request, request_id);
    request.append(",\"tool\":");
    json::append_json_string(request, tool);
    request.append(",\"arguments\":");
    request.append(arguments_text);
    request.push_back('}');
    // One byte is kept back for the line feed added below, so a full request of 65,535 bytes
    // becomes a line of exactly kBridgeRequestLineLimit.
    if (request.size() > kBridgeRequestTextLimit)
        return fail(fmt::format("refused, no effect: bridge_request_envelope gate limit={} actual={}; arguments={} envelope={}",
                                kBridgeRequestTextLimit, request.size(), arguments_text.size(),
                                request.size() - arguments_text.size()));

    auto connection = VANTORIL_TRY(platform::connect_with_timeout(*address, timings.connect));
    const int fd = connection.get();
    // The read timeout serves the blocking reply(); take_arrived() does not wait, and its caller
    // has to apply reply_wait() itself.
    VANTORIL_TRY(platform::set_read_timeout(fd, timings.reply));
    VANTORIL_TRY(platform::set_write_timeout(fd, timings.write));
    request.push_back('\n');
    VANTORIL_TRY(platform::write_all(fd, request));
    return SentToolRequest(std::move(connection), timings.reply);
}

namespace {

// The reply line read as far as it went (to its line feed, the end of the
// stream or the read bound), or the read's failure, as the caller gets it.
Result<std::string> reply_outcome(Result<std::string> line) {
    // By now the request line has gone out, so a failed read says nothing about whether the tool
    // ran. The code is therefore uncertain, and the text asks for the same request ID.
    if (!line) return fail(FailureCode::uncertain, "Outcome unknown; reuse the same request ID: " + line.error());
    if (!base::is_valid_utf8(*line))
        return fail(FailureCode::uncertain,
                    "Outcome unknown; reuse the same request ID: stream did not contain valid UTF-8");
    // Empty means that the stream ended before a single byte came. The size includes the line feed
    // if there is one.
    if (line->empty() || line->size() > kBridgeReplyLineLimit)
        return fail(FailureCode::uncertain,
                    fmt::format("uncertain, effect may exist: bridge_response_line gate limit={} actual={}; reuse the "
                                "same request ID and read quarryden_result",
                                kBridgeReplyLineLimit, line->size()));
    return std::move(line).value();
}

}  // namespace

Result<std::string> SentToolRequest::reply() {
    // Moving the descriptor into a local closes it on every return path, and leaves this object
    // without a connection, so reply() works once.
    const platform::UniqueFd connection = std::move(connection_);
    // One byte beyond the limit is allowed so that an oversized line shows: it comes back as
    // 262,145 bytes and is refused, while 262,144 passes.
    return reply_outcome(platform::read_line_bounded(connection.get(), kBridgeReplyLineLimit + 1));
}

std::optional<Result<std::string>> SentToolRequest::take_arrived() {
    constexpr std::size_t kBound = kBridgeReplyLineLimit + 1;
    char buffer[8192];
    while (arrived_.size() < kBound) {
        // The request is capped so that arrived_ cannot pass the bound: with 262,140 bytes held,
        // at most 5 more are asked for.
        const ssize_t got =
            ::recv(connection_.get(), buffer, std::min(sizeof buffer, kBound - arrived_.size()), MSG_DONTWAIT);
        if (got < 0) {
            if (errno == EINTR) continue;
            // Nothing more for now; the bytes so far stay in arrived_ and the next call goes on
            // from there.
            if (errno == EAGAIN || errno == EWOULDBLOCK) return std::nullopt;
            // Saved first, because closing the descriptor may change errno.
            const int error = errno;
            connection_.reset();
            return reply_outcome(fail(platform::os_error_text(error)));
        }
        // The peer closed its side. What has arrived is judged as the whole line, so a reply
        // without a line feed is accepted.
        if (got == 0) break;
        const std::string_view chunk(buffer, static_cast<std::size_t>(got));
        // The line ends at its first feed, which is kept; bytes after it in the chunk are dropped.
        if (const auto feed = chunk.find('\n'); feed != std::string_view::npos) {
            arrived_.append(chunk.substr(0, feed + 1));
            break;
        }
        arrived_.append(chunk);
    }
    connection_.reset();
    return reply_outcome(std::move(arrived_));
}

Result<std::string> SentToolRequest::gave_up() {
    connection_.reset();
    // EAGAIN is what a blocking socket read reports when its timeout expires, so polling callers
    // get the matching error text. A partial line in arrived_ is not used.
    return reply_outcome(fail(platform::os_error_text(EAGAIN)));
}

Result<std::string> send_local_tool_request(std::string_view endpoint, std::string_view token, std::string_view tool,
                                            const json::Value& arguments, std::string_view request_id,
                                            const ClientTimings& timings) {
    auto sent = VANTORIL_TRY(start_local_tool_request(endpoint, token, tool, arguments, request_id, timings));
    return sent.reply();
}

}  // namespace vantoril::tools
