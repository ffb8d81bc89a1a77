#pragma once
// The device identity kept in the protected credential store
// "workspace-discovery-device-v1", entry "installation-device-identity".
#include <memory>
#include <string>

#include "account/discovery_runtime.h"
#include "storage/credentials.h"

namespace vantoril::account {

inline constexpr std::string_view kDeviceIdentityStoreName = "workspace-discovery-device-v1";

class CredentialDeviceIdentityStore final : public DeviceIdentityStore {
public:
    explicit CredentialDeviceIdentityStore(std::shared_ptr<storage::CredentialStore> store) : store_(std::move(store)) {}
    std::optional<DeviceIdentityMaterial> load(bool& ok) override;
    bool store(const DeviceIdentityMaterial& identity) override;

private:
    std::shared_ptr<storage::CredentialStore> store_;
};

}  // namespace vantoril::account
