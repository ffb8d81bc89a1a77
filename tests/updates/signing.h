/*
 * Makes signed feeds for the update tests: the signer signs the raw payload, and envelope then
 * quotes payload and signature into one JSON object.
 */
#pragma once
// A fresh Ed25519 key pair per test, and feeds signed with it.
#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "base/sha256.h"

namespace vantoril::test {

class FeedSigner {
public:
    FeedSigner() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), EVP_PKEY_free) {
        // n goes in as the room in the buffer and comes back as the bytes written, 32 for Ed25519.
        std::size_t n = public_key_.size();
        EVP_PKEY_get_raw_public_key(key_.get(), public_key_.data(), &n);
    }
    const std::array<std::uint8_t, 32>& public_key() const { return public_key_; }

    std::string sign_hex(const std::string& message) const {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        // The digest stays null because Ed25519 does its own hashing; OpenSSL signs such a message
        // in one call.
        EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get());
        unsigned char sig[64];
        std::size_t len = sizeof sig;
        EVP_DigestSign(ctx.get(), sig, &len, reinterpret_cast<const unsigned char*>(message.data()), message.size());
        static const char* digits = "0123456789abcdef";
        std::string hex;
        for (std::size_t i = 0; i < len; ++i) {
            // The high half comes first, so the byte 0x0a gives "0a" and 64 bytes give 128 digits.
            hex += digits[sig[i] >> 4];
            hex += digits[sig[i] & 15];
        }
        return hex;
    }

private:
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_;
    std::array<std::uint8_t, 32> public_key_{};
};

// A JSON string literal of the text (quotes and backslashes escaped).
inline std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        // JSON forbids a raw line break inside a string, so it becomes a backslash and an n.
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out + "\"";
}

inline std::string envelope(const std::string& payload, const std::string& signature) {
    return "{\"payload\":" + quoted(payload) + ",\"signature\":" + quoted(signature) + "}";
}

}  // namespace vantoril::test
