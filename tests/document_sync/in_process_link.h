#pragma once
// A document server's link to a viewer inside the test process.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "document_sync/document_server.h"

namespace vantoril::document_sync::intake_fixture {

// Both ends of an in-process link: what the server sent, and what the viewer
// sends.
class InProcessLink final : public ServerLink {
public:
    bool send(std::string bytes) override {
        std::lock_guard lock(mu_);
        if (send_fails) return false;
        sent.push_back(std::move(bytes));
        return true;
    }
    std::optional<std::string> receive(std::uint64_t wait_ms, bool& closed) override {
        std::unique_lock lock(mu_);
        cv_.wait_for(lock, std::chrono::milliseconds(wait_ms), [&] { return !inbox_.empty() || closed_ || woken_; });
        woken_ = false;
        if (!inbox_.empty()) {
            std::string m = std::move(inbox_.front());
            inbox_.pop_front();
            return m;
        }
        closed = closed_;
        return std::nullopt;
    }
    void interrupt() override {
        std::lock_guard lock(mu_);
        woken_ = true;
        cv_.notify_all();
    }
    void viewer_sends(std::string message) {
        std::lock_guard lock(mu_);
        inbox_.push_back(std::move(message));
        cv_.notify_all();
    }
    void viewer_leaves() {
        std::lock_guard lock(mu_);
        closed_ = true;
        cv_.notify_all();
    }
    std::vector<std::string> take_sent() {
        std::lock_guard lock(mu_);
        return std::exchange(sent, {});
    }

    std::vector<std::string> sent;
    bool send_fails = false;

private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::string> inbox_;
    bool closed_ = false;
    bool woken_ = false;
};

}  // namespace vantoril::document_sync::intake_fixture
