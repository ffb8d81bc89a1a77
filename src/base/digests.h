#pragma once
// Digests, each named for its use.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/sha256.h"

namespace vantoril::base {

// 64-bit FNV-1a over the bytes.
std::uint64_t fnv1a64(std::string_view bytes);
// 16 lower-case hexadecimal digits with leading zeros.
std::string hex16(std::uint64_t value);
// FNV-1a hex digest: plan content revisions, amendment digests, tool receipt
// digests, review feedback and request ids.
std::string fnv1a_hex_digest(std::string_view bytes);

// SHA-256 as 64 lower-case hexadecimal digits: remote command receipts,
// revisions, fingerprints.
// (sha256_hex comes from base/sha256.h)

// SipHash-c-d with the key (k0, k1); the manager uses 1-3 with both keys zero.
std::uint64_t siphash(std::uint64_t k0, std::uint64_t k1, int c_rounds, int d_rounds, std::string_view bytes);
std::uint64_t siphash13(std::string_view bytes);

}  // namespace vantoril::base
