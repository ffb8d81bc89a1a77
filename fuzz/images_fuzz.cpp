// The input is an image file (PNG, JPEG, GIF, BMP, WebP and the rest the
// decoders know), decoded as the image tool decodes it for an agent (then fitted
// into a JPEG within the tool's byte budget) and as the window decodes a media
// preview. Checks: a tool image fits its side limit and, as a JPEG, its byte
// budget; a window image fits 4096 x 4096 and has four bytes a pixel. An image
// of more than four megapixels that the readers would decode is left out: under
// the sanitizers its scaling takes seconds (the readers' refusal of larger ones
// is still run).
#include <stb/stb_image.h>
#include <webp/decode.h>

#include <cstring>

#include "base/jpeg_tables.h"
#include "fuzz_support.h"
#include "tools/handlers/image_fit.h"
#include "tools/handlers/image_read.h"
#include "desks/view/media_image.h"

using namespace vantoril;
using fuzz::check;

namespace {

// The pixels the image's header declares, as the readers read it; 0 when unknown.
std::uint64_t declared_pixels(const std::uint8_t* data, std::size_t size) {
    int width = 0, height = 0, channels = 0;
    const bool webp = size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WEBP", 4) == 0;
    // The readers refuse a JPEG whose tables the system's stb_image would overrun.
    if (!webp && !base::jpeg_huffman_tables_fit({data, size})) return 0;
    const bool known = webp ? WebPGetInfo(data, size, &width, &height) != 0
                            : stbi_info_from_memory(data, static_cast<int>(size), &width, &height, &channels) != 0;
    return known && width > 0 && height > 0 ? std::uint64_t(width) * std::uint64_t(height) : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::uint64_t pixels = declared_pixels(data, size);
    if (pixels > 4'000'000 && pixels <= tools::handlers::kDecodePixelLimit) return 0;
    const std::string bytes(fuzz::as_text(data, size));
    fuzz::Choices choices(bytes);
    namespace tool = tools::handlers;
    const std::uint32_t side = choices.below(2) ? tool::kReadImageDefaultSide : 64;
    if (auto decoded = tool::decode_image_bytes(bytes, side)) {
        const tool::Picture& p = decoded->picture;
        check(p.width >= 1 && p.height >= 1 && std::max(p.width, p.height) <= side, "a tool image fits its side limit");
        check(p.pixels.size() == std::size_t(p.width) * p.height * p.channels, "a picture has its pixels");
        if (auto fit = tool::fit_decoded_image_as_jpeg(std::move(*decoded), tool::kReadImageBudget)) {
            check(fit->jpeg.size() <= tool::kReadImageBudget, "a fitted JPEG is within the budget");
            check(fit->jpeg.starts_with("\xFF\xD8") && fit->width <= side && fit->height <= side, "a fitted JPEG");
        }
    }
    if (auto image = window::view::decode_media_image({data, size})) {
        check(image->width >= 1 && image->height >= 1 &&
                  static_cast<std::uint32_t>(image->width) <= window::view::kMediaMaxSide &&
                  static_cast<std::uint32_t>(image->height) <= window::view::kMediaMaxSide,
              "a window image fits 4096 x 4096");
        check(image->pixels.size() == std::size_t(image->width) * image->height * 4, "four bytes a pixel");
    }
    return 0;
}
