#pragma once
// A scripted Anthropic Messages endpoint on 127.0.0.1 for real Claude CLI
// turns: streamed requests get one assistant text as server-sent events.
#include <atomic>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "support/model_endpoint.h"
#include "support/wait.h"

namespace vantoril::test {

class ClaudeModelServer {
public:
    static constexpr int request_limit = ModelEndpoint::request_limit;

    explicit ClaudeModelServer(std::string reply_text)
        : reply_(std::move(reply_text)), endpoint_([this](const ModelRequest& request) { return answer(request); }) {}
    bool ok() const { return endpoint_.ok(); }
    std::string base_url() const { return "http://" + endpoint_.address(); }
    // The request lines seen so far ("POST /v1/messages?beta=true").
    std::vector<std::string> requests() const {
        std::vector<std::string> lines;
        for (const ModelRequest& r : endpoint_.requests()) lines.push_back(r.line);
        return lines;
    }

private:
    ModelAnswer answer(const ModelRequest& request) const {
        const bool counting = request.line.find("count_tokens") != std::string::npos;
        const bool messages = request.line.starts_with("POST /v1/messages") && !counting;
        const bool streamed = request.body.find("\"stream\":true") != std::string::npos;
        if (messages && streamed)
            return {"200 OK", "text/event-stream", messages_text_stream("msg_scripted_1", reply_, 2)};
        if (messages) return {"200 OK", "application/json", messages_plain("msg_scripted_plain", reply_)};
        if (counting) return {"200 OK", "application/json", R"({"input_tokens":12})"};
        return {"404 Not Found", "application/json",
                R"({"type":"error","error":{"type":"not_found_error","message":"not here"}})"};
    }

    std::string reply_;
    ModelEndpoint endpoint_;  // last: stops before the members it reads
};

// The same endpoint, whose first streamed reply is held until release() (or
// its end, so that a failed test does not keep the CLI waiting); that reply
// and every later one is `reply_text`.
class HeldFirstReplyServer {
public:
    explicit HeldFirstReplyServer(std::string reply_text)
        : reply_(std::move(reply_text)), endpoint_([this](const ModelRequest& request) { return answer(request); }) {}
    ~HeldFirstReplyServer() { release(); }
    bool ok() const { return endpoint_.ok(); }
    std::string base_url() const { return "http://" + endpoint_.address(); }
    // Whether the first streamed request has come (and is being held).
    bool asked() const { return asked_.load(); }
    void release() { released_ = true; }
    // Whether a request to the messages path carried `text`.
    bool seen(std::string_view text) const {
        for (const std::string& body : endpoint_.post_bodies("/v1/messages"))
            if (body.find(text) != std::string::npos) return true;
        return false;
    }

private:
    ModelAnswer answer(const ModelRequest& request) {
        if (request.line.find("count_tokens") != std::string::npos)
            return {"200 OK", "application/json", R"({"input_tokens":12})"};
        if (request.line.starts_with("POST /v1/messages") && request.body.find("\"stream\":true") != std::string::npos) {
            if (!asked_.exchange(true)) wait_until([&] { return released_.load(); }, std::chrono::seconds(120));
            return {"200 OK", "text/event-stream", messages_text_stream("msg_held", reply_, 1)};
        }
        return {"404 Not Found", "application/json",
                R"({"type":"error","error":{"type":"not_found_error","message":"not here"}})"};
    }

    std::string reply_;
    std::atomic<bool> asked_{false}, released_{false};
    ModelEndpoint endpoint_;  // last: stops before the members it reads
};

// The same endpoint at its usage limit: every messages request is answered
// HTTP 429 with the API's rate-limit error.
class RateLimitedServer {
public:
    RateLimitedServer() : endpoint_([this](const ModelRequest& request) { return answer(request); }) {}
    bool ok() const { return endpoint_.ok(); }
    std::string base_url() const { return "http://" + endpoint_.address(); }
    int refused() const { return refused_.load(); }

private:
    ModelAnswer answer(const ModelRequest& request) {
        if (request.line.find("count_tokens") != std::string::npos)
            return {"200 OK", "application/json", R"({"input_tokens":12})"};
        if (!request.line.starts_with("POST /v1/messages"))
            return {"404 Not Found", "application/json",
                    R"({"type":"error","error":{"type":"not_found_error","message":"not here"}})"};
        ++refused_;
        return {"429 Too Many Requests", "application/json",
                R"({"type":"error","error":{"type":"rate_limit_error","message":"You have reached your usage limit"}})"};
    }

    std::atomic<int> refused_{0};
    ModelEndpoint endpoint_;  // last: stops before the members it reads
};

}  // namespace vantoril::test
