/*
 * Reads an image of bounded size, recognises its format from the leading bytes, decodes it to
 * upright RGBA and re-encodes it as a JPEG within a byte budget. The path entry point opens the
 * file, the descriptor one reads it whole, and decode_image_bytes checks the header's dimensions
 * before it decodes with libwebp or stb_image and shrinks the result. Fitting then flattens the
 * picture over white and lowers quality, then size, until the JPEG fits. stb_image allocates
 * through counting allocators with thread-local state, which a DecoderBudget resets before a
 * decoder call and stb_failure reads after it on the same thread.
 */
#include "tools/handlers/image_fit.h"

#include <fcntl.h>
#include <stb_image_write.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webp/decode.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <optional>

// The decoder's allocations on this thread, counted against its memory limit.
// stb_image below is this file's own copy, built with these allocators.
namespace {

constexpr std::size_t kDecoderMemoryLimit = 268435456;
// Each block starts with a header holding its payload size, which free and realloc need to keep
// the count right. Making the header as long as the strictest alignment keeps the pointer behind
// it as well aligned as malloc's own.
constexpr std::size_t kBlockHeader = alignof(std::max_align_t);
// Sum of the live payload sizes, headers not counted. It stays at or below the limit, so the
// subtraction from the limit in the checks below cannot wrap.
thread_local std::size_t decoder_held = 0;
// Tells a refusal by the limit apart from a failed malloc or a bad file, since the decoder sees
// just a null pointer.
thread_local bool decoder_refused = false;

std::size_t block_size(void* pointer) {
    std::size_t size = 0;
    std::memcpy(&size, static_cast<unsigned char*>(pointer) - kBlockHeader, sizeof size);
    return size;
}

void* decoder_place(void* block, std::size_t size) {
    std::memcpy(block, &size, sizeof size);
    return static_cast<unsigned char*>(block) + kBlockHeader;
}

void* decoder_malloc(std::size_t size) {
    // Compares with what is left instead of adding, so a huge size cannot overflow: with 200 MiB
    // held, a request for 100 MiB exceeds the remaining 56 MiB and is refused. It also bounds size
    // before the header is added to it.
    if (size > kDecoderMemoryLimit - decoder_held) {
        decoder_refused = true;
        return nullptr;
    }
    void* block = std::malloc(kBlockHeader + size);
    if (!block) return nullptr;
    decoder_held += size;
    return decoder_place(block, size);
}

void decoder_free(void* pointer) {
    if (!pointer) return;
    // The size has to be read before the block is freed, because it is stored inside it.
    decoder_held -= block_size(pointer);
    std::free(static_cast<unsigned char*>(pointer) - kBlockHeader);
}

void* decoder_realloc(void* pointer, std::size_t size) {
    if (!pointer) return decoder_malloc(size);
    const std::size_t old = block_size(pointer);
    // Only the growth is charged: with 230 MiB held, growing a 100 MiB block to 150 MiB asks for
    // 50 MiB of the remaining 26 and is refused. As with realloc, the old block then stays valid
    // and counted.
    if (size > old && size - old > kDecoderMemoryLimit - decoder_held) {
        decoder_refused = true;
        return nullptr;
    }
    void* block = std::realloc(static_cast<unsigned char*>(pointer) - kBlockHeader, kBlockHeader + size);
    if (!block) return nullptr;
    decoder_held = decoder_held - old + size;
    return decoder_place(block, size);
}

// One decoder call: it starts with nothing held.
struct DecoderBudget {
    // Blocks of an earlier call must be freed before the next budget starts; freeing one after the
    // reset would take the count below zero and wrap it.
    DecoderBudget() {
        decoder_held = 0;
        decoder_refused = false;
    }
};

}  // namespace

// These must be defined before stb_image.h is included, and all three together; otherwise it uses
// the plain malloc family and nothing is counted.
#define STBI_MALLOC(size) decoder_malloc(size)
#define STBI_REALLOC(pointer, size) decoder_realloc(pointer, size)
#define STBI_FREE(pointer) decoder_free(pointer)
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_GIF
#define STBI_ONLY_BMP
#include <stb_image.h>

#include "base/jpeg_tables.h"
#include "base/png_chunks.h"

