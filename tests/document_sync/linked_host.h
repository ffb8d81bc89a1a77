#pragma once
// A host for the viewer's tests: the real document server for workspace "rw"
// on a thread of its own, linked in-process to a ViewerLink, with the window's
// intake pumped by the test. A restart brings the server up again under a new
// incarnation; the manager state (and its ledger of receipts) survives it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "document_sync/document_server.h"
#include "document_sync/fake_intake_window.h"
#include "document_sync/host_request_intake.h"
#include "document_sync/viewer_link.h"

namespace vantoril::document_sync::intake_fixture {

// The server's end: viewer messages wait in the inbox; what the server sends
// goes to the viewer unless the test cuts the way back.
class ViewerBoundLink final : public InboxServerLink {
public:
    explicit ViewerBoundLink(std::function<void(std::string)> to_viewer) : to_viewer_(std::move(to_viewer)) {}
    bool send(std::string bytes) override {
        if (!cut.load()) to_viewer_(std::move(bytes));
        return true;
    }
    std::atomic<bool> cut{false};

private:
    std::function<void(std::string)> to_viewer_;
};

inline std::uint64_t elapsed_ms() {
    static const auto start = std::chrono::steady_clock::now();
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

// Milliseconds of the system clock.
inline std::uint64_t system_clock_ms() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
}

class LinkedHost {
public:
    // The host's clock starts at `host_start_ms`; the viewer has only its own monotonic clock.
    explicit LinkedHost(FakeWindow& window, std::string incarnation = "inc-1", std::uint64_t host_start_ms = kNow,
                        std::shared_ptr<ChannelCompanion> companion = nullptr)
        : window_(window), host_start_(host_start_ms), companion_(std::move(companion)) {
        viewer = std::make_unique<ViewerLink>("rw", status, [] { return true; }, ViewerLink::Clocks{elapsed_ms});
        start(std::move(incarnation));
    }
    ~LinkedHost() { end(); }

    std::uint64_t host_clock() const { return host_start_ + elapsed_ms() - started_; }

    void start(std::string incarnation) {
        incarnation_ = std::move(incarnation);
        intake = std::make_unique<IntakeState>();
        channel = std::make_shared<HostRequestChannel>(64);
        records = std::make_shared<RecordStreamSource>();
        records->stream.binding = {"rw", incarnation_};
        link = std::make_unique<ViewerBoundLink>([this](std::string bytes) { viewer->phase_message(std::move(bytes)); });
        DocumentServerSetup s;
        s.authority = CommandAuthority{"alice", "laptop", "rw", incarnation_, 5, 0};
        s.now_ms = [this] { return host_clock(); };
        s.expiry_ms = [this] { return host_start_ + 3'600'000; };
        s.companion = companion_;
        s.sign_in_current = [] { return true; };
        s.session = std::make_shared<SessionLiveness>();
        s.requests = channel;
        s.records = records;
        stop_ = false;
        server_ended_ = false;
        // The viewer's phase opens before the server's first message, as the
        // connection task opens it before it hands on any message.
        status->set_host_incarnation(incarnation_);
        status->set_label("Connected directly", workspace_net::LinkState::Connected);
        viewer->phase_opened(incarnation_, "Connected directly", [this](std::string bytes) {
            if (drop_from_viewer.load()) {
                dropped_fragments += read_command_fragment(bytes).ok();
                return true;  // lost on the way, as over a path that went silent
            }
            return link->deliver(std::move(bytes));
        });
        server_ = std::thread([this, s = std::move(s)]() mutable {
            run_document_server(std::move(s), *link, stop_);
            server_ended_ = true;
        });
    }

    // The server and the viewer's connected phase end.
    void end() {
        stop_ = true;
        if (link) link->close();
        if (server_.joinable()) server_.join();
        if (viewer) viewer->phase_closed();
    }

    void restart(std::string incarnation) {
        end();
        start(std::move(incarnation));
    }

    // One window frame of the host.
    void pump() {
        window_.now = host_clock();
        handle_remote_viewer_commands(window_, *intake, *channel);
    }

    // Pumps until `done` holds, at most 30 s.
    bool pump_until(const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() >= until) return false;
            pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    bool server_ended() const { return server_ended_.load(); }

    std::shared_ptr<workspace_net::RemoteSessionStatus> status = std::make_shared<workspace_net::RemoteSessionStatus>();
    std::unique_ptr<ViewerLink> viewer;
    std::unique_ptr<IntakeState> intake;
    std::shared_ptr<HostRequestChannel> channel;
    std::shared_ptr<RecordStreamSource> records;
    std::unique_ptr<ViewerBoundLink> link;
    // What the viewer sends is dropped while set; the command fragments dropped are counted.
    std::atomic<bool> drop_from_viewer{false};
    std::atomic<int> dropped_fragments{0};

private:
    FakeWindow& window_;
    std::string incarnation_;
    std::uint64_t host_start_;
    std::shared_ptr<ChannelCompanion> companion_;
    std::uint64_t started_ = elapsed_ms();
    std::atomic<bool> stop_{false};
    std::atomic<bool> server_ended_{false};
    std::thread server_;
};

}  // namespace vantoril::document_sync::intake_fixture
