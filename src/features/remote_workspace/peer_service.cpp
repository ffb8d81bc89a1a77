#include "features/remote_workspace/peer_service.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <thread>
#include <vector>

#include "account/discovery_runtime.h"
#include "account/login_runtime.h"
#include "base/utf8.h"
#include "features/remote_workspace/link_thread.h"
#include "ui/repaint.h"
#include "workspace_net/connection_tasks.h"
#include "workspace_net/ice_configuration.h"

namespace vantoril::app {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using workspace_net::Watch;

// The maker's gateway is a build setting; without one, and without the
// environment's address, sharing stays off.
#ifndef VANTORIL_WORKSPACE_GATEWAY_URL
#define VANTORIL_WORKSPACE_GATEWAY_URL ""
#endif
constexpr std::size_t kMaxViewerLinks = 16;

// A task on its own thread with its stop signal.
struct Link {
    std::shared_ptr<Watch<bool>> stop = std::make_shared<Watch<bool>>(false);
    LinkThread thread;
    std::shared_ptr<workspace_net::RemoteSessionStatus> status;
    std::shared_ptr<workspace_net::PeerMessageQueue> outgoing;
    std::unique_ptr<document_sync::ViewerLink> viewer;
    std::uint64_t serial = 0;
};

// Signals every link to stop, then waits for their threads together, at most
// `bound` in all. A thread still running then goes to the reaper with its link,
// which its task may still use; its viewer no longer wakes the window, which
// may be gone by the time the thread ends. A frame never waits (bound zero):
// only shutting down gives the links their stop bound.
void stop_links(std::vector<std::unique_ptr<Link>> links, Clock::duration bound) {
    for (const auto& link : links) link->stop->set(true);
    const auto deadline = Clock::now() + bound;
    for (auto& link : links) {
        if (link->thread.join_until(deadline)) continue;
        if (link->viewer) link->viewer->set_wake({});
        LinkThread& thread = link->thread;
        thread.hand_off(std::shared_ptr<Link>(std::move(link)));
    }
}

class PeerServiceImpl final : public PeerService {
public:
    PeerServiceImpl(std::optional<std::string> gateway, std::optional<std::string> ca_file,
                    std::vector<std::string> bind_addresses)
        : gateway_(std::move(gateway)), ca_file_(std::move(ca_file)), bind_addresses_(std::move(bind_addresses)) {}
    ~PeerServiceImpl() override {
        shut_down();
        // A host thread handed to the reaper still holds the bridge.
        bridge_->set_wake({});
    }

    bool has_gateway() const override { return gateway_.has_value(); }
    bool has_host_link() const override { return host_ != nullptr; }

    void open_remote_workspace_viewer(const std::string& key, const std::string& name) override {
        if (!viewers_.count(key) && viewers_.size() >= kMaxViewerLinks) {
            for (auto it = viewers_.begin(); it != viewers_.end(); ++it)
                if (it->first != active_) {
                    std::vector<std::unique_ptr<Link>> evicted;
                    evicted.push_back(std::move(it->second));
                    viewers_.erase(it);
                    stop_links(std::move(evicted), Clock::duration::zero());
                    break;
                }
        }
        start_viewer_link(key, name);
        if (viewers_.count(key)) active_ = key;
    }

    void frame_step(account::DiscoveryHandle& discovery, const std::optional<account::ProductApiSession>& session,
                    ui::RepaintScheduler& repaint) override {
        if (!gateway_) return;
        if (!wake_set_) {
            wake_set_ = true;
            bridge_->set_wake(ui::request_window_repaint(repaint));
        }
        repaint_ = &repaint;
        session_ = session;
        // Sharing is off while discovery waits for a sign-in or this device was revoked.
        const account::DiscoveryStatus sharing = discovery.view().status;
        if (!session || !account::product_session_is_current(*session) ||
            sharing == account::DiscoveryStatus::SignedOut || sharing == account::DiscoveryStatus::Revoked) {
            shut_down();
            return;
        }
        if (!pending_ && Clock::now() >= next_request_) {
            pending_ = discovery.request_host_context();
            next_request_ = Clock::now() + 2s;
        }
        if (pending_) {
            if (auto answer = account::DiscoveryHandle::take_host_context(*pending_)) {
                pending_.reset();
                if (*answer) accept_context(**answer);
                else shut_down();
            }
        }
        // The reply and the next request come in later frames, which an idle
        // window draws only when asked: a host left on an old context would
        // refuse every viewer of a workspace shared since.
        const auto now = Clock::now();
        repaint.request_after(pending_ ? 100ms
                                       : std::chrono::ceil<std::chrono::milliseconds>(
                                             std::max(next_request_ - now, Clock::duration::zero())));
        if (!host_) return;
        for (const auto& [key, name] : discovery.viewer_targets()) start_viewer_link(key, name);
        if (!active_.empty()) repaint.request_after(250ms);
        // The shared workspaces' views follow the host's changes.
        if (!context_->registrations.empty()) repaint.request_after(500ms);
    }

