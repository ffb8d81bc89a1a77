/*
 * Paints the wordmark and the providers' logos, both from textures remembered in the widget
 * memory. The wordmark is decoded from the embedded PNG and resampled to the exact pixel size of
 * the display density; a copy scaled ahead of the first frame waits in the cache until
 * wordmark_texture uploads it. A provider's name becomes a slug, the slug a file name looked for
 * in the logo folders, and the decoded image is measured, uploaded and cached. Lookups that find
 * nothing are cached too, so the folders must be set before the first logo is asked for. The
 * painters fall back to a two-character badge.
 */
#include "ui/brand.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <optional>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <numbers>

#include "base/selection_steps.h"
#include "platform/regular_file.h"
#include "ui/fonts.h"
#include "ui/frame.h"
#include "ui/palette.h"
#include "ui/panel.h"
#include "ui/text_layout.h"
#include "ui/widget_memory.h"

namespace vantoril::embedded {
extern const unsigned char wordmark_png[];
extern const std::size_t wordmark_png_size;
}  // namespace vantoril::embedded

namespace vantoril::ui {
namespace {

using window::view::col;

constexpr const char* kWordmarkName = "polvane-website-wordmark";
constexpr Color32 kPlate = Color32::rgb(0xF7F8FA);
constexpr Color32 kDarkTint = Color32::rgb(0x18181B);

// Wordmark textures by pixel size; several densities may live side by side.
struct WordmarkTextures {
    // Searched from front to back on each paint; wordmark_texture adds one entry per new size.
    std::vector<std::pair<PixelSize, Texture>> entries;
    // Scaled before the first frame and not uploaded yet.
    std::optional<std::pair<PixelSize, RgbaImage>> prepared;
};

// A stored entry means the slug was looked up; an empty logo inside it means that nothing usable
// was found.
struct CachedProviderLogo {
    std::optional<ProviderLogo> logo;
};

std::uint32_t wordmark_key() { return ImHashStr(kWordmarkName); }

// The seed keeps a slug's key apart from a plain hash of the same text elsewhere in the widget
// memory.
std::uint32_t logo_key(std::string_view slug) {
    return ImHashData(slug.data(), slug.size(), ImHashStr("provider-logo"));
}

// Rounds to whole pixels within 1 and the 32-bit maximum: 2.5 gives 3 and 0.2 gives 1.
std::uint32_t saturating_pixels(float points) {
    double v = std::round(static_cast<double>(points));  // halves away from zero
    // Written as a negated test so that NaN, which fails every comparison, also becomes 0 and then
    // 1.
    if (!(v > 0.0)) v = 0.0;
    // Checked before the cast, because converting a float beyond the integer's range is undefined.
    if (v >= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
        return std::numeric_limits<std::uint32_t>::max();
    return std::max<std::uint32_t>(static_cast<std::uint32_t>(v), 1);
}

float sinc(float x) {
    // The limit at zero; the division below would be 0/0.
    if (x == 0.0f) return 1.0f;
    float a = x * std::numbers::pi_v<float>;
    return std::sin(a) / a;
}

float lanczos3(float x) { return std::fabs(x) < 3.0f ? sinc(x) * sinc(x / 3.0f) : 0.0f; }

// Normalised weights of the source samples for each destination sample.
struct Taps {
    int first = 0;
    std::vector<float> weights;
};

// Both sizes must be at least 1, which resize_lanczos3 checks first. Going from 4 samples to 2,
// ratio and scale are 2 and the support is 6. Output 0 then has its centre at 1.0, its window
// -5..7 is cut to samples 0..4 (end excluded), and the kernel is read at -0.25, 0.25, 0.75 and
// 1.25.
std::vector<Taps> lanczos_taps(int source, int destination) {
    std::vector<Taps> taps(static_cast<std::size_t>(destination));
    float ratio = static_cast<float>(source) / static_cast<float>(destination);
    float scale = std::max(ratio, 1.0f);  // widen the kernel when shrinking
    float support = 3.0f * scale;
    for (int out = 0; out < destination; ++out) {
        float centre = (static_cast<float>(out) + 0.5f) * ratio;
        long left = static_cast<long>(std::floor(centre - support));
        left = std::clamp<long>(left, 0, source - 1);
        long right = static_cast<long>(std::ceil(centre + support));
        // The end is exclusive and lies at least one past the start, so each output has a sample
        // to read.
        right = std::clamp<long>(right, left + 1, source);
        // Sample i covers i to i + 1 with its middle at i + 0.5; taking off the half lets the
        // centre be compared with plain indices.
        centre -= 0.5f;
        Taps& t = taps[static_cast<std::size_t>(out)];
        t.first = static_cast<int>(left);
        float sum = 0.0f;
        for (long i = left; i < right; ++i) {
            float w = lanczos3((static_cast<float>(i) - centre) / scale);
            t.weights.push_back(w);
            sum += w;
        }
        // Makes the weights add up to 1, so the brightness holds even at the borders, where part
        // of the kernel is cut off.
        if (sum != 0.0f)
            for (float& w : t.weights) w /= sum;
    }
    return taps;
}

std::optional<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& path) {
    auto read = platform::read_regular_file(path, platform::kWholeFile);
    if (!read) return std::nullopt;
    return std::vector<std::uint8_t>(read->bytes.begin(), read->bytes.end());
}

Texture upload(Frame& frame, const std::string& name, const RgbaImage& image) {
    // Without a texture store the result has id 0 but still carries the image's size.
    if (TextureCache* textures = frame.textures()) return textures->upload(name, image);
    return {0, image.width, image.height};
}

ImTextureID texture_id(const Texture& texture) { return reinterpret_cast<ImTextureID>(texture.id); }

// The first two characters of the name, as given.
std::string first_two_characters(std::string_view name) {
    std::size_t end = 0;
    int characters = 0;
    while (end < name.size()) {
        // UTF-8 continuation bytes look like 10xxxxxx and don't count as characters. The loop
        // stops at the lead byte of the third character, so no character is split.
        bool lead = (static_cast<unsigned char>(name[end]) & 0xC0) != 0x80;
        if (lead && ++characters > 2) break;
        ++end;
    }
    return std::string(name.substr(0, end));
}

}  // namespace

std::span<const std::uint8_t> brand_wordmark_png() {
    return {reinterpret_cast<const std::uint8_t*>(embedded::wordmark_png), embedded::wordmark_png_size};
}

PixelSize wordmark_pixel_size(float pixels_per_point) {
    return {saturating_pixels(kWordmarkSize.x * pixels_per_point), saturating_pixels(kWordmarkSize.y * pixels_per_point)};
}

// Resamples in two passes, rows first and then columns, which costs far fewer reads than a full
// two-dimensional kernel. The values between the passes stay floats, so nothing is rounded or
// clipped until the end. If a side of either image is zero or less, the pixels are all zero and
// nothing is sampled.
RgbaImage resize_lanczos3(const RgbaImage& image, int width, int height) {
    RgbaImage out{width, height, {}};
    if (width <= 0 || height <= 0 || image.width <= 0 || image.height <= 0) {
        out.pixels.assign(static_cast<std::size_t>(std::max(width, 0)) * std::max(height, 0) * 4, 0);
        return out;
    }
    const auto src_w = static_cast<std::size_t>(image.width);
    // Vertical pass into floats: src_w × height.
    std::vector<float> middle(src_w * static_cast<std::size_t>(height) * 4);
    for (int y = 0; const Taps& t : lanczos_taps(image.height, height)) {
        float* row = &middle[static_cast<std::size_t>(y++) * src_w * 4];
        for (std::size_t i = 0; i < t.weights.size(); ++i) {
            const std::uint8_t* src = &image.pixels[(static_cast<std::size_t>(t.first) + i) * src_w * 4];
            float w = t.weights[i];
            // Adds a whole weighted source row at a time, with alpha filtered just like the
            // colours.
            for (std::size_t k = 0; k < src_w * 4; ++k) row[k] += w * static_cast<float>(src[k]);
        }
    }
    // Horizontal pass, rounded and clamped to bytes.
    out.pixels.resize(static_cast<std::size_t>(width) * height * 4);
    const auto taps = lanczos_taps(image.width, width);
    for (int y = 0; y < height; ++y) {
        const float* row = &middle[static_cast<std::size_t>(y) * src_w * 4];
        for (int x = 0; x < width; ++x) {
            const Taps& t = taps[static_cast<std::size_t>(x)];
            float sum[4] = {};
            for (std::size_t i = 0; i < t.weights.size(); ++i) {
                const float* p = &row[(static_cast<std::size_t>(t.first) + i) * 4];
                for (int c = 0; c < 4; ++c) sum[c] += t.weights[i] * p[c];
            }
            std::uint8_t* dst = &out.pixels[(static_cast<std::size_t>(y) * width + x) * 4];
            // The kernel has negative lobes, so a sum can fall below 0 or above 255 next to a hard
            // edge; the clamp must come before the cast.
            for (int c = 0; c < 4; ++c) dst[c] = static_cast<std::uint8_t>(std::clamp(std::round(sum[c]), 0.0f, 255.0f));
        }
    }
    return out;
}

namespace {

RgbaImage scaled_wordmark(PixelSize size) {
    // The stored image always decodes.
    auto decoded = decode_image(brand_wordmark_png());
    // A single transparent pixel stands in on failure, so the resize still has a source and the
    // caller an image of the requested size.
    RgbaImage image = decoded ? *decoded : RgbaImage{1, 1, {0, 0, 0, 0}};
    int width = static_cast<int>(std::min<std::uint32_t>(size.width, std::numeric_limits<int>::max()));
    int height = static_cast<int>(std::min<std::uint32_t>(size.height, std::numeric_limits<int>::max()));
    return resize_lanczos3(image, width, height);
}

}  // namespace

// Needs neither a frame nor the widget memory; keep_wordmark stores the result later.
ScaledWordmark scale_wordmark(float pixels_per_point) {
    const PixelSize size = wordmark_pixel_size(pixels_per_point);
    return {size, scaled_wordmark(size)};
}

void keep_wordmark(WidgetMemory& memory, ScaledWordmark scaled) {
    auto& cache = memory.get_or_insert<WordmarkTextures>(wordmark_key());
    // Only one prepared image is held, so a second call replaces the first.
    cache.prepared.emplace(scaled.size, std::move(scaled.image));
}

void prepare_wordmark(WidgetMemory& memory, float pixels_per_point) {
    keep_wordmark(memory, scale_wordmark(pixels_per_point));
}

Texture wordmark_texture(Frame& frame) {
    // The horizontal scale serves for both axes.
    PixelSize size = wordmark_pixel_size(ImGui::GetIO().DisplayFramebufferScale.x);
    auto& cache = frame.memory().get_or_insert<WordmarkTextures>(wordmark_key());
    for (const auto& [key, texture] : cache.entries)
        if (key == size) return texture;
    // The prepared image is used only when its size matches this display exactly; otherwise the
    // wordmark is scaled here, during the frame.
    RgbaImage resized = cache.prepared && cache.prepared->first == size ? std::move(cache.prepared->second)
                                                                        : scaled_wordmark(size);
    // Dropped in either case: it has been moved from, or it was made for another size and would
    // only hold memory.
    cache.prepared.reset();
    const int width = resized.width, height = resized.height;
    // The texture store keys by name, so each size gets its own.
    std::string name = std::string(kWordmarkName) + "@" + std::to_string(width) + "x" + std::to_string(height);
    Texture texture = upload(frame, name, resized);
    cache.entries.emplace_back(size, texture);
    return texture;
}

void paint_brand_wordmark(Frame& frame, Vec2 origin) {
    Texture texture = wordmark_texture(frame);
    ImVec2 min(origin.x + kWordmarkOffset.x, origin.y + kWordmarkOffset.y);
    ImVec2 max(min.x + kWordmarkSize.x, min.y + kWordmarkSize.y);
    // The rectangle is in points while the texture was sized in pixels for this density, so the
    // image isn't noticeably rescaled. The white tint leaves its colours as they are.
    ImGui::GetWindowDrawList()->AddImage(texture_id(texture), min, max, ImVec2(0, 0), ImVec2(1, 1), col(WHITE));
}

// Keeps ASCII letters and digits only, so "Foo-Bar 2" becomes "foobar2". Names that differ only in
// case or punctuation share a logo, and a name with no such character gives an empty slug, which
// the loaders answer with no logo.
std::string provider_logo_slug(std::string_view provider) {
    std::string slug;
    for (char c : provider) {
        if (c >= 'A' && c <= 'Z') slug += static_cast<char>(c - 'A' + 'a');
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) slug += c;
    }
    return slug;
}

