#pragma once
// The environment of a provider child: the launch's entries (an account's
// entries first, then the launch's own), rewritten under a candidate profile,
// applied over the inherited environment with credentials withheld.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"
#include "base/result.h"

namespace vantoril::providers {

using platform::VariableList;

// --- Withheld and credential variables: the one list every launcher uses. ---

// Inherited names a provider child never gets under a candidate profile
// (ASCII case ignored; BASH_FUNC_ and NPM_CONFIG_ are prefixes).
bool is_withheld_name(std::string_view name);
// The inherited pair when its name is withheld, else none.
std::optional<VariableList::value_type> is_withheld_inherited_variable(const VariableList::value_type& variable);
// Names removed from every provider child: they load code into it.
bool is_loader_variable(std::string_view name);
// Removed when the launch runs on an isolated account, in this order.
const std::vector<std::string>& isolated_account_credential_names();
// OPENCODE_*, *_API_KEY, *_API_TOKEN, *_ACCESS_TOKEN, the AWS/Google files and keys.
bool is_provider_credential_variable(std::string_view name);

// --- Candidate profile rewriting. ---

struct CandidateEnvironment {
    VariableList variables;
    std::vector<std::filesystem::path> directories;  // to create before the child starts
};

inline constexpr std::string_view isolated_account_marker = "BRINMARSH_ISOLATED_ACCOUNT";
bool has_isolated_account_marker(const VariableList& variables);

Result<CandidateEnvironment> build_candidate_environment(const VariableList& caller);
Result<VariableList> prepare_candidate_environment(const VariableList& caller);
Result<void> validate_candidate_environment(const VariableList& caller);

// --- Composition. ---

// The child's whole environment: `inherited`, then `overrides` (e.g. TERM),
// inherited names withheld under a candidate profile and loader names always,
// the isolated-account credential names when `prepared` holds the marker, the
// provider credentials when it holds BRINMARSH_OPENCODE_ACCOUNT; then every
// pair of `prepared` in order (a later one wins).
VariableList compose_child_environment(const VariableList& inherited, const VariableList& overrides,
                                       const VariableList& prepared, bool candidate_active);

// Prepares `entries` (the account's, then the launch's) and composes them over
// this process's environment. Creates the candidate folders it names.
Result<VariableList> prepare_child_environment(const VariableList& entries, const VariableList& overrides = {});

}  // namespace vantoril::providers
