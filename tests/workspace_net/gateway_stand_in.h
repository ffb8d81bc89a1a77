#pragma once
// A loopback WebSocket-over-TLS server standing in for the maker's signalling
// gateway, with a small session-exchange service behind it that routes
// lookups, offers and answers between devices and issues grants.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/result.h"
#include "json/value.h"
#include "workspace_net/gateway_client.h"
#include "workspace_net/ice_configuration.h"

namespace vantoril::test {

// One frame the stand-in sends back.
struct GatewayFrame {
    enum class Kind { Text, Binary, Ping, Close, MaskedText };
    Kind kind = Kind::Text;
    std::string payload;
};

struct GatewayCall {
    std::string device;
    std::uint64_t request_id = 0;
    json::Value envelope;
    json::Value request;  // the envelope's body, parsed
};

class GatewayStandIn {
public:
    // Answers each request with frames; none given: the exchange service below.
    using Handler = std::function<std::vector<GatewayFrame>(const GatewayCall&)>;
    explicit GatewayStandIn(Handler handler = {});
    ~GatewayStandIn();

    std::string address() const;  // wss://127.0.0.1:PORT/v1/workspace-ws
    const std::string& ca_file() const { return ca_file_; }

    // The exchange service: a workspace hosted by a device under an incarnation.
    void host_workspace(const std::string& workspace_id, const std::string& host_device,
                        const std::string& incarnation);
    std::uint64_t grant_lifetime_ms = 60'000;
    std::string principal = "acct-1";
    // Requests seen, by action.
    int count(const std::string& action) const;
    // Client connections not yet closed by either side.
    int open_clients() const { return open_clients_.load(); }
    // A reply text for a request id, status and body.
    static std::string reply(std::uint64_t request_id, int status, const std::string& body);
    std::vector<GatewayFrame> exchange(const GatewayCall& call);

private:
    void serve();
    void serve_client(int fd);
    struct Tls;
    std::unique_ptr<Tls> tls_;
    Handler handler_;
    int listen_fd_ = -1;
    int port_ = 0;
    std::string ca_file_;
    std::atomic<bool> stop_{false};
    std::atomic<int> open_clients_{0};
    std::thread thread_;
    std::mutex clients_mu_;
    std::vector<std::thread> clients_;
    std::vector<int> client_fds_;

    struct Session {
        std::string id, workspace_id, host_device, incarnation, viewer_device, offer_sdp, answer_sdp;
        bool handed_to_host = false, answered = false, closed = false;
    };
    mutable std::mutex mu_;
    std::map<std::string, std::pair<std::string, std::string>> workspaces_;  // id -> (host device, incarnation)
    std::map<std::string, Session> sessions_;
    std::map<std::string, int> counts_;
};

// A signed-in device of account "acct-1" with a fresh identity, trusting the
// stand-in's certificate; `current`, when given, says whether the sign-in still holds.
workspace_net::WorkspaceSignIn gateway_sign_in(const std::string& device, const GatewayStandIn& gateway,
                                               bool* current = nullptr, std::string token = "token-1");
// Candidates on the loopback address only.
workspace_net::TransportResult<workspace_net::IceConfiguration> loopback_ice();

}  // namespace vantoril::test
