#pragma once
// UTF-8 validation of string bytes, thirty-two bytes at a time where the
// processor has AVX2 (chosen at run time), else by the shared scalar check.
#include <string_view>

namespace vantoril::json {

// The same answer as base::is_valid_utf8.
bool valid_utf8(std::string_view bytes);
// The same where the 32 bytes after `bytes` may be read (whatever they hold):
// the last block is then taken in place rather than copied out.
bool valid_utf8_readable_past(std::string_view bytes);

// The vector path, for tests; only where avx2_available().
bool avx2_available();
bool valid_utf8_avx2(std::string_view bytes);
bool valid_utf8_avx2_readable_past(std::string_view bytes);

}  // namespace vantoril::json
