/*
 * Accepts loopback connections on one background thread, reads each HTTP request whole, records
 * it, and sends back what the test's handler returns. The records are shared with the test's
 * thread under a mutex, which is not held while the handler runs. The free functions build the
 * answers such a handler gives: JSON bodies and server-sent event streams in the shapes of three
 * model APIs. They paste fixed JSON text around their arguments, so free text is escaped first,
 * while ids and ready-made JSON go in as they are.
 */
#include "support/model_endpoint.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "json/writer.h"
#include "platform/loopback.h"

namespace vantoril::test {
namespace {

// The text as a JSON string with its surrounding quotes, so callers add none of their own.
std::string quoted(std::string_view text) {
    std::string out;
    json::append_json_string(out, text);
    return out;
}

// The Content-Length of a request head, 0 when absent.
std::size_t content_length(std::string_view head) {
    for (std::size_t at = 0; at < head.size();) {
        std::size_t end = head.find("\r\n", at);
        if (end == std::string_view::npos) end = head.size();
        const std::string_view line = head.substr(at, end - at);
        // A line without a colon gives npos and its whole text becomes the name, hence the npos
        // test below.
        const std::size_t colon = line.find(':');
        std::string name(line.substr(0, colon));
        // Header names are case-insensitive, so the name is lowered before comparing. For
        // "Content-Length: 42" strtoul skips the space after the colon and gives 42.
        for (char& ch : name)
            if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
        if (colon != std::string_view::npos && name == "content-length")
            return std::strtoul(std::string(line.substr(colon + 1)).c_str(), nullptr, 10);
        // Steps over the CRLF. After the last line, which has none, this lands past the end and
        // the loop stops.
        at = end + 2;
    }
    return 0;
}

}  // namespace

// Any failure to bind returns before the address is set, so `ok()` is false and no thread runs.
ModelEndpoint::ModelEndpoint(Handler handler) : handler_(std::move(handler)) {
    auto listener = platform::LoopbackListener::bind_any_port();
    if (!listener) return;
    auto address = listener->local_address();
    if (!address) return;
    address_ = *address;
    port_ = std::atoi(address_.substr(address_.rfind(':') + 1).c_str());
    // The listener moves into the thread, which alone uses it from here on; the lambda is mutable
    // so that it can be moved once more.
    thread_ = std::thread([this, l = std::move(*listener)]() mutable {
        const platform::LoopbackListener listening = std::move(l);
        int served = 0;
        auto idle_since = std::chrono::steady_clock::now();
        while (!stop_ && served < request_limit &&
               std::chrono::steady_clock::now() - idle_since < std::chrono::minutes(2)) {
            // The short wait brings the loop back to its conditions about ten times a second, so a
            // stop or the idle limit is noticed without a connection.
            auto waiting = listening.wait_for_connection(std::chrono::milliseconds(100));
            if (!waiting || !*waiting) continue;
            auto accepted = listening.accept();
            if (!accepted || !*accepted) continue;
            platform::UniqueFd fd = std::move(**accepted);
            (void)platform::set_read_timeout(fd.get(), std::chrono::seconds(10));
            (void)platform::set_write_timeout(fd.get(), std::chrono::seconds(10));
            answer(fd.get());
            // A connection counts towards the limit and restarts the idle clock even when it sent
            // no complete request.
            ++served;
            idle_since = std::chrono::steady_clock::now();
        }
    });
}

ModelEndpoint::~ModelEndpoint() {
    stop_ = true;
    // The thread uses this object's members, so it must have ended before they are destroyed.
    if (thread_.joinable()) thread_.join();
}

std::vector<ModelRequest> ModelEndpoint::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<std::string> ModelEndpoint::post_bodies(std::string_view path) const {
    std::vector<std::string> bodies;
    // Works on the copy `requests()` returns, so the mutex is not held while the bodies are
    // gathered.
    for (const ModelRequest& r : requests())
        if (is_post_to(r, path)) bodies.push_back(r.body);
    return bodies;
}

void ModelEndpoint::answer(int fd) {
    std::string data;
    char buffer[8192];
    std::size_t header_end = std::string::npos;
    // The last read may bring the start of the body along with the head. A head that is still
    // unfinished at 1 MiB is given up without an answer.
    while ((header_end = data.find("\r\n\r\n")) == std::string::npos && data.size() < (1u << 20)) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) return;
        data.append(buffer, static_cast<std::size_t>(n));
    }
    if (header_end == std::string::npos) return;
    const std::string head = data.substr(0, header_end);
    const std::size_t length = content_length(head);
    ModelRequest request;
    // The 4 skips the blank line's "\r\n\r\n"; what is left is the part of the body already read.
    request.body = data.substr(header_end + 4);
    // Without a Content-Length the length is 0 and nothing more is read. A client that closes or
    // times out before sending it all is neither recorded nor answered.
    while (request.body.size() < length && request.body.size() < (64u << 20)) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) return;
        request.body.append(buffer, static_cast<std::size_t>(n));
    }
    request.line = head.substr(0, head.find("\r\n"));
    // "POST /v1/responses HTTP/1.1" becomes "POST /v1/responses".
    if (auto cut = request.line.rfind(" HTTP/"); cut != std::string::npos) request.line.resize(cut);
    {
        std::lock_guard lock(mutex_);
        // Recorded before the handler runs, so a handler that calls `requests()` finds the current
        // request last. The lock must be released by then, since `requests()` takes the same
        // non-recursive mutex.
        requests_.push_back(request);
    }
    const ModelAnswer reply = handler_(request);
    std::string out = "HTTP/1.1 " + reply.status + "\r\n";
    if (!reply.content_type.empty()) out += "Content-Type: " + reply.content_type + "\r\n";
    out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n" + reply.body;
    (void)platform::write_all(fd, out);
}

