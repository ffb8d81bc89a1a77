/*
 * Decodes, encodes and validates UTF-8. decode_utf8 handles one sequence and says how far to
 * advance even on bad input, while is_valid_utf8 applies the same byte ranges in a loop of its own
 * that runs quickly over ASCII. The ranges stand in both functions and must change together, or
 * one would accept what the other refuses. encode_utf8 fills a caller's buffer, and append_utf8
 * wraps it for strings.
 */
#include "base/utf8.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vantoril::base {

DecodedCodePoint decode_utf8(std::string_view bytes, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return {lead, 1, true};
    // The sequence length and the range of the second byte, which excludes
    // overlong forms (E0, F0), surrogates (ED) and values above U+10FFFF (F4).
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF;
    char32_t cp;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, cp = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, cp = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return {kReplacementCharacter, 1, false};
    }
    for (std::size_t k = 1; k < length; ++k) {
        // Only the k bytes accepted so far are taken, so the next call starts at the byte that did
        // not fit: E2 82 41 gives one replacement of length 2, then 'A'.
        if (at + k >= bytes.size()) return {kReplacementCharacter, k, false};
        const unsigned char next = byte(at + k);
        if (next < low || next > high) return {kReplacementCharacter, k, false};
        // Each continuation byte adds six bits. For E2 82 AC, cp goes from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (next & 0x3F);
        // The narrowed range holds for the second byte only; later ones may be any continuation
        // byte.
        low = 0x80, high = 0xBF;
    }
    return {cp, length, true};
}

// `out` needs room for four bytes, and no terminator is written. U+00E9 takes the second branch
// and gives C3 A9.
std::size_t encode_utf8(std::uint32_t cp, char* out) {
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    if (cp <= 0x10FFFF) {
        out[0] = static_cast<char>(0xF0 | (cp >> 18));
        out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[3] = static_cast<char>(0x80 | (cp & 0x3F));
        return 4;
    }
    return 0;
}

void append_utf8(std::string& out, std::uint32_t cp) {
    char bytes[4];
    out.append(bytes, encode_utf8(cp, bytes));
}

bool is_valid_utf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const unsigned char* const end = p + bytes.size();
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    const auto continues = [](unsigned char b) { return (b & 0xC0) == 0x80; };
    while (p != end) {
        // ASCII sixteen bytes at a time, then eight.
        while (end - p >= 16) {
            std::uint64_t a, b;
            // memcpy reads the word without requiring `p` to be aligned.
            std::memcpy(&a, p, 8);
            std::memcpy(&b, p + 8, 8);
            // A byte with its high bit set is somewhere in the sixteen. `p` has not moved, so the
            // test of eight below can still pass the first half.
            if ((a | b) & kHigh) break;
            p += 16;
        }
        // The block loop may have reached the end, where reading *p would be out of bounds.
        if (p == end) break;
        if (end - p >= 8) {
            std::uint64_t a;
            std::memcpy(&a, p, 8);
            if (!(a & kHigh)) {
                p += 8;
                continue;
            }
        }
        // Byte by byte up to the next run: the ranges of decode_utf8, which
        // exclude overlong forms (E0, F0), surrogates (ED) and values above
        // U+10FFFF (F4).
        const unsigned char lead = *p;
        if (lead < 0x80) {
            ++p;
            continue;
        }
        const std::ptrdiff_t left = end - p;
        if (lead >= 0xC2 && lead <= 0xDF) {
            // The count of bytes left is tested first, so that a sequence cut short is refused
            // before its missing bytes are read.
            if (left < 2 || !continues(p[1])) return false;
            p += 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            if (left < 3 || !continues(p[2])) return false;
            const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
            if (p[1] < low || p[1] > high) return false;
            p += 3;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            if (left < 4 || !continues(p[2]) || !continues(p[3])) return false;
            const unsigned char low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
            if (p[1] < low || p[1] > high) return false;
            p += 4;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace vantoril::base
