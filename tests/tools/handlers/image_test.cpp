// Image reads: the opener that never follows a link, the decoder's limits in
// their order, orientation, scaling, compositing and the JPEG budget ladder,
// the read tool's confinement, and the two read slots.
#include <gtest/gtest.h>
#include <stb_image.h>
#include <stb_image_write.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <future>
#include <random>

#include "platform/beneath_open.h"
#include "support/files.h"
#include "support/json_text.h"
#include "support/run_program.h"
#include "support/wait.h"
#include "tools/handlers/image_fit.h"
#include "tools/handlers/image_read.h"
#include "workspace_net/remote_documents.h"

namespace vantoril::tools::handlers {
namespace {

namespace fs = std::filesystem;

// Links, folders and files over the size limit share this one text, so it does not tell which of
// the three checks refused.
constexpr std::string_view kRegularFile = "Image must be a regular file of at most 32 MiB";

// Returns the encoded file as bytes in memory. The writer is given no buffer length, so pixels
// must hold at least w * h * channels bytes. JPEGs use quality 95 to keep the colours close to the
// input.
std::string encode(int w, int h, int channels, const std::vector<std::uint8_t>& pixels, bool jpeg = false) {
    std::string out;
    // The writer may hand over its output in several pieces, so each one is appended.
    auto sink = [](void* c, void* d, int n) { static_cast<std::string*>(c)->append(static_cast<char*>(d), n); };
    if (jpeg) stbi_write_jpg_to_func(sink, &out, w, h, channels, pixels.data(), 95);
    else stbi_write_png_to_func(sink, &out, w, h, channels, pixels.data(), w * channels);
    return out;
}

// Equal values in all three channels give a flat grey picture, which compresses to very little.
std::string solid_png(int w, int h, std::uint8_t value = 90) {
    return encode(w, h, 3, std::vector<std::uint8_t>(std::size_t(w) * h * 3, value));
}

std::vector<std::uint8_t> noise(int w, int h, unsigned seed = 7) {
    // A fixed seed gives the same pixels on each run. Noise compresses badly, which the byte limit
    // tests rely on.
    std::mt19937 random(seed);
    std::vector<std::uint8_t> pixels(std::size_t(w) * h * 3);
    for (auto& p : pixels) p = static_cast<std::uint8_t>(random());
    return pixels;
}

// A PNG signature and header chunk only: enough to announce a size.
std::string png_header(std::uint32_t w, std::uint32_t h) {
    std::string s = "\x89PNG\r\n\x1a\n";
    auto be32 = [&](std::uint32_t v) {
        for (int shift : {24, 16, 8, 0}) s += static_cast<char>((v >> shift) & 0xFF);
    };
    // The chunk length: 4 bytes of width, 4 of height and 5 of settings.
    be32(13);
    s += "IHDR";
    be32(w);
    be32(h);
    // Bit depth 8 and colour type 2 (RGB), then three zeros. The explicit length is needed because
    // a plain literal would end at the first zero byte.
    s += std::string("\x08\x02\x00\x00\x00", 5);
    be32(0);  // CRC, not checked for the size
    return s;
}

// The root path is built from dir, so dir has to be declared first: members are initialised in
// order of declaration.
struct Folder {
    test::TempDir dir;
    fs::path root = fs::path(dir.path());
    fs::path put(const std::string& name, const std::string& bytes) {
        // Names may contain folders, such as "ws/sub/a.png", and the folders are made on the way.
        fs::create_directories((root / name).parent_path());
        test::write_file(root / name, bytes);
        return root / name;
    }
};

TEST(BeneathOpen, RefusesLinksAndEscapes) {
    Folder f;
    f.put("ws/sub/a.png", "x");
    f.put("outside.png", "y");
    fs::create_symlink(f.root / "outside.png", f.root / "ws" / "link.png");
    fs::create_directory_symlink(f.root / "ws" / "sub", f.root / "ws" / "sublink");
    const fs::path ws = f.root / "ws";
    struct Case {
        const char* relative;
        bool opens;
        // FailureCode::none on a refused case means the failure carries no special code;
        // link_on_path is kept for links.
        FailureCode code;  // when refused
    };
    // A link is refused as the last part and as a folder on the way, even when it leads to a file
    // inside the workspace. A path with ".." is refused as well, including "sub/../sub/a.png",
    // which never leaves the folder.
    const Case cases[] = {{"sub/a.png", true, FailureCode::none},
                          {"link.png", false, FailureCode::link_on_path},
                          {"sublink/a.png", false, FailureCode::link_on_path},
                          {"../outside.png", false, FailureCode::none},
                          {"sub/../sub/a.png", false, FailureCode::none},
                          {"sub/missing.png", false, FailureCode::none}};
    for (const Case& c : cases) {
        auto opened = platform::open_file_beneath(ws, c.relative);
        EXPECT_EQ(opened.ok(), c.opens) << c.relative;
        if (!opened) {
            EXPECT_EQ(opened.code(), c.code) << c.relative;
        }
    }
    // An absolute path is not beneath the workspace, although the file exists and is a regular
    // one.
    EXPECT_FALSE(platform::open_file_beneath(ws, f.root / "outside.png").ok());
}

TEST(BeneathOpen, ALinkSwappedInAfterTheCheckIsNotFollowed) {
    Folder f;
    const fs::path file = f.put("ws/shot.png", solid_png(4, 4));
    f.put("secret.png", solid_png(4, 4, 200));
    const fs::path ws = f.root / "ws";
    // The path was checked while it was a regular file; then it becomes a link.
    ASSERT_EQ(fs::canonical(file), fs::canonical(ws) / "shot.png");
    // The name stays the same and what it stands for changes, so an opener that trusted the
    // earlier check would read secret.png.
    fs::remove(file);
    fs::create_symlink(f.root / "secret.png", file);
    auto opened = platform::open_file_beneath(fs::canonical(ws), "shot.png");
    ASSERT_FALSE(opened.ok());
    // The text is the system's own for ELOOP; the code lets callers recognise a link without
    // comparing texts.
    EXPECT_EQ(opened.error(), std::strerror(ELOOP));
    EXPECT_EQ(opened.code(), FailureCode::link_on_path);
}

TEST(ImageDecoding, FileChecksComeFirst) {
    Folder f;
    const fs::path png = f.put("a.png", solid_png(8, 8));
    fs::create_symlink(png, f.root / "link.png");
    fs::create_directory(f.root / "dir.png");
    std::string big = solid_png(8, 8);
    // One byte over the limit. The start is still a valid PNG, so the size alone causes the
    // refusal.
    big.resize(kImageFileLimit + 1, '\0');
    f.put("big.png", big);
    std::string exact = solid_png(8, 8);
    exact.resize(kImageFileLimit, '\0');  // trailing bytes after the image end
    f.put("exact.png", exact);
    // JPEG bytes under a PNG name decode, because the format is told from the content.
    f.put("photo.png", encode(6, 4, 3, noise(6, 4), true));
    // The little-endian TIFF signature, a real image format that is not among the supported ones.
    f.put("scan.tif", std::string("II*\0", 4) + std::string(64, '\0'));
    // 6000 x 6000 is 36,000,000 pixels, above the limit of 32 x 1,048,576 = 33,554,432.
    f.put("huge.png", png_header(6000, 6000));
    // 5792 x 5792 is 33,547,264 pixels, just within the limit. The file has no image data and must
    // fail anyway, so the case checks only that the pixel limit is not the reason.
    f.put("under.png", png_header(5792, 5792));
    // Just 2,000,000 pixels, so the side limit is the one that answers.
    f.put("wide.png", png_header(20000, 100));
    f.put("vast.png", png_header(20000, 20000));  // both limits: the decoder's side limit answers first

    struct Case {
        const char* name;
        std::string expected;  // empty: decodes; "!" + text: fails but not with that text; "^" + prefix
    };
    const Case cases[] = {
        {"a.png", ""},
        {"link.png", std::string(kRegularFile)},
        {"dir.png", std::string(kRegularFile)},
        {"big.png", std::string(kRegularFile)},
        {"exact.png", ""},
        {"photo.png", ""},
        {"scan.tif", "Only PNG, JPEG, GIF, WebP and BMP images are supported"},
        {"huge.png", "Image exceeds the 32 megapixel decode limit"},
        {"under.png", "!Image exceeds the 32 megapixel decode limit"},
        {"wide.png", "Cannot decode image: image dimensions exceed the 16384 pixel side limit"},
        {"vast.png", "Cannot decode image: image dimensions exceed the 16384 pixel side limit"},
        {"missing.png", "^Cannot open image: "},
    };
    for (const Case& c : cases) {
        auto decoded = decode_image_file(f.root / c.name, 1600);
        if (c.expected.empty()) {
            EXPECT_TRUE(decoded.ok()) << c.name << ": " << decoded.error();
        } else if (c.expected[0] == '!') {
            ASSERT_FALSE(decoded.ok()) << c.name;
            EXPECT_NE(decoded.error(), c.expected.substr(1)) << c.name;
        } else if (c.expected[0] == '^') {
            ASSERT_FALSE(decoded.ok()) << c.name;
            // rfind with position 0 can match at the start alone, so this tests for a prefix; the
            // rest of the text comes from the system.
            EXPECT_EQ(decoded.error().rfind(c.expected.substr(1), 0), 0u) << c.name << ": " << decoded.error();
        } else {
            ASSERT_FALSE(decoded.ok()) << c.name;
            EXPECT_EQ(decoded.error(), c.expected) << c.name;
        }
    }
}

// A PNG of the given depth and colour type whose image data is a few bytes:
// the decoder takes its buffers before it inflates them.
std::string png_with_little_data(std::uint32_t w, std::uint32_t h, std::uint8_t depth, std::uint8_t colour) {
    std::string s = png_header(w, h);
    // Offset 24 is the bit depth: 8 bytes of signature, 8 of chunk length and type, 8 of width and
    // height. The colour type follows at 25.
    s[8 + 8 + 8] = static_cast<char>(depth);
    s[8 + 8 + 9] = static_cast<char>(colour);
    for (const std::string& chunk : {std::string("IDAT\x78\x9c\x01\x02", 8), std::string("IEND")}) {
        // The length field leaves out the four type letters: 4 for the IDAT chunk, 0 for IEND.
        for (int shift : {24, 16, 8, 0}) s += static_cast<char>(((chunk.size() - 4) >> shift) & 0xFF);
        s += chunk + std::string(4, '\0');
    }
    return s;
}

TEST(ImageDecoding, TheDecoderStaysWithinItsMemoryLimit) {
    Folder f;
    // 8,192 x 4,096 is exactly 32 megapixels. At 16 bits and four channels the
    // rows alone take 268,439,552 bytes, more than 256 MiB; at 8 bits half.
    f.put("deep.png", png_with_little_data(8192, 4096, 16, 6));
    // Each row has one filter byte more than its pixels: 4,096 x (8,192 x 4 + 1) is 134,221,824
    // bytes here, and 4,096 x (8,192 x 8 + 1) gives the larger number above.
    f.put("plain.png", png_with_little_data(8192, 4096, 8, 6));
    const auto deep = decode_image_file(f.root / "deep.png", 1600);
    ASSERT_FALSE(deep.ok());
    EXPECT_EQ(deep.error(), "Cannot decode image: the decoder needs more than its 256 MiB memory limit");
    const auto plain = decode_image_file(f.root / "plain.png", 1600);
    ASSERT_FALSE(plain.ok());
    EXPECT_EQ(plain.error().rfind("Cannot decode image: ", 0), 0u) << plain.error();
    // Getting past the memory check is the point; the file still fails because its few data bytes
    // are no picture.
    EXPECT_EQ(plain.error().find("memory limit"), std::string::npos) << "its buffers fit; its data is what fails";
    // The limit is per decode: an ordinary image decodes after a refused one.
    EXPECT_TRUE(decode_image_file(f.put("a.png", solid_png(8, 8)), 1600).ok());
}

// A TIFF block whose only tag is the orientation.
std::string tiff_with_orientation(std::uint16_t orientation) {
    // "MM" marks big-endian order, followed by the number 42 and the offset 8, where the tag list
    // starts right after this header.
    std::string tiff = std::string("MM\0\x2a\0\0\0\x08", 8);
    tiff += std::string("\0\x01", 2);                    // one entry
    tiff += std::string("\x01\x12\0\x03\0\0\0\x01", 8);  // orientation, SHORT, count 1
    // A SHORT fills the first two bytes of the four-byte value field.
    tiff += static_cast<char>(orientation >> 8);
    tiff += static_cast<char>(orientation & 0xFF);
    // Two bytes complete the value field and four zeros say that no further tag list follows. The
    // whole block is 26 bytes.
    tiff += std::string("\0\0\0\0\0\0", 6);
    return tiff;
}

// A JPEG with an APP1 segment whose orientation tag asks for a quarter turn.
std::string with_orientation(const std::string& jpeg, std::uint16_t orientation) {
    const std::string body = std::string("Exif\0\0", 6) + tiff_with_orientation(orientation);
    // A JPEG segment length counts its own two bytes: 6 + 26 + 2 = 34.
    const std::size_t length = body.size() + 2;
    std::string segment = "\xff\xe1";
    segment += static_cast<char>(length >> 8);
    segment += static_cast<char>(length & 0xFF);
    // The segment goes right after the two-byte start marker and before the segments the encoder
    // wrote.
    return jpeg.substr(0, 2) + segment + body + jpeg.substr(2);
}

std::string be32(std::uint32_t v) {
    std::string s;
    for (int shift : {24, 16, 8, 0}) s += static_cast<char>((v >> shift) & 0xFF);
    return s;
}
// Writes the low byte first with a chosen width, because WebP stores its canvas size in 3 bytes
// and its chunk sizes in 4.
std::string le(std::uint32_t v, int bytes) {
    std::string s;
    for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}
std::uint32_t crc32(std::string_view bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
        crc ^= b;
        // 0 - (crc & 1) is all ones when the low bit is set and zero otherwise, so the polynomial
        // is applied without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A PNG with an eXIf chunk after its header chunk.
std::string png_with_orientation(const std::string& png, std::uint16_t orientation) {
    const std::string body = "eXIf" + tiff_with_orientation(orientation);
    // The signature is 8 bytes and the header chunk 25: length 4, type 4, data 13, CRC 4.
    const std::size_t after_header = 8 + 25;
    // The length leaves out the type letters, hence the - 4, while the CRC covers type and data
    // together.
    return png.substr(0, after_header) + be32(static_cast<std::uint32_t>(body.size() - 4)) + body + be32(crc32(body)) +
           png.substr(after_header);
}

// An extended lossless WebP with an EXIF chunk.
std::string webp_with_orientation(int w, int h, const std::vector<std::uint8_t>& rgb, std::uint16_t orientation) {
    std::uint8_t* out = nullptr;
    const std::size_t size = WebPEncodeLosslessRGB(rgb.data(), w, h, w * 3, &out);
    const std::string simple(reinterpret_cast<const char*>(out), size);
    // The encoder allocated the buffer, so it is given back through the library once the bytes are
    // copied.
    WebPFree(out);
    // The first 12 bytes are "RIFF", the size and "WEBP"; they are written anew around the
    // extended layout.
    const std::string image = simple.substr(12);  // the VP8L chunk
    const std::string exif = tiff_with_orientation(orientation);
    std::string body = "WEBP";
    // The flag 0x08 announces the EXIF chunk. Width and height are stored less one, so 40 x 20 is
    // written as 39 and 19.
    body += "VP8X" + le(10, 4) + std::string(1, '\x08') + std::string(3, '\0') + le(w - 1, 3) + le(h - 1, 3);
    body += image;
    // The 26 bytes of EXIF data are an even number, so the chunk needs no padding byte.
    body += "EXIF" + le(static_cast<std::uint32_t>(exif.size()), 4) + exif;
    // The outer size counts "WEBP" and the chunks, but not "RIFF" or the size field itself.
    return "RIFF" + le(static_cast<std::uint32_t>(body.size()), 4) + body;
}

// The system's JPEG decoder writes past a Huffman table of more than 256
// codes; such a file is refused before it is decoded.
TEST(ImageDecoding, AJpegTableOfTooManyCodesIsRefused) {
    const std::string good = encode(8, 8, 3, noise(8, 8), true);
    // The unchanged file has to decode, so the refusal below can be put down to the one changed
    // byte.
    ASSERT_TRUE(decode_image_bytes(good, 1600).ok());
    std::string bad = good;
    const std::size_t table = bad.find("\xff\xc4");
    ASSERT_NE(table, std::string::npos);
    // Skips the marker (2), the length (2) and the table id (1), then goes to the last of the 16
    // counts. With 255 there, the other counts need to add just 2 codes to pass 256.
    bad[table + 4 + 1 + 15] = static_cast<char>(0xFF);  // the last count of the first table
    const auto refused = decode_image_bytes(bad, 1600);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "Cannot decode image: bad DHT header");
}

// Each refusal names its own cause, whatever the format, and not that of
// the last format the decoder tried.
TEST(ImageDecoding, RefusalsNameTheirCause) {
    constexpr std::string_view side = "Cannot decode image: image dimensions exceed the 16384 pixel side limit";
    const std::string jpeg = encode(8, 8, 3, noise(8, 8), true);
    const std::size_t frame = jpeg.find("\xff\xc0");
    const std::size_t table = jpeg.find("\xff\xc4");
    ASSERT_NE(frame, std::string::npos);
    ASSERT_NE(table, std::string::npos);
    // Overwrites two neighbouring 16-bit numbers from offset at. In big-endian order the high byte
    // goes first; in little-endian order the low byte does.
    const auto with_size = [&](std::string bytes, std::size_t at, std::uint32_t w, std::uint32_t h, bool little) {
        for (int i = 0; i < 2; ++i) {
            const int shift = little ? 8 * i : 8 * (1 - i);
            bytes[at + i] = static_cast<char>((w >> shift) & 0xFF);
            bytes[at + 2 + i] = static_cast<char>((h >> shift) & 0xFF);
        }
        return bytes;
    };
    // A JPEG frame holds the height before the width.
    const std::string huge_jpeg = with_size(jpeg, frame + 5, 30000, 30000, false);
    std::string short_table = jpeg;
    // The segment now claims one byte less than its tables take, so the last table runs past the
    // stated end.
    short_table[table + 3] = static_cast<char>(static_cast<unsigned char>(short_table[table + 3]) - 1);
    // The GIF screen size follows the 6-byte signature directly. Seven zero bytes make up the
    // screen descriptor and the semicolon ends the file.
    const std::string huge_gif = with_size(std::string("GIF89a") + std::string(7, '\0') + ";", 6, 30000, 30000, true);
    struct Case {
        const char* name;
        std::string bytes;
        std::string_view error;
    };
    // 30000 x 30000 also breaks the pixel limit, yet the side limit has to be the one named. 16385
    // x 1 is one pixel over the side limit with a tiny area, so the side is checked by itself.
    const Case cases[] = {
        {"30000 x 30000 PNG", png_header(30000, 30000), side},
        {"30000 x 30000 grey PNG", [] {
             std::string s = png_header(30000, 30000);
             s[8 + 8 + 9] = 0;  // colour type: grey
             return s;
         }(),
         side},
        {"16385 x 1 PNG", png_header(16385, 1), side},
        {"30000 x 30000 JPEG", huge_jpeg, side},
        {"30000 x 30000 GIF", huge_gif, side},
        {"JPEG table longer than its segment", short_table, "Cannot decode image: bad DHT header"},
    };
    for (const Case& c : cases) {
        const auto decoded = decode_image_bytes(c.bytes, 1600);
        ASSERT_FALSE(decoded.ok()) << c.name;
        EXPECT_EQ(decoded.error(), c.error) << c.name;
    }
}

// The system's PNG decoder copies an empty IDAT chunk that comes before any
// image data to a buffer it has not yet made; such chunks are left out first.
TEST(ImageDecoding, EmptyImageDataChunksBeforeTheFirstAreLeftOut) {
    const std::string png = solid_png(3, 2, 40);
    // The search finds the type letters; the chunk begins four bytes earlier, at its length.
    const std::size_t data = png.find("IDAT") - 4;
    const std::string empty_chunk = std::string(4, '\0') + "IDAT" + std::string(4, '\0');
    // A one-byte text chunk between the two empty ones, so the clean-up has to keep looking past
    // other chunks and not stop after the first empty one.
    const std::string text_chunk = std::string("\0\0\0\x01tEXtx", 9) + std::string(4, '\0');
    const std::string leading = png.substr(0, data) + empty_chunk + text_chunk + empty_chunk + png.substr(data);
    const auto plain = decode_image_bytes(png, 1600);
    const auto cleaned = decode_image_bytes(leading, 1600);
    ASSERT_TRUE(plain.ok()) << plain.error();
    ASSERT_TRUE(cleaned.ok()) << cleaned.error();
    // Equal pixels show that taking out the chunks leaves the picture itself untouched.
    EXPECT_EQ(cleaned->picture.pixels, plain->picture.pixels);

    // The fuzz seed: a 1 x 1 PNG whose only image data chunk is empty.
    const std::string only_empty = test::read_file(VANTORIL_SOURCE_DIR "/fuzz/corpus/images/empty-first-idat.png");
    // 8 bytes of signature, 25 of header chunk and 12 each for the empty IDAT and the end chunk. A
    // replaced seed file would be noticed here.
    ASSERT_EQ(only_empty.size(), 57u);
    const auto refused = decode_image_bytes(only_empty, 1600);
    ASSERT_FALSE(refused.ok());
    // Once the empty chunk is left out there is no image data at all, which ends as an ordinary
    // refusal.
    EXPECT_EQ(refused.error(), "Cannot decode image: no IDAT");
}

TEST(ImageDecoding, QuarterTurnStandsUpright) {
    // 40 x 20, left half black, right half white; orientation 6 turns it clockwise.
    std::vector<std::uint8_t> pixels(40 * 20 * 3);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x)
            for (int k = 0; k < 3; ++k) pixels[(y * 40 + x) * 3 + k] = x < 20 ? 0 : 255;
    Folder f;
    // The same picture in three containers, each with its own place for the tag: an APP1 segment,
    // an eXIf chunk and an EXIF chunk.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"turned.jpg", with_orientation(encode(40, 20, 3, pixels, true), 6)},
        {"turned.png", png_with_orientation(encode(40, 20, 3, pixels), 6)},
        {"turned.webp", webp_with_orientation(40, 20, pixels, 6)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto decoded = decode_image_file(f.put(c.name, c.bytes), 1600);
        ASSERT_TRUE(decoded.ok()) << decoded.error();
        // The original size is reported as seen after the turn, 20 x 40, not as stored.
        EXPECT_EQ(decoded->original_width, 20u);
        EXPECT_EQ(decoded->original_height, 40u);
        const Picture& p = decoded->picture;
        // Reads the first channel, which is enough for black and white.
        auto at = [&](int x, int y) { return p.pixels[(std::size_t(y) * p.width + x) * p.channels]; };
        // JPEG is lossy, so the checks allow 40 levels of error. Rows 5 and 35 lie 15 rows from
        // the edge between the halves at row 20, away from its blur.
        EXPECT_LT(at(10, 5), 40) << "the black half is on top after a clockwise turn";
        EXPECT_GT(at(10, 35), 215);
    }
    // Without the tag the stored array is what comes out.
    auto plain = decode_image_file(f.put("plain.png", encode(40, 20, 3, pixels)), 1600);
    ASSERT_TRUE(plain.ok()) << plain.error();
    EXPECT_EQ(plain->original_width, 40u);
}

TEST(ImageDecoding, ScalesDownToTheLongerSideOnly) {
    struct Case {
        std::uint32_t w, h, max;
        std::uint32_t out_w, out_h;
    };
    // 3000 x 1600 / 4000 = 1200. The 1000 x 800 picture is already small enough and is not
    // enlarged. 10 x 256 / 1000 = 2.56 is rounded to 3, not cut to 2.
    const Case cases[] = {{4000, 3000, 1600, 1600, 1200}, {1000, 800, 1600, 1000, 800}, {1000, 10, 256, 256, 3}};
    for (const Case& c : cases) {
        Picture in;
        in.width = c.w;
        in.height = c.h;
        in.channels = 3;
        in.pixels.assign(std::size_t(c.w) * c.h * 3, 77);
        Folder f;
        const fs::path path = f.put("p.png", encode(int(c.w), int(c.h), 3, in.pixels));
        auto decoded = decode_image_file(path, c.max);
        ASSERT_TRUE(decoded.ok()) << decoded.error();
        EXPECT_EQ(decoded->picture.width, c.out_w) << c.w;
        EXPECT_EQ(decoded->picture.height, c.out_h) << c.w;
        // The size before scaling is kept beside the scaled picture, so callers can report both.
        EXPECT_EQ(decoded->original_width, c.w);
        EXPECT_EQ(decoded->picture.pixels[0], 77) << "a flat picture stays flat";
    }
}

TEST(ImageFitting, CompositesOverWhite) {
    Picture rgba;
    rgba.width = 3;
    rgba.height = 1;
    rgba.channels = 4;
    // Alpha 0 gives plain white whatever the colour. Black at alpha 128 leaves 255 x (255 - 128) /
    // 255 = 127, and alpha 255 keeps the colour as it is.
    rgba.pixels = {10, 20, 30, 0, 0, 0, 0, 128, 200, 100, 50, 255};
    const Picture rgb = composite_over_white(rgba);
    EXPECT_EQ(rgb.pixels, (std::vector<std::uint8_t>{255, 255, 255, 127, 127, 127, 200, 100, 50}));
}

TEST(ImageFitting, QualityLadderThenShrinkSteps) {
    DecodedImage image;
    image.picture = Picture{300, 300, 3, noise(300, 300)};
    image.original_width = image.original_height = 300;

    // 1 MiB is more than the 270,000 raw bytes, so the first quality tried, 85, is enough and the
    // size is kept.
    auto roomy = fit_decoded_image_as_jpeg(image, 1 << 20);
    ASSERT_TRUE(roomy.ok());
    EXPECT_EQ(roomy->quality, 85);
    EXPECT_EQ(roomy->width, 300u);

    // Too small even for the tables a JPEG starts with, so no quality or size can help and the
    // fitter must end with an error.
    auto none = fit_decoded_image_as_jpeg(image, 100);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error(), "Image cannot fit the byte limit");

