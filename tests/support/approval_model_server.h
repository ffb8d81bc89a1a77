#pragma once
// A scripted model endpoint on 127.0.0.1 that first asks the agent to run a
// tool and, once the request carries the tool's result, answers with a text:
// the Responses API for Codex, the Messages API for Claude Code.
#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "support/model_endpoint.h"

namespace vantoril::test {

class ToolCallModelServer {
public:
    enum class Wire { Responses, Messages };
    ToolCallModelServer(Wire wire, std::string reply)
        : wire_(wire), reply_(std::move(reply)),
          endpoint_([this](const ModelRequest& request) { return answer(request); }) {}
    std::string address() const { return endpoint_.address(); }
    int tool_results_seen() const { return tool_results_; }
    // The Claude tool to call in place of Bash, with its input as JSON text.
    void use_claude_tool(std::string name, std::string input_json) {
        std::lock_guard lock(mutex_);
        claude_tools_ = {{std::move(name), std::move(input_json)}};
    }
    // A further tool the model calls once the one before has its result.
    void then_claude_tool(std::string name, std::string input_json) {
        std::lock_guard lock(mutex_);
        claude_tools_.emplace_back(std::move(name), std::move(input_json));
    }
    // The last request body that carried a tool's result.
    std::string last_tool_result_body() const {
        std::lock_guard lock(mutex_);
        return last_result_body_;
    }

private:
    ModelAnswer answer(const ModelRequest& request) {
        const bool streamed = request.body.find("\"stream\":true") != std::string::npos;
        const bool counting = request.line.find("count_tokens") != std::string::npos;
        if (wire_ == Wire::Responses && request.line.find("/responses") != std::string::npos) {
            // Each prompt asks for one command; a prompt whose command has an
            // output (run, refused or cut short by a restart) gets the text.
            const std::size_t outputs = count_of(request.body, "function_call_output");
            const std::size_t prompts = count_of(request.body, "Run the approval probe");
            if (outputs > 0) ++tool_results_;
            return {"200 OK", "text/event-stream",
                    outputs >= std::max<std::size_t>(prompts, 1)
                        ? responses_stream(responses_message_item(reply_), "resp_2")
                        : codex_tool_call(prompts)};
        }
        if (wire_ == Wire::Messages && request.line.find("POST /v1/messages") != std::string::npos && !counting) {
            const bool answered = request.body.find("tool_result") != std::string::npos;
            const bool tool_turn = request.body.find("approval probe") != std::string::npos;
            const std::size_t results = count_of(request.body, "\"type\":\"tool_result\"");
            if (answered) {
                ++tool_results_;
                std::lock_guard lock(mutex_);
                last_result_body_ = request.body;
            }
            if (!streamed) return {"200 OK", "application/json", messages_plain("msg_plain", "Title")};
            return {"200 OK", "text/event-stream",
                    tool_turn && results < tool_count() ? claude_tool_use(results)
                                                        : messages_text_stream("msg_text", reply_)};
        }
        if (counting) return {"200 OK", "application/json", R"({"input_tokens":12})"};
        return {"404 Not Found", "application/json", "{}"};
    }
    static std::string codex_tool_call(std::size_t number) {
        const std::string n = std::to_string(number);
        return responses_stream(
            R"({"type":"function_call","id":"fc_)" + n + R"(","call_id":"call_)" + n +
            R"(","name":"exec_command","arguments":"{\"cmd\":\"touch approved.txt\",)"
            R"(\"sandbox_permissions\":\"require_escalated\",\"justification\":\"approval probe\"}"})");
    }
    std::size_t tool_count() const {
        std::lock_guard lock(mutex_);
        return claude_tools_.size();
    }
    std::string claude_tool_use(std::size_t index) const {
        std::string tool, input;
        {
            std::lock_guard lock(mutex_);
            tool = claude_tools_.at(index).first;
            input = claude_tools_.at(index).second;
        }
        const std::string id = "toolu_" + std::to_string(index + 1);
        return messages_start("msg_tool_" + std::to_string(index + 1)) +
               sse_event("content_block_start",
                         R"({"type":"content_block_start","index":0,"content_block":{"type":"tool_use","id":")" + id +
                             R"(","name":")" +
                             tool + R"(","input":{}}})") +
               sse_event("content_block_delta",
                         R"({"type":"content_block_delta","index":0,"delta":{"type":"input_json_delta","partial_json":)" +
                             json_string(input) + "}}") +
               sse_event("content_block_stop", R"({"type":"content_block_stop","index":0})") +
               sse_event("message_delta", R"({"type":"message_delta","delta":{"stop_reason":"tool_use",)"
                                          R"("stop_sequence":null},"usage":{"output_tokens":7}})") +
               sse_event("message_stop", R"({"type":"message_stop"})");
    }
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
    std::vector<std::pair<std::string, std::string>> claude_tools_ = {
        {"Bash", R"({"command":"touch approved.txt","description":"Create a file"})"}};
    mutable std::mutex mutex_;
    std::string last_result_body_;
    std::atomic<int> tool_results_{0};
    ModelEndpoint endpoint_;  // last: stops before the members it reads
};

}  // namespace vantoril::test
