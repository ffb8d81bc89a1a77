// The wordmark and the provider logos: sizes, resampling, the logo search,
// its statistics and cache, and the badge and plate painters.
#include "ui/brand.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "painters_headless.h"
#include "support/files.h"
#include "ui/image.h"
#include "ui/palette.h"
#include "ui/text_layout.h"
#include "ui/widget_memory.h"

namespace vantoril::ui {
namespace {

namespace fs = std::filesystem;
using testing::Bounds;
using testing::bounds_of;
using testing::has_vertex;
using testing::HeadlessPainters;

// Draws small images with known pixels, passes them through the resampler, the logo statistics,
// the logo search and the painters, and compares the results with values worked out by hand.
// Painter tests run a headless frame and read the vertices back, telling shapes apart by colour.
// Logo tests write PNG files to temporary folders and load them through a frame, whose widget
// memory holds the cache. A test that needs a cold cache therefore makes its own memory and frame,
// while the paint tests fill the fixture's cache before they draw.
RgbaImage solid(int width, int height, Color32 c) {
    RgbaImage image{width, height, {}};
    for (int i = 0; i < width * height; ++i) image.pixels.insert(image.pixels.end(), {c.r, c.g, c.b, c.a});
    return image;
}

// Pixels are stored row by row, four bytes each, so (x, y) starts at byte (y × width + x) × 4.
// Nothing checks the range: x and y must lie inside the image.
void set_pixel(RgbaImage& image, int x, int y, Color32 c) {
    std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4];
    p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
}

// A failed encoding is recorded as a test failure and yields an empty string, so the caller
// carries on without reading a missing result.
std::string png_bytes(const RgbaImage& image) {
    auto png = encode_png(image);
    EXPECT_TRUE(png.ok());
    return png.ok() ? std::string(png->begin(), png->end()) : std::string();
}

// A fresh folder under the system's temporary folder, removed at the end.
class TempFolder {
public:
    TempFolder() {
        // mkdtemp writes the generated name over the X characters, so the pattern has to be a
        // mutable string of its own and not a literal.
        std::string pattern = (fs::temp_directory_path() / "brand-test-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TempFolder() {
        // The overload taking an error code keeps a failed removal from throwing out of the
        // destructor.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

TEST(WordmarkTest, PixelSizeRoundsEachSideAndKeepsAtLeastOne) {
    constexpr auto kMax = std::numeric_limits<std::uint32_t>::max();
    struct Case {
        float pixels_per_point;
        PixelSize expected;
    };
    // The unrounded height is about 38.974 points, not 39: at 1.5 it gives 58.46, hence 58, where
    // 39 × 1.5 = 58.5 would round to 59. Zero, negative and NaN densities end at one pixel a side,
    // and a huge density stops at the largest 32-bit value.
    const Case cases[] = {
        {1.0f, {190, 39}},
        {1.5f, {285, 58}},
        {2.0f, {380, 78}},
        {1.25f, {238, 49}},  // 237.5 rounds away from zero
        {0.0f, {1, 1}},
        {0.001f, {1, 1}},
        {-2.0f, {1, 1}},
        {std::nanf(""), {1, 1}},
        {1.0e30f, {kMax, kMax}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pixels_per_point);
        PixelSize size = wordmark_pixel_size(c.pixels_per_point);
        EXPECT_EQ(size.width, c.expected.width);
        EXPECT_EQ(size.height, c.expected.height);
    }
}

TEST(WordmarkTest, StoredImageIsA2048By420RgbaPng) {
    auto png = brand_wordmark_png();
    // The signature takes 8 bytes and the IHDR chunk 25, so more than 33 bytes guarantees that the
    // header bytes indexed below exist.
    ASSERT_GT(png.size(), 33u);
    const std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    EXPECT_TRUE(std::equal(std::begin(signature), std::end(signature), png.begin()));
    // IHDR: bit depth 8, colour type 6 (RGBA), no interlace.
    EXPECT_EQ(png[24], 8);
    EXPECT_EQ(png[25], 6);
    EXPECT_EQ(png[28], 0);
    auto image = decode_image(png);
    ASSERT_TRUE(image.ok());
    EXPECT_EQ(image->width, 2048);
    EXPECT_EQ(image->height, 420);
    std::size_t opaque = 0;
    // Alpha is the fourth byte of each pixel, so the scan starts at 3 and steps by 4.
    for (std::size_t i = 3; i < image->pixels.size(); i += 4) opaque += image->pixels[i] == 255;
    EXPECT_GT(opaque, 0u);
    EXPECT_LT(opaque, image->pixels.size() / 4) << "drawn on transparency";
}

TEST(LanczosTest, SameSizeIsTheIdentity) {
    RgbaImage image{7, 5, {}};
    // 37 is odd, so the 140 bytes are all different, and a shifted or swapped pixel or channel
    // would show. At equal size every other source pixel lies a whole number of pixels away, where
    // the Lanczos kernel is zero.
    for (std::size_t i = 0; i < 7 * 5 * 4; ++i) image.pixels.push_back(static_cast<std::uint8_t>((i * 37 + 11) % 256));
    RgbaImage out = resize_lanczos3(image, 7, 5);
    EXPECT_EQ(out.pixels, image.pixels);
}

TEST(LanczosTest, FlatImagesStayFlatAtEverySize) {
    const Color32 c{30, 140, 220, 90};
    RgbaImage image = solid(40, 12, c);
    struct Size {
        int width, height;
    };
    // The sizes cover no change, shrinking, a single pixel, enlarging and a change of height
    // alone. The bytes must match exactly, which needs the weights to sum to one even at the
    // borders, where part of the kernel falls outside the image.
    for (Size s : {Size{40, 12}, Size{7, 3}, Size{1, 1}, Size{95, 31}, Size{40, 1}}) {
        SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height));
        RgbaImage out = resize_lanczos3(image, s.width, s.height);
        ASSERT_EQ(out.width, s.width);
        ASSERT_EQ(out.height, s.height);
        ASSERT_EQ(out.pixels.size(), static_cast<std::size_t>(s.width) * s.height * 4);
        for (std::size_t i = 0; i < out.pixels.size(); i += 4) {
            EXPECT_EQ(out.pixels[i], c.r);
            EXPECT_EQ(out.pixels[i + 1], c.g);
            EXPECT_EQ(out.pixels[i + 2], c.b);
            EXPECT_EQ(out.pixels[i + 3], c.a) << "alpha is resampled like any channel";
        }
    }
}

TEST(LanczosTest, ShrinkingWeighsNeighboursByTheWidenedKernel) {
    // Makes a one-pixel-high grey image, so only the horizontal weights affect the result.
    auto row = [](std::vector<std::uint8_t> values) {
        RgbaImage image{static_cast<int>(values.size()), 1, {}};
        for (std::uint8_t v : values) image.pixels.insert(image.pixels.end(), {v, v, v, 255});
        return image;
    };
    // Lanczos-3 at x, computed here on its own.
    auto kernel = [](double x) {
        auto sinc = [](double t) { return t == 0 ? 1.0 : std::sin(t * M_PI) / (t * M_PI); };
        return std::fabs(x) < 3 ? sinc(x) * sinc(x / 3) : 0.0;
    };
    // Four to one: the sample sits at 1.5 and the kernel is four times wider.
    const double near = kernel(0.125), far = kernel(0.375);
    struct Case {
        std::vector<std::uint8_t> source;
        double expected;
    };
    // Dividing by 2 × (near + far) normalises the four weights. With near about 0.972 and far
    // about 0.764, a lone 100 gives 28 at an inner pixel and 22 at an outer one. The first two
    // rows follow from symmetry alone.
    const Case cases[] = {
        {{10, 20}, 15.0},
        {{0, 0, 100, 100}, 50.0},
        {{0, 100, 0, 0}, 100 * near / (2 * (near + far))},
        {{100, 0, 0, 0}, 100 * far / (2 * (near + far))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        RgbaImage out = resize_lanczos3(row(c.source), 1, 1);
        EXPECT_EQ(out.pixels[0], static_cast<int>(std::lround(c.expected)));
        EXPECT_EQ(out.pixels[3], 255);
    }
}

TEST(LanczosTest, ResamplingIsLinearAndRingingClampsToBytes) {
    // The two boards are complements: at each pixel their values add up to 255. With weights
    // summing to one the resampled values must do so too, give or take one for rounding.
    RgbaImage checker = solid(16, 16, {0, 0, 0, 255});
    RgbaImage inverse = solid(16, 16, {255, 255, 255, 255});
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            if ((x + y) % 2) set_pixel(checker, x, y, {255, 255, 255, 255}), set_pixel(inverse, x, y, {0, 0, 0, 255});
    RgbaImage a = resize_lanczos3(checker, 8, 8), b = resize_lanczos3(inverse, 8, 8);
    for (std::size_t i = 0; i < a.pixels.size(); i += 4) EXPECT_NEAR(a.pixels[i] + b.pixels[i], 255, 1);
    // The outer two rows and columns are left out, since there the border cuts off more of the
    // kernel and the two colours need not balance.
    for (int y = 2; y < 6; ++y)
        for (int x = 2; x < 6; ++x) EXPECT_NEAR(a.pixels[(y * 8 + x) * 4], 127.5, 1.0) << "interior averages";

    // A hard edge enlarged four times rings past both ends; the ends clamp and
    // the two sides mirror each other.
    RgbaImage edge = solid(8, 1, {0, 0, 0, 255});
    for (int x = 4; x < 8; ++x) set_pixel(edge, x, 0, {255, 255, 255, 255});
    RgbaImage wide = resize_lanczos3(edge, 32, 1);
    int clamped_low = 0, clamped_high = 0;
    for (int x = 0; x < 32; ++x) {
        // Pixel x and pixel 31 - x lie equally far from the edge on opposite sides, so one is as
        // far above black as the other is below white.
        EXPECT_NEAR(wide.pixels[x * 4] + wide.pixels[(31 - x) * 4], 255, 1) << x;
        clamped_low += wide.pixels[x * 4] == 0;
        clamped_high += wide.pixels[x * 4] == 255;
    }
    EXPECT_GT(clamped_low, 0);
    EXPECT_GT(clamped_high, 0);
    // Dark side: 0, a ripple above 0, then the clamped undershoot before the rise.
    EXPECT_EQ(wide.pixels[0], 0);
    // Output x sits at (x + 0.5) / 4 - 0.5 in the source. Pixel 8 is at 1.625, so the first white
    // pixel, 4, is 2.375 away, in the kernel's outer positive lobe. Pixel 11 is at 2.375, only
    // 1.625 away, in the negative lobe, so its sum falls below zero and clamps.
    EXPECT_GT(wide.pixels[8 * 4], 0);
    EXPECT_EQ(wide.pixels[11 * 4], 0);
    EXPECT_GT(wide.pixels[15 * 4], wide.pixels[14 * 4]);
}

TEST(LanczosTest, WordmarkShrinksToTheDisplaySizeKeepingItsTransparentCorner) {
    auto image = decode_image(brand_wordmark_png());
    ASSERT_TRUE(image.ok());
    RgbaImage small = resize_lanczos3(*image, 190, 39);
    ASSERT_EQ(small.pixels.size(), 190u * 39 * 4);
    EXPECT_EQ(small.pixels[3], 0);
    // The alpha of the last pixel, bottom right; index 3 above is that of the top left one.
    EXPECT_EQ(small.pixels[(39 * 190 - 1) * 4 + 3], 0);
    std::size_t visible = 0;
    for (std::size_t i = 3; i < small.pixels.size(); i += 4) visible += small.pixels[i] > 128;
    // More than 1482 of the 7410 pixels must be over half opaque.
    EXPECT_GT(visible, 190u * 39 / 5) << "the lettering survives";
}

using WordmarkPaintTest = HeadlessPainters;

TEST_F(WordmarkPaintTest, TextureIsMadePerPixelDensityAndPaintedVerticallyCentred) {
    ImGuiIO& io = ImGui::GetIO();
    struct Case {
        float density;
        int width, height;
    };
    // The return to 1.0 matters: a texture kept from the 1.5 density would have the wrong size in
    // the third case.
    for (Case c : {Case{1.0f, 190, 39}, Case{1.5f, 285, 58}, Case{1.0f, 190, 39}}) {
        SCOPED_TRACE(c.density);
        io.DisplayFramebufferScale = ImVec2(c.density, c.density);
        Texture texture = wordmark_texture(*frame_);
        EXPECT_EQ(texture.width, c.width);
        EXPECT_EQ(texture.height, c.height);
    }
    // Back to one pixel per point, so the painting below is checked at a known density.
    io.DisplayFramebufferScale = ImVec2(1, 1);
    run_frame([&](ImDrawList& painter) {
        paint_brand_wordmark(*frame_, {100, 5});
        Bounds image = bounds_of(painter, WHITE);
        EXPECT_EQ(image.count, 4);
        // The image starts 18 points right of the given x, and its height of 38.974 is centred on
        // y = 25, 20 below the given y: 25 - 19.487 = 5.513.
        EXPECT_FLOAT_EQ(image.left, 118.0f);
        EXPECT_FLOAT_EQ(image.top, 5.5128212f);
        EXPECT_FLOAT_EQ(image.right, 308.0f);
        EXPECT_NEAR(image.bottom, 44.487179f, 1e-4);
        // One textured rectangle over the full texture.
        float u_min = 1, u_max = 0;
        for (const ImDrawVert& v : painter.VtxBuffer)
            if (v.col == to_toolkit_color(WHITE)) u_min = std::min(u_min, v.uv.x), u_max = std::max(u_max, v.uv.x);
        EXPECT_FLOAT_EQ(u_min, 0.0f);
        EXPECT_FLOAT_EQ(u_max, 1.0f);
    });
}

// Scaled before the first frame: used at the density it was scaled for only.
TEST_F(WordmarkPaintTest, AWordmarkScaledAheadServesOnlyItsOwnDensity) {
    ImGuiIO& io = ImGui::GetIO();
    struct Case {
        float prepared, shown;
        int width, height;
    };
    // The prepared density is equal, too high and too low in turn. The size must follow the
    // density shown, so a mismatched prepared image may not be stretched to fit.
    for (Case c : {Case{1.0f, 1.0f, 190, 39}, Case{1.5f, 1.0f, 190, 39}, Case{1.0f, 1.5f, 285, 58}}) {
        SCOPED_TRACE(c.prepared);
        // Fresh memory for each case keeps a wordmark prepared or cached by an earlier one out of
        // the result.
        WidgetMemory memory;
        RepaintScheduler repaint;
        Frame frame(repaint, fonts_, memory);
        prepare_wordmark(memory, c.prepared);
        io.DisplayFramebufferScale = ImVec2(c.shown, c.shown);
        Texture texture = wordmark_texture(frame);
        EXPECT_EQ(texture.width, c.width);
        EXPECT_EQ(texture.height, c.height);
    }
    io.DisplayFramebufferScale = ImVec2(1, 1);
}

TEST(ProviderLogoTest, SlugKeepsAsciiLettersAndDigitsLowerCased) {
    struct Case {
        const char* name;
        const char* slug;
    };
    // Bytes outside ASCII are dropped, not transliterated. The literal with the umlaut is split
    // because a hex escape takes in every hex digit after it, and b and e are such digits.
    const Case cases[] = {
        {"OpenCode", "opencode"}, {"Claude Code", "claudecode"}, {"Codex", "codex"},
        {"  Kiro-CLI!", "kirocli"}, {"GPT-5.1", "gpt51"},        {"\xC3\x9C" "ber", "ber"},
        {"...!?", ""},            {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(provider_logo_slug(c.name), c.slug);
    }
}

TEST(ProviderLogoTest, StatisticsOverOpaqueSamples) {
    const Color32 white{255, 255, 255, 255};
    struct Case {
        const char* name;
        RgbaImage image;
        float coverage, luma;
        bool single;
    };
    // Alpha only decides whether a sample counts: from 128 up it counts in full. Three of eight
    // pixels pass, giving a coverage of 3/8, and the green one at 127 affects neither luma nor the
    // single colour test.
    RgbaImage half = solid(4, 2, {0, 0, 0, 0});
    set_pixel(half, 0, 0, {255, 0, 0, 255});
    set_pixel(half, 1, 0, {255, 0, 0, 200});
    set_pixel(half, 0, 1, {255, 0, 0, 128});
    set_pixel(half, 1, 1, {0, 255, 0, 127});  // below 128: not opaque
    // The spread is the range of one channel across the opaque samples, not the difference between
    // channels of one pixel: pure red above still counts as a single colour. A range of 12 passes
    // and 13 does not.
    RgbaImage spread12 = solid(2, 1, {100, 100, 100, 255});
    set_pixel(spread12, 1, 0, {112, 100, 100, 255});
    RgbaImage spread13 = solid(2, 1, {100, 100, 100, 255});
    set_pixel(spread13, 1, 0, {100, 100, 113, 255});
    // 256 wide: every second column is sampled; the odd ones are opaque.
    RgbaImage odd_columns = solid(256, 1, {0, 0, 0, 0});
    for (int x = 1; x < 256; x += 2) set_pixel(odd_columns, x, 0, white);
    // 1000 × 1000: steps of 8, 125 × 125 samples; one sampled pixel opaque.
    RgbaImage one_sample = solid(1000, 1000, {0, 0, 0, 0});
    // Both coordinates are multiples of 8, so this pixel is read, giving 1 / 15625. Reading its
    // black neighbour too would double the coverage, halve the luma and end the single colour.
    set_pixel(one_sample, 8, 16, white);
    set_pixel(one_sample, 9, 16, {0, 0, 0, 255});  // between samples
    const Case cases[] = {
        {"transparent", solid(3, 3, {0, 0, 0, 0}), 0, 0, false},
        {"opaque white", solid(4, 4, white), 1, 1, true},
        {"three red of eight", half, 3.0f / 8, 0.2126f, true},
        {"spread of 12 is one colour", spread12, 1, (0.2126f * 106 + 0.7152f * 100 + 0.0722f * 100) / 255, true},
        {"spread of 13 is not", spread13, 1, (0.2126f * 100 + 0.7152f * 100 + 0.0722f * 106.5f) / 255, false},
        {"only sampled columns count", odd_columns, 0, 0, false},
        {"at most 128 x 128 samples", one_sample, 1.0f / 15625, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogoStatistics s = measure_logo(c.image);
        EXPECT_NEAR(s.coverage, c.coverage, 1e-6);
        EXPECT_NEAR(s.luma, c.luma, 1e-5);
        EXPECT_EQ(s.single_colour, c.single);
    }
}

class ProviderLogoLoadTest : public HeadlessPainters {
protected:
    // The two images differ in width and luma, 8 and 0.2126 against 6 and 0.7152, so a loaded logo
    // reveals which file it came from.
    const RgbaImage red = solid(8, 8, {255, 0, 0, 255});
    const RgbaImage green = solid(6, 4, {0, 255, 0, 255});
};

TEST_F(ProviderLogoLoadTest, LocalDataFolderFirstAndTheFirstReadableFileDecides) {
    struct Case {
        const char* name;
        std::optional<std::string> local;   // bytes in the local-data folder
        std::optional<std::string> source;  // bytes in the source tree folder
        std::optional<float> luma;          // none: absent
        int width;
    };
    const std::string red_png = png_bytes(red), green_png = png_bytes(green);
    // A file that exists but can't be decoded, even an empty one, ends the search with no logo;
    // the next folder is tried only when the file is absent.
    const Case cases[] = {
        {"only the source tree", std::nullopt, green_png, 0.7152f, 6},
        {"only local data", red_png, std::nullopt, 0.2126f, 8},
        {"both: local data wins", red_png, green_png, 0.2126f, 8},
        {"undecodable local file hides the source tree", std::string("not a png"), green_png, std::nullopt, 0},
        {"empty local file", std::string(), green_png, std::nullopt, 0},
        {"neither", std::nullopt, std::nullopt, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder local, source;
        if (c.local) test::write_file(local.path() / "opencode.png", *c.local);
        if (c.source) test::write_file(source.path() / "opencode.png", *c.source);
        const std::vector<fs::path> folders = {local.path(), source.path()};
        // A new memory means an empty cache, so each case really searches its own folders.
        WidgetMemory memory;
        Frame frame(repaint_, fonts_, memory);
        auto logo = load_provider_logo(frame, "OpenCode", folders);
        ASSERT_EQ(logo.has_value(), c.luma.has_value());
        if (logo) {
            EXPECT_NEAR(logo->luma, *c.luma, 1e-5);
            EXPECT_FLOAT_EQ(logo->coverage, 1.0f);
            EXPECT_TRUE(logo->single_colour);
            EXPECT_EQ(logo->texture.width, c.width);
        }
        // The disk is searched once: later changes are not seen.
        fs::remove_all(local.path() / "opencode.png");
        // Both folders now differ from what the first call saw. A second search would find the red
        // logo here, changing the luma in the green case and turning each miss into a hit.
        test::write_file(source.path() / "opencode.png", red_png);
        // This spelling has the same slug as the first, so both names share one cache entry, and a
        // miss is remembered as well as a hit.
        auto again = load_provider_logo(frame, "open code", folders);
        ASSERT_EQ(again.has_value(), logo.has_value());
        if (again) {
            EXPECT_FLOAT_EQ(again->luma, logo->luma);
        }
        // The cache belongs to the frame's memory.
        WidgetMemory fresh_memory;
        Frame fresh(repaint_, fonts_, fresh_memory);
        // With empty memory the disk is read again and the red file in the second folder is found,
        // whatever the case started with.
        ASSERT_TRUE(load_provider_logo(fresh, "OpenCode", folders).has_value());
    }
}

TEST_F(ProviderLogoLoadTest, ANameWithoutSlugHasNoLogoAndCachesNothing) {
    TempFolder folder;
    // An empty slug with the extension added would match this file, so the results below show that
    // such names are turned away and not looked up.
    test::write_file(folder.path() / ".png", png_bytes(red));
    const std::vector<fs::path> folders = {folder.path()};
    EXPECT_FALSE(load_provider_logo(*frame_, "!?", folders).has_value());
    EXPECT_FALSE(load_provider_logo(*frame_, "", folders).has_value());
}

TEST(ProviderLogoFoldersTest, TheFoldersSetAtStartUpAreSearched) {
    // The folder list outlives the test, so a copy is kept and put back at the end. The check
    // between uses EXPECT, which lets the restoring line run even when it fails.
    auto saved = provider_logo_folders();
    set_provider_logo_folders({fs::path("/first"), fs::path("/second")});
    EXPECT_EQ(provider_logo_folders(), (std::vector<fs::path>{"/first", "/second"}));
    set_provider_logo_folders(saved);
}

using ShippedLogoTest = HeadlessPainters;

TEST_F(ShippedLogoTest, TheSourceTreeHoldsALogoPerProvider) {
    const std::vector<fs::path> folders = {fs::path(VANTORIL_SOURCE_DIR) / "assets" / "provider-logos"};
    struct Case {
        const char* provider;
        bool full_bleed;
        bool light_single_colour;
    };
    const Case cases[] = {
        {"Codex", true, false}, {"Claude", true, false},   {"Kiro", true, false},
        {"OpenCode", true, false}, {"Cursor", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.provider);
        auto logo = load_provider_logo(*frame_, c.provider, folders);
        ASSERT_TRUE(logo.has_value());
        // Full bleed here means that at least 62% of the samples are opaque; a light logo is one
        // colour with a luma above 0.55. Replacing a shipped image can change either answer.
        EXPECT_EQ(logo->coverage >= 0.62f, c.full_bleed);
        EXPECT_EQ(logo->single_colour && logo->luma > 0.55f, c.light_single_colour);
    }
}

class LogoPaintTest : public HeadlessPainters {
protected:
    // Loads the logos of the given names from a folder into the frame's cache.
    void preload(const std::vector<std::pair<std::string, RgbaImage>>& logos, const std::vector<std::string>& absent) {
        // The folder is gone when this returns. The painters take no folder list, so the tests
        // rely on the frame's cache, which holds the loaded logos and also the names found absent.
        TempFolder folder;
        for (const auto& [name, image] : logos)
            test::write_file(folder.path() / (provider_logo_slug(name) + ".png"), png_bytes(image));
        const std::vector<fs::path> folders = {folder.path()};
        for (const auto& [name, image] : logos) ASSERT_TRUE(load_provider_logo(*frame_, name, folders).has_value());
        for (const auto& name : absent) ASSERT_FALSE(load_provider_logo(*frame_, name, folders).has_value());
    }
    // Lays the text out with the same fonts as the fixture's frame, so the expected widths follow
    // the font and aren't fixed numbers.
    float text_width(std::string_view text, float size) {
        LayoutJob job;
        job.sections.push_back({std::string(text), {FontFamily::Proportional, size}, TEXT, false});
        return layout_text(job, fonts_).size.x;
    }
};

TEST_F(LogoPaintTest, BadgeStretchesTheLogoOrLettersTheName) {
    preload({{"Codex", solid(4, 4, {10, 20, 30, 255})}}, {"Cursor", "X", "\xC3\x89lan"});
    const Rect rect{100, 100, 140, 130};
    const Color32 accent = ACCENT_PINK;
    struct Case {
        const char* provider;
        const char* letters;  // empty: the logo is painted
        int glyphs;
    };
    // The letters are the first two characters, not bytes: the accented name begins with a
    // two-byte character and still gives two glyphs. A one-letter name gives just one.
    const Case cases[] = {{"Codex", "", 0}, {"Cursor", "Cu", 2}, {"X", "X", 1}, {"\xC3\x89lan", "\xC3\x89l", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.provider);
        run_frame([&](ImDrawList& painter) {
            // The painter may already hold vertices, so the count before the call is kept. The
            // badge must return it as its slot, and the bounds below look only at vertices from
            // there on.
            int before = painter._VtxCurrentIdx;
            int slot = paint_provider_logo_badge(*frame_, painter, rect, c.provider, accent, 13.0f);
            EXPECT_EQ(slot, before);
            Bounds fill = bounds_of(painter, gamma_multiply(accent, 0.3f), before);
            if (std::string(c.letters).empty()) {
                EXPECT_EQ(fill.count, 0);
                Bounds image = bounds_of(painter, WHITE, before);
                // Four vertices on the rectangle's own corners: the square 4 × 4 logo is stretched
                // to 40 × 30 without keeping its proportions.
                EXPECT_EQ(image.count, 4);
                EXPECT_FLOAT_EQ(image.left, rect.left);
                EXPECT_FLOAT_EQ(image.top, rect.top);
                EXPECT_FLOAT_EQ(image.right, rect.right);
                EXPECT_FLOAT_EQ(image.bottom, rect.bottom);
                // Leaves only the lambda, so the remaining cases still run.
                return;
            }
            ASSERT_GT(fill.count, 0);
            EXPECT_FLOAT_EQ(fill.left, rect.left);
            EXPECT_FLOAT_EQ(fill.right, rect.right);
            EXPECT_FALSE(has_vertex(painter, gamma_multiply(accent, 0.3f), rect.left, rect.top)) << "rounded corners";
            Bounds text = bounds_of(painter, TEXT, before);
            EXPECT_EQ(text.count, 4 * c.glyphs) << "one textured quad per character";
            // Centred: the glyphs lie within the laid-out box around the centre.
            float half = text_width(c.letters, 13.0f) / 2;
            // Glyph quads can be narrower than the laid-out advance, so the text is held to the
            // box with a point to spare and its middle to within two points.
            EXPECT_GE(text.left, rect.center().x - half - 1);
            EXPECT_LE(text.right, rect.center().x + half + 1);
            EXPECT_NEAR((text.left + text.right) / 2, rect.center().x, 2.0f);
        });
    }
}

TEST_F(LogoPaintTest, PlateTintAndRadiusFollowTheLogosStatistics) {
    const Color32 white{255, 255, 255, 255};
    RgbaImage light_mark = solid(10, 10, {0, 0, 0, 0});
    RgbaImage coloured_mark = solid(10, 10, {0, 0, 0, 0});
    RgbaImage dark_mark = solid(10, 10, {0, 0, 0, 0});
    // Each mark fills one row of ten, a coverage of 0.1, so it needs a plate, unlike the full
    // image. They differ in colour: plain white, alternating blue and red, and a dark grey with a
    // luma of about 0.08.
    for (int i = 0; i < 10; ++i) {
        set_pixel(light_mark, i, 5, white);
        set_pixel(coloured_mark, i, 5, i % 2 ? Color32{255, 0, 0, 255} : Color32{0, 0, 255, 255});
        set_pixel(dark_mark, i, 5, {20, 20, 20, 255});
    }
    preload({{"Full", solid(10, 10, {200, 200, 200, 255})},
             {"Light", light_mark},
             {"Coloured", coloured_mark},
             {"Dark", dark_mark}},
            {"Missing"});
    const Color32 plate = Color32::rgb(0xF7F8FA), dark_tint = Color32::rgb(0x18181B);
    struct Case {
        const char* provider;
        float width;
        bool plate;
        std::optional<Color32> tint;  // none: the badge
    };
    // Only the light single-colour mark is darkened, as it would vanish on the pale plate; a white
    // tint leaves the other logos' own colours unchanged. The small widths reach the edge cases, a
    // radius of zero at 4 and the smallest letter size at 10.
    const Case cases[] = {
        {"Full", 40, false, WHITE},          {"Light", 40, true, dark_tint},    {"Coloured", 40, true, WHITE},
        {"Dark", 40, true, WHITE},           {"Light", 4, true, dark_tint},     {"Missing", 40, false, std::nullopt},
        {"Missing", 10, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.provider) + " " + std::to_string(c.width));
        const Rect rect{100, 100, 100 + c.width, 100 + c.width};
        // Truncated, not rounded: 0.22 × 40 = 8.8 gives 8, and 0.22 × 4 = 0.88 gives 0, which
        // means square corners.
        const float radius = std::trunc(0.22f * c.width);
        run_frame([&](ImDrawList& painter) {
            paint_provider_logo_on_plate(*frame_, painter, rect, c.provider);
            Bounds p = bounds_of(painter, plate);
            if (c.plate) {
                ASSERT_GT(p.count, 0);
                EXPECT_FLOAT_EQ(p.left, rect.left - 3);
                EXPECT_FLOAT_EQ(p.top, rect.top - 3);
                EXPECT_FLOAT_EQ(p.right, rect.right + 3);
                EXPECT_FLOAT_EQ(p.bottom, rect.bottom + 3);
                // A rounded shape has no vertex exactly on its bounding corner and a square one
                // does, so this one lookup tests both.
                EXPECT_EQ(has_vertex(painter, plate, rect.left - 3, rect.top - 3), radius == 0)
                    << "radius " << radius;
            } else {
                EXPECT_EQ(p.count, 0);
            }
            if (!c.tint) {
                // The lettered badge in cyan, letters of max(0.42 w, 10) points.
                EXPECT_GT(bounds_of(painter, gamma_multiply(ACCENT_CYAN, 0.3f)).count, 0);
                Bounds text = bounds_of(painter, TEXT);
                ASSERT_GT(text.count, 0);
                // A width of 40 gives 16.8 points. A width of 10 would give 4.2, so the lower
                // limit of 10 applies.
                float size = std::max(0.42f * c.width, 10.0f);
                EXPECT_NEAR(text.right - text.left, text_width("Mi", size), 2.0f);
                return;
            }
            Bounds image = bounds_of(painter, *c.tint);
            ASSERT_GT(image.count, 0);
            EXPECT_FLOAT_EQ(image.left, rect.left);
            EXPECT_FLOAT_EQ(image.right, rect.right);
            EXPECT_EQ(has_vertex(painter, *c.tint, rect.left, rect.top), radius == 0);
            // The opposite tint must be absent altogether, so the logo can't have been drawn a
            // second time in the wrong colour.
            Color32 other = *c.tint == WHITE ? dark_tint : WHITE;
            EXPECT_EQ(bounds_of(painter, other).count, 0);
        });
    }
}

}  // namespace
}  // namespace vantoril::ui
