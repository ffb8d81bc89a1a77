#pragma once
// The durable memory of workspace discovery: one JSON file holding, per
// product account, every change meant for the directory service as an intent
// with its operation id, and what the service confirmed. An intent is written
// before its request is sent and confirmed (or rolled back) after the reply, so
// a run stopped anywhere in between resends the stored intent unchanged.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "account/directory_client.h"
#include "json/record.h"

namespace vantoril::account {

struct EnrollmentIntent {
    std::string operation_id;
    std::string host_incarnation;
    std::optional<std::string> registration_id;
    std::optional<std::uint64_t> registration_revision;
    std::optional<bool> availability_enabled;
    std::optional<std::uint64_t> policy_revision;
    bool operator==(const EnrollmentIntent&) const = default;
};
const json::RecordDesc& json_record(EnrollmentIntent*);

struct AvailabilityPolicyIntent {
    std::string operation_id;
    std::uint64_t expected_policy_revision = 0;
    bool enabled = false;
    bool operator==(const AvailabilityPolicyIntent&) const = default;
};
const json::RecordDesc& json_record(AvailabilityPolicyIntent*);

// An earlier state of a workspace intent that a newer local change superseded
// before the service confirmed it; still to be sent, oldest first.
struct WorkspaceOperationIntent {
    std::string operation_id;
    std::string display_name;
    DesiredState desired_state = DesiredState::Present;
    std::uint64_t local_revision = 1;
    std::optional<std::string> remote_workspace_id;
    std::optional<std::uint64_t> registration_revision;
    bool registration_state_checked = false;
    bool operator==(const WorkspaceOperationIntent&) const = default;
};
const json::RecordDesc& json_record(WorkspaceOperationIntent*);

struct WorkspaceIntent {
    std::string operation_id;
    std::string display_name;
    DesiredState desired_state = DesiredState::Present;
    std::uint64_t local_revision = 1;
    std::optional<std::uint64_t> confirmed_local_revision;
    std::optional<std::string> remote_workspace_id;
    std::optional<std::uint64_t> registration_revision;
    std::vector<WorkspaceOperationIntent> pending_operations;
    bool registration_state_checked = false;
    bool confirmed() const { return confirmed_local_revision == local_revision; }
    bool operator==(const WorkspaceIntent&) const = default;
};
const json::RecordDesc& json_record(WorkspaceIntent*);

struct PresenceIntent {
    std::string host_incarnation;
    std::string connection_id;
    std::uint64_t device_revision = 1;
    bool started = false;
    bool operator==(const PresenceIntent&) const = default;
};
const json::RecordDesc& json_record(PresenceIntent*);

struct AccountJournal {
    bool availability_enabled = false;
    std::vector<AvailabilityPolicyIntent> availability_operations;
    std::optional<EnrollmentIntent> enrollment;
    std::map<std::uint64_t, WorkspaceIntent> workspaces;  // by local workspace id
    std::optional<PresenceIntent> presence;
    std::optional<DirectoryCache> directory_cache;
    bool operator==(const AccountJournal&) const = default;
};
const json::RecordDesc& json_record(AccountJournal*);

struct DiscoveryJournal {
    std::uint32_t version = 1;
    std::uint64_t revision = 0;
    std::string installation_id;
    std::map<std::string, AccountJournal> accounts;  // 64 hex digits of the session account key
    bool operator==(const DiscoveryJournal&) const = default;
};
const json::RecordDesc& json_record(DiscoveryJournal*);

enum class JournalResult : std::uint8_t { Conflict = 2, Corrupt = 3, Invalid = 4, StorageFailure = 5, Done = 6 };

struct NoJournal {};
std::variant<DiscoveryJournal, NoJournal, JournalResult> load_discovery_journal(const std::filesystem::path& path);
// Whole-file save: the file's revision must still be `expected`; written to a
// temporary file, flushed and renamed over the journal.
JournalResult save_discovery_journal(DiscoveryJournal& journal, const std::filesystem::path& path,
                                     std::uint64_t expected);
JournalResult validate_discovery_journal(const DiscoveryJournal& journal);

bool is_identifier_text(std::string_view text);
bool is_display_name(std::string_view text);

// Makes a new operation id with the prefix ("workspace-" and 32 hex digits);
// empty when the random source failed.
using IdMaker = std::function<std::string(std::string_view prefix)>;

// Queries. `key` is the account key in 64 hexadecimal digits.
const EnrollmentIntent* enrollment_of(const DiscoveryJournal& j, const std::string& key);
const PresenceIntent* presence_of(const DiscoveryJournal& j, const std::string& key);
const DirectoryCache* directory_cache_of(const DiscoveryJournal& j, const std::string& key);
bool requested_availability_of(const DiscoveryJournal& j, const std::string& key);
std::optional<AvailabilityPolicyIntent> first_availability_intent(const DiscoveryJournal& j, const std::string& key);
// The next operation to send for the workspace: the oldest pending one, else
// the intent's own state when it is not confirmed.
std::optional<WorkspaceOperationIntent> current_workspace_operation(const DiscoveryJournal& j, const std::string& key,
                                                                    std::uint64_t workspace_key);
// (workspace key, remote workspace id) of the present, confirmed registrations
// of the account, in ascending workspace key; empty without its journal.
std::vector<std::pair<std::uint64_t, std::string>> published_registrations_of(const DiscoveryJournal& j,
                                                                              const std::string& key);

// Changes, in memory only; the caller saves.
std::variant<AccountJournal*, JournalResult> account_entry(DiscoveryJournal& j, const std::string& key);
std::variant<EnrollmentIntent, JournalResult> begin_enrollment(DiscoveryJournal& j, const std::string& key,
                                                               const std::string& operation_id,
                                                               const std::string& host_incarnation);
JournalResult record_enrollment_result(DiscoveryJournal& j, const std::string& key, const std::string& operation_id,
                                       const std::string& device_id, std::uint64_t device_revision, bool availability,
                                       std::uint64_t policy_revision);
// Changed (true/false), or Conflict / Invalid.
std::variant<bool, JournalResult> offer_availability_intent(DiscoveryJournal& j, const std::string& key, bool enabled,
                                                            const std::string& operation_id);
JournalResult record_availability_result(DiscoveryJournal& j, const std::string& key, const std::string& operation_id,
                                         bool enabled, std::uint64_t policy_revision);
std::variant<bool, JournalResult> withdraw_all_registrations(DiscoveryJournal& j, const std::string& key);
// Brings the workspace intents in line with the published list: new, renamed
// and removed workspaces become operations; an unconfirmed state is queued.
JournalResult apply_published_workspaces(DiscoveryJournal& j, const std::string& key,
                                         const std::vector<std::pair<std::uint64_t, std::string>>& published,
                                         const IdMaker& new_id);
JournalResult record_registration_state(DiscoveryJournal& j, const std::string& key, std::uint64_t workspace_key,
                                        const std::string& operation_id,
                                        const std::optional<RegistrationRef>& reference);
JournalResult complete_workspace_operation(DiscoveryJournal& j, const std::string& key, std::uint64_t workspace_key,
                                           const std::string& operation_id, const std::string& remote_id,
                                           std::uint64_t registration_revision);
std::variant<PresenceIntent, JournalResult> begin_presence(DiscoveryJournal& j, const std::string& key,
                                                           const std::string& host_incarnation,
                                                           const std::string& connection_id,
                                                           std::uint64_t device_revision);
JournalResult mark_presence_started(DiscoveryJournal& j, const std::string& key, const std::string& host_incarnation,
                                    const std::string& connection_id);
JournalResult store_directory_cache(DiscoveryJournal& j, const std::string& key, DirectoryCache directory);
JournalResult clear_directory_cache(DiscoveryJournal& j, const std::string& key);

}  // namespace vantoril::account
