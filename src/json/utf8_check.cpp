#include "json/utf8_check.h"

#include <cstdint>
#include <cstring>

#include "base/utf8.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VANTORIL_JSON_AVX2 1
#endif

namespace vantoril::json {

#if defined(VANTORIL_JSON_AVX2)
namespace {

// Each pair of adjacent bytes is looked up by three nibbles (the high and low
// nibble of the first, the high nibble of the second); a fault is a bit that
// all three tables set. The third and fourth bytes of a long sequence are
// checked apart, from the leads two and three bytes back.
constexpr std::uint8_t kTooShort = 1 << 0;   // lead or ASCII, then a lead or ASCII where a continuation belongs
constexpr std::uint8_t kTooLong = 1 << 1;    // ASCII, then a continuation
constexpr std::uint8_t kOverlong3 = 1 << 2;  // E0 then 80-9F
constexpr std::uint8_t kTooLarge = 1 << 3;   // F4 then 90-BF, F5-FF
constexpr std::uint8_t kSurrogate = 1 << 4;  // ED then A0-BF
constexpr std::uint8_t kOverlong2 = 1 << 5;  // C0, C1
constexpr std::uint8_t kTooLarge1000 = 1 << 6;
constexpr std::uint8_t kOverlong4 = 1 << 6;  // F0 then 80-8F
constexpr std::uint8_t kTwoConts = 1 << 7;   // a continuation after a continuation
constexpr std::uint8_t kCarry = kTooShort | kTooLong | kTwoConts;

__attribute__((target("avx2"))) __m256i utf8_table(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3,
                                              std::uint8_t b4, std::uint8_t b5, std::uint8_t b6, std::uint8_t b7,
                                              std::uint8_t b8, std::uint8_t b9, std::uint8_t b10, std::uint8_t b11,
                                              std::uint8_t b12, std::uint8_t b13, std::uint8_t b14, std::uint8_t b15) {
    auto c = [](std::uint8_t b) { return static_cast<char>(b); };
    return _mm256_setr_epi8(c(b0), c(b1), c(b2), c(b3), c(b4), c(b5), c(b6), c(b7), c(b8), c(b9), c(b10), c(b11),
                            c(b12), c(b13), c(b14), c(b15), c(b0), c(b1), c(b2), c(b3), c(b4), c(b5), c(b6), c(b7),
                            c(b8), c(b9), c(b10), c(b11), c(b12), c(b13), c(b14), c(b15));
}

struct Avx2Check {
    __m256i byte1_high, byte1_low, byte2_high;
    __m256i error = _mm256_setzero_si256();
    __m256i prev = _mm256_setzero_si256();

    __attribute__((target("avx2"))) Avx2Check() {
        byte1_high = utf8_table(kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong,
                           kTwoConts, kTwoConts, kTwoConts, kTwoConts, kTooShort | kOverlong2, kTooShort,
                           kTooShort | kOverlong3 | kSurrogate, kTooShort | kTooLarge | kTooLarge1000 | kOverlong4);
        constexpr std::uint8_t large = kCarry | kTooLarge | kTooLarge1000;
        byte1_low = utf8_table(kCarry | kOverlong3 | kOverlong2 | kOverlong4, kCarry | kOverlong2, kCarry, kCarry,
                          kCarry | kTooLarge, large, large, large, large, large, large, large, large,
                          large | kSurrogate, large, large);
        constexpr std::uint8_t cont1000 = kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4;
        constexpr std::uint8_t cont1001 = kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge;
        constexpr std::uint8_t cont101 = kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge;
        byte2_high = utf8_table(kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
                           cont1000, cont1001, cont101, cont101, kTooShort, kTooShort, kTooShort, kTooShort);
    }

