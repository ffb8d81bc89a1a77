#pragma once
// The text rules of application connections: bounded tokens (ids, keys,
// capabilities, action names), bounded texts (names, descriptions) and cuts
// at a character boundary.
#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vantoril::applications {

inline constexpr std::size_t kMaxTokenBytes = 128;

// 1-128 bytes, each visible ASCII (0x21-0x7E).
bool is_bounded_token(std::string_view text);
// Fails with "<name> must be 1-128 visible ASCII bytes without whitespace".
Result<void> check_bounded_token(std::string_view name, std::string_view text);
// Not blank once trimmed, at most `max_bytes`, no NUL; fails with "<name> must be 1-<N> bytes".
Result<void> check_bounded_text(std::string_view name, std::string_view text, std::size_t max_bytes);
// The same rule, failing with "Invalid bounded <name>" (cut to 2048 bytes).
Result<void> validate_bounded_text_field(std::string_view name, std::string_view text, std::size_t max_bytes);

// The longest prefix of at most `max_bytes` that ends on a UTF-8 character boundary.
std::string cut_to_char_boundary(std::string_view text, std::size_t max_bytes);
inline void clamp_text_to_2048_bytes(std::string& text) { text = cut_to_char_boundary(text, 2048); }

}  // namespace vantoril::applications