    // Just below the 300 x 300 picture at quality 65: the next step is 256 x 256.
    std::string q65;
    stbi_write_jpg_to_func([](void* c, void* d, int n) { static_cast<std::string*>(c)->append(static_cast<char*>(d), n); },
                           &q65, 300, 300, 3, image.picture.pixels.data(), 65);
    // One byte less than this encoding takes, so the fitter has to go on to a smaller picture. A
    // refusal is accepted too, but a success must be exactly 256 x 256 and within the limit.
    auto shrunk = fit_decoded_image_as_jpeg(image, q65.size() - 1);
    if (shrunk.ok()) {
        EXPECT_EQ(shrunk->width, 256u);
        EXPECT_EQ(shrunk->height, 256u);
        EXPECT_LE(shrunk->jpeg.size(), q65.size() - 1);
        // Shrinking does not touch the original size.
        EXPECT_EQ(shrunk->original_width, 300u);
    } else {
        EXPECT_EQ(shrunk.error(), "Image cannot fit the byte limit");
    }
}

TEST(ImageFitting, ShortSideNeverDropsBelowOne) {
    DecodedImage image;
    image.picture = Picture{1000, 10, 3, noise(1000, 10)};
    // At 100 to 1 the short side shrinks fast: a width of 256 leaves about 2.56 rows. A height of
    // 0 would leave nothing to encode.
    auto fit = fit_decoded_image_as_jpeg(image, 1200);
    if (fit.ok()) {
        EXPECT_GE(fit->height, 1u);
        EXPECT_LE(fit->jpeg.size(), 1200u);
    } else {
        EXPECT_EQ(fit.error(), "Image cannot fit the byte limit");
    }
}

