#pragma once
// Provider kinds, provider accounts and recent provider sessions as stored.
#include <cstdint>
#include <optional>
#include <string>

#include "json/enums.h"

namespace vantoril::storage {

// Stored spellings "Codex", "Kiro", "Cursor", "OpenCode", "Claude", in this order.
using ProviderKind = json::SettingsProviderKind;

struct ProviderAccount {
    bool api_key = false;
    std::uint64_t id = 0;
    std::string name;
    ProviderKind provider = ProviderKind::Codex;

    bool operator==(const ProviderAccount&) const = default;
};

struct ProviderSessionRecord {
    ProviderKind provider = ProviderKind::Codex;
    std::optional<std::uint64_t> account_id;
    std::string session_id;
    std::string label;
    std::uint64_t workspace_id = 0;
    std::string model;
    std::string reasoning_effort;
    std::optional<std::string> rollout_path;

    bool operator==(const ProviderSessionRecord&) const = default;
};

}  // namespace vantoril::storage
