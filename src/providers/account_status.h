#pragma once
// What a provider's CLI reports about the sign-in of one account: the status
// commands' arguments and the reading of their output. Running the check is
// the caller's (it needs a Codex session or a terminal screen).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "json/value.h"
#include "platform/process.h"
#include "providers/catalogue.h"

namespace vantoril::providers {

struct AccountStatus {
    std::string summary;     // lines joined by line feeds; empty for Codex
    json::Value account;     // Codex: the account document; null otherwise
    json::Value rate_limits; // Codex: the rate-limits document; null otherwise
    bool operator==(const AccountStatus&) const = default;
};

inline constexpr std::size_t account_output_limit = 16384;  // bytes accepted; one more is read
inline constexpr std::string_view unrecognised_account_status =
    "Provider returned no recognized account status. Check its sign-in controls below.";

// The arguments after the command's own for the status command; empty for Codex.
std::vector<std::string> account_status_arguments(ProviderCli cli);

// Judges what the reader sent: none (timed out or gone), a read failure or the bytes.
Result<std::string> judge_account_output(const std::optional<Result<std::string>>& message);

// Every non-empty value of an entry whose name contains KEY or TOKEN becomes "[redacted]".
std::string redact_account_output(std::string text, const platform::VariableList& entries);

// The provider's reading of the redacted output (Claude Code: the raw text;
// the others: the text as a 40x160 screen shows it). Empty: nothing recognised.
std::string interpret_claude_status(std::string_view text);
std::string interpret_opencode_status(std::string_view screen);
std::string interpret_listed_status(std::string_view screen);  // Kiro CLI and Cursor

// The reading for `cli`, or the failure when it recognised nothing.
Result<AccountStatus> interpret_account_status(ProviderCli cli, std::string_view text, std::string_view screen);

}  // namespace vantoril::providers
