/*
 * Keeps a viewer's table of followed documents in step with the host and publishes their values to
 * the shared view. subscribe_document only adds table entries; poll_document_client turns them
 * into subscriptions and hands out queued messages, while the two handle methods take in packets
 * and replies. No subscribe goes out until a binding is known and a probe reply has set the state
 * to Enabled. An entry with an empty id is known but not subscribed. A new subscription gets a new
 * id, so packets for an old one find no entry.
 */
#include "document_sync/document_client.h"

#include <algorithm>
#include <limits>

#include "document_sync/document_server.h"

namespace vantoril::document_sync {
namespace {

bool is_notifications(const Document& d) { return std::holds_alternative<Document::Notifications>(d.value); }

ClientControl sync_message(std::string id, SyncRequest request) {
    return ClientControl{ClientControl::Sync{std::move(id), std::move(request)}};
}

}  // namespace

ClientControl first_page_read(const Document& selector) {
    return ClientControl{
        ClientControl::Read{encode_document_selector_json(selector), PageRequest{selector, std::nullopt, 0, kPageSize}}};
}

DocumentClient::DocumentClient(std::shared_ptr<SharedDocumentView> view, std::function<std::uint64_t()> now_ms)
    : view_(std::move(view)), now_ms_(std::move(now_ms)) {}

Result<void> DocumentClient::push_pending_request(ClientControl message) {
    if (queue_.size() >= kMaxClientQueue) return fail("Document request queue is full");
    queue_.push_back(std::move(message));
    return {};
}

// clear_refusal is false when old content is shown again for a new subscription, so a recorded
// refusal stays until an applied batch publishes the document.
void DocumentClient::publish(const std::string& key, std::shared_ptr<const json::Value> value, bool clear_refusal) {
    std::lock_guard lock(view_->mu);
    view_->documents[key] = std::move(value);
    if (clear_refusal) view_->refusals.erase(key);
}

void DocumentClient::unpublish(const std::string& key) {
    std::lock_guard lock(view_->mu);
    view_->documents.erase(key);
}

// Entries without a subscription never match. The pointer leads into table_, so it must not be
// used after that entry is evicted.
DocumentSubscription* DocumentClient::by_id(std::string_view id) {
    for (auto& [key, entry] : table_)
        if (entry.id && *entry.id == id) return &entry;
    return nullptr;
}

Result<void> DocumentClient::evict_one(const std::string* keep) {
    // Any entry but Notifications may go, subscribed or not: an idle entry that
    // has already given up its subscription is the likeliest to be dropped.
    auto victim = table_.end();
    for (auto it = table_.begin(); it != table_.end(); ++it) {
        if (is_notifications(it->second.selector) || (keep && it->first == *keep)) continue;
        if (victim == table_.end() || it->second.last_use < victim->second.last_use) victim = it;
    }
    if (victim == table_.end()) return fail("No document can make room");
    // The unsubscribe is queued before anything is removed, so a full queue leaves the entry, its
    // partial transfer and its published value in place.
    if (victim->second.id) {
        VANTORIL_TRY(push_pending_request(sync_message(*victim->second.id, SyncRequest{UnsubscribeRequest{}})));
        drop_document_transfer(assembly_, *victim->second.id);
    }
    unpublish(victim->first);
    table_.erase(victim);
    return {};
}

Result<void> DocumentClient::subscribe_document(const Document& selector) {
    const std::string key = encode_document_selector_json(selector);
    const std::uint64_t now = now_ms_();
    // Asking again for a known document only renews its last use. That is enough to revive an idle
    // one: its replica is still in the table, and a later poll can subscribe it again.
    if (auto it = table_.find(key); it != table_.end()) {
        it->second.last_use = now;
        return {};
    }
    if (table_.size() >= kMaxClientEntries) VANTORIL_TRY(evict_one(nullptr));
    if (!binding_) return fail("The host's binding is not known yet");
    DocumentSubscription entry;
    entry.replica = new_document_replica(*binding_, selector);
    entry.selector = selector;
    entry.last_use = now;
    entry.retry = now;
    table_.emplace(key, std::move(entry));
    return {};
}

Result<std::vector<ClientControl>> DocumentClient::poll_document_client() {
    const std::uint64_t now = now_ms_();
    for (const std::string& id : expire_document_transfers(assembly_, now))
        VANTORIL_TRY(release_document_transfer(id));
    if (sync_ == DocumentSyncState::Enabled) {
        // Repeating this on each poll renews the Notifications entry, which is also exempt from
        // the idle rule below and from eviction.
        VANTORIL_TRY(subscribe_document(Document{Document::Notifications{}}));
        for (auto& [key, entry] : table_) {
            // An idle entry loses only its subscription and partial transfer; the replica and the
            // published value stay, so a later subscribe can resume from the replica's cursor.
            if (!entry.id || is_notifications(entry.selector) || now - entry.last_use <= kIdleUnsubscribeMs) continue;
            const std::string old = *std::exchange(entry.id, std::nullopt);
            drop_document_transfer(assembly_, old);
            VANTORIL_TRY(push_pending_request(sync_message(old, SyncRequest{UnsubscribeRequest{}})));
        }
        std::size_t subscribed = 0;
        std::vector<DocumentSubscription*> candidates;
        for (auto& [key, entry] : table_) {
            if (entry.id) ++subscribed;
            else if (entry.retry <= now && now - entry.last_use <= kIdleUnsubscribeMs) candidates.push_back(&entry);
        }
        // Most recently used first, so when subscription slots or queue room run out, the longest
        // unused documents wait.
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](const auto* a, const auto* b) { return a->last_use > b->last_use; });
        for (DocumentSubscription* entry : candidates) {
            // A subscribe is added only while at most 23 messages wait, so this loop never takes
            // the queue past 24.
            if (subscribed >= kMaxClientSubscriptions || queue_.size() > 23) break;
            // The counter is not reset on rebinding, so an id is not used twice by this client:
            // ds-1, then ds-2 and so on.
            if (counter_ == std::numeric_limits<std::uint64_t>::max()) return fail("Subscription counter exhausted");
            entry->id = "ds-" + std::to_string(++counter_);
            entry->history = false;
            if (entry->replica.cursor)
                publish(encode_document_selector_json(entry->selector),
                        std::make_shared<const json::Value>(materialize_document_value(entry->replica, *entry->id)),
                        false);
            std::optional<Cursor> cursor = entry->replica.cursor;
            // With restart set, after a failed delivery, the sequence goes out as the largest
            // 64-bit value and the epoch is unchanged. Only this local copy is altered; the
            // replica keeps its own cursor.
            if (cursor && entry->restart) cursor->sequence = std::numeric_limits<std::uint64_t>::max();
            VANTORIL_TRY(
                push_pending_request(sync_message(*entry->id, SyncRequest{SubscribeRequest{entry->selector, cursor,
                                                                             entry->replica.lower}})));
            ++subscribed;
        }
    }
    std::vector<ClientControl> out;
    while (!queue_.empty() && out.size() < kMessagesPerPoll) {
        out.push_back(std::move(queue_.front()));
        queue_.pop_front();
    }
    return out;
}

