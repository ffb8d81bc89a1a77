#include "desks/view/media_image.h"

#include <stb/stb_image.h>
#include <webp/decode.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "storage/media_paths.h"

namespace vantoril::window::view {
namespace {

// The image's size from its header, when the decoders know the format.
bool image_dimensions(std::span<const std::uint8_t> bytes, int& width, int& height) {
    if (bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0 && std::memcmp(bytes.data() + 8, "WEBP", 4) == 0)
        return WebPGetInfo(bytes.data(), bytes.size(), &width, &height) != 0;
    int channels = 0;
    return stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height, &channels) != 0;
}

double lanczos3(double x) {
    x = std::abs(x);
    if (x < 1e-9) return 1.0;
    if (x >= 3.0) return 0.0;
    const double px = std::numbers::pi * x;
    return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

// One pass along one axis: `count` lines of `in_len` samples (stride between
// samples `step`, between lines `line`) into `out_len` samples.
struct Weights {
    int first = 0;
    std::vector<float> w;
};

std::vector<Weights> axis_weights(int in_len, int out_len) {
    std::vector<Weights> out(static_cast<std::size_t>(out_len));
    const double scale = static_cast<double>(in_len) / out_len;
    const double support = 3.0 * std::max(scale, 1.0);
    const double filter_scale = std::max(scale, 1.0);
    for (int i = 0; i < out_len; ++i) {
        const double centre = (i + 0.5) * scale;
        const int lo = std::max(0, static_cast<int>(std::floor(centre - support)));
        const int hi = std::min(in_len - 1, static_cast<int>(std::ceil(centre + support)));
        Weights& wt = out[static_cast<std::size_t>(i)];
        wt.first = lo;
        double sum = 0;
        for (int j = lo; j <= hi; ++j) {
            const double v = lanczos3((j + 0.5 - centre) / filter_scale);
            wt.w.push_back(static_cast<float>(v));
            sum += v;
        }
        if (sum != 0)
            for (float& v : wt.w) v = static_cast<float>(v / sum);
    }
    return out;
}

std::uint8_t to_byte(float v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

ui::RgbaImage resize_lanczos(const ui::RgbaImage& in, int width, int height) {
    // Horizontal pass into floats, then vertical into bytes.
    const auto wx = axis_weights(in.width, width);
    const auto wy = axis_weights(in.height, height);
    std::vector<float> mid(static_cast<std::size_t>(width) * in.height * 4);
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < width; ++x) {
            const Weights& w = wx[static_cast<std::size_t>(x)];
            float acc[4] = {0, 0, 0, 0};
            for (std::size_t k = 0; k < w.w.size(); ++k) {
                const std::uint8_t* p = &in.pixels[(static_cast<std::size_t>(y) * in.width + w.first + k) * 4];
                for (int c = 0; c < 4; ++c) acc[c] += w.w[k] * p[c];
            }
            std::copy(acc, acc + 4, &mid[(static_cast<std::size_t>(y) * width + x) * 4]);
        }
    ui::RgbaImage out;
    out.width = width;
    out.height = height;
    out.pixels.resize(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        const Weights& w = wy[static_cast<std::size_t>(y)];
        for (int x = 0; x < width; ++x) {
            float acc[4] = {0, 0, 0, 0};
            for (std::size_t k = 0; k < w.w.size(); ++k) {
                const float* p = &mid[((w.first + k) * static_cast<std::size_t>(width) + x) * 4];
                for (int c = 0; c < 4; ++c) acc[c] += w.w[k] * p[c];
            }
            for (int c = 0; c < 4; ++c) out.pixels[(static_cast<std::size_t>(y) * width + x) * 4 + c] = to_byte(acc[c]);
        }
    }
    return out;
}

Result<ui::RgbaImage> decode_media_image(std::span<const std::uint8_t> bytes) {
    int width = 0, height = 0;
    if (image_dimensions(bytes, width, height) &&
        static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > kMediaDecodePixelLimit)
        return fail("Image exceeds the 32 megapixel decode limit");
    ui::RgbaImage image = VANTORIL_TRY(ui::decode_image(bytes));
    if (static_cast<std::uint64_t>(image.width) * static_cast<std::uint64_t>(image.height) > kMediaDecodePixelLimit)
        return fail("Image exceeds the 32 megapixel decode limit");
    const int side = std::max(image.width, image.height);
    if (side <= kMediaMaxSide) return image;
    const double scale = static_cast<double>(kMediaMaxSide) / side;
    const int w = std::max(1, static_cast<int>(std::lround(image.width * scale)));
    const int h = std::max(1, static_cast<int>(std::lround(image.height * scale)));
    return resize_lanczos(image, std::min(w, kMediaMaxSide), std::min(h, kMediaMaxSide));
}

Result<ui::RgbaImage> load_image_file(const std::filesystem::path& path) {
    const std::string bytes = VANTORIL_TRY(storage::read_local_media_file(path));
    return decode_media_image(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

float media_fit_scale(float area_width, float area_height, int image_width, int image_height) {
    const float sx = std::max(area_width, 1.0f) / static_cast<float>(std::max(image_width, 1));
    const float sy = std::max(area_height, 1.0f) / static_cast<float>(std::max(image_height, 1));
    return std::max(std::min(std::min(sx, sy), 1.0f), 0.01f);
}

}  // namespace vantoril::window::view
