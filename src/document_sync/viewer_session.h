#pragma once
// The viewer's side of one connected phase: it opens the exchange with the
// record-stream catch-up, the document-sync probe and, for every command
// still awaiting its receipt, a query, or the command itself again when the
// host never answered it (it may never have arrived; the host runs an
// identity once), then wakes every 50 ms and on every
// message, sends at most one queued item a tick, applies what arrives and
// publishes it to the shared status the window reads. What outlives a
// connection (awaiting receipts, the stream copy, the document client) is
// kept in ViewerSessionState.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "document_sync/document_client.h"
#include "document_sync/record_stream.h"
#include "document_sync/remote_messages.h"
#include "workspace_net/link_state.h"

namespace vantoril::document_sync {

inline constexpr std::uint64_t kViewerTickMs = 50;
inline constexpr std::size_t kMaxAwaitingReceipts = 64;
inline constexpr std::size_t kMaxPendingReads = 8;
inline constexpr std::size_t kMaxDictationReplies = 64;
inline constexpr std::size_t kMaxCommandOutcomes = 64;
inline constexpr std::size_t kMaxStatusDocuments = 8;
inline constexpr std::size_t kSidePacketsPerTick = 16;
inline constexpr std::string_view kTooManyAwaiting = "Too many commands are awaiting receipts; this request was not sent";
inline constexpr std::string_view kSynchronizing = "Synchronizing\u2026";

// What the window reads; every field under `mu`.
struct RemoteViewerStatus {
    std::mutex mu;
    std::string status_text;
    std::shared_ptr<const DocumentRows> records;
    std::optional<std::uint64_t> host_clock_ms;           // the host's last word on its clock
    std::optional<std::uint64_t> host_clock_received_ms;  // when it came, on the loop's monotonic clock
    std::deque<json::Value> dictation_replies;
    std::map<std::string, Reply> command_outcomes;
    std::map<std::string, std::shared_ptr<const json::Value>> documents;  // paged reads, by read id
    std::map<std::string, std::string> document_errors;
};

// An item the window queues: a control, or bytes sent as they are.
struct RawItem {
    std::string bytes;
};
using ViewerRequest = std::variant<ClientControl, RawItem>;

// The window's queue into the loop; bounded, never blocking.
class ViewerCommandQueue {
public:
    explicit ViewerCommandQueue(std::size_t capacity = 256) : capacity_(capacity) {}
    bool push(ViewerRequest item);
    std::optional<ViewerRequest> try_pop();

private:
    std::mutex mu_;
    std::size_t capacity_;
    std::deque<ViewerRequest> items_;
};

// Kept across the connections of one viewer link.
struct ViewerSessionState {
    ViewerSessionState(std::shared_ptr<SharedDocumentView> view, std::function<std::uint64_t()> now_ms)
        : client(std::move(view), std::move(now_ms)) {}
    DocumentClient client;
    RecordStreamState stream;
    std::set<std::string> awaiting;
    // The awaiting commands the host has not answered yet, kept whole to be sent again.
    std::map<std::string, ClientControl> unanswered;
    std::map<std::string, PageAssembly> pending_reads;  // emptied after each connection
};

// Whether the loop may send a request the window queued: a history page only
// while the client admits it (and marks it fetching), a first-page read only
// when the client's subscriptions cannot take it over; the rest pass.
bool screen_viewer_request(DocumentClient& client, const ClientControl& request);

// The loop's way to the host.
class ViewerChannel {
public:
    virtual ~ViewerChannel() = default;
    virtual bool send(std::string bytes) = 0;
    // The next message, waiting at most `wait_ms`; `closed` once none can come.
    virtual std::optional<std::string> receive(std::uint64_t wait_ms, bool& closed) = 0;
};

struct ViewerLoopSetup {
    StreamBinding binding;
    std::string route_text;  // "Connected directly", ...
    ViewerSessionState* state = nullptr;
    std::shared_ptr<RemoteViewerStatus> status;
    std::shared_ptr<ViewerCommandQueue> queue;
    // Messages of the protocol that shares the channel (dictation), sent as they are, several a tick.
    std::shared_ptr<ViewerCommandQueue> side;
    std::function<bool()> session_current;        // the product session is still the viewer's
    // The link's label and state follow the status text.
    std::function<void(const std::string&, workspace_net::LinkState)> on_status_text;
    std::function<std::uint64_t()> now_ms;        // monotonic
};

// One connected phase, step by step (the tests drive the steps themselves).
class ViewerSyncLoop {
public:
    ViewerSyncLoop(ViewerLoopSetup setup, ViewerChannel& channel);
    // The catch-up request, the sync probe and the receipt queries. False ends.
    bool open();
    bool on_tick();
    bool on_message(std::string_view bytes);

private:
    bool send_control(const ClientControl& control);
    bool admit_read(const ClientControl::Read& read);
    bool send_command(const ClientControl& control, const std::string& id);
    bool send_fragments(const ClientControl& control);
    bool on_reply(const Reply& reply);
    void set_status_text(const std::string& text, workspace_net::LinkState state);
    bool snapshot_complete() const;

    ViewerLoopSetup setup_;
    ViewerChannel& channel_;
    // The last text this phase wrote: the label may show another one
    // ("Reconnecting…" from the connection), so the first write goes through.
    std::optional<std::string> written_text_;
};


// Runs the phase on this thread until it ends or `stop` is set.
void run_remote_viewer_sync_loop(ViewerLoopSetup setup, ViewerChannel& channel, const std::atomic<bool>& stop);

// The catch-up cursor: the last completed cursor of the same stream; a copy
// without a completed snapshot asks past any cursor, so the host sends one.
CatchupRequest viewer_catch_up(RecordStreamState& stream, const StreamBinding& binding);

// Bounded outcome map: when full and the key is new, the smallest key goes first.
template <class V>
void put_bounded(std::map<std::string, V>& map, const std::string& key, V value, std::size_t limit) {
    if (!map.count(key) && map.size() >= limit && !map.empty()) map.erase(map.begin());
    map.insert_or_assign(key, std::move(value));
}

}  // namespace vantoril::document_sync
