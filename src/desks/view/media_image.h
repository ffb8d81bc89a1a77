#pragma once
// Decoding a media file for the viewer: bounded in file size, pixel count and
// side length.
#include <filesystem>
#include <span>

#include "base/result.h"
#include "ui/image.h"

namespace vantoril::window::view {

inline constexpr std::uint32_t kMediaMaxSide = 4096;

// Decodes encoded bytes as the image tools do: refuses an image over 32
// megapixels (33,554,432 pixels) before decoding it, stands it upright, and
// scales one whose longer side exceeds 4096 px down to it (Lanczos3, aspect
// ratio kept).
Result<ui::RgbaImage> decode_media_image(std::span<const std::uint8_t> bytes);

// A local image file that passes the media test, decoded as above.
Result<ui::RgbaImage> load_image_file(const std::filesystem::path& path);

// The fit-to-window scale of an image in an area: the smaller ratio (each
// side taken as at least 1 px), at most 1 and at least 0.01.
float media_fit_scale(float area_width, float area_height, int image_width, int image_height);

}  // namespace vantoril::window::view