LogoStatistics measure_logo(const RgbaImage& image) {
    // Rounds up, so at most 128 samples are taken along each axis: a width of 128 gives step 1,
    // and 300 gives step 3 and 100 samples.
    const int step_x = (std::max(image.width, 1) + 127) / 128;
    const int step_y = (std::max(image.height, 1) + 127) / 128;
    std::size_t samples = 0, opaque = 0;
    std::uint64_t sum[3] = {};
    std::array<std::uint8_t, 3> low{255, 255, 255}, high{0, 0, 0};
    for (int y = 0; y < image.height; y += step_y) {
        for (int x = 0; x < image.width; x += step_x) {
            const std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4];
            ++samples;
            // Pixels less than half opaque count towards the samples but not the colours, so faint
            // edges don't shift the mean or the spread.
            if (p[3] < 128) continue;
            ++opaque;
            for (int c = 0; c < 3; ++c) {
                sum[c] += p[c];
                low[c] = std::min(low[c], p[c]);
                high[c] = std::max(high[c], p[c]);
            }
        }
    }
    LogoStatistics stats;
    // Returns the defaults, since the means below would divide by zero.
    if (opaque == 0) return stats;
    stats.coverage = static_cast<float>(opaque) / static_cast<float>(samples);
    auto mean = [&](int c) { return static_cast<float>(sum[c]) / static_cast<float>(opaque); };
    // Rec. 709 weights applied to the stored bytes, scaled to 0..1.
    stats.luma = (0.2126f * mean(0) + 0.7152f * mean(1) + 0.0722f * mean(2)) / 255.0f;
    // From the red channel's spread, over green and blue.
    const std::uint8_t red = high[0] > low[0] ? static_cast<std::uint8_t>(high[0] - low[0]) : 0;
    const std::size_t rest[] = {1, 2};
    // Low and high are taken per channel across the samples, so an evenly red mark counts as one
    // colour just as a grey one does: each of its channels has a spread of 0.
    stats.single_colour = base::max_channel_spread(high, low, rest, red) < 13;
    return stats;
}

