#pragma once
// The host and viewer connection tasks: each keeps one side of the peer
// network running on a thread of its own. The host polls the gateway for
// offers addressed to this device, admits and answers them; the viewer looks
// up the host of one remote workspace, offers, waits for the answer and
// reconnects after every ended attempt. Connected sessions carry peer
// messages both ways and renew their grant every 15 seconds.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "workspace_net/gateway_client.h"
#include "workspace_net/link_state.h"
#include "workspace_net/peer_connection.h"

namespace vantoril::workspace_net {

inline constexpr std::size_t kHostConnectionSlots = 16;
inline constexpr std::chrono::seconds kRenewalInterval{15};

// What a renewal does once its wait is over: it ends when the sign-in is no
// longer current or the session's expiry (local milliseconds) has come.
enum class RenewalTurn { End, Renew };
RenewalTurn renewal_turn(bool sign_in_current, std::uint64_t expiry_ms, std::uint64_t now_ms);

// A renewal failure that ends the session rather than being retried after 2 s.
bool renewal_failure_is_final(const ConnectionFailure& failure);

// A bounded queue of outgoing peer messages, filled by the window without blocking.
class PeerMessageQueue {
public:
    explicit PeerMessageQueue(std::size_t capacity = 32) : capacity_(capacity) {}
    bool try_push(std::string message, std::uint8_t lane = 0);
    std::optional<std::pair<std::string, std::uint8_t>> try_pop();
    // Waits until a message is queued or the time passes.
    bool wait(std::chrono::steady_clock::time_point until);
    void notify() { cv_.notify_all(); }

private:
    std::size_t capacity_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::pair<std::string, std::uint8_t>> items_;
};

// What the window reads of a link: its state, and the label shown for it.
struct RemoteSessionSnapshot {
    std::string workspace_key;
    std::string host_incarnation;
    std::string state_label;
    LinkState state = LinkState::Idle;
    bool operator==(const RemoteSessionSnapshot&) const = default;
};
class RemoteSessionStatus {
public:
    RemoteSessionSnapshot snapshot() const;
    void set_label(std::string label, LinkState state);
    void set_workspace_key(std::string key);
    void set_host_incarnation(std::string incarnation);
    // After an attempt: a connected, connecting or synchronizing link becomes "Reconnecting… Last synchronized view".
    void mark_reconnecting();
    // The connected path went silent: a connected or synchronizing link reads
    // "Reconnecting… Last synchronized view" until it is heard again, when
    // the text it had comes back, unless another text was set meanwhile.
    void mark_silent();
    void mark_heard();

private:
    mutable std::mutex mu_;
    RemoteSessionSnapshot value_;
    std::optional<std::pair<std::string, LinkState>> before_silence_;
};

// What a connected phase is told as it begins: the host incarnation of the
// grant and the text of the route ("Connected directly", "Connected via
// relay" or "Connected · Route unavailable"), which the phase shows once the
// host's state is complete.
struct ConnectedPhaseStart {
    std::string host_incarnation;
    std::string route_text;
    bool operator==(const ConnectedPhaseStart&) const = default;
};

// Everything a connected session needs besides the session itself.
struct ConnectedSessionIo {
    std::shared_ptr<PeerMessageQueue> outgoing;              // may be empty
    std::function<void(AssembledMessage)> on_message;        // called on the session's receive thread
    // The connected phase begins (before any message) and ends (after the last).
    std::function<void(const ConnectedPhaseStart&)> on_open;
    std::function<void()> on_close;
    // The phase has ended and the session is not closed yet.
    std::function<void()> before_close;
    // True ends the connected phase.
    std::function<bool()> finished;
};

// Carries messages until the session ends, the stop signal is set, or renewal
// ends it. `interrupt`, fired with the stop signal, ends a renewal's gateway
// waits at once.
void run_connected_session(PeerSession& session, const std::string& gateway_address, const WorkspaceSignIn& sign_in,
                           const ConnectedSessionIo& io, const Watch<bool>& stop, const ConnectedPhaseStart& start = {},
                           std::shared_ptr<const WaitInterrupt> interrupt = nullptr);

struct HostInputs {
    std::string gateway_address;
    WorkspaceSignIn sign_in;
    std::string host_incarnation;
    std::vector<std::string> accepted_workspace_ids;
    // Loads the ICE configuration for each offer; the environment's when empty.
    std::function<TransportResult<IceConfiguration>()> load_ice;
    // Whether the workspace is still shared when its viewer connects; when
    // empty, every accepted workspace is.
    std::function<bool(const std::string& workspace_id)> still_shared;
    // Each connected viewer, on a thread of its own, holding one of the 16 slots.
    std::function<void(PeerSession& session, const std::string& workspace_id, const Watch<bool>& stop)> serve;
};
// The remote workspace ids of the shared entries (workspace key, remote id),
// in their order: what a host task accepts for its lifetime.
std::vector<std::string> collect_shared_workspace_ids(
    const std::vector<std::pair<std::uint64_t, std::string>>& shared_entries);
// Runs until the stop signal is set or the sign-in is no longer current.
void run_host_connection_task(HostInputs inputs, std::shared_ptr<Watch<bool>> stop);
// The host network thread's root: starts the connection task when hosting is
// configured, waits for the stop signal to change, then ends with the task.
void run_host_network_root(std::optional<HostInputs> inputs, std::shared_ptr<Watch<bool>> stop);

struct ViewerInputs {
    std::string gateway_address;
    std::string remote_workspace_id;
    WorkspaceSignIn sign_in;
    std::shared_ptr<RemoteSessionStatus> status;
    std::function<TransportResult<IceConfiguration>()> load_ice;
    ConnectedSessionIo io;
    // The task has stopped for good: nothing takes the viewer's requests any more.
    std::function<void()> on_stopped;
    // Sees each connected session as its phase begins (tests reach its state through it).
    std::function<void(PeerSession&)> on_connected;
};
// While a connected viewer's path is silent, the gateway is asked about once a
// second which incarnation of the host it names; the host has restarted once
// it names another.
inline constexpr std::chrono::seconds kSilentLookupInterval{1};
// Reconnects after every ended attempt. A connection sets only the status's
// host incarnation; its text is the connected phase's to change. The stop
// signal ends every wait of an attempt at once (the gateway's connect and
// replies, the gathering, the answer and the connection) and leaves the status
// as it was.
void run_remote_viewer(ViewerInputs inputs, std::shared_ptr<Watch<bool>> stop);
// One attempt of run_remote_viewer, up to the end of its connected phase. It
// leaves the opened gateway connection in `gateway`, through which the caller
// closes the session; a failure is written to the status. HostReplaced: the
// phase ended because the host runs another incarnation now, to be reached at once.
enum class AttemptEnd : std::uint8_t { Ended, HostReplaced };
AttemptEnd attempt_remote_viewer_connection(const ViewerInputs& inputs, std::unique_ptr<GatewayConnection>& gateway,
                                      const std::shared_ptr<Watch<bool>>& stop,
                                      const std::shared_ptr<WaitInterrupt>& interrupt);

// The trace key of a peer connection, as each end derives it: the host from
// the offer's grant, the viewer from the lookup's answer. For one session both
// name the same account, devices, workspace and host incarnation.
TraceKey host_trace_key(const HostInputs& inputs, const SessionGrantWire& offered);
TraceKey viewer_trace_key(const ViewerInputs& inputs, const ExchangeTarget& target);

// Each grant below first meets the value rules (check_session_grant): one that
// breaks a rule is refused whole as that contract error, before any comparison.

// The grant of an offer to this host, moved onto the local clock; refused
// unless it is for this device, from another one, for a workspace the host
// serves and under its incarnation. `on_authenticated` runs once those four
// checks hold, before the grant's identity and lifetime are checked.
NetworkResult<SessionGrant> accept_offered_grant(const HostInputs& inputs, const SessionGrantWire& grant,
                                                 const std::function<void()>& on_authenticated = {});

// The grant of the host's answer, with what the viewer then requires of the
// peer; refused unless it is for the session, workspace and device the viewer
// asked for, from the host the lookup named, under that host's incarnation.
struct AnsweredGrant {
    SessionGrant grant;
    AdmissionExpectation expectation;
};
NetworkResult<AnsweredGrant> accept_answered_grant(const ViewerInputs& inputs, const ExchangeTarget& target,
                                                   const std::string& session_id, const SessionGrantWire& grant);

// A renewed grant on the local clock; refused unless it names the connected
// peer's fingerprint.
NetworkResult<SessionGrant> accept_renewed_grant(const WorkspaceSignIn& sign_in, const SessionGrantWire& grant,
                                                 std::string_view peer_fingerprint);

}  // namespace vantoril::workspace_net
