#pragma once
// The viewer's document client: turns the window's wishes for host documents
// into subscriptions (at most 16 entries, 9 subscribed at once), reassembles
// and applies their deliveries to one replica each, acknowledges them, and
// publishes each document's value into a view that the window reads. Without
// the host's document-sync capability it falls back to paged reads.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "document_sync/chunk_packets.h"
#include "document_sync/document_replica.h"
#include "document_sync/remote_messages.h"

namespace vantoril::document_sync {

inline constexpr std::size_t kMaxClientEntries = 16;
inline constexpr std::size_t kMaxClientSubscriptions = 9;
inline constexpr std::size_t kMaxClientQueue = 32;
inline constexpr std::size_t kMessagesPerPoll = 4;
inline constexpr std::uint64_t kIdleUnsubscribeMs = 3000;
inline constexpr std::uint64_t kRefusedRetryMs = 5000;
inline constexpr std::uint64_t kMaxReplicaBytes = 67108864;
inline constexpr std::uint8_t kMaxFailedDeliveries = 3;

// Owned by the connection, read by the window; locked for each change.
struct SharedDocumentView {
    std::mutex mu;
    std::map<std::string, std::shared_ptr<const json::Value>> documents;  // by selector JSON
    std::map<std::string, std::string> refusals;                          // by selector JSON
};

struct DocumentSubscription {
    DocumentReplica replica;
    std::optional<std::string> id;  // "ds-" and the counter; none while not subscribed
    Document selector;
    std::uint64_t last_use = 0;  // monotonic ms
    std::uint64_t retry = 0;     // not subscribed again before this
    bool restart = false;
    bool history = false;
    std::uint8_t failures = 0;
};

enum class DocumentSyncState : std::uint8_t { Unknown, Enabled, Disabled };
enum class PacketUse : std::uint8_t { NotAPacket, Consumed, Failed };
enum class ReplyUse : std::uint8_t { Consumed, NotConcerned };

class DocumentClient {
public:
    DocumentClient(std::shared_ptr<SharedDocumentView> view, std::function<std::uint64_t()> now_ms);

    Result<void> subscribe_document(const Document& selector);
    PacketUse handle_document_packet(std::string_view message);
    ReplyUse handle_sync_reply(const Reply& reply);
    // Up to 4 queued messages to send.
    Result<std::vector<ClientControl>> poll_document_client();
    void bind_document_client(const StreamBinding& binding);
    Result<void> release_document_transfer(const std::string& id);

    // A History request for this subscription may go out (and is then marked).
    bool admit_history(const std::string& id);

    DocumentSyncState sync_state() const { return sync_; }
    const std::optional<StreamBinding>& binding() const { return binding_; }
    const std::map<std::string, DocumentSubscription>& entries() const { return table_; }
    std::size_t queued() const { return queue_.size(); }

private:
    // The ring of at most 32 messages waiting to be sent; a full ring drops the message.
    Result<void> push_pending_request(ClientControl message);
    Result<void> evict_one(const std::string* keep);
    void forget(DocumentSubscription& entry);
    DocumentSubscription* by_id(std::string_view id);
    void publish(const std::string& key, std::shared_ptr<const json::Value> value, bool clear_refusal);
    void unpublish(const std::string& key);

    std::shared_ptr<SharedDocumentView> view_;
    std::function<std::uint64_t()> now_ms_;
    std::deque<ClientControl> queue_;
    std::optional<StreamBinding> binding_;
    DocumentSyncState sync_ = DocumentSyncState::Unknown;
    std::map<std::string, DocumentSubscription> table_;  // by selector JSON
    std::uint64_t counter_ = 0;
    DocumentAssembly assembly_;
};

// The Read that asks for the first page of a document, keyed by its selector.
ClientControl first_page_read(const Document& selector);

}  // namespace vantoril::document_sync