// The base class is set up before these members, so root is ready when the two folder paths are
// built from it.
struct ReadFixture : Folder {
    fs::path workspace = root / "ws";
    fs::path previews = root / "previews";
    ReadFixture() {
        fs::create_directories(workspace / "shots");
        fs::create_directories(previews);
    }
    Result<json::Value> read(const std::string& arguments) {
        return run_read_image_tool(workspace, previews, test::parse_json(arguments));
    }
};

TEST(ReadImageTool, ArgumentsAndConfinement) {
    ReadFixture f;
    f.put("ws/shots/a.png", solid_png(20, 10));
    f.put("other/b.png", solid_png(20, 10));
    f.put("previews/b.png", solid_png(20, 10));
    // The folder name starts with "ws", so comparing paths as plain text would take it for part of
    // the workspace.
    f.put("ws-suffix/c.png", solid_png(20, 10));
    fs::create_symlink(f.root / "other" / "b.png", f.workspace / "out-link.png");
    // Links are judged by where they lead: this one ends inside the workspace and is read, the one
    // above ends outside and is refused.
    fs::create_symlink(f.workspace / "shots" / "a.png", f.workspace / "in-link.png");
    const std::string outside = "Image path is outside this workspace and Brinmarsh's preview directory";
    const std::string rule = "Expected a local image path and max_dimension between 256 and 2048";
    struct Case {
        const char* name;
        std::string arguments;
        std::string expected;  // empty: read; "^" + prefix
    };
    // The cases also fix the order of the checks. Wrong types and unknown keys come first, then
    // the rule on path and range, then resolving the path, then confinement. That is why
    // "../nowhere.png" ends as a path that cannot be resolved and not as one outside. Both ends of
    // the range, 256 and 2048, are allowed, and an ideographic space counts as blank.
    const Case cases[] = {
        {"relative in subfolder", R"({"path":"shots/a.png"})", ""},
        {"max 255", R"({"path":"shots/a.png","max_dimension":255})", rule},
        {"max 2049", R"({"path":"shots/a.png","max_dimension":2049})", rule},
        {"blank path", R"({"path":"   "})", rule},
        {"extra key", R"({"path":"shots/a.png","quality":50})", "^Invalid image read arguments: "},
        {"negative max", R"({"path":"shots/a.png","max_dimension":-1})", "^Invalid image read arguments: "},
        {"parent escape", R"({"path":"../other/b.png"})", outside},
        {"absolute elsewhere", "{\"path\":\"" + (f.root / "other" / "b.png").string() + "\"}", outside},
        {"suffix folder", "{\"path\":\"" + (f.root / "ws-suffix" / "c.png").string() + "\"}", outside},
        {"link leading out", R"({"path":"out-link.png"})", outside},
        {"link staying in", R"({"path":"in-link.png"})", ""},
        {"preview folder", "{\"path\":\"" + (f.previews / "b.png").string() + "\"}", ""},
        {"missing", R"({"path":"shots/none.png"})", "^Cannot resolve image path: "},
        {"smallest max", R"({"path":"shots/a.png","max_dimension":256})", ""},
        {"largest max", R"({"path":"shots/a.png","max_dimension":2048})", ""},
        {"fraction max", R"({"path":"shots/a.png","max_dimension":1600.5})", "^Invalid image read arguments: "},
        {"max beyond 32 bits", R"({"path":"shots/a.png","max_dimension":4294967296})",
         "^Invalid image read arguments: "},
        {"number path", R"({"path":7})", "^Invalid image read arguments: "},
        {"no path", R"({"max_dimension":1600})", "^Invalid image read arguments: "},
        {"ideographic space path", R"({"path":"\u3000"})", rule},
        {"path of 4097 bytes", "{\"path\":\"" + std::string(4097, 'a') + "\"}", rule},
        {"missing file climbing out", R"({"path":"../nowhere.png"})", "^Cannot resolve image path: "},
    };
    for (const Case& c : cases) {
        auto result = f.read(c.arguments);
        if (c.expected.empty()) {
            ASSERT_TRUE(result.ok()) << c.name << ": " << result.error();
        } else if (c.expected[0] == '^') {
            ASSERT_FALSE(result.ok()) << c.name;
            EXPECT_EQ(result.error().rfind(c.expected.substr(1), 0), 0u) << c.name << ": " << result.error();
        } else {
            ASSERT_FALSE(result.ok()) << c.name;
            EXPECT_EQ(result.error(), c.expected) << c.name;
        }
    }
    auto read = f.read(R"({"path":"in-link.png"})");
    ASSERT_TRUE(read.ok());
    // The answer names the file the link leads to, not the link that was asked for.
    EXPECT_EQ(test::at(*read, {"path"}).as_string(), (fs::canonical(f.workspace) / "shots" / "a.png").string());
    EXPECT_EQ(test::at(*read, {"mimeType"}).as_string(), "image/jpeg");
    EXPECT_EQ(test::at(*read, {"width"}).as_u64(), 20u);
    EXPECT_EQ(test::at(*read, {"originalHeight"}).as_u64(), 10u);
    EXPECT_EQ(test::at(*read, {"quality"}).as_u64(), 85u);
    const std::string& data = test::at(*read, {"data"}).as_string();
    EXPECT_EQ(data.size() % 4, 0u);
    EXPECT_EQ(data.substr(0, 4), "/9j/") << "Base64 of a JPEG start";
    // Four characters stand for three bytes, less one for each "=" at the end: 8 characters with
    // one "=" are 5 bytes.
    EXPECT_EQ(test::at(*read, {"byteLength"}).as_u64(), (data.size() / 4) * 3 - (data.back() == '=') - (data.end()[-2] == '='));
}

