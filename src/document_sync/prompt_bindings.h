#pragma once
// What a remote command's receipt refers to beside the ledger: the delivery or
// manager event that carries a viewer's message, the receipt's stable key and
// reply, and a terminal desk's one-line activity text.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "document_sync/remote_messages.h"
#include "manager/manager_records.h"

namespace vantoril::document_sync {

inline constexpr std::size_t kManagerInstructionLimit = 49152;
inline constexpr std::size_t kTerminalActivityChars = 120;

// Hands a user's message to a manager (as an event) or a worker (as a
// delivery); returns "event-N" or "delivery-N".
Result<std::string> deliver_user_message(manager::ManagerSnapshot& state, std::uint64_t agent, std::string text);

// Whether the delivery or event a receipt's binding names still waits to be handled.
bool prompt_binding_pending(const manager::Receipt& receipt, const manager::ManagerSnapshot& state);

// "remote-" and the SHA-256 of the receipt's ledger key.
std::string remote_receipt_key(const manager::Receipt& receipt);

Reply receipt_reply(const manager::Receipt& receipt);

// Compare-and-set of a terminal's activity text.
Result<void> set_terminal_activity(std::string& current, std::string_view expected, std::string text);

}  // namespace vantoril::document_sync