// Gives up a subscription after a bad or stalled delivery and leaves its entry due for a new one.
// failures counts failed deliveries in a row, since an applied batch sets it back to 0; past
// kMaxFailedDeliveries the call fails and the entry keeps its id. For an id that no entry holds,
// only the partial transfer is dropped.
Result<void> DocumentClient::release_document_transfer(const std::string& id) {
    drop_document_transfer(assembly_, id);
    DocumentSubscription* entry = by_id(id);
    if (!entry) return {};
    if (entry->failures < 255) ++entry->failures;
    if (entry->failures > kMaxFailedDeliveries) return fail("Document deliveries keep failing");
    entry->restart = true;
    entry->history = false;
    entry->id.reset();
    entry->retry = now_ms_();
    return push_pending_request(sync_message(id, SyncRequest{UnsubscribeRequest{}}));
}

PacketUse DocumentClient::handle_document_packet(std::string_view message) {
    if (!is_document_chunk(message)) return PacketUse::NotAPacket;
    const std::optional<std::string_view> header = document_chunk_subscription(message);
    if (!header) return PacketUse::Failed;
    const std::string id(*header);
    auto found = std::find_if(table_.begin(), table_.end(),
                              [&](const auto& e) { return e.second.id && *e.second.id == id; });
    // Packets for a subscription already given up may still arrive. They are swallowed here,
    // before they can open a transfer in the assembly.
    if (found == table_.end()) return PacketUse::Consumed;
    auto parsed = parse_document_chunk(assembly_, message, now_ms_());
    auto released = [&] { return release_document_transfer(id).ok() ? PacketUse::Consumed : PacketUse::Failed; };
    if (!parsed.ok()) return released();
    if (!parsed.value()) return PacketUse::Consumed;
    CompletedTransfer& done = *parsed.value();
    DocumentSubscription& entry = found->second;
    auto applied = apply_document_batch(entry.replica, done.batch, done.generation, done.digest);
    if (!applied.ok()) return released();
    entry.failures = 0;
    entry.restart = false;
    // A reset or a changed lower bound lets admit_history admit a request again.
    if (done.batch.reset || done.batch.lower != done.batch.base_lower) entry.history = false;
    if (applied.value())
        publish(found->first,
                std::make_shared<const json::Value>(materialize_document_value(entry.replica, *entry.id)), true);
    // Acknowledged even when nothing was published, but only after the replica took the batch.
    if (!push_pending_request(sync_message(id, SyncRequest{AckRequest{done.generation, done.batch.cursor, done.batch.lower}})).ok())
        return PacketUse::Failed;
    const std::string keep = found->first;
    auto total = [&] {
        std::uint64_t sum = 0;
        for (const auto& [key, e] : table_) sum += e.replica.state_size;
        return sum;
    };
    // The sum is taken anew after each eviction. The document just updated is spared, so if it is
    // too large by itself, the other entries except Notifications are evicted and the packet then
    // fails.
    while (total() > kMaxReplicaBytes)
        if (!evict_one(&keep).ok()) return PacketUse::Failed;
    return PacketUse::Consumed;
}

