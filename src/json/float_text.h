#pragma once
// Shortest round-trip text of floating-point numbers, the one form used by every
// writer and by descriptions of found values.
//
// Digits are the shortest that read back to the same value (binary64 for double,
// binary32 for float). Magnitudes in the plain range are written without exponent,
// whole numbers keeping ".0" ("2.0", "100.0", "0.001"); others as "1e300",
// "1.5e-7" (no "+", no leading zeros in the exponent). The plain range is
// 1e-5 <= |x| < 1e16 for double and 1e-6 <= |x| < 1e13 for float.
// Non-finite values give "NaN", "inf" or "-inf"; JSON writers write null instead.
#include <cstddef>
#include <string>

namespace vantoril::json {

std::string float_text(double value);
std::string float_text(float value);

// Append forms of the above.
void append_float_text(std::string& out, double value);
void append_float_text(std::string& out, float value);

// Writes the text at `out`, which has room for float_text_room bytes, and
// returns its end.
inline constexpr std::size_t float_text_room = 32;
char* write_float_text(char* out, double value);
char* write_float_text(char* out, float value);

}  // namespace vantoril::json