    __attribute__((target("avx2"))) void block(__m256i input) {
        const __m256i low_nibbles = _mm256_set1_epi8(0x0F);
        // The block shifted by one, two and three bytes, with the end of the one before.
        const __m256i joined = _mm256_permute2x128_si256(prev, input, 0x21);
        const __m256i prev1 = _mm256_alignr_epi8(input, joined, 15);
        const __m256i prev2 = _mm256_alignr_epi8(input, joined, 14);
        const __m256i prev3 = _mm256_alignr_epi8(input, joined, 13);
        const __m256i high1 = _mm256_shuffle_epi8(byte1_high, _mm256_and_si256(_mm256_srli_epi16(prev1, 4), low_nibbles));
        const __m256i low1 = _mm256_shuffle_epi8(byte1_low, _mm256_and_si256(prev1, low_nibbles));
        const __m256i high2 = _mm256_shuffle_epi8(byte2_high, _mm256_and_si256(_mm256_srli_epi16(input, 4), low_nibbles));
        const __m256i special = _mm256_and_si256(_mm256_and_si256(high1, low1), high2);
        // Third bytes follow E0-FF two back, fourth bytes F0-FF three back.
        const __m256i third = _mm256_subs_epu8(prev2, _mm256_set1_epi8(static_cast<char>(0xE0 - 0x80)));
        const __m256i fourth = _mm256_subs_epu8(prev3, _mm256_set1_epi8(static_cast<char>(0xF0 - 0x80)));
        const __m256i must_continue =
            _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(static_cast<char>(0x80)));
        error = _mm256_or_si256(error, _mm256_xor_si256(must_continue, special));
        prev = input;
    }
};

}  // namespace

bool avx2_available() {
    // Initialised here too, as a first call may come before the runtime's own
    // constructors have run.
    static const bool available = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return available;
}

// The whole 32-byte blocks of `bytes`; `p` and `left` are then the rest.
__attribute__((target("avx2"))) void check_whole_blocks(Avx2Check& check, std::string_view bytes, const char*& p,
                                                        std::size_t& left) {
    p = bytes.data();
    left = bytes.size();
    while (left >= 32) {
        check.block(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
        p += 32;
        left -= 32;
    }
}

__attribute__((target("avx2"))) bool valid_utf8_avx2(std::string_view bytes) {
    Avx2Check check;
    const char* p;
    std::size_t left;
    check_whole_blocks(check, bytes, p, left);
    // The rest, padded with zeros: a sequence cut off by the end meets ASCII.
    alignas(32) char last[32] = {};
    if (left) std::memcpy(last, p, left);
    check.block(_mm256_load_si256(reinterpret_cast<const __m256i*>(last)));
    return _mm256_testz_si256(check.error, check.error);
}

bool valid_utf8(std::string_view bytes) {
    return avx2_available() ? valid_utf8_avx2(bytes) : base::is_valid_utf8(bytes);
}

namespace {
// Thirty-two 0xFF bytes then thirty-two zeros: the 32 bytes from (32 - n) keep
// the first n bytes of a block.
alignas(64) constexpr unsigned char kKeepFirst[64] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
}  // namespace

__attribute__((target("avx2"))) bool valid_utf8_avx2_readable_past(std::string_view bytes) {
    Avx2Check check;
    const char* p;
    std::size_t left;
    check_whole_blocks(check, bytes, p, left);
    // The rest with what follows it zeroed, as a copy padded with zeros would be.
    const __m256i rest = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i keep = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kKeepFirst + 32 - left));
    check.block(_mm256_and_si256(rest, keep));
    return _mm256_testz_si256(check.error, check.error);
}

bool valid_utf8_readable_past(std::string_view bytes) {
    return avx2_available() ? valid_utf8_avx2_readable_past(bytes) : base::is_valid_utf8(bytes);
}

#else

bool avx2_available() { return false; }
bool valid_utf8_avx2(std::string_view bytes) { return base::is_valid_utf8(bytes); }
bool valid_utf8(std::string_view bytes) { return base::is_valid_utf8(bytes); }
bool valid_utf8_avx2_readable_past(std::string_view bytes) { return base::is_valid_utf8(bytes); }
bool valid_utf8_readable_past(std::string_view bytes) { return base::is_valid_utf8(bytes); }

#endif

}  // namespace vantoril::json
