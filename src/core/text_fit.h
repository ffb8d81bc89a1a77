#pragma once
// Fitting one line of text into a width, measured by the caller's font.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace vantoril::window {

inline constexpr std::string_view kEllipsis = "\u2026";

// The width of a text laid out on one line; the view passes its font's measure.
using TextMeasure = std::function<float(std::string_view)>;

// Characters are UTF-8 code points; a stray continuation byte counts as its own.
std::size_t count_chars(std::string_view text);
// The first `n` characters (all of them when there are fewer).
std::string_view first_chars(std::string_view text, std::size_t n);

// The text with its white space collapsed (base::collapse_whitespace) when it fits; else its longest character prefix that fits
// with "…" appended, followed by "…"; "…" alone when nothing fits.
std::string fit_text(std::string_view text, float max_width, const TextMeasure& measure);

}  // namespace vantoril::window
