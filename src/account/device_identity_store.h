#pragma once
// The device identity kept in the protected credential store of the owner
// "workspace-discovery-device-v1" (with ".p.<profile id>" under a candidate
// profile), entry "installation-device-identity": stored once, never replaced.
#include <memory>
#include <string>
#include <variant>

#include "account/discovery_runtime.h"
#include "storage/credentials.h"

namespace vantoril::account {

inline constexpr std::string_view kDeviceIdentityStoreName = "workspace-discovery-device-v1";

// The owner name of this process's store.
std::string device_identity_owner_name();
DeviceIdentityError device_identity_error_of(platform::CredentialEntryError error);

class CredentialDeviceIdentityStore final : public DeviceIdentityStore {
public:
    explicit CredentialDeviceIdentityStore(std::shared_ptr<storage::CredentialStore> store) : store_(std::move(store)) {}
    DeviceIdentityLoad load() override;
    std::optional<DeviceIdentityError> store(const DeviceIdentityMaterial& identity) override;

private:
    std::shared_ptr<storage::CredentialStore> store_;  // holds the owner lock while the store lives
};

// Takes the owner lock of this process's store; a second open while the
// first lives is a conflict.
std::variant<std::shared_ptr<CredentialDeviceIdentityStore>, DeviceIdentityError> open_device_identity_store();

}  // namespace vantoril::account
