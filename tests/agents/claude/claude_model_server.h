#pragma once
// A scripted Anthropic Messages endpoint on 127.0.0.1 for real Claude CLI
// turns: streamed requests get one assistant text as server-sent events.
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/loopback.h"

namespace vantoril::test {

class ClaudeModelServer {
public:
    static constexpr int request_limit = 64;

    explicit ClaudeModelServer(std::string reply_text) : reply_(std::move(reply_text)) {
        auto listener = platform::LoopbackListener::bind_any_port();
        if (!listener) return;
        auto address = listener->local_address();
        if (!address) return;
        address_ = *address;
        listener_ = std::move(*listener);
        thread_ = std::thread([this] { serve(); });
    }
    ~ClaudeModelServer() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    bool ok() const { return !address_.empty(); }
    std::string base_url() const { return "http://" + address_; }
    // The request lines seen so far ("POST /v1/messages?beta=true").
    std::vector<std::string> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    void serve() {
        int served = 0;
        // Bounded: stops when asked, after the request limit, or after two idle minutes.
        auto idle_since = std::chrono::steady_clock::now();
        while (!stop_ && served < request_limit &&
               std::chrono::steady_clock::now() - idle_since < std::chrono::minutes(2)) {
            auto accepted = listener_.accept();
            if (!accepted || !*accepted) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            platform::UniqueFd fd = std::move(**accepted);
            (void)platform::set_read_timeout(fd.get(), std::chrono::seconds(10));
            (void)platform::set_write_timeout(fd.get(), std::chrono::seconds(10));
            answer(fd.get());
            ++served;
            idle_since = std::chrono::steady_clock::now();
        }
    }

    void answer(int fd) {
        std::string data;
        char buffer[8192];
        std::size_t header_end = std::string::npos;
        while ((header_end = data.find("\r\n\r\n")) == std::string::npos && data.size() < (1u << 20)) {
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) return;
            data.append(buffer, static_cast<std::size_t>(n));
        }
        if (header_end == std::string::npos) return;
        std::string head = data.substr(0, header_end);
        std::size_t length = 0;
        for (std::size_t at = 0; at < head.size();) {
            std::size_t end = head.find("\r\n", at);
            if (end == std::string::npos) end = head.size();
            std::string line = head.substr(at, end - at);
            auto colon = line.find(':');
            std::string name = line.substr(0, colon);
            for (auto& ch : name)
                if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
            if (colon != std::string::npos && name == "content-length")
                length = std::strtoul(line.c_str() + colon + 1, nullptr, 10);
            at = end + 2;
        }
        std::string body = data.substr(header_end + 4);
        while (body.size() < length && body.size() < (64u << 20)) {
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) return;
            body.append(buffer, static_cast<std::size_t>(n));
        }
        std::string request_line = head.substr(0, head.find("\r\n"));
        if (auto cut = request_line.rfind(" HTTP/"); cut != std::string::npos) request_line.resize(cut);
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request_line);
        }
        bool messages = request_line.rfind("POST /v1/messages", 0) == 0 &&
                        request_line.find("count_tokens") == std::string::npos;
        bool streamed = body.find("\"stream\":true") != std::string::npos;
        if (messages && streamed) write_response(fd, "200 OK", "text/event-stream", event_stream());
        else if (messages) write_response(fd, "200 OK", "application/json", plain_message());
        else if (request_line.find("count_tokens") != std::string::npos)
            write_response(fd, "200 OK", "application/json", R"({"input_tokens":12})");
        else write_response(fd, "404 Not Found", "application/json", R"({"type":"error","error":{"type":"not_found_error","message":"not here"}})");
    }

    static void write_response(int fd, const char* status, const char* type, const std::string& body) {
        std::string out = std::string("HTTP/1.1 ") + status + "\r\nContent-Type: " + type +
                          "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        (void)platform::write_all(fd, out);
    }

    std::string event_stream() const {
        auto half = reply_.size() / 2;
        std::string out;
        auto event = [&](const char* name, const std::string& data) {
            out += std::string("event: ") + name + "\ndata: " + data + "\n\n";
        };
        event("message_start",
              R"({"type":"message_start","message":{"id":"msg_scripted_1","type":"message","role":"assistant","model":"claude-sonnet-4-5","content":[],"stop_reason":null,"stop_sequence":null,"usage":{"input_tokens":12,"cache_creation_input_tokens":0,"cache_read_input_tokens":0,"output_tokens":1}}})");
        event("content_block_start", R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})");
        event("content_block_delta", R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":")" +
                                         reply_.substr(0, half) + R"("}})");
        event("content_block_delta", R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":")" +
                                         reply_.substr(half) + R"("}})");
        event("content_block_stop", R"({"type":"content_block_stop","index":0})");
        event("message_delta",
              R"({"type":"message_delta","delta":{"stop_reason":"end_turn","stop_sequence":null},"usage":{"output_tokens":7}})");
        event("message_stop", R"({"type":"message_stop"})");
        return out;
    }

    std::string plain_message() const {
        return R"({"id":"msg_scripted_plain","type":"message","role":"assistant","model":"claude-sonnet-4-5","content":[{"type":"text","text":")" +
               reply_ +
               R"("}],"stop_reason":"end_turn","stop_sequence":null,"usage":{"input_tokens":12,"output_tokens":7}})";
    }

    std::string reply_;
    std::string address_;
    platform::LoopbackListener listener_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::string> requests_;
};

}  // namespace vantoril::test