    std::string active_label() const override {
        auto it = viewers_.find(active_);
        return it == viewers_.end() ? std::string() : it->second->status->snapshot().state_label;
    }

    std::string active_key() const override { return viewers_.count(active_) ? active_ : std::string(); }

    document_sync::ViewerLink* active_viewer() override {
        auto it = viewers_.find(active_);
        return it == viewers_.end() ? nullptr : it->second->viewer.get();
    }

    std::uint64_t active_serial() const override {
        auto it = viewers_.find(active_);
        return it == viewers_.end() ? 0 : it->second->serial;
    }

    void close_active() override { active_.clear(); }

    RemoteHostBridge& host_bridge() override { return *bridge_; }

    void shut_down() override {
        active_.clear();
        // One wait for all of them.
        std::vector<std::unique_ptr<Link>> links = take_viewers();
        if (host_) links.push_back(std::move(host_));
        stop_links(std::move(links), kLinkStopBound);
        context_.reset();
        bridge_->set_registrations({});
        bridge_->set_hosted_workspaces({}, {});
        bridge_->set_link_identity({});
    }

private:
    std::vector<std::unique_ptr<Link>> take_viewers() {
        std::vector<std::unique_ptr<Link>> links;
        for (auto& [key, link] : viewers_) links.push_back(std::move(link));
        viewers_.clear();
        return links;
    }

    void accept_context(const account::HostContext& context) {
        if (host_ && context_ && context_->device_id == context.device_id &&
            context_->host_incarnation == context.host_incarnation && context_->registrations == context.registrations)
            return;
        const bool same_host = context_ && context_->device_id == context.device_id &&
                               context_->host_incarnation == context.host_incarnation;
        std::vector<std::unique_ptr<Link>> ending;
        if (!same_host) ending = take_viewers(), active_.clear();
        if (host_) ending.push_back(std::move(host_));
        stop_links(std::move(ending), Clock::duration::zero());
        context_ = context;
        workspace_net::HostInputs in;
        in.gateway_address = *gateway_;
        in.sign_in = sign_in(context);
        in.host_incarnation = context.host_incarnation;
        in.accepted_workspace_ids = workspace_net::collect_shared_workspace_ids(context.registrations);
        in.load_ice = ice_loader();
        bridge_->set_registrations(context.registrations);
        // The hosted workspaces are published by the next frame's host step,
        // after the link starts, not before it: this step has no access to
        // the application state they are published from.
        bridge_->set_hosted_workspaces(context.registrations, context.host_incarnation);
        // Each host link has an identity of its own: sessions it admitted stop
        // belonging to the host once another link replaces it.
        const std::string identity =
            context.device_id + "/" + context.host_incarnation + "/" + std::to_string(++next_link_);
        bridge_->set_link_identity(identity);
        in.still_shared = [bridge = bridge_](const std::string& workspace) {
            for (const auto& [id, remote] : bridge->registrations())
                if (remote == workspace) return true;
            return false;
        };
        in.serve = [bridge = bridge_, address = *gateway_, sign_in = in.sign_in, identity](
                       workspace_net::PeerSession& session, const std::string& workspace, const Watch<bool>& stop) {
            bridge->serve_viewer_session(session, workspace, address, sign_in, stop, identity);
        };
        host_ = std::make_unique<Link>();
        host_->thread =
            LinkThread(kHostLinkThreadName, [in, stop = host_->stop] { workspace_net::run_host_network_root(in, stop); });
    }

