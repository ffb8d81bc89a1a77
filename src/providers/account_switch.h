#pragma once
// Moving an agent to another account of its provider: which account the
// automatic step picks, the handoff a Codex conversation resumes from, and the
// change to the saved conversation that is written before the switch takes effect.
// The desk side (stopping the old session, starting the new one) is the caller's.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "storage/conversation_profile.h"
#include "storage/provider_account.h"
#include "storage/settings.h"

namespace vantoril::providers {

inline constexpr std::size_t switch_attempt_limit = 32;

// Stored accounts that may serve the provider environment of the folder, in stored order.
std::vector<storage::ProviderAccount> collect_switchable_accounts(const storage::Settings& settings,
                                                                  const std::string& folder);

// The next account for automatic switching, or none: eligible ids in order,
// skipping the current and the attempted ones; the candidate must be of the
// same provider and, unless paid accounts are allowed, not an API-key account.
std::optional<storage::ProviderAccount> choose_next_switch_account(
    const std::vector<storage::ProviderAccount>& candidates, providers::ProviderCli provider,
    std::optional<std::uint64_t> current, const storage::AccountSwitch& record);

// The session a new session resumes from: the id and its saved file.
struct Handoff {
    std::string session_id;
    std::string path;  // empty for providers that load by id alone
};

// The Codex handoff: the thread id with its rollout file (the live session's,
// else the saved one), which must be an absolute path of an existing regular file.
Result<Handoff> codex_handoff(const std::string& session_id, const std::optional<std::string>& live_rollout,
                              const std::optional<std::string>& saved_rollout);

// The Kiro handoff: the session id with its session JSON (the file the live
// session's Kiro home holds for it, else the saved one, extension "json"),
// which must be an absolute path of an existing regular file.
Result<Handoff> kiro_handoff(const std::string& session_id, const std::optional<std::string>& live_file,
                             const std::optional<std::string>& saved_file);

// The Claude handoff: the session id with its transcript (the one found for
// the live session, else the saved one), an absolute path of an existing
// regular file. Without one, a session that showed activity stays where it
// is, and one that did not moves as before its first prompt (no handoff).
Result<std::optional<Handoff>> claude_handoff(const std::string& session_id,
                                              const std::optional<std::string>& live_file,
                                              const std::optional<std::string>& saved_file, bool activity);

struct SwitchRequest {
    std::uint64_t agent_id = 0;
    std::optional<std::uint64_t> current;  // the account left; none: the provider's own login
    std::optional<std::uint64_t> target;
    bool restart = false;
    std::optional<std::string> old_session_id;  // live or saved session id
    std::optional<Handoff> handoff;             // none: switch before the first prompt
    storage::AccountSwitch record;              // the agent's record before the switch
};

// The agent's record after the switch, and the settings with its saved
// conversation updated; nothing is written. Refuses "This agent already uses
// that account." and "Account switch attempt limit reached".
struct SwitchOutcome {
    storage::AccountSwitch record;
    storage::Settings settings;
};
// Writes a switch's outcome into the kept agent's profile: its account, a copy
// of the switch state, restore on, and the thread to continue (empty for
// none). Without a kept agent of that id nothing changes; nothing is saved.
void store_account_switch_outcome(storage::Settings& settings, std::uint64_t agent_id,
                                  std::optional<std::uint64_t> account, const storage::AccountSwitch& record,
                                  const std::string& thread);
Result<SwitchOutcome> plan_account_switch(const storage::Settings& settings, const SwitchRequest& request);

// The transcript row a switch appends: title and text.
struct SwitchNotice {
    std::string title;
    std::string text;
};
SwitchNotice account_switch_notice(bool restart, bool before_first_prompt, providers::ProviderCli provider);

}  // namespace vantoril::providers
