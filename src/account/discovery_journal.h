#pragma once
// The durable memory of workspace discovery: one JSON file holding, per
// product account, every change meant for the directory service as an intent
// with its operation id, and what the service confirmed. An intent is written
// before its request is sent and confirmed (or rolled back) after the reply, so
// a run stopped anywhere in between resends the stored intent unchanged.
#include <cstdint>
#include <filesystem>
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

struct WorkspaceIntent {
    std::string operation_id;
    std::string display_name;
    DesiredState desired_state = DesiredState::Present;
    std::uint64_t local_revision = 1;
    std::optional<std::uint64_t> confirmed_local_revision;
    std::optional<std::string> remote_workspace_id;
    std::optional<std::uint64_t> registration_revision;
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

}  // namespace vantoril::account
