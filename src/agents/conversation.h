#pragma once
// The display events every conversation (ACP, Claude, Codex) queues for the
// window and the manager, and the bounded queue that holds them.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vantoril::agents {

// Which delivery a prompt turn serves: no turn; a turn without a delivery;
// a turn for delivery id N.
struct DeliveryRef {
    enum class Kind : std::uint8_t { NoTurn, Undelivered, Delivery };
    Kind kind = Kind::NoTurn;
    std::uint64_t delivery_id = 0;

    static DeliveryRef no_turn() { return {}; }
    static DeliveryRef undelivered() { return {Kind::Undelivered, 0}; }
    static DeliveryRef delivery(std::uint64_t id) { return {Kind::Delivery, id}; }
    bool operator==(const DeliveryRef&) const = default;
};

// The outcome byte of TurnEnded, one coding for every provider.
enum class TurnOutcome : std::uint8_t { Completed = 0, Cancelled = 1, Failed = 2, LimitReached = 3, Lost = 4 };

// Status bytes of tool events: 0 other, 1 running, 2 completed, 3 failed, 4 cancelled.
enum class ToolStatus : std::uint8_t { Other = 0, Running = 1, Completed = 2, Failed = 3, Cancelled = 4 };

// How a notice reads: a failure, something the person should heed, or word
// for their information.
enum class NoticeTone : std::uint8_t { Error, Warning, Information };

namespace event {

struct Ready {  // tag 0
    std::vector<std::uint8_t> flags;
    bool operator==(const Ready&) const = default;
};
struct TurnStarted {  // tag 1
    std::uint8_t origin = 0;
    std::optional<std::string> provider_turn_id;
    DeliveryRef delivery;
    bool operator==(const TurnStarted&) const = default;
};
struct AgentMessageDelta {  // tag 2: text appended to the message's row
    std::string message_id;
    std::string text;
    bool operator==(const AgentMessageDelta&) const = default;
};
struct AgentMessage {  // tag 3: text replacing the message's row
    std::string message_id;
    std::string text;
    bool operator==(const AgentMessage&) const = default;
};
struct ToolStarted {  // tag 4
    std::string id;
    std::string title;
    std::string kind;
    bool operator==(const ToolStarted&) const = default;
};
struct ToolUpdated {  // tag 5
    ToolStatus status = ToolStatus::Other;
    std::optional<std::string> title;
    std::optional<std::string> output;
    std::string id;
    bool operator==(const ToolUpdated&) const = default;
};
struct ToolFinished {  // tag 6
    ToolStatus status = ToolStatus::Completed;
    std::optional<std::string> output;
    std::string id;
    std::string title;
    bool operator==(const ToolFinished&) const = default;
};
struct CommandOutput {  // tag 7: text appended to the item's output
    std::string item_id;
    std::string text;
    bool operator==(const CommandOutput&) const = default;
};
struct ApprovalRequested {  // tag 8
    std::string request_id;  // the request id as compact JSON text
    std::string title;
    bool question = false;  // questions for the person, not a permission to act
    bool operator==(const ApprovalRequested&) const = default;
};
struct ApprovalResolved {  // tag 9
    bool allowed = false;
    std::string request_id;
    bool operator==(const ApprovalResolved&) const = default;
};
struct ContextUsage {  // tag 10
    std::optional<std::uint64_t> used_tokens;
    std::optional<std::uint64_t> window_tokens;
    bool operator==(const ContextUsage&) const = default;
};
struct TurnEnded {  // tag 11
    std::uint8_t origin = 0;
    TurnOutcome outcome = TurnOutcome::Completed;
    std::optional<std::string> reply;
    std::optional<std::string> detail;
    DeliveryRef delivery;
    bool operator==(const TurnEnded&) const = default;
};
struct Notice {  // tag 12
    std::string text;
    NoticeTone tone = NoticeTone::Error;
    bool operator==(const Notice&) const = default;
};
struct StreamClosed {  // tag 13: the conversation cannot continue
    std::string text;
    bool operator==(const StreamClosed&) const = default;
};

}  // namespace event

// The variant index is the event's tag.
using ConversationEvent =
    std::variant<event::Ready, event::TurnStarted, event::AgentMessageDelta, event::AgentMessage, event::ToolStarted,
                 event::ToolUpdated, event::ToolFinished, event::CommandOutput, event::ApprovalRequested,
                 event::ApprovalResolved, event::ContextUsage, event::TurnEnded, event::Notice, event::StreamClosed>;

inline std::uint8_t event_tag(const ConversationEvent& event) { return static_cast<std::uint8_t>(event.index()); }

// TurnStarted, ApprovalRequested, ApprovalResolved, TurnEnded and StreamClosed
// are never evicted from a full queue.
bool is_protected_event(const ConversationEvent& event);

struct ConversationEntry {
    std::optional<std::uint64_t> turn;  // sequence number of the active turn
    // Provenance: ACP leaves it absent; Claude stamps only a turn's start
    // (when its prompt was sent) and end.
    std::optional<std::uint64_t> timestamp_ms;
    std::optional<std::int64_t> exit_code;
    std::optional<std::uint64_t> duration_ms;
    std::optional<std::string> command;
    std::optional<std::string> cwd;
    std::optional<std::string> session_id;  // the conversation's session at queuing
    std::optional<std::string> provider_turn_id;  // absent for ACP and Claude
    ConversationEvent event;
    bool operator==(const ConversationEntry&) const = default;
};

inline constexpr std::size_t conversation_entry_limit = 2048;

// The display-event queue of one conversation.
class ConversationEntries {
public:
    // Appends; when 2048 are queued the oldest unprotected entry is removed
    // first, and when every queued entry is protected the new one is dropped
    // (false).
    bool push(ConversationEntry entry);
    // Every queued entry, oldest first; the queue is left empty.
    std::vector<ConversationEntry> take();

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const std::deque<ConversationEntry>& queued() const { return entries_; }

private:
    std::deque<ConversationEntry> entries_;
};

}  // namespace vantoril::agents
