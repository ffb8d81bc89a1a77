#pragma once
// A document server's link to a viewer inside the test process.
#include <mutex>
#include <string>
#include <vector>

#include "document_sync/document_server.h"

namespace vantoril::document_sync::intake_fixture {

// Both ends of an in-process link: what the server sent, and what the viewer
// sends.
class InProcessLink final : public InboxServerLink {
public:
    bool send(std::string bytes) override {
        std::lock_guard lock(mu_);
        if (send_fails) return false;
        sent.push_back(std::move(bytes));
        return true;
    }
    void viewer_sends(std::string message) { deliver(std::move(message)); }
    void viewer_leaves() { close(); }
    std::vector<std::string> take_sent() {
        std::lock_guard lock(mu_);
        return std::exchange(sent, {});
    }

    std::vector<std::string> sent;
    bool send_fails = false;

private:
    std::mutex mu_;
};

}  // namespace vantoril::document_sync::intake_fixture