ReplyUse DocumentClient::handle_sync_reply(const Reply& reply) {
    if (const auto* caps = std::get_if<Reply::SyncCapabilities>(&reply.value)) {
        if (caps->id == kSyncProbeId && caps->version == 1) {
            sync_ = DocumentSyncState::Enabled;
            for (const Document& d : {Document{Document::Notifications{}}, Document{Document::Workspace{}},
                                      Document{Document::Manager{}}})
                if (!subscribe_document(d).ok()) break;
        }
        return ReplyUse::Consumed;
    }
    const std::string* probe_id = nullptr;
    if (const auto* r = std::get_if<Reply::CommandRefused>(&reply.value)) probe_id = &r->id;
    if (const auto* p = std::get_if<Reply::DocumentPage>(&reply.value)) probe_id = &p->id;
    // A refusal or a page under the probe's id turns sync off. The followed documents, plus
    // Workspace if it is not among them, are then asked for as plain first pages, eight at most.
    if (probe_id && *probe_id == kSyncProbeId) {
        sync_ = DocumentSyncState::Disabled;
        std::vector<Document> selectors;
        for (const auto& [key, entry] : table_) selectors.push_back(entry.selector);
        const Document workspace{Document::Workspace{}};
        if (std::find(selectors.begin(), selectors.end(), workspace) == selectors.end()) selectors.push_back(workspace);
        for (std::size_t i = 0; i < selectors.size() && i < 8; ++i)
            if (!push_pending_request(first_page_read(selectors[i])).ok()) break;
        return ReplyUse::Consumed;
    }
    if (const auto* refused = std::get_if<Reply::DocumentRefused>(&reply.value)) {
        for (auto& [key, entry] : table_) {
            if (!entry.id || *entry.id != refused->id) continue;
            entry.restart = false;
            drop_document_transfer(assembly_, *entry.id);
            entry.id.reset();
            entry.retry = now_ms_() + kRefusedRetryMs;
            entry.replica = new_document_replica(entry.replica.binding, entry.selector);
            // One lock covers both changes, so a reader holding it never sees the old document
            // beside the new refusal.
            std::lock_guard lock(view_->mu);
            view_->documents.erase(key);
            view_->refusals[key] = refused->detail;
            return ReplyUse::Consumed;
        }
        // Ids starting with ds- are in this client's own form, so a late refusal of a subscription
        // it has given up is consumed; other ids are reported as not concerned.
        return refused->id.starts_with("ds-") ? ReplyUse::Consumed : ReplyUse::NotConcerned;
    }
    return ReplyUse::NotConcerned;
}

void DocumentClient::bind_document_client(const StreamBinding& binding) {
    // Rebinding to the same workspace and host incarnation keeps the published values, so the view
    // does not go empty.
    if (binding_ && (binding_->workspace != binding.workspace || binding_->host_incarnation != binding.host_incarnation)) {
        std::lock_guard lock(view_->mu);
        view_->documents.clear();
        view_->refusals.clear();
    }
    const std::uint64_t now = now_ms_();
    for (auto& [key, entry] : table_) {
        // No unsubscribe is queued for the old id; the queue is emptied below, together with
        // whatever was still waiting for the former binding.
        entry.id.reset();
        rebind_document_replica(entry.replica, binding);
        entry.restart = entry.history = false;
        entry.failures = 0;
        entry.retry = now;
    }
    binding_ = binding;
    sync_ = DocumentSyncState::Unknown;
    queue_.clear();
    assembly_ = {};
}

// Admits one history request at a time for a live subscription. The flag falls again with a new
// subscription, a failed delivery, a rebinding, or a batch that resets the document or changes its
// lower bound.
bool DocumentClient::admit_history(const std::string& id) {
    DocumentSubscription* entry = by_id(id);
    if (sync_ != DocumentSyncState::Enabled || !entry || entry->history) return false;
    entry->history = true;
    return true;
}

}  // namespace vantoril::document_sync
