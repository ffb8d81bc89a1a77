#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vantoril::base {

struct PngSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The width and height of a PNG's IHDR chunk, which the decoder reads first;
// none when the bytes do not start with a PNG signature and that chunk.
std::optional<PngSize> png_header_size(std::span<const std::uint8_t> bytes);

// The PNG without the empty IDAT chunks that come before its first image
// data; none when it has none. stb_image copies such a chunk's no bytes to the
// image data buffer it has not yet allocated, so a PNG is cleaned of them
// before it is decoded. Chunks are walked as the decoder walks them.
std::optional<std::string> png_without_leading_empty_data(std::string_view bytes);

}  // namespace vantoril::base