    void start_viewer_link(const std::string& key, const std::string& /*name*/) {
        if (viewers_.count(key) || viewers_.size() >= kMaxViewerLinks || !host_ || !context_ || !session_) return;
        auto link = std::make_unique<Link>();
        link->status = std::make_shared<workspace_net::RemoteSessionStatus>();
        link->status->set_workspace_key(key);
        link->status->set_label("Connecting…", workspace_net::LinkState::Connecting);
        link->outgoing = std::make_shared<workspace_net::PeerMessageQueue>();
        link->serial = ++next_serial_;
        workspace_net::ViewerInputs in;
        in.gateway_address = *gateway_;
        in.remote_workspace_id = key;
        in.sign_in = sign_in(*context_);
        in.status = link->status;
        link->viewer = std::make_unique<document_sync::ViewerLink>(key, link->status, in.sign_in.is_current);
        if (repaint_) link->viewer->set_wake(ui::request_window_repaint(*repaint_));
        in.io = link->viewer->session_io(link->outgoing);
        // The link outlives its task: the thread ends before the viewer goes.
        in.on_stopped = [viewer = link->viewer.get()] { viewer->task_stopped(); };
        in.load_ice = ice_loader();
        link->thread =
            LinkThread(kViewerLinkThreadName, [in, stop = link->stop] { workspace_net::run_remote_viewer(in, stop); });
        viewers_.emplace(key, std::move(link));
    }

    // The environment's configuration; a test may keep the peer sockets on given addresses.
    std::function<workspace_net::TransportResult<workspace_net::IceConfiguration>()> ice_loader() const {
        if (bind_addresses_.empty()) return {};
        return [bind = bind_addresses_]() -> workspace_net::TransportResult<workspace_net::IceConfiguration> {
            auto config = VANTORIL_TRY(workspace_net::load_ice_configuration());
            config.bind_addresses = bind;
            return config;
        };
    }

    workspace_net::WorkspaceSignIn sign_in(const account::HostContext& context) const {
        auto out = workspace_net::workspace_sign_in(*session_, context);
        out.gateway_ca_file = ca_file_;
        return out;
    }

    std::optional<std::string> gateway_;
    std::optional<std::string> ca_file_;
    std::vector<std::string> bind_addresses_;
    std::optional<account::ProductApiSession> session_;
    std::shared_ptr<account::DiscoveryHandle::HostContextReply> pending_;
    Clock::time_point next_request_{};
    std::optional<account::HostContext> context_;
    std::unique_ptr<Link> host_;
    std::map<std::string, std::unique_ptr<Link>> viewers_;
    std::string active_;
    std::shared_ptr<RemoteHostBridge> bridge_ = std::make_shared<RemoteHostBridge>();
    ui::RepaintScheduler* repaint_ = nullptr;
    bool wake_set_ = false;
    std::uint64_t next_serial_ = 0;
    std::uint64_t next_link_ = 0;
};

}  // namespace

std::unique_ptr<PeerService> make_peer_service(const platform::EnvLookup& env) {
    std::optional<std::string> gateway = env ? env("POLVANE_WORKSPACE_GATEWAY_URL") : std::nullopt;
    // Bytes that are not UTF-8 count as unset.
    if (gateway && !base::is_valid_utf8(*gateway)) gateway.reset();
    if (!gateway && !std::string(VANTORIL_WORKSPACE_GATEWAY_URL).empty()) gateway = VANTORIL_WORKSPACE_GATEWAY_URL;
    // A test may point the program at a stand-in gateway and its certificate authority.
    std::optional<std::string> ca_file = env ? env("VANTORIL_TEST_GATEWAY_CA_FILE") : std::nullopt;
    // ... and keep its peer sockets on loopback ("127.0.0.1:0", comma-separated).
    std::vector<std::string> bind;
    if (auto listed = env ? env("VANTORIL_TEST_PEER_BIND_ADDRESSES") : std::nullopt) {
        std::string_view rest = *listed;
        while (!rest.empty()) {
            const std::size_t comma = rest.find(',');
            if (comma != 0) bind.emplace_back(rest.substr(0, comma));
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    }
    return std::make_unique<PeerServiceImpl>(std::move(gateway), std::move(ca_file), std::move(bind));
}

}  // namespace vantoril::app
