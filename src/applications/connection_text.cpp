/*
 * Checks names and texts against length and byte limits, and shortens strings without splitting a
 * UTF-8 character. The two bounded-text checks share one test and differ only in the error they
 * build; lengths are counted in bytes, not characters.
 */
#include "applications/connection_text.h"

#include "base/text.h"

namespace vantoril::applications {

bool is_bounded_token(std::string_view text) {
    if (text.empty() || text.size() > kMaxTokenBytes) return false;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x21 || byte > 0x7E) return false;
    }
    return true;
}

Result<void> check_bounded_token(std::string_view name, std::string_view text) {
    if (is_bounded_token(text)) return {};
    return fail(std::string(name) + " must be 1-128 visible ASCII bytes without whitespace");
}

namespace {
bool fits_bounded_text(std::string_view text, std::size_t max_bytes) {
    return text.size() <= max_bytes && !base::is_blank(text) && text.find('\0') == std::string_view::npos;
}
}  // namespace

Result<void> check_bounded_text(std::string_view name, std::string_view text, std::size_t max_bytes) {
    if (fits_bounded_text(text, max_bytes)) return {};
    return fail(std::string(name) + " must be 1-" + std::to_string(max_bytes) + " bytes");
}

Result<void> validate_bounded_text_field(std::string_view name, std::string_view text, std::size_t max_bytes) {
    if (fits_bounded_text(text, max_bytes)) return {};
    return fail(cut_to_char_boundary("Invalid bounded " + std::string(name), 2048));
}

std::string cut_to_char_boundary(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return std::string(text);
    // text[end] is the first byte left out, and the index is in range only because a text that
    // fits has already returned. With "aé" (61 C3 A9) and a limit of 2, A9 is a continuation byte,
    // so end drops to 1 and "a" remains.
    std::size_t end = max_bytes;
    // A continuation byte (10xxxxxx) at the cut means a character crosses it.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return std::string(text.substr(0, end));
}

}  // namespace vantoril::applications
