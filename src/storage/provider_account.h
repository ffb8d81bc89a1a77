#pragma once
// Provider accounts and recent provider sessions as stored.
#include <cstdint>
#include <optional>
#include <string>

#include "json/record.h"
#include "providers/provider_table.h"

namespace vantoril::storage {

// Records keep a provider as the provider table names it: settings records
// by its stored kind ("Codex", "Kiro", ...; json_enum), manager records by its
// manager kind ("codex", "kiro", ...; lower_case_provider_kind_ops). A value
// in one spelling is refused where the other is declared.
using providers::ProviderCli;
// The lower-case spelling, for fields declared with json::retyped.
const json::TypeOps& lower_case_provider_kind_ops();

struct ProviderAccount {
    bool api_key = false;
    std::uint64_t id = 0;
    std::string name;
    ProviderCli provider = ProviderCli::Codex;

    bool operator==(const ProviderAccount&) const = default;
};

struct ProviderSessionRecord {
    ProviderCli provider = ProviderCli::Codex;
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
