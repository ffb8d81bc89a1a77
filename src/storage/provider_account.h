#pragma once
// Provider kinds, provider accounts and recent provider sessions as stored.
#include <cstdint>
#include <optional>
#include <string>

#include "json/record.h"

namespace vantoril::storage {

// The five provider CLIs as records name them. Settings records spell them
// "Codex", "Kiro", "Cursor", "OpenCode", "Claude" (json_enum); manager records
// spell them "codex", "kiro", "cursor", "opencode", "claude" (lower_case_provider_kind_ops).
// A value in one spelling is refused where the other is declared.
enum class ProviderKind : std::uint8_t { Codex, Kiro, Cursor, OpenCode, Claude };
const json::EnumDesc& json_enum(ProviderKind*);
// The lower-case spelling, for fields declared with json::retyped.
const json::TypeOps& lower_case_provider_kind_ops();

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
