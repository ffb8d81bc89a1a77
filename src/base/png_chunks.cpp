/*
 * Reads a PNG's size from its header and cuts out empty IDAT chunks standing before the first
 * image data. Both functions check the signature, then read big-endian chunk lengths. The cut
 * copies the stretches between removed chunks, and builds no string when there is nothing to
 * remove.
 */
#include "base/png_chunks.h"

#include <algorithm>
#include <cstring>

namespace vantoril::base {
namespace {

constexpr std::string_view kSignature = "\x89PNG\r\n\x1a\n";

std::uint32_t read_be32(const unsigned char* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

bool starts_png(std::string_view bytes) { return bytes.substr(0, kSignature.size()) == kSignature; }

}  // namespace

std::optional<PngSize> png_header_size(std::span<const std::uint8_t> bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // The 16 bytes are the chunk's length, type, width and height, four each.
    if (!starts_png(text) || bytes.size() < kSignature.size() + 16) return std::nullopt;
    const unsigned char* chunk = bytes.data() + kSignature.size();
    if (read_be32(chunk) != 13 || std::memcmp(chunk + 4, "IHDR", 4) != 0) return std::nullopt;
    return PngSize{read_be32(chunk + 8), read_be32(chunk + 12)};
}

std::optional<std::string> png_without_leading_empty_data(std::string_view bytes) {
    if (!starts_png(bytes)) return std::nullopt;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    std::optional<std::string> cleaned;
    std::size_t kept_from = 0;  // the bytes from here on are not yet in `cleaned`
    std::size_t at = kSignature.size();
    while (at + 8 <= bytes.size()) {
        const std::size_t length = read_be32(data + at);
        const bool idat = std::memcmp(data + at + 4, "IDAT", 4) == 0;
        if ((idat && length > 0) || std::memcmp(data + at + 4, "IEND", 4) == 0) break;
        // The loop condition keeps at + 8 within the size, so this subtraction cannot wrap.
        if (length > bytes.size() - at - 8) break;  // the decoder fails on the cut chunk
        const std::size_t next = at + 8 + length + 4;
        if (idat) {
            if (!cleaned) cleaned.emplace();
            cleaned->append(bytes.substr(kept_from, at - kept_from));
            // A chunk cut off inside its CRC puts next up to 4 past the end, where substr would
            // throw.
            kept_from = std::min(next, bytes.size());
        }
        at = next;
    }
    if (cleaned) cleaned->append(bytes.substr(kept_from));
    return cleaned;
}

}  // namespace vantoril::base
