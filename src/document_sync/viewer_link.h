#pragma once
// One viewer link to a remote workspace: the state kept across its
// connections and, for each connected phase, the sync loop on a thread of its
// own (joined when the phase closes). The window reads it through snapshots
// and queues document requests and commands; each command gets an identity
// that begins with its deadline on the host's clock, then 16 random bytes.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "base/result.h"
#include "document_sync/document_server.h"
#include "document_sync/remote_documents.h"
#include "document_sync/viewer_session.h"
#include "workspace_net/connection_tasks.h"

namespace vantoril::document_sync {

inline constexpr std::uint64_t kCommandLifetimeMs = 60000;
inline constexpr std::size_t kViewerRequestCapacity = 32;
inline constexpr std::size_t kDictationQueueCapacity = 64;
inline constexpr std::string_view kDictationOpening = "polvane-dictation-v1";
inline constexpr std::string_view kDictationQueueFull = "Remote dictation queue is full; retry";
// The embedders' refusal while the host cannot take commands.
inline constexpr std::string_view kHostOffline = "Host is offline or administration is disabled";
inline constexpr std::string_view kNotConnected = "Remote workspace is not connected";
inline constexpr std::string_view kNoCommandIdentity = "Cannot allocate command identity";
inline constexpr std::string_view kWaitingForHostState = "Waiting for host state";
inline constexpr std::string_view kInvalidCommand = "Invalid command";
inline constexpr std::string_view kCommandTooLarge = "Command exceeds size limit";
inline constexpr std::string_view kCommandQueueFull = "Remote command queue is full";
inline constexpr std::string_view kViewerDisconnected = "Remote viewer is disconnected";
inline constexpr std::string_view kConversationNotLoaded = "Conversation has not loaded";
inline constexpr std::string_view kNoHistoryPaging = "Host does not support history paging";
inline constexpr std::string_view kNoOlderMessages = "No older retained messages";
inline constexpr std::string_view kViewerRequestQueueFull = "Remote request queue full";
inline constexpr std::string_view kViewerClosed = "Remote viewer closed";

// The request for the page of a conversation before its oldest row held,
// from the "_sync" member the document client gives the held value.
Result<ClientControl> older_conversation_page_request(const RemoteDocumentsSnapshot& snapshot,
                                                      const Document& conversation);

class ViewerLink {
public:
    struct Clocks {
        std::function<std::uint64_t()> monotonic_ms;
    };
    ViewerLink(std::string remote_workspace, std::shared_ptr<workspace_net::RemoteSessionStatus> status,
               std::function<bool()> session_current = {}, Clocks clocks = {});
    ~ViewerLink();
    ViewerLink(const ViewerLink&) = delete;
    ViewerLink& operator=(const ViewerLink&) = delete;

    // The connected phase, from the connection task. `send` carries one message to the host.
    void phase_opened(const std::string& host_incarnation, const std::string& route_text,
                      std::function<bool(std::string)> send);
    void phase_message(std::string bytes);
    // The loop ended by itself: the connection is to end.
    bool phase_finished() const { return finished_.load(); }
    // Ends the phase; what only its connection could finish (paged reads, a
    // snapshot in progress, the document client's subscriptions) is dropped.
    void phase_closed();
    // The hooks of a connected session whose messages travel through `outgoing`.
    workspace_net::ConnectedSessionIo session_io(std::shared_ptr<workspace_net::PeerMessageQueue> outgoing);
    // The connection task stopped for good: every later request is refused as a full queue would be.
    void task_stopped() { requests_closed_ = true; }

    // Window thread.
    void set_wake(std::function<void()> wake);
    RemoteDocumentsSnapshot snapshot() const;
    // Fails with "Remote request queue full" when it cannot be queued.
    Result<void> request_document(const Document& selector);
    // Asks the host for the conversation's page before its oldest row held.
    Result<void> request_older_page(const Document& conversation);
    // The command's identity, or why it was not queued.
    Result<std::string> submit(const workspace_net::Action& action);
    // Dictation on the same channel: the opening asks for the host's
    // capabilities; a packet goes as it is; the host's replies are taken in
    // the order they came.
    Result<void> open_dictation();
    Result<void> send_dictation(std::string packet);
    std::vector<json::Value> take_dictation_replies();
    const std::string& remote_workspace() const { return remote_workspace_; }

private:
    class Channel;

    std::string remote_workspace_;
    std::shared_ptr<workspace_net::RemoteSessionStatus> label_;
    std::function<bool()> session_current_;
    Clocks clocks_;
    std::shared_ptr<SharedDocumentView> view_ = std::make_shared<SharedDocumentView>();
    std::shared_ptr<RemoteViewerStatus> status_ = std::make_shared<RemoteViewerStatus>();
    std::shared_ptr<ViewerCommandQueue> queue_ = std::make_shared<ViewerCommandQueue>(kViewerRequestCapacity);
    std::shared_ptr<ViewerCommandQueue> dictation_ = std::make_shared<ViewerCommandQueue>(kDictationQueueCapacity);
    std::unique_ptr<ViewerSessionState> state_;  // the phase thread's while it runs

    mutable std::mutex mu_;
    std::function<void()> wake_;
    std::set<std::string> submitted_;

    std::unique_ptr<Channel> channel_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> finished_{false};
    std::atomic<bool> requests_closed_{false};
    std::thread thread_;
};

// The window's requests to the active viewer, null once none is active:
// without one a command is "Remote workspace is not connected", a document
// "Remote viewer closed" and an older page "Remote viewer is disconnected".
Result<std::string> submit_remote_workspace_command(ViewerLink* active, const workspace_net::Action& action);
Result<void> request_remote_document(ViewerLink* active, const Document& selector);
Result<void> request_older_history(ViewerLink* active, const Document& conversation);

}  // namespace vantoril::document_sync
