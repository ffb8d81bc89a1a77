#pragma once
// Lookups over the stored settings and provider data that actions check a
// request against before they change anything, and the small list builders
// that name and number stored entries. Finders give the first match in stored
// order, or none; texts compare byte for byte.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "agents/claude/claude_records.h"
#include "agents/provider_conversation.h"
#include "commands/terminal_launch.h"
#include "manager/runtime/manager_runtime.h"
#include "providers/provider_table.h"
#include "storage/settings.h"

namespace vantoril::window {

// The saved terminal of workspace position `workspace` named `name` once its
// surrounding white space is trimmed.
const storage::LaunchProfile* find_launch_profile_by_name(const storage::Settings& settings, std::size_t workspace,
                                                          std::string_view name);
// What a new launch of a saved terminal keeps from it.
struct SavedLaunchIdentity {
    std::uint64_t id = 0;  // 0: none given yet
    bool own_history = false;
    std::optional<std::string> last_session;
};
SavedLaunchIdentity read_saved_launch_identity(const storage::LaunchProfile& profile);
// Whether a saved terminal of that workspace and name still has the revision
// the request saw.
bool saved_terminal_profile_unchanged(std::span<const storage::LaunchProfile> profiles, std::size_t workspace,
                                      std::string_view name, std::string_view expected_revision);
// The kept agent of that workspace and agent id at the expected revision.
storage::ConversationProfile* find_conversation_profile_at_revision(std::span<storage::ConversationProfile> conversations,
                                                                    std::uint64_t workspace, std::uint64_t agent,
                                                                    std::string_view expected_revision);
// The saved terminal of that workspace named like the terminal desk `entry_name`.
// The executor passes the desk's name rather than its position: its desk list
// is a snapshot taken before the rename.
storage::LaunchProfile* find_record_named_like_workspace_entry(std::span<storage::LaunchProfile> profiles,
                                                               std::size_t workspace, std::string_view entry_name);
const manager::FieldMoveOrphan* find_field_move_orphan(
    std::span<const manager::FieldMoveOrphan> orphans, std::uint64_t workspace, std::string_view plan_name,
    std::string_view plan_revision);
const agents::ProviderTask* find_provider_task_by_id(std::span<const agents::ProviderTask> tasks, std::string_view id);

// Accounts keep the provider table's order, so no mapping is needed here.
bool account_listed_for_provider(std::optional<std::uint64_t> account, std::span<const storage::ProviderAccount> accounts,
                                 providers::ProviderCli provider);
// `key` begins with "config:"; the rest names the option.
bool config_option_has_choice(std::span<const agents::ConfigOption> options, std::string_view key,
                              std::string_view value);

// For each position i in [first, last): the base name when `count` is 1, else
// the base name, a blank and i + 1.
std::vector<std::string> label_entries_by_name_or_position(std::string_view base, std::uint64_t count,
                                                           std::uint64_t first, std::uint64_t last);
// One fresh identity per entry, in order.
std::vector<std::uint64_t> allocate_identities_for_entries(std::span<const std::string> entries,
                                                           storage::Settings& settings);

// For every account of `provider`, in stored order: its id and, as label, its
// e-mail address as its last sign-in check reported it, else its name. The
// name stands in for the sign-in hint the account card shows: a drop-down
// entry must tell the accounts apart.
std::vector<AccountChoice> list_provider_account_labels(std::span<const storage::ProviderAccount> accounts,
                                                        providers::ProviderCli provider,
                                                        const AccountEmailLookup& email);

struct ExistingLoginChoice {
    providers::ProviderCli provider = providers::ProviderCli::Codex;
    std::string label;  // "<CLI> · existing login"
};
// For each listed provider whose CLI is located: the choice of that CLI's own
// login.
std::vector<ExistingLoginChoice> list_configured_provider_labels(std::span<const providers::ProviderCli> listed,
                                                                 std::span<const LocatedProvider> located);

}  // namespace vantoril::window
