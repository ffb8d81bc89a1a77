#include "ui/fonts.h"

#include <imgui.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace vantoril::ui {
namespace {

constexpr const char* kProportionalFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kMonospaceFile = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
// Symbols the DejaVu faces lack, merged in from Symbola when it is installed.
constexpr const char* kSymbolFile = "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf";
struct MonospaceFace {
    FontFamily family;
    const char* file;
};
constexpr MonospaceFace kMonospaceFaces[] = {
    {FontFamily::MonospaceBold, "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf"},
    {FontFamily::MonospaceOblique, "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Oblique.ttf"},
    {FontFamily::MonospaceBoldOblique, "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-BoldOblique.ttf"},
};

// Latin, punctuation (em dash, bullet, ellipsis), arrows (incl. the
// clockwise arrow), math (multiplication sign), shapes, symbols, dingbats and
// the supplemental arrows (the open-circle clockwise arrow).
constexpr ImWchar kGlyphRanges[] = {
    0x0020, 0x024F, 0x2000, 0x206F, 0x20A0, 0x20CF, 0x2100, 0x23FF, 0x2500, 0x27FF, 0,
};
// The hourglass with flowing sand.
constexpr ImWchar kSymbolRanges[] = {0x23F3, 0x23F3, 0};

// Symbola's bytes, read once and kept for the process: every baked size
// merges from the same copy, which the atlas reads but does not own.
const std::vector<char>& symbol_font_data() {
    static const std::vector<char> data = [] {
        std::ifstream in(kSymbolFile, std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }();
    return data;
}

}  // namespace

Result<void> Fonts::build(ImFontAtlas& atlas) {
    baked_.clear();
    bool files_present = std::filesystem::exists(kProportionalFile) && std::filesystem::exists(kMonospaceFile);
    if (!files_present) {
        ImFont* fallback = atlas.AddFontDefault();
        for (float size : kProportionalSizes) baked_.push_back({FontFamily::Proportional, size, fallback});
        for (float size : kMonospaceSizes) {
            baked_.push_back({FontFamily::Monospace, size, fallback});
            for (const MonospaceFace& face : kMonospaceFaces) baked_.push_back({face.family, size, fallback});
        }
        return fail("The DejaVu fonts are not installed; the toolkit's own font is used");
    }
    const std::vector<char>& symbols = symbol_font_data();
    auto add = [&](FontFamily family, const char* file, float size) -> ImFont* {
        ImFontConfig config;
        config.OversampleH = 2;
        config.OversampleV = 1;
        config.PixelSnapH = false;
        ImFont* font = atlas.AddFontFromFileTTF(file, size, &config, kGlyphRanges);
        if (!symbols.empty()) {
            ImFontConfig merge = config;
            merge.MergeMode = true;
            merge.FontDataOwnedByAtlas = false;
            atlas.AddFontFromMemoryTTF(const_cast<char*>(symbols.data()), static_cast<int>(symbols.size()), size,
                                       &merge, kSymbolRanges);
        }
        font->EllipsisChar = 0x2026;
        baked_.push_back({family, size, font});
        return font;
    };
    // The body size first: the toolkit's default font is the first one added.
    add(FontFamily::Proportional, kProportionalFile, 14.5f);
    for (float size : kProportionalSizes)
        if (size != 14.5f) add(FontFamily::Proportional, kProportionalFile, size);
    for (float size : kMonospaceSizes) {
        ImFont* regular = add(FontFamily::Monospace, kMonospaceFile, size);
        for (const MonospaceFace& face : kMonospaceFaces) {
            if (std::filesystem::exists(face.file)) add(face.family, face.file, size);
            else baked_.push_back({face.family, size, regular});
        }
    }
    return {};
}

ImFont* Fonts::font(FontFamily family, float size) const {
    ImFont* best = nullptr;
    float best_distance = 0.0f;
    for (const auto& b : baked_) {
        if (b.family != family) continue;
        float distance = std::fabs(b.size - size);
        if (!best || distance < best_distance) {
            best = b.font;
            best_distance = distance;
        }
    }
    if (!best && !baked_.empty()) best = baked_.front().font;
    return best;
}

void Fonts::set_text_style(TextStyle style, FontSpec spec) { styles_[static_cast<int>(style)] = spec; }

}  // namespace vantoril::ui
