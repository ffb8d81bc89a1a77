#pragma once
// A structured message from one agent to another: the delivery the message
// command left, its manager trigger, and the call's receipt and outcome.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "json/value.h"
#include "manager/manager_records.h"
#include "manager/runtime/manager_runtime.h"

namespace vantoril::tools::handlers {

// The newest message delivery from `sender` to `recipient` under the
// correlation, with the first pending event that it triggered.
Result<json::Value> structured_message_result(const manager::ManagerSnapshot& state, std::uint64_t sender,
                                              std::uint64_t recipient, const std::string& correlation,
                                              std::string detail);

// The applied receipt and a successful outcome of a call; the oldest outcomes
// dropped while more than `retention` remain.
void record_applied_tool_call(manager::ManagerSnapshot& state, std::uint64_t actor, std::string_view namespace_name,
                              std::string_view call_id, std::string_view canonical_request,
                              std::string_view durable_key, std::string_view body, std::size_t retention);

// Sender and recipient already resolved; one gated mutation. A refused
// message leaves no delivery, so nothing of the call is kept.
Result<json::Value> send_structured_message(manager::runtime::ManagerRuntime& runtime, std::uint64_t sender,
                                            std::uint64_t recipient, const std::string& text,
                                            const std::string& correlation_id,
                                            std::optional<std::uint64_t> reply_to_delivery_id,
                                            std::string_view call_id, std::string_view durable_key,
                                            std::string_view canonical_request, std::string_view receipt_namespace);

}  // namespace vantoril::tools::handlers
