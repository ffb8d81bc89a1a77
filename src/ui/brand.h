#pragma once
// The brand wordmark and the provider logos: decoded once, uploaded as
// textures and kept in the frame's widget memory; a lettered badge stands in
// for a missing logo.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/color.h"
#include "ui/geometry.h"
#include "ui/image.h"
#include "ui/textures.h"

struct ImDrawList;

namespace vantoril::ui {
class Frame;
class WidgetMemory;
}

namespace vantoril::ui {

// The wordmark as the program stores it: a 2048 × 420 RGBA PNG.
std::span<const std::uint8_t> brand_wordmark_png();

// Display size of the wordmark in points, and its place in a 40-point bar.
inline constexpr Vec2 kWordmarkSize{190.0f, 38.974358f};
inline constexpr Vec2 kWordmarkOffset{18.0f, 0.5128212f};

struct PixelSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// The wordmark's texture size at `pixels_per_point`: each side rounded
// (halves away from zero), at least 1, saturating.
PixelSize wordmark_pixel_size(float pixels_per_point);

// Lanczos resampling with three lobes, channel by channel on unmultiplied
// RGBA (vertical pass, then horizontal).
RgbaImage resize_lanczos3(const RgbaImage& image, int width, int height);

// Decodes and scales the wordmark for `pixels_per_point` before the first
// frame, kept in `memory` until `wordmark_texture` uploads it.
void prepare_wordmark(WidgetMemory& memory, float pixels_per_point);

// The same in two steps: the scaling, which touches nothing shared and may
// run on any thread, and the keeping, on the window's.
struct ScaledWordmark {
    PixelSize size;
    RgbaImage image;
};
ScaledWordmark scale_wordmark(float pixels_per_point);
void keep_wordmark(WidgetMemory& memory, ScaledWordmark scaled);

// The wordmark's texture for the frame's pixel density, made on first use.
// Without a texture store (no window) the texture has id 0.
Texture wordmark_texture(Frame& frame);

// Paints the wordmark vertically centred in a 40-point bar whose top-left
// corner is `origin`.
void paint_brand_wordmark(Frame& frame, Vec2 origin);

struct ProviderLogo {
    Texture texture;
    float coverage = 0.0f;  // share of samples with alpha >= 128
    float luma = 0.0f;      // mean Rec. 709 luma of those samples, 0 to 1
    bool single_colour = false;
};

// The provider name's ASCII letters and digits, lower-cased.
std::string provider_logo_slug(std::string_view provider);

struct LogoStatistics {
    float coverage = 0.0f;
    float luma = 0.0f;
    bool single_colour = false;
};

// At most 128 × 128 samples on a regular grid.
LogoStatistics measure_logo(const RgbaImage& image);

// Where logos are searched, in order. The program sets the folders once at
// start-up, before the first frame; until then none is searched.
void set_provider_logo_folders(std::vector<std::filesystem::path> folders);
std::vector<std::filesystem::path> provider_logo_folders();

// The cached or newly loaded logo; a missing or unreadable one is cached as
// absent, so the disk is searched once per slug.
std::optional<ProviderLogo> load_provider_logo(Frame& frame, std::string_view provider);
// The same, searching the given folders in order.
std::optional<ProviderLogo> load_provider_logo(Frame& frame, std::string_view provider,
                                               std::span<const std::filesystem::path> folders);

// The logo stretched over `rect`, or a badge in the accent with the name's
// first two characters; all of it at `opacity`. Returns the first vertex
// index of what it added.
int paint_provider_logo_badge(Frame& frame, ImDrawList& painter, Rect rect, std::string_view provider,
                              Color32 accent, float text_size, float opacity = 1.0f);

// The logo with rounded corners, on a light plate when it is mostly
// transparent; the badge in cyan without a logo.
void paint_provider_logo_on_plate(Frame& frame, ImDrawList& painter, Rect rect, std::string_view provider);

}  // namespace vantoril::ui