namespace {
std::vector<std::filesystem::path>& logo_folders() {
    static std::vector<std::filesystem::path> folders;
    return folders;
}
}  // namespace

void set_provider_logo_folders(std::vector<std::filesystem::path> folders) { logo_folders() = std::move(folders); }

std::vector<std::filesystem::path> provider_logo_folders() { return logo_folders(); }

std::optional<ProviderLogo> load_provider_logo(Frame& frame, std::string_view provider) {
    std::string slug = provider_logo_slug(provider);
    if (slug.empty()) return std::nullopt;
    // Looked up before the call below, so a cached logo costs no copy of the folder list.
    if (auto* cached = frame.memory().find<CachedProviderLogo>(logo_key(slug))) return cached->logo;
    // The returned copy of the folders lives until the call ends, so the span made from it stays
    // valid.
    return load_provider_logo(frame, provider, provider_logo_folders());
}

std::optional<ProviderLogo> load_provider_logo(Frame& frame, std::string_view provider,
                                               std::span<const std::filesystem::path> folders) {
    std::string slug = provider_logo_slug(provider);
    if (slug.empty()) return std::nullopt;
    const std::uint32_t key = logo_key(slug);
    // The key holds the slug but not the folders: once a slug is cached, a call with other folders
    // gets the same answer.
    if (auto* cached = frame.memory().find<CachedProviderLogo>(key)) return cached->logo;

    CachedProviderLogo entry;
    std::optional<std::vector<std::uint8_t>> bytes;
    // The first file that reads whole is taken, whether or not it decodes.
    for (const auto& folder : folders)
        if ((bytes = read_whole_file(folder / (slug + ".png")))) break;
    if (bytes) {
        if (auto image = decode_image(*bytes)) {
            LogoStatistics stats = measure_logo(*image);
            entry.logo = ProviderLogo{upload(frame, "provider-logo-" + slug, *image), stats.coverage, stats.luma,
                                      stats.single_colour};
        }
    }
    // Stored even when empty, so a missing or undecodable file isn't read again on every frame.
    frame.memory().set(key, entry);
    return entry.logo;
}

