/*
 * Runs both ends of a shared workspace's connection: a host that polls the gateway for offers and
 * serves several viewers, and a viewer that looks its host up, offers and reconnects. Both check
 * the grant, bring up a WebRTC peer and then exchange messages while renewing the grant; the
 * viewer does so in run_connected_session, the host there or in its serve callback. One stop
 * signal is shared by the tasks, and relay threads turn it into interrupts for blocking gateway
 * waits. Status and outgoing messages cross threads behind their own locks.
 */
#include "workspace_net/connection_tasks.h"

#include <unistd.h>

#include <system_error>
#include <tuple>
#include <thread>

#include "workspace_net/peer_descriptions.h"
#include "workspace_net/peer_transfer.h"

namespace vantoril::workspace_net {
namespace {

using Clock = std::chrono::steady_clock;
using NK = ConnectionFailure::Kind;
using namespace std::chrono_literals;

void write_stderr(const std::string& line) {
    // The newline is joined on first so that the line goes out in one write call; separate calls
    // would let another thread's output fall between text and newline.
    const std::string whole = line + "\n";
    [[maybe_unused]] auto n = ::write(2, whole.data(), whole.size());
}

bool stopped(const Watch<bool>& stop) { return stop.get(); }

// Sleeps for the duration unless the stop signal is set first; true when stopped.
bool pause_unless_stopped(const Watch<bool>& stop, Clock::duration duration) {
    // The deadline is fixed once, so a change of the signal that leaves it false does not lengthen
    // the pause.
    const auto until = Clock::now() + duration;
    for (;;) {
        if (stop.get()) return true;
        const auto seen = stop.version();
        if (!stop.wait_change(seen, until)) return stop.get();
    }
}

// Fires the interrupt as soon as the stop signal is set; ends with its owner.
class StopRelay {
public:
    StopRelay(std::shared_ptr<Watch<bool>> stop, std::shared_ptr<WaitInterrupt> interrupt)
        : thread_([this, stop = std::move(stop), interrupt = std::move(interrupt)] {
              for (;;) {
                  // The version is read before the value. If the signal is set between the two,
                  // the version passed to the wait is already out of date and the wait returns
                  // instead of missing the change.
                  const auto seen = stop->version();
                  if (stop->get()) return interrupt->fire();
                  if (done_.load()) return;
                  // The stop wakes this at once; the slice bounds how long the owner's end waits.
                  stop->wait_change(seen, Clock::now() + 100ms);
              }
          }) {}
    ~StopRelay() {
        // Nothing wakes the thread for this flag, so the join can take up to one 100 ms slice.
        done_ = true;
        thread_.join();
    }
    StopRelay(const StopRelay&) = delete;
    StopRelay& operator=(const StopRelay&) = delete;

private:
    // Must stay declared before the thread: members are initialised in declaration order, and the
    // thread reads this flag as soon as it starts.
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// The host's stop relay: once the stop signal is set it ends the current
// cycle's gateway waits, but only while the cycle holds no session, so that a
// held session can still be closed over the same connection.
class HostStopRelay {
public:
    explicit HostStopRelay(std::shared_ptr<Watch<bool>> stop)
        : thread_([this, stop = std::move(stop)] {
              for (;;) {
                  const auto seen = stop->version();
                  if (done_.load()) return;
                  // The loop goes on after the stop instead of returning, so a session released
                  // later, or a cycle begun just after the stop, has its interrupt fired on a
                  // following pass.
                  if (stop->get()) {
                      // Testing for a held session and firing happen under one lock. Without it,
                      // hold_session could succeed between the two and the session would lose the
                      // connection it is closed over.
                      std::lock_guard lock(mu_);
                      if (!holding_ && current_) current_->fire();
                  }
                  stop->wait_change(seen, Clock::now() + 100ms);
              }
          }) {}
    ~HostStopRelay() {
        done_ = true;
        thread_.join();
    }
    HostStopRelay(const HostStopRelay&) = delete;
    HostStopRelay& operator=(const HostStopRelay&) = delete;

