#include "account/discovery_journal.h"

#include <algorithm>
#include <fstream>
#include <limits>
#include <system_error>

#include "account/sharing_selections.h"
#include "base/text.h"
#include "json/writer.h"
#include "platform/file_replacement.h"
#include "platform/regular_file.h"

namespace vantoril::account {
namespace {

constexpr std::size_t kFileLimit = 1048576;
using json::Presence;

bool hex64(std::string_view key) {
    return key.size() == 64 &&
           std::all_of(key.begin(), key.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

bool valid_operation(const WorkspaceOperationIntent& o) {
    return is_identifier_text(o.operation_id) && is_display_name(o.display_name) &&
           (!o.remote_workspace_id || is_identifier_text(*o.remote_workspace_id)) && o.registration_revision != 0u;
}

// At most 128 devices of 128 workspaces each, row keys distinct per level,
// display names trimmed.
JournalResult validate_directory_cache(const DirectoryCache& cache) {
    if (cache.devices.size() > 128) return JournalResult::Invalid;
    for (std::size_t i = 0; i < cache.devices.size(); ++i) {
        const CachedDevice& d = cache.devices[i];
        if (!is_identifier_text(d.row_key) || !is_display_name(d.display_name) || d.workspaces.size() > 128)
            return JournalResult::Invalid;
        for (std::size_t j = 0; j < i; ++j)
            if (cache.devices[j].row_key == d.row_key) return JournalResult::Invalid;
        for (std::size_t w = 0; w < d.workspaces.size(); ++w) {
            const CachedWorkspace& ws = d.workspaces[w];
            if (!is_identifier_text(ws.row_key) || !is_display_name(ws.display_name)) return JournalResult::Invalid;
            for (std::size_t v = 0; v < w; ++v)
                if (d.workspaces[v].row_key == ws.row_key) return JournalResult::Invalid;
        }
    }
    return JournalResult::Done;
}

// An intent's or an account's array form may end before its optional members,
// which are then none.
const json::ReadOptions& journal_read_options() {
    static const json::RecordDesc* const records[] = {
        &json_record(static_cast<AccountJournal*>(nullptr)),
        &json_record(static_cast<WorkspaceIntent*>(nullptr)),
        &json_record(static_cast<WorkspaceOperationIntent*>(nullptr)),
        &json_record(static_cast<EnrollmentIntent*>(nullptr)),
    };
    static const json::ReadOptions options{.short_arrays_omit_optionals = records};
    return options;
}

}  // namespace

bool is_identifier_text(std::string_view t) {
    return !t.empty() && t.size() <= 160 && std::all_of(t.begin(), t.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
               c == ':' || c == '_';
    });
}

bool is_display_name(std::string_view t) {
    return !t.empty() && t.size() <= 160 && base::trim_unicode_white_space(t) == t;
}

const json::RecordDesc& json_record(EnrollmentIntent*) {
    using R = EnrollmentIntent;
    static const json::FieldDesc fields[] = {
        json::field<&R::operation_id>("operation_id"),
        json::field<&R::host_incarnation>("host_incarnation"),
        json::field<&R::registration_id>("registration_id", Presence::Optional),
        json::field<&R::registration_revision>("registration_revision", Presence::Optional),
        json::field<&R::availability_enabled>("availability_enabled", Presence::Optional),
        json::field<&R::policy_revision>("policy_revision", Presence::Optional),
    };
    static const json::RecordDesc desc{"struct EnrollmentIntent", fields, true};
    return desc;
}

const json::RecordDesc& json_record(AvailabilityPolicyIntent*) {
    using R = AvailabilityPolicyIntent;
    static const json::FieldDesc fields[] = {
        json::field<&R::operation_id>("operation_id"),
        json::field<&R::expected_policy_revision>("expected_policy_revision"),
        json::field<&R::enabled>("enabled"),
    };
    static const json::RecordDesc desc{"struct AvailabilityPolicyIntent", fields, true};
    return desc;
}

const json::RecordDesc& json_record(WorkspaceOperationIntent*) {
    using R = WorkspaceOperationIntent;
    static const json::FieldDesc fields[] = {
        json::field<&R::operation_id>("operation_id"),
        json::field<&R::display_name>("display_name"),
        json::field<&R::desired_state>("desired_state"),
        json::field<&R::local_revision>("local_revision"),
        json::field<&R::remote_workspace_id>("remote_workspace_id", Presence::Optional),
        json::field<&R::registration_revision>("registration_revision", Presence::Optional),
        json::defaulted<&R::registration_state_checked>("registration_state_checked"),
    };
    static const json::RecordDesc desc{"struct WorkspaceOperationIntent", fields, true};
    return desc;
}

const json::RecordDesc& json_record(WorkspaceIntent*) {
    using R = WorkspaceIntent;
    static const json::FieldDesc fields[] = {
        json::field<&R::operation_id>("operation_id"),
        json::field<&R::display_name>("display_name"),
        json::field<&R::desired_state>("desired_state"),
        json::field<&R::local_revision>("local_revision"),
        json::field<&R::confirmed_local_revision>("confirmed_local_revision", Presence::Optional),
        json::field<&R::remote_workspace_id>("remote_workspace_id", Presence::Optional),
        json::field<&R::registration_revision>("registration_revision", Presence::Optional),
        json::defaulted<&R::pending_operations>("pending_operations"),
        json::defaulted<&R::registration_state_checked>("registration_state_checked"),
    };
    static const json::RecordDesc desc{"struct WorkspaceIntent", fields, true};
    return desc;
}

const json::RecordDesc& json_record(PresenceIntent*) {
    using R = PresenceIntent;
    static const json::FieldDesc fields[] = {
        json::field<&R::host_incarnation>("host_incarnation"),
        json::field<&R::connection_id>("connection_id"),
        json::field<&R::device_revision>("device_revision"),
        json::defaulted<&R::started>("started"),
    };
    static const json::RecordDesc desc{"struct PresenceIntent", fields, true};
    return desc;
}

const json::RecordDesc& json_record(AccountJournal*) {
    using R = AccountJournal;
    static const json::FieldDesc fields[] = {
        json::defaulted<&R::availability_enabled>("availability_enabled"),
        json::defaulted<&R::availability_operations>("availability_operations"),
        json::field<&R::enrollment>("enrollment", Presence::Optional),
        json::decimal_key_map_field<&R::workspaces>("workspaces", Presence::Defaulted),
        json::field<&R::presence>("presence", Presence::Optional),
        json::field<&R::directory_cache>("directory_cache", Presence::Optional),
    };
    static const json::RecordDesc desc{"struct AccountJournal", fields, true};
    return desc;
}

const json::RecordDesc& json_record(DiscoveryJournal*) {
    using R = DiscoveryJournal;
    static const json::FieldDesc fields[] = {
        json::field<&R::version>("version"),
        json::field<&R::revision>("revision"),
        json::field<&R::installation_id>("installation_id"),
        json::defaulted<&R::accounts>("accounts"),
    };
    static const json::RecordDesc desc{"struct DiscoveryJournal", fields, true};
    return desc;
}

JournalResult validate_discovery_journal(const DiscoveryJournal& j) {
    if (j.version != 1 || !is_identifier_text(j.installation_id) || j.accounts.size() > 16) return JournalResult::Corrupt;
    for (const auto& [key, account] : j.accounts) {
        if (!hex64(key) || account.workspaces.size() > 128 || account.availability_operations.size() > 8)
            return JournalResult::Corrupt;
        if (const auto& e = account.enrollment) {
            const int present = e->registration_id.has_value() + e->registration_revision.has_value() +
                                e->availability_enabled.has_value() + e->policy_revision.has_value();
            if (!is_identifier_text(e->operation_id) || !is_identifier_text(e->host_incarnation) ||
                (present != 0 && present != 4) || (e->registration_id && !is_identifier_text(*e->registration_id)) ||
                e->registration_revision == std::optional<std::uint64_t>(0) ||
                e->policy_revision == std::optional<std::uint64_t>(0))
                return JournalResult::Corrupt;
        }
        for (std::size_t i = 0; i < account.availability_operations.size(); ++i) {
            const AvailabilityPolicyIntent& a = account.availability_operations[i];
            if (!is_identifier_text(a.operation_id) || a.expected_policy_revision == 0) return JournalResult::Corrupt;
            for (std::size_t k = 0; k < i; ++k)
                if (account.availability_operations[k].operation_id == a.operation_id) return JournalResult::Corrupt;
        }
        for (const auto& [workspace_key, w] : account.workspaces) {
            // Key 0 is never a local workspace (a published list refuses it),
            // so a file holding one was not written by this program.
            if (workspace_key == 0 || !is_identifier_text(w.operation_id) || !is_display_name(w.display_name) ||
                w.local_revision == 0 || w.confirmed_local_revision == 0u ||
                (w.confirmed_local_revision && *w.confirmed_local_revision > w.local_revision) ||
                (w.remote_workspace_id && !is_identifier_text(*w.remote_workspace_id)) ||
                w.registration_revision == 0u || w.pending_operations.size() > 8)
                return JournalResult::Corrupt;
            std::uint64_t previous = 0;
            for (std::size_t i = 0; i < w.pending_operations.size(); ++i) {
                const WorkspaceOperationIntent& o = w.pending_operations[i];
                if (!valid_operation(o) || o.local_revision <= previous || o.local_revision >= w.local_revision ||
                    o.operation_id == w.operation_id)
                    return JournalResult::Corrupt;
                for (std::size_t k = 0; k < i; ++k)
                    if (w.pending_operations[k].operation_id == o.operation_id) return JournalResult::Corrupt;
                previous = o.local_revision;
            }
        }
        if (const auto& p = account.presence)
            if (!is_identifier_text(p->host_incarnation) || !is_identifier_text(p->connection_id) || p->device_revision == 0)
                return JournalResult::Corrupt;
        if (account.directory_cache && validate_directory_cache(*account.directory_cache) != JournalResult::Done)
            return JournalResult::Invalid;
    }
    return JournalResult::Done;
}

std::variant<DiscoveryJournal, NoJournal, JournalResult> load_discovery_journal(const std::filesystem::path& path) {
    platform::RegularFileStream in(path);
    if (!in) {
        std::error_code ec;
        return std::filesystem::exists(path, ec) || ec ? std::variant<DiscoveryJournal, NoJournal, JournalResult>(
                                                             JournalResult::StorageFailure)
                                                       : NoJournal{};
    }
    std::string bytes(kFileLimit + 1, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (in.bad()) return JournalResult::StorageFailure;
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    if (bytes.size() > kFileLimit) return JournalResult::Corrupt;
    auto journal = json::read_record_from_bytes<DiscoveryJournal>(bytes, journal_read_options());
    if (!journal) return JournalResult::Corrupt;
    const JournalResult valid = validate_discovery_journal(*journal);
    if (valid != JournalResult::Done) return valid;
    return std::move(*journal);
}

JournalResult save_discovery_journal(DiscoveryJournal& journal, const std::filesystem::path& path,
                                     std::uint64_t expected) {
    if (expected != journal.revision) return JournalResult::Conflict;
    auto current = load_discovery_journal(path);
    if (auto* failure = std::get_if<JournalResult>(&current)) return *failure;
    if (auto* on_disk = std::get_if<DiscoveryJournal>(&current)) {
        if (on_disk->revision != expected) return JournalResult::Conflict;
        if (expected == std::numeric_limits<std::uint64_t>::max()) return JournalResult::Invalid;
    } else if (expected != 0) {
        return JournalResult::Conflict;
    }
    journal.revision = expected + 1;
    const auto restore = [&](JournalResult r) {
        journal.revision = expected;
        return r;
    };
    if (JournalResult valid = validate_discovery_journal(journal); valid != JournalResult::Done) return restore(valid);
    if (!path.has_parent_path()) return restore(JournalResult::Invalid);
    if (!platform::create_private_directories(path.parent_path())) return restore(JournalResult::StorageFailure);
    auto text = json::try_write_to_text(journal, json::TextForm::Pretty);
    if (!text || text->size() > kFileLimit) return restore(JournalResult::Invalid);
    if (!platform::write_file_replacing(path, *text)) return restore(JournalResult::StorageFailure);
    return JournalResult::Done;
}


namespace {

constexpr std::uint64_t kMaxRevision = std::numeric_limits<std::uint64_t>::max();

// Changes that need something already recorded look the entry up without
// inserting it: a refused change adds no empty account to the file.
AccountJournal* find_account(DiscoveryJournal& j, const std::string& key) {
    auto it = j.accounts.find(key);
    return it == j.accounts.end() ? nullptr : &it->second;
}
const AccountJournal* find_account(const DiscoveryJournal& j, const std::string& key) {
    auto it = j.accounts.find(key);
    return it == j.accounts.end() ? nullptr : &it->second;
}

WorkspaceOperationIntent state_of(const WorkspaceIntent& w) {
    return {w.operation_id,        w.display_name,          w.desired_state, w.local_revision,
            w.remote_workspace_id, w.registration_revision, w.registration_state_checked};
}

// Queues the intent's unconfirmed state and gives it a new operation.
JournalResult supersede(WorkspaceIntent& w, const std::string& operation_id, std::string name, DesiredState state) {
    if (!is_identifier_text(operation_id) || w.local_revision == kMaxRevision) return JournalResult::Invalid;
    if (!w.confirmed()) w.pending_operations.push_back(state_of(w));
    w.operation_id = operation_id;
    w.display_name = std::move(name);
    w.desired_state = state;
    w.registration_state_checked = false;
    ++w.local_revision;
    return JournalResult::Done;
}

}  // namespace

const EnrollmentIntent* enrollment_of(const DiscoveryJournal& j, const std::string& key) {
    const AccountJournal* a = find_account(j, key);
    return a && a->enrollment ? &*a->enrollment : nullptr;
}

const PresenceIntent* presence_of(const DiscoveryJournal& j, const std::string& key) {
    const AccountJournal* a = find_account(j, key);
    return a && a->presence ? &*a->presence : nullptr;
}

const DirectoryCache* directory_cache_of(const DiscoveryJournal& j, const std::string& key) {
    const AccountJournal* a = find_account(j, key);
    return a && a->directory_cache ? &*a->directory_cache : nullptr;
}

bool requested_availability_of(const DiscoveryJournal& j, const std::string& key) {
    const AccountJournal* a = find_account(j, key);
    return a && a->availability_enabled;
}

std::optional<AvailabilityPolicyIntent> first_availability_intent(const DiscoveryJournal& j, const std::string& key) {
    const AccountJournal* a = find_account(j, key);
    if (!a || a->availability_operations.empty()) return std::nullopt;
    return a->availability_operations.front();
}

std::optional<WorkspaceOperationIntent> current_workspace_operation(const DiscoveryJournal& j, const std::string& key,
                                                                    std::uint64_t workspace_key) {
    const AccountJournal* a = find_account(j, key);
    if (!a) return std::nullopt;
    auto it = a->workspaces.find(workspace_key);
    if (it == a->workspaces.end()) return std::nullopt;
    if (!it->second.pending_operations.empty()) return it->second.pending_operations.front();
    if (!it->second.confirmed()) return state_of(it->second);
    return std::nullopt;
}

std::vector<std::pair<std::uint64_t, std::string>> published_registrations_of(const DiscoveryJournal& j,
                                                                              const std::string& key) {
    const AccountJournal* a = find_account(j, key);
    return confirmed_remote_workspaces(a ? &a->workspaces : nullptr, DesiredState::Present);
}

std::variant<AccountJournal*, JournalResult> account_entry(DiscoveryJournal& j, const std::string& key) {
    if (AccountJournal* a = find_account(j, key)) return a;
    if (j.accounts.size() >= 16) return JournalResult::Invalid;
    return &j.accounts[key];
}

std::variant<EnrollmentIntent, JournalResult> begin_enrollment(DiscoveryJournal& j, const std::string& key,
                                                               const std::string& operation_id,
                                                               const std::string& host_incarnation) {
    if (!is_identifier_text(operation_id) || !is_identifier_text(host_incarnation)) return JournalResult::Invalid;
    auto entry = account_entry(j, key);
    if (auto* r = std::get_if<JournalResult>(&entry)) return *r;
    AccountJournal& a = *std::get<AccountJournal*>(entry);
    if (!a.enrollment) a.enrollment = EnrollmentIntent{operation_id, host_incarnation, {}, {}, {}, {}};
    return *a.enrollment;
}

JournalResult record_enrollment_result(DiscoveryJournal& j, const std::string& key, const std::string& operation_id,
                                       const std::string& device_id, std::uint64_t device_revision, bool availability,
                                       std::uint64_t policy_revision) {
    if (!is_identifier_text(device_id) || device_revision == 0 || policy_revision == 0) return JournalResult::Invalid;
    AccountJournal* a = find_account(j, key);
    if (!a || !a->enrollment || a->enrollment->operation_id != operation_id) return JournalResult::Conflict;
    a->enrollment->registration_id = device_id;
    a->enrollment->registration_revision = device_revision;
    a->enrollment->availability_enabled = availability;
    a->enrollment->policy_revision = policy_revision;
    return JournalResult::Done;
}

std::variant<bool, JournalResult> offer_availability_intent(DiscoveryJournal& j, const std::string& key, bool enabled,
                                                            const std::string& operation_id) {
    AccountJournal* a = find_account(j, key);
    if (!a || !a->enrollment || !a->enrollment->policy_revision) return JournalResult::Conflict;
    auto& queue = a->availability_operations;
    if (queue.empty()) {
        if (a->enrollment->availability_enabled == enabled) return false;
    } else {
        if (queue.back().enabled == enabled) return false;
        if (queue.size() >= 8) return JournalResult::Conflict;
    }
    if (!is_identifier_text(operation_id)) return JournalResult::Invalid;
    queue.push_back({operation_id, *a->enrollment->policy_revision, enabled});
    return true;
}

JournalResult record_availability_result(DiscoveryJournal& j, const std::string& key, const std::string& operation_id,
                                         bool enabled, std::uint64_t policy_revision) {
    if (policy_revision == 0) return JournalResult::Invalid;
    AccountJournal* a = find_account(j, key);
    if (!a || !a->enrollment || a->availability_operations.empty()) return JournalResult::Conflict;
    const AvailabilityPolicyIntent& first = a->availability_operations.front();
    if (first.operation_id != operation_id || first.enabled != enabled ||
        first.expected_policy_revision >= policy_revision)
        return JournalResult::Conflict;
    a->availability_operations.erase(a->availability_operations.begin());
    a->enrollment->availability_enabled = enabled;
    a->enrollment->policy_revision = policy_revision;
    if (!a->availability_operations.empty()) a->availability_operations.front().expected_policy_revision = policy_revision;
    return JournalResult::Done;
}

std::variant<bool, JournalResult> withdraw_all_registrations(DiscoveryJournal& j, const std::string& key) {
    AccountJournal* a = find_account(j, key);
    if (!a) return false;
    for (const auto& [workspace_key, w] : a->workspaces)
        if (w.desired_state == DesiredState::Present && w.local_revision == kMaxRevision) return JournalResult::Invalid;
    bool changed = false;
    for (auto& [workspace_key, w] : a->workspaces) {
        if (w.desired_state == DesiredState::Present) {
            w.desired_state = DesiredState::Absent;
            ++w.local_revision;
            changed = true;
        }
        const bool had_pending = !w.pending_operations.empty();
        changed = changed || had_pending;
        w.pending_operations.clear();
        if (w.confirmed() && !w.remote_workspace_id && !w.registration_revision && !had_pending) continue;
        w.confirmed_local_revision = w.local_revision;
        w.remote_workspace_id.reset();
        w.registration_revision.reset();
        w.registration_state_checked = false;
        changed = true;
    }
    return changed;
}

JournalResult apply_published_workspaces(DiscoveryJournal& j, const std::string& key,
                                         const std::vector<std::pair<std::uint64_t, std::string>>& published,
                                         const IdMaker& new_id) {
    if (published.size() > 128) return JournalResult::Invalid;
    for (std::size_t i = 0; i < published.size(); ++i) {
        if (published[i].first == 0 || !is_display_name(published[i].second)) return JournalResult::Invalid;
        for (std::size_t k = 0; k < i; ++k)
            if (published[k].first == published[i].first) return JournalResult::Invalid;
    }
    auto entry = account_entry(j, key);
    if (auto* r = std::get_if<JournalResult>(&entry)) return *r;
    AccountJournal& a = *std::get<AccountJournal*>(entry);
    const auto listed = [&](std::uint64_t k) {
        return std::any_of(published.begin(), published.end(), [&](const auto& p) { return p.first == k; });
    };
    // Every change is checked for room first, so a refused list changes nothing.
    std::size_t added = 0;
    for (const auto& [k, name] : published) {
        auto it = a.workspaces.find(k);
        if (it == a.workspaces.end()) {
            ++added;
            continue;
        }
        const WorkspaceIntent& w = it->second;
        const bool differs = w.desired_state != DesiredState::Present || w.display_name != name;
        if (differs && !w.confirmed() && w.pending_operations.size() >= 8) return JournalResult::Conflict;
        if (differs && w.local_revision == kMaxRevision) return JournalResult::Invalid;
    }
    for (const auto& [k, w] : a.workspaces) {
        if (w.desired_state != DesiredState::Present || listed(k)) continue;
        if (!w.confirmed() && w.pending_operations.size() >= 8) return JournalResult::Conflict;
        if (w.local_revision == kMaxRevision) return JournalResult::Invalid;
    }
    if (a.workspaces.size() + added > 128) return JournalResult::Invalid;

    AccountJournal changed = a;
    for (const auto& [k, name] : published) {
        const std::string operation = new_id("workspace");
        auto it = changed.workspaces.find(k);
        if (it == changed.workspaces.end()) {
            if (!is_identifier_text(operation)) return JournalResult::Invalid;
            WorkspaceIntent w;
            w.operation_id = operation;
            w.display_name = name;
            changed.workspaces.emplace(k, std::move(w));
        } else if (it->second.desired_state != DesiredState::Present || it->second.display_name != name) {
            if (JournalResult r = supersede(it->second, operation, name, DesiredState::Present); r != JournalResult::Done)
                return r;
        }
    }
    for (auto& [k, w] : changed.workspaces) {
        if (w.desired_state != DesiredState::Present || listed(k)) continue;
        if (JournalResult r = supersede(w, new_id("workspace"), w.display_name, DesiredState::Absent);
            r != JournalResult::Done)
            return r;
    }
    a = std::move(changed);
    return JournalResult::Done;
}

JournalResult record_registration_state(DiscoveryJournal& j, const std::string& key, std::uint64_t workspace_key,
                                        const std::string& operation_id,
                                        const std::optional<RegistrationRef>& reference) {
    if (reference && (!is_identifier_text(reference->id) || reference->revision == 0)) return JournalResult::Invalid;
    const auto next = current_workspace_operation(j, key, workspace_key);
    if (!next || next->operation_id != operation_id || next->desired_state != DesiredState::Present ||
        next->registration_revision || next->remote_workspace_id || next->registration_state_checked)
        return JournalResult::Conflict;
    WorkspaceIntent& w = find_account(j, key)->workspaces.at(workspace_key);
    auto set = [&](auto& target) {
        target.remote_workspace_id = reference ? std::optional(reference->id) : std::nullopt;
        target.registration_revision = reference ? std::optional(reference->revision) : std::nullopt;
        target.registration_state_checked = true;
    };
    if (!w.pending_operations.empty()) set(w.pending_operations.front());
    else set(w);
    return JournalResult::Done;
}

JournalResult complete_workspace_operation(DiscoveryJournal& j, const std::string& key, std::uint64_t workspace_key,
                                           const std::string& operation_id, const std::string& remote_id,
                                           std::uint64_t registration_revision) {
    if (!is_identifier_text(remote_id) || registration_revision == 0) return JournalResult::Invalid;
    AccountJournal* a = find_account(j, key);
    if (!a || !a->workspaces.count(workspace_key)) return JournalResult::Conflict;
    WorkspaceIntent& w = a->workspaces.at(workspace_key);
    if (!w.pending_operations.empty()) {
        if (w.pending_operations.front().operation_id != operation_id) return JournalResult::Conflict;
        w.pending_operations.erase(w.pending_operations.begin());
        if (!w.pending_operations.empty()) {
            w.pending_operations.front().remote_workspace_id = remote_id;
            w.pending_operations.front().registration_revision = registration_revision;
        }
    } else {
        if (w.operation_id != operation_id) return JournalResult::Conflict;
        w.confirmed_local_revision = w.local_revision;
    }
    w.remote_workspace_id = remote_id;
    w.registration_revision = registration_revision;
    return JournalResult::Done;
}

std::variant<PresenceIntent, JournalResult> begin_presence(DiscoveryJournal& j, const std::string& key,
                                                           const std::string& host_incarnation,
                                                           const std::string& connection_id,
                                                           std::uint64_t device_revision) {
    if (!is_identifier_text(host_incarnation) || !is_identifier_text(connection_id) || device_revision == 0)
        return JournalResult::Invalid;
    auto entry = account_entry(j, key);
    if (auto* r = std::get_if<JournalResult>(&entry)) return *r;
    AccountJournal& a = *std::get<AccountJournal*>(entry);
    if (!a.presence || a.presence->host_incarnation != host_incarnation || a.presence->connection_id != connection_id ||
        a.presence->device_revision != device_revision)
        a.presence = PresenceIntent{host_incarnation, connection_id, device_revision, false};
    return *a.presence;
}

JournalResult mark_presence_started(DiscoveryJournal& j, const std::string& key, const std::string& host_incarnation,
                                    const std::string& connection_id) {
    AccountJournal* a = find_account(j, key);
    if (!a || !a->presence || a->presence->host_incarnation != host_incarnation ||
        a->presence->connection_id != connection_id)
        return JournalResult::Conflict;
    a->presence->started = true;
    return JournalResult::Done;
}

JournalResult store_directory_cache(DiscoveryJournal& j, const std::string& key, DirectoryCache directory) {
    if (validate_directory_cache(directory) != JournalResult::Done) return JournalResult::Invalid;
    auto entry = account_entry(j, key);
    if (auto* r = std::get_if<JournalResult>(&entry)) return *r;
    std::get<AccountJournal*>(entry)->directory_cache = std::move(directory);
    return JournalResult::Done;
}

JournalResult clear_directory_cache(DiscoveryJournal& j, const std::string& key) {
    if (AccountJournal* a = find_account(j, key)) a->directory_cache.reset();
    return JournalResult::Done;
}

}  // namespace vantoril::account