// The reader's own sentences reach the agent after the tool's prefix; the
// array form takes the path alone or the path and the side.
TEST(ReadImageTool, ArgumentReadingTexts) {
    ReadFixture f;
    f.put("ws/shots/a.png", solid_png(20, 10));
    const std::string prefix = "Invalid image read arguments: ";
    const std::string rule = "Expected a local image path and max_dimension between 256 and 2048";
    // Null is not the same as leaving the key out, and 512.0 is refused although it is a whole
    // number. 4294967296 is one more than 32 bits can hold. With "big" and an unknown key
    // together, the first problem in the text is reported. The side 100 is a readable number, so
    // it gets the range rule without the prefix.
    const struct {
        const char* arguments;
        std::string expected;  // empty: read
    } cases[] = {
        {R"({"path":"shots/a.png","max_dimension":null})", prefix + "invalid type: null, expected u32"},
        {R"({"path":"shots/a.png","max_dimension":512.0})", prefix + "invalid type: floating point `512.0`, expected u32"},
        {R"({"path":"shots/a.png","max_dimension":4294967296})",
         prefix + "invalid value: integer `4294967296`, expected u32"},
        {R"({"path":"shots/a.png","max_dimension":-1})", prefix + "invalid value: integer `-1`, expected u32"},
        {R"({"file":"shots/a.png"})", prefix + "unknown field `file`, expected `path` or `max_dimension`"},
        {R"({"max_dimension":1600})", prefix + "missing field `path`"},
        {R"({"path":7})", prefix + "invalid type: integer `7`, expected a string"},
        {R"({"path":"shots/a.png","max_dimension":"big","zz":1})",
         prefix + "invalid type: string \"big\", expected u32"},
        {R"("shots/a.png")", prefix + "invalid type: string \"shots/a.png\", expected struct Arguments"},
        {R"([])", prefix + "invalid length 0, expected struct Arguments with 2 elements"},
        {R"(["shots/a.png",512,1])", prefix + "invalid length 3, expected fewer elements in array"},
        {R"(["shots/a.png"])", ""},
        {R"(["shots/a.png",512])", ""},
        {R"({"path":"   "})", rule},
        {R"({"path":"shots/a.png","max_dimension":100})", rule},
    };
    for (const auto& c : cases) {
        auto result = f.read(c.arguments);
        if (c.expected.empty()) {
            EXPECT_TRUE(result.ok()) << c.arguments << ": " << (result.ok() ? "" : result.error());
        } else {
            ASSERT_FALSE(result.ok()) << c.arguments;
            EXPECT_EQ(result.error(), c.expected) << c.arguments;
        }
    }
    auto alone = f.read(R"(["shots/a.png"])");
    auto sized = f.read(R"(["shots/a.png",512])");
    ASSERT_TRUE(alone.ok() && sized.ok());
    // A 20 x 10 picture is not enlarged to the default side.
    EXPECT_EQ(test::at(*alone, {"width"}).as_u64(), 20u);
}