int paint_provider_logo_badge(Frame& frame, ImDrawList& painter, Rect rect, std::string_view provider,
                              Color32 accent, float text_size, float opacity) {
    // Read before anything is drawn, so the returned index marks where the badge's vertices begin.
    int first = static_cast<int>(painter._VtxCurrentIdx);
    ImVec2 min(rect.left, rect.top), max(rect.right, rect.bottom);
    if (auto logo = load_provider_logo(frame, provider)) {
        painter.AddImage(texture_id(logo->texture), min, max, ImVec2(0, 0), ImVec2(1, 1),
                         col(gamma_multiply(WHITE, opacity)));
        return first;
    }
    // The 0.3 comes on top of the opacity: at opacity 0.5 the accent is multiplied by 0.15 in all.
    painter.AddRectFilled(min, max, col(gamma_multiply(gamma_multiply(accent, opacity), 0.3f)), 2.0f);
    LayoutJob job;
    job.sections.push_back(
        {first_two_characters(provider), {FontFamily::Proportional, text_size}, gamma_multiply(TEXT, opacity), false});
    // Laid out before painting because centring needs the finished size.
    Galley galley = layout_text(job, frame.fonts());
    Vec2 c = rect.center();
    paint_galley(painter, {c.x - galley.size.x * 0.5f, c.y - galley.size.y * 0.5f}, galley, frame.fonts());
    return first;
}

