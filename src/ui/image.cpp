/*
 * Converts between encoded image bytes and `RgbaImage`. `decode_image` tells WebP by its header
 * and gives it to libwebp, the rest to stb_image, and copies the pixels out of the library's
 * buffer. `encode_png` compresses in memory, and `write_png_file` passes that result to the
 * platform's replacing write.
 */
#include "ui/image.h"

#include <stb_image.h>
#include <stb_image_write.h>
#include <webp/decode.h>

#include <algorithm>
#include <cstring>

#include "base/jpeg_tables.h"
#include "platform/file_replacement.h"

namespace vantoril::ui {

Result<RgbaImage> decode_image(std::span<const std::uint8_t> bytes) {
    RgbaImage image;
    // WebP is a RIFF container: bytes 4 to 7 hold a length, so the tags on either side are
    // compared. The size test keeps both compares within the input.
    if (bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0 && std::memcmp(bytes.data() + 8, "WEBP", 4) == 0) {
        std::uint8_t* data = WebPDecodeRGBA(bytes.data(), bytes.size(), &image.width, &image.height);
        if (!data) return fail("The WebP image could not be decoded");
        image.pixels.assign(data, data + static_cast<std::size_t>(image.width) * image.height * 4);
        WebPFree(data);
        return image;
    }
    if (!base::jpeg_huffman_tables_fit(bytes)) return fail("The image could not be decoded: bad DHT header");
    int channels = 0;
    // The 4 asks for RGBA whatever the file holds, hence 4 bytes per pixel below; `channels`
    // receives the file's own count.
    stbi_uc* data = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &image.width, &image.height,
                                          &channels, 4);
    if (!data) return fail(std::string("The image could not be decoded: ") + stbi_failure_reason());
    image.pixels.assign(data, data + static_cast<std::size_t>(image.width) * image.height * 4);
    stbi_image_free(data);
    // A BMP may declare a side of 0, which the decoder accepts.
    if (image.pixels.empty()) return fail("The image has no pixels");
    return image;
}

Result<std::vector<std::uint8_t>> encode_png(const RgbaImage& image) {
    // The encoder reads `height` rows of `width * 4` bytes, so the buffer must have exactly that
    // size.
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4)
        return fail("The image has no pixels to encode");
    // Window pictures come out smaller unfiltered, and the fast level is a
    // third of the default's time at nearly the same size.
    static const bool fast = [] {
        // These are global settings of stb_image_write; the static's initializer sets them once,
        // at the first encode.
        stbi_write_png_compression_level = 1;
        stbi_write_force_png_filter = 0;
        return true;
    }();
    (void)fast;
    std::vector<std::uint8_t> out;
    auto sink = [](void* context, void* data, int size) {
        auto* bytes = static_cast<std::vector<std::uint8_t>*>(context);
        auto* begin = static_cast<std::uint8_t*>(data);
        bytes->insert(bytes->end(), begin, begin + size);
    };
    if (!stbi_write_png_to_func(sink, &out, image.width, image.height, 4, image.pixels.data(), image.width * 4))
        return fail("The image could not be encoded as PNG");
    return out;
}

Result<void> write_png_file(const std::filesystem::path& path, const RgbaImage& image) {
    // An image that cannot be encoded returns here, before the target is touched.
    const std::vector<std::uint8_t> png = VANTORIL_TRY(encode_png(image));
    platform::Replacement how;
    how.access = platform::FileAccess::user_file;
    how.rename_failure = "";
    return platform::write_file_replacing(
        path, std::string_view(reinterpret_cast<const char*>(png.data()), png.size()), how);
}

}  // namespace vantoril::ui