// The reading alone: defaults and the array form, before any range check.
TEST(ReadImageTool, ArgumentsRead) {
    // A side that is not given becomes 1600. A blank path, a side of 100 and the largest 32-bit
    // number are read without complaint here, because the range rule belongs to the tool and not
    // to this reader.
    const struct {
        const char* arguments;
        const char* path;
        std::uint32_t side;
    } cases[] = {
        {R"({"path":"a.png"})", "a.png", 1600},
        {R"(["a.png"])", "a.png", 1600},
        {R"(["a.png",512])", "a.png", 512},
        {R"({"max_dimension":100,"path":"   "})", "   ", 100},
        {R"({"path":"a.png","max_dimension":4294967295})", "a.png", 4294967295u},
    };
    for (const auto& c : cases) {
        auto read = read_image_read_arguments_from_value(test::parse_json(c.arguments));
        ASSERT_TRUE(read.ok()) << c.arguments << ": " << read.error();
        EXPECT_EQ(read->path, c.path) << c.arguments;
        EXPECT_EQ(read->max_dimension, c.side) << c.arguments;
    }
    // Key names are case-sensitive, so "Path" is an unknown key and not a second "path".
    auto refused = read_image_read_arguments_from_value(test::parse_json(R"({"path":"a.png","Path":"b"})"));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "unknown field `Path`, expected `path` or `max_dimension`");
}