    std::shared_ptr<const WaitInterrupt> begin_cycle() {
        std::lock_guard lock(mu_);
        holding_ = false;
        // Each cycle gets a fresh interrupt, because one that has fired would end the new cycle's
        // waits as well.
        current_ = std::make_shared<WaitInterrupt>();
        return current_;
    }
    // False once the cycle's waits were ended: the cycle then holds nothing.
    bool hold_session() {
        // Shares the lock with the relay thread, so one of two things happens: the interrupt fired
        // first and the caller must take no session, or the session is marked and the relay leaves
        // the waits alone.
        std::lock_guard lock(mu_);
        if (current_ && current_->fired()) return false;
        holding_ = true;
        return true;
    }
    void release_session() {
        std::lock_guard lock(mu_);
        holding_ = false;
    }

private:
    // Guards the current interrupt and the holding flag, which are meaningful only together.
    std::mutex mu_;
    std::shared_ptr<WaitInterrupt> current_;
    bool holding_ = false;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

TransportResult<IceConfiguration> load_ice(const std::function<TransportResult<IceConfiguration>()>& loader) {
    return loader ? loader() : load_ice_configuration();
}

ConnectionFailure native(TransportError e) { return ConnectionFailure::of(std::move(e)); }

std::string failure_line(const ConnectionFailure& e) {
    return describe_connection_failure(e) + " (" + network_error_name(e) + ")";
}

// One renewal: the grant renewed at the gateway, checked, localized and applied.
std::optional<ConnectionFailure> renew_once(PeerSession& session, std::unique_ptr<GatewayConnection>& gateway,
                                            const std::string& address, const WorkspaceSignIn& sign_in,
                                            const std::shared_ptr<const WaitInterrupt>& interrupt) {
    // The connection belongs to the caller and is opened at the first renewal, then reused. After
    // a failure the caller drops it, so the next attempt opens a new one.
    if (!gateway) {
        auto opened = open_gateway_connection(address, sign_in, {}, interrupt);
        if (!opened) return opened.error();
        gateway = std::move(opened.value());
    }
    // The ID is copied out first, so the gateway request runs outside the access to the live
    // session.
    const std::string session_id = session.with_live_session([](AdmittedSession& s) { return s.session_id; });
    auto reply = run_exchange_request(*gateway, ExchangeRequest::renew(session_id));
    if (!reply) return reply.error();
    const auto* renewed = std::get_if<ExchangeRenewed>(&reply->value);
    if (!renewed) return ConnectionFailure::of(NK::InvalidResponse);
    // The fingerprint is that of the peer already connected: a renewal may extend this session but
    // not move it to another peer.
    auto grant = accept_renewed_grant(sign_in, renewed->grant, session.peer().remote_fingerprint);
    if (!grant) return grant.error();
    auto applied = session.with_live_session(
        [&](AdmittedSession& live) { return renew_admitted_session(live, *grant, monotonic_now_ms()); });
    if (!applied) return native(TransportError::of(applied.error()));
    const std::uint64_t expiry = session.with_live_session([](AdmittedSession& s) { return s.expires_at_ms; });
    // The published expiry only moves forward. With 5000 published, a renewed value of 4000 or
    // 5000 sets nothing, while 6000 is stored.
    if (expiry > session.expiry().get()) session.expiry().set(expiry);
    return std::nullopt;
}

// Awaits the connection; the stop signal closes the peer connection, which
// ends the wait at once.
TransportResult<std::shared_ptr<PeerSession>> await_until_stopped(WebRtcPeer peer,
                                                                  const std::shared_ptr<Watch<bool>>& stop) {
    std::atomic<bool> awaited{false};
    // Takes its own copy of the connection handle, because the peer is moved into the wait below.
    // The flag is captured by reference, which holds because the thread is joined before this
    // function returns.
    std::thread guard([&awaited, stop, connection = peer.connection] {
        std::uint64_t seen = stop->version();
        while (!awaited.load() && !stop->get()) {
            stop->wait_change(seen, Clock::now() + 100ms);
            seen = stop->version();
        }
        // The flag is tested again after the loop: when the wait has already ended, the connection
        // is the caller's result and is left open.
        if (!awaited.load() && connection) connection->close();
    });
    auto connected = await_peer_connection(std::move(peer));
    awaited = true;
    guard.join();
    return connected;
}

// The value rules of a grant, before anything else uses it.
std::optional<ConnectionFailure> refuse_by_value_rules(const SessionGrantWire& grant) {
    const std::optional<GrantRefusal> refusal = check_session_grant(grant);
    if (!refusal) return std::nullopt;
    // The lifetime violation is the starting value, so its case below has nothing to add; the
    // other two kinds replace it.
    ContractViolation e = contract_error(ContractViolationKind::InvalidLifetime);
    switch (refusal->kind) {
        case GrantRefusal::Kind::InvalidIdentifier: e = invalid_identifier(refusal->label); break;
        case GrantRefusal::Kind::UnsupportedProtocol:
            e = contract_error(ContractViolationKind::UnsupportedProtocol);
            e.version = refusal->version;
            break;
        case GrantRefusal::Kind::InvalidLifetime: break;
    }
    return native(TransportError::of(std::move(e)));
}

// A lookup's answer for the viewer: the workspace it asked for, on another device.
bool names_the_host_of(const ExchangeTarget& target, const ViewerInputs& in) {
    return target.workspace_id == in.remote_workspace_id && target.host_device_id != in.sign_in.device_id;
}

// A viewer's connected phase while its path is silent: the status says so,
// and the gateway is asked about once a second whether the host it names now
// runs another incarnation. Ends with its owner.
class SilenceWatch {
public:
    // Keeps references to the inputs and the session, so both must outlive this object. The thread
    // is the last member and starts when the others are ready.
    SilenceWatch(const ViewerInputs& in, PeerSession& session, std::string incarnation)
        : in_(in), session_(session), incarnation_(std::move(incarnation)), thread_([this] { run(); }) {}
    ~SilenceWatch() {
        // The flag is set before the interrupt fires, so a lookup ended by the interrupt finds it
        // set and the thread leaves instead of waiting for another turn. Firing is what keeps the
        // join from sitting out a gateway wait.
        done_ = true;
        interrupt_->fire();
        thread_.join();
    }
    SilenceWatch(const SilenceWatch&) = delete;
    SilenceWatch& operator=(const SilenceWatch&) = delete;
    bool host_replaced() const { return replaced_.load(); }

private:
    void run() {
        auto& state = session_.peer().events->connection_state;
        std::unique_ptr<GatewayConnection> gateway;
        bool silent = false;
        auto next_lookup = Clock::now();
        while (!done_.load()) {
            const std::uint64_t seen = state.version();
            const PeerConnectionState now = state.get();
            // Silence begins at Disconnected and ends at Connected. Other states leave the flag as
            // it is, so the status is changed once per transition and not on each pass.
            if (now == PeerConnectionState::Disconnected && !silent) {
                silent = true;
                in_.status->mark_silent();
                next_lookup = Clock::now();
            } else if (now == PeerConnectionState::Connected && silent) {
                silent = false;
                in_.status->mark_heard();
            }
            if (silent && Clock::now() >= next_lookup) {
                // The next turn is set before the lookup runs, so the time a slow lookup takes
                // counts towards the interval.
                next_lookup = Clock::now() + kSilentLookupInterval;
                if (host_restarted(gateway)) {
                    // The result is stored before the notification, so a loop that wakes and asks
                    // host_replaced reads true.
                    replaced_ = true;
                    if (in_.io.outgoing) in_.io.outgoing->notify();
                    return;
                }
                if (done_.load()) return;
            }
            state.wait_change(seen, silent ? std::min(next_lookup, Clock::now() + 100ms) : Clock::now() + 100ms);
        }
    }
    // One lookup; a failed one tells nothing and drops the connection.
    bool host_restarted(std::unique_ptr<GatewayConnection>& gateway) {
        if (!gateway) {
            auto opened = open_gateway_connection(in_.gateway_address, in_.sign_in, {}, interrupt_);
            if (!opened) return false;
            gateway = std::move(opened.value());
        }
        auto looked_up = run_exchange_request(*gateway, ExchangeRequest::lookup(in_.remote_workspace_id),
                                              Clock::now() + 5s);
        if (!looked_up) {
            gateway.reset();
            return false;
        }
        const auto* target = std::get_if<ExchangeTarget>(&looked_up->value);
        // Another kind of reply, another workspace or this viewer's own device counts as no
        // restart; a valid target must also name a different incarnation from the one connected
        // to.
        return target && names_the_host_of(*target, in_) && target->host_incarnation != incarnation_;
    }

