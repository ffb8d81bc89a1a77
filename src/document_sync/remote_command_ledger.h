#pragma once
// The host's ledger of admitted remote commands: one receipt per command
// identity, kept in the manager state. A replay is answered from its receipt;
// an identity bound to another payload is refused.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "document_sync/document_selector.h"
#include "document_sync/remote_messages.h"
#include "document_sync/target_containment.h"
#include "manager/manager_records.h"

namespace vantoril::document_sync {

inline constexpr std::size_t kMaxLedgerReceipts = 4096;
inline constexpr std::size_t kMaxCommandIdBytes = 96;
inline constexpr std::uint64_t kDispatchWindowMs = 65000;
inline constexpr std::size_t kMaxCommandJsonBytes = 2096128;
inline constexpr std::size_t kMaxReceiptDetailBytes = 8192;
inline constexpr std::uint64_t kReceiptRetentionMs = 120000;

// Each device has its own share of the ledger; all viewers together keep
// within the ledger's budget, and the rest of the manager state is the host's.
inline constexpr std::size_t kLedgerDeviceReceipts = 1024;
inline constexpr std::size_t kLedgerBudgetBytes = 4194304;
// A receipt of a command at the size limit fits a share on its own.
inline constexpr std::size_t kLedgerDeviceShareBytes = 2162688;

inline constexpr std::string_view kAcceptancePending = "Durable acceptance pending";
inline constexpr std::string_view kLedgerFull = "Command ledger is full; retained identities cannot be replayed";
inline constexpr std::string_view kDeviceShareFull =
    "This device's share of the command ledger is full; send more once its receipts expire";

// Who a command arrives under; built from the viewer's admitted session, never stored.
struct CommandAuthority {
    std::string principal;
    std::string device;
    std::string remote_workspace;
    std::string incarnation;
    std::uint64_t workspace = 0;
    std::uint64_t expires_at_ms = 0;  // wall clock
};

// The deadline an identity carries: the decimal number before its first '-'.
std::optional<std::uint64_t> command_deadline(std::string_view id);

// The refusal of a command this authority may not run. Every command must carry a deadline.
Result<void> check_command_identity(const CommandAuthority& authority, const Command& command, std::uint64_t now_ms,
                                    bool authority_valid);

// The command in the ledger's stored form (its action as a JSON value).
manager::Command stored_command(const Command& command);

// The compact JSON bytes a command is measured by: members in declaration
// order, the action in its compact form, no whitespace.
Result<std::string> encode_command_json(const Command& command);

// The payload digest. A command carrying a pairing token is digested with
// HMAC-SHA256 under the host's secret, so the receipt cannot confirm a guessed token.
Result<std::string> ledger_command_digest(const Command& command, std::string_view host_secret);
std::string hmac_sha256_hex(std::string_view key, std::string_view message);

// The retained copy with sensitive input removed; the flag tells whether anything was.
std::pair<Command, bool> without_sensitive_input(const Command& command);

// A new receipt, or the stored one for a replay; a failure is the refusal text.
// Changes nothing on refusal. The intake calls it, and
// record_ledger_external_result, only through the storage-gated wrappers in
// host_request_intake.h (admit_remote_command_gated, run_accepted_remote_command,
// record_remote_command_result).
Result<manager::Receipt> admit_command_to_ledger(manager::ManagerSnapshot& state, const CommandAuthority& authority,
                                              const Command& command, std::uint64_t now_ms, bool authority_valid,
                                              std::string_view host_secret, const WorkspaceTargets& targets);

const manager::Receipt* find_remote_receipt(const std::vector<manager::Receipt>& ledger,
                                            const CommandAuthority& authority, std::string_view id);
manager::Receipt* find_remote_receipt(std::vector<manager::Receipt>& ledger, const CommandAuthority& authority,
                                      std::string_view id);

// A refused or failed receipt keeps only what its answer and its replays
// need: the operation's name, its digest and its detail.
void drop_refused_payload(manager::Receipt& receipt);
// The bytes a receipt takes of its device's share: its compact JSON length.
std::size_t ledger_receipt_bytes(const manager::Receipt& receipt);

// The result of an operation run outside the manager state.
enum class ObservedClass : std::uint8_t { Refused = 0, Uncertain = 1, Succeeded = 2 };
struct ObservedResult {
    ObservedClass result = ObservedClass::Uncertain;
    std::string text;
};
// The outcome of a successful run of this action: queued or completed.
manager::ReceiptState success_outcome(const workspace_net::Action& action);
// An outcome text cut to what a receipt's detail holds, at a character boundary.
std::string fit_receipt_detail(std::string text);
Result<void> record_ledger_external_result(manager::ManagerSnapshot& state, const CommandAuthority& authority,
                                    std::string_view id, const ObservedResult& result);

// The restart rule (executing becomes uncertain) is the manager state's restart recovery.
Result<void> validate_remote_command_ledger(const std::vector<manager::Receipt>& ledger);

// Keys the intake derives from an authority.
std::string remote_command_key(const CommandAuthority& authority, std::string_view id);
std::string page_read_key(const CommandAuthority& authority, const Document& selector);
std::string document_source_key(const CommandAuthority& authority, const Document& selector);
std::pair<std::string, std::string> authority_source_identity(const CommandAuthority& authority);

// The host's secret for keyed receipt digests: read from its owner-only file,
// or made and written there when the file is missing. A file that is present
// but unreadable or malformed is refused and kept.
Result<std::string> load_or_create_ledger_secret(const std::filesystem::path& path);

}  // namespace vantoril::document_sync