TEST(ReadImageTool, WorkspaceAndPreviewFolderResolution) {
    ReadFixture f;
    f.put("ws/a.png", solid_png(20, 10));
    const fs::path preview = f.put("previews/p.png", solid_png(20, 10));
    const json::Value in_workspace = test::parse_json(R"({"path":"a.png"})");
    const json::Value in_previews = test::parse_json("{\"path\":\"" + preview.string() + "\"}");

    // A workspace that cannot be resolved ends the read, unlike the preview folder below.
    auto gone = run_read_image_tool(f.root / "no-such-ws", f.previews, in_workspace);
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.error().rfind("Cannot resolve workspace: ", 0), 0u) << gone.error();

    // No preview folder, or one that cannot be resolved, only narrows the places.
    for (const std::optional<fs::path>& previews : {std::optional<fs::path>(), std::optional(f.root / "missing")}) {
        EXPECT_TRUE(run_read_image_tool(f.workspace, previews, in_workspace).ok());
        // The file exists and the path is absolute, so the refusal comes from confinement alone.
        auto refused = run_read_image_tool(f.workspace, previews, in_previews);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error(), "Image path is outside this workspace and Brinmarsh's preview directory");
    }
    // Reached through a link to the preview folder, the path answered is the canonical one.
    fs::create_directory_symlink(f.previews, f.root / "previews-link");
    // The folder is given by its link and the file by its real path. They match because both are
    // compared in resolved form.
    auto linked = run_read_image_tool(f.workspace, f.root / "previews-link", in_previews);
    ASSERT_TRUE(linked.ok()) << linked.error();
    EXPECT_EQ(test::at(*linked, {"path"}).as_string(), fs::canonical(preview).string());
}

