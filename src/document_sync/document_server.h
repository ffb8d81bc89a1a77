#pragma once
// The host's document server for one admitted viewer session: the opening
// with the host clock and the record stream, the 50 ms tick, subscriptions and
// their deliveries, and the forwarding of commands, receipt queries and page
// reads to the window. It never reconnects: it ends when the viewer goes, the
// authority lapses, a send fails or the viewer breaks the protocol.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "document_sync/command_upload.h"
#include "document_sync/host_requests.h"
#include "document_sync/record_stream.h"
#include "document_sync/subscription_table.h"

namespace vantoril::document_sync {

inline constexpr std::uint64_t kServerTickMs = 50;
inline constexpr std::size_t kMaxPendingHostReplies = 32;
inline constexpr std::size_t kMaxRequestIdBytes = 8192;
inline constexpr std::string_view kSyncProbeId = "polvane-document-sync-v1";

inline constexpr std::string_view kReadQueueFull = "Host request queue is full; retry later";
inline constexpr std::string_view kRequestQueueFull = "Host request queue is full; request was not dispatched";
inline constexpr std::string_view kReadChannelFull = "Host request queue is full; retry this read later";
inline constexpr std::string_view kRequestChannelFull = "Host request queue is full; this request was not dispatched";
inline constexpr std::string_view kResponseInterrupted =
    "Host response was interrupted; query the durable receipt before retrying "
    "an action";

inline constexpr std::uint64_t kRecordStreamIntervalMs = 1000;

// The host's record stream, shared by the window's publisher and every server.
struct RecordStreamSource {
    std::mutex mu;
    RecordStream stream;
    std::optional<std::uint64_t> published_revision;  // the publisher's mark of what it last put in

    // The publisher's word that `stream` changed: every server of the stream
    // wakes to bring its viewer up to date.
    void announce_change();
    // How many changes were announced so far.
    std::uint64_t announced() const { return announced_.load(); }
    // `wake` is called on every announcement until the id is dropped.
    std::uint64_t watch(std::function<void()> wake);
    void unwatch(std::uint64_t id);

private:
    std::atomic<std::uint64_t> announced_{0};
    std::mutex watchers_mu_;
    std::uint64_t next_watcher_ = 0;
    std::vector<std::pair<std::uint64_t, std::function<void()>>> watchers_;
};

// The server's way to the viewer. Sends fail (false) when the link is gone or
// a send could not finish within its time.
class ServerLink {
public:
    virtual ~ServerLink() = default;
    virtual bool send(std::string bytes) = 0;
    // Record stream messages and chunk packets go on the document lane, apart
    // from replies; a link of one lane sends them like any other.
    virtual bool send_document(std::string bytes) { return send(std::move(bytes)); }
    // The next viewer message, waiting at most `wait_ms`; none on time-out.
    // `closed` is set once no message can come any more.
    virtual std::optional<std::string> receive(std::uint64_t wait_ms, bool& closed) = 0;
    // Makes a waiting `receive` return early.
    virtual void interrupt() = 0;
};

// A link whose viewer messages wait in an inbox that another thread fills.
class InboxServerLink : public ServerLink {
public:
    std::optional<std::string> receive(std::uint64_t wait_ms, bool& closed) override;
    void interrupt() override;
    // False when `limit` messages already wait.
    bool deliver(std::string message, std::size_t limit = SIZE_MAX);
    // No message comes any more.
    void close();
    bool closed();

private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::string> inbox_;
    bool closed_ = false;
    bool woken_ = false;
};

// A protocol that shares the viewer's channel (the viewer's dictation). Its
// calls run on the server's thread.
struct ChannelCompanion {
    // The answer to a viewer message; none when the message is not its own.
    std::function<std::optional<std::string>(std::string_view)> on_message;
    // The answer to a "read" that opens it; none when `id` names another protocol.
    std::function<std::optional<std::string>(std::string_view id)> on_opening;
    // What it has to tell the viewer now.
    std::function<std::vector<std::string>()> on_tick;
};

struct DocumentServerSetup {
    CommandAuthority authority;  // expires_at_ms follows `expiry_ms`
    std::function<std::uint64_t()> now_ms;
    std::function<std::uint64_t()> expiry_ms;
    std::function<bool()> sign_in_current;
    std::shared_ptr<SessionLiveness> session;
    std::shared_ptr<HostRequestChannel> requests;
    std::function<void()> wake;  // the window's next frame
    std::shared_ptr<RecordStreamSource> records;
    std::shared_ptr<ChannelCompanion> companion;  // none: every message is this protocol's
    // False once the session no longer belongs to the host link that admitted
    // it (the link was replaced or stopped); none: it always does.
    std::function<bool()> on_host_link;
};

class DocumentServer {
public:
    DocumentServer(DocumentServerSetup setup, ServerLink& link);
    ~DocumentServer();
    DocumentServer(const DocumentServer&) = delete;
    DocumentServer& operator=(const DocumentServer&) = delete;

    // The opening: the host clock, then the viewer's catch-up request, answered
    // with the record stream. False ends the server.
    bool send_opening_clock();
    bool open(std::string_view first_message);

    bool authority_holds();
    bool on_viewer_message(std::string_view bytes);
    bool on_tick();
    // Takes in the announced record changes and sends them when the stream may
    // go out: at once after a quiet second, else when the second since the
    // last send ends.
    bool on_record_changes();
    // Sends the next packet of the outgoing delivery.
    bool on_transfer_turn();
    // Relays every answered (or dropped) host reply and the owner sample.
    bool on_host_replies();

    bool has_transfer() const { return table_.outgoing.has_value(); }
    std::uint64_t next_tick_ms() const { return next_tick_; }
    // When waiting record changes may go out; none while none wait.
    std::optional<std::uint64_t> next_stream_ms() const;
    bool sync_enabled() const { return sync_enabled_; }
    const SubscriptionTable& table() const { return table_; }
    std::size_t pending_replies() const { return pending_.size(); }

private:
    struct PendingReply {
        std::string id;
        ReplyReceiver reply;
    };
    bool send_reply(const Reply& reply);
    bool send_refusal(const std::string& id, std::string_view text);
    // Each message in order; the first that cannot be sent ends the batch.
    bool send_stream_message_batch(const std::vector<StreamMessage>& messages);
    bool on_control(ClientControl control);
    bool forward(HostRequest::Kind kind, std::string id, ClientControl control);
    bool apply(const TableStep& step, const std::string& id);
    std::optional<std::vector<StreamMessage>> stream_since(std::uint64_t position, bool& resynced);
    bool bring_stream_up_to_date(std::uint64_t now);

    DocumentServerSetup setup_;
    ServerLink& link_;
    SubscriptionTable table_;
    std::vector<PendingReply> pending_;
    CommandUpload upload_;
    StreamBinding binding_;
    std::uint64_t stream_position_ = 0;
    std::uint64_t next_stream_ = 0;  // a second after the stream last went out
    bool stream_waiting_ = false;    // the source has changes the viewer was not sent
    std::uint64_t announced_seen_ = 0;
    std::optional<std::uint64_t> watch_;
    std::uint64_t next_clock_ = 0;
    std::uint64_t next_tick_ = 0;
    bool sync_enabled_ = false;
};

// Runs the server on this thread until it ends or `stop` is set.
void run_document_server(DocumentServerSetup setup, ServerLink& link, const std::atomic<bool>& stop);

}  // namespace vantoril::document_sync
