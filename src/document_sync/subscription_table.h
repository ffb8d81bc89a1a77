#pragma once
// A viewer session's document subscriptions on the host: the viewer's
// subscribe, ack, unsubscribe and history requests, when each subscription is
// sampled by the window, and how each batch goes out as one chunked transfer
// that the viewer must acknowledge.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "document_sync/chunk_packets.h"
#include "document_sync/document_batch.h"
#include "document_sync/host_requests.h"

namespace vantoril::document_sync {

inline constexpr std::size_t kMaxSubscriptions = 9;
inline constexpr std::size_t kMaxUsedSubscriptionIds = 4096;
inline constexpr std::uint64_t kAckDeadlineMs = 30000;
inline constexpr std::uint64_t kSampleRetryMs = 500;
inline constexpr std::size_t kMaxSelectorBytes = 8192;
inline constexpr std::size_t kMaxEpochBytes = 256;

inline constexpr std::string_view kSubscriptionLimit = "Document subscription limit or duplicate descriptor";
inline constexpr std::string_view kHistoryChanged = "History bookmark changed; refresh this document";
inline constexpr std::string_view kOwnerInterrupted = "Document owner response was interrupted";

// How long a subscription found up to date waits before its next sample.
std::uint64_t poll_interval_ms(const Document& document);

struct InFlightDelivery {
    std::uint64_t generation = 0;
    Cursor cursor;
    std::optional<RowChronology> lower;
    std::uint64_t deadline_ms = 0;
};

struct HostSubscription {
    Document document;
    std::optional<Cursor> cursor;
    std::optional<RowChronology> lower;
    std::optional<std::uint64_t> last_acknowledged;
    std::optional<InFlightDelivery> in_flight;
    std::uint64_t due_ms = 0;
    bool history = false;
};

struct PendingSample {
    std::string id;
    bool history = false;
    ReplyReceiver reply;
};

struct SubscriptionTable {
    std::map<std::string, HostSubscription> subscriptions;
    // Every id accepted on this session; none is ever accepted twice.
    std::set<std::string> used_ids;
    std::set<std::string> sampling_ids;
    std::optional<PendingSample> pending_sample;
    std::optional<OutgoingTransfer> outgoing;
    std::uint64_t delivery_counter = 0;
};

// What the server does next: carry on, send DocumentRefused with `text`, or end
// the session.
struct TableStep {
    enum class Verdict : std::uint8_t { Continue, Refuse, End };
    Verdict verdict = Verdict::Continue;
    std::string text;
    static TableStep next() { return {}; }
    static TableStep refuse(std::string_view text) { return {Verdict::Refuse, std::string(text)}; }
    static TableStep end() { return {Verdict::End, {}}; }
};

TableStep handle_sync_request(SubscriptionTable& table, const std::string& id, const SyncRequest& request,
                              std::uint64_t now_ms);

// False when a delivery is unacknowledged at its deadline: the session ends.
bool check_delivery_deadlines(const SubscriptionTable& table, std::uint64_t tick_ms);

// Queues at most one owner sample; true when one was queued.
bool sample_due_subscription(SubscriptionTable& table, std::uint64_t tick_ms, const CommandAuthority& authority,
                             const std::shared_ptr<const SessionLiveness>& session, HostRequestChannel& channel,
                             const std::function<void()>& wake);

// Once the pending sample's slot has an answer or was dropped (the server's
// loop is woken by the slot, so the pending sample is the one awaited). A
// refusal comes back with its subscription already removed; the id stays used.
TableStep handle_owner_sample_reply(SubscriptionTable& table, std::uint64_t now_ms);

// The next chunk packet of the outgoing transfer, or none.
std::optional<std::string> delivery_turn(SubscriptionTable& table, std::uint64_t now_ms);

}  // namespace vantoril::document_sync
