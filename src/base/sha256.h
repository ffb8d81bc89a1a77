#pragma once
// SHA-256 digests.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vantoril::base {

// SHA-256 of the bytes as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);
// The 32-byte SHA-256 digest of the whole buffer.
std::array<std::uint8_t, 32> sha256_bytes(std::string_view bytes);
// A digest fed in pieces: `update` any number of times, then `finish` once.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void update(std::string_view bytes);
    std::array<std::uint8_t, 32> finish();

private:
    void* context_;
};
// The digest as 64 lower-case hexadecimal digits.
std::string hex_of(const std::array<std::uint8_t, 32>& digest);

}  // namespace vantoril::base