namespace vantoril::tools::handlers {
namespace {

constexpr std::string_view kRegularFile = "Image must be a regular file of at most 32 MiB";
constexpr std::string_view kFormats = "Only PNG, JPEG, GIF, WebP and BMP images are supported";
constexpr std::string_view kPixelLimit = "Image exceeds the 32 megapixel decode limit";
constexpr std::string_view kMemoryLimit = "Cannot decode image: the decoder needs more than its 256 MiB memory limit";
constexpr std::string_view kSideLimit = "Cannot decode image: image dimensions exceed the 16384 pixel side limit";

bool exceeds_side_limit(std::int64_t width, std::int64_t height) {
    return width > kDecoderSideLimit || height > kDecoderSideLimit;
}

std::string stb_failure() {
    // Checked first because stb_image's own reason for a refused allocation would not mention the
    // limit.
    if (decoder_refused) return std::string(kMemoryLimit);
    const char* reason = stbi_failure_reason();  // none when an allocation alone failed
    return std::string("Cannot decode image: ") + (reason ? reason : "out of memory");
}

enum class ImageFormat { Png, Jpeg, Gif, Webp, Bmp };

std::optional<ImageFormat> sniff_format(const std::string& data) {
    // compare clamps its length to the data, so a file shorter than the magic, even an empty one,
    // simply does not match.
    auto starts = [&](std::string_view magic) { return data.compare(0, magic.size(), magic) == 0; };
    if (starts("\x89PNG\r\n\x1a\n")) return ImageFormat::Png;
    if (starts("\xff\xd8\xff")) return ImageFormat::Jpeg;
    if (starts("GIF87a") || starts("GIF89a")) return ImageFormat::Gif;
    // RIFF is a container shared with other formats, so the form type at byte 8 must match too.
    // The length test comes first because compare throws when its start lies past the end.
    if (data.size() >= 12 && starts("RIFF") && data.compare(8, 4, "WEBP") == 0) return ImageFormat::Webp;
    if (starts("BM")) return ImageFormat::Bmp;
    return std::nullopt;
}

// The read helpers check no bounds; callers make sure the bytes exist. Bytes 01 12 give 0x0112 in
// big-endian order and 0x1201 in little-endian.
std::uint32_t read_u16(const unsigned char* p, bool little) {
    return little ? p[0] | (p[1] << 8) : (p[0] << 8) | p[1];
}
std::uint32_t read_u32(const unsigned char* p, bool little) {
    // The top byte is widened to unsigned before the shift, since a value of 0x80 or more would
    // otherwise reach the sign bit of an int.
    return little ? p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24)
                  : (std::uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

// The orientation tag (1 to 8) of a TIFF-form EXIF block; 1 without one.
int tiff_orientation(const unsigned char* tiff, std::size_t tiff_size) {
    if (tiff_size < 8 || tiff[0] != tiff[1] || (tiff[0] != 'I' && tiff[0] != 'M')) return 1;
    const bool little = tiff[0] == 'I';
    const std::size_t ifd = read_u32(tiff + 4, little);
    // The directory offset comes from the file and counts from the start of the TIFF block.
    // Subtracting after the first test keeps a huge offset from wrapping, and leaves room for the
    // two-byte entry count.
    if (ifd > tiff_size || tiff_size - ifd < 2) return 1;
    const std::size_t entries = read_u16(tiff + ifd, little);
    for (std::size_t i = 0; i < entries; ++i) {
        // A directory entry takes 12 bytes: tag, type, count, then the value at byte 8. A
        // directory cut short ends the search instead of being read past its end.
        const std::size_t entry = ifd + 2 + i * 12;
        if (entry + 12 > tiff_size) break;
        if (read_u16(tiff + entry, little) == 0x0112) {
            const int value = static_cast<int>(read_u16(tiff + entry + 8, little));
            return value >= 1 && value <= 8 ? value : 1;
        }
    }
    return 1;
}

// The EXIF orientation of a JPEG's APP1 segment.
int jpeg_orientation(const std::string& data) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    // Skips the two-byte start-of-image marker.
    std::size_t at = 2;
    while (at + 4 <= data.size() && bytes[at] == 0xFF) {
        const unsigned marker = bytes[at + 1];
        if (marker == 0xDA || marker == 0xD9) break;  // image data starts
        const std::size_t length = read_u16(bytes + at + 2, false);
        // The length counts its own two bytes but not the marker: a length of 16 means 14 bytes of
        // payload and the next marker at + 18. Less than 2 would be malformed and would make the
        // payload size wrap.
        if (length < 2 || at + 2 + length > data.size()) break;
        const unsigned char* segment = bytes + at + 4;
        const std::size_t size = length - 2;
        // APP1 also carries other data such as XMP, so a segment without the prefix is passed
        // over. The 14 bytes are the 6-byte prefix plus the 8-byte TIFF header.
        if (marker == 0xE1 && size >= 14 && std::memcmp(segment, "Exif\0\0", 6) == 0)
            return tiff_orientation(segment + 6, size - 6);
        at += 2 + length;
    }
    return 1;
}

// The orientation of a PNG's eXIf chunk.
int png_orientation(const std::string& data) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    std::size_t at = 8;
    while (at + 12 <= data.size()) {
        const std::size_t length = read_u32(bytes + at, false);
        // A chunk adds 12 bytes to its data: length, type and CRC. The loop condition guarantees
        // that many remain, so the subtraction cannot wrap.
        if (length > data.size() - at - 12) break;
        const unsigned char* type = bytes + at + 4;
        if (std::memcmp(type, "eXIf", 4) == 0) return tiff_orientation(type + 4, length);
        if (std::memcmp(type, "IEND", 4) == 0) break;
        at += 12 + length;
    }
    return 1;
}

// The orientation of a WebP's EXIF chunk (some writers keep the "Exif" prefix).
int webp_orientation(const std::string& data) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    std::size_t at = 12;
    while (at + 8 <= data.size()) {
        const std::size_t size = read_u32(bytes + at + 4, true);
        if (size > data.size() - at - 8) break;
        const unsigned char* body = bytes + at + 8;
        if (std::memcmp(bytes + at, "EXIF", 4) == 0) {
            if (size >= 6 && std::memcmp(body, "Exif\0\0", 6) == 0) return tiff_orientation(body + 6, size - 6);
            return tiff_orientation(body, size);
        }
        // RIFF chunks are padded to an even size, so one of 5 bytes moves on by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return 1;
}

int orientation_of(ImageFormat format, const std::string& data) {
    switch (format) {
        case ImageFormat::Jpeg: return jpeg_orientation(data);
        case ImageFormat::Png: return png_orientation(data);
        case ImageFormat::Webp: return webp_orientation(data);
        default: return 1;
    }
}

// Walks the output and looks up the source pixel for each place. Orientations 5 to 8 swap the
// sides: with orientation 6 a 4 x 2 picture becomes 2 x 4, and output (0, 0) takes source (0, 1),
// the bottom left corner. Values outside 2 to 8 return the picture unchanged.
Picture orient(Picture in, int orientation) {
    if (orientation <= 1 || orientation > 8) return in;
    const std::uint32_t w = in.width, h = in.height;
    const bool swap = orientation >= 5;
    Picture out;
    out.width = swap ? h : w;
    out.height = swap ? w : h;
    out.channels = in.channels;
    out.pixels.resize(in.pixels.size());
    const int c = in.channels;
    for (std::uint32_t oy = 0; oy < out.height; ++oy)
        for (std::uint32_t ox = 0; ox < out.width; ++ox) {
            std::uint32_t sx = ox, sy = oy;
            switch (orientation) {
                case 2: sx = w - 1 - ox; break;
                case 3: sx = w - 1 - ox; sy = h - 1 - oy; break;
                case 4: sy = h - 1 - oy; break;
                case 5: sx = oy; sy = ox; break;
                case 6: sx = oy; sy = h - 1 - ox; break;
                case 7: sx = w - 1 - oy; sy = h - 1 - ox; break;
                case 8: sx = w - 1 - oy; sy = ox; break;
            }
            std::memcpy(&out.pixels[(std::size_t(oy) * out.width + ox) * c], &in.pixels[(std::size_t(sy) * w + sx) * c],
                        c);
        }
    return out;
}

double lanczos3(double x) {
    x = std::fabs(x);
    // The formula below divides by x squared; its limit at zero is 1.
    if (x < 1e-9) return 1.0;
    if (x >= 3.0) return 0.0;
    const double px = M_PI * x;
    // This is sinc(x) * sinc(x / 3) with the two denominators multiplied out.
    return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

// Weights of one axis: for each output position, its first source index and weights.
struct AxisWeights {
    // Both lists are indexed by output position; weights[o][i] applies to source index first[o] +
    // i.
    std::vector<std::uint32_t> first;
    std::vector<std::vector<double>> weights;
};

AxisWeights axis_weights(std::uint32_t in, std::uint32_t out) {
    AxisWeights axis;
    const double scale = static_cast<double>(in) / out;
    // When shrinking, the kernel widens with the scale so that every source pixel contributes and
    // fine detail does not alias; when enlarging it keeps its radius of 3. From 1000 to 250 the
    // scale is 4 and the support 12, so output 0 has its centre at 2.0 and uses sources 0 to 14.
    const double stretch = std::max(scale, 1.0);
    const double support = 3.0 * stretch;
    for (std::uint32_t o = 0; o < out; ++o) {
        const double center = (o + 0.5) * scale;
        const long lo = std::max<long>(0, static_cast<long>(std::floor(center - support)));
        const long hi = std::min<long>(static_cast<long>(in) - 1, static_cast<long>(std::ceil(center + support)));
        std::vector<double> w;
        double sum = 0;
        for (long i = lo; i <= hi; ++i) {
            const double value = lanczos3((i + 0.5 - center) / stretch);
            w.push_back(value);
            sum += value;
        }
        // The window is cut off at the picture's edges and the sampled kernel does not sum to
        // exactly 1. Without this division, flat areas would change brightness, most visibly at
        // the borders.
        if (sum != 0)
            for (double& value : w) value /= sum;
        axis.first.push_back(static_cast<std::uint32_t>(lo));
        axis.weights.push_back(std::move(w));
    }
    return axis;
}

// Lanczos weights can be negative, so a sum near a sharp edge may fall below 0 or above 255;
// clamping stops it wrapping round in the byte.
std::uint8_t to_byte(double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

Failure errno_failure(int error) { return fail(std::strerror(error)); }

Result<std::string> read_bounded(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return errno_failure(errno);
    if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > kImageFileLimit)
        return fail(std::string(kRegularFile));
    std::string data;
    // One byte more than the reported size lets the end of file show up as a zero read without
    // growing the buffer: a 1000-byte file gets 1001 bytes, then one read fills 1000 and the next
    // returns 0.
    data.resize(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t filled = 0;
    // One byte over the limit is enough to tell that a file grew past it after fstat; the test
    // after the loop then refuses it.
    const std::size_t cap = kImageFileLimit + 1;
    data.resize(cap < data.size() ? cap : data.size());
    for (;;) {
        if (filled == data.size()) {
            if (data.size() >= cap) break;
            data.resize(std::min<std::size_t>(cap, data.size() * 2 + 4096));
        }
        const ssize_t got = ::read(fd, data.data() + filled, data.size() - filled);
        if (got < 0) {
            if (errno == EINTR) continue;
            return errno_failure(errno);
        }
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    if (filled > kImageFileLimit) return fail("Image exceeds 32 MiB");
    data.resize(filled);
    return data;
}

}  // namespace

// Resamples across first, into doubles of the new width and old height, then down, so rounding to
// bytes happens once at the end. The intermediate can be large: an 8192 x 4096 RGBA picture going
// to width 2048 needs 2048 * 4096 * 4 * 8 bytes, which is 256 MiB.
Picture resize_lanczos3(const Picture& in, std::uint32_t width, std::uint32_t height) {
    const int c = in.channels;
    const AxisWeights across = axis_weights(in.width, width);
    std::vector<double> rows(std::size_t(width) * in.height * c);
    for (std::uint32_t y = 0; y < in.height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            for (int k = 0; k < c; ++k) {
                double sum = 0;
                const auto& w = across.weights[x];
                for (std::size_t i = 0; i < w.size(); ++i)
                    sum += w[i] * in.pixels[(std::size_t(y) * in.width + across.first[x] + i) * c + k];
                rows[(std::size_t(y) * width + x) * c + k] = sum;
            }
    const AxisWeights down = axis_weights(in.height, height);
    Picture out;
    out.width = width;
    out.height = height;
    out.channels = c;
    out.pixels.resize(std::size_t(width) * height * c);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            for (int k = 0; k < c; ++k) {
                double sum = 0;
                const auto& w = down.weights[y];
                for (std::size_t i = 0; i < w.size(); ++i)
                    sum += w[i] * rows[((std::size_t(down.first[y]) + i) * width + x) * c + k];
                out.pixels[(std::size_t(y) * width + x) * c + k] = to_byte(sum);
            }
    return out;
}

Picture composite_over_white(const Picture& in) {
    Picture out;
    out.width = in.width;
    out.height = in.height;
    out.channels = 3;
    const std::size_t count = std::size_t(in.width) * in.height;
    out.pixels.resize(count * 3);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* p = &in.pixels[i * in.channels];
        std::uint32_t rgb[3], a = 255;
        if (in.channels >= 3) {
            rgb[0] = p[0], rgb[1] = p[1], rgb[2] = p[2];
            if (in.channels == 4) a = p[3];
        } else {
            // One channel is grey and two are grey with alpha, so the grey value fills all three
            // colours.
            rgb[0] = rgb[1] = rgb[2] = p[0];
            if (in.channels == 2) a = p[1];
        }
        // Adding 127 rounds to nearest: black at alpha 128 gives (0 + 32385 + 127) / 255 = 127.
        for (int k = 0; k < 3; ++k) out.pixels[i * 3 + k] = static_cast<std::uint8_t>((rgb[k] * a + 255 * (255 - a) + 127) / 255);
    }
    return out;
}

Result<DecodedImage> decode_image_bytes(const std::string& bytes, std::uint32_t max_side) {
    const std::optional<ImageFormat> format = sniff_format(bytes);
    if (!format) return fail(std::string(kFormats));
    const std::span<const std::uint8_t> unsigned_bytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    // The decoder's PNG header check refuses a large image without naming the limit.
    if (*format == ImageFormat::Png)
        if (const auto size = base::png_header_size(unsigned_bytes); size && exceeds_side_limit(size->width, size->height))
            return fail(std::string(kSideLimit));
    // Reading the header already reads the tables.
    if (*format == ImageFormat::Jpeg && base::check_jpeg_huffman_tables(unsigned_bytes) != base::JpegHuffmanTables::fit)
        return fail("Cannot decode image: bad DHT header");
    const std::optional<std::string> cleaned =
        *format == ImageFormat::Png ? base::png_without_leading_empty_data(bytes) : std::nullopt;
    // Refers to the cleaned copy or to the caller's bytes without copying, so `cleaned` must live
    // as long as it. Header, orientation and pixels are all read from this same data.
    const std::string& data = cleaned ? *cleaned : bytes;
    int width = 0, height = 0;
    Picture picture;
    picture.channels = 4;
    if (*format == ImageFormat::Webp) {
        if (!WebPGetInfo(reinterpret_cast<const uint8_t*>(data.data()), data.size(), &width, &height))
            return fail("Cannot decode image: invalid WebP header");
    } else {
        int channels = 0;
        const DecoderBudget budget;
        // Reads just the header, so the limits below can refuse a picture before its pixels are
        // allocated.
        if (!stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(data.data()), static_cast<int>(data.size()), &width,
                                   &height, &channels))
            return fail(stb_failure());
    }
    // The decoder's side limit refuses as it is set up, before the pixel count is asked.
    if (exceeds_side_limit(width, height)) return fail(std::string(kSideLimit));
    // The sign tests come first, so a negative side is not cast to a huge unsigned one, and the
    // product is taken in 64 bits. 8192 x 4096 is exactly the limit and passes; 8192 x 4097 does
    // not.
    if (width <= 0 || height <= 0 || std::uint64_t(width) * std::uint64_t(height) > kDecodePixelLimit)
        return fail(std::string(kPixelLimit));
    // Neither decoder applies the EXIF orientation, so it is read from the file's bytes here and
    // applied after decoding.
    const int orientation = orientation_of(*format, data);

    if (*format == ImageFormat::Webp) {
        // libwebp cannot take an allocator: its one large buffer, the output,
        // is this one, at most 128 MiB by the pixel limit above.
        picture.pixels.resize(std::size_t(width) * height * 4);
        if (!WebPDecodeRGBAInto(reinterpret_cast<const uint8_t*>(data.data()), data.size(), picture.pixels.data(),
                                picture.pixels.size(), width * 4))
            return fail("Cannot decode image: WebP data is corrupt");
    } else {
        int channels = 0;
        const DecoderBudget budget;
        // The final 4 asks for RGBA whatever the file holds, which matches picture.channels. An
        // animated GIF yields its first frame.
        stbi_uc* pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(data.data()),
                                                static_cast<int>(data.size()), &width, &height, &channels, 4);
        if (!pixels) return fail(stb_failure());
        // The pixels are copied out before the decoder's buffer is released, so for a moment both
        // exist, up to 128 MiB each.
        picture.pixels.assign(pixels, pixels + std::size_t(width) * height * 4);
        stbi_image_free(pixels);
    }
    picture.width = static_cast<std::uint32_t>(width);
    picture.height = static_cast<std::uint32_t>(height);
    picture = orient(std::move(picture), orientation);

    DecodedImage image;
    // Taken after the turn, so a 4000 x 3000 photo with orientation 6 reports 3000 x 4000.
    image.original_width = picture.width;
    image.original_height = picture.height;
    if (std::max(picture.width, picture.height) > max_side) {
        // The smaller ratio belongs to the longer side: 4000 x 3000 with max_side 1000 gives 0.25
        // and 1000 x 750. The shorter side is held at 1 or more, so a thin strip does not vanish.
        // Pictures already within max_side are not enlarged.
        const double ratio = std::min(static_cast<double>(max_side) / picture.width,
                                      static_cast<double>(max_side) / picture.height);
        const auto side = [&](std::uint32_t v) {
            return static_cast<std::uint32_t>(std::max<long>(1, std::lround(v * ratio)));
        };
        picture = resize_lanczos3(picture, side(picture.width), side(picture.height));
    }
    image.picture = std::move(picture);
    return image;
}

Result<DecodedImage> decode_image_fd(platform::UniqueFd file, std::uint32_t max_side) {
    Result<std::string> data = read_bounded(file.get());
    // The bytes are in memory now, so the descriptor is closed before the slow decoding starts.
    file.reset();
    if (!data) return data.failure();
    return decode_image_bytes(*data, max_side);
}

Result<DecodedImage> decode_image_file(const std::filesystem::path& path, std::uint32_t max_side) {
    // O_NOFOLLOW: a link at the file itself is refused like any non-regular file.
    platform::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
    // O_NONBLOCK lets the open of a FIFO return at once, so that read_bounded can refuse it by
    // type instead of the thread waiting for a writer.
    if (!file.valid()) {
        if (errno == ELOOP) return fail(std::string(kRegularFile));
        return fail(std::string("Cannot open image: ") + std::strerror(errno));
    }
    return decode_image_fd(std::move(file), max_side);
}

Result<ImageFit> fit_decoded_image_as_jpeg(DecodedImage image, std::uint64_t budget) {
    // JPEG has no alpha channel, so transparency is flattened once, before any attempt. After
    // this, only the original sizes are read from image.
    Picture rgb = composite_over_white(image.picture);
    image.picture.pixels = {};
    int quality = 85;
    for (;;) {
        std::string jpeg;
        // The encoder delivers its output in pieces, which are appended. The lambda captures
        // nothing so that it converts to a C function pointer; the string, new in each round,
        // travels as the context.
        const auto sink = [](void* context, void* data, int size) {
            static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
        };
        if (!stbi_write_jpg_to_func(sink, &jpeg, static_cast<int>(rgb.width), static_cast<int>(rgb.height), 3,
                                    rgb.pixels.data(), quality))
            return fail("JPEG encoding failed");
        if (jpeg.size() <= budget)
            return ImageFit{std::move(jpeg), rgb.width, rgb.height, image.original_width, image.original_height,
                            static_cast<std::uint8_t>(quality)};
        // Each size is tried at quality 85, 75 and 65 before any pixels are given up.
        if (quality > 65) {
            quality -= 10;
            continue;
        }
        const std::uint32_t longer = std::max(rgb.width, rgb.height);
        if (longer <= 256) return fail("Image cannot fit the byte limit");
        // Shrinks by a fifth but stops at 256: a longer side of 1000 goes 800, 640, 512, 409, 327,
        // 261, 256. As longer is above 256 here, the side gets smaller each time and the loop
        // ends.
        const std::uint32_t next = std::max<std::uint32_t>(longer * 4 / 5, 256);
        const auto side = [&](std::uint32_t v) {
            return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::uint64_t(v) * next / longer));
        };
        // Resamples the picture already reduced, not the original, and starts again at the top
        // quality because fewer pixels may now fit with it.
        rgb = resize_lanczos3(rgb, side(rgb.width), side(rgb.height));
        quality = 85;
    }
}

Result<ImageFit> fit_image_as_jpeg(const std::filesystem::path& path, std::uint32_t max_side, std::uint64_t budget) {
    // A failed open, read or decode returns from here with its own message. max_side has already
    // been applied, so fitting starts from the reduced picture.
    DecodedImage image = VANTORIL_TRY(decode_image_file(path, max_side));
    return fit_decoded_image_as_jpeg(std::move(image), budget);
}

}  // namespace vantoril::tools::handlers
