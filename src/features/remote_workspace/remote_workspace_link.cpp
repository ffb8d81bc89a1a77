#include "features/remote_workspace/remote_workspace_link.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <cstdio>

namespace vantoril::app {

using namespace std::chrono_literals;

void RemoteHostBridge::set_wake(std::function<void()> wake) {
    std::lock_guard lock(mu_);
    wake_ = std::move(wake);
}

void RemoteHostBridge::set_registrations(std::vector<std::pair<std::uint64_t, std::string>> registrations) {
    std::lock_guard lock(mu_);
    registrations_ = std::move(registrations);
}

std::vector<std::pair<std::uint64_t, std::string>> RemoteHostBridge::registrations() const {
    std::lock_guard lock(mu_);
    return registrations_;
}

void RemoteHostBridge::publish(const std::string& remote_workspace, const json::Value& document) {
    std::string text = window::write_remote_view_message(document);
    std::lock_guard lock(mu_);
    auto& slot = views_[remote_workspace];
    if (slot.second == text) return;
    slot = {next_version_++, std::move(text)};
}

std::optional<std::pair<std::uint64_t, std::string>> RemoteHostBridge::view_after(const std::string& remote_workspace,
                                                                                  std::uint64_t version) const {
    std::lock_guard lock(mu_);
    auto it = views_.find(remote_workspace);
    if (it == views_.end() || it->second.first <= version) return std::nullopt;
    return it->second;
}

void RemoteHostBridge::push_command(Command command) {
    std::function<void()> wake;
    {
        std::lock_guard lock(mu_);
        if (commands_.size() >= 64) return;  // a viewer flooding the host loses the excess
        commands_.push_back(std::move(command));
        wake = wake_;
    }
    if (wake) wake();
}

std::vector<RemoteHostBridge::Command> RemoteHostBridge::take_commands() {
    std::lock_guard lock(mu_);
    std::vector<Command> out(std::make_move_iterator(commands_.begin()), std::make_move_iterator(commands_.end()));
    commands_.clear();
    return out;
}

void RemoteHostBridge::serve(workspace_net::PeerSession& session, const std::string& remote_workspace,
                             const std::string& gateway_address, const workspace_net::WorkspaceSignIn& sign_in,
                             const workspace_net::Watch<bool>& stop) {
    auto outgoing = std::make_shared<workspace_net::PeerMessageQueue>();
    std::atomic<bool> done{false};
    // The current view, and every later one, goes to the viewer.
    std::thread views([&] {
        std::uint64_t sent = 0;
        while (!done.load() && !stop.get()) {
            if (auto view = view_after(remote_workspace, sent)) {
                if (outgoing->try_push(std::move(view->second))) sent = view->first;
            }
            std::this_thread::sleep_for(150ms);
        }
    });
    workspace_net::ConnectedSessionIo io;
    io.outgoing = outgoing;
    io.on_message = [&](workspace_net::AssembledMessage message) {
        auto read = window::read_remote_message(message.bytes);
        if (!read) {
            std::fprintf(stderr, "Workspace host: dropped a viewer message: %s\n", read.error().c_str());
            return;
        }
        if (auto* command = std::get_if<window::RemoteCommandMessage>(&*read))
            push_command({remote_workspace, command->id, std::move(command->action), outgoing});
        // Asked again: the current view goes out whether or not it changed.
        else if (std::holds_alternative<window::RemoteDocumentRequestMessage>(*read))
            if (auto view = view_after(remote_workspace, 0)) outgoing->try_push(std::move(view->second));
    };
    workspace_net::run_connected_session(session, gateway_address, sign_in, io, stop);
    done = true;
    views.join();
}

void RemoteViewerMirror::set_wake(std::function<void()> wake) {
    std::lock_guard lock(mu_);
    wake_ = std::move(wake);
}

void RemoteViewerMirror::receive(const std::string& message) {
    auto read = window::read_remote_message(message);
    if (!read) return;
    std::function<void()> wake;
    {
        std::lock_guard lock(mu_);
        if (auto* view = std::get_if<window::RemoteViewMessage>(&*read))
            documents_[workspace_key()] = std::move(view->document);
        else if (auto* receipt = std::get_if<window::RemoteReceiptMessage>(&*read)) receipts_.push_back(*receipt);
        else return;
        wake = wake_;
    }
    if (wake) wake();
}

const std::string& RemoteViewerMirror::workspace_key() {
    static const std::string key =
        window::encode_document_selector_json(window::Document{window::DocumentSurface::Workspace});
    return key;
}

std::optional<json::Value> RemoteViewerMirror::document() const {
    std::lock_guard lock(mu_);
    auto it = documents_.find(workspace_key());
    if (it == documents_.end()) return std::nullopt;
    return it->second;
}

window::RemoteDocuments RemoteViewerMirror::documents() const {
    std::lock_guard lock(mu_);
    return documents_;
}

std::vector<window::RemoteReceiptMessage> RemoteViewerMirror::take_receipts() {
    std::lock_guard lock(mu_);
    return std::exchange(receipts_, {});
}

}  // namespace vantoril::app
