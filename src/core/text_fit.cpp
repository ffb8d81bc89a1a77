#include "core/text_fit.h"

#include <vector>

#include "base/text.h"

namespace vantoril::window {
namespace {

bool starts_char(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

// Byte offsets at which a character starts, in order; a continuation byte with
// no lead before it starts a character of its own.
std::vector<std::size_t> char_starts(std::string_view text) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (starts_char(text[i]) || starts.empty()) {
            starts.push_back(i);
            continue;
        }
        // At most three continuation bytes belong to one lead byte.
        std::size_t run = i - starts.back();
        unsigned char lead = static_cast<unsigned char>(text[starts.back()]);
        std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (run >= length) starts.push_back(i);
    }
    return starts;
}

}  // namespace

std::size_t count_chars(std::string_view text) { return char_starts(text).size(); }

std::string_view first_chars(std::string_view text, std::size_t n) {
    auto starts = char_starts(text);
    if (n >= starts.size()) return text;
    return text.substr(0, starts[n]);
}

std::string fit_text(std::string_view text, float max_width, const TextMeasure& measure) {
    std::string collapsed = base::collapse_whitespace(text);
    if (measure(collapsed) <= max_width) return collapsed;
    auto starts = char_starts(collapsed);
    // Proper prefixes, longest first; one measure per length.
    for (std::size_t k = starts.size(); k-- > 1;) {
        std::string candidate = collapsed.substr(0, starts[k]);
        candidate += kEllipsis;
        if (measure(candidate) <= max_width) return candidate;
    }
    return std::string(kEllipsis);
}

}  // namespace vantoril::window
