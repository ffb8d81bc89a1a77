#pragma once
// A scripted Responses-API server on 127.0.0.1 for real Codex turns: every
// POST to /v1/responses is answered with one assistant message and usage as
// server-sent events; anything else is not found. Every request body is kept.
#include <atomic>
#include <string>
#include <vector>

#include "support/model_endpoint.h"

namespace vantoril::test {

class ScriptedModelServer {
public:
    explicit ScriptedModelServer(std::string reply)
        : reply_(std::move(reply)), endpoint_([this](const ModelRequest& request) {
              if (!is_post_to(request, "/responses")) return ModelAnswer{};
              ++served_;
              return responses_message_answer(reply_);
          }) {}
    int port() const { return endpoint_.port(); }
    int responses_served() const { return served_; }
    std::vector<std::string> bodies() const { return endpoint_.post_bodies("/responses"); }

private:
    std::string reply_;
    std::atomic<int> served_{0};
    ModelEndpoint endpoint_;  // last: stops before the members it reads
};

}  // namespace vantoril::test
