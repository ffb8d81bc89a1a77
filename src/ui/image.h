#pragma once
// RGBA images: decoding (PNG, JPEG, GIF, WebP) and PNG files.
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "base/result.h"

namespace vantoril::ui {

struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // rows top first, 4 bytes per pixel
};

Result<RgbaImage> decode_image(std::span<const std::uint8_t> bytes);
Result<std::vector<std::uint8_t>> encode_png(const RgbaImage& image);
// Writes the PNG whole: a temporary file beside the target, then a rename.
Result<void> write_png_file(const std::filesystem::path& path, const RgbaImage& image);

}  // namespace vantoril::ui
