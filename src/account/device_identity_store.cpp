#include "account/device_identity_store.h"

#include "json/writer.h"

namespace vantoril::account {
namespace {

const platform::CredentialKey kEntry{"installation-device-identity", platform::CredentialKind::device};

}  // namespace


std::optional<DeviceIdentityMaterial> CredentialDeviceIdentityStore::load(bool& ok) {
    auto read = store_->read_credential(kEntry);
    ok = false;
    if (std::holds_alternative<platform::CredentialEntryError>(read)) return std::nullopt;
    auto& stored = std::get<std::optional<storage::StoredCredential>>(read);
    if (!stored) {
        ok = true;
        return std::nullopt;
    }
    auto identity = json::read_from_text<DeviceIdentityMaterial>(stored->secret.view());
    // A stored identity that cannot be read is reported, never replaced silently.
    if (!identity || !device_identity_within_limits(*identity)) return std::nullopt;
    ok = true;
    return std::move(*identity);
}

bool CredentialDeviceIdentityStore::store(const DeviceIdentityMaterial& identity) {
    if (!device_identity_within_limits(identity)) return false;
    std::string text = json::write_to_text(identity, json::TextForm::Compact);
    const auto written = store_->write_entry_if(kEntry, false, 0, 1, text);
    platform::wipe_string(text);
    return !written.has_value();
}

}  // namespace vantoril::account
