#pragma once
// UTF-8: the one decoder and validator, and the encoder.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vantoril::base {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

struct DecodedCodePoint {
    char32_t code_point = 0;  // U+FFFD for an invalid sequence
    std::size_t length = 0;   // bytes taken, at least 1
    bool valid = false;
};

// Decodes the code point that starts at `at` (before the end of `bytes`).
// A well-formed sequence gives its code point. Anything else (a stray
// continuation byte, C0, C1, F5..FF, an overlong form, a surrogate, a value
// above U+10FFFF, a sequence cut short) gives U+FFFD and takes the maximal
// subpart: the bytes that could still begin a well-formed sequence, or one
// byte. So one U+FFFD stands for each invalid sequence.
DecodedCodePoint decode_utf8(std::string_view bytes, std::size_t at);

// Appends the UTF-8 bytes of a code point; one above U+10FFFF appends nothing.
void append_utf8(std::string& out, std::uint32_t cp);
// Writes the code point's UTF-8 bytes (up to four) and returns their count; 0
// past U+10FFFF.
std::size_t encode_utf8(std::uint32_t cp, char* out);

// True when the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

}  // namespace vantoril::base
