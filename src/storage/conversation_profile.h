/*
 * Plain records for a saved agent, nested one in another: the profile holds its runtime, which
 * holds the account switch. Equality is defaulted at each level, so a difference in any field,
 * however deep, makes two profiles unequal.
 */
#pragma once
// A saved agent with its conversation runtime and account-switch state.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "storage/provider_account.h"

namespace vantoril::storage {

enum class Permissions : std::uint8_t { ReadOnly, Workspace, Auto, FullAccess };
const json::EnumDesc& json_enum(Permissions*);

struct AccountSwitch {
    std::optional<std::string> rollout_path;
    bool automatic = false;
    bool allow_paid = false;
    // Compared in order: {1, 2} and {2, 1} are unequal.
    std::vector<std::uint64_t> eligible;   // priority order
    std::vector<std::uint64_t> attempted;
    std::optional<std::string> previous_session;
    std::string handoff;
    bool new_session_pending = false;

    bool operator==(const AccountSwitch&) const = default;
};

struct ConversationRuntime {
    // Empty is distinct from ReadOnly, the enum's zero value.
    std::optional<Permissions> codex_permissions;
    bool startup_disabled = false;
    std::string reasoning_effort;
    // The underscore is needed because `switch` is a C++ keyword.
    AccountSwitch switch_;  // "switch"
    bool restore = false;
    std::string model;
    // Empty means no account is set, which an ID of 0 would not say.
    std::optional<std::uint64_t> account_id;

    bool operator==(const ConversationRuntime&) const = default;
};

struct ConversationProfile {
    ConversationRuntime runtime;
    std::uint64_t agent_id = 0;
    std::uint64_t workspace_id = 0;
    std::uint64_t group_id = 0;
    ProviderCli provider = ProviderCli::Codex;
    std::string name;
    // Takes part in equality beside workspace_id, so a changed position alone makes two profiles
    // differ.
    std::uint64_t workspace = 0;  // workspace position
    std::uint64_t group = 0;      // room position
    std::string thread_id;
    bool allow_edits = false;
    bool coordination = false;

    bool operator==(const ConversationProfile&) const = default;
};

}  // namespace vantoril::storage
