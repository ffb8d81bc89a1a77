#include "account/device_identity.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <algorithm>
#include <memory>

#include "account/sign_in_request.h"

namespace vantoril::account {
namespace {

struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

Key load_private(const std::vector<std::uint8_t>& document) {
    const unsigned char* p = document.data();
    PKCS8_PRIV_KEY_INFO* info = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(document.size()));
    if (!info) return nullptr;
    Key key(EVP_PKCS82PKEY(info));
    PKCS8_PRIV_KEY_INFO_free(info);
    if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) return nullptr;
    return key;
}

std::optional<std::vector<std::uint8_t>> raw_public(EVP_PKEY* key) {
    std::size_t size = 0;
    if (EVP_PKEY_get_raw_public_key(key, nullptr, &size) != 1) return std::nullopt;
    std::vector<std::uint8_t> out(size);
    if (EVP_PKEY_get_raw_public_key(key, out.data(), &size) != 1) return std::nullopt;
    return out;
}

bool identifier_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == ':' || c == '_';
}

}  // namespace

const json::RecordDesc& json_record(DeviceIdentityMaterial*) {
    using D = DeviceIdentityMaterial;
    static const json::FieldDesc fields[] = {
        json::field<&D::scheme>("scheme"),
        json::field<&D::public_key>("public_key"),
        json::field<&D::private_key>("private_key"),
    };
    static const json::RecordDesc desc{"struct DeviceIdentityMaterial", fields, true};  // unknown keys skipped
    return desc;
}

bool device_identity_within_limits(const DeviceIdentityMaterial& d) {
    const auto key_ok = [](const std::vector<std::uint8_t>& k) { return !k.empty() && k.size() <= 16384; };
    return !d.scheme.empty() && d.scheme.size() <= 64 &&
           std::all_of(d.scheme.begin(), d.scheme.end(), identifier_char) && key_ok(d.public_key) &&
           key_ok(d.private_key);
}

std::optional<DeviceIdentityMaterial> generate_device_identity() {
    Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    if (!key) return std::nullopt;
    PKCS8_PRIV_KEY_INFO* info = EVP_PKEY2PKCS8(key.get());
    if (!info) return std::nullopt;
    unsigned char* der = nullptr;
    const int size = i2d_PKCS8_PRIV_KEY_INFO(info, &der);
    PKCS8_PRIV_KEY_INFO_free(info);
    if (size <= 0) return std::nullopt;
    std::vector<std::uint8_t> document(der, der + size);
    OPENSSL_clear_free(der, static_cast<std::size_t>(size));
    Key loaded = load_private(document);
    if (!loaded) return std::nullopt;
    auto pub = raw_public(loaded.get());
    if (!pub || pub->size() != 32) return std::nullopt;
    return DeviceIdentityMaterial{std::string(kDeviceIdentityScheme), std::move(*pub), std::move(document)};
}

std::optional<std::array<std::uint8_t, 64>> sign_with_device_identity(const DeviceIdentityMaterial& identity,
                                                                      std::string_view text) {
    if (identity.scheme != kDeviceIdentityScheme) return std::nullopt;
    Key key = load_private(identity.private_key);
    if (!key) return std::nullopt;
    auto pub = raw_public(key.get());
    if (!pub || pub->size() != 32 || *pub != identity.public_key) return std::nullopt;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    std::array<std::uint8_t, 64> signature{};
    std::size_t size = signature.size();
    const bool ok = ctx && EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key.get()) == 1 &&
                    EVP_DigestSign(ctx, signature.data(), &size, reinterpret_cast<const unsigned char*>(text.data()),
                                   text.size()) == 1 &&
                    size == 64;
    EVP_MD_CTX_free(ctx);
    if (!ok) return std::nullopt;
    return signature;
}

std::string build_device_proof_text(std::string_view method, std::string_view path, std::string_view body_digest,
                                    std::string_view token_digest, std::string_view device_id,
                                    std::uint64_t timestamp, std::string_view nonce) {
    std::string out(kDeviceProofLabel);
    for (const std::string& line :
         {std::string(method), std::string(path), encode_base64url(body_digest), encode_base64url(token_digest),
          std::string(device_id), std::to_string(timestamp), std::string(nonce)}) {
        out += '\n';
        out += line;
    }
    return out;
}

std::string enrollment_device_label(const std::vector<std::uint8_t>& public_key) {
    return "enroll:" + encode_base64url(sha256_bytes(
                           std::string_view(reinterpret_cast<const char*>(public_key.data()), public_key.size())));
}

}  // namespace vantoril::account
