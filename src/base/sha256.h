#pragma once
// SHA-256 digests.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vantoril::base {

// SHA-256 of the bytes as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);
// The 32 bytes of the SHA-256 digest.
std::array<std::uint8_t, 32> sha256_digest(std::string_view bytes);
// The digest as 64 lower-case hexadecimal digits.
std::string hex_of(const std::array<std::uint8_t, 32>& digest);

}  // namespace vantoril::base