// The preview folder lies in the local data folder: XDG_DATA_HOME when it is
// absolute, else ~/.local/share; none when neither can be told.
TEST(ReadImageTool, PreviewFolderFromTheLocalDataFolder) {
    // An unset, an empty and a relative data home all fall back to the home folder. A relative
    // home is not used either, so no folder is found.
    const struct {
        const char* what;
        const char* data_home;  // nullptr: unset
        const char* home;
        std::optional<fs::path> expected;
    } cases[] = {
        {"data home", "/srv/data", "/home/ann", fs::path("/srv/data/Brinmarsh/previews")},
        {"relative data home", "data", "/home/ann", fs::path("/home/ann/.local/share/Brinmarsh/previews")},
        {"empty data home", "", "/home/ann", fs::path("/home/ann/.local/share/Brinmarsh/previews")},
        {"no data home", nullptr, "/home/ann", fs::path("/home/ann/.local/share/Brinmarsh/previews")},
        {"relative home", nullptr, "ann", std::nullopt},
        {"neither", nullptr, nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        // Lives for one round of the loop, so the variables are set while the lookup runs.
        test::ScopedEnv env{{"XDG_DATA_HOME", c.data_home}, {"HOME", c.home}};
        EXPECT_EQ(find_image_preview_directory(), c.expected) << c.what;
    }
}

TEST(ReadImageTool, LargeScreenshotFitsTheBudget) {
    ReadFixture f;
    // A screenshot-like picture: flat areas with some detail.
    std::vector<std::uint8_t> pixels(4000ull * 3000 * 3, 240);
    // 997 leaves a remainder of 1 when divided by 3, so the dark bytes move through the three
    // channels and spread over about 36,000 places.
    for (std::size_t i = 0; i < pixels.size(); i += 997) pixels[i] = 20;
    f.put("ws/big.png", encode(4000, 3000, 3, pixels));
    auto read = f.read(R"({"path":"big.png"})");
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(test::at(*read, {"originalWidth"}).as_u64(), 4000u);
    EXPECT_EQ(test::at(*read, {"originalHeight"}).as_u64(), 3000u);
    const auto w = test::at(*read, {"width"}).as_u64(), h = test::at(*read, {"height"}).as_u64();
    EXPECT_LE(w, 1600u);
    // 4000 x 3000 is 4 to 3, and 1600 x 1200 passes as 4,800 = 4,800. The check holds for a
    // smaller result as well, so it does not depend on how far the picture was shrunk.
    EXPECT_EQ(w * 3, h * 4) << "aspect ratio kept";
    EXPECT_LE(test::at(*read, {"byteLength"}).as_u64(), kReadImageBudget);
    // Smaller output is only for what does not fit at the lowest quality.
    if (w < 1600) EXPECT_EQ(test::at(*read, {"quality"}).as_u64(), 65u);

    // A flat screenshot fits at full quality: exactly the default side.
    f.put("ws/flat.png", solid_png(4000, 3000, 200));
    // The same size without detail, so the file stays within the budget at the first quality and
    // neither ladder is used.
    auto flat = f.read(R"({"path":"flat.png"})");
    ASSERT_TRUE(flat.ok()) << flat.error();
    EXPECT_EQ(test::at(*flat, {"width"}).as_u64(), 1600u);
    EXPECT_EQ(test::at(*flat, {"height"}).as_u64(), 1200u);
    EXPECT_EQ(test::at(*flat, {"quality"}).as_u64(), 85u);
}

TEST(RemoteImagePreview, AlwaysAValidRecord) {
    Folder f;
    const fs::path good = f.put("shot.png", solid_png(30, 20));
    const fs::path bad = f.put("notes.png", "plain text");
    // Returns a record in both cases rather than a result that can fail; the viewer tells them
    // apart by the error key.
    const json::Value ok = build_remote_image_preview("shot.png", good);
    EXPECT_EQ(test::at(ok, {"name"}).as_string(), "shot.png");
    EXPECT_EQ(test::at(ok, {"mime"}).as_string(), "image/jpeg");
    EXPECT_EQ(test::at(ok, {"original_width"}).as_u64(), 30u);
    EXPECT_EQ(ok.find("error"), nullptr);

    const json::Value failed = build_remote_image_preview("notes.png", bad);
    EXPECT_EQ(test::at(failed, {"path"}).as_string(), "notes.png");
    // The resolved path is filled in on failure too, so the record still says which file was
    // meant.
    EXPECT_EQ(test::at(failed, {"resolved"}).as_string(), bad.string());
    EXPECT_EQ(test::at(failed, {"error"}).as_string(), "Only PNG, JPEG, GIF, WebP and BMP images are supported");
    EXPECT_EQ(failed.find("data"), nullptr);

    // The longer side is fitted to 2,048 pixels, and the record reads back as
    // the viewer's image document.
    const fs::path wide = f.put("wide.png", solid_png(3000, 1500));
    const json::Value fitted = build_remote_image_preview("wide.png", wide);
    EXPECT_EQ(fitted.find("error"), nullptr);
    auto read_back = json::read_from_value<workspace_net::ImageDocument>(fitted);
    ASSERT_TRUE(read_back.ok()) << read_back.error();
    // 3000 x 1500 is scaled by 2048 / 3000, which makes the short side exactly 1024.
    EXPECT_EQ(read_back->width, 2048u);
    EXPECT_EQ(read_back->height, 1024u);
    EXPECT_EQ(read_back->original_width, 3000u);
    EXPECT_LE(*read_back->bytes, kRemotePreviewBudget);
    // Base64 length from the byte count, rounded up to whole groups: 4 bytes give (4 + 2) / 3 = 2
    // groups, so 8 characters.
    EXPECT_EQ(read_back->data->size(), (*read_back->bytes + 2) / 3 * 4);
}

TEST(ImageReadWorker, TwoSlotsAndAnswersExactlyOnce) {
    ReadFixture f;
    f.put("ws/a.png", solid_png(8, 8));
    // The counter is shared by the whole process, so a slot left over from another test would show
    // here.
    auto& slots = image_read_slots();
    ASSERT_EQ(slots.load(), 0u);

    std::vector<AppToolReply> replies;
    auto sink = [&](AppToolReply r) { replies.push_back(std::move(r)); };
    // Runs the body on the calling thread, so the reply is there as soon as start_image_read
    // returns.
    auto inline_start = [](std::function<void()> body) { body(); };

    // Pretends that two reads are running. The refusal comes at once through the same sink, and
    // the count stays at 2 because the refused read holds no slot.
    slots = 2;
    start_image_read(f.workspace, test::parse_json(R"({"path":"a.png"})"), sink, inline_start);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].outcome_class, "failed");
    EXPECT_EQ(replies[0].error, "Two image reads are already running; retry after they finish");
    EXPECT_EQ(slots.load(), 2u);

    slots = 1;
    start_image_read(f.workspace, test::parse_json(R"({"path":"a.png"})"), sink,
                     [](std::function<void()>) { throw std::system_error(EAGAIN, std::generic_category()); });
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[1].error->rfind("Could not start image reader: ", 0), 0u);
    // Back at 1: a failed start must not keep a slot, or two such failures would block later
    // reads.
    EXPECT_EQ(slots.load(), 1u);

    slots = 0;
    start_image_read(f.workspace, test::parse_json(R"({"path":"a.png"})"), sink, inline_start);
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies[2].outcome_class, "applied");
    // An image read succeeds without leaving a receipt id.
    EXPECT_TRUE(replies[2].receipt_id.empty());
    EXPECT_EQ(slots.load(), 0u) << "the slot is given back after the reply";
}

