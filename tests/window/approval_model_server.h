/*
 * Runs a small HTTP server on a background thread, so a test can point an agent at address() and
 * watch a tool call go through. Connections are taken one after another; a request is read whole,
 * matched by its path and by words in its body, and answered in one piece. No turn is remembered
 * between requests: whether the tool has run is read from the conversation the agent sends back.
 * The test and the thread share two atomics and one string under a mutex.
 */
#pragma once
// A scripted model endpoint on 127.0.0.1 that first asks the agent to run a
// tool and, once the request carries the tool's result, answers with a text:
// the Responses API for Codex, the Messages API for Claude Code.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <mutex>
#include <thread>

#include "platform/loopback.h"

namespace vantoril::test {

class ToolCallModelServer {
public:
    enum class Wire { Responses, Messages };
    // A failed bind or address lookup leaves address() empty and starts no thread, with no other
    // sign, so a test should check the address first. The reply is pasted into JSON as it stands:
    // quotes and backslashes must already be escaped, and it must hold no line break.
    ToolCallModelServer(Wire wire, std::string reply) : wire_(wire), reply_(std::move(reply)) {
        auto listener = platform::LoopbackListener::bind_any_port();
        if (!listener) return;
        auto address = listener->local_address();
        if (!address) return;
        address_ = *address;
        listener_ = std::move(*listener);
        // Started last, because serve() uses listener_ at once and must not see it being moved
        // into.
        thread_ = std::thread([this] { serve(); });
    }
    ~ToolCallModelServer() {
        // The flag is looked at between connections, so a request being answered is finished, or
        // fails its read, before the join returns.
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    std::string address() const { return address_; }
    // Counts requests, not distinct results: an agent that sends its history again adds one more.
    int tool_results_seen() const { return tool_results_; }
    // The Claude tool to call in place of Bash, with its input as JSON text.
    void use_claude_tool(std::string name, std::string input_json) {
        // The server thread reads these strings without a lock, so the call belongs before the
        // agent's first request.
        claude_tool_ = std::move(name);
        claude_input_ = std::move(input_json);
    }
    // The last request body that carried a tool's result.
    std::string last_tool_result_body() const {
        std::lock_guard lock(mutex_);
        return last_result_body_;
    }

private:
    void serve() {
        int served = 0;
        auto idle_since = std::chrono::steady_clock::now();
        // Ends by itself after 64 connections or two minutes without one, so a stuck test does not
        // keep the thread going.
        while (!stop_ && served < 64 && std::chrono::steady_clock::now() - idle_since < std::chrono::minutes(2)) {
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
        // The search starts from the front after each read, so a separator split across two reads
        // is still found. Past 1 MiB without one, the request is dropped.
        while ((header_end = data.find("\r\n\r\n")) == std::string::npos && data.size() < (1u << 20)) {
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) return;
            data.append(buffer, static_cast<std::size_t>(n));
        }
        if (header_end == std::string::npos) return;
        std::string head = data.substr(0, header_end);
        std::size_t length = 0;
        // Walks the lines for the body length. Header names ignore case, so they are lowered
        // first: Content-Length: 42 becomes content-length, and strtoul skips the space and gives
        // 42.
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
        // The reads above may already have taken in part of the body; the loop fetches the rest.
        // Without a Content-Length, length stays 0 and nothing more is read.
        std::string body = data.substr(header_end + 4);
        while (body.size() < length && body.size() < (64u << 20)) {
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) return;
            body.append(buffer, static_cast<std::size_t>(n));
        }
        std::string request_line = head.substr(0, head.find("\r\n"));
        // Matches this exact spelling; a space after the colon makes the request count as not
        // streamed. The Messages branch alone uses it.
        bool streamed = body.find("\"stream\":true") != std::string::npos;
        if (wire_ == Wire::Responses && request_line.find("/responses") != std::string::npos) {
            // Each prompt asks for one command; a prompt whose command has an
            // output (run, refused or cut short by a restart) gets the text.
            const int outputs = occurrences(body, "function_call_output");
            // The body carries the conversation so far, so the counts tell which turn this is.
            // First prompt: 0 outputs against 1 prompt gives call_1; with its output, 1 against 1
            // gives the text; a second prompt makes it 1 against 2 and gives call_2. With no
            // prompt found, max() still asks for one output before the text.
            const int prompts = occurrences(body, "Run the approval probe");
            if (outputs > 0) ++tool_results_;
            write(fd, "200 OK", "text/event-stream",
                  outputs >= std::max(prompts, 1) ? codex_message() : codex_tool_call(prompts));
        } else if (wire_ == Wire::Messages && request_line.find("POST /v1/messages") != std::string::npos &&
                   request_line.find("count_tokens") == std::string::npos) {
            // Once a result is anywhere in the conversation, no further tool call is sent.
            // Streamed requests that do not mention the probe get the text.
            bool answered = body.find("tool_result") != std::string::npos;
            bool tool_turn = body.find("approval probe") != std::string::npos;
            if (answered) {
                ++tool_results_;
                std::lock_guard lock(mutex_);
                last_result_body_ = body;
            }
            if (!streamed) write(fd, "200 OK", "application/json", claude_plain());
            else write(fd, "200 OK", "text/event-stream", tool_turn && !answered ? claude_tool_use() : claude_text());
        } else if (request_line.find("count_tokens") != std::string::npos) {
            write(fd, "200 OK", "application/json", R"({"input_tokens":12})");
        } else {
            write(fd, "404 Not Found", "application/json", "{}");
        }
    }
    static void write(int fd, const char* status, const char* type, const std::string& body) {
        std::string out = std::string("HTTP/1.1 ") + status + "\r\nContent-Type: " + type +
                          "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        (void)platform::write_all(fd, out);
    }
    // A blank line ends an event, and a line break inside data would split it, so payloads are
    // kept to one line.
    static std::string event(const char* name, const std::string& data) {
        return std::string("event: ") + name + "\ndata: " + data + "\n\n";
    }
    static std::string codex_completed() {
        return event("response.completed", R"({"type":"response.completed","response":{"id":"resp_1","usage":{)"
                                           R"("input_tokens":11,"input_tokens_details":null,"output_tokens":7,)"
                                           R"("output_tokens_details":null,"total_tokens":18}}})");
    }
    static int occurrences(const std::string& text, std::string_view what) {
        int n = 0;
        // Counts matches that do not overlap. An empty what would keep the search in place for
        // ever.
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
        return n;
    }
    // The number keeps call ids apart between prompts. The arguments are JSON inside a JSON
    // string, hence the escaped quotes. The justification leaves out the words "Run the", so this
    // call coming back in the history does not raise the prompt count.
    std::string codex_tool_call(int number) const {
        const std::string call = "call_" + std::to_string(number);
        return event("response.created", R"({"type":"response.created","response":{"id":"resp_1"}})") +
               event("response.output_item.done",
                     R"({"type":"response.output_item.done","output_index":0,"item":{"type":"function_call",)"
                     R"("id":"fc_)" + std::to_string(number) + R"(","call_id":")" + call + R"(","name":"exec_command","arguments":"{\"cmd\":\"touch approved.txt\",)"
                     R"(\"sandbox_permissions\":\"require_escalated\",\"justification\":\"approval probe\"}"}})") +
               codex_completed();
    }
    std::string codex_message() const {
        return event("response.created", R"({"type":"response.created","response":{"id":"resp_2"}})") +
               event("response.output_item.done",
                     R"({"type":"response.output_item.done","output_index":0,"item":{"type":"message",)"
                     R"("role":"assistant","id":"msg_1","content":[{"type":"output_text","text":")" +
                         reply_ + R"(","annotations":[]}]}})") +
               codex_completed();
    }
    static std::string claude_start(const char* id) {
        return event("message_start",
                     std::string(R"({"type":"message_start","message":{"id":")") + id +
                         R"(","type":"message","role":"assistant","model":"claude-sonnet-4-5","content":[],"stop_reason":null,"stop_sequence":null,"usage":{"input_tokens":12,"cache_creation_input_tokens":0,"cache_read_input_tokens":0,"output_tokens":1}}})");
    }
    // The block opens with an empty input and the real one follows as a single partial_json
    // string, which is why json_string quotes it again. The stop reason tool_use tells the agent
    // to run the tool.
    std::string claude_tool_use() const {
        return claude_start("msg_tool") +
               event("content_block_start",
                     R"({"type":"content_block_start","index":0,"content_block":{"type":"tool_use","id":"toolu_1","name":")" +
                         claude_tool_ + R"(","input":{}}})") +
               event("content_block_delta",
                     R"({"type":"content_block_delta","index":0,"delta":{"type":"input_json_delta","partial_json":)" +
                         json_string(claude_input_) + "}}") +
               event("content_block_stop", R"({"type":"content_block_stop","index":0})") +
               event("message_delta",
                     R"({"type":"message_delta","delta":{"stop_reason":"tool_use","stop_sequence":null},"usage":{"output_tokens":7}})") +
               event("message_stop", R"({"type":"message_stop"})");
    }
    std::string claude_text() const {
        return claude_start("msg_text") +
               event("content_block_start", R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})") +
               event("content_block_delta",
                     R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":")" + reply_ + R"("}})") +
               event("content_block_stop", R"({"type":"content_block_stop","index":0})") +
               event("message_delta",
                     R"({"type":"message_delta","delta":{"stop_reason":"end_turn","stop_sequence":null},"usage":{"output_tokens":7}})") +
               event("message_stop", R"({"type":"message_stop"})");
    }
    std::string claude_plain() const {
        return R"({"id":"msg_plain","type":"message","role":"assistant","model":"claude-sonnet-4-5","content":[{"type":"text","text":"Title"}],"stop_reason":"end_turn","stop_sequence":null,"usage":{"input_tokens":12,"output_tokens":7}})";
    }

    // Escapes quotes and backslashes and nothing else: {"a":1} becomes "{\"a\":1}". Control
    // characters pass unchanged, so the text must not contain them.
    static std::string json_string(const std::string& text) {
        std::string out = "\"";
        for (char ch : text) {
            if (ch == '"' || ch == '\\') out += '\\';
            out += ch;
        }
        return out + "\"";
    }

    Wire wire_;
    std::string reply_;
    std::string claude_tool_ = "Bash";
    std::string claude_input_ = R"({"command":"touch approved.txt","description":"Create a file"})";
    mutable std::mutex mutex_;
    std::string last_result_body_;
    std::string address_;
    platform::LoopbackListener listener_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> tool_results_{0};
};

}  // namespace vantoril::test
