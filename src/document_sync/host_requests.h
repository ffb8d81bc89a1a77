#pragma once
// What a viewer's document server hands to the host's window and how the
// window answers: one queued request with a one-shot reply slot, on a
// bounded channel that the server only ever offers to without waiting.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "document_sync/document_batch.h"
#include "document_sync/remote_command_ledger.h"
#include "document_sync/remote_messages.h"

namespace vantoril::document_sync {

// Whether the viewer's session is still admitted; the host link clears it.
struct SessionLiveness {
    std::atomic<bool> admitted{true};
};

// An owner sample of one subscription: the host's own request form, never on
// the wire.
struct SampleRequest {
    Document document;
    std::optional<Cursor> cursor;
    std::optional<RowChronology> lower;
    bool history = false;
    bool operator==(const SampleRequest&) const = default;
};

// The window's answer to a sample: a batch, nothing to send, or a refusal.
struct SyncSample {
    std::string id;
    std::optional<Batch> batch;
    std::optional<std::string> refusal;
    bool operator==(const SyncSample&) const = default;
};

using HostAnswer = std::variant<Reply, SyncSample>;

namespace detail {
struct SlotState {
    std::mutex mu;
    std::optional<HostAnswer> answer;
    bool sender_gone = false;
    bool receiver_gone = false;
    std::function<void()> notify;
};
}  // namespace detail

// The window's end of a reply slot: at most one answer; dropping it unanswered
// tells the receiver the slot was dropped.
class ReplySender {
public:
    ReplySender() = default;
    explicit ReplySender(std::shared_ptr<detail::SlotState> state) : state_(std::move(state)) {}
    ReplySender(ReplySender&&) noexcept = default;
    ReplySender& operator=(ReplySender&& other) noexcept;
    ReplySender(const ReplySender&) = delete;
    ReplySender& operator=(const ReplySender&) = delete;
    ~ReplySender();

    // False when the slot was answered already (or has no receiver); a gone
    // receiver takes and drops it.
    bool put(HostAnswer answer);
    bool answered() const;

private:
    void release();
    std::shared_ptr<detail::SlotState> state_;
};

// The server's end.
class ReplyReceiver {
public:
    enum class State : std::uint8_t { Waiting, Answered, Dropped };
    ReplyReceiver() = default;
    explicit ReplyReceiver(std::shared_ptr<detail::SlotState> state) : state_(std::move(state)) {}
    ReplyReceiver(ReplyReceiver&&) noexcept = default;
    // Lets go of the slot it held as the destructor does.
    ReplyReceiver& operator=(ReplyReceiver&& other) noexcept;
    ReplyReceiver(const ReplyReceiver&) = delete;
    ReplyReceiver& operator=(const ReplyReceiver&) = delete;
    ~ReplyReceiver();

    State state() const;
    // The answer once it came; empty while waiting or after a drop.
    std::optional<HostAnswer> take();
    // Called (from the window's thread) when an answer arrives or the sender
    // goes.
    void on_ready(std::function<void()> notify);

private:
    void release();
    std::shared_ptr<detail::SlotState> state_;
};

std::pair<ReplySender, ReplyReceiver> make_reply_slot();

struct HostRequest {
    enum class Kind : std::uint8_t { Sync, Command, ReceiptQuery, Read, Raw };
    Kind kind = Kind::Raw;
    std::string id;
    // Sync: the sample; a Sync in any other form has `sample_form` false.
    SampleRequest sample;
    bool sample_form = true;
    Command command;   // Command
    PageRequest read;  // Read
    CommandAuthority authority;
    std::shared_ptr<const SessionLiveness> session;
    ReplySender reply;

    bool session_still_admitted() const { return session && session->admitted.load(); }
};

// Bounded; offers never wait.
class HostRequestChannel {
public:
    explicit HostRequestChannel(std::size_t capacity = 64) : capacity_(capacity) {}
    // The request back when the channel is full or closed.
    std::optional<HostRequest> offer(HostRequest request);
    std::optional<HostRequest> try_receive_host_request();
    void close();
    std::size_t size() const;

private:
    mutable std::mutex mu_;
    std::deque<HostRequest> queue_;
    std::size_t capacity_;
    bool closed_ = false;
};

}  // namespace vantoril::document_sync
