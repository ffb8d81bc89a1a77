#include "account/discovery_journal.h"

#include <algorithm>
#include <fstream>
#include <limits>
#include <system_error>

#include "json/writer.h"
#include "platform/loopback.h"
#include "platform/private_files.h"

namespace vantoril::account {
namespace {

constexpr std::size_t kFileLimit = 1048576;
using json::Presence;

bool hex64(std::string_view key) {
    return key.size() == 64 &&
           std::all_of(key.begin(), key.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool directory_valid(const DirectoryCache& cache) {
    if (cache.devices.size() > 128) return false;
    for (std::size_t i = 0; i < cache.devices.size(); ++i) {
        const CachedDevice& d = cache.devices[i];
        if (!is_identifier_text(d.row_key) || !is_display_name(d.display_name) || d.workspaces.size() > 128) return false;
        for (std::size_t j = i + 1; j < cache.devices.size(); ++j)
            if (cache.devices[j].row_key == d.row_key) return false;
        for (std::size_t w = 0; w < d.workspaces.size(); ++w) {
            if (!is_identifier_text(d.workspaces[w].row_key) || !is_display_name(d.workspaces[w].display_name))
                return false;
            for (std::size_t v = w + 1; v < d.workspaces.size(); ++v)
                if (d.workspaces[v].row_key == d.workspaces[w].row_key) return false;
        }
    }
    return true;
}

}  // namespace

bool is_identifier_text(std::string_view t) {
    return !t.empty() && t.size() <= 160 && std::all_of(t.begin(), t.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
               c == ':' || c == '_';
    });
}

bool is_display_name(std::string_view t) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    return !t.empty() && t.size() <= 160 && !blank(t.front()) && !blank(t.back());
}

const json::RecordDesc& json_record(EnrollmentIntent*) {
    using R = EnrollmentIntent;
    static const json::FieldDesc fields[] = {
        json::field<&R::operation_id>("operation_id"),
        json::field<&R::host_incarnation>("host_incarnation"),
        json::field<&R::registration_id>("registration_id"),
        json::field<&R::registration_revision>("registration_revision"),
        json::field<&R::availability_enabled>("availability_enabled"),
        json::field<&R::policy_revision>("policy_revision"),
    };
    static const json::RecordDesc desc{"struct EnrollmentIntent", fields};
    return desc;
}

const json::RecordDesc& json_record(AvailabilityPolicyIntent*) {
    using R = AvailabilityPolicyIntent;
    static const json::FieldDesc fields[] = {
        json::field<&R::operation_id>("operation_id"),
        json::field<&R::expected_policy_revision>("expected_policy_revision"),
        json::field<&R::enabled>("enabled"),
    };
    static const json::RecordDesc desc{"struct AvailabilityPolicyIntent", fields};
    return desc;
}

const json::RecordDesc& json_record(WorkspaceIntent*) {
    using R = WorkspaceIntent;
    static const json::FieldDesc fields[] = {
        json::field<&R::operation_id>("operation_id"),
        json::field<&R::display_name>("display_name"),
        json::field<&R::desired_state>("desired_state"),
        json::field<&R::local_revision>("local_revision"),
        json::field<&R::confirmed_local_revision>("confirmed_local_revision"),
        json::field<&R::remote_workspace_id>("remote_workspace_id"),
        json::field<&R::registration_revision>("registration_revision"),
        json::field<&R::registration_state_checked>("registration_state_checked"),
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
        json::field<&R::started>("started"),
    };
    static const json::RecordDesc desc{"struct PresenceIntent", fields};
    return desc;
}

const json::RecordDesc& json_record(AccountJournal*) {
    using R = AccountJournal;
    static const json::FieldDesc fields[] = {
        json::field<&R::availability_enabled>("availability_enabled"),
        json::field<&R::availability_operations>("availability_operations"),
        json::field<&R::enrollment>("enrollment"),
        json::decimal_key_map_field<&R::workspaces>("workspaces"),
        json::field<&R::presence>("presence"),
        json::field<&R::directory_cache>("directory_cache"),
    };
    static const json::RecordDesc desc{"struct AccountJournal", fields};
    return desc;
}

const json::RecordDesc& json_record(DiscoveryJournal*) {
    using R = DiscoveryJournal;
    static const json::FieldDesc fields[] = {
        json::field<&R::version>("version"),
        json::field<&R::revision>("revision"),
        json::field<&R::installation_id>("installation_id"),
        json::field<&R::accounts>("accounts"),
    };
    static const json::RecordDesc desc{"struct DiscoveryJournal", fields};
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
        for (const auto& [workspace_key, w] : account.workspaces) {
            if (workspace_key == 0 || !is_identifier_text(w.operation_id) || !is_display_name(w.display_name) ||
                w.local_revision == 0 || (w.confirmed_local_revision && *w.confirmed_local_revision > w.local_revision) ||
                (w.remote_workspace_id && !is_identifier_text(*w.remote_workspace_id)))
                return JournalResult::Corrupt;
        }
        if (const auto& p = account.presence)
            if (!is_identifier_text(p->host_incarnation) || !is_identifier_text(p->connection_id) || p->device_revision == 0)
                return JournalResult::Corrupt;
        if (account.directory_cache && !directory_valid(*account.directory_cache)) return JournalResult::Invalid;
    }
    return JournalResult::Done;
}

std::variant<DiscoveryJournal, NoJournal, JournalResult> load_discovery_journal(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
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
    auto journal = json::read_from_bytes<DiscoveryJournal>(bytes);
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
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return restore(JournalResult::StorageFailure);
    auto text = json::try_write_to_text(journal, json::TextForm::Pretty);
    if (!text || text->size() > kFileLimit) return restore(JournalResult::Invalid);

    std::array<std::uint8_t, 8> suffix{};
    (void)platform::fill_secure_random(suffix);
    const std::filesystem::path temp = path.parent_path() / (path.filename().string() + "." + encode_base64url(suffix) + ".tmp");
    auto file = platform::create_file_exclusive(temp);
    if (!file) return restore(JournalResult::StorageFailure);
    if (!platform::write_all_and_sync(*file, *text)) {
        std::filesystem::remove(temp, ec);
        return restore(JournalResult::StorageFailure);
    }
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        std::filesystem::remove(temp, ec);
        return restore(JournalResult::StorageFailure);
    }
    return JournalResult::Done;
}

}  // namespace vantoril::account
