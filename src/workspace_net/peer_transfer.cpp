/*
 * Moves whole messages across a peer session as transport frames. Sending queues a message, splits
 * it and passes the frames to the connection one by one; receiving waits for channel events and
 * feeds frames to the assembler until a message is complete. One mutex per direction admits a
 * single sender and a single receiver at a time, while live_mu_ guards the live session state that
 * both use and is not held across a blocking send or wait.
 */
#include "workspace_net/peer_transfer.h"

#include "workspace_net/transport_frame.h"

namespace vantoril::workspace_net {
namespace {

using Kind = TransportError::Kind;

// Carries a time on the transport's millisecond clock over to steady_clock. With the transport
// clock at 4200, a deadline of 5000 becomes 800 ms from now; a past one becomes now, because the
// unsigned difference would wrap.
std::chrono::steady_clock::time_point steady_at(std::uint64_t transport_ms) {
    const std::uint64_t now = monotonic_now_ms();
    const auto ahead = transport_ms > now ? std::chrono::milliseconds(transport_ms - now) : std::chrono::milliseconds(0);
    return std::chrono::steady_clock::now() + ahead;
}

}  // namespace

// outbound_mu_ is held until the last frame is out, so the frames of two messages cannot mix. A
// connection that refuses a frame closes the session, since part of the message may already be on
// its way.
TransportResult<Done> send_fragmented_peer_message(PeerSession& session, std::string message, std::uint8_t lane) {
    // A second concurrent send fails at once instead of waiting.
    std::unique_lock outbound(session.outbound_mu_, std::try_to_lock);
    if (!outbound.owns_lock()) return TransportError::of(contract_error(ContractViolationKind::QueueByteLimit));
    std::vector<TransportFragment> fragments;
    {
        std::lock_guard live(session.live_mu_);
        const std::uint64_t now = monotonic_now_ms();
        auto queued = enqueue_peer_message(session.outbound_, session.live_, now, lane, std::move(message));
        if (!queued) return TransportError::of(queued.error());
        auto split = split_into_transport_fragments(session.outbound_, session.live_, now);
        if (!split) return TransportError::of(split.error());
        if (split->empty()) return TransportError::of(Kind::InvalidFrame);
        fragments = std::move(split.value());
    }
    for (const auto& fragment : fragments) {
        {
            std::lock_guard live(session.live_mu_);
            // Checked again for every fragment, because one send may block for up to
            // kFrameSendTimeout and the session can end meanwhile.
            if (auto dead = check_session_alive(session.live_, monotonic_now_ms())) return TransportError::of(*dead);
        }
        auto frame = encode_transport_frame(fragment);
        if (!frame) return frame.error();
        auto& connection = session.peer().connection;
        auto sent = connection ? connection->send(*frame, true, std::chrono::steady_clock::now() + kFrameSendTimeout)
                               : Result<void>(fail("no connection"));
        if (!sent) {
            close_peer_session(session);
            return TransportError::of(Kind::Closed);
        }
    }
    return Done{};
}

// Partly assembled messages live in session.inbound_, so one call handles as many frames as a
// message needs. A second concurrent receiver gets Closed, but the session stays open for the
// first.
TransportResult<AssembledMessage> receive_peer_message(PeerSession& session) {
    std::unique_lock inbound(session.inbound_mu_, std::try_to_lock);
    if (!inbound.owns_lock()) return TransportError::of(Kind::Closed);
    auto& events = *session.peer().events;
    auto close_with = [&](TransportError error) -> TransportResult<AssembledMessage> {
        close_peer_session(session);
        return error;
    };
    auto ended = [](PeerConnectionState s) {
        return s == PeerConnectionState::Failed || s == PeerConnectionState::Closed;
    };
    for (;;) {
        std::uint64_t now;
        {
            std::lock_guard live(session.live_mu_);
            now = monotonic_now_ms();
            if (auto dead = check_session_alive(session.live_, now)) return close_with(TransportError::of(*dead));
        }
        const std::uint64_t expiry = session.expiry().get();
        const auto assembly_deadline = earliest_assembly_deadline(session.inbound_);
        const std::uint64_t deadline = assembly_deadline ? std::min(*assembly_deadline, expiry) : expiry;
        if (now >= deadline) return close_with(TransportError::of(Kind::Timeout));
        // The version is taken before the state is looked at, so that a change
        // in between wakes the wait instead of being missed.
        const std::uint64_t state_seen = events.connection_state.version();
        if (ended(events.connection_state.get())) return close_with(TransportError::of(Kind::Closed));

        auto wake = events.next_event(steady_at(deadline), state_seen);
        if (wake.state_changed) {
            if (ended(events.connection_state.get())) return close_with(TransportError::of(Kind::Closed));
            continue;  // Disconnected and the like do not end a receive
        }
        now = monotonic_now_ms();
        // Tested even when an event did arrive: a fragment that comes too late does not rescue an
        // overdue message.
        if (assembly_deadline && now >= *assembly_deadline) return close_with(TransportError::of(Kind::Timeout));
        if (!wake.event) {
            // With a message partly assembled, a wait that ends empty is a timeout. A moved expiry
            // helps an idle receive alone.
            if (assembly_deadline) return close_with(TransportError::of(Kind::Timeout));
            if (now < session.expiry().get()) continue;  // the expiry moved later
            return close_with(TransportError::of(Kind::Timeout));
        }
        if (wake.event->kind == ChannelEvent::Kind::Closed) return TransportError::of(Kind::Closed);
        if (wake.event->kind != ChannelEvent::Kind::Message) continue;
        auto fragment = decode_transport_frame(wake.event->bytes);
        if (!fragment) return close_with(fragment.error());
        // A starting value that the assembler's result replaces; it lets `step` outlive the lock
        // scope below.
        Contract<AssemblyStep> step = contract_error(ContractViolationKind::Replay);
        {
            std::lock_guard live(session.live_mu_);
            step = assemble_fragments(session.inbound_, session.live_, *fragment, monotonic_now_ms());
        }
        if (!step) return close_with(TransportError::of(step.error()));
        // Any other step means that more fragments are needed, so the loop goes on with a freshly
        // read deadline.
        if (auto* done = std::get_if<AssembledMessage>(&step.value())) return std::move(*done);
    }
}

}  // namespace vantoril::workspace_net
