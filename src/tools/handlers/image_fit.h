#pragma once
// Bounded image decoding and fitting as a JPEG within a byte budget.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/unique_fd.h"

namespace vantoril::tools::handlers {

inline constexpr std::uint64_t kImageFileLimit = 33554432;
inline constexpr std::uint32_t kDecoderSideLimit = 16384;
inline constexpr std::uint64_t kDecodePixelLimit = 33554432;

// Eight-bit pixels, `channels` per pixel (1 to 4), rows without padding.
struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int channels = 4;
    std::vector<std::uint8_t> pixels;
};

struct DecodedImage {
    Picture picture;
    std::uint32_t original_width = 0;
    std::uint32_t original_height = 0;
};

struct ImageFit {
    std::string jpeg;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t original_width = 0;
    std::uint32_t original_height = 0;
    std::uint8_t quality = 85;
};

Result<DecodedImage> decode_image_file(const std::filesystem::path& path, std::uint32_t max_side);
// The same from a file already opened (the tool opens it beneath its folder).
Result<DecodedImage> decode_image_fd(platform::UniqueFd file, std::uint32_t max_side);
Result<DecodedImage> decode_image_bytes(const std::string& bytes, std::uint32_t max_side);

Result<ImageFit> fit_image_as_jpeg(const std::filesystem::path& path, std::uint32_t max_side, std::uint64_t budget);
Result<ImageFit> fit_decoded_image_as_jpeg(DecodedImage image, std::uint64_t budget);

// Lanczos3 resampling of any channel count.
Picture resize_lanczos3(const Picture& picture, std::uint32_t width, std::uint32_t height);
// RGBA over white into RGB: (c*a + 255*(255-a) + 127) / 255.
Picture composite_over_white(const Picture& picture);

}  // namespace vantoril::tools::handlers
