#pragma once
// UTF-8 encoding and validation.
#include <cstdint>
#include <string>
#include <string_view>

namespace vantoril::base {

// Appends the UTF-8 bytes of a code point; one above U+10FFFF appends nothing.
void append_utf8(std::string& out, std::uint32_t cp);

// True when the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

}  // namespace vantoril::base
