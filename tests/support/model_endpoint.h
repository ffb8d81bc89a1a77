#pragma once
// A scripted model endpoint on 127.0.0.1 for real provider CLIs: each request
// (its request line and body) goes to the test's handler, whose answer is sent
// with its length before the connection closes. It serves at most 64
// requests, gives each connection 10 s to read and to write, and stops after
// two idle minutes or when dropped. The stream builders below write the
// Responses API (Codex) and the Messages API (Claude Code).
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vantoril::test {

struct ModelRequest {
    std::string line;  // "POST /v1/responses", without the protocol version
    std::string body;
};

struct ModelAnswer {
    std::string status = "404 Not Found";
    std::string content_type;  // none sent when empty
    std::string body;
};

class ModelEndpoint {
public:
    using Handler = std::function<ModelAnswer(const ModelRequest&)>;
    static constexpr int request_limit = 64;

    // `handler` runs on the endpoint's thread.
    explicit ModelEndpoint(Handler handler);
    ~ModelEndpoint();
    ModelEndpoint(const ModelEndpoint&) = delete;
    ModelEndpoint& operator=(const ModelEndpoint&) = delete;

    bool ok() const { return !address_.empty(); }
    // "127.0.0.1:<port>"
    const std::string& address() const { return address_; }
    int port() const { return port_; }
    // Every request so far, in order.
    std::vector<ModelRequest> requests() const;
    // The bodies of the POST requests to a path containing `path`, in order.
    std::vector<std::string> post_bodies(std::string_view path) const;

private:
    void answer(int fd);

    Handler handler_;
    std::string address_;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<ModelRequest> requests_;
    std::thread thread_;
};

// Whether the request is a POST whose path contains `path`.
bool is_post_to(const ModelRequest& request, std::string_view path);
std::size_t count_of(std::string_view text, std::string_view needle);

std::string sse_event(std::string_view name, std::string_view data);

// ---- the Responses API

// The stream of one turn that yields `item`, with its usage.
std::string responses_stream(std::string_view item, std::string_view response_id = "resp_1");
// An assistant message item with one output text.
std::string responses_message_item(std::string_view text);
// A 200 answer with the stream of one assistant message.
ModelAnswer responses_message_answer(std::string_view text);

// ---- the Messages API

std::string messages_start(std::string_view message_id);
// A streamed assistant text, sent in `parts` deltas of (nearly) equal halves.
std::string messages_text_stream(std::string_view message_id, std::string_view text, int parts = 1);
// The non-streamed reply with one text block.
std::string messages_plain(std::string_view message_id, std::string_view text);

// ---- the Chat Completions API (OpenCode's OpenAI-compatible provider)

// A chat completion streamed as one chunk of `text`; none for other requests.
ModelAnswer chat_completion_answer(const ModelRequest& request, std::string_view text);
// OpenCode's configuration whose one provider is the endpoint at `address`;
// `model_members` are added to the model's entry (",..." after its name).
std::string opencode_mock_config(std::string_view address, std::string_view model_members = "");

}  // namespace vantoril::test