bool is_post_to(const ModelRequest& request, std::string_view path) {
    // The path may stand anywhere in the line: "/v1/messages" also matches "POST
    // /v1/messages/count_tokens".
    return request.line.starts_with("POST ") && request.line.find(path) != std::string::npos;
}

// Matches do not overlap: "aa" is found twice in "aaaa". The needle must not be empty, as the
// search would then never move forward.
std::size_t count_of(std::string_view text, std::string_view needle) {
    std::size_t n = 0;
    for (auto at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + needle.size())) ++n;
    return n;
}

// The blank line ends the event. `data` must be a single line, because a line break would start a
// new field.
std::string sse_event(std::string_view name, std::string_view data) {
    return "event: " + std::string(name) + "\ndata: " + std::string(data) + "\n\n";
}

// `item` is pasted in unescaped, so it must already be a complete JSON value, such as
// `responses_message_item` builds.
std::string responses_stream(std::string_view item, std::string_view response_id) {
    return sse_event("response.created",
                     R"({"type":"response.created","response":{"id":")" + std::string(response_id) + R"("}})") +
           sse_event("response.output_item.done",
                     R"({"type":"response.output_item.done","output_index":0,"item":)" + std::string(item) + "}") +
           sse_event("response.completed", R"({"type":"response.completed","response":{"id":"resp_1","usage":{)"
                                           R"("input_tokens":11,"input_tokens_details":null,"output_tokens":7,)"
                                           R"("output_tokens_details":null,"total_tokens":18}}})");
}

std::string responses_message_item(std::string_view text) {
    return R"({"type":"message","role":"assistant","id":"msg_1","content":[{"type":"output_text","text":)" +
           quoted(text) + R"(,"annotations":[]}]})";
}

ModelAnswer responses_message_answer(std::string_view text) {
    return {"200 OK", "text/event-stream", responses_stream(responses_message_item(text))};
}

std::string messages_start(std::string_view message_id) {
    return sse_event("message_start",
                     R"({"type":"message_start","message":{"id":")" + std::string(message_id) +
                         R"(","type":"message","role":"assistant","model":"claude-sonnet-4-5","content":[],)"
                         R"("stop_reason":null,"stop_sequence":null,"usage":{"input_tokens":12,)"
                         R"("cache_creation_input_tokens":0,"cache_read_input_tokens":0,"output_tokens":1}}})");
}

// The events follow the order of the Messages API: message start, block start, the deltas, block
// stop, then the stop reason and message stop.
std::string messages_text_stream(std::string_view message_id, std::string_view text, int parts) {
    std::string out = messages_start(message_id) +
                      sse_event("content_block_start",
                                R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})");
    // At least one part, which also keeps the divisions below from dividing by zero.
    parts = parts < 1 ? 1 : parts;
    for (int i = 0; i < parts; ++i) {
        // Each part starts where the one before ended, so nothing is lost to rounding: "hello" in
        // 2 parts is cut at 0, 2 and 5, giving "he" and "llo". With more parts than bytes some
        // deltas are empty.
        const std::size_t from = text.size() * i / parts, to = text.size() * (i + 1) / parts;
        out += sse_event("content_block_delta",
                         R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":)" +
                             quoted(text.substr(from, to - from)) + "}}");
    }
    return out + sse_event("content_block_stop", R"({"type":"content_block_stop","index":0})") +
           sse_event("message_delta", R"({"type":"message_delta","delta":{"stop_reason":"end_turn",)"
                                      R"("stop_sequence":null},"usage":{"output_tokens":7}})") +
           sse_event("message_stop", R"({"type":"message_stop"})");
}

std::string messages_plain(std::string_view message_id, std::string_view text) {
    return R"({"id":")" + std::string(message_id) +
           R"(","type":"message","role":"assistant","model":"claude-sonnet-4-5","content":[{"type":"text","text":)" +
           quoted(text) +
           R"(}],"stop_reason":"end_turn","stop_sequence":null,"usage":{"input_tokens":12,"output_tokens":7}})";
}

ModelAnswer chat_completion_answer(const ModelRequest& request, std::string_view text) {
    // The default answer is a 404 with an empty body.
    if (request.line.find("/chat/completions") == std::string::npos) return {};
    // Built as a JSON value so that the writer escapes the text.
    json::Object delta;
    delta.set("role", "assistant");
    delta.set("content", std::string(text));
    const std::string chunk =
        R"({"id":"c1","object":"chat.completion.chunk","created":1,"model":"mock-model","choices":[{"index":0,)"
        R"("delta":)" + json::write_compact(json::Value(std::move(delta))) + R"(,"finish_reason":"stop"}]})";
    // The "[DONE]" line is what ends a chat completion stream for the client.
    return {"200 OK", "text/event-stream", "data: " + chunk + "\n\ndata: [DONE]\n\n"};
}

std::string opencode_mock_config(std::string_view address, std::string_view model_members) {
    // Both the main and the small model name the mock one, so neither points at another provider.
    // `model_members` lands right after the "name" member and must therefore bring its own leading
    // comma; the five closing braces end the model entry, "models", "mock", "provider" and the
    // whole object.
    return R"({"model":"mock/mock-model","small_model":"mock/mock-model","autoupdate":false,"share":"disabled",)"
           R"("provider":{"mock":{"npm":"@ai-sdk/openai-compatible","name":"Mock","options":{"baseURL":"http://)" +
           std::string(address) + R"(/v1","apiKey":"test-key"},"models":{"mock-model":{"name":"Mock model")" +
           std::string(model_members) + "}}}}}";
}

}  // namespace vantoril::test
