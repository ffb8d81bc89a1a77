/*
 * Runs one session's subscriptions as a cycle over a shared SubscriptionTable. Viewer requests
 * create, advance or remove subscriptions; the sampler asks the owner about the one due longest;
 * the reply handler turns an answer into a numbered transfer; delivery_turn hands that out packet
 * by packet until the viewer's ack moves the bookmark and makes the subscription due again. A new
 * sample starts only when no sample is pending and no transfer is outgoing, so a transfer is never
 * overwritten by the next.
 */
#include "document_sync/subscription_table.h"

#include <algorithm>
#include <limits>

namespace vantoril::document_sync {
namespace {

TableStep subscribe(SubscriptionTable& table, const std::string& id, const SubscribeRequest& s, std::uint64_t now) {
    if (encode_document_selector_json(s.document).size() > kMaxSelectorBytes) return TableStep::end();
    if (s.cursor && s.cursor->epoch.size() > kMaxEpochBytes) return TableStep::end();
    // Comes before the limit checks so that repeating an open subscription is harmless even when
    // the table is full. The same id with another document ends the session.
    if (auto it = table.subscriptions.find(id); it != table.subscriptions.end())
        return it->second.document == s.document ? TableStep::next() : TableStep::end();
    const bool duplicate = std::any_of(table.subscriptions.begin(), table.subscriptions.end(),
                                       [&](const auto& entry) { return entry.second.document == s.document; });
    // With 9 subscriptions open the tenth is refused. The id has not been recorded yet, so the
    // viewer may try it again later.
    if (table.subscriptions.size() >= kMaxSubscriptions || duplicate) return TableStep::refuse(kSubscriptionLimit);
    if (table.used_ids.size() >= kMaxUsedSubscriptionIds || table.used_ids.contains(id)) return TableStep::end();
    table.used_ids.insert(id);
    HostSubscription sub;
    sub.document = s.document;
    sub.cursor = s.cursor;
    sub.lower = s.lower;
    sub.due_ms = now;
    table.subscriptions.emplace(id, std::move(sub));
    return TableStep::next();
}

TableStep ack(SubscriptionTable& table, const std::string& id, const AckRequest& a, std::uint64_t now) {
    auto it = table.subscriptions.find(id);
    // The subscription may have been removed while the ack was on its way, so an unknown id is
    // ignored.
    if (it == table.subscriptions.end()) return TableStep::next();
    HostSubscription& sub = it->second;
    // Delivery numbers only rise, so after delivery 5 is acknowledged a second ack for 5 or a late
    // one for 4 is a repeat and changes nothing.
    if (sub.last_acknowledged && a.delivery <= *sub.last_acknowledged) return TableStep::next();
    if (!sub.in_flight || sub.in_flight->generation != a.delivery || sub.in_flight->cursor != a.cursor ||
        sub.in_flight->lower != a.lower)
        return TableStep::end();
    // The bookmark moves only here, once the viewer has confirmed the batch, and the next sample
    // starts from it. Being due at once lets further changes follow without a polling delay.
    sub.cursor = a.cursor;
    sub.lower = a.lower;
    sub.in_flight.reset();
    sub.last_acknowledged = a.delivery;
    sub.due_ms = now;
    return TableStep::next();
}

TableStep history(SubscriptionTable& table, const std::string& id, const HistoryRequest& h, std::uint64_t now) {
    auto it = table.subscriptions.find(id);
    if (it == table.subscriptions.end() || !it->second.lower) return TableStep::next();
    HostSubscription& sub = it->second;
    // Arrays compare element by element from the first. A request from above the current lower
    // bound is out of date, as older rows were acknowledged since, and is dropped quietly.
    if (h.before > *sub.lower) return TableStep::next();
    if (!sub.document.is_conversation() || h.before != *sub.lower) return TableStep::refuse(kHistoryChanged);
    sub.history = true;
    sub.due_ms = now;
    return TableStep::next();
}

TableStep deliver(SubscriptionTable& table, const std::string& id, HostSubscription& sub, bool history,
                  const Batch& batch, std::uint64_t now) {
    // Incrementing past the maximum would wrap to 0 and break the rising order that ack relies on.
    if (table.delivery_counter == std::numeric_limits<std::uint64_t>::max()) return TableStep::end();
    const std::uint64_t generation = ++table.delivery_counter;
    auto transfer = begin_document_transfer(id, generation, batch);
    if (!transfer.ok()) {
        // The erase destroys the object that sub refers to, so sub must not be used after it. The
        // id stays valid because it belongs to the caller's own PendingSample.
        table.subscriptions.erase(id);
        return TableStep::refuse(transfer.error());
    }
    // The history argument is the flag as it was when the sample was queued. A history request
    // that arrived during an ordinary sample therefore stays set for the next one.
    if (history) sub.history = false;
    sub.in_flight = InFlightDelivery{generation, batch.cursor, batch.lower, now + kAckDeadlineMs};
    table.outgoing = std::move(transfer).value();
    return TableStep::next();
}

}  // namespace

std::uint64_t poll_interval_ms(const Document& document) {
    // Indexed by the position of the document's alternative in the variant. The assertion catches
    // a changed count but not a changed order, so reordering the alternatives means reordering
    // this table.
    static constexpr std::uint64_t kIntervals[] = {500, 5000, 5000, 500, 500, 150,  2000, 150,
                                                   150, 2000, 2000, 150, 500, 2000, 500,  2000};
    static_assert(std::size(kIntervals) == std::variant_size_v<decltype(Document::value)>);
    return kIntervals[document.value.index()];
}

TableStep handle_sync_request(SubscriptionTable& table, const std::string& id, const SyncRequest& request,
                              std::uint64_t now_ms) {
    return std::visit(
        [&](const auto& r) -> TableStep {
            using T = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<T, SubscribeRequest>)
                return subscribe(table, id, r, now_ms);
            else if constexpr (std::is_same_v<T, AckRequest>)
                return ack(table, id, r, now_ms);
            else if constexpr (std::is_same_v<T, HistoryRequest>)
                return history(table, id, r, now_ms);
            else {
                // Unsubscribe: the id stays used; its transfer and pending sample
                // lapse by themselves.
                table.subscriptions.erase(id);
                return TableStep::next();
            }
        },
        request.value);
}

