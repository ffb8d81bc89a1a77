/*
 * Computes two 64-bit hashes, FNV-1a and SipHash, and writes hash values as fixed-width
 * hexadecimal text. Both read the input as unsigned bytes, so results don't depend on whether char
 * is signed.
 */
#include "base/digests.h"

namespace vantoril::base {

std::uint64_t fnv1a64(std::string_view bytes) {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (char c : bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ULL;
    }
    return h;
}

std::string hex16(std::uint64_t value) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out(16, '0');
    // Fills from the right, lowest four bits first, so 0x1f ends in "1f" after fourteen zeros.
    for (int i = 15; i >= 0; --i, value >>= 4) out[static_cast<std::size_t>(i)] = kHex[value & 0xF];
    return out;
}

std::string fnv1a_hex_digest(std::string_view bytes) { return hex16(fnv1a64(bytes)); }

namespace {
// b must stay within 1 to 63, since a shift by 64 is undefined.
inline std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
    std::uint64_t v0 = 0x736f6d6570736575ULL, v1 = 0x646f72616e646f6dULL;
    std::uint64_t v2 = 0x6c7967656e657261ULL, v3 = 0x7465646279746573ULL;
    void round() {
        v0 += v1, v1 = rotl(v1, 13), v1 ^= v0, v0 = rotl(v0, 32);
        v2 += v3, v3 = rotl(v3, 16), v3 ^= v2;
        v0 += v3, v3 = rotl(v3, 21), v3 ^= v0;
        v2 += v1, v1 = rotl(v1, 17), v1 ^= v2, v2 = rotl(v2, 32);
    }
};
}  // namespace

std::uint64_t siphash(std::uint64_t k0, std::uint64_t k1, int c_rounds, int d_rounds, std::string_view bytes) {
    SipState s;
    s.v0 ^= k0, s.v1 ^= k1, s.v2 ^= k0, s.v3 ^= k1;
    auto block = [&](std::uint64_t m) {
        s.v3 ^= m;
        for (int r = 0; r < c_rounds; ++r) s.round();
        s.v0 ^= m;
    };
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t m = 0;
        // Starts at the highest index so the first byte ends up lowest: a little-endian word on
        // any host.
        for (int b = 7; b >= 0; --b) m = (m << 8) | static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(b)]);
        block(m);
    }
    // The final block is hashed even when no bytes are left over. For 10 bytes, the top byte holds
    // 10 and bytes 8 and 9 fill the lowest two.
    std::uint64_t last = static_cast<std::uint64_t>(n & 0xFF) << 56;
    for (std::size_t b = 0; i + b < n; ++b) last |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[i + b])) << (8 * b);
    block(last);
    s.v2 ^= 0xFF;
    for (int r = 0; r < d_rounds; ++r) s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

std::uint64_t siphash13(std::string_view bytes) { return siphash(0, 0, 1, 3, bytes); }

}  // namespace vantoril::base
