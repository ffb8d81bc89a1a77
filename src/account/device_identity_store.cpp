/*
 * Keeps the device identity as one entry of a credential store whose owner name depends on the
 * active candidate profile. Opening takes the owner lock and hands it to the store object; loading
 * then reads, parses, checks limits and upgrades the key document in memory, while saving checks
 * the same limits before it writes. Store errors are folded into the smaller set that callers see.
 */
#include "account/device_identity_store.h"

#include "json/writer.h"
#include "storage/profile.h"

namespace vantoril::account {
namespace {

const platform::CredentialKey kEntry{"installation-device-identity", platform::CredentialKind::device};

}  // namespace

std::string device_identity_owner_name() {
    std::string name(kDeviceIdentityStoreName);
    // A profile with id "x7" gets the owner "workspace-discovery-device-v1.p.x7", so it does not
    // share an identity with the plain installation.
    if (const storage::CandidateProfile* profile = storage::get_active_candidate_profile())
        name += ".p." + profile->id;
    return name;
}

DeviceIdentityError device_identity_error_of(platform::CredentialEntryError error) {
    using E = platform::CredentialEntryError;
    // Values without a case of their own leave the switch and are reported as
    // CredentialManagerFailure.
    switch (error) {
        case E::invalid_name:
        case E::too_large: return DeviceIdentityError::Invalid;
        case E::owner_conflict:
        case E::owner_lock_failed:
        case E::generation_conflict: return DeviceIdentityError::Conflict;
        case E::no_logon_session: return DeviceIdentityError::LogonUnavailable;
        case E::corrupt: return DeviceIdentityError::Corrupt;
        case E::backend_failed: break;
    }
    return DeviceIdentityError::CredentialManagerFailure;
}

DeviceIdentityLoad CredentialDeviceIdentityStore::load() {
    auto read = store_->read_credential(kEntry);
    if (auto* error = std::get_if<platform::CredentialEntryError>(&read)) return device_identity_error_of(*error);
    auto& stored = std::get<std::optional<storage::StoredCredential>>(read);
    // No entry is a result of its own and not an error, so a caller can tell a first run from a
    // store that failed.
    if (!stored) return std::monostate{};
    auto identity = read_device_identity_material(stored->secret.view());
    // Bytes that do not parse are Corrupt; a record that parses but breaks the size or character
    // limits is Invalid.
    if (!identity) return DeviceIdentityError::Corrupt;
    if (!device_identity_within_limits(*identity)) return DeviceIdentityError::Invalid;
    // An identity stored with a version 1 key document signs in the version 2 form
    // of that key; the entry itself is never rewritten.
    return with_version_two_key(std::move(*identity));
}

std::optional<DeviceIdentityError> CredentialDeviceIdentityStore::store(const DeviceIdentityMaterial& identity) {
    if (!device_identity_within_limits(identity)) return DeviceIdentityError::Invalid;
    std::string text = write_device_identity_material_json(identity);
    const auto written = store_->write_entry_if(kEntry, false, 0, 1, text);
    // Wiped before the result is looked at, so this copy of the private key goes away on a failed
    // write too.
    platform::wipe_string(text);
    if (written) return device_identity_error_of(*written);
    return std::nullopt;
}

std::variant<std::shared_ptr<CredentialDeviceIdentityStore>, DeviceIdentityError> open_device_identity_store() {
    auto opened = storage::acquire_credential_owner_lock(device_identity_owner_name());
    if (auto* error = std::get_if<platform::CredentialEntryError>(&opened)) return device_identity_error_of(*error);
    return std::make_shared<CredentialDeviceIdentityStore>(
        std::get<std::shared_ptr<storage::CredentialStore>>(std::move(opened)));
}

}  // namespace vantoril::account
