#pragma once
// The Ed25519 identity of this computer: made once, kept in the protected
// store, and used to sign every changing request to the directory service.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "json/record.h"

namespace vantoril::account {

// The failure class of one request to the directory service.
enum class ServiceFailure : std::uint8_t {
    AuthenticationRequired = 0,
    MissingScope = 1,
    PermissionDenied = 2,
    DeviceRevoked = 3,
    Http429Or5xx = 4,
    InvalidResponse = 5,
    PresenceConflict = 6,
    TransportAmbiguous = 7,
};
std::string_view service_failure_text(ServiceFailure failure);

template <class T>
using ServiceResult = std::variant<T, ServiceFailure>;

inline constexpr std::string_view kDeviceIdentityScheme = "ed25519-pkcs8-v1";
// Names the proof scheme and its version; the service uses the same 23 bytes.
inline constexpr std::string_view kDeviceProofLabel = "polvane-device-proof-v1";
static_assert(kDeviceProofLabel.size() == 23);

struct DeviceIdentityMaterial {
    std::string scheme;
    std::vector<std::uint8_t> public_key;   // raw, 32 bytes
    std::vector<std::uint8_t> private_key;  // PKCS#8 version 2 document (RFC 5958), with the public key
    bool operator==(const DeviceIdentityMaterial&) const = default;
};
const json::RecordDesc& json_record(DeviceIdentityMaterial*);

// The stored secret: compact JSON, keys scheme, public_key, private_key (unknown keys skipped).
Result<DeviceIdentityMaterial> read_device_identity_material(std::string_view bytes);
std::string write_device_identity_material_json(const DeviceIdentityMaterial& identity);

// Scheme 1-64 identifier characters, each key 1-16,384 bytes.
bool device_identity_within_limits(const DeviceIdentityMaterial& identity);

// A new identity from the system random generator; "invalid_response" when
// generation or loading the new key back fails.
ServiceResult<DeviceIdentityMaterial> generate_device_identity();

// The identity with a version 1 key document (as kept before documents carried
// the public key) rewritten as the version 2 document of the same key; any
// other identity unchanged.
DeviceIdentityMaterial with_version_two_key(DeviceIdentityMaterial identity);

// The 64-byte Ed25519 signature of the text, after the identity check (scheme, a
// version 2 key document whose embedded public key is its private key's own, and
// public_key equal to it); none when the check fails.
std::optional<std::array<std::uint8_t, 64>> sign_with_device_identity(const DeviceIdentityMaterial& identity,
                                                                      std::string_view text);

// The eight lines a request proof signs, joined by line feeds.
std::string build_device_proof_text(std::string_view method, std::string_view path, std::string_view body_digest,
                                    std::string_view token_digest, std::string_view device_id,
                                    std::uint64_t timestamp, std::string_view nonce);

// "enroll:" and base64url of SHA-256 of the raw public key.
std::string enrollment_device_label(const std::vector<std::uint8_t>& public_key);

}  // namespace vantoril::account