// On their own threads: a read holds its slot until it has answered, and one
// whose connection gave up (its answer dropped) still ends and frees it.
TEST(ImageReadWorker, WorkerThreadsHoldTheirSlotsUntilTheyHaveAnswered) {
    ReadFixture f;
    f.put("ws/a.png", solid_png(8, 8));
    auto& slots = image_read_slots();
    ASSERT_EQ(slots.load(), 0u);
    const json::Value arguments = test::parse_json(R"({"path":"a.png"})");

    std::promise<void> release;
    // A shared future can be copied into both callbacks, and setting the promise once releases
    // both.
    std::shared_future<void> released = release.get_future().share();
    auto dropped = std::make_shared<std::atomic<int>>(0);
    // Captures by value, so the detached threads own what they use and do not depend on locals of
    // the test.
    auto held = [released, dropped](AppToolReply) {
        released.wait();
        ++*dropped;
    };
    start_image_read(f.workspace, arguments, held, start_detached_thread);
    start_image_read(f.workspace, arguments, held, start_detached_thread);
    // Checked without waiting, so each slot must be taken before start_image_read returns and not
    // later on the worker.
    EXPECT_EQ(slots.load(), 2u);

    std::vector<AppToolReply> refused;
    // Capturing a local by reference is fine here because the refusal is delivered before the call
    // returns.
    start_image_read(f.workspace, arguments, [&](AppToolReply r) { refused.push_back(std::move(r)); },
                     start_detached_thread);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].error, "Two image reads are already running; retry after they finish");
    EXPECT_EQ(slots.load(), 2u);

    release.set_value();
    // Waits for both conditions: the callbacks have finished and their slots are free, though
    // nobody used the answers.
    ASSERT_TRUE(test::wait_until([&] { return slots.load() == 0 && dropped->load() == 2; }));

    // A std::function needs a callable that can be copied and a promise can only be moved, so the
    // promise is held through a shared pointer. The worker's copy also keeps it alive until
    // set_value has returned.
    auto answer = std::make_shared<std::promise<AppToolReply>>();
    std::future<AppToolReply> answered = answer->get_future();
    start_image_read(f.workspace, arguments, [answer](AppToolReply r) { answer->set_value(std::move(r)); },
                     start_detached_thread);
    const AppToolReply reply = answered.get();
    EXPECT_EQ(reply.outcome_class, "applied");
    // The slot is freed after the reply, so the count may still be 1 when get() returns. Waiting
    // for 0 also leaves the shared counter clear for other tests.
    ASSERT_TRUE(test::wait_until([&] { return slots.load() == 0; }));
}

}  // namespace
}  // namespace vantoril::tools::handlers