void paint_provider_logo_on_plate(Frame& frame, ImDrawList& painter, Rect rect, std::string_view provider) {
    const float w = rect.width();
    auto logo = load_provider_logo(frame, provider);
    if (!logo) {
        // The lookup inside finds the cached miss and goes on to the characters. Their size is
        // 0.42 of the width but at least 10: a width of 20 gives 10, and 40 gives 16.8.
        paint_provider_logo_badge(frame, painter, rect, provider, ACCENT_CYAN, std::max(0.42f * w, 10.0f));
        return;
    }
    // Whole points only: a width of 32 gives 7.04 and so 7.
    float radius = std::trunc(std::clamp(0.22f * w, 0.0f, 255.0f));
    Color32 tint = WHITE;
    if (logo->coverage < 0.62f) {
        // A mostly transparent logo sits on a light plate; a light mark is darkened to show on it.
        painter.AddRectFilled(ImVec2(rect.left - 3, rect.top - 3), ImVec2(rect.right + 3, rect.bottom + 3), col(kPlate),
                              radius);
        // The tint multiplies the texture's colours, so it would turn a logo of several colours
        // almost black; only a light mark of one colour gets it.
        if (logo->single_colour && logo->luma > 0.55f) tint = kDarkTint;
    }
    // Drawn after the plate, which would otherwise cover it.
    painter.AddImageRounded(texture_id(logo->texture), ImVec2(rect.left, rect.top), ImVec2(rect.right, rect.bottom),
                            ImVec2(0, 0), ImVec2(1, 1), col(tint), radius);
}

}  // namespace vantoril::ui