    const ViewerInputs& in_;
    PeerSession& session_;
    const std::string incarnation_;
    std::shared_ptr<WaitInterrupt> interrupt_ = std::make_shared<WaitInterrupt>();
    std::atomic<bool> done_{false};
    std::atomic<bool> replaced_{false};
    std::thread thread_;
};

}  // namespace

NetworkResult<SessionGrant> accept_offered_grant(const HostInputs& in, const SessionGrantWire& grant,
                                                 const std::function<void()>& on_authenticated) {
    if (auto refused = refuse_by_value_rules(grant)) return *refused;
    const std::string& own_device = in.sign_in.device_id;
    const bool shared = std::find(in.accepted_workspace_ids.begin(), in.accepted_workspace_ids.end(),
                                  grant.workspace_id) != in.accepted_workspace_ids.end();
    // In an offered grant the viewer is the source and this host the destination. A grant with the
    // right workspace but an earlier host incarnation is refused here too.
    if (!shared || grant.destination_device != own_device || grant.source_device == own_device ||
        grant.host_incarnation != in.host_incarnation)
        return ConnectionFailure::of(NK::Unauthorized);
    // Runs once the grant names this host and a shared workspace, but before the last two steps,
    // so a call does not yet mean that the grant is accepted.
    if (on_authenticated) on_authenticated();
    auto identity = validate_session_grant(grant);
    if (!identity) return native(TransportError::of(identity.error()));
    return localize_session_grant(in.sign_in, grant);
}

NetworkResult<AnsweredGrant> accept_answered_grant(const ViewerInputs& in, const ExchangeTarget& target,
                                                   const std::string& session_id, const SessionGrantWire& grant) {
    if (auto refused = refuse_by_value_rules(grant)) return *refused;
    // The roles are reversed from the offer: here the host is the source and this viewer the
    // destination. The session ID ties the answer to this offer, and the device and incarnation
    // tie it to the host that the lookup named.
    if (grant.session_id != session_id || grant.workspace_id != in.remote_workspace_id ||
        grant.destination_device != in.sign_in.device_id || grant.source_device != target.host_device_id ||
        grant.host_incarnation != target.host_incarnation)
        return ConnectionFailure::of(NK::Unauthorized);
    auto expectation = validate_session_grant(grant);
    if (!expectation) return native(TransportError::of(expectation.error()));
    auto local_grant = localize_session_grant(in.sign_in, grant);
    if (!local_grant) return local_grant.error();
    // Both results are needed by admit_remote_description: the localized grant, and the
    // expectation it is compared with.
    return AnsweredGrant{std::move(local_grant.value()), std::move(expectation.value())};
}

NetworkResult<SessionGrant> accept_renewed_grant(const WorkspaceSignIn& sign_in, const SessionGrantWire& grant,
                                                 std::string_view peer_fingerprint) {
    if (auto refused = refuse_by_value_rules(grant)) return *refused;
    auto local_grant = localize_session_grant(sign_in, grant);
    if (!local_grant) return local_grant.error();
    if (local_grant->peer_fingerprint != peer_fingerprint)
        return native(TransportError::of(TransportError::Kind::InvalidDescription));
    return local_grant;
}

RenewalTurn renewal_turn(bool sign_in_current, std::uint64_t expiry_ms, std::uint64_t now_ms) {
    // The expiry moment itself is too late: with an expiry of 10000, a turn at 9999 renews and one
    // at 10000 ends the session.
    if (!sign_in_current || now_ms >= expiry_ms) return RenewalTurn::End;
    return RenewalTurn::Renew;
}

// Tells run_connected_session whether to give up or try again in 2 seconds. A refusal with status
// 403 is final, while one with 503 is retried, as are the kinds that are not listed.
bool renewal_failure_is_final(const ConnectionFailure& e) {
    switch (e.kind) {
        case NK::InvalidResponse:
        case NK::Unauthorized:
        case NK::MissingScope:
        case NK::SessionGone:
        case NK::WorkspaceGone:
        case NK::Native: return true;
        case NK::Refused: return e.status == 401 || e.status == 403 || e.status == 404 || e.status == 409;
        default: return false;
    }
}

bool PeerMessageQueue::try_push(std::string message, std::uint8_t lane) {
    {
        std::lock_guard lock(mu_);
        // A full queue refuses the new message and keeps the older ones. The message was passed by
        // value, so a caller that moved it in no longer has it.
        if (items_.size() >= capacity_) return false;
        items_.emplace_back(std::move(message), lane);
    }
    cv_.notify_all();
    return true;
}

std::optional<std::pair<std::string, std::uint8_t>> PeerMessageQueue::try_pop() {
    std::lock_guard lock(mu_);
    if (items_.empty()) return std::nullopt;
    auto item = std::move(items_.front());
    items_.pop_front();
    return item;
}

// True once something is queued, false at the deadline. It takes nothing out, so the caller
// follows with try_pop, which can still find the queue empty if another thread was faster.
bool PeerMessageQueue::wait(Clock::time_point until) {
    std::unique_lock lock(mu_);
    return cv_.wait_until(lock, until, [&] { return !items_.empty(); });
}

RemoteSessionSnapshot RemoteSessionStatus::snapshot() const {
    // The copy is made under the lock, so its label and state belong to the same update.
    std::lock_guard lock(mu_);
    return value_;
}
void RemoteSessionStatus::set_label(std::string label, LinkState state) {
    std::lock_guard lock(mu_);
    value_.state_label = std::move(label);
    value_.state = state;
    // A label set during silence replaces the saved one; otherwise a later mark_heard would put
    // the older label back over it.
    before_silence_.reset();
}
void RemoteSessionStatus::set_workspace_key(std::string key) {
    std::lock_guard lock(mu_);
    value_.workspace_key = std::move(key);
}
void RemoteSessionStatus::set_host_incarnation(std::string incarnation) {
    std::lock_guard lock(mu_);
    value_.host_incarnation = std::move(incarnation);
}
void RemoteSessionStatus::mark_reconnecting() {
    std::lock_guard lock(mu_);
    const LinkState s = value_.state;
    // A failed state is left alone, so the reason for the failure stays visible during the pause
    // before the next attempt.
    if (s == LinkState::Connected || s == LinkState::Connecting || s == LinkState::Synchronizing) {
        value_.state_label = "Reconnecting… Last synchronized view";
        value_.state = LinkState::Reconnecting;
    }
    before_silence_.reset();
}
void RemoteSessionStatus::mark_silent() {
    std::lock_guard lock(mu_);
    const LinkState s = value_.state;
    // A second call while already silent does nothing; it would otherwise save the reconnecting
    // label as the one to return to. A link that is still connecting is not marked either.
    if (before_silence_ || (s != LinkState::Connected && s != LinkState::Synchronizing)) return;
    before_silence_.emplace(value_.state_label, s);
    value_.state_label = "Reconnecting… Last synchronized view";
    value_.state = LinkState::Reconnecting;
}
void RemoteSessionStatus::mark_heard() {
    std::lock_guard lock(mu_);
    if (!before_silence_) return;
    // Puts back exactly what mark_silent saved: a link that was synchronizing returns to
    // synchronizing, not to connected. Without a saved pair the call has no effect.
    std::tie(value_.state_label, value_.state) = std::move(*before_silence_);
    before_silence_.reset();
}

void run_connected_session(PeerSession& session, const std::string& gateway_address, const WorkspaceSignIn& sign_in,
                           const ConnectedSessionIo& io, const Watch<bool>& stop, const ConnectedPhaseStart& start,
                           std::shared_ptr<const WaitInterrupt> interrupt) {
    std::atomic<bool> ended{false};
    // Called before the receiver starts, so it has returned before the first on_message. That
    // callback runs on the receiver thread, while the other callbacks run on the calling thread,
    // so state they share needs its own protection.
    if (io.on_open) io.on_open(start);
    std::thread receiver([&] {
        while (!ended.load()) {
            auto message = receive_peer_message(session);
            if (!message) break;
            if (io.on_message) io.on_message(std::move(message.value()));
        }
        ended = true;
        if (io.outgoing) io.outgoing->notify();
    });
    std::unique_ptr<GatewayConnection> gateway;
    auto next_renewal = Clock::now() + kRenewalInterval;
    while (!ended.load() && !stopped(stop) && !(io.finished && io.finished())) {
        // The wait is cut to 100 ms even when the renewal is far off, because the stop signal, the
        // finished callback and the ended flag are looked at once per pass.
        const auto until = std::min(next_renewal, Clock::now() + 100ms);
        if (io.outgoing) io.outgoing->wait(until);
        else std::this_thread::sleep_until(until);
        // Empties the queue before the renewal is considered, so several messages queued together
        // go out in one pass.
        while (io.outgoing && !ended.load()) {
            auto item = io.outgoing->try_pop();
            if (!item) break;
            auto sent = send_fragmented_peer_message(session, std::move(item->first), item->second);
            // Only a closed channel ends the session. After another send error the message is gone
            // and the next one is tried.
            if (!sent && sent.error().kind == TransportError::Kind::Closed) ended = true;
        }
        if (Clock::now() >= next_renewal && !ended.load()) {
            const bool current = sign_in.is_current && sign_in.is_current();
            // A sign-in without an is_current callback counts as no longer current, so such a
            // session ends at its first renewal turn.
            if (renewal_turn(current, session.expiry().get(), monotonic_now_ms()) == RenewalTurn::End) break;
            if (auto failure = renew_once(session, gateway, gateway_address, sign_in, interrupt)) {
                if (stopped(stop)) break;  // an interrupted renewal is no failure
                write_stderr("Workspace session renewal: " + network_error_name(*failure));
                gateway.reset();
                if (renewal_failure_is_final(*failure)) break;
                // Retries stay bounded: each new turn first passes renewal_turn, which ends the
                // session once the present grant has expired.
                next_renewal = Clock::now() + 2s;
            } else {
                next_renewal = Clock::now() + kRenewalInterval;
            }
        }
    }
    // The order matters from here. The channel is closed before the join because the receiver may
    // be blocked waiting for a message, and on_close comes after the join so that no on_message
    // can follow it.
    ended = true;
    if (io.before_close) io.before_close();
    close_peer_session(session);
    receiver.join();
    if (io.on_close) io.on_close();
}

std::vector<std::string> collect_shared_workspace_ids(
    const std::vector<std::pair<std::uint64_t, std::string>>& shared_entries) {
    std::vector<std::string> ids;
    ids.reserve(shared_entries.size());
    // Order and duplicates are kept and the numeric key is dropped.
    for (const auto& [key, remote_id] : shared_entries) ids.push_back(remote_id);
    return ids;
}

void run_host_connection_task(HostInputs in, std::shared_ptr<Watch<bool>> stop) {
    // Lives as long as the task, so admissions are remembered from one cycle to the next; the
    // viewer starts a new state for each attempt.
    AdmissionState admission;
    auto slots = std::make_shared<std::atomic<std::size_t>>(0);
    // Each served viewer's thread, and whether it has ended; ended ones are
    // joined at the next hand-over so a long-running host does not keep them.
    std::vector<std::pair<std::thread, std::shared_ptr<std::atomic<bool>>>> servers;
    const std::string& own_device = in.sign_in.device_id;
    std::optional<HostStopRelay> relay;
    try {
        relay.emplace(stop);
    } catch (const std::system_error&) {
        // No thread for it: the gateway's waits then end by their own limits.
    }
    // Without a relay nothing fires the cycle's interrupt, so a session may always be held.
    auto hold_session = [&] { return !relay || relay->hold_session(); };

    while (!stopped(*stop)) {
        if (!in.sign_in.is_current || !in.sign_in.is_current()) break;
        const std::shared_ptr<const WaitInterrupt> interrupt = relay ? relay->begin_cycle() : nullptr;
        std::unique_ptr<GatewayConnection> gateway;
        std::optional<ConnectionFailure> failure;
        // The cycle body: poll for offers and accept them until something fails.
        auto cycle = [&]() -> std::optional<ConnectionFailure> {
            auto opened = open_gateway_connection(in.gateway_address, in.sign_in, {}, interrupt);
            if (!opened) return stopped(*stop) ? std::nullopt : std::optional(opened.error());
            gateway = std::move(opened.value());
            while (!stopped(*stop)) {
                // Loaded again for each poll, so an offer is answered with the ICE settings of
                // that moment. A failure to load ends the cycle, which is retried after 2 seconds.
                auto ice = load_ice(in.load_ice);
                if (!ice) return native(ice.error());
                auto polled = run_exchange_request(*gateway, ExchangeRequest::pending_device());
                // A wait the stop signal ended is no failure.
                if (!polled) return stopped(*stop) ? std::nullopt : std::optional(polled.error());
                if (std::holds_alternative<ExchangeWaiting>(polled->value)) {
                    if (pause_unless_stopped(*stop, 1s)) return std::nullopt;
                    continue;
                }
                const auto* offer = std::get_if<ExchangeOffer>(&polled->value);
                if (!offer) return ConnectionFailure::of(NK::InvalidResponse);
                const auto& grant = offer->grant;
                auto local_grant = accept_offered_grant(in, grant, [] {
                    write_stderr("Workspace host connection: authenticated offer received");
                });
                // An offer to this device that it refuses (a workspace or incarnation it
                // does not serve now, a grant that breaks a rule) is closed, so that its
                // viewer learns it at once instead of waiting out the answer's deadline;
                // only a well-formed session ID is sent back.
                if (local_grant || (grant.destination_device == own_device && is_identifier_text(grant.session_id, 64))) {
                    // The session is marked as held before its ID is recorded. False means the
                    // stop already ended this cycle's waits, so no session is taken on that could
                    // not be closed over them.
                    if (!hold_session()) return std::nullopt;
                    gateway->open_session_id = grant.session_id;
                }
                if (!local_grant) return local_grant.error();
                // Only a workspace offer (one application section, its SHA-256 fingerprint) reads.
                if (!peer_fingerprint_from_sdp(offer->sdp)) return ConnectionFailure::of(NK::InvalidResponse);
                auto peer = create_webrtc_peer(*ice, {}, host_trace_key(in, grant));
                if (!peer) return native(peer.error());
                // What this host itself knows, never what the grant says of itself.
                AdmissionExpectation expect;
                expect.principal = in.sign_in.principal;
                expect.source_device = grant.source_device;
                expect.destination_device = own_device;
                // The search cannot miss: accept_offered_grant has refused a grant whose workspace
                // is not in this list, and the list has not changed since.
                expect.workspace_id = *std::find(in.accepted_workspace_ids.begin(), in.accepted_workspace_ids.end(),
                                                 grant.workspace_id);
                expect.host_incarnation = in.host_incarnation;
                expect.connection_epoch = grant.connection_epoch;
                expect.operation = 1;
                auto admitted = admit_remote_description(*peer, {DescriptionType::Offer, offer->sdp}, *local_grant,
                                                         expect, admission, monotonic_now_ms());
                if (!admitted) return native(admitted.error());
                auto answer_description = peer->connection->create_answer();
                if (!answer_description) {
                    close_peer(*peer);
                    return ConnectionFailure::of(NK::GatheringFailed);
                }
                auto answer = prepare_local_description(*peer, *answer_description);
                if (!answer) {
                    close_peer(*peer);
                    return ConnectionFailure::of(NK::GatheringFailed);
                }
                auto sent = run_exchange_request(*gateway, ExchangeRequest::answer(grant.session_id, answer->sdp));
                if (!sent) {
                    close_peer(*peer);
                    close_gateway_session(*gateway);
                    return sent.error();
                }
                write_stderr("Workspace host connection: answer sent; waiting for WebRTC");
                auto connected = await_until_stopped(std::move(peer.value()), stop);
                // A stop is no failure; the cycle's end still closes the session.
                if (stopped(*stop)) return std::nullopt;
                if (!connected) {
                    close_gateway_session(*gateway);
                    return ConnectionFailure::of(NK::PeerConnectionFailed);
                }
                write_stderr("Workspace host connection: data channel connected");
                // From here the session belongs to its viewer's thread. With the ID cleared, the
                // close at the end of the cycle no longer applies to it, and the relay may again
                // interrupt the polling.
                gateway->open_session_id.reset();
                if (relay) relay->release_session();
                // Hand over: one of the 16 slots for a workspace still shared, or
                // the channel is closed and polling goes on at once, unreported.
                const bool slot_free = slots->fetch_add(1) < kHostConnectionSlots;
                if (!slot_free || (in.still_shared && !in.still_shared(grant.workspace_id))) {
                    slots->fetch_sub(1);
                    close_peer_session(**connected);
                    continue;
                }
                // The flag is the last thing a server thread sets, so joining a flagged one waits
                // for no session.
                std::erase_if(servers, [](auto& server) {
                    if (!server.second->load()) return false;
                    server.first.join();
                    return true;
                });
                auto ended = std::make_shared<std::atomic<bool>>(false);
                // Everything is captured by value: the offer and its grant are gone at the next
                // poll, while the thread goes on serving.
                std::thread server([session = connected.value(), workspace = grant.workspace_id, slots, stop, ended,
                                    serve = in.serve, address = in.gateway_address, sign_in = in.sign_in] {
                    if (serve) serve(*session, workspace, *stop);
                    else run_connected_session(*session, address, sign_in, {}, *stop);
                    close_peer_session(*session);
                    slots->fetch_sub(1);
                    *ended = true;
                });
                servers.emplace_back(std::move(server), std::move(ended));
                // The pause applies after a successful hand-over; the refusal above goes straight
                // back to polling.
                if (pause_unless_stopped(*stop, 1s)) return std::nullopt;
            }
            return std::nullopt;
        };
        failure = cycle();
        if (failure) write_stderr("Workspace host connection: " + failure_line(*failure));
        // Each cycle ends here, whether by stop or failure, so a session whose ID is still
        // recorded is closed before the connection is dropped. The next cycle opens a new
        // connection after 2 seconds.
        if (gateway) close_gateway_session(*gateway);
        gateway.reset();
        if (stopped(*stop) || pause_unless_stopped(*stop, 2s)) break;
    }
    // A host that is signed out serves no one: this ends the served sessions
    // too, rather than leaving each to find out at its next renewal.
    if (!stop->get()) stop->set(true);
    // The stop signal is set by now, and each server thread was given it. The threads must be
    // joined here, because destroying a joinable thread terminates the program.
    for (auto& server : servers) server.first.join();
}

TraceKey host_trace_key(const HostInputs& in, const SessionGrantWire& offered) {
    // Passes host device, viewer device, workspace and incarnation in the same order as
    // viewer_trace_key. Two ends signed in under the same principal therefore build the key of one
    // connection from the same values.
    return connection_trace_key(in.sign_in.principal, in.sign_in.device_id, offered.source_device, offered.workspace_id,
                                in.host_incarnation);
}

TraceKey viewer_trace_key(const ViewerInputs& in, const ExchangeTarget& target) {
    return connection_trace_key(in.sign_in.principal, target.host_device_id, in.sign_in.device_id,
                                in.remote_workspace_id, target.host_incarnation);
}

void run_host_network_root(std::optional<HostInputs> inputs, std::shared_ptr<Watch<bool>> stop) {
    std::thread task;
    if (inputs) task = std::thread([in = std::move(*inputs), stop] { run_host_connection_task(in, stop); });
    // Read before the value is tested, so a stop set in between ends the wait at once. The hour
    // only re-arms the wait. A host task that ends because of its sign-in sets the signal itself
    // and so releases this loop too.
    const std::uint64_t seen = stop->version();
    while (!stop->get() && !stop->wait_change(seen, Clock::now() + 1h)) {
    }
    if (task.joinable()) task.join();
}

// Gateway, lookup, offer, answer, connection, connected phase.
AttemptEnd attempt_remote_viewer_connection(const ViewerInputs& in, std::unique_ptr<GatewayConnection>& gateway,
                                            const std::shared_ptr<Watch<bool>>& stop,
                                            const std::shared_ptr<WaitInterrupt>& interrupt) {
    auto& status = *in.status;
    // A stopped task leaves the status as it was.
    auto report = [&](const ConnectionFailure& e) {
        if (!stopped(*stop)) status.set_label(describe_connection_failure(e), LinkState::Failed);
        return AttemptEnd::Ended;
    };
    auto opened = open_gateway_connection(in.gateway_address, in.sign_in, {}, interrupt);
    if (!opened) return report(opened.error());
    gateway = std::move(opened.value());
    auto ice = load_ice(in.load_ice);
    // Shown rather than left at the previous text, so a broken ICE
    // setting is not mistaken for a viewer still waiting.
    if (!ice) return report(native(ice.error()));
    auto looked_up = run_exchange_request(*gateway, ExchangeRequest::lookup(in.remote_workspace_id));
    if (!looked_up) return report(looked_up.error());
    const auto* target = std::get_if<ExchangeTarget>(&looked_up->value);
    if (!target || !names_the_host_of(*target, in)) return report(ConnectionFailure::of(NK::InvalidResponse));
    auto peer = create_webrtc_peer(*ice, {}, viewer_trace_key(in, *target));
    if (!peer) return report(native(peer.error()));
    // The way out for failures between creating the peer and handing it to the wait. The gateway
    // session is closed as well, except after a stop.
    auto close_first = [&](const ConnectionFailure& e) {
        close_peer(*peer);
        if (!stopped(*stop)) close_gateway_session(*gateway);
        return report(e);
    };
    auto offer_description = peer->connection->create_offer();
    if (!offer_description) return close_first(ConnectionFailure::of(NK::GatheringFailed));
    auto offer = prepare_local_description(*peer, *offer_description, interrupt.get());
    if (!offer) return close_first(ConnectionFailure::of(NK::GatheringFailed));
    auto offered = run_exchange_request(
        *gateway, ExchangeRequest::offer(in.remote_workspace_id, target->host_incarnation, offer->sdp));
    if (!offered) return close_first(offered.error());
    const auto* waiting = std::get_if<ExchangeWaiting>(&offered->value);
    // Without a session ID the answer could not be polled for, so a waiting reply that lacks one
    // is an invalid response here.
    if (!waiting || !waiting->session_id) return close_first(ConnectionFailure::of(NK::InvalidResponse));
    const std::string session_id = *waiting->session_id;
    // Recorded on the connection so that the session can still be closed on later exits, including
    // by run_remote_viewer after this function has returned.
    gateway->open_session_id = session_id;
    const auto answer_deadline = Clock::now() + 25s;
    std::optional<ExchangeAnswer> answer;
    while (!answer) {
        // Tested before each poll. With 500 ms between polls, 25 seconds allow about 50 of them,
        // fewer when the gateway is slow to reply.
        if (Clock::now() >= answer_deadline) return close_first(ConnectionFailure::of(NK::HostAnswerTimeout));
        auto polled = run_exchange_request(*gateway, ExchangeRequest::poll(session_id));
        if (!polled) return close_first(polled.error());
        if (std::holds_alternative<ExchangeWaiting>(polled->value)) {
            if (pause_unless_stopped(*stop, 500ms)) return AttemptEnd::Ended;
            continue;
        }
        const auto* a = std::get_if<ExchangeAnswer>(&polled->value);
        if (!a) return close_first(ConnectionFailure::of(NK::InvalidResponse));
        answer = *a;
    }
    const auto& grant = answer->grant;
    auto accepted = accept_answered_grant(in, *target, session_id, grant);
    if (!accepted) return close_first(accepted.error());
    // Read as the stack will read it when applied: a malformed answer is the gateway's.
    if (!parse_remote_description({DescriptionType::Answer, answer->sdp}))
        return close_first(ConnectionFailure::of(NK::InvalidResponse));
    AdmissionState admission;  // the viewer admits one answer per attempt
    auto admitted = admit_remote_description(*peer, {DescriptionType::Answer, answer->sdp}, accepted->grant,
                                             accepted->expectation, admission, monotonic_now_ms());
    if (!admitted) return close_first(native(admitted.error()));
    auto connected = await_until_stopped(std::move(peer.value()), stop);
    // A stopped task abandons the attempt as it is.
    if (stopped(*stop)) return AttemptEnd::Ended;
    if (!connected) {
        // The peer was moved into the wait, so close_first must not be used any more; only the
        // gateway session is left to close.
        close_gateway_session(*gateway);
        return report(ConnectionFailure::of(NK::PeerConnectionFailed));
    }
    const ConnectedPhaseStart start{grant.host_incarnation, connected_label(selected_route(**connected))};
    status.set_host_incarnation(grant.host_incarnation);
    if (in.on_connected) in.on_connected(**connected);
    // Declared after the connection, so it is destroyed first and its thread is joined while the
    // session it refers to still exists.
    SilenceWatch silence(in, **connected, grant.host_incarnation);
    // A copy, so that the callback added below, which refers to this attempt's watch, does not
    // remain in the inputs for the next attempt.
    ConnectedSessionIo io = in.io;
    io.finished = [&silence, finished = in.io.finished] {
        return silence.host_replaced() || (finished && finished());
    };
    run_connected_session(**connected, in.gateway_address, in.sign_in, io, *stop, start, interrupt);
    // The replacement is reported separately because the caller then skips its 2 second pause.
    return silence.host_replaced() ? AttemptEnd::HostReplaced : AttemptEnd::Ended;
}

void run_remote_viewer(ViewerInputs in, std::shared_ptr<Watch<bool>> stop) {
    auto& status = *in.status;
    // The gateway's and the gathering's waits end when the stop signal is set.
    const auto interrupt = std::make_shared<WaitInterrupt>();
    std::optional<StopRelay> relay;
    try {
        relay.emplace(stop, interrupt);
    } catch (const std::system_error&) {
        // No thread for it: the waits then end by their own limits.
    }
    while (!stopped(*stop)) {
        if (!in.sign_in.is_current || !in.sign_in.is_current()) break;
        std::unique_ptr<GatewayConnection> gateway;
        const AttemptEnd end = attempt_remote_viewer_connection(in, gateway, stop, interrupt);
        // After a stop the status is not touched, and no close request is sent here, since the
        // interrupt has ended the gateway's waits.
        if (stopped(*stop)) break;
        if (gateway) close_gateway_session(*gateway);
        // Changes a link that was connected or on its way there; a failure that the attempt
        // reported keeps its text during the pause.
        status.mark_reconnecting();
        // A restarted host is offered to at once.
        if (end != AttemptEnd::HostReplaced && pause_unless_stopped(*stop, 2s)) break;
    }
    // Reached from each exit of the loop, so it also runs when the task ends because the sign-in
    // is no longer current.
    if (in.on_stopped) in.on_stopped();
}

}  // namespace vantoril::workspace_net
