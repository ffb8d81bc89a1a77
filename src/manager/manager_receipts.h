#pragma once
// Durable receipts of agents' tool calls: recording with bounded retention
// shared fairly among the agents, tombstones, the namespace registry, and the
// lookups tool execution uses.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/result.h"
#include "json/value.h"
#include "manager/manager_records.h"

namespace vantoril::manager {

inline constexpr std::size_t kReceiptLimit = 256;
inline constexpr std::uint64_t kReceiptBodyBudget = 2097152;
inline constexpr std::size_t kTombstoneLimit = 4096;
// Tombstones a full queue gives up at once.
inline constexpr std::size_t kTombstoneDropBatch = 64;
inline constexpr std::size_t kNamespaceLimit = 4096;
// Fingerprints of dropped calls the profile keeps (2 MiB of text) and an agent
// keeps, and how many an agent past a limit gives up at once. They are the
// first to go when the state would outgrow its file's gate.
inline constexpr std::size_t kForgottenCallLimit = 262144;
inline constexpr std::size_t kForgottenCallsPerAgent = 16384;
inline constexpr std::size_t kForgottenCallDropBatch = 1024;

// Past a limit the oldest record of the agent holding the most goes first:
// an agent's calls only ever push out its own records while it holds more
// than another, and no count of calls refuses a caller.
void insert_tool_receipt(ManagerSnapshot& state, ToolReceipt receipt);
void record_tool_receipt(ManagerSnapshot& state, std::uint64_t actor_id, std::string_view namespace_name,
                         std::string_view call_id, std::string_view canonical_request, ReceiptClass receipt_class,
                         std::string_view body);
// The call's live receipt given its outcome in place (an intent settled);
// recorded anew when it has left the live receipts.
void settle_tool_receipt(ManagerSnapshot& state, std::uint64_t actor_id, std::string_view namespace_name,
                         std::string_view call_id, std::string_view canonical_request, ReceiptClass receipt_class,
                         std::string_view body);
// A change written outside the manager state (the settings file) first
// saves its intent: an uncertain receipt naming the change, with the answer
// it will give and what tells, after a restart, whether it landed.
struct ToolIntent {
    std::string text;  // "<what> admitted; its outcome was not recorded"
    json::Value reply;
    json::Value effect;
    bool operator==(const ToolIntent&) const = default;
};
std::string write_tool_intent_body(const ToolIntent& intent);
// None when the body is no intent.
std::optional<ToolIntent> read_tool_intent(std::string_view body);
// The call's live intent receipt, if it holds one for this canonical digest.
std::optional<ToolIntent> find_tool_intent(const ManagerSnapshot& state, std::uint64_t actor_id,
                                           std::string_view namespace_name, std::string_view call_id,
                                           std::string_view canonical_digest);

// True when records of the namespace were dropped to bound the tombstones
// (the stored `retired` mark; older files set it on the same occasion): an
// unknown call ID there may be one whose record was dropped.
bool receipt_namespace_forgot_calls(const ManagerSnapshot& state, std::uint64_t actor_id,
                                    std::string_view namespace_name);

struct ReceiptLookup {
    std::variant<std::monostate, ToolReceipt, ReceiptTombstone> found;  // none, live, tombstone
    // Nothing found, but the agent made this call once and its record was
    // dropped: its effect may exist.
    bool forgotten = false;
    bool operator==(const ReceiptLookup&) const = default;
};
bool is_forgotten_tool_call(const ManagerSnapshot& state, std::uint64_t actor_id, std::string_view call_id);
// Gives up at least `bytes` of forgotten calls' text (the agent holding the
// most first, its oldest first) while any are held; the bytes given up.
std::uint64_t shed_forgotten_calls(ManagerSnapshot& state, std::uint64_t bytes);
ReceiptLookup find_tool_receipt(const ManagerSnapshot& state, std::uint64_t actor_id, std::string_view namespace_name,
                                std::string_view call_id);
// The newest record, in any of the agent's namespaces (its provider sessions),
// of the call ID and canonical request digest whose effect may exist: applied
// or uncertain.
ReceiptLookup find_committed_tool_receipt(const ManagerSnapshot& state, std::uint64_t actor_id,
                                          std::string_view call_id, std::string_view canonical_digest);
// The call's record in the namespace; else its committed record in another.
ReceiptLookup find_agent_tool_receipt(const ManagerSnapshot& state, std::uint64_t actor_id,
                                      std::string_view namespace_name, std::string_view call_id,
                                      std::string_view canonical_digest);
// The namespace is recorded, or the registry has room for it or a namespace it can reclaim.
bool has_receipt_namespace_room(const ManagerSnapshot& state, std::uint64_t actor_id, std::string_view namespace_name);
std::optional<std::string> find_receipt_namespace_by_session(const ManagerSnapshot& state, std::uint64_t actor_id,
                                                             std::string_view provider_session_id);
// The session's namespace, opened ("ns-" and 16 hex digits of a new id) when
// missing; a full registry first reclaims a namespace that holds nothing.
Result<std::string> open_receipt_namespace(ManagerSnapshot& state, std::uint64_t actor_id,
                                           std::string_view provider_session_id);

}  // namespace vantoril::manager