bool check_delivery_deadlines(const SubscriptionTable& table, std::uint64_t tick_ms) {
    // A deadline equal to the tick counts as missed: with a deadline of 30000, tick 29999 passes
    // and tick 30000 fails.
    return std::none_of(table.subscriptions.begin(), table.subscriptions.end(), [&](const auto& entry) {
        return entry.second.in_flight && entry.second.in_flight->deadline_ms <= tick_ms;
    });
}

bool sample_due_subscription(SubscriptionTable& table, std::uint64_t tick_ms, const CommandAuthority& authority,
                             const std::shared_ptr<const SessionLiveness>& session, HostRequestChannel& channel,
                             const std::function<void()>& wake) {
    if (table.pending_sample || table.outgoing) return false;
    // The one due longest goes first, so views polled often cannot starve the others.
    auto it = table.subscriptions.end();
    for (auto e = table.subscriptions.begin(); e != table.subscriptions.end(); ++e) {
        const HostSubscription& s = e->second;
        if (s.in_flight || s.due_ms > tick_ms || table.sampling_ids.contains(e->first)) continue;
        // The strict comparison leaves ties to the smallest id, since the map is walked in key
        // order.
        if (it == table.subscriptions.end() || s.due_ms < it->second.due_ms) it = e;
    }
    if (it == table.subscriptions.end()) return false;
    HostSubscription& sub = it->second;
    auto [sender, receiver] = make_reply_slot();
    HostRequest request;
    request.kind = HostRequest::Kind::Sync;
    request.id = it->first;
    request.sample = SampleRequest{sub.document, sub.cursor, sub.lower, sub.history};
    request.authority = authority;
    request.session = session;
    request.reply = std::move(sender);
    // A true result is handled as not queued: nothing is marked as pending, and a failure at tick
    // 1000 makes the subscription due again at 1500.
    if (channel.offer(std::move(request))) {
        sub.due_ms = tick_ms + kSampleRetryMs;
        return false;
    }
    if (wake) wake();
    table.sampling_ids.insert(it->first);
    table.pending_sample = PendingSample{it->first, sub.history, std::move(receiver)};
    return true;
}

TableStep handle_owner_sample_reply(SubscriptionTable& table, std::uint64_t now_ms) {
    if (!table.pending_sample) return TableStep::next();
    // The slot is emptied before anything else, so every later return leaves the table free to
    // sample again.
    PendingSample pending = std::move(*table.pending_sample);
    table.pending_sample.reset();
    table.sampling_ids.erase(pending.id);
    auto it = table.subscriptions.find(pending.id);
    // The viewer unsubscribed while the owner was working, so the answer is dropped.
    if (it == table.subscriptions.end()) return TableStep::next();
    std::optional<HostAnswer> answer = pending.reply.take();
    // The text may point into the answer, which outlives this call, and refuse copies it into the
    // step.
    auto removed = [&](std::string_view text) {
        table.subscriptions.erase(it);
        return TableStep::refuse(text);
    };
    if (!answer) return removed(kOwnerInterrupted);
    if (const auto* sample = std::get_if<SyncSample>(&*answer)) {
        if (sample->refusal) return removed(*sample->refusal);
        if (sample->batch) return deliver(table, pending.id, it->second, pending.history, *sample->batch, now_ms);
        // Neither a refusal nor a batch means the document is up to date, so it waits its full
        // polling interval.
        it->second.due_ms = now_ms + poll_interval_ms(it->second.document);
        return TableStep::next();
    }
    const Reply& reply = std::get<Reply>(*answer);
    if (const auto* refused = std::get_if<Reply::CommandRefused>(&reply.value)) return removed(refused->detail);
    if (const auto* refused = std::get_if<Reply::DocumentRefused>(&reply.value)) return removed(refused->detail);
    return removed(kOwnerInterrupted);
}

std::optional<std::string> delivery_turn(SubscriptionTable& table, std::uint64_t now_ms) {
    if (!table.outgoing) return std::nullopt;
    auto it = table.subscriptions.find(table.outgoing->subscription);
    if (it == table.subscriptions.end()) {
        table.outgoing.reset();
        return std::nullopt;
    }
    // One packet per call; the branch below runs on the first call after the last packet.
    if (std::optional<std::string> packet = next_document_chunk(*table.outgoing)) return packet;
    // Restarts the viewer's time to acknowledge once the transfer has been handed out: queued at
    // 1000 and finished at 4000, the deadline moves from 31000 to 34000. The ack may already have
    // cleared in_flight, hence the test.
    if (it->second.in_flight) it->second.in_flight->deadline_ms = now_ms + kAckDeadlineMs;
    table.outgoing.reset();
    return std::nullopt;
}

}  // namespace vantoril::document_sync
