/*
 * Turns encoded image bytes or a local file into an RGBA image, and computes the scale that fits
 * an image into an area. Both decoding functions end in the same helper, so they share one side
 * limit and one channel check.
 */
#include "desks/view/media_image.h"

#include <algorithm>
#include <string>
#include <utility>

#include "storage/media_paths.h"
#include "tools/handlers/image_fit.h"

namespace vantoril::window::view {

namespace {

// The tools' bounded decoder gives the picture: its limits, its EXIF
// orientation and its Lanczos3 scaling to the longer side.
Result<ui::RgbaImage> media_image(const std::string& bytes) {
    tools::handlers::DecodedImage decoded = VANTORIL_TRY(tools::handlers::decode_image_bytes(bytes, kMediaMaxSide));
    tools::handlers::Picture& picture = decoded.picture;
    // The pixel buffer is moved over without conversion, so any other channel count would be
    // misread as RGBA.
    if (picture.channels != 4) return fail("Cannot decode image: unexpected pixel format");
    return ui::RgbaImage{static_cast<int>(picture.width), static_cast<int>(picture.height), std::move(picture.pixels)};
}

}  // namespace

Result<ui::RgbaImage> decode_media_image(std::span<const std::uint8_t> bytes) {
    return media_image(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

Result<ui::RgbaImage> load_image_file(const std::filesystem::path& path) {
    return media_image(VANTORIL_TRY(storage::read_local_media_file(path)));
}

float media_fit_scale(float area_width, float area_height, int image_width, int image_height) {
    const float sx = std::max(area_width, 1.0f) / static_cast<float>(std::max(image_width, 1));
    const float sy = std::max(area_height, 1.0f) / static_cast<float>(std::max(image_height, 1));
    // A 1000 × 500 image in a 500 × 500 area gets min(0.5, 1.0) = 0.5; a 100 × 100 image there
    // would get 5 and is held at 1.
    return std::max(std::min(std::min(sx, sy), 1.0f), 0.01f);
}

}  // namespace vantoril::window::view
