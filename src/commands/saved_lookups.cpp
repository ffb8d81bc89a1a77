/*
 * Finds saved records by their keys and builds the label and id lists that go with them. The
 * lookups scan in list order, return the first match and answer null or false when there is none.
 * Returned pointers refer to the caller's own container and hold only until it is changed. The
 * profile and conversation lookups that take an expected revision hash the record as it is now, so
 * a changed record counts as not found.
 */
#include "commands/saved_lookups.h"

#include "base/text.h"
#include "commands/record_revisions.h"
#include "storage/workspace_operations.h"

namespace vantoril::window {

const storage::LaunchProfile* find_launch_profile_by_name(const storage::Settings& settings, std::size_t workspace,
                                                          std::string_view name) {
    // Only the name passed in is trimmed, so " Build " finds a profile stored as "Build".
    const std::string_view trimmed = base::trim_unicode_white_space(name);
    for (const auto& p : settings.profiles)
        if (p.workspace == workspace && p.name == trimmed) return &p;
    return nullptr;
}

SavedLaunchIdentity read_saved_launch_identity(const storage::LaunchProfile& profile) {
    return {profile.id, profile.own_history, profile.last_session};
}

bool saved_terminal_profile_unchanged(std::span<const storage::LaunchProfile> profiles, std::size_t workspace,
                                      std::string_view name, std::string_view expected_revision) {
    // Only candidates whose cheap fields match are serialised and hashed.
    for (const storage::LaunchProfile& p : profiles)
        if (p.workspace == workspace && p.name == name && launch_profile_json_digest_hex(p) == expected_revision)
            return true;
    // Also reached when a profile of that name exists but its content has changed, so false does
    // not mean that it was deleted.
    return false;
}

storage::ConversationProfile* find_conversation_profile_at_revision(std::span<storage::ConversationProfile> conversations,
                                                                    std::uint64_t workspace, std::uint64_t agent,
                                                                    std::string_view expected_revision) {
    // The ids are compared before the digest, so only this agent's conversations in this workspace
    // are hashed.
    for (storage::ConversationProfile& c : conversations)
        if (c.workspace_id == workspace && c.agent_id == agent &&
            conversation_profile_json_digest_hex(c) == expected_revision)
            return &c;
    // Null covers both a missing conversation and one at another revision; a caller cannot tell
    // them apart from this result.
    return nullptr;
}

storage::LaunchProfile* find_record_named_like_workspace_entry(std::span<storage::LaunchProfile> profiles,
                                                               std::size_t workspace, std::string_view entry_name) {
    // The entry name is compared as given, without the trimming done in
    // find_launch_profile_by_name.
    for (storage::LaunchProfile& p : profiles)
        if (p.workspace == workspace && p.name == entry_name) return &p;
    return nullptr;
}

const manager::FieldMoveOrphan* find_field_move_orphan(
    std::span<const manager::FieldMoveOrphan> orphans, std::uint64_t workspace, std::string_view plan_name,
    std::string_view plan_revision) {
    // Compares the revision stored in the orphan record; the plan file itself is not read.
    for (const auto& orphan : orphans)
        if (orphan.workspace_id == workspace && orphan.name == plan_name && orphan.plan_revision == plan_revision)
            return &orphan;
    return nullptr;
}

const agents::ProviderTask* find_provider_task_by_id(std::span<const agents::ProviderTask> tasks, std::string_view id) {
    for (const agents::ProviderTask& task : tasks)
        if (task.id == id) return &task;
    return nullptr;
}

bool account_listed_for_provider(std::optional<std::uint64_t> account, std::span<const storage::ProviderAccount> accounts,
                                 providers::ProviderCli provider) {
    // No chosen account counts as not listed.
    if (!account) return false;
    // Both fields must match, so an account id that belongs to another provider is not accepted.
    for (const storage::ProviderAccount& a : accounts)
        if (a.id == *account && a.provider == provider) return true;
    return false;
}

bool config_option_has_choice(std::span<const agents::ConfigOption> options, std::string_view key,
                              std::string_view value) {
    constexpr std::size_t kPrefix = 7;  // "config:"
    // Only the length is tested here, so the caller must pass a key that really starts with the
    // prefix. "config:model" looks for the option "model".
    if (key.size() < kPrefix) return false;
    const std::string_view id = key.substr(kPrefix);
    // The search goes on past an option that lacks the value, so a later option with the same id
    // can still supply it.
    for (const agents::ConfigOption& option : options) {
        if (option.id != id) continue;
        for (const agents::ConfigChoice& choice : option.choices)
            if (choice.value == value) return true;
    }
    return false;
}

std::vector<std::string> label_entries_by_name_or_position(std::string_view base, std::uint64_t count,
                                                           std::uint64_t first, std::uint64_t last) {
    std::vector<std::string> out;
    // The range is zero-based and excludes `last`, while labels count from 1. Base "Dev" with
    // count 3, first 1 and last 3 gives "Dev 2" and "Dev 3"; count 1 gives plain "Dev". An empty
    // range gives no labels.
    for (std::uint64_t i = first; i < last; ++i)
        out.push_back(count == 1 ? std::string(base) : std::string(base) + " " + std::to_string(i + 1));
    return out;
}

std::vector<std::uint64_t> allocate_identities_for_entries(std::span<const std::string> entries,
                                                           storage::Settings& settings) {
    std::vector<std::uint64_t> out;
    out.reserve(entries.size());
    // One identity is taken per entry, whatever its text, so out[i] belongs to entries[i] and
    // equal names still get separate calls.
    for (std::size_t i = 0; i < entries.size(); ++i) out.push_back(storage::take_next_identity(settings));
    return out;
}

std::vector<AccountChoice> list_provider_account_labels(std::span<const storage::ProviderAccount> accounts,
                                                        providers::ProviderCli provider,
                                                        const AccountEmailLookup& email) {
    std::vector<AccountChoice> out;
    for (const storage::ProviderAccount& account : accounts) {
        if (account.provider != provider) continue;
        // The lookup may be unset, so it is tested before the call. Without it, or when it has no
        // address, the account's own name is the label.
        std::optional<std::string> address = email ? email(account.id) : std::nullopt;
        out.push_back({account.id, address ? std::move(*address) : account.name});
    }
    return out;
}

std::vector<ExistingLoginChoice> list_configured_provider_labels(std::span<const providers::ProviderCli> listed,
                                                                 std::span<const LocatedProvider> located) {
    std::vector<ExistingLoginChoice> out;
    // The outer loop makes the result follow the order of `listed`, not the order in which
    // providers were located.
    for (providers::ProviderCli cli : listed)
        for (const LocatedProvider& entry : located)
            if (entry.cli == cli && entry.executable) {
                out.push_back({cli, std::string(providers::display_name(cli)) + " \u00b7 existing login"});
                // Stops at the first entry with an executable, so a provider located twice is
                // offered once for its place in `listed`.
                break;
            }
    return out;
}

}  // namespace vantoril::window
